/*
 * Paints the tile images once, on the first call, and returns a reference to the same static list
 * from then on, so callers may hold on to it.
 */
#include "tools/assetc/WorldTextures.h"

namespace Assetc {

const std::vector<WorldTexture>& WorldTextures() {
    static const std::vector<WorldTexture> textures = {
        {"floor", CheckerImage(64, 16, {186, 182, 170, 255}, {150, 146, 136, 255})},
        {"wall", BrickImage(64, {176, 120, 96, 255}, {210, 204, 190, 255})},
        {"post", StripesImage(32, 8, {90, 96, 110, 255}, {230, 190, 40, 255})},
        {"slope", StripesImage(64, 8, {120, 150, 120, 255}, {100, 128, 100, 255})},
    };
    return textures;
}

} // namespace Assetc
