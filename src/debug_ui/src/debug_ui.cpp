/*
 * Puts a checked layer over ImGui: a wrapper first confirms that a frame is open, then forwards
 * its arguments with fixed choices for the options it hides. ui_frame_begin and ui_frame_end hand
 * over to the back end, which makes its context current in between, so the wrappers need no
 * context of their own. The helpers restrict what callers may pass on, such as float formats,
 * input flags and segment counts. ImGui's pairing rules still apply: what is begun or pushed must
 * be ended or popped within the same frame.
 */
#include "zorv/debug_ui/debug_ui.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "backend_state.h"
#include "zaduzudavov/error_handling.h"
#include "zorv/debug_ui/backend.h"

namespace zorv::debug_ui {

namespace {

// Shows the message and ends the process. The location handed over is that of this helper, so the
// message text is what tells the two kinds of misuse apart.
[[noreturn]] void misuse(const char* message) {
    zaduzudavov::error_handling::message_box(message);
    zaduzudavov::error_handling::quick_exit(__FILE__, __LINE__, "assert_is_open", 1);
}

// A caller that ignores is_open and draws while the window is closed normally gets the second
// message, because begin leaves the frame flag false then. The flags belong to the whole process,
// not to a thread, so staying on the thread that began the frame is up to the caller.
void assert_is_open() {
    if (backend::in_ui_frame() && !backend::is_open()) {
        misuse("Cannot call debug UI functions while the debug UI is closed.");
    }
    if (!backend::in_ui_frame()) {
        misuse("Cannot call debug UI functions while outside of the debug UI frame.");
    }
}

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The points of an ellipse, turned by rotation about its centre.
std::vector<ImVec2> ellipse_points(ImDrawList* list, const ImVec2& centre, float radius_x, float radius_y,
                                   float rotation, int segments) {
    // As ImGui's circles: a count the caller leaves to ImGui follows the size, and no
    // count grows the draw list past what a circle may have.
    constexpr int max_segments = 512;
    // The larger radius decides, so a long, thin ellipse still gets enough points along its wide
    // side.
    if (segments <= 0) {
        segments = list->_CalcCircleAutoSegmentCount(std::fmax(radius_x, radius_y));
    }
    // Three points are the fewest that enclose an area: a request for 2 becomes 3, and one for
    // 1000 becomes 512.
    segments = std::clamp(segments, 3, max_segments);
    std::vector<ImVec2> points;
    points.reserve(static_cast<size_t>(segments));
    const float cos_r = std::cos(rotation);
    const float sin_r = std::sin(rotation);
    for (int i = 0; i < segments; i++) {
        // With 4 segments, centre (100, 100), radii 10 and 5 and no rotation, the points are (110,
        // 100), (100, 105), (90, 100) and (100, 95). The first point is not repeated at the end,
        // so an outline has to be closed by the drawing call.
        const float angle = 2.0f * static_cast<float>(M_PI) * static_cast<float>(i) / static_cast<float>(segments);
        const float x = radius_x * std::cos(angle);
        const float y = radius_y * std::sin(angle);
        points.push_back({centre.x + x * cos_r - y * sin_r, centre.y + x * sin_r + y * cos_r});
    }
    return points;
}

// ImGui calls a callback that is never given for these flags, and multiline is set
// only by its own multiline widget: a caller's flags keep the rest.
int caller_input_flags(int flags) {
    constexpr int multiline = 1 << 26; // ImGui's internal flag of its multiline widget
    constexpr int dropped = ImGuiInputTextFlags_CallbackCompletion | ImGuiInputTextFlags_CallbackHistory |
                            ImGuiInputTextFlags_CallbackAlways | ImGuiInputTextFlags_CallbackCharFilter |
                            ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackEdit | multiline;
    // For example, EnterReturnsTrue combined with CallbackEdit comes out as EnterReturnsTrue
    // alone.
    return flags & ~dropped;
}

} // namespace

bool is_open() { return backend::is_open() && backend::context_ready(); }

bool want_capture_keyboard() { return is_open() && backend::frame_wants_keyboard(); }

void ui_frame_begin() { backend::begin(); }

void ui_frame_end() { backend::end(); }

const char* checked_float_format(const char* format) {
    if (format == nullptr) {
        return nullptr;
    }
    constexpr const char* fallback = "%.3f";
    const char* percent = std::strchr(format, '%');
    // A second percent sign is refused even as the escape "%%", so "%.1f%%" becomes the fallback.
    if (percent == nullptr || std::strchr(percent + 1, '%') != nullptr) {
        return fallback;
    }
    const char* p = percent + 1;
    // strchr also matches the terminating zero, so without the first test the loop would run past
    // the end of the text.
    while (*p != '\0' && std::strchr("-+ #0'", *p) != nullptr) {
        p++;
    }
    // Only digits count as a width. A "*" would make the formatter read a further argument that is
    // never passed; here it fails the conversion test below.
    while (is_digit(*p)) {
        p++;
    }
    if (*p == '.') {
        p++;
        while (is_digit(*p)) {
            p++;
        }
    }
    if (*p == 'l') {
        p++;
    }
    // "%5.1f ms" passes: width 5, precision 1, conversion f, and the trailing text is not
    // examined. "%d" fails because a floating-point value would be read as an integer, and "%Lf"
    // because it expects a long double.
    if (*p == '\0' || std::strchr("fFeEgGaA", *p) == nullptr) {
        return fallback;
    }
    return format;
}

// False means collapsed or fully clipped, yet end must still be called. A null open leaves out the
// close button.
bool begin(const char* name, bool* open) {
    assert_is_open();
    return ImGui::Begin(name, open, 0);
}

void end() {
    assert_is_open();
    ImGui::End();
}

void text(const char* text) {
    assert_is_open();
    ImGui::Text("%s", text);
}

void text_wrapped(const char* text) {
    assert_is_open();
    ImGui::TextWrapped("%s", text);
}

void label_text(const char* label, const char* text) {
    assert_is_open();
    ImGui::LabelText(label, "%s", text);
}

void same_line() {
    assert_is_open();
    // These are ImGui's defaults: no fixed offset, and the style's own spacing.
    ImGui::SameLine(0.0f, -1.0f);
}

void new_line() {
    assert_is_open();
    ImGui::NewLine();
}

void separator() {
    assert_is_open();
    ImGui::Separator();
}

// Draws a line and then the label on the row below it, not a label set into the line.
void separator_text(const char* label) {
    assert_is_open();
    ImGui::Separator();
    ImGui::Text("%s", label);
}

void indent(float width) {
    assert_is_open();
    ImGui::Indent(width);
}

void unindent(float width) {
    assert_is_open();
    ImGui::Unindent(width);
}

void bullet() {
    assert_is_open();
    ImGui::Bullet();
}

// Call end_combo only when this returned true; menus, tab bars and tab items follow the same rule.
bool begin_combo(const char* label, const char* preview) {
    assert_is_open();
    return ImGui::BeginCombo(label, preview, 0);
}

void end_combo() {
    assert_is_open();
    ImGui::EndCombo();
}

// A click flips the caller's value, and the return value reports that click.
bool selectable(const char* label, bool* selected) {
    assert_is_open();
    return ImGui::Selectable(label, selected, 0, ImVec2(0.0f, 0.0f));
}

bool radio_button(const char* label, bool active) {
    assert_is_open();
    return ImGui::RadioButton(label, active);
}

bool button(const char* label) {
    assert_is_open();
    return ImGui::Button(label, ImVec2(0.0f, 0.0f));
}

bool begin_main_menu_bar() {
    assert_is_open();
    return ImGui::BeginMainMenuBar();
}

void end_main_menu_bar() {
    assert_is_open();
    ImGui::EndMainMenuBar();
}

bool begin_menu(const char* label) {
    assert_is_open();
    return ImGui::BeginMenu(label, true);
}

void end_menu() {
    assert_is_open();
    ImGui::EndMenu();
}

bool menu_item(const char* label, bool* selected) {
    assert_is_open();
    return ImGui::MenuItem(label, nullptr, selected, true);
}

bool collapsing_header(const char* label) {
    assert_is_open();
    return ImGui::CollapsingHeader(label, 0);
}

// Only a true result needs a tree_pop; collapsing_header never needs one.
bool tree_node(const char* label) {
    assert_is_open();
    return ImGui::TreeNode(label);
}

void tree_pop() {
    assert_is_open();
    ImGui::TreePop();
}

// The zero size fills the space left in the parent window. Unlike the combo, it needs its
// end_child whatever it returns.
bool begin_child(const char* id) {
    assert_is_open();
    return ImGui::BeginChild(id, ImVec2(0.0f, 0.0f), false, 0);
}

void end_child() {
    assert_is_open();
    ImGui::EndChild();
}

bool checkbox(const char* label, bool* value) {
    assert_is_open();
    return ImGui::Checkbox(label, value);
}

bool input_int(const char* label, int* value) {
    assert_is_open();
    // The buttons step by 1, or by 100 while Ctrl is held.
    return ImGui::InputInt(label, value, 1, 100, 0);
}

bool input_int_ext(const char* label, int* value, int step, int step_fast, int flags) {
    assert_is_open();
    return ImGui::InputInt(label, value, step, step_fast, caller_input_flags(flags));
}

bool input_float(const char* label, float* value) {
    assert_is_open();
    // A step of zero hides the plus and minus buttons.
    return ImGui::InputFloat(label, value, 0.0f, 0.0f, "%.3f", 0);
}

bool input_float_ext(const char* label, float* value, float step, float step_fast, const char* format, int flags) {
    assert_is_open();
    return ImGui::InputFloat(label, value, step, step_fast, checked_float_format(format), caller_input_flags(flags));
}

bool input_text(const char* label, char* buffer, size_t size) {
    assert_is_open();
    return ImGui::InputText(label, buffer, size, 0, nullptr, nullptr);
}

bool input_text_ext(const char* label, char* buffer, size_t size, int flags) {
    assert_is_open();
    return ImGui::InputText(label, buffer, size, caller_input_flags(flags), nullptr, nullptr);
}

void set_next_item_width(float width) {
    assert_is_open();
    ImGui::SetNextItemWidth(width);
}

void push_item_width(float width) {
    assert_is_open();
    ImGui::PushItemWidth(width);
}

void pop_item_width() {
    assert_is_open();
    ImGui::PopItemWidth();
}

bool begin_tab_bar(const char* id) {
    assert_is_open();
    return ImGui::BeginTabBar(id, 0);
}

void end_tab_bar() {
    assert_is_open();
    ImGui::EndTabBar();
}

bool begin_tab_item(const char* label, bool* open) {
    assert_is_open();
    return ImGui::BeginTabItem(label, open, 0);
}

void end_tab_item() {
    assert_is_open();
    ImGui::EndTabItem();
}

void push_str_id(const char* id) {
    assert_is_open();
    ImGui::PushID(id);
}

void pop_id() {
    assert_is_open();
    ImGui::PopID();
}

bool is_item_hovered() {
    assert_is_open();
    return ImGui::IsItemHovered(0);
}

// Refers to the item submitted just before, so it has to follow that item directly.
void set_item_tooltip(const char* text) {
    assert_is_open();
    if (ImGui::IsItemHovered(0)) {
        ImGui::SetTooltip("%s", text);
    }
}

// Passing false still opens a level, so end_disabled is needed either way.
void begin_disabled(bool disabled) {
    assert_is_open();
    ImGui::BeginDisabled(disabled);
}

void end_disabled() {
    assert_is_open();
    ImGui::EndDisabled();
}

ImVec2 get_display_size() {
    assert_is_open();
    return ImGui::GetIO().DisplaySize;
}

// Pure arithmetic that needs no frame, so colours can be prepared in advance. In ImGui's default
// packing, opaque red (1, 0, 0, 1) becomes 0xFF0000FF.
ImU32 color_float4_to_u32(const ImVec4& color) { return ImGui::ColorConvertFloat4ToU32(color); }

void foreground_text(const ImVec2& pos, ImU32 color, const char* text) {
    assert_is_open();
    // The foreground list lies above all of the context's windows and takes screen coordinates,
    // not positions relative to a window.
    ImGui::GetForegroundDrawList()->AddText(pos, color, text);
}

void foreground_line(const ImVec2& from, const ImVec2& to, ImU32 color, float thickness) {
    assert_is_open();
    ImGui::GetForegroundDrawList()->AddLine(from, to, color, thickness);
}

void foreground_circle(const ImVec2& centre, float radius, ImU32 color, int segments, float thickness) {
    assert_is_open();
    ImGui::GetForegroundDrawList()->AddCircle(centre, radius, color, segments, thickness);
}

void foreground_circle_filled(const ImVec2& centre, float radius, ImU32 color, int segments) {
    assert_is_open();
    ImGui::GetForegroundDrawList()->AddCircleFilled(centre, radius, color, segments);
}

void foreground_ellipse(const ImVec2& centre, float radius_x, float radius_y, ImU32 color, float rotation, int segments,
                        float thickness) {
    assert_is_open();
    ImDrawList* list = ImGui::GetForegroundDrawList();
    const std::vector<ImVec2> points = ellipse_points(list, centre, radius_x, radius_y, rotation, segments);
    // The closed flag adds the edge from the last point back to the first.
    list->AddPolyline(points.data(), static_cast<int>(points.size()), color, ImDrawFlags_Closed, thickness);
}

void foreground_ellipse_filled(const ImVec2& centre, float radius_x, float radius_y, ImU32 color, float rotation,
                               int segments) {
    assert_is_open();
    ImDrawList* list = ImGui::GetForegroundDrawList();
    const std::vector<ImVec2> points = ellipse_points(list, centre, radius_x, radius_y, rotation, segments);
    // This fill works only for convex outlines, which an ellipse stays at any rotation.
    list->AddConvexPolyFilled(points.data(), static_cast<int>(points.size()), color);
}

void foreground_rect(const ImVec2& min, const ImVec2& max, ImU32 color, float thickness) {
    assert_is_open();
    // The zeros mean square corners and no corner flags.
    ImGui::GetForegroundDrawList()->AddRect(min, max, color, 0.0f, 0, thickness);
}

void foreground_rect_filled(const ImVec2& min, const ImVec2& max, ImU32 color) {
    assert_is_open();
    ImGui::GetForegroundDrawList()->AddRectFilled(min, max, color, 0.0f, 0);
}

} // namespace zorv::debug_ui
