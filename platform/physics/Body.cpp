// Body definitions, body objects and the active set.

#include "platform/physics/PhysicsInternal.h"

#include <algorithm>
#include <cmath>

namespace Physics {

// ---- Definitions ------------------------------------------------------------------------------

BodyDefinition* CreateBodyDefinition() {
    BodyDefinition* d = new BodyDefinition;
    d->volume = CreateVolume();
    d->volume->definition = d;
    ++Live().definitions;
    return d;
}

void AddRefBodyDefinition(BodyDefinition* d) {
    if (d)
        ++d->refs;
}

// Dropping the last reference frees the definition. The wrapper is a compound that refers to the
// volume's shape, so it goes before the volume.
void ReleaseBodyDefinition(BodyDefinition* d) {
    if (!d || --d->refs > 0)
        return;
    DeleteBullet(d->wrapper);
    FreeOwnedVolume(d->volume);
    delete d;
    --Live().definitions;
}

Volume* GetBodyDefinitionVolume(BodyDefinition* d) { return d ? d->volume : nullptr; }

void SetBodyMass(BodyDefinition* d, float mass, int fullInertia) {
    if (!d)
        return;
    // A non-finite mass becomes 0. A negative one is kept, because GetBodyDefinitionEffectiveMass
    // reads it as a density.
    d->mass = std::isfinite(mass) ? mass : 0.0f;
    d->fullInertia = fullInertia;
}

float GetBodyDefinitionMass(const BodyDefinition* d) { return d ? d->mass : 0.0f; }

float GetBodyDefinitionEffectiveMass(const BodyDefinition* d) {
    if (!d)
        return 0.0f;
    if (d->mass >= 0.0f)
        return d->mass;
    // A negative mass is mass per unit of volume: -2 with a volume size of 3 gives 6.
    return -d->mass * VolumeSize(d->volume);
}

// The shape of a body of the definition: the volume, placed by its own matrix.
static btCollisionShape* BodyShape(BodyDefinition* d) {
    btCollisionShape* shape = VolumeShape(d->volume);
    if (IsIdentityPose(d->volume->matrix))
        return shape;
    // The compound is built once and shared by the definition's bodies. It keeps the volume's
    // matrix of that moment until DestroyBodyObject deletes it with the last body.
    if (!d->wrapper) {
        btCompoundShape* c = NewBullet<btCompoundShape>();
        c->addChildShape(ToBtTransform(d->volume->matrix), shape);
        d->wrapper = c;
    }
    return d->wrapper;
}

// ---- Bodies -----------------------------------------------------------------------------------

Body* CreateBodyObject(BodyDefinition* d) {
    if (!d)
        return nullptr;
    Body* b = new Body;
    ++Live().bodies;
    // The reference keeps the definition alive as long as the body. The separate count of bodies
    // tells when the wrapper has no user left.
    AddRefBodyDefinition(d);
    b->definition = d;
    ++d->bodies;
    btCollisionShape* shape = BodyShape(d);
    const float mass = std::max(0.0f, GetBodyDefinitionEffectiveMass(d));
    btVector3 inertia(0, 0, 0);
    // Without full inertia the vector stays zero, which Bullet takes as an infinite resistance to
    // turning: the body moves but torques do not rotate it.
    if (mass > 0.0f && d->fullInertia)
        shape->calculateLocalInertia(mass, inertia);
    // No motion state is given, so poses are read from and written to the rigid body's world
    // transform directly.
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
    info.m_friction = d->volume->friction;
    info.m_restitution = d->volume->restitution;
    b->rigid = NewBullet<btRigidBody>(info);
    // The pointer and the tag lead from a Bullet collision object back to its Body; WakeBodiesIn
    // and IsDriven check the tag before they cast the pointer.
    b->rigid->setUserPointer(b);
    b->rigid->setUserIndex(TagBody);
    // These copies outlast Freeze, which zeroes the rigid body's own mass and inertia; Thaw
    // restores them from here.
    b->mass = mass;
    b->inertia = FromBt(inertia);
    return b;
}

// Teardown runs from the outside in: out of the context, then the joints, whose constraints refer
// to the rigid body, then the rigid body, and last the shape and the definition it used.
void DestroyBodyObject(Body* b) {
    if (!b)
        return;
    if (b->context)
        RemovePhysicsBody(b->context, b);
    // KillJoint erases the joint from b->joints, so the loop walks a copy.
    for (PhysicsJoint* j : std::vector<PhysicsJoint*>(b->joints))
        KillJoint(j);
    b->joints.clear();
    DeleteBullet(b->rigid);
    BodyDefinition* d = b->definition;
    // This must come before the release below, which may delete the definition.
    if (--d->bodies == 0)
        DeleteBullet(d->wrapper);
    ReleaseBodyDefinition(d);
    delete b;
    --Live().bodies;
}

void DestroyPhysicsObject(Body* b) { DestroyBodyObject(b); }
int GetPhysicsObjectKind(const Body* b) { return b ? b->kind : -1; }
BodyDefinition* GetBodyDefinition(const Body* b) { return b ? b->definition : nullptr; }
float GetBodyMass(const Body* b) { return b ? b->mass : 0.0f; }

// ---- Frames -----------------------------------------------------------------------------------

void BindBodyToAtomic(Engine::Atomic* atomic, Body* b) {
    if (!b)
        return;
    // A null atomic just unbinds the frame; the body keeps its pose.
    if (!atomic) {
        b->frame = nullptr;
        return;
    }
    atomic->user = b;
    b->frame = atomic->frame;
    // The body takes the frame's pose at once, so that a later WriteBodyFrames does not move the
    // frame to an old place.
    if (b->frame)
        SyncBodyPartFromFrame(b, 0);
}

Engine::Frame* GetBodyFrame(const Body* b) { return b ? b->frame : nullptr; }

// Setting the interpolation transform too keeps Bullet from blending from the old place. The
// broadphase box is not updated here; RefreshBodyAfterMove does that for a body in the world.
void SetBodyMatrix(Body* b, const Matrix& m) {
    if (!b)
        return;
    const btTransform t = ToBtTransform(m);
    b->rigid->setWorldTransform(t);
    b->rigid->setInterpolationWorldTransform(t);
}

Matrix GetBodyMatrix(const Body* b) {
    return b ? FromBtTransform(b->rigid->getWorldTransform()) : Matrix();
}

// A body has the single part 0; other part numbers are refused, as is a body without a frame.
bool SyncBodyPartFromFrame(Body* b, int part) {
    if (!b || part != 0 || !b->frame)
        return false;
    SetBodyMatrix(b, Engine::GetFrameLTM(b->frame));
    return true;
}

void RefreshBodyAfterMove(Body* b) {
    if (!b || !b->inDynamics)
        return;
    btDiscreteDynamicsWorld* dw = b->context->world->dynamics;
    // Pairs cached at the old place carry old contact points, which would still push the body in
    // the next step. They are dropped before the box is moved.
    if (b->rigid->getBroadphaseHandle())
        dw->getBroadphase()->getOverlappingPairCache()->cleanProxyFromPairs(
            b->rigid->getBroadphaseHandle(), dw->getDispatcher());
    dw->updateSingleAabb(b->rigid);
    b->rigid->setInterpolationWorldTransform(b->rigid->getWorldTransform());
    b->rigid->setInterpolationLinearVelocity(b->rigid->getLinearVelocity());
    b->rigid->setInterpolationAngularVelocity(b->rigid->getAngularVelocity());
}

// A row that is degenerate or not finite counts as length 1, so a frame with a collapsed axis gets
// a plain unit row back.
static float RowLength(V3 v) {
    const float l = Engine::Length(v);
    return (std::isfinite(l) && l > 1e-6f) ? l : 1.0f;
}

static void WriteFrame(Body* b) {
    Engine::Frame* f = b->frame;
    Matrix m = FromBtTransform(b->rigid->getWorldTransform());
    if (f->parent) {
        Matrix inverse;
        // The modelling matrix is relative to the parent, so the world pose is multiplied by the
        // parent's inverse. If the parent cannot be inverted, the world pose is written as it is.
        if (Engine::InvertMatrix(&inverse, Engine::GetFrameLTM(f->parent)))
            m = Engine::Multiply(m, inverse);
    }
    Matrix& out = f->modelling;
    // The rigid pose has no scale, so each row takes over the length the frame's row had: a right
    // row of length 2 stays 2 long in its new direction. Each length is read before its row is
    // overwritten.
    out.right = m.right * RowLength(out.right);
    out.up = m.up * RowLength(out.up);
    out.at = m.at * RowLength(out.at);
    out.pos = m.pos;
    Engine::MarkMatrixChanged(&out);
    Engine::MarkFrameDirty(f);
}

// The moved flag comes from PrepareRestingBodies and SettleBodies. A body that gave its record
// back in this step still has it set, so its final pose is written too.
void WriteBodyFrames(PhysicsContext* c) {
    for (Body* b : c->slots)
        if (b && b->moved && b->frame)
            WriteFrame(b);
}

// ---- Registration -----------------------------------------------------------------------------

static void EnterDynamics(Body* b) {
    if (b->inDynamics)
        return;
    PhysicsWorld* w = b->context->world;
    const float scale = w->params.scale;
    // The linear threshold is a speed in world units and grows with the scale: a scale of 2 gives
    // 1.6. The angular one is in radians per second and needs no scaling.
    b->rigid->setSleepingThresholds(0.8f * scale, 1.0f);
    w->dynamics->addRigidBody(b->rigid);
    b->inDynamics = true;
    // A body without a record must enter at rest, whatever velocity it had before; one with a
    // record keeps its velocity and stays awake.
    if (!b->record) {
        b->rigid->setLinearVelocity(btVector3(0, 0, 0));
        b->rigid->setAngularVelocity(btVector3(0, 0, 0));
        b->rigid->forceActivationState(ISLAND_SLEEPING);
    }
    // UpdateJointPresence reads inDynamics of both bodies, so the flag has to be set before this
    // loop.
    for (PhysicsJoint* j : b->joints)
        UpdateJointPresence(j);
}

static void Thaw(Body* b);

static void LeaveDynamics(Body* b) {
    if (!b->inDynamics)
        return;
    // Thawing gives the real mass back, so that the body is not taken for a static one when it
    // enters the world again.
    Thaw(b);
    b->inDynamics = false;
    // With the flag already cleared, each joint takes its constraint out of the world before the
    // rigid body it refers to is removed.
    for (PhysicsJoint* j : b->joints)
        UpdateJointPresence(j);
    b->context->world->dynamics->removeRigidBody(b->rigid);
}

bool AddPhysicsBody(PhysicsContext* c, Body* b, int slot, uint32_t flags) {
    if (!c || !b || b->context)
        return false;
    const int n = int(c->slots.size());
    // Slot -1 asks for the lowest free slot: with slots 0 and 2 taken it becomes 1. A given slot
    // must be in range and empty. Nothing is changed when the call fails.
    if (slot == -1) {
        for (int i = 0; i < n && slot < 0; ++i)
            if (!c->slots[size_t(i)])
                slot = i;
        if (slot < 0)
            return false;
    } else if (slot < 0 || slot >= n || c->slots[size_t(slot)]) {
        return false;
    }
    c->slots[size_t(slot)] = b;
    ++c->bodyCount;
    b->context = c;
    b->slot = slot;
    b->flags = flags;
    b->enabled = (flags & PhysicsBodyEnabled) != 0;
    // The record comes before EnterDynamics, which would otherwise put the body to sleep. If no
    // record is free the body is still added, but at rest.
    if (flags & PhysicsBodyActive)
        GiveRecord(b);
    if (b->enabled)
        EnterDynamics(b);
    return true;
}

bool RemovePhysicsBody(PhysicsContext* c, Body* b) {
    if (!c || !b || b->context != c)
        return false;
    // The joints leave the context but stay attached to the body, so they can be added again
    // later.
    for (PhysicsJoint* j : std::vector<PhysicsJoint*>(b->joints))
        if (j->context)
            RemovePhysicsJoint(j->context, j);
    LeaveDynamics(b);
    // DropRecord returns the record through b->context, so it must run before the context is
    // cleared.
    if (b->record)
        DropRecord(b);
    c->slots[size_t(b->slot)] = nullptr;
    --c->bodyCount;
    b->context = nullptr;
    b->slot = -1;
    b->moved = false;
    return true;
}

PhysicsContext* GetBodyContext(const Body* b) { return b ? b->context : nullptr; }
int GetPhysicsBodySlot(const Body* b) { return b ? b->slot : -1; }

void SetPhysicsBodyEnabled(Body* b, bool on) {
    if (!b)
        return;
    // Outside a context this just stores the flag, and AddPhysicsBody sets it anew from its own
    // flags.
    b->enabled = on;
    if (!b->context)
        return;
    if (on)
        EnterDynamics(b);
    else
        LeaveDynamics(b);
}

bool IsPhysicsBodyEnabled(const Body* b) { return b && b->enabled; }

// ---- The active set ---------------------------------------------------------------------------

static void Awake(Body* b) {
    // A body that may rest can be put to sleep by Bullet, and SettleBodies then takes its record.
    // Others are kept from falling asleep. The state is forced because the plain setter does not
    // leave the disabled states.
    const bool mayRest = (b->flags & PhysicsBodyMayRest) != 0;
    b->rigid->forceActivationState(mayRest ? ACTIVE_TAG : DISABLE_DEACTIVATION);
    b->rigid->setDeactivationTime(0);
}

static void Still(Body* b, int state) {
    b->rigid->setLinearVelocity(btVector3(0, 0, 0));
    b->rigid->setAngularVelocity(btVector3(0, 0, 0));
    b->rigid->forceActivationState(state);
}

// A frozen body is held fixed: without mass, neither the solver nor the islands move or wake it.
static void Freeze(Body* b) {
    // The velocities are cleared even if the body is already frozen; the mass is changed just
    // once.
    Still(b, DISABLE_SIMULATION);
    if (b->frozen)
        return;
    b->rigid->setMassProps(0, btVector3(0, 0, 0));
    // The world-space inertia is derived from the local one and must be recomputed after the mass
    // changes.
    b->rigid->updateInertiaTensor();
    b->frozen = true;
}

static void Thaw(Body* b) {
    if (!b->frozen)
        return;
    b->rigid->setMassProps(b->mass, ToBt(b->inertia));
    b->rigid->updateInertiaTensor();
    b->frozen = false;
    // The body comes out of the disabled state asleep, so a caller that wants it moving must wake
    // it afterwards, as GiveRecord does.
    Still(b, ISLAND_SLEEPING);
}

// The body must be in a context. One that already holds a record keeps it unchanged; an empty free
// list gives false and leaves the body as it was.
bool GiveRecord(Body* b) {
    PhysicsContext* c = b->context;
    if (b->record)
        return true;
    if (c->freeRecords.empty())
        return false;
    ActiveRecord* r = &c->records[size_t(c->freeRecords.back())];
    c->freeRecords.pop_back();
    Thaw(b);
    ++c->activeCount;
    *r = ActiveRecord();
    // Body and record point at each other. The pointer leads into c->records, whose storage must
    // therefore not move while records are in use.
    r->body = b;
    b->record = r;
    Awake(b);
    return true;
}

void DropRecord(Body* b) {
    PhysicsContext* c = b->context;
    ActiveRecord* r = b->record;
    *r = ActiveRecord();
    // The record's index is its distance from the start of the array: the fourth record puts back
    // 3, and the next GiveRecord takes that one first. The reset above cleared its body, which
    // marks it free for the loops over all records.
    c->freeRecords.push_back(int(r - c->records.data()));
    --c->activeCount;
    b->record = nullptr;
    Still(b, ISLAND_SLEEPING);
}

void WakeBodiesIn(PhysicsWorld* w, V3 lo, V3 hi) {
    struct Waker : btBroadphaseAabbCallback {
        std::vector<Body*> found;
        bool process(const btBroadphaseProxy* proxy) override {
            const auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
            if (o && o->getUserIndex() == TagBody)
                found.push_back(static_cast<Body*>(o->getUserPointer()));
            return true;
        }
    } waker;
    // Bodies are gathered first and woken after the query, so the broadphase is not disturbed
    // during its walk. Static bodies are passed over, and once the records run out the remaining
    // ones stay at rest.
    w->dynamics->getBroadphase()->aabbTest(ToBt(lo), ToBt(hi), waker);
    for (Body* b : waker.found)
        if (b->context && !b->record && b->mass != 0.0f)
            GiveRecord(b);
}

bool ActivatePhysicsBody(Body* b) {
    if (!b || !b->context)
        return false;
    return GiveRecord(b);
}

ActiveRecord* GetActiveRecord(const Body* b) { return b ? b->record : nullptr; }
bool IsPhysicsBodyActive(const Body* b) { return b && b->record; }

bool SetBodyVelocity(Body* b, V3 v) {
    if (!b)
        return false;
    // Activation precedes enabling: EnterDynamics would zero the velocity of a body without a
    // record. The body is enabled even when it got no record and the velocity was not written.
    ActivatePhysicsBody(b);
    const bool written = b->record != nullptr;
    if (written)
        SetActiveLinearVelocity(b->record, v);
    SetPhysicsBodyEnabled(b, true);
    return written;
}

Body* GetActiveRecordBody(const ActiveRecord* r) { return r ? r->body : nullptr; }

// A non-finite value is ignored, since it would spread through the solver to other bodies. Waking
// also restarts the time the body must be slow before it may sleep.
void SetActiveLinearVelocity(ActiveRecord* r, V3 v) {
    if (!r || !IsFinite(v))
        return;
    r->body->rigid->setLinearVelocity(ToBt(v));
    Awake(r->body);
}

void SetActiveAngularVelocity(ActiveRecord* r, V3 w) {
    if (!r || !IsFinite(w))
        return;
    r->body->rigid->setAngularVelocity(ToBt(w));
    Awake(r->body);
}

V3 GetActiveLinearVelocity(const ActiveRecord* r) {
    return r ? FromBt(r->body->rigid->getLinearVelocity()) : V3();
}

V3 GetActiveAngularVelocity(const ActiveRecord* r) {
    return r ? FromBt(r->body->rigid->getAngularVelocity()) : V3();
}

void ApplyBodyImpulse(ActiveRecord* r, V3 impulse, V3 point) {
    if (!r || !IsFinite(impulse) || !IsFinite(point))
        return;
    btRigidBody* rb = r->body->rigid;
    // The point is in world space, while Bullet wants it relative to the centre of mass. The
    // impulse changes the velocity at once, unlike ApplyBodyForce.
    rb->applyImpulse(ToBt(impulse), ToBt(point) - rb->getCenterOfMassPosition());
    Awake(r->body);
}

void ApplyBodyForce(ActiveRecord* r, V3 force, V3 point) {
    if (!r || !IsFinite(force) || !IsFinite(point))
        return;
    // Force and torque add up in the record until ClearRecordForces. A force (0, 10, 0) at an arm
    // of (2, 0, 0) adds the torque (0, 0, 20).
    const V3 arm = point - FromBt(r->body->rigid->getCenterOfMassPosition());
    r->force += force;
    r->torque += Engine::Cross(arm, force);
    r->pushed = true;
    Awake(r->body);
}

// The sums are not cleared here, so they can be applied again for a further sub-step.
void ApplyRecordForces(PhysicsContext* c) {
    for (ActiveRecord& r : c->records)
        if (r.body && r.pushed && r.body->inDynamics) {
            r.body->rigid->applyCentralForce(ToBt(r.force));
            r.body->rigid->applyTorque(ToBt(r.torque));
        }
}

void ClearRecordForces(PhysicsContext* c) {
    for (ActiveRecord& r : c->records)
        if (r.body) {
            r.force = r.torque = V3();
            r.pushed = false;
            // This ends the drive as well, so it has to be given anew for the next step. Clearing
            // must follow EndDrives, which finds the bodies whose friction it restores by this
            // flag.
            r.driven = false;
        }
}

void DriveActiveLinearVelocity(ActiveRecord* r, V3 v) {
    if (!r || !IsFinite(v))
        return;
    SetActiveLinearVelocity(r, v);
    r->drive = v;
    r->driven = true;
}

static bool IsDriving(const ActiveRecord& r) { return r.body && r.driven && r.body->inDynamics; }

static bool IsDriven(const btCollisionObject* o) {
    if (o->getUserIndex() != TagBody)
        return false;
    const Body* b = static_cast<const Body*>(o->getUserPointer());
    return b->record && IsDriving(*b->record);
}

// Contact points keep the friction combined when they were found: those of driven bodies are
// combined again from the bodies' frictions as they are now.
static void RecombineDrivenFriction(PhysicsContext* c) {
    btDispatcher* d = c->world->dynamics->getDispatcher();
    for (int i = 0; i < d->getNumManifolds(); ++i) {
        btPersistentManifold* m = d->getManifoldByIndexInternal(i);
        if (!IsDriven(m->getBody0()) && !IsDriven(m->getBody1()))
            continue;
        // Bullet's default callback multiplies the two frictions: 0.5 and 0.8 give 0.4, and a
        // driven body's 0 gives 0.
        const btScalar friction = gCalculateCombinedFrictionCallback(m->getBody0(), m->getBody1());
        for (int k = 0; k < m->getNumContacts(); ++k)
            m->getContactPoint(k).m_combinedFriction = friction;
    }
}

// A driven body moves at the velocity it was given in every sub-step; its contacts only keep it
// out of what it touches. With friction the solver would take that velocity away within the
// first sub-step, so the body has none during the step, and has it again afterwards.
void BeginDrives(PhysicsContext* c) {
    bool any = false;
    for (ActiveRecord& r : c->records)
        if (IsDriving(r)) {
            r.heldFriction = float(r.body->rigid->getFriction());
            r.body->rigid->setFriction(0);
            any = true;
        }
    // The contacts are combined after the loop, when every driven body has its new friction; a
    // contact may join two of them.
    if (any)
        RecombineDrivenFriction(c);
}

// The solver alters the velocity in each sub-step, so the drive is written again before the next
// one.
void ApplyDrives(PhysicsContext* c) {
    for (ActiveRecord& r : c->records)
        if (IsDriving(r))
            r.body->rigid->setLinearVelocity(ToBt(r.drive));
}

// The same bodies must be driving as in BeginDrives. Dropping a record in between would lose the
// held friction, so SettleBodies belongs after this.
void EndDrives(PhysicsContext* c) {
    bool any = false;
    for (ActiveRecord& r : c->records)
        if (IsDriving(r)) {
            r.body->rigid->setFriction(r.heldFriction);
            any = true;
        }
    if (any)
        RecombineDrivenFriction(c);
}

// Before a step: bodies at rest sleep, so that a moving body may wake them; frozen when the
// active set has no room for them.
void PrepareRestingBodies(PhysicsContext* c) {
    // Reading this once is enough, as nothing in the loop takes or returns a record.
    const bool full = c->freeRecords.empty();
    for (Body* b : c->slots) {
        if (!b || !b->inDynamics)
            continue;
        // This also clears the mark of the previous step; SettleBodies sets it again for bodies
        // the step wakes.
        b->moved = b->record != nullptr;
        if (b->record || b->mass == 0.0f)
            continue;
        if (full)
            Freeze(b);
        else if (b->frozen)
            Thaw(b);
        else if (b->rigid->getActivationState() != ISLAND_SLEEPING)
            Still(b, ISLAND_SLEEPING);
    }
}

static bool Outside(const PhysicsWorld* w, V3 p) {
    const V3 lo = w->params.boxMin, hi = w->params.boxMax;
    // A point exactly on a face of the box counts as inside.
    return p.x < lo.x || p.y < lo.y || p.z < lo.z || p.x > hi.x || p.y > hi.y || p.z > hi.z;
}

// After a step: bodies that came to rest (or left the box) give their record back; bodies the
// step woke take one, or freeze where they are when there is none.
void SettleBodies(PhysicsContext* c) {
    const PhysicsWorld* w = c->world;
    // Records are given back in a first pass, so that a body woken in this step can take one freed
    // in the same step. The bodies dropped here are put to sleep, so the second pass skips them.
    for (Body* b : c->slots) {
        if (!b || !b->inDynamics || !b->record)
            continue;
        if (b->rigid->getActivationState() == ISLAND_SLEEPING)
            DropRecord(b);
        else if (w->bounded && Outside(w, FromBt(b->rigid->getWorldTransform().getOrigin())))
            DropRecord(b);
    }
    for (Body* b : c->slots) {
        if (!b || !b->inDynamics || b->record || b->frozen || b->mass == 0.0f)
            continue;
        if (!b->rigid->isActive())
            continue;
        // The mark is set before the record is asked for, so a body that ends up frozen also has
        // its new pose written to its frame.
        b->moved = true;
        if (!GiveRecord(b))
            Freeze(b);
    }
}

} // namespace Physics
