/*
 * Exercises the map from texture hashes to numbered slots, using textures that hold sizes but no
 * GPU resource. Adding a hash gives it a slot, a use looks the slot up and renews its place in the
 * access list, a replacement changes what the use reports, and eviction frees slots that have been
 * idle too long. Per-slot versions and a global version tell a renderer what to rewrite, so the
 * tests follow them closely. Replacements flagged as counted are released through the nested
 * replacement map; the tests delete the uncounted ones themselves.
 */
#include "render/ve64_texture_map.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using VE64::Texture;
using VE64::TextureMap;

// Returns a plain pointer: added to a map, the texture belongs to the map, while one passed as an
// uncounted replacement stays with the test.
Texture* texture(uint32_t width, uint32_t height, uint32_t mipmaps = 1) {
    auto* t = new Texture();
    t->width = width;
    t->height = height;
    t->mipmaps = mipmaps;
    t->memorySize = uint64_t(width) * height * 4;
    return t;
}

// What one use reports.
struct Use {
    // The starting values are ones a real use would not report, such as index 99 or a scale of -1,
    // so an output left unwritten can be told from one that was set.
    bool found = false;
    uint32_t index = 99;
    interop::float2 scale{-1.0f, -1.0f};
    interop::float3 dimensions{-1.0f, -1.0f, -1.0f};
    bool replaced = true; // preset, as callers do
    bool mipmaps = true;
    bool shifted = true;
};

Use use(TextureMap& map, uint64_t hash, uint64_t frame) {
    Use u;
    u.found = map.use(hash, frame, u.index, u.scale, u.dimensions, u.replaced, u.mipmaps, u.shifted);
    return u;
}

// Slot indices from the front of the access list to its back, the most recently used first.
std::vector<uint32_t> order(const TextureMap& map) {
    std::vector<uint32_t> indices;
    for (const TextureMap::AccessEntry& entry : map.accessList) {
        indices.push_back(entry.index);
    }
    return indices;
}

void expectScale(const interop::float2& scale, float x, float y) {
    EXPECT_FLOAT_EQ(scale.x, x);
    EXPECT_FLOAT_EQ(scale.y, y);
}

TEST(TextureMapUse, MissingHashGivesSlotZeroAndChangesNothing) {
    TextureMap map;
    map.add(0xA, 1, texture(16, 16));
    map.add(0xB, 2, texture(16, 16));
    const std::vector<uint32_t> before = order(map);
    const Use u = use(map, 0xC, 5);
    EXPECT_FALSE(u.found);
    EXPECT_EQ(u.index, 0u);
    expectScale(u.scale, 1.0f, 1.0f);
    EXPECT_FALSE(u.mipmaps);
    EXPECT_FALSE(u.shifted);
    EXPECT_TRUE(u.replaced);                // untouched
    EXPECT_FLOAT_EQ(u.dimensions.x, -1.0f); // untouched
    EXPECT_EQ(order(map), before);
}

TEST(TextureMapUse, ReportsTheReplacementScaledToTheSlotTexture) {
    TextureMap map;
    map.add(0xA, 1, texture(16, 8));
    Texture* replacement = texture(64, 32, 3);
    // The flags are the half shift and reference counting; uncounted, the replacement is not the
    // map's to release.
    map.replace(0xA, replacement, true, false);
    Use u = use(map, 0xA, 2);
    EXPECT_TRUE(u.found);
    EXPECT_EQ(u.index, 0u);
    EXPECT_TRUE(u.replaced);
    // 64 / 16 and 32 / 8 both give 4. The third dimension is the number of mips.
    expectScale(u.scale, 4.0f, 4.0f);
    EXPECT_FLOAT_EQ(u.dimensions.x, 64.0f);
    EXPECT_FLOAT_EQ(u.dimensions.y, 32.0f);
    EXPECT_FLOAT_EQ(u.dimensions.z, 3.0f);
    EXPECT_TRUE(u.mipmaps);
    EXPECT_TRUE(u.shifted);

    // Disabled: the cached texture is reported, but the use still counts.
    map.add(0xB, 2, texture(4, 4));
    // Switching replacements off leaves the stored one in its slot and changes just what a use
    // reports.
    map.replacementMapEnabled = false;
    u = use(map, 0xA, 3);
    EXPECT_FALSE(u.replaced);
    expectScale(u.scale, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(u.dimensions.x, 16.0f);
    EXPECT_FLOAT_EQ(u.dimensions.y, 8.0f);
    EXPECT_FLOAT_EQ(u.dimensions.z, 1.0f);
    EXPECT_FALSE(u.mipmaps);
    EXPECT_FALSE(u.shifted);
    // Slot 1 was added last, so slot 0 is in front because of the use at frame 3.
    EXPECT_EQ(order(map), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(map.accessList.front().lastUse, 3u);
    delete replacement;
}

TEST(TextureMapEvict, GraceGrowsWithTimeInUseFromEightTo128Frames) {
    struct Case {
        std::string name;
        uint64_t lastUse;   // after creation at frame 100; 0: never used
        uint64_t keptUntil; // last frame at which the slot survives
    };
    // The grace period is the time from creation to last use, held between 8 and 128 frames. Used
    // until 150, a slot created at 100 gets 50 frames and goes at 200; used until 400, its 300
    // frames are cut to 128 and it goes at 528. Without use it goes at 108.
    const std::vector<Case> cases = {
        {"never used", 0, 107},
        {"used in its first frame", 100, 107},
        {"used for 50 frames", 150, 199},
        {"used for 300 frames", 400, 527},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextureMap map;
        map.add(0x11, 100, texture(8, 8));
        if (c.lastUse != 0) {
            use(map, 0x11, c.lastUse);
        }
        // The preset value shows that evict empties the list it is given, even when it evicts
        // nothing.
        std::vector<uint64_t> evicted = {7};
        EXPECT_FALSE(map.evict(c.keptUntil, evicted));
        EXPECT_TRUE(evicted.empty());
        EXPECT_NE(map.get(0), nullptr);
        EXPECT_TRUE(map.evict(c.keptUntil + 1, evicted));
        EXPECT_EQ(evicted, (std::vector<uint64_t>{0x11}));
        EXPECT_EQ(map.get(0), nullptr);
        EXPECT_EQ(map.evictedTextures.size(), 1u);
        EXPECT_FALSE(use(map, 0x11, c.keptUntil + 2).found);
    }
}

TEST(TextureMapEvict, FreedSlotIsReusedAndItsReferenceReleased) {
    TextureMap map;
    map.add(0x1, 10, texture(8, 8));
    map.add(0x2, 10, texture(8, 8));
    Texture* replacement = texture(32, 32);
    map.replacementMap.addLoadedTexture(replacement, 0, "r.png", true);
    map.replace(0x1, replacement, false, true);
    EXPECT_TRUE(map.replacementMap.releasedTextures.empty());
    // In use for 20 frames since 10, slot 1 lasts until 49, while the unused slot 0 has been due
    // since 18.
    use(map, 0x2, 30); // keeps slot 1 for longer

    // The renderer rewrites a slot only when its version moved; an evicted slot's
    // texture is deleted, so its version must move.
    const uint32_t added = map.versions[0];
    const uint32_t global = map.globalVersion;
    std::vector<uint64_t> evicted;
    EXPECT_TRUE(map.evict(30, evicted));
    EXPECT_EQ(evicted, (std::vector<uint64_t>{0x1}));
    EXPECT_NE(map.versions[0], added);
    EXPECT_NE(map.globalVersion, global);
    // Adding a texture gave slot 1 version 1, and evicting its neighbour must not touch it.
    EXPECT_EQ(map.versions[1], 1u);
    // The slot held the one counted reference, so freeing the slot hands the replacement over for
    // release.
    EXPECT_EQ(map.replacementMap.releasedTextures, (std::list<Texture*>{replacement}));
    EXPECT_EQ(map.textureReplacements[0], nullptr);
    EXPECT_EQ(map.freeSpaces, (std::vector<uint32_t>{0}));

    const uint32_t version = map.versions[0];
    map.add(0x3, 31, texture(4, 4));
    EXPECT_EQ(use(map, 0x3, 31).index, 0u);
    EXPECT_EQ(map.getMaxIndex(), 2u);
    // The version counts on from the evicted texture instead of starting again; a restart could
    // match a number the renderer has already seen.
    EXPECT_EQ(map.versions[0], version + 1);
    EXPECT_EQ(order(map), (std::vector<uint32_t>{0, 1}));
}

TEST(TextureMapEvict, HashAddedAgainStaysWithItsNewerSlot) {
    TextureMap map;
    map.add(0x1, 10, texture(8, 8));
    map.add(0x1, 20, texture(8, 8));
    std::vector<uint64_t> evicted;
    // The older slot expired at 18 and the newer one lasts until 28. The hash still leads to slot
    // 1, so it is not reported as evicted and the result is false.
    EXPECT_FALSE(map.evict(25, evicted)); // frees the older slot; the hash stays loaded
    EXPECT_TRUE(evicted.empty());
    EXPECT_EQ(map.get(0), nullptr);
    EXPECT_EQ(map.freeSpaces, (std::vector<uint32_t>{0}));
    const Use u = use(map, 0x1, 25);
    EXPECT_TRUE(u.found);
    EXPECT_EQ(u.index, 1u);
}

TEST(TextureMapReplace, SameReplacementOnlyChangesTheShift) {
    TextureMap map;
    map.add(0x1, 1, texture(8, 8));
    Texture* replacement = texture(16, 16);
    map.replacementMap.addLoadedTexture(replacement, 0, "r.png", true);
    map.replace(0x1, replacement, false, true);
    const uint32_t version = map.versions[0];
    const uint32_t global = map.globalVersion;
    const uint64_t used = map.replacementMap.usedPoolSize;

    // Passing the same pointer again updates the shift but ignores the counting flag. Were the
    // flag cleared, the reference already taken would not be given back later.
    map.replace(0x1, replacement, true, false);
    EXPECT_TRUE(map.textureReplacementShiftedByHalf[0]);
    EXPECT_TRUE(map.textureReplacementReferenceCounted[0]);
    EXPECT_EQ(map.versions[0], version);
    EXPECT_EQ(map.globalVersion, global);
    EXPECT_EQ(map.replacementMap.usedPoolSize, used);
    EXPECT_EQ(map.replacementMap.loadedTextureMap.begin()->second.references, 1u);

    // Another replacement releases the counted one.
    Texture* other = texture(32, 32);
    map.replace(0x1, other, false, false);
    EXPECT_EQ(map.replacementMap.releasedTextures, (std::list<Texture*>{replacement}));
    EXPECT_EQ(map.versions[0], version + 1);
    // 32 / 8 in both directions, so the scale follows the new replacement.
    expectScale(map.textureScales[0], 4.0f, 4.0f);
    map.replace(0x99, other, false, false); // no slot: nothing
    // The increase of one comes from the replacement before; the unknown hash added nothing.
    EXPECT_EQ(map.globalVersion, global + 1);
    delete other;
}

TEST(TextureMapReplace, ClearingReplacementsAlwaysBumpsTheGlobalVersion) {
    TextureMap map;
    map.add(0x1, 1, texture(8, 8));
    map.add(0x2, 1, texture(8, 8));
    uint32_t global = map.globalVersion;
    // No slot has a replacement yet, so the slot versions stay at 1 while the global version moves
    // all the same.
    map.clearReplacements();
    EXPECT_EQ(map.globalVersion, global + 1);
    EXPECT_EQ(map.versions, (std::vector<uint32_t>{1, 1}));

    Texture* replacement = texture(16, 16);
    map.replace(0x2, replacement, true, false);
    global = map.globalVersion;
    map.clearReplacements();
    EXPECT_EQ(map.globalVersion, global + 1);
    // Slot 1 went from 1 on adding to 2 on replacing and 3 on clearing; slot 0 had nothing to
    // clear.
    EXPECT_EQ(map.versions, (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(map.textureReplacements[1], nullptr);
    EXPECT_FALSE(map.textureReplacementShiftedByHalf[1]);
    EXPECT_FALSE(use(map, 0x2, 2).replaced);
    delete replacement;
}

} // namespace
