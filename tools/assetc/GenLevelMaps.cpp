// The map insets of the soldiers' panels, one per area (R0.BMP .. R3.BMP): the level's plan
// drawn from its blocks and ramps as it looks from above (+z up the picture, +x to the left), the
// area's parts lit in its colour, and the four area buttons where the panels take their clicks.

#include "tools/assetc/GenLevelMaps.h"

#include "tools/assetc/GenLevelWorld.h"

#include <algorithm>
#include <cmath>

namespace Assetc {
namespace Bureaux {

namespace {

constexpr int kWidth = 59, kHeight = 33;

// The panels' click zones, in inset pixels (strict bounds there: these are the pixels inside).
struct Zone {
    int x0, y0, x1, y1;
};
constexpr Zone kZones[4] = {{4, 19, 17, 28}, {20, 18, 30, 28}, {32, 18, 42, 28}, {45, 18, 52, 28}};

const Rgba kAreaColour[4] = {{240, 240, 240, 255}, {236, 146, 40, 255}, {80, 200, 96, 255},
                             {226, 64, 60, 255}};

Rgba Mix(Rgba a, Rgba b, float t) {
    auto m = [t](uint8_t x, uint8_t y) { return uint8_t(std::lround(float(x) + (float(y) - float(x)) * t)); };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), 255};
}

// What the plan shows at a point, from the height of the top surface there.
Rgba Ground(float h) {
    if (h < -1e8f)
        return {26, 30, 44, 255};   // outside
    if (h < 1.5f)
        return {70, 74, 86, 255};   // the trench
    if (h < 2.5f)
        return {128, 136, 150, 255}; // lower floor
    if (h < 3.2f)
        return {170, 150, 110, 255}; // the daises
    if (h < 4.0f)
        return {184, 190, 200, 255}; // upper floor
    return {36, 38, 46, 255};        // walls and cores
}

} // namespace

Image AreaInset(const Level& level, int area) {
    float x0 = 1e9f, x1 = -1e9f, z0 = 1e9f, z1 = -1e9f;
    for (const Block& b : level.blocks) {
        x0 = std::min(x0, b.min.x);
        x1 = std::max(x1, b.max.x);
        z0 = std::min(z0, b.min.z);
        z1 = std::max(z1, b.max.z);
    }
    Image img;
    img.Resize(kWidth, kHeight, {26, 30, 44, 255});
    for (int py = 0; py < kHeight; ++py)
        for (int px = 0; px < kWidth; ++px) {
            // 3 x 3 samples, so that thin walls show.
            float top = -1e9f;
            bool wall = false;
            for (int s = 0; s < 9; ++s) {
                const float x = x1 - (x1 - x0) * (float(px) + (float(s % 3) + 0.5f) / 3.0f) / kWidth;
                const float z = z1 - (z1 - z0) * (float(py) + (float(s / 3) + 0.5f) / 3.0f) / kHeight;
                const float h = SurfaceBelow(level, x, z, 1e9f);
                wall = wall || h >= 4.0f;
                if (s == 4)
                    top = h;
            }
            Rgba c = Ground(wall ? 10.0f : top);
            if (!wall && top > -1e8f) {
                const float x = x1 - (x1 - x0) * (float(px) + 0.5f) / kWidth;
                const float z = z1 - (z1 - z0) * (float(py) + 0.5f) / kHeight;
                bool lit = area == 0;
                for (const Region& r : level.regions)
                    lit = lit || (r.area == area && x >= r.x0 && x <= r.x1 && z >= r.z0 && z <= r.z1);
                if (lit)
                    c = Mix(c, kAreaColour[area], 0.55f);
            }
            img.Set(px, py, c);
        }
    // The buttons over the plan: outlined in their area's colour, the chosen one lit.
    for (int a = 0; a < 4; ++a) {
        const Zone& z = kZones[a];
        for (int y = z.y0; y <= z.y1; ++y)
            for (int x = z.x0; x <= z.x1; ++x) {
                const uint8_t* p = &img.rgba[(size_t(y) * kWidth + size_t(x)) * 4];
                const Rgba under{p[0], p[1], p[2], 255};
                const bool edge = x == z.x0 || x == z.x1 || y == z.y0 || y == z.y1;
                if (edge)
                    img.Set(x, y, kAreaColour[a]);
                else if (a == area)
                    img.Set(x, y, Mix(under, kAreaColour[a], 0.45f));
                else
                    img.Set(x, y, Mix(under, {10, 12, 18, 255}, 0.5f));
            }
    }
    return img;
}

} // namespace Bureaux
} // namespace Assetc
