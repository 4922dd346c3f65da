// The go-to and wander agents driving their brain's path finder in the closed loop.
#include "tests/support/LoopFixture.h"
#include "zelm/agents/GotoAgent.h"
#include "zelm/agents/WanderAgent.h"

#include <cstdlib>
#include <set>

namespace AgentTesting {
namespace {

// Runs the go-to and wander agents inside a configured world and checks how they set goals, report
// arrival and fail on bad configuration. Each test builds the configuration, creates the world and
// spawns a bot whose brain should hold the agent. The running tests then place the bot and step
// frames until an event or a frame limit. Order matters: keys are added before Create, since the
// agents are made from them.
class Agents : public LoopFixture {
protected:
    // A brain "Mind" with the given agent definition (and the path finder unless told not).
    CConfigNode* DefineAgentBrain(const char* agentClass, bool withFinder = true) {
        // Reuses the group when the configuration already has one, so that agents are not split
        // over two.
        CConfigNode* agents = root->GetChild("Agents");
        if (!agents)
            agents = Element(root, "Agents", nullptr);
        CConfigNode* agent = Element(agents, "Agent", "Doer");
        Key(agent, "Class", agentClass);
        CConfigNode* mind = Element(root->GetChild("Brains"), "Brain", "Mind");
        Key(mind, "Class", "MoverBrain");
        if (withFinder)
            Key(mind, "Service", "Finder");
        Key(mind, "Agent", "Doer");
        CConfigNode* bot = Element(root->GetChild("Entities"), "Entity", "Bot");
        Key(bot, "Class", "Mover");
        Key(bot, "ActionClass", "RotateSpeedSet");
        Key(bot, "Brain", "Mind");
        return agent;
    }
    // Gives null when the brain holds no agent of that class, which the failure tests rely on.
    template <class A> A* AgentOf(CEntity* entity) { return entity->GetBrain()->Agent<A>(); }
};

TEST_F(Agents, GotoReportsArrival) {
    MakeRoot();
    DefineAgentBrain("CGotoAgent");
    ASSERT_NE(Create(), nullptr);
    Mover* bot = Spawn("bot", "Bot");
    ASSERT_NE(bot, nullptr);
    CGotoAgent* agent = AgentOf<CGotoAgent>(bot);
    ASSERT_NE(agent, nullptr);
    EXPECT_TRUE(agent->HasPathFinder());
    // Before a goal is set it is the origin, yet the flag is false: standing there does not count
    // as an arrival.
    EXPECT_EQ(agent->GetGoal(), CVector3(0, 0, 0));
    EXPECT_FALSE(agent->arrived);
    bot->Place(CVector3(0, 0, 0));
    const CVector3 goal(10, 0, 12);
    agent->SetGoal(goal);
    int frames = RunUntil([&] { return agent->arrived; }, 600);
    // RunUntil stops at 600 frames, so a count below that proves the agent arrived and did not
    // just run out of time.
    ASSERT_LT(frames, 600);
    EXPECT_LT(Horizontal(bot->GetPosition(), goal), 0.75f);
    // The same goal keeps the flag; any change clears it.
    agent->SetGoal(goal);
    EXPECT_TRUE(agent->arrived);
    // A shift of 0.001 is far inside the arrival distance and still counts as a new goal.
    agent->SetGoal(CVector3(10, 0, 12.001f));
    EXPECT_FALSE(agent->arrived);
}

TEST_F(Agents, GotoWithoutPathFinderOrWithAKeyFails) {
    MakeRoot();
    DefineAgentBrain("CGotoAgent", false);
    ASSERT_NE(Create(), nullptr);
    Mover* bot = Spawn("bot", "Bot");
    ASSERT_NE(bot, nullptr);
    // The bot itself is spawned; only its agent is absent.
    EXPECT_EQ(AgentOf<CGotoAgent>(bot), nullptr);
    // Made by hand, it clears its set and answers false.
    CGotoAgent lone(bot->GetBrain());
    EXPECT_FALSE(lone.Update());
    // Ends the first half so that the second starts from a fresh configuration. The pointers are
    // cleared because MakeRoot and Create have yet to fill them again.
    delete world;
    world = nullptr;
    delete root;
    root = nullptr;

    MakeRoot();
    // The path finder is present this time, so the extra key alone makes the agent fail.
    Key(DefineAgentBrain("CGotoAgent"), "Speed", "2");
    ASSERT_NE(Create(), nullptr);
    bot = Spawn("bot", "Bot");
    ASSERT_NE(bot, nullptr);
    EXPECT_EQ(AgentOf<CGotoAgent>(bot), nullptr);
}

TEST_F(Agents, WanderVisitsRandomVertices) {
    MakeRoot();
    Key(DefineAgentBrain("CWanderAgent"), "Graph", "Grid");
    ASSERT_NE(Create(), nullptr);
    Mover* bot = Spawn("bot", "Bot");
    ASSERT_NE(bot, nullptr);
    CWanderAgent* agent = AgentOf<CWanderAgent>(bot);
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->GetGraph(), Grid());
    EXPECT_EQ(agent->GetContainer(), CWanderAgent::kNoContainer);
    EXPECT_EQ(agent->GetGoalVertex(), CWanderAgent::kNoVertex);
    // A fixed seed makes the choice of vertices repeatable with the same C library.
    std::srand(7);
    bot->Place(CVector3(0, 0, 0));
    std::set<uint32_t> reached;
    uint32_t goal = CWanderAgent::kNoVertex;
    // The set counts distinct vertices, so going back to one does not help to reach four. The
    // frame limit ends the loop if the bot gets stuck.
    for (int i = 0; i < 4000 && reached.size() < 4; ++i) {
        Frame();
        if (agent->HasArrived()) {
            // Arrived at the vertex it headed for; a new one is chosen at once.
            EXPECT_LT(Horizontal(bot->GetPosition(), Grid()->GetVertex(goal)->data.position),
                      0.75f);
            reached.insert(goal);
        }
        // Read after the frame and used in the next one: on arrival the agent already names its
        // new goal, so the vertex just reached must be remembered from before.
        goal = agent->GetGoalVertex();
        ASSERT_NE(goal, CWanderAgent::kNoVertex);
        EXPECT_EQ(agent->GetGoal(), Grid()->GetVertex(goal)->data.position);
    }
    EXPECT_GE(reached.size(), 4u);
}

TEST_F(Agents, WanderHandsVertexTargetsWhenThePointMapperKnowsTheGraph) {
    MakeRoot();
    CSpatialGraph other;
    BuildGrid(other, 2, 2, 4.0f);
    AddMapper(other);
    Key(DefineAgentBrain("CWanderAgent"), "Graph", "Grid");
    ASSERT_NE(Create(), nullptr);
    Mover* bot = Spawn("bot", "Bot");
    CWanderAgent* agent = AgentOf<CWanderAgent>(bot);
    ASSERT_NE(agent, nullptr);
    // An index instead of kNoContainer shows that the agent found its graph in the point mapper.
    EXPECT_EQ(agent->GetContainer(), 0);
    std::srand(3);
    bot->Place(CVector3(0, 0, 0));
    int arrivals = 0;
    for (int i = 0; i < 3000 && arrivals < 3; ++i) {
        Frame();
        // The flag adds 0 or 1 per frame, and the loop stops at 3, so the count cannot go beyond
        // it.
        arrivals += agent->HasArrived();
    }
    EXPECT_EQ(arrivals, 3);
}

TEST_F(Agents, WanderPicksAnotherVertexWhenOneCannotBeReached) {
    // Two islands: vertices 0-1 joined, 2 alone.
    CSpatialGraph islands;
    // Vertex 2 lies 38 units from its nearest neighbour and gets no edge, so no path leads to it.
    islands.AddVertexAtPosition(CVector3(0, 0, 0));
    islands.AddVertexAtPosition(CVector3(2, 0, 0));
    islands.AddVertexAtPosition(CVector3(40, 0, 0));
    CEdgeData data;
    data.length = data.cost = 2.0f;
    // Edges have a direction, so the pair is joined once each way.
    islands.AddEdge(data, islands.GetVertex(0), islands.GetVertex(1), -1);
    islands.AddEdge(data, islands.GetVertex(1), islands.GetVertex(0), -1);
    MakeRoot(&islands);
    Key(DefineAgentBrain("CWanderAgent"), "Graph", "Grid");
    ASSERT_NE(Create(), nullptr);
    Mover* bot = Spawn("bot", "Bot");
    CWanderAgent* agent = AgentOf<CWanderAgent>(bot);
    ASSERT_NE(agent, nullptr);
    bot->Place(CVector3(0, 0, 0));
    std::srand(1);
    int unreachable = 0;
    for (int i = 0; i < 2000 && unreachable < 2; ++i) {
        // Noted before the frame: if the goal was vertex 2 and is another one afterwards, the
        // agent gave up on it, since it could not have arrived.
        bool toIsland = agent->GetGoalVertex() == 2;
        Frame();
        if (toIsland && agent->GetGoalVertex() != 2) {
            ++unreachable;
            // No way there: nothing was wished this frame.
            EXPECT_FALSE(bot->GetBrain()->GetActionSet()->Get<CActionSpeed>()->isSet);
        }
    }
    // One case is enough to pass. The loop looks for two, but random goals do not guarantee a
    // second within the limit.
    EXPECT_GE(unreachable, 1);
}

TEST_F(Agents, WanderNeedsAKnownGraph) {
    MakeRoot();
    Key(DefineAgentBrain("CWanderAgent"), "Graph", "Elsewhere");
    ASSERT_NE(Create(), nullptr);
    Mover* bot = Spawn("bot", "Bot");
    ASSERT_NE(bot, nullptr);
    // An unknown graph name costs the bot its agent but does not stop the world or the bot from
    // being created.
    EXPECT_EQ(AgentOf<CWanderAgent>(bot), nullptr);
}

} // namespace
} // namespace AgentTesting
