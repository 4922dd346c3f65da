/*
 * Wraps one engine clump: reads it from a model file or stream, places it through its frame, and
 * draws its axes as coloured beams. Position, scale and yaw are kept in the frame's matrix, so
 * these calls change nothing there until a clump is loaded. The scale is also kept as a field,
 * because a yaw change rebuilds the matrix from it. Release must come before deletion or a second
 * load, since neither destroys the clump already held.
 */
#include "framework/objects/GameClump.h"

#include "framework/app/Framework.h"
#include "framework/level/GameWorld.h"
#include "framework/level/Geometry.h"
#include "platform/app/FileSystem.h"
#include "platform/engine/scene/Formats.h"

#include <cstdio>
#include <string>

using Engine::V3;

namespace {

// One colour for each beam, in the order BuildAxes writes them: right, up, at.
constexpr uint32_t kAxisColours[3] = {0x80ff0000u, 0x8000ff00u, 0x800000ffu};
constexpr uint32_t kSphereColour = 0x80ffff00u;

// Three beams from origin along right, up and at, each spread in the two other axes.
void BuildAxes(Engine::Im3DVertex* v, const V3& origin, const V3& right, const V3& up,
               const V3& at, float length, float width) {
    // Each call fills 12 vertices, two crossed quads of two triangles, so the three beams take 36,
    // the full size of debugVertices.
    BuildCrossedQuads(v, origin, right, at, up, length, width, 1.0f);
    BuildCrossedQuads(v + 12, origin, up, right, at, length, width, 1.0f);
    BuildCrossedQuads(v + 24, origin, at, up, right, length, width, 1.0f);
}

// The folder of a file name with its separator, or "" for a bare name.
std::string FolderOf(const std::string& path) {
    // The separator stays in the result: "models/soldier.dff" gives "models/". Only a forward
    // slash counts as one.
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

bool CGameClump::SetName(const char* text) {
    std::snprintf(name, sizeof name, "%s", text ? text : "Noname");
    return true;
}

bool CGameClump::Load(const char* fileName) {
    const std::string path = Platform::ResolvePath(fileName);
    const std::string folder = FolderOf(path);
    Engine::SetImagePath(folder.c_str());
    Engine::Stream* stream = Engine::OpenFileStream(path.c_str(), Engine::StreamAccess::Read);
    if (stream) {
        uint32_t length = 0, version = 0;
        // The search leaves the stream at the clump's data and gives its length for the read. The
        // stream is closed before the result is looked at, so a failed read does not leave it
        // open.
        if (Engine::FindStreamChunk(stream, Engine::ChunkClump, &length, &version))
            clump = Engine::ReadClumpFromStream(stream, length);
        Engine::CloseStream(stream);
        if (clump)
            return true;
    }
    char message[512];
    std::snprintf(message, sizeof message, "Can not load clump in file %s\n please check your data",
                  fileName ? fileName : "");
    ShowError(message);
    return false;
}

bool CGameClump::LoadFromStream(Engine::Stream* stream) {
    clump = Engine::ReadClumpFromStream(stream);
    return clump != nullptr;
}

// The world lets go of the object before the clump is destroyed, so it is not left listing a
// destroyed clump. The pointer is then cleared, which keeps a second call from destroying it again
// and makes GetFrame return null.
bool CGameClump::Release() {
    // Hidden clumps are in the container's list too.
    if (Framework().world)
        Framework().world->RemoveClump(this);
    if (clump)
        Engine::DestroyClump(clump);
    clump = nullptr;
    return true;
}

Engine::Frame* CGameClump::GetFrame() const {
    return clump ? Engine::GetClumpFrame(clump) : nullptr;
}

Engine::Atomic* CGameClump::GetFirstAtomic() const {
    Engine::Atomic* first = nullptr;
    if (clump)
        Engine::ForEachClumpAtomic(clump, [&](Engine::Atomic* a) {
            // Returning false ends the walk at the first atomic; otherwise later ones would
            // overwrite it.
            first = a;
            return false;
        });
    return first;
}

bool CGameClump::GetBoundingSphere(Engine::Sphere* sphere) const {
    if (!clump || clump->atomics.empty())
        return false;
    *sphere = Engine::GetAtomicWorldBoundingSphere(clump->atomics.back());
    return true;
}

void CGameClump::SetVisible(uint8_t on) {
    // The flag is stored first because the world is handed only the object and has to find the new
    // value in it.
    visible = on;
    if (Framework().world)
        Framework().world->UpdateClumpVisibility(this);
}

void CGameClump::SetPosition(const V3& position) {
    Engine::Frame* frame = GetFrame();
    if (!frame)
        return;
    // The position is written straight into the matrix, past the engine's own calls, so both the
    // matrix and the frame must be marked for the change to reach the world matrix.
    Engine::GetFrameMatrix(frame)->pos = position;
    Engine::MarkMatrixChanged(Engine::GetFrameMatrix(frame));
    Engine::MarkFrameDirty(frame);
}

void CGameClump::SetScale(float s) {
    scale = s;
    // SetScale(1) scales by 0.002; a following SetScale(490) scales that by 0.98, while the field
    // holds just the last value, 490.
    const float f = s * kModelScale;
    if (Engine::Frame* frame = GetFrame())
        Engine::ScaleFrame(frame, V3(f, f, f), Engine::CombinePreConcat);
}

void CGameClump::SetYaw(float degrees) {
    Engine::Frame* frame = GetFrame();
    if (!frame)
        return;
    // The replacing rotation wipes the whole matrix, position and scale included, so the position
    // is saved here and both are put back after it. The angle is therefore absolute: two calls
    // with 90 leave the object at 90 degrees, not 180.
    const V3 position = Engine::GetFrameMatrix(frame)->pos;
    Engine::RotateFrame(frame, V3(0.0f, 1.0f, 0.0f), degrees, Engine::CombineReplace);
    const float f = scale * kModelScale;
    Engine::ScaleFrame(frame, V3(f, f, f), Engine::CombinePreConcat);
    Engine::GetFrameMatrix(frame)->pos = position;
    Engine::MarkFrameDirty(frame);
}

void CGameClump::DrawDebugVertices() {
    if (Engine::TransformImmediateVertices(debugVertices, 36, nullptr, 24)) {
        Engine::RenderImmediatePrimitive(Engine::PrimTriList);
        Engine::EndImmediateVertices();
    }
}

void CGameClump::RenderDebug() {
    Engine::Frame* frame = GetFrame();
    if (!frame)
        return;
    const Engine::Matrix m = Engine::GetFrameLTM(frame);
    // The world matrix carries the model scale, so the axes are brought to unit length; otherwise
    // the beams would shrink with it.
    const V3 right = Engine::Normalize(m.right);
    const V3 up = Engine::Normalize(m.up);
    const V3 at = Engine::Normalize(m.at);
    const float width = scale * 0.01f;
    BuildAxes(debugVertices, m.pos, right, up, at, scale * 0.5f, width);
    for (int i = 0; i < 36; ++i)
        debugVertices[i].colour = kAxisColours[i / 12];

    Engine::SetRenderState(Engine::StateCullMode, 1);
    Engine::SetRenderState(Engine::StateTextureRaster, 0);
    DrawDebugVertices();

    Engine::Sphere sphere;
    if (GetBoundingSphere(&sphere)) {
        // The same vertex buffer is filled again, which is possible only because the first beams
        // have already been drawn.
        BuildAxes(debugVertices, sphere.center, right, up, at, sphere.radius * scale, width);
        for (Engine::Im3DVertex& v : debugVertices)
            v.colour = kSphereColour;
        DrawDebugVertices();
    }
    // The cull mode is set to a fixed 2, not to the value found on entry.
    Engine::SetRenderState(Engine::StateCullMode, 2);
}
