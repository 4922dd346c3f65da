// Under a virtual X server, on the build's test world: a soldier of the game's profiles stands on
// the floor with the camera following it; the Up arrow held on the X server's keyboard walks it
// forward, by about its walk speed for the time held, and the view round it changes.

#include "XvfbSession.h"

#include "framework/objects/Animator.h"
#include "framework/objects/Character.h"
#include "framework/objects/CharacterProfile.h"
#include "framework/view/Camera.h"
#include "platform/engine/scene/Frame.h"

#include <cmath>
#include <memory>

using namespace FrameworkTests;
using namespace XvfbTests;
using Engine::V3;

namespace {

// Pixels of the red soldier's jacket in the rectangle : dark red (the bricks are browner).
int CountJacket(const Picture& p, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t* c = p.At(x, y);
            n += c[0] > 30 && c[0] > 3 * c[1] && c[0] > 3 * c[2];
        }
    return n;
}

class XvfbCharacterTest : public XvfbFixture {
protected:
    void TearDown() override {
        ReleaseCharacterProfiles();
        ResetAnimationCache();
        XvfbFixture::TearDown();
    }
};

TEST_F(XvfbCharacterTest, TheUpArrowWalksTheFollowedSoldierForward) {
    if (!EnterGameFolder())
        GTEST_SKIP() << "no game folder with the test world";
    const std::string characters = ConfigElements("Character");
    if (characters.find("\"RedSoldier\"") == std::string::npos)
        GTEST_SKIP() << "the game's config.xml has no RedSoldier";
    if (!window.x.HasXTest())
        GTEST_SKIP() << "no XTest library to press keys with";
    TestApp& a = MakeApp(
        "<Config><Debug level='0'/><Worlds><World filename='testworld/testworld.bsp' "
        "texturePath='testworld/textures' flags='0'/></Worlds>" +
        characters +
        "<Input><MouseMode Value='1'/></Input>"
        "<Camera nearClip='0.1' farClip='3000' fov='90'><CameraMode mode='Follow'/>"
        "<Follow minVAngle='-30' maxVAngle='30' minDistance='1' maxDistance='10'/><Free>"
        "<InitialPosition x='0' y='1.5' z='-5'/><InitialTarget x='0' y='1' z='0'/></Free>"
        "</Camera></Config>");

    // In the open middle of the floor, facing along +z (clear for several metres).
    const V3 start(0.0f, 0.1f, -2.0f);
    std::unique_ptr<CCharacter> soldier;
    bool inWorld = false;
    a.onInit = [&] {
        soldier.reset(new CCharacter);
        soldier->SetProfile("RedSoldier", start);
        if (!soldier->profile)
            return;
        soldier->SetPosition(start);
        soldier->playerControlled = 1;
        soldier->animationEnabled = 1;
        // Drawn with the world's clumps; the world does not keep it past the run.
        inWorld = Framework().world && Framework().world->AddClump(soldier.get());
    };
    a.onTerminate = [&] {
        if (!soldier)
            return;
        if (Framework().world)
            Framework().world->RemoveClump(soldier.get());
        soldier->Release();
    };

    enum Step { Settle, Hold, Stop, Done };
    Step step = Settle;
    bool viewable = false, followed = false;
    int frames = 0, stepFrames = 0;
    uint32_t pressedAt = 0, releasedAt = 0;
    float walkSpeed = 0.0f, axisWhileHeld = 0.0f;
    V3 before, after, forward;
    Picture shotBefore, shotAfter;
    const uint32_t begin = SDL_GetTicks();
    a.onUpdate = [&](float dt) {
        if (!soldier || !soldier->profile) {
            Platform::RequestQuit();
            return;
        }
        soldier->Update(dt);
        ++frames;
        ++stepFrames;
        if (frames == 1) {
            viewable = AttachWindow();
            // Keys of the server's keyboard go to the window under the pointer.
            if (viewable)
                viewable = window.PointerTo(20, 20);
        }
        const uint32_t now = SDL_GetTicks();
        const Engine::Matrix& m = Engine::GetFrameLTM(soldier->GetFrame());
        switch (step) {
        case Settle:
            // Standing on the floor, drawn a few times.
            if (viewable && stepFrames > 20 && now - begin > 500) {
                followed = Framework().camera && Framework().camera->character == soldier.get();
                ASSERT_TRUE(window.Grab(&shotBefore));
                before = m.pos;
                forward = V3(m.at.x, 0.0f, m.at.z);
                walkSpeed = soldier->GetMoveSpeed();
                ASSERT_TRUE(window.FakeKey(XK_Up, true));
                pressedAt = now;
                step = Hold;
                stepFrames = 0;
            }
            break;
        case Hold:
            axisWhileHeld = std::max(axisWhileHeld, soldier->forwardAxis);
            if (now - pressedAt >= 1000) {
                ASSERT_TRUE(window.FakeKey(XK_Up, false));
                releasedAt = now;
                step = Stop;
                stepFrames = 0;
            }
            break;
        case Stop:
            if (soldier->forwardAxis == 0.0f && stepFrames > 10) {
                after = m.pos;
                ASSERT_TRUE(window.Grab(&shotAfter));
                step = Done;
            }
            break;
        case Done:
            break;
        }
        if (step == Done || !viewable || now - begin > 8000)
            Platform::RequestQuit();
        SDL_Delay(2);
    };
    EXPECT_EQ(Run(), 0);
    ASSERT_TRUE(soldier && soldier->profile) << "no RedSoldier profile";
    ASSERT_TRUE(viewable);
    ASSERT_TRUE(inWorld);
    EXPECT_TRUE(Platform::GetHeadlessMessages().empty());
    EXPECT_TRUE(followed) << "the camera does not follow the soldier";
    ASSERT_EQ(step, Done) << "the key was not released in time";
    EXPECT_EQ(axisWhileHeld, 1.0f) << "the Up arrow did not reach the input";
    ASSERT_GT(walkSpeed, 0.0f);

    // Forward along the way it faced, about its walk speed for the time the key was held.
    const float held = float(releasedAt - pressedAt) * 0.001f;
    const float expected = walkSpeed * held;
    const float len = std::sqrt(forward.x * forward.x + forward.z * forward.z);
    ASSERT_GT(len, 0.0f);
    const V3 moved = after - before;
    const float along = (moved.x * forward.x + moved.z * forward.z) / len;
    const float across = std::fabs(moved.x * forward.z - moved.z * forward.x) / len;
    EXPECT_GT(along, 0.3f * expected) << "moved " << moved.x << " " << moved.y << " " << moved.z;
    EXPECT_LT(along, 2.0f * expected + 0.5f);
    EXPECT_LT(across, 0.25f * along + 0.1f);
    EXPECT_LT(std::fabs(moved.y), 0.3f); // still on the floor

    // The soldier stands in the middle of the followed view: that part of the window changed.
    const int w = shotBefore.width, h = shotBefore.height;
    ASSERT_EQ(shotAfter.width, w);
    ASSERT_EQ(shotAfter.height, h);
    EXPECT_GT(CountDifferent(shotBefore, shotAfter, w / 3, h / 4, 2 * w / 3, h), w * h / 80);
    // Seen from behind in the lower middle of the view, before and after the walk.
    EXPECT_GT(CountJacket(shotBefore, w / 3, h / 4, 2 * w / 3, h), w * h / 400);
    EXPECT_GT(CountJacket(shotAfter, w / 3, h / 4, 2 * w / 3, h), w * h / 400);
    EXPECT_LT(CountJacket(shotAfter, 0, 0, w / 4, h) + CountJacket(shotAfter, 3 * w / 4, 0, w, h),
              w * h / 2000);
}

} // namespace
