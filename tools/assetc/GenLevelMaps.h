#pragma once
// The map insets of the soldiers' panels.

#include "tools/assetc/GenLevelSource.h"

namespace Assetc {
namespace Bureaux {

// The 59 x 33 inset of area 0 .. 3.
Image AreaInset(const Level& level, int area);

} // namespace Bureaux
} // namespace Assetc
