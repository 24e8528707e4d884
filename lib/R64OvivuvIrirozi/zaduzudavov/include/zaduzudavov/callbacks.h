// The callback tables the host configures the console OS with, one per service the
// console OS needs from the application. Every slot may be null; a null slot is
// skipped unless its user says otherwise. The tables are stored once, before any
// service thread exists, and only read afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "zaduzudavov/renderer_types.h"

namespace zaduzudavov {

struct OSThread_t;

namespace renderer {
// The host window: the native window and its drawing layer. Both null means "none
// given": the runtime then creates the window itself through the gfx table.
struct WindowHandle {
    void* window = nullptr;
    void* view = nullptr;
};

// The host's render context, implemented by the renderer. Created, called and
// destroyed on the "Gfx Thread" only; the implementation fills the two members while
// it is constructed.
class RendererContext {
public:
    virtual ~RendererContext() = default;
    // The renderer came up.
    virtual bool valid() = 0;
    virtual SetupResult get_setup_result() const { return setup_result; }
    virtual GraphicsApi get_chosen_api() const { return chosen_api; }
    // Applies the difference between the two; true when requested is now in force.
    virtual bool update_config(const GraphicsConfig& current, const GraphicsConfig& requested) = 0;
    // Switches presentation to its in-game mode once the game has started.
    virtual void enable_instant_present() = 0;
    // Interprets the graphics task's display list; returns once it has been read.
    virtual void send_dl(const OSTask* task) = 0;
    // Presents the frame the video-interface registers (get_vi_regs) select.
    virtual void update_screen() = 0;
    // Stops the renderer before the context is destroyed.
    virtual void shutdown() = 0;
    virtual uint32_t get_display_framerate() const = 0;
    virtual float get_resolution_scale() const = 0;

protected:
    SetupResult setup_result = SetupResult::Success;
    GraphicsApi chosen_api = GraphicsApi::Auto;
};

struct callbacks_t {
    std::unique_ptr<RendererContext> (*create_render_context)(uint8_t* rdram, WindowHandle window,
                                                              bool developer_mode) = nullptr;
    // Null: the console OS's own names.
    std::string (*get_graphics_api_name)(GraphicsApi api) = nullptr;
};
} // namespace renderer

namespace rsp {
// The console OS's own task table: microcode constants (run once on the "Gfx Thread"
// at start) and the task runner (on the "SP Task Thread"; task_address is the
// console address of the task record; false: the task failed).
struct callbacks_t {
    void (*init)() = nullptr;
    bool (*run_task)(uint8_t* rdram, uint32_t task_address) = nullptr;
};
} // namespace rsp

struct audio_callbacks_t {
    void (*queue_samples)(int16_t* samples, size_t sample_count) = nullptr;
    size_t (*get_frames_remaining)() = nullptr;
    void (*set_frequency)(uint32_t frequency) = nullptr;
};

namespace input {
struct connected_device_info_t {
    int connected_device = 0;
    int connected_pak = 0;
};
struct callbacks_t {
    void (*poll_input)() = nullptr;
    bool (*get_input)(int controller_num, uint16_t* buttons, float* x, float* y) = nullptr;
    void (*set_rumble)(int controller_num, bool on) = nullptr;
    connected_device_info_t (*get_connected_device_info)(int controller_num) = nullptr;
};
} // namespace input

struct gfx_callbacks_t {
    using gfx_data_t = void*;
    gfx_data_t (*create_gfx)() = nullptr;
    renderer::WindowHandle (*create_window)(gfx_data_t gfx_data) = nullptr;
    void (*update_gfx)(gfx_data_t gfx_data) = nullptr;
};

namespace events {
struct callbacks_t {
    void (*vi_callback)() = nullptr;
    void (*gfx_init_callback)() = nullptr;
};
} // namespace events

namespace error_handling {
struct callbacks_t {
    // Shows msg to the user; returns when the user has dismissed it. Any thread.
    void (*message_box)(const char* msg) = nullptr;
};
} // namespace error_handling

namespace threads {
struct callbacks_t {
    // The host thread name for a console thread (given the host view of its record).
    std::string (*get_game_thread_name)(const OSThread_t* t) = nullptr;
};
} // namespace threads

// Sources of host-to-console messages, in flag order.
enum class EventMessageSource : uint32_t {
    Timer = 0,
    Sp = 1,
    Si = 2,
    Ai = 3,
    Vi = 4,
    Pi = 5,
    Dp = 6,
};
constexpr size_t event_message_source_count = 7;

// One flag per source: set = a message that finds its queue full waits and is
// delivered later; clear = such a message is dropped.
struct MessageQueueControl {
    std::array<bool, event_message_source_count> requeue_if_blocked{};
};

} // namespace zaduzudavov
