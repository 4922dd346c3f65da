/*
 * Aims and fires at one target and walks toward it while it cannot fire. CanUpdate stores the
 * target's distance and the gun position, which Update and Aim then use, so it has to run before
 * Update. Update aims afresh at intervals, when the time manager grants the task, and repeats the
 * last aim in between. Aim leaves its result in m_aimYaw, m_aimDirection and m_fire, from which
 * Update sets the turn and shoot actions and decides whether to move.
 */
#include "zelm/agents/ShooterAgent.h"

#include "zelm/agents/EntityManager.h"
#include "zelm/core/ActionSet.h"
#include "zelm/core/Actions.h"
#include "zelm/core/AiWorld.h"
#include "zelm/core/Attributes.h"
#include "zelm/core/Brain.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/core/Entity.h"
#include "zelm/core/TimeManager.h"
#include "zelm/core/World.h"
#include "zelm/navigation/PathFinderInterface.h"

#include <cstdlib>

namespace Zelm {

namespace {
CAgent* CreateShooterAgent(CBrain* brain) {
    return new CShooterAgent(brain);
}

// An error spread evenly over [-range, range] from the run-time's generator (0 to 32767).
float RandomError(float range) {
    int r = std::rand() % 32768;
    // The factor is about 1/32767, so for a range of 2 a draw of 0 gives -2 and one of 32767 gives
    // about 2.
    return range * (2.0f * static_cast<float>(r) * 3.0518509e-05f - 1.0f);
}

// Degrees into (-180, 180].
float WrapDegrees(float angle) {
    while (angle > 180.0f)
        angle -= 360.0f;
    while (angle <= -180.0f)
        angle += 360.0f;
    return angle;
}

// Steering turns when the heading is more than this many degrees off the aim.
constexpr float kSteeringDeadZone = 3.0f;
} // namespace

CAgentClassInfo CShooterAgent::s_classInfo("CShooterAgent", CreateShooterAgent);

CEntity* CShooterAgent::Self() const {
    return GetBrain() ? GetBrain()->GetEntity() : nullptr;
}

bool CShooterAgent::Initialize(const CConfigNode* node) {
    CBrain* brain = GetBrain();
    m_pathFinder = brain ? brain->Service<IPathFinder>() : nullptr;
    m_entityManager = brain ? brain->Service<CEntityManager>() : nullptr;
    CActionSet* set = GetActionSet();
    m_rotate = set ? set->Get<CActionRotate>() : nullptr;
    m_steering = set ? set->Get<CActionSteering>() : nullptr;
    m_shoot = set ? set->Get<CActionShoot>() : nullptr;
    CEntity* self = Self();
    m_teamSide = self ? self->Attribute<CEntityTeamSide>() : nullptr;
    m_gunAttribute = self ? self->Attribute<CEntityGunPosition>() : nullptr;
    const CTimeManager* tm = PeekTimeManager();
    int32_t task = tm ? tm->FindAperiodicTask(kTaskName) : -1;
    // A missing time manager and an unknown task both arrive as a negative number, which is
    // replaced before the cast to unsigned.
    m_task = task < 0 ? kNoTask : static_cast<uint32_t>(task);
    m_nextAimTime = 0.0f;
    m_aimDirection = CVector3(0.0f, 0.0f, 1.0f);
    m_fire = false;
    m_moveGoal = CVector3(0.0f, 0.0f, 0.0f);
    m_aimYaw = 0.0f;
    if (!node)
        return false;
    // Defaults have to be in place before the node is read, or they would overwrite its values. A
    // cone angle of 0 turns the check for friends off, and an inaccuracy of 0 shoots straight
    // along the aim.
    m_target = nullptr;
    m_dangerousConeAngle = 0.0f;
    m_maxInaccuracy = 0.0f;
    m_gunRange = 30.0f * GetCurrentWorldOneMeter();
    m_aimInterval = 0.5f;
    if (!InitializeFromNode(*this, node))
        return false;
    return HasServices() && HasActions() && HasTask();
}

bool CShooterAgent::ReadParameter(const CConfigNode* node) {
    if (!node || !node->GetValue())
        return false;
    const char* tag = node->GetTag();
    const char* value = node->GetValue();
    if (EqualsIgnoreCase(tag, "DangerousConeAngle")) {
        m_dangerousConeAngle = ParseConfigFloat(value);
        return true;
    }
    if (EqualsIgnoreCase(tag, "TargetBot")) {
        const CAiWorld* world = GetCurrentWorld();
        // The name is looked up right away, so the target must already be in the world when this
        // is read; otherwise the parameter is rejected.
        m_target = world ? world->FindEntityByName(value) : nullptr;
        return m_target != nullptr;
    }
    if (EqualsIgnoreCase(tag, "GunRange")) {
        // Given in meters and stored in world units, like the default range.
        m_gunRange = ParseConfigFloat(value) * GetCurrentWorldOneMeter();
        return true;
    }
    if (EqualsIgnoreCase(tag, "MaxInaccuracy")) {
        m_maxInaccuracy = ParseConfigFloat(value);
        return true;
    }
    if (EqualsIgnoreCase(tag, "AimAtTargetInterval")) {
        m_aimInterval = ParseConfigFloat(value);
        return true;
    }
    return false;
}

bool CShooterAgent::CanUpdate() {
    if (!m_target || !m_entityManager)
        return false;
    const CPerceptionRecord* record = m_entityManager->GetEntityInfo(m_target);
    if (!record)
        return false;
    // Update compares this stored distance with the gun range instead of measuring again.
    m_targetDistance = record->distance;
    if (m_targetDistance == 0.0f)
        return false;
    if (m_gunRange <= 0.0f)
        return false;
    CEntity* self = Self();
    // The gun attribute comes first; the entity's own position stands in when there is none.
    if (m_gunAttribute)
        m_gunPosition = m_gunAttribute->value;
    else if (self)
        m_gunPosition = self->GetPosition();
    return true;
}

bool CShooterAgent::Update() {
    if (GetActionSet())
        GetActionSet()->ClearAll();
    CEntity* self = Self();
    if (!m_target || !m_entityManager || !self)
        return false;

    const CPerceptionRecord* record = m_entityManager->GetEntityInfo(m_target);
    // Needs a perception record, a distance strictly below the gun range and a clear view.
    // Otherwise firing stops, while the last yaw and direction are kept.
    if (record && m_targetDistance < m_gunRange && !record->occluded) {
        const float now = GetFrameStartTime();
        CTimeManager* tm = PeekTimeManager();
        const int32_t task = static_cast<int32_t>(m_task);
        // The task is requested last, once an aim is due, so each one granted is also ended below.
        // If it is refused, m_nextAimTime stays as it is and the next update asks again. After an
        // aim at 10 with an interval of 0.5, the next is due once the time has passed 10.5.
        if (m_nextAimTime < now && tm && tm->BeginAperiodicTask(task, self)) {
            Aim();
            tm->EndAperiodicTask(task, self);
            m_nextAimTime = now + m_aimInterval;
        }
    } else {
        m_fire = false;
    }

    if (m_rotate) {
        // Rotate takes the yaw itself, whereas steering below takes just a direction.
        m_rotate->Set(m_aimYaw);
    } else if (m_steering) {
        // The shorter way round: the two yaws may be a whole turn apart.
        float difference = WrapDegrees(m_aimYaw - self->GetOrientation().y);
        // With an aim of 175 and a heading of -175 the raw 350 wraps to -10, so steering is -1.
        // Within 3 degrees either way it is 0, which keeps the body from swinging about the aim.
        m_steering->Set(difference > kSteeringDeadZone    ? 1.0f
                        : difference < -kSteeringDeadZone ? -1.0f
                                                          : 0.0f);
    }
    if (m_shoot)
        m_shoot->Set(m_aimDirection, m_fire);

    if (m_fire) {
        // The shooter stands still while firing: its goal is its own position and the path finder
        // is not asked.
        m_moveGoal = self->GetPosition();
        return true;
    }
    m_moveGoal = m_target->GetPosition();
    // A failure here makes the update fail, although the turn and shoot actions are already set.
    if (!m_pathFinder || !m_pathFinder->FindNextMove(m_moveGoal))
        return false;
    if (GetActionSet() && m_pathFinder->GetActionSet())
        GetActionSet()->MergeFrom(*m_pathFinder->GetActionSet());
    return true;
}

void CShooterAgent::Aim() {
    CVector3 angles = DirectionToAngles(m_target->GetPosition() - m_gunPosition);
    float pitch = angles.x;
    float yaw = angles.y;
    if (yaw > 180.0f)
        yaw -= 360.0f;
    else if (yaw < -180.0f)
        yaw += 360.0f;
    // Stored before the error is added, so the body faces the target and just the shot strays.
    m_aimYaw = yaw;
    // Yaw and pitch get separate draws: with an inaccuracy of 2, each is off by up to 2 degrees.
    yaw += RandomError(m_maxInaccuracy);
    pitch += RandomError(m_maxInaccuracy);
    m_aimDirection = AnglesToDirection(CVector3(pitch, yaw, 0.0f));
    // Tests the direction with its error, since that is the one the shot will take.
    m_fire = IsLineOfFireClear(m_aimDirection);
}

bool CShooterAgent::IsLineOfFireClear(const CVector3& direction) {
    // Without a cone angle, a team side or an entity manager there is nothing to test, and the
    // line counts as clear. The same holds when there is no entity pool.
    if (m_dangerousConeAngle <= 0.0f || !m_teamSide || !m_entityManager)
        return true;
    CEntity* self = Self();
    const CAiWorld* world = self && self->GetWorld() ? self->GetWorld() : GetCurrentWorld();
    const CPoolList* pool = world ? world->GetEntityPool() : nullptr;
    if (!pool)
        return true;
    for (CPoolListIterator it = pool->Begin(); !it.AtEnd(); it.Next()) {
        CEntity* other = static_cast<CEntity*>(it.Value());
        // The shooter and its target must not block the shot, and entities without the lowest
        // class-mask bit are passed over.
        if (other == self || other == m_target || (other->GetClassMask() & 1u) == 0)
            continue;
        const CPerceptionRecord* record = m_entityManager->GetEntityInfo(other);
        // One non-enemy inside the cone is enough to hold fire. The cone starts at the gun and
        // reaches as far as the gun range; entities with no perception record do not block.
        if (record && !record->enemy &&
            IsInViewCone(other->GetPosition(), m_gunPosition, direction, m_dangerousConeAngle,
                         m_gunRange))
            return false;
    }
    return true;
}

} // namespace Zelm
