#pragma once
// The level's config.xml: worlds and physics settings, the physics bodies, the level objects,
// lights, the camera, the soldiers' profiles and the demo's "Application" section, in the order
// the framework and the demo need (bodies after the first world and before every lift).

#include "tools/assetc/GenLevelSource.h"

#include <string>

namespace Assetc {
namespace Bureaux {

// worldFile: the world's path from the game folder; animationKinds: every kind a profile names.
std::string ConfigXml(const Level& level, const std::string& worldFile,
                      const std::vector<std::string>& animationKinds);

} // namespace Bureaux
} // namespace Assetc
