/*
 * Prices graph edges for an A* search under four policies: plain length, length plus observer
 * penalties, the same with view cones, and length multiplied by closeness to flee points. A
 * constraint is made directly or by registered class name, filled through its Add methods, then
 * asked for a cost per edge; none of the GetEdgeCost methods here refuses an edge. Observer and
 * flee tables are fixed arrays with public counts, read afresh at each call. Entities are kept as
 * bare pointers, so they must be non-null and alive while a search uses the constraint.
 */
#include "zelm/navigation/Constraint.h"

#include "zelm/core/AiWorld.h"
#include "zelm/core/Attributes.h"
#include "zelm/core/Entity.h"
#include "zelm/core/Library.h"
#include "zelm/navigation/SpatialGraph.h"

#include <cmath>

namespace Zelm {

namespace {
template <class T> CConstraint* Create() {
    return new T;
}

// Read once, in the constructors: a constraint made before its world exists keeps zero ranges and
// penalties until its fields are set by hand.
float OneMeter() {
    CAiWorld* world = GetCurrentWorld();
    return world ? world->GetOneMeter() : 0.0f;
}

// A full table is left unchanged, count included, so the caller may ignore the refusal without
// harm to the entries already stored.
template <class T, uint32_t N> bool Append(T (&items)[N], uint32_t& count, const T& item) {
    if (count >= N)
        return false;
    items[count++] = item;
    return true;
}

// The counts are public and can be set past the array size; clamping them here keeps the pricing
// loops inside the tables.
uint32_t Bounded(uint32_t count, uint32_t limit) {
    return count < limit ? count : limit;
}
} // namespace

// The base has a pure virtual method and so no factory. Each derived class passes the address of
// this object as its parent.
CConstraintClassInfo CConstraint::s_classInfo("CConstraint", nullptr);
CConstraintClassInfo CConstraintShortestPath::s_classInfo("CConstraintShortestPath",
                                                          Create<CConstraintShortestPath>,
                                                          &CConstraint::s_classInfo);
CConstraintClassInfo CConstraintStealthPath::s_classInfo("CConstraintStealthPath",
                                                         Create<CConstraintStealthPath>,
                                                         &CConstraint::s_classInfo);
CConstraintClassInfo
    CConstraintConeVisionStealthPath::s_classInfo("CConstraintConeVisionStealthPath",
                                                  Create<CConstraintConeVisionStealthPath>,
                                                  &CConstraint::s_classInfo);
CConstraintClassInfo CConstraintPointToFleePath::s_classInfo("CConstraintPointToFleePath",
                                                             Create<CConstraintPointToFleePath>,
                                                             &CConstraint::s_classInfo);

bool CConstraintShortestPath::GetEdgeCost(CEntity*, CGraphEdge* edge, float& cost) {
    cost = edge->data.length;
    return true;
}

// ---- Stealth

CConstraintStealthPath::CConstraintStealthPath()
    : penalty(100.0f * OneMeter()), range(20.0f * OneMeter()) {
    for (CVector3& p : observerPoints)
        p = kZeroVector;
}

bool CConstraintStealthPath::AddObserverPoint(const CVector3& point) {
    return Append(observerPoints, observerPointCount, point);
}

bool CConstraintStealthPath::AddObserverEntity(CEntity* entity) {
    return Append(observerEntities, observerEntityCount, entity);
}

// Only the edge's target is tested, never its source, since the source was the target of the edge
// before it. Penalties add up: an edge of length 5 seen by two observers at penalty 100 costs 205.
bool CConstraintStealthPath::GetEdgeCost(CEntity* traverser, CGraphEdge* edge, float& cost) {
    const CVector3& target = edge->target->data.position;
    const float range2 = range * range;
    cost = 0.0f;
    for (uint32_t i = 0, n = Bounded(observerEntityCount, kMaxObservers); i < n; ++i) {
        const CVector3& p = observerEntities[i]->GetPosition();
        // The squared distance is compared first, so that the visibility test runs only for
        // observers within reach.
        if (SquaredDistance(target, p) <= range2 && TestVisibility(target, p, traverser, 1))
            cost += penalty;
    }
    for (uint32_t i = 0, n = Bounded(observerPointCount, kMaxObservers); i < n; ++i) {
        const CVector3& p = observerPoints[i];
        if (SquaredDistance(target, p) <= range2 && TestVisibility(target, p, traverser, 1))
            cost += penalty;
    }
    cost += edge->data.length;
    return true;
}

CConstraintConeVisionStealthPath::CConstraintConeVisionStealthPath()
    : penalty(100.0f * OneMeter()), range(20.0f * OneMeter()) {}

bool CConstraintConeVisionStealthPath::AddObserverEntity(CEntity* entity) {
    return Append(observerEntities, observerEntityCount, entity);
}

// Here the observer, not the traverser, is handed to TestVisibility, and the view cone is tested
// between the distance check and that call.
bool CConstraintConeVisionStealthPath::GetEdgeCost(CEntity*, CGraphEdge* edge, float& cost) {
    const CVector3& target = edge->target->data.position;
    const float range2 = range * range;
    cost = 0.0f;
    for (uint32_t i = 0, n = Bounded(observerEntityCount, kMaxObservers); i < n; ++i) {
        CEntity* observer = observerEntities[i];
        const CVector3& p = observer->GetPosition();
        if (SquaredDistance(target, p) <= range2 && IsPointVisibleToEntity(target, observer) &&
            TestVisibility(target, p, observer, 1))
            cost += penalty;
    }
    cost += edge->data.length;
    return true;
}

// ---- Flee

CConstraintPointToFleePath::CConstraintPointToFleePath() : radius(20.0f * OneMeter()) {
    for (CVector3& p : fleePoints)
        p = kZeroVector;
}

bool CConstraintPointToFleePath::AddFleePoint(const CVector3& point) {
    return Append(fleePoints, fleePointCount, point);
}

bool CConstraintPointToFleePath::AddFleeEntity(CEntity* entity) {
    return Append(fleeEntities, fleeEntityCount, entity);
}

// The result is 1 at the rim of the radius and 1 + strength on the edge itself, with a cubic rise
// between. With radius 20, strength 20 and distance 10, x is 0.5 and the factor 3.5.
float CConstraintPointToFleePath::Factor(const CVector3& q, const CVector3& s,
                                         const CVector3& e) const {
    // A zero radius has no reach, and a zero-length edge is its start point.
    if (!(radius > 0.0f))
        return 1.0f;
    CVector3 d = e - s;
    float length = Length(d);
    CVector3 closest = s;
    if (length > 0.0f) {
        // Dividing by the length once makes t a distance along the edge, hence the clamp to length
        // and the later t / length. For s (0,0,0), e (10,0,0) and q (4,3,0), t is 4, the closest
        // point (4,0,0) and the distance 3.
        float t = DotProduct(q - s, d) / length;
        t = t < 0.0f ? 0.0f : (t > length ? length : t);
        closest = s + (t / length) * d;
    }
    float distance = Length(q - closest);
    if (distance > radius)
        return 1.0f;
    float x = (radius - distance) / radius;
    return 1.0f + strength * x * x * x;
}

// Factors multiply instead of adding: two flee points at factor 3.5 make the edge 12.25 times as
// dear. A zero-length edge stays at cost 0 whatever is near.
bool CConstraintPointToFleePath::GetEdgeCost(CEntity*, CGraphEdge* edge, float& cost) {
    const CVector3& s = edge->source->data.position;
    const CVector3& e = edge->target->data.position;
    cost = edge->data.length;
    for (uint32_t i = 0, n = Bounded(fleePointCount, kMaxFlee); i < n; ++i)
        cost *= Factor(fleePoints[i], s, e);
    for (uint32_t i = 0, n = Bounded(fleeEntityCount, kMaxFlee); i < n; ++i)
        cost *= Factor(fleeEntities[i]->GetPosition(), s, e);
    return true;
}

// ---- Creation by name

CConstraint* CreateConstraint(const char* className) {
    // The caller receives a fresh object from new and has to delete it. A class registered without
    // a factory gives null like an unknown name.
    const CConstraintClassInfo* info = static_cast<const CConstraintClassInfo*>(
        FindClassInfo(CConstraintClassInfo::Registry(), className));
    return info && info->HasFactory() ? info->GetFactory()() : nullptr;
}

} // namespace Zelm
