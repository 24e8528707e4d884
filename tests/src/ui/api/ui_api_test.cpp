/*
 * Tests how the UI exports are bound to the names mods import, and how they treat contexts,
 * styles, navigation, input values and bad ids. Calls go through the registry with raw 32-bit
 * words, and results are read from the C++ objects, the engine's properties or the guest
 * registers. Contexts made through the export can be opened by a mod, while those the host creates
 * directly are refused or ignored. Fatal cases exit in a child process, so a context that was open
 * before such a check is still open after it.
 */
#include <bit>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rml.h>

#include "recomp/heap.h"
#include "recomp/memory.h"
#include "recomp/overlays.h"
#include "recompui/ui_api.h"
#include "recompui/ui_context.h"
#include "recompui/ui_element.h"
#include "ui_api_resources.h"
#include "ui_exports_fixture.h"

namespace {

using recompui::ContextId;
using recompui::Element;
using recompui::ResourceId;
using Rml::PropertyId;
using ui_test::UiExports;

// Its body does not matter: the tests only compare its address with what the registry returns.
void fake_export(uint8_t*, recomp_context*) {}

// The names mods import, in registration order: 98 UI exports, then the 5 image ones.
constexpr const char* registered_names[] = {"recompui_create_context",
                                            "recompui_open_context",
                                            "recompui_close_context",
                                            "recompui_context_root",
                                            "recompui_show_context",
                                            "recompui_hide_context",
                                            "recompui_set_context_captures_input",
                                            "recompui_set_context_captures_mouse",
                                            "recompui_create_style",
                                            "recompui_create_element",
                                            "recompui_destroy_element",
                                            "recompui_create_button",
                                            "recompui_create_label",
                                            "recompui_create_textinput",
                                            "recompui_create_passwordinput",
                                            "recompui_create_labelradio",
                                            "recompui_create_slider",
                                            "recompui_set_visibility",
                                            "recompui_set_position",
                                            "recompui_set_cursor",
                                            "recompui_set_display",
                                            "recompui_set_justify_content",
                                            "recompui_set_flex_direction",
                                            "recompui_set_align_items",
                                            "recompui_set_overflow",
                                            "recompui_set_overflow_x",
                                            "recompui_set_overflow_y",
                                            "recompui_set_font_style",
                                            "recompui_set_font_weight",
                                            "recompui_set_text_align",
                                            "recompui_set_drag",
                                            "recompui_set_tab_index",
                                            "recompui_set_opacity",
                                            "recompui_set_flex_grow",
                                            "recompui_set_flex_shrink",
                                            "recompui_set_left",
                                            "recompui_set_top",
                                            "recompui_set_right",
                                            "recompui_set_bottom",
                                            "recompui_set_width",
                                            "recompui_set_height",
                                            "recompui_set_min_width",
                                            "recompui_set_min_height",
                                            "recompui_set_max_width",
                                            "recompui_set_max_height",
                                            "recompui_set_padding",
                                            "recompui_set_padding_left",
                                            "recompui_set_padding_top",
                                            "recompui_set_padding_right",
                                            "recompui_set_padding_bottom",
                                            "recompui_set_margin",
                                            "recompui_set_margin_left",
                                            "recompui_set_margin_top",
                                            "recompui_set_margin_right",
                                            "recompui_set_margin_bottom",
                                            "recompui_set_border_width",
                                            "recompui_set_border_left_width",
                                            "recompui_set_border_top_width",
                                            "recompui_set_border_right_width",
                                            "recompui_set_border_bottom_width",
                                            "recompui_set_border_radius",
                                            "recompui_set_border_top_left_radius",
                                            "recompui_set_border_top_right_radius",
                                            "recompui_set_border_bottom_left_radius",
                                            "recompui_set_border_bottom_right_radius",
                                            "recompui_set_flex_basis",
                                            "recompui_set_font_size",
                                            "recompui_set_letter_spacing",
                                            "recompui_set_line_height",
                                            "recompui_set_gap",
                                            "recompui_set_row_gap",
                                            "recompui_set_column_gap",
                                            "recompui_set_width_auto",
                                            "recompui_set_height_auto",
                                            "recompui_set_margin_auto",
                                            "recompui_set_margin_left_auto",
                                            "recompui_set_margin_top_auto",
                                            "recompui_set_margin_right_auto",
                                            "recompui_set_margin_bottom_auto",
                                            "recompui_set_flex_basis_auto",
                                            "recompui_set_background_color",
                                            "recompui_set_border_color",
                                            "recompui_set_border_left_color",
                                            "recompui_set_border_top_color",
                                            "recompui_set_border_right_color",
                                            "recompui_set_border_bottom_color",
                                            "recompui_set_color",
                                            "recompui_set_text",
                                            "recompui_get_input_value_u32",
                                            "recompui_get_input_value_float",
                                            "recompui_get_input_text",
                                            "recompui_set_input_value_u32",
                                            "recompui_set_input_value_float",
                                            "recompui_set_input_text",
                                            "recompui_set_nav_auto",
                                            "recompui_set_nav_none",
                                            "recompui_set_nav",
                                            "recompui_register_callback",
                                            "recompui_create_texture_rgba32",
                                            "recompui_create_texture_image_bytes",
                                            "recompui_destroy_texture",
                                            "recompui_create_imageview",
                                            "recompui_set_imageview_texture"};

// Pins the two export lists to the expected names by position, then checks that the registry gives
// the same function for each name. Adding, removing or moving an export means changing
// registered_names and the count below.
TEST_F(UiExports, RegistrationBindsAllNamesInOrder) {
    // A copy, so that the image exports can be appended and both lists compared in one loop.
    std::vector<recompui::api::NamedExport> list(recompui::api::ui_export_list().begin(),
                                                 recompui::api::ui_export_list().end());
    // Checked before the second list is added, so an export that moved from one list to the other
    // is noticed even if the total stays 103.
    EXPECT_EQ(list.size(), 98u);
    list.insert(list.end(), recompui::api::ui_image_export_list().begin(), recompui::api::ui_image_export_list().end());
    // Stops on a mismatch, because the loop uses the same index for both sequences and could run
    // past the shorter one.
    ASSERT_EQ(list.size(), std::size(registered_names));
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(registered_names[i]);
        EXPECT_STREQ(list[i].name, registered_names[i]);
        EXPECT_NE(list[i].function, nullptr);
        // Goes through the registry by the expected name, which shows that registration bound this
        // function and not another one of the list.
        EXPECT_EQ(recomp::overlays::get_base_export(registered_names[i]), list[i].function);
    }
    // Built but not importable, and Style setters without an export stay unexported.
    EXPECT_EQ(recomp::overlays::get_base_export("recompui_create_span"), nullptr);
    EXPECT_EQ(recomp::overlays::get_base_export("recompui_set_flex"), nullptr);
}

// Binds two names ahead of the UI exports and checks that registration leaves them alone but still
// adds the others. The image exports follow the same rule, hence one name from each list.
TEST_F(UiExports, AnEarlierBindingOfANameStays) {
    // The fixture has already registered the real exports. Without clearing them the fakes would
    // come second and would not be the earlier binding.
    recomp::overlays::reset_registry();
    recomp::overlays::register_base_export("recompui_context_root", fake_export);
    recomp::overlays::register_base_export("recompui_destroy_texture", fake_export);
    recompui::register_ui_exports();
    EXPECT_EQ(recomp::overlays::get_base_export("recompui_context_root"), &fake_export);
    EXPECT_EQ(recomp::overlays::get_base_export("recompui_destroy_texture"), &fake_export);
    // A name already taken must not end the registration: this one comes after
    // recompui_create_context and was free, so it has to be bound.
    EXPECT_NE(recomp::overlays::get_base_export("recompui_open_context"), nullptr);
}

TEST_F(UiExports, ContextRootIsMinusTwoWithoutAnOpenContext) {
    call("recompui_context_root");
    // Read from the register itself because call returns 32 bits. The full value shows that -2 is
    // sign-extended to 64 bits, as a guest register holds a negative word.
    EXPECT_EQ(ctx_.r2, 0xFFFFFFFFFFFFFFFEull);
}

// Follows a mod's context from open to closed and then sets its capture flags, which shows that
// the two setters work on a context that is not open.
TEST_F(UiExports, ModContextsOpenCloseAndTakeCaptureSettings) {
    const ContextId id = open_mod_context();
    EXPECT_EQ(recompui::current_context_or_none(), id);
    call("recompui_close_context", id.slot_id);
    EXPECT_TRUE(recompui::current_context_or_none().is_null());
    // The value 2 shows that the flag is a test for non-zero and not a comparison with 1.
    call("recompui_set_context_captures_input", id.slot_id, 2);
    call("recompui_set_context_captures_mouse", id.slot_id, 1);
    EXPECT_TRUE(id.captures_input());
    EXPECT_TRUE(id.captures_mouse());
}

// Walks the context exports with an id the mod did not get from recompui_create_context. The
// setters ignore it, open and show are fatal, and close reports a mismatch with whatever is open.
TEST_F(UiExports, ContextsTheModDidNotMakeCountAsDestroyed) {
    const ContextId host = recompui::create_context(); // as the launcher or a menu makes one
    call("recompui_set_context_captures_input", host.slot_id, 0);
    // A new context captures input from the start, so a setter that obeyed the 0 would turn this
    // to false.
    EXPECT_TRUE(host.captures_input()) << "the capture setters ignore it";
    EXPECT_EXIT(call("recompui_open_context", host.slot_id), testing::ExitedWithCode(1),
                "Fatal error in mod - Attempted to open an invalid UI context\\.");
    // With nothing open, close fails on that alone, whoever made the context.
    EXPECT_EXIT(call("recompui_close_context", host.slot_id), testing::ExitedWithCode(1),
                "Attempted to close a UI context without one being open");
    EXPECT_EXIT(call("recompui_show_context", host.slot_id), testing::ExitedWithCode(1),
                "Attempted to get the document of an invalid UI context");
    // Opened for the two checks below, which need some context to be open: closing another one is
    // then a mismatch, and opening is refused.
    const ContextId id = open_mod_context();
    EXPECT_EXIT(call("recompui_close_context", host.slot_id), testing::ExitedWithCode(1),
                "Attempted to close a different UI context than the one that's open");
    // Even the context that is open already cannot be opened a second time, so opens do not nest.
    EXPECT_EXIT(call("recompui_open_context", id.slot_id), testing::ExitedWithCode(1),
                "Attempted to open a UI context without closing another UI context");
}

// Guards the record of which contexts are the mod's: a bare id is not enough, because ids repeat
// after a full reset. If the old entry still counted, a mod could open or change a host context
// that happens to get the same id.
TEST_F(UiExports, IdsOfDestroyedModContextsCountAsTheHostsWhenTheyComeBack) {
    // Once every context is destroyed the ids start again, so the host's next context
    // has the id of the mod's earlier one.
    const ContextId made = open_mod_context();
    call("recompui_close_context", made.slot_id);
    recompui::destroy_all_contexts();
    const ContextId host = recompui::create_context();
    // The rest of the test proves nothing unless the host really got the mod's old id, so it stops
    // here otherwise.
    ASSERT_EQ(host, made);
    call("recompui_set_context_captures_input", host.slot_id, 0);
    EXPECT_TRUE(host.captures_input()) << "the capture setters ignore it";
    // The setter above shows that the id is ignored, and this shows that it is also refused where
    // the export cannot just return.
    EXPECT_EXIT(call("recompui_open_context", host.slot_id), testing::ExitedWithCode(1),
                "Attempted to open an invalid UI context\\.");
    EXPECT_TRUE(recompui::api::is_mod_context(open_mod_context())) << "the mod's new contexts still count";
}

// Sends each kind of style argument through its export and reads the property back from the
// engine's element, which shows that the words were decoded and reached the right setter.
TEST_F(UiExports, StyleFormsReachTheirSetter) {
    // The colour export gets the address of four bytes in red, green, blue, alpha order, not a
    // packed word.
    const uint8_t colour[] = {0x11, 0x22, 0x33, 0x44};
    memory_.write_bytes(0x80100000, colour, sizeof(colour));
    // The argument forms are a float with a unit, a plain float, no argument, a colour address and
    // an integer. For the width, the bits of 50.0 and the unit number 2 must give 50 percent.
    const struct {
        const char* name;
        // The words after the resource id. Forms that take fewer arguments get 0 for the rest.
        uint32_t a1, a2;
        PropertyId property;
        Rml::Property expected;
    } cases[] = {
        {"recompui_set_width", std::bit_cast<uint32_t>(50.0f), 2, PropertyId::Width,
         Rml::Property(50.0f, Rml::Unit::PERCENT)},
        {"recompui_set_opacity", std::bit_cast<uint32_t>(0.5f), 0, PropertyId::Opacity,
         Rml::Property(0.5f, Rml::Unit::NUMBER)},
        {"recompui_set_height_auto", 0, 0, PropertyId::Height, Rml::Property(0, Rml::Unit::KEYWORD)},
        {"recompui_set_background_color", 0x80100000, 0, PropertyId::BackgroundColor,
         Rml::Property(Rml::Colourb(0x11, 0x22, 0x33, 0x44), Rml::Unit::COLOUR)},
        {"recompui_set_font_weight", 700, 0, PropertyId::FontWeight, Rml::Property(700, Rml::Unit::KEYWORD)},
    };
    const ContextId id = open_mod_context();
    Element* root = id.get_root_element();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        call(c.name, ResourceId::root_value, c.a1, c.a2); // -2: the open context's root
        // Looks at properties set on the element itself, so an inherited or default value cannot
        // make the test pass.
        const Rml::Property* set = root->get_rml_element()->GetLocalProperty(c.property);
        // Null means that the export set nothing on this element, and the comparison below would
        // dereference it.
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(*set, c.expected) << set->ToString();
    }
}

// Three ways to have no resource: the root id without an open context, the none id, and an id that
// matches nothing. The first fails while finding the context, the other two in the lookup.
TEST_F(UiExports, StyleSettersNeedAResource) {
    EXPECT_EXIT(call("recompui_set_width", ResourceId::root_value), testing::ExitedWithCode(1),
                "Attempted to get the current UI context with no UI context open");
    // From here on a context is open, so the remaining failures come from the id and not from a
    // missing context.
    open_mod_context();
    EXPECT_EXIT(call("recompui_set_width", ResourceId::none_value), testing::ExitedWithCode(1),
                "Fatal error in mod - Failed to get a UI resource from the current open UI context\\.");
    EXPECT_EXIT(call("recompui_set_display", 0x40100055), testing::ExitedWithCode(1),
                "Failed to get a UI resource from the current open UI context");
}

// Each export refuses a wrong resource with a message that names its own operation. The cases use
// the none id, which finds nothing, and a style, which exists but is not an element.
TEST_F(UiExports, ElementExportsRefuseNothingAndStylesWithTheirOwnText) {
    const ContextId id = open_mod_context();
    // Made directly through the open context, as the test needs just a resource that is not an
    // element.
    const uint32_t style = id.create_style()->resource_id.slot_id;
    const uint32_t none = ResourceId::none_value;
    const uint32_t root = ResourceId::root_value;
    const struct {
        const char* name;
        // The second argument is 0 in each case. The third matters for recompui_set_nav, where it
        // is the target: the root is a valid source there, so the failure has to come from the
        // style.
        uint32_t a0, a2;
        const char* message;
    } cases[] = {
        {"recompui_set_text", none, 0, "attempted to set text of non-element or element not found in context"},
        {"recompui_get_input_value_u32", style, 0, "attempted to get value of non-element"},
        {"recompui_get_input_value_float", none, 0, "attempted to get value of non-element"},
        {"recompui_get_input_text", style, 0, "attempted to get input text of non-element"},
        {"recompui_set_input_value_u32", none, 0, "attempted to set value of non-element"},
        {"recompui_set_input_value_float", style, 0, "attempted to set value of non-element"},
        {"recompui_set_input_text", none, 0, "attempted to set input text of non-element"},
        {"recompui_set_nav_auto", style, 0, "attempted to set navigation on non-element"},
        {"recompui_set_nav_none", none, 0, "attempted to set navigation on non-element"},
        {"recompui_set_nav", root, style, "attempted to set element navigation to non-element or target element"},
        {"recompui_register_callback", style, 0, "attempted to register callback on non-element"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(call(c.name, c.a0, 0, c.a2), testing::ExitedWithCode(1),
                    std::string("Fatal error in mod - ") + c.message);
    }
}

// The order of checks is what counts here: the none id is wrong as well, but with no context open
// the message must be about the context.
TEST_F(UiExports, NavigationAndCallbacksCheckForAnOpenContextFirst) {
    // No context is opened in this test, and the loop stops at the first check of each export, so
    // the missing direction and target are not reached.
    for (const char* name : {"recompui_set_nav_auto", "recompui_set_nav_none", "recompui_set_nav"}) {
        SCOPED_TRACE(name);
        EXPECT_EXIT(call(name, ResourceId::none_value), testing::ExitedWithCode(1),
                    "Fatal error in mod - attempted to set element navigation with no active context");
    }
    EXPECT_EXIT(call("recompui_register_callback", ResourceId::none_value), testing::ExitedWithCode(1),
                "Fatal error in mod - attempted to register callback with no active context");
}

// Text goes from console memory into the element's value and back out into a newly allocated
// console string. The numeric getters are then read on the same element, which supports neither.
TEST_F(UiExports, InputTextRoundTripsThroughConsoleMemory) {
    // The returned text is placed in a block from this heap, so it must exist before the first
    // read. It starts at 0x80800000, well above the address where the test puts its own string.
    EXPECT_TRUE(recomp::init_heap(memory_.get(), 0x80800000));
    open_mod_context();
    // A plain Element with the input tag, so the text exports are tested on the value attribute
    // without the TextInput widget.
    Element* input = recompui::get_current_context().create_element<Element>(nullptr, 0u, "input");
    const uint32_t element = input->resource_id.slot_id;

    // Without a "value" attribute: a block holding one zero byte.
    const uint32_t empty = call("recompui_get_input_text", element);
    // Even an empty value gives a real address, so a mod can read the result as a string without
    // checking for null.
    ASSERT_NE(empty, 0u);
    EXPECT_EQ(recomp::read_u8(memory_.get(), empty), 0);

    // The address is odd on purpose: a string may start anywhere in a word, so it must be read
    // byte by byte. The six bytes are the five letters and the terminator.
    memory_.write_bytes(0x80100001, "Quill\0", 6);
    call("recompui_set_input_text", element, 0x80100001);
    const uint32_t text = call("recompui_get_input_text", element);
    // Read back from the address the getter returned, not from the one the text was written to.
    EXPECT_EQ(recomp::read_console_string(memory_.get(), text), "Quill");

    // A plain element has no value.
    EXPECT_EQ(call("recompui_get_input_value_u32", element), 0u);
    // Set to something other than the expected result, so that the 0 below must have been written
    // by the export.
    ctx_.f0.fl = 1.0f;
    call("recompui_get_input_value_float", element);
    // The float getter returns its result in f0, as the calling convention has it, so call's
    // integer result is not used here.
    EXPECT_EQ(ctx_.f0.fl, 0.0f);
}

} // namespace
