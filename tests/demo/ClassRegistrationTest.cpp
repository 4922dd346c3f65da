// The demo's classes take the lowest ids of their families, in the program's order, and the AI
// library's classes keep theirs after them.

#include "demo/DefaultClasses.h"
#include "demo/HostServices.h"
#include "zelm/agents/GraphGenerator.h"
#include "zelm/agents/SeedPathObject.h"
#include "zelm/core/ClassInfo.h"
#include "zelm/navigation/PathObject.h"

#include <gtest/gtest.h>

using namespace Zelm;

namespace {

// A class of a family answers its id, when it is registered by then.
void ExpectIdIfRegistered(const CClassRegistry& registry, const char* name, int32_t id) {
    SCOPED_TRACE(name);
    if (const CClassInfo* info = FindClassInfo(registry, name)) {
        EXPECT_EQ(info->classId, id);
    }
}

TEST(ClassRegistrationTest, DemoClassesComeFirstInTheirFamilies) {
    // Action sets: the demo's one.
    const CClassRegistry& sets = CActionSetClassInfo::Registry();
    EXPECT_EQ(CDefaultActionClass::s_classInfo.classId, 0);
    EXPECT_EQ(FindClassInfo(sets, "CDefaultActionClass"), &CDefaultActionClass::s_classInfo);
    EXPECT_TRUE(CDefaultActionClass::s_classInfo.HasFactory());
    EXPECT_EQ(CDefaultActionClass::s_classInfo.parent, nullptr);

    // Entities: the eight path objects, then the default entity class, then the library's.
    const CClassRegistry& entities = CEntityClassInfo::Registry();
    const char* const pathObjects[] = {
        "CBridgePathObject", "CBumperPathObject", "CDoorPathObject",    "CJumpPathObject",
        "CLaserPathObject",  "CLiftPathObject",   "CPhysicsPathObject", "CTeleporterPathObject"};
    for (int i = 0; i < 8; ++i)
        ExpectIdIfRegistered(entities, pathObjects[i], i);
    EXPECT_EQ(CDefaultEntityClass::s_classInfo.classId, 8);
    EXPECT_EQ(FindClassInfo(entities, "CDefaultEntityClass"), &CDefaultEntityClass::s_classInfo);
    EXPECT_EQ(CDefaultEntityClass::s_classInfo.parent, nullptr);
    EXPECT_EQ(CDefaultEntityClass::s_classInfo.classBit, 0u);
    EXPECT_EQ(CPathObject::s_classInfo.classId, 9);
    EXPECT_EQ(CSeedPathObject::s_classInfo.classId, 10);
    EXPECT_GE(entities.Count(), 11);

    // Brains: the soldier brain's slot, then the graph generator's.
    const CClassRegistry& brains = CBrainClassInfo::Registry();
    ExpectIdIfRegistered(brains, "CSoldierBrain", 0);
    ExpectIdIfRegistered(brains, "CGraphGeneratorBrain", 1);
    EXPECT_NE(FindClassInfo(brains, "CGraphGeneratorBrain"), nullptr);

    // Every module of the library registered; the default mask holds bits 1, 2 and 8.
    EXPECT_TRUE(CheckLibraryModulesRegistered());
    EXPECT_EQ(GetDefaultClassMask(), 11u);
}

} // namespace
