#include "zelm/navigation/Constraint.h"

#include "zelm/navigation/SpatialGraph.h"

namespace Zelm {

namespace {
CConstraint* CreateShortestPath() {
    return new CConstraintShortestPath;
}
} // namespace

CConstraintClassInfo CConstraint::s_classInfo("CConstraint", nullptr);
CConstraintClassInfo CConstraintShortestPath::s_classInfo("CConstraintShortestPath",
                                                          CreateShortestPath,
                                                          &CConstraint::s_classInfo);

bool CConstraintShortestPath::GetEdgeCost(CEntity*, CGraphEdge* edge, float& cost) {
    cost = edge->data.length;
    return true;
}

CConstraint* CreateConstraint(const char* className) {
    const CConstraintClassInfo* info = static_cast<const CConstraintClassInfo*>(
        FindClassInfo(CConstraintClassInfo::Registry(), className));
    return info && info->HasFactory() ? info->GetFactory()() : nullptr;
}

} // namespace Zelm
