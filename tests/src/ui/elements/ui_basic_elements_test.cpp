/*
 * Builds the basic widgets under a fixture's root, drives them with engine events or direct
 * handle_event calls, and reads back the local properties, attributes and callbacks that result.
 * Most checks are tables of a state or style and the values expected for it. In the button look
 * table the rows are steps on one button, so their order matters, while the label and scroll
 * tables create a new element per row. A property that a widget does not set is expected to be
 * missing, not to hold a default.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "elements/widget_fixture.h"
#include "recompui/ui_basic_elements.h"

namespace {

using namespace recompui;
using Rml::PropertyId;
using ui_test::colour;
using ui_test::cursor;
using ui_test::focus_keyword;
using ui_test::local;
using ui_test::rgba;

using ButtonTest = ui_test::WidgetTest;
using ClickableTest = ui_test::WidgetTest;
using BasicElements = ui_test::WidgetTest;

// What a button should look like in one state. For the border and background it holds alphas
// alone, since their red, green and blue come from the accent of the button's style.
struct Look {
    Rml::Colourb text;
    uint8_t border_alpha;
    uint8_t background_alpha;
};

// Compares the text colour, all four border sides and the background with the expected look. The
// accent supplies the colour channels but its own alpha is ignored, because the look's alphas
// replace it.
void expect_look(Button* button, const Color& accent, const Look& look) {
    EXPECT_EQ(colour(button, PropertyId::Color), look.text);
    for (PropertyId side : {PropertyId::BorderTopColor, PropertyId::BorderRightColor, PropertyId::BorderBottomColor,
                            PropertyId::BorderLeftColor})
        EXPECT_EQ(colour(button, side), rgba(accent.r, accent.g, accent.b, look.border_alpha));
    EXPECT_EQ(colour(button, PropertyId::BackgroundColor), rgba(accent.r, accent.g, accent.b, look.background_alpha));
}

TEST_F(ButtonTest, LooksFollowHoverFocusAndDisabledStates) {
    const Look rest{rgba(204, 204, 204, 255), 204, 13};
    // Hover and focus share this look.
    const Look lit{rgba(242, 242, 242, 255), 255, 76};
    // Disabling cuts the border and background alphas to a quarter, rounded down: the lit 255 and
    // 76 become 63 and 19, and the resting 204 and 13 become 51 and 3. The text keeps its colour
    // and drops to alpha 128.
    const Look hovered_disabled{rgba(242, 242, 242, 128), 63, 19};
    const Look disabled{rgba(204, 204, 204, 128), 51, 3};
    const struct {
        ButtonStyle style;
        Color accent;
    } variants[] = {{ButtonStyle::Primary, {233, 205, 53, 255}}, {ButtonStyle::Secondary, {233, 176, 53, 255}}};
    for (const auto& variant : variants) {
        SCOPED_TRACE(static_cast<int>(variant.style));
        auto* button = context.create_element<Button>(root(), "Go", variant.style);
        Rml::Element* node = button->get_rml_element();
        // The steps run in order on the same button, each from the state the one before left
        // behind. The table is built inside the loop because its lambdas refer to this variant's
        // button and node.
        const struct {
            const char* step;
            std::function<void()> act;
            Look look;
        } steps[] = {
            {"at rest", [] {}, rest},
            {"hovered", [&] { node->DispatchEvent("mouseover", {}); }, lit},
            {"disabled while hovered", [&] { button->set_enabled(false); }, hovered_disabled},
            {"pointer leaves", [&] { node->DispatchEvent("mouseout", {}); }, disabled},
            {"hovering a disabled button", [&] { node->DispatchEvent("mouseover", {}); }, disabled},
            {"re-enabled",
             [&] {
                 // The pointer leaves before the button is enabled, so the step tests enabling
                 // alone and expects the resting look, not the lit one.
                 node->DispatchEvent("mouseout", {});
                 button->set_enabled(true);
             },
             rest},
            {"focused", [&] { button->handle_event(Event::focus_event(true)); }, lit},
            {"blurred", [&] { button->handle_event(Event::focus_event(false)); }, rest},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.step);
            step.act();
            expect_look(button, variant.accent, step.look);
        }
        // The last steps leave the button enabled, so it must show the pointer cursor and accept
        // focus again.
        EXPECT_EQ(cursor(button), "pointer");
        EXPECT_EQ(focus_keyword(button), 1);
    }
}

TEST_F(ButtonTest, AnyOtherStyleHasNoBorderOrBackgroundButItsTextStates) {
    // The value 2 is neither of the two styles tested above, so no accent is applied. The text
    // colour does not depend on the style and still reacts to hover.
    auto* button = context.create_element<Button>(root(), "Go", static_cast<ButtonStyle>(2));
    EXPECT_EQ(colour(button, PropertyId::BorderTopColor), std::nullopt);
    EXPECT_EQ(colour(button, PropertyId::BackgroundColor), std::nullopt);
    EXPECT_EQ(colour(button, PropertyId::Color), rgba(204, 204, 204, 255));
    // Handed straight to the widget, without going through an engine event.
    button->handle_event(Event::hover_event(true));
    EXPECT_EQ(colour(button, PropertyId::Color), rgba(242, 242, 242, 255));
    EXPECT_EQ(colour(button, PropertyId::BorderTopColor), std::nullopt);
}

TEST_F(ButtonTest, ClicksRunThePressedCallbacksOnlyWhileEnabled) {
    auto* button = context.create_element<Button>(root(), "Go", ButtonStyle::Primary);
    // Records which callback ran, and so also that they run in the order they were added.
    std::vector<int> calls;
    button->add_pressed_callback([&] { calls.push_back(1); });
    button->add_pressed_callback([&] { calls.push_back(2); });
    button->get_rml_element()->DispatchEvent("click", {});
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));

    button->set_enabled(false);
    // Disabling empties the cursor and turns focus off. Enabling below must restore both.
    EXPECT_EQ(cursor(button), "");
    EXPECT_EQ(focus_keyword(button), 0);
    button->get_rml_element()->DispatchEvent("click", {});
    // Still the two calls from the first click, so the disabled button added none.
    EXPECT_EQ(calls.size(), 2u);

    button->set_enabled(true);
    EXPECT_EQ(cursor(button), "pointer");
    EXPECT_EQ(focus_keyword(button), 1);
    EXPECT_EQ(button->get_type_name(), "Button");

    // The text reaches the node at the next update pass.
    update_pass();
    EXPECT_EQ(ui_test::text_of(button), "Go");
}

TEST_F(ClickableTest, PressesAreLeftButtonDownsOnlyAndDisabledOnesRunNothing) {
    auto* clickable = context.create_element<Clickable>(root(), false);
    std::vector<std::string> calls;
    // The sum puts both coordinates into one number: x 2 and y 3 give "press 5", which would be
    // wrong if either were lost.
    clickable->add_pressed_callback([&](float x, float y) { calls.push_back("press " + std::to_string(int(x + y))); });
    clickable->add_clicked_callback([&](float x, float y) { calls.push_back("click " + std::to_string(int(x + y))); });
    Rml::Element* node = clickable->get_rml_element();
    const struct {
        const char* name;
        bool enabled;
        const char* event;
        int button;
        std::vector<std::string> expected;
    } cases[] = {
        {"left press", true, "mousedown", 0, {"press 5"}},  {"right press", true, "mousedown", 1, {}},
        {"left release", true, "mouseup", 0, {}},           {"click", true, "click", 0, {"click 5"}},
        {"disabled left press", false, "mousedown", 0, {}}, {"disabled click", false, "click", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        // One Clickable serves all the rows, so the enabled state is set anew for each and does
        // not leak from the row before.
        clickable->set_enabled(c.enabled);
        node->DispatchEvent(c.event, {{"button", c.button}, {"mouse_x", 2.0f}, {"mouse_y", 3.0f}});
        EXPECT_EQ(calls, c.expected);
    }

    // Hovering a disabled Clickable leaves its hover state off.
    node->DispatchEvent("mouseover", {});
    // The last table row left the Clickable disabled, which is why this hover is ignored.
    EXPECT_FALSE(clickable->is_style_enabled("hover"));
    clickable->set_enabled(true);
    // Sent again after enabling, since the earlier mouseover was dropped.
    node->DispatchEvent("mouseover", {});
    EXPECT_TRUE(clickable->is_style_enabled("hover"));
}

TEST_F(ClickableTest, OnlyADraggableOneReportsDrags) {
    for (bool draggable : {true, false}) {
        SCOPED_TRACE(draggable ? "draggable" : "plain");
        auto* clickable = context.create_element<Clickable>(root(), draggable);
        std::vector<DragPhase> phases;
        clickable->add_dragged_callback([&](float, float, DragPhase phase) { phases.push_back(phase); });
        // The two "drag" events give two Move phases between Start and End, so repeated moves are
        // not merged.
        for (const char* event : {"dragstart", "drag", "drag", "dragend"})
            clickable->get_rml_element()->DispatchEvent(event, {});
        if (draggable) {
            EXPECT_EQ(phases,
                      (std::vector<DragPhase>{DragPhase::Start, DragPhase::Move, DragPhase::Move, DragPhase::End}));
            // The drag property is set for a draggable Clickable and left unset on a plain one,
            // while the pointer cursor is the same for both.
            EXPECT_EQ(local(clickable, PropertyId::Drag)->Get<int>(), static_cast<int>(Drag::Drag));
        } else {
            EXPECT_TRUE(phases.empty());
            EXPECT_EQ(local(clickable, PropertyId::Drag), nullptr);
        }
        EXPECT_EQ(cursor(clickable), "pointer");
    }
}

TEST_F(ClickableTest, AnEnableEventMakesItFocusable) {
    auto* clickable = context.create_element<Clickable>(root(), false);
    // A new Clickable gives -1 here, unlike the 1 of an enabled Button or the 0 of a disabled one.
    EXPECT_EQ(focus_keyword(clickable), -1);
    // The event is handled directly, without set_enabled, so handling it must be enough to turn
    // focus on.
    clickable->handle_event(Event::enable_event(true));
    EXPECT_EQ(focus_keyword(clickable), 1);
    EXPECT_FALSE(clickable->is_style_enabled("disabled"));
}

TEST_F(BasicElements, LabelLooks) {
    const struct {
        uint32_t style;
        float font_size;
        float letter_spacing;
        int weight;
        // Empty where the style sets no text colour of its own. Style 0 is the one row that has
        // one.
        std::optional<Rml::Colourb> text;
    } cases[] = {
        {0, 18.0f, 2.52f, 400, rgba(233, 205, 53, 255)},
        {1, 20.0f, 0.0f, 400, std::nullopt},
        {2, 28.0f, 3.08f, 700, std::nullopt},
        {3, 36.0f, 2.52f, 700, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        auto* label = context.create_element<Label>(root(), "text", static_cast<LabelStyle>(c.style));
        EXPECT_EQ(local(label, PropertyId::FontSize)->Get<float>(), c.font_size);
        // The line height is the same number as the font size in every row.
        EXPECT_EQ(local(label, PropertyId::LineHeight)->Get<float>(), c.font_size);
        EXPECT_EQ(local(label, PropertyId::LetterSpacing)->Get<float>(), c.letter_spacing);
        EXPECT_EQ(local(label, PropertyId::FontWeight)->Get<int>(), c.weight);
        EXPECT_EQ(colour(label, PropertyId::Color), c.text);
    }
    // The value 9 matches no style, so no font size is set. The font style is set all the same,
    // which shows that it does not depend on the label style.
    auto* other = context.create_element<Label>(root(), static_cast<LabelStyle>(9));
    EXPECT_EQ(local(other, PropertyId::FontSize), nullptr);
    EXPECT_NE(local(other, PropertyId::FontStyle), nullptr);
}

TEST_F(BasicElements, ScrollContainersSetOnlyTheirOwnAxis) {
    // A row names the properties of the scrolling axis and their counterparts on the other axis,
    // which must stay unset.
    const struct {
        ScrollDirection direction;
        PropertyId overflow;
        PropertyId other_overflow;
        PropertyId max;
        PropertyId other_max;
    } cases[] = {
        {ScrollDirection::Vertical, PropertyId::OverflowY, PropertyId::OverflowX, PropertyId::MaxHeight,
         PropertyId::MaxWidth},
        {ScrollDirection::Horizontal, PropertyId::OverflowX, PropertyId::OverflowY, PropertyId::MaxWidth,
         PropertyId::MaxHeight},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.direction));
        auto* scroll = context.create_element<ScrollContainer>(root(), c.direction);
        EXPECT_EQ(local(scroll, c.overflow)->Get<int>(), static_cast<int>(Overflow::Auto));
        // The unit is checked along with the number, because 100 pixels would pass a test of the
        // value alone.
        EXPECT_EQ(local(scroll, c.max)->unit, Rml::Unit::PERCENT);
        EXPECT_EQ(local(scroll, c.max)->Get<float>(), 100.0f);
        EXPECT_EQ(local(scroll, c.other_overflow), nullptr);
        EXPECT_EQ(local(scroll, c.other_max), nullptr);
        EXPECT_EQ(local(scroll, PropertyId::FlexBasis)->unit, Rml::Unit::PERCENT);
    }
}

TEST_F(BasicElements, ContainerImageAndSpan) {
    auto* container = context.create_element<Container>(root(), FlexDirection::Column, JustifyContent::Center,
                                                        Events(EventType::Click));
    EXPECT_EQ(local(container, PropertyId::Display)->Get<int>(), static_cast<int>(Display::Flex));
    EXPECT_EQ(local(container, PropertyId::JustifyContent)->Get<int>(), static_cast<int>(JustifyContent::Center));
    auto* image = context.create_element<Image>(container, "?/mod_api/0");
    EXPECT_EQ(image->get_rml_element()->GetTagName(), "img");
    EXPECT_EQ(image->get_rml_element()->GetAttribute<Rml::String>("src", ""), "?/mod_api/0");
    // The type name differs from the class name, so code that looks for "Image" by type name would
    // not find it.
    EXPECT_EQ(image->get_type_name(), "ImageView");
    auto* span = context.create_element<Span>(container, "a<b");
    // The span's text reaches its node in an update pass, so reading it before this would be too
    // early.
    update_pass();
    EXPECT_EQ(span->get_rml_element()->GetTagName(), "span");
    // The less-than sign is escaped on the way to the node, so that the text is not parsed as
    // markup.
    EXPECT_EQ(ui_test::text_of(span), "a&lt;b");
}

} // namespace
