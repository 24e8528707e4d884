// The mods tab in the whole program on the test display: mods in the mods folder are
// listed once the configuration menu shows its mods tab, and a file dropped on the
// window (as SDL delivers a drop) appears after the rescan.
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <SDL.h>
#include <gtest/gtest.h>

#include "recompui/recompui.h"
#include "recompui/ui_config_menu.h"
#include "recompui/ui_menus.h"
#include "recompui/ui_mod_menu.h"
#include "recompui/ui_shown_contexts.h"
#include "test_support/temporary_home.h"
#include "test_support/test_path.h"
#include "test_support/wait.h"
#include "zaduzudavov/game_status.h"
#include "test_support/zip_writer.h"
#include "zorv/app/program.h"

namespace {

// The id is pasted into the JSON without escaping and doubles as the display name, so it has to be
// plain text without quotes or backslashes.
std::string manifest(const std::string& id) {
    return R"({"game_id":"quillmoor","id":")" + id + R"(","display_name":")" + id +
           R"(","version":"1.0.0","authors":["a"],"minimum_recomp_version":"0.1.0"})";
}

// The program starts its window, renderer and UI on a loaded machine: a minute each.
constexpr std::chrono::seconds program_wait{60};

// What the mods tab shows, read with the configuration menu's context open.
struct TabState {
    // Zero entries also stands for a tab that cannot be read yet, so a poller simply tries again.
    size_t entries = 0;
    bool first_checked = false;
};
// Called repeatedly from the user thread while the program runs. A null configuration context or a
// mod menu that does not exist yet gives the default state rather than a failure.
TabState tab_state() {
    TabState state;
    const recompui::ContextId config = recompui::get_config_context_id();
    if (config.is_null())
        return state;
    // Opened only after the null check, so the early return leaves no context open and this call
    // is matched by the close below.
    config.open();
    if (recompui::mod_menu) {
        const auto& entries = recompui::mod_menu->get_entry_buttons();
        state.entries = entries.size();
        // The emptiness test comes first because entries[0] is valid only in a non-empty list.
        state.first_checked = !entries.empty() && entries[0]->get_view()->is_style_enabled(recompui::checked_state);
    }
    config.close();
    return state;
}

// Queues the begin, file and complete events that SDL sends for one dropped file. SDL_PushEvent
// copies the event, so one local serves for all three.
void push_drop(const std::filesystem::path& file) {
    SDL_Event event{};
    event.type = SDL_DROPBEGIN;
    SDL_PushEvent(&event);
    // Clearing between pushes keeps fields of the previous event, above all the file pointer, out
    // of the next one.
    event = SDL_Event{};
    event.type = SDL_DROPFILE;
    const std::string text = file.string();
    // In SDL 2 the receiver of a drop event releases the name with SDL_free, so it must come from
    // SDL_malloc. The extra byte holds the terminator.
    event.drop.file = static_cast<char*>(SDL_malloc(text.size() + 1));
    std::memcpy(event.drop.file, text.c_str(), text.size() + 1);
    SDL_PushEvent(&event);
    event = SDL_Event{};
    event.type = SDL_DROPCOMPLETE;
    SDL_PushEvent(&event);
}

// The program runs on the test's own thread while a second thread plays the user, and the results
// are judged once both are done.
TEST(ModsTab, ListsTheModsFolderAndInstallsADroppedMod) {
    const test_support::TemporaryHome temporary_home("qmr-mods");
    const std::filesystem::path& home = temporary_home.path();
    const auto mods = home / "Library" / "Application Support" / "QuillmoorRecompiled" / "mods";
    std::filesystem::create_directories(mods);
    ASSERT_TRUE(write_zip(mods / "a.nrm", {{"mod.json", manifest("a")}}));
    ASSERT_TRUE(write_zip(mods / "b.nrm", {{"mod.json", manifest("b")}}));
    // The third mod starts outside the mods folder, so it can only be listed as a result of the
    // drop.
    ASSERT_TRUE(write_zip(home / "c.nrm", {{"mod.json", manifest("c")}}));
    std::filesystem::current_path(test_support::test_path(QMR_BUILD_DIR));
    const char* argv[] = {"quillmoor"};

    TabState listed;
    TabState after_drop;
    std::thread user([&] {
        if (test_support::wait_until([] { return recompui::is_context_shown(recompui::get_launcher_context_id()); },
                                     program_wait)) {
            {
                // The lock covers just the tab change; the braces release it before the context
                // calls that follow.
                recompui::detail::UiStateLock lock;
                recompui::set_config_tab(recompui::ConfigTab::Mods);
            }
            recompui::hide_all_contexts();
            recompui::show_context(recompui::get_config_context_id(), "");
            // Each poll stores what it saw, so after a timeout the last state is still there for
            // the expectations.
            test_support::wait_until([&] { return (listed = tab_state()).entries == 2; }, program_wait);
            push_drop(home / "c.nrm");
            test_support::wait_until([&] { return (after_drop = tab_state()).entries == 3; }, program_wait);
        }
        // Outside the if, so that the program is told to quit even when the launcher did not
        // appear; otherwise run would not return and the join would not be reached.
        zaduzudavov::quit();
    });
    testing::internal::CaptureStderr();
    EXPECT_EQ(zorv::app::run(1, argv), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    // listed and after_drop are plain variables written by the user thread; joining first makes
    // them readable here.
    user.join();
    EXPECT_EQ(listed.entries, 2u) << err;
    EXPECT_TRUE(listed.first_checked);
    EXPECT_EQ(after_drop.entries, 3u) << err;
    EXPECT_TRUE(std::filesystem::exists(mods / "c.nrm"));
    // The install must not leave a copy behind under the .new name.
    EXPECT_FALSE(std::filesystem::exists(mods / "c.nrm.new"));
}

} // namespace
