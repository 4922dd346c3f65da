/*
 * Runs a recording application on the headless platform so that tests can check start-up, the
 * frame loop, events and configuration reading without a window. A test asks the fixture for an
 * application, which writes the configuration file and makes that application the current one, and
 * may then start a run; platform events pass through a plain function to the current application
 * and on to the standard handling. The application logs what reaches it and calls optional hooks,
 * which let a test step in. Framework state, the clock and the working folder are shared by the
 * whole process, so the fixture sets them before a test and puts them back afterwards.
 */
#pragma once
// A concrete application for the framework tests, run by the headless skeleton on a simulated
// clock, with a config.xml of the test's own in a fresh folder.

#include "framework/app/Framework.h"
#include "framework/app/InputManager.h"
#include "framework/app/StandardApplication.h"
#include "framework/level/GameWorld.h"
#include "framework/view/Camera.h"
#include "framework/view/FrameCounter.h"
#include "framework/view/GameFont.h"
#include "platform/app/Skeleton.h"
#include "platform/engine/spline/Spline.h"
#include "platform/engine/stream/Stream.h"
#include "platform/engine/text/FontFile.h"
#include "platform/input/MouseDevice.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace FrameworkTests {

// A 24-bit BMP of one colour.
inline bool WriteBmp(const std::string& path, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16,
    // while a width of 16 needs 48 and takes 48.
    const int stride = (w * 3 + 3) & ~3;
    // The 54 bytes are the 14-byte file header and the 40-byte info header. A 16 by 16 image comes
    // to 54 + 48 * 16 = 822 bytes.
    const uint32_t size = 54 + uint32_t(stride) * h;
    std::vector<uint8_t> f(size, 0);
    // BMP numbers are little-endian, so the bytes are written one by one, lowest first, whatever
    // the machine's own order.
    auto u32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f[at + i] = uint8_t(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    u32(2, size);
    u32(10, 54);
    u32(14, 40);
    u32(18, uint32_t(w));
    // A positive height means that rows run from the bottom up, which makes no difference in a
    // single colour. Header fields not set here stay 0, among them the compression field, where 0
    // means uncompressed.
    u32(22, uint32_t(h));
    f[26] = 1;
    f[28] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Each pixel is stored blue first, then green, then red.
            uint8_t* p = &f[54 + size_t(y) * stride + size_t(x) * 3];
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    const bool ok = std::fwrite(f.data(), 1, f.size(), out) == f.size();
    // fclose stands first in the condition so that the file is closed even after a short write;
    // its own result counts because buffered data may fail only then.
    return std::fclose(out) == 0 && ok;
}

// What every run reads from the game folder: the pointer and cross-hair textures, the camera's
// spline (a straight line across the floor, 3 m up) and the TSA16 font (a square glyph for each
// printable character, on one white page).
inline void WriteGameAssets(const std::string& dir) {
    // Parents come before their subfolders, as mkdir makes one level at a time. Its result is not
    // looked at; a folder that could not be made shows up when a file is written into it.
    for (const char* sub : {"/MODELS", "/MODELS/TEXTURES", "/MODELS/gyrewood", "/FONTS"})
        mkdir((dir + sub).c_str(), 0755);
    ASSERT_TRUE(WriteBmp(dir + "/MODELS/TEXTURES/POINTER.BMP", 16, 16, 255, 255, 255));
    ASSERT_TRUE(WriteBmp(dir + "/MODELS/TEXTURES/TARGET.BMP", 16, 16, 255, 255, 255));
    const Engine::Spline path{{{0.0f, 3.0f, -8.0f}, {0.0f, 3.0f, 0.0f}, {0.0f, 3.0f, 8.0f}}};
    ASSERT_TRUE(Engine::WriteSplineFile(&path, (dir + "/MODELS/gyrewood/spline.zbn").c_str()));
    ASSERT_TRUE(WriteBmp(dir + "/FONTS/TSA16.bmp", 16, 16, 255, 255, 255));
    Engine::FontMetrics m;
    m.size = 16;
    m.lineHeight = 16;
    m.baseline = 4;
    m.pages = {"TSA16.bmp"};
    // Codes 32 to 126, 95 glyphs in all. The space has no size but keeps its advance of 10, so it
    // still moves the text on.
    for (uint32_t c = 32; c < 127; ++c) {
        Engine::Glyph2D g;
        g.code = c;
        g.advance = 10;
        g.width = c == ' ' ? 0 : 8;
        g.height = c == ' ' ? 0 : 10;
        g.bearingY = 10;
        g.u1 = g.v1 = 1;
        m.glyphs.push_back(g);
    }
    Engine::Stream* s =
        Engine::OpenFileStream((dir + "/FONTS/TSA16.met").c_str(), Engine::StreamAccess::Write);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(Engine::WriteFontMetrics(s, m));
    ASSERT_TRUE(Engine::CloseStream(s));
}

class TestApp : public CStandardApplication {
public:
    explicit TestApp(const std::string& configFile)
        : CStandardApplication(nullptr), m_file(configFile) {
        // m_configFile is a bare pointer, so it points into the application's own copy of the
        // path; the caller's string may be a temporary, as it is in MakeApp.
        m_configFile = m_file.c_str();
    }

    bool Init() override {
        log.push_back("Init");
        if (onInit)
            onInit();
        return true;
    }
    void Update(float dt) override {
        log.push_back("Update");
        updates.push_back(dt);
        // Simulated time is noted next to dt, so a test can compare the step it was given with the
        // time at which the update ran.
        clockAtUpdate.push_back(Platform::GetMilliseconds());
        if (onUpdate)
            onUpdate(dt);
    }
    void Render() override { log.push_back("Render"); }
    void Terminate() override {
        log.push_back("Terminate");
        if (onTerminate)
            onTerminate();
    }
    const char* GetTitle() override { return "Trellis test window"; }
    int HandleEvent(int event, void* param) override {
        events.push_back(event);
        if (event == Platform::EventIdle)
            ++idles;
        // The hook runs before failEvent is compared, so it can still choose to fail the very
        // event it was called for. A failed event is already in the events list but does not reach
        // the standard handling.
        if (beforeEvent)
            beforeEvent(event);
        if (event == failEvent)
            return Platform::EventFailed;
        return CStandardApplication::HandleEvent(event, param);
    }
    bool StartElement(const char* name, const char**) override {
        sectionElements.push_back(name);
        return true;
    }
    bool EndElement(const char* name) override {
        // Closing names get a slash, so nesting can be read from one flat list: A holding B gives
        // A, B, /B, /A.
        sectionElements.push_back(std::string("/") + name);
        return true;
    }

    using CStandardApplication::m_inGraphicsSettings;

    std::vector<std::string> log;
    std::vector<float> updates;
    std::vector<uint32_t> clockAtUpdate;
    std::vector<int> events;
    std::vector<std::string> sectionElements;
    std::function<void()> onInit;
    std::function<void(float)> onUpdate;
    std::function<void()> onTerminate;
    std::function<void(int)> beforeEvent;
    int idles = 0;
    int failEvent = -1000;

private:
    std::string m_file;
};

// Returns a reference to the pointer so that callers can assign it; being inline, the function
// shares one static among all source files.
inline TestApp*& CurrentApp() {
    static TestApp* app = nullptr;
    return app;
}

// A plain function carries no object, so the target comes from CurrentApp, which must be set
// before the first event. MakeApp does that.
inline int Hook(int event, void* param) {
    return CurrentApp()->HandleEvent(event, param);
}

// A fresh folder with config.xml, reset framework state, a simulated clock.
class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/trellis-fw-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previousDir = cwd;
        // Assets are written through the full path, so this works before the change of folder
        // below.
        WriteGameAssets(dir);
        ASSERT_EQ(chdir(dir.c_str()), 0); // the game folder
        Framework() = FrameworkState();
        Platform::ClearHeadlessMessages();
        Platform::SetMouseFault(Platform::MouseFault::None);
        Platform::UseSimulatedClock(&clock);
        options.headless = true;
        options.frameMs = 10;
    }
    // Forgets what a configuration made.
    static void ResetFramework() {
        // The owned objects are deleted before the state is replaced, which would otherwise lose
        // the only pointers used to free them. The new state also lets this run twice in a row.
        delete Framework().world;
        delete Framework().font;
        delete Framework().camera;
        CInputManager::ReleaseInstance();
        CFrameCounter::ReleaseInstance();
        Framework() = FrameworkState();
        Platform::ClearHeadlessMessages();
    }

    void TearDown() override {
        ResetFramework();
        // The process leaves the folder before it is deleted. ADD_FAILURE is used because an
        // assertion would return and skip the rest of the clean-up.
        if (chdir(previousDir.c_str()) != 0)
            ADD_FAILURE() << "cannot return to " << previousDir;
        Platform::UseSimulatedClock(nullptr);
        Platform::SetMouseFault(Platform::MouseFault::None);
        Platform::SetEventHandler(nullptr);
        CurrentApp() = nullptr;
        std::string cmd = "rm -rf '" + dir + "'";
        if (std::system(cmd.c_str()) != 0)
            ADD_FAILURE() << "cannot remove " << dir;
    }

    std::string Path(const char* name) const { return dir + "/" + name; }

    void WriteFile(const char* name, const std::string& text) const {
        FILE* f = std::fopen(Path(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

    TestApp& MakeApp(const std::string& config = "<Config/>") {
        WriteFile("config.xml", config);
        // Replaces the previous application, so a reference from an earlier MakeApp call is no
        // longer valid.
        app.reset(new TestApp(Path("config.xml")));
        CurrentApp() = app.get();
        return *app;
    }

    // Start-up, loop and stop as the demo's main does them; answers the exit code, or -1 when
    // the application did not open.
    int Run(bool setWindow = true) {
        // MakeApp has to come first: the handler forwards to the current application, and the
        // window handle is given to app.
        Platform::SetEventHandler(&Hook);
        if (!Platform::OpenApplication(options))
            return -1;
        if (setWindow)
            app->SetWindowHandle(Platform::GetMainWindow());
        return Platform::RunApplication();
    }

    std::string dir;
    std::string previousDir;
    Platform::SimulatedClock clock;
    Platform::RunOptions options;
    std::unique_ptr<TestApp> app;
};

// Builds one entry of scripted input at a time in milliseconds; arguments left out are stored as
// 0.
inline Platform::ScriptEvent At(uint32_t ms, Platform::ScriptEvent::Kind kind, int code = 0,
                                int x = 0, int y = 0, int dx = 0, int dy = 0) {
    Platform::ScriptEvent e;
    e.at = ms;
    e.kind = kind;
    e.code = code;
    e.x = x;
    e.y = y;
    e.dx = dx;
    e.dy = dy;
    return e;
}

} // namespace FrameworkTests
