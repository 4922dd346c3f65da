#pragma once
// The engine's 2-D text toolkit: bitmap fonts read from ".met" metrics files and their textures,
// brushes, and text drawn as textured 2-D quads over the current camera's raster.
//
// View coordinates: x runs from 0 at the raster's left edge to 1 at its right edge, y from 0 at
// the bottom edge to 1 at the top (y grows upward). A text's anchor is the lower-left corner of
// its line box: the line lies between y and y + height, and its first glyph's left edge stands
// at x. The height is the line box's height (the font's ascent plus descent) as a fraction of the
// raster height; glyph widths follow in pixels so that glyphs keep their aspect whatever the
// raster's shape. So on a 640 x 480 raster, (0.05, 0.15) with height 0.04 is a 19.2-pixel line
// whose bottom is 408 pixels below the raster's top edge and whose first glyph starts 32 pixels
// right of its left edge (in 2-D vertex pixels, whose centres lie on whole numbers, x 31.5 and
// y 407.5).
// Widths from MeasureText are in the same x units (fractions of the raster width).
//
// The toolkit is opened for a camera; it draws into the current camera (GetCurrentCamera) when
// one is being updated, else into that camera, taking the raster size at every call.

#include "platform/engine/render/Render.h"
#include "platform/engine/scene/Scene.h"
#include "platform/engine/text/FontFile.h"

#include <cstdint>
#include <vector>

namespace Engine {

struct Font2D {
    FontMetrics metrics;
    std::vector<Texture*> textures; // one reference per page
    int16_t glyphOf[256];           // glyph index per byte value, the fallback where none
};

struct Brush2D {
    Rgba colour; // opaque white when created
};

// Opens the toolkit for the camera (closing it first if open). False for a null camera.
bool Open2DToolkit(Camera* camera);
// Releases the font texture dictionary and forgets the camera and the settings.
void Close2DToolkit();

// The folder fonts are read from; it ends with a path separator ("FONTS/" or "FONTS\").
void SetFontPath2D(const char* folder);
const char* GetFontPath2D();

// Reads "<folder><name>.met" and the textures it names from the same folder, adding them to the
// font texture dictionary. Null when the toolkit is closed, or the file or a texture is missing or
// malformed.
Font2D* ReadFont2D(const char* name);
// A font from metrics and one texture per page (each given a reference of the font's own).
// Null when the metrics are invalid or a texture is missing.
Font2D* CreateFont2D(const FontMetrics& metrics, const std::vector<Texture*>& pages);
void DestroyFont2D(Font2D* font);

Brush2D* CreateBrush2D();
void DestroyBrush2D(Brush2D* brush);
void SetBrushColour2D(Brush2D* brush, Rgba colour);

// The dictionary holding the textures of the fonts read (null while the toolkit is closed).
TexDictionary* GetFontTexDictionary2D();

// Curve flattening tolerance: kept for the fonts' outlines; the bitmap fonts drawn here have
// none, so it changes nothing they draw.
void SetFlatteningTolerance2D(float tolerance);
float GetFlatteningTolerance2D();
// The camera-space depth texts are drawn at; 0 (the default) means the camera's near clip.
void SetDrawingDepth2D(float depth);
float GetDrawingDepth2D();

// Draws the text (bytes; one line) at the anchor with the line height, in view coordinates, with
// the brush's colour, filtered as each font texture's filter mode says. The render states it
// needs are set and the previous ones restored. False
// when there is nothing to draw into, an argument is null or a draw fails.
bool PrintText(Font2D* font, const char* text, float x, float y, float height, Brush2D* brush);
// The text's width in view x units at that height (0 without a camera).
float MeasureText(const Font2D* font, const char* text, float height);

// Where a text goes in raster pixels (x right, y down): the anchor is the line box's lower-left
// corner, pixelHeight its height; z and recipZ go into every vertex.
struct TextPlacement {
    float x = 0, y = 0, pixelHeight = 0;
    float z = 0, recipZ = 1;
    uint32_t colour = 0xFFFFFFFF;
};
// Appends two triangles (six vertices) for every glyph of the text on the given page that has a
// visible size; glyphs are advanced in the text's order, the first one's left edge at x.
void BuildTextVertices(const Font2D& font, const char* text, const TextPlacement& placement,
                       uint32_t page, std::vector<Im2DVertex>* out);
// The text's width in pixels at that line height.
float TextPixelWidth(const Font2D& font, const char* text, float pixelHeight);

} // namespace Engine
