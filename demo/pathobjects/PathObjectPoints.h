#pragma once
// The point helpers the path objects' moves share.

#include "platform/engine/core/Math.h"
#include "zelm/core/Vector3.h"

#include <cmath>

namespace PathObjectPoints {

inline Zelm::CVector3 ToVector(const Engine::V3& v) {
    return Zelm::CVector3(v.x, v.y, v.z);
}

// The distance from a to b in the horizontal plane.
inline float Horizontal(const Zelm::CVector3& a, const Zelm::CVector3& b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

} // namespace PathObjectPoints
