#pragma once
// The framework's view: one engine camera with its rasters, read from the "Camera" section of
// config.xml and moved each frame in one of five modes (free look, following a character, at the
// character's eyes, along a spline, fixed viewpoints). It also answers what lies under the mouse
// pointer and draws the cross-hair and the viewpoint's name over the frame.

#include "framework/app/XmlSectionReader.h"
#include "platform/engine/core/Math.h"
#include "platform/engine/render/Render.h"
#include "platform/engine/scene/Scene.h"

#include <cstdint>

namespace Engine {
struct Spline;
}
namespace Platform {
struct Rect;
}
class CGameClump;
class CGameFont;

// The Path mode's spline.
class CCameraPath {
public:
    static constexpr const char* kFileName = "models\\gyrewood\\spline.zbn";

    CCameraPath() = default;
    ~CCameraPath();
    CCameraPath(const CCameraPath&) = delete;
    CCameraPath& operator=(const CCameraPath&) = delete;

    // Reads the spline file (replacing the spline held); false when it is missing or unreadable.
    bool Load(const char* fileName = kFileName);
    bool IsLoaded() const { return spline != nullptr; }
    // The point and unit tangent at t (0 to 1) of the smooth curve; false without a spline.
    bool PointAt(float t, Engine::V3* point, Engine::V3* tangent) const;

    Engine::Spline* spline = nullptr; // owned
};

class CCamera : public CXmlSectionReader {
public:
    enum Mode { ModeFree = 1, ModeFollow = 2, ModeFps = 3, ModePath = 4, ModeFixed = 5 };
    static constexpr int kMaxSequence = 8;
    static constexpr int kMaxFixed = 16;
    static constexpr unsigned kNameSize = 64;
    // Follow limits of a level without a "Follow" element: the pitch and distance the mode
    // starts with lie inside them.
    static constexpr float kDefaultMinVAngle = -20.0f;
    static constexpr float kDefaultMaxVAngle = 70.0f;
    static constexpr float kDefaultMinDistance = 1.5f; // times the scale
    static constexpr float kDefaultMaxDistance = 10.0f;

    explicit CCamera(float scale);
    // A camera for one engine world: the engine camera cloned (sharing the rasters), the clip
    // distances, follow distance and modes copied; no character, texture, path or viewpoints.
    CCamera(const CCamera& other);
    CCamera& operator=(const CCamera&) = delete;
    ~CCamera() override; // releases

    bool StartElement(const char* name, const char** attributes) override;
    bool EndElement(const char* name) override;
    // The mode and the camera's position; at debug level 3 and above a marker at the pick point.
    virtual void PrintInfo(CGameFont* font);

    // The engine camera with its rasters, placed at the start position, the cross-hair texture
    // and the spline. False, with the message, when the camera cannot be made or the cross-hair
    // texture is missing; a missing spline only shows its message (Path mode then ends at once).
    bool Create(int width, int height, bool zBuffer);
    // Destroys the engine camera (with its rasters unless they are shared), the cross-hair
    // texture, the viewpoints and the path. Safe to call twice.
    void Release();
    // This engine camera takes the other's clip distances, fog distance, frame, projection, view
    // offset and view window.
    void CopyViewFrom(const CCamera& other);

    // The followed character (null: none). Follow and FPS fall back to Free mode without one.
    void Follow(CGameClump* character);
    // 'c': the next entry of the switch sequence, skipping Fixed while there is no viewpoint.
    void NextMode();
    // Tab: the next fixed viewpoint, in Fixed mode.
    void NextFixedCamera();
    void Update(float dt);
    // The level under the mouse pointer: point and normal of the nearest hit (also kept in
    // pickPoint and pickNormal) and the clump hit (null for the level's own geometry). False
    // with the outputs untouched when nothing is hit. Each output may be null.
    bool Pick(Engine::V3* point, Engine::V3* normal, CGameClump** clump);
    // The rasters to the rectangle's size, view window 1.0; the overlay follows at once.
    void Resize(const Platform::Rect& rect);

    void Clear();
    bool BeginUpdate();
    void EndUpdate();
    void Present();
    // The fixed viewpoint's name, or the cross-hair in FPS mode; nothing while paused.
    void RenderOverlay();
    // The cross-hair quad over the whole raster.
    void UpdateOverlayQuads();

    // Free-mode moves: a pitch step (held within +-89 degrees in all) and a yaw step; a pan
    // along the frame's right and up vectors; a dolly along its at vector.
    void Rotate(float pitchStep, float yawStep);
    void Pan(float a, float b);
    void Dolly(float d);
    // Writes position into the frame and aims it at target.
    void PlaceAndLookAt(const Engine::V3& position, const Engine::V3& target);

    Engine::Camera* GetEngineCamera() const { return camera; }
    Engine::Frame* GetFrame() const { return camera ? camera->frame : nullptr; }
    int GetMode() const { return mode; }
    void SetMode(int m) { mode = m; }

    struct FixedViewpoint {
        Engine::Frame* frame = nullptr; // owned
        char name[kNameSize] = {};
    };

    float scale;
    float minVAngle = kDefaultMinVAngle;
    float maxVAngle = kDefaultMaxVAngle;
    float minDistance;
    float maxDistance;
    float nearClip = 0.1f;
    float farClip = 3000.0f;
    float fov = 0.0f;
    int32_t switchSequence[kMaxSequence] = {ModeFollow, ModeFps, ModeFree, ModeFixed};
    int32_t sequenceCount = 4;
    int32_t sequenceIndex = 0;
    Engine::Camera* camera = nullptr; // owned
    Engine::Rgba background{88, 88, 110, 0};
    float fpsPitch = 0.0f;
    float freePitch = 0.0f;
    CGameClump* character = nullptr; // not owned
    uint8_t initiallyHidden = 0;
    float followYaw = 0.0f;
    float followPitch = 0.0f;
    float followDistance;
    CCameraPath* path = nullptr; // owned
    float pathParameter = 0.0f;
    FixedViewpoint fixed[kMaxFixed];
    int32_t fixedCount = 0;
    int32_t fixedIndex = 0;
    char nameBeingRead[kNameSize] = {};
    Engine::V3 positionBeingRead;
    Engine::V3 targetBeingRead;
    int32_t mode = ModeFree;
    int32_t previousMode = 0;
    uint8_t inFree = 0;
    uint8_t inFixed = 0;
    uint8_t inSwitchSequence = 0;
    Engine::V3 pickPoint;
    Engine::V3 pickNormal;
    Engine::Texture* crossHair = nullptr; // "TARGET.BMP", owned
    uint16_t overlayIndices[6] = {2, 1, 0, 1, 3, 0};
    Engine::Im2DVertex overlayVertices[4];

private:
    // Mode updates: true while the mode stays, false when it handed over to another.
    bool UpdateFree();
    bool UpdateFollow();
    bool UpdateFps();
    bool UpdatePath(float dt);
    bool UpdateFixed();
    // Shows the followed character again when a mode that hid it is left.
    void RestoreCharacter();
    // Leaves a mode that cannot run: previous mode := it, mode := Free.
    bool FallBackToFree();
    void DrawPickMarker();

    // The overlay's corners (x, y | u, v) for the next build.
    float m_overlayTemplate[4][4] = {{0, 0, 0, 0}, {1, 1, 1, 1}, {0, 1, 0, 1}, {1, 0, 1, 0}};
};
