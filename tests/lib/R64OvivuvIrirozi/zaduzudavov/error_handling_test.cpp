/*
 * Checks the two ways an error reaches the user: a message box that prints to stderr and also
 * calls the host's callback when one is set, and an exit that reports its origin.
 */
#include <string>

#include <gtest/gtest.h>

#include "zaduzudavov/error_handling.h"

namespace error_handling_test {

namespace {

using namespace zaduzudavov;

std::string shown;

TEST(MessageBox, PrintsAndShowsThroughTheSlotWhenSet) {
    testing::internal::CaptureStderr();
    error_handling::message_box("first");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "first\n");

    error_handling::set_callbacks({[](const char* msg) { shown = msg; }});
    testing::internal::CaptureStderr();
    error_handling::message_box("second");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "second\n");
    EXPECT_EQ(shown, "second");
    error_handling::set_callbacks({});
}

// The exit happens in the death test's child process, so the test run itself carries on; the
// pattern is matched against the child's stderr.
TEST(QuickExitDeath, PrintsWhereItCameFromAndExitsWithTheStatus) {
    EXPECT_EXIT(error_handling::quick_exit("f", 7, "g", 3), testing::ExitedWithCode(3),
                "^Exiting with exit status '3'\\. Function g, at file f:7\n$");
}

} // namespace

} // namespace error_handling_test
