/*
 * Keeps the host's callback tables for later lookup and brings up the runtime's subsystems.
 */
#include "zaduzudavov/setup.h"

#include "zaduzudavov/audio.h"
#include "zaduzudavov/error_handling.h"
#include "zaduzudavov/gfx.h"
#include "zaduzudavov/threads.h"
#include "zaduzudavov/timers.h"

namespace zaduzudavov {

namespace {
HostCallbacks stored{};
}

void set_callbacks(const rsp::callbacks_t& rsp, const renderer::callbacks_t& renderer, const audio_callbacks_t& audio,
                   const input::callbacks_t& input, const gfx_callbacks_t&, const events::callbacks_t& events,
                   const error_handling::callbacks_t& error_handling, const threads::callbacks_t& threads) {
    stored.rsp = rsp;
    stored.renderer = renderer;
    stored.audio = audio;
    stored.input = input;
    stored.events = events;
    stored.error_handling = error_handling;
    error_handling::set_callbacks(error_handling);
    stored.threads = threads;
    // The threads module names threads from its own copy, so filling stored alone would not reach
    // it.
    threads::set_callbacks(threads);
}

const HostCallbacks& host_callbacks() { return stored; }

void preinit(uint8_t* rdram, renderer::WindowHandle window) {
    // Sets thread-local flags, so preinit must run on the thread that counts as main.
    set_main_thread();
    init_events(rdram, window);
    // Clears pending timer actions, so a timer set earlier is lost.
    init_timers(rdram);
    init_audio();
    init_thread_cleanup();
}

void osInitialize(uint8_t*) {}

} // namespace zaduzudavov
