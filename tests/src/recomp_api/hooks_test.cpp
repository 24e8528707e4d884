/*
 * Exercises the functions that patched game code calls in the host: the music animation phase,
 * memory copy and clear, text output, the floating-point mode markers, debug settings and overlay
 * loading. They are called through a fixture that passes arguments in registers, and their effects
 * are read back from console memory, the register context or the captured output streams. The
 * music tests run on a clock moved by hand, so elapsed time is exact. Time source, phase cache,
 * debug settings and overlay registry live outside the fixture's memory, so they are set up and
 * cleared explicitly.
 */
#include "zorv/recomp_api/hooks.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "recomp/overlays.h"
#include "test_support/rdram_fixture.h"
#include "zaduzudavov/timers.h"

namespace vram = zorv::recomp_api::vram;

namespace {

// Converts between count ticks and milliseconds: 500 ms are 23437500 ticks, the delta seen in the
// trace test.
constexpr uint32_t ticks_per_ms = 46875;

// Starts each test with tempo 120, a beat timer of 0 and a last count equal to the present count,
// so the phase is 0 until the clock is moved.
class MusicPhase : public test_support::RdramTest {
protected:
    void SetUp() override {
        // The clock must be installed and set before osGetCount is read at the end of this method,
        // because the count comes from it.
        zaduzudavov::set_time_source(&clock_);
        clock_.set(std::chrono::seconds(5));
        zorv::recomp_api::reset_music_phase_cache();
        // The length is 120000 / tempo in milliseconds, and the phase is the beat timer divided by
        // it.
        recomp::write_s16(rdram(), vram::music_tempo, 120); // a beat pair lasts 1000 ms
        recomp::write_u8(rdram(), vram::music_tempo_valid, 1);
        recomp::write_f32(rdram(), vram::music_beat_timer, 0.0f);
        memory_.write_u32(vram::music_last_count, zaduzudavov::osGetCount());
    }
    // The clock is a member of the fixture, so the global pointer to it must be dropped before the
    // fixture goes away.
    void TearDown() override { zaduzudavov::set_time_source(nullptr); }
    // Puts the game in the mode and menu in which phase answers may be cached. The task number is
    // what a cached answer is tied to.
    void character_select(uint32_t task) {
        memory_.write_u32(vram::game_mode, 1);
        memory_.write_u32(vram::current_menu_id, 3);
        memory_.write_u32(vram::current_task, task);
    }
    float phase() { return call<float>(music_animation_fraction); }

    zaduzudavov::ManualClock clock_;
};

} // namespace

TEST_F(MusicPhase, CountTimeAdvancesThePhaseAtTheTempo) {
    // 500 of 1000 ms gives 0.5. With 700 more the timer reaches 1200, one whole length is taken
    // off, and the 200 left give 0.2.
    clock_.advance(std::chrono::milliseconds(500));
    EXPECT_NEAR(phase(), 0.5f, 1e-4f);
    clock_.advance(std::chrono::milliseconds(700)); // 1.2 beats pairs: wraps to 0.2
    EXPECT_NEAR(phase(), 0.2f, 1e-4f);
    EXPECT_NEAR(recomp::read_f32(rdram(), vram::music_beat_timer), 200.0f, 0.1f);
    EXPECT_EQ(memory_.read_u32(vram::music_last_count), zaduzudavov::osGetCount());
}

// At tempo 182 the length is 120000 / 182, about 659.3 ms, so 100 ms give about 0.152. An invalid
// tempo is overwritten in memory with 182, while a valid one of zero or less is left stored and
// only replaced in the calculation.
TEST_F(MusicPhase, TempoFallsBackTo182) {
    struct Case {
        const char* name;
        uint8_t valid;
        int16_t tempo;
        int16_t tempo_after;
    };
    for (const Case& c :
         {Case{"not valid", 0, 120, 182}, Case{"valid but zero", 1, 0, 0}, Case{"valid but negative", 1, -5, -5}}) {
        SCOPED_TRACE(c.name);
        recomp::write_u8(rdram(), vram::music_tempo_valid, c.valid);
        recomp::write_s16(rdram(), vram::music_tempo, c.tempo);
        recomp::write_f32(rdram(), vram::music_beat_timer, 0.0f);
        // Moves the last update 100 ms back instead of moving the clock, which gives each case the
        // same elapsed time.
        memory_.write_u32(vram::music_last_count, zaduzudavov::osGetCount() - 100 * ticks_per_ms);
        EXPECT_NEAR(phase(), 100.0f / (120000.0f / 182.0f), 1e-4f);
        EXPECT_EQ(recomp::read_s16(rdram(), vram::music_tempo), c.tempo_after);
    }
}

TEST_F(MusicPhase, CharacterSelectReusesTheAnswerWithinOneTask) {
    character_select(7);
    const float first = phase();
    clock_.advance(std::chrono::milliseconds(10));
    // Compared exactly, because the stored answer is returned although 10 ms have passed.
    EXPECT_EQ(phase(), first);
    memory_.write_u32(vram::current_task, 8); // another task: computed afresh
    EXPECT_NEAR(phase(), first + 0.01f, 1e-4f);
    clock_.advance(std::chrono::milliseconds(60));
    // Still task 8, yet 60 ms later the phase is computed again: a cached answer also ages out
    // within its task.
    EXPECT_NEAR(phase(), first + 0.07f, 1e-4f);
    memory_.write_u32(vram::game_mode, 2); // not the menus: never cached
    EXPECT_NEAR(phase(), first + 0.07f, 1e-4f);
    clock_.advance(std::chrono::milliseconds(5));
    // Outside the menus even a step of 5 ms shows at once, with no change of task.
    EXPECT_NEAR(phase(), first + 0.075f, 1e-4f);
}

// Cached answers print nothing themselves; they are counted and reported in the next line. Lines
// come from computed answers, at least a second apart.
TEST_F(MusicPhase, TraceLineEverySecondCountsTheCachedAnswers) {
    zorv::recomp_api::override_music_trace(true);
    character_select(4);
    testing::internal::CaptureStderr();
    phase(); // first computation: a line at once
    for (int i = 0; i < 3; ++i) {
        phase(); // cached
    }
    // Long enough for the cached answer to age out, so the next call computes, but too soon for a
    // new line.
    clock_.advance(std::chrono::milliseconds(600));
    phase(); // computed, under a second since the line
    phase();
    clock_.advance(std::chrono::milliseconds(500));
    phase(); // a second later: the next line
    const std::string err = testing::internal::GetCapturedStderr();
    zorv::recomp_api::override_music_trace(false);
    // The four cached answers are the three in the loop and the one after 600 ms. The delta covers
    // the 500 ms since the last computation, not the 1100 ms since the last line, and the timer at
    // 1100 has wrapped to 100.
    EXPECT_EQ(err, "[MUSIC ANIM] task=4 delta=0 tempo=120 tick=0.000 phase=0.000000 cached=0\n"
                   "[MUSIC ANIM] task=4 delta=23437500 tempo=120 tick=100.000 phase=0.100000 cached=4\n");
}

TEST_F(MusicPhase, WrappedCountAndBrokenTimer) {
    // The count passed 2^32 since the last update: still 2 ms later.
    clock_.set(std::chrono::nanoseconds(0));
    // With the clock at 0, the last count lies 93750 ticks below 2^32. Unsigned subtraction gives
    // those 93750 ticks, which are 2 ms.
    memory_.write_u32(vram::music_last_count, 0u - 2 * ticks_per_ms);
    EXPECT_NEAR(phase(), 0.002f, 1e-5f);
    // A timer holding no number starts over instead of spinning.
    recomp::write_f32(rdram(), vram::music_beat_timer, INFINITY);
    memory_.write_u32(vram::music_last_count, zaduzudavov::osGetCount());
    EXPECT_EQ(phase(), 0.0f);
    // Finite, but so large that taking 1000 off does not change the float, so a wrap by repeated
    // subtraction would not end. Only a result between 0 and 1 is asked for.
    recomp::write_f32(rdram(), vram::music_beat_timer, 3.0e38f);
    const float huge = phase();
    EXPECT_GE(huge, 0.0f);
    EXPECT_LE(huge, 1.0f);
}

namespace {

class PatchExports : public test_support::RdramTest {
protected:
    // Neighbouring bytes get rising values, so a byte that lands in the wrong place is noticed and
    // not just a missing one.
    void fill(uint32_t address, uint32_t count, uint8_t first) {
        for (uint32_t i = 0; i < count; ++i) {
            recomp::write_u8(rdram(), address + i, static_cast<uint8_t>(first + i));
        }
    }
};

} // namespace

// The cases pair different offsets within a word, such as 1 with 3 and 0 with 2, equal offsets,
// lengths that are not whole words, and a length of 0, where only the neighbours are checked.
TEST_F(PatchExports, CopyKeepsEveryByteAtItsDistanceWhateverTheAlignment) {
    struct Case {
        uint32_t source, destination, length;
    };
    for (const Case& c :
         {Case{0x80100001, 0x80200003, 5}, Case{0x80100000, 0x80200000, 10}, Case{0x80100002, 0x80200006, 7},
          Case{0x80100004, 0x80200002, 9}, Case{0x80100000, 0x80200000, 0}}) {
        SCOPED_TRACE(c.source);
        fill(c.source, c.length + 8, 0x10);
        // Starts 4 bytes before the destination and runs 4 past it. In the first case, with length
        // 5, the byte just behind the copy is the tenth of the fill and must still be 0xA9.
        fill(c.destination - 4, c.length + 8, 0xA0);
        call(recomp_bcopy, c.source, c.destination, c.length);
        for (uint32_t i = 0; i < c.length; ++i) {
            EXPECT_EQ(recomp::read_u8(rdram(), c.destination + i), static_cast<uint8_t>(0x10 + i)) << i;
        }
        for (uint32_t i = 1; i <= 4; ++i) { // the neighbours are untouched
            EXPECT_EQ(recomp::read_u8(rdram(), c.destination - i), static_cast<uint8_t>(0xA0 + 4 - i));
            EXPECT_EQ(recomp::read_u8(rdram(), c.destination + c.length + i - 1),
                      static_cast<uint8_t>(0xA0 + 4 + c.length + i - 1));
        }
    }
}

TEST_F(PatchExports, ZeroFillsExactlyTheRange) {
    for (const uint32_t address : {0x80100000u, 0x80100002u, 0x80100003u}) {
        SCOPED_TRACE(address);
        // The byte at address + n starts as 5 + n, so the neighbours of the nine cleared bytes
        // hold 4 before and 14 after.
        fill(address - 4, 20, 1);
        call(recomp_bzero, address, 9u);
        for (uint32_t i = 0; i < 9; ++i) {
            EXPECT_EQ(recomp::read_u8(rdram(), address + i), 0u);
        }
        EXPECT_EQ(recomp::read_u8(rdram(), address - 1), 4u);
        EXPECT_EQ(recomp::read_u8(rdram(), address + 9), 14u);
    }
}

// Covers an end past 0xA0000000, a range wholly below 0x80000000, and a sum that wraps: 0xFFFFFFF0
// + 0x20 is 0x10 in 32 bits, which would look small if only the wrapped end were compared.
TEST_F(PatchExports, RangesLeavingConsoleMemoryAreRefused) {
    fill(0x80100000, 16, 0x30);
    struct Case {
        const char* name;
        uint32_t source, destination, length;
    };
    for (const Case& c : {Case{"past the end", 0x9FFFFFF0, 0x80100000, 0x20},
                          Case{"destination past the end", 0x80100000, 0x9FFFFFF8, 0x10},
                          Case{"wraps the address space", 0xFFFFFFF0, 0x80100000, 0x20},
                          Case{"below console memory", 0x7FFFFFF0, 0x80100000, 0x8},
                          Case{"length beyond all memory", 0x80100000, 0x80200000, 0xFFFFFFFF}}) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        call(recomp_bcopy, c.source, c.destination, c.length);
        // The range that is bad on its own, cleared.
        const bool source_bad = c.destination == 0x80100000;
        // A destination of 0x80100000 marks the cases whose source is at fault. Clearing the
        // faulty side makes recomp_bzero meet the same bad range as the copy did.
        call(recomp_bzero, source_bad ? c.source : c.destination, c.length);
        const std::string err = testing::internal::GetCapturedStderr();
        // One line from the copy and one from the clear.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
        EXPECT_NE(err.find("refused"), std::string::npos);
        EXPECT_EQ(recomp::read_u8(rdram(), 0x80100000), 0x30u);
        EXPECT_EQ(recomp::read_u8(rdram(), 0x80200000), 0u);
    }
    // The very last bytes of console memory are still reachable.
    call(recomp_bcopy, 0x80100000u, 0x9FFFFFFCu, 4u);
    // The fourth byte of the fill, 0x30 + 3, lands on the last address, so a range ending exactly
    // at the limit is accepted.
    EXPECT_EQ(recomp::read_u8(rdram(), 0x9FFFFFFF), 0x33u);
}

TEST_F(PatchExports, TextGoesToItsStream) {
    const char text[] = "lap 3/3\n";
    // Leaves out the terminator, so the length argument alone decides how much is printed. The
    // text starts at an odd address.
    for (size_t i = 0; i + 1 < sizeof(text); ++i) {
        recomp::write_u8(rdram(), 0x80100001 + static_cast<uint32_t>(i), static_cast<uint8_t>(text[i]));
    }
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    call(recomp_puts, 0x80100001u, 8u);
    call(recomp_eputs, 0x80100001u, 4u);
    call(recomp_puts, 0x80100001u, 0u);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "lap 3/3\n");
    EXPECT_EQ(err, "lap ");
}

// The entry marker switches the status register's floating-point mode bit on and the return marker
// restores it. fr_mode and f_odd have to follow the bit each time, since generated code uses them
// to find the odd registers.
TEST_F(PatchExports, FloatingPointModeMarkersRestoreStatus) {
    recomp_context_init(ctx());
    ctx()->r29 = static_cast<gpr>(static_cast<int32_t>(test_support::test_stack_top));
    const uint32_t status = ctx()->status_reg;
    call(recomp_on_func_8001B4F0_entry);
    EXPECT_FALSE(recomp_did_func_8001B4F0_return());
    EXPECT_EQ(ctx()->status_reg, status | 0x04000000u);
    EXPECT_EQ(ctx()->fr_mode, 1);
    // With the bit set, odd registers are registers of their own, so f_odd points at f1. With it
    // clear, an odd register is the upper half of the even one before it, so f_odd points into f0.
    EXPECT_EQ(ctx()->f_odd, &ctx()->f1.u32l);
    call(recomp_on_func_8001B4F0_ret);
    EXPECT_TRUE(recomp_did_func_8001B4F0_return());
    EXPECT_EQ(ctx()->status_reg, status);
    EXPECT_EQ(ctx()->fr_mode, 0);
    EXPECT_EQ(ctx()->f_odd, &ctx()->f0.u32h);
}

TEST_F(PatchExports, DebugSettingsAndOverlayNumbers) {
    EXPECT_EQ(call<uint32_t>(recomp_get_diprintf_enabled), 0u); // unset: false
    zorv::recomp_api::set_debug_settings(
        {[] { return true; }, [] { return true; }, [] { return false; }, [] { return -3; }});
    EXPECT_EQ(call<uint32_t>(recomp_get_diprintf_enabled), 1u);
    EXPECT_EQ(call<uint32_t>(recomp_get_debug_dll_logging_enabled), 1u);
    EXPECT_EQ(call<uint32_t>(recomp_get_debug_recompsave_enabled), 0u);
    call(recomp_get_debug_reasset_loglevel);
    // The raw register is read here because the negative level must be sign-extended to all 64
    // bits.
    EXPECT_EQ(ctx()->r2, static_cast<gpr>(-3));

    // Overlay number 1 is overlay index 0.
    static FuncEntry funcs[1] = {{recomp_puts, 0, 0x40}};
    // The section is linked for 0x80400000 but loaded at 0x80500000 below, so the lookup must use
    // the load address. Its single function sits at offset 0 and is found at the load address
    // itself.
    static SectionTableEntry sections[1] = {{0x200000, 0x80400000, 0x1000, funcs, 1, nullptr, 0, 0, 0}};
    static int32_t overlay_table[1] = {0};
    recomp::overlays::reset_registry();
    recomp::overlays::register_overlays({sections, 1, 1}, {overlay_table, 1});
    recomp::overlays::init_overlays();
    testing::internal::CaptureStdout();
    call(recomp_on_dll_load, 1u, 0x80500000u);
    EXPECT_EQ(get_function(static_cast<int32_t>(0x80500000)), recomp_puts);
    call(recomp_on_dll_unload, 1u);
    // The message is printed for number 0 too, but no section becomes loaded, as the check on
    // loaded_sections shows.
    call(recomp_on_dll_load, 0u, 0x80500000u); // number 0 names no overlay
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Loaded DLL 1 to address 0x80500000\nUnloaded DLL 1\nLoaded DLL 0 to address 0x80500000\n");
    EXPECT_TRUE(recomp::overlays::loaded_sections().empty());
    recomp::overlays::reset_registry();
    // Empty settings take the getters out again, so later tests start without them.
    zorv::recomp_api::set_debug_settings({});

    zorv::recomp_api::register_exports();
    EXPECT_EQ(recomp::overlays::get_base_export("recomp_bcopy"), recomp_bcopy);
    EXPECT_EQ(recomp::overlays::get_base_export("obj_animate"), obj_animate);
    recomp::overlays::reset_registry();
}
