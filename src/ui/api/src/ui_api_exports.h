// The table of the UI exports, in registration order: one row per export, expanded
// into the registration list (a row without a host function fails to build) and, for
// the style setters, into the host functions themselves.
#pragma once

// X(export name)
#define RECOMPUI_CONTEXT_EXPORTS(X)                                                                                    \
    X(recompui_create_context)                                                                                         \
    X(recompui_open_context)                                                                                           \
    X(recompui_close_context)                                                                                          \
    X(recompui_context_root)                                                                                           \
    X(recompui_show_context)                                                                                           \
    X(recompui_hide_context)                                                                                           \
    X(recompui_set_context_captures_input)                                                                             \
    X(recompui_set_context_captures_mouse)

// X(export name): creation and removal; a0 is the context that owns what is made.
#define RECOMPUI_CREATION_EXPORTS(X)                                                                                   \
    X(recompui_create_style)                                                                                           \
    X(recompui_create_element)                                                                                         \
    X(recompui_destroy_element)                                                                                        \
    X(recompui_create_button)                                                                                          \
    X(recompui_create_label)                                                                                           \
    X(recompui_create_textinput)                                                                                       \
    X(recompui_create_passwordinput)                                                                                   \
    X(recompui_create_labelradio)                                                                                      \
    X(recompui_create_slider)

// X(export name, argument form, Style setter): a0 names a Style or an Element.
#define RECOMPUI_STYLE_EXPORTS(X)                                                                                      \
    X(recompui_set_visibility, enumerated, set_visibility)                                                             \
    X(recompui_set_position, enumerated, set_position)                                                                 \
    X(recompui_set_cursor, enumerated, set_cursor)                                                                     \
    X(recompui_set_display, enumerated, set_display)                                                                   \
    X(recompui_set_justify_content, enumerated, set_justify_content)                                                   \
    X(recompui_set_flex_direction, enumerated, set_flex_direction)                                                     \
    X(recompui_set_align_items, enumerated, set_align_items)                                                           \
    X(recompui_set_overflow, enumerated, set_overflow)                                                                 \
    X(recompui_set_overflow_x, enumerated, set_overflow_x)                                                             \
    X(recompui_set_overflow_y, enumerated, set_overflow_y)                                                             \
    X(recompui_set_font_style, enumerated, set_font_style)                                                             \
    X(recompui_set_font_weight, enumerated, set_font_weight)                                                           \
    X(recompui_set_text_align, enumerated, set_text_align)                                                             \
    X(recompui_set_drag, enumerated, set_drag)                                                                         \
    X(recompui_set_tab_index, enumerated, set_tab_index)                                                               \
    X(recompui_set_opacity, single, set_opacity)                                                                       \
    X(recompui_set_flex_grow, single, set_flex_grow)                                                                   \
    X(recompui_set_flex_shrink, single, set_flex_shrink)                                                               \
    X(recompui_set_left, length, set_left)                                                                             \
    X(recompui_set_top, length, set_top)                                                                               \
    X(recompui_set_right, length, set_right)                                                                           \
    X(recompui_set_bottom, length, set_bottom)                                                                         \
    X(recompui_set_width, length, set_width)                                                                           \
    X(recompui_set_height, length, set_height)                                                                         \
    X(recompui_set_min_width, length, set_min_width)                                                                   \
    X(recompui_set_min_height, length, set_min_height)                                                                 \
    X(recompui_set_max_width, length, set_max_width)                                                                   \
    X(recompui_set_max_height, length, set_max_height)                                                                 \
    X(recompui_set_padding, length, set_padding)                                                                       \
    X(recompui_set_padding_left, length, set_padding_left)                                                             \
    X(recompui_set_padding_top, length, set_padding_top)                                                               \
    X(recompui_set_padding_right, length, set_padding_right)                                                           \
    X(recompui_set_padding_bottom, length, set_padding_bottom)                                                         \
    X(recompui_set_margin, length, set_margin)                                                                         \
    X(recompui_set_margin_left, length, set_margin_left)                                                               \
    X(recompui_set_margin_top, length, set_margin_top)                                                                 \
    X(recompui_set_margin_right, length, set_margin_right)                                                             \
    X(recompui_set_margin_bottom, length, set_margin_bottom)                                                           \
    X(recompui_set_border_width, length, set_border_width)                                                             \
    X(recompui_set_border_left_width, length, set_border_left_width)                                                   \
    X(recompui_set_border_top_width, length, set_border_top_width)                                                     \
    X(recompui_set_border_right_width, length, set_border_right_width)                                                 \
    X(recompui_set_border_bottom_width, length, set_border_bottom_width)                                               \
    X(recompui_set_border_radius, length, set_border_radius)                                                           \
    X(recompui_set_border_top_left_radius, length, set_border_top_left_radius)                                         \
    X(recompui_set_border_top_right_radius, length, set_border_top_right_radius)                                       \
    X(recompui_set_border_bottom_left_radius, length, set_border_bottom_left_radius)                                   \
    X(recompui_set_border_bottom_right_radius, length, set_border_bottom_right_radius)                                 \
    X(recompui_set_flex_basis, length, set_flex_basis)                                                                 \
    X(recompui_set_font_size, length, set_font_size)                                                                   \
    X(recompui_set_letter_spacing, length, set_letter_spacing)                                                         \
    X(recompui_set_line_height, length, set_line_height)                                                               \
    X(recompui_set_gap, length, set_gap)                                                                               \
    X(recompui_set_row_gap, length, set_row_gap)                                                                       \
    X(recompui_set_column_gap, length, set_column_gap)                                                                 \
    X(recompui_set_width_auto, automatic, set_width_auto)                                                              \
    X(recompui_set_height_auto, automatic, set_height_auto)                                                            \
    X(recompui_set_margin_auto, automatic, set_margin_auto)                                                            \
    X(recompui_set_margin_left_auto, automatic, set_margin_left_auto)                                                  \
    X(recompui_set_margin_top_auto, automatic, set_margin_top_auto)                                                    \
    X(recompui_set_margin_right_auto, automatic, set_margin_right_auto)                                                \
    X(recompui_set_margin_bottom_auto, automatic, set_margin_bottom_auto)                                              \
    X(recompui_set_flex_basis_auto, automatic, set_flex_basis_auto)                                                    \
    X(recompui_set_background_color, colour, set_background_color)                                                     \
    X(recompui_set_border_color, colour, set_border_color)                                                             \
    X(recompui_set_border_left_color, colour, set_border_left_color)                                                   \
    X(recompui_set_border_top_color, colour, set_border_top_color)                                                     \
    X(recompui_set_border_right_color, colour, set_border_right_color)                                                 \
    X(recompui_set_border_bottom_color, colour, set_border_bottom_color)                                               \
    X(recompui_set_color, colour, set_color)

// X(export name): a0 names an Element.
#define RECOMPUI_ELEMENT_EXPORTS(X)                                                                                    \
    X(recompui_set_text)                                                                                               \
    X(recompui_get_input_value_u32)                                                                                    \
    X(recompui_get_input_value_float)                                                                                  \
    X(recompui_get_input_text)                                                                                         \
    X(recompui_set_input_value_u32)                                                                                    \
    X(recompui_set_input_value_float)                                                                                  \
    X(recompui_set_input_text)                                                                                         \
    X(recompui_set_nav_auto)                                                                                           \
    X(recompui_set_nav_none)                                                                                           \
    X(recompui_set_nav)                                                                                                \
    X(recompui_register_callback)

// X(export name): mod textures and image views, registered after the others.
#define RECOMPUI_IMAGE_EXPORTS(X)                                                                                      \
    X(recompui_create_texture_rgba32)                                                                                  \
    X(recompui_create_texture_image_bytes)                                                                             \
    X(recompui_destroy_texture)                                                                                        \
    X(recompui_create_imageview)                                                                                       \
    X(recompui_set_imageview_texture)
