// The per-frame draw-call preset lookup on the second of two frames (every key seen
// before) against the least it could cost: hashing each key with XXH3 and one hash-map
// lookup per call. 2,000 calls over 500 distinct keys, 50 presets; the lookup should
// stay within twice the reference.
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>
#include <xxhash.h>

#include "preset/ve64_preset_draw_call.h"

namespace {

constexpr uint32_t CallCount = 2000;
constexpr uint32_t KeyCount = 500;
constexpr uint32_t PresetCount = 50;

VE64::DrawCallKey distinctKey(uint32_t i) {
    VE64::DrawCallKey key;
    key.tmemHashes[0] = 0x9E3779B97F4A7C15ull * (i + 1);
    key.tmemHashes[1] = i % 3 == 0 ? 0x1234 + i : 0;
    key.combineL = 0x00FC0000u + (i % 7);
    key.combineH = 0xFF000000u;
    key.otherModeL = 0x00550000u | (i % 5);
    key.otherModeH = 0x00300000u;
    key.geometryMode = 0x00020000u;
    return key;
}

std::vector<VE64::DrawCallKey> frameCalls() {
    std::vector<VE64::DrawCallKey> calls;
    calls.reserve(CallCount);
    for (uint32_t c = 0; c < CallCount; c++) {
        calls.push_back(distinctKey((c * 7) % KeyCount));
    }
    return calls;
}

// Presets that pick out some of the keys by texture, combiner or other mode.
void fill(VE64::PresetDrawCallLibrary& library, VE64::PresetMaterialLibrary& materials) {
    for (uint32_t m = 0; m < 10; m++) {
        materials.presets["material_" + std::to_string(m)] = VE64::PresetMaterial();
    }
    for (uint32_t p = 0; p < PresetCount; p++) {
        VE64::PresetDrawCall preset;
        preset.key = distinctKey(p * 9);
        preset.mask = VE64::DrawCallMask::defaultAll();
        if (p % 5 == 0) {
            preset.mask.attribute = VE64::DrawCallMask::CombineBit;
        }
        preset.materialPresetName = "material_" + std::to_string(p % 10);
        library.presets["preset_" + std::to_string(p)] = preset;
    }
}

void PresetLookupSecondFrame(benchmark::State& state) {
    VE64::PresetDrawCallLibrary library;
    VE64::PresetMaterialLibrary materials;
    fill(library, materials);
    const std::vector<VE64::DrawCallKey> calls = frameCalls();
    for (const VE64::DrawCallKey& key : calls) {
        library.findMaterialsInCache(key, materials); // the first frame fills the cache
    }
    size_t matched = 0;
    for (auto _ : state) {
        for (const VE64::DrawCallKey& key : calls) {
            matched += library.findMaterialsInCache(key, materials).size();
        }
        benchmark::DoNotOptimize(matched);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * CallCount);
}
BENCHMARK(PresetLookupSecondFrame);

void HashAndOneLookupPerCall(benchmark::State& state) {
    const std::vector<VE64::DrawCallKey> calls = frameCalls();
    std::unordered_map<uint64_t, uint32_t> table;
    for (uint32_t i = 0; i < KeyCount; i++) {
        const VE64::DrawCallKey key = distinctKey(i);
        table.emplace(XXH3_64bits(&key, offsetof(VE64::DrawCallKey, geometryMode) + sizeof(uint32_t)), i);
    }
    size_t found = 0;
    for (auto _ : state) {
        for (const VE64::DrawCallKey& key : calls) {
            const auto it = table.find(XXH3_64bits(&key, offsetof(VE64::DrawCallKey, geometryMode) + sizeof(uint32_t)));
            found += it != table.end() ? it->second : 0;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * CallCount);
}
BENCHMARK(HashAndOneLookupPerCall);

} // namespace
