/*
 * Checks the tables that hold, for each ordered pair of vertices, the first step of the shortest
 * path and its cost as one byte, by comparing them with separate A* searches and with values
 * worked out by hand. A test builds a graph, computes the tables and then reads entries or whole
 * paths from them; the final test uses the cost table as an A* heuristic. SetUp has to allocate
 * the search pools before a table is computed. Graphs hold plain pointers to constraints and
 * heuristics on the test's stack, which must stay alive while the graph uses them.
 */
#include "tests/navigation/TableFixtures.h"
#include "zelm/navigation/AstarData.h"
#include "zelm/navigation/AstarSearch.h"
#include "zelm/navigation/GraphManager.h"
#include "zelm/navigation/PathCostData.h"
#include "zelm/navigation/PathObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

using namespace TableTesting;
using TestSupport::FakeHost;

namespace {

// Prices an edge at twice its length; refuses some edges and gives others a negative price.
class OddConstraint : public CConstraint {
public:
    const CClassInfo* GetClassInfo() const override { return &CConstraint::s_classInfo; }
    // The price is written even when the edge is refused. Index 11 costs -3 and passes, 14 is
    // refused at twice its length, and 0 and 77 are refused with a negative price.
    bool GetEdgeCost(CEntity* traverser, CGraphEdge* edge, float& cost) override {
        if (traverser)
            ++withTraverser;
        cost = edge->index % 11 == 0 ? -3.0f : 2.0f * edge->data.length;
        return edge->index % 7 != 0;
    }
    // Counts calls that name a traverser; the tables are computed for no particular entity, so it
    // must stay 0.
    int withTraverser = 0;
};

CEntityClassInfo g_gateInfo("TestGatePathObject", nullptr, &CPathObject::s_classInfo);

// Lets nothing through but doubles the price of every third edge it holds.
class GatePathObject : public CPathObject {
public:
    GatePathObject() : CPathObject("gate", nullptr) {}
    const CEntityClassInfo* GetClassInfo() const override { return &g_gateInfo; }
    void Update() override {}
    void ConnectToGraph(CSpatialGraph*) override {}
    bool CanTraverse(CEntity* traverser, CGraphEdge* edge, CConstraint* constraint,
                     float& cost) override {
        // An even edge index is refused. An odd one must also pass the base class's check, which
        // comes first because the tripling works on the cost as it stands after that call.
        if (edge->index % 2 == 0)
            return false;
        if (!CPathObject::CanTraverse(traverser, edge, constraint, cost))
            return false;
        cost *= 3.0f;
        return true;
    }
};

// One graph's two tables copied out row by row: with n vertices the pair (i, j) is at i * n + j in
// both vectors.
struct Tables {
    std::vector<int32_t> first;
    std::vector<uint8_t> cost;
    float scale = 0.0f;
};

Tables Build(CSpatialGraph& g, TableMethod method) {
    CAstarData first(&g);
    CPathCostData cost(&g);
    EXPECT_TRUE(first.Compute(method));
    EXPECT_TRUE(cost.Compute(method));
    Tables t;
    int32_t n = g.GetVertexCount();
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) {
            t.first.push_back(first.GetEntry(i, j));
            t.cost.push_back(cost.GetEntry(i, j));
        }
    t.scale = cost.GetScale();
    return t;
}

class PairTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeHost::Get().ResetCounters();
        // The pools need room for as many vertices as the graph has; 4096 is well above the 300 of
        // the largest graph here.
        ASSERT_TRUE(AstarAllocatePools(4096));
    }
};

// One search per source gives exactly what one A* per pair gives: the graphs below have
// many ties (grids, whole-number lengths), refused and disabled edges, path objects,
// negative prices, a constraint of the graph's own and holes in the vertex table.
TEST_F(PairTablesTest, OneSearchPerSourceEqualsOneAstarPerPair) {
    OddConstraint odd;
    GatePathObject gate;
    struct Case {
        const char* name;
        std::function<void(CSpatialGraph&)> make;
    };
    const Case cases[] = {
        {"random sparse", [](CSpatialGraph& g) { RandomGraph(g, 90, 300, 1); }},
        {"random dense, whole lengths", [](CSpatialGraph& g) { RandomGraph(g, 60, 700, 2, true); }},
        {"grid 4", [](CSpatialGraph& g) { GridGraph(g, 9, 9, false); }},
        {"grid 8", [](CSpatialGraph& g) { GridGraph(g, 8, 8, true); }},
        {"grid with disabled edges and path objects",
         [&gate](CSpatialGraph& g) {
             GridGraph(g, 8, 7, true);
             // Edges 0, 5, 10 and so on get 1, then edges 1, 14, 27, 40 and so on get 2. Edge 40
             // is in both sets and ends with 2, so the order of the two loops matters.
             for (int32_t e = 0; e < g.GetEdgeCount(); e += 5)
                 g.GetEdge(e)->data.disabled = 1;
             for (int32_t e = 1; e < g.GetEdgeCount(); e += 13)
                 g.GetEdge(e)->data.disabled = 2; // searched
             // Indices 3, 7, 11 and so on are all odd, so the gate does not refuse them by parity
             // and its tripled price takes part in the search.
             for (int32_t e = 3; e < g.GetEdgeCount(); e += 4)
                 g.GetEdge(e)->data.pathObject = &gate;
             g.NotifyEdgesChanged();
         }},
        {"own constraint with refusals and negative prices",
         [&odd](CSpatialGraph& g) {
             RandomGraph(g, 70, 400, 3, true);
             g.constraint = &odd;
         }},
        {"holes",
         [](CSpatialGraph& g) {
             RandomGraph(g, 80, 400, 4);
             // Removes vertices 3, 12, 21 and so on up to 75, nine in all.
             for (int32_t v = 3; v < 80; v += 9)
                 g.RemoveVertex(v);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSpatialGraph g;
        c.make(g);
        // Kept to check that neither computation leaves a constraint of its own behind in the
        // graph.
        CConstraint* own = g.constraint;
        Tables perSource = Build(g, TableMethod::kAuto);
        Tables perPair = Build(g, TableMethod::kSearchEachPair);
        EXPECT_EQ(g.constraint, own);
        EXPECT_EQ(g.heuristic, nullptr);
        EXPECT_EQ(perSource.first, perPair.first);
        EXPECT_EQ(perSource.cost, perPair.cost);
        EXPECT_EQ(perSource.scale, perPair.scale);
        int32_t reached = 0;
        for (int32_t e : perSource.first)
            reached += e >= 0;
        // A vertex reaches itself, so n entries could be non-negative without a single edge being
        // used; only a larger count proves real paths.
        EXPECT_GT(reached, g.GetVertexCount()); // not a table of nothing
    }
    EXPECT_EQ(odd.withTraverser, 0);
}

TEST_F(PairTablesTest, AnotherHeuristicSearchesEachPair) {
    CSpatialGraph g;
    RandomGraph(g, 30, 120, 5);
    CHeuristicEuclidianDistance euclid;
    g.heuristic = &euclid;
    // kAuto gives up the single search per source when the graph carries this heuristic. Its
    // estimates depend on the goal, so the order in which vertices are expanded differs from goal
    // to goal and one search could not stand for them all.
    CPairTableSearch search(g, TableMethod::kAuto);
    EXPECT_FALSE(search.IsPerSource());
    CZeroHeuristic zero;
    g.heuristic = &zero;
    CPairTableSearch zeroSearch(g, TableMethod::kAuto);
    EXPECT_TRUE(zeroSearch.IsPerSource());
    // Both heuristics were declared after g and are destroyed before it, so the graph lets go of
    // them here.
    g.heuristic = nullptr;
}

// Every pair of a 300-vertex graph: the table's path is a path of the graph from start to
// goal and costs what A* finds; each cost byte is the A* cost × scale truncated.
TEST_F(PairTablesTest, TablesAgreeWithAstarForEveryPair) {
    for (uint32_t seed : {11u}) {
        SCOPED_TRACE(seed);
        CSpatialGraph g;
        RandomGraph(g, 300, 1500, seed);
        const int32_t n = g.GetVertexCount();
        CAstarData first(&g);
        CPathCostData cost(&g);
        // Computed before the graph gets a constraint or heuristic, so the tables use their
        // defaults; the A* searches below are given theirs explicitly.
        ASSERT_TRUE(first.Compute());
        ASSERT_TRUE(cost.Compute());

        CConstraintShortestPath shortest;
        CZeroHeuristic zero;
        g.constraint = &shortest;
        g.heuristic = &zero;
        CPathBuffer path, table;
        // A shortest path here visits a vertex at most once, so n points are enough and nothing is
        // truncated.
        path.Resize(n);
        table.Resize(n);
        // -1 marks a pair without a path; real costs are sums of lengths and cannot be negative.
        std::vector<float> astarCost(static_cast<size_t>(n) * n, -1.0f);
        float largest = 0.0f;
        for (int32_t i = 0; i < n; ++i) {
            for (int32_t j = 0; j < n; ++j) {
                bool found = AstarSearch(&g, &path, g.GetVertex(i), g.GetVertex(j), nullptr);
                ASSERT_EQ(first.GetPath(i, j, table), found) << i << " " << j;
                if (!found) {
                    EXPECT_EQ(table.count, 0);
                    continue;
                }
                // a sums the edge costs along the A* path and b the lengths along the table's
                // path. The two may take different routes of equal cost, so the sums are compared
                // within one part in ten thousand. For i equal to j both loops are skipped and
                // both sums are 0.
                float a = 0.0f, b = 0.0f;
                for (int32_t k = 0; k + 1 < path.count; ++k)
                    a += g.GetEdge(path.edgeIndices[k])->data.cost;
                ASSERT_EQ(table.vertexIndices[0], i);
                ASSERT_EQ(table.vertexIndices[table.count - 1], j);
                ASSERT_EQ(table.edgeIndices[table.count - 1], -1);
                ASSERT_FALSE(table.truncated);
                for (int32_t k = 0; k + 1 < table.count; ++k) {
                    const CGraphEdge* e = g.GetEdge(table.edgeIndices[k]);
                    ASSERT_EQ(e->source->index, table.vertexIndices[k]);
                    ASSERT_EQ(e->target->index, table.vertexIndices[k + 1]);
                    EXPECT_EQ(table.positions[k + 1], e->target->data.position);
                    b += e->data.length;
                }
                // The first step must match exactly, as it is the entry stored for this very pair;
                // later steps come from the entries of other pairs and may follow another route of
                // equal cost.
                EXPECT_EQ(table.edgeIndices[0], path.edgeIndices[0]);
                EXPECT_NEAR(b, a, 1e-4f * a);
                astarCost[static_cast<size_t>(i) * n + j] = a;
                largest = std::max(largest, a);
            }
        }
        // 254 is the highest byte a cost can have, because 255 means no path.
        const float scale = 254.0f / largest;
        EXPECT_EQ(cost.GetScale(), scale);
        for (int32_t i = 0; i < n; ++i) {
            for (int32_t j = 0; j < n; ++j) {
                float c = astarCost[static_cast<size_t>(i) * n + j];
                // The product is formed in double: in float, a product just under a whole number
                // could round up to it and give a byte one too high.
                int expected = c < 0.0f ? 255 : static_cast<int>(std::trunc(double(c) * scale));
                ASSERT_EQ(cost.GetEntry(i, j), expected) << i << " " << j;
            }
        }
        g.constraint = nullptr;
        g.heuristic = nullptr;
    }
}

TEST_F(PairTablesTest, OneVertex) {
    CSpatialGraph g;
    g.AddVertexAtPosition(CVector3(1, 2, 3));
    CAstarData first(&g);
    ASSERT_TRUE(first.Compute());
    EXPECT_EQ(first.GetEntry(0, 0), 0);
    CPathBuffer b;
    b.Resize(4);
    // The start is already the goal, which counts as found: one point, whose edge is -1 because
    // nothing leads on.
    ASSERT_TRUE(first.GetPath(0, 0, b));
    EXPECT_EQ(b.count, 1);
    EXPECT_EQ(b.edgeIndices[0], -1);
    EXPECT_EQ(b.positions[0], CVector3(1, 2, 3));
    EXPECT_FALSE(b.truncated);
}

TEST_F(PairTablesTest, TwoVerticesOneEdge) {
    CSpatialGraph g;
    g.AddVertexAtPosition(CVector3(0, 0, 0));
    g.AddVertexAtPosition(CVector3(2, 0, 0));
    Link(g, 0, 1);
    CAstarData first(&g);
    CPathCostData cost(&g);
    ASSERT_TRUE(first.Compute());
    ASSERT_TRUE(cost.Compute());
    // The diagonal holds 0 and 1, the vertex's own index, though the graph has only edge 0, so a
    // diagonal entry must not be read as an edge. Nothing leads from 1 back to 0, hence -1.
    EXPECT_EQ(first.GetEntry(0, 0), 0);
    EXPECT_EQ(first.GetEntry(0, 1), 0);
    EXPECT_EQ(first.GetEntry(1, 0), -1);
    EXPECT_EQ(first.GetEntry(1, 1), 1);
    CPathBuffer b;
    b.Resize(4);
    // A stale count set on purpose: a failed GetPath must reset it to 0 rather than leave an old
    // path visible.
    b.count = 3;
    EXPECT_FALSE(first.GetPath(1, 0, b));
    EXPECT_EQ(b.count, 0);
    ASSERT_TRUE(first.GetPath(0, 1, b));
    EXPECT_EQ(b.count, 2);
    EXPECT_EQ(b.edgeIndices[0], 0);
    EXPECT_EQ(b.edgeIndices[1], -1);
    // The largest cost is 2, so the scale is 254 / 2 = 127. The rows then read 0 and 2 x 127 = 254
    // from vertex 0, and 255 and 0 from vertex 1.
    EXPECT_EQ(cost.GetScale(), 127.0f);
    const uint8_t expected[] = {0, 254, 255, 0};
    EXPECT_EQ(std::vector<uint8_t>(cost.GetTable(), cost.GetTable() + 4),
              std::vector<uint8_t>(expected, expected + 4));
}

TEST_F(PairTablesTest, TruncationOfTheLargestCost) {
    for (float length : {10.0f, 2.0f}) {
        CSpatialGraph g;
        g.AddVertexAtPosition(CVector3(0, 0, 0));
        g.AddVertexAtPosition(CVector3(length, 0, 0));
        Link(g, 0, 1);
        CPathCostData cost(&g);
        ASSERT_TRUE(cost.Compute());
        // For length 10 the scale 25.4 is held as the float 25.3999996, so the product is
        // 253.999996 and truncates to 253. For length 2 the scale 127 is exact and gives 254. The
        // largest cost thus need not reach 254.
        EXPECT_EQ(cost.GetEntry(0, 1), length == 10.0f ? 253 : 254);
    }
}

// No two vertices joined: the largest cost is 0 and the scale stays a usable number.
TEST_F(PairTablesTest, NoConnectedPairGivesAFiniteScale) {
    CSpatialGraph g;
    g.AddVertexAtPosition(CVector3(0, 0, 0));
    g.AddVertexAtPosition(CVector3(1, 0, 0));
    CPathCostData cost(&g);
    ASSERT_TRUE(cost.Compute());
    EXPECT_EQ(cost.GetScale(), 1.0f);
    EXPECT_EQ(cost.GetEntry(0, 0), 0);
    EXPECT_EQ(cost.GetEntry(0, 1), 255);
    // In float, 254 divided by 0 or by the tiny 1e-45 is infinity, and divided by infinity it is
    // 0. Neither could turn costs into bytes and back, so 1 takes their place.
    EXPECT_EQ(CPathCostData::ScaleFor(0.0f), 1.0f);
    EXPECT_EQ(CPathCostData::ScaleFor(1e-45f), 1.0f);
    EXPECT_EQ(CPathCostData::ScaleFor(INFINITY), 1.0f);
}

TEST_F(PairTablesTest, EmptyGraph) {
    CSpatialGraph g;
    CAstarData first(&g);
    CPathCostData cost(&g);
    // With no vertices there is nothing to compute, which counts as success, but the empty tables
    // are not written and vertex 0 is out of range for a path.
    EXPECT_TRUE(first.Compute());
    EXPECT_TRUE(cost.Compute());
    EXPECT_FALSE(first.Write(TempPath("empty.astar").c_str()));
    EXPECT_FALSE(cost.Write(TempPath("empty.cost").c_str()));
    CPathBuffer b;
    b.Resize(2);
    EXPECT_FALSE(first.GetPath(0, 0, b));
}

// A chain of 60 vertices read into a 50-point buffer.
TEST_F(PairTablesTest, SixtyPointPathIntoFiftyPointBuffer) {
    CSpatialGraph g;
    GatePathObject gate;
    // Positions at the squares make edge i exactly 2i + 1 long, so the lengths are whole numbers
    // and their sums stay exact in float.
    for (int i = 0; i < 60; ++i)
        g.AddVertexAtPosition(CVector3(static_cast<float>(i * i), 0, 0));
    for (int i = 0; i + 1 < 60; ++i)
        Link(g, i, i + 1);
    CAstarData first(&g);
    ASSERT_TRUE(first.Compute());
    // GetPath takes path objects from the edges when it is called and not from the table, so a
    // gate set now still shows up in the buffer.
    g.GetEdge(49)->data.pathObject = &gate; // set after the computation
    g.NotifyEdgesChanged();
    CPathBuffer b;
    b.Resize(50);
    ASSERT_TRUE(first.GetPath(0, 59, b));
    EXPECT_EQ(b.count, 50);
    EXPECT_TRUE(b.truncated);
    EXPECT_EQ(b.vertexIndices[49], 49);
    EXPECT_EQ(b.edgeIndices[49], 49); // the edge 49 -> 50 that leads on, with its object
    EXPECT_EQ(b.pathObjects[49], &gate);
    EXPECT_EQ(b.pathObjects[48], nullptr);
    // A truncated path reports in cost what is left from its last point to the goal: edges 49 to
    // 58 add up to 59 x 59 - 49 x 49 = 3481 - 2401 = 1080.
    float rest = 0.0f;
    for (int e = 49; e < 59; ++e)
        rest += g.GetEdge(e)->data.length;
    EXPECT_EQ(b.cost, rest);
    // Exactly full: the goal is the last point.
    b.Resize(60);
    ASSERT_TRUE(first.GetPath(0, 59, b));
    EXPECT_EQ(b.count, 60);
    EXPECT_FALSE(b.truncated);
    EXPECT_EQ(b.cost, 0.0f);
    EXPECT_EQ(b.pathObjects[49], &gate);
    EXPECT_EQ(b.pathObjects[59], nullptr);
}

TEST_F(PairTablesTest, PathObjectsOfTheEdgesAreCopied) {
    CSpatialGraph g;
    GatePathObject gate;
    for (int i = 0; i < 3; ++i)
        g.AddVertexAtPosition(CVector3(static_cast<float>(i), 0, 0));
    Link(g, 0, 1);
    Link(g, 1, 2)->data.pathObject = &gate; // edge 1: odd, the gate lets it through
    g.NotifyEdgesChanged();
    CAstarData first(&g);
    ASSERT_TRUE(first.Compute());
    CPathBuffer b;
    b.Resize(8);
    ASSERT_TRUE(first.GetPath(0, 2, b));
    ASSERT_EQ(b.count, 3);
    // An object sits at the point where its edge begins: edge 1 leaves point 1. The goal has no
    // edge leading on and so no object.
    EXPECT_EQ(b.pathObjects[0], nullptr);
    EXPECT_EQ(b.pathObjects[1], &gate);
    EXPECT_EQ(b.pathObjects[2], nullptr);
}

// ---------------------------------------------------------------------------------------
// Heuristic

TEST_F(PairTablesTest, PathCostHeuristicReadsTheGraphsTable) {
    BareWorld world;
    CSpatialGraph source;
    RandomGraph(source, 40, 200, 21);
    source.AddVertexAtPosition(CVector3(50, 0, 50)); // reached from nowhere, reaches nothing
    const int32_t n = source.GetVertexCount();
    const std::string path = TempPath("heuristic.graph");
    // The graph goes through a file and a config node because AddGraph takes raw data and not a
    // graph object.
    ASSERT_TRUE(source.WriteSpatialGraphFile(path.c_str()));
    CConfigNode* node = world.Node(ReadFileBytes(path));

    CPathCostHeuristic h;
    float value = 7.0f;
    h.Bind(&source); // no graph manager
    EXPECT_EQ(h.GetData(), nullptr);
    // Without a table the estimate fails and sets the value to 0. Further down, a pair with no
    // path fails too but leaves the value as it was.
    EXPECT_FALSE(h.Estimate(nullptr, source.GetVertex(0), source.GetVertex(1), value));
    EXPECT_EQ(value, 0.0f);

    CGraphManager* manager = new CGraphManager;
    world.world.AddGlobalService(manager);
    CNamedGraph* named = manager->AddGraph("Moves", node->GetChild("RawData"), false);
    ASSERT_NE(named, nullptr);
    CSpatialGraph& g = *named->graph;
    ASSERT_TRUE(AstarAllocatePools(64));
    CConstraintShortestPath shortest;
    g.constraint = &shortest;
    g.heuristic = &h;
    h.Bind(&g); // a graph without path-cost data: every search fails at the start
    EXPECT_EQ(h.GetData(), nullptr);
    CPathBuffer b;
    b.Resize(64);
    EXPECT_FALSE(AstarSearch(&g, &b, g.GetVertex(0), g.GetVertex(0), nullptr));

    g.heuristic = nullptr; // computed with the zero heuristic
    CPathCostData* cost = new CPathCostData(&g);
    ASSERT_TRUE(cost->Compute());
    ASSERT_TRUE(named->AddData(cost));
    g.heuristic = &h;
    // Bound again now that the table has been added, since the bind above found none.
    h.Bind(&g);
    ASSERT_EQ(h.GetData(), cost);
    int found = 0, none = 0;
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n; ++j) {
            uint8_t byte = cost->GetEntry(i, j);
            value = -5.0f;
            bool ok = h.Estimate(nullptr, g.GetVertex(i), g.GetVertex(j), value);
            EXPECT_EQ(ok, byte != 255);
            // The byte turned back into a cost. Truncation lowers it if anything, as in 253 / 25.4
            // = 9.96 for a true cost of 10, and an estimate that does not exceed the true cost
            // keeps A* from missing the shortest path.
            EXPECT_EQ(value, ok ? byte / cost->GetScale() : -5.0f);
            // Unreachable goals are pruned at the start; reachable ones are found.
            EXPECT_EQ(AstarSearch(&g, &b, g.GetVertex(i), g.GetVertex(j), nullptr), ok);
            found += ok;
            none += !ok;
        }
    }
    EXPECT_GT(found, 40);
    // With n = 41 this is 80: the lone vertex still reaches itself, so its diagonal entry is left
    // out of the count.
    EXPECT_GE(none, 2 * (n - 1)); // the lone vertex's row and column
    // The graph lives on in the manager until world is destroyed, which happens after shortest and
    // h are gone, so the pointers are cleared while both still exist.
    g.constraint = nullptr;
    g.heuristic = nullptr;
}

} // namespace
