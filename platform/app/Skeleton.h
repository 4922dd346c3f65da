#pragma once
// The application skeleton: one window, numbered application events, the message loop with its
// idle event (a 20 ms timer keeps frames going while the window is inactive), cursor, message
// box and millisecond clock, on SDL2. Without a display (or when asked) it runs headless on
// SDL's offscreen driver and plays a script of input events.

#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;

namespace Platform {

// Application events, with what their parameter points to.
enum AppEvent {
    EventCameraSize = 0,         // Rect: the new client rectangle
    EventKeyDown = 2,            // KeyStatus (keyboard handler)
    EventKeyUp = 3,              // KeyStatus (keyboard handler)
    EventAttachInputDevices = 4, // none
    EventLeftButtonDown = 5,     // MouseStatus (mouse handler)
    EventLeftButtonUp = 6,       // MouseStatus (mouse handler)
    EventMouseMove = 7,          // MouseStatus (mouse handler)
    EventAttachPlugins = 9,      // none
    EventRightButtonDown = 11,   // MouseStatus (mouse handler)
    EventRightButtonUp = 12,     // MouseStatus (mouse handler)
    EventStartEngine = 13,       // EngineStartData
    EventStopEngine = 14,        // none
    EventInitialise = 16,        // none
    EventIdle = 18,              // none
    EventPadButtonDown = 22,     // PadStatus (pad handler)
    EventPadButtonUp = 23,       // PadStatus (pad handler)
    EventPadStick1 = 24,         // PadStatus (pad handler)
    EventPadStick2 = 26,         // PadStatus (pad handler)
    EventActivate = 29,          // the parameter itself: non-zero when the window becomes active
};

// What a handler answers.
enum EventResult { EventFailed = 0, EventHandled = 1, EventNotHandled = 2 };

// Key codes: printable keys are their lower-case characters, the others these codes.
enum KeyCode {
    KeySpace = 32,
    KeyF1 = 129,
    KeyF12 = 140,
    KeyUp = 147,
    KeyDown = 148,
    KeyLeft = 149,
    KeyRight = 150,
    KeyPadInsert = 151,
    KeyTab = 169,
    KeyLeftShift = 172,
    KeyRightShift = 173,
    KeyLeftControl = 174,
};

struct KeyStatus {
    int keyCode;
};
struct MouseStatus {
    float x, y;   // position in the client area
    float dx, dy; // movement since the previous mouse event
};
struct PadStatus {
    float x, y;
    uint32_t buttons;
};
struct Rect {
    int x, y, w, h;
};
struct EngineStartData {
    SDL_Window* window;
};

using EventHandler = int (*)(int event, void* param);
enum InputSlot { KeyboardSlot = 0, MouseSlot = 1, PadSlot = 2 };

// The program's one handler of application events.
void SetEventHandler(EventHandler handler);
int SendEvent(int event, void* param);
// Handlers of keyboard, mouse and pad events, by slot.
void SetInputHandler(int slot, EventHandler handler);

// Window settings; the application adjusts them on EventInitialise.
struct Settings {
    int width = 0;
    int height = 0;
    std::string title;
};
Settings& GetSettings();

// A millisecond clock the test or the script controls. While one is in use, waiting advances it
// instead of sleeping.
struct SimulatedClock {
    uint32_t now = 0;
    void Advance(uint32_t ms) { now += ms; }
};
void UseSimulatedClock(SimulatedClock* clock); // null: the system clock
uint32_t GetMilliseconds();

// One scripted input event, due `at` milliseconds after the loop starts. Keys carry SDL key
// codes so that they pass through the same translation as real input.
struct ScriptEvent {
    enum Kind {
        KeyDown,
        KeyUp,
        MouseMove, // x, y position; dx, dy movement
        LeftDown,  // x, y
        LeftUp,    // x, y
        RightDown, // x, y
        RightUp,   // x, y
        Activate,  // code: non-zero active
        Resize,    // x, y: new client size
        LoseMouse, // the mouse device loses its input; code: acquisitions that answer "lost"
        Quit,
    };
    uint32_t at = 0;
    Kind kind = Quit;
    int code = 0;
    int x = 0, y = 0;
    int dx = 0, dy = 0;
};

struct RunOptions {
    bool headless = false;           // also chosen when there is no display
    long maxFrames = 0;              // stop after this many idle events; 0: no limit
    std::vector<ScriptEvent> script; // sorted by time
    uint32_t frameMs = 16;           // simulated time each frame takes while a simulated clock runs
};

// Initialises SDL for the chosen backend; called by the application on EventInitialise.
bool InitialiseSkeleton();
// Engine start and stop through the skeleton (EventStartEngine, EventStopEngine). Start attaches
// the plug-ins and the input devices through the application's handler.
// Start also starts the renderer on the main window (false when no GL context can be made);
// stop calls the engine-stop hook first, while the last frame can still be read.
bool StartEngine(void* param);
void StopEngine();
void SetEngineStopHook(void (*hook)());

// Start-up: EventInitialise, then the main window. False when either fails.
bool OpenApplication(const RunOptions& options);
// The rest: EventStartEngine, the message loop until quit, EventStopEngine. Answers the process
// exit code: 0, or 1 when the engine could not start.
int RunApplication();
void RequestQuit();

SDL_Window* GetMainWindow();
bool IsHeadless();
bool IsWindowActive();
long GetFrameCount();
// Key code of an SDL key, or -1 for keys the skeleton does not report.
int TranslateKey(int sdlKey);

// Message box over the window; headless the text goes to standard error and to a list.
void ShowMessageBox(const char* title, const char* text);
const std::vector<std::string>& GetHeadlessMessages();
void ClearHeadlessMessages();
// The skeleton's error output.
void ErrorOutput(const char* text);

// Cursor, in client coordinates.
void ShowCursor(bool shown);
bool IsCursorShown();
void SetCursorPosition(int x, int y);
void GetCursorPosition(int* x, int* y);

// Raw mouse input for the mouse device.
struct RawMouseEvent {
    enum Kind { Motion, Button, Wheel, Focus, Lost } kind;
    int dx, dy; // Motion: movement; Wheel: dy
    int button; // Button: 0 left, 1 right, 2 middle
    bool down;  // Button: pressed; Focus: gained
    int count;  // Lost: acquisitions that answer "lost"
};
using RawMouseListener = void (*)(void* user, const RawMouseEvent& event);
void SetRawMouseListener(RawMouseListener listener, void* user);

} // namespace Platform
