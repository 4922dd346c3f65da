#pragma once
// Edges for graphs built by hand in tests.
#include "zelm/navigation/SpatialGraph.h"

#include <cstdint>

namespace TestGraphs {

// An edge from vertex a to vertex b whose length and cost are the straight distance between
// them.
inline Zelm::CGraphEdge* AddStraightEdge(Zelm::CSpatialGraph& g, int32_t a, int32_t b) {
    Zelm::CEdgeData data;
    Zelm::CGraphVertex* va = g.GetVertex(a);
    Zelm::CGraphVertex* vb = g.GetVertex(b);
    data.length = data.cost = Zelm::Length(vb->data.position - va->data.position);
    return g.GetEdge(g.AddEdge(data, va, vb, -1));
}

} // namespace TestGraphs
