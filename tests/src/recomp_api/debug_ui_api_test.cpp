// The debug window's functions for mods on an open headless window: how words,
// flags, records and text buffers travel between console memory and the window,
// the checks on what a mod names, and the registration.
#include "zorv/recomp_api/debug_ui_api.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "recomp/overlays.h"
#include "recompui/ui_context.h"
#include "test_support/debug_window.h"
#include "test_support/rdram_fixture.h"

namespace api = zorv::recomp_api;
namespace dbg = zorv::debug_ui;
using test_support::HeadlessDebugWindow;

namespace {

// The test data sits 0x100 bytes apart, so a label, word, record or buffer of the sizes used here
// cannot run into the next.
constexpr uint32_t label_address = 0x80100000;
constexpr uint32_t word_address = 0x80100100;
constexpr uint32_t record_address = 0x80100200;
constexpr uint32_t buffer_address = 0x80100300;
// The first address past console memory. The expected messages below rest on its being 0xA0000000:
// console_end - 4 is reported as 0x9FFFFFFC.
constexpr uint32_t console_end = 0x80000000u + recomp::rdram_accessible_size;
// Put into r2 before a call. It is neither 0 nor 1, so a flag result must have replaced it, and a
// function without a result must have left it.
constexpr uint64_t untouched = 0x5A5A5A5A5A5A5A5A;

// Death tests match their pattern against the child's stderr, so the fatal text has to be written
// there.
void print_fatal(const char* message) { std::fprintf(stderr, "%s\n", message); }

// Registers hold 32-bit addresses sign-extended to 64 bits: 0x80100000 becomes 0xFFFFFFFF80100000.
gpr address(uint32_t value) { return static_cast<gpr>(static_cast<int32_t>(value)); }

// Each test starts inside an open frame with r4 pointing at the text "label", so a test sets only
// the registers it needs beyond that. The mod functions are called directly with the memory and
// register context, as recompiled code would call them.
class DebugUiExports : public test_support::RdramTest {
protected:
    void SetUp() override {
        recompui::set_fatal_message_sink(&print_fatal);
        write_text(label_address, "label");
        ctx_.r4 = address(label_address);
        HeadlessDebugWindow::open_frame();
    }
    void TearDown() override {
        dbg::ui_frame_end();
        recompui::set_fatal_message_sink(nullptr);
    }
    // The length includes the terminator, so the string in console memory ends where the C string
    // does.
    void write_text(uint32_t at, const char* text) { memory_.write_bytes(at, text, std::strlen(text) + 1); }
    // Returns exactly size bytes, zeros included, so bytes behind a terminator can be compared
    // too.
    std::string read_text(uint32_t at, size_t size) {
        std::string text(size, '\0');
        recomp::copy_from_rdram(rdram(), at, text.data(), size);
        return text;
    }
    // A new frame, the body's calls, the frame's end.
    template <typename Body> void next_frame(Body body) {
        // Ends the frame left open by SetUp or by the previous call. The new frame stays open
        // after the body, for the next call or for TearDown to end.
        dbg::ui_frame_end();
        dbg::ui_frame_begin();
        // A fatal assertion leaves only this helper: the body is skipped, but the calling test
        // goes on.
        ASSERT_TRUE(dbg::backend::in_ui_frame());
        body();
    }

    // As a member it is constructed before SetUp opens a frame and destroyed after TearDown has
    // ended it.
    HeadlessDebugWindow window_;
};

} // namespace

// Any nonzero word counts as set and comes back as 1. The word 0xFFFF0000 shows that the whole
// word is tested and not only its low half.
TEST_F(DebugUiExports, FlagWordsAreWrittenBackAsOneOrZero) {
    struct Case {
        const char* name;
        recomp_func_ptr func;
        recomp_func_ptr close; // the matching end call, if any
        uint32_t word, expected;
    } cases[] = {
        {"checkbox, set", api::dbgui_checkbox, nullptr, 5, 1},
        {"checkbox, clear", api::dbgui_checkbox, nullptr, 0, 0},
        {"begin, open", api::dbgui_begin, api::dbgui_end, 0xFFFF0000, 1},
        {"menu_item", api::dbgui_menu_item, nullptr, 9, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        memory_.write_u32(word_address, c.word);
        ctx_.r5 = address(word_address);
        ctx_.r2 = untouched;
        c.func(rdram(), ctx());
        EXPECT_LE(ctx_.r2, 1u) << "a flag result";
        // A begin has to be paired with its end, or the next case would draw inside the window it
        // left open.
        if (c.close != nullptr) {
            c.close(rdram(), ctx());
        }
        EXPECT_EQ(memory_.read_u32(word_address), c.expected);
    }
}

TEST_F(DebugUiExports, AnOpenFlagAddressOfZeroIsNoFlag) {
    // Address 0 is outside console memory: any read or write of it would be fatal.
    ctx_.r5 = 0;
    api::dbgui_begin(rdram(), ctx());
    EXPECT_EQ(ctx_.r2, 1u) << "a new window is shown";
    // r2 still holds the 1 from the begin call, so the 0 expected next must have been written by
    // this call.
    api::dbgui_menu_item(rdram(), ctx());
    EXPECT_EQ(ctx_.r2, 0u) << "not clicked";
    api::dbgui_end(rdram(), ctx());
}

// Checks which registers and words a call may change: a value argument stays as it was, a function
// without a result leaves r2, and an input field without typing writes back the same number.
TEST_F(DebugUiExports, ValueArgumentsAndResults) {
    ctx_.r5 = 1;
    ctx_.r2 = untouched;
    api::dbgui_selectable(rdram(), ctx());
    EXPECT_EQ(ctx_.r2, 0u) << "not clicked";
    EXPECT_EQ(ctx_.r5, 1u) << "the selected value is the mod's register, left alone";

    ctx_.r2 = untouched;
    api::dbgui_text(rdram(), ctx());
    api::dbgui_separator_text(rdram(), ctx());
    EXPECT_EQ(ctx_.r2, untouched) << "functions without a result leave v0";

    memory_.write_u32(word_address, 0x12345678);
    ctx_.r5 = address(word_address);
    api::dbgui_input_int(rdram(), ctx());
    EXPECT_EQ(memory_.read_u32(word_address), 0x12345678u) << "written back unchanged";
    // r5 still points at the word, now holding the bits of a float. 1.5 is exact in binary, so the
    // bit patterns can be compared directly.
    memory_.write_u32(word_address, std::bit_cast<uint32_t>(1.5f));
    api::dbgui_input_float(rdram(), ctx());
    EXPECT_EQ(memory_.read_u32(word_address), std::bit_cast<uint32_t>(1.5f));

    // This function takes two output addresses, for width and height, so r4 no longer holds the
    // label from here on.
    ctx_.r4 = address(word_address);
    ctx_.r5 = address(word_address + 4);
    api::dbgui_get_display_size(rdram(), ctx());
    EXPECT_EQ(recomp::read_f32(rdram(), word_address), 640.0f);
    EXPECT_EQ(recomp::read_f32(rdram(), word_address + 4), 480.0f);
}

// Red is the lowest byte and alpha the highest. Opaque red packs to 0xFF0000FF, whose top bit is
// set, so the upper half of the register fills with ones. Blue with alpha 0 is 0x00FF0000, whose
// top bit is clear, and the upper half stays zero.
TEST_F(DebugUiExports, PackedColoursAreSignExtended) {
    struct Case {
        float r, g, b, a;
        uint64_t v0;
    } cases[] = {
        {1.0f, 1.0f, 1.0f, 1.0f, 0xFFFFFFFFFFFFFFFF},
        {1.0f, 0.0f, 0.0f, 1.0f, 0xFFFFFFFFFF0000FF},
        {0.0f, 0.0f, 1.0f, 0.0f, 0x0000000000FF0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r << " " << c.g << " " << c.b << " " << c.a);
        const float words[] = {c.r, c.g, c.b, c.a};
        for (uint32_t i = 0; i < 4; i++) {
            // The four components are consecutive floats, 4 bytes apart, in the order red, green,
            // blue, alpha.
            recomp::write_f32(rdram(), record_address + i * 4, words[i]);
        }
        ctx_.r4 = address(record_address);
        api::dbgui_color_float4_to_u32(rdram(), ctx());
        EXPECT_EQ(ctx_.r2, c.v0);
    }
}

// Runs the same typing against a buffer of 8 bytes, which must receive the letter, and against one
// of size 0, which must stay as it was.
TEST_F(DebugUiExports, TypedTextIsCopiedBackOnlyIntoABufferWithRoom) {
    struct Case {
        const char* name;
        uint32_t size;
        bool copied;
    } cases[] = {{"size 8", 8, true}, {"size 0", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(buffer_address, "ab");
        // A marker right behind the text: with size 0, anything written past the three bytes of
        // "ab" and its terminator shows up here.
        memory_.write_u32(buffer_address + 4, 0x11223344);
        ctx_.r4 = address(label_address);
        ctx_.r5 = address(buffer_address);
        ctx_.r6 = c.size;
        bool changed = false;
        bool typed = false;
        // Focus the field, then type once ImGui holds it.
        for (int frame = 0; frame < 6 && !changed; frame++) {
            next_frame([&] {
                if (frame == 0) {
                    // Applies to the widget submitted next, so it has to come before the input
                    // field.
                    ImGui::SetKeyboardFocusHere();
                }
                api::dbgui_input_text(rdram(), ctx());
                changed = ctx_.r2 == 1;
                // ImGui reports that it wants the keyboard only after the focus has taken effect,
                // which takes further frames. Text sent earlier would not reach the field, and the
                // typed flag keeps the letter from being sent twice.
                if (!typed && ImGui::GetIO().WantCaptureKeyboard) {
                    HeadlessDebugWindow::text_input("Z");
                    typed = true;
                }
            });
        }
        // Without this the size 0 case would pass even if no letter had been sent.
        ASSERT_TRUE(typed);
        const std::string after = read_text(buffer_address, 8);
        if (c.copied) {
            EXPECT_TRUE(changed);
            EXPECT_NE(after.find('Z'), std::string::npos) << after;
        } else {
            // The explicit length keeps the terminator in the expected string; built from the bare
            // literal it would end after "ab".
            EXPECT_EQ(after.substr(0, 3), std::string("ab\0", 3));
            EXPECT_EQ(memory_.read_u32(buffer_address + 4), 0x11223344u);
        }
    }
}

TEST_F(DebugUiExports, AnUnterminatedBufferIsReadOnlyWithinItsSize) {
    // Eight letters and no terminator: the field shows them without reading on.
    memory_.write_bytes(buffer_address, "ABCDEFGH", 8);
    // These bytes directly follow the buffer, so a terminator or text written past its eight bytes
    // would change them.
    memory_.write_bytes(buffer_address + 8, "IJKLMNOP", 8);
    ctx_.r5 = address(buffer_address);
    ctx_.r6 = 8;
    ctx_.r7 = 0;
    api::dbgui_input_text_ext(rdram(), ctx());
    EXPECT_EQ(ctx_.r2, 0u);
    // All sixteen bytes are compared: the missing terminator must not be written into the buffer
    // or behind it.
    EXPECT_EQ(read_text(buffer_address, 16), "ABCDEFGHIJKLMNOP");
}

// Each function gets one record address in r4 and reads its fields as consecutive words. A growing
// vertex buffer shows that something was drawn, not that its shape is right.
TEST_F(DebugUiExports, ForegroundRecordsReachTheDrawList) {
    ImDrawList* list = ImGui::GetForegroundDrawList();
    struct Case {
        const char* name;
        recomp_func_ptr func;
        // Sized for the longest record, the ellipse with eight words. The shorter ones leave zeros
        // at the end.
        uint32_t words[8];
    } cases[] = {
        {"line", api::dbgui_foreground_line, {}},
        {"circle", api::dbgui_foreground_circle, {}},
        {"ellipse", api::dbgui_foreground_ellipse, {}},
        {"rect", api::dbgui_foreground_rect_filled, {}},
    };
    // Records mix floats with integers such as colours and segment counts, so floats are stored as
    // their bit patterns in a word array.
    const auto f = [](float v) { return std::bit_cast<uint32_t>(v); };
    // line: (10,10) to (50,50), white, 2; circle: (40,40) r 10, white, 12 segments, 1;
    // ellipse: (40,40) 20 by 10, white, 0.5 rad, 16 segments, 1; rect: (0,0) to (8,8), white.
    const uint32_t line[] = {f(10), f(10), f(50), f(50), 0xFFFFFFFF, f(2)};
    const uint32_t circle[] = {f(40), f(40), f(10), 0xFFFFFFFF, 12, f(1)};
    const uint32_t ellipse[] = {f(40), f(40), f(20), f(10), 0xFFFFFFFF, f(0.5f), 16, f(1)};
    const uint32_t rect[] = {f(0), f(0), f(8), f(8), 0xFFFFFFFF};
    std::memcpy(cases[0].words, line, sizeof(line));
    std::memcpy(cases[1].words, circle, sizeof(circle));
    std::memcpy(cases[2].words, ellipse, sizeof(ellipse));
    std::memcpy(cases[3].words, rect, sizeof(rect));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Writing all eight words each time also clears what a longer record left behind.
        for (uint32_t i = 0; i < 8; i++) {
            memory_.write_u32(record_address + i * 4, c.words[i]);
        }
        ctx_.r4 = address(record_address);
        const int before = list->VtxBuffer.Size;
        c.func(rdram(), ctx());
        EXPECT_GT(list->VtxBuffer.Size, before);
    }
    // A transparent colour draws nothing: the colour word is read where the record
    // puts it.
    memory_.write_u32(record_address + 16, 0x00FFFFFF);
    // r4 and the other words still describe the rectangle of the last case. Its colour is word 4,
    // at offset 16, so only the alpha has dropped to 0.
    const int before = list->VtxBuffer.Size;
    api::dbgui_foreground_rect_filled(rdram(), ctx());
    EXPECT_EQ(list->VtxBuffer.Size, before);
}

// Each block runs in a child process, so its changes to registers and memory are gone afterwards
// and the next block starts from the state of SetUp. Parentheses in an expected message are
// escaped because it is a regular expression.
TEST_F(DebugUiExports, WhatAModNamesOutsideConsoleMemoryIsFatal) {
    EXPECT_DEATH(
        {
            ctx_.r5 = address(console_end - 4);
            ctx_.r6 = 8;
            api::dbgui_input_text(rdram(), ctx());
        },
        "Fatal error in mod - dbgui_input_text : text buffer at 0x9FFFFFFC \\(0x8 bytes\\) lies outside console "
        "memory");
    // The record starts inside memory, but only 8 bytes remain before the end, so its start alone
    // is not enough to accept it.
    EXPECT_DEATH(
        {
            ctx_.r5 = address(word_address);
            ctx_.r6 = address(console_end - 8);
            api::dbgui_input_int_ext(rdram(), ctx());
        },
        "Fatal error in mod - dbgui_input_int_ext : parameter record at 0x9FFFFFF8");
    // The record itself is fine here. The string address stored at its offset 8 is 0x10, so
    // addresses read from memory are checked as well as those in registers.
    EXPECT_DEATH(
        {
            ctx_.r5 = address(word_address);
            ctx_.r6 = address(record_address);
            memory_.write_u32(record_address + 8, 0x10);
            api::dbgui_input_float_ext(rdram(), ctx());
        },
        "Fatal error in mod - dbgui_input_float_ext : string at 0x00000010");
    // The first address past the end: a flag word may lie no higher than console_end - 4.
    EXPECT_DEATH(
        {
            ctx_.r5 = address(console_end);
            api::dbgui_checkbox(rdram(), ctx());
        },
        "Fatal error in mod - dbgui_checkbox : flag word at 0xA0000000");
    // The last two bytes of memory hold letters, so the search for a terminator reaches the end
    // and has to stop there.
    EXPECT_DEATH(
        {
            memory_.write_bytes(console_end - 2, "ab", 2);
            ctx_.r4 = address(console_end - 2);
            api::dbgui_text(rdram(), ctx());
        },
        "Fatal error in mod - dbgui_text : string at 0x9FFFFFFE does not end inside");
}

// The registry is shared by the whole process, so it is reset before the test, to start empty, and
// again at the end. No window is needed because the functions are only looked up, not called.
TEST(DebugUiExportRegistration, RegistersTheTableOnly) {
    recomp::overlays::reset_registry();
    EXPECT_EQ(recomp::overlays::get_base_export("dbgui_is_open"), nullptr) << "nothing before registration";
    api::register_debug_ui_exports();
    // The macro builds the expected table from the shared export list: a row x becomes the name
    // "dbgui_x" paired with api::dbgui_x.
    const struct {
        const char* name;
        recomp_func_ptr func;
    } exports[] = {
#define ZORV_DBGUI_ROW(name) {"dbgui_" #name, api::dbgui_##name},
        ZORV_DBGUI_EXPORTS(ZORV_DBGUI_ROW)
#undef ZORV_DBGUI_ROW
    };
    // The loop below cannot notice a row missing from the list it is built from, so the count is
    // fixed here and has to change with the list.
    EXPECT_EQ(std::size(exports), 58u);
    for (const auto& e : exports) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(recomp::overlays::get_base_export(e.name), e.func);
    }
    // Beginning and ending a frame is not offered to mods, so these names must find nothing.
    EXPECT_EQ(recomp::overlays::get_base_export("dbgui_ui_frame_begin"), nullptr);
    EXPECT_EQ(recomp::overlays::get_base_export("dbgui_ui_frame_end"), nullptr);
    recomp::overlays::reset_registry();
}
