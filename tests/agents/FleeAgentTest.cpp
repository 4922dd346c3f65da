// The flee agent exploring the paths that leave its vertex and walking away from its dangers,
// in the closed loop.
#include "zelm/agents/FleeAgent.h"
#include "tests/agents/SoloAgentFixture.h"
#include "tests/support/GraphEdges.h"
#include "zelm/navigation/FindNearestData.h"

#include <ostream>
#include <random>

namespace AgentTesting {
namespace {

// The agent is made only when both tasks are registered: this one as an aperiodic task, kCheck as
// a periodic one. FleeConfig leaves out each in turn and expects no agent.
constexpr const char* kCompute = "CFleeAgent::ComputeDestination";
constexpr const char* kCheck = "CFleeAgent::CheckDangerVisible";

// Setting up takes three steps: Define writes the configuration, Create builds the world, Enter
// puts the entity in. Prepare runs them in one go; a test that needs another entity or graph data
// in place before the agent exists calls them one by one.
class Flee : public SoloAgentFixture {
protected:
    // Without a graph of its own a test gets the default one, on which the tests below find
    // vertices at even coordinates such as (6, 0, 6) and (8, 0, 6).
    void Define(std::initializer_list<std::pair<const char*, const char*>> keys,
                const CSpatialGraph* graph = nullptr) {
        MakeRoot(graph);
        AddFloor(-5, 20, -5, 20);
        AddAperiodicTask(kCompute);
        AddPeriodicTask(kCheck, "200");
        CConfigNode* agent = DefineAgent("CFleeAgent", true, "RotateSpeedSet", true);
        Key(agent, "Graph", "Grid");
        for (const auto& key : keys)
            Key(agent, key.first, key.second);
    }
    // The agent exists before Place moves the entity. The start vertex is searched in a later
    // frame, so it is found from the placed position and not from where the entity was spawned.
    CFleeAgent* Enter(const CVector3& at) {
        fleer = Spawn("bot", "Bot");
        if (!fleer)
            return nullptr;
        fleer->Place(at);
        return AgentOf<CFleeAgent>(fleer);
    }
    // Null stands for a world that could not be created as well as for an entity or agent that was
    // not made, so callers assert on the result before they touch fleer.
    CFleeAgent* Prepare(std::initializer_list<std::pair<const char*, const char*>> keys,
                        const CVector3& at, const CSpatialGraph* graph = nullptr) {
        Define(keys, graph);
        return Create() ? Enter(at) : nullptr;
    }
    // Looks at the action set of the whole brain rather than the agent's own, so it tells whether
    // a wish to move came through. It needs a spawned fleer.
    bool Wishes() const { return fleer->GetBrain()->GetActionSet()->Get<CActionSpeed>()->isSet; }

    Mover* fleer = nullptr;
};

TEST_F(Flee, WalksAwayFromAPointToFlee) {
    CFleeAgent* agent = Prepare({{"ComputeDestInterval", "0.5"}}, CVector3(4, 0, 4));
    ASSERT_NE(agent, nullptr);
    // No PathLength key was given, so this is the default: paths of up to two edges.
    EXPECT_EQ(agent->GetPathLength(), 2);
    EXPECT_EQ(agent->GetNearestData(), nullptr);
    // Nothing to flee: nothing to do.
    EXPECT_FALSE(agent->CanUpdate());
    const CVector3 danger(0, 0, 0);
    ASSERT_TRUE(agent->AddFleePoint(danger));
    EXPECT_TRUE(agent->CanUpdate());
    const float start = Length(fleer->GetPosition() - danger);
    // 200 frames of 0.05 s are 10 s. The entity starts about 5.66 from the danger, so it has to
    // end more than 13.66 away.
    for (int i = 0; i < 200; ++i)
        Frame();
    EXPECT_TRUE(agent->IsFound());
    ASSERT_NE(agent->GetStartVertex(), nullptr);
    EXPECT_GT(Length(fleer->GetPosition() - danger), start + 8.0f);
}

TEST_F(Flee, WithPathLengthZeroTheStartVertexIsTheDestination) {
    CFleeAgent* agent = Prepare({{"PathLength", "0"}}, CVector3(6.2f, 0, 5.9f));
    ASSERT_NE(agent, nullptr);
    ASSERT_TRUE(agent->AddFleePoint(CVector3(0, 0, 0)));
    Frame();
    ASSERT_NE(agent->GetDestinationVertex(), nullptr);
    EXPECT_EQ(agent->GetDestinationVertex(), agent->GetStartVertex());
    EXPECT_EQ(agent->GetDestination(), CVector3(6, 0, 6));

    // At the next compute time, 1 s on, the entity is 1.2 from where the start vertex was
    // searched: searched again. Then 0.8 from there it stays, though (6, 0, 6) is nearer.
    fleer->frozen = true;
    const int interval = 21; // frames of 0.05 s: just past the compute interval
    // From x = 7.4 the vertex at x = 8 is 0.6 away and the one at x = 6 is 1.4 away, so a new
    // search must change the start vertex.
    fleer->Place(CVector3(7.4f, 0, 5.9f));
    for (int i = 0; i < interval; ++i)
        Frame();
    EXPECT_EQ(agent->GetStartVertex()->data.position, CVector3(8, 0, 6));
    EXPECT_EQ(agent->GetDestination(), CVector3(8, 0, 6));
    // The entity is now 1.4 from its start vertex but only 0.8 from where that vertex was
    // searched. Were the distance measured from the vertex, this move would set off a search and
    // give (6, 0, 6).
    fleer->Place(CVector3(6.6f, 0, 5.9f));
    for (int i = 0; i < interval; ++i)
        Frame();
    EXPECT_EQ(agent->GetStartVertex()->data.position, CVector3(8, 0, 6));
}

// The exploration as the rules state it, recursively, for comparison.
struct Reference {
    // The agent lends only ScorePath and PassesNear, so a comparison with this struct checks the
    // search and not those two rules, which have tests with fixed numbers of their own.
    const CFleeAgent& agent;
    std::vector<CVector3> points;
    int pathLength;
    // Straight distances to all the flee points, added up: a larger sum means a better place to
    // be.
    float Dangers(const CVector3& at) const {
        float sum = 0.0f;
        for (const CVector3& p : points)
            sum += Length(p - at);
        return sum;
    }
    // Depth first, following out edges, where sum already includes v. Visited vertices are not
    // remembered, so a path may run through a cycle and come back; pathLength is what ends the
    // recursion.
    std::pair<float, CGraphVertex*> Explore(CGraphVertex* v, int depth, int crossings,
                                            float sum) const {
        float score = agent.ScorePath(crossings, sum, depth);
        if (depth == pathLength)
            return {score, v};
        // The vertex itself is the first candidate, so a path may end before pathLength edges, and
        // a vertex without out edges returns itself.
        std::pair<float, CGraphVertex*> best{score, v};
        for (int32_t e = 0; e < v->GetOutEdgeCount(); ++e) {
            CGraphVertex* to = v->GetOutEdge(e)->target;
            bool near = false;
            // The points are joined with "or", so an edge that passes near two of them still
            // counts as one crossing.
            for (const CVector3& p : points)
                near = near || agent.PassesNear(v->data.position, to->data.position, p);
            auto r = Explore(to, depth + 1, crossings + (near ? 1 : 0),
                             sum + Dangers(to->data.position));
            // Strictly greater: among equal scores the earliest one found stays, which makes the
            // order of the out edges part of the rule.
            if (r.first > best.first)
                best = r;
        }
        return best;
    }
};

TEST_F(Flee, ThreeBranchesOfTwoGiveNineLeavesThatCompeteWithTheWayPoints) {
    // A tree: the start, three children, two grandchildren each; the danger beside the
    // best-looking branch makes it lose.
    CSpatialGraph tree;
    tree.AddVertexAtPosition(CVector3(6, 0, 6));
    // The start, the three children and their six leaves all compete. The leaf (11, 0, 9) wins
    // with (14.57 + 18.37 + 19.21) / 3 = 17.38; its parent (10, 0, 6) comes next with (14.57 +
    // 18.37) / 2 = 16.47.
    const CVector3 children[3] = {CVector3(10, 0, 6), CVector3(6, 0, 10), CVector3(2, 0, 6)};
    CEdgeData data;
    data.length = data.cost = 4.0f;
    for (int c = 0; c < 3; ++c) {
        CGraphVertex* child = tree.AddVertexAtPosition(children[c]);
        tree.AddEdge(data, tree.GetVertex(0), child, -1);
        for (int g = 0; g < 2; ++g) {
            CVector3 at = children[c] + CVector3(g == 0 ? 1.0f : -1.0f, 0, 3.0f);
            tree.AddEdge(data, child, tree.AddVertexAtPosition(at), -1);
        }
    }
    CFleeAgent* agent = Prepare({}, CVector3(6, 0, 6), &tree);
    ASSERT_NE(agent, nullptr);
    fleer->frozen = true;
    // The second point lies about 0.32 from the edge that leads to (7, 0, 13). That leaf is the
    // farthest from the first point, but the crossing divides its score by 11: 44.23 / 3 / 11 =
    // 1.34.
    const std::vector<CVector3> points = {CVector3(0, 0, 0), CVector3(7, 0, 12)};
    for (const CVector3& p : points)
        ASSERT_TRUE(agent->AddFleePoint(p));
    Frame();
    // The world keeps its own copy of the graph, so vertex pointers have to be compared with those
    // of Grid(), not with those of the local tree.
    CSpatialGraph* graph = Grid();
    ASSERT_EQ(agent->GetStartVertex(), graph->GetVertex(0));
    Reference reference{*agent, points, 2};
    CGraphVertex* start = graph->GetVertex(0);
    auto best = reference.Explore(start, 0, 0, reference.Dangers(start->data.position));
    EXPECT_EQ(agent->GetDestinationVertex(), best.second);
    // The branch toward +z passes the second danger; the farthest leaf from the first one is
    // not taken along it.
    EXPECT_NE(best.second->data.position.z, 13.0f);
    EXPECT_EQ(best.second->data.position, CVector3(11, 0, 9));
}

// The distances are summed from the start vertex, not from where the entity stands: from
// the vertex 10 away, the vertex 12 away scores (10 + 12) / 2 and wins; from the entity,
// 12.8 away, the start would have kept the lead.
TEST_F(Flee, DistancesAreSummedFromTheStartVertexNotTheEntity) {
    CSpatialGraph line;
    CGraphVertex* a = line.AddVertexAtPosition(CVector3(10, 0, 10));
    CGraphVertex* b = line.AddVertexAtPosition(CVector3(12, 0, 10));
    CEdgeData data;
    data.length = data.cost = 2.0f;
    line.AddEdge(data, a, b, -1);
    CFleeAgent* agent = Prepare({{"PathLength", "1"}}, CVector3(10, 0, 2), &line);
    ASSERT_NE(agent, nullptr);
    fleer->frozen = true;
    ASSERT_TRUE(agent->AddFleePoint(CVector3(0, 0, 10)));
    Frame();
    ASSERT_NE(agent->GetStartVertex(), nullptr);
    // The nearest vertex is taken as the start although it is 8 away from the entity.
    EXPECT_EQ(agent->GetStartVertex()->data.position, CVector3(10, 0, 10));
    ASSERT_NE(agent->GetDestinationVertex(), nullptr);
    EXPECT_EQ(agent->GetDestinationVertex()->data.position, CVector3(12, 0, 10));
}

TEST_F(Flee, ScoresDivideByDepthAndTenfoldCrossingsAndTiesKeepTheFirst) {
    for (int32_t length : {1, 2}) {
        SCOPED_TRACE(length);
        // The framework sets up and tears down once per test, so the second length needs a fresh
        // world made by hand, with the old one taken down first.
        if (length == 2) {
            TearDown();
            SetUp();
        }
        // Two mirrored branches from (6, 0, 6), each of one edge then one more; the flee
        // point at (6, 0, 0) lies on the mirror line, so both branches score the same.
        CSpatialGraph mirror;
        CEdgeData data;
        data.length = data.cost = 4.0f;
        CGraphVertex* start = mirror.AddVertexAtPosition(CVector3(6, 0, 6));
        CGraphVertex* first = nullptr;
        // The branch toward x = 10 is added first, so its out edge comes first and it has to win
        // the tie.
        for (float x : {10.0f, 2.0f}) {
            CGraphVertex* child = mirror.AddVertexAtPosition(CVector3(x, 0, 6));
            CGraphVertex* grandchild = mirror.AddVertexAtPosition(CVector3(x, 0, 10));
            mirror.AddEdge(data, start, child, -1);
            mirror.AddEdge(data, child, grandchild, -1);
            // The expected destination is the end of the first branch at the given length. Going
            // on pays each time: the start scores 6, the child (6 + 7.21) / 2 = 6.61 and the
            // grandchild (6 + 7.21 + 10.77) / 3 = 7.99.
            if (!first)
                first = length == 1 ? child : grandchild;
        }
        CFleeAgent* agent =
            Prepare({{"PathLength", length == 1 ? "1" : "2"}}, CVector3(6, 0, 6), &mirror);
        ASSERT_NE(agent, nullptr);
        fleer->frozen = true;
        ASSERT_TRUE(agent->AddFleePoint(CVector3(6, 0, 0)));
        Frame();
        ASSERT_NE(agent->GetDestinationVertex(), nullptr);
        EXPECT_EQ(agent->GetDestination(), first->data.position);
        // The three values fit sum / ((depth + 1) * (10 * crossings + 1)): 12 / (1 * 1) = 12, 22 /
        // (2 * 11) = 1 and 63 / (3 * 21) = 1.
        EXPECT_FLOAT_EQ(agent->ScorePath(0, 12.0f, 0), 12.0f);
        EXPECT_FLOAT_EQ(agent->ScorePath(1, 22.0f, 1), 1.0f);
        EXPECT_FLOAT_EQ(agent->ScorePath(2, 63.0f, 2), 1.0f);
    }
}

TEST_F(Flee, TheExplorationEqualsTheRecursiveRuleOnRandomGraphs) {
    // The fixed seed repeats the same graphs on every run with the same standard library, so a
    // failing round, named by the trace, can be run again.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> place(0.0f, 14.0f);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        // Path lengths run through 0 to 3 and the number of points through 1 to 3. As 4 and 3
        // share no factor, the twelve rounds meet each pairing exactly once.
        const int pathLength = round % 4;
        std::string length = std::to_string(pathLength);
        CFleeAgent* agent = nullptr;
        {
            // Released before the world is, so that no block outlives the round.
            CSpatialGraph graph;
            const int n = 10;
            for (int i = 0; i < n; ++i)
                graph.AddVertexAtPosition(CVector3(place(random), 0, place(random)));
            for (int i = 0; i < n; ++i)
                for (int k = 0; k < 3; ++k) {
                    // A draw of the vertex itself is dropped, so a vertex may have fewer than
                    // three edges, and the same target may be drawn twice.
                    int j = static_cast<int>(random() % n);
                    if (j == i)
                        continue;
                    TestGraphs::AddStraightEdge(graph, i, j);
                }
            // The entity is placed right on vertex 0, which makes that vertex the start for both
            // the agent and the reference.
            agent = Prepare({{"PathLength", length.c_str()}}, graph.GetVertex(0)->data.position,
                            &graph);
        }
        ASSERT_NE(agent, nullptr);
        fleer->frozen = true;
        std::vector<CVector3> points;
        for (int p = 0; p < 1 + round % 3; ++p) {
            points.push_back(CVector3(place(random), 0, place(random)));
            ASSERT_TRUE(agent->AddFleePoint(points.back()));
        }
        Frame();
        CGraphVertex* start = Grid()->GetVertex(0);
        ASSERT_EQ(agent->GetStartVertex(), start);
        Reference reference{*agent, points, pathLength};
        auto best = reference.Explore(start, 0, 0, reference.Dangers(start->data.position));
        // Compared without tolerance: both searches must agree on the very vertex, including which
        // of several equal scores is kept.
        EXPECT_EQ(agent->GetDestinationVertex(), best.second);
        EXPECT_EQ(agent->GetDestination(), best.second->data.position);
        // Done at the end of each round, so the last one leaves a fresh fixture for the
        // framework's own TearDown.
        TearDown();
        SetUp();
    }
}

TEST_F(Flee, AnEdgePassesNearAPointWithinTwoMetresBetweenItsEnds) {
    CFleeAgent* agent = Prepare({}, CVector3(0, 0, 0));
    ASSERT_NE(agent, nullptr);
    const CVector3 a(0, 0, 0), b(4, 0, 0);
    // The foot of the perpendicular must lie on the edge, ends included: (4, 0, 1) is near,
    // (4.001, 0, 0) is not, and (5, 0, 0.5) is not although it is just 1.12 from b. The distance
    // must be strictly below 2, so exactly 2 is not near.
    struct Case {
        CVector3 p;
        bool near;
    } cases[] = {
        {CVector3(2, 0, 1.5f), true},  {CVector3(2, 0, -1.5f), true},
        {CVector3(5, 0, 0.5f), false}, {CVector3(-0.5f, 0, 0.5f), false},
        {CVector3(2, 0, 2.5f), false}, {CVector3(2, 0, 2.0f), false},
        {CVector3(4, 0, 1), true},     {CVector3(0, 0, 0), true},
        {CVector3(2, 1.9f, 0), true},  {CVector3(4.001f, 0, 0), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(agent->PassesNear(a, b, c.p), c.near) << c.p.x << " " << c.p.y << " " << c.p.z;
}

TEST_F(Flee, StopWhenHiddenStandsWhileNoDangerSeesTheEntity) {
    CFleeAgent* agent = Prepare({{"StopWhenHidden", "yes"}}, CVector3(10, 0, 10));
    ASSERT_NE(agent, nullptr);
    EXPECT_TRUE(agent->StopsWhenHidden());
    ASSERT_TRUE(agent->AddFleePoint(CVector3(2, 0, 2)));
    // The wall stands before the first frame, so even the first check finds the view blocked. It
    // crosses the line from (10, 0, 10) to (2, 0, 2) at x = 6 to 6.5.
    AddWall(CVector3(6, -1, -5), CVector3(6.5f, 3, 20));
    for (int i = 0; i < 20; ++i) {
        Frame();
        EXPECT_FALSE(Wishes());
    }
    EXPECT_FALSE(agent->IsDangerVisible());
    EXPECT_EQ(agent->GetStartVertex(), nullptr); // nothing was computed
    // With nothing computed the destination is where the entity stands.
    EXPECT_EQ(agent->GetDestination(), fleer->GetPosition());
    // Each check looks from the entity to the point, past the entity itself, in mode 1.
    int checks = 0;
    for (const auto& q : host().QueriesOf(TestSupport::FakeHost::Query::Segment)) {
        // Segments cast for other purposes may be on record too; the end point picks out the
        // checks of this danger.
        if (q.to != CVector3(2, 0, 2))
            continue;
        ++checks;
        EXPECT_EQ(q.from, fleer->GetPosition());
        EXPECT_EQ(q.ignored, fleer);
        EXPECT_EQ(q.mode, 1);
    }
    EXPECT_GE(checks, 1);
    // The wall goes: from the next check on, it flees.
    host().boxes.pop_back();
    int frames = RunUntil([&] { return Wishes(); }, 20);
    EXPECT_LT(frames, 20);
    EXPECT_GE(frames, 1);
    EXPECT_TRUE(agent->IsDangerVisible());
}

TEST_F(Flee, AnEntityToFleeIsSeenThroughThePerceptionRecords) {
    Define({{"StopWhenHidden", "true"}});
    ASSERT_NE(Create(), nullptr);
    // The danger has to be in the world before the agent's entity enters, which is why Prepare is
    // not used here.
    Mover* danger = Enlist("danger", CVector3(2, 0, 2), 2);
    ASSERT_NE(danger, nullptr);
    CFleeAgent* agent = Enter(CVector3(10, 0, 10));
    ASSERT_NE(agent, nullptr);
    ASSERT_TRUE(agent->AddFleeEntity(danger));
    AddWall(CVector3(6, -1, -5), CVector3(6.5f, 3, 20));
    for (int i = 0; i < 20; ++i)
        Frame();
    EXPECT_FALSE(agent->IsDangerVisible());
    EXPECT_FALSE(Wishes());
    host().boxes.pop_back();
    const float start = Length(fleer->GetPosition() - danger->GetPosition());
    // 100 frames are 5 s. The two start about 11.31 apart and have to end more than 13.31 apart.
    for (int i = 0; i < 100; ++i)
        Frame();
    EXPECT_TRUE(agent->IsDangerVisible());
    EXPECT_GT(Length(fleer->GetPosition() - danger->GetPosition()), start + 2.0f);
    // With both lists empty the agent has nothing to do again, as before its first flee point.
    agent->ClearFleeLists();
    EXPECT_FALSE(agent->CanUpdate());
}

TEST_F(Flee, AGraphWithANearestVertexTableUsesIt) {
    Define({});
    ASSERT_NE(Create(), nullptr);
    CNamedGraph* named = world->GlobalService<CGraphManager>()->FindNamedGraph("Grid");
    // The table must be computed and attached before Enter, as the agent is expected to hold it
    // before any frame has run. The test does not delete it after handing it to the named graph.
    CFindNearestData* data = new CFindNearestData(named->graph);
    ASSERT_TRUE(data->Compute());
    ASSERT_TRUE(named->AddData(data));
    CFleeAgent* agent = Enter(CVector3(6.3f, 0, 5.8f));
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->GetNearestData(), data);
    ASSERT_TRUE(agent->AddFleePoint(CVector3(0, 0, 0)));
    Frame();
    ASSERT_NE(agent->GetStartVertex(), nullptr);
    EXPECT_EQ(agent->GetStartVertex()->data.position, CVector3(6, 0, 6));
}

TEST_F(Flee, TheFleeListsKeepTheirCapacities) {
    CFleeAgent* agent =
        Prepare({{"MaxPointsToFlee", "1"}, {"MaxEntitiesToFlee", "0"}}, CVector3(0, 0, 0));
    ASSERT_NE(agent, nullptr);
    // A full list refuses a further entry and keeps its count. A capacity of 0 is a valid setting,
    // not an error: the agent is still made.
    EXPECT_TRUE(agent->AddFleePoint(CVector3(1, 0, 1)));
    EXPECT_FALSE(agent->AddFleePoint(CVector3(2, 0, 2)));
    EXPECT_FALSE(agent->AddFleeEntity(fleer));
    EXPECT_EQ(agent->GetFleePointCount(), 1u);
    EXPECT_EQ(agent->GetFleeEntityCount(), 0u);
}

// The fields compute, check and perception say what the world and the brain are given; made and
// stopWhenHidden say what is expected. The last one is looked at only when an agent is made.
struct FleeConfigCase {
    const char* what;
    std::vector<std::pair<const char*, const char*>> keys;
    bool compute, check, perception;
    bool made;
    bool stopWhenHidden;
};
// A case prints as its name, so that test names and listings stay the same between builds.
void PrintTo(const FleeConfigCase& c, std::ostream* os) {
    *os << c.what;
}

class FleeConfig : public Flee, public ::testing::WithParamInterface<FleeConfigCase> {};

TEST_P(FleeConfig, Outcome) {
    const FleeConfigCase& c = GetParam();
    // Define is not used, because it registers both tasks and sets "Graph" every time. The
    // "defaults" case thus also shows that an agent can be made without a "Graph" key.
    MakeRoot();
    if (c.compute)
        AddAperiodicTask(kCompute);
    if (c.check)
        AddPeriodicTask(kCheck, "200");
    CConfigNode* node = DefineAgent("CFleeAgent", true, "RotateSpeedSet", c.perception);
    for (const auto& key : c.keys)
        Key(node, key.first, key.second);
    // A refused configuration fails neither the world nor the entity: both must exist in every
    // case, and the refusal shows only in the entity having no agent.
    ASSERT_NE(Create(), nullptr);
    Mover* entity = Spawn("bot", "Bot");
    ASSERT_NE(entity, nullptr);
    CFleeAgent* agent = AgentOf<CFleeAgent>(entity);
    ASSERT_EQ(agent != nullptr, c.made);
    if (agent) {
        EXPECT_EQ(agent->StopsWhenHidden(), c.stopWhenHidden);
    }
}

// Key names and the graph's name match in any case. Of the values tried for StopWhenHidden, "no"
// in either case switches it off, while "0" and "false" leave it on. The limit of
// MaxEntitiesToFlee lies between 256, accepted, and 257, refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, FleeConfig,
    ::testing::Values(
        FleeConfigCase{"defaults", {}, true, true, true, true, false},
        FleeConfigCase{"stop_no", {{"StopWhenHidden", "no"}}, true, true, true, true, false},
        FleeConfigCase{"stop_NO", {{"StopWhenHidden", "NO"}}, true, true, true, true, false},
        FleeConfigCase{"stop_yes", {{"StopWhenHidden", "yes"}}, true, true, true, true, true},
        FleeConfigCase{"stop_0", {{"StopWhenHidden", "0"}}, true, true, true, true, true},
        FleeConfigCase{"stop_false", {{"StopWhenHidden", "false"}}, true, true, true, true, true},
        FleeConfigCase{"every_key",
                       {{"computedestinterval", "2"},
                        {"PathLength", "3"},
                        {"MaxDeltaHeight", "2"},
                        {"Graph", "GRID"},
                        {"MaxPointsToFlee", "0"},
                        {"MaxEntitiesToFlee", "256"}},
                       true,
                       true,
                       true,
                       true,
                       false},
        FleeConfigCase{
            "negative_path_length", {{"PathLength", "-1"}}, true, true, true, false, false},
        FleeConfigCase{
            "huge_path_length", {{"PathLength", "100000"}}, true, true, true, false, false},
        FleeConfigCase{
            "too_many_points", {{"MaxPointsToFlee", "70000"}}, true, true, true, false, false},
        FleeConfigCase{"more_entities_than_the_library",
                       {{"MaxEntitiesToFlee", "257"}},
                       true,
                       true,
                       true,
                       false,
                       false},
        FleeConfigCase{"unknown_graph", {{"Graph", "Elsewhere"}}, true, true, true, false, false},
        FleeConfigCase{"unknown_key", {{"Speed", "1"}}, true, true, true, false, false},
        FleeConfigCase{
            "key_without_value", {{"PathLength", nullptr}}, true, true, true, false, false},
        FleeConfigCase{"no_compute_task", {}, false, true, true, false, false},
        FleeConfigCase{"no_check_task", {}, true, false, true, false, false},
        FleeConfigCase{"no_perception", {}, true, true, false, false, false}),
    [](const ::testing::TestParamInfo<FleeConfigCase>& info) {
        // GoogleTest wants these names unique and made of letters, digits and underscores, so each
        // case's text must keep to that.
        return std::string(info.param.what);
    });

} // namespace
} // namespace AgentTesting
