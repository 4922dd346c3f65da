// The Walker left in area 0 (no click): it walks from its start to the area's first point, back
// to the second and on to the first again, each leg within 2 x its route's length over its speed
// and the waits of the objects on the route; no path it follows holds a door, a jump helper or a
// crate.

#include "ScenarioSupport.h"

namespace E2E {
namespace {

using WalkerRoundsScenario = Scenario;

TEST_F(WalkerRoundsScenario, AlternatesBetweenTheAreaPointsWithinTheBound) {
    std::vector<Leg> legs;
    std::vector<CVector3> reached;
    int forbiddenSeen = 0;
    std::string forbidden;
    bool failed = false;

    auto startLeg = [&](long frame) {
        const Leg leg = StartLeg(frame, kWalker, "leg " + std::to_string(legs.size()));
        EXPECT_TRUE(leg.route.found) << "no route to " << Text(leg.goal);
        for (const Zelm::CPathObject* o : leg.route.objects)
            EXPECT_FALSE(IsA(o, CDoorPathObject::s_classInfo) ||
                         IsA(o, CJumpPathObject::s_classInfo) ||
                         IsA(o, CPhysicsPathObject::s_classInfo))
                << "the Walker's route to " << Text(leg.goal) << " crosses " << o->GetName();
        legs.push_back(leg);
    };

    onFrame = [&](long frame) {
        CSoldierBrain* brain = Brain(kWalker);
        if (!brain || !brain->GetEntity())
            return false;
        if (frame == 0) {
            EXPECT_EQ(brain->GetArea(), 0);
            startLeg(frame);
            return true;
        }
        // The soldier's own path, every frame.
        const Route own = OwnRoute(brain);
        for (const Zelm::CPathObject* o : own.objects)
            if (IsA(o, CDoorPathObject::s_classInfo) || IsA(o, CJumpPathObject::s_classInfo) ||
                IsA(o, CPhysicsPathObject::s_classInfo)) {
                if (forbiddenSeen++ == 0)
                    forbidden = std::string(o->GetName()) + " at frame " + std::to_string(frame);
            }
        Leg& leg = legs.back();
        // The brain turns to the other point once the go-to agent reports this one reached.
        if (!(brain->GetTarget() == leg.goal)) {
            const CVector3 at = brain->GetEntity()->GetPosition();
            EXPECT_LT(Horizontal(at, leg.goal), 1.0f)
                << "leg " << legs.size() - 1 << " ended at " << Text(at) << " away from "
                << Text(leg.goal);
            reached.push_back(leg.goal);
            std::printf("reached %s at frame %ld (%.1f s)\n", Text(leg.goal).c_str(), frame,
                        leg.Elapsed(frame));
            if (reached.size() == 3)
                return false;
            startLeg(frame);
            return true;
        }
        if (leg.Over(frame)) {
            ADD_FAILURE() << "leg " << legs.size() - 1 << " to " << Text(leg.goal)
                          << " not done in " << leg.bound << " s; the Walker stands at "
                          << Text(brain->GetEntity()->GetPosition());
            failed = true;
            return false;
        }
        return true;
    };
    maxFrames = 60 * 60 * 12;
    RunRecorded();
    ASSERT_TRUE(InitSucceeded());
    EXPECT_FALSE(failed);
    EXPECT_EQ(forbiddenSeen, 0) << "the Walker's own path held " << forbidden;
    ASSERT_EQ(reached.size(), 3u);
    const CVector3 p0 = CSoldierBrain::GetAreaPoint(0, 0), p1 = CSoldierBrain::GetAreaPoint(0, 1);
    EXPECT_EQ(reached[0], p0);
    EXPECT_EQ(reached[1], p1);
    EXPECT_EQ(reached[2], p0);
}

} // namespace
} // namespace E2E
