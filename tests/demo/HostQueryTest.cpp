// The collision words the demo gives the AI library: through the level container on the test
// level (the ones the demo uses), and the default ones straight on engine worlds.

#include "DemoFixtures.h"
#include "demo/HostServices.h"
#include "framework/level/CollisionObjects.h"

#include <cmath>
#include <string>
#include <vector>

using namespace DemoTests;

namespace {

struct P3 {
    float v[3];
};

constexpr float kSentinel = 9.0f;

void ExpectUnit(const float* n, float x, float y, float z) {
    EXPECT_NEAR(n[0], x, 1e-5f);
    EXPECT_NEAR(n[1], y, 1e-5f);
    EXPECT_NEAR(n[2], z, 1e-5f);
}

float Distance(const P3& a, const P3& b) {
    const float dx = b.v[0] - a.v[0], dy = b.v[1] - a.v[1], dz = b.v[2] - a.v[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// A two-sided triangle standing in the plane x = 3 across z = 1, the level's dynamic collision.
void AddDynamicWall(CGameWorld* level) {
    CCollisionTriangle* t = new CCollisionTriangle;
    t->corners[0] = {3, -1, -2};
    t->corners[1] = {3, 5, -2};
    t->corners[2] = {3, -1, 4};
    ASSERT_TRUE(level->AddCollisionTriangle(t));
}

class HostQueryTest : public TestLevelFixture {
protected:
    void TearDown() override {
        SetCollisionWorlds(nullptr, 0);
        TestLevelFixture::TearDown();
    }
};

struct RayCase {
    const char* name;
    P3 from, to;
    int mode;
    bool hit;
    float distance;  // when hit
    P3 normal;       // when hit
    bool eitherSide; // a two-sided surface: the normal of either face
};

TEST_F(HostQueryTest, RayCastThroughTheLevel) {
    AddDynamicWall(level);
    const std::vector<RayCase> cases = {
        {"Floor", {{1, 1, 1}}, {{1, -1, 1}}, 2, true, 1.0f, {{0, 1, 0}}, false},
        {"InnerWall", {{-2, 1, 0}}, {{-2, 1, 8}}, 1, true, 3.9f, {{0, 0, -1}}, false},
        {"Open", {{1, 1, 2.5f}}, {{2.5f, 1, 2.5f}}, 2, false, 0, {}, false},
        // Mode 1 leaves the dynamic triangle out, mode 2 meets it at x = 3.
        {"DynamicLeftOut", {{1, 1, 1}}, {{5, 1, 1}}, 1, false, 0, {}, false},
        {"DynamicIncluded", {{1, 1, 1}}, {{5, 1, 1}}, 2, true, 2.0f, {{-1, 0, 0}}, true},
    };
    for (const RayCase& c : cases) {
        SCOPED_TRACE(c.name);
        const float length = Distance(c.from, c.to);
        float normal[3] = {kSentinel, kSentinel, kSentinel};
        const float r = GameWorldRayCast(c.from.v, c.to.v, nullptr, c.mode, length, normal);
        if (c.hit) {
            EXPECT_NEAR(r, c.distance, 1e-4f);
            // A dynamic triangle comes with a twin facing the other way; either may be met.
            const float dot =
                normal[0] * c.normal.v[0] + normal[1] * c.normal.v[1] + normal[2] * c.normal.v[2];
            const float sign = c.eitherSide && dot < 0 ? -1.0f : 1.0f;
            ExpectUnit(normal, sign * c.normal.v[0], sign * c.normal.v[1], sign * c.normal.v[2]);
        } else {
            EXPECT_EQ(r, length);
            ExpectUnit(normal, kSentinel, kSentinel, kSentinel); // left as it was
        }
        EXPECT_EQ(GameWorldSegmentFree(c.from.v, c.to.v, nullptr, c.mode), !c.hit);
    }

    // A ray of zero length answers the length it is given, even inside a wall.
    const float inWall[3] = {-2, 1, 4};
    float normal[3] = {kSentinel, kSentinel, kSentinel};
    EXPECT_EQ(GameWorldRayCast(inWall, inWall, nullptr, 2, 7.5f, normal), 7.5f);
    ExpectUnit(normal, kSentinel, kSentinel, kSentinel);
    EXPECT_TRUE(GameWorldSegmentFree(inWall, inWall, nullptr, 2));
    EXPECT_TRUE(GameWorldPassable(inWall, inWall, 0.5f, nullptr, 2));

    // The swept test: rings round the axis meet the dynamic wall only in mode 2, and the end of
    // the inner wall 1 m beside the axis once the radius reaches it.
    const float a[3] = {1, 1, 1}, b[3] = {5, 1, 1}, c[3] = {-6, 1, 3}, d[3] = {-2, 1, 3};
    EXPECT_TRUE(GameWorldPassable(a, b, 0.3f, nullptr, 1));
    EXPECT_FALSE(GameWorldPassable(a, b, 0.3f, nullptr, 2));
    EXPECT_TRUE(GameWorldPassable(c, d, 0.5f, nullptr, 2));
    EXPECT_FALSE(GameWorldPassable(c, d, 1.2f, nullptr, 2));
}

TEST_F(HostQueryTest, ClumpHitNormalIsInWorldSpace) {
    CGameClump* crate = ClumpAt({4, 0.5f, 4});
    ASSERT_NE(crate, nullptr);
    Engine::RotateFrame(crate->GetFrame(), {0, 1, 0}, 30.0f, Engine::CombinePreConcat);
    const float from[3] = {1, 0.5f, 4}, to[3] = {8, 0.5f, 4};
    float normal[3] = {kSentinel, kSentinel, kSentinel};
    const float r = GameWorldRayCast(from, to, nullptr, 1, 7.0f, normal);
    ASSERT_LT(r, 7.0f);
    // The face turned 30 degrees from -x: its normal in the crate's own space would be an axis.
    EXPECT_NEAR(normal[0], -std::cos(30.0f * 3.14159265f / 180.0f), 1e-4f);
    EXPECT_NEAR(normal[1], 0.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(normal[2]), 0.5f, 1e-4f);
    // The face lies 0.5 / cos 30 before the crate's centre along the ray.
    EXPECT_NEAR(r, 3.0f - 0.5f / std::cos(30.0f * 3.14159265f / 180.0f), 1e-3f);
}

// ---- The default words, straight on engine worlds ----------------------------------------------

// An engine world of one triangle in the plane x = 2, facing -x.
Engine::World* ExtraWorld() {
    Engine::World* w = Engine::CreateWorld();
    Engine::Geometry* g = Engine::CreateGeometry(3, 1, Engine::GeometryPositions);
    g->positions = {{2, -1, -2}, {2, -1, 4}, {2, 5, -2}};
    g->triangles[0].v[0] = 0, g->triangles[0].v[1] = 1, g->triangles[0].v[2] = 2;
    Engine::Material* m = Engine::CreateMaterial();
    Engine::SetTriangleMaterial(g, 0, m);
    Engine::DestroyMaterial(m);
    g->bounding = Engine::ComputeMorphTargetSphere(g);
    w->sectors.push_back({g});
    w->bounding = g->bounding;
    return w;
}

TEST_F(HostQueryTest, DefaultWordsWithoutWorlds) {
    ASSERT_EQ(SetCollisionWorlds(nullptr, 0), 1);
    const float a[3] = {1, 1, 1}, b[3] = {1, -1, 1};
    float normal[3] = {kSentinel, kSentinel, kSentinel};
    EXPECT_EQ(WorldsRayCast(a, b, nullptr, 2, 2.0f, normal), -1.0f);
    EXPECT_TRUE(WorldsSegmentFree(a, b, nullptr, 2));
    EXPECT_TRUE(WorldsSweptSegmentFree(a, b, 0.5f, nullptr, 2));
    EXPECT_TRUE(WorldsSweptSegmentFree(a, b, 0.0f, nullptr, 2));
}

TEST_F(HostQueryTest, DefaultWordsOnTheLevelWorld) {
    Engine::World* world = level->worlds[0];
    ASSERT_EQ(SetCollisionWorlds(&world, 1), 1);

    // Zero length: 0.0 and a zero normal.
    const float p[3] = {1, 1, 1};
    float normal[3] = {kSentinel, kSentinel, kSentinel};
    EXPECT_EQ(WorldsRayCast(p, p, nullptr, 2, 5.0f, normal), 0.0f);
    ExpectUnit(normal, 0, 0, 0);
    EXPECT_TRUE(WorldsSegmentFree(p, p, nullptr, 2));

    const float down[3] = {1, -1, 1};
    EXPECT_NEAR(WorldsRayCast(p, down, nullptr, 2, 2.0f, normal), 1.0f, 1e-5f);
    ExpectUnit(normal, 0, 1, 0);
    EXPECT_FALSE(WorldsSegmentFree(p, down, nullptr, 1));

    const float open[3] = {2.5f, 1, 1};
    normal[0] = normal[1] = normal[2] = kSentinel;
    EXPECT_EQ(WorldsRayCast(p, open, nullptr, 2, 1.5f, normal), 1.5f);
    ExpectUnit(normal, 0, 0, 0);
    EXPECT_TRUE(WorldsSegmentFree(p, open, nullptr, 2));

    // Radius 0 is the segment test.
    EXPECT_FALSE(WorldsSweptSegmentFree(p, down, 0.0f, nullptr, 2));
    EXPECT_TRUE(WorldsSweptSegmentFree(p, open, 0.0f, nullptr, 2));
    // 0.3 above the floor: a sphere of 0.5 one radius along touches it...
    const float low[3] = {1, 0.3f, 1}, lowFar[3] = {2.5f, 0.3f, 1}, lowNear[3] = {1.2f, 0.3f, 1};
    EXPECT_FALSE(WorldsSweptSegmentFree(low, lowFar, 0.5f, nullptr, 2));
    // ...but a segment shorter than the radius has no sphere to test (n = 0), and the start
    // itself is never tested.
    EXPECT_TRUE(WorldsSweptSegmentFree(low, lowNear, 0.5f, nullptr, 2));
    EXPECT_TRUE(WorldsSweptSegmentFree(p, open, 0.5f, nullptr, 2));
}

// The sphere count is the float quotient truncated: 1.0 / 0.2f is 5 in float arithmetic, so
// the fifth sphere, the only one that reaches the floor, is tested.
TEST_F(HostQueryTest, DefaultSweptTestCountsSpheresInFloat) {
    Engine::World* world = level->worlds[0];
    ASSERT_EQ(SetCollisionWorlds(&world, 1), 1);
    const float from[3] = {1, 1.125f, 1}, to[3] = {1, 0.125f, 1};
    EXPECT_FALSE(WorldsSweptSegmentFree(from, to, 0.2f, nullptr, 2));
    const float short4[3] = {1, 0.325f, 1};
    EXPECT_TRUE(WorldsSweptSegmentFree(from, short4, 0.2f, nullptr, 2));
}

TEST_F(HostQueryTest, DefaultRayCastKeepsTheNearestOverWorlds) {
    Engine::World* extra = ExtraWorld();
    // Down through the extra triangle (fraction 0.25) to the floor (fraction 0.5).
    const float from[3] = {1, 2, 1}, to[3] = {5, -2, 1};
    const float length = std::sqrt(32.0f);
    const std::vector<std::vector<Engine::World*>> orders = {
        {level->worlds[0], extra},
        {extra, level->worlds[0]},
        {level->worlds[0], extra, level->worlds[0]}};
    for (const auto& order : orders) {
        SCOPED_TRACE(order.size() * 10 + (order[0] == extra));
        ASSERT_EQ(SetCollisionWorlds(order.data(), int(order.size())), 1);
        float normal[3] = {kSentinel, kSentinel, kSentinel};
        EXPECT_NEAR(WorldsRayCast(from, to, nullptr, 2, length, normal), 0.25f * length, 1e-4f);
        ExpectUnit(normal, -1, 0, 0);
        EXPECT_FALSE(WorldsSegmentFree(from, to, nullptr, 2));
    }
    // The floor alone, found in the second world.
    Engine::World* pair[2] = {extra, level->worlds[0]};
    ASSERT_EQ(SetCollisionWorlds(pair, 2), 1);
    const float p[3] = {1, 1, 1}, down[3] = {1, -1, 1};
    float normal[3];
    EXPECT_NEAR(WorldsRayCast(p, down, nullptr, 2, 2.0f, normal), 1.0f, 1e-5f);
    ExpectUnit(normal, 0, 1, 0);
    SetCollisionWorlds(nullptr, 0);
    Engine::DestroyWorld(extra);
}

TEST_F(HostQueryTest, SixthCollisionWorldIsRefused) {
    Engine::World* world = level->worlds[0];
    Engine::World* two[2] = {world, world};
    ASSERT_EQ(SetCollisionWorlds(two, 2), 1);
    Engine::World* six[6] = {world, world, world, world, world, world};
    EXPECT_EQ(SetCollisionWorlds(six, 6), 0);
    EXPECT_EQ(GetCollisionWorldCount(), 2);
    EXPECT_EQ(GetCollisionWorld(0), world);
    EXPECT_EQ(GetCollisionWorld(2), nullptr);
    EXPECT_EQ(SetCollisionWorlds(six, 5), 1);
    EXPECT_EQ(GetCollisionWorldCount(), 5);
}

} // namespace
