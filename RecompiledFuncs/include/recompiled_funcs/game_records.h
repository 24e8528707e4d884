// Layouts of the game's records in console memory: field offsets (bytes from the
// record's start) and sizes, named once for the game code and the test fixtures.
// Each record has its own namespace; later subsystems add theirs here.
#pragma once

#include <cstdint>

namespace game::records {

// ScTask: a task for the scheduler (graphics or audio). The words +0x10 to +0x4F are
// the console's OSTask that the scheduler hands to the console OS.
namespace sc_task {
constexpr uint32_t next = 0x00;        // next task in the scheduler's list
constexpr uint32_t state = 0x04;       // state bits below, owned by the scheduler
constexpr uint32_t flags = 0x08;       // flag bits below
constexpr uint32_t framebuffer = 0x0C; // framebuffer the task draws into
constexpr uint32_t os_task = 0x10;     // the OSTask
constexpr uint32_t type = 0x10;        // 1 graphics, 2 audio
constexpr uint32_t os_flags = 0x14;
constexpr uint32_t ucode_boot = 0x18;
constexpr uint32_t ucode_boot_size = 0x1C;
constexpr uint32_t ucode = 0x20;
constexpr uint32_t ucode_size = 0x24;
constexpr uint32_t ucode_data = 0x28;
constexpr uint32_t ucode_data_size = 0x2C;
constexpr uint32_t dram_stack = 0x30;
constexpr uint32_t dram_stack_size = 0x34;
constexpr uint32_t output_buff = 0x38;     // FIFO output buffer
constexpr uint32_t output_buff_end = 0x3C; // its end (the scheduler reads a 64-bit size there)
constexpr uint32_t data_ptr = 0x40;        // display list or command list
constexpr uint32_t data_size = 0x44;
constexpr uint32_t yield_data_ptr = 0x48;
constexpr uint32_t yield_data_size = 0x4C;
constexpr uint32_t reply_queue = 0x50; // OSMesgQueue of the owner
constexpr uint32_t reply_message = 0x54;
constexpr uint32_t reply_as_given = 0x68; // send +0x54 even when 0; no reply when abandoned
constexpr uint32_t size = 112;

constexpr uint32_t type_graphics = 1;
constexpr uint32_t type_audio = 2;

// flags
constexpr uint32_t needs_rdp = 0x01;
constexpr uint32_t needs_rsp = 0x02;
constexpr uint32_t dram_dlist = 0x04; // RSP and RDP exchange commands through a FIFO
constexpr uint32_t parallel_task = 0x10;
constexpr uint32_t last_task = 0x20; // the last task of a frame
constexpr uint32_t type_mask = 0x07;

// state
constexpr uint32_t state_needs_rdp = 0x01;
constexpr uint32_t state_needs_rsp = 0x02;
constexpr uint32_t state_yield = 0x10;
constexpr uint32_t state_yielded = 0x20;
} // namespace sc_task

// ScMessage: a message record whose address the scheduler sends to its clients.
namespace sc_message {
constexpr uint32_t type = 0x00; // u16: 1 retrace, 4 pre-NMI
constexpr uint32_t size = 32;
constexpr uint16_t type_retrace = 1;
constexpr uint16_t type_pre_nmi = 4;
} // namespace sc_message

// ScClient: a client of the scheduler, owned by the client.
namespace sc_client {
constexpr uint32_t kind = 0x00; // byte: 1 every second retrace, 2 every retrace, other never
constexpr uint32_t next = 0x04;
constexpr uint32_t queue = 0x08;
constexpr uint32_t size = 12;
constexpr uint8_t kind_audio = 1;
constexpr uint8_t kind_video = 2;
} // namespace sc_client

// ScScheduler: the scheduler with its queues and thread.
namespace sc_scheduler {
constexpr uint32_t retrace_message = 0x000; // ScMessage
constexpr uint32_t pre_nmi_message = 0x020; // ScMessage
constexpr uint32_t interrupt_queue = 0x040; // OSMesgQueue, 8 messages
constexpr uint32_t interrupt_buffer = 0x058;
constexpr uint32_t command_queue = 0x078; // OSMesgQueue, 8 messages
constexpr uint32_t command_buffer = 0x090;
constexpr uint32_t queue_capacity = 8;
constexpr uint32_t thread = 0x0B0; // OSThread_t, 432 bytes
constexpr uint32_t clients = 0x260;
constexpr uint32_t audio_head = 0x264;
constexpr uint32_t gfx_head = 0x268;
constexpr uint32_t audio_tail = 0x26C;
constexpr uint32_t gfx_tail = 0x270;
constexpr uint32_t rsp_task = 0x274;       // running on the RSP, 0 when free
constexpr uint32_t rdp_task = 0x278;       // running on the RDP, 0 when free
constexpr uint32_t held_reply = 0x27C;     // last task of a frame whose reply waits
constexpr uint32_t frame_retraces = 0x280; // retraces since the last frame reply
constexpr uint32_t audio_pending = 0x284;
constexpr uint32_t size = 0x288;
} // namespace sc_scheduler

// The console's 80-byte video-interface mode record: the fields the game patches.
namespace vi_mode {
constexpr uint32_t width = 0x08;
constexpr uint32_t x_scale = 0x20; // 0x400 = 1.0
constexpr uint32_t field0_origin = 0x28;
constexpr uint32_t field0_v_start = 0x30; // start line << 16 | end line
constexpr uint32_t field1_origin = 0x3C;
constexpr uint32_t field1_v_start = 0x44;
constexpr uint32_t size = 80;
} // namespace vi_mode

} // namespace game::records
