/*
 * Builds configuration trees with script entries, creates a world from them and checks the scripts
 * its manager loaded; a last test loads single scripts through a reader that overstates block
 * sizes. The nodes only point at bytes and descriptors owned by the fixture, so entries have to be
 * added before Made() creates the world, and the storage has to outlive it. The fake host's record
 * of live blocks gives the exact size of each script's allocation.
 */
#include "zelm/agents/ScriptManager.h"
#include "tests/core/WorldFixture.h"
#include "tests/navigation/TableFixtures.h"

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

using namespace WorldTesting;

namespace {

// A world whose "GlobalServices" name one script manager; the blocks live in memory.
class ScriptManagerTest : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        MakeRoot();
        CConfigNode* services = Element(root, "Services", nullptr);
        // The service is declared here under the name "Scripts", and "GlobalServices" refers to it
        // by that name; the "Class" key selects the manager's class.
        scripts = Element(services, "Service", "Scripts");
        Key(scripts, "Class", "CScriptManager");
        Key(Element(root, "GlobalServices", nullptr), "Service", "Scripts");
    }
    // The world goes first, while the descriptors its nodes point at still exist, and the base
    // fixture is taken down last.
    void TearDown() override {
        DestroyWorld();
        descriptors.clear();
        WorldFixture::TearDown();
    }
    // A "Script" entry whose block holds bytes; a null text gives no "RawData" child.
    CConfigNode* AddEntry(const char* name, const std::string* text, const char* tag = "Script") {
        CConfigNode* entry = Element(scripts, tag, name);
        if (!text)
            return entry;
        CConfigNode* raw = Key(entry, "RawData", nullptr);
        // A deque does not move its elements when it grows at the end, so data() pointers taken
        // for earlier entries stay valid. A vector could move short strings together with their
        // bytes.
        blocks.push_back(*text);
        // Each descriptor is allocated on its own, so its address survives growth of the vector.
        descriptors.emplace_back(new CRawDataDescriptor);
        descriptors.back()->inMemory = 1;
        descriptors.back()->bytes = reinterpret_cast<const unsigned char*>(blocks.back().data());
        raw->rawData = descriptors.back().get();
        // The length travels beside the bytes, which lets a block hold zero bytes or be empty.
        raw->rawDataSize = static_cast<uint32_t>(text->size());
        return entry;
    }
    // A null world is a test failure even for malformed entries: they may cost the manager, not
    // the world. A null result with a world present means that the manager was dropped.
    CScriptManager* Made() {
        EXPECT_NE(Create(), nullptr);
        return world ? world->GlobalService<CScriptManager>() : nullptr;
    }

    CConfigNode* scripts = nullptr;
    std::deque<std::string> blocks;
    std::vector<std::unique_ptr<CRawDataDescriptor>> descriptors;
};

TEST_F(ScriptManagerTest, ScriptsAreTerminatedCopiesOfTheirBlocks) {
    // The explicit length 3 keeps the zero byte and the "b"; from the literal alone the string
    // would end after the "a".
    const std::string hello = "hello", empty, binary("a\0b", 3);
    AddEntry("Intro", &hello);
    AddEntry("Nothing", &empty);
    AddEntry("Binary", &binary);
    CScriptManager* m = Made();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->GetCount(), 3u);
    EXPECT_EQ(m->GetCapacity(), 8u);
    EXPECT_STREQ(m->GetItem(0)->name, "Intro");
    EXPECT_STREQ(m->GetItem(2)->name, "Binary");

    CScript* intro = m->FindByName("iNTRO");
    ASSERT_NE(intro, nullptr);
    EXPECT_EQ(intro->GetSize(), 5u);
    EXPECT_EQ(std::string(intro->GetData(), 6), std::string("hello\0", 6));
    ASSERT_TRUE(host().IsHostBlock(intro->GetData()));
    // Five bytes and the terminator, with no spare room in the allocation.
    EXPECT_EQ(host().live[const_cast<char*>(intro->GetData())], 6u);

    CScript* nothing = m->FindByName("Nothing");
    ASSERT_NE(nothing, nullptr);
    EXPECT_EQ(nothing->GetSize(), 0u);
    // An empty block gives a null pointer and not an empty string, so users of GetData have to
    // allow for null.
    EXPECT_EQ(nothing->GetData(), nullptr);
    EXPECT_EQ(std::string(m->FindByName("binary")->GetData(), 4), std::string("a\0b\0", 4));
    EXPECT_EQ(m->FindByName("Outro"), nullptr);
    EXPECT_EQ(m->FindByName(nullptr), nullptr);
}

TEST_F(ScriptManagerTest, TheItemArrayDoubles) {
    for (int i = 0; i < 9; ++i) {
        std::string text = "script " + std::to_string(i);
        AddEntry(("S" + std::to_string(i)).c_str(), &text);
    }
    CScriptManager* m = Made();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetCount(), 9u);
    // The ninth entry no longer fits in 8 slots, so the array doubles once.
    EXPECT_EQ(m->GetCapacity(), 16u);
    for (int i = 0; i < 9; ++i)
        EXPECT_STREQ(m->FindByName(("s" + std::to_string(i)).c_str())->GetData(),
                     ("script " + std::to_string(i)).c_str());
}

TEST_F(ScriptManagerTest, AMalformedEntryDropsTheManager) {
    const std::string text = "x";
    // The two lengths lie on either side of the name limit: 127 characters load, 128 do not.
    const std::string longName(128, 'n'), longestName(127, 'n');
    const char* const cases[] = {"names differing in case",
                                 "another tag",
                                 "no name",
                                 "no raw data",
                                 "a block that does not open",
                                 "a name of 128 characters",
                                 "a name of 127 characters"};
    for (int i = 0; i < 7; ++i) {
        // This removes the previous round's entries and the "Class" key with them, so the key is
        // added again.
        scripts->DeleteChildren();
        Key(scripts, "Class", "CScriptManager");
        switch (i) {
        case 0:
            AddEntry("Intro", &text);
            AddEntry("INTRO", &text);
            break;
        case 1:
            AddEntry("Intro", &text, "Text");
            break;
        case 2:
            AddEntry(nullptr, &text);
            break;
        case 3:
            AddEntry("Intro", nullptr);
            break;
        case 4:
            // AddEntry adds no "RawData" child for a null text. The one added here has no
            // descriptor assigned, so the node is present but there is no block behind it.
            Key(AddEntry("Intro", nullptr), "RawData", nullptr);
            break;
        case 5:
            AddEntry(longName.c_str(), &text);
            break;
        case 6:
            AddEntry(longestName.c_str(), &text);
            break;
        }
        // Only the last case keeps its manager, which also shows that the tree built by this loop
        // is otherwise valid.
        EXPECT_EQ(Made() != nullptr, i == 6) << cases[i];
        DestroyWorld();
    }
}

// A reader whose blocks may claim more bytes than they hold.
class ClaimingReader : public TableTesting::MemoryReader {
public:
    // Zero stands for the true size. Any other value changes only the reported size, not the bytes
    // that can be read.
    uint32_t GetRawDataSize(CConfigNode* node) override {
        return claimed ? claimed : MemoryReader::GetRawDataSize(node);
    }
    uint32_t claimed = 0;
};

TEST(ScriptBlocks, LongBlocksAndBlocksShorterThanClaimed) {
    TestSupport::FakeHost& host = TestSupport::FakeHost::Get();
    host.ResetCounters();
    ClaimingReader reader;
    CAiWorld world(&reader);
    CConfigNode root;
    AddConfigNode(&root, nullptr, "MaxEntity", "4");
    AddConfigNode(&root, nullptr, "OneMeter", "1");
    AddConfigNode(&root, nullptr, "Tpf", "0");
    ASSERT_TRUE(world.Initialize(&root));
    // Load is given just a node, so the world that carries this reader has to be current before
    // the first script loads.
    SetCurrentWorld(&world);
    CConfigNode nodes;
    CConfigNode* raw = AddConfigNode(&nodes, nullptr, "RawData", nullptr);
    TableTesting::Bytes bytes(200000);
    // The bytes vary along the block, so a piece lost or joined at the wrong offset shows up in
    // the comparison.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>('a' + i % 26);
    reader.blocks[raw] = bytes;
    {
        // Longer than the first piece the buffer holds.
        CScript script;
        ASSERT_TRUE(script.Load(raw));
        ASSERT_EQ(script.GetSize(), 200000u);
        EXPECT_EQ(std::memcmp(script.GetData(), bytes.data(), bytes.size()), 0);
        EXPECT_EQ(script.GetData()[200000], '\0');
        // However the buffer grew, the block kept at the end is exactly the 200,000 bytes and the
        // terminator.
        EXPECT_EQ(host.live[const_cast<char*>(script.GetData())], 200001u);
    }
    EXPECT_EQ(reader.opens, reader.closes);
    // A block that claims a gigabyte and holds 200,000 bytes fails without asking for it.
    reader.claimed = 1u << 30;
    // Cleared so that only the failing load is measured.
    host.largestRequest = 0;
    CScript script;
    EXPECT_FALSE(script.Load(raw));
    EXPECT_EQ(script.GetData(), nullptr);
    // The limit is 400,001 bytes: room for a buffer that doubles as it reads, and far below the
    // 1,073,741,824 bytes claimed.
    EXPECT_LE(host.largestRequest, 2 * bytes.size() + 1);
    // A failed load has to close the block it opened as well.
    EXPECT_EQ(reader.opens, reader.closes);
    // The world is a local object, so the global pointer to it is cleared before it is destroyed.
    SetCurrentWorld(nullptr);
}

} // namespace
