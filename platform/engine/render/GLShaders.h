#pragma once
// The GL backend's shader programs: lit textured geometry, the same with matrix-palette skinning,
// unlit vertex colour (immediate 3D) and 2D screen space, sharing one fragment stage (colour,
// optionally flat, times the texture).
//
// The skinned program takes up to kMaxSkinBones bone matrices (bone to world space, each sent as
// its affine 3 x 4 rows so that the palette fits the smallest vertex uniform space GL 3.3
// allows) and per vertex 4 bone indices (bytes) and 4 weights.

#include <epoxy/gl.h>

#include <string>

namespace Engine {

enum class ShaderKind { Lit, LitSkinned, Unlit, Screen };

// Bone matrices the skinned program holds: the soldiers' 36 nodes with room to spare.
constexpr int kMaxSkinBones = 64;

struct ShaderProgram {
    GLuint id = 0;
    // Uniform locations (-1 where the program has none).
    GLint world = -1, view = -1, proj = -1, normalMatrix = -1;
    GLint lit = -1, prelit = -1, modulate = -1;
    GLint ambient = -1, lightCount = -1, lightDir = -1, lightColour = -1;
    GLint materialColour = -1, matAmbient = -1, matDiffuse = -1;
    GLint raster = -1;
    GLint textured = -1, flat = -1, texture = -1;
    GLint bones = -1, boneCount = -1; // the skinned program
};

// Vertex attribute locations.
enum {
    AttribPosition = 0, AttribNormal = 1, AttribUV = 2, AttribColour = 3,
    AttribBones = 4, AttribWeights = 5, // skinned geometry: 4 x u8 bone indices, 4 x f32 weights
};

// Compiles and links one program; false with the GL log in *error.
bool BuildShaderProgram(ShaderKind kind, ShaderProgram* out, std::string* error);

} // namespace Engine
