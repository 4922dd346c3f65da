/*
 * Leads an entity along the points of a path way. Update either runs the command of a point
 * already reached or asks the path finder for the next move, merges its actions into the agent's
 * own and then sets speed or acceleration to suit the point's mode. A command can last many
 * updates: its flag and its end time or target angle are kept between calls, and m_current
 * advances once all three flags are down. Initialize must have found the services and actions
 * before any of this runs.
 */
#include "zelm/agents/PathWayAgent.h"

#include "zelm/agents/PathWay.h"
#include "zelm/agents/PathWayManager.h"
#include "zelm/core/ActionSet.h"
#include "zelm/core/Actions.h"
#include "zelm/core/AiWorld.h"
#include "zelm/core/Attributes.h"
#include "zelm/core/Brain.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/core/Entity.h"
#include "zelm/core/TimeManager.h"
#include "zelm/navigation/PathFinderInterface.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Zelm {

namespace {

CAgent* CreatePathWayAgent(CBrain* brain) {
    return new CPathWayAgent(brain);
}

// Into -180..180. fmod first, so that a huge angle cannot keep a loop of 360 steps busy.
float WrapDegrees(float angle) {
    // The remainder lies between -360 and 360, so one correction is enough: 725 gives 5 and -190
    // gives 170.
    angle = std::fmod(angle, 360.0f);
    if (angle > 180.0f)
        angle -= 360.0f;
    else if (angle < -180.0f)
        angle += 360.0f;
    return angle;
}

// Falls back to 1 without an entity or a world, so speeds derived from it stay usable.
float OneMeter(const CEntity* entity) {
    const CAiWorld* world = entity ? entity->GetWorld() : nullptr;
    return world ? world->GetOneMeter() : 1.0f;
}

} // namespace

CAgentClassInfo CPathWayAgent::s_classInfo("CPathWayAgent", CreatePathWayAgent);

bool CPathWayAgent::Initialize(const CConfigNode* node) {
    m_pausing = m_rotating = m_orienting = false;
    m_pauseEnd = m_rotateTarget = m_orientTarget = 0.0f;
    if (!node)
        return false;
    CBrain* brain = GetBrain();
    CEntity* entity = brain ? brain->GetEntity() : nullptr;
    m_pathFinder = brain ? brain->Service<IPathFinder>() : nullptr;
    CAiWorld* world = entity && entity->GetWorld() ? entity->GetWorld() : GetCurrentWorld();
    // ReadParameter looks path ways up in m_manager, so it has to be set before the parameters are
    // read.
    m_manager = world ? world->GlobalService<CPathWayManager>() : nullptr;
    if (!HasPathFinder() || !HasPathWayManager() || !CAgent::Initialize(node))
        return false;
    // Moves m_current from kNone to the first point; with kNone, GetWayPoint would return null and
    // Update would fail.
    Reset();
    const CActionSet* finder = m_pathFinder->GetActionSet();
    m_finderSpeed = finder ? finder->Get<CActionSpeed>() : nullptr;
    m_finderAcceleration = finder ? finder->Get<CActionAcceleration>() : nullptr;
    const CActionSet* own = GetActionSet();
    m_speed = own ? own->Get<CActionSpeed>() : nullptr;
    m_acceleration = own ? own->Get<CActionAcceleration>() : nullptr;
    m_rotate = own ? own->Get<CActionRotate>() : nullptr;
    m_steering = own ? own->Get<CActionSteering>() : nullptr;
    m_crouch = own ? own->Get<CActionCrouch>() : nullptr;
    m_jump = own ? own->Get<CActionJump>() : nullptr;
    if (!HasConsistentActions())
        return false;
    // May stay null; Update then uses 6 OneMeter as the top speed.
    m_maxSpeed = entity ? entity->Attribute<CEntityMaxSpeed>() : nullptr;
    return true;
}

bool CPathWayAgent::ReadParameter(const CConfigNode* node) {
    if (!EqualsIgnoreCase(node->GetTag(), "PathWayName"))
        return false;
    m_pathWay = m_manager ? m_manager->FindByName(node->GetValue()) : nullptr;
    return m_pathWay != nullptr;
}

void CPathWayAgent::Reset() {
    m_current = 0;
    m_reached = m_finished = m_pausing = m_rotating = m_orienting = false;
}

bool CPathWayAgent::HasConsistentActions() const {
    // Comparing the two tests with != acts as an exclusive or: having both actions of a pair fails
    // just as having neither does.
    return (m_speed != nullptr) != (m_acceleration != nullptr) &&
           (m_rotate != nullptr) != (m_steering != nullptr);
}

bool CPathWayAgent::CanUpdate() {
    return m_pathWay && m_pathWay->GetCount() > 0;
}

bool CPathWayAgent::Update() {
    CActionSet* own = GetActionSet();
    if (own)
        own->ClearAll();
    // Tested after the actions are cleared, so a finished agent reports success and asks for no
    // movement.
    if (m_finished)
        return true;
    const CWayPoint* point = m_pathWay ? m_pathWay->GetWayPoint(m_current) : nullptr;
    if (!point)
        return false;
    if (m_reached) {
        // While the command is running, m_reached stays set and the same point is used again on
        // the next update.
        if (!RunWayPointCommand(m_current))
            return true;
        m_reached = false;
        // After the last of 3 points the index goes from 2 to 3 and back to 0. Without looping
        // m_finished is set too, and it holds until Reset.
        if (++m_current >= m_pathWay->GetCount()) {
            m_current = 0;
            m_finished = !m_pathWay->IsLooping();
        }
        return true;
    }

    if (!m_pathFinder || !m_pathFinder->FindNextMove(point->position))
        return false;
    // Merged before the speed and acceleration below are set, so that those values replace the
    // path finder's.
    if (own && m_pathFinder->GetActionSet())
        own->MergeFrom(*m_pathFinder->GetActionSet());
    if (m_pathFinder->IsGoalReached()) {
        // The command starts on the next update; this one ends with the path finder's actions as
        // merged.
        m_reached = true;
        return true;
    }
    const CEntity* entity = GetBrain()->GetEntity();
    float wanted = m_maxSpeed ? m_maxSpeed->value : 6.0f * OneMeter(entity);
    // Walking takes a quarter of the top speed: 1.5 instead of 6 without a maximum-speed attribute
    // and with a OneMeter of 1. The other modes keep the full speed.
    if (std::strcmp(point->mode, "walk") == 0)
        wanted *= 0.25f;
    else if (std::strcmp(point->mode, "crouch") == 0 && m_crouch)
        m_crouch->Set(true);
    else if (std::strcmp(point->mode, "jump") == 0 && m_jump)
        m_jump->Set(true);
    if (m_speed) {
        if (m_finderSpeed && m_finderSpeed->value < wanted)
            wanted = m_finderSpeed->value;
        m_speed->Set(wanted);
    }
    if (m_acceleration) {
        const float speed = entity ? entity->GetSpeed() : 0.0f;
        // A band of 5 percent either side of the wanted speed avoids switching between braking and
        // speeding up. For a wanted speed of 4 it brakes above 4.2, holds from 3.8 and speeds up
        // below that, by the path finder's value but at most 1.
        if (speed > 1.05f * wanted)
            m_acceleration->Set(-1.0f);
        else if (speed >= 0.95f * wanted)
            m_acceleration->Set(0.0f);
        else if (m_finderAcceleration)
            m_acceleration->Set(m_finderAcceleration->value < 1.0f ? m_finderAcceleration->value
                                                                   : 1.0f);
    }
    return true;
}

void CPathWayAgent::Stop() {
    if (m_speed)
        m_speed->Set(0.0f);
    if (m_acceleration) {
        const CEntity* entity = GetBrain()->GetEntity();
        const float speed = entity ? entity->GetSpeed() : 0.0f;
        // Slow down above a crawl; never speed up from standing.
        m_acceleration->Set(speed > 0.05f * OneMeter(entity) ? -1.0f : 0.0f);
    }
}

// Called again on each update until it returns true. The rotate action gets the target angle
// itself, steering just a direction: at yaw 170 with target -170 the raw -340 wraps to 20, so
// steering is 1.
bool CPathWayAgent::Turn(float target) {
    const CEntity* entity = GetBrain()->GetEntity();
    const float yaw = entity ? entity->GetOrientation().y : 0.0f;
    // The short way round: the raw difference could turn the body by up to 360 degrees.
    const float difference = WrapDegrees(target - yaw);
    if (std::fabs(difference) <= 3.0f)
        return true;
    Stop();
    if (m_rotate)
        m_rotate->Set(target);
    if (m_steering)
        m_steering->Set(difference > 3.0f ? 1.0f : -1.0f);
    return false;
}

bool CPathWayAgent::RunWayPointCommand(uint32_t index) {
    const CWayPoint* point = m_pathWay ? m_pathWay->GetWayPoint(index) : nullptr;
    char word[16], argument[16];
    // A point with no action, or with a word but no argument, counts as done at once. The width of
    // 15 leaves room for the terminator in both buffers.
    if (!point || std::sscanf(point->action, "%15s %15s", word, argument) < 2)
        return true;
    const float value = static_cast<float>(std::atof(argument));
    if (std::strcmp(word, "pause") == 0) {
        const float now = GetFrameStartTime();
        // The end time is fixed on the first call; later calls compare against it. A pause of 2
        // begun at 10 is over at the first update whose time is 12 or more.
        if (!m_pausing) {
            m_pauseEnd = now + value;
            m_pausing = true;
        }
        if (m_pauseEnd > now)
            Stop();
        else
            m_pausing = false;
    } else if (std::strcmp(word, "rotate") == 0) {
        // The target is worked out once from the starting yaw, since adding the value to a yaw
        // that is already turning would move the target along with it. Yaw 170 plus 90 gives 260,
        // wrapped to -100.
        if (!m_rotating) {
            const CEntity* entity = GetBrain()->GetEntity();
            m_rotateTarget = WrapDegrees((entity ? entity->GetOrientation().y : 0.0f) + value);
            m_rotating = true;
        }
        if (Turn(m_rotateTarget))
            m_rotating = false;
    } else if (std::strcmp(word, "orient") == 0) {
        if (!m_orienting) {
            // Here the value is the heading itself, not a change to the current one.
            m_orientTarget = WrapDegrees(value);
            m_orienting = true;
        }
        if (Turn(m_orientTarget))
            m_orienting = false;
    }
    // An unknown word raises no flag, so its point is passed without waiting.
    return !m_pausing && !m_rotating && !m_orienting;
}

} // namespace Zelm
