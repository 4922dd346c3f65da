#pragma once
#include "zelm/core/Entity.h"

namespace Zelm {

class CConstraint;
class CGraphEdge;

// An entity that governs how some graph edges are crossed; A* asks it instead of the
// search's constraint for the edges it holds.
class CPathObject : public CEntity {
public:
    using CEntity::CEntity;

    // False: traverser may not cross edge. By default the constraint prices the edge.
    virtual bool CanTraverse(CEntity* traverser, CGraphEdge* edge, CConstraint* constraint,
                             float& cost);
};

} // namespace Zelm
