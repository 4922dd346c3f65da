/*
 * Converts between a text description of a node tree and the binary .AIS form, and runs the
 * command line for both directions. Packing goes from text to tokens to a TreeNode tree, which is
 * measured and checked before its block files are loaded and everything is written to a memory
 * stream. Dumping reads the binary back into the same tree, packs it again to see whether the
 * bytes match, and prints the tree as text. The two directions share the size constants, the
 * bare-character rule and the block naming, so a change on one side needs its counterpart on the
 * other. Functions report failure by returning false with a message in error.
 */
#include "tools/aistool/AisPack.h"

#include "platform/engine/stream/Stream.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <strings.h>

namespace AisTool {

namespace {

// An element chunk holds a structure chunk followed by the chunks of its children. Parameters and
// raw-data references are leaves, and the block chunks stand after the whole tree.
constexpr uint32_t kStructChunk = 1;
constexpr uint32_t kElementChunk = 0x10001;
constexpr uint32_t kParameterChunk = 0x10002;
constexpr uint32_t kRawDataChunk = 0x10003;
constexpr uint32_t kBlockChunk = 0x10004;
constexpr char kMagic[] = "QMAI .AIS FILE";
// Counts the characters of kMagic without its terminating zero, which is not stored in the file.
constexpr std::size_t kMagicLength = 14;
constexpr uint32_t kFormatVersion = 1;
// A stored text field: at most 127 bytes of text, then at least one zero.
constexpr std::size_t kTextSize = 128;
// Two text fields of 128 bytes and a 4-byte child count: 128 + 128 + 4 = 260.
constexpr uint32_t kElementSize = 260;
// Two text fields, the key and then the value: 128 + 128 = 256.
constexpr uint32_t kParameterSize = 256;
constexpr uint32_t kRawDataSize = 4;
// Kept in 64 bits so that the size sums in MeasureNode can pass the 32-bit limit and be caught
// there instead of wrapping round.
constexpr uint64_t kHeaderSize = Engine::kChunkHeaderSize;

// ---- Text form

struct Token {
    // Word and Quoted stay apart because a bare RawData key names a block file while a quoted one
    // is an ordinary key. End closes the list and lets the parser stop without comparing indices.
    enum Type { Word, Quoted, Open, Close, Equals, End } type;
    std::string text;
    int line;
};

// Printable ASCII without the blank and the characters that have a meaning in the text form.
// Tokenize and Quote both use this test, so whatever Quote leaves bare is read back as one word.
// The range test comes first and keeps out a zero byte, which strchr would find as the end of its
// string.
bool IsBareChar(unsigned char c) {
    return c > 0x20 && c < 0x7F && !std::strchr("{}=\"#", c);
}

// Gives -1 for anything that is not a hexadecimal digit, so callers can test for a negative
// result.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string AtLine(int line, const std::string& message) {
    return "line " + std::to_string(line) + ": " + message;
}

// Splits the text in one pass, counting lines from 1 for the messages. On failure tokens keeps
// what was read so far, without the closing End token, and must not be parsed.
bool Tokenize(const std::string& s, std::vector<Token>& tokens, std::string& error) {
    int line = 1;
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = s[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            // Stops in front of the line break, so that the main loop still counts the line.
            while (i < s.size() && s[i] != '\n')
                ++i;
        } else if (c == '{' || c == '}' || c == '=') {
            tokens.push_back({c == '{'   ? Token::Open
                              : c == '}' ? Token::Close
                                         : Token::Equals,
                              std::string(1, char(c)), line});
            ++i;
        } else if (c == '"') {
            std::string text;
            ++i;
            for (;;) {
                // Quoted text may not run over a line break, so an unclosed quote is reported on
                // its own line and not at the end of the text. A break inside a value has to be
                // written as \n.
                if (i >= s.size() || s[i] == '\n') {
                    error = AtLine(line, "text in quotes not closed on its line");
                    return false;
                }
                char d = s[i++];
                if (d == '"')
                    break;
                if (d != '\\') {
                    text += d;
                    continue;
                }
                // A backslash as the last character of the text gives a zero here, which lands in
                // the default case and is reported as an unknown escape.
                char e = i < s.size() ? s[i++] : '\0';
                switch (e) {
                case '\\':
                case '"':
                    text += e;
                    break;
                case 'n':
                    text += '\n';
                    break;
                case 'r':
                    text += '\r';
                    break;
                case 't':
                    text += '\t';
                    break;
                case 'x': {
                    // Both digits are bounds-checked before i moves. For \x41 the digits are 4 and
                    // 1, giving 4 * 16 + 1 = 65, the letter A. The escape takes exactly two
                    // digits, so \x412 is the letter A followed by the character 2.
                    int hi = i < s.size() ? HexDigit(s[i]) : -1;
                    int lo = i + 1 < s.size() ? HexDigit(s[i + 1]) : -1;
                    if (hi < 0 || lo < 0) {
                        error = AtLine(line, "\\x needs two hexadecimal digits");
                        return false;
                    }
                    text += char(hi * 16 + lo);
                    i += 2;
                    break;
                }
                default:
                    error = AtLine(line, "unknown escape in quotes");
                    return false;
                }
            }
            tokens.push_back({Token::Quoted, text, line});
        } else if (IsBareChar(c)) {
            std::size_t start = i;
            while (i < s.size() && IsBareChar(static_cast<unsigned char>(s[i])))
                ++i;
            tokens.push_back({Token::Word, s.substr(start, i - start), line});
        } else {
            // The message spells out the escape to use: a byte 0xE9 has the halves 14 and 9 and is
            // shown as \xe9.
            error = AtLine(line, "unexpected character (write it in quotes as \\x" +
                                     std::string(1, "0123456789abcdef"[c >> 4]) +
                                     std::string(1, "0123456789abcdef"[c & 15]) + ")");
            return false;
        }
    }
    // The parser relies on this last token: it reads ahead without checking the list's size, and
    // each place that meets End instead of what it expects returns an error before moving further.
    tokens.push_back({Token::End, "", line});
    return true;
}

bool IsText(const Token& t) {
    return t.type == Token::Word || t.type == Token::Quoted;
}

// Applies the limits of the binary fields while the line number is still known. A zero byte can
// come from \x00 in quotes; the stored field ends at its first zero, so the rest of the text would
// be lost.
bool CheckFieldText(const Token& t, const char* what, std::string& error) {
    if (t.text.size() > kMaxText) {
        error = AtLine(t.line, std::string(what) + " longer than 127 bytes");
        return false;
    }
    if (t.text.find('\0') != std::string::npos) {
        error = AtLine(t.line, std::string(what) + " holds a zero byte");
        return false;
    }
    return true;
}

// Keeps a reference to the token list, which has to outlive the parser and end with an End token.
class Parser {
public:
    explicit Parser(const std::vector<Token>& tokens) : m_tokens(tokens) {}

    // Parses one node by recursive descent, starting at the current token, and leaves the position
    // just after the node. The second token decides the form: '=' makes a leaf, another text makes
    // an element that must go on with '{'. The root has depth 0. On failure node may be partly
    // filled.
    bool ParseNode(TreeNode& node, std::size_t depth, std::string& error) {
        const Token& first = m_tokens[m_at];
        if (!IsText(first)) {
            error = AtLine(first.line, "expected a tag or a key, found " + Describe(first));
            return false;
        }
        ++m_at;
        const Token& second = m_tokens[m_at++];
        if (second.type == Token::Equals) {
            const Token& value = m_tokens[m_at++];
            if (!IsText(value)) {
                error = AtLine(value.line, "expected a value after '='");
                return false;
            }
            // Comes before the length checks because the file name is not stored in the packed
            // file, so it may be longer than 127 bytes. A quoted key fails the Word test and goes
            // on as a parameter.
            if (first.type == Token::Word && strcasecmp(first.text.c_str(), "RawData") == 0) {
                if (value.text.empty()) {
                    error = AtLine(value.line, "RawData needs a block file name");
                    return false;
                }
                node.kind = TreeNode::Kind::RawData;
                node.value = value.text;
                return true;
            }
            if (!CheckFieldText(first, "key", error) || !CheckFieldText(value, "value", error))
                return false;
            node.kind = TreeNode::Kind::Parameter;
            node.tag = first.text;
            node.value = value.text;
            return true;
        }
        if (!IsText(second)) {
            error = AtLine(second.line, "expected '=' or an element name after " + Describe(first) +
                                            ", found " + Describe(second));
            return false;
        }
        const Token& open = m_tokens[m_at++];
        if (open.type != Token::Open) {
            error = AtLine(open.line, "expected '{' after the element name");
            return false;
        }
        // Tested for elements alone, so a leaf may stand one level below the deepest element. The
        // limit also bounds the recursion here and in the functions that later walk the tree.
        if (depth >= kMaxDepth) {
            error = AtLine(first.line, "elements nested deeper than 256");
            return false;
        }
        if (!CheckFieldText(first, "tag", error) || !CheckFieldText(second, "name", error))
            return false;
        node.kind = TreeNode::Kind::Element;
        node.tag = first.text;
        node.name = second.text;
        for (;;) {
            // Looks at the token without consuming it, since it may be the first token of a child.
            const Token& next = m_tokens[m_at];
            if (next.type == Token::Close) {
                ++m_at;
                return true;
            }
            if (next.type == Token::End) {
                error = AtLine(next.line, "missing '}' of element " + Describe(second));
                return false;
            }
            // The child is parsed in place. The recursion adds nodes only below that child, so the
            // reference from back() stays valid during the call.
            node.children.emplace_back();
            if (!ParseNode(node.children.back(), depth + 1, error))
                return false;
        }
    }

    const Token& Current() const { return m_tokens[m_at]; }

private:
    static std::string Describe(const Token& t) {
        return t.type == Token::End ? std::string("the end of the text") : "'" + t.text + "'";
    }

    const std::vector<Token>& m_tokens;
    std::size_t m_at = 0;
};

// The inverse of the tokenizer's reading of texts: a text made of bare characters is returned as
// it is, anything else is put in quotes with escapes. An empty text has to become "" because
// nothing at all would not be a token.
std::string Quote(const std::string& s) {
    bool bare = !s.empty();
    for (unsigned char c : s)
        bare = bare && IsBareChar(c);
    if (bare)
        return s;
    std::string q = "\"";
    // Reading the bytes as unsigned makes those from 0x80 up compare as large numbers, so they
    // reach the \x branch on platforms where char is signed.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            q += '\\';
            q += char(c);
        } else if (c == '\n') {
            q += "\\n";
        } else if (c == '\r') {
            q += "\\r";
        } else if (c == '\t') {
            q += "\\t";
        } else if (c < 0x20 || c >= 0x7F) {
            // Room for the backslash, the x, two digits and the terminating zero. The digits are
            // padded, so byte 7 becomes \x07, as the tokenizer demands two of them.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            q += hex;
        } else {
            q += char(c);
        }
    }
    return q + "\"";
}

// Appends the node and its children to out. The indent counts levels of four blanks and is for the
// reader's eye; the tokenizer skips it.
void Format(const TreeNode& node, int indent, std::string& out) {
    out.append(indent * 4, ' ');
    switch (node.kind) {
    case TreeNode::Kind::Element:
        out += Quote(node.tag) + " " + Quote(node.name);
        if (node.children.empty()) {
            out += " {}\n";
            return;
        }
        out += " {\n";
        for (const TreeNode& child : node.children)
            Format(child, indent + 1, out);
        out.append(indent * 4, ' ');
        out += "}\n";
        return;
    case TreeNode::Kind::Parameter: {
        std::string key = Quote(node.tag);
        // A parameter whose key is RawData in any case consists of bare characters, so Quote
        // leaves it bare and it would be read back as a block reference. The added quotes keep it
        // a parameter.
        if (strcasecmp(key.c_str(), "RawData") == 0)
            key = "\"" + key + "\"";
        out += key + " = " + Quote(node.value) + "\n";
        return;
    }
    case TreeNode::Kind::RawData:
        out += "RawData = " + Quote(node.value) + "\n";
        return;
    }
}

// ---- Binary form

bool CheckText(const std::string& text, const char* what, std::string& error) {
    // Repeats the limits of CheckFieldText for trees that were not built from text and so have no
    // line numbers. The message shows at most the first 40 bytes of the text.
    if (text.size() > kMaxText || text.find('\0') != std::string::npos) {
        error = std::string(what) + " '" + text.substr(0, 40) +
                "' does not fit a 128-byte zero-terminated field";
        return false;
    }
    return true;
}

// The bytes of a node's chunk, header included; checks the node as it goes.
bool MeasureNode(const TreeNode& node, std::size_t depth, std::vector<std::string>& files,
                 uint64_t& size, std::string& error) {
    // Works from the leaves upward: the size of an element is known once its children are
    // measured. The first node that breaks a limit ends the walk with its message.
    switch (node.kind) {
    case TreeNode::Kind::Element: {
        if (depth >= kMaxDepth) {
            error = "elements nested deeper than 256";
            return false;
        }
        if (!CheckText(node.tag, "tag", error) || !CheckText(node.name, "name", error))
            return false;
        if (node.children.size() > UINT32_MAX) {
            error = "too many children";
            return false;
        }
        // With H for the header size, an element with one parameter has the payload (H + 260) + (H
        // + 256) = 2H + 516, and its whole chunk takes 3H + 516.
        uint64_t payload = kHeaderSize + kElementSize;
        for (const TreeNode& child : node.children) {
            uint64_t childSize = 0;
            if (!MeasureNode(child, depth + 1, files, childSize, error))
                return false;
            payload += childSize;
            // The payload is the length written into the element's header, a 32-bit field. Testing
            // after each child keeps the 64-bit sum far from overflowing.
            if (payload > UINT32_MAX) {
                error = "element " + node.name + " is larger than 4 GiB";
                return false;
            }
        }
        size = kHeaderSize + payload;
        return true;
    }
    case TreeNode::Kind::Parameter:
        if (!CheckText(node.tag, "key", error) || !CheckText(node.value, "value", error))
            return false;
        size = kHeaderSize + kParameterSize;
        return true;
    case TreeNode::Kind::RawData:
        if (files.size() >= kMaxBlocks) {
            error = "more than 127 raw-data blocks";
            return false;
        }
        // The names are gathered in the order of the tree walk. WriteNode walks the same way, so
        // an index in this list is also the number written into the matching reference.
        files.push_back(node.value);
        size = kHeaderSize + kRawDataSize;
        return true;
    }
    return false;
}

// The bytes of a node's chunk, header included, of a node MeasureNode accepted.
uint64_t ChunkBytes(const TreeNode& node) {
    if (node.kind == TreeNode::Kind::Parameter)
        return kHeaderSize + kParameterSize;
    if (node.kind == TreeNode::Kind::RawData)
        return kHeaderSize + kRawDataSize;
    // Two headers, the element's own and that of its structure chunk. For an element with one
    // parameter this gives 2H + 260 + H + 256 = 3H + 516, the same as MeasureNode; the two sums
    // have to be changed together.
    uint64_t size = 2 * kHeaderSize + kElementSize;
    for (const TreeNode& child : node.children)
        size += ChunkBytes(child);
    return size;
}

// Needs a text that passed the length check, because the copy has no bound of its own. Clearing
// the field first supplies the terminating zero and makes the padding the same on each run, which
// the byte comparison in ReadAis depends on.
bool WriteText(Engine::Stream* stream, const std::string& text) {
    unsigned char field[kTextSize] = {};
    std::memcpy(field, text.data(), text.size());
    return Engine::WriteStream(stream, field, sizeof field);
}

// Writes a node and its children depth first. The && chains stop at the first failed write, after
// which nothing more goes to the stream. The sequence number is shared by the whole walk.
bool WriteNode(Engine::Stream* stream, const TreeNode& node, uint32_t& sequence) {
    switch (node.kind) {
    case TreeNode::Kind::Element: {
        // The header's length leaves out the header itself, hence the subtraction. The name is
        // stored before the tag, the reverse of the text form, and ReadNode expects the same
        // order.
        bool ok = Engine::WriteChunkHeader(stream, kElementChunk,
                                           static_cast<uint32_t>(ChunkBytes(node) - kHeaderSize)) &&
                  Engine::WriteChunkHeader(stream, kStructChunk, kElementSize) &&
                  WriteText(stream, node.name) && WriteText(stream, node.tag) &&
                  Engine::WriteUint32(stream, static_cast<uint32_t>(node.children.size()));
        for (const TreeNode& child : node.children)
            ok = ok && WriteNode(stream, child, sequence);
        return ok;
    }
    case TreeNode::Kind::Parameter:
        return Engine::WriteChunkHeader(stream, kParameterChunk, kParameterSize) &&
               WriteText(stream, node.tag) && WriteText(stream, node.value);
    case TreeNode::Kind::RawData:
        // References are numbered 0, 1, 2 and so on in tree order, matching the order in which the
        // blocks follow the tree.
        return Engine::WriteChunkHeader(stream, kRawDataChunk, kRawDataSize) &&
               Engine::WriteUint32(stream, sequence++);
    }
    return false;
}

// Writes the magic, the version, the tree and then one chunk for each block. The caller must pass
// as many blocks as the tree has references, in tree order, with texts and sizes already within
// the limits; nothing is checked here.
bool PackWithBlocks(const TreeNode& root, const std::vector<Bytes>& blocks, Bytes& out,
                    std::string& error) {
    Engine::Stream* stream = Engine::OpenMemoryWriteStream();
    if (!stream) {
        error = "out of memory";
        return false;
    }
    uint32_t sequence = 0;
    bool ok = Engine::WriteStream(stream, kMagic, kMagicLength) &&
              Engine::WriteUint32(stream, kFormatVersion) && WriteNode(stream, root, sequence);
    for (const Bytes& block : blocks) {
        ok = ok && Engine::WriteChunkHeader(stream, kBlockChunk, uint32_t(block.size())) &&
             Engine::WriteStream(stream, block.data(), block.size());
    }
    if (ok) {
        std::size_t size = 0;
        // The bytes are copied out before the stream is closed, since the pointer comes from the
        // stream.
        const unsigned char* data = Engine::GetMemoryStreamData(stream, &size);
        out.assign(data, data + size);
    } else {
        error = "out of memory";
    }
    Engine::CloseStream(stream);
    return ok;
}

// Reads from the stream and keeps its own count of the bytes consumed, for the messages and for
// Left. It holds references to the file and the stream without owning them; ReadAis opens and
// closes the stream.
class BinaryReader {
public:
    BinaryReader(const Bytes& file, Engine::Stream* stream) : m_file(file), m_stream(stream) {}

    std::size_t Offset() const { return m_offset; }
    std::size_t Left() const { return m_file.size() - m_offset; }

    // A short read still moves the offset by the bytes received, so the message names the place
    // where the data ended.
    bool Read(void* buffer, std::size_t count) {
        std::size_t got = Engine::ReadStream(m_stream, buffer, count);
        m_offset += got;
        return got == count;
    }
    bool Header(Engine::ChunkHeaderInfo& header) {
        if (!Engine::ReadChunkHeaderInfo(m_stream, &header)) {
            // A failed header read does not tell how many bytes it took, so the position is set to
            // the end of the file, which also makes Left zero.
            m_offset = m_file.size();
            return false;
        }
        m_offset += kHeaderSize;
        return true;
    }
    // Returns false so that a caller can report and leave in one statement. The offset is the
    // position after the last read, not the start of the faulty field.
    bool Fail(const std::string& message, std::string& error) const {
        error = "offset " + std::to_string(m_offset) + ": " + message;
        return false;
    }

    // Takes the bytes before the first zero and drops what follows in the field. If the dropped
    // bytes are not all zero, packing the tree again gives other bytes and the file counts as not
    // canonical.
    bool ReadText(std::string& text, const unsigned char* field, std::string& error) const {
        const void* zero = std::memchr(field, 0, kTextSize);
        if (!zero)
            return Fail("a 128-byte text without a zero byte", error);
        text.assign(reinterpret_cast<const char*>(field),
                    static_cast<const unsigned char*>(zero) - field);
        return true;
    }

    // Reads one chunk and, for an element, its children. The stored child count decides where an
    // element ends; its chunk length is not consulted, and a length that differs from what packing
    // writes shows up in the canonical comparison.
    bool ReadNode(TreeNode& node, std::size_t depth, std::size_t& references, std::string& error) {
        Engine::ChunkHeaderInfo header;
        if (!Header(header))
            return Fail("the file ends inside the tree", error);
        if (header.type == kElementChunk) {
            if (depth >= kMaxDepth)
                return Fail("elements nested deeper than 256", error);
            Engine::ChunkHeaderInfo structure;
            if (!Header(structure))
                return Fail("the file ends inside an element", error);
            if (structure.type != kStructChunk)
                return Fail("an element without its structure chunk", error);
            unsigned char fields[kElementSize];
            if (!Read(fields, sizeof fields))
                return Fail("the file ends inside an element", error);
            node.kind = TreeNode::Kind::Element;
            if (!ReadText(node.name, fields, error) ||
                !ReadText(node.tag, fields + kTextSize, error))
                return false;
            // The count follows the two texts, at byte 256, lowest byte first: 02 01 00 00 is 2 +
            // 256 = 258. The casts come before the shifts because a high byte shifted by 24 as an
            // int could overflow.
            const unsigned char* c = fields + 2 * kTextSize;
            uint32_t count =
                uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 | uint32_t(c[3]) << 24;
            // The list grows node by node and nothing is reserved from the count, so a count
            // larger than the nodes present fails at the first header that is not a tree node.
            for (uint32_t i = 0; i < count; ++i) {
                node.children.emplace_back();
                if (!ReadNode(node.children.back(), depth + 1, references, error))
                    return false;
            }
            return true;
        }
        if (header.type == kParameterChunk) {
            if (header.length != kParameterSize)
                return Fail("a parameter whose length is not 256", error);
            unsigned char fields[kParameterSize];
            if (!Read(fields, sizeof fields))
                return Fail("the file ends inside a parameter", error);
            node.kind = TreeNode::Kind::Parameter;
            return ReadText(node.tag, fields, error) &&
                   ReadText(node.value, fields + kTextSize, error);
        }
        if (header.type == kRawDataChunk) {
            // The stored number is read to move past it and then dropped. References are numbered
            // in reading order instead, and a file with other numbers is merely not canonical.
            unsigned char ignored[kRawDataSize];
            if (!Read(ignored, sizeof ignored))
                return Fail("the file ends inside a raw-data reference", error);
            if (references >= kMaxBlocks)
                return Fail("more than 127 raw-data references", error);
            node.kind = TreeNode::Kind::RawData;
            // Names the reference after its index, the same index under which ReadContents stores
            // the block and DumpFile saves it.
            node.value = BlockFileName(references++);
            return true;
        }
        // Enough for 0x, eight digits of a 32-bit type and the terminating zero, 11 characters in
        // all.
        char type[16];
        std::snprintf(type, sizeof type, "0x%x", header.type);
        return Fail(std::string("chunk type ") + type + " has no text form", error);
    }

private:
    const Bytes& m_file;
    Engine::Stream* m_stream;
    std::size_t m_offset = 0;
};

// Reads the parts in file order, as each begins where the one before ended. The tree has to come
// first because the number of blocks is known only from its references. Bytes after the last block
// are not looked at.
bool ReadContents(BinaryReader& reader, AisContents& contents, std::string& error) {
    char magic[kMagicLength];
    // Letter case in the magic is ignored, but packing writes it as in kMagic, so a file with
    // other case is read and reported as not canonical. The comparison is limited to 14 bytes
    // because the buffer has no terminating zero.
    if (!reader.Read(magic, sizeof magic) || strncasecmp(magic, kMagic, kMagicLength) != 0) {
        error = "not an .AIS file (it does not begin with \"QMAI .AIS FILE\")";
        return false;
    }
    unsigned char version[4];
    if (!reader.Read(version, sizeof version))
        return reader.Fail("the file ends inside the format version", error);
    uint32_t v = uint32_t(version[0]) | uint32_t(version[1]) << 8 | uint32_t(version[2]) << 16 |
                 uint32_t(version[3]) << 24;
    if (v != kFormatVersion)
        return reader.Fail("format version " + std::to_string(v) + ", not 1", error);
    std::size_t references = 0;
    if (!reader.ReadNode(contents.root, 0, references, error))
        return false;
    for (std::size_t i = 0; i < references; ++i) {
        Engine::ChunkHeaderInfo header;
        if (!reader.Header(header))
            return reader.Fail("the file ends before block " + std::to_string(i), error);
        if (header.type != kBlockChunk)
            return reader.Fail("block " + std::to_string(i) + " is not a block chunk", error);
        // Tested before the buffer is made, so a false length cannot ask for more memory than the
        // file has bytes left.
        if (header.length > reader.Left())
            return reader.Fail("block " + std::to_string(i) + " runs past the end of the file",
                               error);
        Bytes block(header.length);
        reader.Read(block.data(), block.size());
        contents.blocks.push_back(std::move(block));
    }
    return true;
}

bool LoadFile(const std::string& path, Bytes& bytes, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

bool SaveFile(const std::string& path, const Bytes& bytes, std::string& error) {
    Engine::Stream* stream = Engine::OpenFileStream(path.c_str(), Engine::StreamAccess::Write);
    bool ok = stream && Engine::WriteStream(stream, bytes.data(), bytes.size());
    // The close stands first in the expression so that it happens even when the write failed, and
    // a failing close makes the save fail too.
    ok = Engine::CloseStream(stream) && ok;
    if (!ok)
        error = "cannot write " + path;
    return ok;
}

} // namespace

// Replaces whatever root held. On failure it may contain the part parsed so far, so callers should
// use it only when the result is true.
bool ParseTreeText(const std::string& text, TreeNode& root, std::string& error) {
    std::vector<Token> tokens;
    if (!Tokenize(text, tokens, error))
        return false;
    Parser parser(tokens);
    root = TreeNode();
    if (!parser.ParseNode(root, 0, error))
        return false;
    // A second node such as C = 1 after A B {} is refused here, with the line of its first token.
    if (parser.Current().type != Token::End) {
        error = AtLine(parser.Current().line, "text after the root node (a tree has one root)");
        return false;
    }
    return true;
}

std::string FormatTreeText(const TreeNode& root) {
    std::string out;
    Format(root, 0, out);
    return out;
}

// Measures the whole tree before loading the first block, so a tree that breaks a limit fails
// without touching the block files. A file named by two references is loaded and stored twice,
// once for each.
bool PackAis(const TreeNode& root, const BlockLoader& load, Bytes& out, std::string& error) {
    std::vector<std::string> files;
    uint64_t size = 0;
    if (!MeasureNode(root, 0, files, size, error))
        return false;
    std::vector<Bytes> blocks(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!load || !load(files[i], blocks[i], error))
            return false;
        // The block's length goes into a 32-bit header field.
        if (blocks[i].size() > UINT32_MAX) {
            error = files[i] + " is larger than 4 GiB";
            return false;
        }
    }
    return PackWithBlocks(root, blocks, out, error);
}

// Succeeds for a file that can be read even if it cannot be reproduced exactly; that difference is
// reported in contents.canonical. On failure contents may hold the part read so far.
bool ReadAis(const Bytes& file, AisContents& contents, std::string& error) {
    contents = AisContents();
    Engine::Stream* stream = Engine::OpenMemoryStream(file.data(), file.size());
    if (!stream) {
        error = "out of memory";
        return false;
    }
    BinaryReader reader(file, stream);
    bool ok = ReadContents(reader, contents, error);
    Engine::CloseStream(stream);
    if (!ok)
        return false;
    // Packing the tree and comparing with the input finds any detail the tree does not keep,
    // without a separate test for each. A failure of this packing goes to its own message and
    // leaves the flag false, while the read still succeeds.
    Bytes again;
    std::string ignored;
    contents.canonical =
        PackWithBlocks(contents.root, contents.blocks, again, ignored) && again == file;
    return true;
}

// Pads to three digits, so index 7 gives block007.bin and the names sort in index order. ReadNode
// and DumpFile both call this, which keeps the references and the saved files in agreement.
std::string BlockFileName(std::size_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "block%03zu.bin", index);
    return name;
}

// The output is written after packing has succeeded, so a bad tree or an unreadable block leaves
// an existing output file as it was.
bool PackFile(const std::string& treePath, const std::string& outPath, std::string& error) {
    Bytes text;
    if (!LoadFile(treePath, text, error))
        return false;
    TreeNode root;
    if (!ParseTreeText(std::string(text.begin(), text.end()), root, error)) {
        error = treePath + ": " + error;
        return false;
    }
    std::filesystem::path folder = std::filesystem::path(treePath).parent_path();
    BlockLoader load = [&folder](const std::string& file, Bytes& bytes, std::string& why) {
        // Joining paths keeps an absolute file name as it is: with the tree in maps, b.bin becomes
        // maps/b.bin while /tmp/b.bin stays /tmp/b.bin. The full paths printed by a dump with
        // blocks depend on this.
        return LoadFile((folder / file).string(), bytes, why);
    };
    Bytes out;
    return PackAis(root, load, out, error) && SaveFile(outPath, out, error);
}

namespace {
// Every raw-data reference of the tree, a block file name, becomes that file in folder.
void NameBlocksIn(TreeNode& node, const std::filesystem::path& folder) {
    if (node.kind == TreeNode::Kind::RawData)
        node.value = (folder / node.value).string();
    for (TreeNode& child : node.children)
        NameBlocksIn(child, folder);
}
} // namespace

// A file that cannot be reproduced exactly gives a warning and still counts as success. An empty
// blocksDir means that no blocks are saved and the tree keeps the plain names from ReadNode.
bool DumpFile(const std::string& aisPath, const std::string& blocksDir, std::string& text,
              std::string& warning, std::string& error) {
    Bytes file;
    if (!LoadFile(aisPath, file, error))
        return false;
    AisContents contents;
    if (!ReadAis(file, contents, error)) {
        error = aisPath + ": " + error;
        return false;
    }
    warning.clear();
    if (!contents.canonical)
        warning = aisPath +
                  ": packing this dump will not give the same bytes (the file holds "
                  "stamps, lengths, padding or trailing data the text form does not keep)";
    if (!blocksDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(blocksDir, ec);
        // The tree names each block by its full path: pack finds it wherever the tree text
        // is saved and wherever pack runs.
        std::filesystem::path folder = std::filesystem::absolute(blocksDir, ec);
        if (ec)
            folder = blocksDir;
        // Removes . and .. by text alone, so /a/./b/../c becomes /a/c and the printed paths stay
        // short.
        folder = folder.lexically_normal();
        for (std::size_t i = 0; i < contents.blocks.size(); ++i) {
            std::string path = (folder / BlockFileName(i)).string();
            if (!SaveFile(path, contents.blocks[i], error))
                return false;
        }
        // Done after the blocks are saved and before the tree is formatted, so the printed names
        // point at files that were written.
        NameBlocksIn(contents.root, folder);
    }
    text = FormatTreeText(contents.root);
    return true;
}

// The limits and the escapes are written out by hand here, so a change to kMaxText, kMaxDepth,
// kMaxBlocks or the tokenizer needs a matching change in this text.
std::string HelpText() {
    return R"(aistool: pack and dump .AIS data files of the AI library.

Usage:
  aistool pack TREE.txt OUT.ais        pack a tree and its block files into OUT.ais
  aistool dump IN.ais [--blocks DIR]   print the tree of IN.ais in the text form; with
                                       --blocks, write its raw-data blocks into DIR as
                                       block000.bin, block001.bin, ... (the printed tree
                                       names them by their full paths, so that pack finds
                                       them wherever the tree is saved)
  aistool --help                       show this text

Text form: one node, the root of the tree. A node is one of
  Tag Name { ... }    an element of type Tag named Name; its child nodes, in order,
                      stand between the braces ("Tag Name {}" has none)
  Key = Value         a parameter
  RawData = FILE      a raw-data block whose bytes are read from FILE, a path relative
                      to the folder of the tree file; the blocks are stored after the
                      tree in the order these lines appear
  # ...               a comment, to the end of the line

A text is a word, any run of characters other than blanks and { } = " #, or is written in
double quotes with the escapes \" \\ \n \r \t and \xHH (an empty text is ""). Line breaks
and indentation are free. Tags, names, keys and values are at most 127 bytes and hold no
zero byte; elements nest at most 256 deep; a file holds at most 127 raw-data blocks. A bare
key RawData (in any case) names a block file; write "RawData" in quotes for an ordinary
parameter of that key.

Example:
  World Bureaux {
      MaxEntity = 40
      Graph MoveGraph {
          Class = CSpatialGraph
          RawData = movegraph.bin
      }
  }

Packing a dump with its blocks gives the same bytes as the dumped file:
  aistool dump IN.ais --blocks DIR > DIR/tree.txt && aistool pack DIR/tree.txt OUT.ais
dump warns when a file holds something the text form does not keep (other chunk stamps or
lengths, bytes after a text's zero, data after the last block).
)";
}

// Returns 0 on success, 1 when a pack or dump fails and 2 for a wrong call. Warnings and errors go
// to err, so that a dump redirected from out into a file holds nothing but the tree.
int RunAistool(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    // Skips the program name. With argc at 0 both ends of the range are argv itself, which gives
    // an empty list instead of a range that runs backwards.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    if (args.empty()) {
        err << HelpText();
        return 2;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        out << HelpText();
        return 0;
    }
    std::string error;
    if (args[0] == "pack" && args.size() == 3) {
        if (!PackFile(args[1], args[2], error)) {
            err << "aistool: " << error << "\n";
            return 1;
        }
        return 0;
    }
    // The argument counts are exact, so a dump with --blocks but no folder falls through to the
    // unknown-command message.
    if (args[0] == "dump" && (args.size() == 2 || (args.size() == 4 && args[2] == "--blocks"))) {
        std::string text, warning;
        if (!DumpFile(args[1], args.size() == 4 ? args[3] : "", text, warning, error)) {
            err << "aistool: " << error << "\n";
            return 1;
        }
        if (!warning.empty())
            err << "aistool: warning: " << warning << "\n";
        out << text;
        return 0;
    }
    err << "aistool: unknown command; see aistool --help\n";
    return 2;
}

} // namespace AisTool
