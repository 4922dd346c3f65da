#pragma once
// Collision queries of the engine layer: segments and spheres against the triangles of worlds
// (all their sectors), atomics and geometries.
//
// DESIGN
// - A segment runs from `from` (fraction 0) to `to` (fraction 1); the hit point is
//   from + (to - from) * fraction. Both ends are included: a triangle through either end is hit
//   (at fraction 0 or 1; rounding up to 1e-6 of the segment beyond an end still counts, and the
//   fraction is clamped into [0, 1]).
// - Triangles are hit from both sides. A segment lying in a triangle's plane does not hit it.
// - A zero-length segment, a sphere whose radius is not above 0, and non-finite input hit
//   nothing.
// - A triangle's normal is normalise((v2 - v1) x (v3 - v1)), v1..v3 its corners in index order:
//   the side of its front face (corners counter-clockwise seen from it), as the render layer and
//   the assets wind triangles, so floors face up. (The physics layer's records of dynamic
//   triangles take the other orientation; those come in pairs facing both ways.) The normal is
//   the triangle's own, whichever side is hit.
// - Triangles with a zero normal (no area), non-finite corners or a vertex index out of range
//   are not collision triangles: no query sees them.
// - Nearest hit: the smallest fraction. Among triangles at exactly the same fraction any one
//   of them may be kept; the callback forms below give exact ties in triangle order.
// - Callback forms report each triangle at most once: along a segment in increasing fraction
//   (ties in sector, then triangle order), for a sphere in sector, then triangle order. A
//   callback answering null stops the query. The record passed lives until the callback returns.
// - A sphere touches a triangle when the triangle's closest point to the centre lies within the
//   radius (distance <= radius); the callback's distance is that distance divided by the radius.
// - Geometry and world queries cache their search structure in the object's `collision` slot and
//   rebuild it when the object's `version` (for a world, also a sector geometry's version or
//   size) changes. Geometries of a few triangles are searched by testing every triangle.
// - Atomic and geometry queries take the primitive in the geometry's own space; the caller
//   transforms it.
// - Queries may be made from within a callback.

#include "platform/engine/core/Math.h"
#include "platform/engine/scene/Scene.h"

#include <cstdint>

namespace Engine {

// A triangle as the queries report it. The normal comes first.
struct CollisionTriangle {
    V3 normal;                         // unit
    V3 vertices[3];                    // corners, in the space of the query
    uint32_t index = 0;                // the triangle's index in its geometry
    int sector = -1;                   // the world sector holding it; -1 for a geometry query
    const Geometry* geometry = nullptr; // the geometry holding it
};

// The nearest hit along a segment.
struct SegmentHit {
    float fraction = 1.0f;
    V3 normal; // the triangle's normal
    CollisionTriangle triangle;
};

struct CollisionLine {
    V3 start, end;
};

enum CollisionPrimitiveType { CollisionPrimitiveLine = 1, CollisionPrimitiveSphere = 2 };

struct CollisionPrimitive {
    CollisionPrimitiveType type = CollisionPrimitiveLine;
    CollisionLine line;
    Sphere sphere;
};
inline CollisionPrimitive LinePrimitive(V3 start, V3 end) {
    CollisionPrimitive p;
    p.type = CollisionPrimitiveLine;
    p.line = {start, end};
    return p;
}
inline CollisionPrimitive SpherePrimitive(V3 center, float radius) {
    CollisionPrimitive p;
    p.type = CollisionPrimitiveSphere;
    p.sphere.center = center;
    p.sphere.radius = radius;
    return p;
}

// Called once per triangle hit: the triangle and, for a line, the hit's fraction along it; for a
// sphere, the distance of the triangle from the centre over the radius. Null stops the query.
using IntersectionCallback = CollisionTriangle* (*)(CollisionTriangle* triangle, float distance,
                                                    void* data);

// ---- Worlds: every sector's triangles, in world space --------------------------------------

// The nearest hit of the segment; false (and *hit untouched) when nothing is hit. hit may be null.
bool IntersectWorldLine(World* world, V3 from, V3 to, SegmentHit* hit);
// True when the segment hits any triangle (the search ends at the first one found).
bool IsWorldLineBlocked(World* world, V3 from, V3 to);
// Calls back for each triangle the line crosses or the sphere touches. True when at least one
// triangle was reported; false for a null world or callback, or an invalid primitive.
bool ForAllWorldIntersections(World* world, const CollisionPrimitive& primitive,
                              IntersectionCallback callback, void* data);

// ---- Geometries and atomics, in the geometry's space ----------------------------------------

bool IntersectGeometryLine(Geometry* geometry, V3 from, V3 to, SegmentHit* hit);
bool IsGeometryLineBlocked(Geometry* geometry, V3 from, V3 to);
bool ForAllGeometryIntersections(Geometry* geometry, const CollisionPrimitive& primitive,
                                 IntersectionCallback callback, void* data);
// The atomic's geometry (none: nothing is hit).
bool ForAllAtomicIntersections(Atomic* atomic, const CollisionPrimitive& primitive,
                               IntersectionCallback callback, void* data);

// ---- Ready-made callbacks ---------------------------------------------------------------------

// KeepNearestHitCallback's record: a triangle whose distance is below `fraction` becomes the
// best; its normal and record are kept. Start `fraction` at 1.0 (or at an earlier best).
struct NearestHitRecord {
    float fraction = 1.0f;
    V3 normal;
    CollisionTriangle triangle;
    bool hit = false; // set when a triangle was kept
};
// data: a NearestHitRecord. Never stops the query.
CollisionTriangle* KeepNearestHitCallback(CollisionTriangle* triangle, float distance, void* data);
// data: a bool, set to true; stops the query.
CollisionTriangle* StopAtFirstHitCallback(CollisionTriangle* triangle, float distance, void* data);

} // namespace Engine
