// A soldier as the demo makes one: a framework character on the test level paired with an AI
// entity of the default class, spawned from a small .AIS file through the demo's host table,
// walks across the level with the go-to agent and arrives.

#include "AisWorld.h"
#include "DemoFixtures.h"
#include "SoldierProfile.h"
#include "demo/DefaultClasses.h"
#include "demo/HostServices.h"
#include "framework/objects/Character.h"
#include "framework/objects/CharacterProfile.h"
#include "tests/support/GraphEdges.h"
#include "zelm/agents/GotoAgent.h"
#include "zelm/core/Brain.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/core/Library.h"
#include "zelm/core/World.h"
#include "zelm/navigation/SpatialGraph.h"

#include <cmath>
#include <cstdio>
#include <string>

using namespace DemoTests;
using namespace Zelm;

namespace {

// Runs its agents and merges what they wish.
class GoBrain : public CBrain {
public:
    using CBrain::CBrain;
    const CBrainClassInfo* GetClassInfo() const override { return &s_classInfo; }
    uint8_t Think() override {
        CActionSet* set = GetActionSet();
        set->ClearAll();
        for (int32_t i = 0; i < GetAgentCount(); ++i)
            if (GetAgent(i)->CanUpdate() && GetAgent(i)->Update())
                set->MergeFrom(*GetAgent(i)->GetActionSet());
        return 1;
    }
    static CBrainClassInfo s_classInfo;
};
CBrain* MakeGoBrain(CEntity* entity, const CActionSetClassInfo* actions) {
    return new GoBrain(entity, actions);
}
CBrainClassInfo GoBrain::s_classInfo("DemoTestGoBrain", MakeGoBrain);

// The AI clock of the test: simulated seconds.
double g_now = 0.0;
float SimulatedClock(void*) {
    return float(g_now);
}

constexpr float kFrame = 1.0f / 30.0f;
constexpr float kHalfHeight = 0.9f; // the profile's height 1.8

const char* kTree = R"(World Walk {
    MaxEntity = 8
    OneMeter = 1
    Tpf = 10
    TimeMgt Tasks {
        Aperiodic "CPathFinder::FindNextMove::ASTAR" { Priority = 1 Tpf = 5 MaxCall = 10 }
        Periodic "CPathFinder::FindNextMove::CheckAccident" { Period = 1000 }
        Periodic "CPathFinder::FindNextMove::NewSubGoal" { Period = 100 }
        Periodic "CPathFinder::FindNextMove::Goto" { Period = 0 }
    }
    GlobalServices Globals { Service = Graphs Service = PathObjects }
    Services All {
        Service Graphs {
            Class = CGraphManager
            Graph MoveGraph { UpdateWithPathObjects = 1 RawData = movegraph.bin }
        }
        Service PathObjects { Class = CPathObjectManager }
        Service Finder { Class = CPathFinder Graph = MoveGraph DistGoal = 0.5 }
    }
    Agents All { Agent Legs { Class = CGotoAgent } }
    Brains All { Brain Walker { Class = DemoTestGoBrain Service = Finder Agent = Legs } }
    Entities All {
        Entity Soldier { Class = CDefaultEntityClass ActionClass = CDefaultActionClass Brain = Walker }
    }
}
)";

// A corridor of vertices at the entity's height across the open floor: x -8 .. 8 in steps of
// 2 on the rows z = 0 and z = 2, joined both ways to their neighbours.
std::vector<unsigned char> CorridorGraph(const std::string& path) {
    CSpatialGraph graph;
    for (int row = 0; row < 2; ++row)
        for (int c = 0; c < 9; ++c)
            graph.AddVertexAtPosition(CVector3(-8.0f + 2.0f * c, kHalfHeight, 2.0f * row));
    auto link = [&](int a, int b) {
        TestGraphs::AddStraightEdge(graph, a, b);
        TestGraphs::AddStraightEdge(graph, b, a);
    };
    for (int row = 0; row < 2; ++row)
        for (int c = 0; c < 9; ++c) {
            if (c + 1 < 9)
                link(row * 9 + c, row * 9 + c + 1);
            if (row == 0)
                link(c, 9 + c);
        }
    return GraphFileBytes(graph, path);
}

class WalkTest : public TestLevelFixture {
protected:
    void SetUp() override {
        TestLevelFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previousDir = cwd;
        ASSERT_EQ(chdir(game.c_str()), 0); // models are found from the game folder
        char pattern[] = "/tmp/trellis-walk-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
    }
    void TearDown() override {
        if (world) {
            delete world;
            world = nullptr;
        }
        delete root;
        root = nullptr;
        if (character) {
            character->Release();
            delete character;
            character = nullptr;
        }
        if (profile) {
            profile->ReleaseAnimations();
            delete profile;
            profile = nullptr;
        }
        ReleaseDebugLines();
        SetCollisionWorlds(nullptr, 0);
        if (!scratch.empty())
            std::system(("rm -rf '" + scratch + "'").c_str());
        if (!previousDir.empty() && chdir(previousDir.c_str()) != 0)
            ADD_FAILURE() << "cannot return to " << previousDir;
        TestLevelFixture::TearDown();
    }

    // The .AIS file of the tree with the corridor graph.
    std::string WriteAisFile() {
        const std::string path = scratch + "/walk.ais";
        const std::vector<unsigned char> graph = CorridorGraph(scratch + "/movegraph.bin");
        EXPECT_TRUE(DemoTests::WriteAisFile(kTree, graph, path));
        return path;
    }

    std::string previousDir, scratch;
    CConfigNode* root = nullptr;
    CAiWorld* world = nullptr;
    CCharacter* character = nullptr;
    CCharacterProfile* profile = nullptr;
};

TEST_F(WalkTest, DefaultEntityWalksItsCharacterToTheGoal) {
    // The host table as the demo fills it, with the level's queries; a simulated AI clock.
    AiPlatformCallbacks table;
    FillPlatformCallbacks(&table);
    UseGameWorldQueries(&table);
    table.clock = SimulatedClock;
    ASSERT_TRUE(InstallHostInterface(&table));
    SetPlaceEntityCallback(PlaceCharacterCallback);
    SetOrientEntityCallback(OrientCharacterCallback);
    SetCheckPointCallback(ReturnOne);
    ASSERT_EQ(SetCollisionWorlds(&level->worlds[0], 1), 1);

    const std::string ais = WriteAisFile();
    world = LoadAiWorld(ais, &root);
    ASSERT_NE(world, nullptr);
    ASSERT_EQ(StartDebugLines(GetWorldOneMeter(world)), 1);

    profile = SoldierProfile("DemoWalker");
    ASSERT_NE(profile, nullptr);
    ASSERT_FALSE(Framework().configurationError);
    character = new CCharacter;
    const Engine::V3 start{-8.0f, 0.1f, 0.0f};
    character->SetProfile("DemoWalker", start);
    ASSERT_NE(character->profile, nullptr);
    character->SetPosition(start);
    character->SetYaw(100.0f);
    character->moveMode = CCharacter::ModeRun;
    character->animationEnabled = 1;
    character->playerControlled = 0;

    CConfigNode* description = FindEntityDescription(world, "Soldier");
    ASSERT_NE(description, nullptr);
    CEntity* spawned = SpawnEntity("Soldier0", description, GetDefaultClassMask(), character);
    ReleaseEntityDescription(description);
    ASSERT_NE(spawned, nullptr);
    ASSERT_EQ(spawned->GetClassInfo(), &CDefaultEntityClass::s_classInfo);
    ASSERT_TRUE(InsertEntity(world, spawned));
    auto* entity = static_cast<CDefaultEntityClass*>(spawned);
    EXPECT_FLOAT_EQ(entity->Attribute<CEntityVisualAcuteness>()->range, 60.0f);
    EXPECT_FLOAT_EQ(entity->Attribute<CEntityWidth>()->value, 1.2f);
    ASSERT_NE(entity->GetBrain(), nullptr);
    CGotoAgent* legs = entity->GetBrain()->Agent<CGotoAgent>();
    ASSERT_NE(legs, nullptr);
    const CVector3 goal(8.0f, kHalfHeight, 2.0f);
    legs->SetGoal(goal);

    // The demo's frame: the AI frame (entity update, think, actions), the character, then the
    // level and its physics step.
    int frames = 0;
    bool arrived = false;
    float furthest = -100.0f;
    // About 17 m of corridor at the walking speed of 1.5 m/s: some 11.5 s; 20 s at most.
    for (; frames < 30 * 20 && !arrived; ++frames) {
        g_now += kFrame;
        ClearDebugLines();
        RunWorldFrame(world);
        character->Update(kFrame);
        level->Update(kFrame);
        const Engine::V3 feet = character->GetPosition();
        furthest = std::max(furthest, feet.x);
        const float dx = feet.x - goal.x, dz = feet.z - goal.z;
        arrived = legs->arrived && std::sqrt(dx * dx + dz * dz) < 0.6f;
    }
    const Engine::V3 feet = character->GetPosition();
    EXPECT_TRUE(arrived) << "after " << frames << " frames at (" << feet.x << ", " << feet.y << ", "
                         << feet.z << "), furthest x " << furthest;
    // On the floor all the way, and the entity rides half its height above the feet.
    EXPECT_NEAR(feet.y, 0.0f, 0.1f);
    EXPECT_NEAR(entity->GetPosition().y, feet.y + kHalfHeight, 0.15f);
}

} // namespace
