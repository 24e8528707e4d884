/*
 * Exercises the parts of recompui that work without a running UI: error output when there is no
 * display, the event queue shared between threads, and context queries made before a context
 * exists.
 */
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "recompui/recompui.h"
#include "test_support/no_display.h"

namespace {

using test_support::NoDisplay;

TEST_F(NoDisplay, MessageBoxWritesOneErrorLine) {
    // The text is written as it is, so an embedded newline is kept and an empty string still gives
    // the prefix and a line end.
    for (const char* text : {"Failed to allocate memory!", "two\nlines", ""}) {
        SCOPED_TRACE(text);
        testing::internal::CaptureStderr();
        recompui::message_box(text);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("[ERROR] ") + text + "\n");
    }
}

TEST(EventQueue, DrainKeepsEachProducersOrder) {
    constexpr int producers = 4;
    constexpr int per_producer = 500;
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([p] {
            for (int i = 0; i < per_producer; ++i) {
                SDL_Event event{};
                event.type = SDL_USEREVENT;
                event.user.code = p;
                // Carries the sequence number in the pointer's value; it is never dereferenced.
                event.user.data1 = reinterpret_cast<void*>(static_cast<intptr_t>(i));
                recompui::queue_event(event);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    std::vector<int> next(producers, 0);
    const size_t drained = recompui::drain_events([&](const SDL_Event& event) {
        // A failed assert leaves only this callback, which keeps a bad code from indexing next.
        ASSERT_EQ(event.type, SDL_USEREVENT);
        ASSERT_GE(event.user.code, 0);
        ASSERT_LT(event.user.code, producers);
        // Producers may interleave freely, but each one's numbers must arrive as 0, 1, 2 and so
        // on.
        EXPECT_EQ(reinterpret_cast<intptr_t>(event.user.data1), next[event.user.code]);
        ++next[event.user.code];
    });
    EXPECT_EQ(drained, static_cast<size_t>(producers * per_producer));
    for (int p = 0; p < producers; ++p) {
        EXPECT_EQ(next[p], per_producer) << p;
    }
    // The queue is empty afterwards.
    EXPECT_EQ(recompui::drain_events([](const SDL_Event&) { ADD_FAILURE(); }), 0u);
}

TEST(Contexts, NoneShownBeforeTheUiExists) {
    recompui::hide_all_contexts();
    EXPECT_FALSE(recompui::is_any_context_shown());
    EXPECT_FALSE(recompui::is_context_capturing_input());
}

} // namespace
