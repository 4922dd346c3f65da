#pragma once
// Between the framework and the physics layer: visible meshes for bodies without a model of
// their own (support points of the body's volume in a fixed set of directions, wrapped by a
// convex hull), helpers that place and push body objects, box body definitions, and the teardown
// of everything in a physics world.

#include "platform/engine/core/Math.h"
#include "platform/engine/scene/Scene.h"
#include "platform/physics/Physics.h"

// The sampling directions: at most kMaxHullDirections unit vectors in rows of polar angle, filled
// on first use (58 of them).
constexpr int kMaxHullDirections = 60;
int GetHullDirectionCount();
const Engine::V3* GetHullDirections();

// The hull of the volume's support points (placed by matrix) grown by its margin, both times
// scale. Null when a support point or the hull cannot be made. Release with ReleaseConvexHull.
Physics::ConvexHull* BuildVolumeHull(const Physics::Volume* volume, float scale,
                                     const Engine::Matrix& matrix);

// An atomic (no frame yet) with the hull as geometry: shared vertices with averaged normals when
// smooth, else three vertices per triangle with the face's normal. Null for an empty hull.
Engine::Atomic* BuildHullGeometry(const Physics::ConvexHull* hull, bool smooth);

// A mesh of the volume in its own frame, added to world. Aggregates and grids give an invisible
// placeholder whose frame carries one child mesh per part. Null when nothing could be built.
Engine::Atomic* BuildBodyMesh(const Physics::Volume* volume, Engine::World* world,
                              Engine::Rgba colour);
// The white mesh of the body's volume, bound to the body so that its frame follows it.
Engine::Atomic* CreateBodyAtomic(Physics::Body* body, Engine::World* world);
// Takes a mesh of BuildBodyMesh or CreateBodyAtomic (with its parts) out of its world and frees
// it with its frames.
void DestroyBodyMesh(Engine::Atomic* atomic);

// Every material of the atomic's geometry gets the colour and the coefficients ambient 1.0,
// specular 1.0, diffuse 0.5.
void SetAtomicColour(Engine::Atomic* atomic, Engine::Rgba colour);

// A box of the half extents with the tolerance, density 1.
Physics::BodyDefinition* CreateBoxBodyDefinition(float x, float y, float z, float tolerance);

// Place the body through its frame (or directly, when it has none) and wake it in its context.
void SetBodyPosition(Physics::Body* body, float x, float y, float z);
// Replaces the rotation by angle radians about the axis; the position stays.
void SetBodyRotation(Physics::Body* body, float ax, float ay, float az, float angle);
// Activates the body when needed and, with a record of the active set, sets its velocity.
void SetBodyVelocity(Physics::Body* body, float vx, float vy, float vz);

// Removes and frees every joint, body and fixed volume of the world (not the world itself).
void ReleasePhysicsWorldContents(Physics::PhysicsWorld* world);
