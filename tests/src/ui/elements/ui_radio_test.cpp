/*
 * Drives a Radio row through its setters and through events dispatched to its engine nodes, then
 * checks the stored index, the "checked" style of the options, their navigation targets and the
 * focus. Selections made by a press reach the callback from make_radio and collect in changes,
 * while selections made by the setters must leave that list empty. Deferred work, such as moving
 * focus from the row to an option or pulsing a focused option, happens in update_pass(). A test of
 * such work therefore sets the clock first, runs the pass, and reads the colour or focus last.
 */
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "elements/widget_fixture.h"
#include "recompui/ui_radio.h"

namespace {

using namespace recompui;
using namespace std::chrono_literals;
using Rml::PropertyId;
using ui_test::colour;
using ui_test::local;
using ui_test::rgba;

class RadioTest : public ui_test::WidgetTest {
protected:
    // Options are added before the callback is registered, so nothing that happens while the row
    // is built can land in changes. The callback captures the fixture, which means two radios made
    // in one test report into the same list. A count of 0 skips the loop and gives an empty row.
    Radio* make_radio(int option_count) {
        auto* radio = context.create_element<Radio>(root());
        for (int i = 0; i < option_count; ++i)
            radio->add_option("Option " + std::to_string(i));
        radio->add_index_changed_callback([this](uint32_t index) { changes.push_back(index); });
        return radio;
    }
    RadioOption* option(Radio* radio, size_t i) { return radio->get_options().at(i); }
    std::vector<uint32_t> changes;
};

// "#id" of an element, or "" for a nav property that is a keyword or unset.
std::string nav_target(Element* element, PropertyId id) {
    const Rml::Property* property = local(element, id);
    return property && property->unit == Rml::Unit::STRING ? property->Get<Rml::String>() : "";
}

// Keyword 0 is "none" and keyword 1 is "auto", the numbers that the style tests expect from
// set_nav_none and set_nav_auto. An unset property gives false here.
bool is_nav_none(Element* element, PropertyId id) {
    const Rml::Property* property = local(element, id);
    return property && property->unit == Rml::Unit::KEYWORD && property->Get<int>() == 0;
}

TEST_F(RadioTest, OptionsChainLeftAndRightAndTheFirstIsSelected) {
    Radio* radio = make_radio(3);
    // Ids are read from the live options and not written out, since the test doesn't choose them.
    // The "#" turns an id into the form in which a navigation target is stored.
    const auto id = [&](size_t i) { return "#" + option(radio, i)->get_id(); };
    EXPECT_EQ(nav_target(option(radio, 0), PropertyId::NavRight), id(1));
    EXPECT_EQ(nav_target(option(radio, 1), PropertyId::NavLeft), id(0));
    EXPECT_EQ(nav_target(option(radio, 1), PropertyId::NavRight), id(2));
    EXPECT_EQ(nav_target(option(radio, 2), PropertyId::NavLeft), id(1));
    // The chain doesn't wrap: the first option has no target to its left and the last has none to
    // its right.
    EXPECT_EQ(nav_target(option(radio, 0), PropertyId::NavLeft), "");
    EXPECT_EQ(nav_target(option(radio, 2), PropertyId::NavRight), "");

    EXPECT_EQ(radio->get_index(), 0u);
    EXPECT_TRUE(option(radio, 0)->is_style_enabled("checked"));
    EXPECT_FALSE(option(radio, 1)->is_style_enabled("checked"));
    EXPECT_EQ(colour(option(radio, 0), PropertyId::Color), rgba(255, 255, 255, 255));
    // An unselected option shows the same white at 60% opacity: 0.6 * 255 = 153.
    EXPECT_EQ(colour(option(radio, 1), PropertyId::Color), rgba(255, 255, 255, 153));
    EXPECT_EQ(radio->get_type_name(), "LabelRadio");
    EXPECT_EQ(option(radio, 0)->get_type_name(), "LabelRadioOption");
}

TEST_F(RadioTest, PressingAnOptionFocusesAndSelectsItOnce) {
    Radio* radio = make_radio(3);
    Rml::Element* node = option(radio, 2)->get_rml_element();
    // A click with no mousedown before it is enough to select and focus the option.
    node->DispatchEvent("click", {});
    EXPECT_EQ(changes, std::vector<uint32_t>{2});
    EXPECT_EQ(radio->get_index(), 2u);
    EXPECT_EQ(focused(), node);
    EXPECT_FALSE(option(radio, 0)->is_style_enabled("checked"));
    EXPECT_TRUE(option(radio, 2)->is_style_enabled("checked"));
    // Clicking the option that is already selected reports nothing, so the list still holds one
    // entry.
    node->DispatchEvent("click", {});
    EXPECT_EQ(changes.size(), 1u);

    // A left press and the click that follows select once; other buttons do nothing.
    Rml::Element* first = option(radio, 0)->get_rml_element();
    first->DispatchEvent("mousedown", {{"button", 1}});
    EXPECT_EQ(changes.size(), 1u);
    first->DispatchEvent("mousedown", {{"button", 0}});
    first->DispatchEvent("mouseup", {{"button", 0}});
    first->DispatchEvent("click", {});
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(changes, (std::vector<uint32_t>{2, 0}));
}

TEST_F(RadioTest, ValueSettersAreSilentAndIgnoreIndicesPastTheOptions) {
    Radio* radio = make_radio(3);
    // The cases share one radio and run in order, so each starts from the index the one before it
    // left. The rejected indices expect 0 because "double" truncated 0.5 to 0 earlier; moving a
    // row can change what later rows must expect.
    const struct {
        const char* name;
        std::function<void()> set;
        uint32_t index;
    } cases[] = {
        {"set_index", [&] { radio->set_index(1); }, 1},
        {"u32 input", [&] { radio->set_input_value(uint32_t{2}); }, 2},
        {"float 1.9 truncates", [&] { radio->set_input_value(1.9f); }, 1},
        {"double", [&] { radio->set_input_value(0.5); }, 0},
        {"no value", [&] { radio->set_input_value(std::monostate{}); }, 0},
        {"index 5 of 3", [&] { radio->set_index(5); }, 0},
        {"u32 input 3 of 3", [&] { radio->set_input_value(uint32_t{3}); }, 0},
        {"selection past the end", [&] { radio->option_selected(3); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        EXPECT_EQ(radio->get_index(), c.index);
        // std::get throws when the variant holds another type, so this line also fixes the
        // element's value as a uint32_t, even after a float or double input.
        EXPECT_EQ(std::get<uint32_t>(radio->get_element_value()), c.index);
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(option(radio, i)->is_style_enabled("checked"), i == c.index);
    }
    EXPECT_TRUE(changes.empty());

    // A Radio without options ignores every index.
    Radio* empty = make_radio(0);
    empty->set_index(0);
    empty->option_selected(1);
    // An empty row reports index 0 as well, so an index of 0 doesn't prove that an option exists.
    EXPECT_EQ(empty->get_index(), 0u);
    EXPECT_TRUE(changes.empty());
}

TEST_F(RadioTest, NavigationSettingsReachTheOptionsAtTheEdges) {
    // The options lie side by side. Up and Down leave the row from any option, so all three take
    // the setting. Right leaves it only from the last option and Left only from the first, because
    // the links between neighbours must survive.
    const struct {
        NavDirection direction;
        PropertyId id;
        std::vector<bool> options_reached;
    } cases[] = {
        {NavDirection::Up, PropertyId::NavUp, {true, true, true}},
        {NavDirection::Down, PropertyId::NavDown, {true, true, true}},
        {NavDirection::Right, PropertyId::NavRight, {false, false, true}},
        {NavDirection::Left, PropertyId::NavLeft, {true, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.direction));
        // A new radio for each direction keeps the settings of earlier cases out of the
        // comparison.
        Radio* radio = make_radio(3);
        radio->set_nav_manual(c.direction, "#elsewhere");
        EXPECT_EQ(nav_target(radio, c.id), "#elsewhere");
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(nav_target(option(radio, i), c.id) == "#elsewhere", c.options_reached[i]) << "option " << i;
        // This overwrites the "#elsewhere" stored just above, at the same options; the inner links
        // are again left alone.
        radio->set_nav_none(c.direction);
        EXPECT_TRUE(is_nav_none(radio, c.id));
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(is_nav_none(option(radio, i), c.id), c.options_reached[i]) << "option " << i;
    }
    Radio* empty = make_radio(0);
    empty->set_nav_none(NavDirection::Up);
    EXPECT_TRUE(is_nav_none(empty, PropertyId::NavUp));
}

TEST_F(RadioTest, FocusOnTheRowMovesToTheSelectedOptionAtTheNextPass) {
    Radio* radio = make_radio(3);
    // Index 1 differs from the initial selection 0, so the test can tell a move to the selected
    // option from a move to the first one.
    radio->set_index(1);
    std::vector<bool> focus_changes;
    radio->set_focus_callback([&](bool active) { focus_changes.push_back(active); });
    radio->focus();
    EXPECT_NE(focused(), radio->get_rml_element());
    update_pass();
    EXPECT_EQ(focused(), option(radio, 1)->get_rml_element());
    // The option's focus brings the row into the focus chain again; that redirect finds
    // the option focused already, and the focus settles there.
    update_pass();
    update_pass();
    EXPECT_EQ(focused(), option(radio, 1)->get_rml_element());
    // The row's loss (its own blur), its gain, and the option's gain reach the one callback.
    ASSERT_GE(focus_changes.size(), 3u);
    EXPECT_FALSE(focus_changes.front());
    EXPECT_TRUE(focus_changes.back());
}

TEST_F(RadioTest, AFocusedOptionPulsesOneStepPerPass) {
    Radio* radio = make_radio(2);
    RadioOption* second = option(radio, 1);
    // Focus entering the row goes to the selected option.
    radio->set_index(1);
    // The pulse colour depends on the clock, so the time is fixed before focus is given. At 0 ms
    // the text is (237, 212, 158) and at 375 ms it is (233, 176, 53); the slider test sees the
    // first colour again at 750 ms, which makes 375 ms the half period.
    clock.set(0ms);
    second->focus();
    EXPECT_EQ(colour(second, PropertyId::BorderTopColor), rgba(233, 176, 53, 244));
    update_pass();
    EXPECT_EQ(colour(second, PropertyId::Color), rgba(237, 212, 158, 255));
    clock.set(375ms);
    update_pass();
    EXPECT_EQ(colour(second, PropertyId::Color), rgba(233, 176, 53, 255));
    // Once focus has gone, the pass stops asking for more and the checked look returns.
    option(radio, 0)->focus();
    EXPECT_EQ(colour(second, PropertyId::Color), rgba(255, 255, 255, 255));
    // At 0 ms a pulse that was still running would paint (237, 212, 158), so white after this pass
    // shows that it has stopped.
    clock.set(0ms);
    update_pass();
    EXPECT_EQ(colour(second, PropertyId::Color), rgba(255, 255, 255, 255));
}

} // namespace
