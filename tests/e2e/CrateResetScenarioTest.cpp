// A crate dragged out of its room with the mouse, three times: seen from above the crate room,
// the pointer on the crate with left CTRL held grabs it, the pointer on the start hall's floor
// pulls it through the doorway; once out of the room the crate is back at its start and the drag
// is dropped, and the messages come in order: "Please do not try to move crates in other
// rooms", "I said do NOT try to move crates in other rooms !", "Crate reseted", each printed at
// (0.05, 0.25) for 5 s after its reset.

#include "ScenarioSupport.h"

#include "framework/objects/GameClump.h"
#include "framework/physics/PhysicsModels.h"
#include "framework/view/Camera.h"

namespace E2E {
namespace {

using Engine::V3;

const char* const kMessages[3] = {"Please do not try to move crates in other rooms",
                                  "I said do NOT try to move crates in other rooms !",
                                  "Crate reseted"};

struct Pixel {
    int x = -1, y = -1;
    V3 hit;
};

// The raster pixel whose pick ray meets the clump (when clump is set) or the level nearest to
// the point; x < 0 when none does.
Pixel PixelFor(const V3& point, const CGameClump* clump) {
    Pixel best;
    float bestDistance = 1e9f;
    int w = 0, h = 0;
    GetRasterSize(&w, &h);
    CCamera* camera = Framework().camera;
    CGameWorld* level = Framework().world;
    if (!camera || !level)
        return best;
    for (int y = 2; y < h; y += 4)
        for (int x = 2; x < w; x += 4) {
            V3 from, to;
            Engine::CameraPixelRay(camera->GetEngineCamera(), float(x), float(y), &from, &to);
            float t = 0.0f;
            V3 normal;
            CGameClump* hit = nullptr;
            if (!level->RayTest(from, to, true, &t, &normal, &hit))
                continue;
            if (clump && hit != clump)
                continue;
            const V3 at = from + (to - from) * t;
            if (Engine::Length(at - point) < bestDistance) {
                bestDistance = Engine::Length(at - point);
                best = {x, y, at};
            }
        }
    return best;
}

using CrateResetScenario = Scenario;

TEST_F(CrateResetScenario, ACrateDraggedOutIsResetTheDragDroppedAndTheMessagesComeInOrder) {
    const V3 kPull{-26.0f, 2.0f, 17.5f}; // the start hall's floor, beyond the doorway
    const long kView = 130;
    CPhysicsPathObject* crate = nullptr;
    V3 start;
    int drag = 0;         // drags done
    long dragStart = -1;  // frame of the current drag's grab
    long nextDrag = kView + 5;
    long lastReset = -1;
    bool grabbed = false, failed = false;
    std::vector<std::string> messages;
    int printedFrames = 0, messageFrames = 0;

    onFrame = [&](long frame) {
        CPhysicsModels* models = CPhysicsModels::GetInstance();
        if (frame == 0) {
            crate = CPhysicsPathObject::s_list.count > 0 ? CPhysicsPathObject::s_list.items[0]
                                                         : nullptr;
            if (!crate || !crate->GetClump())
                return false;
            start = PositionOf(crate->GetClump());
            EXPECT_EQ(crate->GetMessage(), nullptr) << "a message before any reset";
            EXPECT_EQ(CPhysicsPathObject::GetResetCount(), 0);
        }
        if (frame == kView) {
            // The camera's flight is over: a free camera high over the crate room's west part.
            CCamera* camera = Framework().camera;
            camera->SetMode(CCamera::ModeFree);
            camera->PlaceAndLookAt({-16.0f, 24.0f, 4.0f}, {-16.0f, 2.0f, 14.0f});
        }
        if (drag < 3 && frame == nextDrag) {
            // Pointer on the crate, left CTRL down: the drag grabs it at the next frame.
            const Pixel on = PixelFor(PositionOf(crate->GetClump()) + V3{0.0f, 1.0f, 0.0f},
                                      crate->GetClump());
            if (on.x < 0) {
                ADD_FAILURE() << "the crate is not in view";
                return false;
            }
            MovePointer(frame + 1, on.x, on.y);
            Key(frame + 2, SDLK_LCTRL, true);
            dragStart = frame + 2;
            grabbed = false;
        }
        if (dragStart >= 0 && frame == dragStart + 1) {
            grabbed = models->dragging && models->pickedBody == crate->GetClump()->body;
            EXPECT_TRUE(grabbed) << "drag " << drag << ": the crate was not grabbed";
            const Pixel pull = PixelFor(kPull, nullptr);
            EXPECT_GE(pull.x, 0);
            MovePointer(frame + 1, pull.x, pull.y);
        }
        if (dragStart >= 0 && CPhysicsPathObject::GetResetCount() == drag + 1) {
            // Reset in this frame's AI update: back at its start, the drag dropped.
            EXPECT_LT(Engine::Length(PositionOf(crate->GetClump()) - start), 0.05f);
            EXPECT_FALSE(models->dragging);
            EXPECT_EQ(models->pickedBody, nullptr);
            ++drag;
            messages.push_back(crate->GetMessage() ? crate->GetMessage() : "(none)");
            std::printf("drag %d: reset at frame %ld, %.2f s after the grab\n", drag, frame,
                        (frame - dragStart) * double(kFrameTime));
            lastReset = frame;
            dragStart = -1;
            Key(frame + 1, SDLK_LCTRL, false);
            nextDrag = frame + 60;
        } else if (dragStart >= 0 && (frame - dragStart) * double(kFrameTime) > 10.0) {
            failed = true;
            ADD_FAILURE() << "drag " << drag << ": the crate, at "
                          << Text(ToVector(PositionOf(crate->GetClump())))
                          << ", was not out of its room in 10 s";
            return false;
        }
        // The message of the last reset, on screen for 5 s.
        if (lastReset >= 0) {
            const char* message = crate->GetMessage();
            const bool shown = (frame - lastReset) * double(kFrameTime) < 5.0 - 1e-3;
            if (shown) {
                ++messageFrames;
                EXPECT_STREQ(message, kMessages[drag - 1]) << "frame " << frame;
                printedFrames += message && TextDrawn(message, 0.05f, 0.25f, 0.04f) ? 1 : 0;
            } else if ((frame - lastReset) * double(kFrameTime) > 5.0 + 1e-3) {
                EXPECT_EQ(message, nullptr) << "frame " << frame;
            }
        }
        return drag < 3 || (frame - lastReset) * double(kFrameTime) < 5.5;
    };
    maxFrames = 60 * 60;
    RunRecorded();
    ASSERT_TRUE(InitSucceeded());
    EXPECT_FALSE(failed);
    ASSERT_EQ(messages.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(messages[size_t(i)], kMessages[i]) << "reset " << i + 1;
    EXPECT_EQ(CPhysicsPathObject::GetResetCount(), 3);
    EXPECT_GT(messageFrames, 0);
    EXPECT_EQ(printedFrames, messageFrames) << "the message was not printed at (0.05, 0.25)";
}

} // namespace
} // namespace E2E
