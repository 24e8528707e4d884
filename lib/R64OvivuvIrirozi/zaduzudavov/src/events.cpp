/*
 * Emulates the console's video interface and its event registrations. Two records work as a pair:
 * the osVi setters change the next one, and each full pass of the VI thread turns it into
 * registers, makes it current and copies it forward, so settings take effect on a tick and then
 * persist. The same pass hands registers to the screen sink and, once the game has started, queues
 * the video and audio messages. events_mutex guards the records and the registrations, while the
 * interrupt count and the stop flag are atomics.
 */
#include "zaduzudavov/events.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <utility>

#include "console_memory.h"
#include "zaduzudavov/game_status.h"
#include "zaduzudavov/message_queues.h"
#include "zaduzudavov/service_threads.h"
#include "zaduzudavov/setup.h"
#include "zaduzudavov/timers.h"

namespace zaduzudavov {

namespace {

// The words of a video-mode record (first field set only).
struct ViMode {
    uint32_t control, width, burst, vsync, hsync, leap, hstart, xscale;
    uint32_t origin, yscale, vstart, vburst, vintr;
};

// The SDK's low-resolution NTSC mode, 320 x 240.
constexpr ViMode dummy_mode{0x311E, 320,   0x03E52239, 0x20D,      0xC15,      0x0C150C15, 0x006C02EC,
                            0x200,  0x280, 0x400,      0x002501FF, 0x000E0204, 2};

constexpr uint32_t flag_black = 0x20;
constexpr uint32_t flag_repeat_line = 0x40;

// One set of pending or active video settings. The flags are kept apart from the mode, so a new
// mode leaves black and repeat-line as they were.
struct ViRecord {
    bool dummy_mode = false; // the built-in mode instead of a record in RDRAM
    PTR mode = 0;
    PTR framebuffer = 0;
    PTR mq = 0;
    uint32_t msg = 0;
    uint32_t flags = 0;
    uint32_t control = 0;
    uint32_t retrace_count = 1;
};

struct EventsState {
    ViRecord records[2];
    size_t current = 0;
    // Ticks left until the next video message; it starts at 1 so that the first tick after the
    // game starts can already send one.
    uint32_t retrace_counter = 1;
    uint8_t* rdram = nullptr; // where mode records are read
    EventRegistration sp, si, ai, dp;
};

std::mutex events_mutex;
EventsState state;
std::atomic<uint64_t> total_vis_count{0};
std::atomic<bool> vi_stopping{false};
screen_update_sink_t screen_sink;

// XOR with 1 swaps index 0 and 1. Hold events_mutex while using the returned reference, since the
// VI thread flips the index.
ViRecord& next_record() { return state.records[state.current ^ 1]; }
ViRecord& current_record() { return state.records[state.current]; }

ViMode read_mode(const ViRecord& record) {
    // The built-in mode wins over an address. Without an address or a memory pointer the result is
    // all zeros, so nothing is read from RDRAM before osViSetMode has supplied both.
    if (record.dummy_mode || record.mode == 0 || state.rdram == nullptr) {
        return record.dummy_mode ? dummy_mode : ViMode{};
    }
    const auto word = [&](uint32_t offset) { return detail::load_u32(state.rdram, record.mode + offset); };
    namespace m = vi_mode_record;
    // The words are assigned by position, so this order must stay the same as the member order of
    // ViMode.
    return {word(m::control),    word(m::width),       word(m::burst),      word(m::vsync),      word(m::hsync),
            word(m::leap),       word(m::hstart),      word(m::xscale),     word(m::field0 + 0), word(m::field0 + 4),
            word(m::field0 + 8), word(m::field0 + 12), word(m::field0 + 16)};
}

// Combines the mode with the record's own framebuffer, control and flags. With framebuffer
// 0x80100000 and a mode origin of 0x280, Origin becomes 0x100280; with repeat-line on it is
// 0x100000 and the vertical scale is 0. Black zeroes the horizontal start and leaves the rest
// alone.
ViRegisters compute_registers(const ViRecord& record) {
    const ViMode mode = read_mode(record);
    const bool repeat = (record.flags & flag_repeat_line) != 0;
    ViRegisters regs{};
    const auto set = [&](ViRegister r, uint32_t value) { regs[static_cast<size_t>(r)] = value; };
    set(ViRegister::Status, record.control);
    set(ViRegister::Origin, osVirtualToPhysical(record.framebuffer) + (repeat ? 0 : mode.origin));
    set(ViRegister::Width, mode.width);
    set(ViRegister::InterruptLine, mode.vintr);
    set(ViRegister::Burst, mode.burst);
    set(ViRegister::VSync, mode.vsync);
    set(ViRegister::HSync, mode.hsync);
    set(ViRegister::Leap, mode.leap);
    set(ViRegister::HStart, (record.flags & flag_black) != 0 ? 0 : mode.hstart);
    set(ViRegister::VStart, mode.vstart);
    set(ViRegister::VBurst, mode.vburst);
    set(ViRegister::XScale, mode.xscale);
    set(ViRegister::YScale, repeat ? 0 : mode.yscale);
    return regs;
}

// Returns a pointer into the shared state, so callers hold events_mutex for as long as they use
// it. Events without a slot give null.
EventRegistration* registration(uint32_t event) {
    switch (event) {
    case os_event_sp:
        return &state.sp;
    case os_event_si:
        return &state.si;
    case os_event_ai:
        return &state.ai;
    case os_event_dp:
        return &state.dp;
    default:
        return nullptr;
    }
}

void vi_thread() {
    set_native_thread_priority(ThreadPriority::VideoInterrupt);
    {
        std::lock_guard lock(events_mutex);
        // Gives the first ticks a picture to describe before any game code has set a mode.
        next_record().dummy_mode = true;
        next_record().framebuffer = dummy_framebuffer_0;
    }
    bool second_dummy = false;
    ViRegisters regs{};
    const auto stopping = [] { return vi_stopping.load(); };
    while (!has_exited() && !stopping()) {
        const long double rate = 60.0L * get_speed_multiplier();
        // The deadline is counted from the start instant every time, so sleep
        // inaccuracy never accumulates; rounded up so that at the deadline the
        // interrupt count has moved on.
        std::chrono::nanoseconds next_tick{
            static_cast<int64_t>(std::ceil(static_cast<long double>(total_vis_count.load()) * 1e9L / rate))};
        // A deadline that has passed, or lies two seconds or more ahead, is replaced by the
        // present moment, so the thread ticks at once instead of sleeping for it.
        const std::chrono::nanoseconds now = time_since_start();
        if (next_tick < now || next_tick - now >= std::chrono::seconds(2)) {
            next_tick = now;
        }
        wait_for_clock(next_tick, stopping);
        if (stopping()) {
            break;
        }
        const auto since_start = static_cast<long double>(time_since_start().count());
        // One more than the number of whole periods elapsed. At 60 per second the deadline for
        // count 1 is 16,666,667 ns, and at that instant this gives 1 + 1 = 2; a deadline rounded
        // down to 16,666,666 would still give 1. After a late wake-up the count jumps over the
        // missed ticks, and it is never lowered here.
        const uint64_t vis = static_cast<uint64_t>(since_start * rate / 1e9L) + 1;
        if (vis > total_vis_count.load()) {
            total_vis_count.store(vis);
        }

        const bool started = is_game_started();
        // Until the game starts, the two placeholder framebuffers alternate, so successive ticks
        // carry different origins.
        if (!started) {
            std::lock_guard lock(events_mutex);
            next_record().dummy_mode = true;
            next_record().framebuffer = second_dummy ? dummy_framebuffer_1 : dummy_framebuffer_0;
            second_dummy = !second_dummy;
        }
        // The sink receives the registers computed on the previous tick, and all zeros on the
        // first. It is called without the lock, so it may use the functions here that take it.
        if (screen_sink) {
            screen_sink(regs);
        }
        {
            std::lock_guard lock(events_mutex);
            regs = compute_registers(next_record());
            // After the flip the new next record is the old current one, which is out of date.
            // Copying the current record over it lets a setter change one value without bringing
            // back older ones.
            state.current ^= 1;
            next_record() = current_record();
        }
        if (started) {
            std::lock_guard lock(events_mutex);
            // With a retrace count of 2 the message goes out on every second tick. The counter is
            // reloaded even when no queue is registered.
            if (--state.retrace_counter == 0) {
                if (current_record().mq != 0) {
                    enqueue_external_message_src(current_record().mq, current_record().msg, false,
                                                 EventMessageSource::Vi);
                }
                state.retrace_counter = current_record().retrace_count;
            }
            // The audio message has no counter of its own and goes out on each tick while a queue
            // is registered.
            if (state.ai.mq != 0) {
                enqueue_external_message_src(state.ai.mq, state.ai.msg, false, EventMessageSource::Ai);
            }
        }
        if (void (*callback)() = host_callbacks().events.vi_callback; callback != nullptr) {
            callback();
        }
    }
}

} // namespace

void osViSetMode(uint8_t* rdram, PTR mode) {
    std::lock_guard lock(events_mutex);
    state.rdram = rdram;
    // The control word is copied now, which discards earlier special features, but the other words
    // are read from RDRAM again on each tick, so the record has to stay valid there.
    next_record().dummy_mode = false;
    next_record().mode = mode;
    next_record().control = detail::load_u32(rdram, mode + vi_mode_record::control);
}

void osViSwapBuffer(uint8_t*, PTR framebuffer) {
    std::lock_guard lock(events_mutex);
    // Two swaps before the same tick leave only the second framebuffer to be shown.
    next_record().framebuffer = framebuffer;
}

void osViSetEvent(uint8_t*, PTR mq, uint32_t msg, uint32_t retrace_count) {
    std::lock_guard lock(events_mutex);
    // Goes live at the next tick. A countdown already running is not restarted; the new count is
    // used at its next reload.
    next_record().mq = mq;
    next_record().msg = msg;
    next_record().retrace_count = retrace_count;
}

void osViSetSpecialFeatures(uint32_t features) {
    std::lock_guard lock(events_mutex);
    ViRecord& next = next_record();
    uint32_t& control = next.control;
    // The feature bits come in pairs, one turning a setting on and the next turning it off. The
    // off bit is tested second and wins when both are given: 0x03 leaves control bit 0x08 clear.
    if ((features & 0x01) != 0) {
        control |= 0x08;
    }
    if ((features & 0x02) != 0) {
        control &= ~0x08u;
    }
    if ((features & 0x04) != 0) {
        control |= 0x04;
    }
    if ((features & 0x08) != 0) {
        control &= ~0x04u;
    }
    if ((features & 0x10) != 0) {
        control |= 0x10;
    }
    if ((features & 0x20) != 0) {
        control &= ~0x10u;
    }
    if ((features & 0x40) != 0) {
        control = (control & ~0x300u) | 0x10000;
    }
    if ((features & 0x80) != 0) {
        // Undoing 0x40 needs the two bits it cleared, so they are taken from the mode record
        // again. A mode control of 0x311E gives back 0x100.
        control = (control & ~0x10000u) | (read_mode(next).control & 0x300);
    }
}

void osViBlack(uint8_t black) {
    std::lock_guard lock(events_mutex);
    next_record().flags = black != 0 ? next_record().flags | flag_black : next_record().flags & ~flag_black;
}

void osViRepeatLine(uint8_t active) {
    std::lock_guard lock(events_mutex);
    next_record().flags =
        active != 0 ? next_record().flags | flag_repeat_line : next_record().flags & ~flag_repeat_line;
}

void osViSetXScale(float) {}
void osViSetYScale(float) {}

PTR osViGetCurrentFramebuffer() {
    std::lock_guard lock(events_mutex);
    return current_record().framebuffer;
}

PTR osViGetNextFramebuffer() {
    std::lock_guard lock(events_mutex);
    return next_record().framebuffer;
}

void osSetEventMesg(uint8_t*, uint32_t event, PTR mq, uint32_t msg) {
    std::lock_guard lock(events_mutex);
    // Events without a slot are ignored. Registering queue 0 turns an event off, because the
    // senders skip a zero queue.
    if (EventRegistration* reg = registration(event); reg != nullptr) {
        *reg = {mq, msg};
    }
}

void send_si_message() {
    EventRegistration si;
    {
        std::lock_guard lock(events_mutex);
        // Copies the registration under the lock and queues the message after releasing it.
        si = state.si;
    }
    if (si.mq != 0) {
        enqueue_external_message_src(si.mq, si.msg, false, EventMessageSource::Si);
    }
}

EventRegistration event_registration(uint32_t event) {
    std::lock_guard lock(events_mutex);
    const EventRegistration* reg = registration(event);
    // Returns a copy, so the caller needs no lock; an unknown event yields an empty registration.
    return reg != nullptr ? *reg : EventRegistration{};
}

void post_event_message(uint32_t event, EventMessageSource source) {
    std::lock_guard lock(events_mutex);
    if (const EventRegistration* reg = registration(event); reg != nullptr && reg->mq != 0) {
        enqueue_external_message_src(reg->mq, reg->msg, false, source);
    }
}

uint32_t osVirtualToPhysical(PTR address) {
    // Drops the top three bits of addresses in the two directly mapped segments: 0xA0123456
    // becomes 0x00123456. Addresses outside that range come back unchanged.
    if (address >= 0x80000000u && address <= 0xBFFFFFFFu) {
        return address & 0x1FFFFFFFu;
    }
    return address;
}

// The VI thread reads the sink without a lock, so set it before that thread starts, as init_events
// does, and change it only once the thread has ended.
void set_screen_update_sink(screen_update_sink_t sink) { screen_sink = std::move(sink); }

void init_vi_thread(uint8_t*) {
    vi_stopping.store(false);
    start_service_thread("VI Thread", vi_thread, [] {
        // The flag is set before the wake-up, so a woken clock waiter that tests its stop
        // condition again finds it true.
        vi_stopping.store(true);
        wake_clock_waiters();
    });
}

uint64_t total_vis() { return total_vis_count.load(); }

// Spins until the count differs from the one seen on entry, which may be almost at once if a tick
// is near. The VI thread advances the count, so it must be running, and this must not be called on
// it.
void wait_one_frame() {
    const uint64_t seen = total_vis_count.load();
    while (total_vis_count.load() == seen) {
        std::this_thread::yield();
    }
}

// Leaves the screen sink in place; reset_graphics_state clears that one.
void reset_events() {
    std::lock_guard lock(events_mutex);
    state = EventsState{};
    total_vis_count.store(0);
}

} // namespace zaduzudavov
