#pragma once
// The level's geometry: the textured world of its blocks and ramps, the world of what graph
// links may not cross though the world lets them through (closed door leaves, laser beams), and
// the bridge plank's model.

#include "tools/assetc/GenLevelSource.h"

#include "platform/engine/scene/Scene.h"

namespace Assetc {
namespace Bureaux {

// The world (one sector per "sector" statement) and the dictionary of its textures; null, with
// a message, when a sector is empty.
Engine::World* BuildWorld(const Level& level, Engine::TexDictionary** dictionary);
// The dictionary, then the world, in one file.
bool WriteWorldFile(const std::string& path, const Engine::World* world,
                    const Engine::TexDictionary* dictionary);

// Door leaves standing closed and the vertical planes of the laser beams.
Engine::World* BuildLinkBlockers(const Level& level);

// A wooden box of the given half extents, centred on its frame.
Engine::Geometry* PlankGeometry(V3 half);

// The highest surface of the blocks and ramps at (x, z) below height `below`; -1e9 when none.
float SurfaceBelow(const Level& level, float x, float z, float below);

} // namespace Bureaux
} // namespace Assetc
