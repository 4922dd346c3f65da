#include "framework/level/CollisionObjects.h"

namespace {

bool ReadPoint(const char* element, const char** attributes, Vec3* p) {
    const XmlAttribute list[] = {FloatAt(0, "x", &p->x), FloatAt(1, "y", &p->y),
                                 FloatAt(2, "z", &p->z)};
    return ReadAttributes(attributes, element, list, 3);
}

bool ReadValue(const char* element, const char** attributes, float* value) {
    const XmlAttribute list[] = {FloatAt(0, "value", value)};
    return ReadAttributes(attributes, element, list, 1);
}

} // namespace

CCollisionTriangle::CCollisionTriangle(const CCollisionTriangle& other)
    : CXmlSectionReader(), reserved(other.reserved), reservedByte(other.reservedByte),
      rayOnly(other.rayOnly), corners{other.corners[2], other.corners[1], other.corners[0]} {}

bool CCollisionTriangle::StartElement(const char* name, const char** attributes) {
    if (SameName(name, "flags")) {
        int value = 0;
        const XmlAttribute list[] = {IntAt(0, "value", &value)};
        if (!ReadAttributes(attributes, "flags", list, 1))
            return false;
        rayOnly = value != 0;
        return true;
    }
    static const char* const kCorners[3] = {"v1", "v2", "v3"};
    for (int i = 0; i < 3; ++i)
        if (SameName(name, kCorners[i]))
            return ReadPoint(kCorners[i], attributes, &corners[i]);
    return true;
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
