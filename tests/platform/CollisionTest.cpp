// Segment and sphere queries against a brute-force reference on random triangle soups, and the
// edge cases: segment ends, zero length, both sides, shared edges, skipped triangles, rebuilds.

#include "platform/engine/collision/Collision.h"
#include "platform/engine/collision/CollisionMesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace Engine;

namespace {

// ---- The reference, in double, by another route than the code under test ----------------------

struct Dv {
    double x, y, z;
};
Dv D(V3 v) { return {v.x, v.y, v.z}; }
Dv operator-(Dv a, Dv b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Dv operator+(Dv a, Dv b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Dv operator*(Dv a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(Dv a, Dv b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Dv Cross(Dv a, Dv b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Len(Dv a) { return std::sqrt(Dot(a, a)); }

// Plane crossing, then the point's side of each edge. `margin` is how far the answer is from
// flipping (edge distance, or fraction distance from an end); near 0 the case is ambiguous.
struct RefHit {
    // A result that skips every update still reads as a miss, and the huge margin means "not near
    // any flip" until it is narrowed.
    bool hit = false;
    double t = 0.0, margin = 1e9;
};
// Solves n·(from + t·d) = n·A for t, then tests the crossing point against each edge. For a
// segment from y = 1 to y = -1 over a floor at y = 0, the numerator is -1 and the denominator -2
// (times the normal's length), so t = 0.5. Triangle and segment must both have length, since their
// sizes are divisors.
RefHit RefSegment(V3 from, V3 to, V3 a, V3 b, V3 c) {
    RefHit r;
    const Dv o = D(from), d = D(to) - o, A = D(a), B = D(b), C = D(c);
    const Dv n = Cross(B - A, C - A);
    const double nl = Len(n), denom = Dot(n, d);
    const double cosine = std::fabs(denom) / (nl * Len(d));
    if (cosine < 1e-6) { // parallel: leave it out
        // Zero margin is below the 1e-4 limit in SegmentsMatchBruteForce, so a near-parallel
        // triangle takes the whole segment out of the comparison rather than counting as a miss.
        r.margin = 0.0;
        return r;
    }
    const double t = Dot(n, A - o) / denom;
    const Dv p = o + d * t;
    double edge = 1e9;
    bool inside = true;
    const Dv corners[3] = {A, B, C};
    for (int k = 0; k < 3; ++k) {
        const Dv e0 = corners[k], e1 = corners[(k + 1) % 3];
        // Dividing by both lengths turns the triple product into the signed distance from the
        // edge's line, in world units. It is positive inside for either winding, because n turns
        // over together with the edge directions.
        const double side = Dot(n, Cross(e1 - e0, p - e0)) / (nl * Len(e1 - e0));
        // The absolute value matters: a point just outside an edge is as uncertain as one just
        // inside.
        edge = std::min(edge, std::fabs(side));
        inside = inside && side >= 0.0;
    }
    // Both ends count as part of the segment, and so do points exactly on an edge.
    r.hit = inside && t >= 0.0 && t <= 1.0;
    r.t = t;
    // The nearer to parallel, the less certain the crossing point.
    r.margin = std::min({edge, std::fabs(t) * Len(d), std::fabs(1.0 - t) * Len(d)}) * cosine;
    return r;
}

// Projects p on the line through a and b and clamps the result to the segment, so points past an
// end measure to that end. With a = 0, b = 2 and p = 3 on one axis, s = 6 / 4 = 1.5 becomes 1 and
// the distance is 1. The ends must differ, or the division is 0 / 0.
double PointSegment(Dv p, Dv a, Dv b) {
    const Dv ab = b - a;
    const double s = std::clamp(Dot(p - a, ab) / Dot(ab, ab), 0.0, 1.0);
    return Len(p - (a + ab * s));
}
// Distance from p to the triangle: to the plane when the foot is inside, else to the edges.
double RefDistance(V3 point, V3 a, V3 b, V3 c) {
    const Dv p = D(point), A = D(a), B = D(b), C = D(c);
    const Dv n = Cross(B - A, C - A) * (1.0 / Len(Cross(B - A, C - A)));
    const double h = Dot(p - A, n);
    // Subtracting h times n lands on the plane only because n was scaled to unit length above.
    const Dv foot = p - n * h;
    const bool inside = Dot(n, Cross(B - A, foot - A)) >= 0 && Dot(n, Cross(C - B, foot - B)) >= 0 &&
                        Dot(n, Cross(A - C, foot - C)) >= 0;
    if (inside)
        return std::fabs(h);
    // With the foot outside, the closest point of the triangle lies on its border, so the smallest
    // of the three edge distances is the answer.
    return std::min({PointSegment(p, A, B), PointSegment(p, B, C), PointSegment(p, C, A)});
}

// The corner order picks the side: (-1,0,-1), (1,0,1), (1,0,-1) gives the cross product (0,4,0)
// and so the normal (0,1,0). Swapping two corners would turn it downward.
Dv RefNormal(V3 a, V3 b, V3 c) {
    const Dv n = Cross(D(b) - D(a), D(c) - D(a));
    return n * (1.0 / Len(n));
}

// ---- Fixtures --------------------------------------------------------------------------------

void AddTriangle(Geometry* g, V3 a, V3 b, V3 c) {
    // Taken before the insert, so it is the index of the first new corner. Each triangle gets
    // three positions of its own: the third one added to an empty geometry uses 6, 7 and 8. The
    // version is not raised here, so the tests fill a geometry before they query it.
    const uint32_t base = uint32_t(g->positions.size());
    g->positions.insert(g->positions.end(), {a, b, c});
    Triangle t;
    t.v[0] = base;
    t.v[1] = base + 1;
    t.v[2] = base + 2;
    g->triangles.push_back(t);
}

V3 Corner(const Geometry& g, size_t t, int k) { return g.positions[g.triangles[t].v[k]]; }

// The triangle is held by value, so it can still be read after the query that reported it has
// returned.
struct Recorded {
    CollisionTriangle triangle;
    float distance;
};
// The data pointer must be a std::vector<Recorded>. Returning the triangle asks for the next one;
// a null return would end the query, as StopAfterTwo shows below.
CollisionTriangle* Record(CollisionTriangle* t, float distance, void* data) {
    static_cast<std::vector<Recorded>*>(data)->push_back({*t, distance});
    return t;
}

struct Soup {
    const char* name;
    int triangles;
    // This is the largest offset of the second and third corners from the first along each axis,
    // so those corners may lie outside the box and an edge between them may span twice this value.
    float size; // of each triangle, in a box of 10
};
// GoogleTest builds the test's name from this, so soup names must hold only letters, digits and
// underscores and must differ from each other.
std::string SoupName(const testing::TestParamInfo<Soup>& info) { return info.param.name; }

// Each test gets one soup and the same 300 segments, both drawn from one generator. Adding a draw
// in the middle of SetUp would therefore change everything that is drawn after it.
class CollisionSoupTest : public testing::TestWithParam<Soup> {
protected:
    void SetUp() override {
        // A fixed seed makes a failure repeatable, and adding the count gives each soup its own
        // sequence: 1238, 1834 and 1434 for the three sizes in use.
        std::mt19937 rng(1234u + unsigned(GetParam().triangles));
        std::uniform_real_distribution<float> box(-5.0f, 5.0f), off(-GetParam().size, GetParam().size);
        for (int i = 0; i < GetParam().triangles; ++i) {
            const V3 a{box(rng), box(rng), box(rng)};
            AddTriangle(&geometry, a, a + V3{off(rng), off(rng), off(rng)}, a + V3{off(rng), off(rng), off(rng)});
        }
        for (int i = 0; i < 300; ++i) {
            // The factor widens the range to -7..7, so some segments begin or end outside the box
            // of first corners.
            const V3 from{box(rng) * 1.4f, box(rng) * 1.4f, box(rng) * 1.4f};
            const V3 to{box(rng) * 1.4f, box(rng) * 1.4f, box(rng) * 1.4f};
            segments.push_back({from, to});
        }
    }
    Geometry geometry;
    std::vector<std::pair<V3, V3>> segments;
};

// Nearest, any and every hit agree with the reference; a segment near an edge or an end, or
// with two hits at nearly the same fraction, is left out.
TEST_P(CollisionSoupTest, SegmentsMatchBruteForce) {
    // Counts the segments really compared, so that the test cannot pass by leaving out nearly all
    // of them.
    int compared = 0;
    for (const auto& [from, to] : segments) {
        std::vector<std::pair<double, uint32_t>> expected;
        bool ambiguous = false;
        for (size_t t = 0; t < geometry.triangles.size(); ++t) {
            const RefHit r = RefSegment(from, to, Corner(geometry, t, 0), Corner(geometry, t, 1), Corner(geometry, t, 2));
            // One doubtful triangle is enough to drop the segment, because the number of hits, and
            // not just the nearest one, is compared below.
            ambiguous = ambiguous || r.margin < 1e-4;
            if (r.hit)
                expected.push_back({r.t, uint32_t(t)});
        }
        // Pairs sort by fraction first, which is the order in which the line query has to report
        // its hits.
        std::sort(expected.begin(), expected.end());
        for (size_t i = 1; i < expected.size(); ++i)
            ambiguous = ambiguous || expected[i].first - expected[i - 1].first < 1e-5;
        if (ambiguous)
            continue;
        ++compared;

        SegmentHit hit;
        const bool nearest = IntersectGeometryLine(&geometry, from, to, &hit);
        ASSERT_EQ(nearest, !expected.empty());
        ASSERT_EQ(IsGeometryLineBlocked(&geometry, from, to), nearest);
        std::vector<Recorded> all;
        ForAllGeometryIntersections(&geometry, LinePrimitive(from, to), Record, &all);
        ASSERT_EQ(all.size(), expected.size());
        for (size_t i = 0; i < all.size(); ++i) {
            EXPECT_EQ(all[i].triangle.index, expected[i].second);
            // For a line primitive the reported distance is the fraction along the segment, not a
            // length.
            EXPECT_NEAR(all[i].distance, expected[i].first, 1e-5);
        }
        if (!nearest)
            continue;
        const uint32_t t = expected[0].second;
        EXPECT_EQ(hit.triangle.index, t);
        EXPECT_NEAR(hit.fraction, expected[0].first, 1e-5);
        const Dv n = RefNormal(Corner(geometry, t, 0), Corner(geometry, t, 1), Corner(geometry, t, 2));
        EXPECT_NEAR(hit.normal.x, n.x, 1e-5);
        EXPECT_NEAR(hit.normal.y, n.y, 1e-5);
        EXPECT_NEAR(hit.normal.z, n.z, 1e-5);
        // Compared exactly, unlike the reference normal above: both fields of the hit have to
        // carry the same value.
        EXPECT_EQ(hit.triangle.normal, hit.normal);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(hit.triangle.vertices[k], Corner(geometry, t, k));
    }
    // At least 251 of the 300 segments must have been clear enough to compare.
    EXPECT_GT(compared, 250);
}

// Every triangle within the radius is reported once, in triangle order, with distance / radius.
TEST_P(CollisionSoupTest, SpheresMatchBruteForce) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> box(-5.0f, 5.0f), radius(0.05f, 2.0f);
    int contacts = 0;
    for (int i = 0; i < 200; ++i) {
        const Sphere s{{box(rng), box(rng), box(rng)}, radius(rng)};
        std::vector<std::pair<uint32_t, double>> expected;
        bool ambiguous = false;
        for (size_t t = 0; t < geometry.triangles.size(); ++t) {
            const double d = RefDistance(s.center, Corner(geometry, t, 0), Corner(geometry, t, 1), Corner(geometry, t, 2));
            // A surface this close to the sphere's boundary could fall on either side in float,
            // and the contact count would then differ.
            ambiguous = ambiguous || std::fabs(d - s.radius) < 1e-4;
            // Touching counts as contact. The reported value runs from 0 at the centre to 1 at the
            // surface: a triangle 0.5 away from a sphere of radius 2 gives 0.25.
            if (d <= s.radius)
                expected.push_back({uint32_t(t), d / s.radius});
        }
        if (ambiguous)
            continue;
        std::vector<Recorded> all;
        ForAllGeometryIntersections(&geometry, SpherePrimitive(s.center, s.radius), Record, &all);
        ASSERT_EQ(all.size(), expected.size());
        for (size_t k = 0; k < all.size(); ++k) {
            EXPECT_EQ(all[k].triangle.index, expected[k].first);
            EXPECT_NEAR(all[k].distance, expected[k].second, 1e-5);
        }
        contacts += int(all.size());
    }
    // Summed over all spheres, this keeps the test from passing on empty lists alone; the soup of
    // four triangles has to reach it too.
    EXPECT_GT(contacts, 10);
}

// The same soup as a world of three sectors answers the same, with the sectors named.
TEST_P(CollisionSoupTest, WorldOfSectorsMatchesOneGeometry) {
    // Triangles are dealt out in turn, which makes the mapping computable: triangle 7 goes to part
    // 7 % 3 = 1, after 1 and 4, and so has index 7 / 3 = 2 there.
    Geometry parts[3];
    for (size_t t = 0; t < geometry.triangles.size(); ++t)
        AddTriangle(&parts[t % 3], Corner(geometry, t, 0), Corner(geometry, t, 1), Corner(geometry, t, 2));
    World world;
    for (Geometry& g : parts)
        world.sectors.push_back({&g});
    for (const auto& [from, to] : segments) {
        // No segment is left out as ambiguous here, since both answers come from the code under
        // test on the same corners and have to agree even in close cases.
        SegmentHit one, many;
        const bool hit = IntersectGeometryLine(&geometry, from, to, &one);
        ASSERT_EQ(IntersectWorldLine(&world, from, to, &many), hit);
        ASSERT_EQ(IsWorldLineBlocked(&world, from, to), hit);
        std::vector<Recorded> a, b;
        ForAllGeometryIntersections(&geometry, LinePrimitive(from, to), Record, &a);
        ForAllWorldIntersections(&world, LinePrimitive(from, to), Record, &b);
        ASSERT_EQ(a.size(), b.size());
        // Comparing position by position also demands that hits from different sectors are merged
        // into one fraction order, not listed sector by sector.
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(b[i].triangle.sector, int(a[i].triangle.index % 3));
            EXPECT_EQ(b[i].triangle.index, a[i].triangle.index / 3);
            EXPECT_EQ(b[i].triangle.geometry, &parts[a[i].triangle.index % 3]);
            EXPECT_FLOAT_EQ(b[i].distance, a[i].distance);
        }
        if (hit) {
            EXPECT_FLOAT_EQ(many.fraction, one.fraction);
            EXPECT_EQ(many.normal, one.normal);
        }
    }
    // The sectors point at the local parts, so the list is emptied before the world is destroyed.
    world.sectors.clear();
}

INSTANTIATE_TEST_SUITE_P(Soups, CollisionSoupTest,
                         testing::Values(Soup{"Few", 4, 4.0f}, Soup{"Many", 600, 1.0f}, Soup{"Large", 200, 6.0f}),
                         SoupName);

TEST(CollisionMeshTest, FewTrianglesAreSearchedWithoutBvh) {
    Geometry g;
    // The loop runs to kSmallMesh inclusive and so adds one triangle more than the limit, which
    // lets the same arrays serve both sides of it.
    for (size_t i = 0; i <= CollisionMesh::kSmallMesh; ++i)
        AddTriangle(&g, {float(i), 0, 0}, {float(i) + 1, 0, 0}, {float(i), 0, 1});
    // The count is one short of what the array holds: exactly kSmallMesh triangles must still do
    // without the BVH, and one more must switch to it.
    CollisionPart part{g.positions.data(), g.positions.size(), g.triangles.data(), CollisionMesh::kSmallMesh};
    EXPECT_FALSE(CollisionMesh({part}).UsesBvh());
    part.triangleCount = g.triangles.size();
    EXPECT_TRUE(CollisionMesh({part}).UsesBvh());
}

// ---- Edge cases, on both search paths ----------------------------------------------------------

// A 2 x 2 floor at y = 0 made of two triangles with normals up, and a wall standing on its edge
// at z = 1; with the parameter, far triangles that make the mesh big enough for the BVH.
class CollisionEdgeTest : public testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // The floor's two triangles meet on the diagonal x = z; this one covers x >= z and the
        // next x <= z. The sphere cases below depend on that split.
        AddTriangle(&floor, {-1, 0, -1}, {1, 0, 1}, {1, 0, -1});
        AddTriangle(&floor, {-1, 0, -1}, {-1, 0, 1}, {1, 0, 1});
        AddTriangle(&floor, {-1, 0, 1}, {1, 0, 1}, {1, 2, 1});
        AddTriangle(&floor, {-1, 0, 1}, {1, 2, 1}, {-1, 2, 1});
        // These lie around x = 100 and y = 50, out of reach of the queries below, so both
        // parameter values must give identical answers.
        if (GetParam())
            for (int i = 0; i < 20; ++i)
                AddTriangle(&floor, {100.0f + i, 50, 0}, {101.0f + i, 50, 0}, {100.0f + i, 51, 0});
    }
    // Holds the wall and the far triangles as well as the floor.
    Geometry floor;
};

struct SegmentCase {
    const char* name;
    V3 from, to;
    bool hit;
    // Read only when a hit is expected.
    float fraction;
};

// Each case goes through the nearest, blocked and all-hits queries, which must agree. The
// fractions follow from the heights: going from y = -1 to y = 3 meets the floor after 1 of 4
// units, at 0.25. Segments lying in a triangle's plane do not hit it, which is why the crease case
// at z = 1 yields the floor and not the wall.
TEST_P(CollisionEdgeTest, SegmentCases) {
    const SegmentCase cases[] = {
        {"from above", {0.3f, 1, 0.2f}, {0.3f, -1, 0.2f}, true, 0.5f},
        {"from below: the other side", {0.3f, -1, 0.2f}, {0.3f, 3, 0.2f}, true, 0.25f},
        {"ends on the floor", {0.3f, 2, 0.2f}, {0.3f, 0, 0.2f}, true, 1.0f},
        {"starts on the floor", {0.3f, 0, 0.2f}, {0.3f, 2, 0.2f}, true, 0.0f},
        {"ends just short", {0.3f, 2, 0.2f}, {0.3f, 0.001f, 0.2f}, false, 0},
        {"near its end", {0.3f, 1, 0.2f}, {0.3f, -0.00002f, 0.2f}, true, 1.0f / 1.00002f},
        {"zero length on the floor", {0.3f, 0, 0.2f}, {0.3f, 0, 0.2f}, false, 0},
        {"in the floor's plane", {-2, 0, 0.1f}, {2, 0, 0.1f}, false, 0},
        {"through the shared diagonal", {0.25f, 1, 0.25f}, {0.25f, -1, 0.25f}, true, 0.5f},
        {"through a shared corner", {1, 1, 1}, {1, -1, 1}, true, 0.5f},
        {"along the floor's far edge", {0.999f, 1, 1}, {0.999f, -1, 1}, true, 0.5f},
        {"into the crease under the wall", {0.5f, 1, 1}, {0.5f, -1, 1}, true, 0.5f},
        {"along the floor's side edge", {1, 1, 0.5f}, {1, -1, 0.5f}, true, 0.5f},
        {"beside the floor", {1.01f, 1, 0}, {1.01f, -1, 0}, false, 0},
        {"not finite", {0.3f, NAN, 0.2f}, {0.3f, -1, 0.2f}, false, 0},
    };
    for (const SegmentCase& c : cases) {
        SCOPED_TRACE(c.name);
        SegmentHit hit;
        ASSERT_EQ(IntersectGeometryLine(&floor, c.from, c.to, &hit), c.hit);
        EXPECT_EQ(IsGeometryLineBlocked(&floor, c.from, c.to), c.hit);
        std::vector<Recorded> all;
        EXPECT_EQ(ForAllGeometryIntersections(&floor, LinePrimitive(c.from, c.to), Record, &all), c.hit);
        // Only emptiness is compared, because a segment through a shared edge or corner may touch
        // more than one triangle.
        EXPECT_EQ(all.empty(), !c.hit);
        if (!c.hit)
            continue;
        EXPECT_NEAR(hit.fraction, c.fraction, 1e-6);
        // The normal follows the winding and is not turned toward the segment's start, so the case
        // from below also expects it to point up.
        EXPECT_EQ(hit.normal, (V3{0, 1, 0}));
        EXPECT_NEAR(all[0].distance, c.fraction, 1e-6);
    }
}

// The counts follow from distances. A centre 0.5 above the diagonal is 0.5 from both floor
// triangles, within 0.6, while the wall is 1 away. Beyond the corner (1,0,1), an offset of 0.3 on
// every axis is about 0.52, just over the radius of 0.5. A zero radius touches nothing, even with
// its centre on the floor.
TEST_P(CollisionEdgeTest, SphereCases) {
    struct Case {
        const char* name;
        Sphere sphere;
        size_t contacts;
    } cases[] = {
        {"resting on both triangles", {{0, 0.5f, 0}, 0.6f}, 2},
        {"above one triangle", {{0.6f, 0.3f, -0.4f}, 0.4f}, 1},
        {"touching one exactly", {{0.3f, 0.5f, 0.2f}, 0.5f}, 1},
        {"beyond an edge, reaching it", {{1.3f, 0, 0.5f}, 0.35f}, 1},
        {"beyond a corner, short of it", {{1.3f, -0.3f, 1.3f}, 0.5f}, 0},
        {"reaching the plane, beside the floor", {{3, 0.1f, 0}, 0.5f}, 0},
        {"zero radius", {{0.3f, 0, 0.2f}, 0.0f}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Recorded> all;
        ForAllGeometryIntersections(&floor, SpherePrimitive(c.sphere.center, c.sphere.radius), Record, &all);
        EXPECT_EQ(all.size(), c.contacts);
        // Distances are divided by the radius, so an exact touch gives 1 and nothing reported may
        // exceed it.
        for (const Recorded& r : all)
            EXPECT_LE(r.distance, 1.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, CollisionEdgeTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Bvh" : "Small"; });

// Triangles without area, with a vertex out of range or a non-finite corner are passed over; the
// others keep their own index.
TEST(CollisionMeshTest, UnusableTrianglesAreSkipped) {
    // Run without and with far triangles, to cover both the plain search and the BVH.
    for (int filler : {0, 20}) {
        Geometry g;
        AddTriangle(&g, {0, 0, 0}, {1, 0, 0}, {2, 0, 0});       // no area
        AddTriangle(&g, {0, 0, 0}, {1, 0, 0}, {0, 0, 1});
        g.triangles.back().v[2] = 1000;                         // out of range
        AddTriangle(&g, {0, 0, 0}, {1, 0, 0}, {0, 0, NAN});     // not finite
        AddTriangle(&g, {-1, 0, -1}, {1, 0, -1}, {0, 0, 1});
        for (int i = 0; i < filler; ++i)
            AddTriangle(&g, {100.0f + i, 50, 0}, {101.0f + i, 50, 0}, {100.0f + i, 51, 0});
        SegmentHit hit;
        // The point (0.1, 0, 0.1) would also lie inside the second triangle had its third index
        // not been changed, so a hit on index 3 shows that one was passed over.
        ASSERT_TRUE(IntersectGeometryLine(&g, {0.1f, 1, 0.1f}, {0.1f, -1, 0.1f}, &hit));
        EXPECT_EQ(hit.triangle.index, 3u);
        std::vector<Recorded> all;
        // The centre lies on the line of the triangle without area, which would be reported at
        // distance 0 if it were kept.
        ForAllGeometryIntersections(&g, SpherePrimitive({0.5f, 0, 0}, 0.2f), Record, &all);
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].triangle.index, 3u);
    }
}

// ---- Callbacks ---------------------------------------------------------------------------------

// Three parallel floors at y = 0, 1, 2; a segment down from y = 3 crosses all.
class CollisionCallbackTest : public testing::Test {
protected:
    // Each layer's triangle index equals its height. From y = 3 down to y = -1 the segment is 4
    // long, so layers 2, 1 and 0 are met at 0.25, 0.5 and 0.75, the reverse of their index order.
    void SetUp() override {
        for (int i = 0; i < 3; ++i)
            AddTriangle(&layers, {-1, float(i), -1}, {0, float(i), 1}, {1, float(i), -1});
        world.sectors.push_back({&layers});
    }
    void TearDown() override { world.sectors.clear(); }
    Geometry layers;
    World world;
    const V3 from{0, 3, 0}, to{0, -1, 0};
};

TEST_F(CollisionCallbackTest, ReadyMadeCallbacks) {
    NearestHitRecord nearest;
    EXPECT_TRUE(ForAllWorldIntersections(&world, LinePrimitive(from, to), KeepNearestHitCallback, &nearest));
    EXPECT_TRUE(nearest.hit);
    EXPECT_FLOAT_EQ(nearest.fraction, 0.25f);
    EXPECT_EQ(nearest.triangle.index, 2u);
    EXPECT_EQ(nearest.normal, (V3{0, 1, 0}));

    NearestHitRecord earlier; // an earlier best is kept
    // The stored fraction is the limit to beat: the first layer at 0.25 is not nearer than 0.1, so
    // the record stays as it was.
    earlier.fraction = 0.1f;
    ForAllWorldIntersections(&world, LinePrimitive(from, to), KeepNearestHitCallback, &earlier);
    EXPECT_FALSE(earlier.hit);
    EXPECT_FLOAT_EQ(earlier.fraction, 0.1f);

    bool hit = false;
    // The sphere reaches the layers at y = 1 and y = 2, each 0.5 away. The query returns true even
    // though the callback ended it early.
    EXPECT_TRUE(ForAllWorldIntersections(&world, SpherePrimitive({0, 1.5f, 0}, 0.6f), StopAtFirstHitCallback, &hit));
    EXPECT_TRUE(hit);
    hit = false;
    EXPECT_FALSE(ForAllWorldIntersections(&world, LinePrimitive({5, 3, 0}, {5, -1, 0}), StopAtFirstHitCallback, &hit));
    EXPECT_FALSE(hit);
    // A null world counts as having nothing to hit.
    EXPECT_FALSE(ForAllWorldIntersections(nullptr, LinePrimitive(from, to), StopAtFirstHitCallback, &hit));
}

// Records before it decides, so the second distance is in the list when null is returned.
CollisionTriangle* StopAfterTwo(CollisionTriangle* t, float distance, void* data) {
    auto* seen = static_cast<std::vector<float>*>(data);
    seen->push_back(distance);
    return seen->size() < 2 ? t : nullptr;
}

TEST_F(CollisionCallbackTest, NullStopsInFractionOrder) {
    std::vector<float> seen;
    ForAllWorldIntersections(&world, LinePrimitive(from, to), StopAfterTwo, &seen);
    EXPECT_EQ(seen, (std::vector<float>{0.25f, 0.5f}));
}

// A callback that changes the geometry and queries it again does not pull the mesh it is being
// called from out from under the running query.
CollisionTriangle* MoveAndQuery(CollisionTriangle* t, float, void* data) {
    auto* g = static_cast<Geometry*>(data);
    for (V3& p : g->positions)
        p.y += 10.0f;
    ++g->version;
    // The layers have moved from y = 0..1.1 to 10 or more, above the segment's top at y = 3. With
    // the version raised, this inner query has to see the new positions while the outer one goes
    // on with the old.
    EXPECT_FALSE(IsGeometryLineBlocked(g, {0, 3, 0}, {0, -1, 0}));
    return t;
}

TEST_F(CollisionCallbackTest, CallbackMayChangeAndQueryTheGeometry) {
    Geometry g;
    for (int i = 0; i < 12; ++i)
        AddTriangle(&g, {-1, float(i) * 0.1f, -1}, {1, float(i) * 0.1f, -1}, {0, float(i) * 0.1f, 1});
    EXPECT_TRUE(ForAllGeometryIntersections(&g, LinePrimitive(from, to), MoveAndQuery, &g));
    EXPECT_GT(g.version, 11u); // called for every layer
}

// ---- Rebuilds ------------------------------------------------------------------------------------

TEST(CollisionCacheTest, RebuiltWhenTheVersionChanges) {
    for (int filler : {0, 20}) {
        Geometry g;
        AddTriangle(&g, {-1, 0, -1}, {1, 0, -1}, {0, 0, 1});
        for (int i = 0; i < filler; ++i)
            AddTriangle(&g, {100.0f + i, 50, 0}, {101.0f + i, 50, 0}, {100.0f + i, 51, 0});
        World world;
        world.sectors.push_back({&g});
        const V3 from{0, 1, 0}, to{0, -1, 0};
        ASSERT_TRUE(IsGeometryLineBlocked(&g, from, to));
        ASSERT_TRUE(IsWorldLineBlocked(&world, from, to));

        // The first triangle added owns positions 0 to 2, so this lifts just that one out of the
        // segment's range.
        for (int k = 0; k < 3; ++k)
            g.positions[k].y = 5.0f; // not announced: the cached meshes still answer
        EXPECT_TRUE(IsGeometryLineBlocked(&g, from, to));
        EXPECT_TRUE(IsWorldLineBlocked(&world, from, to));

        // Raising the geometry's version is enough for the world's mesh as well; the world's own
        // version is untouched here.
        ++g.version; // announced: both rebuild
        EXPECT_FALSE(IsGeometryLineBlocked(&g, from, to));
        EXPECT_FALSE(IsWorldLineBlocked(&world, from, to));
        SegmentHit hit;
        EXPECT_TRUE(IntersectWorldLine(&world, {0, 6, 0}, {0, 4, 0}, &hit));
        // Going from y = 6 to y = 4 meets the moved triangle at y = 5, halfway.
        EXPECT_FLOAT_EQ(hit.fraction, 0.5f);

        Geometry other; // a sector replaced, with the world's version bumped
        AddTriangle(&other, {-1, 2, -1}, {1, 2, -1}, {0, 2, 1});
        world.sectors[0].geometry = &other;
        // Pointing a sector at another geometry is a change to the world itself, so it is
        // announced on the world's version.
        ++world.version;
        EXPECT_TRUE(IntersectWorldLine(&world, {0, 3, 0}, {0, 1, 0}, &hit));
        EXPECT_EQ(hit.triangle.geometry, &other);
        world.sectors.clear();
    }
}

} // namespace
