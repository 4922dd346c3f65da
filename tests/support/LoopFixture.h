#pragma once
// A closed loop for the path finder and the agents: a world made from a configuration tree
// built by hand with a grid graph in memory, entities driven by a kinematic mover that
// applies the merged actions every frame on the fake host's simulated clock, and the fake
// host's boxes for the three collision queries (a floor slab under the graph; gaps in it are
// ledges).
#include "tests/support/FakeHost.h"
#include "zelm/core/ActionSet.h"
#include "zelm/core/Actions.h"
#include "zelm/core/Agent.h"
#include "zelm/core/AiWorld.h"
#include "zelm/core/Attributes.h"
#include "zelm/core/Brain.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/core/DataReader.h"
#include "zelm/core/Entity.h"
#include "zelm/core/TimeManager.h"
#include "zelm/core/World.h"
#include "zelm/navigation/Constraint.h"
#include "zelm/navigation/GraphManager.h"
#include "zelm/navigation/PathFinder.h"
#include "zelm/navigation/PathObject.h"
#include "zelm/navigation/SpatialGraph.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace AgentTesting {

using namespace Zelm;

// The frame time of the loop, seconds.
constexpr float kFrame = 0.05f;

// An entity whose state only the kinematic mover writes. Description keys (world units):
// "Width", "MaxSpeed", "Height"; "NoWidth" or "NoSpeed" leave that attribute out.
class Mover : public CEntity {
public:
    Mover(const char* name, void* user) : CEntity(name, user) {}
    bool Initialize(const CConfigNode* description) override;
    const CEntityClassInfo* GetClassInfo() const override { return &s_classInfo; }
    void Update() override {}
    // Places the entity facing yaw degrees.
    void Place(const CVector3& at, float yaw = 0.0f);

    // A frozen mover ignores its actions: it makes no progress.
    bool frozen = false;
    // Degrees per second for a steering of 1, speed units per second for an acceleration of 1.
    float turnRate = 720.0f;
    float accelerationRate = 8.0f;
    static CEntityClassInfo s_classInfo;
};

// A path object on every edge of the graphs it joins; it may refuse re-planning or make the
// moves itself.
class Gate : public CPathObject {
public:
    Gate(const char* name, void* user) : CPathObject(name, user) {}
    const CEntityClassInfo* GetClassInfo() const override { return &s_classInfo; }
    void Update() override {}
    void ConnectToGraph(CSpatialGraph* graph) override;
    bool AllowReplan(CEntity*) override { return allowReplan; }
    bool CanChangeSubgoal(CEntity*, const CVector3&, const CVector3&) override {
        return canChangeSubgoal;
    }
    bool ComputeMove(CEntity* entity, const CVector3& point, CActionSet* actions, bool& arrived,
                     CVector3& aim) override;
    bool allowReplan = true;
    bool canChangeSubgoal = true;
    // The object moves the entity itself (here: it wishes nothing, so the entity stops).
    bool takeOver = false;
    int moves = 0;
    static CEntityClassInfo s_classInfo;
};

// Moves a Mover for one frame from the set actions of a set.
void ApplyKinematics(CEntity* entity, const CActionSet& set, float dt);

// Action sets, one class per combination of actions the path finder may be given.
#define AGENT_TEST_ACTION_SET(Name)                                                                \
    class Name : public CActionSet {                                                               \
    public:                                                                                        \
        Name();                                                                                    \
        const CActionSetClassInfo* GetClassInfo() const override { return &s_classInfo; }          \
        void Apply(CEntity* entity) override { ApplyKinematics(entity, *this, kFrame); }           \
        static CActionSetClassInfo s_classInfo;                                                    \
    };
AGENT_TEST_ACTION_SET(RotateSpeedSet)  // rotate, speed
AGENT_TEST_ACTION_SET(SteerAccelSet)   // steering, acceleration
AGENT_TEST_ACTION_SET(BothRotationSet) // rotate, steering, speed
AGENT_TEST_ACTION_SET(NoRotationSet)   // speed
AGENT_TEST_ACTION_SET(BothSpeedSet)    // rotate, speed, acceleration
AGENT_TEST_ACTION_SET(NoSpeedSet)      // rotate
#undef AGENT_TEST_ACTION_SET

// Drives its path finder toward a goal when it has no agent; with agents, merges every agent
// that can update. Logs its entity's name when it thinks.
class MoverBrain : public CBrain {
public:
    using CBrain::CBrain;
    const CBrainClassInfo* GetClassInfo() const override { return &s_classInfo; }
    uint8_t Think() override;
    CPathFinder* Finder() const { return static_cast<CPathFinder*>(Service<CPathFinder>()); }

    bool hasGoal = false;
    CVector3 goal{0.0f, 0.0f, 0.0f};
    bool lastResult = false;
    static CBrainClassInfo s_classInfo;
};

// The shortest-path price, counting the edges it prices (how much A* ran).
class CountingConstraint : public CConstraint {
public:
    const CClassInfo* GetClassInfo() const override { return &s_classInfo; }
    bool GetEdgeCost(CEntity* traverser, CGraphEdge* edge, float& cost) override;
    static long priced;
    static CConstraintClassInfo s_classInfo;
};

// The names of the entities in the order they thought, over the whole test.
extern std::vector<std::string> g_thinkOrder;

CConfigNode* Key(CConfigNode* parent, const char* tag, const char* value);
CConfigNode* Element(CConfigNode* parent, const char* tag, const char* name);

// A grid of columns x rows vertices spaced spacing apart at y = 0, joined both ways to their
// four neighbours.
void BuildGrid(CSpatialGraph& graph, int columns, int rows, float spacing);

class LoopFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static TestSupport::FakeHost& host() { return TestSupport::FakeHost::Get(); }

    // The usual root with the four path-finder tasks, a graph manager holding "Grid" (the
    // graph given, or a 8 x 8 grid spaced 2), a path-object manager and the definitions of a
    // "Walker" entity with brain "Legs" and path finder "Finder".
    void MakeRoot(const CSpatialGraph* graph = nullptr);
    // The path finder's definition, to add keys to before spawning.
    CConfigNode* Finder() const { return finder; }
    CConfigNode* WalkerDefinition() const { return walker; }
    CConfigNode* TaskNode(const char* name) const;
    // A second graph "Other" and a point mapper over "Grid" and "Other" (containers 0, 1).
    void AddMapper(const CSpatialGraph& other);
    CAiWorld* Create();
    // Makes the first-edge table of "Grid" and hands it to the graph's additional data.
    void AddFirstEdgeData();
    Mover* Spawn(const char* name, const char* definition = "Walker");
    // An entity of the "Gate" definition (Class TestGate, "LinkedEdgeMax" 400) in the world;
    // null when it cannot be made.
    Gate* SpawnGate(const char* linkedEdgeMax = "400");
    MoverBrain* BrainOf(CEntity* entity) const {
        return static_cast<MoverBrain*>(entity->GetBrain());
    }
    CPathFinder* FinderOf(CEntity* entity) const { return BrainOf(entity)->Finder(); }
    CSpatialGraph* Grid() const;
    // Advances the clock by one frame and runs one world frame; returns the granted searches
    // of that frame (each reads the clock when it begins and when it ends).
    int Frame();
    // Runs frames until done answers true after one, or max frames ran; the frames run.
    template <class Done> int RunUntil(Done done, int max) {
        int frames = 0;
        do {
            Frame();
            ++frames;
        } while (frames < max && !done());
        return frames;
    }
    void AddFloor(float minX, float maxX, float minZ, float maxZ);

    CConfigNode* root = nullptr;
    CConfigNode* finder = nullptr;
    CConfigNode* walker = nullptr;
    CAiWorld* world = nullptr;
    std::vector<unsigned char> graphBlock, otherBlock;
    CRawDataDescriptor graphData, otherData;
    std::size_t baseline = 0;
};

float Horizontal(const CVector3& a, const CVector3& b);

} // namespace AgentTesting
