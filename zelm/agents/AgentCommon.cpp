/*
 * Turns text into bounded counts for agents and carries a path finder's move over into an agent's
 * own action set.
 */
#include "zelm/agents/AgentCommon.h"

#include "zelm/core/ActionSet.h"
#include "zelm/core/Agent.h"
#include "zelm/core/Library.h"
#include "zelm/navigation/PathBuffer.h"
#include "zelm/navigation/PathFinderInterface.h"

#include <cstdlib>

namespace Zelm {

bool ReadCount(const char* text, long max, uint32_t& out) {
    const long count = std::strtol(text, nullptr, 10);
    // Tested while still signed, so -1 is refused here instead of becoming 4294967295 in the cast.
    if (count < 0 || count > max)
        return false;
    out = static_cast<uint32_t>(count);
    return true;
}

bool ReadEntityCount(const char* text, uint32_t& out) {
    return ReadCount(text, static_cast<long>(GetLibraryParameters().maxEntities), out);
}

bool MoveToward(CAgent& agent, IPathFinder& pathFinder, const CVector3& point, CGraphVertex* vertex,
                uint16_t container) {
    bool moved;
    // The vertex matters only together with a container; otherwise the point alone is the target.
    if (container != CPathTarget::kNoContainer) {
        CPathTarget target(vertex, container);
        moved = pathFinder.FindNextMove(target);
    } else {
        moved = pathFinder.FindNextMove(point);
    }
    if (!moved)
        return false;
    // A found move counts as success even when either side has no action set to merge.
    if (agent.GetActionSet() && pathFinder.GetActionSet())
        agent.GetActionSet()->MergeFrom(*pathFinder.GetActionSet());
    return true;
}

} // namespace Zelm
