#pragma once
// "Brevaxa Path Way" blocks built byte by byte for the path-way tests.
#include "tests/navigation/TableFixtures.h"

#include <string>

namespace PathWayTesting {

using TableTesting::BlockBuilder;

// A path-way block: header, name, loop flag; records are appended by the test.
struct PathWayBlock : BlockBuilder {
    explicit PathWayBlock(const std::string& name = "Patrol", uint8_t loop = 0,
                          const std::string& title = "Brevaxa Path Way", uint32_t version = 1) {
        BlockBuilder::Raw(title).U32(version).U32(static_cast<uint32_t>(name.size())).Raw(name);
        b.push_back(loop);
    }
    PathWayBlock& Raw(const std::string& s) {
        BlockBuilder::Raw(s);
        return *this;
    }
    PathWayBlock& Op(int8_t opcode) {
        b.push_back(static_cast<unsigned char>(opcode));
        return *this;
    }
    PathWayBlock& Point(int8_t opcode, float x, float y, float z) {
        Op(opcode).F32(x).F32(y).F32(z);
        return *this;
    }
    // Record 14: the command text in its 64-byte field.
    PathWayBlock& Command(std::string text) {
        text.resize(64, '\0');
        return Op(14).Raw(text);
    }
    PathWayBlock& Value(int8_t opcode, float v) {
        Op(opcode).F32(v);
        return *this;
    }
};

} // namespace PathWayTesting
