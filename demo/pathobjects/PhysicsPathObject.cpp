// The physics crate.

#include "demo/pathobjects/PathObjects.h"
#include "framework/app/Framework.h"
#include "framework/level/GameWorld.h"
#include "framework/level/Geometry.h"
#include "framework/objects/GameClump.h"
#include "framework/physics/PhysicsMeshes.h"
#include "framework/physics/PhysicsModels.h"
#include "framework/view/GameFont.h"
#include "platform/engine/scene/Frame.h"
#include "zelm/core/AiWorld.h"
#include "zelm/core/TimeManager.h"
#include "zelm/navigation/GraphManager.h"
#include "zelm/navigation/SpatialGraph.h"

#include <cmath>
#include <cstdio>

using namespace Zelm;

namespace {

using Engine::V3;

// Per face: the normal's axis and sign, and the two axes that span it.
struct FaceAxes {
    int normal;
    float sign;
    int u, v;
};
// Faces come in opposite pairs that differ only in sign: 0 and 1 lie on z, 2 and 3 on x, 4 and 5
// on y. GetOppositeFace depends on this order, since it only flips the lowest bit.
const FaceAxes kFaceAxes[6] = {{2, 1.0f, 0, 1},  {2, -1.0f, 0, 1}, {0, 1.0f, 1, 2},
                               {0, -1.0f, 1, 2}, {1, 1.0f, 0, 2},  {1, -1.0f, 0, 2}};
// The corners of a face in order round it.
const float kCornerSigns[4][2] = {{1.0f, 1.0f}, {-1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f}};

V3 Axes(float x, float y, float z) {
    return V3{x, y, z};
}

// Returns a reference so that UpdateFaces can write a coordinate chosen by its axis number; any
// axis but 0 and 1 means z.
float& Component(V3& v, int axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// Without a world the answer is false, which UpdateFaces reads as an open path.
bool Ray(const V3& from, const V3& to) {
    CGameWorld* world = Framework().world;
    return world && world->RayTest(from, to, true, nullptr, nullptr, nullptr);
}

bool ClumpHit(CGameClump* clump, const V3& from, const V3& to) {
    return IntersectSegmentWithClump(clump, from, to, nullptr, nullptr);
}

void DrawList(Engine::Im3DVertex* v, int count, uint32_t colour) {
    for (int i = 0; i < count; ++i)
        v[i].colour = colour;
    // The end call belongs to a transform that succeeded, so both it and the drawing are skipped
    // when the transform fails.
    if (Engine::TransformImmediateVertices(v, count, nullptr, 24)) {
        Engine::RenderImmediatePrimitive(Engine::PrimTriList);
        Engine::EndImmediateVertices();
    }
}

} // namespace

CEntityClassInfo CPhysicsPathObject::s_classInfo("CPhysicsPathObject", CPhysicsPathObject::Create,
                                                 &CPathObject::s_classInfo);
PathObjectList<CPhysicsPathObject> CPhysicsPathObject::s_list;
int CPhysicsPathObject::s_resetCount = 0;

// The user data is cast unchecked, so it has to be a CGameClump or null. A missing world or graph
// is no failure: m_graph stays null and Update then leaves faces and edges alone.
bool CPhysicsPathObject::Initialize(const CConfigNode* node) {
    if (!CPathObject::Initialize(node))
        return false;
    m_clump = static_cast<CGameClump*>(GetUserData());
    CAiWorld* world = GetWorld() ? GetWorld() : GetCurrentWorld();
    CGraphManager* graphs = world ? world->GlobalService<CGraphManager>() : nullptr;
    m_graph = graphs ? graphs->FindByName("MoveGraph") : nullptr;
    CTimeManager* tm = PeekTimeManager();
    m_task = tm ? tm->FindPeriodicTask(kTaskName) : -1;
    // CheckRoom puts the crate back at this position.
    if (m_clump && m_clump->GetFrame())
        m_start = Engine::GetFrameLTM(m_clump->GetFrame()).pos;
    return true;
}

// The room check runs on every call, while the rescans wait for the periodic task. UpdateFaces
// alone can cast 198 rays: per face 9 for the first step and 8 for each of three more.
void CPhysicsPathObject::Update() {
    CTimeManager* tm = PeekTimeManager();
    const bool due = tm && tm->IsPeriodicTaskDue(m_task, this);
    CheckRoom();
    if (due && m_graph) {
        UpdateFaces();
        UpdateBlockedEdges();
    }
}

// Answers true only when the crate had left the box and was put back.
bool CPhysicsPathObject::CheckRoom() {
    if (!m_clump || !m_clump->GetFrame())
        return false;
    const V3 p = Engine::GetFrameLTM(m_clump->GetFrame()).pos;
    // The bounds are inclusive, so x = 10.5 stays and x = 10.6 resets. Because the test asks for
    // being inside, a NaN coordinate counts as outside too.
    if (p.x >= -18.0f && p.x <= 10.5f && p.y >= -0.5f && p.y <= 10.0f && p.z >= -5.0f &&
        p.z <= 18.0f)
        return false;
    if (Physics::Body* body = m_clump->body) {
        // The body is activated before its active record is fetched, because the speeds are
        // cleared through that record. With its old speeds the crate would move on from the start
        // position.
        if (!Physics::IsPhysicsBodyActive(body)) {
            Physics::ActivatePhysicsBody(body);
            Physics::SetPhysicsBodyEnabled(body, true);
        }
        if (Physics::ActiveRecord* record = Physics::GetActiveRecord(body)) {
            Physics::SetActiveLinearVelocity(record, V3{0.0f, 0.0f, 0.0f});
            Physics::SetActiveAngularVelocity(record, V3{0.0f, 0.0f, 0.0f});
        }
        SetBodyPosition(body, m_start.x, m_start.y, m_start.z);
        CPhysicsModels* models = CPhysicsModels::GetInstance();
        // A drag that still holds this body is ended, but a drag of another body goes on.
        if (models && models->pickedBody == body)
            models->ResetDrag();
    } else {
        m_clump->SetPosition(m_start);
    }
    // GetMessage reads both values: the time belongs to this crate, the count is shared by all
    // crates.
    m_lastReset = GetFrameStartTime();
    ++s_resetCount;
    return true;
}

// Rebuilds each face from the clump's current matrix and then probes the space in front of it. The
// results are whether the first step is clear, how far the clear space reaches and where a pusher
// would stand.
void CPhysicsPathObject::UpdateFaces() {
    if (!m_clump || !m_clump->GetFrame())
        return;
    const Engine::Matrix m = Engine::GetFrameLTM(m_clump->GetFrame());
    for (int f = 0; f < kFaces; ++f) {
        const FaceAxes& axes = kFaceAxes[f];
        Face& face = m_faces[f];
        face.centre = V3{0.0f, 0.0f, 0.0f};
        for (int i = 0; i < 4; ++i) {
            V3 local{0.0f, 0.0f, 0.0f};
            // Face 0 gets the corners (±0.95, ±0.95, 1.01). On a crate that reaches 1 along each
            // axis, the rays therefore start just outside the surface and just within its outline.
            Component(local, axes.normal) = axes.sign * 1.01f;
            Component(local, axes.u) = kCornerSigns[i][0] * 0.95f;
            Component(local, axes.v) = kCornerSigns[i][1] * 0.95f;
            face.corners[i] = Engine::TransformPoint(m, local);
            face.centre += face.corners[i];
        }
        face.centre = face.centre * 0.25f;

        m_pushable[f] = 1;
        m_pushFree[f] = 1;
        m_freeDistance[f] = 1.0f;
        V3 localNormal{0.0f, 0.0f, 0.0f};
        Component(localNormal, axes.normal) = axes.sign;
        // The length of r keeps the scale of the matrix and is the length of one probe step; only
        // m_normals holds the unit vector.
        const V3 r = Engine::TransformVector(m, localNormal);
        m_normals[f] = Engine::Normalize(r);
        m_ups[f] = Axes(0.0f, 1.0f, 0.0f);
        // Up and normal are nearly parallel on a top or bottom face, where their cross product
        // gives no usable side, so a fixed z axis is taken there.
        m_sides[f] =
            std::fabs(r.y) < 0.1f ? Engine::Cross(m_ups[f], m_normals[f]) : Axes(0.0f, 0.0f, 1.0f);
        face.pushPosition = face.centre + r;

        // Goes outward up to four steps and stops at the first blocked one. The distance starts at
        // 1 and grows by 1 per clear step: blocked at step 3 gives 3, four clear steps give 5.
        // Blocked at step 1 leaves it at 1 and makes the face not pushable.
        for (int k = 1; k <= 4; ++k) {
            const V3 o = r * float(k);
            bool blocked = false;
            for (int i = 0; i < 4; ++i) {
                if (Ray(face.corners[i], face.corners[i] + o))
                    blocked = true;
                // The centre ray is cast once, for the first step. A hit clears m_pushFree and
                // also blocks the step, so a face without a free push position is never pushable.
                if (k == 1 && i == 0) {
                    face.pushPosition = face.centre + o;
                    if (Ray(face.centre, face.pushPosition)) {
                        m_pushFree[f] = 0;
                        blocked = true;
                    }
                }
            }
            // These rays run round the outline of the moved face and find obstacles that lie
            // between the four corner rays.
            for (int i = 0; i < 4; ++i)
                if (Ray(face.corners[i] + o, face.corners[(i + 1) % 4] + o))
                    blocked = true;
            if (blocked) {
                if (m_freeDistance[f] == 1.0f)
                    m_pushable[f] = 0;
                break;
            }
            if (m_pushable[f])
                m_freeDistance[f] += 1.0f;
        }
    }
}

// Both ends must lie within reach of the crate's centre, compared as squared distances; otherwise
// the edge counts as open before any costlier segment test.
bool CPhysicsPathObject::IsEdgeBlocked(const V3& a, const V3& b) const {
    if (!m_clump || !m_clump->GetFrame())
        return false;
    const V3 c = Engine::GetFrameLTM(m_clump->GetFrame()).pos;
    if (Engine::Dot(a - c, a - c) > kReach2 || Engine::Dot(b - c, b - c) > kReach2)
        return false;
    if (ClumpHit(m_clump, a, b))
        return true;
    // The edge is also tested 0.3 to either side, level with the ground, so one that passes close
    // to the crate is blocked too. An edge along x has d = (±1, 0, 0) and is tested at z offsets
    // of -0.3 and 0.3.
    const V3 d = Engine::Normalize(V3{a.x - b.x, 0.0f, a.z - b.z});
    const V3 n{-0.3f * d.z, 0.0f, 0.3f * d.x};
    return ClumpHit(m_clump, a + n, b + n) || ClumpHit(m_clump, a - n, b - n);
}

void CPhysicsPathObject::UpdateBlockedEdges() {
    m_blockedCount = 0;
    m_refusedCount = 0;
    // All links are dropped before the scan, so edges the crate has moved away from open again and
    // free their places in the table.
    UnlinkAll();
    if (!m_graph)
        return;
    // The highest index is itself valid, hence the <=, and indices without an edge are skipped.
    for (int32_t i = 0; i <= m_graph->GetHighestEdgeIndex(); ++i) {
        CGraphEdge* edge = m_graph->GetEdge(i);
        if (!edge || !edge->source || !edge->target)
            continue;
        const CVector3& pa = edge->source->data.position;
        const CVector3& pb = edge->target->data.position;
        const V3 a{pa.x, pa.y, pa.z}, b{pb.x, pb.y, pb.z};
        if (!IsEdgeBlocked(a, b))
            continue;
        if (!LinkEdge(m_graph, edge)) {
            ++m_refusedCount;
            continue;
        }
        // This array only feeds RenderDebug. An edge beyond its size is still linked, just not
        // drawn.
        if (m_blockedCount < kMaxBlockedEdges) {
            m_blocked[m_blockedCount][0] = a;
            m_blocked[m_blockedCount][1] = b;
            ++m_blockedCount;
        }
    }
    // Edges left open because the table is full let soldiers walk through the crate: say so.
    if (m_refusedCount > 0 && !m_refusalReported) {
        // The flag keeps later rescans from printing the warning again.
        m_refusalReported = 1;
        std::fprintf(stderr,
                     "%s blocks %d more edges than its LinkedEdgeMax (%u) holds; they stay "
                     "open\n",
                     GetName(), m_refusedCount, GetLinkedEdgeMax());
    }
}

// A null traverser may pass. An entity without soldier traits may not, and a soldier passes only
// while its traits say that this crate is not blocking.
bool CPhysicsPathObject::CanTraverse(CEntity* traverser, CGraphEdge*, CConstraint*, float&) {
    if (!traverser)
        return true;
    const ISoldierTraits* traits = GetSoldierTraits(traverser);
    return traits && traits->IsCrateBlocking(this) == 0;
}

int CPhysicsPathObject::GetPushableFaceCount() const {
    int n = 0;
    for (int f = 0; f < kFaces; ++f)
        n += m_pushable[f] ? 1 : 0;
    return n;
}

// Finds the pushable face number n, counted from 0 in face order. With faces 1 and 4 pushable, n =
// 1 gives 4 and n = 2 gives -1.
int CPhysicsPathObject::GetPushableFace(int n) const {
    for (int f = 0; f < kFaces; ++f)
        if (m_pushable[f] && n-- == 0)
            return f;
    return -1;
}

int CPhysicsPathObject::GetOppositeFace(int face) {
    return ValidFace(face) ? face ^ 1 : -1;
}

Engine::V3 CPhysicsPathObject::GetPushPosition(int face) const {
    return ValidFace(face) ? m_faces[face].pushPosition : V3{0.0f, 0.0f, 0.0f};
}

Engine::V3 CPhysicsPathObject::GetFaceDirection(int face) const {
    return ValidFace(face) ? m_normals[face] : V3{0.0f, 0.0f, 0.0f};
}

// The text depends on the resets of all crates together: the first, the second and any later one
// have their own wording. Null means that this crate's message time has run out.
const char* CPhysicsPathObject::GetMessage() const {
    if (!(GetFrameStartTime() - m_lastReset < kMessageTime))
        return nullptr;
    if (s_resetCount < 2)
        return "Please do not try to move crates in other rooms";
    if (s_resetCount == 2)
        return "I said do NOT try to move crates in other rooms !";
    return "Crate reseted";
}

void CPhysicsPathObject::RenderMessage() {
    const char* text = GetMessage();
    if (text && Framework().font)
        Framework().font->Print(text, 0.05f, 0.25f, 0.04f);
}

void CPhysicsPathObject::RenderDebug() {
    Engine::SetRenderState(Engine::StateCullMode, 1);
    Engine::SetRenderState(Engine::StateTextureRaster, 0);
    // Twelve vertices mark the push direction and four times twelve mark the corner probes; the
    // edges below reuse the first twelve.
    Engine::Im3DVertex v[60];
    for (int f = 0; f < kFaces; ++f) {
        // Only faces that stand nearly upright are drawn, by the same limit that UpdateFaces uses
        // for the sides.
        if (!(std::fabs(m_normals[f].y) < 0.1f))
            continue;
        const Face& face = m_faces[f];
        const V3& n = m_normals[f];
        if (m_pushFree[f])
            BuildCrossedQuads(v, face.centre, n, m_ups[f], m_sides[f], 1.0f, 0.04f, 1.0f);
        else
            BuildCrossedQuads(v, face.corners[0], n, m_ups[f], m_sides[f], m_freeDistance[f], 0.04f,
                              1.0f);
        for (int i = 0; i < 12; ++i)
            v[i].colour = m_pushFree[f] ? 0xC0FFFF00u : 0xC0000000u;
        for (int i = 0; i < 4; ++i)
            BuildCrossedQuads(v + 12 + 12 * i, face.corners[i], n, m_ups[f], m_sides[f],
                              m_freeDistance[f], 0.04f, 1.0f);
        for (int i = 12; i < 60; ++i)
            v[i].colour = m_pushable[f] ? 0xC000FF00u : 0xC0FF0000u;
        if (Engine::TransformImmediateVertices(v, 60, nullptr, 24)) {
            Engine::RenderImmediatePrimitive(Engine::PrimTriList);
            Engine::EndImmediateVertices();
        }
    }
    for (int e = 0; e < m_blockedCount; ++e) {
        const V3 a = m_blocked[e][0], b = m_blocked[e][1];
        const V3 d = Engine::Normalize(b - a);
        // Builds two directions across the edge: s is level and t is at right angles to both d and
        // s.
        const V3 s = Engine::Normalize(V3{d.z, 0.0f, -d.x});
        const V3 t = Engine::Normalize(Engine::Cross(d, s));
        BuildCrossedQuads(v, a, d, t, s, Engine::Length(b - a), 0.04f, 1.0f);
        DrawList(v, 12, 0xC0FF0000u);
    }
    Engine::SetRenderState(Engine::StateCullMode, 2);
}
