#include "zelm/agents/ModuleChecks.h"

#include "zelm/agents/EntityManager.h"
#include "zelm/agents/SoundManager.h"
#include "zelm/navigation/PathFinder.h"

namespace Zelm {

namespace {

template <std::size_t N> bool AllRegistered(const CClassInfo* const (&infos)[N]) {
    for (const CClassInfo* info : infos)
        if (info->classId == -1)
            return false;
    return true;
}

} // namespace

bool CheckPathFinderClassRegistered() {
    return CPathFinder::s_classInfo.classId != -1;
}

bool CheckPerceptionClassesRegistered() {
    const CClassInfo* const infos[] = {&CSoundManager::s_classInfo, &CEntityManager::s_classInfo};
    return AllRegistered(infos);
}

} // namespace Zelm
