/*
 * Exercises entities together with what is attached to them: attributes, teams, brains with their
 * agents and services, path finders with their constraints, and the host callbacks that place and
 * orient them. The brain tests build a CConfigNode tree by hand, pass it to Initialize and compare
 * the resulting agents and services with the tree, including their order. Table sizes are expected
 * to follow the class registries, so those expectations are computed from Registry().Count().
 * Process-wide state such as g_log, host().failAfter and the two host callbacks is cleared or put
 * back around its use.
 */
#include "tests/core/WorldFixture.h"
#include "zelm/core/Attributes.h"
#include "zelm/core/Team.h"
#include "zelm/navigation/Constraint.h"
#include "zelm/navigation/PathBuffer.h"

#include <memory>

using namespace Zelm;
using namespace WorldTesting;

namespace {

class EntityTest : public WorldFixture {
protected:
    // The caller owns the brain until it releases it to an entity through SetBrain. Passing an
    // abstract action set as the second argument gives a brain whose Initialize fails.
    std::unique_ptr<TestBrain>
    MakeBrain(CEntity* entity, const CActionSetClassInfo* set = &TestActionSet::s_classInfo) {
        return std::unique_ptr<TestBrain>(new TestBrain(entity, set));
    }
    // Returns the agent's own node, not its last child, so a caller can go on to alter the keys
    // below it. A null speed leaves the "Speed" key out altogether.
    static CConfigNode* AgentNode(CConfigNode* brain, const char* className, const char* speed) {
        CConfigNode* agent = Key(brain, "Agent", "a");
        Key(agent, "Class", className);
        if (speed)
            Key(agent, "Speed", speed);
        return agent;
    }
};

TEST_F(EntityTest, NamesAndAttributes) {
    std::unique_ptr<TestEntity> unnamed(new TestEntity(nullptr, nullptr));
    EXPECT_STREQ(unnamed->GetName(), "none");
    EXPECT_EQ(unnamed->GetWorldIndex(), -1);
    EXPECT_EQ(unnamed->GetClassMask(), 0u);
    EXPECT_EQ(unnamed->GetAttributeCount(), CAttributeClassInfo::Registry().Count());

    // Static storage keeps the class info alive after the test returns, so a registry that holds a
    // pointer to it is not left dangling.
    static CAttributeClassInfo minusOne("TestMinusOneAttribute", nullptr);
    // Class ids index the entity's attribute table. Forcing -1 reaches the case below its start,
    // where both lookup and creation have to answer null instead of indexing.
    minusOne.classId = -1;
    EXPECT_EQ(unnamed->GetAttribute(&minusOne), nullptr);
    EXPECT_EQ(unnamed->CreateAttribute(&minusOne), nullptr);
    // Looking an attribute up never creates it: the result stays null until CreateAttribute has
    // run.
    EXPECT_EQ(unnamed->Attribute<CEntityWidth>(), nullptr);
    CEntityWidth* width = unnamed->CreateAttribute<CEntityWidth>();
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(unnamed->GetAttribute(&CEntityWidth::s_classInfo), width);
    // A second creation replaces the first (the fixture checks nothing leaks).
    EXPECT_NE(unnamed->CreateAttribute<CEntityWidth>(), nullptr);
}

TEST_F(EntityTest, TeamsGrowAndAreLeftOnDeletion) {
    std::unique_ptr<CTeam> teams[5];
    std::unique_ptr<TestEntity> e(new TestEntity("member", nullptr));
    for (auto& team : teams) {
        team.reset(new CTeam(2, "t"));
        ASSERT_TRUE(team->AddEntity(e.get()));
    }
    EXPECT_EQ(e->GetTeams()->Count(), 5u);
    // Five entries in a capacity of 8 pins the list's growth step, so a change to that step fails
    // here even if the contents are still right.
    EXPECT_EQ(e->GetTeams()->Capacity(), 8u);
    int i = 0;
    for (CPoolListIterator it = e->GetTeams()->Begin(); !it.AtEnd(); it.Next(), ++i)
        EXPECT_EQ(it.Value(), teams[i].get());
    // The entity has to take itself out of all five teams as it dies, or each would keep a pointer
    // to freed memory.
    e.reset();
    for (auto& team : teams)
        EXPECT_EQ(team->GetMembers()->Count(), 0u);

    // A full team refuses; deleting a team takes it out of its members' lists.
    std::unique_ptr<TestEntity> a(new TestEntity("a", nullptr)), b(new TestEntity("b", nullptr));
    CTeam* pair = new CTeam(1, "pair");
    EXPECT_TRUE(pair->AddEntity(a.get()));
    EXPECT_FALSE(pair->AddEntity(b.get()));
    // A refused add must not be half done: b's own list stays empty as well.
    EXPECT_EQ(b->GetFirstTeam(), nullptr);
    delete pair;
    EXPECT_EQ(a->GetFirstTeam(), nullptr);

    // Configuration: a null node is fine, "Class" is skipped, any other key fails.
    CTeam team(4, nullptr);
    EXPECT_EQ(team.GetClassInfo(), &CTeam::s_classInfo);
    EXPECT_EQ(FindClassInfo(CTeamClassInfo::Registry(), "CTeam"), &CTeam::s_classInfo);
    EXPECT_TRUE(team.Initialize(nullptr));
    CConfigNode node;
    // The key is in lower case here and is still skipped as the class key, so key names are
    // matched without regard to case.
    Key(&node, "class", "CTeam");
    EXPECT_TRUE(team.Initialize(&node));
    Key(&node, "Colour", "red");
    EXPECT_FALSE(team.Initialize(&node));
    team.SetFlag(true);
    EXPECT_TRUE(team.GetFlag());
}

TEST_F(EntityTest, BrainConfiguration) {
    std::unique_ptr<TestEntity> e(new TestEntity("thinker", nullptr));
    CConfigNode node;
    Key(&node, "Class", "TestBrain");
    AgentNode(&node, "TestAgent", "1");
    Key(Key(&node, "Service", "s"), "Class", "TestPathFinder");
    AgentNode(&node, "TestAgent", "2");
    AgentNode(&node, "NoSuchAgent", nullptr); // unregistered: left out
    AgentNode(&node, "TestAgent", "x")->GetChild("Speed")->SetTag("Colour"); // refused
    // The second service node follows the agents, which shows that agents and services may be
    // mixed in the tree and are still numbered separately, each in tree order.
    CConfigNode* service = Key(&node, "Service", "s");
    Key(service, "Class", "TestService");
    Key(service, "Level", "1");
    Key(&node, "Answer", "2");
    Key(&node, nullptr, "untagged"); // no key: skipped

    std::unique_ptr<TestBrain> brain = MakeBrain(e.get());
    ASSERT_TRUE(brain->Initialize(&node));
    EXPECT_EQ(brain->answer, 2);
    // Four agent nodes give two agents: the unregistered class and the one with the refused key
    // drop out, yet Initialize still succeeds and the remaining indices have no gaps.
    ASSERT_EQ(brain->GetAgentCount(), 2);
    auto* first = static_cast<TestAgent*>(brain->GetAgent(0));
    EXPECT_EQ(first->speed, 1.0f);
    EXPECT_EQ(static_cast<TestAgent*>(brain->GetAgent(1))->speed, 2.0f);
    // With two agents of the same class, the typed lookup returns the one created first.
    EXPECT_EQ(brain->Agent<TestAgent>(), first);
    EXPECT_EQ(first->GetBrain(), brain.get());
    EXPECT_EQ(first->GetActionSet()->GetClassInfo(), &TestActionSet::s_classInfo);
    // Each agent gets an action set of its own, of the same class as the brain's but not shared
    // with it.
    EXPECT_NE(first->GetActionSet(), brain->GetActionSet());
    ASSERT_EQ(brain->GetServiceCount(), 2);
    // Services are found by kind: the test path finder is an IPathFinder.
    EXPECT_EQ(brain->Service<IPathFinder>(), brain->GetService(0));
    EXPECT_EQ(brain->Service<TestService>(), brain->GetService(1));
    EXPECT_EQ(brain->FindAgent(nullptr), nullptr);

    g_log.clear();
    brain->Reset();
    // Services are reset before agents. The two services leave one entry, because the path finder
    // logs nothing.
    EXPECT_EQ(g_log, (std::vector<std::string>{"reset service", "reset agent", "reset agent"}));
    g_log.clear();
    // From here the entity holds the brain and the local pointer is null. Resetting the entity
    // must reach the brain and give the same three entries.
    e->SetBrain(brain.release());
    e->Reset();
    EXPECT_EQ(g_log.size(), 3u);

    // The base refuses keys; a brain without action set fails; a null node is fine.
    CConfigNode speedNode;
    Key(&speedNode, "Speed", "3");
    // "Speed" is understood by TestAgent but not by the brain, so the whole initialization is
    // refused.
    EXPECT_FALSE(MakeBrain(e.get())->Initialize(&speedNode));
    EXPECT_FALSE(MakeBrain(e.get(), &g_abstractActionSet)->Initialize(nullptr));
    EXPECT_TRUE(MakeBrain(e.get())->Initialize(nullptr));
}

TEST_F(EntityTest, BrainHoldsMoreAgentsThanClassesRegistered) {
    std::unique_ptr<TestEntity> e(new TestEntity("crowd", nullptr));
    CConfigNode node;
    // Thirty more than the registry holds, so a list sized by class count would overflow. With 3
    // classes registered this makes 33 agents with speeds 0 to 32, and the last one is checked
    // below.
    const int agents = CAgentClassInfo::Registry().Count() + 30;
    const int services = CServiceClassInfo::Registry().Count() + 30;
    // The text from to_string dies at the end of the statement while the tree is read later, so
    // this relies on the node copying its value.
    for (int i = 0; i < agents; ++i)
        AgentNode(&node, "TestAgent", std::to_string(i).c_str());
    for (int i = 0; i < services; ++i)
        Key(Key(&node, "Service", "s"), "Class", "TestService");
    std::unique_ptr<TestBrain> brain = MakeBrain(e.get());
    ASSERT_TRUE(brain->Initialize(&node));
    ASSERT_EQ(brain->GetAgentCount(), agents);
    EXPECT_EQ(brain->GetServiceCount(), services);
    EXPECT_EQ(static_cast<TestAgent*>(brain->GetAgent(agents - 1))->speed,
              static_cast<float>(agents - 1));
}

// An agent class derived from TestAgent.
class TestScoutAgent : public TestAgent {
public:
    using TestAgent::TestAgent;
    // Without this override a scout would report TestAgent's class, and the exact lookup could not
    // tell the two apart.
    const CAgentClassInfo* GetClassInfo() const override { return &s_classInfo; }
    static CAgentClassInfo s_classInfo;
};

CAgent* MakeScout(CBrain* brain) {
    return new TestScoutAgent(brain);
}

// Constructed before the tests run, so the name "TestScoutAgent" can already be resolved when a
// brain reads its configuration.
CAgentClassInfo TestScoutAgent::s_classInfo("TestScoutAgent", MakeScout, &TestAgent::s_classInfo);

TEST_F(EntityTest, AgentsAreFoundByExactClass) {
    std::unique_ptr<TestEntity> e(new TestEntity("scout", nullptr));
    CConfigNode node;
    // The derived agent comes first on purpose: if the lookup accepted derived classes, asking for
    // TestAgent would return index 0 instead of 1.
    AgentNode(&node, "TestScoutAgent", "1");
    AgentNode(&node, "TestAgent", "2");
    std::unique_ptr<TestBrain> brain = MakeBrain(e.get());
    ASSERT_TRUE(brain->Initialize(&node));
    ASSERT_EQ(brain->GetAgentCount(), 2);
    EXPECT_EQ(brain->Agent<TestScoutAgent>(), brain->GetAgent(0));
    EXPECT_EQ(brain->Agent<TestAgent>(), brain->GetAgent(1));
}

// A target at a fixed position.
class FixedTarget : public CPathTarget {
public:
    explicit FixedTarget(const CVector3& p) : position(p) {}
    const CVector3& GetPosition() const override { return position; }
    CVector3 position;
};

// A working factory, borrowed from a registered class. A class info built with it can therefore be
// refused for its id but not for lacking a factory.
CConstraint* MakeShortest() {
    return CConstraintShortestPath::s_classInfo.GetFactory()();
}

TEST_F(EntityTest, PathFinderBase) {
    std::unique_ptr<TestEntity> e(new TestEntity("walker", nullptr));
    std::unique_ptr<TestBrain> brain = MakeBrain(e.get());
    std::unique_ptr<TestPathFinder> finder(new TestPathFinder(brain.get()));
    ASSERT_NE(finder->GetActionSet(), nullptr);
    EXPECT_EQ(finder->GetActionSet()->GetClassInfo(), &TestActionSet::s_classInfo);
    EXPECT_EQ(finder->GetConstraintCount(),
              static_cast<uint32_t>(CConstraintClassInfo::Registry().Count()));
    EXPECT_EQ(finder->GetConstraint(), nullptr);
    EXPECT_TRUE(IsKindOf(finder->GetClassInfo(), &IPathFinder::s_classInfo));
    EXPECT_FALSE(IPathFinder::s_classInfo.HasFactory());

    // The target's position is what the move is asked toward.
    FixedTarget target(CVector3(1, 2, 3));
    EXPECT_TRUE(finder->FindNextMove(static_cast<const CPathTarget&>(target)));
    ASSERT_EQ(finder->goals.size(), 1u);
    EXPECT_EQ(finder->goals[0], CVector3(1, 2, 3));

    // One instance per class, made on first use.
    const CConstraintClassInfo* shortest = &CConstraintShortestPath::s_classInfo;
    ASSERT_TRUE(finder->SetConstraint(shortest));
    CConstraint* instance = finder->GetConstraint();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->GetClassInfo(), shortest);
    EXPECT_TRUE(finder->SetConstraint(shortest));
    // Setting the same class again must not build a second object, so a pointer to the instance
    // stays good across repeated calls.
    EXPECT_EQ(finder->GetConstraint(), instance);
    EXPECT_EQ(finder->GetConstraintInstance(shortest->classId), instance);

    // Failures report false and keep the current constraint.
    // A class whose id lies beyond the table.
    static CConstraintClassInfo beyond("TestBeyondConstraint", MakeShortest);
    // The first id past the end: with a table of 3 the valid ids are 0 to 2, and 3 must be
    // refused.
    beyond.classId = static_cast<int32_t>(finder->GetConstraintCount());
    EXPECT_FALSE(finder->SetConstraint(nullptr));
    EXPECT_FALSE(finder->SetConstraint(&CConstraint::s_classInfo)); // no factory
    EXPECT_FALSE(finder->SetConstraint(&beyond));
    EXPECT_EQ(finder->GetConstraint(), instance);
    // A new finder is needed because the first already holds an instance of this class and would
    // have nothing to allocate.
    std::unique_ptr<TestPathFinder> starved(new TestPathFinder(brain.get()));
    // Zero makes the very next allocation fail, and -1 lifts the limit. The retry afterwards shows
    // that a failed creation does not block the class for good.
    host().failAfter = 0;
    EXPECT_FALSE(starved->SetConstraint(shortest)); // creation fails
    host().failAfter = -1;
    EXPECT_EQ(starved->GetConstraint(), nullptr);
    EXPECT_TRUE(starved->SetConstraint(shortest));
}

TEST_F(EntityTest, HostCallbacksSeeTheEntity) {
    // The callbacks are plain function pointers, so the lambdas cannot capture and have to leave
    // what they saw in statics.
    static CVector3 placed, direction, orientation;
    static CEntity* seen = nullptr;
    SetPlaceEntityCallback([](const float* p, CEntity* entity) {
        placed = CVector3(p[0], p[1], p[2]);
        seen = entity;
    });
    SetOrientEntityCallback([](const float* d, const float* o, CEntity* entity) {
        direction = CVector3(d[0], d[1], d[2]);
        orientation = CVector3(o[0], o[1], o[2]);
        seen = entity;
    });
    std::unique_ptr<TestEntity> e(new TestEntity("placed", nullptr));
    e->SetPosition(CVector3(1, 2, 3));
    e->SetDirection(CVector3(1, 0, 0));
    e->SetOrientation(CVector3(0, 90, 0));
    PlaceHostEntity(e.get());
    EXPECT_EQ(placed, CVector3(1, 2, 3));
    EXPECT_EQ(seen, e.get());
    // Cleared so that the check after OrientHostEntity cannot pass on the value left by the
    // placing callback.
    seen = nullptr;
    OrientHostEntity(e.get());
    EXPECT_EQ(direction, CVector3(1, 0, 0));
    EXPECT_EQ(orientation, CVector3(0, 90, 0));
    EXPECT_EQ(seen, e.get());
    // Null removes a callback, after which both calls below must do nothing. It also keeps these
    // lambdas from running in later tests.
    SetPlaceEntityCallback(nullptr);
    SetOrientEntityCallback(nullptr);
    seen = nullptr;
    PlaceHostEntity(e.get());
    OrientHostEntity(e.get());
    EXPECT_EQ(seen, nullptr);
}

} // namespace
