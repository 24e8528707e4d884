// The settings files on disk: exact output text, reading with defaults and
// migrations, backup fallback, portable mode, and that no failure goes unreported.
#include <atomic>
#include <climits>
#include <thread>

#include "settings_fixture.h"

namespace {

using namespace settings_test;
using namespace zorv::config;
using namespace zorv::input;
namespace renderer = zaduzudavov::renderer;

// Runs the load and save functions against real files in the fixture's folder and checks three
// things: the values in memory, the text on disk and the messages on standard error. A typical
// test writes a file or sets options, calls load_config or save_config, then reads back through
// the getters. Options are shared by the whole process, so tests first set values that differ from
// the defaults, to show that a load really replaced them. The constants hold the exact text that
// the writers produce for default settings.
constexpr const char* default_general_text = R"({
    "analog_cam_mode": "Off",
    "analog_camera_invert_mode": "InvertNone",
    "autosave_mode": "On",
    "background_input_mode": "On",
    "camera_invert_mode": "InvertY",
    "debug_diprintf": false,
    "debug_dll_logging": false,
    "debug_reasset_loglevel": 0,
    "debug_recompsave": false,
    "gyro_sensitivity": 50,
    "hud_mode": "Default",
    "joystick_deadzone": 5,
    "joystick_range": 66,
    "minimap_mode": "Default",
    "mouse_sensitivity": 0,
    "rumble_strength": 25,
    "targeting_mode": "Switch",
    "zorvmod_check": true
})";

// Keys come out sorted, and the underscore sorts before lowercase letters, which puts the version
// first.
constexpr const char* default_graphics_text = R"({
    "_config_version": 5,
    "api_option": "Auto",
    "ar_option": "Expand",
    "developer_mode": false,
    "ds_option": 1,
    "hpfb_option": "On",
    "hr_option": "Clamp16x9",
    "msaa_option": "MSAA2X",
    "res_option": "Auto",
    "rr_manual_value": 60,
    "rr_option": "Original",
    "wm_option": "Windowed"
})";

// Also the text expected when sound.json and its backup are both unreadable. Like the general
// settings, it carries no version.
constexpr const char* default_sound_text = R"({
    "bgm_volume": 100,
    "dialog_volume": 100,
    "main_volume": 100,
    "sfx_volume": 100,
    "subtitles": true
})";

using SettingsFiles = SettingsFolder;

// With no files present, load_config both sets the defaults and writes them out.
TEST_F(SettingsFiles, FirstStartWritesDefaultsAsGoldenText) {
    load_config();
    EXPECT_EQ(read_text(file("general.json")), default_general_text);
    EXPECT_EQ(read_text(file("graphics.json")), default_graphics_text);
    EXPECT_EQ(read_text(file("sound.json")), default_sound_text);
    const json controls = read_document(file("controls.json"));
    EXPECT_EQ(controls["_config_version"], 3);
    EXPECT_EQ(controls["keyboard"].size(), num_game_inputs);
    EXPECT_EQ(controls["controller"].size(), num_game_inputs);
    // Nothing leaks into the working directory.
    EXPECT_TRUE(fs::is_empty(work()));
}

// The saved values differ from the defaults, for example a joystick range of 80 against 66 and a
// manual rate of 144 against 60, so a load that fell back to defaults would fail here.
TEST_F(SettingsFiles, SavedValuesComeBack) {
    set_camera_invert_mode(CameraInvertMode::InvertBoth);
    zorv::input::set_joystick_range(80);
    set_debug_reasset_loglevel(3);
    renderer::GraphicsConfig graphics = default_graphics_config();
    graphics.msaa_option = renderer::Antialiasing::MSAA8X;
    graphics.hpfb_option = renderer::HighPrecisionFramebuffer::Off;
    graphics.rr_manual_value = 144;
    graphics.developer_mode = true;
    renderer::set_graphics_config(graphics);
    set_sfx_volume(12);
    set_subtitles_enabled(false);
    ASSERT_TRUE(save_config());

    // Clears memory, so the values checked below can only have come from the files.
    reset_all_options();
    load_config();
    EXPECT_EQ(get_camera_invert_mode(), CameraInvertMode::InvertBoth);
    EXPECT_EQ(zorv::input::get_joystick_range(), 80);
    EXPECT_EQ(get_debug_reasset_loglevel(), 3);
    const renderer::GraphicsConfig loaded = renderer::get_graphics_config();
    EXPECT_EQ(loaded.msaa_option, renderer::Antialiasing::MSAA8X);
    EXPECT_EQ(loaded.hpfb_option, renderer::HighPrecisionFramebuffer::Off);
    EXPECT_EQ(loaded.rr_manual_value, 144);
    EXPECT_TRUE(loaded.developer_mode);
    EXPECT_EQ(get_sfx_volume(), 12);
    EXPECT_FALSE(get_subtitles_enabled());
}

// Covers how a value of the wrong kind is read: numbers are converted to int, a boolean counts as
// a number, and text in a number's place or a number in a boolean's place gives the default.
TEST_F(SettingsFiles, KeysReadWithTheirDefaults) {
    write_setting("general.json", R"({"camera_invert_mode": "sideways", "rumble_strength": 40.9,
        "joystick_deadzone": true, "mouse_sensitivity": "7", "zorvmod_check": 0,
        "gyro_sensitivity": 1e30, "joystick_range": -1e30})");
    write_setting("sound.json", R"({"main_volume": 40})");
    set_main_volume(3);
    load_config();
    // A text no row matches reads the first row; a missing key reads its default.
    EXPECT_EQ(get_camera_invert_mode(), CameraInvertMode::InvertNone);
    // This key is absent, and its default happens to be the first row as well. The next check
    // tells the two rules apart: the first row of AnalogCamMode is On, but the absent key gives
    // the default, Off.
    EXPECT_EQ(get_analog_camera_invert_mode(), CameraInvertMode::InvertNone);
    EXPECT_EQ(get_analog_cam_mode(), AnalogCamMode::Off);
    EXPECT_EQ(zorv::input::get_rumble_strength(), 40);  // fraction truncated
    EXPECT_EQ(zorv::input::get_joystick_deadzone(), 1); // boolean true reads 1
    EXPECT_EQ(zorv::input::get_mouse_sensitivity(), 0); // text: default
    EXPECT_TRUE(get_zorvmod_check());                   // a number is no boolean
    // Values beyond the range of int are clamped to its ends; a plain cast from such a double
    // would be undefined behaviour.
    EXPECT_EQ(zorv::input::get_gyro_sensitivity(), INT_MAX);
    EXPECT_EQ(zorv::input::get_joystick_range(), INT_MIN);
    EXPECT_EQ(get_main_volume(), 40);
    EXPECT_EQ(get_bgm_volume(), 100);
    EXPECT_EQ(get_sfx_volume(), 100);
    EXPECT_EQ(get_dialog_volume(), 100);
    EXPECT_TRUE(get_subtitles_enabled());
}

// A document without a version counts as version 1. At that version the stored hpfb_option and
// ar_option are passed over in favour of On and Expand, while version 5 keeps Off and Manual.
TEST_F(SettingsFiles, GraphicsVersionOneGetsNewerDefaults) {
    const struct {
        const char* text;
        renderer::HighPrecisionFramebuffer hpfb;
        renderer::AspectRatio ar;
    } cases[] = {
        {R"({"hpfb_option": "Off", "ar_option": "Manual", "res_option": 2})", renderer::HighPrecisionFramebuffer::On,
         renderer::AspectRatio::Expand},
        {R"({"_config_version": 1, "hpfb_option": "Off", "ar_option": "Manual"})",
         renderer::HighPrecisionFramebuffer::On, renderer::AspectRatio::Expand},
        {R"({"_config_version": 5, "hpfb_option": "Off", "ar_option": "Manual"})",
         renderer::HighPrecisionFramebuffer::Off, renderer::AspectRatio::Manual},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write_setting("graphics.json", c.text);
        ASSERT_TRUE(load_graphics_config(file("graphics.json")));
        const renderer::GraphicsConfig config = renderer::get_graphics_config();
        EXPECT_EQ(config.hpfb_option, c.hpfb);
        EXPECT_EQ(config.ar_option, c.ar);
        // Read, not rewritten, until the next save.
        EXPECT_EQ(read_text(file("graphics.json")), c.text);
    }
    // The number where a text is expected read as the first row.
    EXPECT_EQ(renderer::get_graphics_config().res_option, renderer::Resolution::Auto);
    // Auto in the check above is the default, because the last case has no res_option. Here the
    // number 2 is present, and although that is Auto's position in the enum, it is not taken as an
    // index and reads as Original.
    write_setting("graphics.json", R"({"res_option": 2})");
    ASSERT_TRUE(load_graphics_config(file("graphics.json")));
    EXPECT_EQ(renderer::get_graphics_config().res_option, renderer::Resolution::Original);
}

// One file lacks its closing brace and the other is empty; both count as unreadable. The 10 in the
// cut-off text must not be used, even though it comes before the break.
TEST_F(SettingsFiles, BrokenFileFallsBackToBackup) {
    write_setting("sound.json", R"({"main_volume": 10)");
    write_text(file("sound.json.bak"), R"({"main_volume": 55, "subtitles": false})");
    write_setting("graphics.json", "");
    write_text(file("graphics.json.bak"), R"({"_config_version": 5, "msaa_option": "MSAA4X"})");
    load_config();
    EXPECT_EQ(get_main_volume(), 55);
    EXPECT_FALSE(get_subtitles_enabled());
    EXPECT_EQ(renderer::get_graphics_config().msaa_option, renderer::Antialiasing::MSAA4X);
    // The broken files were read through their backups and are left for the next save.
    EXPECT_EQ(read_text(file("sound.json")), R"({"main_volume": 10)");
}

TEST_F(SettingsFiles, BrokenFileAndBackupGiveDefaultsAndARewrite) {
    // A leftover 7 would reveal a load that failed without applying the defaults.
    set_main_volume(7);
    write_setting("sound.json", "not json");
    write_text(file("sound.json.bak"), "[1,");
    write_setting("general.json", R"({"hud_mode": "AlwaysVisible"})");
    load_config();
    EXPECT_EQ(get_main_volume(), 100);
    EXPECT_EQ(read_text(file("sound.json")), default_sound_text);
    // The previous (broken) file is kept as the backup; the good file is untouched.
    EXPECT_EQ(read_text(file("sound.json.bak")), "not json");
    // The file has one key out of many and is still not filled in on disk: absent keys get
    // defaults in memory, not a rewrite.
    EXPECT_EQ(get_hud_mode(), HUDMode::AlwaysVisible);
    EXPECT_EQ(read_text(file("general.json")), R"({"hud_mode": "AlwaysVisible"})");
}

// Each file says on standard error, in one line, when its backup stood in and when
// both were unreadable (naming where the damaged file went); a first run with
// neither file, and a file that parses, say nothing.
TEST_F(SettingsFiles, DamagedFilesAreReportedInOneLine) {
    fs::create_directories(folder()); // as load_config leaves it
    using Loader = bool (*)(const std::filesystem::path&);
    // The four loaders share one signature, so the same cases run against each file.
    const std::pair<const char*, Loader> files[] = {{"general.json", load_general_config},
                                                    {"graphics.json", load_graphics_config},
                                                    {"controls.json", load_controls_config},
                                                    {"sound.json", load_sound_config}};
    for (const auto& [name, load] : files) {
        const fs::path path = file(name);
        const std::string bak = path.string() + ".bak";
        // The document that parses carries version 3 so that controls.json needs no migration in
        // that case.
        const struct {
            const char* situation;
            const char* text;   // nullptr: no file
            const char* backup; // nullptr: no backup
            std::string expected;
        } cases[] = {
            {"first run", nullptr, nullptr, ""},
            {"file that parses", R"({"_config_version": 3})", nullptr, ""},
            {"backup read", "{broken", "{}",
             "[Config] Settings file \"" + path.string() + "\" could not be read; its backup \"" + bak +
                 "\" was read in its place\n"},
            {"both damaged", "{broken", "[1,",
             "[Config] Settings file \"" + path.string() +
                 "\" and its backup could not be read; defaults are used, and the damaged file was kept as \"" + bak +
                 "\"\n"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(name) + ": " + c.situation);
            // Each case starts with neither file, since text or a backup left by the case before
            // would change which situation the loader meets.
            std::error_code ec;
            fs::remove(path, ec);
            fs::remove(bak, ec);
            if (c.text != nullptr) {
                write_setting(name, c.text);
            }
            if (c.backup != nullptr) {
                write_text(bak, c.backup);
            }
            // Capturing starts after the files are set up, and the whole output is compared, so
            // one extra line fails the case.
            testing::internal::CaptureStderr();
            (void)load(path);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
            if (std::string(c.situation) == "both damaged") {
                // The backup held "[1," before the load. Writing the defaults moved the damaged
                // settings file into its place, which is what the message tells the user.
                EXPECT_EQ(read_text(bak), "{broken");
                EXPECT_TRUE(read_document(path).is_object()); // the defaults, written anew
            }
        }
    }
}

// An array is valid JSON, so the backup is not consulted; it just has no keys, and every setting
// checked here reads its default.
TEST_F(SettingsFiles, ArrayDocumentsLoadDefaults) {
    for (const char* name : {"general.json", "graphics.json", "sound.json", "controls.json"}) {
        write_setting(name, "[]");
    }
    set_hud_mode(HUDMode::AlwaysVisible);
    set_main_volume(1);
    // A's default is key 44, so 99 shows whether the load replaced the binding.
    set_input_binding(GameInput::A, 0, InputDevice::Keyboard, {static_cast<uint32_t>(InputType::Keyboard), 99});
    load_config();
    EXPECT_EQ(get_hud_mode(), HUDMode::Default);
    EXPECT_EQ(get_main_volume(), 100);
    EXPECT_EQ(renderer::get_graphics_config().msaa_option, renderer::Antialiasing::MSAA2X);
    EXPECT_EQ(get_input_binding(GameInput::A, 0, InputDevice::Keyboard),
              (InputField{static_cast<uint32_t>(InputType::Keyboard), 44}));
    for (const char* name : {"general.json", "graphics.json", "sound.json"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(read_text(file(name)), "[]");
    }
    // Its version reads as 1, so the controls file is migrated and rewritten.
    EXPECT_EQ(read_document(file("controls.json"))["_config_version"], 3);
}

TEST_F(SettingsFiles, PortableModeUsesTheWorkingDirectory) {
    write_text(work() / "portable.txt", "");
    // This file exists before the load, so it has to be read from the working directory; the other
    // three are absent and have to be created there.
    write_text(work() / "sound.json", R"({"dialog_volume": 33})");
    load_config();
    EXPECT_EQ(get_dialog_volume(), 33);
    for (const char* name : {"general.json", "graphics.json", "controls.json"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(fs::exists(work() / name));
    }
    set_dialog_volume(34);
    ASSERT_TRUE(save_config());
    EXPECT_EQ(read_document(work() / "sound.json")["dialog_volume"], 34);
    // The save must not start a settings folder under the home folder.
    EXPECT_FALSE(fs::exists(home() / "Library"));
}

TEST_F(SettingsFiles, WithoutHomeNothingIsReadOrWritten) {
    unsetenv("HOME");
    // Without a folder the path is empty, and joining a file name to an empty path gives a
    // relative name that would find this file. The load has to stop before that, so neither 5 nor
    // the 9 set below may survive.
    write_text(work() / "sound.json", R"({"main_volume": 5})");
    set_main_volume(9);
    testing::internal::CaptureStderr();
    load_config();
    const bool saved = save_config();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(saved);
    EXPECT_NE(errors.find("settings were not saved"), std::string::npos) << errors;
    EXPECT_EQ(get_main_volume(), 100); // defaults, not the stray file
    // The stray file is still the sole entry, so neither the load nor the save created anything.
    const std::vector<fs::path> entries{fs::directory_iterator(work()), fs::directory_iterator()};
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].filename(), "sound.json");
}

TEST_F(SettingsFiles, FailedWritesAreReported) {
    // The folder's place is taken by a file, so nothing can be created in it.
    fs::create_directories(folder().parent_path());
    write_text(folder(), "");
    testing::internal::CaptureStderr();
    const bool saved = save_config();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(saved);
    // A message for each file shows that the save goes on after a failure instead of stopping at
    // the first.
    for (const char* name : {"general.json", "graphics.json", "controls.json", "sound.json"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(errors.find(std::string("Failed to write settings file \"") + (folder() / name).string()),
                  std::string::npos)
            << errors;
    }
    // One failed file fails the whole save, even when the files after it succeed.
    fs::remove(folder());
    // A directory with the temporary file's name blocks the write of general.json alone. This call
    // also creates the settings folder, which the other files need in order to succeed.
    fs::create_directories(folder() / "general.json.temp");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(save_config());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("general.json"), std::string::npos);
    EXPECT_TRUE(fs::exists(file("sound.json")));
}

TEST_F(SettingsFiles, OverlappingSavesLeaveWholeFiles) {
    // Both threads may clear this flag, hence the atomic; nothing sets it back to true, so one
    // failed save is enough to fail the test.
    std::atomic<bool> all_saved{true};
    // One thread uses volumes 0 to 14 and the other 50 to 64, each saving after every change, so
    // 30 saves compete for the same files.
    auto saver = [&](int volume) {
        for (int i = 0; i < 15; ++i) {
            set_main_volume(volume + i);
            if (!save_config()) {
                all_saved = false;
            }
        }
    };
    std::thread a(saver, 0);
    std::thread b(saver, 50);
    // Both threads must have finished before the files and the volume are compared, or a later
    // save could change them in between.
    a.join();
    b.join();
    EXPECT_TRUE(all_saved);
    // The last save to run saw the last value set, and no temporary file is left.
    EXPECT_EQ(read_document(file("sound.json"))["main_volume"], get_main_volume());
    for (const auto& entry : fs::directory_iterator(folder())) {
        SCOPED_TRACE(entry.path().string());
        EXPECT_NE(entry.path().extension(), ".temp");
        // Parsing each file left in the folder shows that no save was cut short or mixed with
        // another into broken text.
        EXPECT_NO_THROW(read_document(entry.path()));
    }
}

} // namespace
