// Under a virtual X server: the application opens a real window with its title, and key presses
// sent to that window through the X server reach the input manager's latches.

#include "TestApp.h"

#include "XvfbSession.h"

using namespace FrameworkTests;
using namespace XvfbTests;

// The system's D-Bus library, loaded by SDL's X11 driver, keeps a buffer until the process ends.
// (One definition for the whole suite's window tests.)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

namespace {

class XvfbWindowTest : public XvfbFixture {};

TEST_F(XvfbWindowTest, RealWindowOpensWithItsTitleAndKeysReachTheLatches) {
    TestApp& a = MakeApp("<Config><Debug level='0'/></Config>");

    std::string driver, serverTitle;
    bool headless = true, viewable = false;
    std::vector<std::vector<int>> seen;
    a.beforeEvent = [&](int e) {
        if (e != Platform::EventIdle || a.idles != 1)
            return;
        driver = SDL_GetCurrentVideoDriver();
        headless = Platform::IsHeadless();
        viewable = AttachWindow();
        if (viewable)
            serverTitle = window.Title();
    };
    // Keys go in over a few frames; each frame records what the input manager holds.
    const uint32_t start = SDL_GetTicks();
    a.onUpdate = [&](float) {
        CInputManager* in = CInputManager::GetInstance();
        seen.push_back(
            {in->forwardAxis == 1.0f, in->functionKeyLatches[4], in->spaceHeld, in->leftShiftHeld});
        const size_t step = seen.size();
        if (step == 1 && viewable) {
            window.Key(XK_Up, true);
            window.Key(XK_F5, true);
            window.Key(XK_F5, false);
            window.Key(XK_space, true);
        }
        if (step > 1 && seen.back()[2] == 1 && seen.back()[0] == 1)
            window.Key(XK_space, false);
        if ((step > 1 && seen.back()[0] == 1 && seen.back()[2] == 0) ||
            SDL_GetTicks() - start > 20000)
            Platform::RequestQuit();
        SDL_Delay(5);
    };
    EXPECT_EQ(Run(), 0);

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
