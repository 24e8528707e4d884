// Bringing the console OS up: the host's callback tables, and the start of its
// service threads from the thread that will run the game's boot code.
#pragma once

#include <cstdint>

#include "zaduzudavov/callbacks.h"

namespace zaduzudavov {

// Every table the host gave, as stored by set_callbacks (the gfx table is the
// runtime start's own and is not kept).
struct HostCallbacks {
    rsp::callbacks_t rsp;
    renderer::callbacks_t renderer;
    audio_callbacks_t audio;
    input::callbacks_t input;
    events::callbacks_t events;
    error_handling::callbacks_t error_handling;
    threads::callbacks_t threads;
};

// Stores the tables; once, before any service thread exists.
void set_callbacks(const rsp::callbacks_t& rsp, const renderer::callbacks_t& renderer, const audio_callbacks_t& audio,
                   const input::callbacks_t& input, const gfx_callbacks_t& gfx, const events::callbacks_t& events,
                   const error_handling::callbacks_t& error_handling, const threads::callbacks_t& threads);
// Read-only after set_callbacks; any thread.
const HostCallbacks& host_callbacks();

// On the thread that will run the boot code: marks it as the main thread, starts the
// event threads ("Gfx Thread", "SP Task Thread", "VI Thread"), the "Timer Thread",
// the audio output and the thread cleaner, in that order.
void preinit(uint8_t* rdram, renderer::WindowHandle window);

// The console's own initialisation call: preinit has already done its work.
void osInitialize(uint8_t* rdram);

} // namespace zaduzudavov
