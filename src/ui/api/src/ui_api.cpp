/*
 * Turns mod calls into operations on UI contexts, styles and elements, and publishes them by name.
 * A call typically resolves its handles through the arg_ functions, which stop on a bad one, then
 * reads its remaining arguments and calls one method of the UI class. The style setters are
 * generated from a table and share five argument forms, while the creation exports mostly go
 * through create. The ids of contexts made by mods are kept in a mutex-guarded set, which decides
 * what a mod may open, close, show or hide. Registration walks a list built from the same tables.
 */
#include "recompui/ui_api.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>

#include "recomp.h"
#include "recomp/overlays.h"
#include "recompui/recompui.h"
#include "recompui/ui_basic_elements.h"
#include "recompui/ui_context.h"
#include "recompui/ui_element.h"
#include "recompui/ui_radio.h"
#include "recompui/ui_slider.h"
#include "recompui/ui_style.h"
#include "recompui/ui_text_input.h"
#include "ui_api_args.h"
#include "ui_api_exports.h"
#include "ui_api_resources.h"

namespace recompui::api {

namespace {

// Context ids made through recompui_create_context, of the context set of generation
// mod_contexts_generation: once every context has been destroyed their ids come back
// for contexts the host makes, which must not count as the mod's.
std::mutex mod_contexts_mutex;
// Holds slot ids rather than handles. Go through current_mod_contexts instead of touching it
// directly, or ids from an earlier generation would still count.
std::unordered_set<uint32_t> mod_contexts;
uint32_t mod_contexts_generation = 0;

// With mod_contexts_mutex held.
std::unordered_set<uint32_t>& current_mod_contexts() {
    // The check is made on each access, so no one has to announce that the contexts were
    // destroyed. If ids 1 and 2 were stored under generation 0 and the counter now reads 1, the
    // set is emptied before the caller looks up or inserts anything.
    const uint32_t generation = context_set_generation();
    if (generation != mod_contexts_generation) {
        mod_contexts.clear();
        mod_contexts_generation = generation;
    }
    // The reference points at the shared set, so the caller must keep the lock for as long as it
    // uses it.
    return mod_contexts;
}

constexpr const char* prefix = "Fatal error in mod - ";

} // namespace

// Takes the lock itself, so it must not be called with mod_contexts_mutex held: a std::mutex
// cannot be locked twice by one thread.
bool is_mod_context(ContextId id) {
    std::lock_guard lock(mod_contexts_mutex);
    return current_mod_contexts().contains(id.slot_id);
}

// Resolves slot 0 for the style setters. Unlike arg_element it accepts a plain Style as well as an
// Element, so one setter export serves both.
Style* arg_style(const uint8_t* rdram, const recomp_context* ctx, const char* function) {
    const uint32_t value = arg_u32(rdram, ctx, 0, function);
    // The root handle is a fixed marker rather than a real slot, so it must be recognised before
    // the value is treated as a resource id. Here it means the root of the context that is open.
    if (value == ResourceId::root_value)
        return get_current_context().get_root_element();
    if (value == ResourceId::none_value) {
        // The null handle gets its own error, and the kind tells the mod author whether the cause
        // is that no context is open or that the handle itself is empty.
        const ContextId open = current_context_or_none();
        context_error(open,
                      open.is_null() ? ContextErrorType::GetResourceWithoutOpen : ContextErrorType::GetResourceFailed);
    }
    return *ResourceId{value};
}

// Resolves any slot to an Element. The caller supplies the message, so the same check can report a
// bad parent, a bad navigation target or a bad callback owner in its own words.
Element* arg_element(const uint8_t* rdram, const recomp_context* ctx, unsigned index, const char* function,
                     const char* message) {
    const uint32_t value = arg_u32(rdram, ctx, index, function);
    if (value == ResourceId::root_value)
        return get_current_context().get_root_element();
    // The null handle is turned into a null pointer without a lookup, so it ends in the same fatal
    // message as an id that is not found or that names a plain Style.
    Style* resource = value == ResourceId::none_value ? nullptr : *ResourceId{value};
    if (resource == nullptr || !resource->is_element())
        fatal_error(function, (std::string(prefix) + message).c_str());
    // The downcast is valid because is_element was checked just above; keep the two together.
    return static_cast<Element*>(resource);
}

// Reads the parent from slot 1. A null handle is allowed here and gives nullptr, meaning an
// element without a parent, whereas arg_element treats it as fatal.
Element* arg_parent(const uint8_t* rdram, const recomp_context* ctx, ContextId context, const char* function) {
    const uint32_t value = arg_u32(rdram, ctx, 1, function);
    if (value == ResourceId::none_value)
        return nullptr;
    if (value == ResourceId::root_value) {
        // The root marker is resolved against the context passed in, not the open one, and only
        // for contexts made by mods, so a mod cannot attach elements to the root of a context the
        // host made.
        if (!is_mod_context(context))
            context_error(context, ContextErrorType::GetDocumentInvalidContext);
        return context.get_root_element();
    }
    return arg_element(rdram, ctx, 1, function,
                       "attempted to create element under non-element or element not found in context");
}

// Creation needs the target context to be the open one. The two failures are kept apart: nothing
// open at all, or a different context open. Both errors carry the requested context, not the open
// one.
void require_creation_context(ContextId context) {
    const ContextId open = current_context_or_none();
    if (open.is_null())
        context_error(context, ContextErrorType::GetContextWithoutOpen);
    if (open != context)
        context_error(context, ContextErrorType::AddResourceToWrongContext);
}

namespace {

// The five forms of the style setters.
template <typename Value>
void enumerated_form(uint8_t* rdram, recomp_context* ctx, const char* function, void (Style::*setter)(Value)) {
    // Value is deduced from the setter's own parameter, so one template covers each enumeration as
    // well as the tab index, which the table also lists under this form.
    Style* style = arg_style(rdram, ctx, function);
    (style->*setter)(static_cast<Value>(arg_u32(rdram, ctx, 1, function)));
}

void single_form(uint8_t* rdram, recomp_context* ctx, const char* function, void (Style::*setter)(float)) {
    // Slot 1 carries the bits of a float, not an integer: 0x3F000000 reaches the setter as 0.5.
    Style* style = arg_style(rdram, ctx, function);
    (style->*setter)(arg_float(rdram, ctx, 1, function));
}

void length_form(uint8_t* rdram, recomp_context* ctx, const char* function, void (Style::*setter)(float, Unit)) {
    // The number is in slot 1 and its unit in slot 2. A mod passing 0x42C80000 in a1 sets a length
    // of 100 in the unit that a2 selects.
    Style* style = arg_style(rdram, ctx, function);
    (style->*setter)(arg_float(rdram, ctx, 1, function), static_cast<Unit>(arg_u32(rdram, ctx, 2, function)));
}

void automatic_form(uint8_t* rdram, recomp_context* ctx, const char* function, void (Style::*setter)()) {
    // Reads nothing beyond the handle, so whatever a1 holds is ignored.
    Style* style = arg_style(rdram, ctx, function);
    (style->*setter)();
}

void colour_form(uint8_t* rdram, recomp_context* ctx, const char* function, void (Style::*setter)(const Color&)) {
    // Slot 1 is the console address of four colour bytes, not a packed colour value.
    Style* style = arg_style(rdram, ctx, function);
    (style->*setter)(arg_color(rdram, ctx, 1, function));
}

// ---- Contexts -----------------------------------------------------------------------

void recompui_create_context(uint8_t*, recomp_context* ctx) {
    // Created before the lock is taken, so the mutex covers only the bookkeeping.
    const ContextId id = create_context();
    {
        std::lock_guard lock(mod_contexts_mutex);
        // Inserting through current_mod_contexts matters for the first context made after a
        // wholesale destruction: the old ids are cleared first, then the new one is added. The
        // other order would lose the new id.
        current_mod_contexts().insert(id.slot_id);
    }
    return_u32(ctx, id.slot_id);
}

// A context that is not a mod's is refused before open is called. The error kind depends on
// whether another context is open at that moment.
void recompui_open_context(uint8_t* rdram, recomp_context* ctx) {
    const ContextId id = arg_context(rdram, ctx, 0, __func__);
    if (!is_mod_context(id)) {
        context_error(id, current_context_or_none().is_null() ? ContextErrorType::OpenInvalidContext
                                                              : ContextErrorType::OpenWithoutClosing);
    }
    id.open();
}

// Mirrors the open export: only a mod's context reaches close, so a mod cannot close one that the
// host opened.
void recompui_close_context(uint8_t* rdram, recomp_context* ctx) {
    const ContextId id = arg_context(rdram, ctx, 0, __func__);
    if (!is_mod_context(id)) {
        context_error(id, current_context_or_none().is_null() ? ContextErrorType::CloseWithoutOpen
                                                              : ContextErrorType::CloseDifferentContext);
    }
    id.close();
}

// Returns the marker without looking at any context, so it can be called with none open. The
// marker gets its meaning where it is used: arg_style and arg_element take the open context's
// root, arg_parent the root of the context being built in.
void recompui_context_root(uint8_t*, recomp_context* ctx) { return_u32(ctx, ResourceId::root_value); }

void recompui_show_context(uint8_t* rdram, recomp_context* ctx) {
    const ContextId id = arg_context(rdram, ctx, 0, __func__);
    if (!is_mod_context(id))
        context_error(id, ContextErrorType::GetDocumentInvalidContext);
    show_context(id, "");
}

void recompui_hide_context(uint8_t* rdram, recomp_context* ctx) {
    const ContextId id = arg_context(rdram, ctx, 0, __func__);
    if (!is_mod_context(id))
        context_error(id, ContextErrorType::GetDocumentInvalidContext);
    hide_context(id);
}

void recompui_set_context_captures_input(uint8_t* rdram, recomp_context* ctx) {
    const ContextId id = arg_context(rdram, ctx, 0, __func__);
    // A context that is not a mod's is silently left alone here, with a1 unread, while show and
    // hide report an error for it.
    if (is_mod_context(id))
        id.set_captures_input(arg_bool(rdram, ctx, 1, __func__));
}

void recompui_set_context_captures_mouse(uint8_t* rdram, recomp_context* ctx) {
    const ContextId id = arg_context(rdram, ctx, 0, __func__);
    if (is_mod_context(id))
        id.set_captures_mouse(arg_bool(rdram, ctx, 1, __func__));
}

// ---- Styles -------------------------------------------------------------------------

#define RECOMPUI_STYLE_BODY(name, form, setter)                                                                        \
    void name(uint8_t* rdram, recomp_context* ctx) { form##_form(rdram, ctx, #name, &Style::setter); }
// Each table row becomes one host function. The row (recompui_set_width, length, set_width)
// expands to a recompui_set_width that calls length_form with the text "recompui_set_width" for
// error messages and &Style::set_width as the setter. A new setter therefore needs only a row,
// provided one of the five forms fits its parameters.
RECOMPUI_STYLE_EXPORTS(RECOMPUI_STYLE_BODY)
#undef RECOMPUI_STYLE_BODY

// ---- Text, values, navigation and callbacks ----------------------------------------

void require_open_context(const char* function, const char* message) {
    // Run before the handles are resolved, so that a mod which forgot to open a context is told so
    // instead of hearing that its element was not found.
    if (current_context_or_none().is_null())
        fatal_error(function, (std::string(prefix) + message).c_str());
}

constexpr const char* set_text_fault = "attempted to set text of non-element or element not found in context";
constexpr const char* get_value_fault = "attempted to get value of non-element or element not found in context";
constexpr const char* set_value_fault = "attempted to set value of non-element or element not found in context";
constexpr const char* nav_without_context = "attempted to set element navigation with no active context";
constexpr const char* nav_fault = "attempted to set navigation on non-element or element not found in context";

void recompui_set_text(uint8_t* rdram, recomp_context* ctx) {
    // The element is resolved before the string is read, so when both arguments are bad the handle
    // is the one reported.
    Element* element = arg_element(rdram, ctx, 0, __func__, set_text_fault);
    element->set_text(arg_string(rdram, ctx, 1, __func__));
}

void recompui_get_input_value_u32(uint8_t* rdram, recomp_context* ctx) {
    return_u32(ctx, arg_element(rdram, ctx, 0, __func__, get_value_fault)->get_input_value_u32());
}

void recompui_get_input_value_float(uint8_t* rdram, recomp_context* ctx) {
    return_float(ctx, arg_element(rdram, ctx, 0, __func__, get_value_fault)->get_input_value_float());
}

void recompui_get_input_text(uint8_t* rdram, recomp_context* ctx) {
    Element* element = arg_element(rdram, ctx, 0, __func__,
                                   "attempted to get input text of non-element or element not found in context");
    // The text is copied into a new block of the mod heap at each call, and no reference to the
    // block is kept here. The mod receives 0 if the block cannot be allocated.
    return_string(rdram, ctx, element->get_input_text());
}

void recompui_set_input_value_u32(uint8_t* rdram, recomp_context* ctx) {
    Element* element = arg_element(rdram, ctx, 0, __func__, set_value_fault);
    element->set_input_value(ElementValue{arg_u32(rdram, ctx, 1, __func__)});
}

void recompui_set_input_value_float(uint8_t* rdram, recomp_context* ctx) {
    Element* element = arg_element(rdram, ctx, 0, __func__, set_value_fault);
    element->set_input_value(ElementValue{arg_float(rdram, ctx, 1, __func__)});
}

void recompui_set_input_text(uint8_t* rdram, recomp_context* ctx) {
    Element* element = arg_element(rdram, ctx, 0, __func__,
                                   "attempted to set input text of non-element or element not found in context");
    element->set_input_text(arg_string(rdram, ctx, 1, __func__));
}

void recompui_set_nav_auto(uint8_t* rdram, recomp_context* ctx) {
    require_open_context(__func__, nav_without_context);
    Element* element = arg_element(rdram, ctx, 0, __func__, nav_fault);
    element->set_nav_auto(static_cast<NavDirection>(arg_u32(rdram, ctx, 1, __func__)));
}

void recompui_set_nav_none(uint8_t* rdram, recomp_context* ctx) {
    require_open_context(__func__, nav_without_context);
    Element* element = arg_element(rdram, ctx, 0, __func__, nav_fault);
    element->set_nav_none(static_cast<NavDirection>(arg_u32(rdram, ctx, 1, __func__)));
}

void recompui_set_nav(uint8_t* rdram, recomp_context* ctx) {
    require_open_context(__func__, nav_without_context);
    Element* element = arg_element(rdram, ctx, 0, __func__, nav_fault);
    // The target is in slot 2 and the direction in slot 1. The target may be the root marker but
    // not the null handle; clearing a direction is the job of recompui_set_nav_none.
    Element* target =
        arg_element(rdram, ctx, 2, __func__,
                    "attempted to set element navigation to non-element or target element not found in context");
    element->set_nav(static_cast<NavDirection>(arg_u32(rdram, ctx, 1, __func__)), target);
}

void recompui_register_callback(uint8_t* rdram, recomp_context* ctx) {
    require_open_context(__func__, "attempted to register callback with no active context");
    Element* element = arg_element(rdram, ctx, 0, __func__,
                                   "attempted to register callback on non-element or element not found in context");
    // The open context is stored with the callback, because recomp_run_ui_callbacks must reopen it
    // before calling the guest function. Slot 1 is that function's console address and slot 2 the
    // userdata handed back in a2.
    element->register_callback(get_current_context(), arg_u32(rdram, ctx, 1, __func__),
                               arg_u32(rdram, ctx, 2, __func__));
}

// ---- Creation and removal -----------------------------------------------------------

void recompui_create_style(uint8_t* rdram, recomp_context* ctx) {
    return_u32(ctx, arg_context(rdram, ctx, 0, __func__).create_style()->resource_id.slot_id);
}

void recompui_create_element(uint8_t* rdram, recomp_context* ctx) { create<Element>(rdram, ctx, __func__, 0u, "div"); }

void recompui_destroy_element(uint8_t* rdram, recomp_context* ctx) {
    // Slot 0 is the parent here, not a context as in the creation exports, and slot 1 is the child
    // to remove. The child id is passed on unresolved; remove_child returning false is what
    // reveals a wrong parent.
    Element* parent = arg_element(rdram, ctx, 0, __func__,
                                  "attempted to remove child from non-element or element not found in context");
    if (!parent->remove_child(ResourceId{arg_u32(rdram, ctx, 1, __func__)}))
        fatal_error(__func__, "Fatal error in mod - attempted to remove child from wrong parent");
}

void recompui_create_button(uint8_t* rdram, recomp_context* ctx) {
    // Read into a host string before the button is made, so a bad address stops the call with
    // nothing created. Slot 1 is the parent, which is why the export's own arguments start at slot
    // 2.
    const std::string text = arg_string(rdram, ctx, 2, __func__);
    create<Button>(rdram, ctx, __func__, text, static_cast<ButtonStyle>(arg_u32(rdram, ctx, 3, __func__)));
}

void recompui_create_label(uint8_t* rdram, recomp_context* ctx) {
    const std::string text = arg_string(rdram, ctx, 2, __func__);
    create<Label>(rdram, ctx, __func__, text, static_cast<LabelStyle>(arg_u32(rdram, ctx, 3, __func__)));
}

void recompui_create_textinput(uint8_t* rdram, recomp_context* ctx) { create<TextInput>(rdram, ctx, __func__, true); }

// Differs from recompui_create_textinput only in the final flag.
void recompui_create_passwordinput(uint8_t* rdram, recomp_context* ctx) {
    create<TextInput>(rdram, ctx, __func__, false);
}

void recompui_create_labelradio(uint8_t* rdram, recomp_context* ctx) {
    const uint32_t array = arg_u32(rdram, ctx, 2, __func__);
    const uint32_t count = arg_u32(rdram, ctx, 3, __func__);
    // The whole array of addresses is checked before the radio exists. With a count of 0 the check
    // passes for any address and the radio starts without options.
    check_array(array, count, __func__);
    Radio* radio = create<Radio>(rdram, ctx, __func__);
    // Options are added in array order. For an array at 0x80100000 with a count of 3, the words at
    // 0x80100000, 0x80100004 and 0x80100008 are followed; string_at_word checks each string they
    // point to.
    for (uint32_t i = 0; i < count; ++i)
        radio->add_option(string_at_word(rdram, array + 4 * i, __func__));
}

void recompui_create_slider(uint8_t* rdram, recomp_context* ctx) {
    const auto type = static_cast<SliderType>(arg_u32(rdram, ctx, 2, __func__));
    const float minimum = arg_float(rdram, ctx, 3, __func__);
    // Slots 4 to 6 lie beyond the four argument registers, so these three floats come from the
    // stack at sp + 16, 20 and 24.
    const float maximum = arg_float(rdram, ctx, 4, __func__);
    const float step = arg_float(rdram, ctx, 5, __func__);
    const float initial = arg_float(rdram, ctx, 6, __func__);
    Slider* slider = create<Slider>(rdram, ctx, __func__, type);
    slider->set_min_value(minimum);
    slider->set_max_value(maximum);
    slider->set_step_value(step);
    // Set last, when the range and step that the value belongs to are already in place.
    slider->set_value(initial);
}

// Built like the other creation exports but not registered: mods cannot import it.
[[maybe_unused]] void recompui_create_span(uint8_t* rdram, recomp_context* ctx) {
    const std::string text = arg_string(rdram, ctx, 2, __func__);
    create<Span>(rdram, ctx, __func__, text);
}

// Style rows have three columns where the other tables have one; this drops the form and the
// setter so that all the tables can feed the same list.
#define RECOMPUI_STYLE_ROW(name, form, setter) RECOMPUI_EXPORT_ROW(name)
constexpr NamedExport ui_exports[] = {RECOMPUI_CONTEXT_EXPORTS(RECOMPUI_EXPORT_ROW) RECOMPUI_CREATION_EXPORTS(
    RECOMPUI_EXPORT_ROW) RECOMPUI_STYLE_EXPORTS(RECOMPUI_STYLE_ROW) RECOMPUI_ELEMENT_EXPORTS(RECOMPUI_EXPORT_ROW)};
#undef RECOMPUI_STYLE_ROW

} // namespace

// The span refers to a constant array with static storage, so it stays valid for the whole run.
std::span<const NamedExport> ui_export_list() { return ui_exports; }

void register_export_list(std::span<const NamedExport> list) {
    for (const NamedExport& entry : list)
        recomp::overlays::register_base_export(entry.name, entry.function);
}

} // namespace recompui::api

namespace recompui {

// The image exports come second; since the first binding of a name wins, a name in both lists
// would keep the one from the main list.
void register_ui_exports() {
    api::register_export_list(api::ui_export_list());
    register_ui_image_exports();
}

} // namespace recompui
