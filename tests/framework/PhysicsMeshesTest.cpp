// Display meshes of physics volumes (directions, hulls, flat and smooth geometry, placeholders of
// aggregates) and the helpers that place, push and tear down bodies.

#include "framework/physics/PhysicsMeshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

namespace {

using Engine::V3;

// Angle in radians between neighbouring rings of directions; the tests below count polar angles in
// these steps. The shortened value is good to about 1e-6, well inside the 1e-5 tolerances used
// with it.
constexpr float kStep = 0.229797f; // 1.78 / sqrt(60)

// Rounds each point to whole thousandths and puts it in a set, so vertices repeated by several
// triangles fall together and float noise does not matter. The box test's 36 vertices come out as
// 8 entries, and (1, 0.5, 2) becomes {1000, 500, 2000}.
std::set<std::vector<int>> Corners(const std::vector<V3>& points) {
    std::set<std::vector<int>> out;
    for (const V3& p : points)
        out.insert({int(std::lround(p.x * 1000)), int(std::lround(p.y * 1000)),
                    int(std::lround(p.z * 1000))});
    return out;
}

// Takes half extents, so V3(1, 0.5, 2) is a box of 2 x 1 x 4. The caller holds the returned
// definition and has to release it.
Physics::BodyDefinition* Box(V3 half, float tolerance) {
    return CreateBoxBodyDefinition(half.x, half.y, half.z, tolerance);
}

// Gives each test an empty world and turns it into a leak check: whatever the test creates must be
// gone again by TearDown, or one of the live counts differs from the baseline.
class PhysicsMeshesTest : public ::testing::Test {
protected:
    void SetUp() override {
        world = Engine::CreateWorld();
        // Taken as a baseline, not assumed to be zero, so that objects still alive from elsewhere
        // in the process do not fail this test.
        baseline = Physics::GetPhysicsLiveCounts();
    }
    void TearDown() override {
        // The world goes first, so nothing it might still hold can count as live below. Joints are
        // not compared here; the test that creates them checks that count itself.
        Engine::DestroyWorld(world);
        const Physics::PhysicsLiveCounts now = Physics::GetPhysicsLiveCounts();
        EXPECT_EQ(now.volumes, baseline.volumes);
        EXPECT_EQ(now.definitions, baseline.definitions);
        EXPECT_EQ(now.bodies, baseline.bodies);
        EXPECT_EQ(now.hulls, baseline.hulls);
        EXPECT_EQ(now.bulletObjects, baseline.bulletObjects);
    }
    Engine::World* world = nullptr;
    Physics::PhysicsLiveCounts baseline;
};

TEST_F(PhysicsMeshesTest, DirectionTableHoldsFiftyEightUnitVectorsInSevenRows) {
    // A hard stop, because the loop below reads 58 entries through a bare pointer.
    ASSERT_EQ(GetHullDirectionCount(), 58);
    const V3* d = GetHullDirections();
    EXPECT_NEAR(d[0].x, std::sin(kStep), 1e-5f);
    EXPECT_NEAR(d[0].y, 0.0f, 1e-6f);
    EXPECT_NEAR(d[0].z, std::cos(kStep), 1e-5f);
    std::map<int, int> rows; // by polar angle, in rows of 2 steps
    for (int i = 0; i < 58; ++i) {
        EXPECT_NEAR(Engine::Length(d[i]), 1.0f, 1e-5f);
        // Rows lie at polar angles of 1, 3, 5 ... 13 steps, so subtracting 1 and halving gives
        // rows 0 to 6. An angle of 3 steps gives (3 - 1) / 2 = row 1. Rounding absorbs the error
        // of acos.
        rows[int(std::lround((std::acos(d[i].z) / kStep - 1.0f) / 2.0f))]++;
    }
    // The counts add up to 58. Row 0 has three entries, which makes d[3] the first direction of
    // row 1 in the check that follows.
    const std::map<int, int> expected{{0, 3}, {1, 8}, {2, 12}, {3, 13}, {4, 12}, {5, 8}, {6, 2}};
    EXPECT_EQ(rows, expected);
    // Every other row starts one step round.
    EXPECT_NEAR(std::atan2(d[3].y, d[3].x), kStep, 1e-5f);
}

TEST_F(PhysicsMeshesTest, BoxWithoutMarginIsFlatShadedOnItsEightCorners) {
    // Zero tolerance means no rounding margin, which is what selects the flat-shaded mesh here;
    // the next test gives a margin and gets the smooth one.
    Physics::BodyDefinition* d = Box(V3(1.0f, 0.5f, 2.0f), 0.0f);
    Physics::Volume* v = Physics::GetBodyDefinitionVolume(d);
    Engine::Atomic* a = BuildBodyMesh(v, world, Engine::Rgba{10, 20, 30, 255});
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->frame, nullptr);
    EXPECT_EQ(a->world, world);
    EXPECT_TRUE(a->visible);
    const Engine::Geometry* g = a->geometry;
    // Six quads cut into two triangles each make 12. Flat shading shares no vertices between
    // triangles, hence 12 x 3 = 36 positions.
    ASSERT_EQ(g->triangles.size(), 12u);
    ASSERT_EQ(g->positions.size(), 36u); // three vertices per triangle
    EXPECT_EQ(g->flags & 0x74u, 0x74u);
    // The expected corners in the same thousandths that Corners produces, one for each combination
    // of signs.
    std::set<std::vector<int>> box;
    for (int sx : {-1, 1})
        for (int sy : {-1, 1})
            for (int sz : {-1, 1})
                box.insert({sx * 1000, sy * 500, sz * 2000});
    EXPECT_EQ(Corners(g->positions), box);
    for (const Engine::Triangle& t : g->triangles) {
        const V3 p0 = g->positions[t.v[0]], p1 = g->positions[t.v[1]], p2 = g->positions[t.v[2]];
        // One normal for the three vertices, compared exactly because a flat face copies it and
        // does not average. The dot product with p0 can stand for "outward" since the box is
        // centred on the origin.
        const V3 n = g->normals[t.v[0]];
        EXPECT_EQ(n, g->normals[t.v[1]]);
        EXPECT_EQ(n, g->normals[t.v[2]]);
        // Outward, and the winding agrees with it.
        EXPECT_GT(Engine::Dot(n, p0), 0.0f);
        EXPECT_GT(Engine::Dot(Engine::Cross(p1 - p0, p2 - p0), n), 0.0f);
        // A quad's fan: corners 0, 1, 2 or 0, 2, 3 on the unit square's border, from (0, 0).
        EXPECT_EQ(g->uvs[2 * t.v[0]], 0.0f);
        EXPECT_EQ(g->uvs[2 * t.v[0] + 1], 0.0f);
        const float u1 = g->uvs[2 * t.v[1]], v1 = g->uvs[2 * t.v[1] + 1];
        const float u2 = g->uvs[2 * t.v[2]], v2 = g->uvs[2 * t.v[2] + 1];
        // The two triangles of a quad both start at corner 0 with (0, 0). The first goes on to (1,
        // 0) and (1, 1), the second to (1, 1) and (0, 1), so together they cover the whole square.
        const bool first = u1 == 1.0f && v1 == 0.0f && u2 == 1.0f && v2 == 1.0f;
        const bool second = u1 == 1.0f && v1 == 1.0f && u2 == 0.0f && v2 == 1.0f;
        EXPECT_TRUE(first || second) << u1 << "," << v1 << " " << u2 << "," << v2;
    }
    ASSERT_EQ(g->materials.size(), 1u);
    const Engine::Material* m = g->materials[0];
    EXPECT_EQ(m->colour.r, 10);
    EXPECT_EQ(m->colour.b, 30);
    EXPECT_EQ(m->ambient, 1.0f);
    EXPECT_EQ(m->specular, 1.0f);
    EXPECT_EQ(m->diffuse, 0.5f);
    // The sphere about the box's centre has to reach its corners: the length of (1, 0.5, 2) is
    // sqrt(5.25), about 2.291.
    EXPECT_NEAR(g->bounding.radius, std::sqrt(1.0f + 0.25f + 4.0f), 1e-4f);
    // Destroying the mesh must also take its atomic out of the world. The definition is a separate
    // object that the mesh does not release, so the test does.
    DestroyBodyMesh(a);
    EXPECT_TRUE(world->atomics.empty());
    Physics::ReleaseBodyDefinition(d);
}

TEST_F(PhysicsMeshesTest, MarginGivesSmoothMeshOfTheHullsVertices) {
    Physics::BodyDefinition* d = Box(V3(1.0f, 1.0f, 1.0f), 0.2f);
    Physics::Volume* v = Physics::GetBodyDefinitionVolume(d);
    // Builds the same volume's hull a second time as a reference: the smooth mesh should have one
    // vertex per hull vertex and the triangles of its faces. This hull belongs to the test and is
    // released below.
    Physics::ConvexHull* hull = BuildVolumeHull(v, 1.0f, Physics::GetVolumeMatrix(v));
    ASSERT_NE(hull, nullptr);
    Engine::Atomic* a = BuildBodyMesh(v, world, Engine::Rgba{});
    ASSERT_NE(a, nullptr);
    const Engine::Geometry* g = a->geometry;
    EXPECT_EQ(g->positions.size(), hull->vertices.size());
    EXPECT_GT(g->positions.size(), 8u); // rounded corners and edges
    size_t triangles = 0;
    // A face with n corners is cut into a fan of n - 2 triangles: 1 for a triangle, 2 for a quad,
    // 4 for a hexagon.
    for (const std::vector<int>& f : hull->faces)
        triangles += f.size() - 2;
    EXPECT_EQ(g->triangles.size(), triangles);
    for (size_t i = 0; i < g->positions.size(); ++i) {
        const V3 p = g->positions[i];
        // Within the box's outer size, outside its core shrunk by the margin.
        EXPECT_LE(std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)}), 1.0f + 1e-4f);
        // The margin of 0.2 is taken from the half size of 1, leaving a core that reaches 0.8. The
        // largest coordinate of each vertex therefore lies between 0.8 and 1, which shows the
        // rounding goes inwards and the box does not grow.
        EXPECT_GT(std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)}), 0.8f);
        EXPECT_NEAR(Engine::Length(g->normals[i]), 1.0f, 1e-4f);
        // Averaged normals need not be parallel to the position, but on a convex body round the
        // origin they must still point away from it.
        EXPECT_GT(Engine::Dot(g->normals[i], p), 0.0f);
        EXPECT_TRUE(std::isfinite(g->uvs[2 * i]) && std::isfinite(g->uvs[2 * i + 1]));
    }
    Physics::ReleaseConvexHull(hull);
    DestroyBodyMesh(a);
    Physics::ReleaseBodyDefinition(d);
}

TEST_F(PhysicsMeshesTest, SphereMeshIsRoundItsPlacedCentre) {
    Physics::Volume* v = Physics::CreateVolume();
    Physics::InitSphereVolume(v, 0.5f);
    Engine::Matrix m;
    m.pos = V3(3.0f, -1.0f, 2.0f);
    // The position was written straight into the matrix, so the engine has to be told of the
    // change before the matrix is handed on.
    Engine::MarkMatrixChanged(&m);
    Physics::SetVolumeMatrix(v, m);
    Engine::Atomic* a = BuildBodyMesh(v, world, Engine::Rgba{});
    ASSERT_NE(a, nullptr);
    const Engine::Geometry* g = a->geometry;
    // 58 is the number of hull directions checked in the first test. The sphere's support point
    // differs for each of them, so none fall together, and the smooth mesh shares one vertex among
    // neighbouring faces.
    EXPECT_EQ(g->positions.size(), 58u); // smooth: every direction is a hull vertex
    for (const V3& p : g->positions)
        EXPECT_NEAR(Engine::Length(p - m.pos), 0.5f, 1e-4f);
    DestroyBodyMesh(a);
    Physics::DestroyVolume(v);
}

TEST_F(PhysicsMeshesTest, SmoothVertexStraightAboveTheCentreTakesTheTexturesMiddle) {
    // An octahedron, chosen because two of its corners lie exactly on the vertical line x = y = 0.
    // There the horizontal direction has length zero, and a texture coordinate made by normalising
    // it would not be finite.
    const V3 points[6] = {V3(1, 0, 0), V3(-1, 0, 0), V3(0, 1, 0),
                          V3(0, -1, 0), V3(0, 0, 1), V3(0, 0, -1)};
    Physics::ConvexHull* hull = Physics::BuildConvexHullVolume(6, points);
    ASSERT_NE(hull, nullptr);
    Engine::Atomic* a = BuildHullGeometry(hull, true);
    ASSERT_NE(a, nullptr);
    const Engine::Geometry* g = a->geometry;
    int middles = 0;
    for (size_t i = 0; i < g->positions.size(); ++i) {
        const float u = g->uvs[2 * i], v = g->uvs[2 * i + 1];
        ASSERT_TRUE(std::isfinite(u) && std::isfinite(v));
        // The comparison with zero is exact on purpose: the corners are given as whole numbers and
        // must come through the hull unchanged. The other four lie on a circle of radius 0.5 about
        // (0.5, 0.5), so (1, 0, 0) may not land in the middle.
        if (g->positions[i].x == 0.0f && g->positions[i].y == 0.0f) {
            EXPECT_EQ(u, 0.5f);
            EXPECT_EQ(v, 0.5f);
            ++middles;
        } else {
            EXPECT_NEAR(std::hypot(u - 0.5f, v - 0.5f), 0.5f, 1e-5f);
        }
    }
    // Guards against the branch above never running: both (0, 0, 1) and (0, 0, -1) have to have
    // been met.
    EXPECT_EQ(middles, 2);
    EXPECT_EQ(a->frame, nullptr); // the builder of the mesh gives it one
    DestroyBodyMesh(a);
    Physics::ReleaseConvexHull(hull);
}

TEST_F(PhysicsMeshesTest, AggregateOfTwoBoxesGivesPlaceholderWithTwoChildFrames) {
    Physics::Volume* aggregate = Physics::CreateVolume();
    // The aggregate itself is moved up by 2 and its boxes are placed at x = -1 and x = 1 relative
    // to it. The mesh must keep the two transforms apart, the first in the parent frame and the
    // second in the parts.
    Physics::InitAggregateVolume(aggregate);
    Engine::Matrix placed;
    placed.pos = V3(0.0f, 2.0f, 0.0f);
    Engine::MarkMatrixChanged(&placed);
    Physics::SetVolumeMatrix(aggregate, placed);
    for (float x : {-1.0f, 1.0f}) {
        Physics::Volume* box = Physics::CreateVolume();
        Physics::InitBoxVolume(box, 0.5f, 0.5f, 0.5f);
        Engine::Matrix m;
        m.pos = V3(x, 0.0f, 0.0f);
        Engine::MarkMatrixChanged(&m);
        Physics::SetVolumeMatrix(box, m);
        // The test destroys just the aggregate at its end, so a child added here goes with it;
        // TearDown's volume count would show a box left behind.
        ASSERT_TRUE(Physics::AddAggregateChild(aggregate, box));
    }
    Engine::Atomic* a = BuildBodyMesh(aggregate, world, Engine::Rgba{});
    ASSERT_NE(a, nullptr);
    // The placeholder carries the frame that the parts hang from and draws nothing itself. Its
    // geometry has no vertices to derive a sphere from, so the radius is a fixed 1.
    EXPECT_FALSE(a->visible);
    EXPECT_TRUE(a->geometry->positions.empty());
    EXPECT_EQ(a->geometry->bounding.radius, 1.0f);
    EXPECT_EQ(Engine::GetFrameLTM(a->frame).pos, placed.pos);
    std::vector<Engine::Frame*> children;
    // Returning true asks for the next child, so both frames are collected.
    Engine::ForEachChildFrame(a->frame, [&](Engine::Frame* f) {
        children.push_back(f);
        return true;
    });
    ASSERT_EQ(children.size(), 2u);
    // The placeholder and its two parts. The loop skips the placeholder, whose empty geometry has
    // no extent to measure.
    ASSERT_EQ(world->atomics.size(), 3u);
    for (Engine::Atomic* part : world->atomics) {
        if (part == a)
            continue;
        EXPECT_TRUE(part->visible);
        EXPECT_EQ(part->frame->parent, a->frame);
        // Each box in the aggregate's space, one on each side, lifted with it in the world.
        const Engine::Matrix ltm = Engine::GetFrameLTM(part->frame);
        // Start values beyond any coordinate, so the first vertex sets both. The box at x = -1
        // spans -1.5 to -0.5: width 1 and sum -2. The other spans 0.5 to 1.5 with sum 2, so the
        // absolute value serves both.
        float lo = 1e9f, hi = -1e9f;
        for (const V3& p : part->geometry->positions) {
            const V3 w = Engine::TransformPoint(ltm, p);
            lo = std::min(lo, w.x), hi = std::max(hi, w.x);
            EXPECT_NEAR(std::fabs(w.y - 2.0f), 0.5f, 1e-4f);
        }
        EXPECT_NEAR(hi - lo, 1.0f, 1e-4f);
        EXPECT_NEAR(std::fabs(hi + lo), 2.0f, 1e-4f);
    }
    // Destroying the placeholder has to take its parts with it; the test holds no pointers to
    // them, and the world must end up empty.
    DestroyBodyMesh(a);
    EXPECT_TRUE(world->atomics.empty());
    Physics::DestroyVolume(aggregate);
}

TEST_F(PhysicsMeshesTest, VolumesWithoutSupportPointsGiveNoMesh) {
    // Created but never given a shape, so there is nothing to build a hull from. The builder
    // answers this and a null volume with null and leaves the world untouched.
    Physics::Volume* none = Physics::CreateVolume();
    EXPECT_EQ(BuildBodyMesh(none, world, Engine::Rgba{}), nullptr);
    EXPECT_EQ(BuildBodyMesh(nullptr, world, Engine::Rgba{}), nullptr);
    EXPECT_TRUE(world->atomics.empty());
    Physics::DestroyVolume(none);
}

// A body in a small physics world, shown by its own mesh.
struct BodyScene {
    // Declare it as a local in a test: its destructor then runs before TearDown, while the engine
    // world is still there and before the live counts are compared.
    BodyScene(Engine::World* w, int maxActive) {
        Physics::PhysicsWorldParams p;
        p.maxActiveBodies = maxActive;
        physics = Physics::CreatePhysicsWorld(p);
        Physics::BodyDefinition* d = CreateBoxBodyDefinition(0.5f, 0.5f, 0.5f, 0.0f);
        body = Physics::CreateBodyObject(d);
        // The body keeps the definition alive from here on, so the scene has no need to remember
        // it.
        Physics::ReleaseBodyDefinition(d);
        atomic = CreateBodyAtomic(body, w);
        Physics::AddPhysicsBody(Physics::GetPhysicsContext(physics), body, -1,
                                Physics::PhysicsBodyEnabled);
    }
    ~BodyScene() {
        // Contents before container: this frees the body together with the rest of the physics
        // world. The scene must not destroy the body itself as well.
        ReleasePhysicsWorldContents(physics);
        Physics::DestroyPhysicsWorld(physics);
        DestroyBodyMesh(atomic);
    }
    Physics::PhysicsWorld* physics;
    Physics::Body* body;
    Engine::Atomic* atomic;
};

TEST_F(PhysicsMeshesTest, BoxDefinitionHasDensityOne) {
    Physics::BodyDefinition* d = CreateBoxBodyDefinition(0.5f, 1.0f, 2.0f, 0.01f);
    // A negative mass is stored as a density, and the effective mass is worked out from the
    // volume: the full sides 1, 2 and 4 give 8 at density 1.
    EXPECT_EQ(Physics::GetBodyDefinitionMass(d), -1.0f);
    EXPECT_NEAR(Physics::GetBodyDefinitionEffectiveMass(d), 8.0f, 1e-5f);
    EXPECT_EQ(Physics::GetVolumeTolerance(Physics::GetBodyDefinitionVolume(d)), 0.01f);
    Physics::ReleaseBodyDefinition(d);
}

TEST_F(PhysicsMeshesTest, PositionRotationAndVelocityReachTheBodyAndItsMesh) {
    BodyScene s(world, 4);
    ASSERT_NE(s.atomic, nullptr);
    EXPECT_EQ(s.atomic->user, s.body);
    EXPECT_EQ(Physics::GetBodyFrame(s.body), s.atomic->frame);

    SetBodyPosition(s.body, 1.0f, 2.0f, 3.0f);
    // The position is written to the frame as well as the body, so the mesh is in place without a
    // physics step in between.
    EXPECT_EQ(s.atomic->frame->modelling.pos, V3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(Physics::GetBodyMatrix(s.body).pos, V3(1.0f, 2.0f, 3.0f));
    EXPECT_TRUE(Physics::IsPhysicsBodyEnabled(s.body));

    SetBodyRotation(s.body, 0.0f, 2.0f, 0.0f, 3.141592f * 0.5f); // the axis is normalised
    const Engine::Matrix m = Physics::GetBodyMatrix(s.body);
    // Turning must leave the earlier position alone. The sign of the turn is left open in the next
    // checks, which take the absolute value.
    EXPECT_EQ(m.pos, V3(1.0f, 2.0f, 3.0f));
    EXPECT_NEAR(m.up.y, 1.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(m.right.z), 1.0f, 1e-5f); // a quarter turn about the vertical
    EXPECT_NEAR(s.atomic->frame->modelling.right.z, m.right.z, 1e-5f);

    // Being enabled is not enough to be active: the moves above did not wake the body. Setting a
    // velocity does, and only then is there an active record to read it from.
    EXPECT_FALSE(Physics::IsPhysicsBodyActive(s.body));
    SetBodyVelocity(s.body, 0.0f, 5.0f, 0.0f);
    ASSERT_TRUE(Physics::IsPhysicsBodyActive(s.body));
    EXPECT_EQ(Physics::GetActiveLinearVelocity(Physics::GetActiveRecord(s.body)), V3(0, 5, 0));

    // A body that was never placed in a context moves by its matrix alone.
    Physics::BodyDefinition* d = CreateBoxBodyDefinition(0.5f, 0.5f, 0.5f, 0.0f);
    Physics::Body* loose = Physics::CreateBodyObject(d);
    Physics::ReleaseBodyDefinition(d);
    // Without a context there is no active set to join. The position still changes, while the
    // velocity is dropped without an error.
    SetBodyPosition(loose, -1.0f, 0.0f, 0.0f);
    SetBodyVelocity(loose, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(Physics::GetBodyMatrix(loose).pos, V3(-1.0f, 0.0f, 0.0f));
    EXPECT_FALSE(Physics::IsPhysicsBodyActive(loose));
    // No physics world owns this body, so the test must destroy it or the body count in TearDown
    // is off by one.
    Physics::DestroyBodyObject(loose);
}

TEST_F(PhysicsMeshesTest, FullActiveSetWritesNoVelocity) {
    // Room for no active body at all, so the wake-up in SetBodyVelocity cannot succeed and there
    // is no record to write to.
    BodyScene s(world, 0);
    SetBodyVelocity(s.body, 3.0f, 0.0f, 0.0f);
    EXPECT_FALSE(Physics::IsPhysicsBodyActive(s.body));
    EXPECT_TRUE(Physics::IsPhysicsBodyEnabled(s.body));
    // Had the velocity of 3 been kept, this step would have moved the body by about 0.3 along x.
    // It has to stay at the origin exactly.
    Physics::StepPhysicsWorld(s.physics, 0.1f);
    EXPECT_EQ(Physics::GetBodyMatrix(s.body).pos, V3());
}

TEST_F(PhysicsMeshesTest, WorldContentsAreReleasedWhileIterated) {
    Physics::PhysicsWorld* physics = Physics::CreatePhysicsWorld({});
    Physics::PhysicsContext* context = Physics::GetPhysicsContext(physics);
    Physics::BodyDefinition* d = CreateBoxBodyDefinition(0.5f, 0.5f, 0.5f, 0.0f);
    // Three bodies, two joints and two fixed volumes: more than one of each, because a release
    // loop that loses its place after removing an entry would still pass with a single one.
    Physics::Body* bodies[3];
    for (Physics::Body*& b : bodies) {
        b = Physics::CreateBodyObject(d);
        ASSERT_TRUE(Physics::AddPhysicsBody(context, b, -1, 7));
    }
    Physics::ReleaseBodyDefinition(d);
    Physics::PhysicsJoint* hinge =
        Physics::CreatePhysicsJoint(Physics::JointHinge, bodies[0], Engine::Matrix(), bodies[1],
                                    Engine::Matrix());
    // A joint with one body and null for the other, so the release also meets a joint that is not
    // between two bodies.
    Physics::PhysicsJoint* lock = Physics::CreatePhysicsJoint(Physics::JointLockAll, bodies[2],
                                                              Engine::Matrix(), nullptr,
                                                              Engine::Matrix());
    ASSERT_TRUE(Physics::AddPhysicsJoint(context, hinge));
    ASSERT_TRUE(Physics::AddPhysicsJoint(context, lock));
    Engine::World* level = Engine::CreateWorld();
    for (int i = 0; i < 2; ++i) {
        Physics::Volume* fixed = Physics::CreateVolume();
        Physics::InitWorldTriangleVolume(fixed, level);
        ASSERT_TRUE(Physics::AddFixedVolume(physics, fixed));
    }
    // Steps once so that the release starts from a world that has already been simulated, not from
    // one freshly filled.
    Physics::StepPhysicsWorld(physics, 0.02f);

    ReleasePhysicsWorldContents(physics);
    EXPECT_EQ(Physics::GetPhysicsBodyCount(context), 0);
    EXPECT_EQ(Physics::GetPhysicsJointCount(context), 0);
    int fixedLeft = 0;
    // The comma expression counts the volume and then returns true to go on. Expected never to
    // run, as the release has emptied the list.
    Physics::ForEachFixedVolume(physics, [&](Physics::Volume*) { return ++fixedLeft, true; });
    EXPECT_EQ(fixedLeft, 0);
    // TearDown leaves joints out of its comparison, so their live count is checked here.
    EXPECT_EQ(Physics::GetPhysicsLiveCounts().joints, baseline.joints);
    ReleasePhysicsWorldContents(nullptr);
    Physics::DestroyPhysicsWorld(physics);
    // The fixed volumes were made from this level, so it is destroyed after they are gone.
    Engine::DestroyWorld(level);
}

} // namespace
