// The laser, lift and teleporter.

#include "demo/pathobjects/PathObjectPoints.h"
#include "demo/pathobjects/PathObjects.h"
#include "framework/level/LevelObjects.h"
#include "zelm/core/TimeManager.h"

using namespace Zelm;
using namespace PathObjectPoints;

// ---- Laser -------------------------------------------------------------------------------------

CEntityClassInfo CLaserPathObject::s_classInfo("CLaserPathObject", CLaserPathObject::Create,
                                               &CPathObject::s_classInfo);
// The list registers objects without owning them: each adds itself in the base constructor and is
// removed in the base destructor.
PathObjectList<CLaserPathObject> CLaserPathObject::s_list;

// The ends come from the first beam alone: A is its pw1 and B its pw2. A second beam is supplied
// through SetSecondBeam and does not move them.
bool CLaserPathObject::Initialize(const CConfigNode* node) {
    return InitializeEnds(node, m_first, &CLaserBeam::pw1, &CLaserBeam::pw2);
}

// One lit beam is enough to hold the soldier back; a null beam counts as off.
bool CLaserPathObject::BeamsOn() const {
    return (m_first && m_first->on) || (m_second && m_second->on);
}

// Runs as a state machine, one call per step: 0 picks the entry, 1 walks to it, 2 waits for the
// beams, 3 crosses. False means walk toward aim; true means wait or, with arrived set, done. Busy
// must come first, because m_phase belongs to the current user.
bool CLaserPathObject::ComputeMove(CEntity* entity, const CVector3&, CActionSet*, bool& arrived,
                                   CVector3& aim) {
    arrived = false;
    if (Busy(entity))
        return true;
    m_user = entity;
    const float now = GetFrameStartTime();
    const CVector3& p = entity->GetPosition();
    switch (m_phase) {
    case 0:
        // The nearer end is the entry, and a tie goes to B. It is fixed once here, since the
        // nearer end changes halfway across.
        m_entryAtA = SquaredDistance(p, GetA()) < SquaredDistance(p, GetB()) ? 1 : 0;
        m_phase = 1;
        [[fallthrough]];
    case 1:
        aim = m_entryAtA ? GetA() : GetB();
        if (Horizontal(aim, p) < kNear) {
            m_phase = 2;
            m_beamsOn = BeamsOn();
            m_justArrived = 1;
            m_offSince = now;
            return true;
        }
        return false;
    case 2:
        // Arrived during an off period: wait for the beams to come on, so that the crossing
        // starts at the beginning of an off period.
        if (m_justArrived && !m_beamsOn && !BeamsOn())
            return true;
        // Once the beams have been seen on, the arrival rule above is finished, and later off
        // periods are only timed.
        m_justArrived = 0;
        m_beamsOn = BeamsOn();
        if (m_beamsOn) {
            // Restarted at each call while a beam is on, so the off time counts from the last call
            // that saw one lit. If that was at 10.0 s, crossing starts at the first call after
            // 10.33 s.
            m_offSince = now;
            return true;
        }
        if (!(now - m_offSince > kOffTime))
            return true;
        m_phase = 3;
        [[fallthrough]];
    case 3:
        aim = m_entryAtA ? GetB() : GetA();
        if (Horizontal(aim, p) < kNear) {
            Release();
            arrived = true;
            return true;
        }
        return false;
    default:
        return true;
    }
}

// ---- Lift --------------------------------------------------------------------------------------

CEntityClassInfo CLiftPathObject::s_classInfo("CLiftPathObject", CLiftPathObject::Create,
                                              &CPathObject::s_classInfo);
PathObjectList<CLiftPathObject> CLiftPathObject::s_list;

bool CLiftPathObject::Initialize(const CConfigNode* node) {
    return InitializeEnds(node, m_lift, &CLift::pw1, &CLift::pw2);
}

// A lift without a switch object counts as switched on, as does a missing lift.
bool CLiftPathObject::SwitchOff() const {
    return m_lift && m_lift->switchObject && !m_lift->switchObject->on;
}

bool CLiftPathObject::CanTraverse(CEntity* traverser, CGraphEdge*, CConstraint*, float&) {
    return !traverser || !SwitchOff();
}

bool CLiftPathObject::ComputeMove(CEntity* entity, const CVector3&, CActionSet*, bool& arrived,
                                  CVector3& aim) {
    // A switch turned off during the ride ends the move just as the 30 s limit does: the user is
    // released and arrived is reported wherever the soldier stands.
    if (!Claim(entity, kTimeOut, arrived, SwitchOff()))
        return true;
    if (!m_lift)
        return false;
    const CVector3& p = entity->GetPosition();
    if (m_phase == 0) {
        m_entryAtA = SquaredDistance(p, GetA()) < SquaredDistance(p, GetB()) ? 1 : 0;
        m_phase = 1;
    }
    const CVector3 entryWay = m_entryAtA ? GetA() : GetB();
    const CVector3 exitWay = m_entryAtA ? GetB() : GetA();
    // The ends are the waiting points pw1 and pw2 beside the lift, while p1 and p2 are the
    // platform's stops. A goes with p1 and B with p2, so entry point, stop and state must be
    // switched together.
    const CVector3 entryStop = ToVector(m_entryAtA ? m_lift->p1 : m_lift->p2);
    const int32_t entryState = m_entryAtA ? CLift::WaitingAtP1 : CLift::WaitingAtP2;
    const int32_t exitState = m_entryAtA ? CLift::WaitingAtP2 : CLift::WaitingAtP1;
    const CVector3 stand(0.0f, kStandHeight, 0.0f);

    switch (m_phase) {
    case 1:
        aim = entryWay;
        if (Horizontal(aim, p) < kNear) {
            m_phase = 2;
            m_lastState = m_lift->state;
            m_firstWait = 1;
            return true;
        }
        return false;
    case 2:
        aim = entryWay;
        // A soldier pushed off the waiting point walks back through phase 1, which samples the
        // platform's state afresh.
        if (Horizontal(aim, p) > kNear) {
            m_phase = 1;
            return true;
        }
        // A platform already waiting when the soldier came is let go: it boards at the next
        // stop there.
        if (m_firstWait && m_lastState == entryState && m_lift->state == entryState)
            return true;
        // Reached once the platform is seen away from the entry stop, so its next wait there is
        // accepted.
        m_firstWait = 0;
        m_lastState = m_lift->state;
        if (m_lastState != entryState)
            return true;
        m_phase = 3;
        [[fallthrough]];
    case 3:
        aim = entryStop + stand;
        if (Horizontal(aim, p) < kNear) {
            m_phase = 4;
            m_recentring = 0;
            return true;
        }
        return false;
    case 4: {
        m_lastState = m_lift->state;
        // Tested before recentring, so that the soldier gets off at the exit stop instead of
        // walking back to the platform's middle.
        if (m_lastState == exitState) {
            m_phase = 5;
            return true;
        }
        aim = ToVector(m_lift->position) + stand;
        // Two thresholds stop the soldier from jittering: it stands still up to 0.84 off centre,
        // then walks until it is within 0.7. At 0.8 it stays put if it was standing but keeps
        // walking if it was already recentring.
        if (Horizontal(aim, p) < (m_recentring ? kNear : kDrift)) {
            m_recentring = 0;
            return true;
        }
        m_recentring = 1;
        return false;
    }
    case 5:
        aim = exitWay;
        if (Horizontal(aim, p) < kNear) {
            Release();
            arrived = true;
            return true;
        }
        return false;
    default:
        return true;
    }
}

// ---- Teleporter --------------------------------------------------------------------------------

CEntityClassInfo CTeleporterPathObject::s_classInfo("CTeleporterPathObject",
                                                    CTeleporterPathObject::Create,
                                                    &CPathObject::s_classInfo);
PathObjectList<CTeleporterPathObject> CTeleporterPathObject::s_list;

bool CTeleporterPathObject::Initialize(const CConfigNode* node) {
    return InitializeEnds(node, m_teleporter, &CTeleporter::p1, &CTeleporter::p2);
}

// Needs no phases: the soldier is sent to A until it is found within kReach of B. The distance
// includes height, unlike the horizontal tests of the laser and lift.
bool CTeleporterPathObject::ComputeMove(CEntity* entity, const CVector3&, CActionSet*,
                                        bool& arrived, CVector3& aim) {
    arrived = false;
    if (Busy(entity))
        return true;
    m_user = entity;
    if (Length(entity->GetPosition() - GetB()) >= kReach) {
        aim = GetA();
        return false;
    }
    Release();
    arrived = true;
    return true;
}
