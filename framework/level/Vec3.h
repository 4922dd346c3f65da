#pragma once
// The framework's points and directions are the engine's three-float vectors.

#include "platform/engine/core/Math.h"

using Vec3 = Engine::V3;

// A zero vector stays zero.
inline Vec3 Normalise(const Vec3& v) {
    return Engine::Normalize(v);
}
