#pragma once
// A concrete application for the framework tests, run by the headless skeleton on a simulated
// clock, with a config.xml of the test's own in a fresh folder.

#include "framework/app/Framework.h"
#include "framework/app/InputManager.h"
#include "framework/app/StandardApplication.h"
#include "framework/level/GameWorld.h"
#include "platform/app/Skeleton.h"
#include "platform/input/MouseDevice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace FrameworkTests {

class TestApp : public CStandardApplication {
public:
    explicit TestApp(const std::string& configFile)
        : CStandardApplication(nullptr), m_file(configFile) {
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

inline TestApp*& CurrentApp() {
    static TestApp* app = nullptr;
    return app;
}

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
        Framework() = FrameworkState();
        Platform::ClearHeadlessMessages();
        Platform::SetMouseFault(Platform::MouseFault::None);
        Platform::UseSimulatedClock(&clock);
        options.headless = true;
        options.frameMs = 10;
    }
    // Forgets what a configuration made.
    static void ResetFramework() {
        delete Framework().world;
        CInputManager::ReleaseInstance();
        Framework() = FrameworkState();
        Platform::ClearHeadlessMessages();
    }

    void TearDown() override {
        ResetFramework();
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
        app.reset(new TestApp(Path("config.xml")));
        CurrentApp() = app.get();
        return *app;
    }

    // Start-up, loop and stop as the demo's main does them; answers the exit code, or -1 when
    // the application did not open.
    int Run(bool setWindow = true) {
        Platform::SetEventHandler(&Hook);
        if (!Platform::OpenApplication(options))
            return -1;
        if (setWindow)
            app->SetWindowHandle(Platform::GetMainWindow());
        return Platform::RunApplication();
    }

    std::string dir;
    Platform::SimulatedClock clock;
    Platform::RunOptions options;
    std::unique_ptr<TestApp> app;
};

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
