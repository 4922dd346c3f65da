#pragma once
// The physics layer: collision volumes, reference-counted body definitions, body objects, joints
// and a physics world that steps them, on Bullet; convex hulls through qhull.
//
// DESIGN
// - Units: world lengths, seconds, radians. Matrices are the engine's (rows right, up, at, pos;
//   row vectors: p' = p.x * right + p.y * up + p.z * at + pos). Matrices handed to this layer are
//   taken as rigid: scale is removed and the axes made perpendicular (at kept, up re-derived).
// - A physics world (the holder) owns a context and a list of fixed volumes. The context holds
//   the registered bodies (at most maxBodies, each in a numbered slot), the active set (at most
//   maxActiveBodies records) and the joints (at most maxJoints). The holder adds the fixed
//   volumes: static geometry that bodies collide with.
// - Ownership: the caller owns worlds, volumes it creates, body objects and joints; a definition
//   lives while its creator's reference or a body made from it holds it; an aggregate or grid owns
//   its children, a definition its volume. Destroying anything first takes it out of whatever
//   holds it (a body leaves its context and its joints become dead; a fixed volume leaves its
//   world; a world lets go of everything still in it without destroying it). Nothing has to be
//   freed twice, and destroying in any order is safe. The ForEach operations visit a snapshot
//   and skip what was taken out meanwhile, so the visitor may remove and destroy what it is given
//   (or anything else).
// - The active set: a body that moves holds a record of the active set; velocities, impulses and
//   forces are given through the record. A body at rest has none and does not move until it is
//   activated again, by ActivatePhysicsBody or by being struck by a moving body. When the active
//   set is full, activation fails (no record) and bodies at rest stay frozen where they are, even
//   when struck. A body whose record went away during a step because it came to rest keeps its
//   place.
// - Bodies bound to an atomic follow its frame: after every step the pose of each body that moved
//   is written into the frame's modelling matrix (right, up, at, pos; relative to the frame's
//   parent when it has one; the rows keep the lengths they had, so a scaled frame stays scaled).
//   A frame moved by the program reaches its body through SyncBodyPartFromFrame.
// - Stepping: a frame of dt seconds is simulated in ceil(dt / (1/120 s)) equal sub-steps (dt
//   above 0.1 s is taken as 0.1 s; dt not above 0 or not finite does nothing). Friction and
//   restitution of two surfaces in contact multiply.
// - Bounding box: when the world's box is valid (min <= max on every axis), a body whose position
//   is outside it after a step comes to rest (loses its record). An inverted box means no bounds.
// - Volume types: 0 null (collides with nothing), 1 sphere, 2 box, 3 triangle list, 4 convex
//   hull, 8 aggregate (child volumes, each placed by its own matrix), 10 grid (child volumes in
//   cells of a regular grid). Each volume has its own matrix: its placement in its body, its
//   aggregate, or in the world for a fixed volume.
// - Tolerance (the collision margin): spheres have their radius as margin (their support point
//   is the centre); boxes keep their given outer size and round their edges and corners by the
//   margin (support points are those of the box shrunk by it); hulls grow by the margin around
//   their points (support points are those of the points); triangle lists thicken by it.
//   Defaults: tolerance 0, friction 0.5, restitution 0.

#include "platform/engine/core/Math.h"
#include "platform/engine/scene/Scene.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace Physics {

using Engine::Matrix;
using Engine::V3;

struct Volume;
struct BodyDefinition;
struct Body;
struct ActiveRecord;
struct PhysicsJoint;
struct PhysicsContext;
struct PhysicsWorld;

// ---- Volumes ----------------------------------------------------------------------------------

enum VolumeType {
    VolumeNull = 0,
    VolumeSphere = 1,
    VolumeBox = 2,
    VolumeTriangleList = 3,
    VolumeConvexHull = 4,
    VolumeAggregate = 8,
    VolumeGrid = 10,
};

// A triangle handed over by a triangle source: corners, unit normal, two reserved words and the
// source's flags word. Triangles collide from both sides; the normal and flags are the source's
// description and are not needed by the collision.
struct PhysicsTriangle {
    V3 vertices[3];
    V3 normal;
    int32_t reserved[2] = {0, 0};
    int32_t flags = 0;
};

// Fills at most `capacity` records and answers how many it wrote (a negative answer counts as
// none, more than capacity as capacity). Called before every step of the world holding the
// volume as a fixed volume.
using TriangleSource = int (*)(Volume* volume, PhysicsTriangle* records, int capacity, void* user);

// A new null volume (identity matrix, tolerance 0, friction 0.5, restitution 0).
Volume* CreateVolume();
// Takes the volume out of the world it is fixed in, then frees it with its children. A volume
// owned by a definition, an aggregate or a grid is freed by its owner: this does nothing then.
void DestroyVolume(Volume* volume);

// The Init operations make the volume of that type, dropping what it held before (children
// included); its matrix, friction, restitution and tolerance stay. A volume in use (fixed in a
// world, or the volume of a definition that has bodies) is not changed: they answer false.
bool InitNullVolume(Volume* volume);
bool InitSphereVolume(Volume* volume, float radius);
bool InitBoxVolume(Volume* volume, float halfX, float halfY, float halfZ); // outer half extents
// The hull of the points (qhull); false when they span no volume (fewer than 4 points, all in a
// plane, non-finite).
bool InitConvexHullVolume(Volume* volume, int count, const V3* points);
bool InitAggregateVolume(Volume* volume);
// The aggregate takes ownership of the child (a new volume not held by anything else; not a
// triangle list). False otherwise.
bool AddAggregateChild(Volume* aggregate, Volume* child);
int GetAggregateChildren(const Volume* aggregate);
Volume* GetAggregateChild(const Volume* aggregate, int index); // null out of range
// A grid of cubic cells of the given size; the cell (ix, iy, iz) spans [i, i + 1) * cellSize on
// each axis. False for a size that is not positive and finite.
bool InitGridVolume(Volume* volume, float cellSize);
// Puts the child (taking ownership, as for aggregates) at the centre of the cell: its matrix
// position becomes the cell centre, its rotation stays. False when the cell is taken.
bool AddGridChild(Volume* grid, Volume* child, int ix, int iy, int iz);
int GetGridChildCount(const Volume* grid); // the filled cells
Volume* GetGridChild(const Volume* grid, int index); // in the order they were added
// The triangles of every sector of the engine world, copied now (world space). Triangles with
// an index out of range, a non-finite corner or no area are left out.
bool InitWorldTriangleVolume(Volume* volume, const Engine::World* world);
// Triangles gathered from the source before every step (at most capacity, 1 ... 65536).
bool InitTriangleSourceVolume(Volume* volume, TriangleSource source, void* user, int capacity);
// The triangles the volume collides with now (a source volume: those of its last gathering).
int GetVolumeTriangleCount(const Volume* volume);

int GetVolumeType(const Volume* volume);
void SetVolumeMatrix(Volume* volume, const Matrix& matrix);
Matrix GetVolumeMatrix(const Volume* volume);
// Friction and restitution are read when a body is made from the volume's definition, or when
// the volume is added as a fixed volume.
void SetVolumeFriction(Volume* volume, float friction);
float GetVolumeFriction(const Volume* volume);
void SetVolumeRestitution(Volume* volume, float restitution);
float GetVolumeRestitution(const Volume* volume);
// Ignored by spheres (their margin is their radius). Not negative.
void SetVolumeTolerance(Volume* volume, float tolerance);
float GetVolumeTolerance(const Volume* volume); // the collision margin
float GetSphereVolumeRadius(const Volume* volume);
V3 GetBoxVolumeHalfExtents(const Volume* volume);

// The point of the volume (without its margin), placed by `matrix`, farthest along `direction`
// (given in the matrix's outer space). The volume's own matrix is not applied: pass it (or a
// product with it) as `matrix`. False for volumes without one: null, triangle lists, aggregates,
// grids, or a zero or non-finite direction.
bool GetVolumeSupportPoint(const Volume* volume, const Matrix& matrix, V3 direction, V3* point);

// ---- Convex hulls -----------------------------------------------------------------------------

// A convex hull as qhull builds it with the options "qhull s Pp" (coplanar facets merged).
struct ConvexHull {
    std::vector<V3> vertices;                 // the hull's own vertices (input points on it)
    std::vector<std::vector<int>> faces;      // vertex-index polygons, counter-clockwise seen
                                              // from outside: (v1 - v0) x (v2 - v0) points out
    std::vector<V3> faceNormals;              // unit, outward
    std::vector<std::vector<int>> vertexFaces; // for each vertex, the faces that meet there
    V3 centre;                                // the mean of the vertices
};

// Null when the points span no volume or are not all finite.
ConvexHull* BuildConvexHullVolume(int count, const V3* points);
void ReleaseConvexHull(ConvexHull* hull);

// ---- Body definitions -------------------------------------------------------------------------

// A definition with one reference, a null volume and mass 1 with full inertia.
BodyDefinition* CreateBodyDefinition();
void AddRefBodyDefinition(BodyDefinition* definition);
// Drops one reference; the last frees the definition with its volume.
void ReleaseBodyDefinition(BodyDefinition* definition);
Volume* GetBodyDefinitionVolume(BodyDefinition* definition);
// mass > 0: that mass; mass < 0: density -mass, so the mass is -mass times the volume's size
// (spheres, boxes, hulls, and aggregates and grids by their children); mass 0: a body that does
// not move. fullInertia 1: the inertia of the volume with that mass; 0: the body does not turn.
// Read when a body is made.
void SetBodyMass(BodyDefinition* definition, float mass, int fullInertia);
float GetBodyDefinitionMass(const BodyDefinition* definition); // as given
// The mass a body made now would get.
float GetBodyDefinitionEffectiveMass(const BodyDefinition* definition);

// ---- Body objects -----------------------------------------------------------------------------

enum PhysicsObjectKind { PhysicsObjectBody = 0 };

// Flags of AddPhysicsBody.
enum PhysicsBodyFlags : uint32_t {
    PhysicsBodyEnabled = 1, // takes part in collisions and simulation
    PhysicsBodyActive = 2,  // gets a record of the active set at once (when there is room)
    PhysicsBodyMayRest = 4, // comes to rest (leaves the active set) when it stays still
};

// A body object of the definition (which gains a reference), at the origin, in no context.
// Null for a null definition.
Body* CreateBodyObject(BodyDefinition* definition);
// Takes the body out of its context (its joints become dead), drops its definition reference
// and frees it. The atomic and frame bound to it are not touched (they may be gone already).
void DestroyBodyObject(Body* body);
// Every body of this layer is a body object (kind 0); this destroys a body of any kind.
void DestroyPhysicsObject(Body* body);
int GetPhysicsObjectKind(const Body* body);
BodyDefinition* GetBodyDefinition(const Body* body);
float GetBodyMass(const Body* body);

// The body follows the atomic's frame: atomic->user := body, and the body takes the frame's pose
// now. A null atomic unbinds.
void BindBodyToAtomic(Engine::Atomic* atomic, Body* body);
Engine::Frame* GetBodyFrame(const Body* body);
// Copies the bound frame's world pose into the body. Part 0 is the body itself (the only part of
// a body here); false for other parts or without a frame.
bool SyncBodyPartFromFrame(Body* body, int part);
// After a body was placed anew: its contacts are forgotten and its bounds updated, so the next
// step starts from the new pose.
void RefreshBodyAfterMove(Body* body);
// The body's pose directly (rigid), without a frame. Set does what SyncBodyPartFromFrame does.
void SetBodyMatrix(Body* body, const Matrix& matrix);
Matrix GetBodyMatrix(const Body* body);

// Into the first free slot (slot -1) or that slot. False when the body is in a context already,
// the slot is taken or out of range, or every slot is taken. With PhysicsBodyActive and a full
// active set the body is added at rest.
bool AddPhysicsBody(PhysicsContext* context, Body* body, int slot, uint32_t flags);
// Takes the body out of the context (and its joints with it); false when it is not in it.
bool RemovePhysicsBody(PhysicsContext* context, Body* body);
PhysicsContext* GetBodyContext(const Body* body);
int GetPhysicsBodySlot(const Body* body); // -1 when not in a context

// Gives the body a record of the active set (it moves from now on): true when it has one after
// the call. False when it is in no context or the active set is full.
bool ActivatePhysicsBody(Body* body);
ActiveRecord* GetActiveRecord(const Body* body); // null when at rest or not in a context
bool IsPhysicsBodyActive(const Body* body);
// A disabled body keeps its slot and record but neither collides nor moves.
void SetPhysicsBodyEnabled(Body* body, bool on);
bool IsPhysicsBodyEnabled(const Body* body);
// Activates the body when needed; with a record its linear velocity := v (answered true); the
// body is enabled in any case.
bool SetBodyVelocity(Body* body, V3 v);

// Through the record of the active set (null records do nothing and answer zero).
Body* GetActiveRecordBody(const ActiveRecord* record);
void SetActiveLinearVelocity(ActiveRecord* record, V3 v);
void SetActiveAngularVelocity(ActiveRecord* record, V3 w); // radians per second, world axes
// The linear velocity := v, held through the whole next step: every sub-step starts at v, and
// friction does not brake the body (its contacts only keep it out of what it touches); then
// forgotten, and the body has its friction again. How a body driven by the program (a walking
// character) keeps the speed it was given.
void DriveActiveLinearVelocity(ActiveRecord* record, V3 v);
V3 GetActiveLinearVelocity(const ActiveRecord* record);
V3 GetActiveAngularVelocity(const ActiveRecord* record);
// An impulse (mass x velocity) at a world point: changes the linear velocity by impulse / mass
// and the angular velocity by the inverse inertia times (point - centre) x impulse.
void ApplyBodyImpulse(ActiveRecord* record, V3 impulse, V3 point);
// A force at a world point acting through the whole next step, then forgotten.
void ApplyBodyForce(ActiveRecord* record, V3 force, V3 point);

// ---- Joints -----------------------------------------------------------------------------------

// A joint's kind says which relative motions it locks: bit 0, 1, 2 the turns about the joint
// frame's x, y and z axes, bits 3, 4, 5 the moves along them. Kind 63 locks everything, kind 62
// is a hinge about the joint frame's x axis.
enum JointKind { JointLockAll = 63, JointHinge = 62 };

// Between body a (anchor in a's space) and body b (anchor in b's space), or the world when b is
// null (anchor in world space). The anchors are frames: the joint holds them together, with
// their axes as the joint's axes. Null for a kind outside 0 ... 63, a null body a, or a equal b.
PhysicsJoint* CreatePhysicsJoint(int kind, Body* a, const Matrix& anchorA, Body* b,
                                 const Matrix& anchorB);
// Moves an anchor (side 0 a's, side 1 b's or the world's); the bodies are not woken.
void SetJointAnchor(PhysicsJoint* joint, int side, const Matrix& anchor);
// The turn about each free axis stays within [-angle, angle] (angle 0 ... pi).
void SetJointAngleLimit(PhysicsJoint* joint, bool on, float angle);
// A spring pulls the turn about each free axis toward `angle`. Both numbers are per unit of body
// a's inertia I about that axis through its anchor, so that a spring behaves alike on light and
// heavy bodies: the torque is stiffness x I per radian (stiffness is the squared angular
// frequency, in 1/s^2: 200 swings at 14 rad/s), and damping is the fraction of critical damping
// (0 none, 1 no overshoot).
void SetJointSpring(PhysicsJoint* joint, bool on, float angle, float stiffness, float damping);
// The turn about the joint's x axis: b's anchor frame seen from a's (radians).
float GetJointAngle(const PhysicsJoint* joint);
// False when the joint capacity is full, the joint is registered already or dead, or a body is
// not in this context.
bool AddPhysicsJoint(PhysicsContext* context, PhysicsJoint* joint);
bool RemovePhysicsJoint(PhysicsContext* context, PhysicsJoint* joint);
// Takes the joint out of its context and frees it.
void ReleasePhysicsJoint(PhysicsJoint* joint);
// A joint whose body was destroyed is dead: it only waits to be released.
bool IsPhysicsJointDead(const PhysicsJoint* joint);

// ---- Worlds -----------------------------------------------------------------------------------

// The default creation parameters.
struct PhysicsWorldParams {
    int maxBodies = 200;       // registered bodies
    int maxActiveBodies = 100; // records of the active set
    int maxJoints = 20;
    V3 boxMin{1, 1, 1};        // an inverted box: no bounds
    V3 boxMax{-1, -1, -1};
    float scale = 1.0f;        // length unit: the speed below which bodies come to rest scales
};
constexpr int kMaxPhysicsCapacity = 65536;

// Null when a capacity is negative or above kMaxPhysicsCapacity, a box coordinate is not finite,
// or the scale is not positive and finite. Gravity starts at (0, -10, 0).
PhysicsWorld* CreatePhysicsWorld(const PhysicsWorldParams& params);
// Lets go of every joint, body and fixed volume still in it (they stay alive), then frees it.
void DestroyPhysicsWorld(PhysicsWorld* world);
void SetPhysicsWorldGravity(PhysicsWorld* world, V3 gravity);
V3 GetPhysicsWorldGravity(const PhysicsWorld* world);
PhysicsContext* GetPhysicsContext(PhysicsWorld* world);
PhysicsWorld* GetContextWorld(PhysicsContext* context);
int GetPhysicsBodyCount(const PhysicsContext* context);
int GetActiveBodyCount(const PhysicsContext* context);
int GetPhysicsJointCount(const PhysicsContext* context);

// A volume fixed in the world at its own matrix. False when it is fixed already, owned by a
// definition, aggregate or grid, or null.
bool AddFixedVolume(PhysicsWorld* world, Volume* volume);
bool RemoveFixedVolume(PhysicsWorld* world, Volume* volume);

// The visitor answers false to stop.
void ForEachPhysicsBody(PhysicsContext* context, const std::function<bool(Body*)>& fn);
void ForEachPhysicsJoint(PhysicsContext* context, const std::function<bool(PhysicsJoint*)>& fn);
void ForEachFixedVolume(PhysicsWorld* world, const std::function<bool(Volume*)>& fn);

// One whole step: triangle sources gathered, collisions found, the bodies moved, the active set
// brought up to date and the bound frames written.
void StepPhysicsWorld(PhysicsWorld* world, float dt);

// A split step: BeginPhysicsStep gathers the triangle sources and finds the pairs in contact;
// the pair list may then be edited (a disabled pair does not touch during this step);
// EndPhysicsStep simulates dt as StepPhysicsWorld does. Begin while a split step is open, or End
// without one, answers false and does nothing.
struct PhysicsPair {
    Body* a = nullptr;
    Body* b = nullptr;         // the other body, or null for a fixed volume
    Volume* fixed = nullptr;   // the fixed volume when b is null
    int contacts = 0;          // contact points found
    bool enabled = true;
};
bool BeginPhysicsStep(PhysicsWorld* world, float dt);
int GetPhysicsPairCount(const PhysicsWorld* world);
PhysicsPair* GetPhysicsPair(PhysicsWorld* world, int index); // null out of range
bool EndPhysicsStep(PhysicsWorld* world);

// ---- Accounting -------------------------------------------------------------------------------

// Objects of this layer alive now, and the Bullet objects they hold.
struct PhysicsLiveCounts {
    int worlds = 0, volumes = 0, definitions = 0, bodies = 0, joints = 0, hulls = 0;
    int bulletObjects = 0;
};
PhysicsLiveCounts GetPhysicsLiveCounts();

} // namespace Physics
