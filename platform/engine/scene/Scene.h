#pragma once
// The scene objects of the engine layer: textures, materials, geometry, atomics, clumps, lights,
// cameras with their rasters, and worlds made of textured sectors.
//
// Ownership: geometry, materials and textures are reference counted (Create gives one
// reference, Destroy drops one, AddRef takes one). A clump owns its atomics and its frame tree;
// a world owns its sectors but not the clumps, atomics, lights and cameras added to it.
// Backends keep their own per-object data (GL buffers, Embree scenes) in the `device` and
// `collision` slots, rebuilt when `version` changes; the objects never hold GL or Embree types.

#include "platform/engine/core/Math.h"
#include "platform/engine/scene/Frame.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Engine {

struct DeviceData {
    virtual ~DeviceData() = default;
};

// RGBA, 8 bits each, in that byte order.
struct Rgba {
    uint8_t r = 255, g = 255, b = 255, a = 255;
};
// 0xAARRGGBB, the form the framework writes vertex colours in.
inline Rgba RgbaFromArgb(uint32_t argb) {
    return {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24)};
}
inline uint32_t ArgbFromRgba(Rgba c) {
    return (uint32_t(c.a) << 24) | (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b;
}

// ---- Textures -------------------------------------------------------------------------------

// Filter modes as the framework sets them: 1 nearest, 2 linear, 3.. mip-mapped (taken as linear).
// Address modes: 1 wrap, 2 mirror, 3 clamp.
struct Texture {
    std::string name;
    int width = 0, height = 0;
    std::vector<uint8_t> rgba; // width * height * 4, top row first
    int filter = 2;
    int addressU = 1, addressV = 1;
    int refs = 1;
    uint32_t version = 0; // bumped when pixels change
    std::unique_ptr<DeviceData> device;
};

Texture* CreateTexture(const char* name, int width, int height, const uint8_t* rgba);
void AddRef(Texture* t);
void DestroyTexture(Texture* t);
// Folders searched by ReadTexture, ';'-separated, each ending with a separator.
void SetImagePath(const char* path);
const char* GetImagePath();
// Looks the name up in the current texture dictionary, then reads "<folder><name>" (trying the
// extensions .png and .bmp when the name has none) from each folder of the image path. The mask
// name is accepted and ignored (BMP alpha is kept). Null when nothing readable is found.
Texture* ReadTexture(const char* name, const char* maskName);

struct TexDictionary {
    std::vector<Texture*> textures; // owned references
};
TexDictionary* CreateTexDictionary();
void DestroyTexDictionary(TexDictionary* d);
TexDictionary* GetCurrentTexDictionary();
void SetCurrentTexDictionary(TexDictionary* d);
Texture* FindTexture(TexDictionary* d, const char* name); // ignoring case; no reference taken

// ---- Materials and geometry -----------------------------------------------------------------

struct Material {
    Texture* texture = nullptr; // a reference
    Rgba colour;
    float ambient = 1.0f, specular = 1.0f, diffuse = 1.0f; // surface coefficients
    int refs = 1;
};
Material* CreateMaterial();
void AddRef(Material* m);
void DestroyMaterial(Material* m);
void SetMaterialTexture(Material* m, Texture* t); // takes a reference; null clears

// Geometry format flags.
enum GeometryFlags : uint32_t {
    GeometryTriStrip = 0x01,
    GeometryPositions = 0x02,
    GeometryTextured = 0x04,
    GeometryPrelit = 0x08,   // vertex colours
    GeometryNormals = 0x10,
    GeometryLight = 0x20,
    GeometryModulateMaterialColour = 0x40,
};

struct Triangle {
    uint32_t v[3] = {0, 0, 0};
    uint32_t material = 0; // index into Geometry::materials
};

// Skin data, when the geometry is skinned: up to four bones per vertex.
struct SkinData {
    std::vector<uint8_t> bones;    // 4 per vertex, node indices of the hierarchy
    std::vector<float> weights;    // 4 per vertex, summing to 1
    std::vector<Matrix> inverseBind; // per node: world-to-bone at bind time
};

struct Geometry {
    uint32_t flags = GeometryPositions;
    std::vector<V3> positions;
    std::vector<V3> normals;      // empty or one per vertex
    std::vector<float> uvs;       // empty or two per vertex
    std::vector<Rgba> colours;    // empty or one per vertex (prelit)
    std::vector<Triangle> triangles;
    std::vector<Material*> materials; // references
    Sphere bounding;              // in geometry space ("morph target" sphere)
    std::unique_ptr<SkinData> skin;
    int refs = 1;
    uint32_t version = 0;         // bumped by UnlockGeometry
    std::unique_ptr<DeviceData> device;
    std::unique_ptr<DeviceData> collision;
};

// A geometry with room for the vertices and triangles; arrays present according to flags.
Geometry* CreateGeometry(int vertexCount, int triangleCount, uint32_t flags);
// A geometry with no vertices and the given bounding radius (a placeholder).
Geometry* CreateEmptyGeometry(float boundingRadius);
void AddRef(Geometry* g);
void DestroyGeometry(Geometry* g);
// Sets triangle i's material, adding the material to the list when new.
void SetTriangleMaterial(Geometry* g, int triangle, Material* m);
// The bounding sphere of the vertices: centre of their box, radius to the farthest.
Sphere ComputeMorphTargetSphere(const Geometry* g);
// Marks the geometry changed (backends and collision rebuild from it).
void UnlockGeometry(Geometry* g);

// ---- Atomics and clumps ---------------------------------------------------------------------

struct Clump;
struct World;
struct AnimHierarchy;
struct ParticleBatch;

struct Atomic {
    Frame* frame = nullptr;        // not owned by the atomic (the clump's frame tree owns it)
    Geometry* geometry = nullptr;  // a reference
    Clump* clump = nullptr;
    World* world = nullptr;        // set while added to a world on its own
    AnimHierarchy* skinHierarchy = nullptr; // skinned atomics: the palette source
    ParticleBatch* particles = nullptr;     // particle-batch atomics (owned)
    void* user = nullptr;          // the physics body bound to it, or other host data
    bool visible = true;
};
// Frees an atomic's particle batch; set by the particle layer (DestroyAtomic calls it).
extern void (*DestroyParticleBatchHook)(ParticleBatch* batch);
Atomic* CreateAtomic();
void DestroyAtomic(Atomic* a);
void SetAtomicGeometry(Atomic* a, Geometry* g); // takes a reference, drops the old one
void SetAtomicFrame(Atomic* a, Frame* f);
Sphere GetAtomicWorldBoundingSphere(const Atomic* a);

// A skeleton root as a clump file gives it: the frame the skeleton hangs from and the node ids of
// its nodes in depth-first order. The animation layer builds its hierarchy from it.
struct HierarchyMarker {
    Frame* frame = nullptr;            // a frame of the clump's tree
    std::vector<int32_t> nodeIds;
};

// Set by the animation layer: ReadClumpFromStream hands every clump it reads with skeleton markers
// to the first (it hangs a hierarchy on each marker's frame); DestroyClump hands the clump to the
// second once its atomics are gone, before its frames (it frees those hierarchies).
extern void (*CreateClumpHierarchiesHook)(Clump* clump);
extern void (*DestroyClumpHierarchiesHook)(Clump* clump);

struct Clump {
    Frame* frame = nullptr;            // root of the frame tree, owned
    std::vector<Atomic*> atomics;      // owned
    World* world = nullptr;
    std::vector<HierarchyMarker> hierarchies;
    std::vector<Frame*> retiredFrames; // trees replaced by SetClumpFrame, freed with the clump
};
// A clump with no atomics and a root frame.
Clump* CreateClump();
// Destroys the atomics, the frame tree and the clump (removing it from its world first).
void DestroyClump(Clump* c);
void AddAtomicToClump(Clump* c, Atomic* a);
// Calls fn for each atomic until it answers false.
void ForEachClumpAtomic(Clump* c, const std::function<bool(Atomic*)>& fn);
Frame* GetClumpFrame(Clump* c);
// The old frame tree stays with its atomics' frames (and is freed with the clump).
void SetClumpFrame(Clump* c, Frame* f);

// ---- Lights ---------------------------------------------------------------------------------

enum LightType { LightDirectional = 1, LightAmbient = 2 };

struct Light {
    int type = LightAmbient;
    float colour[4] = {1, 1, 1, 1}; // the engine's default colour: white
    Frame* frame = nullptr;         // directional: shines along the frame's at vector; not owned
    World* world = nullptr;
};
Light* CreateLight(int type);
void DestroyLight(Light* l);
void SetLightColour(Light* l, float r, float g, float b);
void SetLightFrame(Light* l, Frame* f);

// ---- Rasters and cameras --------------------------------------------------------------------

enum RasterKind { RasterCamera = 0, RasterZBuffer = 1, RasterTexture = 2 };
struct Raster {
    int kind = RasterCamera;
    int width = 0, height = 0;
    std::unique_ptr<DeviceData> device;
};

// A camera looks along its frame's at vector with up as the screen's up. The frame's right vector
// points to the screen's left (the basis is right-handed: right = up x at).
struct Camera {
    Frame* frame = nullptr;          // owned
    Raster* raster = nullptr;        // owned by the camera when made with CreateCameraWithRasters
    Raster* zRaster = nullptr;
    float nearClip = 0.1f, farClip = 1000.0f, fogDistance = 0.0f;
    float viewWindowX = 0.5f, viewWindowY = 0.375f; // half extents of the view window at distance 1
    float viewOffsetX = 0.0f, viewOffsetY = 0.0f;
    int projection = 1;              // 1 perspective, 2 parallel
    World* world = nullptr;
    bool inUpdate = false;
    bool ownsRasters = true;         // false for clones
};
// A camera with a frame, a camera raster and a depth raster of that size.
Camera* CreateCameraWithRasters(int width, int height, bool zBuffer);
void DestroyCameraWithRasters(Camera* c);
// A camera sharing the source's rasters (not owned by the copy), with its own frame copy.
Camera* CloneCamera(const Camera* c);
void SetCameraNearClip(Camera* c, float d);
void SetCameraFarClip(Camera* c, float d);
void SetCameraViewWindow(Camera* c, float x, float y);
// Replaces the camera's frame matrix (the frame stays the camera's own).
void SetObjectFrame(Camera* c, Frame* f);
// The world-space segment under pixel (x, y) of the camera's raster, from the near to the far
// clip plane. Pixel (0, 0) is the top-left corner, (width / 2, height / 2) the centre, which looks
// along at; the view offset is not used.
void CameraPixelRay(const Camera* c, float x, float y, V3* from, V3* to);
// Resizes the camera's rasters (and the view window to keep the aspect).
void ResizeCamera(Camera* c, int width, int height);

// ---- Worlds ---------------------------------------------------------------------------------

// A sector: the static geometry of a part of the world (world space, no frame).
struct Sector {
    Geometry* geometry = nullptr; // owned reference
};

struct World;
// Called to draw a sector; the default draws its geometry lit and textured.
using SectorRenderCallback = void (*)(World* world, Sector* sector);
void DefaultSectorRender(World* world, Sector* sector);

struct World {
    std::vector<Sector> sectors;
    std::vector<Clump*> clumps;     // not owned
    std::vector<Atomic*> atomics;   // atomics added on their own, not owned
    std::vector<Light*> lights;     // not owned
    std::vector<Camera*> cameras;   // not owned
    Sphere bounding;
    SectorRenderCallback sectorRender = DefaultSectorRender;
    uint32_t version = 0;
    std::unique_ptr<DeviceData> collision;
};
World* CreateWorld();
void DestroyWorld(World* w);
void AddClumpToWorld(World* w, Clump* c);
void RemoveClumpFromWorld(World* w, Clump* c);
void AddAtomicToWorld(World* w, Atomic* a);
void RemoveAtomicFromWorld(World* w, Atomic* a);
void AddLightToWorld(World* w, Light* l);
void RemoveLightFromWorld(World* w, Light* l);
void AddCameraToWorld(World* w, Camera* c);
void RemoveCameraFromWorld(World* w, Camera* c);
void SetSectorRenderCallback(World* w, SectorRenderCallback cb); // null restores the default

} // namespace Engine
