#pragma once
// "Brevaxa Neural Net" blocks built byte by byte for the neural-net tests.
#include "tests/navigation/TableFixtures.h"

#include <string>
#include <vector>

namespace NeuralNetTesting {

using TableTesting::BlockBuilder;
using TableTesting::Bytes;

// A net block: title, version, linear flag, layer sizes, weight count and weights.
inline Bytes NetBlock(const std::vector<int32_t>& layers, const std::vector<float>& weights,
                      bool linear = false, const std::string& title = "Brevaxa Neural Net",
                      uint32_t version = 1, int64_t weightCount = -1) {
    BlockBuilder b;
    b.Raw(title).U32(version);
    b.b.push_back(linear ? 1 : 0);
    b.U32(static_cast<uint32_t>(layers.size()));
    for (int32_t n : layers)
        b.U32(static_cast<uint32_t>(n));
    b.U32(static_cast<uint32_t>(weightCount >= 0 ? weightCount : int64_t(weights.size())));
    for (float w : weights)
        b.F32(w);
    return b.b;
}

} // namespace NeuralNetTesting
