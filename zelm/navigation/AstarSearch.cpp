#include "zelm/navigation/AstarSearch.h"

#include "zelm/core/Library.h"
#include "zelm/core/Memory.h"
#include "zelm/navigation/Constraint.h"
#include "zelm/navigation/Heuristic.h"
#include "zelm/navigation/PathBuffer.h"
#include "zelm/navigation/PathObject.h"
#include "zelm/navigation/SpatialGraph.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

namespace Zelm {

namespace {

// The open list is a heap keyed on (f, insertion order): the first of
// equal f comes out first, exactly as from a list kept sorted by f with later
// equals placed behind.
struct OpenEntry {
    uint64_t key;
    int32_t vertex;
};

// Per vertex index: the search that last touched it, and its heap slot or
// kClosed.
struct VertexState {
    uint32_t stamp;
    int32_t slot;
    float f;
};

constexpr int32_t kClosed = -1;

struct Engine {
    int32_t size = 0;
    OpenEntry* heap = nullptr;
    VertexState* states = nullptr;
    int32_t open = 0;
    uint32_t stamp = 0;
    uint32_t order = 0;
    CSpatialGraph* graph = nullptr;

    // The suspended time-sliced search.
    CGraphVertex* markedStart = nullptr;
    bool suspended = false;
    CSpatialGraph* savedGraph = nullptr;
    CGraphVertex* savedStart = nullptr;
    CGraphVertex* savedGoal = nullptr;
    CEntity* savedTraverser = nullptr;
    CHeuristic* savedHeuristic = nullptr;
    CConstraint* savedConstraint = nullptr;
};

Engine g_engine;

// Float bits mapped so that unsigned order is float order (-0 taken as +0; no
// NaN here).
inline uint32_t OrderedBits(float f) {
    f += 0.0f;
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

inline void Place(Engine& e, int32_t slot, const OpenEntry& entry) {
    e.heap[slot] = entry;
    e.states[entry.vertex].slot = slot;
}

// A 4-ary heap: shallower than a binary one, and a node's children share a cache line.
constexpr int32_t kArity = 4;

void SiftUp(Engine& e, int32_t slot) {
    OpenEntry entry = e.heap[slot];
    while (slot > 0) {
        int32_t parent = (slot - 1) / kArity;
        if (e.heap[parent].key < entry.key)
            break;
        Place(e, slot, e.heap[parent]);
        slot = parent;
    }
    Place(e, slot, entry);
}

// Gives the open entries fresh orders 0 ... open - 1 when the counter runs out;
// a sorted array is a heap, and the relative order is kept.
void RenumberOrders(Engine& e) {
    std::sort(e.heap, e.heap + e.open,
              [](const OpenEntry& a, const OpenEntry& b) { return a.key < b.key; });
    for (int32_t i = 0; i < e.open; ++i) {
        e.heap[i].key = (e.heap[i].key & 0xFFFFFFFF00000000ull) | static_cast<uint32_t>(i);
        e.states[e.heap[i].vertex].slot = i;
    }
    e.order = static_cast<uint32_t>(e.open);
}

void PushOpen(Engine& e, int32_t vertex, float f) {
    if (e.order == UINT32_MAX)
        RenumberOrders(e);
    int32_t slot = e.open++;
    e.heap[slot].key = (static_cast<uint64_t>(OrderedBits(f)) << 32) | e.order++;
    e.heap[slot].vertex = vertex;
    e.states[vertex].stamp = e.stamp;
    SiftUp(e, slot);
}

// Moves the hole left by the removed entry down to a leaf along the smallest children, then
// fills it with the last entry and lifts that into place: the last entry mostly belongs near
// the bottom, so this compares less than sifting it down from the hole.
void RemoveOpen(Engine& e, int32_t slot) {
    int32_t last = --e.open;
    if (slot == last)
        return;
    for (;;) {
        int32_t first = kArity * slot + 1;
        if (first >= e.open)
            break;
        int32_t end = first + kArity < e.open ? first + kArity : e.open;
        int32_t child = first;
        for (int32_t c = first + 1; c < end; ++c)
            if (e.heap[c].key < e.heap[child].key)
                child = c;
        Place(e, slot, e.heap[child]);
        slot = child;
    }
    if (slot != last) {
        Place(e, slot, e.heap[last]);
        SiftUp(e, slot);
    }
}

void ClearMarkedStart(Engine& e) {
    if (e.markedStart)
        e.markedStart->data.startMarker = 0;
    e.markedStart = nullptr;
}

void CancelSuspended(Engine& e) {
    ClearMarkedStart(e);
    e.suspended = false;
}

bool PoolsFit(const Engine& e, const CSpatialGraph* graph) {
    return e.size > 0 && graph->GetHighestVertexIndex() < e.size;
}

// Empties both lists and opens the start; false when the heuristic refuses it.
bool Prepare(Engine& e, CSpatialGraph* graph, CGraphVertex* start, CGraphVertex* goal,
             CEntity* traverser) {
    e.graph = graph;
    e.open = 0;
    e.order = 0;
    if (++e.stamp == 0) {
        for (int32_t i = 0; i < e.size; ++i)
            e.states[i].stamp = 0;
        e.stamp = 1;
    }
    CVertexData& s = start->data;
    s.g = 0.0f;
    if (!graph->heuristic->Estimate(traverser, start, goal, s.h))
        return false;
    s.f = s.h + s.g;
    if (std::isnan(s.f))
        return false;
    s.startMarker = 1;
    e.states[start->index].f = s.f;
    PushOpen(e, start->index, s.f);
    return true;
}

// How edges are priced and vertices estimated: through the virtual operations, or inline for
// the library's own classes (exact class only), which give the same values.
enum class Pricing { kVirtual, kLength };
enum class Estimation { kVirtual, kEuclidian, kZero };

// Relaxes every usable out-edge of v.
template <Pricing P, Estimation E>
void Expand(Engine& e, CGraphVertex* v, CGraphVertex* goal, CEntity* traverser) {
    CConstraint* constraint = e.graph->constraint;
    CHeuristic* heuristic = e.graph->heuristic;
    const CVector3& goalPosition = goal->data.position;
    CGraphEdge* const* edges = v->OutEdges();
    const float g = v->data.g;
    const int32_t n = v->GetOutEdgeCount();
    // The edges and their targets lie apart in memory: ask for all of them at once.
    for (int32_t i = 0; i < n; ++i)
        __builtin_prefetch(edges[i]);
    for (int32_t i = 0; i < n; ++i)
        __builtin_prefetch(edges[i]->target);
    for (int32_t i = 0; i < n; ++i) {
        CGraphEdge* edge = edges[i];
        CEdgeData& d = edge->data;
        if (d.disabled == 1)
            continue;
        if (d.pathObject) {
            if (!d.pathObject->CanTraverse(traverser, edge, constraint, d.cost))
                continue;
        } else if (P == Pricing::kLength) {
            if (d.cost != d.length) // the line stays clean when it holds the length already
                d.cost = d.length;
        } else if (!constraint->GetEdgeCost(traverser, edge, d.cost)) {
            continue;
        }
        // A negative price would let the search loop through cycles: it counts as 0.
        if (d.cost < 0.0f)
            d.cost = 0.0f;
        CGraphVertex* target = edge->target;
        VertexState& state = e.states[target->index];
        const bool seen = state.stamp == e.stamp;
        CVertexData& t = target->data;
        float h;
        if (E == Estimation::kVirtual) {
            if (!heuristic->Estimate(traverser, target, goal, h))
                continue;
        } else if (E == Estimation::kZero) {
            h = 0.0f;
        } else if (seen) {
            h = t.h; // this search's estimate for the same goal
        } else {
            CVector3 to = goalPosition - t.position;
            h = std::sqrt(to.SquaredLength());
        }
        float gNew = g + d.cost;
        float fNew = gNew + h;
        // A NaN price or estimate cannot be ordered: the edge is refused.
        if (std::isnan(fNew))
            continue;
        if (seen) {
            if (!(fNew < state.f))
                continue;
            if (state.slot != kClosed)
                RemoveOpen(e, state.slot);
        }
        t.g = gNew;
        t.h = h;
        t.f = fNew;
        t.parentVertex = v;
        t.parentEdge = edge;
        state.f = fNew;
        PushOpen(e, target->index, fNew);
        // Most opened vertices are expanded soon: start fetching their edge lists.
        __builtin_prefetch(target->OutEdges());
    }
}

using ExpandFn = void (*)(Engine&, CGraphVertex*, CGraphVertex*, CEntity*);

template <Pricing P> ExpandFn SelectEstimation(const CHeuristic* h) {
    if (typeid(*h) == typeid(CHeuristicEuclidianDistance))
        return Expand<P, Estimation::kEuclidian>;
    if (typeid(*h) == typeid(CZeroHeuristic))
        return Expand<P, Estimation::kZero>;
    return Expand<P, Estimation::kVirtual>;
}

ExpandFn SelectExpansion(const CSpatialGraph* graph) {
    if (typeid(*graph->constraint) == typeid(CConstraintShortestPath))
        return SelectEstimation<Pricing::kLength>(graph->heuristic);
    return SelectEstimation<Pricing::kVirtual>(graph->heuristic);
}

void Close(Engine& e, CGraphVertex* v) {
    int32_t& slot = e.states[v->index].slot;
    RemoveOpen(e, slot);
    slot = kClosed;
}

CGraphVertex* FirstOpen(const Engine& e) {
    return e.graph->GetVertex(e.heap[0].vertex);
}

// Start and goal must be vertices of the graph: the pools are indexed by vertex index.
bool ValidArguments(CSpatialGraph* graph, CPathBuffer* buffer, CGraphVertex* start,
                    CGraphVertex* goal) {
    return graph && buffer && start && goal && graph->heuristic && graph->constraint &&
           graph->GetVertex(start->index) == start && graph->GetVertex(goal->index) == goal;
}

float CheckInterval(float budget, float prudence, float deviation, float mean) {
    float perExpansion = prudence * deviation + mean;
    return perExpansion == 0.0f ? 1.0f : budget / perExpansion;
}

void Fold(uint32_t& count, float& mean, float& deviation, uint32_t n, float elapsed) {
    uint64_t total = static_cast<uint64_t>(count) + n;
    if (total == 0)
        return;
    float c = static_cast<float>(count);
    float t = static_cast<float>(total);
    float m = (c * mean + elapsed) / t;
    deviation = (c * deviation + std::fabs(static_cast<float>(n) * m - elapsed)) / t;
    mean = m;
    count = total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
}

} // namespace

bool AstarAllocatePools(int32_t n) {
    AstarFreePools();
    if (n <= 0)
        return true;
    Engine& e = g_engine;
    e.heap = AllocateArray<OpenEntry>(static_cast<std::size_t>(n));
    e.states = AllocateArray<VertexState>(static_cast<std::size_t>(n));
    if (!e.heap || !e.states) {
        AstarFreePools();
        return false;
    }
    e.size = n;
    return true;
}

void AstarFreePools() {
    Engine& e = g_engine;
    CancelSuspended(e);
    LibraryFree(e.heap);
    LibraryFree(e.states);
    e.heap = nullptr;
    e.states = nullptr;
    e.size = 0;
    e.open = 0;
    e.stamp = 0;
    e.graph = nullptr;
}

void AstarForgetVertex(const CGraphVertex* vertex) {
    Engine& e = g_engine;
    if (e.markedStart == vertex) {
        e.markedStart = nullptr;
        e.suspended = false;
    }
    if (e.savedStart == vertex || e.savedGoal == vertex)
        e.suspended = false;
}

// Parent links may name the edge, and a vertex reached by the search goes only with the edges
// that reach it: the suspended search cannot go on.
void AstarForgetEdge(const CGraphEdge* edge) {
    Engine& e = g_engine;
    if (e.suspended && e.savedGraph->GetEdge(edge->index) == edge)
        CancelSuspended(e);
}

int32_t AstarGetPoolSize() {
    return g_engine.size;
}

bool AstarBuildPath(CSpatialGraph* graph, CPathBuffer* buffer, CGraphVertex* goal) {
    buffer->graph = graph;
    int32_t n = 0;
    const int32_t vertexCount = graph->GetVertexCount();
    for (CGraphVertex* v = goal; !v->data.startMarker; v = v->data.parentVertex) {
        if (++n >= vertexCount || !v->data.parentVertex) {
            buffer->count = 0;
            return false;
        }
    }
    const int32_t capacity = buffer->capacity;
    buffer->truncated = n + 1 > capacity;
    buffer->count = buffer->truncated ? capacity : n + 1;
    if (buffer->count >= 1) {
        int32_t last = buffer->count - 1;
        buffer->vertexIndices[last] = goal->index;
        buffer->edgeIndices[last] = -1;
        buffer->positions[last] = goal->data.position;
        buffer->pathObjects[last] = nullptr;
    }
    CGraphVertex* v = goal;
    int32_t remaining = n;
    // Edges beyond the stored points only add their lengths.
    while (remaining > capacity) {
        buffer->cost += v->data.parentEdge->data.length;
        v = v->data.parentVertex;
        --remaining;
        if (v->data.startMarker) {
            v->data.startMarker = 0;
            if (g_engine.markedStart == v)
                g_engine.markedStart = nullptr;
            return true;
        }
    }
    for (int32_t i = remaining - 1; i >= 0; --i) {
        CGraphVertex* parent = v->data.parentVertex;
        CGraphEdge* edge = v->data.parentEdge;
        buffer->vertexIndices[i] = parent->index;
        buffer->positions[i] = parent->data.position;
        buffer->edgeIndices[i] = edge->index;
        buffer->pathObjects[i] = edge->data.pathObject;
        v = parent;
    }
    v->data.startMarker = 0;
    g_engine.markedStart = nullptr;
    return true;
}

bool AstarSearch(CSpatialGraph* graph, CPathBuffer* buffer, CGraphVertex* start, CGraphVertex* goal,
                 CEntity* traverser) {
    Engine& e = g_engine;
    CancelSuspended(e);
    if (!ValidArguments(graph, buffer, start, goal) || !PoolsFit(e, graph))
        return false;
    if (!Prepare(e, graph, start, goal, traverser))
        return false;
    const int32_t goalIndex = goal->index;
    const ExpandFn expand = SelectExpansion(graph);
    while (e.open > 0) {
        CGraphVertex* v = FirstOpen(e);
        if (v->index == goalIndex) {
            if (AstarBuildPath(graph, buffer, goal))
                return true;
            start->data.startMarker = 0;
            return false;
        }
        expand(e, v, goal, traverser);
        Close(e, v);
    }
    start->data.startMarker = 0;
    return false;
}

int32_t AstarSearchTimeSliced(CSpatialGraph* graph, CPathBuffer* buffer, CGraphVertex* start,
                              CGraphVertex* goal, CEntity* traverser, uint32_t& count, float& mean,
                              float& deviation, float prudence, float budget, bool restart) {
    Engine& e = g_engine;
    if (!ValidArguments(graph, buffer, start, goal))
        return kAstarNoPath;
    float remaining = budget;
    float t0 = ReadHostClock();
    float interval = CheckInterval(budget, prudence, deviation, mean);

    // A graph grown past the pools since the last slice is not resumed (nor searched).
    bool resume = !restart && e.suspended && PoolsFit(e, graph) && e.markedStart == start &&
                  e.savedGraph == graph && e.savedStart == start && e.savedGoal == goal &&
                  e.savedTraverser == traverser && e.savedHeuristic == graph->heuristic &&
                  e.savedConstraint == graph->constraint;
    if (!resume) {
        CancelSuspended(e);
        if (!PoolsFit(e, graph) || !Prepare(e, graph, start, goal, traverser))
            return kAstarNoPath;
        e.markedStart = start;
    }

    const int32_t goalIndex = goal->index;
    const ExpandFn expand = SelectExpansion(graph);
    uint32_t n = 0;
    while (e.open > 0) {
        CGraphVertex* v = FirstOpen(e);
        if (v->index == goalIndex) {
            bool built = AstarBuildPath(graph, buffer, goal);
            if (built)
                e.suspended = false;
            Fold(count, mean, deviation, n, ReadHostClock() - t0);
            return built ? kAstarPathFound : kAstarNoPath;
        }
        expand(e, v, goal, traverser);
        Close(e, v);
        if (static_cast<float>(++n) < interval)
            continue;
        float now = ReadHostClock();
        float elapsed = now - t0;
        Fold(count, mean, deviation, n, elapsed);
        if (elapsed < remaining) {
            remaining -= elapsed;
            interval = CheckInterval(remaining, prudence, deviation, mean);
            t0 = now;
            n = 0;
            continue;
        }
        e.suspended = true;
        e.savedGraph = graph;
        e.savedStart = start;
        e.savedGoal = goal;
        e.savedTraverser = traverser;
        e.savedHeuristic = graph->heuristic;
        e.savedConstraint = graph->constraint;
        return kAstarSuspended;
    }
    e.suspended = false;
    ClearMarkedStart(e);
    start->data.startMarker = 0;
    return kAstarNoPath;
}

} // namespace Zelm
