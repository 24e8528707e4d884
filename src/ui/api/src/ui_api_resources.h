// How the UI exports turn their id arguments into contexts and resources, shared by
// the element and the image exports, and the registration lists.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "recomp.h"
#include "recompui/ui_context.h"
#include "recompui/ui_element.h"
#include "ui_api_args.h"

namespace recompui::api {

// Whether the id was made through recompui_create_context. Other contexts (the
// launcher's, the menus', the prompt's) have predictable ids; the exports treat them
// as destroyed, so a mod can neither change them nor read their fields.
bool is_mod_context(ContextId id);

inline ContextId arg_context(const uint8_t* rdram, const recomp_context* ctx, unsigned index, const char* function) {
    return ContextId{arg_u32(rdram, ctx, index, function)};
}

// a0 as a Style or an Element: -2 is the open context's root; -1 names nothing and
// gets the context layer's "not found" error, as a stale id does.
Style* arg_style(const uint8_t* rdram, const recomp_context* ctx, const char* function);

// Argument `index` as an Element: -2 is the open context's root; -1 or a Style is
// fatal with "Fatal error in mod - " followed by message.
Element* arg_element(const uint8_t* rdram, const recomp_context* ctx, unsigned index, const char* function,
                     const char* message);

// The parent argument (a1) of a creation export: -1 no parent, -2 the root of
// `context`, anything else an Element of the open context. A Style as parent is
// refused, as the element exports refuse one.
Element* arg_parent(const uint8_t* rdram, const recomp_context* ctx, ContextId context, const char* function);

// Fails as handing a new resource to `context` would, but before anything is built,
// so a refused call leaves no half-made element under its parent.
void require_creation_context(ContextId context);

// Builds a T under the parent in a1 for the context in a0; v0 = its id.
template <typename T, typename... Args>
T* create(const uint8_t* rdram, recomp_context* ctx, const char* function, Args&&... args) {
    const ContextId context = arg_context(rdram, ctx, 0, function);
    Element* parent = arg_parent(rdram, ctx, context, function);
    require_creation_context(context);
    T* element = context.create_element<T>(parent, std::forward<Args>(args)...);
    return_u32(ctx, element->resource_id.slot_id);
    return element;
}

struct NamedExport {
    const char* name;
    recomp_func_ptr function;
};

// A row of a registration list, from a row of the export table.
#define RECOMPUI_EXPORT_ROW(name) ::recompui::api::NamedExport{#name, &name},

// The registration lists, in registration order.
std::span<const NamedExport> ui_export_list();
std::span<const NamedExport> ui_image_export_list();
// Registers each as a base export; a name registered already keeps its binding.
void register_export_list(std::span<const NamedExport> list);

} // namespace recompui::api
