#pragma once
// Splines: a curve through control points, stored in a spline chunk of the engine's chunk stream
// (u32 point count, then the points as three f32 each).

#include "platform/engine/core/Math.h"
#include "platform/engine/stream/Stream.h"

#include <cstdint>
#include <vector>

namespace Engine {

struct Spline {
    std::vector<V3> points; // control points, in order
};

// The curve kind SplinePointAt draws: a Catmull-Rom curve through every control point.
constexpr int kSplineSmooth = 11;

Spline* CreateSpline(const std::vector<V3>& points);
void DestroySpline(Spline* spline);

// The first spline chunk of the file (the name is resolved by the host file layer); null when the
// file cannot be opened, holds no spline chunk or the chunk is malformed.
Spline* ReadSplineFile(const char* name);
// Writes the spline as one spline chunk into a new file; false on any failure.
bool WriteSplineFile(const Spline* spline, const char* name);
// The payload of a spline chunk of the given length; null when malformed.
Spline* ReadSplineFromStream(Stream* stream, uint32_t length);
bool WriteSplineToStream(const Spline* spline, Stream* stream);

// The point at t (0 at the first control point, 1 at the last; clamped) and the unit tangent
// there (zero when the curve does not move). False for an unknown kind or a spline without
// points; the outputs may be null.
bool SplinePointAt(const Spline* spline, float t, int kind, V3* point, V3* tangent);

} // namespace Engine
