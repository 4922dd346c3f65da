/*
 * Geometry helpers: one aims a frame at a point, one finds the point of a triangle nearest to a
 * given point, and one lays out two crossed strips of triangles for drawing. They share no state
 * and write only through the pointers they are given. The triangle query works in a 2D projection
 * to decide inside or outside, but measures its distances in 3D.
 */
#include "framework/level/Geometry.h"

#include <cmath>

using Engine::V3;

void LookAtFrame(Engine::Frame* frame, const V3& position, const V3& target) {
    Engine::Matrix* m = Engine::GetFrameMatrix(frame);
    if (!m)
        return;
    // The position is stored and marked before the early return, so a target equal to position
    // still moves the frame and keeps its old rotation.
    m->pos = position;
    Engine::MarkMatrixChanged(m);
    Engine::MarkFrameDirty(frame);
    V3 at = target - position;
    if (Engine::Length(at) == 0.0f)
        return;
    at = Engine::Normalize(at);
    V3 right = Engine::Normalize(V3(at.z, 0.0f, -at.x));
    if (right == V3()) {
        // Looking straight up or down leaves no horizontal part, so the old right vector,
        // flattened, keeps the heading; world x is the last resort.
        right = Engine::Normalize(V3(m->right.x, 0.0f, m->right.z));
        if (right == V3())
            right = V3(1.0f, 0.0f, 0.0f);
    }
    const V3 up = Engine::Normalize(Engine::Cross(at, right));
    m->right = right;
    m->up = up;
    m->at = at;
    m->flags = Engine::MatrixOrthonormal;
    Engine::MarkFrameDirty(frame);
}

namespace {

// The two coordinates kept when the one in which the normal is largest is dropped.
struct Plane2D {
    int i, j;
    float Cross(const V3& a, const V3& b) const { return Get(a, i) * Get(b, j) - Get(a, j) * Get(b, i); }
    static float Get(const V3& v, int k) { return k == 0 ? v.x : (k == 1 ? v.y : v.z); }
};

// Dropping the largest component keeps the projected triangle from collapsing to a line: n = (0,
// 0.6, 0.8) drops z and keeps x and y.
Plane2D ProjectionFor(const V3& n) {
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    if (ay < az)
        return ax < az ? Plane2D{0, 1} : Plane2D{1, 2}; // drop z, else drop x
    return ax < ay ? Plane2D{0, 2} : Plane2D{1, 2};     // drop y, else drop x
}

} // namespace

// n must be of unit length, since h is used as a distance along it. point is read, then
// overwritten; the result is the squared distance.
float ClosestPointOnTriangle(const V3& v0, const V3& v1, const V3& v2, const V3& n, V3* point) {
    const V3 p = *point;
    const float h = Engine::Dot(v0, n) - Engine::Dot(p, n);
    const V3 onPlane = p + n * h;
    const Plane2D plane = ProjectionFor(n);
    const float orientation = plane.Cross(v1 - v0, v2 - v0);

    const V3* edges[3][2] = {{&v1, &v2}, {&v2, &v0}, {&v0, &v1}};
    bool outside = false;
    float best = 0.0f;
    V3 bestPoint;
    for (const auto& edge : edges) {
        const V3& a = *edge[0];
        const V3& b = *edge[1];
        const V3 ab = b - a;
        const float side = plane.Cross(ab, onPlane - a);
        // Comparing with the triangle's own sign makes either winding work; a point exactly on an
        // edge counts as inside.
        if (!((side < 0.0f && orientation > 0.0f) || (side > 0.0f && orientation < 0.0f)))
            continue;
        const float t = Engine::Dot(onPlane - a, ab);
        const float lengthSq = Engine::Dot(ab, ab);
        V3 candidate;
        bool interior = false;
        if (t <= 0.0f) {
            candidate = a;
        } else if (lengthSq <= 0.0f || lengthSq <= t) {
            candidate = b;
        } else {
            candidate = a + ab * (t / lengthSq);
            interior = true;
        }
        const V3 d = candidate - p;
        const float distanceSq = Engine::Dot(d, d);
        if (!outside || distanceSq < best) {
            best = distanceSq;
            bestPoint = candidate;
        }
        outside = true;
        // The foot of the perpendicular on a crossed edge is already the nearest point, whereas a
        // corner may still lose to another edge.
        if (interior)
            break;
    }
    if (!outside) {
        *point = onPlane;
        return h * h;
    }
    *point = bestPoint;
    return best;
}

void BuildCrossedQuads(Engine::Im3DVertex out[12], const V3& origin, const V3& direction,
                       const V3& a, const V3& b, float length, float width, float startFactor) {
    const V3 end = origin + direction * length;
    // width is measured from the centre line: with unit axes, width 2 and startFactor 0.5 give a
    // strip 2 wide at origin and 4 at end.
    const float start = width * startFactor;
    const V3 axes[2] = {a, b};
    for (int q = 0; q < 2; ++q) {
        const V3& axis = axes[q];
        Engine::Im3DVertex* v = out + 6 * q;
        // Only positions are written; the two triangles share the diagonal from vertex 1 to vertex
        // 2.
        v[0].position = origin + axis * start;
        v[1].position = origin - axis * start;
        v[2].position = end + axis * width;
        v[3].position = origin - axis * start;
        v[4].position = end - axis * width;
        v[5].position = end + axis * width;
    }
}
