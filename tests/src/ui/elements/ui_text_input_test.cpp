/*
 * Checks that a TextInput builds the right engine node, separates text set by the program from
 * text typed by the user, and passes focus changes on. The user's edit is imitated by setting the
 * node's "value" attribute and then dispatching "change", and it runs the callbacks; set_text
 * updates the same text without them.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "elements/widget_fixture.h"
#include "recompui/ui_text_input.h"

namespace {

using namespace recompui;
using TextInputTest = ui_test::WidgetTest;

TEST_F(TextInputTest, PasswordFieldsCarryTheirTypeAndPlainOnesNone) {
    // The last argument decides whether the text is shown: false makes a password field and true a
    // plain one.
    auto* password = context.create_element<TextInput>(root(), false);
    auto* plain = context.create_element<TextInput>(root(), true);
    EXPECT_EQ(password->get_rml_element()->GetAttribute<Rml::String>("type", ""), "password");
    // A plain field has no type attribute at all, so the test asks for its absence and not for
    // some default.
    EXPECT_FALSE(plain->get_rml_element()->HasAttribute("type"));
    EXPECT_EQ(plain->get_rml_element()->GetTagName(), "input");
    EXPECT_EQ(ui_test::focus_keyword(plain), 1);
}

TEST_F(TextInputTest, TheUsersTextRunsTheCallbacksAndTheProgramsDoesNot) {
    auto* input = context.create_element<TextInput>(root(), true);
    std::vector<std::string> changes;
    input->add_text_changed_callback([&](const std::string& text) { changes.push_back(text); });

    input->set_text("set");
    EXPECT_EQ(input->get_text(), "set");
    EXPECT_EQ(input->get_input_text(), "set");
    EXPECT_TRUE(changes.empty());

    // What the engine reports after an edit.
    input->get_rml_element()->SetAttribute("value", Rml::String("abc"));
    // The attribute has to be set before this event, because the event carries no text and the new
    // text must already be on the node.
    input->get_rml_element()->DispatchEvent("change", {});
    EXPECT_EQ(input->get_text(), "abc");
    EXPECT_EQ(changes, std::vector<std::string>{"abc"});
}

TEST_F(TextInputTest, FocusReachesOnlyASetCallback) {
    auto* input = context.create_element<TextInput>(root(), true);
    input->handle_event(Event::focus_event(true)); // no callback: nothing happens
    std::vector<bool> focus_changes;
    input->set_focus_callback([&](bool active) { focus_changes.push_back(active); });
    input->focus();
    input->blur();
    EXPECT_EQ(focus_changes, (std::vector<bool>{true, false}));
}

} // namespace
