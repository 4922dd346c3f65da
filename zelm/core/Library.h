#pragma once
#include "zelm/core/Memory.h"
#include "zelm/core/Vector3.h"

#include <cstddef>
#include <cstdint>

namespace Zelm {

class CEntity;
class CPoolList;
class CAiWorld;

// The host's memory and file words, shared by the host table and the parameter block.
using HostReallocateFn = void* (*)(void* block, std::size_t size);
using OpenFileFn = void* (*)(const char* path, const char* mode);
using CloseFileFn = void (*)(void* file);
using IsEndOfFileFn = int (*)(void* file);
using ReadLineFn = char* (*)(char* buffer, int maxLength, void* file);
using WriteFileFn = std::size_t (*)(const void* buffer, std::size_t elementSize, std::size_t count,
                                    void* file);
using ReadFileFn = std::size_t (*)(void* buffer, std::size_t elementSize, std::size_t count,
                                   void* file);
using SeekFileFn = int (*)(void* file, long offset, int origin);
using ClockFn = float (*)(void* argument);

// The host's table of services, handed over once by InstallHostInterface. Points are
// three consecutive floats x, y, z.
struct AiPlatformCallbacks {
    uint32_t maxEntities;
    HostAllocateFn allocate;
    HostReallocateFn reallocate;
    HostFreeFn free;
    void (*onAllocate)(void* block, std::size_t size, CAllocator* serving);
    void (*onFree)(void* block, CAllocator* owner);
    uint32_t allocatorChildCount;
    ClockFn clock;
    void* clockArgument;
    float (*rayCast)(const float* from, const float* to, CEntity* entity, int mode, float length,
                     float* outNormal);
    bool (*isSegmentFree)(const float* from, const float* to, CEntity* entity, int mode);
    bool (*isSweptSegmentFree)(const float* from, const float* to, float radius, CEntity* entity,
                               int mode);
    void* reserved[7];
    void (*drawLine)(const float* from, const float* to, int red, int green, int blue);
    void (*drawCross)(const float* point, int red, int green, int blue);
    OpenFileFn openFile;
    CloseFileFn closeFile;
    IsEndOfFileFn isEndOfFile;
    ReadLineFn readLine;
    WriteFileFn writeFile;
    ReadFileFn readFile;
    SeekFileFn seekFile;
};

// Output of the ray-cast adaptor: fraction 0 at from, 1 when nothing was hit.
class CRayCastResult : public CBaseObject {
public:
    float fraction = 1.0f;
    CVector3 point{0.0f, 0.0f, 0.0f};
    CVector3 normal{0.0f, 0.0f, 0.0f};
};

// The library's own parameter block, built from the host table; every module reaches the
// host through it.
struct LibraryParameters {
    uint32_t maxEntities;
    uint32_t maxWorlds;
    ClockFn clock;
    void* clockArgument;
    HostAllocateFn allocate;
    HostReallocateFn reallocate;
    HostFreeFn free;
    uintptr_t reserved7;
    void (*rayCast)(const CVector3& from, const CVector3& to, CEntity* entity, CRayCastResult& out,
                    int mode);
    bool (*isSegmentFree)(const CVector3& from, const CVector3& to, CEntity* entity, int mode);
    bool (*isSweptSegmentFree)(const CVector3& from, const CVector3& to, float radius,
                               CEntity* entity, int mode);
    uintptr_t reserved11to17[7];
    void (*drawLine)(const CVector3& from, const CVector3& to, int red, int green, int blue);
    void (*drawCross)(const CVector3& point, int red, int green, int blue);
    OpenFileFn openFile;
    CloseFileFn closeFile;
    IsEndOfFileFn isEndOfFile;
    ReadLineFn readLine;
    WriteFileFn writeFile;
    ReadFileFn readFile;
    SeekFileFn seekFile;
};

using PlaceEntityFn = void (*)(const float* position, CEntity* entity);
using OrientEntityFn = void (*)(const float* direction, const float* orientation, CEntity* entity);
using CheckPointFn = bool (*)(const float* point);
using EntityCallbackFn = void (*)(CEntity* entity, void* user);

// Refuses a null table or one that lacks allocate, free, rayCast, isSegmentFree or
// isSweptSegmentFree, and a second installation once memory is lent to an arena.
bool InstallHostInterface(const AiPlatformCallbacks* table);
bool InitializeLibrary(const LibraryParameters& block);
bool IsLibraryInitialized();
const AiPlatformCallbacks* GetHostCallbacks();
// The global parameter block (the static default before installation).
const LibraryParameters& GetLibraryParameters();
// The pool of every entity alive (null before initialisation).
CPoolList* GetGlobalEntityPool();

void SetPlaceEntityCallback(PlaceEntityFn fn);
void SetOrientEntityCallback(OrientEntityFn fn);
void SetCheckPointCallback(CheckPointFn fn);
PlaceEntityFn GetPlaceEntityCallback();
OrientEntityFn GetOrientEntityCallback();
void PlaceHostEntity(CEntity* entity);
void OrientHostEntity(CEntity* entity);
bool CheckPointWithHost(const CVector3& point);

// Library-wide lists; the world argument is ignored.
bool AddEntityAddedCallback(CAiWorld* world, EntityCallbackFn fn, void* user);
bool RemoveEntityAddedCallback(CAiWorld* world, EntityCallbackFn fn, void* user);
bool AddEntityRemovedCallback(CAiWorld* world, EntityCallbackFn fn, void* user);
bool RemoveEntityRemovedCallback(CAiWorld* world, EntityCallbackFn fn, void* user);
void NotifyEntityAdded(CEntity* entity);
void NotifyEntityRemoved(CEntity* entity);
// Empties both lists and releases their arrays (the world's destructor).
void ClearEntityCallbacks();

// Adaptors over the host words; the drawing ones do nothing without a host word.
float CastRay(const CVector3& from, const CVector3& direction, CEntity* entity, int mode,
              float length);
bool TestVisibility(const CVector3& from, const CVector3& to, CEntity* entity, int mode);
bool TestPassability(const CVector3& from, const CVector3& to, CEntity* entity, int mode,
                     float width);
void DrawDebugLine(const CVector3& from, const CVector3& to, int red, int green, int blue);
void DrawDebugCross(const CVector3& point, int red, int green, int blue);
void RayCastAdaptor(const CVector3& from, const CVector3& to, CEntity* entity, CRayCastResult& out,
                    int mode);

// The host clock through the parameter block (0 without one).
float ReadHostClock();

// World table, one slot per world (maxWorlds).
CAiWorld** GetWorldTable();
uint32_t& WorldSlotsInUse();

} // namespace Zelm
