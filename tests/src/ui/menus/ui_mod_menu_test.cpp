// The mods tab, its configuration page and dropped files on the real documents,
// headless: the UI state on the recording fake device with the application's menus,
// a temporary configuration folder with mods written by the test, the runtime's clock,
// the folder opener and the message boxes replaced.
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rml/ElementDocument.h>
#include <zaduzudavov/game_status.h>
#include <zaduzudavov/timers.h>

#include "core/ui_state_fixture.h"
#include "mod_folder.h"
#include "recomp/game.h"
#include "recomp/mods.h"
#include "recompui/ui_config_menu.h"
#include "recompui/ui_config_sub_menu.h"
#include "recompui/ui_menus_install.h"
#include "recompui/ui_mod_menu.h"
#include "recompui/ui_prompt.h"
#include "recompui/ui_shown_contexts.h"
#include "test_support/temporary_home.h"
#include "test_support/test_path.h"
#include "test_support/zip_writer.h"
#include "zorv/renderer/texture_packs.h"
#include "zorv/runtime/window.h"

namespace {

namespace fs = std::filesystem;
using recompui::ContextId;
using recompui::mod_menu;

// Runs the mods tab, its configuration page and file drops as the application would, with the
// folder opener, the message boxes and the clock replaced so that their effects can be read or
// controlled. A test writes mods into a temporary home, asks for a rescan or drops files, and then
// pumps the configuration context, because list changes are queued and appear only after an update
// pass. Results are read from the menu's elements, from the prompt's text and from snapshots of
// the mods folder. The three variables here are shared by the replacement callbacks and the tests,
// and are reset before each test.
std::vector<fs::path> opened_folders;
// The replacement opener returns this value; a test sets it to false to see how the menu reports a
// folder that could not be opened.
bool folder_opener_works = true;
std::vector<std::string> presented_boxes;

using mod_folder::manifest;

using mod_folder::read_all;
using mod_folder::snapshot;

class ModMenuTest : public ui_state_test::UiStateTest {
protected:
    // The folders, the game, the mods and the replacements are set up before the base fixture, so
    // that whatever the base starts, the menus included, already finds them in place.
    void SetUp() override {
        temporary_home.emplace("qmr-mod-menu");
        home = temporary_home->path();
        fs::create_directories(home / "in");
        // The working directory belongs to the whole process, so the old one is kept for TearDown
        // to restore.
        previous_folder = fs::current_path();
        fs::current_path(test_support::test_path(QMR_BUILD_DIR));
        recomp::register_config_path(home);
        recomp::GameEntry entry;
        entry.game_id = u8"qmr-us-v80";
        entry.internal_name = "Quillmoor           ";
        // Mods are matched to the game by this id: a manifest that names the game "another" is
        // left out of the list, as the first test shows.
        entry.mod_game_id = "quillmoor";
        entry.is_enabled = true;
        recomp::register_game(entry);
        recomp::mods::initialize_mods();
        zaduzudavov::reset_game_status();
        zaduzudavov::set_time_source(&clock);
        // These variables live at namespace scope and would otherwise carry the folders and
        // messages of one test into the next.
        opened_folders.clear();
        folder_opener_works = true;
        presented_boxes.clear();
        recompui::set_folder_opener([](const fs::path& folder) {
            opened_folders.push_back(folder);
            return folder_opener_works;
        });
        zorv::runtime::set_message_box_presenter(
            [](const char*, const char* message) { presented_boxes.emplace_back(message); });
        UiStateTest::SetUp();
    }
    // An open prompt is closed while the user interface still exists. The mods are closed after
    // the interface and before their folder goes, and the temporary home is removed last.
    void TearDown() override {
        if (recompui::is_prompt_open())
            recompui::close_prompt();
        UiStateTest::TearDown();
        recomp::mods::close_mods();
        zaduzudavov::reset_game_status();
        // The clock is a member of this fixture, so the runtime must let go of its address before
        // the fixture is destroyed.
        zaduzudavov::set_time_source(nullptr);
        recompui::set_folder_opener(nullptr);
        zorv::runtime::set_message_box_presenter(nullptr);
        recomp::register_config_path({});
        fs::current_path(previous_folder);
        temporary_home.reset();
    }
    void install_menus() override { recompui::install_menus(); }

    fs::path mods() const { return home / "mods"; }
    // The extra text is passed on to the manifest and brings its own leading comma, as the
    // configuration test does with its schema. A failed assertion here leaves only this helper;
    // the calling test goes on.
    void write_mod(const fs::path& path, const std::string& id, const std::string& name,
                   const std::string& version = "1.0.0", const std::string& extra = "") {
        ASSERT_TRUE(write_zip(path, {{"mod.json", manifest(id, name, version, extra)}}));
    }
    // Scans the folder and lets the menu's update rebuild the list.
    void rescan() {
        // This only records a request. The scan and the rebuilding of the entries happen in the
        // pump that follows, so a test that reads the list between the two still sees the old one.
        recompui::update_mod_list(true);
        pump();
    }
    // One update pass of the configuration menu's context, with the layout after it.
    void pump() {
        const ContextId config = recompui::get_config_context_id();
        config.open();
        config.process_updates();
        config.close();
        // The lock lasts to the end of the function and so covers the layout update. Positions and
        // heights read from elements are current only after that update.
        recompui::detail::UiStateLock lock;
        state().context->Update();
    }
    // Runs work with the configuration menu's context open, as its event handlers do.
    template <typename Work> void in_config(Work work) {
        // An assertion that fails inside the work returns from the work alone, so the context is
        // still closed afterwards.
        const ContextId config = recompui::get_config_context_id();
        config.open();
        work();
        config.close();
    }
    void click(recompui::Element* element) {
        // The click handlers run inside the dispatch, so they run with this lock held and their
        // effects are there when the helper returns.
        recompui::detail::UiStateLock lock;
        element->get_rml_element()->DispatchEvent("click", Rml::Dictionary{});
    }
    // The prompt document's text once its queued texts are in.
    std::string prompt_rml() {
        const ContextId prompt = recompui::get_prompt_context_id();
        prompt.open();
        // The prompt's texts are queued when it opens. Without this step the document could still
        // hold its previous content. The text returned is markup, so an arrow reads as "-&gt;" in
        // it.
        prompt.process_updates();
        std::string text = prompt.get_document()->GetInnerRML();
        prompt.close();
        return text;
    }
    // The ids are taken from the menu's own details, so they show what the tab displays at present
    // and not what lies in the folder.
    std::vector<std::string> listed_ids() {
        std::vector<std::string> ids;
        for (const auto& details : mod_menu->get_mod_details())
            ids.push_back(details.mod_id);
        return ids;
    }

    // Held as an optional so that SetUp can create it at a chosen moment and TearDown can remove
    // it before the members are destroyed.
    std::optional<test_support::TemporaryHome> temporary_home;
    fs::path home;
    fs::path previous_folder;
    zaduzudavov::ManualClock clock;
};

TEST_F(ModMenuTest, TheTabListsTheGamesModsInOrderAndAnEmptyFolderSaysSo) {
    ASSERT_NE(mod_menu, nullptr);
    // Nothing has been written to the mods folder yet, so this pass shows the empty state: the
    // list's body is hidden and the container with the message takes its place.
    pump();
    EXPECT_EQ(mod_menu->get_body_container()->get_rml_element()->GetLocalProperty("display")->ToString(), "none");
    EXPECT_EQ(mod_menu->get_empty_list_container()->get_rml_element()->GetLocalProperty("display")->ToString(), "flex");

    // B is written before A, so the order checked below cannot come from the order of writing.
    write_mod(mods() / "b.nrm", "b", "B");
    write_mod(mods() / "a.nrm", "a", "A <&>");
    ASSERT_TRUE(write_zip(mods() / "other.nrm", {{"mod.json", R"({"game_id":"another","id":"o","display_name":"O",
        "version":"1.0.0","authors":["a"],"minimum_recomp_version":"0.1.0"})"}}));
    rescan();
    EXPECT_EQ(listed_ids(), (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(mod_menu->get_entry_buttons().size(), 2u);
    // There is always one spacer more than there are entries, since a gap can open before, between
    // and after them: two entries give three slots.
    EXPECT_EQ(mod_menu->get_entry_spacers().size(), 3u);
    EXPECT_EQ(mod_menu->get_active_mod_index(), 0);
    EXPECT_EQ(mod_menu->get_body_container()->get_rml_element()->GetLocalProperty("display")->ToString(), "flex");
    // The name is escaped on its way into the element.
    const std::string entry = mod_menu->get_entry_buttons()[0]->get_rml_element()->GetInnerRML();
    EXPECT_NE(entry.find("A &lt;&amp;&gt;"), std::string::npos) << entry;
}

TEST_F(ModMenuTest, ARescanRequestFollowedByAPlainOneRefreshesOnceWithoutScanning) {
    write_mod(mods() / "a.nrm", "a", "A");
    rescan();
    ASSERT_EQ(mod_menu->get_entry_buttons().size(), 1u);
    const recompui::ModEntryButton* before = mod_menu->get_entry_buttons()[0];
    // The new file reaches the disk after the last scan, so it appears in the list only if another
    // scan really takes place.
    write_mod(mods() / "b.nrm", "b", "B");
    recompui::update_mod_list(true);
    // The later request replaces the earlier one instead of being added to it: the list is still
    // refreshed, but the wish to scan is lost and b stays unlisted.
    recompui::update_mod_list(false);
    pump();
    EXPECT_EQ(listed_ids(), std::vector<std::string>{"a"});
    ASSERT_EQ(mod_menu->get_entry_buttons().size(), 1u);
    // Only the addresses are compared. The old button belongs to the list that was replaced, so it
    // must not be used through this pointer any more.
    EXPECT_NE(mod_menu->get_entry_buttons()[0], before); // rebuilt
    pump();
    EXPECT_EQ(listed_ids(), std::vector<std::string>{"a"}); // nothing pending
}

TEST_F(ModMenuTest, AfterTheGameStartedInstallAndRefreshAreLockedButTheFolderStillOpens) {
    write_mod(mods() / "a.nrm", "a", "A");
    rescan();
    zaduzudavov::set_game_running();
    // The running status and this notification are separate steps, and the button states are read
    // only after the pump that follows both.
    recompui::process_game_started();
    pump();
    EXPECT_FALSE(mod_menu->get_install_button()->is_enabled());
    EXPECT_FALSE(mod_menu->get_refresh_button()->is_enabled());
    EXPECT_TRUE(mod_menu->get_mods_folder_button()->is_enabled());
    click(mod_menu->get_mods_folder_button());
    EXPECT_EQ(opened_folders, std::vector<fs::path>{mods()});
    EXPECT_TRUE(presented_boxes.empty());

    // The opener still records the folder but now reports failure, which has to produce exactly
    // one message box, with xdg-open named in its text.
    folder_opener_works = false;
    click(mod_menu->get_mods_folder_button());
    ASSERT_EQ(presented_boxes.size(), 1u);
    EXPECT_NE(presented_boxes[0].find("xdg-open"), std::string::npos) << presented_boxes[0];
}

TEST_F(ModMenuTest, DraggingAnEntryMovesTheModToTheSlotUnderThePointer) {
    const std::vector<std::string> ids = {"m0", "m1", "m2", "m3", "m4"};
    for (const std::string& id : ids)
        write_mod(mods() / (id + ".nrm"), id, id);
    // The configuration menu is shown with the mods tab in front before the scan, so that the
    // entries get a real layout; the drag depends on their positions.
    recompui::show_context(recompui::get_config_context_id(), "");
    recompui::set_config_tab(recompui::ConfigTab::Mods);
    rescan();
    ASSERT_EQ(listed_ids(), ids);
    const auto& entries = mod_menu->get_entry_buttons();
    // Positions are read at the time of each call, so the result follows the layout as it changes
    // from drag to drag.
    auto middle = [&](size_t k) { return entries[k]->get_absolute_top() + entries[k]->get_client_height() * 0.5f; };
    pump();
    // If nothing had been laid out, all middles would coincide and the pointer positions below
    // would not tell one slot from another.
    ASSERT_GT(middle(1), middle(0)) << "the list is laid out";

    struct Drag {
        const char* name;
        uint32_t entry;
        // A function and not a number, because the earlier drags change the layout after this
        // table has been built.
        std::function<float()> y; // read once the list has settled
        std::vector<std::string> order;
    };
    // The drags build on each other. From m0 m1 m2 m3 m4, entry 2 moves up to give m0 m2 m1 m3 m4;
    // then entry 0, which is m0, goes to the end. In the last row entry 3 is m4, and letting go
    // one unit below its own middle leaves the order as it was.
    const std::vector<Drag> drags = {
        {"the third between the first and second middles",
         2,
         [&] { return (middle(0) + middle(1)) / 2; },
         {"m0", "m2", "m1", "m3", "m4"}},
        {"the first below the last", 0, [&] { return middle(4) + 500; }, {"m2", "m1", "m3", "m4", "m0"}},
        {"in place", 3, [&] { return middle(3) + 1; }, {"m2", "m1", "m3", "m4", "m0"}},
    };
    for (const Drag& drag : drags) {
        SCOPED_TRACE(drag.name);
        // Lets the spacers of the previous drag close.
        clock.advance(std::chrono::seconds(1));
        pump();
        pump();
        // The target is computed before the drag starts, while the entries are in their settled
        // places.
        const float pointer_y = drag.y();
        in_config([&] {
            recompui::ModEntryButton* lifted = entries[drag.entry];
            // The entry's position is absolute, while the floating view is placed relative to the
            // menu, so the menu's own top is subtracted before the comparison.
            const float top = lifted->get_absolute_top() - mod_menu->get_absolute_top();
            const float x = lifted->get_absolute_left() + 10;
            const float y = middle(drag.entry);
            mod_menu->mod_dragged(drag.entry, {x, y, recompui::DragPhase::Start});
            // The floating copy starts over the entry it lifts.
            const Rml::Property* view_top = mod_menu->get_floating_view()->get_rml_element()->GetLocalProperty("top");
            // A failure here ends only the lambda: the move and end phases are then not sent, but
            // the pump and the order check below still run.
            ASSERT_NE(view_top, nullptr);
            EXPECT_FLOAT_EQ(view_top->Get<float>(), top);
            mod_menu->mod_dragged(drag.entry, {x, pointer_y, recompui::DragPhase::Move});
            mod_menu->mod_dragged(drag.entry, {x, pointer_y, recompui::DragPhase::End});
        });
        pump();
        EXPECT_EQ(listed_ids(), drag.order);
    }
}

TEST_F(ModMenuTest, AuthorsLineListsEveryAuthor) {
    // The row without authors matters most: the text ends right after the colon, with no space
    // behind it.
    const struct {
        std::vector<std::string> authors;
        const char* text;
    } cases[] = {{{}, "Authors:"}, {{"A"}, "Authors: A"}, {{"A", "B", "C"}, "Authors: A, B, C"}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(recompui::authors_text(test.authors), test.text);
    }
}

TEST_F(ModMenuTest, SpacersMoveAtAThousandDpPerSecondAndStopExactlyOnTheirTarget) {
    in_config([&] {
        auto* spacer = recompui::get_config_context_id().create_element<recompui::ModEntrySpacer>(mod_menu);
        // The second argument asks for a gradual change, so the height stays behind its target
        // until update passes with a later clock time bring it there.
        spacer->set_target_height(128.0f, true);
        int steps = 0;
        // The limit of 100 steps keeps the test from running forever if the height never becomes
        // exactly 128.
        while (spacer->get_height() != 128.0f && steps < 100) {
            clock.advance(std::chrono::milliseconds(16));
            recompui::get_config_context_id().process_updates();
            ++steps;
        }
        EXPECT_EQ(spacer->get_height(), 128.0f);
        // Each 16 ms pass moves the spacer 1000 * 0.016 = 16 units, and 128 / 16 = 8 passes reach
        // the target.
        EXPECT_EQ(steps, 8); // 0.128 s in 16 ms passes
        // Nothing is left queued: another pass leaves it where it is.
        recompui::get_config_context_id().process_updates();

        spacer->set_target_height(0.0f, true);
        // Half a second would allow 500 units of movement where only 128 are left, so the height
        // has to be held at the target and not run below zero.
        clock.advance(std::chrono::milliseconds(500));
        recompui::get_config_context_id().process_updates();
        EXPECT_EQ(spacer->get_height(), 0.0f);

        // The distance from 0 to 0.005 is too small to animate: the height is set inside the call,
        // although a gradual change was asked for and no pass has run.
        spacer->set_target_height(0.005f, true);
        EXPECT_EQ(spacer->get_height(), 0.005f); // snapped at once
    });
}

// Adds one mod that is installed and already listed, so that drops can be tried against an
// existing file with a known name and version.
class DropFilesTest : public ModMenuTest {
protected:
    void SetUp() override {
        ModMenuTest::SetUp();
        write_mod(mods() / "kept.nrm", "kept", "Kept", "1.0.0");
        rescan();
    }
    fs::path in(const std::string& name) const { return home / "in" / name; }
};

TEST_F(DropFilesTest, FilesDroppedWhileTheGameRunsChangeNothing) {
    write_mod(in("new.nrm"), "new", "New");
    // Only the status is set and the menu is not notified, so the refusal has to come from a check
    // made when the files are dropped.
    zaduzudavov::set_game_running();
    const auto before = snapshot(mods());
    recompui::drop_files({in("new.nrm")});
    EXPECT_FALSE(recompui::is_prompt_open());
    EXPECT_EQ(snapshot(mods()), before);
    // The drop is ignored altogether, without even bringing up the configuration menu, which a
    // handled drop would do.
    EXPECT_FALSE(recompui::is_context_shown(recompui::get_config_context_id()));
}

TEST_F(DropFilesTest, OneBrokenFileAmongGoodOnesShowsEveryMessageAndInstallsNothing) {
    write_mod(in("one.nrm"), "one", "One");
    std::ofstream(in("broken.zip")) << "not a zip";
    write_mod(in("two.nrm"), "two", "Two");
    std::ofstream(in("worse.nrm")) << "not a zip";
    const auto before = snapshot(mods());
    // Good and broken files alternate, so the test shows that checking goes on after the first
    // error and that good files on either side of one are held back too.
    recompui::drop_files({in("one.nrm"), in("broken.zip"), in("two.nrm"), in("worse.nrm")});
    EXPECT_TRUE(recompui::is_context_shown(recompui::get_config_context_id()));
    ASSERT_TRUE(recompui::is_prompt_open());
    const std::string text = prompt_rml();
    EXPECT_NE(text.find("Error Installing Mods"), std::string::npos);
    EXPECT_NE(text.find("broken.zip is not a valid zip or mod.<br/>worse.nrm is not a valid zip or mod."),
              std::string::npos)
        << text;
    // The snapshot also covers temporaries: the .new files of one.nrm and two.nrm must have been
    // removed along with the failed batch.
    EXPECT_EQ(snapshot(mods()), before);
}

TEST_F(DropFilesTest, OnlyNewFilesInstallWithoutAPromptAndAppearAfterTheRescan) {
    write_mod(in("new.nrm"), "new", "New");
    recompui::drop_files({in("new.nrm")});
    EXPECT_FALSE(recompui::is_prompt_open());
    // The test asks for no rescan itself, so the new mod can appear here only because the drop
    // requested one.
    pump();
    EXPECT_EQ(listed_ids(), (std::vector<std::string>{"kept", "new"}));
    EXPECT_FALSE(fs::exists(mods() / "new.nrm.new"));
}

TEST_F(DropFilesTest, OverwritesAreListedAndCancelLeavesTheFolderAsItWas) {
    write_mod(in("kept.nrm"), "kept", "Kept", "1.1.0");
    // This file is in the folder but was not opened as a mod, so the prompt has no name or version
    // for what it would replace and shows "? (0.0.0)" instead.
    std::ofstream(mods() / "loose.nrm") << "no opened mod uses this";
    write_mod(in("loose.nrm"), "loose", "Loose");
    const auto before = snapshot(mods());
    recompui::drop_files({in("kept.nrm"), in("loose.nrm")});
    ASSERT_TRUE(recompui::is_prompt_open());
    const std::string text = prompt_rml();
    EXPECT_NE(text.find("Overwrite Mods?"), std::string::npos);
    // The two lines have different forms. If the name stays the same it is written once with both
    // versions, and if it differs both names are given, each with its own version.
    EXPECT_NE(text.find("Kept (1.0.0 -&gt; 1.1.0)<br/>? (0.0.0) -&gt; Loose (1.0.0)"), std::string::npos) << text;
    click(recompui::get_prompt_cancel_button());
    EXPECT_FALSE(recompui::is_prompt_open());
    EXPECT_EQ(snapshot(mods()), before);

    // Closing the prompt is a cancel too.
    recompui::drop_files({in("kept.nrm")});
    ASSERT_TRUE(recompui::is_prompt_open());
    // The temporaries are already on disk while the prompt waits, so closing it without an answer
    // has to remove them just as the cancel button does.
    recompui::close_prompt();
    EXPECT_EQ(snapshot(mods()), before);
}

TEST_F(DropFilesTest, OverwriteKeepsAToggleMadeJustBeforeAndShowsASwapThatFailed) {
    // The mod is switched off just before its file is replaced; the check at the end shows that
    // the new version does not come back enabled.
    recomp::mods::enable_mod("kept", false);
    write_mod(in("kept.nrm"), "kept", "Kept", "1.1.0");
    write_mod(mods() / "stuck.nrm", "stuck", "Stuck");
    write_mod(in("stuck.nrm"), "stuck", "Stuck", "2.0.0");
    // A folder in the way of the old copy makes moving the old file aside fail.
    fs::create_directories(mods() / "stuck.nrm.old" / "x");
    // The stuck mod was written after the fixture's own scan, so a second one is needed before it
    // counts as an opened mod.
    rescan();
    recompui::drop_files({in("kept.nrm"), in("stuck.nrm")});
    ASSERT_TRUE(recompui::is_prompt_open());
    click(recompui::get_prompt_confirm_button());
    // Confirming closes the question, and because one swap failed the prompt opens again, now with
    // the error.
    ASSERT_TRUE(recompui::is_prompt_open());
    const std::string text = prompt_rml();
    EXPECT_NE(text.find("Error Installing Mods"), std::string::npos);
    EXPECT_NE(text.find("Unable to rename stuck.nrm."), std::string::npos) << text;
    pump();
    std::map<std::string, std::string> versions;
    for (const auto& details : mod_menu->get_mod_details())
        versions[details.mod_id] = details.version.to_string();
    // The swaps are independent: kept moves on to 1.1.0, while stuck stays at 1.0.0 and is still
    // listed.
    EXPECT_EQ(versions, (std::map<std::string, std::string>{{"kept", "1.1.0"}, {"stuck", "1.0.0"}}));
    EXPECT_FALSE(recomp::mods::is_mod_enabled("kept"));
}

TEST_F(ModMenuTest, TheConfigurationPageDescribesRowsAndStoresChanges) {
    write_mod(mods() / "c.nrm", "c", "Configurable", "1.0.0", R"(,"config_schema":{"options":[
        {"id":"e","name":"E","description":"about e","type":"Enum","options":["x","y"],"default":"x"},
        {"id":"s","name":"S","description":"about s","type":"String","default":"hi"},
        {"id":"_recomp_texture_pack_enabled","name":"T","description":"pack","type":"Enum",
         "options":["Off","On"],"default":"On"}]})");
    rescan();
    recompui::show_context(recompui::get_config_context_id(), "");
    // The request runs with the configuration context open, as an event handler would run it, and
    // replaces that context with the page's own.
    in_config([&] { mod_menu->mod_configure_requested(); });
    EXPECT_TRUE(recompui::is_context_shown(recompui::sub_menu_context));
    EXPECT_FALSE(recompui::is_context_shown(recompui::get_config_context_id()));
    recompui::ConfigSubMenu* page = mod_menu->get_config_sub_menu();
    ASSERT_NE(page, nullptr);
    recompui::sub_menu_context.open();
    const auto rows = page->get_options();
    ASSERT_EQ(rows.size(), 3u);
    // Description changes are queued, so the page's updates have to be processed before the label
    // is read.
    auto description = [&] {
        recompui::sub_menu_context.process_updates();
        return page->get_description_label()->get_rml_element()->GetInnerRML();
    };
    page->set_description_option_element(rows[0], true);
    page->set_description_option_element(rows[1], true);
    // The first row loses its focus after the second has gained it. That late loss must not clear
    // the text, since the description now belongs to the second row; only the second row's own
    // loss empties it.
    page->set_description_option_element(rows[0], false);
    EXPECT_EQ(description(), "about s");
    page->set_description_option_element(rows[1], false);
    EXPECT_EQ(description(), "");

    // A stored choice past the texts selects none of them.
    for (const uint32_t value : {1u, 2u, 7u}) {
        // With two texts the valid choices are 0 and 1. Value 1 checks the second option, while 2,
        // the first one past the end, and 7 leave both unchecked.
        SCOPED_TRACE(value);
        page->add_radio_option("r", "R", "", value, {"a", "b"}, {});
        // The row just added is the last one on the page, so back() finds the right radio although
        // the rows of earlier values are still there.
        const auto& options =
            dynamic_cast<recompui::ConfigOptionRadio*>(page->get_options().back())->get_radio()->get_options();
        ASSERT_EQ(options.size(), 2u);
        EXPECT_EQ(options[0]->is_style_enabled("checked"), false);
        EXPECT_EQ(options[1]->is_style_enabled("checked"), value == 1);
    }

    auto* radio = dynamic_cast<recompui::ConfigOptionRadio*>(rows[0]);
    ASSERT_NE(radio, nullptr);
    radio->index_changed(1);
    recompui::sub_menu_context.close();
    // An enum option is stored as the index of its text, so choosing "y" from "x" and "y" stores
    // 1.
    EXPECT_EQ(recomp::mods::get_mod_config_value("c", "e"), recomp::mods::ConfigValue(uint32_t{1}));

    // The texture-pack option also switches the mod's pack.
    zorv::renderer::TexturePackState packs(
        {[](const std::string&) { return size_t{0}; }, [](const std::string&) { return fs::path(); }});
    (void)packs.apply_queued_actions();
    auto* pack = dynamic_cast<recompui::ConfigOptionRadio*>(rows[2]);
    ASSERT_NE(pack, nullptr);
    // Index 0 is "Off" and 1 is "On". Off comes first, so that the second round shows the pack
    // being taken out of the disabled set again and not merely never having been in it.
    for (const uint32_t index : {0u, 1u}) {
        SCOPED_TRACE(index);
        recompui::sub_menu_context.open();
        pack->index_changed(index);
        recompui::sub_menu_context.close();
        (void)packs.apply_queued_actions();
        // Switching the option only queues an action for the packs, so the set is read after the
        // queue has been applied.
        EXPECT_EQ(packs.secondary_disabled_texture_packs().count("c"), index == 0 ? 1u : 0u);
        EXPECT_EQ(recomp::mods::get_mod_config_value("c", "_recomp_texture_pack_enabled"),
                  recomp::mods::ConfigValue(index));
    }

    recompui::sub_menu_context.open();
    page->back_button_pressed();
    recompui::sub_menu_context.close();
    EXPECT_FALSE(recompui::is_context_shown(recompui::sub_menu_context));
    EXPECT_TRUE(recompui::is_context_shown(recompui::get_config_context_id()));
    // Going back puts the focus on the button that opened the page, so that keyboard or controller
    // navigation continues where it left off.
    EXPECT_EQ(state().context->GetFocusElement(),
              mod_menu->get_details_panel()->get_configure_button()->get_rml_element());
}

} // namespace
