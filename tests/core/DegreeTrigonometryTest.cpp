// The degree sine and cosine against the extended-precision form over a dense table of
// angles, and against the former form (extended precision on the unreduced angle times the
// float factor).
#include "zelm/core/Vector3.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

using namespace Zelm;

namespace {

const long double kExactFactor = 3.14159265358979323846264338327950288L / 180.0L;

// Extended precision on the angle reduced exactly to one turn.
float ReferenceCos(float degrees) {
    return static_cast<float>(
        std::cos(std::fmod(static_cast<long double>(degrees), 360.0L) * kExactFactor));
}
float ReferenceSin(float degrees) {
    return static_cast<float>(
        std::sin(std::fmod(static_cast<long double>(degrees), 360.0L) * kExactFactor));
}

// The former form.
float FormerCos(float degrees) {
    return static_cast<float>(std::cos(static_cast<long double>(degrees) * kDegToRad));
}
float FormerSin(float degrees) {
    return static_cast<float>(std::sin(static_cast<long double>(degrees) * kDegToRad));
}

// Distance in representable floats (0 for equal values, +0 and -0 included).
int64_t UlpDistance(float a, float b) {
    auto key = [](float f) {
        int32_t i;
        std::memcpy(&i, &f, sizeof i);
        return i < 0 ? int64_t(INT32_MIN) - i : int64_t(i);
    };
    int64_t d = key(a) - key(b);
    return d < 0 ? -d : d;
}

std::vector<float> DenseAngles() {
    std::vector<float> angles;
    for (int i = -1440 * 64; i <= 1440 * 64; ++i)
        angles.push_back(float(i) / 64.0f);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> any(-1440.0f, 1440.0f);
    std::uniform_real_distribution<float> exponent(-30.0f, 38.0f);
    for (int i = 0; i < 20000; ++i) {
        angles.push_back(any(rng));
        // Tiny to huge, both signs.
        angles.push_back(std::pow(10.0f, exponent(rng)) * (i % 2 ? -1.0f : 1.0f));
    }
    for (int k = -16; k <= 16; ++k) {
        float q = 90.0f * float(k);
        angles.push_back(std::nextafter(q, -FLT_MAX));
        angles.push_back(std::nextafter(q, FLT_MAX));
        angles.push_back(q + 45.0f);
    }
    for (float d : {FLT_MAX, -FLT_MAX, FLT_MIN, -FLT_MIN, 1e-45f, 16777216.0f, 1e10f, -1e10f})
        angles.push_back(d);
    return angles;
}

TEST(DegreeTrigonometry, WithinOneUlpOfExtendedPrecision) {
    for (float d : DenseAngles()) {
        if (std::fmod(d, 90.0f) == 0.0f)
            continue; // exact there, where the reference is not (below)
        ASSERT_LE(UlpDistance(CosDeg(d), ReferenceCos(d)), 1) << d;
        ASSERT_LE(UlpDistance(SinDeg(d), ReferenceSin(d)), 1) << d;
    }
    EXPECT_TRUE(std::signbit(SinDeg(-0.0f)));
}

TEST(DegreeTrigonometry, DiffersFromFormerFormOnlyByItsFactor) {
    // The former float factor is 1.73e-9 too large: the results part by at most that times
    // the angle, plus one ulp on the scale of the results.
    const double factorError = double(kDegToRad) - 3.14159265358979323846 / 180.0;
    for (int i = -1440 * 16; i <= 1440 * 16; ++i) {
        float d = float(i) / 16.0f;
        double bound = std::fabs(double(d)) * factorError + FLT_EPSILON / 2.0;
        ASSERT_LE(std::fabs(double(CosDeg(d)) - FormerCos(d)), bound) << d;
        ASSERT_LE(std::fabs(double(SinDeg(d)) - FormerSin(d)), bound) << d;
    }
}

TEST(DegreeTrigonometry, QuarterTurnsAreExact) {
    const float cosines[] = {1.0f, 0.0f, -1.0f, 0.0f};
    const float sines[] = {0.0f, 1.0f, 0.0f, -1.0f};
    for (int k = -1000; k <= 1000; ++k) {
        int quarter = ((k % 4) + 4) % 4;
        EXPECT_EQ(CosDeg(90.0f * float(k)), cosines[quarter]) << k;
        EXPECT_EQ(SinDeg(90.0f * float(k)), sines[quarter]) << k;
    }
    // Huge multiples of 360, and 90 times an odd number.
    for (float d : {3.6e8f, -3.6e8f, 90.0f * 16777216.0f, 360.0f * 1048576.0f, -90.0f * 4194304.0f,
                    FLT_MAX}) {
        EXPECT_EQ(CosDeg(d), 1.0f) << d;
        EXPECT_EQ(SinDeg(d), 0.0f) << d;
    }
    EXPECT_EQ(SinDeg(-90.0f - 360.0f * 65536.0f), -1.0f);
    EXPECT_EQ(CosDeg(180.0f + 360.0f * 65536.0f), -1.0f);
}

TEST(DegreeTrigonometry, TurnsAndSignsAreSymmetric) {
    for (int i = 0; i <= 720 * 16; ++i) {
        float d = float(i) / 16.0f;
        ASSERT_EQ(CosDeg(-d), CosDeg(d)) << d;
        ASSERT_EQ(SinDeg(-d), -SinDeg(d)) << d;
        ASSERT_EQ(CosDeg(d + 3600.0f), CosDeg(d)) << d;
        ASSERT_EQ(SinDeg(d - 3600.0f), SinDeg(d)) << d;
    }
    EXPECT_TRUE(std::isnan(CosDeg(INFINITY)));
    EXPECT_TRUE(std::isnan(SinDeg(-INFINITY)));
    EXPECT_TRUE(std::isnan(SinDeg(NAN)));
}

} // namespace
