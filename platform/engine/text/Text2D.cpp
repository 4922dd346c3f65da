/*
 * Loads bitmap fonts and turns strings into textured triangles drawn over a camera's raster. One
 * shared toolkit state holds the fallback camera, the font folder, the texture dictionary and the
 * drawing settings; it has no locking. Reading a font parses its metrics, finds or loads each page
 * texture and builds a table from byte value to glyph, which measuring and drawing both use.
 * Drawing converts view fractions to pixels, builds vertices one texture page at a time and puts
 * the render states back afterwards. Opening the toolkit resets the state, so the font folder,
 * tolerance and depth must be set after it.
 */
#include "platform/engine/text/Text2D.h"

#include "platform/app/FileSystem.h"

#include <new>
#include <string>

namespace Engine {

namespace {

struct Toolkit {
    bool open = false;
    Camera* camera = nullptr;
    std::string fontPath;
    TexDictionary* dictionary = nullptr;
    float tolerance = 1.0f;
    float depth = 0.0f;
};

Toolkit& State() {
    static Toolkit toolkit;
    return toolkit;
}

Camera* DrawingCamera() {
    Toolkit& t = State();
    if (!t.open)
        return nullptr;
    // A closed toolkit yields no camera even while one is being updated, so PrintText then returns
    // false and MeasureText 0.
    Camera* current = GetCurrentCamera();
    return current ? current : t.camera;
}

// The unsigned parameter keeps bytes above 127 from becoming negative indexes. CreateFont2D fills
// all 256 slots, so the lookup needs no check.
const Glyph2D& GlyphOf(const Font2D& font, unsigned char c) {
    return font.metrics.glyphs[font.glyphOf[c]];
}

// The first glyph's bearing is taken off so that the line starts at its anchor.
float FirstBearing(const Font2D& font, const char* text) {
    return *text ? GlyphOf(font, static_cast<unsigned char>(*text)).bearingX : 0.0f;
}

// Screen depth of a camera-space distance, between the near and far screen depths.
float ScreenZ(const Camera* c, float d) {
    const float n = c->nearClip, f = c->farClip;
    const float nz = GetNearScreenZ(), fz = GetFarScreenZ();
    // Equal or reversed clip distances would divide by zero or flip the range, and a distance of 0
    // or less has no usable reciprocal.
    if (!(f > n) || !(d > 0))
        return nz;
    // Both forms give 0 at the near clip and 1 at the far clip. With near 1, far 101 and distance
    // 51, the linear form gives 0.5 and the other 101 * 50 / (51 * 100), about 0.99.
    const float t = c->projection == 2 ? (d - n) / (f - n) : f * (d - n) / (d * (f - n));
    return nz + (fz - nz) * t;
}

// Reads one texture of a font from the folder into the toolkit's dictionary; the result carries
// a reference for the caller.
Texture* ReadFontTexture(const std::string& folder, const std::string& name) {
    Toolkit& t = State();
    // Fonts that name the same page share one texture, each load handing out its own reference.
    if (Texture* known = FindTexture(t.dictionary, name.c_str())) {
        AddRef(known);
        return known;
    }
    // The path is copied because the returned pointer may not stay valid once SetImagePath is
    // called. Path and dictionary are global settings, so both are put back before the result is
    // checked.
    const std::string savedPath = GetImagePath() ? GetImagePath() : "";
    TexDictionary* savedDictionary = GetCurrentTexDictionary();
    SetImagePath(folder.c_str());
    SetCurrentTexDictionary(t.dictionary);
    Texture* texture = ReadTexture(name.c_str(), nullptr);
    SetCurrentTexDictionary(savedDictionary);
    SetImagePath(savedPath.c_str());
    if (!texture)
        return nullptr;
    // The dictionary gets a reference of its own, separate from the caller's, and only if the read
    // did not already enter the texture there.
    if (!FindTexture(t.dictionary, name.c_str())) {
        AddRef(texture);
        t.dictionary->textures.push_back(texture);
    }
    return texture;
}

} // namespace

bool Open2DToolkit(Camera* camera) {
    if (!camera)
        return false;
    // Closing first releases the dictionary of an earlier opening, which would otherwise be
    // overwritten below.
    Close2DToolkit();
    Toolkit& t = State();
    t.dictionary = CreateTexDictionary();
    if (!t.dictionary)
        return false;
    t.open = true;
    t.camera = camera;
    return true;
}

void Close2DToolkit() {
    Toolkit& t = State();
    if (t.dictionary)
        DestroyTexDictionary(t.dictionary);
    t = Toolkit();
}

void SetFontPath2D(const char* folder) { State().fontPath = folder ? folder : ""; }
const char* GetFontPath2D() { return State().fontPath.c_str(); }

Font2D* ReadFont2D(const char* name) {
    Toolkit& t = State();
    if (!t.open || !name || !*name)
        return nullptr;
    // The parts are joined without adding a separator: folder "FONTS/" and name "a" give
    // "FONTS/a.met".
    const std::string file = Platform::ResolvePath((t.fontPath + name + ".met").c_str());
    Stream* stream = OpenFileStream(file.c_str(), StreamAccess::Read);
    if (!stream)
        return nullptr;
    FontMetrics metrics;
    const bool read = ReadFontMetrics(stream, &metrics);
    CloseStream(stream);
    if (!read)
        return nullptr;

    std::vector<Texture*> pages;
    for (const std::string& page : metrics.pages) {
        Texture* texture = ReadFontTexture(t.fontPath, page);
        if (!texture)
            break;
        pages.push_back(texture);
    }
    // Fewer textures than pages means that a load failed and the loop stopped early, so no font is
    // made.
    Font2D* font = pages.size() == metrics.pages.size() ? CreateFont2D(metrics, pages) : nullptr;
    // These are the references taken by ReadFontTexture. A created font has added its own, so
    // dropping them is right on success and failure alike.
    for (Texture* texture : pages)
        DestroyTexture(texture);
    return font;
}

Font2D* CreateFont2D(const FontMetrics& metrics, const std::vector<Texture*>& pages) {
    if (!ValidFontMetrics(metrics) || pages.size() != metrics.pages.size())
        return nullptr;
    for (Texture* texture : pages)
        if (!texture)
            return nullptr;
    Font2D* font = new (std::nothrow) Font2D;
    if (!font)
        return nullptr;
    font->metrics = metrics;
    // Every slot starts at the fallback and the next loop overwrites those that have a glyph. With
    // fallback 0 and code 65 at index 3, slot 65 becomes 3 and slots without a glyph stay 0.
    // Validation keeps codes below 256.
    for (int16_t& slot : font->glyphOf)
        slot = int16_t(metrics.fallback);
    for (std::size_t i = 0; i < metrics.glyphs.size(); ++i)
        font->glyphOf[metrics.glyphs[i].code] = int16_t(i);
    for (Texture* texture : pages) {
        AddRef(texture);
        font->textures.push_back(texture);
    }
    return font;
}

void DestroyFont2D(Font2D* font) {
    if (!font)
        return;
    for (Texture* texture : font->textures)
        DestroyTexture(texture);
    delete font;
}

Brush2D* CreateBrush2D() { return new (std::nothrow) Brush2D; }
void DestroyBrush2D(Brush2D* brush) { delete brush; }
void SetBrushColour2D(Brush2D* brush, Rgba colour) {
    if (brush)
        brush->colour = colour;
}

TexDictionary* GetFontTexDictionary2D() { return State().dictionary; }

void SetFlatteningTolerance2D(float tolerance) { State().tolerance = tolerance; }
float GetFlatteningTolerance2D() { return State().tolerance; }
void SetDrawingDepth2D(float depth) { State().depth = depth; }
float GetDrawingDepth2D() { return State().depth; }

void BuildTextVertices(const Font2D& font, const char* text, const TextPlacement& p, uint32_t page,
                       std::vector<Im2DVertex>* out) {
    if (!text || !out)
        return;
    const FontMetrics& m = font.metrics;
    const float scale = p.pixelHeight / m.lineHeight;
    // Pixel y grows downward and p.y is the line's bottom, so the baseline is found by
    // subtracting. With line height 32, baseline 8 and pixel height 16, the scale is 0.5 and the
    // baseline lies 4 pixels above the bottom.
    const float baselineY = p.y - m.baseline * scale;
    float pen = p.x - FirstBearing(font, text) * scale;
    for (const char* c = text; *c; ++c) {
        const Glyph2D& g = GlyphOf(font, static_cast<unsigned char>(*c));
        if (g.page == page && g.width > 0 && g.height > 0) {
            const float left = pen + g.bearingX * scale, right = left + g.width * scale;
            const float top = baselineY - g.bearingY * scale, bottom = top + g.height * scale;
            auto vertex = [&](float x, float y, float u, float v) {
                Im2DVertex vx;
                vx.x = x;
                vx.y = y;
                vx.z = p.z;
                vx.recipZ = p.recipZ;
                vx.colour = p.colour;
                vx.u = u;
                vx.v = v;
                out->push_back(vx);
            };
            // Lower-left, lower-right, upper-left; lower-right, upper-right, upper-left.
            vertex(left, bottom, g.u0, g.v1);
            vertex(right, bottom, g.u1, g.v1);
            vertex(left, top, g.u0, g.v0);
            vertex(right, bottom, g.u1, g.v1);
            vertex(right, top, g.u1, g.v0);
            vertex(left, top, g.u0, g.v0);
        }
        // The pen also advances past glyphs on other pages and those without a visible size, so
        // every per-page pass puts the same character at the same place.
        pen += g.advance * scale;
    }
}

float TextPixelWidth(const Font2D& font, const char* text, float pixelHeight) {
    if (!text)
        return 0.0f;
    float advance = 0.0f;
    for (const char* c = text; *c; ++c)
        advance += GlyphOf(font, static_cast<unsigned char>(*c)).advance;
    // The width ends at the last glyph's advance, not its visible edge. Advances 10 and 12, first
    // bearing 2, line height 20 and pixel height 40 give (22 - 2) * 40 / 20 = 40.
    return (advance - FirstBearing(font, text)) * pixelHeight / font.metrics.lineHeight;
}

float MeasureText(const Font2D* font, const char* text, float height) {
    Camera* camera = DrawingCamera();
    if (!font || !text || !camera || !camera->raster || camera->raster->width <= 0 ||
        camera->raster->height <= 0)
        return 0.0f;
    const Raster& r = *camera->raster;
    // Height is a fraction of the raster height but the result one of its width: on a 640 x 480
    // raster, height 0.1 is 48 pixels and a text 160 pixels wide measures 0.25.
    return TextPixelWidth(*font, text, height * float(r.height)) / float(r.width);
}

bool PrintText(Font2D* font, const char* text, float x, float y, float height, Brush2D* brush) {
    Camera* camera = DrawingCamera();
    if (!font || !text || !brush || !camera || !camera->raster)
        return false;
    const Raster& r = *camera->raster;
    const float depth = State().depth > 0 ? State().depth : camera->nearClip;
    TextPlacement p;
    // Pixel centres lie on whole numbers: the raster's edges are half a pixel outside them.
    p.x = x * float(r.width) - 0.5f;
    p.y = (1.0f - y) * float(r.height) - 0.5f;
    p.pixelHeight = height * float(r.height);
    p.z = ScreenZ(camera, depth);
    // The depth falls back to the near clip, which may itself be 0, hence the guard against
    // dividing by it.
    p.recipZ = depth > 0 ? 1.0f / depth : 1.0f;
    p.colour = ArgbFromRgba(brush->colour);

    // Every state changed below, including the texture and filter set per page, must be listed
    // here, or it would leak into later drawing.
    static const int kStates[] = {StateTextureRaster, StateVertexAlpha, StateSrcBlend,
                                  StateDestBlend,     StateZTest,       StateZWrite,
                                  StateTextureAddress, StateTextureFilter, StateCullMode};
    intptr_t saved[sizeof kStates / sizeof kStates[0]];
    for (std::size_t i = 0; i < sizeof kStates / sizeof kStates[0]; ++i)
        saved[i] = GetRenderState(kStates[i]);
    SetRenderState(StateVertexAlpha, 1);
    SetRenderState(StateSrcBlend, BlendSrcAlpha);
    SetRenderState(StateDestBlend, BlendInvSrcAlpha);
    SetRenderState(StateZTest, 0);
    SetRenderState(StateZWrite, 0);
    SetRenderState(StateTextureAddress, 3);
    SetRenderState(StateCullMode, 1);

    bool ok = true;
    std::vector<Im2DVertex> vertices;
    for (uint32_t page = 0; page < font->textures.size(); ++page) {
        vertices.clear();
        BuildTextVertices(*font, text, p, page, &vertices);
        // A text with nothing visible on a page costs no draw call, and one of blanks alone
        // returns true without drawing.
        if (vertices.empty())
            continue;
        SetRenderState(StateTextureRaster, reinterpret_cast<intptr_t>(font->textures[page]));
        SetRenderState(StateTextureFilter, font->textures[page]->filter);
        // The draw stands to the left of && so that later pages are still drawn after one has
        // failed.
        ok = RenderIm2DPrimitive(PrimTriList, vertices.data(), int(vertices.size())) && ok;
    }

    for (std::size_t i = 0; i < sizeof kStates / sizeof kStates[0]; ++i)
        SetRenderState(kStates[i], saved[i]);
    return ok;
}

} // namespace Engine
