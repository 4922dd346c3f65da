/*
 * Checks what installing a host callback table sets up and how the library then works through it:
 * the parameter block, the ray and visibility adaptors, debug drawing, and the lists of entity
 * callbacks. The LibraryTest cases expect an installed library and share one FakeHost, whose
 * counters are reset around each test. The LibraryProcess cases need the state before a first
 * installation, so each runs its body in a child process and reports through the exit code.
 */
#include "zelm/core/Library.h"
#include "tests/support/FakeHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace Zelm;
using TestSupport::FakeHost;

namespace {

class LibraryTest : public ::testing::Test {
protected:
    // The reset runs on both sides of a test because the host is one shared object: counts left by
    // earlier code must not enter these checks, nor these counts later ones.
    void SetUp() override { FakeHost::Get().ResetCounters(); }
    void TearDown() override { FakeHost::Get().ResetCounters(); }
    static FakeHost& host() { return FakeHost::Get(); }
};

TEST_F(LibraryTest, InstallationBuildsTheParameterBlock) {
    ASSERT_TRUE(IsLibraryInitialized());
    const LibraryParameters& p = GetLibraryParameters();
    EXPECT_EQ(p.maxEntities, host().table.maxEntities);
    EXPECT_EQ(p.maxWorlds, 1u);
    EXPECT_EQ(p.reserved7, 1u);
    EXPECT_EQ(p.allocate, host().table.allocate);
    EXPECT_EQ(p.free, host().table.free);
    EXPECT_EQ(p.readFile, host().table.readFile);
    // The ray cast is the one word here that is not passed through: callers get the library's
    // adaptor, which turns the host's distance into a fraction, point and normal.
    EXPECT_EQ(p.rayCast, &RayCastAdaptor);
    // The library keeps its own copy of the table, so the address differs while the entries agree.
    EXPECT_NE(GetHostCallbacks(), &host().table);
    EXPECT_EQ(GetHostCallbacks()->clock, host().table.clock);
    ASSERT_NE(GetGlobalEntityPool(), nullptr);
    EXPECT_EQ(GetGlobalEntityPool()->Capacity(), host().table.maxEntities);
    EXPECT_EQ(GetRootAllocator(), &GetCallbackAllocator());
}

TEST_F(LibraryTest, InstallationRefusesATableWithoutARequiredWord) {
    const AiPlatformCallbacks* before = GetHostCallbacks();
    for (int missing = 0; missing < 5; ++missing) {
        // A fresh copy on each pass, so exactly one required entry is missing at a time.
        AiPlatformCallbacks t = host().table;
        switch (missing) {
        case 0:
            t.allocate = nullptr;
            break;
        case 1:
            t.free = nullptr;
            break;
        case 2:
            t.rayCast = nullptr;
            break;
        case 3:
            t.isSegmentFree = nullptr;
            break;
        case 4:
            t.isSweptSegmentFree = nullptr;
            break;
        }
        // A marker value: if a refused table were partly applied, the parameter block would show 7
        // afterwards.
        t.maxEntities = 7;
        EXPECT_FALSE(InstallHostInterface(&t)) << missing;
    }
    EXPECT_FALSE(InstallHostInterface(nullptr));
    EXPECT_EQ(GetHostCallbacks(), before);
    EXPECT_EQ(GetLibraryParameters().maxEntities, host().table.maxEntities);
}

TEST_F(LibraryTest, ASecondInstallationNeverOrphansAnArena) {
    // Nothing lent yet: the table may be handed over again.
    ASSERT_TRUE(InstallHostInterface(&host().table));
    CArenaAllocator arena(256, &GetCallbackAllocator(), 0);
    void* block = nullptr;
    // Alloc returns the allocator that served the request, so this proves the block came from the
    // arena and not from its parent.
    ASSERT_EQ(arena.Alloc(16, &block), &arena);
    SetAllocatingAllocator(&arena);
    // Installation is refused while the arena is the allocating allocator, and the refusal must
    // leave that setting alone.
    EXPECT_FALSE(InstallHostInterface(&host().table));
    EXPECT_EQ(GetAllocatingAllocator(), &arena);
    // The arena is a local object, so the global pointer has to be moved off it before the test
    // returns.
    SetAllocatingAllocator(&GetCallbackAllocator());
    // The arena is still the callback allocator's child: its block never reaches the host.
    LibraryFree(block);
    EXPECT_EQ(host().lastOwner, &arena);
    EXPECT_EQ(host().strayFrees, 0u);
}

TEST_F(LibraryTest, Adaptors) {
    // The host answers with a distance, and a distance equal to the segment length means a miss.
    // Halfway, 5 of 10 gives fraction 0.5 and point (0, 0, 5). A miss gives fraction 1, the end
    // point and a zero normal. A zero-length segment counts as a miss whatever the host answers,
    // which also avoids dividing by zero.
    struct Case {
        const char* name;
        CVector3 from, to;
        float hostDistance; // < 0: the host answers the segment length
        float fraction;
        CVector3 point, normal;
    } cases[] = {
        {"nothing hit", {0, 0, 0}, {0, 0, 10}, -1, 1.0f, {0, 0, 10}, {0, 0, 0}},
        {"hit halfway", {0, 0, 0}, {0, 0, 10}, 5, 0.5f, {0, 0, 5}, {0, 1, 0}},
        {"hit at start", {1, 2, 3}, {1, 2, 7}, 0, 0.0f, {1, 2, 3}, {0, 1, 0}},
        {"zero length", {4, 4, 4}, {4, 4, 4}, 0, 1.0f, {4, 4, 4}, {0, 0, 0}},
        {"zero length, host answers non-zero", {4, 4, 4}, {4, 4, 4}, 2, 1.0f, {4, 4, 4}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        host().forceRay = true;
        // The host offers this same normal in all cases, so a zero normal in a result comes from
        // the adaptor and not from the host.
        host().forcedNormal = CVector3(0, 1, 0);
        host().forcedDistance = c.hostDistance < 0 ? Length(c.to - c.from) : c.hostDistance;
        CRayCastResult r;
        GetLibraryParameters().rayCast(c.from, c.to, nullptr, r, 1);
        EXPECT_FLOAT_EQ(r.fraction, c.fraction) << c.name;
        EXPECT_EQ(r.point, c.point) << c.name;
        EXPECT_EQ(r.normal, c.normal) << c.name;
    }
    // CastRay gives the distance along a unit direction.
    host().forcedDistance = 2.5f;
    EXPECT_FLOAT_EQ(CastRay(CVector3(0, 0, 0), CVector3(1, 0, 0), nullptr, 2, 10.0f), 2.5f);
    host().forcedDistance = 10.0f;
    // A miss returns the full length asked for, so a caller cannot tell it from a hit at the very
    // end of the ray.
    EXPECT_FLOAT_EQ(CastRay(CVector3(0, 0, 0), CVector3(1, 0, 0), nullptr, 2, 10.0f), 10.0f);
    host().forcedDistance = 2.5f;
    // With a length of zero the answer is 0, even though the host would still report 2.5.
    EXPECT_EQ(CastRay(CVector3(0, 0, 0), CVector3(1, 0, 0), nullptr, 2, 0.0f), 0.0f);

    // Visibility and passability answer from the host's geometry; width becomes a radius.
    host().boxes.push_back({CVector3(4, -1, -1), CVector3(5, 1, 1)});
    EXPECT_FALSE(TestVisibility(CVector3(0, 0, 0), CVector3(10, 0, 0), nullptr, 1));
    EXPECT_TRUE(TestVisibility(CVector3(0, 0, 2), CVector3(10, 0, 2), nullptr, 1));
    // Width 2.2 becomes radius 1.1, more than the gap of 1, so the way is blocked. Width 1.8
    // becomes 0.9 and fits.
    EXPECT_FALSE(TestPassability(CVector3(0, 0, 2), CVector3(10, 0, 2), nullptr, 1, 2.2f));
    EXPECT_FLOAT_EQ(host().lastRadius, 1.1f);
    EXPECT_TRUE(TestPassability(CVector3(0, 0, 2), CVector3(10, 0, 2), nullptr, 1, 1.8f));

    // Debug lines reach the host's drawLine.
    DrawDebugLine(CVector3(1, 2, 3), CVector3(4, 5, 6), 255, 0, 10);
    ASSERT_EQ(host().lines.size(), 1u);
    EXPECT_EQ(host().lines[0].to, CVector3(4, 5, 6));
    EXPECT_EQ(host().lines[0].b, 10);
    DrawDebugCross(CVector3(7, 8, 9), 1, 2, 3);
    ASSERT_EQ(host().crosses.size(), 1u);
    EXPECT_EQ(host().crosses[0].at, CVector3(7, 8, 9));
    EXPECT_EQ(host().crosses[0].g, 2);

    // Without a check-point callback every point passes.
    EXPECT_TRUE(CheckPointWithHost(CVector3(0, 0, 0)));
    SetCheckPointCallback([](const float* p) { return p[1] > 0.0f; });
    EXPECT_FALSE(CheckPointWithHost(CVector3(0, -1, 0)));
    EXPECT_TRUE(CheckPointWithHost(CVector3(0, 1, 0)));
    // Null restores the default: the point refused a moment ago now passes.
    SetCheckPointCallback(nullptr);
    EXPECT_TRUE(CheckPointWithHost(CVector3(0, -1, 0)));
}

std::string g_calls;
// The user pointer carries a short text, so the string built up shows which entries ran and in
// what order.
void Record(CEntity*, void* user) {
    g_calls += static_cast<const char*>(user);
}
// Takes the same user pointer as Record but adds a star, so the log tells the two functions apart
// when their user data is equal.
void RecordOther(CEntity*, void* user) {
    g_calls += "*";
    g_calls += static_cast<const char*>(user);
}

TEST_F(LibraryTest, EntityCallbackLists) {
    static const char* const names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k",
                                        "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v",
                                        "w", "x", "y", "z", "A", "B", "C", "D", "E", "F", "G"};
    // The list must start without arrays, because the first add below is expected to allocate and
    // to release nothing.
    ClearEntityCallbacks();
    std::string expected;
    const std::size_t word = sizeof(EntityCallbackFn);
    // 33 is the smallest count that reaches the growth at index 32. It must match the length of
    // names, since the removal loop at the end walks the whole array.
    for (std::size_t i = 0; i < 33; ++i) {
        std::size_t allocations = host().hookAllocations, releases = host().hookReleases;
        host().largestRequest = 0;
        ASSERT_TRUE(AddEntityAddedCallback(nullptr, Record, const_cast<char*>(names[i])));
        expected += names[i];
        // Room for 16 at the first add, then the capacity doubles: both arrays are made
        // anew and the old ones released.
        const bool grows = i == 0 || i == 16 || i == 32;
        // Allocations come in pairs, as the functions and their user pointers sit in separate
        // arrays. An add that does not grow must not touch the host's allocator at all.
        EXPECT_EQ(host().hookAllocations, allocations + (grows ? 2 : 0)) << i;
        EXPECT_EQ(host().hookReleases, releases + (grows && i != 0 ? 2 : 0)) << i;
        if (grows) {
            // The request is the new capacity times the pointer size: 16, 32 and 64 words at
            // indices 0, 16 and 32.
            EXPECT_EQ(host().largestRequest, (i == 0 ? 16 : i * 2) * word) << i;
        }
    }
    // The growths kept the order.
    g_calls.clear();
    NotifyEntityAdded(nullptr);
    EXPECT_EQ(g_calls, expected);

    // A pair listed twice: removal takes the first only; a mere function match is no match.
    static char x[] = "x";
    AddEntityRemovedCallback(nullptr, Record, x);
    AddEntityRemovedCallback(nullptr, RecordOther, x);
    AddEntityRemovedCallback(nullptr, Record, x);
    EXPECT_FALSE(RemoveEntityRemovedCallback(nullptr, Record, const_cast<char*>(names[0])));
    EXPECT_TRUE(RemoveEntityRemovedCallback(nullptr, Record, x));
    g_calls.clear();
    NotifyEntityRemoved(nullptr);
    // The list was Record, RecordOther, Record. Taking out the first leaves "*x" then "x"; had the
    // last one gone instead, the result would be "x*x".
    EXPECT_EQ(g_calls, "*xx");
    EXPECT_TRUE(RemoveEntityRemovedCallback(nullptr, Record, x));
    EXPECT_TRUE(RemoveEntityRemovedCallback(nullptr, RecordOther, x));
    EXPECT_FALSE(RemoveEntityRemovedCallback(nullptr, Record, x));

    // Removes from the front each time, so the remaining entries have to stay findable. It also
    // leaves the shared list empty for later tests.
    for (const char* n : names)
        EXPECT_TRUE(RemoveEntityAddedCallback(nullptr, Record, const_cast<char*>(n)));
    g_calls.clear();
    NotifyEntityAdded(nullptr);
    EXPECT_EQ(g_calls, "");
}

// These need a process in which the library was never installed: each runs in a child.
TEST(LibraryProcess, DefaultBlockRefusedTablesAndOptionalDrawing) {
    // In this style the child starts the test program afresh instead of continuing from a fork, so
    // it does not inherit an installation made by an earlier test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Checks are gathered in one flag because a failed expectation inside the child would not
    // reach the parent; the exit code does. The order matters: defaults are read first, then a
    // refused table must leave them unchanged, and then a table without drawing entries is
    // accepted and drawing does nothing. _Exit ends the child without running static destructors.
    EXPECT_EXIT(
        {
            FakeHost& h = FakeHost::Raw();
            const LibraryParameters& p = GetLibraryParameters();
            bool ok = !IsLibraryInitialized() && !GetHostCallbacks() && !GetAllocatingAllocator() &&
                      p.maxEntities == 100 && p.maxWorlds == 1 && p.reserved7 == 1 && !p.clock &&
                      !p.allocate && !p.rayCast && !p.drawLine && !p.readFile;
            AiPlatformCallbacks t = h.table;
            t.isSweptSegmentFree = nullptr;
            ok = ok && !InstallHostInterface(&t) && !IsLibraryInitialized() &&
                 !GetHostCallbacks() && GetLibraryParameters().maxEntities == 100;
            // The drawing words are optional.
            t = h.table;
            t.drawLine = nullptr;
            t.drawCross = nullptr;
            ok = ok && InstallHostInterface(&t) && IsLibraryInitialized();
            DrawDebugLine(CVector3(0, 0, 0), CVector3(1, 1, 1), 1, 2, 3);
            DrawDebugCross(CVector3(0, 0, 0), 1, 2, 3);
            ok = ok && h.lines.empty() && h.crosses.empty();
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(LibraryProcess, InitializationReportsItsFailedAllocations) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Installation allocates the child list and its nodes, then the world table, the entity
    // pool and its nodes: let each of the last three fail in turn.
    for (long served : {2, 3, 4}) {
        // The value is the number of allocations that succeed before one fails: 2 fails the world
        // table, 3 the entity pool, 4 the pool's nodes. After each failure the library must still
        // count as uninitialized, and a second attempt with the limit lifted must succeed in full,
        // so nothing half built may stand in its way. Each value gets its own child, as a
        // successful installation would spoil the next round.
        EXPECT_EXIT(
            {
                FakeHost& h = FakeHost::Raw();
                h.failAfter = served;
                bool ok = !InstallHostInterface(&h.table) && !IsLibraryInitialized();
                h.failAfter = -1;
                ok = ok && InstallHostInterface(&h.table) && IsLibraryInitialized() &&
                     GetWorldTable() && GetGlobalEntityPool() &&
                     GetGlobalEntityPool()->Capacity() == h.table.maxEntities;
                std::_Exit(ok ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << served;
    }
}

} // namespace
