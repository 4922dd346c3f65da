#pragma once
// The frame rate, averaged over blocks of 200 frames, and the last 632 frame times, drawn as a
// line of text and, at debug level 2, as a graph.

#include "platform/engine/render/Render.h"

#include <cstdint>

class CGameFont;

class CFrameCounter {
public:
    static constexpr int kBlockFrames = 200;
    static constexpr int kHistorySize = 632;

    // Created on first use.
    static CFrameCounter* GetInstance();
    static void ReleaseInstance();

    // The raw frame time in seconds. A block of 200 frames that took no time keeps the rate of
    // the block before it.
    void AddFrame(float seconds);
    // "FPS : [wait]" until the first block ends, then the rate; the graph at debug level 2.
    void Draw(CGameFont* font);
    // Fills the graph's lines for a raster of width by height; answers the vertex count.
    int BuildGraph(float width, float height, float z, float recipZ);

    bool ready = false;
    int32_t countedFrames = 0;
    float accumulated = 0.0f;
    float frameRate = 0.0f;
    float history[kHistorySize] = {};
    int32_t historyCount = 0;
    int32_t ringIndex = 0;

    static Engine::Im2DVertex graph[(kHistorySize + 2) * 2];

private:
    CFrameCounter() = default;
};
