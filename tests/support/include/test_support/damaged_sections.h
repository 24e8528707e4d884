// A cartridge image's asset sections as its master table gives them, and the image with
// one section's first word damaged: the bytes 80 FF FF FF, which read little-endian (as a
// compressed entry's size is) wrap to 0xFFFFFF80, and read big-endian (as an offset
// table's entry is) point far past the section. The in-process runs take the damaged
// image as it is, the whole-program runs as a mod's ROM patch (mod_packages.h) that
// makes the same change.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace test_support {

struct AssetSection {
    uint32_t id = 0;
    uint32_t rom = 0;  // where it starts in the image
    uint32_t size = 0; // bytes
};

// Every section id the game can load (0 to 49), in id order, from the master table in
// a big-endian image: word id + 1 is the section's start, word id + 2 its end, both from
// the start of the asset area.
std::vector<AssetSection> asset_sections(const std::vector<uint8_t>& image);

constexpr std::array<uint8_t, 4> damaged_word = {0x80, 0xFF, 0xFF, 0xFF};

// Where the damage goes and what it writes: section id's first word. The section must
// hold at least a word.
std::pair<size_t, std::vector<uint8_t>> damaged_section_change(const std::vector<uint8_t>& image, uint32_t id);
// The image with that change made.
std::vector<uint8_t> with_damaged_section(const std::vector<uint8_t>& image, uint32_t id);

} // namespace test_support
