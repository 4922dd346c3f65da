#pragma once
// The debug character set: a small built-in font as an engine texture, glyphs in one colour on a
// background of another.

#include "platform/engine/scene/Scene.h"

// Characters 32 to 127 in 16 columns and 6 rows of 4 x 6-pixel cells (a 3 x 5 glyph and a
// pixel of spacing); lower-case letters take the capitals' glyphs. Null when out of memory.
Engine::Texture* CreateDebugCharset(Engine::Rgba foreground, Engine::Rgba background);

constexpr int kCharsetCellWidth = 4;
constexpr int kCharsetCellHeight = 6;
constexpr int kCharsetColumns = 16;
constexpr int kCharsetRows = 6;
