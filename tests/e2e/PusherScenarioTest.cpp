// The Pusher with crates blocking its way: with the opening beside the crate gates of the crate
// room's partition Q closed, the only ways east go through the gates, each held by a crate. Sent
// to the physics area, the Pusher searches a plan (state 1), walks to the push position of the
// crate it chose (2), waits (3) and pushes it (4) at 4 times the push face's normal, then walks
// the way now free (6) and reaches (19.0, 2.19, 6.06); each step within its bound. Its walk to
// the crate goes through the doors, whose leaves it pushes open.

#include "ScenarioSupport.h"

#include "framework/objects/GameClump.h"
#include "platform/physics/Physics.h"

namespace E2E {
namespace {

using PusherScenario = Scenario;

TEST_F(PusherScenario, PushesTheBlockingCrateAsideAndReachesThePhysicsArea) {
    const CVector3 goal(19.0f, 2.19f, 6.06f);
    std::vector<int32_t> states;
    // From the click to the plan: failing go-to updates and the search.
    Leg step{"the search", 0, 10.0};
    CPhysicsPathObject* crate = nullptr;
    Engine::V3 crateAtPush{}, crateAfterPush{}, normal{};
    int pushFrames = 0;
    float fastestAlong = 0.0f, worstAcross = 0.0f;
    bool reached = false, failed = false, needRoute = false;

    ClickArea(5, kPusher, 1);
    onFrame = [&](long frame) {
        CSoldierBrain* brain = Brain(kPusher);
        if (!brain || !brain->GetEntity())
            return false;
        const CVector3 at = brain->GetEntity()->GetPosition();
        if (frame == 0) {
            EXPECT_GT(CloseOpeningBesideTheCrateGates(FinderOf(brain)->GetGraph()), 0);
            return true;
        }
        if (frame < 6)
            return true;
        const int32_t state = brain->GetComplexState();
        if (states.empty() || states.back() != state) {
            states.push_back(state);
            std::printf("frame %ld state %d at %s\n", frame, state, Text(at).c_str());
            const bool afterPush = states.size() >= 2 && states[states.size() - 2] == 4;
            if (afterPush && crate)
                crateAfterPush = PositionOf(crate->GetClump());
            if (state == CSoldierBrain::GoToNextCrate) {
                crate = brain->GetChosenCrate();
                // The approach target comes at the next think.
                step.Begin(frame, "the walk to the push position", 1.0);
                needRoute = true;
            } else if (state == CSoldierBrain::WaitBeforeAction) {
                step.Begin(frame, "the wait", 1.5 + 2 * kFrameTime);
            } else if (state == CSoldierBrain::PushCrate) {
                step.Begin(frame, "the push", 1.0 + 2 * kFrameTime);
                crateAtPush = PositionOf(brain->GetChosenCrate()->GetClump());
                normal = brain->GetChosenCrate()->GetFaceDirection(brain->GetPushFace());
            } else if (afterPush || (state == CSoldierBrain::Trivial && states.size() > 1)) {
                // A new plan: a search, at most its pause.
                step.Begin(frame, "the way on", 10.0 + 1.0);
                needRoute = true;
            }
        }
        // The approach and the way on, once the target is known: as long as their routes.
        if (needRoute && frame > step.start &&
            (state == CSoldierBrain::GoToNextCrate || state == CSoldierBrain::Trivial)) {
            if (RouteMissing(step, frame, kPusher)) {
                failed = true;
                return false;
            }
            needRoute = false;
        }
        if (state == CSoldierBrain::PushCrate && brain->GetChosenCrate()) {
            // The brain gives the crate 4 x the push face's normal before each physics step;
            // after the step (the floor's friction) it moves along that normal, a little slower.
            ++pushFrames;
            Physics::ActiveRecord* record =
                Physics::GetActiveRecord(brain->GetChosenCrate()->GetClump()->body);
            const Engine::V3 v = record ? Physics::GetActiveLinearVelocity(record) : Engine::V3{};
            const float along = v.x * normal.x + v.z * normal.z;
            const float across = std::hypot(v.x - along * normal.x, v.z - along * normal.z);
            fastestAlong = std::max(fastestAlong, along);
            worstAcross = std::max(worstAcross, across);
        }
        if (TurnedAtPhysicsArea(brain, goal, at)) {
            reached = true;
            return false;
        }
        if (StepOverran(step, frame, "Pusher", at, state)) {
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
    // 1 -> 2 -> 3 -> 4, then the way now free (6), at once or after a fresh search (0, 1).
    std::string seq;
    for (int32_t s : states)
        seq += std::to_string(s);
    const size_t push = seq.find("1234");
    ASSERT_NE(push, std::string::npos) << "states " << seq;
    const std::string after = seq.substr(push + 4);
    const size_t next = after.find_first_not_of("01");
    EXPECT_TRUE(next != std::string::npos && after[next] == '6') << "states " << seq;
    ASSERT_NE(crate, nullptr);
    EXPECT_GT(pushFrames, 0);
    EXPECT_GT(fastestAlong, 3.0f) << "the crate was not pushed at 4 x the face normal";
    EXPECT_LT(fastestAlong, 4.0f + 1e-3f);
    EXPECT_LT(worstAcross, 0.5f) << "the crate was pushed across the face normal";
    const Engine::V3 moved = crateAfterPush - crateAtPush;
    EXPECT_GT(moved.x * normal.x + moved.z * normal.z, 2.0f)
        << "the crate moved " << Text(ToVector(moved));
}

} // namespace
} // namespace E2E
