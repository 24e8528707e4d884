// The graphics side of the console OS: the "Gfx Thread" that owns the render context
// and serves graphics tasks, screen updates and configuration updates in arrival
// order; the "SP Task Thread" that runs every other co-processor task through the
// console OS's task table; the graphics configuration; and the display-list events
// games may ask to be told of.
//
// Thread contract: the render context is created, called and destroyed on the
// "Gfx Thread" only. submit_rsp_task runs on console threads and blocks a graphics
// task's submitter until its display list has been read or the exit has come (the
// submitter keeps the baton meanwhile). The configuration calls may come from any
// thread. init_events runs once, on the thread that brings the console OS up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "zaduzudavov/callbacks.h"
#include "zaduzudavov/events.h"
#include "zaduzudavov/threads.h"

namespace zaduzudavov {

namespace renderer {
// The slot's context; without a slot, fatal (message box, then quick_exit).
std::unique_ptr<RendererContext> create_render_context(uint8_t* rdram, WindowHandle window, bool developer_mode);
// The slot's name when set, else "Auto", "D3D12", "Vulkan", "Metal" or
// "[Unknown graphics API]".
std::string get_graphics_api_name(GraphicsApi api);

// Stores the configuration and asks the "Gfx Thread" to apply it.
void set_graphics_config(const GraphicsConfig& config);
GraphicsConfig get_graphics_config();

// The 14 video-interface words of the frame being presented. Written only by the
// "Gfx Thread", just before update_screen; the render context may keep the pointer.
const ViRegisters* get_vi_regs();
} // namespace renderer

// Posts a configuration update to the "Gfx Thread".
void trigger_config_action();
// The frame rate to aim for: the display's rate or the manual value when the
// configuration asks for them, else console_rate.
uint32_t get_target_framerate(uint32_t console_rate);
// As measured after the last screen update (60 and 1.0 until the first).
uint32_t get_display_refresh_rate();
float get_resolution_scale();

// Starts the "Gfx Thread" and the "SP Task Thread", waits until both are ready and
// then starts the "VI Thread". When the renderer did not come up, shows why and ends
// the process.
void init_events(uint8_t* rdram, renderer::WindowHandle window);
// Wakes and joins the event threads (with the other service threads).
void join_event_threads();
// Lets the "Gfx Thread", once the exit flag is set, shut the renderer down. Signalled
// once by the thread that pumps host events when it stops.
void signal_graphics_shutdown_ready();

// Hands the task record at console address task to the co-processor: a graphics task
// goes to the "Gfx Thread" and the call returns once its display list has been read;
// once the exit flag is set, a console thread parks here instead, within about ten
// milliseconds, whether or not its task was read. Any other task is queued for the
// "SP Task Thread" (which reads the record in RDRAM, so it must stay unchanged until
// the signal-processor message arrives).
void submit_rsp_task(uint8_t* rdram, PTR task);

namespace rsp {
// Calls the task table's initialisation routine when there is one.
void init();
// Runs one task through the task table's runner; false without a runner.
bool run_task(uint8_t* rdram, PTR task);
} // namespace rsp

enum class DisplayListEvent : uint32_t {
    Submitted = 0,
    Parsed = 1,
    Completed = 2,
};

namespace extensions {
// Posts (and forgets) every registered event of this type for the display list.
void on_displaylist_submitted(PTR displaylist);
void on_displaylist_parsed(PTR displaylist);
void on_displaylist_completed(PTR displaylist);
} // namespace extensions

// Puts the graphics side back to its start values (test fixtures, while no event
// thread runs): configuration, measured rates, the one-time present switch, the
// pending display-list events and the shutdown signal.
void reset_graphics_state();

} // namespace zaduzudavov

// Registers (mq, msg) to be posted when the display list at console address
// displaylist reaches event_type (0 submitted, 1 parsed, 2 completed). Any thread.
extern "C" void osExQueueDisplaylistEvent(zaduzudavov::PTR mq, uint32_t msg, zaduzudavov::PTR displaylist,
                                          uint32_t event_type);
