/*
 * Starts SDL, owns the game's window and keeps its events moving. create_gfx must come before
 * create_window, which publishes the window through an atomic pointer that other threads can read
 * until destroy_window clears it. update_gfx is the repeated main-thread step: queued work first,
 * then events. A failed start or window creation ends the program through exit_error.
 */
#include <atomic>
#include <cstdio>

#include <SDL.h>

#include "display_loss.h"
#include "zaduzudavov/error_handling.h"
#include "zorv/runtime/window.h"

namespace zorv::runtime {

namespace {

constexpr Uint32 sdl_subsystems = SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC | SDL_INIT_GAMECONTROLLER;
static_assert(sdl_subsystems == 0x3220);

constexpr const char* window_title = "Quillmoor: Derudevivu";

std::atomic<SDL_Window*> window{nullptr};
// Has no lock, so set the hooks before create_gfx, which already uses one of them.
HostInputHooks input_hooks;

[[noreturn]] void exit_error() { zaduzudavov::error_handling::quick_exit(__FILE__, __LINE__, "exit_error", 1); }

} // namespace

void set_host_input_hooks(const HostInputHooks& hooks) { input_hooks = hooks; }

void* create_gfx() {
    // The hints go before SDL_Init because the joystick drivers read some of them while starting.
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_PS4_RUMBLE, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_PS5_RUMBLE, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_Init(sdl_subsystems) != 0) {
        std::fprintf(stderr, "Failed to initialize SDL2: %s\n", SDL_GetError());
        exit_error();
    }
    if (input_hooks.initialize_controllers != nullptr) {
        input_hooks.initialize_controllers();
    }
    std::printf("SDL Video Driver: %s\n", SDL_GetCurrentVideoDriver());
    return nullptr;
}

zaduzudavov::renderer::WindowHandle create_window(void*, int width, int height) {
    SDL_Window* created = SDL_CreateWindow(window_title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                           SDL_WINDOW_RESIZABLE | SDL_WINDOW_VULKAN);
    if (created == nullptr) {
        std::fprintf(stderr, "Failed to create window: %s\n", SDL_GetError());
        exit_error();
    }
    // Needs the finished window, since the X11 connection to watch is looked up from it.
    handle_display_loss(created);
    window.store(created);
    return {created, nullptr};
}

SDL_Window* get_window() { return window.load(); }

void destroy_window() {
    // The exchange stops get_window from handing out the pointer before the window is destroyed,
    // and makes a second call do nothing.
    SDL_Window* old = window.exchange(nullptr);
    // A window whose display went away went with it: SDL would wait for the display to
    // confirm its end, which never comes.
    if (old != nullptr && !display_connection_lost()) {
        SDL_DestroyWindow(old);
    }
}

void update_gfx(void*) {
    // A thread blocked in dispatch_on_ui_thread_and_wait stays blocked until its work has run, so
    // the main loop must keep calling this.
    run_ui_thread_work();
    if (input_hooks.handle_events != nullptr) {
        // This hook replaces the draining loop below, so it has to poll SDL's events itself.
        input_hooks.handle_events();
    } else if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        // Without an input layer the events are still drained, so the window stays
        // responsive to the window system.
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
        }
    }
}

} // namespace zorv::runtime
