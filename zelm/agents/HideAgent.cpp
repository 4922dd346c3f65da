/*
 * Picks a hiding vertex by a resumable scan of the selected graph and steers the entity to it.
 * Update asks the time manager for a compute slot; ComputeDestination keeps a place that still
 * hides the entity, and otherwise SearchStep offers vertices to EvaluateVertex, which ranks them
 * and then tests sight lines with IsHidden. Resume index, best scores and best destination live in
 * members, so an interrupted scan goes on in a later frame. Initialize must come before dangers
 * are added, because it empties their list and allocates its arrays.
 */
#include "zelm/agents/HideAgent.h"

#include "zelm/agents/AgentCommon.h"
#include "zelm/agents/EntityManager.h"
#include "zelm/core/ActionSet.h"
#include "zelm/core/AiWorld.h"
#include "zelm/core/Attributes.h"
#include "zelm/core/Brain.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/core/Entity.h"
#include "zelm/core/Library.h"
#include "zelm/core/Memory.h"
#include "zelm/core/TimeManager.h"
#include "zelm/core/World.h"
#include "zelm/navigation/FindNearestData.h"
#include "zelm/navigation/GraphManager.h"
#include "zelm/navigation/PathBuffer.h"
#include "zelm/navigation/PathFinderInterface.h"
#include "zelm/navigation/PointMapper.h"
#include "zelm/navigation/SpatialGraph.h"
#include "zelm/navigation/VertexSearch.h"

#include <cfloat>

namespace Zelm {

namespace {
CAgent* CreateHideAgent(CBrain* brain) {
    return new CHideAgent(brain);
}

constexpr float kComputeInterval = 0.1f;
// The host's visibility query flag.
constexpr int kVisibilityMode = 1;
} // namespace

CAgentClassInfo CHideAgent::s_classInfo("CHideAgent", CreateHideAgent);

// The outputs are written only once the graph is found, so a failed lookup leaves the caller's
// earlier selection as it was. Without a container the call still succeeds, and the agent then
// ranks vertices by straight distance instead of path cost.
bool SelectAgentGraph(const char* name, CSpatialGraph*& graph, CFindNearestData*& nearestData,
                      uint16_t& container) {
    CAiWorld* world = GetCurrentWorld();
    CGraphManager* manager = world ? world->GlobalService<CGraphManager>() : nullptr;
    CSpatialGraph* found = manager ? manager->FindByName(name) : nullptr;
    if (!found)
        return false;
    graph = found;
    container = CPathTarget::kNoContainer;
    nearestData = static_cast<CFindNearestData*>(
        manager->GetAdditionalData(found, &CFindNearestData::s_classInfo));
    CPointMapper* mapper = world->GlobalService<CPointMapper>();
    if (!mapper)
        return true;
    for (uint32_t i = 0; i < manager->GetGraphCount(); ++i) {
        const CNamedGraph* named = manager->GetNamedGraph(i);
        if (named->graph != found)
            continue;
        uint16_t index = CPathTarget::kNoContainer;
        if (mapper->FindContainer(named->name, index))
            container = index;
        break;
    }
    return true;
}

CHideAgent::~CHideAgent() {
    LibraryFree(m_dangerVertices);
}

CEntity* CHideAgent::Self() const {
    return GetBrain() ? GetBrain()->GetEntity() : nullptr;
}

// Defaults go in before the node is read, so that an absent parameter keeps its default. The
// arrays come after it, because MaxDangerousEntities sets their size; those of an earlier call are
// released first.
bool CHideAgent::Initialize(const CConfigNode* node) {
    Reset();
    m_researchType = kCloseToMe;
    m_maxDangerousEntities = 20;
    m_maxDeltaHeight = GetWorldOneMeter(GetCurrentWorld());
    m_nextComputeTime = 0.0f;
    m_ownVertex = nullptr;
    m_graph = nullptr;
    m_nearestData = nullptr;
    m_container = kNoContainer;
    const CTimeManager* tm = PeekTimeManager();
    m_computeTask = TaskIdOrNone(tm ? tm->FindAperiodicTask(kComputeTaskName) : -1);
    m_checkTask = TaskIdOrNone(tm ? tm->FindAperiodicTask(kCheckTaskName) : -1);
    if (!InitializeFromNode(*this, node))
        return false;
    CBrain* brain = GetBrain();
    m_pathFinder = brain ? brain->Service<IPathFinder>() : nullptr;
    m_entityManager = brain ? brain->Service<CEntityManager>() : nullptr;
    const CAiWorld* world = GetCurrentWorld();
    m_pointMapper = world ? world->GlobalService<CPointMapper>() : nullptr;
    CEntity* self = Self();
    m_eye = self ? self->Attribute<CEntityEyePosition>() : nullptr;
    if (!HasServices() || !HasTasks())
        return false;
    m_dangers.Release();
    LibraryFree(m_dangerVertices);
    m_dangerVertices = nullptr;
    if (!m_dangers.Allocate(m_maxDangerousEntities))
        return false;
    if (m_maxDangerousEntities == 0)
        return true;
    m_dangerVertices = AllocateArray<CGraphVertex*>(m_maxDangerousEntities);
    if (m_dangerVertices)
        return true;
    // A danger's vertex is kept beside it: no room in the list without both arrays.
    m_dangers.Release();
    return false;
}

bool CHideAgent::ReadParameter(const CConfigNode* node) {
    if (!node || !node->GetValue())
        return false;
    const char* tag = node->GetTag();
    const char* value = node->GetValue();
    if (EqualsIgnoreCase(tag, "Graph"))
        return SelectAgentGraph(value, m_graph, m_nearestData, m_container);
    if (EqualsIgnoreCase(tag, "ResearchType")) {
        if (EqualsIgnoreCase(value, "FAR_FROM_ENEMY"))
            m_researchType = kFarFromEnemy;
        else if (EqualsIgnoreCase(value, "CLOSE_TO_ME"))
            m_researchType = kCloseToMe;
        else
            return false;
        return true;
    }
    if (EqualsIgnoreCase(tag, "MaxDeltaHeight")) {
        // Metres become world units here: with 100 units to the metre, a value of 1.5 is stored as
        // 150.
        m_maxDeltaHeight = ParseConfigFloat(value) * GetWorldOneMeter(GetCurrentWorld());
        return true;
    }
    // No more dangers than the library holds entities: a larger or negative capacity is
    // refused rather than allocated.
    if (EqualsIgnoreCase(tag, "MaxDangerousEntities"))
        return ReadEntityCount(value, m_maxDangerousEntities);
    return false;
}

// A complete search without a resume index is the idle state, from which the next computation
// starts a fresh scan. The graph, the search type and the height limit are kept.
void CHideAgent::Reset() {
    m_destination = CVector3(0.0f, 0.0f, 0.0f);
    m_destinationVertex = nullptr;
    m_givenUpVertex = nullptr;
    m_destinationIndex = kNone;
    m_arrived = false;
    m_dangers.Clear();
    m_found = false;
    m_searchComplete = true;
    m_resumeIndex = kNone;
    ResetBestScores();
}

// Start values that lose to a first real candidate: a total above 0, or a value below FLT_MAX.
// Without this at the end of a scan, the next one would accept only vertices better than the old
// winner.
void CHideAgent::ResetBestScores() {
    m_bestFarScore = 0.0f;
    m_bestCloseScore = FLT_MAX;
}

bool CHideAgent::AddDangerousEntity(CEntity* entity) {
    if (!entity || !m_dangers.Add(entity))
        return false;
    // The new danger sits in the last slot, which may still hold the vertex of an earlier one;
    // SearchStep fills it when a search begins.
    m_dangerVertices[m_dangers.Count() - 1] = nullptr;
    return true;
}

bool CHideAgent::CanUpdate() {
    return m_graph != nullptr;
}

// While a scan is unfinished the entity waits, even with a candidate in hand, because a better
// vertex may still follow. With nothing found, the destination falls back to the entity's own
// position and the result is false.
bool CHideAgent::Update() {
    if (GetActionSet())
        GetActionSet()->ClearAll();
    CEntity* self = Self();
    const float now = GetFrameStartTime();
    CTimeManager* tm = PeekTimeManager();
    const int32_t task = static_cast<int32_t>(m_computeTask);
    // The next time is set only when the task is granted, so a refused request is repeated in the
    // following frame. After a run at 2.0 s, the next request comes in the first frame later than
    // 2.1 s.
    if (m_nextComputeTime < now && tm && tm->BeginAperiodicTask(task, self)) {
        m_found = ComputeDestination();
        tm->EndAperiodicTask(task, self);
        m_nextComputeTime = now + kComputeInterval;
    }
    if (!m_searchComplete)
        return true;
    if (m_found && m_pathFinder) {
        if (!MoveToward(*this, *m_pathFinder, m_destination, m_destinationVertex, m_container))
            return false;
        m_arrived = m_pathFinder->IsGoalReached();
        return true;
    }
    if (self)
        m_destination = self->GetPosition();
    return false;
}

// Looks from each danger's eye position, or from its plain position when it has no such attribute,
// and stops at the first that sees the point. With no dangers the answer is true.
bool CHideAgent::IsHidden(const CVector3& point) const {
    for (uint32_t i = 0; i < m_dangers.Count(); ++i) {
        CEntity* danger = m_dangers[i];
        const CEntityEyePosition* eye = danger->Attribute<CEntityEyePosition>();
        const CVector3& from = eye ? eye->value : danger->GetPosition();
        if (TestVisibility(from, point, danger, kVisibilityMode))
            return false;
    }
    return true;
}

CGraphVertex* CHideAgent::FindVertex(const CVector3& position, CEntity* entity) const {
    if (m_nearestData)
        return FindNearestVertexOpt(position, entity, m_maxDeltaHeight, m_nearestData, false,
                                    false);
    return FindLocallyVisibleVertex(m_graph, position, entity, m_maxDeltaHeight, false, false);
}

bool CHideAgent::ComputeDestination() {
    CEntity* self = Self();
    float eyeHeight = m_eye && self ? m_eye->value.y - self->GetPosition().y : 0.0f;
    const CVector3 eyeOffset(0.0f, eyeHeight, 0.0f);
    if (m_found && m_searchComplete && m_dangers.Count() > 0 && IsHidden(m_destination + eyeOffset))
        return true;
    if (!m_graph)
        return false;
    SearchStep(eyeOffset);
    return m_found;
}

// Starts one past the resume index; kNone plus one wraps to 0, so a new search needs no special
// case. Path costs need a vertex at both ends, so with a container the dangers' vertices, or the
// entity's own, are located before the scan, and one that cannot be located ends the search as not
// found.
void CHideAgent::SearchStep(const CVector3& eyeOffset) {
    CEntity* self = Self();
    // A new search gives up the destination it starts from; the destination may change
    // during the scan, but that one vertex stays skipped.
    if (m_resumeIndex == kNone)
        m_givenUpVertex = m_destinationVertex;
    if (m_resumeIndex == kNone && m_container != kNoContainer) {
        bool located = true;
        if (m_researchType == kFarFromEnemy) {
            for (uint32_t i = 0; i < m_dangers.Count() && located; ++i) {
                m_dangerVertices[i] = FindVertex(m_dangers[i]->GetPosition(), m_dangers[i]);
                located = m_dangerVertices[i] != nullptr;
            }
        } else {
            m_ownVertex = self ? FindVertex(self->GetPosition(), self) : nullptr;
            located = m_ownVertex != nullptr;
        }
        if (!located) {
            m_searchComplete = true;
            m_found = false;
            return;
        }
    }
    // Every index that may hold a vertex, holes included.
    const uint32_t end = static_cast<uint32_t>(m_graph->GetHighestVertexIndex() + 1);
    for (uint32_t index = m_resumeIndex + 1; index < end; ++index) {
        CGraphVertex* vertex = m_graph->GetVertex(static_cast<int32_t>(index));
        if (!vertex || vertex == m_givenUpVertex)
            continue;
        float score = 0.0f;
        bool suspended = false;
        if (EvaluateVertex(vertex, eyeOffset, score, suspended)) {
            m_destination = vertex->data.position;
            m_destinationVertex = vertex;
            m_destinationIndex = index;
            m_found = true;
        } else if (suspended) {
            m_searchComplete = false;
            // The refused vertex must be tried again, so the index before it is stored: a refusal
            // at 7 stores 6. A refusal at 0 stores kNone, which restarts the search and loses
            // nothing, as no vertex was accepted yet.
            m_resumeIndex = index - 1;
            return;
        }
    }
    m_searchComplete = true;
    m_resumeIndex = kNone;
    ResetBestScores();
}

// Ranks first and checks sight second, so the visibility task is requested only for vertices that
// would win. With a best far score of 30, dangers at 12 and 15 total 27 and the vertex is dropped
// at once, while 20 and 14 total 34 and go on to the check. The best score changes only after the
// vertex proves hidden.
bool CHideAgent::EvaluateVertex(CGraphVertex* vertex, const CVector3& eyeOffset, float& score,
                                bool& suspended) {
    suspended = false;
    CEntity* self = Self();
    if (!vertex || !self)
        return false;
    const CVector3& at = vertex->data.position;
    const bool viaPathFinder = m_container != kNoContainer && m_pathFinder;
    float value = 0.0f;
    if (m_researchType == kFarFromEnemy) {
        for (uint32_t i = 0; i < m_dangers.Count(); ++i) {
            if (viaPathFinder) {
                float cost = 0.0f;
                // A vertex that cannot be priced cannot be ranked.
                if (!m_pathFinder->EstimateCost(cost, CPathTarget(vertex, m_container),
                                                CPathTarget(m_dangerVertices[i], m_container)))
                    return false;
                value += cost;
            } else {
                value += Length(m_dangers[i]->GetPosition() - at);
            }
        }
        // The negated comparison also rejects a value that is not a number; on a tie the earlier
        // vertex stays.
        if (!(value > m_bestFarScore))
            return false;
    } else {
        if (viaPathFinder) {
            if (!m_pathFinder->EstimateCost(value, CPathTarget(vertex, m_container),
                                            CPathTarget(m_ownVertex, m_container)))
                return false;
        } else {
            // Squares keep the order of the distances without a root: 3 and 5 compare as 9 and 25.
            value = SquaredDistance(self->GetPosition(), at);
        }
        if (!(value < m_bestCloseScore))
            return false;
    }

    CTimeManager* tm = PeekTimeManager();
    const int32_t task = static_cast<int32_t>(m_checkTask);
    if (!tm || !tm->BeginAperiodicTask(task, self)) {
        suspended = true;
        return false;
    }
    bool hidden = IsHidden(at + eyeOffset);
    tm->EndAperiodicTask(task, self);
    if (!hidden)
        return false;
    if (m_researchType == kFarFromEnemy) {
        m_bestFarScore = value;
        score = value;
    } else {
        m_bestCloseScore = value;
        // Inverted so that a higher score is better for both search types: 4 gives 0.25, 16 gives
        // 0.0625.
        score = 1.0f / value;
    }
    return true;
}

} // namespace Zelm
