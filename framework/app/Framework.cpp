#include "framework/app/Framework.h"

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
    return CameraModeNone;
}

void GetRasterSize(int* width, int* height) {
    const Platform::Settings& s = Platform::GetSettings();
    *width = s.width;
    *height = s.height;
}
