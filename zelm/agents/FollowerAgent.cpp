/*
 * Keeps an entity at a set distance and angle from a leader. Update empties the action set, has
 * ComputeGoal place the goal beside the leader, then asks the path finder for a move and merges
 * its actions. ComputeGoal relies on ComputeRealDistance to shorten the distance where a ray meets
 * an obstacle, and m_measured, shared by the two, tells whether the goal rests on a completed
 * measurement or has to be worked out again.
 */
#include "zelm/agents/FollowerAgent.h"

#include "zelm/core/ActionSet.h"
#include "zelm/core/AiWorld.h"
#include "zelm/core/Attributes.h"
#include "zelm/core/Brain.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/core/Entity.h"
#include "zelm/core/Library.h"
#include "zelm/core/TimeManager.h"
#include "zelm/core/World.h"
#include "zelm/navigation/PathFinderInterface.h"

namespace Zelm {

namespace {
CAgent* CreateFollowerAgent(CBrain* brain) {
    return new CFollowerAgent(brain);
}

// The ray's query flag.
constexpr int kRayMode = 2;
constexpr float kMeasureInterval = 0.1f;
} // namespace

CAgentClassInfo CFollowerAgent::s_classInfo("CFollowerAgent", CreateFollowerAgent);

bool CFollowerAgent::Initialize(const CConfigNode* node) {
    m_measured = false;
    m_goal = CVector3(0.0f, 0.0f, 0.0f);
    const CTimeManager* tm = PeekTimeManager();
    int32_t task = tm ? tm->FindAperiodicTask(kTaskName) : -1;
    m_task = task < 0 ? kNoTask : static_cast<uint32_t>(task);
    m_nextMeasureTime = 0.0f;
    m_angleFromEntity = 180.0f;
    m_leader = nullptr;
    // Defaults stand before the node is read so that its keys can replace them. m_realDistance
    // keeps this one metre until the first ray is cast.
    m_distanceFromEntity = m_realDistance = GetCurrentWorldOneMeter();
    if (!InitializeFromNode(*this, node))
        return false;
    CBrain* brain = GetBrain();
    m_pathFinder = brain ? brain->Service<IPathFinder>() : nullptr;
    CEntity* entity = brain ? brain->GetEntity() : nullptr;
    m_width = entity ? entity->Attribute<CEntityWidth>() : nullptr;
    return HasPathFinder() && HasTask();
}

bool CFollowerAgent::ReadParameter(const CConfigNode* node) {
    if (!node || !node->GetValue())
        return false;
    const char* tag = node->GetTag();
    if (EqualsIgnoreCase(tag, "DistFromEntity")) {
        m_distanceFromEntity = ParseConfigFloat(node->GetValue()) * GetCurrentWorldOneMeter();
        return true;
    }
    if (EqualsIgnoreCase(tag, "AngleFromEntity")) {
        m_angleFromEntity = ParseConfigFloat(node->GetValue());
        return true;
    }
    if (EqualsIgnoreCase(tag, "EntityToFollow")) {
        const CAiWorld* world = GetCurrentWorld();
        m_leader = world ? world->FindEntityByName(node->GetValue()) : nullptr;
        return true;
    }
    return false;
}

bool CFollowerAgent::CanUpdate() {
    return m_leader && m_distanceFromEntity >= 0.0f;
}

bool CFollowerAgent::Update() {
    if (GetActionSet())
        GetActionSet()->ClearAll();
    ComputeGoal();
    if (!m_leader || !m_pathFinder)
        return false;
    if (!m_pathFinder->FindNextMove(m_goal))
        return false;
    if (GetActionSet() && m_pathFinder->GetActionSet())
        GetActionSet()->MergeFrom(*m_pathFinder->GetActionSet());
    return true;
}

void CFollowerAgent::ComputeGoal() {
    if (!m_leader)
        return;
    const CVector3& leader = m_leader->GetPosition();
    // A resting leader costs nothing once measured. After a refused or postponed measurement
    // m_measured is false, so the next Update tries again.
    if (leader == m_lastLeaderPosition && m_measured)
        return;
    if (m_distanceFromEntity == 0.0f) {
        m_goal = leader;
        m_measured = true;
        m_lastLeaderPosition = leader;
        return;
    }
    // Only the leader's yaw is used, so the offset stays independent of its pitch. A yaw of 90
    // with the default angle of 180 gives 270, directly behind it.
    CVector3 direction =
        AnglesToDirection(CVector3(0.0f, m_leader->GetOrientation().y + m_angleFromEntity, 0.0f));
    ComputeRealDistance(direction);
    // If no ray was cast this time, the previous distance is applied to the leader's new position.
    m_goal = leader + m_realDistance * direction;
    m_lastLeaderPosition = leader;
}

void CFollowerAgent::ComputeRealDistance(const CVector3& direction) {
    // Lowered first and raised only after a ray, so that both early returns leave the goal marked
    // as provisional.
    m_measured = false;
    if (!m_leader || !(m_nextMeasureTime < GetFrameStartTime()))
        return;
    CTimeManager* tm = PeekTimeManager();
    const CEntity* self = GetBrain() ? GetBrain()->GetEntity() : nullptr;
    int32_t task = static_cast<int32_t>(m_task);
    if (!tm || !tm->BeginAperiodicTask(task, self))
        return;
    // The ray is longer by half the entity's width, which is then taken off so that its body, not
    // just its centre, fits. For width 1 and distance 3 the ray is 3.5 long; a hit at 2 gives 1.5.
    float halfWidth = (m_width ? m_width->value : GetCurrentWorldOneMeter()) * 0.5f;
    float hit = CastRay(m_leader->GetPosition(), direction, m_leader, kRayMode,
                        halfWidth + m_distanceFromEntity);
    m_realDistance = hit - halfWidth;
    // A hit closer than half the width would give a negative distance and put the goal on the
    // leader's other side.
    if (m_realDistance <= 0.0f)
        m_realDistance = 0.0f;
    m_measured = true;
    tm->EndAperiodicTask(task, self);
    m_nextMeasureTime = GetFrameStartTime() + kMeasureInterval;
}

} // namespace Zelm
