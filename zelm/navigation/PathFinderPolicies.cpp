/*
 * Fills four registries, one for each function signature, with the path finder's named policies
 * during static initialisation. The typed Register functions share one helper that writes name and
 * function into the caller's record and then enters the record's address. Records must therefore
 * live as long as the registries, and a later change to a record shows through its entry. Further
 * policies can be added through the same functions, and one with a name already present replaces
 * the earlier entry.
 */
#include "zelm/navigation/PathFinderPolicies.h"

#include "zelm/navigation/PathFinder.h"

namespace Zelm {

namespace {
// The record is filled first because Enter compares its name. If the registry is full the record
// is filled but not entered. Reusing an entered record for a second name renames its first entry.
template <class Fn>
bool Register(PolicyRegistry<Fn>& registry, PolicyRecord<Fn>& record, const char* name, Fn fn) {
    // strncpy writes no terminator when the name fills the space, hence the next line. A name of
    // 300 characters is cut to 255, so two names that differ only after that share one entry.
    std::strncpy(record.name, name ? name : "", sizeof record.name - 1);
    record.name[sizeof record.name - 1] = '\0';
    record.function = fn;
    return registry.Enter(&record);
}
} // namespace

// Built at the first call, so a registration made during another file's static initialisation
// finds the registry ready.
PolicyRegistry<CheckFunction>& GetCheckFunctionRegistry() {
    static PolicyRegistry<CheckFunction> registry;
    return registry;
}
PolicyRegistry<FindVertexFunction>& GetFindVertexFunctionRegistry() {
    static PolicyRegistry<FindVertexFunction> registry;
    return registry;
}
// Each registry has its own 16 places; the built-in policies take six of them here.
PolicyRegistry<CanGoFunction>& GetCanGoFunctionRegistry() {
    static PolicyRegistry<CanGoFunction> registry;
    return registry;
}
PolicyRegistry<MoveFunction>& GetMoveFunctionRegistry() {
    static PolicyRegistry<MoveFunction> registry;
    return registry;
}

bool RegisterCheckFunction(CheckFunctionRecord& record, const char* name, CheckFunction fn) {
    return Register(GetCheckFunctionRegistry(), record, name, fn);
}
bool RegisterFindVertexFunction(FindVertexFunctionRecord& record, const char* name,
                                FindVertexFunction fn) {
    return Register(GetFindVertexFunctionRegistry(), record, name, fn);
}
bool RegisterCanGoFunction(CanGoFunctionRecord& record, const char* name, CanGoFunction fn) {
    return Register(GetCanGoFunctionRegistry(), record, name, fn);
}
bool RegisterMoveFunction(MoveFunctionRecord& record, const char* name, MoveFunction fn) {
    return Register(GetMoveFunctionRegistry(), record, name, fn);
}

// The sixteen built-in policies, in registration order.
namespace {
// Defined ahead of g_registered, whose initialiser fills them: objects in one file are initialised
// in order of definition.
CheckFunctionRecord g_simpleStopCondition, g_simpleCheck, g_complexCheck;
FindVertexFunctionRecord g_nearestVertex, g_locallyVisibleVertex, g_nearestVertexOpt;
CanGoFunctionRecord g_visibleGo, g_alwaysGo, g_visibleWithoutHoleGo, g_visibilityCheck, g_holeCheck,
    g_noCheck;
MoveFunctionRecord g_visibleMove, g_invisibleMove, g_visibleAvoidDynMove, g_stopAndRelaunchPath;

// The variable exists to run the lambda once at start-up. It is true whatever the registrations
// return.
const bool g_registered = [] {
    RegisterCheckFunction(g_simpleStopCondition, "SimpleStopCondition",
                          CPathFinder::SimpleStopCondition);
    RegisterFindVertexFunction(g_nearestVertex, "NearestVertex", CPathFinder::NearestVertex);
    RegisterFindVertexFunction(g_locallyVisibleVertex, "LocallyVisibleVertex",
                               CPathFinder::LocallyVisibleVertex);
    RegisterFindVertexFunction(g_nearestVertexOpt, "NearestVertexOpt",
                               CPathFinder::NearestVertexOpt);
    RegisterCanGoFunction(g_visibleGo, "VisibleGo", CPathFinder::VisibleGo);
    RegisterCanGoFunction(g_alwaysGo, "AlwaysGo", CPathFinder::AlwaysGo);
    RegisterCanGoFunction(g_visibleWithoutHoleGo, "VisibleWithoutHoleGo",
                          CPathFinder::VisibleWithoutHoleGo);
    RegisterCheckFunction(g_simpleCheck, "SimpleCheck", CPathFinder::SimpleCheck);
    RegisterCheckFunction(g_complexCheck, "ComplexCheck", CPathFinder::ComplexCheck);
    // A record holds one name, so a second name for the same function, as here for VisibleGo and
    // below for AlwaysGo, needs a record of its own.
    RegisterCanGoFunction(g_visibilityCheck, "VisibilityCheck", CPathFinder::VisibleGo);
    RegisterCanGoFunction(g_holeCheck, "HoleCheck", CPathFinder::HoleCheck);
    RegisterCanGoFunction(g_noCheck, "NoCheck", CPathFinder::AlwaysGo);
    RegisterMoveFunction(g_visibleMove, "VisibleMove", CPathFinder::VisibleMove);
    RegisterMoveFunction(g_invisibleMove, "InvisibleMove", CPathFinder::InvisibleMove);
    RegisterMoveFunction(g_visibleAvoidDynMove, "VisibleAvoidDynMove",
                         CPathFinder::VisibleAvoidDynMove);
    RegisterMoveFunction(g_stopAndRelaunchPath, "StopAndRelaunchPath",
                         CPathFinder::StopAndRelaunchPath);
    return true;
}();
} // namespace

} // namespace Zelm
