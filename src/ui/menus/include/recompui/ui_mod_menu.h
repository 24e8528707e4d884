// The mods tab of the configuration menu: the list of the game's mods in mod order
// (entries that can be dragged to reorder them), the selected mod's details with its
// enable toggle and "Configure" button, and the bottom bar ("Install Mods", "Refresh",
// "Open Mods Folder"). All mod data comes from the mod facade; mod texts reach
// elements only through set_text, which escapes them.
// Threads: the classes live on the UI thread, inside the configuration menu context's
// event and update processing. update_mod_list and process_game_started may be called
// from any thread: they only set flags and queue an update of the menu, with the
// configuration menu's context open around that. drop_files runs on the main thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <rml/Element.h>

#include "recomp/mod_context.h"
#include "recompui/ui_basic_elements.h"
#include "recompui/ui_toggle.h"

namespace recompui {

class ConfigSubMenu;

// The named style states the entries switch.
inline constexpr std::string_view checked_state = "checked";
inline constexpr std::string_view hover_state = "hover";
inline constexpr std::string_view focus_state = "focus";

// The look of one list entry: thumbnail, display name, short description and the
// "checked", "hover" and "focus" looks (the last pulses while focused).
class ModEntryView : public Element {
public:
    explicit ModEntryView(Element* parent);
    void set_mod_details(const recomp::mods::ModDetails& details);
    void set_mod_thumbnail(const std::string& source);
    void set_mod_enabled(bool enabled);
    void set_selected(bool selected);
    void set_focused(bool focused);
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ModEntryView"; }

private:
    Image* thumbnail_image = nullptr;
    Element* body_container = nullptr;
    Label* name_label = nullptr;
    Label* description_label = nullptr;
    Style checked_style;
    Style hover_style;
    Style checked_hover_style;
    Style pulsing_style;
};

// A focusable, draggable entry holding a view; reports selection (on every focus
// change, gained or lost) and drags with its position in the list.
class ModEntryButton : public Element {
public:
    ModEntryButton(Element* parent, uint32_t mod_index);
    void set_mod_selected_callback(std::function<void(uint32_t)> callback);
    void set_mod_drag_callback(std::function<void(uint32_t, const EventDrag&)> callback);
    void set_mod_details(const recomp::mods::ModDetails& details) { view->set_mod_details(details); }
    void set_mod_thumbnail(const std::string& source) { view->set_mod_thumbnail(source); }
    void set_mod_enabled(bool enabled) { view->set_mod_enabled(enabled); }
    void set_selected(bool selected) { view->set_selected(selected); }
    void set_focused(bool focused);
    ModEntryView* get_view() const { return view; }
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ModEntryButton"; }

private:
    uint32_t mod_index;
    ModEntryView* view = nullptr;
    std::function<void(uint32_t)> selected_callback;
    std::function<void(uint32_t, const EventDrag&)> drag_callback;
};

// The gap before each entry (and after the last) that opens while an entry is
// dragged: its height moves toward its target at 1000 dp per second, one step per
// update pass, and nothing is queued once it is there.
class ModEntrySpacer : public Element {
public:
    explicit ModEntrySpacer(Element* parent);
    void set_target_height(float target, bool animate);
    void check_height_distance();
    float get_height() const { return height; }
    float get_target_height() const { return target_height; }
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ModEntrySpacer"; }

private:
    void apply_height(float value);
    float height = 0.0f;
    float target_height = 0.0f;
    int64_t last_time = 0;
};

// The right-hand side of the tab: what the mod menu hands it, and the toggle and
// "Configure" reported through callbacks.
class ModDetailsPanel : public Element {
public:
    explicit ModDetailsPanel(Element* parent);
    void set_mod_details(const recomp::mods::ModDetails& details, const std::string& thumbnail, bool mod_enabled,
                         bool toggle_enabled, bool toggle_label_visible, bool configure_enabled);
    void set_mod_toggled_callback(std::function<void(bool)> callback);
    void set_mod_configure_pressed_callback(std::function<void()> callback);
    void setup_mod_navigation(Element* nav_target);
    void clear_mod_navigation();
    void disable_toggle();
    void enable_toggle_checked(bool checked);
    void configure_button_pressed();
    Toggle* get_enable_toggle() const { return enable_toggle; }
    Button* get_configure_button() const { return configure_button; }
    std::string_view get_type_name() override { return "ModDetailsPanel"; }

private:
    recomp::mods::ModDetails mod_details;
    Container* thumbnail_container = nullptr;
    Image* thumbnail_image = nullptr;
    Container* header_container = nullptr;
    Container* header_details_container = nullptr;
    Label* title_label = nullptr;
    Label* version_label = nullptr;
    ScrollContainer* body_container = nullptr;
    Label* description_label = nullptr;
    Label* authors_label = nullptr;
    Container* buttons_container = nullptr;
    Container* enable_container = nullptr;
    Toggle* enable_toggle = nullptr;
    Label* enable_label = nullptr;
    Button* configure_button = nullptr;
    std::function<void(bool)> mod_toggled_callback;
    std::function<void()> mod_configure_pressed_callback;
};

// "Authors:" and then the authors, the first after a blank, the others after ", ".
std::string authors_text(const std::vector<std::string>& authors);

class ModMenu : public Element {
public:
    explicit ModMenu(Element* parent);
    ~ModMenu() override;
    void refresh_mods(bool scan);
    void create_mod_list();
    void mod_selected(uint32_t index);
    void mod_toggled(bool enabled);
    void mod_dragged(uint32_t index, const EventDrag& drag);
    void open_install_dialog();
    void open_mods_folder();
    // The configuration page of the selected mod, and its change handlers.
    void mod_configure_requested();
    bool handle_special_config_options(const recomp::mods::ConfigOption& option,
                                       const recomp::mods::ConfigValue& value);
    void mod_enum_option_changed(const std::string& id, uint32_t value);
    void mod_number_option_changed(const std::string& id, double value);
    void mod_string_option_changed(const std::string& id, const std::string& value);
    void mod_hd_textures_enabled_changed(uint32_t value);
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ModMenu"; }

    // For the tab functions and tests.
    void mark_dirty(bool scan) {
        mods_dirty = true;
        mod_scan_queued = scan;
    }
    int32_t get_active_mod_index() const { return active_mod_index; }
    const std::vector<ModEntryButton*>& get_entry_buttons() const { return mod_entry_buttons; }
    const std::vector<ModEntrySpacer*>& get_entry_spacers() const { return mod_entry_spacers; }
    const std::vector<recomp::mods::ModDetails>& get_mod_details() const { return mod_details; }
    ModEntryView* get_floating_view() const { return mod_entry_floating_view; }
    ModDetailsPanel* get_details_panel() const { return mod_details_panel; }
    Button* get_install_button() const { return install_mods_button; }
    Button* get_refresh_button() const { return refresh_button; }
    Button* get_mods_folder_button() const { return mods_folder_button; }
    Element* get_body_container() const { return body_container; }
    Element* get_empty_list_container() const { return empty_list_container; }
    ConfigSubMenu* get_config_sub_menu() const { return config_sub_menu; }

private:
    Element* body_container = nullptr;
    Element* list_container = nullptr;
    ScrollContainer* list_scroll_container = nullptr;
    ModDetailsPanel* mod_details_panel = nullptr;
    Element* empty_list_container = nullptr;
    Element* footer_container = nullptr;
    Button* install_mods_button = nullptr;
    Button* refresh_button = nullptr;
    Button* mods_folder_button = nullptr;
    int32_t active_mod_index = -1;
    std::vector<ModEntryButton*> mod_entry_buttons;
    std::vector<ModEntrySpacer*> mod_entry_spacers;
    std::vector<float> mod_entry_middles;
    ModEntryView* mod_entry_floating_view = nullptr;
    std::array<float, 2> mod_drag_start_coordinates{};
    std::array<float, 2> mod_drag_view_coordinates{};
    uint32_t mod_drag_target_index = 0;
    std::vector<recomp::mods::ModDetails> mod_details;
    std::set<std::string> loaded_thumbnails;
    std::string game_mod_id;
    bool mods_dirty = false;
    bool mod_scan_queued = false;
    ConfigSubMenu* config_sub_menu = nullptr;
};

// The custom element "recomp-mod-menu": builds the menu in the open context and makes
// it the process-wide mod_menu.
class ElementModMenu : public Rml::Element {
public:
    explicit ElementModMenu(const Rml::String& tag);
    ~ElementModMenu() override;

private:
    std::unique_ptr<recompui::Element> wrapper;
};

// The menu built by the last ElementModMenu; null when there is none.
extern ModMenu* mod_menu;

// "?/mods/" + mod id + "/thumb".
std::string generate_thumbnail_src_for_mod(const std::string& mod_id);

// The position the dragged entry would land at: how many middles are not below y.
uint32_t drag_target_index(const std::vector<float>& middles, float y);

// Any thread: asks for a refresh (with a rescan when scan_mods) at the menu's next
// update; a later call's scan flag replaces an earlier one's.
void update_mod_list(bool scan_mods);
// Any thread, once the game has started: one update of the menu locks installing.
void process_game_started();
void focus_mod_configure_button();
void set_config_tabset_mod_nav();

// The whole flow of files dropped on the window or picked in the install dialog:
// ignored once the game has started; otherwise the mods tab is shown, the files are
// checked under "Please Wait", and then errors are shown, overwrites asked about, or
// the files installed and the list rescanned. Main thread.
void drop_files(const std::vector<std::filesystem::path>& files);

// How the mods folder is shown in the file browser: by default "xdg-open" started
// with the path as its one argument (no shell); tests put in their own. False when
// nothing could be started.
using FolderOpener = bool (*)(const std::filesystem::path& folder);
void set_folder_opener(FolderOpener opener);

// Makes the two custom tags build the real mod menu and configuration page.
void install_mod_menu_elements();

} // namespace recompui
