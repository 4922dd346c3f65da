/*
 * Builds a navigation graph with one or more explorer entities that work on a single shared state,
 * g_state. The brain's Think calls the agent's CanUpdate and then Update, which runs the step of
 * the shared phase and, when that step reports completion, saves or compacts the graph and moves
 * the phase on for all agents. The first agent constructed sets up the shared tables and the world
 * callbacks, which give each explorer entity a slot. ReadParameters creates the graph, and the
 * destructor frees it all once no explorer is registered.
 */
#include "zelm/agents/GraphGenerator.h"

#include "zelm/agents/GraphGenData.h"
#include "zelm/agents/SeedPathObject.h"
#include "zelm/core/ActionSet.h"
#include "zelm/core/Actions.h"
#include "zelm/core/AiWorld.h"
#include "zelm/core/Attributes.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/core/Entity.h"
#include "zelm/core/Library.h"
#include "zelm/core/Memory.h"
#include "zelm/core/World.h"
#include "zelm/navigation/PathObjectManager.h"
#include "zelm/navigation/SpatialGraph.h"

#include <cstring>

namespace Zelm {

namespace {
CBrain* CreateGeneratorBrain(CEntity* entity, const CActionSetClassInfo* actionSetClass) {
    return new CGraphGeneratorBrain(entity, actionSetClass);
}
CAgent* CreateGeneratorAgent(CBrain* brain) {
    return new CGraphGeneratorAgent(brain);
}

GraphGeneratorState g_state;

// Falls back to the current world, since an entity can be asked for its world before it has been
// added to one, as happens during construction and initialization.
CAiWorld* WorldOf(const CEntity* entity) {
    return entity && entity->GetWorld() ? entity->GetWorld() : GetCurrentWorld();
}

CGraphGeneratorAgent* GeneratorAgentOf(const CEntity* entity) {
    CBrain* brain = entity ? entity->GetBrain() : nullptr;
    return brain ? brain->Agent<CGraphGeneratorAgent>() : nullptr;
}

// A path with '/' turned into '\'; false (path unchanged) when it does not fit.
bool StorePath(char* destination, const char* source) {
    // The destination must hold kPathSize characters. With 1024, the longest accepted path has
    // 1023 characters, which leaves room for the terminating zero.
    if (!source || std::strlen(source) >= GraphGeneratorState::kPathSize)
        return false;
    return ConvertSlashesToBackslashes(source, destination);
}

// All three coordinates must be present; otherwise the point keeps its old value. The numbers are
// taken as they are, whereas the length keys in ReadParameters are multiplied by the size of one
// metre.
bool ReadPoint(const CConfigNode* node, CVector3& point) {
    const char* x = node->GetChildValue("x");
    const char* y = node->GetChildValue("y");
    const char* z = node->GetChildValue("z");
    if (!x || !y || !z)
        return false;
    point = CVector3(ParseConfigFloat(x), ParseConfigFloat(y), ParseConfigFloat(z));
    return true;
}

// A new graph and working store in place of the old ones; false when the store fails.
bool MakeSharedGraph() {
    GraphGeneratorState& s = g_state;
    // The store was built on the old graph, so it goes first. Its pointer is cleared at once
    // because the function can return before a new store exists.
    delete s.store;
    s.store = nullptr;
    delete s.graph;
    s.graph = new CSpatialGraph;
    if (!s.graph)
        return false;
    s.store = new CGraphGenData(s.graph);
    return s.store && s.store->Read(nullptr);
}

// Puts the shared state back to where the next agent's constructor can build it again: null table
// pointers are what make that constructor allocate and register the callbacks.
void ReleaseSharedState() {
    GraphGeneratorState& s = g_state;
    for (int32_t i = 0; i < s.dataClassCount; ++i)
        if (s.additionalData)
            delete s.additionalData[i];
    // FreeArray needs the element count used at allocation, so dataClassCount is zeroed after this
    // call. The same holds for explorerCapacity further down.
    FreeArray(s.additionalData, static_cast<std::size_t>(s.dataClassCount));
    LibraryFree(s.additionalDataFiles);
    s.additionalData = nullptr;
    s.additionalDataFiles = nullptr;
    s.dataClassCount = 0;
    delete s.store;
    s.store = nullptr;
    delete s.graph;
    s.graph = nullptr;
    if (CSeedPathObject* seed = s.seedObject) {
        // The pointer is cleared before the entity is destroyed, so code that runs during the
        // destruction finds no seed object in the shared state.
        s.seedObject = nullptr;
        DestroyEntity(seed);
    }
    FreeArray(s.explorers, static_cast<std::size_t>(s.explorerCapacity));
    FreeArray(s.explorerFlags, static_cast<std::size_t>(s.explorerCapacity));
    s.explorers = nullptr;
    s.explorerFlags = nullptr;
    s.explorerCapacity = 0;
    s.explorerCount = 0;
    // The arguments match those given when the callbacks were added in the agent's constructor.
    // Without the removal, the next constructor would add them a second time.
    RemoveEntityAddedCallback(nullptr, GraphGeneratorOnEntityAdded, nullptr);
    RemoveEntityRemovedCallback(nullptr, GraphGeneratorOnEntityRemoved, nullptr);
    s.graphChanged = 1;
    s.phase = kGenPhaseUnset;
    s.denseFile[0] = s.denseWithEdgesFile[0] = s.finalFile[0] = '\0';
}
} // namespace

CBrainClassInfo CGraphGeneratorBrain::s_classInfo("CGraphGeneratorBrain", CreateGeneratorBrain);
CAgentClassInfo CGraphGeneratorAgent::s_classInfo("CGraphGeneratorAgent", CreateGeneratorAgent);

GraphGeneratorState& GetGraphGeneratorState() {
    return g_state;
}

bool CheckGraphGeneratorClassesRegistered() {
    return CGraphGeneratorBrain::s_classInfo.classId != -1 &&
           CGraphGeneratorAgent::s_classInfo.classId != -1 &&
           CGraphGenData::s_classInfo.classId != -1;
}

// Gives the entity the lowest free slot and tells its agent the number. Entities without a
// generator agent are ignored. When no slot is free the agent keeps slot -1, so SetExplorerFlag
// does nothing for it and its brain doesn't draw the graph.
void GraphGeneratorOnEntityAdded(CEntity* entity, void*) {
    CGraphGeneratorAgent* agent = GeneratorAgentOf(entity);
    GraphGeneratorState& s = g_state;
    if (!agent || !s.explorers)
        return;
    // The search covers the smaller of table size and kMaxExplorers: a world with 2000 entities
    // gives a table of 2000, but just slots 0 to 499 are handed out.
    const int32_t limit = s.explorerCapacity < GraphGeneratorState::kMaxExplorers
                              ? s.explorerCapacity
                              : GraphGeneratorState::kMaxExplorers;
    for (int32_t i = 0; i < limit; ++i) {
        if (s.explorers[i])
            continue;
        s.explorers[i] = entity;
        s.explorerFlags[i] = 0;
        agent->SetSlot(i);
        ++s.explorerCount;
        return;
    }
}

void GraphGeneratorOnEntityRemoved(CEntity* entity, void*) {
    CGraphGeneratorAgent* agent = GeneratorAgentOf(entity);
    GraphGeneratorState& s = g_state;
    if (!agent || !s.explorers)
        return;
    const int32_t slot = agent->GetSlot();
    // The slot must still hold this very entity. Together with the reset to -1 below, this keeps
    // explorerCount from being lowered twice for one explorer.
    if (slot < 0 || slot >= s.explorerCapacity || s.explorers[slot] != entity)
        return;
    s.explorers[slot] = nullptr;
    --s.explorerCount;
    agent->SetSlot(-1);
}

// ---- brain

bool CGraphGeneratorBrain::Initialize(const CConfigNode* node) {
    if (!CBrain::Initialize(node))
        return false;
    // The lookup follows CBrain::Initialize and is by class, so a brain whose agent is of another
    // class fails to initialize.
    m_agent = Agent<CGraphGeneratorAgent>();
    return m_agent != nullptr;
}

uint8_t CGraphGeneratorBrain::Think() {
    if (!m_agent)
        return 0;
    CActionSet* set = GetActionSet();
    // The brain's actions are rebuilt on each call, so a step that sets none doesn't leave the
    // previous ones in force. The agent's actions are merged even when Update returned false.
    set->ClearAll();
    bool result = false;
    if (m_agent->CanUpdate()) {
        result = m_agent->Update();
        if (m_agent->GetActionSet())
            set->MergeFrom(*m_agent->GetActionSet());
    }
    const GraphGeneratorState& s = g_state;
    // Finds the lowest occupied slot, whose brain alone draws. With slots 0 and 1 empty and 2 and
    // 5 taken, the explorer in slot 2 draws and the one in slot 5 returns early, so the shared
    // graph is drawn once rather than once per explorer.
    int32_t lowest = -1;
    for (int32_t i = 0; s.explorers && i < s.explorerCapacity && lowest < 0; ++i)
        if (s.explorers[i])
            lowest = i;
    if (lowest < 0 || m_agent->GetSlot() != lowest)
        return 1;
    const CVector3& a = m_agent->GetBoxMin();
    const CVector3& b = m_agent->GetBoxMax();
    // The box is drawn when the update succeeded and its minimum doesn't exceed its maximum on any
    // axis.
    DrawGraph(result && a.x <= b.x && a.y <= b.y && a.z <= b.z);
    return 1;
}

// Outside the arcs phase, red marks explored vertices and seed edges, and blue marks the rest.
// During the arcs phase all vertices are red and the edge colours show test progress: blue for
// untested, red for seeds and for tested edges that have a reverse edge, and yellow for tested
// edges that go one way.
void CGraphGeneratorBrain::DrawGraph(bool drawBox) const {
    const GraphGeneratorState& s = g_state;
    CSpatialGraph* graph = s.graph;
    const LibraryParameters& host = GetLibraryParameters();
    if (graph && (host.drawCross || host.drawLine)) {
        const bool arcs = s.phase == kGenPhaseArcs;
        for (int32_t i = 0; i <= graph->GetHighestVertexIndex(); ++i) {
            const CGraphVertex* v = graph->GetVertex(i);
            // Indices up to the highest can have gaps, so a missing vertex is skipped.
            if (!v)
                continue;
            // The record is optional: without a store or a record, the vertex counts as unexplored
            // and its edges as neither seed nor tested.
            const CGraphGenVertex* record = s.store ? s.store->GetVertexRecord(i) : nullptr;
            if (arcs || (record && record->explored))
                DrawDebugCross(v->data.position, 255, 0, 0);
            else
                DrawDebugCross(v->data.position, 0, 0, 255);
            for (int32_t k = 0; k < v->GetOutEdgeCount(); ++k) {
                const CGraphEdge* e = v->GetOutEdge(k);
                const CGraphGenEdge* er = s.store ? s.store->GetEdgeRecord(e->index) : nullptr;
                const bool seed = er && er->seed;
                if (!arcs) {
                    if (seed)
                        DrawDebugLine(e->target->data.position, v->data.position, 255, 0, 0);
                    else
                        DrawDebugLine(e->target->data.position, v->data.position, 0, 0, 255);
                } else if (seed) {
                    DrawDebugLine(v->data.position, e->target->data.position, 255, 0, 0);
                } else if (er && er->tested) {
                    if (FindEdge(e->target, v))
                        DrawDebugLine(v->data.position, e->target->data.position, 255, 0, 0);
                    else
                        DrawDebugLine(v->data.position, e->target->data.position, 255, 200, 0);
                } else {
                    DrawDebugLine(v->data.position, e->target->data.position, 0, 0, 255);
                }
            }
        }
    }
    if (!drawBox)
        return;
    const CVector3& a = m_agent->GetBoxMin();
    const CVector3& b = m_agent->GetBoxMax();
    const float xs[2] = {a.x, b.x}, ys[2] = {a.y, b.y}, zs[2] = {a.z, b.z};
    // Each bit of the number picks minimum or maximum on one axis: bit 0 for x, bit 1 for y, bit 2
    // for z. Corner 5 (binary 101) is maximum x, minimum y, maximum z. The loop below takes pairs
    // from the side where the bit is clear, so each of the 12 box edges is drawn once.
    auto corner = [&](int i) { return CVector3(xs[i & 1], ys[(i >> 1) & 1], zs[(i >> 2) & 1]); };
    // Corners differing in exactly one axis bit.
    for (int i = 0; i < 8; ++i)
        for (int bit = 1; bit < 8; bit <<= 1)
            if (!(i & bit))
                DrawDebugLine(corner(i), corner(i | bit), 255, 255, 255);
}

// ---- agent

CGraphGeneratorAgent::CGraphGeneratorAgent(CBrain* brain) : CAgent(brain) {
    GraphGeneratorState& s = g_state;
    ++s.agentCount;
    if (!s.additionalData) {
        // Both arrays are indexed by data class id and sized by the registry as it stands now.
        // ReadParameters refuses a class whose id lies beyond this count.
        const int32_t n = CDataClassInfo::Registry().Count();
        s.additionalData = AllocateArray<CGraphData*>(static_cast<std::size_t>(n));
        s.additionalDataFiles =
            static_cast<char(*)[GraphGeneratorState::kPathSize]>(LibraryAllocate(
                static_cast<std::size_t>(n > 0 ? n : 1) * GraphGeneratorState::kPathSize));
        if (s.additionalData && s.additionalDataFiles) {
            s.dataClassCount = n;
            for (int32_t i = 0; i < n; ++i)
                s.additionalDataFiles[i][0] = '\0';
        } else {
            // Both tables exist or neither does. After a failure dataClassCount stays 0, so loops
            // over it do nothing, and the null pointer lets the next agent try again.
            FreeArray(s.additionalData, static_cast<std::size_t>(n));
            LibraryFree(s.additionalDataFiles);
            s.additionalData = nullptr;
            s.additionalDataFiles = nullptr;
        }
    }
    if (!s.explorers) {
        const CAiWorld* world = WorldOf(brain ? brain->GetEntity() : nullptr);
        int32_t n = world ? world->GetMaxEntity()
                          : static_cast<int32_t>(GetLibraryParameters().maxEntities);
        if (n < 0)
            n = 0;
        s.explorers = AllocateArray<CEntity*>(static_cast<std::size_t>(n));
        s.explorerFlags = AllocateArray<uint8_t>(static_cast<std::size_t>(n));
        if (s.explorers && s.explorerFlags) {
            s.explorerCapacity = n;
            // The callbacks are added just when the explorer table is created, so later agents
            // share this one registration. An entity gets its slot from them when it enters a
            // world, not here.
            AddEntityAddedCallback(nullptr, GraphGeneratorOnEntityAdded, nullptr);
            AddEntityRemovedCallback(nullptr, GraphGeneratorOnEntityRemoved, nullptr);
        } else {
            FreeArray(s.explorers, static_cast<std::size_t>(n));
            FreeArray(s.explorerFlags, static_cast<std::size_t>(n));
            s.explorers = nullptr;
            s.explorerFlags = nullptr;
        }
    }
}

CGraphGeneratorAgent::~CGraphGeneratorAgent() {
    GraphGeneratorState& s = g_state;
    // Gives back what this agent was working on, so that a vertex or edge it didn't finish isn't
    // left marked as owned or tested by an agent that is gone.
    if (s.graph && s.store) {
        if (s.phase == kGenPhaseDense) {
            if (CGraphGenVertex* r = VertexRecord(s.graph->GetVertex(m_currentVertex)))
                r->owner = -1;
        } else if (s.phase == kGenPhaseArcs) {
            if (CGraphGenEdge* r = EdgeRecord(s.graph->GetEdge(m_currentEdge)))
                r->tested = 0;
        }
    }
    // An agent still registered (its entity never left a world) leaves the table now.
    if (s.explorers && m_slot >= 0 && m_slot < s.explorerCapacity && s.explorers[m_slot] &&
        GeneratorAgentOf(s.explorers[m_slot]) == this) {
        s.explorers[m_slot] = nullptr;
        --s.explorerCount;
    }
    --s.agentCount;
    // The count of registered explorers decides, not agentCount. The slot must therefore be freed
    // above before this test, or the last explorer would never release the shared state.
    if (s.explorerCount <= 0)
        ReleaseSharedState();
}

CEntity* CGraphGeneratorAgent::Entity() const {
    return GetBrain() ? GetBrain()->GetEntity() : nullptr;
}

CGraphGenVertex* CGraphGeneratorAgent::VertexRecord(const CGraphVertex* vertex) const {
    return vertex && g_state.store ? g_state.store->GetVertexRecord(vertex->index) : nullptr;
}

CGraphGenEdge* CGraphGeneratorAgent::EdgeRecord(const CGraphEdge* edge) const {
    return edge && g_state.store ? g_state.store->GetEdgeRecord(edge->index) : nullptr;
}

void CGraphGeneratorAgent::ClearOwnActions() {
    if (GetActionSet())
        GetActionSet()->ClearAll();
}

// Zero means the explorer still has work, as OtherExplorerBusy reads it. An agent without a slot
// has no flag to set.
void CGraphGeneratorAgent::SetExplorerFlag(uint8_t value) {
    GraphGeneratorState& s = g_state;
    if (s.explorerFlags && m_slot >= 0 && m_slot < s.explorerCapacity)
        s.explorerFlags[m_slot] = value;
}

// The loop doesn't leave out this agent's own slot, so its flag must be nonzero before the call
// for the answer to concern the others. Explorers that aren't in a world are not counted.
bool CGraphGeneratorAgent::OtherExplorerBusy() const {
    const GraphGeneratorState& s = g_state;
    for (int32_t i = 0; s.explorers && i < s.explorerCapacity; ++i)
        if (s.explorers[i] && s.explorers[i]->GetWorld() && s.explorerFlags[i] == 0)
            return true;
    return false;
}

// Sets the shared phase from this agent's flags while it is still unset; a phase already begun is
// kept, so a later agent joins it instead of restarting the work. Flag 2 is tested before flag 1
// because simplification comes before arcs in the phase order.
void CGraphGeneratorAgent::StartPhaseFromFlags() {
    GraphGeneratorState& s = g_state;
    if (s.phase != kGenPhaseUnset)
        return;
    if (m_phaseFlags[0])
        s.phase = kGenPhaseDense;
    else if (m_phaseFlags[2])
        s.phase = kGenPhaseSimplify;
    else if (m_phaseFlags[1])
        s.phase = kGenPhaseArcs;
    else if (m_phaseFlags[3])
        s.phase = 4;
    else
        s.phase = kGenPhaseAdditionalData;
}

// Distances are multiplied by u, the world's size of one metre, while ratios have no unit and are
// applied to the entity's width or height in CanUpdate. With 100 units to the metre, the average
// radius becomes 500 and the stop distance 50.
void CGraphGeneratorAgent::SetDefaults(float u) {
    for (uint8_t& flag : m_phaseFlags)
        flag = 1;
    m_sectorCount = 36;
    m_radiusAverage = 5.0f * u;
    m_radiusMax = 10.0f * u;
    m_fullSpeedDistance = 2.0f * u;
    m_halfSpeedDistance = 1.0f * u;
    m_bodyWidthRatio = 0.25f;
    m_kneeRatio = 0.0f;
    m_destinationRatio = 0.75f;
    m_emptyDepthRatio = 1.5f;
    m_emptyOffsetRatio = 0.125f;
    m_holeDepthRatio = 1.0f;
    m_holeStepRatio = 0.35f;
    m_maxEdgeLength = 100.0f * u;
    m_holeCheckpoints = 10;
    m_stopDistance = 0.5f * u;
    m_denseTimerRatio = 3.0f;
    m_arcsTimerRatio = 3.0f;
    m_startingPoint = CVector3(0.0f, 0.0f, 0.0f);
    m_startingPointGiven = 0;
    m_boxMin = CVector3(0.0f, 0.0f, 0.0f);
    m_boxMax = CVector3(0.0f, 0.0f, 0.0f);
}

bool CGraphGeneratorAgent::Initialize(const CConfigNode* node) {
    if (!CAgent::Initialize(node))
        return false;
    const float u = GetWorldOneMeter(WorldOf(Entity()));
    // Defaults come first because ReadParameters changes just the fields whose keys are present.
    SetDefaults(u);
    if (!ReadParameters(node))
        return false;
    m_workingRadius = m_radiusAverage;
    m_workingRadiusMax = m_radiusMax;
    m_needsPlacement = 1;
    m_arcsFirstStep = 1;
    m_phaseDone = 0;
    m_currentVertex = -1;
    m_currentEdge = -1;
    m_lastPosition = CVector3(-10000.0f, -10000.0f, -10000.0f);
    m_probePoint = m_startingPoint;
    CEntity* entity = Entity();
    if (!entity)
        return false;
    m_maxSpeedAttribute = entity->Attribute<CEntityMaxSpeed>();
    m_widthAttribute = entity->Attribute<CEntityWidth>();
    m_heightAttribute = entity->Attribute<CEntityHeight>();
    // The pointers to attributes and actions are looked up once here and kept for later use. If
    // one is missing, initialization fails.
    m_rotate = GetActionSet() ? GetActionSet()->Get<CActionRotate>() : nullptr;
    m_speed = GetActionSet() ? GetActionSet()->Get<CActionSpeed>() : nullptr;
    if (!m_maxSpeedAttribute || !m_widthAttribute || !m_heightAttribute || !m_rotate || !m_speed)
        return false;
    CAiWorld* world = WorldOf(entity);
    m_pathObjects = world ? world->GlobalService<CPathObjectManager>() : nullptr;
    // This must follow ReadParameters, because FIRST_STEP decides the flags that select the
    // starting phase.
    StartPhaseFromFlags();
    m_phaseDone = 0;
    return true;
}

// Fails on an incomplete point, a missing DenseGraph or FinalGraph key, a path that is too long or
// a graph that can't be made. Bad AdditionalData entries are skipped instead. The file paths go
// into the shared state, so the agent that reads its parameters last decides them.
bool CGraphGeneratorAgent::ReadParameters(const CConfigNode* node) {
    if (!node)
        return false;
    GraphGeneratorState& s = g_state;
    const float u = GetWorldOneMeter(WorldOf(Entity()));
    for (uint8_t& flag : m_phaseFlags)
        flag = 1;
    // SIMPLIFY_EDGES clears flag 0, so work starts at simplification. ADDITIONAL_DATA clears all
    // four flags, so it starts at the additional data. Any other value keeps the full sequence.
    if (const char* first = node->GetChildValue("FIRST_STEP")) {
        if (EqualsIgnoreCase(first, "SIMPLIFY_EDGES"))
            m_phaseFlags[0] = 0;
        else if (EqualsIgnoreCase(first, "ADDITIONAL_DATA"))
            for (uint8_t& flag : m_phaseFlags)
                flag = 0;
    }
    if (const char* v = node->GetChildValue("NB_SECTORS")) {
        const int32_t n = ParseConfigInt(v);
        // A count outside 3 to 35 is ignored and the default of 36 stays.
        if (n >= 3 && n <= 35)
            m_sectorCount = n;
    }
    auto length = [&](const char* key, float& field) {
        if (const char* v = node->GetChildValue(key))
            field = ParseConfigFloat(v) * u;
    };
    auto ratio = [&](const char* key, float& field) {
        if (const char* v = node->GetChildValue(key))
            field = ParseConfigFloat(v);
    };
    // The average radius also sets two other lengths, so it is read before their own keys, which
    // can still override them. With a metre of 1, RADIUS_AVERAGE 4 gives a maximum radius of 8 and
    // a maximum edge length of 12; adding RADIUS_MAX 6 changes the radius to 6 and leaves 12.
    if (const char* v = node->GetChildValue("RADIUS_AVERAGE")) {
        m_radiusAverage = ParseConfigFloat(v) * u;
        m_radiusMax = 2.0f * m_radiusAverage;
        m_maxEdgeLength = 3.0f * m_radiusAverage;
    }
    length("RADIUS_MAX", m_radiusMax);
    length("FULL_SPEED_DIST", m_fullSpeedDistance);
    length("HALF_SPEED_DIST", m_halfSpeedDistance);
    ratio("RATIO_BODY_WIDTH", m_bodyWidthRatio);
    ratio("RATIO_BODY_TO_KNEES", m_kneeRatio);
    ratio("RATIO_HEIGHT_DESTINATION", m_destinationRatio);
    ratio("RATIO_DEPTH_TEST_EMPTY", m_emptyDepthRatio);
    ratio("RATIO_DECAL_HORI_TEST_EMPTY", m_emptyOffsetRatio);
    ratio("RATIO_DEPTH_TEST_HOLE", m_holeDepthRatio);
    ratio("RATIO_STEP_TEST_HOLE", m_holeStepRatio);
    length("MAX_LENGTH_VALID_EDGE", m_maxEdgeLength);
    if (const char* v = node->GetChildValue("HOLE_NB_CHECKPOINTS"))
        m_holeCheckpoints = ParseConfigInt(v);
    length("DistStop", m_stopDistance);
    ratio("RATIO_TIMER_DENSE_GRAPH", m_denseTimerRatio);
    ratio("RATIO_TIMER_CREATE_ARCS", m_arcsTimerRatio);
    if (const CConfigNode* p = node->GetChild("STARTING_POINT")) {
        if (!ReadPoint(p, m_startingPoint))
            return false;
        m_startingPointGiven = 1;
    }
    if (const CConfigNode* p = node->GetChild("BB_MIN"); p && !ReadPoint(p, m_boxMin))
        return false;
    if (const CConfigNode* p = node->GetChild("BB_MAX"); p && !ReadPoint(p, m_boxMax))
        return false;
    const char* dense = node->GetChildValue("DenseGraph");
    const char* withEdges = node->GetChildValue("DenseGraphWithEdges");
    const char* final = node->GetChildValue("FinalGraph");
    if (!dense || !final)
        return false;
    if (!StorePath(s.denseFile, dense) || !StorePath(s.finalFile, final))
        return false;
    if (withEdges && !StorePath(s.denseWithEdgesFile, withEdges))
        return false;
    // The first agent to get here makes the graph and later ones share it. It must exist before
    // the loop below, which builds the data objects on it.
    if (!s.graph && !MakeSharedGraph())
        return false;
    for (uint32_t i = 0; i < node->GetChildCount(); ++i) {
        const CConfigNode* child = node->GetChildAt(i);
        if (!EqualsIgnoreCase(child->GetTag(), "AdditionalData"))
            continue;
        const char* output = child->GetChildValue("OutputFile");
        const char* className = child->GetChildValue("Class");
        auto* info = static_cast<CDataClassInfo*>(
            className ? FindClassInfo(CDataClassInfo::Registry(), className) : nullptr);
        // The object already in place wins, so a class listed twice, or listed again by another
        // agent, keeps its first object and output file.
        if (!output || !info || !info->HasFactory() || info->classId < 0 ||
            info->classId >= s.dataClassCount || s.additionalData[info->classId])
            continue;
        // The path is checked in a local buffer before the object is created, so a path that is
        // too long leaves the shared tables untouched.
        char path[GraphGeneratorState::kPathSize];
        if (!StorePath(path, output))
            continue;
        CGraphData* data = info->GetFactory()(s.graph);
        if (!data)
            continue;
        s.additionalData[info->classId] = data;
        std::strcpy(s.additionalDataFiles[info->classId], path);
    }
    const char* seedGraph = node->GetChildValue("SEED_GRAPH");
    // The seed graph is set up through an entity whose description is assembled here from two
    // keys. Once a seed object is in the shared state, later agents don't create another.
    if (seedGraph && !s.seedObject) {
        CConfigNode* description = new CConfigNode;
        if (description) {
            description->SetName("SeedPathObject");
            AddConfigNode(description, nullptr, "Class", "CSeedPathObject");
            AddConfigNode(description, nullptr, "SEED_GRAPH", seedGraph);
            CEntity* seed = CreateEntity("SeedGraph", description, 0, nullptr);
            if (seed)
                AddEntityToWorld(GetCurrentWorld(), seed);
            // The description is released whether or not the entity could be created.
            ReleaseEntityDescription(description);
        }
    }
    return true;
}

// Each agent resets its own progress, but the shared graph is rebuilt just by the explorer in slot
// 0, so several agents being reset don't throw it away repeatedly.
void CGraphGeneratorAgent::Reset() {
    GraphGeneratorState& s = g_state;
    m_needsPlacement = 1;
    m_arcsFirstStep = 1;
    m_phaseDone = 0;
    m_currentVertex = -1;
    m_currentEdge = -1;
    m_moving = 0;
    m_lastPosition = CVector3(-10000.0f, -10000.0f, -10000.0f);
    m_probePoint = m_startingPoint;
    SetExplorerFlag(0);
    StartPhaseFromFlags();
    if (m_slot != 0)
        return;
    s.graphChanged = 1;
    if (!MakeSharedGraph())
        return;
    for (int32_t i = 0; i < s.dataClassCount; ++i) {
        if (!s.additionalData[i] || !s.additionalDataFiles[i][0])
            continue;
        const CDataClassInfo* info = s.additionalData[i]->GetClassInfo();
        // The existing object was built on the graph just replaced, so its class's factory makes a
        // new one for the new graph. The class info has to be fetched before the old object is
        // deleted.
        CGraphData* fresh = info && info->HasFactory() ? info->GetFactory()(s.graph) : nullptr;
        delete s.additionalData[i];
        s.additionalData[i] = fresh;
        // An empty file name marks the entry as unused, the same state the constructor gives it.
        if (!fresh)
            s.additionalDataFiles[i][0] = '\0';
    }
}

// Recomputed on each call, so a change in the entity's size or speed takes effect at the next
// update. For a height of 2 and the default ratios, the destination height is 1.5, the empty test
// depth 3 and the hole test step 0.7. A missing attribute counts as 0.
bool CGraphGeneratorAgent::CanUpdate() {
    m_maxSpeed = m_maxSpeedAttribute ? m_maxSpeedAttribute->value : 0.0f;
    const float w = m_widthAttribute ? m_widthAttribute->value : 0.0f;
    const float h = m_heightAttribute ? m_heightAttribute->value : 0.0f;
    m_bodyWidth = w * m_bodyWidthRatio;
    m_emptyTestOffset = w * m_emptyOffsetRatio;
    m_kneeHeight = h * m_kneeRatio;
    m_destinationHeight = h * m_destinationRatio;
    m_emptyTestDepth = h * m_emptyDepthRatio;
    m_holeTestDepth = h * m_holeDepthRatio;
    m_holeTestStep = h * m_holeStepRatio;
    return true;
}

bool CGraphGeneratorAgent::ReadGraphFile(const char* path) {
    CSpatialGraph* graph = g_state.graph;
    return graph && graph->ReadSpatialGraphFile(path);
}

// The phases are tested in order without returning between them, so when one finishes, the next
// takes its first step in the same call. The phase is shared, so the agent whose step sets
// m_phaseDone carries out the change for all. The result is that of the last step run.
bool CGraphGeneratorAgent::Update() {
    GraphGeneratorState& s = g_state;
    bool r = false;
    if (!s.graph)
        return false;
    if (m_phaseFlags[0] && s.phase == kGenPhaseDense) {
        r = DenseGraphStep();
        if (m_phaseDone) {
            s.graph->CompactGraph();
            s.graph->SetCoverageDistance(m_radiusAverage);
            // This file is written before ConnectNeighbours runs, so it holds the graph without
            // the edges added there; the second file is written after them.
            s.graph->WriteSpatialGraphFile(s.denseFile);
            ConnectNeighbours(true);
            s.graph->WriteSpatialGraphFile(s.denseWithEdgesFile);
            s.phase = kGenPhaseSimplify;
            // Cleared at each change of phase; left set, it could make the next phase look
            // finished after its first step.
            m_phaseDone = 0;
            s.graphChanged = 1;
        }
    }
    if (m_phaseFlags[2] && s.phase == kGenPhaseSimplify) {
        r = SimplifyEdgesStep();
        if (m_phaseDone) {
            s.graph->CompactGraph();
            s.phase = kGenPhaseArcs;
            m_phaseDone = 0;
            s.graphChanged = 1;
        }
    }
    if (m_phaseFlags[1] && s.phase == kGenPhaseArcs) {
        r = CreateArcsStep();
        if (m_phaseDone) {
            s.graph->CompactGraph();
            s.graph->SetCoverageDistance(m_maxEdgeLength);
            // The final graph is read back from the file just written, so the additional data is
            // computed on the graph as stored. If either call fails, the graph is emptied and the
            // phase doesn't advance.
            if (!s.graph->WriteSpatialGraphFile(s.finalFile) ||
                !s.graph->ReadSpatialGraphFile(s.finalFile)) {
                s.graph->Clear();
                return false;
            }
            s.phase = kGenPhaseAdditionalData;
            m_phaseDone = 0;
            s.graphChanged = 1;
        }
    }
    // This phase needs no flag, so it runs whatever the starting phase was.
    if (s.phase == kGenPhaseAdditionalData) {
        r = AdditionalDataStep();
        if (m_phaseDone) {
            s.phase = kGenPhaseDone;
            return true;
        }
    }
    // Once all is done, each further call reports success without doing any work.
    if (s.phase == kGenPhaseDone)
        r = true;
    return r;
}

} // namespace Zelm
