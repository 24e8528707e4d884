// The console OS: console threads and their scheduling, message queues, the count
// clock and console timers, the video interface and hardware events, host service
// threads, the host's callback tables, the game status and error reporting.
//
// It knows console memory only as the rdram pointer and the layouts of its own
// records; it knows nothing of the runtime core, the ROM, mods or the renderer. The
// runtime core installs what it needs from it (the thread function runner, the quit
// hook). Thread rules are stated in each header: console-thread state belongs to the
// baton holder, the status and error routines may be called from any thread.
#pragma once

#include "zaduzudavov/callbacks.h"
#include "zaduzudavov/controller.h"
#include "zaduzudavov/error_handling.h"
#include "zaduzudavov/events.h"
#include "zaduzudavov/game_status.h"
#include "zaduzudavov/message_queues.h"
#include "zaduzudavov/service_threads.h"
#include "zaduzudavov/setup.h"
#include "zaduzudavov/threads.h"
#include "zaduzudavov/timers.h"
