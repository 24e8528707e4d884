/*
 * Exercises a read-only file system view over ZIP archives that are built on the spot. A test
 * describes entries with zip_builder, the fixture writes them to a temporary archive and opens it,
 * and the test then lists, sizes and loads names through the view. Because an entry's recorded
 * sizes, checksum, method and offset can be changed apart from its data, the tests can produce
 * archives that contradict themselves. Problems show up at two stages: some entries are left out
 * when the archive is opened, others stay visible and fail only when loaded.
 */
#include "common/ve64_file_system_zip.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zip_builder.h"

namespace {

namespace fs = std::filesystem;
using zip_builder::Entry;

class ZipFileSystem : public ::testing::Test {
protected:
    void SetUp() override {
        // The template is completed in place by mkdtemp, so the path is taken from the string
        // after the call.
        std::string pattern = (fs::temp_directory_path() / "ve64-zip-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    // The counter gives each archive in a test its own file name, so opening another does not
    // overwrite one that is still in use. The result can be null, as create returns it, and
    // callers check for that.
    std::unique_ptr<VE64::FileSystemZip> open(const std::vector<Entry>& entries, const std::string& base = "") {
        const fs::path path = folder / ("pack" + std::to_string(count++) + ".rtz");
        zip_builder::write(path, zip_builder::archive(entries));
        return VE64::FileSystemZip::create(path, base);
    }

    // Keeps a vector, not a set, so that the tests also see the order of the names and notice a
    // name listed twice.
    static std::vector<std::string> listed(const VE64::FileSystem& fileSystem) {
        std::vector<std::string> names;
        for (VE64::FileSystemIterator it = fileSystem.begin(); !(it == fileSystem.end()); ++it) {
            names.push_back(*it);
        }
        return names;
    }

    static std::string read(const VE64::FileSystem& fileSystem, const std::string& path) {
        std::vector<uint8_t> bytes;
        if (!fileSystem.load(path, bytes)) {
            // A marker that none of the test contents equal, so a failed load can be compared like
            // ordinary text.
            return "<failed>";
        }
        return std::string(bytes.begin(), bytes.end());
    }

    fs::path folder;
    int count = 0;
};

TEST_F(ZipFileSystem, BasePathSelectsTheFolderThatIsThePackRoot) {
    // The archive order is deliberately not sorted, while the expected lists are. packed/b.png
    // begins with the letters of the base but lies in another folder, so the base has to match a
    // whole path component.
    const std::vector<Entry> entries = {
        zip_builder::stored("pack/ve64.json", "{}"), zip_builder::stored("other/x.png", "x"),
        zip_builder::stored("pack/tex/a.png", "a"), zip_builder::stored("packed/b.png", "b")};
    struct Case {
        std::string base;
        std::vector<std::string> names;
    };
    for (const Case& c : {Case{"pack", {"tex/a.png", "ve64.json"}},
                          Case{"", {"other/x.png", "pack/tex/a.png", "pack/ve64.json", "packed/b.png"}}}) {
        SCOPED_TRACE("base '" + c.base + "'");
        const auto fileSystem = open(entries, c.base);
        ASSERT_NE(fileSystem, nullptr);
        EXPECT_EQ(listed(*fileSystem), c.names);
    }
    const auto pack = open(entries, "pack");
    EXPECT_EQ(read(*pack, "ve64.json"), "{}");
    EXPECT_FALSE(pack->exists("other/x.png"));
    // Parent steps do not lead out of the base folder, even though the archive does hold
    // other/x.png.
    EXPECT_FALSE(pack->exists("../other/x.png"));
}

TEST_F(ZipFileSystem, NamesUseForwardSlashesAndDirectoriesAreNotListed) {
    const auto fileSystem = open({zip_builder::stored("dir\\a.png", "a"), zip_builder::stored("dir/", ""),
                                  zip_builder::stored("dir\\sub\\", "")});
    ASSERT_NE(fileSystem, nullptr);
    EXPECT_EQ(listed(*fileSystem), std::vector<std::string>{"dir/a.png"});
    EXPECT_EQ(read(*fileSystem, "dir/a.png"), "a");
    EXPECT_EQ(fileSystem->makeCanonical("dir/a.png"), "dir/a.png");
}

TEST_F(ZipFileSystem, TheLaterOfTwoEntriesWithOneNameIsRead) {
    // The two entries differ in method and length, so mixing the record of one with the data of
    // the other would show. The size 7 belongs to the later text.
    const auto fileSystem = open({zip_builder::deflated("a.png", "first"), zip_builder::stored("a.png", "second!")});
    ASSERT_NE(fileSystem, nullptr);
    EXPECT_EQ(listed(*fileSystem), std::vector<std::string>{"a.png"});
    EXPECT_EQ(fileSystem->getSize("a.png"), 7u);
    EXPECT_EQ(read(*fileSystem, "a.png"), "second!");
}

TEST_F(ZipFileSystem, ReadsStoredDeflateAndZstdEntries) {
    std::string contents;
    // Repeating text of many kilobytes gives the two compressors real work, and the changing
    // numbers make misplaced output visible.
    for (int i = 0; i < 5000; ++i) {
        contents += "texel " + std::to_string(i % 97) + ";";
    }
    const auto fileSystem = open({zip_builder::stored("s.bin", contents), zip_builder::deflated("d.bin", contents),
                                  zip_builder::zstd("z.bin", contents), zip_builder::deflated("empty.bin", "")});
    ASSERT_NE(fileSystem, nullptr);
    for (const char* name : {"s.bin", "d.bin", "z.bin"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(fileSystem->exists(name));
        EXPECT_EQ(fileSystem->getSize(name), contents.size());
        EXPECT_EQ(read(*fileSystem, name), contents);
        // A larger buffer is fine; a smaller one is refused.
        std::vector<uint8_t> buffer(contents.size() + 8);
        EXPECT_TRUE(fileSystem->load(name, buffer.data(), buffer.size()));
        // One byte too few is enough for a refusal, so the caller does not get a truncated file.
        EXPECT_FALSE(fileSystem->load(name, buffer.data(), contents.size() - 1));
    }
    // An empty file has size 0, so the vector form reports nothing to read.
    EXPECT_TRUE(fileSystem->exists("empty.bin"));
    EXPECT_EQ(read(*fileSystem, "empty.bin"), "<failed>");
}

TEST_F(ZipFileSystem, DamagedEntriesLoadAsFalse) {
    const std::string contents(3000, 'q');
    struct Case {
        const char* what;
        Entry entry;
    };
    // The frame still decodes to 3000 bytes but the record now claims 3010, so the decoded length
    // has to be checked against the record.
    Entry shortZstd = zip_builder::zstd("e", contents);
    shortZstd.uncompressedSize += 10;
    // A run of one letter packs into very few bytes. The varied tail makes the stream longer, so
    // cutting it in half removes a real part of it.
    Entry truncatedDeflate = zip_builder::deflated("e", contents + "tail of a different kind 0123456789");
    truncatedDeflate.data.resize(truncatedDeflate.data.size() / 2);
    Entry shortDeflate = zip_builder::deflated("e", contents);
    // These two entries record 3001 and 2999 bytes for a stream of 3000, covering a mismatch of
    // one byte in both directions.
    shortDeflate.uncompressedSize += 1;
    Entry longDeflate = zip_builder::deflated("e", contents);
    longDeflate.uncompressedSize -= 1;
    Entry badCrcStored = zip_builder::stored("e", contents);
    // The CRC cases change the lowest bit, the highest bit, or add one, so a comparison of only
    // part of the value would miss one of them.
    badCrcStored.crc ^= 1;
    Entry badCrcDeflate = zip_builder::deflated("e", contents);
    badCrcDeflate.crc ^= 0x80000000u;
    Entry badCrcZstd = zip_builder::zstd("e", contents);
    badCrcZstd.crc += 1;
    Entry headerPastEnd = zip_builder::stored("e", contents);
    headerPastEnd.localHeaderOffset = 0x7FFFFFF0;
    Entry headerAtTail = zip_builder::stored("e", contents);
    headerAtTail.localHeaderOffset = 3000; // inside the data: no local header there
    Entry sizePastMapping = zip_builder::deflated("e", contents);
    // This claims 256 MiB of compressed data in a file of a few hundred bytes at most, so the
    // range must be checked against the mapping before reading.
    sizePastMapping.compressedSize = 0x10000000;
    Entry storedSizeMismatch = zip_builder::stored("e", contents);
    // A stored entry is not compressed, so its two sizes have to be equal; here they are 3000 and
    // 2999.
    storedSizeMismatch.uncompressedSize -= 1;
    for (const Case& c :
         {Case{"short zstd frame", shortZstd}, Case{"truncated deflate stream", truncatedDeflate},
          Case{"deflate shorter than recorded", shortDeflate}, Case{"deflate longer than recorded", longDeflate},
          Case{"stored, bad CRC", badCrcStored}, Case{"deflate, bad CRC", badCrcDeflate},
          Case{"zstd, bad CRC", badCrcZstd}, Case{"local header past the end", headerPastEnd},
          Case{"no local header at the offset", headerAtTail},
          Case{"compressed size past the mapping", sizePastMapping}, Case{"stored sizes differ", storedSizeMismatch}}) {
        SCOPED_TRACE(c.what);
        const auto fileSystem = open({c.entry});
        ASSERT_NE(fileSystem, nullptr);
        // The entry remains visible, because this kind of damage is found only by loading. Callers
        // must therefore check the result of load even after exists has said yes.
        EXPECT_TRUE(fileSystem->exists("e"));
        EXPECT_EQ(read(*fileSystem, "e"), "<failed>");
    }
}

TEST_F(ZipFileSystem, EntriesClaimingImplausibleSizesAreReportedAndLeftOut) {
    // Readers size their buffer from the claim before the data is checked.
    struct Case {
        const char* what;
        Entry entry;
    };
    Entry storedClaim = zip_builder::stored("big", std::string(3000, 's'));
    // 3000 stored bytes cannot yield the claimed 0xF0000000, and the next two claims are likewise
    // far beyond what their few compressed bytes make plausible.
    storedClaim.uncompressedSize = 0xF0000000u;
    Entry deflateClaim = zip_builder::deflated("big", std::string(3000, 'd'));
    deflateClaim.uncompressedSize = 0xFFFFFFF0u;
    Entry zstdClaim = zip_builder::zstd("big", std::string(3000, 'z'));
    zstdClaim.uncompressedSize = 0x7FFFFFFFu;
    // Enough compressed bytes for the claim, but more than any one texture needs.
    Entry overLimit = zip_builder::stored("big", std::string(64 * 1024, 'x'));
    // Method 93 is Zstandard in the ZIP format. The data is not a valid frame, which does not
    // matter because the entry is rejected by its claimed size before any decoding.
    overLimit.method = 93;
    overLimit.uncompressedSize = static_cast<uint32_t>(VE64::FileSystemZip::MaxEntrySize + 1);
    for (const Case& c : {Case{"stored", storedClaim}, Case{"deflate", deflateClaim}, Case{"zstd", zstdClaim},
                          Case{"over the one-file limit", overLimit}}) {
        SCOPED_TRACE(c.what);
        // Capturing has to begin before the archive is opened, since the skipped entry is reported
        // during opening.
        testing::internal::CaptureStderr();
        const auto fileSystem = open({c.entry, zip_builder::stored("ok.png", "fine")});
        const std::string reported = testing::internal::GetCapturedStderr();
        ASSERT_NE(fileSystem, nullptr);
        // An ASSERT, so the test stops here on failure; the read below would otherwise allocate a
        // buffer of the claimed size, up to almost 4 GiB.
        ASSERT_EQ(fileSystem->getSize("big"), 0u);
        EXPECT_FALSE(fileSystem->exists("big"));
        EXPECT_EQ(read(*fileSystem, "big"), "<failed>");
        // One rejected entry must not cost the archive its good neighbours.
        EXPECT_EQ(listed(*fileSystem), std::vector<std::string>{"ok.png"});
        EXPECT_EQ(read(*fileSystem, "ok.png"), "fine");
        EXPECT_NE(reported.find("skipped entry big, which claims " + std::to_string(c.entry.uncompressedSize) +
                                " bytes from " + std::to_string(c.entry.data.size()) + " compressed bytes"),
                  std::string::npos)
            << reported;
    }
}

TEST_F(ZipFileSystem, UnsupportedMethodsAndMissingFilesAreAbsent) {
    Entry bzip2 = zip_builder::stored("b.png", "b");
    // Method 12 is bzip2 in the ZIP format. The entry is left out on opening, so it looks the same
    // as a name that was not in the archive.
    bzip2.method = 12;
    const auto fileSystem = open({bzip2, zip_builder::stored("a.png", "a")});
    ASSERT_NE(fileSystem, nullptr);
    EXPECT_EQ(listed(*fileSystem), std::vector<std::string>{"a.png"});
    // A.PNG is included because lookup is case-sensitive: only a.png exists.
    for (const char* name : {"b.png", "missing.png", "A.PNG"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(fileSystem->exists(name));
        EXPECT_EQ(fileSystem->getSize(name), 0u);
        // The earlier contents show whether a failed load touches the caller's vector.
        std::vector<uint8_t> bytes = {1, 2, 3};
        EXPECT_FALSE(fileSystem->load(name, bytes));
        EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3}));
    }
}

TEST_F(ZipFileSystem, EmptyArchiveOpensAndBadArchivesDoNot) {
    // An archive without entries is valid and gives an empty listing, unlike a file that is no
    // archive at all.
    const auto empty = open({});
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->begin() == empty->end());

    zip_builder::write(folder / "text.rtz", "this is not an archive at all, just some words");
    // The failed openings below may print to stderr; capturing keeps that out of the test output,
    // and the text itself is not compared.
    testing::internal::CaptureStderr();
    EXPECT_EQ(VE64::FileSystemZip::create(folder / "text.rtz", ""), nullptr);
    EXPECT_EQ(VE64::FileSystemZip::create(folder / "missing.rtz", ""), nullptr);
    // Where create returns null, the constructor leaves an object that is not open. It must still
    // answer listings and lookups as if it were empty.
    VE64::FileSystemZip closed(folder / "missing.rtz", "");
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(closed.isOpen());
    EXPECT_TRUE(closed.begin() == closed.end());
    EXPECT_FALSE(closed.exists("ve64.json"));
}

} // namespace
