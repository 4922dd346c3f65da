#include "framework/app/StandardApplication.h"

#include "framework/app/Framework.h"
#include "framework/app/InputManager.h"
#include "framework/level/GameWorld.h"
#include "platform/app/Skeleton.h"

#include <cstdint>

using namespace Platform;

CStandardApplication::CStandardApplication(const char* configFile) : m_configFile(configFile) {
    FrameworkState& f = Framework();
    f.mainWindow = nullptr;
    f.world = nullptr;
    f.configurationError = false;
    f.debugLevel = 0;
}

void CStandardApplication::SetWindowHandle(SDL_Window* window) {
    Framework().mainWindow = window;
}

int CStandardApplication::HandleEvent(int event, void* param) {
    switch (event) {
    case EventCameraSize:
        return EventHandled;
    case EventAttachInputDevices:
        return EventHandled;
    case EventAttachPlugins:
        return EventHandled;
    case EventStartEngine:
        return StartEngine(param) ? EventHandled : EventFailed;
    case EventStopEngine:
        Terminate();
        ReleaseFramework();
        return EventHandled;
    case EventInitialise: {
        if (!InitialiseSkeleton())
            return EventFailed;
        Settings& s = GetSettings();
        if (s.width == 0)
            s.width = 640;
        if (s.height == 0)
            s.height = 480;
        s.title = GetTitle();
        return EventHandled;
    }
    case EventIdle:
        if (!Framework().configurationError)
            Frame();
        return EventHandled;
    case EventActivate:
        Framework().active = param != nullptr;
        return EventHandled;
    default:
        return EventNotHandled;
    }
}

bool CStandardApplication::StartEngine(void* param) {
    if (!Platform::StartEngine(param)) {
        // The process ends with a failure code (the skeleton stops on this answer).
        ErrorOutput("Error initializing Quillomark.");
        return false;
    }
    ReadConfiguration();
    Init();
    CInputManager* input = CInputManager::GetInstance();
    input->AttachHandlers();
    input->CreateMouse();
    return true;
}

void CStandardApplication::Frame() {
    const uint32_t now = GetMilliseconds();
    if (m_firstFrame) {
        m_lastClock = now;
        m_firstFrame = false;
    }
    const uint32_t elapsed = now - m_lastClock;
    m_lastClock = now;
    const float raw = float(elapsed) * 0.001f;
    const float dt = raw > kMaxFrameTime ? kMaxFrameTime : raw;

    CInputManager* input = CInputManager::GetInstance();
    input->Update(dt);
    if (!Framework().paused) {
        if (input->cameraModeLatch)
            input->cameraModeLatch = 0;
        if (input->fixedCameraLatch)
            input->fixedCameraLatch = 0;
        Update(dt);
    }
    RenderFrame();
}

void CStandardApplication::RenderFrame() {
    Render();
    CInputManager::GetInstance()->RenderPointer();
}

void CStandardApplication::ReleaseFramework() {
    FrameworkState& f = Framework();
    if (f.world) {
        f.world->ReleaseLevel();
        delete f.world;
        f.world = nullptr;
    }
    CInputManager* input = CInputManager::GetInstance();
    input->ReleaseMouse();
    CInputManager::ReleaseInstance();
    Platform::StopEngine();
}
