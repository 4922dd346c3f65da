/*
 * Opens the 2-D toolkit, reads one font and makes one brush, whose pointers Print and Release then
 * test. Until Load has succeeded Print draws nothing. Release clears both pointers, so the
 * destructor's call after an explicit one finds nothing left to destroy.
 */
#include "framework/view/GameFont.h"

#include "framework/app/Framework.h"
#include "platform/app/FileSystem.h"

#include <cstdio>
#include <string>

bool CGameFont::Load(Engine::Camera* camera) {
    if (!Engine::Open2DToolkit(camera)) {
        ShowError("Unable to load font TSA16\nPlease update your assets");
        return false;
    }
    char folder[16];
    std::snprintf(folder, sizeof folder, "FONTS%c", '/');
    Engine::SetFontPath2D(Platform::ResolvePath(folder).c_str());
    font = Engine::ReadFont2D("TSA16");
    if (!font) {
        ShowError("Unable to load font TSA16\nPlease update your assets");
        return false;
    }
    brush = Engine::CreateBrush2D();
    if (Engine::TexDictionary* d = Engine::GetFontTexDictionary2D())
        for (Engine::Texture* t : d->textures)
            t->filter = 2;
    Engine::SetFlatteningTolerance2D(1.0f);
    // Just beyond the near plane, so that text lies in front of the scene without being clipped: a
    // near clip of 0.1 gives a depth of 0.11.
    Engine::SetDrawingDepth2D(camera->nearClip * 1.1f);
    return true;
}

void CGameFont::Print(const char* text, float x, float y, float height) {
    if (font && brush)
        Engine::PrintText(font, text, x, y, height, brush);
}

bool CGameFont::Release() {
    if (font)
        Engine::DestroyFont2D(font);
    if (brush)
        Engine::DestroyBrush2D(brush);
    if (font || brush)
        Engine::Close2DToolkit();
    font = nullptr;
    brush = nullptr;
    return true;
}
