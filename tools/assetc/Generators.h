#pragma once
// The asset compiler's generators: each makes some of the game's files under the output folder
// from the sources in assets/. Every generator registers itself by name at start-up.

#include <string>

namespace Assetc {

struct Context {
    std::string sourceDir; // assets/
    std::string outputDir; // the game folder (build/game)
};

using GeneratorFn = bool (*)(const Context& context);

// Registers a generator; runs in name order. Answers true so it can initialise a static.
bool RegisterGenerator(const char* name, GeneratorFn fn);

// Creates the folders of path (below the output folder) and answers the full file path.
std::string OutputPath(const Context& context, const std::string& relative);

} // namespace Assetc

#define ASSETC_GENERATOR(name, fn) \
    static const bool assetcRegistered_##fn = ::Assetc::RegisterGenerator(name, fn)
