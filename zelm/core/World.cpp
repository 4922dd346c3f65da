/*
 * Gives the host its calls for making worlds, filling and advancing them, and passing entity poses
 * back to it. CreateWorld needs an initialized library and ends by entering the finished world in
 * the world table. InsertEntity and RunWorldFrame take the same path as AddEntityToWorld and
 * UpdateWorld. PlaceHostEntity and OrientHostEntity do nothing while the matching callback is
 * null.
 */
#include "zelm/core/World.h"

#include "zelm/core/AisFileReader.h"
#include "zelm/core/Entity.h"
#include "zelm/core/Library.h"
#include "zelm/core/Memory.h"

namespace Zelm {

namespace {
CArenaAllocator* g_arena = nullptr;

void MakeArena(std::size_t size) {
    // The first arena stays for good: a later call with another size changes nothing.
    if (g_arena || size == 0)
        return;
    CArenaAllocator* arena = new CArenaAllocator(size, GetAllocatingAllocator(), 100);
    // A size of 0 marks an arena that got no memory. Dropping it keeps the previous allocator
    // installed and lets a later CreateWorld try again.
    if (arena && arena->Size() == 0) {
        delete arena;
        arena = nullptr;
    }
    if (!arena)
        return;
    g_arena = arena;
    SetAllocatingAllocator(arena);
}
} // namespace

CArenaAllocator* GetWorldArena() {
    return g_arena;
}

CAiWorld* CreateWorld(const CConfigNode* root, std::size_t arenaSize) {
    if (!IsLibraryInitialized())
        return nullptr;
    MakeArena(arenaSize);
    CAisFileReader* reader = GetAisFileReader();
    CAiWorld** table = GetWorldTable();
    if (!reader || !table)
        return nullptr;
    const uint32_t slots = GetLibraryParameters().maxWorlds;
    uint32_t slot = 0;
    while (slot < slots && table[slot])
        ++slot;
    if (slot == slots)
        return nullptr;
    // A high-water mark, raised before the world exists, so table entries below it can be null.
    // With slots 0 and 1 taken, slot 2 is chosen and the mark becomes 3; refilling a gap leaves it
    // alone.
    if (slot >= WorldSlotsInUse())
        WorldSlotsInUse() = slot + 1;
    CAiWorld* world = new CAiWorld(reader);
    if (!world)
        return nullptr;
    // Made current before Initialize, so a lookup of the current world during configuration finds
    // this one.
    SetCurrentWorld(world);
    if (!world->Initialize(root)) {
        delete world;
        return nullptr;
    }
    world->SetSlotIndex(static_cast<int32_t>(slot));
    table[slot] = world;
    return world;
}

float GetWorldOneMeter(const CAiWorld* world) {
    return world ? world->GetOneMeter() : 0.0f;
}

float GetCurrentWorldOneMeter() {
    return GetWorldOneMeter(GetCurrentWorld());
}

CConfigNode* FindEntityDescription(const CAiWorld* world, const char* name) {
    return BuildEntityDescription(world, name);
}

CEntity* SpawnEntity(const char* name, const CConfigNode* description, uint32_t classMask,
                     void* userData) {
    return CreateEntity(name, description, classMask, userData);
}

bool InsertEntity(CAiWorld* world, CEntity* entity) {
    return AddEntityToWorld(world, entity);
}

bool AddEntityToWorld(CAiWorld* world, CEntity* entity) {
    if (!world || !entity || entity->GetWorld())
        return false;
    return world->AddEntity(entity);
}

bool RemoveEntityFromWorld(CAiWorld* world, CEntity* entity) {
    return world && world->RemoveEntity(entity);
}

void RunWorldFrame(CAiWorld* world) {
    UpdateWorld(world);
}

void UpdateWorld(CAiWorld* world) {
    if (world)
        world->Update();
}

void PlaceHostEntity(CEntity* entity) {
    PlaceEntityFn place = GetPlaceEntityCallback();
    if (!place || !entity)
        return;
    // The array lives only for this call, so the callback must copy what it wants to keep.
    float position[3];
    entity->GetPosition().CopyTo(position);
    place(position, entity);
}

void OrientHostEntity(CEntity* entity) {
    OrientEntityFn orient = GetOrientEntityCallback();
    if (!orient || !entity)
        return;
    float direction[3], orientation[3];
    entity->GetDirection().CopyTo(direction);
    entity->GetOrientation().CopyTo(orientation);
    orient(direction, orientation, entity);
}

} // namespace Zelm
