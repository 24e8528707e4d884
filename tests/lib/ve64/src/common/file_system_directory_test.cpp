/*
 * Exercises a file system view over a real folder: listing, sizing, loading and resolving names
 * relative to a pack root. Each test gets a new temporary folder, writes files into the pack
 * inside it, and then opens the view on that pack. Files placed beside the pack show that names
 * and links are judged by the pack's boundary and not merely by whether the target exists.
 */
#include "common/ve64_file_system_directory.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

class DirectoryFileSystem : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in the string itself, so the string must be writable and
        // folder can be set only afterwards.
        std::string pattern = (fs::temp_directory_path() / "ve64-folder-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        pack = folder / "pack";
        fs::create_directories(pack);
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code form keeps a failed cleanup from throwing out of the teardown.
        fs::remove_all(folder, ec);
    }

    static void write(const fs::path& path, const std::string& bytes) {
        // Opening a stream does not create missing parent folders, so they are made first.
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    static std::set<std::string> listed(const VE64::FileSystem& fileSystem) {
        // Directory iteration has no fixed order, so the names go into a set before they are
        // compared.
        std::set<std::string> names;
        for (VE64::FileSystemIterator it = fileSystem.begin(); !(it == fileSystem.end()); ++it) {
            names.insert(*it);
        }
        return names;
    }

    fs::path folder;
    // One level below folder, which leaves room for files that exist outside the pack but are
    // still cleaned up.
    fs::path pack;
};

TEST_F(DirectoryFileSystem, ListsRegularFilesOfEveryDepthAndLinksToFiles) {
    write(pack / "a/b/c/f.png", "f");
    write(pack / "top.dds", "t");
    fs::create_directories(pack / "empty/deeper");
    write(folder / "outside/real.png", "r");
    write(folder / "linked/inner.png", "i");
    // The link to a file is listed under its own name and loads the target's bytes. The linked
    // folder is not entered, so inner.png stays out, and the broken link is dropped.
    fs::create_symlink(folder / "outside/real.png", pack / "link.png");
    fs::create_symlink(folder / "linked", pack / "folderlink");
    fs::create_symlink(folder / "missing.png", pack / "broken.png");

    const VE64::FileSystemDirectory fileSystem(pack);
    EXPECT_EQ(listed(fileSystem), (std::set<std::string>{"a/b/c/f.png", "link.png", "top.dds"}));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(fileSystem.load("link.png", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "r");
}

TEST_F(DirectoryFileSystem, FolderOfOnlySubfoldersListsNothing) {
    fs::create_directories(pack / "x/y");
    fs::create_directories(pack / "z");
    const VE64::FileSystemDirectory fileSystem(pack);
    EXPECT_TRUE(fileSystem.begin() == fileSystem.end());
}

TEST_F(DirectoryFileSystem, MissingFolderThrowsFromTheWalkOnly) {
    const VE64::FileSystemDirectory fileSystem(folder / "gone");
    // Construction accepts the missing folder; the error appears when the walk starts, while
    // single lookups just report absence.
    EXPECT_THROW((void)fileSystem.begin(), fs::filesystem_error);
    EXPECT_FALSE(fileSystem.exists("a.png"));
    EXPECT_EQ(fileSystem.getSize("a.png"), 0u);
}

TEST_F(DirectoryFileSystem, LoadReadsExactlyTheFileOrFails) {
    write(pack / "tex/a.png", "abcdefgh");
    write(pack / "empty.png", "");
    const VE64::FileSystemDirectory fileSystem(pack);

    // The old contents must be replaced and the vector resized from 2 to 8 bytes; the failing
    // loads below must leave it alone.
    std::vector<uint8_t> bytes = {7, 7};
    EXPECT_TRUE(fileSystem.load("tex/a.png", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abcdefgh");

    bytes = {7, 7};
    EXPECT_FALSE(fileSystem.load("empty.png", bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{7, 7}));
    EXPECT_FALSE(fileSystem.load("missing.png", bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{7, 7}));

    // The file shrinks between sizing and reading: the stale tail must not pass.
    const uint64_t size = fileSystem.getSize("tex/a.png");
    ASSERT_EQ(size, 8u);
    fs::resize_file(pack / "tex/a.png", 3);
    // The buffer still has the earlier size of 8 while the file now holds 3 bytes, so a short read
    // has to count as failure.
    std::vector<uint8_t> buffer(size, 0);
    EXPECT_FALSE(fileSystem.load("tex/a.png", buffer.data(), buffer.size()));
}

TEST_F(DirectoryFileSystem, PathsLeavingThePackAreRefused) {
    write(pack / "f.png", "in");
    write(pack / "x/g.png", "g");
    write(folder / "x.png", "out");
    const VE64::FileSystemDirectory fileSystem(pack);
    const std::string absolute = (folder / "x.png").string();
    // All three lead to folder/x.png, which exists, so the refusal comes from the boundary and not
    // from a missing file. The second enters x, then climbs two levels and ends one above the
    // pack.
    for (const std::string& path : {std::string("../x.png"), std::string("x/../../x.png"), absolute}) {
        SCOPED_TRACE(path);
        std::vector<uint8_t> bytes;
        EXPECT_FALSE(fileSystem.load(path, bytes));
        EXPECT_EQ(fileSystem.getSize(path), 0u);
        EXPECT_FALSE(fileSystem.exists(path));
        EXPECT_EQ(fileSystem.makeCanonical(path), "");
    }
    EXPECT_FALSE(fileSystem.exists(""));
    // Parent steps are allowed as long as the result stays inside the pack.
    EXPECT_TRUE(fileSystem.exists("x/../f.png"));
    // A folder counts as existing here although listings leave it out.
    EXPECT_TRUE(fileSystem.exists("x"));
    EXPECT_EQ(fileSystem.getSize("x/../f.png"), 2u);
}

TEST_F(DirectoryFileSystem, MakeCanonicalResolvesStepsInsideThePack) {
    write(pack / "f.png", "in");
    write(pack / "x/g.png", "g");
    const VE64::FileSystemDirectory fileSystem(pack);
    struct Case {
        std::string path;
        std::string canonical;
    };
    // A missing file gives an empty string even when its path is well inside the pack, the same
    // answer as for a path that leaves it.
    for (const Case& c : std::vector<Case>{
             {"x/../f.png", "f.png"}, {"./x/./g.png", "x/g.png"}, {"x/../missing.png", ""}, {"x/g.png", "x/g.png"}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(fileSystem.makeCanonical(c.path), c.canonical);
    }
}

} // namespace
