/*
 * Presents raw mouse events from the application layer as an acquirable device that can be read as
 * buffered records or as a state snapshot. Events reach the device through one registered
 * listener, which updates both forms while the device is acquired and not lost. A data format and
 * a cooperative level must be set before Acquire can succeed, and a buffer size before
 * GetBufferedData can. After a loss, both reads report it until Acquire succeeds again or the
 * device is unacquired.
 */
#include "platform/input/MouseDevice.h"

#include "platform/app/Skeleton.h"

#include <SDL.h>

namespace Platform {

namespace {

// The selected fault makes the matching setup step fail, and stays in force until SetMouseFault
// changes it.
MouseFault g_fault = MouseFault::None;
MouseDevice* g_listening = nullptr;

} // namespace

void SetMouseFault(MouseFault fault) {
    g_fault = fault;
}

MouseInput* MouseInput::Create(SDL_Window* window) {
    if (g_fault == MouseFault::Interface || !window || !SDL_WasInit(SDL_INIT_VIDEO))
        return nullptr;
    MouseInput* input = new MouseInput;
    input->m_window = window;
    return input;
}

MouseDevice* MouseInput::CreateMouseDevice() {
    if (g_fault == MouseFault::Device)
        return nullptr;
    MouseDevice* device = new MouseDevice;
    // There is one listener slot, so a newly created device takes the events away from an earlier
    // one.
    g_listening = device;
    SetRawMouseListener(&MouseDevice::OnRawMouse, device);
    return device;
}

void MouseInput::Release() {
    delete this;
}

MouseDevice::~MouseDevice() {
    // Only the device still registered clears the slot; an older one must not cut off its
    // successor.
    if (g_listening == this) {
        g_listening = nullptr;
        SetRawMouseListener(nullptr, nullptr);
    }
}

bool MouseDevice::SetDataFormat(int format) {
    if (g_fault == MouseFault::DataFormat || format != MouseFormatExtended)
        return false;
    m_formatSet = true;
    return true;
}

bool MouseDevice::SetCooperativeLevel(SDL_Window* window, unsigned flags) {
    if (g_fault == MouseFault::CooperativeLevel || !window)
        return false;
    m_window = window;
    m_cooperative = flags;
    return true;
}

bool MouseDevice::SetBufferSize(unsigned records) {
    if (g_fault == MouseFault::BufferSize || records == 0 || records > kMaxBufferSize)
        return false;
    m_bufferSize = records;
    m_records.reserve(records);
    return true;
}

void MouseDevice::SetRelativeMode(bool on) {
    // An exclusive device owns the pointer of a real window; headless there is no pointer.
    if ((m_cooperative & CooperativeExclusive) && m_window && !IsHeadless())
        SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
}

InputResult MouseDevice::Acquire() {
    ++m_acquireAttempts;
    if (!m_formatSet || !m_window)
        return InputFailed;
    // A loss event sets how many attempts must still fail: with a count of 2, two calls return
    // InputLost and the third goes on to the foreground check.
    if (m_lostAcquires > 0) {
        --m_lostAcquires;
        return InputLost;
    }
    if ((m_cooperative & CooperativeForeground) && !IsWindowActive())
        return InputOtherHasPriority;
    // A fresh acquire starts from a cleared state. Regaining a lost device keeps it, since
    // m_acquired stays true through a loss.
    if (!m_acquired)
        m_state = MouseState();
    if (!m_acquired || m_lost)
        SetRelativeMode(true);
    m_acquired = true;
    m_lost = false;
    return InputOk;
}

InputResult MouseDevice::Unacquire() {
    if (m_acquired)
        SetRelativeMode(false);
    m_acquired = false;
    m_lost = false;
    m_records.clear();
    return InputOk;
}

InputResult MouseDevice::GetBufferedData(MouseRecord* records, unsigned* count) {
    if (m_lost)
        return InputLost;
    if (!m_acquired)
        return InputNotAcquired;
    if (m_bufferSize == 0 || !count)
        return InputFailed;
    // With 5 records waiting and room for 3, the oldest 3 are copied and removed and 2 remain for
    // the next call.
    unsigned n = *count < m_records.size() ? *count : unsigned(m_records.size());
    for (unsigned i = 0; i < n; ++i)
        records[i] = m_records[i];
    m_records.erase(m_records.begin(), m_records.begin() + n);
    *count = n;
    return InputOk;
}

InputResult MouseDevice::GetState(MouseState* state) {
    if (m_lost)
        return InputLost;
    if (!m_acquired)
        return InputNotAcquired;
    *state = m_state;
    // The axes hold movement since the previous call and restart at zero, while the buttons keep
    // their current state.
    m_state.x = m_state.y = m_state.z = 0;
    return InputOk;
}

void MouseDevice::Release() {
    // Unacquiring first gives the pointer back before the device is deleted.
    Unacquire();
    delete this;
}

void MouseDevice::Push(uint32_t object, uint32_t data) {
    // The number advances even when the record is dropped for lack of room, so a gap in the
    // sequence shows that input was missed.
    ++m_sequence;
    if (m_bufferSize == 0 || m_records.size() >= m_bufferSize)
        return;
    m_records.push_back({object, data, GetMilliseconds(), m_sequence});
}

void MouseDevice::OnRawMouse(void* user, const RawMouseEvent& e) {
    MouseDevice* d = static_cast<MouseDevice*>(user);
    if (e.kind == RawMouseEvent::Lost) {
        if (d->m_acquired) {
            d->m_lost = true;
            d->m_lostAcquires = e.count;
            d->m_records.clear();
        }
        return;
    }
    if (e.kind == RawMouseEvent::Focus) {
        // Only a foreground device loses its input with the focus; the pointer is freed at once
        // and Acquire must be called again.
        if (!e.down && d->m_acquired && (d->m_cooperative & CooperativeForeground)) {
            d->SetRelativeMode(false);
            d->m_lost = true;
            d->m_records.clear();
        }
        return;
    }
    if (!d->m_acquired || d->m_lost)
        return;
    switch (e.kind) {
    case RawMouseEvent::Motion:
        if (e.dx) {
            // Negative movement is stored in two's complement: -1 becomes 0xFFFFFFFF, and the
            // reader converts it back to signed.
            d->Push(MouseObjectX, uint32_t(e.dx));
            d->m_state.x += e.dx;
        }
        if (e.dy) {
            d->Push(MouseObjectY, uint32_t(e.dy));
            d->m_state.y += e.dy;
        }
        break;
    case RawMouseEvent::Wheel:
        d->Push(MouseObjectWheel, uint32_t(e.dy));
        d->m_state.z += e.dy;
        break;
    case RawMouseEvent::Button:
        // The range check protects the eight-entry button array and keeps the object number within
        // the button range.
        if (e.button >= 0 && e.button < 8) {
            uint8_t v = e.down ? 0x80 : 0;
            d->Push(MouseObjectButton0 + uint32_t(e.button), v);
            d->m_state.buttons[e.button] = v;
        }
        break;
    default:
        break;
    }
}

} // namespace Platform
