#pragma once
// The GL backend's shader programs: lit textured geometry, unlit vertex colour (immediate 3D) and
// 2D screen space, sharing one fragment stage (colour, optionally flat, times the texture).

#include <epoxy/gl.h>

#include <string>

namespace Engine {

enum class ShaderKind { Lit, Unlit, Screen };

struct ShaderProgram {
    GLuint id = 0;
    // Uniform locations (-1 where the program has none).
    GLint world = -1, view = -1, proj = -1, normalMatrix = -1;
    GLint lit = -1, prelit = -1, modulate = -1;
    GLint ambient = -1, lightCount = -1, lightDir = -1, lightColour = -1;
    GLint materialColour = -1, matAmbient = -1, matDiffuse = -1;
    GLint raster = -1;
    GLint textured = -1, flat = -1, texture = -1;
};

// Vertex attribute locations.
enum { AttribPosition = 0, AttribNormal = 1, AttribUV = 2, AttribColour = 3 };

// Compiles and links one program; false with the GL log in *error.
bool BuildShaderProgram(ShaderKind kind, ShaderProgram* out, std::string* error);

} // namespace Engine
