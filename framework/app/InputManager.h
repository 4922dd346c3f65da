#pragma once
// Keyboard, mouse and pad state: held keys, axes and one-shot latches, the mouse pointer, and the
// buffered mouse device behind it.

#include "framework/app/XmlSectionReader.h"

#include <cstdint>

namespace Platform {
class MouseInput;
class MouseDevice;
} // namespace Platform
namespace Engine {
struct Texture;
}

// The system mouse read once per frame through the buffered device.
class CDirectInputMouse {
public:
    // Acquisitions tried after a failed read; a device still lost after them is tried again on
    // the next poll.
    static constexpr int kMaxAcquireTries = 8;
    static constexpr unsigned kBufferSize = 64;

    CDirectInputMouse() = default;
    ~CDirectInputMouse();
    CDirectInputMouse(const CDirectInputMouse&) = delete;
    CDirectInputMouse& operator=(const CDirectInputMouse&) = delete;

    bool Create();
    void Poll();
    bool Release();
    void SetActive(bool on);

    Platform::MouseInput* input = nullptr;
    Platform::MouseDevice* device = nullptr;
    uint8_t leftChanged = 0;
    uint8_t rightChanged = 0;
    uint8_t leftState = 0;
    uint8_t rightState = 0;
    float dx = 0.0f;
    float dy = 0.0f;
    int32_t buffered = 1;

private:
    void PollBuffered();
    void PollImmediate();
    void Reacquire();
};

struct PointerVertex {
    float x, y;
    uint32_t colour;
    float u, v;
};

class CInputManager : public CXmlSectionReader {
public:
    static CInputManager* GetInstance();
    static void ReleaseInstance();

    bool StartElement(const char* name, const char** attributes) override;

    void AttachHandlers();
    // Creates the mouse device (not in mouse mode) and reads the pointer texture from
    // "MODELS/TEXTURES/": false, with the message, when it is missing.
    bool CreateMouse();
    void SetDirectInputActive(bool on);
    void CenterCursor();
    void Update(float dt);
    void RenderPointer();
    void ReleaseMouse();

    // The skeleton's handlers (keyboard slot 0, mouse slot 1, pad slot 2).
    static int KeyboardHandler(int event, void* param);
    static int MouseHandler(int event, void* param);
    static int PadHandler(int event, void* param);

    int HandleKey(bool down, int code);
    int HandleMouse(int event, float x, float y, float deltaX, float deltaY);
    int HandlePad(int event, float x, float y, uint32_t buttons);

    // Whether RenderPointer shows the pointer this frame; BuildPointerQuad fills the quad.
    bool PointerShown() const;
    void BuildPointerQuad();

    int32_t reserved = 0;
    float forwardAxis = 0.0f;
    float sideAxis = 0.0f;
    float turnAxis = 0.0f;
    int32_t cameraModeLatch = 0;
    int32_t spaceHeld = 0;
    int32_t insertLatch = 0;
    int32_t fixedCameraLatch = 0;
    int32_t leftControlHeld = 0;
    int32_t rightShiftHeld = 0;
    int32_t leftShiftHeld = 0;
    int32_t functionKeyLatches[12] = {};
    int32_t directInputActive = 1;
    int32_t mouseMode = 0;
    CDirectInputMouse* directInputMouse = nullptr;
    Engine::Texture* pointerTexture = nullptr; // "POINTER.BMP", owned
    uint16_t pointerIndices[6] = {2, 1, 0, 1, 3, 0};
    PointerVertex pointerVertices[4] = {};
    int32_t leftButton = 0;
    int32_t rightButton = 0;
    float mouseDeltaX = 0.0f;
    float mouseDeltaY = 0.0f;
    float mouseX = 0.0f;
    float mouseY = 0.0f;
    int32_t cursorRecentred = 0;

private:
    CInputManager() = default;
    ~CInputManager() override;
};
