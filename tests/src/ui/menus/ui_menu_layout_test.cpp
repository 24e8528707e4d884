// The menus as a user meets them: the real documents and style sheet laid out with the
// real fonts by the UI state's own frames (no GPU), input arriving as SDL events.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <rml/ElementFormControls.h>

#include "menus_fixture.h"
#include "zorv/input/options.h"

namespace {

using menus_test::MenusTest;
using recompui::ContextId;

struct Rect {
    float left, top, right, bottom;
    float centre_x() const { return (left + right) / 2; }
    float centre_y() const { return (top + bottom) / 2; }
    bool operator==(const Rect&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << "(" << r.left << ", " << r.top << ")-(" << r.right << ", " << r.bottom << ")";
}

// The border box.
Rect box(Rml::Element* e) {
    const float left = e->GetAbsoluteLeft();
    const float top = e->GetAbsoluteTop();
    return {left, top, left + e->GetOffsetWidth(), top + e->GetOffsetHeight()};
}

// The padding box, which a scrolling element clips its children to.
Rect client(Rml::Element* e) {
    const float left = e->GetAbsoluteLeft() + e->GetClientLeft();
    const float top = e->GetAbsoluteTop() + e->GetClientTop();
    return {left, top, left + e->GetClientWidth(), top + e->GetClientHeight()};
}

// Layout works in fractions of a pixel; half a pixel is rounding.
constexpr float slack = 0.5f;

bool inside(const Rect& inner, const Rect& outer) {
    return inner.left >= outer.left - slack && inner.right <= outer.right + slack && inner.top >= outer.top - slack &&
           inner.bottom <= outer.bottom + slack;
}

bool apart(const Rect& a, const Rect& b) {
    return a.right <= b.left + slack || b.right <= a.left + slack || a.bottom <= b.top + slack ||
           b.bottom <= a.top + slack;
}

// Drawn: displayed with all its ancestors, not hidden, not empty.
bool drawn(Rml::Element* e) {
    if (e->GetComputedValues().visibility() != Rml::Style::Visibility::Visible)
        return false;
    for (Rml::Element* a = e; a != nullptr; a = a->GetParentNode())
        if (a->GetComputedValues().display() == Rml::Style::Display::None)
            return false;
    return e->GetOffsetWidth() > 0 && e->GetOffsetHeight() > 0;
}

bool clips(Rml::Element* e) { return e->GetComputedValues().overflow_y() != Rml::Style::Overflow::Visible; }

void elements_under(Rml::Element* e, std::vector<Rml::Element*>& out) {
    for (int i = 0; i < e->GetNumChildren(); ++i) {
        Rml::Element* child = e->GetChild(i);
        if (child->IsText())
            continue;
        out.push_back(child);
        elements_under(child, out);
    }
}

std::string describe(Rml::Element* e) {
    std::string text = e->GetTagName();
    if (!e->GetId().empty())
        text += "#" + e->GetId();
    if (e->GetParentNode() != nullptr && !e->GetParentNode()->GetId().empty())
        text += " in #" + e->GetParentNode()->GetId();
    return text;
}

// What a user sees outside where it belongs: an element drawn outside `frame` (outside
// its scrolling panel's sides when it has one, where its top and bottom are clipped
// away as it scrolls), or a scrolling panel that reaches past the frame.
std::vector<std::string> strays(Rml::Element* frame) {
    std::vector<std::string> found;
    std::vector<Rml::Element*> all;
    elements_under(frame, all);
    const Rect outer = box(frame);
    for (Rml::Element* e : all) {
        if (!drawn(e))
            continue;
        Rml::Element* clip = nullptr;
        for (Rml::Element* a = e->GetParentNode(); a != frame && clip == nullptr; a = a->GetParentNode())
            if (clips(a))
                clip = a;
        const Rect r = box(e);
        bool ok = true;
        if (clip == nullptr) {
            ok = inside(r, outer);
        } else {
            const Rect c = client(clip);
            ok = r.left >= c.left - slack && r.right <= c.right + slack;
        }
        if (clips(e) && !inside(r, outer))
            ok = false;
        if (!ok) {
            std::ostringstream line;
            line << describe(e) << " at " << r;
            found.push_back(line.str());
        }
    }
    return found;
}

SDL_Event motion(int x, int y) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    return event;
}

// A key pressed and released (the key codes as SDL's default key map gives them).
void queue_key(SDL_Scancode scancode) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = scancode == SDL_SCANCODE_RETURN ? SDLK_RETURN : SDL_SCANCODE_TO_KEYCODE(scancode);
    recompui::queue_event(event);
    event.type = SDL_KEYUP;
    recompui::queue_event(event);
}

class MenuLayoutTest : public MenusTest {
protected:
    void SetUp() override {
        MenusTest::SetUp();
        // Keep the launcher out of the first frame's way.
        recompui::show_context(recompui::get_config_context_id(), "");
        frame();
    }
    Rml::Element* frame_element() { return config("window")->QuerySelector(".config__frame"); }
    Rml::Element* header() { return frame_element()->QuerySelector(".config__header"); }
    Rml::Element* footer() { return frame_element()->QuerySelector(".config__footer"); }
    void open_tab(int tab) {
        recompui::set_config_tab(static_cast<recompui::ConfigTab>(tab));
        frame();
    }
    // A press and release of the left button at the element's centre, in one frame.
    void click_at(Rml::Element* e) {
        const Rect r = box(e);
        recompui::queue_event(motion(int(r.centre_x()), int(r.centre_y())));
        SDL_Event press{};
        press.type = SDL_MOUSEBUTTONDOWN;
        press.button.button = SDL_BUTTON_LEFT;
        press.button.x = int(r.centre_x());
        press.button.y = int(r.centre_y());
        recompui::queue_event(press);
        SDL_Event release = press;
        release.type = SDL_MOUSEBUTTONUP;
        recompui::queue_event(release);
        frame();
    }
    void press(SDL_Scancode scancode) {
        queue_key(scancode);
        frame();
    }
    Rml::Element* focused() { return document(recompui::get_config_context_id())->GetFocusLeafNode(); }
};

TEST_F(MenuLayoutTest, EveryTabKeepsItsElementsInTheFrameAndTheHeaderAndFooterInPlace) {
    open_tab(0);
    const Rect header_box = box(header());
    const Rect footer_box = box(footer());
    const Rect tabs_box = box(recompui::get_child_by_tag(recompui::get_config_tabset(), "tabs"));
    const Rect frame_box = box(frame_element());
    ASSERT_GT(frame_box.bottom - frame_box.top, 0);
    // The footer stands at the frame's foot, inside its border.
    EXPECT_LE(footer_box.bottom, frame_box.bottom);
    EXPECT_GE(footer_box.bottom, frame_box.bottom - 4);
    for (int tab = 0; tab < 6; ++tab) {
        SCOPED_TRACE("tab " + std::to_string(tab));
        open_tab(tab);
        EXPECT_EQ(box(header()), header_box);
        EXPECT_EQ(box(footer()), footer_box);
        EXPECT_EQ(box(recompui::get_child_by_tag(recompui::get_config_tabset(), "tabs")), tabs_box);
        for (const std::string& stray : strays(frame_element()))
            ADD_FAILURE() << stray;
    }
}

TEST_F(MenuLayoutTest, TheChoicesOfARowArePillsApartAndTheCheckedOneIsFilled) {
    open_tab(0);
    Rml::ElementList rows;
    config("panel_general")->QuerySelectorAll(rows, ".pills");
    ASSERT_FALSE(rows.empty());
    for (Rml::Element* row : rows) {
        Rml::ElementList pills;
        row->QuerySelectorAll(pills, ".pill");
        ASSERT_GE(pills.size(), 2u);
        for (size_t i = 0; i < pills.size(); ++i) {
            EXPECT_GT(pills[i]->GetOffsetWidth(), 0);
            for (size_t j = i + 1; j < pills.size(); ++j)
                EXPECT_TRUE(apart(box(pills[i]), box(pills[j]))) << describe(pills[i]->QuerySelector("input"));
        }
    }

    // Targeting: the checked choice's background is not the other's, and follows a
    // click and a key.
    zorv::config::set_targeting_mode(zorv::config::TargetingMode::Switch);
    recompui::menus::dirty_all(recompui::menus::general_model_handle);
    frame();
    Rml::Element* switch_input = radio("targeting_mode", "Switch");
    Rml::Element* hold_input = radio("targeting_mode", "Hold");
    // The pill is the label that holds the radio.
    auto background = [](Rml::Element* e) { return e->GetParentNode()->GetComputedValues().background_color(); };
    auto checked_is = [&](Rml::Element* on, Rml::Element* off) {
        EXPECT_NE(background(on), background(off));
        EXPECT_EQ(background(on).alpha, 255) << "filled";
        EXPECT_LT(background(off).alpha, 128);
    };
    {
        SCOPED_TRACE("stored");
        checked_is(switch_input, hold_input);
    }
    click_at(hold_input->GetParentNode());
    EXPECT_EQ(zorv::config::get_targeting_mode(), zorv::config::TargetingMode::Hold);
    {
        SCOPED_TRACE("clicked");
        checked_is(hold_input, switch_input);
    }
    hold_input->Focus();
    press(SDL_SCANCODE_LEFT);
    EXPECT_EQ(zorv::config::get_targeting_mode(), zorv::config::TargetingMode::Switch);
    {
        SCOPED_TRACE("left key");
        checked_is(switch_input, hold_input);
        EXPECT_EQ(focused(), switch_input);
    }
    press(SDL_SCANCODE_RIGHT);
    EXPECT_EQ(zorv::config::get_targeting_mode(), zorv::config::TargetingMode::Hold);
    zorv::config::set_targeting_mode(zorv::config::TargetingMode::Switch);
}

TEST_F(MenuLayoutTest, TheSliderBarSitsAtTheValuesShareOfItsTrack) {
    open_tab(0);
    Rml::Element* range = config("rumble_strength_input");
    auto part = [&](const char* tag) -> Rml::Element* {
        for (int i = 0; i < range->GetNumChildren(true); ++i)
            if (range->GetChild(i)->GetTagName() == tag)
                return range->GetChild(i);
        return nullptr;
    };
    ASSERT_NE(part("sliderbar"), nullptr);
    for (int value : {0, 50, 100}) {
        SCOPED_TRACE(value);
        zorv::input::set_rumble_strength(value);
        recompui::menus::dirty_all(recompui::menus::general_model_handle);
        frame();
        const Rect track = box(part("slidertrack"));
        const Rect bar = box(part("sliderbar"));
        const float share = value / 100.0f;
        const float bar_width = bar.right - bar.left;
        ASSERT_GT(bar_width, 0);
        // The handle's centre runs from half a handle inside the track's start to half a
        // handle inside its end.
        EXPECT_NEAR(bar.centre_x(), track.left + bar_width / 2 + share * (track.right - track.left - bar_width), slack);
        EXPECT_TRUE(inside(bar, box(range))) << bar << " in " << box(range);
        EXPECT_NEAR(box(part("sliderprogress")).right, bar.centre_x(), 1.0f) << "filled up to the value";
        EXPECT_EQ(value_text("rumble_strength"), std::to_string(value));
    }
    zorv::input::set_rumble_strength(25);
}

TEST_F(MenuLayoutTest, FocusingTheLastControlsRowBringsItIntoThePanelsView) {
    open_tab(1);
    Rml::ElementList rows;
    config("panel_controls")->QuerySelectorAll(rows, ".controls__row");
    ASSERT_EQ(rows.size(), zorv::input::num_game_inputs);
    Rml::Element* panel = config("panel_controls");
    ASSERT_GT(panel->GetScrollHeight(), panel->GetClientHeight()) << "the rows need the panel to scroll";
    EXPECT_FALSE(inside(box(rows.back()), client(panel)));
    rows.back()->QuerySelector(".binding")->Focus();
    frame();
    EXPECT_TRUE(inside(box(rows.back()), client(panel))) << box(rows.back()) << " in " << client(panel);
    // Every row's cells side by side on one line: name, two slots, Clear, Reset.
    for (Rml::Element* row : rows) {
        ASSERT_NE(element_child(row, 4), nullptr);
        EXPECT_EQ(element_child(row, 5), nullptr);
        for (int i = 1; i < 5; ++i) {
            const Rect a = box(element_child(row, i - 1));
            const Rect b = box(element_child(row, i));
            EXPECT_LE(a.right, b.left + slack);
            EXPECT_NEAR(a.centre_y(), b.centre_y(), 1.0f);
        }
    }
}

// The first frames of a start: the window appears under the pointer, whose position
// the window system reports as a motion; then the keyboard opens the settings.
class FirstFramesTest : public MenusTest {
protected:
    void expect_first_focus(const char* first_button) {
        recompui::queue_event(motion(900, 500));
        frame();
        const ContextId launcher = recompui::get_launcher_context_id();
        ASSERT_TRUE(recompui::is_context_shown(launcher));
        Rml::ElementDocument* document = launcher.get_document();
        EXPECT_EQ(document->GetFocusLeafNode(), document->GetElementById(first_button));
        // Settings is the third button either way.
        for (int i = 0; i < 2; ++i) {
            queue_key(SDL_SCANCODE_DOWN);
            frame();
        }
        ASSERT_EQ(document->GetFocusLeafNode(), document->GetElementById("launcher__open-settings"));
        queue_key(SDL_SCANCODE_RETURN);
        frame();
        const ContextId config = recompui::get_config_context_id();
        ASSERT_TRUE(recompui::is_context_shown(config));
        EXPECT_EQ(config.get_document()->GetFocusLeafNode(),
                  config.get_document()->GetElementById("config__close-menu-button"));
    }
};

TEST_F(FirstFramesTest, WithoutARomSelectRomHasTheFocusAsTheLauncherFirstAppears) {
    expect_first_focus("launcher__select-rom");
}

class FirstFramesWithARomTest : public FirstFramesTest {
protected:
    FirstFramesWithARomTest() { rom_stored_at_start = true; }
};

TEST_F(FirstFramesWithARomTest, StartGameHasTheFocusAsTheLauncherFirstAppears) {
    ASSERT_TRUE(recompui::launcher_rom_valid());
    expect_first_focus("launcher__start-game");
}

TEST_F(MenusTest, WithThePromptOpenNothingOfTheLauncherShowsBesideItsPanel) {
    frame();
    click(launcher("launcher__select-rom"));
    ASSERT_TRUE(recompui::is_prompt_open());
    frame();
    Rml::Element* panel = recompui::get_prompt_cancel_button()->get_rml_element()->GetParentNode()->GetParentNode();
    const Rect panel_box = box(panel);
    ASSERT_GT(panel_box.bottom - panel_box.top, 0);
    std::vector<Rml::Element*> all;
    elements_under(document(recompui::get_launcher_context_id()), all);
    for (Rml::Element* e : all)
        if (drawn(e) && e->GetComputedValues().tab_index() == Rml::Style::TabIndex::Auto)
            EXPECT_TRUE(inside(box(e), panel_box)) << describe(e) << " at " << box(e) << " beside " << panel_box;

    // Closed, the launcher's buttons are there again.
    recompui::close_prompt();
    frame();
    EXPECT_TRUE(drawn(launcher("launcher__exit-game")));
}

} // namespace
