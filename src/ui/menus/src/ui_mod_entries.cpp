// The mods tab's list entries and the details panel.
#include <cmath>

#include <zaduzudavov/timers.h>

#include "recompui/ui_colors.h"
#include "recompui/ui_mod_menu.h"

namespace recompui {

namespace {

// The last component is the alpha: the 12 in entry_border is 12 of 255, about 5 % opaque.
constexpr Color entry_text{242, 242, 242, 255};
constexpr Color entry_border{242, 242, 242, 12};
constexpr Color placeholder{190, 184, 219, 25};
constexpr Color bar_background{0, 0, 0, 89};
constexpr Color bar_border{255, 255, 255, 25};

// The spacer divides differences of this value by 1e9 to get seconds, so the count has to be in
// nanoseconds.
int64_t now_ns() { return zaduzudavov::time_since_start().count(); }

} // namespace

// Builds the look of one list row, with the thumbnail on the left and the name above the short
// description on the right. The children are created through the current context, so one must be
// current during construction. Input is handled by ModEntryButton, and this element listens only
// for updates, which drive the pulse.
ModEntryView::ModEntryView(Element* parent) : Element(parent, Events(EventType::Update), "div") {
    const ContextId context = get_current_context();
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Row);
    set_width(100.0f, Unit::Percent);
    set_height_auto();
    set_padding(4.0f);
    set_border_left_width(2.0f);
    set_border_color(entry_border);
    set_background_color(entry_border);
    set_cursor(Cursor::Pointer);
    set_color(entry_text);

    // Each style sets only the properties it changes, so a hovered row gets a stronger border but
    // keeps the base text and background colours.
    checked_style.set_border_color({242, 242, 242, 160});
    checked_style.set_color({255, 255, 255, 255});
    checked_style.set_background_color({26, 24, 32, 255});
    hover_style.set_border_color({242, 242, 242, 64});
    checked_hover_style.set_border_color({242, 242, 242, 255});
    pulsing_style.set_border_color({233, 176, 53, 244});

    thumbnail_image = context.create_element<Image>(this, "");
    thumbnail_image->set_width(120.0f);
    thumbnail_image->set_height(120.0f);
    // The minimum size equals the size, which keeps the flex row from squeezing the image when the
    // text is wide.
    thumbnail_image->set_min_width(120.0f);
    thumbnail_image->set_min_height(120.0f);
    thumbnail_image->set_background_color(placeholder);

    body_container = context.create_element<Element>(this, 0, "div");
    body_container->set_width_auto();
    body_container->set_margin_left(16.0f);
    body_container->set_padding_top(8.0f);
    body_container->set_padding_bottom(8.0f);
    // Limits the text to the height of the thumbnail. Together with the hidden overflow this cuts
    // off a long description instead of letting it stretch the row.
    body_container->set_max_height(120.0f);
    body_container->set_overflow_y(Overflow::Hidden);
    name_label = context.create_element<Label>(body_container, LabelStyle::Normal);
    description_label = context.create_element<Label>(body_container, LabelStyle::Small);
    description_label->set_margin_top(4.0f);
    description_label->set_color({204, 204, 204, 255});

    // Styles are registered by address, so they have to live as long as the element. The third one
    // needs both states at once, which gives a selected row under the pointer its own border.
    add_style(&checked_style, checked_state);
    add_style(&hover_style, hover_state);
    add_style(&checked_hover_style, {checked_state, hover_state});
    add_style(&pulsing_style, focus_state);
}

void ModEntryView::set_mod_details(const recomp::mods::ModDetails& details) {
    name_label->set_text(details.display_name);
    description_label->set_text(details.short_description);
}

void ModEntryView::set_mod_thumbnail(const std::string& source) { thumbnail_image->set_src(source); }

// Only dims the row; a disabled mod can still be focused, selected and dragged.
void ModEntryView::set_mod_enabled(bool enabled) { set_opacity(enabled ? 1.0f : 0.5f); }

void ModEntryView::set_selected(bool selected) { set_style_enabled(checked_state, selected); }

// Switches the style only. The pulse also needs a queued update to start, which
// ModEntryButton::set_focused requests.
void ModEntryView::set_focused(bool focused) { set_style_enabled(focus_state, focused); }

void ModEntryView::process_event(const Event& event) {
    // The pulse runs one step per update pass while focused and ends by itself.
    if (event.type != EventType::Update || !is_style_enabled(focus_state))
        return;
    // Only the text colour pulses; the border keeps the colour given in the constructor. The style
    // is edited in place, so it has to be applied again, and without the queued update the pulse
    // would stop after one step.
    pulsing_style.set_color(get_pulse_color(750));
    apply_styles();
    queue_update();
}

// Takes the input for one row and leaves its appearance to the view it creates. Both callbacks
// receive mod_index, which tells the owner which row an event came from.
ModEntryButton::ModEntryButton(Element* parent, uint32_t mod_index)
    : Element(parent, Events(EventType::Click, EventType::Focus, EventType::Hover, EventType::Drag), "div"),
      mod_index(mod_index) {
    set_drag(Drag::Drag);
    // The row is a plain div, so it has to be made focusable before it can be selected by focus.
    enable_focus();
    view = get_current_context().create_element<ModEntryView>(this);
}

void ModEntryButton::set_mod_selected_callback(std::function<void(uint32_t)> callback) {
    selected_callback = std::move(callback);
}

void ModEntryButton::set_mod_drag_callback(std::function<void(uint32_t, const EventDrag&)> callback) {
    drag_callback = std::move(callback);
}

// The queued update starts the pulse when focus is gained. After a loss, the view's process_event
// sees the cleared state and returns without queuing another.
void ModEntryButton::set_focused(bool focused) {
    view->set_focused(focused);
    view->queue_update();
}

void ModEntryButton::process_event(const Event& event) {
    // The variant must hold the alternative that belongs to the event's type, since std::get
    // throws on a mismatch. Both callbacks may be unset and are tested before use.
    switch (event.type) {
    case EventType::Drag:
        if (drag_callback)
            drag_callback(mod_index, std::get<EventDrag>(event.variant));
        break;
    case EventType::Hover:
        view->set_style_enabled(hover_state, std::get<EventHover>(event.variant).active);
        break;
    case EventType::Focus:
        // Reported whether focus was gained or lost: losing it to the details panel
        // selects the same mod again.
        if (selected_callback)
            selected_callback(mod_index);
        set_focused(std::get<EventFocus>(event.variant).active);
        break;
    default:
        break;
    }
}

// An empty element whose height opens or closes a gap. set_target_height starts the movement, each
// update pass moves the height towards the target, and check_height_distance decides whether
// another pass is needed.
ModEntrySpacer::ModEntrySpacer(Element* parent) : Element(parent, 0, "div") {}

// Stores the value along with setting it, because the animation computes its next step from the
// stored height.
void ModEntrySpacer::apply_height(float value) {
    height = value;
    set_height(value);
}

void ModEntrySpacer::set_target_height(float target, bool animate) {
    target_height = target;
    // Jumps straight to the target. An update still queued from an earlier animation then finds no
    // distance left and ends.
    if (!animate) {
        apply_height(target);
        return;
    }
    // Restarts the clock, so the first step does not count the idle time since the previous
    // animation.
    last_time = now_ns();
    // Differences below 0.01 are closed at once, without queuing an update for an invisible
    // movement.
    if (std::fabs(target - height) < 0.01f)
        apply_height(target);
    else
        queue_update();
}

// Either lands exactly on the target, which ends the animation, or queues the next pass. Without
// that queue the height would stop partway.
void ModEntrySpacer::check_height_distance() {
    if (std::fabs(target_height - height) < 0.01f)
        apply_height(target_height);
    else
        queue_update();
}

void ModEntrySpacer::process_event(const Event& event) {
    if (event.type != EventType::Update)
        return;
    const int64_t now = now_ns();
    // The difference is converted through double because float would lose precision on large
    // nanosecond counts. A negative difference counts as zero, so the height never moves away from
    // its target.
    const float dt = std::max(0.0f, static_cast<float>(static_cast<double>(now - last_time) / 1e9));
    last_time = now;
    // The sign gives the direction and the step limits the amount. At 1000 units per second, a
    // pass after 16 ms may move 16: going from 120 to 0, the distance is -120 and the new height
    // 104. With 10 left, the step covers the rest and the target itself is set.
    const float distance = target_height - height;
    const float step = 1000.0f * dt;
    // Never past the target, however long the gap between passes.
    apply_height(std::fabs(distance) <= step ? target_height : height + std::copysign(step, distance));
    check_height_distance();
}

// Two authors A and B give "Authors: A, B"; an empty list gives just "Authors:".
std::string authors_text(const std::vector<std::string>& authors) {
    std::string text = "Authors:";
    for (size_t i = 0; i < authors.size(); ++i)
        text += (i == 0 ? " " : ", ") + authors[i];
    return text;
}

// Stacks a header, a scrolling body and a button bar in a column. The texts, toggle state and
// enabled states are filled in later by set_mod_details.
ModDetailsPanel::ModDetailsPanel(Element* parent) : Element(parent, 0, "div") {
    const ContextId context = get_current_context();
    set_flex(1.0f, 1.0f, 200.0f, Unit::Percent);
    set_height(100.0f, Unit::Percent);
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Column);
    set_background_color(placeholder);

    header_container = context.create_element<Container>(this, FlexDirection::Row, JustifyContent::FlexStart, 0);
    // Neither this header nor the button bar grows or shrinks, so a long description is scrolled
    // in the body instead of pushing the buttons out.
    header_container->set_flex(0.0f, 0.0f);
    header_container->set_padding(16.0f);
    header_container->set_gap(16.0f);
    header_container->set_background_color(bar_background);
    header_container->set_border_bottom_width(1.1f);
    header_container->set_border_bottom_color(bar_border);

    thumbnail_container =
        context.create_element<Container>(header_container, FlexDirection::Column, JustifyContent::SpaceEvenly, 0);
    thumbnail_container->set_flex(0.0f, 0.0f);
    thumbnail_image = context.create_element<Image>(thumbnail_container, "");
    thumbnail_image->set_width(100.0f);
    thumbnail_image->set_height(100.0f);
    thumbnail_image->set_background_color(placeholder);

    header_details_container =
        context.create_element<Container>(header_container, FlexDirection::Column, JustifyContent::SpaceEvenly, 0);
    header_details_container->set_flex(1.0f, 1.0f, 100.0f, Unit::Percent);
    header_details_container->set_text_align(TextAlign::Left);
    title_label = context.create_element<Label>(header_details_container, LabelStyle::Large);
    version_label = context.create_element<Label>(header_details_container, LabelStyle::Normal);

    body_container = context.create_element<ScrollContainer>(this, ScrollDirection::Vertical);
    body_container->set_text_align(TextAlign::Left);
    body_container->set_padding(16.0f);
    authors_label = context.create_element<Label>(body_container, LabelStyle::Normal);
    authors_label->set_margin_bottom(16.0f);
    description_label = context.create_element<Label>(body_container, LabelStyle::Small);
    description_label->set_margin_bottom(16.0f);

    buttons_container = context.create_element<Container>(this, FlexDirection::Row, JustifyContent::SpaceBetween, 0);
    buttons_container->set_flex(0.0f, 0.0f);
    buttons_container->set_padding(16.0f);
    buttons_container->set_border_top_width(1.1f);
    buttons_container->set_border_top_color(bar_border);
    buttons_container->set_background_color(bar_background);

    enable_container =
        context.create_element<Container>(buttons_container, FlexDirection::Row, JustifyContent::FlexStart, 0);
    enable_container->set_align_items(AlignItems::Center);
    enable_container->set_gap(16.0f);
    enable_toggle = context.create_element<Toggle>(enable_container);
    // Goes through a member function that looks up the stored callback on each change, so the
    // owner can set or replace it after construction. The lambda keeps this, so the toggle must
    // not outlive the panel.
    enable_toggle->add_checked_callback([this](bool checked) { enable_toggle_checked(checked); });
    // The target is found by its id, so the mods tab's element has to keep the id "tab_mods".
    enable_toggle->set_nav_manual(NavDirection::Up, "#tab_mods");
    // The text is fixed; set_mod_details only shows or hides it.
    enable_label = context.create_element<Label>(enable_container, "A currently enabled mod requires this mod",
                                                 LabelStyle::Annotation);

    configure_button = context.create_element<Button>(buttons_container, "Configure", ButtonStyle::Secondary);
    configure_button->add_pressed_callback([this] { configure_button_pressed(); });
    configure_button->set_nav_manual(NavDirection::Up, "#tab_mods");

    // Left leads nowhere until setup_mod_navigation supplies a list entry to return to.
    enable_toggle->set_nav_none(NavDirection::Left);
    configure_button->set_nav_none(NavDirection::Left);
}

// Fills the whole panel for one mod. The Left links are not touched here, so setup_mod_navigation
// has to follow when the toggle's enabled state may have changed.
void ModDetailsPanel::set_mod_details(const recomp::mods::ModDetails& details, const std::string& thumbnail,
                                      bool mod_enabled, bool toggle_enabled, bool toggle_label_visible,
                                      bool configure_enabled) {
    // Keeps its own copy, so the panel does not depend on the caller's object afterwards.
    mod_details = details;
    thumbnail_image->set_src(thumbnail);
    title_label->set_text(details.display_name);
    version_label->set_text(details.version.to_string());
    authors_label->set_text(authors_text(details.authors));
    description_label->set_text(details.description);
    enable_toggle->set_checked(mod_enabled);
    enable_toggle->set_enabled(toggle_enabled);
    configure_button->set_enabled(configure_enabled);
    enable_label->set_display(toggle_label_visible ? Display::Block : Display::None);
    // Right reaches the configure button only while it is enabled, so focus cannot move onto a
    // disabled button.
    if (configure_enabled)
        enable_toggle->set_nav(NavDirection::Right, configure_button);
    else
        enable_toggle->set_nav_none(NavDirection::Right);
}

void ModDetailsPanel::set_mod_toggled_callback(std::function<void(bool)> callback) {
    mod_toggled_callback = std::move(callback);
}

void ModDetailsPanel::set_mod_configure_pressed_callback(std::function<void()> callback) {
    mod_configure_pressed_callback = std::move(callback);
}

// Links the panel back to the given list entry. The toggle's enabled state is read at the time of
// the call, so set_mod_details has to come first.
void ModDetailsPanel::setup_mod_navigation(Element* nav_target) {
    enable_toggle->set_nav(NavDirection::Left, nav_target);
    // From the configure button, Left goes to the toggle if it can be used and otherwise straight
    // to the list entry, so a disabled toggle does not block the way back.
    configure_button->set_nav(NavDirection::Left, enable_toggle->is_enabled() ? enable_toggle : nav_target);
}

// Restores the constructor's state, so that neither control keeps pointing at a list entry.
void ModDetailsPanel::clear_mod_navigation() {
    enable_toggle->set_nav_none(NavDirection::Left);
    configure_button->set_nav_none(NavDirection::Left);
}

// Locks the toggle but leaves its checked state and the label as they are.
void ModDetailsPanel::disable_toggle() { enable_toggle->set_enabled(false); }

// Passes the new state to the owner; without a callback the change goes no further than the toggle
// itself.
void ModDetailsPanel::enable_toggle_checked(bool checked) {
    if (mod_toggled_callback)
        mod_toggled_callback(checked);
}

void ModDetailsPanel::configure_button_pressed() {
    if (mod_configure_pressed_callback)
        mod_configure_pressed_callback();
}

} // namespace recompui
