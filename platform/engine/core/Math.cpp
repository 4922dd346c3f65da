/*
 * Builds, composes, inverts and repairs row-vector affine matrices, and lays them out for GL. The
 * editing functions build a temporary transform and hand it to Apply, which takes the
 * multiplication order from the Combine value. The flags are claims carried along with the rows:
 * nothing here tests the numbers to find them, so code that writes rows directly has to call
 * MarkMatrixChanged.
 */
#include "platform/engine/core/Math.h"

namespace Engine {

Matrix* CreateMatrix() { return new Matrix(); }
void DestroyMatrix(Matrix* m) { delete m; }

void MarkMatrixChanged(Matrix* m) {
    if (m) m->flags &= ~(MatrixOrthonormal | MatrixIdentity);
}

Matrix IdentityMatrix() { return Matrix(); }

Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix r;
    r.right = TransformVector(b, a.right);
    r.up = TransformVector(b, a.up);
    r.at = TransformVector(b, a.at);
    r.pos = TransformPoint(b, a.pos);
    // The orthonormal bits survive only when both operands have them, so one scale, whose flags
    // are 0, clears them for the whole product.
    r.flags = (a.flags & b.flags) & MatrixOrthonormal;
    if ((a.flags & MatrixIdentity) && (b.flags & MatrixIdentity)) r.flags |= MatrixIdentity;
    return r;
}

V3 TransformVector(const Matrix& m, V3 v) { return m.right * v.x + m.up * v.y + m.at * v.z; }
V3 TransformPoint(const Matrix& m, V3 p) { return TransformVector(m, p) + m.pos; }

bool InvertMatrix(Matrix* out, const Matrix& in) {
    // Rows r, u, a form the 3x3 part M; the inverse of [M; p] is [M^-1; -p M^-1].
    const V3 r = in.right, u = in.up, a = in.at;
    const float det = Dot(r, Cross(u, a));
    // The comparison is negated so that a NaN determinant also ends here. A uniform scale of 1e-11
    // has a determinant near 1e-33 and counts as singular.
    if (!(std::fabs(det) > 1e-30f) || !std::isfinite(det)) {
        *out = Matrix();
        return false;
    }
    const float inv = 1.0f / det;
    // Columns of M^-1 are the cross products of the rows divided by the determinant.
    const V3 c0 = Cross(u, a) * inv, c1 = Cross(a, r) * inv, c2 = Cross(r, u) * inv;
    Matrix m;
    m.right = {c0.x, c1.x, c2.x};
    m.up = {c0.y, c1.y, c2.y};
    m.at = {c0.z, c1.z, c2.z};
    // The offset is undone in the inverted axes: for a scale of 2 and pos (4, 0, 0), right is
    // (0.5, 0, 0) and the new pos is (-2, 0, 0).
    m.pos = -TransformVector(m, in.pos);
    m.flags = in.flags & (MatrixOrthonormal | MatrixIdentity);
    *out = m;
    return true;
}

static void Apply(Matrix* m, const Matrix& t, Combine combine) {
    switch (combine) {
    case CombineReplace: *m = t; break;
    case CombinePreConcat: *m = Multiply(t, *m); break;
    case CombinePostConcat: *m = Multiply(*m, t); break;
    }
}

void TranslateMatrix(Matrix* m, V3 t, Combine combine) {
    Matrix tm;
    tm.pos = t;
    // A fresh Matrix claims to be the identity, and that claim must go once pos is set.
    tm.flags = MatrixOrthonormal;
    Apply(m, tm, combine);
}

Matrix RotationMatrix(V3 axis, float degrees) {
    Matrix r;
    const V3 n = Normalize(axis);
    // With CombineReplace a zero axis therefore resets the target to the identity.
    if (n == V3{}) return r;
    const double rad = static_cast<double>(degrees) * 3.14159265358979323846 / 180.0;
    // For 90 degrees about +z, c is about 0 and s is 1, so right becomes (0, 1, 0) and up becomes
    // (-1, 0, 0).
    const float c = static_cast<float>(std::cos(rad)), s = static_cast<float>(std::sin(rad));
    const float t = 1.0f - c;
    // Row-vector rotation: the image of each unit axis.
    r.right = {t * n.x * n.x + c, t * n.x * n.y + s * n.z, t * n.x * n.z - s * n.y};
    r.up = {t * n.x * n.y - s * n.z, t * n.y * n.y + c, t * n.y * n.z + s * n.x};
    r.at = {t * n.x * n.z + s * n.y, t * n.y * n.z - s * n.x, t * n.z * n.z + c};
    r.flags = MatrixOrthonormal;
    return r;
}

void RotateMatrix(Matrix* m, V3 axis, float degrees, Combine combine) {
    Apply(m, RotationMatrix(axis, degrees), combine);
}

void ScaleMatrix(Matrix* m, V3 s, Combine combine) {
    Matrix sm;
    sm.right = {s.x, 0, 0};
    sm.up = {0, s.y, 0};
    sm.at = {0, 0, s.z};
    sm.flags = 0;
    Apply(m, sm, combine);
}

void TransformMatrix(Matrix* m, const Matrix& t, Combine combine) { Apply(m, t, combine); }

void OrthonormalizeMatrix(Matrix* m) {
    V3 at = Normalize(m->at);
    if (at == V3{}) at = {0, 0, 1};
    V3 right = Normalize(Cross(m->up, at));
    // An up parallel to at gives a zero cross product, so the y axis stands in for it; when at
    // itself lies along y, the x axis is the last resort.
    if (right == V3{}) right = Normalize(Cross(V3{0, 1, 0}, at));
    if (right == V3{}) right = {1, 0, 0};
    m->right = right;
    // Both factors are unit and perpendicular by now, so the product needs no normalising.
    m->up = Cross(at, right);
    m->at = at;
    m->flags = (m->flags & ~MatrixIdentity) | MatrixOrthonormal;
}

void MatrixToGL(const Matrix& m, float o[16]) {
    const V3 rows[4] = {m.right, m.up, m.at, m.pos};
    for (int i = 0; i < 4; ++i) {
        o[i * 4 + 0] = rows[i].x;
        o[i * 4 + 1] = rows[i].y;
        o[i * 4 + 2] = rows[i].z;
        // Rows written one after another are GL's columns, which puts pos in elements 12 to 14.
        o[i * 4 + 3] = i == 3 ? 1.0f : 0.0f;
    }
}

} // namespace Engine
