// The bridge, bumper, door and jump helper.

#include "demo/DefaultClasses.h"
#include "demo/pathobjects/PathObjectPoints.h"
#include "demo/pathobjects/PathObjects.h"
#include "framework/level/Geometry.h"
#include "framework/level/LevelObjects.h"
#include "framework/objects/Character.h"
#include "framework/objects/GameClump.h"
#include "platform/engine/scene/Frame.h"
#include "zelm/core/ActionSet.h"
#include "zelm/core/Actions.h"
#include "zelm/core/TimeManager.h"

#include <cmath>

using namespace Zelm;
using namespace PathObjectPoints;

namespace {

// Degrees about y of a horizontal unit direction: 0 along +z, 90 along +x.
float HeadingOf(const CVector3& d) {
    // Rounding can leave a unit vector's z slightly beyond 1, where acos gives NaN, so it is
    // clamped first.
    const float z = d.z > 1.0f ? 1.0f : d.z < -1.0f ? -1.0f : d.z;
    const float a = std::acos(z);
    // acos covers only 0 to 180 degrees, so the sign comes from x: (1, 0, 0) gives 90 and (-1, 0,
    // 0) gives -90. The last factor is 1/pi.
    return (d.x < 0.0f ? -a : a) * 180.0f * 0.31830996f;
}

// An entity without soldier traits gets -1. The CanTraverse methods deal with a null traverser
// before they call this.
int32_t KindOf(CEntity* traverser) {
    const ISoldierTraits* traits = GetSoldierTraits(traverser);
    return traits ? traits->GetSoldierKind() : -1;
}

} // namespace

// ---- Bridge ------------------------------------------------------------------------------------

CEntityClassInfo CBridgePathObject::s_classInfo("CBridgePathObject", CBridgePathObject::Create,
                                                &CPathObject::s_classInfo);
PathObjectList<CBridgePathObject> CBridgePathObject::s_list;

bool CBridgePathObject::Initialize(const CConfigNode* node) {
    if (!CPathObject::Initialize(node))
        return false;
    // These ends are fixed, whereas ComputeMove steers by the corners that Update takes from the
    // clump.
    SetEnds(CVector3(1.11f, 3.2f, 0.0f), CVector3(7.45f, 3.2f, 0.0f));
    // A null clump does not fail the initialization; Update then returns early and leaves the
    // corners and m_inPlace as they are.
    m_clump = static_cast<CGameClump*>(GetUserData());
    return true;
}

// Derives the corners from the clump's current matrix. With unit axes they span 1 by 8 units:
// corners 0 and 1 form one short side, 2 and 3 the other, and ComputeMove relies on this pairing.
void CBridgePathObject::Update() {
    const Engine::Frame* frame = m_clump ? m_clump->GetFrame() : nullptr;
    if (!frame)
        return;
    const Engine::Matrix m = Engine::GetFrameLTM(frame);
    const Engine::V3 r = m.right * 0.5f, f = m.at * 4.0f;
    m_corners[0] = m.pos + r + f;
    m_corners[1] = m.pos - r + f;
    m_corners[2] = m.pos + r - f;
    m_corners[3] = m.pos - r - f;
    m_cornersComputed = 1;
    // One corner out of range is enough to clear the flag. With the long axis along x and the
    // centre at x = 8, two corners lie at x = 12, beyond 11, and the bridge counts as out of
    // place.
    m_inPlace = 1;
    for (const Engine::V3& c : m_corners)
        if (c.y < 2.85f || c.y > 3.0f || c.x < -2.0f || c.x > 11.0f || c.z < -3.0f || c.z > 3.0f)
            m_inPlace = 0;
}

// A query without a traverser passes wherever the bridge lies; a given traverser, whatever its
// kind, needs it in place.
bool CBridgePathObject::CanTraverse(CEntity* traverser, CGraphEdge*, CConstraint*, float&) {
    return !traverser || m_inPlace;
}

// Crosses in phases: choose the nearer end, walk to it, then walk to the opposite one. The phase
// and direction belong to the bridge, not the entity, so the claim has to succeed before they are
// used. The end points are worked out again on every call and follow a bridge that moves.
bool CBridgePathObject::ComputeMove(CEntity* entity, const CVector3&, CActionSet*, bool& arrived,
                                    CVector3& aim) {
    if (!Claim(entity, kTimeOut, arrived))
        return true;
    CVector3 e1 = ToVector((m_corners[0] + m_corners[1]) * 0.5f);
    CVector3 e2 = ToVector((m_corners[2] + m_corners[3]) * 0.5f);
    // Slides both ends along the bridge's centre line to x = 2.98 and 6.98. Ends (8, z 1) and (0,
    // z -1) give k = 0.25 and b = -1, hence (6.98, z 0.745) and (2.98, z -0.255). Equal x values
    // would divide by zero, so such ends stay at the short sides' midpoints.
    if (e1.x != e2.x) {
        const float k = (e2.z - e1.z) / (e2.x - e1.x);
        const float b = e1.z - k * e1.x;
        const float x1 = e1.x <= 4.98f ? 2.98f : 6.98f;
        const float x2 = x1 == 2.98f ? 6.98f : 2.98f;
        e1.x = x1;
        e1.z = k * x1 + b;
        e2.x = x2;
        e2.z = k * x2 + b;
    }
    const CVector3& p = entity->GetPosition();
    // The height of e2 was not changed by the slide, so this compares the entity with the bridge's
    // own level, half a unit of tolerance included.
    const bool fallen = p.y < e2.y - 0.5f;
    switch (m_phase) {
    case 0:
        // A tie goes to e2. m_towardB set means that e2 is the current goal.
        if (Horizontal(e2, p) <= Horizontal(e1, p)) {
            aim = e2;
            m_towardB = 1;
        } else {
            aim = e1;
            m_towardB = 0;
        }
        m_phase = 1;
        return false;
    case 1:
        // A fall ends the crossing as an arrival and releases the bridge, instead of leaving the
        // entity steering for an end above it.
        if (fallen) {
            Release();
            arrived = true;
            return true;
        }
        if (m_towardB) {
            if (Horizontal(e2, p) >= kNear) {
                aim = e2;
                return false;
            }
            // The flag flips together with the phase, so phase 2 heads for the end opposite the
            // one just reached.
            m_towardB = 0;
            m_phase = 2;
            aim = e1;
            return true;
        }
        if (Horizontal(e1, p) < kNear) {
            m_towardB = 1;
            m_phase = 2;
            aim = e2;
            return true;
        }
        aim = e1;
        return false;
    case 2:
        aim = m_towardB ? e2 : e1;
        if (Horizontal(aim, p) < kNear || fallen) {
            Release();
            arrived = true;
            return true;
        }
        return false;
    default:
        return true;
    }
}

void CBridgePathObject::RenderDebug() {
    const Engine::V3 up{0.0f, 1.0f, 0.0f}, x{1.0f, 0.0f, 0.0f}, z{0.0f, 0.0f, 1.0f};
    Engine::SetRenderState(Engine::StateCullMode, 1);
    Engine::SetRenderState(Engine::StateTextureRaster, 0);
    auto draw = [](const Engine::Im3DVertex* v, int count, uint32_t colour) {
        // The colour is written into m_vertices itself, so each batch has to be built before its
        // draw call.
        Engine::Im3DVertex* w = const_cast<Engine::Im3DVertex*>(v);
        for (int i = 0; i < count; ++i)
            w[i].colour = colour;
        if (Engine::TransformImmediateVertices(v, count, nullptr, 24)) {
            Engine::RenderImmediatePrimitive(Engine::PrimTriList);
            Engine::EndImmediateVertices();
        }
    };
    // This marker is drawn before the corner loop because that loop reuses the buffer from index
    // 0.
    BuildCrossedQuads(m_vertices, Engine::V3{4.0f, 0.0f, 0.0f}, up, z, x, 5.0f, 0.04f, 1.0f);
    draw(m_vertices, 12, m_inPlace ? 0xC000FF00u : 0xC0FF0000u);
    if (m_cornersComputed) {
        int n = 0;
        for (const Engine::V3& c : m_corners) {
            BuildCrossedQuads(m_vertices + n, c, up, z, x, 1.0f, 0.04f, 1.0f);
            BuildCrossedQuads(m_vertices + n + 12, c, z, up, x, 1.0f, 0.04f, 1.0f);
            BuildCrossedQuads(m_vertices + n + 24, c, x, z, up, 1.0f, 0.04f, 1.0f);
            // Three crossed quads of 12 vertices each make 36 per corner, so m_vertices must hold
            // 144 for the four corners.
            n += 36;
        }
        draw(m_vertices, n, 0xC0FF0000u);
    }
    Engine::SetRenderState(Engine::StateCullMode, 2);
}

// ---- Bumper ------------------------------------------------------------------------------------

CEntityClassInfo CBumperPathObject::s_classInfo("CBumperPathObject", CBumperPathObject::Create,
                                                &CPathObject::s_classInfo);
PathObjectList<CBumperPathObject> CBumperPathObject::s_list;

bool CBumperPathObject::Initialize(const CConfigNode* node) {
    return InitializeEnds(node, m_bumper, &CBumper::p1, &CBumper::p2);
}

bool CBumperPathObject::CanTraverse(CEntity* traverser, CGraphEdge*, CConstraint*, float&) {
    if (!traverser)
        return true;
    const int32_t kind = KindOf(traverser);
    return kind == ISoldierTraits::Walker || kind == ISoldierTraits::Jumper;
}

// Steers the entity to A until its height exceeds A's by more than kLiftOff, then only times the
// flight. Nothing here launches the entity.
bool CBumperPathObject::ComputeMove(CEntity* entity, const CVector3&, CActionSet*, bool& arrived,
                                    CVector3& aim) {
    if (!Claim(entity, kTimeOut, arrived))
        return true;
    const float now = GetFrameStartTime();
    if (m_phase == 0) {
        if (!(entity->GetPosition().y > GetA().y + kLiftOff)) {
            aim = GetA();
            return false;
        }
        m_phase = 1;
        m_flightStart = now;
    }
    // Arrival depends on elapsed time alone; the landing position is not compared with B.
    if (m_phase == 1 && now - m_flightStart > kFlight) {
        Release();
        arrived = true;
    }
    return true;
}

// ---- Door --------------------------------------------------------------------------------------

CEntityClassInfo CDoorPathObject::s_classInfo("CDoorPathObject", CDoorPathObject::Create,
                                              &CPathObject::s_classInfo);
PathObjectList<CDoorPathObject> CDoorPathObject::s_list;

bool CDoorPathObject::Initialize(const CConfigNode* node) {
    return InitializeEnds(node, m_door, &CDoor::pw1, &CDoor::pw2);
}

bool CDoorPathObject::CanTraverse(CEntity* traverser, CGraphEdge*, CConstraint*, float&) {
    return !traverser || KindOf(traverser) == ISoldierTraits::Pusher;
}

// ---- Jump helper -------------------------------------------------------------------------------

CEntityClassInfo CJumpPathObject::s_classInfo("CJumpPathObject", CJumpPathObject::Create,
                                              &CPathObject::s_classInfo);
PathObjectList<CJumpPathObject> CJumpPathObject::s_list;

bool CJumpPathObject::Initialize(const CConfigNode* node) {
    return InitializeEnds(node, m_helper, &CJumpHelper::p1, &CJumpHelper::p2);
}

bool CJumpPathObject::CanTraverse(CEntity* traverser, CGraphEdge*, CConstraint*, float&) {
    return !traverser || KindOf(traverser) == ISoldierTraits::Jumper;
}

// Runs one jump over several calls: walk to A, turn towards B for kTurn, launch once, then wait
// out kFlight. Only the walk sets aim.
bool CJumpPathObject::ComputeMove(CEntity* entity, const CVector3&, CActionSet* actions,
                                  bool& arrived, CVector3& aim) {
    if (!Claim(entity, kTimeOut, arrived))
        return true;
    const float now = GetFrameStartTime();
    const CVector3& p = entity->GetPosition();
    switch (m_phase) {
    case 0:
        aim = GetA();
        if (Horizontal(aim, p) >= kNear)
            return false;
        m_phase = 1;
        m_turnStart = now;
        return true;
    case 1:
        if (now - m_turnStart < kTurn) {
            // The direction is taken afresh on each call of the turn, from where the entity now
            // stands, and flattened so that height does not affect the heading. The launch uses
            // the last value.
            CVector3 d = GetB() - p;
            d.y = 0.0f;
            // Standing right at B there is no direction to face: the last one stays.
            if (d.SquaredLength() > 0.0f)
                m_direction = NormalizeVector(d);
            if (CActionRotate* rotate = actions ? actions->Get<CActionRotate>() : nullptr)
                rotate->Set(HeadingOf(m_direction));
            return true;
        }
        m_phase = 2;
        return true;
    case 2: {
        if (CActionJump* jump = actions ? actions->Get<CActionJump>() : nullptr)
            jump->Set(true);
        // The class check is what makes the static_cast valid; entities of other classes get no
        // velocity. A direction of (0.6, 0, 0.8) gives (1.2, 8, 1.6), a horizontal speed of 2.
        if (IsKindOf(entity->GetClassInfo(), &CDefaultEntityClass::s_classInfo))
            if (CCharacter* c = static_cast<CDefaultEntityClass*>(entity)->GetCharacter())
                c->SetJumpVelocity(Engine::V3{2.0f * m_direction.x, 8.0f, 2.0f * m_direction.z});
        // The flight timer starts even if no jump action or character was found, so the helper is
        // still released after kFlight.
        m_jumpTime = now;
        m_phase = 3;
        return true;
    }
    case 3:
        if (now - m_jumpTime > kFlight) {
            Release();
            arrived = true;
        }
        return true;
    default:
        return true;
    }
}
