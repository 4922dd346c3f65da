#pragma once
#include "zelm/core/BaseObject.h"

#include <cstdint>

namespace Zelm {

class CConfigNode;
class CEntity;

// Grants the named work of the AI each frame: periodic tasks at most once per period and
// entity, aperiodic tasks within the frame's budget, the task's budget and its call limit.
// Refused entities gain weight and think first in the next frame. Times are seconds.
class CTimeManager : public CBaseObject {
public:
    CTimeManager(int32_t maxAperiodic, int32_t maxPeriodic, int32_t maxEntity, int32_t maxTeam);
    ~CTimeManager() override;
    CTimeManager(const CTimeManager&) = delete;
    CTimeManager& operator=(const CTimeManager&) = delete;

    // False when an array could not be allocated.
    bool IsValid() const { return m_valid; }

    // Index in registration order; -1 when the capacity is reached.
    int32_t RegisterPeriodicTask(const char* name);
    int32_t RegisterAperiodicTask(const char* name);
    // First task of that name ignoring case; -1 when none.
    int32_t FindPeriodicTask(const char* name) const;
    int32_t FindAperiodicTask(const char* name) const;
    // Registers the "Aperiodic" and "Periodic" children of a "TimeMgt" node; times in ms.
    void Configure(const CConfigNode* timeMgt);

    void SetFrameBudget(float seconds) { m_frameBudget = seconds; }
    void SetAperiodicPriority(int32_t task, float value);
    void SetAperiodicBudget(int32_t task, float seconds);
    void SetAperiodicMaxCall(int32_t task, int32_t count);
    void SetPeriod(int32_t task, float seconds);

    void BeginFrame();
    // The next slot of the world's entity pool in use, in think order; -1 at the end.
    int32_t NextEntityToThink();
    // The slot that many places after the one NextEntityToThink looks at next, in use or not;
    // -1 past the end. Nothing moves.
    int32_t PeekEntityToThink(int32_t ahead) const {
        const int32_t at = m_cursor + ahead;
        return m_valid && ahead >= 0 && at < m_entityCount ? m_thinkOrder[at] : -1;
    }

    bool IsPeriodicTaskDue(int32_t task, const CEntity* entity);
    void MarkPeriodicTaskRun(int32_t task, const CEntity* entity);
    // Every grant must be followed by EndAperiodicTask once the piece of work is done.
    bool BeginAperiodicTask(int32_t task, const CEntity* entity);
    void EndAperiodicTask(int32_t task, const CEntity* entity);
    // Seconds the current piece may still take; never negative.
    float GetRemainingTime(int32_t task) const;

    int32_t GetPeriodicCount() const { return m_periodicCount; }
    int32_t GetAperiodicCount() const { return m_aperiodicCount; }
    int32_t GetPeriodicCapacity() const { return m_periodicCapacity; }
    int32_t GetAperiodicCapacity() const { return m_aperiodicCapacity; }
    int32_t GetEntityCapacity() const { return m_entityCount; }
    const char* GetPeriodicName(int32_t task) const;
    const char* GetAperiodicName(int32_t task) const;
    float GetFrameBudget() const { return m_frameBudget; }
    float GetAperiodicPriority(int32_t task) const;
    float GetAperiodicBudget(int32_t task) const;
    int32_t GetAperiodicMaxCall(int32_t task) const;
    float GetPeriod(int32_t task) const;
    // Waiting weight of an entity slot for one task, and its total at the last BeginFrame.
    float GetWaitingWeight(int32_t task, int32_t slot) const;
    float GetTotalWeight(int32_t slot) const;

private:
    bool ValidAperiodic(int32_t task) const { return task >= 0 && task < m_aperiodicCount; }
    bool ValidPeriodic(int32_t task) const { return task >= 0 && task < m_periodicCount; }
    int32_t SlotOf(const CEntity* entity) const;
    void Refuse(int32_t task, int32_t slot);

    int32_t m_periodicCount = 0;
    int32_t m_aperiodicCount = 0;
    char** m_periodicNames;
    char** m_aperiodicNames;
    float m_frameBudget = 0.01f;
    float* m_taskBudgets;
    int32_t* m_callLimits;
    float* m_priorities;
    float* m_periods;
    // Entity records, slot-major: [slot * capacity + task].
    float* m_weights;
    float* m_totalWeights;
    float* m_callStarts;
    float* m_lastRuns;
    // Team records, same layout; nothing reads them.
    float* m_teamWeights;
    float* m_teamLastRuns;
    float* m_usedTimes;
    int32_t* m_calls;
    int32_t* m_thinkOrder;
    int32_t m_cursor = 0;
    bool m_overBudget = false;

    int32_t m_aperiodicCapacity;
    int32_t m_periodicCapacity;
    int32_t m_entityCount;
    int32_t m_teamCount;
    bool m_valid = false;
};

// Capacities of the next time manager made ("MaxAperiodicTask", "MaxPeriodicTask").
void SetTimeManagerCapacities(int32_t maxAperiodic, int32_t maxPeriodic);
// The singleton, made on first use with those capacities and the current world's
// "MaxEntity" and "MaxTeam"; null when it cannot be made.
CTimeManager* GetTimeManager();
// The singleton when it exists; never creates one.
CTimeManager* PeekTimeManager();
void ReleaseTimeManager();
// The host clock read at the start of the AI frame.
float GetFrameStartTime();
// The entity thinks first in the next frame.
void SetPriorityEntity(const CEntity* entity);

} // namespace Zelm
