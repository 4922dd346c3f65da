// The debug line buffer: lines and crosses as the library draws them, batches of 65,000 vertices
// on the recording device, and an array that cannot grow.

#include "demo/HostServices.h"
#include "platform/engine/render/RecordingDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Drives the debug line buffer through its public functions and checks what reaches the recording
// device. Lines and crosses only add vertices to one buffer shared by the whole process; nothing
// is drawn until a flush turns the vertices into line-list calls. Because that buffer and the
// device outlive a test, the fixture starts both before each test and releases or clears them
// afterwards.
class DebugLinesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::UseRecordingDevice();
        Engine::GetRecordingDevice()->Clear();
        // A non-zero texture is set beforehand so that the check for 0 in a recorded draw proves
        // the flush itself unsets it.
        Engine::SetRenderState(Engine::StateTextureRaster, 1234); // some texture
        ASSERT_EQ(StartDebugLines(0.5f), 1);
    }
    void TearDown() override {
        ReleaseDebugLines();
        // The allocator hook lives in the shared buffer, so it is put back here even when a test
        // stops early at a failed assertion; otherwise later tests would inherit the refusing one.
        GetDebugLineBuffer().reallocate = HostReallocate;
        Engine::GetRecordingDevice()->Clear();
    }
    static std::vector<const Engine::RecordedCall*> Draws() {
        return Engine::GetRecordingDevice()->Draws();
    }
};

void ExpectPoint(const Engine::V3& v, float x, float y, float z) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

TEST_F(DebugLinesTest, LinesAndCrossesAsTheLibraryDrawsThem) {
    const float a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
    HostDebugLine(a, b, 10, 20, 30);
    HostDebugCross(b, 255, 0, 128);
    FlushDebugLines();

    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    const Engine::RecordedCall& d = *draws[0];
    EXPECT_EQ(d.primitive, Engine::PrimLineList);
    EXPECT_EQ(d.states[Engine::StateTextureRaster], 0); // untextured
    ASSERT_EQ(d.vertices3D.size(), 8u);
    ExpectPoint(d.vertices3D[0].position, 1, 2, 3);
    ExpectPoint(d.vertices3D[1].position, 4, 5, 6);
    // Colours are packed as alpha, red, green, blue with full alpha: 10, 20, 30 become 0A, 14, 1E.
    EXPECT_EQ(d.vertices3D[0].colour, 0xFF0A141Eu);
    EXPECT_EQ(d.vertices3D[1].colour, 0xFF0A141Eu);
    // The cross: x, y and z segments through the point, the half-size on each side.
    ExpectPoint(d.vertices3D[2].position, 3.5f, 5, 6);
    ExpectPoint(d.vertices3D[3].position, 4.5f, 5, 6);
    ExpectPoint(d.vertices3D[4].position, 4, 4.5f, 6);
    ExpectPoint(d.vertices3D[5].position, 4, 5.5f, 6);
    ExpectPoint(d.vertices3D[6].position, 4, 5, 5.5f);
    ExpectPoint(d.vertices3D[7].position, 4, 5, 6.5f);
    for (int i = 2; i < 8; ++i)
        EXPECT_EQ(d.vertices3D[i].colour, 0xFFFF0080u);

    // Flushing keeps the vertices; clearing drops them and keeps the array.
    EXPECT_EQ(GetDebugLineBuffer().count, 8);
    const int capacity = GetDebugLineBuffer().capacity;
    ClearDebugLines();
    EXPECT_EQ(GetDebugLineBuffer().count, 0);
    EXPECT_EQ(GetDebugLineBuffer().capacity, capacity);
    Engine::GetRecordingDevice()->Clear();
    FlushDebugLines();
    EXPECT_TRUE(Draws().empty());
}

TEST_F(DebugLinesTest, DrawsInBatchesOf65000AndNotALoneVertex) {
    // Two full batches take 130,000 vertices and leave one over, which cannot form a segment.
    const int total = 130001;
    Engine::Im3DVertex* v = ReserveDebugVertices(total);
    ASSERT_NE(v, nullptr);
    for (int i = 0; i < total; ++i) {
        v[i] = Engine::Im3DVertex();
        // Each vertex carries its own index as x, so the ends of a batch show which part of the
        // array it came from: the second must run from 65000 to 129999.
        v[i].position = {float(i), 0, 0};
    }
    FlushDebugLines();

    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(draws[k]->primitive, Engine::PrimLineList);
        ASSERT_EQ(draws[k]->vertices3D.size(), 65000u);
        EXPECT_FLOAT_EQ(draws[k]->vertices3D.front().position.x, float(65000 * k));
        EXPECT_FLOAT_EQ(draws[k]->vertices3D.back().position.x, float(65000 * k + 64999));
    }
    // The undrawn vertex still counts, so the next one reserved completes its pair.
    EXPECT_EQ(GetDebugLineBuffer().count, total);

    // One more vertex leaves a rest of two, which is drawn.
    ASSERT_NE(ReserveDebugVertices(1), nullptr);
    Engine::GetRecordingDevice()->Clear();
    FlushDebugLines();
    ASSERT_EQ(Draws().size(), 3u);
    EXPECT_EQ(Draws()[2]->vertices3D.size(), 2u);
}

// Stands in for the buffer's reallocation hook and fails as realloc does, returning null and
// leaving the old block untouched.
void* RefuseGrowth(void*, std::size_t) {
    return nullptr;
}

TEST_F(DebugLinesTest, FailedGrowthDropsTheNewLinesAndKeepsTheBuffer) {
    const float a[3] = {1, 0, 0}, b[3] = {2, 0, 0}, c[3] = {7, 7, 7};
    AddDebugLine(a, b, 1, 2, 3);
    DebugLineBuffer& buffer = GetDebugLineBuffer();
    Engine::Im3DVertex* array = buffer.vertices;
    ASSERT_EQ(buffer.count, 2);

    buffer.reallocate = RefuseGrowth;
    // The array is exactly full with 2 vertices, so both the line and the cross need growth and
    // are dropped whole.
    AddDebugLine(b, c, 1, 2, 3);
    AddDebugCross(c, 1, 2, 3);
    EXPECT_EQ(ReserveDebugVertices(4), nullptr);
    EXPECT_EQ(buffer.count, 2);
    EXPECT_EQ(buffer.capacity, 2);
    EXPECT_EQ(buffer.vertices, array);
    FlushDebugLines();
    ASSERT_EQ(Draws().size(), 1u);
    ASSERT_EQ(Draws()[0]->vertices3D.size(), 2u);
    ExpectPoint(Draws()[0]->vertices3D[1].position, 2, 0, 0);

    // Room already there needs no growth.
    ClearDebugLines();
    AddDebugLine(c, a, 1, 2, 3);
    EXPECT_EQ(buffer.count, 2);
    ExpectPoint(buffer.vertices[0].position, 7, 7, 7);

    // Growth works again once memory comes back.
    buffer.reallocate = HostReallocate;
    // The cross adds 6 vertices to the 2 present, so the array grows to exactly 8 and must carry
    // the earlier line over.
    AddDebugCross(c, 1, 2, 3);
    EXPECT_EQ(buffer.count, 8);
    EXPECT_EQ(buffer.capacity, 8);
    ExpectPoint(buffer.vertices[0].position, 7, 7, 7);

    ReleaseDebugLines();
    EXPECT_EQ(buffer.vertices, nullptr);
    EXPECT_EQ(buffer.count, 0);
    EXPECT_EQ(buffer.capacity, 0);
}

} // namespace
