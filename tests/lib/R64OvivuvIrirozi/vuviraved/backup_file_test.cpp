/*
 * Checks that replacing a file through a temporary file and a backup leaves the old or the new
 * contents under the target's name. Each test gets its own directory, and save() runs the whole
 * sequence of open, write, close and finalise. The tests then look at the target, its .bak and its
 * .temp, including when finalising must fail. The last test kills a forked writer again and again
 * and reads what it left.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "recomp/backup_file.h"

namespace {

namespace fs = std::filesystem;

class BackupFile : public ::testing::Test {
protected:
    BackupFile() {
        dir_ = fs::temp_directory_path() / ("qmr-backup-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    // The forked writer must not get here, or it would delete the directory its parent is still
    // using.
    ~BackupFile() override { fs::remove_all(dir_); }

    bool save(const std::string& contents) {
        std::ofstream out = recomp::open_output_file_with_backup(target(), std::ios::binary);
        if (!out) {
            return false;
        }
        out << contents;
        // Closing flushes the buffered bytes, so a failed write shows in the stream's state before
        // the file is put in place.
        out.close();
        return out && recomp::finalize_output_file_with_backup(target());
    }
    // A file that can't be opened reads as an empty string.
    static std::string slurp(std::ifstream&& in) {
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fs::path target() const { return dir_ / "general.json"; }
    fs::path sibling(const char* suffix) const { return dir_ / (std::string("general.json") + suffix); }

    fs::path dir_;
};

TEST_F(BackupFile, SavesKeepThePreviousCopyAndReadersFallBack) {
    // With no earlier target there is nothing to back up, so no .bak appears.
    ASSERT_TRUE(save("first"));
    EXPECT_EQ(slurp(std::ifstream(target())), "first");
    EXPECT_FALSE(fs::exists(sibling(".bak")));
    EXPECT_FALSE(fs::exists(sibling(".temp")));

    ASSERT_TRUE(save("second"));
    EXPECT_EQ(slurp(std::ifstream(target())), "second");
    EXPECT_EQ(slurp(std::ifstream(sibling(".bak"))), "first");
    EXPECT_FALSE(fs::exists(sibling(".temp")));

    EXPECT_EQ(slurp(recomp::open_input_file_with_backup(target(), std::ios::binary)), "second");
    fs::remove(target());
    EXPECT_EQ(slurp(recomp::open_input_file_with_backup(target(), std::ios::binary)), "first");
    EXPECT_EQ(slurp(recomp::open_input_backup_file(target(), std::ios::binary)), "first");
}

TEST_F(BackupFile, FinaliseWithoutNewContentsFailsAndKeepsTheTarget) {
    ASSERT_TRUE(save("kept"));
    // The save above used up the .temp file, so there is nothing to put in place.
    EXPECT_FALSE(recomp::finalize_output_file_with_backup(target()));
    EXPECT_EQ(slurp(std::ifstream(target())), "kept");
}

TEST_F(BackupFile, FailedBackupLeavesTargetAndTemporaryFile) {
    ASSERT_TRUE(save("old"));
    fs::create_directories(sibling(".bak")); // a directory where the backup must go
    {
        // The inner scope closes the stream, so "new" is on disk before finalising.
        std::ofstream out = recomp::open_output_file_with_backup(target(), std::ios::binary);
        out << "new";
    }
    EXPECT_FALSE(recomp::finalize_output_file_with_backup(target()));
    EXPECT_EQ(slurp(std::ifstream(target())), "old");
    EXPECT_EQ(slurp(std::ifstream(sibling(".temp"))), "new");
}

// A writer killed at any moment leaves the target holding one whole version: the
// new contents take the target's name in one step, never by a copy that a kill
// can cut short.
TEST_F(BackupFile, WriterKilledAtRandomMomentsLeavesOneWholeVersion) {
    // Each version repeats one byte value, so a short or mixed file equals neither.
    const std::string first(64 * 1024, '\x11');
    const std::string second(64 * 1024, '\x22');
    ASSERT_TRUE(save(first));
    std::mt19937 random(78);
    std::uniform_int_distribution<int> delay_us(0, 4000);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child loops until killed and so never returns into the test framework.
            for (;;) {
                (void)save(second);
                (void)save(first);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        // Once the child is reaped it can no longer change the files read below.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const std::string contents = slurp(std::ifstream(target(), std::ios::binary));
        ASSERT_TRUE(contents == first || contents == second) << "target holds " << contents.size() << " bytes";
    }
}

} // namespace
