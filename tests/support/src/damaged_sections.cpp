/*
 * Finds the asset sections of a cartridge image from its master table and produces copies with one
 * section's first bytes overwritten. Both damaging functions go through asset_sections, so a
 * malformed table throws before anything is changed. The caller's image is never modified.
 */
#include "test_support/damaged_sections.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "recompiled_funcs.h"

namespace test_support {

namespace {

uint32_t image_word(const std::vector<uint8_t>& image, size_t at) {
    if (at + 4 > image.size()) {
        throw std::out_of_range("the image ends inside its asset table");
    }
    // Words are big-endian: bytes 00 01 02 03 read as 0x00010203.
    return (uint32_t{image[at]} << 24) | (uint32_t{image[at + 1]} << 16) | (uint32_t{image[at + 2]} << 8) |
           image[at + 3];
}

// The ids the loads accept: word n + 2 of the 52-word table is the end of section n.
constexpr uint32_t section_ids = game::data::asset_master_table_size / 4 - 2;

} // namespace

std::vector<AssetSection> asset_sections(const std::vector<uint8_t>& image) {
    std::vector<AssetSection> sections;
    for (uint32_t id = 0; id < section_ids; ++id) {
        // Neighbouring sections share a word: section 0 runs from word 1 to word 2, section 1 from
        // word 2 to word 3.
        const uint32_t start = image_word(image, game::data::asset_master_table_rom + 4 * (id + 1));
        const uint32_t end = image_word(image, game::data::asset_master_table_rom + 4 * (id + 2));
        // The sum is made in 64 bits, so a huge end offset cannot wrap round and pass.
        if (end < start || game::data::asset_area_rom + uint64_t{end} > image.size()) {
            throw std::out_of_range("section " + std::to_string(id) + " does not lie inside the image");
        }
        sections.push_back({id, game::data::asset_area_rom + start, end - start});
    }
    return sections;
}

std::pair<size_t, std::vector<uint8_t>> damaged_section_change(const std::vector<uint8_t>& image, uint32_t id) {
    const std::vector<AssetSection> sections = asset_sections(image);
    // A section shorter than the damage is refused, since the write would spill into the next one.
    if (id >= sections.size() || sections[id].size < damaged_word.size()) {
        throw std::invalid_argument("section " + std::to_string(id) + " holds no word to damage");
    }
    return {sections[id].rom, std::vector<uint8_t>(damaged_word.begin(), damaged_word.end())};
}

std::vector<uint8_t> with_damaged_section(const std::vector<uint8_t>& image, uint32_t id) {
    const auto [at, bytes] = damaged_section_change(image, id);
    std::vector<uint8_t> out = image;
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    return out;
}

} // namespace test_support
