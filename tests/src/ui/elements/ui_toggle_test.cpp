/*
 * Exercises a Toggle and its knob, which is a child element with styles of its own. A click flips
 * the state and reports it at once, while the knob slides in later update passes at a speed taken
 * from the clock. set_checked moves the knob immediately and reports nothing. Styles such as
 * "checked", "disabled" and "hover" must reach both elements, so the tests look at each of them.
 */
#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "elements/widget_fixture.h"
#include "recompui/ui_toggle.h"

namespace {

using namespace recompui;
using namespace std::chrono_literals;
using Rml::PropertyId;
using ui_test::colour;
using ui_test::cursor;
using ui_test::focus_keyword;
using ui_test::local;
using ui_test::rgba;

class ToggleTest : public ui_test::WidgetTest {
protected:
    Toggle* make_toggle() {
        auto* toggle = context.create_element<Toggle>(root());
        toggle->add_checked_callback([this](bool checked) { changes.push_back(checked); });
        return toggle;
    }
    Element* knob(Toggle* toggle) { return toggle->get_children().at(0); }
    // The knob's left offset is 4 when off and 78 when on, a travel of 74 dp.
    float knob_left(Toggle* toggle) { return local(knob(toggle), PropertyId::Left)->Get<float>(); }
    std::vector<bool> changes;
};

TEST_F(ToggleTest, AClickFlipsItAndTheKnobSlidesOneStepPerPass) {
    Toggle* toggle = make_toggle();
    EXPECT_EQ(knob_left(toggle), 4.0f);
    // The clock is set before the click because the slide is timed from here.
    clock.set(10s);
    toggle->get_rml_element()->DispatchEvent("click", {});
    EXPECT_TRUE(toggle->is_checked());
    EXPECT_EQ(changes, std::vector<bool>{true});
    EXPECT_TRUE(toggle->is_style_enabled("checked"));
    EXPECT_TRUE(knob(toggle)->is_style_enabled("checked"));
    EXPECT_EQ(colour(toggle, PropertyId::BorderTopColor), rgba(34, 177, 76, 255));
    EXPECT_EQ(colour(knob(toggle), PropertyId::BackgroundColor), rgba(34, 177, 76, 255));
    EXPECT_EQ(knob_left(toggle), 4.0f); // the slide starts at the next pass

    clock.set(10s + 50ms);
    update_pass();
    // 740 * 0.05 = 37, and 4 + 37 = 41, halfway along the travel.
    EXPECT_FLOAT_EQ(knob_left(toggle), 41.0f); // 740 dp/s for 50 ms
    // A further second would carry the knob 740 dp, but only 37 remain, so it must stop at 78.
    clock.set(11s + 50ms);
    update_pass();
    EXPECT_EQ(knob_left(toggle), 78.0f);
    // Arrived: no pass is queued any more, so a clock running backwards moves nothing.
    clock.set(0s);
    update_pass();
    EXPECT_EQ(knob_left(toggle), 78.0f);
    EXPECT_EQ(changes.size(), 1u);
}

TEST_F(ToggleTest, SetCheckedIsSilentAndPlacesTheKnobAtOnce) {
    Toggle* toggle = make_toggle();
    toggle->set_checked(true);
    // No update pass comes between the call and this check, so the knob can't have reached 78 by
    // sliding.
    EXPECT_EQ(knob_left(toggle), 78.0f);
    EXPECT_TRUE(toggle->is_style_enabled("checked"));
    // Setting the state it already has is also silent.
    toggle->set_checked(true);
    toggle->set_checked(false);
    EXPECT_EQ(knob_left(toggle), 4.0f);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(toggle->floater_left_target(), 4.0f);
    EXPECT_EQ(toggle->get_type_name(), "Toggle");
}

TEST_F(ToggleTest, DisabledItIgnoresClicksAndHoverOnBothElements) {
    Toggle* toggle = make_toggle();
    toggle->set_enabled(false);
    EXPECT_TRUE(toggle->is_style_enabled("disabled"));
    EXPECT_TRUE(knob(toggle)->is_style_enabled("disabled"));
    EXPECT_EQ(cursor(toggle), "");
    EXPECT_EQ(focus_keyword(toggle), 0);
    // This is the unchecked colour at about half opacity, alpha 128.
    EXPECT_EQ(colour(toggle, PropertyId::BorderTopColor), rgba(177, 76, 34, 128));

    toggle->get_rml_element()->DispatchEvent("click", {});
    // The mouseover comes while the toggle is disabled, and neither element may pick up the hover
    // style from it.
    toggle->get_rml_element()->DispatchEvent("mouseover", {});
    EXPECT_FALSE(toggle->is_checked());
    EXPECT_TRUE(changes.empty());
    EXPECT_FALSE(toggle->is_style_enabled("hover"));
    EXPECT_FALSE(knob(toggle)->is_style_enabled("hover"));

    toggle->set_enabled(true);
    EXPECT_FALSE(toggle->is_style_enabled("disabled"));
    EXPECT_FALSE(knob(toggle)->is_style_enabled("disabled"));
    EXPECT_EQ(cursor(toggle), "pointer");
    EXPECT_EQ(focus_keyword(toggle), 1);
    // Enabling alone doesn't restore the hover; it takes a new mouseover.
    toggle->get_rml_element()->DispatchEvent("mouseover", {});
    EXPECT_TRUE(knob(toggle)->is_style_enabled("hover"));
    EXPECT_EQ(colour(toggle, PropertyId::BackgroundColor), rgba(206, 120, 68, 76));
    toggle->set_checked(true);
    // The hover is still on, so only the checked state has changed the colour; the alpha stays at
    // 76.
    EXPECT_EQ(colour(toggle, PropertyId::BackgroundColor), rgba(68, 206, 120, 76));
}

} // namespace
