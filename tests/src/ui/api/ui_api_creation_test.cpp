/*
 * Tests the exports that create, fill and destroy UI elements, calling them as a mod does, with
 * raw 32-bit argument words. The exports return ids, which are resolved back to C++ objects while
 * a context is open, so that a test can inspect the tree, the widget type or the engine's element.
 * Strings, arrays and stack arguments must be in console memory before the call that reads them.
 * Fatal cases exit in a death test's child process, so the test carries on with its own contexts
 * and elements intact.
 */
#include <bit>
#include <string>

#include <gtest/gtest.h>

#include "recompui/ui_context.h"
#include "recompui/ui_element.h"
#include "recompui/ui_radio.h"
#include "recompui/ui_slider.h"
#include "ui_exports_fixture.h"

namespace ui_api_creation_test {

namespace {

using recompui::ContextId;
using recompui::Element;
using recompui::ResourceId;
using ui_test::UiExports;

constexpr uint32_t none = ResourceId::none_value;
constexpr uint32_t root = ResourceId::root_value;
// Where the tests put their strings. Further ones follow at steps of 16 bytes, which leaves room
// for these short texts and their terminators.
constexpr uint32_t text_address = 0x80100000;

// Resolves an id that must name an element. A style id also resolves but fails the check, so
// styles are looked up directly instead. The context that owns the id has to be open.
Element* element_of(uint32_t id) {
    recompui::Style* resource = *ResourceId{id};
    EXPECT_TRUE(resource->is_element());
    return static_cast<Element*>(resource);
}

// Float arguments travel in integer registers and stack words, so they are passed as their bit
// patterns.
uint32_t bits(float value) { return std::bit_cast<uint32_t>(value); }

TEST_F(UiExports, CreationExportsBuildTheirWidgetUnderTheParent) {
    put_string(text_address, "Go");
    const struct {
        const char* name;
        // The words after context and parent. Button and label take a text address and a style
        // number; the label radio takes an array address and a count, here 0, so it gets no
        // options.
        uint32_t a2, a3;
        const char* type;
    } cases[] = {
        {"recompui_create_element", 0, 0, "Element"},         {"recompui_create_button", text_address, 1, "Button"},
        {"recompui_create_label", text_address, 3, "Label"},  {"recompui_create_textinput", 0, 0, "TextInput"},
        {"recompui_create_passwordinput", 0, 0, "TextInput"}, {"recompui_create_labelradio", 0, 0, "LabelRadio"},
    };
    const ContextId id = open_mod_context();
    Element* context_root = id.get_root_element();
    // The holder is detached itself, which shows that an element outside the tree can still be a
    // parent.
    const uint32_t holder = call("recompui_create_element", id.slot_id, none);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // -2: the last child of the root of context a0.
        Element* attached = element_of(call(c.name, id.slot_id, root, c.a2, c.a3));
        EXPECT_EQ(attached->get_type_name(), c.type);
        // Stops the test here, since back() on an empty list is undefined.
        ASSERT_FALSE(context_root->get_children().empty());
        EXPECT_EQ(context_root->get_children().back(), attached);
        // -1: detached, yet a resource of the context.
        Element* detached = element_of(call(c.name, id.slot_id, none, c.a2, c.a3));
        // The last child is still the attached widget, so the detached one was not added to the
        // root.
        EXPECT_NE(context_root->get_children().back(), detached);
        // An element id as parent.
        Element* child = element_of(call(c.name, id.slot_id, holder, c.a2, c.a3));
        EXPECT_EQ(element_of(holder)->get_children().back(), child);
    }
    const uint32_t style = call("recompui_create_style", id.slot_id);
    // Styles share the id space with elements but are not elements, hence no call to element_of
    // here.
    EXPECT_FALSE((*ResourceId{style})->is_element());
}

TEST_F(UiExports, PasswordInputHidesWhatIsTyped) {
    const ContextId id = open_mod_context();
    // Creates a detached input and reads its type attribute. A missing attribute gives "unset", so
    // a plain text input passes whether it has another type or none.
    const auto type_of = [&](const char* name) {
        const Rml::Variant* type = element_of(call(name, id.slot_id, none))->get_rml_element()->GetAttribute("type");
        return type ? type->Get<Rml::String>() : std::string("unset");
    };
    EXPECT_EQ(type_of("recompui_create_passwordinput"), "password");
    EXPECT_NE(type_of("recompui_create_textinput"), "password");
}

// The refused call asks for 0x40000000 addresses of 4 bytes each. That is 4 GiB, a size that wraps
// to 0 in 32 bits, so a range check done in 32-bit arithmetic would let it through.
TEST_F(UiExports, LabelRadioReadsOneStringAddressPerWord) {
    // Lies beyond the three strings, the last of which starts at 0x80100020.
    const uint32_t array = 0x80100100;
    const char* labels[] = {"Low", "Mid", "High"};
    for (uint32_t i = 0; i < 3; ++i) {
        put_string(text_address + 16 * i, labels[i]);
        memory_.write_u32(array + 4 * i, text_address + 16 * i);
    }
    const ContextId id = open_mod_context();
    auto* radio =
        static_cast<recompui::Radio*>(element_of(call("recompui_create_labelradio", id.slot_id, root, array, 3)));
    // Must hold before the loop below indexes the options.
    ASSERT_EQ(radio->get_options().size(), 3u);
    // Applies the context's pending updates before the text is read back from the engine's
    // elements.
    id.process_updates();
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(radio->get_options()[i]->get_rml_element()->GetInnerRML(), labels[i]);
    }
    // A count of 0 reads nothing, so even an address outside console memory is fine.
    auto* empty =
        static_cast<recompui::Radio*>(element_of(call("recompui_create_labelradio", id.slot_id, root, 0x10, 0)));
    EXPECT_TRUE(empty->get_options().empty());
    // An array that runs past the end of console memory is refused before any read.
    EXPECT_EXIT(call("recompui_create_labelradio", id.slot_id, root, array, 0x40000000), testing::ExitedWithCode(1),
                "Fatal error in mod - recompui_create_labelradio: an array of strings at 0x80100100 lies outside");
}

// The first four arguments are in registers and the rest on the stack, starting 16 bytes above the
// stack pointer because the four register arguments have space reserved there. The fifth, sixth
// and seventh are thus at 16, 20 and 24.
TEST_F(UiExports, SliderTakesItsLastThreeFloatsFromTheStackAndSnapsTheValue) {
    const auto sp = static_cast<uint32_t>(ctx_.r29);
    memory_.write_u32(sp + 16, bits(200.0f)); // maximum
    memory_.write_u32(sp + 20, bits(4.0f));   // step
    memory_.write_u32(sp + 24, bits(7.0f));   // initial value
    const ContextId id = open_mod_context();
    // The fourth register argument is the minimum, passed as the bits of -20.
    const uint32_t slider_id = call("recompui_create_slider", id.slot_id, root, 2, bits(-20.0f));
    auto* slider = static_cast<recompui::Slider*>(element_of(slider_id));
    EXPECT_EQ(slider->get_min_value(), -20.0);
    EXPECT_EQ(slider->get_max_value(), 200.0);
    EXPECT_EQ(slider->get_step_value(), 4.0);
    // With a step of 4 from -20 the neighbours of 7 are 4 and 8, and 8 is nearer. Setting the
    // value before the step would have kept 7.
    EXPECT_EQ(slider->get_value(), 8.0) << "the value is set after the step, so it snaps";

    // Values of created widgets through the value exports.
    call("recompui_set_input_value_float", slider_id, bits(13.5f));
    // 13.5 lies between the steps 12 and 16 and snaps to 12.
    EXPECT_EQ(slider->get_value(), 12.0);
    EXPECT_EQ(call("recompui_get_input_value_u32", slider_id), 12u);
    put_string(text_address, "Go");
    // Both array words point at the same string, as this part needs two options but not two texts.
    const uint32_t array = text_address + 16;
    memory_.write_u32(array, text_address);
    memory_.write_u32(array + 4, text_address);
    const uint32_t radio = call("recompui_create_labelradio", id.slot_id, root, array, 2);
    call("recompui_set_input_value_u32", radio, 1);
    EXPECT_EQ(call("recompui_get_input_value_u32", radio), 1u);
    const uint32_t button = call("recompui_create_button", id.slot_id, root, text_address, 0);
    // A button holds no input value, and reading one gives 0 instead of a fatal error.
    EXPECT_EQ(call("recompui_get_input_value_u32", button), 0u);
}

// The tree is parent, then child and sibling, with grandchild under child. The refused calls leave
// it unchanged, so the later removal starts from the full tree.
TEST_F(UiExports, DestroyElementRemovesOnlyADirectChild) {
    const ContextId id = open_mod_context();
    const uint32_t parent = call("recompui_create_element", id.slot_id, root);
    const uint32_t child = call("recompui_create_element", id.slot_id, parent);
    const uint32_t grandchild = call("recompui_create_element", id.slot_id, child);
    const uint32_t sibling = call("recompui_create_element", id.slot_id, parent);
    // The grandchild is below parent but not directly, and that is enough to refuse it.
    EXPECT_EXIT(call("recompui_destroy_element", parent, grandchild), testing::ExitedWithCode(1),
                "Fatal error in mod - attempted to remove child from wrong parent");
    const uint32_t style = call("recompui_create_style", id.slot_id);
    EXPECT_EXIT(call("recompui_destroy_element", style, child), testing::ExitedWithCode(1),
                "Fatal error in mod - attempted to remove child from non-element or element not found in context");

    call("recompui_destroy_element", parent, child);
    ASSERT_EQ(element_of(parent)->get_children().size(), 1u);
    EXPECT_EQ(element_of(parent)->get_children()[0], element_of(sibling));
    EXPECT_EXIT(call("recompui_set_width", child), testing::ExitedWithCode(1), "Failed to get a UI resource");
    // Destroying the child took its subtree along: the grandchild's id no longer resolves either.
    EXPECT_EXIT(call("recompui_set_width", grandchild), testing::ExitedWithCode(1), "Failed to get a UI resource");
}

TEST_F(UiExports, CreationNeedsTheOpenContextAndAnElementParent) {
    const ContextId first = open_mod_context();
    const uint32_t style = call("recompui_create_style", first.slot_id);
    EXPECT_EXIT(call("recompui_create_element", first.slot_id, style), testing::ExitedWithCode(1),
                "Fatal error in mod - attempted to create element under non-element or element not found in context");
    // An id that no resource of the open context has fails in the lookup, before the check for an
    // element.
    EXPECT_EXIT(call("recompui_create_textinput", first.slot_id, 0x40012345), testing::ExitedWithCode(1),
                "Failed to get a UI resource from the current open UI context");
    // Closed here so that the cases below start with no context open, and those that need one open
    // the second.
    call("recompui_close_context", first.slot_id);
    const ContextId second{call("recompui_create_context")};
    const ContextId host = recompui::create_context(); // as the launcher makes one
    // Without an open context the message depends on the step that notices first: resolving the
    // root parent, looking up an element parent, or creating the style. The launcher's context is
    // refused as invalid even though another context is open.
    const struct {
        const char* what;
        bool open_second;
        const char* name;
        uint32_t context, parent;
        const char* message;
    } cases[] = {
        {"no open context, root parent", false, "recompui_create_element", first.slot_id, root,
         "Attempted to get the current UI context with no UI context open"},
        {"no open context, element parent", false, "recompui_create_textinput", first.slot_id, 0x40000001,
         "Attempted to get a UI resource with no open UI context"},
        {"no open context, style", false, "recompui_create_style", first.slot_id, 0,
         "Attempted to create a UI resource with no open UI context"},
        {"another context open", true, "recompui_create_element", first.slot_id, root,
         "Attempted to create a UI resource in a different UI context than the one that's open"},
        {"another context open, style", true, "recompui_create_style", first.slot_id, 0,
         "Attempted to create a UI resource in a different UI context than the one that's open"},
        {"the launcher's context", true, "recompui_create_element", host.slot_id, root,
         "Attempted to get the document of an invalid UI context"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.open_second)
            call("recompui_open_context", second.slot_id);
        EXPECT_EXIT(call(c.name, c.context, c.parent), testing::ExitedWithCode(1),
                    std::string("Fatal error in mod - ") + c.message);
        // Closed again so that the next case starts without an open context and can open this one
        // itself.
        if (c.open_second)
            call("recompui_close_context", second.slot_id);
    }
    // The refused call left nothing behind in the launcher's context.
    EXPECT_TRUE(host.get_root_element()->get_children().empty());
}

TEST_F(UiExports, SetTextReachesLabelsAndNotPlainElements) {
    put_string(text_address, "Before");
    put_string(text_address + 16, "After");
    const ContextId id = open_mod_context();
    const uint32_t label = call("recompui_create_label", id.slot_id, root, text_address, 2);
    const uint32_t plain = call("recompui_create_element", id.slot_id, root);
    call("recompui_set_text", label, text_address + 16);
    // The call is accepted for a plain element, but its content stays empty, as checked below.
    call("recompui_set_text", plain, text_address + 16);
    id.process_updates();
    EXPECT_EQ(element_of(label)->get_rml_element()->GetInnerRML(), "After");
    EXPECT_EQ(element_of(plain)->get_rml_element()->GetInnerRML(), "");
}

} // namespace

} // namespace ui_api_creation_test
