#pragma once
// A host for the AI library in tests: recording memory functions, a simulated clock,
// collision answered from axis-aligned boxes, files through stdio.
#include "zelm/core/Library.h"

#include <cstddef>
#include <map>
#include <vector>

namespace TestSupport {

struct Box {
    Zelm::CVector3 min, max;
};

class FakeHost {
public:
    // The one host of the test process; installs the library on first use.
    static FakeHost& Get();

    // Memory served by the host: block -> size.
    std::map<void*, std::size_t> live;
    std::size_t allocateCalls = 0, freeCalls = 0;
    // Frees of blocks the host never served (must stay 0).
    std::size_t strayFrees = 0;
    // What the allocation and release hooks saw.
    std::size_t hookAllocations = 0, hookReleases = 0;
    // The largest size the library asked for (served or not) since the last reset.
    std::size_t largestRequest = 0;
    Zelm::CAllocator* lastServing = nullptr;
    Zelm::CAllocator* lastOwner = nullptr;
    // When non-zero, host allocations of more than this many bytes fail.
    std::size_t failAbove = 0;
    // When non-zero, every host allocation fails after this many more succeed.
    long failAfter = -1;
    // Bytes the host serves now, and the most it served at once since the last ResetPeak.
    std::size_t liveBytes = 0, peakBytes = 0;
    // When non-zero, a host allocation that would take the live bytes above this fails.
    std::size_t liveLimit = 0;
    void ResetPeak() { peakBytes = liveBytes; }

    // The simulated clock in seconds; queries add clockStep after each read.
    double now = 0.0;
    double clockStep = 0.0;
    std::size_t clockReads = 0;

    // Obstacles for ray casts and segment tests.
    std::vector<Box> boxes;
    std::size_t rayCasts = 0, segmentTests = 0, sweptTests = 0;
    float lastRadius = 0.0f;
    // The mode of the last segment and swept-segment tests (-1 before any).
    int lastSegmentMode = -1, lastSweptMode = -1;
    // The collision queries since the last reset, oldest first, with the entity each one
    // ignores and its mode (the newest 65536 at most).
    struct Query {
        enum Kind { Ray, Segment, Swept } kind;
        Zelm::CVector3 from, to;
        Zelm::CEntity* ignored;
        int mode;
    };
    std::vector<Query> queries;
    // The queries of one kind, oldest first.
    std::vector<Query> QueriesOf(Query::Kind kind) const;
    // When set, rayCast answers this distance and normal instead of testing boxes.
    bool forceRay = false;
    float forcedDistance = 0.0f;
    Zelm::CVector3 forcedNormal{0, 0, 0};

    struct Line {
        Zelm::CVector3 from, to;
        int r, g, b;
    };
    std::vector<Line> lines;
    struct Cross {
        Zelm::CVector3 at;
        int r, g, b;
    };
    std::vector<Cross> crosses;

    // Writes through the file callbacks since the last reset; when not negative, the write
    // call of that number (from 0) reports one element fewer than it wrote.
    std::size_t writeCalls = 0;
    long shortWriteAt = -1;

    Zelm::AiPlatformCallbacks table{};

    bool IsHostBlock(const void* block) const { return live.count(const_cast<void*>(block)) != 0; }
    // Clears counters, obstacles and failure settings; keeps live blocks.
    void ResetCounters();

    // Geometry used by the callbacks; public for tests of the fake itself.
    static bool SegmentHitsBox(const Zelm::CVector3& a, const Zelm::CVector3& b, const Box& box,
                               float inflate, float* tHit, Zelm::CVector3* normal);

    // The same object without installing; for the host callbacks themselves.
    static FakeHost& Raw();

private:
    FakeHost();
};

} // namespace TestSupport
