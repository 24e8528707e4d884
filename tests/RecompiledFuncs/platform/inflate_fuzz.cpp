// Fuzz entry for the game's inflate. Input: two bytes of output size (up to 16 KiB),
// then the raw DEFLATE stream. Whatever the stream, the decoder must not write
// outside the output or the work area; a write there ends the run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "test_support/deflate_support.h"
#include "inflate_fuzz.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/rdram.h"
#include "recompiled_funcs.h"

namespace {

// Console memory is laid out by hand: input at 0x80100000, output 512 KiB above it. A container
// long enough to reach the last 512 bytes before the output would overwrite the leading guard,
// which is filled before the input is copied in, and the run would count as a bad write.
constexpr uint32_t input_address = 0x80100000;
constexpr uint32_t output_address = 0x80180000;
constexpr uint32_t guard = 512;
constexpr uint8_t canary = 0x5A;

// The mapping is reserved once and shared by later runs, so console memory keeps its contents from
// one input to the next.
uint8_t* console_memory() {
    static recomp::RdramMapping mapping;
    static const bool reserved = mapping.reserve() == recomp::RdramMapping::Result::Ok;
    return reserved ? mapping.rdram() : nullptr;
}

void fill(uint8_t* rdram, uint32_t address, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) {
        recomp::write_u8(rdram, address + i, canary);
    }
}

bool intact(const uint8_t* rdram, uint32_t address, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) {
        if (recomp::read_u8(rdram, address + i) != canary) {
            return false;
        }
    }
    return true;
}

} // namespace

bool inflate_fuzz_one(const uint8_t* data, size_t size) {
    uint8_t* rdram = console_memory();
    // An input too short to hold the size counts as a pass, but a failed reservation counts as a
    // failure, so a run without memory cannot look successful.
    if (rdram == nullptr || size < 2) {
        return rdram != nullptr;
    }
    // Low byte first, cut to 14 bits: 0xB8 0x0B gives 0x0BB8, an output of 3000 bytes; the largest
    // is 16383.
    const uint32_t output_size = (data[0] | (uint32_t{data[1]} << 8)) & 0x3FFF;
    const deflate_support::Bytes stream(data + 2, data + size);
    const deflate_support::Bytes box = deflate_support::container(output_size, stream);
    deflate_support::install_tables(rdram);
    recomp::write_u32(rdram, game::data::gzip_entries_used, 0);
    const uint32_t work = deflate_support::test_work_area;
    const uint32_t work_end = work + game::data::gzip_work_area_size;
    fill(rdram, output_address - guard, guard);
    fill(rdram, output_address + output_size, guard);
    fill(rdram, work - guard, guard);
    fill(rdram, work_end, guard);
    recomp::copy_to_rdram(rdram, input_address, box.data(), box.size());
    game::inflate::limit_next_input(input_address + static_cast<uint32_t>(box.size()));

    recomp_context ctx;
    recomp_context_init(&ctx);
    // The stack starts at 0x80400000, and the return value requires r29 to be back there after the
    // call.
    ctx.r29 = recomp::sign_extend(0x80400000);
    recomp::call(gzip_inflate, rdram, &ctx, input_address, output_address);
    // A decoding error is not a failure here, since most mutated streams are expected to be
    // corrupt.
    return intact(rdram, output_address - guard, guard) && intact(rdram, output_address + output_size, guard) &&
           intact(rdram, work - guard, guard) && intact(rdram, work_end, guard) &&
           static_cast<uint32_t>(ctx.r29) == 0x80400000;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!inflate_fuzz_one(data, size)) {
        std::abort();
    }
    return 0;
}
