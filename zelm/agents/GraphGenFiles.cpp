// The generator's seed marks of a graph read from a file, and its last phase.
#include "zelm/agents/GraphGenData.h"
#include "zelm/agents/GraphGenerator.h"
#include "zelm/core/AiWorld.h"
#include "zelm/core/Entity.h"
#include "zelm/core/World.h"
#include "zelm/navigation/AstarSearch.h"
#include "zelm/navigation/PathObject.h"
#include "zelm/navigation/PathObjectManager.h"
#include "zelm/navigation/SpatialGraph.h"
#include "zelm/navigation/VertexSearch.h"

namespace Zelm {

// Restores the seed marks after a graph was read, by matching the ends of the seed segments to
// vertices by position.
bool CGraphGeneratorAgent::MarkSeeds() {
    GraphGeneratorState& s = GetGraphGeneratorState();
    CSeedSegment* segments = nullptr;
    const uint32_t n = m_pathObjects ? m_pathObjects->GetSeedSegments(segments) : 0;
    if (!segments || !s.graph)
        return true;
    const CAiWorld* world =
        Entity() && Entity()->GetWorld() ? Entity()->GetWorld() : GetCurrentWorld();
    // A vertex matches within a hundredth of a metre in world units: with 100 units to the metre,
    // it must be less than 1 unit away.
    const float t = 0.01f * GetWorldOneMeter(world);
    auto match = [&](const CVector3& point) -> CGraphVertex* {
        CVector3 clamped = point;
        ClampToBox(clamped);
        // Ends outside the box are passed over, as DenseGraphStep adds no vertices for them.
        if (clamped != point)
            return nullptr;
        CGraphVertex* v = FindNearestVertex(s.graph, point, false, false);
        if (!v || !(SquaredDistance(v->data.position, point) < t * t))
            return nullptr;
        if (CGraphGenVertex* r = VertexRecord(v))
            r->seed = 1;
        return v;
    };
    for (uint32_t i = 0; i < n; ++i) {
        // Both ends are matched before either is checked, so one that is found gets its mark even
        // when the other is not.
        CGraphVertex* va = match(segments[i].a);
        CGraphVertex* vb = match(segments[i].b);
        if (!va || !vb)
            continue;
        // The two directions are separate edges, and each has its own record to mark.
        if (CGraphGenEdge* r = EdgeRecord(FindEdge(va, vb)))
            r->seed = 1;
        if (CGraphGenEdge* r = EdgeRecord(FindEdge(vb, va)))
            r->seed = 1;
    }
    return true;
}

// Computes every additional data set of the final graph in a single call and writes those whose
// Compute succeeds.
bool CGraphGeneratorAgent::AdditionalDataStep() {
    GraphGeneratorState& s = GetGraphGeneratorState();
    if (s.graphChanged) {
        s.graphChanged = 0;
        if (!m_phaseFlags[3]) {
            if (!s.finalFile[0])
                return false;
            ReadGraphFile(s.finalFile);
            MarkSeeds();
        }
    }
    // The pools are sized by the vertex count, so this has to follow the reading of the graph.
    // They stay allocated until all data sets are computed.
    AstarAllocatePools(s.graph->GetVertexCount());
    for (int32_t i = 0; i < s.dataClassCount; ++i)
        if (CGraphData* data = s.additionalData[i]; data && data->Compute())
            data->Write(s.additionalDataFiles[i]);
    AstarFreePools();
    m_phaseDone = 1;
    return true;
}

} // namespace Zelm
