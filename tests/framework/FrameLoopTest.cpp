// The application's events, start-up and frame loop, on the headless skeleton and a simulated
// clock.

#include "TestApp.h"

#include <SDL.h>

using namespace FrameworkTests;
using Platform::ScriptEvent;

namespace {

// Drives an application through start-up, frames and shutdown and checks which events, updates and
// renders come out and at what clock times. All tests but EventAnswers follow one path: MakeApp
// gives the app, its hooks and the run options are filled in, and Run plays the loop to its end.
// Hooks and options must be set before Run, and state that does not outlive the run is copied out
// by the hooks. Frames of an active window are 10 ms apart on the simulated clock, so times and
// counts can be compared exactly.
class FrameLoopTest : public AppFixture {};

TEST_F(FrameLoopTest, StartsStepsFramesAndStopsInOrder) {
    TestApp& a = MakeApp("<Config><Debug level='1'/><Worlds/></Config>");
    // Init comes after the configuration and before the input handlers and the mouse: a
    // keyboard handler set during Init is replaced by the input manager's.
    std::string atInit, atTerminate;
    a.onInit = [&] {
        CInputManager* in = CInputManager::GetInstance();
        // Packs three facts into one string; the expected "1 world -" means that the debug level
        // is already read from the configuration and the world exists, but the mouse does not.
        atInit = std::to_string(Framework().debugLevel) + (Framework().world ? " world" : " -") +
                 (in->directInputMouse ? " mouse" : " -");
        // This handler declines whatever it gets. If it were still installed during the frames,
        // the Up key below would never reach forwardAxis and upSeen would stay false.
        Platform::SetInputHandler(Platform::KeyboardSlot,
                                  [](int, void*) { return int(Platform::EventNotHandled); });
    };
    bool upSeen = false;
    a.onUpdate = [&](float) { upSeen = upSeen || CInputManager::GetInstance()->forwardAxis == 1; };
    // Pressed at 5 ms, between the frames at 0 and 10, so the second update is the first that can
    // see it.
    options.script = {At(5, ScriptEvent::KeyDown, SDLK_UP)};
    // Terminate comes before the framework release.
    a.onTerminate = [&] {
        CInputManager* in = CInputManager::GetInstance();
        atTerminate = std::string(Framework().world ? "world" : "-") +
                      (in->directInputMouse ? " mouse" : " -");
    };
    std::string title;
    int width = 0, height = 0;
    bool activeInFrames = true;
    // Sampled at each idle event because the main window is gone once Run has returned, and its
    // title could no longer be read.
    a.beforeEvent = [&](int e) {
        if (e != Platform::EventIdle)
            return;
        title = SDL_GetWindowTitle(Platform::GetMainWindow());
        width = Platform::GetSettings().width;
        height = Platform::GetSettings().height;
        activeInFrames = activeInFrames && Framework().active;
    };
    options.maxFrames = 3;
    EXPECT_EQ(Run(), 0);
    // The three 18s are the idle events, one for each frame that maxFrames allows; what precedes
    // them is start-up, and 14 closes the run.
    EXPECT_EQ(a.events, (std::vector<int>{16, 29, 13, 9, 4, 0, 18, 18, 18, 14}));
    EXPECT_EQ(a.log, (std::vector<std::string>{"Init", "Update", "Render", "Update", "Render",
                                               "Update", "Render", "Terminate"}));
    ASSERT_EQ(a.updates.size(), 3u);
    EXPECT_FLOAT_EQ(a.updates[0], 0.0f); // the first frame only starts the clock
    EXPECT_FLOAT_EQ(a.updates[1], 0.01f);
    EXPECT_FLOAT_EQ(a.updates[2], 0.01f);
    EXPECT_EQ(title, "Trellis test window");
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_TRUE(activeInFrames);
    EXPECT_EQ(Platform::GetMainWindow(), nullptr); // closed at the end
    EXPECT_EQ(atInit, "1 world -");
    EXPECT_TRUE(upSeen);
    EXPECT_EQ(atTerminate, "world mouse");
    EXPECT_EQ(Framework().world, nullptr);
}

TEST_F(FrameLoopTest, FrameTimeIsCappedAndSurvivesTheClockWrap) {
    TestApp& a = MakeApp();
    // 16 ms before the 32-bit counter overflows. The frames fall at 0xFFFFFFF0, 0xFFFFFFFA and
    // 0x00000004, and unsigned subtraction still gives 10 ms for the last step.
    clock.now = 0xFFFFFFF0u; // the clock wraps during the run
    std::vector<float> counted; // what the frame counter got, as each frame's update sees it
    a.onUpdate = [&](float) {
        CFrameCounter* c = CFrameCounter::GetInstance();
        // Overwritten at each update, so the copy that remains is the seventh frame's. It holds
        // six entries, since a frame's own time reaches the counter only after its update.
        counted.assign(c->history, c->history + c->historyCount);
        // The stall happens inside the third update, so it shows in the fourth frame's time: 2000
        // + 10 ms, which is 2.01 s raw and 0.0333 s after the cap.
        if (a.updates.size() == 3)
            clock.Advance(2000); // a long stall
        if (a.updates.size() == 5)
            clock.Advance(13); // 23 ms in all: under the cap
    };
    options.maxFrames = 7;
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(a.updates.size(), 7u);
    EXPECT_FLOAT_EQ(a.updates[1], 0.01f);
    EXPECT_FLOAT_EQ(a.updates[2], 0.01f); // across the wrap
    EXPECT_FLOAT_EQ(a.updates[3], CStandardApplication::kMaxFrameTime);
    // Pins the value of the constant too; the comparison with kMaxFrameTime alone would still pass
    // if the cap were changed.
    EXPECT_FLOAT_EQ(a.updates[3], 0.0333f);
    EXPECT_FLOAT_EQ(a.updates[4], 0.01f);
    EXPECT_FLOAT_EQ(a.updates[5], 0.023f);
    // The frame counter gets the raw time of the stall, not the capped one.
    ASSERT_EQ(counted.size(), 6u);
    EXPECT_FLOAT_EQ(counted[3], 2.01f);
    EXPECT_FLOAT_EQ(counted[5], 0.023f);
}

TEST_F(FrameLoopTest, PauseHoldsUpdateAndCameraKeysButRenderGoesOn) {
    TestApp& a = MakeApp();
    int latchBeforeSixth = -1, latchInSixth = -1;
    a.beforeEvent = [&](int e) {
        if (e != Platform::EventIdle)
            return;
        // Set before the app handles the idle event, so it already governs that same frame: the
        // third, fourth and fifth are paused.
        Framework().paused = a.idles >= 3 && a.idles <= 5;
        if (a.idles == 6)
            latchBeforeSixth = CInputManager::GetInstance()->cameraModeLatch;
    };
    a.onUpdate = [&](float) {
        // Read inside the update, which shows that the camera keys are handled, and the latch
        // cleared, before Update is called in the same frame.
        if (a.idles == 6)
            latchInSixth = CInputManager::GetInstance()->cameraModeLatch;
    };
    // Frames run at 0, 10, 20, ...: the C key comes during the pause.
    options.script = {At(35, ScriptEvent::KeyDown, SDLK_c), At(36, ScriptEvent::KeyUp, SDLK_c)};
    options.maxFrames = 7;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(a.updates.size(), 4u); // frames 1, 2, 6, 7
    EXPECT_EQ(std::count(a.log.begin(), a.log.end(), "Render"), 7);
    EXPECT_EQ(latchBeforeSixth, 1); // kept through the pause
    EXPECT_EQ(latchInSixth, 0);     // taken by the first frame after it
    // The first update after the pause gets 10 ms, not the 40 ms since the previous update: the
    // clock keeps being read while the game is paused.
    EXPECT_FLOAT_EQ(a.updates[2], 0.01f);
}

TEST_F(FrameLoopTest, ErrorFlagStopsFramesWhileTheLoopGoesOn) {
    TestApp& a = MakeApp();
    a.beforeEvent = [&](int e) {
        // Raised before the third idle event is handled, so that frame is already dropped: six
        // idle events arrive, but only two update and render.
        if (e == Platform::EventIdle && a.idles == 3)
            ShowError("stop here");
    };
    options.maxFrames = 6;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(a.idles, 6);
    EXPECT_EQ(a.updates.size(), 2u);
    EXPECT_EQ(std::count(a.log.begin(), a.log.end(), "Render"), 2);
    EXPECT_EQ(a.log.back(), "Terminate");
    EXPECT_EQ(Platform::GetHeadlessMessages(), std::vector<std::string>{"stop here"});
}

TEST_F(FrameLoopTest, InactiveWindowGetsAFrameEvery20Ms) {
    TestApp& a = MakeApp();
    std::vector<uint32_t> inactiveFrames;
    a.onUpdate = [&](float) {
        if (!Framework().active)
            inactiveFrames.push_back(Platform::GetMilliseconds());
    };
    // No maxFrames here: the Quit at 160 ends the run, before the frame that would be due at 165.
    options.script = {At(25, ScriptEvent::Activate, 0), At(125, ScriptEvent::Activate, 1),
                      At(160, ScriptEvent::Quit)};
    EXPECT_EQ(Run(), 0);
    // Active frames at 0, 10, 20; the deactivation is seen at 30; ticks at 50, 70, 90, 110.
    EXPECT_EQ(inactiveFrames, (std::vector<uint32_t>{50, 70, 90, 110}));
    // Activation does not wait for the inactive tick due at 130: a frame runs at 125, and the 10
    // ms rhythm goes on from there.
    const std::vector<uint32_t> expected = {0, 10, 20, 50, 70, 90, 110, 125, 135, 145, 155};
    EXPECT_EQ(a.clockAtUpdate, expected);
    ASSERT_GE(a.updates.size(), 5u);
    // From the last active frame at 20 to the first inactive tick at 50 is 30 ms, just under the
    // 33.3 ms cap; the cap would hide a longer gap.
    EXPECT_FLOAT_EQ(a.updates[3], 0.03f);
    EXPECT_FLOAT_EQ(a.updates[4], 0.02f);
}

TEST_F(FrameLoopTest, ScriptedKeysReachTheLatchesThroughTheKeyMapping) {
    TestApp& a = MakeApp();
    std::vector<std::vector<float>> seen;
    a.onUpdate = [&](float) {
        CInputManager* in = CInputManager::GetInstance();
        // The order of these seven values is the order of the expected rows below.
        seen.push_back({in->forwardAxis, in->sideAxis, in->turnAxis,
                        float(in->functionKeyLatches[2]), float(in->insertLatch),
                        float(in->leftControlHeld), float(in->spaceHeld)});
    };
    options.script = {
        At(5, ScriptEvent::KeyDown, SDLK_UP),    At(5, ScriptEvent::KeyDown, SDLK_RIGHT),
        At(5, ScriptEvent::KeyDown, SDLK_z),     At(5, ScriptEvent::KeyDown, SDLK_F3),
        At(5, ScriptEvent::KeyDown, SDLK_KP_0),  At(5, ScriptEvent::KeyDown, SDLK_LCTRL),
        At(5, ScriptEvent::KeyDown, SDLK_SPACE), At(15, ScriptEvent::KeyUp, SDLK_UP),
        At(15, ScriptEvent::KeyUp, SDLK_LCTRL),  At(15, ScriptEvent::KeyUp, SDLK_SPACE),
        At(15, ScriptEvent::KeyUp, SDLK_F3)};
    options.maxFrames = 3;
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(seen.size(), 3u);
    // The first frame runs at 0, before the keys go down at 5.
    EXPECT_EQ(seen[0], (std::vector<float>{0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(seen[1], (std::vector<float>{1, -1, 1, 1, 1, 1, 1}));
    // Axes and held flags follow the key, so Up, Ctrl and Space are back to 0. The F3 latch stays
    // 1 although its key was released at 15, because nothing has taken it; Right, Z and keypad 0
    // were never released.
    EXPECT_EQ(seen[2], (std::vector<float>{0, -1, 1, 1, 1, 0, 0}));
}

TEST_F(FrameLoopTest, EventAnswers) {
    TestApp& a = MakeApp();
    // Called directly, without Run. Numbers outside the handled set, negative ones included, must
    // be declined rather than reported as failures.
    for (int e : {1, 2, 3, 8, 10, 17, 19, 30, 31, 255, -1})
        EXPECT_EQ(a.HandleEvent(e, nullptr), Platform::EventNotHandled) << e;
    for (int e : {0, 4})
        EXPECT_EQ(a.HandleEvent(e, nullptr), Platform::EventHandled) << e;
    // The engine layer's start-up steps fail while the renderer is not running.
    EXPECT_EQ(a.HandleEvent(Platform::EventAttachPlugins, nullptr), Platform::EventFailed);
    // The new state travels in the pointer value itself: non-null activates, null deactivates. It
    // must not be dereferenced, as 1 is no real address.
    EXPECT_EQ(a.HandleEvent(Platform::EventActivate, reinterpret_cast<void*>(1)), 1);
    EXPECT_TRUE(Framework().active);
    EXPECT_EQ(a.HandleEvent(Platform::EventActivate, nullptr), 1);
    EXPECT_FALSE(Framework().active);
}

TEST_F(FrameLoopTest, EngineThatCannotStartEndsWithFailure) {
    TestApp& a = MakeApp();
    a.failEvent = Platform::EventAttachPlugins;
    testing::internal::CaptureStderr();
    const int code = Run();
    const std::string err = testing::internal::GetCapturedStderr();
    // A failure at this later step gives 1, while a failed initialise event gives -1, as the next
    // test checks.
    EXPECT_EQ(code, 1);
    EXPECT_NE(err.find("Error initializing Quillomark.\n"), std::string::npos);
    EXPECT_EQ(std::count(a.events.begin(), a.events.end(), Platform::EventIdle), 0);
    EXPECT_TRUE(a.log.empty()); // neither configuration nor Init
}

TEST_F(FrameLoopTest, SkeletonThatCannotInitialiseOpensNothing) {
    TestApp& a = MakeApp();
    a.failEvent = Platform::EventInitialise;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run(), -1);
    // The text is not needed, but the capture has to be ended: googletest allows only one stderr
    // capture at a time.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(a.events, std::vector<int>{Platform::EventInitialise});
    EXPECT_EQ(Platform::GetMainWindow(), nullptr);
}

TEST_F(FrameLoopTest, MissingConfigurationIsReportedWithoutBlockingAndStopsFrames) {
    TestApp& a = MakeApp();
    // Deleted between MakeApp and Run. That the message still appears shows that the file is
    // looked for during the run.
    std::remove(Path("config.xml").c_str());
    options.maxFrames = 3;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Platform::GetHeadlessMessages(),
              std::vector<std::string>{
                  "Configuration file not found\n config.xml should be added in root directory"});
    EXPECT_NE(err.find("Quillomark AI Game Engine error handler: Configuration file not found"),
              std::string::npos);
    // The loop itself goes on and Run returns 0; only the updates and renders are held back, while
    // Init and Terminate are still called.
    EXPECT_EQ(a.idles, 3);
    EXPECT_TRUE(a.updates.empty());
    EXPECT_EQ(a.log, (std::vector<std::string>{"Init", "Terminate"}));
}

} // namespace
