// Neighbour edges, edge simplification and the walked arcs.
#include "zelm/agents/GraphGenData.h"
#include "zelm/agents/GraphGenerator.h"
#include "zelm/core/Attributes.h"
#include "zelm/core/Entity.h"
#include "zelm/core/Library.h"
#include "zelm/navigation/SpatialGraph.h"

#include <initializer_list>

namespace Zelm {

// Looks at every ordered pair of vertices, so a pair is tested once from each side, and either
// success joins it both ways. ConnectVertices leaves an edge that exists already as it is, so the
// second visit makes no duplicate and a seed edge keeps its mark.
void CGraphGeneratorAgent::ConnectNeighbours(bool passability) {
    GraphGeneratorState& s = GetGraphGeneratorState();
    CSpatialGraph* graph = s.graph;
    if (!graph)
        return;
    for (int32_t i = 0; i <= graph->GetHighestVertexIndex(); ++i) {
        CGraphVertex* v = graph->GetVertex(i);
        if (!v)
            continue;
        CGraphGenVertex* record = VertexRecord(v);
        if (record)
            record->radius = m_workingRadius;
        const float radius = m_workingRadius;
        for (int32_t k = 0; k <= graph->GetHighestVertexIndex(); ++k) {
            CGraphVertex* w = graph->GetVertex(k);
            if (!w || w == v)
                continue;
            const CVector3& a = v->data.position;
            const CVector3& b = w->data.position;
            // The reach is a fifth more than the working radius: with a radius of 5, vertices less
            // than 6 apart can be joined. The distance is compared first because the other two
            // tests cast rays.
            if (Length(a - b) < 1.2f * radius && (!passability || CheckSegment(a, b, false)) &&
                !IsHoleBetween(a, b))
                ConnectVertices(v, w, true, false);
        }
    }
}

// Does at most one collapse per call and returns true while the phase goes on. When
// CollapseOneEdge finds nothing more, m_phaseDone is set, and the call after that clears the
// actions and returns false.
bool CGraphGeneratorAgent::SimplifyEdgesStep() {
    GraphGeneratorState& s = GetGraphGeneratorState();
    if (s.graphChanged) {
        s.graphChanged = 0;
        // Without this flag the graph comes from the file, and an empty file name ends the phase
        // at once. Seed marks live in the records and not in the graph read, so they are set again
        // after reading.
        if (!m_phaseFlags[0]) {
            if (!s.denseWithEdgesFile[0])
                return false;
            ReadGraphFile(s.denseWithEdgesFile);
            MarkSeeds();
        }
        // The marks of an earlier phase would make IsCollapsible turn down edges that this phase
        // has not looked at yet.
        for (int32_t i = 0; i <= s.graph->GetHighestEdgeIndex(); ++i)
            if (CGraphGenEdge* r = EdgeRecord(s.graph->GetEdge(i)))
                r->tested = 0;
    }
    if (!m_phaseDone) {
        m_phaseDone = CollapseOneEdge() ? 0 : 1;
        return true;
    }
    ClearOwnActions();
    return false;
}

// Joins the merged vertex to one neighbour, from merged to other when outgoing is set and the
// other way round if not. A failure is only reported through failed, which is never reset here, so
// the caller can test it after a run of calls.
void CGraphGeneratorAgent::AddEdgeTo(CGraphVertex* other, CGraphVertex* merged, bool outgoing,
                                     bool& failed) {
    GraphGeneratorState& s = GetGraphGeneratorState();
    CGraphVertex* from = outgoing ? merged : other;
    CGraphVertex* to = outgoing ? other : merged;
    CGraphEdge* edge = s.graph->GetEdge(s.graph->AddEdge(CEdgeData(), from, to, -1));
    if (!edge) {
        failed = true;
        return;
    }
    edge->data.cost = Length(other->data.position - merged->data.position);
    s.graph->NotifyEdgesChanged();
    if (CGraphGenEdge* r = EdgeRecord(edge))
        r->tested = 0;
    // The neighbourhood of other has changed, so an edge there that was turned down before may now
    // be collapsible. Clearing the marks offers all its edges to IsCollapsible again.
    for (int32_t k = 0; k < other->GetOutEdgeCount(); ++k)
        if (CGraphGenEdge* r = EdgeRecord(other->GetOutEdge(k)))
            r->tested = 0;
    for (int32_t k = 0; k < other->GetInEdgeCount(); ++k)
        if (CGraphGenEdge* r = EdgeRecord(other->GetInEdge(k)))
            r->tested = 0;
}

// Replaces both ends of the first collapsible edge by one vertex at the merge point. True means
// that the phase should go on, false that no edge was found or that the graph could not take the
// new vertex or edge.
bool CGraphGeneratorAgent::CollapseOneEdge() {
    GraphGeneratorState& s = GetGraphGeneratorState();
    // Only the explorer in slot 0 changes the graph here; the others report true and do nothing.
    if (m_slot != 0)
        return true;
    RemoveDanglingVertices();
    CGraphEdge* chosen = nullptr;
    CVector3 merge(0.0f, 0.0f, 0.0f);
    for (int32_t i = 0; i <= s.graph->GetHighestEdgeIndex() && !chosen; ++i) {
        // IsCollapsible writes merge for rejected edges too. The loop stops at the first accepted
        // edge, so merge still belongs to chosen afterwards.
        CGraphEdge* e = s.graph->GetEdge(i);
        if (e && IsCollapsible(e, merge))
            chosen = e;
    }
    if (!chosen)
        return false;
    CGraphVertex* a = chosen->source;
    CGraphVertex* b = chosen->target;
    DrawDebugLine(a->data.position, b->data.position, 0, 255, 0);
    CGraphVertex* merged = s.graph->AddVertexAtPosition(merge);
    if (!merged)
        return false;
    bool failed = false;
    for (CGraphVertex* end : {a, b}) {
        // Edges added to the merged vertex leave end's lists as they are.
        for (int32_t k = 0; k < end->GetOutEdgeCount() && !failed; ++k) {
            CGraphVertex* x = end->GetOutEdge(k)->target;
            // The edges between a and b are not carried over, since both vertices are about to be
            // removed.
            if (x != a && x != b)
                AddEdgeTo(x, merged, true, failed);
        }
        for (int32_t k = 0; k < end->GetInEdgeCount() && !failed; ++k) {
            CGraphVertex* x = end->GetInEdge(k)->source;
            if (x != a && x != b)
                AddEdgeTo(x, merged, false, failed);
        }
        if (failed)
            return false;
    }
    // The old ends go last: their edge lists are what the loops above copy from.
    s.graph->RemoveVertex(a->index);
    s.graph->RemoveVertex(b->index);
    return true;
}

// Decides whether e can shrink to its midpoint and returns that point, set to standing height, in
// merge. Every neighbour of both ends must stay reachable from there, because the collapse moves
// all their edges to that point.
bool CGraphGeneratorAgent::IsCollapsible(CGraphEdge* e, CVector3& merge) {
    CGraphVertex* a = e->source;
    CGraphVertex* b = e->target;
    merge = 0.5f * (a->data.position + b->data.position);
    CGraphGenEdge* record = EdgeRecord(e);
    if (!record || record->tested)
        return false;
    // Marked before the checks, so a rejected edge is not tried again until AddEdgeTo clears the
    // mark after a change close by.
    record->tested = 1;
    const CGraphGenVertex* ra = VertexRecord(a);
    const CGraphGenVertex* rb = VertexRecord(b);
    if (record->seed || !ra || ra->seed || !rb || rb->seed)
        return false;
    // Only an edge with a counterpart in the other direction is collapsed.
    if (!FindEdge(b, a))
        return false;
    if (IsEmptyBelow(merge))
        return false;
    const float h = m_heightAttribute ? m_heightAttribute->value : 0.0f;
    // Puts the point half the body height above the ground. With h = 2 and ground 1.4 below the
    // midpoint, y changes by 1 - 1.4 = -0.4, which leaves it 1 above the ground.
    merge.y = merge.y + 0.5f * h - RayDown(merge, 2.0f * h);
    for (CGraphVertex* end : {a, b}) {
        // The pair itself gives each end one edge out and one in, so a count of two asks for a
        // further connection each way. The end of a dead-end path is therefore never merged away.
        if (end->GetOutEdgeCount() < 2 || end->GetInEdgeCount() < 2)
            return false;
        auto reachable = [&](const CGraphVertex* x) {
            return !(Length(x->data.position - merge) > m_maxEdgeLength) &&
                   IsWalkableBetween(merge, x->data.position) &&
                   !IsHoleBetween(merge, x->data.position);
        };
        for (int32_t k = 0; k < end->GetOutEdgeCount(); ++k)
            if (!reachable(end->GetOutEdge(k)->target))
                return false;
        for (int32_t k = 0; k < end->GetInEdgeCount(); ++k) {
            const CGraphVertex* x = end->GetInEdge(k)->source;
            // A neighbour that also has an edge from end was tested in the loop above, so the ray
            // casts are not repeated for it.
            if (!FindEdge(end, x) && !reachable(x))
                return false;
        }
    }
    return true;
}

// Three tests must pass: a line between the points, the same line lowered by m_kneeHeight to catch
// low obstacles, and a sweep of m_bodyWidth along the lowered line. The cheaper line tests come
// first.
bool CGraphGeneratorAgent::IsWalkableBetween(const CVector3& a, const CVector3& b) {
    const LibraryParameters& host = GetLibraryParameters();
    CEntity* entity = Entity();
    if (!host.isSegmentFree(a, b, entity, 2))
        return false;
    const CVector3 knee(0.0f, m_kneeHeight, 0.0f);
    const CVector3 la = a - knee, lb = b - knee;
    if (!host.isSegmentFree(la, lb, entity, 2))
        return false;
    return host.isSweptSegmentFree(la, lb, m_bodyWidth, entity, 2);
}

// Walks the directed edges one at a time and removes those that cannot be walked in time. A call
// starts an edge, advances the walk or closes the phase; false comes only after m_phaseDone is
// set.
bool CGraphGeneratorAgent::CreateArcsStep() {
    GraphGeneratorState& s = GetGraphGeneratorState();
    if (s.graphChanged) {
        s.graphChanged = 0;
        for (int32_t i = 0; i <= s.graph->GetHighestEdgeIndex(); ++i)
            if (CGraphGenEdge* r = EdgeRecord(s.graph->GetEdge(i)))
                r->tested = 0;
        for (int32_t i = 0; s.explorerFlags && i < s.explorerCapacity; ++i)
            s.explorerFlags[i] = 0;
    }
    if (m_arcsFirstStep) {
        m_currentEdge = -1;
        m_phaseDone = TakeNextEdge() ? 0 : 1;
        m_moveStartTime = ReadHostClock();
        m_arcsFirstStep = 0;
        ClearOwnActions();
        return true;
    }
    if (m_phaseDone) {
        ClearOwnActions();
        return false;
    }
    if (!m_moving) {
        if (TakeNextEdge()) {
            m_moveStartTime = ReadHostClock();
            return true;
        }
        // This explorer has no edge left, but the phase stays open until no other one is busy,
        // since their walks may still remove edges.
        SetExplorerFlag(1);
        if (OtherExplorerBusy())
            return true;
        m_phaseDone = 1;
        // Edges removed after failed walks can leave vertices with no way in or no way out.
        RemoveDanglingVertices();
        return true;
    }
    SteerToTarget(m_maxSpeed);
    CGraphEdge* edge = s.graph->GetEdge(m_currentEdge);
    if (!edge) {
        // Removed with a dangling vertex: nothing left to walk.
        m_moving = 0;
        m_currentEdge = -1;
        return true;
    }
    const float now = ReadHostClock();
    // The time allowed is the ideal walking time multiplied by the ratio: a distance of 10 at
    // speed 5 with a ratio of 2 gives 4 clock units. Running out removes this direction only; an
    // opposite edge gets its own walk.
    if (now - m_moveStartTime > (m_targetDistance / m_maxSpeed) * m_arcsTimerRatio) {
        m_moving = 0;
        s.graph->RemoveEdge(m_currentEdge);
        m_currentEdge = -1;
    } else if (Length(Entity()->GetPosition() - edge->target->data.position) < m_stopDistance) {
        m_currentEdge = -1;
        m_moving = 0;
    }
    return true;
}

// Claims the first edge that is neither a seed, a loop nor tested already, and puts the entity at
// its start. The mark is set on taking, so the edge is not walked twice.
bool CGraphGeneratorAgent::TakeNextEdge() {
    GraphGeneratorState& s = GetGraphGeneratorState();
    CGraphEdge* taken = nullptr;
    for (int32_t i = 0; s.graph && i <= s.graph->GetHighestEdgeIndex() && !taken; ++i) {
        CGraphEdge* e = s.graph->GetEdge(i);
        CGraphGenEdge* r = EdgeRecord(e);
        if (!e || !r || e->source == e->target || r->seed || r->tested)
            continue;
        r->tested = 1;
        taken = e;
    }
    if (!taken) {
        m_moving = 0;
        return false;
    }
    m_currentEdge = taken->index;
    m_target = taken->target->data.position;
    const CVector3 source = taken->source->data.position;
    // Starts a tenth of the length behind the source, so the walk also passes through the source.
    // With the source at 0 and the target at 10 it starts at -1, and m_targetDistance is 11.
    const CVector3 start = source - 0.1f * (m_target - source);
    // PlaceAt turns the entity toward m_target, so the target has to be set before this call.
    PlaceAt(start);
    m_moving = 1;
    m_targetDistance = Length(m_target - start);
    return true;
}

// Removes vertices without an edge in or without one out, in a single pass by index. A removal can
// leave a vertex of lower index dangling, and that one waits for the next call. Explored marks are
// cleared on the way.
void CGraphGeneratorAgent::RemoveDanglingVertices() {
    GraphGeneratorState& s = GetGraphGeneratorState();
    for (int32_t i = 0; s.graph && i <= s.graph->GetHighestVertexIndex(); ++i) {
        CGraphVertex* v = s.graph->GetVertex(i);
        if (!v)
            continue;
        if (CGraphGenVertex* r = VertexRecord(v))
            r->explored = 0;
        if (v->GetOutEdgeCount() == 0 || v->GetInEdgeCount() == 0)
            s.graph->RemoveVertex(i);
    }
}

} // namespace Zelm
