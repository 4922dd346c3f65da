#pragma once
// The demo's application object and the one function through which the skeleton reaches it.

#include "framework/app/StandardApplication.h"

class CDemoApplication : public CStandardApplication {
public:
    static CDemoApplication* GetInstance();

    bool Init() override;
    void Update(float dt) override;
    void Render() override;
    void Terminate() override;
    const char* GetTitle() override { return m_title; }

private:
    explicit CDemoApplication(const char* configFile);

    char m_title[256];
};

int SkeletonEventHook(int event, void* param);
