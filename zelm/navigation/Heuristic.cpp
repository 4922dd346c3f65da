/*
 * Supplies two A* estimates and creates heuristics by class name. Each class registers its factory
 * through a static class info, and CreateHeuristic finds that info and calls it, so the caller
 * owns the new object.
 */
#include "zelm/navigation/Heuristic.h"

#include "zelm/navigation/SpatialGraph.h"

namespace Zelm {

namespace {
CHeuristic* CreateEuclidian() {
    return new CHeuristicEuclidianDistance;
}
CHeuristic* CreateZero() {
    return new CZeroHeuristic;
}
} // namespace

CHeuristicClassInfo CHeuristicEuclidianDistance::s_classInfo("CHeuristicEuclidianDistance",
                                                             CreateEuclidian);
CHeuristicClassInfo CZeroHeuristic::s_classInfo("CZeroHeuristic", CreateZero);

bool CHeuristicEuclidianDistance::Estimate(CEntity*, CGraphVertex* vertex, CGraphVertex* goal,
                                           float& h) {
    // Both vertices must be non-null. Positions (0, 0, 0) and (3, 0, 4) give h = 5.
    h = Length(goal->data.position - vertex->data.position);
    return true;
}

bool CZeroHeuristic::Estimate(CEntity*, CGraphVertex*, CGraphVertex*, float& h) {
    h = 0.0f;
    return true;
}

CHeuristic* CreateHeuristic(const char* className) {
    const CHeuristicClassInfo* info = static_cast<const CHeuristicClassInfo*>(
        FindClassInfo(CHeuristicClassInfo::Registry(), className));
    return info && info->HasFactory() ? info->GetFactory()() : nullptr;
}

} // namespace Zelm
