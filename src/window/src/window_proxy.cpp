/*
 * Serves window queries from a cache that two refresh functions fill on the main thread.
 * Attributes are guarded by a mutex because their four fields belong together; the refresh rate is
 * one atomic value.
 */
#include "zorv/runtime/window_proxy.h"

#include <SDL.h>

#include "zorv/runtime/window.h"

namespace zorv::runtime {

WindowProxy::WindowProxy(SDL_Window* window) : cache_(std::make_shared<Cache>()) {
    cache_->window = window;
    updateWindowAttributesInternal(true);
    updateRefreshRateInternal(true);
}

void WindowProxy::Cache::refresh_attributes() {
    // Reading into a local keeps the SDL calls outside the lock and lets readers see a whole set
    // of values.
    WindowAttributes read;
    SDL_GetWindowPosition(window, &read.x, &read.y);
    SDL_GetWindowSize(window, &read.width, &read.height);
    const std::lock_guard lock(mutex);
    attributes = read;
}

void WindowProxy::Cache::refresh_refresh_rate() {
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window);
    // When a lookup fails or reports 0, the last known rate stays, so a cached 60 remains 60.
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
        refresh_rate.store(static_cast<uint32_t>(mode.refresh_rate));
    }
}

void WindowProxy::updateWindowAttributesInternal(bool sync) {
    if (sync) {
        dispatch_on_ui_thread_and_wait([cache = cache_] { cache->refresh_attributes(); });
    } else {
        dispatch_on_ui_thread([cache = cache_] { cache->refresh_attributes(); });
    }
}

void WindowProxy::updateRefreshRateInternal(bool sync) {
    if (sync) {
        dispatch_on_ui_thread_and_wait([cache = cache_] { cache->refresh_refresh_rate(); });
    } else {
        dispatch_on_ui_thread([cache = cache_] { cache->refresh_refresh_rate(); });
    }
}

void WindowProxy::getWindowAttributes(WindowAttributes& out) {
    if (is_ui_thread()) {
        cache_->refresh_attributes();
    } else {
        // Requests are not merged: three calls before the queue runs cause three reads.
        updateWindowAttributesInternal(false);
    }
    // Locked only after the refresh, which takes this same non-recursive mutex on the main thread.
    const std::lock_guard lock(cache_->mutex);
    out = cache_->attributes;
}

uint32_t WindowProxy::getRefreshRate() {
    if (is_ui_thread()) {
        cache_->refresh_refresh_rate();
    } else {
        updateRefreshRateInternal(false);
    }
    return cache_->refresh_rate.load();
}

void WindowProxy::toggleFullscreen() {
    // The state is read when the work runs, not when it is queued, so two queued toggles cancel
    // out.
    dispatch_on_ui_thread([window = cache_->window] {
        const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    });
}

} // namespace zorv::runtime
