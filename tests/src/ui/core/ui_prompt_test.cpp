// The prompt: presses, replacement, closing from outside and the button colours.
#include <rml/Element.h>

#include "recompui/ui_basic_elements.h"
#include "recompui/ui_prompt.h"
#include "ui_state_fixture.h"

namespace {

using recompui::ButtonVariant;
using ui_state_test::UiStateTest;

using UiPromptTest = UiStateTest;

// Sends the click straight to the element, past the event queue and hit testing, so it also
// reaches a button of a hidden prompt.
void press(recompui::Button* button) { button->get_rml_element()->DispatchEvent("click", {}); }

TEST_F(UiPromptTest, ConfirmHidesThePromptAndRunsOnce) {
    int confirmed = 0;
    int cancelled = 0;
    recompui::open_choice_prompt(
        "Are you sure you want to quit?", "Any progress since your last save will be lost.", "Quit", "Cancel",
        [&] { confirmed++; }, [&] { cancelled++; }, ButtonVariant::Error, ButtonVariant::Tertiary, true, "");
    EXPECT_TRUE(recompui::is_prompt_open());
    // The true passed before the last argument puts the focus on the cancel button; the next test
    // passes false and finds it on confirm.
    EXPECT_EQ(recompui::get_prompt_context_id().get_autofocus_element(), recompui::get_prompt_cancel_button());
    press(recompui::get_prompt_confirm_button());
    EXPECT_FALSE(recompui::is_prompt_open());
    EXPECT_EQ(confirmed, 1);
    // The prompt is hidden by now, but its button still exists and can be clicked; a stored action
    // left behind would run a second time.
    press(recompui::get_prompt_confirm_button());
    EXPECT_EQ(confirmed, 1) << "the action was taken out";
    EXPECT_EQ(cancelled, 0);
}

// An info prompt's single button is the cancel button. Opening another prompt over it counts as
// dismissing it, so "okay" runs before the choice is shown, and neither choice action runs until a
// button is pressed.
TEST_F(UiPromptTest, AChoiceOverAnInfoPromptRunsTheOkayAction) {
    std::vector<std::string> ran;
    recompui::open_info_prompt(
        "Info", "Body", "OK", [&] { ran.push_back("okay"); }, ButtonVariant::Primary, "");
    EXPECT_EQ(recompui::get_prompt_context_id().get_autofocus_element(), recompui::get_prompt_cancel_button());
    recompui::open_choice_prompt(
        "Choice", "Body", "Yes", "No", [&] { ran.push_back("yes"); }, [&] { ran.push_back("no"); },
        ButtonVariant::Success, ButtonVariant::Error, false, "");
    EXPECT_EQ(ran, (std::vector<std::string>{"okay"}));
    EXPECT_TRUE(recompui::is_prompt_open());
    EXPECT_EQ(recompui::get_prompt_context_id().get_autofocus_element(), recompui::get_prompt_confirm_button());
    press(recompui::get_prompt_cancel_button());
    EXPECT_EQ(ran, (std::vector<std::string>{"okay", "no"}));
}

TEST_F(UiPromptTest, ClosePrompt) {
    recompui::close_prompt(); // nothing shown: nothing happens
    EXPECT_FALSE(recompui::is_prompt_open());

    recompui::open_notification("Installing", "Please wait.", "");
    recompui::close_prompt();
    EXPECT_FALSE(recompui::is_prompt_open());

    // An action that opens another prompt from close_prompt leaves that one shown.
    int reopened = 0;
    recompui::open_info_prompt(
        "First", "", "OK",
        [&] {
            reopened++;
            // Runs inside close_prompt. If that hid the prompt after running the action, it would
            // take this new one down as well.
            recompui::open_notification("Second", "", "");
        },
        ButtonVariant::Primary, "");
    recompui::close_prompt();
    EXPECT_EQ(reopened, 1);
    EXPECT_TRUE(recompui::is_prompt_open());
}

// No frame is drawn here: the border colour is read from the button's style as soon as the prompt
// has opened and focused it. The null action shows that a prompt needs none.
TEST_F(UiPromptTest, VariantsColourTheFocusedButton) {
    struct Case {
        uint32_t variant;
        Rml::Colourb border;
    } cases[] = {{3, {69, 208, 67, 255}}, {4, {248, 96, 57, 255}}, {6, {255, 255, 255, 255}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        recompui::open_info_prompt("", "", "OK", nullptr, ButtonVariant(c.variant), "");
        Rml::Element* node = recompui::get_prompt_cancel_button()->get_rml_element();
        EXPECT_EQ(node->GetProperty<Rml::Colourb>("border-top-color"), c.border);
        // Each case starts with no prompt open, so none of them goes through the replacement path.
        recompui::close_prompt();
    }
}

} // namespace
