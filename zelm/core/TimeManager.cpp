/*
 * Shares each frame's time among the tasks of the entities. Periodic tasks run once their period
 * has passed; aperiodic ones ask before each call and are held to a frame budget, a time budget
 * and a call limit. A refusal adds the task's priority to the entity's weight, and heavier
 * entities think earlier in the next frame. BeginFrame must come first in a frame: it takes the
 * start time the other methods measure from, clears the usage and sorts the order that
 * NextEntityToThink walks. The tables hold one row per slot and one column per task.
 */
#include "zelm/core/TimeManager.h"

#include "zelm/core/AiWorld.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/core/Entity.h"
#include "zelm/core/Library.h"
#include "zelm/core/Memory.h"

#include <algorithm>
#include <cfloat>

namespace Zelm {

namespace {
CTimeManager* g_timeManager = nullptr;
int32_t g_maxAperiodic = 0;
int32_t g_maxPeriodic = 0;
float g_frameStart = 0.0f;
int32_t g_priorityEntity = -1;

// Widens before multiplying, so the product cannot overflow 32 bits. It also gives the start of a
// row: with 4 columns, row 2 begins at 8.
std::size_t Count(int32_t rows, int32_t columns) {
    return static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
}

// A count of 0 still yields an array, since AllocateArray then asks for one element; a manager
// without tasks or entities is therefore valid.
template <class T> bool Make(T*& array, std::size_t count, T value) {
    array = AllocateArray<T>(count);
    if (!array)
        return false;
    for (std::size_t i = 0; i < count; ++i)
        array[i] = value;
    return true;
}

int32_t FindName(char* const* names, int32_t count, const char* name) {
    for (int32_t i = 0; i < count; ++i)
        if (EqualsIgnoreCase(names[i], name))
            return i;
    return -1;
}
} // namespace

// Negative capacities become 0. The pointers start null and the chain of allocations stops at the
// first failure, so the destructor can free whatever was made.
CTimeManager::CTimeManager(int32_t maxAperiodic, int32_t maxPeriodic, int32_t maxEntity,
                           int32_t maxTeam)
    : m_periodicNames(nullptr), m_aperiodicNames(nullptr), m_taskBudgets(nullptr),
      m_callLimits(nullptr), m_priorities(nullptr), m_periods(nullptr), m_weights(nullptr),
      m_totalWeights(nullptr), m_callStarts(nullptr), m_lastRuns(nullptr), m_teamWeights(nullptr),
      m_teamLastRuns(nullptr), m_usedTimes(nullptr), m_calls(nullptr), m_thinkOrder(nullptr),
      m_aperiodicCapacity(std::max(maxAperiodic, 0)), m_periodicCapacity(std::max(maxPeriodic, 0)),
      m_entityCount(std::max(maxEntity, 0)), m_teamCount(std::max(maxTeam, 0)) {
    const int32_t a = m_aperiodicCapacity, p = m_periodicCapacity;
    bool ok = Make<char*>(m_periodicNames, Count(1, p), nullptr) &&
              Make<char*>(m_aperiodicNames, Count(1, a), nullptr) &&
              Make(m_taskBudgets, Count(1, a), 60.0f) && Make(m_callLimits, Count(1, a), 10) &&
              Make(m_priorities, Count(1, a), 0.0f) && Make(m_periods, Count(1, p), 0.1f) &&
              Make(m_weights, Count(m_entityCount, a), 0.0f) &&
              Make(m_totalWeights, Count(1, m_entityCount), 0.0f) &&
              Make(m_callStarts, Count(m_entityCount, a), 0.0f) &&
              Make(m_lastRuns, Count(m_entityCount, p), 0.0f) &&
              Make(m_teamWeights, Count(m_teamCount, a), 0.0f) &&
              Make(m_teamLastRuns, Count(m_teamCount, p), 0.0f) &&
              Make(m_usedTimes, Count(1, a), 0.0f) && Make(m_calls, Count(1, a), 0) &&
              Make(m_thinkOrder, Count(1, m_entityCount), 0);
    if (!ok)
        return;
    // Periodic task i first falls due a little earlier than task i + 1.
    for (int32_t e = 0; e < m_entityCount; ++e)
        for (int32_t t = 0; t < p; ++t)
            m_lastRuns[Count(e, p) + t] = -0.01f * static_cast<float>(t);
    // Entity and team rows alike start 0.01 s further back per task index. With a period of 0.1,
    // an entity's task 3 starts at -0.03 and falls due once the frame start passes 0.07, task 0
    // once it passes 0.1.
    for (int32_t e = 0; e < m_teamCount; ++e)
        for (int32_t t = 0; t < p; ++t)
            m_teamLastRuns[Count(e, p) + t] = -0.01f * static_cast<float>(t);
    // Holds each slot exactly once; BeginFrame only reorders it.
    for (int32_t e = 0; e < m_entityCount; ++e)
        m_thinkOrder[e] = e;
    m_valid = true;
}

CTimeManager::~CTimeManager() {
    // Only registered entries hold a copied name. The arrays below may be null after a failed
    // construction, which LibraryFree accepts.
    for (int32_t i = 0; i < m_periodicCount; ++i)
        LibraryFree(m_periodicNames[i]);
    for (int32_t i = 0; i < m_aperiodicCount; ++i)
        LibraryFree(m_aperiodicNames[i]);
    void* arrays[] = {m_periodicNames, m_aperiodicNames, m_taskBudgets, m_callLimits,
                      m_priorities,    m_periods,        m_weights,     m_totalWeights,
                      m_callStarts,    m_lastRuns,       m_teamWeights, m_teamLastRuns,
                      m_usedTimes,     m_calls,          m_thinkOrder};
    for (void* array : arrays)
        LibraryFree(array);
}

// The index returned is the task's column in the tables and does not change later. Names are not
// checked for duplicates: a repeated name gets a second index, and the lookup finds the first.
int32_t CTimeManager::RegisterPeriodicTask(const char* name) {
    if (!m_valid || !name || m_periodicCount >= m_periodicCapacity)
        return -1;
    char* copy = DuplicateText(name);
    if (!copy)
        return -1;
    m_periodicNames[m_periodicCount] = copy;
    return m_periodicCount++;
}

int32_t CTimeManager::RegisterAperiodicTask(const char* name) {
    if (!m_valid || !name || m_aperiodicCount >= m_aperiodicCapacity)
        return -1;
    char* copy = DuplicateText(name);
    if (!copy)
        return -1;
    m_aperiodicNames[m_aperiodicCount] = copy;
    return m_aperiodicCount++;
}

int32_t CTimeManager::FindPeriodicTask(const char* name) const {
    return FindName(m_periodicNames, m_periodicCount, name);
}

int32_t CTimeManager::FindAperiodicTask(const char* name) const {
    return FindName(m_aperiodicNames, m_aperiodicCount, name);
}

// Registers one task per named child and replaces the constructor's default limits, even where a
// value is absent. A child that finds no room is skipped.
void CTimeManager::Configure(const CConfigNode* timeMgt) {
    if (!timeMgt)
        return;
    for (uint32_t i = 0; i < timeMgt->GetChildCount(); ++i) {
        const CConfigNode* task = timeMgt->GetChildAt(i);
        if (!task->GetName())
            continue;
        if (EqualsIgnoreCase(task->GetTag(), "Aperiodic")) {
            int32_t index = RegisterAperiodicTask(task->GetName());
            if (index < 0)
                continue;
            const char* priority = task->GetChildValue("Priority");
            const char* tpf = task->GetChildValue("Tpf");
            const char* maxCall = task->GetChildValue("MaxCall");
            SetAperiodicPriority(index, priority ? ParseConfigFloat(priority) : 0.0f);
            // Given in milliseconds and kept in seconds: 2 becomes 0.002. A budget of 0 still
            // admits calls until some time has been measured, since the test is "not above".
            SetAperiodicBudget(index, tpf ? ParseConfigFloat(tpf) * 0.001f : 0.0f);
            // Without MaxCall the limit is 0, and the task is refused whenever a frame budget is
            // set.
            SetAperiodicMaxCall(index, maxCall ? ParseConfigInt(maxCall) : 0);
        } else if (EqualsIgnoreCase(task->GetTag(), "Periodic")) {
            int32_t index = RegisterPeriodicTask(task->GetName());
            if (index < 0)
                continue;
            const char* period = task->GetChildValue("Period");
            // Without Period the task waits a million seconds, more than eleven days.
            SetPeriod(index, period ? ParseConfigFloat(period) * 0.001f : 1000000.0f);
        }
    }
}

// The setters ignore an invalid index and the getters answer it with null or 0, so a 0 read back
// may also mean that there is no such task.
void CTimeManager::SetAperiodicPriority(int32_t task, float value) {
    if (ValidAperiodic(task))
        m_priorities[task] = value;
}
void CTimeManager::SetAperiodicBudget(int32_t task, float seconds) {
    if (ValidAperiodic(task))
        m_taskBudgets[task] = seconds;
}
void CTimeManager::SetAperiodicMaxCall(int32_t task, int32_t count) {
    if (ValidAperiodic(task))
        m_callLimits[task] = count;
}
void CTimeManager::SetPeriod(int32_t task, float seconds) {
    if (ValidPeriodic(task))
        m_periods[task] = seconds;
}

const char* CTimeManager::GetPeriodicName(int32_t task) const {
    return ValidPeriodic(task) ? m_periodicNames[task] : nullptr;
}
const char* CTimeManager::GetAperiodicName(int32_t task) const {
    return ValidAperiodic(task) ? m_aperiodicNames[task] : nullptr;
}
float CTimeManager::GetAperiodicPriority(int32_t task) const {
    return ValidAperiodic(task) ? m_priorities[task] : 0.0f;
}
float CTimeManager::GetAperiodicBudget(int32_t task) const {
    return ValidAperiodic(task) ? m_taskBudgets[task] : 0.0f;
}
int32_t CTimeManager::GetAperiodicMaxCall(int32_t task) const {
    return ValidAperiodic(task) ? m_callLimits[task] : 0;
}
float CTimeManager::GetPeriod(int32_t task) const {
    return ValidPeriodic(task) ? m_periods[task] : 0.0f;
}
float CTimeManager::GetWaitingWeight(int32_t task, int32_t slot) const {
    if (!ValidAperiodic(task) || slot < 0 || slot >= m_entityCount)
        return 0.0f;
    return m_weights[Count(slot, m_aperiodicCapacity) + task];
}
// As of the last BeginFrame; refusals and grants since then are not in it yet.
float CTimeManager::GetTotalWeight(int32_t slot) const {
    return slot >= 0 && slot < m_entityCount ? m_totalWeights[slot] : 0.0f;
}

// A negative world index is passed through, so callers need only test for a slot below 0.
int32_t CTimeManager::SlotOf(const CEntity* entity) const {
    if (!entity)
        return -1;
    int32_t slot = entity->GetWorldIndex();
    return slot < m_entityCount ? slot : -1;
}

void CTimeManager::BeginFrame() {
    // Taken even for an invalid manager, because GetFrameStartTime reads it too.
    g_frameStart = ReadHostClock();
    if (!m_valid)
        return;
    // Usage counts for one frame only, while the waiting weights carry over.
    for (int32_t t = 0; t < m_aperiodicCount; ++t) {
        m_usedTimes[t] = 0.0f;
        m_calls[t] = 0;
    }
    for (int32_t e = 0; e < m_entityCount; ++e) {
        float total = 0.0f;
        const float* weights = m_weights + Count(e, m_aperiodicCapacity);
        for (int32_t t = 0; t < m_aperiodicCount; ++t)
            total += weights[t];
        m_totalWeights[e] = total;
    }
    const int32_t priority = g_priorityEntity;
    const float* totals = m_totalWeights;
    // A strict total order: the order is the same whatever the sort, and the last frame's
    // order, often still right, is kept without sorting.
    auto before = [=](int32_t a, int32_t b) {
        // With priority slot 1 and totals 3, 0, 5, 3 the order is 1, 2, 0, 3: the equal totals
        // fall back to the slot number.
        if ((a == priority) != (b == priority))
            return a == priority;
        if (totals[a] != totals[b])
            return totals[a] > totals[b];
        return a < b;
    };
    if (!std::is_sorted(m_thinkOrder, m_thinkOrder + m_entityCount, before))
        std::sort(m_thinkOrder, m_thinkOrder + m_entityCount, before);
    // The priority holds for one frame and must be set again before the next BeginFrame.
    g_priorityEntity = -1;
    m_cursor = 0;
    m_overBudget = false;
}

int32_t CTimeManager::NextEntityToThink() {
    CAiWorld* world = GetCurrentWorld();
    const CPoolList* pool = world ? world->GetEntityPool() : nullptr;
    if (!m_valid || !pool)
        return -1;
    // The cursor moves on before the slot is tested, so a slot comes up at most once per frame.
    // Use is tested at the time of the call, so an entity removed earlier in the frame is passed
    // over.
    while (m_cursor < m_entityCount) {
        int32_t slot = m_thinkOrder[m_cursor++];
        const CPoolListNode* node = pool->NodeAt(static_cast<uint32_t>(slot));
        if (node && node->inUse)
            return slot;
    }
    return -1;
}

bool CTimeManager::IsPeriodicTaskDue(int32_t task, const CEntity* entity) {
    int32_t slot = SlotOf(entity);
    if (!ValidPeriodic(task) || slot < 0)
        return false;
    float& last = m_lastRuns[Count(slot, m_periodicCapacity) + task];
    // A true answer also records the run, so asking again in the same frame gives false for any
    // period not below 0. With a last run at 2.0 and a period of 0.5, the first frame starting
    // after 2.5 is due; the next wait counts from that frame, so missed periods do not pile up.
    if (last + m_periods[task] < g_frameStart) {
        last = g_frameStart;
        return true;
    }
    return false;
}

// Restarts the wait from this frame without asking whether the task was due.
void CTimeManager::MarkPeriodicTaskRun(int32_t task, const CEntity* entity) {
    int32_t slot = SlotOf(entity);
    if (ValidPeriodic(task) && slot >= 0)
        m_lastRuns[Count(slot, m_periodicCapacity) + task] = g_frameStart;
}

void CTimeManager::Refuse(int32_t task, int32_t slot) {
    // Grows with every refusal until a granted call clears it: priority 2 refused three times
    // gives 6. A task of priority 0 never moves its entity forward.
    m_weights[Count(slot, m_aperiodicCapacity) + task] += m_priorities[task];
}

bool CTimeManager::BeginAperiodicTask(int32_t task, const CEntity* entity) {
    // Without a frame budget every call is granted, whatever the task or entity, and nothing is
    // counted; EndAperiodicTask skips its part on the same condition.
    if (m_frameBudget <= 0.0f)
        return true;
    int32_t slot = SlotOf(entity);
    if (!ValidAperiodic(task) || slot < 0)
        return false;
    if (!m_overBudget) {
        float now = ReadHostClock();
        if (now - g_frameStart > m_frameBudget) {
            // Holds until the next BeginFrame, so later requests in this frame are refused without
            // reading the clock.
            m_overBudget = true;
        } else if (m_calls[task] < m_callLimits[task] && m_usedTimes[task] <= m_taskBudgets[task]) {
            // The limits are tested before the call and not during it: a task with 0.0015 of its
            // 0.002 s used is let in, however long it then takes.
            ++m_calls[task];
            m_weights[Count(slot, m_aperiodicCapacity) + task] = 0.0f;
            // Kept per entity and task, so calls of different entities may overlap; a second start
            // of the same pair overwrites the first.
            m_callStarts[Count(slot, m_aperiodicCapacity) + task] = now;
            return true;
        }
    }
    Refuse(task, slot);
    return false;
}

// Call it only after BeginAperiodicTask returned true. After a refusal the stored start is an
// older one, and all the time since then would be charged to the task.
void CTimeManager::EndAperiodicTask(int32_t task, const CEntity* entity) {
    int32_t slot = SlotOf(entity);
    if (m_frameBudget <= 0.0f || !ValidAperiodic(task) || slot < 0)
        return;
    m_usedTimes[task] += ReadHostClock() - m_callStarts[Count(slot, m_aperiodicCapacity) + task];
}

float CTimeManager::GetRemainingTime(int32_t task) const {
    if (!ValidAperiodic(task))
        return 0.0f;
    if (m_frameBudget <= 0.0f)
        return FLT_MAX;
    // With 0.004 of a 0.010 s frame gone and 0.0015 of a 0.002 s task budget used, 0.006 and
    // 0.0005 are left, and the answer is 0.0005. A call still running counts against the frame but
    // not yet against its task.
    float frameLeft = std::max(m_frameBudget - (ReadHostClock() - g_frameStart), 0.0f);
    float taskLeft = std::max(m_taskBudgets[task] - m_usedTimes[task], 0.0f);
    return std::min(frameLeft, taskLeft);
}

// Read only when GetTimeManager makes a manager; one that exists keeps its sizes.
void SetTimeManagerCapacities(int32_t maxAperiodic, int32_t maxPeriodic) {
    g_maxAperiodic = maxAperiodic;
    g_maxPeriodic = maxPeriodic;
}

// Made on first use and sized by the world current at that moment. Without a world it has no
// entity slots, and stays so until it is released. A failure is not remembered, so the next call
// tries again.
CTimeManager* GetTimeManager() {
    if (g_timeManager)
        return g_timeManager;
    CAiWorld* world = GetCurrentWorld();
    int32_t entities = world ? world->GetMaxEntity() : 0;
    int32_t teams = world ? world->GetMaxTeam() : 0;
    CTimeManager* manager = new CTimeManager(g_maxAperiodic, g_maxPeriodic, entities, teams);
    if (manager && !manager->IsValid()) {
        delete manager;
        manager = nullptr;
    }
    g_timeManager = manager;
    return manager;
}

// Unlike GetTimeManager, this does not make one.
CTimeManager* PeekTimeManager() {
    return g_timeManager;
}

// The registered tasks and weights go with it; the next GetTimeManager starts afresh.
void ReleaseTimeManager() {
    delete g_timeManager;
    g_timeManager = nullptr;
}

float GetFrameStartTime() {
    return g_frameStart;
}

// Takes effect at the next BeginFrame; null withdraws an earlier choice.
void SetPriorityEntity(const CEntity* entity) {
    g_priorityEntity = entity ? entity->GetWorldIndex() : -1;
}

} // namespace Zelm
