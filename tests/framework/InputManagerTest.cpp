// Input: keys, both mouse modes, pointer integration and clamping, the buffered mouse device with
// its lost input and failing steps, the pad and the pointer quad.

#include "TestApp.h"

#include <SDL.h>

#include <set>

using namespace FrameworkTests;
using Platform::ScriptEvent;

namespace {

// Checks the input manager in two ways. Some tests call its key, mouse, pad and cursor methods
// directly on a newly made instance. Others play a timed script of events through the
// application's frame loop and let an onUpdate callback sample the manager once per frame, then
// compare the samples with the expected sequence. In those tests the callback and the script have
// to be set before Run, and the sampled vectors are captured by reference, so they live in the
// test body around the run. The manager, the framework state and the platform settings are shared
// between cases, so cases that alter them start from a fresh instance or reset them.
class InputManagerTest : public AppFixture {
protected:
    // Releases the singleton and asks for it again, so values left by an earlier case cannot
    // satisfy the next one. A reference taken before this call must not be used after it, which is
    // why loops fetch theirs anew in each pass.
    CInputManager& Fresh() {
        CInputManager::ReleaseInstance();
        return *CInputManager::GetInstance();
    }
};

// One key with the value its field should hold after the press and after the release. Flags and
// axes are both read as float so that one table can cover them.
struct KeyCase {
    int code;
    std::function<float(CInputManager&)> field;
    float pressed;
    float released;
};

TEST_F(InputManagerTest, KeyTable) {
    using M = CInputManager;
    // Rows ending in 1, 1 are latches: the release is handled but leaves the value set. Key 169 is
    // the exception among the fields named as latches and drops back to 0. The function keys index
    // their array by code minus 129, so 129, 135 and 140 reach elements 0, 6 and 11.
    const std::vector<KeyCase> cases = {
        {32, [](M& m) { return float(m.spaceHeld); }, 1, 0},
        {'c', [](M& m) { return float(m.cameraModeLatch); }, 1, 1},
        {'x', [](M& m) { return m.turnAxis; }, -1, 0},
        {'z', [](M& m) { return m.turnAxis; }, 1, 0},
        {129, [](M& m) { return float(m.functionKeyLatches[0]); }, 1, 1},
        {135, [](M& m) { return float(m.functionKeyLatches[6]); }, 1, 1},
        {140, [](M& m) { return float(m.functionKeyLatches[11]); }, 1, 1},
        {147, [](M& m) { return m.forwardAxis; }, 1, 0},
        {148, [](M& m) { return m.forwardAxis; }, -1, 0},
        {149, [](M& m) { return m.sideAxis; }, 1, 0},
        {150, [](M& m) { return m.sideAxis; }, -1, 0},
        {151, [](M& m) { return float(m.insertLatch); }, 1, 1},
        {169, [](M& m) { return float(m.fixedCameraLatch); }, 1, 0},
        {172, [](M& m) { return float(m.leftShiftHeld); }, 1, 0},
        {173, [](M& m) { return float(m.rightShiftHeld); }, 1, 0},
        {174, [](M& m) { return float(m.leftControlHeld); }, 1, 0},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.code);
        CInputManager& m = Fresh();
        // The zero start matters: without it a value that was already set would pass the check
        // after the press.
        EXPECT_EQ(c.field(m), 0.0f);
        EXPECT_EQ(m.HandleKey(true, c.code), Platform::EventHandled);
        EXPECT_EQ(c.field(m), c.pressed);
        EXPECT_EQ(m.HandleKey(false, c.code), Platform::EventHandled);
        EXPECT_EQ(c.field(m), c.released);
    }
    CInputManager& m = Fresh();
    // 128 and 141 sit just outside the function keys 129 to 140, so an off-by-one in that range
    // shows up here.
    for (int code : {int('a'), 13, 128, 141, 152, 170, 175, 300})
        EXPECT_EQ(m.HandleKey(true, code), Platform::EventNotHandled) << code;
    for (int code : {int('a'), 0, 31, 175, 255})
        EXPECT_EQ(m.HandleKey(false, code), Platform::EventNotHandled) << code;
}

TEST_F(InputManagerTest, ReleaseClearsOnlyItsOwnValue) {
    CInputManager& m = Fresh();
    m.HandleKey(true, Platform::KeyUp);
    m.HandleKey(true, Platform::KeyDown);
    // Up set the axis to 1 and Down then overwrote it with -1. Releasing Up finds a value that is
    // not its own and leaves it, so the key still held keeps working.
    m.HandleKey(false, Platform::KeyUp);
    EXPECT_EQ(m.forwardAxis, -1.0f);
    m.HandleKey(false, Platform::KeyDown);
    EXPECT_EQ(m.forwardAxis, 0.0f);
    m.HandleKey(true, 'z');
    m.HandleKey(true, 'x');
    m.HandleKey(false, 'z');
    EXPECT_EQ(m.turnAxis, -1.0f);
}

TEST_F(InputManagerTest, SkeletonMouseEventsOnlyWithoutTheDevice) {
    CInputManager& m = Fresh();
    // On a fresh manager the device is the mouse source, so these events are refused, and the
    // position they carry must not leak into mouseX either.
    for (int e : {5, 6, 7, 11, 12})
        EXPECT_EQ(m.HandleMouse(e, 10, 20, 1, 2), Platform::EventNotHandled) << e;
    EXPECT_EQ(m.mouseX, 0.0f);
    // Two independent ways to give the mouse to skeleton events: pass 1 sets the mouse mode, pass
    // 0 switches the device off. Either one alone has to be enough.
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        CInputManager& s = Fresh();
        if (mode)
            s.mouseMode = 1; // "MouseMode"
        else
            s.directInputActive = 0; // the device switched off
        EXPECT_EQ(s.HandleMouse(Platform::EventMouseMove, 100, 50, 3, -4), 1);
        EXPECT_EQ(s.mouseX, 100.0f);
        EXPECT_EQ(s.mouseY, 50.0f);
        EXPECT_EQ(s.mouseDeltaX, 3.0f);
        EXPECT_EQ(s.mouseDeltaY, -4.0f);
        // The press carries no movement, and the 3 left by the preceding move must not survive it.
        EXPECT_EQ(s.HandleMouse(Platform::EventLeftButtonDown, 0, 0, 0, 0), 1);
        EXPECT_EQ(s.leftButton, 1);
        EXPECT_EQ(s.mouseDeltaX, 0.0f);
        EXPECT_EQ(s.HandleMouse(Platform::EventRightButtonDown, 0, 0, 0, 0), 1);
        EXPECT_EQ(s.rightButton, 1);
        EXPECT_EQ(s.HandleMouse(Platform::EventLeftButtonUp, 0, 0, 0, 0), 1);
        EXPECT_EQ(s.HandleMouse(Platform::EventRightButtonUp, 0, 0, 0, 0), 1);
        EXPECT_EQ(s.leftButton + s.rightButton, 0);
        // Code 8 is refused even while skeleton events are accepted, so the return value depends
        // on the event and not just on the mode.
        EXPECT_EQ(s.HandleMouse(8, 0, 0, 0, 0), Platform::EventNotHandled);
    }
}

// What one frame's update saw of the mouse. Exact float comparison is fine here because the
// scripted movements and the results are small whole numbers.
struct MouseSample {
    float x, y;
    int left;
    float dx;
    bool operator==(const MouseSample& o) const {
        return x == o.x && y == o.y && left == o.left && dx == o.dx;
    }
};

// Lets GoogleTest print a mismatching sample as readable values instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const MouseSample& s) {
    return os << "(" << s.x << ", " << s.y << ", " << s.left << ", " << s.dx << ")";
}

TEST_F(InputManagerTest, BufferedDeviceMovesThePointerWithinTheRaster) {
    TestApp& a = MakeApp();
    std::vector<MouseSample> seen;
    a.onUpdate = [&](float) {
        CInputManager* m = CInputManager::GetInstance();
        seen.push_back({m->mouseX, m->mouseY, m->leftButton, m->mouseDeltaX});
    };
    // The last two arguments of a move are the device's relative movement. The pointer travels
    // twice that far and is then clamped, while mouseDeltaX keeps the raw amount: 10, 5 gives
    // position 20, 10, and 1000 stops at 640, 480 with a delta of 1000. The -3 then takes y from
    // 480 to 474.
    options.script = {At(5, ScriptEvent::MouseMove, 0, 0, 0, 10, 5),
                      At(15, ScriptEvent::MouseMove, 0, 0, 0, 1000, 1000),
                      At(25, ScriptEvent::MouseMove, 0, 0, 0, -5000, -3),
                      At(35, ScriptEvent::MouseMove, 0, 0, 0, 7, 0),
                      At(35, ScriptEvent::LeftDown),
                      At(45, ScriptEvent::MouseMove, 0, 0, 0, 2, 0),
                      At(45, ScriptEvent::LeftUp)};
    // One frame before the first event and one after each of the five script times, so every step
    // gets its own sample.
    options.maxFrames = 6;
    EXPECT_EQ(Run(), 0);
    const std::vector<MouseSample> expected = {
        {0, 0, 0, 0},       {20, 10, 0, 10}, {640, 480, 0, 1000},
        {0, 474, 0, -5000}, {0, 474, 1, 0}, // a press zeroes the movement of its frame
        {4, 474, 0, 2}};
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(Platform::GetHeadlessMessages().empty());
}

TEST_F(InputManagerTest, MouseModeUsesSkeletonEventsAndNoDevice) {
    TestApp& a = MakeApp("<Config><Input><MouseMode Value='1'/></Input></Config>");
    std::vector<MouseSample> seen;
    // These accumulate over the frames, so a device or pointer that appeared in just one of them
    // would still fail the test.
    bool device = false, pointer = false;
    a.onUpdate = [&](float) {
        CInputManager* m = CInputManager::GetInstance();
        seen.push_back({m->mouseX, m->mouseY, m->leftButton, m->mouseDeltaX});
        device = device || m->directInputMouse;
        pointer = pointer || m->PointerShown();
    };
    // Here the absolute position counts: the pointer lands on 100, 50 exactly, with no doubling of
    // the movement 3.
    options.script = {At(5, ScriptEvent::MouseMove, 0, 100, 50, 3, 0),
                      At(15, ScriptEvent::LeftDown, 0, 100, 50)};
    options.maxFrames = 3;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(seen, (std::vector<MouseSample>{{0, 0, 0, 0}, {100, 50, 0, 3}, {100, 50, 1, 0}}));
    EXPECT_FALSE(device);
    EXPECT_FALSE(pointer);
}

TEST_F(InputManagerTest, LostDeviceIsReacquiredWithinBoundedTries) {
    TestApp& a = MakeApp();
    std::vector<unsigned> attempts;
    std::vector<float> xs;
    a.onUpdate = [&](float) {
        CInputManager* m = CInputManager::GetInstance();
        attempts.push_back(m->directInputMouse->device->AcquireAttempts());
        xs.push_back(m->mouseX);
    };
    // Frames at 0, 10, 20, ...: the next 20 acquisitions answer "lost".
    options.script = {At(5, ScriptEvent::LoseMouse, 20),
                      At(25, ScriptEvent::MouseMove, 0, 0, 0, 50, 0),
                      At(35, ScriptEvent::MouseMove, 0, 0, 0, 5, 0)};
    options.maxFrames = 5;
    EXPECT_EQ(Run(), 0);
    // The first acquisition makes 1 attempt. Two frames then use up their full allowance of
    // refused tries, and the next frame spends what remains of the 20 refusals plus one success: 1
    // + 20 + 1 = 22. The sequence holds for a limit of 7 to 10 tries; another limit needs a
    // different script count.
    const unsigned tries = CDirectInputMouse::kMaxAcquireTries;
    EXPECT_EQ(attempts, (std::vector<unsigned>{1, 1 + tries, 1 + 2 * tries, 22, 22}));
    EXPECT_EQ(xs, (std::vector<float>{0, 0, 0, 0, 10})); // movement while lost is gone
    EXPECT_TRUE(Platform::GetHeadlessMessages().empty());
    EXPECT_FALSE(Framework().configurationError);
}

TEST_F(InputManagerTest, FocusLossLosesTheDeviceUntilTheWindowIsActiveAgain) {
    TestApp& a = MakeApp();
    std::vector<uint32_t> times;
    std::vector<unsigned> attempts;
    std::vector<float> xs;
    a.onUpdate = [&](float) {
        CInputManager* m = CInputManager::GetInstance();
        times.push_back(Platform::GetMilliseconds());
        attempts.push_back(m->directInputMouse->device->AcquireAttempts());
        xs.push_back(m->mouseX);
    };
    // No frame limit is set, so the Quit at 80 ends this run. The movement of 9 at 45 falls in the
    // inactive time and is lost; the 3 at 75 comes after reacquisition and moves the pointer by 6.
    options.script = {At(5, ScriptEvent::Activate, 0),
                      At(45, ScriptEvent::MouseMove, 0, 0, 0, 9, 0),
                      At(65, ScriptEvent::Activate, 1),
                      At(75, ScriptEvent::MouseMove, 0, 0, 0, 3, 0), At(80, ScriptEvent::Quit)};
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(times, (std::vector<uint32_t>{0, 30, 50, 65, 75}));
    // While inactive one attempt per frame is refused; the first active frame acquires.
    EXPECT_EQ(attempts, (std::vector<unsigned>{1, 2, 3, 4, 4}));
    EXPECT_EQ(xs, (std::vector<float>{0, 0, 0, 0, 6}));
}

TEST_F(InputManagerTest, EachFailingDeviceStepShowsItsMessageAndStopsFrames) {
    using Platform::MouseFault;
    // A missing window and a failing interface share one message, so the first row uses no fault
    // at all and just leaves the window unset.
    const struct {
        MouseFault fault;
        bool setWindow;
        const char* message;
    } cases[] = {
        {MouseFault::None, false,
         "Failed to create DirectInput component\n(forgot to set HWND on CStandardApplication ?)"},
        {MouseFault::Interface, true,
         "Failed to create DirectInput component\n(forgot to set HWND on CStandardApplication ?)"},
        {MouseFault::Device, true, "Failed to create DirectInput mouse device"},
        {MouseFault::DataFormat, true, "Failed to set data format on mouse"},
        {MouseFault::CooperativeLevel, true, "Failed to set cooperative level on mouse"},
        {MouseFault::BufferSize, true, "Failed to set property on mouse device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // The error flag and the messages outlive a run. Without this reset a later case could
        // pass on the flag of an earlier one, and the message list would hold more than one entry.
        Framework() = FrameworkState();
        Platform::ClearHeadlessMessages();
        // The fault has to be in place before Run, since the device is created during the run.
        Platform::SetMouseFault(c.fault);
        TestApp& a = MakeApp();
        options.maxFrames = 2;
        // Run still returns 0: a failed device is reported by the message and the flag, not by the
        // exit code.
        EXPECT_EQ(Run(c.setWindow), 0);
        EXPECT_EQ(Platform::GetHeadlessMessages(), std::vector<std::string>{c.message});
        EXPECT_TRUE(Framework().configurationError);
        EXPECT_TRUE(a.updates.empty());
    }
}

TEST_F(InputManagerTest, SwitchingTheDeviceOffHandsTheMouseToSkeletonEvents) {
    TestApp& a = MakeApp();
    std::vector<std::string> seen;
    a.onUpdate = [&](float) {
        CInputManager* m = CInputManager::GetInstance();
        int cx, cy;
        Platform::GetCursorPosition(&cx, &cy);
        // The sample is taken before the switches below, so each change shows in the next frame's
        // string. directInputMouse is dereferenced in all frames, so switching off must drop its
        // device and keep the object itself.
        seen.push_back(std::to_string(int(m->mouseX)) + " " + std::to_string(int(m->mouseY)) +
                       (m->directInputMouse->device ? " device" : " -") +
                       (Platform::IsCursorShown() ? " cursor" : " -") + " " + std::to_string(cx) +
                       "," + std::to_string(cy) + " " + std::to_string(m->cursorRecentred));
        if (a.updates.size() == 1) {
            m->CenterCursor(); // the device is in use: nothing
            m->SetDirectInputActive(false);
        }
        if (a.updates.size() == 2)
            m->CenterCursor();
        if (a.updates.size() == 3)
            m->SetDirectInputActive(true);
    };
    // The first move is read as the absolute position 30, 40 because the device is off by then.
    // The second comes after the device is back, so its 90, 90 is ignored and the movement 4
    // carries the pointer on from 30 to 38.
    options.script = {At(5, ScriptEvent::MouseMove, 0, 30, 40, 1, 1),
                      At(35, ScriptEvent::MouseMove, 0, 90, 90, 4, 0)};
    options.maxFrames = 5;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "0 0 device - 0,0 0", "30 40 - cursor 0,0 0", "30 40 - cursor 320,240 1",
                        "30 40 device - 320,240 1", "38 40 device - 320,240 1"}));
}

// Re-centring works without the device in use (mouse mode, or the device switched off), and only
// while the window is active.
TEST_F(InputManagerTest, CenterCursorWithoutTheDeviceOnlyWhileActive) {
    // The odd height pins down the integer halving: 300 by 201 has its centre at 150, 100.
    Platform::GetSettings().width = 300;
    Platform::GetSettings().height = 201;
    const struct {
        int mouseMode, directInputActive;
        bool active;
        int recentred;
    } cases[] = {
        {0, 1, true, 0}, {1, 1, true, 1}, {0, 0, true, 1}, {1, 1, false, 0}, {0, 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mouseMode) + " " + std::to_string(c.directInputActive) + " " +
                     std::to_string(c.active));
        CInputManager& m = Fresh();
        m.mouseMode = c.mouseMode;
        m.directInputActive = c.directInputActive;
        Framework().active = c.active;
        // A start away from the centre, so a cursor that was left alone can be told from one that
        // was moved.
        Platform::SetCursorPosition(7, 9);
        m.CenterCursor();
        EXPECT_EQ(m.cursorRecentred, c.recentred);
        int x, y;
        Platform::GetCursorPosition(&x, &y);
        EXPECT_EQ(x, c.recentred ? 150 : 7);
        EXPECT_EQ(y, c.recentred ? 100 : 9);
    }
    // The settings are global, so the defaults go back for the tests that follow.
    Platform::GetSettings() = Platform::Settings();
}

TEST_F(InputManagerTest, ImmediateReadsTakeTheStateSinceTheLastRead) {
    TestApp& a = MakeApp();
    CDirectInputMouse* immediate = nullptr;
    std::vector<float> dx;
    a.onUpdate = [&](float) {
        // The swap is done inside the first frame because creating the device needs the
        // application's window. The manager's own mouse is released first, and the buffered flag
        // is cleared before Create.
        if (!immediate) {
            CInputManager::GetInstance()->ReleaseMouse();
            immediate = new CDirectInputMouse;
            immediate->buffered = 0;
            // ASSERT_TRUE returns from the callback alone, not from the test, and compiles here
            // because the callback returns void.
            ASSERT_TRUE(immediate->Create());
        }
        immediate->Poll();
        dx.push_back(immediate->dx);
    };
    // Both moves fall between the first and second frame, so one read returns their sum, 4 + 3 =
    // 7, and the read after it starts again from 0.
    options.script = {At(5, ScriptEvent::MouseMove, 0, 0, 0, 4, 0),
                      At(6, ScriptEvent::MouseMove, 0, 0, 0, 3, 0)};
    options.maxFrames = 3;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(dx, (std::vector<float>{0, 7, 0}));
    // The manager was never given this object, so the test has to delete it.
    delete immediate;
}

TEST_F(InputManagerTest, PadSticksAndButtons) {
    using Platform::EventPadButtonDown;
    using Platform::EventPadButtonUp;
    CInputManager& m = Fresh();
    // The dead zone is applied to each axis by itself: 0.5 is dropped while -0.7 passes through
    // unscaled. The other stick takes 0.3, so it does not share this threshold.
    EXPECT_EQ(m.HandlePad(Platform::EventPadStick2, 0.5f, -0.7f, 0), 1);
    EXPECT_EQ(m.sideAxis, 0.0f); // inside the dead zone
    EXPECT_FLOAT_EQ(m.forwardAxis, -0.7f);
    EXPECT_EQ(m.HandlePad(Platform::EventPadStick1, 0.3f, 1.0f, 0), 1);
    EXPECT_FLOAT_EQ(m.turnAxis, 0.3f);
    EXPECT_EQ(m.mouseDeltaY, 0.0f); // only the FPS camera takes the pitch

    EXPECT_EQ(m.HandlePad(EventPadButtonDown, 0, 0, 0x1 | 0x4), 1); // 0x4 is tried first
    EXPECT_EQ(m.mouseDeltaY, 2.0f);
    EXPECT_EQ(m.mouseDeltaX, 0.0f);
    EXPECT_EQ(m.leftButton, 1);
    EXPECT_EQ(m.HandlePad(EventPadButtonUp, 0, 0, 0x4), 1);
    EXPECT_EQ(m.mouseDeltaY, 0.0f);
    EXPECT_EQ(m.leftButton, 0);

    m.HandlePad(EventPadButtonDown, 0, 0, 0x8);
    // A release clears the movement only while it still has the sign its press gave. The 3
    // therefore stays, but the left button is let go regardless.
    m.mouseDeltaY = 3.0f; // no longer the sign the press gave
    m.HandlePad(EventPadButtonUp, 0, 0, 0x8);
    EXPECT_EQ(m.mouseDeltaY, 3.0f);
    EXPECT_EQ(m.leftButton, 0);

    m.HandlePad(EventPadButtonDown, 0, 0, 0x40);
    EXPECT_EQ(m.mouseDeltaY, -10.0f);
    EXPECT_EQ(m.rightButton, 1);
    // Pressed as 0x40 but released as 0x80: the two share the right button and the direction, so
    // either release undoes the press.
    m.HandlePad(EventPadButtonUp, 0, 0, 0x80);
    EXPECT_EQ(m.rightButton, 0);
    EXPECT_EQ(m.mouseDeltaY, 0.0f);

    m.HandlePad(EventPadButtonDown, 0, 0, 0x2000);
    // One pad button sets both flags; the sum of 2 checks them together.
    EXPECT_EQ(m.spaceHeld + m.leftButton, 2);
    m.HandlePad(EventPadButtonUp, 0, 0, 0x2000);
    EXPECT_EQ(m.spaceHeld + m.leftButton, 0);
    m.HandlePad(EventPadButtonDown, 0, 0, 0x1000);
    m.HandlePad(EventPadButtonDown, 0, 0, 0x800);
    m.HandlePad(EventPadButtonDown, 0, 0, 0x400);
    EXPECT_EQ(m.functionKeyLatches[0] + m.leftShiftHeld + m.cameraModeLatch, 3);
    EXPECT_EQ(m.HandlePad(EventPadButtonUp, 0, 0, 0x800), 1);
    EXPECT_EQ(m.leftShiftHeld, 0);

    EXPECT_EQ(m.HandlePad(EventPadButtonDown, 0, 0, 0x10), Platform::EventNotHandled);
    // This button sets a latch, so like a latching key it has nothing to undo, but the pad reports
    // its release as not handled.
    EXPECT_EQ(m.HandlePad(EventPadButtonUp, 0, 0, 0x1000), Platform::EventNotHandled);
    EXPECT_EQ(m.HandlePad(25, 0, 0, 0), Platform::EventNotHandled);
}

TEST_F(InputManagerTest, PointerQuad) {
    CInputManager& m = Fresh();
    // The fractions show that the position is truncated: rounding 100.7 would put the centre at
    // 101 and shift the corners off 92 and 108.
    m.mouseX = 100.7f;
    m.mouseY = 50.2f;
    m.BuildPointerQuad();
    const PointerVertex* v = m.pointerVertices;
    EXPECT_EQ(std::vector<uint16_t>(m.pointerIndices, m.pointerIndices + 6),
              (std::vector<uint16_t>{2, 1, 0, 1, 3, 0}));
    // Each vertex is a corner of the square around (100, 50), textured by its corner.
    std::set<std::pair<float, float>> corners;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(v[i].x == 92.0f || v[i].x == 108.0f);
        EXPECT_TRUE(v[i].y == 42.0f || v[i].y == 58.0f);
        EXPECT_EQ(v[i].u, (v[i].x - 92.0f) / 16.0f);
        EXPECT_EQ(v[i].v, (v[i].y - 42.0f) / 16.0f);
        EXPECT_EQ(v[i].colour, 0xFFFFFFFFu);
        corners.insert({v[i].x, v[i].y});
    }
    // The set drops duplicates, so four entries mean four different corners and not one repeated.
    EXPECT_EQ(corners.size(), 4u);
    // The two triangles cover every pixel of the square exactly once.
    auto inside = [&](const uint16_t* t, float px, float py) {
        // Takes the side of the point against each edge by the sign of a cross product. Two
        // opposite signs put it outside; the winding does not matter, and a point exactly on an
        // edge counts as inside.
        int sign = 0;
        for (int e = 0; e < 3; ++e) {
            const PointerVertex& a = v[t[e]];
            const PointerVertex& b = v[t[(e + 1) % 3]];
            const float c = (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
            const int s = c > 0 ? 1 : (c < 0 ? -1 : 0);
            if (s != 0 && sign != 0 && s != sign)
                return false;
            if (s != 0)
                sign = s;
        }
        return true;
    };
    int wrong = 0;
    for (int py = 42; py < 58; ++py)
        for (int px = 92; px < 108; ++px) {
            // A point on the shared diagonal would count for both triangles. With offsets 0.5 and
            // 0.25, cx - cy always ends in .25 and cx + cy in .75, so neither diagonal, where
            // these are whole numbers, can be hit.
            const float cx = px + 0.5f, cy = py + 0.25f; // off the diagonals
            const int n =
                int(inside(m.pointerIndices, cx, cy)) + int(inside(m.pointerIndices + 3, cx, cy));
            // Counts gaps (0) and overlaps (2) alike over the 256 pixels, so a bad index order
            // gives one failure instead of hundreds.
            wrong += n != 1;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(m.PointerShown());
    Framework().paused = true;
    EXPECT_FALSE(m.PointerShown());
    // Cleared first, so that the mouse mode alone has to hide the pointer in the last check.
    Framework().paused = false;
    m.mouseMode = 1;
    EXPECT_FALSE(m.PointerShown());
}

} // namespace
