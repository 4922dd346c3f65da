/*
 * Serves the Zelm library as its host inside a test process: memory comes from malloc, files from
 * the C library, and collision answers from a list of boxes. The callbacks all work on the one
 * object that Raw returns, where tests set up failures and forced results and read back counts and
 * recorded queries. The constructor fills the table with these callbacks, and the first call of
 * Get hands that table to Zelm. ResetCounters puts the counts and failure settings back between
 * tests.
 */
#include "tests/support/FakeHost.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using Zelm::CVector3;

namespace TestSupport {

namespace {

void* HostAllocate(std::size_t size) {
    FakeHost& h = FakeHost::Raw();
    ++h.allocateCalls;
    // Three independent refusals follow: a size cap, a countdown and a limit on live bytes. The
    // first and last are off at 0.
    if (h.failAbove && size > h.failAbove)
        return nullptr;
    // With failAfter at 2 two requests pass this check and later ones fail until it is set again;
    // a negative value turns the countdown off.
    if (h.failAfter == 0)
        return nullptr;
    if (h.failAfter > 0)
        --h.failAfter;
    // The room left is clamped before subtracting, since unsigned arithmetic would wrap if live
    // bytes already exceed the limit. With a limit of 100 and 80 live, more than 20 is refused;
    // with 120 live, anything above 0 is.
    if (h.liveLimit && size > h.liveLimit - std::min(h.liveLimit, h.liveBytes))
        return nullptr;
    // A request for 0 bytes still gets a block of its own, so null keeps meaning failure; it is
    // recorded with size 0.
    void* block = std::malloc(size ? size : 1);
    if (!block)
        return nullptr;
    h.live[block] = size;
    h.liveBytes += size;
    h.peakBytes = std::max(h.peakBytes, h.liveBytes);
    return block;
}

void HostFree(void* block) {
    FakeHost& h = FakeHost::Raw();
    ++h.freeCalls;
    auto it = h.live.find(block);
    // A block not in the map is counted and never passed to free. This covers null, a second free
    // of the same block and pointers from elsewhere.
    if (it == h.live.end()) {
        ++h.strayFrees;
        return;
    }
    h.liveBytes -= it->second;
    h.live.erase(it);
    std::free(block);
}

void OnAllocate(void*, std::size_t size, Zelm::CAllocator* serving) {
    FakeHost& h = FakeHost::Raw();
    ++h.hookAllocations;
    if (size > h.largestRequest)
        h.largestRequest = size;
    h.lastServing = serving;
}

void OnFree(void*, Zelm::CAllocator* owner) {
    FakeHost& h = FakeHost::Raw();
    ++h.hookReleases;
    h.lastOwner = owner;
}

float Clock(void*) {
    FakeHost& h = FakeHost::Raw();
    ++h.clockReads;
    // Returns the time before stepping: from 1.0 with a step of 0.5 the reads give 1.0, 1.5, 2.0.
    // The sum is kept in double so that small steps are not lost.
    double t = h.now;
    h.now += h.clockStep;
    return static_cast<float>(t);
}

CVector3 V(const float* p) {
    return CVector3(p[0], p[1], p[2]);
}

void Record(FakeHost::Query::Kind kind, const float* from, const float* to, Zelm::CEntity* ignored,
            int mode) {
    std::vector<FakeHost::Query>& queries = FakeHost::Raw().queries;
    // At 65536 entries the older half is dropped at once, which bounds memory without an erase on
    // every query. Indices into the list shift when that happens.
    constexpr std::size_t kKept = 1u << 16;
    if (queries.size() >= kKept)
        queries.erase(queries.begin(), queries.begin() + kKept / 2);
    queries.push_back({kind, V(from), V(to), ignored, mode});
}

float RayCast(const float* from, const float* to, Zelm::CEntity* ignored, int mode, float length,
              float* normal) {
    FakeHost& h = FakeHost::Raw();
    ++h.rayCasts;
    Record(FakeHost::Query::Ray, from, to, ignored, mode);
    // A forced result bypasses the boxes, but the call has already been counted and recorded.
    if (h.forceRay) {
        normal[0] = h.forcedNormal.x;
        normal[1] = h.forcedNormal.y;
        normal[2] = h.forcedNormal.z;
        return h.forcedDistance;
    }
    // Hits have t in 0 to 1, so 2 means none so far. The ignored entity and the mode are recorded
    // but do not affect the search.
    float best = 2.0f;
    CVector3 bestNormal(0, 0, 0);
    for (const Box& b : h.boxes) {
        float t;
        CVector3 n;
        if (FakeHost::SegmentHitsBox(V(from), V(to), b, 0.0f, &t, &n) && t < best) {
            best = t;
            bestNormal = n;
        }
    }
    // A miss answers the full length and leaves the normal unwritten. A hit at t 0.25 on a length
    // of 8 answers 2.
    if (best > 1.0f)
        return length;
    normal[0] = bestNormal.x;
    normal[1] = bestNormal.y;
    normal[2] = bestNormal.z;
    return best * length;
}

// The box grows by the same amount along each axis and keeps square corners, so near an edge or
// corner a swept test can report a hit that a round shape of that radius would miss.
bool AnyHit(const float* from, const float* to, float inflate) {
    for (const Box& b : FakeHost::Raw().boxes)
        if (FakeHost::SegmentHitsBox(V(from), V(to), b, inflate, nullptr, nullptr))
            return true;
    return false;
}

bool IsSegmentFree(const float* from, const float* to, Zelm::CEntity* ignored, int mode) {
    ++FakeHost::Raw().segmentTests;
    Record(FakeHost::Query::Segment, from, to, ignored, mode);
    FakeHost::Raw().lastSegmentMode = mode;
    return !AnyHit(from, to, 0.0f);
}

bool IsSweptSegmentFree(const float* from, const float* to, float radius, Zelm::CEntity* ignored,
                        int mode) {
    ++FakeHost::Raw().sweptTests;
    Record(FakeHost::Query::Swept, from, to, ignored, mode);
    FakeHost::Raw().lastRadius = radius;
    FakeHost::Raw().lastSweptMode = mode;
    return !AnyHit(from, to, radius);
}

void DrawLine(const float* from, const float* to, int r, int g, int b) {
    FakeHost::Raw().lines.push_back({V(from), V(to), r, g, b});
}

void DrawCross(const float* at, int r, int g, int b) {
    FakeHost::Raw().crosses.push_back({V(at), r, g, b});
}

void* OpenFile(const char* path, const char* mode) {
    return std::fopen(path, mode);
}
void CloseFile(void* f) {
    std::fclose(static_cast<FILE*>(f));
}
int IsEof(void* f) {
    return std::feof(static_cast<FILE*>(f));
}
char* ReadLine(char* buffer, int n, void* f) {
    return std::fgets(buffer, n, static_cast<FILE*>(f));
}
std::size_t WriteFile(const void* b, std::size_t s, std::size_t n, void* f) {
    FakeHost& host = FakeHost::Raw();
    const long call = static_cast<long>(host.writeCalls++);
    const std::size_t written = std::fwrite(b, s, n, static_cast<FILE*>(f));
    // The data is written in full; only the reported count is one item short. Calls are numbered
    // from 0, and -1 matches none.
    return call == host.shortWriteAt && written > 0 ? written - 1 : written;
}
std::size_t ReadFile(void* b, std::size_t s, std::size_t n, void* f) {
    return std::fread(b, s, n, static_cast<FILE*>(f));
}
int SeekFile(void* f, long off, int origin) {
    return std::fseek(static_cast<FILE*>(f), off, origin);
}

} // namespace

// Slab test of segment a-b against the box grown by inflate; t in [0, 1].
bool FakeHost::SegmentHitsBox(const CVector3& a, const CVector3& b, const Box& box, float inflate,
                              float* tHit, CVector3* normal) {
    const float pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z};
    const float lo[3] = {box.min.x - inflate, box.min.y - inflate, box.min.z - inflate};
    const float hi[3] = {box.max.x + inflate, box.max.y + inflate, box.max.z + inflate};
    float t0 = 0.0f, t1 = 1.0f;
    int axis = -1;
    float sign = 0.0f;
    for (int i = 0; i < 3; ++i) {
        float d = pb[i] - pa[i];
        // A segment parallel to this pair of faces would divide by almost zero, so it only has to
        // lie between them; touching a face counts as inside.
        if (std::fabs(d) < 1e-12f) {
            if (pa[i] < lo[i] || pa[i] > hi[i])
                return false;
            continue;
        }
        float u0 = (lo[i] - pa[i]) / d, u1 = (hi[i] - pa[i]) / d;
        // Entering through the low face gives a normal of -1 on this axis. When the segment runs
        // the other way the two crossings are swapped and the high face, +1, is entered first.
        float s = -1.0f;
        if (u0 > u1) {
            std::swap(u0, u1);
            s = 1.0f;
        }
        // The latest entry over the three axes is the hit. From x 0 to 10 against a box from 4 to
        // 6, t is 0.4 and the normal points to -x. A start inside the box leaves t at 0 and the
        // normal zero.
        if (u0 > t0) {
            t0 = u0;
            axis = i;
            sign = s;
        }
        t1 = std::min(t1, u1);
        if (t0 > t1)
            return false;
    }
    if (tHit)
        *tHit = t0;
    if (normal) {
        float n[3] = {0, 0, 0};
        if (axis >= 0)
            n[axis] = sign;
        *normal = CVector3(n[0], n[1], n[2]);
    }
    return true;
}

FakeHost::FakeHost() {
    table.maxEntities = 256;
    table.allocate = HostAllocate;
    table.free = HostFree;
    table.onAllocate = OnAllocate;
    table.onFree = OnFree;
    table.allocatorChildCount = 10;
    table.clock = Clock;
    table.rayCast = RayCast;
    table.isSegmentFree = IsSegmentFree;
    table.isSweptSegmentFree = IsSweptSegmentFree;
    table.drawLine = DrawLine;
    table.drawCross = DrawCross;
    table.openFile = OpenFile;
    table.closeFile = CloseFile;
    table.isEndOfFile = IsEof;
    table.readLine = ReadLine;
    table.writeFile = WriteFile;
    table.readFile = ReadFile;
    table.seekFile = SeekFile;
}

std::vector<FakeHost::Query> FakeHost::QueriesOf(Query::Kind kind) const {
    std::vector<Query> found;
    for (const Query& q : queries)
        if (q.kind == kind)
            found.push_back(q);
    return found;
}

FakeHost& FakeHost::Raw() {
    static FakeHost host;
    return host;
}

FakeHost& FakeHost::Get() {
    // The static makes the installation happen once. Callbacks use Raw instead, because one that
    // arrived during the installation would otherwise re-enter this initialization.
    static bool installed = Zelm::InstallHostInterface(&Raw().table);
    (void)installed;
    return Raw();
}

void FakeHost::ResetCounters() {
    allocateCalls = freeCalls = strayFrees = 0;
    hookAllocations = hookReleases = 0;
    largestRequest = 0;
    lastServing = lastOwner = nullptr;
    failAbove = 0;
    failAfter = -1;
    liveLimit = 0;
    // Blocks still allocated stay in live and liveBytes so that they can be freed later, and the
    // peak restarts from them instead of 0. The clock's current time is kept too.
    peakBytes = liveBytes;
    clockReads = 0;
    clockStep = 0.0;
    boxes.clear();
    rayCasts = segmentTests = sweptTests = 0;
    queries.clear();
    forceRay = false;
    lines.clear();
    crosses.clear();
    writeCalls = 0;
    shortWriteAt = -1;
    lastSegmentMode = lastSweptMode = -1;
}

} // namespace TestSupport
