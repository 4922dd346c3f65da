// The Pusher through the doors. Sent to the physics area, it walks from its start through door 0
// (S | C), pushing both leaves open; each door on the route to its target is crossed within the
// bound of the walk to the door's far way point (2 x that route's length over the Pusher's
// speed), and the springs close the leaves behind it within 3 s. As the level is, the crates in
// Q's gates leave the way round by the openings at z 15.5 .. 18 shorter than the one by door 1;
// with Q's opening closed, the Pusher walks to the crate it pushes through both doors.

#include "ScenarioSupport.h"

#include "platform/physics/Physics.h"

namespace E2E {
namespace {

// A door seen from a soldier: how far it is past the door's plane toward pw2, and how far aside.
struct DoorSide {
    float across = 0.0f; // along pw1 -> pw2
    float aside = 0.0f;
};
DoorSide SideOf(const CDoor& door, const CVector3& p) {
    const bool alongX = door.axis == 0; // leaves along z: the way goes along x
    const float dir = alongX ? door.pw2.x - door.pw1.x : door.pw2.z - door.pw1.z;
    DoorSide s;
    const float past = alongX ? p.x - door.position.x : p.z - door.position.z;
    s.across = dir < 0.0f ? -past : past;
    s.aside = alongX ? p.z - door.position.z : p.x - door.position.x;
    return s;
}

CDoorPathObject* PathObjectOf(const CDoor* door) {
    for (int i = 0; i < CDoorPathObject::s_list.count; ++i)
        if (CDoorPathObject::s_list.items[i]->GetUserData() == door)
            return CDoorPathObject::s_list.items[i];
    return nullptr;
}

struct Watch {
    const CDoor* door = nullptr;
    double bound = 0.0;    // seconds from the start of the walk
    double through = -1.0; // when the Pusher was past the leaves' reach
    double closed = -1.0;  // when both leaves were back near closed after that
    float widest[2] = {};
};

class DoorScenario : public Scenario {
protected:
    // Sends the Pusher to the physics area and watches every door on its route until it is
    // through them all and they are closed again; closeOpening closes Q's opening first.
    void CrossTheDoors(bool closeOpening, size_t doorsExpected) {
        const CVector3 goal(19.0f, 2.19f, 6.06f);
        std::vector<Watch> watches;
        long walkStart = -1;
        bool failed = false;
        ClickArea(5, kPusher, 1);
        onFrame = [&](long frame) {
            CSoldierBrain* brain = Brain(kPusher);
            if (!brain || !brain->GetEntity() || failed)
                return false;
            const CVector3 at = brain->GetEntity()->GetPosition();
            if (frame == 0 && closeOpening) {
                EXPECT_GT(CloseOpeningBesideTheCrateGates(FinderOf(brain)->GetGraph()), 0);
            }
            // The way is settled once the crates have linked the edges they block (four times a
            // second) and the brain has chosen: the doors of the route to its target then.
            if (walkStart < 0 && brain->GetTarget() == goal)
                walkStart = frame;
            const double t = walkStart < 0 ? 0.0 : (frame - walkStart) * double(kFrameTime);
            const int32_t state = brain->GetComplexState();
            if (walkStart >= 0 && watches.empty() && t > 0.5 &&
                (state == CSoldierBrain::Trivial || state == CSoldierBrain::GoToNextCrate)) {
                const Route own = PlanRoute(brain, at, brain->GetTarget());
                if (!own.found) {
                    ADD_FAILURE() << "no route to " << Text(brain->GetTarget()) << " at frame "
                                  << frame;
                    return false;
                }
                std::printf("frame %ld: %s\n", frame, own.Describe().c_str());
                for (int i = 0; i < Level()->doorCount; ++i) {
                    const CDoor* door = Level()->doors[i];
                    if (!own.Holds(PathObjectOf(door)))
                        continue;
                    EXPECT_LT(SideOf(*door, at).across, 0.0f) << "door " << i;
                    Watch w;
                    w.door = door;
                    const Route r = PlanRoute(brain, at, ToVector(door->pw2));
                    EXPECT_TRUE(r.Holds(PathObjectOf(door))) << "door " << i;
                    w.bound = t + TimeBound(r, SoldierCharacter(kPusher)->GetMoveSpeed());
                    std::printf("door %d at %s: %s, bound %.1f s\n", i,
                                Text(ToVector(door->position)).c_str(), r.Describe().c_str(),
                                w.bound);
                    watches.push_back(w);
                }
                EXPECT_EQ(watches.size(), doorsExpected) << own.Describe();
                if (watches.empty())
                    return false;
            }
            bool done = !watches.empty();
            for (Watch& w : watches) {
                const CDoor& door = *w.door;
                float angle[2];
                for (int k = 0; k < 2; ++k) {
                    angle[k] = std::fabs(Physics::GetJointAngle(door.hinges[k]));
                    w.widest[k] = std::max(w.widest[k], angle[k]);
                }
                const DoorSide s = SideOf(door, at);
                // Past the reach of a leaf open square and within the doorway.
                if (w.through < 0.0 && s.across > 2.0f * door.width &&
                    std::fabs(s.aside) < 2.0f * door.width + 0.5f) {
                    w.through = t;
                    std::printf("through door at %s after %.2f s (bound %.1f s); widest %.2f "
                                "and %.2f rad\n",
                                Text(ToVector(door.position)).c_str(), t, w.bound,
                                double(w.widest[0]), double(w.widest[1]));
                }
                if (w.through < 0.0 && t > w.bound) {
                    ADD_FAILURE() << "not through the door at " << Text(ToVector(door.position))
                                  << " in " << w.bound << " s; the Pusher stands at " << Text(at)
                                  << ", the leaves open " << angle[0] << " and " << angle[1];
                    failed = true;
                    return false;
                }
                if (w.through >= 0.0 && w.closed < 0.0 && angle[0] < 0.05f && angle[1] < 0.05f) {
                    w.closed = t;
                    std::printf("door at %s closed %.2f s after\n",
                                Text(ToVector(door.position)).c_str(), t - w.through);
                }
                if (w.through >= 0.0 && w.closed < 0.0 && t > w.through + 3.0) {
                    ADD_FAILURE() << "the door at " << Text(ToVector(door.position))
                                  << " is still open 3 s after the Pusher went through: "
                                  << angle[0] << " and " << angle[1];
                    failed = true;
                    return false;
                }
                done = done && w.closed >= 0.0;
            }
            return !done;
        };
        maxFrames = 60 * 60;
        RunRecorded();
        ASSERT_TRUE(InitSucceeded());
        EXPECT_FALSE(failed);
        ASSERT_EQ(watches.size(), doorsExpected);
        for (const Watch& w : watches) {
            EXPECT_GE(w.through, 0.0) << Text(ToVector(w.door->position));
            EXPECT_GE(w.closed, 0.0) << Text(ToVector(w.door->position));
            // Both leaves were pushed well open, within their limit.
            for (int k = 0; k < 2; ++k) {
                EXPECT_GT(w.widest[k], 0.5f) << Text(ToVector(w.door->position)) << " leaf " << k;
                EXPECT_LT(w.widest[k], float(M_PI) / 2 + 0.05f);
            }
        }
    }
};

TEST_F(DoorScenario, PusherSentToThePhysicsAreaGoesThroughDoorZero) {
    CrossTheDoors(false, 1);
}

TEST_F(DoorScenario, PusherGoesThroughBothDoorsToTheCrateItPushes) {
    CrossTheDoors(true, 2);
}

} // namespace
} // namespace E2E
