/*
 * Holds a path as four parallel arrays that share one capacity and count, and searches its points.
 * Resize replaces the arrays together, so index i means the same point in each of them.
 * CPathTarget pairs a goal vertex with its container index.
 */
#include "zelm/navigation/PathBuffer.h"

#include "zelm/core/Memory.h"
#include "zelm/navigation/SpatialGraph.h"

namespace Zelm {

CPathBuffer::~CPathBuffer() {
    Release();
}

void CPathBuffer::Release() {
    // The old capacity is passed with each array, so it may be zeroed only after all four are
    // freed.
    FreeArray(vertexIndices, static_cast<std::size_t>(capacity));
    FreeArray(edgeIndices, static_cast<std::size_t>(capacity));
    FreeArray(positions, static_cast<std::size_t>(capacity));
    FreeArray(pathObjects, static_cast<std::size_t>(capacity));
    vertexIndices = edgeIndices = nullptr;
    positions = nullptr;
    pathObjects = nullptr;
    capacity = 0;
    count = 0;
}

bool CPathBuffer::Resize(int32_t n) {
    Release();
    if (n <= 0)
        return true;
    std::size_t size = static_cast<std::size_t>(n);
    vertexIndices = AllocateArray<int32_t>(size);
    edgeIndices = AllocateArray<int32_t>(size);
    positions = AllocateArray<CVector3>(size);
    pathObjects = AllocateArray<CPathObject*>(size);
    // Set before the check, so that Release frees a partly failed allocation with the right size.
    capacity = n;
    if (vertexIndices && edgeIndices && positions && pathObjects)
        return true;
    Release();
    return false;
}

int32_t CPathBuffer::FindNearestPoint(const CVector3& point) const {
    int32_t best = -1;
    float bestDistance = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        CVector3 d = positions[i] - point;
        // A squared distance, enough for comparing. A point 1 above scores 10 and one 3 to the
        // side scores 9, so the latter wins.
        float distance = d.x * d.x + 10.0f * d.y * d.y + d.z * d.z;
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
            // Nothing comes nearer than the point itself: the rest of the path is not read.
            if (distance == 0.0f)
                break;
        }
    }
    return best;
}

int32_t CPathBuffer::FindPoint(const CVector3& point) const {
    for (int32_t i = 0; i < count; ++i)
        if (positions[i] == point)
            return i;
    return -1;
}

const CVector3& CPathTarget::GetPosition() const {
    return vertex ? vertex->data.position : kZeroVector;
}

bool CPathTarget::GetVertex(uint16_t& vertexIndex, uint16_t& containerIndex) const {
    if (!vertex || container == kNoContainer)
        return false;
    vertexIndex = static_cast<uint16_t>(vertex->index);
    containerIndex = container;
    return true;
}

} // namespace Zelm
