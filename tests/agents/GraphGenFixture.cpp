/*
 * Drives the graph generator inside a small AI world whose files land in a private temporary
 * directory. A test calls MakeRoot to fill the configuration tree, Create to build a world from it
 * and Spawn to add explorers; Frame and RunToPhase then move the fake clock and the world on
 * together. The tree, the raw seed bytes it points to and the world are members, so they stay
 * alive until TearDown. TearDown deletes the world before the tree, then checks that the
 * generator's shared state is gone and that the host's live blocks are back at the number SetUp
 * noted.
 */
#include "tests/agents/GraphGenFixture.h"

#include "tests/support/GraphEdges.h"
#include "zelm/core/AisFileReader.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace AgentTesting {

void WriteGraph(const char* path, const std::vector<CVector3>& points,
                const std::vector<std::pair<int, int>>& edges) {
    CSpatialGraph graph;
    // Points go in first because each edge pair holds indices into this list.
    for (const CVector3& p : points)
        graph.AddVertexAtPosition(p);
    for (auto [a, b] : edges)
        TestGraphs::AddStraightEdge(graph, a, b);
    // A fatal assertion leaves only this function; the calling test records the failure and runs
    // on.
    ASSERT_TRUE(graph.WriteSpatialGraphFile(path));
}

void GraphGenFixture::SetUp() {
    host().ResetCounters();
    host().now = 1.0;
    // Asked for before the baseline is taken, so blocks the reader may hold do not count as left
    // behind.
    ASSERT_NE(GetAisFileReader(), nullptr);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    previous = cwd;
    char pattern[] = "/tmp/trellis-graphgen-XXXXXX";
    // mkdtemp writes the unique name over the X characters, which is why pattern is a writable
    // array.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
    ASSERT_EQ(chdir(directory.c_str()), 0);
    baseline = host().live.size();
}

void GraphGenFixture::TearDown() {
    delete world;
    world = nullptr;
    delete root;
    root = nullptr;
    EXPECT_EQ(GetGraphGeneratorState().graph, nullptr) << "shared state left behind";
    EXPECT_EQ(host().live.size(), baseline) << "host blocks left behind";
    EXPECT_EQ(host().strayFrees, 0u);
    SetPlaceEntityCallback(nullptr);
    SetOrientEntityCallback(nullptr);
    SetCheckPointCallback(nullptr);
    // Both paths stay empty when SetUp stopped early, since TearDown runs even then. The directory
    // is left before it is removed.
    if (!previous.empty()) {
        EXPECT_EQ(chdir(previous.c_str()), 0);
    }
    if (!directory.empty())
        std::filesystem::remove_all(directory);
}

// Overwrites root without freeing the old tree, so a test that builds a second one deletes the
// first world and tree beforehand.
void GraphGenFixture::MakeRoot(const Keys& extra, bool seed) {
    root = new CConfigNode;
    Key(root, "MaxEntity", "16");
    Key(root, "OneMeter", "1");
    Key(root, "Tpf", "10");
    Element(root, "TimeMgt", nullptr);
    CConfigNode* global = Element(root, "GlobalServices", nullptr);
    Key(global, "Service", "Graphs");
    Key(global, "Service", "PathObjects");
    CConfigNode* services = Element(root, "Services", nullptr);
    CConfigNode* graphs = Element(services, "Service", "Graphs");
    Key(graphs, "Class", "CGraphManager");
    if (seed) {
        // The seed graph takes a detour through a file to get its bytes in file form; the node
        // then points straight into seedBlock, which must not change while the tree is in use.
        WriteGraph("seed.graph", {{0, 0.9f, 0}, {1, 0.9f, 0}, {2, 0.9f, 0}}, {{0, 1}, {1, 2}});
        std::ifstream in("seed.graph", std::ios::binary);
        seedBlock.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        std::remove("seed.graph");
        seedData.inMemory = 1;
        seedData.bytes = seedBlock.data();
        CConfigNode* raw = Key(Element(graphs, "Graph", "Seed"), "RawData", nullptr);
        raw->rawData = &seedData;
        raw->rawDataSize = static_cast<uint32_t>(seedBlock.size());
    }
    Key(Element(services, "Service", "PathObjects"), "Class", "CPathObjectManager");

    CConfigNode* explorer = Element(Element(root, "Entities", nullptr), "Entity", "Explorer");
    Key(explorer, "Class", "Mover");
    Key(explorer, "ActionClass", "RotateSpeedSet");
    Key(explorer, "Height", "1.8");
    Key(explorer, "Width", "0.8");
    Key(explorer, "MaxSpeed", "8");
    Key(explorer, "Brain", "Gen");
    CConfigNode* brain = Element(Element(root, "Brains", nullptr), "Brain", "Gen");
    Key(brain, "Class", "CGraphGeneratorBrain");
    Key(brain, "Agent", "Generator");
    agent = Element(Element(root, "Agents", nullptr), "Agent", "Generator");
    Key(agent, "Class", "CGraphGeneratorAgent");
    Key(agent, "DenseGraph", "dense.graph");
    Key(agent, "DenseGraphWithEdges", "edges.graph");
    Key(agent, "FinalGraph", "final.graph");
    for (const auto& [key, value] : extra)
        Key(agent, key.c_str(), value.c_str());
}

CAiWorld* GraphGenFixture::Create() {
    world = CreateWorld(root, 0);
    if (world && PeekTimeManager())
        PeekTimeManager()->BeginFrame();
    return world;
}

CEntity* GraphGenFixture::Spawn(const char* name) {
    CConfigNode* description = FindEntityDescription(world, "Explorer");
    if (!description)
        return nullptr;
    CEntity* entity = SpawnEntity(name, description, GetDefaultClassMask(), nullptr);
    ReleaseEntityDescription(description);
    // An entity the world did not take has no other owner, so it is destroyed here.
    if (entity && !InsertEntity(world, entity)) {
        DestroyEntity(entity);
        return nullptr;
    }
    return entity;
}

CGraphGeneratorAgent* GraphGenFixture::AgentOf(CEntity* entity) const {
    return entity && entity->GetBrain() ? entity->GetBrain()->Agent<CGraphGeneratorAgent>()
                                        : nullptr;
}

void GraphGenFixture::Frame() {
    host().now += kFrame;
    RunWorldFrame(world);
}

int32_t GraphGenFixture::RunToPhase(int32_t phase, int max) {
    // The phase is checked before each frame: one already reached runs no frame, and max bounds a
    // run that never gets there.
    for (int i = 0; i < max && GetGraphGeneratorState().phase != phase; ++i)
        Frame();
    return GetGraphGeneratorState().phase;
}

void GraphGenFixture::AddFloor(float half) {
    host().boxes.push_back({CVector3(-half, -1.0f, -half), CVector3(half, 0.0f, half)});
}

bool GraphGenFixture::FileExists(const char* name) const {
    return std::filesystem::exists(name);
}

} // namespace AgentTesting
