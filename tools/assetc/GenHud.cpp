// The intro pages' textures in models/textures/: two logos, the title, the long text that the
// scroll bar moves, the message strip, the two scroll buttons and the track. Letters are DejaVu
// rasterised with FreeType; everything stands on the page's white.
//
// The text image is 600 pixels wide (drawn at 1:1) and tall enough to scroll in windows up to
// 1920 x 1080: its height T must exceed V * V / G, with V = H - 152 the visible height and
// G = H - 216 the track, which is 997 at H = 1080.

#include "tools/assetc/AssetBuilders.h"
#include "tools/assetc/Generators.h"
#include "tools/assetc/GlyphRaster.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace Assetc;

// Both faces are read from these absolute paths on the machine that runs the tool. If either is
// missing, Fonts::Open fails and GenerateHud stops before it writes a single image.
constexpr const char* kRegular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr int kTextWidth = 600;
// At H = 1080, V is 928 and G is 864, and 928 * 928 / 864 is about 996.7, so 1100 leaves some
// hundred pixels of room. TextPage uses it as a lower bound, so shortening the text cannot break
// that condition.
constexpr int kMinTextHeight = 1100;

const Rgba kWhite{255, 255, 255, 255};
const Rgba kInk{40, 44, 52, 255};
const Rgba kAccent{46, 112, 74, 255};
const Rgba kBlue{38, 84, 150, 255};

// Paragraphs of the text page; a leading '#' makes a heading.
const char* const kText[] = {
    "#Welcome",
    "This demo shows soldiers finding their way across an office floor. Each soldier is "
    "driven by the AI library: it plans a path over the level's navigation graph, follows it, "
    "and deals with what the level puts in its way.",
    "#The level",
    "The floor holds active objects that change where a soldier can go. A lift carries "
    "soldiers between its two stops while its switch is on; click the switch to stop it or to "
    "start it again. Doors have spring hinges: a soldier pushes a leaf open and it swings back "
    "behind him. A bumper throws whoever steps on it across the room, and a jump helper marks "
    "where a soldier may leap. A teleporter, shown by its rising column of light, moves a "
    "soldier to its exit. Laser beams switch on and off, and a soldier waits for the gap.",
    "Crates are physical bodies. Soldiers push them out of the way, and a bridge plank "
    "must lie in place before anyone can cross it.",
    "#The soldiers",
    "Three soldiers start in the level, each with a task of his own: one jumps, one pushes "
    "crates, one walks. Send each of them to an area with the panel buttons and watch the "
    "paths they choose as the level changes around them.",
    "#Controls",
    "C: the next camera mode (follow, first person, free, path, fixed).",
    "Tab: the next fixed camera.",
    "Left CTRL and the mouse: grab a physical body and pull it.",
    "Left click on a switch: turn it on or off.",
    "#About this page",
    "Hold the arrows of the scroll bar to read on. Press SPACE to close this page and start "
    "the demo; the game stands still until then.",
};

// Owns the FreeType library and the two faces for the length of one GenerateHud call. Pass it by
// reference: the destructor frees the handles, so they must have exactly one owner.
class Fonts {
public:
    bool Open() {
        if (FT_Init_FreeType(&library_))
            return false;
        // Set before the faces are opened, so that the destructor still releases the library when
        // a face fails to load. FT_New_Face returns zero on success, hence the negations.
        started_ = true;
        return !FT_New_Face(library_, kRegular, 0, &regular_) &&
               !FT_New_Face(library_, kBold, 0, &bold_);
    }
    ~Fonts() {
        // The faces go before the library, because FT_Done_FreeType also destroys the faces that
        // belong to it. The null tests cover an Open that failed halfway.
        if (regular_)
            FT_Done_Face(regular_);
        if (bold_)
            FT_Done_Face(bold_);
        if (started_)
            FT_Done_FreeType(library_);
    }
    FT_Face Face(bool bold) const { return bold ? bold_ : regular_; }

private:
    FT_Library library_ = nullptr;
    FT_Face regular_ = nullptr;
    FT_Face bold_ = nullptr;
    bool started_ = false;
};

// Mixes c into one pixel. Coverage runs from 0 to 1 and is scaled by the colour's own alpha;
// nothing clamps it from above, so callers must not pass more than 1. Ink red 40 over white 255 at
// coverage 0.5 gives 147.5, stored as 148.
void Blend(Image* img, int x, int y, Rgba c, float coverage) {
    // Pixels outside the image are dropped here, so glyphs and centred text may hang over an edge
    // without a test in the callers.
    if (x < 0 || y < 0 || x >= img->width || y >= img->height || coverage <= 0.0f)
        return;
    uint8_t* p = &img->rgba[(size_t(y) * size_t(img->width) + size_t(x)) * 4];
    const float a = coverage * float(c.a) / 255.0f;
    p[0] = uint8_t(std::lround(p[0] * (1 - a) + c.r * a));
    p[1] = uint8_t(std::lround(p[1] * (1 - a) + c.g * a));
    p[2] = uint8_t(std::lround(p[2] * (1 - a) + c.b * a));
    // Alpha can only grow towards 255, and a pixel that is already opaque stays opaque.
    p[3] = uint8_t(std::min(255.0f, p[3] + 255.0f * a * (1 - p[3] / 255.0f)));
}

// Draws the text with its baseline at y, starting at x.
void Draw(Image* img, FT_Face face, int size, float x, int y, const std::string& text, Rgba c) {
    RasterText(face, size, x, y, text,
               [&](int px, int py, float coverage) { Blend(img, px, py, c, coverage); });
}

void DrawCentred(Image* img, FT_Face face, int size, int y, const std::string& text, Rgba c) {
    // The text is measured with the same face and size that draw it. A text 400 pixels wide in a
    // 640 pixel image starts at 120; one wider than the image starts at a negative x and loses
    // both ends equally.
    Draw(img, face, size, (float(img->width) - MeasureText(face, size, text)) / 2, y, text, c);
}

// Lines of at most width pixels.
std::vector<std::string> Wrap(FT_Face face, int size, const std::string& text, float width) {
    // Fills each line greedily and breaks only at spaces. A single word wider than the limit is
    // not split: it gets a line of its own and runs past the width.
    std::vector<std::string> lines;
    std::string line;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string word = text.substr(at, end - at);
        const std::string wider = line.empty() ? word : line + " " + word;
        // The test for an empty line keeps an overlong first word from pushing an empty line ahead
        // of itself.
        if (!line.empty() && MeasureText(face, size, wider) > width) {
            lines.push_back(line);
            line = word;
        } else {
            line = wider;
        }
        // Steps over the space. After the last word, end is the text's size, so this passes it and
        // ends the loop.
        at = end + 1;
    }
    // The last line is still pending when the words run out. An empty text yields no lines at all.
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

Image TextPage(const Fonts& fonts) {
    struct Line {
        std::string text;
        bool heading;
        int top; // of its line box
    };
    // Works in two passes: the first wraps the paragraphs and records where each line goes, the
    // second draws. The image cannot be allocated earlier, since its height depends on how many
    // lines the wrapping makes.
    const int bodySize = 19, headingSize = 26, margin = 16;
    const int bodyLine = 30, headingLine = 40, headingGap = 26, paragraphGap = 12;
    std::vector<Line> lines;
    int y = 8;
    for (const char* paragraph : kText) {
        const bool heading = paragraph[0] == '#';
        const std::string text = heading ? paragraph + 1 : paragraph;
        // The gap comes before the paragraph. The first heading is at 8 + 26 = 34 and takes 40, so
        // the body text after it starts at 74 + 12 = 86.
        y += heading ? headingGap : paragraphGap;
        for (const std::string& l : Wrap(fonts.Face(heading), heading ? headingSize : bodySize,
                                         text, float(kTextWidth - 2 * margin))) {
            lines.push_back({l, heading, y});
            y += heading ? headingLine : bodyLine;
        }
    }
    Image img;
    // The 90 extra pixels make room for the closing call, whose baseline is 40 above the bottom
    // edge and so at least 50 below the last line box.
    img.Resize(kTextWidth, std::max(y + 90, kMinTextHeight), kWhite);
    for (const Line& l : lines) {
        const int size = l.heading ? headingSize : bodySize;
        // Baselines are 8 pixels above the bottom of the line box, which leaves room for
        // descenders; the first heading's is 34 + 40 - 8 = 66.
        const int baseline = l.top + (l.heading ? headingLine : bodyLine) - 8;
        Draw(&img, fonts.Face(l.heading), size, float(margin), baseline, l.text,
             l.heading ? kAccent : kInk);
    }
    // The page ends with the call to start.
    DrawCentred(&img, fonts.Face(true), 22, img.height - 40, "Press SPACE to start", kBlue);
    return img;
}

// A lattice of diagonal slats in a rounded green frame: the demo's emblem.
Image Emblem(const Fonts& fonts) {
    const int w = 177, h = 190;
    Image img;
    img.Resize(w, h, kWhite);
    const float cx = w / 2.0f, cy = 80.0f, r = 70.0f;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float dx = float(x) - cx, dy = float(y) - cy;
            const float d = std::sqrt(dx * dx + dy * dy);
            // Full strength at distance r, fading to nothing 4 pixels to either side, which gives
            // the ring soft edges: at d = 72 it is 0.5.
            const float ring = 1.0f - std::min(1.0f, std::fabs(d - r) / 4.0f);
            Blend(&img, x, y, kAccent, ring);
            if (d < r - 6) {
                // Each family of slats repeats every 24 units of the diagonal coordinate. 1000
                // leaves 16 when divided by 24, so the slats are centred where the absolute value
                // is 20, 44, 68 and so on, mirrored about the centre.
                const float u = std::fmod(std::fabs(dx + dy) + 1000.0f, 24.0f);
                const float v = std::fmod(std::fabs(dx - dy) + 1000.0f, 24.0f);
                // A slat fades out over 3 units from its middle. Taking the larger of the two
                // families, not their sum, keeps the coverage at a crossing from exceeding 1.
                const float slat = std::max(1.0f - std::fabs(u - 12.0f) / 3.0f,
                                            1.0f - std::fabs(v - 12.0f) / 3.0f);
                Blend(&img, x, y, Rgba{92, 160, 102, 255}, std::max(0.0f, slat));
            }
        }
    DrawCentred(&img, fonts.Face(true), 24, 182, "TRELLIS", kAccent);
    return img;
}

Image Wordmark(const Fonts& fonts) {
    Image img;
    img.Resize(284, 104, kWhite);
    DrawCentred(&img, fonts.Face(true), 40, 52, "Quillomark", kBlue);
    DrawCentred(&img, fonts.Face(false), 22, 88, "AI game engine", kInk);
    return img;
}

Image Banner(const Fonts& fonts, int w, int h, int size, const std::string& text, Rgba c) {
    Image img;
    img.Resize(w, h, kWhite);
    // Capitals are about three quarters of the size tall, so a baseline 3/8 of the size below the
    // middle centres them. For the title, 40 + 46 * 3 / 8 is 57 in whole numbers.
    DrawCentred(&img, fonts.Face(true), size, h / 2 + size * 3 / 8, text, c);
    return img;
}

// A square button with an arrow pointing up or down.
Image ScrollButton(bool up) {
    const int s = 32;
    Image img;
    img.Resize(s, s, Rgba{214, 218, 226, 255});
    for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x) {
            if (x == 0 || y == 0 || x == s - 1 || y == s - 1)
                img.Set(x, y, Rgba{150, 156, 168, 255});
            // The arrow: its tip at 9 from one edge, its base at 22.
            const int t = up ? y : s - 1 - y;
            // Doubling x puts the middle, 15.5, on whole numbers. At t = 9 the allowed width is 0
            // and no column fits, at t = 10 columns 15 and 16 do, and at t = 22 the base spans 3
            // to 28, clear of the border.
            if (t >= 9 && t <= 22 && std::abs(x * 2 - (s - 1)) <= (t - 9) * 2)
                img.Set(x, y, Rgba{60, 66, 80, 255});
        }
    return img;
}

// The track: light grey with a darker groove down the middle.
Image Track() {
    // Every row is the same, so the image can be stretched or repeated vertically without a seam.
    Image img;
    img.Resize(32, 64, Rgba{236, 238, 242, 255});
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 32; ++x)
            if (x == 0 || x == 31)
                img.Set(x, y, Rgba{190, 194, 204, 255});
            else if (x >= 14 && x <= 17)
                img.Set(x, y, Rgba{200, 204, 212, 255});
    return img;
}

bool GenerateHud(const Context& context) {
    Fonts fonts;
    if (!fonts.Open()) {
        std::fprintf(stderr, "hud: cannot open %s or %s\n", kRegular, kBold);
        return false;
    }
    const std::string folder = "models/textures/";
    auto write = [&](const char* name, const Image& img) {
        return WriteBmp32(OutputPath(context, folder + name), img);
    };
    // The chain runs left to right and stops at the first failed write: later images are not even
    // built, and files already written stay on disk.
    return write("stBrevLogo.bmp", Emblem(fonts)) && write("stQmaiLogo.bmp", Wordmark(fonts)) &&
           write("stTitle.bmp", Banner(fonts, 640, 80, 46, "Trellis Demo", kInk)) &&
           write("stText.bmp", TextPage(fonts)) &&
           write("stMessage.bmp", Banner(fonts, 800, 60, 30, "Press SPACE to start", kBlue)) &&
           write("stScrollUp.bmp", ScrollButton(true)) &&
           write("stScrollDown.bmp", ScrollButton(false)) && write("stScroll.bmp", Track());
}

} // namespace

ASSETC_GENERATOR("hud", GenerateHud);
