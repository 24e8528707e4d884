// The application's debug window: an immediate-mode ImGui overlay with a context of
// its own, shown and hidden with F9 or the grave key, that code outside the UI (mods)
// fills frame by frame. It never knows who draws into it; it knows SDL input and, for
// drawing, the renderer's Vulkan objects (see backend.h).
//
// Threads: is_open and want_capture_keyboard may be called from any thread. A user
// builds a frame on one thread of its own: ui_frame_begin(); the wrappers below when
// is_open() is true; ui_frame_end(). The frame holds the window's lock, so the present
// thread never draws a frame that is being built.
//
// Every wrapper but color_float4_to_u32 ends the process with a message when called
// outside an open frame. Texts are drawn through a fixed "%s": no caller text is read
// as a format.
#pragma once

#include <cstddef>

#include <imgui.h>

namespace zorv::debug_ui {

// True while the window's context exists and the window is open.
bool is_open();
// False while no context exists or the window is closed; otherwise whether the
// window's UI wanted the keyboard in its last frame.
bool want_capture_keyboard();

void ui_frame_begin();
void ui_frame_end();

// The format input_float_ext hands ImGui: null stays null (ImGui's own); a text with
// exactly one floating-point conversion ("%[flags][width][.precision][l]f/F/e/E/g/G/a/A")
// and no other '%' is kept; anything else becomes "%.3f".
const char* checked_float_format(const char* format);

bool begin(const char* name, bool* open);
void end();
void text(const char* text);
void text_wrapped(const char* text);
void label_text(const char* label, const char* text);
void same_line();
void new_line();
void separator();
void separator_text(const char* label);
void indent(float width);
void unindent(float width);
void bullet();
bool begin_combo(const char* label, const char* preview);
void end_combo();
bool selectable(const char* label, bool* selected);
bool radio_button(const char* label, bool active);
bool button(const char* label);
bool begin_main_menu_bar();
void end_main_menu_bar();
bool begin_menu(const char* label);
void end_menu();
bool menu_item(const char* label, bool* selected);
bool collapsing_header(const char* label);
bool tree_node(const char* label);
void tree_pop();
bool begin_child(const char* id);
void end_child();
bool checkbox(const char* label, bool* value);
bool input_int(const char* label, int* value);
bool input_int_ext(const char* label, int* value, int step, int step_fast, int flags);
bool input_float(const char* label, float* value);
bool input_float_ext(const char* label, float* value, float step, float step_fast, const char* format, int flags);
// buffer holds size bytes and a terminating zero beyond them: ImGui edits at most
// size bytes but reads the text up to its terminator.
bool input_text(const char* label, char* buffer, size_t size);
bool input_text_ext(const char* label, char* buffer, size_t size, int flags);
void set_next_item_width(float width);
void push_item_width(float width);
void pop_item_width();
bool begin_tab_bar(const char* id);
void end_tab_bar();
bool begin_tab_item(const char* label, bool* open);
void end_tab_item();
void push_str_id(const char* id);
void pop_id();
bool is_item_hovered();
void set_item_tooltip(const char* text);
void begin_disabled(bool disabled);
void end_disabled();
ImVec2 get_display_size();
ImU32 color_float4_to_u32(const ImVec4& color);
void foreground_text(const ImVec2& pos, ImU32 color, const char* text);
void foreground_line(const ImVec2& from, const ImVec2& to, ImU32 color, float thickness);
void foreground_circle(const ImVec2& centre, float radius, ImU32 color, int segments, float thickness);
void foreground_circle_filled(const ImVec2& centre, float radius, ImU32 color, int segments);
void foreground_ellipse(const ImVec2& centre, float radius_x, float radius_y, ImU32 color, float rotation, int segments,
                        float thickness);
void foreground_ellipse_filled(const ImVec2& centre, float radius_x, float radius_y, ImU32 color, float rotation,
                               int segments);
void foreground_rect(const ImVec2& min, const ImVec2& max, ImU32 color, float thickness);
void foreground_rect_filled(const ImVec2& min, const ImVec2& max, ImU32 color);

} // namespace zorv::debug_ui
