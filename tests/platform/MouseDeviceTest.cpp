// The buffered mouse device: set-up, the 64-record buffer, immediate state, lost input and
// focus loss, on the headless skeleton.

#include "platform/input/MouseDevice.h"
#include "platform/app/Skeleton.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace Platform;

namespace {

// The handler is a plain function pointer and cannot carry captures, so each test puts its
// per-frame work here and Handler passes it the current time on every idle event.
std::function<void(uint32_t)> g_onIdle;

int Handler(int event, void* param) {
    switch (event) {
    case EventInitialise:
        return InitialiseSkeleton() ? EventHandled : EventFailed;
    case EventStartEngine:
        return StartEngine(param) ? EventHandled : EventFailed;
    case EventAttachPlugins:
        return EventHandled;
    case EventIdle:
        if (g_onIdle)
            g_onIdle(GetMilliseconds());
        return EventHandled;
    default:
        return EventNotHandled;
    }
}

class MouseDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseSimulatedClock(&clock);
        SetEventHandler(&Handler);
        SetMouseFault(MouseFault::None);
        options.headless = true;
        options.frameMs = 10;
    }
    void TearDown() override {
        // The stored lambda captures locals of the test body by reference, and these are gone by
        // now, so it must not outlive the test.
        g_onIdle = nullptr;
        SetMouseFault(MouseFault::None);
        UseSimulatedClock(nullptr);
        SetEventHandler(nullptr);
    }
    // A failed open leaves only this function, because ASSERT returns from the function it stands
    // in; the test body still goes on to its next line.
    void Run() {
        ASSERT_TRUE(OpenApplication(options));
        EXPECT_EQ(RunApplication(), 0);
    }
    // The meaning of code depends on the kind: for LoseMouse it is how many Acquire calls fail
    // before one succeeds, for Activate 0 makes the window inactive. Movement uses dx and dy
    // instead.
    static ScriptEvent At(uint32_t ms, ScriptEvent::Kind kind, int code = 0, int dx = 0,
                          int dy = 0) {
        ScriptEvent e;
        e.at = ms;
        e.kind = kind;
        e.code = code;
        e.dx = dx;
        e.dy = dy;
        return e;
    }
    // A device set up as the framework sets it up.
    static MouseDevice* Make(MouseInput** input) {
        *input = MouseInput::Create(GetMainWindow());
        if (!*input)
            return nullptr;
        MouseDevice* d = (*input)->CreateMouseDevice();
        // The steps run in this order and stop at the first failure. The device is then released
        // here, but *input stays set, so a caller that gets null back must still release the
        // interface if there is one.
        if (d && (!d->SetDataFormat(MouseFormatExtended) ||
                  !d->SetCooperativeLevel(GetMainWindow(),
                                          CooperativeExclusive | CooperativeForeground) ||
                  !d->SetBufferSize(64))) {
            d->Release();
            d = nullptr;
        }
        return d;
    }

    SimulatedClock clock;
    RunOptions options;
};

TEST_F(MouseDeviceTest, BufferStateLostInputAndFocus) {
    // Idle runs every 10 ms, so all 100 one-unit moves arrive between frames 0 and 10. The buffer
    // keeps the first 64 and drops 36, while the immediate state adds up to 100.
    for (int i = 0; i < 100; ++i)
        options.script.push_back(At(5, ScriptEvent::MouseMove, 0, 1, 0));
    options.script.push_back(At(5, ScriptEvent::LeftDown)); // the buffer is full by now
    options.script.push_back(At(15, ScriptEvent::MouseMove, 0, 0, -2));
    options.script.push_back(At(15, ScriptEvent::LeftDown));
    options.script.push_back(At(15, ScriptEvent::RightUp));
    options.script.push_back(At(25, ScriptEvent::LoseMouse, 2));
    options.script.push_back(At(26, ScriptEvent::MouseMove, 0, 9, 9)); // while lost: gone
    // From here the 10 ms frames stop: the next idle event comes at 60, not 40, and Quit at 70
    // ends the run before another one.
    options.script.push_back(At(35, ScriptEvent::Activate, 0));
    options.script.push_back(At(70, ScriptEvent::Quit));

    MouseInput* input = nullptr;
    MouseDevice* d = nullptr;
    std::vector<uint32_t> frames;
    g_onIdle = [&](uint32_t now) {
        frames.push_back(now);
        MouseRecord r[100];
        // In and out: the room in r before a read, the number of records after it. Being local, it
        // starts at 100 again on each idle call.
        unsigned n = 100;
        MouseState s;
        switch (now) {
        case 0:
            d = Make(&input);
            ASSERT_NE(d, nullptr);
            n = 1;
            EXPECT_EQ(d->GetBufferedData(r, &n), InputNotAcquired);
            EXPECT_EQ(d->Acquire(), InputOk);
            EXPECT_EQ(d->Acquire(), InputOk); // acquiring twice is harmless
            break;
        case 10:
            EXPECT_EQ(d->BufferedCount(), 64u);
            // A short read takes the 10 oldest records and leaves the other 64 - 10 = 54 for the
            // next read.
            n = 10;
            ASSERT_EQ(d->GetBufferedData(r, &n), InputOk);
            ASSERT_EQ(n, 10u);
            for (unsigned i = 0; i < n; ++i) {
                EXPECT_EQ(r[i].object, MouseObjectX);
                EXPECT_EQ(r[i].data, 1u);
                EXPECT_EQ(r[i].sequence, i + 1);
                EXPECT_EQ(r[i].timeStamp, 10u); // when the device got them
            }
            n = 100;
            ASSERT_EQ(d->GetBufferedData(r, &n), InputOk);
            ASSERT_EQ(n, 54u);
            EXPECT_EQ(r[53].sequence, 64u); // the oldest are kept, later input is dropped
            EXPECT_EQ(r[53].object, MouseObjectX);
            ASSERT_EQ(d->GetState(&s), InputOk);
            EXPECT_EQ(s.x, 100); // the state sees all movement
            // The press at 5 ms found the buffer full and left no record, yet the state still
            // shows the button down.
            EXPECT_EQ(s.buttons[0], 0x80);
            ASSERT_EQ(d->GetState(&s), InputOk);
            EXPECT_EQ(s.x, 0); // relative axes restart at each read
            break;
        case 20:
            ASSERT_EQ(d->GetBufferedData(r, &n), InputOk);
            // The records keep the script's order. The left button was already down and the right
            // one already up, and both events still give a record. The signed movement travels in
            // an unsigned field, hence the cast back.
            ASSERT_EQ(n, 3u);
            EXPECT_EQ(r[0].object, MouseObjectY);
            EXPECT_EQ(int32_t(r[0].data), -2);
            EXPECT_EQ(r[1].object, MouseObjectButton0);
            EXPECT_EQ(r[1].data, 0x80u);
            EXPECT_EQ(r[2].object, MouseObjectButton0 + 1);
            EXPECT_EQ(r[2].data, 0u);
            break;
        case 30:
            // After the loss at 25 ms both kinds of read fail until Acquire succeeds, which takes
            // three calls since the script asked for two failures. The buffer is then empty: the
            // move at 26 ms was not kept.
            EXPECT_EQ(d->GetBufferedData(r, &n), InputLost);
            EXPECT_EQ(d->GetState(&s), InputLost);
            EXPECT_EQ(d->Acquire(), InputLost);
            EXPECT_EQ(d->Acquire(), InputLost);
            EXPECT_EQ(d->Acquire(), InputOk);
            ASSERT_EQ(d->GetBufferedData(r, &n), InputOk);
            EXPECT_EQ(n, 0u);
            break;
        case 60: // the inactive window's timer
            // Losing the focus also shows up as lost input, but here Acquire is refused for as
            // long as the foreground window is another one. Unacquire changes the state from lost
            // to not acquired, so the next read gives a different error.
            EXPECT_EQ(d->GetBufferedData(r, &n), InputLost);
            EXPECT_EQ(d->Acquire(), InputOtherHasPriority);
            EXPECT_EQ(d->Unacquire(), InputOk);
            EXPECT_EQ(d->GetBufferedData(r, &n), InputNotAcquired);
            d->Release();
            input->Release();
            break;
        default:
            break;
        }
    };
    Run();
    EXPECT_EQ(frames, (std::vector<uint32_t>{0, 10, 20, 30, 60}));
}

TEST_F(MouseDeviceTest, SetUpErrors) {
    EXPECT_EQ(MouseInput::Create(nullptr), nullptr);
    g_onIdle = [&](uint32_t) {
        MouseInput* input = MouseInput::Create(GetMainWindow());
        ASSERT_NE(input, nullptr);
        MouseDevice* d = input->CreateMouseDevice();
        ASSERT_NE(d, nullptr);
        // Acquire needs both a data format and a cooperative level, so it is tried after each
        // missing step. A refused value does not count as having set one.
        EXPECT_EQ(d->Acquire(), InputFailed); // no data format yet
        EXPECT_FALSE(d->SetDataFormat(0));
        EXPECT_TRUE(d->SetDataFormat(MouseFormatExtended));
        EXPECT_EQ(d->Acquire(), InputFailed); // no cooperative level yet
        EXPECT_FALSE(d->SetCooperativeLevel(nullptr, CooperativeExclusive));
        EXPECT_TRUE(d->SetCooperativeLevel(GetMainWindow(), CooperativeExclusive));
        // Both sizes just outside the range 1 to kMaxBufferSize are refused and leave the device
        // unbuffered. It can still be acquired, but buffered reads fail.
        EXPECT_FALSE(d->SetBufferSize(0));
        EXPECT_FALSE(d->SetBufferSize(MouseDevice::kMaxBufferSize + 1));
        EXPECT_EQ(d->Acquire(), InputOk);
        MouseRecord r;
        unsigned n = 1;
        EXPECT_EQ(d->GetBufferedData(&r, &n), InputFailed); // not buffered
        d->Release();

        const MouseFault faults[] = {MouseFault::Interface, MouseFault::Device,
                                     MouseFault::DataFormat, MouseFault::CooperativeLevel,
                                     MouseFault::BufferSize};
        // Each fault breaks one step of Make. If the interface itself cannot be created, in stays
        // null; after a later failure it is set and has to be released here.
        for (MouseFault f : faults) {
            SetMouseFault(f);
            MouseInput* in = nullptr;
            EXPECT_EQ(Make(&in), nullptr) << int(f);
            if (in)
                in->Release();
        }
        SetMouseFault(MouseFault::None);
        input->Release();
    };
    Run();
}

} // namespace
