#pragma once
// A triangle soup made searchable: one Embree scene over one or more parts (a world's sectors, or
// a single geometry), or, for a few triangles, a plain list tested triangle by triangle.
// Conventions are those of Collision.h.

#include "platform/engine/collision/Collision.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Engine {

// One part of a mesh: positions and triangles as a geometry keeps them (copied by the mesh).
struct CollisionPart {
    const V3* positions = nullptr;
    size_t positionCount = 0;
    const Triangle* triangles = nullptr;
    size_t triangleCount = 0;
    int sector = -1;
    const Geometry* geometry = nullptr;
};

// A triangle hit by a query: the part, the triangle's place among the part's collision
// triangles, and the fraction (segments) or distance over radius (spheres).
struct MeshHit {
    uint32_t part = 0;
    uint32_t triangle = 0;
    float distance = 0.0f;
};

class CollisionMesh {
public:
    // Meshes of at most this many collision triangles are searched without a BVH.
    static constexpr size_t kSmallMesh = 4;

    // smallMesh: the size up to which no BVH is built (benchmarks compare both ways).
    explicit CollisionMesh(const std::vector<CollisionPart>& parts, size_t smallMesh = kSmallMesh);
    ~CollisionMesh();
    CollisionMesh(const CollisionMesh&) = delete;
    CollisionMesh& operator=(const CollisionMesh&) = delete;

    size_t TriangleCount() const { return triangleCount_; }
    bool UsesBvh() const { return scene_ != nullptr; }

    bool Nearest(V3 from, V3 to, SegmentHit* hit) const;
    bool Any(V3 from, V3 to) const;
    // Every triangle the segment hits, in increasing fraction (ties in part, then triangle order).
    void SegmentHits(V3 from, V3 to, std::vector<MeshHit>* hits) const;
    // Every triangle the sphere touches, in part, then triangle order.
    void SphereContacts(const Sphere& sphere, std::vector<MeshHit>* hits) const;
    // The record of a hit triangle.
    void Fill(uint32_t part, uint32_t triangle, CollisionTriangle* out) const;

private:
    struct Part {
        std::vector<V3> positions;        // one spare element at the end (the BVH reads past)
        std::vector<uint32_t> indices;    // 3 per collision triangle
        std::vector<uint32_t> source;     // the triangle's index in the geometry
        std::vector<V3> normals;
        int sector = -1;
        const Geometry* geometry = nullptr;
    };

    // Calls visit(MeshHit) for each triangle the segment hits, testing them all, until it answers
    // false.
    template <typename Visit>
    void ForEachListHit(V3 from, V3 to, Visit visit) const;
    bool TouchDistance(uint32_t part, uint32_t t, const Sphere& s, float* distance) const;
    void BuildScene();

    friend struct CollisionMeshAccess;

    std::vector<Part> parts_;
    size_t triangleCount_ = 0;
    std::vector<float> coordinates_[3]; // every corner's x, y and z, sorted, once each
    void* scene_ = nullptr; // RTCScene, kept out of this header
};

// Exact tests on one triangle, shared by the small-mesh path, tests and benchmarks.
// The segment's fraction at its crossing of triangle (a, b, c), under Collision.h's rules.
bool SegmentTriangleFraction(V3 from, V3 to, V3 a, V3 b, V3 c, float* fraction);
// The point of triangle (a, b, c) nearest to p.
V3 NearestPointOnTriangle(V3 p, V3 a, V3 b, V3 c);
// normalise((b - a) x (c - a)); zero for a triangle with no area.
V3 TriangleNormal(V3 a, V3 b, V3 c);

} // namespace Engine
