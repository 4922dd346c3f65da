// Under a virtual X server: the application opens a real window with its title, and key presses
// sent to that window through the X server reach the input manager's latches.

#include "TestApp.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace FrameworkTests;

// The system's D-Bus library, loaded by SDL's X11 driver, keeps a buffer until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

namespace {

std::string FindXvfb() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/Xvfb";
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::string();
}

// The X server on a display it picks itself.
class VirtualDisplay {
public:
    bool Start(const std::string& program) {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            FILE* quiet = std::freopen("/dev/null", "w", stderr);
            (void)quiet;
            execl(program.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen",
                  "0", "800x600x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (m_pid < 0) {
            close(fds[0]);
            return false;
        }
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (poll(&p, 1, 15000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty())
            return false;
        m_display = ":" + number;
        return true;
    }
    ~VirtualDisplay() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& Name() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

// Xlib, taken from the library SDL has loaded for its X11 driver.
struct Xlib {
    bool Load() {
        void* lib = dlopen("libX11.so.6", RTLD_NOW);
        if (!lib)
            return false;
        fetchName = reinterpret_cast<decltype(fetchName)>(dlsym(lib, "XFetchName"));
        free = reinterpret_cast<decltype(free)>(dlsym(lib, "XFree"));
        attributes = reinterpret_cast<decltype(attributes)>(dlsym(lib, "XGetWindowAttributes"));
        keycode = reinterpret_cast<decltype(keycode)>(dlsym(lib, "XKeysymToKeycode"));
        send = reinterpret_cast<decltype(send)>(dlsym(lib, "XSendEvent"));
        flush = reinterpret_cast<decltype(flush)>(dlsym(lib, "XFlush"));
        return fetchName && free && attributes && keycode && send && flush;
    }
    Status (*fetchName)(Display*, Window, char**) = nullptr;
    int (*free)(void*) = nullptr;
    Status (*attributes)(Display*, Window, XWindowAttributes*) = nullptr;
    KeyCode (*keycode)(Display*, KeySym) = nullptr;
    Status (*send)(Display*, Window, Bool, long, XEvent*) = nullptr;
    int (*flush)(Display*) = nullptr;
};

void SendKey(const Xlib& x, Display* d, Window w, KeySym sym, bool down) {
    XEvent e = {};
    e.xkey.type = down ? KeyPress : KeyRelease;
    e.xkey.display = d;
    e.xkey.window = w;
    e.xkey.root = DefaultRootWindow(d);
    e.xkey.subwindow = None;
    e.xkey.time = CurrentTime;
    e.xkey.same_screen = True;
    e.xkey.keycode = x.keycode(d, sym);
    x.send(d, w, True, down ? KeyPressMask : KeyReleaseMask, &e);
    x.flush(d);
}

class XvfbWindowTest : public AppFixture {};

TEST_F(XvfbWindowTest, RealWindowOpensWithItsTitleAndKeysReachTheLatches) {
    const std::string program = FindXvfb();
    if (program.empty())
        GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay display;
    ASSERT_TRUE(display.Start(program)) << "Xvfb did not start";
    setenv("DISPLAY", display.Name().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    alarm(120); // a message box on the real window would wait for a click forever

    Xlib x;
    ASSERT_TRUE(x.Load());
    Platform::UseSimulatedClock(nullptr);
    TestApp& a = MakeApp("<Config><Debug level='0'/></Config>");
    options.headless = false;
    options.maxFrames = 0;

    std::string driver, serverTitle;
    bool headless = true, viewable = false;
    Display* xd = nullptr;
    Window xw = 0;
    std::vector<std::vector<int>> seen;
    a.beforeEvent = [&](int e) {
        if (e != Platform::EventIdle || a.idles != 1)
            return;
        driver = SDL_GetCurrentVideoDriver();
        headless = Platform::IsHeadless();
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(Platform::GetMainWindow(), &info));
        ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
        xd = info.info.x11.display;
        xw = info.info.x11.window;
        char* name = nullptr;
        if (x.fetchName(xd, xw, &name) && name) {
            serverTitle = name;
            x.free(name);
        }
        XWindowAttributes attr;
        viewable = x.attributes(xd, xw, &attr) && attr.map_state == IsViewable;
    };
    // Keys go in over a few frames; each frame records what the input manager holds.
    const uint32_t start = SDL_GetTicks();
    a.onUpdate = [&](float) {
        CInputManager* in = CInputManager::GetInstance();
        seen.push_back(
            {in->forwardAxis == 1.0f, in->functionKeyLatches[4], in->spaceHeld, in->leftShiftHeld});
        const size_t step = seen.size();
        if (step == 1) {
            SendKey(x, xd, xw, XK_Up, true);
            SendKey(x, xd, xw, XK_F5, true);
            SendKey(x, xd, xw, XK_F5, false);
            SendKey(x, xd, xw, XK_space, true);
        }
        if (step > 1 && seen.back()[2] == 1 && seen.back()[0] == 1)
            SendKey(x, xd, xw, XK_space, false);
        if ((step > 1 && seen.back()[0] == 1 && seen.back()[2] == 0) ||
            SDL_GetTicks() - start > 20000)
            Platform::RequestQuit();
        SDL_Delay(5);
    };
    EXPECT_EQ(Run(), 0);
    alarm(0);

    EXPECT_EQ(driver, "x11");
    EXPECT_FALSE(headless);
    EXPECT_EQ(serverTitle, "Trellis test window");
    EXPECT_TRUE(viewable);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front(), (std::vector<int>{0, 0, 0, 0}));
    // Up held and the F5 latch kept; space went down and, once seen, up again.
    EXPECT_EQ(seen.back(), (std::vector<int>{1, 1, 0, 0}));
    bool spaceSeen = false;
    for (const auto& s : seen)
        spaceSeen = spaceSeen || s[2] == 1;
    EXPECT_TRUE(spaceSeen);
    EXPECT_TRUE(Platform::GetHeadlessMessages().empty());
}

} // namespace
