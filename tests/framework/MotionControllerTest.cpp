// The character motion controller on a small level with a real physics world: the velocity it
// gives the proxy sphere, sliding on slopes, jumps and bumper throws through the jump states,
// riding a lift's platform, the full active set and a missing proxy model.

#include "MotionTestLevel.h"

#include "framework/level/LevelObjects.h"
#include "framework/objects/MotionController.h"
#include "framework/physics/PhysicsMeshes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace MotionTests {
namespace {

constexpr float kDt = 1.0f / 60.0f;

class MotionTest : public LevelFixture {
protected:
    void SetUp() override {
        LevelFixture::SetUp();
        WriteModels(true, false, false);
    }
    void TearDown() override {
        if (owner)
            DestroyOwner(owner);
        owner = nullptr;
        LevelFixture::TearDown();
    }

    // A controller for a fresh owner (identity frame: at is +z, right +x), its proxy at p.
    void Start(const V3& p) {
        owner = MakeOwner();
        motion.Init(owner, p);
        ASSERT_NE(motion.GetBody(), nullptr);
    }
    // One frame as the application runs it: the character, then the level with its physics step
    // and the ground-contact check.
    void Frame(float dt = kDt) {
        motion.Update(dt);
        Framework().world->Update(dt);
        motion.CheckGroundContact();
    }
    void Run(float seconds) {
        for (int i = 0, n = int(std::lround(seconds / kDt)); i < n; ++i)
            Frame();
    }
    V3 Proxy() const { return FramePosition(motion.proxy); }
    V3 Velocity() const {
        return Physics::GetActiveLinearVelocity(Physics::GetActiveRecord(motion.GetBody()));
    }

    CGameClump* owner = nullptr;
    CMotionController motion;
};

// Where a proxy of radius 0.4 x scale rests on a patch at x.
V3 RestingOn(const GroundPatch& p, float x, float z, float scale = 1.0f) {
    const float a = p.slopeDegrees * 3.14159265f / 180.0f;
    const float r = CMotionController::kProxyRadius * scale;
    return {x - r * std::sin(a), PatchHeight(p, x) + r * std::cos(a), z};
}

struct VelocityCase {
    const char* name;
    float scale;
    V3 start;       // 'ground' cases rest on the patch given
    int patch;      // -1: in the air
    float forward, lateral;
    bool jump;
    bool jumpVelocity;
    V3 expected;
};

class MotionVelocityTest : public MotionTest,
                           public ::testing::WithParamInterface<VelocityCase> {};

// The velocity written on the first update, before any physics step.
TEST_P(MotionVelocityTest, FirstUpdateWritesTheVelocity) {
    const VelocityCase& c = GetParam();
    CGameWorld* world = MakeLevel();
    world->scale = c.scale;
    const std::vector<GroundPatch> ground = DefaultGround();
    const V3 start =
        c.patch < 0 ? c.start : RestingOn(ground[size_t(c.patch)], c.start.x, c.start.z, c.scale);
    Start(start);
    motion.forwardSpeed = c.forward;
    motion.lateralSpeed = c.lateral;
    motion.jumpRequest = c.jump ? 1 : 0;
    if (c.jumpVelocity)
        motion.SetJumpVelocity(V3(-6.0f, 12.0f, 0.0f));
    motion.Update(kDt);
    const V3 v = Velocity();
    EXPECT_NEAR(v.x, c.expected.x, 1e-4f);
    EXPECT_NEAR(v.y, c.expected.y, 1e-4f);
    EXPECT_NEAR(v.z, c.expected.z, 1e-4f);
    EXPECT_EQ(motion.jumpRequest, 0);
    EXPECT_EQ(motion.jumpState, c.jump ? 1 : 0);
    // The owner stands on the sphere's foot.
    const V3 feet = FramePosition(owner);
    EXPECT_NEAR(feet.y, start.y - CMotionController::kProxyRadius * c.scale, 1e-4f);
    EXPECT_NEAR(feet.x, start.x, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MotionVelocityTest,
    ::testing::Values(
        // Walking in the air: the vertical velocity is the stick in air, 5 x scale.
        VelocityCase{"InAir", 1.0f, {0, 5, 0}, -1, 2, 1, false, false, {1, -5, 2}},
        VelocityCase{"InAirScaled", 2.0f, {0, 8, 0}, -1, 2, 1, false, false, {1, -10, 2}},
        VelocityCase{"FlatGround", 1.0f, {0, 0, 0}, 0, 2, 1, false, false, {1, 0, 2}},
        // Only ground steeper than normal y 0.5 gets the stick on ground, 0.1 x scale.
        VelocityCase{"GentleSlope", 1.0f, {30, 0, 0}, 1, 2, 1, false, false, {1, 0, 2}},
        VelocityCase{"SteepSlope", 1.0f, {62, 0, 0}, 2, 2, 1, false, false, {1, -0.1f, 2}},
        VelocityCase{"SteepSlopeStanding", 1.0f, {62, 0, 0}, 2, 0, 0.005f, false, false,
                     {0.005f, 0, 0}},
        // A jump without a given velocity: 1.5 x the horizontal velocity and 6 up.
        VelocityCase{"JumpWhileMoving", 1.0f, {0, 0, 0}, 0, 2, 1, true, false, {1.5f, 6, 3}},
        VelocityCase{"JumpWithGivenVelocity", 1.0f, {0, 0, 0}, 0, 2, 1, true, true,
                     {-6, 12, 0}}),
    [](const ::testing::TestParamInfo<VelocityCase>& info) { return info.param.name; });

struct SlideCase {
    const char* name;
    float mobileSlide;
    bool slides;
};

class MotionSlideTest : public MotionTest, public ::testing::WithParamInterface<SlideCase> {};

// A character standing on the 30 degree slope is left to the physics engine: it slides down
// when the level's mobile slide (the friction of characters) is below tan 30, and holds above.
TEST_P(MotionSlideTest, StandingOnTheSlope) {
    const SlideCase& c = GetParam();
    CGameWorld* world = MakeLevel();
    world->mobileSlide = c.mobileSlide;
    const V3 start = RestingOn(DefaultGround()[1], 30.0f, 0.0f);
    Start(start);
    Run(1.0f);
    const V3 p = Proxy();
    const float along = std::hypot(p.x - start.x, p.y - start.y);
    if (c.slides) {
        EXPECT_GT(along, 1.0f);
        EXPECT_LT(p.x, start.x); // downhill
    } else {
        EXPECT_LT(along, 0.05f);
    }
    EXPECT_NEAR(p.z, start.z, 0.02f);
    EXPECT_EQ(motion.jumpState, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, MotionSlideTest,
                         ::testing::Values(SlideCase{"Slippery", 0.2f, true},
                                           SlideCase{"Grippy", 1.0f, false}),
                         [](const ::testing::TestParamInfo<SlideCase>& info) {
                             return info.param.name;
                         });

struct WalkCase {
    const char* name;
    float frameRate;
    float forward, lateral;
};

class MotionWalkTest : public MotionTest, public ::testing::WithParamInterface<WalkCase> {};

// On flat ground with the level's default frictions (static world 10, characters 1) a character
// walks at the speed it is given: 1.5 m in 1 s, whatever the frame rate and so the number of
// physics sub-steps in a frame.
TEST_P(MotionWalkTest, WalksAtItsSpeedOnFlatGround) {
    const WalkCase& c = GetParam();
    CGameWorld* world = MakeLevel(DefaultGround(), 10.0f);
    ASSERT_EQ(world->mobileSlide, 1.0f);
    Start(V3(-3.0f, 0.4f, -3.0f));
    const float dt = 1.0f / c.frameRate;
    for (int i = 0; i < 10; ++i) // settled on the ground
        Frame(dt);
    motion.forwardSpeed = c.forward;
    motion.lateralSpeed = c.lateral;
    const V3 from = Proxy();
    for (int i = 0, n = int(std::lround(c.frameRate)); i < n; ++i)
        Frame(dt);
    const V3 to = Proxy();
    const float speed = std::hypot(c.forward, c.lateral);
    EXPECT_NEAR(std::hypot(to.x - from.x, to.z - from.z), speed, 0.1f * speed);
    EXPECT_NEAR(std::atan2(to.x - from.x, to.z - from.z), std::atan2(c.lateral, c.forward), 0.02f);
    EXPECT_NEAR(to.y, from.y, 0.02f); // on the ground all the way
    EXPECT_EQ(motion.jumpState, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MotionWalkTest,
    ::testing::Values(WalkCase{"Forward60", 60.0f, 1.5f, 0.0f},
                      WalkCase{"Forward30", 30.0f, 1.5f, 0.0f},
                      WalkCase{"Diagonal60", 60.0f, 1.2f, 0.9f},
                      WalkCase{"Forward100", 100.0f, 1.5f, 0.0f}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return info.param.name; });

// Walking across the 30 degree slope keeps the speed and the height; once stopped the character
// has its friction again and stands where it stopped.
TEST_F(MotionTest, WalksAcrossTheSlopeAndStandsWhereItStops) {
    MakeLevel(DefaultGround(), 10.0f);
    const V3 start = RestingOn(DefaultGround()[1], 30.0f, -3.0f);
    Start(start);
    Run(0.25f);
    motion.forwardSpeed = 1.5f; // along +z, level across the slope
    const V3 from = Proxy();
    Run(1.0f);
    const V3 to = Proxy();
    EXPECT_NEAR(to.z - from.z, 1.5f, 0.15f);
    EXPECT_NEAR(to.x, from.x, 0.05f);
    EXPECT_NEAR(to.y, from.y, 0.05f);
    motion.forwardSpeed = 0.0f;
    Run(0.25f);
    const V3 halt = Proxy();
    Run(1.0f);
    EXPECT_LT(std::hypot(std::hypot(Proxy().x - halt.x, Proxy().y - halt.y), Proxy().z - halt.z),
              0.02f);
    EXPECT_EQ(motion.jumpState, 0);
}

// A jump takes off for 0.1 s, flies at least 0.2 s, and lands where it started; a request in
// the air is dropped.
TEST_F(MotionTest, JumpRisesAndLands) {
    MakeLevel();
    Start(V3(0.0f, 0.4f, 0.0f));
    Run(0.5f);
    const float rest = Proxy().y;
    EXPECT_NEAR(rest, 0.4f, 0.05f);

    motion.jumpRequest = 1;
    std::vector<int> states;
    int takeOffFrames = 0, airFrames = 0;
    float peak = rest;
    bool requestedInAir = false;
    for (int i = 0; i < 300 && !(states.size() >= 3 && motion.jumpState == 0 && i > 60); ++i) {
        Frame();
        if (states.empty() || states.back() != motion.jumpState)
            states.push_back(motion.jumpState);
        takeOffFrames += motion.jumpState == 1;
        airFrames += motion.jumpState == 2;
        peak = std::max(peak, Proxy().y);
        if (motion.jumpState == 2 && !requestedInAir) {
            motion.jumpRequest = 1; // dropped
            requestedInAir = true;
        }
        const V3 feet = FramePosition(owner);
        ASSERT_NEAR(feet.y, Proxy().y - 0.4f, 0.2f); // one step behind the sphere at most
    }
    EXPECT_EQ(states, (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(takeOffFrames, 6); // while the timer is not above 0.1 s
    EXPECT_GT(airFrames * kDt, 0.2f);
    EXPECT_GT(peak - rest, 1.5f);
    EXPECT_LT(peak - rest, 3.0f);
    EXPECT_EQ(motion.jumpVelocityGiven, 0);
    Run(1.0f);
    EXPECT_EQ(motion.jumpState, 0); // the request in the air made no second jump
    EXPECT_NEAR(Proxy().y, rest, 0.05f);
    EXPECT_NEAR(Proxy().x, 0.0f, 0.05f);
}

// A bumper's throw: its velocity and the bumped flag; the ground-contact check makes it a jump
// request while standing, which the next update takes off with. Bumped in the air, nothing.
TEST_F(MotionTest, BumpedFlagThrowsThroughTheJump) {
    MakeLevel();
    Start(V3(8.0f, 0.4f, 0.0f));
    Run(0.25f);
    motion.SetJumpVelocity(V3(-6.0f, 12.0f, 0.0f));
    motion.bumped = 1;
    Framework().world->Update(kDt);
    motion.CheckGroundContact();
    EXPECT_EQ(motion.bumped, 0);
    EXPECT_EQ(motion.jumpRequest, 1);
    motion.Update(kDt);
    EXPECT_EQ(motion.jumpState, 1);
    const V3 v = Velocity();
    EXPECT_EQ(v.x, -6.0f);
    EXPECT_EQ(v.y, 12.0f);
    EXPECT_EQ(v.z, 0.0f);
    Framework().world->Update(kDt);
    motion.CheckGroundContact();

    float peak = 0.0f;
    for (int i = 0; i < 400 && !(motion.jumpState == 0 && i > 30); ++i) {
        Frame();
        peak = std::max(peak, Proxy().y);
        if (motion.jumpState == 2) {
            motion.bumped = 1; // over the bumper again, in the air
            motion.CheckGroundContact();
            EXPECT_EQ(motion.bumped, 0);
            EXPECT_EQ(motion.jumpRequest, 0);
        }
    }
    EXPECT_EQ(motion.jumpState, 0);
    EXPECT_GT(peak, 6.0f);
    // About 2.5 s at 6 units per second toward -x.
    EXPECT_NEAR(Proxy().x, 8.0f - 15.0f, 1.5f);
    // Coming down at about 13 units per second, the sphere may be up to one physics sub-step
    // (1/120 s) into the floor in the frame it lands; the contact lifts it out.
    EXPECT_GT(Proxy().y, 0.4f - 13.0f / 120.0f);
    EXPECT_LT(Proxy().y, 0.45f);
    Run(0.5f);
    EXPECT_EQ(motion.jumpState, 0);
    EXPECT_NEAR(Velocity().x, 0.0f, 0.05f); // stopped once down
    EXPECT_NEAR(Proxy().y, 0.4f, 0.02f);
}

// Standing still sets the velocity to zero once, then only clears the turning.
TEST_F(MotionTest, StandingStillLeavesTheBodyToPhysics) {
    MakeLevel();
    Start(V3(0.0f, 0.4f, 0.0f));
    motion.forwardSpeed = 1.0f;
    motion.Update(kDt);
    EXPECT_NEAR(Velocity().z, 1.0f, 1e-5f);
    motion.forwardSpeed = 0.0f;
    motion.Update(kDt);
    EXPECT_EQ(Velocity().z, 0.0f);
    Physics::ActiveRecord* record = Physics::GetActiveRecord(motion.GetBody());
    Physics::SetActiveLinearVelocity(record, V3(3.0f, 0.0f, 0.0f));
    Physics::SetActiveAngularVelocity(record, V3(0.0f, 5.0f, 0.0f));
    motion.Update(kDt);
    EXPECT_NEAR(Velocity().x, 3.0f, 1e-5f);
    const V3 w = Physics::GetActiveAngularVelocity(record);
    EXPECT_EQ(w.y, 0.0f);
    EXPECT_EQ(motion.lastSpeed, 0.0f);
}

// With the active set full the proxy gets no record: no velocity is written, and the owner still
// stands on its sphere and turns.
TEST_F(MotionTest, FullActiveSetOnlyFollowsAndTurns) {
    CGameWorld* world = MakeLevel(DefaultGround(), 1.0f, 1);
    Physics::BodyDefinition* d = CreateSphereBodyDefinition(0.5f);
    Physics::Body* filler = Physics::CreateBodyObject(d);
    Physics::ReleaseBodyDefinition(d);
    ASSERT_TRUE(Physics::AddPhysicsBody(Physics::GetPhysicsContext(world->physicsWorld), filler,
                                        -1, Physics::PhysicsBodyEnabled | Physics::PhysicsBodyActive));
    SetBodyPosition(filler, 5.0f, 0.5f, 5.0f);
    Start(V3(0.0f, 0.4f, 0.0f));
    ASSERT_EQ(Physics::GetActiveRecord(motion.GetBody()), nullptr);
    motion.forwardSpeed = 2.0f;
    motion.turnRate = 90.0f;
    motion.Update(0.5f);
    EXPECT_EQ(Physics::GetActiveRecord(motion.GetBody()), nullptr);
    const Engine::Matrix* m = Engine::GetFrameMatrix(owner->GetFrame());
    EXPECT_NEAR(m->pos.y, 0.0f, 1e-5f);
    // 45 degrees about its own vertical axis: at (0, 0, 1) turns to (sin 45, 0, cos 45).
    EXPECT_NEAR(m->at.x, std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(m->at.z, std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(motion.lastSpeed, 2.0f, 1e-5f);
    world->Update(kDt);
    EXPECT_NEAR(Proxy().z, 0.0f, 1e-5f); // it did not move
}

class MotionLiftTest : public MotionTest, public ::testing::WithParamInterface<bool> {};

// A character standing on a lift's platform takes the platform's velocity: walking across a
// platform that moves along x, it keeps up with the platform and walks relative to it. A lift
// stopped by its switch gives no velocity: its rider only walks.
TEST_P(MotionLiftTest, RidesThePlatform) {
    const bool switchedOff = GetParam();
    CGameWorld* world = MakeLevel();
    Physics::BodyDefinition* d = Physics::CreateBodyDefinition();
    Physics::InitBoxVolume(Physics::GetBodyDefinitionVolume(d), 1.0f, 0.1f, 1.0f);
    Physics::SetBodyMass(d, 20.0f, 1);
    Physics::Body* platform = Physics::CreateBodyObject(d);
    Physics::ReleaseBodyDefinition(d);
    CGameClump* clump = new CGameClump();
    clump->clump = SquareClump(1.0f, 0.1f);
    clump->physical = 1;
    clump->body = platform;
    Physics::BindBodyToAtomic(clump->GetFirstAtomic(), platform);
    ASSERT_TRUE(world->AddClump(clump));
    ASSERT_TRUE(Physics::AddPhysicsBody(Physics::GetPhysicsContext(world->physicsWorld), platform,
                                        -1, 7));
    V3 anchor(0.0f, 3.0f, 0.0f);
    SetBodyPosition(platform, anchor.x, anchor.y, anchor.z);
    Engine::Matrix at = Engine::IdentityMatrix();
    at.pos = anchor;
    Physics::PhysicsJoint* joint = Physics::CreatePhysicsJoint(Physics::JointLockAll, platform,
                                                               Engine::IdentityMatrix(), nullptr, at);
    ASSERT_TRUE(Physics::AddPhysicsJoint(Physics::GetPhysicsContext(world->physicsWorld), joint));
    CLift* lift = new CLift();
    lift->direction = V3(1.0f, 0.0f, 0.0f);
    lift->state = CLift::MovingToP2;
    lift->travelLength = 10.0f; // the level's updates keep it moving through the test
    lift->platformClump = clump;
    ASSERT_TRUE(world->AddLift(lift));
    if (switchedOff) {
        CSwitch* button = new CSwitch();
        button->on = false;
        ASSERT_TRUE(world->AddSwitch(button));
        lift->switchObject = button;
    }

    Start(V3(0.0f, 3.1f + 0.4f, 0.0f));
    motion.forwardSpeed = 0.5f;
    // The platform's target moves as a lift's does; its body follows on the locked joint.
    for (int i = 0; i < 90; ++i) {
        if (!switchedOff)
            anchor += lift->direction * (CLift::kSpeed * kDt);
        at.pos = anchor;
        Physics::SetJointAnchor(joint, 1, at);
        Physics::ActivatePhysicsBody(platform);
        Frame();
    }
    const V3 deck = FramePosition(clump);
    const V3 p = Proxy();
    EXPECT_NEAR(deck.x, switchedOff ? 0.0f : 3.0f, 0.5f);
    EXPECT_NEAR(p.x, deck.x, switchedOff ? 0.05f : 0.25f);
    EXPECT_NEAR(p.z, 0.75f, 0.2f);
    EXPECT_NEAR(p.y, deck.y + 0.1f + 0.4f, 0.1f);
    EXPECT_EQ(motion.jumpState, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, MotionLiftTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "SwitchedOff" : "Moving");
                         });

// Without its sphere model the character stays inert: the message, no proxy, no body; updates
// only measure the speed.
TEST_F(MotionTest, MissingProxyModelLeavesTheCharacterInert) {
    std::remove("MODELS/World.dff");
    CGameWorld* world = MakeLevel();
    const size_t clumps = world->clumps.size();
    owner = MakeOwner();
    Engine::GetFrameMatrix(owner->GetFrame())->pos = V3(1.0f, 2.0f, 3.0f);
    EXPECT_TRUE(motion.Init(owner, V3(0.0f, 0.4f, 0.0f)));
    EXPECT_EQ(motion.proxy, nullptr);
    EXPECT_EQ(motion.GetBody(), nullptr);
    const std::vector<std::string>& messages = Platform::GetHeadlessMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Can not load clump in file ./Models/World.dff\n please check your data"),
              std::string::npos);
    EXPECT_EQ(world->clumps.size(), clumps);
    motion.forwardSpeed = 3.0f;
    motion.jumpRequest = 1;
    motion.SetPosition(V3(5.0f, 5.0f, 5.0f));
    motion.Update(kDt);
    world->Update(kDt);
    EXPECT_NEAR(motion.lastSpeed, 3.0f, 1e-5f);
    EXPECT_EQ(FramePosition(owner), V3(1.0f, 2.0f, 3.0f));
}

} // namespace
} // namespace MotionTests
