// The skeleton on its own: key translation, scripted events in time order, the handler slots,
// the headless message list, and the end of a headless run.

#include "platform/app/Skeleton.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Platform;

namespace {

TEST(SkeletonKeys, Translation) {
    // Codes of -1 mark keys that are not reported. F1 to F12 map to a run, 129 + 11 = 140, and F13
    // falls outside it. Keypad 0 has a code while keypad 1 has none, and a capital letter is
    // folded to its small one.
    const struct {
        int sdl;
        int code;
    } cases[] = {
        {SDLK_a, 'a'},      {SDLK_z, 'z'},        {SDLK_c, 'c'},     {SDLK_SPACE, 32},
        {SDLK_1, '1'},      {SDLK_SLASH, '/'},    {SDLK_F1, 129},    {SDLK_F2, 130},
        {SDLK_F12, 140},    {SDLK_UP, 147},       {SDLK_DOWN, 148},  {SDLK_LEFT, 149},
        {SDLK_RIGHT, 150},  {SDLK_KP_0, 151},     {SDLK_TAB, 169},   {SDLK_LSHIFT, 172},
        {SDLK_RSHIFT, 173}, {SDLK_LCTRL, 174},    {'A', 'a'},        {SDLK_ESCAPE, -1},
        {SDLK_RETURN, -1},  {SDLK_BACKSPACE, -1}, {SDLK_DELETE, -1}, {SDLK_RCTRL, -1},
        {SDLK_LALT, -1},    {SDLK_F13, -1},       {SDLK_KP_1, -1},   {SDLK_INSERT, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranslateKey(c.sdl), c.code) << SDL_GetKeyName(c.sdl);
}

struct Recorded {
    std::vector<std::string> seen;
    std::function<void()> onIdle;
};
// The handlers are plain functions with no context argument, so they reach the running test's
// record through this pointer. It is valid from SetUp to TearDown; a handler called outside that
// span would dereference null.
Recorded* g_rec = nullptr;

// Answers the skeleton's application events. The two start events pass on whether their step
// worked; size, activation and idle events are written to the record in the order they arrive.
int AppHandler(int event, void* param) {
    switch (event) {
    case EventInitialise:
        // This title is the one the window test later reads back from SDL.
        GetSettings().title = "skeleton test";
        return InitialiseSkeleton() ? EventHandled : EventFailed;
    case EventStartEngine:
        return StartEngine(param) ? EventHandled : EventFailed;
    case EventAttachPlugins:
        return EventHandled;
    case EventCameraSize: {
        // The meaning of param depends on the event: here it points to a Rect, while for
        // activation it is merely tested for null.
        const Rect* r = static_cast<const Rect*>(param);
        g_rec->seen.push_back("size " + std::to_string(r->w) + "x" + std::to_string(r->h));
        return EventHandled;
    }
    case EventActivate:
        g_rec->seen.push_back(std::string("active ") + (param ? "1" : "0"));
        return EventHandled;
    case EventIdle:
        // The time comes from the simulated clock, so the recorded text is the same on each run.
        g_rec->seen.push_back("idle " + std::to_string(GetMilliseconds()));
        if (g_rec->onIdle)
            g_rec->onIdle();
        return EventHandled;
    default:
        return EventNotHandled;
    }
}

int KeyHandler(int event, void* param) {
    // Whatever is not a key press is written as a release, so this handler suits the keyboard slot
    // alone.
    g_rec->seen.push_back((event == EventKeyDown ? "down " : "up ") +
                          std::to_string(static_cast<KeyStatus*>(param)->keyCode));
    return EventHandled;
}

int MouseHandler(int event, void* param) {
    const MouseStatus* m = static_cast<MouseStatus*>(param);
    // The event is recorded as its raw number, which is why the expected list holds 7 for a move,
    // 5 for left down and 12 for right up.
    g_rec->seen.push_back("mouse " + std::to_string(event) + " " + std::to_string(int(m->x)) + "," +
                          std::to_string(int(m->y)) + " " + std::to_string(int(m->dx)) + "," +
                          std::to_string(int(m->dy)));
    return EventHandled;
}

class SkeletonTest : public ::testing::Test {
protected:
    // Clock, handlers and headless messages live outside the fixture, so they are set or emptied
    // here before a run. With frameMs at 10, idle events fall at 0, 10, 20 and so on.
    void SetUp() override {
        g_rec = &rec;
        UseSimulatedClock(&clock);
        SetEventHandler(&AppHandler);
        options.headless = true;
        options.frameMs = 10;
        ClearHeadlessMessages();
    }
    void TearDown() override {
        // The clock is a member of the fixture and has to be uninstalled before the fixture is
        // destroyed, or the skeleton would keep a dangling pointer.
        UseSimulatedClock(nullptr);
        SetEventHandler(nullptr);
        for (int slot = 0; slot < 3; ++slot)
            SetInputHandler(slot, nullptr);
        g_rec = nullptr;
    }
    int Run() {
        // A failed start gives -1, which stays distinct from RunApplication's own 0 and 1.
        if (!OpenApplication(options))
            return -1;
        return RunApplication();
    }
    ScriptEvent At(uint32_t ms, ScriptEvent::Kind kind, int code = 0, int x = 0, int y = 0,
                   int dx = 0, int dy = 0) {
        ScriptEvent e;
        e.at = ms;
        e.kind = kind;
        e.code = code;
        e.x = x;
        e.y = y;
        e.dx = dx;
        e.dy = dy;
        return e;
    }

    Recorded rec;
    SimulatedClock clock;
    RunOptions options;
};

TEST_F(SkeletonTest, ScriptedEventsReachTheirHandlersInTimeOrder) {
    SetInputHandler(KeyboardSlot, &KeyHandler);
    SetInputHandler(MouseSlot, &MouseHandler);
    // Traced with 10 ms frames: the events at 5 come after idle 0 and before idle 10, those at 12
    // and 20 before idle 20, and the resize at 25 before idle 30. Quit at 31 is met before a frame
    // at 40 can run. Events with equal times keep their order in the script.
    options.script = {At(5, ScriptEvent::KeyDown, SDLK_UP),
                      At(5, ScriptEvent::MouseMove, 0, 12, 34, 2, -3),
                      At(12, ScriptEvent::KeyUp, SDLK_UP),
                      At(12, ScriptEvent::KeyDown, SDLK_ESCAPE), // not reported
                      At(20, ScriptEvent::LeftDown, 0, 7, 8),
                      At(20, ScriptEvent::RightUp, 0, 7, 8),
                      At(25, ScriptEvent::Resize, 0, 800, 600),
                      At(31, ScriptEvent::Quit)};
    EXPECT_EQ(Run(), 0);
    // Events due at a frame's time come before it.
    const std::vector<std::string> expected = {"active 1", "size 640x480",       "idle 0",
                                               "down 147", "mouse 7 12,34 2,-3", "idle 10",
                                               "up 147",   "mouse 5 7,8 0,0",    "mouse 12 7,8 0,0",
                                               "idle 20",  "size 800x600",       "idle 30"};
    EXPECT_EQ(rec.seen, expected);
    // The resize updates the settings as well as notifying the handler.
    EXPECT_EQ(GetSettings().width, 800);
}

TEST_F(SkeletonTest, HeadlessRunEndsWithItsScriptOrItsFrameLimit) {
    EXPECT_EQ(Run(), 0);
    // The count starts again with each run, so the figures below do not add up.
    EXPECT_EQ(GetFrameCount(), 1); // no script: one frame
    options.script = {At(45, ScriptEvent::KeyDown, SDLK_a)};
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(GetFrameCount(), 6); // frames at 0 ... 40, the key, one more frame
    options.maxFrames = 9;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(GetFrameCount(), 9); // the limit runs past the script
    // The script and the limit of 9 frames are still set; a quit request during the first idle
    // overrides both.
    rec.onIdle = [] { RequestQuit(); };
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(GetFrameCount(), 1);
}

TEST_F(SkeletonTest, WindowAndHeadlessMessages) {
    // The checks run inside an idle event because the window has to be open for them.
    rec.onIdle = [] {
        EXPECT_TRUE(IsHeadless());
        ASSERT_NE(GetMainWindow(), nullptr);
        EXPECT_STREQ(SDL_GetWindowTitle(GetMainWindow()), "skeleton test");
        testing::internal::CaptureStderr();
        ShowMessageBox("box title", "first");
        ShowMessageBox("box title", "second\nline");
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "box title: first\nbox title: second\nline\n");
    };
    EXPECT_EQ(Run(), 0);
    // The list keeps the message texts without their titles, and it is still readable after the
    // run has ended.
    EXPECT_EQ(GetHeadlessMessages(), (std::vector<std::string>{"first", "second\nline"}));
    ClearHeadlessMessages();
    EXPECT_TRUE(GetHeadlessMessages().empty());
}

TEST_F(SkeletonTest, FailedStartsAnswerFailure) {
    // Without a handler nothing answers EventInitialise, so OpenApplication fails and Run never
    // gets to RunApplication. That one is then called directly below.
    SetEventHandler(nullptr); // nobody initialises the skeleton
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run(), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot initialise"), std::string::npos);
    EXPECT_EQ(RunApplication(), 1); // no window
}

} // namespace
