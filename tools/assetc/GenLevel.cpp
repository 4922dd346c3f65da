// The bureaux level, from assets/level/bureaux.txt and bureaux_ai.txt:
//   bureaux/bureaux.bsp      the world (texture dictionary and textured sectors)
//   bureaux/plank.dff        the bridge plank's model
//   bureaux/MoveGraph.txt    the navigation graph as text
//   bureaux.xml              the level's config.xml
//   data/bureaux.ais         the AI data file with MoveGraph
//   models/textures/R0.BMP .. R3.BMP   the panels' map insets

#include "tools/assetc/GenLevelConfig.h"
#include "tools/assetc/GenLevelGraph.h"
#include "tools/assetc/GenLevelMaps.h"
#include "tools/assetc/GenLevelSource.h"
#include "tools/assetc/GenLevelWorld.h"
#include "tools/assetc/GenSoldierRig.h"
#include "tools/assetc/Generators.h"

#include "tools/aistool/AisPack.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

using namespace Assetc;
using namespace Assetc::Bureaux;

// Binary mode keeps the line ends exactly as the text has them on every platform.
bool WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    // Flushing before the test brings out errors that buffering would hide until the destructor. A
    // file that could not be opened has already put the stream in a failed state, so this one test
    // covers both cases.
    if (!out.flush()) {
        std::fprintf(stderr, "assetc: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "assetc: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// Parses the tree text and packs it into the binary AI file. The graph goes in straight from
// memory through the load callback, so no intermediate graph file is needed.
bool PackAiData(const Context& context, const std::vector<uint8_t>& graphBlock) {
    const std::string source = context.sourceDir + "/level/bureaux_ai.txt";
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read\n", source.c_str());
        return false;
    }
    // The extra parentheses round the first iterator matter: without them the line would declare a
    // function instead of reading the file.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    AisTool::TreeNode root;
    std::string error;
    if (!AisTool::ParseTreeText(text, root, error)) {
        std::fprintf(stderr, "%s: %s\n", source.c_str(), error.c_str());
        return false;
    }
    auto load = [&](const std::string& file, AisTool::Bytes& bytes, std::string& why) {
        // One block is all this generator can supply, so a tree that names another one fails with
        // a message instead of packing the wrong data.
        if (file != "MoveGraph.graph") {
            why = "the only block is MoveGraph.graph, not " + file;
            return false;
        }
        bytes.assign(graphBlock.begin(), graphBlock.end());
        return true;
    };
    AisTool::Bytes ais;
    if (!AisTool::PackAis(root, load, ais, error)) {
        std::fprintf(stderr, "%s: %s\n", source.c_str(), error.c_str());
        return false;
    }
    return WriteBytes(OutputPath(context, "data/bureaux.ais"), std::vector<uint8_t>(ais.begin(), ais.end()));
}

// Builds the world first, derives the graph from it, then writes whatever depends on the graph.
bool GenerateLevel(const Context& context) {
    const auto started = std::chrono::steady_clock::now();
    Level level;
    std::string error;
    if (!ReadLevel(context.sourceDir + "/level/bureaux.txt", &level, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    Engine::TexDictionary* dictionary = nullptr;
    Engine::World* world = BuildWorld(level, &dictionary);
    if (!world)
        return false;
    // The blockers are a second world used only to refuse links while the graph is built; they are
    // not written to the level's file.
    Engine::World* blockers = BuildLinkBlockers(level);
    NavGraph graph;
    // The graph is built from the same world object that is saved, so its vertices match the saved
    // geometry.
    bool ok = WriteWorldFile(OutputPath(context, "bureaux/bureaux.bsp"), world, dictionary);
    if (ok && !BuildMoveGraph(level, world, blockers, &graph, &error)) {
        std::fprintf(stderr, "assetc: MoveGraph: %s\n", error.c_str());
        ok = false;
    }
    // Released before ok is tested, so a failure above takes the same path. The graph stays valid,
    // since it holds only points and indices.
    Engine::DestroyWorld(blockers);
    Engine::DestroyWorld(world);
    Engine::DestroyTexDictionary(dictionary);
    if (!ok)
        return false;

    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix: bureaux/plank.dff is generated here.
    for (const BodyModel& m : level.models) {
        if (m.clump.rfind("bureaux/", 0) != 0)
            continue; // a model of the game's own
        Engine::Geometry* g = PlankGeometry(m.half);
        Engine::Clump* c = SingleAtomicClump(g);
        // The geometry is let go before the clump is written, which relies on the clump keeping
        // its own hold on it.
        Engine::DestroyGeometry(g);
        // The write comes before && ok, so a failed model does not keep the next ones from being
        // written, yet the failure is remembered.
        ok = WriteClumpFile(OutputPath(context, m.clump), c) && ok;
        Engine::DestroyClump(c);
    }

    std::vector<std::string> kinds;
    for (const Soldier::Motion& m : Soldier::Motions())
        kinds.push_back(m.kind);
    // The text dump and the packed block come from one graph, so a vertex number in MoveGraph.txt
    // is also its number in the AI data.
    ok = ok && WriteText(OutputPath(context, "bureaux/MoveGraph.txt"), GraphDump(graph)) &&
         PackAiData(context, GraphBlock(graph)) &&
         WriteText(OutputPath(context, "bureaux.xml"), ConfigXml(level, "bureaux/bureaux.bsp", kinds));
    for (int area = 0; ok && area < 4; ++area)
        ok = WriteBmp32(OutputPath(context, "models/textures/R" + std::to_string(area) + ".BMP"),
                        AreaInset(level, area));
    if (ok) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf("assetc: bureaux: MoveGraph of %zu vertices and %zu edges (%.1f s)\n",
                    graph.vertices.size(), graph.edges.size(), seconds);
    }
    return ok;
}

} // namespace

ASSETC_GENERATOR("level", GenerateLevel);
