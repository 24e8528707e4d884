/*
 * Checks that a file can be mapped and read back whole, and that a failed open reports on stderr
 * and leaves the object closed. Each test works in its own temporary folder, which the fixture
 * creates before the body and deletes afterwards.
 */
#include "common/ve64_mapped_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class MappedFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ve64-mapped-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // mkdtemp replaces the X's in place, so the pattern holds the real folder name only after
        // the call.
        folder = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    fs::path folder;
};

TEST_F(MappedFileTest, MapsAWholeFile) {
    const fs::path path = folder / "data.bin";
    // The temporary stream closes at the end of this statement, which puts the bytes in the file
    // before it is mapped.
    std::ofstream(path, std::ios::binary) << "mapped bytes";
    VE64::MappedFile file;
    EXPECT_FALSE(file.isOpen());
    ASSERT_TRUE(file.open(path));
    EXPECT_TRUE(file.isOpen());
    ASSERT_EQ(file.size(), 12u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()), 12), "mapped bytes");
}

TEST_F(MappedFileTest, MissingFileReportsAndStaysClosed) {
    const fs::path path = folder / "missing.bin";
    VE64::MappedFile file;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(file.open(path));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "open for " + path.string() + " failed with error No such file or directory.\n");
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.data(), nullptr);
}

TEST_F(MappedFileTest, EmptyFileCannotBeMapped) {
    const fs::path path = folder / "empty.bin";
    std::ofstream(path, std::ios::binary).flush();
    VE64::MappedFile file;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(file.open(path));
    // The file itself opens; mmap refuses a length of zero, so the message comes from the second
    // step. Only its beginning is compared.
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("mmap failed with error ", 0), 0u);
    EXPECT_FALSE(file.isOpen());
}

} // namespace
