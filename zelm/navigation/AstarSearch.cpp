#include "zelm/navigation/AstarSearch.h"

#include "zelm/core/Library.h"
#include "zelm/core/Memory.h"
#include "zelm/navigation/AstarLayout.h"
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

// Per vertex index: the search that last touched it, its heap slot or kClosed, and its search
// values, which reach the vertex itself at the next flush.
struct VertexState {
    uint32_t stamp;
    int32_t slot;
    float f;
    float g;
    float h;
    int32_t parent;
    // The parent edge's slot in the layout.
    int32_t parentSlot;
    int32_t unused;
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
    CAstarLayout* layout = nullptr;
    // Vertices whose values changed since the last flush (repeats allowed), and every vertex
    // this search reached.
    int32_t* dirty = nullptr;
    int32_t dirtyCount = 0;
    int32_t* touched = nullptr;
    int32_t touchedCount = 0;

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

// Writes the values of the vertices changed since the last flush into the vertices.
void Flush(Engine& e) {
    const CSpatialGraph* graph = e.graph;
    const int32_t n = e.dirtyCount;
    if (n == 0)
        return;
    constexpr int32_t kAhead = 8;
    for (int32_t i = 0; i < n && i < kAhead; ++i)
        __builtin_prefetch(&graph->GetVertex(e.dirty[i])->data.f, 1);
    CGraphEdge* const* edges = e.layout->edges;
    for (int32_t i = 0; i < n; ++i) {
        if (i + kAhead < n) {
            const int32_t ahead = e.dirty[i + kAhead];
            __builtin_prefetch(&graph->GetVertex(ahead)->data.f, 1);
            __builtin_prefetch(&edges[e.states[ahead].parentSlot]);
        }
        const VertexState& state = e.states[e.dirty[i]];
        CVertexData& d = graph->GetVertex(e.dirty[i])->data;
        d.f = state.f;
        d.g = state.g;
        d.h = state.h;
        d.parentVertex = graph->GetVertex(state.parent);
        d.parentEdge = edges[state.parentSlot];
    }
    e.dirtyCount = 0;
}

void MarkDirty(Engine& e, int32_t vertex) {
    if (e.dirtyCount == e.size)
        Flush(e);
    e.dirty[e.dirtyCount++] = vertex;
}

// Brings the layout up to date after the graph changed under the search (by a callback, or
// between slices); false when it cannot be made or no longer fits the pools.
bool Relayout(Engine& e) {
    return e.layout->Update(*e.graph) && PoolsFit(e, e.graph);
}

// Empties both lists and opens the start; false when the heuristic refuses it.
bool Prepare(Engine& e, CSpatialGraph* graph, CGraphVertex* start, CGraphVertex* goal,
             CEntity* traverser) {
    e.graph = graph;
    e.open = 0;
    e.order = 0;
    e.dirtyCount = 0;
    e.touchedCount = 0;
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
    VertexState& state = e.states[start->index];
    state.f = s.f;
    state.g = s.g;
    state.h = s.h;
    e.touched[e.touchedCount++] = start->index;
    PushOpen(e, start->index, s.f);
    return true;
}

// How edges are priced and vertices estimated: through the virtual operations, or inline for
// the library's own classes (exact class only), which give the same values.
enum class Pricing { kVirtual, kLength };
enum class Estimation { kVirtual, kEuclidian, kZero };

// Relaxes every usable out-edge of vertex v; false when the graph changed under a callback
// so that the search cannot go on.
template <Pricing P, Estimation E>
bool Expand(Engine& e, int32_t v, CGraphVertex* goal, CEntity* traverser) {
    CSpatialGraph* graph = e.graph;
    CAstarLayout* layout = e.layout;
    const int32_t goalIndex = goal->index;
    CAstarLayout::Position to = layout->positions[goalIndex];
    const float g = e.states[v].g;
    int32_t k = layout->first[v];
    int32_t end = layout->first[v + 1];
    // The targets' states lie apart in memory: ask for all of them at once.
    for (int32_t i = k; i < end; ++i) {
        const uint32_t t = layout->slots[i].word & CAstarLayout::kTargetMask;
        __builtin_prefetch(&e.states[t]);
        if (E == Estimation::kEuclidian)
            __builtin_prefetch(&layout->positions[t]);
    }
    CAstarLayout::Slot slot;
    // After a callback about the edge at slot k: the layout is remade if the graph changed, and
    // the walk goes on at the same place of the out-edge array. False when v's out-edges
    // themselves changed, or the layout cannot be remade.
    auto callbackDone = [&](const CGraphEdge* asked) {
        if (layout->IsCurrent(*graph))
            return true;
        const int32_t at = k - layout->first[v];
        if (!Relayout(e))
            return false;
        k = layout->first[v] + at;
        end = layout->first[v + 1];
        if (k >= end || layout->edges[k] != asked)
            return false;
        slot = layout->slots[k];
        to = layout->positions[goalIndex];
        return true;
    };
    for (; k < end; ++k) {
        slot = layout->slots[k];
        float cost;
        if (P == Pricing::kLength && !(slot.word & CAstarLayout::kRead)) {
            if (slot.word & CAstarLayout::kCostDiffers) {
                layout->edges[k]->data.cost = slot.length;
                layout->slots[k].word = slot.word & ~CAstarLayout::kCostDiffers;
            }
            cost = slot.length;
        } else {
            CGraphEdge* edge = layout->edges[k];
            CEdgeData& d = edge->data;
            if (d.disabled == 1)
                continue;
            bool usable;
            if (d.pathObject) {
                Flush(e);
                usable = d.pathObject->CanTraverse(traverser, edge, graph->constraint, d.cost);
                if (!callbackDone(edge))
                    return false;
            } else if (P == Pricing::kLength) {
                if (d.cost != d.length)
                    d.cost = d.length;
                usable = true;
            } else {
                Flush(e);
                usable = graph->constraint->GetEdgeCost(traverser, edge, d.cost);
                if (!callbackDone(edge))
                    return false;
            }
            if (usable && d.cost < 0.0f)
                d.cost = 0.0f;
            // A plain edge priced by the constraint: the next shortest-path search knows
            // whether it must write the length back.
            if (P == Pricing::kVirtual && !d.pathObject) {
                uint32_t& word = layout->slots[k].word;
                word = d.cost != d.length ? word | CAstarLayout::kCostDiffers
                                          : word & ~CAstarLayout::kCostDiffers;
            }
            if (!usable)
                continue;
            cost = d.cost;
        }
        const int32_t target = static_cast<int32_t>(slot.word & CAstarLayout::kTargetMask);
        VertexState& state = e.states[target];
        const bool seen = state.stamp == e.stamp;
        float h;
        if (E == Estimation::kVirtual) {
            Flush(e);
            const CGraphEdge* asked = layout->edges[k];
            CGraphVertex* vertex = graph->GetVertex(target);
            const bool estimated = graph->heuristic->Estimate(traverser, vertex, goal, h);
            if (!callbackDone(asked))
                return false;
            if (!estimated)
                continue;
        } else if (E == Estimation::kZero) {
            h = 0.0f;
        } else if (seen) {
            h = state.h; // this search's estimate for the same goal
        } else {
            const CAstarLayout::Position& p = layout->positions[target];
            const float dx = to.x - p.x, dy = to.y - p.y, dz = to.z - p.z;
            h = std::sqrt(dx * dx + dy * dy + dz * dz);
        }
        const float gNew = g + cost;
        const float fNew = gNew + h;
        // A NaN price or estimate cannot be ordered: the edge is refused.
        if (std::isnan(fNew))
            continue;
        if (seen) {
            if (!(fNew < state.f))
                continue;
            if (state.slot != kClosed)
                RemoveOpen(e, state.slot);
        } else {
            e.touched[e.touchedCount++] = target;
        }
        state.g = gNew;
        state.h = h;
        state.f = fNew;
        state.parent = v;
        state.parentSlot = k;
        MarkDirty(e, target);
        PushOpen(e, target, fNew);
        // Most opened vertices are expanded soon: start fetching their out-edges.
        __builtin_prefetch(&layout->slots[layout->first[target]]);
    }
    return true;
}

using ExpandFn = bool (*)(Engine&, int32_t, CGraphVertex*, CEntity*);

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

void Close(Engine& e, int32_t v) {
    int32_t& slot = e.states[v].slot;
    RemoveOpen(e, slot);
    slot = kClosed;
}

// Start and goal must be vertices of the graph: the pools are indexed by vertex index.
bool ValidArguments(CSpatialGraph* graph, CPathBuffer* buffer, CGraphVertex* start,
                    CGraphVertex* goal) {
    return graph && buffer && start && goal && graph->heuristic && graph->constraint &&
           graph->GetVertex(start->index) == start && graph->GetVertex(goal->index) == goal;
}

// The graph's layout, up to date; false when it cannot be made.
bool UseLayout(Engine& e, CSpatialGraph* graph) {
    e.graph = graph;
    e.layout = graph->GetAstarLayout();
    return e.layout && e.layout->Update(*graph);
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
    e.dirty = AllocateArray<int32_t>(static_cast<std::size_t>(n));
    e.touched = AllocateArray<int32_t>(static_cast<std::size_t>(n));
    if (!e.heap || !e.states || !e.dirty || !e.touched) {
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
    LibraryFree(e.dirty);
    LibraryFree(e.touched);
    e.heap = nullptr;
    e.states = nullptr;
    e.dirty = nullptr;
    e.touched = nullptr;
    e.size = 0;
    e.open = 0;
    e.stamp = 0;
    e.dirtyCount = 0;
    e.touchedCount = 0;
    e.graph = nullptr;
    e.layout = nullptr;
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

void AstarForgetVertexOrder(const CSpatialGraph* graph) {
    Engine& e = g_engine;
    if (e.suspended && e.savedGraph == graph)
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
    if (!ValidArguments(graph, buffer, start, goal) || !PoolsFit(e, graph) || !UseLayout(e, graph))
        return false;
    if (!Prepare(e, graph, start, goal, traverser))
        return false;
    const int32_t goalIndex = goal->index;
    const ExpandFn expand = SelectExpansion(graph);
    while (e.open > 0) {
        const int32_t v = e.heap[0].vertex;
        if (v == goalIndex) {
            Flush(e);
            if (AstarBuildPath(graph, buffer, goal))
                return true;
            start->data.startMarker = 0;
            return false;
        }
        if (!expand(e, v, goal, traverser))
            break;
        Close(e, v);
    }
    Flush(e);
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
    if (resume) {
        if (!UseLayout(e, graph)) {
            CancelSuspended(e);
            return kAstarNoPath;
        }
        // What was written into the reached vertices meanwhile is what the search goes on
        // with.
        for (int32_t i = 0; i < e.touchedCount; ++i) {
            const int32_t index = e.touched[i];
            if (const CGraphVertex* v = graph->GetVertex(index)) {
                e.states[index].g = v->data.g;
                e.states[index].h = v->data.h;
            }
        }
    } else {
        CancelSuspended(e);
        if (!PoolsFit(e, graph) || !UseLayout(e, graph) ||
            !Prepare(e, graph, start, goal, traverser))
            return kAstarNoPath;
        e.markedStart = start;
    }

    const int32_t goalIndex = goal->index;
    const ExpandFn expand = SelectExpansion(graph);
    uint32_t n = 0;
    while (e.open > 0) {
        const int32_t v = e.heap[0].vertex;
        if (v == goalIndex) {
            Flush(e);
            bool built = AstarBuildPath(graph, buffer, goal);
            if (built)
                e.suspended = false;
            Fold(count, mean, deviation, n, ReadHostClock() - t0);
            return built ? kAstarPathFound : kAstarNoPath;
        }
        if (!expand(e, v, goal, traverser))
            break;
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
        Flush(e);
        e.suspended = true;
        e.savedGraph = graph;
        e.savedStart = start;
        e.savedGoal = goal;
        e.savedTraverser = traverser;
        e.savedHeuristic = graph->heuristic;
        e.savedConstraint = graph->constraint;
        return kAstarSuspended;
    }
    Flush(e);
    e.suspended = false;
    ClearMarkedStart(e);
    start->data.startMarker = 0;
    return kAstarNoPath;
}

} // namespace Zelm
