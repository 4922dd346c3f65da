// The game's textures in models/textures/: the mouse pointer, the FPS cross-hair, the particle
// dot, and the tiles of our worlds.

#include "tools/assetc/AssetBuilders.h"
#include "tools/assetc/Generators.h"
#include "tools/assetc/WorldTextures.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace Assetc;

const Rgba kClear{0, 0, 0, 0};

// 16 x 16: an arrow with its tip on pixel (0, 0), white with a black outline.
Image Pointer() {
    static const char* rows[16] = {
        "X...............", "XX..............", "X#X.............", "X##X............",
        "X###X...........", "X####X..........", "X#####X.........", "X######X........",
        "X#######X.......", "X########X......", "X#####XXXXX.....", "X##X##X.........",
        "X#X.X##X........", "XX..X##X........", "X....X##X.......", ".....XXX........",
    };
    Image img;
    img.Resize(16, 16, kClear);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            if (rows[y][x] == 'X')
                img.Set(x, y, {0, 0, 0, 255});
            else if (rows[y][x] == '#')
                img.Set(x, y, {255, 255, 255, 255});
        }
    return img;
}

// The cross-hair is drawn over the whole raster, so the image is mostly clear: a ring, four
// ticks and a centre dot, soft-edged.
Image Target() {
    const int size = 256;
    const float c = (size - 1) * 0.5f;
    Image img;
    img.Resize(size, size, kClear);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float dx = float(x) - c, dy = float(y) - c, r = std::sqrt(dx * dx + dy * dy);
            float a = std::max(0.0f, 1.0f - std::fabs(r - 9.0f)); // ring of radius 9
            const bool onAxis = std::fabs(dx) < 0.6f || std::fabs(dy) < 0.6f;
            if (onAxis && r > 12.0f && r < 20.0f)
                a = 1.0f;
            if (r < 1.2f)
                a = 1.0f;
            if (a > 0)
                img.Set(x, y, {120, 255, 120, uint8_t(std::lround(a * 230))});
        }
    return img;
}

// A soft round dot: white, alpha falling off to the edge.
Image Particle() {
    const int size = 32;
    const float c = (size - 1) * 0.5f;
    Image img;
    img.Resize(size, size, kClear);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float dx = (float(x) - c) / c, dy = (float(y) - c) / c;
            const float d2 = dx * dx + dy * dy;
            const float a = d2 >= 1.0f ? 0.0f : std::pow(1.0f - d2, 2.0f);
            img.Set(x, y, {255, 255, 255, uint8_t(std::lround(a * 255))});
        }
    return img;
}

bool GenerateTextures(const Context& context) {
    bool ok = WriteBmp32(OutputPath(context, "models/textures/POINTER.BMP"), Pointer()) &&
              WriteBmp32(OutputPath(context, "models/textures/TARGET.BMP"), Target()) &&
              WritePng(OutputPath(context, "models/textures/PARTICLE.PNG"), Particle());
    for (const WorldTexture& t : WorldTextures())
        ok = ok && WritePng(OutputPath(context, "models/textures/" + t.name + ".png"), t.image);
    return ok;
}

} // namespace

ASSETC_GENERATOR("textures", GenerateTextures);
