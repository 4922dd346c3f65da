/*
 * Turns a named graph into an array of seed segments for the graph generator. The constructor
 * enters the object in the generator's shared state, Initialize finds the graph by name, and the
 * first GetSeedSegments call that succeeds builds the array. From then on both the array and its
 * count are fixed, whatever happens to the graph.
 */
#include "zelm/agents/SeedPathObject.h"

#include "zelm/agents/GraphGenerator.h"
#include "zelm/core/AiWorld.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/core/Memory.h"
#include "zelm/navigation/GraphManager.h"
#include "zelm/navigation/SpatialGraph.h"

#include <cstring>

namespace Zelm {

namespace {
CEntity* CreateSeedPathObject(const char* name, void* userData) {
    return new CSeedPathObject(name, userData);
}
} // namespace

CEntityClassInfo CSeedPathObject::s_classInfo("CSeedPathObject", CreateSeedPathObject,
                                              &CPathObject::s_classInfo);

CSeedPathObject::CSeedPathObject(const char* name, void* userData) : CPathObject(name, userData) {
    GetGraphGeneratorState().seedObject = this;
}

CSeedPathObject::~CSeedPathObject() {
    FreeArray(m_segments, m_segmentCount);
    GraphGeneratorState& state = GetGraphGeneratorState();
    // Cleared only if it still points here, because a seed object created later has replaced this
    // one and must stay entered.
    if (state.seedObject == this)
        state.seedObject = nullptr;
}

bool CSeedPathObject::Initialize(const CConfigNode* node) {
    if (!CPathObject::Initialize(node))
        return false;
    const char* name = node ? node->GetChildValue("SEED_GRAPH") : nullptr;
    // At most 255 characters pass, so the copy below fits with its terminator.
    if (!name || std::strlen(name) >= kNameSize)
        return false;
    std::strcpy(m_seedGraphName, name);
    CAiWorld* world = GetCurrentWorld();
    CGraphManager* manager = world ? world->GlobalService<CGraphManager>() : nullptr;
    if (!manager)
        return false;
    m_seedGraph = manager->FindByName(m_seedGraphName);
    return m_seedGraph != nullptr;
}

uint32_t CSeedPathObject::GetSeedSegmentCount() {
    // Once built, the stored number is returned so that it matches the array even if the graph has
    // changed.
    if (m_segments)
        return m_segmentCount;
    if (!m_seedGraph)
        return 0;
    return static_cast<uint32_t>(m_seedGraph->GetVertexCount()) +
           static_cast<uint32_t>(m_seedGraph->GetEdgeCount());
}

CSeedSegment* CSeedPathObject::GetSeedSegments() {
    // With no graph, an empty graph or a failed allocation the result is null and nothing is kept,
    // so a later call tries again.
    if (m_segments || !m_seedGraph)
        return m_segments;
    const int32_t v = m_seedGraph->GetVertexCount();
    const int32_t e = m_seedGraph->GetEdgeCount();
    const std::size_t total = static_cast<std::size_t>(v) + static_cast<std::size_t>(e);
    if (total == 0)
        return nullptr;
    m_segments = AllocateArray<CSeedSegment>(total);
    if (!m_segments)
        return nullptr;
    m_segmentCount = static_cast<uint32_t>(total);
    // Elements in index order; holes are passed over.
    uint32_t at = 0;
    // Runs to the highest index, not the count, because indices may have gaps. Vertices 0, 1 and 3
    // with two edges give 5 segments: slots 0 to 2 for the vertices, 3 and 4 for the edges. The
    // test on at keeps writes inside the array.
    for (int32_t i = 0; i <= m_seedGraph->GetHighestVertexIndex() && at < m_segmentCount; ++i)
        if (const CGraphVertex* vertex = m_seedGraph->GetVertex(i)) {
            m_segments[at].a = vertex->data.position;
            m_segments[at++].b = vertex->data.position;
        }
    for (int32_t i = 0; i <= m_seedGraph->GetHighestEdgeIndex() && at < m_segmentCount; ++i)
        if (const CGraphEdge* edge = m_seedGraph->GetEdge(i)) {
            m_segments[at].a = edge->source->data.position;
            m_segments[at++].b = edge->target->data.position;
        }
    return m_segments;
}

} // namespace Zelm
