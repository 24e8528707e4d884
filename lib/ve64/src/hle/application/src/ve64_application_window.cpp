#include "hle/ve64_application_window.h"

#include <SDL.h>

namespace VE64 {

void MainThreadDispatcher::run(std::function<void()> work) const {
    if (post) {
        post(std::move(work));
    } else {
        work();
    }
}

ApplicationWindow::~ApplicationWindow() { removeEventFilter(); }

void ApplicationWindow::removeEventFilter() {
    // SDL calls the filter under its own event-watcher lock, so once the previous filter
    // is back no call into this window is running or can start. A filter installed over
    // ours since then is left alone: it is someone else's to remove.
    if (filterInstalled) {
        SDL_EventFilter current = nullptr;
        void* currentData = nullptr;
        if (SDL_GetEventFilter(&current, &currentData) == SDL_TRUE && current == &ApplicationWindow::sdlEventFilter &&
            currentData == this) {
            SDL_SetEventFilter(previousFilter, previousFilterData);
        }
        filterInstalled = false;
    }
}

void ApplicationWindow::setup(ruzid::RenderWindow window, Listener* windowListener, uint32_t,
                              MainThreadDispatcher mainThread) {
    windowHandle = window;
    listener = windowListener;
    dispatcher = std::move(mainThread);
    auto* sdl = static_cast<SDL_Window*>(window.window);
    // Made here rather than on the main thread: the host may already have stopped
    // pumping its main thread (a start that shuts down at once), and the first read only
    // takes the size, position and mode SDL keeps for the window. Later reads go to the
    // main thread.
    sdlWindowWrapper = std::make_shared<ruzid::SdlWindow>(sdl);
    if (listener != nullptr && listener->usesWindowMessageFilter() && sdlWindow == nullptr &&
        SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        sdlWindow = sdl != nullptr ? sdl : SDL_GetWindowFromID(1);
    }
}

void ApplicationWindow::requestRefresh() {
    std::weak_ptr<ruzid::SdlWindow> weak = sdlWindowWrapper;
    dispatcher.run([weak] {
        if (const std::shared_ptr<ruzid::SdlWindow> wrapper = weak.lock()) {
            wrapper->refresh();
        }
    });
}

void ApplicationWindow::detectRefreshRate() {
    if (sdlWindowWrapper == nullptr) {
        return;
    }
    requestRefresh();
    refreshRate = sdlWindowWrapper->getRefreshRate();
}

bool ApplicationWindow::detectWindowMoved() {
    if (sdlWindowWrapper == nullptr) {
        return false;
    }
    requestRefresh();
    const ruzid::SdlWindowAttributes attributes = sdlWindowWrapper->getWindowAttributes();
    if (attributes.x == lastWindowX && attributes.y == lastWindowY) {
        return false;
    }
    lastWindowX = attributes.x;
    lastWindowY = attributes.y;
    return true;
}

void ApplicationWindow::setFullScreen(bool enabled) {
    if (enabled == fullScreen) {
        return;
    }
    fullScreen = enabled;
    std::weak_ptr<ruzid::SdlWindow> weak = sdlWindowWrapper;
    dispatcher.run([weak] {
        if (const std::shared_ptr<ruzid::SdlWindow> wrapper = weak.lock();
            wrapper != nullptr && wrapper->window() != nullptr) {
            wrapper->toggleFullscreen();
        }
    });
}

void ApplicationWindow::sdlCheckFilterInstallation() {
    if (filterInstalled || sdlWindow == nullptr || listener == nullptr || !listener->usesWindowMessageFilter()) {
        return;
    }
    SDL_EventFilter current = nullptr;
    void* currentData = nullptr;
    if (SDL_GetEventFilter(&current, &currentData) == SDL_TRUE) {
        previousFilter = current;
        previousFilterData = currentData;
    } else {
        previousFilter = nullptr;
        previousFilterData = nullptr;
    }
    SDL_SetEventFilter(&ApplicationWindow::sdlEventFilter, this);
    filterInstalled = true;
}

int ApplicationWindow::sdlEventFilter(void* data, SDL_Event* event) {
    auto* window = static_cast<ApplicationWindow*>(data);
    if (window->listener != nullptr && window->listener->sdlEventFilter(event)) {
        return 0;
    }
    if (window->previousFilter != nullptr) {
        return window->previousFilter(window->previousFilterData, event);
    }
    return 1;
}

} // namespace VE64
