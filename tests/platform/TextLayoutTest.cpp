// Text layout: the quads a text becomes in raster pixels, and its width.

#include "platform/engine/text/Text2D.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Engine::Glyph2D;
using Engine::Im2DVertex;

// Measurements are in font units, of which a line is 20 high; by is how far the glyph's top lies
// above the baseline. A glyph with by less than h hangs below it: 'g' has 10 - 15 = -5.
Glyph2D MakeGlyph(uint32_t code, float advance, float bx, float by, float w, float h, float u0,
                  float v0, float u1, float v1, uint32_t page = 0) {
    Glyph2D g;
    g.code = code, g.page = page;
    g.advance = advance, g.bearingX = bx, g.bearingY = by, g.width = w, g.height = h;
    g.u0 = u0, g.v0 = v0, g.u1 = u1, g.v1 = v1;
    return g;
}

// Line height 20 with the baseline 5 above the bottom; the fallback glyph lives on page 1.
class TextLayout : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::FontMetrics m;
        m.size = 16, m.lineHeight = 20, m.baseline = 5;
        m.pages = {"a.png", "b.png"};
        // The order sets the indices that G() and m.fallback rely on: 0 is 'A', 1 is 'g', 2 is the
        // space and 3 is the fallback.
        m.glyphs = {MakeGlyph('A', 10, 1, 14, 8, 14, 0, 0, 0.25f, 0.5f),
                    MakeGlyph('g', 9, 0.5f, 10, 8, 15, 0.25f, 0.5f, 0.5f, 1),
                    MakeGlyph(' ', 5, 0, 0, 0, 0, 0, 0, 0, 0),
                    MakeGlyph(0, 12, 2, 14, 8, 14, 0.5f, 0, 1, 1, 1)};
        m.fallback = 3;
        pages = {Engine::CreateTexture("a.png", 4, 4, nullptr), Engine::CreateTexture("b.png", 4, 4, nullptr)};
        font = Engine::CreateFont2D(m, pages);
        ASSERT_NE(font, nullptr);
        placement.x = 100, placement.y = 300, placement.pixelHeight = 40; // scale 2
        placement.z = 0.25f, placement.recipZ = 4, placement.colour = 0x80FF0000;
    }
    void TearDown() override {
        // The font may be null here, since the reference test destroys it early. The pages are
        // released separately because the fixture holds its own reference to each.
        Engine::DestroyFont2D(font);
        for (Engine::Texture* t : pages)
            Engine::DestroyTexture(t);
    }
    // Vertices are built for one page at a time, so glyphs on other pages leave no quad in the
    // result though they still advance the pen.
    std::vector<Im2DVertex> Build(const char* text, uint32_t page) {
        std::vector<Im2DVertex> v;
        Engine::BuildTextVertices(*font, text, placement, page, &v);
        return v;
    }
    // The quad of glyph i as left, top, right, bottom, checking its six corners' order and uvs.
    void ExpectQuad(const std::vector<Im2DVertex>& v, std::size_t i, float l, float t, float r,
                    float b, const Glyph2D& g) {
        // i counts drawn quads, not characters: a space takes no place in the vertices.
        ASSERT_GE(v.size(), 6 * (i + 1));
        const Im2DVertex* q = &v[6 * i];
        // Two triangles share the diagonal from bottom right to top left. Raster y grows
        // downwards, so the top edge t has the smaller y and goes with v0.
        const float want[6][4] = {{l, b, g.u0, g.v1}, {r, b, g.u1, g.v1}, {l, t, g.u0, g.v0},
                                  {r, b, g.u1, g.v1}, {r, t, g.u1, g.v0}, {l, t, g.u0, g.v0}};
        for (int k = 0; k < 6; ++k) {
            EXPECT_FLOAT_EQ(q[k].x, want[k][0]) << "glyph " << i << " corner " << k;
            EXPECT_FLOAT_EQ(q[k].y, want[k][1]) << "glyph " << i << " corner " << k;
            EXPECT_FLOAT_EQ(q[k].u, want[k][2]) << "glyph " << i << " corner " << k;
            EXPECT_FLOAT_EQ(q[k].v, want[k][3]) << "glyph " << i << " corner " << k;
            EXPECT_EQ(q[k].z, placement.z);
            EXPECT_EQ(q[k].recipZ, placement.recipZ);
            EXPECT_EQ(q[k].colour, placement.colour);
        }
    }
    const Glyph2D& G(std::size_t i) const { return font->metrics.glyphs[i]; }

    std::vector<Engine::Texture*> pages;
    Engine::Font2D* font = nullptr;
    Engine::TextPlacement placement;
};

TEST_F(TextLayout, GlyphsStandOnTheBaselineFromTheAnchor) {
    // At scale 2 'g' starts at 100 + (10 - 1 + 0.5) * 2 = 119: A's advance, less A's bearing, plus
    // its own bearing.
    const auto v = Build("Ag", 0);
    ASSERT_EQ(v.size(), 12u);
    // Baseline at 300 - 5 * 2; 'A' starts at the anchor, its top 14 * 2 above the baseline.
    ExpectQuad(v, 0, 100, 262, 116, 290, G(0));
    // 'g' follows after A's advance (the first bearing is taken off the whole line) and
    // reaches down to the line's bottom edge.
    ExpectQuad(v, 1, 119, 270, 135, 300, G(1));
}

TEST_F(TextLayout, SpacesAdvanceAndUnknownBytesTakeTheFallback) {
    // Where char is signed 0xE9 is a negative value, so the glyph lookup must treat the byte as
    // unsigned.
    const char* text = "A A\xE9!";
    const auto page0 = Build(text, 0);
    ASSERT_EQ(page0.size(), 12u); // two A's; the space draws nothing
    // The pen has moved 10 + 5 units; A's bearing cancels the one taken off the line, giving 100 +
    // 15 * 2 = 130.
    ExpectQuad(page0, 1, 130, 262, 146, 290, G(0));
    const auto page1 = Build(text, 1);
    ASSERT_EQ(page1.size(), 12u); // 0xE9 and '!' are not in the font
    // Page 0's glyphs still push this quad along: 100 + (25 - 1 + 2) * 2 = 152. The next follows
    // 12 * 2 = 24 pixels later.
    ExpectQuad(page1, 0, 152, 262, 168, 290, G(3));
    ExpectQuad(page1, 1, 176, 262, 192, 290, G(3));
}

TEST_F(TextLayout, EmptyAndNullTextsDrawNothing) {
    EXPECT_TRUE(Build("", 0).empty());
    EXPECT_TRUE(Build(nullptr, 0).empty());
    EXPECT_EQ(Engine::TextPixelWidth(*font, "", 40), 0.0f);
}

TEST_F(TextLayout, WidthRunsFromTheAnchorToTheLastAdvance) {
    EXPECT_FLOAT_EQ(Engine::TextPixelWidth(*font, "Ag", 40), (10 + 9 - 1) * 2.0f);
    EXPECT_FLOAT_EQ(Engine::TextPixelWidth(*font, "A A", 20), 10 + 5 + 10 - 1.0f);
    // The bearing taken off is that of the glyph really drawn first, here the fallback's 2.
    EXPECT_FLOAT_EQ(Engine::TextPixelWidth(*font, "\x01", 20), 12 - 2.0f);
}

TEST_F(TextLayout, FontHoldsAReferenceToEachPage) {
    EXPECT_EQ(pages[0]->refs, 2);
    EXPECT_EQ(pages[1]->refs, 2);
    Engine::DestroyFont2D(font);
    // Cleared so that TearDown does not destroy the font a second time.
    font = nullptr;
    EXPECT_EQ(pages[0]->refs, 1);
}

TEST(TextFont, CreationRefusesMissingPagesAndBadMetrics) {
    Engine::FontMetrics m;
    m.size = 16, m.lineHeight = 20, m.baseline = 5;
    m.pages = {"a.png"};
    m.glyphs = {MakeGlyph('A', 10, 1, 14, 8, 14, 0, 0, 1, 1)};
    Engine::Texture* t = Engine::CreateTexture("a.png", 1, 1, nullptr);
    // The textures must match the metrics' pages one for one: none, a null one and one too many
    // are all refused.
    EXPECT_EQ(Engine::CreateFont2D(m, {}), nullptr);
    EXPECT_EQ(Engine::CreateFont2D(m, {nullptr}), nullptr);
    EXPECT_EQ(Engine::CreateFont2D(m, {t, t}), nullptr);
    // There is a single glyph, so index 1 is one past the end.
    m.fallback = 1;
    EXPECT_EQ(Engine::CreateFont2D(m, {t}), nullptr);
    // A refused creation must leave no reference behind, or the texture would outlive its last
    // owner.
    EXPECT_EQ(t->refs, 1);
    Engine::DestroyTexture(t);
}

} // namespace
