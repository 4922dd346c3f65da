// The lift of area 2: the Walker, put at the area's reset point in the far hall, goes up to the
// hall (by the teleporter, the shorter way) and takes the lift down: it waits at the entry,
// boards at the platform's next stop there, never the platform that was already waiting when it
// came (the test holds the platform at the top until the Walker is there), rides and is let go
// at the exit, and reaches the area's point within the bound. The next
// time it waits for the lift to go down, the lift's switch goes off: the lift lets it go at once,
// no soldier may plan over the lift's edges any more, and the Walker reaches the far hall the
// other way within the bound of its new route.

#include "ScenarioSupport.h"

namespace E2E {
namespace {

using LiftScenario = Scenario;

TEST_F(LiftScenario, BoardsAtTheNextStopRidesIsReleasedAndASwitchedOffLiftIsLeft) {
    CLiftPathObject* liftObject = nullptr;
    CLift* lift = nullptr;
    enum Stage { Start, Up, Down, UpAgain, DownAgain, AfterSwitch, Done } stage = Start;
    CVector3 entryWay, exitWay;
    Leg leg; // to the brain's target, within its route's bound
    int32_t lastPhase = 0, lastLiftState = -1, entryState = -1;
    bool platformWaitingAtArrival = false, platformLeftSince = false, hold = false;
    int boardings = 0, releases = 0, rideFrames = 0;
    long switchedAt = -1, releasedAt = -1;
    bool failed = false;

    ClickArea(5, kWalker, 2);
    ClickPanel(20, kWalker, PanelZone::Reset);
    onFrame = [&](long frame) {
        CSoldierBrain* brain = Brain(kWalker);
        if (!brain || !brain->GetEntity())
            return false;
        Zelm::CEntity* walker = brain->GetEntity();
        const CVector3 at = walker->GetPosition();
        if (frame == 0) {
            liftObject = dynamic_cast<CLiftPathObject*>(Entity("Lift0"));
            lift = liftObject ? static_cast<CLift*>(liftObject->GetUserData()) : nullptr;
            if (!lift || !lift->switchObject) {
                ADD_FAILURE() << "no lift with a switch";
                return false;
            }
        }
        if (stage == Start) {
            if (frame < 30)
                return true;
            EXPECT_LT(Distance(ToVector(SoldierCharacter(kWalker)->GetPosition()),
                               CSoldierBrain::GetResetPoint(2)),
                      0.5f);
            leg = StartLeg(frame, kWalker);
            stage = Up;
        }

        const int32_t phase = liftObject->GetUser() == walker ? liftObject->GetPhase() : 0;
        if (phase == 2 && lastPhase != 2) {
            // At the entry: the way point and stop nearer the soldier.
            const bool atA = Distance(at, liftObject->GetA()) < Distance(at, liftObject->GetB());
            entryWay = atA ? liftObject->GetA() : liftObject->GetB();
            exitWay = atA ? liftObject->GetB() : liftObject->GetA();
            entryState = atA ? CLift::WaitingAtP1 : CLift::WaitingAtP2;
            platformWaitingAtArrival = lastLiftState == entryState;
            platformLeftSince = false;
        }
        if (phase == 2 && lift->state != entryState)
            platformLeftSince = true;
        // On the way down the platform waits at the top until the Walker is at the entry.
        if (stage == Down && hold && phase != 2 && lift->state == CLift::WaitingAtP2)
            lift->timer = 0.0f;
        if (phase == 2)
            hold = false;
        if (stage == Down && phase == 3 && lastPhase == 2) {
            ++boardings;
            std::printf("frame %ld boards; the platform %s at the entry when the Walker came\n",
                        frame, platformWaitingAtArrival ? "was waiting" : "was not");
            // The brain saw the platform as it stood after the frame before.
            EXPECT_EQ(lastLiftState, entryState) << "boarded a platform not at the entry stop";
            EXPECT_TRUE(platformWaitingAtArrival) << "the platform was not held at the top";
            EXPECT_TRUE(platformLeftSince)
                << "boarded the platform that was already waiting when the Walker came";
        }
        if (stage == Down && phase == 4)
            ++rideFrames;
        if (stage == Down && phase == 0 && lastPhase == 5) {
            ++releases;
            EXPECT_LT(Horizontal(at, exitWay), 1.0f) << "let go away from the exit";
            EXPECT_LT(std::fabs(at.y - exitWay.y), 1.0f) << "let go off the exit's floor";
        }

        // Down again: while the Walker waits at the top, the switch goes off.
        if (stage == DownAgain && phase == 2 && switchedAt < 0) {
            lift->switchObject->Toggle();
            EXPECT_FALSE(lift->switchObject->on);
            switchedAt = frame;
        } else if (stage == DownAgain && switchedAt >= 0) {
            // The lift's next move for the Walker lets it go.
            releasedAt = frame;
            EXPECT_EQ(liftObject->GetUser(), nullptr) << "the switched-off lift keeps its user";
            for (uint32_t i = 0; i < liftObject->GetLinkedCount(); ++i)
                for (int k = 0; k < 3; ++k) {
                    float cost = 0.0f;
                    EXPECT_FALSE(liftObject->CanTraverse(Brain(k)->GetEntity(),
                                                         liftObject->GetLinkedEdge(i)->edge,
                                                         nullptr, cost))
                        << "soldier " << k << " may plan over edge " << i;
                }
            for (int k = 0; k < 3; ++k)
                EXPECT_FALSE(PlanRoute(Brain(k), liftObject->GetB(), liftObject->GetA())
                                 .Holds(liftObject))
                    << "soldier " << k << " plans over the switched-off lift";
            // The rest of the way, as it is now.
            leg = StartLeg(frame, kWalker);
            EXPECT_FALSE(leg.route.Holds(liftObject));
            stage = AfterSwitch;
        }
        lastPhase = phase;
        lastLiftState = lift->state;

        if (!(brain->GetTarget() == leg.goal)) {
            EXPECT_LT(Horizontal(at, leg.goal), 1.0f);
            std::printf("frame %ld reached %s\n", frame, Text(leg.goal).c_str());
            if (stage == Up || stage == Down || stage == UpAgain) {
                stage = Stage(stage + 1);
                hold = stage == Down;
                leg = StartLeg(frame, kWalker);
                if (stage != UpAgain) {
                    EXPECT_TRUE(leg.route.Holds(liftObject))
                        << "the way down does not take the lift";
                }
            } else if (stage == AfterSwitch) {
                stage = Done;
                return false;
            } else {
                ADD_FAILURE() << "the Walker reached " << Text(leg.goal)
                              << " before the switch went off";
                return false;
            }
        } else if (leg.Over(frame)) {
            failed = true;
            ADD_FAILURE() << "the Walker did not reach " << Text(leg.goal) << " in " << leg.bound
                          << " s; it stands at " << Text(at) << ", lift phase " << phase;
            return false;
        }
        return true;
    };
    maxFrames = 60 * 60 * 8;
    RunRecorded();
    ASSERT_TRUE(InitSucceeded());
    EXPECT_FALSE(failed);
    EXPECT_EQ(stage, Done);
    EXPECT_EQ(boardings, 1);
    EXPECT_GT(rideFrames, 0);
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(releasedAt, switchedAt + 1);
}

} // namespace
} // namespace E2E
