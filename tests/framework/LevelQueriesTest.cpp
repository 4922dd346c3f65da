// The level container's collision queries: the ray test over worlds, dynamic triangles and
// planes and physical clumps; the swept segment's rings of rays; the sphere test's record; one
// clump's segment test. Every answer is in world space.

#include "LevelTestScene.h"

#include <cmath>

using namespace LevelTests;

namespace {

class LevelQueriesTest : public LevelFixture {};

// From high above (0.2, 0.2) straight down: world A's floor at 0, world B's at 1.
TEST_F(LevelQueriesTest, RayTestKeepsTheNearestAcrossWorldsOrStopsAtTheFirstHit) {
    AddWorld({Floor(0.0f, 5.0f)});
    AddWorld({Floor(1.0f, 0.5f)});
    const V3 from(0.2f, 6.0f, 0.2f), to(0.2f, -4.0f, 0.2f);
    float d = -1.0f;
    V3 n(9, 9, 9);
    CGameClump* c = reinterpret_cast<CGameClump*>(&d);
    EXPECT_TRUE(world->RayTest(from, to, false, &d, &n, &c));
    EXPECT_FLOAT_EQ(d, 0.5f); // world B, the second, is nearer
    ExpectNear(n, V3(0, 1, 0));
    EXPECT_EQ(c, nullptr);

    // Without both outputs only the answer: nothing else is written.
    d = -1.0f;
    EXPECT_TRUE(world->RayTest(from, to, false, &d, nullptr, nullptr));
    EXPECT_FLOAT_EQ(d, -1.0f);
    EXPECT_TRUE(world->RayTest(from, to, false, nullptr, nullptr, nullptr));

    // A miss with outputs gives the far distance and a zero normal.
    EXPECT_FALSE(world->RayTest(V3(20, 6, 0), V3(20, -4, 0), false, &d, &n, &c));
    EXPECT_FLOAT_EQ(d, CGameWorld::kNoHitDistance);
    EXPECT_EQ(n, V3());
    // A segment of no length answers false and writes nothing.
    d = -1.0f;
    EXPECT_FALSE(world->RayTest(from, from, false, &d, &n, nullptr));
    EXPECT_FLOAT_EQ(d, -1.0f);
}

TEST_F(LevelQueriesTest, DynamicTrianglesAndPlanesBlockRaysUnlessSkipped) {
    AddWorld({Floor(0.0f, 5.0f)});
    // A ray-only triangle at y = 2 facing down ((v2 - v1) x (v3 - v1)), and its twin facing up.
    AddTriangle(V3(-1, 2, -1), V3(3, 2, -1), V3(-1, 2, 3), true);
    ASSERT_EQ(world->triangleCount, 2);
    ASSERT_NE(world->triangles[1]->geometry, nullptr); // queries see it before any update
    const V3 down0(0, 6, 0), down1(0, -4, 0);
    float d = 0;
    V3 n;
    EXPECT_TRUE(world->RayTest(down0, down1, false, &d, &n, nullptr));
    EXPECT_FLOAT_EQ(d, 0.4f);
    ExpectNear(n, V3(0, -1, 0)); // both twins are hit at 0.4: the first, read one is kept
    Engine::SegmentHit twinHit;
    ASSERT_TRUE(
        Engine::IntersectGeometryLine(world->triangles[1]->geometry, down0, down1, &twinHit));
    ExpectNear(twinHit.normal, V3(0, 1, 0));
    EXPECT_TRUE(world->RayTest(down0, down1, true, &d, &n, nullptr));
    EXPECT_FLOAT_EQ(d, 0.6f); // skipping them: the floor

    // A wall plane at x = 3 facing -x as read, spanning z -1 ... 1 and y 0 ... 2.
    AddPlane(V3(3, 1, 0), V3(-1, 0, 0), V3(0, 0, 1), 1.0f, 1.0f);
    ASSERT_EQ(world->planeCount, 2);
    EXPECT_TRUE(world->RayTest(V3(0, 1, 0.9f), V3(10, 1, 0.9f), false, &d, &n, nullptr));
    EXPECT_FLOAT_EQ(d, 0.3f);
    // The plane read was turned round (its twin keeps the normal read) and is kept first.
    ExpectNear(n, V3(1, 0, 0));
    EXPECT_FALSE(world->RayTest(V3(0, 1, 1.1f), V3(10, 1, 1.1f), false, &d, &n, nullptr));
    EXPECT_FALSE(world->RayTest(V3(0, 1, 0.9f), V3(10, 1, 0.9f), true, nullptr, nullptr, nullptr));
}

// A thin slab turned a quarter round z (its thin local y axis along world -x), scaled by 2 and
// standing at x = 5: a ray along +x meets its local +y face at x = 4.8.
TEST_F(LevelQueriesTest, RotatedClumpAnswersItsWorldNormalDistanceAndItself) {
    AddWorld({Floor(0.0f, 2.0f)});
    CGameClump* slab = AddClump(BoxClump(V3(5, 1, 0), V3(1, 0.1f, 1), V3(0, 0, 1), 90.0f, 2.0f));
    CGameClump* behind = AddClump(BoxClump(V3(8, 1, 0), V3(0.5f, 0.5f, 0.5f)));
    float d = 0;
    V3 n;
    CGameClump* hit = nullptr;
    ASSERT_TRUE(world->RayTest(V3(0, 1, 0), V3(10, 1, 0), false, &d, &n, &hit));
    EXPECT_NEAR(d, 0.48f, 1e-5f);
    ExpectNear(n, V3(-1, 0, 0)); // in clump space it would be (0, 1, 0)
    EXPECT_NEAR(Engine::Length(n), 1.0f, 1e-5f);
    EXPECT_EQ(hit, slab);

    // A level triangle in front of the clumps: the nearest hit is on no clump.
    AddTriangle(V3(2, -1, -1), V3(2, 3, -1), V3(2, -1, 3));
    ASSERT_TRUE(world->RayTest(V3(0, 1, 0), V3(10, 1, 0), false, &d, &n, &hit));
    EXPECT_FLOAT_EQ(d, 0.2f);
    EXPECT_EQ(hit, nullptr);
    EXPECT_TRUE(world->RayTest(V3(0, 1, 0), V3(10, 1, 0), true, &d, &n, &hit));
    EXPECT_EQ(hit, slab);

    // Clumps without the physical flag are not seen.
    slab->physical = 0;
    ASSERT_TRUE(world->RayTest(V3(0, 1, 0), V3(10, 1, 0), true, &d, &n, &hit));
    EXPECT_EQ(hit, behind);
    EXPECT_NEAR(d, 0.75f, 1e-5f);
    behind->physical = 0;
    EXPECT_FALSE(world->RayTest(V3(0, 1, 0), V3(10, 1, 0), true, nullptr, nullptr, nullptr));
}

TEST_F(LevelQueriesTest, IntersectSegmentWithClumpTestsOnlyThatClump) {
    AddWorld({Floor(0.0f, 20.0f)});
    CGameClump* crate = AddClump(BoxClump(V3(0, 1, 0), V3(0.5f, 0.5f, 0.5f), V3(0, 1, 0), 45.0f));
    float d = 0;
    V3 n;
    // Straight down onto the turned crate's top, through the floor.
    ASSERT_TRUE(IntersectSegmentWithClump(crate, V3(0, 3, 0), V3(0, -1, 0), &d, &n));
    EXPECT_NEAR(d, 0.375f, 1e-5f);
    ExpectNear(n, V3(0, 1, 0));
    // Along +x beside the turned crate's corner edge (x = -0.7071): the face x - z = -0.7071.
    ASSERT_TRUE(IntersectSegmentWithClump(crate, V3(-2, 1, 0.1f), V3(2, 1, 0.1f), &d, &n));
    EXPECT_NEAR(d, (2.0f - std::sqrt(0.5f) + 0.1f) / 4.0f, 1e-5f);
    ExpectNear(n, V3(-std::sqrt(0.5f), 0, std::sqrt(0.5f)));
    EXPECT_TRUE(
        IntersectSegmentWithClump(crate, V3(-2, 1, 0.1f), V3(2, 1, 0.1f), nullptr, nullptr));
    // The floor alone is not this clump.
    EXPECT_FALSE(IntersectSegmentWithClump(crate, V3(3, 1, 3), V3(3, -1, 3), &d, &n));
    EXPECT_FLOAT_EQ(d, CGameWorld::kNoHitDistance);

    struct Refused {
        const char* what;
        std::function<void()> change;
        V3 from, to;
    };
    const Refused refused[] = {
        {"no length", [] {}, V3(0, 3, 0), V3(0, 3, 0)},
        {"not physical", [&] { crate->physical = 0; }, V3(0, 3, 0), V3(0, -1, 0)},
        {"parked beyond x 1000",
         [&] {
             crate->physical = 1;
             crate->SetPosition(V3(1000.5f, 1, 0));
         },
         V3(1000.5f, 3, 0), V3(1000.5f, -1, 0)},
    };
    for (const Refused& r : refused) {
        r.change();
        d = -1;
        EXPECT_FALSE(IntersectSegmentWithClump(crate, r.from, r.to, &d, &n)) << r.what;
        EXPECT_FLOAT_EQ(d, -1.0f) << r.what;
    }
    crate->SetPosition(V3(999.5f, 1, 0));
    EXPECT_TRUE(IntersectSegmentWithClump(crate, V3(999.5f, 3, 0), V3(999.5f, -1, 0), &d, &n));
}

// A post 0.2 thick standing beside a segment along x (or, for the vertical segment, beside a
// vertical one). The rays lie on six rings of radius k/6 round the segment, 16 to a ring.
TEST_F(LevelQueriesTest, SweptSegmentSeesAPostWithinItsRadius) {
    AddWorld({Box(V3(0, 1, 2), V3(0.1f, 1, 0.1f))}); // spans z 1.9 ... 2.1, y 0 ... 2
    struct Case {
        const char* what;
        V3 from, to;
        float radius;
        bool blocked;
    };
    const Case cases[] = {
        {"post within the radius", V3(-5, 1, 0), V3(5, 1, 0), 2.0f, true},
        {"post just outside the radius", V3(-5, 1, 0), V3(5, 1, 0), 1.85f, false},
        {"backwards along x", V3(5, 1, 0), V3(-5, 1, 0), 2.0f, true},
        {"post on the other side", V3(-5, 1, 4), V3(5, 1, 4), 2.0f, true},
        {"segment ends before the post", V3(-5, 1, 0), V3(-1, 1, 0), 2.0f, false},
        {"vertical, post within", V3(0, -1, 1.55f), V3(0, 3, 1.55f), 0.5f, true},
        {"vertical, post outside", V3(0, -1, 1.55f), V3(0, 3, 1.55f), 0.3f, false},
        {"vertical downwards", V3(0, 3, 1.55f), V3(0, -1, 1.55f), 0.5f, true},
        {"no length", V3(0, 1, 2), V3(0, 1, 2), 1.0f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(world->IsSweptSegmentBlocked(c.from, c.to, c.radius, false), c.blocked) << c.what;

    // A dynamic triangle in the way is seen unless skipped.
    AddTriangle(V3(0, -5, -5), V3(0, 15, -5), V3(0, -5, 15));
    EXPECT_TRUE(world->IsSweptSegmentBlocked(V3(-5, 1, -1), V3(5, 1, -1), 0.5f, false));
    EXPECT_FALSE(world->IsSweptSegmentBlocked(V3(-5, 1, -1), V3(5, 1, -1), 0.5f, true));

    // 96 rays when nothing is in the way: each examines the one registered clump.
    AddClump(BoxClump(V3(50, 50, 50), V3(0.5f, 0.5f, 0.5f)));
    world->statClumpsExamined = 0;
    EXPECT_FALSE(world->IsSweptSegmentBlocked(V3(-5, 1, -1), V3(-4, 1, -1), 0.5f, true));
    EXPECT_EQ(world->statClumpsExamined, 96);

    // A physical clump within the radius blocks, a hidden-from-physics one does not, and a clump
    // moved between two tests is seen where it stands now.
    CGameClump* crate = AddClump(BoxClump(V3(0, 1, -2.5f), V3(0.2f, 0.2f, 0.2f)));
    EXPECT_TRUE(world->IsSweptSegmentBlocked(V3(-5, 1, -1), V3(5, 1, -1), 1.5f, true));
    EXPECT_FALSE(world->IsSweptSegmentBlocked(V3(-5, 1, -1), V3(5, 1, -1), 1.2f, true));
    crate->physical = 0;
    EXPECT_FALSE(world->IsSweptSegmentBlocked(V3(-5, 1, -1), V3(5, 1, -1), 1.5f, true));
    crate->physical = 1;
    crate->SetPosition(V3(0, 1, 10));
    EXPECT_FALSE(world->IsSweptSegmentBlocked(V3(-5, 1, -1), V3(5, 1, -1), 1.5f, true));
    EXPECT_TRUE(world->IsSweptSegmentBlocked(V3(-5, 1, 9), V3(5, 1, 9), 1.5f, true));
}

TEST_F(LevelQueriesTest, SphereTestRecordsTheNearestTriangle) {
    // The wall at x = 2 comes first (sector 0), the floor after it.
    AddWorld({Box(V3(2.5f, 1, 0), V3(0.5f, 1, 3)), Floor(0.0f, 3.0f)});
    SphereTestRecord r;
    r.reservedScale = 7.0f;
    r.reservedCount = 9;
    ASSERT_TRUE(world->SphereTest(0.5f, 0.3f, 0.5f, 0.5f, &r));
    EXPECT_EQ(r.hit, 1);
    EXPECT_FLOAT_EQ(r.bestDistance, 0.3f);
    ExpectNear(r.normal, V3(0, 1, 0));
    ExpectNear(r.contact, V3(0.5f, 0, 0.5f));
    for (const V3& corner : r.corners)
        EXPECT_FLOAT_EQ(corner.y, 0.0f);
    EXPECT_FLOAT_EQ(r.reservedScale, 1.0f);
    EXPECT_EQ(r.reservedCount, 0);

    // As near the wall as the floor: the floor's larger normal y wins; a nearer wall wins.
    ASSERT_TRUE(world->SphereTest(1.75f, 0.25f, 0.0f, 0.5f, &r));
    ExpectNear(r.normal, V3(0, 1, 0));
    ASSERT_TRUE(world->SphereTest(1.8f, 0.3f, 0.0f, 0.5f, &r));
    ExpectNear(r.normal, V3(-1, 0, 0));
    EXPECT_NEAR(r.bestDistance, 0.2f, 1e-5f);
    ExpectNear(r.contact, V3(2.0f, 0.3f, 0.0f));

    // Nothing within reach: the record is cleared.
    EXPECT_FALSE(world->SphereTest(0.0f, 5.0f, 0.0f, 0.5f, &r));
    EXPECT_EQ(r.hit, 0);
    EXPECT_FLOAT_EQ(r.bestDistance, 0.0f);

    // Ray-only triangles are not seen, planes and other triangles are.
    AddTriangle(V3(-1, 4.8f, -1), V3(1, 4.8f, -1), V3(-1, 4.8f, 1), true);
    EXPECT_FALSE(world->SphereTest(-0.5f, 5.0f, -0.5f, 0.5f, &r));
    AddPlane(V3(0, 5.3f, 0), V3(0, -1, 0), V3(1, 0, 0), 1.0f, 1.0f);
    ASSERT_TRUE(world->SphereTest(-0.5f, 5.0f, -0.5f, 0.5f, &r));
    EXPECT_NEAR(r.bestDistance, 0.3f, 1e-5f);
    ExpectNear(r.contact, V3(-0.5f, 5.3f, -0.5f));
    AddTriangle(V3(-1, 4.9f, -1), V3(1, 4.9f, -1), V3(-1, 4.9f, 1));
    ASSERT_TRUE(world->SphereTest(-0.5f, 5.0f, -0.5f, 0.5f, &r));
    EXPECT_NEAR(r.bestDistance, 0.1f, 1e-5f);
}

// A crate turned 45 degrees about y and scaled by 2 (world half size 0.5) at (10, 0.5, 0), a
// far one, and one without the physical flag: the record of a touch on the crate's top is in
// world space, and only clumps within four bounding radii are tested.
TEST_F(LevelQueriesTest, SphereTestOnClumpsInWorldSpaceAndTheirStatistics) {
    AddWorld({Floor(0.0f, 3.0f)});
    AddClump(BoxClump(V3(10, 0.5f, 0), V3(0.25f, 0.25f, 0.25f), V3(0, 1, 0), 45.0f, 2.0f));
    AddClump(BoxClump(V3(30, 0.5f, 0), V3(0.5f, 0.5f, 0.5f)));
    CGameClump* ghost = AddClump(BoxClump(V3(10.5f, 0.5f, 0), V3(0.5f, 0.5f, 0.5f)));
    ghost->physical = 0;
    SphereTestRecord r;
    ASSERT_TRUE(world->SphereTest(10.1f, 1.3f, 0.0f, 0.5f, &r));
    EXPECT_NEAR(r.bestDistance, 0.3f, 1e-5f);
    ExpectNear(r.normal, V3(0, 1, 0));
    ExpectNear(r.contact, V3(10.1f, 1.0f, 0.0f));
    for (const V3& corner : r.corners)
        EXPECT_NEAR(corner.y, 1.0f, 1e-5f);
    EXPECT_EQ(world->statClumpsExamined, 3);
    EXPECT_EQ(world->statClumpsInReach, 1);
    EXPECT_EQ(world->statAtomicsTested, 1);

    // A sphere beside the turned crate: its corner edge points along +x at x = 10.7071.
    ASSERT_TRUE(world->SphereTest(11.0f, 0.5f, 0.0f, 0.5f, &r));
    EXPECT_NEAR(r.bestDistance, 1.0f - std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(r.contact.x, 10.0f + std::sqrt(0.5f), 1e-4f);

    // The reach scales with the world scale.
    world->scale = 0.1f;
    EXPECT_FALSE(world->SphereTest(10.1f, 1.3f, 0.0f, 0.5f, &r));
    EXPECT_EQ(world->statClumpsInReach, 0);
}

} // namespace
