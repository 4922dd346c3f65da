#pragma once
// Font metrics files (".met"): one chunk of our chunk stream, little-endian, read field by field.
//
//   chunk header   type kFontChunk, length = payload size
//   u32 format     kFontFormat
//   f32 size       nominal size in pixels (em), > 0
//   f32 lineHeight ascent + descent in pixels, > 0
//   f32 baseline   height of the baseline above the line's bottom edge, 0 .. lineHeight
//   u32 pageCount  1 .. kMaxFontPages, then per page: u32 length (1 .. kMaxPageNameLength) and
//                  the texture's file name (no folder: the texture lies beside the .met file)
//   u32 fallback   index of the glyph drawn for characters the font lacks, < glyphCount
//   u32 glyphCount 1 .. 256, then per glyph (44 bytes):
//                  u32 code (a byte value, unique), u32 page (< pageCount),
//                  f32 advance, bearingX, bearingY, width, height (pixels at the nominal size;
//                  bearingY is the glyph's top above the baseline; width, height >= 0),
//                  f32 u0, v0, u1, v1 (the glyph's rectangle in its page, 0 .. 1, v0 the top)
//
// The payload must hold exactly these fields. Anything else read is refused.

#include "platform/engine/stream/Stream.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Engine {

constexpr uint32_t kFontChunk = 0x2F01;
constexpr uint32_t kFontFormat = 1;
constexpr uint32_t kMaxFontPages = 16;
constexpr uint32_t kMaxPageNameLength = 255;
constexpr uint32_t kMaxFontGlyphs = 256;
constexpr std::size_t kFontGlyphRecordSize = 44;

struct Glyph2D {
    uint32_t code = 0;
    uint32_t page = 0;
    float advance = 0, bearingX = 0, bearingY = 0, width = 0, height = 0;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
};

struct FontMetrics {
    float size = 0;
    float lineHeight = 0;
    float baseline = 0;
    std::vector<std::string> pages;
    uint32_t fallback = 0;
    std::vector<Glyph2D> glyphs;
};

// True when the metrics satisfy every rule of the file layout above.
bool ValidFontMetrics(const FontMetrics& metrics);

// Reads one font chunk from the stream's position; false (out untouched) for anything malformed.
bool ReadFontMetrics(Stream* stream, FontMetrics* out);
// Writes the metrics as one font chunk; false when they are invalid or the stream fails.
bool WriteFontMetrics(Stream* stream, const FontMetrics& metrics);

} // namespace Engine
