#pragma once

// The window wrapper on SDL (the Linux counterpart of the Cocoa one): window size in
// the units the swap chain uses (drawable pixels), the display's refresh rate and the
// full-screen toggle, for render threads. Reads are served from a cache guarded by a
// mutex; refresh() re-reads SDL and must run on the thread that owns SDL's video
// subsystem (the main thread), which calls it from its event loop. The constructor,
// run on that thread, fills the cache.

#include <atomic>
#include <cstdint>
#include <mutex>

struct SDL_Window;

namespace ruzid {

struct SdlWindowAttributes {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

class SdlWindow {
public:
    explicit SdlWindow(SDL_Window* window);
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    // Any thread: the attributes of the last refresh.
    SdlWindowAttributes getWindowAttributes() const;
    // Any thread: frames per second of the window's display mode (0 when unknown).
    uint32_t getRefreshRate() const;
    // Main thread: re-reads position, drawable size and refresh rate.
    void refresh();
    // Main thread: switches between desktop full screen and windowed.
    void toggleFullscreen();
    SDL_Window* window() const { return sdlWindow; }

private:
    SDL_Window* sdlWindow;
    mutable std::mutex mutex;
    SdlWindowAttributes attributes;
    std::atomic<uint32_t> refreshRate{0};
};

} // namespace ruzid
