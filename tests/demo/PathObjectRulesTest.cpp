// What the demo's path objects share: which edges they link, who may cross them (seen through
// A* paths), one user at a time with the release of a user that went away, and their lists.

#include "PathObjectTestRig.h"
#include "framework/level/LevelObjects.h"
#include "zelm/navigation/AstarSearch.h"
#include "zelm/navigation/Constraint.h"
#include "zelm/navigation/Heuristic.h"
#include "zelm/navigation/PathBuffer.h"

#include <functional>
#include <string>
#include <vector>

using namespace PathObjectTests;

namespace {

const Engine::V3 kA{0.0f, 0.0f, 0.0f};
const Engine::V3 kB{4.0f, 0.0f, 0.0f};

// Stand-ins for the level objects, all with their ends at kA and kB.
struct Stubs {
    Stubs() {
        bumper.p1 = helper.p1 = teleporter.p1 = kA;
        bumper.p2 = helper.p2 = teleporter.p2 = kB;
        door.pw1 = beam.pw1 = lift.pw1 = kA;
        door.pw2 = beam.pw2 = lift.pw2 = kB;
        lift.p1 = kA;
        lift.p2 = kB;
    }
    CBumper bumper;
    CDoor door;
    CJumpHelper helper;
    CLaserBeam beam;
    CLift lift;
    CTeleporter teleporter;
};

enum ObjectClass { Bridge, Bumper, Door, Jump, Laser, Lift, Teleporter, Crate };
const char* const kClassNames[] = {"Bridge", "Bumper", "Door",       "Jump",
                                   "Laser",  "Lift",   "Teleporter", "Crate"};

// An initialised object of the class on the stubs (the bridge has fixed ends, the crate no clump).
CPathObject* Make(ObjectClass c, Stubs& s) {
    CPathObject* o = nullptr;
    switch (c) {
    case Bridge:
        o = new CBridgePathObject("bridge", nullptr);
        break;
    case Bumper:
        o = new CBumperPathObject("bumper", &s.bumper);
        break;
    case Door:
        o = new CDoorPathObject("door", &s.door);
        break;
    case Jump:
        o = new CJumpPathObject("jump", &s.helper);
        break;
    case Laser:
        o = new CLaserPathObject("laser", &s.beam);
        break;
    case Lift:
        o = new CLiftPathObject("lift", &s.lift);
        break;
    case Teleporter:
        o = new CTeleporterPathObject("teleporter", &s.teleporter);
        break;
    case Crate:
        o = new CPhysicsPathObject("crate", nullptr);
        break;
    }
    EXPECT_TRUE(o->Initialize(nullptr));
    return o;
}

class PathObjectRules : public ClockFixture {};

// One- and two-way objects link the edges between the vertices nearest their ends: a two-way
// object without the edge back keeps the edge it linked there and links no other.
TEST_F(PathObjectRules, ObjectsLinkTheEdgesBetweenTheVerticesNearestTheirEnds) {
    enum Edges { Both, ForwardOnly, BackOnly };
    struct Case {
        ObjectClass object;
        Edges edges;
        bool forwardLinked, backLinked;
    };
    const Case cases[] = {
        {Bumper, Both, true, false},        {Jump, Both, true, false},
        {Teleporter, Both, true, false},    {Door, Both, true, true},
        {Laser, Both, true, true},          {Lift, Both, true, true},
        {Bridge, Both, true, true},         {Door, ForwardOnly, true, false},
        {Bridge, ForwardOnly, true, false}, {Bumper, ForwardOnly, true, false},
        {Door, BackOnly, false, false},     {Bumper, BackOnly, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(kClassNames[c.object]) + " edges " + std::to_string(c.edges));
        Stubs stubs;
        CDemoPathObject* o = static_cast<CDemoPathObject*>(Make(c.object, stubs));
        CSpatialGraph g;
        const CVector3 off(0.1f, 0.05f, -0.1f);
        g.AddVertexAtPosition(o->GetA() + off);                  // 0: nearest A
        g.AddVertexAtPosition(o->GetB() - off);                  // 1: nearest B
        g.AddVertexAtPosition(o->GetA() + CVector3(0, 0, 3.0f)); // 2: a neighbour
        CGraphEdge* side = Link(g, 0, 2);
        CGraphEdge* back2 = Link(g, 2, 0);
        CGraphEdge* forward = c.edges != BackOnly ? Link(g, 0, 1) : nullptr;
        CGraphEdge* back = c.edges != ForwardOnly ? Link(g, 1, 0) : nullptr;
        o->ConnectToGraph(&g);
        if (forward) {
            EXPECT_EQ(forward->data.pathObject == o, c.forwardLinked);
        }
        if (back) {
            EXPECT_EQ(back->data.pathObject == o, c.backLinked);
        }
        EXPECT_EQ(side->data.pathObject, nullptr);
        EXPECT_EQ(back2->data.pathObject, nullptr);
        EXPECT_EQ(o->GetLinkedCount(), uint32_t(c.forwardLinked) + uint32_t(c.backLinked));
        delete o;
    }
}

// Who crosses: the direct edge held by the object is 4 long, the way round 2 + 2 x sqrt(20).
TEST_F(PathObjectRules, SoldierKindsCrossTheObjectsTheirKindMay) {
    ASSERT_TRUE(AstarAllocatePools(16));
    CConstraintShortestPath constraint;
    CHeuristicEuclidianDistance heuristic;
    CPathBuffer buffer;
    ASSERT_TRUE(buffer.Resize(16));

    struct Row {
        ObjectClass object;
        bool walker, pusher, jumper, none; // none: a traverser without soldier traits
    };
    // The bridge lies in place, the lift's switch is on, the crate lets the soldier through
    // unless its brain says it blocks.
    const Row rows[] = {
        {Bridge, true, true, true, true},     {Bumper, true, false, true, false},
        {Door, false, true, false, false},    {Jump, false, false, true, false},
        {Laser, true, true, true, true},      {Lift, true, true, true, true},
        {Teleporter, true, true, true, true}, {Crate, true, true, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(kClassNames[r.object]);
        Stubs stubs;
        CSwitch liftSwitch;
        stubs.lift.switchObject = &liftSwitch;
        CPathObject* o = Make(r.object, stubs);
        CSpatialGraph g;
        g.constraint = &constraint;
        g.heuristic = &heuristic;
        g.AddVertexAtPosition(CVector3(0, 0, 0));
        g.AddVertexAtPosition(CVector3(4, 0, 0));
        g.AddVertexAtPosition(CVector3(2, 0, 4));
        CGraphEdge* direct = Link(g, 0, 1);
        Link(g, 0, 2);
        Link(g, 2, 1);
        ASSERT_TRUE(o->LinkEdge(&g, direct));

        auto crosses = [&](CEntity* traverser) {
            EXPECT_TRUE(AstarSearch(&g, &buffer, g.GetVertex(0), g.GetVertex(1), traverser));
            return buffer.count == 2;
        };
        TestSoldier walker(ISoldierTraits::Walker), pusher(ISoldierTraits::Pusher),
            jumper(ISoldierTraits::Jumper);
        for (TestSoldier* s : {&walker, &pusher, &jumper})
            s->Brain()->crateBlocking = 0;
        TestSoldier none(0);
        none.SetBrain(nullptr);
        if (r.object == Bridge) {
            // Without a clump the plank is not in place: nobody crosses but the tables.
            EXPECT_FALSE(crosses(&walker));
            EXPECT_TRUE(crosses(nullptr));
            delete o;
            continue;
        }
        EXPECT_EQ(crosses(&walker), r.walker);
        EXPECT_EQ(crosses(&pusher), r.pusher);
        EXPECT_EQ(crosses(&jumper), r.jumper);
        EXPECT_EQ(crosses(&none), r.none);
        EXPECT_TRUE(crosses(nullptr)); // tables are computed without a traverser
        if (r.object == Crate) {
            pusher.Brain()->crateBlocking = 1;
            EXPECT_FALSE(crosses(&pusher));
        }
        if (r.object == Lift) {
            liftSwitch.on = false;
            EXPECT_FALSE(crosses(&walker));
            EXPECT_TRUE(crosses(nullptr)) << "the tables keep the lift";
        }
        // The edge keeps the cost it holds.
        EXPECT_FLOAT_EQ(direct->data.cost, 4.0f);
        delete o;
    }
    AstarFreePools();
}

// A second soldier waits without a move while the first crosses; once the first is across,
// forgotten, or silent for longer than the bound (it left the edge), the second takes over.
TEST_F(PathObjectRules, OneUserAtATimeAndAUserThatWentAwayIsLetGo) {
    Stubs stubs;
    struct Case {
        ObjectClass object;
        const char* release; // "silence" or "forget"
    };
    const Case cases[] = {{Laser, "silence"},  {Teleporter, "silence"}, {Lift, "silence"},
                          {Bumper, "silence"}, {Jump, "silence"},       {Bridge, "silence"},
                          {Laser, "forget"},   {Jump, "forget"},        {Lift, "forget"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(kClassNames[c.object]) + " " + c.release);
        At(100.0f);
        CDemoPathObject* o = static_cast<CDemoPathObject*>(Make(c.object, stubs));
        // Both soldiers stand 3 away from A on the far side from B: neither is anywhere near.
        TestSoldier first(ISoldierTraits::Jumper, CVector3(-3.0f, 0.0f, 0.0f));
        TestSoldier second(ISoldierTraits::Jumper, CVector3(-3.0f, 0.0f, 0.5f));
        Move m = Ask(*o, first);
        EXPECT_FALSE(m.handled) << "the first walks";
        EXPECT_EQ(o->GetUser(), &first);
        for (float t = 100.1f; t < 100.9f; t += 0.1f) {
            At(t);
            Ask(*o, first);
            m = Ask(*o, second);
            EXPECT_TRUE(m.handled) << "the second waits";
            EXPECT_EQ(m.aim.x, -99.0f) << "with no move";
            EXPECT_FALSE(m.arrived);
        }
        if (std::string(c.release) == "forget") {
            o->ForgetSoldier(&second); // not the user: nothing
            EXPECT_EQ(o->GetUser(), &first);
            o->ForgetSoldier(&first);
        } else {
            // The first stops asking (it re-planned, was thrown or reset); within the bound the
            // second still waits, after it the second crosses.
            At(101.5f);
            EXPECT_TRUE(Ask(*o, second).handled);
            EXPECT_EQ(o->GetUser(), &first);
            At(102.0f);
        }
        m = Ask(*o, second);
        EXPECT_EQ(o->GetUser(), &second);
        const bool walksInPhase1 = c.object == Laser || c.object == Lift || c.object == Bridge;
        EXPECT_EQ(o->GetPhase(), walksInPhase1 ? 1 : 0);
        EXPECT_FALSE(m.handled) << "the second walks to the object";
        delete o;
    }
}

// Each class lists its objects in construction order; a destroyed object leaves its list.
TEST_F(PathObjectRules, DestroyedObjectsLeaveTheirLists) {
    Stubs stubs;
    const int bridges = CBridgePathObject::s_list.count;
    const int lasers = CLaserPathObject::s_list.count;
    const int crates = CPhysicsPathObject::s_list.count;
    CPathObject* b1 = Make(Bridge, stubs);
    CPathObject* b2 = Make(Bridge, stubs);
    CPathObject* l = Make(Laser, stubs);
    CPathObject* c = Make(Crate, stubs);
    ASSERT_EQ(CBridgePathObject::s_list.count, bridges + 2);
    EXPECT_EQ(CBridgePathObject::s_list.items[bridges + 1], b2);
    EXPECT_EQ(CLaserPathObject::s_list.count, lasers + 1);
    EXPECT_EQ(CPhysicsPathObject::s_list.count, crates + 1);
    delete b1;
    EXPECT_EQ(CBridgePathObject::s_list.count, bridges + 1);
    EXPECT_EQ(CBridgePathObject::s_list.items[bridges], b2);
    EXPECT_EQ(CBridgePathObject::s_list.items[bridges + 1], nullptr);
    delete b2;
    delete l;
    delete c;
    EXPECT_EQ(CBridgePathObject::s_list.count, bridges);
    EXPECT_EQ(CLaserPathObject::s_list.count, lasers);
    EXPECT_EQ(CPhysicsPathObject::s_list.count, crates);

    // A full list leaves the 33rd object out of it, and its destruction touches nothing.
    std::vector<CPathObject*> many;
    for (int i = CDoorPathObject::s_list.count; i < 33; ++i)
        many.push_back(Make(Door, stubs));
    EXPECT_EQ(CDoorPathObject::s_list.count, 32);
    delete many.back();
    many.pop_back();
    EXPECT_EQ(CDoorPathObject::s_list.count, 32);
    for (CPathObject* o : many)
        delete o;
    EXPECT_EQ(CDoorPathObject::s_list.count, 0);
}

// The objects keep the soldier's sub-goal until they report arrival; only the crate lets the
// soldier on its edge plan again.
TEST_F(PathObjectRules, OnlyTheCrateAllowsReplanning) {
    Stubs stubs;
    TestSoldier s(0);
    for (int c = Bridge; c <= Crate; ++c) {
        SCOPED_TRACE(kClassNames[c]);
        CPathObject* o = Make(ObjectClass(c), stubs);
        EXPECT_EQ(o->AllowReplan(&s), c == Crate);
        EXPECT_FALSE(o->NeedsReplan(&s));
        EXPECT_FALSE(o->CanChangeSubgoal(&s, CVector3(0, 0, 0), CVector3(1, 0, 0)));
        EXPECT_EQ(o->GetSeedSegmentCount(), 0u);
        EXPECT_TRUE(IsKindOf(o->GetClassInfo(), &CPathObject::s_classInfo));
        delete o;
    }
}

} // namespace
