#pragma once
// Framework-wide state kept next to the application, and the error box.

struct SDL_Window;
class CCamera;
class CGameFont;
class CGameWorld;
class CHud;
namespace Engine {
struct Camera;
}

struct FrameworkState {
    SDL_Window* mainWindow = nullptr; // set by CStandardApplication::SetWindowHandle
    CGameWorld* world = nullptr;      // the level container, made by "Worlds"
    CCamera* camera = nullptr;        // the main camera, made by "Camera" (or by default)
    CGameFont* font = nullptr;        // the text of the frame, the HUD and the demo
    CHud* hud = nullptr;              // the intro pages, made by "Hud"
    bool configurationError = false;  // set by every configuration error; no frame runs then
    int debugLevel = 0;               // "Debug" level
    bool active = false;              // the window is the active one
    bool paused = false;              // set and cleared by the HUD
};

FrameworkState& Framework();

extern const char* const kErrorBoxTitle;

// Sets the configuration-error flag and shows text in the error box.
void ShowError(const char* text);

// Camera modes (the main camera's); CameraModeNone while there is no camera.
enum CameraMode {
    CameraModeNone = 0,
    CameraModeFree = 1,
    CameraModeFollow = 2,
    CameraModeFps = 3,
    CameraModePath = 4,
    CameraModeFixed = 5,
};
int GetCameraMode();

// Size of the camera's raster, which is the window's client area.
void GetRasterSize(int* width, int* height);
