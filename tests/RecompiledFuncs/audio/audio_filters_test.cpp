// The resampler, the auxiliary and main buses and the save filter: the commands each
// pull writes, what it asks of its sources, and the controls.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "synthesis_fixture.h"

namespace synthesis_test {
namespace {

// Builds the resampler, the two buses and the save filter at fixed addresses over a fake source,
// then checks the commands of each pull and the controls each one keeps or forwards. A pull runs
// down the chain first, so the marker of the fake source comes ahead of the commands that use its
// samples, while the buses clear their buffers before they pull. The resampler keeps state between
// pulls, namely the carried fraction and the fresh flag, so its tests either reset it or rely on
// the order of their pulls.
constexpr uint32_t resampler = 0x80570000;
constexpr uint32_t bus = 0x80571000, bus_inputs = 0x80571100;
constexpr uint32_t main_bus = 0x80572000, main_inputs = 0x80572100;
constexpr uint32_t save = 0x80573000;

class ResamplerTest : public SynthesisTest {
protected:
    ResamplerTest() {
        call(alResampleNew, resampler, heap);
        call(alResampleParam, resampler, static_cast<int32_t>(FilterParamId::FpSetSource), fake_source);
    }
    // The part of an input sample left over when the last pull rounded its request down. It stays
    // below one and is added to the next request.
    float carry() const { return recomp::read_f32(rdram(), resampler + rec::resampler::carry); }
};

// The ratio is cut to steps of 1/32768 before it is multiplied by the output length. For 0.3 that
// is 9830 steps, 160 samples need 47.998 inputs, 47 are asked for and 0.998 is carried. Ratios
// above 1.5 are held at 1.5, so 3.0 asks for 240 like the first case.
TEST_F(ResamplerTest, AsksForTheInputThePitchNeedsAndCarriesTheFraction) {
    struct Case {
        float ratio;
        int32_t asked;
        uint16_t increment;
        float carry; // after the pull
    } cases[] = {
        {1.5f, 240, 49152, 0.0f},
        {0.3f, 47, 9830, 9830.0f / 32768.0f * 160.0f - 47.0f}, // quantised to 1/32768 first
        {3.0f, 240, 49152, 0.0f},                              // above the limit: the clamp value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        fakes_.pulls.clear();
        // The reset clears the carry and sets the fresh flag, so every case starts from zero and
        // expects the flag bit in its resample command.
        control(resampler, FilterParamId::FpReset, 0);
        set_u32(resampler + rec::resampler::ratio, std::bit_cast<uint32_t>(c.ratio));
        const std::vector<Command> got = pull(resampler, 160, 32, 0x40);
        ASSERT_EQ(fakes_.pulls.size(), 1u);
        EXPECT_EQ(fakes_.pulls[0].samples, c.asked);
        EXPECT_EQ(fakes_.pulls[0].out, 0x140); // the loader writes at the resampler's input
        EXPECT_EQ(fakes_.pulls[0].time, 32);
        // The source loads at 0x140, and the resampler reads there and writes 320 bytes to the
        // caller's 0x40. The bit 0x00010000 in the last command marks the first pull after a
        // reset, where there is no earlier state to continue.
        const std::vector<Command> want = {
            marker(c.asked),
            {0x08000140, (0x40u << 16) | 320},
            {0x05010000u | c.increment, physical(state_of(resampler))},
        };
        EXPECT_EQ(got, want);
        EXPECT_FLOAT_EQ(carry(), c.carry);
        EXPECT_EQ(s32(resampler + rec::resampler::fresh), 0);
    }
}

// No reset comes between the two pulls. The carried 0.998 plus another 47.998 makes 48.996, so the
// second pull asks for 48 samples where the first asked for 47.
TEST_F(ResamplerTest, CarryAddsToTheNextChunk) {
    set_u32(resampler + rec::resampler::ratio, std::bit_cast<uint32_t>(0.3f));
    pull(resampler, 160);
    const float carried = carry();
    const std::vector<Command> got = pull(resampler, 160);
    EXPECT_EQ(fakes_.pulls.back().samples, static_cast<int32_t>(carried + 9830.0f / 32768.0f * 160.0f));
    EXPECT_EQ(got.back().w0, 0x05000000u | 9830); // no longer fresh
}

// With pass-through on, the ratio and the saved state play no part: the request equals the output
// length, and a single copy of 320 bytes replaces the buffer and resample commands.
TEST_F(ResamplerTest, UnityPitchIsOneMoveFromTheInput) {
    control(resampler, FilterParamId::FpSetPassThrough, 0);
    const std::vector<Command> got = pull(resampler, 160, 0, 0x20);
    ASSERT_EQ(fakes_.pulls.size(), 1u);
    EXPECT_EQ(fakes_.pulls[0].samples, 160);
    EXPECT_EQ(got, (std::vector<Command>{marker(160), {0x0A000140, (0x20u << 16) | 320}}));
}

TEST_F(ResamplerTest, NoSamplesNoCommandsAndNoPull) {
    EXPECT_TRUE(pull(resampler, 0).empty());
    EXPECT_TRUE(fakes_.pulls.empty());
}

TEST_F(ResamplerTest, ControlsKeepTheirOwnAndPassTheRestDown) {
    // These three fields are first set to the opposite of what a reset leaves, so the checks below
    // fail if the reset skips one of them.
    set_s32(resampler + rec::resampler::pass_through, 1);
    set_s32(resampler + rec::resampler::fresh, 0);
    recomp::write_f32(rdram(), resampler + rec::resampler::carry, 0.5f);
    control(resampler, FilterParamId::FpReset, 7);
    EXPECT_EQ(s32(resampler + rec::resampler::pass_through), 0);
    EXPECT_EQ(s32(resampler + rec::resampler::fresh), 1);
    EXPECT_EQ(carry(), 0.0f);
    control(resampler, FilterParamId::FpStart, 7);
    EXPECT_EQ(s32(resampler + rec::resampler::running), 1);
    control(resampler, FilterParamId::FpSetPitch, std::bit_cast<uint32_t>(2.0f));
    EXPECT_EQ(recomp::read_f32(rdram(), resampler + rec::resampler::ratio), 2.0f);
    control(resampler, FilterParamId::FpSetWaveTable, 0x80123456);
    // The reset and the start go down with 0 in place of the 7 they were given. The pitch is
    // missing because the resampler keeps it, and the wave table, which it does not handle, passes
    // through with its data unchanged.
    const std::vector<ControlCall> want = {
        {fake_source, static_cast<int32_t>(FilterParamId::FpReset), 0},
        {fake_source, static_cast<int32_t>(FilterParamId::FpStart), 0},
        {fake_source, static_cast<int32_t>(FilterParamId::FpSetWaveTable), 0x80123456},
    };
    EXPECT_EQ(fakes_.controls, want);
}

// ---- Buses and the save filter --------------------------------------------------------

class BusTest : public SynthesisTest {
protected:
    BusTest() {
        call(alAuxBusNew, bus, bus_inputs, 4);
        call(alMainBusNew, main_bus, main_inputs, 4);
    }
    // Reads the list back as the bus holds it, through its count and its pointer to an array of
    // addresses, so the order of the slots is visible to the test.
    std::vector<uint32_t> sources(uint32_t b) const {
        std::vector<uint32_t> out;
        for (int32_t i = 0; i < s32(b + rec::filter_bus::input_count); ++i) {
            out.push_back(u32(u32(b + rec::filter_bus::inputs) + 4 * static_cast<uint32_t>(i)));
        }
        return out;
    }
};

// Removal does not keep the order: taking a out of a, b, c puts c in the first slot. Removing the
// last entry only shortens the list, and an address that is not listed leaves it as it was.
TEST_F(BusTest, RemovingASourceMovesTheLastIntoItsSlot) {
    constexpr uint32_t a = 0x80580000, b = 0x80580100, c = 0x80580200;
    struct Case {
        uint32_t removed;
        std::vector<uint32_t> left;
    } cases[] = {
        {a, {c, b}}, {c, {a, b}}, {0x80580300, {a, b, c}}, // not listed
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.removed);
        // The count alone decides how many slots are live, so zeroing it empties the list for the
        // next case.
        set_s32(bus + rec::filter_bus::input_count, 0);
        for (const uint32_t s : {a, b, c}) {
            call(alAuxBusParam, bus, static_cast<int32_t>(FilterParamId::FpAddSource), s);
        }
        call(alAuxBusParam, bus, static_cast<int32_t>(FilterParamId::FpRemoveSource), k.removed);
        EXPECT_EQ(sources(bus), k.left);
    }
}

// The clears have to come before the pulls, because the sources mix into these buffers and would
// otherwise add to the previous chunk. A source added twice is listed twice and pulled twice.
TEST_F(BusTest, AuxiliaryBusClearsTheWetBuffersThenPullsEachSource) {
    call(alAuxBusParam, bus, static_cast<int32_t>(FilterParamId::FpAddSource), fake_source);
    call(alAuxBusParam, bus, static_cast<int32_t>(FilterParamId::FpAddSource), fake_source);
    const std::vector<Command> want = {{0x020006C0, 320}, {0x02000800, 320}, marker(160), marker(160)};
    EXPECT_EQ(pull(bus, 160, 48, 0x10), want);
    ASSERT_EQ(fakes_.pulls.size(), 2u);
    EXPECT_EQ(fakes_.pulls[1].out, 0x10); // the caller's offset word goes through
    EXPECT_EQ(fakes_.pulls[1].time, 48);
}

// The buffers are cleared even with nothing to add, so an idle bus gives silence and not old
// samples. Each source is pulled, then its wet pair at 0x6C0 and 0x800 is mixed into the main pair
// at 0x440 and 0x580 at gain 0x7FFF.
TEST_F(BusTest, MainBusClearsEvenWithoutSourcesAndAddsEachSourcesWetBuffers) {
    EXPECT_EQ(pull(main_bus, 160), (std::vector<Command>{{0x02000440, 320}, {0x02000580, 320}}));
    call(alMainBusParam, main_bus, static_cast<int32_t>(FilterParamId::FpAddSource), fake_source);
    call(alMainBusParam, main_bus, static_cast<int32_t>(FilterParamId::FpRemoveSource), fake_source); // ignored
    const std::vector<Command> want = {
        {0x02000440, 320}, {0x02000580, 320},        marker(160),
        {0x08000000, 320}, {0x0C007FFF, 0x06C00440}, {0x0C007FFF, 0x08000580},
    };
    EXPECT_EQ(pull(main_bus, 160), want);
}

// For 50 samples each channel holds 100 bytes. The interleave merges both channels into 200 bytes,
// so the buffer count has to be set again before the store.
TEST_F(BusTest, SaveFilterInterleavesAndStoresFourBytesPerSample) {
    call(alSaveNew, save);
    EXPECT_EQ(s32(save + rec::save_filter::spare), 1);
    call(alSaveParam, save, static_cast<int32_t>(FilterParamId::FpSetSource), fake_source);
    call(alSaveParam, save, static_cast<int32_t>(FilterParamId::FpSetOutputAddress), 0x00123400);
    const std::vector<Command> want = {
        marker(50), {0x08000000, 100}, {0x0D000000, 0x04400580}, {0x08000000, 200}, {0x06000000, 0x00123400},
    };
    EXPECT_EQ(pull(save, 50), want);
}

TEST_F(BusTest, FilterHeadsNameTheirPullControlAndType) {
    call(alResampleNew, resampler, heap);
    call(alSaveNew, save);
    struct Case {
        uint32_t filter, handler, control;
        rec::FilterType type;
    } cases[] = {
        {resampler, game::vram::alResamplePull, game::vram::alResampleParam, rec::FilterType::Resampler},
        {bus, game::vram::alAuxBusPull, game::vram::alAuxBusParam, rec::FilterType::AuxBus},
        {main_bus, game::vram::alMainBusPull, game::vram::alMainBusParam, rec::FilterType::MainBus},
        {save, game::vram::alSavePull, game::vram::alSaveParam, rec::FilterType::Save},
    };
    // The head is what a caller of the chain goes through, so a wrong handler or control here
    // would send pulls or parameters to another filter. The source stays 0 until one is set.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handler);
        EXPECT_EQ(u32(c.filter + rec::audio_filter::source), 0u);
        EXPECT_EQ(u32(c.filter + rec::audio_filter::handler), c.handler);
        EXPECT_EQ(u32(c.filter + rec::audio_filter::control), c.control);
        EXPECT_EQ(s32(c.filter + rec::audio_filter::type), static_cast<int32_t>(c.type));
    }
}

// A record naming an address with no function ends the process as the runtime's
// lookup does.
TEST(SynthesisCallsDeathTest, AnAddressWithoutAFunctionIsFatal) {
    // The call runs in a child process, so its exit does not end the test program. The pattern is
    // anchored at both ends, so the message has to be the whole of the error output.
    EXPECT_EXIT(game::external::function_at(0x80000004), testing::ExitedWithCode(1),
                "^Failed to find function at 0x80000004\n$");
}

} // namespace
} // namespace synthesis_test
