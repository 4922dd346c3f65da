// The clump chunk: frame tree, skeleton markers, geometries and atomics.
#include "platform/engine/scene/Formats.h"
#include "platform/engine/scene/GeometryFormat.h"

#include <algorithm>
#include <map>
#include <memory>

namespace Engine {

namespace {

// Twelve matrix floats take 48 bytes; the parent index and node id take 8.
constexpr uint64_t kFrameRecordSize = 48 + 8;

// Lets every early return of the reader destroy the half-built clump together with the frames and
// atomics attached so far.
struct ClumpDeleter {
    void operator()(Clump* c) const { DestroyClump(c); }
};

// The cursor is a copy, so the caller's position does not move. The payload must match the count
// exactly: two frames need 112 bytes after the count word, no more and no fewer. This also bounds
// the reserve.
bool ParseFrames(ChunkCursor in, Clump* clump, std::vector<Frame*>* frames) {
    uint32_t count;
    if (!in.U32(&count) || count == 0 || !in.Fits(count, kFrameRecordSize) ||
        in.Left() != uint64_t(count) * kFrameRecordSize)
        return false;
    frames->reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        Matrix m;
        int32_t parent, node;
        if (!(in.Mat(&m) && in.I32(&parent) && in.I32(&node)))
            return false;
        // A parent must be an earlier frame, so frame 3 may name 0, 1 or 2. That rules out cycles
        // and guarantees the lookup below finds a frame that exists.
        if (i == 0 ? parent != -1 : (parent < 0 || uint32_t(parent) >= i))
            return false;
        // Frame 0 fills the frame CreateClump already made. Later frames are linked in as soon as
        // they are created, so a failure further on frees them with the clump.
        Frame* f = i == 0 ? clump->frame : CreateFrame();
        f->modelling = m;
        f->nodeId = node;
        if (i > 0)
            AddChildFrame((*frames)[size_t(parent)], f);
        frames->push_back(f);
    }
    return true;
}

// Checks the frame index and the exact payload size before resizing. The node ids are stored as
// read, without being matched to frames here.
bool ParseHierarchy(ChunkCursor in, const std::vector<Frame*>& frames, HierarchyMarker* out) {
    uint32_t frame, count;
    if (!(in.U32(&frame) && in.U32(&count)) || frame >= frames.size() || !in.Fits(count, 4) ||
        in.Left() != uint64_t(count) * 4)
        return false;
    out->frame = frames[frame];
    out->nodeIds.resize(count);
    for (int32_t& id : out->nodeIds)
        if (!in.I32(&id))
            return false;
    return true;
}

// Frames of the tree below root in depth-first order (children in order).
void CollectFrames(Frame* root, std::vector<Frame*>* out) {
    std::vector<Frame*> stack{root};
    while (!stack.empty()) {
        Frame* f = stack.back();
        stack.pop_back();
        out->push_back(f);
        std::vector<Frame*> children;
        for (Frame* c = f->child; c; c = c->next)
            children.push_back(c);
        // Pushing the children in reverse makes the first child pop first. A root with children A
        // and B, where A has child C, gives root, A, C, B. Parents thus precede their children, as
        // ParseFrames demands.
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
}

} // namespace

Clump* ReadClumpFromStream(Stream* stream, uint32_t length) {
    std::vector<uint8_t> payload;
    if (!ReadChunkPayload(stream, length, &payload))
        return nullptr;
    ChunkCursor in(payload.data(), payload.size());
    std::unique_ptr<Clump, ClumpDeleter> clump(CreateClump());

    ChunkCursor child;
    std::vector<Frame*> frames;
    if (!in.Child(ChunkFrameList, &child) || !ParseFrames(child, clump.get(), &frames))
        return nullptr;
    uint32_t type;
    // Peeking leaves a chunk of another type unread for the next stage. A chunk out of order, such
    // as a geometry after an atomic, ends up at the atomic loop and fails there.
    while (in.PeekType(&type) && type == ChunkHierarchy) {
        HierarchyMarker marker;
        if (!in.Child(ChunkHierarchy, &child) || !ParseHierarchy(child, frames, &marker))
            return nullptr;
        clump->hierarchies.push_back(std::move(marker));
    }
    std::vector<Geometry*> geometries; // references held until the atomics take theirs
    // Runs on success as well as on failure. The atomics hold references of their own by then, so
    // this gives up only the reader's.
    struct Release {
        std::vector<Geometry*>& list;
        ~Release() {
            for (Geometry* g : list)
                DestroyGeometry(g);
        }
    } release{geometries};
    while (in.PeekType(&type) && type == ChunkGeometry) {
        if (!in.Child(ChunkGeometry, &child))
            return nullptr;
        Geometry* g = ParseGeometry(child);
        if (!g)
            return nullptr;
        geometries.push_back(g);
    }
    while (!in.AtEnd()) {
        uint32_t frame, geometry, flags;
        // The payload must be exactly three words, and both indices must name something already
        // read, which is why atomics come last.
        if (!in.Child(ChunkAtomic, &child) ||
            !(child.U32(&frame) && child.U32(&geometry) && child.U32(&flags) && child.AtEnd()) ||
            frame >= frames.size() || geometry >= geometries.size())
            return nullptr;
        Atomic* a = CreateAtomic();
        a->frame = frames[frame];
        // Only the lowest bit counts: flags 3 is visible, flags 2 is hidden.
        a->visible = (flags & 1) != 0;
        SetAtomicGeometry(a, geometries[geometry]);
        AddAtomicToClump(clump.get(), a);
    }
    // Called last, so the hook sees the full frame tree, the markers and the atomics.
    if (CreateClumpHierarchiesHook && !clump->hierarchies.empty())
        CreateClumpHierarchiesHook(clump.get());
    return clump.release();
}

bool WriteClumpToStream(const Clump* clump, Stream* stream) {
    if (!clump || !clump->frame || !stream)
        return false;
    std::vector<Frame*> frames;
    // A frame's index in the file is its position in this list, which puts the clump's own frame
    // at 0.
    CollectFrames(clump->frame, &frames);
    std::map<const Frame*, uint32_t> frameIndex;
    for (size_t i = 0; i < frames.size(); ++i)
        frameIndex[frames[i]] = uint32_t(i);

    // Everything is built in memory first, so the failure returns below leave the stream
    // untouched.
    ChunkBuilder out;
    const size_t top = out.Begin(ChunkClump);
    size_t chunk = out.Begin(ChunkFrameList);
    out.U32(uint32_t(frames.size()));
    for (const Frame* f : frames) {
        out.Mat(f->modelling);
        // The top frame gets -1 even if it hangs below some frame outside the clump. Any other
        // frame's parent was collected before it, so the lookup succeeds.
        out.I32(f == clump->frame ? -1 : int32_t(frameIndex.at(f->parent)));
        out.I32(f->nodeId);
    }
    out.End(chunk);
    for (const HierarchyMarker& h : clump->hierarchies) {
        auto it = frameIndex.find(h.frame);
        if (it == frameIndex.end())
            return false;
        chunk = out.Begin(ChunkHierarchy);
        out.U32(it->second);
        out.U32(uint32_t(h.nodeIds.size()));
        for (int32_t id : h.nodeIds)
            out.I32(id);
        out.End(chunk);
    }
    std::vector<const Geometry*> geometries;
    for (const Atomic* a : clump->atomics) {
        if (!a || !a->geometry || !frameIndex.count(a->frame))
            return false;
        // A shared geometry is written once, in order of first use. Atomics using G, H, G write
        // two geometries and the indices 0, 1, 0.
        if (std::find(geometries.begin(), geometries.end(), a->geometry) == geometries.end()) {
            geometries.push_back(a->geometry);
            if (!BuildGeometry(a->geometry, &out))
                return false;
        }
    }
    // A second pass is needed because the reader expects all geometries before the first atomic.
    for (const Atomic* a : clump->atomics) {
        chunk = out.Begin(ChunkAtomic);
        out.U32(frameIndex.at(a->frame));
        out.U32(uint32_t(std::find(geometries.begin(), geometries.end(), a->geometry) -
                         geometries.begin()));
        out.U32(a->visible ? 1 : 0);
        out.End(chunk);
    }
    out.End(top);
    return out.WriteTo(stream);
}

Clump* ReadClumpFromStream(Stream* stream) {
    uint32_t length;
    return TakeFoundChunkLength(stream, ChunkClump, &length) ? ReadClumpFromStream(stream, length)
                                                             : nullptr;
}

} // namespace Engine
