// Host service threads of the console OS (timer, video interrupts, graphics, tasks).
// Each one reads console memory, so every one must have ended before the runtime
// unmaps RDRAM: they are registered here and joined together at shutdown.
//
// Thread contract: start and join from the runtime's own threads (the main thread or
// the thread that brings the console OS up); a body must return soon after the exit
// flag is set and its wake routine has run.
#pragma once

#include <functional>
#include <string>

namespace zaduzudavov {

// Starts body on a new host thread named name. wake (may be empty) is called once at
// shutdown to release a body blocked in a wait of its own.
void start_service_thread(const std::string& name, std::function<void()> body, std::function<void()> wake);

// Wakes and joins every service thread started so far, in start order. Call after
// the exit flag is set and before console memory is released.
void join_service_threads();

} // namespace zaduzudavov
