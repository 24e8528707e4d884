// The controls tab: "controls_model" with the bindings of the 21 inputs for one device,
// the rebinding scan and the controller-or-keyboard state.
#include <atomic>

#include <rml/Event.h>
#include <rml/Log.h>

#include "recompui/ui_config_menu.h"
#include "recompui/ui_shown_contexts.h"
#include "ui_menu_models.h"
#include "zorv/input/events.h"

namespace recompui::menus {

// Presents the input bindings to RmlUi as a tree of variables and runs the scan that changes them.
// A path under "inputs" passes through chained definitions, from the container to an input to a
// slot, and the last one fetches the text for cur_device. The "set_input_binding" event records a
// target and starts the scan; finish_scanning_input stores the result there, cancel_scanning_input
// gives it up, and both reset the state through end_scan. RmlUi refreshes only what is marked
// dirty, so whatever changes a binding must also mark the views that show it.
zorv::input::InputDevice cur_device = zorv::input::InputDevice::Controller;
// Separate from cur_device: changing this refreshes the help hints, while cur_device selects the
// bindings shown and edited.
bool cont_active = true;

namespace {

using zorv::input::GameInput;
using zorv::input::InputDevice;
using zorv::input::InputField;

// Read by the window-event thread too.
std::atomic<int> scanned_input_index{-1};
// The input and slot indices form one target, and -1 in them means that no scan is running. They
// are two separate atomics, so a reader has to check each one.
std::atomic<int> scanned_binding_index{-1};
// The value -1 means no row has focus and is shown as "NONE".
int focused_input_index = -1;

bool valid_input(int input) { return input >= 0 && input < static_cast<int>(zorv::input::num_game_inputs); }

// An input number from a document: one log line and false outside 0 to 20.
bool document_input(const Rml::VariantList& arguments, size_t i, const char* callback, int& input) {
    if (!int_argument(arguments, i, callback, input))
        return false;
    if (valid_input(input))
        return true;
    Rml::Log::Message(Rml::Log::LT_WARNING, "%s: %d is no input", callback, input);
    return false;
}

// These hints belong to other models, so marking variables of the controls model does not reach
// them.
void dirty_binding_hints() {
    dirty(nav_help_model_handle, "nav_help__accept");
    dirty(nav_help_model_handle, "nav_help__exit");
    dirty(graphics_model_handle, "gfx_help__apply");
}

// Shared by finished and cancelled scans. The active binding variables have to be marked as well,
// or the document would go on showing a slot as waiting for input.
void end_scan() {
    scanned_input_index = -1;
    scanned_binding_index = -1;
    dirty(controls_model_handle, "inputs");
    dirty(controls_model_handle, "active_binding_input");
    dirty(controls_model_handle, "active_binding_slot");
    dirty_binding_hints();
}

// The "inputs" structure: inputs.array[i][s] or inputs.<enum name>[s]. A binding
// container carries its input number in the pointer, an input field the slot's
// number (the binding is read afresh on each Get, so it follows cur_device).
class InputFieldDefinition final : public Rml::VariableDefinition {
public:
    InputFieldDefinition() : Rml::VariableDefinition(Rml::DataVariableType::Scalar) {}
    bool Get(void* ptr, Rml::Variant& variant) override {
        // The pointer is a packed number, never an address to follow. For example, 11 gives input
        // 5 (11 >> 1) and slot 1 (11 & 1).
        const auto packed = reinterpret_cast<uintptr_t>(ptr);
        const auto input = static_cast<GameInput>(packed >> 1);
        variant = zorv::input::get_input_binding(input, packed & 1, cur_device).to_string();
        return true;
    }
};
InputFieldDefinition input_field_definition;

class BindingContainerDefinition final : public Rml::VariableDefinition {
public:
    BindingContainerDefinition() : Rml::VariableDefinition(Rml::DataVariableType::Array) {}
    int Size(void*) override { return static_cast<int>(zorv::input::bindings_per_input); }
    Rml::DataVariable Child(void* ptr, const Rml::DataAddressEntry& address) override {
        // Only plain indices are accepted. The range check matters for the packing below too,
        // since a slot has just one bit there and a larger index would spill into the input
        // number.
        if (!address.name.empty() || address.index < 0 ||
            address.index >= static_cast<int>(zorv::input::bindings_per_input))
            return {};
        const uintptr_t input = reinterpret_cast<uintptr_t>(ptr);
        // Input 5 with slot 1 becomes (5 << 1) | 1 = 11, which InputFieldDefinition::Get takes
        // apart again.
        return {&input_field_definition, reinterpret_cast<void*>((input << 1) | static_cast<uintptr_t>(address.index))};
    }
};
BindingContainerDefinition binding_container_definition;

Rml::DataVariable binding_container(int input) {
    // Input 0 yields a null pointer; that is valid here, as the definition only converts the
    // pointer back to a number.
    return {&binding_container_definition, reinterpret_cast<void*>(static_cast<uintptr_t>(input))};
}

class BindingArrayDefinition final : public Rml::VariableDefinition {
public:
    BindingArrayDefinition() : Rml::VariableDefinition(Rml::DataVariableType::Array) {}
    int Size(void*) override { return static_cast<int>(zorv::input::get_num_inputs()); }
    Rml::DataVariable Child(void*, const Rml::DataAddressEntry& address) override {
        // An index outside the inputs gives an empty variable, so no invalid number can reach the
        // binding lookup.
        if (!address.name.empty() || !valid_input(address.index))
            return {};
        return binding_container(address.index);
    }
};
BindingArrayDefinition binding_array_definition;

class InputContainerDefinition final : public Rml::VariableDefinition {
public:
    InputContainerDefinition() : Rml::VariableDefinition(Rml::DataVariableType::Struct) {}
    bool Get(void*, Rml::Variant&) override { return true; }
    int Size(void*) override { return static_cast<int>(zorv::input::get_num_inputs()); }
    Rml::DataVariable Child(void*, const Rml::DataAddressEntry& address) override {
        // Tested before the enum names, so "array" always means access by index.
        if (address.name == "array")
            return {&binding_array_definition, nullptr};
        const GameInput input = zorv::input::get_input_from_enum_name(address.name);
        // COUNT is the answer for an unknown name and must not be packed as if it were an input.
        if (input == GameInput::COUNT)
            return {};
        return binding_container(static_cast<int>(input));
    }
};
InputContainerDefinition input_container_definition;

// Accepts the -1 that marks an unset index, so the callers need no check of their own.
std::string enum_name_or_none(int input) {
    return valid_input(input) ? zorv::input::get_input_enum_name(static_cast<GameInput>(input)) : std::string("NONE");
}

// Argument 0 of a transform read as an input; an empty text for anything else.
Rml::Variant input_text(const Rml::VariantList& arguments, const std::string& (*text)(GameInput)) {
    int input = -1;
    // The order of the tests matters: the argument is read only if there is one, and the range is
    // checked only after the conversion has succeeded.
    if (arguments.empty() || !arguments[0].GetInto(input) || !valid_input(input))
        return Rml::Variant(std::string());
    return Rml::Variant(text(static_cast<GameInput>(input)));
}

} // namespace

// The callbacks capture nothing and work on the shared state above. The model handle is stored
// last, after all variables and events have been registered.
void make_controls_bindings(Rml::Context* context) {
    Rml::DataModelConstructor constructor = create_model(context, "controls_model", "the controls config menu");
    constructor.BindFunc("input_count",
                         [](Rml::Variant& out) { out = static_cast<uint64_t>(zorv::input::get_num_inputs()); });
    constructor.BindFunc("input_device_is_keyboard",
                         [](Rml::Variant& out) { out = cur_device == InputDevice::Keyboard; });
    constructor.RegisterTransformFunc("get_input_name", [](const Rml::VariantList& arguments) {
        return input_text(arguments, zorv::input::get_input_name);
    });
    constructor.RegisterTransformFunc("get_input_enum_name", [](const Rml::VariantList& arguments) {
        return input_text(arguments, zorv::input::get_input_enum_name);
    });
    constructor.BindEventCallback(
        "set_input_binding", [](Rml::DataModelHandle handle, Rml::Event&, const Rml::VariantList& arguments) {
            int input = 0;
            int slot = 0;
            // The input is checked before the slot, and the first failure ends the event with any
            // running scan left untouched.
            if (!document_input(arguments, 0, "set_input_binding", input) ||
                !int_argument(arguments, 1, "set_input_binding", slot))
                return;
            if (slot < 0 || slot >= static_cast<int>(zorv::input::bindings_per_input)) {
                Rml::Log::Message(Rml::Log::LT_WARNING, "set_input_binding: %d is no binding slot", slot);
                return;
            }
            // The target is recorded before scanning starts, because a result that arrives while
            // the indices are still -1 would be discarded by finish_scanning_input.
            scanned_input_index = input;
            scanned_binding_index = slot;
            zorv::input::start_scanning_input(cur_device);
            handle.DirtyVariable("active_binding_input");
            handle.DirtyVariable("active_binding_slot");
        });
    constructor.BindEventCallback("reset_input_bindings_to_defaults",
                                  [](Rml::DataModelHandle handle, Rml::Event&, const Rml::VariantList&) {
                                      // Resets the bindings of the device being edited only; the
                                      // other device keeps its own.
                                      if (cur_device != InputDevice::Controller)
                                          zorv::config::reset_kb_input_bindings();
                                      else
                                          zorv::config::reset_cont_input_bindings();
                                      handle.DirtyAllVariables();
                                      dirty_binding_hints();
                                  });
    constructor.BindEventCallback(
        "clear_input_bindings", [](Rml::DataModelHandle handle, Rml::Event&, const Rml::VariantList& arguments) {
            int input = 0;
            if (!document_input(arguments, 0, "clear_input_bindings", input))
                return;
            // Each slot is overwritten with a default InputField, for the current device only, so
            // the input stays listed but without bindings.
            for (size_t slot = 0; slot < zorv::input::bindings_per_input; ++slot)
                zorv::input::set_input_binding(static_cast<GameInput>(input), slot, cur_device, InputField{});
            handle.DirtyVariable("inputs");
            dirty_binding_hints();
        });
    constructor.BindEventCallback("reset_single_input_binding_to_default", [](Rml::DataModelHandle handle, Rml::Event&,
                                                                              const Rml::VariantList& arguments) {
        int input = 0;
        if (!document_input(arguments, 0, "reset_single_input_binding_to_default", input))
            return;
        zorv::config::reset_single_input_binding(cur_device, static_cast<GameInput>(input));
        handle.DirtyVariable("inputs");
        dirty_binding_hints();
    });
    constructor.BindEventCallback(
        "set_input_row_focus", [](Rml::DataModelHandle handle, Rml::Event& event, const Rml::VariantList& arguments) {
            int index = 0;
            // The index has to be read first because ignored_row_event uses it. Its range is not
            // checked here, since enum_name_or_none turns any number that is no input into "NONE".
            if (!int_argument(arguments, 0, "set_input_row_focus", index) || ignored_row_event(index, event))
                return;
            focused_input_index = index;
            handle.DirtyVariable("cur_input_row");
        });
    // The root needs no data pointer. RmlUi keeps a pointer to the definition, which is why the
    // definitions are objects at file scope that outlast the model.
    constructor.BindCustomDataVariable("inputs", Rml::DataVariable(&input_container_definition, nullptr));
    constructor.BindFunc("cur_input_row", [](Rml::Variant& out) { out = enum_name_or_none(focused_input_index); });
    constructor.BindFunc("active_binding_input",
                         [](Rml::Variant& out) { out = enum_name_or_none(scanned_input_index); });
    // The explicit load hands the variant a plain int instead of the atomic object.
    constructor.BindFunc("active_binding_slot", [](Rml::Variant& out) { out = scanned_binding_index.load(); });
    controls_model_handle = constructor.GetModelHandle();
}

} // namespace recompui::menus

namespace zorv::input {

using namespace recompui::menus;

// Returns -1 when no scan is running. The atomic lets the window-event thread ask without taking
// the UI-state lock.
int get_scanned_input_index() { return scanned_input_index; }

void finish_scanning_input(InputField field) {
    // A scan cancelled in the meantime stores nothing.
    const int input = scanned_input_index.load();
    // Each index is copied once, so the check and the store below use the same values even if the
    // atomics are reset in between.
    const int slot = scanned_binding_index.load();
    if (valid_input(input) && slot >= 0 && slot < static_cast<int>(bindings_per_input))
        set_input_binding(static_cast<GameInput>(input), static_cast<size_t>(slot), cur_device, field);
    // Runs even when nothing was stored, so the state is back at -1 after every call.
    end_scan();
}

void cancel_scanning_input() {
    // The scan is stopped before waiting for the lock, so it does not keep running while the UI
    // thread holds it.
    stop_scanning_input();
    // Window-event thread: the scan state and the models belong to the UI thread.
    recompui::detail::UiStateLock lock;
    end_scan();
}

void config_menu_set_cont_or_kb(bool controller) {
    // Returning on an unchanged value keeps repeated calls from refreshing the hints each time.
    if (cont_active == controller)
        return;
    cont_active = controller;
    // The navigation hint depends on the device in use but not on the bindings, so it is marked
    // here and not in dirty_binding_hints.
    dirty(nav_help_model_handle, "nav_help__navigate");
    dirty(nav_help_model_handle, "nav_help__accept");
    dirty(nav_help_model_handle, "nav_help__exit");
    dirty(graphics_model_handle, "gfx_help__apply");
}

} // namespace zorv::input
