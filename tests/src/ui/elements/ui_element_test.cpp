/*
 * Tests how elements receive events and keep their styles, enabled state and children. Events are
 * dispatched on the engine's node and read back from the logs of RecordingElements, which covers
 * translation, bubbling and the choice of open context together. The event tests open the context
 * to build their elements and close it before dispatching, while the style and state tests keep
 * one open while they work. The fixture creates a new context for each test, and its aliases serve
 * to group the test names.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recompui/ui_context.h"
#include "recompui/ui_element.h"
#include "support/ui_fixture.h"

namespace {

using namespace recompui;
using Rml::PropertyId;
using ui_test::Opened;
using ui_test::RecordingElement;

// Fixture with one context, created after the base set-up and left closed. A test has to open it
// before it creates elements in it.
class ElementTest : public ui_test::UiTest {
protected:
    void SetUp() override {
        ui_test::UiTest::SetUp();
        context = create_context();
    }
    Element* root() { return context.get_root_element(); }
    ContextId context;
};

using ElementEvents = ElementTest;
using ElementStyles = ElementTest;
using ElementState = ElementTest;

// Who received what, in order.
struct Delivery {
    std::string who;
    Event event;
    // The context that was open while the handler ran, or the null id if there was none.
    ContextId open_context;
};

// Makes the element append what it receives to a log that several elements can share, so that the
// order between them can be checked. The handler holds a reference to the log, which must
// therefore outlive any event delivered to the element.
void record_into(std::vector<Delivery>& log, RecordingElement* element) {
    element->on_event = [&log, element](const Event& event) {
        log.push_back({element->name, event, current_context_or_none()});
    };
}

TEST_F(ElementEvents, AClickReachesTheTargetThenBubblesToItsListeningContainer) {
    const ContextId other = create_context();
    std::vector<Delivery> log;
    RecordingElement* container;
    RecordingElement* button;
    {
        Opened opened(context);
        container = context.create_element<RecordingElement>(root(), Events(EventType::Click), "container");
        button = context.create_element<RecordingElement>(container, Events(EventType::Click), "button", "button");
    }
    // Attached after creation, so the log starts with the click dispatched below.
    record_into(log, container);
    record_into(log, button);

    // Dispatched while another context is open: the handlers run in the element's own
    // context, and the caller's open context comes back afterwards.
    other.open();
    button->get_rml_element()->DispatchEvent("click", {{"mouse_x", 12.5f}, {"mouse_y", 40.0f}});
    EXPECT_EQ(current_context_or_none(), other);
    other.close();

    // One click gives two deliveries, the target's first and then the container's, because both
    // listen for clicks.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].who, "button");
    EXPECT_EQ(log[1].who, "container");
    for (const Delivery& d : log) {
        SCOPED_TRACE(d.who);
        // Both handlers saw the elements' own context, although the other one was open when the
        // click was sent.
        EXPECT_EQ(d.open_context, context);
        ASSERT_EQ(d.event.type, EventType::Click);
        EXPECT_EQ(std::get<EventClick>(d.event.variant).x, 12.5f);
        EXPECT_EQ(std::get<EventClick>(d.event.variant).y, 40.0f);
    }

    // With nothing open before, nothing is open after.
    button->get_rml_element()->DispatchEvent("click", {});
    EXPECT_EQ(current_context_or_none(), ContextId::null());
}

TEST_F(ElementEvents, FromAPlainSpanInsideClickBubblesButHoverDoesNot) {
    RecordingElement* container;
    Rml::Element* span;
    {
        Opened opened(context);
        container =
            context.create_element<RecordingElement>(root(), Events(EventType::Click, EventType::Hover), "container");
        // A plain engine node with no recompui element behind it, so events on it can reach a
        // handler just by bubbling. AppendChild takes ownership of the new node and returns a raw
        // pointer to it.
        span = container->get_rml_element()->AppendChild(context.get_document()->CreateElement("span"));
    }
    span->DispatchEvent("mouseover", {});
    span->DispatchEvent("click", {{"mouse_x", 3.0f}, {"mouse_y", 4.0f}});
    // Both events were sent, but just the click was logged: a hover whose target is some other
    // node is ignored by the container.
    ASSERT_EQ(container->log.size(), 1u);
    EXPECT_EQ(container->log[0].type, EventType::Click);

    // Now the container itself is the target, so both hover changes arrive and the log grows from
    // 1 to 3.
    container->get_rml_element()->DispatchEvent("mouseover", {});
    container->get_rml_element()->DispatchEvent("mouseout", {});
    ASSERT_EQ(container->log.size(), 3u);
    EXPECT_TRUE(std::get<EventHover>(container->log[1].variant).active);
    EXPECT_FALSE(std::get<EventHover>(container->log[2].variant).active);
}

TEST_F(ElementEvents, EngineEventsTranslateToTheirKinds) {
    RecordingElement* element;
    {
        Opened opened(context);
        const uint32_t all = Events(EventType::Click, EventType::Focus, EventType::Hover, EventType::Drag,
                                    EventType::Text, EventType::Navigate, EventType::MouseButton);
        // Listens for all the kinds in the mask, and is an input because the text case at the end
        // needs a value.
        element = context.create_element<RecordingElement>(root(), all, "element", "input");
    }
    const struct {
        const char* name;
        const char* event;
        // Coordinates that are left out read as 0: a drag start with just mouse_x 5 arrives as (5,
        // 0).
        Rml::Dictionary parameters;
        // An empty list means that the engine event must produce nothing at all.
        std::vector<Event> expected;
    } cases[] = {
        {"left press",
         "mousedown",
         {{"button", 0}, {"mouse_x", 1.0f}, {"mouse_y", 2.0f}},
         {Event::mousebutton_event(1, 2, 0, true)}},
        {"middle release", "mouseup", {{"button", 2}}, {Event::mousebutton_event(0, 0, 2, false)}},
        {"button 5 makes nothing", "mousedown", {{"button", 5}}, {}},
        {"no button makes nothing", "mouseup", {}, {}},
        {"left arrow", "keydown", {{"key_identifier", 90}}, {Event::navigate_event(NavDirection::Left)}},
        {"up arrow", "keydown", {{"key_identifier", 91}}, {Event::navigate_event(NavDirection::Up)}},
        {"right arrow", "keydown", {{"key_identifier", 92}}, {Event::navigate_event(NavDirection::Right)}},
        {"down arrow", "keydown", {{"key_identifier", 93}}, {Event::navigate_event(NavDirection::Down)}},
        {"return makes nothing", "keydown", {{"key_identifier", 72}}, {}},
        {"focus", "focus", {}, {Event::focus_event(true)}},
        {"blur", "blur", {}, {Event::focus_event(false)}},
        {"drag start", "dragstart", {{"mouse_x", 5.0f}}, {Event::drag_event(5, 0, DragPhase::Start)}},
        {"drag", "drag", {{"mouse_y", 6.0f}}, {Event::drag_event(0, 6, DragPhase::Move)}},
        {"drag end", "dragend", {}, {Event::drag_event(0, 0, DragPhase::End)}},
        {"change without a value makes nothing", "change", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        element->log.clear();
        // Without this a value left on the node would make the "change" row produce a text event.
        element->get_rml_element()->RemoveAttribute("value");
        element->get_rml_element()->DispatchEvent(c.event, c.parameters);
        // Has to be an ASSERT, because the loop below indexes the log with positions taken from
        // the expected list.
        ASSERT_EQ(element->log.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(element->log[i].type, c.expected[i].type);
            // The index tells which kind of event the variant holds. The fields are then compared
            // kind by kind, with std::get on the expected side relying on the two kinds being the
            // same.
            EXPECT_EQ(element->log[i].variant.index(), c.expected[i].variant.index());
            if (const auto* button = std::get_if<EventMouseButton>(&element->log[i].variant)) {
                const auto& want = std::get<EventMouseButton>(c.expected[i].variant);
                EXPECT_EQ(button->x, want.x);
                EXPECT_EQ(button->y, want.y);
                EXPECT_EQ(button->button, want.button);
                EXPECT_EQ(button->pressed, want.pressed);
            } else if (const auto* nav = std::get_if<EventNavigate>(&element->log[i].variant)) {
                EXPECT_EQ(nav->direction, std::get<EventNavigate>(c.expected[i].variant).direction);
            } else if (const auto* drag = std::get_if<EventDrag>(&element->log[i].variant)) {
                const auto& want = std::get<EventDrag>(c.expected[i].variant);
                EXPECT_EQ(drag->x, want.x);
                EXPECT_EQ(drag->y, want.y);
                EXPECT_EQ(drag->phase, want.phase);
            } else if (const auto* focus = std::get_if<EventFocus>(&element->log[i].variant)) {
                EXPECT_EQ(focus->active, std::get<EventFocus>(c.expected[i].variant).active);
            }
        }
    }

    element->log.clear();
    element->set_input_text("typed");
    EXPECT_EQ(element->get_input_text(), "typed");
    // The event carries no parameters, so "typed" has to come from the element's own value.
    element->get_rml_element()->DispatchEvent("change", {});
    // One entry in all, so setting the text does not send an event of its own.
    ASSERT_EQ(element->log.size(), 1u);
    EXPECT_EQ(std::get<EventText>(element->log[0].variant).text, "typed");
}

TEST_F(ElementEvents, OnlyTheTargetGetsFocusAndDragBoundaries) {
    RecordingElement* parent;
    RecordingElement* child;
    {
        Opened opened(context);
        const uint32_t kinds = Events(EventType::Focus, EventType::Drag, EventType::Hover);
        // The parent listens for the same kinds as the child, so an empty parent log means that
        // the events were held back and not merely unheard.
        parent = context.create_element<RecordingElement>(root(), kinds, "parent");
        child = context.create_element<RecordingElement>(parent, kinds, "child");
    }
    for (const char* event : {"focus", "blur", "dragstart", "dragend", "mouseover", "mouseout"})
        child->get_rml_element()->DispatchEvent(event, {});
    // All six events sent to the child are delivered to it and none to the parent.
    EXPECT_EQ(child->log.size(), 6u);
    EXPECT_TRUE(parent->log.empty());
    // A plain drag move does bubble, unlike the start and end of a drag.
    child->get_rml_element()->DispatchEvent("drag", {});
    EXPECT_EQ(parent->count(EventType::Drag), 1);
}

TEST_F(ElementEvents, QueueUpdateWithNoOpenContextDoesNothing) {
    RecordingElement* element;
    {
        Opened opened(context);
        element = context.create_element<RecordingElement>(root(), 0u, "element");
    }
    // No context is open here, so the request has nowhere to go and must be dropped without
    // failing.
    element->queue_update();
    Opened opened(context);
    context.process_updates();
    // The second pass must deliver nothing more: one Update is expected over both.
    context.process_updates();
    EXPECT_EQ(element->count(EventType::Update), 1);
}

TEST_F(ElementStyles, AStyleUnderSeveralNamesAppliesOnlyWhileAllAreEnabled) {
    Opened opened(context);
    Element* element = context.create_element<Element>(root());
    element->set_background_color({255, 0, 0, 255});
    Style* both = context.create_style();
    both->set_background_color({0, 0, 255, 255});
    // Naming two states ties the style to their combination, so it applies while both are enabled
    // and not for either one alone.
    element->add_style(both, {"hover", "disabled"});
    // The blue channel tells the two colours apart: 0 is the element's own red and 255 is the
    // style's blue. The property is read afresh on each call.
    const auto background = [&] {
        return element->get_rml_element()->GetLocalProperty(PropertyId::BackgroundColor)->Get<Rml::Colourb>().blue;
    };

    element->set_style_enabled("hover", true);
    EXPECT_EQ(background(), 0);
    element->set_style_enabled("disabled", true);
    EXPECT_EQ(background(), 255);
    element->set_style_enabled("hover", false);
    EXPECT_EQ(background(), 0); // the element's own value comes back

    // The set holds a name once: two enables and one disable leave it disabled.
    element->set_style_enabled("hover", true);
    element->set_style_enabled("hover", true);
    element->set_style_enabled("hover", false);
    EXPECT_FALSE(element->is_style_enabled("hover"));
    EXPECT_TRUE(element->is_style_enabled("disabled"));
}

TEST_F(ElementStyles, AStyleAddedUnderAnEnabledNameWaitsForTheNextApply) {
    Opened opened(context);
    Element* element = context.create_element<Element>(root());
    // The name is enabled before any style is registered under it, and the set of enabled names
    // remembers it.
    element->set_style_enabled("focus", true);
    Style* focus = context.create_style();
    focus->set_opacity(0.5f);
    element->add_style(focus, "focus");
    // Adding a style does not apply it, even though its name is already enabled. Code that adds
    // one late has to call apply_styles itself.
    EXPECT_EQ(element->get_rml_element()->GetLocalProperty(PropertyId::Opacity), nullptr);
    element->apply_styles();
    ASSERT_NE(element->get_rml_element()->GetLocalProperty(PropertyId::Opacity), nullptr);
    EXPECT_EQ(element->get_rml_element()->GetLocalProperty(PropertyId::Opacity)->Get<float>(), 0.5f);
}

TEST_F(ElementStyles, ApplyingSetsOnlyWhatDiffersFromTheLocalValue) {
    // The sheet has to be in place before the context is created, since the context gets its
    // styles at that point.
    init_styling(write_file("recomp.rcss", "div { width: 10px; height: 10px; }"));
    const ContextId styled = create_context();
    // Pointed at a missing file once the context exists, so that contexts created later do not
    // pick up this sheet.
    init_styling("/nonexistent/recomp.rcss");
    Opened opened(styled);
    Element* element = styled.create_element<Element>(styled.get_root_element());
    Style* same_and_different = styled.create_style();
    same_and_different->set_width(10.0f, Unit::Px);
    // The width repeats the sheet's 10px while the height changes it from 10px to 20px, so one
    // property should be skipped and the other set.
    same_and_different->set_height(20.0f, Unit::Px);
    // The sheet's rules match at the next style update.
    styled.get_document()->UpdateStyle();
    element->apply_style(same_and_different);
    // Looks at the inline properties alone, because a lookup that included the sheet would find a
    // width either way.
    const Rml::PropertyDictionary& inline_properties = element->get_rml_element()->GetInlineProperties();
    EXPECT_EQ(inline_properties.GetProperty(PropertyId::Width), nullptr);
    ASSERT_NE(inline_properties.GetProperty(PropertyId::Height), nullptr);
    EXPECT_EQ(inline_properties.GetProperty(PropertyId::Height)->Get<float>(), 20.0f);
}

TEST_F(ElementStyles, ANewElementIsABorderBoxBlockAndNavTargetsKeepTheirId) {
    Opened opened(context);
    Element* target = context.create_element<Element>(root());
    Element* element = context.create_element<Element>(root());
    EXPECT_EQ(element->get_rml_element()->GetLocalProperty(PropertyId::Display)->Get<int>(), 1);
    EXPECT_EQ(element->get_rml_element()->GetLocalProperty(PropertyId::BoxSizing)->Get<int>(), 1);
    EXPECT_TRUE(element->is_element());

    // Navigation is stored as the target's id in text form, taken at the time of this call. The
    // later rename does not update it, so an id has to be set before set_nav is called.
    element->set_nav(NavDirection::Down, target);
    target->set_id("renamed");
    const Rml::Property* nav = element->get_rml_element()->GetLocalProperty(PropertyId::NavDown);
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(nav->Get<Rml::String>(), "#Element-1048576");

    element->enable_focus();
    // Enabling focus sets the tab index and also the navigation properties, of which the left one
    // is checked.
    EXPECT_EQ(element->get_rml_element()->GetLocalProperty(PropertyId::TabIndex)->Get<int>(), 1);
    EXPECT_EQ(element->get_rml_element()->GetLocalProperty(PropertyId::NavLeft)->Get<int>(), 1);
}

TEST_F(ElementState, DisablingSkipsChildrenThatAreAlreadyDisabled) {
    Opened opened(context);
    const uint32_t enable = Events(EventType::Enable);
    auto* parent = context.create_element<RecordingElement>(root(), enable, "parent");
    auto* own_disabled = context.create_element<RecordingElement>(parent, enable, "own");
    auto* follower = context.create_element<RecordingElement>(parent, enable, "follower");
    // Disables this child in its own right, before the parent changes, which sends it one event.
    own_disabled->set_enabled(false);
    ASSERT_EQ(own_disabled->count(EventType::Enable), 1);
    // Cleared so that any later entry could come only from the parent's changes.
    own_disabled->log.clear();

    parent->set_enabled(false);
    EXPECT_EQ(parent->count(EventType::Enable), 1);
    EXPECT_FALSE(std::get<EventEnable>(parent->log.back().variant).active);
    // It was disabled already, so the parent's change made no difference to it and it gets no
    // event.
    EXPECT_TRUE(own_disabled->log.empty());
    // The follower has no setting of its own against it and is disabled through its parent, so it
    // does get the event.
    ASSERT_EQ(follower->count(EventType::Enable), 1);
    EXPECT_TRUE(follower->get_rml_element()->GetAttribute<bool>("disabled", false));
    EXPECT_FALSE(follower->is_enabled());

    // Re-enabling itself under a disabled parent changes nothing.
    follower->set_enabled(true);
    EXPECT_EQ(follower->count(EventType::Enable), 1);
    EXPECT_FALSE(follower->is_enabled());

    parent->set_enabled(true);
    // Its own disabled setting outlives the parent's, so enabling the parent does not bring it
    // back.
    EXPECT_FALSE(own_disabled->is_enabled());
    EXPECT_TRUE(own_disabled->log.empty());
    // One event when the parent was disabled and one when it was enabled. The follower's own
    // set_enabled call in between added none.
    ASSERT_EQ(follower->count(EventType::Enable), 2);
    EXPECT_TRUE(std::get<EventEnable>(follower->log.back().variant).active);
    // Enabling writes false to the attribute and does not remove it, so its mere presence does not
    // mean disabled. The default of true below proves that the false is really stored.
    EXPECT_TRUE(follower->get_rml_element()->HasAttribute("disabled"));
    EXPECT_FALSE(follower->get_rml_element()->GetAttribute<bool>("disabled", true));
}

TEST_F(ElementState, RemovingAndClearingChildrenDestroysThem) {
    Opened opened(context);
    Element* parent = context.create_element<Element>(root());
    Element* first = context.create_element<Element>(parent);
    // A grandchild goes along with its parent when that is removed. It is not among the 2 children
    // counted below.
    context.create_element<Element>(first);
    context.create_element<Element>(parent);
    // Copied before the removal, which destroys the element and leaves the pointer unusable.
    const ResourceId first_id = first->resource_id;
    EXPECT_EQ(parent->get_rml_element()->GetNumChildren(), 2);
    EXPECT_TRUE(parent->remove_child(first_id));
    // Removing the same id again finds no child and returns false.
    EXPECT_FALSE(parent->remove_child(first_id));
    EXPECT_EQ(parent->get_rml_element()->GetNumChildren(), 1);
    parent->clear_children();
    EXPECT_EQ(parent->get_rml_element()->GetNumChildren(), 0);
    EXPECT_TRUE(parent->get_children().empty());
}

// The characters that matter to markup become entities and a newline becomes a line break tag,
// while single quotes and an empty string come out unchanged.
TEST(ElementText, EscapeRml) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a<b>&\"\nc", "a&lt;b&gt;&amp;&quot;<br/>c"},
        {"", ""},
        {"plain 'text' stays", "plain 'text' stays"},
        {"\n\n", "<br/><br/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(escape_rml(c.in), c.out);
    }
    // A button number in range is passed through, and one outside it, whether below or above,
    // becomes 3.
    EXPECT_EQ(convert_rml_mouse_button(1), 1);
    EXPECT_EQ(convert_rml_mouse_button(-1), 3);
    EXPECT_EQ(convert_rml_mouse_button(7), 3);
}

// An element that reports a fixed value. The typed getters convert whatever get_element_value
// returns, so overriding it lets a test feed them any form directly.
class Valued : public Element {
public:
    Valued(Element* parent, ElementValue v) : Element(parent), value(v) {}
    ElementValue get_element_value() override { return value; }
    ElementValue value;
};

TEST_F(ElementState, InputValuesConvertBetweenTheirForms) {
    Opened opened(context);
    // Conversion to u32 drops the fraction and then holds the result within range: 2.9 gives 2,
    // -1.5 gives 0 and 1e12 gives 4294967295. The float and double forms keep the sign and the
    // fraction, and a missing value reads as 0 in all three.
    const struct {
        const char* name;
        ElementValue value;
        uint32_t u32;
        float f;
        double d;
    } cases[] = {
        {"u32", uint32_t{7}, 7, 7.0f, 7.0},
        {"float truncates", 2.9f, 2, 2.9f, static_cast<double>(2.9f)},
        {"double truncates", 3.99, 3, static_cast<float>(3.99), 3.99},
        {"no value", std::monostate{}, 0, 0.0f, 0.0},
        {"negative holds at 0", -1.5, 0, -1.5f, -1.5},
        {"beyond u32 holds at its top", 1e12, std::numeric_limits<uint32_t>::max(), 1e12f, 1e12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* element = context.create_element<Valued>(root(), c.value);
        EXPECT_EQ(element->get_input_value_u32(), c.u32);
        EXPECT_EQ(element->get_input_value_float(), c.f);
        EXPECT_EQ(element->get_input_value_double(), c.d);
    }
    // Kept out of the table because NaN never equals itself, so the float and double checks there
    // would fail. As a u32 it has to read 0.
    auto* nan = context.create_element<Valued>(root(), std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(nan->get_input_value_u32(), 0u);
}

} // namespace
