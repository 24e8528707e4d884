// The cartridge image the game reads through DMA. Set once per game start on the
// thread that starts the game, read by the game's threads afterwards.

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace recomp {

// Physical address of the first cartridge byte.
constexpr uint32_t rom_physical_base = 0x10000000;

// Takes the ROM bytes (big-endian byte order) for the game about to run.
void set_rom_contents(std::vector<uint8_t>&& rom);
size_t rom_size();
bool is_rom_loaded();
// Read-only view of the image; valid until the next set_rom_contents.
std::span<const uint8_t> get_rom();

// True when [physical_addr, physical_addr + size) lies inside the image.
[[nodiscard]] bool rom_range_valid(uint32_t physical_addr, size_t size);

// Copies size bytes from physical cartridge address physical_addr into console
// memory at ram_address, in the console's byte order. Bytes past the end of the ROM
// read as zero; the copy never reads outside the ROM.
void do_rom_read(uint8_t* rdram, uint32_t ram_address, uint32_t physical_addr, size_t size);
// The same for one 32-bit word.
void do_rom_pio(uint8_t* rdram, uint32_t ram_address, uint32_t physical_addr);

} // namespace recomp
