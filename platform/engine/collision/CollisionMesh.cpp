/*
 * Copies the usable triangles of each part and answers segment and sphere queries on them, through
 * an Embree scene when there are more than the small-mesh limit, or by testing each triangle in
 * turn. A null scene_ selects the second way, also when Embree could not build the scene. With a
 * scene, a segment becomes one to four rays whose hits are merged, and triangles found twice are
 * reduced to one report. The scene reads the parts' own vectors, so these must stay unchanged from
 * BuildScene until the scene is released.
 */
#include "platform/engine/collision/CollisionMesh.h"

#include <embree3/rtcore.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace Engine {

namespace {

// How far beyond an end of a segment (in fractions) rounding may put a hit that still counts.
constexpr float kEndSlack = 1e-6f;

// Doubles hold the product of two floats exactly, which keeps the cross and dot products below far
// less prone to rounding than float arithmetic would be.
struct D3 {
    double x, y, z;
};
D3 ToD(V3 v) { return {v.x, v.y, v.z}; }
D3 Sub(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 Add(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 Scale(D3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double DotD(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 CrossD(D3 a, D3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

bool Finite(V3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void ReportDeviceError(void*, RTCError code, const char* text) {
    std::fprintf(stderr, "collision: Embree error %d: %s\n", int(code), text ? text : "");
}

// The one Embree device; scenes hold references to it, so it may go before them.
struct Device {
    RTCDevice device = nullptr;
    Device() {
        device = rtcNewDevice(nullptr);
        if (device)
            rtcSetDeviceErrorFunction(device, ReportDeviceError, nullptr);
    }
    ~Device() {
        if (device)
            rtcReleaseDevice(device);
    }
};
// Created at the first call and kept until the program ends. A failed creation is not tried again:
// each later call returns the same null, and meshes then stay without a scene.
RTCDevice SharedDevice() {
    static Device d;
    return d.device;
}

// The ray starts kEndSlack before from (Embree wants tnear >= 0); FractionOf undoes the shift.
void InitRay(RTCRay* ray, V3 from, V3 d) {
    // The direction is left unnormalised, so the ray's t counts in fractions of the segment,
    // shifted by the slack: a hit at fraction 0.25 comes back as about 0.250001. The far limit of
    // 1 + 2e-6 therefore reaches one slack beyond `to`.
    const V3 o = from - d * kEndSlack;
    ray->org_x = o.x;
    ray->org_y = o.y;
    ray->org_z = o.z;
    ray->dir_x = d.x;
    ray->dir_y = d.y;
    ray->dir_z = d.z;
    ray->tnear = 0.0f;
    ray->tfar = 1.0f + 2.0f * kEndSlack;
    ray->time = 0.0f;
    ray->mask = 0xFFFFFFFFu;
    ray->id = 0;
    ray->flags = 0;
}

// Embree takes a direction component of (nearly) zero as positive, so a ray lying in the plane
// of a box's upper face is taken to leave the box at once, and a triangle touching that face is
// missed where the ray meets it (a segment straight down onto a floor's far edge, or into the
// crease where a wall stands on a floor). A segment that may lie in such a plane (a zero
// component, and an origin coordinate that some corner has) is cast moved by one float step to
// either side of it along that axis; together the casts see every box.
struct RaySet {
    RTCRay ray[4];
};
constexpr float kFlat = 1e-12f; // a component below this part of the length counts as zero
float& Origin(RTCRay* ray, int axis) {
    return axis == 0 ? ray->org_x : axis == 1 ? ray->org_y : ray->org_z;
}
// The rays for the segment; coordinates: the mesh's corner coordinates per axis, sorted.
int MakeRays(const std::vector<float>* coordinates, V3 from, V3 to, RaySet* set) {
    // Each axis that qualifies doubles the rays. A segment straight down from (5, 10, 3), over a
    // mesh with corners at x = 5 and at z = 3, gives 2 rays after x, skips y because it moves
    // along it, and ends with 4 after z.
    const V3 d = to - from;
    const float length = Length(d);
    InitRay(&set->ray[0], from, d);
    int count = 1;
    for (int k = 0; k < 3; ++k) {
        const float component = k == 0 ? d.x : k == 1 ? d.y : d.z;
        const float origin = k == 0 ? from.x : k == 1 ? from.y : from.z;
        // The test for 4 keeps the copies inside ray[4] even if all three axes were to qualify.
        // The search wants an exact match, which suffices because only an origin exactly level
        // with a corner can lie in the face of a box there.
        if (count == 4 || !(std::fabs(component) <= length * kFlat) ||
            !std::binary_search(coordinates[k].begin(), coordinates[k].end(), origin))
            continue;
        // The unmoved ray is replaced, not kept: its copy goes one step down and the ray itself
        // one step up, so none of the rays cast stays in the plane.
        for (int i = 0; i < count; ++i) {
            set->ray[count + i] = set->ray[i];
            Origin(&set->ray[i], k) = std::nextafter(origin, std::numeric_limits<float>::infinity());
            Origin(&set->ray[count + i], k) = std::nextafter(origin, -std::numeric_limits<float>::infinity());
        }
        count *= 2;
    }
    return count;
}

float ClampFraction(float t) { return std::min(1.0f, std::max(0.0f, t)); }
float FractionOf(float rayT) { return ClampFraction(rayT - kEndSlack); }

// Ties fall back to part and then triangle, so the order of equal distances does not depend on the
// order in which the hits were found.
bool ByDistance(const MeshHit& a, const MeshHit& b) {
    if (a.distance != b.distance)
        return a.distance < b.distance;
    if (a.part != b.part)
        return a.part < b.part;
    return a.triangle < b.triangle;
}
bool ByTriangle(const MeshHit& a, const MeshHit& b) {
    return a.part != b.part ? a.part < b.part : a.triangle < b.triangle;
}
bool SameTriangle(const MeshHit& a, const MeshHit& b) {
    return a.part == b.part && a.triangle == b.triangle;
}
// A BVH may meet a triangle more than once (split references): keep one report each.
void Unique(std::vector<MeshHit>* hits) {
    // Sorting puts reports of one triangle side by side with the smallest distance first, and the
    // erase keeps that first one: triangle 7 at 0.5, 2 at 0.3 and 7 at 0.4 become 2 at 0.3 and 7
    // at 0.4. The several rays of one segment also cause such repeats. The list is left in part,
    // then triangle order, which SphereContacts relies on.
    std::sort(hits->begin(), hits->end(), [](const MeshHit& a, const MeshHit& b) {
        return ByTriangle(a, b) || (SameTriangle(a, b) && a.distance < b.distance);
    });
    hits->erase(std::unique(hits->begin(), hits->end(), SameTriangle), hits->end());
}

} // namespace

// ---- Exact single-triangle tests ----------------------------------------------------------------

bool SegmentTriangleFraction(V3 from, V3 to, V3 a, V3 b, V3 c, float* fraction) {
    const D3 o = ToD(from), d = Sub(ToD(to), o), va = ToD(a);
    const D3 e1 = Sub(ToD(b), va), e2 = Sub(ToD(c), va);
    const D3 p = CrossD(d, e2);
    const double det = DotD(e1, p);
    // Zero means the segment runs parallel to the plane or the triangle has no area. The sign is
    // not tested, which is what lets both sides be hit.
    if (det == 0.0 || !std::isfinite(det))
        return false;
    const double inv = 1.0 / det;
    const D3 s = Sub(o, va);
    const double u = DotD(s, p) * inv;
    // The limits themselves count as inside, so a crossing on an edge shared by two triangles can
    // hit both.
    if (u < 0.0 || u > 1.0)
        return false;
    const D3 q = CrossD(s, e1);
    const double v = DotD(d, q) * inv;
    if (v < 0.0 || u + v > 1.0)
        return false;
    const double t = DotD(e2, q) * inv;
    if (!(t >= -double(kEndSlack) && t <= 1.0 + double(kEndSlack)))
        return false;
    *fraction = ClampFraction(float(t));
    return true;
}

V3 NearestPointOnTriangle(V3 point, V3 a, V3 b, V3 c) {
    // Voronoi regions of the corners, then the edges, then the face.
    const D3 p = ToD(point), A = ToD(a), B = ToD(b), C = ToD(c);
    const D3 ab = Sub(B, A), ac = Sub(C, A), ap = Sub(p, A);
    auto out = [](D3 r) { return V3{float(r.x), float(r.y), float(r.z)}; };
    // The dot products d1 to d6 place the point along both edges from A, as seen from each corner
    // in turn. Corners are tested first and returned as given, without any rounding.
    const double d1 = DotD(ab, ap), d2 = DotD(ac, ap);
    if (d1 <= 0.0 && d2 <= 0.0)
        return a;
    const D3 bp = Sub(p, B);
    const double d3 = DotD(ab, bp), d4 = DotD(ac, bp);
    if (d3 >= 0.0 && d4 <= d3)
        return b;
    // vc, vb and va are the unscaled weights of C, B and A; one that is not positive puts the
    // point on or beyond the opposite edge. With A = (0,0,0), B = (4,0,0), C = (0,4,0) and the
    // point (1,-2,0), vc is -128 and d1 / (d1 - d3) is 4 / 16, giving (1,0,0).
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0)
        return out(Add(A, Scale(ab, d1 / (d1 - d3))));
    const D3 cp = Sub(p, C);
    const double d5 = DotD(ab, cp), d6 = DotD(ac, cp);
    if (d6 >= 0.0 && d5 <= d6)
        return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0)
        return out(Add(A, Scale(ac, d2 / (d2 - d6))));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0)
        return out(Add(B, Scale(Sub(C, B), (d4 - d3) / ((d4 - d3) + (d5 - d6)))));
    // Here the point lies over the face. The three weights add up to the squared length of the
    // edges' cross product, which is above zero for the triangles a mesh keeps.
    const double denom = 1.0 / (va + vb + vc);
    return out(Add(A, Add(Scale(ab, vb * denom), Scale(ac, vc * denom))));
}

V3 TriangleNormal(V3 a, V3 b, V3 c) {
    const D3 A = ToD(a);
    const D3 n = CrossD(Sub(ToD(b), A), Sub(ToD(c), A));
    const double len = std::sqrt(DotD(n, n));
    // Written as a negation so that a NaN length is refused too. The zero vector returned is the
    // constructor's sign to drop the triangle.
    if (!(len > 0.0) || !std::isfinite(len))
        return {};
    const V3 r{float(n.x / len), float(n.y / len), float(n.z / len)};
    return Finite(r) ? r : V3{};
}

// ---- The mesh ------------------------------------------------------------------------------------

struct CollisionMeshAccess {
    // rtcIntersect1's context, extended with where to put every hit.
    struct Collector {
        // Must stay the first member: Embree hands back a pointer to the context, and CollectHit
        // casts it to the whole Collector.
        RTCIntersectContext context;
        std::vector<MeshHit>* hits;
    };
    static void CollectHit(const RTCFilterFunctionNArguments* args) {
        auto* collector = reinterpret_cast<Collector*>(args->context);
        for (unsigned i = 0; i < args->N; ++i) {
            // Embree marks the live entries of a packet with -1; the others hold no hit to read.
            if (args->valid[i] != -1)
                continue;
            MeshHit h;
            h.part = RTCHitN_geomID(args->hit, args->N, i);
            h.triangle = RTCHitN_primID(args->hit, args->N, i);
            // While a filter runs, the ray's tfar holds the distance of the hit under test.
            h.distance = FractionOf(RTCRayN_tfar(args->ray, args->N, i));
            collector->hits->push_back(h);
            // Accepting the hit would shorten the ray to it, and triangles farther along would not
            // be reported.
            args->valid[i] = 0; // rejected: the search goes on
        }
    }

    struct SphereQuery {
        const CollisionMesh* mesh;
        Sphere sphere;
        std::vector<MeshHit>* hits;
    };
    // Embree offers triangles whose boxes come within the radius; TouchDistance makes the actual
    // decision. The ids it passes are the part number and the place among that part's kept
    // triangles.
    static bool TestTriangle(RTCPointQueryFunctionArguments* args) {
        auto* q = static_cast<SphereQuery*>(args->userPtr);
        float distance = 0.0f;
        if (q->mesh->TouchDistance(args->geomID, args->primID, q->sphere, &distance))
            q->hits->push_back({args->geomID, args->primID, distance});
        return false; // the radius stays
    }
};

CollisionMesh::CollisionMesh(const std::vector<CollisionPart>& parts, size_t smallMesh) {
    parts_.resize(parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        const CollisionPart& in = parts[i];
        Part& p = parts_[i];
        p.sector = in.sector;
        p.geometry = in.geometry;
        if (in.positions && in.positionCount)
            p.positions.assign(in.positions, in.positions + in.positionCount);
        p.positions.emplace_back(); // the spare element
        // Leaves out the spare element, so with 4 positions a triangle naming index 4 is dropped.
        const size_t n = in.positionCount;
        for (size_t t = 0; in.triangles && t < in.triangleCount; ++t) {
            const Triangle& tri = in.triangles[t];
            if (tri.v[0] >= n || tri.v[1] >= n || tri.v[2] >= n)
                continue;
            const V3 a = p.positions[tri.v[0]], b = p.positions[tri.v[1]], c = p.positions[tri.v[2]];
            if (!Finite(a) || !Finite(b) || !Finite(c))
                continue;
            const V3 normal = TriangleNormal(a, b, c);
            if (normal == V3{})
                continue;
            // The three lists grow together, so one number finds a triangle in all of them. If
            // triangle 1 of 4 is dropped, `source` holds 0, 2, 3, and a hit on kept triangle 1 is
            // reported with index 2.
            p.indices.insert(p.indices.end(), {tri.v[0], tri.v[1], tri.v[2]});
            p.source.push_back(uint32_t(t));
            p.normals.push_back(normal);
        }
        triangleCount_ += p.source.size();
    }
    // Dropped triangles do not count. With the default limit, 4 kept triangles are searched as a
    // list and 5 get a scene.
    if (triangleCount_ > smallMesh)
        BuildScene();
}

CollisionMesh::~CollisionMesh() {
    // This runs before the members are destroyed, so the scene goes while the vectors it reads
    // still exist.
    if (scene_)
        rtcReleaseScene(static_cast<RTCScene>(scene_));
}

void CollisionMesh::BuildScene() {
    RTCDevice device = SharedDevice();
    if (!device)
        return; // every query tests each triangle instead
    rtcGetDeviceError(device); // clear an older error
    RTCScene scene = rtcNewScene(device);
    if (!scene)
        return;
    // Robust mode avoids misses along edges shared by triangles. The context filter flag is needed
    // for SegmentHits, whose filter is set in the query's context and would be ignored without it.
    rtcSetSceneFlags(scene, RTCSceneFlags(RTC_SCENE_FLAG_ROBUST | RTC_SCENE_FLAG_CONTEXT_FILTER_FUNCTION));
    // High quality may split a triangle among several leaves, one source of the repeats that
    // Unique removes.
    rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_HIGH);
    for (size_t i = 0; i < parts_.size(); ++i) {
        Part& p = parts_[i];
        if (p.source.empty())
            continue;
        RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        // These buffers are shared, not copied. The count leaves out the spare position, which is
        // there only as room to read past the last real one.
        rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, p.positions.data(), 0,
                                   sizeof(V3), p.positions.size() - 1);
        rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, p.indices.data(), 0,
                                   3 * sizeof(uint32_t), p.source.size());
        rtcCommitGeometry(g);
        // The id is given explicitly so that it equals the part number even after empty parts were
        // skipped; queries use it directly as an index into parts_.
        rtcAttachGeometryByID(scene, g, unsigned(i));
        rtcReleaseGeometry(g);
    }
    rtcCommitScene(scene);
    // Covers every call since the error was cleared. On failure scene_ stays null and the mesh
    // falls back to testing its triangles one by one.
    if (rtcGetDeviceError(device) != RTC_ERROR_NONE) {
        rtcReleaseScene(scene);
        return;
    }
    scene_ = scene;
    // Only MakeRays needs these lists, and only when there is a scene. They hold the corners of
    // kept triangles alone and must be sorted for its binary search.
    for (const Part& p : parts_)
        for (uint32_t v : p.indices) {
            coordinates_[0].push_back(p.positions[v].x);
            coordinates_[1].push_back(p.positions[v].y);
            coordinates_[2].push_back(p.positions[v].z);
        }
    for (std::vector<float>& c : coordinates_) {
        std::sort(c.begin(), c.end());
        c.erase(std::unique(c.begin(), c.end()), c.end());
        c.shrink_to_fit();
    }
}

bool CollisionMesh::TouchDistance(uint32_t part, uint32_t t, const Sphere& s, float* distance) const {
    const Part& p = parts_[part];
    const uint32_t* i = &p.indices[3 * size_t(t)];
    const V3 q = NearestPointOnTriangle(s.center, p.positions[i[0]], p.positions[i[1]], p.positions[i[2]]);
    const float d = Length(q - s.center);
    // The negation also refuses a NaN distance. SphereContacts lets only radii above 0 through, so
    // the division is defined: radius 2 and distance 0.5 give 0.25.
    if (!(d <= s.radius))
        return false;
    *distance = std::min(1.0f, d / s.radius);
    return true;
}

// Both numbers must come from a hit on this mesh, as neither is checked against a range. Each
// field of *out is overwritten.
void CollisionMesh::Fill(uint32_t part, uint32_t t, CollisionTriangle* out) const {
    const Part& p = parts_[part];
    const uint32_t* i = &p.indices[3 * size_t(t)];
    out->normal = p.normals[t];
    for (int k = 0; k < 3; ++k)
        out->vertices[k] = p.positions[i[k]];
    out->index = p.source[t];
    out->sector = p.sector;
    out->geometry = p.geometry;
}

// `visit` is called only after the test has succeeded, in part and then triangle order, not by
// distance; callers that want the nearest must compare or sort.
template <typename Visit>
void CollisionMesh::ForEachListHit(V3 from, V3 to, Visit visit) const {
    for (uint32_t pi = 0; pi < parts_.size(); ++pi) {
        const Part& p = parts_[pi];
        for (uint32_t t = 0; t < p.source.size(); ++t) {
            const uint32_t* i = &p.indices[3 * size_t(t)];
            float f = 0.0f;
            if (SegmentTriangleFraction(from, to, p.positions[i[0]], p.positions[i[1]], p.positions[i[2]], &f) &&
                !visit(MeshHit{pi, t, f}))
                return;
        }
    }
}

bool CollisionMesh::Nearest(V3 from, V3 to, SegmentHit* hit) const {
    if (!Finite(from) || !Finite(to) || from == to)
        return false;
    MeshHit best;
    if (scene_) {
        RaySet rays;
        const int n = MakeRays(coordinates_, from, to, &rays);
        bool found = false;
        for (int i = 0; i < n; ++i) {
            RTCIntersectContext context;
            rtcInitIntersectContext(&context);
            RTCRayHit rh;
            rh.ray = rays.ray[i];
            // Embree leaves this id alone on a miss, so presetting it is how the check after the
            // cast tells a miss from a hit.
            rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
            rtcIntersect1(static_cast<RTCScene>(scene_), &context, &rh);
            if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID)
                continue;
            const MeshHit h{rh.hit.geomID, rh.hit.primID, FractionOf(rh.ray.tfar)};
            // Rays moved to either side of a plane can meet different triangles, so the best hit
            // is chosen over all of them.
            if (!found || ByDistance(h, best))
                best = h;
            found = true;
        }
        if (!found)
            return false;
    } else {
        bool found = false;
        ForEachListHit(from, to, [&](const MeshHit& h) {
            if (!found || ByDistance(h, best))
                best = h;
            found = true;
            return true;
        });
        if (!found)
            return false;
    }
    // Written only once a hit is certain, which leaves *hit untouched on a miss.
    if (hit) {
        hit->fraction = best.distance;
        Fill(best.part, best.triangle, &hit->triangle);
        hit->normal = hit->triangle.normal;
    }
    return true;
}

bool CollisionMesh::Any(V3 from, V3 to) const {
    if (!Finite(from) || !Finite(to) || from == to)
        return false;
    if (scene_) {
        RaySet rays;
        const int n = MakeRays(coordinates_, from, to, &rays);
        for (int i = 0; i < n; ++i) {
            RTCIntersectContext context;
            rtcInitIntersectContext(&context);
            rtcOccluded1(static_cast<RTCScene>(scene_), &context, &rays.ray[i]);
            if (rays.ray[i].tfar < 0.0f) // -inf when something was found
                return true;
        }
        return false;
    }
    bool found = false;
    // The assignment inside the negation records the hit and answers false, ending the search at
    // once.
    ForEachListHit(from, to, [&](const MeshHit&) { return !(found = true); });
    return found;
}

void CollisionMesh::SegmentHits(V3 from, V3 to, std::vector<MeshHit>* hits) const {
    hits->clear();
    if (!Finite(from) || !Finite(to) || from == to)
        return;
    if (scene_) {
        RaySet rays;
        const int n = MakeRays(coordinates_, from, to, &rays);
        for (int i = 0; i < n; ++i) {
            CollisionMeshAccess::Collector collector;
            rtcInitIntersectContext(&collector.context);
            // Set after the initialisation, which would clear it. The filter rejects every hit, so
            // the results arrive in `hits` and `rh` is not read afterwards.
            collector.context.filter = CollisionMeshAccess::CollectHit;
            collector.hits = hits;
            RTCRayHit rh;
            rh.ray = rays.ray[i];
            rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
            rtcIntersect1(static_cast<RTCScene>(scene_), &collector.context, &rh);
        }
        // Has to come before the sort by distance, since repeats of one triangle at slightly
        // different distances could then be apart and escape removal.
        Unique(hits);
    } else {
        ForEachListHit(from, to, [&](const MeshHit& h) {
            hits->push_back(h);
            return true;
        });
    }
    std::sort(hits->begin(), hits->end(), ByDistance);
}

void CollisionMesh::SphereContacts(const Sphere& sphere, std::vector<MeshHit>* hits) const {
    hits->clear();
    // Refuses NaN and infinite values, and a radius of zero or less, before either search; the
    // list has already been emptied.
    if (!Finite(sphere.center) || !std::isfinite(sphere.radius) || !(sphere.radius > 0.0f))
        return;
    if (scene_) {
        CollisionMeshAccess::SphereQuery q{this, sphere, hits};
        RTCPointQuery query;
        query.x = sphere.center.x;
        query.y = sphere.center.y;
        query.z = sphere.center.z;
        query.time = 0.0f;
        query.radius = sphere.radius;
        RTCPointQueryContext context;
        rtcInitPointQueryContext(&context);
        rtcPointQuery(static_cast<RTCScene>(scene_), &query, &context, CollisionMeshAccess::TestTriangle, &q);
        // Embree visits triangles in tree order, so this also restores the part and triangle order
        // that the loops below produce by themselves.
        Unique(hits);
        return;
    }
    for (uint32_t pi = 0; pi < parts_.size(); ++pi)
        for (uint32_t t = 0; t < parts_[pi].source.size(); ++t) {
            float d = 0.0f;
            if (TouchDistance(pi, t, sphere, &d))
                hits->push_back({pi, t, d});
        }
}

} // namespace Engine
