#pragma once
// Test classes of every family the world creates, a call log, and a fixture that builds a
// world from a configuration tree made by hand.
#include "tests/support/FakeHost.h"
#include "zelm/core/ActionSet.h"
#include "zelm/core/Actions.h"
#include "zelm/core/Agent.h"
#include "zelm/core/AiWorld.h"
#include "zelm/core/Brain.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/core/Entity.h"
#include "zelm/core/Manager.h"
#include "zelm/core/Service.h"
#include "zelm/core/TimeManager.h"
#include "zelm/core/World.h"
#include "zelm/navigation/PathFinderInterface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace WorldTesting {

using namespace Zelm;

// What the test classes did, in order.
extern std::vector<std::string> g_log;

// Logs "update NAME"; fails Initialize when its description has a "FailInit" key.
class TestEntity : public CEntity {
public:
    TestEntity(const char* name, void* user) : CEntity(name, user) {}
    bool Initialize(const CConfigNode* description) override;
    const CEntityClassInfo* GetClassInfo() const override { return &s_classInfo; }
    void Update() override;
    static CEntityClassInfo s_classInfo;
};

// Clears its set, merges every agent that updates, logs "think NAME" and answers "Answer".
class TestBrain : public CBrain {
public:
    using CBrain::CBrain;
    const CBrainClassInfo* GetClassInfo() const override { return &s_classInfo; }
    bool ReadParameter(const CConfigNode* node) override;
    uint8_t Think() override;
    uint8_t answer = 1;
    static CBrainClassInfo s_classInfo;
};

// Holds a speed and a rotate action; Apply logs "apply NAME SPEED".
class TestActionSet : public CActionSet {
public:
    TestActionSet();
    const CActionSetClassInfo* GetClassInfo() const override { return &s_classInfo; }
    void Apply(CEntity* entity) override;
    static CActionSetClassInfo s_classInfo;
};

// An action-set class without factory.
extern CActionSetClassInfo g_abstractActionSet;

// Sets the speed action to its "Speed" key when it updates.
class TestAgent : public CAgent {
public:
    using CAgent::CAgent;
    const CAgentClassInfo* GetClassInfo() const override { return &s_classInfo; }
    bool ReadParameter(const CConfigNode* node) override;
    void Reset() override;
    bool CanUpdate() override { return true; }
    bool Update() override;
    float speed = 0.0f;
    static CAgentClassInfo s_classInfo;
};

// Takes a "Level" key; Reset logs "reset service".
class TestService : public CService {
public:
    using CService::CService;
    const CServiceClassInfo* GetClassInfo() const override { return &s_classInfo; }
    bool ReadParameter(const CConfigNode* node) override;
    void Reset() override;
    static CServiceClassInfo s_classInfo;
};

// A path finder that records the positions it is sent to.
class TestPathFinder : public IPathFinder {
public:
    using IPathFinder::FindNextMove;
    using IPathFinder::IPathFinder;
    const CServiceClassInfo* GetClassInfo() const override { return &s_classInfo; }
    bool FindNextMove(const CVector3& position) override;
    bool EstimateCost(float& cost, const CPathTarget&, const CPathTarget&) override;
    bool IsGoalReached() override { return false; }
    float GetRemainingLength() override { return 0.0f; }
    std::vector<CVector3> goals;
    static CServiceClassInfo s_classInfo;
};

// Takes a "Rate" key and refuses the others; Update logs "manager RATE".
class TestManager : public CManager {
public:
    const CManagerClassInfo* GetClassInfo() const override { return &s_classInfo; }
    bool ReadParameter(const CConfigNode* node) override;
    void Update() override;
    int rate = 0;
    static CManagerClassInfo s_classInfo;
};

// A key/value child.
CConfigNode* Key(CConfigNode* parent, const char* tag, const char* value);
// An element child.
CConfigNode* Element(CConfigNode* parent, const char* tag, const char* name);

// Owns a root tree and the world made from it; the world is destroyed at tear-down and
// every host block the test made must be back.
class WorldFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static TestSupport::FakeHost& host() { return TestSupport::FakeHost::Get(); }
    // The usual root: MaxEntity, OneMeter, Tpf and one aperiodic and one periodic task.
    // A null argument leaves its key out.
    CConfigNode* MakeRoot(const char* maxEntity = "8", const char* tpf = "10",
                          const char* oneMeter = "2.0");
    // An "Entity" definition under "Entities" with Class TestEntity.
    CConfigNode* DefineEntity(const char* name, const char* brain = nullptr,
                              const char* actionClass = "TestActionSet");
    // A "Brain" definition under "Brains" with Class TestBrain.
    CConfigNode* DefineBrain(const char* name);
    CAiWorld* Create();
    // A description resolved and spawned and inserted; fails the test when one step fails.
    CEntity* Spawn(const char* entityName, const char* definition);
    void DestroyWorld();

    CConfigNode* root = nullptr;
    CAiWorld* world = nullptr;
    std::size_t baseline = 0;
};

} // namespace WorldTesting
