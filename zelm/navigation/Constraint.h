#pragma once
#include "zelm/core/ClassInfo.h"

namespace Zelm {

class CEntity;
class CGraphEdge;
class CSpatialGraph;

// Prices each edge of an A* search for the entity that will walk it, or refuses it.
class CConstraint : public CTypedObject {
public:
    static CConstraintClassInfo s_classInfo;

    ~CConstraint() override = default;
    const CClassInfo* GetClassInfo() const override { return &s_classInfo; }
    // False refuses the edge; true with the cost written.
    virtual bool GetEdgeCost(CEntity* traverser, CGraphEdge* edge, float& cost) = 0;
    virtual void Bind(CSpatialGraph*) {}
};

// cost = the edge's length.
class CConstraintShortestPath : public CConstraint {
public:
    static CConstraintClassInfo s_classInfo;

    const CClassInfo* GetClassInfo() const override { return &s_classInfo; }
    bool GetEdgeCost(CEntity* traverser, CGraphEdge* edge, float& cost) override;
};

// A new constraint of the registered class name; null for an unknown class.
CConstraint* CreateConstraint(const char* className);

} // namespace Zelm
