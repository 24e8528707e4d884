#include "zorv/input/input_names.h"

#include <cstdlib>
#include <unordered_map>

#include "zorv/input/bindings.h"

namespace zorv::input {

namespace {

// UTF-8 of a code point of the Basic Multilingual Plane (every glyph here is one).
std::string utf8(char32_t code_point) {
    std::string out;
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
    return out;
}

// U+2427..U+243A are key-cap slots of the UI's prompt font, not standard characters.
std::unordered_map<int, std::string> build_scancode_texts() {
    std::unordered_map<int, std::string> map;
    for (int i = 0; i < 26; i++) { // A..Z: full-width capitals
        map[SDL_SCANCODE_A + i] = utf8(U'\uFF21' + i);
    }
    for (int i = 0; i < 9; i++) { // 1..9: full-width digits
        map[SDL_SCANCODE_1 + i] = utf8(U'\uFF11' + i);
    }
    map[SDL_SCANCODE_0] = utf8(U'\uFF10');
    for (int i = 0; i < 12; i++) { // F1..F12: circled numbers
        map[SDL_SCANCODE_F1 + i] = utf8(U'\u2460' + i);
    }
    map[SDL_SCANCODE_RIGHT] = utf8(U'\u23F5');
    map[SDL_SCANCODE_LEFT] = utf8(U'\u23F4');
    map[SDL_SCANCODE_DOWN] = utf8(U'\u23F7');
    map[SDL_SCANCODE_UP] = utf8(U'\u23F6');
    map[SDL_SCANCODE_RETURN] = utf8(U'\u242E');
    map[SDL_SCANCODE_ESCAPE] = utf8(U'\u242F');
    map[SDL_SCANCODE_BACKSPACE] = utf8(U'\u242D');
    map[SDL_SCANCODE_TAB] = utf8(U'\u242B');
    map[SDL_SCANCODE_SPACE] = utf8(U'\u243A');
    map[SDL_SCANCODE_CAPSLOCK] = utf8(U'\u242C');
    map[SDL_SCANCODE_PRINTSCREEN] = utf8(U'\u2430');
    map[SDL_SCANCODE_SCROLLLOCK] = utf8(U'\u2431');
    map[SDL_SCANCODE_PAUSE] = utf8(U'\u2432');
    map[SDL_SCANCODE_INSERT] = utf8(U'\u2434');
    map[SDL_SCANCODE_HOME] = utf8(U'\u2435');
    map[SDL_SCANCODE_PAGEUP] = utf8(U'\u2436');
    map[SDL_SCANCODE_DELETE] = utf8(U'\u2437');
    map[SDL_SCANCODE_END] = utf8(U'\u2438');
    map[SDL_SCANCODE_PAGEDOWN] = utf8(U'\u2439');
    map[SDL_SCANCODE_NUMLOCKCLEAR] = utf8(U'\u2433');
    map[SDL_SCANCODE_LSHIFT] = "L" + utf8(U'\u2429');
    map[SDL_SCANCODE_RSHIFT] = "R" + utf8(U'\u2429');
    return map;
}

const std::unordered_map<int, std::string> scancode_codepoints = build_scancode_texts();

// Indexed by SDL game-controller button; 0 where the button has no glyph.
constexpr char32_t button_glyphs[] = {
    U'\u21A7', // A
    U'\u21A6', // B
    U'\u21A4', // X
    U'\u21A5', // Y
    U'\u21FA', // Back
    U'\u21F9', // Guide
    U'\u21FB', // Start
    U'\u21BA', // left-stick press
    U'\u21BB', // right-stick press
    U'\u2198', // left shoulder
    U'\u2199', // right shoulder
    U'\u219F', // D-pad up
    U'\u21A1', // D-pad down
    U'\u219E', // D-pad left
    U'\u21A0', // D-pad right
    0,         // misc
    0,         // paddle 1
    0,         // paddle 2
    0,         // paddle 3
    0,         // paddle 4
    U'\u21E7', // touchpad
};

// Indexed by axis id magnitude - 1: {positive direction, negative direction}.
constexpr char32_t axis_glyphs[][2] = {
    {U'\u21C0', U'\u21BC'}, // left stick right / left
    {U'\u21C2', U'\u21BE'}, // left stick down / up
    {U'\u21C1', U'\u21BD'}, // right stick right / left
    {U'\u21C3', U'\u21BF'}, // right stick down / up
    {U'\u2196', U'\u21DC'}, // left trigger
    {U'\u2197', U'\u21DD'}, // right trigger
};

// Stored ids may hold any value, so the lookups take plain integers (a value outside
// an SDL enum's range must not be converted to it).
std::string keyboard_text(int scancode) {
    const auto found = scancode_codepoints.find(scancode);
    if (found != scancode_codepoints.end()) {
        return found->second;
    }
    return std::to_string(scancode);
}

std::string button_text(int button) {
    if (button >= 0 && button < static_cast<int>(std::size(button_glyphs)) && button_glyphs[button] != 0) {
        return utf8(button_glyphs[button]);
    }
    return "Button " + std::to_string(button);
}

} // namespace

std::string keyboard_input_to_string(SDL_Scancode scancode) { return keyboard_text(static_cast<int>(scancode)); }

std::string controller_button_to_string(SDL_GameControllerButton button) {
    return button_text(static_cast<int>(button));
}

std::string controller_axis_to_string(int axis_id) {
    const long long magnitude = std::llabs(static_cast<long long>(axis_id));
    if (magnitude >= 1 && magnitude <= static_cast<long long>(std::size(axis_glyphs))) {
        return utf8(axis_glyphs[magnitude - 1][axis_id > 0 ? 0 : 1]);
    }
    return "Axis " + std::to_string(magnitude - 1) + (axis_id > 0 ? "+" : "-");
}

std::string InputField::to_string() const {
    switch (input_type) {
    case static_cast<uint32_t>(InputType::None):
        return {};
    case static_cast<uint32_t>(InputType::Keyboard):
        return keyboard_text(input_id);
    case static_cast<uint32_t>(InputType::ControllerDigital):
        return button_text(input_id);
    case static_cast<uint32_t>(InputType::ControllerAnalog):
        return controller_axis_to_string(input_id);
    default: // a kind read from a file that no binding of ours produces
        return std::to_string(input_type) + "," + std::to_string(input_id);
    }
}

} // namespace zorv::input
