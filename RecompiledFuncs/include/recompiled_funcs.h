// The game's functions, written by hand in the shape of recompiled code: each takes
// console memory and a register record, reads its arguments by the o32 rules and
// leaves its result in v0 or f0. This library owns the game's own code and the
// console addresses of its data; it never knows the host (window, renderer, files)
// and reaches the console OS only through the runtime's call conventions.
//
// Threads: a game function runs on the console thread that calls it, on that
// thread's register record. Functions that touch shared game state (the random
// generator, the memory pools) rely on the console's scheduling, as the game does:
// they are not safe to call from two host threads at once.
#pragma once

#include "recompiled_funcs/addresses.h"
#include "recompiled_funcs/assets.h"
#include "recompiled_funcs/audio.h"
#include "recompiled_funcs/engine_sound.h"
#include "recompiled_funcs/external_calls.h"
#include "recompiled_funcs/flow.h"
#include "recompiled_funcs/format.h"
#include "recompiled_funcs/function_table.h"
#include "recompiled_funcs/functions.h"
#include "recompiled_funcs/game_records.h"
#include "recompiled_funcs/graphics.h"
#include "recompiled_funcs/hud.h"
#include "recompiled_funcs/menus.h"
#include "recompiled_funcs/objects.h"
#include "recompiled_funcs/particles.h"
#include "recompiled_funcs/positioned_sound.h"
#include "recompiled_funcs/race_menus.h"
#include "recompiled_funcs/race_progress.h"
#include "recompiled_funcs/racers.h"
#include "recompiled_funcs/waves.h"
#include "recompiled_funcs/weather.h"
#include "recompiled_funcs/world.h"
