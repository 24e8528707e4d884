// The window's display connection: what a lost one does (window.cpp installs it).
#pragma once

struct SDL_Window;

namespace zorv::runtime {

// On X11, makes a lost connection to the window's display quit the program.
void handle_display_loss(SDL_Window* window);

} // namespace zorv::runtime
