#pragma once
// The procedural tiles our worlds are textured with, by name.

#include "tools/assetc/AssetBuilders.h"

#include <string>
#include <vector>

namespace Assetc {

struct WorldTexture {
    std::string name;
    Image image;
};

// floor, wall, post and slope, in that order.
const std::vector<WorldTexture>& WorldTextures();

} // namespace Assetc
