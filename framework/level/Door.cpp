#include "framework/level/LevelObjects.h"

#include "framework/app/Framework.h"
#include "framework/level/GameWorld.h"
#include "framework/physics/PhysicsMeshes.h"
#include "platform/physics/Physics.h"

#include <cmath>

namespace {

// A leaf: a body of the definition with its display mesh in the engine world, added to the
// physics world and placed at the centre. Null, with nothing left behind, when the physics world
// has no room for it.
Physics::Body* CreateLeafBody(Physics::BodyDefinition* definition, Physics::PhysicsWorld* physics,
                              Engine::World* world, const Vec3& centre, Engine::Atomic** mesh) {
    Physics::Body* body = Physics::CreateBodyObject(definition);
    *mesh = BuildBodyMesh(Physics::GetBodyDefinitionVolume(definition), world, CDoor::LeafColour());
    if (*mesh)
        Physics::BindBodyToAtomic(*mesh, body); // its frame follows the body
    if (!Physics::AddPhysicsBody(Physics::GetPhysicsContext(physics), body, -1,
                                 CDoor::kBodyFlags)) {
        DestroyBodyMesh(*mesh);
        *mesh = nullptr;
        Physics::DestroyBodyObject(body);
        return nullptr;
    }
    SetBodyPosition(body, centre.x, centre.y, centre.z);
    return body;
}

} // namespace

void CDoor::Update(float) {
    if (!build)
        return;
    build = 0;
    const float s[2] = {1.0f, -1.0f};
    for (int i = 0; i < 2; ++i) {
        if (axis == 0) {
            leafCentre[i] = Vec3(0.0f, height / 2, s[i] * (width + kGap));
            hingeOffset[i] = Vec3(0.0f, 0.0f, s[i] * width);
        } else {
            leafCentre[i] = Vec3(s[i] * (width + kGap), height / 2, 0.0f);
            hingeOffset[i] = Vec3(s[i] * width, 0.0f, 0.0f);
        }
        leafCentre[i] += position;
    }
    for (int i = 0; i < 2; ++i)
        BuildLeaf(i);
}

bool CDoor::BuildLeaf(int i) {
    CGameWorld* level = Framework().world;
    if (!level || !level->physicsWorld || level->worldCount == 0)
        return false;
    const Vec3 half = axis == 0 ? Vec3(depth, height, width) : Vec3(width, height, depth);
    Physics::BodyDefinition* definition = CreateBoxBodyDefinition(half.x, half.y, half.z, 0.0f);
    leaves[i] = CreateLeafBody(definition, level->physicsWorld, level->worlds[0], leafCentre[i],
                               &meshes[i]);
    Physics::ReleaseBodyDefinition(definition); // the body holds it
    if (!leaves[i])
        return false;
    // The joint's x axis, about which the leaf turns, stands vertical.
    Engine::Matrix leafAnchor = Engine::RotationMatrix(Vec3(0.0f, 0.0f, 1.0f), 90.0f);
    Engine::Matrix worldAnchor = leafAnchor;
    leafAnchor.pos = hingeOffset[i];
    worldAnchor.pos = leafCentre[i] + hingeOffset[i];
    hinges[i] = Physics::CreatePhysicsJoint(Physics::JointHinge, leaves[i], leafAnchor, nullptr,
                                            worldAnchor);
    if (hinges[i]) {
        Physics::SetJointAngleLimit(hinges[i], true, float(M_PI) / 2);
        Physics::SetJointSpring(hinges[i], true, 0.0f, kSpringStiffness, kSpringDamping);
        if (Physics::AddPhysicsJoint(Physics::GetPhysicsContext(level->physicsWorld), hinges[i]))
            return true;
        Physics::ReleasePhysicsJoint(hinges[i]);
        hinges[i] = nullptr;
    }
    // A leaf without its hinge would fall: none then.
    DestroyBodyMesh(meshes[i]);
    meshes[i] = nullptr;
    Physics::DestroyBodyObject(leaves[i]);
    leaves[i] = nullptr;
    return false;
}

void CDoor::Release() {
    for (int i = 0; i < 2; ++i) {
        if (hinges[i])
            Physics::ReleasePhysicsJoint(hinges[i]);
        hinges[i] = nullptr;
        DestroyBodyMesh(meshes[i]);
        meshes[i] = nullptr;
        if (leaves[i])
            Physics::DestroyBodyObject(leaves[i]);
        leaves[i] = nullptr;
    }
}
