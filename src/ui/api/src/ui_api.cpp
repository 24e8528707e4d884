#include "recompui/ui_api.h"

#include <cstdint>
#include <mutex>
#include <unordered_set>

#include "recomp.h"
#include "recomp/overlays.h"
#include "recompui/recompui.h"
#include "recompui/ui_context.h"
#include "recompui/ui_element.h"
#include "recompui/ui_style.h"
#include "ui_api_args.h"
#include "ui_api_exports.h"

namespace recompui::api {

namespace {

// Context ids made through recompui_create_context. The launcher's, the menus' and
// the prompt's contexts have predictable ids; a mod that names one is treated as
// naming a destroyed context, so it can neither change them nor read their fields.
std::mutex mod_contexts_mutex;
std::unordered_set<uint32_t> mod_contexts;

bool is_mod_context(ContextId id) {
    std::lock_guard lock(mod_contexts_mutex);
    return mod_contexts.contains(id.slot_id);
}

ContextId arg_context(const uint8_t* rdram, const recomp_context* ctx, unsigned index, const char* function) {
    return ContextId{arg_u32(rdram, ctx, index, function)};
}

// a0 as a Style or an Element: -2 is the open context's root; -1 names nothing and
// gets the context layer's "not found" error, as a stale id does.
Style* arg_style(const uint8_t* rdram, const recomp_context* ctx, const char* function) {
    const uint32_t value = arg_u32(rdram, ctx, 0, function);
    if (value == ResourceId::root_value)
        return get_current_context().get_root_element();
    if (value == ResourceId::none_value) {
        const ContextId open = current_context_or_none();
        context_error(open,
                      open.is_null() ? ContextErrorType::GetResourceWithoutOpen : ContextErrorType::GetResourceFailed);
    }
    return *ResourceId{value};
}

// The five forms of the style setters.
template <typename Value>
void enumerated_form(uint8_t* rdram, recomp_context* ctx, const char* function, void (Style::*setter)(Value)) {
    Style* style = arg_style(rdram, ctx, function);
    (style->*setter)(static_cast<Value>(arg_u32(rdram, ctx, 1, function)));
}

void single_form(uint8_t* rdram, recomp_context* ctx, const char* function, void (Style::*setter)(float)) {
    Style* style = arg_style(rdram, ctx, function);
    (style->*setter)(arg_float(rdram, ctx, 1, function));
}

void length_form(uint8_t* rdram, recomp_context* ctx, const char* function, void (Style::*setter)(float, Unit)) {
    Style* style = arg_style(rdram, ctx, function);
    (style->*setter)(arg_float(rdram, ctx, 1, function), static_cast<Unit>(arg_u32(rdram, ctx, 2, function)));
}

void automatic_form(uint8_t* rdram, recomp_context* ctx, const char* function, void (Style::*setter)()) {
    Style* style = arg_style(rdram, ctx, function);
    (style->*setter)();
}

void colour_form(uint8_t* rdram, recomp_context* ctx, const char* function, void (Style::*setter)(const Color&)) {
    Style* style = arg_style(rdram, ctx, function);
    (style->*setter)(arg_color(rdram, ctx, 1, function));
}

// ---- Contexts -----------------------------------------------------------------------

void recompui_create_context(uint8_t*, recomp_context* ctx) {
    const ContextId id = create_context();
    {
        std::lock_guard lock(mod_contexts_mutex);
        mod_contexts.insert(id.slot_id);
    }
    return_u32(ctx, id.slot_id);
}

void recompui_open_context(uint8_t* rdram, recomp_context* ctx) {
    const ContextId id = arg_context(rdram, ctx, 0, __func__);
    if (!is_mod_context(id)) {
        context_error(id, current_context_or_none().is_null() ? ContextErrorType::OpenInvalidContext
                                                              : ContextErrorType::OpenWithoutClosing);
    }
    id.open();
}

void recompui_close_context(uint8_t* rdram, recomp_context* ctx) {
    const ContextId id = arg_context(rdram, ctx, 0, __func__);
    if (!is_mod_context(id)) {
        context_error(id, current_context_or_none().is_null() ? ContextErrorType::CloseWithoutOpen
                                                              : ContextErrorType::CloseDifferentContext);
    }
    id.close();
}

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
RECOMPUI_STYLE_EXPORTS(RECOMPUI_STYLE_BODY)
#undef RECOMPUI_STYLE_BODY

struct NamedExport {
    const char* name;
    recomp_func_ptr function;
};

#define RECOMPUI_CONTEXT_ROW(name) NamedExport{#name, &name},
#define RECOMPUI_STYLE_ROW(name, form, setter) NamedExport{#name, &name},
constexpr NamedExport ui_exports[] = {RECOMPUI_CONTEXT_EXPORTS(RECOMPUI_CONTEXT_ROW)
                                          RECOMPUI_STYLE_EXPORTS(RECOMPUI_STYLE_ROW)};
#undef RECOMPUI_STYLE_ROW
#undef RECOMPUI_CONTEXT_ROW

} // namespace

} // namespace recompui::api

namespace recompui {

void register_ui_exports() {
    for (const api::NamedExport& entry : api::ui_exports)
        recomp::overlays::register_base_export(entry.name, entry.function);
}

} // namespace recompui
