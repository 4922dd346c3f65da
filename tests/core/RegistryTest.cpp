/*
 * Pins down how a class registry gives out ids and bits. Register takes a class record, a name, a
 * factory and a bit counter shared between calls; it answers the slot index, which is also the
 * record's classId, or -1 when no slot is left. A registry made for a family has slots set aside
 * by name, and some names have a bit set aside too. Other classes get the next slot or bit, so for
 * them the order of the Register calls decides the result.
 */
#include "zelm/core/ClassInfo.h"
#include "zelm/core/ClassOrder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Zelm;

namespace {

// The tests use these two only for their addresses, which tell one registration from another.
void FactoryA() {}
void FactoryB() {}

TEST(Registry, DuplicateNameReplacesInPlace) {
    CClassRegistry registry;
    CClassBits bits;
    CClassInfo first, other, second;
    EXPECT_EQ(registry.Register(&first, "Alpha", FactoryA, nullptr, 0, false, bits), 0);
    EXPECT_EQ(registry.Register(&other, "Beta", nullptr, nullptr, 0, false, bits), 1);
    // The third call answers 0, not 2: the name is already in slot 0, so the new record takes that
    // slot over and the count stays 2.
    EXPECT_EQ(registry.Register(&second, "Alpha", FactoryB, nullptr, 0, false, bits), 0);
    EXPECT_EQ(registry.Count(), 2);
    EXPECT_EQ(FindClassInfo(registry, "Alpha"), &second);
    EXPECT_EQ(second.classId, 0);
    EXPECT_EQ(second.factory, &FactoryB);
    EXPECT_FALSE(FindClassInfo(registry, "Beta")->HasFactory());
}

TEST(Registry, NamesAreCaseSensitiveAndTheTableHoldsTwoHundredFiftySix) {
    CClassRegistry registry;
    CClassBits bits;
    // 256 records fill the table, one is refused and the last replaces an existing name.
    std::vector<CClassInfo> infos(258);
    std::vector<std::string> names;
    for (int i = 0; i < 258; ++i)
        names.push_back("Class" + std::to_string(i));
    // The names are all built before this loop, so the vector no longer grows and cannot move
    // strings whose c_str() pointers have been handed over.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(registry.Register(&infos[i], names[i].c_str(), FactoryA, nullptr, 0, false, bits),
                  i);
    EXPECT_EQ(registry.Register(&infos[256], "Class256", FactoryA, nullptr, 0, false, bits), -1);
    EXPECT_EQ(infos[256].classId, -1);
    EXPECT_EQ(FindClassInfo(registry, "Class256"), nullptr);
    EXPECT_EQ(registry.Count(), 256);
    EXPECT_EQ(registry.At(-1), nullptr);
    // A full table still replaces an existing name.
    EXPECT_EQ(registry.Register(&infos[257], "Class7", FactoryB, nullptr, 0, false, bits), 7);

    CClassRegistry small;
    CClassInfo lower, upper;
    small.Register(&lower, "cgotoagent", FactoryA, nullptr, 0, false, bits);
    small.Register(&upper, "CGotoAgent", FactoryA, nullptr, 0, false, bits);
    EXPECT_EQ(small.Count(), 2);
    EXPECT_EQ(FindClassInfo(small, "CGotoAgent"), &upper);
    EXPECT_EQ(FindClassInfo(small, "CGOTOAGENT"), nullptr);
}

TEST(Registry, ClassBitsAndDefaultMask) {
    CClassRegistry registry;
    CClassBits bits;
    std::vector<CClassInfo> infos(34);
    std::vector<std::string> names;
    for (int i = 0; i < 34; ++i)
        names.push_back("Bit" + std::to_string(i));
    // The wants-bit flag counts only when it is exactly 1.
    registry.Register(&infos[0], names[0].c_str(), FactoryA, nullptr, 2, true, bits);
    EXPECT_EQ(infos[0].classBit, 0u);
    // Bit 0 is in the mask although no class has received it. A class without a bit adds nothing,
    // even when its default argument is true.
    EXPECT_EQ(bits.defaultMask, 1u);
    // Class i gets 1 << i, from 2 up to the top bit of a 32-bit word. Only class 3 asks to be in
    // the default mask, which adds 8.
    for (int i = 1; i <= 31; ++i) {
        registry.Register(&infos[i], names[i].c_str(), FactoryA, nullptr, 1, i == 3, bits);
        EXPECT_EQ(infos[i].classBit, 1u << i) << i;
    }
    // Bits 1 to 31 are taken, so this request gets 0 and its default argument leaves the mask at 1
    // | 8 = 9.
    registry.Register(&infos[32], names[32].c_str(), FactoryA, nullptr, 1, true, bits);
    EXPECT_EQ(infos[32].classBit, 0u);
    EXPECT_EQ(bits.defaultMask, 1u | 8u);
}

TEST(Registry, IsKindOf) {
    // The chain is leaf, left, base, with right as a second child of base. The test of kind
    // follows parent links upwards only, so siblings do not match and a base is not a kind of its
    // child.
    CClassInfo base, left, right, leaf;
    left.parent = &base;
    right.parent = &base;
    leaf.parent = &left;
    EXPECT_TRUE(IsKindOf(&left, &left));
    EXPECT_TRUE(IsKindOf(&leaf, &base));
    EXPECT_FALSE(IsKindOf(&left, &right));
    EXPECT_FALSE(IsKindOf(&base, &left));
    EXPECT_FALSE(IsKindOf(nullptr, &base));
}

TEST(Registry, ProgramOrderFixesClassIds) {
    // A family's registry reserves its slots in program order; a class registered late
    // still takes its reserved slot, and unknown names come after the reserved ones.
    CClassRegistry agents("agent");
    CClassBits bits;
    // The nine reserved slots count before anything registers, yet a reserved name without a
    // record is still not found.
    EXPECT_EQ(agents.Count(), 9);
    EXPECT_EQ(FindClassInfo(agents, "CWanderAgent"), nullptr);
    CClassInfo wander, extra;
    EXPECT_EQ(agents.Register(&wander, "CWanderAgent", FactoryA, nullptr, 0, false, bits), 2);
    // This name has no reserved slot, so it gets the first index after 0 to 8.
    EXPECT_EQ(agents.Register(&extra, "CTestAgent", FactoryA, nullptr, 0, false, bits), 9);
    EXPECT_EQ(FindClassInfo(agents, "CWanderAgent"), &wander);
    EXPECT_EQ(agents.At(0), nullptr);

    // Bits go to the bit-carrying classes in their program order, whoever registers first.
    EXPECT_EQ(ReserveClassBit("CEntityManager"), 8u);
    // The earlier request for 8 has not used up the lower bits: the answer depends on the name,
    // not on the order of the calls.
    EXPECT_EQ(ReserveClassBit("CPathFinder"), 2u);
    EXPECT_EQ(ReserveClassBit("CSoundManager"), 4u);
    EXPECT_EQ(ReserveClassBit("CGotoAgent"), 0u);

    // A bit-carrying class takes its reserved bit when it registers, whatever came before.
    CClassRegistry services("service");
    CClassInfo entityManager, pathFinder;
    services.Register(&entityManager, "CEntityManager", FactoryA, nullptr, 1, true, bits);
    EXPECT_EQ(entityManager.classBit, 8u);
    // The reserved bit 8 is not drawn from the running counter, which stays at 1.
    EXPECT_EQ(bits.lastBit, 1u);
    EXPECT_EQ(bits.defaultMask, 1u | 8u);
    // With a wants-bit argument of 0 the class gets no bit, although 2 is reserved for its name.
    services.Register(&pathFinder, "CPathFinder", FactoryA, nullptr, 0, false, bits);
    EXPECT_EQ(pathFinder.classBit, 0u);
}

} // namespace
