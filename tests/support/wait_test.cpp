/*
 * Tests a polling wait against real threads and clocks, and a scoped replacement of HOME against
 * the real environment and file system. The HOME tests compare the variable before, during and
 * after an inner block, whose end runs the destructor under test. They change process-wide state,
 * so they must not run beside other threads that use the environment.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "test_support/temporary_home.h"
#include "test_support/wait.h"

namespace {

using namespace std::chrono_literals;

// Copies the value, since a later setenv or unsetenv may invalidate getenv's pointer; nullopt
// keeps unset apart from empty.
std::optional<std::string> home() {
    const char* value = std::getenv("HOME");
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

TEST(WaitUntil, SeesAConditionAnotherThreadMakesTrue) {
    std::atomic<bool> set{false};
    std::thread setter([&] { set = true; });
    EXPECT_TRUE(test_support::wait_until([&] { return set.load(); }, 10s));
    // Reached even if the expectation fails; destroying a joinable thread would terminate the
    // process.
    setter.join();
}

TEST(WaitUntil, GivesUpSoonAfterTheDeadline) {
    int checks = 0;
    const auto start = std::chrono::steady_clock::now();
    // Never true, as checks counts 1, 2, 3 and so on, so only the deadline can end the wait.
    EXPECT_FALSE(test_support::wait_until([&] { return ++checks < 0; }, 20ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
    EXPECT_GT(checks, 1);
}

TEST(WaitUntil, ChecksOnceMoreAtTheDeadline) {
    // A condition that only becomes true on a late check (a slow machine) still counts.
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(test_support::wait_until([&] { return std::chrono::steady_clock::now() - start >= 5ms; }, 5ms));
}

TEST(TemporaryHome, PointsHomeAtAFreshFolderAndPutsTheOldOneBack) {
    const std::optional<std::string> before = home();
    std::filesystem::path made;
    {
        test_support::TemporaryHome temporary("qmr-wait-test");
        made = temporary.path();
        ASSERT_EQ(home(), made.string());
        EXPECT_TRUE(std::filesystem::is_directory(made));
        EXPECT_TRUE(std::filesystem::is_empty(made));
        EXPECT_EQ(temporary.previous(), before);
        std::filesystem::create_directories(made / ".config" / "app");
        std::ofstream(made / ".config" / "app" / "settings.json") << "{}";
        // Without the execute bit, an ordinary user cannot reach app inside .config, so a plain
        // recursive delete would fail here.
        std::filesystem::permissions(made / ".config", std::filesystem::perms::owner_read);
    }
    EXPECT_EQ(home(), before);
    EXPECT_FALSE(std::filesystem::exists(made));
}

TEST(TemporaryHome, LeavesHomeUnsetWhenItWasUnset) {
    const std::optional<std::string> before = home();
    unsetenv("HOME");
    {
        test_support::TemporaryHome temporary;
        EXPECT_EQ(home(), temporary.path().string());
        EXPECT_EQ(temporary.previous(), std::nullopt);
    }
    EXPECT_EQ(home(), std::nullopt);
    // Restores HOME for later tests in this process.
    if (before) {
        setenv("HOME", before->c_str(), 1);
    }
}

} // namespace
