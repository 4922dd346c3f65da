/*
 * Holds a running level: it loads world files, keeps the objects, clumps, lights and camera copies
 * placed in them, steps the physics, draws, and answers ray and sphere queries. XML elements drive
 * the loading: a World element reaches LoadWorld at once, while planes and triangles are read by a
 * child object and handed over at their end tag. Update runs the level objects and then the
 * physics; RenderWorlds draws each world through its own copy of the attached camera. The queries
 * visit worlds, planes, triangles and clumps in that order and gather the result in one query
 * struct. ReleaseLevel empties the level again.
 */
#include "framework/level/GameWorld.h"

#include "framework/app/Framework.h"
#include "framework/app/InputManager.h"
#include "framework/level/Geometry.h"
#include "framework/level/Light.h"
#include "framework/objects/Character.h"
#include "framework/objects/GameClump.h"
#include "framework/physics/PhysicsMeshes.h"
#include "framework/view/Camera.h"
#include "framework/view/GameFont.h"
#include "platform/app/FileSystem.h"
#include "platform/engine/collision/Collision.h"
#include "platform/engine/render/Render.h"
#include "platform/engine/scene/Formats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The capacity is checked before anything is written, so a full list stays as it was and the
// object still belongs to the caller. On success the level owns it, and ReleaseLevel deletes it.
template <class T> bool Append(T* object, T** list, int* count, int capacity, const char* message) {
    if (*count >= capacity) {
        ShowError(message);
        return false;
    }
    list[(*count)++] = object;
    return true;
}

// What a level object made (models, particles, platforms, leaves) goes before the object.
template <class T> void ReleaseAll(T** list, int count) {
    for (int i = 0; i < count; ++i)
        list[i]->Release();
}

template <class T> void DestroyAll(T** list, int* count) {
    for (int i = 0; i < *count; ++i) {
        delete list[i];
        list[i] = nullptr;
    }
    *count = 0;
}

void ShowWorldMessage(const char* fileName) {
    char message[512];
    std::snprintf(message, sizeof message, "Can not load world in file %s\n please check your data",
                  fileName);
    ShowError(message);
}

// ---- Wire-frame drawing ------------------------------------------------------------------------

// The lines of a sector's triangles, raised a little over the faces, in batches of at most
// kWireVertices (5,333 triangles) from one buffer made once.
constexpr int kWireVertices = 32000;
constexpr uint32_t kWireColour = 0x40404040u;

void DrawWireVertices(const Engine::Im3DVertex* vertices, int count) {
    if (count > 0 && Engine::TransformImmediateVertices(vertices, count, nullptr, 0)) {
        Engine::RenderImmediatePrimitive(Engine::PrimLineList);
        Engine::EndImmediateVertices();
    }
}

void WireFrameSector(Engine::World*, Engine::Sector* sector) {
    static std::vector<Engine::Im3DVertex> vertices(kWireVertices);
    Engine::Im3DVertex* buffer = vertices.data();
    const Engine::Geometry* g = sector ? sector->geometry : nullptr;
    if (!g)
        return;
    const intptr_t texture = Engine::GetRenderState(Engine::StateTextureRaster);
    Engine::SetRenderState(Engine::StateTextureRaster, 0);
    Engine::SetRenderState(Engine::StateZFunction, 2); // less or equal
    int count = 0;
    const size_t vertexCount = g->positions.size();
    for (const Engine::Triangle& t : g->triangles) {
        // The vector's operator[] checks nothing, so a triangle with an index past the positions
        // is left out here.
        if (t.v[0] >= vertexCount || t.v[1] >= vertexCount || t.v[2] >= vertexCount)
            continue;
        // Draws the batch before a triangle that would not fit whole: 5,333 triangles fill 31,998
        // vertices, and the next would need 32,004.
        if (count + 6 > kWireVertices) {
            DrawWireVertices(buffer, count);
            count = 0;
        }
        for (int e = 0; e < 3; ++e)
            for (int end = 0; end < 2; ++end) {
                Engine::Im3DVertex& v = buffer[count++];
                // For e = 2 the second end wraps to vertex 0 and closes the outline. The lift,
                // with the less-or-equal depth test, helps the lines show over the faces they
                // belong to.
                v.position = g->positions[t.v[(e + end) % 3]] + Engine::V3(0.0f, 0.01f, 0.0f);
                v.colour = kWireColour;
            }
    }
    DrawWireVertices(buffer, count);
    Engine::SetRenderState(Engine::StateZFunction, 1);
    Engine::SetRenderState(Engine::StateTextureRaster, texture);
}

// ---- Query helpers -----------------------------------------------------------------------------

// A geometry's space seen from the world: its frame's matrix, the inverse, and what a normal
// needs (the rows of the inverse, as the inverse transpose takes them).
struct AtomicSpace {
    Engine::Matrix ltm;
    Engine::Matrix inverse;
};

// False when the matrix can't be inverted, as with a scale of zero; callers then skip the atomic.
// An atomic without a frame uses the clump's, and with neither its geometry is taken to be in
// world space already.
bool GetAtomicSpace(const Engine::Atomic* atomic, const Engine::Frame* clumpFrame,
                    AtomicSpace* space) {
    const Engine::Frame* frame = atomic->frame ? atomic->frame : clumpFrame;
    space->ltm = frame ? Engine::GetFrameLTM(frame) : Engine::IdentityMatrix();
    return Engine::InvertMatrix(&space->inverse, space->ltm);
}

// A normal of the geometry's space in world space, unit length.
Vec3 NormalToWorld(const AtomicSpace& space, const Vec3& n) {
    // Example: a geometry stretched by 2 in x has inverse rows (0.5, 0, 0), (0, 1, 0) and (0, 0,
    // 1). The normal (0.6, 0.8, 0) becomes (0.3, 0.8, 0), about (0.35, 0.94, 0) at unit length.
    // Using the matrix itself would tilt it towards x instead, off the stretched surface.
    const Engine::Matrix& inv = space.inverse;
    return Normalise({Engine::Dot(n, inv.right), Engine::Dot(n, inv.up), Engine::Dot(n, inv.at)});
}

// The nearest hit of a ray test so far.
struct RayQuery {
    bool keepNearest = false; // false: any hit ends the search
    bool hit = false;
    float best = CGameWorld::kNoHitDistance;
    Vec3 normal;
};

// A hit at fraction f with the normal: kept when nearer. True when it improved the nearest.
bool Consider(RayQuery* q, float fraction, const Vec3& normal) {
    // Any hit counts, even one that is not nearer. Equal fractions keep the earlier hit, so the
    // order of the tests decides ties, and the worlds, tested first, win them.
    q->hit = true;
    if (fraction < q->best) {
        q->best = fraction;
        q->normal = normal;
        return true;
    }
    return false;
}

void RayTestWorld(Engine::World* world, const Vec3& from, const Vec3& to, RayQuery* q) {
    if (!q->keepNearest) {
        if (Engine::IsWorldLineBlocked(world, from, to))
            q->hit = true;
        return;
    }
    Engine::SegmentHit h;
    if (Engine::IntersectWorldLine(world, from, to, &h))
        Consider(q, h.fraction, h.normal);
}

// A geometry in world space.
void RayTestGeometry(Engine::Geometry* g, const Vec3& from, const Vec3& to, RayQuery* q) {
    if (!g)
        return;
    if (!q->keepNearest) {
        if (Engine::IsGeometryLineBlocked(g, from, to))
            q->hit = true;
        return;
    }
    Engine::SegmentHit h;
    if (Engine::IntersectGeometryLine(g, from, to, &h))
        Consider(q, h.fraction, h.normal);
}

// One atomic in its own space; fractions there are fractions of the world segment. nudge: a
// segment that collapses in that space has its start moved by 0.001 in x. True when a hit
// improved the nearest; in any-hit mode a hit sets q->hit and answers false.
bool RayTestAtomic(Engine::Atomic* atomic, const AtomicSpace& space, const Vec3& from,
                   const Vec3& to, RayQuery* q, bool nudge) {
    // Taking both ends through the inverse keeps fractions: a hit at 4 on a segment of 10 becomes
    // 2 on one of 5 in a geometry scaled by 2, still 0.4. Hits from atomics of different scales
    // can therefore be compared with each other and with those of the worlds.
    Vec3 a = Engine::TransformPoint(space.inverse, from);
    const Vec3 b = Engine::TransformPoint(space.inverse, to);
    if (nudge && a == b)
        a.x += 0.001f;
    if (!q->keepNearest) {
        if (Engine::IsGeometryLineBlocked(atomic->geometry, a, b))
            q->hit = true;
        return false;
    }
    Engine::SegmentHit h;
    return Engine::IntersectGeometryLine(atomic->geometry, a, b, &h) &&
           Consider(q, h.fraction, NormalToWorld(space, h.normal));
}

// Each atomic of the clump in its own space. True when a hit improved the nearest.
bool RayTestClump(CGameClump* clump, const Vec3& from, const Vec3& to, RayQuery* q, bool nudge) {
    if (!clump->clump)
        return false;
    const Engine::Frame* clumpFrame = clump->GetFrame();
    bool improved = false;
    for (Engine::Atomic* atomic : clump->clump->atomics) {
        if (!atomic || !atomic->geometry)
            continue;
        AtomicSpace space;
        if (!GetAtomicSpace(atomic, clumpFrame, &space))
            continue;
        // In any-hit mode RayTestAtomic answers false even on a hit, so the hit is read from
        // q->hit and the remaining atomics are skipped.
        if (RayTestAtomic(atomic, space, from, to, q, nudge))
            improved = true;
        else if (!q->keepNearest && q->hit)
            return false;
    }
    return improved;
}

// The sphere test's search: the record, and for a clump's atomic the space its triangles come in.
struct SphereQuery {
    Vec3 centre;
    float radius = 0.0f;
    SphereTestRecord* record = nullptr;
    const AtomicSpace* space = nullptr; // null: triangles come in world space
};

// Handles one triangle found for the sphere. A clump's vertices and normal are first brought into
// world space, so distances from all sources can be compared. The first contact is taken whatever
// its distance; after that a smaller distance wins, and at equal distance the normal that points
// further up, so on a shared edge a floor beats a wall.
Engine::CollisionTriangle* KeepNearestContact(Engine::CollisionTriangle* t, float, void* data) {
    SphereQuery* q = static_cast<SphereQuery*>(data);
    Vec3 v[3];
    Vec3 n = t->normal;
    for (int i = 0; i < 3; ++i)
        v[i] = q->space ? Engine::TransformPoint(q->space->ltm, t->vertices[i]) : t->vertices[i];
    if (q->space)
        n = NormalToWorld(*q->space, n);
    // p goes in as the sphere's centre and comes back as the closest point on the triangle; the
    // answer is a squared distance, hence the root.
    Vec3 p = q->centre;
    const float d = std::sqrt(ClosestPointOnTriangle(v[0], v[1], v[2], n, &p));
    // A clump's triangles were searched with a sphere grown for its scale.
    if (q->space && !(d <= q->radius))
        return t;
    SphereTestRecord* r = q->record;
    if (!r->hit || d < r->bestDistance || (d == r->bestDistance && n.y > r->normal.y)) {
        r->hit = 1;
        r->bestDistance = d;
        r->normal = n;
        r->contact = p;
        for (int i = 0; i < 3; ++i)
            r->corners[i] = v[i];
    }
    return t;
}

void SphereTestGeometry(Engine::Geometry* g, SphereQuery* q) {
    if (g)
        Engine::ForAllGeometryIntersections(g, Engine::SpherePrimitive(q->centre, q->radius),
                                            &KeepNearestContact, q);
}

// Each atomic of the clump, the sphere taken into its space (grown by the frame's smallest
// scale so that it holds the world sphere). Answers the atomics tested.
int SphereTestClump(CGameClump* clump, SphereQuery* q) {
    const Engine::Frame* clumpFrame = clump->GetFrame();
    int tested = 0;
    for (Engine::Atomic* atomic : clump->clump->atomics) {
        if (!atomic || !atomic->geometry)
            continue;
        AtomicSpace space;
        if (!GetAtomicSpace(atomic, clumpFrame, &space))
            continue;
        // With axis scales 2, 2 and 0.5 and a world radius of 1, the local radius is 1 / 0.5 = 2.
        // Along the axes scaled by 2 that reaches 4 world units, so triangles too far away come
        // through, and KeepNearestContact drops them by their world distance.
        const float s = std::min({Engine::Length(space.ltm.right), Engine::Length(space.ltm.up),
                                  Engine::Length(space.ltm.at)});
        // A collapsed axis would mean a division by zero below; the negated test also turns away a
        // NaN.
        if (!(s > 0.0f))
            continue;
        ++tested;
        q->space = &space;
        Engine::ForAllGeometryIntersections(
            atomic->geometry,
            Engine::SpherePrimitive(Engine::TransformPoint(space.inverse, q->centre),
                                    q->radius / s),
            &KeepNearestContact, q);
        // The space is a local of this turn of the loop, so the pointer must not outlive it.
        q->space = nullptr;
    }
    return tested;
}

// The worlds, then the dynamic planes and triangles unless skipped, in the order RayTest takes.
void RayTestFixed(const CGameWorld& w, const Vec3& from, const Vec3& to, bool skipDynamic,
                  RayQuery* q) {
    // The loop conditions end the search at the first hit in any-hit mode; to find the nearest,
    // everything has to be tested.
    for (int i = 0; i < w.worldCount && (q->keepNearest || !q->hit); ++i)
        RayTestWorld(w.worlds[i], from, to, q);
    if (!skipDynamic) {
        for (int i = 0; i < w.planeCount && (q->keepNearest || !q->hit); ++i)
            RayTestGeometry(w.planes[i]->geometry, from, to, q);
        for (int i = 0; i < w.triangleCount && (q->keepNearest || !q->hit); ++i)
            RayTestGeometry(w.triangles[i]->geometry, from, to, q);
    }
}

} // namespace

// A plane or triangle whose end tag was never reached is in no list, so ReleaseLevel does not know
// it and it is deleted here.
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

// Takes over the triangle when it answers true. Each triangle wants two slots, one for itself and
// one for a twin facing the other way. With one slot left only the original goes in, which still
// counts as success.
bool CGameWorld::AddCollisionTriangle(CCollisionTriangle* triangle) {
    if (!triangle)
        return false;
    if (!Append(triangle, triangles, &triangleCount, kMaxTriangles,
                "Too much dynamic collision triangles.\nPlease increase "
                "MAX_COLLISION_TRIANGLES value"))
        return false;
    triangle->Update(0.0f);
    if (triangleCount < kMaxTriangles) {
        CCollisionTriangle* twin = new CCollisionTriangle(*triangle);
        // The copy constructor leaves the matrix null, and RenderDebug draws nothing without one.
        twin->matrix = Engine::CreateMatrix();
        twin->Update(0.0f);
        triangles[triangleCount++] = twin;
    }
    return true;
}

bool CGameWorld::AddCollisionPlane(CCollisionPlane* plane) {
    if (!plane)
        return false;
    if (!Append(plane, planes, &planeCount, kMaxPlanes,
                "Too much dynamic collision planes.\nPlease increase MAX_COLLISION_PLANES value"))
        return false;
    // The twin must be copied before the normal is turned: with (0, 1, 0) the twin keeps (0, 1, 0)
    // and the original becomes (0, -1, 0). With no slot left the plane keeps its normal and faces
    // one way. The original is updated last, so its geometry is built from the final normal.
    if (plane->twoSided && planeCount < kMaxPlanes) {
        CCollisionPlane* twin = new CCollisionPlane(*plane);
        twin->matrix = Engine::CreateMatrix();
        twin->Update(0.0f);
        planes[planeCount++] = twin;
        plane->normal = {-plane->normal.x, -plane->normal.y, -plane->normal.z};
    }
    plane->Update(0.0f);
    return true;
}

// When several switches share a name, the last one added wins; null when none has it.
CSwitch* CGameWorld::FindSwitch(const char* name) const {
    CSwitch* found = nullptr;
    for (int i = 0; i < switchCount; ++i)
        if (SameName(switches[i]->name, name))
            found = switches[i];
    return found;
}

// Answers true once the world itself is in, even if the file can't be opened again for its clumps.
// The file is opened three times and each pass searches from the start, so the order of the
// dictionary, the world and the clumps in it does not matter. The dictionary is made current
// before the other two are read.
bool CGameWorld::LoadWorld(const char* fileName, int renderMode) {
    const std::string path = Platform::ResolvePath(fileName);
    // Textures: the folder named after the file, then the "textures" folder beside it.
    const size_t slash = path.find_last_of('/');
    // For the path data/hall.bin the folder is data/ and the stem hall, so the image path becomes
    // data/hall/;data/textures/. A path without a slash gives an empty folder. Only the last
    // extension is cut: a.b.bin gives a.b.
    const std::string folder =
        slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string stem = path.substr(folder.size());
    const size_t dot = stem.find_last_of('.');
    if (dot != std::string::npos)
        stem.resize(dot);
    const std::string imagePath = folder + stem + "/;" + folder + "textures/";
    Engine::SetImagePath(imagePath.c_str());

    Engine::Stream* stream = Engine::OpenFileStream(path.c_str(), Engine::StreamAccess::Read);
    if (!stream) {
        ShowWorldMessage(fileName);
        return false;
    }
    uint32_t length = 0, version = 0;
    if (Engine::FindStreamChunk(stream, Engine::ChunkTexDictionary, &length, &version)) {
        if (Engine::TexDictionary* d = Engine::ReadTexDictionaryFromStream(stream, length)) {
            // Stays in the list even if the world fails to load below; ReleaseLevel destroys it.
            dictionaries.push_back(d);
            Engine::SetCurrentTexDictionary(d);
        }
    }
    Engine::CloseStream(stream);

    stream = Engine::OpenFileStream(path.c_str(), Engine::StreamAccess::Read);
    if (!stream)
        return false;
    if (!Engine::FindStreamChunk(stream, Engine::ChunkWorld, &length, &version)) {
        Engine::CloseStream(stream);
        return false;
    }
    // Checked before reading, so that no world is read that could not be kept.
    if (worldCount >= kMaxWorlds) {
        Engine::CloseStream(stream);
        return false;
    }
    Engine::World* world = Engine::ReadWorldFromStream(stream, length);
    Engine::CloseStream(stream);
    if (!world) {
        ShowWorldMessage(fileName);
        return false;
    }
    // The mode shares the world's index; RenderWorlds takes 0 as filled, 1 as wire-frame and 2 as
    // both.
    worldRenderModes[worldCount] = renderMode;
    worlds[worldCount++] = world;

    // The first world file makes the physics world; every world joins it as a fixed volume.
    if (!physicsWorld) {
        // Limits, bounds and gravity are taken from the settings once, so settings read after the
        // first World element no longer reach the physics world. The friction below is different:
        // each world file uses the solidSlide of its own loading time.
        Physics::PhysicsWorldParams params;
        params.maxBodies = maxRegisteredBodies;
        params.maxActiveBodies = maxActiveBodies;
        params.maxJoints = maxJoints;
        params.boxMin = boundsMin;
        params.boxMax = boundsMax;
        params.scale = 1.0f;
        physicsWorld = Physics::CreatePhysicsWorld(params);
        if (physicsWorld)
            Physics::SetPhysicsWorldGravity(physicsWorld, gravity);
    }
    if (physicsWorld) {
        Physics::Volume* volume = Physics::CreateVolume();
        Physics::InitWorldTriangleVolume(volume, world);
        Physics::SetVolumeFriction(volume, solidSlide);
        // The level loads even when the physics world refuses the volume; that world is then drawn
        // and ray-tested, but has no volume in the physics.
        if (Physics::AddFixedVolume(physicsWorld, volume))
            worldVolumes.push_back(volume);
        else
            Physics::DestroyVolume(volume);
    }

    stream = Engine::OpenFileStream(path.c_str(), Engine::StreamAccess::Read);
    if (!stream)
        return true;
    while (Engine::FindStreamChunk(stream, Engine::ChunkClump, &length, &version)) {
        CGameClump* clump = new CGameClump;
        if (!clump->LoadFromStream(stream)) {
            delete clump;
            continue;
        }
        // The ray and sphere tests skip a clump without this flag.
        clump->physical = 1;
        if (!AddClump(clump)) {
            clump->Release();
            delete clump;
        }
    }
    Engine::CloseStream(stream);
    return true;
}

// Each world gets a copy of its own; the caller keeps the source, which serves as the key for
// RemoveLight. Worlds loaded after this call get no copy, so the worlds have to be loaded first.
bool CGameWorld::AddLight(CLight* light) {
    if (worldCount == 0 || !light || !light->light)
        return false;
    LightEntry entry;
    entry.source = light;
    for (int i = 0; i < worldCount; ++i) {
        CLight* copy = new CLight(*light);
        entry.copies[i] = copy;
        if (copy->light)
            Engine::AddLightToWorld(worlds[i], copy->light);
    }
    lights.push_back(entry);
    return true;
}

bool CGameWorld::RemoveLight(CLight* light) {
    if (!light)
        return false;
    for (LightEntry& entry : lights) {
        if (entry.source != light)
            continue;
        for (int i = 0; i < kMaxWorlds; ++i) {
            if (CLight* copy = entry.copies[i]) {
                if (copy->light && i < worldCount)
                    Engine::RemoveLightFromWorld(worlds[i], copy->light);
                delete copy;
                entry.copies[i] = nullptr;
            }
        }
        // The entry stays in the list with a null source; GetLightCount does not count it, and a
        // later AddLight appends a new one.
        entry.source = nullptr;
        return true;
    }
    return false;
}

int CGameWorld::GetLightCount() const {
    int n = 0;
    for (const LightEntry& entry : lights)
        if (entry.source)
            ++n;
    return n;
}

// One camera can be attached at a time; a second call answers false until RemoveCamera. The worlds
// have to be loaded first, since RenderWorlds skips a world without a camera copy.
bool CGameWorld::AttachCamera(CCamera* camera) {
    if (attachedCamera || !camera)
        return false;
    attachedCamera = camera;
    for (int i = 0; i < worldCount; ++i) {
        cameraCopies[i] = new CCamera(*camera);
        if (Engine::Camera* engineCamera = cameraCopies[i]->GetEngineCamera())
            Engine::AddCameraToWorld(worlds[i], engineCamera);
    }
    return true;
}

bool CGameWorld::RemoveCamera(CCamera* camera) {
    if (!camera || camera != attachedCamera)
        return false;
    for (int i = 0; i < kMaxWorlds; ++i) {
        delete cameraCopies[i]; // its engine camera leaves its world
        cameraCopies[i] = nullptr;
    }
    attachedCamera = nullptr;
    return true;
}

// Fills the first slot that RemoveClump left null before the list grows. From then on the level
// owns the clump, and ReleaseLevel deletes it unless it is removed first. Without a world the
// answer is false and the caller keeps it.
bool CGameWorld::AddClump(CGameClump* clump) {
    if (worldCount == 0 || !clump)
        return false;
    auto slot = std::find(clumps.begin(), clumps.end(), nullptr);
    if (slot != clumps.end())
        *slot = clump;
    else
        clumps.push_back(clump);
    clump->inWorld = 0;
    return UpdateClumpVisibility(clump);
}

// Call this after the visible flag changes. The clump is taken out before it is put in again, so
// it is not in the engine world twice. An invisible clump stays in the list, and RayTest still
// tests it if it is physical.
bool CGameWorld::UpdateClumpVisibility(CGameClump* clump) {
    if (!clump || std::find(clumps.begin(), clumps.end(), clump) == clumps.end())
        return false;
    Engine::World* first = worlds[0];
    if (clump->clump && clump->inWorld)
        Engine::RemoveClumpFromWorld(first, clump->clump);
    clump->inWorld = 0;
    if (clump->visible && clump->clump && first) {
        Engine::AddClumpToWorld(first, clump->clump);
        clump->inWorld = 1;
    }
    return true;
}

// Slots are set to null, not erased, so ReleaseLevel can call this while it walks the list. The
// clump is neither released nor deleted; that is left to the caller.
bool CGameWorld::RemoveClump(CGameClump* clump) {
    if (!clump)
        return false;
    if (clump->inWorld && clump->clump && worlds[0])
        Engine::RemoveClumpFromWorld(worlds[0], clump->clump);
    clump->inWorld = 0;
    for (CGameClump*& slot : clumps)
        if (slot == clump)
            slot = nullptr;
    return true;
}

// The triangle source of the dynamic volume. It reads the level's list at the time of the call, so
// triangles added later need no further registration. At most capacity records are written, and
// ray-only triangles take none.
int CGameWorld::DynamicTriangleSource(Physics::Volume*, Physics::PhysicsTriangle* records,
                                      int capacity, void* user) {
    const CGameWorld* self = static_cast<const CGameWorld*>(user);
    int count = 0;
    for (int i = 0; self && i < self->triangleCount && count < capacity; ++i) {
        const CCollisionTriangle* t = self->triangles[i];
        if (!t || t->rayOnly)
            continue;
        Physics::PhysicsTriangle& r = records[count++];
        for (int k = 0; k < 3; ++k)
            r.vertices[k] = t->corners[k];
        // For corners (0, 0, 0), (1, 0, 0) and (0, 0, 1) this is (0, 0, 1) x (1, 0, 0) = (0, 1,
        // 0), upwards. The twin, with its corners reversed, gives (0, -1, 0).
        r.normal =
            Normalise(Engine::Cross(t->corners[2] - t->corners[0], t->corners[1] - t->corners[0]));
        r.reserved[0] = r.reserved[1] = 0;
        r.flags = kDynamicTriangleFlags;
    }
    return count;
}

void CGameWorld::Update(float dt) {
    // Waits for the first update that finds a physics world, then runs once until ReleaseLevel
    // sets the flag again. The volume keeps this object's address as user data, so the object must
    // stay in place while the volume exists.
    if (firstUpdate && physicsWorld) {
        firstUpdate = false;
        dynamicVolume = Physics::CreateVolume();
        Physics::InitTriangleSourceVolume(dynamicVolume, &DynamicTriangleSource, this,
                                          kMaxTriangles);
        Physics::SetVolumeFriction(dynamicVolume, kDynamicFriction);
        if (!Physics::AddFixedVolume(physicsWorld, dynamicVolume)) {
            Physics::DestroyVolume(dynamicVolume);
            dynamicVolume = nullptr;
        }
    }
    // The level objects, each list in index order: jump helpers (nothing to do), the switches'
    // timers, the switches under a left click, then the dynamic planes and triangles, laser
    // beams, teleporters, lifts, bumpers and doors.
    for (int i = 0; i < jumpHelperCount; ++i)
        jumpHelpers[i]->Update(dt);
    for (int i = 0; i < switchCount; ++i)
        switches[i]->Update(dt);
    Vec3 point;
    if (CInputManager::GetInstance()->leftButton && attachedCamera &&
        attachedCamera->Pick(&point, nullptr, nullptr))
        for (int i = 0; i < switchCount; ++i)
            if (switches[i]->IsClicked(point))
                switches[i]->Toggle();
    // Planes and triangles build new geometries here on every update, so geometry pointers taken
    // earlier become invalid.
    for (int i = 0; i < planeCount; ++i)
        planes[i]->Update(dt);
    for (int i = 0; i < triangleCount; ++i)
        triangles[i]->Update(dt);
    for (int i = 0; i < laserBeamCount; ++i)
        laserBeams[i]->Update(dt);
    for (int i = 0; i < teleporterCount; ++i)
        teleporters[i]->Update(dt);
    for (int i = 0; i < liftCount; ++i)
        lifts[i]->Update(dt);
    for (int i = 0; i < bumperCount; ++i)
        bumpers[i]->Update(dt);
    for (int i = 0; i < doorCount; ++i)
        doors[i]->Update(dt);
    // A short frame is stretched to the smallest step; a longer one goes in unchanged. The step
    // follows the objects' updates, so the bodies a door builds in this update already take part.
    if (physicsWorld)
        Physics::StepPhysicsWorld(physicsWorld, dt < kMinPhysicsStep ? kMinPhysicsStep : dt);
    // Last, the characters' ground-contact check (a bumped character's throw starts there).
    CheckCharactersGroundContact(dt);
}

void CGameWorld::RenderWorlds() {
    CGameFont* font = Framework().font;
    for (int i = 0; i < worldCount; ++i) {
        CCamera* copy = cameraCopies[i];
        // A world needs both its own camera copy and the attached camera, whose view the copy
        // takes over before each pass. In mode 2 the world is drawn filled first and then again as
        // lines on top.
        if (!copy || !attachedCamera)
            continue;
        const int mode = worldRenderModes[i];
        if (mode == 0 || mode == 2) {
            copy->CopyViewFrom(*attachedCamera);
            if (copy->BeginUpdate()) {
                Engine::RenderWorld(worlds[i]);
                CGameClump* picked = nullptr;
                Vec3 point;
                // Hints appear while the left button is up, since a press is a click that Update
                // handles.
                if (!CInputManager::GetInstance()->leftButton &&
                    attachedCamera->Pick(&point, nullptr, &picked)) {
                    // A hit on the level itself shows the hints of the switches there. A body
                    // can be dragged, unless it is a lift's platform.
                    if (!picked && font) {
                        for (int k = 0; k < switchCount; ++k) {
                            const CSwitch* s = switches[k];
                            if (!s->IsClicked(point))
                                continue;
                            char hint[300];
                            std::snprintf(hint, sizeof hint, "Click here to %s",
                                          s->on ? s->onText : s->offText);
                            font->Print(hint, 0.05f, 0.15f, 0.04f);
                        }
                    }
                    if (picked && picked->body && font && !IsLiftPlatform(picked)) {
                        font->Print("Press left CTRL and move mouse pointer to apply", 0.05f, 0.2f,
                                    0.04f);
                        font->Print("a force on this physical body", 0.05f, 0.15f, 0.04f);
                    }
                }
                // Beams, teleporters and jump helpers are drawn once, with the first world, which
                // also holds the clumps.
                if (i == 0) {
                    for (int k = 0; k < laserBeamCount; ++k)
                        laserBeams[k]->Render();
                    for (int k = 0; k < teleporterCount; ++k)
                        teleporters[k]->Render();
                    for (int k = 0; k < jumpHelperCount; ++k)
                        jumpHelpers[k]->Render();
                }
                copy->EndUpdate();
            }
        }
        if (mode == 1 || mode == 2) {
            Engine::SetSectorRenderCallback(worlds[i], &WireFrameSector);
            copy->CopyViewFrom(*attachedCamera);
            if (copy->BeginUpdate()) {
                Engine::RenderWorld(worlds[i]);
                copy->EndUpdate();
            }
            // Taken off again, or the next filled pass would go through WireFrameSector too.
            Engine::SetSectorRenderCallback(worlds[i], nullptr);
        }
    }
}

bool CGameWorld::IsLiftPlatform(const CGameClump* clump) const {
    for (int i = 0; i < liftCount; ++i)
        if (lifts[i] && lifts[i]->platformClump == clump)
            return true;
    return false;
}

// The counts come from the last SphereTest, and ray tests since then have added to the clumps
// examined. The text needs a font and the debug drawing a debugLevel of at least 3, independently
// of each other.
void CGameWorld::DrawStatistics(CGameFont* font) {
    if (font) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "%d worlds with %d clumps (%d active clumps, %d geometries)", worldCount,
                      statClumpsExamined, statClumpsInReach, statAtomicsTested);
        font->Print(text, 0.1f, 0.78f, 0.04f);
    }
    if (Framework().debugLevel < 3)
        return;
    for (CGameClump* clump : clumps)
        if (clump)
            clump->RenderDebug();
    for (int i = 0; i < planeCount; ++i)
        planes[i]->RenderDebug();
    for (int i = 0; i < triangleCount; ++i)
        triangles[i]->RenderDebug();
}

// With both distance and normal given, the nearest hit is sought; if either is null, the first hit
// ends the search and clump is set to null. The distance is a fraction of the segment, 0.25 being
// a quarter of the way, or kNoHitDistance without a hit. When from equals to, the answer is false
// and the outputs are untouched.
bool CGameWorld::RayTest(const Vec3& from, const Vec3& to, bool skipDynamic, float* distance,
                         Vec3* normal, CGameClump** clump) {
    if (from == to)
        return false;
    RayQuery q;
    q.keepNearest = distance && normal;
    CGameClump* nearestClump = nullptr;
    RayTestFixed(*this, from, to, skipDynamic, &q);
    for (CGameClump* c : clumps) {
        if (!q.keepNearest && q.hit)
            break;
        if (!c)
            continue;
        ++statClumpsExamined;
        // Set when the clump improved on all earlier hits, so null remains when a world, plane or
        // triangle is nearest.
        if (c->physical && RayTestClump(c, from, to, &q, false))
            nearestClump = c;
    }
    if (q.keepNearest) {
        *distance = q.best;
        *normal = q.normal;
    }
    if (clump)
        *clump = nearestClump;
    return q.hit;
}

// Asks whether a round tube along the segment hits anything, by casting parallel rays on circles
// around it. For a segment along x, d is (1, 0, 0), side (0, 0, -1) and up (0, -1, 0), two axes
// across it. The rings start at k = 1, so the centre line itself is not among the rays.
bool CGameWorld::IsSweptSegmentBlocked(const Vec3& from, const Vec3& to, float radius,
                                       bool skipDynamic) {
    const Vec3 d = Normalise(to - from);
    Vec3 side = Normalise({d.z, 0.0f, -d.x});
    if (side == Vec3()) // a vertical segment: any horizontal side will do
        side = {1.0f, 0.0f, 0.0f};
    const Vec3 up = Normalise(Engine::Cross(side, d)) * radius;
    side = side * radius;
    // Every ray is an any-hit RayTest; the clumps' atomics and their spaces are gathered once,
    // in the order RayTest visits them.
    struct Prepared {
        Engine::Atomic* atomic;
        AtomicSpace space;
    };
    std::vector<Prepared> prepared;
    int examined = 0;
    for (CGameClump* c : clumps) {
        if (!c)
            continue;
        ++examined;
        if (!c->physical || !c->clump)
            continue;
        for (Engine::Atomic* atomic : c->clump->atomics) {
            AtomicSpace space;
            if (atomic && atomic->geometry && GetAtomicSpace(atomic, c->GetFrame(), &space))
                prepared.push_back({atomic, space});
        }
    }
    for (int k = 1; k <= kSweptRings; ++k) {
        const float ring = float(k) / float(kSweptRings);
        for (int j = 0; j < kSweptSteps; ++j) {
            // 0.392699 is an eighth of pi, so neighbouring rays are 22.5 degrees apart; j = 4 is a
            // quarter turn, where the offset lies along up.
            const float a = float(j) * 0.392699f;
            const Vec3 offset = (side * std::cos(a) + up * std::sin(a)) * ring;
            const Vec3 rayFrom = from + offset, rayTo = to + offset;
            if (rayFrom == rayTo)
                continue;
            RayQuery q;
            RayTestFixed(*this, rayFrom, rayTo, skipDynamic, &q);
            if (q.hit)
                return true;
            statClumpsExamined += examined;
            for (const Prepared& p : prepared) {
                RayTestAtomic(p.atomic, p.space, rayFrom, rayTo, &q, false);
                if (q.hit)
                    return true;
            }
        }
    }
    return false;
}

// Finds the contact closest to the sphere's centre and writes it to the record, which is reset
// first. bestDistance starts at 0, so it is the cleared hit flag, not the distance, that lets the
// first contact in. Without a record the answer is false.
bool CGameWorld::SphereTest(float x, float y, float z, float radius, SphereTestRecord* record) {
    if (!record)
        return false;
    record->bestDistance = 0.0f;
    record->hit = 0;
    record->reservedScale = 1.0f;
    record->reservedCount = 0;
    SphereQuery q;
    q.centre = {x, y, z};
    q.radius = radius;
    q.record = record;
    const Engine::CollisionPrimitive sphere = Engine::SpherePrimitive(q.centre, radius);
    for (int i = 0; i < worldCount; ++i)
        Engine::ForAllWorldIntersections(worlds[i], sphere, &KeepNearestContact, &q);
    for (int i = 0; i < planeCount; ++i)
        SphereTestGeometry(planes[i]->geometry, &q);
    for (int i = 0; i < triangleCount; ++i)
        if (!triangles[i]->rayOnly)
            SphereTestGeometry(triangles[i]->geometry, &q);
    statClumpsExamined = 0;
    statClumpsInReach = 0;
    statAtomicsTested = 0;
    for (CGameClump* c : clumps) {
        if (!c)
            continue;
        ++statClumpsExamined;
        Engine::Sphere bounds;
        if (!c->physical || !c->clump || !c->GetBoundingSphere(&bounds))
            continue;
        // Passes over clumps whose enlarged bounding sphere does not hold the centre, before their
        // triangles are tested. Written as a negated less-than, so a NaN distance is passed over
        // too.
        if (!(Engine::Length(q.centre - bounds.center) < bounds.radius * scale * kSphereReach))
            continue;
        ++statClumpsInReach;
        statAtomicsTested += SphereTestClump(c, &q);
    }
    return record->hit != 0;
}

// Tests one clump alone, whether or not it is in a level. A clump whose frame lies beyond 1000 in
// x either way counts as not there: the answer is false and the outputs stay untouched. The
// nearest hit needs both distance and normal; with either missing the answer is just yes or no.
bool IntersectSegmentWithClump(CGameClump* clump, const Vec3& from, const Vec3& to, float* distance,
                               Vec3* normal) {
    if (!clump || from == to || !clump->physical || !clump->clump)
        return false;
    const Engine::Frame* frame = clump->GetFrame();
    const float x = frame ? Engine::GetFrameLTM(frame).pos.x : 0.0f;
    if (x < -1000.0f || x > 1000.0f)
        return false;
    RayQuery q;
    q.keepNearest = distance && normal;
    // Nudging is on here: a segment so short that its ends fall together in an atomic's space
    // still gets a length of 0.001.
    RayTestClump(clump, from, to, &q, true);
    if (q.keepNearest) {
        *distance = q.best;
        *normal = q.normal;
    }
    return q.hit;
}

void CGameWorld::ReleasePhysics() {
    if (!physicsWorld)
        return;
    // Joints, bodies and fixed volumes (the worlds' and the dynamic one among them), then the
    // world itself.
    ReleasePhysicsWorldContents(physicsWorld);
    // The volumes went with the contents, so just the pointers are dropped, not destroyed a second
    // time.
    worldVolumes.clear();
    dynamicVolume = nullptr;
    Physics::DestroyPhysicsWorld(physicsWorld);
    physicsWorld = nullptr;
}

// Empties the level so that another can be loaded. The level objects are all released before the
// first is deleted, and while the physics world still exists, since a door gives back joints and
// bodies. Clumps, light copies and camera copies leave the engine worlds before those are
// destroyed, and the texture dictionaries go after the worlds and clumps.
void CGameWorld::ReleaseLevel() {
    ReleaseAll(jumpHelpers, jumpHelperCount);
    ReleaseAll(switches, switchCount);
    ReleaseAll(laserBeams, laserBeamCount);
    ReleaseAll(teleporters, teleporterCount);
    ReleaseAll(lifts, liftCount);
    ReleaseAll(bumpers, bumperCount);
    ReleaseAll(doors, doorCount);
    DestroyAll(jumpHelpers, &jumpHelperCount);
    DestroyAll(switches, &switchCount);
    DestroyAll(laserBeams, &laserBeamCount);
    DestroyAll(teleporters, &teleporterCount);
    DestroyAll(lifts, &liftCount);
    DestroyAll(bumpers, &bumperCount);
    DestroyAll(doors, &doorCount);
    for (CGameClump*& clump : clumps) {
        if (!clump)
            continue;
        // RemoveClump sets this very slot to null, so the pointer is kept aside for Release and
        // delete.
        CGameClump* c = clump;
        RemoveClump(c);
        c->Release();
        delete c;
    }
    clumps.clear();
    for (LightEntry& entry : lights)
        for (CLight*& copy : entry.copies) {
            delete copy; // its engine light leaves its world
            copy = nullptr;
        }
    lights.clear();
    if (attachedCamera)
        RemoveCamera(attachedCamera);
    for (int i = 0; i < worldCount; ++i) {
        Engine::DestroyWorld(worlds[i]);
        worlds[i] = nullptr;
    }
    worldCount = 0;
    if (!dictionaries.empty()) {
        // The engine must not keep a current dictionary that is about to be destroyed; one that is
        // not the level's own is left alone.
        if (std::find(dictionaries.begin(), dictionaries.end(),
                      Engine::GetCurrentTexDictionary()) != dictionaries.end())
            Engine::SetCurrentTexDictionary(nullptr);
        for (Engine::TexDictionary* d : dictionaries)
            Engine::DestroyTexDictionary(d);
        dictionaries.clear();
    }
    DestroyAll(planes, &planeCount); // each releases its matrix, geometry and material
    DestroyAll(triangles, &triangleCount);
    ReleasePhysics();
    // Lets the next level's first Update build a dynamic volume in its new physics world.
    firstUpdate = true;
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
    // Built on every call because the entries hold the addresses of this object's fields. The
    // count says how many of the six places in a list are used: BBox fills all six, Joints one.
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
    // Unknown settings are accepted and ignored.
    return true;
}

bool CGameWorld::StartElement(const char* name, const char** attributes) {
    // While a plane or triangle is being read, its inner elements go to it and are not compared
    // with the names below.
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
        // Without a filename nothing is loaded and the answer is false. The flags value becomes
        // the render mode, and the file is loaded on the spot, so physics settings have to come
        // before the first World element.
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
            // Cleared before the hand-over, so the plane has one owner at a time: the level's list
            // on success, or this method on refusal, which deletes it. The triangle below follows
            // the same rule.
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
