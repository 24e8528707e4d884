// Functions this library calls that other modules provide, as replaceable slots: the
// console OS calls of the boot code, the fault watcher, the save memory, the controller
// paks, the clock and the audio interface; the console OS's interrupt mask; the compiler
// run time's 64-bit arithmetic; the lookup of a function by console address; and two
// host services that the program fills. The console OS and run-time slots start at the
// runtime's library-call routines, the lookup at this library's function table, the
// host services at the answer the game gets with no host behind them. Set before any
// console thread runs; read-only after.
#pragma once

#include "recomp.h"
#include "recomp/abi.h"

namespace game::external {

// Console OS calls of the boot code and the fault watcher, with the SDK's arguments.
extern recomp_func_ptr os_initialize;        // ()
extern recomp_func_ptr os_create_thread;     // (thread, id, entry, argument, stack top, priority)
extern recomp_func_ptr os_start_thread;      // (thread)
extern recomp_func_ptr os_stop_thread;       // (thread)
extern recomp_func_ptr os_set_thread_pri;    // (thread or 0 for the caller, priority)
extern recomp_func_ptr os_create_mesg_queue; // (queue, message buffer, count)
extern recomp_func_ptr os_recv_mesg;         // (queue, message address or 0, flag) -> 0 or -1
extern recomp_func_ptr os_set_event_mesg;    // (event, queue, message)
extern recomp_func_ptr os_create_pi_manager; // (priority, command queue, messages, count)
extern recomp_func_ptr rmon_printf;          // (format, ...): the debug monitor's print
// () never returns: the calling thread idles for good while others run.
extern recomp_func_ptr pause_self;

// The console SDK's save-memory, controller-pak and motor calls of the game flow, with
// the SDK's arguments; each starts at the runtime's library-call routine. Results: 0
// for success, else the SDK's error code (the runtime answers -1 for a refused range).
extern recomp_func_ptr os_eeprom_probe;      // (queue) -> EEPROM type, 0 for none
extern recomp_func_ptr os_eeprom_long_read;  // (queue, first block, buffer, bytes)
extern recomp_func_ptr os_eeprom_long_write; // (queue, first block, buffer, bytes)
extern recomp_func_ptr os_pfs_is_plug;       // (queue, address of the port-pattern byte)
extern recomp_func_ptr os_pfs_init;          // (queue, pak record, port)
extern recomp_func_ptr os_motor_init;        // (queue, pak record, port)
extern recomp_func_ptr os_motor_start;       // (pak record)
extern recomp_func_ptr os_motor_stop;        // (pak record)
extern recomp_func_ptr os_pfs_free_blocks;   // (pak record, address of the free byte count)
extern recomp_func_ptr os_pfs_num_files;     // (pak record, address of the entry count, address of the used count)
// (pak record, company code, game code, name codes, extension codes, file number address)
extern recomp_func_ptr os_pfs_find_file;
extern recomp_func_ptr os_pfs_file_state; // (pak record, file number, state record)
// (pak record, company code, game code, name codes, extension codes, bytes, file number address)
extern recomp_func_ptr os_pfs_allocate_file;
extern recomp_func_ptr os_pfs_read_write_file; // (pak record, file number, 0 read / 1 write, offset, bytes, buffer)
// (pak record, company code, game code, name codes, extension codes)
extern recomp_func_ptr os_pfs_delete_file;
extern recomp_func_ptr os_pfs_checker;          // (pak record)
extern recomp_func_ptr os_cont_start_read_data; // (queue)
// The console OS's clock, which the main game thread restarts every frame; starts at
// the runtime's library call.
extern recomp_func_ptr os_set_time; // (high word, low word)

// Host service the program fills: the mods' UI callbacks, run once a frame by the main
// game thread with no UI context open (until filled, none run).
extern recomp_func_ptr run_ui_callbacks; // ()

// The audio interface, as the audio manager calls it.
extern recomp_func_ptr os_ai_set_frequency;   // (rate) -> the rate set
extern recomp_func_ptr os_ai_set_next_buffer; // (buffer, bytes): queues a block of stereo samples
extern recomp_func_ptr os_ai_get_length;      // () -> bytes still queued for output

extern recomp_func_ptr os_disable_int; // () -> previous interrupt mask
extern recomp_func_ptr os_restore_int; // (mask from os_disable_int)

// x = a0:a1, y = a2:a3, result in v0:v1; a zero divisor gives quotient 0, remainder x.
extern recomp_func_ptr ull_div; // unsigned x / y
extern recomp_func_ptr ull_rem; // unsigned x mod y
extern recomp_func_ptr ll_div;  // signed x / y, toward zero
extern recomp_func_ptr ll_mul;  // low 64 bits of x * y

// The host function at a console address, or null when none is registered there.
using FunctionLookup = recomp_func_ptr (*)(uint32_t vram);
extern FunctionLookup lookup_function;

// The game function at a console address that a record holds (a filter's handler or
// control, a player's handler, a DMA maker or callback), through lookup_function. An
// address with no function is fatal, as the runtime's lookup is: "Failed to find
// function at 0x%08X\n" on standard error and exit status 1.
recomp_func_ptr function_at(uint32_t vram);

// Calls the game function at `vram` by the o32 rules, as recomp::call does.
template <typename R = void, typename... Args>
R call_at(uint32_t vram, uint8_t* rdram, recomp_context* ctx, Args... args) {
    return recomp::call<R>(function_at(vram), rdram, ctx, args...);
}

// Host service the program fills: the application's beat of the playing music, () ->
// f0 = the phase of the current beat, 0 up to but not including 1 (-1.0: none, the
// answer until filled).
extern recomp_func_ptr music_animation_fraction;

} // namespace game::external
