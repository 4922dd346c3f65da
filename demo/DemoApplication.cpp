#include "demo/DemoApplication.h"

#include <cstring>

CDemoApplication::CDemoApplication(const char* configFile) : CStandardApplication(configFile) {
    std::strcpy(m_title, "Quillomark AI Game Engine - Trellis Demo");
}

CDemoApplication* CDemoApplication::GetInstance() {
    static CDemoApplication* instance = new CDemoApplication("config.xml");
    return instance;
}

bool CDemoApplication::Init() {
    return true;
}

void CDemoApplication::Update(float) {}

void CDemoApplication::Render() {}

void CDemoApplication::Terminate() {}

int SkeletonEventHook(int event, void* param) {
    return CDemoApplication::GetInstance()->HandleEvent(event, param);
}
