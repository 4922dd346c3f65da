// Vertex searches, nearest-vertex queries, access ways and path drawing.
#include "zelm/navigation/VertexSearch.h"
#include "tests/navigation/TableFixtures.h"
#include "zelm/core/Attributes.h"
#include "zelm/core/Entity.h"
#include "zelm/navigation/AccessWaysData.h"
#include "zelm/navigation/FindNearestData.h"
#include "zelm/navigation/PathBuffer.h"
#include "zelm/navigation/PathObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

using namespace TableTesting;
using TestSupport::FakeHost;

namespace {

CEntityClassInfo g_walkerInfo("TestSearchWalker", nullptr);

class Walker : public CEntity {
public:
    explicit Walker(float width = -1.0f) : CEntity("walker", nullptr) {
        if (width >= 0.0f)
            static_cast<CEntityWidth*>(CreateAttribute(&CEntityWidth::s_classInfo))->value = width;
    }
    const CEntityClassInfo* GetClassInfo() const override { return &g_walkerInfo; }
    void Update() override {}
};

CEntityClassInfo g_markerInfo("TestMarkerPathObject", nullptr, &CPathObject::s_classInfo);

class Marker : public CPathObject {
public:
    Marker() : CPathObject("marker", nullptr) {}
    const CEntityClassInfo* GetClassInfo() const override { return &g_markerInfo; }
    void Update() override {}
    void ConnectToGraph(CSpatialGraph*) override {}
};

class VertexSearchTest : public ::testing::Test {
protected:
    void SetUp() override { FakeHost::Get().ResetCounters(); }
    void TearDown() override { FakeHost::Get().ResetCounters(); }
    CGraphVertex* At(CSpatialGraph& g, float x, float y, float z) {
        return g.AddVertexAtPosition(CVector3(x, y, z));
    }
    void Wall(float x0, float x1) {
        FakeHost::Get().boxes.push_back({CVector3(x0, -10, -10), CVector3(x1, 10, 10)});
    }
    BareWorld world{10.0f};
};

TEST_F(VertexSearchTest, NearestVertexByCityBlockDistance) {
    CSpatialGraph g;
    CVector3 p(0, 0, 0);
    EXPECT_EQ(FindNearestVertex(&g, p, false, false), nullptr);
    At(g, 3, 0, 0);
    At(g, 1, 1, 1); // |.| sum 3 too: the lower index stays
    At(g, 2, 2, 0);
    EXPECT_EQ(FindNearestVertex(&g, p, false, false)->index, 0);
    At(g, 0, -2.5f, 0);
    EXPECT_EQ(FindNearestVertex(&g, p, false, false)->index, 3);
    At(g, 0, 0, 0);
    At(g, 0, 0, 0);
    EXPECT_EQ(FindNearestVertex(&g, p, false, false)->index, 4);
    // Only vertices with out-edges, then with in-edges.
    EXPECT_EQ(FindNearestVertex(&g, p, true, false), nullptr);
    Link(g, 2, 1);
    EXPECT_EQ(FindNearestVertex(&g, p, true, false)->index, 2);
    EXPECT_EQ(FindNearestVertex(&g, p, false, true)->index, 1);
    EXPECT_EQ(FindNearestVertex(&g, p, true, true), nullptr);
}

TEST_F(VertexSearchTest, LocallyVisibleVertexRadiusAndHeightBand) {
    CSpatialGraph g;
    g.SetCoverageDistance(5.0f);
    CVector3 p(0, 10, 0);
    At(g, 5, 10, 0); // exactly at the coverage distance: never considered
    EXPECT_EQ(FindLocallyVisibleVertex(&g, p, nullptr, -1.0f, false, false), nullptr);
    At(g, 0, 7.5f, 1.0f);  // 2.5 below
    At(g, 0, 11.6f, 0.5f); // 1.6 above
    At(g, 0, 11.4f, 2.0f); // 1.4 above
    EXPECT_EQ(FindLocallyVisibleVertex(&g, p, nullptr, 1.0f, false, false)->index, 3);
    EXPECT_EQ(FindLocallyVisibleVertex(&g, p, nullptr, -1.0f, false, false)->index, 2);
    Link(g, 1, 3);
    EXPECT_EQ(FindLocallyVisibleVertex(&g, p, nullptr, -1.0f, true, false)->index, 1);
    EXPECT_EQ(FindLocallyVisibleVertex(&g, p, nullptr, -1.0f, false, true)->index, 3);
}

TEST_F(VertexSearchTest, LocallyVisibleVertexHonoursWalls) {
    CSpatialGraph g;
    g.SetCoverageDistance(20.0f);
    At(g, 3, 0, 0);  // behind the wall, nearest
    At(g, -6, 0, 0); // free
    At(g, 0, 0, 8);  // free, farther
    Wall(1.0f, 2.0f);
    Walker walker(1.0f);
    CVector3 p(0, 0, 0);
    EXPECT_EQ(FindLocallyVisibleVertex(&g, p, &walker, -1.0f, false, false)->index, 1);
    EXPECT_FLOAT_EQ(FakeHost::Get().lastRadius, 0.5f); // half the entity's width
    EXPECT_EQ(FakeHost::Get().lastSweptMode, 2);
    // Every vertex in range blocked: the nearest in range all the same.
    Wall(-7.0f, -5.0f);
    FakeHost::Get().boxes.push_back({CVector3(-1, -1, 5), CVector3(1, 1, 6)});
    EXPECT_EQ(FindLocallyVisibleVertex(&g, p, &walker, -1.0f, false, false)->index, 0);
    // Only vertices that would be nearer than the best so far are tested.
    FakeHost::Get().boxes.clear();
    FakeHost::Get().sweptTests = 0;
    EXPECT_EQ(FindLocallyVisibleVertex(&g, p, nullptr, -1.0f, false, false)->index, 0);
    EXPECT_EQ(FakeHost::Get().sweptTests, 1u);
    EXPECT_EQ(FakeHost::Get().lastRadius, 0.0f); // no width attribute
}

// A vertex closer than a tenth of "OneMeter" (10 here) ends the walk.
TEST_F(VertexSearchTest, LocallyVisibleVertexStopsAtAVeryNearVertex) {
    CSpatialGraph g;
    g.SetCoverageDistance(20.0f);
    At(g, 0.9f, 0, 0);
    At(g, 0, 0, 0);
    EXPECT_EQ(FindLocallyVisibleVertex(&g, CVector3(0, 0, 0), nullptr, -1.0f, false, false)->index,
              0);
    At(g, 1.1f, 0, 0);
    // Exactly a tenth of "OneMeter" away does not stop the walk.
    CSpatialGraph edge;
    edge.SetCoverageDistance(20.0f);
    At(edge, 1, 0, 0);
    At(edge, 0.5f, 0, 0);
    EXPECT_EQ(
        FindLocallyVisibleVertex(&edge, CVector3(0, 0, 0), nullptr, -1.0f, false, false)->index, 1);
    CSpatialGraph far;
    far.SetCoverageDistance(20.0f);
    At(far, 1.1f, 0, 0);
    At(far, 0, 0, 0);
    EXPECT_EQ(
        FindLocallyVisibleVertex(&far, CVector3(0, 0, 0), nullptr, -1.0f, false, false)->index, 1);
}

// Candidates hold every vertex inside the box, and nothing beyond the next run of equal
// coordinates outside each face.
TEST_F(VertexSearchTest, CandidatesAgainstBruteForce) {
    CSpatialGraph g;
    std::mt19937 rng(41);
    std::uniform_int_distribution<int> u(0, 60); // whole coordinates: many equal values
    for (int i = 0; i < 500; ++i)
        At(g, static_cast<float>(u(rng)), static_cast<float>(u(rng) / 6),
           static_cast<float>(u(rng)));
    g.SetCoverageDistance(7.0f);
    CFindNearestData data(&g);
    ASSERT_TRUE(data.Compute());
    auto coord = [&g](int32_t v, int a) {
        const CVector3& p = g.GetVertex(v)->data.position;
        return a == 0 ? p.x : a == 1 ? p.y : p.z;
    };
    for (int q = 0; q < 300; ++q) {
        CVector3 p(u(rng) + 0.5f * (q % 3), static_cast<float>(u(rng) / 6),
                   u(rng) - 0.25f * (q % 2));
        const float half[3] = {7.0f, 2.0f, 7.0f};
        const float c[3] = {p.x, p.y, p.z};
        const int32_t* list = nullptr;
        uint32_t n = data.GetCandidates(p, 2.0f, list);
        std::set<int32_t> got(list, list + n);
        ASSERT_EQ(got.size(), n);
        // The allowed band on each axis: the box, widened to the nearest value outside it.
        float lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            lo[a] = c[a] - half[a];
            hi[a] = c[a] + half[a];
            float below = -INFINITY, above = INFINITY;
            for (int32_t v = 0; v < 500; ++v) {
                float x = coord(v, a);
                if (x < lo[a])
                    below = std::max(below, x);
                if (x > hi[a])
                    above = std::min(above, x);
            }
            lo[a] = std::isinf(below) ? lo[a] : below;
            hi[a] = std::isinf(above) ? hi[a] : above;
        }
        for (int32_t v = 0; v < 500; ++v) {
            bool inside = true, band = true;
            for (int a = 0; a < 3; ++a) {
                float x = coord(v, a);
                inside = inside && x >= c[a] - half[a] && x <= c[a] + half[a];
                band = band && x >= lo[a] && x <= hi[a];
            }
            if (inside) {
                EXPECT_TRUE(got.count(v)) << q << " " << v;
            }
            if (got.count(v)) {
                EXPECT_TRUE(band) << q << " " << v;
            }
        }
    }
}

TEST_F(VertexSearchTest, CandidateEdgeCases) {
    CSpatialGraph g;
    g.SetCoverageDistance(5.0f);
    At(g, 0, 0, 0);
    CFindNearestData one(&g);
    ASSERT_TRUE(one.Compute());
    const int32_t* list = nullptr;
    EXPECT_EQ(one.GetCandidates(CVector3(1, 0, 1), 1.0f, list), 1u);
    EXPECT_EQ(list[0], 0);
    EXPECT_EQ(one.GetCandidates(CVector3(6, 0, 0), 1.0f, list), 0u); // lower bound past it
    EXPECT_EQ(one.GetCandidates(CVector3(-6, 0, 0), 1.0f, list), 0u);

    // Near in x and z but outside the vertical range.
    At(g, 1, 10, 1);
    At(g, 2, 10, 0);
    CFindNearestData data(&g);
    ASSERT_TRUE(data.Compute());
    EXPECT_EQ(data.GetCandidates(CVector3(1, 30, 1), 2.0f, list), 0u);

    // A run of equal x at the box's face comes in or stays out whole.
    CSpatialGraph run;
    run.SetCoverageDistance(2.0f);
    for (int i = 0; i < 5; ++i)
        At(run, 2.0f, 0, static_cast<float>(i) * 0.1f);
    At(run, 0, 0, 0);
    At(run, 2.9f, 0, 0);
    At(run, 9, 0, 0);
    CFindNearestData runs(&run);
    ASSERT_TRUE(runs.Compute());
    uint32_t n = runs.GetCandidates(CVector3(0, 0, 0), 1.0f, list);
    std::set<int32_t> got(list, list + n);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(got.count(i));
    EXPECT_TRUE(got.count(5));
    EXPECT_FALSE(got.count(7));
}

// Each bound takes the nearer of the two places it ends between, the upper one on a tie:
// vertices at x = 0 and 10, boxes of half-size 3 around x.
TEST_F(VertexSearchTest, CandidateBoundsTakeTheNearerPlace) {
    CSpatialGraph g;
    g.SetCoverageDistance(3.0f);
    At(g, 0, 0, 0);
    At(g, 10, 0, 0);
    CFindNearestData data(&g);
    ASSERT_TRUE(data.Compute());
    const struct {
        float x;
        std::vector<int32_t> expected;
    } cases[] = {
        {1, {0}},    // upper bound 4 nearer 0
        {2, {0, 1}}, // upper bound 5 halfway: the upper place
        {7, {0, 1}}, // lower bound 4 nearer 0
        {8, {1}},    // lower bound 5 halfway: the upper place
        {9, {1}},    // lower bound 6 nearer 10
    };
    for (const auto& c : cases) {
        const int32_t* list = nullptr;
        uint32_t n = data.GetCandidates(CVector3(c.x, 0, 0), 1.0f, list);
        EXPECT_EQ(std::vector<int32_t>(list, list + n), c.expected) << c.x;
    }
}

// The candidates come in the order of the axis with the narrowest range (z with the fourth
// vertex far along z), the earlier axis on a tie (x without it).
TEST_F(VertexSearchTest, CandidatesFollowTheNarrowestAxis) {
    for (bool far : {true, false}) {
        CSpatialGraph g;
        g.SetCoverageDistance(1.5f);
        At(g, 0, 0, 0);
        At(g, 1.2f, 0, 0.5f);
        At(g, 0.8f, 0, 1);
        if (far)
            At(g, 1, 0, 50);
        CFindNearestData data(&g);
        ASSERT_TRUE(data.Compute());
        const int32_t* list = nullptr;
        uint32_t n = data.GetCandidates(CVector3(1, 0, 0.5f), 1.0f, list);
        EXPECT_EQ(std::vector<int32_t>(list, list + n),
                  far ? (std::vector<int32_t>{0, 1, 2}) : (std::vector<int32_t>{0, 2, 1}));
    }
}

TEST_F(VertexSearchTest, NearestVertexOptAgainstBruteForce) {
    CSpatialGraph g;
    RandomGraph(g, 400, 1200, 43);
    g.SetCoverageDistance(12.0f);
    CFindNearestData data(&g);
    ASSERT_TRUE(data.Compute());
    std::mt19937 rng(44);
    std::uniform_real_distribution<float> u(0.0f, 100.0f);
    int found = 0;
    for (int q = 0; q < 300; ++q) {
        CVector3 p(u(rng), u(rng) * 0.1f, u(rng));
        CGraphVertex* opt = FindNearestVertexOpt(p, nullptr, 3.0f, &data, true, false);
        // The nearest vertex with out-edges strictly inside the box.
        CGraphVertex* brute = nullptr;
        for (int32_t v = 0; v < 400; ++v) {
            CGraphVertex* x = g.GetVertex(v);
            const CVector3& c = x->data.position;
            if (x->GetOutEdgeCount() == 0 || std::fabs(c.x - p.x) > 12.0f ||
                std::fabs(c.z - p.z) > 12.0f || std::fabs(c.y - p.y) > 3.0f)
                continue;
            if (!brute || SquaredDistance(p, c) < SquaredDistance(p, brute->data.position))
                brute = x;
        }
        if (brute) {
            ASSERT_NE(opt, nullptr);
            EXPECT_LE(SquaredDistance(p, opt->data.position),
                      SquaredDistance(p, brute->data.position));
            ++found;
        }
        if (opt) {
            EXPECT_GT(opt->GetOutEdgeCount(), 0);
        }
    }
    EXPECT_GT(found, 100);
}

TEST_F(VertexSearchTest, NearestVertexOptPassabilityAndTheCandidateLimit) {
    CSpatialGraph g;
    g.SetCoverageDistance(10.0f);
    At(g, 2, 0, 0);  // nearest, behind a wall
    At(g, -4, 0, 0); // free
    Wall(1.0f, 1.5f);
    CFindNearestData data(&g);
    ASSERT_TRUE(data.Compute());
    Walker walker(1.0f);
    EXPECT_EQ(FindNearestVertexOpt(CVector3(0, 0, 0), &walker, 1.0f, &data, false, false)->index,
              1);
    EXPECT_EQ(FakeHost::Get().lastSweptMode, 2);
    EXPECT_FLOAT_EQ(FakeHost::Get().lastRadius, 0.5f);
    Wall(-3.5f, -3.0f); // both blocked: the nearest
    EXPECT_EQ(FindNearestVertexOpt(CVector3(0, 0, 0), &walker, 1.0f, &data, false, false)->index,
              0);
    EXPECT_EQ(FindNearestVertexOpt(CVector3(0, 0, 0), &walker, 1.0f, &data, true, false), nullptr);
    EXPECT_EQ(FindNearestVertexOpt(CVector3(0, 0, 0), &walker, 1.0f, nullptr, false, false),
              nullptr);
    FakeHost::Get().boxes.clear();

    // 1,500 candidates along x: only the first 1,000 in x order are looked at.
    CSpatialGraph line;
    line.SetCoverageDistance(10.0f);
    for (int i = 0; i < 1500; ++i)
        At(line, static_cast<float>(i) * 0.001f, 0, 0);
    CFindNearestData lineData(&line);
    ASSERT_TRUE(lineData.Compute());
    const int32_t* list = nullptr;
    ASSERT_EQ(lineData.GetCandidates(CVector3(1.499f, 0, 0), 1.0f, list), 1500u);
    EXPECT_EQ(
        FindNearestVertexOpt(CVector3(1.499f, 0, 0), nullptr, 1.0f, &lineData, false, false)->index,
        999);
}

TEST_F(VertexSearchTest, ComputeRefusesGraphsWithHoles) {
    CSpatialGraph g;
    RandomGraph(g, 10, 30, 45);
    g.RemoveVertex(4);
    EXPECT_FALSE(CFindNearestData(&g).Compute());
    EXPECT_FALSE(CAccessWaysData(&g).Compute());
}

// V = 0 sees 1 but not 2 (a wall between 1 and 2): the edge 2 -> 1 is an access way of 0,
// the edge 1 -> 2 is not.
TEST_F(VertexSearchTest, AccessWays) {
    CSpatialGraph g;
    At(g, 0, 0, 0);
    At(g, 10, 0, 0);
    At(g, 20, 0, 0);
    Link(g, 0, 1);
    Link(g, 1, 0);
    Link(g, 1, 2); // edge 2
    Link(g, 2, 1); // edge 3
    CAccessWaysData empty(&g);
    CSpatialGraph none;
    EXPECT_FALSE(CAccessWaysData(&none).Compute());
    ASSERT_TRUE(empty.Compute()); // no walls: everything seen, no access way
    for (int v = 0; v < 3; ++v)
        EXPECT_EQ(empty.GetLength(v), 0);

    Wall(14.0f, 16.0f);
    CAccessWaysData ways(&g);
    ASSERT_TRUE(ways.Compute());
    EXPECT_EQ(FakeHost::Get().lastSegmentMode, 1);
    ASSERT_EQ(ways.GetCount(), 3);
    ASSERT_EQ(ways.GetLength(0), 1);
    EXPECT_EQ(ways.GetList(0)[0], 3);
    ASSERT_EQ(ways.GetLength(1), 1);
    EXPECT_EQ(ways.GetList(1)[0], 3);
    ASSERT_EQ(ways.GetLength(2), 1);
    EXPECT_EQ(ways.GetList(2)[0], 2);

    CSpatialGraph lone;
    At(lone, 0, 0, 0);
    EXPECT_FALSE(CAccessWaysData(&lone).Compute()); // no edges
}

TEST_F(VertexSearchTest, DebugDraw) {
    CPathBuffer b;
    b.Resize(3);
    b.DebugDraw();
    EXPECT_TRUE(FakeHost::Get().lines.empty());
    EXPECT_TRUE(FakeHost::Get().crosses.empty());
    Marker object;
    b.count = 3;
    for (int i = 0; i < 3; ++i) {
        b.positions[i] = CVector3(static_cast<float>(i), 0, 0);
        b.pathObjects[i] = nullptr;
    }
    b.pathObjects[1] = &object;
    b.DebugDraw();
    const auto& lines = FakeHost::Get().lines;
    const auto& crosses = FakeHost::Get().crosses;
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].from, CVector3(0, 0, 0));
    EXPECT_EQ(lines[0].to, CVector3(1, 0, 0));
    EXPECT_EQ((std::vector<int>{lines[0].r, lines[0].g, lines[0].b}),
              (std::vector<int>{255, 255, 255}));
    EXPECT_EQ((std::vector<int>{lines[1].r, lines[1].g, lines[1].b}),
              (std::vector<int>{50, 175, 50}));
    ASSERT_EQ(crosses.size(), 3u);
    EXPECT_EQ((std::vector<int>{crosses[0].r, crosses[0].g, crosses[0].b}),
              (std::vector<int>{0, 255, 255}));
    EXPECT_EQ(crosses[2].at, CVector3(2, 0, 0));
    EXPECT_EQ((std::vector<int>{crosses[2].r, crosses[2].g, crosses[2].b}),
              (std::vector<int>{0, 255, 0}));

    FakeHost::Get().ResetCounters();
    b.count = 1;
    b.DebugDraw();
    EXPECT_TRUE(FakeHost::Get().lines.empty());
    ASSERT_EQ(FakeHost::Get().crosses.size(), 1u);
    EXPECT_EQ(FakeHost::Get().crosses[0].g, 255);
    EXPECT_EQ(FakeHost::Get().crosses[0].r, 0);
}

} // namespace
