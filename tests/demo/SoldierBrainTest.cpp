// The soldier brain's kinds and brain list, its areas and reset points, the crate records it
// answers from, the Walker's errands and arrivals, and a brain without path finder or graph
// manager.

#include "PathObjectTestRig.h"
#include "SoldierBrainTestRig.h"
#include "platform/engine/render/RecordingDevice.h"
#include "zelm/core/ActionSet.h"
#include "zelm/core/Actions.h"

#include <memory>

namespace {

using namespace SoldierBrainTests;

class BareEntity : public CEntity {
public:
    BareEntity() : CEntity("bare", nullptr) {}
    const CEntityClassInfo* GetClassInfo() const override { return &s_classInfo; }
    void Update() override {}
    inline static CEntityClassInfo s_classInfo{"SoldierBrainTestBareEntity", nullptr};
};

class SoldierBrainList : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(clock.Install());
        ASSERT_EQ(CSoldierBrain::GetBrainCount(), 0);
    }
    CSoldierBrain* Make() {
        return static_cast<CSoldierBrain*>(
            CSoldierBrain::Create(&entity, &CDefaultActionClass::s_classInfo));
    }

    PathObjectTests::FrameClock clock;
    BareEntity entity;
};

// Jumper, Pusher, Walker by place in the list; a fourth and later brain is a Walker; a brain
// that goes leaves the list, so the next world's brains are again Jumper, Pusher, Walker.
TEST_F(SoldierBrainList, KindsFollowThePlaceInTheBrainList) {
    std::vector<std::unique_ptr<CSoldierBrain>> brains;
    const int32_t kinds[] = {ISoldierTraits::Jumper, ISoldierTraits::Pusher, ISoldierTraits::Walker,
                             ISoldierTraits::Walker, ISoldierTraits::Walker};
    for (int32_t kind : kinds) {
        EXPECT_EQ(CSoldierBrain::NextKind(), kind);
        brains.emplace_back(Make());
        ASSERT_NE(brains.back(), nullptr);
        EXPECT_EQ(brains.back()->GetKind(), kind);
        EXPECT_EQ(brains.back()->GetSoldierKind(), kind);
    }
    ASSERT_EQ(CSoldierBrain::GetBrainCount(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(CSoldierBrain::GetBrain(i), brains[size_t(i)].get());
    EXPECT_EQ(CSoldierBrain::GetBrain(5), nullptr);
    EXPECT_EQ(CSoldierBrain::GetBrain(-1), nullptr);

    // The Pusher goes: the others move up, in order.
    brains.erase(brains.begin() + 1);
    ASSERT_EQ(CSoldierBrain::GetBrainCount(), 4);
    EXPECT_EQ(CSoldierBrain::GetBrain(1), brains[1].get());
    brains.clear();
    EXPECT_EQ(CSoldierBrain::GetBrainCount(), 0);
    brains.emplace_back(Make());
    EXPECT_EQ(brains.back()->GetKind(), ISoldierTraits::Jumper) << "a new world's first brain";

    // Beyond 32 brains: not listed, Walkers, and their going leaves the list alone.
    while (CSoldierBrain::GetBrainCount() < CSoldierBrain::kMaxBrains)
        brains.emplace_back(Make());
    std::unique_ptr<CSoldierBrain> extra(Make());
    EXPECT_EQ(extra->GetKind(), ISoldierTraits::Walker);
    EXPECT_EQ(CSoldierBrain::GetBrainCount(), CSoldierBrain::kMaxBrains);
    for (int i = 0; i < CSoldierBrain::kMaxBrains; ++i)
        EXPECT_NE(CSoldierBrain::GetBrain(i), extra.get());
    extra.reset();
    EXPECT_EQ(CSoldierBrain::GetBrainCount(), CSoldierBrain::kMaxBrains);
    EXPECT_EQ(CSoldierBrain::GetBrain(31), brains.back().get());
}

// The area table, and a brain without crate records blocks every crate.
TEST_F(SoldierBrainList, AreasGiveTheTargetsAndNoRecordBlocksEveryCrate) {
    std::unique_ptr<CSoldierBrain> brain(Make());
    EXPECT_EQ(brain->GetTarget(), CVector3(-29.29f, 3.84f, 36.45f));
    EXPECT_EQ(brain->GetSavedTarget(), brain->GetTarget());
    EXPECT_EQ(brain->GetArea(), 0);
    EXPECT_EQ(brain->GetToggle(), 0);
    EXPECT_EQ(brain->GetComplexState(), CSoldierBrain::Trivial);

    struct Area {
        CVector3 first, second, reset;
    };
    const Area areas[] = {
        {{-29.29f, 3.84f, 36.45f}, {-23.5f, 2.18f, 7.37f}, {-23.5f, 2.18f, 7.37f}},
        {{19.0f, 2.19f, 6.06f}, {-23.5f, 2.18f, 7.37f}, {-23.5f, 2.18f, 7.37f}},
        {{2.8f, 3.7f, 32.84f}, {21.87f, 2.19f, 11.96f}, {21.87f, 2.19f, 11.96f}},
        {{-29.29f, 3.84f, 36.45f}, {2.8f, 3.7f, 32.84f}, {2.9f, 3.7f, 32.84f}},
    };
    for (int a = 3; a >= 0; --a) {
        SCOPED_TRACE(a);
        EXPECT_EQ(CSoldierBrain::GetAreaPoint(a, 0), areas[a].first);
        EXPECT_EQ(CSoldierBrain::GetAreaPoint(a, 1), areas[a].second);
        EXPECT_EQ(CSoldierBrain::GetResetPoint(a), areas[a].reset);
        brain->SetArea(a);
        EXPECT_EQ(brain->GetArea(), a);
        EXPECT_EQ(brain->GetTarget(), areas[a].first) << "toggle 0";
        EXPECT_EQ(brain->GetSavedTarget(), areas[a].first);
    }
    // An area outside the table keeps the target.
    brain->SetArea(4);
    EXPECT_EQ(brain->GetTarget(), areas[0].first);
    brain->SetArea(1);

    CPhysicsPathObject crate("crate", nullptr);
    EXPECT_EQ(brain->IsCrateBlocking(&crate), 1);
    EXPECT_EQ(brain->IsCrateBlocking(nullptr), 1);
    EXPECT_EQ(brain->GetCrateCount(), 0);
}

// ---- In an AI world --------------------------------------------------------------------------

using SoldierBrainWorld = BrainWorldTest;

// The Walker goes back and forth between the area's points: each arrival hands the other point
// once, also right after the area was picked, when the toggle still names the point reached.
TEST_F(SoldierBrainWorld, EachArrivalSendsTheWalkerToTheAreaOtherPoint) {
    MakeWorld();
    AddSoldier(RowPoint(0));
    AddSoldier(RowPoint(0));
    Soldier walker = AddSoldier(RowPoint(5));
    ASSERT_NE(walker.brain, nullptr);
    ASSERT_EQ(walker.brain->GetKind(), ISoldierTraits::Walker);
    CGotoAgent* legs = walker.brain->GetGotoAgent();
    ASSERT_NE(legs, nullptr);

    // Each area picked where its first point is reached: the second point is next at once.
    for (int a = 0; a < 4; ++a) {
        SCOPED_TRACE(a);
        walker.brain->SetArea(a);
        Put(walker, CSoldierBrain::GetAreaPoint(a, 0));
        Frame();
        EXPECT_EQ(legs->GetGoal(), CSoldierBrain::GetAreaPoint(a, 0));
        EXPECT_TRUE(legs->arrived);
        Frame();
        EXPECT_EQ(legs->GetGoal(), CSoldierBrain::GetAreaPoint(a, 1)) << "the other point at once";
        EXPECT_EQ(walker.brain->GetTarget(), CSoldierBrain::GetAreaPoint(a, 1));
        EXPECT_EQ(walker.brain->GetSavedTarget(), CSoldierBrain::GetAreaPoint(a, 1));
        EXPECT_FALSE(legs->arrived);
        EXPECT_EQ(walker.brain->GetToggle(), 0);
    }
    walker.brain->SetArea(1);
    Put(walker, CSoldierBrain::GetAreaPoint(1, 0));
    Frame();
    Frame();
    const CVector3 first = CSoldierBrain::GetAreaPoint(1, 0);
    const CVector3 second = CSoldierBrain::GetAreaPoint(1, 1);

    // Arrivals at each end, several frames apart: the goal alternates, one flip each.
    const CVector3 ends[] = {second, first, second, first};
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        Put(walker, ends[n]);
        for (int i = 0; i < 5; ++i)
            Frame();
        EXPECT_EQ(legs->GetGoal(), ends[(n + 1) % 4]);
        EXPECT_EQ(walker.brain->GetToggle(), uint8_t(n % 2 == 0 ? 1 : 0));
    }
}

// The Walker walks with the go-to agent's actions; once it moves its torso turns toward the
// path finder's aim point, and at debug level 1 the line to that point is green where the way
// is passable, and a yellow line stands over it when the path finder finds an obstacle.
TEST_F(SoldierBrainWorld, TheWalkerTakesTheGoToMovesAndTurnsItsTorsoToTheAim) {
    // The path finder scans for obstacles on its way.
    std::string tree = kBrainTree;
    const std::string finder = "DistStop = 1.0 }";
    ASSERT_NE(tree.find(finder), std::string::npos);
    tree.replace(tree.find(finder), finder.size(),
                 "DistStop = 1.0 SimpleMove = VisibleAvoidDynMove }");
    MakeWorld(tree.c_str());
    AddSoldier(RowPoint(0));
    AddSoldier(RowPoint(0));
    Soldier walker = AddSoldier(RowPoint(0));
    ASSERT_NE(walker.brain, nullptr);
    walker.brain->SetArea(1);
    Framework().debugLevel = 1;
    Frame();
    const CActionSet* set = walker.brain->GetActionSet();
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->Get<CActionSpeed>()->isSet) << "the go-to agent's actions";
    EXPECT_FALSE(set->Get<CActionTorsoRotate>()->isSet) << "not moving yet";
    Frame();
    ASSERT_GT(walker.entity->GetSpeed(), 0.0f);
    const CActionTorsoRotate* torso = set->Get<CActionTorsoRotate>();
    EXPECT_TRUE(torso->isSet);
    const CVector3 p = walker.entity->GetPosition();
    const CVector3 aim = Finder(walker)->GetSubGoal();
    ASSERT_GT(aim.x, p.x + 1.0f) << "ahead along the row";
    EXPECT_NEAR(torso->yaw, DirectionToAngles(NormalizeVector(aim - p)).y, 1e-4f);
    EXPECT_NEAR(torso->yaw, 90.0f, 1.0f);

    // Lines from the soldier to the aim, by colour (the path finder's path may start there too).
    const DebugLineBuffer& lines = GetDebugLineBuffer();
    int green = 0, red = 0;
    for (int i = 0; i + 1 < lines.count; i += 2) {
        const V3 a = lines.vertices[i].position, b = lines.vertices[i + 1].position;
        if (Engine::Length(a - V3{p.x, p.y, p.z}) < 1e-4f &&
            Engine::Length(b - V3{aim.x, aim.y, aim.z}) < 1e-4f) {
            green += lines.vertices[i].colour == 0xFF00FF00u;
            red += lines.vertices[i].colour == 0xFFFF0000u;
        }
    }
    EXPECT_EQ(green, 1);
    EXPECT_EQ(red, 0);

    // A soldier just ahead is an obstacle: a yellow line 4.0 up from the Walker.
    Put(soldiers[0], walker.entity->GetPosition() + 1.5f * walker.entity->GetDirection());
    int yellow = 0, frames = 0;
    for (; frames < 10 && !Finder(walker)->IsObstacleFound(); ++frames)
        Frame();
    ASSERT_TRUE(Finder(walker)->IsObstacleFound());
    const CVector3 at = walker.entity->GetPosition();
    for (int i = 0; i + 1 < lines.count; i += 2) {
        const V3 a = lines.vertices[i].position, b = lines.vertices[i + 1].position;
        if (Engine::Length(a - V3{at.x, at.y, at.z}) < 1e-4f &&
            Engine::Length(b - V3{at.x, at.y + 4.0f, at.z}) < 1e-4f)
            yellow += lines.vertices[i].colour == 0xFFFFFF00u;
    }
    EXPECT_EQ(yellow, 1);
}

// A reset: the character at the area's reset point, every path object that guides the soldier
// forgets it (the jump helper too), and the goal is the area's point again.
TEST_F(SoldierBrainWorld, AResetPutsTheSoldierAtTheAreaResetPointAndFreesThePathObjects) {
    MakeWorld();
    Soldier jumper = AddSoldier(RowPoint(0));
    ASSERT_NE(jumper.brain, nullptr);
    CJumpPathObject jump("jump", nullptr);
    CBridgePathObject bridge("bridge", nullptr);
    CTeleporterPathObject teleporter("teleporter", nullptr);
    CDemoPathObject* objects[] = {&jump, &bridge, &teleporter};
    Frame(); // the entity takes the character's position
    for (int a = 0; a < 4; ++a) {
        SCOPED_TRACE(a);
        for (CDemoPathObject* o : objects) {
            bool arrived = false;
            CVector3 aim(0.0f, 0.0f, 0.0f);
            o->ComputeMove(jumper.entity, RowPoint(0), jumper.entity->GetBrain()->GetActionSet(),
                           arrived, aim);
            ASSERT_EQ(o->GetUser(), jumper.entity) << o->GetName();
        }
        jumper.brain->SetArea(a);
        jumper.brain->ResetPosition();
        for (CDemoPathObject* o : objects)
            EXPECT_EQ(o->GetUser(), nullptr) << o->GetName();
        const V3 feet = jumper.character->GetPosition();
        const CVector3 reset = CSoldierBrain::GetResetPoint(a);
        EXPECT_NEAR(feet.x, reset.x, 1e-4f);
        EXPECT_NEAR(feet.y, reset.y, 1e-4f);
        EXPECT_NEAR(feet.z, reset.z, 1e-4f);
        EXPECT_EQ(jumper.brain->GetComplexState(), CSoldierBrain::Undefined);
        EXPECT_EQ(jumper.brain->GetTarget(), CSoldierBrain::GetAreaPoint(a, 0));
    }
    // The go-to agent, sent elsewhere, gets the area's point again at the think after a reset.
    Frame();
    CGotoAgent* legs = jumper.brain->GetGotoAgent();
    ASSERT_NE(legs, nullptr);
    legs->SetGoal(RowPoint(2));
    jumper.brain->ResetPosition();
    Frame();
    EXPECT_EQ(legs->GetGoal(), CSoldierBrain::GetAreaPoint(3, 0));
}

// Without a path finder (none in the brain's description) or a graph manager (none in the
// world) each brain says so once, at its start; its thinks, searches, resets and debug views
// then plan nothing and touch nothing that is missing.
const char* kBareTree = R"(World Bare {
    MaxEntity = 8
    OneMeter = 1
    Tpf = 10
    TimeMgt Tasks {
        Aperiodic "CPathFinder::FindNextMove::ASTAR" { Priority = 1 Tpf = 5 MaxCall = 10 }
        Periodic "CPathFinder::FindNextMove::CheckAccident" { Period = 1000 }
        Periodic "CPathFinder::FindNextMove::NewSubGoal" { Period = 100 }
        Periodic "CPathFinder::FindNextMove::Goto" { Period = 0 }
        Periodic "CPhysicsPathObject::GetInput" { Period = 250 }
    }
    Services All { Service Finder { Class = CPathFinder DistGoal = 0.5 } }
    Agents All { Agent Legs { Class = CGotoAgent } }
    Brains All {
        Brain Finder { Class = CSoldierBrain Service = Finder Agent = Legs }
        Brain Lost { Class = CSoldierBrain Agent = Legs }
    }
    Entities All {
        Entity WithFinder { Class = CDefaultEntityClass ActionClass = CDefaultActionClass Brain = Finder }
        Entity Lost { Class = CDefaultEntityClass ActionClass = CDefaultActionClass Brain = Lost }
        Entity Crate { Class = CPhysicsPathObject }
    }
}
)";

TEST_F(SoldierBrainWorld, WithoutPathFinderOrGraphManagerTheBrainSaysSoOnceAndPlansNothing) {
    MakeWorld(kBareTree);
    AddCrate(kCrateA);
    AddCrate(kCrateC);
    testing::internal::CaptureStderr();
    Soldier jumper = AddSoldier(RowPoint(0), "WithFinder");
    Soldier pusher = AddSoldier(RowPoint(1), "Lost");
    Soldier walker = AddSoldier(RowPoint(2), "Lost");
    const std::string start = testing::internal::GetCapturedStderr();
    ASSERT_NE(jumper.brain, nullptr);
    ASSERT_NE(pusher.brain, nullptr);
    ASSERT_NE(walker.brain, nullptr);
    EXPECT_NE(jumper.brain->GetPathFinder(), nullptr);
    EXPECT_EQ(pusher.brain->GetPathFinder(), nullptr);
    EXPECT_EQ(pusher.brain->GetGotoAgent(), nullptr) << "the go-to agent needs a path finder";
    auto count = [](const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count(start, "no path finder"), 2) << start;
    EXPECT_EQ(count(start, "no graph manager"), 3) << start;
    EXPECT_NE(start.find("Soldier1"), std::string::npos) << start;

    Framework().debugLevel = 1;
    Engine::UseRecordingDevice();
    testing::internal::CaptureStderr();
    for (Soldier* s : {&jumper, &pusher, &walker})
        s->brain->ResetPosition(); // the complex machine searches at the next thinks
    for (int i = 0; i < 200; ++i) {
        Frame();
        for (Soldier* s : {&jumper, &pusher, &walker})
            s->brain->RenderDebug();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "said once, at the start";
    // The search finds no way (no A* without graph manager), and pauses.
    for (Soldier* s : {&jumper, &pusher}) {
        EXPECT_EQ(s->brain->GetComplexState(), CSoldierBrain::Undefined);
        EXPECT_FLOAT_EQ(s->brain->GetComplexDelay(), 10.0f);
        EXPECT_EQ(s->brain->GetCrateCount(), 2);
        EXPECT_EQ(s->brain->GetChosenCrate(), nullptr);
    }
}

} // namespace
