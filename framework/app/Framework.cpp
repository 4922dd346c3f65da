/*
 * Holds the state shared by the whole framework, built on first use, and answers questions about
 * the camera and raster from it, with fallbacks while there is no camera.
 */
#include "framework/app/Framework.h"

#include "framework/view/Camera.h"
#include "platform/app/Skeleton.h"

const char* const kErrorBoxTitle = "Quillomark AI Game Engine error handler";

FrameworkState& Framework() {
    static FrameworkState state;
    return state;
}

void ShowError(const char* text) {
    Framework().configurationError = true;
    Platform::ShowMessageBox(kErrorBoxTitle, text);
}

int GetCameraMode() {
    const CCamera* camera = Framework().camera;
    return camera ? camera->GetMode() : CameraModeNone;
}

void GetRasterSize(int* width, int* height) {
    const CCamera* camera = Framework().camera;
    if (camera && camera->GetEngineCamera() && camera->GetEngineCamera()->raster) {
        *width = camera->GetEngineCamera()->raster->width;
        *height = camera->GetEngineCamera()->raster->height;
        return;
    }
    // The platform settings give the size as long as the camera has no raster.
    const Platform::Settings& s = Platform::GetSettings();
    *width = s.width;
    *height = s.height;
}
