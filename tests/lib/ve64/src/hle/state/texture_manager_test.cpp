/*
 * Feeds a patterned TMEM through the texture manager and checks the hash it returns, what it
 * queues and what it dumps. Each test gets its own folder and a tile whose unset fields stay zero.
 * Uploads land in the texture cache's list, where stamp, bytes and the decode flag can be read
 * back. An upload with a dump directory set also tries to write the texture's files, and that
 * attempt is tracked by hash apart from queueing, so the order of uploads and folder creation
 * matters.
 */
#include "hle/ve64_texture_manager.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include "hle/ve64_tmem_hasher.h"
#include "state_fixture.h"

namespace {

namespace fs = std::filesystem;
using ve64_test::StateTest;

class TextureManagerTest : public StateTest {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("ve64-dump-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        tile.fmt = 0;
        tile.siz = 2;
        tile.line = 4;
        for (size_t i = 0; i < rdp().tmem.size(); i++) {
            rdp().tmem[i] = static_cast<uint8_t>(i);
        }
    }
    void TearDown() override { fs::remove_all(folder); }

    // Binary mode keeps byte counts exact. A file that can't be opened reads as an empty string,
    // so a missing dump fails the size or text comparison.
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    VE64::TextureManager& manager() { return state.textureManager; }

    fs::path folder;
    VE64::LoadTile tile;
};

TEST_F(TextureManagerTest, TexturesAreQueuedOncePerHash) {
    const uint64_t hash = manager().uploadTexture(&state, tile, &textureCache, 7, 16, 8, 0);
    EXPECT_EQ(hash, VE64::TMEMHasher::hash(rdp().tmem.data(), tile, 16, 8, 0, 5));
    manager().uploadTexture(&state, tile, &textureCache, 8, 16, 8, 0);
    ASSERT_EQ(textureCache.uploads.size(), 1u);
    EXPECT_EQ(textureCache.uploads[0].stamp, 7u);
    EXPECT_EQ(textureCache.uploads[0].bytes.size(), 4096u);
    EXPECT_TRUE(textureCache.uploads[0].decode);

    // Forgetting a hash lets the same texture queue again; 12345 was never uploaded and must be
    // tolerated.
    manager().removeHashes({hash, 12345});
    manager().uploadTexture(&state, tile, &textureCache, 9, 16, 8, 0);
    EXPECT_EQ(textureCache.uploads.size(), 2u);

    manager().uploadEmpty(&state, &textureCache, 10, 4, 4, 99);
    manager().uploadEmpty(&state, &textureCache, 11, 4, 4, 99);
    ASSERT_EQ(textureCache.uploads.size(), 3u);
    EXPECT_TRUE(textureCache.uploads[2].bytes.empty());
}

TEST_F(TextureManagerTest, RawRangesAreCutAtTheEndOfTMEM) {
    // A 4-bit palette 15 of 256 bytes starts at 3968 and would run 128 bytes past TMEM.
    const uint64_t hash = manager().uploadTMEM(&state, tile, &textureCache, 1, 3968, 256, 16, 16, 0);
    std::vector<uint8_t> expected(rdp().tmem.begin() + 3968, rdp().tmem.end());
    // The hash covers only the 128 bytes that exist, but the trailer keeps the requested length:
    // 3968 is 0x80, 0x0F and 256 is 0, 1, low byte first.
    const uint8_t trailer[] = {3968 & 0xFF, 3968 >> 8, 0, 1};
    expected.insert(expected.end(), std::begin(trailer), std::end(trailer));
    EXPECT_EQ(hash, XXH3_64bits(expected.data(), expected.size()));
    ASSERT_EQ(textureCache.uploads.size(), 1u);
    EXPECT_FALSE(textureCache.uploads[0].decode);
    EXPECT_EQ(textureCache.uploads[0].tlut, 0u);
}

TEST_F(TextureManagerTest, DumpsAreWrittenOnceAndRetriedWhenTheyFail) {
    state.dumpingTexturesDirectory = folder; // not created yet: the first dump fails
    const uint64_t hash = manager().uploadTexture(&state, tile, &textureCache, 1, 16, 8, 0x8000);
    EXPECT_EQ(manager().dumpedHashes.count(hash), 0u);

    fs::create_directories(folder);
    // The same hash comes again, so a retry must not depend on the texture being new to the cache.
    manager().uploadTexture(&state, tile, &textureCache, 2, 16, 8, 0x8000);
    EXPECT_EQ(manager().dumpedHashes.count(hash), 1u);
    char name[32];
    snprintf(name, sizeof(name), "%016llx.v5", static_cast<unsigned long long>(hash));
    const fs::path base = folder / name;
    EXPECT_EQ(read(base.string() + ".tmem").size(), 4096u);
    EXPECT_TRUE(fs::exists(base.string() + ".rice.rdram"));
    EXPECT_TRUE(fs::exists(base.string() + ".rice.palette.json"));
    EXPECT_EQ(read(base.string() + ".tile.json"), R"({
    "height": 8,
    "tile": {
        "cms": 0,
        "cmt": 0,
        "fmt": 0,
        "line": 4,
        "lrs": 0,
        "lrt": 0,
        "masks": 0,
        "maskt": 0,
        "palette": 0,
        "shifts": 0,
        "shiftt": 0,
        "siz": 2,
        "tmem": 0,
        "uls": 0,
        "ult": 0
    },
    "tlut": "RGBA16",
    "width": 16
}
)");

    // With the file gone, a second write would show; the recorded hash alone must stop it.
    fs::remove(base.string() + ".tmem");
    manager().dumpTexture(hash, &state, tile, 16, 8, 0x8000);
    EXPECT_FALSE(fs::exists(base.string() + ".tmem"));
}

} // namespace
