#include "framework/app/StandardApplication.h"

#include "framework/app/Framework.h"
#include "framework/app/InputManager.h"
#include "framework/level/GameWorld.h"
#include "framework/level/Geometry.h"
#include "framework/level/Light.h"
#include "framework/view/FrameCounter.h"
#include "framework/view/GameFont.h"
#include "platform/app/Skeleton.h"
#include "platform/engine/render/Render.h"

#include <algorithm>
#include <cstdint>

using namespace Platform;

namespace {

// The engine layer's start-up steps, in order; the first that fails ends the list.
struct StartupStep {
    const char* name;
    bool (*run)();
};

const StartupStep kStartupSteps[] = {
    {"renderer", [] { return Engine::IsRendererStarted(); }},
};

const Engine::Rgba kBackground{88, 88, 110, 0};
constexpr float kNearClip = 0.1f;
constexpr float kFarClip = 3000.0f;

// Stands the camera back from the level's first world, looking at its centre.
void PlaceDefaultCamera(Engine::Camera* camera, const CGameWorld* world) {
    Engine::V3 centre{0.0f, 0.0f, 0.0f};
    float radius = 10.0f;
    if (world && world->worldCount > 0 && world->worlds[0]->bounding.radius > 0.0f) {
        centre = world->worlds[0]->bounding.center;
        radius = world->worlds[0]->bounding.radius;
    }
    const Engine::V3 eye = centre + Engine::V3(0.45f, 0.55f, -0.7f) * (radius * 1.6f);
    LookAtFrame(camera->frame, eye, centre);
    Engine::SetCameraFarClip(camera, std::max(kFarClip, radius * 8.0f));
}

} // namespace

CStandardApplication::CStandardApplication(const char* configFile) : m_configFile(configFile) {
    FrameworkState& f = Framework();
    f.mainWindow = nullptr;
    f.world = nullptr;
    f.camera = nullptr;
    f.font = nullptr;
    f.configurationError = false;
    f.debugLevel = 0;
}

CStandardApplication::~CStandardApplication() {
    if (m_charset)
        Engine::DestroyTexture(m_charset);
}

void CStandardApplication::SetWindowHandle(SDL_Window* window) {
    Framework().mainWindow = window;
}

int CStandardApplication::HandleEvent(int event, void* param) {
    switch (event) {
    case EventCameraSize: {
        Engine::Camera* camera = Framework().camera;
        const Rect* r = static_cast<const Rect*>(param);
        if (camera && r && r->w > 0 && r->h > 0)
            Engine::ResizeCamera(camera, r->w, r->h);
        return EventHandled;
    }
    case EventAttachInputDevices:
        return EventHandled;
    case EventAttachPlugins:
        return AttachEngineSteps() ? EventHandled : EventFailed;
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

bool CStandardApplication::AttachEngineSteps() {
    for (const StartupStep& step : kStartupSteps)
        if (!step.run())
            return false;
    return true;
}

bool CStandardApplication::CreateDebugCharset() {
    if (m_charset)
        return true;
    m_charset = ::CreateDebugCharset(m_charsetForeground, m_charsetBackground);
    return m_charset != nullptr;
}

bool CStandardApplication::MakeDefaultLights() {
    CGameWorld* world = Framework().world;
    if (!world || world->GetLightCount() > 0)
        return false;
    m_defaultLight1 = new CLight;
    if (m_defaultLight1->Create(CLight::Ambient, {}, {})) {
        float c[4] = {0.45f, 0.45f, 0.45f, 1.0f};
        m_defaultLight1->SetColour(c);
    }
    m_defaultLight2 = new CLight;
    if (m_defaultLight2->Create(CLight::Directional, {-174.0173f, 21.1665f, 247.28175f},
                                {66.62615f, -11.318087f, -8.299174f})) {
        float c[4] = {0.5f, 0.5f, 0.5f, 1.0f};
        m_defaultLight2->SetColour(c);
    }
    world->AddLight(m_defaultLight1);
    world->AddLight(m_defaultLight2);
    return true;
}

void CStandardApplication::MakeDefaultCamera() {
    FrameworkState& f = Framework();
    if (f.camera)
        return;
    const Settings& s = GetSettings();
    f.camera = Engine::CreateCameraWithRasters(s.width > 0 ? s.width : 640,
                                               s.height > 0 ? s.height : 480, true);
    if (!f.camera)
        return;
    Engine::SetCameraNearClip(f.camera, kNearClip);
    PlaceDefaultCamera(f.camera, f.world);
    if (f.world)
        f.world->AttachCamera(f.camera);
}

bool CStandardApplication::StartEngine(void* param) {
    if (!Platform::StartEngine(param)) {
        // The process ends with a failure code (the skeleton stops on this answer).
        ErrorOutput("Error initializing Quillomark.");
        return false;
    }
    ReadConfiguration();
    MakeDefaultLights();
    MakeDefaultCamera();
    FrameworkState& f = Framework();
    f.font = new CGameFont;
    if (f.camera)
        f.font->Load(f.camera);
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
    if (CFrameCounter* counter = CFrameCounter::GetInstance())
        counter->AddFrame(raw);
    RenderFrame();
}

void CStandardApplication::RenderFrame() {
    FrameworkState& f = Framework();
    Engine::Camera* camera = f.camera;
    if (camera)
        Engine::ClearCamera(camera, kBackground, 3);
    if (m_renderWorld && f.world)
        f.world->RenderWorlds();
    const bool began = camera && Engine::BeginCameraUpdate(camera);
    Render();
    if (f.debugLevel >= 1)
        if (CFrameCounter* counter = CFrameCounter::GetInstance())
            counter->Draw(f.font);
    CInputManager::GetInstance()->RenderPointer();
    if (began) {
        Engine::EndCameraUpdate(camera);
        Engine::ShowCameraRaster(camera);
    }
}

void CStandardApplication::ReleaseFramework() {
    FrameworkState& f = Framework();
    if (f.world) {
        if (f.camera)
            f.world->RemoveCamera(f.camera);
        if (m_defaultLight1)
            f.world->RemoveLight(m_defaultLight1);
        if (m_defaultLight2)
            f.world->RemoveLight(m_defaultLight2);
        f.world->ReleaseLevel();
        delete f.world;
        f.world = nullptr;
    }
    m_readLights.clear();
    if (f.camera) {
        Engine::DestroyCameraWithRasters(f.camera);
        f.camera = nullptr;
    }
    delete m_defaultLight1;
    delete m_defaultLight2;
    m_defaultLight1 = m_defaultLight2 = nullptr;
    delete f.font; // releases it
    f.font = nullptr;
    if (m_charset) {
        Engine::DestroyTexture(m_charset);
        m_charset = nullptr;
    }
    CInputManager* input = CInputManager::GetInstance();
    input->ReleaseMouse();
    CInputManager::ReleaseInstance();
    CFrameCounter::ReleaseInstance();
    Platform::StopEngine();
}
