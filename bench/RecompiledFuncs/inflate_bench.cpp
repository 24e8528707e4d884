// The game's inflate on a 4 MiB mixed stream (runs, text and noise) next to zlib's
// inflate of the same raw stream, in bytes of output per second.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "test_support/deflate_support.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/rdram.h"
#include "recompiled_funcs.h"

namespace {

constexpr uint32_t input_address = 0x80100000;
// The 4 MiB of output end at 0x80780000, below the stack top at 0x807FF000. Input starts only
// 0x280000 bytes before the output, so the container has to stay under 2.5 MiB or the two would
// overlap.
constexpr uint32_t output_address = 0x80380000;
constexpr uint32_t stack_top = 0x80800000 - 0x1000;
constexpr size_t data_size = 4u << 20;

struct Fixture {
    recomp::RdramMapping mapping;
    recomp_context ctx{};
    // Member order matters here: the stream is packed from the data and the box wraps the stream,
    // and members are initialised in the order they are declared.
    deflate_support::Bytes data = deflate_support::mixed_bytes(data_size, 42);
    deflate_support::Bytes stream = deflate_support::raw_deflate(data, 6);
    deflate_support::Bytes box = deflate_support::container(static_cast<uint32_t>(data.size()), stream);

    Fixture() {
        if (mapping.reserve() != recomp::RdramMapping::Result::Ok) {
            std::fprintf(stderr, "cannot reserve console memory\n");
            std::abort();
        }
        recomp_context_init(&ctx);
        ctx.r29 = recomp::sign_extend(stack_top);
        deflate_support::install_tables(mapping.rdram());
        recomp::copy_to_rdram(mapping.rdram(), input_address, box.data(), box.size());
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_GameInflate(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // The limit is the address just past the container's last byte, set again ahead of each
        // call.
        game::inflate::limit_next_input(input_address + static_cast<uint32_t>(f.box.size()));
        recomp::call(gzip_inflate, f.mapping.rdram(), &f.ctx, input_address, output_address);
    }
    // Checked once, outside the timed loop; each iteration decodes the same bytes, so the last
    // call's result stands for the run.
    if (game::inflate::last_error() != game::inflate::Error::None) {
        state.SkipWithError("the stream did not decode");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.data.size()));
}
BENCHMARK(BM_GameInflate)->Unit(benchmark::kMillisecond);

void BM_ZlibInflate(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // Takes the bare stream without the container, plus the output size, which is already
        // known.
        benchmark::DoNotOptimize(deflate_support::raw_inflate(f.stream, f.data.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.data.size()));
}
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);

} // namespace
