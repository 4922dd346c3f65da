// The intro pages: their fourteen quads in a 640 x 480 window, the scroll bar's limits, a thumb as
// long as the track, the pause with the camera and mouse held and given back on space, missing
// textures, and the intro in a running frame loop.

#include "TestApp.h"

#include "framework/view/Hud.h"
#include "platform/engine/render/RecordingDevice.h"

#include <cmath>
#include <string>
#include <vector>

using namespace FrameworkTests;
using Engine::RecordedCall;

namespace {

constexpr float kDt = 1.0f / 64.0f;

struct Rect {
    float x, y, w, h;
};

class HudTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        Engine::UseRecordingDevice();
    }
    void TearDown() override {
        delete Framework().hud;
        Framework().hud = nullptr;
        AppFixture::TearDown();
    }
    // The eight textures, the text image textHeight pixels tall.
    void WriteTextures(int textHeight, const char* skip = nullptr) {
        for (const char* name : CHud::kTextureNames) {
            if (skip && std::string(skip) == name)
                continue;
            const bool text = std::string(name) == "stText.bmp";
            ASSERT_TRUE(WriteBmp(Path("MODELS/TEXTURES/") + name, text ? 600 : 32,
                                 text ? textHeight : 32, 200, 200, 200));
        }
    }
    CHud* MakeHud(int width, int height, int textHeight) {
        WriteTextures(textHeight);
        CCamera* camera = Framework().camera = new CCamera(1.0f);
        EXPECT_TRUE(camera->Create(width, height, true));
        CHud* hud = Framework().hud = new CHud;
        hud->LoadTextures();
        EXPECT_EQ(hud->textHeight, textHeight);
        return hud;
    }
    static Rect RectOf(const CHud::Quad& q) {
        return {q.corners[0].x, q.corners[0].y, q.corners[1].x - q.corners[0].x,
                q.corners[1].y - q.corners[0].y};
    }
    // Update and render one frame with the pointer there and the left button held.
    static void Hold(CHud* hud, float x, float y, float seconds, float dt = kDt) {
        CInputManager* input = CInputManager::GetInstance();
        input->mouseX = x;
        input->mouseY = y;
        input->leftButton = 1;
        for (int i = 0, n = int(seconds / dt); i < n; ++i) {
            hud->Update(dt);
            hud->Render();
        }
        input->leftButton = 0;
    }
};

void ExpectRect(const CHud::Quad& q, Rect r, const char* what) {
    const Rect got{q.corners[0].x, q.corners[0].y, q.corners[1].x - q.corners[0].x,
                   q.corners[1].y - q.corners[0].y};
    EXPECT_FLOAT_EQ(got.x, r.x) << what;
    EXPECT_FLOAT_EQ(got.y, r.y) << what;
    EXPECT_FLOAT_EQ(got.w, r.w) << what;
    EXPECT_FLOAT_EQ(got.h, r.h) << what;
    // Bottom-left and top-right complete the rectangle; texture corners (0, 0) to (1, 1).
    EXPECT_FLOAT_EQ(q.corners[2].x, r.x) << what;
    EXPECT_FLOAT_EQ(q.corners[2].y, r.y + r.h) << what;
    EXPECT_FLOAT_EQ(q.corners[3].x, r.x + r.w) << what;
    EXPECT_FLOAT_EQ(q.corners[3].y, r.y) << what;
    const float uv[4][2] = {{0, 0}, {1, 1}, {0, 1}, {1, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(q.corners[i].u, uv[i][0]) << what;
        EXPECT_EQ(q.corners[i].v, uv[i][1]) << what;
    }
}

// V = 328, G = 264; a 1312-pixel text gives a thumb of 82 with 182 pixels of travel, over which
// the text moves 984 pixels.
TEST_F(HudTest, FourteenQuadsInA640By480Window) {
    CHud* hud = MakeHud(640, 480, 1312);
    hud->BuildQuads(640, 480);
    EXPECT_EQ(hud->roomBelowThumb, 182);
    struct Expected {
        const char* what;
        Rect r;
        int texture; // -1: none
        uint32_t colour;
    };
    const Expected expected[CHud::kQuadCount] = {
        {"page", {0, 0, 640, 480}, -1, 0xFFFFFFFF},
        {"text", {4, 120, 600, 1312}, CHud::Text, 0xFFFFFFFF},
        {"top band", {0, 0, 640, 120}, -1, 0xFFFFFFFF},
        {"bottom band", {0, 448, 640, 32}, -1, 0xFFFFFFFF},
        {"bottom fade", {0, 438, 640, 10}, -1, 0xFFFFFFFF},
        {"top fade", {0, 120, 640, 10}, -1, 0xFFFFFFFF},
        {"message", {120, 450, 400, 30}, CHud::Message, 0xFFFFFFFF},
        {"first logo", {10, 10, 88.5f, 95}, CHud::FirstLogo, 0xFFFFFFFF},
        {"second logo", {488, 10, 142, 52}, CHud::SecondLogo, 0xFFFFFFFF},
        {"title", {160, 60, 320, 40}, CHud::Title, 0xFFFFFFFF},
        {"track", {604, 152, 32, 264}, CHud::ScrollTrack, 0xFFFFFFFF},
        {"thumb", {604, 152, 32, 82}, -1, 0xFF000000},
        {"scroll up", {604, 120, 32, 32}, CHud::ScrollUp, 0xFFFFFFFF},
        {"scroll down", {604, 416, 32, 32}, CHud::ScrollDown, 0xFFFFFFFF},
    };
    for (int i = 0; i < CHud::kQuadCount; ++i) {
        const CHud::Quad& q = hud->quads[i];
        const Expected& e = expected[i];
        ExpectRect(q, e.r, e.what);
        EXPECT_EQ(q.texture, e.texture < 0 ? nullptr : hud->textures[e.texture]) << e.what;
        for (int k = 0; k < 4; ++k) {
            uint32_t colour = e.colour;
            // The fades: the bottom fade's top corners (0, 3), the top fade's bottom ones (1, 2).
            if ((i == 4 && (k == 0 || k == 3)) || (i == 5 && (k == 1 || k == 2)))
                colour = 0x00FFFFFF;
            EXPECT_EQ(q.corners[k].colour, colour) << e.what << " " << k;
            EXPECT_EQ(q.corners[k].z, Engine::GetNearScreenZ());
        }
    }
    // Half way down the track the text has moved half its 984 pixels.
    hud->scrollOffset = 91.0f;
    hud->BuildQuads(640, 480);
    EXPECT_FLOAT_EQ(RectOf(hud->quads[1]).y, 120.0f - 492.0f);
    EXPECT_FLOAT_EQ(RectOf(hud->quads[11]).y, 243.0f);
    EXPECT_EQ(hud->roomBelowThumb, 91);

    // Drawn once the intro runs: each quad an indexed list of two triangles, blended, without
    // the depth test or depth writes, clamped; depth back on afterwards.
    hud->scrollOffset = 0.0f;
    Engine::RecordingDevice* device = Engine::GetRecordingDevice();
    device->Clear();
    hud->Update(kDt);
    hud->Render();
    std::vector<const RecordedCall*> draws = device->Draws();
    ASSERT_EQ(draws.size(), size_t(CHud::kQuadCount));
    for (int i = 0; i < CHud::kQuadCount; ++i) {
        const RecordedCall& d = *draws[size_t(i)];
        EXPECT_EQ(d.kind, RecordedCall::Draw2D);
        EXPECT_EQ(d.primitive, Engine::PrimTriList);
        EXPECT_EQ(d.indices, (std::vector<uint16_t>{2, 1, 0, 1, 3, 0}));
        EXPECT_EQ(d.states[Engine::StateVertexAlpha], 1);
        EXPECT_EQ(d.states[Engine::StateZTest], 0);
        EXPECT_EQ(d.states[Engine::StateZWrite], 0);
        EXPECT_EQ(d.states[Engine::StateTextureAddress], 3);
        EXPECT_EQ(d.states[Engine::StateTextureRaster],
                  reinterpret_cast<intptr_t>(hud->quads[i].texture));
    }
    EXPECT_EQ(Engine::GetRenderState(Engine::StateZTest), 1);
    EXPECT_EQ(Engine::GetRenderState(Engine::StateZWrite), 1);
    EXPECT_EQ(Engine::GetRenderState(Engine::StateTextureRaster), 0);
}

// Holding the down button moves the thumb 100 pixels a second until it meets the button (within
// the pixel that the whole room below it leaves), where the text's end shows; never past it, even
// in steps of 3.33 pixels at 30 frames a second. Holding the up button brings it back to the top
// and keeps it there.
TEST_F(HudTest, ScrollButtonsStopAtTheEndsOfTheTrack) {
    CHud* hud = MakeHud(640, 480, 1312);
    hud->Update(kDt);
    hud->Render();
    Hold(hud, 620.0f, 432.0f, 1.0f);
    EXPECT_FLOAT_EQ(hud->scrollOffset, 100.0f);
    for (float dt : {kDt, 0.0333f}) {
        hud->scrollOffset = 150.0f;
        Hold(hud, 620.0f, 432.0f, 1.0f, dt);
        EXPECT_GT(hud->scrollOffset, 181.0f) << dt;
        EXPECT_LE(hud->scrollOffset, 182.0f) << dt;
        EXPECT_EQ(hud->roomBelowThumb, 0) << dt;
        EXPECT_GE(RectOf(hud->quads[1]).y, 120.0f - 984.0f) << dt;
        EXPECT_LT(RectOf(hud->quads[1]).y, 120.0f - 978.0f) << dt;
        const Rect thumb = RectOf(hud->quads[11]);
        EXPECT_LE(thumb.y + thumb.h, 416.0f) << dt;
    }
    // Beside the bar, or below the button, nothing moves.
    const float end = hud->scrollOffset;
    Hold(hud, 600.0f, 180.0f, 0.5f);
    Hold(hud, 620.0f, 470.0f, 0.5f);
    EXPECT_EQ(hud->scrollOffset, end);
    Hold(hud, 620.0f, 136.0f, 2.5f);
    EXPECT_EQ(hud->scrollOffset, 0.0f);
    EXPECT_FLOAT_EQ(RectOf(hud->quads[1]).y, 120.0f);
    // A resize puts the thumb back at the top.
    hud->scrollOffset = 50.0f;
    hud->OnResize();
    EXPECT_EQ(hud->scrollOffset, 0.0f);
}

// At 640 x 472 a text of 400 pixels makes the thumb exactly as long as the track (256): nothing
// scrolls and the text stands at the top, with no division by zero; so too without a text image,
// and with a text shorter than the page, whose thumb is cut at the down button.
TEST_F(HudTest, ThumbAsLongAsTheTrackScrollsNothing) {
    struct Case {
        const char* what;
        int height, text;
        float thumb;
    };
    for (const Case& c :
         {Case{"as long as the track", 472, 400, 256.0f}, Case{"no text image", 480, 0, 264.0f},
          Case{"shorter than the page", 480, 200, 264.0f}}) {
        SCOPED_TRACE(c.what);
        CHud hud;
        hud.textHeight = c.text;
        hud.scrollOffset = 0.0f;
        hud.BuildQuads(640, c.height);
        EXPECT_LE(hud.roomBelowThumb, 0);
        EXPECT_EQ(RectOf(hud.quads[1]).y, 120.0f);
        EXPECT_FLOAT_EQ(RectOf(hud.quads[11]).h, c.thumb);
        for (const CHud::Quad& q : hud.quads)
            for (const Engine::Im2DVertex& v : q.corners)
                ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
    }
}

// The first update pauses the game, holds the camera in Free mode on white and takes the mouse
// from the window's events; space gives all of it back and the pages draw nothing more. Space in
// the very first update ends the intro at once.
TEST_F(HudTest, IntroPausesUntilSpaceAndGivesEverythingBack) {
    CHud* hud = MakeHud(640, 480, 1312);
    CCamera* camera = Framework().camera;
    CInputManager* input = CInputManager::GetInstance();
    input->CreateMouse();
    ASSERT_NE(input->directInputMouse, nullptr);
    EXPECT_EQ(input->directInputMouse->device, nullptr); // not before the intro ends
    EXPECT_EQ(input->directInputActive, 1);
    camera->SetMode(CCamera::ModeFollow);
    camera->background = Engine::Rgba{10, 20, 30, 0};
    hud->Update(kDt);
    EXPECT_EQ(hud->state, CHud::Shown);
    EXPECT_TRUE(Framework().paused);
    EXPECT_EQ(camera->GetMode(), CCamera::ModeFree);
    EXPECT_EQ(camera->background.r + camera->background.g + camera->background.b, 3 * 255);
    EXPECT_EQ(input->directInputActive, 0);
    hud->Update(kDt);
    EXPECT_TRUE(Framework().paused);

    input->spaceHeld = 1;
    hud->Update(kDt);
    input->spaceHeld = 0;
    EXPECT_EQ(hud->state, CHud::Finished);
    EXPECT_FALSE(Framework().paused);
    EXPECT_EQ(camera->GetMode(), CCamera::ModeFollow);
    EXPECT_EQ(camera->background.r, 10);
    EXPECT_EQ(camera->background.b, 30);
    EXPECT_EQ(input->directInputActive, 1); // the device is made anew (here without a window)
    Engine::RecordingDevice* device = Engine::GetRecordingDevice();
    device->Clear();
    hud->Update(kDt);
    hud->Render();
    EXPECT_TRUE(device->Draws().empty());
    EXPECT_FALSE(Framework().paused);

    CHud first;
    input->spaceHeld = 1;
    first.Update(kDt);
    input->spaceHeld = 0;
    EXPECT_EQ(first.state, CHud::Finished);
    EXPECT_FALSE(Framework().paused);
    EXPECT_EQ(camera->GetMode(), CCamera::ModeFollow);
    input->ReleaseMouse();
}

// Each missing texture has its own message, and the messages stop the frames; the others load.
TEST_F(HudTest, MissingTexturesAreEachReported) {
    WriteTextures(1312, "stText.bmp");
    std::remove(Path("MODELS/TEXTURES/stScroll.bmp").c_str());
    CHud hud;
    hud.LoadTextures();
    EXPECT_EQ(Platform::GetHeadlessMessages(),
              (std::vector<std::string>{"Texture 'stText.bmp' not found",
                                        "Texture 'stScroll.bmp' not found"}));
    EXPECT_TRUE(Framework().configurationError);
    EXPECT_EQ(hud.textHeight, 0);
    EXPECT_NE(hud.textures[CHud::FirstLogo], nullptr);
    EXPECT_NE(hud.textures[CHud::ScrollDown], nullptr);
    EXPECT_EQ(hud.textures[CHud::ScrollTrack], nullptr);
}

} // namespace
