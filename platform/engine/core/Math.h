#pragma once
// Vectors and matrices of the engine layer.
//
// A Matrix keeps four rows: right, up, at and pos. Points are row vectors transformed as
//   p' = p.x * right + p.y * up + p.z * at + pos,
// so the rows are the axes and the origin of the local space seen from the parent space, as the
// framework reads them. Composition "a then b" is Multiply(a, b).
//
// Choices left open elsewhere:
// - Normalising a zero (or non-finite-length) vector gives the zero vector, never NaN.
// - InvertMatrix of a singular matrix gives the identity and answers false.
// - Angles given to the matrix and frame operations are degrees.

#include <cmath>
#include <cstdint>

namespace Engine {

struct V3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    constexpr V3() = default;
    constexpr V3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
};

inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator-(V3 a) { return {-a.x, -a.y, -a.z}; }
inline V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline V3 operator*(float s, V3 a) { return a * s; }
inline V3& operator+=(V3& a, V3 b) { return a = a + b; }
inline V3& operator-=(V3& a, V3 b) { return a = a - b; }
inline bool operator==(V3 a, V3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
inline bool operator!=(V3 a, V3 b) { return !(a == b); }
inline float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 Cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(V3 a) { return std::sqrt(Dot(a, a)); }
// The zero vector stays zero.
inline V3 Normalize(V3 a) {
    const float l = Length(a);
    return (l > 0.0f && std::isfinite(l)) ? a * (1.0f / l) : V3{};
}

struct Sphere {
    V3 center;
    float radius = 0.0f;
};

// Matrix flags: which kind of transform it is known to be.
enum MatrixFlags : uint32_t {
    MatrixOrthonormal = 0x3,
    MatrixIdentity = 0x20000,
};

// How an operation meets what a matrix or frame already holds.
enum Combine {
    CombineReplace = 0,     // the new transform replaces it
    CombinePreConcat = 1,   // applied first, in local space: M := T * M
    CombinePostConcat = 2,  // applied last, in parent space: M := M * T
};

struct Matrix {
    V3 right{1, 0, 0};
    V3 up{0, 1, 0};
    V3 at{0, 0, 1};
    V3 pos{0, 0, 0};
    uint32_t flags = MatrixOrthonormal | MatrixIdentity;
};

Matrix* CreateMatrix();
void DestroyMatrix(Matrix* m);
// Clears the flags that said the matrix was orthonormal or the identity.
void MarkMatrixChanged(Matrix* m);
Matrix IdentityMatrix();
// a then b.
Matrix Multiply(const Matrix& a, const Matrix& b);
V3 TransformPoint(const Matrix& m, V3 p);
V3 TransformVector(const Matrix& m, V3 v); // no translation
// out := inverse of in (out may be in). False (and identity) when in is singular.
bool InvertMatrix(Matrix* out, const Matrix& in);
void TranslateMatrix(Matrix* m, V3 t, Combine combine);
// A rotation by angle degrees about axis (normalised here; a zero axis rotates nothing).
void RotateMatrix(Matrix* m, V3 axis, float degrees, Combine combine);
void ScaleMatrix(Matrix* m, V3 s, Combine combine);
void TransformMatrix(Matrix* m, const Matrix& t, Combine combine);
// Makes right, up and at unit and perpendicular (at kept, up re-derived).
void OrthonormalizeMatrix(Matrix* m);
// A rotation of angle degrees about axis, as a matrix.
Matrix RotationMatrix(V3 axis, float degrees);

// 16 floats, column-major, as a GL shader takes them (row vectors become columns).
void MatrixToGL(const Matrix& m, float out[16]);

} // namespace Engine
