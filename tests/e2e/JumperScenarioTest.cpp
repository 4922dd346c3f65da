// The Jumper over a crate: with the opening beside the crate gates of partition Q and the jump
// helper closed, the Jumper sent to the physics area walks to a run-up point before a gate's crate
// (state 2, its "DistGoal" lowered for the approach), waits (3), jumps (5), lands on the floor
// beyond, gets its "DistGoal" back and walks on to (19.0, 2.19, 6.06); each step within its bound.

#include "ScenarioSupport.h"

namespace E2E {
namespace {

using JumperScenario = Scenario;

TEST_F(JumperScenario, JumpsOverTheCrateLandsAndGetsItsGoalDistanceBack) {
    const CVector3 goal(19.0f, 2.19f, 6.06f);
    std::string states;
    float distGoal = 0.0f, approachDistGoal = 0.0f, distGoalAfterJump = -1.0f;
    long jumpStart = -1;
    // From the click to the plan: failing go-to updates and the search.
    Leg step{"the search", 0, 10.0};
    bool needRoute = false, failed = false, reached = false;
    CVector3 landing, runUp, crateAt;
    float floorAtRunUp = 0.0f, highest = -1e9f;
    CVector3 landedAt;
    bool landed = false;

    ClickArea(5, kJumper, 1);
    onFrame = [&](long frame) {
        CSoldierBrain* brain = Brain(kJumper);
        Zelm::CPathFinder* finder = FinderOf(brain);
        if (!brain || !finder || !brain->GetEntity())
            return false;
        const CVector3 at = brain->GetEntity()->GetPosition();
        if (frame == 0) {
            EXPECT_GT(CloseOpeningBesideTheCrateGates(finder->GetGraph()), 0);
            // Its jump helper would take it round by the upper floor.
            EXPECT_GT(CloseEdgesOf(dynamic_cast<Zelm::CPathObject*>(Entity("JumpHelper0"))), 0);
            distGoal = finder->GetDistGoal();
            return true;
        }
        if (frame < 6)
            return true;
        const int32_t state = brain->GetComplexState();
        const char c = char('0' + state);
        if (states.empty() || states.back() != c) {
            const char before = states.empty() ? ' ' : states.back();
            states += c;
            std::printf("frame %ld state %d at %s\n", frame, state, Text(at).c_str());
            step.start = frame;
            if (state == CSoldierBrain::GoToNextCrate) {
                step.Begin(frame, "the run-up", 1.0);
                needRoute = true;
            } else if (state == CSoldierBrain::WaitBeforeAction) {
                step.Begin(frame, "the wait", 1.5 + 2 * kFrameTime);
                approachDistGoal = finder->GetDistGoal();
                runUp = at;
                floorAtRunUp = at.y;
                landing = brain->GetLandingPoint();
                crateAt = ToVector(PositionOf(brain->GetChosenCrate()->GetClump()));
            } else if (state == CSoldierBrain::WaitAfterJump) {
                step.Begin(frame, "the jump", 1.6 + 2 * kFrameTime);
                jumpStart = frame;
                distGoalAfterJump = finder->GetDistGoal();
            } else if (before == '5' || (state == CSoldierBrain::Trivial && jumpStart >= 0)) {
                step.Begin(frame, "the way on", 10.0 + 1.0);
                needRoute = true;
            }
        }
        // Landed: back at the run-up's height once over the crate.
        if (jumpStart >= 0 && !landed) {
            highest = std::max(highest, at.y);
            if (highest > floorAtRunUp + 1.0f && std::fabs(at.y - floorAtRunUp) < 0.15f) {
                landed = true;
                landedAt = at;
                std::printf("frame %ld landed at %s, %.2f s after the jump\n", frame,
                            Text(at).c_str(), (frame - jumpStart) * double(kFrameTime));
            }
        }
        if (needRoute && frame > step.start &&
            (state == CSoldierBrain::GoToNextCrate || state == CSoldierBrain::Trivial)) {
            if (RouteMissing(step, frame, kJumper)) {
                failed = true;
                return false;
            }
            needRoute = false;
        }
        if (TurnedAtPhysicsArea(brain, goal, at)) {
            reached = true;
            return false;
        }
        if (StepOverran(step, frame, "Jumper", at, state)) {
            failed = true;
            return false;
        }
        return true;
    };
    maxFrames = 60 * 60 * 4;
    RunRecorded();
    ASSERT_TRUE(InitSucceeded());
    EXPECT_FALSE(failed);
    EXPECT_TRUE(reached);
    EXPECT_NE(states.find("235"), std::string::npos) << "states " << states;
    // The approach lowers "DistGoal" to 0.25; the jump gives the configured value back.
    EXPECT_NEAR(approachDistGoal, 0.25f, 1e-4f);
    EXPECT_FLOAT_EQ(distGoalAfterJump, distGoal);
    EXPECT_GT(distGoal, 0.25f);
    ASSERT_TRUE(landed);
    // Over the crate (its top 1 above its centre), down on the floor beyond it near the point
    // aimed at.
    EXPECT_GT(highest, crateAt.y + 1.0f) << "the Jumper did not rise above the crate";
    const float side = (landedAt.x - crateAt.x) * (runUp.x - crateAt.x) +
                       (landedAt.z - crateAt.z) * (runUp.z - crateAt.z);
    EXPECT_LT(side, 0.0f) << "landed at " << Text(landedAt) << " on the run-up's side of the crate "
                          << Text(crateAt);
    EXPECT_LT(Horizontal(landedAt, landing), 1.5f)
        << "landed at " << Text(landedAt) << ", aimed at " << Text(landing);
}

} // namespace
} // namespace E2E
