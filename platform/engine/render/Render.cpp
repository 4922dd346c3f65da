// The drawing functions of Render.h: argument checks, the immediate 3D batch, the camera in
// update, and the choice of device.

#include "platform/engine/render/Render.h"

#include "platform/engine/render/Device.h"
#include "platform/engine/render/GLDevice.h"
#include "platform/engine/render/RecordingDevice.h"

#include <memory>
#include <string>

namespace Engine {

// Slots not named here stay 0 from the value initialisation, so an unused number below
// kRenderStateSlots reads 0 until something sets it.
RenderStates DefaultRenderStates() {
    RenderStates s{};
    s[StateTextureRaster] = 0;
    s[StateTextureAddress] = 1;
    s[StateZTest] = 1;
    s[StateShadeMode] = 2;
    s[StateZWrite] = 1;
    s[StateTextureFilter] = 2;
    s[StateSrcBlend] = BlendSrcAlpha;
    s[StateDestBlend] = BlendInvSrcAlpha;
    s[StateVertexAlpha] = 0;
    s[StateCullMode] = 2;
    s[StateZFunction] = 1;
    return s;
}

RenderDevice::RenderDevice() : states_(DefaultRenderStates()) {}

// Numbers outside 0 to 100 are ignored here and read back as 0 by GetState, which is also a valid
// value of some states.
void RenderDevice::SetState(int state, intptr_t value) {
    if (state >= 0 && state < kRenderStateSlots)
        states_[size_t(state)] = value;
}

intptr_t RenderDevice::GetState(int state) const {
    return state >= 0 && state < kRenderStateSlots ? states_[size_t(state)] : 0;
}

namespace {

// State shared by the drawing functions. current owns nothing: it points at recording or at the
// object held by gl, so it has to be moved off gl before gl is reset.
struct FrontEnd {
    RecordingDevice recording;
    std::unique_ptr<RenderDevice> gl;
    RenderDevice* current = &recording;
    std::string error;
    // The camera between BeginCameraUpdate and EndCameraUpdate, null otherwise; it is what stops
    // updates from nesting.
    Camera* camera = nullptr;
    // The immediate 3D batch.
    bool batchOpen = false;
    std::vector<Im3DVertex> batch;
    Matrix batchMatrix;
    SkinPaletteProvider skinProvider = nullptr;
};

// Built on the first call, so there is no dependence on the order in which static objects of
// different files are initialised.
FrontEnd& F() {
    static FrontEnd f;
    return f;
}

bool ValidPrimitive(int primitive) {
    return primitive >= PrimLineList && primitive <= PrimTriFan;
}

// A null or empty list fails as well, because the devices take null indices to mean a draw without
// indices. With 4 vertices, index 3 passes and index 4 fails.
bool IndicesInRange(const uint16_t* indices, int count, int vertexCount) {
    if (!indices || count <= 0)
        return false;
    for (int i = 0; i < count; ++i)
        if (int(indices[i]) >= vertexCount)
            return false;
    return true;
}

} // namespace

SkinPaletteProvider GetSkinPaletteProvider() {
    return F().skinProvider;
}

void SetSkinPaletteProvider(SkinPaletteProvider provider) {
    F().skinProvider = provider;
}

// ---- Devices ------------------------------------------------------------------------------------

bool StartRenderer(SDL_Window* window) {
    FrontEnd& f = F();
    // Stopping first makes the recording device current, so it stays in use if the GL device
    // cannot be created below.
    StopRenderer();
    f.error.clear();
    f.gl = CreateGLDevice(window, &f.error);
    if (!f.gl)
        return false;
    f.current = f.gl.get();
    return true;
}

void StopRenderer() {
    FrontEnd& f = F();
    // An update still running is abandoned without a call to the device's EndCamera. The camera is
    // written to here, so it must still exist.
    if (f.camera)
        f.camera->inUpdate = false;
    f.camera = nullptr;
    f.batchOpen = false;
    // Redirected before the reset below, so that current does not point at a destroyed device.
    f.current = &f.recording;
    f.gl.reset();
}

// The pointer belongs to the stored string and may go stale at the next StartRenderer, which
// clears and may rewrite it.
const char* GetRendererError() {
    return F().error.c_str();
}

bool IsRendererStarted() {
    return F().gl != nullptr;
}

RenderDevice* GetRenderDevice() {
    return F().current;
}

RecordingDevice* GetRecordingDevice() {
    return &F().recording;
}

// The GL device stays alive, so UseGLDevice can switch back without a new StartRenderer.
void UseRecordingDevice() {
    F().current = &F().recording;
}

bool UseGLDevice() {
    FrontEnd& f = F();
    if (!f.gl)
        return false;
    f.current = f.gl.get();
    return true;
}

// ---- States -------------------------------------------------------------------------------------

void SetRenderState(int state, intptr_t value) {
    // Each device holds its own states, so a value set here is not seen after a switch to the
    // other device.
    F().current->SetState(state, value);
}

intptr_t GetRenderState(int state) {
    return F().current->GetState(state);
}

// ---- Immediate mode -----------------------------------------------------------------------------

bool TransformImmediateVertices(const Im3DVertex* vertices, int count, const Matrix* ltm,
                                uint32_t) {
    FrontEnd& f = F();
    if (!vertices || count <= 0)
        return false;
    // A batch still open is replaced, whereas the refused call above leaves it as it was.
    f.batch.assign(vertices, vertices + count);
    f.batchMatrix = ltm ? *ltm : Matrix();
    f.batchOpen = true;
    return true;
}

bool RenderImmediatePrimitive(int primitive) {
    FrontEnd& f = F();
    if (!f.batchOpen || !ValidPrimitive(primitive))
        return false;
    // Null indices with count 0 mark the draw as not indexed. The batch stays open, so several
    // primitives can be drawn from the same vertices.
    return f.current->DrawImmediate3D(primitive, f.batch.data(), int(f.batch.size()), nullptr, 0,
                                      f.batchMatrix);
}

bool RenderImmediateIndexedPrimitive(int primitive, const uint16_t* indices, int count) {
    FrontEnd& f = F();
    if (!f.batchOpen || !ValidPrimitive(primitive) ||
        !IndicesInRange(indices, count, int(f.batch.size())))
        return false;
    return f.current->DrawImmediate3D(primitive, f.batch.data(), int(f.batch.size()), indices,
                                      count, f.batchMatrix);
}

bool EndImmediateVertices() {
    FrontEnd& f = F();
    if (!f.batchOpen)
        return false;
    // The matrix may stay, since the next TransformImmediateVertices overwrites it before
    // batchOpen is true again.
    f.batchOpen = false;
    f.batch.clear();
    return true;
}

bool RenderIm2DPrimitive(int primitive, const Im2DVertex* vertices, int count) {
    if (!ValidPrimitive(primitive) || !vertices || count <= 0)
        return false;
    // 2D draws need no open batch and pass the caller's vertices straight to the device.
    return F().current->DrawImmediate2D(primitive, vertices, count, nullptr, 0);
}

bool RenderIm2DIndexedPrimitive(int primitive, const Im2DVertex* vertices, int vcount,
                                const uint16_t* indices, int icount) {
    if (!ValidPrimitive(primitive) || !vertices || vcount <= 0 ||
        !IndicesInRange(indices, icount, vcount))
        return false;
    return F().current->DrawImmediate2D(primitive, vertices, vcount, indices, icount);
}

float GetNearScreenZ() {
    return 0.0f;
}

float GetFarScreenZ() {
    return 1.0f;
}

// ---- Cameras ------------------------------------------------------------------------------------

bool ClearCamera(Camera* c, Rgba colour, int flags) {
    if (!c)
        return false;
    return F().current->Clear(c, colour, flags);
}

bool BeginCameraUpdate(Camera* c) {
    FrontEnd& f = F();
    if (!c || f.camera)
        return false;
    // The device is asked first. If it refuses, neither f.camera nor inUpdate has changed, and a
    // later Begin can still succeed.
    if (!f.current->BeginCamera(c))
        return false;
    f.camera = c;
    c->inUpdate = true;
    return true;
}

bool EndCameraUpdate(Camera* c) {
    FrontEnd& f = F();
    // The null test is needed on its own: with no update running f.camera is null too, and a null
    // c would compare equal.
    if (!c || c != f.camera)
        return false;
    // The device's answer is not looked at, so the update ends here in either case and another can
    // begin.
    f.current->EndCamera(c);
    f.camera = nullptr;
    c->inUpdate = false;
    return true;
}

Camera* GetCurrentCamera() {
    return F().camera;
}

bool ShowCameraRaster(Camera* c) {
    if (!c)
        return false;
    return F().current->Present(c);
}

bool ReadFramePixels(int* width, int* height, std::vector<uint8_t>* rgba) {
    if (!width || !height || !rgba)
        return false;
    return F().current->ReadPixels(width, height, rgba);
}

} // namespace Engine
