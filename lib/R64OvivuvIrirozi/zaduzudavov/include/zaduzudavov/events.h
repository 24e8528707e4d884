// The video interface and the other hardware events: the video state the game sets
// through its video calls, the 14 video-interface register words the renderer reads,
// the "VI Thread" that ticks at 60 Hz on the count clock, and the registrations of
// the signal-processor, serial, audio and display-processor events.
//
// Thread contract: the video calls, the framebuffer getters and osSetEventMesg run
// on console threads; they share the events mutex with the "VI Thread" and with the
// host threads that read the registrations. init_vi_thread starts the "VI Thread" as a
// service thread (joined with the others at shutdown). total_vis and wait_one_frame
// may be used from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "zaduzudavov/threads.h"

namespace zaduzudavov {

// Video-interface registers, in the order of the console's register block.
enum class ViRegister : size_t {
    Status,
    Origin,
    Width,
    InterruptLine,
    CurrentLine,
    Burst,
    VSync,
    HSync,
    Leap,
    HStart,
    VStart,
    VBurst,
    XScale,
    YScale,
};
constexpr size_t vi_register_count = 14;
using ViRegisters = std::array<uint32_t, vi_register_count>;
inline uint32_t vi_register(const ViRegisters& regs, ViRegister r) { return regs[static_cast<size_t>(r)]; }

namespace vi_mode_record {
constexpr uint32_t type = 0x00; // byte
constexpr uint32_t control = 0x04;
constexpr uint32_t width = 0x08;
constexpr uint32_t burst = 0x0C;
constexpr uint32_t vsync = 0x10;
constexpr uint32_t hsync = 0x14;
constexpr uint32_t leap = 0x18;
constexpr uint32_t hstart = 0x1C;
constexpr uint32_t xscale = 0x20;
constexpr uint32_t vcurrent = 0x24;
constexpr uint32_t field0 = 0x28; // {origin, yscale, vstart, vburst, vintr}
} // namespace vi_mode_record

// Framebuffers shown in the built-in mode before the game has started.
constexpr PTR dummy_framebuffer_0 = 0x80700000;
constexpr PTR dummy_framebuffer_1 = 0x80725800;

// Event numbers osSetEventMesg accepts.
constexpr uint32_t os_event_sp = 4;
constexpr uint32_t os_event_si = 5;
constexpr uint32_t os_event_ai = 6;
constexpr uint32_t os_event_dp = 9;

struct EventRegistration {
    PTR mq = 0;
    uint32_t msg = 0;
};

// Console video calls: they change the next video record.
void osViSetMode(uint8_t* rdram, PTR mode);
void osViSwapBuffer(uint8_t* rdram, PTR framebuffer);
void osViSetEvent(uint8_t* rdram, PTR mq, uint32_t msg, uint32_t retrace_count);
void osViSetSpecialFeatures(uint32_t features);
void osViBlack(uint8_t black);
void osViRepeatLine(uint8_t active);
void osViSetXScale(float value);
void osViSetYScale(float value);
PTR osViGetCurrentFramebuffer();
PTR osViGetNextFramebuffer();

void osSetEventMesg(uint8_t* rdram, uint32_t event, PTR mq, uint32_t msg);
// Posts the serial-interface registration's message, when one is registered.
void send_si_message();
// The current registration of an event (SP, SI, AI or DP); empty for other numbers.
EventRegistration event_registration(uint32_t event);
// Posts the event's registered message as an external message of source, holding the
// events mutex, so that it never meets half of an osSetEventMesg. Nothing is posted
// when no queue is registered. Any host thread.
void post_event_message(uint32_t event, EventMessageSource source);
uint32_t osVirtualToPhysical(PTR address);

// The host side. The sink receives every tick's registers on the "VI Thread" (the
// graphics thread installs it; null drops them). Set before init_vi_thread.
using screen_update_sink_t = std::function<void(const ViRegisters&)>;
void set_screen_update_sink(screen_update_sink_t sink);
// Starts the "VI Thread". Called by init_events once the renderer is up.
void init_vi_thread(uint8_t* rdram);
// Video interrupts since the start instant, as the "VI Thread" last counted them.
uint64_t total_vis();
// Returns once the "VI Thread" has ticked again.
void wait_one_frame();
// Puts the video state and the registrations back to their start values (test
// fixtures, while no "VI Thread" runs).
void reset_events();

} // namespace zaduzudavov
