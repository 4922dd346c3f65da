// The vertex grid against the walks that define the vertex searches: the same vertex for every
// graph shape, flag, height band and host answer.
#include "zelm/navigation/VertexGrid.h"
#include "tests/navigation/TableFixtures.h"
#include "zelm/core/Attributes.h"
#include "zelm/core/Entity.h"
#include "zelm/navigation/VertexSearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace TableTesting;
using TestSupport::FakeHost;

namespace {

// ---- A host whose swept test answers arbitrarily, but always the same for the same segment

uint64_t g_hostSeed = 0;
// The hash is reduced to 0..99 and compared with this, so 0 blocks every segment and 100 frees
// every one.
uint32_t g_passPercent = 100;
std::size_t g_sweptCalls = 0;

// Works on the bits of the float, so 0 and -0 hash differently: both searches must hand the host
// exactly the same coordinates to get the same answer. Each step feeds on the last, so the order
// of the six coordinates counts too.
uint64_t Mix(uint64_t h, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    h ^= bits + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h * 0xff51afd7ed558ccdull;
}

// Radius, entity and mode have no part in the answer; the test with the fake host's walls checks
// radius and mode.
bool HashedSwept(const CVector3& from, const CVector3& to, float, CEntity*, int) {
    ++g_sweptCalls;
    uint64_t h = g_hostSeed;
    for (float f : {from.x, from.y, from.z, to.x, to.y, to.z})
        h = Mix(h, f);
    return (h >> 33) % 100 < g_passPercent;
}

// Puts the hashed swept test in place of the fake host's while it lives.
class HashedHost {
public:
    // Remembers the function in place at construction, so the destructor puts back exactly that
    // one, even when an ASSERT leaves the test early.
    HashedHost() : m_saved(GetLibraryParameters().isSweptSegmentFree) {
        const_cast<LibraryParameters&>(GetLibraryParameters()).isSweptSegmentFree = HashedSwept;
    }
    ~HashedHost() {
        const_cast<LibraryParameters&>(GetLibraryParameters()).isSweptSegmentFree = m_saved;
    }
    // A copy would write the saved pointer back a second time, at the end of its own life.
    HashedHost(const HashedHost&) = delete;
    HashedHost& operator=(const HashedHost&) = delete;

private:
    bool (*m_saved)(const CVector3&, const CVector3&, float, CEntity*, int);
};

// ---- Graph shapes

struct Shape {
    const char* name;
    // Fills the graph it is given. All draws come from the caller's engine, so a changed number of
    // draws in one shape also changes the shapes and queries after it.
    std::function<void(CSpatialGraph&, std::mt19937&)> make;
};

float U(std::mt19937& rng, float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(rng);
}

// The count is of attempts, not links: pairs of a vertex with itself and pairs touching a hole are
// dropped. With a highest index of 0 there is no pair to draw, and the loop never starts.
void RandomLinks(CSpatialGraph& g, std::mt19937& rng, int count) {
    const int32_t highest = g.GetHighestVertexIndex();
    for (int k = 0; k < count && highest > 0; ++k) {
        int32_t s = static_cast<int32_t>(rng() % (highest + 1));
        int32_t t = static_cast<int32_t>(rng() % (highest + 1));
        if (s != t && g.GetVertex(s) && g.GetVertex(t))
            Link(g, s, t, 1.0f);
    }
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

const std::vector<Shape>& Shapes() {
    static const std::vector<Shape> shapes = {
        {"cube",
         [](CSpatialGraph& g, std::mt19937& rng) {
             for (int i = 0; i < 600; ++i)
                 g.AddVertexAtPosition({U(rng, 0, 100), U(rng, 0, 100), U(rng, 0, 100)});
             // Each attempt gives at most one vertex an out-edge, so at least 200 of the 600 have
             // none and the flags really exclude vertices.
             RandomLinks(g, rng, 400);
         }},
        // Whole-number places on three floors: many equal distances and coincident vertices.
        {"floors",
         [](CSpatialGraph& g, std::mt19937& rng) {
             for (int i = 0; i < 900; ++i)
                 g.AddVertexAtPosition(
                     {float(rng() % 30), 3.0f * float(rng() % 3), float(rng() % 30)});
             RandomLinks(g, rng, 600);
         }},
        {"line",
         [](CSpatialGraph& g, std::mt19937& rng) {
             // Only x varies: the bounding box has no extent in y and z, which a cell size worked
             // out from the extents has to survive.
             for (int i = 0; i < 300; ++i)
                 g.AddVertexAtPosition({U(rng, -50, 50), 2.0f, -7.0f});
             RandomLinks(g, rng, 200);
         }},
        {"one",
         [](CSpatialGraph& g, std::mt19937&) {
             // Without edges, this vertex can be found only when neither flag is set.
             g.AddVertexAtPosition({1, 2, 3});
         }},
        {"coincident",
         [](CSpatialGraph& g, std::mt19937& rng) {
             // Every distance ties, so the answer rests wholly on the order in which equal
             // vertices are preferred.
             for (int i = 0; i < 200; ++i)
                 g.AddVertexAtPosition({4, 0.5f, -2});
             RandomLinks(g, rng, 100);
         }},
        {"holes",
         [](CSpatialGraph& g, std::mt19937& rng) {
             for (int i = 0; i < 500; ++i)
                 g.AddVertexAtPosition({U(rng, 0, 60), U(rng, 0, 4), U(rng, 0, 60)});
             RandomLinks(g, rng, 500);
             // Links come first, while all 500 vertices exist. This then removes 0, 3, ... 498,
             // and 499 goes last, leaving 332 vertices and holes at both ends of the index range.
             for (int32_t i = 0; i < 500; i += 3)
                 g.RemoveVertex(i);
             g.RemoveVertex(499);
         }},
        // A cluster and two vertices far from it: most cells empty.
        {"outliers",
         [](CSpatialGraph& g, std::mt19937& rng) {
             for (int i = 0; i < 400; ++i)
                 g.AddVertexAtPosition({U(rng, 0, 10), U(rng, 0, 10), U(rng, 0, 10)});
             g.AddVertexAtPosition({1e6f, 0, 0});
             g.AddVertexAtPosition({-5e4f, 200, 3});
             RandomLinks(g, rng, 300);
         }},
        // Places a few units in the last place apart, far from the origin.
        {"fine",
         [](CSpatialGraph& g, std::mt19937& rng) {
             // The steps are 2^-14 and 2^-11, the spacing of floats near 1000 and near 5000, so
             // neighbouring places differ by a single unit and any rounding in a cell's bounds can
             // matter.
             for (int i = 0; i < 300; ++i)
                 g.AddVertexAtPosition({1000.0f + float(rng() % 64) * 6.1035156e-05f, -250.0f,
                                        5000.0f + float(rng() % 64) * 4.8828125e-04f});
             RandomLinks(g, rng, 200);
         }},
        // NaN first: the walk keeps the first vertex it meets whatever follows.
        {"nonfinite",
         [](CSpatialGraph& g, std::mt19937& rng) {
             g.AddVertexAtPosition({kNaN, 0, 0});
             g.AddVertexAtPosition({kInf, 0, 0});
             for (int i = 0; i < 300; ++i)
                 g.AddVertexAtPosition({U(rng, 0, 20), 0, U(rng, 0, 20)});
             RandomLinks(g, rng, 200);
         }},
    };
    return shapes;
}

// Query points: on vertices, inside the box, just around it and far outside it.
std::vector<CVector3> Queries(const CSpatialGraph& g, std::mt19937& rng, int count) {
    // Needs at least one finite vertex, since the loop below picks from this list by remainder.
    // Returns two points more than the count asked for.
    std::vector<CVector3> finite;
    float lo[3] = {kInf, kInf, kInf}, hi[3] = {-kInf, -kInf, -kInf};
    for (int32_t i = 0; i <= g.GetHighestVertexIndex(); ++i)
        if (const CGraphVertex* v = g.GetVertex(i)) {
            const CVector3& p = v->data.position;
            // One infinite coordinate would make the extents infinite and leave no usable range to
            // draw from.
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
                continue;
            finite.push_back(p);
            const float c[3] = {p.x, p.y, p.z};
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], c[a]);
                hi[a] = std::max(hi[a], c[a]);
            }
        }
    std::vector<CVector3> queries;
    for (int q = 0; q < count; ++q) {
        float c[3];
        const int kind = q % 4;
        const CVector3& near = finite[rng() % finite.size()];
        const float n[3] = {near.x, near.y, near.z};
        for (int a = 0; a < 3; ++a) {
            // At least 1, so that a flat axis still gets points off the plane: with every y at 2,
            // the last kind draws y from -1 to 5.
            const float extent = std::max(hi[a] - lo[a], 1.0f);
            if (kind == 0)
                c[a] = n[a];
            else if (kind == 1)
                c[a] = U(rng, lo[a], hi[a] + 1e-3f);
            else if (kind == 2)
                c[a] = n[a] + U(rng, -0.05f, 0.05f) * extent;
            else
                c[a] = U(rng, lo[a] - 3 * extent, hi[a] + 3 * extent);
        }
        queries.push_back({c[0], c[1], c[2]});
    }
    queries.push_back({lo[0] - 1e7f, hi[1] + 1e6f, lo[2]});
    // Every distance from this point is NaN and every comparison with it false, so the answer
    // depends on how the walk treats its first vertex.
    queries.push_back({kNaN, 0, 0});
    return queries;
}

// Flags are 1 for out-edges and 2 for in-edges in the tests that loop over them; other callers
// pass their own query or round number.
std::string Where(const char* shape, const CVector3& p, int flags) {
    return std::string(shape) + " at (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ", " +
           std::to_string(p.z) + ") flags " + std::to_string(flags);
}

CEntityClassInfo g_gridWalkerInfo("TestGridWalker", nullptr);

class Walker : public CEntity {
public:
    explicit Walker(float width) : CEntity("walker", nullptr) {
        // The searches read the width from this attribute and use half of it as the radius.
        static_cast<CEntityWidth*>(CreateAttribute(&CEntityWidth::s_classInfo))->value = width;
    }
    const CEntityClassInfo* GetClassInfo() const override { return &g_gridWalkerInfo; }
    void Update() override {}
};

class VertexGridTest : public ::testing::Test {
protected:
    // The fake host is one object shared by all tests, so it is reset both before and after each.
    void SetUp() override { FakeHost::Get().ResetCounters(); }
    void TearDown() override { FakeHost::Get().ResetCounters(); }
};

TEST_F(VertexGridTest, NearestVertexAsTheWalk) {
    BareWorld world;
    std::mt19937 rng(7);
    for (const Shape& shape : Shapes()) {
        CSpatialGraph g;
        shape.make(g, rng);
        CVertexGrid grid;
        ASSERT_TRUE(grid.Build(g)) << shape.name;
        for (const CVector3& p : Queries(g, rng, 300)) {
            for (int flags = 0; flags < 4; ++flags) {
                const bool out = flags & 1, in = flags & 2;
                // Compares pointers, not distances: among equally near vertices the grid must pick
                // the very one the walk picks.
                ASSERT_EQ(FindNearestVertex(grid, &g, p, out, in),
                          ScanNearestVertex(&g, p, out, in))
                    << Where(shape.name, p, flags);
            }
        }
    }
}

// The host answers each segment at random but always alike: whatever it answers, the grid and
// the walk agree, in both passes, at every coverage, stop distance and height band.
TEST_F(VertexGridTest, LocallyVisibleVertexAsTheWalkWhateverTheHostAnswers) {
    HashedHost host;
    std::mt19937 rng(8);
    struct Setting {
        // The share is multiplied by 100 to give the coverage distance, so 0.1 means 10. A vertex
        // nearer than a tenth of oneMeter ends the walk, and a negative height means no height
        // band.
        float coverageShare, oneMeter, height;
        uint32_t passPercent;
    };
    // The extremes matter most: 0 percent blocks everything, leaving the nearest vertex in range
    // as the answer; oneMeter 0 never stops early; oneMeter 400 stops within 40, well beyond its
    // coverage of 10.
    const Setting settings[] = {
        {0.1f, 1.0f, -1.0f, 100}, {0.1f, 1.0f, -1.0f, 40},   {0.2f, 30.0f, -1.0f, 50},
        {0.3f, 60.0f, 2.0f, 20},  {0.05f, 5.0f, 0.5f, 0},    {2.0f, 10.0f, -1.0f, 5},
        {0.15f, 0.0f, 1.0f, 70},  {0.1f, 400.0f, -1.0f, 30},
    };
    int found = 0, tested = 0;
    for (const Shape& shape : Shapes()) {
        CSpatialGraph g;
        shape.make(g, rng);
        CVertexGrid grid;
        ASSERT_TRUE(grid.Build(g)) << shape.name;
        for (const Setting& s : settings) {
            BareWorld world(s.oneMeter);
            // Set after the grid was built and changed for each setting: one grid must serve every
            // coverage distance.
            g.SetCoverageDistance(s.coverageShare * 100.0f);
            g_passPercent = s.passPercent;
            for (const CVector3& p : Queries(g, rng, 60)) {
                for (int flags = 0; flags < 4; ++flags) {
                    const bool out = flags & 1, in = flags & 2;
                    // Drawn once per case, before both searches, so that they face the same host.
                    // A new seed between them would make their answers incomparable.
                    g_hostSeed = rng();
                    CGraphVertex* walk =
                        ScanLocallyVisibleVertex(&g, p, nullptr, s.height, out, in);
                    CGraphVertex* fast =
                        FindLocallyVisibleVertex(grid, &g, p, nullptr, s.height, out, in);
                    ASSERT_EQ(fast, walk) << Where(shape.name, p, flags) << " coverage "
                                          << s.coverageShare << " one meter " << s.oneMeter;
                    found += walk != nullptr;
                    ++tested;
                }
            }
        }
    }
    // Two null results also count as equal, so without this bound the test could pass while
    // finding nothing. There are 9 * 8 * 62 * 4 = 17,856 cases, of which more than 4,464 must find
    // a vertex.
    EXPECT_GT(found, tested / 4); // the cases are not mostly empty
    EXPECT_GT(g_sweptCalls, 1000u);
}

// The fake host's boxes as walls, the width attribute's half as the radius and mode 2, as the
// walk asks.
TEST_F(VertexGridTest, LocallyVisibleVertexThroughTheFakeHostsWalls) {
    BareWorld world(1.0f);
    CSpatialGraph g;
    GridGraph(g, 40, 40, false);
    g.SetCoverageDistance(4.0f);
    // Twelve thin walls at x = 0.5, 3.5, ... 33.5, each standing between two columns of vertices.
    // They end at z = 25, so part of the grid stays open.
    for (int i = 0; i < 12; ++i) {
        const float x = 3.0f * i + 0.5f;
        FakeHost::Get().boxes.push_back({CVector3(x, -1, 0), CVector3(x + 0.3f, 1, 25)});
    }
    CVertexGrid grid;
    ASSERT_TRUE(grid.Build(g));
    Walker walker(0.6f);
    std::mt19937 rng(9);
    for (int q = 0; q < 400; ++q) {
        CVector3 p(U(rng, -2, 42), U(rng, -0.5f, 0.5f), U(rng, -2, 42));
        // No search asks for mode -1, so a 2 afterwards shows that a swept test was made for this
        // query. With no vertex in range it may stay -1, hence the check only when one is found.
        FakeHost::Get().lastSweptMode = -1;
        CGraphVertex* walk = ScanLocallyVisibleVertex(&g, p, &walker, 1.0f, q % 2, false);
        CGraphVertex* fast = FindLocallyVisibleVertex(grid, &g, p, &walker, 1.0f, q % 2, false);
        ASSERT_EQ(fast, walk) << Where("grid", p, q % 2);
        if (fast) {
            EXPECT_EQ(FakeHost::Get().lastSweptMode, 2);
            EXPECT_FLOAT_EQ(FakeHost::Get().lastRadius, 0.3f);
        }
    }
}

TEST_F(VertexGridTest, BuildsOverEveryKindOfGraph) {
    BareWorld world;
    CSpatialGraph empty;
    CVertexGrid grid;
    ASSERT_TRUE(grid.Build(empty));
    EXPECT_EQ(grid.GetEntryCount(), 0);
    EXPECT_EQ(FindNearestVertex(grid, &empty, CVector3(0, 0, 0), false, false), nullptr);
    EXPECT_EQ(FindLocallyVisibleVertex(grid, &empty, CVector3(0, 0, 0), nullptr, -1, false, false),
              nullptr);

    // Only holes left.
    CSpatialGraph holes;
    holes.AddVertexAtPosition(CVector3(1, 1, 1));
    holes.AddVertexAtPosition(CVector3(2, 1, 1));
    holes.RemoveVertex(0);
    holes.RemoveVertex(1);
    // The same grid object is built again and again here: each build must replace what the one
    // before left.
    ASSERT_TRUE(grid.Build(holes));
    EXPECT_EQ(FindNearestVertex(grid, &holes, CVector3(1, 1, 1), false, false), nullptr);

    // A flat square: the cells lie in one layer and hold about two vertices each.
    CSpatialGraph flat;
    GridGraph(flat, 100, 50, false);
    ASSERT_TRUE(grid.Build(flat));
    EXPECT_EQ(grid.GetEntryCount(), 5000);
    EXPECT_EQ(grid.GetCellCount(1), 1);
    // Widened before multiplying. The bounds allow between one and four vertices per cell on
    // average for the 5,000 vertices.
    const int64_t cells = int64_t(grid.GetCellCount(0)) * grid.GetCellCount(2);
    EXPECT_GE(cells, 1250);
    EXPECT_LE(cells, 5000);

    // Non-finite places are counted apart.
    flat.AddVertexAtPosition(CVector3(kNaN, 0, 0));
    ASSERT_TRUE(grid.Build(flat));
    EXPECT_EQ(grid.GetEntryCount(), 5000);
    EXPECT_EQ(grid.GetNonFiniteCount(), 1);

    // Out of memory: no grid, and the searches walk the graph.
    FakeHost::Get().failAbove = 1000;
    // The grid was built a moment ago, so this also checks that a failed build leaves no older
    // grid in use.
    EXPECT_FALSE(grid.Build(flat));
    FakeHost::Get().failAbove = 0;
    EXPECT_FALSE(grid.IsBuilt());
    // The nearest is (3, 0, 4), at 0.2 + 0.4 = 0.6. Rows along x hold 100 vertices, which gives
    // index 403.
    EXPECT_EQ(FindNearestVertex(grid, &flat, CVector3(3.2f, 0, 4.4f), false, false)->index,
              4 * 100 + 3);
}

// The searches on a graph use its own grid once it has been searched a few times unchanged,
// and never a grid older than the graph's vertices: after moves (one far outside the old box),
// additions, removals, an insertion and a compaction they still answer as the walk.
TEST_F(VertexGridTest, GraphsGridFollowsItsVertices) {
    BareWorld world(4.0f);
    std::mt19937 rng(10);
    CSpatialGraph g;
    for (int i = 0; i < 2000; ++i)
        g.AddVertexAtPosition({U(rng, 0, 100), U(rng, 0, 6), U(rng, 0, 100)});
    RandomLinks(g, rng, 3000);
    g.SetCoverageDistance(8.0f);
    auto check = [&](const char* step, const std::vector<CVector3>& extra) {
        std::vector<CVector3> queries = Queries(g, rng, 40);
        queries.insert(queries.end(), extra.begin(), extra.end());
        // The same points are asked again in every round with the graph untouched, so the count of
        // searches passes the threshold and the later ones go through the grid. Round 1 asks for
        // out-edges, round 2 for in-edges.
        for (int round = 0; round <= CVertexGrid::kSearchesBeforeBuild; ++round)
            for (const CVector3& p : queries) {
                const bool out = round % 2, in = round == 2;
                ASSERT_EQ(FindNearestVertex(&g, p, out, in), ScanNearestVertex(&g, p, out, in))
                    << step << " " << Where("graph", p, round);
                ASSERT_EQ(FindLocallyVisibleVertex(&g, p, nullptr, 2.0f, out, in),
                          ScanLocallyVisibleVertex(&g, p, nullptr, 2.0f, out, in))
                    << step << " " << Where("graph", p, round);
            }
        // An ASSERT in here leaves only the lambda; the test itself goes on to its next step.
        ASSERT_TRUE(g.vertexGrid != nullptr);
        EXPECT_TRUE(g.vertexGrid->IsCurrent(g)) << step;
    };
    check("first", {});
    const CVector3 far(5000.0f, -300.0f, 2e4f);
    // These writes go straight to the vertices, past the graph, so NotifyPositionsChanged must
    // follow before the next search or the grid would still hold the old places.
    for (int32_t i = 0; i < 2000; i += 37)
        g.GetVertex(i)->data.position = CVector3(U(rng, -20, 120), U(rng, 0, 6), U(rng, -20, 120));
    g.GetVertex(1000)->data.position = far;
    g.NotifyPositionsChanged();
    EXPECT_FALSE(g.vertexGrid->IsCurrent(g));
    check("moved", {far, CVector3(4990.0f, -300.0f, 2e4f)});
    EXPECT_EQ(FindNearestVertex(&g, far, false, false)->index, 1000);
    // Every third new vertex copies the place of an existing one, giving 100 ties between an old
    // vertex and a new one.
    for (int i = 0; i < 300; ++i)
        g.AddVertexAtPosition(i % 3 ? CVector3(U(rng, 0, 100), 3, U(rng, 0, 100))
                                    : g.GetVertex(i)->data.position);
    check("added", {});
    // Removes 575 of the 2,300 vertices, among them number 1000, the one that had been moved far
    // away.
    for (int32_t i = 0; i < 2300; i += 4)
        g.RemoveVertex(i);
    check("removed", {});
    g.InsertVertex(new CGraphVertex(CVertexData(CVector3(50, 3, 50))), 1);
    check("inserted", {CVector3(50, 3, 50)});
    g.CompactGraph();
    check("compacted", {});
}

} // namespace
