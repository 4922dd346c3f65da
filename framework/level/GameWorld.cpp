#include "framework/level/GameWorld.h"

#include "framework/app/Framework.h"
#include "platform/app/FileSystem.h"

#include <cstdio>
#include <string>

namespace {

template <class T> bool Append(T* object, T** list, int* count, int capacity, const char* message) {
    if (*count >= capacity) {
        ShowError(message);
        return false;
    }
    list[(*count)++] = object;
    return true;
}

template <class T> void DestroyAll(T** list, int* count) {
    for (int i = 0; i < *count; ++i) {
        delete list[i];
        list[i] = nullptr;
    }
    *count = 0;
}

} // namespace

CGameWorld::~CGameWorld() {
    ReleaseLevel();
    delete planeBeingRead;
    delete triangleBeingRead;
}

bool CGameWorld::AddJumpHelper(CJumpHelper* o) {
    return Append(o, jumpHelpers, &jumpHelperCount, kMaxObjects,
                  "Too much jump helpers.\nPlease increase MAX_JUMP_HELPERS value");
}
bool CGameWorld::AddDoor(CDoor* o) {
    return Append(o, doors, &doorCount, kMaxObjects,
                  "Too much doors.\nPlease increase MAX_DOORS value");
}
bool CGameWorld::AddBumper(CBumper* o) {
    return Append(o, bumpers, &bumperCount, kMaxObjects,
                  "Too much bumpers.\nPlease increase MAX_BUMPERS value");
}
bool CGameWorld::AddLift(CLift* o) {
    return Append(o, lifts, &liftCount, kMaxObjects,
                  "Too much lifts.\nPlease increase MAX_LIFTS value");
}
bool CGameWorld::AddSwitch(CSwitch* o) {
    return Append(o, switches, &switchCount, kMaxObjects,
                  "Too much switches.\nPlease increase MAX_SWITCHES value");
}
bool CGameWorld::AddLaserBeam(CLaserBeam* o) {
    return Append(o, laserBeams, &laserBeamCount, kMaxObjects,
                  "Too much laser beams.\nPlease increase MAX_LASER_BEAMS value");
}
bool CGameWorld::AddTeleporter(CTeleporter* o) {
    return Append(o, teleporters, &teleporterCount, kMaxObjects,
                  "Too much teleporters.\nPlease increase MAX_TELEPORTERS value");
}

bool CGameWorld::AddCollisionTriangle(CCollisionTriangle* triangle) {
    if (!Append(triangle, triangles, &triangleCount, kMaxTriangles,
                "Too much dynamic collision triangles.\nPlease increase "
                "MAX_COLLISION_TRIANGLES value"))
        return false;
    if (triangleCount < kMaxTriangles)
        triangles[triangleCount++] = new CCollisionTriangle(*triangle);
    return true;
}

bool CGameWorld::AddCollisionPlane(CCollisionPlane* plane) {
    if (!Append(plane, planes, &planeCount, kMaxPlanes,
                "Too much dynamic collision planes.\nPlease increase MAX_COLLISION_PLANES value"))
        return false;
    if (plane->twoSided && planeCount < kMaxPlanes) {
        planes[planeCount++] = new CCollisionPlane(*plane);
        plane->normal = {-plane->normal.x, -plane->normal.y, -plane->normal.z};
    }
    return true;
}

CSwitch* CGameWorld::FindSwitch(const char* name) const {
    CSwitch* found = nullptr;
    for (int i = 0; i < switchCount; ++i)
        if (SameName(switches[i]->name, name))
            found = switches[i];
    return found;
}

bool CGameWorld::LoadWorld(const char* fileName, int renderMode) {
    const std::string path = Platform::ResolvePath(fileName);
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        std::string text =
            std::string("Can not load world in file ") + fileName + "\n please check your data";
        ShowError(text.c_str());
        return false;
    }
    std::fclose(file);
    // The world's chunks are read by the engine's stream reader, which this layer does not have
    // yet: nothing is loaded and the world count stays.
    (void)renderMode;
    return false;
}

void CGameWorld::ReleaseLevel() {
    DestroyAll(jumpHelpers, &jumpHelperCount);
    DestroyAll(switches, &switchCount);
    DestroyAll(laserBeams, &laserBeamCount);
    DestroyAll(teleporters, &teleporterCount);
    DestroyAll(lifts, &liftCount);
    DestroyAll(bumpers, &bumperCount);
    DestroyAll(doors, &doorCount);
    DestroyAll(planes, &planeCount);
    DestroyAll(triangles, &triangleCount);
}

bool CGameWorld::ReadPhysicsSetting(const char* name, const char** a) {
    struct Setting {
        const char* element;
        XmlAttribute list[6];
        unsigned count;
    };
    auto shown = [](XmlAttribute x, const char* s) {
        x.shown = s;
        return x;
    };
    const Setting settings[] = {
        {"Bodies",
         {shown(IntAt(0, "maxRegistered", &maxRegisteredBodies), "MaxRegistered"),
          shown(IntAt(1, "maxActive", &maxActiveBodies), "MaxActive")},
         2},
        {"Joints", {shown(IntAt(0, "max", &maxJoints), "Max")}, 1},
        {"Stick",
         {shown(FloatAt(0, "inAir", &stickInAir), "InAir"),
          shown(FloatAt(1, "onGround", &stickOnGround), "OnGround")},
         2},
        {"BBox",
         {FloatAt(0, "x1", &boundsMin.x), FloatAt(1, "y1", &boundsMin.y),
          FloatAt(2, "z1", &boundsMin.z), FloatAt(3, "x2", &boundsMax.x),
          FloatAt(4, "y2", &boundsMax.y), FloatAt(5, "z2", &boundsMax.z)},
         6},
        {"Gravity",
         {FloatAt(0, "x", &gravity.x), FloatAt(1, "y", &gravity.y), FloatAt(2, "z", &gravity.z)},
         3},
        {"MobileBounce", {FloatAt(0, "value", &mobileBounce)}, 1},
        {"MobileSlide", {FloatAt(0, "value", &mobileSlide)}, 1},
        {"SolidSlide", {FloatAt(0, "value", &solidSlide)}, 1},
    };
    for (const Setting& s : settings)
        if (SameName(name, s.element))
            return ReadAttributes(a, s.element, s.list, s.count);
    return true;
}

bool CGameWorld::StartElement(const char* name, const char** attributes) {
    if (childReader)
        return childReader->StartElement(name, attributes);
    if (SameName(name, "PhysicsGlobalSettings")) {
        inPhysicsSettings = true;
        return true;
    }
    if (inPhysicsSettings)
        return ReadPhysicsSetting(name, attributes);
    if (SameName(name, "CollisionPlane")) {
        delete planeBeingRead;
        planeBeingRead = new CCollisionPlane;
        childReader = planeBeingRead;
        return true;
    }
    if (SameName(name, "CollisionTriangle")) {
        delete triangleBeingRead;
        triangleBeingRead = new CCollisionTriangle;
        childReader = triangleBeingRead;
        return true;
    }
    if (SameName(name, "World")) {
        const char* file = GetTextAttribute("filename", AttributeAt(attributes, 0));
        if (!file)
            return false;
        int flags = 0;
        XmlAttribute flagsAttribute = IntAt(2, "flags", &flags);
        flagsAttribute.shown = "Flags";
        if (!ReadAttributes(attributes, "World", &flagsAttribute, 1))
            return false;
        return LoadWorld(file, flags);
    }
    return true;
}

bool CGameWorld::EndElement(const char* name) {
    if (childReader) {
        childReader->EndElement(name);
        if (SameName(name, "CollisionPlane") && childReader == planeBeingRead) {
            childReader = nullptr;
            CCollisionPlane* plane = planeBeingRead;
            planeBeingRead = nullptr;
            if (!AddCollisionPlane(plane))
                delete plane;
        } else if (SameName(name, "CollisionTriangle") && childReader == triangleBeingRead) {
            childReader = nullptr;
            CCollisionTriangle* triangle = triangleBeingRead;
            triangleBeingRead = nullptr;
            if (!AddCollisionTriangle(triangle))
                delete triangle;
        }
        return true;
    }
    if (SameName(name, "PhysicsGlobalSettings"))
        inPhysicsSettings = false;
    return true;
}
