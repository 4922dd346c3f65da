#pragma once
// Vector geometry shared by the framework and the demo: aiming a frame, the closest point of a
// triangle, and beams of two crossed quads.

#include "platform/engine/core/Math.h"
#include "platform/engine/render/Render.h"
#include "platform/engine/scene/Frame.h"

// Places the frame at position looking at target: at points to the target, right is horizontal
// (at.z, 0, -at.x) and up = at x right. A target equal to the position only moves the frame.
// Looking straight up or down, where that right vector vanishes, the frame's own right vector
// laid flat is kept (x when it is vertical too), so the matrix stays orthonormal.
void LookAtFrame(Engine::Frame* frame, const Engine::V3& position, const Engine::V3& target);

// Replaces point by the point of triangle (v0, v1, v2) closest to it and answers their squared
// distance. normal is the triangle's unit normal.
float ClosestPointOnTriangle(const Engine::V3& v0, const Engine::V3& v1, const Engine::V3& v2,
                             const Engine::V3& normal, Engine::V3* point);

// Positions of 12 vertices (two triangles per quad, two quads): quads from origin along
// direction with length, spread along axis a and along axis b, width (each side) at the far end
// and width * startFactor at the origin. Colours are left to the caller.
void BuildCrossedQuads(Engine::Im3DVertex out[12], const Engine::V3& origin,
                       const Engine::V3& direction, const Engine::V3& a, const Engine::V3& b,
                       float length, float width, float startFactor);
