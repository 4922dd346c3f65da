// The physics world: Bullet's discrete dynamics world with fixed volumes, the context's
// capacities, the whole and split steps.

#include "platform/physics/PhysicsInternal.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace Physics {

namespace {

// Builds and tears down a Bullet world, holds its fixed volumes and advances it in one call or in
// a split step. Both kinds of step gather triangle sources and prepare resting bodies before the
// same substep loop. The split step first detects contacts, lists the touching pairs for the
// caller to switch off, then simulates while the near callback skips the disabled ones. The flag
// splitOpen keeps the two kinds of step from overlapping. Removal and iteration walk copies of the
// lists, so the code they call may change the originals.
constexpr float kSubStep = 1.0f / 120.0f;
constexpr float kMaxStep = 0.1f;

using ObjectPair = std::pair<const btCollisionObject*, const btCollisionObject*>;

// Orders the two pointers, so that a contact reported as (a, b) or (b, a) gives the same key in
// the ignored set and in the pair index.
ObjectPair Key(const btCollisionObject* a, const btCollisionObject* b) {
    return a < b ? ObjectPair(a, b) : ObjectPair(b, a);
}

// Pairs disabled in a split step neither touch nor keep the contacts found before.
void PairNearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher,
                      const btDispatcherInfo& info) {
    PairDispatcher& d = static_cast<PairDispatcher&>(dispatcher);
    if (!d.ignored.empty()) {
        const auto* a = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
        const auto* b = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
        if (d.ignored.count(Key(a, b))) {
            // The manifolds found by BeginPhysicsStep are still cached in the pair. Returning
            // without emptying them would let the solver act on those old contacts.
            if (pair.m_algorithm) {
                btManifoldArray manifolds;
                pair.m_algorithm->getAllContactManifolds(manifolds);
                for (int i = 0; i < manifolds.size(); ++i)
                    manifolds[i]->clearManifold();
            }
            return;
        }
    }
    btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
}

bool Finite(V3 v) { return IsFinite(v); }

// Compares addresses without reading the item, so it can be asked about one that a callback has
// already freed.
template <class T>
bool StillIn(const std::vector<T*>& list, T* item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The mask leaves out the static group, so fixed volumes form no pairs with each other.
// objectInWorld is kept apart from v->world because an empty triangle list can belong to a world
// without being in its broadphase.
void AddFixedObject(PhysicsWorld* w, Volume* v) {
    w->dynamics->addCollisionObject(v->object, btBroadphaseProxy::StaticFilter,
                                    btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
    v->objectInWorld = true;
}

} // namespace

// ---- Creation ---------------------------------------------------------------------------------

PhysicsWorld* CreatePhysicsWorld(const PhysicsWorldParams& p) {
    // Zero is a valid capacity. These checks come before the first allocation, so a refused call
    // leaves nothing to undo.
    auto capacity = [](int n) { return n >= 0 && n <= kMaxPhysicsCapacity; };
    if (!capacity(p.maxBodies) || !capacity(p.maxActiveBodies) || !capacity(p.maxJoints))
        return nullptr;
    if (!Finite(p.boxMin) || !Finite(p.boxMax) || !std::isfinite(p.scale) || !(p.scale > 0.0f))
        return nullptr;
    PhysicsWorld* w = new PhysicsWorld;
    ++Live().worlds;
    w->params = p;
    // A box turned inside out on one axis means no bounds: boxMin.x = 1 with boxMax.x = 0 gives
    // false. Equal corners still count as bounded.
    w->bounded = p.boxMin.x <= p.boxMax.x && p.boxMin.y <= p.boxMax.y && p.boxMin.z <= p.boxMax.z;
    w->configuration = NewBullet<btDefaultCollisionConfiguration>();
    // Several contact points per convex pair from the first touch: a box landing flat stays flat.
    w->configuration->setConvexConvexMultipointIterations();
    w->dispatcher = NewBullet<PairDispatcher>(w->configuration);
    w->dispatcher->setNearCallback(PairNearCallback);
    w->broadphase = NewBullet<btDbvtBroadphase>();
    w->solver = NewBullet<btSequentialImpulseConstraintSolver>();
    w->dynamics = NewBullet<btDiscreteDynamicsWorld>(w->dispatcher, w->broadphase, w->solver,
                                                      w->configuration);
    w->dynamics->setGravity(ToBt(w->gravity));
    PhysicsContext& c = w->context;
    c.world = w;
    c.slots.assign(size_t(p.maxBodies), nullptr);
    c.records.assign(size_t(p.maxActiveBodies), ActiveRecord());
    c.freeRecords.reserve(size_t(p.maxActiveBodies));
    // Pushed from high to low so that the back of the list holds the lowest index: a capacity of 3
    // gives 2, 1, 0.
    for (int i = p.maxActiveBodies - 1; i >= 0; --i)
        c.freeRecords.push_back(i);
    c.maxJoints = p.maxJoints;
    c.joints.reserve(size_t(p.maxJoints));
    return w;
}

// Joints go first, so that none is left pointing at a removed body.
void ReleaseContextContents(PhysicsContext* c) {
    for (PhysicsJoint* j : std::vector<PhysicsJoint*>(c->joints))
        RemovePhysicsJoint(c, j);
    for (Body* b : std::vector<Body*>(c->slots))
        if (b)
            RemovePhysicsBody(c, b);
}

void DestroyPhysicsWorld(PhysicsWorld* w) {
    if (!w)
        return;
    ReleaseContextContents(&w->context);
    for (Volume* v : std::vector<Volume*>(w->fixed))
        RemoveFixedVolume(w, v);
    w->dispatcher->ignored.clear();
    // The dynamics world refers to the solver, broadphase, dispatcher and configuration, so it is
    // deleted before them, in the reverse of the order of creation.
    DeleteBullet(w->dynamics);
    DeleteBullet(w->solver);
    DeleteBullet(w->broadphase);
    DeleteBullet(w->dispatcher);
    DeleteBullet(w->configuration);
    delete w;
    --Live().worlds;
}

void SetPhysicsWorldGravity(PhysicsWorld* w, V3 g) {
    if (!w || !Finite(g))
        return;
    w->gravity = g;
    w->dynamics->setGravity(ToBt(g));
}

V3 GetPhysicsWorldGravity(const PhysicsWorld* w) { return w ? w->gravity : V3(); }
PhysicsContext* GetPhysicsContext(PhysicsWorld* w) { return w ? &w->context : nullptr; }
PhysicsWorld* GetContextWorld(PhysicsContext* c) { return c ? c->world : nullptr; }
int GetPhysicsBodyCount(const PhysicsContext* c) { return c ? c->bodyCount : 0; }
int GetActiveBodyCount(const PhysicsContext* c) { return c ? c->activeCount : 0; }
int GetPhysicsJointCount(const PhysicsContext* c) { return c ? int(c->joints.size()) : 0; }

// ---- Fixed volumes ----------------------------------------------------------------------------

bool AddFixedVolume(PhysicsWorld* w, Volume* v) {
    // A volume can be fixed in one world at a time, and a child or a definition's volume is
    // refused because its owner decides its place and lifetime.
    if (!w || !v || v->world || v->parent || v->definition)
        return false;
    btCollisionObject* o = NewBullet<btCollisionObject>();
    o->setCollisionShape(VolumeShape(v));
    o->setWorldTransform(ToBtTransform(v->matrix));
    o->setFriction(v->friction);
    o->setRestitution(v->restitution);
    o->setUserPointer(v);
    o->setUserIndex(TagFixed);
    o->setCollisionFlags(o->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
    v->object = o;
    v->world = w;
    w->fixed.push_back(v);
    // An empty triangle list is registered but kept out of Bullet. GatherTriangleSource adds the
    // object once its source delivers triangles.
    const bool empty = v->type == VolumeTriangleList && v->indices.empty();
    if (!empty)
        AddFixedObject(w, v);
    return true;
}

bool RemoveFixedVolume(PhysicsWorld* w, Volume* v) {
    if (!w || !v || v->world != w)
        return false;
    if (v->objectInWorld) {
        // The bounds are read while the object still exists, since the wake-up after the removal
        // needs them.
        btVector3 lo, hi;
        v->object->getCollisionShape()->getAabb(v->object->getWorldTransform(), lo, hi);
        w->dynamics->removeCollisionObject(v->object);
        WakeBodiesIn(w, FromBt(lo), FromBt(hi)); // what rested on it falls
    }
    v->objectInWorld = false;
    DeleteBullet(v->object);
    v->world = nullptr;
    w->fixed.erase(std::find(w->fixed.begin(), w->fixed.end(), v));
    return true;
}

// ---- Iteration --------------------------------------------------------------------------------

void ForEachPhysicsBody(PhysicsContext* c, const std::function<bool(Body*)>& fn) {
    if (!c || !fn)
        return;
    // Bodies added during the walk are not visited, and a slot that was emptied or given to
    // another body is skipped. The callback ends the walk by returning false.
    const std::vector<Body*> snapshot = c->slots;
    for (size_t i = 0; i < snapshot.size(); ++i)
        if (snapshot[i] && c->slots[i] == snapshot[i] && !fn(snapshot[i]))
            return;
}

void ForEachPhysicsJoint(PhysicsContext* c, const std::function<bool(PhysicsJoint*)>& fn) {
    if (!c || !fn)
        return;
    const std::vector<PhysicsJoint*> snapshot = c->joints;
    for (PhysicsJoint* j : snapshot)
        if (StillIn(c->joints, j) && !fn(j))
            return;
}

void ForEachFixedVolume(PhysicsWorld* w, const std::function<bool(Volume*)>& fn) {
    if (!w || !fn)
        return;
    const std::vector<Volume*> snapshot = w->fixed;
    for (Volume* v : snapshot)
        if (StillIn(w->fixed, v) && !fn(v))
            return;
}

// ---- Steps ------------------------------------------------------------------------------------

static void Gather(PhysicsWorld* w) {
    // A source callback may remove other fixed volumes, so membership is tested before v->source
    // is read.
    for (Volume* v : std::vector<Volume*>(w->fixed))
        if (StillIn(w->fixed, v) && v->source)
            GatherTriangleSource(v);
}

static void Simulate(PhysicsWorld* w, float dt) {
    PhysicsContext* c = &w->context;
    // A long frame is cut short instead of caught up: a dt of 0.5 moves the world by 0.1 only.
    dt = std::min(dt, kMaxStep);
    // Equal substeps of about kSubStep at most: 0.02 gives 2.4, so three steps of 0.0067. The
    // small subtraction keeps rounding from adding a step, as when 1/60 comes out just above 2. A
    // tiny dt still gets one step.
    const int n = std::max(1, int(std::ceil(dt / kSubStep - 1e-3f)));
    const float sub = dt / float(n);
    BeginDrives(c);
    for (int i = 0; i < n; ++i) {
        // Bullet clears applied forces at the end of stepSimulation, so forces and drives are
        // applied again before each substep.
        ApplyRecordForces(c);
        ApplyDrives(c);
        // With zero as the substep limit Bullet advances by exactly sub, without its own
        // accumulator or interpolation.
        w->dynamics->stepSimulation(sub, 0, sub);
    }
    EndDrives(c);
    ClearRecordForces(c);
    SettleBodies(c);
    WriteBodyFrames(c);
}

static bool UsableStep(float dt) { return std::isfinite(dt) && dt > 0.0f; }

void StepPhysicsWorld(PhysicsWorld* w, float dt) {
    if (!w || w->splitOpen || !UsableStep(dt))
        return;
    Gather(w);
    PrepareRestingBodies(&w->context);
    Simulate(w, dt);
}

bool BeginPhysicsStep(PhysicsWorld* w, float dt) {
    if (!w || w->splitOpen || !UsableStep(dt))
        return false;
    Gather(w);
    PrepareRestingBodies(&w->context);
    // Nothing moves here. Simulate detects contacts again, which is why disabled pairs must also
    // be kept out of that later pass.
    w->dynamics->performDiscreteCollisionDetection();
    w->pairs.clear();
    w->pairObjects.clear();
    // Two objects can share several manifolds. The index merges them, so manifolds with 4 and 2
    // contacts add 6 to a single pair.
    std::map<ObjectPair, size_t> index;
    btDispatcher* d = w->dynamics->getDispatcher();
    for (int i = 0; i < d->getNumManifolds(); ++i) {
        const btPersistentManifold* m = d->getManifoldByIndexInternal(i);
        if (m->getNumContacts() == 0)
            continue;
        const btCollisionObject* o0 = m->getBody0();
        const btCollisionObject* o1 = m->getBody1();
        // Puts a body first where there is one, so that p.a can be cast to Body. A manifold
        // without a body is skipped below.
        if (o0->getUserIndex() != TagBody)
            std::swap(o0, o1);
        if (o0->getUserIndex() != TagBody)
            continue;
        const ObjectPair key = Key(o0, o1);
        auto found = index.find(key);
        if (found == index.end()) {
            PhysicsPair p;
            p.a = static_cast<Body*>(o0->getUserPointer());
            if (o1->getUserIndex() == TagBody)
                p.b = static_cast<Body*>(o1->getUserPointer());
            else if (o1->getUserIndex() == TagFixed)
                p.fixed = static_cast<Volume*>(o1->getUserPointer());
            found = index.emplace(key, w->pairs.size()).first;
            w->pairs.push_back(p);
            // pairObjects runs parallel to pairs: EndPhysicsStep finds the Bullet objects of a
            // disabled pair by the same index.
            w->pairObjects.push_back(key);
        }
        w->pairs[found->second].contacts += m->getNumContacts();
    }
    // The step is open even when no pair was found, and further steps are refused until
    // EndPhysicsStep closes it.
    w->splitOpen = true;
    w->splitDt = dt;
    return true;
}

int GetPhysicsPairCount(const PhysicsWorld* w) { return w && w->splitOpen ? int(w->pairs.size()) : 0; }

PhysicsPair* GetPhysicsPair(PhysicsWorld* w, int i) {
    if (!w || !w->splitOpen || i < 0 || i >= int(w->pairs.size()))
        return nullptr;
    // Points into the pair list, so it is valid until EndPhysicsStep. The caller may clear enabled
    // through it.
    return &w->pairs[size_t(i)];
}

bool EndPhysicsStep(PhysicsWorld* w) {
    if (!w || !w->splitOpen)
        return false;
    for (size_t i = 0; i < w->pairs.size(); ++i)
        if (!w->pairs[i].enabled)
            w->dispatcher->ignored.insert(w->pairObjects[i]);
    Simulate(w, w->splitDt);
    // Disabling lasts for one split step; a pair left in the set would be ignored in later steps
    // too.
    w->dispatcher->ignored.clear();
    w->pairs.clear();
    w->pairObjects.clear();
    w->splitOpen = false;
    return true;
}

} // namespace Physics
