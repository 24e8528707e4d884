// The input pass on synthetic SDL events with an injected clock, and the focus helpers.
#include <rml/Context.h>
#include <rml/ElementDocument.h>

#include "ui_state_fixture.h"

namespace {

using namespace std::chrono_literals;
using recompui::ContextId;
using ui_state_test::world;

// Collects the key_identifier of every keydown that reaches it, in order of arrival, and -1 for an
// event without that parameter. The values are RmlUi's key identifiers, not SDL key codes, so
// tests go through presses_of to compare them.
class KeyRecorder final : public Rml::EventListener {
public:
    void ProcessEvent(Rml::Event& event) override { keys.push_back(event.GetParameter<int>("key_identifier", -1)); }
    std::vector<int> keys;
};

// SetUp makes the menu context but leaves it hidden. Each test shows it itself, after changing
// whatever flags or world state it needs first.
class UiInputTest : public ui_state_test::UiStateTest {
protected:
    void SetUp() override {
        ui_state_test::UiStateTest::SetUp();
        // Has to follow the base SetUp, which assigns a fresh World and would put this back to
        // false.
        world.game_started = true;
        menu = recompui::create_context();
        menu.set_captures_input(true);
        menu.set_captures_mouse(true);
        // Keydown events bubble, so a listener on the context's root hears keys sent to any
        // element below it.
        state().context->GetRootElement()->AddEventListener("keydown", &recorder);
    }
    void TearDown() override {
        // RmlUi keeps a plain pointer to the recorder, so it is taken off while the UI state still
        // exists; the base TearDown shuts the UI down.
        state().context->GetRootElement()->RemoveEventListener("keydown", &recorder);
        ui_state_test::UiStateTest::TearDown();
    }
    static void queue(const SDL_Event& event) { recompui::queue_event(event); }
    // Serves for presses and releases alike, since SDL describes both with the cbutton member. The
    // zeroed event leaves the remaining fields at 0.
    static SDL_Event button(Uint32 type, int which) {
        SDL_Event event{};
        event.type = type;
        event.cbutton.button = Uint8(which);
        return event;
    }
    // The value must fit SDL's signed 16-bit axis range, -32768 to 32767; the cast would wrap
    // anything beyond it.
    static SDL_Event axis(int which, int value) {
        SDL_Event event{};
        event.type = SDL_CONTROLLERAXISMOTION;
        event.caxis.axis = Uint8(which);
        event.caxis.value = Sint16(value);
        return event;
    }
    // Sets the absolute position only; the relative motion fields stay 0.
    static SDL_Event motion(int x, int y) {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.x = x;
        event.motion.y = y;
        return event;
    }
    // Fills in both codes, the physical scancode and the key symbol SDL derives from it, so that
    // the event looks like a real press.
    static SDL_Event key(SDL_Scancode scancode) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.scancode = scancode;
        event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
        return event;
    }
    // Converts the SDL key to the identifier the recorder stores, then counts over the whole test
    // so far, not only the last frame.
    size_t presses_of(int sdl_key) const {
        const int wanted = int(RmlSDL::ConvertKey(sdl_key));
        return size_t(std::count(recorder.keys.begin(), recorder.keys.end(), wanted));
    }

    ContextId menu;
    KeyRecorder recorder;
};

// One press event is queued, and the later presses come from the clock alone. The first repeat is
// due at 500 ms and the next ones at 550 and 600, so 499 and 520 add nothing.
TEST_F(UiInputTest, HeldDpadRepeatsAfterHalfASecondThenEvery50ms) {
    recompui::show_context(menu, "");
    queue(button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_DPAD_DOWN));
    struct Step {
        std::chrono::milliseconds at;
        size_t presses;
    } steps[] = {{0ms, 1}, {499ms, 1}, {500ms, 2}, {520ms, 2}, {550ms, 3}, {600ms, 4}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at.count());
        // Set as a time since the epoch, not added up, so each step's time counts from the first
        // frame at 0 ms.
        world.clock = std::chrono::system_clock::time_point{} + step.at;
        frame();
        EXPECT_EQ(presses_of(SDLK_DOWN), step.presses);
    }
    // The release and a jump of one second arrive in the same frame. The release has to win: the
    // repeat is long overdue by then, yet the count stays at 4.
    queue(button(SDL_CONTROLLERBUTTONUP, SDL_CONTROLLER_BUTTON_DPAD_DOWN));
    world.clock += 1s;
    frame();
    EXPECT_EQ(presses_of(SDLK_DOWN), 4u);
    EXPECT_EQ(recompui::detail::get_repeating_key(), 0);
}

// The stick has separate press and re-arm levels. 0.6 presses, 0.9 is still the same press, 0.3 is
// too far from rest to re-arm, 0.1 re-arms, and 0.7 presses again. The clock stands still
// throughout, so no timed repeat can add to the counts.
TEST_F(UiInputTest, StickPressesOnceAndReArmsAtRest) {
    recompui::show_context(menu, "");
    struct Step {
        int value;
        size_t presses;
    } steps[] = {{int(0.6 * 32768), 1},
                 {int(0.9 * 32768), 1},
                 {int(0.3 * 32768), 1},
                 {int(0.1 * 32768), 1},
                 {int(0.7 * 32768), 2}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.value);
        queue(axis(SDL_CONTROLLER_AXIS_LEFTX, step.value));
        frame();
        EXPECT_EQ(presses_of(SDLK_RIGHT), step.presses);
    }
}

TEST_F(UiInputTest, WithoutACapturingContextControllersPressNothing) {
    menu.set_captures_input(false);
    recompui::show_context(menu, "");
    queue(button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_DPAD_UP));
    // About 0.92 of full deflection, well past the 0.6 that presses in the stick test, so only the
    // missing capture can explain the silence.
    queue(axis(SDL_CONTROLLER_AXIS_LEFTY, 30000));
    frame();
    EXPECT_TRUE(recorder.keys.empty());
    EXPECT_EQ(recompui::detail::get_repeating_key(), 0);
}

TEST_F(UiInputTest, MouseCountsFrom100PixelsAndOnlyClicksWhileAControllerIsActive) {
    recompui::show_context(menu, "");
    // The first position reported, however far from the corner, is where the pointer
    // is, not a move.
    queue(motion(700, 500));
    frame();
    EXPECT_FALSE(state().mouse_is_active);
    queue(motion(0, 0));
    frame();
    ASSERT_TRUE(state().mouse_is_active) << "a move from there counts";
    // A key press ends the mouse's activity, so the next motions have to earn it back from (0, 0).
    queue(key(SDL_SCANCODE_A));
    frame();
    ASSERT_FALSE(state().mouse_is_active);
    queue(motion(99, 0));
    frame();
    EXPECT_FALSE(state().mouse_is_active) << "99 pixels do not count";
    // The distance is taken from (0, 0), not from the last report: sqrt(60² + 80²) is exactly 100,
    // while from (99, 0) it would be about 89 and would not count.
    queue(motion(60, 80));
    frame();
    EXPECT_TRUE(state().mouse_is_active) << "100 pixels do";
    EXPECT_TRUE(world.cursor.back());

    queue(button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_A));
    frame();
    EXPECT_TRUE(state().cont_is_active);
    EXPECT_FALSE(world.cursor.back());
    // More than 1000 pixels away from (60, 80), so distance is not what holds it back.
    queue(motion(900, 900));
    frame();
    EXPECT_FALSE(state().mouse_is_active) << "no motion counts while a controller is active";
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    queue(click);
    frame();
    EXPECT_TRUE(state().mouse_is_active);
    EXPECT_FALSE(state().cont_is_active);
}

TEST_F(UiInputTest, EscapeOpensTheConfigurationMenuOnce) {
    recompui::show_context(menu, "");
    const ContextId config = recompui::get_config_context_id();
    queue(key(SDL_SCANCODE_ESCAPE));
    // Both presses are handled in one frame, so the second meets a menu that the first has just
    // opened.
    queue(key(SDL_SCANCODE_ESCAPE));
    frame();
    EXPECT_TRUE(recompui::is_context_shown(config));
    queue(button(SDL_CONTROLLERBUTTONDOWN, world.toggle_menu_button));
    frame();
    size_t entries = 0;
    {
        // The list of shown contexts is shared UI state, so the lock is held while walking it and
        // released at the end of this block.
        recompui::detail::UiStateLock lock;
        for (const auto& details : recompui::detail::shown_contexts())
            entries += details.context == config ? 1 : 0;
    }
    EXPECT_EQ(entries, 1u);
    EXPECT_TRUE(world.boxes.empty());
}

TEST_F(UiInputTest, EscapeDoesNothingBeforeTheGameStarts) {
    world.game_started = false;
    recompui::show_context(menu, "");
    queue(key(SDL_SCANCODE_ESCAPE));
    frame();
    EXPECT_FALSE(recompui::is_context_shown(recompui::get_config_context_id()));
}

// A release must get through while input is disabled, or the held key would go on repeating with
// nothing left to stop it. The new press in the same frame is dropped.
TEST_F(UiInputTest, DisabledInputStillEndsARepeatButIgnoresKeys) {
    recompui::show_context(menu, "");
    queue(button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_DPAD_LEFT));
    frame();
    ASSERT_EQ(recompui::detail::get_repeating_key(), SDLK_LEFT);
    world.input_disabled = true;
    queue(button(SDL_CONTROLLERBUTTONUP, SDL_CONTROLLER_BUTTON_DPAD_LEFT));
    queue(button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_DPAD_RIGHT));
    frame();
    EXPECT_EQ(recompui::detail::get_repeating_key(), 0);
    EXPECT_EQ(presses_of(SDLK_RIGHT), 0u);
}

class UiFocusTest : public ui_state_test::UiStateTest {
protected:
    Rml::ElementDocument* load(const std::string& body) {
        // Elements have no tab index unless a style gives them one, so without this rule the
        // buttons and inputs could not take focus.
        document = state().context->LoadDocumentFromMemory("<rml><head><style>button, input { tab-index: auto; }"
                                                           "</style></head><body>" +
                                                           body + "</body></rml>");
        document->Show();
        return document;
    }
    // Owned by the RmlUi context and replaced by each load; a test that loads several bodies
    // unloads the old one first.
    Rml::ElementDocument* document = nullptr;
};

// A label naming itself has no target. Without a for attribute the search goes depth first, so the
// deeply nested i1 beats the later, shallower b1. An element that is not a label is its own
// target.
TEST_F(UiFocusTest, LabelTargets) {
    load("<label id='self' for='self'>x</label>"
         "<label id='named' for='b2'>y</label>"
         "<label id='nested'><span><div><input id='i1'/></div></span><button id='b1'/></label>"
         "<label id='empty'>z</label><button id='b2'/>");
    struct Case {
        const char* label;
        const char* target; // null: none
    } cases[] = {{"self", nullptr}, {"named", "b2"}, {"nested", "i1"}, {"empty", nullptr}, {"b1", "b1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Rml::Element* target = recompui::get_target(document, document->GetElementById(c.label));
        if (c.target == nullptr)
            EXPECT_EQ(target, nullptr);
        else
            EXPECT_EQ(target, document->GetElementById(c.target));
    }
}

TEST_F(UiFocusTest, AutofocusIsTheMarkedElementOrTheFirstInTabOrder) {
    load("<div>text only</div>");
    EXPECT_EQ(recompui::find_autofocus_element(document), nullptr);
    document->GetContext()->UnloadDocument(document);

    load("<button id='a'/><button id='b'/>");
    EXPECT_EQ(recompui::find_autofocus_element(document), document->GetElementById("a"));
    document->GetContext()->UnloadDocument(document);

    load("<button id='a'/><button id='b' autofocus='true'/>");
    EXPECT_EQ(recompui::find_autofocus_element(document), document->GetElementById("b"));
    // The unmarked button could take focus too, so it was the mark that chose b over the earlier
    // a.
    EXPECT_TRUE(recompui::can_focus(document->GetElementById("a")));
}

} // namespace
