#include "zelm/core/Vector3.h"

#include <cmath>
#include <limits>

namespace Zelm {

const CVector3 kZeroVector(0.0f, 0.0f, 0.0f);
const CVector3 kUnitX(1.0f, 0.0f, 0.0f);
const CVector3 kUpVector(0.0f, 1.0f, 0.0f);
const CVector3 kUnitZ(0.0f, 0.0f, 1.0f);
const float kDegToRad = 3.1415927f * 0.0055555557f;
const float kHalfPi = 3.1415927f * 0.5f;

float Length(const CVector3& v) {
    return std::sqrt(v.SquaredLength());
}

CVector3 NormalizeVector(const CVector3& v) {
    float len = Length(v);
    return CVector3(v.x / len, v.y / len, v.z / len);
}

namespace {

// degrees = 90 * quarter + rest with |rest| <= 45, exactly: fmod is exact, and the
// subtraction of a multiple of 90 from a value below 360 is exact in double. Then the sine and
// cosine of the rest in double, rounded once to float. Quarter turns give exactly 0 and +-1,
// and a whole turn more or less gives the same result. (The float factor kDegToRad is 1e-7
// too large: on unreduced angles it put 90 degrees 1.6e-7 off and drifted with the angle.)
// Returns false for infinities and NaN.
inline bool ReduceDegrees(float degrees, int& quarter, double& rest) {
    if (!std::isfinite(degrees))
        return false;
    const double r = std::fmod(static_cast<double>(degrees), 360.0);
    const double q = std::nearbyint(r * (1.0 / 90.0));
    rest = q == 0.0 ? r : r - q * 90.0; // keeps the sign of a zero
    quarter = static_cast<int>(q) & 3;
    return true;
}

constexpr double kDegToRadD = 3.14159265358979323846 / 180.0;

} // namespace

float CosDeg(float degrees) {
    int quarter;
    double rest;
    if (!ReduceDegrees(degrees, quarter, rest))
        return std::numeric_limits<float>::quiet_NaN();
    const double a = rest * kDegToRadD;
    switch (quarter) {
    case 0: return static_cast<float>(std::cos(a));
    case 1: return static_cast<float>(-std::sin(a));
    case 2: return static_cast<float>(-std::cos(a));
    default: return static_cast<float>(std::sin(a));
    }
}

float SinDeg(float degrees) {
    int quarter;
    double rest;
    if (!ReduceDegrees(degrees, quarter, rest))
        return std::numeric_limits<float>::quiet_NaN();
    const double a = rest * kDegToRadD;
    switch (quarter) {
    case 0: return static_cast<float>(std::sin(a));
    case 1: return static_cast<float>(std::cos(a));
    case 2: return static_cast<float>(-std::sin(a));
    default: return static_cast<float>(-std::cos(a));
    }
}

void ComputeDirectionFromAngles(const CVector3& angles, CVector3& out) {
    float cp = CosDeg(angles.x);
    out.x = SinDeg(angles.y) * cp;
    out.y = SinDeg(angles.x);
    out.z = CosDeg(angles.y) * cp;
}

CVector3 AnglesToDirection(const CVector3& angles) {
    CVector3 out;
    ComputeDirectionFromAngles(angles, out);
    return out;
}

CVector3 DirectionToAngles(const CVector3& direction) {
    CVector3 n = NormalizeVector(direction);
    double yaw;
    if (n.z != 0.0f) {
        yaw = std::atan(static_cast<double>(n.x) / n.z);
        if (n.z < 0.0f)
            yaw += 3.14159265358979323846;
    } else if (n.x > 0.0f) {
        yaw = kHalfPi;
    } else if (n.x < 0.0f) {
        yaw = -kHalfPi;
    } else {
        yaw = 0.0;
    }
    double pitch = std::asin(static_cast<double>(n.y));
    return CVector3(static_cast<float>(pitch / kDegToRad), static_cast<float>(yaw / kDegToRad),
                    0.0f);
}

bool IsInViewCone(const CVector3& target, const CVector3& origin, const CVector3& direction,
                  float halfAngle, float range) {
    CVector3 d = target - origin;
    float l2 = d.SquaredLength();
    if (range >= 0.0f && range * range < l2)
        return false;
    if (l2 == 0.0f)
        return true;
    float c = CosDeg(halfAngle);
    float p = DotProduct(d, direction);
    if (p >= 0.0f && c < 0.0f)
        return true;
    if (p < 0.0f && c >= 0.0f)
        return false;
    if (p >= 0.0f)
        return c * c * l2 <= p * p;
    return c * c * l2 >= p * p;
}

} // namespace Zelm
