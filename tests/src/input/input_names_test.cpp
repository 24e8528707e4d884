// Display texts of bindings.
#include <gtest/gtest.h>

#include "zorv/input/bindings.h"
#include "zorv/input/input_names.h"

namespace {

using zorv::input::InputField;

TEST(InputNames, BindingTexts) {
    // Keys without a glyph show their number, buttons and axes a worded fallback, and an unknown
    // type the raw pair "type,id". Axis ids are one-based with the direction as sign: 9 is axis 8
    // and prints "Axis 8+", while 0 gives 0 - 1 = -1 and, not being positive, a minus: "Axis -1-".
    const struct {
        InputField field;
        const char* text;
    } rows[] = {
        {{}, ""},
        {InputField::key(225), "L\u2429"}, // Left Shift: B's first default
        {InputField::key(229), "R\u2429"},
        {InputField::key(27), "\uFF38"}, // X: B's second default
        {InputField::key(4), "\uFF21"},  // A
        {InputField::key(29), "\uFF3A"}, // Z
        {InputField::key(30), "\uFF11"}, // 1
        {InputField::key(38), "\uFF19"}, // 9
        {InputField::key(39), "\uFF10"}, // 0
        {InputField::key(58), "\u2460"}, // F1
        {InputField::key(69), "\u246B"}, // F12
        {InputField::key(79), "\u23F5"}, // right arrow
        {InputField::key(82), "\u23F6"}, // up arrow
        {InputField::key(44), "\u243A"}, // space
        {InputField::key(73), "\u2434"}, // Insert
        {InputField::key(83), "\u2433"}, // Num Lock
        {InputField::key(47), "47"},     // left bracket: no glyph
        {InputField::key(-3), "-3"},
        {InputField::key(100000), "100000"},
        {InputField::button(0), "\u21A7"},
        {InputField::button(1), "\u21A6"},
        {InputField::button(14), "\u21A0"},
        {InputField::button(15), "Button 15"},
        {InputField::button(19), "Button 19"},
        {InputField::button(20), "\u21E7"}, // touchpad
        {InputField::button(21), "Button 21"},
        {InputField::button(-1), "Button -1"},
        {InputField::axis(1), "\u21C0"},
        {InputField::axis(-1), "\u21BC"},
        {InputField::axis(-2), "\u21BE"},
        {InputField::axis(4), "\u21C3"},
        {InputField::axis(-4), "\u21BF"},
        {InputField::axis(5), "\u2196"},
        {InputField::axis(-6), "\u21DD"},
        {InputField::axis(0), "Axis -1-"},
        {InputField::axis(9), "Axis 8+"},
        {InputField::axis(-9), "Axis 8-"},
        {InputField{2, 5}, "2,5"},
        {InputField{7, -1}, "7,-1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.field.input_type << "," << row.field.input_id);
        EXPECT_EQ(row.field.to_string(), row.text);
    }
}

TEST(InputNames, EveryLetterDigitAndFunctionKeyHasAThreeByteGlyph) {
    // SDL numbers A to Z as 4 to 29 and the digits 1 to 9, then 0, as 30 to 39, so one loop covers
    // letters and digits.
    for (int scancode = SDL_SCANCODE_A; scancode <= SDL_SCANCODE_0; scancode++) {
        SCOPED_TRACE(scancode);
        // Code points from U+0800 to U+FFFF take three bytes in UTF-8. The numeric fallback has at
        // most two digits for these scancodes, up to 69 for F12, so a size of 3 tells a glyph from
        // a bare number.
        EXPECT_EQ(zorv::input::keyboard_input_to_string(static_cast<SDL_Scancode>(scancode)).size(), 3u);
    }
    for (int scancode = SDL_SCANCODE_F1; scancode <= SDL_SCANCODE_F12; scancode++) {
        SCOPED_TRACE(scancode);
        EXPECT_EQ(zorv::input::keyboard_input_to_string(static_cast<SDL_Scancode>(scancode)).size(), 3u);
    }
    EXPECT_EQ(zorv::input::controller_button_to_string(SDL_CONTROLLER_BUTTON_MISC1), "Button 15");
    // Takes the same signed one-based id as InputField::axis, so 6 is SDL axis 5, the right
    // trigger, in its positive direction.
    EXPECT_EQ(zorv::input::controller_axis_to_string(6), "\u2197");
}

} // namespace
