// The game window as render threads see it: its position and size, its display's
// refresh rate and the full-screen toggle. SDL's window may only be touched on the
// main thread, so off the main thread each question is answered from a cache and a
// refresh is queued on the main thread's work queue; a render thread never waits for
// the main thread after construction. Callers poll, so a change shows on a later call.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

struct SDL_Window;

namespace zorv::runtime {

// The window's client area in screen coordinates.
struct WindowAttributes {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

class WindowProxy {
public:
    // Fills the cache. Off the main thread this waits for the main thread to read the
    // window, so the main thread must keep running its work queue meanwhile.
    explicit WindowProxy(SDL_Window* window);
    WindowProxy(const WindowProxy&) = delete;
    WindowProxy& operator=(const WindowProxy&) = delete;

    // On the main thread reads the window (and caches it); elsewhere returns the
    // cached attributes and queues a refresh.
    void getWindowAttributes(WindowAttributes& out);
    // The same for the display's refresh rate in Hz (0 when the display reports none).
    uint32_t getRefreshRate();
    // Switches between windowed and desktop full screen; off the main thread the
    // switch is queued and this returns before the window changes.
    void toggleFullscreen();

    // Queue a refresh on the main thread, waiting for it when sync is true.
    void updateWindowAttributesInternal(bool sync);
    void updateRefreshRateInternal(bool sync);

private:
    // Shared with queued refreshes, so a proxy may go away while one is queued. The
    // window is borrowed and must outlive every refresh queued for it.
    struct Cache {
        SDL_Window* window;
        std::mutex mutex;
        WindowAttributes attributes;
        std::atomic<uint32_t> refresh_rate{0};

        void refresh_attributes();
        void refresh_refresh_rate();
    };
    std::shared_ptr<Cache> cache_;
};

} // namespace zorv::runtime
