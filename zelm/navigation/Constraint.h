#pragma once
#include "zelm/core/ClassInfo.h"
#include "zelm/core/Vector3.h"

#include <cstdint>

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

// Length plus a penalty for each observer within range that sees the edge's target. Defaults
// in world units use the current world's "OneMeter" (0 without a world).
class CConstraintStealthPath : public CConstraint {
public:
    static CConstraintClassInfo s_classInfo;
    static constexpr uint32_t kMaxObservers = 20;

    CConstraintStealthPath();
    const CClassInfo* GetClassInfo() const override { return &s_classInfo; }
    bool GetEdgeCost(CEntity* traverser, CGraphEdge* edge, float& cost) override;
    // False when the table is full.
    bool AddObserverPoint(const CVector3& point);
    bool AddObserverEntity(CEntity* entity);

    CVector3 observerPoints[kMaxObservers];
    CEntity* observerEntities[kMaxObservers] = {};
    uint32_t observerPointCount = 0;
    uint32_t observerEntityCount = 0;
    float penalty;
    float range;
};

// The same with observer entities that count only when the target lies in their view cone.
class CConstraintConeVisionStealthPath : public CConstraint {
public:
    static CConstraintClassInfo s_classInfo;
    static constexpr uint32_t kMaxObservers = 20;

    CConstraintConeVisionStealthPath();
    const CClassInfo* GetClassInfo() const override { return &s_classInfo; }
    bool GetEdgeCost(CEntity* traverser, CGraphEdge* edge, float& cost) override;
    bool AddObserverEntity(CEntity* entity);

    CEntity* observerEntities[kMaxObservers] = {};
    uint32_t observerEntityCount = 0;
    float penalty;
    float range;
};

// Length times 1 + k ((R - D) / R)^3 for each flee point or entity at distance D <= R from
// the edge.
class CConstraintPointToFleePath : public CConstraint {
public:
    static CConstraintClassInfo s_classInfo;
    static constexpr uint32_t kMaxFlee = 20;

    CConstraintPointToFleePath();
    const CClassInfo* GetClassInfo() const override { return &s_classInfo; }
    bool GetEdgeCost(CEntity* traverser, CGraphEdge* edge, float& cost) override;
    bool AddFleePoint(const CVector3& point);
    bool AddFleeEntity(CEntity* entity);
    // The factor for flee point q on the segment from s to e.
    float Factor(const CVector3& q, const CVector3& s, const CVector3& e) const;

    CVector3 fleePoints[kMaxFlee];
    CEntity* fleeEntities[kMaxFlee] = {};
    uint32_t fleePointCount = 0;
    uint32_t fleeEntityCount = 0;
    float strength = 20.0f;
    float radius;
};

// A new constraint of the registered class name; null for an unknown class.
CConstraint* CreateConstraint(const char* className);

} // namespace Zelm
