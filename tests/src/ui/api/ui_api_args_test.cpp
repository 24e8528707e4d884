/*
 * Checks how functions exported to mods read their arguments and return results. Slots 0 to 3 come
 * from registers r4 to r7 and later ones from the stack at r29; strings, colours and blocks arrive
 * as console addresses and are then read from memory. A read that would leave console memory ends
 * the process with code 1 and a message, so those cases run as death tests in a child process.
 * Results go to r2 or f0, and a returned string is first copied to the console heap.
 */
#include <bit>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/heap.h"
#include "recomp/memory.h"
#include "recompui/ui_shown_contexts.h"
#include "test_support/rdram_fixture.h"
#include "ui_api_args.h"

namespace ui_api_args_test {

namespace {

using namespace recompui::api;

// The last console address that mods can reach.
constexpr uint32_t last_console_byte = 0x80000000u + static_cast<uint32_t>(recomp::rdram_accessible_size) - 1;

class ExportArguments : public test_support::RdramTest {
protected:
    // The fatal reads end in an error box; on the test display nobody would close it.
    void SetUp() override {
        // This style runs the test again from its start in the child, so SetUp replaces the
        // message box there too.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        recompui::detail::set_message_box_window([](const char*) {});
    }
    void TearDown() override { recompui::detail::set_message_box_window(nullptr); }
    // The extra byte is the terminator, which arg_string needs to find the end.
    void put_string(uint32_t address, const char* text) { memory_.write_bytes(address, text, std::strlen(text) + 1); }
};

TEST_F(ExportArguments, SlotsComeFromTheLowWordsOfA0ToA3ThenTheStack) {
    // The upper half is filled with ones to show that it is dropped: slot 0 must read as 0x11.
    ctx_.r4 = 0xFFFFFFFF00000011ull;
    ctx_.r5 = 0x22;
    ctx_.r6 = 0x33;
    ctx_.r7 = 0x44;
    const auto sp = static_cast<uint32_t>(ctx_.r29);
    // Stack slots lie at sp + 4 * slot, so slot 4 is at sp + 16 and slot 6 at sp + 24. The 16
    // bytes below belong to the four register arguments.
    memory_.write_u32(sp + 16, 0x55);
    memory_.write_u32(sp + 20, 0x66);
    memory_.write_u32(sp + 24, 0x77);
    const uint32_t expected[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    for (unsigned slot = 0; slot < 7; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(arg_u32(rdram(), ctx(), slot, "test"), expected[slot]);
    }
}

TEST_F(ExportArguments, FloatsTravelAsTheirBitsInIntegerSlots) {
    // The float is placed in an integer register as raw bits; converting its value instead would
    // give 12.
    ctx_.r5 = std::bit_cast<uint32_t>(12.5f);
    memory_.write_u32(static_cast<uint32_t>(ctx_.r29) + 16, std::bit_cast<uint32_t>(-0.25f));
    EXPECT_EQ(arg_float(rdram(), ctx(), 1, "test"), 12.5f);
    EXPECT_EQ(arg_float(rdram(), ctx(), 4, "test"), -0.25f);
}

TEST_F(ExportArguments, StringsReadToTheirTerminator) {
    const struct { const char* text; } cases[] = {{""}, {"A"}, {"Ready, set, go!"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        put_string(0x80100001, c.text); // an odd address: bytes go through the swizzle
        ctx_.r6 = 0x80100001;
        EXPECT_EQ(arg_string(rdram(), ctx(), 2, "test"), c.text);
    }
}

TEST_F(ExportArguments, ColourBytesAreRedGreenBlueAlphaInAddressOrder) {
    const uint8_t bytes[] = {0x11, 0x22, 0x33, 0x44};
    // The address is not word-aligned, so the four bytes span two words and a single aligned word
    // read could not fetch the colour.
    memory_.write_bytes(0x80100002, bytes, sizeof(bytes));
    ctx_.r5 = 0x80100002;
    const recompui::Color colour = arg_color(rdram(), ctx(), 1, "test");
    EXPECT_EQ(colour.r, 0x11);
    EXPECT_EQ(colour.g, 0x22);
    EXPECT_EQ(colour.b, 0x33);
    EXPECT_EQ(colour.a, 0x44);
}

TEST_F(ExportArguments, BlocksComeInAddressOrderWhateverTheHostWordOrder) {
    // A 2 x 2 RGBA32 texture stored as the game stores words: pixel 0 is 0x11223344.
    const uint32_t words[] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
    for (uint32_t i = 0; i < 4; ++i)
        memory_.write_u32(0x80100000 + 4 * i, words[i]);
    // Starts with the wrong size and contents to show that read_block replaces both.
    std::vector<char> bytes(3, 'x');
    read_block(rdram(), 0x80100000, 16, "pixels", "test", bytes);
    ASSERT_EQ(bytes.size(), 16u);
    for (uint32_t i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        // Takes the expected byte from the high end of its word: for i = 5 that is word 1,
        // 0x55667788, shifted right by 16, which leaves 0x66.
        EXPECT_EQ(static_cast<uint8_t>(bytes[i]), static_cast<uint8_t>(words[i / 4] >> (24 - 8 * (i % 4))));
    }
    // The address 0x10 lies outside console memory, but with a size of 0 it is accepted and the
    // vector is emptied.
    read_block(rdram(), 0x10, 0, "pixels", "test", bytes); // an empty block reads nothing
    EXPECT_TRUE(bytes.empty());
    // Four bytes from 0x9FFFFFFD would end at 0xA0000000, one past the last byte, so a block that
    // starts inside must still be refused.
    EXPECT_EXIT(read_block(rdram(), last_console_byte - 2, 4, "pixels", "test", bytes), testing::ExitedWithCode(1),
                "Fatal error in mod - test: pixels at 0x9FFFFFFD lies outside console memory");
}

TEST_F(ExportArguments, ReadsThatLeaveConsoleMemoryAreFatal) {
    // A string whose last byte is the last byte of console memory, with no terminator.
    recomp::write_u8(rdram(), last_console_byte - 1, 'h');
    recomp::write_u8(rdram(), last_console_byte, 'i');
    ctx_.r4 = last_console_byte - 1;
    EXPECT_EXIT(arg_string(rdram(), ctx(), 0, "recompui_set_text"), testing::ExitedWithCode(1),
                "Fatal error in mod - recompui_set_text: a string at 0x9FFFFFFE does not end inside console memory");
    ctx_.r4 = last_console_byte - 2; // a colour's last byte past the end
    EXPECT_EXIT(arg_color(rdram(), ctx(), 0, "test"), testing::ExitedWithCode(1), "colour at 0x9FFFFFFD");
    ctx_.r4 = 0x00001000; // not a console address at all
    EXPECT_EXIT(arg_string(rdram(), ctx(), 0, "test"), testing::ExitedWithCode(1),
                "a string at 0x00001000 does not end inside console memory");
    // Here sp is 0x9FFFFFEC: the word for slot 4 ends exactly on the last byte, while slot 5 would
    // start at 0xA0000000.
    ctx_.r29 = last_console_byte - 19; // sp + 16 fits, sp + 20 does not
    EXPECT_EXIT(arg_u32(rdram(), ctx(), 5, "test"), testing::ExitedWithCode(1), "stack argument");
    // The word holding the string's address begins inside console memory but its fourth byte does
    // not, so the read fails before a string is looked at.
    EXPECT_EXIT(string_at_word(rdram(), last_console_byte - 2, "test"), testing::ExitedWithCode(1), "array of strings");
}

TEST_F(ExportArguments, ResultsAreSignExtendedOrInTheLowWordOfF0) {
    // Bit 31 is set, so the upper half of the 64-bit register must be filled with ones.
    return_u32(ctx(), 0xFFFFFFFEu);
    EXPECT_EQ(ctx_.r2, 0xFFFFFFFFFFFFFFFEull);
    return_float(ctx(), 0.5f);
    EXPECT_EQ(ctx_.f0.fl, 0.5f);
}

TEST_F(ExportArguments, StringResultsGoToANewHeapBlock) {
    // return_string allocates from this heap, so it has to exist first.
    EXPECT_TRUE(recomp::init_heap(rdram(), 0x80800000));
    return_string(rdram(), ctx(), "value");
    const auto block = static_cast<uint32_t>(ctx_.r2);
    ASSERT_NE(block, 0u);
    EXPECT_EQ(recomp::read_console_string(rdram(), block), "value");
    return_string(rdram(), ctx(), "");
    // An empty string still gets a block of its own, holding just the terminator.
    EXPECT_EQ(recomp::read_u8(rdram(), static_cast<uint32_t>(ctx_.r2)), 0);

    // An exhausted heap gives 0 and writes nothing.
    while (recomp::alloc(rdram(), 4096) != nullptr) {
    }
    // Gaps too small for 4096 bytes may remain after the first loop; this one uses them up, so the
    // 65 bytes needed below cannot fit.
    while (recomp::alloc(rdram(), 16) != nullptr) {
    }
    // A value other than 0 beforehand proves that the 0 checked below was written by
    // return_string.
    ctx_.r2 = 0x1234;
    return_string(rdram(), ctx(), std::string(64, 'x'));
    EXPECT_EQ(ctx_.r2, 0u);
}

} // namespace

} // namespace ui_api_args_test
