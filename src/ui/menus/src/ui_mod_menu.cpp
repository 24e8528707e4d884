// The mod menu, its tab functions and the mod configuration page's filling.
#include "recompui/ui_mod_menu.h"

#include <atomic>
#include <list>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include <rml/ElementDocument.h>
#include <rml/ElementFormControls.h>

#include "recomp/mods.h"
#include "recompui/recompui.h"
#include "recompui/ui_config_menu.h"
#include "recompui/ui_config_sub_menu.h"
#include "recompui/ui_custom_elements.h"
#include "recompui/ui_state.h"
#include "zaduzudavov/game_status.h"
#include "zorv/renderer/texture_packs.h"
#include "zorv/runtime/window.h"

// POSIX leaves this declaration to the program. It is passed on so that the child inherits this
// process's environment.
extern char** environ;

namespace recompui {

// Set when ElementModMenu builds the menu and cleared by the menu's destructor. The free functions
// below test it for null, so they can be called while no menu exists.
ModMenu* mod_menu = nullptr;

namespace {

constexpr float entry_height = 128.0f; // a 120 thumbnail with 4 of padding above and below
constexpr Color bar_background{0, 0, 0, 89};

// posix_spawnp takes pointers to mutable characters, so the program name and the path are copied
// into writable, null-terminated buffers. A true result means only that the program was started; a
// later failure of xdg-open itself goes unseen.
bool spawn_xdg_open(const std::filesystem::path& folder) {
    const std::string path = folder.string();
    char program[] = "xdg-open";
    std::vector<char> argument(path.begin(), path.end());
    argument.push_back('\0');
    char* argv[] = {program, argument.data(), nullptr};
    pid_t pid = 0;
    // This call returns the error number directly, so any nonzero value is a failure and errno is
    // not consulted.
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0)
        return false;
    // Reaped apart, so that the UI never waits for the file browser.
    std::thread([pid] {
        // The status is collected only to keep the child from staying a zombie; its value is not
        // used. pid is captured by value because this detached thread can outlive the function.
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

// Atomic, so that the opener can be replaced from a thread other than the one that handles the
// button.
std::atomic<FolderOpener> folder_opener{&spawn_xdg_open};

// A mod counts as on in the list when either state holds. mod_selected uses the same rule for the
// toggle's checked state, so the entry and the panel agree.
bool entry_opaque(const std::string& mod_id) {
    return recomp::mods::is_mod_enabled(mod_id) || recomp::mods::is_mod_auto_enabled(mod_id);
}

// Runs work with the configuration menu's context open on this thread.
template <typename Work> void with_config_context(Work work) {
    const ContextId config = get_config_context_id();
    // Without a configuration context there is no menu to update, and work is dropped without
    // being run.
    if (config.is_null())
        return;
    // The context is closed again only if this call opened it, so a caller that already had it
    // open keeps it open.
    const bool opened = config.open_if_not_already();
    work();
    if (opened)
        config.close();
}

} // namespace

// The result names an image queued from memory: id "abc" gives "?/mods/abc/thumb". Queueing,
// showing and releasing must all use this same string, or the image is not found or not released.
std::string generate_thumbnail_src_for_mod(const std::string& mod_id) { return "?/mods/" + mod_id + "/thumb"; }

// Binary search for the gap the pointer is over, counted as the number of middles at or above y;
// middles must be ascending. For {64, 192, 320} and y = 200, 192 moves lo to 2, 320 then moves hi
// to 2, and the answer is 2, the gap before the third entry. The result runs from 0 to
// middles.size(), the latter meaning after the last entry.
uint32_t drag_target_index(const std::vector<float>& middles, float y) {
    uint32_t lo = 0;
    uint32_t hi = static_cast<uint32_t>(middles.size());
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (y < middles[mid])
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// Null restores the default, so the stored pointer is never null and open_mods_folder can call it
// untested.
void set_folder_opener(FolderOpener opener) { folder_opener.store(opener ? opener : &spawn_xdg_open); }

// Needs an open context, in which the child elements are created. It only builds the frame; the
// entries come from refresh_mods.
ModMenu::ModMenu(Element* parent) : Element(parent, 0, "div"), game_mod_id("quillmoor") {
    const ContextId context = get_current_context();
    set_display(Display::Flex);
    set_flex(1.0f, 1.0f, 100.0f, Unit::Percent);
    set_flex_direction(FlexDirection::Column);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::FlexStart);
    set_width(100.0f, Unit::Percent);
    set_height(100.0f, Unit::Percent);
    // The floating copy of a dragged entry is placed relative to the menu.
    set_position(Position::Relative);

    body_container = context.create_element<Container>(this, FlexDirection::Row, JustifyContent::FlexStart, 0);
    body_container->set_flex(1.0f, 1.0f, 100.0f, Unit::Percent);
    body_container->set_width(100.0f, Unit::Percent);
    body_container->set_height(100.0f, Unit::Percent);

    list_container =
        context.create_element<Container>(body_container, FlexDirection::Column, JustifyContent::Center, 0);
    list_container->set_display(Display::Block);
    list_container->set_flex_basis(100.0f, Unit::Percent);
    list_container->set_align_items(AlignItems::Center);
    list_container->set_height(100.0f, Unit::Percent);
    list_container->set_background_color(bar_background);
    list_container->set_border_bottom_left_radius(16.0f);
    list_scroll_container = context.create_element<ScrollContainer>(list_container, ScrollDirection::Vertical);

    mod_details_panel = context.create_element<ModDetailsPanel>(body_container);
    mod_details_panel->set_mod_toggled_callback([this](bool enabled) { mod_toggled(enabled); });
    mod_details_panel->set_mod_configure_pressed_callback([this] { mod_configure_requested(); });

    empty_list_container =
        context.create_element<Container>(this, FlexDirection::Column, JustifyContent::SpaceBetween, 0);
    empty_list_container->set_flex(1.0f, 1.0f, 100.0f, Unit::Percent);
    // Starts hidden. create_mod_list later shows either this container or body_container, never
    // both.
    empty_list_container->set_display(Display::None);
    // Together with SpaceBetween, the empty elements before and after the label push it to the
    // middle.
    context.create_element<Element>(empty_list_container, 0, "div");
    context.create_element<Label>(empty_list_container, "You have no mods. Go get some!", LabelStyle::Large);
    context.create_element<Element>(empty_list_container, 0, "div");

    footer_container = context.create_element<Container>(this, FlexDirection::Row, JustifyContent::FlexStart, 0);
    footer_container->set_width(100.0f, Unit::Percent);
    footer_container->set_align_items(AlignItems::Center);
    footer_container->set_background_color(bar_background);
    footer_container->set_border_top_width(1.1f);
    footer_container->set_border_top_color({255, 255, 255, 25});
    footer_container->set_padding(20.0f);
    footer_container->set_gap(20.0f);
    footer_container->set_border_bottom_left_radius(16.0f);
    footer_container->set_border_bottom_right_radius(16.0f);
    install_mods_button = context.create_element<Button>(footer_container, "Install Mods", ButtonStyle::Primary);
    install_mods_button->add_pressed_callback([this] { open_install_dialog(); });
    // This empty element takes up the spare width, so the install button stays at the left and the
    // other two at the right.
    Element* gap = context.create_element<Element>(footer_container, 0, "div");
    gap->set_flex_grow(1.0f);
    gap->set_flex_shrink(0.0f);
    refresh_button = context.create_element<Button>(footer_container, "Refresh", ButtonStyle::Primary);
    refresh_button->add_pressed_callback([this] { refresh_mods(true); });
    mods_folder_button = context.create_element<Button>(footer_container, "Open Mods Folder", ButtonStyle::Primary);
    mods_folder_button->add_pressed_callback([this] { open_mods_folder(); });
    // A starting target for both buttons; mod_selected redirects them to the details panel when it
    // has a usable control.
    refresh_button->set_nav_manual(NavDirection::Up, "#tab_mods");
    mods_folder_button->set_nav_manual(NavDirection::Up, "#tab_mods");

    // One view is reused for every drag. It stays hidden until a drag starts and is absolutely
    // placed, so moving it does not disturb the list's layout.
    mod_entry_floating_view = context.create_element<ModEntryView>(this);
    mod_entry_floating_view->set_display(Display::None);
    mod_entry_floating_view->set_position(Position::Absolute);
    mod_entry_floating_view->set_selected(true);

    // The configuration page lives in a context of its own.
    const ContextId previous = try_close_current_context();
    // The caller's context has been closed for this and is reopened at the end, so that the caller
    // continues in the context it had open.
    sub_menu_context = create_context(zorv::runtime::get_asset_path("config_sub_menu.rml"));
    sub_menu_context.open();
    if (Rml::ElementDocument* document = sub_menu_context.get_document()) {
        // The page is taken only if the element exists and has the expected class.
        // mod_configure_requested tests the pointer before using it.
        if (auto* page = dynamic_cast<ElementConfigSubMenu*>(document->GetElementById("config_sub_menu")))
            config_sub_menu = page->get_config_sub_menu_element();
    }
    sub_menu_context.close();
    if (!previous.is_null())
        previous.open();
}

ModMenu::~ModMenu() {
    // The comparison keeps a menu that is destroyed late from clearing the pointer to its
    // successor.
    if (mod_menu == this)
        mod_menu = nullptr;
}

// Thumbnails are released before the list is rebuilt because create_mod_list queues images under
// the same names; releasing afterwards would drop the new ones. Without scan, the details are read
// again but scan_mods is not called.
void ModMenu::refresh_mods(bool scan) {
    for (const std::string& source : loaded_thumbnails)
        release_image(source);
    loaded_thumbnails.clear();
    if (scan)
        recomp::mods::scan_mods();
    mod_details = recomp::mods::get_all_mod_details(game_mod_id);
    // Drops a selection that now lies past the end, before create_mod_list uses the index.
    if (active_mod_index >= static_cast<int32_t>(mod_details.size()))
        active_mod_index = -1;
    create_mod_list();
}

// Rebuilds the entries so that button i belongs to mod_details[i] and spacer i is the gap above
// it. The other methods rely on these shared indexes, so the vectors must change together.
void ModMenu::create_mod_list() {
    const ContextId context = get_current_context();
    list_scroll_container->clear_children();
    // The pointers refer to the children just removed, so they are dropped at once.
    mod_entry_buttons.clear();
    mod_entry_spacers.clear();

    for (size_t i = 0; i < mod_details.size(); ++i) {
        const recomp::mods::ModDetails& details = mod_details[i];
        const std::string source = generate_thumbnail_src_for_mod(details.mod_id);
        const std::vector<uint8_t>& thumbnail = recomp::mods::get_mod_thumbnail(details.mod_id);
        // A mod without a thumbnail queues nothing and is not noted for release, though its button
        // still gets the source name.
        if (!thumbnail.empty()) {
            queue_image_from_bytes_file(source, std::vector<char>(thumbnail.begin(), thumbnail.end()));
            loaded_thumbnails.insert(source);
        }
        mod_entry_spacers.push_back(context.create_element<ModEntrySpacer>(list_scroll_container));
        auto* button = context.create_element<ModEntryButton>(list_scroll_container, static_cast<uint32_t>(i));
        button->set_mod_selected_callback([this](uint32_t index) { mod_selected(index); });
        button->set_mod_drag_callback([this](uint32_t index, const EventDrag& drag) { mod_dragged(index, drag); });
        button->set_mod_details(details);
        button->set_mod_thumbnail(source);
        button->set_mod_enabled(entry_opaque(details.mod_id));
        mod_entry_buttons.push_back(button);
    }

    if (mod_entry_buttons.empty()) {
        install_mods_button->set_nav_manual(NavDirection::Up, "#tab_mods");
    } else {
        mod_entry_buttons.front()->set_nav_manual(NavDirection::Up, "#tab_mods");
        // The last entry and the install button are linked both ways, so that Down and Up lead
        // back to each other.
        mod_entry_buttons.back()->set_nav(NavDirection::Down, install_mods_button);
        install_mods_button->set_nav(NavDirection::Up, mod_entry_buttons.back());
    }
    if (Rml::ElementTabSet* tabset = get_config_tabset()) {
        // The tab row is shared by all tabs, so its Down target is changed only while the mods tab
        // is active.
        if (tabset->GetActiveTab() == config_tab_to_index(ConfigTab::Mods))
            set_config_tabset_mod_nav();
    }
    // One spacer more than there are buttons, so that an entry can be dropped after the last:
    // three entries give gaps 0 to 3.
    mod_entry_spacers.push_back(context.create_element<ModEntrySpacer>(list_scroll_container));
    // Only sized here; the real positions are measured when a drag starts.
    mod_entry_middles.assign(mod_entry_buttons.size(), 0.0f);

    if (!mod_entry_buttons.empty()) {
        body_container->set_display(Display::Flex);
        empty_list_container->set_display(Display::None);
        // The first mod is selected after every rebuild, so a refresh does not keep the earlier
        // selection.
        mod_selected(0);
    } else {
        body_container->set_display(Display::None);
        empty_list_container->set_display(Display::Flex);
    }
}

void ModMenu::mod_selected(uint32_t index) {
    // After a rebuild this index may still come from the previous list. The range check covers a
    // shorter list, and deselecting a new, unselected button changes nothing.
    if (active_mod_index >= 0 && active_mod_index < static_cast<int32_t>(mod_entry_buttons.size()))
        mod_entry_buttons[active_mod_index]->set_selected(false);
    active_mod_index = static_cast<int32_t>(index);
    if (active_mod_index < 0 || active_mod_index >= static_cast<int32_t>(mod_details.size()))
        return;
    const recomp::mods::ModDetails& details = mod_details[index];
    const std::string source = generate_thumbnail_src_for_mod(details.mod_id);
    const bool has_options = !recomp::mods::get_mod_config_schema(details.mod_id).options.empty();
    const bool auto_enabled = recomp::mods::is_mod_auto_enabled(details.mod_id);
    const bool checked = recomp::mods::is_mod_enabled(details.mod_id) || auto_enabled;
    // An automatically enabled mod cannot be switched by hand. Otherwise a mod that is not
    // runtime_toggleable can be switched until the game starts, and one that is can be switched at
    // any time.
    const bool toggle_enabled = !auto_enabled && (details.runtime_toggleable || !zaduzudavov::is_game_started());
    mod_details_panel->set_mod_details(details, source, checked, toggle_enabled, auto_enabled, has_options);

    ModEntryButton* entry = mod_entry_buttons[index];
    entry->set_selected(true);
    mod_details_panel->setup_mod_navigation(entry);
    Element* toggle = mod_details_panel->get_enable_toggle();
    Element* configure = mod_details_panel->get_configure_button();
    // Directional navigation must not land on a disabled control. Up from the footer goes to the
    // configure button if there are options, else to a usable toggle, else to the tab row. With
    // options but a locked toggle, Right skips straight to the configure button.
    if (has_options) {
        refresh_button->set_nav(NavDirection::Up, configure);
        mods_folder_button->set_nav(NavDirection::Up, configure);
        entry->set_nav(NavDirection::Right, toggle_enabled ? toggle : configure);
    } else if (toggle_enabled) {
        refresh_button->set_nav(NavDirection::Up, toggle);
        mods_folder_button->set_nav(NavDirection::Up, toggle);
        entry->set_nav(NavDirection::Right, toggle);
    } else {
        refresh_button->set_nav_manual(NavDirection::Up, "#tab_mods");
        mods_folder_button->set_nav_manual(NavDirection::Up, "#tab_mods");
        entry->set_nav_none(NavDirection::Right);
    }
}

void ModMenu::mod_toggled(bool enabled) {
    if (active_mod_index < 0 || active_mod_index >= static_cast<int32_t>(mod_details.size()))
        return;
    recomp::mods::enable_mod(mod_details[active_mod_index].mod_id, enabled);
    // All entries are refreshed, not just the toggled one, because entry_opaque also depends on
    // the automatic state, which the change may alter for other mods.
    for (size_t i = 0; i < mod_entry_buttons.size() && i < mod_details.size(); ++i)
        mod_entry_buttons[i]->set_mod_enabled(entry_opaque(mod_details[i].mod_id));
}

// Start lifts the entry into the floating copy, Move shifts the copy and the open gap, and End
// stores the new order. Nothing is reordered before End, so index keeps naming the same mod
// throughout the drag.
void ModMenu::mod_dragged(uint32_t index, const EventDrag& drag) {
    if (index >= mod_entry_buttons.size() || index >= mod_details.size())
        return;
    ModEntryButton* entry = mod_entry_buttons[index];
    switch (drag.phase) {
    case DragPhase::Start: {
        // Middles are measured before the entry is hidden and then kept for the whole drag.
        // Measuring during moves would let the opening and closing gaps shift the target under a
        // resting pointer.
        for (size_t k = 0; k < mod_entry_buttons.size(); ++k)
            mod_entry_middles[k] =
                mod_entry_buttons[k]->get_absolute_top() + mod_entry_buttons[k]->get_client_height() * 0.5f;
        const float width = entry->get_client_width();
        const float height = entry->get_client_height();
        // Both offsets relative to the menu, so that the copy covers the entry it lifts.
        const float left = entry->get_absolute_left() - get_absolute_left();
        const float top = entry->get_absolute_top() - get_absolute_top();
        entry->set_display(Display::None);
        entry->get_view()->set_focused(false);
        entry->get_view()->queue_update();

        const recomp::mods::ModDetails& details = mod_details[index];
        mod_entry_floating_view->set_display(Display::Flex);
        mod_entry_floating_view->set_mod_details(details);
        mod_entry_floating_view->set_mod_thumbnail(generate_thumbnail_src_for_mod(details.mod_id));
        mod_entry_floating_view->set_mod_enabled(entry_opaque(details.mod_id));
        mod_entry_floating_view->set_left(left, Unit::Px);
        mod_entry_floating_view->set_top(top, Unit::Px);
        mod_entry_floating_view->set_width(width, Unit::Px);
        mod_entry_floating_view->set_height(height, Unit::Px);
        // The pointer's start and the copy's start are kept apart, and each move adds the distance
        // travelled. With the pointer starting at (300, 200) and the copy at (10, 150), a pointer
        // at (320, 260) puts the copy at (30, 210).
        mod_drag_start_coordinates = {drag.x, drag.y};
        mod_drag_view_coordinates = {left, top};
        mod_drag_target_index = index;
        // Opens the gap where the entry was, so that the entries below do not jump up when it is
        // hidden.
        mod_entry_spacers[index]->set_target_height(entry_height, false);
        break;
    }
    case DragPhase::Move: {
        const uint32_t target = drag_target_index(mod_entry_middles, drag.y);
        mod_entry_floating_view->set_left(drag.x - mod_drag_start_coordinates[0] + mod_drag_view_coordinates[0],
                                          Unit::Px);
        mod_entry_floating_view->set_top(drag.y - mod_drag_start_coordinates[1] + mod_drag_view_coordinates[1],
                                         Unit::Px);
        // Spacers are touched only when the target changes. The target can equal the number of
        // buttons, which the extra last spacer covers.
        if (target != mod_drag_target_index) {
            mod_entry_spacers[mod_drag_target_index]->set_target_height(0.0f, true);
            mod_entry_spacers[target]->set_target_height(entry_height, true);
            mod_drag_target_index = target;
        }
        break;
    }
    case DragPhase::End: {
        entry->set_display(Display::Block);
        entry->set_selected(false);
        mod_entry_spacers[mod_drag_target_index]->set_target_height(0.0f, false);
        mod_entry_floating_view->set_display(Display::None);
        // Gaps are counted with the dragged entry still in the list, so taking it out moves later
        // gaps up by one. Entry 0 dropped in gap 2 lands at position 1, while entry 2 dropped in
        // gap 0 lands at 0.
        const uint32_t position = mod_drag_target_index > index ? mod_drag_target_index - 1 : mod_drag_target_index;
        mod_drag_target_index = position;
        recomp::mods::set_mod_index(game_mod_id, mod_details[index].mod_id, position);
        mod_details = recomp::mods::get_all_mod_details(game_mod_id);
        // The buttons stay where they are and receive the reordered details, which keeps button k
        // matched to mod_details[k] without rebuilding the list.
        for (size_t k = 0; k < mod_entry_buttons.size() && k < mod_details.size(); ++k) {
            mod_entry_buttons[k]->set_mod_details(mod_details[k]);
            mod_entry_buttons[k]->set_mod_thumbnail(generate_thumbnail_src_for_mod(mod_details[k].mod_id));
            mod_entry_buttons[k]->set_mod_enabled(entry_opaque(mod_details[k].mod_id));
        }
        if (position < mod_entry_buttons.size())
            mod_entry_buttons[position]->set_selected(true);
        // The selection follows the moved mod, so that later toggles and option changes reach it.
        active_mod_index = static_cast<int32_t>(position);
        break;
    }
    case DragPhase::None:
        break;
    }
}

void ModMenu::open_install_dialog() {
    zorv::runtime::open_file_dialog_multiple([](bool chosen, const std::list<std::filesystem::path>& paths) {
        // A cancelled dialog leaves everything as it was.
        if (!chosen)
            return;
        const ContextId previous = try_close_current_context();
        drop_files(std::vector<std::filesystem::path>(paths.begin(), paths.end()));
        if (!previous.is_null())
            previous.open();
    });
}

void ModMenu::open_mods_folder() {
    const std::filesystem::path folder = recomp::mods::get_mods_directory();
    // The opener is loaded once and called. On failure the message includes the path, so that the
    // user can still find the folder by hand.
    if (!folder_opener.load()(folder)) {
        const std::string message =
            "Unable to open the mods folder: xdg-open could not be started. The folder is " + folder.string() + ".";
        zorv::runtime::show_error_message_box(message_box_title, message.c_str());
    }
}

// Fills the configuration page in its own context from the active mod's schema, then shows it in
// place of the configuration menu. The caller's context is closed meanwhile and reopened before
// the two are swapped.
void ModMenu::mod_configure_requested() {
    if (active_mod_index < 0 || active_mod_index >= static_cast<int32_t>(mod_details.size()) ||
        config_sub_menu == nullptr)
        return;
    const recomp::mods::ModDetails details = mod_details[active_mod_index];
    const ContextId previous = try_close_current_context();
    sub_menu_context.open();
    // The page is reused for every mod, so the previous mod's options must go first.
    config_sub_menu->clear_options();
    // A copy: the facade's reference lives only as long as the mod stays opened.
    const recomp::mods::ConfigSchema schema = recomp::mods::get_mod_config_schema(details.mod_id);
    for (const recomp::mods::ConfigOption& option : schema.options) {
        const recomp::mods::ConfigValue value = recomp::mods::get_mod_config_value(details.mod_id, option.id);
        // monostate means that there is no value to show, so the option is left out. An option
        // that the special handler has added is skipped here, or it would appear twice.
        if (std::holds_alternative<std::monostate>(value) || handle_special_config_options(option, value))
            continue;
        switch (option.type) {
        case recomp::mods::ConfigOptionType::String:
            // The stored value is checked against the declared type before std::get, which would
            // throw on a mismatch. Such an option is left off the page, and the number and enum
            // cases do the same.
            if (std::holds_alternative<std::string>(value))
                config_sub_menu->add_text_option(
                    option.id, option.name, option.description, std::get<std::string>(value),
                    [this](const std::string& id, const std::string& text) { mod_string_option_changed(id, text); });
            break;
        case recomp::mods::ConfigOptionType::Number:
            if (const auto* number = std::get_if<recomp::mods::ConfigOptionNumber>(&option.variant);
                number && std::holds_alternative<double>(value))
                config_sub_menu->add_slider_option(
                    option.id, option.name, option.description, std::get<double>(value), number->min, number->max,
                    number->step, number->percent,
                    [this](const std::string& id, double changed) { mod_number_option_changed(id, changed); });
            break;
        case recomp::mods::ConfigOptionType::Enum:
            if (const auto* choices = std::get_if<recomp::mods::ConfigOptionEnum>(&option.variant);
                choices && std::holds_alternative<uint32_t>(value))
                config_sub_menu->add_radio_option(
                    option.id, option.name, option.description, std::get<uint32_t>(value), choices->options,
                    [this](const std::string& id, uint32_t index) { mod_enum_option_changed(id, index); });
            break;
        case recomp::mods::ConfigOptionType::None:
            break;
        }
    }
    config_sub_menu->enter(details.display_name);
    sub_menu_context.close();
    if (!previous.is_null())
        previous.open();
    hide_context(get_config_context_id());
    show_context(sub_menu_context, "");
}

// Adds the option that enables a texture pack, with a callback that both stores the value and
// switches the pack in the renderer. False hands the option back to the ordinary handling in
// mod_configure_requested.
bool ModMenu::handle_special_config_options(const recomp::mods::ConfigOption& option,
                                            const recomp::mods::ConfigValue& value) {
    if (!zorv::renderer::is_texture_pack_enable_config_option(option, true))
        return false;
    const auto* choices = std::get_if<recomp::mods::ConfigOptionEnum>(&option.variant);
    const uint32_t* index = std::get_if<uint32_t>(&value);
    if (choices == nullptr || index == nullptr)
        return false;
    config_sub_menu->add_radio_option(option.id, option.name, option.description, *index, choices->options,
                                      [this](const std::string& id, uint32_t changed) {
                                          mod_enum_option_changed(id, changed);
                                          mod_hd_textures_enabled_changed(changed);
                                      });
    return true;
}

// The mod is looked up when the value changes, not when the page was filled, so the write goes to
// whichever mod is active then. The range check covers a list that has since become shorter or
// empty.
void ModMenu::mod_enum_option_changed(const std::string& id, uint32_t value) {
    if (active_mod_index >= 0 && active_mod_index < static_cast<int32_t>(mod_details.size()))
        recomp::mods::set_mod_config_value(mod_details[active_mod_index].mod_id, id, recomp::mods::ConfigValue(value));
}

// Passing a double picks the ConfigValue alternative that mod_configure_requested expects when it
// fills a slider again.
void ModMenu::mod_number_option_changed(const std::string& id, double value) {
    if (active_mod_index >= 0 && active_mod_index < static_cast<int32_t>(mod_details.size()))
        recomp::mods::set_mod_config_value(mod_details[active_mod_index].mod_id, id, recomp::mods::ConfigValue(value));
}

void ModMenu::mod_string_option_changed(const std::string& id, const std::string& value) {
    if (active_mod_index >= 0 && active_mod_index < static_cast<int32_t>(mod_details.size()))
        recomp::mods::set_mod_config_value(mod_details[active_mod_index].mod_id, id, recomp::mods::ConfigValue(value));
}

// Index 0 of the option's choices disables the pack, and any other index enables it.
void ModMenu::mod_hd_textures_enabled_changed(uint32_t value) {
    if (active_mod_index < 0 || active_mod_index >= static_cast<int32_t>(mod_details.size()))
        return;
    const std::string& mod_id = mod_details[active_mod_index].mod_id;
    if (value != 0)
        zorv::renderer::secondary_enable_texture_pack(mod_id);
    else
        zorv::renderer::secondary_disable_texture_pack(mod_id);
}

// Does the work put off until an update: rebuilding a list marked dirty and locking controls once
// the game runs.
void ModMenu::process_event(const Event& event) {
    if (event.type != EventType::Update)
        return;
    if (mods_dirty) {
        // The queued scan flag decides whether the mods are scanned again or only their details
        // are reread. Both flags are cleared afterwards, so one request gives one refresh.
        refresh_mods(mod_scan_queued);
        mods_dirty = false;
        mod_scan_queued = false;
    }
    const bool started = zaduzudavov::is_game_started();
    // Installing and refreshing are closed off once the game has started, and nothing here enables
    // the buttons again.
    if (started) {
        install_mods_button->set_enabled(false);
        refresh_button->set_enabled(false);
    }
    if (active_mod_index >= 0 && active_mod_index < static_cast<int32_t>(mod_details.size())) {
        const recomp::mods::ModDetails& details = mod_details[active_mod_index];
        // The same rule as toggle_enabled in mod_selected, applied again because the game may have
        // started after the mod was selected.
        if (recomp::mods::is_mod_auto_enabled(details.mod_id) || (!details.runtime_toggleable && started))
            mod_details_panel->disable_toggle();
    }
}

ElementModMenu::ElementModMenu(const Rml::String& tag) : Rml::Element(tag) {
    // An unknown tag would lay out inline, which has no height.
    SetProperty("display", "block");
    SetProperty("width", "100%");
    SetProperty("height", "100%");
    // The wrapper has to exist before the menu, which takes it as its parent. A context must be
    // open when this element is created, since the menu is built in the current one.
    wrapper = std::make_unique<recompui::Element>(this);
    mod_menu = get_current_context().create_element<ModMenu>(wrapper.get());
}

ElementModMenu::~ElementModMenu() = default;

// Only marks the menu and queues an update; process_event does the refresh later. Calls made while
// no menu exists have no effect.
void update_mod_list(bool scan_mods) {
    with_config_context([scan_mods] {
        if (mod_menu) {
            mod_menu->mark_dirty(scan_mods);
            mod_menu->queue_update();
        }
    });
}

// Nothing is marked dirty: the queued update alone makes process_event see the started game and
// lock the controls.
void process_game_started() {
    with_config_context([] {
        if (mod_menu)
            mod_menu->queue_update();
    });
}

// Does nothing while there is no menu, panel or button to focus.
void focus_mod_configure_button() {
    if (mod_menu == nullptr || mod_menu->get_details_panel() == nullptr)
        return;
    if (Button* button = mod_menu->get_details_panel()->get_configure_button())
        button->focus();
}

// Points Down from each tab at the first mod entry, or back to automatic navigation when the list
// is empty. Entries are new elements after a rebuild, so create_mod_list calls this again to
// replace the old id.
void set_config_tabset_mod_nav() {
    if (mod_menu == nullptr)
        return;
    Rml::Element* tabs = get_child_by_tag(get_config_tabset(), "tabs");
    if (tabs == nullptr)
        return;
    const std::vector<ModEntryButton*>& entries = mod_menu->get_entry_buttons();
    const std::string target = entries.empty() ? "auto" : "#" + entries.front()->get_id();
    for (int i = 0; i < tabs->GetNumChildren(); ++i)
        tabs->GetChild(i)->SetProperty("nav-down", target);
}

void install_mod_menu_elements() {
    // Static because registration takes the addresses of these instancers, which must stay valid
    // after the function returns. The tags have to be registered before a document that uses them
    // is loaded.
    static Rml::ElementInstancerGeneric<ElementModMenu> mod_menu_instancer;
    static Rml::ElementInstancerGeneric<ElementConfigSubMenu> config_sub_menu_instancer;
    set_custom_element_instancer("recomp-mod-menu", &mod_menu_instancer);
    set_custom_element_instancer("recomp-config-sub-menu", &config_sub_menu_instancer);
}

} // namespace recompui
