/*
 * Collects mouse, keyboard and pad input in the fields of one shared instance. While mouseMode is
 * zero, the mouse is polled through its own device and Update turns the movement into a pointer
 * position; otherwise window events fill the same fields. Window mouse events are refused while
 * the device is active, so no movement counts twice. Static handlers take the platform's events
 * and pass them to the instance. The pointer is drawn here only for the polled mouse, since
 * creating that device hides the system cursor.
 */
#include "framework/app/InputManager.h"

#include "framework/app/Framework.h"
#include "framework/view/Camera.h"
#include "platform/app/Skeleton.h"
#include "platform/engine/render/Render.h"
#include "platform/engine/scene/Scene.h"
#include "platform/input/MouseDevice.h"

using namespace Platform;

namespace {

CInputManager* g_inputManager = nullptr;

} // namespace

// CDirectInputMouse

CDirectInputMouse::~CDirectInputMouse() {
    // A mouse that holds nothing is not released again, which would call ShowCursor once more.
    if (input || device)
        Release();
}

// Must start with nothing held, because input and device are overwritten; SetActive releases first
// for that reason. A failure returns at once and keeps what was already made until Release. Each
// failure also sets the configuration-error flag through ShowError.
bool CDirectInputMouse::Create() {
    Platform::ShowCursor(false);
    SDL_Window* window = Framework().mainWindow;
    input = MouseInput::Create(window);
    if (!input) {
        ShowError("Failed to create DirectInput component\n(forgot to set HWND on "
                  "CStandardApplication ?)");
        return false;
    }
    device = input->CreateMouseDevice();
    if (!device) {
        ShowError("Failed to create DirectInput mouse device");
        return false;
    }
    if (!device->SetDataFormat(MouseFormatExtended)) {
        ShowError("Failed to set data format on mouse");
        return false;
    }
    if (!device->SetCooperativeLevel(window, CooperativeExclusive | CooperativeForeground)) {
        ShowError("Failed to set cooperative level on mouse");
        return false;
    }
    if (buffered && !device->SetBufferSize(kBufferSize)) {
        ShowError("Failed to set property on mouse device");
        return false;
    }
    // Comes last, since DirectInput wants format, cooperative level and buffer size set before the
    // device is acquired. A failure is not checked here because polling tries again through
    // Reacquire.
    device->Acquire();
    return true;
}

void CDirectInputMouse::Poll() {
    if (!input || !device)
        return;
    if (buffered)
        PollBuffered();
    else
        PollImmediate();
}

// Tries again only while the device answers InputLost; any other result, even another error, ends
// the loop.
void CDirectInputMouse::Reacquire() {
    for (int i = 0; i < kMaxAcquireTries; ++i)
        if (device->Acquire() != InputLost)
            return;
}

// Adds up all movement since the last poll and reports a button as changed when its state differs
// from the one before the poll.
void CDirectInputMouse::PollBuffered() {
    const uint8_t leftBefore = leftState;
    const uint8_t rightBefore = rightState;
    dx = dy = 0.0f;
    leftChanged = rightChanged = 0;
    MouseRecord records[kBufferSize];
    unsigned count = kBufferSize;
    // The count goes in as the capacity and comes back as the number of records. On failure the
    // movement stays zero and the buttons keep their last state.
    if (device->GetBufferedData(records, &count) != InputOk) {
        Reacquire();
        return;
    }
    for (unsigned i = 0; i < count; ++i) {
        const MouseRecord& r = records[i];
        switch (r.object) {
        case MouseObjectX:
            // The record holds a signed step in an unsigned word, so 0xFFFFFFFF has to become -1
            // before it is turned into a float.
            dx += float(int32_t(r.data));
            break;
        case MouseObjectY:
            dy += float(int32_t(r.data));
            break;
        case MouseObjectButton0:
            leftState = (r.data & 0x80) ? 1 : 0;
            break;
        case MouseObjectButton0 + 1:
            rightState = (r.data & 0x80) ? 1 : 0;
            break;
        default:
            break;
        }
    }
    // Only the two end points are compared: a press and release within one batch leaves no change.
    leftChanged = leftState != leftBefore;
    rightChanged = rightState != rightBefore;
}

// Reads movement only; the button states and their change flags stay as they were.
void CDirectInputMouse::PollImmediate() {
    dx = dy = 0.0f;
    MouseState state;
    if (device->GetState(&state) != InputOk) {
        Reacquire();
        return;
    }
    dx = float(state.x);
    dy = float(state.y);
}

// The device goes before the input object that made it. Both pointers are cleared, so a second
// call finds nothing to release.
bool CDirectInputMouse::Release() {
    Platform::ShowCursor(true);
    if (device) {
        device->Release();
        device = nullptr;
    }
    if (input) {
        input->Release();
        input = nullptr;
    }
    dx = dy = 0.0f;
    return true;
}

// Releasing first means that switching on twice does not leave an old device behind.
void CDirectInputMouse::SetActive(bool on) {
    Release();
    if (on)
        Create();
}

// CInputManager

CInputManager* CInputManager::GetInstance() {
    if (!g_inputManager)
        g_inputManager = new CInputManager;
    return g_inputManager;
}

void CInputManager::ReleaseInstance() {
    delete g_inputManager;
    g_inputManager = nullptr;
}

CInputManager::~CInputManager() {
    // The mouse's destructor gives back its device, so no Release is needed here.
    delete directInputMouse;
    if (pointerTexture)
        Engine::DestroyTexture(pointerTexture);
}

bool CInputManager::StartElement(const char* name, const char** attributes) {
    if (SameName(name, "MouseMode"))
        return GetIntAttribute("Value", AttributeAt(attributes, 0), &mouseMode);
    return true;
}

void CInputManager::AttachHandlers() {
    SetInputHandler(KeyboardSlot, &CInputManager::KeyboardHandler);
    SetInputHandler(MouseSlot, &CInputManager::MouseHandler);
    SetInputHandler(PadSlot, &CInputManager::PadHandler);
}

// A nonzero mouseMode needs neither the device nor the pointer image. The answer reports only a
// missing image; a device that failed shows itself through the error flag.
bool CInputManager::CreateMouse() {
    if (mouseMode)
        return true;
    if (!directInputMouse)
        directInputMouse = new CDirectInputMouse;
    // Without a HUD the device is made at once; a HUD makes it when its intro ends.
    if (!Framework().hud)
        directInputMouse->Create();
    if (!pointerTexture) {
        Engine::SetImagePath("MODELS/TEXTURES/");
        pointerTexture = Engine::ReadTexture("POINTER.BMP", nullptr);
    }
    if (!pointerTexture) {
        ShowError("Texture not found : 'POINTER.BMP'");
        return false;
    }
    return true;
}

void CInputManager::SetDirectInputActive(bool on) {
    if (mouseMode || !directInputMouse)
        return;
    // From here on HandleMouse refuses window events, or accepts them again, whether or not the
    // device could be made.
    directInputActive = on ? 1 : 0;
    directInputMouse->SetActive(on);
}

// Does nothing while the device has the mouse or the window is inactive, when moving the cursor
// would disturb another program. In an 800 by 600 raster it goes to (400, 300).
void CInputManager::CenterCursor() {
    if (!mouseMode && directInputActive)
        return;
    if (!Framework().active)
        return;
    int w, h;
    GetRasterSize(&w, &h);
    SetCursorPosition(w / 2, h / 2);
    cursorRecentred = 1;
}

void CInputManager::Update(float) {
    // In this mode HandleMouse has already stored position and movement.
    if (mouseMode)
        return;
    if (directInputMouse) {
        directInputMouse->Poll();
        mouseDeltaX = directInputMouse->dx;
        mouseDeltaY = directInputMouse->dy;
        // Only changes are copied, so a button set by the pad stays held while the mouse button
        // rests. A press also drops the movement of that poll, so that a drag starts from rest.
        if (directInputMouse->leftChanged) {
            if (directInputMouse->leftState) {
                mouseDeltaX = mouseDeltaY = 0.0f;
                leftButton = 1;
            } else {
                leftButton = 0;
            }
        }
        if (directInputMouse->rightChanged) {
            if (directInputMouse->rightState) {
                mouseDeltaX = mouseDeltaY = 0.0f;
                rightButton = 1;
            } else {
                rightButton = 0;
            }
        }
    }
    int w, h;
    GetRasterSize(&w, &h);
    // The pointer stays at the centre in this mode, but the deltas are kept for whoever reads
    // them.
    if (GetCameraMode() == CameraModeFps) {
        mouseX = float(w / 2);
        mouseY = float(h / 2);
        return;
    }
    // Movement counts double, and the result is held within the raster, edges included. At x = 795
    // in a width of 800, a delta of 10 gives 815, which becomes 800.
    mouseX += 2.0f * mouseDeltaX;
    mouseY += 2.0f * mouseDeltaY;
    if (mouseX < 0.0f)
        mouseX = 0.0f;
    else if (mouseX > float(w))
        mouseX = float(w);
    if (mouseY < 0.0f)
        mouseY = 0.0f;
    else if (mouseY > float(h))
        mouseY = float(h);
}

bool CInputManager::PointerShown() const {
    const int mode = GetCameraMode();
    return !mouseMode && !Framework().paused && mode != CameraModeFps && mode != CameraModePath;
}

void CInputManager::BuildPointerQuad() {
    // The fraction is cut off so that the square lies on whole pixels: mouseX = 100.7 gives edges
    // at 92 and 108.
    const float x = float(int(mouseX));
    const float y = float(int(mouseY));
    // Corners: top-left, bottom-right, bottom-left, top-right. The triangles (2, 1, 0) and
    // (1, 3, 0) share the diagonal 0-1, so together they cover the square once.
    const float corners[4][4] = {{x - 8.0f, y - 8.0f, 0.0f, 0.0f},
                                 {x + 8.0f, y + 8.0f, 1.0f, 1.0f},
                                 {x - 8.0f, y + 8.0f, 0.0f, 1.0f},
                                 {x + 8.0f, y - 8.0f, 1.0f, 0.0f}};
    for (int i = 0; i < 4; ++i)
        pointerVertices[i] = {corners[i][0], corners[i][1], 0xFFFFFFFFu, corners[i][2],
                              corners[i][3]};
}

void CInputManager::RenderPointer() {
    if (!PointerShown())
        return;
    BuildPointerQuad();
    Engine::Camera* camera = Framework().camera ? Framework().camera->GetEngineCamera() : nullptr;
    // Matches the depth of the near plane, so a near clip of 0.5 gives 2. Without a camera, or
    // with a near clip that is not positive, 1 avoids a division by zero.
    const float recipZ = camera && camera->nearClip > 0.0f ? 1.0f / camera->nearClip : 1.0f;
    Engine::Im2DVertex quad[4];
    for (int i = 0; i < 4; ++i) {
        quad[i].x = pointerVertices[i].x;
        quad[i].y = pointerVertices[i].y;
        quad[i].z = Engine::GetNearScreenZ();
        quad[i].recipZ = recipZ;
        quad[i].colour = pointerVertices[i].colour;
        quad[i].u = pointerVertices[i].u;
        quad[i].v = pointerVertices[i].v;
    }
    // Without the depth test the pointer covers the scene, and without depth writes it leaves no
    // trace in the depth buffer. Both are switched on again below, while the blend modes stay as
    // set here.
    Engine::SetRenderState(Engine::StateZTest, 0);
    Engine::SetRenderState(Engine::StateZWrite, 0);
    Engine::SetRenderState(Engine::StateSrcBlend, Engine::BlendSrcAlpha);
    Engine::SetRenderState(Engine::StateDestBlend, Engine::BlendInvSrcAlpha);
    Engine::SetRenderState(Engine::StateTextureRaster, reinterpret_cast<intptr_t>(pointerTexture));
    Engine::RenderIm2DIndexedPrimitive(Engine::PrimTriList, quad, 4, pointerIndices, 6);
    Engine::SetRenderState(Engine::StateTextureRaster, 0);
    Engine::SetRenderState(Engine::StateZTest, 1);
    Engine::SetRenderState(Engine::StateZWrite, 1);
}

// Gives up the device but keeps the pointer texture, which the destructor destroys.
void CInputManager::ReleaseMouse() {
    if (mouseMode)
        return;
    if (directInputMouse) {
        directInputMouse->Release();
        delete directInputMouse;
        directInputMouse = nullptr;
    }
}

// Other events and a null parameter are left unhandled before the parameter is read.
int CInputManager::KeyboardHandler(int event, void* param) {
    if ((event != EventKeyDown && event != EventKeyUp) || !param)
        return EventNotHandled;
    return GetInstance()->HandleKey(event == EventKeyDown, static_cast<KeyStatus*>(param)->keyCode);
}

int CInputManager::MouseHandler(int event, void* param) {
    if (!param)
        return EventNotHandled;
    const MouseStatus* m = static_cast<const MouseStatus*>(param);
    return GetInstance()->HandleMouse(event, m->x, m->y, m->dx, m->dy);
}

int CInputManager::PadHandler(int event, void* param) {
    if (!param)
        return EventNotHandled;
    const PadStatus* p = static_cast<const PadStatus*>(param);
    return GetInstance()->HandlePad(event, p->x, p->y, p->buttons);
}

int CInputManager::HandleKey(bool down, int code) {
    // A function key sets its latch on press, F1 at index 0 and F12 at index 11. The release
    // counts as handled but leaves the latch set.
    if (code >= KeyF1 && code <= KeyF12) {
        if (down)
            functionKeyLatches[code - KeyF1] = 1;
        return EventHandled;
    }
    if (down) {
        switch (code) {
        case KeySpace:
            spaceHeld = 1;
            break;
        case 'c':
            cameraModeLatch = 1;
            break;
        case 'x':
            // Opposite keys share one axis, and the later press wins.
            turnAxis = -1.0f;
            break;
        case 'z':
            turnAxis = 1.0f;
            break;
        case KeyUp:
            forwardAxis = 1.0f;
            break;
        case KeyDown:
            forwardAxis = -1.0f;
            break;
        case KeyLeft:
            sideAxis = 1.0f;
            break;
        case KeyRight:
            sideAxis = -1.0f;
            break;
        case KeyPadInsert:
            insertLatch = 1;
            break;
        case KeyTab:
            fixedCameraLatch = 1;
            break;
        case KeyLeftShift:
            leftShiftHeld = 1;
            break;
        case KeyRightShift:
            rightShiftHeld = 1;
            break;
        case KeyLeftControl:
            leftControlHeld = 1;
            break;
        default:
            return EventNotHandled;
        }
        return EventHandled;
    }
    // A key whose code lies outside this range can be pressed but never released, so a new held
    // key must fall within it.
    if (code < KeySpace || code > KeyLeftControl)
        return EventNotHandled;
    switch (code) {
    case KeySpace:
        spaceHeld = 0;
        break;
    // These latches outlast the key, so their release changes nothing.
    case 'c':
    case KeyPadInsert:
        break;
    case 'x':
        // The axis is cleared only if it still holds this key's value. Press x, then z, then let
        // go of x: the axis stays at 1. A stick value such as 0.7 is kept as well.
        if (turnAxis == -1.0f)
            turnAxis = 0.0f;
        break;
    case 'z':
        if (turnAxis == 1.0f)
            turnAxis = 0.0f;
        break;
    case KeyUp:
        if (forwardAxis == 1.0f)
            forwardAxis = 0.0f;
        break;
    case KeyDown:
        if (forwardAxis == -1.0f)
            forwardAxis = 0.0f;
        break;
    case KeyLeft:
        if (sideAxis == 1.0f)
            sideAxis = 0.0f;
        break;
    case KeyRight:
        if (sideAxis == -1.0f)
            sideAxis = 0.0f;
        break;
    case KeyTab:
        // Unlike the other latches set by keys, this one ends with the release.
        fixedCameraLatch = 0;
        break;
    case KeyLeftShift:
        leftShiftHeld = 0;
        break;
    case KeyRightShift:
        rightShiftHeld = 0;
        break;
    case KeyLeftControl:
        leftControlHeld = 0;
        break;
    default:
        return EventNotHandled;
    }
    return EventHandled;
}

int CInputManager::HandleMouse(int event, float x, float y, float deltaX, float deltaY) {
    // The polled device already delivers this movement and these buttons.
    if (!mouseMode && directInputActive)
        return EventNotHandled;
    switch (event) {
    case EventLeftButtonDown:
        // A press drops earlier movement so that a drag starts from rest.
        mouseDeltaX = mouseDeltaY = 0.0f;
        leftButton = 1;
        break;
    case EventLeftButtonUp:
        leftButton = 0;
        break;
    case EventMouseMove:
        if (GetCameraMode() == CameraModeFps) {
            int w, h;
            GetRasterSize(&w, &h);
            // In this mode the movement is the distance from the centre: x = 410 in a width of 800
            // gives 10. That is a single step only if the cursor is put back to the centre in
            // between, as CenterCursor does.
            mouseDeltaX = x - float(w / 2);
            mouseDeltaY = y - float(h / 2);
        } else {
            mouseDeltaX = deltaX;
            mouseDeltaY = deltaY;
        }
        // The event's position is stored as it comes, without the clamping that Update applies.
        mouseX = x;
        mouseY = y;
        break;
    case EventRightButtonDown:
        mouseDeltaX = mouseDeltaY = 0.0f;
        rightButton = 1;
        break;
    case EventRightButtonUp:
        rightButton = 0;
        break;
    default:
        return EventNotHandled;
    }
    return EventHandled;
}

int CInputManager::HandlePad(int event, float x, float y, uint32_t buttons) {
    const int mode = GetCameraMode();
    const bool fps = mode == CameraModeFps;
    const bool freeMode = mode == CameraModeFree;
    switch (event) {
    case EventPadStick1:
        turnAxis = x;
        // Added to the delta rather than stored, so several stick events before the next reset
        // build up.
        if (fps)
            mouseDeltaY += 2.2f * y;
        return EventHandled;
    case EventPadStick2:
        // Values strictly between -0.6 and 0.6 count as rest. Larger ones pass unscaled, so the
        // axis jumps from 0 straight to about 0.6.
        forwardAxis = (y > -0.6f && y < 0.6f) ? 0.0f : y;
        sideAxis = (x > -0.6f && x < 0.6f) ? 0.0f : x;
        return EventHandled;
    case EventPadButtonDown:
        // The bits are tested in this order and only the first match acts: 0x4 together with 0x8
        // counts as 0x4. The first four imitate a drag with the left button, the next two one with
        // the right. In the fps mode those six are handled without effect.
        if (buttons & 0x4) {
            if (!fps) {
                // The free camera takes a larger step, and for the vertical pair one of the
                // opposite sign.
                mouseDeltaY = freeMode ? -8.0f : 2.0f;
                leftButton = 1;
            }
        } else if (buttons & 0x8) {
            if (!fps) {
                mouseDeltaY = freeMode ? 8.0f : -2.0f;
                leftButton = 1;
            }
        } else if (buttons & 0x1) {
            if (!fps) {
                mouseDeltaX = freeMode ? 8.0f : 2.0f;
                leftButton = 1;
            }
        } else if (buttons & 0x2) {
            if (!fps) {
                mouseDeltaX = freeMode ? -8.0f : -2.0f;
                leftButton = 1;
            }
        } else if (buttons & 0x40) {
            if (!fps) {
                mouseDeltaY = -10.0f;
                rightButton = 1;
            }
        } else if (buttons & 0x80) {
            if (!fps) {
                mouseDeltaY = 10.0f;
                rightButton = 1;
            }
        } else if (buttons & 0x1000) {
            functionKeyLatches[0] = 1;
        } else if (buttons & 0x2000) {
            spaceHeld = 1;
            leftButton = 1;
        } else if (buttons & 0x800) {
            leftShiftHeld = 1;
        } else if (buttons & 0x400) {
            cameraModeLatch = 1;
        } else {
            return EventNotHandled;
        }
        return EventHandled;
    case EventPadButtonUp: {
        // A drag's release clears its delta while it keeps the press's sign.
        float* delta = nullptr;
        float* other = nullptr;
        float sign = 0.0f;
        if (buttons & 0x4) {
            delta = &mouseDeltaY;
            // Has to match the sign set on press: in free mode -8 times -1 is positive, so the
            // release clears the delta.
            sign = freeMode ? -1.0f : 1.0f;
        } else if (buttons & 0x8) {
            delta = &mouseDeltaY;
            sign = freeMode ? 1.0f : -1.0f;
        } else if (buttons & 0x1) {
            delta = &mouseDeltaX;
            sign = 1.0f;
        } else if (buttons & 0x2) {
            delta = &mouseDeltaX;
            sign = -1.0f;
        }
        other = delta == &mouseDeltaY ? &mouseDeltaX : &mouseDeltaY;
        if (delta) {
            if (!fps) {
                // If the opposite button has since turned the delta round, the product is negative
                // and the newer drag keeps its movement.
                if (*delta * sign > 0.0f)
                    *delta = 0.0f;
                // The left button stays down while the other axis still moves. After 0x4 and then
                // 0x1, letting go of 0x4 clears only the vertical part.
                if (*other == 0.0f)
                    leftButton = 0;
            }
        } else if (buttons & (0x40 | 0x80)) {
            rightButton = 0;
            mouseDeltaY = 0.0f;
        } else if (buttons & 0x2000) {
            spaceHeld = 0;
            leftButton = 0;
        } else if (buttons & 0x800) {
            leftShiftHeld = 0;
        } else {
            // The releases of 0x1000 and 0x400 end here too, so the latches they set stay set.
            return EventNotHandled;
        }
        return EventHandled;
    }
    default:
        return EventNotHandled;
    }
}
