// Under a virtual X server, on the build's test world with the game's switch: the intro pages
// cover the window until space is pressed through the X server; then a click on the switch,
// with the pointer and button of the X server, toggles it, and its models change colour.

#include "XvfbSession.h"

#include "framework/level/LevelObjects.h"
#include "framework/view/Hud.h"
#include "platform/engine/render/Render.h"

using namespace FrameworkTests;
using namespace XvfbTests;

namespace {

int CountWhite(const Picture& p) {
    int n = 0;
    for (size_t i = 0; i + 3 < p.rgba.size(); i += 4)
        n += p.rgba[i] > 240 && p.rgba[i + 1] > 240 && p.rgba[i + 2] > 240;
    return n;
}

// Lit pixels of the switch's buttons: the green one on, the red one on.
struct Lit {
    int green = 0;
    int red = 0;
};
Lit CountLit(const Picture& p) {
    Lit l;
    for (size_t i = 0; i + 3 < p.rgba.size(); i += 4) {
        const int r = p.rgba[i], g = p.rgba[i + 1], b = p.rgba[i + 2];
        l.green += g > 200 && r < 150 && b < 150;
        l.red += r > 200 && g < 120 && b < 120;
    }
    return l;
}

class XvfbHudTest : public XvfbFixture {};

TEST_F(XvfbHudTest, IntroEndsOnSpaceAndAClickTogglesTheSwitch) {
    if (!EnterGameFolder())
        GTEST_SKIP() << "no game folder with the test world";
    const std::string switches = ConfigElements("Switch");
    if (switches.empty())
        GTEST_SKIP() << "the game's config.xml has no switch";
    // A missing page would open a message box on the real window.
    for (const char* name : CHud::kTextureNames)
        if (access((std::string("models/textures/") + name).c_str(), R_OK) != 0)
            GTEST_SKIP() << "the game folder has no " << name;
    if (!window.x.HasXTest())
        GTEST_SKIP() << "no XTest library to move the pointer with";
    TestApp& a = MakeApp(
        "<Config><Debug level='0'/><Worlds><World filename='testworld/testworld.bsp' "
        "texturePath='testworld/textures' flags='0'/></Worlds>" +
        switches +
        "<Hud/><Input><MouseMode Value='1'/></Input>"
        "<Camera nearClip='0.1' farClip='3000' fov='90'><CameraMode mode='Free'/><Free>"
        "<InitialPosition x='0' y='1.5' z='0'/><InitialTarget x='0' y='1.5' z='5'/></Free>"
        "</Camera></Config>");

    enum Step { Intro, Dismissed, Aim, Press, Pressed, Done };
    Step step = Intro;
    bool viewable = false, pausedInIntro = false, introSeen = false;
    bool onBefore = false, onAfter = false;
    int frames = 0, stepFrames = 0;
    Picture intro, before, after;
    const uint32_t start = SDL_GetTicks();
    // Driven before each frame: the game is paused during the intro, so no update runs then.
    a.beforeEvent = [&](int e) {
        if (e != Platform::EventIdle)
            return;
        ++frames;
        ++stepFrames;
        CHud* hud = Framework().hud;
        CGameWorld* world = Framework().world;
        CSwitch* sw = world && world->switchCount > 0 ? world->switches[0] : nullptr;
        CInputManager* in = CInputManager::GetInstance();
        if (frames == 1)
            viewable = AttachWindow();
        auto next = [&](Step s) {
            step = s;
            stepFrames = 0;
        };
        switch (step) {
        case Intro:
            // A few frames of the intro; the last one shown, read back, then space.
            if (hud && hud->state == CHud::Shown && frames >= 5) {
                introSeen = true;
                pausedInIntro = Framework().paused;
                ASSERT_TRUE(window.Grab(&intro));
                window.Key(XK_space, true);
                next(Dismissed);
            }
            break;
        case Dismissed:
            if (hud && hud->state == CHud::Finished && !Framework().paused && sw) {
                window.Key(XK_space, false);
                // Face the switch from in front, between its green and red models.
                const Engine::V3 at = sw->position - Engine::V3(0, CSwitch::kRedDrop / 2, 0);
                Framework().camera->PlaceAndLookAt(at + sw->normal * 2.5f, at);
                ASSERT_TRUE(window.PointerTo(320, 240));
                next(Aim);
            }
            break;
        case Aim:
            // The pointer over the switch, a few frames drawn since.
            if (in->mouseX == 320.0f && in->mouseY == 240.0f && stepFrames > 3 && sw) {
                ASSERT_TRUE(window.Grab(&before));
                onBefore = sw->on;
                ASSERT_TRUE(window.Button(1, true));
                next(Press);
            }
            break;
        case Press:
            if (sw && sw->on != onBefore) {
                ASSERT_TRUE(window.Button(1, false));
                next(Pressed);
            }
            break;
        case Pressed:
            if (!in->leftButton && stepFrames > 3) {
                ASSERT_TRUE(window.Grab(&after));
                onAfter = sw->on;
                next(Done);
            }
            break;
        case Done:
            break;
        }
        if (step == Done || !viewable || SDL_GetTicks() - start > 15000)
            Platform::RequestQuit();
        SDL_Delay(2);
    };
    EXPECT_EQ(Run(), 0);
    ASSERT_TRUE(viewable);
    EXPECT_TRUE(Platform::GetHeadlessMessages().empty());
    ASSERT_TRUE(introSeen) << "the intro did not start";
    EXPECT_TRUE(pausedInIntro);
    ASSERT_GE(step, Aim) << "space did not end the intro";
    ASSERT_EQ(step, Done) << "the click did not toggle the switch";
    EXPECT_TRUE(onBefore);
    EXPECT_FALSE(onAfter);

    const int all = intro.width * intro.height;
    // The intro's white page covers most of the window; the level's view does not.
    EXPECT_GT(CountWhite(intro), all / 2);
    EXPECT_LT(CountWhite(before), all / 20);
    // The switch's models swap where it stands: the lit green button gives way to the lit red.
    EXPECT_GT(CountDifferent(before, after, 320 - 60, 240 - 60, 320 + 60, 240 + 60), 1000);
    const Lit on = CountLit(before), off = CountLit(after);
    EXPECT_GT(on.green, 400);
    EXPECT_LT(on.red, 40);
    EXPECT_LT(off.green, 40);
    EXPECT_GT(off.red, 400);
}

} // namespace
