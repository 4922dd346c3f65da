/*
 * Turns the XML elements of the physics section into body definitions and placed objects, and lets
 * the mouse drag such an object. StartElement sends each element to its reader according to two
 * section flags; the sphere and box readers fill a table of models, and the instance reader looks
 * a model up by name to join a clump and a body on one frame. The table is emptied when the
 * instances end, so models have to be read before the instances that use them. Dragging is
 * separate: UpdateDrag stores the grabbed body and the two ends of the pull, and RenderDrag draws
 * an arrow between them.
 */
#include "framework/physics/PhysicsModels.h"

#include "framework/app/Framework.h"
#include "framework/app/InputManager.h"
#include "framework/level/GameWorld.h"
#include "framework/level/Geometry.h"
#include "framework/objects/GameClump.h"
#include "framework/physics/PhysicsMeshes.h"
#include "framework/view/Camera.h"
#include "platform/app/Skeleton.h"

#include <cstdio>

using Engine::V3;

namespace {

// Returned by reference so that GetInstance and ReleaseInstance can both assign the one pointer.
CPhysicsModels*& Instance() {
    static CPhysicsModels* instance = nullptr;
    return instance;
}

// The first factor is 1 / 180, so 90 degrees becomes about 1.5708 radians.
constexpr float kDegreesToRadians = 0.0055555557f * 3.141592f;
constexpr float kArrowHead = 0.3f;
constexpr float kShaftWidth = 0.04f;
constexpr float kHeadWidth = 0.2f;
constexpr uint32_t kInstanceFlags =
    Physics::PhysicsBodyEnabled | Physics::PhysicsBodyActive | Physics::PhysicsBodyMayRest;

// Null until a world exists; ReadInstance turns that into a message for the user.
Physics::PhysicsWorld* LevelPhysicsWorld() {
    CGameWorld* world = Framework().world;
    return world ? world->physicsWorld : nullptr;
}

// Gives up an instance being made: the clump leaves the level, the body is destroyed.
void DiscardInstance(CGameClump* clump, Physics::Body* body) {
    // The clump has to leave the level before it is released, and be released before it is
    // deleted. This is also called for a clump that never got into the level, so RemoveClump must
    // cope with that.
    if (clump) {
        if (Framework().world)
            Framework().world->RemoveClump(clump);
        clump->Release();
        delete clump;
    }
    Physics::DestroyBodyObject(body);
}

} // namespace

Physics::BodyDefinition* CreateSphereBody(float radius, float mass, float slide, float bounce) {
    Physics::BodyDefinition* d = Physics::CreateBodyDefinition();
    Physics::Volume* v = Physics::GetBodyDefinitionVolume(d);
    Physics::InitSphereVolume(v, radius);
    Physics::SetVolumeRestitution(v, bounce);
    Physics::SetVolumeFriction(v, slide);
    // Set after the volume is initialised, because the inertia depends on the shape.
    Physics::SetBodyMass(d, mass, 1);
    return d;
}

Physics::BodyDefinition* CreateBoxBody(float dx, float dy, float dz, float mass, float slide,
                                       float bounce) {
    Physics::BodyDefinition* d = Physics::CreateBodyDefinition();
    Physics::Volume* v = Physics::GetBodyDefinitionVolume(d);
    Physics::InitBoxVolume(v, dx, dy, dz);
    // Spheres keep the tolerance they are created with; boxes get a small one here.
    Physics::SetVolumeTolerance(v, 0.001f);
    Physics::SetVolumeRestitution(v, bounce);
    Physics::SetVolumeFriction(v, slide);
    Physics::SetBodyMass(d, mass, 1);
    return d;
}

CPhysicsModels* CPhysicsModels::GetInstance() {
    if (!Instance())
        Instance() = new CPhysicsModels;
    return Instance();
}

// Deleting a null pointer does nothing, so this may be called without an instance. A later
// GetInstance makes a fresh one with an empty table.
void CPhysicsModels::ReleaseInstance() {
    delete Instance();
    Instance() = nullptr;
}

CPhysicsModels::~CPhysicsModels() {
    ReleaseModels();
}

void CPhysicsModels::ReleaseModels() {
    for (int i = 0; i < modelCount; ++i) {
        Physics::ReleaseBodyDefinition(models[i].definition);
        // Resetting the slot clears the released pointer along with the names.
        models[i] = Model();
    }
    modelCount = 0;
}

// The first match wins, so a second model with the same name can be stored but is not found.
const CPhysicsModels::Model* CPhysicsModels::FindModel(const char* name) const {
    for (int i = 0; i < modelCount; ++i)
        if (SameName(models[i].name, name))
            return &models[i];
    return nullptr;
}

bool CPhysicsModels::ReadSphere(const char** attributes) {
    if (modelCount >= kMaxModels)
        return false;
    // Filled as a local, so a failed read leaves the table as it was.
    Model m;
    const XmlAttribute list[] = {TextAt(0, "name", m.name, kNameSize),
                                 TextAt(1, "clumpFilename", m.clumpFile, kFileSize)};
    if (!ReadAttributes(attributes, "Sphere", list, 2, true))
        return false;
    // A sphere element has no size or mass attributes: each one gets radius 0.5, mass 30, friction
    // 1 and restitution 0.5.
    m.definition = CreateSphereBody(0.5f, 30.0f, 1.0f, 0.5f);
    // The copy hands the definition over to the table. Model has no destructor, so the local going
    // away does not release it.
    models[modelCount++] = m;
    return true;
}

bool CPhysicsModels::ReadBox(const char** attributes) {
    if (modelCount >= kMaxModels)
        return false;
    Model m;
    float dx = 0, dy = 0, dz = 0, mass = 0, slide = 0, bounce = 0;
    const XmlAttribute list[] = {TextAt(0, "name", m.name, kNameSize),
                                 TextAt(1, "clumpFilename", m.clumpFile, kFileSize),
                                 FloatAt(2, "dx", &dx),
                                 FloatAt(3, "dy", &dy),
                                 FloatAt(4, "dz", &dz),
                                 FloatAt(5, "mass", &mass),
                                 FloatAt(6, "slide", &slide),
                                 FloatAt(7, "bounce", &bounce)};
    if (!ReadAttributes(attributes, "Box", list, 8, true))
        return false;
    // The sizes are half extents: dx = 1 makes a box 2 wide.
    m.definition = CreateBoxBody(dx, dy, dz, mass, slide, bounce);
    models[modelCount++] = m;
    return true;
}

// Everything that can be refused without cleaning up is checked first. After the body exists, each
// failure goes through DiscardInstance.
bool CPhysicsModels::ReadInstance(const char** attributes) {
    char modelName[kNameSize] = {};
    V3 p, axis;
    float angle = 0.0f;
    const XmlAttribute list[] = {TextAt(0, "model", modelName, kNameSize),
                                 FloatAt(1, "px", &p.x),
                                 FloatAt(2, "py", &p.y),
                                 FloatAt(3, "pz", &p.z),
                                 FloatAt(4, "ox", &axis.x),
                                 FloatAt(5, "oy", &axis.y),
                                 FloatAt(6, "oz", &axis.z),
                                 FloatAt(7, "angle", &angle)};
    if (!ReadAttributes(attributes, "Instance", list, 8, true))
        return false;
    const Model* model = FindModel(modelName);
    if (!model || !model->definition)
        return false;
    // Bodies live in the level's physics world, which the first world file makes.
    Physics::PhysicsWorld* physics = LevelPhysicsWorld();
    if (!physics) {
        char message[512];
        std::snprintf(message, sizeof message,
                      "Can not create physics instance of '%s' before any world.\nPlease put "
                      "the 'Physics' section after the first 'World' element",
                      model->name);
        ShowError(message);
        return false;
    }

    Physics::Body* body = Physics::CreateBodyObject(model->definition);
    CGameClump* clump = new CGameClump;
    clump->SetName(model->name);
    if (!clump->Load(model->clumpFile)) { // the message is shown
        DiscardInstance(clump, body);
        return false;
    }
    clump->SetScale(1.0f);
    clump->physical = 1;
    // One frame serves both the clump and its first atomic. The body is bound to that atomic, so
    // moving the body moves the whole clump.
    Engine::Frame* frame = Engine::CreateFrame();
    Engine::Atomic* atomic = clump->GetFirstAtomic();
    if (atomic)
        Engine::SetAtomicFrame(atomic, frame);
    Engine::SetClumpFrame(clump->clump, frame);
    if (atomic)
        Physics::BindBodyToAtomic(atomic, body);
    clump->body = body;
    // The order matters: if the level refuses the clump, the body is not offered to the context.
    // If the context refuses the body, DiscardInstance takes the clump out of the level again.
    if (!Framework().world->AddClump(clump) ||
        !Physics::AddPhysicsBody(Physics::GetPhysicsContext(physics), body, -1, kInstanceFlags)) {
        DiscardInstance(clump, body);
        return false;
    }
    // Placed only now, because PlaceBody refreshes and wakes a body just when it is in a context.
    // The rotation may follow, since it keeps the position.
    SetBodyPosition(body, p.x, p.y, p.z);
    // With an angle of 0 the axis is not used, so it may then be left at zero.
    if (angle != 0.0f)
        SetBodyRotation(body, axis.x, axis.y, axis.z, angle * kDegreesToRadians);
    return true;
}

bool CPhysicsModels::StartElement(const char* name, const char** attributes) {
    if (SameName(name, "Models")) {
        inModels = 1;
        return true;
    }
    if (SameName(name, "Instances")) {
        inInstances = 1;
        return true;
    }
    // A model outside its section is refused, while an element with an unknown name is accepted
    // and ignored at the end.
    if (SameName(name, "Sphere"))
        return inModels && ReadSphere(attributes);
    if (SameName(name, "Box"))
        return inModels && ReadBox(attributes);
    if (SameName(name, "Instance"))
        return inInstances && ReadInstance(attributes);
    return true;
}

bool CPhysicsModels::EndElement(const char* name) {
    if (SameName(name, "Models")) {
        inModels = 0;
    } else if (SameName(name, "Instances")) {
        // The bodies keep their own references; the models end here, so that a later
        // "Instances" section finds none of them.
        ReleaseModels();
        inInstances = 0;
    }
    return true;
}

V3 CPhysicsModels::DragImpulse(const V3& pointer, const V3& grab) {
    // Proportional to the distance up to 5 units, then constant: 2 units pull with 400, 10 units
    // would give 2000 and are cut to 1000 in the same direction.
    V3 f = (pointer - grab) * kPullPerUnit;
    if (Engine::Length(f) > kMaxPull)
        f = Engine::Normalize(f) * kMaxPull;
    return f;
}

// Only forgets the pointers; neither the clump nor the body is owned here.
void CPhysicsModels::ResetDrag() {
    pickedClump = nullptr;
    pickedBody = nullptr;
    dragging = 0;
}

void CPhysicsModels::UpdateDrag(float) {
    if (!CInputManager::GetInstance()->leftControlHeld) {
        ResetDrag();
        return;
    }
    CCamera* camera = Framework().camera;
    if (!camera)
        return;
    // The first frame only takes hold. The pull begins with the next call, when there is a grabbed
    // point to measure from.
    if (!dragging) {
        V3 point, normal;
        CGameClump* clump = nullptr;
        if (!camera->Pick(&point, &normal, &clump) || !clump || !clump->body || !clump->GetFrame())
            return;
        dragging = 1;
        pickedClump = clump;
        pickedBody = clump->body;
        grabPoint = pointerPoint = point;
        Engine::Matrix inverse;
        Engine::InvertMatrix(&inverse, Engine::GetFrameLTM(clump->GetFrame()));
        // Kept in the clump's own space, so the grabbed spot can be found again after the body has
        // moved or turned.
        localGrabPoint = Engine::TransformPoint(inverse, point);
        return;
    }
    // Repeated on every call, because the body may have come to rest while it is held.
    if (!Physics::IsPhysicsBodyActive(pickedBody)) {
        Physics::ActivatePhysicsBody(pickedBody);
        Physics::SetPhysicsBodyEnabled(pickedBody, true);
    }
    Physics::ActiveRecord* record = Physics::GetActiveRecord(pickedBody);
    if (!record) {
        // The active set is full: said once, without stopping the frames; the body is let go
        // and may be grabbed again when there is room.
        if (!dynamicsReported) {
            // Stays set when the drag is reset, so the box does not come back on the next attempt.
            dynamicsReported = 1;
            Platform::ShowMessageBox(kErrorBoxTitle, "Dynamics not allocated");
        }
        ResetDrag();
        return;
    }
    V3 pointer;
    // If the pointer is over nothing, this frame has no pull, but the hold is kept.
    if (!camera->Pick(&pointer, nullptr, nullptr) || !pickedClump->GetFrame())
        return;
    grabPoint = Engine::TransformPoint(Engine::GetFrameLTM(pickedClump->GetFrame()), localGrabPoint);
    // Applied at the grabbed spot rather than at the centre, so an off-centre pull also turns the
    // body.
    Physics::ApplyBodyImpulse(record, DragImpulse(pointer, grabPoint), grabPoint);
    pointerPoint = pointer;
}

void CPhysicsModels::RenderDrag() {
    // Both ends are equal until the first pull, and an arrow of no length has no direction.
    if (!dragging || pointerPoint == grabPoint)
        return;
    const V3 d = Engine::Normalize(pointerPoint - grabPoint);
    const float length = Engine::Length(pointerPoint - grabPoint);
    // Swapping x and z with one sign changed gives a horizontal vector at right angles to d; the
    // cross product supplies the third axis.
    const V3 s1 = Engine::Normalize(V3(d.z, 0.0f, -d.x));
    const V3 s2 = Engine::Normalize(Engine::Cross(s1, d));
    // The two calls fill 12 vertices each. For a pull 2 units long the shaft is 1.7 from the
    // grabbed point, and the head runs back 0.3 from the pointer to meet it.
    BuildCrossedQuads(arrow, grabPoint, d, s1, s2, length - kArrowHead, kShaftWidth, 1.0f);
    BuildCrossedQuads(arrow + 12, pointerPoint, d, s1, s2, -kArrowHead, kHeadWidth, 0.0f);
    for (Engine::Im3DVertex& v : arrow)
        v.colour = kArrowColour;
    Engine::SetRenderState(Engine::StateCullMode, 1);
    Engine::SetRenderState(Engine::StateTextureRaster, 0);
    const Engine::Matrix identity;
    // The immediate vertices are ended only if they were begun.
    if (Engine::TransformImmediateVertices(arrow, 24, &identity, 24)) {
        Engine::RenderImmediatePrimitive(Engine::PrimTriList);
        Engine::EndImmediateVertices();
    }
    // Render state outlasts this call, so the cull mode is put back for whatever is drawn next.
    Engine::SetRenderState(Engine::StateCullMode, 2);
}
