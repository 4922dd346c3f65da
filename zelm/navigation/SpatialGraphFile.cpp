// "Brevaxa Spatial graph" blocks and files: title, version 1, coverage distance, N vertex
// records (x, y, z, in-edge count, out-edge count) and M edge records (source, target), all
// little-endian.
#include "zelm/core/AiWorld.h"
#include "zelm/core/DataReader.h"
#include "zelm/core/Library.h"
#include "zelm/core/Memory.h"
#include "zelm/navigation/SpatialGraph.h"

#include <cctype>
#include <cstring>

namespace Zelm {

namespace {

const char kTitle[] = "Brevaxa Spatial graph";
// Leaves out the terminating zero of kTitle, which is not part of the format.
constexpr uint32_t kTitleLength = 21;
// Title, version, coverage distance and vertex count: 21 + 12 = 33 bytes. The edge count is not
// included, because it follows the vertex records.
constexpr uint32_t kHeaderSize = kTitleLength + 4 + 4 + 4;
constexpr uint32_t kVertexRecordSize = 20;
constexpr uint32_t kEdgeRecordSize = 8;
// 800 vertex records take 16000 bytes and 2048 edge records 16384, so a buffer of kBatchBytes
// holds a full batch of either kind. Raising kVertexBatch above 819 would overrun it.
constexpr uint32_t kVertexBatch = 800;
constexpr uint32_t kEdgeBatch = 2048;
constexpr uint32_t kBatchBytes = kEdgeBatch * kEdgeRecordSize;

// Builds the value from single bytes, so neither the host's byte order nor the alignment of p
// matters. The bytes 01 02 00 00 give 1 + 2 * 256 = 513.
uint32_t GetU32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Copies the bit pattern with memcpy, since reading an integer through a float pointer is
// undefined in C++. float must be 32 bits wide here.
float GetF32(const unsigned char* p) {
    uint32_t bits = GetU32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void PutU32(unsigned char* p, uint32_t value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
    p[2] = static_cast<unsigned char>(value >> 16);
    p[3] = static_cast<unsigned char>(value >> 24);
}

void PutF32(unsigned char* p, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    PutU32(p, bits);
}

// Where the block's bytes come from: a raw-data block or a host file.
class CBlockSource {
public:
    // True only when all count elements of elementSize bytes were delivered.
    virtual bool Read(void* buffer, uint32_t elementSize, uint32_t count) = 0;
    // Size of the whole block in bytes; 0 when not known.
    virtual uint64_t Size() = 0;

protected:
    // Protected and not virtual: a source cannot be deleted through this base. The readers keep
    // theirs on the stack.
    ~CBlockSource() = default;
};

class CRawDataSource : public CBlockSource {
public:
    CRawDataSource(CDataReader& reader, CConfigNode* node) : m_reader(reader), m_node(node) {}
    bool Read(void* buffer, uint32_t elementSize, uint32_t count) override {
        // The data reader counts bytes rather than elements. The product stays small, as LoadBlock
        // asks for at most one batch at a time.
        uint32_t bytes = elementSize * count;
        return m_reader.Read(m_node, buffer, bytes) == bytes;
    }
    uint64_t Size() override { return m_reader.GetRawDataSize(m_node); }

private:
    CDataReader& m_reader;
    CConfigNode* m_node;
};

// Borrows the open file; ReadSpatialGraphFile closes it. As the size is reported as unknown,
// LoadBlock skips its size checks and a short file shows up as a failed Read.
class CFileSource : public CBlockSource {
public:
    explicit CFileSource(void* file) : m_file(file) {}
    bool Read(void* buffer, uint32_t elementSize, uint32_t count) override {
        return GetLibraryParameters().readFile(buffer, elementSize, count, m_file) == count;
    }
    uint64_t Size() override { return 0; }

private:
    void* m_file;
};

struct VertexRecord {
    float x, y, z;
    uint32_t inCount, outCount;
};

struct EdgeRecord {
    uint32_t source, target;
};

// Library-allocated records that grow only as far as the data already read justifies.
template <class T> class CRecordArray {
public:
    ~CRecordArray() { LibraryFree(m_items); }
    // Room for needed records, at most limit.
    bool Reserve(uint32_t needed, uint32_t limit) {
        if (needed <= m_capacity)
            return true;
        // Doubles, but takes at least needed and at most limit, so needed must not exceed limit.
        // For 2000 vertices read in batches of 800, the capacity goes 800, 1600, then 2000 instead
        // of 3200.
        uint64_t size = static_cast<uint64_t>(m_capacity) * 2;
        if (size < needed)
            size = needed;
        if (size > limit)
            size = limit;
        T* grown = AllocateArray<T>(static_cast<std::size_t>(size));
        if (!grown)
            return false;
        if (m_count)
            std::memcpy(grown, m_items, m_count * sizeof(T));
        LibraryFree(m_items);
        m_items = grown;
        m_capacity = static_cast<uint32_t>(size);
        return true;
    }
    // Does not check the capacity: Reserve must have made room first.
    void Append(const T& item) { m_items[m_count++] = item; }
    const T& operator[](uint32_t i) const { return m_items[i]; }
    uint32_t Count() const { return m_count; }

private:
    T* m_items = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_count = 0;
};

bool ReadU32(CBlockSource& source, uint32_t& value) {
    unsigned char bytes[4];
    if (!source.Read(bytes, 4, 1))
        return false;
    value = GetU32(bytes);
    return true;
}

// Ignores letter case. The bytes go to tolower as unsigned char, because negative values other
// than EOF are undefined there.
bool TitleMatches(const unsigned char* title) {
    for (uint32_t i = 0; i < kTitleLength; ++i)
        if (std::tolower(title[i]) != std::tolower(static_cast<unsigned char>(kTitle[i])))
            return false;
    return true;
}

// Reads and checks the whole block first; the graph is built only from a sound block.
bool LoadBlock(CSpatialGraph& graph, CBlockSource& source) {
    // The graph must be empty on entry, because edge records name vertices by record number and
    // appending to an empty table gives record i the index i. On failure the graph may be partly
    // built, and the callers clear it.
    unsigned char title[kTitleLength];
    uint32_t version = 0;
    if (!source.Read(title, 1, kTitleLength) || !ReadU32(source, version) || !TitleMatches(title) ||
        version != 1)
        return false;
    unsigned char coverage[4];
    if (!source.Read(coverage, 4, 1))
        return false;
    graph.SetCoverageDistance(GetF32(coverage));
    uint32_t n = 0;
    if (!ReadU32(source, n))
        return false;
    // A block without vertices ends here for the reader; no edge count is read.
    if (n == 0)
        return true;

    // A block of known size must hold the records its counts announce.
    const uint64_t size = source.Size();
    // Bytes left for records once the header and the 4-byte edge count are taken off. A known size
    // too small for those leaves 0, so any vertex count is refused. A size of 101 gives 101 - 37 =
    // 64 bytes, enough for 3 vertex records.
    uint64_t room = size >= kHeaderSize + 4 ? size - kHeaderSize - 4 : 0;
    // Indices in the graph are int32_t, hence the upper bound. Dividing room avoids the overflow
    // that multiplying n by the record size in 32 bits could cause.
    if (n > INT32_MAX || (size && n > room / kVertexRecordSize))
        return false;

    unsigned char batch[kBatchBytes];
    CRecordArray<VertexRecord> vertices;
    for (uint32_t done = 0; done < n;) {
        uint32_t count = n - done < kVertexBatch ? n - done : kVertexBatch;
        if (!source.Read(batch, kVertexRecordSize, count) || !vertices.Reserve(done + count, n))
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            const unsigned char* r = batch + i * kVertexRecordSize;
            vertices.Append(
                {GetF32(r), GetF32(r + 4), GetF32(r + 8), GetU32(r + 12), GetU32(r + 16)});
        }
        done += count;
    }

    uint32_t m = 0;
    if (!ReadU32(source, m))
        return false;
    // With a known size this cannot go below zero, thanks to the check on n. Continuing the
    // example, 2 vertices leave 64 - 40 = 24 bytes, room for 3 edges. With an unknown size the
    // subtraction wraps, but room is then not used.
    room -= static_cast<uint64_t>(n) * kVertexRecordSize;
    if (m > INT32_MAX || (size && m > room / kEdgeRecordSize))
        return false;
    CRecordArray<EdgeRecord> edges;
    for (uint32_t done = 0; done < m;) {
        uint32_t count = m - done < kEdgeBatch ? m - done : kEdgeBatch;
        // Reads two 4-byte fields per edge, so a full batch is 4096 elements and fills the buffer
        // exactly.
        if (!source.Read(batch, 4, 2 * count) || !edges.Reserve(done + count, m))
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            const unsigned char* r = batch + i * kEdgeRecordSize;
            EdgeRecord e{GetU32(r), GetU32(r + 4)};
            // Checked before anything is built, so the vertex lookups in the last loop find both
            // ends.
            if (e.source >= n || e.target >= n)
                return false;
            edges.Append(e);
        }
        done += count;
    }
    // Every edge record is one in-edge and one out-edge: counts beyond M reserve for edges
    // the block does not hold.
    uint64_t inTotal = 0, outTotal = 0;
    // The totals are 64-bit because the counts come straight from the block and could wrap a
    // 32-bit sum. Once both totals are within M, each single count also fits int32_t, which the
    // casts below depend on. Totals smaller than M are accepted; the lists then grow as edges are
    // added.
    for (uint32_t i = 0; i < n; ++i) {
        inTotal += vertices[i].inCount;
        outTotal += vertices[i].outCount;
    }
    if (inTotal > m || outTotal > m)
        return false;

    if (!graph.ReserveVertices(static_cast<int32_t>(n)))
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        const VertexRecord& r = vertices[i];
        CGraphVertex* v =
            graph.GetVertex(graph.AddVertex(CVertexData(CVector3(r.x, r.y, r.z)), -1));
        // Zero counts are skipped because the reserve methods answer false for 0, which would look
        // like a failed allocation.
        if (!v || (r.inCount && !v->ReserveInEdges(static_cast<int32_t>(r.inCount))) ||
            (r.outCount && !v->ReserveOutEdges(static_cast<int32_t>(r.outCount))))
            return false;
    }
    if (m == 0)
        return true;
    if (!graph.ReserveEdges(static_cast<int32_t>(m)))
        return false;
    // Edge records hold no length, so it is computed from the end positions: from (0, 0, 0) to (3,
    // 4, 0) both length and cost become 5. A repeated source and target pair yields the existing
    // edge's index, which counts as success, so the graph can end up with fewer than M edges.
    for (uint32_t i = 0; i < m; ++i) {
        CGraphVertex* s = graph.GetVertex(static_cast<int32_t>(edges[i].source));
        CGraphVertex* t = graph.GetVertex(static_cast<int32_t>(edges[i].target));
        CEdgeData data;
        data.length = Length(t->data.position - s->data.position);
        data.cost = data.length;
        if (graph.AddEdge(data, s, t, -1) < 0)
            return false;
    }
    return true;
}

// Writes 4-byte fields one at a time; remembers the first short write.
class CGraphWriter : public CGraphVisitor {
public:
    explicit CGraphWriter(void* file) : m_file(file) {}

    bool Write(const void* bytes, std::size_t elementSize, std::size_t count) {
        // After one short write nothing more is sent to the file, and all later calls answer
        // false, which also stops the visitor's walk.
        if (m_ok && GetLibraryParameters().writeFile(bytes, elementSize, count, m_file) != count)
            m_ok = false;
        return m_ok;
    }
    bool U32(uint32_t value) {
        unsigned char bytes[4];
        PutU32(bytes, value);
        return Write(bytes, 4, 1);
    }
    bool F32(float value) {
        unsigned char bytes[4];
        PutF32(bytes, value);
        return Write(bytes, 4, 1);
    }
    // The field order must match the offsets LoadBlock reads. No index is written: a vertex is
    // known by its place in the sequence alone.
    bool VisitVertex(CGraphVertex* v) override {
        const CVector3& p = v->data.position;
        return F32(p.x) && F32(p.y) && F32(p.z) &&
               U32(static_cast<uint32_t>(v->GetInEdgeCount())) &&
               U32(static_cast<uint32_t>(v->GetOutEdgeCount()));
    }
    // Stores table indices as record numbers, which is correct only while the vertex table has no
    // holes.
    bool VisitEdge(CGraphEdge* e) override {
        return U32(static_cast<uint32_t>(e->source->index)) &&
               U32(static_cast<uint32_t>(e->target->index));
    }
    bool Ok() const { return m_ok; }

private:
    void* m_file;
    bool m_ok = true;
};

} // namespace

bool CSpatialGraph::ReadSpatialGraph(CDataReader* reader, CConfigNode* rawData) {
    // Clearing comes first, so a missing reader or a failed open also leaves the graph empty.
    Clear();
    if (!reader || !reader->OpenRawData(rawData))
        return false;
    CRawDataSource source(*reader, rawData);
    bool loaded = LoadBlock(*this, source);
    // Closed whether or not loading worked, and before the result is looked at.
    reader->CloseRawData(rawData);
    if (!loaded)
        Clear();
    return loaded;
}

bool CSpatialGraph::ReadSpatialGraph(CConfigNode* rawData) {
    CAiWorld* world = GetCurrentWorld();
    if (!world) {
        // The other overload is not reached in this case, so the graph is emptied here to give the
        // same outcome as its failures.
        Clear();
        return false;
    }
    return ReadSpatialGraph(world->GetDataReader(), rawData);
}

bool CSpatialGraph::ReadSpatialGraphFile(const char* path) {
    Clear();
    const LibraryParameters& host = GetLibraryParameters();
    // The host may leave callbacks unset; all those needed are tested before the file is opened,
    // so an open file can be read and closed.
    if (!host.openFile || !host.readFile || !host.closeFile)
        return false;
    void* file = host.openFile(path, "rb");
    if (!file)
        return false;
    CFileSource source(file);
    bool loaded = LoadBlock(*this, source);
    host.closeFile(file);
    if (!loaded)
        Clear();
    return loaded;
}

bool CSpatialGraph::WriteSpatialGraphFile(const char* path) {
    const LibraryParameters& host = GetLibraryParameters();
    if (!host.openFile || !host.writeFile || !host.closeFile)
        return false;
    void* file = host.openFile(path, "wb");
    if (!file)
        return false;
    // Holes would make the stored vertex numbers differ from the record positions, so the tables
    // are made dense first. Saving can therefore renumber vertices and edges and raise
    // OnVertexMoved and OnEdgeMoved; indices held by callers may change.
    if (m_highestVertex != m_vertexCount - 1 || m_highestEdge != m_edgeCount - 1)
        CompactGraph();
    // The chain stops at the first short write. Its value is dropped because the writer remembers
    // the failure and Ok() reports it after the file is closed. GetCoverageDistance may compute
    // and store the distance on the way.
    CGraphWriter writer(file);
    (void)(writer.Write(kTitle, 1, kTitleLength) && writer.U32(1) &&
           writer.F32(GetCoverageDistance()) && writer.U32(static_cast<uint32_t>(m_vertexCount)) &&
           CGraphVisitor::VisitVertices(writer, *this) &&
           writer.U32(static_cast<uint32_t>(m_edgeCount)) &&
           CGraphVisitor::VisitEdges(writer, *this));
    host.closeFile(file);
    return writer.Ok();
}

} // namespace Zelm
