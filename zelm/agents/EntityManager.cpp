/*
 * Keeps one entity's perception of the others: a record per world slot with distance, enmity,
 * hearing and sight, and the nearest entity of six kinds. Queries go through ComputeInfo, which
 * has ComputeCommonInfo refresh the pair's values and then copies them into the record. Distance
 * and occlusion are the same from both ends, so they live in global tables that the instances
 * share and that are freed with the last one. Refresh times limit how often values are renewed.
 * Initialize must have succeeded before the queries can deliver anything.
 */
#include "zelm/agents/EntityManager.h"

#include "zelm/agents/SoundManager.h"
#include "zelm/core/AiWorld.h"
#include "zelm/core/Attributes.h"
#include "zelm/core/Brain.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/core/Entity.h"
#include "zelm/core/Library.h"
#include "zelm/core/Memory.h"
#include "zelm/core/TimeManager.h"

#include <cfloat>
#include <cstring>

namespace Zelm {

namespace {

CService* CreateEntityManager(CBrain* brain) {
    return new CEntityManager(brain);
}

// The pair tables shared by every instance, for the unordered pairs of slots below `slots`.
struct SharedTables {
    uint8_t* occlusion = nullptr;
    float* distance = nullptr;
    float* nextDistanceRefresh = nullptr;
    float* nextOcclusionRefresh = nullptr;
    int32_t slots = 0;
    // The length of each of the four arrays, equal to PairCount(slots).
    std::size_t entries = 0;
};

SharedTables g_shared;
// Raised by the constructor and lowered by the destructor, which frees the shared tables when it
// reaches 0.
int32_t g_liveInstances = 0;

std::size_t PairCount(int32_t slots) {
    const std::size_t m = static_cast<std::size_t>(slots);
    // Each unordered pair is counted once and no slot is paired with itself, so 4 slots make 6
    // pairs.
    return m < 2 ? 0 : m * (m - 1) / 2;
}

void FreeShared() {
    LibraryFree(g_shared.occlusion);
    LibraryFree(g_shared.distance);
    LibraryFree(g_shared.nextDistanceRefresh);
    LibraryFree(g_shared.nextOcclusionRefresh);
    // The pointers and counts go back to empty, so a manager created later starts with new tables.
    g_shared = SharedTables();
}

// The old array is only read, never freed, so the caller can still give up and keep it. The bytes
// are copied raw, which suits the plain number types used here.
template <class T> T* Grown(const T* old, std::size_t oldCount, std::size_t count) {
    T* array = AllocateArray<T>(count);
    if (array && oldCount)
        std::memcpy(array, old, oldCount * sizeof(T));
    return array;
}

// Tables for at least `slots` slots. A pair's index does not depend on the slot count, so
// larger tables keep what the smaller ones held.
bool EnsureShared(int32_t slots) {
    const std::size_t entries = PairCount(slots);
    // The tables only grow: a smaller world uses the front part of the larger ones.
    if (entries <= g_shared.entries)
        return true;
    const std::size_t old = g_shared.entries;
    uint8_t* occlusion = Grown(g_shared.occlusion, old, entries);
    float* distance = Grown(g_shared.distance, old, entries);
    float* nextDistance = Grown(g_shared.nextDistanceRefresh, old, entries);
    float* nextOcclusion = Grown(g_shared.nextOcclusionRefresh, old, entries);
    // All four tables are replaced or none: if one allocation fails, the new ones are freed and
    // the old ones stay in use.
    if (!occlusion || !distance || !nextDistance || !nextOcclusion) {
        LibraryFree(occlusion);
        LibraryFree(distance);
        LibraryFree(nextDistance);
        LibraryFree(nextOcclusion);
        return false;
    }
    // This comes after the copying and before the assignments, because it frees the old arrays and
    // also resets g_shared.
    FreeShared();
    g_shared.occlusion = occlusion;
    g_shared.distance = distance;
    g_shared.nextDistanceRefresh = nextDistance;
    g_shared.nextOcclusionRefresh = nextOcclusion;
    g_shared.slots = slots;
    g_shared.entries = entries;
    return true;
}

// Entities without an eye position attribute see, and are seen, at their position.
const CVector3& EyePoint(const CEntity& entity) {
    const auto* eye = entity.Attribute<CEntityEyePosition>();
    return eye ? eye->value : entity.GetPosition();
}

bool AreEnemies(const CEntity& a, const CEntity& b) {
    const auto* sideA = a.Attribute<CEntityTeamSide>();
    const auto* sideB = b.Attribute<CEntityTeamSide>();
    // A side of -1 belongs to no team, so such an entity is nobody's enemy, and neither is one
    // without the attribute.
    return sideA && sideB && sideA->value != -1 && sideB->value != -1 &&
           sideA->value != sideB->value;
}

} // namespace

CServiceClassInfo CEntityManager::s_classInfo("CEntityManager", CreateEntityManager, nullptr, 1,
                                              true);

CEntityManager::CEntityManager(CBrain* brain) : CService(brain) {
    ++g_liveInstances;
}

CEntityManager::~CEntityManager() {
    FreeArray(m_records, static_cast<std::size_t>(m_recordCount));
    m_records = nullptr;
    m_recordCount = 0;
    if (--g_liveInstances == 0)
        FreeShared();
    // The callback carries a raw pointer to this instance, so it must not outlive it.
    if (m_callbackRegistered)
        RemoveEntityRemovedCallback(nullptr, OnEntityRemoved, this);
}

int32_t CEntityManager::GetSharedSlotCount() {
    return g_shared.slots;
}
int32_t CEntityManager::GetLiveInstanceCount() {
    return g_liveInstances;
}

std::size_t CEntityManager::PairIndex(int32_t a, int32_t b) {
    // The larger slot picks the row and the smaller one the place in it, so the order of the
    // arguments does not matter: 3 and 1 give 3 * 2 / 2 + 1 = 4 either way. The slots must differ:
    // 2 with itself would give 3, the entry of 3 and 0.
    const std::size_t i = static_cast<std::size_t>(a > b ? a : b);
    const std::size_t j = static_cast<std::size_t>(a > b ? b : a);
    return i * (i - 1) / 2 + j;
}

float CEntityManager::GetSharedDistance(int32_t a, int32_t b) {
    // A pair outside the tables reads as 0, the same as one that Reset has cleared.
    if (a == b || a < 0 || b < 0 || a >= g_shared.slots || b >= g_shared.slots)
        return 0.0f;
    return g_shared.distance[PairIndex(a, b)];
}

uint8_t CEntityManager::GetSharedOcclusion(int32_t a, int32_t b) {
    if (a == b || a < 0 || b < 0 || a >= g_shared.slots || b >= g_shared.slots)
        return 0;
    return g_shared.occlusion[PairIndex(a, b)];
}

CEntity* CEntityManager::OwnEntity() const {
    return GetBrain() ? GetBrain()->GetEntity() : nullptr;
}

bool CEntityManager::PairInTables(int32_t a, int32_t b) const {
    return a != b && a >= 0 && b >= 0 && a < g_shared.slots && b < g_shared.slots;
}

bool CEntityManager::ReadParameter(const CConfigNode* node) {
    const char* value = node->GetValue();
    if (!value)
        return false;
    if (EqualsIgnoreCase(node->GetTag(), "ComputeInfoDelay")) {
        // Both delays are added to the frame start time and so share its unit.
        m_computeInfoDelay = ParseConfigFloat(value);
        return true;
    }
    if (EqualsIgnoreCase(node->GetTag(), "ComputeCommonInfoDelay")) {
        m_computeCommonInfoDelay = ParseConfigFloat(value);
        return true;
    }
    return false;
}

bool CEntityManager::Initialize(const CConfigNode* node) {
    if (!InitializeFromNode(*this, node))
        return false;
    CEntity* own = OwnEntity();
    CAiWorld* world = own && own->GetWorld() ? own->GetWorld() : GetCurrentWorld();
    const int32_t slots = world ? world->GetMaxEntity() : 0;
    // A repeated Initialize frees the earlier records first. The count is 0 during the allocation,
    // so after a failure no slot passes the range checks.
    FreeArray(m_records, static_cast<std::size_t>(m_recordCount));
    m_recordCount = 0;
    m_records = AllocateArray<CPerceptionRecord>(static_cast<std::size_t>(slots));
    if (!m_records)
        return false;
    m_recordCount = slots;
    if (!EnsureShared(slots))
        return false;
    m_soundManager = world ? world->GlobalService<CSoundManager>() : nullptr;
    CTimeManager* timeManager = PeekTimeManager();
    // The task has to be known to the time manager by now. ComputeInfo asks to begin it before
    // each refresh of the shared values, so Initialize fails without it.
    m_task = timeManager ? timeManager->FindAperiodicTask(kTaskName) : -1;
    if (m_task == -1)
        return false;
    // Stale results make the next UpdateNearestEntities weigh each perceived entity, not just
    // those whose records were renewed.
    m_resultsStale[0] = m_resultsStale[1] = m_resultsStale[2] = 1;
    if (!m_callbackRegistered)
        m_callbackRegistered = AddEntityRemovedCallback(world, OnEntityRemoved, this);
    return m_callbackRegistered;
}

void CEntityManager::Reset() {
    // The tables belong to all instances, so this also wipes what the others have computed. A
    // refresh time of 0 is due as soon as the clock has passed 0.
    if (g_shared.entries) {
        std::memset(g_shared.occlusion, 0, g_shared.entries * sizeof *g_shared.occlusion);
        std::memset(g_shared.distance, 0, g_shared.entries * sizeof *g_shared.distance);
        std::memset(g_shared.nextDistanceRefresh, 0,
                    g_shared.entries * sizeof *g_shared.nextDistanceRefresh);
        std::memset(g_shared.nextOcclusionRefresh, 0,
                    g_shared.entries * sizeof *g_shared.nextOcclusionRefresh);
    }
    for (int32_t i = 0; i < m_recordCount; ++i)
        m_records[i] = CPerceptionRecord();
    m_resultsStale[0] = m_resultsStale[1] = m_resultsStale[2] = 1;
}

void CEntityManager::ComputeCommonInfo(int32_t a, int32_t b, bool withOcclusion) {
    CEntity* own = OwnEntity();
    CAiWorld* world = own ? own->GetWorld() : nullptr;
    // Both limits are needed: the shared tables may have been sized by an instance with a larger
    // world than this one's records.
    if (!world || a >= m_recordCount || b >= m_recordCount || !PairInTables(a, b))
        return;
    CEntity* first = world->GetEntityAt(a);
    CEntity* second = world->GetEntityAt(b);
    if (!first || !second)
        return;
    const float now = GetFrameStartTime();
    const std::size_t p = PairIndex(a, b);
    // Whichever end of the pair asks first after the time has run out does the work, and the other
    // reads the result. With a delay of 0.5, a value computed at 2.0 is renewed after 2.5.
    if (g_shared.nextDistanceRefresh[p] < now) {
        g_shared.distance[p] = Length(second->GetPosition() - first->GetPosition());
        g_shared.nextDistanceRefresh[p] = now + m_computeCommonInfoDelay;
    }
    // Occlusion has its own timer because it is tested only on request, so a fresh distance says
    // nothing about its age. The table holds 1 for a blocked view, the reverse of TestVisibility's
    // answer.
    if (withOcclusion && g_shared.nextOcclusionRefresh[p] < now) {
        g_shared.occlusion[p] =
            TestVisibility(EyePoint(*first), EyePoint(*second), first, 1) ? 0 : 1;
        g_shared.nextOcclusionRefresh[p] = now + m_computeCommonInfoDelay;
    }
}

bool CEntityManager::ComputeInfo(int32_t slot) {
    CEntity* own = OwnEntity();
    CAiWorld* world = own ? own->GetWorld() : nullptr;
    if (!world || slot < 0 || slot >= m_recordCount)
        return false;
    const int32_t ownSlot = own->GetWorldIndex();
    CEntity* other = world->GetEntityAt(slot);
    // Only entities whose class mask carries this service's bit are perceived, and never the owner
    // itself.
    if (ownSlot < 0 || ownSlot >= m_recordCount || !other || other == own ||
        !(other->GetClassMask() & s_classInfo.classBit))
        return false;
    CPerceptionRecord& record = m_records[slot];
    const float now = GetFrameStartTime();
    // record.enemy still holds the answer of the last distance refresh here. When only enemies are
    // asked for, a newly found enemy has its sight tested on a later call.
    const bool sightDue = (m_refreshSightOfAll || (record.enemy && m_refreshSightOfEnemies)) &&
                          record.nextSightRefresh < now;
    const bool distanceDue = record.nextDistanceRefresh < now;

    CTimeManager* timeManager = PeekTimeManager();
    // If the time manager does not let the task begin, the shared values stay as they are, and the
    // record below is filled from the older ones.
    if (timeManager && timeManager->BeginAperiodicTask(m_task, own)) {
        ComputeCommonInfo(ownSlot, slot, sightDue);
        timeManager->EndAperiodicTask(m_task, own);
    }

    bool refreshed = false;
    // Enmity and hearing follow the distance timer, so a change of team shows only at the next
    // refresh.
    if (distanceDue) {
        record.enemy = AreEnemies(*own, *other);
        record.distance = GetSharedDistance(ownSlot, slot);
        record.heard = m_soundManager && m_soundManager->IsHeardFrom(own, other);
        record.nextDistanceRefresh = now + m_computeInfoDelay;
        refreshed = true;
    }
    if (sightDue) {
        // This reads what ComputeCommonInfo stored just above, so it has to come after it.
        record.occluded = GetSharedOcclusion(ownSlot, slot);
        const auto* acuteness = own->Attribute<CEntityVisualAcuteness>();
        // With visual acuteness, the other's eye point must lie in a cone from the own eye along
        // the head's direction, or the body's if there is no head direction. Without it, whatever
        // is not occluded counts as in sight.
        if (acuteness) {
            const auto* head = own->Attribute<CEntityHeadDirection>();
            const CVector3& direction = head ? head->value : own->GetDirection();
            record.inSight =
                !record.occluded && IsInViewCone(EyePoint(*other), EyePoint(*own), direction,
                                                 acuteness->angle, acuteness->range);
        } else {
            record.inSight = !record.occluded;
        }
        record.nextSightRefresh = now + m_computeInfoDelay;
        refreshed = true;
    }
    return refreshed;
}

void CEntityManager::UpdateNearestEntities() {
    CEntity* own = OwnEntity();
    CAiWorld* world = own ? own->GetWorld() : nullptr;
    const CPoolList* pool = world ? world->GetEntityPool() : nullptr;
    if (!pool)
        return;
    // The order here must match that of qualifies below, because the index k ties a result to its
    // condition.
    CEntity** results[6] = {&m_nearestInSight,    &m_nearestEnemyInSight,
                            &m_nearestUnoccluded, &m_nearestUnoccludedEnemy,
                            &m_nearest,           &m_nearestEnemy};
    float best[6];
    bool taken[6] = {};
    for (float& b : best)
        b = FLT_MAX;
    const bool stale = m_resultsStale[0] || m_resultsStale[1] || m_resultsStale[2];
    for (CPoolListIterator it = pool->Begin(); !it.AtEnd(); it.Next()) {
        CEntity* entity = static_cast<CEntity*>(it.Value());
        if (entity == own || !(entity->GetClassMask() & s_classInfo.classBit))
            continue;
        const int32_t slot = entity->GetWorldIndex();
        if (slot < 0 || slot >= m_recordCount)
            continue;
        // When no record is renewed and nothing is stale, the earlier results simply stand.
        if (!ComputeInfo(slot) && !stale)
            continue;
        const CPerceptionRecord& record = m_records[slot];
        const float d = record.distance;
        const bool qualifies[6] = {record.inSight != 0,
                                   record.inSight && record.enemy,
                                   !record.occluded,
                                   !record.occluded && record.enemy,
                                   true,
                                   record.enemy != 0};
        for (int k = 0; k < 6; ++k) {
            // The first entity that qualifies replaces the result of an earlier call, however near
            // that one was. After that only a strictly smaller distance wins, so a tie goes to the
            // one that comes first in the pool.
            if (qualifies[k] && (!taken[k] || d < best[k])) {
                *results[k] = entity;
                best[k] = d;
                taken[k] = true;
            }
        }
    }
    m_resultsStale[0] = 0;
    // The sight results count as current only if this pass was allowed to refresh sight.
    if (m_refreshSightOfAll)
        m_resultsStale[1] = 0;
    if (m_refreshSightOfEnemies)
        m_resultsStale[2] = 0;
}

CEntity* CEntityManager::GetNearestEnemy() {
    // Finding an enemy needs only distance and team, so the sight refreshes are switched off.
    // Clearing the old answer means that null comes back when no enemy is left, and the stale flag
    // lets entities count whose records are not yet due.
    m_refreshSightOfAll = 0;
    m_refreshSightOfEnemies = 0;
    m_nearestEnemy = nullptr;
    m_resultsStale[0] = 1;
    UpdateNearestEntities();
    return m_nearestEnemy;
}

const CPerceptionRecord* CEntityManager::GetEntityInfo(const CEntity* entity) {
    // Both switches stay on after this call, until GetNearestEnemy turns them off.
    m_refreshSightOfAll = 1;
    m_refreshSightOfEnemies = 1;
    // Without an entity the whole array is returned, indexed by world slot.
    if (!entity)
        return m_records;
    CEntity* own = OwnEntity();
    const int32_t slot = entity->GetWorldIndex();
    if (!own || entity->GetWorld() != own->GetWorld() || slot < 0 || slot >= m_recordCount)
        return nullptr;
    // The result is ignored because a record that is not due still holds its last values. The
    // pointer leads into m_records, so the next Initialize makes it invalid.
    ComputeInfo(slot);
    return &m_records[slot];
}

void CEntityManager::OnEntityRemoved(CEntity* entity, void* user) {
    auto* self = static_cast<CEntityManager*>(user);
    CEntity** results[6] = {&self->m_nearestInSight,    &self->m_nearestEnemyInSight,
                            &self->m_nearestUnoccluded, &self->m_nearestUnoccludedEnemy,
                            &self->m_nearest,           &self->m_nearestEnemy};
    // One entity can be the nearest of several kinds at once, so all six are checked.
    for (CEntity** result : results)
        if (*result == entity)
            *result = nullptr;
    // The next pass then looks for replacements among all perceived entities, even if no record is
    // due.
    self->m_resultsStale[0] = 1;
}

} // namespace Zelm
