/*
 * Turns planes and triangles read from XML into small engine geometries that ray and sphere tests
 * can hit, and draws them for debugging. StartElement fills the corner or rectangle fields, then
 * Update computes the debug vertices and rebuilds the geometry from those fields. RenderDebug
 * draws the vertices of the last Update, so Update has to run first. Both classes share the
 * helpers at the top and own their matrix, geometry and material, which Release destroys.
 */
#include "framework/level/CollisionObjects.h"

#include <cmath>

namespace {

// The list holds the addresses of p's fields, so ReadAttributes writes straight into the caller's
// vector.
bool ReadPoint(const char* element, const char** attributes, Vec3* p) {
    const XmlAttribute list[] = {FloatAt(0, "x", &p->x), FloatAt(1, "y", &p->y),
                                 FloatAt(2, "z", &p->z)};
    return ReadAttributes(attributes, element, list, 3);
}

bool ReadValue(const char* element, const char** attributes, float* value) {
    const XmlAttribute list[] = {FloatAt(0, "value", value)};
    return ReadAttributes(attributes, element, list, 1);
}

// White, half transparent, untextured.
Engine::Material* MakeMaterial() {
    Engine::Material* m = Engine::CreateMaterial();
    m->colour = {255, 255, 255, 128};
    return m;
}

// A geometry of the corners with the triangles (three indices each), all of the material.
Engine::Geometry* BuildGeometry(const Vec3* corners, int cornerCount, const uint16_t* indices,
                                int triangleCount, Engine::Material* material) {
    Engine::Geometry* g =
        Engine::CreateGeometry(cornerCount, triangleCount, Engine::GeometryPositions);
    for (int i = 0; i < cornerCount; ++i)
        g->positions[i] = corners[i];
    for (int t = 0; t < triangleCount; ++t) {
        for (int k = 0; k < 3; ++k)
            g->triangles[t].v[k] = indices[3 * t + k];
        Engine::SetTriangleMaterial(g, t, material);
    }
    // The sphere is computed from the positions copied above, so it has to come after the first
    // loop; unlocking ends the filling and comes last.
    g->bounding = Engine::ComputeMorphTargetSphere(g);
    Engine::UnlockGeometry(g);
    return g;
}

// Drawn from both sides, untextured, with the object's matrix reset to the identity.
void DrawDebug(Engine::Matrix* matrix, const Engine::Im3DVertex* vertices, int count,
               const uint16_t* indices, int indexCount) {
    // A copied object has no matrix until its owner makes one; until then it is not drawn.
    if (!matrix)
        return;
    Engine::SetRenderState(Engine::StateCullMode, 1);
    Engine::SetRenderState(Engine::StateTextureRaster, 0);
    *matrix = Engine::IdentityMatrix();
    if (Engine::TransformImmediateVertices(vertices, count, matrix, 0)) {
        if (indices)
            Engine::RenderImmediateIndexedPrimitive(Engine::PrimTriList, indices, indexCount);
        else
            Engine::RenderImmediatePrimitive(Engine::PrimTriList);
        Engine::EndImmediateVertices();
    }
    Engine::SetRenderState(Engine::StateCullMode, 2);
}

template <class T> void ReleaseParts(T* object) {
    if (object->matrix)
        Engine::DestroyMatrix(object->matrix);
    if (object->geometry)
        Engine::DestroyGeometry(object->geometry);
    if (object->material)
        Engine::DestroyMaterial(object->material);
    // Nulled so that a second call, such as the destructor's after an explicit Release, finds
    // nothing left to destroy.
    object->matrix = nullptr;
    object->geometry = nullptr;
    object->material = nullptr;
}

} // namespace

// ---- CCollisionTriangle ----------------------------------------------------------------------

CCollisionTriangle::CCollisionTriangle() : matrix(Engine::CreateMatrix()) {}

// Reversing the corners turns the winding: A, B, C becomes C, B, A, the same surface facing the
// other way. The debug vertices are not copied, since Update fills them.
CCollisionTriangle::CCollisionTriangle(const CCollisionTriangle& other)
    : CXmlSectionReader(), reserved(other.reserved), reservedByte(other.reservedByte),
      rayOnly(other.rayOnly), corners{other.corners[2], other.corners[1], other.corners[0]} {}

CCollisionTriangle::~CCollisionTriangle() {
    Release();
}

bool CCollisionTriangle::StartElement(const char* name, const char** attributes) {
    if (SameName(name, "flags")) {
        int value = 0;
        const XmlAttribute list[] = {IntAt(0, "value", &value)};
        if (!ReadAttributes(attributes, "flags", list, 1))
            return false;
        // Any value but 0 makes the triangle ray-only.
        rayOnly = value != 0;
        return true;
    }
    static const char* const kCorners[3] = {"v1", "v2", "v3"};
    for (int i = 0; i < 3; ++i)
        if (SameName(name, kCorners[i]))
            return ReadPoint(kCorners[i], attributes, &corners[i]);
    return true;
}

// Each call destroys the old geometry and builds a new one, so a geometry pointer kept from before
// the call is no longer valid. The material is made once and reused until Release.
void CCollisionTriangle::Update(float) {
    for (int i = 0; i < 3; ++i) {
        debugVertices[i].position = corners[i];
        debugVertices[i].colour = rayOnly ? kRayOnlyColour : kColour;
    }
    if (!material)
        material = MakeMaterial();
    if (geometry)
        Engine::DestroyGeometry(geometry);
    static const uint16_t kIndices[3] = {0, 1, 2};
    geometry = BuildGeometry(corners, 3, kIndices, 1, material);
}

void CCollisionTriangle::RenderDebug() {
    DrawDebug(matrix, debugVertices, 3, nullptr, 0);
}

void CCollisionTriangle::Release() {
    ReleaseParts(this);
}

// ---- CCollisionPlane -------------------------------------------------------------------------

CCollisionPlane::CCollisionPlane() : matrix(Engine::CreateMatrix()) {}

CCollisionPlane::CCollisionPlane(const CCollisionPlane& other)
    : CXmlSectionReader(), reserved(other.reserved), twoSided(other.twoSided),
      position(other.position), normal(other.normal), right(other.right), length(other.length),
      width(other.width) {}

CCollisionPlane::~CCollisionPlane() {
    Release();
}

bool CCollisionPlane::StartElement(const char* name, const char** attributes) {
    if (SameName(name, "Position"))
        return ReadPoint("Position", attributes, &position);
    if (SameName(name, "Normal"))
        return ReadPoint("Normal", attributes, &normal);
    if (SameName(name, "Right"))
        return ReadPoint("Right", attributes, &right);
    if (SameName(name, "Length"))
        return ReadValue("Length", attributes, &length);
    if (SameName(name, "Width"))
        return ReadValue("Width", attributes, &width);
    return true;
}

// With the default normal and right, both (0, 1, 0), the cross product is zero, x is chosen as
// right, and forward is (1, 0, 0) x (0, 1, 0) = (0, 0, 1). Length and width of 100 then give the
// corners (-100, -100), (-100, 100), (100, 100) and (100, -100) in x and z around the position.
void CCollisionPlane::GetCorners(Vec3 out[4]) const {
    const Vec3 n = Normalise(normal);
    Vec3 r = Normalise(right);
    if (Engine::Length(Engine::Cross(r, n)) < 1e-6f) {
        // No direction in the plane was given: the axis least aligned with the normal.
        const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
        r = ax <= ay && ax <= az ? Vec3(1, 0, 0) : (ay <= az ? Vec3(0, 1, 0) : Vec3(0, 0, 1));
        r = Normalise(r - n * Engine::Dot(r, n));
    }
    const Vec3 forward = Engine::Cross(r, n);
    // This drops the part of right that lay along the normal. Negating the normal flips forward
    // but not right, so the same rectangle comes out in the opposite winding.
    r = Engine::Cross(n, forward);
    const Vec3 a = r * length;
    const Vec3 b = forward * width;
    out[0] = position - a - b;
    out[1] = position - a + b;
    out[2] = position + a + b;
    out[3] = position + a - b;
}

void CCollisionPlane::Update(float) {
    Vec3 c[4];
    GetCorners(c);
    for (int i = 0; i < 4; ++i) {
        debugVertices[i].position = c[i];
        debugVertices[i].colour = kColour;
    }
    if (!material)
        material = MakeMaterial();
    if (geometry)
        Engine::DestroyGeometry(geometry);
    // The indices that draw the debug triangles also build the geometry, so both are split along
    // the diagonal from corner 0 to corner 2.
    geometry = BuildGeometry(c, 4, debugIndices, 2, material);
}

void CCollisionPlane::RenderDebug() {
    DrawDebug(matrix, debugVertices, 4, debugIndices, 6);
}

void CCollisionPlane::Release() {
    ReleaseParts(this);
}
