/*
 * Walks to a stored goal: each Update empties the action set, asks the path finder for the next
 * move, merges in its actions and copies its goal-reached state into arrived.
 */
#include "zelm/agents/GotoAgent.h"

#include "zelm/core/ActionSet.h"
#include "zelm/core/Brain.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/navigation/PathFinderInterface.h"

namespace Zelm {

namespace {
CAgent* CreateGotoAgent(CBrain* brain) {
    return new CGotoAgent(brain);
}
} // namespace

CAgentClassInfo CGotoAgent::s_classInfo("CGotoAgent", CreateGotoAgent);

bool CGotoAgent::Initialize(const CConfigNode* node) {
    if (!InitializeFromNode(*this, node))
        return false;
    m_pathFinder = GetBrain() ? GetBrain()->Service<IPathFinder>() : nullptr;
    m_goal = CVector3(0.0f, 0.0f, 0.0f);
    arrived = false;
    return HasPathFinder();
}

void CGotoAgent::SetGoal(const CVector3& goal) {
    // Setting the same goal again keeps arrived, so a caller can repeat SetGoal every frame.
    if (goal != m_goal)
        arrived = false;
    m_goal = goal;
}

bool CGotoAgent::Update() {
    if (GetActionSet())
        GetActionSet()->ClearAll();
    if (!m_pathFinder)
        return false;
    if (!m_pathFinder->FindNextMove(m_goal)) {
        // A failed move also withdraws an earlier arrival.
        arrived = false;
        return false;
    }
    if (GetActionSet() && m_pathFinder->GetActionSet())
        GetActionSet()->MergeFrom(*m_pathFinder->GetActionSet());
    arrived = m_pathFinder->IsGoalReached();
    return true;
}

} // namespace Zelm
