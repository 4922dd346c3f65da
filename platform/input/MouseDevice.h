#pragma once
// The system mouse as a buffered input device: an input interface makes the device, which is given
// a data format, a cooperative level and a buffer size, then acquired. Acquired, it keeps the raw
// mouse input of the skeleton's window (up to the buffer size in records, further input is dropped)
// and its immediate state. An exclusive foreground device loses its input when the window loses
// the focus; reads then answer InputLost until it is acquired again.

#include <cstdint>
#include <vector>

struct SDL_Window;

namespace Platform {

enum InputResult {
    InputOk = 0,
    InputLost,             // input lost: acquire again
    InputNotAcquired,      // never acquired, or unacquired
    InputOtherHasPriority, // a foreground device while the window is not active
    InputFailed,           // not set up for this call
};

// Objects, as offsets into the extended mouse state.
enum MouseObject : uint32_t {
    MouseObjectX = 0,
    MouseObjectY = 4,
    MouseObjectWheel = 8,
    MouseObjectButton0 = 12, // buttons 0 ... 7 follow
};

// One buffered record: object, data (relative movement, or 0x80 in the low byte while a button is
// down), time stamp in milliseconds, sequence number.
struct MouseRecord {
    uint32_t object;
    uint32_t data;
    uint32_t timeStamp;
    uint32_t sequence;
};

// The extended mouse state (20 bytes): relative axes since the last read, eight buttons.
struct MouseState {
    int32_t x, y, z;
    uint8_t buttons[8];
};

enum MouseDataFormat { MouseFormatExtended = 1 };
enum CooperativeFlags : unsigned { CooperativeExclusive = 1, CooperativeForeground = 4 };

class MouseDevice {
public:
    static constexpr unsigned kMaxBufferSize = 1024;

    bool SetDataFormat(int format);
    bool SetCooperativeLevel(SDL_Window* window, unsigned flags);
    bool SetBufferSize(unsigned records);
    InputResult Acquire();
    InputResult Unacquire();
    // Takes up to *count of the oldest records; *count becomes the number taken.
    InputResult GetBufferedData(MouseRecord* records, unsigned* count);
    InputResult GetState(MouseState* state);
    // Unacquires and destroys the device.
    void Release();

    unsigned BufferedCount() const { return unsigned(m_records.size()); }
    unsigned AcquireAttempts() const { return m_acquireAttempts; }

private:
    friend class MouseInput;
    MouseDevice() = default;
    ~MouseDevice();
    static void OnRawMouse(void* user, const struct RawMouseEvent& event);
    void Push(uint32_t object, uint32_t data);
    void SetRelativeMode(bool on);

    bool m_formatSet = false;
    SDL_Window* m_window = nullptr;
    unsigned m_cooperative = 0;
    unsigned m_bufferSize = 0;
    bool m_acquired = false;
    bool m_lost = false;
    int m_lostAcquires = 0;
    unsigned m_acquireAttempts = 0;
    uint32_t m_sequence = 0;
    std::vector<MouseRecord> m_records;
    MouseState m_state = {};
};

// The input interface for one window.
class MouseInput {
public:
    static MouseInput* Create(SDL_Window* window); // null without a window or a video system
    MouseDevice* CreateMouseDevice();              // null on failure
    void Release();

private:
    MouseInput() = default;
    SDL_Window* m_window = nullptr;
};

// Controls for tests and scripts: the named step fails from now on (None: every step works).
enum class MouseFault { None, Interface, Device, DataFormat, CooperativeLevel, BufferSize };
void SetMouseFault(MouseFault fault);

} // namespace Platform
