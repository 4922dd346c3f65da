/*
 * Drives an application through the event codes that HandleEvent receives: engine start, idle
 * frames, resizing, activation and stop. StartEngine reads the configuration first, then supplies
 * default lights and a camera where none exist yet, and only then calls the derived class's Init.
 * Each idle event runs Frame, which advances the simulation by a capped time step and ends in
 * RenderFrame. The steps share their objects through the state returned by Framework(), and
 * ReleaseFramework takes these down once Terminate has run.
 */
#include "framework/app/StandardApplication.h"

#include "framework/app/Framework.h"
#include "framework/app/InputManager.h"
#include "framework/level/GameWorld.h"
#include "framework/level/Geometry.h"
#include "framework/level/Light.h"
#include "framework/objects/Character.h"
#include "framework/objects/CharacterProfile.h"
#include "framework/objects/ParticleSystem.h"
#include "framework/physics/PhysicsModels.h"
#include "framework/view/Camera.h"
#include "framework/view/FrameCounter.h"
#include "framework/view/GameFont.h"
#include "framework/view/Hud.h"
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

// Lambdas without captures convert to plain function pointers, so a further step needs just one
// more row here.
const StartupStep kStartupSteps[] = {
    {"renderer", [] { return Engine::IsRendererStarted(); }},
};

} // namespace

// The shared pointers start null because later code tests them to decide whether an object must be
// made or may be used. Only the pointer to configFile is kept, so its text must outlive the
// reading of the configuration.
CStandardApplication::CStandardApplication(const char* configFile) : m_configFile(configFile) {
    FrameworkState& f = Framework();
    f.mainWindow = nullptr;
    f.world = nullptr;
    f.camera = nullptr;
    f.font = nullptr;
    f.hud = nullptr;
    f.configurationError = false;
    f.debugLevel = 0;
}

CStandardApplication::~CStandardApplication() {
    // Still set only when ReleaseFramework has not run since the texture was made, as that method
    // nulls the pointer.
    if (m_charset)
        Engine::DestroyTexture(m_charset);
}

// Must follow construction, since the constructor resets the shared window to null.
void CStandardApplication::SetWindowHandle(SDL_Window* window) {
    Framework().mainWindow = window;
}

int CStandardApplication::HandleEvent(int event, void* param) {
    switch (event) {
    case EventCameraSize: {
        const Rect* r = static_cast<const Rect*>(param);
        // A null rectangle skips the camera, but the HUD is still told of the change.
        if (Framework().camera && r)
            Framework().camera->Resize(*r);
        if (Framework().hud)
            Framework().hud->OnResize();
        return EventHandled;
    }
    // Nothing is done here because StartEngine attaches the input handlers itself, after Init.
    case EventAttachInputDevices:
        return EventHandled;
    case EventAttachPlugins:
        return AttachEngineSteps() ? EventHandled : EventFailed;
    case EventStartEngine:
        return StartEngine(param) ? EventHandled : EventFailed;
    case EventStopEngine:
        // Terminate comes first so that the derived class can still reach the world, camera and
        // font while it cleans up.
        Terminate();
        ReleaseFramework();
        return EventHandled;
    case EventInitialise: {
        if (!InitialiseSkeleton())
            return EventFailed;
        Settings& s = GetSettings();
        // Each side is defaulted separately: a width of 800 with a height of 0 becomes 800 by 480.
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
        // The parameter serves as a flag here: any non-null pointer means active.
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
    // The leading :: selects the free function, which the member of the same name would otherwise
    // hide.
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
    // The application keeps ownership of both lights; ReleaseFramework removes them from the world
    // before deleting them.
    world->AddLight(m_defaultLight1);
    world->AddLight(m_defaultLight2);
    return true;
}

// Repeated calls return the same camera, so the configuration and MakeDefaultCamera can both ask
// for it.
CCamera* CStandardApplication::CreateMainCamera() {
    FrameworkState& f = Framework();
    if (!f.camera) {
        const Settings& s = GetSettings();
        f.camera = new CCamera(m_scale);
        f.camera->Create(s.width > 0 ? s.width : 640, s.height > 0 ? s.height : 480, true);
    }
    return f.camera;
}

void CStandardApplication::MakeDefaultCamera() {
    FrameworkState& f = Framework();
    if (f.camera)
        return;
    CreateMainCamera();
    if (f.world)
        f.world->AttachCamera(f.camera);
}

bool CStandardApplication::StartEngine(void* param) {
    if (!Platform::StartEngine(param)) {
        // The process ends with a failure code (the skeleton stops on this answer).
        ErrorOutput("Error initializing Quillomark.");
        return false;
    }
    // Has to precede the two defaults, which are made only if reading left the world without
    // lights or the camera unset.
    ReadConfiguration();
    MakeDefaultLights();
    MakeDefaultCamera();
    FrameworkState& f = Framework();
    f.font = new CGameFont;
    // Loading the font needs the engine camera, hence its place after MakeDefaultCamera.
    if (f.camera && f.camera->GetEngineCamera())
        f.font->Load(f.camera->GetEngineCamera());
    Init();
    CInputManager* input = CInputManager::GetInstance();
    input->AttachHandlers();
    input->CreateMouse();
    // The camera follows the first character.
    if (GetCharacterCount() > 0 && f.camera)
        f.camera->Follow(GetCharacter(0));
    return true;
}

void CStandardApplication::Frame() {
    const uint32_t now = GetMilliseconds();
    if (m_firstFrame) {
        // Makes the first elapsed time 0 instead of the whole clock reading.
        m_lastClock = now;
        m_firstFrame = false;
    }
    // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFFB to 5 it gives 10 ms.
    const uint32_t elapsed = now - m_lastClock;
    m_lastClock = now;
    // A fixed step, when the application asks for one, replaces the measured time.
    const float raw = m_fixedStep ? m_fixedStepTime : float(elapsed) * 0.001f;
    // After a 100 ms frame raw is 0.1 but dt is 0.0333, so the simulation slows down rather than
    // taking one large step. A fixed step is capped as well.
    const float dt = raw > kMaxFrameTime ? kMaxFrameTime : raw;

    CInputManager* input = CInputManager::GetInstance();
    input->Update(dt);
    CCamera* camera = Framework().camera;
    if (!Framework().paused) {
        // Clearing the latch as it is consumed makes one request advance one mode. While paused,
        // this block leaves both latches as they are.
        if (input->cameraModeLatch) {
            input->cameraModeLatch = 0;
            if (camera)
                camera->NextMode();
        }
        if (input->fixedCameraLatch) {
            input->fixedCameraLatch = 0;
            if (camera)
                camera->NextFixedCamera();
        }
        Update(dt);
    }
    // The level objects and the physics step run while paused too.
    if (Framework().world)
        Framework().world->Update(dt);
    if (Framework().hud)
        Framework().hud->Update(dt);
    if (camera)
        camera->Update(dt);
    if (!Framework().paused) {
        CPhysicsModels::GetInstance()->UpdateDrag(dt);
        UpdateImpactParticles(dt);
    }
    // The counter gets the uncapped time, so a slow frame counts at its full length.
    if (CFrameCounter* counter = CFrameCounter::GetInstance())
        counter->AddFrame(raw);
    RenderFrame();
}

void CStandardApplication::RenderFrame() {
    FrameworkState& f = Framework();
    CCamera* camera = f.camera;
    if (camera)
        camera->Clear();
    if (m_renderWorld && f.world)
        f.world->RenderWorlds();
    // The worlds are drawn before this call; everything from Render to the impact particles is
    // drawn after it and before EndUpdate. If it fails, those draws still run, but EndUpdate and
    // Present are skipped.
    const bool began = camera && camera->BeginUpdate();
    Render();
    // Levels add up: 1 draws the frame counter, 2 draws the world statistics too.
    if (f.debugLevel >= 1)
        if (CFrameCounter* counter = CFrameCounter::GetInstance())
            counter->Draw(f.font);
    if (f.debugLevel >= 2 && f.world)
        f.world->DrawStatistics(f.font);
    CInputManager::GetInstance()->RenderPointer();
    if (camera)
        camera->RenderOverlay();
    if (f.hud)
        f.hud->Render();
    CPhysicsModels::GetInstance()->RenderDrag();
    RenderImpactParticles();
    if (began) {
        camera->EndUpdate();
        camera->Present();
    }
}

// Order matters: whatever refers to an object goes before the object itself, and the engine stops
// last because textures and cameras are released through it.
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
    // Destroys the lights read from the configuration, which is possible only now that the world
    // referring to them is gone.
    m_readLights.clear();
    delete f.camera; // releases it
    f.camera = nullptr;
    delete m_defaultLight1;
    delete m_defaultLight2;
    m_defaultLight1 = m_defaultLight2 = nullptr;
    delete f.font; // releases it
    f.font = nullptr;
    delete f.hud;
    f.hud = nullptr;
    ReleaseCharacterProfiles();
    if (m_charset) {
        Engine::DestroyTexture(m_charset);
        // Keeps the destructor from destroying the texture a second time.
        m_charset = nullptr;
    }
    CPhysicsModels::ReleaseInstance();
    CInputManager* input = CInputManager::GetInstance();
    input->ReleaseMouse();
    CInputManager::ReleaseInstance();
    CFrameCounter::ReleaseInstance();
    Platform::StopEngine();
}
