/*
 * Builds simple meshes in memory, draws small RGBA patterns pixel by pixel, and writes images and
 * clumps to disk. A mesh grows through face calls that append to parallel vertex arrays and a
 * triangle list; Build copies these into a geometry and leaves the builder as it was. Colour and
 * tile settings are read while a face is being added, so they must be set before the faces they
 * should affect. Triangles store the material index they are given without a check, so it has to
 * come from AddMaterial on the same builder.
 */
#include "tools/assetc/AssetBuilders.h"

#include "platform/engine/scene/Formats.h"
#include "platform/engine/stream/Stream.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"

#include <cmath>
#include <cstdio>

namespace Assetc {

using namespace Engine;

void Image::Resize(int w, int h, Rgba fill) {
    // The size is stored before the fill because Set clips against it. Earlier pixels do not
    // survive, as the whole image is painted with fill.
    width = w;
    height = h;
    rgba.resize(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            Set(x, y, fill);
}

void Image::Set(int x, int y, Rgba c) {
    if (x < 0 || y < 0 || x >= width || y >= height)
        return;
    // Four bytes per pixel, rows packed without gaps: in an image 4 wide, pixel (1, 2) starts at
    // byte (2 * 4 + 1) * 4 = 36.
    uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = c.a;
}

// Gives up the builder's own hold on its materials; Build calls AddRef for each one it hands to a
// geometry.
MeshBuilder::~MeshBuilder() {
    for (Material* m : materials_)
        DestroyMaterial(m);
}

uint32_t MeshBuilder::AddMaterial(Rgba colour, Texture* texture, float ambient, float diffuse) {
    Material* m = CreateMaterial();
    m->colour = colour;
    m->ambient = ambient;
    m->diffuse = diffuse;
    SetMaterialTexture(m, texture);
    materials_.push_back(m);
    return uint32_t(materials_.size() - 1);
}

// Adds one entry to each array and two floats to uvs_, so vertex i has its coordinates at 2i and
// 2i + 1. The colour is stored even if the geometry is later built without prelighting, which
// keeps the arrays in step.
uint32_t MeshBuilder::Vertex(V3 p, V3 n, float u, float v) {
    positions_.push_back(p);
    normals_.push_back(n);
    uvs_.push_back(u);
    uvs_.push_back(v);
    colours_.push_back(colour_);
    return uint32_t(positions_.size() - 1);
}

// Drops the axis on which the normal is largest; ties go to y, then x. On walls v is -y, so the
// picture stands upright. With tile 2 and a normal along z, the point (3, 1, 0) gets u = 1.5 and v
// = -0.5. Callers must make sure that tile_ is above zero.
void MeshBuilder::PlanarUv(V3 p, V3 n, float* u, float* v) const {
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    if (ay >= ax && ay >= az) {
        *u = p.x / tile_;
        *v = p.z / tile_;
    } else if (ax >= az) {
        *u = p.z / tile_;
        *v = -p.y / tile_;
    } else {
        *u = p.x / tile_;
        *v = -p.y / tile_;
    }
}

void MeshBuilder::Triangle(V3 a, V3 b, V3 c, uint32_t material) {
    const V3 n = Normalize(Cross(b - a, c - a));
    const V3 corners[3] = {a, b, c};
    // Without planar mapping, a takes the bottom left of the texture, b the bottom right and c the
    // top right.
    const float flat[3][2] = {{0, 1}, {1, 1}, {1, 0}};
    Engine::Triangle t;
    for (int k = 0; k < 3; ++k) {
        float u = flat[k][0], v = flat[k][1];
        if (tile_ > 0)
            PlanarUv(corners[k], n, &u, &v);
        t.v[k] = Vertex(corners[k], n, u, v);
    }
    t.material = material;
    triangles_.push_back(t);
}

void MeshBuilder::Quad(V3 a, V3 b, V3 c, V3 d, uint32_t material) {
    // Only a, b and c decide the normal, so d must lie in their plane.
    const V3 n = Normalize(Cross(b - a, c - a));
    const V3 corners[4] = {a, b, c, d};
    const float flat[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    uint32_t idx[4];
    for (int k = 0; k < 4; ++k) {
        float u = flat[k][0], v = flat[k][1];
        if (tile_ > 0)
            PlanarUv(corners[k], n, &u, &v);
        idx[k] = Vertex(corners[k], n, u, v);
    }
    Engine::Triangle t1, t2;
    // The quad is split along the diagonal from a to c, and both halves keep its winding.
    t1.v[0] = idx[0], t1.v[1] = idx[1], t1.v[2] = idx[2], t1.material = material;
    t2.v[0] = idx[0], t2.v[1] = idx[2], t2.v[2] = idx[3], t2.material = material;
    triangles_.push_back(t1);
    triangles_.push_back(t2);
}

void MeshBuilder::Box(V3 c, V3 h, uint32_t material) {
    // h holds half extents, so a box at x = 5 with h.x = 2 runs from 3 to 7. A single negative
    // extent would turn the faces inward.
    const float x0 = c.x - h.x, x1 = c.x + h.x, y0 = c.y - h.y, y1 = c.y + h.y, z0 = c.z - h.z,
                z1 = c.z + h.z;
    Quad({x1, y0, z1}, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, material); // +x
    Quad({x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}, material); // -x
    Quad({x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, {x0, y1, z0}, material); // +y
    Quad({x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}, material); // -y
    Quad({x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, material); // +z
    Quad({x1, y0, z0}, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, material); // -z
}

void MeshBuilder::Sphere(V3 c, float r, int slices, int stacks, uint32_t material) {
    const float pi = 3.14159265f;
    // Indices start after the vertices already present, so a sphere can follow other shapes in one
    // mesh.
    const uint32_t first = uint32_t(positions_.size());
    for (int i = 0; i <= stacks; ++i) {
        const float phi = pi * float(i) / float(stacks); // from the top
        // The last column repeats the first position with u = 1 instead of 0; with a shared column
        // the final slice would run backwards through the texture.
        for (int j = 0; j <= slices; ++j) {
            const float theta = 2.0f * pi * float(j) / float(slices);
            const V3 n{std::sin(phi) * std::cos(theta), std::cos(phi), -std::sin(phi) * std::sin(theta)};
            // Calls Vertex directly, so spheres ignore the planar mapping and wrap the texture
            // once around.
            Vertex(c + n * r, n, float(j) / float(slices), float(i) / float(stacks));
        }
    }
    const uint32_t row = uint32_t(slices + 1);
    for (int i = 0; i < stacks; ++i) {
        for (int j = 0; j < slices; ++j) {
            // b lies one stack below a. With first = 0 and 8 slices a row has 9 vertices, so i =
            // 1, j = 2 gives a = 11 and b = 20.
            const uint32_t a = first + uint32_t(i) * row + uint32_t(j), b = a + row;
            // Outward: going round the y axis counter-clockwise seen from outside.
            Engine::Triangle t1, t2;
            t1.v[0] = a, t1.v[1] = b, t1.v[2] = b + 1, t1.material = material;
            t2.v[0] = a, t2.v[1] = b + 1, t2.v[2] = a + 1, t2.material = material;
            // At the poles one of the two collapses.
            if (i + 1 < stacks)
                triangles_.push_back(t1);
            // In the top stack a and a + 1 both lie at the pole, which leaves t2 without area; in
            // the bottom stack b and b + 1 do, which does the same to t1.
            if (i > 0)
                triangles_.push_back(t2);
        }
    }
}

Geometry* MeshBuilder::Build(uint32_t flags) const {
    // The normals flag is forced on because the normals are filled in whatever the caller asks
    // for.
    Geometry* g = CreateGeometry(int(positions_.size()), int(triangles_.size()), flags | GeometryNormals);
    g->positions = positions_;
    g->normals = normals_;
    if (flags & GeometryTextured)
        g->uvs = uvs_;
    if (flags & GeometryPrelit)
        g->colours = colours_;
    g->triangles = triangles_;
    // The order must stay that of materials_, since the triangles refer to materials by position.
    for (Material* m : materials_) {
        AddRef(m);
        g->materials.push_back(m);
    }
    // The sphere is computed from the positions, so they must be copied first.
    g->bounding = ComputeMorphTargetSphere(g);
    UnlockGeometry(g);
    return g;
}

Clump* SingleAtomicClump(Geometry* geometry, V3 pos) {
    Clump* c = CreateClump();
    TranslateFrame(c->frame, pos, CombineReplace);
    // The atomic shares the clump's root frame, so moving that frame moves the geometry.
    Atomic* a = CreateAtomic();
    SetAtomicGeometry(a, geometry);
    SetAtomicFrame(a, c->frame);
    AddAtomicToClump(c, a);
    return c;
}

// Cells with an odd sum of column and row take b: with cell 8, pixel (8, 0) is b and (8, 8) is a
// again. cell must not be zero.
Image CheckerImage(int size, int cell, Rgba a, Rgba b) {
    Image img;
    img.Resize(size, size, a);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (((x / cell) + (y / cell)) % 2)
                img.Set(x, y, b);
    return img;
}

Image BrickImage(int size, Rgba brick, Rgba mortar) {
    Image img;
    img.Resize(size, size, brick);
    // Four courses, two bricks wide. Size 64 gives courses 16 high, bricks 32 wide and a shift of
    // 16 in odd courses. size must be at least 4, or rowHeight becomes zero and is divided by.
    const int rowHeight = size / 4, brickWidth = size / 2;
    for (int y = 0; y < size; ++y) {
        const int row = y / rowHeight;
        const int offset = (row % 2) * brickWidth / 2;
        for (int x = 0; x < size; ++x) {
            // Mortar takes the first two pixels of each course and of each shifted brick: at size
            // 64, x = 16 in course 1 gives (16 + 16) % 32 = 0, a joint.
            const bool joint = y % rowHeight < 2 || (x + offset) % brickWidth < 2;
            if (joint)
                img.Set(x, y, mortar);
            else if ((x * 7 + y * 13) % 11 == 0) // a little grain
                img.Set(x, y, {uint8_t(brick.r * 9 / 10), uint8_t(brick.g * 9 / 10),
                               uint8_t(brick.b * 9 / 10), brick.a});
        }
    }
    return img;
}

Image PlainImage(int size, Rgba c) {
    Image img;
    img.Resize(size, size, c);
    return img;
}

// Pixels with equal x + y share a colour, so the stripes run diagonally. The pattern tiles without
// a seam when size is a multiple of 2 * stripe; stripe must not be zero.
Image StripesImage(int size, int stripe, Rgba a, Rgba b) {
    Image img;
    img.Resize(size, size, a);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (((x + y) / stripe) % 2)
                img.Set(x, y, b);
    return img;
}

bool WriteBmp32(const std::string& path, const Image& image) {
    if (!stbi_write_bmp(path.c_str(), image.width, image.height, 4, image.rgba.data())) {
        std::fprintf(stderr, "assetc: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

bool WritePng(const std::string& path, const Image& image) {
    // The last argument is the byte distance between rows, which are packed.
    if (!stbi_write_png(path.c_str(), image.width, image.height, 4, image.rgba.data(),
                        image.width * 4)) {
        std::fprintf(stderr, "assetc: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

bool WriteClumpFile(const std::string& path, const Clump* clump) {
    Stream* s = OpenFileStream(path.c_str(), StreamAccess::Write);
    const bool ok = s && WriteClumpToStream(clump, s);
    // CloseStream comes first in the test so that it runs even after a failed write; a failed
    // close counts as failure too.
    if (!CloseStream(s) || !ok) {
        std::fprintf(stderr, "assetc: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace Assetc
