#pragma once
#include "zelm/core/BaseObject.h"

#include <cstdint>

namespace Zelm {

class CSpatialGraph;
class CGraphVertex;
class CGraphEdge;
class CPathBuffer;
class CEntity;

// Statistics of the time-sliced search for one constraint.
class CAstarTimeStats : public CBaseObject {
public:
    uint32_t count = 0;
    float mean = 0.0005f;
    float deviation = 0.0f;
    float prudence = 0.2f;
};

enum AstarResult : int32_t { kAstarNoPath = 0, kAstarPathFound = 1, kAstarSuspended = 2 };

// The engine's working memory for graphs whose highest vertex index is below n;
// n <= 0 frees it. False (and no pools) when memory runs out. Forgets any
// suspended search.
bool AstarAllocatePools(int32_t n);
void AstarFreePools();
// Vertices the pools were sized for; 0 without pools.
int32_t AstarGetPoolSize();

// Searches from start to goal with the graph's constraint and heuristic and
// stores the path in buffer. Cancels a suspended time-sliced search.
//
// Both searches read the graph through its A* layout (AstarLayout.h), remade when the graph's
// versions moved on, and keep g, h, f and parents in the pools while they run. The vertices
// receive their values before any constraint, heuristic or path object is asked and when the
// search ends or is suspended, so every caller and callback reads them as if written at once;
// the search goes on with its own copies (a resumed slice takes g and h from the vertices).
// Fails (false / 0) when the layout cannot be made.
bool AstarSearch(CSpatialGraph* graph, CPathBuffer* buffer, CGraphVertex* start, CGraphVertex* goal,
                 CEntity* traverser);

// The same search cut into slices of at most budget seconds: kAstarSuspended
// when the budget ran out (a later call with the same arguments continues),
// else found or no path. count, mean and deviation are the per-expansion
// statistics, updated in place.
int32_t AstarSearchTimeSliced(CSpatialGraph* graph, CPathBuffer* buffer, CGraphVertex* start,
                              CGraphVertex* goal, CEntity* traverser, uint32_t& count, float& mean,
                              float& deviation, float prudence, float budget, bool restart);

// Called as a vertex or an edge is destroyed, so that a suspended search never keeps a stale
// one: it forgets a vertex it started from or was heading to, and is cancelled by the loss of
// any edge of its graph.
void AstarForgetVertex(const CGraphVertex* vertex);
void AstarForgetEdge(const CGraphEdge* edge);
// Called as vertices of graph change index: a suspended search of the graph is cancelled, its
// open list naming vertices by index.
void AstarForgetVertexOrder(const CSpatialGraph* graph);

// Stores the path that the parent links give from the marked start to goal.
bool AstarBuildPath(CSpatialGraph* graph, CPathBuffer* buffer, CGraphVertex* goal);

} // namespace Zelm
