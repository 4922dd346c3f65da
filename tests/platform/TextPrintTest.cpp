// The text toolkit: fonts read from a folder, texts printed through the recording device and,
// when GL is available, into real pixels.

#include "tests/support/GameFolder.h"
#include "platform/engine/render/RecordingDevice.h"
#include "platform/engine/render/Render.h"
#include "platform/engine/text/Text2D.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace Engine;

// Each glyph maps the whole page, so it fills its box evenly and the pixel tests need to look only
// at where the box's edges fall.
Glyph2D MakeGlyph(uint32_t code, float advance, float bx, float by, float w, float h) {
    Glyph2D g;
    g.code = code;
    g.advance = advance, g.bearingX = bx, g.bearingY = by, g.width = w, g.height = h;
    g.u0 = 0, g.v0 = 0, g.u1 = 1, g.v1 = 1;
    return g;
}

// Line height 20, baseline 5; every glyph samples the whole (opaque white) page.
FontMetrics TestMetrics(const std::string& page) {
    FontMetrics m;
    m.size = 16, m.lineHeight = 20, m.baseline = 5;
    m.pages = {page};
    m.glyphs = {MakeGlyph('A', 10, 1, 14, 8, 14), MakeGlyph('g', 9, 0.5f, 10, 8, 15),
                MakeGlyph(' ', 5, 0, 0, 0, 0), MakeGlyph(0, 12, 2, 14, 8, 14)};
    m.fallback = 3;
    return m;
}

bool WritePng(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba) {
    png_image image;
    // libpng's simplified API needs the structure zeroed and its version set before the call; the
    // opaque pointer in it must start as null.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(w);
    image.height = png_uint_32(h);
    image.format = PNG_FORMAT_RGBA;
    // A row stride of 0 tells libpng that the rows are tightly packed, so rgba must hold w * h * 4
    // bytes.
    return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

bool WriteMetrics(const std::string& path, const FontMetrics& m) {
    Stream* s = OpenFileStream(path.c_str(), StreamAccess::Write);
    const bool ok = s && WriteFontMetrics(s, m);
    // CloseStream stands first so that a failed write cannot short-circuit past it; a failed close
    // also counts as failure.
    return CloseStream(s) && ok;
}

// A folder "Fonts" holding Test.met with its page Test.png (8 x 4, opaque white).
class TextToolkit : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array, and
        // root is copied from it only afterwards.
        char pattern[] = "/tmp/trellis-text-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        folder = root + "/Fonts/";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        ASSERT_TRUE(WritePng(folder + "Test.png", 8, 4, std::vector<uint8_t>(8 * 4 * 4, 255)));
        ASSERT_TRUE(WriteMetrics(folder + "Test.met", TestMetrics("Test.png")));
        UseRecordingDevice();
        // The recording device is reached through a global accessor, so calls and states left by
        // an earlier test are wiped before this one starts.
        GetRecordingDevice()->Clear();
        GetRecordingDevice()->ResetStates();
        camera = CreateCameraWithRasters(640, 480, true);
        ASSERT_TRUE(Open2DToolkit(camera));
        SetFontPath2D((root + "/FONTS/").c_str()); // the folder's case differs
    }
    void TearDown() override {
        // A failed ASSERT can leave a test in the middle of a camera update, which has to end
        // before the camera is destroyed.
        if (GetCurrentCamera())
            EndCameraUpdate(GetCurrentCamera());
        // The toolkit goes before the camera it was opened with. Some tests have closed it
        // already, so this can be a second close.
        Close2DToolkit();
        DestroyCameraWithRasters(camera);
        GetRecordingDevice()->ResetStates();
        EXPECT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
    }

    std::string root, folder;
    Camera* camera = nullptr;
};

TEST_F(TextToolkit, FontAndPageAreReadIntoTheFontDictionary) {
    // A path and a dictionary unlike those used for fonts make it visible if ReadFont2D changes
    // either and fails to put it back.
    SetImagePath("SOMEWHERE/");
    TexDictionary* current = CreateTexDictionary();
    SetCurrentTexDictionary(current);

    Font2D* font = ReadFont2D("Test");
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->textures.size(), 1u);
    Texture* page = font->textures[0];
    EXPECT_EQ(page->width, 8);
    EXPECT_EQ(page->height, 4);
    EXPECT_EQ(FindTexture(GetFontTexDictionary2D(), "Test.png"), page);
    EXPECT_EQ(page->refs, 2); // the font's and the dictionary's
    EXPECT_EQ(font->metrics.glyphs.size(), 4u);

    // A second font with the same page shares the dictionary's texture.
    Font2D* again = ReadFont2D("test");
    ASSERT_NE(again, nullptr);
    // The names \"Test\" and \"test\" find the same metrics file, and its page is looked up in the
    // dictionary before a new texture is made.
    EXPECT_EQ(again->textures[0], page);
    EXPECT_EQ(GetFontTexDictionary2D()->textures.size(), 1u);

    // Reading leaves the engine's image path and current dictionary as they were.
    EXPECT_STREQ(GetImagePath(), "SOMEWHERE/");
    EXPECT_EQ(GetCurrentTexDictionary(), current);
    EXPECT_TRUE(current->textures.empty());

    DestroyFont2D(again);
    DestroyFont2D(font);
    // Both fonts have given back their references, leaving the dictionary's own.
    EXPECT_EQ(page->refs, 1);
    // The dictionary stops being current before it is destroyed, so the engine keeps no pointer to
    // freed memory.
    SetCurrentTexDictionary(nullptr);
    DestroyTexDictionary(current);
    SetImagePath("");
}

TEST_F(TextToolkit, MissingOrBrokenFilesGiveNoFont) {
    EXPECT_EQ(ReadFont2D("Nothing"), nullptr);
    EXPECT_EQ(ReadFont2D(""), nullptr);
    EXPECT_EQ(ReadFont2D(nullptr), nullptr);

    // These metrics are valid in themselves; the font fails only because its page cannot be found.
    ASSERT_TRUE(WriteMetrics(folder + "NoPage.met", TestMetrics("Missing.png")));
    EXPECT_EQ(ReadFont2D("NoPage"), nullptr);

    FILE* f = std::fopen((folder + "Garbage.png").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not an image", f);
    std::fclose(f);
    ASSERT_TRUE(WriteMetrics(folder + "BadPage.met", TestMetrics("Garbage.png")));
    EXPECT_EQ(ReadFont2D("BadPage"), nullptr);
    // A page that failed to load must not stay in the dictionary, where a later font could pick it
    // up by name.
    EXPECT_TRUE(GetFontTexDictionary2D()->textures.empty());

    // Only the first 40 bytes remain, so the reader has to notice that the metrics end early.
    ASSERT_EQ(truncate((folder + "Test.met").c_str(), 40), 0);
    EXPECT_EQ(ReadFont2D("Test"), nullptr);

    Close2DToolkit();
    // The file is made whole again, so the null below can come only from the closed toolkit and
    // not from the truncation above.
    ASSERT_TRUE(WriteMetrics(folder + "Test.met", TestMetrics("Test.png")));
    EXPECT_EQ(ReadFont2D("Test"), nullptr); // the toolkit is closed
}

TEST_F(TextToolkit, PrintDrawsQuadsAtTheAnchorWithTextStatesAndRestoresThem) {
    Font2D* font = ReadFont2D("Test");
    ASSERT_NE(font, nullptr);
    Brush2D* brush = CreateBrush2D();
    SetBrushColour2D(brush, Rgba{10, 20, 30, 200});
    Texture* other = CreateTexture("other", 1, 1, nullptr);
    // A depth just beyond the near plane lets the test tell it from the default and gives recipZ a
    // known value, 1 / (nearClip * 1.1).
    SetDrawingDepth2D(camera->nearClip * 1.1f);

    ASSERT_TRUE(BeginCameraUpdate(camera));
    // These states differ from the ones text is drawn with, so the test sees both that PrintText
    // sets its own and that it puts the old ones back.
    SetRenderState(StateTextureRaster, reinterpret_cast<intptr_t>(other));
    SetRenderState(StateVertexAlpha, 0);
    SetRenderState(StateSrcBlend, BlendOne);
    SetRenderState(StateDestBlend, BlendZero);
    SetRenderState(StateZTest, 1);
    SetRenderState(StateZWrite, 1);
    SetRenderState(StateCullMode, 3);
    SetRenderState(StateTextureFilter, 2);
    font->textures[0]->filter = 1; // as the font dictionary's textures are set up
    // The snapshot is taken after the setup and before the print, so it holds exactly what
    // PrintText must restore.
    const RenderStates before = GetRenderDevice()->States();
    GetRecordingDevice()->Clear();

    ASSERT_TRUE(PrintText(font, "Ag A", 0.05f, 0.15f, 0.04f, brush));
    EXPECT_EQ(GetRenderDevice()->States(), before);

    const auto draws = GetRecordingDevice()->Draws();
    // All the glyphs lie on one page, so the whole text goes out in a single draw call.
    ASSERT_EQ(draws.size(), 1u);
    const RecordedCall& call = *draws[0];
    EXPECT_EQ(call.kind, RecordedCall::Draw2D);
    EXPECT_EQ(call.primitive, PrimTriList);
    EXPECT_EQ(call.states[StateTextureRaster], reinterpret_cast<intptr_t>(font->textures[0]));
    EXPECT_EQ(call.states[StateVertexAlpha], 1);
    EXPECT_EQ(call.states[StateSrcBlend], BlendSrcAlpha);
    EXPECT_EQ(call.states[StateDestBlend], BlendInvSrcAlpha);
    EXPECT_EQ(call.states[StateZTest], 0);
    EXPECT_EQ(call.states[StateZWrite], 0);
    // The filter is the page texture's own 1, not the 2 that was set before the print.
    EXPECT_EQ(call.states[StateTextureFilter], 1);

    const std::vector<Im2DVertex>& v = call.vertices2D;
    ASSERT_EQ(v.size(), 3u * 6u); // the space draws nothing
    // 0.04 of 480 pixels is a 19.2-pixel line: scale 0.96. The line's bottom edge is 0.85 of the
    // way down, the first glyph's left edge 0.05 across (pixel centres on whole numbers).
    const float scale = 19.2f / 20.0f, left = 32.0f - 0.5f, bottom = 408.0f - 0.5f;
    const float baseline = bottom - 5 * scale;
    // Vertex 0 is the first quad's bottom left corner. 'A' is 14 high with its top 14 above the
    // baseline, so its bottom lies on the baseline.
    EXPECT_FLOAT_EQ(v[0].x, left);
    EXPECT_FLOAT_EQ(v[0].y, baseline);
    EXPECT_FLOAT_EQ(v[1].x, left + 8 * scale);
    EXPECT_FLOAT_EQ(v[2].y, baseline - 14 * scale);
    // The bottom of 'g' is baseline + (15 - 10) * scale, which undoes the baseline's own offset;
    // the two steps may round, hence the tolerance.
    EXPECT_NEAR(v[6 + 1].y, bottom, 1e-4); // 'g' reaches the line's bottom
    // Vertex 12 opens the third quad, the second 'A'. The pen is at 10 + 9 + 5 = 24 units, and A's
    // bearing cancels the one taken off the line.
    EXPECT_FLOAT_EQ(v[12].x, left + (10 + 9 + 5) * scale);
    for (const Im2DVertex& vx : v) {
        // The colour is packed as alpha, red, green, blue: 200, 10, 20, 30 become C8, 0A, 14, 1E.
        EXPECT_EQ(vx.colour, 0xC80A141Eu);
        EXPECT_GT(vx.z, GetNearScreenZ());
        EXPECT_LT(vx.z, GetFarScreenZ());
        EXPECT_FLOAT_EQ(vx.recipZ, 1.0f / (camera->nearClip * 1.1f));
    }

    EXPECT_FALSE(PrintText(nullptr, "A", 0, 0, 0.04f, brush));
    EXPECT_FALSE(PrintText(font, nullptr, 0, 0, 0.04f, brush));
    EXPECT_FALSE(PrintText(font, "A", 0, 0, 0.04f, nullptr));
    // The count is still that of the first print, so the refused calls drew nothing before
    // returning false.
    EXPECT_EQ(GetRecordingDevice()->Draws().size(), 1u);

    EndCameraUpdate(camera);
    DestroyTexture(other);
    DestroyBrush2D(brush);
    DestroyFont2D(font);
}

TEST_F(TextToolkit, DefaultDepthIsTheNearPlane) {
    Font2D* font = ReadFont2D("Test");
    Brush2D* brush = CreateBrush2D();
    ASSERT_TRUE(font && brush);
    // No depth is set here, though another test in the same process sets one, so opening the
    // toolkit has to bring back the default. The print also runs outside a camera update.
    GetRecordingDevice()->Clear();
    ASSERT_TRUE(PrintText(font, "A", 0.5f, 0.5f, 0.1f, brush));
    const auto draws = GetRecordingDevice()->Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0]->vertices2D[0].z, GetNearScreenZ());
    EXPECT_EQ(draws[0]->vertices2D[0].colour, 0xFFFFFFFFu); // a new brush is opaque white
    DestroyBrush2D(brush);
    DestroyFont2D(font);
}

TEST_F(TextToolkit, WidthsAreFractionsOfTheCurrentRasterWidth) {
    Font2D* font = ReadFont2D("Test");
    ASSERT_NE(font, nullptr);
    // The height is a fraction of the raster's height: 0.04 * 480 = 19.2 pixels, scale 0.96.
    // \"Ag\" is then 18 * 0.96 = 17.28 pixels wide, or 0.027 of 640.
    const float pixels = TextPixelWidth(*font, "Ag", 0.04f * 480);
    EXPECT_FLOAT_EQ(MeasureText(font, "Ag", 0.04f), pixels / 640);
    // Only the width changes, so the text keeps its 17.28 pixels and its fraction halves to
    // 0.0135.
    ResizeCamera(camera, 1280, 480);
    EXPECT_FLOAT_EQ(MeasureText(font, "Ag", 0.04f), pixels / 1280);
    Close2DToolkit();
    // Without an open toolkit there is no raster to measure against, and the answer is 0 even for
    // a valid font.
    EXPECT_EQ(MeasureText(font, "Ag", 0.04f), 0.0f);
    DestroyFont2D(font);
}

// ---- Real pixels -------------------------------------------------------------------------------

// An offscreen GL window and renderer; skipped when neither can be made here.
class TextPixels : public ::testing::Test {
protected:
    void SetUp() override {
        // SDL reads the variable during SDL_Init, so it is set before that call; a driver chosen
        // by whoever runs the tests is kept.
        if (!std::getenv("SDL_VIDEODRIVER"))
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            GTEST_SKIP() << "no video: " << SDL_GetError();
        window = SDL_CreateWindow("text", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window)
            GTEST_SKIP() << "no GL window: " << SDL_GetError();
        if (!StartRenderer(window))
            GTEST_SKIP() << "no GL renderer: " << GetRendererError();
        camera = CreateCameraWithRasters(kWidth, kHeight, true);
        ASSERT_TRUE(Open2DToolkit(camera));
    }
    void TearDown() override {
        // GoogleTest runs TearDown even when SetUp skipped, so the camera and window may still be
        // null. The renderer stops before its window is destroyed, because its GL context belongs
        // to that window.
        Close2DToolkit();
        if (camera)
            DestroyCameraWithRasters(camera);
        StopRenderer();
        if (window)
            SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // Prints on black and answers the frame.
    std::vector<uint8_t> Draw(Font2D* font, const char* text, float x, float y, float height) {
        Brush2D* brush = CreateBrush2D();
        EXPECT_TRUE(BeginCameraUpdate(camera));
        ClearCamera(camera, Rgba{0, 0, 0, 255}, 3);
        EXPECT_TRUE(PrintText(font, text, x, y, height, brush));
        EndCameraUpdate(camera);
        // The frame is shown before ReadFramePixels reads it back.
        ShowCameraRaster(camera);
        DestroyBrush2D(brush);
        int w = 0, h = 0;
        std::vector<uint8_t> rgba;
        EXPECT_TRUE(ReadFramePixels(&w, &h, &rgba));
        EXPECT_EQ(w, kWidth);
        EXPECT_EQ(h, kHeight);
        return rgba;
    }
    static bool Lit(const std::vector<uint8_t>& rgba, int x, int y) {
        // Text is white on black, so the green byte alone tells ink from background, with half
        // brightness as the limit. Pixel (81, 125) has its green byte at (125 * 320 + 81) * 4 + 1
        // = 160325.
        return rgba[(size_t(y) * kWidth + size_t(x)) * 4 + 1] > 128;
    }

    static constexpr int kWidth = 320, kHeight = 240;
    SDL_Window* window = nullptr;
    Camera* camera = nullptr;
};

TEST_F(TextPixels, GlyphBoxesLightTheirPixelsOnly) {
    char pattern[] = "/tmp/trellis-text-gl-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = std::string(pattern) + "/";
    ASSERT_TRUE(WritePng(dir + "Box.png", 4, 4, std::vector<uint8_t>(64, 255)));
    ASSERT_TRUE(WriteMetrics(dir + "Box.met", TestMetrics("Box.png")));
    SetFontPath2D(dir.c_str());
    Font2D* font = ReadFont2D("Box");
    ASSERT_NE(font, nullptr);

    // Line height 0.25 of 240 = 60 pixels, scale 3: 'A' spans x 80 .. 104 and, with its baseline
    // 15 above the line's bottom at y 180, y 123 .. 165.
    const auto rgba = Draw(font, "A", 0.25f, 0.25f, 0.25f);
    // The lit points lie a pixel or two inside opposite corners and the dark ones a little way
    // outside each edge, so rounding at the edge itself cannot decide the result.
    EXPECT_TRUE(Lit(rgba, 81, 125));
    EXPECT_TRUE(Lit(rgba, 102, 163));
    EXPECT_FALSE(Lit(rgba, 78, 140));
    EXPECT_FALSE(Lit(rgba, 106, 140));
    EXPECT_FALSE(Lit(rgba, 90, 120));
    EXPECT_FALSE(Lit(rgba, 90, 168));

    DestroyFont2D(font);
    EXPECT_EQ(std::system(("rm -rf '" + std::string(pattern) + "'").c_str()), 0);
}

// The game folder the build fills: beside the tests' build folder.
std::string GameFontFolder() {
    return TestSupport::GamePath("fonts/");
}

// The box of the pixels with any ink and the row holding the most ink.
struct Ink {
    // The limits start inverted so that the first inked pixel sets all four. With no ink right
    // stays -1, which callers can test for.
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1, fullestRow = -1;
};
Ink InkOf(const std::vector<uint8_t>& rgba, int w, int h) {
    Ink ink;
    int most = 0;
    for (int y = 0; y < h; ++y) {
        int count = 0;
        for (int x = 0; x < w; ++x) {
            // Rows are weighed by the sum of their green values, so a faint antialiased pixel
            // widens the box but adds little to its row.
            const int value = rgba[(size_t(y) * size_t(w) + size_t(x)) * 4 + 1];
            if (value == 0)
                continue;
            count += value;
            ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
            ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
        }
        // The strict comparison keeps the topmost of equally full rows.
        if (count > most)
            most = count, ink.fullestRow = y;
    }
    return ink;
}

TEST_F(TextPixels, GameFontStandsUprightFromTheAnchor) {
    const std::string folder = GameFontFolder();
    struct stat st;
    if (stat((folder + "TSA16.met").c_str(), &st) != 0)
        GTEST_SKIP() << "no game folder at " << folder;
    SetFontPath2D(folder.c_str());
    Font2D* font = ReadFont2D("TSA16");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->metrics.glyphs.size(), 96u); // 32 .. 126 and the fallback
    // glyphOf turns a character code into an index into glyphs; each printable character must lead
    // to its own glyph and not to the fallback.
    for (int c = 32; c <= 126; ++c)
        EXPECT_EQ(font->metrics.glyphs[size_t(font->glyphOf[c])].code, uint32_t(c));

    // 'T' has its bar at the top, 'L' at the bottom; both start at the anchor, x 64, and stay
    // inside their 96-pixel line, whose bottom is at y 192.
    for (const char* text : {"T", "L"}) {
        const Ink ink = InkOf(Draw(font, text, 0.2f, 0.2f, 0.4f), kWidth, kHeight);
        // Checked first, because without ink the other limits are still their starting values and
        // would mean nothing.
        ASSERT_GE(ink.right, 0) << text << " drew nothing";
        EXPECT_NEAR(ink.left, 64, 1) << text;
        EXPECT_GE(ink.top, 192 - 96) << text;
        EXPECT_LT(ink.bottom, 192) << text;
        // If the ink ran from row 100 to row 172, a quarter would be 18: T's fullest row could be
        // at most 118 and L's at least 154.
        const int quarter = (ink.bottom - ink.top) / 4;
        if (*text == 'T')
            EXPECT_LE(ink.fullestRow, ink.top + quarter) << "T upside down";
        else
            EXPECT_GE(ink.fullestRow, ink.bottom - quarter) << "L upside down";
    }
    DestroyFont2D(font);
}

} // namespace
