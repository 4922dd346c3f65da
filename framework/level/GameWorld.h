#pragma once
// The level container: made by the "Worlds" element of config.xml, it reads that section (physics
// settings, world files, collision triangles and planes), keeps the engine worlds of the level's
// world files with their copies of the lights and the camera, the clump objects, and the level
// objects and dynamic collision objects in lists of fixed capacity, and renders the worlds.

#include "framework/app/XmlSectionReader.h"
#include "framework/level/CollisionObjects.h"
#include "framework/level/LevelObjects.h"
#include "framework/level/Vec3.h"
#include "platform/engine/scene/Scene.h"

#include <cstdint>
#include <vector>

class CGameClump;
class CLight;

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

    // Reads a world file: its texture dictionary, its world and its clumps. False when nothing
    // was loaded (a file that cannot be opened or whose world is unreadable shows the message; a
    // file without a world is skipped silently).
    bool LoadWorld(const char* fileName, int renderMode);

    // Lights: one copy per loaded engine world, each copy's engine light in its world. AddLight
    // is false without an engine world and for a light that has no engine light.
    bool AddLight(CLight* light);
    // Takes the copies out of the worlds and destroys them; the entry stays, without a source.
    bool RemoveLight(CLight* light);
    // Sources of the entries that still have one.
    int GetLightCount() const;

    // The main camera: every loaded world gets its own copy. False when one is attached already.
    bool AttachCamera(Engine::Camera* camera);
    bool RemoveCamera(Engine::Camera* camera);

    // Clump objects: kept in the list (the first free slot, or appended) and, while visible, in
    // the first engine world. AddClump is false without an engine world.
    bool AddClump(CGameClump* clump);
    bool UpdateClumpVisibility(CGameClump* clump);
    bool RemoveClump(CGameClump* clump);

    // Each world seen through its camera copy: solid (modes 0 and 2), then as lines (1 and 2).
    void RenderWorlds();
    // The last switch of that name, ignoring case; null when there is none.
    CSwitch* FindSwitch(const char* name) const;
    // Destroys the level objects, the clumps, the light copies, the engine worlds and the
    // dynamic collision objects.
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
    Engine::World* worlds[kMaxWorlds] = {};
    int32_t worldRenderModes[kMaxWorlds] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    Engine::Camera* cameraCopies[kMaxWorlds] = {};
    int worldCount = 0;
    struct LightEntry {
        CLight* copies[kMaxWorlds] = {}; // owned
        CLight* source = nullptr;        // not owned
    };
    std::vector<LightEntry> lights;
    Engine::Camera* attachedCamera = nullptr;
    std::vector<CGameClump*> clumps; // owned; a slot may be null
    std::vector<Engine::TexDictionary*> dictionaries; // of the world files, owned
    CCollisionPlane* planeBeingRead = nullptr;
    CCollisionTriangle* triangleBeingRead = nullptr;

private:
    bool ReadPhysicsSetting(const char* name, const char** attributes);
};
