#pragma once
#include "zelm/core/AiWorld.h"
#include "zelm/core/Memory.h"

#include <cstddef>
#include <cstdint>

namespace Zelm {

class CConfigNode;
class CEntity;

// The host-facing world operations.

// Makes the process's one arena (first call with a positive size) and the .AIS reader, then
// the world from the configuration root. Null before InstallHostInterface, with no free
// world slot, or when the world cannot be made or configured.
CAiWorld* CreateWorld(const CConfigNode* root, std::size_t arenaSize);
// The world's unit length; 0 for no world.
float GetWorldOneMeter(const CAiWorld* world);
// The current world's unit length; 0 while there is none.
float GetCurrentWorldOneMeter();
CConfigNode* FindEntityDescription(const CAiWorld* world, const char* name);
CEntity* SpawnEntity(const char* name, const CConfigNode* description, uint32_t classMask,
                     void* userData);
// False for no world, an entity already in a world, or a full world.
bool InsertEntity(CAiWorld* world, CEntity* entity);
bool AddEntityToWorld(CAiWorld* world, CEntity* entity);
bool RemoveEntityFromWorld(CAiWorld* world, CEntity* entity);
void RunWorldFrame(CAiWorld* world);
void UpdateWorld(CAiWorld* world);

// The arena made by CreateWorld, null until then.
CArenaAllocator* GetWorldArena();

} // namespace Zelm
