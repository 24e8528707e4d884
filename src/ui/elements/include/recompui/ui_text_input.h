// TextInput: a single-line text field, plain or password, that keeps a copy of its
// text as the program sets it and the user edits it.
// Threads: the thread that has the field's context open; callbacks run there.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "recompui/ui_element.h"

namespace recompui {

class TextInput : public Element {
public:
    // A plain field when plain_text, else a password field.
    TextInput(Element* parent, bool plain_text);
    ~TextInput() override;

    // Stores the text and shows it; no callback runs.
    void set_text(std::string_view text);
    const std::string& get_text() const { return text; }
    void add_text_changed_callback(std::function<void(const std::string&)> callback);
    void set_focus_callback(std::function<void(bool)> callback);

    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "TextInput"; }

protected:
    std::string text;
    std::vector<std::function<void(const std::string&)>> text_changed_callbacks;
    std::function<void(bool)> focus_callback;
};

} // namespace recompui
