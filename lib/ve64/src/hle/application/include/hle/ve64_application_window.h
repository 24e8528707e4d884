// The renderer's view of the host window: the native window pair the swap chain is made
// on, the SDL window wrapper that answers refresh-rate, position and full-screen
// questions, and, in developer mode, an SDL event filter that lets the renderer's tools
// see input before the host does. The host creates the window; this object never does.
//
// Threads: setup, setFullScreen and sdlCheckFilterInstallation run on the graphics
// thread; detectRefreshRate, getRefreshRate and detectWindowMoved on the present thread;
// the filter on the thread that delivers SDL events. Work SDL allows only on the main
// thread goes through the host's dispatcher. removeEventFilter (graphics thread, after
// the host stopped pumping events or while it still does; the destructor calls it too)
// puts the previous filter back and returns only once no call of ours is running, so no
// event reaches the listener's objects once their owner starts tearing them down.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "hle/ve64_present_queue.h"
#include "ruzid/render_types.h"
#include "ruzid/window/sdl_window.h"

union SDL_Event;
struct SDL_Window;

namespace VE64 {

// How the host runs main-thread work: `post` queues it and returns without waiting
// (the main thread may not run it at all once the host stops pumping). Empty: the work
// runs on the caller's thread.
struct MainThreadDispatcher {
    std::function<void(std::function<void()>)> post;

    void run(std::function<void()> work) const;
};

class ApplicationWindow final : public PresentWindow {
public:
    class Listener {
    public:
        virtual bool usesWindowMessageFilter() = 0;
        // True: the event is consumed.
        virtual bool sdlEventFilter(SDL_Event* event) = 0;
        virtual ~Listener() = default;
    };

    ApplicationWindow() = default;
    ~ApplicationWindow() override;
    ApplicationWindow(const ApplicationWindow&) = delete;
    ApplicationWindow& operator=(const ApplicationWindow&) = delete;

    // The window half of the pair is the host's SDL window (null in tests without one).
    void setup(ruzid::RenderWindow window, Listener* listener, uint32_t threadId, MainThreadDispatcher dispatcher = {});
    void detectRefreshRate() override;
    uint32_t getRefreshRate() const override { return refreshRate.load(); }
    // The first call is always true.
    bool detectWindowMoved() override;
    void setFullScreen(bool enabled);
    void sdlCheckFilterInstallation();
    // Takes the filter out (no-op when none is installed); once it returns, no call into
    // the listener is running or can start.
    void removeEventFilter();
    // The installed SDL filter; data is the window.
    static int sdlEventFilter(void* data, SDL_Event* event);

    ruzid::RenderWindow windowHandle;
    // Shared with main-thread work still queued when the window goes.
    std::shared_ptr<ruzid::SdlWindow> sdlWindowWrapper;
    Listener* listener = nullptr;
    std::atomic<uint32_t> refreshRate{0};
    bool fullScreen = false;
    int32_t lastWindowX = 0x7FFFFFFF;
    int32_t lastWindowY = 0x7FFFFFFF;
    SDL_Window* sdlWindow = nullptr;
    int (*previousFilter)(void*, SDL_Event*) = nullptr;
    void* previousFilterData = nullptr;
    bool filterInstalled = false;

private:
    // Asks the main thread to re-read the window (size, position, rate); the answers
    // are served from the wrapper's cache meanwhile.
    void requestRefresh();

    MainThreadDispatcher dispatcher;
};

} // namespace VE64
