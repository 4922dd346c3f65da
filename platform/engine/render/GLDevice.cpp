/*
 * Draws the engine's primitives and geometry through an OpenGL 3.3 core context on an SDL window.
 * BeginCamera selects the camera's raster target and fixes the view and projection; the draw calls
 * use them until EndCamera and refuse to run outside that span. Present copies the raster into a
 * kept frame, which ReadPixels reads, and from there to the window. Textures, geometry and rasters
 * hold their GL objects in their own device slot, made on first use and renewed when the version,
 * size or context generation no longer matches.
 */
#include "platform/engine/render/GLDevice.h"

#include "platform/engine/render/CameraView.h"
#include "platform/engine/render/GLShaders.h"

#include <SDL.h>
#include <dlfcn.h>
#include <epoxy/gl.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace Engine {

namespace {

// The generation of the live context; 0 while there is none. GL data made under another
// generation is dropped without GL calls.
uint64_t g_liveGeneration = 0;
// This only counts up, so a later context gets a number that no older GL data carries.
uint64_t g_lastGeneration = 0;

// The GL side of a Texture, owned by the texture's device slot. A texture may outlive the context;
// the destructor then sees a different generation and leaves the name alone, since in a newer
// context the same number could belong to another object.
struct GLTextureData : DeviceData {
    uint64_t generation = 0;
    GLuint texture = 0;
    uint32_t version = 0;
    bool hasAlpha = false;
    ~GLTextureData() override {
        if (generation == g_liveGeneration && texture)
            glDeleteTextures(1, &texture);
    }
};

// The GL side of a Geometry: one vertex array with its two buffers, and the index ranges that
// DrawGeometry issues as separate draws, one per material in use.
struct GLGeometryData : DeviceData {
    struct Range {
        int material; // index into Geometry::materials, -1 for none
        // Both are counted in indices, not in triangles or bytes.
        GLsizei first, count;
    };
    uint64_t generation = 0;
    GLuint vao = 0, vbo = 0, ebo = 0;
    // The Geometry::version the buffers were filled from; a difference makes GeometryData fill
    // them again.
    uint32_t version = 0;
    std::vector<Range> ranges;
    bool colourAlpha = false; // prelit colours not all opaque
    bool skinned = false;     // the vertices carry bone indices and weights
    ~GLGeometryData() override {
        if (generation != g_liveGeneration)
            return;
        glDeleteVertexArrays(1, &vao);
        glDeleteBuffers(1, &vbo);
        glDeleteBuffers(1, &ebo);
    }
};

// A colour and depth target of a given size.
struct GLTarget {
    GLuint fbo = 0, colour = 0, depth = 0;
    int width = 0, height = 0;
    // Names that are 0 are skipped and the struct is reset at the end, so a second call does
    // nothing. The context that made the names must be current.
    void Release() {
        if (fbo)
            glDeleteFramebuffers(1, &fbo);
        if (colour)
            glDeleteRenderbuffers(1, &colour);
        if (depth)
            glDeleteRenderbuffers(1, &depth);
        *this = GLTarget();
    }
    // Replaces whatever the target held, so the old contents are lost. On success the new
    // framebuffer stays bound, and the callers have to bind the one they want next.
    bool Make(int w, int h, bool withDepth) {
        Release();
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glGenRenderbuffers(1, &colour);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        if (withDepth) {
            glGenRenderbuffers(1, &depth);
            glBindRenderbuffer(GL_RENDERBUFFER, depth);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
        }
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        width = w;
        height = h;
        // A driver may refuse the size or the format; the half-made objects are then deleted, and
        // width and height return to 0.
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            Release();
            return false;
        }
        return true;
    }
};

// The GL side of a Raster. RasterTarget keeps its size equal to the raster's.
struct GLRasterData : DeviceData {
    uint64_t generation = 0;
    GLTarget target;
    ~GLRasterData() override {
        if (generation == g_liveGeneration)
            target.Release();
    }
};

// Keeps the GL driver's libraries loaded until the process ends. SDL unloads EGL and the driver
// with its last GL window; the driver's one-time globals then go unmapped with the memory they
// point to still allocated, which leak checkers report, and loading it again for a later
// context gains nothing.
int PinGLLibrary(dl_phdr_info* info, size_t, void*) {
    const char* name = info->dlpi_name;
    // The main program is listed with an empty name. Returning 0 makes dl_iterate_phdr go on to
    // the next object, whereas any other value would end the walk.
    if (!name || !*name)
        return 0;
    static const char* const kParts[] = {"/dri/", "libEGL", "libGL", "libglapi", "libgallium",
                                         "libLLVM"};
    for (const char* part : kParts)
        if (std::strstr(name, part)) {
            // RTLD_NOLOAD finds only libraries that are already loaded, so this adds the no-delete
            // mark without bringing in anything new.
            dlopen(name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE); // never closed: pinned
            break;
        }
    return 0;
}

// Vertex layouts.
struct StreamVertex { // immediate 3D and 2D
    float position[3];
    uint8_t colour[4];
    float uv[2];
};
struct MeshVertex { // geometry
    float position[3];
    float normal[3];
    float uv[2];
    uint8_t colour[4];
};
// The plain vertex comes first, so both layouts share its attribute offsets. It takes 36 bytes,
// the bones 4 and the weights 16, which makes a stride of 56.
struct SkinnedMeshVertex { // geometry with usable skin data
    MeshVertex mesh;
    uint8_t bones[4];
    float weights[4];
};

// Skin data that gives every vertex its 4 bones and weights.
bool UsableSkin(const Geometry& g) {
    // Both arrays must match exactly, because GeometryData reads them at 4 * i + k without further
    // checks: 100 vertices need 400 bones and 400 weights.
    const size_t n = g.positions.size();
    return g.skin && g.skin->bones.size() == 4 * n && g.skin->weights.size() == 4 * n;
}

// Points the bound VAO's mesh attributes into the bound vertex buffer, `base` bytes into each
// vertex of `stride`; the skin attributes only for skinned layouts.
void MeshAttributes(GLsizei stride, size_t base, bool skinned) {
    // With a buffer bound, GL takes the pointer argument as a byte offset into that buffer.
    auto at = [base](size_t offset) { return reinterpret_cast<void*>(base + offset); };
    glEnableVertexAttribArray(AttribPosition);
    glVertexAttribPointer(AttribPosition, 3, GL_FLOAT, GL_FALSE, stride,
                          at(offsetof(MeshVertex, position)));
    glEnableVertexAttribArray(AttribNormal);
    glVertexAttribPointer(AttribNormal, 3, GL_FLOAT, GL_FALSE, stride,
                          at(offsetof(MeshVertex, normal)));
    glEnableVertexAttribArray(AttribUV);
    glVertexAttribPointer(AttribUV, 2, GL_FLOAT, GL_FALSE, stride, at(offsetof(MeshVertex, uv)));
    glEnableVertexAttribArray(AttribColour);
    glVertexAttribPointer(AttribColour, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          at(offsetof(MeshVertex, colour)));
    if (skinned) {
        glEnableVertexAttribArray(AttribBones);
        // The integer form hands the bone numbers to the shader as integers; glVertexAttribPointer
        // would convert them to floats.
        glVertexAttribIPointer(AttribBones, 4, GL_UNSIGNED_BYTE, stride,
                               reinterpret_cast<void*>(offsetof(SkinnedMeshVertex, bones)));
        glEnableVertexAttribArray(AttribWeights);
        glVertexAttribPointer(AttribWeights, 4, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(offsetof(SkinnedMeshVertex, weights)));
    } else {
        // GeometryData reuses the vertex array when geometry changes, so an array that was skinned
        // before may still have these two enabled.
        glDisableVertexAttribArray(AttribBones);
        glDisableVertexAttribArray(AttribWeights);
    }
}

// Writing byte by byte gives the order r, g, b, a in memory whatever the machine's endianness, as
// the four-byte colour attributes expect.
void ArgbToBytes(uint32_t argb, uint8_t out[4]) {
    const Rgba c = RgbaFromArgb(argb);
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

// An unknown primitive number is drawn as a triangle list.
GLenum GLPrimitive(int primitive) {
    switch (primitive) {
    case PrimLineList:
        return GL_LINES;
    case PrimPolyLine:
        return GL_LINE_STRIP;
    case PrimTriStrip:
        return GL_TRIANGLE_STRIP;
    case PrimTriFan:
        return GL_TRIANGLE_FAN;
    case PrimTriList:
    default:
        return GL_TRIANGLES;
    }
}

// A factor outside the list takes the caller's fallback. ApplyState passes source alpha and one
// minus source alpha, so a pair of unknown factors gives ordinary alpha blending.
GLenum GLBlend(intptr_t factor, GLenum fallback) {
    switch (factor) {
    case BlendZero:
        return GL_ZERO;
    case BlendOne:
        return GL_ONE;
    case BlendSrcColour:
        return GL_SRC_COLOR;
    case BlendInvSrcColour:
        return GL_ONE_MINUS_SRC_COLOR;
    case BlendSrcAlpha:
        return GL_SRC_ALPHA;
    case BlendInvSrcAlpha:
        return GL_ONE_MINUS_SRC_ALPHA;
    case BlendDestAlpha:
        return GL_DST_ALPHA;
    case BlendInvDestAlpha:
        return GL_ONE_MINUS_DST_ALPHA;
    case BlendDestColour:
        return GL_DST_COLOR;
    case BlendInvDestColour:
        return GL_ONE_MINUS_DST_COLOR;
    default:
        return fallback;
    }
}

GLint GLAddress(int mode) {
    switch (mode) {
    case 2:
        return GL_MIRRORED_REPEAT;
    case 3:
        return GL_CLAMP_TO_EDGE;
    default:
        return GL_REPEAT;
    }
}

// Owns the context, the shader programs, one set of streaming buffers shared by the immediate
// draws, and the samplers. The scratch vectors are members so that their storage is reused from
// draw to draw; their contents mean nothing between calls.
class GLDevice : public RenderDevice {
public:
    ~GLDevice() override;
    bool Init(SDL_Window* window, std::string* error);

    bool DrawImmediate3D(int primitive, const Im3DVertex* vertices, int count,
                         const uint16_t* indices, int indexCount, const Matrix& ltm) override;
    bool DrawImmediate2D(int primitive, const Im2DVertex* vertices, int count,
                         const uint16_t* indices, int indexCount) override;
    bool DrawGeometry(const GeometryDraw& draw) override;
    bool Clear(Camera* camera, Rgba colour, int flags) override;
    bool BeginCamera(Camera* camera) override;
    bool EndCamera(Camera* camera) override;
    bool Present(Camera* camera) override;
    bool ReadPixels(int* width, int* height, std::vector<uint8_t>* rgba) override;

private:
    GLTarget* RasterTarget(Camera* camera);
    void BindCameraTarget();
    // Depth, cull and blend state from the render states; blending also when forced.
    void ApplyState(bool cull, bool forceBlend);
    // Binds the texture to unit 0 with a sampler for the modes; false when it has no usable
    // pixels. *hasAlpha tells whether any pixel is not opaque.
    bool BindTexture(Texture* t, int filter, int addressU, int addressV, bool* hasAlpha);
    GLuint Sampler(int filter, int addressU, int addressV);
    GLGeometryData* GeometryData(Geometry* g);
    void UseProgram(const ShaderProgram& p, bool textured);
    bool Stream(const StreamVertex* v, int count, const uint16_t* indices, int indexCount);

    // The window is borrowed and must outlive the device, because the destructor makes the context
    // current on it. The context is owned.
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    uint64_t generation_ = 0;
    ShaderProgram lit_, skinned_, unlit_, screen_;
    GLuint streamVao_ = 0, streamVbo_ = 0, streamEbo_ = 0;
    // Keyed by the number Sampler builds from its three modes.
    std::map<int, GLuint> samplers_;
    GLint maxTexture_ = 0, maxRenderbuffer_ = 0;
    std::vector<StreamVertex> streamScratch_;
    std::vector<MeshVertex> meshScratch_;
    std::vector<SkinnedMeshVertex> skinnedScratch_;
    std::vector<float> paletteScratch_;
    // The camera in update.
    Camera* camera_ = nullptr;
    // Points into the GL data of the camera's raster, so that raster must stay alive until
    // EndCamera.
    GLTarget* target_ = nullptr;
    // Filled by BeginCamera in GL's column-major layout and used by each 3D draw of the update.
    float view_[16] = {}, proj_[16] = {};
    // The last frame shown.
    GLTarget frame_;
    bool haveFrame_ = false;
};

GLDevice::~GLDevice() {
    // Without a context no GL object was made, so there is nothing to delete.
    if (!context_)
        return;
    // GL deletes names in the current context, so this one has to be current before the calls
    // below.
    SDL_GL_MakeCurrent(window_, context_);
    for (auto& s : samplers_)
        glDeleteSamplers(1, &s.second);
    glDeleteVertexArrays(1, &streamVao_);
    glDeleteBuffers(1, &streamVbo_);
    glDeleteBuffers(1, &streamEbo_);
    // Init stops at the first program that fails to build, so some may have no id.
    for (ShaderProgram* p : {&lit_, &skinned_, &unlit_, &screen_})
        if (p->id)
            glDeleteProgram(p->id);
    frame_.Release();
    // Scene objects still holding GL data let it go with the context.
    g_liveGeneration = 0;
    // The context is detached from the window before it is deleted.
    SDL_GL_MakeCurrent(window_, nullptr);
    SDL_GL_DeleteContext(context_);
}

bool GLDevice::Init(SDL_Window* window, std::string* error) {
    if (!window) {
        *error = "no window";
        return false;
    }
    if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) {
        *error = "the window was not made for OpenGL";
        return false;
    }
    // SDL reads these attributes when it creates a context, so they have to be set before that
    // call.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    // The window and context are stored before the later checks, so when one of those fails, the
    // destructor can still release the context.
    window_ = window;
    context_ = SDL_GL_CreateContext(window);
    if (!context_) {
        *error = std::string("cannot create an OpenGL 3.3 core context: ") + SDL_GetError();
        return false;
    }
    if (SDL_GL_MakeCurrent(window, context_) != 0) {
        *error = std::string("cannot make the OpenGL context current: ") + SDL_GetError();
        return false;
    }
    if (epoxy_gl_version() < 33) {
        *error = "OpenGL 3.3 is not available";
        return false;
    }
    // Creating the context has loaded the driver by now; earlier there would be nothing to pin.
    dl_iterate_phdr(&PinGLLibrary, nullptr);
    // From here on, GL data from an earlier device no longer matches and is replaced on its next
    // use.
    generation_ = ++g_lastGeneration;
    g_liveGeneration = generation_;
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool offscreen = driver && std::strcmp(driver, "offscreen") == 0;
    // The offscreen driver has no display to wait for, so swaps are immediate there; otherwise
    // they follow the vertical sync.
    SDL_GL_SetSwapInterval(offscreen ? 0 : 1);

    if (!BuildShaderProgram(ShaderKind::Lit, &lit_, error) ||
        !BuildShaderProgram(ShaderKind::LitSkinned, &skinned_, error) ||
        !BuildShaderProgram(ShaderKind::Unlit, &unlit_, error) ||
        !BuildShaderProgram(ShaderKind::Screen, &screen_, error))
        return false;

    // BindTexture and RasterTarget test sizes against these limits before they ask GL for storage.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture_);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbuffer_);

    glGenVertexArrays(1, &streamVao_);
    glGenBuffers(1, &streamVbo_);
    glGenBuffers(1, &streamEbo_);
    glBindVertexArray(streamVao_);
    glBindBuffer(GL_ARRAY_BUFFER, streamVbo_);
    // The element buffer binding is part of the vertex array, so binding it once here is enough
    // for Stream. The GL_ARRAY_BUFFER binding is not, which is why Stream binds it again.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, streamEbo_);
    const GLsizei stride = sizeof(StreamVertex);
    glEnableVertexAttribArray(AttribPosition);
    glVertexAttribPointer(AttribPosition, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(StreamVertex, position)));
    glEnableVertexAttribArray(AttribColour);
    glVertexAttribPointer(AttribColour, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<void*>(offsetof(StreamVertex, colour)));
    glEnableVertexAttribArray(AttribUV);
    glVertexAttribPointer(AttribUV, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(StreamVertex, uv)));
    glBindVertexArray(0);

    // Flat-shaded values then come from a triangle's first vertex instead of GL's default, the
    // last one.
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    glFrontFace(GL_CCW);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The comma expression runs only on a GL error: it fills in the message and yields false.
    return glGetError() == GL_NO_ERROR || (*error = "GL error during set-up", false);
}

// Returns a cached sampler for the three modes. They are brought into range first, so odd values
// share the entry of their default and the cache holds at most 18. The key packs them as digits:
// linear filtering with address modes 1 and 3 gives 213.
GLuint GLDevice::Sampler(int filter, int addressU, int addressV) {
    const int f = filter == 1 ? 1 : 2;
    const int u = addressU >= 1 && addressU <= 3 ? addressU : 1;
    const int v = addressV >= 1 && addressV <= 3 ? addressV : 1;
    const int key = f * 100 + u * 10 + v;
    auto it = samplers_.find(key);
    if (it != samplers_.end())
        return it->second;
    GLuint s = 0;
    glGenSamplers(1, &s);
    // The same plain mode serves both directions, because textures are uploaded without mipmaps.
    const GLint mode = f == 1 ? GL_NEAREST : GL_LINEAR;
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, mode);
    glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, mode);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_S, GLAddress(u));
    glSamplerParameteri(s, GL_TEXTURE_WRAP_T, GLAddress(v));
    samplers_[key] = s;
    return s;
}

bool GLDevice::BindTexture(Texture* t, int filter, int addressU, int addressV, bool* hasAlpha) {
    *hasAlpha = false;
    // The byte count must match exactly, since glTexImage2D reads width * height * 4 bytes from
    // the array. The sizes are widened before multiplying so that the product cannot overflow an
    // int.
    if (!t || t->width <= 0 || t->height <= 0 || t->width > maxTexture_ ||
        t->height > maxTexture_ ||
        t->rgba.size() != size_t(t->width) * size_t(t->height) * 4)
        return false;
    // An empty slot, data of another type and data of an older context all lead to a fresh record.
    // Assigning it destroys the old one, whose destructor makes no GL calls for another
    // generation.
    auto* data = dynamic_cast<GLTextureData*>(t->device.get());
    if (!data || data->generation != generation_) {
        auto fresh = std::make_unique<GLTextureData>();
        fresh->generation = generation_;
        fresh->version = t->version + 1; // forces the upload below
        data = fresh.get();
        t->device = std::move(fresh);
    }
    if (!data->texture) {
        glGenTextures(1, &data->texture);
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, data->texture);
    // Pixels are sent again only when the texture's version has moved, so code that edits rgba has
    // to change the version for the edit to show.
    if (data->version != t->version) {
        // Only level 0 is uploaded, so sampling is limited to that level.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t->width, t->height, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, t->rgba.data());
        // Alpha sits at bytes 3, 7, 11 and so on. One value below 255 is enough to make draws with
        // this texture blend, and the answer is kept until the next upload.
        data->hasAlpha = false;
        for (size_t i = 3; i < t->rgba.size(); i += 4)
            if (t->rgba[i] != 255) {
                data->hasAlpha = true;
                break;
            }
        data->version = t->version;
    }
    // A bound sampler overrides the texture's own filter and wrap settings, so one texture can be
    // drawn with different modes without touching its data.
    glBindSampler(0, Sampler(filter, addressU, addressV));
    *hasAlpha = data->hasAlpha;
    return true;
}

// Returns buffers that match g's current version. If only the version differs, the GL names are
// kept and their contents replaced; a missing record or an older context means new names as well.
// The pointer belongs to g->device and lasts until that slot is replaced.
GLGeometryData* GLDevice::GeometryData(Geometry* g) {
    auto* data = dynamic_cast<GLGeometryData*>(g->device.get());
    if (data && data->generation == generation_ && data->version == g->version)
        return data;
    if (!data || data->generation != generation_) {
        auto fresh = std::make_unique<GLGeometryData>();
        fresh->generation = generation_;
        data = fresh.get();
        g->device = std::move(fresh);
        glGenVertexArrays(1, &data->vao);
        glGenBuffers(1, &data->vbo);
        glGenBuffers(1, &data->ebo);
        glBindVertexArray(data->vao);
        // The vertex array remembers this binding, so DrawGeometry needs to bind only the array.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, data->ebo);
        glBindVertexArray(0);
    }
    // Vertices: arrays that do not have one entry per vertex are left out.
    const size_t n = g->positions.size();
    const bool normals = g->normals.size() == n;
    const bool uvs = g->uvs.size() == 2 * n;
    const bool colours = g->colours.size() == n;
    // Assigning clears what the previous geometry left in the scratch, so missing normals or
    // texture coordinates read as zero.
    meshScratch_.assign(n, MeshVertex{});
    data->colourAlpha = false;
    for (size_t i = 0; i < n; ++i) {
        MeshVertex& v = meshScratch_[i];
        v.position[0] = g->positions[i].x;
        v.position[1] = g->positions[i].y;
        v.position[2] = g->positions[i].z;
        if (normals) {
            v.normal[0] = g->normals[i].x;
            v.normal[1] = g->normals[i].y;
            v.normal[2] = g->normals[i].z;
        }
        if (uvs) {
            v.uv[0] = g->uvs[2 * i];
            v.uv[1] = g->uvs[2 * i + 1];
        }
        const Rgba c = colours ? g->colours[i] : Rgba{};
        v.colour[0] = c.r;
        v.colour[1] = c.g;
        v.colour[2] = c.b;
        v.colour[3] = c.a;
        // One translucent vertex marks the whole geometry, and each range then blends when prelit
        // colours are in use.
        data->colourAlpha = data->colourAlpha || c.a != 255;
    }
    // Triangles grouped by material; those with a corner out of range are dropped.
    std::vector<const Triangle*> order;
    order.reserve(g->triangles.size());
    for (const Triangle& t : g->triangles)
        if (t.v[0] < n && t.v[1] < n && t.v[2] < n)
            order.push_back(&t);
    const uint32_t materials = uint32_t(g->materials.size());
    // A material index out of range is given the key one past the last material, so it sorts to
    // the end: with 3 materials, index 7 gets key 3 and later becomes material -1.
    auto key = [materials](const Triangle* t) { return t->material < materials ? t->material : materials; };
    // A stable sort keeps the triangles of one material in their given order, which shows when
    // they blend over each other.
    std::stable_sort(order.begin(), order.end(),
                     [&](const Triangle* a, const Triangle* b) { return key(a) < key(b); });
    std::vector<uint32_t> indices;
    indices.reserve(order.size() * 3);
    data->ranges.clear();
    for (const Triangle* t : order) {
        const int m = key(t) < materials ? int(key(t)) : -1;
        // After the sort each material forms a single run. Triangles with materials 0, 0 and 2
        // give the range {0, first 0, count 6} and then {2, first 6, count 3}.
        if (data->ranges.empty() || data->ranges.back().material != m)
            data->ranges.push_back({m, GLsizei(indices.size()), 0});
        indices.insert(indices.end(), {t->v[0], t->v[1], t->v[2]});
        data->ranges.back().count += 3;
    }
    // Skinned geometry: the bone indices and weights follow each vertex.
    data->skinned = UsableSkin(*g);
    // Bound before the uploads because MeshAttributes records into this vertex array, and the
    // index upload below reaches data->ebo only through it.
    glBindVertexArray(data->vao);
    glBindBuffer(GL_ARRAY_BUFFER, data->vbo);
    if (data->skinned) {
        skinnedScratch_.resize(n);
        for (size_t i = 0; i < n; ++i) {
            SkinnedMeshVertex& v = skinnedScratch_[i];
            v.mesh = meshScratch_[i];
            for (size_t k = 0; k < 4; ++k) {
                v.bones[k] = g->skin->bones[4 * i + k];
                v.weights[k] = g->skin->weights[4 * i + k];
            }
        }
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(n * sizeof(SkinnedMeshVertex)),
                     skinnedScratch_.data(), GL_STATIC_DRAW);
        MeshAttributes(sizeof(SkinnedMeshVertex), offsetof(SkinnedMeshVertex, mesh), true);
    } else {
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(n * sizeof(MeshVertex)), meshScratch_.data(),
                     GL_STATIC_DRAW);
        MeshAttributes(sizeof(MeshVertex), 0, false);
    }
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(uint32_t)),
                 indices.data(), GL_STATIC_DRAW);
    glBindVertexArray(0);
    // Later draws return early until the geometry's version moves again.
    data->version = g->version;
    return data;
}

// Sets the depth, cull and blend switches either way on each call, so a draw does not inherit them
// from the one before.
void GLDevice::ApplyState(bool cull, bool forceBlend) {
    const RenderStates& s = States();
    if (s[StateZTest]) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(s[StateZFunction] == 2 ? GL_LEQUAL : GL_LESS);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    // GL writes no depth while the depth test is off, whatever this mask says.
    glDepthMask(s[StateZWrite] ? GL_TRUE : GL_FALSE);
    const intptr_t mode = s[StateCullMode];
    // Mode 2 hides back faces and mode 3 front faces; any other mode, such as the 1 that
    // RenderParticleBatch sets, draws both.
    if (!cull || (mode != 2 && mode != 3)) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glCullFace(mode == 2 ? GL_BACK : GL_FRONT);
    }
    // Translucent pixels or colours blend even when the vertex alpha state is off, so callers need
    // not set it for them.
    if (s[StateVertexAlpha] || forceBlend) {
        glEnable(GL_BLEND);
        glBlendFunc(GLBlend(s[StateSrcBlend], GL_SRC_ALPHA),
                    GLBlend(s[StateDestBlend], GL_ONE_MINUS_SRC_ALPHA));
    } else {
        glDisable(GL_BLEND);
    }
}

void GLDevice::UseProgram(const ShaderProgram& p, bool textured) {
    // The glUniform calls act on the program in use, so it has to be selected first.
    glUseProgram(p.id);
    glUniform1i(p.textured, textured ? 1 : 0);
    glUniform1i(p.flat, States()[StateShadeMode] == 1 ? 1 : 0);
}

// Fills the shared buffers and leaves the stream vertex array bound for the caller's draw.
// glBufferData replaces the whole store, so data still being read by an earlier draw need not be
// waited for. Without indices the element buffer keeps its old contents, and the caller draws with
// glDrawArrays.
bool GLDevice::Stream(const StreamVertex* v, int count, const uint16_t* indices, int indexCount) {
    glBindVertexArray(streamVao_);
    glBindBuffer(GL_ARRAY_BUFFER, streamVbo_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size_t(count) * sizeof(StreamVertex)), v,
                 GL_STREAM_DRAW);
    if (indices)
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(size_t(indexCount) * sizeof(uint16_t)),
                     indices, GL_STREAM_DRAW);
    return true;
}

bool GLDevice::DrawImmediate3D(int primitive, const Im3DVertex* vertices, int count,
                               const uint16_t* indices, int indexCount, const Matrix& ltm) {
    // Outside a camera update there is no target, view or projection to draw with.
    if (!camera_)
        return false;
    streamScratch_.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        StreamVertex& o = streamScratch_[size_t(i)];
        o.position[0] = vertices[i].position.x;
        o.position[1] = vertices[i].position.y;
        o.position[2] = vertices[i].position.z;
        ArgbToBytes(vertices[i].colour, o.colour);
        o.uv[0] = vertices[i].u;
        o.uv[1] = vertices[i].v;
    }
    const RenderStates& s = States();
    bool alpha = false;
    const bool textured =
        BindTexture(reinterpret_cast<Texture*>(s[StateTextureRaster]), int(s[StateTextureFilter]),
                    int(s[StateTextureAddress]), int(s[StateTextureAddress]), &alpha);
    // This follows BindTexture because the texture's alpha decides whether to blend.
    ApplyState(true, alpha);
    UseProgram(unlit_, textured);
    float world[16];
    MatrixToGL(ltm, world);
    // No transpose is requested, since MatrixToGL already writes the column-major order GL reads.
    glUniformMatrix4fv(unlit_.world, 1, GL_FALSE, world);
    glUniformMatrix4fv(unlit_.view, 1, GL_FALSE, view_);
    glUniformMatrix4fv(unlit_.proj, 1, GL_FALSE, proj_);
    Stream(streamScratch_.data(), count, indices, indexCount);
    // The null pointer in the indexed draw is offset 0 into the element buffer that Stream filled.
    if (indices)
        glDrawElements(GLPrimitive(primitive), indexCount, GL_UNSIGNED_SHORT, nullptr);
    else
        glDrawArrays(GLPrimitive(primitive), 0, count);
    glBindVertexArray(0);
    return true;
}

bool GLDevice::DrawImmediate2D(int primitive, const Im2DVertex* vertices, int count,
                               const uint16_t* indices, int indexCount) {
    if (!camera_)
        return false;
    streamScratch_.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        StreamVertex& o = streamScratch_[size_t(i)];
        o.position[0] = vertices[i].x;
        o.position[1] = vertices[i].y;
        o.position[2] = vertices[i].z;
        ArgbToBytes(vertices[i].colour, o.colour);
        o.uv[0] = vertices[i].u;
        o.uv[1] = vertices[i].v;
    }
    const RenderStates& s = States();
    bool alpha = false;
    const bool textured =
        BindTexture(reinterpret_cast<Texture*>(s[StateTextureRaster]), int(s[StateTextureFilter]),
                    int(s[StateTextureAddress]), int(s[StateTextureAddress]), &alpha);
    // Culling is off for screen primitives, so their winding does not matter.
    ApplyState(false, alpha);
    UseProgram(screen_, textured);
    // BeginCamera and EndCamera change target_ together with camera_, so the check at the top
    // covers this access too.
    glUniform2f(screen_.raster, float(target_->width), float(target_->height));
    Stream(streamScratch_.data(), count, indices, indexCount);
    // Depth clamping turns off clipping at the near and far planes, so a vertex with z out of
    // range is still drawn. It is switched off afterwards because 3D draws rely on that clipping.
    glEnable(GL_DEPTH_CLAMP);
    if (indices)
        glDrawElements(GLPrimitive(primitive), indexCount, GL_UNSIGNED_SHORT, nullptr);
    else
        glDrawArrays(GLPrimitive(primitive), 0, count);
    glDisable(GL_DEPTH_CLAMP);
    glBindVertexArray(0);
    return true;
}

bool GLDevice::DrawGeometry(const GeometryDraw& d) {
    Geometry* g = d.geometry;
    if (!camera_ || !g || g->positions.empty() || g->triangles.empty())
        return false;
    // A palette draws the geometry skinned: each palette matrix already takes a vertex to world
    // space, so the world matrix only places vertices that no bone weighs.
    const bool skinnedDraw = d.palette && d.paletteCount > 0;
    // A palette beyond the limit is refused whole instead of being cut, which would leave vertices
    // pointing at bones that were not sent.
    if (skinnedDraw && d.paletteCount > kMaxSkinBones)
        return false;
    GLGeometryData* data = GeometryData(g);
    // The ranges are empty when every triangle had a corner out of range. A palette needs skin
    // data in the buffers, while skinned buffers without a palette are drawn as plain geometry.
    if (data->ranges.empty() || (skinnedDraw && !data->skinned))
        return false;
    const ShaderProgram& p = skinnedDraw ? skinned_ : lit_;
    float world[16];
    MatrixToGL(d.world, world);
    // Normals go through the inverse transpose of the world matrix's 3 x 3 part.
    Matrix inv;
    // A singular world matrix leaves inv as the identity, so normals are then passed on unchanged.
    InvertMatrix(&inv, d.world);
    const float normalRows[9] = {inv.right.x, inv.up.x, inv.at.x, inv.right.y, inv.up.y,
                                 inv.at.y,    inv.right.z, inv.up.z, inv.at.z};
    glUseProgram(p.id);
    glUniformMatrix4fv(p.world, 1, GL_FALSE, world);
    glUniformMatrix4fv(p.view, 1, GL_FALSE, view_);
    glUniformMatrix4fv(p.proj, 1, GL_FALSE, proj_);
    glUniformMatrix3fv(p.normalMatrix, 1, GL_TRUE, normalRows);
    if (skinnedDraw) {
        // Each bone as the rows of its affine 3 x 4 form (the shader's mat3x4 columns).
        paletteScratch_.resize(size_t(d.paletteCount) * 12);
        for (int i = 0; i < d.paletteCount; ++i) {
            const Matrix& m = d.palette[i];
            // The first four floats, dotted with (x, y, z, 1), give the world x, the next four y
            // and the last four z. The constant fourth column is left out, so a bone takes 12
            // floats instead of 16.
            const float rows[12] = {m.right.x, m.up.x, m.at.x, m.pos.x, m.right.y, m.up.y,
                                    m.at.y,    m.pos.y, m.right.z, m.up.z, m.at.z, m.pos.z};
            std::copy(rows, rows + 12, paletteScratch_.begin() + ptrdiff_t(i) * 12);
        }
        glUniformMatrix3x4fv(p.bones, d.paletteCount, GL_FALSE, paletteScratch_.data());
        glUniform1i(p.boneCount, d.paletteCount);
    }
    const bool lit = (g->flags & GeometryLight) != 0;
    // The flag alone is not enough: GeometryData fills in default colours when the array has the
    // wrong length, and those must not count as prelit. Texture coordinates are treated the same
    // way below.
    const bool prelit = (g->flags & GeometryPrelit) != 0 && g->colours.size() == g->positions.size();
    const bool modulate = (g->flags & GeometryModulateMaterialColour) != 0;
    const bool texturedGeometry =
        (g->flags & GeometryTextured) != 0 && g->uvs.size() == 2 * g->positions.size();
    glUniform1i(p.lit, lit ? 1 : 0);
    glUniform1i(p.prelit, prelit ? 1 : 0);
    glUniform1i(p.modulate, modulate ? 1 : 0);
    glUniform3fv(p.ambient, 1, d.lights.ambient);
    // The count is limited to the size of dirs and of the arrays in LightSet, which the loop
    // indexes without further checks.
    const int lights = std::min(std::max(d.lights.count, 0), LightSet::kMaxDirectional);
    float dirs[LightSet::kMaxDirectional * 3];
    for (int i = 0; i < lights; ++i) {
        dirs[i * 3 + 0] = d.lights.direction[i].x;
        dirs[i * 3 + 1] = d.lights.direction[i].y;
        dirs[i * 3 + 2] = d.lights.direction[i].z;
    }
    glUniform1i(p.lightCount, lights);
    if (lights > 0) {
        glUniform3fv(p.lightDir, lights, dirs);
        glUniform3fv(p.lightColour, lights, &d.lights.colour[0][0]);
    }
    glUniform1i(p.flat, States()[StateShadeMode] == 1 ? 1 : 0);
    glBindVertexArray(data->vao);
    for (const GLGeometryData::Range& r : data->ranges) {
        // Range material -1 has no material, so it draws with the default colour, no texture, and
        // ambient and diffuse factors of 1.
        const Material* m = r.material >= 0 ? g->materials[size_t(r.material)] : nullptr;
        const Rgba colour = m ? m->colour : Rgba{};
        bool texAlpha = false;
        // If any condition fails, an unusable texture included, the range is still drawn, only
        // untextured.
        const bool textured = texturedGeometry && m && m->texture &&
                              BindTexture(m->texture, m->texture->filter, m->texture->addressU,
                                          m->texture->addressV, &texAlpha);
        // Translucency can come from the texture, the prelit colours or the material colour, and
        // each counts only when it is in use: a material alpha of 128 without the modulate flag
        // does not force blending.
        const bool blend = (textured && texAlpha) || (prelit && data->colourAlpha) ||
                           (modulate && colour.a != 255);
        // State is applied per range because neighbouring materials may differ in their need to
        // blend.
        ApplyState(true, blend);
        glUniform1i(p.textured, textured ? 1 : 0);
        glUniform4f(p.materialColour, colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f,
                    colour.a / 255.0f);
        glUniform1f(p.matAmbient, m ? m->ambient : 1.0f);
        glUniform1f(p.matDiffuse, m ? m->diffuse : 1.0f);
        // GL wants a byte offset here: a range starting at index 6 begins at byte 24.
        glDrawElements(GL_TRIANGLES, r.count, GL_UNSIGNED_INT,
                       reinterpret_cast<void*>(size_t(r.first) * sizeof(uint32_t)));
    }
    glBindVertexArray(0);
    return true;
}

// Finds the camera's render target, making it on first use and again when the raster's size has
// changed. Null means no raster, a size out of range or a target the driver refused.
GLTarget* GLDevice::RasterTarget(Camera* camera) {
    Raster* r = camera ? camera->raster : nullptr;
    if (!r || r->width <= 0 || r->height <= 0 || r->width > maxRenderbuffer_ ||
        r->height > maxRenderbuffer_)
        return nullptr;
    auto* data = dynamic_cast<GLRasterData*>(r->device.get());
    if (!data || data->generation != generation_) {
        auto fresh = std::make_unique<GLRasterData>();
        fresh->generation = generation_;
        data = fresh.get();
        r->device = std::move(fresh);
    }
    // A resize rebuilds the same GLTarget object in place, so a target_ that points to it stays
    // valid.
    if (!data->target.fbo || data->target.width != r->width || data->target.height != r->height) {
        if (!data->target.Make(r->width, r->height, true))
            return nullptr;
        // A new target starts cleared.
        glViewport(0, 0, r->width, r->height);
        glClearColor(0, 0, 0, 1);
        // glClear obeys the depth mask, which an earlier draw may have turned off.
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Make left the new framebuffer bound, so drawing is sent back to the camera in update, if
        // there is one.
        BindCameraTarget();
    }
    return &data->target;
}

// Does nothing outside an update. The methods that bind other framebuffers call it at their end,
// so that later draws in the update still reach the camera's raster.
void GLDevice::BindCameraTarget() {
    if (target_) {
        glBindFramebuffer(GL_FRAMEBUFFER, target_->fbo);
        glViewport(0, 0, target_->width, target_->height);
    }
}

bool GLDevice::Clear(Camera* camera, Rgba colour, int flags) {
    // Clearing works outside an update as well, since it finds the target from its own argument.
    GLTarget* t = RasterTarget(camera);
    if (!t)
        return false;
    glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
    glViewport(0, 0, t->width, t->height);
    GLbitfield bits = 0;
    // Bit 1 clears colour and bit 2 depth, so 3 clears both. With neither set nothing is cleared,
    // yet the call succeeds.
    if (flags & 1) {
        glClearColor(colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, colour.a / 255.0f);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & 2) {
        glDepthMask(GL_TRUE); // set again from the states at the next draw
        glClearDepth(1.0);
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (bits)
        glClear(bits);
    BindCameraTarget();
    return true;
}

bool GLDevice::BeginCamera(Camera* camera) {
    GLTarget* t = RasterTarget(camera);
    // On failure an update already in progress keeps its camera and target.
    if (!t)
        return false;
    camera_ = camera;
    target_ = t;
    BindCameraTarget();
    // The matrices are taken once here, so moving the camera's frame or changing its clip
    // distances shows only after the next BeginCamera.
    MatrixToGL(CameraViewMatrix(*camera), view_);
    CameraProjectionGL(*camera, proj_);
    return true;
}

// Ends whichever update is running, whatever camera is passed. Draw calls answer false from here
// until the next BeginCamera.
bool GLDevice::EndCamera(Camera*) {
    camera_ = nullptr;
    target_ = nullptr;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

bool GLDevice::Present(Camera* camera) {
    Raster* r = camera->raster;
    auto* data = r ? dynamic_cast<GLRasterData*>(r->device.get()) : nullptr;
    // The target is not created here: a raster that was never cleared or begun has nothing to
    // show.
    if (!data || data->generation != generation_ || !data->target.fbo)
        return false;
    const GLTarget& src = data->target;
    // The kept frame follows the raster's size and has no depth, as only colour is copied.
    if (frame_.width != src.width || frame_.height != src.height || !frame_.fbo) {
        if (!frame_.Make(src.width, src.height, false))
            return false;
    }
    // The copy lets ReadPixels return the frame later, when the raster may have been drawn over
    // and the window's back buffer is undefined after the swap.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, src.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, frame_.fbo);
    glBlitFramebuffer(0, 0, src.width, src.height, 0, 0, src.width, src.height,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    haveFrame_ = true;
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    // A window without drawable area skips the swap, but the frame was kept and the call still
    // succeeds.
    if (w > 0 && h > 0) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, frame_.fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // The picture is stretched to fill the window; linear filtering is used only when the
        // sizes differ.
        glBlitFramebuffer(0, 0, src.width, src.height, 0, 0, w, h, GL_COLOR_BUFFER_BIT,
                          (w == src.width && h == src.height) ? GL_NEAREST : GL_LINEAR);
        SDL_GL_SwapWindow(window_);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The copies changed the read and draw bindings, so an update still in progress needs its
    // target back.
    BindCameraTarget();
    return true;
}

bool GLDevice::ReadPixels(int* width, int* height, std::vector<uint8_t>* rgba) {
    // Before the first successful Present there is no frame, and the outputs are left untouched.
    if (!haveFrame_)
        return false;
    const int w = frame_.width, h = frame_.height;
    std::vector<uint8_t> raw(size_t(w) * size_t(h) * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, frame_.fbo);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    BindCameraTarget();
    // GL rows go bottom up; the frame is given top row first, opaque as the window shows it.
    rgba->resize(raw.size());
    const size_t row = size_t(w) * 4;
    // With three rows, output row 0 comes from GL row 2, row 1 from row 1 and row 2 from row 0.
    for (int y = 0; y < h; ++y)
        std::memcpy(rgba->data() + size_t(y) * row, raw.data() + size_t(h - 1 - y) * row, row);
    for (size_t i = 3; i < rgba->size(); i += 4)
        (*rgba)[i] = 255;
    *width = w;
    *height = h;
    return true;
}

} // namespace

// On failure the half-built device is destroyed here, which releases any context it had made, and
// *error holds the reason.
std::unique_ptr<RenderDevice> CreateGLDevice(SDL_Window* window, std::string* error) {
    auto device = std::make_unique<GLDevice>();
    if (!device->Init(window, error))
        return nullptr;
    return device;
}

} // namespace Engine
