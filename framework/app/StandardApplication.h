#pragma once
// The framework's application base: event handling, start-up, the frame loop, config.xml reading
// and shutdown. The concrete application supplies Init, Update, Render, Terminate and GetTitle,
// and reads the "Application" section as a section reader.

#include "framework/app/XmlSectionReader.h"

#include <cstdint>

struct SDL_Window;

class CStandardApplication : public CXmlSectionReader {
public:
    explicit CStandardApplication(const char* configFile);
    ~CStandardApplication() override = default;

    virtual bool Init() = 0;
    virtual void Update(float dt) = 0;
    virtual void Render() = 0;
    virtual void Terminate() = 0;
    virtual const char* GetTitle() = 0;
    // 1 handled, 2 not handled (the skeleton's default applies), 0 failed.
    virtual int HandleEvent(int event, void* param);

    void SetWindowHandle(SDL_Window* window);

    // config.xml: reads the file named at construction; false when it could not be opened or
    // held an XML syntax error.
    bool ReadConfiguration();
    bool ConfigStartElement(const char* name, const char** attributes);
    bool ConfigEndElement(const char* name);

    CXmlSectionReader* GetCurrentSection() const { return m_currentSection; }
    int32_t GetResourceArenaSize() const { return m_resourceArenaSize; }
    float GetScale() const { return m_scale; }
    bool GetRenderWorld() const { return m_renderWorld; }

    static constexpr float kMaxFrameTime = 0.0333f;

protected:
    bool StartEngine(void* param);
    void Frame();
    void RenderFrame();
    void ReleaseFramework();

    CXmlSectionReader* m_currentSection = nullptr;
    bool m_fixedStep = false;
    float m_fixedStepTime = 0.0f;
    int32_t m_resourceArenaSize = 0x800000;
    const char* m_configFile;
    float m_scale = 1.0f;
    bool m_firstFrame = true;
    uint32_t m_lastClock = 0;
    bool m_inGraphicsSettings = false;
    bool m_renderWorld = true;
};
