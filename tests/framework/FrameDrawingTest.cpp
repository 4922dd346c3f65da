// What a frame draws, on the recording device: the rate and its graph, texts at their anchors,
// and the order of a whole frame (clear, worlds, overlay, pointer, present).

#include "SceneFiles.h"
#include "TestApp.h"

#include "framework/view/FrameCounter.h"
#include "framework/view/GameFont.h"
#include "platform/engine/render/RecordingDevice.h"
#include "platform/engine/render/Render.h"

#include <algorithm>

using namespace FrameworkTests;
using Engine::RecordedCall;

namespace {

class FrameDrawingTest : public AppFixture {
protected:
    // Runs the base set-up first, then switches to the recording device and clears it, so a test
    // starts with an empty list of calls.
    void SetUp() override {
        AppFixture::SetUp();
        Engine::UseRecordingDevice();
        device = Engine::GetRecordingDevice();
        device->Clear();
    }
    // A camera of 640 x 480 as the frame's camera.
    Engine::Camera* MakeCamera() {
        // The framework holds the new camera, and the engine camera is asked for only after
        // Create. The size of 640 x 480 is what the pixel positions in the tests are worked out
        // from.
        Framework().camera = new CCamera(1.0f);
        Framework().camera->Create(640, 480, true);
        return Framework().camera->GetEngineCamera();
    }
    Engine::RecordingDevice* device = nullptr;
};

// A block is closed by the frame after it. The first 200 frames take 200 x 0.02 = 4 seconds, and
// frame 201 turns that into a rate of 50. Its own 0.01 counts for the next block, or the result
// would be about 50.1.
TEST_F(FrameDrawingTest, RateIsTheMeanOfEachBlockOf200Frames) {
    CFrameCounter* c = CFrameCounter::GetInstance();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c, CFrameCounter::GetInstance());
    for (int i = 0; i < 200; ++i)
        c->AddFrame(0.02f);
    EXPECT_FALSE(c->ready); // frames 1 to 200 wait
    c->AddFrame(0.01f);
    EXPECT_TRUE(c->ready);
    EXPECT_NEAR(c->frameRate, 50.0f, 1e-3f);
    // With the 0.01 already added these make 200 frames in 2 seconds, a rate of 100. The frame of
    // 0 seconds that follows closes the block and begins the next.
    for (int i = 0; i < 199; ++i)
        c->AddFrame(0.01f);
    c->AddFrame(0.0f);
    EXPECT_NEAR(c->frameRate, 100.0f, 1e-2f);
    // A block that took no time keeps the last rate.
    for (int i = 0; i < 200; ++i)
        c->AddFrame(0.0f);
    EXPECT_NEAR(c->frameRate, 100.0f, 1e-2f);
    // Dividing 200 frames by 0 seconds would give infinity.
    EXPECT_TRUE(std::isfinite(c->frameRate));

    // A new instance is needed to get back to the waiting state, since the old one keeps its last
    // rate.
    CFrameCounter::ReleaseInstance();
    c = CFrameCounter::GetInstance();
    for (int i = 0; i < 201; ++i)
        c->AddFrame(0.0f); // no block with time yet: still waiting
    EXPECT_FALSE(c->ready);
}

TEST_F(FrameDrawingTest, GraphHasTwoVerticesPerTimeAndTwoGreyLinesAndScrolls) {
    Engine::Camera* camera = MakeCamera();
    CFrameCounter* c = CFrameCounter::GetInstance();
    Framework().debugLevel = 2;
    // One time, a few, and three more than the history holds, so that the oldest three have been
    // overwritten when the graph is drawn.
    for (int count : {1, 5, CFrameCounter::kHistorySize + 3}) {
        SCOPED_TRACE(count);
        CFrameCounter::ReleaseInstance();
        c = CFrameCounter::GetInstance();
        // Rising times make each line's height tell which frame it belongs to, so a wrong order
        // after the overwriting would show.
        for (int i = 0; i < count; ++i)
            c->AddFrame(0.001f * float(i)); // the i-th frame took i ms
        device->Clear();
        // Without a font the text adds no draw call, so the single one found is the graph.
        c->Draw(nullptr);
        const std::vector<const RecordedCall*> draws = device->Draws();
        ASSERT_EQ(draws.size(), 1u);
        const RecordedCall& g = *draws[0];
        const int recorded = std::min(count, CFrameCounter::kHistorySize);
        // Two vertices for each time kept and four for the grey lines: 5 frames give 14.
        ASSERT_EQ(int(g.vertices2D.size()), recorded * 2 + 4);
        EXPECT_EQ(g.primitive, Engine::PrimLineList);
        EXPECT_EQ(g.states[Engine::StateZTest], 0);
        EXPECT_EQ(g.states[Engine::StateZWrite], 0);
        EXPECT_EQ(g.states[Engine::StateSrcBlend], Engine::BlendSrcAlpha);
        EXPECT_EQ(g.states[Engine::StateDestBlend], Engine::BlendInvSrcAlpha);
        EXPECT_EQ(g.states[Engine::StateTextureRaster], 0);
        EXPECT_EQ(g.states[Engine::StateShadeMode], 2);
        // Oldest first: the leftmost line is the oldest time kept.
        const int oldest = count - recorded;
        // Lines stand one pixel apart from x 4 and rise from y 476 by 2 pixels for each
        // millisecond. With 5 frames the last took 4 ms, so it is at x 8 and reaches y 468. With
        // three frames overwritten, the first line is the one of 3 ms and reaches 470.
        EXPECT_FLOAT_EQ(g.vertices2D[0].x, 640 - 636);
        EXPECT_FLOAT_EQ(g.vertices2D[0].y, 480 - 4);
        EXPECT_NEAR(g.vertices2D[1].y, 480 - 4 - 0.001f * oldest * 2000, 1e-3f);
        EXPECT_NEAR(g.vertices2D[2 * recorded - 1].y, 480 - 4 - 0.001f * (count - 1) * 2000, 1e-3f);
        EXPECT_FLOAT_EQ(g.vertices2D[2 * recorded - 1].x, 640 - 636 + recorded - 1);
        EXPECT_EQ(g.vertices2D[0].colour, 0xFFFFFFFFu);
        EXPECT_NEAR(g.vertices2D[0].recipZ, 1.0f / camera->nearClip - 0.1f, 1e-3f);
        // The grey vertices follow those of the times. Their heights are taken from the bottom
        // edge at 480, not from the lines' base at 476, which puts them at y 413.4 and 346.8.
        const Engine::Im2DVertex* grey = &g.vertices2D[2 * recorded];
        EXPECT_FLOAT_EQ(grey[0].x, 640 - 632);
        EXPECT_FLOAT_EQ(grey[1].x, 640);
        EXPECT_FLOAT_EQ(grey[0].y, 480 - 66.6f);
        EXPECT_FLOAT_EQ(grey[2].y, 480 - 133.2f);
        EXPECT_EQ(grey[3].colour, 0xFF808080u);
        // The graph turns depth testing and writing off and has to turn them on again, or whatever
        // is drawn next would ignore depth.
        EXPECT_EQ(Engine::GetRenderState(Engine::StateZTest), 1);
        EXPECT_EQ(Engine::GetRenderState(Engine::StateZWrite), 1);
    }
    // Below debug level 2, or with no time recorded, only the text.
    Framework().debugLevel = 1;
    // The counter still holds the times of the last round, so the empty result comes from the
    // debug level and not from a lack of data.
    device->Clear();
    c->Draw(nullptr);
    EXPECT_TRUE(device->Draws().empty());
}

TEST_F(FrameDrawingTest, TextStandsAtItsAnchorAndAMissingFontIsReported) {
    Engine::Camera* camera = MakeCamera();
    CGameFont font;
    ASSERT_TRUE(font.Load(camera));
    EXPECT_TRUE(Platform::GetHeadlessMessages().empty());
    // The text is printed between the begin and end of a camera update, and the list is cleared
    // inside it so that loading leaves no trace in what is checked.
    ASSERT_TRUE(Engine::BeginCameraUpdate(camera));
    device->Clear();
    font.Print("AB", 0.25f, 0.5f, 0.1f);
    Engine::EndCameraUpdate(camera);
    const std::vector<const RecordedCall*> draws = device->Draws();
    ASSERT_EQ(draws.size(), 1u);
    const std::vector<Engine::Im2DVertex>& v = draws[0]->vertices2D;
    // Six vertices per glyph, as a quad is drawn as two separate triangles.
    ASSERT_EQ(v.size(), 12u); // two glyph quads
    // Start values beyond any screen position, so the first vertex replaces all three.
    float minX = 1e9f, minY = 1e9f, maxY = -1e9f;
    for (const Engine::Im2DVertex& p : v) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // The anchor is the line box's lower-left corner: x 160, bottom 240 and 48 high.
    EXPECT_NEAR(minX, 160.0f, 0.5f);
    // Fractions of the screen become pixels: 0.5 x 480 is the bottom at 240, and 0.1 x 480 is the
    // height of 48, which puts the top at 192. These limits are one-sided because glyphs need not
    // fill the box.
    EXPECT_LE(maxY, 240.5f);
    EXPECT_GE(minY, 191.5f);
    EXPECT_TRUE(font.Release());
    EXPECT_EQ(font.font, nullptr);

    // The folder goes only after the first font has been loaded and released. The quotes keep a
    // path with spaces in one piece for the shell.
    ASSERT_EQ(std::system(("rm -rf '" + Path("FONTS") + "'").c_str()), 0);
    CGameFont missing;
    EXPECT_FALSE(missing.Load(camera));
    EXPECT_EQ(Platform::GetHeadlessMessages(),
              std::vector<std::string>{"Unable to load font TSA16\nPlease update your assets"});
    EXPECT_TRUE(Framework().configurationError);
    missing.Print("no font", 0.1f, 0.1f, 0.1f); // draws nothing, safely
}

TEST_F(FrameDrawingTest, AFrameClearsDrawsTheWorldsThenTheRateAndPointerAndPresents) {
    // The world file has to be on disk before the run, since the configuration names it.
    WriteWorldFile(Path("level.bsp"), 1);
    TestApp& a = MakeApp("<Config><Debug level='1'/><Worlds>"
                         "<World filename='level.bsp' x='' flags='2'/></Worlds></Config>");
    std::vector<RecordedCall> lastFrame;
    Engine::Camera* main = nullptr;
    Engine::Camera* copy = nullptr;
    intptr_t pointerTexture = 0;
    a.onInit = [&] {
        Engine::UseRecordingDevice(); // frames go to the recording device from here
        // The cameras are noted while the app is running. After the run they serve only for
        // comparing addresses and are not read through.
        main = Framework().camera->GetEngineCamera();
        copy = Framework().world && Framework().world->cameraCopies[0]
                   ? Framework().world->cameraCopies[0]->GetEngineCamera()
                   : nullptr;
    };
    a.onUpdate = [&](float) {
        pointerTexture = reinterpret_cast<intptr_t>(CInputManager::GetInstance()->pointerTexture);
        // An update comes between one frame's present and the next frame's clear, so the calls
        // found here are those of a finished frame. Clearing afterwards keeps two frames from
        // running together, and the last copy is the one examined.
        lastFrame = device->Calls();
        device->Clear();
    };
    options.maxFrames = 3;
    EXPECT_EQ(Run(), 0);
    ASSERT_NE(main, nullptr);
    ASSERT_NE(copy, nullptr);
    using K = RecordedCall::Kind;
    std::vector<K> kinds;
    for (const RecordedCall& c : lastFrame)
        kinds.push_back(c.kind);
    // Solid, then the lines of the sector; each pass draws the world's clump as well.
    const std::vector<K> expected = {K::ClearCamera, K::BeginCamera, K::DrawGeometry,
                                     K::DrawGeometry, K::EndCamera, K::BeginCamera, K::Draw3D,
                                     K::DrawGeometry, K::EndCamera, K::BeginCamera, K::Draw2D,
                                     K::Draw2D, K::EndCamera, K::Present};
    // Has to stop the test on a mismatch, because the checks below pick calls by fixed index, up
    // to 13.
    ASSERT_EQ(kinds, expected);
    EXPECT_EQ(lastFrame[0].camera, main);
    EXPECT_EQ(lastFrame[0].flags, 3);
    EXPECT_EQ(lastFrame[0].colour.r, 88);
    EXPECT_EQ(lastFrame[0].colour.b, 110);
    // The world passes use the world's copy of the camera, while the clear, the overlay and the
    // present use the main one.
    EXPECT_EQ(lastFrame[1].camera, copy);
    const RecordedCall& lines = lastFrame[6];
    EXPECT_EQ(lines.primitive, Engine::PrimLineList);
    ASSERT_EQ(lines.vertices3D.size(), 6u); // one triangle, three edges
    EXPECT_FLOAT_EQ(lines.vertices3D[0].position.y, 0.01f);
    EXPECT_EQ(lines.vertices3D[0].colour, 0x40404040u);
    EXPECT_EQ(lines.states[Engine::StateZFunction], 2);
    EXPECT_EQ(lastFrame[9].camera, main);
    // "FPS : [wait]": ten glyphs; then the pointer quad with its texture.
    EXPECT_EQ(lastFrame[10].vertices2D.size(), 60u);
    const RecordedCall& pointer = lastFrame[11];
    // Two triangles over four corners, sharing corners 0 and 1. This is the last draw before the
    // present, and with the depth test off the pointer lies over everything else.
    EXPECT_EQ(pointer.indices, (std::vector<uint16_t>{2, 1, 0, 1, 3, 0}));
    EXPECT_NE(pointerTexture, 0);
    EXPECT_EQ(pointer.states[Engine::StateTextureRaster], pointerTexture);
    EXPECT_EQ(pointer.states[Engine::StateZTest], 0);
    EXPECT_EQ(lastFrame[13].camera, main);
    EXPECT_FALSE(Framework().configurationError);
}

} // namespace
