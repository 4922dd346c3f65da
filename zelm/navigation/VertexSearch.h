#pragma once
// Ties a position to a vertex of a navigation graph.
#include <cstdint>

namespace Zelm {

class CEntity;
class CFindNearestData;
class CGraphVertex;
class CSpatialGraph;
class CVector3;
class CVertexGrid;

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

// FindNearestVertex and FindLocallyVisibleVertex search graphs of 64 vertices or more through
// the graph's own vertex grid (its vertexGrid, made here) once the grid is current: after the
// graph's vertices change, the next four searches walk the graph, then the grid is rebuilt.
// The results are the same either way.
//
// The two as they are defined: a walk over every vertex in index order.
CGraphVertex* ScanNearestVertex(CSpatialGraph* graph, const CVector3& position,
                                bool skipWithoutOutEdges, bool skipWithoutInEdges);
CGraphVertex* ScanLocallyVisibleVertex(CSpatialGraph* graph, const CVector3& position,
                                       CEntity* entity, float heightTolerance,
                                       bool skipWithoutOutEdges, bool skipWithoutInEdges);
// The same results through a grid built from the graph as it is now (VertexGrid.h): the same
// vertex, and the host asked about vertices in an order whose answers cannot change it. They
// walk the graph instead when the grid is not built, when the position is not finite, and,
// for the nearest vertex, when some vertex position is not finite.
CGraphVertex* FindNearestVertex(CVertexGrid& grid, CSpatialGraph* graph, const CVector3& position,
                                bool skipWithoutOutEdges, bool skipWithoutInEdges);
CGraphVertex* FindLocallyVisibleVertex(CVertexGrid& grid, CSpatialGraph* graph,
                                       const CVector3& position, CEntity* entity,
                                       float heightTolerance, bool skipWithoutOutEdges,
                                       bool skipWithoutInEdges);

} // namespace Zelm
