#pragma once
// Soldiers with the demo's brain in a small AI world: framework characters with a profile (on
// the test level's physics and queries) paired with default entities, crates as physics path
// objects, and a row of graph vertices round the "physics area" point (19.0, 2.19, 6.06) that
// the brain's area 1 targets. Nothing steps the level: a soldier stands where the test puts it
// and only the AI frame runs, on a simulated clock in steps of 1/64 s (exact in floats).

#include "AisWorld.h"
#include "DemoFixtures.h"
#include "SoldierProfile.h"
#include "demo/DefaultClasses.h"
#include "demo/HostServices.h"
#include "demo/SoldierBrain.h"
#include "demo/pathobjects/PathObjects.h"
#include "framework/objects/Character.h"
#include "framework/objects/CharacterProfile.h"
#include "framework/objects/GameClump.h"
#include "framework/physics/PhysicsModels.h"
#include "platform/engine/scene/Frame.h"
#include "platform/engine/stream/Stream.h"
#include "tests/support/GraphEdges.h"
#include "tools/aistool/AisPack.h"
#include "zelm/agents/GotoAgent.h"
#include "zelm/core/AisFileReader.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/core/Library.h"
#include "zelm/core/World.h"
#include "zelm/navigation/PathFinder.h"
#include "zelm/navigation/SpatialGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace SoldierBrainTests {

using namespace Zelm;
using Engine::V3;

inline double g_now = 0.0;
inline float SimulatedClock(void*) {
    return float(g_now);
}

constexpr float kFrame = 1.0f / 64.0f;
constexpr float kHalfHeight = 0.9f; // the profile's height 1.8
constexpr float kRowY = 2.19f;      // entity height along the row
constexpr float kRowZ = 6.06f;

// The row's vertices: x 1, 4, 9, 12, 17, 19 (the last is the area point), joined both ways.
// Crate A at x 6.5 stands on the edge 4-9, crate C at x 14.5 on the edge 12-17.
constexpr float kRowX[] = {1.0f, 4.0f, 9.0f, 12.0f, 17.0f, 19.0f};
const V3 kCrateA{6.5f, kRowY, kRowZ};
const V3 kCrateC{14.5f, kRowY, kRowZ};
const V3 kCrateFar{12.5f, kRowY, 40.0f}; // on no edge

inline CVector3 RowPoint(int i) {
    return CVector3(kRowX[i], kRowY, kRowZ);
}

inline const char* kBrainTree = R"(World Brains {
    MaxEntity = 16
    OneMeter = 1
    Tpf = 10
    TimeMgt Tasks {
        Aperiodic "CPathFinder::FindNextMove::ASTAR" { Priority = 1 Tpf = 5 MaxCall = 10 }
        Periodic "CPathFinder::FindNextMove::CheckAccident" { Period = 1000 }
        Periodic "CPathFinder::FindNextMove::NewSubGoal" { Period = 100 }
        Periodic "CPathFinder::FindNextMove::Goto" { Period = 0 }
        Periodic "CPhysicsPathObject::GetInput" { Period = 250 }
    }
    GlobalServices Globals { Service = Graphs Service = PathObjects }
    Services All {
        Service Graphs {
            Class = CGraphManager
            Graph MoveGraph { UpdateWithPathObjects = 1 RawData = movegraph.bin }
        }
        Service PathObjects { Class = CPathObjectManager MaxNbPathObjects = 16 }
        Service Finder { Class = CPathFinder Graph = MoveGraph DistGoal = 0.5 DistStop = 1.0 }
    }
    Agents All { Agent Legs { Class = CGotoAgent } }
    Brains All { Brain Soldier { Class = CSoldierBrain Service = Finder Agent = Legs } }
    Entities All {
        Entity Soldier { Class = CDefaultEntityClass ActionClass = CDefaultActionClass Brain = Soldier }
        Entity Crate { Class = CPhysicsPathObject LinkedEdgeMax = 32 }
    }
}
)";

// Vertices added after the row's six (indices from 6) and one-way edges by vertex index.
struct GraphExtras {
    std::vector<CVector3> vertices;
    std::vector<std::pair<int, int>> edges;
};

inline std::vector<unsigned char> RowGraph(const std::string& path,
                                           const GraphExtras& extras = GraphExtras()) {
    CSpatialGraph graph;
    for (int i = 0; i < 6; ++i)
        graph.AddVertexAtPosition(RowPoint(i));
    for (const CVector3& v : extras.vertices)
        graph.AddVertexAtPosition(v);
    auto join = [&](int from, int to) { TestGraphs::AddStraightEdge(graph, from, to); };
    for (int i = 0; i + 1 < 6; ++i) {
        join(i, i + 1);
        join(i + 1, i);
    }
    for (const std::pair<int, int>& e : extras.edges)
        join(e.first, e.second);
    return DemoTests::GraphFileBytes(graph, path);
}

struct Soldier {
    CCharacter* character = nullptr;
    CDefaultEntityClass* entity = nullptr;
    CSoldierBrain* brain = nullptr;
};

class BrainWorldTest : public DemoTests::TestLevelFixture {
protected:
    void SetUp() override {
        TestLevelFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(CSoldierBrain::GetBrainCount(), 0) << "a brain outlived its test";
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previousDir = cwd;
        ASSERT_EQ(chdir(game.c_str()), 0); // models are found from the game folder
        char pattern[] = "/tmp/trellis-brain-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;

        AiPlatformCallbacks table;
        FillPlatformCallbacks(&table);
        UseGameWorldQueries(&table);
        table.clock = SimulatedClock;
        ASSERT_TRUE(InstallHostInterface(&table));
        ASSERT_EQ(SetCollisionWorlds(&level->worlds[0], 1), 1);
        g_now = std::floor(g_now) + 100.0; // the clock never goes back, across tests too
        profile = DemoTests::SoldierProfile("BrainSoldier");
        ASSERT_NE(profile, nullptr);
    }
    void TearDown() override {
        ReleaseWorld();
        if (profile) {
            profile->ReleaseAnimations();
            delete profile;
            profile = nullptr;
        }
        ResetAnimationCache();
        ReleaseDebugLines();
        SetCollisionWorlds(nullptr, 0);
        Framework().debugLevel = 0;
        if (!scratch.empty())
            std::system(("rm -rf '" + scratch + "'").c_str());
        if (!previousDir.empty() && chdir(previousDir.c_str()) != 0)
            ADD_FAILURE() << "cannot return to " << previousDir;
        if (!IsSkipped()) {
            EXPECT_EQ(CSoldierBrain::GetBrainCount(), 0) << "the world's brains left the list";
        }
        TestLevelFixture::TearDown();
    }

    // The AI world with its entities, the soldiers' characters and the crates' clumps.
    void ReleaseWorld() {
        delete world;
        world = nullptr;
        delete root;
        root = nullptr;
        for (Soldier& s : soldiers) {
            s.character->Release();
            delete s.character;
        }
        soldiers.clear();
        for (CGameClump* c : plainCrates) {
            level->RemoveClump(c);
            c->Release();
            delete c;
        }
        plainCrates.clear();
        if (physicsModels)
            CPhysicsModels::ReleaseInstance();
        physicsModels = nullptr;
    }

    // The AI world of the tree, with the row graph (and the extras) as "movegraph.bin".
    void MakeWorld(const char* tree = kBrainTree, const GraphExtras& extras = GraphExtras()) {
        const std::string path = scratch + "/brains.ais";
        const std::vector<unsigned char> graph = RowGraph(scratch + "/movegraph.bin", extras);
        ASSERT_TRUE(DemoTests::WriteAisFile(tree, graph, path));
        world = DemoTests::LoadAiWorld(path, &root);
        ASSERT_NE(world, nullptr);
    }

    CEntity* Spawn(const char* description, const char* name, void* userData, uint32_t mask) {
        CConfigNode* d = FindEntityDescription(world, description);
        EXPECT_NE(d, nullptr) << description;
        if (!d)
            return nullptr;
        CEntity* e = SpawnEntity(name, d, mask, userData);
        ReleaseEntityDescription(d);
        EXPECT_NE(e, nullptr) << name;
        if (e) {
            EXPECT_TRUE(InsertEntity(world, e));
        }
        return e;
    }

    // A soldier standing (its entity's centre) at the point.
    Soldier AddSoldier(const CVector3& at, const char* description = "Soldier") {
        Soldier s;
        s.character = new CCharacter;
        const V3 feet{at.x, at.y - kHalfHeight, at.z};
        s.character->SetProfile("BrainSoldier", feet);
        s.character->SetPosition(feet);
        s.character->playerControlled = 0;
        const std::string name = "Soldier" + std::to_string(soldiers.size());
        CEntity* e = Spawn(description, name.c_str(), s.character, GetDefaultClassMask());
        if (e) {
            EXPECT_EQ(e->GetClassInfo(), &CDefaultEntityClass::s_classInfo);
            s.entity = static_cast<CDefaultEntityClass*>(e);
            s.brain = dynamic_cast<CSoldierBrain*>(e->GetBrain());
        }
        soldiers.push_back(s);
        return s;
    }
    void Put(const Soldier& s, const CVector3& at) {
        s.character->SetPosition(V3{at.x, at.y - kHalfHeight, at.z});
    }

    // A crate clump of the level (half size 1) at the point, and its path object.
    CPhysicsPathObject* AddCrate(const V3& at) { return SpawnCrate(AddBox(at)); }
    // A crate clump of the level at the point without path object: a box in the way of rays.
    CGameClump* AddBox(const V3& at) {
        auto* crate = new CGameClump;
        EXPECT_TRUE(crate->Load((game + "/models/box.dff").c_str()));
        crate->physical = 1;
        EXPECT_TRUE(level->AddClump(crate));
        PlaceClump(crate, at);
        plainCrates.push_back(crate);
        return crate;
    }
    // A crate of the physics models (with a body) at the point, and its path object.
    CPhysicsPathObject* AddPhysicalCrate(const V3& at) {
        physicsModels = CPhysicsModels::GetInstance();
        auto element = [&](const char* name, std::vector<const char*> attributes) {
            attributes.push_back(nullptr);
            return physicsModels->StartElement(name, attributes.data());
        };
        const std::string box = game + "/models/box.dff";
        const std::string x = std::to_string(at.x), y = std::to_string(at.y),
                          z = std::to_string(at.z);
        EXPECT_TRUE(element("Models", {}));
        EXPECT_TRUE(
            element("Box", {"name", "Crate", "clumpFilename", box.c_str(), "dx", "1.0", "dy", "1.0",
                            "dz", "1.0", "mass", "30.0", "slide", "1.0", "bounce", "0.0"}));
        EXPECT_TRUE(physicsModels->EndElement("Models"));
        EXPECT_TRUE(element("Instances", {}));
        EXPECT_TRUE(element("Instance",
                            {"model", "Crate", "px", x.c_str(), "py", y.c_str(), "pz", z.c_str(),
                             "ox", "0.0", "oy", "1.0", "oz", "0.0", "angle", "0.0"}));
        EXPECT_TRUE(physicsModels->EndElement("Instances"));
        CGameClump* physical = nullptr;
        for (CGameClump* c : level->clumps)
            if (c && c->body)
                physical = c;
        EXPECT_NE(physical, nullptr);
        return physical ? SpawnCrate(physical) : nullptr;
    }
    CPhysicsPathObject* SpawnCrate(CGameClump* clump) {
        const std::string name = "Physics" + std::to_string(crateCount++);
        CEntity* e = Spawn("Crate", name.c_str(), clump, 0);
        return e ? static_cast<CPhysicsPathObject*>(e) : nullptr;
    }
    static void PlaceClump(CGameClump* clump, const V3& at) {
        Engine::Matrix* m = Engine::GetFrameMatrix(clump->GetFrame());
        m->right = V3{1.0f, 0.0f, 0.0f};
        m->up = V3{0.0f, 1.0f, 0.0f};
        m->at = V3{0.0f, 0.0f, 1.0f};
        m->pos = at;
        Engine::MarkFrameDirty(clump->GetFrame());
    }

    // One AI frame, kFrame after the last.
    void Frame() {
        g_now += kFrame;
        ClearDebugLines();
        RunWorldFrame(world);
    }
    // Frames until the brain's complex state is the one wanted; false after max frames.
    bool FramesUntilState(CSoldierBrain* brain, int32_t state, int max = 2000) {
        for (int i = 0; i < max; ++i) {
            if (brain->GetComplexState() == state)
                return true;
            Frame();
        }
        return brain->GetComplexState() == state;
    }
    static CPathFinder* Finder(const Soldier& s) {
        return static_cast<CPathFinder*>(s.brain->GetPathFinder());
    }

    std::string previousDir, scratch;
    CConfigNode* root = nullptr;
    CAiWorld* world = nullptr;
    CCharacterProfile* profile = nullptr;
    CPhysicsModels* physicsModels = nullptr;
    std::vector<Soldier> soldiers;
    std::vector<CGameClump*> plainCrates;
    int crateCount = 0;
};

} // namespace SoldierBrainTests
