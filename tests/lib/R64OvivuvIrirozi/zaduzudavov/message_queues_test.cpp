/*
 * Checks message queues kept in emulated memory, both through the console calls and through
 * messages posted from outside. Outside messages first wait in a host list; a drain, a receive or
 * an idle wait then moves them into their target queue. One that finds its queue full is either
 * dropped or held for a later try, as its flag says. Held messages outlast a test, so the fixture
 * clears them when it ends.
 */
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/rdram_fixture.h"
#include "zaduzudavov/ultra.h"

namespace message_queues_test {

namespace {

using namespace zaduzudavov;

constexpr PTR mq = 0x80200000;
constexpr PTR buffer = 0x80200100;
constexpr PTR out = 0x80200200;

class MessageQueue : public ::testing::Test {
protected:
    MessageQueue() {
        set_main_thread();
        osCreateMesgQueue(rdram(), mq, buffer, 3);
    }
    ~MessageQueue() override {
        set_message_queue_control({});
        // Leave nothing held or pending for the next test.
        osCreateMesgQueue(rdram(), mq, buffer, 64);
        // The queue was just remade with 64 slots so that held messages find room in this drain.
        // At 4 bytes each they end at 0x80200200, exactly where the out word begins.
        dequeue_external_messages(rdram());
    }
    uint8_t* rdram() const { return memory_.get(); }
    uint32_t received() const { return memory_.read_u32(out); }

    test_support::Rdram memory_;
};

TEST_F(MessageQueue, JamIntoAnEmptyQueueTakesTheLastSlot) {
    EXPECT_EQ(osJamMesg(rdram(), mq, 0xAA, 0), 0);
    // A jam steps the first index back by one and wraps: from 0 in a queue of 3 it becomes 2,
    // which is byte offset 8.
    EXPECT_EQ(memory_.read_u32(buffer + 8), 0xAAu);
    EXPECT_EQ(memory_.read_u32(mq + mesg_queue_record::first), 2u);
    EXPECT_EQ(osRecvMesg(rdram(), mq, out, 0), 0);
    EXPECT_EQ(received(), 0xAAu);
}

TEST_F(MessageQueue, SendsStopAtCapacityAndReceivesConsumeInOrder) {
    for (uint32_t i = 1; i <= 3; ++i) {
        EXPECT_EQ(osSendMesg(rdram(), mq, i, 0), 0);
    }
    // With flag 0 a send to a full queue returns -1 at once and leaves the stored messages alone.
    EXPECT_EQ(osSendMesg(rdram(), mq, 4, 0), -1);
    EXPECT_EQ(memory_.read_u32(buffer + 0), 1u);
    EXPECT_EQ(memory_.read_u32(buffer + 8), 3u);
    EXPECT_EQ(osRecvMesg(rdram(), mq, 0, 0), 0); // consumed without being stored
    EXPECT_EQ(osRecvMesg(rdram(), mq, out, 0), 0);
    EXPECT_EQ(received(), 2u);
    EXPECT_EQ(osRecvMesg(rdram(), mq, out, 0), 0);
    EXPECT_EQ(received(), 3u);
    EXPECT_EQ(osRecvMesg(rdram(), mq, out, 0), -1);
}

TEST_F(MessageQueue, FullTargetDropsOrHoldsByTheSourceFlag) {
    MessageQueueControl control;
    // Only timer messages are held when the queue is full; the video source keeps its default and
    // loses them.
    control.requeue_if_blocked[static_cast<size_t>(EventMessageSource::Timer)] = true;
    set_message_queue_control(control);
    osCreateMesgQueue(rdram(), mq, buffer, 1);
    ASSERT_EQ(osSendMesg(rdram(), mq, 1, 0), 0);
    enqueue_external_message_src(mq, 0x400, false, EventMessageSource::Vi);
    enqueue_external_message_src(mq, 0x100, false, EventMessageSource::Timer);

    // The receive drains outside messages before it takes one out, so the single slot is still
    // occupied when both arrive.
    ASSERT_EQ(osRecvMesg(rdram(), mq, out, 0), 0); // both found it full
    EXPECT_EQ(received(), 1u);
    ASSERT_EQ(osRecvMesg(rdram(), mq, out, 0), 0); // the held timer message arrives now
    EXPECT_EQ(received(), 0x100u);
    EXPECT_EQ(osRecvMesg(rdram(), mq, out, 0), -1); // the video message was lost
}

TEST_F(MessageQueue, IdleWaitWithAHeldMessageWaitsForNewsInsteadOfSpinning) {
    osCreateMesgQueue(rdram(), mq, buffer, 1);
    ASSERT_EQ(osSendMesg(rdram(), mq, 1, 0), 0);
    enqueue_external_message(mq, 2, false, true);
    dequeue_external_messages(rdram()); // now held
    const auto before = std::chrono::steady_clock::now();
    wait_for_external_message_timed(rdram(), 30);
    // The held message cannot be delivered while the queue is full, so the wait should last its
    // full 30 ms. The limit of 25 leaves room for timer tolerance.
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(25));
    ASSERT_EQ(osRecvMesg(rdram(), mq, out, 0), 0);
    ASSERT_EQ(osRecvMesg(rdram(), mq, out, 0), 0);
    EXPECT_EQ(received(), 2u);
}

// Posted messages are work the console has not taken in until a drain or an idle wait
// delivers them; one held for want of room no longer counts.
TEST_F(MessageQueue, PostedMessagesAreInFlightUntilDeliveredOrHeld) {
    const uint32_t before = work_in_flight();
    osCreateMesgQueue(rdram(), mq, buffer, 1);
    enqueue_external_message(mq, 1, false, false);
    enqueue_external_message(mq, 2, false, true);
    EXPECT_EQ(work_in_flight(), before + 2);
    dequeue_external_messages(rdram()); // 1 delivered, 2 held
    // Both messages leave the count, although only the first is in the queue.
    EXPECT_EQ(work_in_flight(), before);
    enqueue_external_message(mq, 3, false, false);
    EXPECT_EQ(work_in_flight(), before + 1);
    // A posted message ends the wait, so the 1000 ms is only an upper limit. The queue still
    // contains message 1, and message 3 may not be held.
    wait_for_external_message_timed(rdram(), 1000); // found full: dropped
    EXPECT_EQ(work_in_flight(), before);
}

} // namespace

} // namespace message_queues_test
