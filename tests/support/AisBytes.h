#pragma once
// Builds .AIS files byte by byte for tests: every word little-endian, texts in 128-byte
// zero-padded fields, chunk headers of type, length and version stamp.
#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

using Bytes = std::vector<unsigned char>;

class AisBytes {
public:
    static constexpr uint32_t kStamp = 0x00010000; // version 1, build 0
    static constexpr uint32_t kParameterChunkBytes = 12 + 256;
    static constexpr uint32_t kRawDataChunkBytes = 12 + 4;
    static constexpr uint32_t kElementHeadBytes = 12 + 12 + 260; // before the children

    Bytes bytes;

    AisBytes& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
        return *this;
    }
    AisBytes& Raw(const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    AisBytes& Raw(const Bytes& b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    // A 128-byte text field: the text, then zeros.
    AisBytes& Text(const std::string& s) {
        Raw(s);
        bytes.insert(bytes.end(), 128 - s.size(), 0);
        return *this;
    }
    AisBytes& Header(uint32_t type, uint32_t length, uint32_t stamp = kStamp) {
        return U32(type).U32(length).U32(stamp);
    }
    AisBytes& Magic(const std::string& title = "QMAI .AIS FILE", uint32_t version = 1) {
        return Raw(title).U32(version);
    }
    // An element's chunk up to its children; childBytes is what its children take.
    AisBytes& Element(const std::string& name, const std::string& tag, uint32_t count,
                      uint32_t childBytes) {
        Header(0x10001, 12 + 260 + childBytes).Header(1, 260);
        return Text(name).Text(tag).U32(count);
    }
    AisBytes& Parameter(const std::string& tag, const std::string& value) {
        return Header(0x10002, 256).Text(tag).Text(value);
    }
    AisBytes& RawData(uint32_t sequence) { return Header(0x10003, 4).U32(sequence); }
    AisBytes& Block(const Bytes& payload) {
        Header(0x10004, static_cast<uint32_t>(payload.size()));
        return Raw(payload);
    }
};

inline Bytes ToBytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The golden file: the tree of GoldenTreeText with its two blocks.
inline const Bytes& GoldenGraphBlock() {
    static const Bytes block = [] {
        AisBytes b;
        b.Raw("Brevaxa Spatial graph").U32(1).U32(2).U32(0xDEADBEEF);
        return b.bytes;
    }();
    return block;
}

inline const Bytes& GoldenScriptBlock() {
    static const Bytes block = ToBytes("say \"hello\"\n");
    return block;
}

inline const char* GoldenTreeText() {
    return "World Bureaux {\n"
           "    MaxEntity = 40\n"
           "    Graph MoveGraph {\n"
           "        Class = CSpatialGraph\n"
           "        RawData = block000.bin\n"
           "    }\n"
           "    Script \"Intro script\" {\n"
           "        RawData = block001.bin\n"
           "    }\n"
           "}\n";
}

inline Bytes GoldenAisFile() {
    const uint32_t param = AisBytes::kParameterChunkBytes, ref = AisBytes::kRawDataChunkBytes,
                   head = AisBytes::kElementHeadBytes;
    const uint32_t graph = head + param + ref, script = head + ref;
    AisBytes b;
    b.Magic()
        .Element("Bureaux", "World", 3, param + graph + script)
        .Parameter("MaxEntity", "40")
        .Element("MoveGraph", "Graph", 2, param + ref)
        .Parameter("Class", "CSpatialGraph")
        .RawData(0)
        .Element("Intro script", "Script", 1, ref)
        .RawData(1)
        .Block(GoldenGraphBlock())
        .Block(GoldenScriptBlock());
    return b.bytes;
}

// Where the tree ends and the first block chunk begins in the golden file.
constexpr std::size_t kGoldenTreeEnd = 18 + 284 + 268 + (284 + 268 + 16) + (284 + 16);

} // namespace TestSupport
