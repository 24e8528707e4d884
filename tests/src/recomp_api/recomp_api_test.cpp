// The general functions for mods: settings and window queries, time, the power
// function, texts read from console memory, and their registration.
#include "zorv/recomp_api/recomp_api.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "recomp/overlays.h"
#include "recompui/ui_context.h"
#include "test_support/rdram_fixture.h"
#include "zaduzudavov/gfx.h"
#include "zaduzudavov/timers.h"
#include "zorv/config/settings.h"

namespace api = zorv::recomp_api;
using zaduzudavov::renderer::AspectRatio;
using zaduzudavov::renderer::GraphicsConfig;
using zaduzudavov::renderer::HUDRatioMode;
using zaduzudavov::renderer::RefreshRate;

namespace {

constexpr uint32_t text_address = 0x80100000;
// One past the last valid address, 0xA0000000, as the addresses in the expected messages below
// show.
constexpr uint32_t console_end = 0x80000000u + recomp::rdram_accessible_size;

// Sends fatal messages to stderr, where the death tests and captures can match them.
void print_fatal(const char* message) { std::fprintf(stderr, "%s\n", message); }

// Replaces the message sink and the clock and starts from fresh graphics state. These and the
// settings are shared by the process, so TearDown has to undo whatever a test changes.
class GeneralExports : public test_support::RdramTest {
protected:
    void SetUp() override {
        recompui::set_fatal_message_sink(&print_fatal);
        zaduzudavov::reset_graphics_state();
        zaduzudavov::set_time_source(&clock_);
    }
    void TearDown() override {
        // The clock is a member of the fixture, so it must be detached before the fixture is
        // destroyed.
        zaduzudavov::set_time_source(nullptr);
        zaduzudavov::reset_graphics_state();
        zorv::config::reset_sound_settings();
        zorv::config::set_hud_mode(zorv::config::HUDMode::Default);
        zorv::config::set_minimap_mode(zorv::config::MinimapMode::Default);
        recompui::set_fatal_message_sink(nullptr);
    }
    // Fills r2 with a pattern first, so a function that forgets to set its result cannot pass by
    // chance. Returning all 64 bits also shows whether a 32-bit result was sign-extended.
    int64_t v0(recomp_func_ptr func) {
        ctx_.r2 = 0x5A5A5A5A5A5A5A5A;
        func(rdram(), ctx());
        return static_cast<int64_t>(ctx_.r2);
    }
    // The + 1 copies the terminator as well.
    void write_text(uint32_t address, const char* text) { memory_.write_bytes(address, text, std::strlen(text) + 1); }

    zaduzudavov::ManualClock clock_;
};

} // namespace

TEST(GameAspectRatio, ExpandFollowsTheWindowAndNeverDropsBelowFourThirds) {
    struct Case {
        const char* name;
        AspectRatio mode;
        int width, height;
        float expected;
    };
    const float four_thirds = 1.3333334f;
    // 1280 / 720 is 1.7777778 and is kept. 640 / 640 is 1 and is raised to 4/3. A size of 0 by 0
    // must give 4/3 too, not the result of dividing by zero.
    const Case cases[] = {
        {"expand, 16:9 window", AspectRatio::Expand, 1280, 720, 1.7777778f},
        {"expand, square window", AspectRatio::Expand, 640, 640, four_thirds},
        {"expand, no window", AspectRatio::Expand, 0, 0, four_thirds},
        {"original ignores the window", AspectRatio::Original, 1280, 720, four_thirds},
        {"manual ignores the window", AspectRatio::Manual, 2560, 1080, four_thirds},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(api::game_aspect_ratio(c.mode, c.width, c.height), c.expected);
    }
}

TEST_F(GeneralExports, SettingsQueriesReadTheCurrentOptions) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, since the lambdas capture nothing.
        void (*change)(GraphicsConfig&);
        recomp_func_ptr func;
        int64_t expected;
    };
    const Case cases[] = {
        {"aspect-ratio mode", [](GraphicsConfig& g) { g.ar_option = AspectRatio::Manual; },
         api::recomp_get_aspect_ratio_mode, 2},
        {"hud ratio mode", [](GraphicsConfig& g) { g.hr_option = HUDRatioMode::Full; }, api::recomp_get_hud_ratio_mode,
         2},
        {"interpolation off at the console's rate", [](GraphicsConfig& g) { g.rr_option = RefreshRate::Original; },
         api::recomp_is_frame_interp_active, 0},
        {"interpolation at the display's rate", [](GraphicsConfig& g) { g.rr_option = RefreshRate::Display; },
         api::recomp_is_frame_interp_active, 1},
        {"interpolation at a manual rate", [](GraphicsConfig& g) { g.rr_option = RefreshRate::Manual; },
         api::recomp_is_frame_interp_active, 1},
        {"refresh rate, manual",
         [](GraphicsConfig& g) {
             g.rr_option = RefreshRate::Manual;
             // An unusual rate, which can only come from this field.
             g.rr_manual_value = 144;
         },
         api::recomp_get_refresh_rate_internal, 144},
        {"refresh rate, display (before the first screen update)",
         [](GraphicsConfig& g) { g.rr_option = RefreshRate::Display; }, api::recomp_get_refresh_rate_internal, 60},
        {"refresh rate, original",
         [](GraphicsConfig& g) {
             g.rr_option = RefreshRate::Original;
             // Left set on purpose: outside manual mode the value must be ignored and the result
             // is 30.
             g.rr_manual_value = 144;
         },
         api::recomp_get_refresh_rate_internal, 30},
        {"high-precision framebuffers before the renderer reports them", [](GraphicsConfig&) {},
         api::recomp_high_precision_fb_enabled, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new configuration for each case, so options set by an earlier one do not carry over.
        GraphicsConfig config;
        c.change(config);
        zaduzudavov::renderer::set_graphics_config(config);
        EXPECT_EQ(v0(c.func), c.expected);
    }
}

TEST_F(GeneralExports, UserSettingsQueries) {
    zorv::config::set_hud_mode(zorv::config::HUDMode::AlwaysVisible);
    zorv::config::set_minimap_mode(zorv::config::MinimapMode::Hidden);
    // The three volumes differ, so a query that reads the wrong one fails. 0 and 100 also check
    // that a silent or full volume is passed on as it is.
    zorv::config::set_bgm_volume(37);
    zorv::config::set_sfx_volume(0);
    zorv::config::set_dialog_volume(100);
    zorv::config::set_subtitles_enabled(true);
    EXPECT_EQ(v0(api::recomp_get_hud_mode), 1);
    EXPECT_EQ(v0(api::recomp_get_minimap_mode), 2);
    EXPECT_EQ(v0(api::recomp_get_bgm_volume), 37);
    EXPECT_EQ(v0(api::recomp_get_sfx_volume), 0);
    EXPECT_EQ(v0(api::recomp_get_dialog_volume), 100);
    EXPECT_EQ(v0(api::recomp_get_subtitles_enabled), 1);
    // Checked both ways, so a constant result cannot pass.
    zorv::config::set_subtitles_enabled(false);
    EXPECT_EQ(v0(api::recomp_get_subtitles_enabled), 0);
}

TEST_F(GeneralExports, AspectRatioOfTheOriginalModeIsFourThirds) {
    GraphicsConfig config;
    config.ar_option = AspectRatio::Original;
    zaduzudavov::renderer::set_graphics_config(config);
    // Called without v0(), because the ratio is returned as a float in f0 and not in r2.
    api::recomp_get_aspect_ratio(rdram(), ctx());
    EXPECT_EQ(ctx_.f0.fl, 1.3333334f);
}

TEST_F(GeneralExports, TimeInMicrosecondsWrapsAtThirtyTwoBits) {
    struct Case {
        std::chrono::nanoseconds since_start;
        int64_t expected;
    };
    // 2500 microseconds and 999 nanoseconds are cut to 2500, not rounded. 2^31 sets the sign bit
    // of the low 32 bits and comes back negative, and 2^32 + 5 keeps only the 5.
    const Case cases[] = {
        {std::chrono::microseconds(2500) + std::chrono::nanoseconds(999), 2500},
        {std::chrono::microseconds(int64_t{1} << 31), -2147483648LL},
        {std::chrono::microseconds((int64_t{1} << 32) + 5), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.since_start.count());
        clock_.set(c.since_start);
        EXPECT_EQ(v0(api::recomp_time_us), c.expected);
    }
}

TEST_F(GeneralExports, PowfTakesF12AndF14) {
    // Base in f12, exponent in f14. Swapped, this would give 10 squared, 100, and not 1024.
    ctx_.f12.fl = 2.0f;
    ctx_.f14.fl = 10.0f;
    api::recomp_powf(rdram(), ctx());
    EXPECT_EQ(ctx_.f0.fl, 1024.0f);
    // A fractional exponent: 9 to the power 0.5 is the square root, 3.
    ctx_.f12.fl = 9.0f;
    ctx_.f14.fl = 0.5f;
    api::recomp_powf(rdram(), ctx());
    EXPECT_EQ(ctx_.f0.fl, 3.0f);
}

TEST_F(GeneralExports, WindowResolutionWritesBothWords) {
    // The expected size is 0 by 0, so both words start as all ones to show that they were really
    // written.
    memory_.write_u32(0x80200000, 0xFFFFFFFF);
    memory_.write_u32(0x80200010, 0xFFFFFFFF);
    ctx_.r4 = static_cast<gpr>(static_cast<int32_t>(0x80200000));
    ctx_.r5 = static_cast<gpr>(static_cast<int32_t>(0x80200010));
    api::recomp_get_window_resolution(rdram(), ctx());
    // No window in this test: 0 by 0.
    EXPECT_EQ(memory_.read_u32(0x80200000), 0u);
    EXPECT_EQ(memory_.read_u32(0x80200010), 0u);
    // Only the second pointer is bad. Its word would start at 0x9FFFFFFE and run two bytes past
    // the end, so checking the first byte alone is not enough.
    ctx_.r5 = static_cast<gpr>(static_cast<int32_t>(console_end - 2));
    // The call runs in a child process, so the fatal exit does not end the test program.
    EXPECT_DEATH(api::recomp_get_window_resolution(rdram(), ctx()),
                 "Fatal error in mod - recomp_get_window_resolution : out address 0x9FFFFFFE lies outside");
}

TEST_F(GeneralExports, CopiedTextsEndWithTheirTerminatorInsideConsoleMemory) {
    // An odd address, so the copy cannot depend on the text starting at a word boundary.
    write_text(text_address + 1, "Lap 3/3");
    char* copy = api::copy_rdram_str(static_cast<int>(text_address + 1), rdram(), ctx());
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "Lap 3/3");
    // The copy is allocated with malloc and belongs to the caller.
    std::free(copy);

    const char tail[4] = {'a', 'b', 'c', 'd'}; // no terminator before the end
    // Fills the last four bytes of console memory, so the search for a terminator reaches the end
    // and must stop there.
    memory_.write_bytes(console_end - 4, tail, sizeof(tail));
    EXPECT_DEATH(api::copy_rdram_str(static_cast<int>(console_end - 4), rdram(), ctx(), "recomp_error_message_box"),
                 "Fatal error in mod - recomp_error_message_box : string at 0x9FFFFFFC does not end inside");
    // 0x10 lies below console memory. With no function name passed, the message falls back to
    // copy_rdram_str.
    EXPECT_DEATH(api::copy_rdram_str(0x10, rdram(), ctx()),
                 "Fatal error in mod - copy_rdram_str : string at 0x00000010");
}

TEST_F(GeneralExports, ErrorBoxesShowTheModsText) {
    write_text(text_address, "Track data missing");
    // r4 holds the first argument, the address of the text.
    ctx_.r4 = static_cast<gpr>(static_cast<int32_t>(text_address));
    testing::internal::CaptureStderr();
    api::recomp_error_message_box(rdram(), ctx());
    // The plain message box returns to the mod. The exact match shows that nothing else is
    // printed.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Track data missing\n");
    // Shows the same text, then ends the process with status 1. It runs in a child process for
    // that reason.
    EXPECT_EXIT(api::recomp_exit_with_error(rdram(), ctx()), testing::ExitedWithCode(1),
                "Track data missing\nExiting with exit status '1'. Function recomp_exit_with_error");
}

TEST(GeneralExportRegistration, NamesTheSeventeenFunctionsOnly) {
    const char* const names[] = {"recomp_get_window_resolution",
                                 "recomp_get_aspect_ratio_mode",
                                 "recomp_get_aspect_ratio",
                                 "recomp_get_hud_ratio_mode",
                                 "recomp_is_frame_interp_active",
                                 "recomp_high_precision_fb_enabled",
                                 "recomp_error_message_box",
                                 "recomp_exit_with_error",
                                 "recomp_exit",
                                 "recomp_powf",
                                 "recomp_time_us",
                                 "recomp_get_hud_mode",
                                 "recomp_get_minimap_mode",
                                 "recomp_get_bgm_volume",
                                 "recomp_get_sfx_volume",
                                 "recomp_get_dialog_volume",
                                 "recomp_get_subtitles_enabled"};
    // Starts from an empty registry, so a lookup that succeeds below can only come from this
    // registration.
    recomp::overlays::reset_registry();
    EXPECT_EQ(recomp::overlays::get_base_export("recomp_powf"), nullptr);
    api::register_general_exports();
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_NE(recomp::overlays::get_base_export(name), nullptr);
    }
    // The name must lead to the matching function, not merely to some function.
    EXPECT_EQ(recomp::overlays::get_base_export("recomp_powf"), &api::recomp_powf);
    // This function exists and is tested above, but mods cannot import it by name.
    EXPECT_EQ(recomp::overlays::get_base_export("recomp_get_refresh_rate_internal"), nullptr);
    // Leaves no exports behind for tests that expect the registry to be empty.
    recomp::overlays::reset_registry();
}
