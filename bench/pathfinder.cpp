// The AI frame of 100, 400 and 1,600 wandering entities on a 5,000-vertex graph (a 100 x 50
// grid, edges both ways to the four neighbours), with the path finder searching by A* and, in
// a second world, reading its paths off the first-edge table. The walkers move with their own
// trigonometry. Reported: the frame's cost per entity, its growth from 100 to 1,600 entities,
// and the searches the frames made. Boost Graph's astar_search on its compressed rows, on the
// same graph, gives the cost of one search for scale.
#include "zelm/navigation/PathFinder.h"
#include "BenchGraphs.h"
#include "zelm/agents/WanderAgent.h"
#include "zelm/core/ActionSet.h"
#include "zelm/core/Actions.h"
#include "zelm/core/AiWorld.h"
#include "zelm/core/Attributes.h"
#include "zelm/core/Brain.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/core/DataReader.h"
#include "zelm/core/Entity.h"
#include "zelm/core/Library.h"
#include "zelm/core/World.h"
#include "zelm/navigation/AstarData.h"
#include "zelm/navigation/GraphManager.h"
#include "zelm/navigation/SpatialGraph.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Zelm;
using namespace Bench;

namespace {

// kMostEntities sets both the largest crowd that Register runs and, with 64 more, the size handed
// to the host in Host(), so a larger crowd has to be entered here.
constexpr int kColumns = 100, kRows = 50, kMostEntities = 1600, kRepetitions = 5;
// kFrame is used twice, to advance the clock in Scene::Frame and to scale each step in
// WalkerActions::Apply. Both must use the same value, or walkers would cover a distance that does
// not fit the time the library sees.
constexpr float kSpacing = 2.0f, kFrame = 0.05f;

// ---- A host with plain memory, an open level and a simulated clock

double g_now = 0.0;

// The time is summed as a double in g_now and narrowed to float at each reading, so rounding does
// not build up in the float. No scene resets g_now, so a later scene starts at the time the
// previous one reached.
float Clock(void*) {
    return static_cast<float>(g_now);
}
void* Open(const char* path, const char* mode) {
    return std::fopen(path, mode);
}
void Close(void* f) {
    std::fclose(static_cast<FILE*>(f));
}
std::size_t Write(const void* b, std::size_t s, std::size_t n, void* f) {
    return std::fwrite(b, s, n, static_cast<FILE*>(f));
}
std::size_t Read(void* b, std::size_t s, std::size_t n, void* f) {
    return std::fread(b, s, n, static_cast<FILE*>(f));
}

// Starts from the table of OpenLevelHost and replaces the clock and the four file callbacks, so
// simulated time moves by frames and file access goes straight to stdio.
AiPlatformCallbacks Host() {
    AiPlatformCallbacks table = OpenLevelHost(kMostEntities + 64);
    table.clock = Clock;
    table.openFile = Open;
    table.closeFile = Close;
    table.writeFile = Write;
    table.readFile = Read;
    return table;
}

// ---- Entities: width and speed attributes, moved kinematically by their actions

class Walker : public CEntity {
public:
    Walker(const char* name, void* user) : CEntity(name, user) {}
    bool Initialize(const CConfigNode*) override {
        CreateAttribute<CEntityWidth>()->value = 0.7f;
        CreateAttribute<CEntityMaxSpeed>()->value = 8.0f;
        return true;
    }
    const CEntityClassInfo* GetClassInfo() const override { return &s_classInfo; }
    // Left empty because the movement is done in WalkerActions::Apply, from the actions the brain
    // has merged.
    void Update() override {}
    static CEntityClassInfo s_classInfo;
};

class WalkerActions : public CActionSet {
public:
    // Apply dereferences both actions without a null check, so both have to be created here.
    WalkerActions() {
        Create<CActionRotate>();
        Create<CActionSpeed>();
    }
    const CActionSetClassInfo* GetClassInfo() const override { return &s_classInfo; }
    void Apply(CEntity* entity) override {
        const CActionRotate* rotate = Get<CActionRotate>();
        const CActionSpeed* speed = Get<CActionSpeed>();
        // Without a rotation the walker keeps the yaw it has, and without a speed it stands still
        // for this frame.
        float yaw = rotate->isSet ? rotate->yaw : entity->GetOrientation().y;
        float v = speed->isSet ? speed->value : 0.0f;
        // The walkers' own trigonometry, so that the frame's cost is the library's.
        const double radians = double(yaw) * (3.14159265358979323846 / 180.0);
        // Yaw is in degrees, measured from +z towards +x: 0 gives (0, 0, 1) and 90 gives (1, 0,
        // 0). The result has unit length, which the position step below relies on.
        CVector3 direction(float(std::sin(radians)), 0.0f, float(std::cos(radians)));
        entity->SetOrientation(CVector3(0.0f, yaw, 0.0f));
        entity->SetDirection(direction);
        entity->SetSpeed(v);
        // One explicit step of speed times frame time. At the speed limit of 8.0 that is 8.0 *
        // 0.05 = 0.4 units, so a grid edge of 2.0 takes five frames.
        entity->SetPosition(entity->GetPosition() + (v * kFrame) * direction);
    }
    static CActionSetClassInfo s_classInfo;
};

// Merges its agents' sets; counts the searches its path finder was granted.
class WalkerBrain : public CBrain {
public:
    using CBrain::CBrain;
    const CBrainClassInfo* GetClassInfo() const override { return &s_classInfo; }
    uint8_t Think() override {
        // Cleared before merging, so that actions of the previous frame do not carry over. Agents
        // are then merged in index order, each if it may update and its Update returns true.
        GetActionSet()->ClearAll();
        for (int32_t i = 0; i < GetAgentCount(); ++i)
            if (GetAgent(i)->CanUpdate() && GetAgent(i)->Update())
                GetActionSet()->MergeFrom(*GetAgent(i)->GetActionSet());
        return 1;
    }
    static CBrainClassInfo s_classInfo;
};

CEntity* MakeWalker(const char* name, void* user) {
    return new Walker(name, user);
}
CActionSet* MakeActions() {
    return new WalkerActions;
}
CBrain* MakeBrain(CEntity* entity, const CActionSetClassInfo* set) {
    return new WalkerBrain(entity, set);
}
// These names are the ones the Class and ActionClass keys in Scene's configuration refer to, so a
// rename has to be made in both places. Each registration pairs the name with the factory that
// creates the object.
CEntityClassInfo Walker::s_classInfo("BenchWalker", MakeWalker);
CActionSetClassInfo WalkerActions::s_classInfo("BenchWalkerActions", MakeActions);
CBrainClassInfo WalkerBrain::s_classInfo("BenchWalkerBrain", MakeBrain);

// ---- The graph

// Row by row, each vertex joined both ways to its right and lower neighbours.
EdgeList Grid() {
    // Points are pushed row by row, so the vertex at row r and column c has index r * kColumns +
    // c: row 2, column 3 is vertex 203 at (6, 0, 4). The links below and the heuristic in
    // BM_BoostAstarSearch depend on this numbering.
    EdgeList grid;
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c)
            grid.points.push_back(CVector3(c * kSpacing, 0.0f, r * kSpacing));
    auto link = [&](int a, int b) {
        grid.Link(a, b);
        grid.Link(b, a);
    };
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            // The last column has no right neighbour. Without the test, vertex 99 would be joined
            // to vertex 100, the first of the next row, at the far side of the grid.
            if (c + 1 < kColumns)
                link(r * kColumns + c, r * kColumns + c + 1);
            // The last row has no lower neighbour, and without the test its links would point past
            // vertex 4999. Together the two tests give 4,950 horizontal and 4,900 vertical pairs,
            // 19,700 directed edges.
            if (r + 1 < kRows)
                link(r * kColumns + c, (r + 1) * kColumns + c);
        }
    return grid;
}

// Gets the graph in its file format as bytes in memory, by writing it to a temporary file and
// reading that back. Scene then hands these bytes to the world as raw data.
std::vector<unsigned char> GraphBlock() {
    CSpatialGraph graph;
    AddToGraph(Grid(), graph);
    // A file of this run's own: runs side by side must not share it.
    char path[] = "/tmp/trellis-bench-pathfinder-XXXXXX";
    // mkstemp creates the file and writes its unique name into path, which is why path is a
    // modifiable array. The descriptor is closed at once because the graph writer opens the file
    // by name.
    const int fd = mkstemp(path);
    if (fd < 0 || close(fd) != 0 || !graph.WriteSpatialGraphFile(path)) {
        std::fprintf(stderr, "cannot write the graph\n");
        std::exit(1);
    }
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    std::remove(path);
    return bytes;
}

// ---- One world of 100 wanderers

CConfigNode* Key(CConfigNode* parent, const char* tag, const char* value) {
    // Adds a node with a value and no name; Element below adds one with a name and no value. Both
    // return the new node, so calls can be nested to build the tree.
    return AddConfigNode(parent, nullptr, tag, value);
}
CConfigNode* Element(CConfigNode* parent, const char* tag, const char* name) {
    return AddConfigNode(parent, name, tag, nullptr);
}

struct Scene {
    // The configuration tree reaches these bytes through data, which holds a plain pointer into
    // the vector. The block must therefore not be resized or released while root and world are in
    // use.
    std::vector<unsigned char> block;
    CRawDataDescriptor data;
    CConfigNode* root = nullptr;
    CAiWorld* world = nullptr;
    // Borrowed pointers, in spawn order, that AiFrame indexes by entity number. The destructor
    // does not delete them.
    std::vector<CEntity*> walkers;

    Scene(bool firstEdge, int entities) : block(GraphBlock()) {
        data.inMemory = 1;
        data.bytes = block.data();
        root = new CConfigNode;
        // Leaves 28 places above the crowd: 128 for 100 entities and 1,628 for 1,600, which stays
        // below the 1,664 given to the host.
        const std::string most = std::to_string(entities + 28);
        Key(root, "MaxEntity", most.c_str());
        Key(root, "OneMeter", "1");
        Key(root, "Tpf", "0"); // no frame budget: every search is granted
        CConfigNode* tasks = Element(root, "TimeMgt", nullptr);
        Element(tasks, "Aperiodic", "CPathFinder::FindNextMove::ASTAR");
        Key(Element(tasks, "Periodic", "CPathFinder::FindNextMove::CheckAccident"), "Period",
            "1000");
        Key(Element(tasks, "Periodic", "CPathFinder::FindNextMove::NewSubGoal"), "Period", "100");
        Key(Element(tasks, "Periodic", "CPathFinder::FindNextMove::Goto"), "Period", "0");
        Key(Element(root, "GlobalServices", nullptr), "Service", "Graphs");
        CConfigNode* services = Element(root, "Services", nullptr);
        CConfigNode* graphs = Element(services, "Service", "Graphs");
        Key(graphs, "Class", "CGraphManager");
        // The graph comes from memory, so its RawData node has no value string but a descriptor
        // and a size in bytes.
        CConfigNode* raw = Key(Element(graphs, "Graph", "Grid"), "RawData", nullptr);
        raw->rawData = &data;
        raw->rawDataSize = static_cast<uint32_t>(block.size());
        CConfigNode* finder = Element(services, "Service", "Finder");
        Key(finder, "Class", "CPathFinder");
        Key(finder, "Graph", "Grid");
        CConfigNode* agent = Element(Element(root, "Agents", nullptr), "Agent", "Wander");
        Key(agent, "Class", "CWanderAgent");
        Key(agent, "Graph", "Grid");
        CConfigNode* brain = Element(Element(root, "Brains", nullptr), "Brain", "Mind");
        Key(brain, "Class", "BenchWalkerBrain");
        Key(brain, "Service", "Finder");
        Key(brain, "Agent", "Wander");
        // The parts are joined by name: the entity names the brain Mind, the brain names Finder
        // and Wander, and both of those name the graph Grid. Walker is the name
        // FindEntityDescription looks up below.
        CConfigNode* entity = Element(Element(root, "Entities", nullptr), "Entity", "Walker");
        Key(entity, "Class", "BenchWalker");
        Key(entity, "ActionClass", "BenchWalkerActions");
        Key(entity, "Brain", "Mind");

        world = CreateWorld(root, 0);
        if (!world) {
            std::fprintf(stderr, "cannot create the world\n");
            std::exit(1);
        }
        // The table is computed in full before it is added to the named graph, and this happens
        // before the first entity is spawned, so no walker plans without it. A null at one step
        // skips the later ones and ends the run, so a missing table cannot pass as a first-edge
        // measurement.
        if (firstEdge) {
            CGraphManager* graphs = world->GlobalService<CGraphManager>();
            CNamedGraph* named = graphs ? graphs->FindNamedGraph("Grid") : nullptr;
            CAstarData* table = named ? new CAstarData(named->graph) : nullptr;
            if (!table || !table->Compute() || !named->AddData(table)) {
                std::fprintf(stderr, "cannot compute the first-edge table\n");
                std::exit(1);
            }
        }
        // Restarts std::rand from the same seed for each scene, so that code drawing from it sees
        // the same sequence in every repetition and in both modes.
        std::srand(1);
        CConfigNode* description = FindEntityDescription(world, "Walker");
        for (int i = 0; i < entities; ++i) {
            CEntity* e = SpawnEntity(nullptr, description, GetDefaultClassMask(), nullptr);
            if (!e || !InsertEntity(world, e)) {
                std::fprintf(stderr, "cannot spawn\n");
                std::exit(1);
            }
            // Spreads the starts over the grid: entity 10 gets row 70 % 50 = 20 and column 130 %
            // 100 = 30, so (60, 0, 40). As 13 and 100 share no factor, the first 100 entities
            // start on different vertices; then the pattern repeats, so with 1,600 entities 16
            // share each start.
            const int r = (i * 7) % kRows, c = (i * 13) % kColumns;
            e->SetPosition(CVector3(c * kSpacing, 0.0f, r * kSpacing));
            e->SetDirection(CVector3(0.0f, 0.0f, 1.0f));
            walkers.push_back(e);
        }
        // Released after the loop because every spawn uses the same description.
        ReleaseEntityDescription(description);
    }
    ~Scene() {
        // The world goes before the configuration it was created from. The members, with the graph
        // bytes, are destroyed after this body, so they outlive both.
        delete world;
        delete root;
    }
    // One AI frame on the simulated clock.
    void Frame() {
        // The clock moves first, so the frame already runs at its new time.
        g_now += kFrame;
        RunWorldFrame(world);
    }
};

void AiFrame(benchmark::State& state, bool firstEdge, int kEntities) {
    Scene scene(firstEdge, kEntities);
    // Forty frames of 0.05 are 2 simulated seconds, run before the timed loop so that the first
    // planning of the whole crowd is not measured.
    for (int i = 0; i < 40; ++i) // every entity has planned and is on its way
        scene.Frame();
    long replans = 0;
    std::vector<CVector3> planned(kEntities);
    auto finder = [&](int i) {
        return static_cast<CPathFinder*>(
            scene.walkers[size_t(i)]->GetBrain()->Service<CPathFinder>());
    };
    // Takes the goals after the warm-up as the baseline, so that only changes during the timed
    // frames count as replans.
    for (int i = 0; i < kEntities; ++i)
        planned[size_t(i)] = finder(i)->GetPlannedGoal();
    for (auto _ : state) {
        scene.Frame();
        // The scan over the crowd grows with its size, so it is kept out of the measured time.
        state.PauseTiming();
        for (int i = 0; i < kEntities; ++i)
            if (finder(i)->GetPlannedGoal() != planned[size_t(i)]) {
                // A replan is seen as a changed goal between two frames. Several changes within
                // one frame count once, and a new path to the same goal does not count.
                planned[size_t(i)] = finder(i)->GetPlannedGoal();
                ++replans;
            }
        state.ResumeTiming();
    }
    // A rate, inverted, gives seconds per entity and frame: 1,000 frames of 100 entities in 0.05 s
    // are 100,000 updates, so 0.5 us each.
    state.counters["entity"] =
        benchmark::Counter(double(state.iterations()) * kEntities,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["replans/frame"] = double(replans) / double(state.iterations());
}

// ---- One search on the same graph by Boost Graph, for scale: its compressed rows, with
// every property map allocated once outside the timed loop

void BM_BoostAstarSearch(benchmark::State& state) {
    const int n = kColumns * kRows;
    std::unique_ptr<CsrGraph> g(MakeCsrGraph(Grid()));
    // The fixed seed gives each repetition the same sequence of queries. The distribution includes
    // both ends, hence n - 1 below.
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> pick(0, n - 1);
    std::vector<CsrVertex> pred(static_cast<std::size_t>(n));
    std::vector<float> dist(static_cast<std::size_t>(n)), cost(static_cast<std::size_t>(n));
    std::vector<boost::default_color_type> color(static_cast<std::size_t>(n));
    auto index = boost::get(boost::vertex_index, *g);
    for (auto _ : state) {
        CsrVertex s = CsrVertex(pick(rng)), t = CsrVertex(pick(rng));
        // Straight-line distance to the goal, with row and column recovered from the vertex
        // number. For v = 203 and t = 5, dx = (3 - 5) * 2 = -4 and dz = (2 - 0) * 2 = 4, about
        // 5.66. The casts to int keep the differences signed.
        auto h = [&](CsrVertex v) {
            float dx = float(int(v) % kColumns - int(t) % kColumns) * kSpacing;
            float dz = float(int(v) / kColumns - int(t) / kColumns) * kSpacing;
            return std::sqrt(dx * dx + dz * dz);
        };
        // The search has no early return, so the StopAtGoal visitor ends it by throwing FoundGoal.
        // The empty handler is the normal way out, and the cost of the throw is part of the
        // measured time.
        try {
            boost::astar_search(
                *g, s, h,
                boost::visitor(StopAtGoal(t))
                    .predecessor_map(boost::make_iterator_property_map(pred.begin(), index))
                    .distance_map(boost::make_iterator_property_map(dist.begin(), index))
                    .rank_map(boost::make_iterator_property_map(cost.begin(), index))
                    .color_map(boost::make_iterator_property_map(color.begin(), index))
                    .weight_map(boost::get(&CsrWeight::weight, *g)));
        } catch (FoundGoal&) {
        }
        // Uses the result, so that the compiler cannot drop the search as dead code.
        benchmark::DoNotOptimize(dist[t]);
    }
}

} // namespace

// Every crowd size five times, the repetitions interleaved with the other sizes' so that each
// sees the same machine load; the fastest repetition of each is reported.
void Register() {
    // main builds the same names, with a slash and the crowd size, to look up the times, so the
    // two places must agree.
    for (auto [name, firstEdge] :
         {std::pair{"BM_AiFrameAstar", false}, std::pair{"BM_AiFrameFirstEdge", true}})
        for (int entities : {100, 400, kMostEntities})
            benchmark::RegisterBenchmark(
                (std::string(name) + "/" + std::to_string(entities)).c_str(),
                [firstEdge = firstEdge, entities = entities](benchmark::State& state) {
                    // The benchmark runs after these loops have ended, so the lambda holds its own
                    // copies of both values.
                    AiFrame(state, firstEdge, entities);
                })
                ->Unit(benchmark::kMicrosecond)
                ->Iterations(1000)
                ->Repetitions(kRepetitions)
                ->ComputeStatistics("min", Fastest)
                ->ComputeStatistics("max", Slowest);
    benchmark::RegisterBenchmark("BM_BoostAstarSearch", BM_BoostAstarSearch)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(kRepetitions)
        ->ComputeStatistics("min", Fastest)
        ->ReportAggregatesOnly(true);
}

int main(int argc, char** argv) {
    // The host must be in place before a benchmark builds a scene, and the benchmarks must be
    // registered before RunInterleaved runs them.
    InstallHost(Host());
    Register();
    TimesReporter reporter;
    RunInterleaved(argc, argv, &reporter);
    // Per entity, and the largest crowd against the smallest: the fastest repetitions, then
    // the spread of single repetitions.
    const double boost = reporter.Time("BM_BoostAstarSearch");
    std::printf("\nfastest of %d interleaved repetitions\n%-12s %12s %12s %12s %12s\n",
                kRepetitions, "frame", "100 (us/e)", "400 (us/e)", "1600 (us/e)", "1600/100");
    const int counts[3] = {100, 400, kMostEntities};
    for (const char* name : {"BM_AiFrameAstar", "BM_AiFrameFirstEdge"}) {
        double t[3];
        for (int i = 0; i < 3; ++i)
            t[i] = reporter.Time(std::string(name) + "/" + std::to_string(counts[i])) / counts[i];
        // name + 10 skips the ten characters of BM_AiFrame and leaves Astar or FirstEdge. The last
        // column compares costs per entity, so 1 means the frame grows in proportion to the crowd.
        std::printf("%-12s %12.3f %12.3f %12.3f %12.3f\n", name + 10, t[0], t[1], t[2],
                    t[2] / t[0]);
    }
    std::printf("single repetitions: 1600/100 from the fastest 1600 over the slowest 100 "
                "to the slowest 1600 over the fastest 100\n");
    for (const char* name : {"BM_AiFrameAstar", "BM_AiFrameFirstEdge"}) {
        const std::string small = std::string(name) + "/100",
                          large = std::string(name) + "/" + std::to_string(kMostEntities);
        // The two extreme pairings bound the ratio that single repetitions can show. These are
        // whole-frame times, so the printout scales them by 100/1600: a large frame of 800 us over
        // a small one of 50 us is 16, printed as 1.
        const double low = reporter.Time(large) / reporter.Time(small + "_max");
        const double high = reporter.Time(large + "_max") / reporter.Time(small);
        // The double is multiplied first; counts[0] / kMostEntities by itself would be an integer
        // division giving 0.
        std::printf("%-12s %12.3f ... %.3f\n", name + 10, low * counts[0] / kMostEntities,
                    high * counts[0] / kMostEntities);
    }
    std::printf("one Boost CSR A* query on the same graph: %.1f us\n", boost);
    benchmark::Shutdown();
    return 0;
}
