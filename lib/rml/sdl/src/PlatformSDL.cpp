/*
 * Serves the engine's requests for time, cursor shape, clipboard and text input through SDL, and
 * turns SDL's key, button and modifier values into the engine's own. The class keeps the counter
 * value read at construction, from which elapsed time is measured, and the cursors it has created
 * so far, which its destructor frees. The free functions at the end keep no state:
 * InputEventHandler calls them while translating an event and passes their results to the context.
 */
#include "rml/PlatformSDL.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace Rml {

// The start is kept in raw counter ticks; GetElapsedTime converts to seconds.
SystemInterface_SDL::SystemInterface_SDL() : start_counter_(SDL_GetPerformanceCounter()) {}

SystemInterface_SDL::~SystemInterface_SDL() {
    // Cursors that were never requested are still null and are skipped. Copying is deleted, so no
    // second object can free the same cursors.
    for (SDL_Cursor* cursor : {cursor_default_, cursor_pointer_, cursor_text_, cursor_move_})
        if (cursor != nullptr)
            SDL_FreeCursor(cursor);
}

double SystemInterface_SDL::GetElapsedTime() {
    const Uint64 frequency = SDL_GetPerformanceFrequency();
    // Guards the division below.
    if (frequency == 0)
        return 0.0;
    // The ticks are subtracted as integers first, so a large counter value loses no precision in
    // the conversion to double. With a frequency of 10,000,000, a difference of 25,000,000 ticks
    // gives 2.5 seconds.
    return static_cast<double>(SDL_GetPerformanceCounter() - start_counter_) / static_cast<double>(frequency);
}

void SystemInterface_SDL::SetMouseCursor(const String& cursor_name) {
    // Without the video subsystem the request is dropped, not remembered; the caller has to ask
    // again once video is up.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return;
    // Takes the member pointer by reference, so a created cursor is stored and reused by later
    // calls. If creation fails the member stays null and the next request tries again.
    auto get = [](SDL_Cursor*& cursor, SDL_SystemCursor kind) {
        if (cursor == nullptr)
            cursor = SDL_CreateSystemCursor(kind);
        return cursor;
    };
    // Names are compared exactly, case included: "Pointer" or an empty name gets the arrow.
    SDL_Cursor* cursor = nullptr;
    if (cursor_name == "pointer")
        cursor = get(cursor_pointer_, SDL_SYSTEM_CURSOR_HAND);
    else if (cursor_name == "text")
        cursor = get(cursor_text_, SDL_SYSTEM_CURSOR_IBEAM);
    else if (cursor_name == "move")
        cursor = get(cursor_move_, SDL_SYSTEM_CURSOR_SIZEALL);
    else
        cursor = get(cursor_default_, SDL_SYSTEM_CURSOR_ARROW);
    // Drivers without system cursors give none; the current cursor then stays.
    if (cursor != nullptr)
        SDL_SetCursor(cursor);
}

// SDL takes a C string, so text after an embedded null character is not copied. The result is
// ignored, so a failure goes unreported.
void SystemInterface_SDL::SetClipboardText(const String& text) { SDL_SetClipboardText(text.c_str()); }

void SystemInterface_SDL::GetClipboardText(String& text) {
    // SDL hands over an allocated copy that the caller must release.
    char* clipboard = SDL_GetClipboardText();
    // Assigning a null pointer to a string is undefined, hence the fallback to empty text.
    text = clipboard != nullptr ? clipboard : "";
    // Must follow the assignment, which copies the characters, and must be SDL_free because SDL
    // allocated the memory. Null is accepted.
    SDL_free(clipboard);
}

// Caret (10.4, 20.5) with line height 18.6 gives a rectangle at 10, 21 that is 1 wide and 19 high.
void SystemInterface_SDL::ActivateKeyboard(Vector2f caret_position, float line_height) {
    // The rectangle tells input methods where to put their candidate window.
    SDL_Rect rect{static_cast<int>(std::lround(caret_position.x)), static_cast<int>(std::lround(caret_position.y)), 1,
                  static_cast<int>(std::lround(line_height))};
    // Set before text input starts, so that the input method already knows the caret's place when
    // it opens.
    SDL_SetTextInputRect(&rect);
    SDL_StartTextInput();
}

// Ends SDL's text input events. The "\n" for Return still arrives, because InputEventHandler makes
// it from the key press.
void SystemInterface_SDL::DeactivateKeyboard() { SDL_StopTextInput(); }

} // namespace Rml

namespace RmlSDL {

namespace {

using namespace Rml::Input;

// SDL key codes and their key identifiers.
constexpr std::pair<SDL_Keycode, KeyIdentifier> kKeys[] = {
    {SDLK_UNKNOWN, KI_UNKNOWN},
    {SDLK_SPACE, KI_SPACE},
    {SDLK_0, KI_0},
    {SDLK_1, KI_1},
    {SDLK_2, KI_2},
    {SDLK_3, KI_3},
    {SDLK_4, KI_4},
    {SDLK_5, KI_5},
    {SDLK_6, KI_6},
    {SDLK_7, KI_7},
    {SDLK_8, KI_8},
    {SDLK_9, KI_9},
    {SDLK_a, KI_A},
    {SDLK_b, KI_B},
    {SDLK_c, KI_C},
    {SDLK_d, KI_D},
    {SDLK_e, KI_E},
    {SDLK_f, KI_F},
    {SDLK_g, KI_G},
    {SDLK_h, KI_H},
    {SDLK_i, KI_I},
    {SDLK_j, KI_J},
    {SDLK_k, KI_K},
    {SDLK_l, KI_L},
    {SDLK_m, KI_M},
    {SDLK_n, KI_N},
    {SDLK_o, KI_O},
    {SDLK_p, KI_P},
    {SDLK_q, KI_Q},
    {SDLK_r, KI_R},
    {SDLK_s, KI_S},
    {SDLK_t, KI_T},
    {SDLK_u, KI_U},
    {SDLK_v, KI_V},
    {SDLK_w, KI_W},
    {SDLK_x, KI_X},
    {SDLK_y, KI_Y},
    {SDLK_z, KI_Z},
    {SDLK_SEMICOLON, KI_OEM_1},
    {SDLK_COLON, KI_OEM_1},
    {SDLK_EQUALS, KI_OEM_PLUS},
    {SDLK_PLUS, KI_OEM_PLUS},
    {SDLK_COMMA, KI_OEM_COMMA},
    {SDLK_LESS, KI_OEM_COMMA},
    {SDLK_MINUS, KI_OEM_MINUS},
    {SDLK_UNDERSCORE, KI_OEM_MINUS},
    {SDLK_PERIOD, KI_OEM_PERIOD},
    {SDLK_GREATER, KI_OEM_PERIOD},
    {SDLK_SLASH, KI_OEM_2},
    {SDLK_QUESTION, KI_OEM_2},
    {SDLK_BACKQUOTE, KI_OEM_3},
    {SDLK_LEFTBRACKET, KI_OEM_4},
    {SDLK_BACKSLASH, KI_OEM_5},
    {SDLK_RIGHTBRACKET, KI_OEM_6},
    {SDLK_QUOTE, KI_OEM_7},
    {SDLK_QUOTEDBL, KI_OEM_7},
    {SDLK_KP_0, KI_NUMPAD0},
    {SDLK_KP_1, KI_NUMPAD1},
    {SDLK_KP_2, KI_NUMPAD2},
    {SDLK_KP_3, KI_NUMPAD3},
    {SDLK_KP_4, KI_NUMPAD4},
    {SDLK_KP_5, KI_NUMPAD5},
    {SDLK_KP_6, KI_NUMPAD6},
    {SDLK_KP_7, KI_NUMPAD7},
    {SDLK_KP_8, KI_NUMPAD8},
    {SDLK_KP_9, KI_NUMPAD9},
    {SDLK_KP_ENTER, KI_NUMPADENTER},
    {SDLK_KP_MULTIPLY, KI_MULTIPLY},
    {SDLK_KP_PLUS, KI_ADD},
    {SDLK_KP_MINUS, KI_SUBTRACT},
    {SDLK_KP_PERIOD, KI_DECIMAL},
    {SDLK_KP_DIVIDE, KI_DIVIDE},
    {SDLK_KP_EQUALS, KI_OEM_NEC_EQUAL},
    {SDLK_BACKSPACE, KI_BACK},
    {SDLK_TAB, KI_TAB},
    {SDLK_CLEAR, KI_CLEAR},
    {SDLK_RETURN, KI_RETURN},
    {SDLK_PAUSE, KI_PAUSE},
    {SDLK_CAPSLOCK, KI_CAPITAL},
    {SDLK_ESCAPE, KI_ESCAPE},
    {SDLK_PAGEUP, KI_PRIOR},
    {SDLK_PAGEDOWN, KI_NEXT},
    {SDLK_END, KI_END},
    {SDLK_HOME, KI_HOME},
    {SDLK_LEFT, KI_LEFT},
    {SDLK_UP, KI_UP},
    {SDLK_RIGHT, KI_RIGHT},
    {SDLK_DOWN, KI_DOWN},
    {SDLK_SELECT, KI_SELECT},
    {SDLK_EXECUTE, KI_EXECUTE},
    {SDLK_PRINTSCREEN, KI_SNAPSHOT},
    {SDLK_INSERT, KI_INSERT},
    {SDLK_DELETE, KI_DELETE},
    {SDLK_HELP, KI_HELP},
    {SDLK_APPLICATION, KI_APPS},
    {SDLK_POWER, KI_POWER},
    {SDLK_SLEEP, KI_SLEEP},
    {SDLK_F1, KI_F1},
    {SDLK_F2, KI_F2},
    {SDLK_F3, KI_F3},
    {SDLK_F4, KI_F4},
    {SDLK_F5, KI_F5},
    {SDLK_F6, KI_F6},
    {SDLK_F7, KI_F7},
    {SDLK_F8, KI_F8},
    {SDLK_F9, KI_F9},
    {SDLK_F10, KI_F10},
    {SDLK_F11, KI_F11},
    {SDLK_F12, KI_F12},
    {SDLK_F13, KI_F13},
    {SDLK_F14, KI_F14},
    {SDLK_F15, KI_F15},
    {SDLK_F16, KI_F16},
    {SDLK_F17, KI_F17},
    {SDLK_F18, KI_F18},
    {SDLK_F19, KI_F19},
    {SDLK_F20, KI_F20},
    {SDLK_F21, KI_F21},
    {SDLK_F22, KI_F22},
    {SDLK_F23, KI_F23},
    {SDLK_F24, KI_F24},
    {SDLK_NUMLOCKCLEAR, KI_NUMLOCK},
    {SDLK_SCROLLLOCK, KI_SCROLL},
    {SDLK_LSHIFT, KI_LSHIFT},
    {SDLK_RSHIFT, KI_RSHIFT},
    {SDLK_LCTRL, KI_LCONTROL},
    {SDLK_RCTRL, KI_RCONTROL},
    {SDLK_LALT, KI_LMENU},
    {SDLK_RALT, KI_RMENU},
    {SDLK_LGUI, KI_LMETA},
    {SDLK_RGUI, KI_RMETA},
    {SDLK_AC_BACK, KI_BROWSER_BACK},
    {SDLK_AC_FORWARD, KI_BROWSER_FORWARD},
    {SDLK_AC_REFRESH, KI_BROWSER_REFRESH},
    {SDLK_AC_STOP, KI_BROWSER_STOP},
    {SDLK_AC_SEARCH, KI_BROWSER_SEARCH},
    {SDLK_AC_BOOKMARKS, KI_BROWSER_FAVORITES},
    {SDLK_AC_HOME, KI_BROWSER_HOME},
    {SDLK_AUDIOMUTE, KI_VOLUME_MUTE},
    {SDLK_VOLUMEDOWN, KI_VOLUME_DOWN},
    {SDLK_VOLUMEUP, KI_VOLUME_UP},
    {SDLK_AUDIONEXT, KI_MEDIA_NEXT_TRACK},
    {SDLK_AUDIOPREV, KI_MEDIA_PREV_TRACK},
    {SDLK_AUDIOSTOP, KI_MEDIA_STOP},
    {SDLK_AUDIOPLAY, KI_MEDIA_PLAY_PAUSE},
    {SDLK_MAIL, KI_LAUNCH_MAIL},
    {SDLK_MEDIASELECT, KI_LAUNCH_MEDIA_SELECT},
    {SDLK_CRSEL, KI_CRSEL},
    {SDLK_EXSEL, KI_EXSEL},
};

} // namespace

Rml::Input::KeyIdentifier ConvertKey(int sdl_keycode) {
    // A linear search through the table. Several codes may share one identifier, as semicolon and
    // colon both give KI_OEM_1, so the mapping cannot be reversed.
    const auto* it =
        std::find_if(std::begin(kKeys), std::end(kKeys), [&](const auto& entry) { return entry.first == sdl_keycode; });
    return it != std::end(kKeys) ? it->second : KI_UNKNOWN;
}

int ConvertMouseButton(int sdl_button) {
    // SDL numbers the middle button before the right one, so subtracting one would swap them.
    // Extra buttons all become 3 and cannot be told apart afterwards.
    switch (sdl_button) {
    case SDL_BUTTON_LEFT:
        return 0;
    case SDL_BUTTON_RIGHT:
        return 1;
    case SDL_BUTTON_MIDDLE:
        return 2;
    default:
        return 3;
    }
}

int GetKeyModifierState() {
    const SDL_Keymod state = SDL_GetModState();
    int modifiers = 0;
    // The Ctrl, Shift, Alt and GUI masks each combine the left and right key bits.
    const std::pair<int, int> flags[] = {
        {KMOD_CTRL, KM_CTRL},     {KMOD_SHIFT, KM_SHIFT}, {KMOD_ALT, KM_ALT},           {KMOD_GUI, KM_META},
        {KMOD_CAPS, KM_CAPSLOCK}, {KMOD_NUM, KM_NUMLOCK}, {KMOD_SCROLL, KM_SCROLLLOCK},
    };
    // Testing for a nonzero overlap lets either side's key count; comparing with the whole mask
    // would need both held. Left Ctrl with Caps Lock on gives KM_CTRL | KM_CAPSLOCK.
    for (const auto& [sdl, rml] : flags)
        if ((state & sdl) != 0)
            modifiers |= rml;
    return modifiers;
}

} // namespace RmlSDL
