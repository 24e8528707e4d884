// A fixture with no display to show a message box on: SDL's dummy video driver, and
// no X11 or Wayland display that SDL could reach around it. A box then reduces to
// its standard-error line.
#pragma once

#include <cstdlib>

#include <SDL.h>
#include <gtest/gtest.h>

namespace test_support {

// Points SDL's video at its dummy driver, with no display it could reach around it.
inline void selectDummyVideo() {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
}

class NoDisplay : public testing::Test {
protected:
    void SetUp() override {
        selectDummyVideo();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
};

} // namespace test_support
