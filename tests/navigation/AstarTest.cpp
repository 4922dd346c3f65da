#include "tests/support/FakeHost.h"
#include "zelm/navigation/AstarSearch.h"
#include "zelm/navigation/Constraint.h"
#include "zelm/navigation/Heuristic.h"
#include "zelm/navigation/PathBuffer.h"
#include "zelm/navigation/PathObject.h"
#include "zelm/navigation/SpatialGraph.h"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <list>
#include <map>
#include <random>
#include <set>
#include <vector>

using namespace Zelm;
using TestSupport::FakeHost;

namespace {

constexpr int32_t kPoolSize = 70000;

// Records the edges it prices, in order; optional per-edge prices and refusals.
class TraceConstraint : public CConstraint {
public:
    bool GetEdgeCost(CEntity*, CGraphEdge* edge, float& cost) override {
        trace.push_back(edge->index);
        auto it = prices.find(edge->index);
        cost = it != prices.end() ? it->second : edge->data.length;
        return refused.count(edge->index) == 0;
    }
    std::vector<int32_t> trace;
    std::map<int32_t, float> prices;
    std::set<int32_t> refused;
};

// Estimates from a table by vertex index (inconsistent tables force reopening).
class TableHeuristic : public CHeuristic {
public:
    const CClassInfo* GetClassInfo() const override { return &CZeroHeuristic::s_classInfo; }
    bool Estimate(CEntity*, CGraphVertex* v, CGraphVertex*, float& h) override {
        estimates.push_back(v->index);
        h = table.empty() ? 0.0f : table[static_cast<size_t>(v->index)];
        return refused.count(v->index) == 0;
    }
    std::vector<float> table;
    std::vector<int32_t> estimates;
    std::set<int32_t> refused;
};

CEntityClassInfo g_refusingInfo("TestRefusingPathObject", nullptr);

class RefusingPathObject : public CPathObject {
public:
    RefusingPathObject() : CPathObject("refuser", nullptr) {}
    const CEntityClassInfo* GetClassInfo() const override { return &g_refusingInfo; }
    void Update() override {}
    void ConnectToGraph(CSpatialGraph*) override {}
    bool CanTraverse(CEntity* traverser, CGraphEdge* edge, CConstraint* constraint,
                     float& cost) override {
        ++asked;
        if (edge->index == allowed) // priced by the constraint, as by default
            return CPathObject::CanTraverse(traverser, edge, constraint, cost);
        cost = 123.0f; // the refusal's value stays in the edge
        return false;
    }
    int asked = 0;
    int32_t allowed = -1;
};

// Logs the edges it is asked about; refuses those whose index is a multiple of three and lets
// the others through at the constraint's price.
class LoggingPathObject : public CPathObject {
public:
    LoggingPathObject() : CPathObject("logger", nullptr) {}
    const CEntityClassInfo* GetClassInfo() const override { return &g_refusingInfo; }
    void Update() override {}
    void ConnectToGraph(CSpatialGraph*) override {}
    bool CanTraverse(CEntity* traverser, CGraphEdge* edge, CConstraint* constraint,
                     float& cost) override {
        log.push_back(edge->index);
        return edge->index % 3 != 0 && CPathObject::CanTraverse(traverser, edge, constraint, cost);
    }
    std::vector<int32_t> log;
};

void AddEdge(CSpatialGraph& g, int32_t s, int32_t t) {
    CGraphVertex* a = g.GetVertex(s);
    CGraphVertex* b = g.GetVertex(t);
    CEdgeData d;
    d.length = Length(b->data.position - a->data.position);
    d.cost = d.length;
    g.AddEdge(d, a, b, -1);
}

// n points in a 100 x 100 square (a little height), joined to the points within radius;
// one direction in a tenth of the pairs.
void RandomGeometricGraph(CSpatialGraph& g, int n, float radius, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 100.0f);
    for (int i = 0; i < n; ++i)
        g.AddVertexAtPosition(CVector3(u(rng), u(rng) * 0.05f, u(rng)));
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            CVector3 d = g.GetVertex(j)->data.position - g.GetVertex(i)->data.position;
            if (d.SquaredLength() > radius * radius)
                continue;
            unsigned r = rng() % 10;
            if (r != 0)
                AddEdge(g, i, j);
            if (r != 1)
                AddEdge(g, j, i);
        }
}

// A w x h grid of unit spacing with 4-neighbour edges: many equal costs.
void GridGraph(CSpatialGraph& g, int w, int h) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            g.AddVertexAtPosition(CVector3(float(x), 0.0f, float(y)));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int i = y * w + x;
            if (x + 1 < w) {
                AddEdge(g, i, i + 1);
                AddEdge(g, i + 1, i);
            }
            if (y + 1 < h) {
                AddEdge(g, i, i + w);
                AddEdge(g, i + w, i);
            }
        }
}

// Chain 0 -> 1 -> ... -> n-1 along x with edge i of length i + 1.
void ChainGraph(CSpatialGraph& g, int n) {
    float x = 0.0f;
    for (int i = 0; i < n; ++i) {
        g.AddVertexAtPosition(CVector3(x, 0, 0));
        x += float(i + 1);
    }
    for (int i = 0; i + 1 < n; ++i)
        AddEdge(g, i, i + 1);
}

std::vector<int32_t> PathOf(const CPathBuffer& b) {
    return std::vector<int32_t>(b.vertexIndices, b.vertexIndices + b.count);
}

double PathCost(const CSpatialGraph& g, const CPathBuffer& b, const std::vector<double>& edgeCost) {
    double sum = 0.0;
    for (int32_t i = 0; i + 1 < b.count; ++i) {
        const CGraphEdge* e = g.GetEdge(b.edgeIndices[i]);
        EXPECT_EQ(e->source->index, b.vertexIndices[i]);
        EXPECT_EQ(e->target->index, b.vertexIndices[i + 1]);
        sum += edgeCost[static_cast<size_t>(e->index)];
    }
    return sum;
}

// The search on plain sorted lists (later equals behind earlier ones), reading the graph's own
// objects: the yardstick of the heap's order and of the layout.
struct ReferenceAstar {
    struct Result {
        bool found = false;
        std::vector<int32_t> path;
        std::vector<float> f, g;
        std::vector<int32_t> parent;
        std::vector<char> reached;
    };

    static void Insert(std::list<int32_t>& list, int32_t v, const std::vector<float>& f) {
        auto it = list.begin();
        while (it != list.end() && f[static_cast<size_t>(*it)] <= f[static_cast<size_t>(v)])
            ++it;
        list.insert(it, v);
    }

    static Result Run(CSpatialGraph& g, CGraphVertex* start, CGraphVertex* goal) {
        size_t n = static_cast<size_t>(g.GetHighestVertexIndex() + 1);
        std::vector<float> f(n, -1), gv(n, -1), h(n, -1);
        std::vector<int32_t> parent(n, -1);
        std::vector<char> open(n, 0), closed(n, 0);
        std::list<int32_t> openList, closedList;
        Result result;
        size_t s = static_cast<size_t>(start->index);
        gv[s] = 0;
        if (!g.heuristic->Estimate(nullptr, start, goal, h[s]))
            return result;
        f[s] = h[s] + gv[s];
        Insert(openList, start->index, f);
        open[s] = 1;
        while (!openList.empty()) {
            int32_t vi = openList.front();
            CGraphVertex* v = g.GetVertex(vi);
            if (vi == goal->index) {
                result.found = true;
                result.f = f;
                result.g = gv;
                result.parent = parent;
                result.reached.assign(n, 0);
                for (size_t i = 0; i < n; ++i)
                    result.reached[i] = open[i] || closed[i];
                for (int32_t x = vi; x != start->index; x = parent[static_cast<size_t>(x)])
                    result.path.insert(result.path.begin(), x);
                result.path.insert(result.path.begin(), start->index);
                return result;
            }
            for (int32_t k = 0; k < v->GetOutEdgeCount(); ++k) {
                CGraphEdge* e = v->GetOutEdge(k);
                if (e->data.disabled == 1)
                    continue;
                CEdgeData& d = e->data;
                if (d.pathObject ? !d.pathObject->CanTraverse(nullptr, e, g.constraint, d.cost)
                                 : !g.constraint->GetEdgeCost(nullptr, e, d.cost))
                    continue;
                if (d.cost < 0.0f)
                    d.cost = 0.0f;
                float cost = d.cost;
                float ht;
                if (!g.heuristic->Estimate(nullptr, e->target, goal, ht))
                    continue;
                float g2 = gv[static_cast<size_t>(vi)] + cost, f2 = g2 + ht;
                size_t t = static_cast<size_t>(e->target->index);
                if (closed[t] || open[t]) {
                    if (!(f2 < f[t]))
                        continue;
                    (closed[t] ? closedList : openList).remove(e->target->index);
                    closed[t] = 0;
                }
                gv[t] = g2;
                h[t] = ht;
                f[t] = f2;
                parent[t] = vi;
                Insert(openList, e->target->index, f);
                open[t] = 1;
            }
            openList.remove(vi);
            open[static_cast<size_t>(vi)] = 0;
            Insert(closedList, vi, f);
            closed[static_cast<size_t>(vi)] = 1;
        }
        return result;
    }
};

class AstarTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeHost::Get().ResetCounters();
        ASSERT_TRUE(AstarAllocatePools(kPoolSize));
        buffer.Resize(1024);
    }
    void Use(CSpatialGraph& g) {
        g.constraint = &constraint;
        g.heuristic = &heuristic;
    }
    // The path of a whole search with a fresh trace.
    bool Whole(CSpatialGraph& g, int32_t s, int32_t t) {
        constraint.trace.clear();
        return AstarSearch(&g, &buffer, g.GetVertex(s), g.GetVertex(t), nullptr);
    }

    TraceConstraint constraint;
    TableHeuristic heuristic;
    CPathBuffer buffer;
};

TEST_F(AstarTest, CostsEqualDijkstraOnRandomGraphs) {
    CHeuristicEuclidianDistance euclid;
    CZeroHeuristic zero;
    CHeuristic* heuristics[] = {&euclid, &zero};
    for (unsigned seed = 1; seed <= 4; ++seed) {
        CSpatialGraph g;
        RandomGeometricGraph(g, 300, 11.0f, seed);
        g.constraint = &constraint;
        // Shortest paths, then prices inflated at random (never below the length, so the
        // Euclidean estimate stays a lower bound).
        for (int pricing = 0; pricing < 2; ++pricing) {
            std::mt19937 rng(seed * 7 + pricing);
            std::vector<double> cost(static_cast<size_t>(g.GetEdgeCount()));
            constraint.prices.clear();
            for (int32_t i = 0; i < g.GetEdgeCount(); ++i) {
                float c = g.GetEdge(i)->data.length;
                if (pricing == 1)
                    constraint.prices[i] = c = c * (1.0f + float(rng() % 4));
                cost[static_cast<size_t>(i)] = c;
            }
            using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS,
                                                boost::no_property,
                                                boost::property<boost::edge_weight_t, double>>;
            Graph bg(static_cast<size_t>(g.GetVertexCount()));
            for (int32_t i = 0; i < g.GetEdgeCount(); ++i)
                boost::add_edge(static_cast<size_t>(g.GetEdge(i)->source->index),
                                static_cast<size_t>(g.GetEdge(i)->target->index),
                                cost[static_cast<size_t>(i)], bg);
            for (int q = 0; q < 6; ++q) {
                int32_t s = static_cast<int32_t>(rng() % 300);
                std::vector<double> dist(300);
                boost::dijkstra_shortest_paths(
                    bg, static_cast<size_t>(s),
                    boost::distance_map(boost::make_iterator_property_map(
                        dist.begin(), boost::get(boost::vertex_index, bg))));
                for (int k = 0; k < 10; ++k) {
                    int32_t t = static_cast<int32_t>(rng() % 300);
                    bool reachable =
                        dist[static_cast<size_t>(t)] < std::numeric_limits<double>::max() / 2;
                    for (CHeuristic* h : heuristics) {
                        g.heuristic = h;
                        ASSERT_EQ(Whole(g, s, t), reachable) << s << " -> " << t;
                        if (!reachable)
                            continue;
                        EXPECT_FALSE(buffer.truncated);
                        EXPECT_EQ(buffer.vertexIndices[0], s);
                        EXPECT_EQ(buffer.vertexIndices[buffer.count - 1], t);
                        EXPECT_EQ(buffer.edgeIndices[buffer.count - 1], -1);
                        double d = dist[static_cast<size_t>(t)];
                        EXPECT_NEAR(PathCost(g, buffer, cost), d, 1e-4 * (1.0 + d));
                    }
                }
            }
        }
    }
}

// Heap order against the literal sorted lists: equal costs everywhere on a grid, and random
// inconsistent estimates that reopen closed vertices.
TEST_F(AstarTest, ExpansionOrderMatchesTheSortedListSearch) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        CSpatialGraph g;
        if (seed % 2)
            GridGraph(g, 14, 11);
        else
            RandomGeometricGraph(g, 250, 12.0f, seed);
        Use(g);
        std::mt19937 rng(seed);
        heuristic.table.clear();
        if (seed > 2)
            for (int32_t i = 0; i < g.GetVertexCount(); ++i)
                heuristic.table.push_back(float(rng() % 6) * (seed > 4 ? 7.0f : 1.0f));
        for (int q = 0; q < 25; ++q) {
            int32_t s = static_cast<int32_t>(rng() % static_cast<unsigned>(g.GetVertexCount()));
            int32_t t = static_cast<int32_t>(rng() % static_cast<unsigned>(g.GetVertexCount()));
            bool found = Whole(g, s, t);
            std::vector<int32_t> ours = constraint.trace, path = PathOf(buffer);
            std::vector<int32_t> ourEstimates;
            ourEstimates.swap(heuristic.estimates);
            constraint.trace.clear();
            ReferenceAstar::Result ref = ReferenceAstar::Run(g, g.GetVertex(s), g.GetVertex(t));
            ASSERT_EQ(ours, constraint.trace) << "seed " << seed << " query " << q;
            ASSERT_EQ(ourEstimates, heuristic.estimates);
            heuristic.estimates.clear();
            ASSERT_EQ(found, ref.found);
            if (found) {
                ASSERT_EQ(path, ref.path);
            }
        }
    }
}

// The same against the library's own constraint and heuristics, which the search prices and
// estimates inline: every vertex the reference reached holds the same values and parent.
TEST_F(AstarTest, InlinePricingMatchesTheSortedListSearch) {
    CConstraintShortestPath shortest;
    CHeuristicEuclidianDistance euclid;
    CZeroHeuristic zero;
    CHeuristic* heuristics[] = {&euclid, &zero};
    for (unsigned seed = 1; seed <= 4; ++seed) {
        CSpatialGraph g;
        if (seed % 2)
            GridGraph(g, 16, 13);
        else
            RandomGeometricGraph(g, 250, 12.0f, seed);
        g.constraint = &shortest;
        std::mt19937 rng(seed);
        for (CHeuristic* h : heuristics) {
            g.heuristic = h;
            for (int q = 0; q < 25; ++q) {
                int32_t s = static_cast<int32_t>(rng() % static_cast<unsigned>(g.GetVertexCount()));
                int32_t t = static_cast<int32_t>(rng() % static_cast<unsigned>(g.GetVertexCount()));
                bool found = AstarSearch(&g, &buffer, g.GetVertex(s), g.GetVertex(t), nullptr);
                ReferenceAstar::Result ref = ReferenceAstar::Run(g, g.GetVertex(s), g.GetVertex(t));
                ASSERT_EQ(found, ref.found);
                if (!found)
                    continue;
                ASSERT_EQ(PathOf(buffer), ref.path) << "seed " << seed << " query " << q;
                for (int32_t i = 0; i < g.GetVertexCount(); ++i) {
                    if (!ref.reached[static_cast<size_t>(i)] || i == s)
                        continue;
                    const CVertexData& d = g.GetVertex(i)->data;
                    ASSERT_EQ(d.f, ref.f[static_cast<size_t>(i)]) << i;
                    ASSERT_EQ(d.g, ref.g[static_cast<size_t>(i)]) << i;
                    ASSERT_EQ(d.parentVertex->index, ref.parent[static_cast<size_t>(i)]) << i;
                }
            }
        }
    }
}

TEST_F(AstarTest, EqualEstimatesExpandFirstInFirstOut) {
    // 0 reaches 1, 2 and 3 at equal cost; each leads to 4. The first inserted wins the tie.
    CSpatialGraph g;
    g.AddVertexAtPosition(CVector3(0, 0, 0));
    g.AddVertexAtPosition(CVector3(1, 0, 1));
    g.AddVertexAtPosition(CVector3(1, 0, 0));
    g.AddVertexAtPosition(CVector3(1, 0, -1));
    g.AddVertexAtPosition(CVector3(2, 0, 0));
    for (int32_t mid : {3, 1, 2}) {
        CEdgeData d;
        d.length = 1.0f;
        g.AddEdge(d, g.GetVertex(0), g.GetVertex(mid), -1);
        g.AddEdge(d, g.GetVertex(mid), g.GetVertex(4), -1);
    }
    Use(g);
    ASSERT_TRUE(Whole(g, 0, 4));
    EXPECT_EQ(PathOf(buffer), (std::vector<int32_t>{0, 3, 4}));
    // 0's three edges, then 3's, 1's and 2's: each tie taken in insertion order.
    EXPECT_EQ(constraint.trace, (std::vector<int32_t>{0, 2, 4, 1, 3, 5}));
}

TEST_F(AstarTest, ACheaperRouteReopensAClosedVertex) {
    // 0 -> 1 (1) and 0 -> 2 (3), both -> 3 (1), 3 -> 4 (1). The estimate of 1 is so high that
    // 3 is first closed by way of 2 and then reopened from 1.
    CSpatialGraph g;
    for (int i = 0; i < 5; ++i)
        g.AddVertexAtPosition(CVector3(float(i), 0, 0));
    auto edge = [&](int32_t s, int32_t t, float c) {
        CEdgeData d;
        d.length = c;
        g.AddEdge(d, g.GetVertex(s), g.GetVertex(t), -1);
    };
    edge(0, 1, 1);
    edge(0, 2, 3);
    edge(1, 3, 1);
    edge(2, 3, 1);
    edge(3, 4, 10);
    Use(g);
    heuristic.table = {0, 10, 0, 0, 0};
    ASSERT_TRUE(Whole(g, 0, 4));
    EXPECT_EQ(PathOf(buffer), (std::vector<int32_t>{0, 1, 3, 4}));
    EXPECT_EQ(g.GetVertex(3)->data.g, 2.0f);
    // 3 was expanded twice: its edge to 4 priced twice.
    EXPECT_EQ(std::count(constraint.trace.begin(), constraint.trace.end(), 4), 2);
}

TEST_F(AstarTest, StartEqualsGoal) {
    CSpatialGraph g;
    ChainGraph(g, 3);
    Use(g);
    ASSERT_TRUE(Whole(g, 1, 1));
    EXPECT_EQ(buffer.count, 1);
    EXPECT_EQ(buffer.vertexIndices[0], 1);
    EXPECT_EQ(buffer.edgeIndices[0], -1);
    EXPECT_EQ(buffer.pathObjects[0], nullptr);
    EXPECT_EQ(buffer.graph, &g);
    EXPECT_EQ(g.GetVertex(1)->data.startMarker, 0);
}

TEST_F(AstarTest, SixtyPointPathIntoFiftyPointBuffer) {
    CSpatialGraph g;
    ChainGraph(g, 60);
    Use(g);
    buffer.Resize(50);
    buffer.cost = 0.5f;
    for (int32_t i = 0; i < g.GetEdgeCount(); ++i) // the part beyond counts lengths, not costs
        constraint.prices[i] = 3.0f * g.GetEdge(i)->data.length;
    ASSERT_TRUE(Whole(g, 0, 59));
    EXPECT_EQ(buffer.count, 50);
    EXPECT_TRUE(buffer.truncated);
    for (int32_t i = 0; i < 50; ++i) {
        EXPECT_EQ(buffer.vertexIndices[i], i);
        EXPECT_EQ(buffer.edgeIndices[i], i); // the 50th point names the edge to the 51st vertex
        EXPECT_EQ(buffer.positions[i], g.GetVertex(i)->data.position);
    }
    float beyond = 0.0f; // edges 50 ... 58, of lengths 51 ... 59
    for (int i = 50; i < 59; ++i)
        beyond += g.GetEdge(i)->data.length;
    EXPECT_FLOAT_EQ(buffer.cost, 0.5f + beyond);
    EXPECT_EQ(g.GetVertex(0)->data.startMarker, 0);

    // A buffer of no points still measures the whole path.
    CPathBuffer none;
    ASSERT_TRUE(AstarSearch(&g, &none, g.GetVertex(0), g.GetVertex(59), nullptr));
    EXPECT_EQ(none.count, 0);
    EXPECT_TRUE(none.truncated);
    EXPECT_FLOAT_EQ(none.cost, 1770.0f);
    EXPECT_EQ(g.GetVertex(0)->data.startMarker, 0);
}

TEST_F(AstarTest, StartAndGoalMustBelongToTheGraph) {
    CSpatialGraph g, other;
    ChainGraph(g, 5);
    ChainGraph(other, 8);
    Use(g);
    CGraphVertex loose{CVertexData()}; // index -1
    EXPECT_FALSE(AstarSearch(&g, &buffer, &loose, g.GetVertex(4), nullptr));
    EXPECT_FALSE(AstarSearch(&g, &buffer, g.GetVertex(0), other.GetVertex(7), nullptr));
    EXPECT_FALSE(AstarSearch(&g, &buffer, other.GetVertex(1), g.GetVertex(4), nullptr));
    EXPECT_TRUE(constraint.trace.empty());
    EXPECT_EQ(other.GetVertex(1)->data.startMarker, 0);
    EXPECT_TRUE(Whole(g, 0, 4));
}

TEST_F(AstarTest, DisabledEdgesAndRefusals) {
    // Two routes 0 -> 1 -> 3 (short) and 0 -> 2 -> 3 (long).
    CSpatialGraph g;
    g.AddVertexAtPosition(CVector3(0, 0, 0));
    g.AddVertexAtPosition(CVector3(1, 0, 1));
    g.AddVertexAtPosition(CVector3(1, 0, -3));
    g.AddVertexAtPosition(CVector3(2, 0, 0));
    AddEdge(g, 0, 1); // 0
    AddEdge(g, 1, 3); // 1
    AddEdge(g, 0, 2); // 2
    AddEdge(g, 2, 3); // 3
    Use(g);
    g.GetEdge(0)->data.disabled = 2;
    g.NotifyEdgesChanged();
    ASSERT_TRUE(Whole(g, 0, 3));
    EXPECT_EQ(PathOf(buffer), (std::vector<int32_t>{0, 1, 3}));
    g.GetEdge(0)->data.disabled = 1;
    g.NotifyEdgesChanged();
    ASSERT_TRUE(Whole(g, 0, 3));
    EXPECT_EQ(PathOf(buffer), (std::vector<int32_t>{0, 2, 3}));
    g.GetEdge(0)->data.disabled = 0;

    RefusingPathObject object;
    g.GetEdge(1)->data.pathObject = &object;
    g.NotifyEdgesChanged();
    ASSERT_TRUE(Whole(g, 0, 3));
    EXPECT_EQ(PathOf(buffer), (std::vector<int32_t>{0, 2, 3}));
    EXPECT_EQ(object.asked, 1);
    EXPECT_EQ(g.GetEdge(1)->data.cost, 123.0f);
    object.allowed = 1;
    ASSERT_TRUE(Whole(g, 0, 3));
    EXPECT_EQ(PathOf(buffer), (std::vector<int32_t>{0, 1, 3}));
    EXPECT_EQ(buffer.pathObjects[1], &object);
    EXPECT_EQ(buffer.pathObjects[0], nullptr);
    g.GetEdge(1)->data.pathObject = nullptr;
    g.NotifyEdgesChanged();

    // Refused everywhere: every reachable vertex is expanded, then false.
    constraint.refused = {1, 3};
    EXPECT_FALSE(Whole(g, 0, 3));
    EXPECT_EQ(constraint.trace, (std::vector<int32_t>{0, 2, 1, 3}));
    EXPECT_EQ(g.GetVertex(0)->data.startMarker, 0);
    constraint.refused.clear();

    // A heuristic that refuses a vertex hides it; one that refuses the start fails at once.
    heuristic.refused = {1};
    ASSERT_TRUE(Whole(g, 0, 3));
    EXPECT_EQ(PathOf(buffer), (std::vector<int32_t>{0, 2, 3}));
    heuristic.refused = {0};
    EXPECT_FALSE(Whole(g, 0, 3));
    EXPECT_TRUE(constraint.trace.empty());
    EXPECT_EQ(g.GetVertex(0)->data.startMarker, 0);
}

TEST_F(AstarTest, NegativeCostsCountAsZeroAndNaNRefuses) {
    // A cycle 0 <-> 1 <-> 2 priced negative everywhere: the search must end.
    CSpatialGraph g;
    ChainGraph(g, 4);
    AddEdge(g, 1, 0);
    AddEdge(g, 2, 1);
    Use(g);
    for (int32_t i = 0; i < g.GetEdgeCount(); ++i)
        constraint.prices[i] = -5.0f;
    ASSERT_TRUE(Whole(g, 0, 3));
    EXPECT_EQ(PathOf(buffer), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(g.GetVertex(3)->data.g, 0.0f);
    EXPECT_EQ(g.GetEdge(0)->data.cost, 0.0f);

    constraint.prices[1] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(Whole(g, 0, 3));
    constraint.prices.clear();
    heuristic.table = {0, 0, std::numeric_limits<float>::quiet_NaN(), 0};
    EXPECT_FALSE(Whole(g, 0, 3));
}

TEST_F(AstarTest, MissingPartsOrPoolsFailCleanly) {
    CSpatialGraph g;
    ChainGraph(g, 10);
    Use(g);
    g.heuristic = nullptr;
    EXPECT_FALSE(Whole(g, 0, 9));
    g.heuristic = &heuristic;
    g.constraint = nullptr;
    EXPECT_FALSE(Whole(g, 0, 9));
    g.constraint = &constraint;
    EXPECT_FALSE(AstarSearch(&g, &buffer, g.GetVertex(0), nullptr, nullptr));

    ASSERT_TRUE(AstarAllocatePools(9)); // highest index 9 does not fit
    EXPECT_EQ(AstarGetPoolSize(), 9);
    EXPECT_FALSE(Whole(g, 0, 9));
    uint32_t count = 0;
    float mean = 0.0005f, deviation = 0.0f;
    EXPECT_EQ(AstarSearchTimeSliced(&g, &buffer, g.GetVertex(0), g.GetVertex(9), nullptr, count,
                                    mean, deviation, 0.2f, 1.0f, true),
              kAstarNoPath);
    EXPECT_TRUE(constraint.trace.empty());
    EXPECT_EQ(g.GetVertex(0)->data.startMarker, 0);
    ASSERT_TRUE(AstarAllocatePools(10));
    EXPECT_TRUE(Whole(g, 0, 9));
    AstarFreePools();
    EXPECT_EQ(AstarGetPoolSize(), 0);
    EXPECT_FALSE(Whole(g, 0, 9));
    EXPECT_TRUE(AstarAllocatePools(0));
    EXPECT_EQ(AstarGetPoolSize(), 0);
    // Pools that cannot be allocated leave none.
    FakeHost::Get().failAbove = 1000;
    EXPECT_FALSE(AstarAllocatePools(1000));
    FakeHost::Get().failAbove = 0;
    EXPECT_EQ(AstarGetPoolSize(), 0);
}

// Time-sliced searches on the simulated clock: every clock read advances `step` seconds.
class SlicedTest : public AstarTest {
protected:
    void SetUp() override {
        AstarTest::SetUp();
        GridGraph(g, 30, 30);
        Use(g);
        heuristic.table.clear();
    }
    void TearDown() override { FakeHost::Get().clockStep = 0.0; }

    int32_t Slice(int32_t s, int32_t t, float budget, bool restart = false) {
        return AstarSearchTimeSliced(&g, &buffer, g.GetVertex(s), g.GetVertex(t), nullptr,
                                     stats.count, stats.mean, stats.deviation, stats.prudence,
                                     budget, restart);
    }
    // Slices of exactly k expansions: budget k, one second per expansion, k seconds per read.
    void ExactSlices(int k) {
        FakeHost::Get().clockStep = k;
        stats.count = 0;
        stats.mean = 1.0f;
        stats.deviation = 0.0f;
        stats.prudence = 0.0f;
    }
    // A pair with a long path.
    void FarPair(int32_t& s, int32_t& t) {
        s = 0;
        t = 0;
        int32_t best = 0;
        for (int32_t c = 1; c < g.GetVertexCount(); ++c)
            if (Whole(g, 0, c) && buffer.count > best) {
                best = buffer.count;
                t = c;
            }
        ASSERT_GT(best, 10);
    }

    CSpatialGraph g;
    CAstarTimeStats stats;
};

TEST_F(SlicedTest, SlicesGiveTheWholeSearchsPath) {
    int32_t s, t;
    FarPair(s, t);
    ASSERT_TRUE(Whole(g, s, t));
    std::vector<int32_t> path = PathOf(buffer), trace = constraint.trace;
    for (int k : {1, 2, 7}) {
        SCOPED_TRACE(k);
        ExactSlices(k);
        constraint.trace.clear();
        buffer.count = 0;
        int calls = 0, result;
        size_t before = 0;
        while ((result = Slice(s, t, float(k), calls == 0)) == kAstarSuspended) {
            ++calls;
            // Each slice expands exactly k vertices (runs of edges from one source).
            int runs = 0;
            for (size_t i = before; i < constraint.trace.size(); ++i)
                runs += i == before || g.GetEdge(constraint.trace[i])->source !=
                                           g.GetEdge(constraint.trace[i - 1])->source;
            EXPECT_EQ(runs, k);
            before = constraint.trace.size();
            EXPECT_EQ(g.GetVertex(s)->data.startMarker, 1);
            ASSERT_LT(calls, 100000);
        }
        EXPECT_EQ(result, kAstarPathFound);
        EXPECT_EQ(PathOf(buffer), path);
        EXPECT_EQ(constraint.trace, trace);
        EXPECT_EQ(g.GetVertex(s)->data.startMarker, 0);
    }
}

TEST_F(SlicedTest, BudgetBelowOneExpansionSuspendsAfterTheFirst) {
    int32_t s, t;
    FarPair(s, t);
    FakeHost::Get().clockStep = 0.001;
    constraint.trace.clear();
    EXPECT_EQ(Slice(s, t, 0.0001f, true), kAstarSuspended);
    size_t first = constraint.trace.size();
    EXPECT_EQ(first, static_cast<size_t>(g.GetVertex(s)->GetOutEdgeCount()));
    EXPECT_EQ(Slice(s, t, 0.0001f), kAstarSuspended);
    EXPECT_GT(constraint.trace.size(), first);
    // The second slice went on from the first: the start was not expanded again.
    EXPECT_NE(g.GetEdge(constraint.trace[first])->source->index, s);
}

TEST_F(SlicedTest, NewGoalRestartsAndWholeSearchCancels) {
    int32_t s, t;
    FarPair(s, t);
    // Another goal reachable from s.
    int32_t other = -1;
    for (int32_t c = 0; c < g.GetVertexCount() && other < 0; ++c)
        if (c != t && c != s && Whole(g, s, c) && buffer.count > 3)
            other = c;
    ASSERT_GE(other, 0);
    ASSERT_TRUE(Whole(g, s, other));
    std::vector<int32_t> toOther = PathOf(buffer);
    ASSERT_TRUE(Whole(g, s, t));
    std::vector<int32_t> toT = PathOf(buffer);

    ExactSlices(2);
    constraint.trace.clear();
    ASSERT_EQ(Slice(s, t, 2.0f, true), kAstarSuspended);
    ASSERT_EQ(Slice(s, t, 2.0f), kAstarSuspended);
    // A new goal starts over from the start vertex.
    constraint.trace.clear();
    int result;
    while ((result = Slice(s, other, 2.0f)) == kAstarSuspended) {
    }
    ASSERT_EQ(result, kAstarPathFound);
    EXPECT_EQ(g.GetEdge(constraint.trace[0])->source->index, s);
    EXPECT_EQ(PathOf(buffer), toOther);

    // Suspended toward t, then a whole search from elsewhere clears the suspended start.
    ASSERT_EQ(Slice(s, t, 2.0f, true), kAstarSuspended);
    EXPECT_EQ(g.GetVertex(s)->data.startMarker, 1);
    int32_t elsewhere = toOther[1];
    Whole(g, elsewhere, t);
    EXPECT_EQ(g.GetVertex(s)->data.startMarker, 0);
    // The same arguments now start anew and still find the path.
    constraint.trace.clear();
    while ((result = Slice(s, t, 2.0f)) == kAstarSuspended) {
    }
    ASSERT_EQ(result, kAstarPathFound);
    EXPECT_EQ(g.GetEdge(constraint.trace[0])->source->index, s);
    EXPECT_EQ(PathOf(buffer), toT);

    // So are the restart flag, another traverser and another heuristic.
    int token = 0;
    CEntity* traverser = reinterpret_cast<CEntity*>(&token); // never dereferenced here
    TableHeuristic otherHeuristic;
    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        ASSERT_EQ(Slice(s, t, 2.0f, true), kAstarSuspended);
        ASSERT_EQ(Slice(s, t, 2.0f), kAstarSuspended);
        constraint.trace.clear();
        if (variant == 0) {
            ASSERT_EQ(Slice(s, t, 2.0f, true), kAstarSuspended);
        } else if (variant == 1) {
            ASSERT_EQ(AstarSearchTimeSliced(&g, &buffer, g.GetVertex(s), g.GetVertex(t), traverser,
                                            stats.count, stats.mean, stats.deviation,
                                            stats.prudence, 2.0f, false),
                      kAstarSuspended);
        } else {
            g.heuristic = &otherHeuristic;
            ASSERT_EQ(Slice(s, t, 2.0f), kAstarSuspended);
            g.heuristic = &heuristic;
        }
        EXPECT_EQ(g.GetEdge(constraint.trace[0])->source->index, s);
    }

    // A changed constraint is a different search too.
    TraceConstraint second;
    ASSERT_EQ(Slice(s, t, 2.0f, true), kAstarSuspended);
    g.constraint = &second;
    while ((result = Slice(s, t, 2.0f)) == kAstarSuspended) {
    }
    EXPECT_EQ(result, kAstarPathFound);
    EXPECT_EQ(g.GetEdge(second.trace[0])->source->index, s);
    EXPECT_EQ(PathOf(buffer), toT);
}

TEST_F(SlicedTest, NewPoolsOrADeletedGraphEndTheSuspendedSearch) {
    int32_t s, t;
    FarPair(s, t);
    ExactSlices(2);
    ASSERT_EQ(Slice(s, t, 2.0f, true), kAstarSuspended);
    ASSERT_TRUE(AstarAllocatePools(kPoolSize));
    EXPECT_EQ(g.GetVertex(s)->data.startMarker, 0);
    // A suspended search on a graph that goes away leaves nothing behind.
    {
        CSpatialGraph doomed;
        GridGraph(doomed, 10, 10);
        Use(doomed);
        ASSERT_EQ(AstarSearchTimeSliced(&doomed, &buffer, doomed.GetVertex(0), doomed.GetVertex(99),
                                        nullptr, stats.count, stats.mean, stats.deviation,
                                        stats.prudence, 2.0f, true),
                  kAstarSuspended);
    }
    AstarFreePools(); // must not touch the deleted vertex
    ASSERT_TRUE(AstarAllocatePools(kPoolSize));
    Use(g);
    int result;
    while ((result = Slice(s, t, 2.0f)) == kAstarSuspended) {
    }
    EXPECT_EQ(result, kAstarPathFound);
}

// Changes to the graph of a suspended search: it is not continued over stale state.
TEST_F(SlicedTest, ChangedGraphEndsTheSuspendedSearch) {
    const int32_t s = 15 * 30 + 15, t = 0; // from the middle of the grid to a corner
    int result;
    // A vertex the search has reached, or the edge by which it was reached, goes away.
    for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind);
        ExactSlices(2);
        ASSERT_EQ(Slice(s, t, 2.0f, true), kAstarSuspended);
        ASSERT_EQ(Slice(s, t, 2.0f), kAstarSuspended);
        CGraphVertex* reached = nullptr;
        for (int32_t i = 0; i <= g.GetHighestVertexIndex() && !reached; ++i)
            if (CGraphVertex* v = g.GetVertex(i);
                v && i != s && v->data.parentVertex == g.GetVertex(s))
                reached = v;
        ASSERT_NE(reached, nullptr);
        if (kind == 0) {
            ASSERT_TRUE(g.RemoveVertex(reached->index));
        } else {
            ASSERT_TRUE(g.RemoveEdge(reached->data.parentEdge->index));
        }
        EXPECT_EQ(g.GetVertex(s)->data.startMarker, 0);
        constraint.trace.clear();
        while ((result = Slice(s, t, 2.0f)) == kAstarSuspended) {
        }
        ASSERT_FALSE(constraint.trace.empty());
        EXPECT_EQ(g.GetEdge(constraint.trace[0])->source->index, s); // started anew
    }

    // Vertices renumbered (a compaction over the hole left above, a vertex inserted first):
    // the open list named them by index, so the next call starts anew and finds the path of a
    // whole search.
    CGraphVertex* from = g.GetVertex(s);
    CGraphVertex* to = g.GetVertex(t);
    for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind);
        ExactSlices(2);
        ASSERT_EQ(Slice(from->index, to->index, 2.0f, true), kAstarSuspended);
        ASSERT_EQ(Slice(from->index, to->index, 2.0f), kAstarSuspended);
        const int32_t before = from->index;
        if (kind == 0) {
            ASSERT_TRUE(g.CompactVertices());
        } else {
            ASSERT_TRUE(g.InsertVertex(new CGraphVertex(CVertexData(CVector3(-5, 0, -5))), 0));
        }
        ASSERT_NE(from->index, before);
        EXPECT_EQ(from->data.startMarker, 0);
        constraint.trace.clear();
        while ((result = Slice(from->index, to->index, 2.0f)) == kAstarSuspended) {
        }
        ASSERT_EQ(result, kAstarPathFound);
        EXPECT_EQ(g.GetEdge(constraint.trace[0])->source, from);
        const std::vector<int32_t> sliced = PathOf(buffer);
        ASSERT_TRUE(Whole(g, from->index, to->index));
        EXPECT_EQ(sliced, PathOf(buffer));
    }

    // A graph grown past the pools between two slices is not searched any further.
    CSpatialGraph small;
    ChainGraph(small, 40);
    Use(small);
    ASSERT_TRUE(AstarAllocatePools(40));
    ExactSlices(2);
    ASSERT_EQ(AstarSearchTimeSliced(&small, &buffer, small.GetVertex(0), small.GetVertex(39),
                                    nullptr, stats.count, stats.mean, stats.deviation,
                                    stats.prudence, 2.0f, true),
              kAstarSuspended);
    small.AddVertexAtPosition(CVector3(0, 5, 0)); // index 40
    AddEdge(small, 39, 40);
    EXPECT_EQ(AstarSearchTimeSliced(&small, &buffer, small.GetVertex(0), small.GetVertex(39),
                                    nullptr, stats.count, stats.mean, stats.deviation,
                                    stats.prudence, 2.0f, false),
              kAstarNoPath);
    EXPECT_EQ(small.GetVertex(0)->data.startMarker, 0);
    ASSERT_TRUE(AstarAllocatePools(kPoolSize));
}

// Within one call the clock is read again each time the predicted interval is used up: with
// 3 s per clock read and a 10 s budget, the checks come after 10, 24, 19 and 6 expansions
// (intervals 10 / 1, 7 / 0.3, 4 / (0.1765 + 0.0363), 1 / (0.1698 + 0.0276)); the fourth
// finds the budget spent.
TEST_F(SlicedTest, ASliceChecksTheClockUntilItsBudgetIsSpent) {
    CSpatialGraph chain;
    ChainGraph(chain, 200);
    Use(chain);
    FakeHost::Get().clockStep = 3.0;
    stats.count = 0;
    stats.mean = 1.0f;
    stats.deviation = 0.0f;
    stats.prudence = 1.0f;
    constraint.trace.clear();
    EXPECT_EQ(AstarSearchTimeSliced(&chain, &buffer, chain.GetVertex(0), chain.GetVertex(199),
                                    nullptr, stats.count, stats.mean, stats.deviation,
                                    stats.prudence, 10.0f, true),
              kAstarSuspended);
    EXPECT_EQ(constraint.trace.size(), 59u); // one edge per expansion on the chain
    EXPECT_EQ(stats.count, 59u);
    EXPECT_FLOAT_EQ(stats.mean, 12.0f / 59.0f); // four checks of 3 s each
}

TEST_F(SlicedTest, StatisticsFoldEachMeasurement) {
    CSpatialGraph chain;
    ChainGraph(chain, 100);
    Use(chain);
    FakeHost::Get().clockStep = 1.0;
    stats.count = 0;
    stats.mean = 0.5f;
    stats.deviation = 0.0f;
    stats.prudence = 0.0f;
    // Checks after 20 expansions (10 / 0.5): 1 s elapsed, mean 1/20; the next interval,
    // 9 / (1/20) = 180, outlasts the remaining 79 expansions to the goal.
    EXPECT_EQ(AstarSearchTimeSliced(&chain, &buffer, chain.GetVertex(0), chain.GetVertex(99),
                                    nullptr, stats.count, stats.mean, stats.deviation,
                                    stats.prudence, 10.0f, true),
              kAstarPathFound);
    float m = (20.0f * (1.0f / 20.0f) + 1.0f) / 99.0f;
    EXPECT_EQ(stats.count, 99u);
    EXPECT_FLOAT_EQ(stats.mean, m);
    EXPECT_FLOAT_EQ(stats.deviation, std::fabs(79.0f * m - 1.0f) / 99.0f);
    EXPECT_EQ(buffer.count, 100);

    // Missing parts: no path and nothing measured.
    chain.heuristic = nullptr;
    EXPECT_EQ(AstarSearchTimeSliced(&chain, &buffer, chain.GetVertex(0), chain.GetVertex(99),
                                    nullptr, stats.count, stats.mean, stats.deviation,
                                    stats.prudence, 10.0f, true),
              kAstarNoPath);
    EXPECT_EQ(stats.count, 99u);
}

TEST_F(SlicedTest, UnreachableGoalEndsTheSlicedSearch) {
    CSpatialGraph chain;
    ChainGraph(chain, 30);
    Use(chain);
    ExactSlices(4);
    int result, calls = 0;
    while ((result = AstarSearchTimeSliced(&chain, &buffer, chain.GetVertex(10), chain.GetVertex(2),
                                           nullptr, stats.count, stats.mean, stats.deviation,
                                           stats.prudence, 4.0f, calls++ == 0)) ==
           kAstarSuspended) {
    }
    EXPECT_EQ(result, kAstarNoPath);
    EXPECT_EQ(calls, 6); // 20 expansions in slices of 4, then the empty list
    EXPECT_EQ(chain.GetVertex(10)->data.startMarker, 0);
}

} // namespace

// What the constraint and path objects read of the edge's source while the search asks them:
// its g and parent edge as the search has them at that moment.
struct SourceSeen {
    int32_t edge;
    float g;
    const CGraphEdge* parentEdge;
};

class WatchingConstraint : public CConstraintShortestPath {
public:
    bool GetEdgeCost(CEntity* traverser, CGraphEdge* edge, float& cost) override {
        seen.push_back({edge->index, edge->source->data.g, edge->source->data.parentEdge});
        return CConstraintShortestPath::GetEdgeCost(traverser, edge, cost);
    }
    std::vector<SourceSeen> seen;
};

class WatchingPathObject : public CPathObject {
public:
    WatchingPathObject() : CPathObject("watcher", nullptr) {}
    const CEntityClassInfo* GetClassInfo() const override { return &g_refusingInfo; }
    void Update() override {}
    void ConnectToGraph(CSpatialGraph*) override {}
    bool CanTraverse(CEntity* traverser, CGraphEdge* edge, CConstraint* constraint,
                     float& cost) override {
        seen.push_back({edge->index, edge->source->data.g, edge->source->data.parentEdge});
        return CPathObject::CanTraverse(traverser, edge, constraint, cost);
    }
    std::vector<SourceSeen> seen;
};

// With a consistent estimate no vertex is expanded twice, so the source of every edge asked
// about already holds its final g and parent: the callbacks see the values the search keeps
// apart as if it wrote them at once, from the previous search's values in every vertex.
TEST_F(AstarTest, CallbacksSeeTheCurrentSearchValues) {
    CSpatialGraph g;
    GridGraph(g, 20, 20);
    WatchingConstraint watching;
    CConstraintShortestPath shortest;
    CHeuristicEuclidianDistance euclid;
    WatchingPathObject object;
    for (int32_t i = 0; i < g.GetEdgeCount(); i += 3)
        g.GetEdge(i)->data.pathObject = &object;
    g.NotifyEdgesChanged();
    g.heuristic = &euclid;
    std::mt19937 rng(3);
    CConstraint* constraints[] = {&watching, &shortest};
    for (CConstraint* c : constraints) {
        g.constraint = c; // the shortest path is priced inline: only the path object watches
        for (int q = 0; q < 10; ++q) {
            const int32_t s = int32_t(rng() % 400), t = int32_t(rng() % 400);
            watching.seen.clear();
            object.seen.clear();
            ASSERT_TRUE(AstarSearch(&g, &buffer, g.GetVertex(s), g.GetVertex(t), nullptr));
            ASSERT_FALSE(object.seen.empty());
            for (const std::vector<SourceSeen>* log : {&watching.seen, &object.seen})
                for (const SourceSeen& r : *log) {
                    const CGraphVertex* source = g.GetEdge(r.edge)->source;
                    ASSERT_EQ(r.g, source->data.g) << r.edge;
                    if (source->index != s) {
                        ASSERT_EQ(r.parentEdge, source->data.parentEdge) << r.edge;
                    }
                }
        }
    }
    for (int32_t i = 0; i < g.GetEdgeCount(); i += 3)
        g.GetEdge(i)->data.pathObject = nullptr;
    g.NotifyEdgesChanged();
}

// At its n-th call, disables some edges and lengthens others, and tells the graph.
class EditingPathObject : public CPathObject {
public:
    EditingPathObject() : CPathObject("editor", nullptr) {}
    const CEntityClassInfo* GetClassInfo() const override { return &g_refusingInfo; }
    void Update() override {}
    void ConnectToGraph(CSpatialGraph*) override {}
    bool CanTraverse(CEntity* traverser, CGraphEdge* edge, CConstraint* constraint,
                     float& cost) override {
        if (++calls == at)
            Edit(1, 4.0f);
        return CPathObject::CanTraverse(traverser, edge, constraint, cost);
    }
    // Back to the graph before the edit, for the next search.
    void Undo() {
        if (calls >= at)
            Edit(0, 0.25f);
        calls = 0;
    }
    void Edit(uint8_t disabled, float factor) {
        for (int32_t i = 0; i < graph->GetEdgeCount(); ++i) {
            CEdgeData& d = graph->GetEdge(i)->data;
            if (i % 5 == 1)
                d.disabled = disabled;
            else if (i % 5 == 3)
                d.length *= factor;
        }
        graph->NotifyEdgesChanged();
    }
    CSpatialGraph* graph = nullptr;
    int calls = 0, at = 0;
};

// A graph changed by a callback in the middle of a search: the rest of the search sees it, as
// the sorted-list search reading the graph's objects does.
TEST_F(AstarTest, ChangesMadeByACallbackReachTheRestOfTheSearch) {
    CSpatialGraph g;
    GridGraph(g, 20, 20);
    CConstraintShortestPath shortest;
    CHeuristicEuclidianDistance euclid;
    EditingPathObject object;
    object.graph = &g;
    for (int32_t i = 0; i < g.GetEdgeCount(); i += 7)
        g.GetEdge(i)->data.pathObject = &object;
    g.NotifyEdgesChanged();
    g.constraint = &shortest;
    g.heuristic = &euclid;
    std::mt19937 rng(8);
    int edited = 0;
    for (int q = 0; q < 20; ++q) {
        SCOPED_TRACE(q);
        const int32_t s = int32_t(rng() % 400), t = int32_t(rng() % 400);
        object.at = 1 + int(rng() % 6);
        const bool found = AstarSearch(&g, &buffer, g.GetVertex(s), g.GetVertex(t), nullptr);
        edited += object.calls >= object.at;
        const std::vector<int32_t> path = PathOf(buffer);
        std::vector<float> gs;
        for (int32_t i = 0; i < g.GetVertexCount(); ++i)
            gs.push_back(g.GetVertex(i)->data.g);
        const int calls = object.calls;
        object.Undo();
        ReferenceAstar::Result ref = ReferenceAstar::Run(g, g.GetVertex(s), g.GetVertex(t));
        EXPECT_EQ(object.calls, calls);
        object.Undo();
        ASSERT_EQ(found, ref.found);
        if (!found)
            continue;
        ASSERT_EQ(path, ref.path);
        for (size_t i = 0; i < gs.size(); ++i)
            if (ref.reached[i] && int32_t(i) != s) {
                ASSERT_EQ(gs[i], ref.g[i]) << i;
            }
    }
    EXPECT_GT(edited, 10);
    for (int32_t i = 0; i < g.GetEdgeCount(); i += 7)
        g.GetEdge(i)->data.pathObject = nullptr;
    g.NotifyEdgesChanged();
}

// Each kind of edit between searches reaches the next search: on the edited graph, every search
// matches the sorted-list search in its result and path, the values and parents it leaves in
// the reached vertices, the costs it leaves in the edges and the order of the constraint's and
// the path object's calls. Shortest-path searches (priced inline) alternate with priced ones
// (through the constraint), so the edges' cost fields change between them.
TEST_F(AstarTest, EditsBetweenSearchesAreSeen) {
    CSpatialGraph g;
    RandomGeometricGraph(g, 220, 13.0f, 9);
    CConstraintShortestPath shortest;
    CHeuristicEuclidianDistance euclid;
    LoggingPathObject object;
    g.heuristic = &euclid;
    std::mt19937 rng(5);
    auto vertex = [&] {
        for (;;) {
            int32_t i = static_cast<int32_t>(rng() % unsigned(g.GetHighestVertexIndex() + 1));
            if (g.GetVertex(i))
                return i;
        }
    };
    auto edge = [&] {
        for (;;) {
            int32_t i = static_cast<int32_t>(rng() % unsigned(g.GetHighestEdgeIndex() + 1));
            if (g.GetEdge(i))
                return g.GetEdge(i);
        }
    };
    auto costs = [&] {
        std::vector<float> c;
        for (int32_t i = 0; i <= g.GetHighestEdgeIndex(); ++i)
            c.push_back(g.GetEdge(i) ? g.GetEdge(i)->data.cost : -2.0f);
        return c;
    };
    auto searchesMatch = [&] {
        for (int q = 0; q < 15; ++q) {
            SCOPED_TRACE(q);
            g.constraint = q % 3 == 2 ? static_cast<CConstraint*>(&constraint) : &shortest;
            constraint.prices.clear();
            for (int32_t i = 0; i <= g.GetHighestEdgeIndex(); i += 2)
                constraint.prices[i] = 2.5f * float(i % 7);
            const int32_t s = vertex(), t = vertex();
            constraint.trace.clear();
            object.log.clear();
            const bool found = AstarSearch(&g, &buffer, g.GetVertex(s), g.GetVertex(t), nullptr);
            const std::vector<int32_t> trace = constraint.trace, log = object.log;
            const std::vector<float> left = costs();
            std::vector<int32_t> path = PathOf(buffer);
            std::vector<float> f, gs;
            // Read only where this search reached: elsewhere a parent may be a deleted vertex.
            std::vector<const CGraphVertex*> parents;
            for (int32_t i = 0; i <= g.GetHighestVertexIndex(); ++i) {
                const CGraphVertex* v = g.GetVertex(i);
                f.push_back(v ? v->data.f : 0.0f);
                gs.push_back(v ? v->data.g : 0.0f);
                parents.push_back(v ? v->data.parentVertex : nullptr);
            }
            constraint.trace.clear();
            object.log.clear();
            ReferenceAstar::Result ref = ReferenceAstar::Run(g, g.GetVertex(s), g.GetVertex(t));
            ASSERT_EQ(found, ref.found) << s << " -> " << t;
            ASSERT_EQ(trace, constraint.trace);
            ASSERT_EQ(log, object.log);
            // The reference priced the same edges the same way: it changed no cost.
            ASSERT_EQ(left, costs());
            if (!found)
                continue;
            ASSERT_EQ(path, ref.path);
            for (size_t i = 0; i < f.size(); ++i) {
                if (!ref.reached[i] || int32_t(i) == s)
                    continue;
                ASSERT_EQ(f[i], ref.f[i]) << i;
                ASSERT_EQ(gs[i], ref.g[i]) << i;
                ASSERT_NE(parents[i], nullptr) << i;
                ASSERT_EQ(parents[i]->index, ref.parent[i]) << i;
            }
        }
    };
    struct Edit {
        const char* name;
        std::function<void()> apply;
    };
    const Edit edits[] = {
        {"none", [] {}},
        {"edges disabled",
         [&] {
             for (int i = 0; i < 40; ++i)
                 edge()->data.disabled = i % 3 == 0 ? 2 : 1;
             g.NotifyEdgesChanged();
         }},
        {"path objects attached",
         [&] {
             for (int i = 0; i < 60; ++i)
                 edge()->data.pathObject = &object;
             g.NotifyEdgesChanged();
         }},
        {"lengths changed",
         [&] {
             for (int i = 0; i < 60; ++i)
                 edge()->data.length *= 3.0f;
             g.NotifyEdgesChanged();
         }},
        {"vertices moved",
         [&] {
             for (int i = 0; i < 40; ++i) {
                 CVector3& p = g.GetVertex(vertex())->data.position;
                 p = p + CVector3(float(rng() % 9), 0, 4);
             }
             g.NotifyPositionsChanged();
         }},
        {"vertices and edges added",
         [&] {
             for (int i = 0; i < 15; ++i) {
                 const int32_t n =
                     g.AddVertexAtPosition(CVector3(float(rng() % 100), 0, float(rng() % 100)))
                         ->index;
                 for (int k = 0; k < 4; ++k) {
                     const int32_t other = vertex();
                     AddEdge(g, n, other);
                     AddEdge(g, other, n);
                 }
             }
         }},
        {"edges and vertices removed",
         [&] {
             for (int i = 0; i < 40; ++i)
                 g.RemoveEdge(edge()->index);
             for (int i = 0; i < 15; ++i)
                 g.RemoveVertex(vertex());
         }},
        {"compacted", [&] { g.CompactGraph(); }},
        {"vertex inserted first",
         [&] {
             ASSERT_TRUE(g.InsertVertex(new CGraphVertex(CVertexData(CVector3(50, 0, 50))), 0));
             for (int k = 0; k < 6; ++k) {
                 const int32_t other = vertex();
                 AddEdge(g, 0, other);
                 AddEdge(g, other, 0);
             }
         }},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        edit.apply();
        searchesMatch();
        if (HasFatalFailure())
            return;
    }
    for (int32_t i = 0; i <= g.GetHighestEdgeIndex(); ++i)
        if (CGraphEdge* e = g.GetEdge(i))
            e->data.pathObject = nullptr;
    g.NotifyEdgesChanged();
}
