/*
 * Runs the introduction as a small state machine: the first Update saves the camera's mode and
 * background, later ones move a scroll offset, and the space bar puts the saved values back.
 * Render rebuilds its quads from that offset before drawing them. BuildQuads also records the room
 * left below the thumb, which the next Update needs before it scrolls down, so at least one Render
 * has to come first. LoadTextures sets the text height on which the whole scroll geometry rests.
 */
#include "framework/view/Hud.h"

#include "framework/app/Framework.h"
#include "framework/app/InputManager.h"
#include "framework/view/Camera.h"

#include <algorithm>
#include <cstdio>

// Indexed by TextureSlot, so both lists must keep the same order: entry 3 is the image for Text.
const char* const CHud::kTextureNames[kTextureCount] = {
    "stBrevLogo.bmp", "stQmaiLogo.bmp", "stTitle.bmp",      "stText.bmp",
    "stMessage.bmp",  "stScrollUp.bmp", "stScrollDown.bmp", "stScroll.bmp"};

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kClearWhite = 0x00FFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;

// Layout of the pages, in raster pixels from the top and from the centre line.
constexpr float kTopBand = 120.0f;   // the logos and the title above the text
constexpr float kBottomBand = 32.0f; // the message strip
constexpr float kButton = 32.0f;     // the scroll buttons are square
constexpr float kBarLeft = 284.0f;   // the scroll bar's left edge from the centre line
constexpr float kTextLeft = -316.0f;
constexpr float kTextWidth = 600.0f;
constexpr float kFade = 10.0f;

struct Layout {
    float w, h, cx;
    float visible; // V: the text shown between the bands
    float track;   // G: from the up button to the down button
    float thumb;   // K
};

// The thumb is to the visible height what the visible height is to the text. A raster 480 high
// with a text 656 high gives visible 328, track 264 and thumb 328 * 328 / 656 = 164.
Layout MakeLayout(int width, int height, int textHeight) {
    Layout l;
    l.w = float(width);
    l.h = float(height);
    // The integer division keeps the centre on a whole pixel: a width of 641 gives 320.
    l.cx = float(width / 2);
    l.visible = l.h - kTopBand - kBottomBand;
    l.track = l.h - kTopBand - kButton - kBottomBand - kButton;
    // Without a text image there is nothing to scroll: the thumb fills the track.
    l.thumb = textHeight > 0 ? l.visible * l.visible / float(textHeight) : l.track;
    return l;
}

// The corner order has to match the index list, whose two triangles share the diagonal from corner
// 0 to corner 1. BuildQuads also relies on it when it recolours single corners.
void SetQuad(CHud::Quad* q, float x, float y, float w, float h, uint32_t colour,
             Engine::Texture* texture, float recipZ) {
    const float corners[4][4] = {{x, y, 0.0f, 0.0f},
                                 {x + w, y + h, 1.0f, 1.0f},
                                 {x, y + h, 0.0f, 1.0f},
                                 {x + w, y, 1.0f, 0.0f}};
    for (int i = 0; i < 4; ++i) {
        Engine::Im2DVertex& v = q->corners[i];
        v.x = corners[i][0];
        v.y = corners[i][1];
        v.u = corners[i][2];
        v.v = corners[i][3];
        v.z = Engine::GetNearScreenZ();
        v.recipZ = recipZ;
        v.colour = colour;
    }
    q->texture = texture;
}

} // namespace

CHud::~CHud() {
    for (Engine::Texture*& t : textures) {
        if (t)
            Engine::DestroyTexture(t);
        t = nullptr;
    }
}

void CHud::LoadTextures() {
    Engine::SetImagePath(kTextureFolder);
    for (int i = 0; i < kTextureCount; ++i) {
        // A filled slot is kept, so a repeated call reads just the textures that are still absent.
        if (textures[i])
            continue;
        textures[i] = Engine::ReadTexture(kTextureNames[i], nullptr);
        if (!textures[i]) {
            char message[128];
            std::snprintf(message, sizeof message, "Texture '%s' not found", kTextureNames[i]);
            ShowError(message);
        }
    }
    textHeight = textures[Text] ? textures[Text]->height : 0;
}

void CHud::Update(float dt) {
    FrameworkState& f = Framework();
    CInputManager* input = CInputManager::GetInstance();
    // There is no return after the start: the state is Shown by now, so this same update already
    // handles the mouse and the space bar.
    if (state == NotStarted) {
        state = Shown;
        f.paused = true;
        if (CCamera* camera = f.camera) {
            savedCameraMode = camera->GetMode();
            savedBackground = camera->background;
            camera->SetMode(CCamera::ModeFree);
            camera->background = Engine::Rgba{255, 255, 255, 255};
        }
        input->SetDirectInputActive(false);
    }
    if (state != Shown)
        return;
    if (input->leftButton) {
        int w = 0, h = 0;
        GetRasterSize(&w, &h);
        const Layout l = MakeLayout(w, h, textHeight);
        // A dt of 0.02 moves the thumb by 2 pixels; the text moves further, by the ratio worked
        // out in BuildQuads.
        const float speed = kScrollSpeed * dt;
        const float x = input->mouseX, y = input->mouseY;
        const bool onBar = l.cx + kBarLeft < x && x < l.cx + kBarLeft + kButton;
        // With track 264 and thumb 164 the offset is held at 100. The room test also keeps a thumb
        // longer than the track from getting a negative offset here.
        if (onBar && l.h - kBottomBand - kButton < y && y < l.h - kBottomBand) {
            // Not past the end of the track, where the text's last line shows.
            if (roomBelowThumb > 0)
                scrollOffset = std::min(scrollOffset + speed, l.track - l.thumb);
        } else if (onBar && kTopBand < y && y < kTopBand + kButton) {
            // A step larger than what is left ends at exactly zero, so the thumb does not slide
            // over the up button.
            scrollOffset = scrollOffset > speed ? scrollOffset - speed : 0.0f;
        }
    }
    if (input->spaceHeld) {
        state = Finished;
        f.paused = false;
        if (CCamera* camera = f.camera) {
            camera->SetMode(savedCameraMode);
            camera->background = savedBackground;
        }
        input->SetDirectInputActive(true);
    }
}

void CHud::BuildQuads(int width, int height) {
    const Layout l = MakeLayout(width, height, textHeight);
    const float s = scrollOffset;
    const float bottom = l.h - kBottomBand - kButton; // the down button's top
    // Cut to whole pixels, so a remainder below one pixel counts as no room. At height 480, thumb
    // 164 and offset 0 this is 416 - 316 = 100.
    roomBelowThumb = int32_t(bottom - (l.thumb + s + kTopBand + kButton));
    // The text moves by T - V while the thumb travels G - K; with a thumb as long as the track
    // (or longer) there is nothing to move.
    const float travel = l.track - l.thumb;
    // For a text of 656, visible 328 and travel 100, each thumb pixel moves the text by 3.28. At
    // offset 100 the shift is 328, which puts the text's lower edge at 120 - 328 + 656 = 448, the
    // top of the message strip.
    const float textShift = travel > 0.0f ? s * (float(textHeight) - l.visible) / travel : 0.0f;
    const float thumbTop = kTopBand + kButton + s;
    // A thumb longer than the track is cut off at the down button, and the length cannot become
    // negative.
    const float thumbLength = std::max(0.0f, std::min(l.thumb, bottom - thumbTop));

    const CCamera* camera = Framework().camera;
    // The vertices lie on the near plane, so they take the reciprocal of its distance: 0.5 gives
    // 2. Without a camera or a positive distance, 1 avoids a division by zero.
    const float recipZ = camera && camera->nearClip > 0.0f ? 1.0f / camera->nearClip : 1.0f;
    const float barX = l.cx + kBarLeft;
    SetQuad(&quads[0], 0, 0, l.w, l.h, kWhite, nullptr, recipZ);
    SetQuad(&quads[1], l.cx + kTextLeft, kTopBand - textShift, kTextWidth, float(textHeight),
            kWhite, textures[Text], recipZ);
    // The two bands come after the text because they hide the parts of it that have scrolled out
    // above and below.
    SetQuad(&quads[2], 0, 0, l.w, kTopBand, kWhite, nullptr, recipZ);
    SetQuad(&quads[3], 0, l.h - kBottomBand, l.w, kBottomBand, kWhite, nullptr, recipZ);
    SetQuad(&quads[4], 0, l.h - kBottomBand - kFade, l.w, kFade, kWhite, nullptr, recipZ);
    // Transparent white, not transparent black, so that the blend towards the opaque edge stays
    // white and shows no grey.
    quads[4].corners[0].colour = quads[4].corners[3].colour = kClearWhite; // the top corners
    SetQuad(&quads[5], 0, kTopBand, l.w, kFade, kWhite, nullptr, recipZ);
    quads[5].corners[1].colour = quads[5].corners[2].colour = kClearWhite; // the bottom corners
    SetQuad(&quads[6], l.cx - 200.0f, l.h - 30.0f, 400.0f, 30.0f, kWhite, textures[Message],
            recipZ);
    SetQuad(&quads[7], 10.0f, 10.0f, 88.5f, 95.0f, kWhite, textures[FirstLogo], recipZ);
    SetQuad(&quads[8], l.w - 152.0f, 10.0f, 142.0f, 52.0f, kWhite, textures[SecondLogo], recipZ);
    SetQuad(&quads[9], l.cx - 160.0f, 60.0f, 320.0f, 40.0f, kWhite, textures[Title], recipZ);
    SetQuad(&quads[10], barX, kTopBand + kButton, kButton, l.track, kWhite, textures[ScrollTrack],
            recipZ);
    // Drawn after the track image, which would otherwise cover it.
    SetQuad(&quads[11], barX, thumbTop, kButton, thumbLength, kBlack, nullptr, recipZ);
    SetQuad(&quads[12], barX, kTopBand, kButton, kButton, kWhite, textures[ScrollUp], recipZ);
    SetQuad(&quads[13], barX, bottom, kButton, kButton, kWhite, textures[ScrollDown], recipZ);
}

void CHud::Render() {
    if (state != Shown)
        return;
    int w = 0, h = 0;
    GetRasterSize(&w, &h);
    BuildQuads(w, h);
    const intptr_t vertexAlpha = Engine::GetRenderState(Engine::StateVertexAlpha);
    const intptr_t address = Engine::GetRenderState(Engine::StateTextureAddress);
    const intptr_t texture = Engine::GetRenderState(Engine::StateTextureRaster);
    Engine::SetRenderState(Engine::StateVertexAlpha, 1);
    // With depth testing and writing off, the order of the array alone decides which quad covers
    // which.
    Engine::SetRenderState(Engine::StateZTest, 0);
    Engine::SetRenderState(Engine::StateZWrite, 0);
    Engine::SetRenderState(Engine::StateTextureAddress, 3);
    for (const Quad& q : quads) {
        Engine::SetRenderState(Engine::StateTextureRaster, reinterpret_cast<intptr_t>(q.texture));
        Engine::RenderIm2DIndexedPrimitive(Engine::PrimTriList, q.corners, 4, indices, 6);
    }
    // The depth states are switched on whatever they were before; the three states below return to
    // the values read above.
    Engine::SetRenderState(Engine::StateZTest, 1);
    Engine::SetRenderState(Engine::StateZWrite, 1);
    Engine::SetRenderState(Engine::StateTextureRaster, texture);
    Engine::SetRenderState(Engine::StateTextureAddress, address);
    Engine::SetRenderState(Engine::StateVertexAlpha, vertexAlpha);
}
