#pragma once
// Geometry chunks (with their materials and skin), shared by the clump and world formats.

#include "platform/engine/scene/ChunkIo.h"
#include "platform/engine/scene/Scene.h"

namespace Engine {

// Parses a Geometry payload; null when malformed.
Geometry* ParseGeometry(ChunkCursor in);
// Appends a Geometry chunk; false when the arrays do not match the flags or the triangles do
// not index the vertices and materials.
bool BuildGeometry(const Geometry* g, ChunkBuilder* out);

} // namespace Engine
