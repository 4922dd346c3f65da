/*
 * Answers line and sphere queries on worlds, geometries and atomics by fetching a search mesh and
 * passing the query on to it. MeshOf takes the mesh from the object's `collision` slot while the
 * recorded Source still matches; otherwise it builds a new one and stores it there, so a query may
 * write to the object it asks about. Nearest-hit and blocked queries go straight to the mesh,
 * while the callback forms share ForAll, which gathers the hits first and reports them afterwards.
 */
#include "platform/engine/collision/Collision.h"

#include "platform/engine/collision/CollisionMesh.h"

#include <memory>
#include <vector>

namespace Engine {

namespace {

// What a cached mesh was built from: when any of it differs, the mesh is rebuilt.
struct Source {
    // The pointer is only compared, never followed. The sizes catch a list that grew or shrank
    // under an unchanged version; moving a position in place alters neither, so such an edit must
    // change `version` to be noticed.
    const Geometry* geometry = nullptr;
    uint32_t version = 0;
    size_t positions = 0, triangles = 0;
    bool operator==(const Source& o) const {
        return geometry == o.geometry && version == o.version && positions == o.positions &&
               triangles == o.triangles;
    }
};
Source SourceOf(const Geometry* g) {
    return g ? Source{g, g->version, g->positions.size(), g->triangles.size()} : Source{};
}
// Borrows the geometry's arrays, so the part is good only until they change; g must not be null.
CollisionPart PartOf(const Geometry* g, int sector) {
    CollisionPart p;
    p.positions = g->positions.data();
    p.positionCount = g->positions.size();
    p.triangles = g->triangles.data();
    p.triangleCount = g->triangles.size();
    p.sector = sector;
    p.geometry = g;
    return p;
}

struct GeometryCollision final : DeviceData {
    Source source;
    std::shared_ptr<const CollisionMesh> mesh;
};

struct WorldCollision final : DeviceData {
    uint32_t version = 0;
    std::vector<Source> sectors;
    std::shared_ptr<const CollisionMesh> mesh; // shared: a callback may replace the cache
};

std::shared_ptr<const CollisionMesh> MeshOf(Geometry* g) {
    if (!g)
        return nullptr;
    // The cast gives null for an empty slot and for another kind of DeviceData alike, and both
    // lead to a rebuild that replaces the slot.
    auto* cached = dynamic_cast<GeometryCollision*>(g->collision.get());
    const Source now = SourceOf(g);
    if (cached && cached->source == now)
        return cached->mesh;
    auto fresh = std::make_unique<GeometryCollision>();
    fresh->source = now;
    fresh->mesh = std::make_shared<const CollisionMesh>(std::vector<CollisionPart>{PartOf(g, -1)});
    // Copied before the move below, which leaves `fresh` null.
    std::shared_ptr<const CollisionMesh> mesh = fresh->mesh;
    g->collision = std::move(fresh);
    return mesh;
}

bool UpToDate(const WorldCollision* cached, const World* w) {
    // Equal sizes are settled first, so the loop can index both lists with the same i.
    if (!cached || cached->version != w->version || cached->sectors.size() != w->sectors.size())
        return false;
    for (size_t i = 0; i < w->sectors.size(); ++i)
        if (!(cached->sectors[i] == SourceOf(w->sectors[i].geometry)))
            return false;
    return true;
}

std::shared_ptr<const CollisionMesh> MeshOf(World* w) {
    if (!w)
        return nullptr;
    auto* cached = dynamic_cast<WorldCollision*>(w->collision.get());
    if (UpToDate(cached, w))
        return cached->mesh;
    auto fresh = std::make_unique<WorldCollision>();
    fresh->version = w->version;
    std::vector<CollisionPart> parts;
    // A sector without geometry still gets an empty part, which keeps part numbers equal to sector
    // numbers: if sector 1 of 3 has none, a hit in the last sector is still part 2.
    for (size_t i = 0; i < w->sectors.size(); ++i) {
        const Geometry* g = w->sectors[i].geometry;
        fresh->sectors.push_back(SourceOf(g));
        CollisionPart part;
        if (g)
            part = PartOf(g, int(i));
        part.sector = int(i);
        parts.push_back(part);
    }
    fresh->mesh = std::make_shared<const CollisionMesh>(parts);
    std::shared_ptr<const CollisionMesh> mesh = fresh->mesh;
    w->collision = std::move(fresh);
    return mesh;
}

bool ForAll(const std::shared_ptr<const CollisionMesh>& mesh, const CollisionPrimitive& primitive, IntersectionCallback callback,
            void* data) {
    if (!mesh || !callback)
        return false;
    // Gathering every hit before the first callback lets a callback run queries of its own without
    // disturbing this one. A primitive of any other type leaves the list empty, so the answer is
    // false.
    std::vector<MeshHit> hits;
    if (primitive.type == CollisionPrimitiveLine)
        mesh->SegmentHits(primitive.line.start, primitive.line.end, &hits);
    else if (primitive.type == CollisionPrimitiveSphere)
        mesh->SphereContacts(primitive.sphere, &hits);
    for (const MeshHit& h : hits) {
        CollisionTriangle triangle;
        mesh->Fill(h.part, h.triangle, &triangle);
        if (!callback(&triangle, h.distance, data))
            break;
    }
    return !hits.empty();
}

} // namespace

bool IntersectWorldLine(World* world, V3 from, V3 to, SegmentHit* hit) {
    const std::shared_ptr<const CollisionMesh> mesh = MeshOf(world);
    return mesh && mesh->Nearest(from, to, hit);
}

bool IsWorldLineBlocked(World* world, V3 from, V3 to) {
    const std::shared_ptr<const CollisionMesh> mesh = MeshOf(world);
    return mesh && mesh->Any(from, to);
}

bool ForAllWorldIntersections(World* world, const CollisionPrimitive& primitive, IntersectionCallback callback,
                              void* data) {
    return ForAll(MeshOf(world), primitive, callback, data);
}

bool IntersectGeometryLine(Geometry* geometry, V3 from, V3 to, SegmentHit* hit) {
    const std::shared_ptr<const CollisionMesh> mesh = MeshOf(geometry);
    return mesh && mesh->Nearest(from, to, hit);
}

bool IsGeometryLineBlocked(Geometry* geometry, V3 from, V3 to) {
    const std::shared_ptr<const CollisionMesh> mesh = MeshOf(geometry);
    return mesh && mesh->Any(from, to);
}

bool ForAllGeometryIntersections(Geometry* geometry, const CollisionPrimitive& primitive,
                                 IntersectionCallback callback, void* data) {
    return ForAll(MeshOf(geometry), primitive, callback, data);
}

bool ForAllAtomicIntersections(Atomic* atomic, const CollisionPrimitive& primitive, IntersectionCallback callback,
                               void* data) {
    return atomic && ForAllGeometryIntersections(atomic->geometry, primitive, callback, data);
}

CollisionTriangle* KeepNearestHitCallback(CollisionTriangle* triangle, float distance, void* data) {
    auto* record = static_cast<NearestHitRecord*>(data);
    // The comparison is strict: of two triangles at 0.4 the first reported stays, and one at
    // exactly 1.0 does not replace a starting fraction of 1.0. Spheres report in triangle order,
    // not by distance, so every call has to compare.
    if (record && distance < record->fraction) {
        record->fraction = distance;
        record->normal = triangle->normal;
        record->triangle = *triangle;
        record->hit = true;
    }
    return triangle;
}

CollisionTriangle* StopAtFirstHitCallback(CollisionTriangle*, float, void* data) {
    if (data)
        *static_cast<bool*>(data) = true;
    return nullptr;
}

} // namespace Engine
