// The console OS: console threads and their scheduling, message queues, the count
// clock and console timers, the video interface and hardware events, the graphics
// and co-processor task threads, the audio interface, host service threads, the
// host's callback tables, the game status and error reporting.
//
// It knows console memory only as the rdram pointer and the layouts of its own
// records, and the renderer only as the RendererContext interface; it knows nothing
// of the runtime core, the ROM or mods. The runtime core installs what it needs from
// it (the thread function runner, the quit hook, the co-processor task table). Thread rules are stated in each header:
// console-thread state belongs to the baton holder, the status and error routines may be called from any thread.
#pragma once

#include "zaduzudavov/audio.h"
#include "zaduzudavov/callbacks.h"
#include "zaduzudavov/controller.h"
#include "zaduzudavov/error_handling.h"
#include "zaduzudavov/events.h"
#include "zaduzudavov/game_status.h"
#include "zaduzudavov/gfx.h"
#include "zaduzudavov/message_queues.h"
#include "zaduzudavov/service_threads.h"
#include "zaduzudavov/setup.h"
#include "zaduzudavov/threads.h"
#include "zaduzudavov/timers.h"
