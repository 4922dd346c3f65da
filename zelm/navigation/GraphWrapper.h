#pragma once
#include "zelm/core/ClassInfo.h"
#include "zelm/core/Vector3.h"

#include <cstdint>

namespace Zelm {

class CConfigNode;
class CSpatialGraph;

// A list of points that the point mapper maps between, made by class name.
class CPointContainer : public CTypedObject {
public:
    ~CPointContainer() override = default;
    virtual bool Initialize(const CConfigNode* node) = 0;
    virtual uint16_t GetPointCount() const = 0;
    virtual const CVector3& GetPoint(uint16_t i) const = 0;
    const CGraphWrapperClassInfo* GetClassInfo() const override = 0;
};

// The vertices of a named graph of the world's graph manager as points.
class CGraphWrapper : public CPointContainer {
public:
    static CGraphWrapperClassInfo s_classInfo;

    // Finds the graph named by the node's name; false without a name, a graph manager or
    // such a graph.
    bool Initialize(const CConfigNode* node) override;
    // The graph's vertex count cut to 16 bits.
    uint16_t GetPointCount() const override;
    // The position of vertex i (the origin for a hole or without a graph).
    const CVector3& GetPoint(uint16_t i) const override;
    const CGraphWrapperClassInfo* GetClassInfo() const override { return &s_classInfo; }

    CSpatialGraph* GetGraph() const { return m_graph; }

private:
    CSpatialGraph* m_graph = nullptr;
};

} // namespace Zelm
