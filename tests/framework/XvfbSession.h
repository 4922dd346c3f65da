#pragma once
// A virtual X server for the window tests, and the X calls they drive the real window with:
// keys sent to the window, the pointer moved and buttons pressed through the XTest extension,
// the window's pixels read back from the server. Xlib and XTest are taken at run time from the
// system's libraries (SDL loads the same Xlib for its X11 driver), so the suite links neither.
//
// The program under test owns the X connection (SDL's); every call here goes through it from the
// test's own thread, inside the application's frame callbacks.

#include "tests/support/GameFolder.h"
#include "TestApp.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace XvfbTests {

inline std::string FindXvfb() {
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

// build/tests/test_framework -> build/game, when the asset compiler has made the test world.
inline std::string GameFolder() {
    return TestSupport::GameFolder("testworld/testworld.bsp");
}

// Every element of that name in the test world's configuration of the current folder (the game
// folder's testworld.xml; its config.xml is the demo level's), as written there (empty elements
// and elements with content alike), one after the other.
inline std::string ConfigElements(const std::string& name) {
    FILE* f = std::fopen("testworld.xml", "rb");
    if (!f)
        return std::string();
    std::string text, out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    std::fclose(f);
    const std::string open = "<" + name;
    for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
        const size_t after = at + open.size();
        if (after >= text.size() || (text[after] != ' ' && text[after] != '>' &&
                                     text[after] != '/' && text[after] != '\n'))
            continue;
        const size_t tagEnd = text.find('>', after);
        if (tagEnd == std::string::npos)
            break;
        size_t end = tagEnd + 1;
        if (text[tagEnd - 1] != '/') {
            const size_t close = text.find("</" + name + ">", tagEnd);
            if (close == std::string::npos)
                break;
            end = close + name.size() + 3;
        }
        out += text.substr(at, end - at);
        at = end - 1;
    }
    return out;
}

// The X server on a display it picks itself (-displayfd). While it runs, DISPLAY names it; the
// previous DISPLAY and WAYLAND_DISPLAY come back when it stops.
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
        Keep("DISPLAY", &m_oldDisplay, &m_hadDisplay);
        Keep("WAYLAND_DISPLAY", &m_oldWayland, &m_hadWayland);
        setenv("DISPLAY", m_display.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        m_envSet = true;
        return true;
    }
    ~VirtualDisplay() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_envSet) {
            Restore("DISPLAY", m_oldDisplay, m_hadDisplay);
            Restore("WAYLAND_DISPLAY", m_oldWayland, m_hadWayland);
        }
    }
    const std::string& Name() const { return m_display; }

private:
    static void Keep(const char* name, std::string* value, bool* had) {
        const char* v = std::getenv(name);
        *had = v != nullptr;
        if (v)
            *value = v;
    }
    static void Restore(const char* name, const std::string& value, bool had) {
        if (had)
            setenv(name, value.c_str(), 1);
        else
            unsetenv(name);
    }

    pid_t m_pid = -1;
    std::string m_display;
    bool m_envSet = false;
    std::string m_oldDisplay, m_oldWayland;
    bool m_hadDisplay = false, m_hadWayland = false;
};

// Xlib, and XTest when the library is there.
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
        sync = reinterpret_cast<decltype(sync)>(dlsym(lib, "XSync"));
        getImage = reinterpret_cast<decltype(getImage)>(dlsym(lib, "XGetImage"));
        translate = reinterpret_cast<decltype(translate)>(dlsym(lib, "XTranslateCoordinates"));
        if (void* xtst = dlopen("libXtst.so.6", RTLD_NOW)) {
            fakeMotion = reinterpret_cast<decltype(fakeMotion)>(dlsym(xtst, "XTestFakeMotionEvent"));
            fakeButton = reinterpret_cast<decltype(fakeButton)>(dlsym(xtst, "XTestFakeButtonEvent"));
            fakeKey = reinterpret_cast<decltype(fakeKey)>(dlsym(xtst, "XTestFakeKeyEvent"));
        }
        return fetchName && free && attributes && keycode && send && flush && sync && getImage &&
               translate;
    }
    bool HasXTest() const { return fakeMotion && fakeButton && fakeKey; }

    Status (*fetchName)(Display*, Window, char**) = nullptr;
    int (*free)(void*) = nullptr;
    Status (*attributes)(Display*, Window, XWindowAttributes*) = nullptr;
    KeyCode (*keycode)(Display*, KeySym) = nullptr;
    Status (*send)(Display*, Window, Bool, long, XEvent*) = nullptr;
    int (*flush)(Display*) = nullptr;
    int (*sync)(Display*, Bool) = nullptr;
    XImage* (*getImage)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int) =
        nullptr;
    Bool (*translate)(Display*, Window, Window, int, int, int*, int*, Window*) = nullptr;
    int (*fakeMotion)(Display*, int, int, int, unsigned long) = nullptr;
    int (*fakeButton)(Display*, unsigned, Bool, unsigned long) = nullptr;
    int (*fakeKey)(Display*, unsigned, Bool, unsigned long) = nullptr;
};

// RGBA pixels, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;

    const uint8_t* At(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
    // Colours told apart at 4 bits a channel.
    size_t DistinctColours() const {
        std::set<uint32_t> seen;
        for (size_t i = 0; i + 3 < rgba.size(); i += 4)
            seen.insert(uint32_t(rgba[i] >> 4) << 8 | uint32_t(rgba[i + 1] >> 4) << 4 |
                        uint32_t(rgba[i + 2] >> 4));
        return seen.size();
    }
};

// Pixels whose channels differ by more than `tolerance` somewhere, in the rectangle.
inline int CountDifferent(const Picture& a, const Picture& b, int x0, int y0, int x1, int y1,
                          int tolerance = 8) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = a.At(x, y);
            const uint8_t* q = b.At(x, y);
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(p[c]) - int(q[c])) > tolerance) {
                    ++n;
                    break;
                }
        }
    return n;
}

// The running program's main window on the virtual display.
class XvfbWindow {
public:
    // Takes the X display and window of SDL's main window; false unless SDL runs on X11.
    bool Attach(SDL_Window* window) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
            return false;
        display = info.info.x11.display;
        window_ = info.info.x11.window;
        return true;
    }
    // Bounded wait for the server to show the window.
    bool WaitViewable(int tries = 100) {
        for (int i = 0; i < tries; ++i) {
            x.sync(display, False);
            XWindowAttributes attr;
            if (x.attributes(display, window_, &attr) && attr.map_state == IsViewable)
                return true;
            SDL_Delay(10);
        }
        return false;
    }
    std::string Title() {
        std::string title;
        char* name = nullptr;
        if (x.fetchName(display, window_, &name) && name) {
            title = name;
            x.free(name);
        }
        return title;
    }
    void Key(KeySym sym, bool down) {
        XEvent e = {};
        e.xkey.type = down ? KeyPress : KeyRelease;
        e.xkey.display = display;
        e.xkey.window = window_;
        e.xkey.root = DefaultRootWindow(display);
        e.xkey.subwindow = None;
        e.xkey.time = CurrentTime;
        e.xkey.same_screen = True;
        e.xkey.keycode = x.keycode(display, sym);
        x.send(display, window_, True, down ? KeyPressMask : KeyReleaseMask, &e);
        x.flush(display);
    }
    // Presses or releases a key on the server's keyboard (XTest); it reaches the focused window.
    bool FakeKey(KeySym sym, bool down) {
        if (!x.HasXTest())
            return false;
        x.fakeKey(display, x.keycode(display, sym), down ? True : False, CurrentTime);
        x.flush(display);
        return true;
    }
    // Moves the server's pointer to a point of the window's client area (XTest).
    bool PointerTo(int px, int py) {
        int rx = 0, ry = 0;
        Window child;
        if (!x.HasXTest() ||
            !x.translate(display, window_, DefaultRootWindow(display), px, py, &rx, &ry, &child))
            return false;
        x.fakeMotion(display, -1, rx, ry, CurrentTime);
        x.flush(display);
        return true;
    }
    // Presses or releases a pointer button (1 left) where the pointer is (XTest).
    bool Button(unsigned button, bool down) {
        if (!x.HasXTest())
            return false;
        x.fakeButton(display, button, down ? True : False, CurrentTime);
        x.flush(display);
        return true;
    }
    // The window's pixels as the X server holds them.
    bool Grab(Picture* out) {
        x.sync(display, False);
        XWindowAttributes attr;
        if (!x.attributes(display, window_, &attr) || attr.width <= 0 || attr.height <= 0)
            return false;
        XImage* image = x.getImage(display, window_, 0, 0, unsigned(attr.width),
                                   unsigned(attr.height), AllPlanes, ZPixmap);
        if (!image)
            return false;
        out->width = image->width;
        out->height = image->height;
        out->rgba.assign(size_t(out->width) * out->height * 4, 255);
        const int shifts[3] = {Shift(image->red_mask), Shift(image->green_mask),
                               Shift(image->blue_mask)};
        const unsigned long masks[3] = {image->red_mask, image->green_mask, image->blue_mask};
        for (int py = 0; py < image->height; ++py)
            for (int px = 0; px < image->width; ++px) {
                const unsigned long v = XGetPixel(image, px, py);
                uint8_t* p = &out->rgba[(size_t(py) * out->width + px) * 4];
                for (int c = 0; c < 3; ++c)
                    p[c] = uint8_t((v & masks[c]) >> shifts[c]);
            }
        XDestroyImage(image);
        return true;
    }

    Xlib x;
    Display* display = nullptr;

private:
    static int Shift(unsigned long mask) {
        int s = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++s;
        }
        return s;
    }

    Window window_ = 0;
};

// A test application on a real window of a fresh virtual display, on the system clock (frames
// take the time they take; tests bound themselves in wall-clock time). Skips without Xvfb.
class XvfbFixture : public FrameworkTests::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        const std::string program = FindXvfb();
        if (program.empty())
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(display.Start(program)) << "Xvfb did not start";
        ASSERT_TRUE(window.x.Load()) << "no Xlib";
        alarm(120); // a message box on the real window would wait for a click forever
        Platform::UseSimulatedClock(nullptr);
        options.headless = false;
        options.maxFrames = 0;
    }
    void TearDown() override {
        alarm(0);
        AppFixture::TearDown();
    }
    // Runs in the build's game folder (its test world, models and font); false when there is none.
    // The test's config.xml stays in its own folder.
    bool EnterGameFolder() {
        const std::string game = GameFolder();
        return !game.empty() && chdir(game.c_str()) == 0;
    }
    // On the first frame: the main window on the X server, shown.
    bool AttachWindow() {
        return window.Attach(Platform::GetMainWindow()) && window.WaitViewable();
    }

    VirtualDisplay display;
    XvfbWindow window;
};

} // namespace XvfbTests
