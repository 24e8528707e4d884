// ROM validation throughput: byte-order normalisation plus the XXH3-64 digest on a
// 16 MiB synthetic ROM in each of the three byte orders.

#include <benchmark/benchmark.h>
#include <xxhash.h>

#include "recomp/game.h"
#include "test_support/rom_builder.h"

namespace {

// Measures normalising and hashing a 16 MiB image, once per byte order. The image is filled from a
// fixed-seed generator, gets the big-endian header word and only then is reordered, so the header
// is permuted along with the data.
std::vector<uint8_t> make_rom(test_support::RomByteOrder order) {
    std::vector<uint8_t> rom(16u << 20);
    uint32_t x = 12345;
    for (uint8_t& b : rom) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    rom[0] = 0x80;
    rom[1] = 0x37;
    rom[2] = 0x12;
    rom[3] = 0x40;
    return test_support::to_byte_order(rom, order);
}

void BM_ValidateRom(benchmark::State& state) {
    const std::vector<uint8_t> original = make_rom(static_cast<test_support::RomByteOrder>(state.range(0)));
    for (auto _ : state) {
        // Normalisation works on the buffer it is given, so each iteration starts from a fresh
        // copy; the 16 MiB copy therefore counts towards the measured time.
        std::vector<uint8_t> rom = original;
        const bool ok = recomp::normalize_rom(rom);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(XXH3_64bits(rom.data(), rom.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(original.size()));
}
BENCHMARK(BM_ValidateRom)
    ->Arg(static_cast<int>(test_support::RomByteOrder::BigEndian))
    ->Arg(static_cast<int>(test_support::RomByteOrder::ByteSwapped))
    ->Arg(static_cast<int>(test_support::RomByteOrder::LittleEndian))
    ->Unit(benchmark::kMillisecond);

} // namespace
