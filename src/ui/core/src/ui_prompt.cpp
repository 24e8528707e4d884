/*
 * Builds a single prompt context once and refills it for choices, infos and notifications.
 * init_prompt_context must run before any prompt is opened, because open_prompt writes through the
 * element pointers it stores. The open functions pack their arguments into Contents for
 * open_prompt; the prompt then ends through press or close_prompt. Actions are moved out of the
 * shared state under the prompt mutex and called after it is released, so an action may open
 * another prompt. Where both locks are needed, the UI state lock comes before the prompt mutex.
 */
#include "recompui/ui_prompt.h"

#include <mutex>
#include <utility>

#include "recompui/recompui.h"
#include "recompui/ui_basic_elements.h"
#include "recompui/ui_shown_contexts.h"

namespace recompui {

namespace {

// The element pointers stay null until init_prompt_context. The mutex covers refilling the prompt
// and taking its actions.
struct PromptState {
    ContextId ui_context{0};
    Label* header = nullptr;
    Label* content = nullptr;
    Element* button_container = nullptr;
    Button* confirm_button = nullptr;
    Button* cancel_button = nullptr;
    std::function<void()> confirm_action;
    std::function<void()> cancel_action;
    std::string return_element_id;
    std::mutex mutex;
};

PromptState prompt_state;

// Variants 0 and 5 share a colour, and an unlisted value gives opaque white, so a button gets a
// usable colour for any variant.
Color base_color(ButtonVariant variant) {
    switch (static_cast<uint32_t>(variant)) {
    case 0:
    case 5:
        return {233, 205, 53, 255};
    case 1:
        return {233, 176, 53, 255};
    case 2:
        return {242, 242, 242, 255};
    case 3:
        return {69, 208, 67, 255};
    case 4:
        return {248, 96, 57, 255};
    default:
        return {255, 255, 255, 255};
    }
}

Color with_alpha(Color color, uint8_t alpha) {
    color.a = alpha;
    return color;
}

// Runs each time a prompt with the button opens, so its border and background replace the accents
// set at creation. Alpha is out of 255: the border rests at 204 (80%) and the fill at 12 (about
// 5%), rising to 255 and 76 (about 30%) on hover or focus.
void style_button(Button* button, ButtonVariant variant) {
    const Color c = base_color(variant);
    button->set_border_color(with_alpha(c, 204));
    button->set_background_color(with_alpha(c, 12));
    for (Style* style : {&button->get_hover_style(), &button->get_focus_style()}) {
        style->set_border_color(with_alpha(c, 255));
        style->set_background_color(with_alpha(c, 76));
    }
    button->get_disabled_style().set_color({255, 255, 255, 153});
}

// Sets what stays the same between prompts: size, margins and text colours, including the hover
// and focus text that style_button leaves alone.
void style_prompt_button(Button* button, const Color& accent) {
    button->set_min_width(185);
    button->set_margin_top(0);
    button->set_margin_bottom(0);
    button->set_margin_left(12);
    button->set_margin_right(12);
    button->set_text_align(TextAlign::Center);
    button->set_color({204, 204, 204, 255});
    for (Style* style : {&button->get_hover_style(), &button->get_focus_style()}) {
        style->set_border_color(accent);
        style->set_background_color(with_alpha(accent, 76));
        style->set_color({242, 242, 242, 255});
    }
}

// A press: the prompt goes, then its action runs once, with no prompt lock held.
void press(std::function<void()> PromptState::*action) {
    hide_context(prompt_state.ui_context);
    std::function<void()> taken;
    {
        std::lock_guard lock(prompt_state.mutex);
        taken = std::move(prompt_state.*action);
        // A moved-from std::function has an unspecified value, so it is cleared explicitly; a
        // second press then finds nothing to run.
        prompt_state.*action = nullptr;
    }
    if (taken)
        taken();
}

enum class Kind { Choice, Info, Notification };

// The strings are references, so a Contents must not outlive the call that builds it. The actions
// are owned and are moved into the prompt state.
struct Contents {
    Kind kind;
    const std::string& header;
    const std::string& content;
    const std::string& confirm_label;
    const std::string& cancel_label;
    std::function<void()> confirm_action;
    std::function<void()> cancel_action;
    ButtonVariant confirm_variant;
    ButtonVariant cancel_variant;
    bool focus_on_cancel;
    const std::string& return_element_id;
};

void open_prompt(Contents contents) {
    // The prompt context is opened (taking ui_state_mutex) before the prompt mutex.
    const ContextId reopen = try_close_current_context();
    prompt_state.ui_context.open();
    std::function<void()> replaced_cancel;
    {
        std::lock_guard lock(prompt_state.mutex);
        // Taken before the new actions are stored, or it would be overwritten. After a confirm
        // press the old cancel action is still here; the prompt is hidden by then, so it is
        // dropped without being run.
        replaced_cancel = std::move(prompt_state.cancel_action);
        prompt_state.cancel_action = nullptr;

        prompt_state.header->set_text(contents.header);
        prompt_state.content->set_text(contents.content);
        // Choice shows both buttons, Info shows the cancel button alone under its own label, and
        // Notification hides the whole row.
        const bool has_buttons = contents.kind != Kind::Notification;
        prompt_state.button_container->set_display(has_buttons ? Display::Flex : Display::None);
        prompt_state.confirm_button->set_display(contents.kind == Kind::Choice ? Display::Block : Display::None);
        prompt_state.cancel_button->set_display(has_buttons ? Display::Block : Display::None);
        prompt_state.confirm_button->set_text(contents.confirm_label);
        prompt_state.cancel_button->set_text(contents.cancel_label);
        prompt_state.confirm_action = std::move(contents.confirm_action);
        prompt_state.cancel_action = std::move(contents.cancel_action);
        prompt_state.return_element_id = contents.return_element_id;
        if (contents.kind == Kind::Choice)
            style_button(prompt_state.confirm_button, contents.confirm_variant);
        if (has_buttons)
            style_button(prompt_state.cancel_button, contents.cancel_variant);
        // Info has to focus the cancel button because it is the only one displayed; for a Choice
        // the caller's flag decides.
        const bool focus_cancel =
            contents.kind == Kind::Info || (contents.kind == Kind::Choice && contents.focus_on_cancel);
        prompt_state.ui_context.set_autofocus_element(focus_cancel ? prompt_state.cancel_button
                                                                   : prompt_state.confirm_button);
    }
    // The prompt context is closed before the context that was open on entry is opened again, so
    // the caller can go on building where it was.
    prompt_state.ui_context.close();
    if (!reopen.is_null())
        reopen.open();

    // Checked after the mutex is released, because the replaced action is foreign code that may
    // call back into the prompt functions.
    if (is_context_shown(prompt_state.ui_context)) {
        // Replacing a shown prompt cancels the replaced one; the new contents stay shown.
        if (replaced_cancel)
            replaced_cancel();
    } else {
        show_context(prompt_state.ui_context, "");
    }
}

} // namespace

// Builds the tree once, with empty texts, and leaves it hidden. As in open_prompt, the context is
// opened before the prompt mutex is taken, and a context the caller had open is restored at the
// end.
void init_prompt_context() {
    const ContextId context = create_context();
    const ContextId reopen = try_close_current_context();
    context.open();
    std::lock_guard lock(prompt_state.mutex);
    prompt_state.ui_context = context;
    Element* root = context.get_root_element();

    Element* prompt_root = context.create_element<Element>(root);
    prompt_root->set_display(Display::Flex);
    prompt_root->set_flex_direction(FlexDirection::Column);
    prompt_root->set_background_color({0, 0, 0, 0});

    // Overlay and centring layer both fill the whole area. The overlay is created first, so the
    // layer with the panel is drawn above it.
    Element* overlay = context.create_element<Element>(prompt_root);
    overlay->set_background_color({190, 184, 219, 25});
    overlay->set_position(Position::Absolute);
    overlay->set_top(0);
    overlay->set_right(0);
    overlay->set_bottom(0);
    overlay->set_left(0);

    Element* centring = context.create_element<Element>(prompt_root);
    centring->set_display(Display::Flex);
    centring->set_position(Position::Absolute);
    centring->set_top(0);
    centring->set_right(0);
    centring->set_bottom(0);
    centring->set_left(0);
    centring->set_align_items(AlignItems::Center);
    centring->set_justify_content(JustifyContent::Center);

    Element* panel = context.create_element<Element>(centring);
    panel->set_display(Display::Flex);
    panel->set_position(Position::Relative);
    panel->set_flex(1, 1, 100, Unit::Percent);
    panel->set_flex_direction(FlexDirection::Column);
    // Full width up to a cap of 700: an area 1000 wide gives a panel of 700, and a narrower area
    // is simply filled.
    panel->set_width(100, Unit::Percent);
    panel->set_max_width(700);
    panel->set_height_auto();
    panel->set_margin_auto();
    panel->set_border_width(1.1f);
    panel->set_border_radius(16);
    panel->set_border_color({255, 255, 255, 51});
    panel->set_background_color({8, 7, 13, 229});

    prompt_state.header = context.create_element<Label>(panel, "", LabelStyle::Large);
    prompt_state.header->set_margin(24);
    prompt_state.content = context.create_element<Label>(panel, "", LabelStyle::Small);
    prompt_state.content->set_margin(24);
    // Must follow set_margin, which sets all four sides. The gap between header and text is then
    // the header's bottom margin of 24 alone.
    prompt_state.content->set_margin_top(0);

    Element* buttons = context.create_element<Element>(panel);
    buttons->set_display(Display::Flex);
    buttons->set_flex_direction(FlexDirection::Row);
    buttons->set_justify_content(JustifyContent::Center);
    buttons->set_padding_top(24);
    buttons->set_padding_bottom(24);
    buttons->set_padding_left(12);
    buttons->set_padding_right(12);
    buttons->set_border_top_width(1.1f);
    buttons->set_border_top_color({255, 255, 255, 25});
    prompt_state.button_container = buttons;

    prompt_state.confirm_button = context.create_element<Button>(buttons, "", ButtonStyle::Primary);
    style_prompt_button(prompt_state.confirm_button, {69, 208, 67, 255});
    prompt_state.cancel_button = context.create_element<Button>(buttons, "", ButtonStyle::Primary);
    style_prompt_button(prompt_state.cancel_button, {248, 96, 57, 255});
    // The callbacks name the member, not an action, and press looks the action up when it happens.
    // Registering once therefore serves each prompt opened later.
    prompt_state.confirm_button->add_pressed_callback([] { press(&PromptState::confirm_action); });
    prompt_state.cancel_button->add_pressed_callback([] { press(&PromptState::cancel_action); });

    context.close();
    if (!reopen.is_null())
        reopen.open();
}

// cancel_action runs on a cancel press, on close_prompt, or when another prompt replaces this one
// while it is shown.
void open_choice_prompt(const std::string& header_text, const std::string& content_text,
                        const std::string& confirm_label, const std::string& cancel_label,
                        std::function<void()> confirm_action, std::function<void()> cancel_action,
                        ButtonVariant confirm_variant, ButtonVariant cancel_variant, bool focus_on_cancel,
                        const std::string& return_element_id) {
    open_prompt({Kind::Choice, header_text, content_text, confirm_label, cancel_label, std::move(confirm_action),
                 std::move(cancel_action), confirm_variant, cancel_variant, focus_on_cancel, return_element_id});
}

// The okay button is the cancel button under another label, and okay_action is stored as the
// cancel action. Closing or replacing the prompt therefore runs okay_action as well.
void open_info_prompt(const std::string& header_text, const std::string& content_text, const std::string& okay_label,
                      std::function<void()> okay_action, ButtonVariant okay_variant,
                      const std::string& return_element_id) {
    static const std::string none;
    open_prompt({Kind::Info, header_text, content_text, none, okay_label, nullptr, std::move(okay_action), okay_variant,
                 okay_variant, true, return_element_id});
}

// Has neither buttons nor actions, so it stays until close_prompt hides it or another prompt takes
// its place.
void open_notification(const std::string& header_text, const std::string& content_text,
                       const std::string& return_element_id) {
    static const std::string none;
    open_prompt({Kind::Notification, header_text, content_text, none, none, nullptr, nullptr, ButtonVariant::Primary,
                 ButtonVariant::Primary, false, return_element_id});
}

// Ends a shown prompt as if it were cancelled; with no prompt shown it returns without running
// anything.
void close_prompt() {
    std::function<void()> cancel;
    {
        // Held over both the check and the hide, so the two act on the same shown state. The inner
        // scope ends before the action is called, which then runs with neither lock held.
        detail::UiStateLock ui_lock;
        if (!is_context_shown(prompt_state.ui_context))
            return;
        {
            std::lock_guard lock(prompt_state.mutex);
            cancel = std::move(prompt_state.cancel_action);
            prompt_state.cancel_action = nullptr;
        }
        hide_context(prompt_state.ui_context);
    }
    if (cancel)
        cancel();
}

// Takes the locks in the same order as close_prompt; the reverse order could deadlock against it.
bool is_prompt_open() {
    detail::UiStateLock ui_lock;
    std::lock_guard lock(prompt_state.mutex);
    return is_context_shown(prompt_state.ui_context);
}

// Before init_prompt_context this is the id built from 0, and the two button getters return null.
ContextId get_prompt_context_id() { return prompt_state.ui_context; }
Button* get_prompt_confirm_button() { return prompt_state.confirm_button; }
Button* get_prompt_cancel_button() { return prompt_state.cancel_button; }

} // namespace recompui
