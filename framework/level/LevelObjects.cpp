#include "framework/level/LevelObjects.h"

#include "framework/app/Framework.h"
#include "framework/level/GameWorld.h"

namespace {

// Positions first ... first + 5: "<a>x", "<a>y", "<a>z", "<b>x", "<b>y", "<b>z".
void TwoPoints(XmlAttribute* out, int first, const char* const names[6], Vec3* a, Vec3* b) {
    float* targets[6] = {&a->x, &a->y, &a->z, &b->x, &b->y, &b->z};
    for (int i = 0; i < 6; ++i)
        out[i] = FloatAt(first + i, names[i], targets[i]);
}

const char* const kP[6] = {"p1x", "p1y", "p1z", "p2x", "p2y", "p2z"};
const char* const kPw[6] = {"pw1x", "pw1y", "pw1z", "pw2x", "pw2y", "pw2z"};

bool ReadTwoPoints(const char* element, const char** attributes, Vec3* p1, Vec3* p2) {
    XmlAttribute list[6];
    TwoPoints(list, 0, kP, p1, p2);
    return ReadAttributes(attributes, element, list, 6);
}

} // namespace

bool CJumpHelper::StartElement(const char* name, const char** attributes) {
    if (!SameName(name, "JumpHelper"))
        return true;
    return ReadTwoPoints("JumpHelper", attributes, &p1, &p2);
}

bool CBumper::StartElement(const char* name, const char** attributes) {
    if (!SameName(name, "Bumper"))
        return true;
    return ReadTwoPoints("Bumper", attributes, &p1, &p2);
}

bool CTeleporter::StartElement(const char* name, const char** attributes) {
    if (!SameName(name, "Teleporter"))
        return true;
    return ReadTwoPoints("Teleporter", attributes, &p1, &p2);
}

bool CSwitch::StartElement(const char* element, const char** attributes) {
    if (!SameName(element, "Switch"))
        return true;
    XmlAttribute pz = FloatAt(3, "pz", &position.z);
    pz.section = "Swicth";
    const XmlAttribute list[] = {TextAt(0, "name", name, kNameSize),
                                 TextAt(7, "stringOn", onText, kTextSize),
                                 TextAt(8, "stringOff", offText, kTextSize),
                                 FloatAt(1, "px", &position.x),
                                 FloatAt(2, "py", &position.y),
                                 pz,
                                 FloatAt(4, "nx", &normal.x),
                                 FloatAt(5, "ny", &normal.y),
                                 FloatAt(6, "nz", &normal.z)};
    const bool read = ReadAttributes(attributes, "Switch", list, 9);
    on = true;
    return read;
}

bool CLaserBeam::StartElement(const char* name, const char** attributes) {
    if (!SameName(name, "LaserBeam"))
        return true;
    XmlAttribute list[15];
    TwoPoints(list, 0, kP, &p1, &p2);
    TwoPoints(list + 6, 6, kPw, &pw1, &pw2);
    list[12] = FloatAt(12, "timeOn", &timeOn);
    list[13] = FloatAt(13, "timeOff", &timeOff);
    list[14] = FloatAt(14, "startTime", &timer);
    return ReadAttributes(attributes, "LaserBeam", list, 15);
}

void CLift::GetVelocity(Vec3* velocity) const {
    if (state == MovingToP2)
        *velocity = direction * kSpeed;
    else if (state == MovingToP1)
        *velocity = direction * -kSpeed;
    else
        *velocity = Vec3();
}

bool CLift::StartElement(const char* name, const char** attributes) {
    if (!SameName(name, "Lift"))
        return true;
    XmlAttribute list[12];
    TwoPoints(list, 0, kP, &p1, &p2);
    TwoPoints(list + 6, 6, kPw, &pw1, &pw2);
    const bool read = ReadAttributes(attributes, "Lift", list, 12);
    position = p1;
    direction = Normalise(p2 - p1);
    travelLength = Length(p2 - p1);
    if (const char* switchName = GetTextAttribute("switch", AttributeAt(attributes, 12)))
        if (CGameWorld* world = Framework().world)
            switchObject = world->FindSwitch(switchName);
    return read;
}

bool CDoor::StartElement(const char* name, const char** attributes) {
    if (!SameName(name, "Door"))
        return true;
    XmlAttribute h = FloatAt(4, "height", &height);
    h.shown = "heigth";
    XmlAttribute list[13] = {FloatAt(0, "px", &position.x),
                             FloatAt(1, "py", &position.y),
                             FloatAt(2, "pz", &position.z),
                             FloatAt(3, "width", &width),
                             h,
                             FloatAt(5, "depth", &depth),
                             IntAt(6, "axis", &axis)};
    TwoPoints(list + 7, 7, kPw, &pw1, &pw2);
    return ReadAttributes(attributes, "Door", list, 13);
}
