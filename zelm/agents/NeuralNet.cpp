/*
 * Loads, saves and evaluates a layered net whose weights lie in one flat array. Read and ReadFile
 * wrap a config block or a host file in a source and share ReadBody, which checks the sizes before
 * it builds the layers. Callers then fill the input values, call Propagate and read the output
 * values. Propagate walks the weights strictly in stored order, so the file layout and the
 * evaluation loop must change together.
 */
#include "zelm/agents/NeuralNet.h"

#include "zelm/core/Library.h"
#include "zelm/core/Memory.h"
#include "zelm/navigation/DataBlock.h"

#include <cctype>
#include <cstring>

namespace Zelm {

namespace {

const char kTitle[] = "Brevaxa Neural Net";
constexpr uint32_t kTitleLength = 18;
// Values read and written per host call.
constexpr uint32_t kChunk = 1024;

} // namespace

// Where the layout is read from: every read delivers all it asks for or reports false.
// Remaining is what is left of a block; a file does not tell, so arrays read from it grow
// only as their values arrive.
class CNeuralNet::CSource {
public:
    virtual bool Read(void* buffer, uint32_t elementSize, uint32_t count) = 0;
    virtual uint64_t Remaining() const = 0;

    bool ReadU32(uint32_t& value) {
        unsigned char bytes[4];
        if (!Read(bytes, 4, 1))
            return false;
        value = GetLittleU32(bytes);
        return true;
    }
    bool ReadI32(int32_t& value) {
        uint32_t bits;
        if (!ReadU32(bits))
            return false;
        value = static_cast<int32_t>(bits);
        return true;
    }
    // The title is compared without regard to case, and only version 1 is accepted.
    bool ReadHeader() {
        unsigned char text[kTitleLength];
        uint32_t version = 0;
        if (!Read(text, 1, kTitleLength) || !ReadU32(version))
            return false;
        for (uint32_t i = 0; i < kTitleLength; ++i)
            if (std::tolower(text[i]) != std::tolower(static_cast<unsigned char>(kTitle[i])))
                return false;
        return version == 1;
    }
    // count 4-byte little-endian values of T (uint32_t or float); null when they are not
    // all there or memory runs out. The array grows as the values arrive.
    template <class T> T* ReadValues(uint32_t count) {
        static_assert(sizeof(T) == 4, "4-byte values");
        // The product is formed in 64 bits so that a huge count cannot wrap to a small one and
        // pass. A block refuses a count it cannot hold before anything is allocated.
        if (count == 0 || 4 * static_cast<uint64_t>(count) > Remaining())
            return nullptr;
        uint32_t capacity = count < kChunk ? count : kChunk;
        T* values = AllocateArray<T>(capacity);
        unsigned char bytes[4 * kChunk];
        for (uint32_t done = 0; values && done < count;) {
            if (done == capacity) {
                // Doubles until that would pass count, then takes count itself: 5000 values grow
                // through 1024, 2048 and 4096 to 5000. Comparing with half of count also keeps the
                // doubling from overflowing.
                const uint32_t grown = capacity > count / 2 ? count : 2 * capacity;
                T* larger = AllocateArray<T>(grown);
                if (larger)
                    std::memcpy(larger, values, sizeof(T) * done);
                // The old array goes even when the larger one could not be made; values is then
                // null, which ends the loop and is returned.
                LibraryFree(values);
                values = larger;
                capacity = grown;
                continue;
            }
            const uint32_t n = capacity - done < kChunk ? capacity - done : kChunk;
            if (!Read(bytes, 4, n)) {
                LibraryFree(values);
                return nullptr;
            }
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t word = GetLittleU32(bytes + 4 * i);
                // Copies the bit pattern rather than converting the number, so the same loop
                // serves integers and floats.
                std::memcpy(&values[done + i], &word, 4);
            }
            done += n;
        }
        return values;
    }

protected:
    // Protected and not virtual: a source cannot be deleted through this base, and the readers
    // below keep theirs on the stack.
    ~CSource() = default;
};

namespace {

class CBlockSource final : public CNeuralNet::CSource {
public:
    explicit CBlockSource(CConfigNode* node) : m_block(node) {}
    bool IsOpen() const { return m_block.IsOpen(); }
    bool Read(void* buffer, uint32_t elementSize, uint32_t count) override {
        const uint64_t bytes = static_cast<uint64_t>(elementSize) * count;
        if (bytes > Remaining() || !m_block.ReadBytes(buffer, static_cast<uint32_t>(bytes)))
            return false;
        m_used += bytes;
        return true;
    }
    // Cannot go below zero while the block's size stays the same, because Read refuses a request
    // larger than this before it adds to m_used.
    uint64_t Remaining() const override { return m_block.Size() - m_used; }

private:
    CBlockReader m_block;
    uint64_t m_used = 0;
};

// A short read counts as failure, since the host's element count must equal the one asked for. The
// unlimited Remaining lets the size test in ReadValues pass, so a false count in a file shows only
// when the data runs out.
class CFileSource final : public CNeuralNet::CSource {
public:
    explicit CFileSource(void* file) : m_file(file) {}
    bool Read(void* buffer, uint32_t elementSize, uint32_t count) override {
        return GetLibraryParameters().readFile(buffer, elementSize, count, m_file) == count;
    }
    uint64_t Remaining() const override { return UINT64_MAX; }

private:
    void* m_file;
};

} // namespace

// One entry more than there are neurons, for the bias: 3 neurons take 4 floats. The unsigned 1
// keeps the sum from overflowing at the largest int32_t, and a negative count leaves the values
// null, so IsValid is false.
CNeuralLayer::CNeuralLayer(int32_t neurons)
    : m_count(neurons), m_values(neurons >= 0 ? AllocateArray<float>(neurons + 1u) : nullptr) {
    if (m_values)
        m_values[0] = 1.0f;
}

CNeuralLayer::~CNeuralLayer() {
    LibraryFree(m_values);
}

CNeuralNet::~CNeuralNet() {
    Clear();
}

// Returns the net to its empty state, so it can be called repeatedly and before each read.
void CNeuralNet::Clear() {
    if (m_weightsOwned)
        LibraryFree(m_weights);
    for (int32_t i = 0; m_layers && i < m_layerCount; ++i)
        delete m_layers[i];
    LibraryFree(m_layers);
    m_layers = nullptr;
    m_inputLayer = m_outputLayer = nullptr;
    m_layerCount = 0;
    m_weights = nullptr;
    m_weightsOwned = false;
    m_weightCount = 0;
    m_weightCursor = 0;
    m_linearOutput = false;
}

bool CNeuralNet::Read(CConfigNode* rawData) {
    CBlockSource source(rawData);
    return source.IsOpen() && ReadBody(source);
}

// All three host callbacks are required before the file is opened, so that an opened file can also
// be closed, whether or not its contents are accepted.
bool CNeuralNet::ReadFile(const char* path) {
    const LibraryParameters& host = GetLibraryParameters();
    if (!path || !host.openFile || !host.readFile || !host.closeFile)
        return false;
    void* file = host.openFile(path, "rb");
    if (!file)
        return false;
    CFileSource source(file);
    const bool ok = ReadBody(source);
    host.closeFile(file);
    return ok;
}

// The header, then the sizes, every one checked before it is used: at least one layer, no
// layer of negative size or of more neurons than there are weights, and exactly the weights
// that the layer sizes call for (any count of at least one for a single layer).
bool CNeuralNet::ReadBody(CSource& source) {
    // The old net is dropped before the new one is checked, so a failed read leaves the net empty.
    Clear();
    unsigned char linear = 0;
    int32_t layerCount = 0;
    if (!source.ReadHeader() || !source.Read(&linear, 1, 1) || !source.ReadI32(layerCount) ||
        layerCount < 1)
        return false;
    uint32_t* neurons = source.ReadValues<uint32_t>(static_cast<uint32_t>(layerCount));
    int32_t weightCount = 0;
    bool ok = neurons && source.ReadI32(weightCount) && weightCount >= 1;
    uint64_t needed = 0;
    for (int32_t l = 0; ok && l < layerCount; ++l) {
        // Compared unsigned, a negative size becomes at least 2147483648, more than a positive
        // int32_t weight count can be, and is refused here.
        ok = neurons[l] <= static_cast<uint32_t>(weightCount);
        if (ok && l + 1 < layerCount)
            needed += (neurons[l] + 1ull) * neurons[l + 1];
    }
    ok = ok && (layerCount == 1 || needed == static_cast<uint64_t>(weightCount));
    float* weights = ok ? source.ReadValues<float>(static_cast<uint32_t>(weightCount)) : nullptr;
    ok = ok && weights && (m_layers = AllocateArray<CNeuralLayer*>(layerCount)) != nullptr;
    if (ok) {
        m_layerCount = layerCount;
        for (int32_t l = 0; ok && l < layerCount; ++l) {
            m_layers[l] = new CNeuralLayer(static_cast<int32_t>(neurons[l]));
            ok = m_layers[l] && m_layers[l]->IsValid();
        }
    }
    LibraryFree(neurons);
    // The weights are handed to the net even after a failure, so that the Clear below frees them.
    if (weights) {
        m_weights = weights;
        m_weightsOwned = true;
        m_weightCount = weightCount;
    }
    if (!ok) {
        Clear();
        return false;
    }
    m_linearOutput = linear != 0;
    m_inputLayer = m_layers[0];
    m_outputLayer = m_layers[layerCount - 1];
    return true;
}

// Writes the fields in the order ReadBody takes them: header, linear flag, layer count, layer
// sizes, weight count, weights. The weights pass through a fixed buffer as bit patterns, up to
// 1024 at a time.
bool CNeuralNet::WriteFile(const char* path) {
    CBlockWriter file(path);
    const unsigned char linear = m_linearOutput ? 1 : 0;
    if (!file.IsOpen() || !file.WriteHeader(kTitle, kTitleLength) || !file.WriteBytes(&linear, 1) ||
        !file.WriteU32(static_cast<uint32_t>(m_layerCount)))
        return false;
    for (int32_t l = 0; l < m_layerCount; ++l)
        if (!file.WriteU32(static_cast<uint32_t>(m_layers[l]->GetNeuronCount())))
            return false;
    if (!file.WriteU32(static_cast<uint32_t>(m_weightCount)))
        return false;
    int32_t bits[kChunk];
    for (int32_t done = 0; done < m_weightCount;) {
        const int32_t n = m_weightCount - done < static_cast<int32_t>(kChunk)
                              ? m_weightCount - done
                              : static_cast<int32_t>(kChunk);
        std::memcpy(bits, m_weights + done, 4 * static_cast<std::size_t>(n));
        if (!file.WriteI32Array(bits, static_cast<uint32_t>(n)))
            return false;
        done += n;
    }
    return file.Ok();
}

float CNeuralNet::Activation(float x) {
    // Written as a negation so that not a number gives 0 as well; a plain x < 0 test would let it
    // through.
    if (!(x >= 0.0f))
        return 0.0f;
    return x > 1.0f ? 1.0f : x;
}

// For each upper neuron the cursor takes one run of weights, the bias weight first. With 2 neurons
// below, the first neuron above uses weights 0 to 2 and the second 3 to 5; inputs 1, 0.5, 0.2 with
// weights 0.1, 0.4, 1 sum to 0.5. Writing starts at entry 1, which preserves the bias. The linear
// option affects the last layer only, and a net of one layer computes nothing.
void CNeuralNet::Propagate() {
    m_weightCursor = 0;
    for (int32_t l = 0; l + 1 < m_layerCount; ++l) {
        const CNeuralLayer& below = *m_layers[l];
        CNeuralLayer& above = *m_layers[l + 1];
        const float* in = below.GetValues();
        float* out = above.GetValues();
        const bool linear = m_linearOutput && &above == m_outputLayer;
        const int32_t inputs = below.GetNeuronCount() + 1;
        for (int32_t j = 1; j <= above.GetNeuronCount(); ++j) {
            float sum = 0.0f;
            const float* w = m_weights + m_weightCursor;
            for (int32_t i = 0; i < inputs; ++i)
                sum += w[i] * in[i];
            m_weightCursor += static_cast<uint32_t>(inputs);
            out[j] = linear ? sum : Activation(sum);
        }
    }
}

float* CNeuralNet::GetInputValues() const {
    return m_inputLayer ? m_inputLayer->GetValues() + 1 : nullptr;
}

float* CNeuralNet::GetOutputValues() const {
    return m_outputLayer ? m_outputLayer->GetValues() + 1 : nullptr;
}

} // namespace Zelm
