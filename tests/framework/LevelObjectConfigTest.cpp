// config.xml and the level objects beyond their attributes: a lift or switch that cannot load is
// refused with its message and leaves nothing behind, as does one that a full list refuses; a
// refused lift element reads no switch; the "Hud" element and the intro in a running frame loop.

#include "LevelObjectTestScene.h"

#include "framework/view/Hud.h"

#include <SDL_keycode.h>

#include <algorithm>

using namespace FrameworkTests;
using namespace LevelObjectTests;
using Platform::ScriptEvent;

namespace {

const char* const kLevel = "<Worlds><World filename='objects.bsp' x='' flags='0'/></Worlds>";
const char* const kLift = "<Lift p1x='0' p1y='1' p1z='0' p2x='0' p2y='3' p2z='0' pw1x='0' "
                          "pw1y='0' pw1z='0' pw2x='0' pw2y='3' pw2z='0' switch='s'/>";
const char* const kSwitch = "<Switch name='s' px='1' py='1' pz='0' nx='0' ny='0' nz='1' "
                            "stringOn='stop' stringOff='start'/>";

class LevelObjectConfigTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        WriteLevelObjectFiles();
        ASSERT_TRUE(MotionTests::WriteWorldFile("objects.bsp", LevelGround()));
    }
    void TearDown() override {
        delete Framework().hud;
        Framework().hud = nullptr;
        AppFixture::TearDown();
    }
    CGameWorld* Read(const std::string& body) {
        ResetFramework();
        TestApp& a = MakeApp("<Config>" + body + "</Config>");
        a.ReadConfiguration();
        return Framework().world;
    }
    static const std::vector<std::string>& Messages() { return Platform::GetHeadlessMessages(); }
    static int Clumps(const CGameWorld* w) {
        return int(std::count_if(w->clumps.begin(), w->clumps.end(),
                                 [](const CGameClump* c) { return c != nullptr; }));
    }
    static int Bodies(CGameWorld* w) {
        return Physics::GetPhysicsBodyCount(Physics::GetPhysicsContext(w->physicsWorld));
    }
    static int Joints(CGameWorld* w) {
        return Physics::GetPhysicsJointCount(Physics::GetPhysicsContext(w->physicsWorld));
    }
};

// Refused with a message, and nothing of them stays in the level: a lift before any world (no
// physics world), a lift or a switch whose model is missing. Before "Worlds" the elements are
// refused silently.
TEST_F(LevelObjectConfigTest, LiftsAndSwitchesThatCannotLoadAreRefused) {
    CGameWorld* w = Read(std::string("<Worlds/>") + kLift);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->liftCount, 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Can not create lift before any world.\nPlease "
                                                   "put the 'Lift' elements after the first "
                                                   "'World' element"});
    EXPECT_TRUE(Framework().configurationError);

    struct Case {
        const char* file;
        const char* element;
        const char* message;
    };
    for (const Case& c : {Case{"MODELS/lift.dff", kLift, "models/lift.dff"},
                          Case{"MODELS/BoutonRouge.dff", kSwitch, "models\\BoutonRouge.dff"}}) {
        SCOPED_TRACE(c.file);
        std::remove(c.file);
        w = Read(std::string(kLevel) + c.element);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(Messages(), std::vector<std::string>{std::string("Can not load clump in file ") +
                                                       c.message + "\n please check your data"});
        EXPECT_EQ(w->liftCount + w->switchCount, 0);
        EXPECT_EQ(Clumps(w), 0);
        EXPECT_EQ(Bodies(w), 0);
        EXPECT_EQ(Joints(w), 0);
        WriteLevelObjectFiles();
    }

    w = Read(std::string(kSwitch) + kLift + "<Door/>" + kLevel);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(w->liftCount + w->switchCount + w->doorCount, 0);
}

// What a full list refuses is released: 16 lifts keep a body and a joint each and 16 switches
// four models each; the 17th of each leaves nothing behind.
TEST_F(LevelObjectConfigTest, ObjectsOfFullListsLeaveNothingBehind) {
    std::string body = std::string(kLevel);
    for (int i = 0; i < 17; ++i)
        body += std::string(kSwitch) + kLift;
    CGameWorld* w = Read(body);
    EXPECT_EQ(w->liftCount, 16);
    EXPECT_EQ(w->switchCount, 16);
    EXPECT_EQ(Bodies(w), 16);
    EXPECT_EQ(Joints(w), 16);
    EXPECT_EQ(Clumps(w), 16 + 16 * 4);
    EXPECT_EQ(Messages().size(), 2u);
    // Each lift stands at its p1, its switch found.
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(Physics::GetBodyMatrix(w->lifts[i]->body).pos.y, 1.0f, 1e-5f);
        EXPECT_EQ(w->lifts[i]->switchObject, w->switches[i]) << i; // the last so far
    }
}

// A lift element refused at a missing attribute reads nothing after it, not even its switch;
// the lift is still added with what was read, and placed there.
TEST_F(LevelObjectConfigTest, RefusedLiftElementReadsNoSwitch) {
    CGameWorld* w = Read(std::string(kLevel) + kSwitch +
                         "<Lift p1x='2' p1y='1' p1z='0' p2x='2' p2y='3' p2z='0' pw1x='0' "
                         "pw1y='0' pw1z='0' pw2x='0' pw2y='3' other='0' switch='s'/>");
    ASSERT_EQ(w->liftCount, 1);
    EXPECT_EQ(Messages(), std::vector<std::string>{
                              "'pw2z' attribute not found in 'Lift' section.\nPlease update your "
                              "XML file"});
    EXPECT_EQ(w->lifts[0]->switchObject, nullptr);
    LevelTests::ExpectNear(Physics::GetBodyMatrix(w->lifts[0]->body).pos, V3(2, 1, 0));
}

// "Hud" makes the HUD once, with its textures; its content is ignored and the section closes at
// its end. Every missing texture has its message.
TEST_F(LevelObjectConfigTest, HudElementMakesTheHudWithItsTextures) {
    Read("<Hud/>");
    ASSERT_NE(Framework().hud, nullptr);
    EXPECT_EQ(Messages().size(), 8u);
    EXPECT_EQ(Messages()[0], "Texture 'stBrevLogo.bmp' not found");
    EXPECT_EQ(Messages()[7], "Texture 'stScroll.bmp' not found");
    delete Framework().hud;
    Framework().hud = nullptr;

    for (const char* name : CHud::kTextureNames)
        ASSERT_TRUE(WriteBmp(Path("MODELS/TEXTURES/") + name, 8, 16, 255, 255, 255));
    ResetFramework();
    TestApp& a = MakeApp("<Config><Hud><Worlds/><Debug level='3'/></Hud><Hud/>"
                         "<Debug level='2'/></Config>");
    a.ReadConfiguration();
    CHud* hud = Framework().hud;
    ASSERT_NE(hud, nullptr);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(hud->textHeight, 16);
    EXPECT_EQ(Framework().world, nullptr); // inside the section, not read
    EXPECT_EQ(Framework().debugLevel, 2);  // after it, read
    EXPECT_EQ(a.GetCurrentSection(), nullptr);
}

// In a running frame loop the intro pauses the application's update from the frame after its
// first until space is pressed; afterwards frames go on unpaused. A resize during the intro
// puts the thumb back at the top.
TEST_F(LevelObjectConfigTest, IntroPausesTheFrameLoopUntilSpace) {
    for (const char* name : CHud::kTextureNames)
        ASSERT_TRUE(WriteBmp(Path("MODELS/TEXTURES/") + name, 8,
                             std::string(name) == "stText.bmp" ? 1312 : 8, 255, 255, 255));
    TestApp& a = MakeApp("<Config>" + std::string(kLevel) + "<Hud/></Config>");
    std::vector<int> paused;
    std::vector<float> offsets;
    a.beforeEvent = [&](int event) {
        if (event != Platform::EventIdle || !Framework().hud)
            return;
        paused.push_back(Framework().paused);
        offsets.push_back(Framework().hud->scrollOffset);
        if (Framework().hud->state == CHud::Shown && offsets.size() == 2)
            Framework().hud->scrollOffset = 40.0f;
    };
    bool finished = false;
    a.onTerminate = [&] {
        finished =
            Framework().hud && Framework().hud->state == CHud::Finished && !Framework().paused;
    };
    options.script = {At(25, ScriptEvent::Resize, 0, 640, 480),
                      At(45, ScriptEvent::KeyDown, SDLK_SPACE),
                      At(55, ScriptEvent::KeyUp, SDLK_SPACE)};
    options.maxFrames = 8;
    EXPECT_EQ(Run(), 0);
    // Frames at 0, 10, ... 70: the update of frame 1 ran before the intro began; the intro ends
    // in frame 6 (space at 45 ms), whose update was already skipped.
    EXPECT_EQ(a.updates.size(), 3u);
    EXPECT_EQ(paused, (std::vector<int>{0, 1, 1, 1, 1, 1, 0, 0}));
    ASSERT_GE(offsets.size(), 4u);
    EXPECT_EQ(offsets[3], 0.0f); // the resize at 25 ms came before the frame at 30
    EXPECT_TRUE(finished);
    EXPECT_TRUE(Messages().empty());
}

} // namespace
