/*
 * Exercises the configuration tree node and its helpers on small trees built in memory. Nodes are
 * added through AddConfigNode or AddChild, then looked up, copied, made to fail on allocation, or
 * fed to a reader object. Deep comparisons go through a text form of the whole tree. The fake host
 * is shared state: its failure switch and release counter drive the allocation test, so a test
 * that arms the switch has to disarm it.
 */
#include "zelm/core/ConfigNode.h"
#include "tests/support/FakeHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Zelm;

namespace {

class ConfigNodeTest : public ::testing::Test {
protected:
    void SetUp() override { TestSupport::FakeHost::Get().ResetCounters(); }
};

std::string Dump(const CConfigNode& n) {
    std::string s = std::string(n.GetTag() ? n.GetTag() : "-") + ":" +
                    (n.GetName() ? n.GetName() : "-") + "=" + (n.GetValue() ? n.GetValue() : "-");
    if (n.GetChildCount()) {
        s += "{";
        for (uint32_t i = 0; i < n.GetChildCount(); ++i)
            s += Dump(*n.GetChildAt(i)) + ";";
        s += "}";
    }
    return s;
}

TEST_F(ConfigNodeTest, LookupsIgnoreCaseAndSeeTheFirstChild) {
    CConfigNode root;
    AddConfigNode(&root, nullptr, "MaxEntity", "40");
    AddConfigNode(&root, nullptr, "MaxEntity", "50");
    // The second argument is the name and the third the tag, so this is an Entity named Walker.
    // FindChild takes them the other way round, tag first.
    AddConfigNode(&root, "Walker", "Entity", nullptr);
    AddConfigNode(&root, nullptr, "Entity", nullptr);
    EXPECT_STREQ(root.GetChildValue("maxentity"), "40");
    EXPECT_EQ(root.GetChild("MAXENTITY"), root.GetChildAt(0));
    EXPECT_EQ(root.GetChild(nullptr), nullptr);
    EXPECT_EQ(root.GetChildValue("Missing"), nullptr);
    EXPECT_EQ(root.FindChild("entity", "WALKER"), root.GetChildAt(2));
    EXPECT_EQ(root.FindChild("Entity", "Pusher"), nullptr);
    // A null name is no wildcard and does not match the unnamed Entity at index 3 either.
    EXPECT_EQ(root.FindChild("Entity", nullptr), nullptr);
    EXPECT_EQ(root.GetChildAt(4), nullptr);
}

TEST_F(ConfigNodeTest, ChildrenArrayGrowsByDoubling) {
    CConfigNode root;
    // Capacity after each addition: the first child brings 8 places, the ninth 16 and the
    // seventeenth 32.
    const uint32_t expected[] = {8, 8, 8, 8, 8, 8, 8, 8, 16, 16, 16, 16, 16, 16, 16, 16, 32};
    for (uint32_t i = 0; i < 17; ++i) {
        ASSERT_NE(root.AddChild(), nullptr);
        EXPECT_EQ(root.GetChildCapacity(), expected[i]) << i;
    }
    root.DeleteChildren();
    EXPECT_EQ(root.GetChildCount(), 0u);
    // Deleting the children keeps the array, so refilling the node up to 32 needs no growth.
    EXPECT_EQ(root.GetChildCapacity(), 32u);
}

TEST_F(ConfigNodeTest, AChildThatCannotBeMadeIsNotAppended) {
    TestSupport::FakeHost& host = TestSupport::FakeHost::Get();
    CConfigNode root;
    // 0 makes the very next allocation fail, and -1 switches failures off again.
    host.failAfter = 0;
    EXPECT_EQ(root.AddChild(), nullptr);
    EXPECT_EQ(root.GetChildCount(), 0u);
    host.failAfter = -1;
    for (int i = 0; i < 8; ++i)
        ASSERT_NE(root.AddChild(), nullptr);
    // The ninth child is made but the grown array is not: the child is released again.
    std::size_t releases = host.hookReleases;
    // One allocation succeeds, the child's, and the next one, for 16 places, fails. The node must
    // stay as it was, with 8 children in 8 places.
    host.failAfter = 1;
    EXPECT_EQ(root.AddChildCopy(*root.GetChildAt(0)), nullptr);
    host.failAfter = -1;
    EXPECT_EQ(root.GetChildCount(), 8u);
    EXPECT_EQ(root.GetChildCapacity(), 8u);
    EXPECT_EQ(host.hookReleases, releases + 1);
}

TEST_F(ConfigNodeTest, CopiesAreDeep) {
    CConfigNode source;
    source.SetTag("Brain");
    source.SetName("Jumper");
    CConfigNode* agent = AddConfigNode(&source, "Goto", "Agent", nullptr);
    AddConfigNode(agent, nullptr, "Class", "CGotoAgent");
    AddConfigNode(&source, nullptr, "Speed", "3.5");

    CConfigNode target;
    // The target starts with children and a value of its own, so the assignment has to remove old
    // content as well as add new.
    AddConfigNode(&target, nullptr, "Old", "1");
    AddConfigNode(&target, nullptr, "Older", "2");
    target.SetValue("stale");
    target = source;
    EXPECT_EQ(Dump(target), Dump(source));
    EXPECT_EQ(target.GetValue(), nullptr);

    // No text is shared.
    EXPECT_NE(target.GetName(), source.GetName());
    source.GetChildAt(1)->SetValue("9");
    EXPECT_STREQ(target.GetChildValue("Speed"), "3.5");

    // The raw-data fields are copied as they are.
    target.rawDataSize = 12;
    // The cast merely supplies a recognisable address. The test compares the pointer and does not
    // read through it.
    target.rawData = reinterpret_cast<CRawDataDescriptor*>(&source);
    CConfigNode copy(target);
    EXPECT_EQ(Dump(copy), Dump(target));
    EXPECT_EQ(copy.rawDataSize, 12u);
    EXPECT_EQ(copy.rawData, target.rawData);
    std::string before = Dump(copy);
    // Assigning through the reference is a self-assignment. Releasing the old content before
    // copying would destroy the source here.
    CConfigNode& self = copy;
    copy = self;
    EXPECT_EQ(Dump(copy), before);

    CConfigNode holder;
    holder.AddChildCopy(source);
    EXPECT_EQ(Dump(*holder.GetChildAt(0)), Dump(source));
}

struct Reader {
    std::string seen;
    // Compares the tag, since keys carry their key word there. A matching node must have a value,
    // because appending a null pointer to a std::string is undefined.
    bool ReadParameter(const CConfigNode* n) {
        if (!EqualsIgnoreCase(n->GetTag(), "Known"))
            return false;
        seen += n->GetValue();
        return true;
    }
};

TEST_F(ConfigNodeTest, SharedInitializeSkipsClassAndStopsAtTheFirstUnknownKey) {
    CConfigNode node;
    AddConfigNode(&node, nullptr, "class", "CSomething");
    AddConfigNode(&node, nullptr, "KNOWN", "a");
    AddConfigNode(&node, nullptr, "CLASS", "again");
    AddConfigNode(&node, nullptr, "Known", "b");
    Reader ok;
    // Reader itself refuses "class", so success shows that the key was skipped before reaching it,
    // in either spelling and at both positions.
    EXPECT_TRUE(InitializeFromNode(ok, &node));
    EXPECT_EQ(ok.seen, "ab");

    AddConfigNode(&node, nullptr, "Misspelt", "x");
    AddConfigNode(&node, nullptr, "Known", "c");
    Reader refused;
    EXPECT_FALSE(InitializeFromNode(refused, &node));
    // Values read before the unknown key stay read, while "c" after it is never reached. A failed
    // call can therefore leave the object half filled.
    EXPECT_EQ(refused.seen, "ab");
    EXPECT_FALSE(InitializeFromNode(refused, nullptr));
}

TEST_F(ConfigNodeTest, ValueConversionsAndSlashes) {
    EXPECT_EQ(ParseConfigInt("42abc"), 42);
    EXPECT_EQ(ParseConfigInt("-7"), -7);
    EXPECT_EQ(ParseConfigInt("x"), 0);
    EXPECT_EQ(ParseConfigInt("2147483647"), INT32_MAX);
    // 4294967297 is 2^32 + 1, which would wrap to 1 in 32 bits. Out-of-range numbers are clamped
    // to the nearest limit instead.
    EXPECT_EQ(ParseConfigInt("4294967297"), INT32_MAX);
    EXPECT_EQ(ParseConfigInt("-99999999999"), INT32_MIN);
    EXPECT_FLOAT_EQ(ParseConfigFloat("2.5e1"), 25.0f);
    EXPECT_FLOAT_EQ(ParseConfigFloat("0.125"), 0.125f);
    char out[32];
    EXPECT_TRUE(ConvertSlashesToBackslashes("data/maps/a.bin", out));
    EXPECT_STREQ(out, "data\\maps\\a.bin");
    EXPECT_FALSE(ConvertSlashesToBackslashes(nullptr, out));
    EXPECT_FALSE(ConvertSlashesToBackslashes("a", nullptr));
}

} // namespace
