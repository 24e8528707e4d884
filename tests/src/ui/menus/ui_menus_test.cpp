// The launcher and the configuration menu on their real documents, headless.
#include "menus_fixture.h"

namespace {

using menus_test::chosen_file;
using menus_test::chosen_outcome;
using menus_test::MenusTest;
using menus_test::rom_image;
using recompui::ContextId;
using ui_state_test::world;

TEST_F(MenusTest, BothDocumentsLoadWithTheirWindowAndAutofocus) {
    for (ContextId id : {recompui::get_launcher_context_id(), recompui::get_config_context_id()}) {
        ASSERT_NE(document(id), nullptr);
        EXPECT_NE(document(id)->GetElementById("window"), nullptr);
        EXPECT_NE(document(id)->QuerySelector("[autofocus]"), nullptr);
    }
    EXPECT_NE(recompui::get_config_tabset(), nullptr);
    EXPECT_NE(recompui::get_mod_tab(), nullptr);
    // The fixture records message boxes here instead of showing them, so an empty list means that
    // starting the menus on both documents reported nothing to the user.
    EXPECT_TRUE(world.boxes.empty());
}

TEST_F(MenusTest, AModelThatCannotBeMadeEndsTheStartUp) {
    // The threadsafe style runs the test binary anew for each death statement, so the child
    // process goes through the fixture's SetUp itself and has made the models before it tries to
    // make them a second time. The parent never runs the dying statement, which is why a second
    // one can follow.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The names are taken by the models made at start-up.
    EXPECT_DEATH(recompui::create_config_menu()->make_bindings(state().context),
                 "Failed to make RmlUi data model for nav help");
    EXPECT_DEATH(recompui::create_launcher_menu()->make_bindings(state().context),
                 "Failed to make RmlUi data model for the launcher menu");
}

TEST_F(MenusTest, EachRomResultShowsItsMessage) {
    // The cases get one check further each time: no bytes at all, 64 bytes without the magic word,
    // a header name other than the registered one, and the right name with the wrong content. The
    // last image is filled with 0x22, while the registered hash is that of the image filled with
    // 0x11.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"an empty file", {}, "Failed to open ROM file."},
        {"no ROM", std::vector<uint8_t>(64, 0x5A), "This is not a valid ROM file."},
        {"another game", rom_image("Another Game", 0x11), "This ROM is not the correct game."},
        {"another version", rom_image("Quillmoor", 0x22),
         "This ROM is Quillmoor, but it is the wrong version.\nThis build requires the unmodified USA (En,Fr) Rev 1 "
         "ROM."},
    };
    // A refused file must leave the launcher's ROM state as it was, so each case compares with the
    // state before the loop.
    const bool valid_before = recompui::launcher_rom_valid();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared in each round so that the count of one below is this case's own message. The
        // file needs no such care, because write() truncates chosen.z64 each time.
        world.boxes.clear();
        chosen_file = write("chosen.z64", c.bytes);
        chosen_outcome = zorv::runtime::FileDialogResult::Outcome::Chosen;
        recompui::open_rom_select_dialog();
        ASSERT_EQ(world.boxes.size(), 1u);
        EXPECT_EQ(world.boxes[0], c.message);
        EXPECT_EQ(recompui::launcher_rom_valid(), valid_before);
    }
}

TEST_F(MenusTest, AGoodRomIsStoredAndShowsStartWhileACancelDoesNothing) {
    chosen_outcome = zorv::runtime::FileDialogResult::Outcome::Cancelled;
    recompui::open_rom_select_dialog();
    // rom_stored_at_start keeps its default of false here, so the test begins without a ROM and
    // the cancelled dialog must leave it that way.
    EXPECT_FALSE(recompui::launcher_rom_valid());
    update();
    EXPECT_FALSE(launcher("launcher__start-game")->IsVisible());

    chosen_file = write("good.z64", good_rom);
    chosen_outcome = zorv::runtime::FileDialogResult::Outcome::Chosen;
    recompui::open_rom_select_dialog();
    EXPECT_TRUE(recompui::launcher_rom_valid());
    // Nothing clears the list between the two dialogs, so this covers the cancelled one as well as
    // the good ROM.
    EXPECT_TRUE(world.boxes.empty());
    // The stored copy is compared byte for byte with the chosen file, under the id that the
    // fixture registered.
    EXPECT_EQ(recomp::read_file(recomp::stored_rom_path(u8"qmr-us-v80")), good_rom);
    // The button's visibility is bound to the data model, so the document shows the new state only
    // after an update of the context.
    update();
    EXPECT_TRUE(launcher("launcher__start-game")->IsVisible());
}

TEST_F(MenusTest, SelectRomOpensTheSetupPrompt) {
    click(launcher("launcher__select-rom"));
    ASSERT_TRUE(recompui::is_prompt_open());
    // The action sits on the prompt's cancel button. Its label is a queued text, so it is read
    // through prompt_text(), which runs the prompt context's updates first.
    EXPECT_EQ(prompt_text(recompui::get_prompt_cancel_button()), "Select ROM");
}

TEST_F(MenusTest, LauncherButtonsOpenTheMenuOnTheirTabs) {
    const struct {
        const char* button;
        int tab;
    } cases[] = {{"launcher__open-settings", 0}, {"launcher__open-controls", 1}, {"launcher__open-mods", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // Every round starts from the same tab, so the tab found after the click does not depend
        // on where the previous button left the menu.
        recompui::set_config_tab(recompui::ConfigTab::Debug);
        recompui::show_context(recompui::get_launcher_context_id(), "");
        click(launcher(c.button));
        EXPECT_EQ(recompui::get_config_tabset()->GetActiveTab(), c.tab);
        EXPECT_TRUE(recompui::is_context_shown(recompui::get_config_context_id()));
        EXPECT_FALSE(recompui::is_context_shown(recompui::get_launcher_context_id()));
        // Without this the settings would still be shown in the next round, and the check that a
        // click shows them would prove nothing.
        recompui::hide_all_contexts();
    }
    // An index beyond the tabs falls back to the first one. The loop's last button asked for tab
    // 4, so the 0 is not left over from it.
    recompui::set_config_tab(static_cast<recompui::ConfigTab>(9));
    EXPECT_EQ(recompui::get_config_tabset()->GetActiveTab(), 0);
}

TEST_F(MenusTest, StoreKeepsValuesAsGivenAndMarksTheirModel) {
    // The setters do not clamp: 150, -5 and the unnamed mode 7 all come back as given, and the
    // value texts show them too.
    zorv::config::set_main_volume(150);
    zorv::input::set_joystick_deadzone(-5);
    zorv::input::set_background_input_mode(static_cast<zorv::input::BackgroundInputMode>(7));
    EXPECT_EQ(zorv::config::get_main_volume(), 150);
    EXPECT_EQ(zorv::input::get_joystick_deadzone(), -5);
    EXPECT_EQ(static_cast<int>(zorv::input::get_background_input_mode()), 7);
    // The stored mode stays 7, but SDL is told "0": a mode without a name does not turn background
    // input on.
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS), "0");
    EXPECT_EQ(value_text("main_volume"), "150");
    EXPECT_EQ(value_text("joystick_deadzone"), "-5");

    update();
    // The update just before has cleared the marks left by the setters, so a mark found after this
    // call comes from the reset. It has to be read before value_text(), whose own update clears it
    // again.
    zorv::config::reset_sound_settings();
    EXPECT_TRUE(recompui::menus::sound_options_model_handle.IsVariableDirty("cur_config_index"));
    EXPECT_EQ(value_text("main_volume"), "100");
    // The sound reset does not reach these two input options, so they are set back one by one.
    zorv::input::set_background_input_mode(zorv::input::BackgroundInputMode::On);
    zorv::input::set_joystick_deadzone(5);
}

TEST_F(MenusTest, BindingsFollowTheirRules) {
    // Enumerations: exact texts only.
    change(radio("targeting_mode", "Hold"), Rml::Variant(std::string("Hold")));
    EXPECT_EQ(zorv::config::get_targeting_mode(), zorv::config::TargetingMode::Hold);
    // The variable starts at Hold so that the fallback can be seen: "hold" differs in case,
    // matches no text, and the option becomes Switch instead of keeping its value.
    auto mode = zorv::config::TargetingMode::Hold;
    recompui::menus::set_option(mode, Rml::Variant(std::string("hold")));
    EXPECT_EQ(mode, zorv::config::TargetingMode::Switch);
    zorv::config::set_targeting_mode(zorv::config::TargetingMode::Switch);
    Rml::Variant text;
    // In the other direction a value without a name still gives a text, here "Default" for 5.
    recompui::menus::get_option(static_cast<zorv::config::MinimapMode>(5), text);
    EXPECT_EQ(text.Get<std::string>(), "Default");

    // An atomic integer stores 0 for an unreadable value; a plain one keeps its value.
    change(config("main_volume_input"), Rml::Variant(std::string("abc")));
    EXPECT_EQ(zorv::config::get_main_volume(), 0);
    // A known value other than 0 goes in first, so that keeping it after "abc" can be told from
    // the 0 that the volume took.
    zorv::input::set_rumble_strength(25);
    change(config("rumble_strength_input"), Rml::Variant(std::string("abc")));
    EXPECT_EQ(zorv::input::get_rumble_strength(), 25);
    change(config("rumble_strength_input"), Rml::Variant(40));
    EXPECT_EQ(zorv::input::get_rumble_strength(), 40);
    zorv::config::reset_sound_settings();
    zorv::input::set_rumble_strength(25);
}

TEST_F(MenusTest, ControlsScanStoresOnlyAnUncancelledCapture) {
    using zorv::input::GameInput;
    using zorv::input::InputDevice;
    using zorv::input::InputField;
    zorv::config::reset_kb_input_bindings();
    const InputField old = zorv::input::get_input_binding(GameInput::C_UP, 1, InputDevice::Keyboard);
    click(config("controls__toggle-device")); // to the keyboard
    ASSERT_EQ(recompui::menus::cur_device, InputDevice::Keyboard);
    update();
    // One row per input; C_UP is input 6, its slot-1 button second.
    Rml::ElementList rows;
    config("panel_controls")->QuerySelectorAll(rows, ".controls__row");
    ASSERT_EQ(rows.size(), zorv::input::num_game_inputs);
    Rml::ElementList slots;
    rows[6]->QuerySelectorAll(slots, ".binding");
    ASSERT_EQ(slots.size(), zorv::input::bindings_per_input);
    // This pointer is used to the end of the test, across many updates. The comparisons with
    // marked() hold only as long as the views keep the row's elements instead of making new ones.
    Rml::Element* c_up_slot_1 = slots[1];
    // Both helpers update the context before they look, since the scanning notice and the slot's
    // class follow the data model.
    auto active_input = [&] {
        update();
        return config("controls__scanning")->IsVisible();
    };
    // The slot being rebound is marked, and only while the scan runs.
    auto marked = [&] {
        update();
        Rml::ElementList all;
        config("panel_controls")->QuerySelectorAll(all, ".binding--scanning");
        return all;
    };

    // Escape during the scan keeps the old binding; a capture arriving after it stores nothing.
    click(c_up_slot_1);
    // The scanned index is the row's number, and it goes back to -1 once a capture has ended the
    // scan.
    EXPECT_EQ(zorv::input::get_scanned_input_index(), 6);
    EXPECT_TRUE(active_input());
    EXPECT_EQ(marked(), Rml::ElementList{c_up_slot_1});
    zorv::input::cancel_scanning_input();
    zorv::input::finish_scanning_input(InputField::key(SDL_SCANCODE_Q));
    EXPECT_EQ(zorv::input::get_input_binding(GameInput::C_UP, 1, InputDevice::Keyboard), old);
    EXPECT_FALSE(active_input());
    EXPECT_TRUE(marked().empty());

    click(c_up_slot_1);
    EXPECT_EQ(marked(), Rml::ElementList{c_up_slot_1});
    zorv::input::finish_scanning_input(InputField::key(SDL_SCANCODE_Q));
    EXPECT_EQ(zorv::input::get_input_binding(GameInput::C_UP, 1, InputDevice::Keyboard),
              InputField::key(SDL_SCANCODE_Q));
    EXPECT_EQ(zorv::input::get_scanned_input_index(), -1);
    EXPECT_TRUE(marked().empty());
    // The text is current because marked() on the line before has just run an update.
    EXPECT_EQ(c_up_slot_1->GetInnerRML(), InputField::key(SDL_SCANCODE_Q).to_string());
    zorv::config::reset_kb_input_bindings();
    // cur_device is a global of the menus, so the second toggle takes it back from the keyboard.
    click(config("controls__toggle-device"));
}

TEST_F(MenusTest, ClosingWithPendingGraphicsAsksOnceAndDiscardRestores) {
    recompui::show_context(recompui::get_config_context_id(), "");
    // The radio writes to new_options, the pending copy, and the live graphics configuration stays
    // as it is. Closing the menu with the two different is what opens the prompt.
    change(radio("res_option", "Original"), Rml::Variant(std::string("Original")));
    ASSERT_EQ(recompui::menus::new_options.res_option, zaduzudavov::renderer::Resolution::Original);
    recompui::close_config_menu();
    ASSERT_TRUE(recompui::is_prompt_open());
    EXPECT_EQ(prompt_text(recompui::get_prompt_cancel_button()), "Discard");
    recompui::close_prompt(); // Discard
    // Discarding copies the live value back over the pending one and then finishes the interrupted
    // close: the settings go away and the launcher returns.
    EXPECT_EQ(recompui::menus::new_options.res_option, zaduzudavov::renderer::get_graphics_config().res_option);
    EXPECT_FALSE(recompui::is_context_shown(recompui::get_config_context_id()));
    EXPECT_TRUE(recompui::is_context_shown(recompui::get_launcher_context_id()));
    recompui::hide_all_contexts();
    // Opened and closed again with nothing pending, the menu must not ask, which also shows that
    // the discard left no difference behind.
    recompui::show_context(recompui::get_config_context_id(), "");
    recompui::close_config_menu();
    EXPECT_FALSE(recompui::is_prompt_open());
    EXPECT_TRUE(world.boxes.empty());
}

TEST_F(MenusTest, GraphicsTextsFollowThePendingCopy) {
    using zaduzudavov::renderer::Resolution;
    // The first figure is the second times the downsampling: 240 times 4 is 960, 480 times 2 is
    // 960, and 480 times 4 is 1920, which the text calls 4K. At auto resolution the shown option
    // is 1 although the pending copy holds 4, and without downsampling the text is empty.
    const struct {
        Resolution resolution;
        int downsampling;
        const char* ds_option;
        const char* info;
    } cases[] = {
        {Resolution::Auto, 4, "1", "Downsampling is not available at auto resolution"},
        {Resolution::Original, 4, "4", "Rendered in 960p and scaled to 240p"},
        {Resolution::Original, 2, "2", "Rendered in 480p and scaled to 240p"},
        {Resolution::Original2x, 2, "2", "Rendered in 960p and scaled to 480p"},
        {Resolution::Original2x, 4, "4", "Rendered in 4K and scaled to 480p"},
        {Resolution::Original, 1, "1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.info);
        recompui::menus::new_options.res_option = c.resolution;
        recompui::menus::new_options.ds_option = c.downsampling;
        // The two assignments bypass the bindings, so the views would keep their old texts unless
        // the model is marked by hand.
        recompui::menus::dirty_all(recompui::menus::graphics_model_handle);
        // value_text() runs the update that the info text on the next line relies on as well, so
        // the order of the two checks matters.
        EXPECT_EQ(value_text("ds_option"), c.ds_option);
        EXPECT_EQ(config("graphics__ds-info")->GetInnerRML(), c.info);
    }
    // A change of resolution marks the downsampling value, one of window mode does not.
    update();
    change(radio("wm_option", "Fullscreen"), Rml::Variant(std::string("Fullscreen")));
    EXPECT_FALSE(recompui::menus::graphics_model_handle.IsVariableDirty("ds_option"));
    change(radio("res_option", "Auto"), Rml::Variant(std::string("Auto")));
    EXPECT_TRUE(recompui::menus::graphics_model_handle.IsVariableDirty("ds_option"));
    // new_options is a global and still holds this test's choices, so it is made equal to the live
    // configuration again.
    recompui::menus::copy_graphics_config(recompui::menus::new_options, zaduzudavov::renderer::get_graphics_config());
}

TEST_F(MenusTest, PointerEventsBubblingFromChildrenDoNotAct) {
    Rml::ElementList rows;
    config("panel_general")->QuerySelectorAll(rows, ".config__row");
    ASSERT_GT(rows.size(), 3u);
    // The option index is the row's position in the panel, and -1 stands for no row.
    rows[3]->DispatchEvent("mouseover", Rml::Dictionary{});
    ASSERT_EQ(recompui::menus::get_focused_config_option_index(), 3);
    element_child(rows[3], 0)->DispatchEvent("mouseout", Rml::Dictionary{}); // left the label only
    EXPECT_EQ(recompui::menus::get_focused_config_option_index(), 3);
    rows[3]->DispatchEvent("mouseout", Rml::Dictionary{});
    EXPECT_EQ(recompui::menus::get_focused_config_option_index(), -1);

    // A click inside the frame is no click on the backdrop.
    recompui::show_context(recompui::get_config_context_id(), "");
    // The click bubbles from the frame up to the window element, whose handler must act only on
    // clicks aimed at the window itself.
    click(element_child(config("window"), 0));
    EXPECT_TRUE(recompui::is_context_shown(recompui::get_config_context_id()));
    click(config("window"));
    EXPECT_FALSE(recompui::is_context_shown(recompui::get_config_context_id()));
}

TEST_F(MenusTest, ApplyHintFollowsTheDrivingDevice) {
    using zorv::input::GameInput;
    using zorv::input::InputDevice;
    using zorv::input::InputField;
    zorv::input::set_input_binding(GameInput::APPLY_MENU, 0, InputDevice::Controller, InputField::button(3));
    // With slot 1 empty, the controller's hint consists of a space and the text of button 3 alone.
    zorv::input::set_input_binding(GameInput::APPLY_MENU, 1, InputDevice::Controller, InputField{});
    Rml::Element* hint = element_child(config("graphics__apply"), 0);
    // False stands for the keyboard and true for the controller. The hint changes only with the
    // update that follows each call.
    zorv::input::config_menu_set_cont_or_kb(false);
    update();
    EXPECT_EQ(hint->GetInnerRML(), " \uFF26");
    zorv::input::config_menu_set_cont_or_kb(true);
    update();
    EXPECT_EQ(hint->GetInnerRML(), " " + InputField::button(3).to_string());
    zorv::config::reset_cont_input_bindings();
}

TEST_F(MenusTest, FullscreenToggleAppliesOverTheLiveSettings) {
    // These values differ from the default configuration applied in SetUp. A toggle that started
    // from anything but the live settings would lose Original2x or the 4, while the right one
    // changes the window mode alone.
    zaduzudavov::renderer::GraphicsConfig live;
    live.res_option = zaduzudavov::renderer::Resolution::Original2x;
    live.ds_option = 4;
    zaduzudavov::renderer::set_graphics_config(live);
    recompui::update_supported_options();
    recompui::toggle_fullscreen();
    const zaduzudavov::renderer::GraphicsConfig now = zaduzudavov::renderer::get_graphics_config();
    EXPECT_EQ(now.wm_option, zaduzudavov::renderer::WindowMode::Fullscreen);
    EXPECT_EQ(now.res_option, zaduzudavov::renderer::Resolution::Original2x);
    EXPECT_EQ(now.ds_option, 4);
}

} // namespace
