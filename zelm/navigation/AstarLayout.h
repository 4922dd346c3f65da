#pragma once
#include "zelm/core/BaseObject.h"

#include <cstdint>

namespace Zelm {

class CSpatialGraph;
class CGraphVertex;
class CGraphEdge;

// What an A* expansion reads of a graph, packed by vertex index: each vertex's out-edges as one
// run of slots (target and length side by side) and the vertex positions in one array. Made
// from the graph and remade when the graph's vertex or edge version moves on; the graph owns
// its layout (CSpatialGraph::GetAstarLayout).
class CAstarLayout : public CBaseObject {
public:
    // An out-edge slot, in the order of the source's out-edge array.
    struct Slot {
        // The target's index, or'ed with the flags below.
        uint32_t word;
        float length;
    };
    struct Position {
        float x, y, z;
    };
    // The edge must be read itself: it is disabled (byte 1), has a path object, or a length
    // that is negative or NaN.
    static constexpr uint32_t kRead = 0x80000000u;
    // The edge's cost field does not hold its length.
    static constexpr uint32_t kCostDiffers = 0x40000000u;
    static constexpr uint32_t kTargetMask = 0x3FFFFFFFu;

    CAstarLayout() = default;
    ~CAstarLayout() override;
    CAstarLayout(const CAstarLayout&) = delete;
    CAstarLayout& operator=(const CAstarLayout&) = delete;

    // Remakes the layout when the graph changed since it was made. False, leaving the layout
    // empty, when out of memory or when a vertex index does not fit a slot's word.
    bool Update(const CSpatialGraph& graph);
    bool IsCurrent(const CSpatialGraph& graph) const;
    void Release();

    // Vertex indices 0 ... vertexSlots - 1; first has vertexSlots + 1 entries (the out-edges of
    // v are the slots first[v] ... first[v + 1] - 1).
    int32_t vertexSlots = 0;
    int32_t* first = nullptr;
    Slot* slots = nullptr;
    CGraphEdge** edges = nullptr; // per slot
    Position* positions = nullptr;

private:
    bool Build(const CSpatialGraph& graph);

    int64_t m_vertexCapacity = 0;
    int64_t m_slotCapacity = 0;
    bool m_made = false;
    uint64_t m_vertexVersion = 0;
    uint64_t m_edgeVersion = 0;
};

} // namespace Zelm
