/*
 * Implements the console's message queues on records in console memory, plus a host-side queue
 * through which other threads reach them. Host threads never touch the records: they post to
 * external_messages, and the running console thread delivers those messages whenever it sends,
 * receives or waits. Delivering, sending or receiving can make a blocked console thread runnable,
 * and check_running_queue afterwards lets the scheduler act on it. work_count follows posted
 * messages and co-processor tasks so that console_idle can tell when nothing is pending.
 */
#include "zaduzudavov/message_queues.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

#include <blockingconcurrentqueue.h>

#include "console_memory.h"
#include "exit_gate.h"
#include "work_in_flight.h"
#include "zaduzudavov/game_status.h"

namespace zaduzudavov {

namespace {

using detail::load_u32;
using detail::store_u32;

// jam puts the message at the front of its target; retry keeps it for a later delivery when the
// target is full, where it would otherwise be dropped.
struct QueuedMessage {
    PTR target;
    uint32_t message;
    bool jam;
    bool retry;
};

moodycamel::BlockingConcurrentQueue<QueuedMessage> external_messages{192};
// Bit n is set when messages from the event source with value n are to be retried.
std::atomic<uint64_t> requeue_enabled{0};
// Messages whose target was full, oldest first; touched only by the baton holder.
std::vector<QueuedMessage> held_messages;
// External messages posted and not yet delivered (or held), plus the co-processor
// tasks not yet finished.
std::atomic<int32_t> work_count{0};

int32_t field(uint8_t* rdram, PTR mq, uint32_t offset) { return static_cast<int32_t>(load_u32(rdram, mq + offset)); }
void set_field(uint8_t* rdram, PTR mq, uint32_t offset, int32_t value) {
    store_u32(rdram, mq + offset, static_cast<uint32_t>(value));
}

bool is_full(uint8_t* rdram, PTR mq) {
    // A queue created with capacity 0 counts as full from the start, so the modulo in put_message
    // never divides by zero.
    return field(rdram, mq, mesg_queue_record::valid_count) >= field(rdram, mq, mesg_queue_record::capacity);
}
bool is_empty(uint8_t* rdram, PTR mq) { return field(rdram, mq, mesg_queue_record::valid_count) == 0; }

// The queue has room.
void put_message(uint8_t* rdram, PTR mq, uint32_t msg, bool jam) {
    const int32_t capacity = field(rdram, mq, mesg_queue_record::capacity);
    const int32_t count = field(rdram, mq, mesg_queue_record::valid_count);
    int32_t first = field(rdram, mq, mesg_queue_record::first);
    int32_t slot;
    if (jam) {
        // Adding the capacity first keeps the remainder from going negative: with capacity 4 and
        // first 0 the message goes to slot 3, which becomes the new first.
        first = (first + capacity - 1) % capacity;
        set_field(rdram, mq, mesg_queue_record::first, first);
        slot = first;
    } else {
        // Wraps around the ring: with capacity 4, first 3 and two messages waiting, the new one
        // goes to slot 1.
        slot = (first + count) % capacity;
    }
    store_u32(rdram, load_u32(rdram, mq + mesg_queue_record::buffer) + 4u * static_cast<uint32_t>(slot), msg);
    set_field(rdram, mq, mesg_queue_record::valid_count, count + 1);
    const PTR receivers = mq + mesg_queue_record::receivers;
    if (!thread_queue_empty(rdram, receivers)) {
        // Only makes one receiver runnable. The switch, if any, comes when the caller runs
        // check_running_queue.
        schedule_running_thread(rdram, thread_queue_pop(rdram, receivers));
    }
}

// Delivers the held messages and then batch, in order; what still finds its target
// full is held again (when it may retry) in the same order.
void deliver(uint8_t* rdram, std::vector<QueuedMessage>&& batch) {
    std::vector<QueuedMessage> pending;
    // Emptying held_messages first lets the loop refill it, and putting the older messages ahead
    // of the batch keeps their order.
    pending.swap(held_messages);
    pending.insert(pending.end(), batch.begin(), batch.end());
    for (const QueuedMessage& message : pending) {
        if (!is_full(rdram, message.target)) {
            put_message(rdram, message.target, message.message, message.jam);
        } else if (message.retry) {
            held_messages.push_back(message);
        }
    }
}

int32_t send(uint8_t* rdram, PTR mq, uint32_t msg, int32_t flag, bool jam) {
    // Other threads cannot block on a console queue, so their message is posted and 0 returned
    // before it is known whether the target has room.
    if (!is_game_thread()) {
        enqueue_external_message(mq, msg, jam, false);
        return 0;
    }
    dequeue_external_messages(rdram);
    int32_t result = 0;
    // Tested again after each wake-up, because another thread may have taken the free slot before
    // this one ran.
    while (is_full(rdram, mq)) {
        if (flag != os_mesg_block || this_thread() == 0) {
            result = -1;
            break;
        }
        thread_queue_insert(rdram, mq + mesg_queue_record::senders, this_thread());
        run_next_thread_and_wait(rdram);
    }
    if (result == 0) {
        put_message(rdram, mq, msg, jam);
    }
    // Needed even when the send failed, since delivering the external messages may have made a
    // thread runnable.
    check_running_queue(rdram);
    return result;
}

} // namespace

void osCreateMesgQueue(uint8_t* rdram, PTR mq, PTR msg_buffer, int32_t count) {
    set_field(rdram, mq, mesg_queue_record::receivers, 0);
    set_field(rdram, mq, mesg_queue_record::senders, 0);
    set_field(rdram, mq, mesg_queue_record::valid_count, 0);
    set_field(rdram, mq, mesg_queue_record::first, 0);
    set_field(rdram, mq, mesg_queue_record::capacity, count);
    store_u32(rdram, mq + mesg_queue_record::buffer, msg_buffer);
}

int32_t osSendMesg(uint8_t* rdram, PTR mq, uint32_t msg, int32_t flag) { return send(rdram, mq, msg, flag, false); }

int32_t osJamMesg(uint8_t* rdram, PTR mq, uint32_t msg, int32_t flag) { return send(rdram, mq, msg, flag, true); }

int32_t osRecvMesg(uint8_t* rdram, PTR mq, PTR out, int32_t flag) {
    dequeue_external_messages(rdram);
    int32_t result = 0;
    while (is_empty(rdram, mq)) {
        if (flag != os_mesg_block || this_thread() == 0) {
            result = -1;
            break;
        }
        thread_queue_insert(rdram, mq + mesg_queue_record::receivers, this_thread());
        run_next_thread_and_wait(rdram);
    }
    if (result == 0) {
        const int32_t capacity = field(rdram, mq, mesg_queue_record::capacity);
        const int32_t first = field(rdram, mq, mesg_queue_record::first);
        // With a null out the message is still removed, but its value is discarded.
        if (out != 0) {
            const PTR buffer = load_u32(rdram, mq + mesg_queue_record::buffer);
            store_u32(rdram, out, load_u32(rdram, buffer + 4u * static_cast<uint32_t>(first)));
        }
        // Wraps the read position: with capacity 4 it goes from 3 back to 0.
        set_field(rdram, mq, mesg_queue_record::first, (first + 1) % capacity);
        set_field(rdram, mq, mesg_queue_record::valid_count, field(rdram, mq, mesg_queue_record::valid_count) - 1);
        const PTR senders = mq + mesg_queue_record::senders;
        // The freed slot lets one blocked sender run; it checks for room again itself.
        if (!thread_queue_empty(rdram, senders)) {
            schedule_running_thread(rdram, thread_queue_pop(rdram, senders));
        }
    }
    check_running_queue(rdram);
    return result;
}

void enqueue_external_message(PTR mq, uint32_t msg, bool jam, bool retry) {
    work_count.fetch_add(1); // before it can be taken, so the count never runs below
    external_messages.enqueue({mq, msg, jam, retry});
}

void enqueue_external_message_src(PTR mq, uint32_t msg, bool jam, EventMessageSource source) {
    // The retry choice is fixed when the message is posted, so later control changes do not affect
    // messages already queued.
    const bool retry = (requeue_enabled.load() >> static_cast<uint32_t>(source)) & 1u;
    enqueue_external_message(mq, msg, jam, retry);
}

void set_message_queue_control(const MessageQueueControl& control) {
    // Clears the low seven bits and keeps the higher ones. If only entry 2 is set, the low bits
    // become 0x04.
    uint64_t bits = requeue_enabled.load() & ~uint64_t{0x7F};
    for (size_t i = 0; i < event_message_source_count; ++i) {
        if (control.requeue_if_blocked[i]) {
            bits |= uint64_t{1} << i;
        }
    }
    requeue_enabled.store(bits);
}

void dequeue_external_messages(uint8_t* rdram) {
    park_if_exiting(); // every send and receive starts here
    std::vector<QueuedMessage> batch;
    QueuedMessage message;
    while (external_messages.size_approx() > 0 && external_messages.try_dequeue(message)) {
        batch.push_back(message);
    }
    // Held messages are tried again here even when nothing new has arrived, as their target may
    // have room by now.
    if (!batch.empty() || !held_messages.empty()) {
        const auto taken = static_cast<int32_t>(batch.size());
        deliver(rdram, std::move(batch));
        // Lowered only after delivery, so console_idle does not see zero before the receivers are
        // runnable. Messages that end up held or dropped are taken off as well.
        work_count.fetch_sub(taken);
    }
}

// The wait looks at the exit flag between slices, so an idle thread parks soon after
// the exit even when no message comes, rather than staying blocked on the queue.
void wait_for_external_message(uint8_t* rdram) {
    QueuedMessage message;
    detail::leave_for_wait();
    bool received = false;
    while (!(received = external_messages.wait_dequeue_timed(message, detail::exit_poll_interval)) && !has_exited()) {
    }
    detail::back_from_wait(); // a console thread parks here once exiting
    if (received) {
        deliver(rdram, {message});
        work_count.fetch_sub(1);
    }
}

void wait_for_external_message_timed(uint8_t* rdram, uint32_t ms) {
    QueuedMessage message;
    detail::leave_for_wait();
    const bool received = external_messages.wait_dequeue_timed(message, std::chrono::milliseconds(ms));
    // Comes before deliver, which touches console memory: while exiting, a console thread has to
    // park here and not write to it.
    detail::back_from_wait();
    if (received) {
        deliver(rdram, {message});
        work_count.fetch_sub(1);
    }
}

uint32_t work_in_flight() { return static_cast<uint32_t>(std::max(work_count.load(), 0)); }

// Held messages are not counted, so a full target with messages waiting for it does not keep the
// console from being idle.
bool console_idle(uint8_t* rdram) { return work_in_flight() == 0 && thread_queue_empty(rdram, run_queue); }

namespace detail {
void count_work(int32_t delta) { work_count.fetch_add(delta); }
} // namespace detail

// Never returns; the thread goes on delivering messages and giving way to others until it parks at
// exit.
void pause_self(uint8_t* rdram) {
    for (;;) {
        wait_for_external_message(rdram);
        check_running_queue(rdram);
    }
}

// Blocks until one external message arrives or the exit comes, then lets the scheduler choose who
// runs.
void yield_self(uint8_t* rdram) {
    wait_for_external_message(rdram);
    check_running_queue(rdram);
}

// Like yield_self, but goes on after about a millisecond even when no message has come.
void yield_self_1ms(uint8_t* rdram) {
    wait_for_external_message_timed(rdram, 1);
    check_running_queue(rdram);
}

} // namespace zaduzudavov
