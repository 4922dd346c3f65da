/*
 * Steers an entity away from listed points and entities over a navigation graph. Initialize sizes
 * the flee lists and the exploration stack from the parameters, so it has to succeed before Update
 * is used. Update empties the action set, may stand still while hidden, picks a new destination
 * when the interval has passed and the time manager grants the task, and otherwise keeps walking
 * to the last one. ComputeDestination turns the entity's position into a start vertex, from which
 * Explore searches, rating paths with ScorePath.
 */
#include "zelm/agents/FleeAgent.h"

#include "zelm/agents/AgentCommon.h"
#include "zelm/agents/EntityManager.h"
#include "zelm/agents/HideAgent.h"
#include "zelm/core/ActionSet.h"
#include "zelm/core/AiWorld.h"
#include "zelm/core/Brain.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/core/Entity.h"
#include "zelm/core/Library.h"
#include "zelm/core/Memory.h"
#include "zelm/core/TimeManager.h"
#include "zelm/core/World.h"
#include "zelm/navigation/PathBuffer.h"
#include "zelm/navigation/PathFinderInterface.h"
#include "zelm/navigation/SpatialGraph.h"
#include "zelm/navigation/VertexSearch.h"

#include <cmath>

namespace Zelm {

namespace {
CAgent* CreateFleeAgent(CBrain* brain) {
    return new CFleeAgent(brain);
}

// The host's visibility query flag.
constexpr int kVisibilityMode = 1;
} // namespace

CAgentClassInfo CFleeAgent::s_classInfo("CFleeAgent", CreateFleeAgent);

CFleeAgent::~CFleeAgent() {
    LibraryFree(m_stack);
}

CEntity* CFleeAgent::Self() const {
    return GetBrain() ? GetBrain()->GetEntity() : nullptr;
}

bool CFleeAgent::Initialize(const CConfigNode* node) {
    const float u = GetWorldOneMeter(GetCurrentWorld());
    m_graph = nullptr;
    m_nearestData = nullptr;
    m_container = kNoContainer;
    m_fleePoints.Clear();
    m_maxPointsToFlee = 20;
    m_fleeEntities.Clear();
    m_maxEntitiesToFlee = 20;
    m_destination = CVector3(0.0f, 0.0f, 0.0f);
    m_destinationVertex = nullptr;
    m_destinationSet = false;
    m_lastStartPosition = CVector3(0.0f, 0.0f, 0.0f);
    // One metre, squared because it is compared with SquaredDistance: at 100 units per metre this
    // is 10000.
    m_researchDistanceSquared = u * u;
    m_startVertex = nullptr;
    m_nextComputeTime = 0.0f;
    m_computeInterval = 1.0f;
    m_dangerVisible = true;
    m_found = true;
    m_pathLength = 2;
    m_stopWhenHidden = false;
    m_maxDeltaHeight = u;
    if (!InitializeFromNode(*this, node))
        return false;

    // The old arrays go first so that initializing twice does not leak. Clearing m_stack matters
    // because the allocations below can fail and leave it for the destructor to free.
    m_fleePoints.Release();
    m_fleeEntities.Release();
    LibraryFree(m_stack);
    m_stack = nullptr;
    m_stackSize = 0;
    if (!m_fleePoints.Allocate(m_maxPointsToFlee) || !m_fleeEntities.Allocate(m_maxEntitiesToFlee))
        return false;
    m_stack = AllocateArray<ExploreRecord>(static_cast<std::size_t>(m_pathLength) + 1);
    if (!m_stack)
        return false;
    m_stackSize = m_pathLength + 1;

    CBrain* brain = GetBrain();
    m_pathFinder = brain ? brain->Service<IPathFinder>() : nullptr;
    m_entityManager = brain ? brain->Service<CEntityManager>() : nullptr;
    const CTimeManager* tm = PeekTimeManager();
    m_checkTask = TaskIdOrNone(tm ? tm->FindPeriodicTask(kCheckTaskName) : -1);
    m_computeTask = TaskIdOrNone(tm ? tm->FindAperiodicTask(kComputeTaskName) : -1);
    return HasServices() && HasTasks();
}

bool CFleeAgent::ReadParameter(const CConfigNode* node) {
    if (!node || !node->GetValue())
        return false;
    const char* tag = node->GetTag();
    const char* value = node->GetValue();
    if (EqualsIgnoreCase(tag, "ComputeDestInterval")) {
        m_computeInterval = ParseConfigFloat(value);
        return true;
    }
    if (EqualsIgnoreCase(tag, "PathLength")) {
        // A negative length would never end the exploration; the stack holds one record
        // per edge of the path.
        uint32_t length = 0;
        if (!ReadCount(value, kMaxPathLength, length))
            return false;
        m_pathLength = static_cast<int32_t>(length);
        return true;
    }
    if (EqualsIgnoreCase(tag, "StopWhenHidden")) {
        // Any value but "No" switches this on, so "0" and "false" do too.
        m_stopWhenHidden = !EqualsIgnoreCase(value, "No");
        return true;
    }
    if (EqualsIgnoreCase(tag, "MaxDeltaHeight")) {
        m_maxDeltaHeight = ParseConfigFloat(value) * GetWorldOneMeter(GetCurrentWorld());
        return true;
    }
    if (EqualsIgnoreCase(tag, "Graph"))
        return SelectAgentGraph(value, m_graph, m_nearestData, m_container);
    if (EqualsIgnoreCase(tag, "MaxPointsToFlee"))
        return ReadCount(value, kMaxPoints, m_maxPointsToFlee);
    if (EqualsIgnoreCase(tag, "MaxEntitiesToFlee"))
        return ReadEntityCount(value, m_maxEntitiesToFlee);
    return false;
}

bool CFleeAgent::AddFleePoint(const CVector3& point) {
    return m_fleePoints.Add(point);
}

bool CFleeAgent::AddFleeEntity(CEntity* entity) {
    return entity && m_fleeEntities.Add(entity);
}

void CFleeAgent::ClearFleeLists() {
    m_fleePoints.Clear();
    m_fleeEntities.Clear();
}

bool CFleeAgent::CanUpdate() {
    return m_graph && (m_fleePoints.Count() > 0 || m_fleeEntities.Count() > 0);
}

// Dereferences the own entity when there are flee points, so the caller must have checked it, as
// Update does. Points are tested with a direct visibility query, entities through the occlusion
// kept in their perception record; the first visible danger ends the search.
bool CFleeAgent::IsDangerVisibleNow() const {
    CEntity* self = Self();
    for (uint32_t i = 0; i < m_fleePoints.Count(); ++i)
        if (TestVisibility(self->GetPosition(), m_fleePoints[i], self, kVisibilityMode))
            return true;
    if (!m_entityManager)
        return false;
    for (uint32_t i = 0; i < m_fleeEntities.Count(); ++i) {
        // A null entity must not reach GetEntityInfo, which would answer with the whole record
        // array instead of one record.
        const CPerceptionRecord* record =
            m_fleeEntities[i] ? m_entityManager->GetEntityInfo(m_fleeEntities[i]) : nullptr;
        if (record && !record->occluded)
            return true;
    }
    return false;
}

bool CFleeAgent::Update() {
    if (GetActionSet())
        GetActionSet()->ClearAll();
    CEntity* self = Self();
    if (!self)
        return false;
    if (!m_destinationSet) {
        m_destination = self->GetPosition();
        m_destinationSet = true;
    }
    CTimeManager* tm = PeekTimeManager();
    // Between due checks the last answer stands. It starts as true, so the entity flees until a
    // check finds it hidden; it then returns with an empty action set and stays where it is.
    if (m_stopWhenHidden) {
        if (tm && tm->IsPeriodicTaskDue(static_cast<int32_t>(m_checkTask), self))
            m_dangerVisible = IsDangerVisibleNow();
        if (!m_dangerVisible) {
            m_destination = self->GetPosition();
            return true;
        }
    }
    const float now = GetFrameStartTime();
    const int32_t task = static_cast<int32_t>(m_computeTask);
    // BeginAperiodicTask comes last in the condition so that the task is requested only when a
    // computation is due and each grant is matched by the End call. A refusal leaves
    // m_nextComputeTime alone, so the next Update asks again while the old destination stays in
    // use.
    if (m_nextComputeTime < now && tm && tm->BeginAperiodicTask(task, self)) {
        m_found = ComputeDestination();
        tm->EndAperiodicTask(task, self);
        m_nextComputeTime = now + m_computeInterval;
    }
    if (!m_found)
        return true;
    // Without a vertex the destination is only a position.
    return m_pathFinder && MoveToward(*this, *m_pathFinder, m_destination, m_destinationVertex,
                                      m_destinationVertex ? m_container : kNoContainer);
}

// Sums the distances to all dangers rather than taking the nearest: dangers 3 and 4 units away
// give 7.
float CFleeAgent::DistanceToDangers(const CVector3& from) const {
    float sum = 0.0f;
    for (uint32_t i = 0; i < m_fleePoints.Count(); ++i)
        sum += Length(m_fleePoints[i] - from);
    for (uint32_t i = 0; i < m_fleeEntities.Count(); ++i)
        if (m_fleeEntities[i])
            sum += Length(m_fleeEntities[i]->GetPosition() - from);
    return sum;
}

// The destination falls back to the entity's own position first, so every early exit leaves it
// there without a vertex.
bool CFleeAgent::ComputeDestination() {
    CEntity* self = Self();
    if (!self)
        return false;
    const CVector3& position = self->GetPosition();
    m_destination = position;
    m_destinationVertex = nullptr;
    if (!m_graph)
        return false;
    // The nearest-vertex search is repeated only after the entity has moved over a metre from
    // where it was last done, or when that search found nothing.
    if (!m_startVertex ||
        SquaredDistance(position, m_lastStartPosition) > m_researchDistanceSquared) {
        m_startVertex = m_nearestData ? FindNearestVertexOpt(position, self, m_maxDeltaHeight,
                                                             m_nearestData, false, false)
                                      : FindNearestVertex(m_graph, position, false, false);
        m_lastStartPosition = position;
    }
    if (!m_startVertex)
        return false;
    // The start vertex's own sum seeds the path, which is why ScorePath divides by depth + 1.
    CGraphVertex* best = Explore(m_startVertex, DistanceToDangers(m_startVertex->data.position));
    if (!best)
        return true;
    m_destination = best->data.position;
    m_destinationVertex = best;
    return true;
}

// Average danger distance per vertex, cut sharply by each edge near a danger. Sums of 10, 20 and
// 30 at depth 2 give 60 / 3 = 20; one crossing divides that by 11, leaving about 1.8, and two
// divide it by 21.
float CFleeAgent::ScorePath(int32_t crossings, float distanceSum, int32_t depth) const {
    return distanceSum / static_cast<float>(depth + 1) / static_cast<float>(10 * crossings + 1);
}

// With w of unit length, the cross product's length is the distance from p to the line and the dot
// product is how far along the edge p lies. For an edge from (0,0,0) to (10,0,0) at one unit per
// metre, (4,0,1) is 1 away at 4 along and counts; (12,0,1) lies past the end and does not.
bool CFleeAgent::PassesNear(const CVector3& a, const CVector3& b, const CVector3& p) const {
    const CVector3 edge = b - a;
    const float length = Length(edge);
    const CVector3 w = NormalizeVector(edge);
    const CVector3 offset = p - a;
    const float cross = CrossProduct(w, offset).SquaredLength();
    const float distance = cross <= 0.0001f ? 0.0f : std::sqrt(cross);
    const float along = DotProduct(offset, w);
    return distance < 2.0f * GetWorldOneMeter(GetCurrentWorld()) && along >= 0.0f &&
           along <= length;
}

// An edge counts as one crossing however many dangers it passes.
bool CFleeAgent::EdgePassesNearDanger(const CVector3& a, const CVector3& b) const {
    for (uint32_t i = 0; i < m_fleePoints.Count(); ++i)
        if (PassesNear(a, b, m_fleePoints[i]))
            return true;
    for (uint32_t i = 0; i < m_fleeEntities.Count(); ++i)
        if (m_fleeEntities[i] && PassesNear(a, b, m_fleeEntities[i]->GetPosition()))
            return true;
    return false;
}

// The work grows exponentially with the path length: with 4 edges per vertex, length 3 rates 4 +
// 16 + 64 = 84 edges, each against all dangers.
CGraphVertex* CFleeAgent::Explore(CGraphVertex* start, float distanceSum) {
    if (!m_stack || m_stackSize < m_pathLength + 1)
        return nullptr;
    // Depth first over every path of path-length edges, one record per vertex on the path
    // being explored; vertices are not marked, so a path may pass a vertex again.
    m_stack[0] = {start, 0, 0, 0, distanceSum, ScorePath(0, distanceSum, 0), start};
    if (m_pathLength == 0)
        return start;
    int32_t top = 0;
    for (;;) {
        ExploreRecord& current = m_stack[top];
        if (current.nextEdge < current.vertex->GetOutEdgeCount()) {
            // nextEdge advances before the descent, so the record resumes at its next edge once
            // the child is popped.
            const CGraphEdge* edge = current.vertex->GetOutEdge(current.nextEdge++);
            CGraphVertex* target = edge->target;
            const CVector3& to = target->data.position;
            const int32_t crossings =
                current.crossings +
                (EdgePassesNearDanger(current.vertex->data.position, to) ? 1 : 0);
            const float sum = current.distanceSum + DistanceToDangers(to);
            const int32_t depth = current.depth + 1;
            const float score = ScorePath(crossings, sum, depth);
            // Final vertices are rated in their parent's record without being pushed. The strict
            // comparison keeps the earlier vertex on a tie.
            if (depth == m_pathLength) {
                if (score > current.bestScore) {
                    current.bestScore = score;
                    current.best = target;
                }
                continue;
            }
            m_stack[++top] = {target, 0, depth, crossings, sum, score, target};
            continue;
        }
        if (top == 0)
            return current.best;
        // The popped record stays intact until the next push, so its best can still be handed to
        // the parent; the root thus ends with the best of the whole tree.
        const ExploreRecord& done = m_stack[top--];
        ExploreRecord& parent = m_stack[top];
        if (done.bestScore > parent.bestScore) {
            parent.bestScore = done.bestScore;
            parent.best = done.best;
        }
    }
}

} // namespace Zelm
