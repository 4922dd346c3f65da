/*
 * Checks how a table of named heap items grows, finds names and deletes what it holds. Items go in
 * through a helper that makes room before it appends, the fake host refuses allocations on demand,
 * and a static counter raised by the item's destructor shows what the table has deleted.
 */
#include "zelm/core/NamedItemTable.h"
#include "tests/support/FakeHost.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace Zelm;
using TestSupport::FakeHost;

namespace {

struct Item : CBaseObject {
    explicit Item(const char* text) { std::snprintf(name, sizeof name, "%s", text); }
    ~Item() override { ++s_deleted; }
    char name[16];
    static int s_deleted;
};
int Item::s_deleted = 0;

class NamedItemTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        host().ResetCounters();
        Item::s_deleted = 0;
    }
    void TearDown() override { host().ResetCounters(); }
    static FakeHost& host() { return FakeHost::Get(); }
    // The item is created only after MakeRoom answers true, so a refused growth leaves no item
    // without an owner.
    static bool Add(CNamedItemTable<Item>& table, const char* name) {
        if (!table.MakeRoom())
            return false;
        table.Append(new Item(name));
        return true;
    }
};

TEST_F(NamedItemTableTest, DoublesFromEightAndFindsTheFirstOfANameIgnoringCase) {
    {
        CNamedItemTable<Item> table;
        EXPECT_EQ(table.GetCapacity(), 8u);
        for (int i = 0; i < 17; ++i)
            ASSERT_TRUE(Add(table, ("Item" + std::to_string(i)).c_str()));
        EXPECT_EQ(table.GetCount(), 17u);
        // Two doublings: 8 to 16 for the ninth item, 16 to 32 for the seventeenth.
        EXPECT_EQ(table.GetCapacity(), 32u);
        ASSERT_TRUE(Add(table, "item3"));
        // Indexes 3 and 17 both match here, and the lower one wins.
        EXPECT_EQ(table.Find("ITEM3"), table.Get(3));
        EXPECT_EQ(table.Find("item16"), table.Get(16));
        EXPECT_EQ(table.Find("Item17"), nullptr);
        EXPECT_EQ(table.Find(nullptr), nullptr);
        EXPECT_EQ(table.Get(18), nullptr);
    }
    // The table has left its scope: 17 items and the duplicate make 18 deletions.
    EXPECT_EQ(Item::s_deleted, 18);
}

TEST_F(NamedItemTableTest, AFailedGrowthLeavesTheTableAsItWas) {
    // With 0 the next host allocation fails, and -1 lifts the limit. The table therefore starts
    // without an array and gets its first 8 slots from a later MakeRoom.
    host().failAfter = 0;
    CNamedItemTable<Item> table;
    EXPECT_EQ(table.GetCapacity(), 0u);
    EXPECT_FALSE(table.MakeRoom());
    host().failAfter = -1;
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(Add(table, ("Item" + std::to_string(i)).c_str()));
    EXPECT_EQ(table.GetCapacity(), 8u);
    host().failAfter = 0;
    EXPECT_FALSE(table.MakeRoom());
    host().failAfter = -1;
    EXPECT_EQ(table.GetCount(), 8u);
    EXPECT_EQ(table.GetCapacity(), 8u);
    EXPECT_STREQ(table.Find("item7")->name, "Item7");
    table.Clear();
    EXPECT_EQ(Item::s_deleted, 8);
    EXPECT_EQ(table.GetCount(), 0u);
    EXPECT_EQ(table.Find("Item0"), nullptr);
}

} // namespace
