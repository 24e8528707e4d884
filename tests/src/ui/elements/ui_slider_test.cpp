/*
 * Feeds a Slider values through setters, navigation events and mouse events, and follows each one
 * to the stored value, the label text, the handle position and the callback list. Setters redraw
 * the label and handle silently, while arrows, presses and drags report a value only when it
 * really changes. Values from those user actions are held to the bounds and then snapped to the
 * step. Labels are read after an update pass, and a press on the track needs a layout first. The
 * last test checks that widget parts can't be built without an open context.
 */
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "elements/widget_fixture.h"
#include "recompui/ui_radio.h"
#include "recompui/ui_slider.h"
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

class SliderTest : public ui_test::WidgetTest {
protected:
    // The callback is registered on every slider made here and writes to the fixture's one changes
    // list, so a test with several sliders sees their reports together.
    Slider* make_slider(SliderType type = SliderType::Double) {
        auto* slider = context.create_element<Slider>(root(), type);
        slider->add_value_changed_callback([this](double value) { changes.push_back(value); });
        return slider;
    }
    Element* label(Slider* slider) { return slider->get_children().at(0); }
    Element* track(Slider* slider) { return slider->get_children().at(1); }
    // The handle sits two levels below the track: track, then bar, then circle. Changing the order
    // of the children in the widget breaks these helpers, and at() then throws if a child is
    // missing.
    Element* circle(Slider* slider) { return track(slider)->get_children().at(0)->get_children().at(0); }
    // This runs an update pass before reading, so a call also carries out other work that was
    // waiting for a pass.
    std::string label_text(Slider* slider) {
        update_pass();
        return ui_test::text_of(label(slider));
    }
    float handle_percent(Slider* slider) {
        const Rml::Property* left = local(circle(slider), PropertyId::Left);
        // EXPECT is used because an ASSERT macro can't appear in a function that returns a value.
        EXPECT_EQ(left->unit, Rml::Unit::PERCENT);
        return left->Get<float>();
    }
    std::vector<double> changes;
};

TEST_F(SliderTest, LabelsAndHandleFollowTheValueWithoutCallbacks) {
    // Labels cut toward zero and don't round: 49.99 reads "49%" and -3.7 reads "-3". Type 0 shows
    // one decimal. The number in a label is capped at the largest 32-bit int, 2147483647, so 1e300
    // doesn't overflow the conversion. The handle is held to 0 to 100 percent, which puts -3.7 at
    // 0 and 150 at 100.
    const struct {
        const char* name;
        uint32_t type;
        std::optional<double> value;
        const char* text;
        float handle;
    } cases[] = {
        {"new, type 0", 0, std::nullopt, "50.0", 50.0f},
        {"new, type 1", 1, std::nullopt, "50%", 50.0f},
        {"new, type 2", 2, std::nullopt, "50", 50.0f},
        {"49.99 as a percentage", 1, 49.99, "49%", 49.99f},
        {"-3.7 as an integer", 2, -3.7, "-3", 0.0f},
        {"past the maximum", 0, 150.0, "150.0", 100.0f},
        {"any other type is an integer", 7, 12.9, "12", 12.9f},
        {"far beyond int", 1, 1e300, "2147483647%", 100.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Slider* slider = make_slider(static_cast<SliderType>(c.type));
        if (c.value)
            slider->set_value(*c.value);
        EXPECT_EQ(label_text(slider), c.text);
        EXPECT_FLOAT_EQ(handle_percent(slider), c.handle);
        // set_value stores the number as given, outside the bounds too: 150.0 and 1e300 come back
        // unchanged, although the handle stops at 100. A new slider holds 50.
        EXPECT_EQ(std::get<double>(slider->get_element_value()), c.value.value_or(50.0));
    }
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(make_slider()->get_type_name(), "Slider");
}

TEST_F(SliderTest, ValuesSnapToTheStepHalvesAwayFromZero) {
    // The value is divided by the step, rounded with halves away from zero, and multiplied back.
    // For step 0.5, 3.3 gives 6.6, then 7, then 3.5; for step 2, 9 gives 4.5, then 5, then 10. A
    // step of 0 turns snapping off, which also avoids dividing by zero.
    const struct {
        double step;
        double in;
        double stored;
    } cases[] = {
        {1.0, 2.5, 3.0}, {1.0, -2.5, -3.0}, {0.5, 3.3, 3.5}, {0.0, 3.3, 3.3}, {2.0, 9.0, 10.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << c.step << ", " << c.in);
        Slider* slider = make_slider();
        slider->set_step_value(c.step);
        slider->set_input_value(c.in);
        EXPECT_EQ(slider->get_value(), c.stored);
    }
    Slider* slider = make_slider();
    slider->set_input_value(std::monostate{});
    // An integer input is converted and stored as a double.
    slider->set_input_value(uint32_t{7});
    EXPECT_EQ(slider->get_value(), 7.0);
    EXPECT_TRUE(changes.empty());
}

TEST_F(SliderTest, ArrowsStepWithinTheBounds) {
    Slider* slider = make_slider();
    slider->set_value(9.0);
    slider->set_step_value(2.0);
    slider->set_max_value(10.0);
    // From 9 the step of 2 leads to 11, which is held to the maximum 10; 10 is a multiple of 2, so
    // snapping leaves it there and the change is reported.
    slider->handle_event(Event::navigate_event(NavDirection::Right));
    EXPECT_EQ(slider->get_value(), 10.0);
    EXPECT_EQ(changes, std::vector<double>{10.0});
    // 12 is held to 10 again, the value already stored, so no second report follows.
    slider->handle_event(Event::navigate_event(NavDirection::Right));
    EXPECT_EQ(changes.size(), 1u);
    // Up isn't a direction the slider steps in.
    slider->handle_event(Event::navigate_event(NavDirection::Up));
    EXPECT_EQ(changes.size(), 1u);
    // Left from 10 gives 8, held to the minimum 9, which snaps back to 10: no change.
    slider->set_min_value(9.0);
    slider->handle_event(Event::navigate_event(NavDirection::Left));
    EXPECT_EQ(slider->get_value(), 10.0);
    EXPECT_EQ(changes.size(), 1u);

    // Without a step the arrows have no distance to move, so the value stays at its initial 50.
    Slider* unstepped = make_slider();
    unstepped->handle_event(Event::navigate_event(NavDirection::Right));
    unstepped->handle_event(Event::navigate_event(NavDirection::Left));
    EXPECT_EQ(unstepped->get_value(), 50.0);
    // The left and right keys are the slider's own.
    EXPECT_EQ(local(unstepped, PropertyId::NavLeft)->Get<int>(), 0);
    EXPECT_EQ(local(unstepped, PropertyId::NavRight)->Get<int>(), 0);
}

TEST_F(SliderTest, BoundSettersRedrawTheHandle) {
    Slider* slider = make_slider();
    slider->set_max_value(200.0);
    // 50 in the range 0 to 200 is a quarter of the way along.
    EXPECT_FLOAT_EQ(handle_percent(slider), 25.0f);
    slider->set_min_value(200.0);
    EXPECT_FLOAT_EQ(handle_percent(slider), 0.0f); // equal bounds
    // Raising the minimum to 200 redraws the handle but doesn't pull the stored 50 into the new
    // range.
    EXPECT_EQ(slider->get_value(), 50.0);
    EXPECT_TRUE(changes.empty());
}

TEST_F(SliderTest, PressingTheTrackSetsTheValueAtThePointer) {
    Slider* slider = make_slider();
    slider->set_min_value(0.0);
    slider->set_max_value(10.0);
    slider->set_step_value(0.5);
    // The track has no usable width until the document is laid out, and the pointer position below
    // is computed from that width.
    main_context->Update();
    Element* the_track = track(slider);
    const float width = the_track->get_client_width();
    ASSERT_GT(width, 0.0f);
    // mouse_x is measured from the window and not from the track, so the track's left edge is
    // added. 0.33 of the range 0 to 10 is 3.3, which snaps to 3.5 with a step of 0.5.
    const float x = the_track->get_absolute_left() + 0.33f * width;
    the_track->get_rml_element()->DispatchEvent("mousedown", {{"button", 0}, {"mouse_x", x}, {"mouse_y", 0.0f}});
    EXPECT_EQ(slider->get_value(), 3.5);
    EXPECT_EQ(changes, std::vector<double>{3.5});
    // The press lands on the track, but the slider itself takes the focus.
    EXPECT_EQ(focused(), slider->get_rml_element());

    // Dragging the handle past the track's end holds at the maximum; the bubbled drags
    // of the bar and track find the value already there.
    circle(slider)->get_rml_element()->DispatchEvent("drag", {{"mouse_x", x + 10 * width}});
    EXPECT_EQ(slider->get_value(), 10.0);
    EXPECT_EQ(changes, (std::vector<double>{3.5, 10.0}));
}

TEST_F(SliderTest, DisablingGreysTheHandleAndFocusPulsesIt) {
    Slider* slider = make_slider();
    slider->set_enabled(false);
    EXPECT_EQ(colour(circle(slider), PropertyId::BackgroundColor), rgba(102, 102, 102, 255));
    EXPECT_EQ(cursor(slider), "");
    EXPECT_EQ(focus_keyword(slider), 0);
    EXPECT_FALSE(circle(slider)->is_enabled());
    // An update event would paint the pulse on a focused slider; on a disabled one the handle must
    // stay grey.
    slider->handle_event(Event::update_event());
    EXPECT_EQ(colour(circle(slider), PropertyId::BackgroundColor), rgba(102, 102, 102, 255));

    slider->set_enabled(true);
    EXPECT_EQ(colour(circle(slider), PropertyId::BackgroundColor), rgba(204, 204, 204, 255));
    EXPECT_EQ(cursor(slider), "pointer");
    EXPECT_EQ(focus_keyword(slider), 1);

    std::vector<bool> focus_changes;
    slider->set_focus_callback([&](bool active) { focus_changes.push_back(active); });
    // The clock is set before focus so that the first pass paints the colour for 375 ms, the far
    // end of the pulse.
    clock.set(375ms);
    slider->focus();
    update_pass();
    EXPECT_EQ(colour(circle(slider), PropertyId::BackgroundColor), rgba(233, 176, 53, 255));
    // 750 ms is one full period, so the pulse is back at the colour it has at 0 ms.
    clock.set(750ms);
    update_pass(); // queued by the last pass
    EXPECT_EQ(colour(circle(slider), PropertyId::BackgroundColor), rgba(237, 212, 158, 255));
    slider->blur();
    // The pass queued while the slider had focus still runs after the blur, and it must leave the
    // handle in its normal colour.
    update_pass();
    EXPECT_EQ(colour(circle(slider), PropertyId::BackgroundColor), rgba(204, 204, 204, 255));
    EXPECT_EQ(focus_changes, (std::vector<bool>{true, false}));
}

} // namespace

namespace {

using WidgetParts = ui_test::WidgetTest;

// The parts of a widget are resources of the open context: without one, building them
// is the context layer's fatal error.
TEST_F(WidgetParts, BuildingWithoutAnOpenContextIsFatal) {
    // The radio has to be created while the context is open, so that the failure tested below
    // comes from add_option and not from making the row.
    auto* radio = context.create_element<recompui::Radio>(root());
    context.close();
    const struct {
        const char* text;
        std::function<void()> build;
    } cases[] = {
        {"Attempted to get the current UI context with no UI context open", [&] { radio->add_option("A"); }},
        {"Attempted to create a UI resource with no open UI context",
         [] { recompui::Slider(nullptr, recompui::SliderType::Double); }},
        {"Attempted to create a UI resource with no open UI context", [] { recompui::Toggle toggle(nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // EXPECT_EXIT runs the build in a child process, so the fatal exit with code 1 doesn't end
        // the test run. The last argument is a regular expression, which is why the brackets and
        // the final full stop are escaped.
        EXPECT_EXIT(c.build(), testing::ExitedWithCode(1),
                    std::string("\\[ERROR\\] Fatal error in mod - ") + c.text + "\\.\n");
    }
}

} // namespace
