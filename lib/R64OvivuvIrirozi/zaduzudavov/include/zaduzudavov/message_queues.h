// Console message queues (rings of 32-bit messages in RDRAM that threads block on)
// and the external-message queue through which host threads reach the console.
//
// Thread contract: the console-side calls (osCreateMesgQueue, osSendMesg, osJamMesg,
// osRecvMesg, the drains and waits, the idle loops) run on the baton holder or on the
// main thread before the first thread starts. enqueue_external_message* may be called
// from any host thread and never blocks. A message whose target is full and whose
// source asks for a retry is held on the console side and retried at every later
// drain; the idle loop then waits for new messages instead of spinning on it.
#pragma once

#include <cstdint>

#include "zaduzudavov/callbacks.h"
#include "zaduzudavov/threads.h"

namespace zaduzudavov {

namespace mesg_queue_record {
constexpr uint32_t receivers = 0x00; // thread queue of threads waiting for a message
constexpr uint32_t senders = 0x04;   // thread queue of threads waiting for room
constexpr uint32_t valid_count = 0x08;
constexpr uint32_t first = 0x0C;
constexpr uint32_t capacity = 0x10;
constexpr uint32_t buffer = 0x14;
} // namespace mesg_queue_record

constexpr int32_t os_mesg_block = 1;

void osCreateMesgQueue(uint8_t* rdram, PTR mq, PTR msg_buffer, int32_t count);
// 0, or -1 when not blocking and the queue is full (nothing stored).
int32_t osSendMesg(uint8_t* rdram, PTR mq, uint32_t msg, int32_t flag);
// As osSendMesg, but the message becomes the oldest one.
int32_t osJamMesg(uint8_t* rdram, PTR mq, uint32_t msg, int32_t flag);
// 0, or -1 when not blocking and the queue is empty. out 0: the message is dropped.
int32_t osRecvMesg(uint8_t* rdram, PTR mq, PTR out, int32_t flag);

// Any host thread: posts a message for the console side to deliver.
void enqueue_external_message(PTR mq, uint32_t msg, bool jam, bool retry);
void enqueue_external_message_src(PTR mq, uint32_t msg, bool jam, EventMessageSource source);
// Sets which sources retry when their target is full. Before any thread starts.
void set_message_queue_control(const MessageQueueControl& control);

// Delivers every pending and held message, without waiting.
void dequeue_external_messages(uint8_t* rdram);
// Waits for one new external message, then delivers it (after the held ones).
void wait_for_external_message(uint8_t* rdram);
// The same, waiting at most ms milliseconds for the new message.
void wait_for_external_message_timed(uint8_t* rdram, uint32_t ms);

// What host threads have handed the console and it has not yet taken in: external
// messages posted and not yet delivered, and co-processor tasks queued for the "SP Task
// Thread" and not yet finished (a task stops counting once its message is posted). A
// message held for want of room counts as delivered: only a console thread can make
// that room. A timer that has fallen due counts from when the timer thread posts its
// message. Any thread.
uint32_t work_in_flight();
// True when nothing is in flight and no thread is ready to run: called by a baton
// holder that has just let every readied thread of higher priority run (an idle loop
// after its yield), it means every other console thread is blocked and stays so until
// a host thread posts again. Baton holder only.
bool console_idle(uint8_t* rdram);

// Idle loops that stand in for the game's own: deliver, then let a readied thread of
// higher priority run. pause_self never returns.
[[noreturn]] void pause_self(uint8_t* rdram);
void yield_self(uint8_t* rdram);
void yield_self_1ms(uint8_t* rdram);

} // namespace zaduzudavov
