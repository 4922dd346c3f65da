// The game's font "TSA16": DejaVu Sans rasterised with FreeType into one atlas of white glyphs
// whose alpha is their coverage (fonts/TSA16.png) and its metrics (fonts/TSA16.met).
// Characters 32 to 126 plus a fallback glyph (code 0) for everything else.

#include "tools/assetc/Generators.h"

#include "platform/engine/stream/Stream.h"
#include "platform/engine/text/FontFile.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kSourceFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kFontName = "TSA16";
// Rasterised larger than the nominal 16 so that texts stay crisp on big windows.
constexpr int kPixelSize = 32;
// The width is fixed; only the height follows from the glyphs.
constexpr int kAtlasWidth = 512;
// Empty pixels around each glyph keep filtered sampling from picking up its neighbours.
constexpr int kPadding = 2;
constexpr unsigned kReplacementCharacter = 0xFFFD;

// A tightly packed copy of a rendered glyph, one byte per pixel. It is needed because FreeType
// reuses the glyph slot on the next load.
struct Bitmap {
    int width = 0, rows = 0;
    std::vector<uint8_t> coverage;
};

bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGBA;
    // The zero row stride tells libpng that the rows are packed; the result is nonzero on success.
    return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

// Works in passes: render all glyphs, place them, then draw them, because the texture coordinates
// need the final atlas height and that needs every glyph's size. An entry in metrics.glyphs,
// bitmaps and at belongs to the same glyph by index, so the three must keep one order.
bool GenerateFont(const Assetc::Context& context) {
    FT_Library library;
    if (FT_Init_FreeType(&library)) {
        std::fprintf(stderr, "font: FreeType does not start\n");
        return false;
    }
    FT_Face face;
    // A width of 0 means the same as the height. If only the size call fails, the open face is
    // released together with the library.
    if (FT_New_Face(library, kSourceFont, 0, &face) || FT_Set_Pixel_Sizes(face, 0, kPixelSize)) {
        std::fprintf(stderr, "font: cannot open %s\n", kSourceFont);
        FT_Done_FreeType(library);
        return false;
    }

    Engine::FontMetrics metrics;
    metrics.size = float(kPixelSize);
    // FreeType gives these in 1/64 pixel, with the descender negative below the baseline. An
    // ascender of 1920 and a descender of -512 give 30 and 8, so a line height of 38 and a
    // baseline 8 above the line's bottom.
    const float ascent = float(face->size->metrics.ascender) / 64.0f;
    const float descent = -float(face->size->metrics.descender) / 64.0f;
    metrics.lineHeight = ascent + descent;
    metrics.baseline = descent;
    metrics.pages.push_back(std::string(kFontName) + ".png");

    // Code 0 (never part of a text) holds the fallback glyph.
    std::vector<std::pair<uint32_t, unsigned>> chars{{0, kReplacementCharacter}};
    for (unsigned c = 32; c <= 126; ++c)
        chars.push_back({c, c});

    std::vector<Bitmap> bitmaps;
    bool ok = true;
    for (const auto& [code, character] : chars) {
        const FT_UInt index = FT_Get_Char_Index(face, character); // 0: the font's own box glyph
        // This render mode yields 8-bit coverage, which the row copy below relies on.
        if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT)) {
            std::fprintf(stderr, "font: glyph %u does not render\n", character);
            ok = false;
            break;
        }
        const FT_GlyphSlot slot = face->glyph;
        Engine::Glyph2D g;
        g.code = code;
        // The linear advance is 16.16 fixed point and unhinted: 655360 means 10 pixels.
        g.advance = float(slot->linearHoriAdvance) / 65536.0f;
        g.bearingX = float(slot->bitmap_left);
        g.bearingY = float(slot->bitmap_top);
        g.width = float(slot->bitmap.width);
        g.height = float(slot->bitmap.rows);
        metrics.glyphs.push_back(g);

        Bitmap b;
        b.width = int(slot->bitmap.width);
        b.rows = int(slot->bitmap.rows);
        // A blank glyph such as the space has no pixels, so nothing is copied, but its entry stays
        // for the advance.
        b.coverage.resize(size_t(b.width) * size_t(b.rows));
        // Rows are copied one at a time because FreeType's pitch may differ from the width.
        for (int y = 0; y < b.rows; ++y)
            std::memcpy(&b.coverage[size_t(y) * size_t(b.width)],
                        slot->bitmap.buffer + std::ptrdiff_t(y) * slot->bitmap.pitch, size_t(b.width));
        bitmaps.push_back(std::move(b));
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (!ok)
        return false;

    // Shelf packing in code order, then the atlas height rounded up to a power of two.
    std::vector<std::pair<int, int>> at(bitmaps.size());
    int x = kPadding, y = kPadding, shelf = 0;
    for (size_t i = 0; i < bitmaps.size(); ++i) {
        // The right padding counts too: a glyph 20 wide still fits at x = 490, since 490 + 20 + 2
        // = 512, but at 491 it starts a new shelf below the tallest glyph of this one.
        if (x + bitmaps[i].width + kPadding > kAtlasWidth) {
            x = kPadding;
            y += shelf + kPadding;
            shelf = 0;
        }
        at[i] = {x, y};
        x += bitmaps[i].width + kPadding;
        shelf = std::max(shelf, bitmaps[i].rows);
    }
    // If the shelves and the bottom padding need 150 rows, the height becomes 256.
    int height = 1;
    while (height < y + shelf + kPadding)
        height *= 2;

    std::vector<uint8_t> rgba(size_t(kAtlasWidth) * size_t(height) * 4, 0);
    // Transparent pixels are white as well, so blending at glyph edges does not pull in a dark
    // fringe.
    for (size_t p = 0; p < rgba.size(); p += 4)
        rgba[p] = rgba[p + 1] = rgba[p + 2] = 255;
    for (size_t i = 0; i < bitmaps.size(); ++i) {
        const Bitmap& b = bitmaps[i];
        const auto [gx, gy] = at[i];
        for (int row = 0; row < b.rows; ++row)
            for (int col = 0; col < b.width; ++col)
                rgba[(size_t(gy + row) * kAtlasWidth + size_t(gx + col)) * 4 + 3] =
                    b.coverage[size_t(row) * size_t(b.width) + size_t(col)];
        Engine::Glyph2D& g = metrics.glyphs[i];
        // Coordinates mark the outer edges of the glyph without padding: 20 pixels at gx = 2 run
        // from 2/512 to 22/512.
        g.u0 = float(gx) / kAtlasWidth;
        g.v0 = float(gy) / float(height);
        g.u1 = float(gx + b.width) / kAtlasWidth;
        g.v1 = float(gy + b.rows) / float(height);
    }

    const std::string folder = std::string("fonts/") + kFontName;
    const std::string pngPath = Assetc::OutputPath(context, folder + ".png");
    if (!WritePng(pngPath, kAtlasWidth, height, rgba)) {
        std::fprintf(stderr, "font: cannot write %s\n", pngPath.c_str());
        return false;
    }
    const std::string metPath = Assetc::OutputPath(context, folder + ".met");
    Engine::Stream* stream = Engine::OpenFileStream(metPath.c_str(), Engine::StreamAccess::Write);
    // Both results are taken before the test, so the stream is closed even when writing fails. The
    // image is already on disk by then and stays there on failure.
    const bool written = stream && Engine::WriteFontMetrics(stream, metrics);
    const bool closed = Engine::CloseStream(stream);
    if (!written || !closed) {
        std::fprintf(stderr, "font: cannot write %s\n", metPath.c_str());
        return false;
    }
    return true;
}

} // namespace

ASSETC_GENERATOR("font", GenerateFont);
