#pragma once
// The framework's application base: event handling, start-up, the frame loop, config.xml reading
// and shutdown. The concrete application supplies Init, Update, Render, Terminate and GetTitle,
// and reads the "Application" section as a section reader.

#include "framework/app/XmlSectionReader.h"
#include "framework/view/DebugCharset.h"
#include "platform/engine/scene/Scene.h"

#include <cstdint>
#include <memory>
#include <vector>

struct SDL_Window;
class CCamera;
class CLight;

class CStandardApplication : public CXmlSectionReader {
public:
    explicit CStandardApplication(const char* configFile);
    ~CStandardApplication() override;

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

    CLight* GetDefaultLight(int i) const { return i == 0 ? m_defaultLight1 : m_defaultLight2; }
    Engine::Texture* GetDebugCharset() const { return m_charset; }

protected:
    // The engine layer's start-up steps (event 9); false at the first that fails.
    bool AttachEngineSteps();
    bool StartEngine(void* param);
    // The built-in debug font raster, made when "Worlds" opens.
    bool CreateDebugCharset();
    // The two default lights, when the level container holds no light.
    bool MakeDefaultLights();
    // The main camera of the window's size, made by "Camera" or, for a level without that
    // section, by MakeDefaultCamera (attached to the level container).
    CCamera* CreateMainCamera();
    void MakeDefaultCamera();
    void Frame();
    void RenderFrame();
    void ReleaseFramework();

    CXmlSectionReader* m_currentSection = nullptr;
    bool m_fixedStep = false;
    float m_fixedStepTime = 0.0f;
    int32_t m_resourceArenaSize = 0x800000;
    const char* m_configFile;
    float m_scale = 1.0f;
    CLight* m_defaultLight1 = nullptr;
    CLight* m_defaultLight2 = nullptr;
    Engine::Texture* m_charset = nullptr;
    Engine::Rgba m_charsetForeground{200, 200, 200, 255};
    Engine::Rgba m_charsetBackground{64, 64, 64, 0};
    bool m_firstFrame = true;
    uint32_t m_lastClock = 0;
    bool m_inGraphicsSettings = false;
    CLight* m_lightBeingRead = nullptr;
    bool m_renderWorld = true;
    // The lights read from config.xml: the level container refers to them, the application
    // destroys them at the release, after the level.
    std::vector<std::unique_ptr<CLight>> m_readLights;
};
