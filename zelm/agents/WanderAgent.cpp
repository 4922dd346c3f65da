/*
 * Sends the agent to randomly chosen graph vertices, one after another, by asking the brain's path
 * finder for the next move and merging its actions into the agent's own set. CanUpdate supplies a
 * goal when none is held, so it has to succeed before Update runs. Update picks a new goal on
 * arrival or when no move is found.
 */
#include "zelm/agents/WanderAgent.h"

#include "zelm/core/ActionSet.h"
#include "zelm/core/AiWorld.h"
#include "zelm/core/Brain.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/navigation/GraphManager.h"
#include "zelm/navigation/PathBuffer.h"
#include "zelm/navigation/PathFinderInterface.h"
#include "zelm/navigation/PointMapper.h"
#include "zelm/navigation/SpatialGraph.h"

#include <cstdlib>

namespace Zelm {

namespace {
CAgent* CreateWanderAgent(CBrain* brain) {
    return new CWanderAgent(brain);
}
} // namespace

CAgentClassInfo CWanderAgent::s_classInfo("CWanderAgent", CreateWanderAgent);

bool CWanderAgent::Initialize(const CConfigNode* node) {
    m_goal = CVector3(0.0f, 0.0f, 0.0f);
    m_goalVertex = kNoVertex;
    m_arrived = false;
    m_pathFinder = GetBrain() ? GetBrain()->Service<IPathFinder>() : nullptr;
    m_graph = nullptr;
    if (!InitializeFromNode(*this, node))
        return false;
    // Only the path finder is tested here; a missing graph is caught by CanUpdate.
    return HasPathFinder();
}

bool CWanderAgent::ReadParameter(const CConfigNode* node) {
    if (!node || !EqualsIgnoreCase(node->GetTag(), "Graph") || !node->GetValue())
        return false;
    CAiWorld* world = GetCurrentWorld();
    CGraphManager* manager = world ? world->GlobalService<CGraphManager>() : nullptr;
    CSpatialGraph* graph = manager ? manager->FindByName(node->GetValue()) : nullptr;
    if (!graph)
        return false;
    m_graph = graph;
    m_container = kNoContainer;
    CPointMapper* mapper = world->GlobalService<CPointMapper>();
    if (!mapper)
        return true;
    // Looks up the name stored with this graph, because the mapper finds containers by name. If no
    // container is found, m_container stays kNoContainer and Update aims at the vertex position
    // instead of the vertex itself.
    for (uint32_t i = 0; i < manager->GetGraphCount(); ++i) {
        const CNamedGraph* named = manager->GetNamedGraph(i);
        if (named->graph != graph)
            continue;
        uint16_t container = kNoContainer;
        if (mapper->FindContainer(named->name, container))
            m_container = container;
        break;
    }
    return true;
}

void CWanderAgent::ChooseRandomGoal() {
    // A graph without vertices, or an index that names a hole, leaves no goal chosen.
    m_goalVertex = kNoVertex;
    int32_t count = m_graph ? m_graph->GetVertexCount() : 0;
    if (count <= 0)
        return;
    // Yields 0 to count - 1: with 10 vertices, a random 37 picks index 7. The current goal can be
    // drawn again.
    int32_t index = std::rand() % count;
    const CGraphVertex* vertex = m_graph->GetVertex(index);
    if (!vertex)
        return;
    m_goalVertex = static_cast<uint32_t>(index);
    m_goal = vertex->data.position;
}

bool CWanderAgent::CanUpdate() {
    if (!m_graph)
        return false;
    // Makes one draw per call, so landing on a hole means false now and another draw at the next
    // call.
    if (m_goalVertex == kNoVertex)
        ChooseRandomGoal();
    return m_goalVertex != kNoVertex;
}

bool CWanderAgent::Update() {
    // Cleared before the early returns so that wishes from the previous update do not linger.
    if (GetActionSet())
        GetActionSet()->ClearAll();
    if (!m_graph || !m_pathFinder)
        return false;
    bool moved;
    if (m_container == kNoContainer) {
        moved = m_pathFinder->FindNextMove(m_goal);
    } else {
        CPathTarget target(m_graph->GetVertex(static_cast<int32_t>(m_goalVertex)), m_container);
        moved = m_pathFinder->FindNextMove(target);
    }
    if (!moved) {
        // The update still succeeds, but with no action set; the new goal is first tried at the
        // next update.
        ChooseRandomGoal();
        m_arrived = false;
        return true;
    }
    if (GetActionSet() && m_pathFinder->GetActionSet())
        GetActionSet()->MergeFrom(*m_pathFinder->GetActionSet());
    m_arrived = m_pathFinder->IsGoalReached();
    // m_arrived stays true until the next update although m_goal may already name the next vertex.
    if (m_arrived)
        ChooseRandomGoal();
    return true;
}

} // namespace Zelm
