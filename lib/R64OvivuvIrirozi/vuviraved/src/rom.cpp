/*
 * Keeps one ROM image for the whole process and copies parts of it into console memory by
 * cartridge address. Reads outside the image yield zeros, so a caller that must refuse them checks
 * the range first.
 */
#include "recomp/rom.h"

#include <utility>

#include "recomp/memory.h"

namespace recomp {

namespace {
std::vector<uint8_t> rom_contents;
}

void set_rom_contents(std::vector<uint8_t>&& rom) { rom_contents = std::move(rom); }

size_t rom_size() { return rom_contents.size(); }

bool is_rom_loaded() { return !rom_contents.empty(); }

// The view is good only until set_rom_contents() replaces the image.
std::span<const uint8_t> get_rom() { return rom_contents; }

bool rom_range_valid(uint32_t physical_addr, size_t size) {
    if (physical_addr < rom_physical_base) {
        return false;
    }
    const uint64_t offset = physical_addr - rom_physical_base;
    // Comparing with what is left avoids an overflowing sum: in a 100-byte image, offset 96 allows
    // size 4 but not 5.
    return offset <= rom_contents.size() && size <= rom_contents.size() - offset;
}

void do_rom_read(uint8_t* rdram, uint32_t ram_address, uint32_t physical_addr, size_t size) {
    // All ones marks an address below the cartridge base.
    const uint64_t rom_offset = physical_addr >= rom_physical_base ? physical_addr - rom_physical_base : ~uint64_t{0};
    for (size_t i = 0; i < size; ++i) {
        const uint64_t at = rom_offset + i;
        const uint8_t byte = (rom_offset != ~uint64_t{0} && at < rom_contents.size()) ? rom_contents[at] : 0;
        write_u8(rdram, ram_address + static_cast<uint32_t>(i), byte);
    }
}

void do_rom_pio(uint8_t* rdram, uint32_t ram_address, uint32_t physical_addr) {
    do_rom_read(rdram, ram_address, physical_addr, 4);
}

} // namespace recomp
