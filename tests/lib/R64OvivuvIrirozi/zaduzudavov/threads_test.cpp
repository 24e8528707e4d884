/*
 * Tests console thread scheduling at three levels: priority queues kept in console memory, whole
 * threads that hand the processor to one another, and message queues that block and wake those
 * threads. The queue tests write thread records by hand and call the queue functions directly. The
 * scheduling tests run a scenario inside a root console thread, and thread bodies are host
 * functions looked up by entry address. Most scenarios log their steps as they run, and the log is
 * compared once the root has signalled the end.
 */
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/rdram_fixture.h"
#include "test_support/wait.h"
#include "zaduzudavov/ultra.h"

namespace threads_test {

// An exception cannot pass through a frame that the unwinder has no information for. The two tests
// that use this helper expect a thread ended beneath such a frame to be parked instead of unwound.
extern "C" void call_without_unwind_info(void (*fn)(void*), void* arg);

namespace {

using namespace zaduzudavov;
using test_support::wait_until;

// Records lie 0x40 bytes apart, so record(3) is 0x801000C0. Index 0 is the root thread in the
// scheduling tests.
constexpr PTR record(int index) { return 0x80100000u + static_cast<PTR>(index) * 0x40u; }
constexpr PTR message_queue_head = 0x80200000;

// ---- Thread queues on their own -----------------------------------------------------
class ThreadQueue : public ::testing::Test {
protected:
    // Only the priority is filled in, as the insertion order depends on nothing else that these
    // tests set. A negative priority is stored as its 32-bit pattern, so -1 becomes 0xFFFFFFFF.
    void make(int index, int32_t priority) {
        memory_.write_u32(record(index) + thread_record::priority, static_cast<uint32_t>(priority));
    }
    // Popping until the queue is empty also leaves the records unlinked, so a test can insert them
    // again into another queue.
    std::vector<PTR> drain(PTR queue) {
        std::vector<PTR> order;
        while (!thread_queue_empty(memory_.get(), queue)) {
            order.push_back(thread_queue_pop(memory_.get(), queue));
        }
        return order;
    }
    test_support::Rdram memory_;
};

TEST_F(ThreadQueue, EqualPrioritiesComeOutNewestFirstAndHigherPriorityAhead) {
    // The run queue and a message queue's waiting list must follow the same ordering rules.
    for (const PTR queue : {run_queue, message_queue_head}) {
        SCOPED_TRACE(queue);
        for (int i = 0; i < 3; ++i) {
            make(i, 10);
            thread_queue_insert(memory_.get(), queue, record(i));
        }
        make(3, 11);
        thread_queue_insert(memory_.get(), queue, record(3));
        // A queued record holds the address of the queue it is on; popping it sets the field back
        // to 0, as checked after the drain.
        EXPECT_EQ(memory_.read_u32(record(3) + thread_record::queue), queue);
        EXPECT_EQ(drain(queue), (std::vector<PTR>{record(3), record(2), record(1), record(0)}));
        EXPECT_EQ(memory_.read_u32(record(0) + thread_record::queue), 0u);
    }
}

TEST_F(ThreadQueue, PrioritiesCompareSigned) {
    // Read as unsigned, -1 would be 0xFFFFFFFF and come out ahead of 1.
    make(0, -1);
    make(1, 1);
    thread_queue_insert(memory_.get(), message_queue_head, record(0));
    thread_queue_insert(memory_.get(), message_queue_head, record(1));
    EXPECT_EQ(drain(message_queue_head), (std::vector<PTR>{record(1), record(0)}));
}

TEST_F(ThreadQueue, RemovalUnlinksOnlyThatThread) {
    for (int i = 0; i < 3; ++i) {
        make(i, 30 - i);
        thread_queue_insert(memory_.get(), message_queue_head, record(i));
    }
    // Record 4 is never inserted, so removing it must report false and leave the three queued
    // records alone.
    make(4, 5);
    EXPECT_FALSE(thread_queue_remove(memory_.get(), message_queue_head, record(4)));
    // Address 0 stands for no queue: the call reports false although record 1 is queued elsewhere.
    EXPECT_FALSE(thread_queue_remove(memory_.get(), 0, record(1)));
    EXPECT_TRUE(thread_queue_remove(memory_.get(), message_queue_head, record(1)));
    // Taking out the middle record must leave the head in place and join record 0 to record 2,
    // which the drain then follows.
    EXPECT_EQ(thread_queue_peek(memory_.get(), message_queue_head), record(0));
    EXPECT_EQ(drain(message_queue_head), (std::vector<PTR>{record(0), record(2)}));
}

// ---- Console threads running ------------------------------------------------------
// Entry addresses name host functions through this table; the root thread (lowest
// priority, started by the test thread acting as the boot code) runs the scenario.
std::mutex functions_mutex;
// Filled by the test thread and by running scenarios and read by starting threads, each on its own
// host thread, so access goes through functions_mutex.
std::map<uint64_t, std::function<void(uint8_t*)>> functions;

// Copies the body out under the lock and calls it after unlocking. A body may call create, which
// takes the same non-recursive mutex, and may block for a long time. An entry that was never
// registered makes at() throw.
void run_function(uint8_t* rdram, uint64_t entry, uint64_t, uint64_t) {
    std::function<void(uint8_t*)> body;
    {
        std::lock_guard lock(functions_mutex);
        body = functions.at(entry);
    }
    body(rdram);
}

// Runs console threads on behalf of a test. The two semaphores pass control between the test
// thread and the root: one says that the scenario is over, the other lets the root end during
// teardown.
class ConsoleThreads : public ::testing::Test {
protected:
    void SetUp() override {
        set_thread_function_runner(run_function);
        set_main_thread();
        init_thread_cleanup();
    }
    void TearDown() override {
        // Every console thread still alive is blocked or the quiet root: end them all
        // from here, then let the root leave its host wait.
        for (const PTR t : created_) {
            // Threads that a scenario destroyed itself are still listed in created_, so their
            // records get a second call here.
            osDestroyThread(rdram(), t);
        }
        // The root waits on a host semaphore, not in a console call, so it needs this release
        // before it can throw and unwind.
        root_release_.release();
        // The cleaner joins each thread once it has unwound and queued itself.
        EXPECT_TRUE(wait_until([] { return live_console_threads() == 0; })) << live_console_threads();
        // The cleaner does the joining, so it has to keep running until the live count has reached
        // zero.
        join_thread_cleaner_thread();
        std::lock_guard lock(functions_mutex);
        functions.clear();
    }
    // The parked count covers the whole process, so the value from before this test is subtracted
    // to leave out threads parked by earlier ones.
    uint32_t parked_now() const { return parked_console_threads() - parked_before_; }

    uint8_t* rdram() const { return memory_.get(); }

    // The index picks the record, id, entry and stack, so it must be unique within a test. Index 2
    // gets entry 0x80300008 and stack top 0x803FE000. The body is registered before the thread is
    // created, and the thread does not run until osStartThread.
    void create(int index, int32_t priority, std::function<void(uint8_t*)> body) {
        const PTR entry = 0x80300000u + static_cast<PTR>(index) * 4u;
        {
            std::lock_guard lock(functions_mutex);
            functions[entry] = std::move(body);
        }
        osCreateThread(rdram(), record(index), static_cast<uint32_t>(index), entry, 0, 0x80400000u - index * 0x1000u,
                       priority);
        created_.push_back(record(index));
    }

    // Runs scenario on a root console thread of the given priority and returns once
    // the scenario is over (every other thread blocked or finished).
    void run_as_root(int32_t priority, std::function<void(uint8_t*)> scenario) {
        // After signalling, the root blocks in a host wait without giving up the console
        // processor. Threads that are merely ready therefore stay where they are while the test
        // thread checks the results.
        create(0, priority, [this, scenario](uint8_t* memory) {
            scenario(memory);
            scenario_done_.release();
            root_release_.acquire();
            throw thread_terminated{}; // teardown has destroyed this thread already
        });
        osStartThread(rdram(), record(0));
        // Blocking here keeps the test thread away from the fixture while the scenario is using
        // it.
        scenario_done_.acquire();
    }

    void log(const std::string& step) {
        std::lock_guard lock(log_mutex_);
        log_.push_back(step);
    }
    // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
    std::vector<std::string> logged() {
        std::lock_guard lock(log_mutex_);
        return log_;
    }

    test_support::Rdram memory_;
    // Has no lock: the test thread adds the root before starting it, and then waits while the
    // scenario adds the others.
    std::vector<PTR> created_;
    std::binary_semaphore scenario_done_{0};
    std::binary_semaphore root_release_{0};
    std::mutex log_mutex_;
    std::vector<std::string> log_;
    // Read when the fixture is constructed, before the test can park anything.
    const uint32_t parked_before_ = parked_console_threads();
};

TEST_F(ConsoleThreads, CreatedThreadWaitsWithItsRecordFilled) {
    run_as_root(10, [this](uint8_t* memory) {
        create(1, 7, [](uint8_t*) {});
        EXPECT_EQ(osGetThreadPri(memory, record(1)), 7);
        EXPECT_EQ(osGetThreadId(memory, record(1)), 1u);
        // Thread address 0 means the calling thread, here the root with priority 10.
        EXPECT_EQ(osGetThreadPri(memory, 0), 10);
        // The stack pointer starts 16 bytes below the given top: 0x803FF000 - 16 = 0x803FEFF0.
        EXPECT_EQ(recomp::read_u32(memory, record(1) + thread_record::sp), 0x80400000u - 0x1000u - 16u);
        EXPECT_EQ(recomp::read_u16(memory, record(1) + thread_record::state), thread_state_created);
        EXPECT_EQ(this_thread(), record(0));
    });
    // The test thread is not a console thread, so it has no record address of its own.
    EXPECT_EQ(this_thread(), 0u);
    EXPECT_TRUE(is_main_thread());
}

TEST_F(ConsoleThreads, StartOfHigherPrioritySwitchesBeforeReturnEqualDoesNot) {
    run_as_root(10, [this](uint8_t* memory) {
        create(1, 20, [this](uint8_t* m) {
            log("high runs");
            osStopThread(m, 0);
        });
        create(2, 10, [this](uint8_t* m) {
            log("equal runs");
            osStartThread(m, record(0)); // readies the root without a switch
            // This stop is what hands the processor back; the root then continues from its own
            // osStopThread.
            osStopThread(m, 0);
        });
        osStartThread(memory, record(1));
        log("after high start");
        osStartThread(memory, record(2));
        log("after equal start");
        osStopThread(memory, 0); // leaves the processor to the equal thread
        log("root again");
    });
    EXPECT_EQ(logged(), (std::vector<std::string>{"high runs", "after high start", "after equal start", "equal runs",
                                                  "root again"}));
}

TEST_F(ConsoleThreads, PriorityChanges) {
    run_as_root(10, [this](uint8_t* memory) {
        create(1, 5, [this](uint8_t* m) {
            log("low runs");
            osStopThread(m, 0);
        });
        osStartThread(memory, record(1));
        osSetThreadPri(memory, 0, 10); // same priority: no check, no switch
        log("same priority kept");
        // Thread 1 has priority 5, so lowering the root from 10 to 3 puts it ahead. It runs until
        // it stops itself, and only then does this call return.
        osSetThreadPri(memory, 0, 3); // below the ready thread: it runs first
        log("root lowered");
        EXPECT_EQ(osGetThreadPri(memory, 0), 3);
    });
    EXPECT_EQ(logged(), (std::vector<std::string>{"same priority kept", "low runs", "root lowered"}));
}

TEST_F(ConsoleThreads, RaisingAReadyThreadAboveTheCallerSwitches) {
    run_as_root(10, [this](uint8_t* memory) {
        create(1, 5, [this](uint8_t* m) {
            log("raised runs");
            osStopThread(m, 0);
        });
        create(2, 1, [](uint8_t*) {}); // created, never started: its priority change moves no queue
        osSetThreadPri(memory, record(2), 50);
        osStartThread(memory, record(1));
        log("before raise");
        // 11 is just above the root's 10, so the ready thread must run before this call returns.
        osSetThreadPri(memory, record(1), 11);
        log("after raise");
    });
    EXPECT_EQ(logged(), (std::vector<std::string>{"before raise", "raised runs", "after raise"}));
}

TEST_F(ConsoleThreads, StoppingAnotherThreadChangesNothing) {
    run_as_root(10, [this](uint8_t* memory) {
        create(1, 5, [this](uint8_t* m) {
            log("other runs");
            osStopThread(m, 0);
        });
        osStartThread(memory, record(1));
        osStopThread(memory, record(1));
        // Thread 1 must still head the run queue after the stop. It never gets to log, because the
        // root keeps the processor to the end.
        EXPECT_EQ(thread_queue_peek(memory, run_queue), record(1));
        log("root goes on");
    });
    EXPECT_EQ(logged(), (std::vector<std::string>{"root goes on"}));
}

// Sets its flag when the enclosing scope is left, so in a thread that never returns from a console
// call it shows that the stack was really unwound.
struct UnwindWitness {
    std::atomic<bool>* unwound;
    ~UnwindWitness() { unwound->store(true); }
};

TEST_F(ConsoleThreads, DestroyedThreadsAreUnwoundAndJoinedByTheCleaner) {
    // The thread bodies hold references to these locals, so both threads must be done with them
    // before the test body returns; the waits below see to that.
    std::atomic<bool> self_unwound{false};
    std::atomic<bool> blocked_unwound{false};
    std::atomic<bool> blocked_ran_on{false};
    run_as_root(10, [&, this](uint8_t* memory) {
        create(1, 20, [&](uint8_t* m) {
            UnwindWitness witness{&self_unwound};
            osDestroyThread(m, 0);
        });
        create(2, 20, [&](uint8_t* m) {
            UnwindWitness witness{&blocked_unwound};
            osStopThread(m, 0);
            // Reached only if the stop returned normally; destruction has to leave by unwinding
            // instead.
            blocked_ran_on.store(true);
        });
        osStartThread(memory, record(1)); // destroys itself; the baton comes back here
        // Checked without waiting: the thread must finish unwinding before it passes the processor
        // on.
        EXPECT_TRUE(self_unwound.load());
        osStartThread(memory, record(2)); // stops itself
        // The blocked thread unwinds on its own host thread while the root carries on, hence the
        // wait for blocked_unwound below.
        osDestroyThread(memory, record(2));
        log("destroyer keeps running");
    });
    EXPECT_TRUE(wait_until([&] { return blocked_unwound.load(); }));
    EXPECT_FALSE(blocked_ran_on.load());
    // Two threads ended; the cleaner joins them within its 10 ms wait.
    EXPECT_TRUE(wait_until([] { return live_console_threads() == 1; })) << live_console_threads();
    EXPECT_EQ(logged(), (std::vector<std::string>{"destroyer keeps running"}));
}

TEST_F(ConsoleThreads, ThreadDestroyedInsideFramesWithoutUnwindInfoIsParkedNotUnwound) {
    run_as_root(10, [this](uint8_t* memory) {
        create(1, 20, [](uint8_t* m) {
            // The lambda captures nothing so that it converts to a plain function pointer; the
            // memory pointer travels through arg.
            call_without_unwind_info([](void* arg) { osStopThread(static_cast<uint8_t*>(arg), 0); }, m);
        });
        osStartThread(memory, record(1));
        osDestroyThread(memory, record(1));
    });
    EXPECT_TRUE(wait_until([this] { return parked_now() == 1; }));
}

TEST_F(ConsoleThreads, ThreadWithFramesWithoutUnwindInfoDestroyingItselfHandsTheBatonOn) {
    run_as_root(10, [this](uint8_t* memory) {
        create(1, 20, [](uint8_t* m) {
            call_without_unwind_info([](void* arg) { osDestroyThread(static_cast<uint8_t*>(arg), 0); }, m);
        });
        osStartThread(memory, record(1));
        // Reached only if the dying thread passed the processor on although it could not unwind.
        // Otherwise run_as_root would wait forever.
        log("baton back");
    });
    EXPECT_EQ(logged(), (std::vector<std::string>{"baton back"}));
    EXPECT_TRUE(wait_until([this] { return parked_now() == 1; }));
}

// ---- Message queues between console threads ----
constexpr PTR mq = 0x80200000;
constexpr PTR other_mq = 0x80200040;
// Storage for three 4-byte messages; the other queue's storage starts 0x40 bytes further on.
constexpr PTR mq_buffer = 0x80200100;

TEST_F(ConsoleThreads, HigherPriorityReceiverIsWokenFirst) {
    run_as_root(5, [this](uint8_t* memory) {
        osCreateMesgQueue(memory, mq, mq_buffer, 3);
        for (const int32_t priority : {10, 20}) {
            // Gives indices 1 and 2, clear of the root's 0.
            const int index = priority / 10;
            create(index, priority, [this, priority](uint8_t* m) {
                // The loop has no exit of its own: each receiver stays blocked until teardown
                // destroys it.
                for (;;) {
                    // Each receiver has its own output word: 0x80200228 for priority 10 and
                    // 0x80200250 for priority 20.
                    const PTR out = 0x80200200u + static_cast<PTR>(priority) * 4u;
                    osRecvMesg(m, mq, out, os_mesg_block);
                    log(std::to_string(priority) + " got " + std::to_string(recomp::read_u32(m, out)));
                }
            });
            osStartThread(memory, record(index)); // runs at once and blocks on the queue
        }
        // Each send wakes the priority 20 receiver, which outranks the root, logs and blocks again
        // before the send returns. It is thus waiting again for the second message, and the
        // priority 10 receiver gets none.
        osSendMesg(memory, mq, 1, 0);
        osSendMesg(memory, mq, 2, 0);
        log("sent");
    });
    EXPECT_EQ(logged(), (std::vector<std::string>{"20 got 1", "20 got 2", "sent"}));
}

TEST_F(ConsoleThreads, HostMessageIsDeliveredAtTheNextOsCallAndPreemptsThere) {
    run_as_root(5, [this](uint8_t* memory) {
        osCreateMesgQueue(memory, mq, mq_buffer, 3);
        osCreateMesgQueue(memory, other_mq, mq_buffer + 0x40, 3);
        create(1, 10, [this](uint8_t* m) {
            osRecvMesg(m, mq, 0x80200200, os_mesg_block);
            log("receiver got " + std::to_string(recomp::read_u32(m, 0x80200200)));
            // Blocks again, which lets the root go on.
            osRecvMesg(m, mq, 0, os_mesg_block);
        });
        osStartThread(memory, record(1));
        // The host thread passes no console memory. Its message stays pending and wakes nobody
        // yet, which is why "before call" is logged first.
        std::thread host([] { osSendMesg(nullptr, mq, 7, 0); }); // a host thread posts
        host.join();
        log("before call");
        // The call concerns an unrelated queue, yet it delivers the pending message to mq. The
        // receiver, at 10 against the root's 5, runs before it returns.
        osSendMesg(memory, other_mq, 0, 0);
        log("after call");
    });
    EXPECT_EQ(logged(), (std::vector<std::string>{"before call", "receiver got 7", "after call"}));
}

TEST(ThreadNames, DefaultNameCarriesTheId) {
    OSThread_t record{};
    record.id = 42;
    EXPECT_EQ(threads::get_game_thread_name(&record), "Game Thread 42");
    threads::set_callbacks({[](const OSThread_t* t) { return "named " + std::to_string(t->id); }});
    EXPECT_EQ(threads::get_game_thread_name(&record), "named 42");
    // Empty callbacks bring back the default naming, so that later tests do not inherit this one.
    threads::set_callbacks({});
}

// The only console thread stops itself, leaving nobody to take the processor. That happens on the
// console thread, so the sleep keeps the death test's statement from finishing before the process
// has died.
TEST(ConsoleThreadsDeath, HandOverWithNothingReadyIsFatal) {
    EXPECT_DEATH(
        {
            test_support::Rdram memory;
            set_thread_function_runner([](uint8_t* rdram, uint64_t, uint64_t, uint64_t) { osStopThread(rdram, 0); });
            osCreateThread(memory.get(), record(0), 0, 0x80300000, 0, 0x80400000, 10);
            osStartThread(memory.get(), record(0));
            std::this_thread::sleep_for(std::chrono::seconds(5));
        },
        "No threads left to run!");
}

} // namespace

} // namespace threads_test
