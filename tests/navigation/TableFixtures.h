#pragma once
// Graphs, in-memory raw-data blocks and a bare world for the table and vertex-search tests.
#include "tests/support/FakeHost.h"
#include "zelm/core/AiWorld.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/core/DataReader.h"
#include "zelm/navigation/SpatialGraph.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace TableTesting {

using namespace Zelm;
using Bytes = std::vector<unsigned char>;

// Blocks held in memory, one per "RawData" node.
class MemoryReader : public CDataReader {
public:
    bool OpenRawData(CConfigNode* node) override {
        auto it = blocks.find(node);
        if (it == blocks.end())
            return false;
        open = &it->second;
        position = 0;
        ++opens;
        return true;
    }
    uint32_t Read(CConfigNode*, void* buffer, uint32_t count) override {
        if (!open)
            return 0;
        size_t n = std::min<size_t>(count, open->size() - position);
        if (n)
            std::memcpy(buffer, open->data() + position, n);
        position += n;
        return static_cast<uint32_t>(n);
    }
    void CloseRawData(CConfigNode*) override {
        open = nullptr;
        ++closes;
    }
    uint32_t GetRawDataSize(CConfigNode*) override {
        return open ? static_cast<uint32_t>(open->size()) : 0;
    }

    std::map<CConfigNode*, Bytes> blocks;
    Bytes* open = nullptr;
    size_t position = 0;
    int opens = 0, closes = 0;
};

// A world that is not configured beyond its reader and unit, current while it lives.
class BareWorld {
public:
    explicit BareWorld(float oneMeter = 1.0f)
        : installed(&TestSupport::FakeHost::Get()), world(&reader) {
        CConfigNode root;
        AddConfigNode(&root, nullptr, "MaxEntity", "16");
        AddConfigNode(&root, nullptr, "OneMeter", std::to_string(oneMeter).c_str());
        AddConfigNode(&root, nullptr, "Tpf", "0");
        world.Initialize(&root);
        SetCurrentWorld(&world);
    }
    ~BareWorld() { SetCurrentWorld(nullptr); }

    // A node with a "RawData" child that stands for bytes.
    CConfigNode* Node(const Bytes& bytes) {
        CConfigNode* node = nodes.AddChild();
        CConfigNode* raw = AddConfigNode(node, nullptr, "RawData", nullptr);
        reader.blocks[raw] = bytes;
        return node;
    }

    // The library is installed before the world is made.
    TestSupport::FakeHost* installed;
    MemoryReader reader;
    CAiWorld world;
    CConfigNode nodes;
};

inline Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A folder of its own for the test process inside the test temporary folder, removed with
// everything in it when the process ends.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = ::testing::TempDir() + "zelm-tests-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()))
            path = std::string(name.data()) + "/";
    }
    ~ScratchFolder() {
        if (!path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string path;
};

// The process's scratch folder, with its final '/'.
inline std::string ScratchPath() {
    static ScratchFolder folder;
    return folder.path.empty() ? ::testing::TempDir() : folder.path;
}

inline std::string TempPath(const std::string& name) {
    return ScratchPath() + name;
}

struct BlockBuilder {
    Bytes b;
    BlockBuilder& Raw(const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    BlockBuilder& U16(uint16_t v) {
        b.push_back(static_cast<unsigned char>(v));
        b.push_back(static_cast<unsigned char>(v >> 8));
        return *this;
    }
    BlockBuilder& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<unsigned char>(v >> (8 * i)));
        return *this;
    }
    BlockBuilder& F32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return U32(v);
    }
};

inline void PutU32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

inline CGraphEdge* Link(CSpatialGraph& g, int32_t s, int32_t t, float length = -1.0f) {
    CGraphVertex* a = g.GetVertex(s);
    CGraphVertex* b = g.GetVertex(t);
    CEdgeData d;
    d.length = length >= 0.0f ? length : Length(b->data.position - a->data.position);
    d.cost = d.length;
    return g.GetEdge(g.AddEdge(d, a, b, -1));
}

// n vertices in a cube and m directed edges; with integerLengths every length is a small
// whole number, so that many paths tie.
inline void RandomGraph(CSpatialGraph& g, int32_t n, int32_t m, uint32_t seed,
                        bool integerLengths = false) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 100.0f);
    for (int32_t i = 0; i < n; ++i)
        g.AddVertexAtPosition(CVector3(u(rng), u(rng) * 0.1f, u(rng)));
    for (int32_t k = 0; k < m; ++k) {
        int32_t s = static_cast<int32_t>(rng() % n), t = static_cast<int32_t>(rng() % n);
        if (s != t)
            Link(g, s, t, integerLengths ? static_cast<float>(1 + rng() % 4) : -1.0f);
    }
}

// A w × h grid of unit edges both ways (with diagonals of length 1 too when eight).
inline void GridGraph(CSpatialGraph& g, int32_t w, int32_t h, bool eight) {
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            g.AddVertexAtPosition(CVector3(static_cast<float>(x), 0.0f, static_cast<float>(y)));
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            for (int32_t dy = -1; dy <= 1; ++dy) {
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    if ((dx == 0 && dy == 0) || (!eight && dx != 0 && dy != 0))
                        continue;
                    int32_t nx = x + dx, ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < w && ny < h)
                        Link(g, y * w + x, ny * w + nx, 1.0f);
                }
            }
        }
    }
}

} // namespace TableTesting
