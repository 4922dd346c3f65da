/*
 * Picks an enemy, describes the situation to a neural net and moves the agent to the spot the net
 * asks for. Initialize gathers the services, actions and attributes; CanUpdate then finds the
 * target and the net's value arrays, which Update needs before it can run. Update classifies side
 * and distance, propagates the net, turns its answer into a destination and hands over to the path
 * finder or to Steer. Side, distance class, nearness and walking direction carry over between
 * updates, which keeps the agent from wavering at the borders between them.
 */
#include "zelm/agents/AttackNNAgent.h"

#include "zelm/agents/EntityManager.h"
#include "zelm/agents/NeuralNet.h"
#include "zelm/agents/NeuralNetManager.h"
#include "zelm/core/ActionSet.h"
#include "zelm/core/Actions.h"
#include "zelm/core/AiWorld.h"
#include "zelm/core/Attributes.h"
#include "zelm/core/Brain.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/core/Entity.h"
#include "zelm/core/Library.h"
#include "zelm/navigation/PathFinderInterface.h"

#include <cmath>

namespace Zelm {

namespace {

CAgent* CreateAttackNNAgent(CBrain* brain) {
    return new CAttackNNAgent(brain);
}

// One step of 360 toward -180..180.
float WrapOnce(float angle) {
    // One step is enough for the difference of two angles that each lie in -180..180: 170 minus
    // -170 is 340 and becomes -20.
    if (angle > 180.0f)
        return angle - 360.0f;
    if (angle < -180.0f)
        return angle + 360.0f;
    return angle;
}

// Into -180..180 whatever the angle.
float Wrap(float angle) {
    // fmod keeps the sign and leaves less than a full turn, so a single step finishes the job: 450
    // gives 90, and -630 gives -270, then 90.
    return WrapOnce(std::fmod(angle, 360.0f));
}

float HorizontalLength(const CVector3& v) {
    return std::sqrt(v.x * v.x + v.z * v.z);
}

// Index of the largest of count values; the first wins a tie.
int32_t Largest(const float* values, int32_t count) {
    int32_t best = 0;
    for (int32_t i = 1; i < count; ++i)
        if (values[i] > values[best])
            best = i;
    return best;
}

} // namespace

CAgentClassInfo CAttackNNAgent::s_classInfo("CAttackNNAgent", CreateAttackNNAgent);

// The callback was registered with a raw pointer to this agent, so it has to be withdrawn before
// the agent is gone.
CAttackNNAgent::~CAttackNNAgent() {
    if (m_watching)
        RemoveEntityRemovedCallback(nullptr, OnEntityRemoved, this);
}

// CanUpdate keeps a target for as long as the pointer is set, so a removed entity must be cleared
// here or the pointer would dangle.
void CAttackNNAgent::OnEntityRemoved(CEntity* entity, void* user) {
    CAttackNNAgent* agent = static_cast<CAttackNNAgent*>(user);
    if (agent->m_target == entity)
        agent->m_target = nullptr;
}

// The entity's own world comes first, then the current world; with neither, one unit counts as a
// metre.
float CAttackNNAgent::OneMeter() const {
    const CEntity* entity = GetBrain() ? GetBrain()->GetEntity() : nullptr;
    const CAiWorld* world = entity && entity->GetWorld() ? entity->GetWorld() : GetCurrentWorld();
    return world ? world->GetOneMeter() : 1.0f;
}

bool CAttackNNAgent::Initialize(const CConfigNode* node) {
    const float meter = OneMeter();
    // The defaults go in before CAgent::Initialize, since ReadParameter writes to the same fields
    // and would otherwise be overwritten.
    m_contact = meter;
    m_close = 5.0f * meter;
    m_far = 10.0f * meter;
    m_imprecision = 0.5f * meter;
    m_slow = meter;
    m_canWalkBackwards = true;
    m_net = nullptr;
    m_inputs = m_outputs = nullptr;
    CBrain* brain = GetBrain();
    m_pathFinder = brain ? brain->Service<IPathFinder>() : nullptr;
    m_entityManager = brain ? brain->Service<CEntityManager>() : nullptr;
    const CEntity* entity = brain ? brain->GetEntity() : nullptr;
    CAiWorld* world = entity && entity->GetWorld() ? entity->GetWorld() : GetCurrentWorld();
    // StrategyUsed looks its net up through this manager, so the manager must be known before
    // parameters are read.
    m_netManager = world ? world->GlobalService<CNeuralNetManager>() : nullptr;
    if (!node || !CAgent::Initialize(node))
        return false;
    // The flag keeps a repeated Initialize from registering the callback twice and tells the
    // destructor whether there is one to remove.
    if (!m_watching)
        m_watching = AddEntityRemovedCallback(world, OnEntityRemoved, this);
    const CActionSet* own = GetActionSet();
    // Update writes its decisions through these pointers. Head rotation may be missing: TurnHead
    // then does nothing, and the aim comes from the positions instead.
    m_shoot = own ? own->Get<CActionShoot>() : nullptr;
    m_headRotate = own ? own->Get<CActionHeadRotate>() : nullptr;
    m_rotate = own ? own->Get<CActionRotate>() : nullptr;
    m_steering = own ? own->Get<CActionSteering>() : nullptr;
    m_speed = own ? own->Get<CActionSpeed>() : nullptr;
    m_maxSpeed = entity ? entity->Attribute<CEntityMaxSpeed>() : nullptr;
    m_width = entity ? entity->Attribute<CEntityWidth>() : nullptr;
    return HasPathFinder() && HasEntityManager() && HasNetManager() && HasActions() &&
           HasAttributes();
}

bool CAttackNNAgent::ReadParameter(const CConfigNode* node) {
    const char* tag = node->GetTag();
    const char* value = node->GetValue();
    float* distance = EqualsIgnoreCase(tag, "DistanceContact")   ? &m_contact
                      : EqualsIgnoreCase(tag, "DistanceClose")   ? &m_close
                      : EqualsIgnoreCase(tag, "DistanceFar")     ? &m_far
                      : EqualsIgnoreCase(tag, "ImprecisionDist") ? &m_imprecision
                      : EqualsIgnoreCase(tag, "SlowDist")        ? &m_slow
                                                                 : nullptr;
    // Distances are read in metres and kept in world units: with 100 units to the metre, "2.5" is
    // stored as 250.
    if (distance) {
        if (!value)
            return false;
        *distance = ParseConfigFloat(value) * OneMeter();
        return true;
    }
    if (EqualsIgnoreCase(tag, "CanWalkBackwards")) {
        if (EqualsIgnoreCase(value, "true"))
            m_canWalkBackwards = true;
        else if (EqualsIgnoreCase(value, "false"))
            m_canWalkBackwards = false;
        else
            return false;
        return true;
    }
    if (EqualsIgnoreCase(tag, "StrategyUsed"))
        return SetStrategyNet(value);
    return false;
}

bool CAttackNNAgent::HasActions() const {
    return m_shoot && m_speed && (m_rotate || m_steering);
}

bool CAttackNNAgent::HasAttributes() const {
    return m_maxSpeed && m_width;
}

bool CAttackNNAgent::SetStrategyNet(const char* name) {
    CNeuralNet* net = m_netManager && name ? m_netManager->FindByName(name) : nullptr;
    // The agent writes seven inputs and reads seven outputs.
    if (!net || net->GetLayerCount() < 1 || net->GetLayer(0)->GetNeuronCount() < kNeurons ||
        net->GetLayer(net->GetLayerCount() - 1)->GetNeuronCount() < kNeurons)
        return false;
    // Only a net that passed the checks gets here, so a refused name leaves the previous net in
    // use.
    m_net = net;
    return true;
}

bool CAttackNNAgent::CanUpdate() {
    // The nearest enemy is looked up only when there is no target, so the agent stays with one
    // opponent even if another comes closer.
    if (!m_target && m_entityManager)
        m_target = m_entityManager->GetNearestEnemy();
    if (!m_target || !m_net)
        return false;
    // These are the net's own arrays: Update writes the first, propagates, and reads the second.
    m_inputs = m_net->GetInputValues();
    m_outputs = m_net->GetOutputValues();
    return m_inputs && m_outputs;
}

bool CAttackNNAgent::Update() {
    CActionSet* own = GetActionSet();
    CEntity* entity = GetBrain() ? GetBrain()->GetEntity() : nullptr;
    if (!own || !entity || !m_target || !m_inputs || !m_outputs || !HasActions() ||
        !HasAttributes() || !m_pathFinder || !m_entityManager)
        return false;
    // The previous update's shot is dropped first, so the tests of fire further down react only to
    // one set in this update.
    m_shoot->fire = false;
    own->ClearAll();
    for (int32_t i = 0; i < kNeurons; ++i)
        m_inputs[i] = 0.0f;

    const CVector3& own_position = entity->GetPosition();
    const CVector3& target_position = m_target->GetPosition();
    // The vector runs from the target to the agent, so m_bearing is where the target would look to
    // see the agent. Steer turns it by 180 degrees to get the agent's own look yaw.
    const CVector3 d = own_position - target_position;
    m_bearing = DirectionToAngles(d);
    // The angle is measured from the target's facing. The gaps between the sectors, such as 30 to
    // 60, leave m_side as it was, so small movements at a border do not flip it. A bearing of 170
    // against a target yaw of -100 gives 270, wrapped to -90, which is side 3.
    const float rel = WrapOnce(m_bearing.y - m_target->GetOrientation().y);
    if (rel >= -30.0f && rel <= 30.0f)
        m_side = 0;
    else if (rel >= 60.0f && rel <= 120.0f)
        m_side = 1;
    else if (rel >= 150.0f || rel <= -150.0f)
        m_side = 2;
    else if (rel >= -120.0f && rel <= -60.0f)
        m_side = 3;
    m_inputs[3 + m_side] = 1.0f;

    const float dist = HorizontalLength(d);
    // The empty branches keep the earlier class. With the default distances and a metre of 1,
    // below 1.5 is contact, 4.5 to 5.5 is close and 9.5 or more is far; at 3 or 7 the class stays
    // what it was.
    if (dist < m_contact + m_imprecision)
        m_distanceClass = 2;
    else if (dist < m_close - m_imprecision) {
    } else if (dist < m_close + m_imprecision)
        m_distanceClass = 1;
    else if (dist < m_far - m_imprecision) {
    } else
        m_distanceClass = 0;
    m_inputs[m_distanceClass] = 1.0f;

    // This aim along the body is provisional. It makes Steer turn the head toward the enemy, after
    // which the aim is set again; on the path finder's branch it stays as it is.
    if (dist < m_contact + m_imprecision)
        m_shoot->Set(entity->GetDirection(), true);

    m_net->Propagate();
    // The two groups of outputs are judged separately. If outputs 4 to 6 hold 0.2, 0.9 and 0.1,
    // the wanted class is 1 and the distance to keep is m_close.
    m_wantedSide = Largest(m_outputs, 4);
    m_wantedClass = Largest(m_outputs + 4, 3);

    float distance = m_wantedClass == 0 ? m_far : m_wantedClass == 1 ? m_close : m_contact;
    const CVector3& h = m_target->GetDirection();
    // The sides are quarter turns of the target's direction in the horizontal plane. For a
    // direction of (0, 0, 1), side 1 is (1, 0, 0), side 2 is (0, 0, -1) and side 3 is (-1, 0, 0).
    const CVector3 direction = m_wantedSide == 0   ? h
                               : m_wantedSide == 1 ? CVector3(h.z, 0.0f, -h.x)
                               : m_wantedSide == 2 ? CVector3(-h.x, 0.0f, -h.z)
                                                   : CVector3(-h.z, 0.0f, h.x);
    CRayCastResult hit;
    GetLibraryParameters().rayCast(target_position, target_position + distance * direction, entity,
                                   hit, 2);
    // An obstacle between the target and the spot pulls the spot in front of it, with the entity's
    // width to spare: distance 10, fraction 0.4 and width 1 give 3.
    if (hit.fraction < 0.999f)
        distance = hit.fraction * distance - m_width->value;
    m_destination = target_position + distance * direction;

    const CPerceptionRecord* record = m_entityManager->GetEntityInfo(m_target);
    // The agent steers by itself only with a clear line to the target; a missing record is treated
    // like a clear line.
    if (record && record->occluded) {
        if (!m_pathFinder->FindNextMove(m_destination))
            return false;
        if (m_pathFinder->GetActionSet())
            own->MergeFrom(*m_pathFinder->GetActionSet());
        return true;
    }

    Steer();
    // This has to follow Steer, which may have turned the head in this update. The shot then goes
    // where the head points, or else straight at the target; when both stand on the same point,
    // the entity's direction replaces a zero vector that could not be normalised.
    if (m_shoot->isSet && m_shoot->fire) {
        CVector3 aim;
        if (m_headRotate && m_headRotate->isSet) {
            aim = AnglesToDirection(CVector3(m_headRotate->pitch, m_headRotate->yaw, 0.0f));
        } else {
            const CVector3 toTarget = target_position - own_position;
            aim = toTarget.SquaredLength() > 0.0f ? NormalizeVector(toTarget)
                                                  : entity->GetDirection();
        }
        m_shoot->Set(aim, true);
    }
    return true;
}

void CAttackNNAgent::TurnToward(float heading) {
    // Rotation takes the heading itself and wins when both actions exist.
    if (m_rotate) {
        m_rotate->Set(heading);
        return;
    }
    // The short way round: headings reach 450 degrees, and a raw difference of 360 would
    // keep a body that already faces the heading turning.
    const float difference = Wrap(heading - GetBrain()->GetEntity()->GetOrientation().y);
    // Steering knows only left, right and straight on; the 3 degree dead zone stops it from
    // swinging around the heading.
    m_steering->Set(difference > 3.0f ? 1.0f : difference < -3.0f ? -1.0f : 0.0f);
}

void CAttackNNAgent::TurnHead(float lookYaw, float lookPitch) {
    if (!m_headRotate)
        return;
    const float yaw = GetBrain()->GetEntity()->GetOrientation().y;
    // The look yaw itself, or the entity's yaw 45 degrees toward it when it lies farther.
    const float offset = Wrap(lookYaw - yaw);
    // With the body at 100 and a look yaw of -170, the offset is 90, so the head goes to 145.
    m_headRotate->Set(lookPitch, offset > 45.0f    ? yaw + 45.0f
                                 : offset < -45.0f ? yaw - 45.0f
                                                   : lookYaw);
}

void CAttackNNAgent::Steer() {
    const CEntity* entity = GetBrain()->GetEntity();
    const CVector3 to = m_destination - entity->GetPosition();
    const float dist = HorizontalLength(to);
    const float lookYaw = WrapOnce(m_bearing.y + 180.0f);
    const float lookPitch = -m_bearing.x;
    const float maxSpeed = m_maxSpeed->value;

    // Having reached the spot, the agent stays in this slow mode up to twice m_slow, so a slightly
    // shifted destination does not set it off at full speed. With m_slow at 1 it enters at 1 and
    // leaves beyond 2.
    if (dist <= m_slow || (m_near && dist <= 2.0f * m_slow)) {
        TurnHead(lookYaw, lookPitch);
        if (dist > m_imprecision) {
            const float moveYaw = DirectionToAngles(to).y;
            // The speed shrinks with the distance, 0.2 at 0.8 units, so the agent eases into the
            // spot. Walking backwards pairs a negative speed with a body turned 180 degrees from
            // the way.
            m_speed->Set(m_walkingBackwards ? -0.25f * dist : 0.25f * dist);
            TurnToward(m_walkingBackwards ? moveYaw + 180.0f : moveYaw);
        } else {
            m_near = true;
            m_speed->Set(0.0f);
            TurnToward(lookYaw);
        }
        return;
    }

    m_near = false;
    const float moveYaw = DirectionToAngles(to).y;
    if (m_canWalkBackwards) {
        // The choice is reconsidered only after the destination has moved away from the anchor, so
        // the body does not keep turning round on the way. The anchor's remote starting value
        // brings about the first decision.
        if (SquaredDistance(m_destination, m_backwardsAnchor) > 0.5f * OneMeter()) {
            m_backwardsAnchor = m_destination;
            // An enemy almost opposite to the way makes the agent back off while facing it: a look
            // yaw of 180 and a move yaw of 10 differ by 170, which is over 135.
            m_walkingBackwards = std::fabs(Wrap(lookYaw - moveYaw)) > 135.0f;
        }
    } else {
        m_walkingBackwards = false;
    }
    TurnToward(m_walkingBackwards ? moveYaw + 180.0f : moveYaw);
    const float rel = moveYaw - entity->GetOrientation().y;
    if (!m_walkingBackwards) {
        // Until the body faces the way to within 45 degrees, a third of the speed keeps the agent
        // from running far off course while it turns.
        m_speed->Set(std::fabs(Wrap(rel)) <= 45.0f ? maxSpeed : maxSpeed * 0.33333334f);
    } else {
        // This measures how far the body is from facing exactly away from the movement. A rel of
        // -170 becomes 190, then 10, which allows full backward speed.
        float turned = std::fmod(rel, 360.0f);
        if (turned < 0.0f)
            turned += 360.0f;
        turned -= 180.0f;
        m_speed->Set(std::fabs(turned) <= 45.0f ? -maxSpeed : -maxSpeed * 0.33333334f);
    }
    // On the way the head turns only for a shot, and Update then takes its aim from it.
    if (m_shoot->isSet && m_shoot->fire)
        TurnHead(lookYaw, lookPitch);
}

} // namespace Zelm
