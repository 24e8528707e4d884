/*
 * Holds the current key and controller bindings, a fixed number of slots per input and device,
 * together with the names and default mappings of the inputs. Reads and writes go through
 * current_store, which starts out on the built-in atomic tables and can be swapped by
 * install_binding_store. The assign functions copy defaults or loaded fields into the slots
 * through set_binding, so they work with whichever store is installed. Name and default tables are
 * indexed by the numeric value of GameInput, so their order has to follow that enum.
 */
#include "zorv/config/controls.h"

#include <atomic>
#include <cassert>

namespace zorv::config {

namespace {

// Position is the input's numeric value, so a new input needs its name at the matching place. The
// same texts serve both directions of the conversion.
constexpr std::array<std::string_view, num_inputs> input_enum_names{
    "A",          "B",          "Z",          "START",      "L",           "R",           "C_UP",
    "C_LEFT",     "C_DOWN",     "C_RIGHT",    "DPAD_UP",    "DPAD_RIGHT",  "DPAD_DOWN",   "DPAD_LEFT",
    "Y_AXIS_POS", "Y_AXIS_NEG", "X_AXIS_NEG", "X_AXIS_POS", "TOGGLE_MENU", "ACCEPT_MENU", "APPLY_MENU",
};

size_t index_of(GameInput input) {
    // Callers must pass a real input: the assertion is active only in builds without NDEBUG, and
    // the result is used directly as an array index.
    const auto index = static_cast<size_t>(input);
    assert(index < num_inputs && "not a bindable input");
    return index;
}

// A binding packed into one word (type low, id high), so readers on other threads
// never see half of a change.
uint64_t pack(InputField field) {
    // For example, type 1 with id -4 becomes 0xFFFFFFFC00000001; unpack shifts the upper half down
    // and casts it back to -4.
    return uint64_t{field.input_type} | (uint64_t{static_cast<uint32_t>(field.input_id)} << 32);
}
InputField unpack(uint64_t word) {
    return {static_cast<uint32_t>(word), static_cast<int32_t>(static_cast<uint32_t>(word >> 32))};
}

using DeviceTable = std::array<std::array<std::atomic<uint64_t>, binding_slots>, num_inputs>;
// Static storage starts at zero, so each slot unpacks to type 0, id 0 until something is assigned.
// The default mappings are not placed here automatically.
DeviceTable keyboard_table{};
DeviceTable controller_table{};

DeviceTable& table_of(InputDevice device) {
    return device == InputDevice::Controller ? controller_table : keyboard_table;
}

InputField builtin_get(InputDevice device, GameInput input, size_t slot) {
    // Relaxed order is enough for one slot, as each word is complete in itself. It gives no order
    // between slots, so a reader may see a new first binding beside an old second one.
    return unpack(table_of(device)[index_of(input)][slot].load(std::memory_order_relaxed));
}
void builtin_set(InputDevice device, GameInput input, size_t slot, InputField field) {
    table_of(device)[index_of(input)][slot].store(pack(field), std::memory_order_relaxed);
}

// A plain structure without a lock, so it must not be replaced while another thread is reading or
// setting bindings.
BindingStore current_store{builtin_get, builtin_set, nullptr};

constexpr InputField key(int32_t scancode) { return {input_type_keyboard, scancode}; }
constexpr InputField button(int32_t id) { return {input_type_controller_button, id}; }
constexpr InputField axis(int32_t id) { return {input_type_controller_axis, id}; }

} // namespace

std::string_view get_input_enum_name(GameInput input) { return input_enum_names[index_of(input)]; }

std::optional<GameInput> get_input_from_enum_name(std::string_view text) {
    // Compares whole texts with case, so "a" does not find A and yields no value.
    for (size_t i = 0; i < num_inputs; ++i) {
        if (input_enum_names[i] == text) {
            return static_cast<GameInput>(i);
        }
    }
    return std::nullopt;
}

std::span<const InputField> DefaultMappings::get(GameInput input) const {
    // Only the first count fields are exposed; unused places in the row never appear as bindings.
    const Entry& entry = entries_[index_of(input)];
    return {entry.fields.data(), entry.count};
}

const DefaultMappings& DefaultMappings::keyboard() {
    using enum GameInput;
    // Rows are looked up by position, not by the input named in them, so they have to stay in enum
    // order.
    static const DefaultMappings table({{
        {A, {key(44)}, 1},           // Space
        {B, {key(225), key(27)}, 2}, // Left Shift, X
        {Z, {key(20)}, 1},           // Q
        {START, {key(40)}, 1},       // Return
        {L, {key(8)}, 1},            // E
        {R, {key(21)}, 1},           // R
        {C_UP, {key(82)}, 1},        // arrows
        {C_LEFT, {key(80)}, 1},      //
        {C_DOWN, {key(81)}, 1},      //
        {C_RIGHT, {key(79)}, 1},     //
        {DPAD_UP, {key(12)}, 1},     // I
        {DPAD_RIGHT, {key(15)}, 1},  // L
        {DPAD_DOWN, {key(14)}, 1},   // K
        {DPAD_LEFT, {key(13)}, 1},   // J
        {Y_AXIS_POS, {key(26)}, 1},  // W
        {Y_AXIS_NEG, {key(22)}, 1},  // S
        {X_AXIS_NEG, {key(4)}, 1},   // A
        {X_AXIS_POS, {key(7)}, 1},   // D
        {TOGGLE_MENU, {key(41)}, 1}, // Escape
        {ACCEPT_MENU, {key(40)}, 1}, // Return
        {APPLY_MENU, {key(9)}, 1},   // F
    }});
    return table;
}

// Opposite directions of one axis share a number and differ in sign: Y_AXIS_POS is -2 and
// Y_AXIS_NEG is 2. Buttons 12, 13 and 14 each serve a C direction and a D-pad direction.
const DefaultMappings& DefaultMappings::controller() {
    using enum GameInput;
    // The right-stick press, not the D-pad's up button, is C_UP's second binding.
    static const DefaultMappings table({{
        {A, {button(0)}, 1},
        {B, {button(1), button(2)}, 2},
        {Z, {axis(5)}, 1}, // left trigger
        {START, {button(6)}, 1},
        {L, {button(9)}, 1},
        {R, {axis(6)}, 1}, // right trigger
        {C_UP, {axis(-4), button(8)}, 2},
        {C_LEFT, {axis(-3), button(13)}, 2},
        {C_DOWN, {axis(4), button(12)}, 2},
        {C_RIGHT, {axis(3), button(14)}, 2},
        {DPAD_UP, {button(11)}, 1},
        {DPAD_RIGHT, {button(14)}, 1},
        {DPAD_DOWN, {button(12)}, 1},
        {DPAD_LEFT, {button(13)}, 1},
        {Y_AXIS_POS, {axis(-2)}, 1},
        {Y_AXIS_NEG, {axis(2)}, 1},
        {X_AXIS_NEG, {axis(-1)}, 1},
        {X_AXIS_POS, {axis(1)}, 1},
        {TOGGLE_MENU, {button(4)}, 1},
        {ACCEPT_MENU, {button(0)}, 1},
        {APPLY_MENU, {button(2), button(6)}, 2},
    }});
    return table;
}

void install_binding_store(const BindingStore& store) {
    // A store lacking either function is refused whole, defaults included, which also makes an
    // empty store the way back to the built-in tables. Their contents are not cleared by the
    // switch.
    if (store.get == nullptr || store.set == nullptr) {
        current_store = {builtin_get, builtin_set, nullptr};
    } else {
        current_store = store;
    }
}

InputField get_binding(InputDevice device, GameInput input, size_t slot) {
    assert(slot < binding_slots);
    return current_store.get(device, input, slot);
}

void set_binding(InputDevice device, GameInput input, size_t slot, InputField field) {
    assert(slot < binding_slots);
    current_store.set(device, input, slot, field);
}

const DefaultMappings& default_mappings(InputDevice device) {
    // A store may have no defaults function, or return null for one device; both cases end at the
    // built-in table.
    if (current_store.defaults != nullptr) {
        if (const DefaultMappings* table = current_store.defaults(device)) {
            return *table;
        }
    }
    return device == InputDevice::Controller ? DefaultMappings::controller() : DefaultMappings::keyboard();
}

void assign_mapping(InputDevice device, GameInput input, std::span<const InputField> fields) {
    // Slots beyond the given fields keep their old bindings; assign_mapping_complete clears them
    // instead.
    for (size_t slot = 0; slot < binding_slots && slot < fields.size(); ++slot) {
        set_binding(device, input, slot, fields[slot]);
    }
}

void assign_mapping_complete(InputDevice device, GameInput input, std::span<const InputField> fields) {
    // Going from the two keys 225 and 27 to the single key 20 leaves 20 in the first slot and an
    // empty field in the second.
    for (size_t slot = 0; slot < binding_slots; ++slot) {
        set_binding(device, input, slot, slot < fields.size() ? fields[slot] : InputField{});
    }
}

void assign_all_mappings(InputDevice device, const DefaultMappings& defaults) {
    for (size_t i = 0; i < num_inputs; ++i) {
        const auto input = static_cast<GameInput>(i);
        // Uses the complete form so that no earlier second binding survives a reset to defaults.
        assign_mapping_complete(device, input, defaults.get(input));
    }
}

} // namespace zorv::config
