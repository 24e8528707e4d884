/*
 * Takes a replacement map through loading, referencing, eviction and clearing, and checks which
 * textures come back and what the pool sizes say. An evictable texture starts unreferenced at the
 * front of the released list; a reference counts it as used, and the last release puts it back at
 * the front. Eviction takes from the back until the cached size fits the maximum, passing over
 * textures that a slot still holds. Evicted and cleared textures are handed to the caller, who
 * must delete them.
 */
#include "render/ve64_replacement_map.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <xxhash.h>

namespace {

using VE64::ReplacementMap;
using VE64::Texture;

// Only the memory size is set, as that is what the pool adds up. The caller passes the raw pointer
// to a map and gets it back through evict or clear.
Texture* texture(uint64_t memorySize) {
    auto* t = new Texture();
    t->memorySize = memorySize;
    return t;
}

class ReplacementPool : public ::testing::Test {
protected:
    // Evicted textures no longer belong to the map, so the fixture deletes them. A test that calls
    // the map directly must add its output to handedOver itself.
    ~ReplacementPool() override {
        for (Texture* t : handedOver) {
            delete t;
        }
    }
    // Adds an evictable texture of pack 0 that was requested from the stream threads.
    Texture* stream(const std::string& path, uint64_t size) {
        Texture* t = texture(size);
        // Pack 0 needs its set before the path can be inserted. The path goes in as a real stream
        // request would leave it, so that a test can see eviction take it out.
        map.streamRelativePathSets.resize(2);
        map.streamRelativePathSets[0].insert(path);
        map.addLoadedTexture(t, 0, path, true);
        return t;
    }
    std::vector<Texture*> evict() {
        std::vector<Texture*> out;
        map.evict(out, heldBySlots);
        // Collected over all calls, since one test may evict several times.
        handedOver.insert(handedOver.end(), out.begin(), out.end());
        return out;
    }

    ReplacementMap map;
    std::vector<Texture*> heldBySlots; // the texture map's slot replacements
    std::vector<Texture*> handedOver;
};

TEST(ReplacementMapPaths, PathHashCoversThePackIndexBeforeThePath) {
    // The hash input is the index as four little-endian bytes followed by the path, 13 bytes here.
    // The explicit length 4 keeps the zero bytes in the string.
    const std::string bytes = std::string("\x02\x00\x00\x00", 4) + "tex/a.png";
    EXPECT_EQ(ReplacementMap::hashFromRelativePath(2, "tex/a.png"), XXH3_64bits(bytes.data(), bytes.size()));
    EXPECT_NE(ReplacementMap::hashFromRelativePath(0, "tex/a.png"),
              ReplacementMap::hashFromRelativePath(1, "tex/a.png"));

    ReplacementMap map;
    Texture* first = texture(1);
    Texture* second = texture(1);
    map.addLoadedTexture(first, 0, "tex/a.png", true);
    map.addLoadedTexture(second, 1, "tex/a.png", true);
    // The same path in two packs gives two entries, because the pack index is part of the key.
    EXPECT_EQ(map.loadedTextureMap.size(), 2u);
    EXPECT_EQ(map.getFromRelativePath(0, "tex/a.png"), first);
    EXPECT_EQ(map.getFromRelativePath(1, "tex/a.png"), second);
    EXPECT_EQ(map.getFromRelativePath(2, "tex/a.png"), nullptr);
}

TEST_F(ReplacementPool, TexturesReleasedLongestAgoGoFirst) {
    Texture* a = stream("a.png", 10);
    Texture* b = stream("b.png", 10);
    Texture* c = stream("c.png", 10);
    // a taken and released again: back to the front of the released list.
    map.incrementReference(a);
    map.decrementReference(a);
    EXPECT_EQ(map.releasedTextures, (std::list<Texture*>{a, c, b}));
    // The three textures total 30. Taking b leaves 20, still above 15, and taking c leaves 10, so
    // a stays.
    map.maxPoolSize = 15;
    EXPECT_EQ(evict(), (std::vector<Texture*>{b, c}));
    EXPECT_EQ(map.getFromRelativePath(0, "a.png"), a);
    EXPECT_EQ(map.cachedPoolSize, 10u);
}

TEST_F(ReplacementPool, MaximumOfZeroEvictsEveryUnreferencedTextureAndFreesItsPath) {
    Texture* held = stream("held.png", 10);
    Texture* free1 = stream("free1.png", 20);
    Texture* free2 = stream("free2.png", 30);
    map.incrementReference(held);
    Texture* preload = texture(40);
    map.addLoadedTexture(preload, 0, "preload.png", false);
    // A texture added as not evictable is not counted by addLoadedTexture, so the test adds its 40
    // to both sizes by hand.
    map.usedPoolSize += 40;
    map.cachedPoolSize += 40;
    map.maxPoolSize = 0;

    // The cached size starts at 100 and drops by 20 and 30. The referenced texture and the
    // preloaded one stay even with a maximum of 0.
    EXPECT_EQ(evict(), (std::vector<Texture*>{free1, free2}));
    // Eviction also removes the path from the pack's stream set, so the texture can be requested
    // again later.
    EXPECT_FALSE(map.streamRelativePathSets[0].contains("free1.png"));
    EXPECT_FALSE(map.streamRelativePathSets[0].contains("free2.png"));
    EXPECT_TRUE(map.streamRelativePathSets[0].contains("held.png"));
    EXPECT_EQ(map.getFromRelativePath(0, "free1.png"), nullptr);
    EXPECT_EQ(map.getFromRelativePath(0, "held.png"), held);
    EXPECT_EQ(map.getFromRelativePath(0, "preload.png"), preload);
    EXPECT_EQ(map.cachedPoolSize, 50u); // stays above the maximum: nothing else may go
    EXPECT_TRUE(evict().empty());

    map.decrementReference(held);
    EXPECT_EQ(evict(), (std::vector<Texture*>{held}));
    // Only the preloaded texture is left, and it counts as both used and cached.
    EXPECT_EQ(map.cachedPoolSize, 40u);
    EXPECT_EQ(map.usedPoolSize, 40u);
}

TEST_F(ReplacementPool, PoolSizesFollowReferencesAndEviction) {
    Texture* a = stream("a.png", 100);
    Texture* b = stream("b.png", 50);
    map.maxPoolSize = 1000;
    struct Step {
        std::string name;
        std::function<void()> run;
        uint64_t used, cached;
    };
    // Each step starts from the state the one before it left, so their order matters. The used
    // size changes only with a texture's first reference and last release, and the cached size
    // only with eviction. Releasing a once too often must leave the sizes alone, not subtract its
    // 100 again.
    const std::vector<Step> steps = {
        {"a referenced", [&] { map.incrementReference(a); }, 100, 150},
        {"a referenced twice", [&] { map.incrementReference(a); }, 100, 150},
        {"b referenced", [&] { map.incrementReference(b); }, 150, 150},
        {"a released once", [&] { map.decrementReference(a); }, 150, 150},
        {"a released", [&] { map.decrementReference(a); }, 50, 150},
        {"a released again", [&] { map.decrementReference(a); }, 50, 150},
        {"under the maximum", [&] { evict(); }, 50, 150},
        {"maximum lowered",
         [&] {
             // The 150 cached bytes exceed 60, so the released a goes and 50 remain. b is still
             // referenced and would stay in any case.
             map.maxPoolSize = 60;
             evict();
         },
         50, 50},
        {"b released", [&] { map.decrementReference(b); }, 0, 50},
        {"b evicted",
         [&] {
             map.maxPoolSize = 0;
             evict();
         },
         0, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.run();
        EXPECT_EQ(map.usedPoolSize, step.used);
        EXPECT_EQ(map.cachedPoolSize, step.cached);
    }
}

TEST_F(ReplacementPool, PathAddedTwiceKeepsOneEntryOfTheSecondTexture) {
    Texture* first = stream("a.png", 10);
    // Referenced on purpose: replacing the entry must take the first texture's 10 out of the used
    // size as well as the cached one.
    map.incrementReference(first);
    Texture* second = stream("a.png", 30);
    EXPECT_EQ(map.loadedTextureMap.size(), 1u);
    EXPECT_EQ(map.getFromRelativePath(0, "a.png"), second);
    EXPECT_EQ(map.releasedTextures, (std::list<Texture*>{second}));
    EXPECT_EQ(map.cachedPoolSize, 30u);
    EXPECT_EQ(map.usedPoolSize, 0u);
    // The first is no longer counted and goes at the next eviction, which leaves the
    // new texture alone.
    map.decrementReference(first);
    // The maximum is far above the 30 cached bytes, so the first texture goes because it was
    // replaced, not for lack of room.
    map.maxPoolSize = 1000;
    EXPECT_EQ(evict(), (std::vector<Texture*>{first}));
    EXPECT_EQ(map.getFromRelativePath(0, "a.png"), second);
    map.maxPoolSize = 0;
    EXPECT_EQ(evict(), (std::vector<Texture*>{second}));
    EXPECT_TRUE(map.loadedTextureMap.empty());
}

TEST_F(ReplacementPool, ATextureLoadedAgainStaysWhileASlotHoldsIt) {
    Texture* first = stream("a.png", 10);
    Texture* second = stream("a.png", 30);
    // Empty slots are null and must be tolerated in the list.
    heldBySlots = {nullptr, first, second};
    map.maxPoolSize = 1000;
    EXPECT_TRUE(evict().empty());
    // The second call checks that a replaced texture passed over once is still remembered and not
    // lost.
    EXPECT_TRUE(evict().empty());
    heldBySlots = {nullptr, nullptr, second};
    EXPECT_EQ(evict(), (std::vector<Texture*>{first}));
    EXPECT_EQ(map.getFromRelativePath(0, "a.png"), second);
}

TEST_F(ReplacementPool, ASlotWithoutAReferenceKeepsItsTextureFromEviction) {
    // Released longest ago first: c, then b, then a. A preload entry's slot holds b
    // without a reference.
    Texture* c = stream("c.png", 10);
    Texture* b = stream("b.png", 10);
    Texture* a = stream("a.png", 10);
    heldBySlots = {b};
    map.maxPoolSize = 0;
    // A held texture is skipped and does not end the search: b lies between c and a, yet both of
    // those go.
    EXPECT_EQ(evict(), (std::vector<Texture*>{c, a}));
    EXPECT_EQ(map.getFromRelativePath(0, "b.png"), b);
    EXPECT_EQ(map.cachedPoolSize, 10u);
    heldBySlots.clear();
    EXPECT_EQ(evict(), (std::vector<Texture*>{b}));
}

TEST_F(ReplacementPool, ClearHandsOverEveryTextureAndKeepsWhatTheNextLoadReplaces) {
    stream("a.png", 10);
    Texture* preload = texture(20);
    map.addLoadedTexture(preload, 1, "p.png", false);
    Texture* lowMip = texture(5);
    map.lowMipCacheTextures["a.png"] = {lowMip, false};
    map.replacementDirectories = {{"pack", ""}};
    map.hashVersions = {4, 5};
    map.pendingStreamMaps.resize(2);
    // Gives the pack a pending request, so that the check after clear sees a map that was really
    // emptied.
    map.pendingStreamMaps[0].insert({"a.png", {}});
    map.fileSystems.resize(2);
    map.resolvedPathMaps.resize(2);
    map.editable = true;
    // Set by hand to values other than zero, so the checks below show that clear resets them.
    map.usedPoolSize = 25;
    map.cachedPoolSize = 35;
    map.maxPoolSize = 99;

    std::vector<Texture*> out;
    map.clear(out);
    handedOver = out;
    // One streamed, one preloaded and one low-mip texture: clear hands over all three kinds,
    // whatever their references.
    EXPECT_EQ(out.size(), 3u);
    EXPECT_TRUE(map.loadedTextureMap.empty());
    EXPECT_TRUE(map.loadedTextureReverseMap.empty());
    EXPECT_TRUE(map.releasedTextures.empty());
    EXPECT_TRUE(map.lowMipCacheTextures.empty());
    EXPECT_TRUE(map.replacementDirectories.empty());
    EXPECT_TRUE(map.hashVersions.empty());
    // Indexing here relies on clear emptying the map of each pack while keeping the outer vector's
    // elements.
    EXPECT_TRUE(map.pendingStreamMaps[0].empty());
    EXPECT_FALSE(map.editable);
    EXPECT_EQ(map.usedPoolSize, 0u);
    EXPECT_EQ(map.cachedPoolSize, 0u);
    EXPECT_EQ(map.maxPoolSize, 99u);
    EXPECT_EQ(map.fileSystems.size(), 2u);
    EXPECT_EQ(map.resolvedPathMaps.size(), 2u);
    // Unlike eviction, clear leaves the requested paths in place, along with the maximum, the file
    // systems and the resolved paths.
    EXPECT_TRUE(map.streamRelativePathSets[0].contains("a.png"));
}

// A map that has loaded nothing must already hold these settings, so a changed default shows up
// here. Having them does not make the map editable.
TEST(ReplacementMapDatabase, StartsWithTheEditableDefaults) {
    const ReplacementMap map;
    EXPECT_EQ(map.db.config.autoPath, VE64::ReplacementAutoPath::VE64);
    EXPECT_EQ(map.db.config.defaultOperation, VE64::ReplacementOperation::Stream);
    EXPECT_EQ(map.db.config.defaultShift, VE64::ReplacementShift::Half);
    EXPECT_EQ(map.db.config.configurationVersion, 3u);
    EXPECT_EQ(map.db.config.hashVersion, 5u);
    EXPECT_FALSE(map.editable);
}

} // namespace
