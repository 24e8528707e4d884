// "controls.json": two slots per input and device, defaults for what is missing or
// unusable, and the version 2 to 3 migration of B's keyboard binding.
#include "settings_fixture.h"

namespace {

using namespace settings_test;
using namespace zorv::config;

// Checks how input bindings travel between memory and controls.json. The loading tests put known
// bindings in place, write a document as text, load it and read the slots back, so a value set
// beforehand shows whether the load kept it or replaced it. The helpers here build the fields and
// the JSON text for those documents. Bindings are shared state, so the order of set, load and read
// matters, and the test that installs its own store has to take it out again.
constexpr InputField key(int32_t scancode) { return {input_type_keyboard, scancode}; }
constexpr InputField button(int32_t id) { return {input_type_controller_button, id}; }
constexpr InputField left_shift = key(225);
constexpr InputField x_key = key(27);

// key(225) becomes {"input_id": 225, "input_type": 1}. An empty field becomes a pair of zeros,
// which is how an unbound slot is stored.
std::string binding(InputField field) {
    return R"({"input_id": )" + std::to_string(field.input_id) + R"(, "input_type": )" +
           std::to_string(field.input_type) + "}";
}

// A document of the given version whose keyboard object holds only B's entry.
std::string keyboard_document(int version, const std::string& b_entry) {
    // The other keyboard inputs and the whole controller object are absent, so loading this text
    // also sends them down the path for missing entries.
    return R"({"_config_version": )" + std::to_string(version) + R"(, "keyboard": {"B": )" + b_entry + "}}";
}

using ControlsFile = SettingsFolder;

TEST_F(ControlsFile, WrittenAsTwoSlotsPerInput) {
    // The negative id checks that the sign survives the write.
    set_binding(InputDevice::Controller, GameInput::APPLY_MENU, 1, {input_type_controller_axis, -6});
    // The save is called directly, without load_config before it, so the test makes the folder
    // itself.
    fs::create_directories(folder());
    ASSERT_TRUE(save_controls_config(file("controls.json")));
    const std::string text = read_text(file("controls.json"));
    // The exact form of one entry: an array of two objects, keys sorted, indent 4.
    EXPECT_NE(text.find(R"(        "B": [
            {
                "input_id": 225,
                "input_type": 1
            },
            {
                "input_id": 27,
                "input_type": 1
            }
        ],)"),
              std::string::npos)
        << text;
    // A has a single default key, yet its second slot is written as a zero pair and not left out.
    EXPECT_NE(text.find(R"(        "A": [
            {
                "input_id": 44,
                "input_type": 1
            },
            {
                "input_id": 0,
                "input_type": 0
            }
        ],)"),
              std::string::npos)
        << text;
    const json document = json::parse(text);
    EXPECT_EQ(document["controller"]["APPLY_MENU"][1]["input_id"], -6);
    for (const char* device : {"keyboard", "controller"}) {
        for (size_t i = 0; i < num_inputs; ++i) {
            const auto name = std::string(get_input_enum_name(static_cast<GameInput>(i)));
            SCOPED_TRACE(std::string(device) + " " + name);
            EXPECT_EQ(document[device][name].size(), 2u);
        }
    }
}

// Below version 3, slot 1 of B gets key 27 if it is unbound or absent; a key the user put there,
// such as 5, stays. From version 3 on, an empty slot 1 is taken as the user's choice.
TEST_F(ControlsFile, VersionTwoGetsXAddedToBAndIsRewritten) {
    const struct {
        const char* what;
        int version;
        std::string b_entry;
        InputField slot1;
        int version_after;
    } cases[] = {
        {"old default", 2, "[" + binding(left_shift) + "," + binding({}) + "]", x_key, 3},
        {"only one element", 1, "[" + binding(left_shift) + "]", x_key, 3},
        {"user's own slot 1 kept", 2, "[" + binding(left_shift) + "," + binding(key(5)) + "]", key(5), 3},
        {"version 3 untouched", 3, "[" + binding(left_shift) + "," + binding({}) + "]", InputField{}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_all_options();
        // The reset leaves key 27 in slot 1, and an array with one element does not touch that
        // slot. Without this line the "only one element" case would pass even if no migration ran.
        set_binding(InputDevice::Keyboard, GameInput::B, 1, {});
        const std::string text = keyboard_document(c.version, c.b_entry);
        write_setting("controls.json", text);
        ASSERT_TRUE(load_controls_config(file("controls.json")));
        EXPECT_EQ(get_binding(InputDevice::Keyboard, GameInput::B, 0), left_shift);
        EXPECT_EQ(get_binding(InputDevice::Keyboard, GameInput::B, 1), c.slot1);
        const std::string after = read_text(file("controls.json"));
        // Byte equality shows that a version 3 file is not rewritten. A migrated file is compared
        // by content, since its layout is the writer's.
        if (c.version >= 3) {
            EXPECT_EQ(after, text);
        } else {
            EXPECT_EQ(json::parse(after)["_config_version"], c.version_after);
            EXPECT_EQ(json::parse(after)["keyboard"]["B"][1], json::parse(binding(c.slot1)));
        }
    }
}

TEST_F(ControlsFile, MissingOrUnusableEntriesTakeDefaults) {
    // Slot 1 of START holds a user value that defaults with one entry leave alone.
    set_binding(InputDevice::Keyboard, GameInput::START, 1, key(77));
    // These differ from the defaults (A is 44, L is 8, controller A is button 0), so a kept
    // binding can be told from a reset one.
    set_binding(InputDevice::Keyboard, GameInput::A, 0, key(60));
    set_binding(InputDevice::Keyboard, GameInput::A, 1, key(61));
    set_binding(InputDevice::Keyboard, GameInput::L, 0, key(62));
    set_binding(InputDevice::Controller, GameInput::A, 0, button(9));
    write_setting("controls.json", R"({"_config_version": 3,
        "keyboard": {
            "A": [],
            "Z": 5,
            "L": [{"input_type": 1}],
            "R": [{"input_type": 1, "input_id": 4}, {"input_type": -1, "input_id": 4}],
            "C_UP": ["Space", {}],
            "DPAD_UP": [{"input_type": 1, "input_id": 30}, {"input_type": 3, "input_id": 2}, {"bad": 1}],
            "DPAD_DOWN": [{"input_type": 4, "input_id": -3.5}],
            "B": [{"input_type": 1, "input_id": 6}]
        },
        "controller": 7})");
    // Unusable entries do not fail the load: the text parses, so the result is true and defaults
    // fill the gaps.
    ASSERT_TRUE(load_controls_config(file("controls.json")));
    const auto kb = [](GameInput input, size_t slot) { return get_binding(InputDevice::Keyboard, input, slot); };
    // An empty array changes nothing.
    EXPECT_EQ(kb(GameInput::A, 0), key(60));
    EXPECT_EQ(kb(GameInput::A, 1), key(61));
    // Not an array, or any element unusable: the defaults, keeping slot 1 where the
    // default has a single entry.
    EXPECT_EQ(kb(GameInput::Z, 0), key(20));
    EXPECT_EQ(kb(GameInput::L, 0), key(8));
    // The first element is valid, but the type of -1 in the second rejects the whole array, so key
    // 4 is not taken.
    EXPECT_EQ(kb(GameInput::R, 0), key(21));
    EXPECT_EQ(kb(GameInput::C_UP, 0), key(82));
    EXPECT_EQ(kb(GameInput::DPAD_DOWN, 0), key(14));
    // A missing entry likewise.
    EXPECT_EQ(kb(GameInput::START, 0), key(40));
    EXPECT_EQ(kb(GameInput::START, 1), key(77));
    // Two elements set both slots; further elements are ignored.
    EXPECT_EQ(kb(GameInput::DPAD_UP, 0), key(30));
    // The third element is malformed and still does not spoil the array, unlike a bad element
    // within the first two.
    EXPECT_EQ(kb(GameInput::DPAD_UP, 1), button(2));
    // One element sets slot 0 only.
    EXPECT_EQ(kb(GameInput::B, 0), key(6));
    // The document is version 3, so no migration adds this key; it is what slot 1 held before the
    // load.
    EXPECT_EQ(kb(GameInput::B, 1), x_key);
    // A device that is not an object gets every default, complete.
    EXPECT_EQ(get_binding(InputDevice::Controller, GameInput::A, 0), button(0));
    EXPECT_EQ(get_binding(InputDevice::Controller, GameInput::A, 1), InputField{});
    EXPECT_EQ(get_binding(InputDevice::Controller, GameInput::C_UP, 1), button(8));
}

// The type must be a JSON integer that fits 32 unsigned bits, the id one that fits 32 signed bits.
// 4294967295 is the last type accepted and 4294967296 is refused; 1.0 is refused too because it
// parses as a floating-point number.
TEST_F(ControlsFile, InputFieldsReadOnlyWhenWhole) {
    const struct {
        const char* text;
        bool ok;
        InputField field;
    } cases[] = {
        {R"({"input_type": 4, "input_id": -6})", true, {4, -6}},
        {R"({"input_type": 4294967295, "input_id": 2147483647})", true, {0xFFFFFFFFu, INT32_MAX}},
        {R"({"input_type": 4294967296, "input_id": 1})", false, {}},
        {R"({"input_type": 1, "input_id": 2147483648})", false, {}},
        {R"({"input_type": 1, "input_id": -2147483649})", false, {}},
        {R"({"input_type": 1.0, "input_id": 1})", false, {}},
        {R"({"input_type": true, "input_id": 1})", false, {}},
        {R"({"input_id": 1})", false, {}},
        {R"([1, 1])", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // No row contains 9, so a partly written field would show up after a failed read.
        InputField field{9, 9};
        EXPECT_EQ(input_field_from_json(json::parse(c.text), field), c.ok);
        EXPECT_EQ(field, c.ok ? c.field : (InputField{9, 9}));
    }
}

TEST_F(ControlsFile, InstalledStoreReceivesTheBindings) {
    // The callbacks below capture nothing, so what they use must have static storage.
    static InputField stored[2][num_inputs][binding_slots];
    static const DefaultMappings custom_keyboard = [] {
        std::array<DefaultMappings::Entry, num_inputs> entries{};
        for (size_t i = 0; i < num_inputs; ++i) {
            // Input i gets key 100 + i in one slot, so Z, at index 2, expects 102.
            entries[i] = {static_cast<GameInput>(i), {InputField{1, static_cast<int32_t>(100 + i)}}, 1};
        }
        return DefaultMappings(entries);
    }();
    install_binding_store({
        [](InputDevice device, GameInput input, size_t slot) {
            return stored[static_cast<int>(device)][static_cast<size_t>(input)][slot];
        },
        [](InputDevice device, GameInput input, size_t slot, InputField field) {
            stored[static_cast<int>(device)][static_cast<size_t>(input)][slot] = field;
        },
        [](InputDevice device) { return device == InputDevice::Keyboard ? &custom_keyboard : nullptr; },
    });
    fs::create_directories(folder());
    // The load reports false because there is no file, yet it has already sent the defaults
    // through the installed store.
    EXPECT_FALSE(load_controls_config(file("controls.json"))); // no file yet
    EXPECT_EQ(stored[1][static_cast<size_t>(GameInput::Z)][0], (InputField{1, 102}));
    // The lookup returned null for the controller, so the built-in defaults were used for that
    // device.
    EXPECT_EQ(stored[0][static_cast<size_t>(GameInput::B)][1], button(2));
    // An empty store brings the built-in one back. Its Z still reads 20 and not 102, so the load
    // wrote to the installed store alone.
    install_binding_store({});
    EXPECT_EQ(get_binding(InputDevice::Keyboard, GameInput::Z, 0), key(20));
}

TEST(InputNames, EnumNamesAreExactAndCaseSensitive) {
    EXPECT_EQ(get_input_enum_name(GameInput::C_LEFT), "C_LEFT");
    EXPECT_EQ(get_input_from_enum_name("APPLY_MENU"), GameInput::APPLY_MENU);
    EXPECT_EQ(get_input_from_enum_name("a"), std::nullopt);
    EXPECT_EQ(get_input_from_enum_name("A "), std::nullopt);
    // The round trip also proves that no two inputs share a name.
    for (size_t i = 0; i < num_inputs; ++i) {
        const auto input = static_cast<GameInput>(i);
        EXPECT_EQ(get_input_from_enum_name(get_input_enum_name(input)), input);
    }
}

} // namespace
