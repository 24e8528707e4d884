// A whole synthetic cartridge for running the real program end to end: the header,
// the game's initialised data in the code section (the tables and constants the game
// reads from console memory) and the asset area with everything the boot, the intro,
// the logos, the title, the menus and one race need, all made by the fixture builders.
// It holds only data this project writes. The image is the same, byte for byte, on
// every build, so its digest can be given to the program.
//
// The graphics microcode is the game's own data, so the cartridge carries placeholder
// segments of its own instead; the renderer identifies a microcode by the digests of
// its segments, and a program configured for this cartridge adds rows for these.
#pragma once

#include <cstdint>
#include <vector>

namespace test_support {

// A microcode's text and data segments as the renderer finds them in console memory.
struct SyntheticMicrocode {
    const char* label;
    uint32_t text_size;
    uint64_t text_hash;
    uint32_t data_size;
    uint64_t data_hash;
};

struct SyntheticCartridge {
    std::vector<uint8_t> image; // big-endian (".z64") byte order
    std::vector<SyntheticMicrocode> microcode;
};

SyntheticCartridge build_synthetic_cartridge();

// The race level's header as the cartridge's level table stores it.
std::vector<uint8_t> synthetic_race_level_header();

// The 3D textures the race track draws, as the cartridge stores them (header and
// texels), in the order of the track model's texture list.
std::vector<std::vector<uint8_t>> synthetic_track_textures();

// Where the cartridge stores the byte that the boot copies to `address`, an address of
// the game's code section and its initialised data.
uint32_t synthetic_code_rom_offset(uint32_t address);

} // namespace test_support
