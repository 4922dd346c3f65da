#pragma once
// The bureaux level as the build leaves it in the game folder (bureaux.xml, bureaux/bureaux.bsp,
// data/bureaux.ais), read once for the whole suite: the level objects and bodies from the
// configuration, the world in a level container of its own, and MoveGraph through the AI
// library as the demo loads it. Also the points the demo's code fixes, and the rule of which
// soldier kind may cross which object.

#include "framework/level/GameWorld.h"
#include "platform/engine/core/Math.h"
#include "zelm/core/AiWorld.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/navigation/SpatialGraph.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace BureauxTests {

using Engine::V3;

// ---- The demo's fixed points ----------------------------------------------------------------

enum Kind { Walker = 0, Pusher = 1, Jumper = 2 };
const char* KindName(int kind);
// The soldiers' starts by kind.
V3 StartOf(int kind);
// Area a's two points, and its reset point.
V3 AreaPoint(int area, int which);
V3 ResetPoint(int area);
constexpr V3 kBridgeA{1.11f, 3.2f, 0.0f};
constexpr V3 kBridgeB{7.45f, 3.2f, 0.0f};

// ---- config.xml -------------------------------------------------------------------------------

struct Element {
    std::string name;
    int depth = 0; // 0 for children of the root
    std::vector<std::pair<std::string, std::string>> attributes;
    // The attribute at a position, as the framework reads them; fails the test when missing.
    const std::string& At(size_t i, const char* expected) const;
    float F(size_t i, const char* expected) const;
    V3 Point(size_t i, const char* prefix) const; // three floats from position i
};

// Every element of the file in document order; empty when it cannot be parsed.
std::vector<Element> ReadElements(const std::string& path);

// The path objects of the level, each with its A and B points.
struct Object {
    enum Type { Bridge, Door, Laser, Lift, Teleporter, Bumper, JumpHelper, Crate } type;
    int index = 0;   // among the objects of its type
    V3 a, b;         // A and B (a crate has none)
    bool twoWay = true;
    std::string Name() const;
};

struct Body {
    std::string model;
    V3 position, axis, half;
    float angle = 0;
};

struct Level {
    std::string game;                // the game folder
    std::vector<Element> config;     // bureaux.xml
    std::vector<Object> objects;     // bridge, doors, lasers (one per pair), lifts, pads, crates
    std::vector<Body> bodies;        // in config order; the crates among them
    std::vector<size_t> crateBodies; // index into bodies of each crate object
    CGameWorld* level = nullptr;     // the world file in a level container
    Zelm::CConfigNode* tree = nullptr;
    Zelm::CAiWorld* ai = nullptr;
    Zelm::CSpatialGraph* graph = nullptr; // MoveGraph
    std::string failure;             // why something above is missing

    // For every edge index of MoveGraph: the objects that hold it (object ids).
    std::vector<std::vector<int>> holders;
    std::vector<bool> plain; // no object but crates
};

// The level, read on first use; skips the test when the build has not made it. The AI library
// runs on the demo's host table with the level container's queries (through Framework().world
// while a test sets it) and this clock.
Level& TheLevel();
double& AiClock(); // seconds
#define BUREAUX_LEVEL_OR_SKIP(var)                                                              \
    BureauxTests::Level& var = BureauxTests::TheLevel();                                        \
    if (var.game.empty())                                                                       \
        GTEST_SKIP() << "the bureaux level is not in the build's game folder";                  \
    ASSERT_TRUE(var.failure.empty()) << var.failure

// Whether soldiers of the kind may cross the object (the crates as the Pusher and Jumper plan
// around them: they may push or climb any).
bool MayCross(int kind, Object::Type type);

Engine::V3 ToV3(const Zelm::CVector3& v);

// The height of the floor under a point (looked for from 0.1 above it down to 2.0 below), or
// -1e9 when there is none.
float FloorBelow(const Level& level, V3 p);
// Where a standing soldier's centre is, 0.9 over the floor under p.
V3 SoldierCentre(const Level& level, V3 p);

} // namespace BureauxTests
