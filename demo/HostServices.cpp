/*
 * Provides the functions the AI library calls for memory, files, time, collision and debug
 * drawing, and fills the table that hands them over. Collision has two sets: the default one tests
 * the engine worlds registered through SetCollisionWorlds, and UseGameWorldQueries swaps in one
 * that asks the framework's current level. Debug lines and crosses gather as vertex pairs in one
 * shared buffer, which FlushDebugLines draws and ClearDebugLines empties. The remaining functions
 * place and turn characters for the graph generator and check that the library's modules are
 * registered.
 */
#include "demo/HostServices.h"

#include "demo/DefaultClasses.h"
#include "demo/HiResTimer.h"
#include "framework/app/Framework.h"
#include "framework/level/GameWorld.h"
#include "framework/objects/Character.h"
#include "platform/app/FileSystem.h"
#include "platform/engine/collision/Collision.h"
#include "zelm/agents/GraphGenerator.h"
#include "zelm/agents/ModuleChecks.h"
#include "zelm/agents/ScriptManager.h"
#include "zelm/core/Actions.h"
#include "zelm/navigation/PathFinder.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

Engine::V3 Point(const float* p) {
    return {p[0], p[1], p[2]};
}

void Store(const Engine::V3& v, float* out) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// Only mode 1 leaves dynamic objects out of a level query; every other value includes them.
bool SkipsDynamic(int mode) {
    return mode == 1;
}

} // namespace

// ---- The table ---------------------------------------------------------------------------------

void FillPlatformCallbacks(Zelm::AiPlatformCallbacks* table) {
    *table = Zelm::AiPlatformCallbacks{};
    // The table was just reset to its defaults, so whatever a caller set earlier is lost; changes
    // to single entries must come after this function.
    table->maxEntities = kHostMaxEntities;
    table->allocate = HostAllocate;
    table->reallocate = HostReallocate;
    table->free = HostFree;
    table->onAllocate = nullptr;
    table->onFree = nullptr;
    table->allocatorChildCount = kHostAllocatorChildren;
    // HiResClock ignores its argument, so a null clockArgument is enough here. A clock that needs
    // an object must replace both words together.
    table->clock = HiResClock;
    table->clockArgument = nullptr;
    table->rayCast = WorldsRayCast;
    table->isSegmentFree = WorldsSegmentFree;
    table->isSweptSegmentFree = WorldsSweptSegmentFree;
    for (void*& word : table->reserved)
        word = nullptr;
    table->drawLine = HostDebugLine;
    table->drawCross = HostDebugCross;
    table->openFile = HostOpenFile;
    table->closeFile = HostCloseFile;
    table->isEndOfFile = HostIsEndOfFile;
    table->readLine = HostReadFileLine;
    table->writeFile = HostWriteFile;
    table->readFile = HostReadFile;
    table->seekFile = HostSeekFile;
}

// Replaces just the three collision words. Call it after FillPlatformCallbacks, which would
// otherwise put the default queries back.
void UseGameWorldQueries(Zelm::AiPlatformCallbacks* table) {
    table->rayCast = GameWorldRayCast;
    table->isSegmentFree = GameWorldSegmentFree;
    table->isSweptSegmentFree = GameWorldPassable;
}

// ---- Memory and files --------------------------------------------------------------------------

void* HostAllocate(std::size_t size) {
    return std::malloc(size);
}

// Follows realloc: a null block is a plain allocation, and on failure the old block stays valid
// and still belongs to the caller.
void* HostReallocate(void* block, std::size_t size) {
    return std::realloc(block, size);
}

// Takes only blocks from HostAllocate or HostReallocate, since all three share the C heap.
void HostFree(void* block) {
    std::free(block);
}

void* HostOpenFile(const char* name, const char* mode) {
    return Platform::OpenFile(name, mode);
}

void HostCloseFile(void* file) {
    if (file)
        std::fclose(static_cast<FILE*>(file));
}

// A null file reports its end at once, so a loop that reads until the end stops. For an open file
// the flag rises only after a read has run into the end, not when the last byte has been read.
int HostIsEndOfFile(void* file) {
    return file ? std::feof(static_cast<FILE*>(file)) : 1;
}

char* HostReadFileLine(char* buffer, int maxLength, void* file) {
    if (!file || !buffer || maxLength <= 0)
        return nullptr;
    // fgets reads at most maxLength - 1 characters, keeps the newline if it fits and adds the
    // terminator. A longer line therefore arrives in several calls.
    return std::fgets(buffer, maxLength, static_cast<FILE*>(file));
}

std::size_t HostWriteFile(const void* buffer, std::size_t elementSize, std::size_t count,
                          void* file) {
    return file ? std::fwrite(buffer, elementSize, count, static_cast<FILE*>(file)) : 0;
}

std::size_t HostReadFile(void* buffer, std::size_t elementSize, std::size_t count, void* file) {
    return file ? std::fread(buffer, elementSize, count, static_cast<FILE*>(file)) : 0;
}

int HostSeekFile(void* file, long offset, int origin) {
    // The origin goes straight to fseek, so it must be one of the SEEK_ values. The result is 0 on
    // success and nonzero on failure, with -1 for a null file.
    return file ? std::fseek(static_cast<FILE*>(file), offset, origin) : -1;
}

// ---- Collision through the level container -----------------------------------------------------

float GameWorldRayCast(const float* from, const float* to, Zelm::CEntity*, int mode, float length,
                       float* outNormal) {
    const Engine::V3 a = Point(from), b = Point(to);
    CGameWorld* world = Framework().world;
    // A segment without extent, or no level, counts as no hit: the full length is returned and
    // outNormal is not written. The same holds when the ray test finds nothing, so callers should
    // set the normal beforehand if they read it regardless.
    if (a == b || !world)
        return length;
    float distance = CGameWorld::kNoHitDistance;
    Engine::V3 normal;
    if (!world->RayTest(a, b, SkipsDynamic(mode), &distance, &normal, nullptr))
        return length;
    Store(normal, outNormal);
    // The distance from RayTest is scaled by the caller's length, so it acts as a fraction of the
    // segment: 0.25 with a length of 20 gives 5.
    return distance * length;
}

bool GameWorldSegmentFree(const float* from, const float* to, Zelm::CEntity*, int mode) {
    const Engine::V3 a = Point(from), b = Point(to);
    CGameWorld* world = Framework().world;
    if (a == b || !world)
        return true;
    // A yes or no answer needs neither distance nor normal, hence the null outputs.
    return !world->RayTest(a, b, SkipsDynamic(mode), nullptr, nullptr, nullptr);
}

bool GameWorldPassable(const float* from, const float* to, float radius, Zelm::CEntity*, int mode) {
    const Engine::V3 a = Point(from), b = Point(to);
    CGameWorld* world = Framework().world;
    if (a == b || !world)
        return true;
    return !world->IsSweptSegmentBlocked(a, b, radius, SkipsDynamic(mode));
}

// ---- Default collision words on engine worlds ---------------------------------------------------

namespace {

// Holds bare pointers that the queries here read without owning them. Entries from count upward
// are null.
struct CollisionWorldTable {
    Engine::World* worlds[kMaxCollisionWorlds] = {};
    int count = 0;
};
CollisionWorldTable g_collisionWorlds;

// The callback stops at the first intersection, which is enough to answer whether anything is hit;
// finding the nearest hit would have to visit them all.
bool LineHitsWorld(Engine::World* world, const Engine::V3& a, const Engine::V3& b) {
    bool hit = false;
    Engine::ForAllWorldIntersections(world, Engine::LinePrimitive(a, b),
                                     Engine::StopAtFirstHitCallback, &hit);
    return hit;
}

bool SphereTouchesWorld(Engine::World* world, const Engine::V3& centre, float radius) {
    bool hit = false;
    Engine::ForAllWorldIntersections(world, Engine::SpherePrimitive(centre, radius),
                                     Engine::StopAtFirstHitCallback, &hit);
    return hit;
}

} // namespace

int SetCollisionWorlds(Engine::World* const* worlds, int count) {
    // Arguments are checked before anything is written, so a refused call leaves the previous
    // worlds in place. A count of 0 is accepted, even with a null array, and empties the table.
    if (count < 0 || count > kMaxCollisionWorlds || (count > 0 && !worlds))
        return 0;
    for (int i = 0; i < kMaxCollisionWorlds; ++i)
        g_collisionWorlds.worlds[i] = i < count ? worlds[i] : nullptr;
    g_collisionWorlds.count = count;
    return 1;
}

int GetCollisionWorldCount() {
    return g_collisionWorlds.count;
}

Engine::World* GetCollisionWorld(int index) {
    return index >= 0 && index < g_collisionWorlds.count ? g_collisionWorlds.worlds[index]
                                                         : nullptr;
}

float WorldsRayCast(const float* from, const float* to, Zelm::CEntity*, int, float length,
                    float* outNormal) {
    // With no worlds registered the result is -1 and outNormal stays unwritten. This differs from
    // a miss, which returns the full length and a zero normal.
    if (g_collisionWorlds.count == 0)
        return -1.0f;
    const Engine::V3 a = Point(from), b = Point(to);
    // Equal end points give distance 0 here, whereas GameWorldRayCast returns the full length for
    // them.
    if (a == b) {
        Store({}, outNormal);
        return 0.0f;
    }
    const Engine::CollisionPrimitive line = Engine::LinePrimitive(a, b);
    Engine::NearestHitRecord best;
    // World 0 can be read directly because the count was found to be nonzero above.
    Engine::ForAllWorldIntersections(g_collisionWorlds.worlds[0], line,
                                     Engine::KeepNearestHitCallback, &best);
    // The further worlds share one record, whose best carries over from world to world.
    Engine::NearestHitRecord further;
    for (int i = 1; i < g_collisionWorlds.count; ++i) {
        Engine::ForAllWorldIntersections(g_collisionWorlds.worlds[i], line,
                                         Engine::KeepNearestHitCallback, &further);
        // The strict comparison lets the earlier world keep a tie. With a fraction of 0.6 in world
        // 0 and 0.3 in world 1, the second record wins, and a length of 10 then gives 3.
        if (further.fraction < best.fraction)
            best = further;
    }
    if (best.fraction < 1.0f) {
        Store(best.normal, outNormal);
        return best.fraction * length;
    }
    Store({}, outNormal);
    return length;
}

bool WorldsSegmentFree(const float* from, const float* to, Zelm::CEntity*, int) {
    const Engine::V3 a = Point(from), b = Point(to);
    if (g_collisionWorlds.count == 0 || a == b)
        return true;
    for (int i = 0; i < g_collisionWorlds.count; ++i)
        if (LineHitsWorld(g_collisionWorlds.worlds[i], a, b))
            return false;
    return true;
}

bool WorldsSweptSegmentFree(const float* from, const float* to, float radius, Zelm::CEntity* entity,
                            int mode) {
    // A zero radius becomes a plain line test, which also keeps the division below from dividing
    // by zero.
    if (radius == 0.0f)
        return WorldsSegmentFree(from, to, entity, mode);
    if (g_collisionWorlds.count == 0)
        return true;
    const Engine::V3 a = Point(from), d = Point(to) - a;
    const float length = Engine::Length(d);
    // The number of spheres, truncated; a ratio that an int cannot hold is not converted.
    const float ratio = length / radius;
    // Written as a negated test so that a ratio that is not a number also ends here. A segment
    // shorter than the radius gets no sphere and counts as free. Past this line the length is
    // nonzero, as the step calculation needs.
    if (!(ratio >= 1.0f))
        return true;
    const int n = double(ratio) < double(INT_MAX) ? int(ratio) : INT_MAX;
    // Spheres stand one radius apart, the first one radius beyond the start. For length 5 and
    // radius 2 the ratio 2.5 gives n = 2, with centres at 2 and 4; the last sphere still covers
    // the end point at 5.
    const Engine::V3 step = d * (radius / length);
    for (int k = 1; k <= n; ++k) {
        // Each centre is computed from the start instead of by repeated adding, so rounding errors
        // do not build up along the segment.
        const Engine::V3 centre = a + step * float(k);
        for (int i = 0; i < g_collisionWorlds.count; ++i)
            if (SphereTouchesWorld(g_collisionWorlds.worlds[i], centre, radius))
                return false;
    }
    return true;
}

// ---- Debug lines --------------------------------------------------------------------------------

namespace {

DebugLineBuffer g_debugLines;

// Packs an opaque colour as alpha, red, green, blue. Each channel keeps its low eight bits, so
// (255, 128, 0) gives 0xFFFF8000 and a channel of 256 wraps to 0.
uint32_t DebugColour(int red, int green, int blue) {
    return 0xFF000000u | (uint32_t(red & 0xFF) << 16) | (uint32_t(green & 0xFF) << 8) |
           uint32_t(blue & 0xFF);
}

void SetDebugVertex(Engine::Im3DVertex* v, const Engine::V3& p, uint32_t colour) {
    // The buffer comes from a reallocate function as raw memory, so the vertex must be constructed
    // in place before its members are set.
    new (v) Engine::Im3DVertex();
    v->position = p;
    v->colour = colour;
}

void DrawDebugBatch(const Engine::Im3DVertex* vertices, int count) {
    // When the transform fails the batch is skipped, and neither the render nor the end call is
    // made for it.
    if (!Engine::TransformImmediateVertices(vertices, count, nullptr,
                                            DebugLineBuffer::kTransformFlags))
        return;
    Engine::RenderImmediatePrimitive(Engine::PrimLineList);
    Engine::EndImmediateVertices();
}

} // namespace

DebugLineBuffer& GetDebugLineBuffer() {
    return g_debugLines;
}

int StartDebugLines(float crossHalfSize) {
    DebugLineBuffer& b = g_debugLines;
    // Frees the old array with the release function currently in the buffer, so a caller that
    // changes the memory functions must do so while no array is held.
    if (b.vertices && b.release)
        b.release(b.vertices);
    b.vertices = nullptr;
    b.count = 0;
    b.capacity = 0;
    b.crossHalfSize = crossHalfSize;
    return 1;
}

Engine::Im3DVertex* ReserveDebugVertices(int n) {
    DebugLineBuffer& b = g_debugLines;
    // Comparing against the room left below INT_MAX avoids the overflow that adding first could
    // cause.
    if (n <= 0 || n > INT_MAX - b.count)
        return nullptr;
    const int needed = b.count + n;
    // Capacity grows to exactly what is needed and survives ClearDebugLines, so a later frame with
    // no more vertices reuses the array without allocating.
    if (needed > b.capacity) {
        // A failed growth keeps the array it had: the new lines are dropped.
        void* grown = b.reallocate ? b.reallocate(b.vertices,
                                                  std::size_t(needed) * sizeof(Engine::Im3DVertex))
                                   : nullptr;
        if (!grown)
            return nullptr;
        b.vertices = static_cast<Engine::Im3DVertex*>(grown);
        b.capacity = needed;
    }
    // The count rises only after the space exists. The returned pointer holds until the next
    // reservation, which may move the array, and the caller must fill all n vertices because they
    // are already counted for drawing.
    Engine::Im3DVertex* first = b.vertices + b.count;
    b.count = needed;
    return first;
}

void AddDebugLine(const float* a, const float* b, int red, int green, int blue) {
    Engine::Im3DVertex* v = ReserveDebugVertices(2);
    if (!v)
        return;
    const uint32_t colour = DebugColour(red, green, blue);
    SetDebugVertex(&v[0], Point(a), colour);
    SetDebugVertex(&v[1], Point(b), colour);
}

void AddDebugCross(const float* centre, int red, int green, int blue) {
    Engine::Im3DVertex* v = ReserveDebugVertices(6);
    if (!v)
        return;
    const uint32_t colour = DebugColour(red, green, blue);
    const Engine::V3 c = Point(centre);
    const float h = g_debugLines.crossHalfSize;
    // One line per axis through the centre: with a half size of 2, a cross at the origin runs from
    // -2 to 2 along x, y and z.
    const Engine::V3 axes[3] = {{h, 0, 0}, {0, h, 0}, {0, 0, h}};
    for (int i = 0; i < 3; ++i) {
        SetDebugVertex(&v[2 * i], c - axes[i], colour);
        SetDebugVertex(&v[2 * i + 1], c + axes[i], colour);
    }
}

void ClearDebugLines() {
    // Only the count is reset; the array stays allocated for the next lines.
    g_debugLines.count = 0;
}

void FlushDebugLines() {
    const DebugLineBuffer& b = g_debugLines;
    // Clears the texture so that the lines show their vertex colours alone.
    Engine::SetRenderState(Engine::StateTextureRaster, 0);
    int done = 0, left = b.count;
    // A remainder of exactly one full batch leaves the loop and is drawn by the last call. The
    // batch size has to be even, or a line's two vertices would land in different batches.
    while (left > DebugLineBuffer::kBatchVertices) {
        DrawDebugBatch(b.vertices + done, DebugLineBuffer::kBatchVertices);
        done += DebugLineBuffer::kBatchVertices;
        left -= DebugLineBuffer::kBatchVertices;
    }
    // A line needs two vertices, so an empty buffer draws nothing. The count is not changed here:
    // the same lines are drawn again on the next flush unless ClearDebugLines runs.
    if (left >= 2)
        DrawDebugBatch(b.vertices + done, left);
}

void ReleaseDebugLines() {
    DebugLineBuffer& b = g_debugLines;
    if (b.release)
        b.release(b.vertices);
    b.vertices = nullptr;
    b.count = 0;
    b.capacity = 0;
}

void HostDebugLine(const float* from, const float* to, int red, int green, int blue) {
    AddDebugLine(from, to, red, green, blue);
}

void HostDebugCross(const float* point, int red, int green, int blue) {
    AddDebugCross(point, red, green, blue);
}

// ---- Graph generator callbacks and the start-up check -----------------------------------------

namespace {

CCharacter* CharacterOf(Zelm::CEntity* entity) {
    // The class check must come before the cast, since an entity of another class has no
    // GetCharacter. Callers get null for such an entity as well as for a null one.
    if (!entity || !Zelm::IsKindOf(entity->GetClassInfo(), &CDefaultEntityClass::s_classInfo))
        return nullptr;
    return static_cast<CDefaultEntityClass*>(entity)->GetCharacter();
}

} // namespace

void PlaceCharacterCallback(const float* position, Zelm::CEntity* entity) {
    CCharacter* c = CharacterOf(entity);
    if (!c)
        return;
    c->SetPosition(Point(position));
    // Zeroing both movement axes keeps earlier input from carrying the character away from the
    // position just set.
    c->forwardAxis = 0.0f;
    c->turnAxis = 0.0f;
}

void OrientCharacterCallback(const float*, const float* angles, Zelm::CEntity* entity) {
    CCharacter* c = CharacterOf(entity);
    if (!c)
        return;
    // Only the second angle is used, as the yaw; the position argument is ignored.
    c->SetYaw(angles[1]);
    c->forwardAxis = 0.0f;
    c->turnAxis = 0.0f;
}

// Accepts every position, for a callback slot where no point is to be rejected.
bool ReturnOne(const float*) {
    return true;
}

bool CheckLibraryModulesRegistered() {
    // The checks stop at the first that fails, so a false result does not tell which module was
    // missing.
    return Zelm::CheckAgentClassesRegistered() && Zelm::CheckActionClassesRegistered() &&
           Zelm::CheckDataManagerClassesRegistered() && Zelm::CheckGraphClassesRegistered() &&
           Zelm::CheckGraphGeneratorClassesRegistered() && Zelm::CheckPathFinderClassRegistered() &&
           Zelm::CheckPerceptionClassesRegistered();
}
