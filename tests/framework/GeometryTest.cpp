// Frame aiming, closest points of triangles and crossed-quad beams.

#include "framework/level/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using Engine::V3;

namespace {

// Checks geometry helpers against results that can be derived independently: frame axes against
// the rules of an orthonormal basis, closest points against brute-force sampling and hand-worked
// cases, and beam vertices against positions written out from origin, direction and axes. Vectors
// are compared component by component through ExpectNear, where a tolerance of 0 demands equal
// values. Degenerate input gets its own cases: vertical looks, a target on the position and beams
// of zero length.
void ExpectNear(const V3& a, const V3& b, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

struct LookCase {
    // Becomes the suffix of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    V3 position, target;
};

class LookAtFrameTest : public ::testing::TestWithParam<LookCase> {};

TEST_P(LookAtFrameTest, GivesAnOrthonormalRightHandedFrameAimedAtTheTarget) {
    const LookCase& c = GetParam();
    Engine::Frame* frame = Engine::CreateFrame();
    LookAtFrame(frame, c.position, c.target);
    const Engine::Matrix& m = frame->modelling;
    for (const V3& row : {m.right, m.up, m.at}) {
        // Asserted first, because a direction normalised from zero length could yield NaN or
        // infinity and make the checks below meaningless.
        ASSERT_TRUE(std::isfinite(row.x) && std::isfinite(row.y) && std::isfinite(row.z));
        EXPECT_NEAR(Engine::Length(row), 1.0f, 1e-5f);
    }
    EXPECT_NEAR(Engine::Dot(m.right, m.up), 0.0f, 1e-5f);
    EXPECT_NEAR(Engine::Dot(m.right, m.at), 0.0f, 1e-5f);
    EXPECT_NEAR(Engine::Dot(m.up, m.at), 0.0f, 1e-5f);
    ExpectNear(Engine::Cross(m.up, m.at), m.right); // right = up x at
    // Compared exactly, without a tolerance: any tilt at all would roll the frame.
    EXPECT_EQ(m.right.y, 0.0f);                      // right stays horizontal
    ExpectNear(m.at, Engine::Normalize(c.target - c.position));
    ExpectNear(m.pos, c.position, 0.0f);
    EXPECT_TRUE(frame->dirty);
    Engine::DestroyFrame(frame);
}

// The two vertical cases matter most: there the direction is parallel to the y axis, so the cross
// product of the two is zero and gives no right vector.
INSTANTIATE_TEST_SUITE_P(
    Directions, LookAtFrameTest,
    ::testing::Values(LookCase{"AlongZ", {0, 0, 0}, {0, 0, 5}},
                      LookCase{"DownAndSideways", {1, 2, 3}, {-4, -1, 7}},
                      LookCase{"DefaultLight", {-174.0173f, 21.1665f, 247.28175f},
                               {66.62615f, -11.318087f, -8.299174f}},
                      LookCase{"StraightDown", {3, 10, 3}, {3, 0, 3}},
                      LookCase{"StraightUp", {0, 0, 0}, {0, 4, 0}}),
    [](const ::testing::TestParamInfo<LookCase>& info) { return std::string(info.param.name); });

TEST(LookAtFrameEdgeTest, VerticalLookKeepsTheHeadingAndATargetOnThePositionOnlyMoves) {
    Engine::Frame* frame = Engine::CreateFrame();
    // Looking along (1, 0, 1) makes right = up x at = (0.707, 0, -0.707), a heading that differs
    // from the axes of a default frame.
    LookAtFrame(frame, {0, 0, 0}, {1, 0, 1});
    const V3 heading = frame->modelling.right;
    LookAtFrame(frame, {0, 5, 0}, {0, -5, 0}); // straight down: the right vector stays
    ExpectNear(frame->modelling.right, heading);
    ExpectNear(frame->modelling.at, {0, -1, 0});

    const Engine::Matrix before = frame->modelling;
    // Cleared so that the check at the end proves that the call below marks the frame, even though
    // only its position changes.
    frame->dirty = false;
    LookAtFrame(frame, {7, 8, 9}, {7, 8, 9});
    ExpectNear(frame->modelling.pos, {7, 8, 9}, 0.0f);
    ExpectNear(frame->modelling.right, before.right, 0.0f);
    ExpectNear(frame->modelling.up, before.up, 0.0f);
    ExpectNear(frame->modelling.at, before.at, 0.0f);
    EXPECT_TRUE(frame->dirty);
    Engine::DestroyFrame(frame);
}

// The order of the corners decides which side the normal faces; swapping two of them negates it.
V3 UnitNormal(const V3& a, const V3& b, const V3& c) {
    return Engine::Normalize(Engine::Cross(b - a, c - a));
}

TEST(ClosestPointOnTriangleTest, MatchesDenseSamplingOfTheTriangle) {
    // A fixed seed repeats the same triangles and points on each run, so a failing round and point
    // number can be found again.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> coord(-3.0f, 3.0f);
    const int kSteps = 150;
    int tested = 0;
    for (int round = 0; round < 60; ++round) {
        V3 v[3];
        for (V3& corner : v)
            corner = {coord(rng), coord(rng), coord(rng)};
        const V3 n = UnitNormal(v[0], v[1], v[2]);
        // The length of the cross product is twice the area, so triangles under 0.25 are skipped.
        if (Engine::Length(Engine::Cross(v[1] - v[0], v[2] - v[0])) < 0.5f)
            continue; // too thin to sample well
        ++tested;
        // Either winding: the normal may face either way.
        const bool flip = round % 2 == 1;
        const V3 normal = flip ? -n : n;
        for (int k = 0; k < 8; ++k) {
            // Up to 6 from the origin on each axis, twice the range of the corners, so that points
            // also land well outside the triangle.
            const V3 p{2 * coord(rng), 2 * coord(rng), 2 * coord(rng)};
            // The function overwrites its point with the answer, so it works on a copy and p stays
            // available for measuring.
            V3 q = p;
            const float d2 = ClosestPointOnTriangle(v[0], v[1], v[2], normal, &q);
            const V3 dq = q - p;
            EXPECT_NEAR(d2, Engine::Dot(dq, dq), 1e-3f);

            float sampled = 1e30f;
            float longest = 0.0f;
            for (int e = 0; e < 3; ++e)
                longest = std::fmax(longest, Engine::Length(v[(e + 1) % 3] - v[e]));
            // Walks a grid of weights with a + b <= 1, which covers the triangle with its edges
            // and corners: 151 * 152 / 2 = 11476 samples.
            for (int i = 0; i <= kSteps; ++i)
                for (int j = 0; i + j <= kSteps; ++j) {
                    const float a = float(i) / kSteps, b = float(j) / kSteps;
                    const V3 s = v[0] + (v[1] - v[0]) * a + (v[2] - v[0]) * b;
                    const V3 ds = s - p;
                    sampled = std::fmin(sampled, Engine::Dot(ds, ds));
                }
            // Never farther than the nearest sample; nearer only by the sampling step.
            const float dist = std::sqrt(d2), step = longest / kSteps;
            EXPECT_LE(dist, std::sqrt(sampled) + 1e-4f) << "round " << round << " point " << k;
            EXPECT_GE(dist, std::sqrt(sampled) - step) << "round " << round << " point " << k;
            // The answer lies on the triangle.
            EXPECT_NEAR(Engine::Dot(q - v[0], n), 0.0f, 1e-4f);
        }
    }
    // Guards against the skip above leaving too few triangles for the test to mean anything.
    EXPECT_GT(tested, 40);
}

TEST(ClosestPointOnTriangleTest, InteriorGivesTheFootAndCornerRegionGivesTheCorner) {
    const V3 a{0, 0, 0}, b{4, 0, 0}, c{0, 0, 4};
    const V3 n = UnitNormal(a, b, c); // (0, -1, 0)
    // The foot (1, 0, 1) is inside, as x + z = 2 is below 4. The point is 3 above the plane, on
    // the side away from the normal, and the squared distance is 9.
    V3 p{1, 3, 1};
    EXPECT_FLOAT_EQ(ClosestPointOnTriangle(a, b, c, n, &p), 9.0f);
    ExpectNear(p, {1, 0, 1});

    // The offset from b is (2, -2, -1), hence 4 + 4 + 1; x lies past the end of edge ab, and the
    // projection onto bc falls before b.
    V3 beyond{6, -2, -1}; // past corner b
    EXPECT_FLOAT_EQ(ClosestPointOnTriangle(a, b, c, n, &beyond), 4 + 4 + 1);
    ExpectNear(beyond, b);

    V3 side{2, 1, -3}; // beside edge ab
    EXPECT_FLOAT_EQ(ClosestPointOnTriangle(a, b, c, n, &side), 1 + 9);
    ExpectNear(side, {2, 0, 0});
}

TEST(BuildCrossedQuadsTest, BeamsArrowsAndZeroLength) {
    const V3 o{1, 2, 3}, d{0, 1, 0}, a{1, 0, 0}, b{0, 0, 1};
    Engine::Im3DVertex v[12];
    BuildCrossedQuads(v, o, d, a, b, 2.0f, 0.5f, 1.0f);
    const V3 e{1, 4, 3};
    // Six vertices for each quad, as two triangles: 0 to 5 spread along a, 6 to 11 along b. Each
    // end reaches 0.5 to either side of the beam, and e is o + d * 2.
    const V3 expected[12] = {o + a * 0.5f, o - a * 0.5f, e + a * 0.5f,
                             o - a * 0.5f, e - a * 0.5f, e + a * 0.5f,
                             o + b * 0.5f, o - b * 0.5f, e + b * 0.5f,
                             o - b * 0.5f, e - b * 0.5f, e + b * 0.5f};
    for (int i = 0; i < 12; ++i)
        ExpectNear(v[i].position, expected[i]);

    BuildCrossedQuads(v, o, d, a, b, 2.0f, 0.5f, 0.0f); // an arrow from the origin
    // These are the six vertices at the origin end. The last argument scales the width there, so 0
    // draws them together into one point.
    for (int i : {0, 1, 3, 6, 7, 9})
        ExpectNear(v[i].position, o);

    BuildCrossedQuads(v, o, d, a, b, 0.0f, 0.5f, 1.0f); // degenerate quads at the origin
    for (int q = 0; q < 2; ++q) {
        const V3 axis = q == 0 ? a : b;
        for (int i = 0; i < 6; ++i) {
            const V3 off = v[6 * q + i].position - o;
            // A zero cross product means parallel to the axis with either sign; with the length of
            // 0.5 below, each vertex must be o plus or minus half the axis.
            ExpectNear(Engine::Cross(off, axis), {0, 0, 0});
            EXPECT_NEAR(Engine::Length(off), 0.5f, 1e-6f);
        }
    }
}

} // namespace
