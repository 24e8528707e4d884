// Host input. Owns the console controller of port 0 as the host drives it: the 21
// bindable inputs and their keyboard and controller bindings, the SDL event pump's
// input side (keys, mouse, game controllers with hot-plug, rumble and motion
// sensors, dropped files), the rebinding scan and the display names of bindings.
// It never knows the UI, the menus or the settings files: the UI services it calls
// come through host_services.h, and the settings code moves bindings and options
// in and out through the plain functions of bindings.h and options.h.
// Threads: events are handled on the main thread; polls, binding reads and rumble
// requests come from the game's thread; the rumble update from the video-interrupt
// thread. Each header says which of its calls may run where.
#pragma once

#include "zorv/input/bindings.h"
#include "zorv/input/controller_db.h"
#include "zorv/input/events.h"
#include "zorv/input/host_services.h"
#include "zorv/input/input_names.h"
#include "zorv/input/motion.h"
#include "zorv/input/options.h"
