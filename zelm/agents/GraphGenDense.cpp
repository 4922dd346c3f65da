// Dense exploration: explorers walk toward the most open sector around each vertex and add
// vertices where their walks end.
#include "zelm/agents/GraphGenData.h"
#include "zelm/agents/GraphGenerator.h"
#include "zelm/core/ActionSet.h"
#include "zelm/core/Actions.h"
#include "zelm/core/AiWorld.h"
#include "zelm/core/Attributes.h"
#include "zelm/core/Entity.h"
#include "zelm/core/Library.h"
#include "zelm/navigation/PathObject.h"
#include "zelm/navigation/PathObjectManager.h"
#include "zelm/navigation/SpatialGraph.h"
#include "zelm/navigation/VertexSearch.h"

#include <cmath>

namespace Zelm {

namespace {
// Stands for no visible vertex. It is far above the spacing limits it is compared with, so a new
// vertex is then allowed.
constexpr float kNoVertexDistance = 1000000000.0f;
// ChooseSector passes over ratings from this value up. One ray that hits after a millionth of a
// unit is enough to reach it.
constexpr float kClosedSector = 1000000.0f;
const CVector3 kDown(0.0f, -1.0f, 0.0f);
} // namespace

float CGraphGeneratorAgent::RayDown(const CVector3& from, float length) {
    return CastRay(from, kDown, Entity(), 2, length);
}

// Runs one step of the exploration: place the entity, walk, or choose where to walk next,
// depending on m_needsPlacement and m_moving. Seed segments are added first, once after each graph
// change.
bool CGraphGeneratorAgent::DenseGraphStep() {
    GraphGeneratorState& s = GetGraphGeneratorState();
    if (s.graphChanged) {
        s.graphChanged = 0;
        CSeedSegment* segments = nullptr;
        const uint32_t n = m_pathObjects ? m_pathObjects->GetSeedSegments(segments) : 0;
        for (uint32_t i = 0; segments && i < n; ++i) {
            const CVector3 a = segments[i].a, b = segments[i].b;
            CVector3 ca = a, cb = b;
            ClampToBox(ca);
            ClampToBox(cb);
            // Clamping leaves a point inside the box unchanged, so equality tells that it is
            // inside. A segment with one end outside still gives a vertex for the other end, but
            // no edge.
            const bool aInside = ca == a, bInside = cb == b;
            if (aInside)
                AddDenseVertex(a, true);
            if (bInside)
                AddDenseVertex(b, true);
            if (aInside && bInside)
                ConnectVertices(FindNearestVertex(s.graph, a, false, false),
                                FindNearestVertex(s.graph, b, false, false), true, true);
        }
    }
    if (m_phaseDone) {
        ClearOwnActions();
        return false;
    }
    if (m_needsPlacement)
        PlacementStep();
    else if (m_moving)
        WalkStep();
    else
        NextTargetStep();
    return true;
}

// Sets the entity on the ground at the given starting point, or where it stands if none was given,
// and makes sure that a vertex is near before the first one is taken.
void CGraphGeneratorAgent::PlacementStep() {
    CEntity* entity = Entity();
    const float h = m_heightAttribute ? m_heightAttribute->value : 0.0f;
    if (!m_startingPointGiven)
        m_probePoint = entity->GetPosition();
    // Drops the point to half the body height above the ground. The ray is a hundred body heights
    // long, so the start may lie well above the floor.
    m_probePoint.y = m_probePoint.y + 0.5f * h - RayDown(m_probePoint, 100.0f * h);
    entity->SetPosition(m_probePoint);
    PlaceHostEntity(entity);
    m_target = entity->GetPosition();
    if (NearestVisibleVertexDistance(m_target) > m_workingRadius / 3.0f)
        AddDenseVertex(m_target, false);
    // The result is not needed: TakeNextVertex sets m_moving, and that decides whether the next
    // step walks or chooses.
    TakeNextVertex();
    m_moveStartTime = ReadHostClock();
    m_needsPlacement = 0;
    ClearOwnActions();
}

// Moves toward the chosen sector and decides whether the walk is over and whether its end deserves
// a vertex. Distances are measured from the vertex where the walk began, with the radius in its
// record.
void CGraphGeneratorAgent::WalkStep() {
    GraphGeneratorState& s = GetGraphGeneratorState();
    CEntity* entity = Entity();
    SteerToTarget(m_maxSpeed);
    const float now = ReadHostClock();
    CVector3 cur = entity->GetPosition();
    // Running out of time does not leave the method, so the place reached can still become a
    // vertex in this same step.
    if (now - m_moveStartTime > (m_targetDistance / m_maxSpeed) * m_denseTimerRatio)
        m_moving = 0;
    const CGraphVertex* vertex = s.graph->GetVertex(m_currentVertex);
    const CGraphGenVertex* record = VertexRecord(vertex);
    if (!vertex || !record) {
        // The vertex went away under the walk (the graph was replaced): choose again.
        m_moving = 0;
        m_lastPosition = entity->GetPosition();
        m_lastStepTime = now;
        return;
    }
    const CVector3 origin = vertex->data.position;
    const bool visible = CheckSegment(cur, origin, true);
    // With the origin out of sight, the position of the step before is judged instead of the
    // current one.
    if (!visible)
        cur = m_lastPosition;
    const float dCur = Length(cur - origin);
    const float dt = now - m_lastStepTime;
    // Two steps at the same clock reading would divide by zero.
    if (dt > 0.0f) {
        const float sample = Length(m_lastPosition - entity->GetPosition()) / dt;
        // Each sample counts for a fifth, so a short stop is not taken for being stuck. From full
        // speed, an entity that stands still goes 0.8, 0.64, 0.51, 0.41, 0.33, 0.26 and falls
        // under the 0.3 limit at the sixth sample.
        m_smoothedSpeed = 0.2f * sample + 0.8f * m_smoothedSpeed;
    }
    const bool stuck = m_smoothedSpeed <= 0.3f * m_maxSpeed;
    const float r = record->radius;
    bool checkVisibility = true;
    // The walk has gone far enough at 90 percent of the radius, or past half of it once the origin
    // is hidden. With a radius of 5 these are 4.5 and 2.5. Being stuck counts at any distance.
    if (dCur >= 0.9f * r || (!visible && dCur > 0.5f * r) || stuck) {
        if (!IsEmptyBelow(cur)) {
            checkVisibility = false;
            const float d = NearestVisibleVertexDistance(cur);
            m_moving = 0;
            // Keeps vertices apart: with a radius of 5, none is added within 2.5 of a visible one.
            if (d > 0.5f * r) {
                const float hit = RayDown(cur, m_destinationHeight);
                // The ground must lie farther below than knee height yet within
                // m_destinationHeight, so no vertex is put too close to the surface or too high
                // above it.
                if (m_kneeHeight < hit && hit < m_destinationHeight) {
                    DrawDebugCross(cur, 0, 0, 255);
                    AddDenseVertex(cur, false);
                }
            }
        }
    }
    // Reached when the tests above did not settle the end of the walk: losing sight of the origin
    // then stops it without a vertex.
    if (checkVisibility && !visible)
        m_moving = 0;
    m_lastPosition = entity->GetPosition();
    m_lastStepTime = now;
}

// Uses up the remaining sectors of the current vertex before it takes another vertex. With neither
// left, the explorer reports itself idle and tries again on later steps, as other explorers may
// add vertices.
void CGraphGeneratorAgent::NextTargetStep() {
    GraphGeneratorState& s = GetGraphGeneratorState();
    CEntity* entity = Entity();
    bool found;
    if (ChooseSector() != -1) {
        // ChooseSector has just set m_target, which the placement uses to turn the entity.
        PlaceOnVertex(s.graph->GetVertex(m_currentVertex));
        m_moving = 1;
        // A point far away makes the first distance sample large, about 17320 for an entity near
        // the origin. That pushes the smoothed speed up, not toward the stuck limit.
        m_lastPosition = CVector3(-10000.0f, -10000.0f, -10000.0f);
        m_smoothedSpeed = m_maxSpeed;
        m_lastStepTime = ReadHostClock();
        found = true;
    } else {
        found = TakeNextVertex();
        m_lastPosition = CVector3(-20000.0f, -20000.0f, -20000.0f);
        m_smoothedSpeed = m_maxSpeed;
        m_lastStepTime = ReadHostClock();
    }
    if (found) {
        ClearOwnActions();
        entity->SetDirection(AnglesToDirection(entity->GetOrientation()));
        OrientHostEntity(entity);
        SetExplorerFlag(0);
        m_moveStartTime = ReadHostClock();
        return;
    }
    SetExplorerFlag(1);
    if (OtherExplorerBusy())
        return;
    // The phase ends only when no explorer is busy. Placement is requested again for the next time
    // the exploration runs.
    m_phaseDone = 1;
    m_needsPlacement = 1;
}

namespace {
// Takes the first vertex, in index order, that is neither explored nor owned and still has
// a sector to walk to.
class CNextVertexVisit : public CGraphVisitor {
public:
    CGraphGeneratorAgent* agent = nullptr;
    CGraphGenData* store = nullptr;
    CGraphVertex* found = nullptr;
    bool (*compute)(CGraphGeneratorAgent*, CGraphVertex*) = nullptr;
    bool VisitVertex(CGraphVertex* v) override {
        CGraphGenVertex* r = store->GetVertexRecord(v->index);
        if (!r || r->explored == 1 || r->owner >= 0)
            return true;
        // The vertex is claimed before its sectors are computed, so the owner test above keeps it
        // from being taken a second time.
        r->owner = agent->GetSlot();
        if (!compute(agent, v)) {
            r->explored = 1;
            return true;
        }
        found = v;
        return false;
    }
};
} // namespace

// Finds a vertex that can still be explored, puts the entity on it and starts a walk. If there is
// none, m_moving is cleared and false is returned.
bool CGraphGeneratorAgent::TakeNextVertex() {
    GraphGeneratorState& s = GetGraphGeneratorState();
    CNextVertexVisit visit;
    visit.agent = this;
    visit.store = s.store;
    visit.compute = [](CGraphGeneratorAgent* self, CGraphVertex* v) {
        if (!self->ComputeSectors(v))
            return false;
        // ChooseSector works on m_currentVertex, so the index must be stored before the call.
        self->m_currentVertex = v->index;
        if (self->ChooseSector() != -1)
            return true;
        if (CGraphGenVertex* r = self->VertexRecord(v))
            r->explored = 1;
        return false;
    };
    if (s.store)
        CGraphVisitor::VisitVertices(visit, *s.graph);
    if (!visit.found) {
        m_moving = 0;
        return false;
    }
    PlaceOnVertex(visit.found);
    m_moving = 1;
    return true;
}

// Spreads the sector points on a circle around the vertex, tilted to the ground, and rates each
// one that is still open. False means that nothing could be rated, and the visit then marks the
// vertex explored.
bool CGraphGeneratorAgent::ComputeSectors(CGraphVertex* v) {
    CGraphGenVertex* r = VertexRecord(v);
    if (!r || r->explored == 1)
        return false;
    r->radius = m_workingRadius;
    const float h = m_heightAttribute ? m_heightAttribute->value : 0.0f;
    const CVector3 origin = v->data.position;
    CRayCastResult ground;
    RayCastAdaptor(origin, origin + (2.0f * h) * kDown, Entity(), ground, 2);
    CVector3 n = ground.normal;
    // A steep or missing ground normal is replaced by straight up. This also keeps n away from the
    // x axis, where the cross product below would be zero.
    if (n.y < 0.2f)
        n = CVector3(0.0f, 1.0f, 0.0f);
    // t1 and t2 span the ground plane. On flat ground t1 is +z and t2 is +x, so with 8 sectors,
    // sector 0 looks along +z and sector 2, a quarter turn on, along +x.
    const CVector3 t1 = NormalizeVector(CrossProduct(CVector3(1.0f, 0.0f, 0.0f), n));
    const CVector3 t2 = CrossProduct(n, t1);
    bool rated = false;
    const float twoPi = 6.28318530717958647692f;
    for (int32_t i = 0; i < m_sectorCount && i < CGraphGenVertex::kSectorSlots; ++i) {
        if (r->sectorOpen[i] != 1)
            continue;
        const float theta = twoPi * static_cast<float>(i) / static_cast<float>(m_sectorCount);
        CVector3 p = origin + r->radius * (std::cos(theta) * t1 + std::sin(theta) * t2);
        // Near the border of the box the point may end up closer to the vertex than the radius.
        ClampToBox(p);
        r->sectorPoints[i] = p;
        if (!CheckPointWithHost(p)) {
            r->sectorOpen[i] = 0;
            continue;
        }
        r->sectorValues[i] = ComputeSectorValue(p, origin, m_workingRadiusMax);
        r->sectorOpen[i] = 1;
        rated = true;
    }
    return rated;
}

// Rates a direction by three parallel rays, one from the centre and one from half a body width to
// each side. Lower is more open.
float CGraphGeneratorAgent::ComputeSectorValue(const CVector3& p, const CVector3& o, float length) {
    const CVector3 d = NormalizeVector(p - o);
    const CVector3 side = CrossProduct(d, CVector3(0.0f, 1.0f, 0.0f));
    const float w = 0.5f * (m_widthAttribute ? m_widthAttribute->value : 0.0f);
    const CVector3 starts[3] = {o, o + w * side, o - w * side};
    static const int colours[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    float value = 0.0f;
    for (int k = 0; k < 3; ++k) {
        const float hit = CastRay(starts[k], d, Entity(), 2, length);
        DrawDebugLine(starts[k], starts[k] + hit * d, colours[k][0], colours[k][1], colours[k][2]);
        // Reciprocals let one near obstacle outweigh the open rays: hits at 10, 10 and 10 give
        // 0.3, but 10, 10 and 0.5 give 2.2.
        value += 1.0f / hit;
    }
    return value;
}

// Picks the open sector with the lowest rating, the lower index on a tie, and makes it the walking
// target. With none left, the vertex is marked explored and the result is -1.
int32_t CGraphGeneratorAgent::ChooseSector() {
    GraphGeneratorState& s = GetGraphGeneratorState();
    CGraphVertex* v = s.graph ? s.graph->GetVertex(m_currentVertex) : nullptr;
    CGraphGenVertex* r = VertexRecord(v);
    if (!r)
        return -1;
    int32_t best = -1;
    for (int32_t i = 0; i < m_sectorCount && i < CGraphGenVertex::kSectorSlots; ++i)
        if (r->sectorOpen[i] && r->sectorValues[i] < kClosedSector &&
            (best < 0 || r->sectorValues[i] < r->sectorValues[best]))
            best = i;
    if (best < 0) {
        r->explored = 1;
        m_chosenSector = -1;
        return -1;
    }
    m_chosenSector = best;
    m_target = r->sectorPoints[best];
    m_targetDistance = Length(m_target - v->data.position);
    // Closed as soon as it is chosen, so each call moves on to another sector and the vertex is
    // used up in the end.
    r->sectorOpen[best] = 0;
    return best;
}

// Moves the entity and its host counterpart and turns both toward m_target, which must therefore
// be set first.
void CGraphGeneratorAgent::PlaceAt(const CVector3& position) {
    CEntity* entity = Entity();
    entity->SetPosition(position);
    PlaceHostEntity(entity);
    const CVector3 d = m_target - entity->GetPosition();
    // Standing exactly on the target gives no direction to normalise, so the entity then faces +z.
    if (d != CVector3(0.0f, 0.0f, 0.0f)) {
        entity->SetOrientation(DirectionToAngles(d));
        entity->SetDirection(NormalizeVector(d));
    } else {
        entity->SetDirection(CVector3(0.0f, 0.0f, 1.0f));
        entity->SetOrientation(CVector3(0.0f, 0.0f, 0.0f));
    }
    OrientHostEntity(entity);
    // Brings the rotate action in line with the new heading, so it does not keep an older one.
    if (m_rotate)
        m_rotate->Set(entity->GetOrientation().y);
}

void CGraphGeneratorAgent::PlaceOnVertex(CGraphVertex* vertex) {
    if (vertex)
        PlaceAt(vertex->data.position);
}

// Heads for m_target and slows down in two stages. With a maximum of 5 the speed is 5 far away,
// 2.5 in the middle range and 1 close by. It never drops to zero here; ending the walk is up to
// the caller.
void CGraphGeneratorAgent::SteerToTarget(float maxSpeed) {
    const CVector3 d = m_target - Entity()->GetPosition();
    const bool zero = d == CVector3(0.0f, 0.0f, 0.0f);
    if (m_rotate)
        m_rotate->Set(zero ? 0.0f : DirectionToAngles(d).y);
    const float distance = Length(d);
    float speed = 0.2f * maxSpeed;
    if (distance > m_fullSpeedDistance)
        speed = maxSpeed;
    else if (distance > m_halfSpeedDistance)
        speed = 0.5f * maxSpeed;
    if (m_speed)
        m_speed->Set(speed);
}

// Adds a vertex at p with a fresh record. False means that one already stands at exactly p, in
// which case only its seed mark is set from the argument.
bool CGraphGeneratorAgent::AddDenseVertex(const CVector3& p, bool seed) {
    GraphGeneratorState& s = GetGraphGeneratorState();
    if (!s.graph)
        return true;
    if (CGraphVertex* nearest = FindNearestVertex(s.graph, p, false, false);
        nearest && nearest->data.position == p) {
        if (CGraphGenVertex* r = VertexRecord(nearest))
            r->seed = seed ? 1 : 0;
        return false;
    }
    CGraphVertex* v = s.graph->AddVertexAtPosition(p);
    CGraphGenVertex* r = VertexRecord(v);
    if (!r)
        return true;
    r->radius = m_workingRadius;
    r->explored = 0;
    r->seed = seed ? 1 : 0;
    // Records belong to indices, so the sector state is set back to open and unrated for the new
    // vertex.
    for (int32_t i = 0; i < m_sectorCount && i < CGraphGenVertex::kSectorSlots; ++i) {
        r->sectorOpen[i] = 1;
        r->sectorPoints[i] = CVector3(0.0f, 0.0f, 0.0f);
        r->sectorValues[i] = 0.0f;
    }
    return true;
}

// Makes sure that there is an edge from a to b, and with bothWays one back. An existing edge
// counts as success and keeps its cost and seed mark. If the way back fails, the first edge stays.
bool CGraphGeneratorAgent::ConnectVertices(CGraphVertex* a, CGraphVertex* b, bool bothWays,
                                           bool seed) {
    GraphGeneratorState& s = GetGraphGeneratorState();
    if (!a || !b || !s.graph)
        return false;
    auto join = [&](CGraphVertex* from, CGraphVertex* to) {
        if (FindEdge(from, to))
            return true;
        const int32_t index = s.graph->AddEdge(CEdgeData(), from, to, -1);
        CGraphEdge* edge = s.graph->GetEdge(index);
        if (!edge)
            return false;
        edge->data.cost = Length(to->data.position - from->data.position);
        s.graph->NotifyEdgesChanged();
        if (CGraphGenEdge* r = EdgeRecord(edge))
            r->seed = seed ? 1 : 0;
        return true;
    };
    if (!join(a, b))
        return false;
    return !bothWays || join(b, a);
}

void CGraphGeneratorAgent::ClampToBox(CVector3& p) const {
    // A box without size means no limits, and every point is then left as it is.
    if (Length(m_boxMax - m_boxMin) == 0.0f)
        return;
    auto clamp = [](float v, float lo, float hi) { return std::fmin(std::fmax(v, lo), hi); };
    p.x = clamp(p.x, m_boxMin.x, m_boxMax.x);
    p.y = clamp(p.y, m_boxMin.y, m_boxMax.y);
    p.z = clamp(p.z, m_boxMin.z, m_boxMax.z);
}

// Casts a ray down from p and from four points around it at m_emptyTestOffset. One ray without
// ground within m_emptyTestDepth is enough for true, so places at the very edge of a drop count as
// empty too.
bool CGraphGeneratorAgent::IsEmptyBelow(const CVector3& p) {
    const float e = m_emptyTestOffset;
    const CVector3 starts[5] = {p, p - CVector3(0.0f, 0.0f, e), p + CVector3(0.0f, 0.0f, e),
                                p - CVector3(e, 0.0f, 0.0f), p + CVector3(e, 0.0f, 0.0f)};
    for (const CVector3& start : starts)
        if (!(RayDown(start, m_emptyTestDepth) < m_emptyTestDepth))
            return true;
    return false;
}

// Samples the ground depth along the segment and reports a hole where there is no ground or where
// the depth jumps between neighbouring samples. A count of zero or less turns the test off.
bool CGraphGeneratorAgent::IsHoleBetween(const CVector3& a, const CVector3& b) {
    const int32_t k = m_holeCheckpoints;
    if (k <= 0)
        return false;
    const CVector3 step = (1.0f / static_cast<float>(k)) * (b - a);
    float previous = RayDown(a, m_holeTestDepth);
    for (int32_t i = 1; i <= k - 2; ++i) {
        const float hit = RayDown(a + static_cast<float>(i) * step, m_holeTestDepth);
        // Each depth is compared with the one before it, not with the first, so an even slope
        // passes. With a limit of 0.3, depths of 1.0, 1.2 and 1.4 are fine, but 1.0 followed by
        // 1.5 is a hole.
        if (!(hit < m_holeTestDepth) || std::fabs(hit - previous) > m_holeTestStep)
            return true;
        previous = hit;
    }
    return false;
}

// Visibility needs only a clear line; passability also allows for half the body width.
bool CGraphGeneratorAgent::CheckSegment(const CVector3& a, const CVector3& b, bool visibility) {
    if (visibility)
        return TestVisibility(a, b, Entity(), 2);
    const float w = m_widthAttribute ? m_widthAttribute->value : 0.0f;
    return TestPassability(a, b, Entity(), 2, 0.5f * w);
}

// Gives the distance to a near vertex that can be seen from p with no hole on the way. The
// comparisons use squared distances, and the root is taken once at the end.
float CGraphGeneratorAgent::NearestVisibleVertexDistance(const CVector3& p) {
    CSpatialGraph* graph = GetGraphGeneratorState().graph;
    float best = -1.0f;
    const float stop = (m_workingRadius / 3.0f) * (m_workingRadius / 3.0f);
    for (int32_t i = 0; graph && i <= graph->GetHighestVertexIndex(); ++i) {
        const CGraphVertex* v = graph->GetVertex(i);
        if (!v)
            continue;
        const float d2 = SquaredDistance(p, v->data.position);
        // Vertices farther away than the best so far are dropped before any ray is cast.
        if (best >= 0.0f && d2 > best)
            continue;
        if (CheckSegment(p, v->data.position, true) && !IsHoleBetween(p, v->data.position)) {
            best = d2;
            // Stops at the first vertex within a third of the working radius, which need not be
            // the nearest. The callers only ask whether the distance exceeds a third or half of a
            // radius, so a closer one would not change their answer.
            if (d2 <= stop)
                break;
        }
    }
    return best < 0.0f ? kNoVertexDistance : std::sqrt(best);
}

} // namespace Zelm
