/*
 * Flattens a graph's vertices and out-edges into index-based arrays that a search can walk without
 * chasing vertex pointers. Update compares the graph's two version counters with those stored at
 * the last successful build; if either differs, Build counts the edges, grows the arrays where
 * needed and refills them. A failed build ends in Release, so no half-filled layout remains.
 */
#include "zelm/navigation/AstarLayout.h"

#include "zelm/core/Memory.h"
#include "zelm/navigation/SpatialGraph.h"

namespace Zelm {

CAstarLayout::~CAstarLayout() {
    Release();
}

void CAstarLayout::Release() {
    LibraryFree(first);
    LibraryFree(slots);
    LibraryFree(edges);
    LibraryFree(positions);
    first = nullptr;
    slots = nullptr;
    edges = nullptr;
    positions = nullptr;
    vertexSlots = 0;
    m_vertexCapacity = 0;
    m_slotCapacity = 0;
    m_made = false;
}

bool CAstarLayout::IsCurrent(const CSpatialGraph& graph) const {
    return m_made && m_vertexVersion == graph.GetVertexVersion() &&
           m_edgeVersion == graph.GetEdgeVersion();
}

bool CAstarLayout::Update(const CSpatialGraph& graph) {
    if (IsCurrent(graph))
        return true;
    // Build overwrites the arrays in place, so the old contents must stop counting as current
    // before it starts.
    m_made = false;
    if (Build(graph)) {
        m_vertexVersion = graph.GetVertexVersion();
        m_edgeVersion = graph.GetEdgeVersion();
        m_made = true;
        return true;
    }
    Release();
    return false;
}

bool CAstarLayout::Build(const CSpatialGraph& graph) {
    const int32_t n = graph.GetHighestVertexIndex() + 1;
    // Bits 30 and 31 of a slot's word are flags, so indices must fit the lower 30; the cast also
    // makes a negative n fail here.
    if (static_cast<uint32_t>(n) > kTargetMask)
        return false;
    int64_t count = 0;
    for (int32_t v = 0; v < n; ++v)
        if (const CGraphVertex* vertex = graph.GetVertex(v))
            count += vertex->GetOutEdgeCount();
    // Summed in 64 bits so that it cannot wrap before this test; slot numbers are int32_t.
    if (count >= INT32_MAX)
        return false;
    // Kept while they are large enough: a graph mostly changes a little between searches.
    if (n + 1 > m_vertexCapacity) {
        LibraryFree(first);
        LibraryFree(positions);
        // Stays zero until both allocations succeed, so the capacity never vouches for a missing
        // array.
        m_vertexCapacity = 0;
        first = AllocateArray<int32_t>(static_cast<std::size_t>(n) + 1);
        positions = AllocateArray<Position>(static_cast<std::size_t>(n) + 1);
        if (!first || !positions)
            return false;
        m_vertexCapacity = n + 1;
    }
    if (count > m_slotCapacity || !slots) {
        LibraryFree(slots);
        LibraryFree(edges);
        m_slotCapacity = 0;
        slots = AllocateArray<Slot>(static_cast<std::size_t>(count));
        edges = AllocateArray<CGraphEdge*>(static_cast<std::size_t>(count));
        if (!slots || !edges)
            return false;
        m_slotCapacity = count;
    }
    int32_t k = 0;
    for (int32_t v = 0; v < n; ++v) {
        // Set before the null test, so a missing vertex gets an empty run: out-edge counts 2,
        // missing, 3 give first = 0, 2, 2, 5.
        first[v] = k;
        const CGraphVertex* vertex = graph.GetVertex(v);
        if (!vertex) {
            positions[v] = Position{0.0f, 0.0f, 0.0f};
            continue;
        }
        const CVector3& p = vertex->data.position;
        positions[v] = Position{p.x, p.y, p.z};
        CGraphEdge* const* out = vertex->OutEdges();
        for (int32_t i = 0, m = vertex->GetOutEdgeCount(); i < m; ++i, ++k) {
            CGraphEdge* edge = out[i];
            const CEdgeData& d = edge->data;
            uint32_t word = static_cast<uint32_t>(edge->target->index);
            // The length test is negated because NaN fails every ordered comparison and must be
            // flagged too.
            if (d.disabled == 1 || d.pathObject || !(d.length >= 0.0f))
                word |= kRead;
            if (d.cost != d.length)
                word |= kCostDiffers;
            slots[k] = Slot{word, d.length};
            edges[k] = edge;
        }
    }
    // Closes the last vertex's run, so first[v + 1] also holds for v = n - 1.
    first[n] = k;
    vertexSlots = n;
    return true;
}

} // namespace Zelm
