#pragma once
#include "zelm/core/BaseObject.h"
#include "zelm/core/Vector3.h"

#include <cstdint>

namespace Zelm {

class CSpatialGraph;
class CGraphVertex;
class CPathObject;

// One path over a graph: point 0 is the start; point i leaves by edge edgeIndices[i]. A
// complete path ends at the goal (edge -1); a truncated one holds the first capacity points.
class CPathBuffer : public CBaseObject {
public:
    CPathBuffer() = default;
    ~CPathBuffer() override;
    CPathBuffer(const CPathBuffer&) = delete;
    CPathBuffer& operator=(const CPathBuffer&) = delete;

    // Replaces the arrays with room for n points; count 0. False, with capacity 0, when
    // memory runs out.
    bool Resize(int32_t n);
    // The point nearest to point, vertical distance weighing ten times; -1 when empty.
    int32_t FindNearestPoint(const CVector3& point) const;
    // The first point at exactly point; -1 when none.
    int32_t FindPoint(const CVector3& point) const;
    // Crosses at the points and lines between them through the host's debug callbacks.
    void DebugDraw() const;

    CSpatialGraph* graph = nullptr;
    int32_t* vertexIndices = nullptr;
    int32_t* edgeIndices = nullptr;
    CVector3* positions = nullptr;
    CPathObject** pathObjects = nullptr;
    // Length of the part of a truncated path the buffer does not hold; never cleared here.
    float cost = 0.0f;
    int32_t capacity = 0;
    int32_t count = 0;
    bool truncated = false;

private:
    void Release();
};

// A goal vertex with the point-mapper container index of its graph (65535: none).
class CPathTarget : public CBaseObject {
public:
    static constexpr uint16_t kNoContainer = 65535;

    CPathTarget() = default;
    CPathTarget(CGraphVertex* targetVertex, uint16_t targetContainer)
        : vertex(targetVertex), container(targetContainer) {}

    // The vertex's own position (the origin without a vertex).
    virtual const CVector3& GetPosition() const;
    // False, writing nothing, without a vertex or container.
    virtual bool GetVertex(uint16_t& vertexIndex, uint16_t& containerIndex) const;

    CGraphVertex* vertex = nullptr;
    uint16_t container = kNoContainer;
};

} // namespace Zelm
