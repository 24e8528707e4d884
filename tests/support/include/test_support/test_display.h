// SDL's video subsystem on the test display (the X server the test runner starts).
// A connection to that display can be refused when the machine is loaded, and SDL then
// falls back without a word to its off-screen driver, which has no cursors and no
// Vulkan windows: tests that need the display would fail for a reason that is not
// theirs. This starts the video subsystem on the display's driver only, trying again
// until the deadline; whatever starts SDL afterwards (SDL_Init counts its starts) finds
// the video subsystem up on the display.
#pragma once

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include <SDL.h>
#include <gtest/gtest.h>

#include "test_support/wait.h"

namespace test_support {

inline testing::AssertionResult
start_video_on_test_display(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const char* hint = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    const std::optional<std::string> previous = hint != nullptr ? std::optional<std::string>(hint) : std::nullopt;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    std::string error;
    const bool started = wait_until(
        [&] {
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
                return true;
            }
            error = SDL_GetError();
            return false;
        },
        timeout);
    SDL_SetHint(SDL_HINT_VIDEODRIVER, previous ? previous->c_str() : nullptr);
    if (!started) {
        const char* display = std::getenv("DISPLAY");
        return testing::AssertionFailure() << "SDL found no test display at DISPLAY=" << (display ? display : "(unset)")
                                           << " within " << timeout.count() << " ms: " << error;
    }
    return testing::AssertionSuccess();
}

} // namespace test_support
