#include "tests/core/WorldFixture.h"

#include "zelm/core/AisFileReader.h"

#include <cstdio>

namespace WorldTesting {

std::vector<std::string> g_log;

namespace {
CEntity* MakeEntity(const char* name, void* user) {
    return new TestEntity(name, user);
}
CBrain* MakeBrain(CEntity* entity, const CActionSetClassInfo* set) {
    return new TestBrain(entity, set);
}
CActionSet* MakeActionSet() {
    return new TestActionSet;
}
CAgent* MakeAgent(CBrain* brain) {
    return new TestAgent(brain);
}
CService* MakeService(CBrain* brain) {
    return new TestService(brain);
}
CService* MakePathFinder(CBrain* brain) {
    return new TestPathFinder(brain);
}
CManager* MakeManager() {
    return new TestManager;
}
} // namespace

CEntityClassInfo TestEntity::s_classInfo("TestEntity", MakeEntity);
CBrainClassInfo TestBrain::s_classInfo("TestBrain", MakeBrain);
CActionSetClassInfo TestActionSet::s_classInfo("TestActionSet", MakeActionSet);
// Has a name but no factory, so there is no function to make an action set of this class with.
CActionSetClassInfo g_abstractActionSet("TestAbstractActionSet", nullptr);
CAgentClassInfo TestAgent::s_classInfo("TestAgent", MakeAgent);
CServiceClassInfo TestService::s_classInfo("TestService", MakeService);
CServiceClassInfo TestPathFinder::s_classInfo("TestPathFinder", MakePathFinder,
                                              &IPathFinder::s_classInfo);
CManagerClassInfo TestManager::s_classInfo("TestManager", MakeManager);

// The mere presence of a "FailInit" child makes this fail, whatever its value; a null description
// succeeds.
bool TestEntity::Initialize(const CConfigNode* description) {
    return !description || !description->GetChild("FailInit");
}

void TestEntity::Update() {
    g_log.push_back(std::string("update ") + GetName());
}

bool TestBrain::ReadParameter(const CConfigNode* node) {
    if (EqualsIgnoreCase(node->GetTag(), "Answer")) {
        // The cast keeps the low 8 bits, so "257" is stored as 1.
        answer = static_cast<uint8_t>(ParseConfigInt(node->GetValue()));
        return true;
    }
    return CBrain::ReadParameter(node);
}

// Clearing first keeps actions of the previous think out of this one. An agent that cannot update
// is not asked to, and its actions are merged only when Update returns true. The log entry comes
// after the agents have run.
uint8_t TestBrain::Think() {
    GetActionSet()->ClearAll();
    for (int32_t i = 0; i < GetAgentCount(); ++i)
        if (GetAgent(i)->CanUpdate() && GetAgent(i)->Update())
            GetActionSet()->MergeFrom(*GetAgent(i)->GetActionSet());
    g_log.push_back(std::string("think ") + GetEntity()->GetName());
    return answer;
}

// Both actions must exist from the start: Apply and TestAgent::Update use the result of Get
// without a null check.
TestActionSet::TestActionSet() {
    Create<CActionSpeed>();
    Create<CActionRotate>();
}

void TestActionSet::Apply(CEntity* entity) {
    char text[64];
    // %g drops trailing zeros, so a speed of 2.5 on e0 logs "apply e0 2.5" and a speed of 3 logs
    // "apply e0 3".
    std::snprintf(text, sizeof text, " %g", Get<CActionSpeed>()->value);
    g_log.push_back(std::string("apply ") + entity->GetName() + text);
}

bool TestAgent::ReadParameter(const CConfigNode* node) {
    if (EqualsIgnoreCase(node->GetTag(), "Speed")) {
        speed = ParseConfigFloat(node->GetValue());
        return true;
    }
    return CAgent::ReadParameter(node);
}

void TestAgent::Reset() {
    g_log.push_back("reset agent");
}

bool TestAgent::Update() {
    GetActionSet()->Get<CActionSpeed>()->Set(speed);
    return true;
}

bool TestService::ReadParameter(const CConfigNode* node) {
    // "Level" is accepted but its value is not kept; other keys are left to CService.
    return EqualsIgnoreCase(node->GetTag(), "Level") || CService::ReadParameter(node);
}

void TestService::Reset() {
    g_log.push_back("reset service");
}

// Does no search: it records the requested position in goals, in call order, and reports success.
bool TestPathFinder::FindNextMove(const CVector3& position) {
    goals.push_back(position);
    return true;
}

bool TestPathFinder::EstimateCost(float& cost, const CPathTarget&, const CPathTarget&) {
    cost = 0.0f;
    return true;
}

bool TestManager::ReadParameter(const CConfigNode* node) {
    if (EqualsIgnoreCase(node->GetTag(), "Rate")) {
        rate = ParseConfigInt(node->GetValue());
        return true;
    }
    return CManager::ReadParameter(node);
}

void TestManager::Update() {
    g_log.push_back("manager " + std::to_string(rate));
}

CConfigNode* Key(CConfigNode* parent, const char* tag, const char* value) {
    return AddConfigNode(parent, nullptr, tag, value);
}

// Takes the tag before the name, the reverse of AddConfigNode. An element has no value, while a
// key has no name.
CConfigNode* Element(CConfigNode* parent, const char* tag, const char* name) {
    return AddConfigNode(parent, name, tag, nullptr);
}

void WorldFixture::SetUp() {
    host().ResetCounters();
    g_log.clear();
    // The reader singleton lives for the process; make it before counting blocks.
    ASSERT_NE(GetAisFileReader(), nullptr);
    ClearEntityCallbacks();
    // TearDown compares against this count, so whatever the steps above leave allocated is not
    // blamed on the test.
    baseline = host().live.size();
}

// A derived fixture calls this last, after releasing its own objects, since host blocks still held
// here count as left behind.
void WorldFixture::TearDown() {
    DestroyWorld();
    delete root;
    root = nullptr;
    EXPECT_EQ(host().live.size(), baseline) << "host blocks left behind";
    EXPECT_EQ(host().strayFrees, 0u);
}

CConfigNode* WorldFixture::MakeRoot(const char* maxEntity, const char* tpf, const char* oneMeter) {
    // Replaces an earlier tree, so nodes returned for that one must no longer be used.
    delete root;
    root = new CConfigNode;
    // A null argument leaves its key out of the tree altogether.
    if (maxEntity)
        Key(root, "MaxEntity", maxEntity);
    if (oneMeter)
        Key(root, "OneMeter", oneMeter);
    if (tpf)
        Key(root, "Tpf", tpf);
    CConfigNode* timeMgt = Element(root, "TimeMgt", nullptr);
    CConfigNode* search = Element(timeMgt, "Aperiodic", "Search");
    Key(search, "Priority", "5");
    // Times are in milliseconds: this 2 reads back from the time manager as 0.002 seconds.
    Key(search, "Tpf", "2");
    Key(search, "MaxCall", "2");
    CConfigNode* look = Element(timeMgt, "Periodic", "Look");
    Key(look, "Period", "100");
    return root;
}

// Needs MakeRoot first, as root is used unchecked. The "Entities" section is made by the first
// definition and shared by later ones. The returned node stays part of the tree, so a test can add
// keys to it before Create.
CConfigNode* WorldFixture::DefineEntity(const char* name, const char* brain,
                                        const char* actionClass) {
    CConfigNode* entities = root->GetChild("Entities");
    if (!entities)
        entities = Element(root, "Entities", nullptr);
    CConfigNode* definition = Element(entities, "Entity", name);
    Key(definition, "Class", "TestEntity");
    if (actionClass)
        Key(definition, "ActionClass", actionClass);
    if (brain)
        Key(definition, "Brain", brain);
    return definition;
}

CConfigNode* WorldFixture::DefineBrain(const char* name) {
    CConfigNode* brains = root->GetChild("Brains");
    if (!brains)
        brains = Element(root, "Brains", nullptr);
    CConfigNode* definition = Element(brains, "Brain", name);
    Key(definition, "Class", "TestBrain");
    return definition;
}

// Overwrites the world pointer, so DestroyWorld has to come before a second call.
CAiWorld* WorldFixture::Create() {
    world = CreateWorld(root, 0);
    return world;
}

CEntity* WorldFixture::Spawn(const char* entityName, const char* definition) {
    CConfigNode* description = FindEntityDescription(world, definition);
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function returning
    // void; hence the explicit return below.
    EXPECT_NE(description, nullptr) << definition;
    if (!description)
        return nullptr;
    CEntity* entity = SpawnEntity(entityName, description, GetDefaultClassMask(), nullptr);
    // Released before the entity is checked, so the description is given back even when spawning
    // failed.
    ReleaseEntityDescription(description);
    EXPECT_NE(entity, nullptr) << definition;
    if (entity) {
        EXPECT_TRUE(InsertEntity(world, entity));
    }
    return entity;
}

void WorldFixture::DestroyWorld() {
    delete world;
    // Nulling the pointer lets a test destroy the world early; TearDown then deletes null, which
    // does nothing.
    world = nullptr;
}

} // namespace WorldTesting
