/*
 * Turns raw frame times into an averaged rate and a scrolling graph. AddFrame feeds both a running
 * sum, which yields a new rate when a block completes, and a ring buffer of single times. Draw
 * prints the rate, then has BuildGraph turn the ring into line-list vertices in the shared static
 * array, so those vertices last only until the next build.
 */
#include "framework/view/FrameCounter.h"

#include "framework/app/Framework.h"
#include "framework/view/Camera.h"
#include "framework/view/GameFont.h"

#include <cstdio>
#include <new>

namespace {

// Returns the pointer by reference so that creation and release change the same variable; after a
// release the next GetInstance starts a fresh counter.
CFrameCounter*& Instance() {
    static CFrameCounter* instance = nullptr;
    return instance;
}

} // namespace

// Two vertices for each history entry plus two for each of the two grid lines: (632 + 2) * 2 =
// 1268.
Engine::Im2DVertex CFrameCounter::graph[(kHistorySize + 2) * 2];

CFrameCounter* CFrameCounter::GetInstance() {
    if (!Instance())
        Instance() = new (std::nothrow) CFrameCounter();
    return Instance();
}

void CFrameCounter::ReleaseInstance() {
    delete Instance();
    Instance() = nullptr;
}

void CFrameCounter::AddFrame(float seconds) {
    // Tested before the new time is added, so a rate appears on call 201: 200 frames totalling 4
    // seconds give 50.
    if (countedFrames == kBlockFrames) {
        if (accumulated > 0.0f) {
            frameRate = float(kBlockFrames) / accumulated;
            ready = true;
        }
        countedFrames = 0;
        accumulated = 0.0f;
    }
    accumulated += seconds;
    ++countedFrames;
    history[ringIndex] = seconds;
    if (historyCount < kHistorySize)
        ++historyCount;
    ringIndex = (ringIndex + 1) % kHistorySize;
}

int CFrameCounter::BuildGraph(float w, float h, float z, float recipZ) {
    int n = 0;
    auto add = [&](float x, float y, uint32_t colour) {
        Engine::Im2DVertex& v = graph[n++];
        v.x = x;
        v.y = y;
        v.z = z;
        v.recipZ = recipZ;
        v.colour = colour;
        v.u = v.v = 0.0f;
    };
    const bool full = historyCount == kHistorySize;
    for (int i = 0; i < historyCount; ++i) {
        // Once the ring is full, ringIndex points at the oldest entry, so the graph runs from
        // oldest to newest, left to right.
        const int entry = full ? (ringIndex + i) % kHistorySize : i;
        const float x = (w - 636.0f) + float(i);
        add(x, h - 4.0f, 0xFFFFFFFFu);
        // 2000 pixels per second: a 20 ms frame draws a bar 40 pixels high.
        add(x, h - 4.0f - history[entry] * 2000.0f, 0xFFFFFFFFu);
    }
    for (float y : {h - 66.6f, h - 133.2f}) {
        add(w - 632.0f, y, 0xFF808080u);
        add(w, y, 0xFF808080u);
    }
    return n;
}

void CFrameCounter::Draw(CGameFont* font) {
    char text[64];
    if (ready)
        std::snprintf(text, sizeof text, "FPS : %2.2f", double(frameRate));
    else
        std::snprintf(text, sizeof text, "FPS : [wait]");
    if (font)
        font->Print(text, 0.75f, 0.82f, 0.04f);

    Engine::Camera* camera = Framework().camera ? Framework().camera->GetEngineCamera() : nullptr;
    if (Framework().debugLevel < 2 || historyCount == 0 || !camera || !camera->raster)
        return;
    const float recipZ = 1.0f / camera->nearClip - 0.1f;
    const int count = BuildGraph(float(camera->raster->width), float(camera->raster->height),
                                 Engine::GetNearScreenZ(), recipZ);
    Engine::SetRenderState(Engine::StateShadeMode, 2);
    Engine::SetRenderState(Engine::StateZTest, 0);
    Engine::SetRenderState(Engine::StateZWrite, 0);
    Engine::SetRenderState(Engine::StateSrcBlend, Engine::BlendSrcAlpha);
    Engine::SetRenderState(Engine::StateDestBlend, Engine::BlendInvSrcAlpha);
    Engine::SetRenderState(Engine::StateTextureFilter, 2);
    Engine::SetRenderState(Engine::StateTextureRaster, 0);
    Engine::RenderIm2DPrimitive(Engine::PrimLineList, graph, count);
    Engine::SetRenderState(Engine::StateZTest, 1);
    Engine::SetRenderState(Engine::StateZWrite, 1);
}
