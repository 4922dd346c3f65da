/*
 * Presents a graph's vertices as a point list. Initialize looks the graph up in the current
 * world's graph manager, and the getters then read straight from it. The wrapper keeps a pointer
 * it does not own, so the graph must outlive it.
 */
#include "zelm/navigation/GraphWrapper.h"

#include "zelm/core/AiWorld.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/navigation/GraphManager.h"
#include "zelm/navigation/SpatialGraph.h"

namespace Zelm {

namespace {
CPointContainer* CreateGraphWrapper() {
    return new CGraphWrapper;
}
} // namespace

CGraphWrapperClassInfo CGraphWrapper::s_classInfo("CGraphWrapper", CreateGraphWrapper);

bool CGraphWrapper::Initialize(const CConfigNode* node) {
    if (!node || !node->GetName())
        return false;
    CAiWorld* world = GetCurrentWorld();
    CGraphManager* manager = world ? world->GlobalService<CGraphManager>() : nullptr;
    if (!manager)
        return false;
    m_graph = manager->FindByName(node->GetName());
    return m_graph != nullptr;
}

uint16_t CGraphWrapper::GetPointCount() const {
    return m_graph ? static_cast<uint16_t>(m_graph->GetVertexCount()) : 0;
}

const CVector3& CGraphWrapper::GetPoint(uint16_t i) const {
    const CGraphVertex* v = m_graph ? m_graph->GetVertex(i) : nullptr;
    // Both branches name existing objects, so no temporary is bound to the returned reference.
    return v ? v->data.position : kZeroVector;
}

} // namespace Zelm
