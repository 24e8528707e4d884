// The mods tab's entries on their own: what an entry reports when it gains or loses the
// focus, its hover, the pulse of the focused entry and the border colours of its states.
#include <chrono>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "elements/widget_fixture.h"
#include "recompui/ui_colors.h"
#include "recompui/ui_mod_menu.h"

namespace {

using namespace recompui;
using namespace std::chrono_literals;
using Rml::PropertyId;
using ui_test::colour;
using ui_test::rgba;

// Drives mod entries through dispatched events and direct style calls, then reads back the enabled
// styles and the resolved colours. Each entry is built under the root element with a callback that
// appends the reported position to a list in the fixture, so a test sees both how often an entry
// reported and for which mod. The pulse test also moves the fixture's clock, and has to run an
// update pass after each move before it reads the colour.
class ModEntryTest : public ui_test::WidgetTest {
protected:
    ModEntryButton* make_entry(uint32_t position) {
        auto* entry = context.create_element<ModEntryButton>(root(), position);
        entry->set_mod_selected_callback([this](uint32_t p) { selected.push_back(p); });
        return entry;
    }
    // The event goes through the underlying RmlUi element without parameters, and its listeners
    // have run by the time this returns, so tests can check the result on the next line.
    static void send(Element* element, const char* event) { element->get_rml_element()->DispatchEvent(event, {}); }
    std::vector<uint32_t> selected;
};

TEST_F(ModEntryTest, GainingAndLosingTheFocusBothSelectTheModAndTheViewFollowsTheFocus) {
    ModEntryButton* entry = make_entry(3);
    send(entry, "focus");
    EXPECT_EQ(selected, (std::vector<uint32_t>{3}));
    EXPECT_TRUE(entry->get_view()->is_style_enabled(focus_state));
    // Losing the focus (to the details panel) selects the same mod again.
    send(entry, "blur");
    EXPECT_EQ(selected, (std::vector<uint32_t>{3, 3}));
    EXPECT_FALSE(entry->get_view()->is_style_enabled(focus_state));
}

TEST_F(ModEntryTest, TheViewsHoverFollowsThePointerAndSelectsNothing) {
    ModEntryButton* entry = make_entry(1);
    send(entry, "mouseover");
    EXPECT_TRUE(entry->get_view()->is_style_enabled(hover_state));
    send(entry, "mouseout");
    EXPECT_FALSE(entry->get_view()->is_style_enabled(hover_state));
    EXPECT_TRUE(selected.empty());
}

TEST_F(ModEntryTest, TheFocusedEntrysTextPulsesOnePassAtATime) {
    ModEntryButton* entry = make_entry(0);
    ModEntryView* view = entry->get_view();
    clock.set(10s);
    send(entry, "focus");
    std::vector<Rml::Colourb> seen;
    for (const auto at : {10s + 100ms, 10s + 300ms}) {
        clock.set(at);
        update_pass();
        // The expected colour is computed after the pass but at the same clock time, so the two
        // agree only while the clock stands still between them.
        const Color expected = get_pulse_color(750);
        EXPECT_EQ(colour(view, PropertyId::Color), rgba(expected.r, expected.g, expected.b, expected.a));
        // An absent colour becomes transparent black, so two absent colours would compare equal
        // and fail the check after the loop.
        seen.push_back(colour(view, PropertyId::Color).value_or(rgba(0, 0, 0, 0)));
    }
    EXPECT_NE(seen[0], seen[1]) << "one step of the pulse per pass";
    send(entry, "blur");
    update_pass();
    EXPECT_EQ(colour(view, PropertyId::Color), rgba(242, 242, 242, 255)) << "the view's own text colour again";
}

TEST_F(ModEntryTest, TheBorderShowsCheckedHoveredBothAndFocused) {
    struct Case {
        const char* name;
        bool checked, hovered, focused;
        Rml::Colourb border;
    };
    // The combined state has a border of its own and is not a sum: checked gives alpha 160 and
    // hovered 64, yet both together give 255, not 224.
    const Case cases[] = {
        {"plain", false, false, false, rgba(242, 242, 242, 12)},
        {"checked", true, false, false, rgba(242, 242, 242, 160)},
        {"hovered", false, true, false, rgba(242, 242, 242, 64)},
        {"checked and hovered", true, true, false, rgba(242, 242, 242, 255)},
        {"focused", false, false, true, rgba(233, 176, 53, 244)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new entry, so no style carries over from the case before.
        ModEntryView* view = make_entry(0)->get_view();
        view->set_selected(c.checked);
        view->set_style_enabled(hover_state, c.hovered);
        view->set_focused(c.focused);
        EXPECT_EQ(colour(view, PropertyId::BorderLeftColor), c.border);
    }
}

} // namespace
