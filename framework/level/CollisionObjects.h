#pragma once
// Collision triangles and planes added by config.xml inside "Worlds": invisible surfaces that the
// level container's ray and sphere tests see (and, for triangles that are not ray-only, the
// physics bodies). Each keeps an engine geometry of its own, rebuilt by every update.

#include "framework/app/XmlSectionReader.h"
#include "framework/level/Vec3.h"
#include "platform/engine/render/Render.h"
#include "platform/engine/scene/Scene.h"

#include <cstdint>

class CCollisionTriangle : public CXmlSectionReader {
public:
    static constexpr uint32_t kColour = 0xC0FFFFFFu;
    static constexpr uint32_t kRayOnlyColour = 0xC0FFFFDFu;

    CCollisionTriangle();
    // The twin that faces the other way: the corners in reverse order; no geometry, material or
    // matrix of its own yet.
    CCollisionTriangle(const CCollisionTriangle& other);
    CCollisionTriangle& operator=(const CCollisionTriangle&) = delete;
    ~CCollisionTriangle() override; // releases

    bool StartElement(const char* name, const char** attributes) override;

    // Rebuilds the geometry (one triangle) from the corners; dt is not used.
    void Update(float dt);
    // The triangle drawn from both sides with the identity matrix.
    void RenderDebug();
    // Destroys the matrix, the geometry and the material. Safe to call twice.
    void Release();

    int32_t reserved = 0;
    uint8_t reservedByte = 0;
    bool rayOnly = false; // ray tests see it, bodies and the sphere test do not
    Vec3 corners[3];
    Engine::Im3DVertex debugVertices[3];
    Engine::Geometry* geometry = nullptr; // owned
    Engine::Material* material = nullptr; // owned
    int32_t reserved2 = -1;
    Engine::Matrix* matrix = nullptr; // owned
};

class CCollisionPlane : public CXmlSectionReader {
public:
    static constexpr uint32_t kColour = 0xC0FFFFFFu;

    CCollisionPlane();
    // The twin keeps the normal (the level container negates the original's); no geometry,
    // material or matrix of its own yet.
    CCollisionPlane(const CCollisionPlane& other);
    CCollisionPlane& operator=(const CCollisionPlane&) = delete;
    ~CCollisionPlane() override; // releases

    bool StartElement(const char* name, const char** attributes) override;

    // Rebuilds the rectangle's corners, debug vertices and geometry (two triangles); dt is not
    // used. The fields read stay as they are.
    void Update(float dt);
    void RenderDebug();
    void Release();

    // The four corners: position -+ a -+ b with a = right * length and b = forward * width, where
    // the normal is normalised, right is normalised and made perpendicular to it (keeping the
    // sine of their angle as its length), forward = right x normal. A right vector along the
    // normal (the default of both) is replaced by the unit axis least aligned with the normal,
    // made perpendicular to it.
    void GetCorners(Vec3 out[4]) const;

    int32_t reserved = 0;
    bool twoSided = true;
    Vec3 position;
    Vec3 normal{0.0f, 1.0f, 0.0f};
    Vec3 right{0.0f, 1.0f, 0.0f};
    float length = 100.0f; // half extent along right
    float width = 100.0f;  // half extent across
    Engine::Im3DVertex debugVertices[4];
    uint16_t debugIndices[6] = {0, 1, 2, 2, 3, 0};
    Engine::Geometry* geometry = nullptr; // owned
    Engine::Material* material = nullptr; // owned
    int32_t reserved2 = -1;
    Engine::Matrix* matrix = nullptr; // owned
};
