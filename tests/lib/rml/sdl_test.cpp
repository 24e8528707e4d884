// The SDL platform layer: key, button and modifier conversion, event translation
// (against a recording context) and the system interface on SDL's dummy video driver.
#include <rml/PlatformSDL.h>

#include "RmlTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Rml::Input;

// Rows written as plain numbers pin the numeric values of the key identifiers, so renumbering the
// enum fails here, while rows using KI_ names only check the pairing. The last three rows cover
// keycodes with no counterpart, including the negative one, which must give 0.
TEST(PlatformSDLTest, KeysConvertToKeyIdentifiers) {
    const struct {
        SDL_Keycode sdl;
        int expected;
    } cases[] = {
        {SDLK_LEFT, 90},
        {SDLK_UP, 91},
        {SDLK_RIGHT, 92},
        {SDLK_DOWN, 93},
        {SDLK_f, 17},
        {SDLK_ESCAPE, 81},
        {SDLK_RETURN, 72},
        {SDLK_TAB, 70},
        {SDLK_BACKSPACE, 69},
        {SDLK_SPACE, 1},
        {SDLK_0, 2},
        {SDLK_9, 11},
        {SDLK_a, 12},
        {SDLK_z, 37},
        {SDLK_F1, KI_F1},
        {SDLK_F8, KI_F8},
        {SDLK_F24, KI_F24},
        {SDLK_KP_ENTER, 61},
        {SDLK_KP_0, KI_NUMPAD0},
        {SDLK_DELETE, 99},
        {SDLK_PAGEUP, 86},
        {SDLK_PAGEDOWN, 87},
        {SDLK_HOME, 89},
        {SDLK_END, 88},
        {SDLK_LSHIFT, 138},
        {SDLK_RCTRL, 141},
        {SDLK_LALT, 142},
        {SDLK_LGUI, KI_LMETA},
        {SDLK_MINUS, KI_OEM_MINUS},
        {SDLK_UNKNOWN, 0},
        {SDLK_CUT, 0},
        {-1, 0},
    };
    // The trace adds the keycode to a failure message, since the expectation alone would not tell
    // which row broke.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sdl);
        EXPECT_EQ(static_cast<int>(RmlSDL::ConvertKey(c.sdl)), c.expected);
    }
}

// SDL numbers the middle button 2 and the right one 3, so the conversion is not a plain
// subtraction: right becomes 1 and middle stays 2. Both extra buttons share index 3.
TEST(PlatformSDLTest, MouseButtonsAndModifiersConvert) {
    const std::pair<int, int> buttons[] = {
        {SDL_BUTTON_LEFT, 0}, {SDL_BUTTON_RIGHT, 1}, {SDL_BUTTON_MIDDLE, 2}, {SDL_BUTTON_X1, 3}, {SDL_BUTTON_X2, 3}};
    for (const auto& [sdl, expected] : buttons) {
        SCOPED_TRACE(sdl);
        EXPECT_EQ(RmlSDL::ConvertMouseButton(sdl), expected);
    }
    // Left and right variants of a modifier collapse into one flag, and combined flags must all
    // survive, as in right Ctrl plus left Alt giving KM_CTRL | KM_ALT.
    const struct {
        int sdl;
        int expected;
    } modifiers[] = {
        {KMOD_NONE, 0},
        {KMOD_LSHIFT, KM_SHIFT},
        {KMOD_RCTRL | KMOD_LALT, KM_CTRL | KM_ALT},
        {KMOD_LGUI | KMOD_CAPS | KMOD_NUM | KMOD_SCROLL, KM_META | KM_CAPSLOCK | KM_NUMLOCK | KM_SCROLLLOCK},
    };
    for (const auto& m : modifiers) {
        SCOPED_TRACE(m.sdl);
        // GetKeyModifierState takes no argument and reads SDL's global state, so each row has to
        // be installed before the call.
        SDL_SetModState(static_cast<SDL_Keymod>(m.sdl));
        EXPECT_EQ(RmlSDL::GetKeyModifierState(), m.expected);
    }
    // The modifier state is global to the process and would leak into later tests.
    SDL_SetModState(KMOD_NONE);
}

// Records what the handler hands a context, as text.
struct RecordingContext {
    std::vector<std::string> calls;
    // Returned by every bool method below, so a test can choose what the handler sees; the two
    // void methods drop it.
    bool answer = true;
    bool Add(const std::string& call) {
        calls.push_back(call);
        return answer;
    }
    // The handler is called with this unrelated struct as well as with Rml::Context, so these
    // methods must keep the names and compatible parameters that it uses.
    bool ProcessMouseMove(int x, int y, int m) {
        return Add("move " + std::to_string(x) + "," + std::to_string(y) + " m" + std::to_string(m));
    }
    bool ProcessMouseButtonDown(int b, int m) { return Add("down " + std::to_string(b) + " m" + std::to_string(m)); }
    bool ProcessMouseButtonUp(int b, int m) { return Add("up " + std::to_string(b) + " m" + std::to_string(m)); }
    bool ProcessMouseWheel(float d, int m) {
        // The cast drops any fraction, so only whole wheel steps can be told apart in the log.
        return Add("wheel " + std::to_string(static_cast<int>(d)) + " m" + std::to_string(m));
    }
    bool ProcessKeyDown(KeyIdentifier k, int m) {
        return Add("keydown " + std::to_string(static_cast<int>(k)) + " m" + std::to_string(m));
    }
    bool ProcessKeyUp(KeyIdentifier k, int m) {
        return Add("keyup " + std::to_string(static_cast<int>(k)) + " m" + std::to_string(m));
    }
    bool ProcessTextInput(const Rml::String& text) { return Add("text [" + text + "]"); }
    void ProcessMouseLeave() { Add("leave"); }
    void SetDimensions(Rml::Vector2i d) { Add("size " + std::to_string(d.x) + "x" + std::to_string(d.y)); }
};

// Everything but type and keycode stays zero, including the event's own modifier field.
SDL_Event Key(Uint32 type, SDL_Keycode sym) {
    SDL_Event ev{};
    ev.type = type;
    ev.key.keysym.sym = sym;
    return ev;
}

TEST(PlatformSDLTest, EventsReachTheContext) {
    // Left Ctrl held is what puts "m1" in the expected strings below; it comes from the global
    // state, as the events carry no modifiers of their own.
    SDL_SetModState(KMOD_LCTRL);
    // Each event is paired with the complete, ordered list of calls it should cause; an empty list
    // means the context must not be touched.
    std::vector<std::pair<SDL_Event, std::vector<std::string>>> cases;
    SDL_Event ev{};
    ev.type = SDL_MOUSEMOTION;
    ev.motion.x = 12;
    ev.motion.y = 34;
    cases.push_back({ev, {"move 12,34 m1"}});
    // SDL_Event is a union, so it is cleared before switching to another member; otherwise the
    // motion data would show through in the button fields.
    ev = {};
    ev.type = SDL_MOUSEBUTTONDOWN;
    ev.button.button = SDL_BUTTON_RIGHT;
    cases.push_back({ev, {"down 1 m1"}});
    ev.type = SDL_MOUSEBUTTONUP;
    ev.button.button = SDL_BUTTON_LEFT;
    cases.push_back({ev, {"up 0 m1"}});
    ev = {};
    ev.type = SDL_MOUSEWHEEL;
    ev.wheel.y = 2; // away from the user: scrolls up
    cases.push_back({ev, {"wheel -2 m1"}});
    cases.push_back({Key(SDL_KEYDOWN, SDLK_LEFT), {"keydown 90 m1"}});
    // Return and keypad Enter yield two calls in this order, key first and then a newline as text,
    // because SDL sends no text event for them.
    cases.push_back({Key(SDL_KEYDOWN, SDLK_RETURN), {"keydown 72 m1", "text [\n]"}});
    cases.push_back({Key(SDL_KEYDOWN, SDLK_KP_ENTER), {"keydown 61 m1", "text [\n]"}});
    cases.push_back({Key(SDL_KEYUP, SDLK_ESCAPE), {"keyup 81 m1"}});
    ev = {};
    ev.type = SDL_TEXTINPUT;
    // Five bytes of UTF-8 for three characters, which must arrive unchanged. The "t" is not a hex
    // digit, so it ends the escape before it.
    SDL_strlcpy(ev.text.text, "\xC3\xA9t\xC3\xA9", sizeof(ev.text.text));
    cases.push_back({ev, {"text [\xC3\xA9t\xC3\xA9]"}});
    ev = {};
    ev.type = SDL_WINDOWEVENT;
    ev.window.event = SDL_WINDOWEVENT_LEAVE;
    cases.push_back({ev, {"leave"}});
    ev.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    ev.window.data1 = 1280;
    ev.window.data2 = 720;
    cases.push_back({ev, {"size 1280x720"}});
    // The size fields still hold 1280 and 720, so an empty result shows that the window event's
    // subtype decides, not its data.
    ev.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    cases.push_back({ev, {}});
    // Controller and user events are the application's business.
    ev = {};
    ev.type = SDL_CONTROLLERBUTTONDOWN;
    ev.cbutton.button = SDL_CONTROLLER_BUTTON_A;
    cases.push_back({ev, {}});
    ev = {};
    ev.type = SDL_CONTROLLERAXISMOTION;
    // Close to the axis maximum of 32767, so a dead zone cannot be the reason it is ignored.
    ev.caxis.value = 30000;
    cases.push_back({ev, {}});
    ev = {};
    ev.type = SDL_USEREVENT;
    cases.push_back({ev, {}});

    for (auto& [event, expected] : cases) {
        SCOPED_TRACE(event.type);
        // A fresh context per row keeps calls from one event out of the next comparison.
        RecordingContext context;
        // True is also expected for events that cause no call, so it means "not consumed" rather
        // than "handled".
        EXPECT_TRUE(RmlSDL::InputEventHandler(&context, event));
        EXPECT_EQ(context.calls, expected);
    }
    // The context's answer comes back; a missing context takes nothing.
    RecordingContext consuming;
    consuming.answer = false;
    SDL_Event down = Key(SDL_KEYDOWN, SDLK_UP);
    EXPECT_FALSE(RmlSDL::InputEventHandler(&consuming, down));
    // The cast gives the null pointer a context type, which a bare nullptr lacks.
    EXPECT_TRUE(RmlSDL::InputEventHandler(static_cast<RecordingContext*>(nullptr), down));
    SDL_SetModState(KMOD_NONE);
}

TEST(PlatformSDLTest, SystemInterfaceOnTheDummyVideoDriver) {
    Rml::SystemInterface_SDL system;
    // Without video, cursor changes are skipped.
    system.SetMouseCursor("pointer");
    // SDL picks its driver during video initialisation, so the hint has to come first.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        GTEST_SKIP() << "no SDL video: " << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("ui", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    system.SetWindow(window);
    // Nothing is asserted: the calls only have to survive empty, unknown and repeated names.
    for (const char* cursor : {"pointer", "text", "move", "", "unknown", "pointer"})
        system.SetMouseCursor(cursor);
    system.ActivateKeyboard({10.4f, 20.6f}, 18);
    EXPECT_TRUE(SDL_IsTextInputActive());
    system.DeactivateKeyboard();
    EXPECT_FALSE(SDL_IsTextInputActive());
    const double t0 = system.GetElapsedTime();
    const double t1 = system.GetElapsedTime();
    EXPECT_GE(t0, 0.0);
    // Two quick readings may be equal, so time only has to not run backwards.
    EXPECT_GE(t1, t0);
    // The clipboard's content is not known here, so the marker only proves that the call
    // overwrites its argument.
    Rml::String text = "stale";
    system.GetClipboardText(text);
    EXPECT_NE(text, "stale");
    if (window != nullptr)
        SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace

// The same translation drives the engine's own context: a click made of SDL events
// reaches the element under the pointer.
class ClickCounter final : public Rml::EventListener {
public:
    void ProcessEvent(Rml::Event&) override { ++clicks; }
    int clicks = 0;
};

TEST(PlatformSDLTest, EventsDriveARealContext) {
    rml_test::RecordingSystem system;
    Rml::SetSystemInterface(&system);
    ASSERT_TRUE(Rml::Initialise());
    Rml::Context* context = Rml::CreateContext("sdl", {640, 480});
    ASSERT_NE(context, nullptr);
    Rml::ElementDocument* doc = context->LoadDocumentFromMemory(
        "<rml><head><style>body { display: block; width: 640px; height: 480px; } "
        "div { display: block; position: absolute; left: 100px; top: 100px; width: 50px; height: 50px; }"
        "</style></head><body><div id=\"button\"/></body></rml>",
        "sdl.rml");
    ASSERT_NE(doc, nullptr);
    doc->Show();
    // Layout has to be computed before the pointer can hit anything; the div then covers 100 to
    // 150 on both axes.
    context->Update();
    // Declared outside the document and alive until after Rml::Shutdown, so the element never
    // holds a dangling listener.
    ClickCounter counter;
    doc->GetElementById("button")->AddEventListener(Rml::EventId::Click, &counter);

    SDL_Event ev{};
    ev.type = SDL_MOUSEMOTION;
    // The point 120,120 lies inside the div. The move must come first, because the button events
    // pass no position and act on the element already hovered.
    ev.motion.x = 120;
    ev.motion.y = 120;
    RmlSDL::InputEventHandler(context, ev);
    ev = {};
    ev.type = SDL_MOUSEBUTTONDOWN;
    ev.button.button = SDL_BUTTON_LEFT;
    RmlSDL::InputEventHandler(context, ev);
    // The button field keeps its left value from the press; the release over the same element
    // completes the click.
    ev.type = SDL_MOUSEBUTTONUP;
    RmlSDL::InputEventHandler(context, ev);
    EXPECT_EQ(counter.clicks, 1);

    Rml::Shutdown();
    // The system object is local to this test, so the global pointer is cleared once the library
    // no longer needs it.
    Rml::SetSystemInterface(nullptr);
}
