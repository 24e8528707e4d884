// The texture cache on the recording fake device: upload cycles, the lock count,
// pack loading and layering, streaming and database editing.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "hle/ve64_tmem_hasher.h"
#include "render/ve64_lock_rank.h"
#include "texture_cache_fixture.h"

namespace texture_cache_test {
namespace {

using nlohmann::json;
using VE64::ReplacementDirectory;
using VE64::TextureCacheTestPeer;

// The direct worker's queue is made first, then the copy worker's.
constexpr const char* DirectExecute = "queue1.executeCommandLists";
// Both strings are prefixes counted in the device log, so a count is the number of submissions on
// that queue.
constexpr const char* CopyExecute = "queue2.executeCommandLists";

// Adds a way to hold an upload cycle open, so that a test can decide which uploads share a cycle.
class TextureCacheUploads : public TextureCacheTest {
protected:
    // Holds the texture-map mutex until the running cycle waits for it to publish, so
    // whatever is queued meanwhile belongs to the next cycle.
    std::unique_lock<VE64::RankedMutex> blockCycleAfter(uint64_t hash) {
        // Taken before the upload is queued. Otherwise the cycle could publish before the test had
        // hold of it.
        std::unique_lock lock(cache->textureMapMutex);
        const size_t before = logged(DirectExecute);
        queuePlain(hash);
        // A new direct submission shows that the cycle has already taken its uploads and can only
        // be on its way to publishing.
        EXPECT_TRUE(test_support::wait_until([&] { return logged(DirectExecute) != before; }))
            << "the upload cycle never ran";
        // Ownership of the lock passes to the caller, who must let it go before waiting for
        // uploads, as the cycle cannot publish until then.
        return lock;
    }
};

TEST_F(TextureCacheUploads, EachUploadGetsATMEMTextureAndASlot) {
    struct Case {
        const char* name;
        size_t byteCount;
        bool decode;
        uint32_t tmemWidth;
        ruzid::RenderFormat format;
    };
    // The cases cover an upload without bytes, one kept as raw bytes and one decoded to RGBA. The
    // first still gets a TMEM texture, one texel wide.
    const Case cases[] = {
        {"no bytes", 0, false, 1, ruzid::RenderFormat::R8_UINT},
        {"raw TMEM", 4096, false, 4096, ruzid::RenderFormat::R8_UINT},
        {"decoded", 4096, true, 4096, ruzid::RenderFormat::R8G8B8A8_UNORM},
    };
    make(0);
    const Bytes tmem = image_builder::pattern(4096);
    uint64_t hash = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is cleared for each case, so the counts below belong to one upload.
        device.log.clear();
        // Each case uses a new hash, starting at 11, so an earlier case's texture cannot answer
        // for it.
        cache->queueGPUUploadTMEM(++hash, 7, c.byteCount > 0 ? tmem.data() : nullptr, uint32_t(c.byteCount), 20, 12, 0,
                                  VE64::LoadTile{}, c.decode);
        cache->waitForGPUUploads();
        const Slot s = slot(hash);
        ASSERT_TRUE(s.found);
        const VE64::Texture* texture = cache->getTexture(s.index);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->creationFrame, 7u);
        EXPECT_EQ(texture->format, c.format);
        EXPECT_EQ(texture->bytesTMEM.size(), c.byteCount);
        const auto* tmemTexture = dynamic_cast<const test_support::FakeRenderTexture*>(texture->tmem.get());
        ASSERT_NE(tmemTexture, nullptr);
        EXPECT_EQ(tmemTexture->desc.width, c.tmemWidth);
        EXPECT_EQ(tmemTexture->desc.dimension, ruzid::RenderTextureDimension::TEXTURE_1D);
        // With no bytes there is nothing to copy from staging, though the copy queue is still
        // submitted to once.
        EXPECT_EQ(logged("list2.copyTextureRegion"), c.byteCount > 0 ? 1u : 0u);
        // Only a decoded upload has a second texture beside the TMEM one.
        EXPECT_EQ(texture->texture != nullptr, c.decode);
        // The group counts match 8 × 8 groups rounded up over 20 × 12 texels: 20 / 8 gives 3 and
        // 12 / 8 gives 2.
        EXPECT_EQ(logged("list1.dispatch 3 2 1"), c.decode ? 1u : 0u);
        // One copy and one direct submission, chained by the semaphore.
        EXPECT_EQ(logged(CopyExecute), 1u);
        EXPECT_EQ(logged(DirectExecute), 1u);
    }
}

TEST_F(TextureCacheUploads, UploadsQueuedDuringACycleGoToTheNextAndStagingIsReused) {
    make(0);
    {
        // Upload 1 is alone in the held cycle, and 2, 3 and 4 collect for the next. The inner
        // block frees the mutex before the wait below, which would otherwise not end.
        auto blocked = blockCycleAfter(1);
        queuePlain(2);
        queuePlain(3);
        queuePlain(4);
        // The running cycle has not published yet.
        EXPECT_TRUE(cache->textureMap.hashMap.empty());
    }
    cache->waitForGPUUploads();
    for (uint64_t hash = 1; hash <= 4; hash++) {
        EXPECT_TRUE(slot(hash).found) << hash;
    }
    // Two submissions for four uploads: one for upload 1 and one for the other three together.
    EXPECT_EQ(logged(CopyExecute), 2u);
    // One staging buffer per upload of the largest cycle (three), kept for later ones.
    const size_t staging = logged("pool1.createBuffer size=4096");
    // The first cycle makes one buffer. The second needs three, reuses that one and adds two.
    EXPECT_EQ(staging, 3u);
    // At most two uploads can share a cycle here, so the three buffers kept are enough and the
    // count must not rise.
    queuePlain(5);
    queuePlain(6);
    cache->waitForGPUUploads();
    EXPECT_EQ(logged("pool1.createBuffer size=4096"), staging);
}

TEST_F(TextureCacheUploads, EvictedTexturesAreDeletedWhenTheLastFrameUnlocks) {
    make(0);
    queuePlain(1);
    cache->waitForGPUUploads();
    // Two locks stand for two frames that may still be using the texture.
    cache->incrementLock();
    cache->incrementLock();
    std::vector<uint64_t> evicted;
    // The upload was made in frame 1, so by frame 1000 it is old enough to go.
    ASSERT_TRUE(cache->evict(1000, evicted));
    EXPECT_EQ(evicted, std::vector<uint64_t>{1});
    // The mutex is held only while counting, so it is free again when decrementLock is called.
    const auto held = [&] {
        std::unique_lock lock(cache->textureMapMutex);
        return cache->textureMap.evictedTextures.size();
    };
    EXPECT_EQ(held(), 1u);
    // One lock is still held, so the evicted texture must stay alive.
    cache->decrementLock();
    EXPECT_EQ(held(), 1u);
    // The count reaches zero here, and only now may the texture be deleted.
    cache->decrementLock();
    EXPECT_EQ(held(), 0u);
}

TEST_F(TextureCacheUploads, CreatingAndDestroyingWithUploadsInFlightAlwaysFinishes) {
    // Each destruction races the upload thread's return to its wait; a wake-up lost in
    // between would hang the join.
    for (int cycle = 0; cycle < 1000; cycle++) {
        make(0);
        // The rounds alternate between zero, one and two uploads, so destruction meets an idle
        // thread as well as a busy one.
        for (int upload = 0; upload < cycle % 3; upload++) {
            queuePlain(upload + 1);
        }
        // There is deliberately no wait for the uploads: finishing or dropping them is up to the
        // destructor.
        cache.reset();
        // Keeps the recorded log from growing over a thousand rounds.
        device.log.clear();
    }
}

TEST(TextureCacheSizes, PoolAndThreadCounts) {
    // Small or unknown memory sizes fall back to the minimum pool, while 3 GiB, the third case,
    // gives a pool of 2 GiB.
    EXPECT_EQ(VE64::replacementPoolSizeFor(0), VE64::MinimumReplacementPoolSize);
    EXPECT_EQ(VE64::replacementPoolSizeFor(600000000), VE64::MinimumReplacementPoolSize);
    EXPECT_EQ(VE64::replacementPoolSizeFor(3221225472), 2147483648u);
    // These values fit a quarter of the hardware threads, rounded down but at least one: 5 gives
    // 1, 8 gives 2 and 16 gives 4.
    const std::pair<uint32_t, uint32_t> threads[] = {{1, 1}, {4, 1}, {5, 1}, {8, 2}, {16, 4}};
    for (const auto& [hardware, stream] : threads) {
        EXPECT_EQ(VE64::streamThreadCountFor(hardware), stream) << hardware;
    }
}

TEST(TextureCacheLockOrderDeathTest, TakingTheTextureMapUnderTheUploadQueueAborts) {
#ifdef NDEBUG
    GTEST_SKIP() << "the lock order is checked in debug builds";
#else
    VE64::RankedMutex textureMap(VE64::LockRank::TextureMap);
    VE64::RankedMutex uploadQueue(VE64::LockRank::UploadQueue);
    {
        // The permitted order is texture map first, then upload queue. Running it first shows that
        // the abort below comes from the order and not from nesting as such.
        std::scoped_lock rightOrder(textureMap);
        std::scoped_lock inner(uploadQueue);
    }
    // The statement runs in a child process, so the abort does not end the test program, and the
    // text is matched against what the child wrote to stderr.
    EXPECT_DEATH(
        {
            std::scoped_lock outer(uploadQueue);
            std::scoped_lock reversed(textureMap);
        },
        "Lock order broken");
#endif
}

// Builds packs inside the fixture's temporary folder, which TearDown removes along with them.
class TextureCachePacks : public TextureCacheTest {
protected:
    // A folder pack with the given files and, when not empty, database text.
    fs::path folderPack(const std::string& name, const std::string& databaseText,
                        const std::map<std::string, Bytes>& files) {
        const fs::path path = folder / name;
        fs::create_directories(path);
        // Empty text means no database file at all, which is a different case from a database
        // without textures.
        if (!databaseText.empty()) {
            writeText(path / "ve64.json", databaseText);
        }
        for (const auto& [file, bytes] : files) {
            writeFile(path / file, bytes);
        }
        return path;
    }
    // Packs are given from lowest to highest priority: when two name the same hash, the later one
    // wins.
    bool load(const std::vector<fs::path>& packs) {
        std::vector<ReplacementDirectory> directories;
        for (const fs::path& pack : packs) {
            directories.push_back({pack.string(), ""});
        }
        return cache->loadReplacementDirectories(directories);
    }
};

// The two packs differ in image width, 2 against 4, so the width read back tells which of them
// won.
TEST_F(TextureCachePacks, TheHigherPackWinsInEitherOrder) {
    make(1);
    const fs::path narrow = folderPack("narrow", database({{5, "a"}}), {{"a.png", rgbaPNG(2, 2)}});
    const fs::path wide = folderPack("wide", database({{5, "b"}}), {{"b.png", rgbaPNG(4, 4)}});
    // The texture exists before the packs do, so loading has to find replacements for textures
    // already in the cache.
    queuePlain(5);
    cache->waitForGPUUploads();
    ASSERT_TRUE(load({narrow, wide}));
    // Loading only queues the resolved paths. They are attached by an upload cycle, which settle
    // forces and waits for.
    settle();
    EXPECT_EQ(replacementWidth(5), 4u);
    EXPECT_TRUE(slot(5).replaced);
    // Loading again replaces the whole set of packs, so only the new order counts.
    ASSERT_TRUE(load({wide, narrow}));
    settle();
    EXPECT_EQ(replacementWidth(5), 2u);
}

TEST_F(TextureCachePacks, AnOlderHashVersionReplacesADecodedTexture) {
    make(1);
    const Bytes tmem = image_builder::pattern(4096);
    // An 8-bit colour-indexed tile: the versions hash its palette differently.
    VE64::LoadTile tile;
    tile.fmt = 2;
    tile.siz = 1;
    tile.line = 1;
    // The palette has to take part in the hash here, because it is what the two versions treat
    // differently.
    const uint32_t tlut = 0x8000;
    const uint64_t current = VE64::TMEMHasher::hash(tmem.data(), tile, 8, 8, tlut, 5);
    const uint64_t older = VE64::TMEMHasher::hash(tmem.data(), tile, 8, 8, tlut, 2);
    // If both versions gave the same hash, the lookup would succeed without any older version
    // being tried.
    ASSERT_NE(current, older);
    // The database knows the texture only by its version 2 hash and says so in its configuration.
    const fs::path pack =
        folderPack("pack", database({{older, "old"}}, R"("defaultOperation": "stall", "hashVersion": 2)"),
                   {{"old.png", rgbaPNG(3, 3)}});
    ASSERT_TRUE(load({pack}));
    // The upload is keyed by the current hash but brings its bytes, tile and palette mode, from
    // which the older hash can be worked out.
    cache->queueGPUUploadTMEM(current, 1, tmem.data(), 4096, 8, 8, tlut, tile, true);
    cache->waitForGPUUploads();
    // The pack was loaded before the upload and its entry stalls, so waiting for the upload is
    // enough and no settle is needed.
    EXPECT_EQ(replacementWidth(current), 3u);
}

TEST_F(TextureCachePacks, ALowMipCacheWithoutDatabaseLoadsOnlyLowMips) {
    make(1);
    Bytes lowMips;
    // One 4 × 4 level at four bytes a texel: 16 bytes a row and 64 in all.
    image_builder::lowMipEntry(lowMips, "a.png", 4, 4, R8G8B8A8, {{64, 16}});
    const fs::path pack = folderPack("pack", "", {{"ve64-low-mip-cache.bin", lowMips}, {"a.png", rgbaPNG(8, 8)}});
    ASSERT_TRUE(load({pack}));
    std::unique_lock lock(cache->textureMapMutex);
    const VE64::ReplacementMap& map = cache->textureMap.replacementMap;
    EXPECT_EQ(map.lowMipCacheTextures.size(), 1u);
    ASSERT_EQ(map.resolvedPathMaps.size(), 1u);
    // The pack has its own path map, but with no database no hash leads to a.png, even though the
    // file is there.
    EXPECT_TRUE(map.resolvedPathMaps[0].empty());
    EXPECT_GT(map.usedPoolSize, 0u);
    // The low mips count towards both totals, so with nothing else loaded the two are equal.
    EXPECT_EQ(map.usedPoolSize, map.cachedPoolSize);
}

// Editing needs one pack that is a plain folder. An archive or a second pack turns it off, though
// replacements are found in all three cases.
TEST_F(TextureCachePacks, OnlyASingleFolderPackIsEditable) {
    make(1);
    const fs::path pack = folderPack("pack", database({{5, "a"}}), {{"a.png", rgbaPNG(2, 2)}});
    const fs::path archive = folder / "pack.rtz";
    const std::string text = database({{5, "a"}});
    writeArchive(archive, {{"ve64.json", Bytes(text.begin(), text.end())}, {"a.png", rgbaPNG(2, 2)}});
    struct Case {
        const char* name;
        std::vector<fs::path> packs;
        bool editable;
    };
    // The last case lists the same folder twice, which shows that the number of packs decides and
    // not whether they differ.
    const Case cases[] = {
        {"one folder", {pack}, true}, {"one archive", {archive}, false}, {"two folders", {pack, pack}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(load(c.packs));
        EXPECT_TRUE(cache->hasReplacement(5));
        std::unique_lock lock(cache->textureMapMutex);
        EXPECT_EQ(cache->textureMap.replacementMap.editable, c.editable);
    }
}

TEST_F(TextureCachePacks, AFailedLoadLeavesNoPackLoaded) {
    make(1);
    const fs::path pack = folderPack("pack", database({{5, "a"}}), {{"a.png", rgbaPNG(2, 2)}});
    writeText(folder / "text.rtz", "not an archive");
    struct Case {
        const char* name;
        fs::path bad;
        const char* message;
    };
    // One path does not exist and the other has the archive extension but no archive inside, so
    // each fails at a different step with its own message.
    const Case cases[] = {
        {"missing", folder / "missing", "Failed to identify what type of filesystem the path is.\n"},
        {"not an archive", folder / "text.rtz", "Failed to load file system as a pack for replacements.\n"},
    };
    queuePlain(5);
    cache->waitForGPUUploads();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts from a working pack with its image attached, so there is something for
        // the failed load to take away.
        ASSERT_TRUE(load({pack}));
        settle();
        ASSERT_EQ(replacementWidth(5), 2u);
        testing::internal::CaptureStderr();
        // The good pack comes first in the list, yet it must not stay loaded once the second one
        // fails.
        EXPECT_FALSE(load({pack, c.bad}));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        settle();
        // The replacement from the earlier, successful load is gone too: a failed load does not
        // fall back to the previous packs.
        EXPECT_EQ(replacementWidth(5), 0u);
        std::unique_lock lock(cache->textureMapMutex);
        EXPECT_TRUE(cache->textureMap.replacementMap.replacementDirectories.empty());
        EXPECT_TRUE(cache->textureMap.replacementMap.hashVersions.empty());
    }
}

TEST_F(TextureCachePacks, BadPackFilesAreReportedAndTheRestLoads) {
    make(1);
    Bytes lowMips;
    image_builder::lowMipEntry(lowMips, "a.png", 4, 4, R8G8B8A8, {{64, 16}});
    struct Case {
        const char* name;
        std::string databaseText;
        Bytes lowMipFile;
        const char* messageStart;
        bool replaced;
        size_t lowMipCount;
    };
    // The database and the low-mip cache fail independently. A bad database still leaves one
    // low-mip texture, and a bad low-mip cache still leaves hash 5 replaced. Hash version 6 gives
    // no message, but its entry replaces nothing.
    const Case cases[] = {
        {"bad JSON", "{ not json", lowMips, "JSON parsing error: ", false, 1},
        {"wrong type", R"({"textures": 5})", lowMips, "JSON parsing error: ", false, 1},
        {"hash version 6", database({{5, "a"}}, R"("hashVersion": 6)"), lowMips, "", false, 1},
        {"bad low-mip cache", database({{5, "a"}}), Bytes{'X', 'X', 'X', 'X', 0, 0, 0, 0},
         "Failed to load low mip cache.\n", true, 0},
    };
    queuePlain(5);
    cache->waitForGPUUploads();
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so no file from the case before is left in it.
        const fs::path pack = folderPack("pack" + std::to_string(index++), c.databaseText,
                                         {{"a.png", rgbaPNG(2, 2)}, {"ve64-low-mip-cache.bin", c.lowMipFile}});
        testing::internal::CaptureStderr();
        EXPECT_TRUE(load({pack}));
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_EQ(message.substr(0, std::string(c.messageStart).size()), c.messageStart);
        // An empty expected start matches any message, so this line is what makes the silent case
        // really silent.
        EXPECT_EQ(message.empty(), std::string(c.messageStart).empty());
        settle();
        EXPECT_EQ(slot(5).replaced, c.replaced);
        std::unique_lock lock(cache->textureMapMutex);
        EXPECT_EQ(cache->textureMap.replacementMap.lowMipCacheTextures.size(), c.lowMipCount);
    }
}

// Each pack names a different hash and no texture has been uploaded, so the answers come from the
// packs alone.
TEST_F(TextureCachePacks, HasReplacementAnswersFromEveryPack) {
    make(1);
    const fs::path low = folderPack("low", database({{5, "a"}}), {{"a.png", rgbaPNG(2, 2)}});
    const fs::path high = folderPack("high", database({{6, "b"}}), {{"b.png", rgbaPNG(2, 2)}});
    ASSERT_TRUE(load({low, high}));
    EXPECT_TRUE(cache->hasReplacement(5));
    EXPECT_TRUE(cache->hasReplacement(6));
    EXPECT_FALSE(cache->hasReplacement(7));
}

TEST_F(TextureCachePacks, PreloadedImagesAreLoadedWithThePackAndNeverEvicted) {
    make(1);
    const fs::path pack =
        folderPack("pack", database({{5, "a"}}, R"("defaultOperation": "preload")"), {{"a.png", rgbaPNG(4, 4)}});
    // With a pool limit of 0, anything that may be evicted is over the limit at once.
    cache->setReplacementPoolMaxSize(0);
    queuePlain(5);
    cache->waitForGPUUploads();
    ASSERT_TRUE(load({pack}));
    settle();
    EXPECT_EQ(replacementWidth(5), 4u);
    // Another upload cycle gives eviction a further chance to take the image before the totals are
    // read.
    settle();
    // The maximum starts at 1, so the 0 expected below must have been written by the call.
    uint64_t used = 0, cached = 0, maximum = 1;
    cache->getReplacementPoolStats(used, cached, maximum);
    EXPECT_EQ(maximum, 0u);
    EXPECT_GT(used, 0u);
    EXPECT_EQ(used, cached);
    std::unique_lock lock(cache->textureMapMutex);
    EXPECT_EQ(cache->textureMap.replacementMap.loadedTextureMap.size(), 1u);
    // The preloaded image has a place in the loaded map but none in the reverse map.
    EXPECT_TRUE(cache->textureMap.replacementMap.loadedTextureReverseMap.empty());
}

class TextureCacheStream : public TextureCachePacks {};

TEST_F(TextureCacheStream, ALowMipStandsInAtOnceAndThePathIsRequestedOnce) {
    make(0); // nothing serves the request, so the stand-in stays
    Bytes lowMips;
    image_builder::lowMipEntry(lowMips, "a.png", 4, 4, R8G8B8A8, {{64, 16}});
    // Two hashes share one path, so a request made for each hash would show up as two.
    const fs::path pack = folderPack("pack", database({{5, "a"}, {6, "a"}}, R"("defaultOperation": "stream")"),
                                     {{"a.png", rgbaPNG(8, 8)}, {"ve64-low-mip-cache.bin", lowMips}});
    queuePlain(5);
    queuePlain(6);
    cache->waitForGPUUploads();
    ASSERT_TRUE(load({pack}));
    settle();
    for (uint64_t hash : {5, 6}) {
        SCOPED_TRACE(hash);
        // Width 4 is the low mip. The full image would be 8 wide.
        EXPECT_EQ(replacementWidth(hash), 4u);
        const uint32_t index = slot(hash).index;
        std::unique_lock lock(cache->textureMapMutex);
        EXPECT_FALSE(cache->textureMap.textureReplacementReferenceCounted[index]);
    }
    const auto requests = TextureCacheTestPeer::stack(*cache);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].relativePath, "a.png");
    EXPECT_FALSE(requests[0].fromPreload);
    std::unique_lock lock(cache->textureMapMutex);
    // One request serves both hashes, so both have to be noted as waiting for its path.
    EXPECT_EQ(cache->textureMap.replacementMap.pendingStreamMaps[0].count("a.png"), 2u);
}

TEST_F(TextureCacheStream, AStreamedImageReplacesTheLowMipWithAReference) {
    make(1);
    Bytes lowMips;
    image_builder::lowMipEntry(lowMips, "a.png", 4, 4, R8G8B8A8, {{64, 16}});
    const fs::path pack = folderPack("pack", database({{5, "a"}}, R"("defaultOperation": "stream")"),
                                     {{"a.png", rgbaPNG(8, 8)}, {"ve64-low-mip-cache.bin", lowMips}});
    queuePlain(5);
    cache->waitForGPUUploads();
    ASSERT_TRUE(load({pack}));
    while (replacementWidth(5) != 8) {
        settle();
    }
    const uint32_t index = slot(5).index;
    std::unique_lock lock(cache->textureMapMutex);
    // The full image is now held by a counted reference, and nothing is left waiting for its path.
    EXPECT_TRUE(cache->textureMap.textureReplacementReferenceCounted[index]);
    EXPECT_TRUE(cache->textureMap.replacementMap.pendingStreamMaps[0].empty());
}

TEST_F(TextureCacheStream, AFileNamedByAStallAndAStreamEntryOutlivesItsFirstLoad) {
    make(1);
    // Slot order decides the lookup order: the stream entry asks first and waits, the
    // stall entry loads the file at once, and the stream thread loads it again.
    const std::string text = "{\"configuration\": {}, \"textures\": ["
                             "{\"path\": \"a\", \"operation\": \"stream\", \"hashes\": {\"ve64\": \"" +
                             hex(5) +
                             "\"}}, "
                             "{\"path\": \"a\", \"operation\": \"stall\", \"hashes\": {\"ve64\": \"" +
                             hex(6) + "\"}}]}";
    const fs::path pack = folderPack("pack", text, {{"a.png", rgbaPNG(8, 8)}});
    // The order of these two uploads sets the slot order that the test depends on.
    queuePlain(5);
    queuePlain(6);
    cache->waitForGPUUploads();
    ASSERT_TRUE(load({pack}));
    while (replacementWidth(5) != 8) {
        settle();
    }
    // One more cycle after the stream result was attached, so anything it gave up has been handed
    // over as well.
    settle();
    // A frame ends, so whatever was handed over for deletion is deleted; read under
    // the sanitizers, the stall entry's texture must still be alive.
    cache->incrementLock();
    cache->decrementLock();
    EXPECT_EQ(replacementWidth(6), 8u);
}

TEST_F(TextureCacheStream, RequestsAreServedLastInFirstOutAndEmptyPathsDropped) {
    make(1);
    // The database is empty because the requests are pushed straight onto the stack, without any
    // texture asking for them.
    const fs::path pack =
        folderPack("pack", database({}),
                   {{"three.png", rgbaPNG(3, 3)}, {"five.png", rgbaPNG(5, 5)}, {"seven.png", rgbaPNG(7, 7)}});
    ASSERT_TRUE(load({pack}));
    TextureCacheTestPeer::push(*cache, {{0, "", false}});
    TextureCacheTestPeer::drain(*cache);
    // An average of 0 shows that the empty path was not counted as a load.
    EXPECT_EQ(cache->getAverageStreamLoadTime(), 0u);
    device.log.clear();
    // All three go on under one lock and a single thread serves them, so the order of the textures
    // made is fixed: last pushed, first loaded.
    TextureCacheTestPeer::push(*cache, {{0, "three.png", false}, {0, "five.png", false}, {0, "seven.png", false}});
    TextureCacheTestPeer::drain(*cache);
    std::vector<std::string> sizes;
    for (const std::string& line : device.log.matching("device.createTexture")) {
        // Three characters hold a size such as 7x7, which is enough because the images are all
        // under ten pixels wide and high.
        sizes.push_back(line.substr(std::string("device.createTexture ").size(), 3));
    }
    EXPECT_EQ(sizes, (std::vector<std::string>{"7x7", "5x5", "3x3"}));
}

// A pack file system whose every read fails by throwing, as a damaged file can make
// the reading or decoding do.
class ThrowingFileSystem final : public VE64::FileSystem {
public:
    // Iteration finds no files, so only a request that names a path reaches load.
    VE64::FileSystemIterator begin() const override { return end(); }
    // The iterators are borrowed from a real file system, so inner must be set before either
    // method is called.
    VE64::FileSystemIterator end() const override { return inner->end(); }
    bool load(const std::string&, uint8_t*, uint64_t) const override { throw std::runtime_error("damaged"); }
    // A size above 0, together with exists answering true, lets a caller get as far as load, where
    // the failure is.
    uint64_t getSize(const std::string&) const override { return 16; }
    bool exists(const std::string&) const override { return true; }
    std::string makeCanonical(const std::string& path) const override { return path; }

    std::shared_ptr<VE64::FileSystem> inner;
};

TEST_F(TextureCacheStream, AFileThatFailsToReadCostsOnlyItsOwnRequest) {
    make(1);
    const fs::path pack = folderPack("pack", database({}), {{"three.png", rgbaPNG(3, 3)}});
    ASSERT_TRUE(load({pack}));
    // The stream threads must be idle before the list of file systems changes beneath them.
    TextureCacheTestPeer::drain(*cache);
    {
        // The loader installs file systems only while every stream thread waits.
        std::unique_lock lock(cache->textureMapMutex);
        auto throwing = std::make_shared<ThrowingFileSystem>();
        throwing->inner = cache->textureMap.replacementMap.fileSystems[0];
        // It is added after the pack's own file system and so has index 1, the number the damaged
        // request below carries.
        cache->textureMap.replacementMap.fileSystems.push_back(throwing);
    }
    device.log.clear();
    testing::internal::CaptureStderr();
    // Served last in, first out: the damaged file first, then the good one.
    TextureCacheTestPeer::push(*cache, {{0, "three.png", false}, {1, "damaged.png", false}});
    TextureCacheTestPeer::drain(*cache);
    const std::string reported = testing::internal::GetCapturedStderr();
    // The report names the file and carries the text of the exception.
    EXPECT_NE(reported.find("Texture pack file damaged.png could not be streamed: damaged"), std::string::npos)
        << reported;
    // The same single thread went on to load the good file, so the exception did not end it.
    EXPECT_EQ(logged("device.createTexture 3x3"), 1u);
}

TEST_F(TextureCacheStream, WaitingWithClearReturnsAfterTheRunningLoad) {
    make(1);
    cache->setReplacementPoolMaxSize(VE64::MinimumReplacementPoolSize); // unreferenced images stay
    std::map<std::string, Bytes> files;
    std::vector<VE64::TextureCache::StreamDescription> requests;
    // Thirty images of 256 × 256 keep the one thread busy long enough for requests to be still
    // waiting when they are cleared.
    for (int i = 0; i < 30; i++) {
        const std::string name = "big" + std::to_string(i) + ".png";
        files[name] = rgbaPNG(256, 256);
        requests.push_back({0, name, false});
    }
    const fs::path pack = folderPack("pack", database({}), files);
    ASSERT_TRUE(load({pack}));
    device.log.clear();
    TextureCacheTestPeer::push(*cache, requests);
    // Waits until a load has begun, so that there is a running one to wait for.
    ASSERT_TRUE(test_support::wait_until([&] { return TextureCacheTestPeer::stack(*cache).size() != requests.size(); }))
        << "no stream thread took a request";
    // With true, waiting requests are dropped and only a load already begun is finished.
    cache->waitForAllStreamThreads(true);
    EXPECT_TRUE(TextureCacheTestPeer::stack(*cache).empty());
    EXPECT_EQ(TextureCacheTestPeer::busy(*cache), 0);
    // Every image taken was uploaded and handed on; the rest were dropped.
    const size_t loaded = logged("device.createTexture 256x256");
    EXPECT_GE(loaded, 1u);
    // Fewer textures than requests shows that the queue was cleared and not worked off.
    EXPECT_LT(loaded, requests.size());
    settle();
    std::unique_lock lock(cache->textureMapMutex);
    // A loaded image is either in the map or still in the result queue, and the sum shows that
    // none was lost. The map mutex is held while pendingResults takes the queue mutex, which is
    // the permitted order.
    EXPECT_EQ(cache->textureMap.replacementMap.loadedTextureMap.size() + TextureCacheTestPeer::pendingResults(*cache),
              loaded);
}

TEST_F(TextureCacheStream, DestructionDropsQueuedRequests) {
    make(1);
    std::map<std::string, Bytes> files;
    std::vector<VE64::TextureCache::StreamDescription> requests;
    for (int i = 0; i < 30; i++) {
        const std::string name = "big" + std::to_string(i) + ".png";
        files[name] = rgbaPNG(256, 256);
        requests.push_back({0, name, false});
    }
    ASSERT_TRUE(load({folderPack("pack", database({}), files)}));
    device.log.clear();
    TextureCacheTestPeer::push(*cache, requests);
    // Destroys the cache straight after the burst, so the thread must give up the waiting requests
    // instead of loading all thirty.
    cache.reset();
    EXPECT_LT(logged("device.createTexture 256x256"), requests.size());
}

TEST_F(TextureCacheStream, AverageLoadTime) {
    // With no stream threads, only the times added here enter the average.
    make(0);
    EXPECT_EQ(cache->getAverageStreamLoadTime(), 0u);
    cache->addStreamLoadTime(10000);
    cache->addStreamLoadTime(30000);
    // (10000 + 30000) / 2 = 20000. With no times recorded, before the first and after the reset,
    // the average is 0.
    EXPECT_EQ(cache->getAverageStreamLoadTime(), 20000u);
    cache->resetStreamPerformanceCounters();
    EXPECT_EQ(cache->getAverageStreamLoadTime(), 0u);
}

// The tests here change or save the database of a pack and look at the files that result.
class TextureCacheEditing : public TextureCachePacks {
protected:
    fs::path pack() { return folder / "pack"; }
    // A missing or broken database makes the parser throw, which fails the test.
    json savedDatabase() { return json::parse(readText(pack() / "ve64.json")); }
};

TEST_F(TextureCacheEditing, SavingWritesVersion3AndOmitsAutoValues) {
    make(1);
    // Entry a leaves out operation and shift, while b states both. After saving, what was left out
    // must still be missing and what was stated must still be there, even a shift of none.
    const std::string text = R"({"configuration": {"configurationVersion": 2, "defaultOperation": "stall"},
        "shiftFilters": [{"wildcard": "tex/*", "shift": "half"}],
        "textures": [{"path": "a", "hashes": {"ve64": "0000000000000005"}},
                     {"path": "b", "hashes": {"ve64": "0000000000000006"}, "operation": "preload", "shift": "none"}]})";
    folderPack("pack", text, {{"a.png", rgbaPNG(2, 2)}, {"b.png", rgbaPNG(2, 2)}});
    ASSERT_TRUE(load({pack()}));
    ASSERT_TRUE(cache->saveReplacementDatabase());
    const json saved = savedDatabase();
    EXPECT_EQ(saved["configuration"]["configurationVersion"], 3);
    EXPECT_FALSE(saved["textures"][0].contains("operation"));
    EXPECT_FALSE(saved["textures"][0].contains("shift"));
    EXPECT_EQ(saved["textures"][1]["operation"], "preload");
    EXPECT_EQ(saved["textures"][1]["shift"], "none");
    EXPECT_EQ(saved["shiftFilters"][0]["shift"], "half");
    EXPECT_EQ(readText(pack() / "ve64.json").back(), '\n');
    // Loading the saved file again shows that the shift filter can also be read back.
    ASSERT_TRUE(load({pack()}));
    std::unique_lock lock(cache->textureMapMutex);
    ASSERT_EQ(cache->textureMap.replacementMap.db.shiftFilters.size(), 1u);
    EXPECT_EQ(cache->textureMap.replacementMap.db.shiftFilters[0].shift, VE64::ReplacementShift::Half);
}

TEST_F(TextureCacheEditing, AddingTwiceForOneHashKeepsTheSecondFile) {
    make(1);
    folderPack("pack", database({}), {{"first.png", rgbaPNG(2, 2)}, {"second.PNG", rgbaPNG(6, 6)}});
    queuePlain(5);
    cache->waitForGPUUploads();
    ASSERT_TRUE(load({pack()}));
    // A file that the pack does not hold is refused, so the entry count checked further down is
    // not affected.
    EXPECT_FALSE(cache->addReplacement(5, "missing.png", VE64::ReplacementShift::None));
    ASSERT_TRUE(cache->addReplacement(5, "first.png", VE64::ReplacementShift::None));
    settle();
    EXPECT_EQ(replacementWidth(5), 2u);
    // The second call for the same hash must change the existing entry and not add another beside
    // it.
    ASSERT_TRUE(cache->addReplacement(5, "second.PNG", VE64::ReplacementShift::Half));
    settle();
    EXPECT_EQ(replacementWidth(5), 6u);
    EXPECT_TRUE(slot(5).shiftedByHalf);
    {
        std::unique_lock lock(cache->textureMapMutex);
        const VE64::ReplacementDatabase& db = cache->textureMap.replacementMap.db;
        ASSERT_EQ(db.textures.size(), 1u);
        // The path is stored without its extension, whatever the case of the letters in it.
        EXPECT_EQ(db.textures[0].path, "second");
        EXPECT_EQ(db.textures[0].hashes.ve64, "0000000000000005");
    }
    // Only the shift changes here, and it too reaches the texture through an upload cycle.
    cache->setReplacementShift(5, VE64::ReplacementShift::None);
    settle();
    EXPECT_FALSE(slot(5).shiftedByHalf);
}

TEST_F(TextureCacheEditing, RemovingUnusedEntriesKeepsAutomaticNames) {
    make(1);
    // Entries with an empty path use their hash as the file name. A file exists for aa but not for
    // bb.
    const std::string text = R"({"textures": [{"path": "", "hashes": {"ve64": "00000000000000aa"}},
                                              {"path": "", "hashes": {"ve64": "00000000000000bb"}},
                                              {"path": "named", "hashes": {"ve64": "00000000000000cc"}}]})";
    folderPack("pack", text, {{"00000000000000aa.png", rgbaPNG(2, 2)}});
    ASSERT_TRUE(load({pack()}));
    cache->removeUnusedEntriesFromDatabase();
    std::unique_lock lock(cache->textureMapMutex);
    const VE64::ReplacementDatabase& db = cache->textureMap.replacementMap.db;
    ASSERT_EQ(db.textures.size(), 2u);
    EXPECT_EQ(db.textures[0].hashes.ve64, "00000000000000aa");
    // This entry stays although the folder has no file for it: only automatic names without a file
    // are removed.
    EXPECT_EQ(db.textures[1].path, "named");
    // The hash index has to lose bb as well, or it would still point to an entry that is gone.
    EXPECT_EQ(db.textureHashMap.count(0xbb), 0u);
}

TEST_F(TextureCacheEditing, SavingKeepsThePreviousDatabaseAsOld) {
    make(1);
    const std::string previous = database({{5, "a"}});
    folderPack("pack", previous, {{"a.png", rgbaPNG(2, 2)}});
    // An older backup is already there, so the save has to replace it and not just create one.
    writeText(pack() / "ve64.json.old", "older");
    ASSERT_TRUE(load({pack()}));
    ASSERT_TRUE(cache->saveReplacementDatabase());
    EXPECT_EQ(readText(pack() / "ve64.json.old"), previous);
    EXPECT_EQ(savedDatabase()["textures"][0]["path"], "a");
    // The new database is written under this name first, and nothing may be left there after a
    // successful save.
    EXPECT_FALSE(fs::exists(pack() / "ve64.json.new"));
}

TEST_F(TextureCacheEditing, TheNewFileIsNotWrittenThroughALink) {
    make(1);
    folderPack("pack", database({{5, "a"}}), {{"a.png", rgbaPNG(2, 2)}});
    writeText(folder / "elsewhere", "keep");
    // The link sits where the save puts its new file. Writing through it would overwrite the file
    // outside the pack.
    fs::create_symlink(folder / "elsewhere", pack() / "ve64.json.new");
    ASSERT_TRUE(load({pack()}));
    ASSERT_TRUE(cache->saveReplacementDatabase());
    EXPECT_EQ(readText(folder / "elsewhere"), "keep");
    // The finished database must be a regular file, not the link moved into its place.
    EXPECT_FALSE(fs::is_symlink(pack() / "ve64.json"));
    EXPECT_EQ(savedDatabase()["textures"][0]["path"], "a");
}

TEST_F(TextureCacheEditing, AFailedSaveLeavesThePreviousDatabaseReadable) {
    make(1);
    // The exact text is kept, so the last check can show that not one byte of the database
    // changed.
    const std::string previous = database({{5, "a"}});
    folderPack("pack", previous, {{"a.png", rgbaPNG(2, 2)}});
    // An ".old" that cannot be replaced stops the save before the database is touched.
    writeText(pack() / "ve64.json.old" / "inside", "x");
    ASSERT_TRUE(load({pack()}));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cache->saveReplacementDatabase());
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    EXPECT_EQ(readText(pack() / "ve64.json"), previous);
}

TEST_F(TextureCacheEditing, AFolderWithoutDatabaseDoesNotInheritThePreviousOne) {
    make(1);
    folderPack("pack", database({{5, "a"}}), {{"a.png", rgbaPNG(2, 2)}});
    // No database text is given, so this folder holds only an image.
    const fs::path bare = folderPack("bare", "", {{"b.png", rgbaPNG(2, 2)}});
    ASSERT_TRUE(load({pack()}));
    ASSERT_TRUE(load({bare}));
    ASSERT_TRUE(cache->saveReplacementDatabase());
    // Saving creates a database for the bare folder. Entry a from the pack loaded before must not
    // turn up in it.
    EXPECT_TRUE(json::parse(readText(bare / "ve64.json"))["textures"].empty());
}

TEST_F(TextureCacheEditing, AnArchivePackIsNotEdited) {
    make(1);
    const std::string text = database({{5, "a"}});
    writeArchive(folder / "pack.rtz", {{"ve64.json", Bytes(text.begin(), text.end())}, {"a.png", rgbaPNG(2, 2)}});
    ASSERT_TRUE(load({folder / "pack.rtz"}));
    // Counts what is in the folder, so that a database or temporary file written beside the
    // archive would be noticed.
    const auto before = std::distance(fs::directory_iterator(folder), fs::directory_iterator());
    EXPECT_FALSE(cache->saveReplacementDatabase());
    // The archive does hold a.png, so the refusal is due to the kind of pack and not to a missing
    // file.
    EXPECT_FALSE(cache->addReplacement(5, "a.png", VE64::ReplacementShift::None));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), before);
}

} // namespace
} // namespace texture_cache_test
