// The debug window's functions for code mods: each `dbgui_<name>` decodes its
// arguments from the mod's registers and console memory, calls
// zorv::debug_ui::<name> and leaves its result in v0 (1 or 0 for a flag; the packed
// colour sign-extended; v0 untouched by the others).
//
// Mod input is checked: texts, flag, integer and float words, parameter records and
// text buffers outside console memory (or a text without a terminator in it) are a
// fatal mod error. The window's own rule holds too: every call but
// dbgui_color_float4_to_u32 needs an open frame (mods check dbgui_is_open first).
//
// Threads: the frame builder's thread (see zorv/debug_ui/debug_ui.h). The
// registration runs on the main thread before the game starts; start-up does not
// call it, so in this build mods that import these names do not link.
#pragma once

#include <cstdint>

#include "recomp.h"

// The registered functions, in registration order.
#define ZORV_DBGUI_EXPORTS(X)                                                                                          \
    X(is_open)                                                                                                         \
    X(begin)                                                                                                           \
    X(end)                                                                                                             \
    X(text)                                                                                                            \
    X(text_wrapped)                                                                                                    \
    X(label_text)                                                                                                      \
    X(same_line)                                                                                                       \
    X(new_line)                                                                                                        \
    X(separator)                                                                                                       \
    X(separator_text)                                                                                                  \
    X(indent)                                                                                                          \
    X(unindent)                                                                                                        \
    X(bullet)                                                                                                          \
    X(begin_combo)                                                                                                     \
    X(end_combo)                                                                                                       \
    X(selectable)                                                                                                      \
    X(radio_button)                                                                                                    \
    X(button)                                                                                                          \
    X(begin_main_menu_bar)                                                                                             \
    X(end_main_menu_bar)                                                                                               \
    X(begin_menu)                                                                                                      \
    X(end_menu)                                                                                                        \
    X(menu_item)                                                                                                       \
    X(collapsing_header)                                                                                               \
    X(tree_node)                                                                                                       \
    X(tree_pop)                                                                                                        \
    X(begin_child)                                                                                                     \
    X(end_child)                                                                                                       \
    X(checkbox)                                                                                                        \
    X(input_int)                                                                                                       \
    X(input_int_ext)                                                                                                   \
    X(input_float)                                                                                                     \
    X(input_float_ext)                                                                                                 \
    X(input_text)                                                                                                      \
    X(input_text_ext)                                                                                                  \
    X(set_next_item_width)                                                                                             \
    X(push_item_width)                                                                                                 \
    X(pop_item_width)                                                                                                  \
    X(begin_tab_bar)                                                                                                   \
    X(end_tab_bar)                                                                                                     \
    X(begin_tab_item)                                                                                                  \
    X(end_tab_item)                                                                                                    \
    X(push_str_id)                                                                                                     \
    X(pop_id)                                                                                                          \
    X(is_item_hovered)                                                                                                 \
    X(set_item_tooltip)                                                                                                \
    X(begin_disabled)                                                                                                  \
    X(end_disabled)                                                                                                    \
    X(get_display_size)                                                                                                \
    X(color_float4_to_u32)                                                                                             \
    X(foreground_text)                                                                                                 \
    X(foreground_line)                                                                                                 \
    X(foreground_circle)                                                                                               \
    X(foreground_circle_filled)                                                                                        \
    X(foreground_ellipse)                                                                                              \
    X(foreground_ellipse_filled)                                                                                       \
    X(foreground_rect)                                                                                                 \
    X(foreground_rect_filled)

namespace zorv::recomp_api {

#define ZORV_DBGUI_DECLARE(name) void dbgui_##name(uint8_t* rdram, recomp_context* ctx);
ZORV_DBGUI_EXPORTS(ZORV_DBGUI_DECLARE)
#undef ZORV_DBGUI_DECLARE

// Not registered: the frame begin and end without arguments.
void dbgui_ui_frame_begin(uint8_t* rdram, recomp_context* ctx);
void dbgui_ui_frame_end(uint8_t* rdram, recomp_context* ctx);

// Registers the functions of ZORV_DBGUI_EXPORTS as base exports, in that order.
void register_debug_ui_exports();

} // namespace zorv::recomp_api
