/*
 * Converts geometry between its in-memory form and a nested chunk holding a fixed header,
 * per-vertex arrays, triangles, material chunks and an optional skin chunk. The parser and the
 * builder must agree on field order and limits, since the flags word alone tells which vertex
 * arrays follow. Parsing checks the sizes against the remaining payload before allocating, then
 * validates the indices as it reads them. Building validates the whole object first and only then
 * writes. Textures travel by name, so loading a material goes through ReadTexture and depends on
 * the current dictionary and image path.
 */
#include "platform/engine/scene/GeometryFormat.h"

#include "platform/engine/scene/Formats.h"

#include <memory>

namespace Engine {

namespace {

constexpr uint32_t kMaxNameLength = 255;
// Bone indices are stored as single bytes, so 256 is the most they can address.
constexpr uint32_t kMaxBones = 256;
// Three vertex indices and a material index, four bytes each.
constexpr uint64_t kTriangleSize = 16;
constexpr uint64_t kMatrixSize = 48;

// Releases a half-built geometry through DestroyGeometry, so an early return also drops the
// materials already attached and their textures. A plain delete would leak those references.
struct GeometryDeleter {
    void operator()(Geometry* g) const { DestroyGeometry(g); }
};
using GeometryPtr = std::unique_ptr<Geometry, GeometryDeleter>;

// With three materials the indices 0 to 2 pass. With none, only 0 passes, which is the default a
// triangle has before a material is assigned.
bool TriangleMaterialOk(uint32_t material, size_t materialCount) {
    return materialCount ? material < materialCount : material == 0;
}

Material* ParseMaterial(ChunkCursor in) {
    Rgba c;
    float ambient, specular, diffuse;
    std::string texture;
    // The AtEnd test makes trailing bytes an error, so a material payload has to be exactly these
    // fields.
    if (!(in.Bytes(&c.r, 1) && in.Bytes(&c.g, 1) && in.Bytes(&c.b, 1) && in.Bytes(&c.a, 1) &&
          in.F32(&ambient) && in.F32(&specular) && in.F32(&diffuse) &&
          in.String(&texture, kMaxNameLength) && in.AtEnd()))
        return nullptr;
    Material* m = CreateMaterial();
    m->colour = c;
    m->ambient = ambient;
    m->specular = specular;
    m->diffuse = diffuse;
    if (!texture.empty()) {
        // A texture that can't be found doesn't fail the parse: the material is kept with a null
        // texture, and building it again would then write an empty name.
        Texture* t = ReadTexture(texture.c_str(), nullptr);
        m->texture = t; // the reference ReadTexture gave
    }
    return m;
}

std::unique_ptr<SkinData> ParseSkin(ChunkCursor in, size_t vertexCount) {
    uint32_t bones;
    if (!in.U32(&bones) || bones == 0 || bones > kMaxBones)
        return nullptr;
    // 4 index bytes and 16 weight bytes per vertex, then the matrices.
    if (!in.Fits(vertexCount, 20) || !in.Fits(bones, kMatrixSize) ||
        in.Left() != vertexCount * 20 + uint64_t(bones) * kMatrixSize)
        return nullptr;
    // The payload size has matched exactly by now: 100 vertices and 20 bones need 2000 + 960 =
    // 2960 bytes. The arrays can therefore be sized from the counts.
    auto skin = std::make_unique<SkinData>();
    skin->bones.resize(vertexCount * 4);
    if (!in.Bytes(skin->bones.data(), skin->bones.size()))
        return nullptr;
    // All four slots of a vertex are checked, including those whose weight is zero, so an unused
    // slot still needs an index below the bone count.
    for (uint8_t b : skin->bones)
        if (b >= bones)
            return nullptr;
    skin->weights.resize(vertexCount * 4);
    for (float& w : skin->weights)
        if (!in.F32(&w))
            return nullptr;
    skin->inverseBind.resize(bones);
    for (Matrix& m : skin->inverseBind)
        if (!in.Mat(&m))
            return nullptr;
    return skin;
}

} // namespace

// Reads the fields in the order BuildGeometry writes them. On success the caller receives the
// geometry's one reference.
Geometry* ParseGeometry(ChunkCursor in) {
    uint32_t flags, vc, tc, mc;
    Sphere bounding;
    if (!(in.U32(&flags) && in.U32(&vc) && in.U32(&tc) && in.U32(&mc) && in.Vec(&bounding.center) &&
          in.F32(&bounding.radius)))
        return nullptr;
    // Bytes per vertex, starting from the three position floats. Normals and texture coordinates
    // together give 12 + 12 + 8 = 32.
    uint64_t perVertex = 12;
    if (flags & GeometryNormals)
        perVertex += 12;
    if (flags & GeometryTextured)
        perVertex += 8;
    if (flags & GeometryPrelit)
        perVertex += 4;
    // Vertices, triangles and at least a header per material must fit before anything is made.
    if (!in.Fits(vc, perVertex) ||
        uint64_t(in.Left()) <
            uint64_t(vc) * perVertex + uint64_t(tc) * kTriangleSize + uint64_t(mc) * kChunkHeaderSize)
        return nullptr;

    // Made empty and sized below from the unsigned counts, because CreateGeometry takes int
    // counts. The smart pointer cleans up on each failing return that follows.
    GeometryPtr g(CreateGeometry(0, 0, flags));
    // CreateGeometry forces the positions bit on; restoring the stored word keeps the flags
    // unchanged when the geometry is written out again.
    g->flags = flags;
    g->bounding = bounding;
    g->positions.resize(vc);
    for (V3& p : g->positions)
        if (!in.Vec(&p))
            return nullptr;
    if (flags & GeometryNormals) {
        g->normals.resize(vc);
        for (V3& n : g->normals)
            if (!in.Vec(&n))
                return nullptr;
    }
    if (flags & GeometryTextured) {
        g->uvs.resize(size_t(vc) * 2);
        for (float& f : g->uvs)
            if (!in.F32(&f))
                return nullptr;
    }
    if (flags & GeometryPrelit) {
        g->colours.resize(vc);
        for (Rgba& c : g->colours)
            if (!(in.Bytes(&c.r, 1) && in.Bytes(&c.g, 1) && in.Bytes(&c.b, 1) && in.Bytes(&c.a, 1)))
                return nullptr;
    }
    g->triangles.resize(tc);
    for (Triangle& t : g->triangles) {
        if (!(in.U32(&t.v[0]) && in.U32(&t.v[1]) && in.U32(&t.v[2]) && in.U32(&t.material)))
            return nullptr;
        // A geometry with no vertices can't have triangles, since even index 0 fails against a
        // count of zero.
        if (t.v[0] >= vc || t.v[1] >= vc || t.v[2] >= vc || !TriangleMaterialOk(t.material, mc))
            return nullptr;
    }
    g->materials.reserve(mc);
    for (uint32_t i = 0; i < mc; ++i) {
        ChunkCursor child;
        if (!in.Child(ChunkMaterial, &child))
            return nullptr;
        Material* m = ParseMaterial(child);
        if (!m)
            return nullptr;
        // From here the geometry owns the reference ParseMaterial gave, so no AddRef is needed.
        g->materials.push_back(m);
    }
    // Bytes left after the materials must be exactly one skin chunk. An unskinned geometry simply
    // ends here, with skin left null.
    if (!in.AtEnd()) {
        ChunkCursor child;
        if (!in.Child(ChunkSkin, &child) || !in.AtEnd())
            return nullptr;
        g->skin = ParseSkin(child, vc);
        if (!g->skin)
            return nullptr;
    }
    return g.release();
}

bool BuildGeometry(const Geometry* g, ChunkBuilder* out) {
    // Every check that can return false comes before the first write, so a rejected geometry
    // leaves the builder as it was, even in the middle of a larger chunk.
    if (!g)
        return false;
    const size_t vc = g->positions.size();
    const uint32_t flags = g->flags;
    if (((flags & GeometryNormals) && g->normals.size() != vc) ||
        ((flags & GeometryTextured) && g->uvs.size() != vc * 2) ||
        ((flags & GeometryPrelit) && g->colours.size() != vc))
        return false;
    for (const Triangle& t : g->triangles)
        if (t.v[0] >= vc || t.v[1] >= vc || t.v[2] >= vc ||
            !TriangleMaterialOk(t.material, g->materials.size()))
            return false;
    // The name limit is the one ParseMaterial applies, so a longer name is refused here rather
    // than written and rejected on load.
    for (const Material* m : g->materials)
        if (!m || (m->texture && m->texture->name.size() > kMaxNameLength))
            return false;
    if (const SkinData* s = g->skin.get()) {
        // SkinData has no separate bone count; the number of inverse bind matrices serves as one
        // and is what gets written.
        const size_t bones = s->inverseBind.size();
        if (bones == 0 || bones > kMaxBones || s->bones.size() != vc * 4 || s->weights.size() != vc * 4)
            return false;
        for (uint8_t b : s->bones)
            if (b >= bones)
                return false;
    }

    // The value from Begin goes back to the matching End. Material and skin chunks are closed
    // before this outer one, which keeps the nesting intact.
    const size_t chunk = out->Begin(ChunkGeometry);
    out->U32(flags);
    out->U32(uint32_t(vc));
    out->U32(uint32_t(g->triangles.size()));
    out->U32(uint32_t(g->materials.size()));
    out->Vec(g->bounding.center);
    out->F32(g->bounding.radius);
    for (V3 p : g->positions)
        out->Vec(p);
    // Normals present while their flag is clear are skipped, because the parser would otherwise
    // take them for the next array. The same holds for the two arrays below.
    if (flags & GeometryNormals)
        for (V3 n : g->normals)
            out->Vec(n);
    if (flags & GeometryTextured)
        for (float f : g->uvs)
            out->F32(f);
    if (flags & GeometryPrelit)
        for (Rgba c : g->colours) {
            const uint8_t b[4] = {c.r, c.g, c.b, c.a};
            out->Bytes(b, 4);
        }
    for (const Triangle& t : g->triangles) {
        out->U32(t.v[0]);
        out->U32(t.v[1]);
        out->U32(t.v[2]);
        out->U32(t.material);
    }
    for (const Material* m : g->materials) {
        const size_t mat = out->Begin(ChunkMaterial);
        const uint8_t c[4] = {m->colour.r, m->colour.g, m->colour.b, m->colour.a};
        out->Bytes(c, 4);
        out->F32(m->ambient);
        out->F32(m->specular);
        out->F32(m->diffuse);
        // Only the name is stored, not the pixels. An untextured material writes an empty string,
        // which ParseMaterial reads as no texture.
        out->String(m->texture ? m->texture->name : std::string());
        out->End(mat);
    }
    if (const SkinData* s = g->skin.get()) {
        const size_t skin = out->Begin(ChunkSkin);
        out->U32(uint32_t(s->inverseBind.size()));
        out->Bytes(s->bones.data(), s->bones.size());
        for (float w : s->weights)
            out->F32(w);
        for (const Matrix& m : s->inverseBind)
            out->Mat(m);
        out->End(skin);
    }
    out->End(chunk);
    return true;
}

} // namespace Engine
