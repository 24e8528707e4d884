// The bindable console inputs, the two binding tables (keyboard and controller, two
// slots per input), their built-in defaults, and the console controller state that
// the controller shims ask for.
// Threads: the binding tables are read by the game's thread without a lock while the
// settings code or the menu writes them; every slot is one 64-bit atomic, so a read
// sees either the old or the new binding, never a mix. Device state (keyboard
// snapshot, open controllers) is read under the input layer's own locks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorv::input {

// In this order; the first 14 are the console buttons.
enum class GameInput : int {
    A,
    B,
    Z,
    START,
    L,
    R,
    C_UP,
    C_LEFT,
    C_DOWN,
    C_RIGHT,
    DPAD_UP,
    DPAD_RIGHT,
    DPAD_DOWN,
    DPAD_LEFT,
    Y_AXIS_POS,
    Y_AXIS_NEG,
    X_AXIS_NEG,
    X_AXIS_POS,
    TOGGLE_MENU,
    ACCEPT_MENU,
    APPLY_MENU,
    COUNT,
};

constexpr size_t num_game_inputs = static_cast<size_t>(GameInput::COUNT);
constexpr size_t num_n64_buttons = 14;
constexpr size_t bindings_per_input = 2;

// Controller = 0, Keyboard = 1; the rebinding scan uses COUNT (2) for "no scan".
enum class InputDevice : int {
    Controller = 0,
    Keyboard = 1,
    COUNT = 2,
};

// The kinds of host input a binding names. A stored kind may hold any other value
// (read from a file); such a binding reads as released.
enum class InputType : uint32_t {
    None = 0,
    Keyboard = 1,
    ControllerDigital = 3,
    ControllerAnalog = 4,
};

// One binding. input_id: an SDL scancode (keyboard), an SDL game-controller button
// number (controller button), or an SDL game-controller axis number plus one,
// negated for the axis's negative direction (controller axis, -6..-1 and 1..6).
// The all-zero field is the empty binding.
struct InputField {
    uint32_t input_type = 0;
    int32_t input_id = 0;

    static constexpr InputField key(int32_t scancode) { return {static_cast<uint32_t>(InputType::Keyboard), scancode}; }
    static constexpr InputField button(int32_t button) {
        return {static_cast<uint32_t>(InputType::ControllerDigital), button};
    }
    static constexpr InputField axis(int32_t axis_id) {
        return {static_cast<uint32_t>(InputType::ControllerAnalog), axis_id};
    }

    bool operator==(const InputField&) const = default;
    bool empty() const { return input_type == 0 && input_id == 0; }

    // input_type in the low half, input_id in the high half.
    constexpr uint64_t pack() const {
        return static_cast<uint64_t>(input_type) | (static_cast<uint64_t>(static_cast<uint32_t>(input_id)) << 32);
    }
    static constexpr InputField unpack(uint64_t packed) {
        return {static_cast<uint32_t>(packed), static_cast<int32_t>(static_cast<uint32_t>(packed >> 32))};
    }

    // The display text of the binding (input_names.cpp): a prompt-font glyph or a
    // fallback text; empty for the empty binding.
    std::string to_string() const;
};
static_assert(sizeof(InputField) == 8);

// The console button bit of each of the first 14 inputs, in input order.
extern const std::array<uint16_t, num_n64_buttons> n64_button_values;

// One default list per input, first entry first. Built before main, never changed.
struct DefaultN64Mappings {
    std::array<std::vector<InputField>, num_game_inputs> mappings;
};
extern const DefaultN64Mappings default_n64_keyboard_mappings;
extern const DefaultN64Mappings default_n64_controller_mappings;

// The default list of one input; an empty list for a value outside the 21.
const std::vector<InputField>& get_default_mapping_for_input(const DefaultN64Mappings& defaults, GameInput input);

size_t get_num_inputs();
// Display name ("A Button") and enum name ("A", the key in the controls file). An
// input outside the 21 is a programmer error: the process ends with a message.
const std::string& get_input_name(GameInput input);
const std::string& get_input_enum_name(GameInput input);
// Exact, case-sensitive match of the whole text; GameInput::COUNT when none matches.
GameInput get_input_from_enum_name(std::string_view name);

// The stored binding of an input, slot and device (any device other than Controller
// means Keyboard). A slot of 2 or more reads as the empty binding and ignores
// writes. An input outside the 21 is a programmer error. Any thread.
InputField get_input_binding(GameInput input, size_t slot, InputDevice device);
void set_input_binding(GameInput input, size_t slot, InputDevice device, InputField value);

// Whether a binding (or any binding of a list) is active now; false for an empty list.
bool get_input_digital(const InputField& field);
bool get_input_digital(std::span<const InputField> fields);
// The binding's value in 0..1; a list sums its entries and clamps to 0..1.
float get_input_analog(const InputField& field);
float get_input_analog(std::span<const InputField> fields);

// True while a UI context captures input or the debug window wants the keyboard:
// the game then sees an idle controller.
bool game_input_disabled();

// The stick dead zone (the joystick dead-zone option, percent) on each component.
// The outputs may alias the inputs.
void apply_joystick_deadzone(float x, float y, float* out_x, float* out_y);

// The console controller state: true for controller 0 (buttons, and the stick in
// -1..1 after dead zone and range); false for every other port, whose outputs are
// left untouched. Game thread (the console OS's get-input callback).
bool get_n64_input(int controller, uint16_t* buttons, float* x, float* y);

// The right stick of every open controller summed, with the dead zone applied.
void get_right_analog(float* x, float* y);
// While set, right-stick axis bindings read as 0.
void set_right_analog_suppressed(bool suppressed);

} // namespace zorv::input

namespace zorv::config {

// Slot 0 takes the first entry, slot 1 the second when there is one; a slot without
// an entry keeps its value. An empty list changes nothing.
void assign_mapping(input::InputDevice device, input::GameInput input, std::span<const input::InputField> values);
// Slot 0 takes the first entry or the empty binding, slot 1 the second or the empty.
void assign_mapping_complete(input::InputDevice device, input::GameInput input,
                             std::span<const input::InputField> values);
// assign_mapping_complete for every input from its default list.
void assign_all_mappings(input::InputDevice device, const input::DefaultN64Mappings& defaults);
// Keyboard then controller bindings from their defaults.
void reset_input_bindings();
void reset_kb_input_bindings();
void reset_cont_input_bindings();
// Both slots of one input from the keyboard defaults (device Keyboard) or the
// controller defaults (any other device).
void reset_single_input_binding(input::InputDevice device, input::GameInput input);

} // namespace zorv::config
