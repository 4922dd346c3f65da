/*
 * Checks the conversions between directions and pitch and yaw angles in degrees, and the view cone
 * test, against tables of values that can be worked out by hand. The tables fix the axes: yaw 0
 * points along +z, yaw 90 along +x and pitch 90 along +y. Conversions are run both ways, so a sign
 * or axis changed on one side only shows up as a failed round trip.
 */
#include "zelm/core/Vector3.h"

#include <gtest/gtest.h>

using namespace Zelm;

namespace {

struct DegreeCase {
    float degrees;
    float cos;
    float sin;
};

TEST(Vector, DegreeTrigonometry) {
    const DegreeCase cases[] = {{0, 1, 0}, {90, 0, 1}, {180, -1, 0}, {360, 1, 0}, {-90, 0, -1}};
    for (const DegreeCase& c : cases) {
        // The radian value of 90 degrees is rounded, so its cosine may come out slightly off 0.
        EXPECT_NEAR(CosDeg(c.degrees), c.cos, 1e-6f) << c.degrees;
        EXPECT_NEAR(SinDeg(c.degrees), c.sin, 1e-6f) << c.degrees;
    }
}

struct DirectionCase {
    CVector3 direction;
    float pitch;
    float yaw;
};

TEST(Vector, DirectionToAnglesAndBack) {
    const DirectionCase cases[] = {
        {{0, 0, 1}, 0, 0},    {{1, 0, 0}, 0, 90}, {{0, 0, -1}, 0, 180},
        {{-1, 0, 0}, 0, -90}, {{0, 1, 0}, 90, 0}, {{0, 0, -5}, 0, 180},
    };
    for (const DirectionCase& c : cases) {
        CVector3 a = DirectionToAngles(c.direction);
        EXPECT_NEAR(a.x, c.pitch, 1e-4f);
        EXPECT_NEAR(a.y, c.yaw, 1e-4f);
        EXPECT_EQ(a.z, 0.0f);
        // Back to a unit direction along the same line.
        CVector3 d = AnglesToDirection(a);
        // Angles carry no length: {0, 0, -5} comes back as {0, 0, -1}, so the input is normalized
        // before comparing.
        CVector3 n = NormalizeVector(c.direction);
        EXPECT_NEAR(d.x, n.x, 1e-5f);
        EXPECT_NEAR(d.y, n.y, 1e-5f);
        EXPECT_NEAR(d.z, n.z, 1e-5f);
    }
    // Yaw stays in (-90, 270): behind and to the left is past 180, not negative.
    EXPECT_NEAR(DirectionToAngles(CVector3(-1, 0, -1)).y, 225.0f, 1e-4f);
}

TEST(Vector, AnglesToDirection) {
    const struct {
        CVector3 angles, direction;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 1}},     {{0, 90, 0}, {1, 0, 0}},   {{0, 180, 0}, {0, 0, -1}},
        {{0, 360, 0}, {0, 0, 1}},   {{0, -90, 0}, {-1, 0, 0}}, {{90, 0, 0}, {0, 1, 0}},
        {{-90, 90, 0}, {0, -1, 0}},
    };
    for (const auto& c : cases) {
        CVector3 d = AnglesToDirection(c.angles);
        // Starts with a value that no case expects, so an output left unwritten fails the
        // comparison with d.
        CVector3 e(9, 9, 9);
        ComputeDirectionFromAngles(c.angles, e);
        EXPECT_NEAR(d.x, c.direction.x, 1e-6f) << c.angles.x << "," << c.angles.y;
        EXPECT_NEAR(d.y, c.direction.y, 1e-6f) << c.angles.x << "," << c.angles.y;
        EXPECT_NEAR(d.z, c.direction.z, 1e-6f) << c.angles.x << "," << c.angles.y;
        EXPECT_EQ(e, d);
    }
    // Back from yaw 90: 90 again.
    EXPECT_NEAR(DirectionToAngles(AnglesToDirection(CVector3(0, 90, 0))).y, 90.0f, 1e-4f);
}

TEST(Vector, ZeroDirectionGivesNoNumber) {
    // A zero direction has no angles; the conversion must not pretend it has.
    CVector3 a = DirectionToAngles(kZeroVector);
    // NaN is the only float value unequal to itself; one in either pitch or yaw is enough.
    EXPECT_TRUE(a.x != a.x || a.y != a.y);
}

// Both borders count as inside: a target 90 degrees off fits a half angle of 90, and distance 10
// fits range 10. A negative range sets no limit. {5, 0, -1} lies about 101 degrees off forward, so
// 135 holds it.
TEST(Vector, ViewCone) {
    const CVector3 origin(0, 0, 0), forward(0, 0, 1);
    struct Case {
        CVector3 target;
        float halfAngle;
        float range;
        bool inside;
    } cases[] = {
        {{0, 0, 5}, 10, -1, true},
        {{0, 0, -5}, 10, -1, false},
        {{5, 0, 0}, 90, -1, true},
        {{5, 0, 0.1f}, 89, -1, true},
        {{5, 0, 0}, 45, -1, false},
        {{0, 0, -5}, 180, -1, true},
        {{5, 0, -1}, 135, 100, true},
        {{0, 0, -5}, 135, 100, false},
        {{0, 0, 10}, 10, 10, true},
        {{0, 0, 10.001f}, 10, 10, false},
        {{0, 0, 0}, 1, 0, true},
        {{0, 0, -20}, 180, 10, false},
        // Behind a narrow cone, at 120 degrees off: outside although cos 10 squared exceeds
        // cos 120 squared.
        {{4.33f, 0, -2.5f}, 10, -1, false},
        // A range of 0 holds the origin alone.
        {{0, 0, 1}, 180, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsInViewCone(c.target, origin, forward, c.halfAngle, c.range), c.inside)
            << c.target.x << "," << c.target.z << " half " << c.halfAngle << " range " << c.range;
}

} // namespace
