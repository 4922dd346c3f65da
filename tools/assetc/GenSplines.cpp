// Splines: every assets/models/**/spline.txt (control points, "x y z" a line) becomes
// models/**/spline.zbn, one spline chunk.

#include "tools/assetc/Generators.h"

#include "platform/engine/spline/Spline.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Turns text control points into binary spline files. The generator walks the models folder
// recursively and hands each matching file to the converter, which parses it line by line and
// writes a file only when the whole text was good. The first bad line ends that file with a
// message, while the walk goes on to the next one.
bool ConvertSpline(const fs::path& source, const std::string& out) {
    std::ifstream in(source);
    std::vector<Engine::V3> points;
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        text = text.substr(0, text.find('#'));
        std::istringstream line(text);
        Engine::V3 p;
        std::string rest;
        // A failed first number means either a line left blank once its # comment is cut, which is
        // skipped, or text that is no number, which falls through to the error.
        if (!(line >> p.x)) {
            if (text.find_first_not_of(" \t\r") == std::string::npos)
                continue;
        } else if ((line >> p.y >> p.z) && !(line >> rest)) {
            points.push_back(p);
            continue;
        }
        std::fprintf(stderr, "%s:%d: expected x y z\n", source.string().c_str(), number);
        return false;
    }
    if (points.empty()) {
        std::fprintf(stderr, "%s: no control points\n", source.string().c_str());
        return false;
    }
    Engine::Spline spline{points};
    if (!Engine::WriteSplineFile(&spline, out.c_str())) {
        std::fprintf(stderr, "assetc: cannot write %s\n", out.c_str());
        return false;
    }
    return true;
}

bool GenerateSplines(const Assetc::Context& context) {
    const fs::path models = fs::path(context.sourceDir) / "models";
    std::error_code ec;
    bool ok = true;
    for (auto it = fs::recursive_directory_iterator(models, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        const fs::path& p = it->path();
        if (!it->is_regular_file() || p.filename() != "spline.txt")
            continue;
        fs::path relative = fs::relative(p, context.sourceDir).replace_extension(".zbn");
        // The conversion stands before "&& ok" so that it still runs after an earlier file failed;
        // one run then reports the errors of several files.
        ok = ConvertSpline(p, Assetc::OutputPath(context, relative.string())) && ok;
    }
    return ok;
}

} // namespace

ASSETC_GENERATOR("splines", GenerateSplines);
