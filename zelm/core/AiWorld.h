#pragma once
#include "zelm/core/BaseObject.h"
#include "zelm/core/ClassInfo.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/core/PoolList.h"

#include <cstddef>
#include <cstdint>

namespace Zelm {

class CClusterAllocator;
class CDataReader;
class CEntity;
class CManager;
class CTeam;
class CTimeManager;

// The container in which the AI runs: the entity pool, the optional team pool, the global
// services, the unit length and the data reader of the raw-data blocks.
class CAiWorld : public CBaseObject {
public:
    explicit CAiWorld(CDataReader* reader);
    // Destroys the teams, every entity of the world and of the global pool, the managers and
    // the time manager; frees the world's slot.
    ~CAiWorld() override;
    CAiWorld(const CAiWorld&) = delete;
    CAiWorld& operator=(const CAiWorld&) = delete;

    // Fails for a missing "MaxEntity", "OneMeter" or "Tpf", or for capacities it cannot hold.
    bool Initialize(const CConfigNode* root);
    // One frame: entities update, then managers, then brains think in the time manager's order.
    void Update();

    // False when the pool is full.
    bool AddEntity(CEntity* entity);
    // False when the entity is not in this world.
    bool RemoveEntity(CEntity* entity);
    bool AddGlobalService(CManager* manager);
    // First manager of that class or one derived from it.
    CManager* FindGlobalService(const CManagerClassInfo* info) const;
    template <class T> T* GlobalService() const {
        return static_cast<T*>(FindGlobalService(&T::s_classInfo));
    }
    // First entity whose name equals ignoring case.
    CEntity* FindEntityByName(const char* name) const;

    CDataReader* GetDataReader() const { return m_reader; }
    const CConfigNode* GetRoot() const { return m_root; }
    float GetOneMeter() const { return m_oneMeter; }
    int32_t GetMaxEntity() const { return m_maxEntity; }
    const CPoolList* GetEntityPool() const { return m_entities; }
    CEntity* GetEntityAt(int32_t slot) const;
    int32_t GetMaxTeam() const { return m_maxTeam; }
    CPoolList* GetTeamPool() const { return m_teams; }
    int32_t GetManagerCount() const { return m_managerCount; }
    CManager* GetManager(int32_t i) const {
        return i >= 0 && i < m_managerCount ? m_managers[i] : nullptr;
    }
    // The blocks that keep each entity's objects together, one per entity made while this is
    // the current world. The first kMeasuredEntities entities made are measured instead, and
    // the blocks take the smallest of their sizes (the first may also have made things shared
    // by all); null until then, or when they cannot be had.
    CClusterAllocator* GetEntityBlocks();
    static constexpr int32_t kMeasuredEntities = 2;
    bool IsMeasuringEntities() const { return m_measuredEntities < kMeasuredEntities; }
    // The smallest size measured so far; 0 before the first.
    std::size_t GetEntityBlockBytes() const { return m_entityBlockBytes; }
    void AddEntityMeasure(std::size_t bytes) {
        if (!IsMeasuringEntities() || bytes == 0)
            return;
        if (m_measuredEntities++ == 0 || bytes < m_entityBlockBytes)
            m_entityBlockBytes = bytes;
    }
    int32_t GetSlotIndex() const { return m_slot; }
    void SetSlotIndex(int32_t slot) { m_slot = slot; }

    // Upper bound of "MaxTeam", "MaxAperiodicTask" and "MaxPeriodicTask".
    static constexpr int32_t kMaxConfiguredCapacity = 1024;

private:
    void CreateManagers(const CConfigNode* root);
    // Asks the cache for the objects of the entities about to think.
    void PrefetchThinkers(const CTimeManager& timeManager) const;

    CDataReader* m_reader;
    const CConfigNode* m_root = nullptr;
    float m_oneMeter = 1.0f;
    int32_t m_maxEntity = 0;
    CPoolList* m_entities = nullptr;
    int32_t m_maxTeam = 0;
    CPoolList* m_teams = nullptr;
    CManager** m_managers = nullptr;
    int32_t m_managerCount = 0;
    int32_t m_managerCapacity = 0;
    int32_t m_slot = -1;
    CClusterAllocator* m_entityBlocks = nullptr;
    std::size_t m_entityBlockBytes = 0;
    int32_t m_measuredEntities = 0;
    bool m_entityBlocksTried = false;
};

// An entity's resolved definition: its keys with the brain's agents and services inlined.
class CEntityDescription : public CConfigNode {};

// The world being created or run; null when none.
CAiWorld* GetCurrentWorld();
void SetCurrentWorld(CAiWorld* world);

// A new description of the named "Entity" definition, or null.
CEntityDescription* BuildEntityDescription(const CAiWorld* world, const char* name);
void ReleaseEntityDescription(CConfigNode* description);
// A new entity in the global pool and in no world, or null (nothing left behind).
CEntity* CreateEntity(const char* name, const CConfigNode* description, uint32_t classMask,
                      void* userData);
// Removes the entity from its world, returns its global-pool node and deletes it.
bool DestroyEntity(CEntity* entity);

} // namespace Zelm
