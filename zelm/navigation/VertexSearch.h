#pragma once
// Ties a position to a vertex of a navigation graph.
#include <cstdint>

namespace Zelm {

class CEntity;
class CFindNearestData;
class CGraphVertex;
class CSpatialGraph;
class CVector3;

// The vertex nearest by |dx| + |dy| + |dz| (the lower index among equals); null when every
// vertex is skipped. The flags skip vertices without out-edges or without in-edges.
CGraphVertex* FindNearestVertex(CSpatialGraph* graph, const CVector3& position,
                                bool skipWithoutOutEdges, bool skipWithoutInEdges);

// The nearest vertex strictly within the graph's coverage distance that the entity can
// pass to in a straight line (host test, mode 2, the entity's width); the nearest in range
// when none passes. heightTolerance h, unless -1, skips vertices more than 2h below or 1.5h
// above the position.
CGraphVertex* FindLocallyVisibleVertex(CSpatialGraph* graph, const CVector3& position,
                                       CEntity* entity, float heightTolerance,
                                       bool skipWithoutOutEdges, bool skipWithoutInEdges);

// The same from the nearest-vertex table of the data's graph: the first 1,000 candidates in
// the box (coverage, verticalRange, coverage), nearest first; the first passable one, else
// the first that the flags allow.
CGraphVertex* FindNearestVertexOpt(const CVector3& position, CEntity* entity, float verticalRange,
                                   CFindNearestData* data, bool skipWithoutOutEdges,
                                   bool skipWithoutInEdges);

} // namespace Zelm
