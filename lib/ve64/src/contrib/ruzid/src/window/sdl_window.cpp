/*
 * Caches an SDL window's position, drawable size and refresh rate, so the getters answer without
 * calling SDL. refresh() takes the snapshot, at construction and after a fullscreen toggle; other
 * changes show only after another call to it.
 */
#include "ruzid/window/sdl_window.h"

#include <SDL.h>
#include <SDL_vulkan.h>

namespace ruzid {

SdlWindow::SdlWindow(SDL_Window* window) : sdlWindow(window) { refresh(); }

SdlWindowAttributes SdlWindow::getWindowAttributes() const {
    std::lock_guard lock(mutex);
    return attributes;
}

uint32_t SdlWindow::getRefreshRate() const { return refreshRate.load(); }

void SdlWindow::refresh() {
    if (sdlWindow == nullptr) {
        return;
    }
    SdlWindowAttributes fresh;
    SDL_GetWindowPosition(sdlWindow, &fresh.x, &fresh.y);
    SDL_Vulkan_GetDrawableSize(sdlWindow, &fresh.width, &fresh.height);
    if (SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_MINIMIZED) {
        fresh.width = fresh.height = 0; // nothing to present into
    }
    {
        // SDL fills a local first, so the lock covers only the copy and a reader gets position and
        // size from one snapshot.
        std::lock_guard lock(mutex);
        attributes = fresh;
    }
    SDL_DisplayMode mode;
    // SDL reports 0 for an unspecified rate; the previous value then stays.
    if (SDL_GetWindowDisplayMode(sdlWindow, &mode) == 0 && mode.refresh_rate > 0) {
        refreshRate.store(static_cast<uint32_t>(mode.refresh_rate));
    }
}

void SdlWindow::toggleFullscreen() {
    const bool full = (SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(sdlWindow, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    refresh();
}

} // namespace ruzid
