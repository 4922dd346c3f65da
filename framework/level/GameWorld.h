#pragma once
// The level container: made by the "Worlds" element of config.xml, it reads that section (physics
// settings, world files, collision triangles and planes), keeps the engine worlds of the level's
// world files with their copies of the lights and the camera, the physics world made for them,
// the clump objects, and the level objects and dynamic collision objects in lists of fixed
// capacity. Each frame it updates them and steps the physics, and it renders the worlds. Its
// collision queries serve the characters, the cameras, picking and the AI host.
//
// Queries cover the engine worlds, the dynamic planes and triangles (which the ray tests may
// skip) and the registered clumps whose physical flag is set. Every point, normal and distance
// they answer is in world space; distances along a segment are fractions, 0 at from, 1 at to.
// The queries keep their state in the container, so they must not nest.

#include "framework/app/XmlSectionReader.h"
#include "framework/level/CollisionObjects.h"
#include "framework/level/LevelObjects.h"
#include "framework/level/Vec3.h"
#include "platform/engine/scene/Scene.h"
#include "platform/physics/Physics.h"

#include <cstdint>
#include <vector>

class CCamera;
class CGameClump;
class CGameFont;
class CLight;

// What CGameWorld::SphereTest found: the nearest triangle the sphere touches, in world space.
struct SphereTestRecord {
    float bestDistance = 0.0f; // from the sphere's centre to the contact point
    int32_t hit = 0;
    Vec3 normal;     // the kept triangle's unit normal
    Vec3 contact;    // its point closest to the centre
    Vec3 corners[3]; // its corners
    int32_t reserved = 0;
    float reservedScale = 1.0f;
    int32_t reservedCount = 0;
};

class CGameWorld : public CXmlSectionReader {
public:
    static constexpr int kMaxPlanes = 32;
    static constexpr int kMaxTriangles = 128;
    static constexpr int kMaxObjects = 16; // of each level-object kind
    static constexpr int kMaxWorlds = 16;
    static constexpr float kNoHitDistance = 100000.0f;
    static constexpr float kMinPhysicsStep = 0.01f;
    static constexpr float kDynamicFriction = 10.0f;
    static constexpr int32_t kDynamicTriangleFlags = 14;
    // The clumps the sphere test looks at: their bounding sphere, this many times larger (and
    // times the world scale), reaches the sphere's centre.
    static constexpr float kSphereReach = 4.0f;
    static constexpr int kSweptRings = 6;
    static constexpr int kSweptSteps = 16;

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
    // there is room for it. Both get their geometry at once, so queries see them before the
    // first update.
    bool AddCollisionTriangle(CCollisionTriangle* triangle);
    bool AddCollisionPlane(CCollisionPlane* plane);

    // Reads a world file: its texture dictionary, its world (which joins the physics world as a
    // fixed volume; the first world file makes the physics world) and its clumps. False when
    // nothing was loaded (a file that cannot be opened or whose world is unreadable shows the
    // message; a file without a world is skipped silently).
    bool LoadWorld(const char* fileName, int renderMode);

    // Lights: one copy per loaded engine world, each copy's engine light in its world. AddLight
    // is false without an engine world and for a light that has no engine light.
    bool AddLight(CLight* light);
    // Takes the copies out of the worlds and destroys them; the entry stays, without a source.
    bool RemoveLight(CLight* light);
    // Sources of the entries that still have one.
    int GetLightCount() const;

    // The main camera: every loaded world gets its own copy. False when one is attached already.
    bool AttachCamera(CCamera* camera);
    // Only the attached camera: its copies leave their worlds and are destroyed.
    bool RemoveCamera(CCamera* camera);

    // Clump objects: kept in the list (the first free slot, or appended) and, while visible, in
    // the first engine world. AddClump is false without an engine world.
    bool AddClump(CGameClump* clump);
    bool UpdateClumpVisibility(CGameClump* clump);
    // Out of the first engine world and out of the list. False for null.
    bool RemoveClump(CGameClump* clump);

    // Once per frame: the dynamic-collision volume on the first call, the level objects and
    // dynamic collision objects, then one physics step of dt (at least kMinPhysicsStep).
    void Update(float dt);
    // Each world seen through its camera copy: solid with the hover hints (modes 0 and 2), then
    // as lines (1 and 2).
    void RenderWorlds();
    // The query statistics line; at debug level 3 and above also the debug views of the clumps
    // and of the dynamic collision objects.
    void DrawStatistics(CGameFont* font);

    // Whether the segment hits anything. With both distance and normal given, the nearest hit's
    // fraction (kNoHitDistance when nothing is hit) and world-space unit normal are written, and
    // clump (when given) gets the clump of the nearest hit, null when that is not on a clump.
    // Without them the search ends at the first hit and nothing is written but clump := null.
    // A zero-length segment answers false and writes nothing.
    bool RayTest(const Vec3& from, const Vec3& to, bool skipDynamic, float* distance, Vec3* normal,
                 CGameClump** clump);
    // Rays parallel to the segment on six rings of up to radius around it, 16 to a ring (the
    // axis itself is not tested): true at the first that hits.
    bool IsSweptSegmentBlocked(const Vec3& from, const Vec3& to, float radius, bool skipDynamic);
    // The nearest triangle the sphere touches among the worlds, the dynamic planes, the
    // triangles that are not ray-only and the physical clumps near the sphere; the answer is the
    // record's hit flag. Resets the statistics counters.
    bool SphereTest(float x, float y, float z, float radius, SphereTestRecord* record);

    // The last switch of that name, ignoring case; null when there is none.
    CSwitch* FindSwitch(const char* name) const;
    // Destroys the level objects, the clumps, the light and camera copies, the engine worlds,
    // the dynamic collision objects and the physics world with everything in it.
    void ReleaseLevel();

    // The triangles of the dynamic-collision volume: every triangle that is not ray-only, in
    // list order, while there is room; their normal is normalise((v3 - v1) x (v2 - v1)).
    static int DynamicTriangleSource(Physics::Volume* volume, Physics::PhysicsTriangle* records,
                                     int capacity, void* user);

    CXmlSectionReader* childReader = nullptr;
    bool firstUpdate = true;
    Physics::PhysicsWorld* physicsWorld = nullptr; // owned
    bool reserved = false;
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
    CCamera* cameraCopies[kMaxWorlds] = {}; // owned
    int worldCount = 0;
    struct LightEntry {
        CLight* copies[kMaxWorlds] = {}; // owned
        CLight* source = nullptr;        // not owned
    };
    std::vector<LightEntry> lights;
    CCamera* attachedCamera = nullptr;
    std::vector<CGameClump*> clumps;                  // owned; a slot may be null
    std::vector<Engine::TexDictionary*> dictionaries; // of the world files, owned
    CCollisionPlane* planeBeingRead = nullptr;
    CCollisionTriangle* triangleBeingRead = nullptr;

    // The physics world's fixed volumes made here (the physics world owns them while they are
    // in it).
    std::vector<Physics::Volume*> worldVolumes;
    Physics::Volume* dynamicVolume = nullptr;
    // Statistics of the queries: clumps examined (by the sphere test and the ray tests), clumps
    // within the sphere test's reach, atomics the sphere test tested. The sphere test resets them.
    int statClumpsExamined = 0;
    int statClumpsInReach = 0;
    int statAtomicsTested = 0;

private:
    bool ReadPhysicsSetting(const char* name, const char** attributes);
    bool IsLiftPlatform(const CGameClump* clump) const;
    void ReleasePhysics();
};

// One clump's atomics hit by the segment, each in its own frame's space (a segment that
// collapses there has its start moved by 0.001 in x). False when from equals to, when the clump
// is not physical or when its x position lies outside -1000 ... 1000. With both outputs, the
// nearest hit's fraction (kNoHitDistance when none) and its world-space unit normal.
bool IntersectSegmentWithClump(CGameClump* clump, const Vec3& from, const Vec3& to, float* distance,
                               Vec3* normal);
