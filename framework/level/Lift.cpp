/*
 * Moves a platform between two stops by shifting the anchor of a locked joint and letting the
 * physics carry the body along. Load builds clump, body and joint before the stops are known, and
 * PlacePlatform then brings body and anchor to p1. From there Update runs a cycle of four states,
 * in which the distance travelled gives the position. GetVelocity reads the same state and switch,
 * so it agrees with what Update last did.
 */
#include "framework/level/LevelObjects.h"

#include "framework/app/Framework.h"
#include "framework/level/GameWorld.h"
#include "framework/objects/GameClump.h"
#include "framework/physics/PhysicsMeshes.h"
#include "framework/physics/PhysicsModels.h"
#include "platform/engine/scene/Frame.h"
#include "platform/physics/Physics.h"

namespace {

Engine::Matrix At(const Vec3& p) {
    Engine::Matrix m = Engine::IdentityMatrix();
    m.pos = p;
    return m;
}

} // namespace

bool CLift::Load() {
    CGameWorld* world = Framework().world;
    if (!world || !world->physicsWorld) {
        ShowError("Can not create lift before any world.\nPlease put the 'Lift' elements after the "
                  "first 'World' element");
        return false;
    }
    // The model comes before the body, so a failure here has only the clump to undo.
    platformClump = new CGameClump;
    if (!platformClump->Load(kModelFile)) { // its message is shown
        delete platformClump;
        platformClump = nullptr;
        return false;
    }
    Physics::BodyDefinition* definition = CreateBoxBody(1.0f, 0.1f, 1.0f, 20.0f, 1.0f, 0.5f);
    body = Physics::CreateBodyObject(definition);
    Physics::ReleaseBodyDefinition(definition); // the body holds it
    platformClump->SetScale(1.0f);
    platformClump->physical = 1;
    // The platform's own frame, which the body moves.
    Engine::Frame* frame = Engine::CreateFrame();
    Engine::Atomic* atomic = platformClump->GetFirstAtomic();
    if (atomic)
        Engine::SetAtomicFrame(atomic, frame);
    Engine::SetClumpFrame(platformClump->clump, frame);
    if (atomic)
        Physics::BindBodyToAtomic(atomic, body);
    platformClump->body = body;
    world->AddClump(platformClump);
    Physics::PhysicsContext* context = Physics::GetPhysicsContext(world->physicsWorld);
    if (Physics::AddPhysicsBody(context, body, -1, kBodyFlags)) {
        // There is no second body, so the platform is locked to the world. position still has its
        // initial value, because Load runs before the attributes are read.
        joint = Physics::CreatePhysicsJoint(Physics::JointLockAll, body, Engine::IdentityMatrix(),
                                            nullptr, At(position));
        if (joint && Physics::AddPhysicsJoint(context, joint))
            return true;
    }
    ShowError("Can not add the lift's platform to the physics world.\nPlease increase the "
              "'Bodies' maxRegistered or the 'Joints' max value");
    Release();
    return false;
}

void CLift::PlacePlatform() {
    // The body jumps together with the anchor; otherwise the joint would have to drag it all the
    // way to p1.
    if (body)
        SetBodyPosition(body, position.x, position.y, position.z);
    if (joint)
        Physics::SetJointAnchor(joint, 1, At(position));
}

void CLift::Update(float dt) {
    // A switch that is off freezes the whole cycle, the waiting timer included, and it later
    // resumes where it stopped.
    if (switchObject && !switchObject->on)
        return;
    const float step = kSpeed * dt;
    switch (state) {
    case WaitingAtP1:
        timer += dt;
        // Only the state changes here: the first step is made in the next update, and the timer is
        // reset on arrival.
        if (timer > waitAtP1)
            state = MovingToP2;
        return;
    case WaitingAtP2:
        timer += dt;
        if (timer > waitAtP2)
            state = MovingToP1;
        return;
    case MovingToP2:
        travelled += step;
        // An overshoot is cut off: with length 4 and 3.98 travelled, a step of 0.04 gives 4.02,
        // which becomes 4. With equal stops the length is 0 and each move ends in its first
        // update.
        if (travelled >= travelLength) {
            travelled = travelLength;
            state = WaitingAtP2;
            timer = 0.0f;
        }
        break;
    case MovingToP1:
        travelled -= step;
        if (travelled <= 0.0f) {
            travelled = 0.0f;
            state = WaitingAtP1;
            timer = 0.0f;
        }
        break;
    default:
        return;
    }
    // From the distance travelled, so that the stops stay exactly at p1 and p2 whatever the
    // frame times.
    position = p1 + direction * travelled;
    if (joint)
        Physics::SetJointAnchor(joint, 1, At(position));
    // An inactive body is woken so that it follows the moving anchor.
    if (body && !Physics::IsPhysicsBodyActive(body))
        Physics::ActivatePhysicsBody(body);
}

void CLift::GetVelocity(Vec3* velocity) const {
    if (switchObject && !switchObject->on)
        *velocity = Vec3(); // stopped by its switch
    else if (state == MovingToP2)
        *velocity = direction * kSpeed;
    else if (state == MovingToP1)
        *velocity = direction * -kSpeed;
    else
        *velocity = Vec3();
}

void CLift::Release() {
    // The joint holds the body, so it goes first; the body goes last, after the clump that points
    // to it.
    if (joint)
        Physics::ReleasePhysicsJoint(joint);
    joint = nullptr;
    if (platformClump) {
        platformClump->Release(); // out of the level container too
        delete platformClump;
        platformClump = nullptr;
    }
    if (body)
        Physics::DestroyBodyObject(body);
    body = nullptr;
}
