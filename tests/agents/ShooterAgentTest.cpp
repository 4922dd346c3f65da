// The shooter agent closing in on its target, aiming and holding fire in the closed loop.
#include "zelm/agents/ShooterAgent.h"
#include "tests/agents/SoloAgentFixture.h"
#include "zelm/agents/EntityManager.h"

#include <cmath>
#include <cstdlib>
#include <ostream>

namespace AgentTesting {
namespace {

// Name of the aperiodic task that grants the agent its aims. It must be declared in the
// configuration or the agent is not made, and tests set its call limit to 0 to refuse aiming.
constexpr const char* kTask = "CShooterAgent::BotShootAtEnemy";

class Shooter : public SoloAgentFixture {
protected:
    // A target of side 2 at targetAt and a shooter of side 1 at from with the given keys.
    CShooterAgent* Arm(const CVector3& from, const CVector3& targetAt,
                       std::initializer_list<std::pair<const char*, const char*>> keys,
                       const char* actionClass = "RotateShootSet", float yaw = 0.0f) {
        // The order matters from here on: the tree is complete before Create, and both soldiers
        // exist only after it.
        MakeRoot();
        AddFloor(-5, 20, -5, 20);
        AddAperiodicTask(kTask);
        CConfigNode* agent = DefineAgent("CShooterAgent", true, actionClass, true);
        Key(agent, "TargetBot", "target");
        for (const auto& key : keys)
            Key(agent, key.first, key.second);
        Key(bot, "TeamSide", "1");
        if (!Create())
            return nullptr;
        // The target comes first because TargetBot is looked up when the shooter is spawned; a
        // name that is not found then makes the agent refuse.
        target = Enlist("target", targetAt, 2);
        shooter = static_cast<Soldier*>(Spawn("bot", "Bot"));
        if (!target || !shooter)
            return nullptr;
        shooter->Place(from, yaw);
        return AgentOf<CShooterAgent>(shooter);
    }
    // The brain's set, which holds what the body is really told, including the path finder's
    // share.
    const CActionSet& Wishes() const { return *shooter->GetBrain()->GetActionSet(); }

    Soldier* target = nullptr;
    Soldier* shooter = nullptr;
};

TEST_F(Shooter, ClosesInThenStandsAndFiresStraightAtTheTarget) {
    // The target is about 17 away and the range is 5, so the shooter must walk before it may fire.
    CShooterAgent* agent = Arm(CVector3(0, 0, 0), CVector3(12, 0, 12), {{"GunRange", "5"}});
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->GetTarget(), target);
    EXPECT_EQ(agent->GetGunRange(), 5.0f);
    EXPECT_EQ(agent->GetAimInterval(), 0.5f);
    // Out of range it walks toward the target without firing.
    Frame();
    EXPECT_FALSE(agent->IsFiring());
    EXPECT_TRUE(Wishes().Get<CActionSpeed>()->isSet);
    // While it cannot fire, the agent gives the path finder the target's own position as its goal.
    EXPECT_EQ(agent->GetMoveGoal(), target->GetPosition());
    int frames = RunUntil([&] { return agent->IsFiring(); }, 600);
    ASSERT_LT(frames, 600);
    EXPECT_LT(Length(target->GetPosition() - shooter->GetPosition()), 5.0f);
    // Firing, it stands: the path finder is not asked and no speed is wished.
    Frame();
    EXPECT_TRUE(agent->IsFiring());
    EXPECT_FALSE(Wishes().Get<CActionSpeed>()->isSet);
    // The goal becomes the place where it stands, so there is nowhere left to walk.
    EXPECT_EQ(agent->GetMoveGoal(), shooter->GetPosition());
    const CActionShoot* shoot = Wishes().Get<CActionShoot>();
    ASSERT_TRUE(shoot->isSet);
    EXPECT_TRUE(shoot->fire);
    // No inaccuracy: exactly at the target.
    CVector3 exact = NormalizeVector(target->GetPosition() - agent->GetGunPosition());
    EXPECT_NEAR(shoot->direction.x, exact.x, 1e-5f);
    EXPECT_NEAR(shoot->direction.y, exact.y, 1e-5f);
    EXPECT_NEAR(shoot->direction.z, exact.z, 1e-5f);
    // The body is turned to the yaw the agent reports, so aim and rotation do not drift apart.
    EXPECT_FLOAT_EQ(Wishes().Get<CActionRotate>()->yaw, agent->GetAimYaw());
}

TEST_F(Shooter, AWallInTheLineOfSightStopsTheFire) {
    CShooterAgent* agent = Arm(CVector3(8, 0, 2), CVector3(8, 0, 6), {{"GunRange", "10"}});
    ASSERT_NE(agent, nullptr);
    // Keeps the shooter where it is, so that the line to the target stays the one the test laid
    // out while its wishes can still be read.
    shooter->frozen = true;
    RunUntil([&] { return agent->IsFiring(); }, 20);
    ASSERT_TRUE(agent->IsFiring());
    // The slab spans x 6 to 10 and z 3.8 to 4.2. The line of sight runs along x 8 from z 2 to z 6
    // and so passes through its middle.
    AddWall(CVector3(6, -1, 3.8f), CVector3(10, 3, 4.2f));
    // Sight is refreshed with the pair's line of sight: once blocked, no fire, and the
    // shooter heads for the target again.
    RunUntil([&] { return !agent->IsFiring(); }, 40);
    EXPECT_FALSE(agent->IsFiring());
    EXPECT_EQ(agent->GetMoveGoal(), target->GetPosition());
    // The shoot action is still there but says not to fire, so a body that goes on reading it
    // stops shooting.
    EXPECT_FALSE(Wishes().Get<CActionShoot>()->fire);
}

TEST_F(Shooter, AimsAtMostOncePerIntervalAndARefusedTaskKeepsTheLastDecision) {
    CShooterAgent* agent = Arm(CVector3(8, 0, 2), CVector3(8, 0, 6),
                               {{"GunRange", "10"}, {"DangerousConeAngle", "10"}});
    ASSERT_NE(agent, nullptr);
    shooter->frozen = true;
    RunUntil([&] { return agent->IsFiring(); }, 20);
    ASSERT_TRUE(agent->IsFiring());
    // The target is straight ahead along +z, which is yaw 0; the loop below uses this value to
    // notice the next aim.
    EXPECT_FLOAT_EQ(agent->GetAimYaw(), 0.0f);
    // The target steps aside: the aim follows only at the next interval.
    target->Place(CVector3(12, 0, 6));
    const float aimedAt = GetFrameStartTime();
    int frames = 0;
    while (agent->GetAimYaw() == 0.0f && frames < 40) {
        Frame();
        ++frames;
    }
    // The target is now 4 to the side and 4 ahead of the shooter, which is 45 degrees.
    EXPECT_NEAR(agent->GetAimYaw(), 45.0f, 1e-4f);
    EXPECT_GE(GetFrameStartTime() - aimedAt, 0.5f - 1e-4f);

    // A friend steps into the cone while the task is refused: the fire goes on.
    CTimeManager* tm = PeekTimeManager();
    const int32_t task = tm->FindAperiodicTask(kTask);
    // A call limit of 0 refuses the task, so the agent cannot aim again and has to keep its last
    // decision.
    tm->SetAperiodicMaxCall(task, 0);
    // (10,0,4) is the midpoint between the shooter at (8,0,2) and the target at (12,0,6), so the
    // friend stands right in the line of fire.
    ASSERT_NE(Enlist("friend", CVector3(10, 0, 4), 1), nullptr);
    for (int i = 0; i < 15; ++i)
        Frame();
    EXPECT_TRUE(agent->IsFiring());
    // Granted again, the next aim holds it.
    tm->SetAperiodicMaxCall(task, 10);
    RunUntil([&] { return !agent->IsFiring(); }, 15);
    EXPECT_FALSE(agent->IsFiring());
}

struct ConeCase {
    const char* what;
    CVector3 at;
    // The target is on side 2 and the shooter on side 1; -1 stands for an entity without a side.
    int32_t side;
    bool fires;
    // Class-mask bits the other entity lacks.
    uint32_t cleared = 0;
};
// A case prints as its name, so that test names and listings stay the same between builds.
void PrintTo(const ConeCase& c, std::ostream* os) {
    *os << c.what;
}

class ShooterCone : public Shooter, public ::testing::WithParamInterface<ConeCase> {};

TEST_P(ShooterCone, HoldsFireOnlyForNonEnemiesInTheCone) {
    const ConeCase& c = GetParam();
    // The target is 4 away and the range is 6, so without a third entity the agent would fire. The
    // result of each row therefore depends on the other entity alone.
    CShooterAgent* agent = Arm(CVector3(0, 0, 0), CVector3(0, 0, 4),
                               {{"GunRange", "6"}, {"DangerousConeAngle", "10"}});
    ASSERT_NE(agent, nullptr);
    shooter->frozen = true;
    Soldier* other = Enlist("other", c.at, c.side);
    ASSERT_NE(other, nullptr);
    // Done before the first frame, so the agent never sees the other entity with its full mask.
    other->SetClassMask(other->GetClassMask() & ~c.cleared);
    for (int i = 0; i < 4; ++i)
        Frame();
    EXPECT_EQ(agent->IsFiring(), c.fires);
    // The line of fire is also asked about directly, along +z where the target stands, and has to
    // give the same answer as the firing decision.
    EXPECT_EQ(agent->IsLineOfFireClear(CVector3(0, 0, 1)), c.fires);
}

// With a range of 6 the friend at 6.5 is out of reach, and the one at (2,0,2) is 45 degrees off
// the line, far outside the 10-degree cone. An entity without a side holds the fire just as a
// friend does, because only enemies may be hit.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShooterCone,
    ::testing::Values(ConeCase{"friend_on_the_line", CVector3(0, 0, 2), 1, false},
                      ConeCase{"friend_beyond_gun_range", CVector3(0, 0, 6.5f), 1, true},
                      ConeCase{"enemy_on_the_line", CVector3(0, 0, 2), 2, true},
                      ConeCase{"sideless_entity_on_the_line", CVector3(0, 0, 2), -1, false},
                      ConeCase{"friend_outside_the_cone", CVector3(2, 0, 2), 1, true},
                      // Only entities whose class mask has the lowest bit are looked at.
                      ConeCase{"friend_without_the_lowest_class_bit", CVector3(0, 0, 2), 1, true,
                               1u}),
    [](const ::testing::TestParamInfo<ConeCase>& info) { return std::string(info.param.what); });

TEST_F(Shooter, GunRangeIsInMetresAndShotsStartAtTheGun) {
    // Built step by step without Arm, which creates the world itself and leaves no moment to
    // change OneMeter or the gun height.
    MakeRoot();
    root->GetChild("OneMeter")->SetValue("2");
    AddFloor(-5, 20, -5, 20);
    AddAperiodicTask(kTask);
    CConfigNode* agentNode = DefineAgent("CShooterAgent", true, "RotateShootSet", true);
    Key(agentNode, "TargetBot", "target");
    Key(bot, "TeamSide", "1");
    Key(bot, "GunHeight", "1.5");
    ASSERT_NE(Create(), nullptr);
    target = Enlist("target", CVector3(8, 0, 10), 2);
    shooter = static_cast<Soldier*>(Spawn("bot", "Bot"));
    ASSERT_NE(shooter, nullptr);
    shooter->Place(CVector3(8, 0, 2));
    shooter->frozen = true;
    CShooterAgent* agent = AgentOf<CShooterAgent>(shooter);
    ASSERT_NE(agent, nullptr);
    // 30 metres by default.
    EXPECT_FLOAT_EQ(agent->GetGunRange(), 60.0f);
    RunUntil([&] { return agent->IsFiring(); }, 20);
    ASSERT_TRUE(agent->IsFiring());
    // The gun height is used as given: 1.5 stays 1.5 although a metre is 2 units here, unlike the
    // gun range.
    const CVector3 gun = shooter->GetPosition() + CVector3(0, 1.5f, 0);
    EXPECT_EQ(agent->GetGunPosition(), gun);
    // The shot starts at the gun, above the body's position, so it points slightly down; aiming
    // from the feet would give a level direction.
    const CVector3 exact = NormalizeVector(target->GetPosition() - gun);
    const CVector3& aimed = Wishes().Get<CActionShoot>()->direction;
    EXPECT_NEAR(aimed.x, exact.x, 1e-5f);
    EXPECT_NEAR(aimed.y, exact.y, 1e-5f);
    EXPECT_NEAR(aimed.z, exact.z, 1e-5f);
}

TEST_F(Shooter, TheGunRangeKeyIsScaledByOneMeter) {
    MakeRoot();
    root->GetChild("OneMeter")->SetValue("2");
    AddAperiodicTask(kTask);
    CConfigNode* agentNode = DefineAgent("CShooterAgent", true, "RotateShootSet", true);
    Key(agentNode, "TargetBot", "target");
    Key(agentNode, "GunRange", "3");
    ASSERT_NE(Create(), nullptr);
    ASSERT_NE(Enlist("target", CVector3(8, 0, 10), 2), nullptr);
    CShooterAgent* agent = AgentOf<CShooterAgent>(Spawn("bot", "Bot"));
    ASSERT_NE(agent, nullptr);
    // 3 metres times 2 units a metre is 6. The value is fixed when the agent is made, so no frame
    // has to run.
    EXPECT_FLOAT_EQ(agent->GetGunRange(), 6.0f);
}

TEST_F(Shooter, AnAimYawPastHalfATurnIsBroughtIntoRange) {
    // The target lies at heading 190 from the shooter.
    const CVector3 way = AnglesToDirection(CVector3(0, 190, 0));
    CShooterAgent* agent = Arm(CVector3(8, 0, 8), CVector3(8, 0, 8) + 4.0f * way, {});
    ASSERT_NE(agent, nullptr);
    shooter->frozen = true;
    RunUntil([&] { return agent->IsFiring(); }, 20);
    // 190 - 360 is -170, the same heading within -180 to 180.
    EXPECT_NEAR(agent->GetAimYaw(), -170.0f, 1e-3f);
}

TEST_F(Shooter, SteeringTurnsTheShortWayAndRestsWithinThreeDegrees) {
    // Angles in degrees: where the body faces, where the target lies, and the steering expected.
    // For facing -175 and heading 170 the plain difference is 345, which wraps to -15 and steers
    // down. A 2-degree difference is close enough to rest.
    struct Case {
        float facing, heading, steer;
    } cases[] = {
        {0.0f, 2.0f, 0.0f},
        {0.0f, -10.0f, -1.0f},
        {0.0f, 10.0f, 1.0f},
        // The aim yaw -170 and the heading 185 are five degrees apart, not 355.
        {185.0f, 190.0f, 1.0f},
        {-175.0f, 170.0f, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.facing);
        const CVector3 way = AnglesToDirection(CVector3(0, c.heading, 0));
        CShooterAgent* agent =
            Arm(CVector3(8, 0, 8), CVector3(8, 0, 8) + 4.0f * way, {}, "SteerShootSet", c.facing);
        ASSERT_NE(agent, nullptr);
        shooter->frozen = true;
        RunUntil([&] { return agent->IsFiring(); }, 20);
        ASSERT_TRUE(agent->IsFiring());
        const CActionSteering* steer = Wishes().Get<CActionSteering>();
        ASSERT_TRUE(steer->isSet);
        EXPECT_EQ(steer->value, c.steer);
        // Each row needs a new world, so the fixture is taken down and set up again here. The last
        // SetUp is matched by the TearDown that the test framework runs at the end.
        TearDown();
        SetUp();
    }
}

TEST_F(Shooter, TheAimingErrorStaysWithinTheMaximumOnEachAxis) {
    // An interval of 0 makes a new aim due on each frame, so 200 frames give 200 samples of the
    // error.
    CShooterAgent* agent = Arm(CVector3(8, 0, 2), CVector3(8, 0, 10),
                               {{"MaxInaccuracy", "10"}, {"AimAtTargetInterval", "0"}});
    ASSERT_NE(agent, nullptr);
    shooter->frozen = true;
    // A fixed seed repeats the same errors on each run with the same library, so the lower bound
    // below does not fail by chance.
    std::srand(11);
    // The error spreads both ways on each axis.
    float lowYaw = 0.0f, highYaw = 0.0f, lowPitch = 0.0f, highPitch = 0.0f;
    for (int i = 0; i < 200; ++i) {
        Frame();
        CVector3 angles = DirectionToAngles(agent->GetAimDirection());
        // Angles above 180 are turned into negative ones; otherwise an error of -5 would read as
        // 355.
        float yaw = angles.y > 180.0f ? angles.y - 360.0f : angles.y;
        const float pitch = angles.x > 180.0f ? angles.x - 360.0f : angles.x;
        // The yaw error is taken from the aim yaw, which carries no error itself. Pitch is
        // compared with 0, as the target is level with the shooter.
        lowYaw = std::min(lowYaw, yaw - agent->GetAimYaw());
        highYaw = std::max(highYaw, yaw - agent->GetAimYaw());
        lowPitch = std::min(lowPitch, pitch);
        highPitch = std::max(highPitch, pitch);
    }
    // Each side of both axes must stay within 10 and also pass 8. The second bound catches an
    // error that goes one way only or is scaled too small.
    for (float largest : {-lowYaw, highYaw, -lowPitch, highPitch}) {
        EXPECT_LE(largest, 10.0f + 1e-3f);
        EXPECT_GT(largest, 8.0f);
    }
}

// A refused aim does not push the next one an interval away: the next granted frame aims.
TEST_F(Shooter, ARefusedAimIsTakenAtTheNextGrantedFrame) {
    CShooterAgent* agent = Arm(CVector3(8, 0, 2), CVector3(8, 0, 6), {{"GunRange", "10"}});
    ASSERT_NE(agent, nullptr);
    shooter->frozen = true;
    RunUntil([&] { return agent->IsFiring(); }, 20);
    ASSERT_TRUE(agent->IsFiring());
    const float aimedAt = GetFrameStartTime();
    CTimeManager* tm = PeekTimeManager();
    const int32_t task = tm->FindAperiodicTask(kTask);
    tm->SetAperiodicMaxCall(task, 0);
    target->Place(CVector3(12, 0, 6));
    // The interval is 0.5, so 0.52 is just past the moment when the aim fell due.
    while (GetFrameStartTime() < aimedAt + 0.52f)
        Frame(); // the aim fell due and was refused
    // The target has moved, but the refused aim must leave the old yaw in place.
    EXPECT_FLOAT_EQ(agent->GetAimYaw(), 0.0f);
    tm->SetAperiodicMaxCall(task, 10);
    Frame();
    // One granted frame is enough. Had the refusal restarted the interval, the yaw would still be
    // 0 here.
    EXPECT_NEAR(agent->GetAimYaw(), 45.0f, 1e-4f);
}

struct ShooterConfigCase {
    const char* what;
    // A null value stands for a key written without a value, which the agent refuses.
    std::vector<std::pair<const char*, const char*>> keys;
    const char* actionClass;
    bool withTask, withPerception, withFinder;
    // made is whether the agent exists after the spawn, canUpdate whether it has something it can
    // do. A wrong key prevents the first; a missing target or a range of 0 only the second.
    bool made, canUpdate;
};
// A case prints as its name, so that test names and listings stay the same between builds.
void PrintTo(const ShooterConfigCase& c, std::ostream* os) {
    *os << c.what;
}

class ShooterConfig : public Shooter, public ::testing::WithParamInterface<ShooterConfigCase> {};

TEST_P(ShooterConfig, Outcome) {
    const ShooterConfigCase& c = GetParam();
    MakeRoot();
    if (c.withTask)
        AddAperiodicTask(kTask);
    CConfigNode* agent =
        DefineAgent("CShooterAgent", c.withFinder, c.actionClass, c.withPerception);
    for (const auto& key : c.keys)
        Key(agent, key.first, key.second);
    ASSERT_NE(Create(), nullptr);
    ASSERT_NE(Enlist("target", CVector3(4, 0, 4), 2), nullptr);
    // Stands at the origin, where the bot is placed too, for the row whose target is at distance
    // zero and so gives no direction to aim in.
    ASSERT_NE(Enlist("twin", CVector3(0, 0, 0), 2), nullptr);
    Mover* entity = Spawn("bot", "Bot");
    ASSERT_NE(entity, nullptr);
    entity->Place(CVector3(0, 0, 0));
    Frame();
    CShooterAgent* shooterAgent = AgentOf<CShooterAgent>(entity);
    // Stops the test when the agent exists against expectation or is missing, so the pointer is
    // used only in rows that expect an agent.
    ASSERT_EQ(shooterAgent != nullptr, c.made);
    if (shooterAgent) {
        EXPECT_EQ(shooterAgent->CanUpdate(), c.canUpdate);
    }
}

// The five flags of a row are task, perception, path finder, made and canUpdate, in this order.
// The steering row also spells the key and the target's name in another case, so both lookups must
// ignore case.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShooterConfig,
    ::testing::Values(
        ShooterConfigCase{
            "ready", {{"TargetBot", "target"}}, "RotateShootSet", true, true, true, true, true},
        ShooterConfigCase{"steering_set",
                          {{"targetbot", "TARGET"}},
                          "SteerShootSet",
                          true,
                          true,
                          true,
                          true,
                          true},
        ShooterConfigCase{"no_target", {}, "RotateShootSet", true, true, true, true, false},
        ShooterConfigCase{"target_at_distance_zero",
                          {{"TargetBot", "twin"}},
                          "RotateShootSet",
                          true,
                          true,
                          true,
                          true,
                          false},
        ShooterConfigCase{"gun_range_zero",
                          {{"TargetBot", "target"}, {"GunRange", "0"}},
                          "RotateShootSet",
                          true,
                          true,
                          true,
                          true,
                          false},
        ShooterConfigCase{"unknown_target",
                          {{"TargetBot", "nobody"}},
                          "RotateShootSet",
                          true,
                          true,
                          true,
                          false,
                          false},
        ShooterConfigCase{
            "unknown_key", {{"Range", "3"}}, "RotateShootSet", true, true, true, false, false},
        ShooterConfigCase{"key_without_value",
                          {{"GunRange", nullptr}},
                          "RotateShootSet",
                          true,
                          true,
                          true,
                          false,
                          false},
        ShooterConfigCase{"no_shoot_action", {}, "RotateSpeedSet", true, true, true, false, false},
        ShooterConfigCase{"no_rotation_action", {}, "ShootOnlySet", true, true, true, false, false},
        ShooterConfigCase{
            "task_not_declared", {}, "RotateShootSet", false, true, true, false, false},
        ShooterConfigCase{"no_perception", {}, "RotateShootSet", true, false, true, false, false},
        ShooterConfigCase{"no_path_finder", {}, "RotateShootSet", true, true, false, false, false}),
    [](const ::testing::TestParamInfo<ShooterConfigCase>& info) {
        // The framework accepts only letters, digits and underscores in these names and wants them
        // unique, which is why the case names contain no spaces.
        return std::string(info.param.what);
    });

} // namespace
} // namespace AgentTesting
