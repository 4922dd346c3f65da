/*
 * Turns the parsed level into geometry: a textured world to be drawn, an untextured world of
 * obstacles for graph links, a plank model, and a height query. For the textured world, each block
 * or ramp is split into quads by AddBlock or AddRamp, and Face adds their triangles to the mesh of
 * the sector that the block or ramp names. BuildWorld then builds one geometry per sector and
 * hands back the world with its texture dictionary, the pair that WriteWorldFile stores. The link
 * blockers and SurfaceBelow work from the level description alone, so they need no built world.
 */
#include "tools/assetc/GenLevelWorld.h"

#include "platform/engine/scene/Formats.h"
#include "platform/engine/stream/Stream.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

namespace Assetc {
namespace Bureaux {

namespace {

using namespace Engine;

constexpr uint32_t kWorldFlags = GeometryPositions | GeometryTextured | GeometryNormals |
                                 GeometryLight | GeometryModulateMaterialColour;

// The cross product's length is twice the triangle's area, so this catches coincident corners as
// well as corners in a line.
bool Degenerate(V3 a, V3 b, V3 c) {
    return Length(Cross(b - a, c - a)) < 1e-6f;
}

// A planar face a, b, c, d (counter-clockwise seen from the front) as two triangles; a triangle
// that has no area (a wedge's pointed end) is left out.
void Face(MeshBuilder& mb, V3 a, V3 b, V3 c, V3 d, uint32_t material) {
    // The quad is split along a-c, so each half can vanish alone. On the side of a ramp whose
    // slope meets its base at a, d equals a: a, b, c stays and a, c, d is dropped.
    if (!Degenerate(a, b, c))
        mb.Triangle(a, b, c, material);
    if (!Degenerate(a, c, d))
        mb.Triangle(a, c, d, material);
}

// The corner orders face outward only while min is below max on each axis. The underside takes the
// side texture.
void AddBlock(MeshBuilder& mb, const Block& b, uint32_t top, uint32_t side) {
    const float x0 = b.min.x, y0 = b.min.y, z0 = b.min.z, x1 = b.max.x, y1 = b.max.y, z1 = b.max.z;
    Face(mb, {x1, y0, z1}, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, side); // +x
    Face(mb, {x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}, side); // -x
    Face(mb, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, {x0, y1, z0}, top);  // +y
    Face(mb, {x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}, side); // -y
    Face(mb, {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, side); // +z
    Face(mb, {x1, y0, z0}, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, side); // -z
}

// The faces wind as in AddBlock, with the upper corners lifted to the slope. Height changes along
// one axis only, which keeps the top planar as Face requires.
void AddRamp(MeshBuilder& mb, const Ramp& r, uint32_t top, uint32_t side) {
    auto B = [&](float x, float z) { return V3{x, r.low, z}; };
    auto T = [&](float x, float z) { return V3{x, r.HeightAt(x, z), z}; };
    const float x0 = r.x0, z0 = r.z0, x1 = r.x1, z1 = r.z1;
    Face(mb, T(x0, z1), T(x1, z1), T(x1, z0), T(x0, z0), top);
    Face(mb, B(x1, z1), B(x1, z0), T(x1, z0), T(x1, z1), side);
    Face(mb, B(x0, z0), B(x0, z1), T(x0, z1), T(x0, z0), side);
    Face(mb, B(x0, z1), B(x1, z1), T(x1, z1), T(x0, z1), side);
    Face(mb, B(x1, z0), B(x0, z0), T(x0, z0), T(x1, z0), side);
    Face(mb, B(x0, z0), B(x1, z0), B(x1, z1), B(x0, z1), side);
}

// Material indices belong to one MeshBuilder, so each sector keeps its own map from texture name
// to index.
struct SectorMesh {
    MeshBuilder mesh;
    std::map<std::string, uint32_t> materials;
    bool empty = true;
};

} // namespace

// dictionaryOut is written only on success.
World* BuildWorld(const Level& level, TexDictionary** dictionaryOut) {
    TexDictionary* dictionary = CreateTexDictionary();
    std::map<std::string, Texture*> textures;
    for (const TextureDef& t : level.textures) {
        Texture* tex = CreateTexture(t.name.c_str(), t.image.width, t.image.height, t.image.rgba.data());
        dictionary->textures.push_back(tex);
        textures[t.name] = tex;
    }
    std::vector<std::unique_ptr<SectorMesh>> sectors;
    for (int i = 0; i < level.sectorCount; ++i) {
        sectors.push_back(std::make_unique<SectorMesh>());
        sectors.back()->mesh.SetPlanarMapping(level.tile);
    }
    auto material = [&](SectorMesh& s, const std::string& name) {
        auto it = s.materials.find(name);
        if (it != s.materials.end())
            return it->second;
        // A material is added at a texture's first use in the sector. White leaves the texture's
        // colours unchanged, and at() throws if the level defines no texture of that name.
        return s.materials[name] = s.mesh.AddMaterial({255, 255, 255, 255}, textures.at(name));
    };
    for (const Block& b : level.blocks) {
        // The sector number is used unchecked, so it must lie in 0..sectorCount - 1.
        SectorMesh& s = *sectors[size_t(b.sector)];
        AddBlock(s.mesh, b, material(s, b.top), material(s, b.side));
        s.empty = false;
    }
    for (const Ramp& r : level.ramps) {
        SectorMesh& s = *sectors[size_t(r.sector)];
        AddRamp(s.mesh, r, material(s, r.top), material(s, r.side));
        s.empty = false;
    }
    World* world = CreateWorld();
    Geometry all;
    for (size_t i = 0; i < sectors.size(); ++i) {
        if (sectors[i]->empty) {
            std::fprintf(stderr, "assetc: level sector %zu has no geometry\n", i);
            DestroyWorld(world);
            DestroyTexDictionary(dictionary);
            return nullptr;
        }
        Sector sector{sectors[i]->mesh.Build(kWorldFlags)};
        world->sectors.push_back(sector);
        all.positions.insert(all.positions.end(), sector.geometry->positions.begin(),
                             sector.geometry->positions.end());
    }
    // The sphere is computed over the joined positions of the sectors, so it encloses the whole
    // level.
    world->bounding = ComputeMorphTargetSphere(&all);
    *dictionaryOut = dictionary;
    return world;
}

bool WriteWorldFile(const std::string& path, const World* world, const TexDictionary* dictionary) {
    Stream* s = OpenFileStream(path.c_str(), StreamAccess::Write);
    const bool ok = s && WriteTexDictionaryToStream(dictionary, s) && WriteWorldToStream(world, s);
    // CloseStream stands first so that it runs even after a failed write; a failed close also
    // counts as failure.
    if (!CloseStream(s) || !ok) {
        std::fprintf(stderr, "assetc: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

World* BuildLinkBlockers(const Level& level) {
    MeshBuilder mb;
    const uint32_t m = mb.AddMaterial({255, 0, 0, 255});
    for (const Door& d : level.doors) {
        // The leaves as the level's doors build them: centres (width + 0.02) either side of
        // the position, half extents (depth, height, width) along the door's axes.
        for (float s : {1.0f, -1.0f}) {
            // With width 1 the centres lie at +1.02 and -1.02, and each leaf reaches from 0.02 to
            // 2.02 on its side.
            const float along = s * (d.width + 0.02f);
            const V3 centre = d.position + (d.axis == 0 ? V3{0, d.height / 2, along}
                                                        : V3{along, d.height / 2, 0});
            const V3 half = d.axis == 0 ? V3{d.depth, d.height, d.width} : V3{d.width, d.height, d.depth};
            mb.Box(centre, half, m);
        }
    }
    for (const Laser& z : level.lasers) {
        // The plane extends 2 m beyond the beam's ends in height: a level beam at y = 1 blocks
        // from -1 to 3, so links passing under or over it are caught too.
        const float bottom = std::fmin(z.p1.y, z.p2.y) - 2.0f, top = std::fmax(z.p1.y, z.p2.y) + 2.0f;
        mb.Quad({z.p1.x, bottom, z.p1.z}, {z.p2.x, bottom, z.p2.z}, {z.p2.x, top, z.p2.z},
                {z.p1.x, top, z.p1.z}, m);
    }
    World* world = CreateWorld();
    if (!mb.Positions().empty())
        world->sectors.push_back(Sector{mb.Build(GeometryPositions | GeometryNormals)});
    return world;
}

Geometry* PlankGeometry(V3 half) {
    MeshBuilder mb;
    mb.Box({0, 0, 0}, half, mb.AddMaterial({166, 120, 72, 255}));
    return mb.Build(GeometryPositions | GeometryNormals | GeometryLight | GeometryModulateMaterialColour);
}

// Edges and the limit itself count as inside. With a floor at 0 and a platform top at 3.2, a limit
// of 3 gives 0 and a limit of 3.2 gives 3.2.
float SurfaceBelow(const Level& level, float x, float z, float below) {
    float best = -1e9f;
    for (const Block& b : level.blocks)
        if (x >= b.min.x && x <= b.max.x && z >= b.min.z && z <= b.max.z && b.max.y <= below)
            best = std::fmax(best, b.max.y);
    for (const Ramp& r : level.ramps)
        if (x >= r.x0 && x <= r.x1 && z >= r.z0 && z <= r.z1) {
            const float h = r.HeightAt(x, z);
            if (h <= below)
                best = std::fmax(best, h);
        }
    return best;
}

} // namespace Bureaux
} // namespace Assetc
