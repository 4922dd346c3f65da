// The moves the path objects make for the soldier crossing them, on scripted positions and the
// AI frame clock.

#include "PathObjectTestRig.h"
#include "framework/level/LevelObjects.h"
#include "framework/objects/GameClump.h"
#include "platform/engine/render/RecordingDevice.h"
#include "platform/engine/scene/Frame.h"
#include "platform/engine/scene/Scene.h"
#include "zelm/core/Actions.h"

#include <cmath>
#include <functional>

using namespace PathObjectTests;

namespace {

// Scripts soldier positions and clock times by hand and checks what the path objects answer. A
// crossing test builds a level object, wraps it in its path object and initialises that, then sets
// position, time or level state before each request for a move. An unhandled answer means walk
// toward the aim; a handled one means no walking this frame; arrival ends the crossing and frees
// the object for the next user. The phase carries over from one request to the next, so the order
// of the steps in a test is part of what it checks.
constexpr float kFrame = 0.05f;

// Times are computed from the frame index instead of being summed, so no rounding error builds up
// and the comparisons with beam times such as 2.0 fall on the intended frame.
class PathObjectMoves : public ClockFixture {
protected:
    // Frame k of a run: t = k * kFrame.
    static float FrameTime(int k) { return float(k) * kFrame; }
};

TEST_F(PathObjectMoves, LaserWaitsForAFullOffPeriodOfItsBeams) {
    struct Case {
        const char* name;
        bool second;
        // Beam on times [from, to) of the first and the second beam.
        float on1, off1, on2, off2;
        float firstCrossing; // seconds
    };
    // Arrival at t = 0 while the beams are off: the soldier waits for them to come on, then for
    // more than 0.33 s of off time from the last frame they were on.
    const Case cases[] = {
        {"one beam", false, 1.0f, 2.0f, 0.0f, 0.0f, 2.30f},
        {"two beams", true, 1.0f, 2.0f, 1.5f, 2.5f, 2.80f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLaserBeam first, second;
        first.pw1 = Engine::V3{0.0f, 0.0f, 0.0f};
        first.pw2 = Engine::V3{4.0f, 0.0f, 0.0f};
        CLaserPathObject laser("laser", &first);
        ASSERT_TRUE(laser.Initialize(nullptr));
        // In the one-beam case the second beam stays unattached, so its on times of 0 to 0 play no
        // part.
        if (c.second)
            laser.SetSecondBeam(&second);
        // The start is only 0.3 from A, so there is no walk to the entry. That matters because the
        // loop takes the first unhandled answer for the crossing.
        TestSoldier soldier(ISoldierTraits::Walker, CVector3(0.3f, 0.0f, 0.0f));
        float crossing = -1.0f;
        // At most 100 frames, up to t = 4.95. If the soldier never crosses, crossing stays -1 and
        // the comparison below fails instead of the test hanging.
        for (int k = 0; k < 100 && crossing < 0.0f; ++k) {
            const float t = FrameTime(k);
            At(t);
            first.on = t >= c.on1 && t < c.off1;
            second.on = t >= c.on2 && t < c.off2;
            const Move m = Ask(laser, soldier);
            if (!m.handled) {
                crossing = t;
                EXPECT_FLOAT_EQ(m.aim.x, 4.0f) << "toward B";
            }
        }
        // One beam is last seen on at 1.95, and the first frame more than 0.33 s later is 2.30
        // (0.35 s). With two beams the later one counts: last on at 2.45, so 2.80.
        EXPECT_NEAR(crossing, c.firstCrossing, 0.01f);
        EXPECT_EQ(laser.GetPhase(), 3);
        // Near B: across.
        soldier.SetPosition(CVector3(3.5f, 0.0f, 0.0f));
        // Standing 0.5 short of B is enough. The same request that reports arrival also clears the
        // user and returns the phase to 0.
        const Move m = Ask(laser, soldier);
        EXPECT_TRUE(m.handled);
        EXPECT_TRUE(m.arrived);
        EXPECT_EQ(laser.GetUser(), nullptr);
        EXPECT_EQ(laser.GetPhase(), 0);
    }
}

TEST_F(PathObjectMoves, SoldiersHalfWayTakeBAsTheirEntry) {
    CLaserBeam beam;
    beam.pw1 = Engine::V3{0.0f, 0.0f, 0.0f};
    beam.pw2 = Engine::V3{4.0f, 0.0f, 0.0f};
    CLaserPathObject laser("laser", &beam);
    CLift lift;
    // The lift's stops coincide with its way points, so both objects have the same ends and must
    // give the same answer in the loop.
    lift.pw1 = lift.p1 = beam.pw1;
    lift.pw2 = lift.p2 = beam.pw2;
    CLiftPathObject liftObject("lift", &lift);
    ASSERT_TRUE(laser.Initialize(nullptr));
    ASSERT_TRUE(liftObject.Initialize(nullptr));
    for (CPathObject* o :
         {static_cast<CPathObject*>(&laser), static_cast<CPathObject*>(&liftObject)}) {
        // This point is equally far from both ends, sqrt(5) or about 2.24, so it tests the tie: B
        // is taken. It is also too far from either end to count as near, so the answer is a walk.
        TestSoldier soldier(ISoldierTraits::Walker, CVector3(2.0f, 0.0f, 1.0f));
        const Move m = Ask(*o, soldier);
        EXPECT_FALSE(m.handled);
        EXPECT_FLOAT_EQ(m.aim.x, 4.0f);
    }
}

// Lift from A (stop p1) to B (stop p2); the soldier arrives while the platform waits at p1.
TEST_F(PathObjectMoves, LiftLetsAWaitingPlatformGoThenBoardsRidesAndGetsOff) {
    // Update is never called on this lift. The test writes state and position itself, which lets
    // it hold the platform in a state for as many requests as it needs.
    CLift lift;
    lift.pw1 = Engine::V3{0.0f, 0.0f, 0.0f};
    lift.pw2 = Engine::V3{0.0f, 5.0f, 12.0f};
    lift.p1 = Engine::V3{0.0f, 0.0f, 2.0f};
    lift.p2 = Engine::V3{0.0f, 5.0f, 10.0f};
    lift.position = lift.p1;
    lift.state = CLift::WaitingAtP1;
    CLiftPathObject o("lift", &lift);
    ASSERT_TRUE(o.Initialize(nullptr));
    // The soldier is 0.2 from A horizontally and 0.9 above it. It counts as being at the entry, so
    // the first request already leads to the waiting phase, 2.
    TestSoldier soldier(ISoldierTraits::Walker, CVector3(0.2f, 0.9f, 0.0f));

    Move m = Ask(o, soldier);
    EXPECT_TRUE(m.handled);
    EXPECT_EQ(o.GetPhase(), 2);
    // The platform that was waiting already is let go.
    At(1.0f);
    EXPECT_TRUE(Ask(o, soldier).handled);
    EXPECT_EQ(o.GetPhase(), 2);
    // Waiting has to last through the whole round trip. Boarding at any of these states would send
    // the soldier to a platform that is moving or at the other stop.
    for (int32_t state : {CLift::MovingToP2, CLift::WaitingAtP2, CLift::MovingToP1}) {
        lift.state = state;
        EXPECT_TRUE(Ask(o, soldier).handled);
        EXPECT_EQ(o.GetPhase(), 2);
    }
    // Back at the soldier's stop: it boards, walking onto the platform's centre.
    lift.state = CLift::WaitingAtP1;
    m = Ask(o, soldier);
    EXPECT_FALSE(m.handled);
    EXPECT_EQ(o.GetPhase(), 3);
    // The aim is the platform's position raised by 1: from (0, 0, 2) to (0, 1, 2).
    EXPECT_FLOAT_EQ(m.aim.z, 2.0f);
    EXPECT_FLOAT_EQ(m.aim.y, 1.0f);
    // Now 0.5 from the platform's centre along z, which is close enough to count as aboard.
    soldier.SetPosition(CVector3(0.0f, 0.9f, 1.5f));
    EXPECT_TRUE(Ask(o, soldier).handled);
    EXPECT_EQ(o.GetPhase(), 4);

    // Riding: 0.8 off the centre it stands; at 0.85 it walks back until within 0.7.
    lift.state = CLift::MovingToP2;
    // The platform is put between its stops. The soldier below shares its z and stands 1 above it,
    // so the distance from the centre is just the x offset of each step.
    lift.position = Engine::V3{0.0f, 2.0f, 5.0f};
    struct Step {
        float off;
        bool stands;
    };
    // The order of the rows matters, because recentring is remembered between requests. 0.75 is
    // nearer than the 0.8 that stands, yet it walks because 0.85 came before it. The gap between
    // the two limits keeps the soldier from switching back and forth at one distance.
    for (const Step s : {Step{0.8f, true}, Step{0.85f, false}, Step{0.75f, false},
                         Step{0.69f, true}, Step{0.8f, true}}) {
        SCOPED_TRACE(s.off);
        soldier.SetPosition(CVector3(s.off, 3.0f, 5.0f));
        m = Ask(o, soldier);
        EXPECT_EQ(m.handled, s.stands);
        EXPECT_EQ(o.IsRecentring(), s.stands ? 0 : 1);
        if (!s.stands) {
            // The aim follows the platform's current position, z = 5, not either stop.
            EXPECT_FLOAT_EQ(m.aim.z, 5.0f);
        }
    }
    // At the far stop it gets off toward B.
    lift.state = CLift::WaitingAtP2;
    // The request that sees the far stop only changes the phase and is still handled; the walk
    // toward B starts with the next one.
    EXPECT_TRUE(Ask(o, soldier).handled);
    EXPECT_EQ(o.GetPhase(), 5);
    m = Ask(o, soldier);
    EXPECT_FALSE(m.handled);
    EXPECT_FLOAT_EQ(m.aim.z, 12.0f);
    // 0.4 short of B along z and 0.9 above it, which counts as arrived.
    soldier.SetPosition(CVector3(0.0f, 5.9f, 11.6f));
    m = Ask(o, soldier);
    EXPECT_TRUE(m.arrived);
    EXPECT_EQ(o.GetUser(), nullptr);

    // A switch turned off lets the user go with arrived set.
    CSwitch lever;
    lift.switchObject = &lever;
    // Back at A for a second crossing with the same object, which is possible because the first
    // one cleared the user.
    soldier.SetPosition(CVector3(0.2f, 0.9f, 0.0f));
    Ask(o, soldier);
    EXPECT_EQ(o.GetUser(), &soldier);
    lever.on = false;
    // The soldier has not moved from A, so arrived here means that the crossing is over, not that
    // B was reached.
    m = Ask(o, soldier);
    EXPECT_TRUE(m.handled);
    EXPECT_TRUE(m.arrived);
    EXPECT_EQ(o.GetUser(), nullptr);
}

// A plank 8 long across x 0.28 .. 8.28 at height 2.925.
class BridgeMoves : public PathObjectMoves {
protected:
    void SetUp() override {
        PathObjectMoves::SetUp();
        clump.clump = Engine::CreateClump();
        // Place writes through the frame's matrix, so the clump must have a frame before the first
        // call.
        if (!clump.GetFrame())
            Engine::SetClumpFrame(clump.clump, Engine::CreateFrame());
        Place(Engine::V3{4.28f, 2.925f, 0.0f});
    }
    void TearDown() override {
        clump.Release();
        PathObjectMoves::TearDown();
    }
    // Moves the plank without turning it: the at axis lies along world x, so a centre at 4.28 puts
    // the ends 4 to each side, at 0.28 and 8.28. The matrix is written directly, which is why the
    // frame is marked dirty afterwards.
    void Place(const Engine::V3& at) {
        Engine::Matrix* m = Engine::GetFrameMatrix(clump.GetFrame());
        m->right = Engine::V3{0.0f, 0.0f, 1.0f};
        m->up = Engine::V3{0.0f, 1.0f, 0.0f};
        m->at = Engine::V3{1.0f, 0.0f, 0.0f};
        m->pos = at;
        Engine::MarkFrameDirty(clump.GetFrame());
    }
    CGameClump clump;
};

TEST_F(BridgeMoves, ThePlankIsPassableOnlyInPlace) {
    CBridgePathObject bridge("bridge", &clump);
    ASSERT_TRUE(bridge.Initialize(nullptr));
    TestSoldier walker(ISoldierTraits::Walker);
    float cost = 0.0f;
    struct Case {
        Engine::V3 at;
        bool inPlace;
    };
    // Height is held tighter than the position along x: 0.2 too high already fails, while a shift
    // of 2.62 along x passes and one of 2.82 fails.
    for (const Case& c : {Case{{4.28f, 2.925f, 0.0f}, true}, Case{{4.28f, 3.125f, 0.0f}, false},
                          Case{{7.1f, 2.925f, 0.0f}, false}, Case{{6.9f, 2.925f, 0.0f}, true}}) {
        Place(c.at);
        // Update comes after each move of the plank and before the checks, so that they see the
        // new placement.
        bridge.Update();
        EXPECT_EQ(bridge.IsInPlace(), c.inPlace) << c.at.x << " " << c.at.y;
        EXPECT_EQ(bridge.CanTraverse(&walker, nullptr, nullptr, cost), c.inPlace);
    }
}

TEST_F(BridgeMoves, CrossingFallingAndTheTimeOut) {
    CBridgePathObject bridge("bridge", &clump);
    ASSERT_TRUE(bridge.Initialize(nullptr));
    bridge.Update();
    // From x = 1.0 the crossing points are 1.98 and 5.98 away, so the one at 2.98 is the entry.
    TestSoldier soldier(ISoldierTraits::Walker, CVector3(1.0f, 3.4f, 0.0f));
    // The nearer end first, moved to x = 2.98; then across to 6.98.
    Move m = Ask(bridge, soldier);
    EXPECT_FALSE(m.handled);
    EXPECT_FLOAT_EQ(m.aim.x, 2.98f);
    soldier.SetPosition(CVector3(2.8f, 3.4f, 0.0f));
    m = Ask(bridge, soldier);
    // Reaching the entry, here 0.18 short of it, gives a handled answer that already carries the
    // far aim. Walking toward it starts with the next request.
    EXPECT_TRUE(m.handled);
    EXPECT_FLOAT_EQ(m.aim.x, 6.98f);
    soldier.SetPosition(CVector3(5.0f, 3.4f, 0.0f));
    m = Ask(bridge, soldier);
    EXPECT_FALSE(m.handled);
    EXPECT_FLOAT_EQ(m.aim.x, 6.98f);
    soldier.SetPosition(CVector3(6.6f, 3.4f, 0.0f));
    m = Ask(bridge, soldier);
    EXPECT_TRUE(m.arrived);
    EXPECT_EQ(bridge.GetUser(), nullptr);

    // Falling off: more than 0.5 below the plank's end lets it go.
    soldier.SetPosition(CVector3(1.0f, 3.4f, 0.0f));
    Ask(bridge, soldier);
    // The limit is 2.925 - 0.5 = 2.425. At 2.43 the soldier is still crossing; at 2.4 it has
    // fallen.
    soldier.SetPosition(CVector3(2.0f, 2.43f, 0.0f));
    EXPECT_FALSE(Ask(bridge, soldier).arrived);
    soldier.SetPosition(CVector3(2.0f, 2.4f, 0.0f));
    m = Ask(bridge, soldier);
    EXPECT_TRUE(m.handled);
    EXPECT_TRUE(m.arrived);
    EXPECT_EQ(bridge.GetPhase(), 0);

    // 8 s on the plank, still asking, and it gives up.
    soldier.SetPosition(CVector3(1.0f, 3.4f, 0.0f));
    At(10.0f);
    Ask(bridge, soldier);
    // The soldier stays at x = 1.0, neither reaching an end nor falling, so only the time can end
    // the crossing. It runs from the first request at 10.0: the last frame here is 7.95 s in, and
    // the request after the loop is 8.05 s in.
    for (int k = 1; k < 160; ++k) {
        At(10.0f + FrameTime(k));
        m = Ask(bridge, soldier);
        ASSERT_FALSE(m.arrived) << "at " << FrameTime(k);
    }
    At(18.05f);
    m = Ask(bridge, soldier);
    EXPECT_TRUE(m.arrived);
    EXPECT_EQ(bridge.GetUser(), nullptr);
}

// The debug view: an upright beam at (4, 0, 0), green in place and red off it, then three axes
// at each corner as one red list; both unculled and untextured, back culling after.
TEST_F(BridgeMoves, DebugViewShowsWhetherThePlankIsInPlace) {
    CBridgePathObject bridge("bridge", &clump);
    ASSERT_TRUE(bridge.Initialize(nullptr));
    Engine::UseRecordingDevice();
    Engine::RecordingDevice* device = Engine::GetRecordingDevice();
    for (const bool inPlace : {true, false}) {
        // Raising the plank by 0.275 is enough to put it out of place.
        Place(Engine::V3{4.28f, inPlace ? 2.925f : 3.2f, 0.0f});
        bridge.Update();
        // Cleared on each pass, so that the two draws counted below belong to this call alone.
        device->Clear();
        bridge.RenderDebug();
        const std::vector<const Engine::RecordedCall*> draws = device->Draws();
        ASSERT_EQ(draws.size(), 2u);
        ASSERT_EQ(draws[0]->vertices3D.size(), 12u);
        // The colours hold alpha in the top byte, then red, green and blue.
        EXPECT_EQ(draws[0]->vertices3D[0].colour, inPlace ? 0xC000FF00u : 0xC0FF0000u);
        EXPECT_NEAR(draws[0]->vertices3D[0].position.x, 4.0f, 0.05f);
        // Each axis takes 12 vertices like the beam above: 4 corners x 3 axes x 12 = 144.
        ASSERT_EQ(draws[1]->vertices3D.size(), 144u);
        EXPECT_EQ(draws[1]->vertices3D[143].colour, 0xC0FF0000u);
        for (const Engine::RecordedCall* d : draws) {
            EXPECT_EQ(d->primitive, Engine::PrimTriList);
            // The recorded states are those in force at the draw itself; the check after this loop
            // reads what the view leaves behind for later drawing.
            EXPECT_EQ(d->states[Engine::StateCullMode], 1);
            EXPECT_EQ(d->states[Engine::StateTextureRaster], 0);
        }
        EXPECT_EQ(Engine::GetRenderState(Engine::StateCullMode), 2);
    }
}

TEST_F(PathObjectMoves, BumperFliesOnlyFromMoreThanTwoAboveThePad) {
    CBumper pad;
    pad.p1 = Engine::V3{0.0f, 1.0f, 0.0f};
    pad.p2 = Engine::V3{-6.0f, 1.0f, 0.0f};
    CBumperPathObject bumper("bumper", &pad);
    ASSERT_TRUE(bumper.Initialize(nullptr));
    TestSoldier soldier(ISoldierTraits::Jumper, CVector3(0.0f, 1.0f, 0.0f));
    // The limit is strict: at y = 3.0 the soldier is exactly 2 above the pad and is still sent to
    // it. Only 3.01 starts the flight.
    for (float y : {1.0f, 3.0f}) {
        soldier.SetPosition(CVector3(0.0f, y, 0.0f));
        const Move m = Ask(bumper, soldier);
        EXPECT_FALSE(m.handled) << y;
        EXPECT_FLOAT_EQ(m.aim.y, 1.0f);
        EXPECT_EQ(bumper.GetPhase(), 0);
    }
    At(1.0f);
    soldier.SetPosition(CVector3(0.0f, 3.01f, 0.0f));
    EXPECT_TRUE(Ask(bumper, soldier).handled);
    EXPECT_EQ(bumper.GetPhase(), 1);
    // The flight began at 1.0 and the soldier is not moved again, so time alone ends it: not yet
    // after 3.2 s, but after 3.25 s.
    At(4.2f);
    EXPECT_FALSE(Ask(bumper, soldier).arrived);
    At(4.25f);
    const Move m = Ask(bumper, soldier);
    EXPECT_TRUE(m.handled);
    EXPECT_TRUE(m.arrived);
    EXPECT_EQ(bumper.GetUser(), nullptr);
}

TEST_F(PathObjectMoves, JumpHelperTurnsForASecondJumpsAndLandsAfterTwo) {
    CJumpHelper helper;
    helper.p1 = Engine::V3{0.0f, 0.0f, 0.0f};
    helper.p2 = Engine::V3{-3.0f, 0.0f, 3.0f};
    CJumpPathObject jump("jump", &helper);
    ASSERT_TRUE(jump.Initialize(nullptr));
    TestSoldier soldier(ISoldierTraits::Jumper, CVector3(0.0f, 0.0f, -2.0f));
    CActionRotate* rotate = soldier.Actions()->Get<CActionRotate>();
    CActionJump* jumpAction = soldier.Actions()->Get<CActionJump>();
    ASSERT_NE(rotate, nullptr);
    ASSERT_NE(jumpAction, nullptr);

    Move m = Ask(jump, soldier);
    EXPECT_FALSE(m.handled);
    EXPECT_FLOAT_EQ(m.aim.z, 0.0f);
    // 0.5 beside A is near enough to start the turn. It also makes the expected heading differ
    // from the one A itself would give: about -49.4 degrees from here, -45 from A.
    soldier.SetPosition(CVector3(0.5f, 0.0f, 0.0f));
    At(1.0f);
    EXPECT_TRUE(Ask(jump, soldier).handled);
    EXPECT_EQ(jump.GetPhase(), 1);
    // Turning toward B: the heading of (-3.5, 0, 3).
    const float heading = std::atan2(-3.5f, 3.0f) * 180.0f / 3.14159265f;
    for (float t : {1.0f, 1.5f, 1.95f}) {
        At(t);
        jumpAction->value = false;
        // Cleared before each request, so the check proves that the turn is ordered again every
        // frame and not left over from an earlier one.
        rotate->isSet = false;
        EXPECT_TRUE(Ask(jump, soldier).handled);
        EXPECT_TRUE(rotate->isSet);
        EXPECT_NEAR(rotate->yaw, heading, 0.01f);
        EXPECT_EQ(jump.GetPhase(), 1);
    }
    // The end of the turn and the jump are separate requests: this one only moves to phase 2, and
    // the next one sets the jump action.
    At(2.0f);
    EXPECT_TRUE(Ask(jump, soldier).handled);
    EXPECT_EQ(jump.GetPhase(), 2);
    At(2.05f);
    EXPECT_TRUE(Ask(jump, soldier).handled);
    EXPECT_TRUE(jumpAction->isSet && jumpAction->value);
    EXPECT_EQ(jump.GetPhase(), 3);
    // The jump was set at 2.05. After 1.95 s it still runs and after 2.05 s it is over, although
    // the soldier's position never changed.
    At(4.0f);
    EXPECT_FALSE(Ask(jump, soldier).arrived);
    At(4.1f);
    m = Ask(jump, soldier);
    EXPECT_TRUE(m.arrived);
    EXPECT_EQ(jump.GetUser(), nullptr);
}

// A soldier standing straight above B has no horizontal direction to it: the heading stays a
// number.
TEST_F(PathObjectMoves, JumpHelperHeadingStaysFiniteWithoutADirection) {
    CJumpHelper helper;
    helper.p1 = Engine::V3{0.0f, 0.0f, 0.0f};
    helper.p2 = Engine::V3{0.3f, 0.0f, 0.0f};
    CJumpPathObject jump("jump", &helper);
    ASSERT_TRUE(jump.Initialize(nullptr));
    // The soldier is 0.3 from A, so the turn starts at once, and its horizontal offset to B is
    // exactly zero. Dividing by that length would give a NaN that reaches the yaw and the jump
    // direction.
    TestSoldier soldier(ISoldierTraits::Jumper, CVector3(0.3f, 1.0f, 0.0f));
    Ask(jump, soldier);
    // The second request falls inside the turn, where the heading is written.
    At(0.5f);
    Ask(jump, soldier);
    const CActionRotate* rotate = soldier.Actions()->Get<CActionRotate>();
    EXPECT_TRUE(rotate->isSet);
    EXPECT_TRUE(std::isfinite(rotate->yaw));
    EXPECT_TRUE(std::isfinite(jump.GetJumpDirection().x));
}

TEST_F(PathObjectMoves, TeleporterArrivesWithinOneOfTheExit) {
    CTeleporter pad;
    pad.p1 = Engine::V3{0.0f, 0.0f, 0.0f};
    pad.p2 = Engine::V3{10.0f, 0.0f, 0.0f};
    CTeleporterPathObject teleporter("teleporter", &pad);
    ASSERT_TRUE(teleporter.Initialize(nullptr));
    TestSoldier soldier(ISoldierTraits::Walker);
    struct Case {
        float x;
        bool arrived;
    };
    // The limit is strict here too: at 9.0 the exit is exactly 1 away and the soldier is still
    // sent to the entry, while 9.01 arrives. Position alone decides; the pad does not have to
    // report a transport.
    for (const Case c : {Case{-3.0f, false}, Case{9.0f, false}, Case{9.01f, true}}) {
        soldier.SetPosition(CVector3(c.x, 0.0f, 0.0f));
        const Move m = Ask(teleporter, soldier);
        EXPECT_EQ(m.arrived, c.arrived) << c.x;
        EXPECT_EQ(m.handled, c.arrived);
        if (!c.arrived) {
            EXPECT_FLOAT_EQ(m.aim.x, 0.0f) << "to the entry";
        }
    }
    EXPECT_EQ(teleporter.GetUser(), nullptr);
}

TEST_F(PathObjectMoves, TheDoorWalksThePusherToThePathPoint) {
    CDoor frame;
    frame.pw1 = Engine::V3{0.0f, 0.0f, 0.0f};
    frame.pw2 = Engine::V3{0.0f, 0.0f, 3.0f};
    CDoorPathObject door("door", &frame);
    ASSERT_TRUE(door.Initialize(nullptr));
    TestSoldier soldier(ISoldierTraits::Pusher);
    bool arrived = true;
    CVector3 aim(0, 0, 0);
    // Called directly instead of through Ask, so that the test chooses the path point. The aim
    // starts at zero, so a z of 3 shows that it was written.
    EXPECT_FALSE(
        door.ComputeMove(&soldier, CVector3(0.0f, 0.0f, 3.0f), soldier.Actions(), arrived, aim));
    EXPECT_FLOAT_EQ(aim.z, 3.0f);
    // Unlike the other objects here, the door takes no user even while it is giving a move.
    EXPECT_EQ(door.GetUser(), nullptr);
}

} // namespace
