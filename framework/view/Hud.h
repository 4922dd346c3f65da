#pragma once
// The introduction pages of a level with a "Hud" element: a white page over the window with two
// logos, a title, a long text that a scroll bar moves, and a message strip. From its first update
// until the space bar is pressed the game is paused, the camera stays in Free mode on a white
// background and the mouse comes from the window's events; afterwards all of it is restored and
// nothing more is drawn.

#include "framework/app/XmlSectionReader.h"
#include "platform/engine/render/Render.h"
#include "platform/engine/scene/Scene.h"

#include <cstdint>

class CHud : public CXmlSectionReader {
public:
    enum TextureSlot {
        FirstLogo,
        SecondLogo,
        Title,
        Text,
        Message,
        ScrollUp,
        ScrollDown,
        ScrollTrack,
        kTextureCount
    };
    enum State { NotStarted = 0, Shown = 1, Finished = 2 };
    static constexpr int kQuadCount = 14;
    static constexpr float kScrollSpeed = 100.0f; // pixels per second
    static constexpr const char* kTextureFolder = "MODELS/TEXTURES/";
    static const char* const kTextureNames[kTextureCount];

    struct Quad {
        Engine::Im2DVertex corners[4]; // top-left, bottom-right, bottom-left, top-right
        Engine::Texture* texture = nullptr;
    };

    CHud() = default;
    ~CHud() override; // destroys the textures
    CHud(const CHud&) = delete;
    CHud& operator=(const CHud&) = delete;

    // The eight textures; each missing one shows its message (and so stops the frames).
    void LoadTextures();
    // Runs even while paused: starts the intro, scrolls while a scroll button is held, ends the
    // intro on the space bar.
    void Update(float dt);
    // While the intro is shown: the 14 quads over the raster.
    void Render();
    // A new raster size puts the thumb back at the top.
    void OnResize() { scrollOffset = 0.0f; }

    // The quads for a raster of that size, in drawing order; also the room below the thumb.
    void BuildQuads(int width, int height);

    int32_t reserved = 0;
    Engine::Texture* textures[kTextureCount] = {}; // owned
    Engine::Rgba savedBackground;
    int32_t savedCameraMode = 0;
    int32_t state = NotStarted;
    int32_t roomBelowThumb = 0;
    int32_t textHeight = 0;
    float scrollOffset = 0.0f;
    Quad quads[kQuadCount];
    uint16_t indices[6] = {2, 1, 0, 1, 3, 0};
};
