/*
 * Builds the display name of a game thread from its id, using the priority only where id 0 is
 * shared.
 */
#include "zaduzudavov/threads.h"
#include "zorv/runtime/window.h"

namespace zorv::runtime {

namespace {

std::string role_of(const zaduzudavov::OSThread_t& thread) {
    switch (static_cast<int32_t>(thread.id)) {
    case 0:
        // The console's managers both run as thread 0; their priorities tell them apart.
        if (thread.priority == 150) {
            return "PIMGR";
        }
        if (thread.priority == 254) {
            return "VIMGR";
        }
        return "0";
    case 1:
        return "IDLE";
    case 3:
        return "MAIN";
    case 4:
        return "AUDIO";
    case 5:
        return "SCHED";
    case 98:
        return "CONTROLLER";
    case 99:
        return "ASSET";
    case 100:
        return "CRASH";
    case -1:
        return "EXCEPTION";
    default:
        // An id without a role keeps its number, so thread 42 becomes "[Game] 42".
        return std::to_string(static_cast<int32_t>(thread.id));
    }
}

} // namespace

// The thread is read without a check, so it must not be null.
std::string get_game_thread_name(const zaduzudavov::OSThread_t* thread) { return "[Game] " + role_of(*thread); }

} // namespace zorv::runtime
