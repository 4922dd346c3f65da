#pragma once
#include "zelm/core/Agent.h"
#include "zelm/core/Vector3.h"

#include <cstdint>

namespace Zelm {

class CEntity;
class CEntityWidth;
class IPathFinder;

// Keeps its entity at a distance and an angle from a leader's heading, pulled in toward the
// leader when an obstacle stands in that direction. The free distance is measured by a ray
// cast inside the aperiodic task "CFollowerAgent::ComputeRealDistance", at most every 0.1 s.
class CFollowerAgent : public CAgent {
public:
    static CAgentClassInfo s_classInfo;
    static constexpr uint32_t kNoTask = 0xFFFFFFFFu;
    static constexpr const char* kTaskName = "CFollowerAgent::ComputeRealDistance";

    explicit CFollowerAgent(CBrain* brain) : CAgent(brain) {}

    // Fails without a path finder or without the task.
    bool Initialize(const CConfigNode* node) override;
    // "DistFromEntity" (metres), "AngleFromEntity" (degrees), "EntityToFollow" (a name).
    bool ReadParameter(const CConfigNode* node) override;
    const CAgentClassInfo* GetClassInfo() const override { return &s_classInfo; }
    // A leader is set and the distance is not negative.
    bool CanUpdate() override;
    bool Update() override;
    virtual bool HasPathFinder() const { return m_pathFinder != nullptr; }
    virtual bool HasTask() const { return m_task != kNoTask; }
    virtual void ComputeGoal();
    // Measures the free distance from the leader along direction when the task is granted.
    virtual void ComputeRealDistance(const CVector3& direction);

    CEntity* GetLeader() const { return m_leader; }
    void SetLeader(CEntity* leader) { m_leader = leader; }
    const CVector3& GetGoal() const { return m_goal; }
    float GetRealDistance() const { return m_realDistance; }
    float GetDistanceFromEntity() const { return m_distanceFromEntity; }
    float GetAngleFromEntity() const { return m_angleFromEntity; }
    bool IsMeasured() const { return m_measured; }
    uint32_t GetTask() const { return m_task; }

private:
    IPathFinder* m_pathFinder = nullptr;
    CEntityWidth* m_width = nullptr;
    CVector3 m_goal{0.0f, 0.0f, 0.0f};
    CVector3 m_lastLeaderPosition{0.0f, 0.0f, 0.0f};
    uint32_t m_task = kNoTask;
    float m_nextMeasureTime = 0.0f;
    float m_realDistance = 0.0f;
    bool m_measured = false;
    CEntity* m_leader = nullptr;
    float m_distanceFromEntity = 0.0f;
    float m_angleFromEntity = 180.0f;
};

} // namespace Zelm
