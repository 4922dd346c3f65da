#pragma once
// Small scene objects and world files for the framework tests, written with the engine's own
// chunk writers.

#include "platform/engine/scene/Formats.h"
#include "platform/engine/scene/Scene.h"
#include "platform/engine/stream/Stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace FrameworkTests {

// One triangle (0,0,0) (1,0,0) (0,0,1) shifted by offset, with a plain material.
inline Engine::Geometry* TriangleGeometry(Engine::V3 offset = {}) {
    Engine::Geometry* g = Engine::CreateGeometry(3, 1, Engine::GeometryPositions);
    g->positions = {offset, offset + Engine::V3(1, 0, 0), offset + Engine::V3(0, 0, 1)};
    g->triangles[0].v[0] = 0, g->triangles[0].v[1] = 1, g->triangles[0].v[2] = 2;
    Engine::Material* m = Engine::CreateMaterial();
    Engine::SetTriangleMaterial(g, 0, m);
    Engine::DestroyMaterial(m);
    g->bounding = Engine::ComputeMorphTargetSphere(g);
    return g;
}

// A clump with one atomic per offset, each on the clump's root frame.
inline Engine::Clump* TriangleClump(const std::vector<Engine::V3>& offsets) {
    Engine::Clump* c = Engine::CreateClump();
    for (const Engine::V3& o : offsets) {
        Engine::Atomic* a = Engine::CreateAtomic();
        Engine::Geometry* g = TriangleGeometry(o);
        Engine::SetAtomicGeometry(a, g);
        Engine::DestroyGeometry(g);
        Engine::SetAtomicFrame(a, c->frame);
        Engine::AddAtomicToClump(c, a);
    }
    return c;
}

// A world file: a world of one triangle sector, then `clumps` clumps of one atomic each.
// `brokenClumpAt` >= 0 puts a clump chunk whose payload the reader refuses at that place.
inline void WriteWorldFile(const std::string& path, int clumps, int brokenClumpAt = -1,
                           bool withWorld = true) {
    Engine::Stream* s = Engine::OpenFileStream(path.c_str(), Engine::StreamAccess::Write);
    ASSERT_NE(s, nullptr);
    if (withWorld) {
        Engine::World* w = Engine::CreateWorld();
        w->sectors.push_back({TriangleGeometry()});
        w->bounding = {{0.5f, 0, 0.5f}, 1.0f};
        ASSERT_TRUE(Engine::WriteWorldToStream(w, s));
        Engine::DestroyWorld(w);
    }
    for (int i = 0; i < clumps; ++i) {
        if (i == brokenClumpAt) {
            ASSERT_TRUE(Engine::WriteChunkHeader(s, Engine::ChunkClump, 4));
            ASSERT_TRUE(Engine::WriteUint32(s, 0xFFFFFFFFu));
            continue;
        }
        Engine::Clump* c = TriangleClump({{float(i), 0, 0}});
        ASSERT_TRUE(Engine::WriteClumpToStream(c, s));
        Engine::DestroyClump(c);
    }
    ASSERT_TRUE(Engine::CloseStream(s));
}

} // namespace FrameworkTests
