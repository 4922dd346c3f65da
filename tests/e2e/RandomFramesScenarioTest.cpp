// 10,000 frames of the demo with random input from a seeded generator (the same run every
// time): clicks and holds on every zone of the three panels, pointer moves and drags of whatever
// lies under the pointer with left CTRL held. Nothing crashes, the soldiers stay in the level,
// and the memory in use at frame 10,000 is that of frame 2,000 within a small margin: the heap's
// bytes in use (the sanitizer's count under AddressSanitizer) and, but there, the resident size.
//
// Under AddressSanitizer the frames are drawn on the recording device (every drawing call of the
// demo runs, the GPU work on llvmpipe does not), which keeps the run within a minute there; the
// other builds draw with GL.

#include "ScenarioSupport.h"

#include "framework/physics/PhysicsModels.h"

#include <malloc.h>

#include <random>

#if defined(__SANITIZE_ADDRESS__)
#define TRELLIS_E2E_ASAN 1
// The sanitizer runtime's count (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace E2E {
namespace {

// Bytes the allocator has handed out and not taken back.
size_t HeapInUse() {
#ifdef TRELLIS_E2E_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks + mallinfo2().hblkhd;
#endif
}

// Resident memory of the process.
size_t Resident() {
    long pages = 0, resident = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
        resident = 0;
    std::fclose(f);
    return size_t(resident) * size_t(sysconf(_SC_PAGESIZE));
}

using RandomFramesScenario = Scenario;

TEST_F(RandomFramesScenario, TenThousandFramesOfRandomClicksAndDragsRunFlat) {
    const long kFrames = 10000, kEarly = 2000;
    std::mt19937 random(20261219u);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int w = 640, h = 480;
    long busyUntil = 0; // the current gesture's last frame
    int clicks = 0, drags = 0, grabs = 0;
    size_t heapEarly = 0, heapLate = 0, residentEarly = 0, residentLate = 0;
    std::string lost;

    // The pointer reaches the panels once the camera's flight is over.
    PointerBack(120);
    onFrame = [&](long frame) {
        // Every soldier in the level, wherever the input sent or threw it.
        for (int k = 0; k < 3; ++k) {
            const Engine::V3 p = SoldierCharacter(k)->GetPosition();
            if (lost.empty() && (!std::isfinite(p.x) || !std::isfinite(p.y) ||
                                 !std::isfinite(p.z) || p.y < -20.0f || p.y > 100.0f))
                lost = "soldier " + std::to_string(k) + " at " + Text(ToVector(p)) +
                       " at frame " + std::to_string(frame);
        }
        if (CPhysicsModels::GetInstance()->dragging)
            ++grabs;
        if (frame == kEarly) {
            heapEarly = HeapInUse();
            residentEarly = Resident();
        }
        if (frame == kFrames - 1) {
            heapLate = HeapInUse();
            residentLate = Resident();
        }
        if (frame == 0)
            GetRasterSize(&w, &h);
        if (frame < 130 || frame < busyUntil || frame > kFrames - 10)
            return true;
        const float pick = unit(random);
        if (pick < 0.02f) {
            // A click on a random zone of a random panel, held for up to 20 frames.
            const int panel = int(random() % 3);
            const PanelZone zone = PanelZone(random() % 5);
            const long hold = 1 + long(random() % 20);
            ClickPanel(frame + 1, panel, zone, hold);
            busyUntil = frame + hold + 3;
            ++clicks;
        } else if (pick < 0.03f) {
            // A drag: left CTRL down over a random pixel, a few pointer moves, CTRL up.
            const long length = 10 + long(random() % 90);
            MovePointer(frame + 1, int(random() % unsigned(w)), int(random() % unsigned(h)));
            Key(frame + 2, SDLK_LCTRL, true);
            for (long t = frame + 5; t < frame + length; t += 5 + long(random() % 10))
                MovePointer(t, int(random() % unsigned(w)), int(random() % unsigned(h)));
            Key(frame + length, SDLK_LCTRL, false);
            busyUntil = frame + length + 2;
            ++drags;
        } else if (pick < 0.06f) {
            MovePointer(frame + 1, int(random() % unsigned(w)), int(random() % unsigned(h)));
        }
        return true;
    };
    maxFrames = kFrames;
#ifdef TRELLIS_E2E_ASAN
    RunRecorded();
#else
    Run();
#endif
    ASSERT_TRUE(InitSucceeded());
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(Frames(), kFrames);
    EXPECT_TRUE(lost.empty()) << lost;
    EXPECT_GT(clicks, 50);
    EXPECT_GT(drags, 20);
    EXPECT_GT(grabs, 0) << "no drag grabbed anything";
    for (const std::string& m : Messages())
        ADD_FAILURE() << "message: " << m;
    const double heapGrowth = (double(heapLate) - double(heapEarly)) / 1048576.0;
    const double residentGrowth = (double(residentLate) - double(residentEarly)) / 1048576.0;
    std::printf("clicks %d, drags %d, frames with a body held %d; heap %.1f -> %.1f MB (%+.2f), "
                "resident %.1f -> %.1f MB (%+.2f)\n",
                clicks, drags, grabs, heapEarly / 1048576.0, heapLate / 1048576.0, heapGrowth,
                residentEarly / 1048576.0, residentLate / 1048576.0, residentGrowth);
    EXPECT_LT(std::fabs(heapGrowth), 2.0) << "the heap grew between frames 2,000 and 10,000";
#ifndef TRELLIS_E2E_ASAN
    // (The sanitizer's quarantine of freed blocks grows the resident size by design.)
    EXPECT_LT(residentGrowth, 16.0) << "the process grew between frames 2,000 and 10,000";
#endif
}

} // namespace
} // namespace E2E
