// Draw-call presets: keys from recorded calls, matching under the mask, the file forms
// old and new, and the match cache the state looks up for every call of every frame.
#include "preset_fixture.h"

namespace {

using VE64::DrawCallKey;
using VE64::DrawCallMask;
using VE64::PresetDrawCall;
using VE64::PresetDrawCallLibrary;
using VE64::PresetMaterialLibrary;

// With tileCopy set, the hash is still stored in the tile but must not reach the key: tile(7,
// true) gives 0 in its slot.
VE64::DrawCallTile tile(uint64_t hash, bool tileCopy = false) {
    VE64::DrawCallTile t;
    t.tmemHashOrID = hash;
    t.tileCopyUsed = tileCopy;
    return t;
}

// Fills the slots from 0 upward and leaves the rest at their default of 0. The slot number is not
// checked, so a list may hold at most eight hashes.
DrawCallKey keyWithHashes(std::initializer_list<uint64_t> hashes) {
    DrawCallKey key;
    size_t k = 0;
    for (uint64_t h : hashes) {
        key.tmemHashes[k++] = h;
    }
    return key;
}

// Slot k holds the k-th tile's hash, 0 for a tile copy; at most eight slots, never read
// past the recorded tiles.
TEST(DrawCallKey, TakesTheHashesOfTexturedTiles) {
    VE64::DrawData data;
    data.callTiles = {tile(0xAA), tile(7, true), tile(0), tile(0xBB)};
    // Ten more tiles follow the first four, so indexes 4 to 13 hold 0x101 to 0x10A and the list
    // ends at 14.
    for (uint64_t h = 1; h <= 10; h++) {
        data.callTiles.push_back(tile(0x100 + h));
    }
    // The last two rows test the two limits. Ten tiles from index 4 stop after eight slots, at
    // 0x108. Five tiles from index 12 would reach index 16, but only 12 and 13 exist, so two slots
    // are filled and the others stay 0.
    const struct {
        const char* name;
        uint32_t tileIndex, tileCount;
        std::vector<uint64_t> hashes;
    } cases[] = {
        {"copies and hashless tiles empty", 0, 4, {0xAA, 0, 0, 0xBB, 0, 0, 0, 0}},
        {"no tiles", 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"eight at most", 4, 10, {0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107, 0x108}},
        {"range past the tiles", 12, 5, {0x109, 0x10A, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VE64::DrawCall call;
        call.tileIndex = c.tileIndex;
        call.tileCount = c.tileCount;
        // The two halves of the 64-bit word differ so that a swap shows: the low half, 1, must
        // become combineL and the high half, 2, combineH.
        call.colorCombiner = 0x0000000200000001ull;
        call.otherMode.L = 5;
        call.otherMode.H = 6;
        call.geometryMode = 0x20000;
        const DrawCallKey key = DrawCallKey::fromDrawCall(call, data);
        EXPECT_EQ(std::vector<uint64_t>(key.tmemHashes.begin(), key.tmemHashes.end()), c.hashes);
        EXPECT_EQ(key.combineL, 1u);
        EXPECT_EQ(key.combineH, 2u);
        EXPECT_EQ(key.otherModeL, 5u);
        EXPECT_EQ(key.otherModeH, 6u);
        EXPECT_EQ(key.geometryMode, 0x20000u);
    }
}

TEST(DrawCallKey, TheHashFollowsEveryField) {
    const DrawCallKey base = keyWithHashes({1, 2});
    // A copy hashes the same, so the hash depends on the field values and not on the object's
    // address.
    EXPECT_EQ(base.hash(), DrawCallKey(base).hash());
    // One copy of the base for each field of the key, with a single change in each. The texture
    // change goes into slot 7, the last one, so a hash that stopped early over the slots would be
    // caught.
    std::vector<DrawCallKey> changed(6, base);
    changed[0].tmemHashes[7] = 1;
    changed[1].combineL = 1;
    changed[2].combineH = 1;
    changed[3].otherModeL = 1;
    changed[4].otherModeH = 1;
    changed[5].geometryMode = 1;
    for (size_t i = 0; i < changed.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_NE(changed[i].hash(), base.hash());
    }
}

TEST(PresetDrawCall, MatchesUnderTheMask) {
    const uint64_t X = 0x1111, Y = 0x2222;
    // In the texture rows a 0 is an empty slot and not a hash to find. {X, 0} matches {0, X}
    // because position does not count, while an extra hash on either side breaks the match. The
    // later rows leave TextureBit out, so X against Y no longer matters.
    const struct {
        const char* name;
        DrawCallKey preset, call;
        uint64_t attribute;
        uint32_t otherModeMask = 0, geometryMask = 0;
        bool matches;
    } cases[] = {
        {"a hash in another slot", keyWithHashes({X, 0}), keyWithHashes({0, X}), DrawCallMask::TextureBit, 0, 0, true},
        {"the preset has more hashes", keyWithHashes({X, Y}), keyWithHashes({X}), DrawCallMask::TextureBit, 0, 0,
         false},
        {"the call has more hashes", keyWithHashes({X}), keyWithHashes({X, Y}), DrawCallMask::TextureBit, 0, 0, false},
        {"no hashes on either side", keyWithHashes({}), keyWithHashes({}), DrawCallMask::TextureBit, 0, 0, true},
        {"without the texture test", keyWithHashes({X}), keyWithHashes({Y}), DrawCallMask::CombineBit, 0, 0, true},
        {"attribute 0 matches all", keyWithHashes({X}), keyWithHashes({Y}), 0, 0, 0, true},
        {"other bits are ignored", keyWithHashes({X}), keyWithHashes({Y}),
         ~(DrawCallMask::TextureBit | DrawCallMask::CombineBit | DrawCallMask::OtherModeBit |
           DrawCallMask::GeometryModeBit),
         0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PresetDrawCall preset;
        preset.key = c.preset;
        preset.mask.attribute = c.attribute;
        EXPECT_EQ(preset.matches(c.call), c.matches);
    }

    // The words: the combiner whole, the modes under their masks.
    const struct {
        const char* name;
        uint64_t attribute;
        void (*change)(DrawCallKey&);
        bool matches;
    } words[] = {
        {"combiner low word", DrawCallMask::CombineBit, [](DrawCallKey& k) { k.combineL ^= 1; }, false},
        {"combiner high word", DrawCallMask::CombineBit, [](DrawCallKey& k) { k.combineH ^= 1; }, false},
        {"other mode low, masked bit", DrawCallMask::OtherModeBit, [](DrawCallKey& k) { k.otherModeL ^= 0x10; }, false},
        {"other mode high, masked bit", DrawCallMask::OtherModeBit, [](DrawCallKey& k) { k.otherModeH ^= 0x10; },
         false},
        {"other mode, unmasked bit", DrawCallMask::OtherModeBit, [](DrawCallKey& k) { k.otherModeL ^= 0x1; }, true},
        {"geometry, masked bit", DrawCallMask::GeometryModeBit, [](DrawCallKey& k) { k.geometryMode ^= 0x10; }, false},
        {"geometry, unmasked bit", DrawCallMask::GeometryModeBit, [](DrawCallKey& k) { k.geometryMode ^= 0x1; }, true},
        {"a word outside the tests", DrawCallMask::CombineBit, [](DrawCallKey& k) { k.geometryMode ^= 0x10; }, true},
    };
    for (const auto& w : words) {
        SCOPED_TRACE(w.name);
        PresetDrawCall preset;
        preset.key = keyWithHashes({X});
        // The combiner has no mask of its own, so flipping bit 0 must break the match although
        // that bit is outside 0xF0.
        preset.key.combineL = 0xF0;
        preset.key.otherModeL = 0xF0;
        preset.key.otherModeH = 0xF0;
        preset.key.geometryMode = 0xF0;
        preset.mask.attribute = w.attribute;
        // With a mask of 0xF0, a flip of 0x10 is seen (0xF0 becomes 0xE0), while a flip of 0x1
        // gives 0xF1, which is still 0xF0 under the mask.
        preset.mask.otherModeL = 0xF0;
        preset.mask.otherModeH = 0xF0;
        preset.mask.geometryMode = 0xF0;
        // The call starts as a copy of the preset's key, so the one change is all that can make
        // the match fail.
        DrawCallKey call = preset.key;
        w.change(call);
        EXPECT_EQ(preset.matches(call), w.matches);
    }
}

class PresetDrawCallFileTest : public preset_test::PresetTest {};

TEST_F(PresetDrawCallFileTest, OlderFormsAndDefaultsAreRead) {
    const uint64_t all = ~0ull;
    // Where old and new forms meet, one of them wins outright. The single combine word 8589934593
    // is 2 * 2^32 + 1, so combineL is 1 and combineH is 2, and the 7 beside it is ignored. Old
    // textureHashes fill all eight slots with ones even when tmemHashes is there. A filter takes
    // the place of both key and mask: its enabledAttributes, 384, becomes the attribute, the mask
    // beside it is ignored, and the word masks are full.
    const struct {
        const char* name;
        const char* preset;
        std::vector<uint64_t> hashes;
        uint32_t combineL, combineH;
        DrawCallMask mask;
    } cases[] = {
        {"no key, no mask", R"({})", {0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, {}},
        {"one combine word", R"({"key": {"combine": 8589934593, "combineL": 7}})", {0, 0, 0, 0, 0, 0, 0, 0}, 1, 2, {}},
        {"a short hash list", R"({"key": {"tmemHashes": [5]}})", {5, 0, 0, 0, 0, 0, 0, 0}, 0, 0, {}},
        {"a long hash list",
         R"({"key": {"tmemHashes": [1, 2, 3, 4, 5, 6, 7, 8, 9]}})",
         {1, 2, 3, 4, 5, 6, 7, 8},
         0,
         0,
         {}},
        {"texture hashes of old",
         R"({"key": {"textureHashes": [5], "tmemHashes": [5]}})",
         {all, all, all, all, all, all, all, all},
         0,
         0,
         {}},
        {"a filter",
         R"({"filter": {"combineL": 3, "enabledAttributes": 384}, "mask": {"attribute": 1}})",
         {0, 0, 0, 0, 0, 0, 0, 0},
         3,
         0,
         {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 384}},
        {"a filter without attributes",
         R"({"filter": {}})",
         {0, 0, 0, 0, 0, 0, 0, 0},
         0,
         0,
         {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0}},
        {"a mask in part", R"({"mask": {"otherModeH": 9}})", {0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, {0, 9, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json element = nlohmann::json::parse(c.preset);
        // The name is added here because an element without a usable name is skipped on load, and
        // at("p") below would then throw.
        element["name"] = "p";
        PresetDrawCallLibrary library;
        // The inner braces turn the element into a one-entry array and the outer pair into an
        // object, giving {"presets": [element]}.
        ASSERT_TRUE(loadText(library, nlohmann::json{{"presets", {element}}}.dump()));
        const PresetDrawCall& p = library.presets.at("p");
        EXPECT_EQ(std::vector<uint64_t>(p.key.tmemHashes.begin(), p.key.tmemHashes.end()), c.hashes);
        EXPECT_EQ(p.key.combineL, c.combineL);
        EXPECT_EQ(p.key.combineH, c.combineH);
        // An absent mask, or an absent field of one, reads as 0 and not as full. A file that names
        // just otherModeH therefore has attribute 0, which matches any call.
        EXPECT_EQ(p.mask, c.mask);
        EXPECT_EQ(p.materialPresetName, "");
    }
}

TEST_F(PresetDrawCallFileTest, MalformedKeysFailTheLoad) {
    // Numbers must fit their field exactly and are not wrapped or rounded: 4294967296 is 2^32, one
    // more than a 32-bit word holds. The last two rows have the wrong JSON type for the mask and
    // for the material name.
    for (const char* preset :
         {R"({"key": {"tmemHashes": [-1]}})", R"({"key": {"combineL": 1.5}})", R"({"key": {"combineL": 4294967296}})",
          R"({"mask": []})", R"({"materialPresetName": 3})"}) {
        SCOPED_TRACE(preset);
        nlohmann::json element = nlohmann::json::parse(preset);
        element["name"] = "p";
        PresetDrawCallLibrary library;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(loadText(library, nlohmann::json{{"presets", {element}}}.dump()));
        testing::internal::GetCapturedStderr();
        // The element has a valid name, so an empty library shows that the preset is not kept with
        // defaults in place of the bad value.
        EXPECT_TRUE(library.presets.empty());
    }
}

// The file as written: 4-space indent, sorted keys, unsigned words, a final newline.
TEST_F(PresetDrawCallFileTest, SavesTheCurrentFormAndReadsItBack) {
    PresetDrawCallLibrary library;
    // p refers to the preset inside the library, so the assignments below are part of what is
    // saved.
    PresetDrawCall& p = library.presets["wall"];
    // The largest 64-bit value shows a signed conversion at once: it would be written as -1
    // instead of 18446744073709551615.
    p.key = keyWithHashes({0xFFFFFFFFFFFFFFFFull, 0, 3});
    p.key.combineL = 0xFFFFFFFFu;
    p.key.otherModeH = 2;
    p.mask = DrawCallMask::defaultAll();
    p.materialPresetName = "shiny";
    ASSERT_TRUE(library.save(path("calls.json")));
    // The whole text is compared, so a new field, another key order or another indent fails here.
    // The "enabled" line comes from the default, as this test does not set it.
    EXPECT_EQ(read("calls.json"), R"({
    "presets": [
        {
            "enabled": true,
            "key": {
                "combineH": 0,
                "combineL": 4294967295,
                "geometryMode": 0,
                "otherModeH": 2,
                "otherModeL": 0,
                "tmemHashes": [
                    18446744073709551615,
                    0,
                    3,
                    0,
                    0,
                    0,
                    0,
                    0
                ]
            },
            "mask": {
                "attribute": 18446744073709551615,
                "geometryMode": 4294967295,
                "otherModeH": 4294967295,
                "otherModeL": 4294967295
            },
            "materialPresetName": "shiny",
            "name": "wall"
        }
    ]
}
)");
    const PresetDrawCallLibrary back = roundTrip(library);
    const PresetDrawCall& q = back.presets.at("wall");
    EXPECT_EQ(q.key, p.key);
    EXPECT_EQ(q.mask, p.mask);
    EXPECT_EQ(q.materialPresetName, "shiny");
}

// The lookup the state makes for every call.
class MatchCacheTest : public ::testing::Test {
protected:
    // The two scales differ so that a float is enough to tell which material a lookup returned: 2
    // is gloss, 3 is matte.
    MatchCacheTest() {
        materials.presets["gloss"].lightScale = 2.0f;
        materials.presets["matte"].lightScale = 3.0f;
    }

    // Adds the named preset, or changes it if it is there. With the default attribute of 0 it
    // matches any key, so a test that does not care about matching can leave the key alone.
    PresetDrawCall& preset(const std::string& name, const std::string& material, uint64_t attribute = 0) {
        PresetDrawCall& p = library.presets[name];
        p.materialPresetName = material;
        p.mask.attribute = attribute;
        return p;
    }

    // The cached materials' light scales, in the returned order.
    std::vector<float> lookUp(const DrawCallKey& key) {
        std::vector<float> scales;
        // The lookup returns indexes into the library's materialCache, not into materials. at()
        // throws on an index with no entry, so a stale one fails the test instead of reading
        // something else.
        for (uint32_t index : library.findMaterialsInCache(key, materials)) {
            scales.push_back(library.materialCache.at(index).lightScale);
        }
        return scales;
    }

    PresetDrawCallLibrary library;
    PresetMaterialLibrary materials;
};

TEST_F(MatchCacheTest, AnEmptyLibraryFindsNothingAndCachesNothing) {
    for (uint64_t h = 0; h < 100; h++) {
        EXPECT_TRUE(library.findMaterialsInCache(keyWithHashes({h}), materials).empty());
    }
    // Nothing is remembered for the hundred different keys, so an empty library costs no cache
    // space per call.
    EXPECT_TRUE(library.processedKeyHashes.empty());
    EXPECT_TRUE(library.materialCache.empty());
}

// The presets are added out of order on purpose. By name, a gives matte (3), then b and c give
// gloss (2 and 2). The last three are dropped for different reasons: one is disabled, one names a
// material that does not exist, and one wants hash 99 while the call has 5.
TEST_F(MatchCacheTest, MatchingPresetsGiveTheirMaterialsInNameOrder) {
    preset("b", "gloss");
    preset("a", "matte");
    preset("c", "gloss");
    preset("disabled", "matte").enabled = false;
    preset("missing material", "none");
    preset("other texture", "matte", DrawCallMask::TextureBit).key = keyWithHashes({99});
    const DrawCallKey key = keyWithHashes({5});
    EXPECT_EQ(lookUp(key), (std::vector<float>{3.0f, 2.0f, 2.0f}));
    EXPECT_EQ(library.materialCache.size(), 2u) << "one copy per material";
    const std::span<const uint32_t> range = library.findMaterialsInCache(key, materials);
    ASSERT_EQ(range.size(), 3u);
    // The presets b and c name the same material, so both positions hold the same index into the
    // cache.
    EXPECT_EQ(range[1], range[2]);

    // Seen once: a repeat takes the stored range without matching again.
    library.presets.clear();
    // The presets are swapped directly, without clearing the cache, so the old answer can only
    // come from the stored range. The new entry keeps the library from being empty, a case that
    // has its own test.
    library.presets["z"] = PresetDrawCall();
    EXPECT_EQ(lookUp(key), (std::vector<float>{3.0f, 2.0f, 2.0f}));
    EXPECT_EQ(library.processedKeyHashes.size(), 1u);
    // The fresh match runs against "z" alone. Its default mask lets the key through, but it names
    // no material, so the result is empty.
    EXPECT_EQ(lookUp(keyWithHashes({6})), std::vector<float>{}) << "a new key is matched afresh";
}

TEST_F(MatchCacheTest, CachedCopiesChangeOnlyThroughTheCache) {
    preset("a", "gloss");
    const DrawCallKey key;
    EXPECT_EQ(lookUp(key), std::vector<float>{2.0f});
    // This edits the source material only. The cached copy stays at 2 until updateMaterialInCache
    // replaces it, so code that edits a material has to make that call for the change to show in
    // lookups.
    materials.presets["gloss"].lightScale = 5.0f;
    EXPECT_EQ(lookUp(key), std::vector<float>{2.0f});
    library.updateMaterialInCache("gloss", materials.presets["gloss"]);
    // No lookup has used matte, so there is no copy to replace and none is added: the cache still
    // has one entry below.
    library.updateMaterialInCache("matte", materials.presets["matte"]);
    EXPECT_EQ(lookUp(key), std::vector<float>{5.0f});
    EXPECT_EQ(library.materialCache.size(), 1u);
    library.clearCache();
    EXPECT_TRUE(library.processedKeyHashes.empty());
    EXPECT_TRUE(library.materialCache.empty());
}

TEST_F(MatchCacheTest, PastTheCapTheCacheStartsOverWithTheSameResults) {
    // With CombineBit alone, this preset matches keys whose combiner words are both 0. The keys
    // made in the loop start at 1 and so find nothing.
    preset("a", "gloss", DrawCallMask::CombineBit);
    DrawCallKey matching;
    matching.combineL = 0;
    EXPECT_EQ(lookUp(matching), std::vector<float>{2.0f});
    // Keys without a match are remembered too, and that is how the loop fills the cache. It
    // watches the size instead of counting rounds, so two keys with equal hashes would just cost
    // one more round.
    for (uint32_t i = 1; library.processedKeyHashes.size() < PresetDrawCallLibrary::MaxProcessedKeyHashes; i++) {
        DrawCallKey other;
        other.combineL = i;
        library.findMaterialsInCache(other, materials);
    }
    DrawCallKey next;
    // This value is far above those the loop has used, so the key is new and arrives when the
    // cache is exactly full.
    next.combineL = 0xFFFFFFFFu;
    EXPECT_TRUE(library.findMaterialsInCache(next, materials).empty());
    EXPECT_EQ(library.processedKeyHashes.size(), 1u) << "cleared before the new hash";
    // The clearing also dropped the copy of gloss. The lookup matches the key again and copies the
    // material anew, with the same result and a single entry.
    EXPECT_EQ(lookUp(matching), std::vector<float>{2.0f});
    EXPECT_EQ(library.materialCache.size(), 1u);
}

// The debugger's "Create draw call mod": the prompted key becomes a preset that matches
// exactly that call.
TEST_F(MatchCacheTest, APromptedPresetMatchesItsCallWithEveryTest) {
    DrawCallKey key = keyWithHashes({7, 8});
    key.combineH = 3;
    key.otherModeL = 0x30;
    key.geometryMode = 0x4;
    VE64::PresetDrawCallLibraryInspector editor;
    // The old selection is there to be cleared. If it stayed, acceptName would treat the typed
    // name as a rename instead of making a preset.
    editor.selectedPresetName = "selected before";
    editor.promptForNew(key);
    EXPECT_TRUE(editor.promptNewRequested);
    // The test takes the steps of the popup itself: start, type a name, accept, then report the
    // change. The key given to promptForNew waits in newPresetTemplate until acceptName receives
    // it.
    editor.startNewPreset();
    EXPECT_TRUE(editor.selectedPresetName.empty());
    std::snprintf(editor.newPresetName, sizeof(editor.newPresetName), "%s", "call");
    ASSERT_TRUE(editor.acceptName(library, editor.newPresetTemplate));
    // The first flag says that a preset was created. It makes the editor reset the template, so
    // the next new preset does not inherit this call's key.
    editor.afterLibraryChange(library, true, false);
    EXPECT_EQ(editor.newPresetTemplate.key, DrawCallKey()) << "the template's key is used once";
    EXPECT_EQ(editor.newPresetTemplate.mask, DrawCallMask::defaultAll());

    const PresetDrawCall& made = library.presets.at("call");
    EXPECT_EQ(made.mask, DrawCallMask::defaultAll());
    EXPECT_TRUE(made.enabled);
    EXPECT_TRUE(made.matches(key));
    DrawCallKey other = key;
    // The full mask covers each bit, so changing the geometry mode from 0x4 to 0 is enough to
    // break the match.
    other.geometryMode = 0;
    EXPECT_FALSE(made.matches(other));
}

TEST_F(MatchCacheTest, EditorChangesClearTheCache) {
    preset("a", "gloss");
    preset("b", "gloss");
    // The result is not needed; the call is made to put one entry into the cache.
    lookUp(DrawCallKey());
    VE64::PresetDrawCallLibraryInspector editor;
    // With both flags false nothing was changed and the entry survives. With the last flag true
    // the stored ranges may be out of date, so the cache is emptied.
    editor.afterLibraryChange(library, false, false);
    EXPECT_EQ(library.processedKeyHashes.size(), 1u);
    editor.afterLibraryChange(library, false, true);
    EXPECT_TRUE(library.processedKeyHashes.empty());

    editor.selectedPresetName = "a";
    // Both presets still have the default key. The selected one is left out of its own list, and a
    // difference in one key word takes b out as well.
    EXPECT_EQ(editor.duplicateCalls(library), std::vector<std::string>{"b"});
    library.presets["b"].key.combineL = 1;
    EXPECT_TRUE(editor.duplicateCalls(library).empty());
}

} // namespace
