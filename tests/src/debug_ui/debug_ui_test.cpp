// The debug window on a headless ImGui context: the toggle keys, the frame and its
// context switch, the keyboard question, the frame check and the format rule.
#include "zorv/debug_ui/debug_ui.h"

#include <vector>

#include <gtest/gtest.h>

#include "test_support/debug_window.h"
#include "zorv/debug_ui/backend.h"

namespace {

namespace dbg = zorv::debug_ui;
using test_support::HeadlessDebugWindow;

// One frame: begin, the body while open, end.
template <typename Body> void frame(Body body) {
    // Begin handles the queued key events and may open or close the window, so is_open() is asked
    // after it and not before.
    dbg::ui_frame_begin();
    if (dbg::is_open()) {
        body();
    }
    // End is called whether or not the window opened, so it has to do no harm when begin started
    // no frame.
    dbg::ui_frame_end();
}

// A frame with an empty body. It serves to run one event pass over the keys queued before it.
void frame() {
    frame([] {});
}

} // namespace

// No HeadlessDebugWindow is made here, so the F9 press finds no hooks installed. Begin and end
// must then be harmless, and the keyboard question must answer false.
TEST(DebugWindowWithoutHooks, StaysClosedAndBeginsNoFrame) {
    HeadlessDebugWindow::key_down(SDL_SCANCODE_F9);
    dbg::ui_frame_begin();
    EXPECT_FALSE(dbg::is_open());
    EXPECT_FALSE(dbg::backend::in_ui_frame());
    EXPECT_FALSE(dbg::want_capture_keyboard());
    dbg::ui_frame_end();
    // Full red and alpha of 1.0 each become 255. The call is made with no frame open, which would
    // end the program for a checked wrapper.
    EXPECT_EQ(dbg::color_float4_to_u32(ImVec4(1.0f, 0.0f, 0.0f, 1.0f)), IM_COL32(255, 0, 0, 255))
        << "the one wrapper without the frame check";
}

// EXPECT_EXIT runs its statement in a child process, so the exit with code 1 leaves this process
// and its window usable for the second half. That half shows that an open window is not enough:
// between end and the next begin a wrapper still ends the program.
TEST(DebugWindowDeathTest, WrappersOutsideTheFrameEndTheProgram) {
    HeadlessDebugWindow window;
    EXPECT_EXIT(dbg::text("hello"), testing::ExitedWithCode(1),
                "Cannot call debug UI functions while outside of the debug UI frame\\.");
    HeadlessDebugWindow::open_frame();
    dbg::ui_frame_end();
    EXPECT_TRUE(dbg::is_open());
    EXPECT_EXIT(dbg::button("between frames"), testing::ExitedWithCode(1), "outside of the debug UI frame");
}

// One window lives through all the steps, so each row starts from the state the row above left
// behind. Reordering or removing a row changes what the later ones expect. In the last row the
// window is already open, and two flips bring it back to open.
TEST(DebugWindow, ToggleKeysFlipOnceAndIgnoreRepeats) {
    HeadlessDebugWindow window;
    struct Step {
        const char* what;
        std::vector<std::pair<SDL_Scancode, bool>> keys; // scancode, repeat
        bool open_after;
    };
    const Step steps[] = {
        {"other keys while closed", {{SDL_SCANCODE_A, false}, {SDL_SCANCODE_F8, false}}, false},
        {"a held F9 opens once", {{SDL_SCANCODE_F9, false}, {SDL_SCANCODE_F9, true}, {SDL_SCANCODE_F9, true}}, true},
        {"nothing keeps it open", {}, true},
        {"grave closes", {{SDL_SCANCODE_GRAVE, false}, {SDL_SCANCODE_GRAVE, true}}, false},
        {"grave opens", {{SDL_SCANCODE_GRAVE, false}}, true},
        {"two presses in one frame cancel", {{SDL_SCANCODE_F9, false}, {SDL_SCANCODE_GRAVE, false}}, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // All keys of a step are queued before the single frame below, so one event pass handles
        // them together.
        for (const auto& [scancode, repeat] : step.keys) {
            HeadlessDebugWindow::key_down(scancode, repeat);
        }
        frame();
        EXPECT_EQ(dbg::is_open(), step.open_after);
        EXPECT_FALSE(dbg::backend::in_ui_frame());
    }
}

TEST(DebugWindow, TheOpeningKeyReachesImGuiInTheFrameItOpens) {
    HeadlessDebugWindow window;
    HeadlessDebugWindow::open_frame();
    // Read before the frame ends, while the window's own context is current; GetIO() answers for
    // whichever context is current.
    EXPECT_TRUE(ImGui::GetIO().KeysDown[SDL_SCANCODE_F9]);
    dbg::ui_frame_end();
}

// The second context stands for one that other code has made current. A frame must put it back
// when it ends, and also when begin itself closes the window.
TEST(DebugWindow, FramesSwitchToTheWindowsContextAndBack) {
    HeadlessDebugWindow window;
    ImGuiContext* other = ImGui::CreateContext();
    ImGui::SetCurrentContext(other);

    frame(); // closed: nothing is switched
    EXPECT_EQ(ImGui::GetCurrentContext(), other);

    HeadlessDebugWindow::open_frame();
    EXPECT_NE(ImGui::GetCurrentContext(), other);
    dbg::text("inside");
    dbg::ui_frame_end();
    EXPECT_EQ(ImGui::GetCurrentContext(), other);

    HeadlessDebugWindow::key_down(SDL_SCANCODE_F9);
    dbg::ui_frame_begin(); // closes during its event pass
    EXPECT_FALSE(dbg::backend::in_ui_frame());
    // No ui_frame_end() follows the closing begin, so begin alone must leave the other context
    // current.
    EXPECT_EQ(ImGui::GetCurrentContext(), other);

    ImGui::DestroyContext(other);
}

TEST(DebugWindow, WantsTheKeyboardOnlyWhileOpen) {
    HeadlessDebugWindow window;
    HeadlessDebugWindow::key_down(SDL_SCANCODE_F9);
    // Static, so the lambda below can use the array without capturing it.
    static char text[16] = "edit me";
    bool wanted = false;
    // ImGui may need more than one frame to give a field focus and report that it wants the
    // keyboard. The loop allows four and stops at the first that does.
    for (int i = 0; i < 4 && !wanted; i++) {
        frame([] {
            // Gives focus to the next widget, so it has to come before the text field.
            ImGui::SetKeyboardFocusHere();
            dbg::input_text("field", text, sizeof(text) - 1);
        });
        wanted = dbg::want_capture_keyboard();
    }
    ASSERT_TRUE(wanted) << "a focused text field wants the keyboard";

    HeadlessDebugWindow::key_down(SDL_SCANCODE_F9);
    frame();
    EXPECT_FALSE(dbg::is_open());
    EXPECT_FALSE(dbg::want_capture_keyboard());
}

// The window is open when the hook is shut down, so the closing comes from the hook and not from a
// key. A later begin must not start a frame either.
TEST(DebugWindow, DeinitClosesTheWindow) {
    HeadlessDebugWindow window;
    HeadlessDebugWindow::open_frame();
    dbg::ui_frame_end();
    dbg::backend::ve64_deinit_hook();
    EXPECT_FALSE(dbg::is_open());
    dbg::ui_frame_begin();
    EXPECT_FALSE(dbg::backend::in_ui_frame());
}

TEST(DebugWindow, EllipsesKeepTheirSegmentCountWithinACirclesBound) {
    HeadlessDebugWindow window;
    HeadlessDebugWindow::open_frame();
    ImDrawList* list = ImGui::GetForegroundDrawList();
    // A count of 8 is kept exactly, while 1 << 30 is cut to 512. Zero and -5 leave the choice to
    // the drawing code, which must stay within 3 to 512 points.
    struct Case {
        int segments;
        int min_points, max_points;
    } cases[] = {{8, 8, 8}, {0, 3, 512}, {1 << 30, 512, 512}, {-5, 3, 512}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.segments);
        // The list keeps the vertices of earlier cases, so each case measures only its own growth.
        const int before = list->VtxBuffer.Size;
        dbg::foreground_ellipse_filled(ImVec2(100, 100), 40, 20, IM_COL32_WHITE, 0.5f, c.segments);
        // A filled convex shape without anti-aliasing has one vertex per point; with
        // it, two.
        const int added = list->VtxBuffer.Size - before;
        // With anti-aliased fill on, the 8-segment case must add 16 vertices; without it, 8.
        const int per_point = (list->Flags & ImDrawListFlags_AntiAliasedFill) != 0 ? 2 : 1;
        EXPECT_GE(added, c.min_points * per_point);
        EXPECT_LE(added, c.max_points * per_point);
    }
    dbg::ui_frame_end();
}

// Null passes through. An accepted format comes back as the same pointer, and a refused one is
// replaced by "%.3f". A star is refused because printf would read a further argument for it, and
// "%f%%" is refused although it converts only one value.
TEST(CheckedFloatFormat, KeepsOneFloatConversionOnly) {
    EXPECT_EQ(dbg::checked_float_format(nullptr), nullptr);
    struct Case {
        const char* format;
        bool kept;
    } cases[] = {
        {"%.2f", true}, {"x = %8.3lf m", true},   {"%+e", true},    {"%G", true},   {"%-010.4a", true}, {"%s%n", false},
        {"%d", false},  {"%f%%", false},          {"%f %f", false}, {"%*f", false}, {"%.*f", false},    {"%", false},
        {"%.3", false}, {"no conversion", false}, {"%hf", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const char* result = dbg::checked_float_format(c.format);
        if (c.kept) {
            EXPECT_EQ(result, c.format);
        } else {
            EXPECT_STREQ(result, "%.3f");
        }
    }
}
