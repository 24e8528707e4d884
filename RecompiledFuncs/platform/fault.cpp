// The game's crash reporter. Thread 0, at the highest priority, waits for the CPU
// fault and break events; on one it stops the game's threads and writes a 2,048-byte
// report to a controller-pak file: the faulting thread's record and registers, the
// top of its stack, the three object trace words and the object system's history
// ring. A failed allocation writes the same report when the memory-dump cheat is on.
// On the next start the lock-up screen pages through a report found on the pak.
//
// Report: 432 bytes of thread record at 0, 512 bytes of stack at 512, 128 s16
// history entries (newest first) at 1024. The record keeps the saved registers as
// 64-bit values from +0x20 (at, v0, v1, a0-a3, t0-t7, s0-s7, t8, t9, gp, sp, s8, ra),
// then status +0x118, pc +0x11C, cause +0x120 (-1: an allocation report), bad
// address +0x124 and the trace words as floats at +0x130.
//
// Console records reached through links (the thread list, a saved stack pointer, the
// history ring) are followed only while they lie inside console memory, and the thread
// list only for as many steps as thread records fit there.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using namespace game::data;
using recomp::arg;
using recomp::set_result;

namespace {

constexpr uint32_t report_size = 2048;
constexpr uint32_t report_record = 0;
constexpr uint32_t record_size = 432;
constexpr uint32_t report_stack = 512;
constexpr uint32_t stack_copy_size = 512;
constexpr uint32_t report_history = 1024;
constexpr uint32_t history_copy_size = 1024; // read back: the ring and the unwritten rest
constexpr int32_t history_entries = 128;

// Thread record fields.
constexpr uint32_t thread_priority = 0x04;
constexpr uint32_t thread_all_next = 0x0C;
constexpr uint32_t thread_flags = 0x12;
constexpr uint32_t thread_id = 0x14;
constexpr uint32_t thread_status = 0x118;
constexpr uint32_t thread_pc = 0x11C;
constexpr uint32_t thread_cause = 0x120;
constexpr uint32_t thread_bad_address = 0x124;
constexpr uint32_t thread_trace = 0x130;
constexpr uint16_t flag_break = 1, flag_fault = 2;
constexpr int32_t list_end = -1;

constexpr const char* register_names[] = {"at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                          "t3", "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4",
                                          "s5", "s6", "s7", "t8", "t9", "gp", "sp", "s8", "ra"};
constexpr unsigned saved_register_count = std::size(register_names);
constexpr unsigned saved_a0 = 3, saved_a1 = 4, saved_sp = 26;
// Low word of saved register i.
constexpr uint32_t saved_register(unsigned i) { return 0x20 + 8 * i + 4; }

constexpr int32_t cause_allocation = -1;
constexpr uint32_t cheat_memory_dump = 0x08000000;

constexpr uint32_t fault_thread_id = 0;
constexpr int32_t fault_thread_priority = 255;
constexpr int32_t fault_queue_capacity = 8;
constexpr uint32_t event_cpu_fault = 12, event_cpu_break = 10;
constexpr uint32_t message_fault = 8, message_break = 2;
constexpr int32_t pi_manager_priority = 150;
constexpr int32_t pi_command_count = 8;
constexpr int32_t os_mesg_block = 1;
constexpr int32_t trace_words = 3;
constexpr int32_t trace_empty = -1;

constexpr int32_t lockup_unchecked = -1, lockup_none = 0, lockup_found = 1;
constexpr int32_t lockup_frames_per_page = 60;
constexpr int32_t text_left = 16, text_top = 32;
constexpr int32_t page_record = 0, page_history = 4, page_wrap = 5;
constexpr uint32_t page_lines = 16;

// The report file on the pak (at most 16 and 4 characters).
constexpr const char* report_name = "QUILLMOOR EPC";
constexpr const char* report_extension = "DUMP";
constexpr uint32_t name_field = 20, extension_field = 8;

bool in_rdram(uint32_t address, uint32_t size) {
    return address >= 0x80000000u && uint64_t{address} + size <= rdram_end;
}

void copy_bytes(uint8_t* rdram, uint32_t destination, uint32_t source, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) {
        recomp::write_u8(rdram, destination + i, recomp::read_u8(rdram, source + i));
    }
}

void zero_bytes(uint8_t* rdram, uint32_t destination, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) {
        recomp::write_u8(rdram, destination + i, 0);
    }
}

void place_string(uint8_t* rdram, uint32_t address, const char* text) {
    const size_t n = std::strlen(text);
    for (size_t i = 0; i <= n; ++i) {
        recomp::write_u8(rdram, address + static_cast<uint32_t>(i), static_cast<uint8_t>(text[i]));
    }
}

// No more thread records than this fit side by side in the game's console memory, so a
// list that runs longer has looped back on itself (damaged links), and its walk stops.
constexpr uint32_t max_thread_records = (rdram_end - 0x80000000u) / record_size;

// Calls visit on each thread of the list of all threads until it returns false.
template <typename Visit> void for_each_thread(uint8_t* rdram, recomp_context* ctx, Visit visit) {
    uint32_t t = recomp::call<uint32_t>(__osGetActiveQueue, rdram, ctx);
    for (uint32_t steps = 0; steps < max_thread_records && in_rdram(t, record_size) &&
                             recomp::read_s32(rdram, t + thread_priority) != list_end;
         ++steps) {
        const uint32_t next = recomp::read_u32(rdram, t + thread_all_next);
        if (!visit(t)) {
            return;
        }
        t = next;
    }
}

bool game_thread_priority(int32_t priority) { return priority >= 1 && priority <= 127; }

// The trace words as floats, where a thread record keeps its first float registers.
void store_trace_floats(uint8_t* rdram, uint32_t record) {
    for (int32_t i = 0; i < trace_words; ++i) {
        const auto offset = static_cast<uint32_t>(4 * i);
        recomp::write_f32(rdram, record + thread_trace + offset,
                          static_cast<float>(recomp::read_s32(rdram, object_stack_trace + offset)));
    }
}

// The object system's history ring, newest first. The ring's size is capped at the
// report's 128 entries, and an index outside the ring starts from its top.
void fill_history(uint8_t* rdram, recomp_context* ctx, uint32_t report) {
    const recomp::StackFrame frame(ctx, 8);
    const uint32_t index_at = frame.address(0), size_at = frame.address(4);
    const uint32_t ring = recomp::call<uint32_t>(func_80024594, rdram, ctx, index_at, size_at);
    int32_t index = recomp::read_s32(rdram, index_at);
    const int32_t size = recomp::read_s32(rdram, size_at);
    const int32_t count = std::clamp(size, 0, history_entries);
    for (int32_t n = 0; n < count; ++n) {
        index = index <= 0 || index > size ? size - 1 : index - 1;
        const uint32_t entry = ring + 2 * static_cast<uint32_t>(index);
        if (!in_rdram(entry, 2)) {
            return;
        }
        recomp::write_s16(rdram, report + report_history + 2 * static_cast<uint32_t>(n),
                          recomp::read_s16(rdram, entry));
    }
}

// Writes the report as a new file on the pak in port 0 (the result is not needed:
// nothing more can be done), then idles for good.
void write_report_and_idle(uint8_t* rdram, recomp_context* ctx, uint32_t report) {
    const recomp::StackFrame names(ctx, name_field + extension_field);
    place_string(rdram, names.address(0), report_name);
    place_string(rdram, names.address(name_field), report_extension);
    recomp::call(write_controller_pak_file, rdram, ctx, 0, -1, names.address(0), names.address(name_field), report,
                 report_size);
    recomp::call(game::external::pause_self, rdram, ctx);
}

// One line of the lock-up screen: the format is placed on the console stack for the
// debug text's formatter.
template <typename... Args> void print(uint8_t* rdram, recomp_context* ctx, const std::string& format, Args... args) {
    const recomp::StackFrame frame(ctx, static_cast<uint32_t>(format.size() + 1));
    place_string(rdram, frame.address(), format.c_str());
    recomp::call(render_printf, rdram, ctx, frame.address(), args...);
}

void print_trace(uint8_t* rdram, recomp_context* ctx) {
    bool heading = false;
    for (int32_t i = 0; i < trace_words; ++i) {
        const auto offset = static_cast<uint32_t>(4 * i);
        const int32_t value = recomp::read_s32(rdram, object_stack_trace + offset);
        if (value == trace_empty) {
            continue;
        }
        if (!heading) {
            print(rdram, ctx, "OBJECT TRACE\n");
            heading = true;
        }
        print(rdram, ctx, "%s %d\n", recomp::read_u32(rdram, lockup_trace_labels + offset), value);
    }
}

void print_record_page(uint8_t* rdram, recomp_context* ctx) {
    const uint32_t record = lockup_report_record;
    for (int32_t i = 0; i < trace_words; ++i) {
        const auto offset = static_cast<uint32_t>(4 * i);
        recomp::write_s32(rdram, object_stack_trace + offset,
                          do_trunc_w_s(recomp::read_f32(rdram, record + thread_trace + offset)));
    }
    const auto word = [&](uint32_t offset) { return recomp::read_u32(rdram, record + offset); };
    if (recomp::read_s32(rdram, record + thread_cause) == cause_allocation) {
        print(rdram, ctx, "ALLOC PC %08X\n", word(thread_pc));
        print(rdram, ctx, "SIZE %d TAG %08X\n", word(saved_register(saved_a0)), word(saved_register(saved_a1)));
        print_trace(rdram, ctx);
        return;
    }
    print(rdram, ctx, "THREAD %d PC %08X\n", word(thread_id), word(thread_pc));
    print(rdram, ctx, "CAUSE %08X SR %08X\n", word(thread_cause), word(thread_status));
    print(rdram, ctx, "BADVADDR %08X\n", word(thread_bad_address));
    print_trace(rdram, ctx);
    for (unsigned first = 0; first < saved_register_count; first += 3) {
        std::string format;
        uint32_t values[3] = {};
        for (unsigned i = first; i < std::min(first + 3, saved_register_count); ++i) {
            format += std::string(format.empty() ? "" : " ") + register_names[i] + " %08X";
            values[i - first] = word(saved_register(i));
        }
        print(rdram, ctx, format + "\n", values[0], values[1], values[2]);
    }
}

// Page n (1-3): line i shows stack words 48 (n - 1) + i, + 16 and + 32. Page 3's last
// column runs past the 128 stored words into the history copy that follows.
void print_stack_page(uint8_t* rdram, recomp_context* ctx, int32_t page) {
    const uint32_t first = 48 * static_cast<uint32_t>(page - 1);
    const auto word = [&](uint32_t k) { return recomp::read_u32(rdram, lockup_report_stack + 4 * k); };
    for (uint32_t i = 0; i < page_lines; ++i) {
        print(rdram, ctx, "%08X %08X %08X\n", word(first + i), word(first + i + 16), word(first + i + 32));
    }
}

void print_history_page(uint8_t* rdram, recomp_context* ctx) {
    const auto entry = [&](uint32_t line, uint32_t k) {
        return uint32_t{recomp::read_u16(rdram, lockup_report_history + 2 * (8 * line + k))};
    };
    for (uint32_t line = 0; line < page_lines; ++line) {
        print(rdram, ctx, "[%04X %04X %04X %04X %04X %04X %04X %04X]\n", entry(line, 0), entry(line, 1), entry(line, 2),
              entry(line, 3), entry(line, 4), entry(line, 5), entry(line, 6), entry(line, 7));
    }
}

} // namespace

// Creates and starts thread 0 (it runs at once and waits on its queue), then empties
// the trace.
RECOMP_FUNC void thread0_create(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("thread0_create", game::vram::thread0_create);
    recomp::call(game::external::os_create_thread, rdram, ctx, fault_thread, fault_thread_id, game::vram::thread0_Main,
                 0u, fault_thread, fault_thread_priority);
    recomp::call(game::external::os_start_thread, rdram, ctx, fault_thread);
    for (int32_t i = 0; i < trace_words; ++i) {
        recomp::write_s32(rdram, object_stack_trace + static_cast<uint32_t>(4 * i), trace_empty);
    }
}

// Thread 0's body: registers for the fault and break events, starts the cartridge I/O
// manager and waits; a message means a thread has stopped on a fault or a break.
RECOMP_FUNC void thread0_Main(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("thread0_Main", game::vram::thread0_Main);
    recomp::call(game::external::os_create_mesg_queue, rdram, ctx, fault_queue, fault_queue_messages,
                 fault_queue_capacity);
    recomp::call(game::external::os_set_event_mesg, rdram, ctx, event_cpu_fault, fault_queue, message_fault);
    recomp::call(game::external::os_set_event_mesg, rdram, ctx, event_cpu_break, fault_queue, message_break);
    recomp::call(game::external::os_create_pi_manager, rdram, ctx, pi_manager_priority, pi_command_queue,
                 pi_command_messages, pi_command_count);
    const recomp::StackFrame frame(ctx, 8);
    for (;;) {
        recomp::call(game::external::os_recv_mesg, rdram, ctx, fault_queue, frame.address(), os_mesg_block);
        recomp::call(enable_interupts_on_main, rdram, ctx);
        recomp::call(stop_all_threads_except_main, rdram, ctx);
        recomp::call(write_epc_data_to_cpak, rdram, ctx);
    }
}

// Sets the interrupt mask of the first thread of priority 0 (the idle thread).
RECOMP_FUNC void enable_interupts_on_main(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("enable_interupts_on_main", game::vram::enable_interupts_on_main);
    for_each_thread(rdram, ctx, [&](uint32_t t) {
        if (recomp::read_s32(rdram, t + thread_priority) != 0) {
            return true;
        }
        const uint32_t status = recomp::read_u32(rdram, t + thread_status);
        recomp::write_u32(rdram, t + thread_status, (status & ~0xFF01u) | 0x6C01u);
        return false;
    });
}

// Stops every thread of priority 1 to 127: the idle thread, thread 0 and the I/O
// manager keep running.
RECOMP_FUNC void stop_all_threads_except_main(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("stop_all_threads_except_main", game::vram::stop_all_threads_except_main);
    for_each_thread(rdram, ctx, [&](uint32_t t) {
        if (game_thread_priority(recomp::read_s32(rdram, t + thread_priority))) {
            recomp::call(game::external::os_stop_thread, rdram, ctx, t);
        }
        return true;
    });
}

// Writes the report of the first game thread stopped at a fault or a break, then
// idles for good (also when there is none).
RECOMP_FUNC void write_epc_data_to_cpak(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("write_epc_data_to_cpak", game::vram::write_epc_data_to_cpak);
    uint32_t stopped = 0;
    for_each_thread(rdram, ctx, [&](uint32_t t) {
        if (game_thread_priority(recomp::read_s32(rdram, t + thread_priority)) &&
            (recomp::read_u16(rdram, t + thread_flags) & (flag_break | flag_fault)) != 0) {
            stopped = t;
            return false;
        }
        return true;
    });
    if (stopped == 0) {
        recomp::call(game::external::pause_self, rdram, ctx);
        return;
    }
    store_trace_floats(rdram, stopped);
    const recomp::StackFrame frame(ctx, report_size);
    const uint32_t report = frame.address();
    zero_bytes(rdram, report, report_size);
    copy_bytes(rdram, report + report_record, stopped, record_size);
    const uint32_t sp = recomp::read_u32(rdram, stopped + saved_register(saved_sp));
    if (in_rdram(sp, stack_copy_size)) {
        copy_bytes(rdram, report + report_stack, sp, stack_copy_size);
    }
    fill_history(rdram, ctx, report);
    write_report_and_idle(rdram, ctx, report);
}

// (caller address, size, colour tag): with the memory-dump cheat on, writes a report
// of the allocation and halts the calling thread; otherwise returns at once.
RECOMP_FUNC void dump_memory_to_cpak(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("dump_memory_to_cpak", game::vram::dump_memory_to_cpak);
    const uint32_t caller = arg<uint32_t>(ctx, 0);
    const int32_t size = arg<int32_t>(ctx, 1);
    const uint32_t colour = arg<uint32_t>(ctx, 2);
    if ((recomp::call<uint32_t>(get_filtered_cheats, rdram, ctx) & cheat_memory_dump) == 0) {
        return;
    }
    const recomp::StackFrame frame(ctx, report_size);
    const uint32_t report = frame.address();
    zero_bytes(rdram, report, report_size);
    store_trace_floats(rdram, report);
    recomp::write_u64(rdram, report + saved_register(saved_a0) - 4, static_cast<uint64_t>(int64_t{size}));
    recomp::write_u32(rdram, report + saved_register(saved_a1), colour);
    recomp::write_u32(rdram, report + thread_pc, caller);
    recomp::write_s32(rdram, report + thread_cause, cause_allocation);
    fill_history(rdram, ctx, report);
    write_report_and_idle(rdram, ctx, report);
}

// (index 0-2, value): other indexes are ignored.
RECOMP_FUNC void update_object_stack_trace(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("update_object_stack_trace", game::vram::update_object_stack_trace);
    const int32_t index = arg<int32_t>(ctx, 0);
    if (index >= 0 && index < trace_words) {
        recomp::write_s32(rdram, object_stack_trace + static_cast<uint32_t>(4 * index), arg<int32_t>(ctx, 1));
    }
}

// () -> 1 when a report was found on the pak (read back, and the file deleted), else
// 0. The pak is looked at on the first call only.
RECOMP_FUNC void get_lockup_status(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_lockup_status", game::vram::get_lockup_status);
    int32_t state = recomp::read_s32(rdram, lockup_state);
    if (state != lockup_unchecked) {
        set_result(ctx, state);
        return;
    }
    state = lockup_none;
    recomp::write_s32(rdram, lockup_state, state);
    const recomp::StackFrame frame(ctx, report_size + name_field + extension_field + 8);
    const uint32_t buffer = frame.address(0);
    const uint32_t name = frame.address(report_size), extension = frame.address(report_size + name_field);
    const uint32_t number = frame.address(report_size + name_field + extension_field);
    place_string(rdram, name, report_name);
    place_string(rdram, extension, report_extension);
    if (recomp::call<int32_t>(get_si_device_status, rdram, ctx, 0) == 0 &&
        recomp::call<int32_t>(get_file_number, rdram, ctx, 0, name, extension, number) == 0 &&
        recomp::call<int32_t>(read_data_from_controller_pak, rdram, ctx, 0, recomp::read_s32(rdram, number), buffer,
                              report_size) == 0) {
        copy_bytes(rdram, lockup_report_record, buffer + report_record, record_size);
        copy_bytes(rdram, lockup_report_stack, buffer + report_stack, stack_copy_size);
        copy_bytes(rdram, lockup_report_history, buffer + report_history, history_copy_size);
        state = lockup_found;
        recomp::write_s32(rdram, lockup_state, state);
    }
    recomp::call(start_reading_controller_data, rdram, ctx, 0);
    if (state == lockup_found) {
        recomp::call(delete_file, rdram, ctx, 0, recomp::read_s32(rdram, number));
    }
    set_result(ctx, state);
}

// (frames elapsed): turns the page once more than 60 frames have gathered.
RECOMP_FUNC void mode_lockup(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mode_lockup", game::vram::mode_lockup);
    const int32_t frames = mips::add32(recomp::read_s32(rdram, lockup_frames), arg<int32_t>(ctx, 0));
    if (frames > lockup_frames_per_page) {
        recomp::write_s32(rdram, lockup_frames, 0);
        recomp::write_s32(rdram, lockup_page, mips::add32(recomp::read_s32(rdram, lockup_page), 1));
    } else {
        recomp::write_s32(rdram, lockup_frames, frames);
    }
}

// Queues one page of the report as debug text: 0 the record, 1-3 the stack, 4 the
// history; page 5 starts again at 0 and draws nothing.
RECOMP_FUNC void render_epc_lock_up_display(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("render_epc_lock_up_display", game::vram::render_epc_lock_up_display);
    recomp::call(set_render_printf_position, rdram, ctx, text_left, text_top);
    const int32_t page = recomp::read_s32(rdram, lockup_page);
    if (page == page_record) {
        print_record_page(rdram, ctx);
    } else if (page > page_record && page < page_history) {
        print_stack_page(rdram, ctx, page);
    } else if (page == page_history) {
        print_history_page(rdram, ctx);
    } else if (page == page_wrap) {
        recomp::write_s32(rdram, lockup_page, page_record);
    }
}

// () -> the stack pointer the function was called with.
RECOMP_FUNC void stack_pointer(uint8_t*, recomp_context* ctx) {
    const recomp::GameFunction tracked("stack_pointer", game::vram::stack_pointer);
    set_result(ctx, static_cast<uint32_t>(ctx->r29));
}
