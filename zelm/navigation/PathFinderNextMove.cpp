// The phases of CPathFinder::FindNextMove: when to plan, the search, the sub-goal checks and
// the accident check.
#include "zelm/core/ActionSet.h"
#include "zelm/core/Entity.h"
#include "zelm/core/TimeManager.h"
#include "zelm/navigation/AstarData.h"
#include "zelm/navigation/AstarSearch.h"
#include "zelm/navigation/Constraint.h"
#include "zelm/navigation/PathFinder.h"
#include "zelm/navigation/PathObject.h"
#include "zelm/navigation/PointMapper.h"
#include "zelm/navigation/SpatialGraph.h"

#include <cmath>

namespace Zelm {

namespace {

// Floor for the time given to one search slice. A spent budget, say 0.0001 or a negative
// remainder, is raised to 0.0005, so a granted slice still gets some time to search.
constexpr float kMinSliceBudget = 0.0005f;

float Distance(const CVector3& a, const CVector3& b) {
    return Length(b - a);
}

// The scratch edge through which stand-alone costs are asked of a constraint: shared by
// every path finder, made once.
struct ScratchEdge {
    // The edge points at the two vertices of this same object, so a copy would still refer to the
    // original's vertices. Scratch() therefore hands out a reference to its one instance.
    CGraphVertex from{CVertexData()};
    CGraphVertex to{CVertexData()};
    CGraphEdge edge{CEdgeData()};
    ScratchEdge() {
        edge.source = &from;
        edge.target = &to;
    }
};

ScratchEdge& Scratch() {
    static ScratchEdge scratch;
    return scratch;
}

} // namespace

// ---- Entry

bool CPathFinder::FindNextMove(const CVector3& position) {
    return FindNextMoveFrom(position, nullptr);
}

// Passes the target along with its position, so that SearchPhase can take the goal vertex from the
// target before it looks for one around the position.
bool CPathFinder::FindNextMove(const CPathTarget& target) {
    // A target that names no vertex gives no goal.
    if (!target.vertex) {
        m_goalReached = false;
        if (m_actionSet)
            m_actionSet->ClearAll();
        return false;
    }
    return FindNextMoveFrom(target.GetPosition(), &target);
}

// Returns false without an entity or without a usable path. A true result does not mean that
// ApplyMove ran: it is skipped when the goal is reached and when a path object has taken over the
// move.
bool CPathFinder::FindNextMoveFrom(const CVector3& goal, const CPathTarget* target) {
    m_goalReached = false;
    if (m_actionSet)
        m_actionSet->ClearAll();
    if (!m_entity)
        return false;
    m_position = m_entity->GetPosition();
    // PathObjectMove clears this when the object handles the move itself.
    m_applyMove = true;
    m_goal = goal;
    PathMove move;
    if (!RunPhases(move, target))
        return false;
    if (m_goalReached || !m_applyMove)
        return true;
    return ApplyMove(move);
}

// ---- Phases

bool CPathFinder::RunPhases(PathMove& move, const CPathTarget* target) {
    // Entry i - 1 of pathObjects belongs to the edge that leads to point i. While heading for
    // point 3 the object is pathObjects[2]; at index 0 or -1 there is no edge behind the entity's
    // aim, hence no object.
    CPathObject* object = m_pointIndex > 0 && m_pointIndex - 1 < m_path.count
                              ? m_path.pathObjects[m_pointIndex - 1]
                              : nullptr;
    m_goalOffset = m_position - m_goal;
    m_goalMeasured = true;
    // While a search waits for its turn, the entity still follows the path to the last granted
    // goal, so the stop condition has to measure against that goal and not the new one.
    if (m_searchPending) {
        m_goalOffset = m_position - m_grantedGoal;
        m_goalMeasured = false;
    }

    move.speed = 0.0f;
    move.direction = m_entity->GetDirection();
    const CVector3 subGoalBefore = m_subGoal;

    // Stopping keeps the last direction and only zeroes the speed. Dropping the pending flag makes
    // the next call measure against the goal it is given.
    if (m_stopCondition && m_stopCondition(this)) {
        move = m_lastMove;
        move.speed = 0.0f;
        m_goalReached = true;
        m_searchPending = false;
        return true;
    }

    bool replan = false;
    // A requested replan still needs the consent of the object being crossed. The last move loses
    // its speed either way, so a call that merely repeats it stands still.
    if (m_replanRequest) {
        replan = !object || object->AllowReplan(m_entity);
        m_lastMove.speed = 0.0f;
    } else if (m_searchInProgress) {
        // A suspended search has to be resumed, wherever the goal is now.
        replan = true;
    } else {
        // A goal never planned for counts as moved: the first call plans wherever it is.
        bool goalMoved = !m_goalPlanned || SquaredDistance(m_goal, m_plannedGoal) >
                                               m_distMinNewGoal * m_distMinNewGoal;
        if (goalMoved && (!object || object->AllowReplan(m_entity))) {
            // A truncated path is extended before it runs out: with 10 points, from index 8 on.
            replan = true;
        } else if (m_path.truncated && m_pointIndex + 2 >= m_path.count) {
            replan = true;
            // Without the request SearchPhase would see an unchanged goal vertex and hand back the
            // same truncated path.
            m_replanRequest = true;
        } else {
            // On an edge with a path object, the object decides whether something went wrong; the
            // distance test applies only elsewhere.
            if (!object)
                CheckAccident();
            else
                m_accident = object->NeedsReplan(m_entity);
            replan = m_accident;
        }
    }

    CTimeManager* tm = Tasks();
    bool granted = false;
    if (replan) {
        // No turn for the search yet: the goal and both vertices go back to those of the last
        // granted search, so that they match the path still being followed.
        if (!tm || !tm->BeginAperiodicTask(m_astarTask, m_entity)) {
            m_searchPending = true;
            m_goal = m_grantedGoal;
            m_startVertex = m_grantedStartVertex;
            m_goalVertex = m_grantedGoalVertex;
            if (m_searchInProgress)
                SetPriorityEntity(m_entity);
        } else {
            m_searchPending = false;
            granted = true;
        }
    }

    bool newPlan = false;
    if (granted) {
        m_goalReached = false;
        // Recorded before the outcome is known, so after a failed search an unchanged goal is not
        // by itself a reason to search again.
        m_plannedGoal = m_goal;
        m_goalPlanned = true;
        bool endsChanged = false;
        m_pathValid = SearchPhase(target, endsChanged);
        m_replanRequest = false;
        tm->EndAperiodicTask(m_astarTask, m_entity);
        m_grantedGoal = m_goal;
        m_grantedStartVertex = m_startVertex;
        m_grantedGoalVertex = m_goalVertex;
        // The search was suspended. The move still has zero speed and the entity's current
        // direction, so the entity waits in place for the next slice.
        if (m_searchInProgress) {
            m_pathValid = false;
            return true;
        }
        // Point indices of the old path mean nothing in the new one. If the current sub-goal is
        // also a point of the new path, the entity keeps it; after an accident it starts again at
        // the first point. A path without points leads straight to the goal, with index -1.
        if (m_pathValid && (endsChanged || m_accident)) {
            int32_t kept = m_accident ? -1 : m_path.FindPoint(m_subGoal);
            if (kept >= 0) {
                m_pointIndex = kept;
            } else if (m_path.count == 0) {
                m_pointIndex = -1;
                m_subGoal = m_goal;
            } else {
                m_pointIndex = 0;
                m_subGoal = m_path.positions[0];
            }
        }
        newPlan = true;
    }

    // Reached when a suspended search got no turn in this call: the entity keeps waiting.
    if (m_searchInProgress) {
        m_pathValid = false;
        return true;
    }
    if (!m_pathValid)
        return false;

    // Three rates of work follow: choosing a sub-goal, steering towards the current one, and
    // repeating the last move when neither task is due. A new plan forces the first.
    if (newPlan || IsTaskDue(m_newSubGoalTask)) {
        if (object) {
            PathObjectMove(move, object);
        } else {
            // The countdown drops only when the point index changes. From 3, two changes are made
            // by m_nextSubgoal; at 1 SimpleCheck takes over until the next change, and from 0 on
            // m_nextSubgoal is used again.
            int32_t indexBefore = m_pointIndex;
            if (m_subgoalCountdown == 1)
                SimpleCheck(this);
            else if (m_nextSubgoal)
                m_nextSubgoal(this);
            if (m_subgoalCountdown > 0 && m_pointIndex != indexBefore)
                --m_subgoalCountdown;
            MarkTaskRun(m_newSubGoalTask);
            Goto(move);
        }
    } else if (object) {
        PathObjectMove(move, object);
    } else if (IsTaskDue(m_gotoTask)) {
        Goto(move);
    } else {
        m_goalReached = false;
        move = m_lastMove;
    }

    // The reference distance was measured to the old sub-goal and would give a false accident
    // against the new one.
    if (m_subGoal != subGoalBefore)
        ResetAccidentReference();
    return true;
}

// Picks the steering function: the simple one when the mode check passes or is absent, otherwise
// the complex one. If the chosen one is not set, the move stays as RunPhases prepared it, at zero
// speed. The result is kept for calls in which no task is due.
void CPathFinder::Goto(PathMove& move) {
    MarkTaskRun(m_gotoTask);
    if (!m_moveModeCheck || m_moveModeCheck(this, m_subGoal)) {
        if (m_simpleMove)
            m_simpleMove(this, move, m_subGoal);
    } else if (m_complexMove) {
        m_complexMove(this, move, m_subGoal);
    }
    m_lastMove = move;
}

// Lets the object steer across its edge. When ComputeMove returns true, ApplyMove is skipped; when
// false, the simple move heads for the aim the object may have changed. On arrival the sub-goal
// advances by one point, or becomes the goal after the last point.
void CPathFinder::PathObjectMove(PathMove& move, CPathObject* object) {
    CVector3 aim = m_subGoal;
    bool arrived = false;
    const CVector3& point = m_pointIndex >= 0 && m_pointIndex < m_path.count
                                ? m_path.positions[m_pointIndex]
                                : m_subGoal;
    if (object->ComputeMove(m_entity, point, m_actionSet, arrived, aim))
        m_applyMove = false;
    else if (m_simpleMove)
        m_simpleMove(this, move, aim);
    if (arrived) {
        if (m_pointIndex + 1 < m_path.count) {
            ++m_pointIndex;
            m_subGoal = m_path.positions[m_pointIndex];
        } else {
            m_subGoal = m_goal;
        }
    }
    MarkTaskRun(m_gotoTask);
}

// ---- Search

bool CPathFinder::SearchPhase(const CPathTarget* target, bool& endsChanged) {
    endsChanged = false;
    // The start is looked up with needsLeavingEdges and the goal with needsArrivingEdges, since a
    // path has to leave the one and enter the other.
    CGraphVertex* start = m_findVertex ? m_findVertex(this, m_position, true, false) : nullptr;
    CGraphVertex* goal = target ? MapGoal(*target) : nullptr;
    if (!goal && m_findVertex)
        goal = m_findVertex(this, m_goal, false, true);

    // The previous result stands while the goal vertex is unchanged. A goal that moved but still
    // maps to the same vertex thus costs no search, and endsChanged stays false. The start vertex
    // matters only after an accident; if it too is unchanged, RunPhases restarts the same path at
    // its first point.
    if (!m_searchInProgress && (!m_accident || start == m_startVertex) && goal == m_goalVertex &&
        !m_replanRequest)
        return m_pathValid;

    endsChanged = true;
    m_startVertex = start;
    m_goalVertex = goal;
    if (!start || !goal || !m_graph)
        return false;
    m_path.count = 0;
    m_path.cost = 0.0f;

    // This shortcut reads the path from a table by vertex index instead of searching. It applies
    // only if the constraint's class info is exactly that of CConstraintShortestPath.
    if (m_firstEdgeData && m_constraint &&
        m_constraint->GetClassInfo() == &CConstraintShortestPath::s_classInfo)
        return m_firstEdgeData->GetPath(start->index, goal->index, m_path);

    // The graph holds the constraint and heuristic, so this finder sets its own before each
    // search.
    m_graph->constraint = m_constraint;
    m_graph->heuristic = m_heuristic;
    if (!m_avoidCpuPeaks)
        return AstarSearch(m_graph, &m_path, start, goal, m_entity);

    CTimeManager* tm = Tasks();
    float budget = tm ? tm->GetRemainingTime(m_astarTask) : kMinSliceBudget;
    if (budget < kMinSliceBudget)
        budget = kMinSliceBudget;
    m_searchInProgress = false;
    // The constraint's class id is the index into the time statistics. An id outside 0 to
    // m_constraintCount - 1, or missing statistics, makes the time-sliced search fail.
    int32_t id = m_constraint ? m_constraint->GetClassInfo()->GetClassId() : -1;
    if (!m_timeStats || id < 0 || static_cast<uint32_t>(id) >= m_constraintCount)
        return false;
    CAstarTimeStats& stats = m_timeStats[id];
    int32_t result =
        AstarSearchTimeSliced(m_graph, &m_path, start, goal, m_entity, stats.count, stats.mean,
                              stats.deviation, stats.prudence, budget, m_replanRequest);
    if (result == kAstarPathFound)
        return true;
    // A suspended search also returns true, so the caller has to test m_searchInProgress before it
    // uses the path.
    if (result == kAstarSuspended) {
        m_searchInProgress = true;
        SetPriorityEntity(m_entity);
        return true;
    }
    return false;
}

// Tries the cheapest answer first: the target's own vertex if it lies in this finder's container,
// then the point mapper's counterpart in this container, and last a search around the position.
CGraphVertex* CPathFinder::MapGoal(const CPathTarget& target) {
    uint16_t vertex = 0, container = kNoContainer;
    if (m_pointMapper && m_container != kNoContainer && m_graph &&
        target.GetVertex(vertex, container)) {
        if (container == m_container)
            return m_graph->GetVertex(vertex);
        uint16_t mapped = 0;
        if (m_pointMapper->MapPoint(target, m_container, mapped))
            return m_graph->GetVertex(mapped);
    }
    return m_findVertex ? m_findVertex(this, target.GetPosition(), false, false) : nullptr;
}

// ---- Stop condition and sub-goal checks

bool CPathFinder::SimpleStopCondition(CPathFinder* f) {
    // Ground distance and height are tested apart. With m_distGoal 2 and m_maxDeltaHeight 1, an
    // offset of (1, 0.5, 1) stops: the root of 2 is about 1.41, and 0.5 is below 1. Both limits
    // are exclusive.
    const CVector3& d = f->m_goalOffset;
    return std::sqrt(d.x * d.x + d.z * d.z) < f->m_distGoal && std::fabs(d.y) < f->m_maxDeltaHeight;
}

// Moves on by at most one point, once the entity is closer than m_distStop to its sub-goal. The
// object on the current edge can veto the change. After the last point the goal becomes the
// sub-goal and the index stays.
bool CPathFinder::SimpleCheck(CPathFinder* f) {
    if (f->m_subGoal == f->m_goal)
        return true;
    int32_t index = f->m_pointIndex;
    if (index > 0 && index - 1 < f->m_path.count && f->m_path.pathObjects[index - 1] &&
        !f->m_path.pathObjects[index - 1]->CanChangeSubgoal(f->m_entity, f->m_position,
                                                            f->m_subGoal))
        return true;
    f->m_pointIndex = f->m_path.FindNearestPoint(f->m_subGoal);
    if (f->m_pointIndex < 0)
        return false;
    if (Distance(f->m_position, f->m_subGoal) >= f->m_distStop)
        return true;
    if (f->m_pointIndex + 1 < f->m_path.count) {
        ++f->m_pointIndex;
        f->m_subGoal = f->m_path.positions[f->m_pointIndex];
    } else {
        f->m_subGoal = f->m_goal;
    }
    f->MarkTaskRun(f->m_newSubGoalTask);
    return true;
}

bool CPathFinder::WithinSubgoalReach(const CVector3& point) const {
    return SquaredDistance(m_position, point) <= m_distSubgoalMax * m_distSubgoalMax &&
           std::fabs(point.y - m_position.y) <= m_maxDeltaHeight;
}

// Prices a straight line as if it were a plain, enabled edge without a path object. The scratch
// edge is shared, so its fields are set anew on each call.
bool CPathFinder::EdgeCost(const CVector3& from, const CVector3& to, float& cost) const {
    if (!m_constraint)
        return false;
    ScratchEdge& scratch = Scratch();
    scratch.from.data.position = from;
    scratch.to.data.position = to;
    scratch.edge.data.length = Length(to - from);
    scratch.edge.data.disabled = 0;
    scratch.edge.data.pathObject = nullptr;
    return m_constraint->GetEdgeCost(m_entity, &scratch.edge, cost);
}

// Cuts corners: from the nearest path point it skips ahead while the next point is in reach, can
// be walked to directly and costs no more than the detour. While a search is pending it leaves the
// work to SimpleCheck.
bool CPathFinder::ComplexCheck(CPathFinder* f) {
    if (f->m_searchPending) {
        SimpleCheck(f);
        return true;
    }
    if (f->m_subGoal == f->m_goal || !f->m_goalVertex || !f->m_startVertex)
        return true;
    CPathBuffer& path = f->m_path;
    int32_t start = path.FindNearestPoint(f->m_subGoal);
    if (start < 0)
        return true;
    f->m_pointIndex = start;
    f->m_subGoal = path.positions[start];

    const int32_t last = path.count - 1;
    int32_t i = start;
    uint32_t n = 0;
    while (i != last) {
        // A veto ends the check with m_pointIndex still at the starting point, so points skipped
        // in this loop are given up too.
        if (i > 0 && path.pathObjects[i - 1] &&
            !path.pathObjects[i - 1]->CanChangeSubgoal(f->m_entity, f->m_position,
                                                       path.positions[i]))
            return true;
        const CVector3& next = path.positions[i + 1];
        if (!f->WithinSubgoalReach(next) || !f->m_canGo || !f->m_canGo(f, next))
            break;
        float c1 = 0.0f, c2 = 0.0f, c3 = 0.0f;
        f->EdgeCost(path.positions[i], next, c1);
        f->EdgeCost(f->m_position, path.positions[i], c2);
        // If going to point i costs 4 and on to the next 3, a direct cost of 6 skips point i
        // because 7 >= 6. The negated form also ends the loop when a cost is not a number.
        if (!f->EdgeCost(f->m_position, next, c3) || !(c2 + c1 >= c3))
            break;
        ++i;
        ++n;
        if (n >= f->m_nbMaxSubgoal)
            break;
    }

    bool toGoal = false;
    // The goal itself is tried only from the last point and within the skip limit. Here the direct
    // way must be strictly cheaper. If the goal cannot be walked to directly, being within
    // m_distStop of the last point is enough.
    if (n < f->m_nbMaxSubgoal && i == last && f->WithinSubgoalReach(f->m_goal)) {
        if (f->m_canGo && f->m_canGo(f, f->m_goal)) {
            float ca = 0.0f, cb = 0.0f, cc = 0.0f;
            f->EdgeCost(path.positions[i], f->m_goal, ca);
            f->EdgeCost(f->m_position, path.positions[i], cb);
            if (f->EdgeCost(f->m_position, f->m_goal, cc) && cb + ca > cc)
                toGoal = true;
        } else if (SquaredDistance(f->m_position, path.positions[i]) <=
                   f->m_distStop * f->m_distStop) {
            toGoal = true;
        }
        if (toGoal)
            f->m_subGoal = f->m_goal;
    }

    // Nothing was skipped: like SimpleCheck, move on by one point if the current one is near
    // enough.
    if (i == f->m_pointIndex) {
        if (i != last && Distance(f->m_position, path.positions[i]) < f->m_distStop)
            ++i;
        if (i == f->m_pointIndex)
            return true;
    }
    f->m_pointIndex = i;
    if (!toGoal)
        f->m_subGoal = path.positions[i];
    f->MarkTaskRun(f->m_newSubGoalTask);
    return true;
}

// ---- Accident check

bool CPathFinder::CheckAccident() {
    // An accident stays set until ResetAccidentReference clears it.
    if (m_accident)
        return true;
    if (!IsTaskDue(m_accidentTask))
        return false;
    // Progress means at least 5 percent closer than the reference. From 10, a distance of 9.5 or
    // less passes and 9.6 is an accident.
    float d = Distance(m_position, m_subGoal);
    if (m_lastSubGoalDistance >= 0.0f && 0.95f * m_lastSubGoalDistance >= d) {
        m_lastSubGoalDistance = d;
        return false;
    }
    m_accident = true;
    MarkTaskRun(m_accidentTask);
    m_lastSubGoalDistance = d;
    return true;
}

// Takes the present distance as the new reference and marks the accident task as run, so the new
// sub-goal is not judged at once.
void CPathFinder::ResetAccidentReference() {
    m_lastSubGoalDistance = Distance(m_position, m_subGoal);
    MarkTaskRun(m_accidentTask);
    m_accident = false;
}

} // namespace Zelm
