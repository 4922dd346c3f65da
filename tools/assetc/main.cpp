// assetc: makes every model, texture, font, world and data file of the game from the sources in
// assets/. Usage: assetc SOURCE_DIR OUTPUT_DIR [GENERATOR ...]

#include "tools/assetc/Generators.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

namespace Assetc {

// The map is built on first use, so a registration made during static initialisation finds it
// ready whatever the order of the source files. Being sorted, it also makes the generators run in
// name order.
static std::map<std::string, GeneratorFn>& Registry() {
    static std::map<std::string, GeneratorFn> registry;
    return registry;
}

// A second registration under the same name replaces the first.
bool RegisterGenerator(const char* name, GeneratorFn fn) {
    Registry()[name] = fn;
    return true;
}

std::string OutputPath(const Context& context, const std::string& relative) {
    std::filesystem::path p = std::filesystem::path(context.outputDir) / relative;
    std::error_code ec;
    std::filesystem::create_directories(p.parent_path(), ec);
    return p.string();
}

} // namespace Assetc

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: assetc SOURCE_DIR OUTPUT_DIR [GENERATOR ...]\n");
        return 2;
    }
    Assetc::Context context{argv[1], argv[2]};
    int failed = 0;
    for (const auto& [name, fn] : Assetc::Registry()) {
        // argc is 3 when only the two directories are given, and then each generator runs.
        bool wanted = argc == 3;
        for (int i = 3; i < argc; ++i) wanted = wanted || name == argv[i];
        if (!wanted) continue;
        // A failure does not stop the loop: the remaining generators still run, and the exit code
        // becomes 1.
        if (!fn(context)) {
            std::fprintf(stderr, "assetc: %s failed\n", name.c_str());
            ++failed;
        }
    }
    return failed ? 1 : 0;
}
