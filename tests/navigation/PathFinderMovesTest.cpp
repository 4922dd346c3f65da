// Move policies, direct-move tests, hole detection, obstacle avoidance and the conversion of
// a move into actions, each asked directly of a path finder in a running world.
#include "tests/support/LoopFixture.h"

#include <cmath>

namespace AgentTesting {
namespace {

class PathFinderMoves : public LoopFixture {
protected:
    void SetUp() override {
        LoopFixture::SetUp();
        MakeRoot();
    }
    // A walker at at, facing yaw, whose path finder was asked once for goal (so that its
    // position and goal are those of a call).
    Mover* Ready(const CVector3& at, const CVector3& goal, float yaw = 0.0f) {
        if (!world && !Create())
            return nullptr;
        Mover* walker = Spawn(("walker" + std::to_string(spawned++)).c_str());
        if (!walker || !FinderOf(walker))
            return nullptr;
        walker->Place(at, yaw);
        FinderOf(walker)->FindNextMove(goal);
        return walker;
    }
    // Hands one more key to a path finder already made.
    static bool Configure(CPathFinder* f, const char* tag, const char* value) {
        CConfigNode scratch;
        return f->ReadParameter(Key(&scratch, tag, value));
    }
    int spawned = 0;
};

TEST_F(PathFinderMoves, VisibleMoveSlowsDownNearItsAim) {
    Mover* w = Ready(CVector3(0, 0, 0), CVector3(14, 0, 14));
    ASSERT_NE(w, nullptr);
    CPathFinder* f = FinderOf(w);
    const float max = w->Attribute<CEntityMaxSpeed>()->value;
    PathMove move;
    CPathFinder::VisibleMove(f, move, CVector3(1, 0, 0));
    EXPECT_FLOAT_EQ(move.speed, 0.5f * max); // 1 u: within "DistSlowDown"
    CPathFinder::VisibleMove(f, move, CVector3(1.01f, 0, 0));
    EXPECT_FLOAT_EQ(move.speed, max);
    EXPECT_FLOAT_EQ(move.direction.x, 1.0f);
    // One ahead and one up: the direction is flattened, not renormalised.
    CPathFinder::VisibleMove(f, move, CVector3(1, 1, 0));
    EXPECT_FLOAT_EQ(move.direction.y, 0.0f);
    EXPECT_NEAR(Length(move.direction), std::sqrt(0.5f), 1e-6f);
    EXPECT_FLOAT_EQ(move.speed, max);

    Mover* near = Ready(CVector3(0, 0, 0), CVector3(2.5f, 0, 0));
    PathMove toGoal;
    CPathFinder::VisibleMove(FinderOf(near), toGoal, CVector3(2.5f, 0, 0));
    EXPECT_FLOAT_EQ(toGoal.speed, 0.5f * max); // the goal's 3 u
    // An aim at the entity itself gives no direction: stand still.
    PathMove still;
    still.direction = CVector3(0, 0, 1);
    CPathFinder::VisibleMove(FinderOf(near), still, CVector3(0, 0, 0));
    EXPECT_EQ(still.speed, 0.0f);
    EXPECT_TRUE(std::isfinite(still.direction.x));
}

TEST_F(PathFinderMoves, InvisibleMoveProbesSideways) {
    Mover* w = Ready(CVector3(0, 0, 0), CVector3(14, 0, 0));
    ASSERT_NE(w, nullptr);
    CPathFinder* f = FinderOf(w);
    PathMove move;
    // Nothing in the way: the first side point, 5 u ahead and a third of that to the side.
    CPathFinder::InvisibleMove(f, move, CVector3(10, 0, 0));
    CVector3 p1 = NormalizeVector(CVector3(5, 0, 5 * 0.33333334f));
    EXPECT_NEAR(move.direction.x, p1.x, 1e-5f);
    EXPECT_NEAR(move.direction.z, p1.z, 1e-5f);
    EXPECT_FLOAT_EQ(move.speed, w->Attribute<CEntityMaxSpeed>()->value);
    // Toward an aim above, the direction keeps its climb.
    CPathFinder::InvisibleMove(f, move, CVector3(10, 5, 0));
    const CVector3 n = NormalizeVector(CVector3(10, 5, 0));
    const CVector3 up = 5.0f * n + (5.0f * 0.33333334f) * CrossProduct(n, CVector3(0, 1, 0));
    EXPECT_NEAR(move.direction.y, NormalizeVector(up).y, 1e-5f);
    // Both rays hit at the same fraction: the second side point.
    host().forceRay = true;
    host().forcedDistance = 1.0f;
    CPathFinder::InvisibleMove(f, move, CVector3(10, 0, 0));
    EXPECT_NEAR(move.direction.z, -p1.z, 1e-5f);
    // A wall on the first side only: the second side is free.
    host().forceRay = false;
    host().boxes.push_back({CVector3(3, -1, 0.5f), CVector3(4, 1, 3)});
    CPathFinder::InvisibleMove(f, move, CVector3(10, 0, 0));
    EXPECT_NEAR(move.direction.z, -p1.z, 1e-5f);
}

TEST_F(PathFinderMoves, StopAndRelaunchPathAsksForANewPlan) {
    Mover* w = Ready(CVector3(3, 0, 1), CVector3(14, 0, 0));
    ASSERT_NE(w, nullptr);
    CPathFinder* f = FinderOf(w);
    PathMove move;
    move.speed = 1.0f;
    move.direction = CVector3(1, 0, 0);
    CPathFinder::StopAndRelaunchPath(f, move, CVector3(10, 0, 0));
    EXPECT_EQ(move.speed, 0.0f);
    EXPECT_EQ(move.direction, CVector3(1, 0, 0));
    EXPECT_EQ(f->GetSubGoal(), CVector3(3, 0, 1));
    EXPECT_TRUE(f->IsReplanRequested());
}

TEST_F(PathFinderMoves, SteeringAndAcceleration) {
    WalkerDefinition()->GetChild("ActionClass")->SetValue("SteerAccelSet");
    Mover* w = Ready(CVector3(0, 0, 0), CVector3(14, 0, 0));
    ASSERT_NE(w, nullptr);
    CPathFinder* f = FinderOf(w);
    const CActionSet* set = f->GetActionSet();
    struct Case {
        float moveYaw;
        float expected;
    } cases[] = {{0, 0.0f}, {45, 1.0f}, {-45, -1.0f}, {22.5f, 0.5f}, {-90, -1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moveYaw);
        PathMove move;
        move.direction = AnglesToDirection(CVector3(0, c.moveYaw, 0));
        move.speed = 1.0f;
        ASSERT_TRUE(f->ApplyMove(move));
        EXPECT_NEAR(set->Get<CActionSteering>()->value, c.expected, 1e-5f);
        EXPECT_TRUE(set->Get<CActionSteering>()->isSet);
    }
    // Yaws across the fold: 170 from -170 is 20 degrees the other way.
    w->Place(CVector3(0, 0, 0), -170.0f);
    PathMove move;
    move.direction = AnglesToDirection(CVector3(0, 170, 0));
    ASSERT_TRUE(f->ApplyMove(move));
    EXPECT_NEAR(set->Get<CActionSteering>()->value, -20.0f / 45.0f, 1e-4f);

    // Acceleration: the sign of the wanted change.
    w->SetSpeed(1.0f);
    for (float speed : {2.0f, 0.5f, 1.0f}) {
        move.speed = speed;
        f->ApplyMove(move);
        EXPECT_EQ(set->Get<CActionAcceleration>()->value, speed > 1.0f   ? 1.0f
                                                          : speed < 1.0f ? -1.0f
                                                                         : 0.0f);
    }
}

TEST_F(PathFinderMoves, RotationTurnsAtMostMaxDeltaAngle) {
    Mover* w = Ready(CVector3(0, 0, 0), CVector3(14, 0, 0));
    ASSERT_NE(w, nullptr);
    CPathFinder* f = FinderOf(w);
    const CActionSet* set = f->GetActionSet();
    w->Place(CVector3(0, 0, 0), 10.0f);
    PathMove move;
    move.speed = 2.0f;
    move.direction = AnglesToDirection(CVector3(0, 100, 0)); // 90 degrees to the right
    ASSERT_TRUE(f->ApplyMove(move));
    EXPECT_NEAR(set->Get<CActionRotate>()->yaw, 55.0f, 1e-4f);
    EXPECT_NEAR(set->Get<CActionSpeed>()->value, 1.0f, 1e-5f); // speed halved
    move.speed = 2.0f;
    move.direction = AnglesToDirection(CVector3(0, -20, 0)); // 30 to the left: in reach
    ASSERT_TRUE(f->ApplyMove(move));
    EXPECT_NEAR(set->Get<CActionRotate>()->yaw, -20.0f, 1e-4f);
    EXPECT_FLOAT_EQ(set->Get<CActionSpeed>()->value, 2.0f);
    move.direction = AnglesToDirection(CVector3(0, 190, 0)); // straight behind
    ASSERT_TRUE(f->ApplyMove(move));
    EXPECT_NEAR(std::fabs(set->Get<CActionRotate>()->yaw - 10.0f), 45.0f, 1e-4f);
    // A turn in reach across 180 degrees is folded back into [-180, 180].
    w->Place(CVector3(0, 0, 0), 170.0f);
    move.direction = AnglesToDirection(CVector3(0, 200, 0));
    ASSERT_TRUE(f->ApplyMove(move));
    EXPECT_NEAR(set->Get<CActionRotate>()->yaw, -160.0f, 1e-3f);
}

TEST_F(PathFinderMoves, MaxDeltaAngleZeroGivesNoNaN) {
    Key(Finder(), "MaxDeltaAngle", "0");
    Mover* w = Ready(CVector3(0, 0, 0), CVector3(14, 0, 0));
    ASSERT_NE(w, nullptr);
    CPathFinder* f = FinderOf(w);
    const CActionSet* set = f->GetActionSet();
    w->Place(CVector3(0, 0, 0), 90.0f);
    for (float yaw : {90.0f, 120.0f}) {
        PathMove move;
        move.speed = 2.0f;
        move.direction = AnglesToDirection(CVector3(0, yaw, 0));
        ASSERT_TRUE(f->ApplyMove(move));
        EXPECT_TRUE(std::isfinite(set->Get<CActionSpeed>()->value)) << yaw;
        EXPECT_TRUE(std::isfinite(set->Get<CActionRotate>()->yaw)) << yaw;
    }
    // A whole frame loop with it stays finite too.
    BrainOf(w)->hasGoal = true;
    BrainOf(w)->goal = CVector3(14, 0, 14);
    for (int i = 0; i < 20; ++i)
        Frame();
    EXPECT_TRUE(std::isfinite(w->GetPosition().x));
}

TEST_F(PathFinderMoves, DetectHoleAtTheLedge) {
    AddFloor(-10, 6, -10, 10); // the floor ends at x = 6
    Mover* w = Ready(CVector3(4, 0, 0), CVector3(14, 0, 0));
    ASSERT_NE(w, nullptr);
    CPathFinder* f = FinderOf(w);
    host().segmentTests = 0;
    EXPECT_TRUE(f->DetectHole(CVector3(8, 0, 0)));
    host().segmentTests = 0;
    EXPECT_FALSE(f->DetectHole(CVector3(5.9f, 0, 0)));
    // 1.5 u away: one side only, probed at 0 and 1 u.
    host().segmentTests = 0;
    EXPECT_FALSE(f->DetectHole(CVector3(5.5f, 0, 0)));
    EXPECT_EQ(host().segmentTests, 2u);
    // Straight up or at the entity: no side, no hole.
    EXPECT_FALSE(f->DetectHole(CVector3(4, 3, 0)));
    EXPECT_FALSE(CPathFinder::VisibleWithoutHoleGo(f, CVector3(8, 0, 0)));
    EXPECT_TRUE(CPathFinder::VisibleWithoutHoleGo(f, CVector3(5.9f, 0, 0)));
    EXPECT_TRUE(CPathFinder::AlwaysGo(f, CVector3(8, 0, 0)));
    // A wall in the way fails passability.
    host().boxes.push_back({CVector3(4.5f, -1, -1), CVector3(5, 2, 1)});
    EXPECT_FALSE(CPathFinder::VisibleGo(f, CVector3(5.9f, 0, 0)));
}

TEST_F(PathFinderMoves, HoleProbesBesideTheWayAndBelowTheFeet) {
    Key(WalkerDefinition(), "Height", "1.8"); // probes reach 0.5 + 0.9 and 0.6 + 0.9 down
    Mover* w = Ready(CVector3(4, 0, 0), CVector3(14, 0, 0));
    ASSERT_NE(w, nullptr);
    CPathFinder* f = FinderOf(w);
    // Ground only on the left of the way (z above -0.5): the right-hand probes, 0.7 off, find
    // none; probes half a width off find it.
    host().boxes.push_back({CVector3(-10, -1.5f, -0.5f), CVector3(20, -0.5f, 10)});
    EXPECT_TRUE(f->DetectHole(CVector3(8, 0, 0)));
    ASSERT_TRUE(Configure(f, "WidthRatioForHoleDetection", "0.5"));
    EXPECT_FALSE(f->DetectHole(CVector3(8, 0, 0)));
    ASSERT_TRUE(Configure(f, "WidthRatioForHoleDetection", "1"));

    // Ground near the feet at -0.5 and, from x = 6 on, lower: the middle probe at x = 8
    // reaches 1.5 down.
    struct Case {
        float lowTop;
        bool hole;
    } cases[] = {{-1.45f, false}, {-1.55f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lowTop);
        host().boxes.clear();
        host().boxes.push_back({CVector3(-10, -1.5f, -10), CVector3(6, -0.5f, 10)});
        host().boxes.push_back({CVector3(6, c.lowTop - 1, -10), CVector3(20, c.lowTop, 10)});
        EXPECT_EQ(f->DetectHole(CVector3(10, 0, 0)), c.hole);
    }
}

TEST_F(PathFinderMoves, HoleCheckProbesOnlyOffTheEdge) {
    AddFloor(-10, 5.5f, -10, 20);
    // Sideways off the followed edge, 3 u from it, the way ahead crossing the ledge.
    Key(Finder(), "HoleDistToEdge", "1");
    Mover* w = Ready(CVector3(0, 0, 0), CVector3(14, 0, 0));
    ASSERT_NE(w, nullptr);
    CPathFinder* f = FinderOf(w);
    ASSERT_GE(f->GetPointIndex(), 1);
    const CPathBuffer& path = f->GetPath();
    // On the edge: no probe.
    host().segmentTests = 0;
    EXPECT_TRUE(CPathFinder::HoleCheck(f, CVector3(8, 0, 0)));
    EXPECT_EQ(host().segmentTests, 0u);
    EXPECT_EQ(f->GetSubgoalCountdown(), 0u);
    // Off the edge, toward the ledge: a hole, and the countdown is set.
    w->Place(CVector3(path.positions[0].x + 1, 0, path.positions[0].z + 3));
    f->FindNextMove(CVector3(14, 0, 0));
    ASSERT_GE(f->GetPointIndex(), 1);
    EXPECT_FALSE(CPathFinder::HoleCheck(f, CVector3(9, 0, 3)));
    EXPECT_EQ(f->GetSubgoalCountdown(), 2u);
    EXPECT_TRUE(CPathFinder::HoleCheck(f, CVector3(2, 0, 3)));

    // Up to "DistStop" behind the edge's start still counts as on the edge.
    Mover* back = Ready(CVector3(0, 0, 0), CVector3(14, 0, 0));
    ASSERT_NE(back, nullptr);
    CPathFinder* b = FinderOf(back);
    const int32_t index = b->GetPointIndex();
    ASSERT_GE(index, 1);
    const CVector3 start = b->GetPath().positions[index - 1];
    const CVector3 behind = NormalizeVector(start - b->GetPath().positions[index]);
    struct Case {
        float distance;
        bool probed;
    } cases[] = {{0.7f, false}, {0.8f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        back->Place(start + c.distance * behind);
        b->FindNextMove(CVector3(14, 0, 0));
        ASSERT_EQ(b->GetPointIndex(), index);
        host().segmentTests = 0;
        EXPECT_EQ(CPathFinder::HoleCheck(b, CVector3(12, 0, 0)), !c.probed);
        EXPECT_EQ(host().segmentTests > 0, c.probed);
        EXPECT_EQ(b->GetSubgoalCountdown(), c.probed ? 2u : 0u);
    }
}

TEST_F(PathFinderMoves, AHoleOffTheEdgeMakesTheNextChecksStepByStep) {
    Key(Finder(), "NextSubgoal", "ComplexCheck");
    Key(Finder(), "NbMaxSubgoal", "2");
    root->GetChild("TimeMgt")
        ->FindChild("Periodic", "CPathFinder::FindNextMove::CheckAccident")
        ->GetChild("Period")
        ->SetValue("1000000");
    const CVector3 goal(14, 0, 0);
    Mover* w = Ready(CVector3(0, 0, 0), goal, 90.0f);
    ASSERT_NE(w, nullptr);
    CPathFinder* f = FinderOf(w);
    ASSERT_EQ(f->GetPointIndex(), 2); // two points skipped at once
    // A call in the same frame only records where the entity stands, 3 u off its edge.
    w->Place(CVector3(3, 0, 3), 90.0f);
    f->FindNextMove(goal);
    ASSERT_EQ(f->GetPointIndex(), 2);
    // No ground anywhere: a hole toward the sub-goal.
    EXPECT_FALSE(CPathFinder::HoleCheck(f, CVector3(4, 0, 0)));
    ASSERT_EQ(f->GetSubgoalCountdown(), 2u);

    // The next due checks: the configured one (two points on), then the one-step check
    // until the index moves, then the configured one again.
    auto dueCall = [&](const CVector3& at) {
        w->Place(at, 90.0f);
        host().now += 0.2;
        PeekTimeManager()->BeginFrame();
        f->FindNextMove(goal);
    };
    dueCall(CVector3(2.5f, 0, 0));
    EXPECT_EQ(f->GetPointIndex(), 4);
    EXPECT_EQ(f->GetSubgoalCountdown(), 1u);
    dueCall(CVector3(2.6f, 0, 0)); // far from (8, 0, 0): the one-step check keeps it
    EXPECT_EQ(f->GetPointIndex(), 4);
    EXPECT_EQ(f->GetSubgoalCountdown(), 1u);
    dueCall(CVector3(7.5f, 0, 0)); // within "DistStop": one step
    EXPECT_EQ(f->GetPointIndex(), 5);
    EXPECT_EQ(f->GetSubgoalCountdown(), 0u);
    dueCall(CVector3(7.6f, 0, 0));
    EXPECT_EQ(f->GetPointIndex(), 7);
}

TEST_F(PathFinderMoves, ObstacleScanSeesWhatClosesInAhead) {
    Key(Finder(), "SimpleMove", "VisibleAvoidDynMove");
    Mover* a = Ready(CVector3(0, 0, 0), CVector3(14, 0, 0), 90.0f); // facing +x
    ASSERT_NE(a, nullptr);
    Mover* b = Ready(CVector3(2, 0, 0), CVector3(0, 0, 0), -90.0f);
    ASSERT_NE(b, nullptr);
    CPathFinder* f = FinderOf(a);
    a->SetSpeed(1.0f);
    b->SetSpeed(1.0f);
    PathMove move;
    CPathFinder::VisibleAvoidDynMove(f, move, CVector3(14, 0, 0));
    EXPECT_TRUE(f->IsObstacleFound());
    ASSERT_EQ(f->GetObstacleCount(), 1);
    EXPECT_EQ(f->GetObstacle(0), b);
    EXPECT_TRUE(f->IsAvoiding());
    // Turning away on the horizontal perpendicular, toward -z here.
    EXPECT_LT(f->GetAvoidanceDirection().z, 0.0f);
    EXPECT_NEAR(Length(f->GetAvoidanceDirection()), 1.0f, 1e-5f);

    // Side by side is not ahead; beyond five widths is not near.
    b->Place(CVector3(0, 0, 2), -90.0f);
    b->SetSpeed(1.0f);
    CPathFinder::VisibleAvoidDynMove(f, move, CVector3(14, 0, 0));
    EXPECT_FALSE(f->IsObstacleFound());
    b->Place(CVector3(3.6f, 0, 0), -90.0f);
    CPathFinder::VisibleAvoidDynMove(f, move, CVector3(14, 0, 0));
    EXPECT_FALSE(f->IsObstacleFound());
    // Nothing listed: the avoidance goes on until "DynDelayTime" passed, then a straight move.
    EXPECT_TRUE(f->IsAvoiding());
    host().now += 0.3;
    PeekTimeManager()->BeginFrame();
    CPathFinder::VisibleAvoidDynMove(f, move, CVector3(14, 0, 0));
    EXPECT_TRUE(f->IsAvoiding());
    host().now += 0.2;
    PeekTimeManager()->BeginFrame();
    CPathFinder::VisibleAvoidDynMove(f, move, CVector3(14, 0, 0));
    EXPECT_FALSE(f->IsAvoiding());
    CPathFinder::VisibleAvoidDynMove(f, move, CVector3(14, 0, 0));
    EXPECT_NEAR(move.direction.x, 1.0f, 1e-6f);

    // An entity of a class mask without the path finder's bit is ignored.
    b->Place(CVector3(2, 0, 0), -90.0f);
    b->SetSpeed(1.0f);
    b->SetClassMask(1);
    CPathFinder::VisibleAvoidDynMove(f, move, CVector3(14, 0, 0));
    EXPECT_FALSE(f->IsObstacleFound());
}

TEST_F(PathFinderMoves, EncounterTimesAgainstTheTriggers) {
    // Widths 1: encounter radius 1.5. The other, 4 ahead, closes in at 1 u/s: the entities
    // meet at t = 2.5 (and part at 5.5); with the entity itself walking at 1 u/s, at 1.25.
    Key(WalkerDefinition(), "Width", "1");
    struct Case {
        const char* tag;
        const char* value;
        float ownSpeed;
        float aimDistance;
        bool listed;
    } cases[] = {
        {"TimeMaxTrigger", "2.5", 0, 10, false}, {"TimeMaxTrigger", "2.51", 0, 10, true},
        {"TimeMaxTrigger", "3", 0, 10, true},    {"TimeMinTrigger", "2.5", 0, 10, false},
        {"TimeMinTrigger", "2.4", 0, 10, true},  {"TimeMaxTrigger", "10", 1, 1, false},
        {"TimeMaxTrigger", "10", 1, 1.3f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " " + c.value + " speed " + std::to_string(c.ownSpeed) +
                     " aim " + std::to_string(c.aimDistance));
        Mover* a = Ready(CVector3(0, 0, 0), CVector3(14, 0, 0), 90.0f);
        Mover* b = Ready(CVector3(4, 0, 0), CVector3(0, 0, 0), -90.0f);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        a->SetDirection(CVector3(1, 0, 0));
        b->SetDirection(CVector3(-1, 0, 0));
        a->SetSpeed(c.ownSpeed);
        b->SetSpeed(1.0f);
        CPathFinder* f = FinderOf(a);
        ASSERT_TRUE(Configure(f, c.tag, c.value));
        PathMove move;
        CPathFinder::VisibleAvoidDynMove(f, move, CVector3(c.aimDistance, 0, 0));
        EXPECT_EQ(f->GetObstacleCount(), c.listed ? 1 : 0);
        EXPECT_EQ(f->IsObstacleFound(), c.listed);
        DestroyEntity(a);
        DestroyEntity(b);
    }
}

TEST_F(PathFinderMoves, AvoidanceWeighsTheGoalAgainstTheSideway) {
    struct Case {
        const char* ratio;
        float speedFactor;
    } cases[] = {{"0.5", 1.0f}, {"0.25", 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        Mover* a = Ready(CVector3(0, 0, 0), CVector3(14, 0, 0), 90.0f);
        Mover* b = Ready(CVector3(2, 0, 0), CVector3(0, 0, 0), -90.0f);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        a->SetDirection(CVector3(1, 0, 0));
        b->SetDirection(CVector3(-1, 0, 0));
        a->SetSpeed(1.0f);
        b->SetSpeed(1.0f);
        CPathFinder* f = FinderOf(a);
        ASSERT_TRUE(Configure(f, "DynRatioAttrRep", c.ratio));
        PathMove move;
        CPathFinder::VisibleAvoidDynMove(f, move, CVector3(14, 0, 0));
        ASSERT_TRUE(f->IsObstacleFound());
        // k toward the goal (+x), 1 - k sideways (-z).
        const float k = std::strtof(c.ratio, nullptr);
        const CVector3 expected = NormalizeVector(CVector3(k, 0, -(1 - k)));
        const CVector3& got = f->GetAvoidanceDirection();
        EXPECT_NEAR(got.x, expected.x, 1e-5f);
        EXPECT_NEAR(got.z, expected.z, 1e-5f);
        // Close to the heading it is taken at full speed; farther, halfway and at half speed.
        const float max = a->Attribute<CEntityMaxSpeed>()->value;
        EXPECT_FLOAT_EQ(move.speed, c.speedFactor * max);
        const CVector3 direction =
            c.speedFactor == 1.0f ? expected : 0.5f * (expected + CVector3(1, 0, 0));
        EXPECT_NEAR(move.direction.x, direction.x, 1e-5f);
        EXPECT_NEAR(move.direction.z, direction.z, 1e-5f);
        DestroyEntity(a);
        DestroyEntity(b);
    }
}

} // namespace
} // namespace AgentTesting
