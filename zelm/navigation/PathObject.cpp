#include "zelm/navigation/PathObject.h"

#include "zelm/navigation/Constraint.h"

namespace Zelm {

bool CPathObject::CanTraverse(CEntity* traverser, CGraphEdge* edge, CConstraint* constraint,
                              float& cost) {
    return constraint && constraint->GetEdgeCost(traverser, edge, cost);
}

} // namespace Zelm
