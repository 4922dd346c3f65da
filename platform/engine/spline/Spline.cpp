/*
 * Stores splines as a point count followed by the points in a single chunk, and evaluates a smooth
 * curve through them. The file functions open a stream, pass it to the stream functions and close
 * it again whatever the outcome. Evaluation spreads t evenly over the segments rather than by
 * length, so speed along the curve varies with point spacing.
 */
#include "platform/engine/spline/Spline.h"

#include "platform/app/FileSystem.h"
#include "platform/engine/scene/ChunkIo.h"
#include "platform/engine/scene/Formats.h"

#include <cmath>

namespace Engine {

Spline* CreateSpline(const std::vector<V3>& points) { return new Spline{points}; }

void DestroySpline(Spline* spline) { delete spline; }

Spline* ReadSplineFromStream(Stream* stream, uint32_t length) {
    std::vector<uint8_t> payload;
    if (!ReadChunkPayload(stream, length, &payload))
        return nullptr;
    ChunkCursor in(payload.data(), payload.size());
    uint32_t count;
    // The count must account for the whole payload: 3 points leave exactly 36 bytes after it.
    if (!in.U32(&count) || !in.Fits(count, 12) || in.Left() != uint64_t(count) * 12)
        return nullptr;
    std::vector<V3> points(count);
    for (V3& p : points)
        if (!in.Vec(&p))
            return nullptr;
    return CreateSpline(points);
}

bool WriteSplineToStream(const Spline* spline, Stream* stream) {
    if (!spline || !stream)
        return false;
    ChunkBuilder out;
    const size_t chunk = out.Begin(ChunkSpline);
    out.U32(uint32_t(spline->points.size()));
    for (V3 p : spline->points)
        out.Vec(p);
    out.End(chunk);
    return out.WriteTo(stream);
}

Spline* ReadSplineFile(const char* name) {
    if (!name)
        return nullptr;
    Stream* s = OpenFileStream(Platform::ResolvePath(name).c_str(), StreamAccess::Read);
    if (!s)
        return nullptr;
    uint32_t length = 0, version = 0;
    Spline* spline = nullptr;
    // If no spline chunk is found the result stays null, and the stream is still closed below.
    if (FindStreamChunk(s, ChunkSpline, &length, &version))
        spline = ReadSplineFromStream(s, length);
    CloseStream(s);
    return spline;
}

bool WriteSplineFile(const Spline* spline, const char* name) {
    if (!spline || !name)
        return false;
    Stream* s = OpenFileStream(Platform::ResolvePath(name).c_str(), StreamAccess::Write);
    if (!s)
        return false;
    const bool written = WriteSplineToStream(spline, s);
    // CloseStream is called first so that it runs even after a failed write; a failed close also
    // makes the result false.
    return CloseStream(s) && written;
}

bool SplinePointAt(const Spline* spline, float t, int kind, V3* point, V3* tangent) {
    if (!spline || spline->points.empty() || kind != kSplineSmooth)
        return false;
    const std::vector<V3>& P = spline->points;
    const size_t n = P.size();
    if (n == 1) {
        if (point)
            *point = P[0];
        if (tangent)
            *tangent = V3();
        return true;
    }
    // Written as a negation so that NaN also becomes 0.
    if (!(t > 0.0f))
        t = 0.0f;
    if (t > 1.0f)
        t = 1.0f;
    // With 5 points and t = 0.6, u is 2.4, giving segment 2 and f = 0.4.
    const float u = t * float(n - 1);
    size_t i = size_t(u);
    // At t = 1, u is n - 1, which has no following point. Stepping back one segment gives f = 1,
    // the end of the last segment.
    if (i > n - 2)
        i = n - 2;
    const float f = u - float(i);
    // The segment from P[i] to P[i + 1]; the end points stand in for missing neighbours.
    const V3 p0 = P[i ? i - 1 : 0], p1 = P[i], p2 = P[i + 1], p3 = P[i + 2 < n ? i + 2 : n - 1];
    // Uniform Catmull-Rom coefficients, doubled and halved again below. At f = 0 the sum gives p1
    // and at f = 1 it gives p2, so the curve passes through the points.
    const V3 a = p1 * 2.0f, b = p2 - p0, c = p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3,
             d = p1 * 3.0f - p0 - p2 * 3.0f + p3;
    if (point)
        *point = (a + b * f + c * (f * f) + d * (f * f * f)) * 0.5f;
    // The derivative of the same cubic, normalised, so it gives direction but not speed.
    if (tangent)
        *tangent = Normalize((b + c * (2.0f * f) + d * (3.0f * f * f)) * 0.5f);
    return true;
}

} // namespace Engine
