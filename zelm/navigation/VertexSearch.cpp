/*
 * Finds the vertex a position belongs to, either the nearest by city-block distance or the nearest
 * an entity can pass to. Each question has a plain walk over the graph and a ring search over a
 * CVertexGrid that must return the same vertex. The entry points without a grid argument get the
 * graph's own grid from CurrentGrid and walk while there is none to use. A third search ranks
 * candidates from a prepared table, and path buffers are drawn here for debugging. Visitors,
 * candidate array and grid scratch are shared storage, so searches must run one at a time.
 */
#include "zelm/navigation/VertexSearch.h"

#include "zelm/core/AiWorld.h"
#include "zelm/core/Attributes.h"
#include "zelm/core/Entity.h"
#include "zelm/core/Library.h"
#include "zelm/navigation/FindNearestData.h"
#include "zelm/navigation/PathBuffer.h"
#include "zelm/navigation/SpatialGraph.h"
#include "zelm/navigation/VertexGrid.h"

#include <algorithm>
#include <cmath>

namespace Zelm {

namespace {

constexpr uint32_t kMaxCandidates = 1000;

bool Skipped(const CGraphVertex* v, bool withoutOut, bool withoutIn) {
    return (withoutOut && v->GetOutEdgeCount() == 0) || (withoutIn && v->GetInEdgeCount() == 0);
}

float WidthOf(const CEntity* entity) {
    const CAttributeObject* a = entity ? entity->GetAttribute(&CEntityWidth::s_classInfo) : nullptr;
    return a ? static_cast<const CEntityWidth*>(a)->value : 0.0f;
}

// Without a world the result is 0, which makes the stop distance 0 and turns the early stop off.
float OneMeterFor(const CEntity* entity) {
    const CAiWorld* world = entity && entity->GetWorld() ? entity->GetWorld() : GetCurrentWorld();
    return world ? world->GetOneMeter() : 0.0f;
}

float CityBlock(float x, float y, float z, const CVector3& to) {
    return std::fabs(x - to.x) + std::fabs(y - to.y) + std::fabs(z - to.z);
}

// The walk and the grid search both measure with this and CityBlock, because ties and limits must
// come out the same in both.
float Squared(float x, float y, float z, const CVector3& to) {
    const float dx = x - to.x, dy = y - to.y, dz = z - to.z;
    return dx * dx + dy * dy + dz * dz;
}

bool IsFinite(const CVector3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// What FindLocallyVisibleVertex filters and stops on.
struct VisibleQuery {
    CVector3 position{0.0f, 0.0f, 0.0f};
    CEntity* entity = nullptr;
    float height = -1.0f, radius2 = 0.0f, stop2 = 0.0f, width = 0.0f;
    bool withoutOut = false, withoutIn = false;

    // In range, allowed by the flags and inside the height band.
    bool Considers(const CGraphVertex* v, float y, float d2) const {
        // Negated so that a NaN distance counts as out of range, which the grid search relies on
        // when non-finite vertices are left out.
        if (!(d2 < radius2) || Skipped(v, withoutOut, withoutIn))
            return false;
        // With height 2 and a position at y 10, vertices from y 6 to y 13 are kept, both ends
        // included.
        return height == -1.0f ||
               !(position.y - y > 2.0f * height || y - position.y > 1.5f * height);
    }
    bool Passes(const CGraphVertex* v) const {
        return TestPassability(position, v->data.position, entity, 2, width);
    }
};

VisibleQuery MakeVisibleQuery(CSpatialGraph& graph, const CVector3& position, CEntity* entity,
                              float heightTolerance, bool skipWithoutOutEdges,
                              bool skipWithoutInEdges) {
    VisibleQuery q;
    const float r = graph.GetCoverageDistance();
    const float stop = 0.1f * OneMeterFor(entity);
    q.position = position;
    q.entity = entity;
    q.height = heightTolerance;
    q.radius2 = r * r;
    q.stop2 = stop * stop;
    q.width = WidthOf(entity);
    q.withoutOut = skipWithoutOutEdges;
    q.withoutIn = skipWithoutInEdges;
    return q;
}

class CNearestSearch : public CGraphVisitor {
public:
    CVector3 position{0.0f, 0.0f, 0.0f};
    bool withoutOut = false, withoutIn = false;
    CGraphVertex* best = nullptr;
    float bestDistance = 0.0f;

    // The strict comparison keeps the first vertex among equals, and bestDistance means nothing
    // while best is null. A distance of 0 cannot be beaten, so the walk ends there.
    bool VisitVertex(CGraphVertex* v) override {
        if (Skipped(v, withoutOut, withoutIn))
            return true;
        const CVector3& p = v->data.position;
        float d = CityBlock(p.x, p.y, p.z, position);
        if (!best || d < bestDistance) {
            best = v;
            bestDistance = d;
            if (d == 0.0f)
                return false;
        }
        return true;
    }
};

class CVisibleSearch : public CGraphVisitor {
public:
    VisibleQuery query;
    bool testPassage = true;
    CGraphVertex* best = nullptr;
    float bestDistance = 0.0f;

    // Passability is asked last, and only of a vertex that would replace the best so far.
    // Returning false ends the walk at the first accepted vertex nearer than the stop distance,
    // even if a later one is nearer still.
    bool VisitVertex(CGraphVertex* v) override {
        const CVector3& p = v->data.position;
        float d2 = Squared(p.x, p.y, p.z, query.position);
        if (!query.Considers(v, p.y, d2))
            return true;
        if (best && !(d2 < bestDistance))
            return true;
        if (testPassage && !query.Passes(v))
            return true;
        best = v;
        bestDistance = d2;
        return !(d2 < query.stop2);
    }
};

// Refilled at the start of each search, so a walk must not begin while another is using the same
// object.
CNearestSearch g_nearest;
CVisibleSearch g_visible;

struct Candidate {
    float distance;
    int32_t order;
    int32_t vertex;
};
Candidate g_candidates[kMaxCandidates];

CGraphVertex* ScanVisible(CSpatialGraph& graph, const VisibleQuery& query) {
    CVisibleSearch& s = g_visible;
    s.query = query;
    s.testPassage = true;
    s.best = nullptr;
    CGraphVisitor::VisitVertices(s, graph);
    // Nothing was passable: a second walk applies the same filters without the passage test, and
    // the stop distance ends it too.
    if (!s.best) {
        s.testPassage = false;
        CGraphVisitor::VisitVertices(s, graph);
    }
    return s.best;
}

// The walk in index order keeps the nearest passable vertex, lower index first among equals,
// unless a passable vertex nearer than the stop distance comes first: then the first such.
// So with answers fixed per vertex, the result is the lowest-index passable vertex nearer than
// the stop distance, else the nearest passable one; without any, the same among all those
// considered. Here the vertices nearer than the stop distance are tested in index order, then
// the others nearest first, each at most once.
CGraphVertex* GridVisible(CVertexGrid& grid, CSpatialGraph& graph, const VisibleQuery& q) {
    using Entry = CVertexGrid::Entry;
    using Item = CVertexGrid::Candidate;
    // Both lists share the scratch array, which has room for twice the entries. A vertex goes into
    // one of them, once at most, so neither half can overflow.
    Item* near = grid.GetScratch();
    Item* heap = near + grid.GetEntryCount();
    int32_t nearCount = 0, heapCount = 0;
    // Standard heaps keep the greatest item in front, so the order is reversed to bring out the
    // nearest, lower index first among equals.
    auto after = [](const Item& a, const Item& b) {
        return a.distance > b.distance || (a.distance == b.distance && a.vertex > b.vertex);
    };
    auto visit = [&](const Entry& e) {
        const float d2 = Squared(e.x, e.y, e.z, q.position);
        if (!(d2 < q.radius2))
            return;
        const CGraphVertex* v = graph.GetVertex(e.vertex);
        if (!q.Considers(v, e.y, d2))
            return;
        if (d2 < q.stop2) {
            near[nearCount++] = {d2, e.vertex};
        } else {
            heap[heapCount++] = {d2, e.vertex};
            std::push_heap(heap, heap + heapCount, after);
        }
    };
    CVertexGrid::CRings rings(grid, q.position);
    if (q.stop2 > 0.0f) {
        // All considered vertices nearer than the stop distance must be collected before the sort,
        // since the lowest index may sit in a later ring. Once the bound reaches the limit no
        // later ring can add to near; farther vertices met on the way already wait in the heap.
        const double limit = std::min(q.stop2, q.radius2);
        while (!rings.Done() && !(rings.SquaredBound() >= limit))
            rings.Next(visit);
        std::sort(near, near + nearCount,
                  [](const Item& a, const Item& b) { return a.vertex < b.vertex; });
        for (int32_t i = 0; i < nearCount; ++i) {
            CGraphVertex* v = graph.GetVertex(near[i].vertex);
            if (q.Passes(v))
                return v;
        }
    }
    CGraphVertex* nearest = nullptr;
    for (;;) {
        // A vertex leaves the heap only when nothing unvisited can be as near. At squared distance
        // 9 it waits while the bound is 4 and goes once the bound is 25. The comparison is strict
        // because an equally distant vertex of lower index may still be unvisited.
        if (heapCount > 0 && (rings.Done() || heap[0].distance < rings.SquaredBound())) {
            std::pop_heap(heap, heap + heapCount, after);
            CGraphVertex* v = graph.GetVertex(heap[--heapCount].vertex);
            if (!nearest)
                nearest = v;
            if (q.Passes(v))
                return v;
            continue;
        }
        // An empty heap alone is not the end: rings that may still hold vertices in range have to
        // be visited first.
        if (heapCount == 0 && (rings.Done() || rings.SquaredBound() >= q.radius2))
            break;
        rings.Next(visit);
    }
    // Nothing passed. near is sorted by index, so its front is where the walk without passage
    // tests would have stopped.
    return nearCount > 0 ? graph.GetVertex(near[0].vertex) : nearest;
}

CGraphVertex* GridNearest(const CVertexGrid& grid, CSpatialGraph& graph, const CVector3& position,
                          bool withoutOut, bool withoutIn) {
    CGraphVertex* best = nullptr;
    float bestDistance = 0.0f;
    int32_t bestIndex = -1;
    auto visit = [&](const CVertexGrid::Entry& e) {
        const float d = CityBlock(e.x, e.y, e.z, position);
        // Cells are not met in index order, so equal distances need the index compared, which the
        // walk gets from its order.
        if (best && !(d < bestDistance || (d == bestDistance && e.vertex < bestIndex)))
            return;
        CGraphVertex* v = graph.GetVertex(e.vertex);
        if (Skipped(v, withoutOut, withoutIn))
            return;
        best = v;
        bestDistance = d;
        bestIndex = e.vertex;
    };
    CVertexGrid::CRings rings(grid, position);
    // The first ring is visited unconditionally. A best at exactly the bound is not enough, since
    // an equal with a lower index might follow. If every vertex is skipped, all rings are visited
    // and the result is null.
    do
        rings.Next(visit);
    while (!rings.Done() && !(best && bestDistance < rings.CityBlockBound()));
    return best;
}

// Smaller graphs are walked: it costs about what finding the cells does.
constexpr int32_t kGridFrom = 64;

// The graph's grid when it is current, or null to walk every vertex.
CVertexGrid* CurrentGrid(CSpatialGraph& graph) {
    if (graph.GetVertexCount() < kGridFrom)
        return nullptr;
    if (!graph.vertexGrid)
        graph.vertexGrid.reset(new CVertexGrid);
    CVertexGrid* grid = graph.vertexGrid.get();
    return grid && grid->Follow(graph) ? grid : nullptr;
}

} // namespace

CGraphVertex* ScanNearestVertex(CSpatialGraph* graph, const CVector3& position,
                                bool skipWithoutOutEdges, bool skipWithoutInEdges) {
    if (!graph)
        return nullptr;
    CNearestSearch& s = g_nearest;
    s.position = position;
    s.withoutOut = skipWithoutOutEdges;
    s.withoutIn = skipWithoutInEdges;
    s.best = nullptr;
    CGraphVisitor::VisitVertices(s, *graph);
    return s.best;
}

CGraphVertex* ScanLocallyVisibleVertex(CSpatialGraph* graph, const CVector3& position,
                                       CEntity* entity, float heightTolerance,
                                       bool skipWithoutOutEdges, bool skipWithoutInEdges) {
    if (!graph)
        return nullptr;
    return ScanVisible(*graph, MakeVisibleQuery(*graph, position, entity, heightTolerance,
                                                skipWithoutOutEdges, skipWithoutInEdges));
}

CGraphVertex* FindNearestVertex(CVertexGrid& grid, CSpatialGraph* graph, const CVector3& position,
                                bool skipWithoutOutEdges, bool skipWithoutInEdges) {
    if (!graph)
        return nullptr;
    // A vertex with a non-finite coordinate is missing from the grid, yet the walk can return it,
    // for instance when the flags skip all others. Only IsBuilt is checked, so the caller must
    // pass a grid that matches the graph's present vertices.
    if (!grid.IsBuilt() || grid.GetNonFiniteCount() != 0 || !IsFinite(position))
        return ScanNearestVertex(graph, position, skipWithoutOutEdges, skipWithoutInEdges);
    return GridNearest(grid, *graph, position, skipWithoutOutEdges, skipWithoutInEdges);
}

CGraphVertex* FindLocallyVisibleVertex(CVertexGrid& grid, CSpatialGraph* graph,
                                       const CVector3& position, CEntity* entity,
                                       float heightTolerance, bool skipWithoutOutEdges,
                                       bool skipWithoutInEdges) {
    if (!graph)
        return nullptr;
    const VisibleQuery q = MakeVisibleQuery(*graph, position, entity, heightTolerance,
                                            skipWithoutOutEdges, skipWithoutInEdges);
    // A vertex with a non-finite coordinate is never in range, so the grid leaves out nothing.
    if (!grid.IsBuilt() || !IsFinite(position))
        return ScanVisible(*graph, q);
    return GridVisible(grid, *graph, q);
}

CGraphVertex* FindNearestVertex(CSpatialGraph* graph, const CVector3& position,
                                bool skipWithoutOutEdges, bool skipWithoutInEdges) {
    if (!graph)
        return nullptr;
    if (CVertexGrid* grid = CurrentGrid(*graph))
        return FindNearestVertex(*grid, graph, position, skipWithoutOutEdges, skipWithoutInEdges);
    return ScanNearestVertex(graph, position, skipWithoutOutEdges, skipWithoutInEdges);
}

CGraphVertex* FindLocallyVisibleVertex(CSpatialGraph* graph, const CVector3& position,
                                       CEntity* entity, float heightTolerance,
                                       bool skipWithoutOutEdges, bool skipWithoutInEdges) {
    if (!graph)
        return nullptr;
    if (CVertexGrid* grid = CurrentGrid(*graph))
        return FindLocallyVisibleVertex(*grid, graph, position, entity, heightTolerance,
                                        skipWithoutOutEdges, skipWithoutInEdges);
    return ScanLocallyVisibleVertex(graph, position, entity, heightTolerance, skipWithoutOutEdges,
                                    skipWithoutInEdges);
}

CGraphVertex* FindNearestVertexOpt(const CVector3& position, CEntity* entity, float verticalRange,
                                   CFindNearestData* data, bool skipWithoutOutEdges,
                                   bool skipWithoutInEdges) {
    CSpatialGraph* graph = data ? data->GetGraph() : nullptr;
    if (!graph)
        return nullptr;
    const int32_t* list = nullptr;
    uint32_t count = data->GetCandidates(position, verticalRange, list);
    // The cut comes before the sort: of 1,500 listed, the last 500 are dropped whatever their
    // distance.
    if (count > kMaxCandidates)
        count = kMaxCandidates;
    uint32_t used = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const CGraphVertex* v = graph->GetVertex(list[i]);
        if (!v)
            continue;
        float d2 = SquaredDistance(position, v->data.position);
        // NaN would break the ordering std::sort requires, so it becomes infinity and sorts last.
        g_candidates[used++] = {std::isnan(d2) ? INFINITY : d2, static_cast<int32_t>(i), list[i]};
    }
    std::sort(g_candidates, g_candidates + used, [](const Candidate& a, const Candidate& b) {
        return a.distance < b.distance || (a.distance == b.distance && a.order < b.order);
    });
    const float width = WidthOf(entity);
    CGraphVertex* fallback = nullptr;
    for (uint32_t i = 0; i < used; ++i) {
        CGraphVertex* v = graph->GetVertex(g_candidates[i].vertex);
        if (Skipped(v, skipWithoutOutEdges, skipWithoutInEdges))
            continue;
        if (TestPassability(position, v->data.position, entity, 2, width))
            return v;
        // The nearest vertex the flags allow, returned when no candidate passes; range is left to
        // the table's list.
        if (!fallback)
            fallback = v;
    }
    return fallback;
}

// A count of 3 draws two crosses with a line onward from each, then the last cross in its own
// colour. pathObjects[i] picks the colour of the line leaving position i, and a count of 0 draws
// nothing.
void CPathBuffer::DebugDraw() const {
    for (int32_t i = 0; i + 1 < count; ++i) {
        DrawDebugCross(positions[i], 0, 255, 255);
        if (pathObjects[i])
            DrawDebugLine(positions[i], positions[i + 1], 50, 175, 50);
        else
            DrawDebugLine(positions[i], positions[i + 1], 255, 255, 255);
    }
    if (count >= 1)
        DrawDebugCross(positions[count - 1], 0, 255, 0);
}

} // namespace Zelm
