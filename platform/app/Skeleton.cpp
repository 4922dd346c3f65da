/*
 * Runs the window and the message loop on SDL2 around one state object shared by all the
 * functions. SDL events and scripted ones pass through the same Send functions to the
 * application's handler, an input handler or the raw mouse listener. The event handler must be set
 * before OpenApplication, which sends EventInitialise through it and expects SDL to be started by
 * the time it answers. RunApplication then starts the engine, delivers events and idle frames
 * until the quit flag is set, and shuts down.
 */
#include "platform/app/Skeleton.h"

#include "platform/engine/render/Render.h"

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace Platform {

namespace {

constexpr uint32_t kInactiveTimerMs = 20;

struct SkeletonState {
    EventHandler handler = nullptr;
    EventHandler inputHandlers[3] = {};
    Settings settings;
    RunOptions options;
    SDL_Window* window = nullptr;
    bool sdlStarted = false;
    bool headless = false;
    bool active = false;
    bool quit = false;
    long frames = 0;
    size_t scriptNext = 0;
    uint32_t scriptStart = 0;
    long framesAfterScript = 0;
    SimulatedClock* clock = nullptr;
    std::vector<std::string> messages;
    bool cursorShown = true;
    int cursorX = 0, cursorY = 0;
    RawMouseListener mouseListener = nullptr;
    void* mouseUser = nullptr;
    void (*engineStopHook)() = nullptr;
};

SkeletonState g;

// A variable that is set but empty counts as no display.
bool HasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

int SendInput(int slot, int event, void* param) {
    EventHandler h = g.inputHandlers[slot];
    return h ? h(event, param) : EventNotHandled;
}

void SendRawMouse(const RawMouseEvent& e) {
    if (g.mouseListener)
        g.mouseListener(g.mouseUser, e);
}

// Repeated values are dropped, so the focus event SDL may send for a new window does not announce
// again what OpenApplication has already announced.
void SetActive(bool on) {
    if (g.active == on)
        return;
    g.active = on;
    SendRawMouse({RawMouseEvent::Focus, 0, 0, 0, on, 0});
    SendEvent(EventActivate, reinterpret_cast<void*>(static_cast<intptr_t>(on ? 1 : 0)));
}

// The settings change before the event goes out, so a handler that reads them sees the new size.
// The rectangle lives just for the duration of the call.
void Resize(int w, int h) {
    g.settings.width = w;
    g.settings.height = h;
    Rect r{0, 0, w, h};
    SendEvent(EventCameraSize, &r);
}

void SendKey(bool down, int sdlKey) {
    int code = TranslateKey(sdlKey);
    if (code < 0)
        return;
    KeyStatus ks{code};
    SendInput(KeyboardSlot, down ? EventKeyDown : EventKeyUp, &ks);
}

void SendMouseButton(int button, bool down, int x, int y) {
    int event;
    if (button == 0)
        event = down ? EventLeftButtonDown : EventLeftButtonUp;
    else if (button == 1)
        event = down ? EventRightButtonDown : EventRightButtonUp;
    else
        event = -1;
    // The raw listener hears of each button passed in, while the middle one has no application
    // event and stops here.
    SendRawMouse({RawMouseEvent::Button, 0, 0, button, down, 0});
    if (event >= 0) {
        MouseStatus ms{float(x), float(y), 0.0f, 0.0f};
        SendInput(MouseSlot, event, &ms);
    }
}

void SendMouseMove(int x, int y, int dx, int dy) {
    SendRawMouse({RawMouseEvent::Motion, dx, dy, 0, false, 0});
    MouseStatus ms{float(x), float(y), float(dx), float(dy)};
    SendInput(MouseSlot, EventMouseMove, &ms);
}

int SdlButton(uint8_t b) {
    switch (b) {
    case SDL_BUTTON_LEFT:
        return 0;
    case SDL_BUTTON_RIGHT:
        return 1;
    case SDL_BUTTON_MIDDLE:
        return 2;
    default:
        return -1;
    }
}

void DispatchSdl(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT:
        g.quit = true;
        break;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            SetActive(true);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            SetActive(false);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            Resize(e.window.data1, e.window.data2);
            break;
        case SDL_WINDOWEVENT_CLOSE:
            g.quit = true;
            break;
        default:
            break;
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        SendKey(e.type == SDL_KEYDOWN, e.key.keysym.sym);
        break;
    case SDL_MOUSEMOTION:
        SendMouseMove(e.motion.x, e.motion.y, e.motion.xrel, e.motion.yrel);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        int b = SdlButton(e.button.button);
        if (b >= 0)
            SendMouseButton(b, e.type == SDL_MOUSEBUTTONDOWN, e.button.x, e.button.y);
        break;
    }
    case SDL_MOUSEWHEEL:
        SendRawMouse({RawMouseEvent::Wheel, 0, e.wheel.y, 0, false, 0});
        break;
    default:
        break;
    }
}

void DispatchScript(const ScriptEvent& s) {
    switch (s.kind) {
    case ScriptEvent::KeyDown:
    case ScriptEvent::KeyUp:
        SendKey(s.kind == ScriptEvent::KeyDown, s.code);
        break;
    case ScriptEvent::MouseMove:
        SendMouseMove(s.x, s.y, s.dx, s.dy);
        break;
    case ScriptEvent::LeftDown:
    case ScriptEvent::LeftUp:
        SendMouseButton(0, s.kind == ScriptEvent::LeftDown, s.x, s.y);
        break;
    case ScriptEvent::RightDown:
    case ScriptEvent::RightUp:
        SendMouseButton(1, s.kind == ScriptEvent::RightDown, s.x, s.y);
        break;
    case ScriptEvent::Activate:
        SetActive(s.code != 0);
        break;
    case ScriptEvent::Resize:
        Resize(s.x, s.y);
        break;
    case ScriptEvent::LoseMouse:
        SendRawMouse({RawMouseEvent::Lost, 0, 0, 0, false, s.code});
        break;
    case ScriptEvent::Quit:
        g.quit = true;
        break;
    }
}

// Unsigned subtraction stays right when the millisecond counter wraps round to zero.
uint32_t ScriptTime() {
    return GetMilliseconds() - g.scriptStart;
}

bool ScriptPending() {
    return g.scriptNext < g.options.script.size();
}

// Milliseconds until the next scripted event (0 when due).
uint32_t ScriptDelay() {
    // The index is not checked here, so call this just while ScriptPending is true. An event at
    // 500 gives 20 when the script time is 480.
    uint32_t at = g.options.script[g.scriptNext].at;
    uint32_t t = ScriptTime();
    return at > t ? at - t : 0;
}

// Delivers one due event, scripted or from SDL. False when none is due.
bool DeliverOne() {
    // Scripted events go before SDL's and strictly in list order. An entry placed behind a later
    // one would wait for it, which is why the script has to be sorted.
    if (ScriptPending() && ScriptDelay() == 0) {
        DispatchScript(g.options.script[g.scriptNext++]);
        g.framesAfterScript = 0;
        return true;
    }
    SDL_Event e;
    if (SDL_PollEvent(&e)) {
        DispatchSdl(e);
        return true;
    }
    return false;
}

// Waits up to ms for an event, delivering it when one comes.
void Wait(uint32_t ms) {
    // The wait is shortened so that a scripted event is not late: of 20 ms just 5 remain when one
    // is due in 5.
    if (ScriptPending()) {
        uint32_t d = ScriptDelay();
        if (d < ms)
            ms = d;
    }
    // Simulated time moves by the full wait at once and nothing sleeps.
    if (g.clock) {
        g.clock->Advance(ms);
        DeliverOne();
        return;
    }
    SDL_Event e;
    // A timeout can mean that a scripted event has just come due, so DeliverOne looks for it.
    if (SDL_WaitEventTimeout(&e, int(ms)))
        DispatchSdl(e);
    else
        DeliverOne();
}

void Idle() {
    // The tests for the end follow the frame, so the effect of a last scripted event other than
    // Quit still gets an idle event.
    SendEvent(EventIdle, nullptr);
    ++g.frames;
    ++g.framesAfterScript;
    if (g.options.maxFrames > 0 && g.frames >= g.options.maxFrames)
        g.quit = true;
    // A headless run without a frame limit ends with its script.
    if (g.headless && g.options.maxFrames <= 0 && !ScriptPending() && g.framesAfterScript >= 1)
        g.quit = true;
}

// The order matters: the renderer draws into the window, and the window belongs to SDL. The
// pointer and the flag are cleared, so a second call does not destroy the window or quit SDL
// twice.
void CloseWindow() {
    Engine::StopRenderer();
    if (g.window) {
        SDL_DestroyWindow(g.window);
        g.window = nullptr;
    }
    if (g.sdlStarted) {
        SDL_Quit();
        g.sdlStarted = false;
    }
}

} // namespace

void SetEventHandler(EventHandler handler) {
    g.handler = handler;
}

// Without a handler the answer is EventNotHandled, which OpenApplication and RunApplication treat
// as a failure.
int SendEvent(int event, void* param) {
    return g.handler ? g.handler(event, param) : EventNotHandled;
}

void SetInputHandler(int slot, EventHandler handler) {
    if (slot >= 0 && slot < 3)
        g.inputHandlers[slot] = handler;
}

Settings& GetSettings() {
    return g.settings;
}

void UseSimulatedClock(SimulatedClock* clock) {
    g.clock = clock;
}

// The script, the inactive timer and callers outside all read this one clock, so a simulated clock
// governs them together.
uint32_t GetMilliseconds() {
    return g.clock ? g.clock->now : SDL_GetTicks();
}

bool InitialiseSkeleton() {
    if (g.sdlStarted)
        return true;
    g.headless = g.options.headless || !HasDisplay();
    const uint32_t systems = SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS;
    // The driver hint has to be set before SDL_Init, which picks the driver. The dummy driver is
    // the second choice for an SDL without the offscreen one.
    if (g.headless) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        if (SDL_Init(systems) != 0) {
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
            if (SDL_Init(systems) != 0)
                return false;
        }
    } else {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "");
        if (SDL_Init(systems) != 0)
            return false;
    }
    g.sdlStarted = true;
    return true;
}

bool StartEngine(void*) {
    if (!g.sdlStarted || !g.window)
        return false;
    if (!Engine::StartRenderer(g.window)) {
        ErrorOutput((std::string("Cannot start the renderer: ") + Engine::GetRendererError()).c_str());
        return false;
    }
    // The plug-ins must be answered with EventHandled, or the renderer just started is stopped
    // again. The answer to the input devices below is not looked at.
    if (SendEvent(EventAttachPlugins, nullptr) != EventHandled) {
        Engine::StopRenderer();
        return false;
    }
    SendEvent(EventAttachInputDevices, nullptr);
    return true;
}

void StopEngine() {
    if (g.engineStopHook)
        g.engineStopHook();
    Engine::StopRenderer();
}

void SetEngineStopHook(void (*hook)()) {
    g.engineStopHook = hook;
}

bool OpenApplication(const RunOptions& options) {
    // Clears away an earlier run, so the function may be called again in one process. Handlers,
    // the clock, the mouse listener and collected messages are kept.
    CloseWindow();
    g.options = options;
    g.quit = false;
    g.frames = 0;
    g.scriptNext = 0;
    g.framesAfterScript = 0;
    g.active = false;
    g.settings = Settings();
    g.cursorShown = true;
    // The second test catches a handler that answers EventHandled without having called
    // InitialiseSkeleton.
    if (SendEvent(EventInitialise, nullptr) != EventHandled || !g.sdlStarted) {
        ErrorOutput("Cannot initialise the application.");
        CloseWindow();
        return false;
    }
    int w = g.settings.width > 0 ? g.settings.width : 640;
    int h = g.settings.height > 0 ? g.settings.height : 480;
    // An OpenGL 3.3 core window; when GL cannot be had, a plain one, and the engine start fails.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    // The GL attributes are read when a window is created, so they have to be set before that
    // call.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    g.window = SDL_CreateWindow(g.settings.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                SDL_WINDOWPOS_CENTERED, w, h, SDL_WINDOW_SHOWN | SDL_WINDOW_OPENGL);
    if (!g.window)
        g.window = SDL_CreateWindow(g.settings.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                    SDL_WINDOWPOS_CENTERED, w, h, SDL_WINDOW_SHOWN);
    if (!g.window) {
        std::string text = std::string("Cannot create the main window: ") + SDL_GetError();
        ErrorOutput(text.c_str());
        CloseWindow();
        return false;
    }
    // The size is read back because the window system may grant another one than was asked for.
    SDL_GetWindowSize(g.window, &g.settings.width, &g.settings.height);
    // A window that has just been shown is the active one; focus events follow changes.
    SetActive(true);
    return true;
}

int RunApplication() {
    if (!g.window)
        return 1;
    EngineStartData start{g.window};
    if (SendEvent(EventStartEngine, &start) != EventHandled) {
        CloseWindow();
        return 1;
    }
    // The application learns the client size after the engine has started and before its first
    // frame.
    Resize(g.settings.width, g.settings.height);
    // Taken after the engine start, so that a slow start does not use up the script's time.
    g.scriptStart = GetMilliseconds();
    uint32_t nextTick = 0;
    bool timerRunning = false;
    while (!g.quit) {
        // Events that are due are all delivered before a frame, so the frame sees the latest
        // input.
        while (!g.quit && DeliverOne()) {
        }
        if (g.quit)
            break;
        if (g.active) {
            // Stopping the timer here makes the next inactive spell begin with a full 20 ms
            // interval.
            timerRunning = false;
            Idle();
            // Nothing waits in the active branch, so without this step simulated time would stand
            // still and later script events would not come due.
            if (g.clock)
                g.clock->Advance(g.options.frameMs);
            continue;
        }
        uint32_t now = GetMilliseconds();
        if (!timerRunning) {
            timerRunning = true;
            nextTick = now + kInactiveTimerMs;
        }
        // The signed difference holds across a wrap of the counter: now 5 against a tick at
        // 4294967290 gives 11, which is due.
        if (int32_t(now - nextTick) >= 0) {
            // Adding to the old tick keeps the rhythm: a tick at 100 served at 103 sets the next
            // to 120. Served at 130, 120 is already past, so the timer restarts at 150 and lost
            // ticks are not made up in a burst.
            nextTick += kInactiveTimerMs;
            if (int32_t(now - nextTick) >= 0)
                nextTick = now + kInactiveTimerMs;
            Idle();
            continue;
        }
        // The tick is still ahead here, so the difference lies between 1 and 20.
        Wait(nextTick - now);
    }
    // Sent while the window still exists, because the handler may need it to take the engine down.
    SendEvent(EventStopEngine, nullptr);
    CloseWindow();
    return 0;
}

void RequestQuit() {
    g.quit = true;
}

SDL_Window* GetMainWindow() {
    return g.window;
}
bool IsHeadless() {
    return g.headless;
}
bool IsWindowActive() {
    return g.active;
}
long GetFrameCount() {
    return g.frames;
}

int TranslateKey(int sdlKey) {
    // Letters are folded to lower case, so 'A' and 'a' both give 'a'; 127, the delete key, is left
    // out.
    if (sdlKey >= 32 && sdlKey < 127) {
        if (sdlKey >= 'A' && sdlKey <= 'Z')
            return sdlKey - 'A' + 'a';
        return sdlKey;
    }
    // SDL numbers F1 to F12 in sequence, so an offset is enough: F3 gives 129 + 2 = 131.
    if (sdlKey >= SDLK_F1 && sdlKey <= SDLK_F12)
        return KeyF1 + (sdlKey - SDLK_F1);
    switch (sdlKey) {
    case SDLK_UP:
        return KeyUp;
    case SDLK_DOWN:
        return KeyDown;
    case SDLK_LEFT:
        return KeyLeft;
    case SDLK_RIGHT:
        return KeyRight;
    case SDLK_KP_0:
        return KeyPadInsert;
    case SDLK_TAB:
        return KeyTab;
    case SDLK_LSHIFT:
        return KeyLeftShift;
    case SDLK_RSHIFT:
        return KeyRightShift;
    case SDLK_LCTRL:
        return KeyLeftControl;
    default:
        return -1;
    }
}

void ShowMessageBox(const char* title, const char* text) {
    // A headless run has nobody to close a box, which would block it. The text also takes the
    // second route when a display exists but no window is open yet.
    if (!g.headless && g.window) {
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, g.window);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", title, text);
    g.messages.emplace_back(text);
}

const std::vector<std::string>& GetHeadlessMessages() {
    return g.messages;
}
void ClearHeadlessMessages() {
    g.messages.clear();
}

void ErrorOutput(const char* text) {
    std::fprintf(stderr, "%s\n", text);
}

void ShowCursor(bool shown) {
    // Remembered even before SDL starts, so IsCursorShown answers the last request and not what is
    // on the screen.
    g.cursorShown = shown;
    if (g.sdlStarted)
        SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}

bool IsCursorShown() {
    return g.cursorShown;
}

void SetCursorPosition(int x, int y) {
    // Stored in headless runs too. GetCursorPosition answers these values, which mouse movement
    // does not change.
    g.cursorX = x;
    g.cursorY = y;
    if (!g.headless && g.window)
        SDL_WarpMouseInWindow(g.window, x, y);
}

void GetCursorPosition(int* x, int* y) {
    *x = g.cursorX;
    *y = g.cursorY;
}

// The user pointer is handed back with each event, so whoever registers an object must replace or
// clear the listener before that object is destroyed.
void SetRawMouseListener(RawMouseListener listener, void* user) {
    g.mouseListener = listener;
    g.mouseUser = user;
}

} // namespace Platform
