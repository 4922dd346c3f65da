/*
 * Enforces one soldier at a time on a path object and ties the object to the graph edges between
 * its ends. A move passes through Busy, directly or by way of Claim, before it touches the phase.
 * Release clears user and phase together, so the next soldier starts at phase 0.
 */
#include "demo/pathobjects/PathObjects.h"

#include "zelm/core/Brain.h"
#include "zelm/core/TimeManager.h"
#include "zelm/navigation/SpatialGraph.h"
#include "zelm/navigation/VertexSearch.h"

using namespace Zelm;

const ISoldierTraits* GetSoldierTraits(const CEntity* traverser) {
    if (!traverser || !traverser->GetBrain())
        return nullptr;
    return dynamic_cast<const ISoldierTraits*>(traverser->GetBrain());
}

void CDemoPathObject::ForgetSoldier(CEntity* soldier) {
    if (soldier && soldier == m_user)
        Release();
}

void CDemoPathObject::Release() {
    m_user = nullptr;
    m_phase = 0;
}

bool CDemoPathObject::Busy(CEntity* soldier) {
    const float now = GetFrameStartTime();
    // A user that stopped asking has left the edge (a re-plan, a throw, a reset): let it go.
    if (m_user && m_user != soldier && now - m_userCall > kUserSilence)
        Release();
    if (m_user && m_user != soldier)
        return true;
    // Busy does not set m_user; the caller does that after a false result.
    m_userCall = now;
    return false;
}

bool CDemoPathObject::Claim(CEntity* soldier, float timeOut, bool& arrived, bool giveUp) {
    arrived = false;
    if (Busy(soldier))
        return false;
    const float now = GetFrameStartTime();
    if (m_user) {
        // Past Busy, a non-null user is this soldier. The limit runs from the claim and is not
        // renewed by later calls; giveUp has no effect on the call that claims.
        if (now - m_useStart > timeOut || giveUp) {
            Release();
            arrived = true;
            return false;
        }
    } else {
        m_useStart = now;
        m_user = soldier;
    }
    return true;
}

bool CDemoPathObject::LinkOneWay(CSpatialGraph* graph) {
    if (!graph)
        return false;
    CGraphVertex* va = FindNearestVertex(graph, m_ends.a, false, false);
    CGraphVertex* vb = FindNearestVertex(graph, m_ends.b, false, false);
    if (!va || !vb)
        return false;
    bool linked = false;
    for (int32_t i = 0; i < va->GetOutEdgeCount(); ++i) {
        CGraphEdge* edge = va->GetOutEdge(i);
        if (edge->target == vb) {
            LinkEdge(graph, edge);
            linked = true;
        }
    }
    return linked;
}

bool CDemoPathObject::LinkTwoWay(CSpatialGraph* graph) {
    if (!LinkOneWay(graph))
        return false;
    // LinkOneWay has already failed if either vertex was missing. Its links stay in place even
    // when no edge back is found.
    CGraphVertex* va = FindNearestVertex(graph, m_ends.a, false, false);
    CGraphVertex* vb = FindNearestVertex(graph, m_ends.b, false, false);
    for (int32_t i = 0; i < vb->GetOutEdgeCount(); ++i) {
        CGraphEdge* edge = vb->GetOutEdge(i);
        if (edge->target == va) {
            LinkEdge(graph, edge);
            return true;
        }
    }
    return false;
}
