#pragma once
// Shared pieces of the model, texture and world generators: a mesh builder for simple solids,
// procedural images, and writers of image and chunk files.

#include "platform/engine/scene/Scene.h"

#include <string>
#include <vector>

namespace Assetc {

using Engine::Rgba;
using Engine::V3;

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba; // top row first
    void Resize(int w, int h, Rgba fill);
    void Set(int x, int y, Rgba c);
};

// Collects faces of flat-shaded (or, for spheres, smooth) solids and makes one geometry.
class MeshBuilder {
public:
    ~MeshBuilder();
    // A material; answers its index. The texture reference is the caller's to keep or drop.
    uint32_t AddMaterial(Rgba colour, Engine::Texture* texture = nullptr, float ambient = 1.0f,
                         float diffuse = 1.0f);
    // The colour given to the vertices added from now on (prelit geometry).
    void SetVertexColour(Rgba c) { colour_ = c; }
    // Texture coordinates of faces added from now on: with tile > 0, every face is mapped by
    // its world position (tile metres per repeat) on the two axes across its normal; with 0,
    // each quad spans the whole texture.
    void SetPlanarMapping(float tile) { tile_ = tile; }

    // Corners counter-clockwise seen from the front (the side the normal points to).
    void Triangle(V3 a, V3 b, V3 c, uint32_t material);
    void Quad(V3 a, V3 b, V3 c, V3 d, uint32_t material);
    // An axis-aligned box, faces outward.
    void Box(V3 centre, V3 half, uint32_t material);
    // A smooth sphere.
    void Sphere(V3 centre, float radius, int slices, int stacks, uint32_t material);

    // The geometry with the given flags (positions, normals and triangles always; uvs when
    // GeometryTextured; vertex colours when GeometryPrelit), its bounding sphere computed.
    Engine::Geometry* Build(uint32_t flags) const;
    const std::vector<V3>& Positions() const { return positions_; }

private:
    uint32_t Vertex(V3 p, V3 n, float u, float v);
    void PlanarUv(V3 p, V3 n, float* u, float* v) const;

    std::vector<V3> positions_, normals_;
    std::vector<float> uvs_;
    std::vector<Rgba> colours_;
    std::vector<Engine::Triangle> triangles_;
    std::vector<Engine::Material*> materials_;
    Rgba colour_;
    float tile_ = 0.0f;
};

// A clump of one atomic on the root frame, the frame placed at pos.
Engine::Clump* SingleAtomicClump(Engine::Geometry* geometry, V3 pos = {});

// Procedural images.
Image CheckerImage(int size, int cell, Rgba a, Rgba b);
Image BrickImage(int size, Rgba brick, Rgba mortar);
Image PlainImage(int size, Rgba c);
Image StripesImage(int size, int stripe, Rgba a, Rgba b);

// Files below the output folder; false (with a message) on failure.
bool WriteBmp32(const std::string& path, const Image& image);
bool WritePng(const std::string& path, const Image& image);
bool WriteClumpFile(const std::string& path, const Engine::Clump* clump);

} // namespace Assetc
