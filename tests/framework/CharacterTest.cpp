// Characters on the synthetic skeleton: profile binding, the animation and speeds chosen from
// the move mode and axes, switching, aiming blends, dying and damage, the character list, and a
// walk through a level.

#include "CharacterTestRig.h"
#include "MotionTestLevel.h"

#include "framework/app/InputManager.h"
#include "framework/objects/Character.h"
#include "framework/objects/Weapon.h"
#include "framework/view/Camera.h"

#include <cmath>
#include <memory>

using namespace CharacterTests;

namespace {

// Drives characters on the three-node rig through hand-set axes, modes or input keys, steps them
// with Update and reads back the chosen animation command, the speeds and the posed bones. The
// fixture reads one profile, "Rig", at twice the natural size; Make binds characters to it and
// TearDown frees them. A rig pose puts node 0 at x equal to the kind's number, so a bone position
// tells which animation plays and how far a fade has gone. The time given to Update matters: it
// decides whether a switch, a fade or an aim refresh is due.
constexpr float kScale = 2.0f; // the profile's scale: lengths and speeds double
constexpr float kPi = 3.14159265358979f;

class CharacterTest : public MotionTests::LevelFixture {
protected:
    // The rig's files are written before the profile that names them is read, and the profile must
    // exist before Make, since SetProfile finds it by its name. An empty message list here means
    // that a message seen later comes from the test itself.
    void SetUp() override {
        LevelFixture::SetUp();
        WriteModels();
        WriteRigFiles();
        profile = ReadProfile("Rig", kScale, RigSection("Rig"));
        ASSERT_NE(profile, nullptr);
        ASSERT_TRUE(Platform::GetHeadlessMessages().empty());
    }
    // Characters go first because they point into the profile, and the profile goes before the
    // cache whose entries it points to. The camera is null in tests that made none, which delete
    // accepts; the pointer is cleared so that the next test starts without a camera.
    void TearDown() override {
        for (CCharacter* c : characters) {
            c->Release();
            delete c;
        }
        characters.clear();
        delete Framework().camera;
        Framework().camera = nullptr;
        ReleaseCharacterProfiles();
        ResetAnimationCache();
        CInputManager::ReleaseInstance();
        LevelFixture::TearDown();
    }

    // The character enters the list before the profile is bound, so TearDown frees it even when an
    // assertion ends the test early. The control flag is also set before SetProfile.
    CCharacter* Make(bool player = false, V3 start = V3()) {
        CCharacter* c = new CCharacter;
        characters.push_back(c);
        c->playerControlled = player ? 1 : 0;
        c->SetProfile("Rig", start);
        return c;
    }
    const CAnimationCacheEntry* Anim(int kind) const { return profile->GetAnimation(kind); }
    // Gives the first animation of the command the character has chosen, or null without a command
    // or with an empty one. This is the character's choice, not the animator's: after a refused
    // command, current->command can still be the old one.
    static const CAnimationCacheEntry* Playing(const CCharacter* c) {
        return c->currentCommand ? c->currentCommand->entries[0].animation : nullptr;
    }
    // A rotation keeps the length of the right vector, so this length is the uniform scale of the
    // frame whatever way the character faces.
    static float FrameScale(const CCharacter* c) {
        return Engine::Length(Engine::GetFrameMatrix(c->GetFrame())->right);
    }

    CCharacterProfile* profile = nullptr;
    std::vector<CCharacter*> characters;
};

TEST_F(CharacterTest, BindingLoadsTheModelAndHandsOverTheProfile) {
    CCharacter* c = Make(false, V3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(c->profile, profile);
    ASSERT_NE(c->clump, nullptr);
    ASSERT_NE(c->hierarchy, nullptr);
    EXPECT_EQ(c->output, c);
    // The frame is scaled by 2 x 0.002 = 0.004.
    EXPECT_NEAR(FrameScale(c), kScale * 0.002f, 1e-6f);
    // The qualified name is needed because the clump side of the character has a scale of its own.
    EXPECT_EQ(c->CMotionController::scale, kScale);
    // Lengths and accelerations from the profile are doubled: slide intensity 0.5 becomes 1.0,
    // gravity 9.8 becomes 19.6 and the radius 0.4 becomes 0.8. The crease component and the
    // accuracy are not lengths and stay as written.
    EXPECT_FLOAT_EQ(c->slideIntensity, 0.5f * kScale);
    EXPECT_FLOAT_EQ(c->slideCreaseYComponent, 0.7f);
    EXPECT_EQ(c->accuracy, 3);
    EXPECT_FLOAT_EQ(c->gravity, 9.8f * kScale);
    EXPECT_FLOAT_EQ(c->sphereRadius[0], 0.4f * kScale);
    ASSERT_NE(c->weapon, nullptr);
    EXPECT_EQ(c->weapon->owner, c);
    EXPECT_STREQ(c->GetName(), "Noname");
    EXPECT_TRUE(Platform::GetHeadlessMessages().empty());

    c->SetPosition(V3(4.0f, 5.0f, 6.0f));
    ExpectNear(c->GetPosition(), V3(4.0f, 5.0f, 6.0f));

    // The skeleton's node matrices once the animator has run.
    c->Update(0.01f);
    // Three nodes give the valid indices 0 to 2; the index just past the end and a negative one
    // must both give null.
    ASSERT_EQ(c->GetBoneCount(), kRigNodes);
    EXPECT_EQ(c->GetBoneMatrix(kRigNodes), nullptr);
    EXPECT_EQ(c->GetBoneMatrix(-1), nullptr);

    // The walk gives 2.0 x 2 = 4 and the run 6.0 x 2 = 12, while modes 2 and 4 give zero.
    const struct {
        int mode;
        float speed;
    } speeds[] = {{0, 2.0f * kScale}, {1, 6.0f * kScale}, {2, 0.0f}, {4, 0.0f}};
    for (const auto& m : speeds) {
        c->moveMode = m.mode;
        EXPECT_FLOAT_EQ(c->GetMoveSpeed(), m.speed) << m.mode;
    }
}

// Without a profile there is no model, weapon or proxy, yet the character must survive the calls a
// level makes on it. The fire request is still cleared by the update, so it does not stay pending.
TEST_F(CharacterTest, AnUnknownProfileLeavesTheCharacterInert) {
    CCharacter* c = new CCharacter;
    characters.push_back(c);
    c->SetProfile("Nobody", V3());
    EXPECT_EQ(Platform::GetHeadlessMessages(),
              std::vector<std::string>{"Can not find character profile definition "
                                       "'Nobody'\nplease check the 'Characters' section in your "
                                       "XML file"});
    EXPECT_EQ(c->profile, nullptr);
    EXPECT_EQ(c->weapon, nullptr);
    EXPECT_EQ(c->proxy, nullptr);
    EXPECT_EQ(c->clump, nullptr);
    c->forwardAxis = 1.0f;
    c->fireRequest = 1;
    c->Update(0.1f);
    EXPECT_EQ(c->currentCommand, nullptr);
    EXPECT_EQ(c->fireRequest, 0);
    EXPECT_FALSE(c->GetGunFrame(nullptr, nullptr, nullptr, nullptr));
    // Nothing is compared after this call; it only has to return for a character that has no
    // weapon.
    c->RenderProjectiles();
}

// One row of the table: the mode and axes fed in, then the kind and speeds expected after one
// update. The movement speeds are multiplied by kScale when compared, the animation speed is not.
// The rows near 22.5 and 157.5 degrees give their angles in radians: 0.3917 is about 22.44 degrees
// and still a strafe, 0.3937 is about 22.56 and already a diagonal. A strafe drops the forward
// speed even when the forward axis is not zero, and a run drops the lateral one.
struct MoveCase {
    const char* what;
    int mode;
    float forward, lateral;
    int kind;
    float animationSpeed, forwardSpeed, lateralSpeed; // speeds in units of the scale
};

// The angle table (k = 1): the angle is atan2(forward, lateral); each range includes its lower
// bound. Strafes play by |lateral| x 2.5, the rest by |forward| x 2.
const MoveCase kMoves[] = {
    {"walk", 0, 1.0f, 0.0f, AnimWalk, 2.0f, 2.0f, 0.0f},
    {"45 degrees", 0, 0.5f, 0.5f, AnimForwardLeft, 1.0f, 1.0f, 1.0f},
    {"135 degrees", 0, 0.5f, -0.5f, AnimForwardRight, 1.0f, 1.0f, -1.0f},
    {"strafe at 0 degrees", 0, 0.0f, 1.0f, AnimStrafeRight, 2.5f, 0.0f, 2.0f},
    {"strafe at 180 degrees", 0, 0.0f, -1.0f, AnimStrafeLeft, 2.5f, 0.0f, -2.0f},
    {"backward", 0, -1.0f, 0.0f, AnimBackward, 2.0f, -2.0f, 0.0f},
    {"-45 degrees", 0, -0.5f, 0.5f, AnimBackwardLeft, 1.0f, -1.0f, 1.0f},
    {"-135 degrees", 0, -0.5f, -0.5f, AnimBackwardRight, 1.0f, -1.0f, -1.0f},
    {"just above 22.5", 0, std::sin(0.3937f), std::cos(0.3937f), AnimForwardLeft,
     2.0f * std::sin(0.3937f), 2.0f * std::sin(0.3937f), 2.0f * std::cos(0.3937f)},
    {"just below 22.5", 0, std::sin(0.3917f), std::cos(0.3917f), AnimStrafeRight,
     2.5f * std::cos(0.3917f), 0.0f, 2.0f * std::cos(0.3917f)},
    {"just above 157.5", 0, std::sin(2.7499f), std::cos(2.7499f), AnimStrafeLeft,
     2.5f * -std::cos(2.7499f), 0.0f, 2.0f * std::cos(2.7499f)},
    {"just below 157.5", 0, std::sin(2.7479f), std::cos(2.7479f), AnimForwardRight,
     2.0f * std::sin(2.7479f), 2.0f * std::sin(2.7479f), 2.0f * std::cos(2.7479f)},
    {"just below -157.5", 0, std::sin(-2.7499f), std::cos(-2.7499f), AnimStrafeLeft,
     2.5f * -std::cos(-2.7499f), 0.0f, 2.0f * std::cos(-2.7499f)},
    {"just above -157.5", 0, std::sin(-2.7479f), std::cos(-2.7479f), AnimBackwardRight,
     2.0f * -std::sin(-2.7479f), 2.0f * std::sin(-2.7479f), 2.0f * std::cos(-2.7479f)},
    {"axes inside the dead zone", 0, 0.049f, -0.049f, AnimIdle, 1.0f, 0.0f, 0.0f},
    {"forward axis on the dead zone's edge", 0, 0.05f, 0.0f, AnimWalk, 0.1f, 0.1f, 0.0f},
    {"alert walk", 2, 1.0f, 0.0f, AnimAlertWalk, 2.0f, 2.0f, 0.0f},
    {"alert 45 degrees", 2, 0.5f, 0.5f, AnimAlertForwardLeft, 1.0f, 1.0f, 1.0f},
    {"alert strafe", 2, 0.0f, -1.0f, AnimAlertStrafeLeft, 2.5f, 0.0f, -2.0f},
    {"alert backward", 2, -1.0f, 0.0f, AnimAlertBackward, 2.0f, -2.0f, 0.0f},
    {"alert standing", 2, 0.0f, 0.0f, AnimAlertIdle, 1.0f, 0.0f, 0.0f},
    {"run at 0.33 stands", 1, 0.33f, 0.0f, AnimIdle, 1.0f, 0.0f, 0.0f},
    {"run at 0.34", 1, 0.34f, 0.5f, AnimRun, 0.68f, 3.06f, 0.0f},
    {"run", 1, 1.0f, 0.0f, AnimRun, 2.0f, 9.0f, 0.0f},
};

// A new character is made for each row because its first choice plays at once; a reused one would
// have to wait out the switch delay before the next row's animation appeared.
TEST_F(CharacterTest, TheAngleTableChoosesTheAnimationAndTheSpeeds) {
    for (const MoveCase& m : kMoves) {
        SCOPED_TRACE(m.what);
        CCharacter* c = Make();
        c->moveMode = m.mode;
        c->forwardAxis = m.forward;
        // In the "run at 0.34" row the lateral axis of 0.5 has no effect: the animation speed is
        // 0.34 x 2 = 0.68 and the forward speed 0.34 x 9 = 3.06, before the scale.
        c->lateralAxis = m.lateral;
        c->turnAxis = 0.5f;
        c->Update(0.01f);
        ASSERT_NE(c->currentCommand, nullptr);
        EXPECT_EQ(Playing(c), Anim(m.kind)) << GetAnimationKindName(m.kind);
        EXPECT_EQ(c->currentCommand->count, 1);
        EXPECT_NEAR(c->currentCommand->speed, m.animationSpeed, 1e-4f);
        EXPECT_NEAR(c->forwardSpeed, m.forwardSpeed * kScale, 1e-4f);
        EXPECT_NEAR(c->lateralSpeed, m.lateralSpeed * kScale, 1e-4f);
        // Turning is 200 x the axis, here 200 x 0.5 = 100, and does not depend on the profile's
        // scale or the mode.
        EXPECT_FLOAT_EQ(c->turnRate, 100.0f);
    }
}

// The player's axes and requests are taken from the input manager during Update, so the test sets
// keys rather than fields of the character. Run mode is checked first, then the different key
// bindings of the FPS camera.
TEST_F(CharacterTest, ThePlayerDrivesThroughTheInputManager) {
    CInputManager* input = CInputManager::GetInstance();
    CCharacter* c = Make(true);
    input->forwardAxis = 1.0f;
    input->rightShiftHeld = 1;
    input->turnAxis = -1.0f;
    input->spaceHeld = 1;
    // The latch is a one-time event: the update takes it and clears it, so one press gives one
    // jump.
    input->insertLatch = 1;
    c->Update(0.01f);
    EXPECT_EQ(c->moveMode, CCharacter::ModeRun);
    EXPECT_EQ(Playing(c), Anim(AnimRun));
    EXPECT_FLOAT_EQ(c->turnRate, -200.0f);
    EXPECT_EQ(input->insertLatch, 0);
    EXPECT_EQ(c->jumpState, 1);       // the motion controller took the jump
    EXPECT_EQ(c->weapon->trigger, 0); // running: no shots
    EXPECT_EQ(c->fireRequest, 0);
    EXPECT_EQ(c->jumpRequest, 0);

    // In the FPS camera: three times the walk, the left button fires, no run or aim.
    Framework().camera = new CCamera(1.0f);
    Framework().camera->SetMode(CameraModeFps);
    // Held on purpose: this key starts aiming without the FPS camera, and here it must leave the
    // character walking. Space is up as well, so the shot can come only from the left button.
    input->leftShiftHeld = 1;
    input->spaceHeld = 0;
    input->leftButton = 1;
    input->rightShiftHeld = 0;
    // Puts the timer past the tenth of a second that a switch waits, so that the walk can replace
    // the run within a single update of 0.01 s.
    c->switchTimer = 1.0f;
    c->Update(0.01f);
    EXPECT_EQ(c->moveMode, CCharacter::ModeWalk);
    EXPECT_EQ(Playing(c), Anim(AnimWalk));
    // The walk's usual 2.0 is tripled to 6.0 for the animation, and the movement becomes 6.0 x 2 =
    // 12.
    EXPECT_NEAR(c->currentCommand->speed, 6.0f, 1e-5f);
    EXPECT_NEAR(c->forwardSpeed, 6.0f * kScale, 1e-4f);
    EXPECT_EQ(c->weapon->trigger, 1);
    EXPECT_EQ(c->weapon->muzzleAiming, 1); // set back after the weapon's update
}

// Movement reacts to the axes in the same update, while the animation waits, so the character can
// already slide sideways with the walk still playing.
TEST_F(CharacterTest, SwitchesWaitATenthOfASecondWhileTheSpeedsFollowAtOnce) {
    CCharacter* c = Make();
    c->forwardAxis = 1.0f;
    c->Update(0.01f); // the first choice plays at once
    ASSERT_EQ(Playing(c), Anim(AnimWalk));
    CAnimationCommand* walk = c->currentCommand;
    c->forwardAxis = 0.0f;
    c->lateralAxis = 1.0f;
    // 0.05 s is short of the 0.1 s wait; the next step brings the total to 0.101 s and lets the
    // switch through.
    c->Update(0.05f);
    EXPECT_EQ(c->currentCommand, walk);
    EXPECT_NEAR(c->lateralSpeed, 2.0f * kScale, 1e-5f);
    EXPECT_EQ(c->forwardSpeed, 0.0f);
    c->Update(0.051f);
    EXPECT_EQ(Playing(c), Anim(AnimStrafeRight));
    // The replaced command stays with the animator's previous slot, where the cross-fade needs it.
    EXPECT_EQ(c->previous->command, walk);
}

// Bone positions follow from the rig: node 0 lies at the kind's number times the unit, and the two
// nodes above it add one unit of height each, which gives node 2 a y of 2 x 0.004 = 0.008.
TEST_F(CharacterTest, ThePlayedAnimationPosesTheSkeletonAndCrossFades) {
    CCharacter* c = Make();
    c->forwardAxis = 1.0f;
    c->Update(0.01f);
    // Walk's pose: node 0 at x = its kind's number, in the frame scaled by 0.002 x the scale.
    const float unit = 0.002f * kScale;
    ASSERT_NE(c->GetBoneMatrix(2), nullptr);
    ExpectNear(c->GetBoneMatrix(0)->pos, V3(AnimWalk * unit, 0.0f, 0.0f), 1e-6f);
    ExpectNear(c->GetBoneMatrix(2)->pos, V3(AnimWalk * unit, 2.0f * unit, 0.0f), 1e-6f);
    // Moves the switch timer past its wait, so the update of zero length below can switch to Idle
    // without moving the fade on.
    c->Update(0.2f);
    c->forwardAxis = 0.0f;
    c->Update(0.0f); // switches to Idle: the cross-fade starts from Walk
    ExpectNear(c->GetBoneMatrix(0)->pos, V3(AnimWalk * unit, 0.0f, 0.0f), 1e-6f);
    // The profile's transition speed of 5.0 makes a fade last 1 / 5 = 0.2 s. After 0.1 s node 0 is
    // halfway between the two poses, and after another 0.1 s it is at Idle's.
    c->Update(0.1f);
    ExpectNear(c->GetBoneMatrix(0)->pos, V3(0.5f * (AnimWalk + AnimIdle) * unit, 0, 0), 1e-6f);
    c->Update(0.1f);
    ExpectNear(c->GetBoneMatrix(0)->pos, V3(AnimIdle * unit, 0.0f, 0.0f), 1e-6f);
    // Animation off: the skeleton stays.
    c->animationEnabled = 0;
    c->forwardAxis = 1.0f;
    c->Update(0.2f);
    c->Update(0.2f);
    ExpectNear(c->GetBoneMatrix(0)->pos, V3(AnimIdle * unit, 0.0f, 0.0f), 1e-6f);
}

// An aim given by angles, with the blend factors expected from it: a is |yaw| / 45 and b is
// |pitch| / 45. Yaw 30 gives a = 0.6667, and pitch 18 gives b = 0.4. A level aim still has b =
// 0.01 and counts as the upper row.
struct AimCase {
    const char* what;
    int mode;
    float yaw, pitch; // degrees: yaw toward the frame's right vector, pitch as the aim sees it
    int row;          // AimUp or AimDown
    int side;         // AimLeft or AimRight
    float a, b;
};

// The direction of a target at that yaw and pitch from the eye of a character facing +z.
V3 AimDirection(float yawDegrees, float pitchDegrees) {
    const float y = yawDegrees * kPi / 180.0f, p = pitchDegrees * kPi / 180.0f;
    // Pitch is measured in the plane of y and z, so y / z is tan(pitch) whatever the yaw. Yaw 30
    // with pitch 0 gives about (0.5, 0, 0.866). The result is not a unit vector.
    return V3(std::sin(y), std::cos(y) * std::tan(p), std::cos(y));
}

// Rebuilds the expected four entries and weights from a and b and compares them by position, so
// the order of the entries in the command is part of what is checked. The weights add up to one
// for any a and b.
TEST_F(CharacterTest, AimingBlendsTheFourNearestAims) {
    // u = -yaw: toward the right vector (the model's left) takes the left aims.
    const AimCase cases[] = {
        {"30 degrees to the side, level", 4, 30.0f, 0.0f, AimUp, AimLeft, 0.6667f, 0.01f},
        {"30 degrees the other way", 4, -30.0f, 0.0f, AimUp, AimRight, 0.6667f, 0.01f},
        {"up and to the right", 4, -9.0f, 18.0f, AimUp, AimRight, 0.2f, 0.4f},
        {"down and to the right", 4, -9.0f, -18.0f, AimDown, AimRight, 0.2f, 0.4f},
        {"down and to the left", 4, 22.5f, -36.0f, AimDown, AimLeft, 0.5f, 0.8f},
        {"up and to the left, crouching", 3, 40.5f, 4.5f, AimUp, AimLeft, 0.9f, 0.1f},
        {"a little to the right, level", 3, -4.5f, 0.0f, AimUp, AimRight, 0.1f, 0.01f},
    };
    for (const AimCase& k : cases) {
        SCOPED_TRACE(k.what);
        CCharacter* c = Make();
        c->moveMode = k.mode;
        c->forwardAxis = 1.0f; // no move while aiming
        c->turnAxis = 1.0f;
        // The angles are measured from the eye, which is at height kScale above the character's
        // origin, so the target is placed relative to that point.
        c->SetTarget(V3(0.0f, kScale, 0.0f) + AimDirection(k.yaw, k.pitch) * 10.0f);
        c->Update(0.1f); // characters the player does not drive refresh their aim after 0.25 s
        // After 0.1 s there is a command but it holds no animation yet. The following step brings
        // the time to 0.3 s, past the refresh.
        EXPECT_EQ(c->currentCommand->count, 0);
        c->Update(0.2f);
        ASSERT_EQ(c->currentCommand->count, 4);
        // Standing and crouching have separate sets of nine aims that start at up-left. The kinds
        // must lie row after row with three columns each for the index below to be right.
        const int first = k.mode == 4 ? AnimIdleAimUpLeft : AnimCrouchAimUpLeft;
        auto kind = [&](int row, int column) { return Anim(first + 3 * row + column); };
        const float a = k.a, b = k.b;
        const CAnimationCacheEntry* expected[4] = {kind(AimMiddle, k.side),
                                                   kind(AimMiddle, AimFront), nullptr, nullptr};
        float weights[4] = {(1 - a) * b, a * b, (1 - a) * (1 - b), a * (1 - b)};
        // Up and to the right is the one quadrant that lists the front aim before the side aim in
        // its last two entries, and the weights change places with them. With a = 0.2 and b = 0.4
        // the four weights are 0.32, 0.08, 0.12 and 0.48.
        if (k.row == AimUp && k.side == AimRight) {
            expected[2] = kind(AimUp, AimFront);
            expected[3] = kind(AimUp, AimRight);
            weights[2] = a * (1 - b);
            weights[3] = (1 - a) * (1 - b);
        } else {
            expected[2] = kind(k.row, k.side);
            expected[3] = kind(k.row, AimFront);
        }
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(c->currentCommand->entries[i].animation, expected[i]) << i;
            EXPECT_NEAR(c->currentCommand->entries[i].weight, weights[i], 2e-4f) << i;
        }
        EXPECT_EQ(c->forwardSpeed, 0.0f);
        EXPECT_EQ(c->turnRate, 0.0f);
    }
}

// The blend reaches 45 degrees to each side and up or down, so 50 degrees in either direction, or
// a target behind, falls back to the middle front aim alone. This is decided in the first update,
// without waiting for the aim refresh.
TEST_F(CharacterTest, ATargetOutsideTheConeAimsToTheFront) {
    for (V3 direction : {AimDirection(50.0f, 0.0f), AimDirection(0.0f, 50.0f), V3(0, 0, -1)}) {
        CCharacter* c = Make();
        c->moveMode = CCharacter::ModeIdleAim;
        c->SetTarget(V3(0.0f, kScale, 0.0f) + direction * 10.0f);
        c->Update(0.01f);
        EXPECT_EQ(Playing(c), Anim(AnimIdleAimMiddleFront));
        EXPECT_EQ(c->currentCommand->count, 1);
        EXPECT_EQ(c->currentCommand->speed, 1.0f);
    }
}

// While the aim stays in one quadrant, the player's command keeps its four animations and has its
// weights changed in place. That spares the pool a command per frame and avoids starting a new
// fade for every small movement of the aim.
TEST_F(CharacterTest, ThePlayersAimRewritesTheWeightsOfItsCommand) {
    CInputManager::GetInstance()->leftShiftHeld = 1;
    CCharacter* c = Make(true);
    c->target = V3(0.0f, kScale, 0.0f) + AimDirection(9.0f, 9.0f) * 10.0f;
    c->Update(0.01f); // the player's aim needs no refresh time
    ASSERT_EQ(c->currentCommand->count, 4);
    CAnimationCommand* aim = c->currentCommand;
    // Together with the unchanged pointer, an unchanged count shows that no command was taken from
    // the pool for the new weights.
    const int freeBefore = CountFreeAnimationCommands();
    c->target = V3(0.0f, kScale, 0.0f) + AimDirection(27.0f, 9.0f) * 10.0f;
    c->Update(0.01f);
    EXPECT_EQ(c->currentCommand, aim);
    EXPECT_EQ(CountFreeAnimationCommands(), freeBefore);
    // Yaw 27 of 45 gives 0.6 and pitch 9 of 45 gives 0.2, so the middle front entry weighs 0.12.
    EXPECT_NEAR(aim->entries[1].weight, 0.6f * 0.2f, 1e-4f); // a = 0.6, b = 0.2
    // Another quadrant takes a new command.
    c->target = V3(0.0f, kScale, 0.0f) + AimDirection(-27.0f, 9.0f) * 10.0f;
    // The new quadrant needs other animations. It is taken after a mere 0.01 s, so this change
    // does not wait the tenth of a second that a change of movement does.
    c->Update(0.01f);
    EXPECT_NE(c->currentCommand, aim);
    EXPECT_EQ(c->currentCommand->entries[0].animation, Anim(AnimIdleAimMiddleRight));
}

// Losing the last health starts the shrinking; the dead flag follows when it ends. From then on
// the axes are zeroed, shots are refused and the scale stays exactly as it was.
TEST_F(CharacterTest, DyingShrinksTheModelForHalfASecondThenTheCharacterIsStill) {
    CCharacter* c = Make();
    c->health = 1.0f;
    c->Damage();
    EXPECT_EQ(c->health, 0.0f);
    const float start = FrameScale(c);
    float t = 0.0f;
    // The limit of 2 s ends the loop if the character does not die, so that the assertion below
    // fails instead of the test hanging.
    while (!c->dead && t < 2.0f) {
        c->Update(0.01f);
        t += 0.01f;
    }
    ASSERT_EQ(c->dead, 1);
    EXPECT_NEAR(t, 0.5f, 0.02f);
    // Shrinking goes in whole steps of 2 percent, counted from the integer part of the progress. A
    // hundred steps leave 0.98 to the power 100, about 0.13 of the size.
    EXPECT_EQ(c->dyingSteps, int(c->dyingProgress));
    EXPECT_GE(c->dyingSteps, 100);
    EXPECT_NEAR(FrameScale(c), start * std::pow(0.98f, float(c->dyingSteps)), start * 1e-3f);

    const float finalScale = FrameScale(c);
    c->forwardAxis = 1.0f;
    c->lateralAxis = 1.0f;
    c->turnAxis = 1.0f;
    c->moveMode = CCharacter::ModeAlert;
    c->RequestFire();
    c->Update(0.01f);
    EXPECT_EQ(c->forwardAxis, 0.0f);
    EXPECT_EQ(c->turnAxis, 0.0f);
    EXPECT_EQ(c->forwardSpeed, 0.0f);
    EXPECT_EQ(c->weapon->trigger, 0);
    EXPECT_EQ(FrameScale(c), finalScale);
}

// Health and the dead flag are set directly to skip the shrinking. The keys ask for a walk, a shot
// and a jump, and none of the three may happen.
TEST_F(CharacterTest, ADeadPlayerIgnoresTheKeys) {
    CInputManager* input = CInputManager::GetInstance();
    CCharacter* c = Make(true);
    c->health = 0.0f;
    c->dead = 1;
    input->forwardAxis = 1.0f;
    input->spaceHeld = 1;
    input->insertLatch = 1;
    c->Update(0.01f);
    EXPECT_EQ(c->forwardSpeed, 0.0f);
    EXPECT_EQ(c->jumpState, 0);
    EXPECT_EQ(c->weapon->trigger, 0);
}

// These characters have no profile, so damage works on the health alone. One hit on a new
// character leaves 98.5 for the player and 95 for another; a hit larger than the remaining 3 stops
// at zero instead of going negative.
TEST_F(CharacterTest, DamageTakesMoreFromOthersThanFromThePlayer) {
    CCharacter player, other;
    other.playerControlled = 0;
    player.Damage();
    other.Damage();
    EXPECT_FLOAT_EQ(player.health, 98.5f);
    EXPECT_FLOAT_EQ(other.health, 95.0f);
    other.health = 3.0f;
    other.Damage();
    EXPECT_EQ(other.health, 0.0f);
}

// Two ways a switch can fail. With no free command the character keeps its current one and can try
// again later; with a missing animation it takes an empty command as its choice, while the
// animator goes on with the old one.
TEST_F(CharacterTest, AnEmptyPoolKeepsTheCurrentCommandAMissingAnimationIsReportedOnce) {
    CCharacter* c = Make();
    c->forwardAxis = 1.0f;
    c->Update(0.01f);
    CAnimationCommand* walk = c->currentCommand;
    ASSERT_EQ(Playing(c), Anim(AnimWalk));

    std::vector<CAnimationCommand*> held;
    // Takes commands until the pool returns null, and keeps them so that they can be given back
    // before the second half.
    while (CAnimationCommand* taken = AllocateAnimationCommand(CAnimationCommand::kKind))
        held.push_back(taken);
    c->forwardAxis = 0.0f;
    // 0.2 s is past the switch wait, so this update does ask the pool for an Idle command.
    c->Update(0.2f);
    EXPECT_EQ(Platform::GetHeadlessMessages(),
              std::vector<std::string>{"No more animation command in animation command pool\n "
                                       "increase MAX_ANIMATION_COMMANDS to \n(max characters in "
                                       "game) * 3"});
    EXPECT_EQ(c->currentCommand, walk);
    EXPECT_EQ(c->current->command, walk);
    for (CAnimationCommand* h : held)
        FreeAnimationCommand(h);

    Platform::ClearHeadlessMessages();
    profile->animations[AnimIdle] = nullptr; // the cache keeps its entry until the teardown
    // Counted while the walk is in use. The empty command takes one more, hence freeBefore - 1
    // below, and the later updates must not take another.
    const int freeBefore = CountFreeAnimationCommands();
    c->Update(0.2f);
    EXPECT_EQ(Platform::GetHeadlessMessages(),
              std::vector<std::string>{
                  "Animation is missing in character profile\n please check your .ANM data"});
    // The animator refuses the empty command and keeps playing the walk; the empty command is
    // the current one, so the missing animation is reported once, not at every switch.
    EXPECT_EQ(c->current->command, walk);
    ASSERT_NE(c->currentCommand, nullptr);
    EXPECT_NE(c->currentCommand, walk);
    EXPECT_EQ(Playing(c), nullptr);
    EXPECT_EQ(CountFreeAnimationCommands(), freeBefore - 1);
    c->Update(0.2f);
    c->Update(0.2f);
    EXPECT_EQ(Platform::GetHeadlessMessages().size(), 1u);
    EXPECT_EQ(CountFreeAnimationCommands(), freeBefore - 1);
    // Back to a kind the profile has: the empty command goes back to the pool.
    c->forwardAxis = 1.0f;
    c->Update(0.2f);
    EXPECT_EQ(Playing(c), Anim(AnimWalk));
    EXPECT_EQ(c->current->command, c->currentCommand);
    // The new walk takes the place in the count that the empty command gave back, so the total
    // stays one below the start.
    EXPECT_EQ(CountFreeAnimationCommands(), freeBefore - 1);
}

// Construction adds a character to the end of the list and destruction removes it, closing the
// gap: with the second gone, the third moves to index before + 1.
TEST_F(CharacterTest, TheListHoldsCharactersInOrderWhileTheyLive) {
    // Counting from the present length keeps the test independent of characters that are already
    // listed.
    const int before = GetCharacterCount();
    auto first = std::make_unique<CCharacter>();
    auto second = std::make_unique<CCharacter>();
    auto third = std::make_unique<CCharacter>();
    ASSERT_EQ(GetCharacterCount(), before + 3);
    EXPECT_EQ(GetCharacter(before), first.get());
    second.reset();
    EXPECT_EQ(GetCharacterCount(), before + 2);
    EXPECT_EQ(GetCharacter(before + 1), third.get());

    std::vector<std::unique_ptr<CCharacter>> many;
    while (GetCharacterCount() < CCharacter::kMaxCharacters)
        many.emplace_back(new CCharacter);
    // A character beyond the limit can still be constructed; the count stays at the maximum and
    // the last index belongs to another one.
    CCharacter extra; // the list is full: not listed
    EXPECT_EQ(GetCharacterCount(), CCharacter::kMaxCharacters);
    EXPECT_NE(GetCharacter(CCharacter::kMaxCharacters - 1), &extra);

    // The level's last step: a bumped character standing on the ground gets a jump request.
    third->bumped = 1;
    // Also bumped, but its jump state says it is not standing on the ground. It gets no request,
    // and the bump is cleared all the same, so it does not cause a jump after landing.
    first->bumped = 1;
    first->jumpState = 2;
    CheckCharactersGroundContact(0.01f);
    // The qualified name reads the request field of the motion controller, the part that carries
    // out the jump.
    EXPECT_EQ(third->CMotionController::jumpRequest, 1);
    EXPECT_EQ(first->CMotionController::jumpRequest, 0);
    EXPECT_EQ(first->bumped, 0);
}

// The character and the level are stepped in turn: the character sets the speeds from its axes,
// and its position has to follow the sphere that the level moves.
TEST_F(CharacterTest, AWalkingCharacterFollowsItsSphereThroughTheLevel) {
    CGameWorld* world = MakeLevel();
    CCharacter* c = Make(false, V3(0.0f, 0.5f, 0.0f));
    ASSERT_NE(c->proxy, nullptr);
    c->forwardAxis = 1.0f;
    const float dt = 0.02f;
    // Fifty steps of 0.02 s make one second, so a walk at 2.0 x 2 should reach z = 4. The
    // tolerance of 0.5 leaves room for the start, which is 0.5 above the floor.
    for (int i = 0; i < 50; ++i) {
        c->Update(dt);
        world->Update(dt);
    }
    const V3 p = c->GetPosition();
    // Walking at 2 x the scale units per second along the frame's at vector (+z).
    EXPECT_NEAR(p.z, 2.0f * kScale, 0.5f);
    EXPECT_NEAR(p.x, 0.0f, 0.05f);
    EXPECT_NEAR(p.y, 0.0f, 0.1f); // standing on the floor
    EXPECT_EQ(Playing(c), Anim(AnimWalk));
    EXPECT_TRUE(Platform::GetHeadlessMessages().empty());
}

} // namespace
