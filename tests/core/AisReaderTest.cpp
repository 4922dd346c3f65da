/*
 * Builds .ais files as byte strings, reads them with CAisFileReader and compares the tree, written
 * as one line of text, and the contents of the raw-data blocks. Opening a file reads the tree
 * only; the blocks behind it are then opened, read and closed through the nodes that refer to
 * them, in the order of the stream. The descriptor table and the block cursor are shared by the
 * process, and a new reader resets them, so each case gets its own through Loaded. Tables of cases
 * cover block access and malformed input, and the last test cuts a good file at each byte.
 */
#include "tests/support/AisBytes.h"
#include "tests/support/FakeHost.h"
#include "zelm/core/AisFileReader.h"
#include "zelm/core/ConfigNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Zelm;
using TestSupport::AisBytes;
using TestSupport::Bytes;

namespace {

// tag:name=value, "#n" for a raw-data reference with sequence n, children in braces.
std::string Dump(const CConfigNode& n) {
    // A missing tag, name or value is written as "-", so a node that was appended but never filled
    // in shows as "-:-=-". The expected trees of refused files rely on this.
    std::string s = std::string(n.GetTag() ? n.GetTag() : "-") + ":" +
                    (n.GetName() ? n.GetName() : "-") + "=" + (n.GetValue() ? n.GetValue() : "-");
    if (n.rawData)
        s += "#" + std::to_string(n.rawData->sequence);
    if (n.GetChildCount()) {
        s += "{";
        for (uint32_t i = 0; i < n.GetChildCount(); ++i)
            s += Dump(*n.GetChildAt(i)) + ";";
        s += "}";
    }
    return s;
}

// The raw-data nodes of a tree, depth first.
void CollectRawData(CConfigNode* n, std::vector<CConfigNode*>& out) {
    // The parent comes before its children, in the order the nodes were read. Index i of the list
    // is therefore the reference with sequence i in the files built here.
    if (n->rawData)
        out.push_back(n);
    for (uint32_t i = 0; i < n->GetChildCount(); ++i)
        CollectRawData(n->GetChildAt(i), out);
}

// A memory stream over a copy of the bytes of exactly their size, so that a read past the
// end shows under the sanitizers.
class MemoryFile {
public:
    // An empty file still gets one byte of storage, so the stream has an address to start from,
    // but the stream's length stays 0.
    explicit MemoryFile(const Bytes& bytes)
        : m_copy(new unsigned char[bytes.size() ? bytes.size() : 1]) {
        if (!bytes.empty())
            std::memcpy(m_copy.get(), bytes.data(), bytes.size());
        m_stream = Engine::OpenMemoryStream(m_copy.get(), bytes.size());
    }
    // The stream is closed in the destructor body, before the member m_copy frees the bytes it
    // reads from.
    ~MemoryFile() { Engine::CloseStream(m_stream); }
    Engine::Stream* stream() const { return m_stream; }

private:
    std::unique_ptr<unsigned char[]> m_copy;
    Engine::Stream* m_stream;
};

// A fresh reader (which resets the process's descriptors and cursor) over one file.
struct Loaded {
    // The members are destroyed in reverse order, so the nodes go first, then the reader, and the
    // file's stream last. Keep file declared ahead of the other two.
    explicit Loaded(const Bytes& bytes) : file(bytes) {
        opened = reader.Open(file.stream(), &root);
        // The nodes are collected even when Open fails, because the tests also look at the partial
        // tree of a refused file.
        CollectRawData(&root, blocks);
    }
    // Reads a whole open block in pieces of `piece` bytes.
    Bytes ReadAll(CConfigNode* node, uint32_t piece = 7) {
        // The piece must not exceed the 64 bytes of the buffer. Reading ends at the first Read
        // that returns 0: a 40-byte block in pieces of 7 takes five full reads, one of 5 and a
        // last one of 0.
        Bytes out;
        unsigned char buffer[64];
        for (uint32_t got; (got = reader.Read(node, buffer, piece)) != 0;)
            out.insert(out.end(), buffer, buffer + got);
        return out;
    }
    MemoryFile file;
    CAisFileReader reader;
    CConfigNode root;
    bool opened = false;
    std::vector<CConfigNode*> blocks;
};

const char kGoldenTree[] = "World:Bureaux=-{MaxEntity:-=40;Graph:MoveGraph=-{Class:-=CSpatialGraph;"
                           "RawData:-=-#0;};Script:Intro script=-{RawData:-=-#1;};}";

// Each test starts from an unused descriptor table, a block cursor at 0 and a host that
// fails no allocation, whatever the tests before it left: the table and the cursor live for
// the process, and making a reader resets both.
class AisReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestSupport::FakeHost::Get().ResetCounters();
        CAisFileReader reset;
        ASSERT_EQ(GetRawDataDescriptorCount(), 0u);
    }
};

TEST_F(AisReaderTest, GoldenFileLoadsIntoItsTreeAndBlocks) {
    Loaded f(TestSupport::GoldenAisFile());
    ASSERT_TRUE(f.opened);
    EXPECT_EQ(Dump(f.root), kGoldenTree);
    ASSERT_EQ(f.blocks.size(), 2u);
    EXPECT_EQ(GetRawDataDescriptorCount(), 2u);
    // Opening a file reserves the two descriptors but reads no block, so the cursor still stands
    // at the first.
    EXPECT_EQ(GetRawDataBlockCursor(), 0u);

    ASSERT_TRUE(f.reader.OpenRawData(f.blocks[0]));
    EXPECT_EQ(f.reader.GetRawDataSize(f.blocks[0]), TestSupport::GoldenGraphBlock().size());
    EXPECT_EQ(f.ReadAll(f.blocks[0]), TestSupport::GoldenGraphBlock());
    // The size is that of the whole block and not of the unread rest, so it is unchanged after the
    // last byte. Once the block is closed it becomes 0, as checked below.
    EXPECT_EQ(f.reader.GetRawDataSize(f.blocks[0]), TestSupport::GoldenGraphBlock().size());
    f.reader.CloseRawData(f.blocks[0]);
    ASSERT_TRUE(f.reader.OpenRawData(f.blocks[1]));
    EXPECT_EQ(f.ReadAll(f.blocks[1], 5), TestSupport::GoldenScriptBlock());
    f.reader.CloseRawData(f.blocks[1]);
    EXPECT_EQ(f.reader.GetRawDataSize(f.blocks[1]), 0u);
}

TEST_F(AisReaderTest, LoadAisFileReturnsTheTreeEvenWhenTheReadFails) {
    ASSERT_NE(GetAisFileReader(), nullptr);
    // The reader is one shared object, handed out again on each call.
    EXPECT_EQ(GetAisFileReader(), GetAisFileReader());

    MemoryFile golden(TestSupport::GoldenAisFile());
    CConfigNode* tree = LoadAisFile(golden.stream());
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(Dump(*tree), kGoldenTree);
    delete tree;

    // Plain text lacks the magic, yet the result is an empty node and not null. A caller cannot
    // tell failure by a null pointer, and it deletes the tree in either case.
    MemoryFile text(TestSupport::ToBytes("World Bureaux { MaxEntity = 40 }"));
    tree = LoadAisFile(text.stream());
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(Dump(*tree), "-:-=-");
    delete tree;

    tree = LoadAisFile(nullptr);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->GetChildCount(), 0u);
    delete tree;
}

// ---- The reader's edge cases, as operations on the blocks of one file.

struct Op {
    // Not each member counts for each kind: CloseBlock uses only the block, and count matters to
    // ReadBlock alone. The block must still be a valid index, because the loop looks up the node
    // before it knows the kind.
    enum Kind { OpenBlock, ReadBlock, CloseBlock, SizeOf, Cursor } kind;
    int block;       // index among the file's raw-data nodes, depth first
    uint32_t count;  // bytes asked of Read
    uint32_t expect; // OpenBlock: 1 success; ReadBlock: bytes returned; SizeOf: the size;
                     // Cursor: the sequence number of the next block chunk
};

// One file and the operations carried out on it in order with the same reader, so each operation
// starts where the one before left the stream.
struct EdgeCase {
    const char* name;
    Bytes file;
    bool opens;
    const char* tree;            // expected tree when not null
    std::vector<Bytes> contents; // what each block holds, for checking what Read returns
    std::vector<Op> ops;
};

// Bytes rise by 7 and wrap at 256: Filled(3, 1) gives 1, 8, 15. The pattern repeats only after 256
// bytes, so data read from a slightly wrong offset does not match, and the seed tells the blocks
// apart.
Bytes Filled(std::size_t n, unsigned char seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<unsigned char>(seed + i * 7);
    return b;
}

// An element with one parameter chunk whose header gives length.
Bytes ParameterOfLength(uint32_t length) {
    // Key and value take 128 bytes each, 256 together. Zeros are added or bytes cut off until the
    // payload has the length its header gives, so that a refusal comes from the length itself and
    // not from a stream that is too short. For 257 one zero is added; for 255 the last byte goes.
    AisBytes b;
    b.Magic().Element("Root", "World", 1, 12 + length).Header(0x10002, length);
    b.Text("MaxEntity").Text("40");
    if (length > 256)
        b.bytes.insert(b.bytes.end(), length - 256, 0);
    else
        b.bytes.resize(b.bytes.size() - (256 - length));
    return b.bytes;
}

// An element holding n raw-data references, followed by the given blocks.
Bytes ReferencesThenBlocks(uint32_t n, const std::vector<Bytes>& blocks) {
    AisBytes b;
    // Reference i carries sequence i. The number of blocks may be smaller than n, which gives
    // references with nothing behind them.
    b.Magic().Element("Root", "World", n, n * AisBytes::kRawDataChunkBytes);
    for (uint32_t i = 0; i < n; ++i)
        b.RawData(i);
    for (const Bytes& block : blocks)
        b.Block(block);
    return b.bytes;
}

std::vector<EdgeCase> EdgeCases() {
    const Bytes a = Filled(40, 1), b = Filled(300, 2), c = Filled(9, 3), big = Filled(10000, 4);
    std::vector<EdgeCase> cases;
    {
        Bytes file = TestSupport::GoldenAisFile();
        // Exactly the 14 magic characters are replaced, without a closing zero.
        std::memcpy(file.data(), "qmai .ais file", 14);
        cases.push_back({"magic in lower case accepted", file, true, kGoldenTree, {}, {}});
    }
    {
        Bytes file = TestSupport::GoldenAisFile();
        // Offset 14 is the first byte behind the magic characters.
        file[14] = 2;
        cases.push_back({"version 2 refused", file, false, "-:-=-", {}, {}});
    }
    cases.push_back({"parameter of length 256",
                     ParameterOfLength(256),
                     true,
                     "World:Root=-{MaxEntity:-=40;}",
                     {},
                     {}});
    // The node for the parameter is appended before its length is checked, so the refused file
    // leaves an empty child in the tree.
    cases.push_back({"parameter of length 255 refused",
                     ParameterOfLength(255),
                     false,
                     "World:Root=-{-:-=-;}",
                     {},
                     {}});
    cases.push_back({"parameter of length 257 refused",
                     ParameterOfLength(257),
                     false,
                     "World:Root=-{-:-=-;}",
                     {},
                     {}});
    {
        AisBytes e;
        e.Magic().Element("Lonely", "World", 0, 0);
        cases.push_back(
            {"child count 0 gives no children", e.bytes, true, "World:Lonely=-", {}, {}});
    }
    // Opening block 2 first passes over a and b and leaves the cursor at 3. The stream is only
    // read forwards, so blocks 0 and 1 can no longer be opened.
    cases.push_back({"blocks skipped in order, a passed block refused",
                     ReferencesThenBlocks(3, {a, b, c}),
                     true,
                     "World:Root=-{RawData:-=-#0;RawData:-=-#1;RawData:-=-#2;}",
                     {a, b, c},
                     {{Op::OpenBlock, 2, 0, 1},
                      {Op::Cursor, 2, 0, 3},
                      {Op::SizeOf, 2, 0, 9},
                      {Op::ReadBlock, 2, 100, 9},
                      {Op::CloseBlock, 2, 0, 0},
                      {Op::OpenBlock, 0, 0, 0},
                      {Op::OpenBlock, 1, 0, 0}}});
    // After block 1 the cursor stands at 2. Asking for block 0 reads the header of block 2 before
    // it fails, which moves the cursor to 3. From then on block 3 cannot be opened either,
    // although its number is the one the cursor shows.
    cases.push_back({"a passed block takes the next header with it",
                     ReferencesThenBlocks(4, {a, b, c, a}),
                     true,
                     nullptr,
                     {a, b, c, a},
                     {{Op::OpenBlock, 1, 0, 1},
                      {Op::CloseBlock, 1, 0, 0},
                      {Op::OpenBlock, 0, 0, 0},
                      {Op::Cursor, 0, 0, 3},
                      {Op::OpenBlock, 3, 0, 0}}});
    // Of 40 bytes the first read gets 30, the second the remaining 10 and the third none. The size
    // still says 40, and the next block opens normally after the close.
    cases.push_back({"reads past the end of a block",
                     ReferencesThenBlocks(2, {a, b}),
                     true,
                     nullptr,
                     {a, b},
                     {{Op::OpenBlock, 0, 0, 1},
                      {Op::ReadBlock, 0, 30, 30},
                      {Op::ReadBlock, 0, 30, 10},
                      {Op::ReadBlock, 0, 30, 0},
                      {Op::SizeOf, 0, 0, 40},
                      {Op::CloseBlock, 0, 0, 0},
                      {Op::OpenBlock, 1, 0, 1},
                      {Op::ReadBlock, 1, 64, 64}}});
    // Closing has to move past the unread bytes, all 10,000 here, or the next open would take
    // payload for a header.
    cases.push_back({"closing a 10,000-byte block unread",
                     ReferencesThenBlocks(2, {big, c}),
                     true,
                     nullptr,
                     {big, c},
                     {{Op::OpenBlock, 0, 0, 1},
                      {Op::CloseBlock, 0, 0, 0},
                      {Op::SizeOf, 0, 0, 0},
                      {Op::OpenBlock, 1, 0, 1},
                      {Op::ReadBlock, 1, 9, 9}}});
    // After 4,097 bytes the close has 5,903 left to pass. That the next block then reads correctly
    // shows that the rest was counted from the read position.
    cases.push_back({"closing after a partial read",
                     ReferencesThenBlocks(2, {big, c}),
                     true,
                     nullptr,
                     {big, c},
                     {{Op::OpenBlock, 0, 0, 1},
                      {Op::ReadBlock, 0, 4097, 4097},
                      {Op::CloseBlock, 0, 0, 0},
                      {Op::OpenBlock, 1, 0, 1},
                      {Op::ReadBlock, 1, 9, 9}}});
    {
        // The stream ends 9,000 bytes into a block that claims 10,000.
        Bytes file = ReferencesThenBlocks(2, {big});
        file.resize(file.size() - 1000);
        cases.push_back({"a block cut short by the end of the stream",
                         file,
                         true,
                         nullptr,
                         {big},
                         {{Op::OpenBlock, 0, 0, 1},
                          {Op::ReadBlock, 0, 9500, 9000},
                          {Op::ReadBlock, 0, 10, 0},
                          {Op::CloseBlock, 0, 0, 0},
                          {Op::OpenBlock, 1, 0, 0}}});
    }
    {
        Bytes file = ReferencesThenBlocks(1, {});
        AisBytes wrong;
        // A chunk with the type of a parameter stands where the block should be. The tree is
        // complete before it, so Open succeeds and only the block is refused; reading it without a
        // successful open yields 0 bytes.
        wrong.Header(0x10002, 3).Raw("abc");
        file.insert(file.end(), wrong.bytes.begin(), wrong.bytes.end());
        cases.push_back({"a block chunk of another type refused",
                         file,
                         true,
                         nullptr,
                         {},
                         {{Op::OpenBlock, 0, 0, 0}, {Op::ReadBlock, 0, 3, 0}}});
    }
    {
        Bytes file = ReferencesThenBlocks(1, {a});
        // Removing the payload and 5 more bytes leaves 7 of the 12 header bytes.
        file.resize(file.size() - a.size() - 5);
        cases.push_back({"a block header cut short refused",
                         file,
                         true,
                         nullptr,
                         {},
                         {{Op::OpenBlock, 0, 0, 0}, {Op::SizeOf, 0, 0, 0}}});
    }
    return cases;
}

TEST_F(AisReaderTest, EdgeCases) {
    for (const EdgeCase& row : EdgeCases()) {
        SCOPED_TRACE(row.name);
        Loaded f(row.file);
        EXPECT_EQ(f.opened, row.opens);
        if (row.tree) {
            EXPECT_EQ(Dump(f.root), row.tree);
        }
        // How far each block has been read, so that a second read is compared with the part of the
        // contents that follows the first.
        std::vector<uint32_t> offset(f.blocks.size(), 0);
        for (std::size_t i = 0; i < row.ops.size(); ++i) {
            const Op& op = row.ops[i];
            SCOPED_TRACE("operation " + std::to_string(i));
            ASSERT_LT(op.block, static_cast<int>(f.blocks.size()));
            CConfigNode* node = f.blocks[op.block];
            switch (op.kind) {
            case Op::OpenBlock:
                EXPECT_EQ(f.reader.OpenRawData(node), op.expect != 0);
                break;
            case Op::ReadBlock: {
                // One byte more than asked for, filled with 0xAA, shows whether Read writes beyond
                // the count.
                Bytes buffer(op.count + 1, 0xAA);
                uint32_t got = f.reader.Read(node, buffer.data(), op.count);
                EXPECT_EQ(got, op.expect);
                EXPECT_EQ(buffer[op.count], 0xAA) << "wrote past the count";
                // Rows without contents check only the counts. The limit on got keeps the
                // comparison inside the buffer when the count above was already wrong.
                if (got && got <= op.count && op.block < static_cast<int>(row.contents.size())) {
                    const Bytes& want = row.contents[op.block];
                    ASSERT_LE(offset[op.block] + got, want.size());
                    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + got,
                                           want.begin() + offset[op.block]));
                }
                offset[op.block] += got;
                break;
            }
            case Op::CloseBlock:
                f.reader.CloseRawData(node);
                break;
            case Op::SizeOf:
                EXPECT_EQ(f.reader.GetRawDataSize(node), op.expect);
                break;
            case Op::Cursor:
                EXPECT_EQ(GetRawDataBlockCursor(), op.expect);
                break;
            }
        }
    }
}

TEST_F(AisReaderTest, BlocksHeldInMemoryAreReadFromTheirBytes) {
    CAisFileReader reader;
    const Bytes bytes = Filled(20, 5);
    CRawDataDescriptor descriptor;
    // A descriptor can point at bytes in memory instead of a place in the stream. The reader has
    // opened no file here, so the data can come only from these bytes, which have to outlive the
    // reads.
    descriptor.inMemory = 1;
    descriptor.bytes = bytes.data();
    CConfigNode node;
    node.SetTag("RawData");
    node.rawData = &descriptor;
    // The length is set on the node, while the descriptor holds only the address.
    node.rawDataSize = 20;

    ASSERT_TRUE(reader.OpenRawData(&node));
    EXPECT_EQ(reader.GetRawDataSize(&node), 20u);
    unsigned char buffer[32] = {};
    EXPECT_EQ(reader.Read(&node, buffer, 8), 8u);
    // The call asks for 32 but only 12 of the 20 bytes are left; the read position carries over
    // from call to call.
    EXPECT_EQ(reader.Read(&node, buffer + 8, 32), 12u);
    EXPECT_EQ(reader.Read(&node, buffer, 32), 0u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), buffer));
    reader.CloseRawData(&node);
    EXPECT_EQ(reader.GetRawDataSize(&node), 0u);

    // A node without a descriptor is refused like a null node, and reading from it gives 0 bytes.
    CConfigNode plain;
    EXPECT_FALSE(reader.OpenRawData(&plain));
    EXPECT_FALSE(reader.OpenRawData(nullptr));
    EXPECT_EQ(reader.Read(&plain, buffer, 4), 0u);
}

// A second file read by the same reader numbers its blocks from 0 again.
TEST_F(AisReaderTest, ASecondFileNumbersItsBlocksAfresh) {
    const Bytes first = ReferencesThenBlocks(2, {Filled(5, 1), Filled(6, 2)});
    const Bytes second = ReferencesThenBlocks(1, {Filled(7, 3)});
    MemoryFile one(first), two(second);
    CAisFileReader reader;
    CConfigNode a, b;
    ASSERT_TRUE(reader.Open(one.stream(), &a));
    // Opening the second block passes over the first, so the cursor goes straight to 2.
    ASSERT_TRUE(reader.OpenRawData(a.GetChildAt(1)));
    reader.CloseRawData(a.GetChildAt(1));
    EXPECT_EQ(GetRawDataBlockCursor(), 2u);
    ASSERT_TRUE(reader.Open(two.stream(), &b));
    EXPECT_EQ(GetRawDataBlockCursor(), 0u);
    // Open sets the cursor back but keeps the descriptors: two from the first file and one from
    // the second. A reader used for several files therefore fills the table bit by bit.
    EXPECT_EQ(GetRawDataDescriptorCount(), 3u);
    CConfigNode* node = b.GetChildAt(0);
    EXPECT_EQ(node->rawData->sequence, 0u);
    ASSERT_TRUE(reader.OpenRawData(node));
    EXPECT_EQ(reader.GetRawDataSize(node), 7u);
}

// ---- Malformed files

Bytes Nested(uint32_t depth) {
    // depth elements, each the only child of the one before; the innermost is empty.
    AisBytes b;
    // The last argument of Element, the size, is left at 0 for each level. The 256-level file
    // still loads, so the child count is what leads the reader down.
    b.Magic();
    for (uint32_t i = 0; i < depth; ++i)
        b.Element("N", "E", i + 1 < depth ? 1 : 0, 0);
    return b.bytes;
}

// Fills a whole 128-byte text field and leaves no room for the closing zero. It is written with
// Raw, where Text would produce a terminated field.
std::string TextWithoutZero() {
    return std::string(128, 'x');
}

// For these files only the result of Open and, where given, the partial tree are compared.
struct MalformedCase {
    const char* name;
    Bytes file;
    bool opens;
    const char* tree; // expected tree when not null
};

std::vector<MalformedCase> MalformedCases() {
    std::vector<MalformedCase> cases;
    cases.push_back({"empty file", {}, false, "-:-=-"});
    cases.push_back({"wrong magic", AisBytes().Magic("QMAI .AIS FILF").bytes, false, nullptr});
    {
        AisBytes b;
        // The lengths fit: 128 + 128 + 4 makes 260, and 12 more for the inner header makes 272.
        // Only the inner type is wrong, 2 where the cases below have 1, so the refusal can come
        // from nothing else.
        b.Magic().Header(0x10001, 272).Header(2, 260).Text("N").Text("E").U32(0);
        cases.push_back({"element without its structure chunk", b.bytes, false, "-:-=-"});
    }
    {
        AisBytes b;
        b.Magic().Header(0x10001, 272).Header(1, 260).Raw(TextWithoutZero()).Text("E").U32(0);
        cases.push_back({"element name of 128 bytes without a zero", b.bytes, false, "-:-=-"});
    }
    {
        AisBytes b;
        b.Magic().Header(0x10001, 272).Header(1, 260).Text("N").Raw(TextWithoutZero()).U32(0);
        cases.push_back({"element tag of 128 bytes without a zero", b.bytes, false, "-:-=-"});
    }
    {
        AisBytes b;
        b.Magic().Header(0x10002, 256).Raw(TextWithoutZero()).Text("v");
        cases.push_back({"parameter key of 128 bytes without a zero", b.bytes, false, "-:-=-"});
    }
    {
        AisBytes b;
        b.Magic().Header(0x10002, 256).Text("k").Raw(TextWithoutZero());
        cases.push_back({"parameter value of 128 bytes without a zero", b.bytes, false, "-:-=-"});
    }
    {
        AisBytes b;
        // The two parameters are read, a third child is appended, and there the stream ends. The
        // claimed count does not lead to billions of nodes, since each is made only when its turn
        // comes.
        b.Magic().Element("N", "E", 0xFFFFFFFF, 0).Parameter("A", "1").Parameter("B", "2");
        cases.push_back(
            {"child count far beyond the file", b.bytes, false, "E:N=-{A:-=1;B:-=2;-:-=-;}"});
    }
    cases.push_back({"256 nested elements accepted", Nested(256), true, nullptr});
    cases.push_back({"257 nested elements refused", Nested(257), false, nullptr});
    cases.push_back({"100,000 nested elements refused", Nested(100000), false, nullptr});
    {
        AisBytes b;
        // An unknown type alone is no error: the root simply stays empty and Open succeeds.
        b.Magic().Header(0x12345, 0);
        cases.push_back({"unknown chunk type as the root", b.bytes, true, "-:-=-"});
    }
    {
        // The unknown chunk's payload is not skipped: the parameter behind its header is
        // read as the next child.
        AisBytes b;
        b.Magic().Element("N", "E", 2, 12 + 268).Header(0x7777, 268).Parameter("A", "1");
        cases.push_back({"unknown chunk type as a child", b.bytes, true, "E:N=-{-:-=-;A:-=1;}"});
    }
    {
        AisBytes b;
        // The block's header gives the first, empty child. Its 4 payload bytes are then taken for
        // the start of the next header, which needs 12, so the second child stays empty and Open
        // fails.
        b.Magic().Element("N", "E", 2, 0).Header(0x10004, 4).U32(0);
        cases.push_back({"a block chunk inside the tree counts as unknown", b.bytes, false,
                         "E:N=-{-:-=-;-:-=-;}"});
    }
    // The descriptor table takes 127 references, so these two rows stand on either side of its
    // limit.
    cases.push_back({"127 raw-data references", ReferencesThenBlocks(127, {}), true, nullptr});
    cases.push_back({"a 128th raw-data reference", ReferencesThenBlocks(128, {}), false, nullptr});
    return cases;
}

TEST_F(AisReaderTest, MalformedFiles) {
    for (const MalformedCase& row : MalformedCases()) {
        SCOPED_TRACE(row.name);
        Loaded f(row.file);
        EXPECT_EQ(f.opened, row.opens);
        if (row.tree) {
            EXPECT_EQ(Dump(f.root), row.tree);
        }
    }
}

TEST_F(AisReaderTest, TheDescriptorsRunOutAtTheHundredAndTwentyEighthReference) {
    Loaded f(ReferencesThenBlocks(128, {}));
    EXPECT_FALSE(f.opened);
    EXPECT_EQ(GetRawDataDescriptorCount(), 127u);
    ASSERT_EQ(f.root.GetChildCount(), 128u);
    CConfigNode* last = f.root.GetChildAt(127);
    // The node got its tag before the descriptor was asked for, so the tag alone does not prove
    // that there is data: rawData has to be tested for null.
    EXPECT_STREQ(last->GetTag(), "RawData");
    EXPECT_EQ(last->rawData, nullptr);
    EXPECT_EQ(f.root.GetChildAt(126)->rawData->sequence, 126u);
}

TEST_F(AisReaderTest, NestingDepthIsBounded) {
    Loaded f(Nested(257));
    EXPECT_FALSE(f.opened);
    uint32_t depth = 0;
    // The root is the first nested element and counts as level 1. The walk ends where
    // GetChildAt(0) finds no child.
    for (const CConfigNode* n = &f.root; n; n = n->GetChildAt(0))
        ++depth;
    EXPECT_EQ(depth, 257u); // the 257th node was appended but not read
}

// Every prefix of the golden file: cut inside the tree, Open fails; cut inside the blocks,
// the tree is whole and each block yields what the stream still holds of it.
TEST_F(AisReaderTest, TruncatedAtEveryByte) {
    const Bytes golden = TestSupport::GoldenAisFile();
    const Bytes* contents[] = {&TestSupport::GoldenGraphBlock(), &TestSupport::GoldenScriptBlock()};
    for (std::size_t cut = 0; cut < golden.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        // A new Loaded for each cut also makes a new reader. Without that reset, two descriptors
        // per cut would soon use up the table of 127.
        Loaded f(Bytes(golden.begin(), golden.begin() + cut));
        ASSERT_EQ(f.opened, cut >= TestSupport::kGoldenTreeEnd);
        if (!f.opened)
            continue;
        ASSERT_EQ(f.blocks.size(), 2u);
        std::size_t start = TestSupport::kGoldenTreeEnd;
        for (int i = 0; i < 2; ++i) {
            // The payload starts behind the 12-byte header, so a block opens once its header is
            // whole, even with no byte of data after it.
            std::size_t payload = start + 12, end = payload + contents[i]->size();
            bool opens = f.reader.OpenRawData(f.blocks[i]);
            EXPECT_EQ(opens, cut >= payload);
            // The second block lies further on in the stream, so it cannot be there when the first
            // is not.
            if (!opens)
                break;
            Bytes got = f.ReadAll(f.blocks[i]);
            // This cannot go below 0, because the block opened only with cut at or beyond payload.
            // A cut 3 bytes into the payload yields 3 bytes, and a cut behind the block yields the
            // whole of it.
            std::size_t expect = std::min(cut, end) - payload;
            EXPECT_EQ(got, Bytes(contents[i]->begin(), contents[i]->begin() + expect));
            f.reader.CloseRawData(f.blocks[i]);
            start = end;
        }
    }
}

} // namespace
