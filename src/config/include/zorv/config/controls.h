// What "controls.json" holds: two binding slots per bindable console input, one table
// per device, and the built-in default bindings. This library only moves bindings
// between the file and a binding store; it knows nothing of SDL devices or of how a
// binding is read. The store is the input library's tables once it installs itself;
// until then a table of this library holds the bindings.
//
// Threads: the store's accessors may be called from any thread; each binding moves as
// one 64-bit value. install_binding_store is called once during start-up, before any
// binding is read or written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zorv::config {

// The bindable inputs in file order; the enum name of each is its key in the file.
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
};
constexpr size_t num_inputs = 21;
constexpr size_t binding_slots = 2;

enum class InputDevice : int { Controller = 0, Keyboard = 1 };

// One binding. input_type: 0 none (the all-zero field is the empty binding), 1 key,
// 3 controller button, 4 controller axis direction. input_id: the SDL scancode, the
// SDL game-controller button, or the SDL axis number plus one (negated for the
// negative direction).
struct InputField {
    uint32_t input_type = 0;
    int32_t input_id = 0;
    friend bool operator==(const InputField&, const InputField&) = default;
};

constexpr uint32_t input_type_none = 0;
constexpr uint32_t input_type_keyboard = 1;
constexpr uint32_t input_type_controller_button = 3;
constexpr uint32_t input_type_controller_axis = 4;

// The enum name of an input ("A", "C_UP", "TOGGLE_MENU", ...).
std::string_view get_input_enum_name(GameInput input);
// The input whose enum name equals text exactly (case-sensitive); none otherwise.
std::optional<GameInput> get_input_from_enum_name(std::string_view text);

// The default bindings of one device: one list per input (one or two entries).
class DefaultMappings {
public:
    // One entry per input, in input order; count is 1 or 2.
    struct Entry {
        GameInput input;
        std::array<InputField, 2> fields;
        size_t count;
    };
    explicit constexpr DefaultMappings(const std::array<Entry, num_inputs>& entries) : entries_(entries) {}

    std::span<const InputField> get(GameInput input) const;

    // The built-in defaults.
    static const DefaultMappings& keyboard();
    static const DefaultMappings& controller();

private:
    std::array<Entry, num_inputs> entries_;
};

// Where bindings are kept. Slots 0 and 1 only; a store may be asked for nothing else.
struct BindingStore {
    InputField (*get)(InputDevice device, GameInput input, size_t slot) = nullptr;
    void (*set)(InputDevice device, GameInput input, size_t slot, InputField field) = nullptr;
    // The defaults to fall back on; null means this library's tables.
    const DefaultMappings* (*defaults)(InputDevice device) = nullptr;
};
// Replaces the built-in table; a store with a null get or set puts the built-in
// table back.
void install_binding_store(const BindingStore& store);

InputField get_binding(InputDevice device, GameInput input, size_t slot);
void set_binding(InputDevice device, GameInput input, size_t slot, InputField field);
const DefaultMappings& default_mappings(InputDevice device);

// Slot 0 takes the first entry and slot 1 the second when there is one; a slot
// without an entry keeps its binding. An empty list changes nothing.
void assign_mapping(InputDevice device, GameInput input, std::span<const InputField> fields);
// Both slots from the list, a missing entry giving the empty binding.
void assign_mapping_complete(InputDevice device, GameInput input, std::span<const InputField> fields);
// Every input of the device from the defaults, complete.
void assign_all_mappings(InputDevice device, const DefaultMappings& defaults);

} // namespace zorv::config
