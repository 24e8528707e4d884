/*
 * Builds the function table of the one code section and registers it with the recompilation
 * runtime. Game and SDK rows are filtered to the section, merged by address and turned into
 * entries with offsets from the section start.
 */
#include "zorv/runtime/overlays.h"

#include <algorithm>

namespace zorv::runtime {

namespace {

struct Row {
    uint32_t vram;
    recomp_func_ptr func;
    bool sdk;
};

} // namespace

std::span<const SdkReplacement> sdk_replacements() {
    // Rows are added as each replacement exists and its routine's address in this
    // game is located.
    return {};
}

std::vector<FuncEntry> build_section_functions(std::span<const game::FunctionEntry> game_functions,
                                               std::span<const SdkReplacement> sdk, uint32_t ram_addr, uint32_t size) {
    // Kept in 64 bits so that a section reaching the top of the address space does not wrap to a
    // small end.
    const uint64_t end = uint64_t{ram_addr} + size;
    const auto inside = [&](uint32_t vram) { return vram != 0 && vram >= ram_addr && vram < end; };
    std::vector<Row> rows;
    for (const game::FunctionEntry& f : game_functions) {
        if (inside(f.vram)) {
            rows.push_back({f.vram, f.func, false});
        }
    }
    for (const SdkReplacement& r : sdk) {
        if (inside(r.vram)) {
            rows.push_back({r.vram, r.func, true});
        }
    }
    // Stability matters: game rows were pushed first, so at a shared address std::unique keeps the
    // game's row over the SDK's.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.vram < b.vram; });
    rows.erase(std::unique(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.vram == b.vram; }),
               rows.end());

    std::vector<FuncEntry> entries;
    entries.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        // Example: a section at 0x80000400 of size 0x100 with game functions at 0x80000400 and
        // 0x80000440 gives sizes 0x40 and 0xC0. An SDK row also ends the game function before it.
        const uint64_t next = i + 1 < rows.size() ? rows[i + 1].vram : end;
        const uint32_t rom_size = rows[i].sdk ? 0 : static_cast<uint32_t>(next - rows[i].vram);
        entries.push_back({rows[i].func, rows[i].vram - ram_addr, rom_size});
    }
    return entries;
}

void register_overlays() {
    // Static because the section entry holds functions.data(): the vector must live on and not be
    // changed afterwards.
    static std::vector<FuncEntry> functions =
        build_section_functions(game::function_table(), sdk_replacements(), code_section_ram, code_section_size);
    static SectionTableEntry sections[] = {
        {code_section_rom, code_section_ram, code_section_size, functions.data(), functions.size(), nullptr, 0, 0, 0}};
    static int32_t overlay_sections[] = {-1};
    recomp::overlays::register_overlays({sections, 1, 1}, {overlay_sections, 1});
}

} // namespace zorv::runtime
