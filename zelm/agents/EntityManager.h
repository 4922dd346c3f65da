#pragma once
#include "zelm/core/Service.h"

#include <cstddef>
#include <cstdint>

namespace Zelm {

class CEntity;
class CSoundManager;

// What an observer knows of one entity of the world; one per slot of the entity pool.
class CPerceptionRecord : public CBaseObject {
public:
    // Library times after which the sight fields, and distance, heard and enemy, are due.
    float nextSightRefresh = 0.0f;
    float nextDistanceRefresh = 0.0f;
    float distance = 0.0f;
    uint8_t inSight = 0;
    uint8_t occluded = 0;
    uint8_t heard = 0;
    uint8_t enemy = 0;
};

// Per-brain perception of the other entities of the world (those whose class mask holds
// this class's bit): distance, line of sight, field of view, hearing, enmity, and the
// nearest entities by these criteria. Distances and lines of sight of a pair are shared by
// all instances and refreshed under the time manager's task
// "Zelm::CEntityManager::ComputeCommonInfo". The own entity's eye position, head direction,
// team side and visual acuteness are read from its attributes at each refresh.
class CEntityManager : public CService {
public:
    static CServiceClassInfo s_classInfo;
    static constexpr const char* kTaskName = "Zelm::CEntityManager::ComputeCommonInfo";

    explicit CEntityManager(CBrain* brain);
    ~CEntityManager() override;
    CEntityManager(const CEntityManager&) = delete;
    CEntityManager& operator=(const CEntityManager&) = delete;

    // Fails for a refused key, tables that cannot be made or an undeclared task.
    bool Initialize(const CConfigNode* node) override;
    // "ComputeInfoDelay" and "ComputeCommonInfoDelay", seconds.
    bool ReadParameter(const CConfigNode* node) override;
    // Zeroes the shared tables and the records.
    void Reset() override;
    const CServiceClassInfo* GetClassInfo() const override { return &s_classInfo; }

    // The nearest enemy, from distances refreshed now and sight fields of earlier queries.
    CEntity* GetNearestEnemy();
    // The entity's record after a refresh; null gives the whole array (one record per slot)
    // without refresh. Null for an entity outside the records.
    const CPerceptionRecord* GetEntityInfo(const CEntity* entity);

    // Refreshes the record of a slot when due; true when something was refreshed.
    bool ComputeInfo(int32_t slot);
    // Refreshes the shared distance (and occlusion) of a pair of slots when due.
    void ComputeCommonInfo(int32_t a, int32_t b, bool withOcclusion);
    void UpdateNearestEntities();

    float GetComputeInfoDelay() const { return m_computeInfoDelay; }
    float GetComputeCommonInfoDelay() const { return m_computeCommonInfoDelay; }
    CEntity* GetNearestInSight() const { return m_nearestInSight; }
    CEntity* GetNearestUnoccluded() const { return m_nearestUnoccluded; }
    CEntity* GetNearest() const { return m_nearest; }
    CEntity* GetNearestEnemyInSight() const { return m_nearestEnemyInSight; }
    CEntity* GetNearestUnoccludedEnemy() const { return m_nearestUnoccludedEnemy; }
    CEntity* GetLastNearestEnemy() const { return m_nearestEnemy; }
    int32_t GetRecordCount() const { return m_recordCount; }

    // The library-wide pair tables: entries for the slots they were made for, and the
    // instances alive.
    static int32_t GetSharedSlotCount();
    static int32_t GetLiveInstanceCount();
    static std::size_t PairIndex(int32_t a, int32_t b);
    static float GetSharedDistance(int32_t a, int32_t b);
    static uint8_t GetSharedOcclusion(int32_t a, int32_t b);

private:
    static void OnEntityRemoved(CEntity* entity, void* user);
    CEntity* OwnEntity() const;
    bool PairInTables(int32_t a, int32_t b) const;

    float m_computeInfoDelay = 0.1f;
    float m_computeCommonInfoDelay = 0.5f;
    CEntity* m_nearestInSight = nullptr;
    CEntity* m_nearestUnoccluded = nullptr;
    CEntity* m_nearest = nullptr;
    CEntity* m_nearestEnemyInSight = nullptr;
    CEntity* m_nearestUnoccludedEnemy = nullptr;
    CEntity* m_nearestEnemy = nullptr;
    CPerceptionRecord* m_records = nullptr;
    CSoundManager* m_soundManager = nullptr;
    uint8_t m_refreshSightOfAll = 0;
    uint8_t m_refreshSightOfEnemies = 0;
    int32_t m_task = -1;
    uint8_t m_resultsStale[3] = {};
    int32_t m_recordCount = 0;
    bool m_callbackRegistered = false;
};

} // namespace Zelm
