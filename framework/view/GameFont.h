#pragma once
// The framework's one font: text lines over the rendered view, through the engine's 2-D toolkit.

#include "platform/engine/scene/Scene.h"
#include "platform/engine/text/Text2D.h"

class CGameFont {
public:
    CGameFont() = default;
    ~CGameFont() { Release(); }
    CGameFont(const CGameFont&) = delete;
    CGameFont& operator=(const CGameFont&) = delete;

    // Opens the toolkit for the camera and reads "TSA16" from the "FONTS" folder; false, with
    // the message, when the font cannot be read.
    bool Load(Engine::Camera* camera);
    // Draws the text with its anchor (the line's lower-left corner) and height in view
    // coordinates, 0 to 1; between the camera's begin and end of update.
    void Print(const char* text, float x, float y, float height);
    // Destroys the font and the brush and closes the toolkit. True.
    bool Release();

    Engine::Font2D* font = nullptr;
    Engine::Brush2D* brush = nullptr;
};
