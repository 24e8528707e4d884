// The prompt: one dialog context, built at UI start-up and refilled by each open
// call: a choice (confirm and cancel), an info prompt (one button) or a notification
// (no button, closed by its owner).
// Threads and locks: any thread may call these. ui_state_mutex comes before the
// prompt's own mutex, never the reverse: the open calls open the prompt context (which
// takes ui_state_mutex) before they take the prompt mutex, and show the context and
// run a replaced prompt's cancel action only after releasing it; close_prompt and
// is_prompt_open take ui_state_mutex first. Actions run with no prompt lock held, so
// an action may open another prompt.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "recompui/ui_context.h"

namespace recompui {

class Button;

// The button colours of the open calls; any value above 5 gives white buttons.
enum class ButtonVariant : uint32_t {
    Primary = 0,
    Secondary = 1,
    Tertiary = 2,
    Success = 3,
    Error = 4,
    Warning = 5,
};

void init_prompt_context();

void open_choice_prompt(const std::string& header_text, const std::string& content_text,
                        const std::string& confirm_label, const std::string& cancel_label,
                        std::function<void()> confirm_action, std::function<void()> cancel_action,
                        ButtonVariant confirm_variant, ButtonVariant cancel_variant, bool focus_on_cancel,
                        const std::string& return_element_id);
void open_info_prompt(const std::string& header_text, const std::string& content_text, const std::string& okay_label,
                      std::function<void()> okay_action, ButtonVariant okay_variant,
                      const std::string& return_element_id);
void open_notification(const std::string& header_text, const std::string& content_text,
                       const std::string& return_element_id);
// Closes a shown prompt as if cancelled: takes its cancel action out, hides it, then
// runs the action. Nothing happens when no prompt is shown.
void close_prompt();
bool is_prompt_open();

// The prompt's context and buttons, for tests.
ContextId get_prompt_context_id();
Button* get_prompt_confirm_button();
Button* get_prompt_cancel_button();

} // namespace recompui
