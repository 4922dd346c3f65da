#pragma once
// The level container: made by the "Worlds" element of config.xml, it reads that section (physics
// settings, world files, collision triangles and planes) and keeps the level objects and the
// dynamic collision objects in lists of fixed capacity.

#include "framework/app/XmlSectionReader.h"
#include "framework/level/CollisionObjects.h"
#include "framework/level/LevelObjects.h"
#include "framework/level/Vec3.h"

#include <cstdint>

class CGameWorld : public CXmlSectionReader {
public:
    static constexpr int kMaxPlanes = 32;
    static constexpr int kMaxTriangles = 128;
    static constexpr int kMaxObjects = 16; // of each level-object kind
    static constexpr int kMaxWorlds = 16;

    CGameWorld() = default;
    ~CGameWorld() override;
    CGameWorld(const CGameWorld&) = delete;
    CGameWorld& operator=(const CGameWorld&) = delete;

    bool StartElement(const char* name, const char** attributes) override;
    bool EndElement(const char* name) override;

    // Append to a list; false with the list's message when it is full.
    bool AddJumpHelper(CJumpHelper* object);
    bool AddDoor(CDoor* object);
    bool AddBumper(CBumper* object);
    bool AddLift(CLift* object);
    bool AddSwitch(CSwitch* object);
    bool AddLaserBeam(CLaserBeam* object);
    bool AddTeleporter(CTeleporter* object);
    // A triangle comes with its reversed twin, a plane with a twin facing the other way, while
    // there is room for it.
    bool AddCollisionTriangle(CCollisionTriangle* triangle);
    bool AddCollisionPlane(CCollisionPlane* plane);

    bool LoadWorld(const char* fileName, int renderMode);
    // The last switch of that name, ignoring case; null when there is none.
    CSwitch* FindSwitch(const char* name) const;
    // Destroys the level objects and the dynamic collision objects.
    void ReleaseLevel();

    CXmlSectionReader* childReader = nullptr;
    float scale = 1.0f;
    CCollisionPlane* planes[kMaxPlanes] = {};
    int planeCount = 0;
    CCollisionTriangle* triangles[kMaxTriangles] = {};
    int triangleCount = 0;
    CJumpHelper* jumpHelpers[kMaxObjects] = {};
    int jumpHelperCount = 0;
    CSwitch* switches[kMaxObjects] = {};
    int switchCount = 0;
    CLaserBeam* laserBeams[kMaxObjects] = {};
    int laserBeamCount = 0;
    CTeleporter* teleporters[kMaxObjects] = {};
    int teleporterCount = 0;
    bool inPhysicsSettings = false;
    Vec3 gravity{0.0f, -10.0f, 0.0f};
    Vec3 boundsMin{1000.0f, 1000.0f, 1000.0f};
    Vec3 boundsMax{-1000.0f, -1000.0f, -1000.0f};
    float solidSlide = 10.0f;
    int32_t maxRegisteredBodies = 200;
    int32_t maxActiveBodies = 100;
    int32_t maxJoints = 20;
    float stickInAir = 5.0f;
    float stickOnGround = 0.1f;
    float mobileSlide = 1.0f;
    float mobileBounce = 0.0f;
    CLift* lifts[kMaxObjects] = {};
    int liftCount = 0;
    CBumper* bumpers[kMaxObjects] = {};
    int bumperCount = 0;
    CDoor* doors[kMaxObjects] = {};
    int doorCount = 0;
    int32_t worldRenderModes[kMaxWorlds] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    int worldCount = 0;
    CCollisionPlane* planeBeingRead = nullptr;
    CCollisionTriangle* triangleBeingRead = nullptr;

private:
    bool ReadPhysicsSetting(const char* name, const char** attributes);
};
