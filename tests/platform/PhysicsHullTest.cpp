// Support points of volumes and convex hulls built from them: a box's hull is its six faces,
// every hull is closed and consistent, degenerate input gives none.

#include "PhysicsTestScene.h"

#include <map>
#include <random>
#include <string>

using namespace Physics;
using namespace PhysicsTest;

namespace {

// Directions spread over the sphere, as a display mesh samples a volume.
std::vector<V3> Directions(int n) {
    // Points on a spiral: z falls in equal steps, which gives equal areas on the sphere, while the
    // angle turns by about 2.4 radians each time so that neighbours do not line up. The half step
    // keeps z off the poles: for 58 directions it starts at 0.983. Each result has unit length
    // because r² + z² = 1.
    std::vector<V3> d;
    const float golden = float(M_PI) * (3.0f - std::sqrt(5.0f));
    for (int i = 0; i < n; ++i) {
        const float z = 1.0f - 2.0f * (float(i) + 0.5f) / float(n), r = std::sqrt(1.0f - z * z);
        d.push_back(V3(r * std::cos(golden * float(i)), r * std::sin(golden * float(i)), z));
    }
    return d;
}

// The points of a volume's display hull: support point plus margin along each direction.
std::vector<V3> HullPoints(const Volume* v, const Matrix& m, float margin) {
    // Many directions may share a support point. For a box with no margin the 58 points are just
    // its 8 corners repeated, so the hull builder has to cope with duplicates. A margin pushes
    // them apart again, since each moves along its own direction.
    std::vector<V3> points;
    for (V3 d : Directions(58)) {
        V3 p;
        EXPECT_TRUE(GetVolumeSupportPoint(v, m, d, &p));
        points.push_back(p + d * margin);
    }
    return points;
}

// A turn about a slanted axis keeps a box's faces off the world axes, so that hulls are not tested
// only in the easy aligned position.
Matrix Placed() {
    Matrix m = Engine::RotationMatrix(Engine::Normalize(V3(1, 2, 3)), 40.0f);
    m.pos = V3(3, -1, 2);
    return m;
}

// Checks what every hull must be: faces of 3 or more corners on their plane, wound
// counter-clockwise about a unit outward normal, closed (V - E + F = 2, every edge in two
// faces), faces-at-vertex lists that match the faces, and every input point inside.
void ExpectSoundHull(const ConvexHull& h, const std::vector<V3>& input) {
    ASSERT_EQ(h.faces.size(), h.faceNormals.size());
    ASSERT_EQ(h.vertexFaces.size(), h.vertices.size());
    // Counts the faces at each edge. The smaller index comes first in the key, so the two
    // neighbours, which run along the edge in opposite directions, add to the same entry.
    std::map<std::pair<int, int>, int> edges;
    for (size_t f = 0; f < h.faces.size(); ++f) {
        const std::vector<int>& face = h.faces[f];
        const V3 n = h.faceNormals[f];
        ASSERT_GE(face.size(), 3u);
        EXPECT_NEAR(Engine::Length(n), 1.0f, 1e-5f);
        const V3 a = h.vertices[size_t(face[0])];
        for (size_t k = 0; k < face.size(); ++k) {
            const V3 p = h.vertices[size_t(face[k])], q = h.vertices[size_t(face[(k + 1) % face.size()])];
            EXPECT_NEAR(Engine::Dot(p - a, n), 0.0f, 1e-4f) << "corner off its face plane";
            ++edges[{std::min(face[k], face[(k + 1) % face.size()]), std::max(face[k], face[(k + 1) % face.size()])}];
            // Each fan triangle turns the normal's way.
            if (k + 2 < face.size() + 1 && k >= 1 && k + 1 < face.size()) {
                // The fan triangles are (0, k, k + 1) for k from 1 to size - 2; a four-cornered
                // face has two. Other values of k would include corner 0 twice and give a zero
                // cross product.
                const V3 c = Engine::Cross(p - a, q - a);
                EXPECT_GT(Engine::Dot(c, n), 0.0f) << "face " << f << " wound the wrong way";
            }
            EXPECT_GT(Engine::Dot(p - h.centre, n), 0.0f) << "normal points inward";
        }
        for (const V3& x : input)
            EXPECT_LE(Engine::Dot(x - a, n), 1e-4f) << "an input point lies outside the hull";
    }
    for (const auto& e : edges)
        EXPECT_EQ(e.second, 2) << "edge " << e.first.first << "-" << e.first.second;
    // Euler's formula for a closed surface without holes; a box gives 8 - 12 + 6 = 2.
    EXPECT_EQ(int(h.vertices.size()) - int(edges.size()) + int(h.faces.size()), 2);
    for (size_t v = 0; v < h.vertices.size(); ++v) {
        EXPECT_GE(h.vertexFaces[v].size(), 3u);
        for (int f : h.vertexFaces[v]) {
            const std::vector<int>& face = h.faces[size_t(f)];
            EXPECT_NE(std::find(face.begin(), face.end(), int(v)), face.end());
        }
    }
    // The loop above shows that every listed face really has the vertex. Equal totals then show
    // that none is missing, as long as no list repeats a face. For a box both sides are 24: 8
    // vertices with 3 faces each, 6 faces with 4 corners each.
    size_t listed = 0, corners = 0;
    for (const auto& l : h.vertexFaces)
        listed += l.size();
    for (const auto& f : h.faces)
        corners += f.size();
    EXPECT_EQ(listed, corners);
}

TEST_F(PhysicsFixture, HullOfABoxsSupportPointsIsItsSixFaces) {
    Volume* box = CreateVolume();
    InitBoxVolume(box, 1.0f, 0.5f, 0.25f);
    const Matrix m = Placed();
    const std::vector<V3> points = HullPoints(box, m, 0.0f);
    ConvexHull* h = BuildConvexHullVolume(int(points.size()), points.data());
    ASSERT_NE(h, nullptr);
    ExpectSoundHull(*h, points);
    // Exact counts show that repeated points were merged and that the coplanar triangles of each
    // side were joined into one face with four corners.
    EXPECT_EQ(h->vertices.size(), 8u);
    ASSERT_EQ(h->faces.size(), 6u);
    for (const auto& f : h->faces)
        EXPECT_EQ(f.size(), 4u);
    for (const auto& l : h->vertexFaces)
        EXPECT_EQ(l.size(), 3u);
    // The corners are the box's, the centre its centre, the normals its axes.
    for (const V3& v : h->vertices) {
        // Measured along the box's own axes, a corner lies one half extent out on each, with
        // either sign.
        const V3 local = v - m.pos;
        EXPECT_NEAR(std::fabs(Engine::Dot(local, m.right)), 1.0f, 1e-4f);
        EXPECT_NEAR(std::fabs(Engine::Dot(local, m.up)), 0.5f, 1e-4f);
        EXPECT_NEAR(std::fabs(Engine::Dot(local, m.at)), 0.25f, 1e-4f);
    }
    EXPECT_LT(Engine::Length(h->centre - m.pos), 1e-4f);
    for (const V3& n : h->faceNormals) {
        // For a unit normal the largest of the three components reaches 1 only when it is parallel
        // to one of the box's axes.
        const float along = std::max({std::fabs(Engine::Dot(n, m.right)), std::fabs(Engine::Dot(n, m.up)),
                                      std::fabs(Engine::Dot(n, m.at))});
        EXPECT_NEAR(along, 1.0f, 1e-4f);
    }
    ReleaseConvexHull(h);
    DestroyVolume(box);
}

struct HullCase {
    const char* name;
    int type;
    float margin;
};

class PhysicsHullShapes : public PhysicsFixture, public ::testing::WithParamInterface<HullCase> {};

TEST_P(PhysicsHullShapes, DisplayHullIsClosedAndConsistent) {
    const HullCase& c = GetParam();
    Volume* v = CreateVolume();
    if (c.type == VolumeSphere)
        InitSphereVolume(v, 0.7f);
    else
        InitBoxVolume(v, 1.0f, 0.5f, 0.25f);
    // A box's margin is taken off its core and added back by HullPoints, which rounds the edges
    // within the same outer size. The sphere must keep its radius as tolerance despite the 0 given
    // here: otherwise all its points would fall on the centre and no hull could be built.
    SetVolumeTolerance(v, c.margin);
    const std::vector<V3> points = HullPoints(v, Placed(), GetVolumeTolerance(v));
    ConvexHull* h = BuildConvexHullVolume(int(points.size()), points.data());
    ASSERT_NE(h, nullptr);
    ExpectSoundHull(*h, points);
    EXPECT_GT(h->vertices.size(), 8u); // rounded: many more vertices than a box's corners
    ReleaseConvexHull(h);
    DestroyVolume(v);
}

INSTANTIATE_TEST_SUITE_P(Volumes, PhysicsHullShapes,
                         ::testing::Values(HullCase{"RoundedBox", VolumeBox, 0.05f},
                                           HullCase{"Sphere", VolumeSphere, 0.0f}),
                         [](const ::testing::TestParamInfo<HullCase>& i) { return std::string(i.param.name); });

TEST_F(PhysicsFixture, RandomPointCloudsGiveSoundHulls) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int round = 0; round < 20; ++round) {
        // From 4 points, the fewest that can enclose a volume, up to 99 in the last round. The
        // fixed seed makes a failing round repeatable.
        std::vector<V3> points(size_t(4 + round * 5));
        for (V3& p : points)
            p = V3(u(rng), u(rng) * 0.5f, u(rng) * 2.0f);
        ConvexHull* h = BuildConvexHullVolume(int(points.size()), points.data());
        ASSERT_NE(h, nullptr) << round;
        ExpectSoundHull(*h, points);
        ReleaseConvexHull(h);
    }
}

TEST_F(PhysicsFixture, PointsSpanningNoVolumeGiveNoHull) {
    // Each set fails in its own way: all in one plane, all on one line, a single repeated point,
    // and a coordinate that is not a number. The tetrahedron is sound, and fails only when its
    // count is cut to 3.
    const V3 square[] = {V3(0, 0, 0), V3(1, 0, 0), V3(1, 0, 1), V3(0, 0, 1), V3(0.5f, 0, 0.5f)};
    const V3 line[] = {V3(0, 0, 0), V3(1, 1, 1), V3(2, 2, 2), V3(3, 3, 3)};
    const V3 same[] = {V3(1, 2, 3), V3(1, 2, 3), V3(1, 2, 3), V3(1, 2, 3)};
    const V3 nan[] = {V3(0, 0, 0), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, NAN)};
    const V3 tetra[] = {V3(0, 0, 0), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1)};
    EXPECT_EQ(BuildConvexHullVolume(5, square), nullptr);
    EXPECT_EQ(BuildConvexHullVolume(4, line), nullptr);
    EXPECT_EQ(BuildConvexHullVolume(4, same), nullptr);
    EXPECT_EQ(BuildConvexHullVolume(4, nan), nullptr);
    EXPECT_EQ(BuildConvexHullVolume(3, tetra), nullptr);
    EXPECT_EQ(BuildConvexHullVolume(4, nullptr), nullptr);
    // The same four points with the right count are the smallest valid hull, which shows that the
    // refusals above come from the input.
    ConvexHull* h = BuildConvexHullVolume(4, tetra);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->faces.size(), 4u);
    ExpectSoundHull(*h, std::vector<V3>(tetra, tetra + 4));
    ReleaseConvexHull(h);
}

// ---- Support points -----------------------------------------------------------------------------

TEST_F(PhysicsFixture, SupportPointsOfEachVolumeType) {
    const Matrix m = Placed();
    const V3 d = Engine::Normalize(V3(0.3f, -1.0f, 0.2f));
    // The direction in the volume's own axes. The signs of its components pick the box corner that
    // lies farthest along it.
    const V3 local(Engine::Dot(m.right, d), Engine::Dot(m.up, d), Engine::Dot(m.at, d));
    V3 p;

    Volume* sphere = CreateVolume();
    InitSphereVolume(sphere, 2.0f);
    ASSERT_TRUE(GetVolumeSupportPoint(sphere, m, d, &p));
    EXPECT_LT(Engine::Length(p - m.pos), 1e-5f); // the centre: the margin is the radius
    EXPECT_EQ(GetVolumeTolerance(sphere), 2.0f);

    Volume* box = CreateVolume();
    InitBoxVolume(box, 1.0f, 0.5f, 0.25f);
    SetVolumeTolerance(box, 0.1f);
    ASSERT_TRUE(GetVolumeSupportPoint(box, m, d, &p));
    // The support point lies on the core, so the margin of 0.1 comes off each half extent: 1 -
    // 0.1, 0.5 - 0.1 and 0.25 - 0.1. Adding the margin along the direction is left to the caller.
    const V3 corner(local.x > 0 ? 0.9f : -0.9f, local.y > 0 ? 0.4f : -0.4f, local.z > 0 ? 0.15f : -0.15f);
    EXPECT_LT(Engine::Length(p - Engine::TransformPoint(m, corner)), 1e-5f);

    // The fifth point lies inside the tetrahedron of the other four and must change neither the
    // volume nor the support point.
    const V3 pts[] = {V3(0, 0, 0), V3(2, 0, 0), V3(0, 2, 0), V3(0, 0, 2), V3(0.1f, 0.1f, 0.1f)};
    BodyDefinition* def = CreateBodyDefinition();
    Volume* hull = GetBodyDefinitionVolume(def);
    ASSERT_TRUE(InitConvexHullVolume(hull, 5, pts));
    // A negative mass is a density, so at density 1 the effective mass equals the volume: 2 * 2 *
    // 2 / 6 = 1.333.
    SetBodyMass(def, -1.0f, 1);
    EXPECT_NEAR(GetBodyDefinitionEffectiveMass(def), 8.0f / 6.0f, 1e-5f); // the hull's size
    // The direction need not have unit length. The point (0, 0, 2) wins with a product of 0.2,
    // against 0 for the origin and (2, 0, 0); without the small z part these three would tie.
    ASSERT_TRUE(GetVolumeSupportPoint(hull, Matrix(), V3(0, -1, 0.1f), &p));
    EXPECT_EQ(p, V3(0, 0, 2));
    DestroyVolume(hull); // the definition's: nothing happens
    ReleaseBodyDefinition(def);

    Volume* none = CreateVolume();
    Volume* aggregate = CreateVolume();
    InitAggregateVolume(aggregate);
    Volume* tris = CreateVolume();
    Engine::World* level = MakeLevel(Floor(0, 1));
    InitWorldTriangleVolume(tris, level);
    // None of these types has a single convex shape to give a farthest point, so the call reports
    // failure.
    for (Volume* v : {none, aggregate, tris})
        EXPECT_FALSE(GetVolumeSupportPoint(v, m, d, &p)) << GetVolumeType(v);
    // A zero direction and one with NaN in it name no side of the box, so both are refused even
    // for a volume that has support points.
    EXPECT_FALSE(GetVolumeSupportPoint(box, m, V3(), &p));
    EXPECT_FALSE(GetVolumeSupportPoint(box, m, V3(NAN, 0, 1), &p));
    // The hull volume is left out because it belonged to the definition. The level is destroyed
    // only after the triangle volume that was set up on it.
    for (Volume* v : {sphere, box, none, aggregate, tris})
        DestroyVolume(v);
    Engine::DestroyWorld(level);
}

} // namespace
