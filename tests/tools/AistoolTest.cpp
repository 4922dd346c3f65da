/*
 * Checks that tree text and raw blocks pack into an .AIS file and that a dump turns the file back
 * into text and blocks that pack to the same bytes. The first tests work in memory, through Pack
 * one way and ReadAis with FormatTreeText the other, against fixed golden data. Tables of bad
 * texts and hand-built bad files then check the error messages. The AistoolFiles tests run the
 * command line on files in a temporary folder. Tests that load a packed file through the engine
 * install the fake host first.
 */
#include "tests/support/AisBytes.h"
#include "tests/support/FakeHost.h"
#include "tools/aistool/AisPack.h"
#include "zelm/core/AisFileReader.h"
#include "zelm/core/ConfigNode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace AisTool;
using TestSupport::AisBytes;
namespace fs = std::filesystem;

namespace {

using Blocks = std::map<std::string, Bytes>;

// The loader keeps a reference to the map, so the map must outlive it. The message names the file,
// which the refusal table relies on.
BlockLoader FromMap(const Blocks& blocks) {
    return [&blocks](const std::string& file, Bytes& bytes, std::string& error) {
        auto it = blocks.find(file);
        if (it == blocks.end()) {
            error = "no block file " + file;
            return false;
        }
        bytes = it->second;
        return true;
    };
}

// Built once and kept for the whole run, so the returned reference stays valid for loaders made
// from it.
const Blocks& GoldenBlocks() {
    static const Blocks blocks = {{"block000.bin", TestSupport::GoldenGraphBlock()},
                                  {"block001.bin", TestSupport::GoldenScriptBlock()}};
    return blocks;
}

// Packing is skipped when parsing fails, so error holds the message of the step that failed.
bool Pack(const std::string& text, const Blocks& blocks, Bytes& out, std::string& error) {
    TreeNode root;
    return ParseTreeText(text, root, error) && PackAis(root, FromMap(blocks), out, error);
}

TEST(AistoolTest, PackingTheGoldenTreeGivesTheGoldenBytes) {
    Bytes out;
    std::string error;
    ASSERT_TRUE(Pack(TestSupport::GoldenTreeText(), GoldenBlocks(), out, error)) << error;
    EXPECT_EQ(out, TestSupport::GoldenAisFile());

    // Layout and comments of the text do not matter.
    const char* terse = "# the same tree\nWorld Bureaux{MaxEntity=40 Graph MoveGraph{Class="
                        "CSpatialGraph rawdata=block000.bin}Script \"Intro script\"{\n"
                        "RAWDATA = \"block001.bin\" # second block\n}}";
    // The key is accepted as rawdata and as RAWDATA, with the file name bare or in quotes. Since
    // out still holds the first result, the comparison would also fail if packing appended to it.
    ASSERT_TRUE(Pack(terse, GoldenBlocks(), out, error)) << error;
    EXPECT_EQ(out, TestSupport::GoldenAisFile());
}

TEST(AistoolTest, DumpOfTheGoldenFilePacksBackToTheSameBytes) {
    AisContents contents;
    std::string error;
    ASSERT_TRUE(ReadAis(TestSupport::GoldenAisFile(), contents, error)) << error;
    EXPECT_TRUE(contents.canonical);
    EXPECT_EQ(FormatTreeText(contents.root), TestSupport::GoldenTreeText());
    ASSERT_EQ(contents.blocks.size(), 2u);
    EXPECT_EQ(contents.blocks[0], TestSupport::GoldenGraphBlock());
    EXPECT_EQ(contents.blocks[1], TestSupport::GoldenScriptBlock());

    // The dumped text refers to blocks by BlockFileName, so the map has to use the same names or
    // the loader would refuse them.
    Blocks extracted = {{BlockFileName(0), contents.blocks[0]},
                        {BlockFileName(1), contents.blocks[1]}};
    Bytes again;
    ASSERT_TRUE(Pack(FormatTreeText(contents.root), extracted, again, error)) << error;
    EXPECT_EQ(again, TestSupport::GoldenAisFile());
}

// The kind stays at the default of TreeNode; the two helpers below set theirs.
TreeNode Element(const std::string& tag, const std::string& name,
                 std::vector<TreeNode> children = {}) {
    TreeNode n;
    n.tag = tag;
    n.name = name;
    n.children = std::move(children);
    return n;
}

TreeNode Parameter(const std::string& key, const std::string& value) {
    TreeNode n;
    n.kind = TreeNode::Kind::Parameter;
    n.tag = key;
    n.value = value;
    return n;
}

// The block's file name goes into value, and the tag stays empty.
TreeNode RawData(const std::string& file) {
    TreeNode n;
    n.kind = TreeNode::Kind::RawData;
    n.value = file;
    return n;
}

// Texts that need quotes or escapes, and the longest a field holds.
TEST(AistoolTest, AwkwardTextsSurviveDumpAndPackAndLoadInTheLibrary) {
    // Installs the library's host, which the engine stream and the loader at the end of the test
    // need.
    TestSupport::FakeHost::Get();
    // A text field has 128 bytes including its closing zero, so 127 characters are the most it
    // holds.
    const std::string longest(127, 'L');
    // The first two children are ordinary parameters that happen to be called RawData and rawdata;
    // the text form must keep them apart from the real block reference. The checks below go by
    // position: 7 is that reference and 8 is Deep.
    TreeNode root =
        Element("", "with space",
                {Parameter("RawData", "an ordinary value"), Parameter("rawdata", ""),
                 Parameter("quote\"back\\slash", "{braces} = # not a comment"),
                 Parameter("lines", "one\ntwo\tthree\r"), Parameter("bytes", "\x01\x7f\xc3\xa9"),
                 Parameter(longest, longest), Element(longest, longest), RawData("some file.bin"),
                 Element("Deep", "x", {Element("Deeper", "y", {RawData("other.bin")})})});
    // The second block is empty on purpose: a block of length 0 has to survive as well.
    Blocks blocks = {{"some file.bin", {1, 2, 3}}, {"other.bin", {}}};
    Bytes packed;
    std::string error;
    ASSERT_TRUE(PackAis(root, FromMap(blocks), packed, error)) << error;

    AisContents contents;
    ASSERT_TRUE(ReadAis(packed, contents, error)) << error;
    EXPECT_TRUE(contents.canonical);
    std::string text = FormatTreeText(contents.root);
    // A dump numbers the blocks in tree order, so "some file.bin" comes back as block 0 and the
    // nested "other.bin" as block 1.
    Blocks extracted = {{BlockFileName(0), {1, 2, 3}}, {BlockFileName(1), {}}};
    Bytes again;
    ASSERT_TRUE(Pack(text, extracted, again, error)) << error << "\n" << text;
    // The bytes match although the block files are now called something else, so file names leave
    // no trace in the packed form.
    EXPECT_EQ(again, packed) << text;

    // Equal bytes say nothing about how the text reads, so the reparsed nodes are checked for kind
    // and content too.
    TreeNode reparsed;
    ASSERT_TRUE(ParseTreeText(text, reparsed, error));
    ASSERT_EQ(reparsed.children.size(), 9u);
    EXPECT_EQ(reparsed.name, "with space");
    EXPECT_EQ(reparsed.children[0].kind, TreeNode::Kind::Parameter);
    EXPECT_EQ(reparsed.children[0].tag, "RawData");
    EXPECT_EQ(reparsed.children[1].tag, "rawdata");
    EXPECT_EQ(reparsed.children[4].value, "\x01\x7f\xc3\xa9");
    EXPECT_EQ(reparsed.children[7].kind, TreeNode::Kind::RawData);

    // The library reads the same texts back.
    Engine::Stream* stream = Engine::OpenMemoryStream(packed.data(), packed.size());
    Zelm::CConfigNode* tree = Zelm::LoadAisFile(stream);
    // The stream can go before the checks because they read only the tree and the sequence
    // numbers, not the blocks' contents.
    Engine::CloseStream(stream);
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->GetChildCount(), 9u);
    EXPECT_STREQ(tree->GetName(), "with space");
    EXPECT_STREQ(tree->GetTag(), "");
    EXPECT_STREQ(tree->GetChildAt(3)->GetValue(), "one\ntwo\tthree\r");
    EXPECT_EQ(tree->GetChildAt(5)->GetTag(), longest);
    EXPECT_EQ(tree->GetChildAt(6)->GetName(), longest);
    // The sequence counts blocks over the whole tree, not per parent: the nested one gets 1, not
    // 0.
    EXPECT_EQ(tree->GetChildAt(7)->rawData->sequence, 0u);
    EXPECT_EQ(tree->GetChildAt(8)->GetChildAt(0)->GetChildAt(0)->rawData->sequence, 1u);
    delete tree;
}

// Gives depth elements, one inside the other: Nest(2) is two opening lines followed by "}}".
std::string Nest(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += "E N {\n";
    return s + std::string(depth, '}');
}

// Puts count references to the same b.bin in one element. Each reference counts as a block of its
// own, so 128 of them break the limit with one file.
std::string References(int count) {
    std::string s = "E N {\n";
    for (int i = 0; i < count; ++i)
        s += "RawData = b.bin\n";
    return s + "}";
}

TEST(AistoolTest, PackRefusesWhatTheTextFormOrTheFileCannotHold) {
    const Blocks blocks = {{"b.bin", {7}}};
    struct Row {
        std::string text;
        const char* error; // a part of the message; null when packing succeeds
    } rows[] = {
        {"", "line 1: expected a tag or a key, found the end of the text"},
        {"World X {\n  A = 1\n", "line 3: missing '}'"},
        {"World X }", "expected '{'"},
        {"World X {\n  A = \"open\n}", "line 2: text in quotes not closed"},
        {"A = \"\\q\"", "unknown escape"},
        {"A = \"\\x4\"", "two hexadecimal digits"},
        {"A = \"\\x00\"", "value holds a zero byte"},
        {"A = 1\nB = 2", "line 2: text after the root node"},
        {"A = " + std::string(128, 'v'), "value longer than 127 bytes"},
        {"E " + std::string(128, 'n') + " {}", "name longer than 127 bytes"},
        {"A = " + std::string(127, 'v'), nullptr},
        {"A = \x01", "unexpected character"},
        {"RawData = \"\"", "needs a block file name"},
        {"RawData = missing.bin", "no block file missing.bin"},
        {Nest(256), nullptr},
        {Nest(257), "deeper than 256"},
        {References(127), nullptr},
        {References(128), "more than 127 raw-data blocks"},
    };
    for (const Row& row : rows) {
        // Cut to 60 characters because some texts are long: Nest(256) has 256 * 6 + 256 = 1792.
        SCOPED_TRACE(row.text.substr(0, 60));
        Bytes out;
        std::string error;
        bool ok = Pack(row.text, blocks, out, error);
        if (!row.error) {
            EXPECT_TRUE(ok) << error;
            continue;
        }
        EXPECT_FALSE(ok);
        // Only a part of the message is compared, so the rest of its wording may change.
        EXPECT_NE(error.find(row.error), std::string::npos) << error;
    }
}

TEST(AistoolTest, DumpRefusesFilesItCannotShow) {
    const Bytes golden = TestSupport::GoldenAisFile();
    // Writes a root that claims count children, followed by whatever bytes are given. The claim
    // need not be true, which is how the huge child count is made.
    auto withChildren = [](uint32_t count, const AisBytes& children) {
        AisBytes b;
        b.Magic().Element("N", "E", count, 0).Raw(children.bytes);
        return b.bytes;
    };
    struct Row {
        const char* name;
        Bytes file;
        const char* error;
    } rows[] = {
        {"not an .AIS file", TestSupport::ToBytes("World X {}"), "not an .AIS file"},
        {"version 2", AisBytes().Magic("QMAI .AIS FILE", 2).bytes, "format version 2"},
        {"truncated tree", Bytes(golden.begin(), golden.begin() + 600), "ends inside"},
        {"unknown chunk", withChildren(1, AisBytes().Header(0x7777, 0)), "chunk type 0x7777"},
        {"text without a zero",
         withChildren(1, AisBytes().Header(0x10002, 256).Raw(std::string(128, 'k')).Text("v")),
         "without a zero byte"},
        {"huge child count", withChildren(0xFFFFFFFF, AisBytes().Parameter("A", "1")),
         "ends inside the tree"},
        {"missing block", Bytes(golden.begin(), golden.end() - 5), "block 1 runs past the end"},
        {"huge block length",
         [] {
             // The block claims 0xFFFFFFF0 bytes and brings none. That is 16 short of 2^32, so an
             // end position summed in 32 bits would wrap round and seem to fit.
             AisBytes b;
             b.Magic().RawData(0).Header(0x10004, 0xFFFFFFF0);
             return b.bytes;
         }(),
         "block 0 runs past the end"},
        {"deep nesting",
         [] {
             // Each of the 300 levels announces one child, and the last child is absent. The
             // expected message is the one about depth, so the limit has to be met before the end
             // of the data.
             AisBytes b;
             b.Magic();
             for (int i = 0; i < 300; ++i)
                 b.Element("N", "E", 1, 0);
             return b.bytes;
         }(),
         "deeper than 256"},
    };
    // Every row must be refused with its own reason; a refusal for another reason fails the test
    // as well.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AisContents contents;
        std::string error;
        EXPECT_FALSE(ReadAis(row.file, contents, error));
        EXPECT_NE(error.find(row.error), std::string::npos) << error;
    }
}

TEST(AistoolTest, DumpTellsWhenPackingWouldNotGiveTheSameBytes) {
    const Bytes golden = TestSupport::GoldenAisFile();
    // Four copies, each changed in a place the tree text does not show. They must still read and
    // give the golden text, but canonical has to be false, since packing that text would not
    // restore the changed byte.
    Bytes stamped = golden, padded = golden, lower = golden, trailing = golden;
    stamped[18 + 8] = 0x55;      // the root's version stamp
    padded[18 + 24 + 100] = 'x'; // after the zero of the root's name
    // Lower case in the title is accepted on reading, while packing writes capitals.
    std::memcpy(lower.data(), "qmai .ais file", 14);
    trailing.push_back(0);
    for (const Bytes* file : {&stamped, &padded, &lower, &trailing}) {
        AisContents contents;
        std::string error;
        ASSERT_TRUE(ReadAis(*file, contents, error)) << error;
        EXPECT_FALSE(contents.canonical);
        EXPECT_EQ(FormatTreeText(contents.root), TestSupport::GoldenTreeText());
    }
}

// Gives each test an empty folder of its own and a way to call the tool in-process, with its two
// output streams captured.
class AistoolFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test runs that overlap apart. An earlier run may have had the same
        // id, so leftovers are removed before the folder is made.
        dir = fs::temp_directory_path() / ("aistool-test-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "src");
    }
    void TearDown() override { fs::remove_all(dir); }

    // The stream is a temporary, so it is closed at the end of the statement and the file is
    // complete when Write returns.
    static void Write(const fs::path& path, const Bytes& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    // A file that cannot be opened reads as empty, so a missing result shows up as a failed
    // comparison.
    static Bytes ReadBack(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Empties both streams first, so they hold the output of the latest call only. The pointers in
    // argv borrow from args, which lives until the call is over.
    int Run(std::vector<std::string> args) {
        out.str("");
        err.str("");
        std::vector<const char*> argv = {"aistool"};
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        return RunAistool(static_cast<int>(argv.size()), argv.data(), out, err);
    }

    fs::path dir;
    std::ostringstream out, err;
};

TEST_F(AistoolFiles, PackDumpPackFromTheCommandLine) {
    Write(dir / "src" / "tree.txt", TestSupport::ToBytes(TestSupport::GoldenTreeText()));
    Write(dir / "src" / "block000.bin", TestSupport::GoldenGraphBlock());
    Write(dir / "src" / "block001.bin", TestSupport::GoldenScriptBlock());
    // Block files are found beside the tree, wherever aistool runs.
    ASSERT_EQ(Run({"pack", (dir / "src" / "tree.txt").string(), (dir / "a.ais").string()}), 0)
        << err.str();
    EXPECT_EQ(ReadBack(dir / "a.ais"), TestSupport::GoldenAisFile());

    ASSERT_EQ(Run({"dump", (dir / "a.ais").string(), "--blocks", (dir / "out").string()}), 0)
        << err.str();
    // The tree names the blocks where dump wrote them.
    std::string expected = TestSupport::GoldenTreeText();
    // Replaces each bare block name in the golden text with its full path under the blocks folder,
    // which is what dump has to print.
    for (const char* block : {"block000.bin", "block001.bin"})
        expected.replace(expected.find(block), std::strlen(block), (dir / "out" / block).string());
    EXPECT_EQ(out.str(), expected);
    // The packed file is canonical, so dump must not print its warning.
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(ReadBack(dir / "out" / "block000.bin"), TestSupport::GoldenGraphBlock());
    EXPECT_EQ(ReadBack(dir / "out" / "block001.bin"), TestSupport::GoldenScriptBlock());
    Write(dir / "out" / "tree.txt", TestSupport::ToBytes(out.str()));
    ASSERT_EQ(Run({"pack", (dir / "out" / "tree.txt").string(), (dir / "b.ais").string()}), 0)
        << err.str();
    EXPECT_EQ(ReadBack(dir / "b.ais"), TestSupport::GoldenAisFile());
}

// A dump whose blocks folder is given relative to where dump runs, its tree saved in
// another folder, packs back from a third one.
TEST_F(AistoolFiles, DumpThenPackFromAnyFolder) {
    // The working folder belongs to the whole process. The destructor restores it even when an
    // ASSERT leaves the test early, and it runs before TearDown removes the folder the test had
    // moved into.
    struct BackToFolder {
        char* previous = getcwd(nullptr, 0);
        ~BackToFolder() {
            if (previous && chdir(previous) != 0)
                ADD_FAILURE() << "cannot return to " << previous;
            // getcwd allocates the buffer itself when given null, so it is released with free.
            std::free(previous);
        }
    } back;
    Write(dir / "a.ais", TestSupport::GoldenAisFile());
    fs::create_directories(dir / "trees");
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // The folder sub does not exist. The path must be tidied to plain blocks before it goes into
    // the tree, or the search for "sub" below would find it.
    ASSERT_EQ(Run({"dump", "a.ais", "--blocks", "sub/../blocks"}), 0) << err.str();
    EXPECT_EQ(out.str().find("sub"), std::string::npos) << out.str();
    Write(dir / "trees" / "tree.txt", TestSupport::ToBytes(out.str()));
    // Now the working folder, the tree's folder and the folder where dump ran all differ, so block
    // names relative to one of the first two would not be found.
    ASSERT_EQ(chdir((dir / "src").c_str()), 0);
    ASSERT_EQ(Run({"pack", "../trees/tree.txt", "../b.ais"}), 0) << err.str();
    EXPECT_EQ(ReadBack(dir / "b.ais"), TestSupport::GoldenAisFile());
}

// What aistool writes, the library reads through an engine file stream.
TEST_F(AistoolFiles, PackedFileLoadsThroughAFileStream) {
    TestSupport::FakeHost::Get();
    Write(dir / "tree.txt", TestSupport::ToBytes("World Bureaux {\n  MaxEntity = 40\n"
                                                 "  RawData = b.bin\n}\n"));
    Write(dir / "b.bin", {9, 8, 7});
    ASSERT_EQ(Run({"pack", (dir / "tree.txt").string(), (dir / "b.ais").string()}), 0);

    Engine::Stream* stream =
        Engine::OpenFileStream((dir / "b.ais").string().c_str(), Engine::StreamAccess::Read);
    ASSERT_NE(stream, nullptr);
    Zelm::CConfigNode* tree = Zelm::LoadAisFile(stream);
    ASSERT_NE(tree, nullptr);
    EXPECT_STREQ(tree->GetName(), "Bureaux");
    // The key was written as MaxEntity; the lookup ignores case.
    EXPECT_STREQ(tree->GetChildValue("maxentity"), "40");
    Zelm::CConfigNode* block = tree->GetChild("RawData");
    Zelm::CAisFileReader* reader = Zelm::GetAisFileReader();
    // Block contents are read from the stream on demand, so the stream stays open until
    // CloseRawData has been called.
    ASSERT_TRUE(reader->OpenRawData(block));
    unsigned char bytes[8] = {};
    // The buffer has room for 8 bytes but the block holds 3, so the read has to stop at the
    // block's end.
    EXPECT_EQ(reader->Read(block, bytes, sizeof bytes), 3u);
    EXPECT_EQ(bytes[0], 9);
    EXPECT_EQ(bytes[2], 7);
    reader->CloseRawData(block);
    Engine::ChunkHeaderInfo header;
    // The block is the last thing in the file, so no further chunk header may follow it.
    EXPECT_FALSE(Engine::ReadChunkHeaderInfo(stream, &header));
    EXPECT_TRUE(Engine::CloseStream(stream));
    delete tree;

    // Every header aistool writes carries the engine's stamp.
    stream = Engine::OpenFileStream((dir / "b.ais").string().c_str(), Engine::StreamAccess::Read);
    // The title takes 18 bytes and must be read past before the root's header, the first chunk.
    // The stamp test above counts its offsets from the same 18.
    unsigned char title[18];
    ASSERT_EQ(Engine::ReadStream(stream, title, sizeof title), sizeof title);
    ASSERT_TRUE(Engine::ReadChunkHeaderInfo(stream, &header));
    EXPECT_EQ(header.type, 0x10001u);
    EXPECT_EQ(header.version, Engine::kStreamVersion);
    EXPECT_EQ(header.build, Engine::kStreamBuild);
    Engine::CloseStream(stream);
    // Opening a file that does not exist gives null.
    EXPECT_EQ(
        Engine::OpenFileStream((dir / "none.ais").string().c_str(), Engine::StreamAccess::Read),
        nullptr);
}

// Pins the exit codes: 0 for success and for help, 1 when the work itself fails, 2 when the
// arguments are wrong.
TEST_F(AistoolFiles, CommandLineFailures) {
    Bytes lower = TestSupport::GoldenAisFile();
    std::memcpy(lower.data(), "qmai .ais file", 14);
    Write(dir / "lower.ais", lower);
    // A file that is not canonical is still dumped with exit code 0; the warning goes to the error
    // stream, so the tree text stays usable.
    EXPECT_EQ(Run({"dump", (dir / "lower.ais").string()}), 0);
    EXPECT_NE(err.str().find("warning"), std::string::npos);

    Write(dir / "src" / "bad.txt", TestSupport::ToBytes("World X {\n  RawData = nope.bin\n}"));
    EXPECT_EQ(Run({"pack", (dir / "src" / "bad.txt").string(), (dir / "c.ais").string()}), 1);
    EXPECT_NE(err.str().find("nope.bin"), std::string::npos) << err.str();
    // A failed pack must not leave an output file behind.
    EXPECT_FALSE(fs::exists(dir / "c.ais"));

    EXPECT_EQ(Run({"dump", (dir / "missing.ais").string()}), 1);
    EXPECT_EQ(Run({"pack", "only-one"}), 2);
    // Run still passes the program name, so this is a call with argc 1.
    EXPECT_EQ(Run({}), 2);
    EXPECT_EQ(Run({"--help"}), 0);
    EXPECT_NE(out.str().find("RawData = FILE"), std::string::npos);
}

} // namespace
