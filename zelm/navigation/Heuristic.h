#pragma once
#include "zelm/core/ClassInfo.h"

namespace Zelm {

class CEntity;
class CGraphVertex;
class CSpatialGraph;

// Estimates the remaining cost from a vertex to the goal of an A* search.
class CHeuristic : public CTypedObject {
public:
    ~CHeuristic() override = default;
    // False makes A* skip the vertex (or fail, for the start).
    virtual bool Estimate(CEntity* traverser, CGraphVertex* vertex, CGraphVertex* goal,
                          float& h) = 0;
    virtual void Bind(CSpatialGraph*) {}
};

// h = straight-line distance between the two positions.
class CHeuristicEuclidianDistance : public CHeuristic {
public:
    static CHeuristicClassInfo s_classInfo;

    const CClassInfo* GetClassInfo() const override { return &s_classInfo; }
    bool Estimate(CEntity* traverser, CGraphVertex* vertex, CGraphVertex* goal, float& h) override;
};

// h = 0: A* becomes a uniform-cost search.
class CZeroHeuristic : public CHeuristic {
public:
    static CHeuristicClassInfo s_classInfo;

    const CClassInfo* GetClassInfo() const override { return &s_classInfo; }
    bool Estimate(CEntity* traverser, CGraphVertex* vertex, CGraphVertex* goal, float& h) override;
};

// A new heuristic of the registered class name; null for an unknown class.
CHeuristic* CreateHeuristic(const char* className);

} // namespace Zelm
