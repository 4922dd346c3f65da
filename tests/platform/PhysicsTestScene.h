#pragma once
// A small physics scene for the physics tests: an engine world of given triangles as the fixed
// triangle-list volume of a physics world, and bodies made the way the framework makes them.

#include "platform/physics/Physics.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace PhysicsTest {

using Engine::Matrix;
using Engine::V3;
using Tri = std::array<V3, 3>;

inline Engine::World* MakeLevel(const std::vector<Tri>& tris) {
    Engine::World* level = Engine::CreateWorld();
    Engine::Geometry* g = Engine::CreateGeometry(int(tris.size() * 3), int(tris.size()), 0);
    for (size_t i = 0; i < tris.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            g->positions[i * 3 + size_t(k)] = tris[i][size_t(k)];
            g->triangles[i].v[k] = uint32_t(i * 3 + size_t(k));
        }
    }
    Engine::Sector s;
    s.geometry = g;
    level->sectors.push_back(s);
    return level;
}

// A square of half size h at height y.
inline std::vector<Tri> Floor(float y, float h) {
    return {Tri{V3(-h, y, -h), V3(h, y, -h), V3(h, y, h)}, Tri{V3(-h, y, -h), V3(h, y, h), V3(-h, y, h)}};
}

inline Matrix At(V3 p) {
    Matrix m;
    m.pos = p;
    Engine::MarkMatrixChanged(&m);
    return m;
}

inline Physics::BodyDefinition* BoxDefinition(V3 half, float mass, float tolerance = 0.001f,
                                              float friction = 1.0f, float bounce = 0.0f) {
    Physics::BodyDefinition* d = Physics::CreateBodyDefinition();
    Physics::Volume* v = Physics::GetBodyDefinitionVolume(d);
    Physics::InitBoxVolume(v, half.x, half.y, half.z);
    Physics::SetVolumeTolerance(v, tolerance);
    Physics::SetVolumeFriction(v, friction);
    Physics::SetVolumeRestitution(v, bounce);
    Physics::SetBodyMass(d, mass, 1);
    return d;
}

inline Physics::BodyDefinition* SphereDefinition(float radius, float mass, int fullInertia,
                                                 float friction = 1.0f) {
    Physics::BodyDefinition* d = Physics::CreateBodyDefinition();
    Physics::Volume* v = Physics::GetBodyDefinitionVolume(d);
    Physics::InitSphereVolume(v, radius);
    Physics::SetVolumeFriction(v, friction);
    Physics::SetBodyMass(d, mass, fullInertia);
    return d;
}

// A physics world over an engine world made of the triangles, with the level's friction.
struct Scene {
    explicit Scene(const std::vector<Tri>& tris, Physics::PhysicsWorldParams p = {}) {
        level = MakeLevel(tris);
        world = Physics::CreatePhysicsWorld(p);
        fixed = Physics::CreateVolume();
        Physics::InitWorldTriangleVolume(fixed, level);
        Physics::SetVolumeFriction(fixed, 10.0f);
        Physics::AddFixedVolume(world, fixed);
    }
    ~Scene() {
        for (Physics::PhysicsJoint* j : joints)
            Physics::ReleasePhysicsJoint(j);
        for (Physics::Body* b : bodies)
            Physics::DestroyBodyObject(b);
        Physics::DestroyVolume(fixed);
        Physics::DestroyPhysicsWorld(world);
        Engine::DestroyWorld(level);
    }
    Physics::PhysicsContext* Context() { return Physics::GetPhysicsContext(world); }
    // A body of the definition at p, added with flags 7; the definition's reference is dropped.
    Physics::Body* Add(Physics::BodyDefinition* d, V3 p, uint32_t flags = 7) {
        Physics::Body* b = Physics::CreateBodyObject(d);
        Physics::ReleaseBodyDefinition(d);
        Physics::SetBodyMatrix(b, At(p));
        Physics::AddPhysicsBody(Context(), b, -1, flags);
        bodies.push_back(b);
        return b;
    }
    void Run(float seconds, float dt) {
        for (float t = 0.0f; t < seconds; t += dt)
            Physics::StepPhysicsWorld(world, dt);
    }
    Engine::World* level = nullptr;
    Physics::PhysicsWorld* world = nullptr;
    Physics::Volume* fixed = nullptr;
    std::vector<Physics::Body*> bodies;
    std::vector<Physics::PhysicsJoint*> joints;
};

inline V3 PositionOf(const Physics::Body* b) { return Physics::GetBodyMatrix(b).pos; }

// Every test ends with nothing of the physics layer left alive.
class PhysicsFixture : public ::testing::Test {
protected:
    void TearDown() override {
        const Physics::PhysicsLiveCounts c = Physics::GetPhysicsLiveCounts();
        EXPECT_EQ(c.worlds, 0);
        EXPECT_EQ(c.volumes, 0);
        EXPECT_EQ(c.definitions, 0);
        EXPECT_EQ(c.bodies, 0);
        EXPECT_EQ(c.joints, 0);
        EXPECT_EQ(c.hulls, 0);
        EXPECT_EQ(c.bulletObjects, 0);
    }
};

} // namespace PhysicsTest
