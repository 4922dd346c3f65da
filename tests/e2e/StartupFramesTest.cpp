// The frames after start-up, drawn on the recording device: the path objects' debug views only
// while the framework's debug level is above 0, before the panels, which are drawn at every level
// in panel order (the Jumper's, the Pusher's, the Walker's).

#include "DemoRun.h"

#include "platform/engine/render/RecordingDevice.h"

#include <strings.h>

#include <algorithm>

namespace E2E {
namespace {

constexpr size_t kNone = size_t(-1);

bool SameDraw(const Engine::RecordedCall& a, const Engine::RecordedCall& b) {
    if (a.kind != b.kind || a.vertices3D.size() != b.vertices3D.size() || a.vertices3D.empty())
        return false;
    for (size_t i = 0; i < a.vertices3D.size(); ++i) {
        const Engine::Im3DVertex &u = a.vertices3D[i], &v = b.vertices3D[i];
        if (Engine::Length(u.position - v.position) > 1e-5f || u.colour != v.colour)
            return false;
    }
    return true;
}

class StartupFrames : public DemoRun {
protected:
    // What one frame drew: where the bridge's debug view and each panel's picture are among its
    // draws (kNone when not drawn).
    struct Frame {
        size_t bridge = kNone;
        size_t pictures[3] = {kNone, kNone, kNone};
    };

    // The frame just drawn, read from the recording device; the device is cleared after.
    static Frame ReadFrame() {
        Engine::RecordingDevice* device = Engine::GetRecordingDevice();
        std::vector<Engine::RecordedCall> frame;
        for (const Engine::RecordedCall* call : device->Draws())
            frame.push_back(*call);
        Frame out;
        const char* const pictures[3] = {"JUMPER.BMP", "PUSHER.BMP", "WALKER.BMP"};
        for (size_t i = 0; i < frame.size(); ++i) {
            const auto* t = reinterpret_cast<const Engine::Texture*>(
                frame[i].states[Engine::StateTextureRaster]);
            for (int k = 0; k < 3; ++k)
                if (frame[i].kind == Engine::RecordedCall::Draw2D && t &&
                    strcasecmp(t->name.c_str(), pictures[k]) == 0 && out.pictures[k] == kNone)
                    out.pictures[k] = i;
        }
        // The bridge's view as it draws it now, looked for among the frame's draws.
        device->Clear();
        CBridgePathObject::s_list.items[0]->RenderDebug();
        const std::vector<const Engine::RecordedCall*> view = device->Draws();
        EXPECT_FALSE(view.empty());
        for (size_t i = 0; !view.empty() && i < frame.size() && out.bridge == kNone; ++i)
            if (SameDraw(frame[i], *view[0]))
                out.bridge = i;
        device->Clear();
        return out;
    }
};

TEST_F(StartupFrames, DebugViewsOnlyAboveDebugLevelZeroAndPanelsAtEveryLevel) {
    std::vector<Frame> frames;
    At(0, [] {
        Engine::UseRecordingDevice();
        Engine::GetRecordingDevice()->Clear();
    });
    // The level's config.xml asks for debug level 1; level 0 from frame 4 on.
    At(4, [] { Framework().debugLevel = 0; });
    onFrame = [&](long frame) {
        EXPECT_EQ(CBridgePathObject::s_list.count, 1);
        if (CBridgePathObject::s_list.count < 1)
            return false;
        frames.push_back(ReadFrame());
        return frame < 7;
    };
    maxFrames = 20;
    Run();
    EXPECT_TRUE(InitSucceeded());
    ASSERT_EQ(frames.size(), 8u);
    for (size_t f = 0; f < frames.size(); ++f) {
        SCOPED_TRACE(f);
        const Frame& d = frames[f];
        for (int k = 0; k < 3; ++k)
            ASSERT_NE(d.pictures[k], kNone) << k;
        EXPECT_LT(d.pictures[0], d.pictures[1]);
        EXPECT_LT(d.pictures[1], d.pictures[2]);
        if (f < 4) {
            ASSERT_NE(d.bridge, kNone);
            EXPECT_LT(d.bridge, d.pictures[0]);
        } else {
            EXPECT_EQ(d.bridge, kNone);
        }
    }
}

// Terminate takes the soldiers out of the level and frees them, deletes the panels and leaves
// their markers in the level; the framework's own Terminate after the last frame then finds
// nothing left to do, and frames after it draw nothing of the demo.
TEST_F(StartupFrames, TerminateTakesTheSoldiersOutAndLeavesTheMarkers) {
    bool checked = false;
    onFrame = [&](long frame) {
        if (frame < 3)
            return true;
        checked = true;
        std::vector<const CGameClump*> markers;
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 2; ++i) {
                markers.push_back(Panel(k)->GetPole(i));
                markers.push_back(Panel(k)->GetFlag(i));
            }
        const size_t clumps = std::count_if(Level()->clumps.begin(), Level()->clumps.end(),
                                            [](const CGameClump* c) { return c != nullptr; });
        App()->Terminate();
        EXPECT_FALSE(App()->IsRunning());
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(App()->GetSoldier(i), nullptr);
            EXPECT_EQ(App()->GetPanel(i), nullptr);
        }
        // The three soldiers and their spheres left the level; the twelve markers stay.
        EXPECT_EQ(std::count_if(Level()->clumps.begin(), Level()->clumps.end(),
                                [](const CGameClump* c) { return c != nullptr; }),
                  long(clumps) - 6);
        for (const CGameClump* m : markers) {
            EXPECT_NE(m, nullptr);
            EXPECT_NE(std::find(Level()->clumps.begin(), Level()->clumps.end(), m),
                      Level()->clumps.end());
        }
        EXPECT_EQ(GetCharacterCount(), 0);
        Engine::UseRecordingDevice();
        Engine::GetRecordingDevice()->Clear();
        App()->Update(kFrameTime);
        App()->Render();
        EXPECT_TRUE(Engine::GetRecordingDevice()->Draws().empty());
        return false;
    };
    maxFrames = 20;
    Run();
    EXPECT_TRUE(checked);
    EXPECT_EQ(exitCode, 0);
}

} // namespace
} // namespace E2E
