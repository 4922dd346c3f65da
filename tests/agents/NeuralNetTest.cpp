/*
 * Checks a neural net's arithmetic against a hand calculation, its reading and writing against
 * blocks built byte by byte, and a manager that loads named nets from configuration. NetBlock
 * supplies the bytes, which reach a net either as the RawData child of a configuration node or
 * through a temporary file; malformed layouts go down both paths and must leave the net empty. The
 * bare world owns the reader that serves the node blocks, and its open and close counts are
 * compared around reads made through the fixture. The fake host is shared between tests, so its
 * counters are reset before and after each one.
 */
#include "zelm/agents/NeuralNet.h"
#include "zelm/agents/NeuralNetManager.h"

#include "tests/agents/NeuralNetBlock.h"
#include "tests/navigation/TableFixtures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace TableTesting;
using NeuralNetTesting::NetBlock;

namespace {

// 2 inputs, 3 hidden, 1 output: (2 + 1) x 3 + (3 + 1) x 1 = 13 weights.
const std::vector<int32_t> kLayers = {2, 3, 1};
// Weights are grouped by the neuron they feed, bias first: nine for the hidden layer, then four
// for the output. The output's bias is thus at index 9, which a later test relies on.
const std::vector<float> kWeights = {
    0.1f,  0.5f, -0.25f,        // hidden 1: bias, in 1, in 2
    -2.0f, 1.0f, 1.0f,          // hidden 2
    0.5f,  0.5f, 0.5f,          // hidden 3
    -0.5f, 1.0f, 2.0f,   0.75f, // output: bias, hidden 1..3
};

// What the net computes, by hand.
float Expected(float a, float b, bool linear) {
    // Hidden values are clamped whether or not the output is linear. For (1, 1) they are 0.35, 0
    // and 1 (from 1.5), and the output is -0.5 + 0.35 + 0 + 0.75 = 0.6.
    auto clamp = [](float x) { return x < 0 ? 0.0f : x > 1 ? 1.0f : x; };
    float h1 = clamp(0.1f + 0.5f * a - 0.25f * b);
    float h2 = clamp(-2.0f + a + b);
    float h3 = clamp(0.5f + 0.5f * a + 0.5f * b);
    float out = -0.5f + h1 + 2.0f * h2 + 0.75f * h3;
    return linear ? out : clamp(out);
}

class NeuralNetTest : public ::testing::Test {
protected:
    void SetUp() override { TestSupport::FakeHost::Get().ResetCounters(); }
    void TearDown() override { TestSupport::FakeHost::Get().ResetCounters(); }
    // Wraps the bytes in a node and reads its RawData child. The opens made by this read must
    // equal its closes on success and on failure alike, so an early return that leaves the block
    // open is caught here. Differences are used because the world's counts run on over several
    // reads.
    bool Read(CNeuralNet& net, const Bytes& bytes) {
        CConfigNode* node = world.Node(bytes);
        int opens = world.reader.opens, closes = world.reader.closes;
        bool ok = net.Read(node->GetChild("RawData"));
        EXPECT_EQ(world.reader.opens - opens, world.reader.closes - closes);
        return ok;
    }
    // A temporary path of this process, so that runs side by side do not share files.
    static std::string OwnPath(const char* name) {
        return TempPath(std::to_string(getpid()) + "-" + name);
    }
    static std::string WriteTemp(const Bytes& bytes, const char* name) {
        std::string path = OwnPath(name);
        // Opened before the size is looked at, so that empty input still leaves a file of zero
        // length for the reader to refuse.
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }

    BareWorld world;
};

TEST_F(NeuralNetTest, ActivationClampsToTheUnitRange) {
    CNeuralNet net;
    const std::pair<float, float> cases[] = {{-0.5f, 0.0f}, {0.0f, 0.0f}, {0.25f, 0.25f},
                                             {1.0f, 1.0f},  {7.0f, 1.0f}, {-1e30f, 0.0f}};
    for (auto [x, y] : cases)
        EXPECT_EQ(net.Activation(x), y) << x;
    // Comparisons with NaN are false, so a clamp written like the one in Expected would let it
    // through; Activation has to turn it into 0.
    EXPECT_EQ(net.Activation(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(net.Activation(std::numeric_limits<float>::infinity()), 1.0f);
}

TEST_F(NeuralNetTest, ForwardPassMatchesTheWeightOrder) {
    for (bool linear : {false, true}) {
        CNeuralNet net;
        ASSERT_TRUE(Read(net, NetBlock(kLayers, kWeights, linear)));
        EXPECT_EQ(net.GetLayerCount(), 3);
        EXPECT_EQ(net.GetWeightCount(), 13);
        EXPECT_EQ(net.IsLinearOutput(), linear);
        // The pair (0, 0) separates the two output modes: its sum is -0.5 + 0.1 + 0.375 = -0.025,
        // which the clamp raises to 0. The other sums lie between 0 and 1 and come out the same
        // either way.
        for (auto [a, b] : {std::pair{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.3f, 2.0f}}) {
            // The input pointer starts at the first real input, whereas a layer's GetValues starts
            // with the bias entry.
            net.GetInputValues()[0] = a;
            net.GetInputValues()[1] = b;
            net.Propagate();
            EXPECT_FLOAT_EQ(net.GetOutputValues()[0], Expected(a, b, linear)) << a << " " << b;
            // The bias entries stay 1.
            for (int32_t l = 0; l < 3; ++l)
                EXPECT_EQ(net.GetLayer(l)->GetValues()[0], 1.0f);
        }
    }
    // Any non-zero flag byte (after the 18-byte title and the version) means linear output.
    Bytes block = NetBlock(kLayers, kWeights);
    block[22] = 0x80;
    CNeuralNet net;
    ASSERT_TRUE(Read(net, block));
    EXPECT_TRUE(net.IsLinearOutput());
}

TEST_F(NeuralNetTest, ZeroWeightsAndBiasOnly) {
    const std::vector<float> zeros(13, 0.0f);
    for (bool linear : {false, true}) {
        CNeuralNet net;
        ASSERT_TRUE(Read(net, NetBlock(kLayers, zeros, linear)));
        net.GetInputValues()[0] = 3.0f;
        net.GetInputValues()[1] = -4.0f;
        net.Propagate();
        for (int32_t j = 1; j <= 3; ++j)
            EXPECT_EQ(net.GetLayer(1)->GetValues()[j], 0.0f);
        EXPECT_EQ(net.GetOutputValues()[0], 0.0f);
    }
    std::vector<float> bias(13, 0.0f);
    bias[9] = 5.0f; // the output's bias weight
    CNeuralNet activated, linear;
    ASSERT_TRUE(Read(activated, NetBlock(kLayers, bias, false)));
    ASSERT_TRUE(Read(linear, NetBlock(kLayers, bias, true)));
    // The inputs are not set, because their weights are zero and the bias alone reaches the
    // output.
    activated.Propagate();
    linear.Propagate();
    EXPECT_EQ(activated.GetOutputValues()[0], 1.0f);
    EXPECT_EQ(linear.GetOutputValues()[0], 5.0f);
}

TEST_F(NeuralNetTest, SingleLayerComputesNothing) {
    CNeuralNet net;
    EXPECT_EQ(net.GetInputValues(), nullptr);
    EXPECT_EQ(net.GetOutputValues(), nullptr);
    net.Propagate();
    // A lone layer has no connections, yet the block must carry at least as many weights as the
    // layer has neurons, hence four unused ones. Input and output are then the same values, and
    // Propagate leaves them as they are.
    ASSERT_TRUE(Read(net, NetBlock({4}, {9.0f, 9.0f, 9.0f, 9.0f})));
    EXPECT_EQ(net.GetInputValues(), net.GetOutputValues());
    net.GetInputValues()[3] = 0.5f;
    net.Propagate();
    EXPECT_EQ(net.GetOutputValues()[3], 0.5f);
}

TEST_F(NeuralNetTest, FilesRoundTripByteForByte) {
    const Bytes block = NetBlock(kLayers, kWeights, true);
    CNeuralNet net;
    ASSERT_TRUE(Read(net, block));
    const std::string path = OwnPath("net-roundtrip.nn");
    ASSERT_TRUE(net.WriteFile(path.c_str()));
    EXPECT_EQ(ReadFileBytes(path), block);
    CNeuralNet again;
    ASSERT_TRUE(again.ReadFile(path.c_str()));
    EXPECT_TRUE(again.IsLinearOutput());
    ASSERT_EQ(again.GetWeightCount(), 13);
    for (int32_t i = 0; i < 13; ++i)
        EXPECT_EQ(again.GetWeights()[i], kWeights[i]);
    // A large net crosses the chunks in which weights are read and written.
    std::vector<float> many(51 * 60 + 61 * 3);
    // Rising values make a chunk that is lost, repeated or misplaced show up. There are 51 x 60 +
    // 61 x 3 = 3243 of them.
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = static_cast<float>(i) * 0.001f;
    const std::string big = WriteTemp(NetBlock({50, 60, 3}, many), "net-big.nn");
    CNeuralNet large;
    ASSERT_TRUE(large.ReadFile(big.c_str()));
    EXPECT_EQ(large.GetWeights()[many.size() - 1], many.back());
    ASSERT_TRUE(large.WriteFile(path.c_str()));
    EXPECT_EQ(ReadFileBytes(path), NetBlock({50, 60, 3}, many));
    EXPECT_FALSE(net.WriteFile(nullptr));
    EXPECT_FALSE(net.WriteFile("/nonexistent-folder/net.nn"));
    EXPECT_FALSE(again.ReadFile(nullptr));
    EXPECT_FALSE(again.ReadFile("/nonexistent-folder/net.nn"));
    EXPECT_EQ(again.GetLayerCount(), 3); // a file that cannot be opened changes nothing
    std::remove(path.c_str());
    std::remove(big.c_str());
}

TEST_F(NeuralNetTest, MalformedLayoutsFailInBlocksAndFiles) {
    const Bytes good = NetBlock(kLayers, kWeights);
    std::vector<std::pair<std::string, Bytes>> cases;
    // Cuts the block at each length from 0 to one byte short of its 95, so the data ends inside
    // each field in turn.
    for (size_t size = 0; size < good.size(); ++size)
        cases.emplace_back("cut at " + std::to_string(size),
                           Bytes(good.begin(), good.begin() + size));
    cases.emplace_back("wrong title", NetBlock(kLayers, kWeights, false, "Brevaxa Neural Nit"));
    cases.emplace_back("version 2", NetBlock(kLayers, kWeights, false, "Brevaxa Neural Net", 2));
    cases.emplace_back("no layer", NetBlock({}, {1.0f}));
    cases.emplace_back("negative layer count", [] {
        Bytes b = NetBlock({}, {1.0f});
        // Offset 23 is the layer count, after 18 title bytes, 4 for the version and 1 for the
        // flag. As a signed number this value is -1.
        PutU32(b, 23, 0xFFFFFFFFu);
        return b;
    }());
    cases.emplace_back("layer count beyond the block", [] {
        Bytes b = NetBlock({}, {1.0f});
        PutU32(b, 23, 0x7FFFFFFFu);
        return b;
    }());
    cases.emplace_back("no weight", NetBlock({1}, {}));
    // The count is passed as a positive 64-bit number, since NetBlock takes a negative argument to
    // mean the real number of weights. Cut to 32 bits and read as signed, it is -16.
    cases.emplace_back("negative weight count",
                       NetBlock({1}, {}, false, "Brevaxa Neural Net", 1, 0xFFFFFFF0u));
    cases.emplace_back("weight count beyond the block",
                       NetBlock({1}, {1.0f}, false, "Brevaxa Neural Net", 1, 0x7FFFFFFF));
    cases.emplace_back("fewer weights than the layers need",
                       NetBlock(kLayers, std::vector<float>(12, 0.0f)));
    cases.emplace_back("more weights than the layers need",
                       NetBlock(kLayers, std::vector<float>(14, 0.0f)));
    cases.emplace_back("negative neuron count", NetBlock({-1, 1}, {0.0f}));
    // (n + 1) x 0 needs no weight, but a layer larger than the weights is refused.
    cases.emplace_back("huge layer over an empty one", NetBlock({0x7FFFFFFF, 0, 1}, {0.0f}));
    cases.emplace_back("single layer larger than its weights", NetBlock({3}, {1.0f}));

    int index = 0;
    for (const auto& [what, bytes] : cases) {
        CNeuralNet block;
        EXPECT_FALSE(Read(block, bytes)) << what;
        EXPECT_EQ(block.GetLayerCount(), 0) << what;
        EXPECT_EQ(block.GetInputValues(), nullptr) << what;
        const std::string path = WriteTemp(bytes, ("net-bad-" + std::to_string(index++)).c_str());
        CNeuralNet file;
        EXPECT_FALSE(file.ReadFile(path.c_str())) << what;
        std::remove(path.c_str());
    }
    CNeuralNet net;
    EXPECT_TRUE(Read(net, NetBlock(kLayers, kWeights, false, "bREVAXA nEURAL nET")));
    // Neither a null node nor a bare one yields a block, and the net read just before keeps its
    // three layers.
    EXPECT_FALSE(net.Read(nullptr));
    CConfigNode orphan;
    EXPECT_FALSE(net.Read(&orphan));
    // Failed reads leave nothing behind.
    EXPECT_EQ(net.GetLayerCount(), 3);
}

TEST_F(NeuralNetTest, AllocationFailuresFailTheRead) {
    // Each allocation of the read fails in turn: sizes, weights, layer array, the layers and
    // their values (the sanitizer build checks that nothing leaks).
    const Bytes block = NetBlock(kLayers, kWeights);
    long succeeded = -1;
    // Allows one more allocation on each pass until the read succeeds. Three for the sizes,
    // weights and layer array plus two for each of the three layers make nine, so the passes 0 to
    // 8 fail and pass 9 succeeds. The bound of 32 ends the loop if no read ever succeeds.
    for (long after = 0; after < 32 && succeeded < 0; ++after) {
        CNeuralNet net;
        CConfigNode* raw = world.Node(block)->GetChild("RawData");
        // Set after the node is built and lifted right after the read, so that the failures strike
        // the read alone and not the test's own setup.
        TestSupport::FakeHost::Get().failAfter = after;
        const bool ok = net.Read(raw);
        TestSupport::FakeHost::Get().failAfter = -1;
        if (ok) {
            succeeded = after;
            EXPECT_EQ(net.GetLayerCount(), 3);
        } else {
            EXPECT_EQ(net.GetLayerCount(), 0) << after;
            EXPECT_EQ(net.GetInputValues(), nullptr) << after;
        }
    }
    EXPECT_EQ(succeeded, 9);
}

class NeuralNetManagerTest : public NeuralNetTest {
protected:
    // Adds a named NeuralNet node and registers its bytes under the RawData child's address, which
    // is how the world's reader finds a block.
    CConfigNode* Definition(CConfigNode& config, const char* name, const Bytes& bytes) {
        CConfigNode* node = AddConfigNode(&config, name, "NeuralNet", nullptr);
        world.reader.blocks[AddConfigNode(node, nullptr, "RawData", nullptr)] = bytes;
        return node;
    }
    // Two layers of one neuron need (1 + 1) x 1 = 2 weights: a zero bias, then w at index 1, which
    // marks the net so that a lookup can be told to have found the right one.
    static Bytes Simple(float w) { return NetBlock({1, 1}, {0.0f, w}); }
};

TEST_F(NeuralNetManagerTest, LoadsDefinitionsAndFindsThemIgnoringCase) {
    CConfigNode config;
    // The Class entry is not a net, but Initialize accepts it, unlike the other foreign tags tried
    // in the next test.
    AddConfigNode(&config, nullptr, "Class", "CNeuralNetManager");
    for (int i = 0; i < 17; ++i)
        Definition(config, ("Net" + std::to_string(i)).c_str(), Simple(static_cast<float>(i)));
    CNeuralNetManager manager;
    ASSERT_TRUE(manager.Initialize(&config));
    EXPECT_EQ(manager.GetCount(), 17u);
    for (int i = 0; i < 17; ++i) {
        CNeuralNet* net = manager.FindByName(("nET" + std::to_string(i)).c_str());
        ASSERT_NE(net, nullptr) << i;
        EXPECT_EQ(net->GetWeights()[1], static_cast<float>(i));
    }
    EXPECT_EQ(manager.FindByName("Net17"), nullptr);
    EXPECT_EQ(FindClassInfo(CManagerClassInfo::Registry(), "CNeuralNetManager"),
              &CNeuralNetManager::s_classInfo);
}

TEST_F(NeuralNetManagerTest, RefusedDefinitionsFailInitialize) {
    CNeuralNetManager manager;
    EXPECT_FALSE(manager.Initialize(nullptr));
    const std::vector<std::pair<const char*, std::function<void(CConfigNode&)>>> cases = {
        {"same name in another case",
         [&](CConfigNode& c) {
             Definition(c, "Strategy", Simple(1));
             Definition(c, "STRATEGY", Simple(2));
         }},
        {"other tag", [&](CConfigNode& c) { AddConfigNode(&c, nullptr, "Layers", "3"); }},
        {"other tag holding a block",
         [&](CConfigNode& c) {
             // The block itself is valid here, so the tag alone must cause the refusal.
             CConfigNode* node = AddConfigNode(&c, "Net", "PathWay", nullptr);
             world.reader.blocks[AddConfigNode(node, nullptr, "RawData", nullptr)] = Simple(1);
         }},
        {"no RawData", [&](CConfigNode& c) { AddConfigNode(&c, "Net", "NeuralNet", nullptr); }},
        {"no name", [&](CConfigNode& c) { Definition(c, nullptr, Simple(1)); }},
        {"bad block", [&](CConfigNode& c) { Definition(c, "Net", NetBlock({0}, {})); }},
    };
    for (const auto& [what, build] : cases) {
        CConfigNode config;
        build(config);
        // A new manager for each case keeps names loaded by one from colliding with those of the
        // next.
        CNeuralNetManager m;
        EXPECT_FALSE(m.Initialize(&config)) << what;
    }
}

} // namespace
