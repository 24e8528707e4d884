// How the console OS's waits keep count of the console threads that may touch
// console memory, so that shutdown knows when it may unmap it (see
// wait_for_console_threads_to_park).
#pragma once

#include <chrono>

namespace zaduzudavov::detail {

// How often a console thread's wait on a host thread's answer looks at the exit flag:
// a wait that nothing may answer once the exit has come (the "Gfx Thread" takes no
// task after it) still ends within this of the quit request.
constexpr std::chrono::milliseconds exit_poll_interval{10};

// The calling console thread is about to block in a wait and touches no console
// memory until back_from_wait. Does nothing on other threads.
void leave_for_wait();
// The calling console thread left its wait. When the process is exiting it parks
// here for good instead of going on. Does nothing on other threads.
void back_from_wait();

} // namespace zaduzudavov::detail
