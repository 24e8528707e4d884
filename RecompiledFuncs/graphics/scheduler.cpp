// The game's task scheduler: one console thread that owns the RSP and RDP. Graphics
// tasks arrive on its interrupt queue and are scheduled at once; audio tasks arrive
// on its command queue and are taken at retraces, with priority on every second
// retrace. It answers each task's owner when both its parts are done, holds a
// frame's last reply back until two retraces have passed since the previous one,
// gives up a part that runs for 32,767 retraces, forwards retraces to its clients
// and times the audio tasks.
//
// Threads: __scMain and everything it calls run on the scheduler's thread; the
// client calls, the queue getters and scGetAudioTaskTimers run on the caller's.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::read_f32;
using recomp::read_u32;
using recomp::read_u8;
using recomp::set_result;
using recomp::write_f32;
using recomp::write_u16;
using recomp::write_u32;

namespace {

using namespace game::data;
namespace sc = game::records::sc_scheduler;
namespace task = game::records::sc_task;
namespace client = game::records::sc_client;
namespace msg = game::records::sc_message;

constexpr int32_t mesg_block = 1;
constexpr int32_t mesg_no_block = 0;
// A set bit means that the unit is free. The two bits form the availability word that availability
// builds and __scSchedule clears bit by bit as it assigns tasks.
constexpr uint32_t rsp_free = 0x02;
constexpr uint32_t rdp_free = 0x01;
constexpr int32_t vi_manager_priority = 254;
constexpr uint32_t event_sp = 4, event_dp = 9, event_pre_nmi = 14;
constexpr uint32_t sp_halt_clear_signals = 0xAAAA82;
constexpr uint32_t dp_reset_status = 0x1D6;
constexpr float audio_frames_per_second = 60.0f;
// Fixed divisor for the average, matching one audio task on every second retrace: 1,000 retraces
// between two averages give 500 tasks. The tasks are not counted, so a change to that rhythm must
// change this number too.
constexpr float audio_average_frames = 500.0f;

uint32_t field(const uint8_t* rdram, uint32_t record, uint32_t offset) { return read_u32(rdram, record + offset); }
void set_field(uint8_t* rdram, uint32_t record, uint32_t offset, uint32_t value) {
    write_u32(rdram, record + offset, value);
}

// Derived afresh from the two task words and stored nowhere, so freeing a unit means no more than
// clearing its word. With a task on the RSP and none on the RDP the result is 0x01.
uint32_t availability(const uint8_t* rdram, uint32_t s) {
    return (field(rdram, s, sc::rsp_task) == 0 ? rsp_free : 0) | (field(rdram, s, sc::rdp_task) == 0 ? rdp_free : 0);
}

// A scheduling pass with the current availability, then __scExec when it assigned
// anything.
void schedule(uint8_t* rdram, recomp_context* ctx, uint32_t s) {
    const recomp::StackFrame frame(ctx, 8);
    const uint32_t rsp_cell = frame.address(0);
    const uint32_t rdp_cell = frame.address(4);
    // __scSchedule writes a cell only when it assigns that unit, and __scExec takes 0 as nothing
    // to start, so both cells must be cleared before the pass.
    write_u32(rdram, rsp_cell, 0);
    write_u32(rdram, rdp_cell, 0);
    const uint32_t before = availability(rdram, s);
    const uint32_t after = recomp::call<uint32_t>(__scSchedule, rdram, ctx, s, rsp_cell, rdp_cell, before);
    // A pass only ever clears availability bits, so any difference means that at least one cell
    // was filled. Without this test __scExec would be called with two empty cells.
    if (after != before) {
        recomp::call(__scExec, rdram, ctx, s, read_u32(rdram, rsp_cell), read_u32(rdram, rdp_cell));
    }
}

// The reply message of a completed task.
uint32_t reply_message(const uint8_t* rdram, uint32_t t) {
    const uint32_t message = field(rdram, t, task::reply_message);
    // The condition covers both tests before the `?`. A message of 0 is sent as 0 when
    // reply_as_given is set and is replaced by sc_default_reply when it is not; a message other
    // than 0 is sent unchanged in both cases.
    return field(rdram, t, task::reply_as_given) != 0 || message != 0 ? message : sc_default_reply;
}

// The send blocks, so a full reply queue stops the whole scheduler thread until the owner reads
// from it. Callers test first that the task has a reply queue.
void send_reply(uint8_t* rdram, recomp_context* ctx, uint32_t t) {
    recomp::call(game::external::os_send_mesg, rdram, ctx, field(rdram, t, task::reply_queue), reply_message(rdram, t),
                 mesg_block);
}

// Removes the first task of a list, clearing the tail when the list is then empty.
void pop_head(uint8_t* rdram, uint32_t s, uint32_t head, uint32_t tail) {
    // The list must not be empty, because the head is followed without a test. The removed task
    // keeps its old next word; __scAppendList clears it when the task is queued again.
    const uint32_t next = field(rdram, field(rdram, s, head), task::next);
    set_field(rdram, s, head, next);
    if (next == 0) {
        // __scAppendList decides by the tail whether a list is empty. A stale tail would make it
        // link the next task behind one that has already left, and the head would stay 0.
        set_field(rdram, s, tail, 0);
    }
}

void step(uint8_t* rdram, uint32_t address) { write_u32(rdram, address, read_u32(rdram, address) + 1); }

} // namespace

// Prepares the record before anything can use it: fields and messages first, then the queues, then
// the events that post to them, and the thread last. The record holds the queues, their buffers,
// the thread and the messages sent to clients, so it must stay in place for as long as the
// scheduler runs.
RECOMP_FUNC void osCreateScheduler(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("osCreateScheduler", game::vram::osCreateScheduler);
    const uint32_t s = arg<uint32_t>(ctx, 0);
    const uint32_t stack = arg<uint32_t>(ctx, 1);
    const uint32_t priority = arg<uint32_t>(ctx, 2);
    const uint32_t vi_mode_index = arg<uint32_t>(ctx, 3);
    // The fifth argument comes from the caller's stack, and only its low byte counts: 0x102 gives
    // an interval of 2.
    const uint32_t interval = recomp::stack_arg<uint32_t>(rdram, ctx, 4) & 0xFF;
    // Clears each word from clients up to and including frame_retraces, which relies on the order
    // of the record's fields. A field added outside that span needs its own initial value.
    for (uint32_t offset = sc::clients; offset <= sc::frame_retraces; offset += 4) {
        set_field(rdram, s, offset, 0);
    }
    write_u16(rdram, s + sc::retrace_message + msg::type, msg::type_retrace);
    write_u16(rdram, s + sc::pre_nmi_message + msg::type, msg::type_pre_nmi);
    recomp::call(game::external::os_create_vi_manager, rdram, ctx, vi_manager_priority);
    recomp::call(game::external::os_vi_set_mode, rdram, ctx,
                 vi_mode_table + game::records::vi_mode::size * vi_mode_index);
    recomp::call(game::external::os_vi_black, rdram, ctx, 1u);
    // Both queues must exist before the events below are registered, since an event may post to
    // the interrupt queue as soon as it is set.
    recomp::call(game::external::os_create_mesg_queue, rdram, ctx, s + sc::interrupt_queue, s + sc::interrupt_buffer,
                 sc::queue_capacity);
    recomp::call(game::external::os_create_mesg_queue, rdram, ctx, s + sc::command_queue, s + sc::command_buffer,
                 sc::queue_capacity);
    recomp::call(game::external::os_set_event_mesg, rdram, ctx, event_sp, s + sc::interrupt_queue, sc_msg_rsp_done);
    recomp::call(game::external::os_set_event_mesg, rdram, ctx, event_dp, s + sc::interrupt_queue, sc_msg_rdp_done);
    recomp::call(game::external::os_set_event_mesg, rdram, ctx, event_pre_nmi, s + sc::interrupt_queue, sc_msg_pre_nmi);
    // One message arrives for every `interval` vertical retraces, and the retrace counts in this
    // scheduler count these messages. With an interval of 2 on a 60 Hz display they advance 30
    // times a second.
    recomp::call(game::external::os_vi_set_event, rdram, ctx, s + sc::interrupt_queue, sc_msg_retrace, interval);
    // The scheduler record is the thread's argument. `stack` is passed on as the initial stack
    // pointer, so the caller gives the high end of the stack area, not its start.
    recomp::call(game::external::os_create_thread, rdram, ctx, s + sc::thread, scheduler_thread_id,
                 game::vram::__scMain, s, stack, priority);
    recomp::call(game::external::os_start_thread, rdram, ctx, s + sc::thread);
}

// Puts the client at the head of the list, with interrupts masked.
RECOMP_FUNC void osScAddClient(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("osScAddClient", game::vram::osScAddClient);
    const uint32_t s = arg<uint32_t>(ctx, 0);
    const uint32_t c = arg<uint32_t>(ctx, 1);
    const uint32_t queue = arg<uint32_t>(ctx, 2);
    const uint32_t kind = arg<uint32_t>(ctx, 3);
    // The call returns the previous mask, which is put back at the end. Masking keeps the
    // scheduler thread from being switched in and walking the list while it is being changed.
    const uint32_t mask = recomp::call<uint32_t>(game::external::os_set_int_mask, rdram, ctx, 1u);
    recomp::write_u8(rdram, c + client::kind, static_cast<uint8_t>(kind));
    set_field(rdram, c, client::queue, queue);
    // The record is linked into the list itself, not copied, so it must stay valid until
    // osScRemoveClient has unlinked it. It must not be added while it is still listed: a client
    // already at the head would get itself as its next, and a walk of the list would not end.
    set_field(rdram, c, client::next, field(rdram, s, sc::clients));
    set_field(rdram, s, sc::clients, c);
    recomp::call(game::external::os_set_int_mask, rdram, ctx, mask);
}

// Unlinks the client; nothing happens when it is not in the list.
RECOMP_FUNC void osScRemoveClient(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("osScRemoveClient", game::vram::osScRemoveClient);
    const uint32_t s = arg<uint32_t>(ctx, 0);
    const uint32_t c = arg<uint32_t>(ctx, 1);
    const uint32_t mask = recomp::call<uint32_t>(game::external::os_set_int_mask, rdram, ctx, 1u);
    // `link` is the address of the word that points to the current client, first the list head and
    // then a client's next word. Removing the first client therefore needs no special case: for A,
    // B, C, removing B writes C into A's next word.
    uint32_t link = s + sc::clients;
    for (uint32_t at = read_u32(rdram, link); at != 0; at = read_u32(rdram, link)) {
        if (at == c) {
            write_u32(rdram, link, field(rdram, c, client::next));
            break;
        }
        link = at + client::next;
    }
    recomp::call(game::external::os_set_int_mask, rdram, ctx, mask);
}

RECOMP_FUNC void osScGetCmdQ(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("osScGetCmdQ", game::vram::osScGetCmdQ);
    (void)rdram;
    set_result(ctx, arg<uint32_t>(ctx, 0) + sc::command_queue);
}

RECOMP_FUNC void osScGetInterruptQ(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("osScGetInterruptQ", game::vram::osScGetInterruptQ);
    (void)rdram;
    set_result(ctx, arg<uint32_t>(ctx, 0) + sc::interrupt_queue);
}

// Copies the peak, average and last audio task times to the three addresses.
RECOMP_FUNC void scGetAudioTaskTimers(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("scGetAudioTaskTimers", game::vram::scGetAudioTaskTimers);
    // The words are copied bit for bit and hold floats in sixtieths of a second, so 0.5 means
    // 1/120 s. The peak restarts from 0 each time a new average is formed.
    write_u32(rdram, arg<uint32_t>(ctx, 0), read_u32(rdram, sc_audio_peak));
    write_u32(rdram, arg<uint32_t>(ctx, 1), read_u32(rdram, sc_audio_average));
    write_u32(rdram, arg<uint32_t>(ctx, 2), read_u32(rdram, sc_audio_last));
}

// The scheduler thread: dispatches the interrupt queue's messages for ever.
RECOMP_FUNC void __scMain(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__scMain", game::vram::__scMain);
    const uint32_t s = arg<uint32_t>(ctx, 0);
    const recomp::StackFrame frame(ctx, 8);
    const uint32_t message = frame.address();
    for (;;) {
        // Cleared before every receive, so that a receive which delivers nothing leads to case 0
        // and does not repeat the previous message.
        write_u32(rdram, message, 0);
        recomp::call(game::external::os_recv_mesg, rdram, ctx, s + sc::interrupt_queue, message, mesg_block);
        const uint32_t m = read_u32(rdram, message);
        switch (m) {
        case sc_msg_audio_pass:
            recomp::call(func_80079760, rdram, ctx, s);
            break;
        case sc_msg_retrace:
            recomp::call(__scHandleRetrace, rdram, ctx, s);
            break;
        case sc_msg_rsp_done:
            recomp::call(__scHandleRSP, rdram, ctx, s);
            break;
        case sc_msg_rdp_done:
            recomp::call(__scHandleRDP, rdram, ctx, s);
            break;
        case sc_msg_pre_nmi:
            for (uint32_t c = field(rdram, s, sc::clients); c != 0; c = field(rdram, c, client::next)) {
                // Every client gets this message, whatever its kind. The send does not block, so a
                // client with a full queue misses it instead of holding up the others.
                recomp::call(game::external::os_send_mesg, rdram, ctx, field(rdram, c, client::queue),
                             s + sc::pre_nmi_message, mesg_no_block);
            }
            break;
        case 0: // nothing was received (never on the scheduler's own thread)
            break;
        default:
            // Any other value is taken as the address of a task, so the sc_msg_ values must differ
            // from every task address. An audio task sent this way is listed too, but it waits for
            // an audio pass before it is pending.
            recomp::call(__scAppendList, rdram, ctx, s, m);
            schedule(rdram, ctx, s);
            break;
        }
    }
}

// The audio pass: audio becomes pending when the audio list is not empty; a running
// RSP task is then asked to yield, else the units are scheduled.
RECOMP_FUNC void func_80079760(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80079760", game::vram::func_80079760);
    const uint32_t s = arg<uint32_t>(ctx, 0);
    if (field(rdram, s, sc::audio_head) != 0) {
        // The flag stays set until __scSchedule takes an audio task. It thus survives the wait for
        // a yield: the RSP completion that follows runs a new pass, which finds the audio still
        // pending.
        set_field(rdram, s, sc::audio_pending, 1);
    }
    if (field(rdram, s, sc::audio_pending) != 0 && field(rdram, s, sc::rsp_task) != 0) {
        // Nothing is scheduled here, because the RSP stays occupied until its completion message
        // arrives. When the running task is itself audio, __scYield does nothing and the pending
        // audio waits for that task to end.
        recomp::call(__scYield, rdram, ctx, s);
    } else {
        schedule(rdram, ctx, s);
    }
}

// The order matters: the watchdogs free stuck units first, then the command queue is emptied, so
// the scheduling pass sees both the freed units and the new tasks. The held reply and the clients'
// messages come after that.
RECOMP_FUNC void __scHandleRetrace(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__scHandleRetrace", game::vram::__scHandleRetrace);
    const uint32_t s = arg<uint32_t>(ctx, 0);
    if (field(rdram, s, sc::rsp_task) != 0) {
        step(rdram, sc_rsp_busy);
    }
    if (field(rdram, s, sc::rdp_task) != 0) {
        step(rdram, sc_rdp_busy);
    }
    // RSP watchdog. A graphics task whose RDP part has already finished would get no
    // reply at all, and its owner would wait for good: it gets the abandon record, as
    // an abandoned RDP part does.
    if (const uint32_t t = field(rdram, s, sc::rsp_task);
        t != 0 && read_u32(rdram, sc_rsp_busy) >= sc_watchdog_retraces) {
        write_u32(rdram, sc_rsp_busy, 0);
        recomp::call(game::external::sp_set_status, rdram, ctx, sp_halt_clear_signals);
        set_field(rdram, s, sc::rsp_task, 0);
        const bool rdp_done = (field(rdram, t, task::state) & task::state_needs_rdp) == 0;
        // The abandon record goes only to an owner that takes scheduler-made replies and has a
        // queue. If the RDP part is still outstanding nothing is sent here, since the RDP's
        // completion or its own watchdog deals with the task later.
        if (field(rdram, t, task::type) == task::type_graphics && rdp_done && field(rdram, s, sc::rdp_task) != t &&
            field(rdram, t, task::reply_as_given) == 0 && field(rdram, t, task::reply_queue) != 0) {
            recomp::call(game::external::os_send_mesg, rdram, ctx, field(rdram, t, task::reply_queue), sc_abandon_reply,
                         mesg_block);
        }
    }
    // RDP watchdog.
    if (const uint32_t t = field(rdram, s, sc::rdp_task);
        t != 0 && read_u32(rdram, sc_rdp_busy) >= sc_watchdog_retraces) {
        if (field(rdram, t, task::reply_as_given) == 0) {
            recomp::call(game::external::os_send_mesg, rdram, ctx, field(rdram, t, task::reply_queue), sc_abandon_reply,
                         mesg_block);
        }
        // The count is raised to 1 further down in this same call, so a held reply is not released
        // on this retrace but on the next one at the earliest.
        set_field(rdram, s, sc::frame_retraces, 0);
        write_u32(rdram, sc_rdp_busy, 0);
        recomp::call(game::external::sp_set_status, rdram, ctx, sp_halt_clear_signals);
        recomp::call(game::external::os_dp_set_status, rdram, ctx, dp_reset_status);
        set_field(rdram, s, sc::rdp_task, 0);
    }
    {
        const recomp::StackFrame frame(ctx, 8);
        const uint32_t message = frame.address();
        // A result of 0 means that a message was received, so the loop empties the queue without
        // ever blocking. Audio and graphics tasks may be mixed, as __scAppendList sorts them by
        // type.
        while (recomp::call<int32_t>(game::external::os_recv_mesg, rdram, ctx, s + sc::command_queue, message,
                                     mesg_no_block) == 0) {
            recomp::call(__scAppendList, rdram, ctx, s, read_u32(rdram, message));
        }
    }
    schedule(rdram, ctx, s);
    // Two counters advance together: the 64-bit one decides by its lowest bit which retraces serve
    // audio clients, and the 32-bit one times the audio average in __scHandleRSP.
    const uint64_t count64 = recomp::read_u64(rdram, sc_retrace_count64) + 1;
    recomp::write_u64(rdram, sc_retrace_count64, count64);
    step(rdram, sc_retrace_count);
    const uint32_t retraces = field(rdram, s, sc::frame_retraces) + 1;
    set_field(rdram, s, sc::frame_retraces, retraces);
    // A frame that finishes right after the previous reply is held with a count of 0. The next
    // retrace makes it 1 and the reply stays held; the one after makes it 2, the reply goes out
    // and the count restarts at 0.
    if (const uint32_t held = field(rdram, s, sc::held_reply); held != 0 && retraces > 1) {
        if (field(rdram, held, task::reply_queue) != 0) {
            send_reply(rdram, ctx, held);
        }
        set_field(rdram, s, sc::frame_retraces, 0);
        set_field(rdram, s, sc::held_reply, 0);
    }
    for (uint32_t c = field(rdram, s, sc::clients); c != 0; c = field(rdram, c, client::next)) {
        const uint8_t kind = read_u8(rdram, c + client::kind);
        if (kind == client::kind_audio) {
            // Audio clients are served on even counts only. The send does not block, so a client
            // that has fallen behind loses a retrace message and the scheduler keeps running.
            if ((count64 & 1) == 0) {
                recomp::call(game::external::os_send_mesg, rdram, ctx, field(rdram, c, client::queue),
                             s + sc::retrace_message, mesg_no_block);
                if (field(rdram, s, sc::audio_head) != 0) {
                    // Tasks just taken from the command queue are already in the audio list by
                    // now, so they become pending on this same retrace. The pass sits inside the
                    // loop and runs once for each audio client.
                    recomp::call(func_80079760, rdram, ctx, s);
                }
            }
        } else if (kind == client::kind_video) {
            recomp::call(game::external::os_send_mesg, rdram, ctx, field(rdram, c, client::queue),
                         s + sc::retrace_message, mesg_no_block);
        }
    }
}

RECOMP_FUNC void __scHandleRSP(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__scHandleRSP", game::vram::__scHandleRSP);
    const uint32_t s = arg<uint32_t>(ctx, 0);
    const uint32_t t = field(rdram, s, sc::rsp_task);
    // Freed before anything else, because the scheduling pass at the end derives the availability
    // from this word.
    set_field(rdram, s, sc::rsp_task, 0);
    // A completion with no task on the RSP (one given up meanwhile) only reschedules.
    if (t != 0) {
        if (field(rdram, t, task::type) == task::type_audio) {
            const uint32_t end = recomp::call<uint32_t>(game::external::os_get_count, rdram, ctx);
            // Unsigned subtraction stays right when the counter wraps between start and end: a
            // start of 0xFFFFFFF0 and an end of 0x10 give 0x20 ticks.
            const float ticks = static_cast<float>(end - read_u32(rdram, sc_audio_start));
            // Ticks divided by the count rate are seconds, and the factor 60 turns them into
            // sixtieths. A task that ran for 1/120 s gives 0.5.
            const float time = ticks * audio_frames_per_second / read_f32(rdram, sc_count_rate);
            write_f32(rdram, sc_audio_last, time);
            write_f32(rdram, sc_audio_sum, read_f32(rdram, sc_audio_sum) + time);
            if (time > read_f32(rdram, sc_audio_peak)) {
                write_f32(rdram, sc_audio_peak, time);
            }
            const uint32_t phase = read_u32(rdram, sc_retrace_count) % 1000;
            // Audio tasks normally come on every second retrace, so a single phase value could be
            // missed each time. Two neighbouring values catch both the odd and the even rhythm.
            if (phase == 1 || phase == 2) {
                write_f32(rdram, sc_audio_average, read_f32(rdram, sc_audio_sum) / audio_average_frames);
                write_f32(rdram, sc_audio_sum, 0.0f);
                write_f32(rdram, sc_audio_peak, 0.0f);
            }
        }
        const uint32_t state = field(rdram, t, task::state);
        if (state & task::state_yield) {
            // A yield is only a request, and the task may have finished before it took effect. The
            // completion message is the same in both cases, so the operating system has to be
            // asked which one happened.
            if (recomp::call<uint32_t>(game::external::os_sp_task_yielded, rdram, ctx, t + task::os_task) != 0) {
                set_field(rdram, t, task::state, state | task::state_yielded);
                if ((field(rdram, t, task::flags) & task::type_mask) == (task::needs_rdp | task::needs_rsp)) {
                    // Back to the head, not the tail, so that the interrupted task resumes before
                    // any graphics task queued after it. If the list was empty the task is also
                    // its tail, which must be set for the next append to work.
                    set_field(rdram, t, task::next, field(rdram, s, sc::gfx_head));
                    set_field(rdram, s, sc::gfx_head, t);
                    if (field(rdram, s, sc::gfx_tail) == 0) {
                        set_field(rdram, s, sc::gfx_tail, t);
                    }
                }
            } else {
                set_field(rdram, t, task::state, state & ~task::state_needs_rsp);
            }
        } else {
            // The state must be updated before __scTaskComplete, which reads it to decide. If the
            // RDP part is still outstanding no reply is sent now, and __scHandleRDP makes the call
            // again when that part ends.
            set_field(rdram, t, task::state, state & ~(task::state_needs_rsp | task::state_yield));
            recomp::call(__scTaskComplete, rdram, ctx, s, t);
        }
    }
    schedule(rdram, ctx, s);
}

RECOMP_FUNC void __scHandleRDP(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__scHandleRDP", game::vram::__scHandleRDP);
    const uint32_t s = arg<uint32_t>(ctx, 0);
    const uint32_t t = field(rdram, s, sc::rdp_task);
    // The unit is freed even when no task is recorded, as when the watchdog has already given it
    // up; the late completion then only leads to a new scheduling pass.
    set_field(rdram, s, sc::rdp_task, 0);
    if (t != 0) {
        set_field(rdram, t, task::state, field(rdram, t, task::state) & ~task::state_needs_rdp);
        recomp::call(__scTaskComplete, rdram, ctx, s, t);
    }
    schedule(rdram, ctx, s);
}

// 1 when both parts are done (after replying, or holding a frame's last reply back
// while fewer than two retraces have passed since the previous one); 0 otherwise.
RECOMP_FUNC void __scTaskComplete(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__scTaskComplete", game::vram::__scTaskComplete);
    const uint32_t s = arg<uint32_t>(ctx, 0);
    const uint32_t t = arg<uint32_t>(ctx, 1);
    // Both unit handlers call this after clearing their own bit, so whichever part ends last gets
    // past this test and the reply goes out once.
    if (field(rdram, t, task::state) & (task::state_needs_rdp | task::state_needs_rsp)) {
        set_result(ctx, int32_t{0});
        return;
    }
    if (field(rdram, t, task::reply_queue) != 0) {
        // Only a frame's last task is paced. The others are answered at once and leave the retrace
        // count alone.
        if (field(rdram, t, task::flags) & task::last_task) {
            if (field(rdram, s, sc::frame_retraces) > 1) {
                send_reply(rdram, ctx, t);
                set_field(rdram, s, sc::frame_retraces, 0);
            } else {
                set_field(rdram, s, sc::held_reply, t);
            }
        } else {
            send_reply(rdram, ctx, t);
        }
    }
    // A task without a reply queue also counts as complete. Neither __scHandleRSP nor
    // __scHandleRDP uses the result.
    set_result(ctx, int32_t{1});
}

RECOMP_FUNC void __scAppendList(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__scAppendList", game::vram::__scAppendList);
    const uint32_t s = arg<uint32_t>(ctx, 0);
    const uint32_t t = arg<uint32_t>(ctx, 1);
    const bool audio = field(rdram, t, task::type) == task::type_audio;
    const uint32_t head = audio ? sc::audio_head : sc::gfx_head;
    const uint32_t tail = audio ? sc::audio_tail : sc::gfx_tail;
    // An empty list is recognised by its tail, which pop_head keeps at 0 for that case. The link
    // runs through the task's own next word, so a task can be in only one list at a time.
    if (const uint32_t last = field(rdram, s, tail); last != 0) {
        set_field(rdram, last, task::next, t);
    } else {
        set_field(rdram, s, head, t);
    }
    set_field(rdram, s, tail, t);
    set_field(rdram, t, task::next, 0);
    // The state is rebuilt from the flags, which drops the yield marks and cleared parts of an
    // earlier run. The same task record can therefore be queued again after its reply.
    set_field(rdram, t, task::state, field(rdram, t, task::flags) & (task::needs_rdp | task::needs_rsp));
}

// Starts the RSP task (and the RDP with it when it is the same task) and hands a
// separate RDP task its FIFO buffer.
RECOMP_FUNC void __scExec(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__scExec", game::vram::__scExec);
    const uint32_t s = arg<uint32_t>(ctx, 0);
    const uint32_t rsp = arg<uint32_t>(ctx, 1);
    const uint32_t rdp = arg<uint32_t>(ctx, 2);
    if (rsp != 0) {
        if (field(rdram, rsp, task::type) == task::type_audio) {
            // Writes the data cache back to memory, which is where the RSP reads from. Only audio
            // tasks get this here. The start time is taken afterwards, so the write-back is not
            // counted in the task's time.
            recomp::call(game::external::os_writeback_dcache_all, rdram, ctx);
            write_u32(rdram, sc_audio_start, recomp::call<uint32_t>(game::external::os_get_count, rdram, ctx));
        }
        // A yield mark left over from the previous run would make __scHandleRSP treat the next
        // normal completion as the answer to a yield request.
        set_field(rdram, rsp, task::state, field(rdram, rsp, task::state) & ~(task::state_yield | task::state_yielded));
        recomp::call(game::external::os_sp_task_load, rdram, ctx, rsp + task::os_task);
        recomp::call(game::external::os_sp_task_start_go, rdram, ctx, rsp + task::os_task);
        // Both watchdog counts restart with each RSP start. The separate RDP start below leaves
        // them as they are.
        write_u32(rdram, sc_rsp_busy, 0);
        write_u32(rdram, sc_rdp_busy, 0);
        set_field(rdram, s, sc::rsp_task, rsp);
        // When one task has both units, its RSP part feeds the RDP, so the RDP is only marked as
        // occupied and gets no buffer of its own.
        if (rsp == rdp) {
            set_field(rdram, s, sc::rdp_task, rdp);
        }
    }
    if (rdp != 0 && rdp != rsp) {
        // output_buff_end is not the size itself but the address of a 64-bit value, which is read
        // here and passed on as the buffer's length.
        const uint64_t size = recomp::read_u64(rdram, field(rdram, rdp, task::output_buff_end));
        recomp::call(game::external::os_dp_set_next_buffer, rdram, ctx, field(rdram, rdp, task::output_buff), size);
        set_field(rdram, s, sc::rdp_task, rdp);
    }
}

// Asks a running graphics task to yield.
RECOMP_FUNC void __scYield(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__scYield", game::vram::__scYield);
    const uint32_t s = arg<uint32_t>(ctx, 0);
    const uint32_t t = field(rdram, s, sc::rsp_task);
    if (t != 0 && field(rdram, t, task::type) == task::type_graphics) {
        // The mark makes __scHandleRSP check for a yield when the completion arrives. The task
        // stays recorded on the RSP until then, so nothing else can be started there.
        set_field(rdram, t, task::state, field(rdram, t, task::state) | task::state_yield);
        recomp::call(game::external::os_sp_task_yield, rdram, ctx);
    }
}

// The task when no framebuffer swap is pending, else 0 (and 0 for no task).
RECOMP_FUNC void __scTaskReady(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__scTaskReady", game::vram::__scTaskReady);
    const uint32_t t = arg<uint32_t>(ctx, 0);
    if (t == 0) {
        set_result(ctx, uint32_t{0});
        return;
    }
    const uint32_t current = recomp::call<uint32_t>(game::external::os_vi_get_current_framebuffer, rdram, ctx);
    const uint32_t next = recomp::call<uint32_t>(game::external::os_vi_get_next_framebuffer, rdram, ctx);
    // Equal addresses mean that the last swap has taken effect. Until then graphics tasks wait, so
    // that none starts drawing while the previous picture has yet to be shown.
    set_result(ctx, current == next ? t : 0u);
}

// The scheduling pass: (scheduler, RSP task cell, RDP task cell, availability) ->
// availability, repeated until a repetition assigns nothing.
RECOMP_FUNC void __scSchedule(uint8_t* rdram, recomp_context* ctx) {
    // Only chooses: it fills the cells, updates the lists and the pending flag, and leaves the
    // starting to __scExec. Each repetition that assigns something clears at least one of the two
    // availability bits, so there are at most three repetitions.
    const recomp::GameFunction tracked("__scSchedule", game::vram::__scSchedule);
    const uint32_t s = arg<uint32_t>(ctx, 0);
    const uint32_t rsp_cell = arg<uint32_t>(ctx, 1);
    const uint32_t rdp_cell = arg<uint32_t>(ctx, 2);
    uint32_t avail = arg<uint32_t>(ctx, 3);
    for (;;) {
        const uint32_t before = avail;
        const uint32_t gfx = field(rdram, s, sc::gfx_head);
        const uint32_t audio = field(rdram, s, sc::audio_head);
        // Pending audio with an empty audio list (nothing to take) falls through to
        // the graphics list instead of reading a task at address 0.
        if (field(rdram, s, sc::audio_pending) != 0 && (avail & rsp_free) && audio != 0) {
            // A graphics task at the head with the parallel flag takes the RSP ahead of the audio.
            // The audio stays listed and pending, and the graphics task stays at the head, so that
            // the next repetition can still give it the RDP.
            if (gfx != 0 && (field(rdram, gfx, task::flags) & task::parallel_task)) {
                write_u32(rdram, rsp_cell, gfx);
            } else {
                write_u32(rdram, rsp_cell, audio);
                set_field(rdram, s, sc::audio_pending, 0);
                pop_head(rdram, s, sc::audio_head, sc::audio_tail);
            }
            avail &= ~rsp_free;
        } else if (recomp::call<uint32_t>(__scTaskReady, rdram, ctx, gfx) != 0) {
            const uint32_t state = field(rdram, gfx, task::state);
            switch (field(rdram, gfx, task::flags) & task::type_mask) {
            case 3:
                if (state & task::state_yielded) {
                    // A yielded task needs only the RSP to be free. A yield does not clear the RDP
                    // word, so the RDP may still be held by this same task; asking for both units
                    // would then keep it waiting for itself.
                    if (avail & rsp_free) {
                        write_u32(rdram, rsp_cell, gfx);
                        avail &= ~rsp_free;
                        if (state & task::state_needs_rdp) {
                            write_u32(rdram, rdp_cell, gfx);
                            avail &= ~rdp_free;
                        }
                        pop_head(rdram, s, sc::gfx_head, sc::gfx_tail);
                    }
                } else if ((avail & (rsp_free | rdp_free)) == (rsp_free | rdp_free)) {
                    write_u32(rdram, rsp_cell, gfx);
                    write_u32(rdram, rdp_cell, gfx);
                    avail &= ~(rsp_free | rdp_free);
                    pop_head(rdram, s, sc::gfx_head, sc::gfx_tail);
                }
                break;
            case 2:
            case 6:
            case 7:
                if ((state & task::state_needs_rsp) && (avail & rsp_free)) {
                    write_u32(rdram, rsp_cell, gfx);
                    avail &= ~rsp_free;
                }
                // The two parts may be assigned in different passes. The task leaves the list only
                // with its RDP part, so one that got just the RSP is found again at the head when
                // the RDP becomes free.
                if ((state & task::state_needs_rdp) && (avail & rdp_free)) {
                    write_u32(rdram, rdp_cell, gfx);
                    avail &= ~rdp_free;
                    pop_head(rdram, s, sc::gfx_head, sc::gfx_tail);
                }
                break;
            default: // 0, 1, 4 and 5 are never assigned
                break;
            }
        }
        if (avail == before) {
            break;
        }
    }
    set_result(ctx, avail);
}

RECOMP_FUNC void dummy_80079808(uint8_t*, recomp_context*) {
    const recomp::GameFunction tracked("dummy_80079808", game::vram::dummy_80079808);
}

RECOMP_FUNC void dummy_80079810(uint8_t*, recomp_context*) {
    const recomp::GameFunction tracked("dummy_80079810", game::vram::dummy_80079810);
}
