/*
 * Connects the AI library to its host: it takes the host's function table, keeps the global state
 * and passes calls on. InstallHostInterface copies the table, sets up the allocator and builds a
 * parameter block whose geometry and drawing entries are adaptors; InitializeLibrary then creates
 * the world table and entity pool from it. A query such as CastRay goes through the block to an
 * adaptor, which flattens vectors into shared float triples and calls the host. Ray, visibility
 * and passability queries need a filled block first, since the default one has null there.
 */
#include "zelm/core/Library.h"

#include "zelm/core/PoolList.h"

#include <cmath>
#include <cstring>

namespace Zelm {

namespace {

LibraryParameters DefaultParameters() {
    LibraryParameters p;
    // Zeroing leaves every function pointer null, which the clock and drawing calls test for.
    std::memset(&p, 0, sizeof p);
    p.maxEntities = 100;
    p.maxWorlds = 1;
    p.reserved7 = 1;
    return p;
}

AiPlatformCallbacks g_hostCopy;
// Null until an installation, then the address of g_hostCopy, so the host need not keep its own
// table alive.
const AiPlatformCallbacks* g_hostTable = nullptr;
LibraryParameters g_parameters = DefaultParameters();
bool g_initialized = false;
CAiWorld** g_worlds = nullptr;
uint32_t g_worldsInUse = 0;
CPoolList* g_entityPool = nullptr;

PlaceEntityFn g_place = nullptr;
OrientEntityFn g_orient = nullptr;
CheckPointFn g_checkPoint = nullptr;

// The adaptors' scratch triples.
float g_from[3], g_to[3], g_normal[3], g_point[3];

// Two parallel arrays keep a function and its argument at the same index. The same pair may be
// added twice; it is then called twice and takes two removals.
struct CallbackList {
    EntityCallbackFn* functions = nullptr;
    void** users = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;

    bool Add(EntityCallbackFn fn, void* user) {
        if (count == capacity) {
            uint32_t grown = capacity ? capacity * 2 : 16;
            EntityCallbackFn* f = AllocateArray<EntityCallbackFn>(grown);
            void** u = AllocateArray<void*>(grown);
            // Both arrays must exist before either old one is given up, so a failed growth leaves
            // the list as it was.
            if (!f || !u) {
                LibraryFree(f);
                LibraryFree(u);
                return false;
            }
            for (uint32_t i = 0; i < count; ++i) {
                f[i] = functions[i];
                u[i] = users[i];
            }
            LibraryFree(functions);
            LibraryFree(users);
            functions = f;
            users = u;
            capacity = grown;
        }
        functions[count] = fn;
        users[count] = user;
        ++count;
        return true;
    }

    bool Remove(EntityCallbackFn fn, void* user) {
        for (uint32_t i = 0; i < count; ++i) {
            if (functions[i] == fn && users[i] == user) {
                // Closing the gap by shifting keeps the others in the order they were added.
                for (uint32_t j = i + 1; j < count; ++j) {
                    functions[j - 1] = functions[j];
                    users[j - 1] = users[j];
                }
                --count;
                return true;
            }
        }
        return false;
    }

    void Clear() {
        LibraryFree(functions);
        LibraryFree(users);
        functions = nullptr;
        users = nullptr;
        count = capacity = 0;
    }

    // The count is read anew on each pass, so a callback appended during the call is run as well.
    void Call(CEntity* entity) const {
        for (uint32_t i = 0; i < count; ++i)
            functions[i](entity, users[i]);
    }
};

CallbackList g_added, g_removed;

// The host gets the shared triples, which the next adaptor call overwrites: it must read them
// during the call and copy what it wants to keep, and calls must not overlap.
bool IsSegmentFreeAdaptor(const CVector3& from, const CVector3& to, CEntity* entity, int mode) {
    from.CopyTo(g_from);
    to.CopyTo(g_to);
    return g_hostCopy.isSegmentFree(g_from, g_to, entity, mode);
}

bool IsSweptSegmentFreeAdaptor(const CVector3& from, const CVector3& to, float radius,
                               CEntity* entity, int mode) {
    from.CopyTo(g_from);
    to.CopyTo(g_to);
    return g_hostCopy.isSweptSegmentFree(g_from, g_to, radius, entity, mode);
}

void DrawLineAdaptor(const CVector3& from, const CVector3& to, int r, int g, int b) {
    // An installed block holds this adaptor even when the host has no such function, so its
    // absence has to be caught here.
    if (!g_hostCopy.drawLine)
        return;
    from.CopyTo(g_from);
    to.CopyTo(g_to);
    g_hostCopy.drawLine(g_from, g_to, r, g, b);
}

void DrawCrossAdaptor(const CVector3& point, int r, int g, int b) {
    if (!g_hostCopy.drawCross)
        return;
    point.CopyTo(g_point);
    g_hostCopy.drawCross(g_point, r, g, b);
}

} // namespace

// The host answers with a distance, and a miss is exactly the length it was given. With a length
// of 10 and an answer of 4 the fraction is 0.4, and the point lies at from plus 0.4 of d. The
// normal is taken from g_normal, so the host has to write it on a hit.
void RayCastAdaptor(const CVector3& from, const CVector3& to, CEntity* entity, CRayCastResult& out,
                    int mode) {
    from.CopyTo(g_from);
    to.CopyTo(g_to);
    CVector3 d = to - from;
    float length = std::sqrt(d.SquaredLength());
    float r = g_hostCopy.rayCast(g_from, g_to, entity, mode, length, g_normal);
    // Nothing lies along a segment of no length, whatever the host answers.
    if (r == length || length == 0.0f) {
        out.fraction = 1.0f;
        out.point = to;
        out.normal = kZeroVector;
        return;
    }
    out.fraction = r / length;
    out.point = from + out.fraction * d;
    out.normal = CVector3(g_normal[0], g_normal[1], g_normal[2]);
}

// All refusals come before the first change, so a refused table leaves an earlier installation as
// it was. A missing clock, drawing or file function is no reason to refuse. The world limit is not
// taken from the host and stays at the default of 1.
bool InstallHostInterface(const AiPlatformCallbacks* table) {
    if (!table || !table->allocate || !table->free || !table->rayCast || !table->isSegmentFree ||
        !table->isSweptSegmentFree)
        return false;
    // Memory lent to an arena stays claimed only through the callback allocator's child
    // list, which setting it up again would drop: arena blocks would reach the host's free.
    const CPoolList* lent = GetCallbackAllocator().Children();
    if (lent && lent->Count() != 0)
        return false;
    g_hostCopy = *table;
    g_hostTable = &g_hostCopy;
    SetAllocationHooks(table->onAllocate, table->onFree);

    LibraryParameters p = DefaultParameters();
    p.maxEntities = table->maxEntities;
    p.clock = table->clock;
    p.clockArgument = table->clockArgument;
    p.allocate = table->allocate;
    p.reallocate = table->reallocate;
    p.free = table->free;
    p.rayCast = RayCastAdaptor;
    p.isSegmentFree = IsSegmentFreeAdaptor;
    p.isSweptSegmentFree = IsSweptSegmentFreeAdaptor;
    p.drawLine = DrawLineAdaptor;
    p.drawCross = DrawCrossAdaptor;
    p.openFile = table->openFile;
    p.closeFile = table->closeFile;
    p.isEndOfFile = table->isEndOfFile;
    p.readLine = table->readLine;
    p.writeFile = table->writeFile;
    p.readFile = table->readFile;
    p.seekFile = table->seekFile;

    // The allocator has to be chosen and set up before InitializeLibrary, which allocates the
    // world table and the pool.
    CCallbackAllocator& callback = GetCallbackAllocator();
    SetAllocatingAllocator(&callback);
    callback.SetUp(table->allocatorChildCount, table->allocate, table->free);
    return InitializeLibrary(p);
}

// The world table and the pool are made once and kept by later calls at their first size, so a
// call after a failed one picks up what already exists. A limit of 0 makes none and is no failure.
bool InitializeLibrary(const LibraryParameters& block) {
    g_parameters = block;
    if (!GetRootAllocator())
        SetRootAllocator(GetAllocatingAllocator());
    g_worldsInUse = 0;
    if (!g_worlds && block.maxWorlds >= 1) {
        g_worlds = AllocateArray<CAiWorld*>(block.maxWorlds);
        if (!g_worlds)
            return false;
    }
    if (!g_entityPool && block.maxEntities >= 1) {
        g_entityPool = new CPoolList(block.maxEntities);
        // A constructor cannot return failure, so a capacity other than the requested one shows
        // it.
        if (!g_entityPool || g_entityPool->Capacity() != block.maxEntities) {
            delete g_entityPool;
            g_entityPool = nullptr;
            return false;
        }
    }
    g_initialized = true;
    return true;
}

bool IsLibraryInitialized() {
    return g_initialized;
}
const AiPlatformCallbacks* GetHostCallbacks() {
    return g_hostTable;
}
const LibraryParameters& GetLibraryParameters() {
    return g_parameters;
}
CPoolList* GetGlobalEntityPool() {
    return g_entityPool;
}
CAiWorld** GetWorldTable() {
    return g_worlds;
}
uint32_t& WorldSlotsInUse() {
    return g_worldsInUse;
}

float ReadHostClock() {
    return g_parameters.clock ? g_parameters.clock(g_parameters.clockArgument) : 0.0f;
}

void SetPlaceEntityCallback(PlaceEntityFn fn) {
    g_place = fn;
}
void SetOrientEntityCallback(OrientEntityFn fn) {
    g_orient = fn;
}
void SetCheckPointCallback(CheckPointFn fn) {
    g_checkPoint = fn;
}
PlaceEntityFn GetPlaceEntityCallback() {
    return g_place;
}
OrientEntityFn GetOrientEntityCallback() {
    return g_orient;
}

// Without a callback every point is accepted. The local array leaves the shared triples alone.
bool CheckPointWithHost(const CVector3& point) {
    if (!g_checkPoint)
        return true;
    float p[3];
    point.CopyTo(p);
    return g_checkPoint(p);
}

bool AddEntityAddedCallback(CAiWorld*, EntityCallbackFn fn, void* user) {
    return g_added.Add(fn, user);
}
bool RemoveEntityAddedCallback(CAiWorld*, EntityCallbackFn fn, void* user) {
    return g_added.Remove(fn, user);
}
bool AddEntityRemovedCallback(CAiWorld*, EntityCallbackFn fn, void* user) {
    return g_removed.Add(fn, user);
}
bool RemoveEntityRemovedCallback(CAiWorld*, EntityCallbackFn fn, void* user) {
    return g_removed.Remove(fn, user);
}
void NotifyEntityAdded(CEntity* entity) {
    g_added.Call(entity);
}
void NotifyEntityRemoved(CEntity* entity) {
    g_removed.Call(entity);
}
void ClearEntityCallbacks() {
    g_added.Clear();
    g_removed.Clear();
}

// The direction must have unit length for the result to be a distance. With length 20 and a hit
// halfway, the fraction 0.5 gives 10; a miss gives the full 20.
float CastRay(const CVector3& from, const CVector3& direction, CEntity* entity, int mode,
              float length) {
    CVector3 end = from + length * direction;
    CRayCastResult result;
    g_parameters.rayCast(from, end, entity, result, mode);
    return result.fraction * length;
}

bool TestVisibility(const CVector3& from, const CVector3& to, CEntity* entity, int mode) {
    return g_parameters.isSegmentFree(from, to, entity, mode);
}

bool TestPassability(const CVector3& from, const CVector3& to, CEntity* entity, int mode,
                     float width) {
    // The host takes a radius, so a width of 3 is passed as 1.5.
    return g_parameters.isSweptSegmentFree(from, to, width * 0.5f, entity, mode);
}

void DrawDebugLine(const CVector3& from, const CVector3& to, int red, int green, int blue) {
    if (g_parameters.drawLine)
        g_parameters.drawLine(from, to, red, green, blue);
}

void DrawDebugCross(const CVector3& point, int red, int green, int blue) {
    if (g_parameters.drawCross)
        g_parameters.drawCross(point, red, green, blue);
}

} // namespace Zelm
