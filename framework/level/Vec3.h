#pragma once
// Three floats: the points and directions the framework reads and computes.

#include <cmath>

struct Vec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

inline Vec3 operator-(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline float Length(const Vec3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}
// A zero vector stays zero.
inline Vec3 Normalise(const Vec3& v) {
    const float l = Length(v);
    return l > 0.0f ? Vec3{v.x / l, v.y / l, v.z / l} : v;
}
