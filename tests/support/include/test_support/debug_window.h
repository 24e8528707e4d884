// The debug window on a headless SDL window (SDL's dummy video driver, no display
// reached around it), made without a render device unless one is given, and torn
// down again. Keys reach it as SDL events through its event watch.
#pragma once

#include <cstdlib>

#include <SDL.h>
#include <gtest/gtest.h>

#include "zorv/debug_ui/backend.h"
#include "zorv/debug_ui/debug_ui.h"

namespace test_support {

class HeadlessDebugWindow {
public:
    explicit HeadlessDebugWindow(ruzid::RenderInterface* render_interface = nullptr,
                                 ruzid::RenderDevice* device = nullptr, int width = 640, int height = 480) {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        // Left initialised: SDL drops its event watches when its event loop stops.
        static const bool video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        EXPECT_TRUE(video) << SDL_GetError();
        window_ = SDL_CreateWindow("debug window", 0, 0, width, height, SDL_WINDOW_HIDDEN);
        EXPECT_NE(window_, nullptr) << SDL_GetError();
        zorv::debug_ui::backend::init(window_, render_interface, device);
    }
    ~HeadlessDebugWindow() {
        zorv::debug_ui::backend::end();
        zorv::debug_ui::backend::ve64_deinit_hook();
        SDL_DestroyWindow(window_);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    HeadlessDebugWindow(const HeadlessDebugWindow&) = delete;
    HeadlessDebugWindow& operator=(const HeadlessDebugWindow&) = delete;

    static void key_down(SDL_Scancode scancode, bool repeat = false) {
        SDL_Event event = {};
        event.type = SDL_KEYDOWN;
        event.key.state = SDL_PRESSED;
        event.key.repeat = repeat ? 1 : 0;
        event.key.keysym.scancode = scancode;
        SDL_PushEvent(&event);
    }
    static void text_input(const char* text) {
        SDL_Event event = {};
        event.type = SDL_TEXTINPUT;
        SDL_strlcpy(event.text.text, text, sizeof(event.text.text));
        SDL_PushEvent(&event);
    }
    // Opens the window with F9 and starts a frame.
    static void open_frame() {
        key_down(SDL_SCANCODE_F9);
        zorv::debug_ui::ui_frame_begin();
        ASSERT_TRUE(zorv::debug_ui::is_open());
        ASSERT_TRUE(zorv::debug_ui::backend::in_ui_frame());
    }

private:
    SDL_Window* window_ = nullptr;
};

} // namespace test_support
