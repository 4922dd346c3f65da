/*
 * Drives the game camera: reads its settings from XML, moves it once per frame according to the
 * current mode, and draws what lies over the view. Update calls the handler of the mode, which
 * writes the camera's frame and returns whether the mode stays; a handler that switches mode
 * records the old one itself, and the new mode first runs on the next Update. That record is how
 * the FPS mode recognises its first frame. Create must have made the engine camera before a mode
 * can do anything. Mouse movement is taken from the input manager and cleared as it is used, and
 * Pick leaves its hit in members for the marker.
 */
#include "framework/view/Camera.h"

#include "framework/app/Framework.h"
#include "framework/app/InputManager.h"
#include "framework/level/GameWorld.h"
#include "framework/level/Geometry.h"
#include "framework/objects/GameClump.h"
#include "framework/view/GameFont.h"
#include "platform/app/Skeleton.h"
#include "platform/engine/spline/Spline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using Engine::V3;

namespace {

// Shared by the viewpoint name in RenderOverlay and the text of PrintInfo, so both appear in the
// same place.
constexpr float kInfoX = 0.1f;
constexpr float kInfoY = 0.82f;
constexpr float kInfoHeight = 0.04f;

// Camera mode by its config.xml name; 0 for an unknown name.
int ModeByName(const char* value) {
    // Zero means not found, so no mode constant may have the value 0. A missing attribute arrives
    // as null and also ends as 0.
    static const struct {
        const char* name;
        int mode;
    } kModes[] = {{"Free", CCamera::ModeFree},
                  {"Follow", CCamera::ModeFollow},
                  {"FPS", CCamera::ModeFps},
                  {"Path", CCamera::ModePath},
                  {"Fixed", CCamera::ModeFixed}};
    if (value)
        for (const auto& m : kModes)
            if (std::strcmp(value, m.name) == 0)
                return m.mode;
    return 0;
}

// x, y and z of an element, refused (with the message) at the first one missing.
bool ReadPoint(const char** attributes, const char* element, V3* out) {
    // Read into a local, so the caller's point is untouched when a coordinate is missing.
    V3 p;
    const XmlAttribute list[] = {FloatAt(0, "x", &p.x), FloatAt(1, "y", &p.y),
                                 FloatAt(2, "z", &p.z)};
    if (!ReadAttributes(attributes, element, list, 3))
        return false;
    *out = p;
    return true;
}

// The matrix with unit axes, its position kept.
Engine::Matrix NormalisedAxes(Engine::Matrix m) {
    // Takes out any scale of the object the matrix came from, which would otherwise distort the
    // view. Each axis is treated alone, so axes that are not at right angles stay that way.
    m.right = Engine::Normalize(m.right);
    m.up = Engine::Normalize(m.up);
    m.at = Engine::Normalize(m.at);
    Engine::MarkMatrixChanged(&m);
    return m;
}

// Reads and clears the input manager's mouse deltas.
void TakeDeltas(CInputManager* input, float* dx, float* dy) {
    *dx = input->mouseDeltaX;
    *dy = input->mouseDeltaY;
    // Cleared so that a movement counts once. A second call in the same frame gets zeros.
    input->mouseDeltaX = 0.0f;
    input->mouseDeltaY = 0.0f;
}

} // namespace

// ---- CCameraPath -------------------------------------------------------------------------------

CCameraPath::~CCameraPath() {
    Engine::DestroySpline(spline);
}

bool CCameraPath::Load(const char* fileName) {
    Engine::Spline* read = Engine::ReadSplineFile(fileName);
    // The old spline is freed only after the new one has been read, so a failed load keeps the
    // path usable.
    if (!read)
        return false;
    Engine::DestroySpline(spline);
    spline = read;
    return true;
}

bool CCameraPath::PointAt(float t, V3* point, V3* tangent) const {
    return spline && Engine::SplinePointAt(spline, t, Engine::kSplineSmooth, point, tangent);
}

// ---- CCamera -----------------------------------------------------------------------------------

CCamera::CCamera(float s)
    : scale(s), minDistance(kDefaultMinDistance * s), maxDistance(kDefaultMaxDistance * s),
      followDistance(3.0f * s), path(new CCameraPath) {}

// The engine camera is cloned, not shared, because each object destroys its own in Release.
// Members not listed here, among them the viewpoints and the switch sequence, start with their
// class defaults.
CCamera::CCamera(const CCamera& other)
    : CXmlSectionReader(), scale(other.scale), minVAngle(other.minVAngle),
      maxVAngle(other.maxVAngle), minDistance(other.minDistance), maxDistance(other.maxDistance),
      nearClip(other.nearClip), farClip(other.farClip), camera(Engine::CloneCamera(other.camera)),
      followDistance(other.followDistance), mode(other.mode), previousMode(other.previousMode) {}

CCamera::~CCamera() {
    Release();
}

bool CCamera::StartElement(const char* name, const char** attributes) {
    if (SameName(name, "Camera")) {
        // Each value takes effect as it is read; the first one missing refuses the rest.
        if (!GetFloatAttribute("nearClip", AttributeAt(attributes, 0), &nearClip)) {
            ShowMissingAttribute("nearClip", "Camera");
            return false;
        }
        Engine::SetCameraNearClip(camera, nearClip);
        if (!GetFloatAttribute("farClip", AttributeAt(attributes, 1), &farClip)) {
            ShowMissingAttribute("farClip", "Camera");
            return false;
        }
        Engine::SetCameraFarClip(camera, farClip);
        if (!GetFloatAttribute("fov", AttributeAt(attributes, 2), &fov)) {
            ShowMissingAttribute("fov", "Camera");
            return false;
        }
        return true;
    }
    if (SameName(name, "SwitchSequence")) {
        inSwitchSequence = 1;
        // A later sequence replaces an earlier one instead of adding to it.
        sequenceCount = 0;
        return true;
    }
    if (SameName(name, "Mode") && inSwitchSequence) {
        const char* value = GetTextAttribute("value", AttributeAt(attributes, 0));
        if (!value)
            return false;
        const int m = ModeByName(value);
        if (!m) {
            ShowError("Unrecognized camera mode.\nPlease fix the 'SwitchSequence' section in your "
                      "XML file");
            return false;
        }
        if (sequenceCount >= kMaxSequence)
            return false;
        switchSequence[sequenceCount++] = m;
        return true;
    }
    // Sets the mode directly, without touching the switch sequence or its index.
    if (SameName(name, "CameraMode")) {
        const int m = ModeByName(GetTextAttribute("mode", AttributeAt(attributes, 0)));
        if (!m) {
            ShowError(
                "Unrecognized camera mode.\nPlease fix the 'CameraMode' section in your XML file");
            return false;
        }
        mode = m;
        return true;
    }
    if (SameName(name, "Follow")) {
        // All four values are read before any is stored, so an incomplete element changes nothing.
        float v[4];
        const XmlAttribute list[] = {FloatAt(0, "minVAngle", &v[0]), FloatAt(1, "maxVAngle", &v[1]),
                                     FloatAt(2, "minDistance", &v[2]),
                                     FloatAt(3, "maxDistance", &v[3])};
        if (!ReadAttributes(attributes, "Follow", list, 4))
            return false;
        minVAngle = v[0];
        maxVAngle = v[1];
        // Distances follow the world scale; angles do not.
        minDistance = v[2] * scale;
        maxDistance = v[3] * scale;
        return true;
    }
    if (SameName(name, "Free")) {
        inFree = 1;
        return true;
    }
    if (SameName(name, "Fixed")) {
        inFixed = 1;
        // A default name by index, such as "Camera 0", which stands unless a Name element replaces
        // it.
        std::snprintf(nameBeingRead, sizeof nameBeingRead, "Camera %d", int(fixedCount));
        return true;
    }
    if (inFixed && SameName(name, "Name")) {
        const char* value = GetTextAttribute("value", AttributeAt(attributes, 0));
        if (!value)
            return false;
        std::snprintf(nameBeingRead, sizeof nameBeingRead, "%s", value);
        return true;
    }
    if (inFixed && SameName(name, "Position"))
        return ReadPoint(attributes, "Position", &positionBeingRead);
    // The target completes a viewpoint, so Name and Position have to come before it inside the
    // element; what follows it no longer affects this entry.
    if (inFixed && SameName(name, "Target")) {
        if (!ReadPoint(attributes, "Target", &targetBeingRead))
            return false;
        if (fixedCount >= kMaxFixed)
            return false;
        FixedViewpoint& v = fixed[fixedCount];
        v.frame = Engine::CreateFrame();
        std::snprintf(v.name, sizeof v.name, "%s", nameBeingRead);
        LookAtFrame(v.frame, positionBeingRead, targetBeingRead);
        // Counted only once the entry has its frame and name, so the other methods do not see a
        // half-made viewpoint.
        ++fixedCount;
        return true;
    }
    if (inFree && SameName(name, "InitialPosition")) {
        V3 p;
        if (!ReadPoint(attributes, "InitialPosition", &p))
            return false;
        // Without a camera the position is accepted but has no effect.
        if (Engine::Frame* frame = GetFrame()) {
            Engine::Matrix* m = Engine::GetFrameMatrix(frame);
            m->pos = p;
            Engine::MarkMatrixChanged(m);
            Engine::MarkFrameDirty(frame);
        }
        return true;
    }
    if (inFree && SameName(name, "InitialTarget")) {
        V3 target;
        if (!ReadPoint(attributes, "InitialTarget", &target))
            return false;
        Engine::Frame* frame = GetFrame();
        if (!frame)
            return false;
        // Uses the position the camera has now, so InitialPosition must come first to be taken
        // into account.
        const V3 position = Engine::GetFrameMatrix(frame)->pos;
        // With both points equal there is no direction to look in.
        if (target == position)
            return false;
        PlaceAndLookAt(position, target);
        return true;
    }
    return true;
}

bool CCamera::EndElement(const char* name) {
    if (SameName(name, "Free")) {
        inFree = 0;
    } else if (SameName(name, "Fixed")) {
        inFixed = 0;
    } else if (SameName(name, "SwitchSequence")) {
        inSwitchSequence = 0;
        // Checked at the closing tag, because only then is it known that no Mode element followed.
        if (sequenceCount == 0) {
            ShowError("Empty camera switch sequence.\nPlease fix the 'SwitchSequence' section in "
                      "your XML file");
            return false;
        }
    }
    return true;
}

bool CCamera::Create(int width, int height, bool zBuffer) {
    // A camera that already exists, for example from the copy constructor, is kept and only set up
    // again.
    if (!camera)
        camera = Engine::CreateCameraWithRasters(width, height, zBuffer);
    if (!camera)
        return false;
    Engine::SetCameraNearClip(camera, nearClip);
    Engine::SetCameraFarClip(camera, farClip);
    Engine::ResetFrameToIdentity(camera->frame);
    // The starting place. CombineReplace sets the position, and the half turn is then put in front
    // of it, so the camera turns on the spot rather than round the world's origin.
    Engine::TranslateFrame(camera->frame, V3(7.46f, 8.72f, -2.64f), Engine::CombineReplace);
    Engine::RotateFrame(camera->frame, V3(0.0f, 1.0f, 0.0f), 180.0f, Engine::CombinePreConcat);
    if (!crossHair) {
        Engine::SetImagePath("MODELS/TEXTURES/");
        crossHair = Engine::ReadTexture("TARGET.BMP", nullptr);
    }
    if (!crossHair) {
        ShowError("Texture not found : 'TARGET.BMP'");
        return false;
    }
    UpdateOverlayQuads();
    // Release deletes the path, so creating again after a release needs a new one.
    if (!path)
        path = new CCameraPath;
    if (!path->Load()) {
        // The Path mode is optional: the level runs on, and that mode hands over to FPS at once.
        Platform::ErrorOutput("Camera spline not found : 'models\\gyrewood\\spline.zbn'\n"
                              "The Path camera mode is not available");
    }
    return true;
}

// Pointers are nulled and counts reset, so this can run more than once, as it does when the
// destructor follows an explicit call. The character is not owned and is left alone.
void CCamera::Release() {
    if (camera) {
        Engine::DestroyCameraWithRasters(camera);
        camera = nullptr;
    }
    if (crossHair) {
        Engine::DestroyTexture(crossHair);
        crossHair = nullptr;
    }
    for (int i = 0; i < fixedCount; ++i) {
        Engine::DestroyFrame(fixed[i].frame);
        fixed[i].frame = nullptr;
    }
    fixedCount = 0;
    fixedIndex = 0;
    delete path;
    path = nullptr;
}

void CCamera::CopyViewFrom(const CCamera& other) {
    Engine::Camera* from = other.camera;
    // Copying from itself would be pointless, and both cameras must exist. Only the view is taken
    // over, not the mode or the angles of the controls.
    if (!camera || !from || camera == from)
        return;
    camera->nearClip = from->nearClip;
    camera->farClip = from->farClip;
    camera->fogDistance = from->fogDistance;
    Engine::SetObjectFrame(camera, from->frame);
    camera->projection = from->projection;
    camera->viewOffsetX = from->viewOffsetX;
    camera->viewOffsetY = from->viewOffsetY;
    camera->viewWindowX = from->viewWindowX;
    camera->viewWindowY = from->viewWindowY;
}

void CCamera::Follow(CGameClump* c) {
    character = c;
    // Remembers whether the character was hidden on purpose, so that leaving the FPS mode does not
    // reveal it.
    initiallyHidden = (c && !c->IsVisible()) ? 1 : 0;
}

void CCamera::NextMode() {
    if (sequenceCount <= 0)
        return;
    const int count = std::min<int>(sequenceCount, kMaxSequence);
    // At most one round: a sequence of nothing but Fixed entries without a viewpoint leaves the
    // mode as it is.
    int index = sequenceIndex;
    for (int tries = 0; tries < count; ++tries) {
        // With the sequence FPS, Fixed, Follow and no viewpoints, a call at index 0 passes over 1
        // and settles on 2.
        index = (index + 1) % count;
        if (switchSequence[index] == ModeFixed && fixedCount == 0)
            continue;
        // Stored only for an accepted entry, so a fruitless round does not lose the place.
        sequenceIndex = index;
        mode = switchSequence[index];
        return;
    }
}

void CCamera::NextFixedCamera() {
    if (fixedCount <= 0)
        return;
    // Wraps round: with three viewpoints, 2 is followed by 0. The place in the switch sequence
    // does not change, so NextMode goes on from where it was.
    fixedIndex = (fixedIndex + 1) % fixedCount;
    mode = ModeFixed;
}

void CCamera::Update(float dt) {
    if (!camera)
        return;
    // When a handler returns false it has already changed the mode and set previousMode; storing
    // the new mode here would hide the change from UpdateFps.
    bool stays = true;
    switch (mode) {
    case ModeFree: stays = UpdateFree(); break;
    case ModeFollow: stays = UpdateFollow(); break;
    case ModeFps: stays = UpdateFps(); break;
    case ModePath: stays = UpdatePath(dt); break;
    case ModeFixed: stays = UpdateFixed(); break;
    default: stays = false; break;
    }
    if (stays)
        previousMode = mode;
}

// Undoes the hiding done by the FPS mode. A character that was hidden when it was given to Follow
// stays hidden.
void CCamera::RestoreCharacter() {
    if (character && !initiallyHidden && !character->IsVisible())
        character->SetVisible(1);
}

// Returns false so that a handler can pass the result straight on to Update.
bool CCamera::FallBackToFree() {
    previousMode = mode;
    mode = ModeFree;
    return false;
}

bool CCamera::UpdateFree() {
    RestoreCharacter();
    CInputManager* input = CInputManager::GetInstance();
    // The deltas are taken only while a button is down.
    if (!input->leftButton && !input->rightButton)
        return true;
    float dx, dy;
    TakeDeltas(input, &dx, &dy);
    if (dx == 0.0f && dy == 0.0f)
        return true;
    if (input->leftButton) {
        // A movement of 10 counts turns the view by 2 degrees, or with CTRL held slides it by 1
        // unit at scale 1.
        if (!input->leftControlHeld)
            Rotate(dy * 0.2f, dx * 0.2f);
        else
            Pan(dx * scale * 0.1f, dy * scale * 0.1f);
    }
    // Not an alternative to the left button: with both held, the same deltas also move the camera
    // along its view.
    if (input->rightButton)
        Dolly(dy * scale * -0.1f);
    return true;
}

void CCamera::Rotate(float pitchStep, float yawStep) {
    Engine::Frame* frame = GetFrame();
    if (!frame)
        return;
    // Shortens the step so that the total stays within 89 degrees and the view cannot tip over: at
    // 85 a step of 10 becomes 4.
    pitchStep = std::clamp(freePitch + pitchStep, -89.0f, 89.0f) - freePitch;
    freePitch += pitchStep;
    const V3 pos = Engine::GetFrameMatrix(frame)->pos;
    // Post-concatenated rotations turn about the origin, so the camera is moved there first and
    // put back afterwards. Otherwise it would swing round the origin.
    Engine::TranslateFrame(frame, -pos, Engine::CombinePostConcat);
    // Pitch uses the camera's own right axis and yaw the world's vertical, which keeps the horizon
    // level however the two are mixed.
    Engine::RotateFrame(frame, Engine::GetFrameMatrix(frame)->right, -pitchStep,
                        Engine::CombinePostConcat);
    Engine::RotateFrame(frame, V3(0.0f, 1.0f, 0.0f), yawStep, Engine::CombinePostConcat);
    Engine::TranslateFrame(frame, pos, Engine::CombinePostConcat);
}

void CCamera::Pan(float a, float b) {
    Engine::Frame* frame = GetFrame();
    if (!frame)
        return;
    const Engine::Matrix* m = Engine::GetFrameMatrix(frame);
    // The steps are applied in the parent's space, so the camera's axes have to be spelled out;
    // normalising makes a step's length independent of the matrix.
    const V3 right = Engine::Normalize(m->right), up = Engine::Normalize(m->up);
    Engine::TranslateFrame(frame, right * a, Engine::CombinePostConcat);
    Engine::TranslateFrame(frame, up * b, Engine::CombinePostConcat);
}

void CCamera::Dolly(float d) {
    Engine::Frame* frame = GetFrame();
    if (!frame)
        return;
    const V3 at = Engine::Normalize(Engine::GetFrameMatrix(frame)->at);
    Engine::TranslateFrame(frame, at * d, Engine::CombinePostConcat);
}

bool CCamera::UpdateFollow() {
    Engine::Frame* target = character ? character->GetFrame() : nullptr;
    if (!target)
        return FallBackToFree();
    RestoreCharacter();
    CInputManager* input = CInputManager::GetInstance();
    if (input->leftButton) {
        float dx, dy;
        TakeDeltas(input, &dx, &dy);
        followYaw -= dx;
        // std::clamp needs its lower bound not to exceed the upper. If the settings have them
        // reversed, the maximum is raised: 10 and 5 pin the pitch at 10.
        followPitch = std::clamp(followPitch + dy, minVAngle, std::max(minVAngle, maxVAngle));
    }
    if (input->rightButton) {
        float dx, dy;
        TakeDeltas(input, &dx, &dy);
        // At scale 1, 25 counts change the distance by 1 unit. With both buttons down the block
        // above has taken the deltas, so the distance stays.
        followDistance = std::clamp(followDistance + dy * scale * 0.04f, minDistance,
                                    std::max(minDistance, maxDistance));
    }
    Engine::Frame* frame = GetFrame();
    // Points into the frame, so the reads below see the result of each rotation. The matrix is
    // rebuilt from the target every frame, which keeps rounding errors from adding up.
    Engine::Matrix* m = Engine::GetFrameMatrix(frame);
    *m = NormalisedAxes(Engine::GetFrameLTM(target));
    // Pre-concatenated, so the turns are about the camera's own axes while it still sits at the
    // target's position.
    Engine::RotateFrame(frame, V3(0.0f, 1.0f, 0.0f), followYaw, Engine::CombinePreConcat);
    Engine::RotateFrame(frame, V3(1.0f, 0.0f, 0.0f), followPitch, Engine::CombinePreConcat);
    const V3 at = Engine::Normalize(m->at);
    // The step back uses the direction after the rotations, which leaves the target ahead of the
    // camera. The raise along the up axis that follows lifts the view above the target's origin.
    Engine::TranslateFrame(frame, at * -followDistance, Engine::CombinePostConcat);
    const V3 up = Engine::Normalize(m->up);
    Engine::TranslateFrame(frame, up * scale, Engine::CombinePostConcat);
    Engine::MarkFrameDirty(frame);
    return true;
}

bool CCamera::UpdateFps() {
    Engine::Frame* body = character ? character->GetFrame() : nullptr;
    if (!body)
        return FallBackToFree();
    CInputManager* input = CInputManager::GetInstance();
    const bool entering = previousMode != ModeFps;
    // On the first frame the cursor may be anywhere; centring it and dropping the pending movement
    // keeps the character from being spun round.
    if (entering) {
        input->CenterCursor();
        input->mouseDeltaX = 0.0f;
        input->mouseDeltaY = 0.0f;
    }
    // The camera sits inside the character, whose mesh would block the view.
    if (!initiallyHidden && character->IsVisible())
        character->SetVisible(0);
    float dx, dy;
    TakeDeltas(input, &dx, &dy);
    if (dx != 0.0f) {
        // Turns the character's own frame, so it faces where the player looks: 10 counts turn it
        // by 5 degrees. The camera then takes its matrix from that frame.
        Engine::RotateFrame(body, V3(0.0f, 1.0f, 0.0f), dx * -0.5f, Engine::CombinePreConcat);
        followYaw = dx * -0.5f;
    }
    Engine::Frame* frame = GetFrame();
    Engine::Matrix* m = Engine::GetFrameMatrix(frame);
    *m = NormalisedAxes(Engine::GetFrameLTM(body));
    // Only the entering frame uses these fixed axes. From the next call on they come from the
    // character.
    if (entering) {
        m->right = V3(-1.0f, 0.0f, 0.0f);
        m->up = V3(0.0f, 1.0f, 0.0f);
        m->at = V3(0.0f, 0.0f, -1.0f);
    }
    // Pitch belongs to the camera alone and is kept between frames, since the matrix is taken
    // afresh from the character each time. The limit stops short of straight up and down.
    fpsPitch = std::clamp(fpsPitch + dy, -80.0f, 80.0f);
    const V3 pos = m->pos;
    // Moved to the origin and back, so the pitch turns the view in place.
    Engine::TranslateMatrix(m, -pos, Engine::CombinePostConcat);
    if (std::fabs(fpsPitch) > 0.01f)
        Engine::RotateMatrix(m, Engine::Normalize(m->right), fpsPitch, Engine::CombinePostConcat);
    Engine::TranslateMatrix(m, pos, Engine::CombinePostConcat);
    // Eye height of 1.6 units at scale 1, along the up axis after the pitch, so the eye shifts
    // slightly as the view tilts.
    Engine::TranslateMatrix(m, Engine::Normalize(m->up) * (1.6f * scale),
                            Engine::CombinePostConcat);
    Engine::OrthonormalizeMatrix(m);
    Engine::MarkFrameDirty(frame);
    // Back to the centre each frame, so the cursor does not run into the window's edge and turning
    // has no limit.
    input->CenterCursor();
    return true;
}

void CCamera::PlaceAndLookAt(const V3& position, const V3& target) {
    if (Engine::Frame* frame = GetFrame())
        LookAtFrame(frame, position, target);
}

bool CCamera::UpdatePath(float dt) {
    V3 position, look;
    // Looks at the point 0.02 further along the spline, so the view follows the direction of
    // flight. If either point fails, the camera is not moved.
    if (path && path->PointAt(pathParameter, &position, nullptr) &&
        path->PointAt(pathParameter + 0.02f, &look, nullptr))
        PlaceAndLookAt(position, look);
    else
        pathParameter = 0.9f; // no spline: the flight is over at once
    // Half of dt per call, so going from 0 to 0.9 takes a total dt of 1.8.
    pathParameter += dt * 0.025f * 20.0f;
    if (pathParameter < 0.9f)
        return true;
    // Recorded so that UpdateFps sees a mode other than its own and treats its next call as
    // entering.
    previousMode = ModePath;
    mode = ModeFps;
    return false;
}

bool CCamera::UpdateFixed() {
    // Covers an index without a viewpoint, for example when Fixed was set as the mode but none was
    // read.
    if (fixedIndex >= fixedCount || fixedIndex < 0 || !fixed[fixedIndex].frame) {
        previousMode = ModeFixed;
        mode = ModeFree;
        return false;
    }
    Engine::Frame* frame = GetFrame();
    // A copy of the viewpoint's matrix is adjusted, so the stored viewpoint itself does not
    // change.
    Engine::Matrix* m = Engine::GetFrameMatrix(frame);
    *m = NormalisedAxes(*Engine::GetFrameMatrix(fixed[fixedIndex].frame));
    Engine::OrthonormalizeMatrix(m);
    Engine::MarkFrameDirty(frame);
    return true;
}

// Casts a ray through the mouse position into the level. On a miss the outputs and the stored hit
// are left as they were; on a hit each output is optional.
bool CCamera::Pick(V3* point, V3* normal, CGameClump** clump) {
    CGameWorld* world = Framework().world;
    if (!camera || !world)
        return false;
    const CInputManager* input = CInputManager::GetInstance();
    V3 from, to;
    Engine::CameraPixelRay(camera, input->mouseX, input->mouseY, &from, &to);
    float distance = 0.0f;
    V3 hitNormal;
    CGameClump* hitClump = nullptr;
    if (!world->RayTest(from, to, true, &distance, &hitNormal, &hitClump))
        return false;
    // The distance is a fraction of the ray: 0.25 on a ray 100 units long is a hit 25 units from
    // its start.
    pickPoint = from + (to - from) * distance;
    pickNormal = hitNormal;
    if (point)
        *point = pickPoint;
    if (normal)
        *normal = pickNormal;
    if (clump)
        *clump = hitClump;
    return true;
}

void CCamera::Resize(const Platform::Rect& rect) {
    // A window without area, as when minimised, would give an empty raster and is ignored.
    if (!camera || rect.w <= 0 || rect.h <= 0)
        return;
    Engine::ResizeCamera(camera, rect.w, rect.h);
    // View window 1.0 (a quarter turn across) at an aspect ratio of 4:3.
    Engine::SetCameraViewWindow(camera, 1.0f, 1.0f / 1.3333334f);
    UpdateOverlayQuads();
}

void CCamera::Clear() {
    if (camera)
        Engine::ClearCamera(camera, background, 3);
}

bool CCamera::BeginUpdate() {
    // False when there is no camera or the engine refuses; drawing and EndUpdate belong only after
    // a true result.
    return camera && Engine::BeginCameraUpdate(camera);
}

void CCamera::EndUpdate() {
    if (camera)
        Engine::EndCameraUpdate(camera);
}

void CCamera::Present() {
    if (camera)
        Engine::ShowCameraRaster(camera);
}

void CCamera::UpdateOverlayQuads() {
    // Needs the raster for its size, so Create and Resize call this once the raster has its
    // dimensions.
    if (!camera || !camera->raster)
        return;
    const float w = float(camera->raster->width);
    const float h = float(camera->raster->height);
    // The corners follow the raster before the quad is built, so a resize shows at once.
    const float corners[4][2] = {{0, 0}, {w, h}, {0, h}, {w, 0}};
    // Only the position columns are written; the last two hold the texture coordinates and stay as
    // they are. overlayIndices depends on this corner order.
    for (int i = 0; i < 4; ++i) {
        m_overlayTemplate[i][0] = corners[i][0];
        m_overlayTemplate[i][1] = corners[i][1];
    }
    for (int i = 0; i < 4; ++i) {
        Engine::Im2DVertex& v = overlayVertices[i];
        v.x = m_overlayTemplate[i][0];
        v.y = m_overlayTemplate[i][1];
        v.u = m_overlayTemplate[i][2];
        v.v = m_overlayTemplate[i][3];
        v.z = Engine::GetNearScreenZ();
        v.recipZ = 1.0f / camera->nearClip - 0.1f; // not read by our renderer
        v.colour = 0xFFFFFFFFu;
    }
}

void CCamera::RenderOverlay() {
    if (Framework().paused || !camera)
        return;
    if (mode == ModeFixed && fixedIndex >= 0 && fixedIndex < fixedCount && Framework().font)
        Framework().font->Print(fixed[fixedIndex].name, kInfoX, kInfoY, kInfoHeight);
    if (mode == ModeFps) {
        // Without depth the cross hair lies over everything and leaves no trace in the depth
        // buffer. Both states are set back below for the next drawing.
        Engine::SetRenderState(Engine::StateZTest, 0);
        Engine::SetRenderState(Engine::StateZWrite, 0);
        Engine::SetRenderState(Engine::StateTextureRaster, reinterpret_cast<intptr_t>(crossHair));
        Engine::RenderIm2DIndexedPrimitive(Engine::PrimTriList, overlayVertices, 4,
                                           overlayIndices, 6);
        Engine::SetRenderState(Engine::StateTextureRaster, 0);
        Engine::SetRenderState(Engine::StateZTest, 1);
        Engine::SetRenderState(Engine::StateZWrite, 1);
    }
}

void CCamera::PrintInfo(CGameFont* font) {
    // The Fixed mode has no format: its text stays empty here, and RenderOverlay prints the
    // viewpoint's name.
    const char* format = nullptr;
    switch (mode) {
    case ModeFree: format = "Free camera at %2.2f %2.2f %2.2f"; break;
    case ModeFollow: format = "Follow camera at %2.2f %2.2f %2.2f"; break;
    case ModeFps: format = "FPS camera at %2.2f %2.2f %2.2f"; break;
    case ModePath: format = "Path camera at %2.2f %2.2f %2.2f"; break;
    default: break;
    }
    char text[128] = "";
    if (format && GetFrame()) {
        const V3 p = Engine::GetFrameLTM(GetFrame()).pos;
        std::snprintf(text, sizeof text, format, double(p.x), double(p.y), double(p.z));
    }
    if (font)
        font->Print(text, kInfoX, kInfoY, kInfoHeight);
    // Called for what it stores rather than for its outputs: the marker is drawn from pickPoint
    // and pickNormal, and only after a hit.
    if (Framework().debugLevel >= 3 && Pick(nullptr, nullptr, nullptr))
        DrawPickMarker();
}

void CCamera::DrawPickMarker() {
    const V3 n = Engine::Normalize(pickNormal);
    // For a floor with normal (0, 1, 0), crossing with the vertical would give a zero vector, so
    // the x axis is used instead: a = (0, 0, -1) and b = (-1, 0, 0), both lying in the surface.
    const V3 reference = n.y >= 0.6f ? V3(1.0f, 0.0f, 0.0f) : V3(0.0f, 1.0f, 0.0f);
    const V3 a = Engine::Normalize(Engine::Cross(n, reference));
    const V3 b = Engine::Normalize(Engine::Cross(n, a));
    Engine::Im3DVertex v[12];
    // Starts at the hit and stands 0.5 units out of the surface along its normal, so it shows
    // which way the surface faces.
    BuildCrossedQuads(v, pickPoint, n, a, b, 0.5f, 1.0f, 0.0f);
    for (Engine::Im3DVertex& vertex : v)
        vertex.colour = 0xB040FF40u;
    Engine::SetRenderState(Engine::StateTextureRaster, 0);
    Engine::SetRenderState(Engine::StateCullMode, 1);
    if (Engine::TransformImmediateVertices(v, 12, nullptr, 0)) {
        Engine::RenderImmediatePrimitive(Engine::PrimTriList);
        Engine::EndImmediateVertices();
    }
    Engine::SetRenderState(Engine::StateCullMode, 2);
}
