/*
 * Each check reads the class ids held in static class infos and creates no object, so it can give
 * a meaningful answer only after static initialization has run. A single unregistered class makes
 * its whole group false, without telling which one it was.
 */
#include "zelm/agents/ModuleChecks.h"

#include "zelm/agents/AttackNNAgent.h"
#include "zelm/agents/EntityManager.h"
#include "zelm/agents/FleeAgent.h"
#include "zelm/agents/FollowerAgent.h"
#include "zelm/agents/GotoAgent.h"
#include "zelm/agents/HideAgent.h"
#include "zelm/agents/PathWayAgent.h"
#include "zelm/agents/ShooterAgent.h"
#include "zelm/agents/SoundManager.h"
#include "zelm/agents/WanderAgent.h"
#include "zelm/navigation/PathFinder.h"

namespace Zelm {

namespace {

// N is deduced from the array, so a class added to a list below is checked without a count to
// update.
template <std::size_t N> bool AllRegistered(const CClassInfo* const (&infos)[N]) {
    for (const CClassInfo* info : infos)
        if (info->classId == -1)
            return false;
    return true;
}

} // namespace

bool CheckAgentClassesRegistered() {
    const CClassInfo* const infos[] = {
        &CGotoAgent::s_classInfo,    &CWanderAgent::s_classInfo,   &CShooterAgent::s_classInfo,
        &CPathWayAgent::s_classInfo, &CHideAgent::s_classInfo,     &CFollowerAgent::s_classInfo,
        &CFleeAgent::s_classInfo,    &CAttackNNAgent::s_classInfo,
    };
    return AllRegistered(infos);
}

bool CheckPathFinderClassRegistered() {
    return CPathFinder::s_classInfo.classId != -1;
}

bool CheckPerceptionClassesRegistered() {
    const CClassInfo* const infos[] = {&CSoundManager::s_classInfo, &CEntityManager::s_classInfo};
    return AllRegistered(infos);
}

} // namespace Zelm
