// Packed names and the letter wheel, on a synthetic alphabet: A-Z, '.', '?', a blank
// as the extra character, '<' and '>', and '*' for what the packing does not know.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "menu_kit_fixture.h"

namespace {

using namespace menu_kit;

// Checks how names are packed into integers, unpacked and trimmed, and how the name entry widget
// behaves frame by frame. The packing tests put a string into emulated memory and call the routine
// directly. The widget tests call start() first, which hands over the addresses of the letter
// index and the name buffer, then frame() once per simulated frame. Both cells stay shared with
// the widget, so a test can read the result there or move the wheel by writing a new index.
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ.? <>*";
constexpr uint32_t text_at = 0x80570000;
constexpr uint32_t out_at = 0x80570100;
constexpr uint32_t letter_at = 0x80570200;
constexpr uint32_t buffer_at = 0x80570300;

class NameTest : public MenuKitTest {
protected:
    NameTest() {
        // The position in the alphabet is the code used everywhere below: 'A' is 0, the blank 28,
        // '<' 29, '>' 30 and '*' 31. The string's own terminator is entry 32 and is not copied.
        for (uint32_t i = 0; i < 32; ++i) {
            recomp::write_u8(rdram(), m::name_alphabet + i, static_cast<uint8_t>(alphabet[i]));
        }
        // Each frame the wheel covers a quarter of the distance left to the selected letter; the
        // wheel test's 30.5 depends on this value.
        recomp::write_f32(rdram(), m::name_wheel_factor, 0.25f);
    }
    uint32_t pack(const std::string& s, int32_t length) {
        put_string(text_at, s);
        return call<uint32_t>(filename_compress, text_at, length);
    }

    // The widget on a three-letter buffer holding `name`, at letter `letter`.
    void start(const std::string& name, int32_t letter) {
        put_string(buffer_at, name);
        recomp::write_s32(rdram(), letter_at, letter);
        call(filename_init, 200, 150, 100, 1, letter_at, buffer_at, 3);
    }
    // One frame with player 0's pressed buttons and stick; the sounds it played.
    std::vector<uint32_t> frame(uint32_t pressed = 0, int32_t stick = 0, int32_t delta = 1) {
        // Input and the faked stick must be in place before the call, and the log is emptied just
        // before it, so sounds() and named() report this frame alone.
        press({pressed});
        answer("input_clamp_stick_x", static_cast<uint32_t>(stick));
        log_.calls.clear();
        done_ = call<int32_t>(filename_enter, delta);
        return sounds();
    }
    int32_t letter() const { return recomp::read_s32(rdram(), letter_at); }
    int32_t done_ = 0;
};

TEST_F(NameTest, NamesPackFiveBitsPerCharacterFirstHighest) {
    struct Case {
        std::string text;
        int32_t length;
        uint32_t packed;
    };
    // "CAT" has the codes 2, 0 and 19, giving 2 x 1024 + 0 x 32 + 19 = 2067. A text shorter than
    // the length is padded with code 28, and the unknown '#' becomes 31.
    for (const Case& c : std::vector<Case>{{"CAT", 3, 2u << 10 | 0u << 5 | 19u},
                                           {"AB", 3, 0u << 10 | 1u << 5 | 28u}, // the missing position a blank
                                           {"A#Z", 3, 0u << 10 | 31u << 5 | 25u},
                                           {"", 2, 28u << 5 | 28u}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pack(c.text, c.length), c.packed);
    }
    // Six characters take 30 bits, so they still fit into one 32-bit word.
    EXPECT_EQ(pack("ABCDEF", 6), 0u << 25 | 1u << 20 | 2u << 15 | 3u << 10 | 4u << 5 | 5u);
}

TEST_F(NameTest, UnpackingGivesTheCharactersBack) {
    call(filename_decompress, 2u << 10 | 0u << 5 | 19u, out_at, 3);
    EXPECT_EQ(get_string(out_at), "CAT");
    // The terminator goes right behind the requested length, so the output needs length + 1 bytes.
    EXPECT_EQ(recomp::read_u8(rdram(), out_at + 3), 0);
    call(filename_decompress, 31u << 5 | 28u, out_at, 2);
    EXPECT_EQ(get_string(out_at), "* ");
}

TEST_F(NameTest, TrimmingDropsOnlyTrailingBlanks) {
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"AB ", "AB"}, {"   ", ""}, {" A B  ", " A B"}, {"ABC", "ABC"}}) {
        SCOPED_TRACE(from);
        put_string(text_at, from);
        // The old X's would show up in the result if trimming did not write its own terminator.
        put_string(out_at, "XXXXXXXX");
        call(filename_trim, text_at, out_at);
        EXPECT_EQ(get_string(out_at), to);
    }
}

TEST_F(NameTest, HoldingTheStickStepsOnceWaitsThenRepeatsEverySixFrames) {
    start("", 0);
    std::vector<int32_t> steps_at;
    for (int32_t f = 1; f <= 40; ++f) {
        const int32_t before = letter();
        const std::vector<uint32_t> sounds = frame(0, 40);
        if (letter() != before) {
            steps_at.push_back(f);
            EXPECT_EQ(sounds, (std::vector<uint32_t>{235}));
        }
    }
    // The first push steps at once, the first repeat comes 27 frames later, and then one follows
    // every 6 frames. These four steps leave the letter at 4, so the new push below makes it 5.
    EXPECT_EQ(steps_at, (std::vector<int32_t>{1, 28, 34, 40}));
    frame(0, 20); // back inside the dead zone: the next push steps at once
    frame(0, 40);
    EXPECT_EQ(letter(), 5);
}

TEST_F(NameTest, TheWheelWrapsBetweenEndAndTheFirstLetter) {
    start("", 30);
    frame(0, 70);
    EXPECT_EQ(letter(), 0);
    // A centred frame releases the stick; otherwise the push to the left could fall into the
    // repeat wait.
    frame(0, 0);
    frame(0, -70);
    EXPECT_EQ(letter(), 30);
}

TEST_F(NameTest, TypingTheLastLetterMovesToEndAndAFinishes) {
    start("", 2);
    EXPECT_EQ(frame(0x8000), (std::vector<uint32_t>{239}));
    EXPECT_EQ(get_string(buffer_at), "C");
    // 0x1000 types a letter just as 0x8000 does, so this is the second C.
    frame(0x1000);
    frame(0x8000);
    EXPECT_EQ(get_string(buffer_at), "CCC");
    // Filling the last position selects entry 30 by itself, and it takes one more press to finish.
    EXPECT_EQ(letter(), 30);
    EXPECT_EQ(done_, 0);
    EXPECT_EQ(frame(0, 70), std::vector<uint32_t>{}); // a full name ignores the stick
    EXPECT_EQ(frame(0x8000), (std::vector<uint32_t>{239}));
    EXPECT_EQ(done_, 1);
}

TEST_F(NameTest, DeletingAndFinishingEarlyFillWithBlanks) {
    start("", 3);
    frame(0x8000);
    frame(0x8000);
    // Entry 29 deletes the last character, turning "DD" into "D". Entry 30 then finishes and pads
    // the name to the full three characters.
    recomp::write_s32(rdram(), letter_at, 29);
    EXPECT_EQ(frame(0x8000), (std::vector<uint32_t>{577}));
    EXPECT_EQ(get_string(buffer_at), "D");
    recomp::write_s32(rdram(), letter_at, 30);
    frame(0x8000);
    EXPECT_EQ(get_string(buffer_at), "D  ");
    EXPECT_EQ(done_, 1);
}

TEST_F(NameTest, ADefaultNameStaysUnlessBIsPressedFirst) {
    start("JOE", 30);
    frame(0x8000);
    EXPECT_EQ(get_string(buffer_at), "JOE");
    EXPECT_EQ(done_, 1);

    start("JOE", 30);
    EXPECT_EQ(frame(0x4000), (std::vector<uint32_t>{577}));
    frame(0x8000);
    // B drops the whole default name, not just its last letter: a single deletion would have left
    // "JO " here.
    EXPECT_EQ(get_string(buffer_at), "   ");
    EXPECT_EQ(done_, 1);
}

TEST_F(NameTest, TheWheelTurnsTheShortWayRoundAndIsDrawnAroundTheCentre) {
    start("", 0);
    recomp::write_s32(rdram(), letter_at, 29); // two entries back across the wrap
    frame();
    // The wheel has 31 entries, so from 0 to 29 the short way is -2. A quarter of that is -0.5,
    // which wraps to 30.5.
    EXPECT_FLOAT_EQ(recomp::read_f32(rdram(), m::name_wheel_pos), 30.5f);
    // Entry 30 at 160 - 20, rightwards 0, 1, ...; leftwards 29 (the selected one), 28...
    std::vector<std::pair<uint32_t, uint32_t>> drawn; // x, string
    for (const Call& c : named("draw_text")) {
        // The wheel's entries are drawn at y 200, which separates them from the title at 176 and
        // 178.
        if (c.args[2] == 200) {
            drawn.push_back({c.args[1], c.args[3]});
        }
    }
    ASSERT_GE(drawn.size(), 5u);
    EXPECT_EQ(drawn[0], (std::pair<uint32_t, uint32_t>{140, m::name_wheel_labels + 8}));
    EXPECT_EQ(drawn[1], (std::pair<uint32_t, uint32_t>{180, m::name_char_text}));
    EXPECT_EQ(drawn.back().first, 20u); // -20 is past the left edge of -15
    // Entries are 40 apart: 140, 180, 220, 260 and 300 going right, then 100, 60 and 20 going
    // left.
    EXPECT_EQ(drawn.size(), 8u);
    // The title first, then its line in front of it.
    EXPECT_EQ(named("draw_text")[0].args, (std::vector<uint32_t>{m::menu_dlist, 162, 178, text_address(8), 12}));
    EXPECT_EQ(named("draw_text")[1].args, (std::vector<uint32_t>{m::menu_dlist, 160, 176, text_address(8), 12}));
}

} // namespace
