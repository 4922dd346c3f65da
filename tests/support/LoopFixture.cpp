/*
 * Builds a small world from a hand-made configuration tree and steps it under a simulated clock.
 * MakeRoot writes the tree, Create turns it into a world, the spawn methods put entities in it,
 * and Frame advances the clock and runs one world frame. A brain's Think gathers the wishes of its
 * agents or its path finder in one action set, and the set's Apply passes them to ApplyKinematics,
 * which moves the entity. Changes to the tree such as AddMapper belong between MakeRoot and
 * Create. TearDown frees the world and the tree, then compares the host's live blocks with the
 * count SetUp took.
 */
#include "tests/support/LoopFixture.h"

#include "tests/support/GraphEdges.h"
#include "zelm/core/AisFileReader.h"
#include "zelm/navigation/AstarData.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace AgentTesting {

// Both logs are shared by the whole process, so SetUp empties them before each test.
std::vector<std::string> g_thinkOrder;
long CountingConstraint::priced = 0;

namespace {
CEntity* MakeMover(const char* name, void* user) {
    return new Mover(name, user);
}
CBrain* MakeBrain(CEntity* entity, const CActionSetClassInfo* set) {
    return new MoverBrain(entity, set);
}
CEntity* MakeGate(const char* name, void* user) {
    return new Gate(name, user);
}
CConstraint* MakeCounting() {
    return new CountingConstraint;
}
// One template gives each set class a plain factory function, whose address the class infos below
// take.
template <class Set> CActionSet* MakeSet() {
    return new Set;
}
} // namespace

// The strings are the ones MakeRoot and SpawnGate write under Class and ActionClass, so a rename
// has to be made in both places. Gate goes by "TestGate", not by its C++ name.
CEntityClassInfo Mover::s_classInfo("Mover", MakeMover);
CEntityClassInfo Gate::s_classInfo("TestGate", MakeGate, &CPathObject::s_classInfo);
CBrainClassInfo MoverBrain::s_classInfo("MoverBrain", MakeBrain);
CConstraintClassInfo CountingConstraint::s_classInfo("CountingConstraint", MakeCounting,
                                                     &CConstraint::s_classInfo);
CActionSetClassInfo RotateSpeedSet::s_classInfo("RotateSpeedSet", MakeSet<RotateSpeedSet>);
CActionSetClassInfo SteerAccelSet::s_classInfo("SteerAccelSet", MakeSet<SteerAccelSet>);
CActionSetClassInfo BothRotationSet::s_classInfo("BothRotationSet", MakeSet<BothRotationSet>);
CActionSetClassInfo NoRotationSet::s_classInfo("NoRotationSet", MakeSet<NoRotationSet>);
CActionSetClassInfo BothSpeedSet::s_classInfo("BothSpeedSet", MakeSet<BothSpeedSet>);
CActionSetClassInfo NoSpeedSet::s_classInfo("NoSpeedSet", MakeSet<NoSpeedSet>);

// The actions created here decide what the path finder can wish for. ApplyKinematics tests each
// Get for null, because no set holds all four actions.
RotateSpeedSet::RotateSpeedSet() {
    Create<CActionRotate>();
    Create<CActionSpeed>();
}
SteerAccelSet::SteerAccelSet() {
    Create<CActionSteering>();
    Create<CActionAcceleration>();
}
// When both rotations are set, ApplyKinematics takes the yaw of rotate first and adds the steering
// to it.
BothRotationSet::BothRotationSet() {
    Create<CActionRotate>();
    Create<CActionSteering>();
    Create<CActionSpeed>();
}
NoRotationSet::NoRotationSet() {
    Create<CActionSpeed>();
}
// When both are set, speed wins and the acceleration is ignored for that frame.
BothSpeedSet::BothSpeedSet() {
    Create<CActionRotate>();
    Create<CActionSpeed>();
    Create<CActionAcceleration>();
}
// With neither speed nor acceleration to read, ApplyKinematics sets the speed to 0: the mover
// turns on the spot.
NoSpeedSet::NoSpeedSet() {
    Create<CActionRotate>();
}

// Links without filtering. The default 8 x 8 grid has 112 neighbour pairs, hence 224 directed
// edges, below the 400 SpawnGate gives LinkedEdgeMax by default.
void Gate::ConnectToGraph(CSpatialGraph* graph) {
    for (int32_t i = 0; i < graph->GetEdgeCount(); ++i)
        LinkEdge(graph, graph->GetEdge(i));
}

// With takeOver set, the base class is not asked, so actions, arrived and aim keep the values the
// caller passed in.
bool Gate::ComputeMove(CEntity* entity, const CVector3& point, CActionSet* actions, bool& arrived,
                       CVector3& aim) {
    // Counted before the choice, so moves includes the calls the base class answers.
    ++moves;
    return takeOver || CPathObject::ComputeMove(entity, point, actions, arrived, aim);
}

bool Mover::Initialize(const CConfigNode* description) {
    // A null description and a missing key both end in the fallback.
    auto length = [&](const char* key, float fallback) {
        const char* value = description ? description->GetChildValue(key) : nullptr;
        return value ? ParseConfigFloat(value) : fallback;
    };
    // Only the presence of NoWidth or NoSpeed counts; their values are not read.
    if (!description || !description->GetChild("NoWidth"))
        CreateAttribute<CEntityWidth>()->value = length("Width", 0.7f);
    if (!description || !description->GetChild("NoSpeed"))
        CreateAttribute<CEntityMaxSpeed>()->value = length("MaxSpeed", 2.0f);
    // Height works the other way round: the attribute exists only when the description has the
    // key.
    if (description && description->GetChild("Height"))
        CreateAttribute<CEntityHeight>()->value = length("Height", 1.8f);
    return true;
}

// Orientation and direction are set from the same yaw so that they agree; ApplyKinematics later
// reads its starting yaw from the orientation alone.
void Mover::Place(const CVector3& at, float yaw) {
    SetPosition(at);
    SetOrientation(CVector3(0.0f, yaw, 0.0f));
    SetDirection(AnglesToDirection(CVector3(0.0f, yaw, 0.0f)));
    SetSpeed(0.0f);
}

// Turns first, then settles the speed, then moves along the new direction, so a turn counts in the
// same frame. A speed of 2 over 0.05 s covers 0.1 units. The entity must be a Mover, since the
// cast is unchecked.
void ApplyKinematics(CEntity* entity, const CActionSet& set, float dt) {
    Mover* mover = static_cast<Mover*>(entity);
    // Leaves the last speed and direction as they were too, not just the position.
    if (mover->frozen)
        return;
    float yaw = mover->GetOrientation().y;
    float speed = mover->GetSpeed();
    const CEntityMaxSpeed* max = mover->Attribute<CEntityMaxSpeed>();
    if (const CActionRotate* rotate = set.Get<CActionRotate>(); rotate && rotate->isSet)
        yaw = rotate->yaw;
    // Steering is a rate: a value of 1 at 720 degrees per second turns 36 degrees in a 0.05 s
    // frame.
    if (const CActionSteering* steer = set.Get<CActionSteering>(); steer && steer->isSet)
        yaw += steer->value * mover->turnRate * dt;
    // Acceleration builds on the speed of the frame before: a value of 1 adds 8 * 0.05 = 0.4, so a
    // default mover needs about five frames from rest to reach its maximum of 2.
    const CActionSpeed* speedAction = set.Get<CActionSpeed>();
    const CActionAcceleration* accel = set.Get<CActionAcceleration>();
    if (speedAction && speedAction->isSet)
        speed = speedAction->value;
    else if (accel && accel->isSet)
        speed += accel->value * mover->accelerationRate * dt;
    else
        speed = 0.0f; // nothing wished: stand still
    // Braking ends at a standstill; a mover does not go backwards.
    if (speed < 0.0f)
        speed = 0.0f;
    // A mover made with NoSpeed has no such attribute and therefore no upper limit.
    if (max && speed > max->value)
        speed = max->value;
    CVector3 direction = AnglesToDirection(CVector3(0.0f, yaw, 0.0f));
    mover->SetOrientation(CVector3(0.0f, yaw, 0.0f));
    mover->SetDirection(direction);
    mover->SetSpeed(speed);
    mover->SetPosition(mover->GetPosition() + (speed * dt) * direction);
}

// Clearing first drops the wishes of the last frame; without it a mover would keep going on an old
// speed. When there are agents the goal is ignored, even if none of them could update.
uint8_t MoverBrain::Think() {
    g_thinkOrder.push_back(GetEntity()->GetName());
    CActionSet* set = GetActionSet();
    set->ClearAll();
    if (GetAgentCount() > 0) {
        // Update runs only on agents that can update, and an agent whose Update answers false adds
        // nothing to the set.
        for (int32_t i = 0; i < GetAgentCount(); ++i)
            if (GetAgent(i)->CanUpdate() && GetAgent(i)->Update())
                set->MergeFrom(*GetAgent(i)->GetActionSet());
        return 1;
    }
    if (hasGoal) {
        if (CPathFinder* finder = Finder()) {
            // The finder's actions are merged whatever it answered; the answer is kept in
            // lastResult for the test to read.
            lastResult = finder->FindNextMove(goal);
            set->MergeFrom(*finder->GetActionSet());
        }
    }
    return 1;
}

// Prices an edge by its length and ignores the traverser. Each call counts, so an edge priced
// twice adds two.
bool CountingConstraint::GetEdgeCost(CEntity*, CGraphEdge* edge, float& cost) {
    ++priced;
    cost = edge->data.length;
    return true;
}

// A key carries a tag and a value but no name; Element below carries a tag and a name but no
// value, and a null name makes a plain group.
CConfigNode* Key(CConfigNode* parent, const char* tag, const char* value) {
    return AddConfigNode(parent, nullptr, tag, value);
}

CConfigNode* Element(CConfigNode* parent, const char* tag, const char* name) {
    return AddConfigNode(parent, name, tag, nullptr);
}

// Vertices go in row by row, so the graph must start empty for the index r * columns + c to hold.
// With 8 columns spaced 2 apart, row 2, column 3 is vertex 19 at (6, 0, 4).
void BuildGrid(CSpatialGraph& graph, int columns, int rows, float spacing) {
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            graph.AddVertexAtPosition(CVector3(c * spacing, 0.0f, r * spacing));
    auto link = [&](int a, int b) {
        TestGraphs::AddStraightEdge(graph, a, b);
        TestGraphs::AddStraightEdge(graph, b, a);
    };
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            // Linking only to the next column and the next row meets each neighbour pair once.
            // Vertex 19 of the 8-column grid links to 20 and 27; its links to 18 and 11 came from
            // those vertices.
            int i = r * columns + c;
            if (c + 1 < columns)
                link(i, i + 1);
            if (r + 1 < rows)
                link(i, i + columns);
        }
}

// Leaves height out, so points above one another are at distance 0.
float Horizontal(const CVector3& a, const CVector3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
}

void LoopFixture::SetUp() {
    host().ResetCounters();
    host().now = 1.0;
    host().clockStep = 0.0;
    g_thinkOrder.clear();
    CountingConstraint::priced = 0;
    // Asked for before the baseline is taken, so host memory the reader may hold is not counted
    // against the test.
    ASSERT_NE(GetAisFileReader(), nullptr);
    baseline = host().live.size();
}

// A test that made no world or tree passes through here too, since deleting null does nothing. The
// comparison counts blocks, not bytes, and comes after both deletes.
void LoopFixture::TearDown() {
    delete world;
    world = nullptr;
    delete root;
    root = nullptr;
    EXPECT_EQ(host().live.size(), baseline) << "host blocks left behind";
    EXPECT_EQ(host().strayFrees, 0u);
}

namespace {
// The graph as a block, through its own writer.
void GraphBytes(const CSpatialGraph& graph, std::vector<unsigned char>& bytes) {
    char path[] = "/tmp/trellis-loop-XXXXXX";
    // mkstemp fills in the X's of path and creates the file. The descriptor is closed at once
    // because the graph's writer opens the file by name.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(const_cast<CSpatialGraph&>(graph).WriteSpatialGraphFile(path));
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::remove(path);
}

// The node points at the descriptor, and the descriptor at the vector's bytes; nothing is copied.
// Both must stay in place and unchanged while the tree is used, which is why callers pass members
// of the fixture.
CConfigNode* RawData(CConfigNode* parent, CRawDataDescriptor& data,
                     const std::vector<unsigned char>& bytes) {
    data.inMemory = 1;
    data.bytes = bytes.data();
    CConfigNode* raw = Key(parent, "RawData", nullptr);
    raw->rawData = &data;
    raw->rawDataSize = static_cast<uint32_t>(bytes.size());
    return raw;
}
} // namespace

// The graph is turned into bytes straight away, so neither the caller's graph nor the local grid
// has to outlive this call.
void LoopFixture::MakeRoot(const CSpatialGraph* graph) {
    if (graph) {
        GraphBytes(*graph, graphBlock);
    } else {
        CSpatialGraph grid;
        BuildGrid(grid, 8, 8, 2.0f);
        GraphBytes(grid, graphBlock);
    }

    root = new CConfigNode;
    Key(root, "MaxEntity", "16");
    Key(root, "OneMeter", "1");
    Key(root, "Tpf", "10");
    CConfigNode* tasks = Element(root, "TimeMgt", nullptr);
    CConfigNode* astar = Element(tasks, "Aperiodic", "CPathFinder::FindNextMove::ASTAR");
    Key(astar, "Priority", "1");
    Key(astar, "Tpf", "5");
    Key(astar, "MaxCall", "10");
    Key(Element(tasks, "Periodic", "CPathFinder::FindNextMove::CheckAccident"), "Period", "1000");
    Key(Element(tasks, "Periodic", "CPathFinder::FindNextMove::NewSubGoal"), "Period", "100");
    Key(Element(tasks, "Periodic", "CPathFinder::FindNextMove::Goto"), "Period", "0");

    // GlobalServices lists names and Services defines them, so the two spellings must match.
    // Finder is defined but not listed here; the brain Legs asks for it by name.
    CConfigNode* global = Element(root, "GlobalServices", nullptr);
    Key(global, "Service", "Graphs");
    Key(global, "Service", "PathObjects");
    CConfigNode* services = Element(root, "Services", nullptr);
    CConfigNode* graphs = Element(services, "Service", "Graphs");
    Key(graphs, "Class", "CGraphManager");
    CConfigNode* grid = Element(graphs, "Graph", "Grid");
    Key(grid, "UpdateWithPathObjects", "1");
    RawData(grid, graphData, graphBlock);
    Key(Element(services, "Service", "PathObjects"), "Class", "CPathObjectManager");
    finder = Element(services, "Service", "Finder");
    Key(finder, "Class", "CPathFinder");
    Key(finder, "Graph", "Grid");

    walker = Element(Element(root, "Entities", nullptr), "Entity", "Walker");
    Key(walker, "Class", "Mover");
    Key(walker, "ActionClass", "RotateSpeedSet");
    Key(walker, "Brain", "Legs");
    CConfigNode* legs = Element(Element(root, "Brains", nullptr), "Brain", "Legs");
    Key(legs, "Class", "MoverBrain");
    Key(legs, "Service", "Finder");
}

// Needs the tree from MakeRoot. The container names repeat the graph names, and their order gives
// Grid index 0 and Other index 1.
void LoopFixture::AddMapper(const CSpatialGraph& other) {
    GraphBytes(other, otherBlock);
    CConfigNode* services = root->GetChild("Services");
    RawData(Element(services->FindChild("Service", "Graphs"), "Graph", "Other"), otherData,
            otherBlock);
    Key(root->GetChild("GlobalServices"), "Service", "Mapper");
    CConfigNode* mapper = Element(services, "Service", "Mapper");
    Key(mapper, "Class", "CPointMapper");
    Key(Element(mapper, "Container", "Grid"), "Class", "CGraphWrapper");
    Key(Element(mapper, "Container", "Other"), "Class", "CGraphWrapper");
}

// The tag follows from the name: only the ASTAR task was written as Aperiodic, so a name ending in
// Goto is looked up under Periodic.
CConfigNode* LoopFixture::TaskNode(const char* name) const {
    return root->GetChild("TimeMgt")->FindChild(
        std::string(name).find("ASTAR") != std::string::npos ? "Aperiodic" : "Periodic", name);
}

// The fixture keeps the world and deletes it in TearDown; a test must not delete the pointer it
// gets.
CAiWorld* LoopFixture::Create() {
    world = CreateWorld(root, 0);
    // The frame start is library-wide: open a frame on this test's clock.
    if (world && PeekTimeManager())
        PeekTimeManager()->BeginFrame();
    return world;
}

CSpatialGraph* LoopFixture::Grid() const {
    CGraphManager* manager = world ? world->GlobalService<CGraphManager>() : nullptr;
    return manager ? manager->FindByName("Grid") : nullptr;
}

// Needs a world from Create. The table is computed before it is handed over, and the graph's
// search values are put back afterwards.
void LoopFixture::AddFirstEdgeData() {
    CGraphManager* manager = world->GlobalService<CGraphManager>();
    ASSERT_NE(manager, nullptr);
    CNamedGraph* named = manager->FindNamedGraph("Grid");
    ASSERT_NE(named, nullptr);
    CAstarData* data = new CAstarData(named->graph);
    ASSERT_TRUE(data->Compute());
    ASSERT_TRUE(named->AddData(data));
    // Nothing searched yet: every vertex keeps its fresh search values.
    for (int32_t i = 0; i < named->graph->GetVertexCount(); ++i)
        named->graph->GetVertex(i)->data.g = -1.0f;
}

// The description is released as soon as the entity is made or has failed. The result is cast
// unchecked, so the definition must name the class Mover.
Mover* LoopFixture::Spawn(const char* name, const char* definition) {
    CConfigNode* description = FindEntityDescription(world, definition);
    if (!description)
        return nullptr;
    CEntity* entity = SpawnEntity(name, description, GetDefaultClassMask(), nullptr);
    ReleaseEntityDescription(description);
    // An entity the world did not accept has no other owner here, so it is destroyed on the spot.
    if (entity && !InsertEntity(world, entity)) {
        DestroyEntity(entity);
        return nullptr;
    }
    return static_cast<Mover*>(entity);
}

// The first call adds the definition to the tree; later calls find it and only change its
// LinkedEdgeMax.
Gate* LoopFixture::SpawnGate(const char* linkedEdgeMax) {
    CConfigNode* entities = root->GetChild("Entities");
    CConfigNode* definition = entities->FindChild("Entity", "Gate");
    if (!definition) {
        definition = Element(entities, "Entity", "Gate");
        Key(definition, "Class", "TestGate");
        Key(definition, "LinkedEdgeMax", linkedEdgeMax);
    }
    definition->GetChild("LinkedEdgeMax")->SetValue(linkedEdgeMax);
    CConfigNode* description = FindEntityDescription(world, "Gate");
    if (!description)
        return nullptr;
    CEntity* gate = SpawnEntity("gate", description, GetDefaultClassMask(), nullptr);
    ReleaseEntityDescription(description);
    if (gate && !InsertEntity(world, gate)) {
        DestroyEntity(gate);
        return nullptr;
    }
    return static_cast<Gate*>(gate);
}

// The clock moves by the same kFrame that the sets' Apply passes to ApplyKinematics, so world time
// and movement stay in step.
int LoopFixture::Frame() {
    host().now += kFrame;
    // Five reads in a frame mean (5 - 1) / 2 = 2 searches; a single read means none. Further clock
    // reads within the frame would spoil the count.
    std::size_t before = host().clockReads;
    RunWorldFrame(world);
    // One read opens the frame; a granted search reads when it begins and when it ends.
    return static_cast<int>((host().clockReads - before - 1) / 2);
}

// The slab's top is at y = -0.5, half a unit below the grid's vertices, and it is 1 unit thick.
// SetUp clears the boxes, so each test lays its own floor.
void LoopFixture::AddFloor(float minX, float maxX, float minZ, float maxZ) {
    host().boxes.push_back({CVector3(minX, -1.5f, minZ), CVector3(maxX, -0.5f, maxZ)});
}

} // namespace AgentTesting
