// Bindable inputs, binding tables and defaults, and the console controller state
// read from the keyboard snapshot and virtual controllers.
#include <array>

#include "input_fixture.h"

namespace {

using input_test::InputTest;
using input_test::VirtualPad;
using zorv::input::GameInput;
using zorv::input::InputDevice;
using zorv::input::InputField;

// Console stick value at full deflection under the default options: the range is a percentage, so
// 66 gives 0.66.
constexpr float default_range = 0.66f;

// An unknown name gives COUNT, which doubles as the "not found" answer. The match is exact in case
// and length: "Start" and "START_" both fail although START exists.
TEST(InputTable, EnumNamesRoundTripAndMatchExactly) {
    ASSERT_EQ(zorv::input::get_num_inputs(), 21u);
    for (size_t i = 0; i < zorv::input::get_num_inputs(); i++) {
        const auto input = static_cast<GameInput>(i);
        SCOPED_TRACE(zorv::input::get_input_enum_name(input));
        EXPECT_EQ(zorv::input::get_input_from_enum_name(zorv::input::get_input_enum_name(input)), input);
    }
    for (const char* text : {"a", "", "A ", "START_", "Start", "COUNT"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(zorv::input::get_input_from_enum_name(text), GameInput::COUNT);
    }
    // The display name is for people and may differ wholly from the enum name, as with "Down" and
    // "Y_AXIS_NEG". Only the enum name is looked up again above.
    const struct {
        GameInput input;
        const char* display;
        const char* enum_name;
    } rows[] = {
        {GameInput::A, "A Button", "A"},
        {GameInput::Z, "Z Trigger", "Z"},
        {GameInput::DPAD_RIGHT, "DPad Right", "DPAD_RIGHT"},
        {GameInput::Y_AXIS_NEG, "Down", "Y_AXIS_NEG"},
        {GameInput::X_AXIS_NEG, "Left", "X_AXIS_NEG"},
        {GameInput::ACCEPT_MENU, "Accept (Menu)", "ACCEPT_MENU"},
        {GameInput::APPLY_MENU, "Apply (Menu)", "APPLY_MENU"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.enum_name);
        EXPECT_EQ(zorv::input::get_input_name(row.input), row.display);
        EXPECT_EQ(zorv::input::get_input_enum_name(row.input), row.enum_name);
    }
}

// Each value is tested against the bits gathered so far, so two inputs sharing a bit fail at the
// second one. The union 0xFF3F has 14 bits set and leaves 0x0040 and 0x0080 unused.
TEST(InputTable, ButtonBitsAreDistinctAndCoverTheConsoleWord) {
    uint16_t all = 0;
    for (uint16_t bit : zorv::input::n64_button_values) {
        EXPECT_EQ(all & bit, 0) << std::hex << bit;
        all |= bit;
    }
    EXPECT_EQ(all, 0xFF3F);
    EXPECT_EQ(zorv::input::n64_button_values[static_cast<size_t>(GameInput::C_LEFT)], 0x0002);
    EXPECT_EQ(zorv::input::n64_button_values[static_cast<size_t>(GameInput::DPAD_UP)], 0x0800);
}

// The id fills the upper 32 bits in two's complement, so -3 becomes 0xFFFFFFFD, and the type 4
// fills the lower half. Unpacking must bring the sign back. An empty field packs to 0.
TEST(InputTable, FieldPacksTypeLowAndIdHigh) {
    const InputField field = InputField::axis(-3);
    EXPECT_EQ(field.pack(), 0xFFFFFFFD'00000004ull);
    EXPECT_EQ(InputField::unpack(field.pack()), field);
    EXPECT_EQ(InputField{}.pack(), 0u);
}

// COUNT is one past the last input. Unlike a slot that is out of range, which reads as empty, a
// bad input ends the process.
TEST(InputTableDeath, InputOutOfRangeEndsTheProcess) {
    EXPECT_DEATH((void)zorv::input::get_input_binding(GameInput::COUNT, 0, InputDevice::Keyboard), "out of range");
}

// The binding tables are shared by the whole process, hence the reset at the start. The later
// steps build on the earlier ones, so their order matters.
TEST(Bindings, SlotsDevicesAndAssignment) {
    zorv::config::reset_input_bindings();
    // Slots beyond the two read empty and ignore writes.
    zorv::input::set_input_binding(GameInput::A, 2, InputDevice::Keyboard, InputField::key(5));
    EXPECT_EQ(zorv::input::get_input_binding(GameInput::A, 2, InputDevice::Keyboard), InputField{});
    EXPECT_EQ(zorv::input::get_input_binding(GameInput::A, 0, InputDevice::Keyboard), InputField::key(44));
    // Any device other than the controller is the keyboard.
    zorv::input::set_input_binding(GameInput::L, 1, InputDevice::COUNT, InputField::key(9));
    EXPECT_EQ(zorv::input::get_input_binding(GameInput::L, 1, InputDevice::Keyboard), InputField::key(9));
    EXPECT_EQ(zorv::input::get_input_binding(GameInput::L, 1, InputDevice::Controller), InputField{});

    // assign_mapping() writes only as many slots as it is given: one field replaces slot 0 and
    // leaves 27 in slot 1, and an empty list changes nothing. assign_mapping_complete() also
    // clears the slots the list doesn't reach.
    const std::array one = {InputField::key(30)};
    zorv::config::assign_mapping(InputDevice::Keyboard, GameInput::B, one);
    EXPECT_EQ(zorv::input::get_input_binding(GameInput::B, 0, InputDevice::Keyboard), InputField::key(30));
    EXPECT_EQ(zorv::input::get_input_binding(GameInput::B, 1, InputDevice::Keyboard), InputField::key(27));
    zorv::config::assign_mapping(InputDevice::Keyboard, GameInput::B, {});
    EXPECT_EQ(zorv::input::get_input_binding(GameInput::B, 0, InputDevice::Keyboard), InputField::key(30));
    zorv::config::assign_mapping_complete(InputDevice::Keyboard, GameInput::B, one);
    EXPECT_EQ(zorv::input::get_input_binding(GameInput::B, 1, InputDevice::Keyboard), InputField{});

    // A single reset restores both slots of that input, 225 and 27, including the one emptied just
    // above.
    zorv::config::reset_single_input_binding(InputDevice::Keyboard, GameInput::B);
    EXPECT_EQ(zorv::input::get_input_binding(GameInput::B, 0, InputDevice::Keyboard), InputField::key(225));
    EXPECT_EQ(zorv::input::get_input_binding(GameInput::B, 1, InputDevice::Keyboard), InputField::key(27));
    // A has no second default key, so its reset must clear slot 1 and not merely write the
    // defaults that exist.
    zorv::input::set_input_binding(GameInput::A, 1, InputDevice::Keyboard, InputField::key(5));
    zorv::config::reset_single_input_binding(InputDevice::Keyboard, GameInput::A);
    EXPECT_EQ(zorv::input::get_input_binding(GameInput::A, 1, InputDevice::Keyboard), InputField{});
    // Devices other than the keyboard take the controller defaults.
    zorv::config::reset_single_input_binding(InputDevice::COUNT, GameInput::A);
    EXPECT_EQ(zorv::input::get_input_binding(GameInput::A, 0, InputDevice::COUNT), InputField::button(0));
}

TEST(Bindings, DefaultTables) {
    // Asking for the defaults of COUNT gives an empty list instead of reading past the table.
    EXPECT_TRUE(zorv::input::get_default_mapping_for_input(zorv::input::default_n64_keyboard_mappings, GameInput::COUNT)
                    .empty());
    zorv::config::reset_input_bindings();
    // An axis id is SDL's axis number plus one, and its sign is the direction, since a plain 0
    // could not carry a sign. Axis(5) is thus SDL axis 4, the left trigger, and axis(-4) is axis
    // 3, the right stick's y, pushed up. Button ids are SDL's numbers unchanged.
    const struct {
        GameInput input;
        InputDevice device;
        InputField slot0, slot1;
    } rows[] = {
        {GameInput::Z, InputDevice::Controller, InputField::axis(5), {}},
        {GameInput::R, InputDevice::Controller, InputField::axis(6), {}},
        {GameInput::C_UP, InputDevice::Controller, InputField::axis(-4), InputField::button(8)},
        {GameInput::C_LEFT, InputDevice::Controller, InputField::axis(-3), InputField::button(13)},
        {GameInput::C_DOWN, InputDevice::Controller, InputField::axis(4), InputField::button(12)},
        {GameInput::Y_AXIS_POS, InputDevice::Controller, InputField::axis(-2), {}},
        {GameInput::APPLY_MENU, InputDevice::Controller, InputField::button(2), InputField::button(6)},
        {GameInput::TOGGLE_MENU, InputDevice::Controller, InputField::button(4), {}},
        {GameInput::START, InputDevice::Keyboard, InputField::key(40), {}},
        {GameInput::X_AXIS_NEG, InputDevice::Keyboard, InputField::key(4), {}},
        {GameInput::APPLY_MENU, InputDevice::Keyboard, InputField::key(9), {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(zorv::input::get_input_enum_name(row.input));
        EXPECT_EQ(zorv::input::get_input_binding(row.input, 0, row.device), row.slot0);
        EXPECT_EQ(zorv::input::get_input_binding(row.input, 1, row.device), row.slot1);
    }
}

TEST_F(InputTest, NoSnapshotAndOtherPortsReadNothing) {
    // Before any poll the keyboard has no snapshot: nothing reads as pressed.
    EXPECT_FALSE(zorv::input::get_input_digital(InputField::key(SDL_SCANCODE_SPACE)));
    EXPECT_EQ(read_buttons(), 0);
    for (int port : {1, 2, 3, -1}) {
        SCOPED_TRACE(port);
        // Values that no idle controller would give, so the checks below show that a refused port
        // leaves the caller's variables untouched and does not zero them.
        uint16_t buttons = 0x1234;
        float x = 7.0f, y = 8.0f;
        EXPECT_FALSE(zorv::input::get_n64_input(port, &buttons, &x, &y));
        EXPECT_EQ(buttons, 0x1234);
        EXPECT_EQ(x, 7.0f);
        EXPECT_EQ(y, 8.0f);
    }
}

// Both sources press A. The bits have to be joined with OR: adding 0x8000 to itself would overflow
// 16 bits and give 0.
TEST_F(InputTest, KeyAndControllerOnOneButtonGiveOneBit) {
    VirtualPad& pad = plug_pad();
    pad.set_button(SDL_CONTROLLER_BUTTON_A, true);
    zorv::input::poll_inputs();
    std::array<uint8_t, SDL_NUM_SCANCODES> keys{};
    keys[SDL_SCANCODE_SPACE] = 1;
    // Set after the poll, so the keys given here are the ones read and not those a poll finds.
    zorv::input::set_keyboard_snapshot(keys.data(), SDL_NUM_SCANCODES, 0);
    EXPECT_EQ(read_buttons(), 0x8000);
}

TEST_F(InputTest, ControllerButtonsByDefaultBindings) {
    VirtualPad& pad = plug_pad();
    // One physical button can drive several inputs: D-pad left gives 0x0002 for C_LEFT and 0x0200
    // for DPAD_LEFT, together 0x0202. Back is bound to menu inputs alone, which have no bit in the
    // console word.
    const struct {
        SDL_GameControllerButton button;
        uint16_t bits;
    } rows[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x0202},  // C_LEFT and DPAD_LEFT
        {SDL_CONTROLLER_BUTTON_DPAD_UP, 0x0800},    // DPAD_UP only
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0x0008}, // C_UP
        {SDL_CONTROLLER_BUTTON_X, 0x4000},          // B's second binding
        {SDL_CONTROLLER_BUTTON_BACK, 0x0000},       // menu input only
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.button);
        pad.set_button(row.button, true);
        EXPECT_EQ(poll_buttons(), row.bits);
        // Each button is released and read as 0 before the next row, so no row can pass on a bit
        // left by another.
        pad.set_button(row.button, false);
        EXPECT_EQ(poll_buttons(), 0);
    }
    pad.set_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_JOYSTICK_AXIS_MAX);
    EXPECT_EQ(poll_buttons(), 0x2000); // Z
}

TEST_F(InputTest, StickDeadZoneAndRange) {
    VirtualPad& pad = plug_pad();
    // The raw value is divided by 32768, the dead zone of 0.05 is taken off, the rest is stretched
    // back over 0.95 and scaled by the range. For 16384 that is 0.5, then 0.45 / 0.95 = 0.474,
    // then about 0.313. The positive end is 32767, so full right stays a hair below 0.66 while
    // full left reaches it.
    const struct {
        Sint16 raw_x;
        float expected_x;
    } rows[] = {
        {1311, 0.0f},                                      // 0.04: inside the dead zone
        {-1311, 0.0f},                                     //
        {16384, (0.5f - 0.05f) / 0.95f * default_range},   // half way
        {-16384, -(0.5f - 0.05f) / 0.95f * default_range}, //
        {SDL_JOYSTICK_AXIS_MIN, -default_range},           // full left
        {SDL_JOYSTICK_AXIS_MAX, (32767.0f / 32768.0f - 0.05f) / 0.95f * default_range},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.raw_x);
        pad.set_axis(SDL_CONTROLLER_AXIS_LEFTX, row.raw_x);
        float x = 0.0f, y = 0.0f;
        poll_buttons(&x, &y);
        EXPECT_NEAR(x, row.expected_x, 1e-5f);
        EXPECT_EQ(y, 0.0f);
    }
    // Stick up is positive y.
    pad.set_axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    // SDL's y axis is negative upwards, so the sign is turned on the way to the console stick.
    pad.set_axis(SDL_CONTROLLER_AXIS_LEFTY, SDL_JOYSTICK_AXIS_MIN);
    float x = 0.0f, y = 0.0f;
    poll_buttons(&x, &y);
    EXPECT_NEAR(y, default_range, 1e-5f);
    // A range above 100 still leaves the console stick within -1..1.
    zorv::input::set_joystick_range(250);
    poll_buttons(&x, &y);
    // Full deflection at range 250 would be 2.5, so the value is limited after scaling as well.
    EXPECT_EQ(y, 1.0f);
}

// Stretching what lies beyond the dead zone would divide by 1 - 1 = 0 here, so this setting needs
// its own answer. Even a full 1.0 must give 0 and not infinity or NaN.
TEST_F(InputTest, DeadZoneOfTheWholeRangeGivesNoDeflection) {
    zorv::input::set_joystick_deadzone(100);
    for (float v : {1.0f, -1.0f, 0.99f, 0.0f}) {
        SCOPED_TRACE(v);
        // Start values other than 0, so the zeros below prove that both outputs are written.
        float x = 5.0f, y = 5.0f;
        zorv::input::apply_joystick_deadzone(v, -v, &x, &y);
        EXPECT_EQ(x, 0.0f);
        EXPECT_EQ(y, 0.0f);
    }
}

// The two sticks add up to nearly 2, which is limited to 1 before the range is applied; limiting
// only afterwards would give 1.0 instead of 0.66. The buttons are joined too, as START comes from
// the second controller alone.
TEST_F(InputTest, TwoControllersAddUpToFullDeflection) {
    VirtualPad& first = plug_pad();
    VirtualPad& second = plug_pad();
    first.set_axis(SDL_CONTROLLER_AXIS_LEFTX, SDL_JOYSTICK_AXIS_MAX);
    second.set_axis(SDL_CONTROLLER_AXIS_LEFTX, SDL_JOYSTICK_AXIS_MAX);
    second.set_button(SDL_CONTROLLER_BUTTON_START, true);
    float x = 0.0f, y = 0.0f;
    EXPECT_EQ(poll_buttons(&x, &y), 0x1000);
    EXPECT_FLOAT_EQ(x, default_range);
    // Opposite halves cancel.
    second.set_axis(SDL_CONTROLLER_AXIS_LEFTX, SDL_JOYSTICK_AXIS_MIN);
    poll_buttons(&x, &y);
    // The halves are 32767 / 32768 and -1, so about 0.00003 is left over. That is why the
    // tolerance is wider here.
    EXPECT_NEAR(x, 0.0f, 1e-4f);
}

// A held key counts as full deflection, so W gives 0.66 even with a dead zone of 50.
TEST_F(InputTest, KeyboardStickSkipsTheDeadZoneAndAltReturnIsNoButton) {
    zorv::input::set_joystick_deadzone(50);
    zorv::input::poll_inputs();
    std::array<uint8_t, SDL_NUM_SCANCODES> keys{};
    keys[SDL_SCANCODE_W] = 1;
    keys[SDL_SCANCODE_RETURN] = 1;
    zorv::input::set_keyboard_snapshot(keys.data(), SDL_NUM_SCANCODES, 0);
    float x = 1.0f, y = 0.0f;
    EXPECT_EQ(read_buttons(&x, &y), 0x1000); // START from Return
    EXPECT_FLOAT_EQ(y, default_range);
    EXPECT_EQ(x, 0.0f);
    EXPECT_TRUE(zorv::input::get_input_digital(InputField::key(SDL_SCANCODE_RETURN)));
    // Either Alt key alone masks Return. The mask sits in the reading of the key itself, so
    // get_input_digital() reports it released too, not just START. W is still held but moves only
    // the stick, so the button word is 0.
    for (uint16_t alt : {KMOD_LALT, KMOD_RALT}) {
        SCOPED_TRACE(alt);
        zorv::input::set_keyboard_snapshot(keys.data(), SDL_NUM_SCANCODES, alt);
        EXPECT_EQ(read_buttons(), 0);
        EXPECT_FALSE(zorv::input::get_input_digital(InputField::key(SDL_SCANCODE_RETURN)));
    }
    // Keys past the snapshot's end and negative ids read released.
    zorv::input::set_keyboard_snapshot(keys.data(), SDL_SCANCODE_W, 0);
    EXPECT_FALSE(zorv::input::get_input_digital(InputField::key(SDL_SCANCODE_W)));
    EXPECT_FALSE(zorv::input::get_input_digital(InputField::key(-1)));
}

// All buttons are held and the stick is fully right, so a released reading can only come from the
// binding and not from an idle controller. The two positive checks confirm that the state arrived.
TEST_F(InputTest, UnusableBindingsReadReleased) {
    VirtualPad& pad = plug_pad();
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; b++) {
        pad.set_button(static_cast<SDL_GameControllerButton>(b), true);
    }
    pad.set_axis(SDL_CONTROLLER_AXIS_LEFTX, SDL_JOYSTICK_AXIS_MAX);
    zorv::input::poll_inputs();
    EXPECT_TRUE(zorv::input::get_input_digital(InputField::button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT)));
    EXPECT_TRUE(zorv::input::get_input_digital(InputField::axis(1)));
    // The ids lie outside the button and axis ranges, or name no direction, as axis(0) does.
    // Axis(-1) is a valid id but points left while the stick is right. The fields with types 2 and
    // 99, and the empty one, name no readable source.
    const InputField unusable[] = {
        InputField::button(21), InputField::button(-1), InputField::axis(0), InputField::axis(7),
        InputField::axis(-1),   InputField{2, 1},       InputField{99, 0},   InputField{},
    };
    for (const InputField& field : unusable) {
        SCOPED_TRACE(testing::Message() << field.input_type << "," << field.input_id);
        EXPECT_FALSE(zorv::input::get_input_digital(field));
        EXPECT_EQ(zorv::input::get_input_analog(field), 0.0f);
    }
    EXPECT_FALSE(zorv::input::get_input_digital(std::span<const InputField>{}));
    EXPECT_EQ(zorv::input::get_input_analog(std::span<const InputField>{}), 0.0f);
    // The button gives 1 and the stick about 1; the result stays at 1 instead of reaching their
    // sum.
    const InputField both[] = {InputField::button(0), InputField::axis(1)};
    EXPECT_EQ(zorv::input::get_input_analog(both), 1.0f);
}

// Either callback alone silences the controller, even the one that asks only about the keyboard.
// With no callbacks set nothing captures, and the button still held shows at once as 0x8000.
TEST_F(InputTest, UiCaptureGivesAnIdleController) {
    VirtualPad& pad = plug_pad();
    pad.set_button(SDL_CONTROLLER_BUTTON_A, true);
    pad.set_axis(SDL_CONTROLLER_AXIS_LEFTX, SDL_JOYSTICK_AXIS_MAX);
    zorv::input::HostServices services;
    services.is_context_capturing_input = [] { return true; };
    zorv::input::set_host_services(services);
    float x = 1.0f, y = 1.0f;
    EXPECT_EQ(poll_buttons(&x, &y), 0);
    EXPECT_EQ(x, 0.0f);
    services.is_context_capturing_input = nullptr;
    services.debug_ui_want_capture_keyboard = [] { return true; };
    zorv::input::set_host_services(services);
    EXPECT_EQ(poll_buttons(), 0);
    zorv::input::set_host_services({});
    EXPECT_EQ(poll_buttons(), 0x8000);
}

TEST_F(InputTest, RightStickSuppressionAffectsBindingsOnly) {
    VirtualPad& pad = plug_pad();
    pad.set_axis(SDL_CONTROLLER_AXIS_RIGHTY, SDL_JOYSTICK_AXIS_MIN); // right stick up: C_UP
    EXPECT_EQ(poll_buttons(), 0x0008);
    zorv::input::set_right_analog_suppressed(true);
    // Read without a new poll: suppression acts when a binding is read, not when the controller is
    // polled.
    EXPECT_EQ(read_buttons(), 0);
    float x = 1.0f, y = 0.0f;
    zorv::input::get_right_analog(&x, &y);
    EXPECT_EQ(x, 0.0f);
    // The right stick keeps SDL's sign, up being -1, and is not scaled by the 0.66 range, unlike
    // the console stick.
    EXPECT_FLOAT_EQ(y, -1.0f);
}

} // namespace
