#pragma once
// The records behind the physics layer's handles, shared by its source files only.

#include "platform/physics/Physics.h"

#include <btBulletDynamicsCommon.h>

#include <array>
#include <set>
#include <utility>
#include <vector>

namespace Physics {

// ---- Accounting of live objects ---------------------------------------------------------------

struct LiveCounters {
    int worlds = 0, volumes = 0, definitions = 0, bodies = 0, joints = 0, hulls = 0, bullet = 0;
};
LiveCounters& Live();

template <class T, class... Args>
T* NewBullet(Args&&... args) {
    ++Live().bullet;
    return new T(std::forward<Args>(args)...);
}
template <class T>
void DeleteBullet(T*& p) {
    if (p) {
        --Live().bullet;
        delete p;
        p = nullptr;
    }
}

// ---- Conversions ------------------------------------------------------------------------------

inline btVector3 ToBt(V3 v) { return btVector3(v.x, v.y, v.z); }
inline V3 FromBt(const btVector3& v) { return V3(float(v.x()), float(v.y()), float(v.z())); }
bool IsFinite(V3 v);
// The rotation and position of m, its axes made unit and perpendicular (at kept, up re-derived,
// right = up x at); a degenerate basis becomes the identity rotation.
Matrix RigidMatrix(const Matrix& m);
btTransform ToBtTransform(const Matrix& m);
Matrix FromBtTransform(const btTransform& t);
bool IsIdentityPose(const Matrix& m);

// ---- Records ----------------------------------------------------------------------------------

// User index of a Bullet collision object: what its user pointer is.
enum ObjectTag { TagBody = 1, TagFixed = 2 };

struct Volume {
    int type = VolumeNull;
    Matrix matrix;
    float friction = 0.5f, restitution = 0.0f, tolerance = 0.0f;
    float radius = 0.0f;       // sphere
    V3 half;                   // box
    std::vector<V3> hullPoints; // hull: the hull's vertices
    float hullSize = 0.0f;     // hull: its enclosed size
    std::vector<Volume*> children; // aggregate, grid (owned)
    std::vector<std::array<int, 3>> cells; // grid: the cell of each child
    float cellSize = 0.0f;
    // Triangle lists: three corners per triangle, indices 0, 1, 2, ...
    std::vector<V3> positions;
    std::vector<int> indices;
    TriangleSource source = nullptr;
    void* sourceUser = nullptr;
    std::vector<PhysicsTriangle> records; // the source's buffer (its capacity)

    // Bullet side, built on demand: the shape without the volume's own matrix.
    btCollisionShape* shape = nullptr;
    btTriangleIndexVertexArray* mesh = nullptr;

    // Owners and users.
    Volume* parent = nullptr;              // aggregate or grid holding it
    BodyDefinition* definition = nullptr;  // definition holding it
    PhysicsWorld* world = nullptr;         // world it is fixed in
    btCollisionObject* object = nullptr;   // its fixed object there
    bool objectInWorld = false;            // false while a triangle list is empty
};

struct BodyDefinition {
    int refs = 1;
    Volume* volume = nullptr;
    float mass = 1.0f;
    int fullInertia = 1;
    int bodies = 0;                        // bodies made from it and alive
    btCollisionShape* wrapper = nullptr;   // the volume placed by its own matrix, when not identity
};

struct ActiveRecord {
    Body* body = nullptr;
    V3 force, torque; // applied through the next step
    bool pushed = false;
    V3 drive;                 // the velocity held through the next step
    bool driven = false;
    float heldFriction = 0.0f; // the body's friction, put back after a driven step
};

struct Body {
    int kind = PhysicsObjectBody;
    BodyDefinition* definition = nullptr;
    btRigidBody* rigid = nullptr;
    float mass = 0.0f;
    Engine::Frame* frame = nullptr;
    PhysicsContext* context = nullptr;
    int slot = -1;
    uint32_t flags = 0;
    bool enabled = true;
    bool inDynamics = false;
    bool moved = false;  // simulated during the current step
    bool frozen = false; // at rest while the active set is full: held fixed
    V3 inertia;          // local inertia for its mass
    ActiveRecord* record = nullptr;
    std::vector<PhysicsJoint*> joints;
};

struct PhysicsJoint {
    int kind = 0;
    Body* body[2] = {nullptr, nullptr}; // [1] null: the world
    Matrix anchor[2];
    btGeneric6DofSpring2Constraint* constraint = nullptr;
    PhysicsContext* context = nullptr;
    bool inDynamics = false;
    bool dead = false;
    bool limitOn = false;
    float limit = 0.0f;
    bool springOn = false;
    float springAngle = 0.0f, stiffness = 0.0f, damping = 0.0f;
};

struct PhysicsContext {
    PhysicsWorld* world = nullptr;
    std::vector<Body*> slots;
    int bodyCount = 0;
    std::vector<ActiveRecord> records;
    std::vector<int> freeRecords;
    int activeCount = 0;
    std::vector<PhysicsJoint*> joints;
    int maxJoints = 0;
};

// The collision dispatcher of a world: drops the contacts of the pairs disabled in a split step.
struct PairDispatcher : btCollisionDispatcher {
    explicit PairDispatcher(btCollisionConfiguration* c) : btCollisionDispatcher(c) {}
    std::set<std::pair<const btCollisionObject*, const btCollisionObject*>> ignored;
};

struct PhysicsWorld {
    PhysicsContext context;
    PhysicsWorldParams params;
    V3 gravity{0, -10, 0};
    bool bounded = false;
    btDefaultCollisionConfiguration* configuration = nullptr;
    PairDispatcher* dispatcher = nullptr;
    btBroadphaseInterface* broadphase = nullptr;
    btSequentialImpulseConstraintSolver* solver = nullptr;
    btDiscreteDynamicsWorld* dynamics = nullptr;
    std::vector<Volume*> fixed;
    // Split step.
    bool splitOpen = false;
    float splitDt = 0.0f;
    std::vector<PhysicsPair> pairs;
    std::vector<std::pair<const btCollisionObject*, const btCollisionObject*>> pairObjects;
};

// ---- Shared helpers ---------------------------------------------------------------------------

// The volume's Bullet shape without its own matrix, built when missing.
btCollisionShape* VolumeShape(Volume* volume);
// Frees the cached shapes of the volume and of the aggregates holding it.
void InvalidateVolumeShape(Volume* volume);
// The size (length^3) of the volume: spheres, boxes, hulls, and aggregates and grids by their
// children; 0 otherwise.
float VolumeSize(const Volume* volume);
// Gathers a triangle-source volume's triangles and rebuilds its shape when they changed.
void GatherTriangleSource(Volume* volume);
// Frees the volume's Bullet side (shape and mesh) but not its children's.
void FreeVolumeShape(Volume* volume);
// Frees a volume with its children, whoever owned it.
void FreeOwnedVolume(Volume* volume);

// Takes the body's constraints in or out of the dynamics world to match the bodies' state.
void UpdateJointPresence(PhysicsJoint* joint);
// Called when a body is destroyed: the joint loses its constraint and becomes dead.
void KillJoint(PhysicsJoint* joint);
// Body side of the active set and of the step.
bool GiveRecord(Body* body);
void DropRecord(Body* body);
void PrepareRestingBodies(PhysicsContext* context);
// Activates the bodies at rest whose bounds meet the box (when the active set has room).
void WakeBodiesIn(PhysicsWorld* world, V3 lo, V3 hi);
void SettleBodies(PhysicsContext* context);
void ApplyRecordForces(PhysicsContext* context);
void ClearRecordForces(PhysicsContext* context);
// Driven bodies (DriveActiveLinearVelocity): before the sub-steps they lose their friction,
// every sub-step starts at their velocity, afterwards their friction is back.
void BeginDrives(PhysicsContext* context);
void ApplyDrives(PhysicsContext* context);
void EndDrives(PhysicsContext* context);
void WriteBodyFrames(PhysicsContext* context);
// Lets go of everything registered in the context (the world is going away).
void ReleaseContextContents(PhysicsContext* context);

} // namespace Physics
