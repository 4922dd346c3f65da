// The test world, testworld/testworld.bsp, from its description in assets/testworld/testworld.txt:
// a texture dictionary with the world tiles, the world (textured sectors with normals) and a
// clump chunk per loose box, in that order in one file.

#include "tools/assetc/AssetBuilders.h"
#include "tools/assetc/Generators.h"
#include "tools/assetc/WorldTextures.h"

#include "platform/engine/scene/Formats.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace {

using namespace Assetc;
using namespace Engine;

// Reads the description into one mesh builder per sector and a list of loose boxes, then builds
// the engine's objects and writes them to one stream. Box and ramp lines add to the latest sector,
// so their order in the text matters, while clump lines stand apart from sectors. The ok flag
// carries a failure onward: it stops the reading and skips the writing, but still lets the
// function reach its clean-up.
constexpr uint32_t kWorldFlags = GeometryPositions | GeometryTextured | GeometryNormals |
                                 GeometryLight | GeometryModulateMaterialColour;
constexpr float kTileMetres = 2.0f;

// Kept apart from the sectors because each box is written as a clump of its own, after the world.
struct LooseBox {
    Rgba colour;
    V3 centre, half;
};

// A sector's builder with one material per world texture.
struct SectorBuilder {
    MeshBuilder mesh;
    // Maps a texture name to its material index in this mesh; the index means nothing in another
    // sector's mesh.
    std::map<std::string, uint32_t> materials;
    bool empty = true;
};

// A closed wedge rising along x, from y0 at x0 to y1 at x1: with x 0 to 4 and y 0 to 2 the slope
// is 1 high at x = 2. The low end has no height and so no face. Corners run counter-clockwise seen
// from outside as long as x0 < x1, z0 < z1 and y0 < y1; swapping one pair turns the faces inward.
void Ramp(MeshBuilder& mb, uint32_t m, float x0, float x1, float z0, float z1, float y0, float y1) {
    mb.Quad({x0, y0, z1}, {x1, y1, z1}, {x1, y1, z0}, {x0, y0, z0}, m); // the slope
    mb.Quad({x1, y0, z1}, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, m); // high end
    mb.Triangle({x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, m);
    mb.Triangle({x1, y0, z0}, {x0, y0, z0}, {x1, y1, z0}, m);
    mb.Quad({x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}, m); // bottom
}

bool Fail(const std::string& file, int line, const std::string& what) {
    std::fprintf(stderr, "%s:%d: %s\n", file.c_str(), line, what.c_str());
    return false;
}

bool GenerateTestWorld(const Context& context) {
    const std::string source = context.sourceDir + "/testworld/testworld.txt";
    std::ifstream in(source);
    if (!in)
        return Fail(source, 0, "cannot read");

    TexDictionary* dictionary = CreateTexDictionary();
    std::map<std::string, Texture*> textures;
    for (const WorldTexture& t : WorldTextures()) {
        Texture* tex = CreateTexture(t.name.c_str(), t.image.width, t.image.height, t.image.rgba.data());
        dictionary->textures.push_back(tex);
        textures[t.name] = tex;
    }

    std::vector<std::unique_ptr<SectorBuilder>> sectors;
    std::vector<LooseBox> boxes;
    // Adds a material on a texture's first use in the sector and reuses it afterwards. The name
    // must be a known one, since at() throws otherwise; the loop below checks it first.
    auto material = [&](SectorBuilder& s, const std::string& name) {
        auto it = s.materials.find(name);
        if (it != s.materials.end())
            return it->second;
        return s.materials[name] = s.mesh.AddMaterial({255, 255, 255, 255}, textures.at(name));
    };

    bool ok = true;
    std::string text;
    for (int number = 1; ok && std::getline(in, text); ++number) {
        text = text.substr(0, text.find('#'));
        std::istringstream line(text);
        std::string word;
        if (!(line >> word))
            continue;
        if (word == "sector") {
            sectors.push_back(std::make_unique<SectorBuilder>());
            sectors.back()->mesh.SetPlanarMapping(kTileMetres);
            continue;
        }
        if (word == "clump") {
            std::string name;
            int r, g, b;
            LooseBox box;
            if (!(line >> name >> r >> g >> b >> box.centre.x >> box.centre.y >> box.centre.z >>
                  box.half.x >> box.half.y >> box.half.z))
                ok = Fail(source, number, "clump needs a name, a colour, a centre and half extents");
            // Colours are meant to be 0 to 255; the cast keeps the low eight bits, so 300 would
            // become 44.
            box.colour = {uint8_t(r), uint8_t(g), uint8_t(b), 255};
            boxes.push_back(box);
            continue;
        }
        std::string texture;
        // The texture is checked before the element word, so a line with both wrong is reported as
        // an unknown texture.
        if (!(line >> texture) || !textures.count(texture)) {
            ok = Fail(source, number, "unknown texture");
            break;
        }
        // Without this check, back() below would be called on an empty vector.
        if (sectors.empty()) {
            ok = Fail(source, number, "geometry before the first sector");
            break;
        }
        SectorBuilder& s = *sectors.back();
        if (word == "box") {
            V3 c, h;
            if (!(line >> c.x >> c.y >> c.z >> h.x >> h.y >> h.z))
                ok = Fail(source, number, "box needs a centre and half extents");
            else
                s.mesh.Box(c, h, material(s, texture));
        } else if (word == "ramp") {
            float x0, x1, z0, z1, y0, y1;
            if (!(line >> x0 >> x1 >> z0 >> z1 >> y0 >> y1))
                ok = Fail(source, number, "ramp needs x0 x1 z0 z1 y0 y1");
            else
                Ramp(s.mesh, material(s, texture), x0, x1, z0, z1, y0, y1);
        } else {
            ok = Fail(source, number, "unknown element '" + word + "'");
        }
        s.empty = false;
    }

    World* world = CreateWorld();
    // Gathers the positions of all written sectors, only to compute one bounding sphere around the
    // whole world; loose boxes don't count towards it.
    Geometry all;
    for (const auto& s : sectors) {
        if (s->empty)
            continue;
        Sector sector{s->mesh.Build(kWorldFlags)};
        world->sectors.push_back(sector);
        all.positions.insert(all.positions.end(), sector.geometry->positions.begin(),
                             sector.geometry->positions.end());
    }
    world->bounding = ComputeMorphTargetSphere(&all);
    // Testing ok first keeps a parse error from being followed by a second, misleading message.
    if (ok && world->sectors.empty())
        ok = Fail(source, 0, "no geometry");

    const std::string out = OutputPath(context, "testworld/testworld.bsp");
    // The output is opened only after a good parse, so a faulty description leaves an earlier
    // world file as it was.
    if (ok) {
        Stream* s = OpenFileStream(out.c_str(), StreamAccess::Write);
        ok = s && WriteTexDictionaryToStream(dictionary, s) && WriteWorldToStream(world, s);
        for (const LooseBox& b : boxes) {
            if (!ok)
                break;
            MeshBuilder mb;
            // The box is built around the origin, and its centre goes to the clump instead. It has
            // a plain colour and no texture, hence no textured flag in the build below.
            mb.Box({0, 0, 0}, b.half, mb.AddMaterial(b.colour));
            Geometry* g = mb.Build(GeometryPositions | GeometryNormals | GeometryLight |
                                   GeometryModulateMaterialColour);
            Clump* c = SingleAtomicClump(g, b.centre);
            // Gives up this function's hold on the geometry before the clump is written, so the
            // clump must not depend on it.
            DestroyGeometry(g);
            ok = WriteClumpToStream(c, s);
            DestroyClump(c);
        }
        // Closing comes first in the condition so that it also happens after a failed write, and a
        // failed close counts as a failure too.
        ok = CloseStream(s) && ok;
        if (!ok)
            Fail(out, 0, "cannot write");
    }
    // The world goes before the dictionary because its materials were made with the dictionary's
    // textures.
    DestroyWorld(world);
    DestroyTexDictionary(dictionary);
    return ok;
}

} // namespace

ASSETC_GENERATOR("testworld", GenerateTestWorld);
