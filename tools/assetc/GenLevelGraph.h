#pragma once
// MoveGraph, the soldiers' navigation graph, built from the level source: vertices on the level
// objects' way points, the demo's fixed points and the authored points, and a grid over each
// navigation rectangle's floor; links between near vertices that a standing soldier can walk
// (the engine's swept test with the soldier's radius is free, and there is floor all along),
// and the level objects' own edges.

#include "tools/assetc/GenLevelSource.h"

#include "platform/engine/scene/Scene.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Assetc {
namespace Bureaux {

struct NavGraph {
    enum EdgeKind : uint8_t { Plain, Bridge, Door, Laser, Lift, Teleporter, Bumper, JumpHelper, Approach };
    struct Edge {
        uint32_t from = 0, to = 0;
        EdgeKind kind = Plain;
    };
    std::vector<V3> vertices;
    std::vector<Edge> edges; // directed, sorted by source then target
    float coverage = 0.0f;   // 1.5 times the longest plain edge
};

const char* EdgeKindName(NavGraph::EdgeKind kind);

// The swept test of the level container: 96 rays on six rings round the segment, out to the
// radius. True when one of them hits the world.
bool SweptSegmentBlocked(Engine::World* world, V3 from, V3 to, float radius);

// False, with the reason, when an object's way point cannot be a vertex or the graph comes out
// empty. blockers holds what links may not cross besides the world (BuildLinkBlockers).
bool BuildMoveGraph(const Level& level, Engine::World* world, Engine::World* blockers,
                    NavGraph* graph, std::string* error);

// The "Brevaxa Spatial graph" block of the graph (vertex records with their edge counts, then
// the edges), every field little-endian.
std::vector<uint8_t> GraphBlock(const NavGraph& graph);
// The graph as text, one vertex or edge a line, for people and the level's tests.
std::string GraphDump(const NavGraph& graph);

} // namespace Bureaux
} // namespace Assetc
