// Materials and geometry.
#include "platform/engine/scene/Scene.h"

#include <algorithm>

namespace Engine {

Material* CreateMaterial() { return new Material(); }

void AddRef(Material* m) {
    if (m)
        ++m->refs;
}

void DestroyMaterial(Material* m) {
    // The null test comes first, so the count isn't touched through a null pointer. Each call
    // spends one reference, even when other holders keep the material alive.
    if (!m || --m->refs > 0)
        return;
    DestroyTexture(m->texture);
    delete m;
}

void SetMaterialTexture(Material* m, Texture* t) {
    if (!m || m->texture == t)
        return;
    // The material takes its own reference, so the caller still has to drop the one it holds. A
    // null t passes through and leaves the material untextured.
    AddRef(t);
    DestroyTexture(m->texture);
    m->texture = t;
}

Geometry* CreateGeometry(int vertexCount, int triangleCount, uint32_t flags) {
    if (vertexCount < 0 || triangleCount < 0)
        return nullptr;
    Geometry* g = new Geometry();
    // Positions are sized below whatever the caller asked for, so their bit is set even when flags
    // lacks it.
    g->flags = flags | GeometryPositions;
    const size_t n = size_t(vertexCount);
    g->positions.resize(n);
    if (flags & GeometryNormals)
        g->normals.resize(n);
    if (flags & GeometryTextured)
        g->uvs.resize(n * 2);
    if (flags & GeometryPrelit)
        g->colours.resize(n);
    g->triangles.resize(size_t(triangleCount));
    return g;
}

Geometry* CreateEmptyGeometry(float boundingRadius) {
    Geometry* g = new Geometry();
    g->bounding.radius = boundingRadius;
    return g;
}

void AddRef(Geometry* g) {
    if (g)
        ++g->refs;
}

void DestroyGeometry(Geometry* g) {
    if (!g || --g->refs > 0)
        return;
    for (Material* m : g->materials)
        DestroyMaterial(m);
    delete g;
}

void SetTriangleMaterial(Geometry* g, int triangle, Material* m) {
    if (!g || !m || triangle < 0 || size_t(triangle) >= g->triangles.size())
        return;
    // Materials are matched by pointer, so two with equal contents get separate slots. A slot
    // holds one reference however many triangles use it, which matches the single drop per slot in
    // DestroyGeometry.
    auto it = std::find(g->materials.begin(), g->materials.end(), m);
    if (it == g->materials.end()) {
        AddRef(m);
        g->materials.push_back(m);
        // push_back may move the array and invalidate iterators, so the position is fetched again.
        it = g->materials.end() - 1;
    }
    // The triangle's former material stays listed even if unused, because removing it would shift
    // the indices other triangles hold.
    g->triangles[size_t(triangle)].material = uint32_t(it - g->materials.begin());
}

Sphere ComputeMorphTargetSphere(const Geometry* g) {
    Sphere s;
    if (!g || g->positions.empty())
        return s;
    V3 lo = g->positions[0], hi = lo;
    for (const V3& p : g->positions) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    // For points (0,0,0), (4,0,0) and (0,2,0) the box runs to (4,2,0), the centre is (2,1,0), and
    // the largest squared distance is 5, so the radius is about 2.24.
    s.center = (lo + hi) * 0.5f;
    float r2 = 0.0f;
    for (const V3& p : g->positions) {
        const V3 d = p - s.center;
        r2 = std::max(r2, Dot(d, d));
    }
    s.radius = std::sqrt(r2);
    return s;
}

void UnlockGeometry(Geometry* g) {
    if (g)
        ++g->version;
}

} // namespace Engine
