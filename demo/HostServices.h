#pragma once
// The demo's side of the AI library's host table: memory, files, the clock, collision queries
// (through the level container, or straight on engine worlds), debug lines and the entity
// callbacks of the graph generator.
//
// Points come from the library as three floats; the entity argument of the collision queries is
// not used. Mode 1 leaves the level's dynamic collision planes and triangles out of a query,
// every other mode includes them (the default queries on engine worlds ignore the mode).

#include "platform/engine/render/Render.h"
#include "zelm/core/Library.h"

#include <cstddef>
#include <cstdint>

namespace Engine {
struct World;
}

// ---- The table ---------------------------------------------------------------------------------

constexpr uint32_t kHostMaxEntities = 200;
constexpr uint32_t kHostAllocatorChildren = 10;

// Every word as the demo gives it before the level's queries replace the collision words:
// memory, clock, the default collision queries on the registered engine worlds, debug lines and
// files.
void FillPlatformCallbacks(Zelm::AiPlatformCallbacks* table);
// The three collision words through the level container.
void UseGameWorldQueries(Zelm::AiPlatformCallbacks* table);

// ---- Memory and files --------------------------------------------------------------------------

void* HostAllocate(std::size_t size);
void* HostReallocate(void* block, std::size_t size);
void HostFree(void* block);

// Host file names ('\' separators, letter case looked up); stdio otherwise.
void* HostOpenFile(const char* name, const char* mode);
void HostCloseFile(void* file);
int HostIsEndOfFile(void* file);
char* HostReadFileLine(char* buffer, int maxLength, void* file);
std::size_t HostWriteFile(const void* buffer, std::size_t elementSize, std::size_t count,
                          void* file);
std::size_t HostReadFile(void* buffer, std::size_t elementSize, std::size_t count, void* file);
int HostSeekFile(void* file, long offset, int origin);

// ---- Collision through the level container (Framework().world) -------------------------------

// The distance to the nearest hit (its fraction of the segment times length), length when
// nothing is hit or from equals to. The hit's world-space unit normal goes to outNormal; without
// a hit outNormal is left as it is. No level container: nothing is hit.
float GameWorldRayCast(const float* from, const float* to, Zelm::CEntity* entity, int mode,
                       float length, float* outNormal);
bool GameWorldSegmentFree(const float* from, const float* to, Zelm::CEntity* entity, int mode);
bool GameWorldPassable(const float* from, const float* to, float radius, Zelm::CEntity* entity,
                       int mode);

// ---- Default collision words on engine worlds ---------------------------------------------------

constexpr int kMaxCollisionWorlds = 5;

// Copies the handles; a count above kMaxCollisionWorlds (or below 0) is refused with 0 and the
// table stays as it was. 1 otherwise.
int SetCollisionWorlds(Engine::World* const* worlds, int count);
int GetCollisionWorldCount();
Engine::World* GetCollisionWorld(int index);

// -1.0 without a registered world; 0.0 with a zero normal when from equals to; else the nearest
// hit over every world (fraction times length, the triangle's normal), or length and a zero
// normal without one.
float WorldsRayCast(const float* from, const float* to, Zelm::CEntity* entity, int mode,
                    float length, float* outNormal);
// Free without a registered world or when from equals to.
bool WorldsSegmentFree(const float* from, const float* to, Zelm::CEntity* entity, int mode);
// Radius 0: WorldsSegmentFree. Otherwise spheres of the radius at n steps of one radius along
// the segment (the start itself is not tested, n = length / radius truncated); free when none
// touches a world.
bool WorldsSweptSegmentFree(const float* from, const float* to, float radius, Zelm::CEntity* entity,
                            int mode);

// ---- Debug lines --------------------------------------------------------------------------------

// Line-list vertices the AI frame adds, drawn at the next render in batches.
struct DebugLineBuffer {
    static constexpr int kBatchVertices = 65000;
    static constexpr uint32_t kTransformFlags = 24;

    Engine::Im3DVertex* vertices = nullptr;
    int count = 0;
    int capacity = 0;
    float crossHalfSize = 0.0f;
    // The memory the array lives in.
    void* (*reallocate)(void* block, std::size_t size) = HostReallocate;
    void (*release)(void* block) = HostFree;
};

DebugLineBuffer& GetDebugLineBuffer();

// Empties the buffer and keeps the half-size of crosses; 1.
int StartDebugLines(float crossHalfSize);
// Room for n more vertices: the first of them, or null (nothing added, the buffer as it was)
// when the array cannot grow.
Engine::Im3DVertex* ReserveDebugVertices(int n);
void AddDebugLine(const float* a, const float* b, int red, int green, int blue);
// Three segments through the centre along the axes, each reaching the half-size both ways.
void AddDebugCross(const float* centre, int red, int green, int blue);
// The count becomes 0; the array stays.
void ClearDebugLines();
// Draws the vertices as line lists of at most kBatchVertices; a rest of fewer than 2 is not
// drawn. The count stays.
void FlushDebugLines();
void ReleaseDebugLines();

void HostDebugLine(const float* from, const float* to, int red, int green, int blue);
void HostDebugCross(const float* point, int red, int green, int blue);

// ---- Graph generator callbacks and the start-up check -----------------------------------------

// The entity's character (a CDefaultEntityClass entity) goes to the position, its forward and
// turn inputs at 0.
void PlaceCharacterCallback(const float* position, Zelm::CEntity* entity);
// Turns the entity's character to the yaw of the angles (degrees), forward and turn inputs at 0.
void OrientCharacterCallback(const float* direction, const float* angles, Zelm::CEntity* entity);
// Every point passes.
bool ReturnOne(const float* point);

// The library's seven module checks in order, stopping at the first that fails.
bool CheckLibraryModulesRegistered();
