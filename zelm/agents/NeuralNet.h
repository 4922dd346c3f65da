#pragma once
#include "zelm/core/BaseObject.h"

#include <cstdint>

namespace Zelm {

class CConfigNode;

// One layer of a net: entry 0 of the values is the bias input 1, entries 1..n the neurons.
class CNeuralLayer : public CBaseObject {
public:
    // IsValid is false when the values could not be allocated.
    explicit CNeuralLayer(int32_t neurons);
    ~CNeuralLayer() override;
    CNeuralLayer(const CNeuralLayer&) = delete;
    CNeuralLayer& operator=(const CNeuralLayer&) = delete;

    bool IsValid() const { return m_values != nullptr; }
    int32_t GetNeuronCount() const { return m_count; }
    float* GetValues() const { return m_values; }

private:
    int32_t m_count;
    float* m_values;
};

// A fully connected feed-forward net with one bias input per layer, activation clamped to
// 0..1 and optionally a linear output layer. Read from a "Brevaxa Neural Net" block or a
// standalone file of the same layout.
class CNeuralNet : public CBaseObject {
public:
    CNeuralNet() = default;
    ~CNeuralNet() override;
    CNeuralNet(const CNeuralNet&) = delete;
    CNeuralNet& operator=(const CNeuralNet&) = delete;

    virtual bool Read(CConfigNode* rawData);
    virtual bool ReadFile(const char* path);
    virtual bool WriteFile(const char* path);
    // x clamped to 0..1; 0 for not a number.
    virtual float Activation(float x);

    // The forward pass from the input values to the output values.
    void Propagate();
    // Values after the bias entry; null without the layer.
    float* GetInputValues() const;
    float* GetOutputValues() const;

    int32_t GetLayerCount() const { return m_layerCount; }
    const CNeuralLayer* GetLayer(int32_t i) const {
        return i >= 0 && i < m_layerCount ? m_layers[i] : nullptr;
    }
    bool IsLinearOutput() const { return m_linearOutput; }
    int32_t GetWeightCount() const { return m_weightCount; }
    const float* GetWeights() const { return m_weights; }

    class CSource;

private:
    bool ReadBody(CSource& source);
    void Clear();

    CNeuralLayer** m_layers = nullptr;
    CNeuralLayer* m_inputLayer = nullptr;
    CNeuralLayer* m_outputLayer = nullptr;
    int32_t m_layerCount = 0;
    bool m_linearOutput = false;
    float* m_weights = nullptr;
    bool m_weightsOwned = false;
    int32_t m_weightCount = 0;
    uint32_t m_weightCursor = 0;
};

} // namespace Zelm
