#pragma once
// The game folder the build fills with models, textures, the font and the worlds (build/game).

#include <string>
#include <sys/stat.h>

namespace TestSupport {

inline std::string GamePath(const std::string& relative) {
    return std::string(TRELLIS_GAME_DIR) + "/" + relative;
}

// The folder when `probe`, a path inside it, exists there; empty when the assets are not built.
inline std::string GameFolder(const std::string& probe) {
    struct stat st;
    return stat(GamePath(probe).c_str(), &st) == 0 ? std::string(TRELLIS_GAME_DIR) : std::string();
}

} // namespace TestSupport
