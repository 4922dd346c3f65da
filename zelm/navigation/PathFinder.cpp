/*
 * Sets up path finding for one entity and answers questions about its current path. Initialize
 * puts defaults in place, applies the configuration node over them, then fetches attributes,
 * actions and tasks and checks that the combination is usable. SetGraph and SetGraphByName both
 * end in SelectGraph, which refreshes everything derived from the graph and rebinds the cached
 * heuristics and constraints. Those instances are created on first use, one per class, and shared
 * state such as the replan flag is raised from an observer callback.
 */
#include "zelm/navigation/PathFinder.h"

#include "zelm/core/ActionSet.h"
#include "zelm/core/Actions.h"
#include "zelm/core/AiWorld.h"
#include "zelm/core/Attributes.h"
#include "zelm/core/Brain.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/core/Entity.h"
#include "zelm/core/Memory.h"
#include "zelm/core/TimeManager.h"
#include "zelm/navigation/AstarData.h"
#include "zelm/navigation/AstarSearch.h"
#include "zelm/navigation/Constraint.h"
#include "zelm/navigation/FindNearestData.h"
#include "zelm/navigation/GraphManager.h"
#include "zelm/navigation/Heuristic.h"
#include "zelm/navigation/PathObject.h"
#include "zelm/navigation/PathObjectManager.h"
#include "zelm/navigation/PointMapper.h"
#include "zelm/navigation/SpatialGraph.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace Zelm {

namespace {

CService* CreatePathFinder(CBrain* brain) {
    return new CPathFinder(brain);
}

// Bridges the plain callback to the object: user is the path finder itself, as passed at
// registration. Removal in the destructor has to use the same function, pointer and entity.
void NotifyPathFinder(CPathObject* object, void* user) {
    static_cast<CPathFinder*>(user)->OnPathObjectChanged(object);
}

// These names are looked up in the time manager by Initialize, so they must match the names the
// tasks have there.
const char kAstarTaskName[] = "CPathFinder::FindNextMove::ASTAR";
const char kAccidentTaskName[] = "CPathFinder::FindNextMove::CheckAccident";
const char kNewSubGoalTaskName[] = "CPathFinder::FindNextMove::NewSubGoal";
const char kGotoTaskName[] = "CPathFinder::FindNextMove::Goto";

constexpr int32_t kDefaultPathSize = 50;

// Sets an action's value to 0 and marks it set.
template <class Action> void Zero(Action* action) {
    // A null action is normal here, since a valid set holds only one action of each pair.
    if (action)
        action->Set(0.0f);
}

CGraphManager* GraphManagerOf(const CAiWorld* world) {
    return world ? world->GlobalService<CGraphManager>() : nullptr;
}

} // namespace

CServiceClassInfo CPathFinder::s_classInfo("CPathFinder", CreatePathFinder,
                                           &IPathFinder::s_classInfo, 1, true);

CPathFinder::CPathFinder(CBrain* brain)
    : IPathFinder(brain), m_entity(brain ? brain->GetEntity() : nullptr) {
    // One slot per heuristic class registered so far. A class registered later gets an id beyond
    // the array, and SetHeuristic refuses it.
    int32_t heuristics = CHeuristicClassInfo::Registry().Count();
    m_heuristics = AllocateArray<CHeuristic*>(static_cast<std::size_t>(heuristics));
    // If the allocation fails the count keeps its initial value, so the loops and SetHeuristic do
    // not index a null array.
    if (m_heuristics)
        m_heuristicCount = static_cast<uint32_t>(heuristics);
    // Indexed by constraint class id. The array may be missing, so each use tests the pointer
    // first.
    m_timeStats = AllocateArray<CAstarTimeStats>(m_constraintCount);
}

CPathFinder::~CPathFinder() {
    // Unregister first, so that no notification can reach an object being destroyed.
    if (m_observing)
        RemovePathObjectObserver(NotifyPathFinder, this, m_entity);
    // Has to run before the heuristics are deleted, because it compares the pointers held by the
    // graphs with them.
    ForgetGraphReferences();
    FreeArray(m_timeStats, m_timeStats ? m_constraintCount : 0);
    for (uint32_t i = 0; i < m_heuristicCount; ++i)
        delete m_heuristics[i];
    LibraryFree(m_heuristics);
}

// A search leaves the current constraint and heuristic in its graph; none of the world's
// graphs may keep pointing at the instances about to be deleted.
void CPathFinder::ForgetGraphReferences() {
    CGraphManager* manager = GraphManagerOf(World());
    // Without a manager the condition fails at once and nothing is done.
    for (uint32_t i = 0; manager && i < manager->GetGraphCount(); ++i) {
        CSpatialGraph* graph = manager->GetNamedGraph(i)->graph;
        if (!graph)
            continue;
        // Testing the graph's pointer in the condition ends the loop after a match and keeps a
        // null from being compared with empty slots.
        for (uint32_t k = 0; graph->constraint && k < m_constraintCount; ++k)
            if (graph->constraint == m_constraints[k])
                graph->constraint = nullptr;
        for (uint32_t k = 0; graph->heuristic && k < m_heuristicCount; ++k)
            if (graph->heuristic == m_heuristics[k])
                graph->heuristic = nullptr;
    }
}

CAiWorld* CPathFinder::World() const {
    // The entity's own world takes precedence; the current world serves a finder without an entity
    // or an entity outside a world.
    CAiWorld* world = m_entity ? m_entity->GetWorld() : nullptr;
    return world ? world : GetCurrentWorld();
}

float CPathFinder::OneMeter() const {
    const CAiWorld* world = World();
    return world ? world->GetOneMeter() : 0.0f;
}

float CPathFinder::MaxSpeed() const {
    return m_maxSpeed ? m_maxSpeed->value : 0.0f;
}

float CPathFinder::Width() const {
    return m_width ? m_width->value : 0.0f;
}

CTimeManager* CPathFinder::Tasks() const {
    return PeekTimeManager();
}

bool CPathFinder::IsTaskDue(int32_t task) {
    CTimeManager* tm = Tasks();
    // Without a time manager no task is ever due.
    return tm && tm->IsPeriodicTaskDue(task, m_entity);
}

void CPathFinder::MarkTaskRun(int32_t task) {
    if (CTimeManager* tm = Tasks())
        tm->MarkPeriodicTaskRun(task, m_entity);
}

// Gives null for an id outside the array, including the negative id of an unregistered class, so
// callers must test the result.
const CAstarTimeStats* CPathFinder::GetTimeStats(int32_t constraintClassId) const {
    return m_timeStats && constraintClassId >= 0 &&
                   static_cast<uint32_t>(constraintClassId) < m_constraintCount
               ? &m_timeStats[constraintClassId]
               : nullptr;
}

// ---- Initialisation and configuration

bool CPathFinder::Initialize(const CConfigNode* node) {
    if (!node)
        return false;
    // Every default is set before the node is applied, so a configured value replaces it and not
    // the other way round.
    m_stopCondition = SimpleStopCondition;
    m_findVertex = LocallyVisibleVertex;
    m_canGo = AlwaysGo;
    m_nextSubgoal = SimpleCheck;
    m_moveModeCheck = AlwaysGo;
    m_simpleMove = VisibleMove;
    m_complexMove = InvisibleMove;
    SetConstraint(&CConstraintShortestPath::s_classInfo);
    SetHeuristic(&CHeuristicEuclidianDistance::s_classInfo);

    CAiWorld* world = World();
    // Lengths are written in metres and turned into world units. At 100 units per metre the goal
    // distance becomes 75; without a world the factor is 1.
    const float u = world ? world->GetOneMeter() : 1.0f;
    m_distMinNewGoal = 0.5f * u;
    m_distGoal = 0.75f * u;
    m_distStop = 0.75f * u;
    m_distSlowDown = 1.0f * u;
    m_distGoalSlowDown = 3.0f * u;
    m_maxDeltaHeight = 1.0f * u;
    m_distSubgoalMax = 100.0f * u;
    m_maxDeltaAngle = 45.0f;
    m_nbMaxSubgoal = 1;
    m_holeHeight = 0.5f * u;
    // Unlike the other lengths, this one becomes 0 without a world.
    m_holeDistToEdge = world ? u : 0.0f;
    m_widthRatio = 1.0f;
    m_cpuPrudence = 0.2f;
    m_avoidCpuPeaks = false;
    m_goalMeasured = true;
    m_obstacleFound = false;
    m_avoiding = false;
    m_avoidanceEnd = 0.0f;
    m_dynDelay = 0.4f;
    m_dynRatio = 0.5f;

    // The graph and what hangs on it are cleared before the node is applied, because a "Graph"
    // parameter fills them in again.
    m_graph = nullptr;
    m_firstEdgeData = nullptr;
    m_nearestData = nullptr;
    m_container = kNoContainer;
    // Needed before the node is applied too: SelectGraph asks the point mapper for the container
    // of a graph named there.
    m_pointMapper = world ? world->GlobalService<CPointMapper>() : nullptr;

    if (!InitializeFromNode(*this, node))
        return false;

    if (m_entity) {
        // The attributes are fetched once and their values read through the pointers later, so a
        // change of value is seen without another lookup.
        m_maxSpeed =
            static_cast<CEntityMaxSpeed*>(m_entity->GetAttribute(&CEntityMaxSpeed::s_classInfo));
        m_width = static_cast<CEntityWidth*>(m_entity->GetAttribute(&CEntityWidth::s_classInfo));
    }
    if (m_actionSet) {
        // All four actions are asked for, and the checks below decide whether exactly one of each
        // pair was found.
        m_rotate = m_actionSet->Get<CActionRotate>();
        m_steering = m_actionSet->Get<CActionSteering>();
        m_acceleration = m_actionSet->Get<CActionAcceleration>();
        m_speed = m_actionSet->Get<CActionSpeed>();
    }
    // The entity starts at rest, with no turn or speed left from before.
    Zero(m_rotate);
    Zero(m_steering);
    Zero(m_acceleration);
    Zero(m_speed);

    CTimeManager* tm = Tasks();
    // An id of -1 stands for no task when there is no time manager.
    m_astarTask = tm ? tm->FindAperiodicTask(kAstarTaskName) : -1;
    m_accidentTask = tm ? tm->FindPeriodicTask(kAccidentTaskName) : -1;
    m_newSubGoalTask = tm ? tm->FindPeriodicTask(kNewSubGoalTaskName) : -1;
    m_gotoTask = tm ? tm->FindPeriodicTask(kGotoTaskName) : -1;

    // Tested last, as the answers depend on the actions, the attributes, the chosen policy and the
    // graph's data.
    if (!CheckRotationActions() || !CheckSpeedActions() || !HasMaxSpeedAttribute() ||
        !HasWidthAttribute() || !CheckFindVertexData())
        return false;
    // Applies only when no size was configured. A configured size of 0 also leaves capacity 0 and
    // therefore ends up with the default of 50.
    if (m_path.capacity == 0 && !m_path.Resize(kDefaultPathSize))
        return false;
    // The flag prevents a second registration when Initialize runs again, and tells the destructor
    // whether there is one to remove.
    if (world && world->GlobalService<CPathObjectManager>() && !m_observing) {
        m_observing = AddPathObjectObserver(NotifyPathFinder, this, m_entity);
    }
    return true;
}

namespace {

enum class KeyKind { Length, Factor, Seconds };

struct FloatKey {
    const char* name;
    KeyKind kind;
};

// Picks the policy named exactly so; false, with the policy unchanged, when there is none.
template <class Fn> bool PickPolicy(const PolicyRegistry<Fn>& registry, const char* name, Fn& out) {
    const PolicyRecord<Fn>* record = registry.Find(name);
    // A record without a function counts as unknown, so a policy pointer is never replaced by
    // null.
    if (!record || !record->function)
        return false;
    out = record->function;
    return true;
}

// A decimal integer that fits 0 ... limit, the whole text read.
bool ParseBoundedInt(const char* text, long limit, long& out) {
    // A successful strtol leaves errno alone, so an old ERANGE would otherwise look like a failure
    // of this call.
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    // Text without digits leaves end at the start. Negative values and those above the limit are
    // refused as well, with out untouched.
    if (end == text || errno == ERANGE || value < 0 || value > limit)
        return false;
    out = value;
    return true;
}

} // namespace

// Handles one tag and value: the first matching tag decides the result, and an unknown tag gives
// false. Tags ignore case, whereas policy names must match exactly.
bool CPathFinder::ReadParameter(const CConfigNode* node) {
    const char* tag = node ? node->GetTag() : nullptr;
    const char* value = node ? node->GetValue() : nullptr;
    if (!tag || !value)
        return false;
    CAiWorld* world = World();
    const float u = world ? world->GetOneMeter() : 1.0f;

    struct LengthKey {
        const char* name;
        float CPathFinder::*field;
    };
    // Keys in this table are multiplied by the world's metre. To add a length, add a row with its
    // member pointer.
    static const LengthKey lengths[] = {
        {"DistMinNewGoal", &CPathFinder::m_distMinNewGoal},
        {"DistGoal", &CPathFinder::m_distGoal},
        {"DistStop", &CPathFinder::m_distStop},
        {"DistGoalSlowDown", &CPathFinder::m_distGoalSlowDown},
        {"DistSlowDown", &CPathFinder::m_distSlowDown},
        {"MaxDeltaHeight", &CPathFinder::m_maxDeltaHeight},
        {"DistSubgoalMax", &CPathFinder::m_distSubgoalMax},
        {"HoleHeight", &CPathFinder::m_holeHeight},
    };
    // These are times and ratios, stored as written without the metre factor.
    static const LengthKey plain[] = {
        {"WidthRatioForHoleDetection", &CPathFinder::m_widthRatio},
        {"DynDelayTime", &CPathFinder::m_dynDelay},
        {"DynRatioAttrRep", &CPathFinder::m_dynRatio},
        {"TimeMinTrigger", &CPathFinder::m_timeMinTrigger},
        {"TimeMaxTrigger", &CPathFinder::m_timeMaxTrigger},
    };

    if (EqualsIgnoreCase(tag, "Graph"))
        return SetGraphByName(value);
    for (const LengthKey& key : lengths) {
        if (EqualsIgnoreCase(tag, key.name)) {
            // With 100 units per metre, "DistGoal" 2 stores 200.
            this->*key.field = ParseConfigFloat(value) * u;
            return true;
        }
    }
    if (EqualsIgnoreCase(tag, "MaxDeltaAngle")) {
        float angle = ParseConfigFloat(value);
        // Shifts by at most one turn: 400 becomes 40 and -90 becomes 270, while 360 stays as it
        // is.
        if (angle > 360.0f)
            angle -= 360.0f;
        else if (angle < 0.0f)
            angle += 360.0f;
        m_maxDeltaAngle = angle;
        return true;
    }
    if (EqualsIgnoreCase(tag, "NbMaxSubgoal")) {
        m_nbMaxSubgoal = static_cast<uint32_t>(ParseConfigInt(value));
        return true;
    }
    for (const LengthKey& key : plain) {
        if (EqualsIgnoreCase(tag, key.name)) {
            this->*key.field = ParseConfigFloat(value);
            return true;
        }
    }
    if (EqualsIgnoreCase(tag, "HoleDistToEdge")) {
        // Keeps the rule of Initialize that this distance is 0 without a world.
        m_holeDistToEdge = ParseConfigFloat(value) * (world ? u : 0.0f);
        return true;
    }
    if (EqualsIgnoreCase(tag, "CpuPrudence")) {
        m_cpuPrudence = ParseConfigFloat(value);
        // The statistics of each constraint hold their own copy, so a new value has to be written
        // to all of them.
        for (uint32_t i = 0; m_timeStats && i < m_constraintCount; ++i)
            m_timeStats[i].prudence = m_cpuPrudence;
        return true;
    }
    if (EqualsIgnoreCase(tag, "AvoidCpuPeaks")) {
        m_avoidCpuPeaks = ParseConfigInt(value) != 0;
        return true;
    }
    // An unknown name gives false and keeps the policy in force. Two parameters may draw on one
    // registry, as "NextSubgoal" does with this one, so the same names are valid for both.
    if (EqualsIgnoreCase(tag, "StopCondition"))
        return PickPolicy(GetCheckFunctionRegistry(), value, m_stopCondition);
    if (EqualsIgnoreCase(tag, "FindVertex"))
        return PickPolicy(GetFindVertexFunctionRegistry(), value, m_findVertex);
    if (EqualsIgnoreCase(tag, "MoveModeCheck"))
        return PickPolicy(GetCanGoFunctionRegistry(), value, m_moveModeCheck);
    if (EqualsIgnoreCase(tag, "SimpleMove"))
        return PickPolicy(GetMoveFunctionRegistry(), value, m_simpleMove);
    if (EqualsIgnoreCase(tag, "ComplexMove"))
        return PickPolicy(GetMoveFunctionRegistry(), value, m_complexMove);
    if (EqualsIgnoreCase(tag, "NextSubgoal"))
        return PickPolicy(GetCheckFunctionRegistry(), value, m_nextSubgoal);
    if (EqualsIgnoreCase(tag, "CanGo"))
        return PickPolicy(GetCanGoFunctionRegistry(), value, m_canGo);
    if (EqualsIgnoreCase(tag, "MaxPathSize")) {
        // A negative or absurd size is refused rather than allocated.
        long size = 0;
        if (!ParseBoundedInt(value, kMaxPathSizeLimit, size))
            return false;
        // Resizing drops the points held so far, even when the new size equals the old one.
        return m_path.Resize(static_cast<int32_t>(size)) && m_path.capacity == size;
    }
    return false;
}

// Forgets the path and any search under way but keeps the buffer, the graph, the policies and the
// cached instances, so a new goal needs no new setup.
void CPathFinder::Reset() {
    m_path.count = 0;
    m_path.cost = 0.0f;
    m_goalReached = false;
    m_pathValid = false;
    m_searchPending = false;
    m_searchInProgress = false;
    m_replanRequest = false;
    m_goalPlanned = false;
    m_subgoalCountdown = 0;
    m_startVertex = nullptr;
    m_goalVertex = nullptr;
    m_pointIndex = -1;
    if (m_entity) {
        // With goal and subgoal both at the entity, GetRemainingLength gives 0 until it moves or
        // gets a new goal.
        m_goal = m_entity->GetPosition();
        m_subGoal = m_entity->GetPosition();
    }
    // Stops whichever action of the pair is present; when acceleration exists, speed is not
    // touched.
    if (m_acceleration)
        Zero(m_acceleration);
    else
        Zero(m_speed);
    if (m_rotate)
        Zero(m_rotate);
    else
        Zero(m_steering);
}

// ---- Selection

bool CPathFinder::SetConstraint(const CConstraintClassInfo* info) {
    if (!info || !IsKindOf(info, &CConstraint::s_classInfo))
        return false;
    // Asked before the base call, since afterwards a new instance could not be told from an old
    // one.
    bool cached = GetConstraintInstance(info->classId) != nullptr;
    if (!IPathFinder::SetConstraint(info))
        return false;
    // Only a new instance needs binding here; BindAll keeps the cached ones on the selected graph.
    if (!cached && m_constraint)
        m_constraint->Bind(m_graph);
    return true;
}

bool CPathFinder::SetHeuristic(const CClassInfo* info) {
    // Only a class info of the heuristic registry, within the array made at construction.
    if (!info || info->classId < 0 || static_cast<uint32_t>(info->classId) >= m_heuristicCount ||
        CHeuristicClassInfo::Registry().At(info->classId) != info)
        return false;
    // A reference to the slot, so that the assignment below stores the new instance for later
    // calls and for the destructor.
    CHeuristic*& cached = m_heuristics[info->classId];
    if (!cached) {
        const CHeuristicClassInfo* heuristic = static_cast<const CHeuristicClassInfo*>(info);
        if (!heuristic->HasFactory())
            return false;
        // The finder owns the instance from here on. If the factory gives null, the heuristic in
        // use stays selected.
        cached = heuristic->GetFactory()();
        if (!cached)
            return false;
        cached->Bind(m_graph);
    }
    m_heuristic = cached;
    return true;
}

// Covers the instances not in use as well, because switching back to a cached one does not bind it
// again.
void CPathFinder::BindAll() {
    for (uint32_t i = 0; i < m_heuristicCount; ++i)
        if (m_heuristics[i])
            m_heuristics[i]->Bind(m_graph);
    for (uint32_t i = 0; i < m_constraintCount; ++i)
        if (m_constraints[i])
            m_constraints[i]->Bind(m_graph);
}

void CPathFinder::SelectGraph(CSpatialGraph* graph, const char* name) {
    // Set before anything else, as BindAll at the end hands this member to every instance.
    m_graph = graph;
    m_container = kNoContainer;
    // A local takes the lookup's output, so a failed lookup cannot disturb the member, which stays
    // at kNoContainer.
    uint16_t container = kNoContainer;
    if (graph && name && m_pointMapper && m_pointMapper->FindContainer(name, container))
        m_container = container;
    // A null graph gives a null manager, which clears both data pointers below.
    CGraphManager* manager = graph ? GraphManagerOf(World()) : nullptr;
    m_firstEdgeData =
        manager
            ? static_cast<CAstarData*>(manager->GetAdditionalData(graph, &CAstarData::s_classInfo))
            : nullptr;
    m_nearestData = manager ? static_cast<CFindNearestData*>(
                                  manager->GetAdditionalData(graph, &CFindNearestData::s_classInfo))
                            : nullptr;
    // Comes last, so that instances are bound once the graph's own data is in place.
    BindAll();
}

bool CPathFinder::SetGraphByName(const char* name) {
    CGraphManager* manager = GraphManagerOf(World());
    // An unknown name leaves the current graph and its bindings as they were.
    CSpatialGraph* graph = manager ? manager->FindByName(name) : nullptr;
    if (!graph)
        return false;
    SelectGraph(graph, name);
    return true;
}

bool CPathFinder::SetGraph(CSpatialGraph* graph) {
    if (!graph) {
        // Deselecting works without a manager and unbinds the instances by passing them null.
        SelectGraph(nullptr, nullptr);
        return true;
    }
    CGraphManager* manager = GraphManagerOf(World());
    if (!manager)
        return false;
    const char* name = nullptr;
    // Searches backwards from the pointer to the name, stopping at the first match. A graph the
    // manager does not hold is still selected, but with a null name and so without a container.
    for (uint32_t i = 0; i < manager->GetGraphCount() && !name; ++i)
        if (manager->GetNamedGraph(i)->graph == graph)
            name = manager->GetNamedGraph(i)->name;
    SelectGraph(graph, name);
    return true;
}

// ---- Checks

bool CPathFinder::CheckRotationActions() const {
    // True for exactly one of the two: having both is refused just like having neither, as it
    // would be unclear which one steers.
    return (m_rotate != nullptr) != (m_steering != nullptr);
}

bool CPathFinder::CheckSpeedActions() const {
    return (m_acceleration != nullptr) != (m_speed != nullptr);
}

bool CPathFinder::CheckFindVertexData() const {
    // Only NearestVertexOpt needs the precomputed data; any other policy passes without it.
    return m_findVertex != NearestVertexOpt || m_nearestData != nullptr;
}

// ---- Queries

bool CPathFinder::IsGoalReached() {
    // While a search is pending the reached flag may belong to the previous goal, so the answer is
    // false.
    return !m_searchPending && m_goalMeasured && m_goalReached;
}

// Adds the straight way to the subgoal, the path segments after it and the last leg to the goal.
// Once the goal is reached, only the direct distance counts.
float CPathFinder::GetRemainingLength() {
    const CVector3 here = m_entity ? m_entity->GetPosition() : m_position;
    if (m_goalReached)
        return Length(m_goal - here);
    float length = Length(m_subGoal - here);
    // When subgoal and goal coincide the first leg is already the whole way, and adding the path
    // would count it twice.
    if (m_subGoal != m_goal) {
        // With point index 2 and 5 points this adds the segments 2 to 3 and 3 to 4. An index of -1
        // adds none.
        for (int32_t i = m_pointIndex; i >= 0 && i < m_path.count - 1; ++i)
            length += Length(m_path.positions[i + 1] - m_path.positions[i]);
        // The last point need not be the goal: for a truncated path this leg is a straight line
        // over the part not held.
        if (m_path.count > 0)
            length += Length(m_goal - m_path.positions[m_path.count - 1]);
    }
    return length;
}

bool CPathFinder::EstimateCost(float& cost, const CPathTarget& from, const CPathTarget& to) {
    // A target without a vertex names no place to estimate from.
    if (!m_heuristic || !from.vertex || !to.vertex)
        return false;
    // Mapping the target's vertex is tried first; the search by position runs only when that gives
    // nothing.
    CGraphVertex* a = MapGoal(from);
    if (!a && m_findVertex)
        a = m_findVertex(this, from.GetPosition(), false, true);
    CGraphVertex* b = MapGoal(to);
    if (!b && m_findVertex)
        b = m_findVertex(this, to.GetPosition(), false, true);
    if (!a || !b)
        return false;
    // The heuristic may still refuse the pair, as when the cost table has no path between them.
    return m_heuristic->Estimate(m_entity, a, b, cost);
}

void CPathFinder::OnPathObjectChanged(CPathObject*) {
    // Only a flag is raised, so several changes in a row cost no more than one and no search runs
    // inside the notification.
    m_replanRequest = true;
}

// Confirms that the listed classes can be found by name. Each is looked up in the registry of its
// own kind, and the first one missing or without a valid id ends the check.
bool CheckGraphClassesRegistered() {
    struct Entry {
        const CClassRegistry& registry;
        const char* name;
    };
    const Entry classes[] = {
        {CGraphWrapperClassInfo::Registry(), "CGraphWrapper"},
        {CManagerClassInfo::Registry(), "CGraphManager"},
        {CConstraintClassInfo::Registry(), "CConstraint"},
        {CConstraintClassInfo::Registry(), "CConstraintShortestPath"},
        {CConstraintClassInfo::Registry(), "CConstraintStealthPath"},
        {CConstraintClassInfo::Registry(), "CConstraintConeVisionStealthPath"},
        {CConstraintClassInfo::Registry(), "CConstraintPointToFleePath"},
        {CHeuristicClassInfo::Registry(), "CHeuristicEuclidianDistance"},
        {CHeuristicClassInfo::Registry(), "CZeroHeuristic"},
        {CHeuristicClassInfo::Registry(), "CPathCostHeuristic"},
        {CEntityClassInfo::Registry(), "CPathObject"},
        {CManagerClassInfo::Registry(), "CPathObjectManager"},
        {CDataClassInfo::Registry(), "CAstarData"},
        {CDataClassInfo::Registry(), "CFindNearestData"},
        {CDataClassInfo::Registry(), "CPathCostData"},
        {CDataClassInfo::Registry(), "CAccessWaysData"},
    };
    for (const Entry& entry : classes) {
        const CClassInfo* info = entry.registry.Find(entry.name);
        if (!info || info->classId < 0)
            return false;
    }
    return true;
}

} // namespace Zelm
