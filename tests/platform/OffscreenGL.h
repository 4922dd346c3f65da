/*
 * Start brings up SDL video, a window and the renderer in that order, and Stop takes them down in
 * reverse. The flags and the window pointer record how far Start got: started is true only when
 * all of it worked, and otherwise reason holds the error text. The driver variable is changed only
 * while Start runs and is put back on success and failure alike.
 */
#pragma once
// A GL 3.3 core context on SDL's offscreen driver for a test suite, with the renderer started on
// it; the suite skips its tests when the machine cannot give one.

#include "platform/engine/render/Render.h"

#include <SDL.h>

#include <cstdlib>
#include <string>

struct OffscreenGL {
    SDL_Window* window = nullptr;
    bool videoStarted = false, started = false;
    std::string reason;

    void Start(const char* title, int width, int height) {
        const char* old = std::getenv("SDL_VIDEODRIVER");
        // Copied because setenv may overwrite or move the string that getenv returned.
        const std::string saved = old ? old : "";
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            videoStarted = true;
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
            window = SDL_CreateWindow(title, 0, 0, width, height, SDL_WINDOW_OPENGL);
            if (window && Engine::StartRenderer(window))
                started = true;
            else
                reason = window ? Engine::GetRendererError() : SDL_GetError();
        } else {
            reason = SDL_GetError();
        }
        if (old)
            setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
        else
            unsetenv("SDL_VIDEODRIVER");
    }

    void Stop() {
        Engine::StopRenderer();
        if (window)
            SDL_DestroyWindow(window);
        window = nullptr;
        if (videoStarted)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        videoStarted = started = false;
    }
};
