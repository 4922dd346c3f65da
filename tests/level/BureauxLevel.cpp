/*
 * Loads the bureaux level once for the whole test program and gives the tests its config elements,
 * objects, bodies, collision world and AI graph. The first call of TheLevel runs Load, which
 * parses the config, builds the object list from it, loads the geometry, installs the host table,
 * creates the AI world and then records which objects hold each graph edge. Load stops at the
 * first step that fails and leaves the reason in the level's failure text, or leaves the game
 * folder empty when the level is not there. Everything lives in one static Level that the global
 * test environment tears down after the last test. The small functions at the end answer the
 * tests' questions about start points, floors, time and which kind of soldier may cross what.
 */
#include "BureauxLevel.h"

#include "framework/app/Framework.h"
#include "framework/objects/GameClump.h"
#include "platform/engine/scene/Frame.h"
#include "platform/engine/stream/Stream.h"
#include "demo/HostServices.h"
#include "zelm/core/AisFileReader.h"
#include "zelm/core/Library.h"
#include "zelm/core/World.h"
#include "zelm/navigation/GraphManager.h"

#include <expat.h>
#include <limits.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

namespace BureauxTests {

namespace {

constexpr size_t kDemoArena = 2097152; // the arena the demo asks for

// build/tests/test_level -> build/game, when the level is there.
std::string GameFolder() {
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    // readlink writes no terminating zero, so the path is built from the returned length.
    if (n <= 0)
        return std::string();
    std::string path(exe, size_t(n));
    // Each round cuts the last component: build/tests/test_level becomes build/tests, then build.
    for (int i = 0; i < 2; ++i)
        path = path.substr(0, path.find_last_of('/'));
    path += "/game";
    struct stat st;
    return stat((path + "/bureaux.xml").c_str(), &st) == 0 ? path : std::string();
}

// State that expat hands to both callbacks. The depth starts at -1 so that the root element gets
// -1 and stays out of the list, its children get 0, and their children 1.
struct Parse {
    std::vector<Element> elements;
    int depth = -1;
};

void OnStart(void* data, const char* name, const char** attributes) {
    Parse* p = static_cast<Parse*>(data);
    Element e;
    e.name = name;
    // The element takes the depth before the increment; OnEnd takes the increment back, so
    // siblings get the same depth.
    e.depth = p->depth++;
    // Expat passes names and values alternately in one array that ends with a null pointer. Their
    // order is kept, since Element::At looks attributes up by position.
    for (int i = 0; attributes[i]; i += 2)
        e.attributes.push_back({attributes[i], attributes[i + 1]});
    if (e.depth >= 0)
        p->elements.push_back(std::move(e));
}

void OnEnd(void* data, const char*) {
    --static_cast<Parse*>(data)->depth;
}

bool Same(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

// The crates' own test: an edge whose ends are both within sqrt(50) of the crate is blocked when
// it, or either of its copies 0.3 to the side, crosses the crate.
bool CrateBlocks(CGameClump* crate, V3 a, V3 b) {
    const V3 c = Engine::GetFrameLTM(crate->GetFrame()).pos;
    const V3 da = a - c, db = b - c;
    // Distance is measured to the ends and not to the segment: an edge with one end 8 away (64 >
    // 50) is not blocked even if it runs through the crate.
    if (Engine::Dot(da, da) > 50.0f || Engine::Dot(db, db) > 50.0f)
        return false;
    float distance = 0;
    Vec3 normal;
    if (IntersectSegmentWithClump(crate, a, b, &distance, &normal))
        return true;
    // The height is dropped, so the copies shift level and square to the edge. For an edge along
    // x, d is (1, 0, 0) and n is (0, 0, 0.3).
    const V3 d = Engine::Normalize(V3{a.x - b.x, 0.0f, a.z - b.z});
    const V3 n{-0.3f * d.z, 0.0f, 0.3f * d.x};
    for (V3 s : {n, -n})
        if (IntersectSegmentWithClump(crate, a + s, b + s, &distance, &normal))
            return true;
    return false;
}

// Frees the level when all tests have run. Googletest owns the registered environment and deletes
// it itself.
class LevelEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        Level& l = Storage();
        // The AI world was created from the tree, so it goes before the tree; the collision level,
        // which the host queries work on, goes last.
        delete l.ai;
        l.ai = nullptr;
        delete l.tree;
        l.tree = nullptr;
        delete l.level;
        l.level = nullptr;
        Framework() = FrameworkState();
    }
    static Level& Storage() {
        static Level level;
        return level;
    }
};
::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new LevelEnvironment);

// Fills l step by step. What it has created by the time it returns early stays in l, and TearDown
// deletes it.
void Load(Level& l) {
    l.game = GameFolder();
    if (l.game.empty())
        return;
    l.config = ReadElements(l.game + "/bureaux.xml");
    if (l.config.empty()) {
        l.failure = "bureaux.xml cannot be parsed";
        return;
    }

    // The objects as the demo makes them: the bridge and crates from the bodies met before the
    // first lift, then lifts, teleporters, lasers (a beam that shares its first way point with
    // an earlier one is that laser's second beam), doors, bumpers, jump helpers.
    std::map<std::string, V3> halves;
    // One counter for each object type, indexed by the type, so every type numbers its objects
    // from 0.
    int counts[8] = {};
    auto add = [&](Object::Type type, V3 a, V3 b, bool twoWay) {
        l.objects.push_back({type, counts[type]++, a, b, twoWay});
    };
    add(Object::Bridge, kBridgeA, kBridgeB, true);
    std::vector<V3> firstWayPoints;
    bool liftSeen = false;
    for (const Element& e : l.config) {
        // The half extents are kept under the box's name for the instances that follow; a Box must
        // therefore stand before its Instance elements in the config.
        if (Same(e.name, "Box") && e.attributes.size() >= 5)
            halves[e.At(0, "name")] = e.Point(2, "d");
        if (Same(e.name, "Instance") && e.attributes.size() >= 8) {
            Body b{e.At(0, "model"), e.Point(1, "p"), e.Point(4, "o"), halves[e.At(0, "model")],
                   e.F(7, "angle")};
            l.bodies.push_back(b);
            // The body within 4 of this point is the bridge's plank, already added above; the
            // other bodies before the first lift are crates. Pushing the body's index together
            // with the object keeps crateBodies[o.index] the body of crate o.index.
            if (!liftSeen && Engine::Length(b.position - V3{4.0f, 3.2f, 0.0f}) >= 4.0f) {
                l.crateBodies.push_back(l.bodies.size() - 1);
                add(Object::Crate, b.position, b.position, true);
            }
        }
        if (Same(e.name, "Lift")) {
            liftSeen = true;
            add(Object::Lift, e.Point(6, "pw1"), e.Point(9, "pw2"), true);
        }
    }
    for (const Element& e : l.config) {
        if (Same(e.name, "Teleporter"))
            add(Object::Teleporter, e.Point(0, "p1"), e.Point(3, "p2"), false);
        if (Same(e.name, "LaserBeam")) {
            const V3 pw1 = e.Point(6, "pw1");
            bool second = false;
            // Exact comparison is enough, since equal text in the config parses to equal floats.
            for (const V3& w : firstWayPoints)
                second = second || w == pw1;
            if (!second) {
                firstWayPoints.push_back(pw1);
                add(Object::Laser, pw1, e.Point(9, "pw2"), true);
            }
        }
        if (Same(e.name, "Door"))
            add(Object::Door, e.Point(7, "pw1"), e.Point(10, "pw2"), true);
        if (Same(e.name, "Bumper"))
            add(Object::Bumper, e.Point(0, "p1"), e.Point(3, "p2"), false);
        if (Same(e.name, "JumpHelper"))
            add(Object::JumpHelper, e.Point(0, "p1"), e.Point(3, "p2"), false);
    }
    // Element::At reports a missing attribute as a test failure and carries on, so one check here
    // covers all the lookups above.
    if (::testing::Test::HasFailure()) {
        l.failure = "bureaux.xml lacks attributes";
        return;
    }

    l.level = new CGameWorld;
    // Exactly one world is required.
    if (!l.level->LoadWorld((l.game + "/bureaux/bureaux.bsp").c_str(), 0) || l.level->worldCount != 1) {
        l.failure = "bureaux/bureaux.bsp does not load";
        return;
    }

    // The host table as the demo fills it, on the test's clock.
    static Zelm::AiPlatformCallbacks table;
    FillPlatformCallbacks(&table);
    UseGameWorldQueries(&table);
    // The clock is kept as a double and narrowed only here, so adding many small frame times loses
    // little.
    table.clock = [](void*) { return float(AiClock()); };
    if (!Zelm::InstallHostInterface(&table)) {
        l.failure = "the AI library does not take the demo's host table";
        return;
    }
    Zelm::SetPlaceEntityCallback(PlaceCharacterCallback);
    Zelm::SetOrientEntityCallback(OrientCharacterCallback);
    Zelm::SetCheckPointCallback(ReturnOne);
    const std::string ais = l.game + "/data/bureaux.ais";
    Engine::Stream* stream = Engine::OpenFileStream(ais.c_str(), Engine::StreamAccess::Read);
    if (!stream) {
        l.failure = "data/bureaux.ais cannot be opened";
        return;
    }
    l.tree = Zelm::LoadAisFile(stream);
    // Each step yields null when the one before it did, so the single check of l.graph below
    // covers the tree, the world and the manager.
    l.ai = l.tree ? Zelm::CreateWorld(l.tree, kDemoArena) : nullptr;
    Engine::CloseStream(stream);
    Zelm::CGraphManager* manager = l.ai ? l.ai->GlobalService<Zelm::CGraphManager>() : nullptr;
    l.graph = manager ? manager->FindByName("MoveGraph") : nullptr;
    if (!l.graph) {
        l.failure = "data/bureaux.ais gives no world with MoveGraph";
        return;
    }

    // Which objects hold each edge.
    const int32_t edges = l.graph->GetHighestEdgeIndex() + 1;
    // Both lists are indexed by edge index. An edge stays plain until an object other than a crate
    // claims it.
    l.holders.assign(size_t(edges), {});
    l.plain.assign(size_t(edges), true);
    for (size_t id = 0; id < l.objects.size(); ++id) {
        const Object& o = l.objects[id];
        // Crates have no way points to match; their edges are found by geometry further down.
        if (o.type == Object::Crate)
            continue;
        for (int32_t i = 0; i < edges; ++i) {
            Zelm::CGraphEdge* e = l.graph->GetEdge(i);
            const V3 s = ToV3(e->source->data.position), t = ToV3(e->target->data.position);
            // An edge belongs to an object when both its ends lie within 0.01 of the object's
            // points. The reverse edge counts only for two-way objects, so an edge from a
            // teleporter's exit back to its entrance would remain plain.
            const bool forward = Engine::Length(s - o.a) < 0.01f && Engine::Length(t - o.b) < 0.01f;
            const bool back = Engine::Length(s - o.b) < 0.01f && Engine::Length(t - o.a) < 0.01f;
            if (forward || (o.twoWay && back)) {
                l.holders[size_t(i)].push_back(int(id));
                l.plain[size_t(i)] = false;
            }
        }
    }
    const std::string previous = [] {
        char cwd[PATH_MAX];
        return std::string(getcwd(cwd, sizeof cwd) ? cwd : ".");
    }();
    // The model path below is relative, so the crates have to be loaded from inside the game
    // folder.
    if (chdir(l.game.c_str()) != 0) {
        l.failure = "cannot enter the game folder";
        return;
    }
    for (size_t id = 0; id < l.objects.size(); ++id) {
        if (l.objects[id].type != Object::Crate)
            continue;
        const Body& b = l.bodies[l.crateBodies[size_t(l.objects[id].index)]];
        auto crate = std::make_unique<CGameClump>();
        if (!crate->Load("models/box.dff")) {
            l.failure = "models/box.dff does not load";
            // Leaves the loop instead of the function, so that the working directory is still
            // restored below.
            break;
        }
        // Placed as the physics models place their instances: a frame of its own for the clump
        // and its atomic, turned and moved as the body.
        crate->physical = 1;
        Engine::Frame* frame = Engine::CreateFrame();
        Engine::SetAtomicFrame(crate->GetFirstAtomic(), frame);
        Engine::SetClumpFrame(crate->clump, frame);
        Engine::Matrix* m = Engine::GetFrameMatrix(frame);
        *m = Engine::RotationMatrix(b.axis, b.angle);
        m->pos = b.position;
        // The matrix was written in place, so matrix and frame are marked as changed before
        // CrateBlocks reads the crate's position from the frame.
        Engine::MarkMatrixChanged(m);
        Engine::MarkFrameDirty(frame);
        for (int32_t i = 0; i < edges; ++i) {
            Zelm::CGraphEdge* e = l.graph->GetEdge(i);
            // Only the holders grow; the edge stays plain, because a crate blocks a way that is
            // walkable without it.
            if (CrateBlocks(crate.get(), ToV3(e->source->data.position), ToV3(e->target->data.position)))
                l.holders[size_t(i)].push_back(int(id));
        }
        crate->Release();
    }
    if (chdir(previous.c_str()) != 0)
        l.failure = "cannot leave the game folder";
}

} // namespace

// The kind indexes the table unchecked here and in StartOf, so it must be 0 to 2.
const char* KindName(int kind) {
    static const char* names[] = {"Walker", "Pusher", "Jumper"};
    return names[kind];
}

V3 StartOf(int kind) {
    static const V3 starts[] = {{-25.38f, 2.31f, 1.0f}, {-22.38f, 2.31f, 1.0f}, {-25.38f, 2.31f, 9.2f}};
    return starts[kind];
}

// The area must be 0 to 3 and which 0 or 1; neither is checked.
V3 AreaPoint(int area, int which) {
    static const V3 points[4][2] = {{{-29.29f, 3.84f, 36.45f}, {-23.5f, 2.18f, 7.37f}},
                                    {{19.0f, 2.19f, 6.06f}, {-23.5f, 2.18f, 7.37f}},
                                    {{2.8f, 3.7f, 32.84f}, {21.87f, 2.19f, 11.96f}},
                                    {{-29.29f, 3.84f, 36.45f}, {2.8f, 3.7f, 32.84f}}};
    return points[area][which];
}

// For areas 0 to 2 this equals AreaPoint(area, 1); for area 3 it lies 0.1 further along x.
V3 ResetPoint(int area) {
    static const V3 points[4] = {{-23.5f, 2.18f, 7.37f}, {-23.5f, 2.18f, 7.37f},
                                 {21.87f, 2.19f, 11.96f}, {2.9f, 3.7f, 32.84f}};
    return points[area];
}

// Looks up by position and checks the name there, ignoring case, so a config with reordered
// attributes fails loudly instead of giving wrong numbers. The fallback is static because a
// reference to it is returned.
const std::string& Element::At(size_t i, const char* expected) const {
    static const std::string none;
    if (i >= attributes.size() || !Same(attributes[i].first, expected)) {
        ADD_FAILURE() << name << ": no '" << expected << "' attribute at position " << i;
        return none;
    }
    return attributes[i].second;
}

// Text without a number reads as 0, so a failed lookup does not stop the parsing.
float Element::F(size_t i, const char* expected) const {
    return std::strtof(At(i, expected).c_str(), nullptr);
}

// Reads three consecutive attributes: Point(6, "pw1") takes pw1x, pw1y and pw1z from positions 6,
// 7 and 8.
V3 Element::Point(size_t i, const char* prefix) const {
    const std::string p(prefix);
    return {F(i, (p + "x").c_str()), F(i + 1, (p + "y").c_str()), F(i + 2, (p + "z").c_str())};
}

std::vector<Element> ReadElements(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Parse parse;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &parse);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    // The whole text goes in as the final chunk, so a document that breaks off is an error. So is
    // the empty text of a file that cannot be opened.
    const bool ok = XML_Parse(parser, text.data(), int(text.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    // Elements gathered before an error are dropped; callers see either the whole config or an
    // empty list.
    return ok ? parse.elements : std::vector<Element>();
}

// The names must stand in the order of Object::Type, which indexes them.
std::string Object::Name() const {
    static const char* names[] = {"bridge", "door", "laser", "lift", "teleporter", "bumper",
                                  "jump helper", "crate"};
    return std::string(names[type]) + " " + std::to_string(index);
}

// Tells whether a soldier of this kind can use an object of this type: only the Pusher opens
// doors, only the Jumper takes jump helpers, and the Walker alone is stopped by crates and the
// Pusher alone by bumpers.
bool MayCross(int kind, Object::Type type) {
    switch (type) {
    case Object::Door: return kind == Pusher;
    case Object::JumpHelper: return kind == Jumper;
    case Object::Bumper: return kind == Walker || kind == Jumper;
    case Object::Crate: return kind != Walker;
    default: return true; // bridge in place, lift with its switch on, laser, teleporter
    }
}

V3 ToV3(const Zelm::CVector3& v) {
    return {v.x, v.y, v.z};
}

// Casts from 0.1 above p, so that a point lying on the floor still hits it, down to 2.0 below.
// Without a hit it returns -1e9, which fails any comparison with a real floor height.
float FloorBelow(const Level& level, V3 p) {
    float distance = 0;
    Vec3 normal;
    const V3 from = p + V3{0, 0.1f, 0}, to = p - V3{0, 2.0f, 0};
    if (!level.level->RayTest(from, to, true, &distance, &normal, nullptr))
        return -1e9f;
    // The distance is a fraction of the ray: with p.y = 2.0 the ray runs from 2.1 to 0.0, and a
    // hit at 0.5 means a floor at 1.05.
    return from.y + (to.y - from.y) * distance;
}

// Puts the centre 0.9 above the floor found under p, whatever p's own height over it. Where there
// is no floor the result lies far below the level.
V3 SoldierCentre(const Level& level, V3 p) {
    return {p.x, FloorBelow(level, p) + 0.9f, p.z};
}

// The AI library's time in seconds, read through the host table. It moves only when a test adds to
// it.
double& AiClock() {
    static double now = 1.0;
    return now;
}

Level& TheLevel() {
    Level& l = LevelEnvironment::Storage();
    static bool loaded = false;
    if (!loaded) {
        // Set before loading, so a failed load is not tried again and every later caller gets the
        // same failure.
        loaded = true;
        Load(l);
    }
    return l;
}

} // namespace BureauxTests
