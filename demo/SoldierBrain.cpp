// The soldiers' brain.

#include "demo/SoldierBrain.h"

#include "demo/DefaultClasses.h"
#include "demo/HostServices.h"
#include "framework/app/Framework.h"
#include "framework/level/GameWorld.h"
#include "framework/level/Geometry.h"
#include "framework/objects/Character.h"
#include "framework/objects/GameClump.h"
#include "framework/view/GameFont.h"
#include "platform/engine/scene/Frame.h"
#include "platform/physics/Physics.h"
#include "zelm/agents/GotoAgent.h"
#include "zelm/core/ActionSet.h"
#include "zelm/core/Actions.h"
#include "zelm/core/AiWorld.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/core/Entity.h"
#include "zelm/core/TimeManager.h"
#include "zelm/navigation/AstarSearch.h"
#include "zelm/navigation/GraphManager.h"
#include "zelm/navigation/PathBuffer.h"
#include "zelm/navigation/PathFinder.h"
#include "zelm/navigation/SpatialGraph.h"
#include "zelm/navigation/VertexSearch.h"

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace Zelm;

namespace {

CBrain* CreateSoldierBrain(CEntity* entity, const CActionSetClassInfo* actions) {
    return CSoldierBrain::Create(entity, actions);
}

// The living brains in order of construction. The list does not own them: a brain enters itself in
// its constructor and takes itself out in its destructor, and the slots from g_brainCount on are
// null.
CSoldierBrain* g_brains[CSoldierBrain::kMaxBrains] = {};
int g_brainCount = 0;

// Indexed by area, then by m_toggle: the two points a soldier goes back and forth between.
const CVector3 kAreaPoints[CSoldierBrain::kAreas][2] = {
    {CVector3(-29.29f, 3.84f, 36.45f), CVector3(-23.5f, 2.18f, 7.37f)},
    {CVector3(19.0f, 2.19f, 6.06f), CVector3(-23.5f, 2.18f, 7.37f)},
    {CVector3(2.8f, 3.7f, 32.84f), CVector3(21.87f, 2.19f, 11.96f)},
    {CVector3(-29.29f, 3.84f, 36.45f), CVector3(2.8f, 3.7f, 32.84f)},
};
const CVector3 kResetPoints[CSoldierBrain::kAreas] = {
    CVector3(-23.5f, 2.18f, 7.37f),
    CVector3(-23.5f, 2.18f, 7.37f),
    CVector3(21.87f, 2.19f, 11.96f),
    CVector3(2.9f, 3.7f, 32.84f),
};

// Launch vectors by jump variant: (sx, v, sz).
const float kLaunch[7][3] = {{3.6f, 8.2f, 3.5f}, {3.3f, 8.1f, 3.5f}, {3.5f, 8.1f, 3.3f},
                             {3.5f, 8.3f, 3.5f}, {3.5f, 8.4f, 3.5f}, {3.5f, 8.2f, 3.6f},
                             {3.5f, 8.1f, 3.5f}};
// Run-up lengths by run-up variant.
const float kRunUp[7] = {1.3f, 1.2f, 1.1f, 0.9f, 0.8f, 0.7f, 1.0f};
const uint32_t kOrderColours[8] = {0xC0FFFFFFu, 0xC0FF0000u, 0xC000FF00u, 0xC00000FFu,
                                   0xC0000000u, 0xC0FFFF00u, 0xC0FF00FFu, 0xC000FFFFu};

// Scales all three launch components when the jump starts from the top of a crate.
constexpr float kReducedJump = 0.625f;
constexpr float kApproachGoalDistance = 0.25f; // world units, whatever "OneMeter"
constexpr int kFailuresAllowed = 16;
// Crate orders HandlePushCrate may evaluate in one think. 1024 covers every order of three out of
// 11 crates (11 * 10 * 9 = 990); reaching the limit leaves the search without a crate, which ends
// the push.
constexpr int kPushCheckBudget = 1024;

CVector3 ToVector(const Engine::V3& v) {
    return CVector3(v.x, v.y, v.z);
}

Engine::V3 ToV3(const CVector3& v) {
    return Engine::V3{v.x, v.y, v.z};
}

float Horizontal(const CVector3& a, const CVector3& b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

// The horizontal part of d, unit length (zero stays zero).
CVector3 Flat(CVector3 d) {
    d.y = 0.0f;
    return d.SquaredLength() > 0.0f ? NormalizeVector(d) : d;
}

// Degrees about y of a horizontal unit direction: 0 along +z, 90 along +x.
float HeadingOf(const CVector3& d) {
    // Rounding can leave the z of a unit vector slightly outside -1 to 1, where acos gives NaN.
    // acos alone covers 0 to 180 degrees, and the sign of x picks the side: (1, 0, 0) gives 90,
    // (-1, 0, 0) gives -90.
    const float z = d.z > 1.0f ? 1.0f : d.z < -1.0f ? -1.0f : d.z;
    const float a = std::acos(z);
    return (d.x < 0.0f ? -a : a) * 180.0f * 0.31830996f;
}

// The class name is compared whole, so an object counts only if its own class info carries exactly
// this name. EvaluateCratePlan relies on the test for its cast to CPhysicsPathObject.
bool IsCrate(const CPathObject* object) {
    return object && object->GetClassInfo() &&
           std::strcmp(object->GetClassInfo()->name, "CPhysicsPathObject") == 0;
}

// The crate's place in the world, from the frame of its clump; the origin when the crate, the
// clump or the frame is missing.
CVector3 ClumpPosition(const CPhysicsPathObject* crate) {
    CGameClump* clump = crate ? crate->GetClump() : nullptr;
    if (!clump || !clump->GetFrame())
        return CVector3(0.0f, 0.0f, 0.0f);
    return ToVector(Engine::GetFrameLTM(clump->GetFrame()).pos);
}

// An upright beam of 12 vertices at the point, drawn as one triangle list.
void DrawBeam(const CVector3& at, uint32_t colour) {
    Engine::Im3DVertex v[12];
    BuildCrossedQuads(v, ToV3(at), Engine::V3{0.0f, 1.0f, 0.0f}, Engine::V3{0.0f, 0.0f, 1.0f},
                      Engine::V3{1.0f, 0.0f, 0.0f}, 4.0f, 0.04f, 1.0f);
    for (Engine::Im3DVertex& vertex : v)
        vertex.colour = colour;
    if (Engine::TransformImmediateVertices(v, 12, nullptr, 24)) {
        Engine::RenderImmediatePrimitive(Engine::PrimTriList);
        Engine::EndImmediateVertices();
    }
}

// The class is checked before the cast. A null finder or one of another class gives null, which
// the callers test for.
CPathFinder* AsPathFinder(IPathFinder* finder) {
    return finder && IsKindOf(finder->GetClassInfo(), &CPathFinder::s_classInfo)
               ? static_cast<CPathFinder*>(finder)
               : nullptr;
}

// The path finder's "DistGoal" set as its configuration key would set it (times "OneMeter").
void SetDistGoal(CPathFinder* finder, float metres) {
    if (!finder)
        return;
    // Nine significant digits bring a float back from text unchanged.
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", double(metres));
    CConfigNode node;
    node.SetTag("DistGoal");
    node.SetValue(text);
    finder->ReadParameter(&node);
}

// The entity's own world goes before the current one. The result is above 0 in every case, which
// LowerDistGoal and RestoreDistGoal need because they divide by it.
float OneMeterOf(const CEntity* entity) {
    const CAiWorld* world = entity && entity->GetWorld() ? entity->GetWorld() : GetCurrentWorld();
    return world && world->GetOneMeter() > 0.0f ? world->GetOneMeter() : 1.0f;
}

} // namespace

CBrainClassInfo CSoldierBrain::s_classInfo("CSoldierBrain", CreateSoldierBrain);

// ---- Construction and the brain list ------------------------------------------------------------

CBrain* CSoldierBrain::Create(CEntity* entity, const CActionSetClassInfo* actions) {
    return new CSoldierBrain(entity, actions);
}

// The kind depends on how many brains are in the list at the moment: none gives Jumper, one gives
// Pusher, more give Walker.
int32_t CSoldierBrain::NextKind() {
    switch (g_brainCount) {
    case 0:
        return Jumper;
    case 1:
        return Pusher;
    default:
        return Walker;
    }
}

CSoldierBrain::CSoldierBrain(CEntity* entity, const CActionSetClassInfo* actions)
    : CBrain(entity, actions), m_target(kAreaPoints[0][0]), m_savedTarget(kAreaPoints[0][0]) {
    // The kind has to be chosen before the brain enters the list; afterwards the count would
    // include it and the first brain would become a Pusher. A brain that finds the list full still
    // gets a kind, but GetBrain does not return it.
    m_kind = NextKind();
    if (g_brainCount < kMaxBrains)
        g_brains[g_brainCount++] = this;
}

CSoldierBrain::~CSoldierBrain() {
    for (int i = 0; i < g_brainCount; ++i)
        if (g_brains[i] == this) {
            // Closes the gap, so the used slots stay 0 to g_brainCount - 1 in the same order. The
            // GetBrain index of every later brain drops by one.
            for (int j = i + 1; j < g_brainCount; ++j)
                g_brains[j - 1] = g_brains[j];
            g_brains[--g_brainCount] = nullptr;
            break;
        }
    delete m_searchPath;
    delete m_planPath;
    delete m_facePath;
    // A* runs leave the brain's constraint and heuristic in the graphs: no graph may keep
    // pointing at them.
    CEntity* entity = GetEntity();
    CAiWorld* world = entity && entity->GetWorld() ? entity->GetWorld() : GetCurrentWorld();
    CGraphManager* graphs = world ? world->GlobalService<CGraphManager>() : nullptr;
    for (uint32_t i = 0; graphs && i < graphs->GetGraphCount(); ++i) {
        CSpatialGraph* graph = graphs->GetNamedGraph(i) ? graphs->GetNamedGraph(i)->graph : nullptr;
        if (graph && graph->constraint == m_constraint)
            graph->constraint = nullptr;
        if (graph && graph->heuristic == m_heuristic)
            graph->heuristic = nullptr;
    }
    delete m_heuristic;
    delete m_constraint;
}

int CSoldierBrain::GetBrainCount() {
    return g_brainCount;
}

CSoldierBrain* CSoldierBrain::GetBrain(int index) {
    return index >= 0 && index < g_brainCount ? g_brains[index] : nullptr;
}

// Any toggle other than 0 picks the second point; an area out of range gives the origin.
CVector3 CSoldierBrain::GetAreaPoint(int32_t area, int toggle) {
    if (area < 0 || area >= kAreas)
        return CVector3(0.0f, 0.0f, 0.0f);
    return kAreaPoints[area][toggle ? 1 : 0];
}

CVector3 CSoldierBrain::GetResetPoint(int32_t area) {
    if (area < 0 || area >= kAreas)
        return CVector3(0.0f, 0.0f, 0.0f);
    return kResetPoints[area];
}

// Null for an entity of another class as well as for no entity, so callers have to test the
// result.
CCharacter* CSoldierBrain::GetCharacter() const {
    CEntity* entity = GetEntity();
    if (!entity || !IsKindOf(entity->GetClassInfo(), &CDefaultEntityClass::s_classInfo))
        return nullptr;
    return static_cast<CDefaultEntityClass*>(entity)->GetCharacter();
}

bool CSoldierBrain::Initialize(const CConfigNode* node) {
    if (!CBrain::Initialize(node))
        return false;
    m_gotoAgent = Agent<CGotoAgent>();
    m_pathFinder = Service<IPathFinder>();
    CEntity* entity = GetEntity();
    CAiWorld* world = entity && entity->GetWorld() ? entity->GetWorld() : GetCurrentWorld();
    m_graphManager = world ? world->GlobalService<CGraphManager>() : nullptr;
    // Made once and kept: a second Initialize must not replace them, because RunAstar leaves
    // pointers to both in the graphs.
    if (!m_heuristic)
        m_heuristic = new CHeuristicEuclidianDistance;
    if (!m_constraint)
        m_constraint = new CConstraintShortestPath;
    m_complexDelay = 0.0f;
    m_runUpVariant = 0;
    m_jumpVariant = 0;
    m_onCrateSince = 0.0f;
    m_lastComplexThink = Now();

    // Without these the soldier stands still or never plans around crates: say so once.
    const char* name = entity && entity->GetName() ? entity->GetName() : "soldier";
    if (!m_pathFinder)
        std::fprintf(stderr, "%s: the soldier brain has no path finder; the soldier stays put\n",
                     name);
    if (!m_graphManager)
        std::fprintf(stderr,
                     "%s: the soldier brain finds no graph manager; it plans no crate moves\n",
                     name);
    return true;
}

// ---- Targets -------------------------------------------------------------------------------

void CSoldierBrain::SetArea(int32_t area) {
    m_area = area;
    UpdateTarget();
    // The next Think that reaches the hand-over gives the new point to the go-to agent. Clearing
    // m_arrivalSeen lets an arrival there count as a new one.
    m_newTarget = 1;
    m_arrivalSeen = 0;
}

// An area out of range leaves m_target as it is. m_savedTarget keeps the area point while the
// complex states use m_target for a place beside a crate, and GiveUp goes back to it.
void CSoldierBrain::UpdateTarget() {
    if (m_area >= 0 && m_area < kAreas)
        m_target = kAreaPoints[m_area][m_toggle ? 1 : 0];
    m_savedTarget = m_target;
}

// Puts the soldier at the reset point of his area and drops what he was doing. The path objects
// are told to forget him before he is moved. m_toggle is kept, so he heads for the same area point
// as UpdateTarget would give without the reset.
void CSoldierBrain::ResetPosition() {
    CEntity* soldier = GetEntity();
    for (int i = 0; i < CBridgePathObject::s_list.count; ++i)
        CBridgePathObject::s_list.items[i]->ForgetSoldier(soldier);
    for (int i = 0; i < CBumperPathObject::s_list.count; ++i)
        CBumperPathObject::s_list.items[i]->ForgetSoldier(soldier);
    for (int i = 0; i < CLaserPathObject::s_list.count; ++i)
        CLaserPathObject::s_list.items[i]->ForgetSoldier(soldier);
    for (int i = 0; i < CLiftPathObject::s_list.count; ++i)
        CLiftPathObject::s_list.items[i]->ForgetSoldier(soldier);
    for (int i = 0; i < CTeleporterPathObject::s_list.count; ++i)
        CTeleporterPathObject::s_list.items[i]->ForgetSoldier(soldier);
    for (int i = 0; i < CJumpPathObject::s_list.count; ++i)
        CJumpPathObject::s_list.items[i]->ForgetSoldier(soldier);
    for (int i = 0; i < CDoorPathObject::s_list.count; ++i)
        CDoorPathObject::s_list.items[i]->ForgetSoldier(soldier);
    // The reset can come in the middle of a Jumper's approach, when the goal distance is lowered.
    // It does nothing if the distance was not lowered.
    RestoreDistGoal();
    m_complexState = Undefined;
    if (CCharacter* character = GetCharacter())
        if (m_area >= 0 && m_area < kAreas)
            character->SetPosition(ToV3(kResetPoints[m_area]));
    UpdateTarget();
    m_newTarget = 1;
    m_arrivalSeen = 0;
    if (m_gotoAgent)
        m_gotoAgent->Reset();
}

// ---- Crate records --------------------------------------------------------------------------

uint8_t CSoldierBrain::IsCrateBlocking(const CPhysicsPathObject* crate) const {
    for (int i = 0; i < m_crateCount; ++i)
        if (m_crates[i].crate == crate)
            return m_crates[i].blocked;
    // A crate without a record, such as one beyond kMaxCrates, counts as blocking.
    return 1;
}

// Blocked is the resting state of the records. EvaluateCratePlan lifts flags for its own A* runs
// and calls this on every way out.
void CSoldierBrain::BlockAllCrates() {
    for (int i = 0; i < m_crateCount; ++i)
        m_crates[i].blocked = 1;
}

void CSoldierBrain::SetCrateBlocked(const CPhysicsPathObject* crate, uint8_t blocked) {
    for (int i = 0; i < m_crateCount; ++i)
        if (m_crates[i].crate == crate)
            m_crates[i].blocked = blocked;
}

// Makes the buffer at the first use and only empties it afterwards. When Resize fails nothing is
// stored, so the pointer stays null and the next call tries again.
bool CSoldierBrain::MakeBuffer(CPathBuffer** buffer) {
    if (!*buffer) {
        CPathBuffer* made = new CPathBuffer;
        if (!made)
            return false;
        if (!made->Resize(kPathPoints)) {
            delete made;
            return false;
        }
        *buffer = made;
    }
    (*buffer)->count = 0;
    (*buffer)->truncated = false;
    return true;
}

CVector3 CSoldierBrain::SoldierPosition() const {
    return GetEntity() ? GetEntity()->GetPosition() : CVector3(0.0f, 0.0f, 0.0f);
}

float CSoldierBrain::Now() const {
    return GetFrameStartTime();
}

// The flag protects the saved value: a second call would otherwise save the lowered distance as
// the one to restore. SetDistGoal's value is multiplied by "OneMeter", so world units are divided
// by it first: with a OneMeter of 2, 0.25 is passed as 0.125 and comes out as 0.25.
void CSoldierBrain::LowerDistGoal() {
    CPathFinder* finder = AsPathFinder(m_pathFinder);
    if (!finder || m_distGoalLowered)
        return;
    m_savedGoalDistance = finder->GetDistGoal();
    m_distGoalLowered = 1;
    SetDistGoal(finder, kApproachGoalDistance / OneMeterOf(GetEntity()));
}

void CSoldierBrain::RestoreDistGoal() {
    if (!m_distGoalLowered)
        return;
    m_distGoalLowered = 0;
    if (CPathFinder* finder = AsPathFinder(m_pathFinder))
        SetDistGoal(finder, m_savedGoalDistance / OneMeterOf(GetEntity()));
}

// ---- A* -----------------------------------------------------------------------------------------

bool CSoldierBrain::RunAstar(const CVector3& goal, CPathBuffer* buffer, bool bothWays) {
    if (!buffer || !m_graphManager || !m_heuristic || !m_constraint)
        return false;
    CPathFinder* finder = AsPathFinder(m_pathFinder);
    CSpatialGraph* moveGraph = m_graphManager->FindByName("MoveGraph");
    CSpatialGraph* graph = finder ? finder->GetGraph() : nullptr;
    if (!moveGraph || !graph)
        return false;
    // The search below runs on the path finder's graph; "MoveGraph" gets the same constraint and
    // heuristic even when it is a different one. Both pointers stay in the graphs after the run.
    moveGraph->constraint = m_constraint;
    moveGraph->heuristic = m_heuristic;
    if (graph != moveGraph) {
        graph->constraint = m_constraint;
        graph->heuristic = m_heuristic;
    }
    buffer->count = 0;
    buffer->truncated = false;
    // The path joins the vertices nearest to the soldier and to the goal, so success says nothing
    // about the last stretch from the end vertex to the goal itself.
    CGraphVertex* start = FindNearestVertex(graph, SoldierPosition(), true, bothWays);
    CGraphVertex* end = FindNearestVertex(graph, goal, bothWays, true);
    if (!start || !end)
        return false;
    return AstarSearch(graph, buffer, start, end, GetEntity());
}

// ---- Think ----------------------------------------------------------------------------------

void CSoldierBrain::OnArrival(bool nextAreaPoint) {
    // Example for area 0 with the toggle at 0: point 0 is reached, UpdateTarget names point 0
    // again, the toggle flips to 1 and point 1 becomes the goal. The last flip leaves the toggle
    // at 0, so the next arrival gets point 0 without a correction.
    const CVector3 reached = m_gotoAgent->GetGoal();
    if (nextAreaPoint) {
        UpdateTarget();
        // Right after an area was picked the toggle still names the point just reached: the
        // other one is next.
        if (m_target == reached) {
            m_toggle ^= 1;
            UpdateTarget();
        }
    }
    m_gotoAgent->SetGoal(m_target);
    // This flip also happens on an arrival beside a crate, where the area point has not changed.
    // The comparison with the reached point puts the toggle right at the next area point.
    m_toggle ^= 1;
    m_newTarget = 1;
    m_arrivalSeen = 1;
}

uint8_t CSoldierBrain::Think() {
    CActionSet* set = GetActionSet();
    // A branch below that sets nothing therefore leaves the soldier without that action for this
    // think; nothing carries over from the last one.
    if (set)
        set->ClearAll();

    if (m_kind == Walker) {
        // A Walker only goes between the area points and never enters the crate states.
        if (m_newTarget && m_gotoAgent) {
            m_gotoAgent->SetGoal(m_target);
            m_newTarget = 0;
        }
        if (m_gotoAgent && m_gotoAgent->CanUpdate()) {
            if (m_gotoAgent->arrived) {
                // The agent can report the same arrival in several thinks; the flag lets OnArrival
                // act on it once.
                if (!m_arrivalSeen)
                    OnArrival(true);
            } else {
                m_arrivalSeen = 0;
                if (m_gotoAgent->Update() && set && m_gotoAgent->GetActionSet())
                    set->MergeFrom(*m_gotoAgent->GetActionSet());
            }
        }
    } else {
        ThinkComplex();
        if (m_complexState == WaitAfterJump) {
            // m_jumpThinks is 1 only in the think that enters the state: HandleWaitBeforeAction
            // sets it to 0 and HandleWaitAfterJump raises it in the same pass. So each jump is
            // launched once, and the go-to agent does not steer during the flight.
            if (m_jumpThinks == 1)
                Launch();
        } else if (m_complexState == WaitBeforeAction) {
            // During the wait the soldier only turns: a Pusher to the direction he will push in, a
            // Jumper toward the landing point. A zero direction has no heading, so no rotation is
            // set for it.
            CVector3 d;
            if (m_kind == Pusher)
                d = m_chosenCrate ? ToVector(m_chosenCrate->GetFaceDirection(m_pushFace))
                                  : CVector3(0.0f, 0.0f, 1.0f);
            else
                d = m_landingPoint - SoldierPosition();
            d = Flat(d);
            if (CActionRotate* rotate = set ? set->Get<CActionRotate>() : nullptr)
                if (d.SquaredLength() > 0.0f)
                    rotate->Set(HeadingOf(d));
        } else {
            if (m_newTarget && m_gotoAgent) {
                m_gotoAgent->SetGoal(m_target);
                m_newTarget = 0;
            }
            // In Undefined and SearchingPath the agent is not updated, so the soldier gets no
            // walking actions from it while a plan is being searched or the machine rests.
            if (m_complexState != Undefined && m_complexState != SearchingPath && m_gotoAgent &&
                m_gotoAgent->CanUpdate()) {
                if (m_gotoAgent->arrived) {
                    // Only on the Trivial path does an arrival lead to the other area point.
                    // During an approach m_target has to stay the chosen place, because
                    // HandleGoToNextCrate measures against it.
                    if (!m_arrivalSeen)
                        OnArrival(m_complexState == Trivial);
                } else {
                    m_arrivalSeen = 0;
                    // Raised before the update and cleared by a success, so the 17th failure in a
                    // row is the first to exceed kFailuresAllowed. A Trivial walk or an approach
                    // is then dropped and the planning starts again from Undefined.
                    ++m_failureCounter;
                    if (m_gotoAgent->Update()) {
                        if (set && m_gotoAgent->GetActionSet())
                            set->MergeFrom(*m_gotoAgent->GetActionSet());
                        m_failureCounter = 0;
                    } else if (m_failureCounter > kFailuresAllowed) {
                        if (m_complexState == Trivial || m_complexState == GoToNextCrate) {
                            RestoreDistGoal();
                            m_complexState = Undefined;
                        }
                        m_failureCounter = 0;
                    }
                }
            }
        }
    }

    // The torso turns toward the point the path finder steers for.
    CEntity* entity = GetEntity();
    CPathFinder* finder = AsPathFinder(m_pathFinder);
    if (entity && finder && entity->GetSpeed() > 0.0f) {
        const CVector3 d = finder->GetSubGoal() - entity->GetPosition();
        // A vector this short gives no usable direction, so the torso is left alone.
        if (Length(d) > 0.0001f) {
            const CVector3 angles = DirectionToAngles(NormalizeVector(d));
            if (CActionTorsoRotate* torso = set ? set->Get<CActionTorsoRotate>() : nullptr) {
                torso->yaw = angles.y;
                torso->isSet = true;
            }
        }
    }

    if (Framework().debugLevel > 0 && entity) {
        const CVector3 p = entity->GetPosition();
        if (finder && finder->IsObstacleFound())
            DrawDebugLine(p, p + CVector3(0.0f, 4.0f, 0.0f), 255, 255, 0);
        if (m_planPath)
            m_planPath->DebugDraw();
        if (finder) {
            finder->GetPath().DebugDraw();
            const CVector3 aim = finder->GetSubGoal();
            const float from[3] = {p.x, p.y, p.z}, to[3] = {aim.x, aim.y, aim.z};
            // Green when a sweep of radius 0.3 reaches the sub-goal in a straight line, red when
            // something is in the way.
            if (GameWorldPassable(from, to, 0.3f, nullptr, 0))
                DrawDebugLine(p, aim, 0, 255, 0);
            else
                DrawDebugLine(p, aim, 255, 0, 0);
        }
    }
    return 1;
}

// Only the direction to the landing point enters the launch, not the distance. Variant 0 with
// direction (0.6, 0, 0.8) gives (2.16, 8.2, 2.8); from a crate, times 0.625, (1.35, 5.125, 1.75).
// The character gets the velocity before the jump action is set, so it is in place when the action
// is carried out.
void CSoldierBrain::Launch() {
    const CVector3 d = Flat(m_landingPoint - SoldierPosition());
    // The double remainder keeps the index in 0 to 6 for a negative variant too: -1 gives 6.
    const float* t = kLaunch[(m_jumpVariant % 7 + 7) % 7];
    const float s = m_reducedJump ? kReducedJump : 1.0f;
    const Engine::V3 launch{t[0] * d.x * s, t[1] * s, t[2] * d.z * s};
    if (CCharacter* character = GetCharacter())
        character->SetJumpVelocity(launch);
    if (CActionJump* jump = GetActionSet() ? GetActionSet()->Get<CActionJump>() : nullptr)
        jump->Set(true);
}

// ---- The complex state machine ----------------------------------------------------------------

void CSoldierBrain::ThinkComplex() {
    // The states are tested in the order in which they follow each other, so one think can pass
    // through several: a new search makes its first run in the think that starts it, and the end
    // of WaitBeforeAction leads straight into the push or the jump. A handler that returns false
    // ends the think.
    const float now = Now();
    // A start time ahead of now (a clock that went back, or the frame time of an earlier world
    // read at Initialize) ends the pause instead of stopping the machine for good.
    if (now >= m_lastComplexThink && now - m_lastComplexThink < m_complexDelay)
        return;
    if (m_complexState == Undefined) {
        if (m_kind == Jumper && IsStandingOnCrate()) {
            // 0 means the time on the crate is not being measured yet. After more than 1 second
            // the state becomes OnCrate, and PrepareJumpFromCrate runs in the next think.
            if (m_onCrateSince == 0.0f)
                m_onCrateSince = now;
            if (now - m_onCrateSince > 1.0f)
                m_complexState = OnCrate;
            return;
        }
        m_onCrateSince = 0.0f;
        StartPathSearch();
    }
    if (m_complexState == OnCrate && !PrepareJumpFromCrate())
        return;
    if (m_complexState == SearchingPath && !SearchPath())
        return;
    if (m_complexState == GoToNextCrate && !HandleGoToNextCrate())
        return;
    if (m_complexState == WaitBeforeAction && !HandleWaitBeforeAction())
        return;
    if (m_complexState == WaitAfterJump && !HandleWaitAfterJump())
        return;
    if (m_complexState == PushCrate)
        HandlePushCrate();
}

bool CSoldierBrain::IsStandingOnCrate() const {
    CCharacter* character = GetCharacter();
    CGameWorld* world = Framework().world;
    if (!character || !world || !character->GetFrame())
        return false;
    const Engine::V3 from = Engine::GetFrameLTM(character->GetFrame()).pos;
    // A short ray of 0.25 straight down. The clump it hits has to belong to a listed crate, so
    // standing on the level or on another clump does not count.
    const Engine::V3 to{from.x, from.y - 0.25f, from.z};
    float distance = 0.0f;
    Engine::V3 normal;
    CGameClump* clump = nullptr;
    if (!world->RayTest(from, to, true, &distance, &normal, &clump) || !clump)
        return false;
    for (int i = 0; i < CPhysicsPathObject::s_list.count; ++i)
        if (CPhysicsPathObject::s_list.items[i]->GetClump() == clump)
            return true;
    return false;
}

// Records the crates anew. The orders of the search are indexes into this array, so it has to stay
// unchanged until the search is over.
void CSoldierBrain::StartPathSearch() {
    m_crateCount = 0;
    for (int i = 0; i < CPhysicsPathObject::s_list.count && m_crateCount < kMaxCrates; ++i) {
        CPhysicsPathObject* crate = CPhysicsPathObject::s_list.items[i];
        if (!IsCrate(crate))
            continue;
        m_crates[m_crateCount].crate = crate;
        m_crates[m_crateCount].blocked = 1;
        ++m_crateCount;
    }
    MakeBuffer(&m_searchPath);
    m_complexState = SearchingPath;
    // One evaluation a think spreads the A* runs over time. It also takes back the larger budget
    // that HandlePushCrate leaves here.
    m_evaluationsPerThink = 1;
    m_evaluationsDone = 0;
}

bool CSoldierBrain::SearchPath() {
    // Each think starts the listing of orders again and skips the ones already tried. The direct
    // run counts as evaluation 1, hence the start at 1: the first think tries the direct path, the
    // second the order {0}, the third skips {0} and tries {1}.
    m_skipPosition = 1;
    m_evaluationsThisThink = 0;
    m_failureCounter = 0;
    if (m_searchPath) {
        m_searchPath->count = 0;
        m_searchPath->truncated = false;
    }
    if (m_evaluationsDone == 0) {
        // The direct run comes first, with every crate blocked: if it finds a path, no crate has
        // to be moved or jumped at all.
        m_target = m_savedTarget;
        BlockAllCrates();
        if (RunAstar(m_savedTarget, m_searchPath)) {
            m_complexState = Trivial;
            return false;
        }
        ++m_evaluationsDone;
        ++m_evaluationsThisThink;
        if (m_evaluationsThisThink >= m_evaluationsPerThink)
            return true;
    }
    // At most three crates in a plan, and never all of them: k runs up to min(3, crates - 1).
    const int kMax = m_crateCount - 1 < 3 ? m_crateCount - 1 : 3;
    for (int k = 1; k <= kMax; ++k) {
        int32_t order[3] = {0, 0, 0};
        CPhysicsPathObject* crate = nullptr;
        if (SearchCrateOrder(order, 0, k, &crate))
            return false;
        if (crate) {
            BlockAllCrates();
            m_chosenCrate = crate;
            m_complexState = GoToNextCrate;
            m_approachStarted = 0;
            m_pushFace = 0;
            m_cratesToMove = k;
            return false;
        }
    }
    // No order of any length worked. The machine rests for 10 seconds before ThinkComplex starts a
    // new search.
    m_complexState = Undefined;
    m_lastComplexThink = Now();
    m_complexDelay = 10.0f;
    return false;
}

// Lists the ordered picks of k different crates depth first: 3 crates with k = 2 give {0,1},
// {0,2}, {1,0}, {1,2}, {2,0}, {2,1}. It returns true when the budget of this think is used up. A
// plan that holds returns false with *outCrate set, so a caller has to look at both.
bool CSoldierBrain::SearchCrateOrder(int32_t* order, int depth, int k,
                                     CPhysicsPathObject** outCrate) {
    if (depth == k) {
        // The listing comes out the same each time as long as the records do not change, so
        // counting is enough to find the first order not yet evaluated.
        if (m_skipPosition < m_evaluationsDone) {
            ++m_skipPosition;
            return false;
        }
        *outCrate = nullptr;
        if (EvaluateCratePlan(order, k, outCrate) > 0.0f && *outCrate) {
            for (int i = 0; i < k; ++i)
                m_crateOrder[i] = order[i];
            m_orderCount = k;
            return false;
        }
        *outCrate = nullptr;
        ++m_evaluationsDone;
        ++m_evaluationsThisThink;
        ++m_skipPosition;
        return m_evaluationsThisThink >= m_evaluationsPerThink;
    }
    for (int32_t i = 0; i < m_crateCount; ++i) {
        bool used = false;
        for (int j = 0; j < depth; ++j)
            used = used || order[j] == i;
        if (used)
            continue;
        order[depth] = i;
        if (SearchCrateOrder(order, depth + 1, k, outCrate))
            return true;
        // A crate in outCrate means the plan was found; every level above has to stop as well, or
        // a later order would overwrite it.
        if (*outCrate)
            return false;
    }
    return false;
}

// Returns 1 with the first crate to deal with in outCrate when the plan holds, else 0. The entries
// of order are only unblocked for one run to the area point; which crates are then tested, and in
// what sequence, comes from the path of that run.
float CSoldierBrain::EvaluateCratePlan(const int32_t* order, int k, CPhysicsPathObject** outCrate) {
    BlockAllCrates();
    for (int i = 0; i < k; ++i)
        if (order[i] >= 0 && order[i] < m_crateCount)
            m_crates[order[i]].blocked = 0;
    if (!MakeBuffer(&m_planPath) || !MakeBuffer(&m_facePath)) {
        BlockAllCrates();
        return 0.0f;
    }
    if (!RunAstar(m_savedTarget, m_planPath)) {
        BlockAllCrates();
        return 0.0f;
    }
    BlockAllCrates();
    CPhysicsPathObject* first = nullptr;
    for (int32_t p = 0; p < m_planPath->count; ++p) {
        CPathObject* object = m_planPath->pathObjects ? m_planPath->pathObjects[p] : nullptr;
        if (!IsCrate(object))
            continue;
        auto* crate = static_cast<CPhysicsPathObject*>(object);
        if (crate->GetPushableFaceCount() == 0) {
            *outCrate = nullptr;
            BlockAllCrates();
            return 0.0f;
        }
        // A Jumper needs no free place at a face, so the first crate on the path is taken without
        // the tests below.
        if (m_kind == Jumper) {
            *outCrate = crate;
            BlockAllCrates();
            return 1.0f;
        }
        if (IsCrateBlocking(crate) == 0)
            continue; // found reachable earlier on this walk
        // To push at a face the soldier stands on the opposite side, so it is the opposite place
        // that has to be free and reachable. One such face is enough.
        bool reachable = false;
        for (int n = 0; n < crate->GetPushableFaceCount() && !reachable; ++n) {
            const int opposite = CPhysicsPathObject::GetOppositeFace(crate->GetPushableFace(n));
            if (!crate->IsPushPositionFree(opposite))
                continue;
            reachable = RunAstar(ToVector(crate->GetPushPosition(opposite)), m_facePath);
        }
        if (!reachable) {
            *outCrate = nullptr;
            BlockAllCrates();
            return 0.0f;
        }
        if (!first)
            first = crate;
        // The crate counts as moved from here on, so the runs to the crates after it may treat it
        // as unblocked.
        SetCrateBlocked(crate, 0);
    }
    *outCrate = first;
    BlockAllCrates();
    return first ? 1.0f : 0.0f;
}

// Back to state 0 heading for the area point (handed to the go-to agent again when handGoal);
// with pause the machine then rests for that long from now.
void CSoldierBrain::GiveUp(bool handGoal, float delay, bool pause) {
    // The goal distance is not restored here; a caller that may still have it lowered calls
    // RestoreDistGoal first.
    m_target = m_savedTarget;
    if (handGoal)
        m_newTarget = 1;
    m_complexState = Undefined;
    if (pause) {
        m_lastComplexThink = Now();
        m_complexDelay = delay;
    }
}

bool CSoldierBrain::HandleGoToNextCrate() {
    const float now = Now();
    // The first call chooses the place to go to and sets m_approachStarted. The later calls only
    // watch the crate and wait until the soldier is there.
    if (!m_approachStarted) {
        if (!m_chosenCrate) {
            GiveUp(true, 3.0f);
            return false;
        }
        if (m_kind == Jumper) {
            // Kept so that the later calls can tell whether the crate has moved since the jump was
            // planned.
            const CVector3 at = ClumpPosition(m_chosenCrate);
            m_cratePosition[0] = at.x;
            m_cratePosition[1] = at.y;
            m_cratePosition[2] = at.z;
            // c is the first path point on a crate, i the first point after it without a path
            // object. The landing point is i + 1 and must not be the last of the path: with c = 2
            // and i = 3 a path of 6 points lands on point 4, while one of 5 points is given up.
            int32_t c = -1, i = -1;
            const int32_t count = m_planPath ? m_planPath->count : 0;
            for (int32_t p = 0; p < count && c < 0; ++p)
                if (m_planPath->pathObjects && IsCrate(m_planPath->pathObjects[p]))
                    c = p;
            for (int32_t p = c + 1; c >= 0 && p < count && i < 0; ++p)
                if (!m_planPath->pathObjects[p])
                    i = p;
            if (c < 0 || i < 0 || !(i < count - 2)) {
                GiveUp(false, 3.0f);
                return false;
            }
            m_landingPoint = m_planPath->positions[i + 1];
            m_target = m_planPath->positions[c];
            // Points away from the landing point, so the run-up starts 0.7 to 1.3 behind the
            // crate's path point. When A* finds no way there, the soldier starts from the crate's
            // path point itself.
            const CVector3 d = kRunUp[m_runUpVariant] * Flat(m_target - m_landingPoint);
            m_runUpVariant = (m_runUpVariant + 1) % 7;
            // Steps of 3 modulo 7 reach every variant: from 0 they give 3, 6, 2, 5, 1, 4, 0.
            // Run-up and launch change together, so a new approach after a failed jump is not a
            // repeat of the last one.
            m_jumpVariant = (m_jumpVariant + 3) % 7;
            const CVector3 runUp = m_target + d;
            // The check writes to m_searchPath, so m_planPath, from which the points above were
            // taken, stays whole.
            if (RunAstar(runUp, m_searchPath, true))
                m_target = runUp;
            LowerDistGoal();
            m_approachPoint = m_target;
            m_newTarget = 1;
            m_approachStarted = 1;
            return false;
        }
        // The first pushable face whose opposite place is free and reachable wins. The soldier
        // goes to the opposite place, while m_pushFace keeps the face itself, whose direction
        // becomes the direction of the push.
        for (int n = 0; n < m_chosenCrate->GetPushableFaceCount(); ++n) {
            const int face = m_chosenCrate->GetPushableFace(n);
            const int opposite = CPhysicsPathObject::GetOppositeFace(face);
            if (!m_chosenCrate->IsPushPositionFree(opposite))
                continue;
            const CVector3 stand = ToVector(m_chosenCrate->GetPushPosition(opposite));
            if (RunAstar(stand, m_searchPath)) {
                m_target = stand;
                m_pushFace = face;
                m_newTarget = 1;
                m_approachStarted = 1;
                return false;
            }
        }
        GiveUp(true, 3.0f);
        return false;
    }

    // The plan holds only while the crate stays where it was: within 0.8 of the recorded position
    // for a Jumper, and for a Pusher with the place to stand still free and within 0.5 of
    // m_target.
    bool abandon = false;
    if (m_kind == Jumper) {
        const CVector3 start(m_cratePosition[0], m_cratePosition[1], m_cratePosition[2]);
        abandon = !m_chosenCrate || Length(ClumpPosition(m_chosenCrate) - start) > 0.8f;
    } else {
        const int opposite = CPhysicsPathObject::GetOppositeFace(m_pushFace);
        abandon = !m_chosenCrate || !m_chosenCrate->IsPushPositionFree(opposite) ||
                  Length(ToVector(m_chosenCrate->GetPushPosition(opposite)) - m_target) > 0.5f;
    }
    if (abandon) {
        RestoreDistGoal();
        GiveUp(true, 1.0f);
        return false;
    }
    // Height is ignored, since the target is a path or push point and need not be level with the
    // soldier. 0.6 is wider than the lowered goal distance of 0.25, so a Jumper gets inside it
    // before that distance is reached.
    if (Horizontal(SoldierPosition(), m_target) < 0.6f) {
        // An approach ends on the ground, so the launch is at full strength; PrepareJumpFromCrate
        // sets the flag for a start from a crate.
        m_reducedJump = 0;
        m_complexState = WaitBeforeAction;
        m_waitStart = now;
    }
    return true;
}

bool CSoldierBrain::HandleWaitBeforeAction() {
    const float now = Now();
    // 1.5 seconds in which Think turns the soldier to the direction of the push or the jump.
    if (now - m_waitStart > 1.5f) {
        if (m_kind == Pusher) {
            m_complexState = PushCrate;
            m_pushStart = now;
            m_pushThinks = 0;
            // Taken once at the start, so a crate that turns while it slides is still pushed the
            // same way.
            m_pushDirection = m_chosenCrate ? m_chosenCrate->GetFaceDirection(m_pushFace)
                                            : Engine::V3{0.0f, 0.0f, 0.0f};
        } else {
            // The approach is over; the usual goal distance has to be back before the agent walks
            // on to the area point.
            RestoreDistGoal();
            m_complexState = WaitAfterJump;
            m_jumpStart = now;
            m_jumpThinks = 0;
        }
    }
    return true;
}

bool CSoldierBrain::HandlePushCrate() {
    const float now = Now();
    // One push lasts at most 1 second. The machine then rests for another second and plans again
    // from where the crate has come to.
    if (now - m_pushStart > 1.0f) {
        GiveUp(true, 1.0f);
        return false;
    }
    // True in the 32nd push think, the 64th and so on. If the direct way has opened, the rest is a
    // Trivial walk; otherwise the push goes on only if a new search still starts with the same
    // crate.
    if ((m_pushThinks + 1) % 32 == 0) {
        BlockAllCrates();
        if (RunAstar(m_savedTarget, m_searchPath)) {
            m_target = m_savedTarget;
            m_newTarget = 1;
            m_complexState = Trivial;
            return false;
        }
        int32_t order[3] = {0, 0, 0};
        CPhysicsPathObject* crate = nullptr;
        // With both counters at 0 no order is skipped, unlike in SearchPath, where the direct run
        // has already been counted.
        m_skipPosition = 0;
        m_evaluationsDone = 0;
        m_evaluationsThisThink = 0;
        m_evaluationsPerThink = kPushCheckBudget;
        // Kept within 1 to 3 because order has room for three indexes.
        const int k = m_cratesToMove < 1 ? 1 : m_cratesToMove > 3 ? 3 : m_cratesToMove;
        SearchCrateOrder(order, 0, k, &crate);
        BlockAllCrates();
        if (!crate || crate != m_chosenCrate) {
            GiveUp(true, 0.0f, false);
            return false;
        }
    }
    ++m_pushThinks;
    CGameClump* clump = m_chosenCrate ? m_chosenCrate->GetClump() : nullptr;
    if (Physics::Body* body = clump ? clump->body : nullptr) {
        // An inactive body is activated before its active record is asked for. The velocity is set
        // anew in each push think, which makes up for what the crate loses in between; without a
        // record nothing is set.
        if (!Physics::IsPhysicsBodyActive(body)) {
            Physics::ActivatePhysicsBody(body);
            Physics::SetPhysicsBodyEnabled(body, true);
        }
        if (Physics::ActiveRecord* record = Physics::GetActiveRecord(body))
            Physics::SetActiveLinearVelocity(record, m_pushDirection * 4.0f);
    }
    return true;
}

bool CSoldierBrain::HandleWaitAfterJump() {
    const float now = Now();
    ++m_jumpThinks;
    // Nothing tests for the landing itself: after 1.6 seconds the machine goes back to Undefined,
    // where a Jumper who has come down on a crate is found by IsStandingOnCrate.
    if (now - m_jumpStart > 1.6f) {
        GiveUp(true, 0.1f);
        return false;
    }
    return true;
}

bool CSoldierBrain::PrepareJumpFromCrate() {
    // The landing point is still the one of the last approach. From 8 units away or more it is not
    // used, and the soldier heads for his area point again without a pause.
    if (Length(SoldierPosition() - m_landingPoint) >= 8.0f) {
        GiveUp(true, 0.0f, false);
        return false;
    }
    m_complexState = WaitBeforeAction;
    m_waitStart = Now();
    // Makes Launch use kReducedJump: the way from the top of the crate to the landing point is
    // shorter than the jump from the run-up.
    m_reducedJump = 1;
    return true;
}

// ---- Debug view -----------------------------------------------------------------------------

void CSoldierBrain::RenderDebug() {
    // The beams are drawn with cull mode 1 and no texture; the end of the function sets the cull
    // mode to 2.
    Engine::SetRenderState(Engine::StateCullMode, 1);
    Engine::SetRenderState(Engine::StateTextureRaster, 0);
    if (m_kind == Jumper) {
        DrawBeam(m_approachPoint, 0xC0FFFFFFu);
        DrawBeam(m_landingPoint, 0xC0000000u);
    } else if (m_kind == Pusher) {
        const char* text = nullptr;
        switch (m_complexState) {
        case Undefined:
            text = "Undefined complex think state";
            break;
        case SearchingPath:
            text = "Searching for path complex think state";
            break;
        case GoToNextCrate:
            text = "Go to next crate complex think state";
            break;
        case Trivial:
            text = "Trivial complex think state";
            break;
        case PushCrate:
            text = "Push crate complex think state";
            break;
        default:
            break;
        }
        if (text && Framework().font)
            Framework().font->Print(text, 0.1f, 0.2f, 0.04f);
        if (m_complexState == GoToNextCrate) {
            if (m_chosenCrate)
                DrawBeam(ClumpPosition(m_chosenCrate), 0xC0FFFFFFu);
            // m_crateOrder holds indexes into m_crates, which a later search may have filled anew,
            // so each one is checked against the present count. The colour shows the place in the
            // order.
            for (int i = 0; i < m_orderCount && i < 64; ++i) {
                const int32_t index = m_crateOrder[i];
                if (index >= 0 && index < m_crateCount && m_crates[index].crate)
                    DrawBeam(ClumpPosition(m_crates[index].crate), kOrderColours[i % 8]);
            }
        }
    }
    Engine::SetRenderState(Engine::StateCullMode, 2);
}
