/*
 * Turns the state of keys and pads into the console controller's buttons and stick, by way of two
 * tables of packed bindings. get_n64_input fetches both slots of an input from each table and
 * hands them to get_input_digital or get_input_analog, which pick an axis, button or key reader by
 * the binding's kind. Those readers look at the shared detail::state(), walking the pads under the
 * controller lock. The zorv::config calls all write through set_input_binding, so a changed slot
 * counts from the next read on. Both tables start empty, so no binding reads as active until some
 * are assigned; the default lists take effect only when copied in.
 */
#include "zorv/input/bindings.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "input_state.h"
#include "zorv/input/options.h"

namespace zorv::input {

namespace {

using Field = InputField;

// Used as a mask, so either Alt key alone is enough to match.
constexpr uint16_t alt_modifiers = KMOD_LALT | KMOD_RALT; // 0x0300
constexpr int32_t return_scancode = SDL_SCANCODE_RETURN;
// Highest SDL button number accepted; ids above it read as released.
constexpr int32_t max_button_id = 20;
// SDL's axes 0..5 shifted up by one, so the right trigger (axis 5) is id 6.
constexpr int32_t max_axis_id = 6;

// Row i belongs to GameInput value i; position is the only link between the two, so a new input
// needs its row at the same place.
struct InputInfo {
    const char* display_name;
    const char* enum_name;
};

// In GameInput order.
constexpr std::array<InputInfo, num_game_inputs> input_info = {{
    {"A Button", "A"},
    {"B Button", "B"},
    {"Z Trigger", "Z"},
    {"Start", "START"},
    {"L Button", "L"},
    {"R Button", "R"},
    {"C Up", "C_UP"},
    {"C Left", "C_LEFT"},
    {"C Down", "C_DOWN"},
    {"C Right", "C_RIGHT"},
    {"DPad Up", "DPAD_UP"},
    {"DPad Right", "DPAD_RIGHT"},
    {"DPad Down", "DPAD_DOWN"},
    {"DPad Left", "DPAD_LEFT"},
    {"Up", "Y_AXIS_POS"},
    {"Down", "Y_AXIS_NEG"},
    {"Left", "X_AXIS_NEG"},
    {"Right", "X_AXIS_POS"},
    {"Toggle Menu", "TOGGLE_MENU"},
    {"Accept (Menu)", "ACCEPT_MENU"},
    {"Apply (Menu)", "APPLY_MENU"},
}};

// The member pointer chooses the column, so one loop serves both name arrays. A GameInput added
// without a row in input_info would leave null pointers at the end, and a std::string must not be
// assigned from null.
std::array<std::string, num_game_inputs> build_names(const char* InputInfo::*member) {
    std::array<std::string, num_game_inputs> names;
    for (size_t i = 0; i < num_game_inputs; i++) {
        names[i] = input_info[i].*member;
    }
    return names;
}

// Held as std::string because the getters return references; these stay valid until the program
// ends. input_info is a compile-time constant, so it is ready when these are built.
const std::array<std::string, num_game_inputs> input_names = build_names(&InputInfo::display_name);
const std::array<std::string, num_game_inputs> input_enum_names = build_names(&InputInfo::enum_name);

using BindingTable = std::array<std::array<std::atomic<uint64_t>, bindings_per_input>, num_game_inputs>;
// Zero-initialised atomics unpack to the empty binding, so an unassigned slot needs no special
// marker.
BindingTable controller_input_mappings{};
BindingTable keyboard_input_mappings{};

// The cast to an unsigned type turns a negative value into a huge one, so the single comparison
// rejects both ends, and COUNT (21) as well. Every table access goes through here or through a
// loop bounded by num_game_inputs.
size_t checked_index(GameInput input) {
    const auto index = static_cast<size_t>(input);
    if (index >= num_game_inputs) {
        std::fprintf(stderr, "[ERROR] Game input %d is out of range\n", static_cast<int>(input));
        std::abort();
    }
    return index;
}

BindingTable& table_for(InputDevice device) {
    return device == InputDevice::Controller ? controller_input_mappings : keyboard_input_mappings;
}

// A key may serve several inputs, since each input is evaluated by itself: Return is both START
// and ACCEPT_MENU. Only the first two entries of a list can ever reach a slot.
DefaultN64Mappings make_keyboard_defaults() {
    DefaultN64Mappings d;
    auto set = [&d](GameInput input, std::vector<Field> fields) { d.mappings[static_cast<size_t>(input)] = fields; };
    set(GameInput::A, {Field::key(SDL_SCANCODE_SPACE)});
    set(GameInput::B, {Field::key(SDL_SCANCODE_LSHIFT), Field::key(SDL_SCANCODE_X)});
    set(GameInput::Z, {Field::key(SDL_SCANCODE_Q)});
    set(GameInput::START, {Field::key(SDL_SCANCODE_RETURN)});
    set(GameInput::L, {Field::key(SDL_SCANCODE_E)});
    set(GameInput::R, {Field::key(SDL_SCANCODE_R)});
    set(GameInput::C_UP, {Field::key(SDL_SCANCODE_UP)});
    set(GameInput::C_LEFT, {Field::key(SDL_SCANCODE_LEFT)});
    set(GameInput::C_DOWN, {Field::key(SDL_SCANCODE_DOWN)});
    set(GameInput::C_RIGHT, {Field::key(SDL_SCANCODE_RIGHT)});
    set(GameInput::DPAD_UP, {Field::key(SDL_SCANCODE_I)});
    set(GameInput::DPAD_RIGHT, {Field::key(SDL_SCANCODE_L)});
    set(GameInput::DPAD_DOWN, {Field::key(SDL_SCANCODE_K)});
    set(GameInput::DPAD_LEFT, {Field::key(SDL_SCANCODE_J)});
    set(GameInput::Y_AXIS_POS, {Field::key(SDL_SCANCODE_W)});
    set(GameInput::Y_AXIS_NEG, {Field::key(SDL_SCANCODE_S)});
    set(GameInput::X_AXIS_NEG, {Field::key(SDL_SCANCODE_A)});
    set(GameInput::X_AXIS_POS, {Field::key(SDL_SCANCODE_D)});
    set(GameInput::TOGGLE_MENU, {Field::key(SDL_SCANCODE_ESCAPE)});
    set(GameInput::ACCEPT_MENU, {Field::key(SDL_SCANCODE_RETURN)});
    set(GameInput::APPLY_MENU, {Field::key(SDL_SCANCODE_F)});
    return d;
}

// Axis ids are the SDL axis number plus one, negated for the negative direction.
constexpr int32_t axis_id(SDL_GameControllerAxis axis, bool positive) {
    // The shift by one gives axis 0 a usable sign: left on the left stick is -1 and right is 1,
    // where plain 0 could not be negated. The right stick's Y axis is SDL axis 3, so up is -4 and
    // down is 4.
    return positive ? static_cast<int32_t>(axis) + 1 : -(static_cast<int32_t>(axis) + 1);
}

// SDL's Y axes grow downward, so the "up" inputs take the negative direction and the "down" inputs
// the positive one. Triggers rest at 0 and only go positive, so they use positive ids. With these
// lists D-pad left, down and right each press a C button as well as their own D-pad input.
DefaultN64Mappings make_controller_defaults() {
    DefaultN64Mappings d;
    auto set = [&d](GameInput input, std::vector<Field> fields) { d.mappings[static_cast<size_t>(input)] = fields; };
    set(GameInput::A, {Field::button(SDL_CONTROLLER_BUTTON_A)});
    set(GameInput::B, {Field::button(SDL_CONTROLLER_BUTTON_B), Field::button(SDL_CONTROLLER_BUTTON_X)});
    set(GameInput::Z, {Field::axis(axis_id(SDL_CONTROLLER_AXIS_TRIGGERLEFT, true))});
    set(GameInput::START, {Field::button(SDL_CONTROLLER_BUTTON_START)});
    set(GameInput::L, {Field::button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER)});
    set(GameInput::R, {Field::axis(axis_id(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, true))});
    // C Up takes the right-stick press: the D-pad up button belongs to DPAD_UP alone.
    set(GameInput::C_UP,
        {Field::axis(axis_id(SDL_CONTROLLER_AXIS_RIGHTY, false)), Field::button(SDL_CONTROLLER_BUTTON_RIGHTSTICK)});
    set(GameInput::C_LEFT,
        {Field::axis(axis_id(SDL_CONTROLLER_AXIS_RIGHTX, false)), Field::button(SDL_CONTROLLER_BUTTON_DPAD_LEFT)});
    set(GameInput::C_DOWN,
        {Field::axis(axis_id(SDL_CONTROLLER_AXIS_RIGHTY, true)), Field::button(SDL_CONTROLLER_BUTTON_DPAD_DOWN)});
    set(GameInput::C_RIGHT,
        {Field::axis(axis_id(SDL_CONTROLLER_AXIS_RIGHTX, true)), Field::button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT)});
    set(GameInput::DPAD_UP, {Field::button(SDL_CONTROLLER_BUTTON_DPAD_UP)});
    set(GameInput::DPAD_RIGHT, {Field::button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT)});
    set(GameInput::DPAD_DOWN, {Field::button(SDL_CONTROLLER_BUTTON_DPAD_DOWN)});
    set(GameInput::DPAD_LEFT, {Field::button(SDL_CONTROLLER_BUTTON_DPAD_LEFT)});
    set(GameInput::Y_AXIS_POS, {Field::axis(axis_id(SDL_CONTROLLER_AXIS_LEFTY, false))});
    set(GameInput::Y_AXIS_NEG, {Field::axis(axis_id(SDL_CONTROLLER_AXIS_LEFTY, true))});
    set(GameInput::X_AXIS_NEG, {Field::axis(axis_id(SDL_CONTROLLER_AXIS_LEFTX, false))});
    set(GameInput::X_AXIS_POS, {Field::axis(axis_id(SDL_CONTROLLER_AXIS_LEFTX, true))});
    set(GameInput::TOGGLE_MENU, {Field::button(SDL_CONTROLLER_BUTTON_BACK)});
    set(GameInput::ACCEPT_MENU, {Field::button(SDL_CONTROLLER_BUTTON_A)});
    set(GameInput::APPLY_MENU, {Field::button(SDL_CONTROLLER_BUTTON_X), Field::button(SDL_CONTROLLER_BUTTON_START)});
    return d;
}

// The value of an axis direction summed over every open controller, clamped to 0..1.
// With suppress set and the suppression flag on, the right stick reads 0.
float controller_axis_state(int32_t id, bool suppress) {
    // Widened to 64 bits first, because the absolute value of the smallest int32_t does not fit in
    // 32 bits and ids can come from a file.
    const int64_t magnitude = std::llabs(static_cast<int64_t>(id));
    // Must precede the cast to an SDL axis: id 0 would otherwise become axis -1.
    if (magnitude == 0 || magnitude > max_axis_id) {
        return 0.0f;
    }
    const auto axis = static_cast<SDL_GameControllerAxis>(magnitude - 1);
    auto& s = detail::state();
    const bool right_stick = axis == SDL_CONTROLLER_AXIS_RIGHTX || axis == SDL_CONTROLLER_AXIS_RIGHTY;
    // Bindings pass suppress as true and obey the flag; get_right_analog passes false, so it can
    // still read the stick while the bindings are muted.
    if (suppress && right_stick && s.right_analog_suppressed.load()) {
        return 0.0f;
    }
    float sum = 0.0f;
    // Keeps the open list from changing during the walk.
    std::lock_guard lock(s.controllers_mutex);
    for (SDL_GameController* controller : s.open_controllers) {
        // SDL reports -32768..32767, so this gives -1 up to just under 1. A raw 16384 becomes 0.5:
        // id 1 reads 0.5, while id -1 negates it to -0.5 and the clamp below makes that 0.
        float value = SDL_GameControllerGetAxis(controller, axis) / 32768.0f;
        if (id < 0) {
            value = -value;
        }
        // Clamping each pad before adding stops one pad pushed the other way from cancelling
        // another. Two pads at 0.7 and 0.6 add up to 1.3, which the final clamp brings to 1.
        sum += std::clamp(value, 0.0f, 1.0f);
    }
    return std::clamp(sum, 0.0f, 1.0f);
}

// Pressed on one open pad is enough. The range test comes before the cast, so SDL is never asked
// for a number outside 0..20.
bool controller_button_pressed(int32_t id) {
    if (id < 0 || id > max_button_id) {
        return false;
    }
    auto& s = detail::state();
    std::lock_guard lock(s.controllers_mutex);
    for (SDL_GameController* controller : s.open_controllers) {
        if (SDL_GameControllerGetButton(controller, static_cast<SDL_GameControllerButton>(id)) != 0) {
            return true;
        }
    }
    return false;
}

// A key counts as pressed when the snapshot shows it down or its latch has not run out. Without a
// snapshot, or for an id beyond its length, it reads as released, and the latch is not consulted
// either.
bool key_pressed(int32_t id) {
    auto& s = detail::state();
    const uint8_t* keys = s.keys.load();
    if (keys == nullptr || id < 0 || id >= s.key_count.load()) {
        return false;
    }
    // Alt+Return is the full-screen shortcut, never a game or menu input.
    if (id == return_scancode && (s.key_modifiers.load() & alt_modifiers) != 0) {
        // Returning here also hides a latched Return, not just one held down in the snapshot.
        return false;
    }
    if (keys[id] != 0) {
        return true;
    }
    // The latch keeps a key active for a while after its press even if the snapshot already shows
    // it up, so a tap between two polls is not lost. There are fewer latches than possible ids, so
    // the bound must be tested before indexing.
    return static_cast<size_t>(id) < detail::num_key_latches && s.key_latches[static_cast<size_t>(id)].load() != 0;
}

// Both slots of one input and device, read once each.
std::array<InputField, bindings_per_input> bindings_of(GameInput input, InputDevice device) {
    // Each slot is a separate atomic load, so a pair fetched during a rebind may hold one old and
    // one new binding.
    return {get_input_binding(input, 0, device), get_input_binding(input, 1, device)};
}

// Adds both slots of one direction, limited to 1, so two keys bound to the same direction push no
// harder than one.
float analog_of(GameInput input, InputDevice device) {
    const auto fields = bindings_of(input, device);
    return get_input_analog(fields);
}

} // namespace

// get_n64_input uses the same index for the input and its bit, so this order must follow
// GameInput. The bits do not simply descend: C_LEFT is 0x0002 but the next entry, C_DOWN, is
// 0x0004.
const std::array<uint16_t, num_n64_buttons> n64_button_values = {
    0x8000, // A
    0x4000, // B
    0x2000, // Z
    0x1000, // START
    0x0020, // L
    0x0010, // R
    0x0008, // C_UP
    0x0002, // C_LEFT
    0x0004, // C_DOWN
    0x0001, // C_RIGHT
    0x0800, // DPAD_UP
    0x0100, // DPAD_RIGHT
    0x0400, // DPAD_DOWN
    0x0200, // DPAD_LEFT
};

const DefaultN64Mappings default_n64_keyboard_mappings = make_keyboard_defaults();
const DefaultN64Mappings default_n64_controller_mappings = make_controller_defaults();

const std::vector<InputField>& get_default_mapping_for_input(const DefaultN64Mappings& defaults, GameInput input) {
    // A static list, so the reference returned for an out-of-range input stays valid after the
    // call.
    static const std::vector<InputField> none;
    const auto index = static_cast<size_t>(input);
    return index < num_game_inputs ? defaults.mappings[index] : none;
}

size_t get_num_inputs() { return num_game_inputs; }

const std::string& get_input_name(GameInput input) { return input_names[checked_index(input)]; }
const std::string& get_input_enum_name(GameInput input) { return input_enum_names[checked_index(input)]; }

// Searches the enum names, not the display names, so "START" is found but "Start" gives COUNT.
// Check for COUNT before passing the result on, because checked_index aborts on it.
GameInput get_input_from_enum_name(std::string_view name) {
    for (size_t i = 0; i < num_game_inputs; i++) {
        if (input_enum_names[i] == name) {
            return static_cast<GameInput>(i);
        }
    }
    return GameInput::COUNT;
}

InputField get_input_binding(GameInput input, size_t slot, InputDevice device) {
    const size_t index = checked_index(input);
    if (slot >= bindings_per_input) {
        return {};
    }
    // Relaxed order is enough: a slot is complete in its one 64-bit value and announces no other
    // data.
    return InputField::unpack(table_for(device)[index][slot].load(std::memory_order_relaxed));
}

void set_input_binding(GameInput input, size_t slot, InputDevice device, InputField value) {
    const size_t index = checked_index(input);
    if (slot >= bindings_per_input) {
        return;
    }
    // Kind and id travel in one store. Return (kind 1, scancode 40) packs to 0x0000002800000001;
    // right stick up (kind 4, id -4) packs to 0xFFFFFFFC00000004, and unpack restores the sign.
    table_for(device)[index][slot].store(value.pack(), std::memory_order_relaxed);
}

bool get_input_digital(const InputField& field) {
    switch (field.input_type) {
    case static_cast<uint32_t>(InputType::ControllerAnalog):
        // An axis counts as pressed from half deflection on. The value is the sum over all pads,
        // so two pads at 0.25 each also reach the threshold. The joystick dead zone plays no part
        // here.
        return controller_axis_state(field.input_id, true) >= 0.5f;
    case static_cast<uint32_t>(InputType::ControllerDigital):
        return controller_button_pressed(field.input_id);
    case static_cast<uint32_t>(InputType::Keyboard):
        return key_pressed(field.input_id);
    default: // the empty binding and kinds no binding of ours produces
        return false;
    }
}

bool get_input_digital(std::span<const InputField> fields) {
    // Stops at the first active binding, so later ones may not be read at all.
    return std::any_of(fields.begin(), fields.end(), [](const InputField& f) { return get_input_digital(f); });
}

// Buttons and keys give full deflection or nothing; only axes give values in between. A stick
// direction can thus be bound to any kind.
float get_input_analog(const InputField& field) {
    switch (field.input_type) {
    case static_cast<uint32_t>(InputType::ControllerAnalog):
        return controller_axis_state(field.input_id, true);
    case static_cast<uint32_t>(InputType::ControllerDigital):
        return controller_button_pressed(field.input_id) ? 1.0f : 0.0f;
    case static_cast<uint32_t>(InputType::Keyboard):
        return key_pressed(field.input_id) ? 1.0f : 0.0f;
    default:
        return 0.0f;
    }
}

float get_input_analog(std::span<const InputField> fields) {
    float sum = 0.0f;
    for (const InputField& field : fields) {
        // Partial values add up: an axis at 0.4 and another at 0.3 give 0.7, while an axis at 0.4
        // and a held key give 1.4, clamped to 1.
        sum += get_input_analog(field);
    }
    return std::clamp(sum, 0.0f, 1.0f);
}

bool game_input_disabled() { return detail::ui_capturing_input() || detail::debug_wants_keyboard(); }

void apply_joystick_deadzone(float x, float y, float* out_x, float* out_y) {
    const float d = get_joystick_deadzone() / 100.0f;
    auto apply = [d](float v) {
        // A dead zone of the whole range (or more) leaves nothing outside it; the
        // formula below would divide by zero there.
        if (d >= 1.0f || std::fabs(v) < d) {
            return 0.0f;
        }
        // Rescales what lies outside the dead zone so the output starts at 0 on its edge, without
        // a jump, and still reaches 1 at full push. With 5 percent, 0.525 becomes (0.525 - 0.05) /
        // 0.95 = 0.5.
        return v > 0.0f ? (v - d) / (1.0f - d) : (v + d) / (1.0f - d);
    };
    // Each component is tested alone, so a stick held almost straight up loses its small sideways
    // part.
    const float rx = apply(x);
    const float ry = apply(y);
    *out_x = rx;
    *out_y = ry;
}

bool get_n64_input(int controller, uint16_t* buttons, float* x, float* y) {
    if (controller != 0) {
        return false;
    }
    uint16_t cur_buttons = 0;
    float cur_x = 0.0f;
    float cur_y = 0.0f;
    // When input is disabled the zeros above are still written and the call still returns true, so
    // the game sees a connected controller at rest and no button stays stuck.
    if (!game_input_disabled()) {
        for (size_t i = 0; i < num_n64_buttons; i++) {
            const auto input = static_cast<GameInput>(i);
            const auto keyboard = bindings_of(input, InputDevice::Keyboard);
            const auto pad = bindings_of(input, InputDevice::Controller);
            // Any of the four bindings sets the bit. The pad is read only when the keyboard pair
            // is inactive.
            if (get_input_digital(keyboard) || get_input_digital(pad)) {
                cur_buttons |= n64_button_values[i];
            }
        }
        // Opposite directions subtract, so holding both gives 0. The result lies in -1..1, as each
        // side is in 0..1.
        float cx = analog_of(GameInput::X_AXIS_POS, InputDevice::Controller) -
                   analog_of(GameInput::X_AXIS_NEG, InputDevice::Controller);
        // Up is positive here with no sign change, because the default up binding already names
        // SDL's negative Y direction.
        float cy = analog_of(GameInput::Y_AXIS_POS, InputDevice::Controller) -
                   analog_of(GameInput::Y_AXIS_NEG, InputDevice::Controller);
        // Applied after the subtraction, to the signed position the two directions make together.
        apply_joystick_deadzone(cx, cy, &cx, &cy);
        // The keyboard stick is digital: no dead zone.
        const float kx = analog_of(GameInput::X_AXIS_POS, InputDevice::Keyboard) -
                         analog_of(GameInput::X_AXIS_NEG, InputDevice::Keyboard);
        const float ky = analog_of(GameInput::Y_AXIS_POS, InputDevice::Keyboard) -
                         analog_of(GameInput::Y_AXIS_NEG, InputDevice::Keyboard);
        // At 66 percent a full push gives 0.66.
        const float range = get_joystick_range() / 100.0f;
        // Keyboard and pad add before scaling: a held key plus a full push gives 2 * 0.66 = 1.32,
        // which is why the result is clamped below.
        cur_x = (kx + cx) * range;
        cur_y = (ky + cy) * range;
    }
    *buttons = cur_buttons;
    *x = std::clamp(cur_x, -1.0f, 1.0f);
    *y = std::clamp(cur_y, -1.0f, 1.0f);
    return true;
}

// Keeps SDL's sign, so down is positive, unlike the Y of get_n64_input. Each call takes the
// controller lock for itself, so the four readings are not one atomic sample.
void get_right_analog(float* x, float* y) {
    const float pos_x = controller_axis_state(axis_id(SDL_CONTROLLER_AXIS_RIGHTX, true), false);
    const float neg_x = controller_axis_state(axis_id(SDL_CONTROLLER_AXIS_RIGHTX, false), false);
    const float pos_y = controller_axis_state(axis_id(SDL_CONTROLLER_AXIS_RIGHTY, true), false);
    const float neg_y = controller_axis_state(axis_id(SDL_CONTROLLER_AXIS_RIGHTY, false), false);
    apply_joystick_deadzone(pos_x - neg_x, pos_y - neg_y, x, y);
}

// Affects axis ids 3, 4 and their negatives in get_input_digital and get_input_analog; a button
// binding for the right-stick press still works.
void set_right_analog_suppressed(bool suppressed) { detail::state().right_analog_suppressed.store(suppressed); }

} // namespace zorv::input

namespace zorv::config {

using input::GameInput;
using input::InputDevice;
using input::InputField;

void assign_mapping(InputDevice device, GameInput input, std::span<const InputField> values) {
    // Bounded by the shorter of the list and the slot count, so entries past the second are
    // ignored.
    for (size_t slot = 0; slot < std::min(values.size(), input::bindings_per_input); slot++) {
        input::set_input_binding(input, slot, device, values[slot]);
    }
}

void assign_mapping_complete(InputDevice device, GameInput input, std::span<const InputField> values) {
    for (size_t slot = 0; slot < input::bindings_per_input; slot++) {
        // Writing the empty binding clears what an earlier assignment left. Resetting A on the
        // keyboard, whose default list has one key, also removes a user's second key.
        input::set_input_binding(input, slot, device, slot < values.size() ? values[slot] : InputField{});
    }
}

// Slots are stored one at a time, so a game thread reading meanwhile may see some inputs already
// reset and others not yet.
void assign_all_mappings(InputDevice device, const input::DefaultN64Mappings& defaults) {
    for (size_t i = 0; i < input::num_game_inputs; i++) {
        const auto game_input = static_cast<GameInput>(i);
        assign_mapping_complete(device, game_input, input::get_default_mapping_for_input(defaults, game_input));
    }
}

void reset_input_bindings() {
    reset_kb_input_bindings();
    reset_cont_input_bindings();
}

void reset_kb_input_bindings() { assign_all_mappings(InputDevice::Keyboard, input::default_n64_keyboard_mappings); }

void reset_cont_input_bindings() {
    assign_all_mappings(InputDevice::Controller, input::default_n64_controller_mappings);
}

void reset_single_input_binding(InputDevice device, GameInput input) {
    const auto& defaults =
        device == InputDevice::Keyboard ? input::default_n64_keyboard_mappings : input::default_n64_controller_mappings;
    // An input outside the 21 gets an empty default list, but still ends the process in
    // set_input_binding.
    assign_mapping_complete(device, input, input::get_default_mapping_for_input(defaults, input));
}

} // namespace zorv::config
