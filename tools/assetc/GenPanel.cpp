// The soldiers' panels: their pictures in models/textures/ (WALKER.BMP, PUSHER.BMP, JUMPER.BMP)
// and the markers of the two points each soldier walks between, a pole (models/POLE.DFF) and a
// flag in the soldier's colour (models/BLUEFLAG.DFF, GREENFLAG.DFF, REDFLAG.DFF).
//
// A picture is 114 x 81 and shown at 1:1 in the screen's right-hand corner: the soldier on the
// left, his kind's name at the top right, the reset button below it where the panel takes that
// click (pixels 55..108 x 28..43), and the map inset drawn over pixels 54..112 x 45..77.
//
// The markers are in metres, as plain clumps are shown: the pole 3.5 m tall with its origin at its
// foot; the flag's origin is the cloth's top end at the pole, which stands 3.5 m above the pole's.

#include "tools/assetc/AssetBuilders.h"
#include "tools/assetc/Generators.h"
#include "tools/assetc/GlyphRaster.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace {

using namespace Assetc;
using namespace Engine;

constexpr float kPi = 3.14159265358979f;
constexpr const char* kBoldFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

constexpr int kPictureWidth = 114, kPictureHeight = 81;
// The reset button's pixels (the panel's zone has strict bounds 54..109 x 27..44).
constexpr int kResetX0 = 55, kResetX1 = 108, kResetY0 = 28, kResetY1 = 43;
// Where the inset covers the picture.
constexpr int kInsetX0 = 54, kInsetY0 = 45, kInsetX1 = 112, kInsetY1 = 77;

constexpr float kPoleHeight = 3.5f;
constexpr float kPoleRadius = 0.035f;

struct Kind {
    const char* name;
    const char* picture;
    const char* flag;
    Rgba uniform, helmet, webbing; // the soldier model's colours
    Rgba flagColour;
};
const Kind kKinds[3] = {
    {"Walker",
     "WALKER.BMP",
     "BLUEFLAG.DFF",
     {48, 72, 142, 255},
     {36, 52, 104, 255},
     {64, 70, 90, 255},
     {40, 92, 214, 255}},
    {"Pusher",
     "PUSHER.BMP",
     "GREENFLAG.DFF",
     {70, 104, 52, 255},
     {52, 76, 40, 255},
     {96, 90, 60, 255},
     {48, 168, 64, 255}},
    {"Jumper",
     "JUMPER.BMP",
     "REDFLAG.DFF",
     {150, 42, 36, 255},
     {110, 30, 28, 255},
     {92, 64, 50, 255},
     {212, 44, 38, 255}},
};
const Rgba kSkin{222, 176, 138, 255};
const Rgba kTrousers{58, 60, 56, 255};
const Rgba kBoots{34, 32, 30, 255};
const Rgba kGunMetal{66, 68, 74, 255};
const Rgba kVisor{20, 24, 30, 255};
const Rgba kPanel{30, 34, 46, 255};
const Rgba kPanelLight{52, 58, 76, 255};
const Rgba kInk{236, 238, 244, 255};

// ---- 2D drawing ------------------------------------------------------------------------------

Rgba Lighter(Rgba c, float t) {
    auto m = [t](uint8_t x) { return uint8_t(std::lround(float(x) + (255.0f - float(x)) * t)); };
    return {m(c.r), m(c.g), m(c.b), c.a};
}

void Blend(Image* img, int x, int y, Rgba c, float coverage) {
    if (x < 0 || y < 0 || x >= img->width || y >= img->height || coverage <= 0.0f)
        return;
    uint8_t* p = &img->rgba[(size_t(y) * size_t(img->width) + size_t(x)) * 4];
    const float a = std::min(1.0f, coverage) * float(c.a) / 255.0f;
    const float under = p[3] / 255.0f;
    const float out = a + under * (1 - a);
    if (out <= 0.0f)
        return;
    auto mix = [&](uint8_t dst, uint8_t src) {
        return uint8_t(std::lround((float(src) * a + float(dst) * under * (1 - a)) / out));
    };
    p[0] = mix(p[0], c.r);
    p[1] = mix(p[1], c.g);
    p[2] = mix(p[2], c.b);
    p[3] = uint8_t(std::lround(255.0f * out));
}

// Fills where the signed distance (pixels, negative inside) is below 0, 4 x 4 samples a pixel.
void Fill(Image* img, const std::function<float(float, float)>& distance, Rgba c) {
    for (int y = 0; y < img->height; ++y)
        for (int x = 0; x < img->width; ++x) {
            if (distance(float(x) + 0.5f, float(y) + 0.5f) > 2.0f)
                continue;
            int inside = 0;
            for (int s = 0; s < 16; ++s)
                inside += distance(float(x) + (float(s % 4) + 0.5f) / 4.0f,
                                   float(y) + (float(s / 4) + 0.5f) / 4.0f) < 0.0f;
            Blend(img, x, y, c, float(inside) / 16.0f);
        }
}

void Circle(Image* img, float cx, float cy, float r, Rgba c) {
    Fill(
        img, [=](float x, float y) { return std::hypot(x - cx, y - cy) - r; }, c);
}

// A segment from a to b, r wide on each side, with round ends.
void Capsule(Image* img, float ax, float ay, float bx, float by, float r, Rgba c) {
    Fill(
        img,
        [=](float x, float y) {
            const float dx = bx - ax, dy = by - ay;
            const float t =
                std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
            return std::hypot(x - ax - t * dx, y - ay - t * dy) - r;
        },
        c);
}

// A rectangle over the pixel edges x0..x1, y0..y1 with corners rounded by r.
void RoundRect(Image* img, float x0, float y0, float x1, float y1, float r, Rgba c) {
    Fill(
        img,
        [=](float x, float y) {
            const float qx = std::fabs(x - (x0 + x1) / 2) - ((x1 - x0) / 2 - r);
            const float qy = std::fabs(y - (y0 + y1) / 2) - ((y1 - y0) / 2 - r);
            return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) +
                   std::min(std::max(qx, qy), 0.0f) - r;
        },
        c);
}

// A triangle, either winding.
void Tri(Image* img, float ax, float ay, float bx, float by, float cx, float cy, Rgba c) {
    const float sign = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax) > 0.0f ? 1.0f : -1.0f;
    auto edge = [sign](float x0, float y0, float x1, float y1, float x, float y) {
        const float ex = x1 - x0, ey = y1 - y0;
        return -sign * (ex * (y - y0) - ey * (x - x0)) / std::hypot(ex, ey);
    };
    Fill(
        img,
        [=](float x, float y) {
            return std::max({edge(ax, ay, bx, by, x, y), edge(bx, by, cx, cy, x, y),
                             edge(cx, cy, ax, ay, x, y)});
        },
        c);
}

class Font {
public:
    bool Open() {
        if (FT_Init_FreeType(&library_))
            return false;
        started_ = true;
        return !FT_New_Face(library_, kBoldFont, 0, &face_);
    }
    ~Font() {
        if (face_)
            FT_Done_Face(face_);
        if (started_)
            FT_Done_FreeType(library_);
    }
    float Measure(int size, const std::string& text) const {
        return MeasureText(face_, size, text);
    }
    // The text centred on cx with its baseline at y.
    void DrawCentred(Image* img, int size, float cx, int y, const std::string& text, Rgba c) const {
        RasterText(face_, size, cx - Measure(size, text) / 2, y, text,
                   [&](int px, int py, float coverage) { Blend(img, px, py, c, coverage); });
    }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    bool started_ = false;
};

// ---- The pictures ----------------------------------------------------------------------------

// A pose of the figure in picture pixels: hips, shoulders, head, and the ends of the limbs.
struct Pose {
    float hipX, hipY, neckX, neckY;
    float hands[2][2], elbows[2][2];
    float knees[2][2], feet[2][2];
};

void DrawSoldier(Image* img, const Kind& k, const Pose& p) {
    // The far leg and arm first, a little darker.
    auto shade = [](Rgba c) {
        return Rgba{uint8_t(c.r * 3 / 4), uint8_t(c.g * 3 / 4), uint8_t(c.b * 3 / 4), c.a};
    };
    for (int side = 1; side >= 0; --side) {
        const Rgba legs = side ? shade(kTrousers) : kTrousers;
        Capsule(img, p.hipX, p.hipY, p.knees[side][0], p.knees[side][1], 3.0f, legs);
        Capsule(img, p.knees[side][0], p.knees[side][1], p.feet[side][0], p.feet[side][1], 2.7f,
                legs);
        Capsule(img, p.feet[side][0], p.feet[side][1], p.feet[side][0] + 3.0f, p.feet[side][1],
                2.2f, kBoots);
        if (side == 1) {
            const Rgba arm = shade(k.uniform);
            Capsule(img, p.neckX, p.neckY + 3, p.elbows[1][0], p.elbows[1][1], 2.4f, arm);
            Capsule(img, p.elbows[1][0], p.elbows[1][1], p.hands[1][0], p.hands[1][1], 2.2f, arm);
            Circle(img, p.hands[1][0], p.hands[1][1], 2.0f, shade(kSkin));
        }
    }
    // Torso, webbing, head and helmet.
    Capsule(img, p.hipX, p.hipY - 2, p.neckX, p.neckY + 3, 6.0f, k.uniform);
    Capsule(img, p.neckX - 4, p.neckY + 3, p.hipX + 4, p.hipY - 3, 1.3f, k.webbing);
    Capsule(img, p.hipX - 5, p.hipY - 2, p.hipX + 5, p.hipY - 2, 1.5f, k.webbing);
    const float hx = p.neckX + 0.5f, hy = p.neckY - 5.5f;
    Circle(img, hx, hy, 5.0f, kSkin);
    Fill(
        img,
        [=](float x, float y) {
            return std::max(std::hypot(x - hx, y - hy + 1) - 6.0f, y - hy + 0.5f);
        },
        k.helmet);
    Capsule(img, hx - 1.5f, hy + 1.5f, hx + 4.0f, hy + 1.5f, 1.1f, kVisor);
    // The near arm over the body, with the rifle in the near hand.
    Capsule(img, p.neckX, p.neckY + 3, p.elbows[0][0], p.elbows[0][1], 2.5f, k.uniform);
    Capsule(img, p.elbows[0][0], p.elbows[0][1], p.hands[0][0], p.hands[0][1], 2.3f, k.uniform);
    Circle(img, p.hands[0][0], p.hands[0][1], 2.1f, kSkin);
}

void DrawRifle(Image* img, float ax, float ay, float bx, float by) {
    Capsule(img, ax, ay, bx, by, 1.3f, kGunMetal);
    Capsule(img, ax, ay, ax + (bx - ax) * 0.3f, ay + (by - ay) * 0.3f, 2.0f, kBoots);
}

// The soldier as his kind shows him: walking with the rifle, pushing a crate, or in mid-jump.
void DrawPortrait(Image* img, int kind) {
    const Kind& k = kKinds[kind];
    if (kind == 0) {
        DrawRifle(img, 12, 47, 44, 40);
        DrawSoldier(img, k,
                    {27,
                     48,
                     28,
                     27,
                     {{33, 44}, {19, 44}},
                     {{26, 38}, {23, 38}},
                     {{34, 59}, {22, 59}},
                     {{38, 71}, {16, 70}}});
    } else if (kind == 1) {
        // The crate he leans into.
        RoundRect(img, 35, 36, 52, 71, 1.0f, Rgba{160, 116, 62, 255});
        RoundRect(img, 37, 38, 50, 69, 0.5f, Rgba{184, 134, 72, 255});
        Capsule(img, 37, 38, 50, 69, 0.9f, Rgba{140, 100, 52, 255});
        Capsule(img, 50, 38, 37, 69, 0.9f, Rgba{140, 100, 52, 255});
        DrawSoldier(img, k,
                    {20,
                     49,
                     27,
                     30,
                     {{35, 43}, {35, 49}},
                     {{30, 38}, {29, 45}},
                     {{21, 60}, {13, 60}},
                     {{26, 71}, {7, 71}}});
    } else {
        // Motion lines under him.
        for (int i = 0; i < 3; ++i)
            Capsule(img, 10.0f + 5 * i, 74, 20.0f + 5 * i, 64, 0.7f, Rgba{150, 156, 176, 200});
        DrawRifle(img, 28, 19, 46, 8);
        DrawSoldier(img, k,
                    {28,
                     40,
                     29,
                     21,
                     {{38, 11}, {18, 12}},
                     {{35, 17}, {21, 18}},
                     {{36, 47}, {20, 49}},
                     {{31, 56}, {15, 60}}});
    }
}

Image Picture(const Font& font, int kind) {
    const Kind& k = kKinds[kind];
    Image img;
    img.Resize(kPictureWidth, kPictureHeight, Rgba{0, 0, 0, 0});
    // The panel, framed in the soldier's colour.
    RoundRect(&img, 0, 0, kPictureWidth, kPictureHeight, 6.0f, Lighter(k.flagColour, 0.15f));
    RoundRect(&img, 2, 2, kPictureWidth - 2, kPictureHeight - 2, 4.5f, kPanel);
    RoundRect(&img, 4, 4, 52, kPictureHeight - 4, 3.5f, kPanelLight);
    DrawPortrait(&img, kind);
    // The name over the reset button.
    int size = 16;
    while (size > 8 && font.Measure(size, k.name) > float(kResetX1 - kResetX0 + 1))
        --size;
    font.DrawCentred(&img, size, (kResetX0 + kResetX1 + 1) / 2.0f, 21, k.name, kInk);
    // The reset button: a raised key with its label and a turning arrow.
    RoundRect(&img, kResetX0, kResetY0, kResetX1 + 1, kResetY1 + 1, 3.0f,
              Lighter(k.flagColour, 0.35f));
    RoundRect(&img, kResetX0 + 1, kResetY0 + 1, kResetX1, kResetY1, 2.5f, k.flagColour);
    font.DrawCentred(&img, 10, (kResetX0 + kResetX1 + 1) / 2.0f + 5, kResetY1 - 4, "reset", kInk);
    // The arrow: three quarters of a ring, open at the top right, with its head at the gap.
    const float ax = kResetX0 + 9.0f, ay = (kResetY0 + kResetY1 + 1) / 2.0f;
    Fill(
        &img,
        [=](float x, float y) {
            return x > ax && y < ay ? 1.0f : std::fabs(std::hypot(x - ax, y - ay) - 4.0f) - 1.0f;
        },
        kInk);
    Tri(&img, ax + 1.0f, ay + 0.5f, ax + 7.0f, ay + 0.5f, ax + 4.0f, ay - 3.0f, kInk);
    // Under the inset: a dark well, so that the inset's edges sit on a frame.
    RoundRect(&img, kInsetX0 - 1, kInsetY0 - 1, kInsetX1 + 2, kInsetY1 + 2, 1.0f,
              Rgba{12, 14, 20, 255});
    return img;
}

// ---- The markers -----------------------------------------------------------------------------

constexpr uint32_t kLitSolid =
    GeometryPositions | GeometryNormals | GeometryLight | GeometryModulateMaterialColour;

// A quad whose front faces along outward (its corners turned round when they face the other way).
void FacingQuad(MeshBuilder* mb, V3 a, V3 b, V3 c, V3 d, V3 outward, uint32_t material) {
    if (Dot(Cross(b - a, c - a), outward) < 0.0f)
        mb->Quad(d, c, b, a, material);
    else
        mb->Quad(a, b, c, d, material);
}

// An upright prism of n sides from y0 to y1 about the y axis.
void Prism(MeshBuilder* mb, float radius, float y0, float y1, int n, uint32_t material) {
    for (int i = 0; i < n; ++i) {
        const float a0 = 2 * kPi * float(i) / float(n), a1 = 2 * kPi * float(i + 1) / float(n);
        const V3 p0{radius * std::cos(a0), 0, radius * std::sin(a0)};
        const V3 p1{radius * std::cos(a1), 0, radius * std::sin(a1)};
        const float am = (a0 + a1) / 2;
        FacingQuad(mb, V3{p0.x, y0, p0.z}, V3{p1.x, y0, p1.z}, V3{p1.x, y1, p1.z},
                   V3{p0.x, y1, p0.z}, V3{std::cos(am), 0, std::sin(am)}, material);
        mb->Triangle(V3{0, y1, 0}, V3{p1.x, y1, p1.z}, V3{p0.x, y1, p0.z}, material);
        mb->Triangle(V3{0, y0, 0}, V3{p0.x, y0, p0.z}, V3{p1.x, y0, p1.z}, material);
    }
}

Geometry* Pole() {
    MeshBuilder mb;
    const uint32_t metal = mb.AddMaterial({200, 204, 212, 255});
    const uint32_t foot = mb.AddMaterial({70, 74, 84, 255});
    mb.Box({0, 0.03f, 0}, {0.16f, 0.03f, 0.16f}, foot);
    Prism(&mb, kPoleRadius, 0.0f, kPoleHeight, 8, metal);
    mb.Sphere({0, kPoleHeight + 0.03f, 0}, 0.06f, 10, 6, foot);
    return mb.Build(kLitSolid);
}

// The cloth hangs from the pole's top toward +x, rippled along z, seen from both sides.
Geometry* Flag(Rgba colour) {
    MeshBuilder mb;
    const uint32_t cloth = mb.AddMaterial(colour);
    const int columns = 8;
    const float x0 = kPoleRadius, length = 0.9f, top = -0.04f, bottom = -0.58f;
    auto at = [&](int i, float y) {
        const float t = float(i) / float(columns);
        return V3{x0 + length * t, y - 0.04f * t, 0.05f * std::sin(t * 2.5f * kPi) * t};
    };
    for (int i = 0; i < columns; ++i) {
        const V3 a = at(i, bottom), b = at(i + 1, bottom), c = at(i + 1, top), d = at(i, top);
        mb.Quad(a, b, c, d, cloth);
        mb.Quad(d, c, b, a, cloth);
    }
    return mb.Build(kLitSolid);
}

bool WriteModel(const Context& context, const std::string& name, Geometry* g) {
    Clump* c = SingleAtomicClump(g);
    DestroyGeometry(g);
    const bool ok = WriteClumpFile(OutputPath(context, "models/" + name), c);
    DestroyClump(c);
    return ok;
}

bool GeneratePanel(const Context& context) {
    Font font;
    if (!font.Open()) {
        std::fprintf(stderr, "panel: cannot open %s\n", kBoldFont);
        return false;
    }
    if (!WriteModel(context, "POLE.DFF", Pole()))
        return false;
    for (int kind = 0; kind < 3; ++kind) {
        const Kind& k = kKinds[kind];
        if (!WriteBmp32(OutputPath(context, std::string("models/textures/") + k.picture),
                        Picture(font, kind)) ||
            !WriteModel(context, k.flag, Flag(k.flagColour)))
            return false;
    }
    return true;
}

} // namespace

ASSETC_GENERATOR("panel", GeneratePanel);
