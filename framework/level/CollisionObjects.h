#pragma once
// Collision triangles and planes added by config.xml inside "Worlds": what their sections read.

#include "framework/app/XmlSectionReader.h"
#include "framework/level/Vec3.h"

#include <cstdint>

class CCollisionTriangle : public CXmlSectionReader {
public:
    CCollisionTriangle() = default;
    // The twin that faces the other way: the corners in reverse order.
    CCollisionTriangle(const CCollisionTriangle& other);
    CCollisionTriangle& operator=(const CCollisionTriangle&) = delete;

    bool StartElement(const char* name, const char** attributes) override;

    int32_t reserved = 0;
    uint8_t reservedByte = 0;
    bool rayOnly = false; // ray tests see it, bodies and the sphere test do not
    Vec3 corners[3];
};

class CCollisionPlane : public CXmlSectionReader {
public:
    CCollisionPlane() = default;
    // The twin keeps the normal; the level container negates the original's.
    CCollisionPlane(const CCollisionPlane& other) = default;
    CCollisionPlane& operator=(const CCollisionPlane&) = delete;

    bool StartElement(const char* name, const char** attributes) override;

    int32_t reserved = 0;
    bool twoSided = true;
    Vec3 position;
    Vec3 normal{0.0f, 1.0f, 0.0f};
    Vec3 right{0.0f, 1.0f, 0.0f};
    float length = 100.0f; // half extent along right
    float width = 100.0f;  // half extent across
};
