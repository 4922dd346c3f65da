/*
 * Checks what the path constraints charge for an edge, what the heuristics estimate, and that A*
 * finds paths as cheap as Dijkstra's under those prices. The small constraint tests share a
 * fixture with one edge of length 10 along x, so an expected cost is 10 plus penalties or 10 times
 * factors. Sight lines go through the fake host, whose boxes act as walls and outlive a test
 * unless cleared. The Dijkstra test builds its own graph of 250 vertices and takes its prices from
 * the constraint under test. The last tests cover path buffer lookups, resizing and path targets.
 */
#include "zelm/navigation/Constraint.h"
#include "tests/support/FakeHost.h"
#include "zelm/core/Attributes.h"
#include "zelm/core/Entity.h"
#include "zelm/navigation/AstarSearch.h"
#include "zelm/navigation/Heuristic.h"
#include "zelm/navigation/PathBuffer.h"
#include "zelm/navigation/SpatialGraph.h"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Zelm;
using TestSupport::Box;
using TestSupport::FakeHost;

namespace {

CEntityClassInfo g_observerInfo("TestObserverEntity", nullptr);

// An entity that only stands at a position and carries attributes. Its Update does nothing, so it
// stays where the test placed it.
class Observer : public CEntity {
public:
    explicit Observer(const CVector3& at) : CEntity("observer", nullptr) { SetPosition(at); }
    const CEntityClassInfo* GetClassInfo() const override { return &g_observerInfo; }
    void Update() override {}
};

class ConstraintTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeHost::Get().ResetCounters();
        a = g.AddVertexAtPosition(CVector3(0, 0, 0));
        b = g.AddVertexAtPosition(CVector3(10, 0, 0));
        CEdgeData d;
        d.length = 10.0f;
        edge = g.GetEdge(g.AddEdge(d, a, b, -1));
    }
    // The fake host is shared by the tests, so a wall left behind would block sight lines in the
    // next one.
    void TearDown() override { FakeHost::Get().boxes.clear(); }
    // Prices the fixture's edge with no entity given. The cost starts at -1, which no expected
    // price equals, so a call that leaves it unwritten shows up.
    float Cost(CConstraint& c) {
        float cost = -1.0f;
        EXPECT_TRUE(c.GetEdgeCost(nullptr, edge, cost));
        return cost;
    }

    CSpatialGraph g;
    CGraphVertex *a, *b;
    CGraphEdge* edge;
};

// Looks each class up by name and checks that its id is its place in the table, that the base is
// the one constraint that cannot be made, and that a made object reports the same class info it
// was found under.
TEST_F(ConstraintTest, RegistriesFollowTheTableOrder) {
    struct Row {
        const char* name;
        const CClassInfo* info;
        int32_t id;
        bool factory;
    };
    const Row constraints[] = {
        {"CConstraint", &CConstraint::s_classInfo, 0, false},
        {"CConstraintShortestPath", &CConstraintShortestPath::s_classInfo, 1, true},
        {"CConstraintStealthPath", &CConstraintStealthPath::s_classInfo, 2, true},
        {"CConstraintConeVisionStealthPath", &CConstraintConeVisionStealthPath::s_classInfo, 3,
         true},
        {"CConstraintPointToFleePath", &CConstraintPointToFleePath::s_classInfo, 4, true},
    };
    for (const Row& r : constraints) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(FindClassInfo(CConstraintClassInfo::Registry(), r.name), r.info);
        EXPECT_EQ(r.info->classId, r.id);
        EXPECT_EQ(r.info->HasFactory(), r.factory);
        // The cone constraint also hangs directly below CConstraint, not below the stealth
        // constraint.
        EXPECT_EQ(r.info->parent, r.id == 0 ? nullptr : &CConstraint::s_classInfo);
        // The caller owns what CreateConstraint returns, hence the unique_ptr. For the base class
        // the result is null.
        std::unique_ptr<CConstraint> made(CreateConstraint(r.name));
        EXPECT_EQ(made != nullptr, r.factory);
        if (made) {
            EXPECT_EQ(made->GetClassInfo(), r.info);
        }
    }
    // Names are matched with their letter case, and a null name gives null instead of a crash.
    EXPECT_EQ(CreateConstraint("cconstraintshortestpath"), nullptr);
    EXPECT_EQ(CreateConstraint(nullptr), nullptr);

    const Row heuristics[] = {
        {"CHeuristicEuclidianDistance", &CHeuristicEuclidianDistance::s_classInfo, 0, true},
        {"CZeroHeuristic", &CZeroHeuristic::s_classInfo, 1, true},
    };
    for (const Row& r : heuristics) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(FindClassInfo(CHeuristicClassInfo::Registry(), r.name), r.info);
        EXPECT_EQ(r.info->classId, r.id);
        EXPECT_EQ(r.info->parent, nullptr);
        std::unique_ptr<CHeuristic> made(CreateHeuristic(r.name));
        // Both heuristics can be made, so a null here ends the test before the pointer is used.
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetClassInfo(), r.info);
    }
    EXPECT_EQ(CreateHeuristic("CPathCostHeuristicMissing"), nullptr);
}

TEST_F(ConstraintTest, ShortestPathAndHeuristics) {
    CConstraintShortestPath shortest;
    EXPECT_EQ(Cost(shortest), 10.0f);
    // The position is written straight into the vertex, so the graph has to be told. The edge
    // keeps its stored length of 10, while the estimate follows the positions: sqrt(9 + 16) = 5.
    b->data.position = CVector3(3, 4, 0);
    g.NotifyPositionsChanged();
    CHeuristicEuclidianDistance euclid;
    CZeroHeuristic zero;
    float h = -1;
    EXPECT_TRUE(euclid.Estimate(nullptr, a, b, h));
    EXPECT_FLOAT_EQ(h, 5.0f);
    EXPECT_TRUE(zero.Estimate(nullptr, a, b, h));
    EXPECT_EQ(h, 0.0f);
}

// The price is the edge length plus one penalty for each observer that is near enough to the
// edge's target and has a free line to it: 10, then 110 with one and 210 with two.
TEST_F(ConstraintTest, StealthCountsEachObserverInRangeThatSees) {
    CConstraintStealthPath stealth;
    EXPECT_EQ(stealth.penalty, 0.0f); // no world: "OneMeter" 0
    stealth.penalty = 100.0f;
    stealth.range = 20.0f;
    EXPECT_EQ(Cost(stealth), 10.0f); // no observers
    // The target is at (10, 0, 0), so the first observer is exactly 20 away and counts, as the
    // range is inclusive. The second, at 20.01, does not.
    Observer atRange(CVector3(10, 0, 20)), beyond(CVector3(10, 0, 20.01f));
    stealth.AddObserverEntity(&atRange);
    stealth.AddObserverEntity(&beyond);
    EXPECT_EQ(Cost(stealth), 110.0f);
    // This point is also exactly 20 from the target, so entities and points share one range and
    // their penalties add up.
    stealth.AddObserverPoint(CVector3(30, 0, 0));
    EXPECT_EQ(Cost(stealth), 210.0f);
    // A wall between the point observer and the target.
    FakeHost::Get().boxes.push_back({CVector3(19, -1, -1), CVector3(20, 1, 1)});
    // Only the point's line along x crosses the wall. The entity looks along z at x = 10 and still
    // adds its 100.
    EXPECT_EQ(Cost(stealth), 110.0f);
    FakeHost::Get().boxes.clear();
    // One point is already held, so 19 more fill the list to its limit. The next is refused and
    // the count stays at 20.
    for (uint32_t i = stealth.observerPointCount; i < CConstraintStealthPath::kMaxObservers; ++i)
        EXPECT_TRUE(stealth.AddObserverPoint(CVector3(500, 0, 0)));
    EXPECT_FALSE(stealth.AddObserverPoint(CVector3(10, 0, 1)));
    EXPECT_EQ(stealth.observerPointCount, 20u);
}

// An observer adds its penalty only if the target is within range, inside its view cone and not
// behind a wall. The steps below break one condition at a time.
TEST_F(ConstraintTest, ConeVisionNeedsTheViewCone) {
    CConstraintConeVisionStealthPath cone;
    cone.penalty = 100.0f;
    cone.range = 20.0f;
    Observer watcher(CVector3(10, 0, -10));
    cone.AddObserverEntity(&watcher);
    // The watcher is 10 from the target and has no head direction yet either, so it is taken to
    // see all round.
    EXPECT_EQ(Cost(cone), 110.0f); // no acuteness: 180 degrees
    auto* acuteness = watcher.CreateAttribute<CEntityVisualAcuteness>();
    auto* head = watcher.CreateAttribute<CEntityHeadDirection>();
    ASSERT_TRUE(acuteness && head);
    acuteness->SetAngle(30.0f);
    head->value = CVector3(0, 0, -1); // looking away from the target
    EXPECT_EQ(Cost(cone), 10.0f);
    // From z = -10 the target lies straight along +z, the middle of the cone.
    head->value = CVector3(0, 0, 1);
    EXPECT_EQ(Cost(cone), 110.0f);
    // The wall lies across the line from z = -10 to z = 0, so facing the target is not enough.
    FakeHost::Get().boxes.push_back({CVector3(9, -1, -5), CVector3(11, 1, -4)});
    EXPECT_EQ(Cost(cone), 10.0f);
    FakeHost::Get().boxes.clear();
    // The wall is gone and the head still faces the target, so it is the distance of 10 against a
    // range of 9 that drops the penalty.
    cone.range = 9.0f;
    EXPECT_EQ(Cost(cone), 10.0f);
}

// The expected factors fit 1 + strength * (1 - distance / radius)^3, with the distance taken to
// the nearest point of the edge's segment, and stay at 1 from the radius outwards.
TEST_F(ConstraintTest, FleeFactors) {
    CConstraintPointToFleePath flee;
    flee.radius = 20.0f;
    EXPECT_EQ(flee.strength, 20.0f);
    const CVector3 s(0, 0, 0), e(10, 0, 0);
    EXPECT_FLOAT_EQ(flee.Factor(CVector3(5, 0, 0), s, e), 21.0f);    // on the edge
    // With radius 20 this is 1 + 20 * (1 - 10/20)^3 = 1 + 20 * 0.125 = 3.5.
    EXPECT_FLOAT_EQ(flee.Factor(CVector3(5, 0, 10), s, e), 3.5f);    // 10 away
    EXPECT_FLOAT_EQ(flee.Factor(CVector3(5, 0, 20), s, e), 1.0f);    // exactly R
    // The distance is to the end at x = 10 and not to the line through the edge, so 1 + 20 * (1 -
    // 15/20)^3 = 1 + 20 / 64.
    EXPECT_FLOAT_EQ(flee.Factor(CVector3(25, 0, 0), s, e), 1.3125f); // 15 past the end
    EXPECT_FLOAT_EQ(flee.Factor(CVector3(35, 0, 0), s, e), 1.0f);
    // Ten past the end and, below, ten before the start give the same factor, so both ends clamp
    // alike.
    EXPECT_FLOAT_EQ(flee.Factor(CVector3(20, 0, 0), s, e), 1.0f + 20.0f * 0.125f);
    EXPECT_FLOAT_EQ(flee.Factor(CVector3(-10, 0, 0), s, e), 1.0f + 20.0f * 0.125f);
    // A zero-length edge is measured to its point; a zero radius reaches nothing.
    EXPECT_FLOAT_EQ(flee.Factor(CVector3(0, 0, 10), s, s), 3.5f);
    flee.radius = 0.0f;
    EXPECT_EQ(flee.Factor(CVector3(0, 0, 0), s, s), 1.0f);
    flee.radius = 20.0f;

    EXPECT_EQ(Cost(flee), 10.0f);
    flee.AddFleePoint(CVector3(5, 0, 0));
    Observer chaser(CVector3(5, 0, 10));
    flee.AddFleeEntity(&chaser);
    // Factors of several flee points and entities multiply: the point on the edge gives 21 and the
    // chaser, 10 away, gives 3.5, so the edge costs 735.
    EXPECT_FLOAT_EQ(Cost(flee), 10.0f * 21.0f * 3.5f);
}

// A* under each constraint against Boost's Dijkstra with the constraint's own prices.
TEST_F(ConstraintTest, AstarCostsEqualDijkstraUnderEachConstraint) {
    ASSERT_TRUE(AstarAllocatePools(1000));
    CSpatialGraph graph;
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> u(0.0f, 100.0f);
    for (int i = 0; i < 250; ++i)
        graph.AddVertexAtPosition(CVector3(u(rng), 0.0f, u(rng)));
    for (int i = 0; i < 250; ++i)
        for (int j = 0; j < 250; ++j) {
            // Ordered pairs are visited, so two near vertices get an edge each way, and self-loops
            // are left out.
            if (i == j)
                continue;
            CGraphVertex* p = graph.GetVertex(i);
            CGraphVertex* q = graph.GetVertex(j);
            float length = Length(q->data.position - p->data.position);
            if (length > 12.0f)
                continue;
            CEdgeData d;
            d.length = length;
            graph.AddEdge(d, p, q, -1);
        }
    FakeHost::Get().boxes.push_back({CVector3(40, -1, 0), CVector3(42, 1, 60)});
    Observer o1(CVector3(30, 0, 30)), o2(CVector3(70, 0, 50)), o3(CVector3(50, 0, 80));
    auto* acuteness = o3.CreateAttribute<CEntityVisualAcuteness>();
    ASSERT_NE(acuteness, nullptr);
    acuteness->SetAngle(40.0f);

    CConstraintShortestPath shortest;
    CConstraintStealthPath stealth;
    stealth.penalty = 50.0f;
    stealth.range = 25.0f;
    stealth.AddObserverEntity(&o1);
    stealth.AddObserverPoint(CVector3(60, 0, 20));
    CConstraintConeVisionStealthPath cone;
    cone.penalty = 50.0f;
    cone.range = 30.0f;
    cone.AddObserverEntity(&o2);
    cone.AddObserverEntity(&o3);
    CConstraintPointToFleePath flee;
    flee.radius = 20.0f;
    flee.AddFleePoint(CVector3(50, 0, 50));
    flee.AddFleeEntity(&o1);
    // The random generator runs on through the loop, so each constraint is tried with other start
    // and target vertices.
    CConstraint* all[] = {&shortest, &stealth, &cone, &flee};
    CHeuristicEuclidianDistance euclid;
    graph.heuristic = &euclid;
    CPathBuffer buffer;
    // More than the 250 vertices, so a path that visits no vertex twice fits without being cut.
    buffer.Resize(300);
    for (CConstraint* c : all) {
        SCOPED_TRACE(c->GetClassInfo()->GetName());
        graph.constraint = c;
        using Graph =
            boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                  boost::property<boost::edge_weight_t, double>>;
        // Boost's vertices carry the same indices as the graph's, so a distance can be looked up
        // by graph index.
        Graph bg(250);
        std::vector<double> price(static_cast<size_t>(graph.GetEdgeCount()));
        for (int32_t i = 0; i < graph.GetEdgeCount(); ++i) {
            CGraphEdge* e = graph.GetEdge(i);
            float cost;
            ASSERT_TRUE(c->GetEdgeCost(nullptr, e, cost));
            // The Euclidean heuristic never overestimates only while no edge costs less than its
            // straight length. A cheaper edge would let A* return a path that is not the cheapest.
            ASSERT_GE(cost, e->data.length);
            price[static_cast<size_t>(i)] = cost;
            boost::add_edge(static_cast<size_t>(e->source->index),
                            static_cast<size_t>(e->target->index), double(cost), bg);
        }
        int checked = 0;
        for (int q = 0; q < 4; ++q) {
            size_t s = rng() % 250;
            std::vector<double> dist(250);
            boost::dijkstra_shortest_paths(bg, s,
                                           boost::distance_map(boost::make_iterator_property_map(
                                               dist.begin(), boost::get(boost::vertex_index, bg))));
            for (int k = 0; k < 15; ++k) {
                size_t t = rng() % 250;
                // Dijkstra leaves the largest double at vertices it cannot reach, so half of that
                // separates them from real distances.
                bool reachable = dist[t] < std::numeric_limits<double>::max() / 2;
                ASSERT_EQ(AstarSearch(&graph, &buffer, graph.GetVertex(int32_t(s)),
                                      graph.GetVertex(int32_t(t)), nullptr),
                          reachable);
                if (!reachable)
                    continue;
                // The path is priced from its edge indices, not from the buffer's own cost. It has
                // one edge fewer than vertices, and a path from a vertex to itself sums to 0.
                double sum = 0.0;
                for (int32_t i = 0; i + 1 < buffer.count; ++i)
                    sum += price[static_cast<size_t>(buffer.edgeIndices[i])];
                // The tolerance grows with the distance because A* may pick another path of nearly
                // equal price: at a distance of 99 it is 0.01.
                EXPECT_NEAR(sum, dist[t], 1e-4 * (1.0 + dist[t]));
                ++checked;
            }
        }
        // There are 60 pairs for each constraint. More than half must be reachable, or the
        // comparison would prove little.
        EXPECT_GT(checked, 30);
    }
}

// Covers the lookups on an empty, a filled and an emptied buffer, then a resize that runs out of
// memory.
TEST(PathBufferTest, ResizeAndNearestPoints) {
    FakeHost::Get();
    CPathBuffer buffer;
    EXPECT_EQ(buffer.capacity, 0);
    EXPECT_EQ(buffer.FindNearestPoint(CVector3(0, 0, 0)), -1);
    ASSERT_TRUE(buffer.Resize(4));
    EXPECT_EQ(buffer.capacity, 4);
    EXPECT_EQ(buffer.FindPoint(CVector3(0, 0, 0)), -1);
    const CVector3 points[] = {CVector3(3, 0, 0), CVector3(0, 1, 0), CVector3(-3, 0, 0),
                               CVector3(2, 0, 3)};
    for (int i = 0; i < 4; ++i)
        buffer.positions[i] = points[i];
    buffer.count = 4;
    buffer.cost = 7.0f;
    buffer.truncated = true;
    // One unit above weighs 10, three across 9; equal distances keep the lower index.
    EXPECT_EQ(buffer.FindNearestPoint(CVector3(0, 0, 0)), 0);
    // Half a unit below point 1 the height difference is small enough for it to win over the
    // points three across.
    EXPECT_EQ(buffer.FindNearestPoint(CVector3(0, 0.5f, 0)), 1);
    EXPECT_EQ(buffer.FindNearestPoint(CVector3(2, 0, 2.1f)), 3);
    // The same pair the other way round: the point across wins outright.
    buffer.positions[0] = CVector3(0, 1, 0);
    buffer.positions[1] = CVector3(3, 0, 0);
    EXPECT_EQ(buffer.FindNearestPoint(CVector3(0, 0, 0)), 1);
    buffer.positions[0] = points[0];
    buffer.positions[1] = points[1];
    EXPECT_EQ(buffer.FindPoint(CVector3(-3, 0, 0)), 2);
    // FindPoint compares exactly, with no tolerance, so a shift of a millionth finds nothing.
    EXPECT_EQ(buffer.FindPoint(CVector3(-3, 0, 1e-6f)), -1);
    ASSERT_TRUE(buffer.Resize(0));
    EXPECT_EQ(buffer.capacity, 0);
    EXPECT_EQ(buffer.count, 0);
    EXPECT_EQ(buffer.positions, nullptr);
    EXPECT_EQ(buffer.FindNearestPoint(CVector3(0, 0, 0)), -1);
    EXPECT_EQ(buffer.cost, 7.0f); // kept
    EXPECT_TRUE(buffer.truncated);
    // The host is set to fail partway through the resize. The buffer must end up empty, with no
    // array pointer left from the attempt.
    FakeHost::Get().failAfter = 2;
    EXPECT_FALSE(buffer.Resize(10));
    // Turns the failure off again, as the host is shared with the tests that follow.
    FakeHost::Get().failAfter = -1;
    EXPECT_EQ(buffer.capacity, 0);
    EXPECT_EQ(buffer.vertexIndices, nullptr);
}

TEST(PathTargetTest, GetVertexNeedsVertexAndContainer) {
    FakeHost::Get();
    CSpatialGraph g;
    for (int i = 0; i < 70; ++i)
        g.AddVertexAtPosition(CVector3(float(i), 1, 2));
    CPathTarget none;
    uint16_t vertex = 11, container = 22;
    EXPECT_FALSE(none.GetVertex(vertex, container));
    EXPECT_EQ(none.GetPosition(), kZeroVector);
    // A vertex alone is not enough. GetVertex fails and leaves both outputs as they were, still 11
    // and 22.
    CPathTarget noContainer(g.GetVertex(69), CPathTarget::kNoContainer);
    EXPECT_FALSE(noContainer.GetVertex(vertex, container));
    EXPECT_EQ(vertex, 11);
    EXPECT_EQ(container, 22);
    CPathTarget target(g.GetVertex(69), 3);
    EXPECT_TRUE(target.GetVertex(vertex, container));
    EXPECT_EQ(vertex, 69);
    EXPECT_EQ(container, 3);
    // The position is a reference into the vertex itself, not a copy, hence the comparison of
    // addresses.
    EXPECT_EQ(&target.GetPosition(), &g.GetVertex(69)->data.position);
}

} // namespace

// A point of the path itself is its own nearest point, at its first copy, whatever follows;
// a point off the path still gets the nearest of all.
TEST(PathBufferTest, NearestPointOnThePath) {
    FakeHost::Get();
    CPathBuffer buffer;
    ASSERT_TRUE(buffer.Resize(6));
    const CVector3 points[] = {CVector3(5, 0, 0), CVector3(1, 0, 0), CVector3(2, 0, 0),
                               CVector3(1, 0, 0), CVector3(0, 0, 0), CVector3(2, 0, 0)};
    for (int i = 0; i < 6; ++i)
        buffer.positions[i] = points[i];
    buffer.count = 6;
    EXPECT_EQ(buffer.FindNearestPoint(CVector3(1, 0, 0)), 1);
    EXPECT_EQ(buffer.FindNearestPoint(CVector3(2, 0, 0)), 2);
    EXPECT_EQ(buffer.FindNearestPoint(CVector3(0, 0, 0)), 4);
    EXPECT_EQ(buffer.FindNearestPoint(CVector3(5, 0, 0)), 0);
    // Off the path, (0, 0, 0) is 0.1 away and wins, though it comes late in the list.
    EXPECT_EQ(buffer.FindNearestPoint(CVector3(0.1f, 0, 0)), 4);
    // 0.4 from the points at x = 1 and 0.6 from those at x = 2. Of the two copies at 1 and 3 the
    // lower index is returned.
    EXPECT_EQ(buffer.FindNearestPoint(CVector3(1.4f, 0, 0)), 1);
}
