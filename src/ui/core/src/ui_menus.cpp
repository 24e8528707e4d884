/*
 * Keeps one installed set of menu callbacks, and answers each context query through its callback
 * or with the null id when that callback is empty.
 */
#include "recompui/ui_menus.h"

namespace recompui {

namespace {
Menus installed;
} // namespace

void set_menus(const Menus& menus) { installed = menus; }
const Menus& get_menus() { return installed; }

ContextId get_launcher_context_id() {
    return installed.launcher_context ? installed.launcher_context() : ContextId::null();
}
ContextId get_config_context_id() { return installed.config_context ? installed.config_context() : ContextId::null(); }
ContextId get_config_sub_menu_context_id() {
    return installed.config_sub_menu_context ? installed.config_sub_menu_context() : ContextId::null();
}

} // namespace recompui
