// Joints: Bullet's six-degree-of-freedom spring constraint with the kind's axes locked.

#include "platform/physics/PhysicsInternal.h"

#include <algorithm>
#include <cmath>

namespace Physics {

namespace {

// Locked axes pull back hard, so that a body held by a moving anchor keeps up with it.
constexpr float kLockErp = 0.8f;

btRigidBody& RigidOf(Body* b) { return b ? *b->rigid : btTypedConstraint::getFixedBody(); }

// Body a's inertia for turning about the joint's axis `axis` (0 x, 1 y, 2 z of its anchor) through
// the anchor point: its own inertia about that direction plus mass x distance^2.
float HingeInertia(const PhysicsJoint* j, int axis) {
    const Body* b = j->body[0];
    const Matrix& anchor = j->anchor[0];
    const V3 n = axis == 0 ? anchor.right : axis == 1 ? anchor.up : anchor.at;
    const V3 i = b->inertia; // principal, in the body's own axes
    const float own = n.x * n.x * i.x + n.y * n.y * i.y + n.z * n.z * i.z;
    const V3 r = V3() - anchor.pos; // the body's centre seen from the anchor
    const V3 across = r - n * Engine::Dot(r, n);
    return own + b->mass * Engine::Dot(across, across);
}

void ApplyLimits(PhysicsJoint* j) {
    btGeneric6DofSpring2Constraint* c = j->constraint;
    if (!c)
        return;
    for (int axis = 0; axis < 3; ++axis) {
        const bool angularLocked = (j->kind >> axis) & 1;
        const bool linearLocked = (j->kind >> (axis + 3)) & 1;
        const int a = 3 + axis; // Bullet numbers the linear axes 0-2, the angular ones 3-5
        if (linearLocked) {
            c->setLimit(axis, 0, 0);
            c->setParam(BT_CONSTRAINT_STOP_ERP, kLockErp, axis);
        } else {
            c->setLimit(axis, 1, -1); // free
        }
        if (angularLocked) {
            c->setLimit(a, 0, 0);
            c->setParam(BT_CONSTRAINT_STOP_ERP, kLockErp, a);
            c->enableSpring(a, false);
            continue;
        }
        if (j->limitOn)
            c->setLimit(a, -j->limit, j->limit);
        else
            c->setLimit(a, 1, -1);
        c->enableSpring(a, j->springOn);
        if (j->springOn) {
            // Stiffness and damping are per unit of body a's inertia I about the axis: the torque
            // is stiffness x I x angle, so stiffness is the square of the spring's angular
            // frequency, and damping is a fraction of its critical damping 2 x I x sqrt(stiffness).
            const float inertia = HingeInertia(j, axis);
            c->setStiffness(a, j->stiffness * inertia);
            c->setDamping(a, j->damping * 2.0f * inertia * std::sqrt(j->stiffness));
            c->setEquilibriumPoint(a, j->springAngle);
        }
    }
}

} // namespace

PhysicsJoint* CreatePhysicsJoint(int kind, Body* a, const Matrix& anchorA, Body* b,
                                 const Matrix& anchorB) {
    if (kind < 0 || kind > 63 || !a || a == b)
        return nullptr;
    PhysicsJoint* j = new PhysicsJoint;
    ++Live().joints;
    j->kind = kind;
    j->body[0] = a;
    j->body[1] = b;
    j->anchor[0] = RigidMatrix(anchorA);
    j->anchor[1] = RigidMatrix(anchorB);
    j->constraint = NewBullet<btGeneric6DofSpring2Constraint>(
        RigidOf(a), RigidOf(b), ToBtTransform(j->anchor[0]), ToBtTransform(j->anchor[1]));
    a->joints.push_back(j);
    if (b)
        b->joints.push_back(j);
    ApplyLimits(j);
    return j;
}

void SetJointAnchor(PhysicsJoint* j, int side, const Matrix& anchor) {
    if (!j || side < 0 || side > 1)
        return;
    j->anchor[side] = RigidMatrix(anchor);
    if (j->constraint)
        j->constraint->setFrames(ToBtTransform(j->anchor[0]), ToBtTransform(j->anchor[1]));
}

void SetJointAngleLimit(PhysicsJoint* j, bool on, float angle) {
    if (!j)
        return;
    j->limitOn = on;
    j->limit = std::isfinite(angle) ? std::min(std::max(angle, 0.0f), float(M_PI)) : 0.0f;
    ApplyLimits(j);
}

void SetJointSpring(PhysicsJoint* j, bool on, float angle, float stiffness, float damping) {
    if (!j)
        return;
    j->springOn = on;
    j->springAngle = std::isfinite(angle) ? angle : 0.0f;
    j->stiffness = std::isfinite(stiffness) ? std::max(0.0f, stiffness) : 0.0f;
    j->damping = std::isfinite(damping) ? std::max(0.0f, damping) : 0.0f;
    ApplyLimits(j);
}

float GetJointAngle(const PhysicsJoint* j) {
    if (!j || !j->constraint)
        return 0.0f;
    j->constraint->calculateTransforms();
    return float(j->constraint->getAngle(0));
}

bool IsPhysicsJointDead(const PhysicsJoint* j) { return !j || j->dead; }

void UpdateJointPresence(PhysicsJoint* j) {
    const bool want = j->context && !j->dead && j->body[0]->inDynamics &&
                      (!j->body[1] || j->body[1]->inDynamics);
    if (want == j->inDynamics)
        return;
    btDiscreteDynamicsWorld* dw = j->context ? j->context->world->dynamics : nullptr;
    if (want) {
        dw->addConstraint(j->constraint, true);
    } else if (dw) {
        dw->removeConstraint(j->constraint);
    }
    j->inDynamics = want;
}

bool AddPhysicsJoint(PhysicsContext* c, PhysicsJoint* j) {
    if (!c || !j || j->dead || j->context || int(c->joints.size()) >= c->maxJoints)
        return false;
    if (j->body[0]->context != c || (j->body[1] && j->body[1]->context != c))
        return false;
    c->joints.push_back(j);
    j->context = c;
    UpdateJointPresence(j);
    return true;
}

bool RemovePhysicsJoint(PhysicsContext* c, PhysicsJoint* j) {
    if (!c || !j || j->context != c)
        return false;
    if (j->inDynamics) {
        c->world->dynamics->removeConstraint(j->constraint);
        j->inDynamics = false;
    }
    c->joints.erase(std::find(c->joints.begin(), c->joints.end(), j));
    j->context = nullptr;
    return true;
}

static void Detach(Body* b, PhysicsJoint* j) {
    if (b)
        b->joints.erase(std::remove(b->joints.begin(), b->joints.end(), j), b->joints.end());
}

void KillJoint(PhysicsJoint* j) {
    if (j->context)
        RemovePhysicsJoint(j->context, j);
    Detach(j->body[0], j);
    Detach(j->body[1], j);
    j->body[0] = j->body[1] = nullptr;
    DeleteBullet(j->constraint);
    j->dead = true;
}

void ReleasePhysicsJoint(PhysicsJoint* j) {
    if (!j)
        return;
    KillJoint(j);
    delete j;
    --Live().joints;
}

} // namespace Physics
