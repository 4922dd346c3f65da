#pragma once
#include "zelm/core/BaseObject.h"

namespace Zelm {

// Single-precision vector, y up. Angles everywhere in the library are in degrees.
class CVector3 : public CBaseObject {
public:
    float x, y, z;

    CVector3() {}
    CVector3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
    CVector3(const CVector3& o) : CBaseObject(), x(o.x), y(o.y), z(o.z) {}
    CVector3& operator=(const CVector3& o) {
        x = o.x;
        y = o.y;
        z = o.z;
        return *this;
    }

    float SquaredLength() const { return x * x + y * y + z * z; }
    friend CVector3 operator-(const CVector3& a, const CVector3& b) {
        return CVector3(a.x - b.x, a.y - b.y, a.z - b.z);
    }
    friend CVector3 operator+(const CVector3& a, const CVector3& b) {
        return CVector3(a.x + b.x, a.y + b.y, a.z + b.z);
    }
    friend CVector3 operator*(float s, const CVector3& v) {
        return CVector3(s * v.x, s * v.y, s * v.z);
    }
    bool operator==(const CVector3& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const CVector3& o) const { return !(*this == o); }
    // The three components as a contiguous triple, for host calls.
    void CopyTo(float out[3]) const {
        out[0] = x;
        out[1] = y;
        out[2] = z;
    }
};

extern const CVector3 kZeroVector;
extern const CVector3 kUnitX;
extern const CVector3 kUpVector;
extern const CVector3 kUnitZ;

// pi/180 and pi/2 as the library stores them in single precision.
extern const float kDegToRad;
extern const float kHalfPi;

inline CVector3 AddVectors(const CVector3& a, const CVector3& b) {
    return a + b;
}
inline CVector3 ScaleVector(float s, const CVector3& v) {
    return s * v;
}
CVector3 NormalizeVector(const CVector3& v);
inline float SquaredDistance(const CVector3& a, const CVector3& b) {
    return (b - a).SquaredLength();
}
inline float DotProduct(const CVector3& a, const CVector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline CVector3 CrossProduct(const CVector3& a, const CVector3& b) {
    return CVector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
float Length(const CVector3& v);

float CosDeg(float degrees);
float SinDeg(float degrees);

// Angles hold pitch in x, yaw in y, 0 in z. Yaw 0 faces +z, yaw 90 faces +x.
CVector3 AnglesToDirection(const CVector3& angles);
void ComputeDirectionFromAngles(const CVector3& angles, CVector3& out);
CVector3 DirectionToAngles(const CVector3& direction);

// True when target lies within halfAngle degrees of the unit direction from origin and,
// for a non-negative range, no farther than range.
bool IsInViewCone(const CVector3& target, const CVector3& origin, const CVector3& direction,
                  float halfAngle, float range);

} // namespace Zelm
