// The sample loader: setting and resetting a table, and the commands of ADPCM and raw
// pulls through the loop, at the end of the table and past it.
#include <bit>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "synthesis_fixture.h"

namespace synthesis_test {
namespace {

namespace load = rec::sample_loader;
namespace wave = rec::wave_table;

constexpr uint32_t loader = 0x80570000;
constexpr uint32_t table = 0x80571000, loop = 0x80571100, book = 0x80571200;
constexpr uint32_t samples = 0x00700000; // sample memory, handed to the DMA callback

class LoaderTest : public SynthesisTest {
protected:
    LoaderTest() {
        // The heap block holds garbage where the loader's own words will be.
        for (uint32_t i = 0; i < load::size; i += 4) {
            set_u32(loader + i, 0xDEADBEEF);
        }
        call(alLoadNew, loader, fake_dma_maker, heap);
        set_u32(book + rec::adpcm_book::order, 2);
        set_u32(book + rec::adpcm_book::predictors, 4);
    }
    void make_table(uint8_t type, int32_t len, uint32_t loop_record) {
        set_u32(table + wave::base, samples);
        set_s32(table + wave::len, len);
        recomp::write_u8(rdram(), table + wave::type, type);
        set_u32(table + wave::loop, loop_record);
        set_u32(table + wave::book, book);
        call(alLoadParam, loader, static_cast<int32_t>(FilterParamId::FpSetWaveTable), table);
    }
    void make_loop(int32_t start, int32_t end, int32_t count) {
        set_s32(loop + rec::adpcm_loop::start, start);
        set_s32(loop + rec::adpcm_loop::end, end);
        set_s32(loop + rec::adpcm_loop::count, count);
    }
    int32_t field(uint32_t f) const { return s32(loader + f); }
    uint32_t state() const { return physical(u32(loader + load::state)); }
    uint32_t loop_state() const { return physical(u32(loader + load::loop_state)); }
};

TEST_F(LoaderTest, NewLoaderTakesItsCallbackFromTheMakerAndHasNoTable) {
    EXPECT_EQ(u32(loader + load::dma), fake_dma);
    EXPECT_EQ(u32(loader + rec::audio_filter::handler), game::vram::alAdpcmPull);
    EXPECT_EQ(field(load::fresh), 1);
    EXPECT_EQ(field(load::frame_used), 0);
    EXPECT_NE(u32(loader + load::state), u32(loader + load::loop_state));
    // A reset before any table takes no fetch address.
    call(alLoadParam, loader, static_cast<int32_t>(FilterParamId::FpReset), 0);
    EXPECT_EQ(u32(loader + load::fetch_address), 0u);
}

// A voice whose start update was left out (the update pool ran out) is still pulled
// before its later updates: without a table either pull gives silence.
TEST_F(LoaderTest, ALoaderThatNeverHadATablePullsSilence) {
    for (const uint32_t handler : {game::vram::alAdpcmPull, game::vram::alRaw16Pull}) {
        SCOPED_TRACE(handler);
        set_u32(loader + rec::audio_filter::handler, handler);
        EXPECT_EQ(pull(loader, 160, 0, 0x140), (std::vector<Command>{{0x02000140, 320}}));
        EXPECT_TRUE(fakes_.dmas.empty());
    }
}

TEST_F(LoaderTest, SettingATableChoosesThePullAndTakesTheLoop) {
    make_loop(16, 80, 3);
    for (int16_t i = 0; i < 16; ++i) {
        set_s16(loop + rec::adpcm_loop::state + 2 * static_cast<uint32_t>(i), static_cast<int16_t>(100 + i));
    }
    struct Case {
        uint8_t type;
        uint32_t loop_record;
        int32_t len_after;
        uint32_t handler;
        int32_t loop_end;
    } cases[] = {
        {wave::type_adpcm, loop, 99, game::vram::alAdpcmPull, 80}, // 100 bytes: eleven whole frames
        {wave::type_raw16, loop, 100, game::vram::alRaw16Pull, 80},
        {wave::type_raw16, 0, 100, game::vram::alRaw16Pull, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        set_s32(loader + load::loop_end, -5);
        make_table(c.type, 100, c.loop_record);
        EXPECT_EQ(s32(table + wave::len), c.len_after);
        EXPECT_EQ(u32(loader + rec::audio_filter::handler), c.handler);
        EXPECT_EQ(field(load::loop_end), c.loop_end);
        EXPECT_EQ(u32(loader + load::fetch_address), samples);
    }
    EXPECT_EQ(s32(loader + load::book_bytes), 2 * 4 * 16);
    // The ADPCM table copied the loop's decoder state.
    EXPECT_EQ(s16(u32(loader + load::loop_state) + 30), 115);
    // A reset starts the table over with the loop's count.
    set_s32(loader + load::loop_count, 0);
    set_s32(loader + load::sample, 77);
    set_u32(table + wave::loop, loop);
    call(alLoadParam, loader, static_cast<int32_t>(FilterParamId::FpReset), 0);
    EXPECT_EQ(field(load::loop_count), 3);
    EXPECT_EQ(field(load::sample), 0);
    EXPECT_EQ(field(load::fresh), 1);
}

TEST_F(LoaderTest, AdpcmPullFetchesWholeFramesFromAnAlignedStart) {
    struct Case {
        uint32_t low_bits; // of the address the DMA callback gives
        uint32_t load_count;
    } cases[] = {{0, 96}, {5, 96}, {3, 96}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.low_bits);
        make_table(wave::type_adpcm, 900, 0);
        set_s32(loader + load::fresh, 1);
        set_s32(loader + load::frame_used, 0);
        fakes_.dmas.clear();
        fakes_.dma_offset = 0x100000 + c.low_bits;
        const std::vector<Command> got = pull(loader, 160, 0, 0x140);
        const uint32_t addr = samples + fakes_.dma_offset;
        const std::vector<Command> want = {
            {0x0B000080, physical(book + 8)},
            {0x08000000, ((90 + c.low_bits) & ~7u) + 8},
            {0x04000000, addr - c.low_bits},
            {0x08000000 | c.low_bits, (0x140u << 16) | 320},
            {0x01010000, state()},
        };
        EXPECT_EQ(got, want);
        EXPECT_EQ(fakes_.dmas, (std::vector<DmaCall>{{samples, 90, dma_private}}));
        EXPECT_EQ(s16(out_word), 0x140 + 32);
        EXPECT_EQ(field(load::frame_used), 0);
        EXPECT_EQ(field(load::sample), 160);
        EXPECT_EQ(field(load::fresh), 0);
        EXPECT_EQ(u32(loader + load::fetch_address), samples + 90);
    }
}

TEST_F(LoaderTest, AdpcmPullAcrossTheLoopEndRestartsFromTheLoopState) {
    struct Case {
        int32_t count, count_after;
    } cases[] = {{2, 1}, {-1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        make_loop(32, 100, c.count);
        make_table(wave::type_adpcm, 900, loop);
        set_s32(loader + load::sample, 80);
        set_s32(loader + load::frame_used, 0);
        set_s32(loader + load::fresh, 0);
        const std::vector<Command> got = pull(loader, 60, 0, 0x140);
        const std::vector<Command> want = {
            {0x0B000080, physical(book + 8)},
            // the 20 samples up to the loop end: two frames
            {0x08000000, 24},
            {0x04000000, samples},
            {0x08000000, (0x140u << 16) | 40},
            {0x01000000, state()},
            // 40 samples from the loop start's frame, decoded from the loop state
            {0x08000000, 24},
            {0x04000000, samples + 24}, // the loop start's frame at 27 bytes, from 8-aligned 24
            {0x0F000000, loop_state()},
            {0x08000003, (0x1C0u << 16) | 48},
            {0x01020000, state()},
            {0x0A0001C0, (0x188u << 16) | 80}, // joined onto the end of the first stretch
        };
        EXPECT_EQ(got, want);
        EXPECT_EQ(field(load::loop_count), c.count_after);
        EXPECT_EQ(field(load::sample), 72);
        EXPECT_EQ(field(load::frame_used), 8);
        EXPECT_EQ(u32(loader + load::fetch_address), samples + 45);
    }
}

TEST_F(LoaderTest, AdpcmPullPastTheEndDecodesWhatIsLeftAndClearsTheRest) {
    make_table(wave::type_adpcm, 900, 0);
    // Five frames (45 bytes) left of the table.
    set_u32(loader + load::fetch_address, samples + 855);
    const std::vector<Command> got = pull(loader, 160, 0, 0x140);
    const std::vector<Command> want = {
        {0x0B000080, physical(book + 8)},
        {0x08000000, 56},
        {0x04000000, samples + 848},
        {0x08000007, (0x140u << 16) | 160},
        {0x01010000, state()},
        {0x02000000 | (2 * 80 + 0x160), 160}, // 80 samples of silence after the 80 decoded
    };
    EXPECT_EQ(got, want);
    EXPECT_EQ(field(load::frame_used), 0);
    // Already past the end: silence only, no fetch.
    fakes_.dmas.clear();
    EXPECT_EQ(pull(loader, 160, 0, 0x140), (std::vector<Command>{{0x0B000080, physical(book + 8)}, {0x02000140, 320}}));
    EXPECT_TRUE(fakes_.dmas.empty());
}

TEST_F(LoaderTest, RawPullLoadsWhatIsLeftAndClearsPastTheEnd) {
    constexpr uint32_t dma = samples + 0x100000; // where the callback finds the table
    struct Case {
        const char* name;
        uint32_t position; // of the fetch address in the 1000-byte table
        uint32_t low_bits; // added by the callback
        std::vector<Command> want;
        int16_t out_after;
    } cases[] = {
        {"all there, DMA start 5 past alignment", 600, 5, {{0x08000140, 328}, {0x04000000, dma + 600}}, 0x145},
        {"short tail", 900, 0, {{0x08000140, 112}, {0x04000000, dma + 896}, {0x020001A8, 220}}, 0x144},
        {"past the end", 1000, 0, {{0x02000140, 320}}, 0x140},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make_table(wave::type_raw16, 1000, 0);
        set_u32(loader + load::fetch_address, samples + c.position);
        fakes_.dma_offset = 0x100000 + c.low_bits;
        EXPECT_EQ(pull(loader, 160, 0, 0x140), c.want);
        EXPECT_EQ(s16(out_word), c.out_after);
        EXPECT_EQ(u32(loader + load::fetch_address), samples + c.position + 320);
    }
}

TEST_F(LoaderTest, RawPullAcrossTheLoopFetchesEachPassFromTheLoopStart) {
    constexpr uint32_t dma = samples + 0x100000;
    struct Case {
        const char* name;
        uint32_t low_bits;
        std::vector<Command> want;
    } cases[] = {
        {"aligned",
         0,
         {
             {0x08000140, 88}, // 40 samples to the loop end
             {0x04000000, dma + 120},
             {0x08000190, 208}, // the loop's 100 samples after them
             {0x04000000, dma},
             {0x08000258, 48}, // 20 more from the loop start again
             {0x04000000, dma},
         }},
        {"DMA starts 2 bytes past alignment",
         2,
         {
             {0x08000140, 88},
             {0x04000000, dma + 120},
             {0x08000198, 208}, // loaded at the next 8-aligned offset ...
             {0x04000000, dma},
             {0x0A00019A, (0x192u << 16) | 200}, // ... and moved to follow the first stretch
             {0x08000260, 48},
             {0x04000000, dma},
             {0x0A000262, (0x25Au << 16) | 40},
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make_loop(0, 100, -1);
        make_table(wave::type_raw16, 1000, loop);
        set_s32(loader + load::sample, 60);
        set_u32(loader + load::fetch_address, samples + 120);
        fakes_.dma_offset = 0x100000 + c.low_bits;
        fakes_.dmas.clear();
        EXPECT_EQ(pull(loader, 160, 0, 0x140), c.want);
        EXPECT_EQ(fakes_.dmas.size(), 3u);
        EXPECT_EQ(field(load::sample), 20);
        EXPECT_EQ(field(load::loop_count), -1);
        EXPECT_EQ(u32(loader + load::fetch_address), samples + 40);
    }
}

TEST_F(LoaderTest, NothingAskedNothingWritten) {
    for (const uint8_t type : {wave::type_adpcm, wave::type_raw16}) {
        SCOPED_TRACE(static_cast<int>(type));
        make_table(type, 900, 0);
        EXPECT_TRUE(pull(loader, 0).empty());
    }
    EXPECT_TRUE(fakes_.dmas.empty());
}

// The decode stretch keeps the caller's s0-s6 for it: the pull leaves them as they were.
TEST_F(LoaderTest, AdpcmPullKeepsTheCallersSavedRegisters) {
    make_table(wave::type_adpcm, 900, 0);
    for (unsigned r = 16; r <= 22; ++r) {
        recomp::gpr_at(ctx(), r) = 0x1000 + r;
    }
    pull(loader, 160);
    for (unsigned r = 16; r <= 22; ++r) {
        EXPECT_EQ(recomp::gpr_at(ctx(), r), 0x1000u + r);
    }
}

} // namespace
} // namespace synthesis_test
