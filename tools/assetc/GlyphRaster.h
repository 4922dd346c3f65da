#pragma once
// Text drawn with FreeType into the asset compiler's images: the advance of a line and the
// coverage of each pixel its glyphs touch.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstddef>
#include <string>

namespace Assetc {

// Advance of the text in pixels at the size.
inline float MeasureText(FT_Face face, int size, const std::string& text) {
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(size));
    float width = 0.0f;
    for (unsigned char c : text)
        if (!FT_Load_Char(face, c, FT_LOAD_DEFAULT))
            width += float(face->glyph->advance.x) / 64.0f;
    return width;
}

// Calls plot(x, y, coverage 0..1) for every pixel of the rendered text whose baseline starts at
// (x, y); glyphs that do not load are skipped.
template <class Plot>
void RasterText(FT_Face face, int size, float x, int y, const std::string& text, Plot plot) {
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(size));
    for (unsigned char ch : text) {
        if (FT_Load_Char(face, ch, FT_LOAD_RENDER))
            continue;
        const FT_GlyphSlot g = face->glyph;
        const int left = int(std::lround(x)) + g->bitmap_left;
        const int top = y - g->bitmap_top;
        for (unsigned row = 0; row < g->bitmap.rows; ++row)
            for (unsigned col = 0; col < g->bitmap.width; ++col)
                plot(left + int(col), top + int(row),
                     g->bitmap.buffer[std::ptrdiff_t(row) * g->bitmap.pitch + col] / 255.0f);
        x += float(g->advance.x) / 64.0f;
    }
}

} // namespace Assetc
