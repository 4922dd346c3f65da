#pragma once
// A small AI world for the demo's tests: a graph written as the data block "movegraph.bin", a
// tree text packed with it into an .AIS file, and the world made from that file.

#include "platform/engine/stream/Stream.h"
#include "tools/aistool/AisPack.h"
#include "zelm/core/AisFileReader.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/core/World.h"
#include "zelm/navigation/SpatialGraph.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace DemoTests {

// The graph's file, written at `path`, as bytes.
inline std::vector<unsigned char> GraphFileBytes(Zelm::CSpatialGraph& graph,
                                                 const std::string& path) {
    EXPECT_TRUE(graph.WriteSpatialGraphFile(path.c_str()));
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>());
}

// The tree packed with `graph` as its block "movegraph.bin" into the .AIS file at `path`;
// false, with a failure, when the tree does not parse or pack or the file cannot be written.
inline bool WriteAisFile(const char* tree, const std::vector<unsigned char>& graph,
                         const std::string& path) {
    AisTool::TreeNode node;
    std::string error;
    if (!AisTool::ParseTreeText(tree, node, error)) {
        ADD_FAILURE() << error;
        return false;
    }
    AisTool::Bytes bytes;
    auto load = [&](const std::string& file, AisTool::Bytes& out, std::string& why) {
        if (file != "movegraph.bin") {
            why = "no block " + file;
            return false;
        }
        out = graph;
        return true;
    };
    if (!AisTool::PackAis(node, load, bytes, error)) {
        ADD_FAILURE() << error;
        return false;
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        ADD_FAILURE() << "cannot write " << path;
        return false;
    }
    return true;
}

// The world of the .AIS file at `path`, its tree in *root (the caller deletes both); null, with
// a failure, when the file does not open.
inline Zelm::CAiWorld* LoadAiWorld(const std::string& path, Zelm::CConfigNode** root) {
    *root = nullptr;
    Engine::Stream* stream = Engine::OpenFileStream(path.c_str(), Engine::StreamAccess::Read);
    if (!stream) {
        ADD_FAILURE() << "cannot open " << path;
        return nullptr;
    }
    *root = Zelm::LoadAisFile(stream);
    Zelm::CAiWorld* world = Zelm::CreateWorld(*root, 0);
    Engine::CloseStream(stream);
    return world;
}

} // namespace DemoTests
