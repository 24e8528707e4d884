#include "display_loss.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "zaduzudavov/game_status.h"
#include "zorv/runtime/window.h"

// Last: SDL's window-system header brings Xlib, whose macros (None, Bool, Status...)
// would clash with names above.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace zorv::runtime {

namespace {

std::atomic<bool> display_lost{false};

// How long the orderly end may take once the display is gone. The save is written at
// the start of it (the saving thread ends with the exit flag); what may then wait on the
// dead window system (the renderer's last frames) must not keep the process alive.
constexpr auto display_loss_end_bound = std::chrono::seconds(10);

[[noreturn]] void end_after_bound() {
    std::this_thread::sleep_for(display_loss_end_bound);
    std::fputs("The program did not end within 10 seconds of losing its display; ending it now.\n", stderr);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
}

// Xlib meets a broken connection: its own handlers would print and call exit(), which
// runs the static destructors while the game's, the renderer's and the saving threads
// still run (an abort, and a save not yet written is lost). Here the loss becomes a
// quit instead: the exit handler returns, Xlib answers every later call on the dead
// connection with a failure, and the main loop ends the program in order.
void end_on_display_loss(Display*, void*) {
    if (display_lost.exchange(true)) {
        return;
    }
    std::fputs("The connection to the display was lost; the program quits.\n", stderr);
    zaduzudavov::quit();
    std::thread(end_after_bound).detach();
}

// The process-wide handler runs before the display's exit handler; returning hands over
// to it.
int note_display_loss(Display*) { return 0; }

} // namespace

void handle_display_loss(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return; // other window systems end their connection with a quit event
    }
    XSetIOErrorHandler(note_display_loss);
    XSetIOErrorExitHandler(info.info.x11.display, end_on_display_loss, nullptr);
}

bool display_connection_lost() { return display_lost.load(); }

} // namespace zorv::runtime
