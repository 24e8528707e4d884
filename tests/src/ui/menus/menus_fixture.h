// Fixture of the menus' tests: the launcher and the configuration menu on their real
// documents, headless: the UI state built on the recording fake device with the
// application's menus, message boxes and the file chooser replaced, the settings folder
// in a temporary HOME.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rml/ElementDocument.h>
#include <rml/ElementFormControls.h>
#include <xxhash.h>

#include "core/ui_state_fixture.h"
#include "recomp/game.h"
#include "recompui/ui_basic_elements.h"
#include "recompui/ui_config_menu.h"
#include "recompui/ui_launcher.h"
#include "recompui/ui_menus_install.h"
#include "recompui/ui_prompt.h"
#include "test_support/temporary_home.h"
#include "test_support/test_path.h"
#include "ui_menu_models.h"
#include "zaduzudavov/gfx.h"
#include "zorv/config/settings.h"
#include "zorv/input/events.h"
#include "zorv/input/options.h"
#include "zorv/runtime/window.h"

namespace menus_test {

using recompui::ContextId;
using ui_state_test::world;

inline std::filesystem::path chosen_file;
inline zorv::runtime::FileDialogResult::Outcome chosen_outcome = zorv::runtime::FileDialogResult::Outcome::Cancelled;

inline zorv::runtime::FileDialogResult choose(bool) {
    zorv::runtime::FileDialogResult result;
    result.outcome = chosen_outcome;
    if (chosen_outcome == zorv::runtime::FileDialogResult::Outcome::Chosen)
        result.paths.push_back(chosen_file);
    return result;
}

// A console ROM image: the big-endian magic word and the game's header name.
inline std::vector<uint8_t> rom_image(const char* name, uint8_t fill) {
    std::vector<uint8_t> bytes(0x1000, fill);
    const uint8_t magic[] = {0x80, 0x37, 0x12, 0x40};
    std::copy(std::begin(magic), std::end(magic), bytes.begin());
    const std::string padded = (std::string(name) + std::string(20, ' ')).substr(0, 20);
    std::copy(padded.begin(), padded.end(), bytes.begin() + 0x20);
    return bytes;
}

class MenusTest : public ui_state_test::UiStateTest {
protected:
    void SetUp() override {
        temporary_home.emplace("qmr-menus");
        home = temporary_home->path();
        previous_folder = std::filesystem::current_path();
        // The documents are in the build's assets folder.
        std::filesystem::current_path(test_support::test_path(QMR_BUILD_DIR));
        recomp::register_config_path(home);
        good_rom = rom_image("Quillmoor", 0x11);
        recomp::GameEntry entry;
        entry.game_id = u8"qmr-us-v80";
        entry.internal_name = "Quillmoor           ";
        entry.rom_hash = XXH3_64bits(good_rom.data(), good_rom.size());
        entry.is_enabled = true;
        recomp::register_game(entry);
        if (rom_stored_at_start) {
            ASSERT_TRUE(recomp::write_file(recomp::stored_rom_path(entry.game_id), good_rom));
            recomp::check_all_stored_roms();
        }
        zorv::runtime::set_file_dialog_backend(choose);
        chosen_outcome = zorv::runtime::FileDialogResult::Outcome::Cancelled;
        zaduzudavov::renderer::set_graphics_config(zaduzudavov::renderer::GraphicsConfig{});
        UiStateTest::SetUp();
    }
    void TearDown() override {
        if (recompui::is_prompt_open())
            recompui::close_prompt();
        UiStateTest::TearDown();
        zorv::runtime::set_file_dialog_backend(nullptr);
        std::filesystem::current_path(previous_folder);
        temporary_home.reset();
    }
    void install_menus() override { recompui::install_menus(); }

    std::filesystem::path write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const auto path = home / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path;
    }
    Rml::ElementDocument* document(ContextId id) { return id.get_document(); }
    Rml::Element* config(const char* id) { return document(recompui::get_config_context_id())->GetElementById(id); }
    Rml::Element* launcher(const char* id) { return document(recompui::get_launcher_context_id())->GetElementById(id); }
    // Lets the views read the variables that were marked.
    void update() {
        recompui::detail::UiStateLock lock;
        state().context->Update();
    }
    // The index-th element child (blank text between elements is a node of its own).
    static Rml::Element* element_child(Rml::Element* parent, int index) {
        for (int i = 0; parent && i < parent->GetNumChildren(); ++i)
            if (Rml::Element* child = parent->GetChild(i); !child->IsText() && index-- == 0)
                return child;
        return nullptr;
    }
    // The value text beside an option's range input.
    std::string value_text(const char* variable) {
        update();
        Rml::Element* input = config((std::string(variable) + "_input").c_str());
        return element_child(input->GetParentNode(), 1)->GetInnerRML();
    }
    void change(Rml::Element* element, const Rml::Variant& value) {
        element->DispatchEvent("change", Rml::Dictionary{{"value", value}});
    }
    Rml::Element* radio(const char* name, const char* value) {
        return document(recompui::get_config_context_id())
            ->QuerySelector(std::string("input[name=") + name + "][value=" + value + "]");
    }
    void click(Rml::Element* element) { element->DispatchEvent("click", Rml::Dictionary{}); }
    // A prompt button's label once the prompt's queued texts are in.
    std::string prompt_text(recompui::Button* button) {
        const ContextId prompt = recompui::get_prompt_context_id();
        prompt.open();
        prompt.process_updates();
        prompt.close();
        return button->get_rml_element()->GetInnerRML();
    }

    // Set by a test's constructor: the launcher starts with a good ROM stored.
    bool rom_stored_at_start = false;
    std::optional<test_support::TemporaryHome> temporary_home;
    std::filesystem::path home;
    std::filesystem::path previous_folder;
    std::vector<uint8_t> good_rom;
};

} // namespace menus_test
