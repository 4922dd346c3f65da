/*
 * Checks CSpatialGraph, its vertices, edges and visitors, against hand-worked cases and a simple
 * model built from plain vectors. The random test applies each operation to both graph and Model,
 * then compares return values, the move notifications caught by RecordingGraph, and the whole
 * structure through ExpectMatches. A vertex carries its label in position.x and an edge in
 * data.length, so an element can be recognised after its index has changed. The other tests pin
 * down single rules: index ranges, array growth, coverage distance, visiting order, failed
 * allocations and version numbers.
 */
#include "zelm/navigation/SpatialGraph.h"
#include "tests/support/FakeHost.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

using namespace Zelm;
using TestSupport::FakeHost;

namespace {

using Moves = std::vector<std::pair<int32_t, int32_t>>;

// A graph that records its move notifications.
class RecordingGraph : public CSpatialGraph {
public:
    // Pairs are kept in call order, so comparing them with the model's moves also checks the order
    // in which slots were moved.
    void OnVertexMoved(int32_t from, int32_t to) override { vertexMoves.push_back({from, to}); }
    void OnEdgeMoved(int32_t from, int32_t to) override { edgeMoves.push_back({from, to}); }
    Moves vertexMoves, edgeMoves;
};

// Length and cost get the same number. The random test passes the edge label here and reads it
// back from data.length.
CEdgeData EdgeOf(float length) {
    CEdgeData d;
    d.length = length;
    d.cost = length;
    return d;
}

class SpatialGraphTest : public ::testing::Test {
protected:
    // The fake host is one object shared by all tests of the process, so counts left by an earlier
    // test have to go before allocations or frees are checked.
    void SetUp() override { FakeHost::Get().ResetCounters(); }
};

// The model: tables of labels (-1 a hole); vertices are labelled by position x, edges by length.
struct Model {
    struct Edge {
        int label, source, target; // source and target are vertex labels
    };
    // The position in a table is the graph index. A hole stays until a compaction, so the table
    // size is the highest index plus one even when the last slots are holes.
    std::vector<int> vertices;
    std::vector<Edge> edges;               // label -1: hole
    std::vector<std::vector<int>> out, in; // by vertex label: edge labels in order
    // Labels are handed out in rising order and out and in grow by one list per vertex label,
    // which lets a label index them. Moves change slots but not labels, so these lists need no
    // update when a table is shifted or compacted.
    int nextVertex = 0, nextEdge = 0;

    static int Count(const std::vector<int>& t) {
        int n = 0;
        for (int v : t)
            n += v >= 0;
        return n;
    }
    int EdgeCount() const {
        int n = 0;
        for (const Edge& e : edges)
            n += e.label >= 0;
        return n;
    }
    int VertexSlot(int label) const {
        for (size_t i = 0; i < vertices.size(); ++i)
            if (vertices[i] == label)
                return static_cast<int>(i);
        return -1;
    }
    // Linear search for the slot a label has now. The callers cast the result to an unsigned
    // index, where -1 would be far out of range, so they pass labels taken from out or in, whose
    // edges are still in the table.
    int EdgeSlot(int label) const {
        for (size_t i = 0; i < edges.size(); ++i)
            if (edges[i].label == label)
                return static_cast<int>(i);
        return -1;
    }
    // Keeps the order of the remaining labels, because ExpectMatches compares edge lists position
    // by position. Filling the gap with the last entry would give a different order.
    void Erase(std::vector<int>& list, int label) {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i] == label) {
                list.erase(list.begin() + static_cast<long>(i));
                return;
            }
    }
    // The slot must be live. Both lists are cleaned before the label is overwritten, because Erase
    // searches by it; a self-loop sits in both lists and leaves both. The slot stays as a hole, so
    // the other edges keep their indices.
    void RemoveEdgeAt(int slot) {
        Edge& e = edges[static_cast<size_t>(slot)];
        Erase(out[static_cast<size_t>(e.source)], e.label);
        Erase(in[static_cast<size_t>(e.target)], e.label);
        e.label = -1;
    }
    // Closes the holes and returns the moves a compaction must report, lowest slot first. With {7,
    // -1, 9, -1, 4}, slot 0 stays put and is not reported, 9 gives (2, 1) and 4 gives (4, 2),
    // leaving {7, 9, 4}.
    template <class T> static Moves Compact(std::vector<T>& table, bool (*empty)(const T&)) {
        Moves moves;
        std::vector<T> dense;
        for (size_t i = 0; i < table.size(); ++i) {
            if (empty(table[i]))
                continue;
            // The size of dense is the destination slot, so it has to be read before the entry is
            // pushed.
            if (i != dense.size())
                moves.push_back({static_cast<int32_t>(i), static_cast<int32_t>(dense.size())});
            dense.push_back(table[i]);
        }
        table = dense;
        return moves;
    }
    // Opens a slot and returns the moves from the top down, the order in which entries can go up
    // by one without overwriting each other. With {7, -1, 9} and at 0 the moves are (2, 3) and (0,
    // 1); the hole shifts too but is not reported. When at equals the table size there are no
    // moves and the slot is appended. The caller fills the new slot.
    template <class T>
    static Moves Shift(std::vector<T>& table, size_t at, const T& hole, bool (*empty)(const T&)) {
        Moves moves;
        // The body sees i from the last slot down to at. The final decrement wraps when at is 0,
        // but i is not used after it.
        for (size_t i = table.size(); i-- > at;)
            if (!empty(table[i]))
                moves.push_back({static_cast<int32_t>(i), static_cast<int32_t>(i + 1)});
        table.insert(table.begin() + static_cast<long>(at), hole);
        return moves;
    }
};

// Takes a reference to match the function pointer type that Compact and Shift expect.
bool EmptyVertex(const int& v) {
    return v < 0;
}
bool EmptyEdge(const Model::Edge& e) {
    return e.label < 0;
}

// A failed ASSERT returns from this helper, not from the test that called it. Inside the helper it
// keeps the later lines from dereferencing a null vertex or edge.
void ExpectMatches(const RecordingGraph& g, const Model& m, int step) {
    SCOPED_TRACE(step);
    ASSERT_EQ(g.GetVertexCount(), Model::Count(m.vertices));
    ASSERT_EQ(g.GetEdgeCount(), m.EdgeCount());
    // Holes at the end count here, so this fails if the graph lowers its highest index on a
    // removal.
    ASSERT_EQ(g.GetHighestVertexIndex(), static_cast<int32_t>(m.vertices.size()) - 1);
    ASSERT_EQ(g.GetHighestEdgeIndex(), static_cast<int32_t>(m.edges.size()) - 1);
    for (size_t i = 0; i < m.vertices.size(); ++i) {
        CGraphVertex* v = g.GetVertex(static_cast<int32_t>(i));
        if (m.vertices[i] < 0) {
            ASSERT_EQ(v, nullptr) << i;
            continue;
        }
        ASSERT_NE(v, nullptr) << i;
        ASSERT_EQ(v->index, static_cast<int32_t>(i));
        // A run hands out at most 1500 labels of each kind, and a float holds such whole numbers
        // exactly, so the cast gives the label back unchanged.
        int label = static_cast<int>(v->data.position.x);
        ASSERT_EQ(label, m.vertices[i]);
        const std::vector<int>& out = m.out[static_cast<size_t>(label)];
        const std::vector<int>& in = m.in[static_cast<size_t>(label)];
        ASSERT_EQ(v->GetOutEdgeCount(), static_cast<int32_t>(out.size()));
        ASSERT_EQ(v->GetInEdgeCount(), static_cast<int32_t>(in.size()));
        for (size_t k = 0; k < out.size(); ++k)
            ASSERT_EQ(static_cast<int>(v->GetOutEdge(static_cast<int32_t>(k))->data.length),
                      out[k]);
        for (size_t k = 0; k < in.size(); ++k)
            ASSERT_EQ(static_cast<int>(v->GetInEdge(static_cast<int32_t>(k))->data.length), in[k]);
    }
    for (size_t i = 0; i < m.edges.size(); ++i) {
        CGraphEdge* e = g.GetEdge(static_cast<int32_t>(i));
        if (m.edges[i].label < 0) {
            ASSERT_EQ(e, nullptr) << i;
            continue;
        }
        ASSERT_NE(e, nullptr) << i;
        ASSERT_EQ(e->index, static_cast<int32_t>(i));
        ASSERT_EQ(static_cast<int>(e->data.length), m.edges[i].label);
        // The edge's own pointers are checked as well as the vertex lists, since the two ends of a
        // link are stored separately and must still agree after a vertex or edge has changed
        // slots.
        ASSERT_EQ(static_cast<int>(e->source->data.position.x), m.edges[i].source);
        ASSERT_EQ(static_cast<int>(e->target->data.position.x), m.edges[i].target);
    }
}

// Six runs of 1500 steps, each starting from an empty graph. The step number in the messages and
// the fixed seeds make it possible to get back to a failing step.
TEST_F(SpatialGraphTest, RandomOperationsFollowTheModel) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        std::mt19937 rng(seed);
        RecordingGraph g;
        Model m;
        // Gives 0 to n - 1, so n must be above zero. The callers add one or more to a table size
        // or check for an empty list first.
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        // Returns a slot, not a label, or -1 while no vertex is live. Holes are filtered out so
        // that the edge operations get vertices that exist.
        auto liveVertex = [&]() -> int {
            std::vector<int> slots;
            for (size_t i = 0; i < m.vertices.size(); ++i)
                if (m.vertices[i] >= 0)
                    slots.push_back(static_cast<int>(i));
            return slots.empty() ? -1
                                 : slots[static_cast<size_t>(pick(static_cast<int>(slots.size())))];
        };
        for (int step = 0; step < 1500; ++step) {
            // Moves are compared step by step, so the records of the previous step have to be
            // dropped.
            g.vertexMoves.clear();
            g.edgeMoves.clear();
            Moves vertexMoves, edgeMoves;
            // Out of 100 draws 30 add vertices and 6 remove one, 38 try to add edges and 16 to
            // remove one, and 10 compact. The graph therefore tends to grow while holes keep
            // appearing.
            int op = pick(100);
            if (op < 22) { // append a vertex
                int label = m.nextVertex++;
                m.out.emplace_back();
                m.in.emplace_back();
                // Index -1 asks for the slot after the highest index, even when there are holes
                // lower down. The model's size is that index as long as the label has not been
                // pushed yet.
                ASSERT_EQ(g.AddVertex(CVertexData(CVector3(float(label), 0, 0)), -1),
                          static_cast<int32_t>(m.vertices.size()));
                m.vertices.push_back(label);
            } else if (op < 30) { // insert a vertex, possibly one past the end
                // Ranges from 0 to the size plus one: the size itself appends, and one more must
                // be refused.
                int at = pick(static_cast<int>(m.vertices.size()) + 2);
                int label = m.nextVertex;
                CGraphVertex* v = new CGraphVertex(CVertexData(CVector3(float(label), 0, 0)));
                bool ok = g.InsertVertex(v, at);
                if (at > static_cast<int>(m.vertices.size())) {
                    ASSERT_FALSE(ok);
                    // A refused vertex still belongs to the caller. The label was not used up
                    // either, so the next vertex takes it.
                    delete v;
                } else {
                    ASSERT_TRUE(ok);
                    ++m.nextVertex;
                    m.out.emplace_back();
                    m.in.emplace_back();
                    vertexMoves =
                        Model::Shift(m.vertices, static_cast<size_t>(at), -1, EmptyVertex);
                    m.vertices[static_cast<size_t>(at)] = label;
                }
            } else if (op < 36) { // remove a vertex, or fail on an empty or bad index
                // Ranges from -1 to the table size, so both ends just outside the table are tried
                // as well as holes.
                int at = pick(static_cast<int>(m.vertices.size()) + 1) - (pick(8) == 0 ? 1 : 0);
                bool live = at >= 0 && at < static_cast<int>(m.vertices.size()) &&
                            m.vertices[static_cast<size_t>(at)] >= 0;
                ASSERT_EQ(g.RemoveVertex(at), live);
                if (live) {
                    int label = m.vertices[static_cast<size_t>(at)];
                    // Outgoing edges go first, then incoming ones. A self-loop disappears from
                    // both lists in the first loop, so the second does not meet it again. The edge
                    // slots become holes and no move is expected.
                    while (!m.out[static_cast<size_t>(label)].empty())
                        m.RemoveEdgeAt(m.EdgeSlot(m.out[static_cast<size_t>(label)].back()));
                    while (!m.in[static_cast<size_t>(label)].empty())
                        m.RemoveEdgeAt(m.EdgeSlot(m.in[static_cast<size_t>(label)].back()));
                    m.vertices[static_cast<size_t>(at)] = -1;
                }
            } else if (op < 66) { // add an edge (the same pair gives the existing one)
                // Both ends may be the same vertex, so self-loops are part of the run. With no
                // live vertex the step is skipped, as nothing has changed.
                int s = liveVertex(), t = liveVertex();
                if (s < 0)
                    continue;
                int sl = m.vertices[static_cast<size_t>(s)],
                    tl = m.vertices[static_cast<size_t>(t)];
                // Takes the first match in out-edge order. InsertEdge does not look for an
                // existing pair, so parallel edges can be present, and AddEdge must then return
                // the earliest in the source's list.
                int existing = -1;
                for (int e : m.out[static_cast<size_t>(sl)])
                    if (m.edges[static_cast<size_t>(m.EdgeSlot(e))].target == tl) {
                        existing = m.EdgeSlot(e);
                        break;
                    }
                int32_t got =
                    g.AddEdge(EdgeOf(float(m.nextEdge)), g.GetVertex(s), g.GetVertex(t), -1);
                if (existing >= 0) {
                    ASSERT_EQ(got, existing);
                } else {
                    ASSERT_EQ(got, static_cast<int32_t>(m.edges.size()));
                    m.edges.push_back({m.nextEdge, sl, tl});
                    m.out[static_cast<size_t>(sl)].push_back(m.nextEdge);
                    m.in[static_cast<size_t>(tl)].push_back(m.nextEdge);
                    ++m.nextEdge;
                }
            } else if (op < 74) { // insert an edge
                int s = liveVertex(), t = liveVertex();
                if (s < 0)
                    continue;
                int at = pick(static_cast<int>(m.edges.size()) + 1);
                int sl = m.vertices[static_cast<size_t>(s)],
                    tl = m.vertices[static_cast<size_t>(t)];
                // The insertion must succeed even if the pair is already linked, and the graph
                // then owns the new edge.
                ASSERT_TRUE(g.InsertEdge(new CGraphEdge(EdgeOf(float(m.nextEdge))), g.GetVertex(s),
                                         g.GetVertex(t), at));
                edgeMoves = Model::Shift(m.edges, static_cast<size_t>(at), Model::Edge{-1, -1, -1},
                                         EmptyEdge);
                m.edges[static_cast<size_t>(at)] = {m.nextEdge, sl, tl};
                // The position in the edge table does not matter to the vertices: even an edge
                // inserted at slot 0 goes to the end of both lists.
                m.out[static_cast<size_t>(sl)].push_back(m.nextEdge);
                m.in[static_cast<size_t>(tl)].push_back(m.nextEdge);
                ++m.nextEdge;
            } else if (op < 90) { // remove an edge
                int at = pick(static_cast<int>(m.edges.size()) + 1);
                bool live = at < static_cast<int>(m.edges.size()) &&
                            m.edges[static_cast<size_t>(at)].label >= 0;
                ASSERT_EQ(g.RemoveEdge(at), live);
                if (live)
                    m.RemoveEdgeAt(at);
            } else if (op < 93) {
                ASSERT_TRUE(g.CompactVertices());
                vertexMoves = Model::Compact(m.vertices, EmptyVertex);
            } else if (op < 96) {
                ASSERT_TRUE(g.CompactEdges());
                edgeMoves = Model::Compact(m.edges, EmptyEdge);
            } else {
                g.CompactGraph();
                // Vertex and edge moves are recorded apart, so which table CompactGraph treats
                // first is not checked.
                vertexMoves = Model::Compact(m.vertices, EmptyVertex);
                edgeMoves = Model::Compact(m.edges, EmptyEdge);
            }
            // For operations that should move nothing the expected lists are still empty, so a
            // stray notification fails here.
            ASSERT_EQ(g.vertexMoves, vertexMoves) << "step " << step;
            ASSERT_EQ(g.edgeMoves, edgeMoves) << "step " << step;
            ExpectMatches(g, m, step);
        }
    }
}

TEST_F(SpatialGraphTest, LookupsAndEdgeRules) {
    CSpatialGraph g;
    EXPECT_EQ(g.GetHighestVertexIndex(), -1);
    EXPECT_EQ(g.GetVertex(0), nullptr);
    CGraphVertex* a = g.AddVertexAtPosition(CVector3(0, 0, 0));
    CGraphVertex* b = g.AddVertexAtPosition(CVector3(3, 0, 4));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->data.f, -1.0f);
    EXPECT_EQ(a->data.startMarker, 0);
    EXPECT_EQ(g.GetVertexCapacity(), 64);
    int32_t ab = g.AddEdge(EdgeOf(5), a, b, -1);
    // A second edge for the same ordered pair returns the index of the first and adds nothing. The
    // opposite direction below counts as a different pair.
    EXPECT_EQ(g.AddEdge(EdgeOf(9), a, b, -1), ab);
    EXPECT_EQ(g.GetEdgeCount(), 1);
    int32_t ba = g.AddEdge(EdgeOf(5), b, a, -1);
    EXPECT_NE(ba, ab);
    EXPECT_EQ(FindEdge(a, b), g.GetEdge(ab));
    EXPECT_EQ(FindEdge(b, a), g.GetEdge(ba));
    EXPECT_EQ(FindEdge(a, a), nullptr);
    EXPECT_EQ(FindEdge(nullptr, a), nullptr);
    EXPECT_EQ(g.AddEdge(EdgeOf(1), a, nullptr, -1), -1);
    EXPECT_EQ(g.GetVertex(-1), nullptr);
    EXPECT_EQ(g.GetVertex(2), nullptr);
    EXPECT_EQ(g.GetEdge(2), nullptr);

    CGraphVertex* spare = new CGraphVertex(CVertexData());
    // The highest index is 1, so positions 0 to 2 are accepted and 3 would leave a gap.
    EXPECT_FALSE(g.InsertVertex(spare, 3)); // highest + 2
    delete spare;
    EXPECT_EQ(g.GetVertexCount(), 2);

    // Vertex 0 is an end of both edges, so removing it takes them along and must also empty the
    // lists of b, which stays in the graph.
    EXPECT_TRUE(g.RemoveVertex(0));
    EXPECT_EQ(g.GetEdgeCount(), 0);
    EXPECT_EQ(b->GetInEdgeCount(), 0);
    EXPECT_EQ(b->GetOutEdgeCount(), 0);
    EXPECT_FALSE(g.RemoveVertex(0));
    EXPECT_EQ(g.GetVertex(0), nullptr);
    EXPECT_EQ(g.GetHighestVertexIndex(), 1); // removal leaves the highest index
    EXPECT_FALSE(g.RemoveEdge(ab));
    // Unlike a removal, Clear gives up the table itself and sets the highest index back to -1.
    EXPECT_TRUE(g.Clear());
    EXPECT_EQ(g.GetVertexCapacity(), 0);
    EXPECT_EQ(g.GetHighestEdgeIndex(), -1);
}

TEST_F(SpatialGraphTest, EdgeArraysGrowFromFourByDoubling) {
    CSpatialGraph g;
    CGraphVertex* hub = g.AddVertexAtPosition(CVector3(0, 0, 0));
    std::vector<int32_t> capacities;
    for (int i = 0; i < 9; ++i) {
        CGraphVertex* v = g.AddVertexAtPosition(CVector3(float(i + 1), 0, 0));
        g.AddEdge(EdgeOf(1), hub, v, -1);
        capacities.push_back(hub->GetOutEdgeCapacity());
    }
    // One to four edges fit in 4 places, the fifth needs 8 and the ninth needs 16.
    EXPECT_EQ(capacities, (std::vector<int32_t>{4, 4, 4, 4, 8, 8, 8, 8, 16}));
    EXPECT_EQ(hub->GetInEdgeCapacity(), 0);
    // Asking for no room while there is no array fails, whereas a request below the present
    // capacity succeeds without shrinking it.
    EXPECT_FALSE(hub->ReserveInEdges(0));
    EXPECT_TRUE(hub->ReserveOutEdges(3));
    EXPECT_EQ(hub->GetOutEdgeCapacity(), 16);
    // An explicit reservation is taken exactly, not rounded up to 4, 8 or 16.
    EXPECT_TRUE(hub->ReserveInEdges(7));
    EXPECT_EQ(hub->GetInEdgeCapacity(), 7);
    EXPECT_EQ(hub->GetOutEdge(9), nullptr);
    EXPECT_EQ(hub->GetOutEdge(-1), nullptr);
    EXPECT_EQ(hub->GetOutEdge(8)->target->data.position.x, 9.0f);
}

TEST_F(SpatialGraphTest, TablesGrowFromSixtyFourByDoubling) {
    CSpatialGraph g;
    // Unlike InsertVertex, AddVertex accepts an index well past the end and leaves 0 to 199 as
    // holes. Doubling from 64 passes 128 and stops at 256, the first size that holds index 200.
    EXPECT_EQ(g.AddVertex(CVertexData(), 200), 200);
    EXPECT_EQ(g.GetVertexCapacity(), 256);
    EXPECT_EQ(g.GetVertexCount(), 1);
    EXPECT_EQ(g.GetHighestVertexIndex(), 200);
    // Of the negative indices tried here, -1 appends and -2 is refused.
    EXPECT_EQ(g.AddVertex(CVertexData(), -2), -1);
    EXPECT_TRUE(g.ReserveEdges(1000));
    EXPECT_EQ(g.GetEdgeCapacity(), 1000);
    g.CompactGraph();
    // Compaction brings the lone vertex from slot 200 to slot 0, and its own index field must
    // follow.
    EXPECT_EQ(g.GetVertex(0)->index, 0);
    EXPECT_EQ(g.GetHighestVertexIndex(), 0);
}

TEST_F(SpatialGraphTest, CompactingADenseGraphMovesNothing) {
    RecordingGraph g;
    for (int i = 0; i < 5; ++i)
        g.AddVertexAtPosition(CVector3(float(i), 0, 0));
    g.AddEdge(EdgeOf(1), g.GetVertex(0), g.GetVertex(1), -1);
    g.CompactGraph();
    EXPECT_TRUE(g.CompactVertices());
    EXPECT_TRUE(g.CompactEdges());
    EXPECT_TRUE(g.vertexMoves.empty());
    EXPECT_TRUE(g.edgeMoves.empty());
}

TEST_F(SpatialGraphTest, CoverageDistance) {
    CSpatialGraph g;
    // A negative distance is not stored as such: the graph reads 0 until there is an edge to
    // derive a value from.
    g.SetCoverageDistance(-3.0f);
    EXPECT_EQ(g.GetCoverageDistance(), 0.0f);
    CGraphVertex* a = g.AddVertexAtPosition(CVector3(0, 0, 0));
    CGraphVertex* b = g.AddVertexAtPosition(CVector3(0, 4, 0));
    CGraphVertex* c = g.AddVertexAtPosition(CVector3(0, 0, 10));
    CEdgeData held = EdgeOf(10);
    int dummy = 0;
    // Any pointer other than null marks the edge as holding a path object, which keeps its length
    // of 10 out of the calculation.
    held.pathObject = reinterpret_cast<CPathObject*>(&dummy); // never dereferenced here
    g.AddEdge(held, a, c, -1);
    EXPECT_EQ(g.GetCoverageDistance(), 0.0f); // only edges that hold path objects
    g.AddEdge(EdgeOf(4), a, b, -1);
    // The length 4 gives 6, one and a half times as much. The 0 read before was not kept, while
    // this 6 is: the later edge of length 9 does not change it.
    EXPECT_FLOAT_EQ(g.GetCoverageDistance(), 6.0f);
    g.AddEdge(EdgeOf(9), b, c, -1); // longer, but the stored value is kept
    EXPECT_FLOAT_EQ(g.GetCoverageDistance(), 6.0f);
    g.SetCoverageDistance(2.5f);
    EXPECT_EQ(g.GetCoverageDistance(), 2.5f);
}

class CountingVisitor : public CGraphVisitor {
public:
    void BeginVertices(CSpatialGraph*) override { ++begins; }
    void BeginEdges(CSpatialGraph*) override { ++begins; }
    bool VisitVertex(CGraphVertex* v) override {
        // The index is recorded before the stop test, so the vertex that ends the walk appears in
        // seen. The default stopAt of -1 matches no index.
        seen.push_back(v->index);
        return v->index != stopAt;
    }
    bool VisitEdge(CGraphEdge* e) override {
        seen.push_back(e->index);
        return true;
    }
    int begins = 0;
    int32_t stopAt = -1;
    std::vector<int32_t> seen;
};

TEST_F(SpatialGraphTest, VisitorsWalkInIndexOrderAndStop) {
    CSpatialGraph g;
    CountingVisitor empty;
    // An empty graph still gets its begin call and counts as a completed walk.
    EXPECT_TRUE(CGraphVisitor::VisitVertices(empty, g));
    EXPECT_EQ(empty.begins, 1);
    EXPECT_TRUE(empty.seen.empty());
    for (int i = 0; i < 5; ++i)
        g.AddVertexAtPosition(CVector3(float(i), 0, 0));
    g.RemoveVertex(1);
    CountingVisitor all;
    EXPECT_TRUE(CGraphVisitor::VisitVertices(all, g));
    EXPECT_EQ(all.seen, (std::vector<int32_t>{0, 2, 3, 4}));
    CountingVisitor stop;
    stop.stopAt = 2;
    // False reports that the visitor broke off the walk; vertices 3 and 4 are then not visited.
    EXPECT_FALSE(CGraphVisitor::VisitVertices(stop, g));
    EXPECT_EQ(stop.seen, (std::vector<int32_t>{0, 2}));
    g.AddEdge(EdgeOf(1), g.GetVertex(0), g.GetVertex(2), -1);
    CountingVisitor edges;
    EXPECT_TRUE(CGraphVisitor::VisitEdges(edges, g));
    EXPECT_EQ(edges.seen, (std::vector<int32_t>{0}));
}

TEST_F(SpatialGraphTest, EdgeWhoseArrayCannotGrowIsReleased) {
    FakeHost& host = FakeHost::Get();
    CSpatialGraph g;
    CGraphVertex* a = g.AddVertexAtPosition(CVector3(0, 0, 0));
    CGraphVertex* b = g.AddVertexAtPosition(CVector3(1, 0, 0));
    // Taken after both vertices exist, so the difference below shows just what the failed call
    // left behind.
    size_t live = host.live.size();
    // Lets two allocations succeed and makes the third fail; -1 switches this off again.
    host.failAfter = 2; // the edge table and the edge, not the source's out-edge array
    EXPECT_EQ(g.AddEdge(EdgeOf(1), a, b, -1), -1);
    host.failAfter = -1;
    EXPECT_EQ(g.GetEdgeCount(), 0);
    EXPECT_EQ(g.GetEdge(0), nullptr);
    EXPECT_EQ(a->GetOutEdgeCount(), 0);
    EXPECT_EQ(host.live.size(), live + 1); // only the edge table remains
    // The edge table exists by now, so the same limit reaches one allocation further. The edge is
    // already in a's list when b's array fails, and has to be taken out again.
    host.failAfter = 2; // the edge and the out-edge array, not the target's in-edge array
    EXPECT_EQ(g.AddEdge(EdgeOf(1), a, b, -1), -1);
    host.failAfter = -1;
    EXPECT_EQ(a->GetOutEdgeCount(), 0);
    EXPECT_EQ(b->GetInEdgeCount(), 0);
    EXPECT_EQ(g.GetEdgeCount(), 0);
    // With allocation working again the same pair can be linked, so the failures left no trace
    // that blocks it. No stray frees means that nothing was released twice on the way.
    EXPECT_GE(g.AddEdge(EdgeOf(1), a, b, -1), 0);
    EXPECT_EQ(host.strayFrees, 0u);
}

} // namespace

// Each operation moves the versions of what it changes and of nothing else; reads and failed
// operations move neither, and a new graph never repeats a version already seen.
TEST_F(SpatialGraphTest, VersionsFollowTheChanges) {
    struct Case {
        const char* name;
        // Whether the vertex version and the edge version must differ after op. The flags are
        // checked both ways, so an unexpected change fails too.
        bool vertices, edges;
        bool (*op)(CSpatialGraph&);
        bool holes = false; // vertex 3 and edge 2 added and removed first
    };
    // Each case starts from vertices 0, 1, 2 (2 unlinked) and edges 0: 0 -> 1, 1: 1 -> 0.
    const Case cases[] = {
        {"add vertex", true, false,
         [](CSpatialGraph& g) { return g.AddVertexAtPosition(CVector3(5, 0, 0)) != nullptr; }},
        {"insert vertex", true, false,
         [](CSpatialGraph& g) {
             // Puts the vertex in front of the others. The edges keep their slots and their ends,
             // so the edge version must stay.
             return g.InsertVertex(new CGraphVertex(CVertexData(CVector3(5, 0, 0))), 0);
         }},
        {"remove unlinked vertex", true, false, [](CSpatialGraph& g) { return g.RemoveVertex(2); }},
        {"remove linked vertex", true, true, [](CSpatialGraph& g) { return g.RemoveVertex(0); }},
        {"add edge", false, true,
         [](CSpatialGraph& g) {
             return g.AddEdge(EdgeOf(1), g.GetVertex(1), g.GetVertex(2), -1) == 2;
         }},
        {"insert edge", false, true,
         [](CSpatialGraph& g) {
             return g.InsertEdge(new CGraphEdge(EdgeOf(1)), g.GetVertex(2), g.GetVertex(0), 0);
         }},
        {"remove edge", false, true, [](CSpatialGraph& g) { return g.RemoveEdge(1); }},
        {"compact vertices over a hole", true, false,
         [](CSpatialGraph& g) { return g.CompactVertices(); }, true},
        {"compact edges over a hole", false, true,
         [](CSpatialGraph& g) { return g.CompactEdges(); }, true},
        {"clear", true, true, [](CSpatialGraph& g) { return g.Clear(); }},
        {"positions notified", true, false,
         [](CSpatialGraph& g) {
             // Writing to a field through the pointer does not pass through the graph, so the
             // notification is what moves the version.
             g.GetVertex(1)->data.position = CVector3(0, 1, 0);
             g.NotifyPositionsChanged();
             return true;
         }},
        {"edges notified", false, true,
         [](CSpatialGraph& g) {
             g.GetEdge(0)->data.disabled = 1;
             g.NotifyEdgesChanged();
             return true;
         }},
        {"reads, a dense compaction and refusals", false, false,
         [](CSpatialGraph& g) {
             // Edge 0 -> 1 exists already and is returned as index 0, index 9 is out of range in
             // both tables, and reserving room changes capacity but not content.
             g.GetCoverageDistance();
             g.CompactGraph();
             return g.AddEdge(EdgeOf(1), g.GetVertex(0), g.GetVertex(1), -1) == 0 &&
                    !g.RemoveEdge(9) && !g.RemoveVertex(9) && g.ReserveVertices(500) &&
                    g.ReserveEdges(500);
         }},
    };
    // Holds versions from the graphs of earlier cases. Those graphs are gone, yet a new one must
    // not show their numbers again, or data remembered for an old version could be taken as
    // current.
    std::vector<uint64_t> seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSpatialGraph g;
        for (int i = 0; i < 3; ++i)
            g.AddVertexAtPosition(CVector3(float(i), 0, 0));
        g.AddEdge(EdgeOf(1), g.GetVertex(0), g.GetVertex(1), -1);
        g.AddEdge(EdgeOf(1), g.GetVertex(1), g.GetVertex(0), -1);
        if (c.holes) {
            g.AddEdge(EdgeOf(1), g.GetVertex(0), g.GetVertex(2), -1);
            g.AddVertexAtPosition(CVector3(3, 0, 0));
            // Removing vertex 2 also removes edge 2, which ends there. That leaves vertices 0, 1
            // and 3 and edge 1 alone, so vertex 3 and edge 1 each have a hole below them to move
            // into.
            ASSERT_TRUE(g.RemoveEdge(0));
            ASSERT_TRUE(g.RemoveVertex(2));
        }
        // Read after the setup, so that the changes made while building the graph are not counted
        // as the work of op.
        const uint64_t vertices = g.GetVertexVersion(), edges = g.GetEdgeVersion();
        for (uint64_t v : seen) {
            EXPECT_NE(v, vertices);
            EXPECT_NE(v, edges);
        }
        ASSERT_TRUE(c.op(g));
        // Tests for a difference, not for a step of one, since an operation may move a version
        // more than once.
        EXPECT_EQ(g.GetVertexVersion() != vertices, c.vertices);
        EXPECT_EQ(g.GetEdgeVersion() != edges, c.edges);
        seen.insert(seen.end(), {vertices, edges, g.GetVertexVersion(), g.GetEdgeVersion()});
    }
}
