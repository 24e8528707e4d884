// Command fetch, dispatch, transfers and the small commands.
#include <random>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "asp_fixture.h"

namespace rsp_test {
namespace {

using rsp::ExitReason;

// Commands carry offsets and the microcode adds 0x5C0 to them, so buf(0x10) is data memory address
// 0x5D0.
constexpr uint32_t buf(uint32_t offset) { return 0x5C0 + offset; }

// Forty commands of 8 bytes fill one 320-byte chunk exactly. The only command with a visible
// effect comes last, so its results show that the whole list ran.
TEST_F(AspTest, ListOfOneChunkRunsToItsEnd) {
    for (int i = 0; i < 39; ++i) {
        cmd(w0(kNoOp, 0, 0), 0);
    }
    cmd(w0(kSetBuffer, 0, 0x0010), 0x00201234);
    ASSERT_EQ(list.size() * 4, 320u);
    EXPECT_EQ(run(), ExitReason::ListDone);
    // SetBuffer stores the low half of its first word at 0x360 and the high half of its second at
    // 0x362, both with the base added. The count goes to 0x364 unchanged.
    EXPECT_EQ(dmem_s16(0x360), int16_t{buf(0x10)});
    EXPECT_EQ(dmem_s16(0x362), int16_t{buf(0x20)});
    EXPECT_EQ(dmem_s16(0x364), 0x1234);
}

// Forty-one commands are 328 bytes, so the last one needs another fetch. The second command
// carries a marker, which must still be in the command buffer afterwards if only 8 bytes were
// fetched.
TEST_F(AspTest, ListOf328BytesFetchesASecondChunkOfEightBytes) {
    cmd(w0(kNoOp, 0, 0), 0);
    cmd(w0(kNoOp, 0, 1), 0x11111111);
    for (int i = 0; i < 38; ++i) {
        cmd(w0(kNoOp, 0, 0), 0);
    }
    cmd(w0(kSetBuffer, 0, 0), 0x00000777);
    EXPECT_EQ(run(), ExitReason::ListDone);
    EXPECT_EQ(dmem_s16(0x364), 0x0777);
    // The second chunk overwrote only the first slot of the command buffer.
    EXPECT_EQ(dmem_u32(0x380), w0(kSetBuffer, 0, 0));
    EXPECT_EQ(dmem_u32(0x388), w0(kNoOp, 0, 1));
    EXPECT_EQ(dmem_u32(0x38C), 0x11111111u);
}

// The table starts at 0x010 with two bytes per opcode, so opcode 0x20 reads its entry at 0x050,
// past the sixteen regular ones. Opcode 0x88 loses its top bit and becomes 8.
TEST_F(AspTest, DispatchUsesTheLowSevenBitsAndTheEntrysLowTwelveBits) {
    cmd(w0(0x80 | kSetBuffer, 0, 0), 0x00000042); // opcode 0x88 is SetBuffer
    put16(0x010 + 2 * 0x20, 0x0118);              // opcode 0x20 names NoOp through 0x0118
    cmd(w0(0x20, 0, 0), 0);
    cmd(w0(0x81, 0, 0), 0); // opcode 0x81 is Adpcm
    // Cleared in the image before the run, so 0x42 can only come from the command sent as opcode
    // 0x88.
    put16(0x364, 0);
    EXPECT_EQ(run(), ExitReason::ListDone);
    EXPECT_EQ(dmem_s16(0x364), 0x42);
}

// Entries are read as signed 16-bit values: 0x2ABC is reported as it is, while 0x9ABC has its top
// bit set and is reported as 0xFFFF9ABC.
TEST_F(AspTest, UnhandledEntryReportsAndStops) {
    struct Case {
        uint16_t entry;
        const char* shown;
    };
    for (const Case c : {Case{0x2ABC, "0x2ABC"}, Case{0x9ABC, "0xFFFF9ABC"}}) {
        SCOPED_TRACE(c.shown);
        // The fixture keeps the list between runs, so the second case has to start it afresh.
        list.clear();
        put16(0x010 + 2 * 0x10, c.entry); // opcode 0x10 takes its entry from 0x030
        cmd(w0(kSetBuffer, 0, 0), 0x00000010);
        cmd(w0(0x90, 0x01, 0x0203), 0x04050607);
        cmd(w0(kSetBuffer, 0, 0), 0x00000020);
        testing::internal::CaptureStdout();
        EXPECT_EQ(run(), ExitReason::UnhandledEntry);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(dmem_s16(0x364), 0x10); // the command after it did not run

        // The text stops before the source line number, which the test does not pin down; the
        // search for the closing bracket then skips over it.
        const std::string head =
            fmt::format("Unhandled jump target {} in microcode aspMain, coming from [asp_main.cpp:", c.shown);
        ASSERT_EQ(out.substr(0, head.size()), head);
        const auto line_end = out.find("]\n");
        ASSERT_NE(line_end, std::string::npos);
        const uint32_t r2 = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(c.entry)));
        // r1 is the table offset of opcode 0x10, and r26 and r25 hold the two words of the failing
        // command. Of 24 list bytes, r27 shows 8 left. r28 and r29 both stand 16 bytes on, past
        // two commands, in RDRAM and in the command buffer at 0x380.
        const std::string dump =
            fmt::format("Register dump: r0  = 00000000 r1  = 00000020 r2  = {:08X} r3  = 00000000 r4  = 00000000 "
                        "r5  = 00000000 r6  = 00000000 r7  = 00000000\n"
                        "               r8  = 00000000 r9  = 00000000 r10 = 00000000 r11 = 00000000 r12 = 00000000 "
                        "r13 = 00000000 r14 = 00000000 r15 = 00000000\n"
                        "               r16 = 00000000 r17 = 00000000 r18 = 00000000 r19 = 00000000 r20 = 00000000 "
                        "r21 = 00000000 r22 = 00000000 r23 = 00000F90\n"
                        "               r24 = 00000360 r25 = 04050607 r26 = 90010203 r27 = 00000008 r28 = {:08X} "
                        "r29 = 00000390 r30 = 00000008 r31 = 00000000\n",
                        r2, physical(list_address) + 16);
        EXPECT_EQ(out.substr(line_end + 2), dump);
    }
}

// The list is 32 bytes long. Three commands use 24, and after the rewind the first command runs
// again on the remaining 8, so the SetBuffer at the end is never reached.
TEST_F(AspTest, InternalPointsRestartAndResume) {
    // Opcode 0x20 names 0x10C0: it clears segment 0 and rewinds the command pointer
    // without refetching, so the first command runs again on the bytes left to read.
    put16(0x010 + 2 * 0x20, 0x10C0);
    put16(0x010 + 2 * 0x21, 0x1338);
    cmd(w0(0x21, 0, 0x1111), 0x00002222); // SetVolume's gains point
    cmd(w0(kSegment, 0, 0), 0x00123456);  // segment 0 = 0x123456
    cmd(w0(0x20, 0, 0), 0);               // restart (also runs the list again)
    cmd(w0(kSetBuffer, 0, 0), 0x00000008);
    put16(0x364, 0);
    put16(0x37C, 0);
    EXPECT_EQ(run(), ExitReason::ListDone);
    EXPECT_EQ(dmem_s16(0x37C), 0x1111);
    EXPECT_EQ(dmem_s16(0x37E), 0x2222);
    // The second command had put 0x123456 here, so zero shows that the restart cleared it.
    EXPECT_EQ(dmem_u32(0x320), 0u);
    EXPECT_EQ(dmem_s16(0x364), 0); // the last 8 list bytes were spent on the replay

    // 0x1130 read without the chunk test: at the list's end it stops instead of
    // replaying the buffer for ever.
    list.clear();
    put16(0x010 + 2 * 0x22, 0x1130);
    cmd(w0(0x22, 0, 0), 0);
    EXPECT_EQ(run(), ExitReason::ListDone);
}

// A transfer address holds a segment number in its top byte and an offset below; the segment's
// base is added and the low bits are dropped. Exactly the set number of bytes is then copied.
TEST_F(AspTest, SegmentedTransfersAreMaskedAndExact) {
    const uint32_t base = 0x400003;
    for (uint32_t i = 0; i < 32; ++i) {
        recomp::write_u8(mem.get(), 0x80400000 + i, static_cast<uint8_t>(0xA0 + i));
        recomp::write_u8(mem.get(), 0x80400100 + i, static_cast<uint8_t>(0x40 + i));
    }
    for (uint32_t i = 0; i < 16; ++i) {
        // Filled with 0xEE so that a sixth byte written by either 5-byte load would show.
        put8(buf(0x100) + i, 0xEE);
        put8(buf(0x200) + i, 0xEE);
    }
    cmd(w0(kSegment, 0, 0), (3u << 24) | base);
    cmd(w0(kSetBuffer, 0, 0x100), 0x00000005);
    cmd(w0(kLoadBuffer, 0, 0), 0x03000010); // base + 0x10 = 0x400013, read from 0x400010
    cmd(w0(kSetBuffer, 0, 0x200), 0x00000005);
    cmd(w0(kLoadBuffer, 0, 0), 0x80400107); // bit 31 and the low bits cleared: 0x400100
    cmd(w0(kSetBuffer, 0, 0x300), 0x00000000);
    cmd(w0(kLoadBuffer, 0, 0), 0x00400000); // count 0 copies nothing
    EXPECT_EQ(run(), ExitReason::ListDone);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(dmem_u8(buf(0x100) + i), 0xA0 + 0x10 + i);
        EXPECT_EQ(dmem_u8(buf(0x200) + i), 0x40 + i);
    }
    EXPECT_EQ(dmem_u8(buf(0x105)), 0xEE);
    EXPECT_EQ(dmem_u8(buf(0x205)), 0xEE);
    // RDRAM at 0x400000 holds 0xA0, so even one byte copied with count 0 would be seen here.
    EXPECT_EQ(dmem_u8(buf(0x300)), 0x00);
}

// The first save copies 5 zero bytes from the untouched area at offset 0x300 over a field of 0x55.
// The second copies 1 to 16 across the 16 MiB limit: 1 to 8 land at 0xFFFFF8 and 9 to 16 at
// address 0.
TEST_F(AspTest, SaveBufferStaysInsideTheFirst16MiB) {
    for (uint32_t i = 0; i < 16; ++i) {
        put8(buf(0) + i, static_cast<uint8_t>(i + 1));
    }
    cmd(w0(kSetBuffer, 0, 0), (0x300u << 16) | 5);
    cmd(w0(kSaveBuffer, 0, 0), 0x00500000);
    cmd(w0(kSetBuffer, 0, 0), 0x00000010);
    cmd(w0(kSaveBuffer, 0, 0), 0x00FFFFF8); // the last 8 bytes wrap to address 0
    // Although it stands after the commands, this fill happens before them, because cmd only
    // records and run executes.
    for (uint32_t i = 0; i < 8; ++i) {
        recomp::write_u8(mem.get(), 0x80500000 + i, 0x55);
    }
    EXPECT_EQ(run(), ExitReason::ListDone);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(rdram8(0x80500000 + i), 0);
    }
    EXPECT_EQ(rdram8(0x80500005), 0x55);
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(rdram8(0x80FFFFF8 + i), i + 1);
        EXPECT_EQ(rdram8(0x80000000 + i), i + 9);
        // The address just past 16 MiB must stay zero, where the second half would have gone
        // without the wrap.
        EXPECT_EQ(rdram8(0x81000000 + i), 0);
    }
}

// Counts 1, 17 and 20 touch 16, 32 and 32 bytes. The rounding applies to the length only: the
// destination 0x13 is used as it is.
TEST_F(AspTest, ClearAndMoveRoundUpToSixteenBytes) {
    struct Case {
        uint8_t op;
        uint16_t count;
        uint32_t touched;
    };
    for (const Case c : {Case{kClearBuffer, 1, 16}, Case{kClearBuffer, 17, 32}, Case{kDmemMove, 20, 32}}) {
        SCOPED_TRACE(c.count);
        list.clear();
        for (uint32_t i = 0; i < 64; ++i) {
            put8(buf(0x10) + i, 0x77);
            put8(buf(0x100) + i, static_cast<uint8_t>(i));
        }
        if (c.op == kClearBuffer) {
            cmd(w0(kClearBuffer, 0, 0x13), c.count); // any alignment
        } else {
            cmd(w0(kDmemMove, 0, 0x100), (0x13u << 16) | c.count);
        }
        EXPECT_EQ(run(), ExitReason::ListDone);
        for (uint32_t i = 0; i < 48; ++i) {
            // The check starts at offset 0x10 and the destination is 0x13, so 3 bytes come before
            // it. For 32 touched bytes, indexes 3 to 34 change and 35 onwards keep 0x77; a move
            // puts source byte i - 3 at index i.
            const uint8_t expected = i < 3 || i >= 3 + c.touched ? 0x77 : (c.op == kClearBuffer ? 0 : i - 3);
            EXPECT_EQ(dmem_u8(buf(0x10) + i), expected) << i;
        }
    }
}

TEST_F(AspTest, OverlappingMoveGoesBlockByBlock) {
    for (uint32_t i = 0; i < 48; ++i) {
        put8(buf(0) + i, static_cast<uint8_t>(i));
    }
    // The result tells the copy methods apart. A forward copy byte by byte would repeat 0 to 3
    // throughout, and a copy that allows for overlap would put 16 to 19 at offset 20, where 12 to
    // 15 are expected.
    cmd(w0(kDmemMove, 0, 0), (4u << 16) | 32);
    EXPECT_EQ(run(), ExitReason::ListDone);
    // Block 0 = bytes 0..15 at 4..19; block 1 reads 16..31 after block 0 overwrote
    // 16..19 with 12..15.
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(dmem_u8(buf(4) + i), i);
    }
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(dmem_u8(buf(20) + i), i < 4 ? 12 + i : 16 + i);
    }
}

TEST_F(AspTest, MixerSaturatesAndWorksInSixteenSamples) {
    // The destination is scaled by this constant before the source is added: (2 * 100 * 32767 +
    // 0x8000) >> 16 is 100, but 32767 comes out as 32766.
    put16(0x00C, 0x7FFF);
    for (uint32_t i = 0; i < 32; ++i) {
        put16(buf(0x100) + 2 * i, 0x4000);
        put16(buf(0x200) + 2 * i, 100);
        put16(buf(0x300) + 2 * i, 0x7FFF);
        put16(buf(0x400) + 2 * i, 0x7000);
    }
    cmd(w0(kSetBuffer, 0, 0), 8);                       // count 8 still mixes 16 samples
    // The order of the four mixes matters. The first three read the buffer at 0x100 before the
    // last one changes it, and the last one reads the buffer at 0x400 after the third has
    // saturated it.
    cmd(w0(kMixer, 0, 0), (0x100u << 16) | 0x200);      // gain 0: 100 stays 100
    cmd(w0(kMixer, 0, 0), (0x100u << 16) | 0x300);      // gain 0: 32767 becomes 32766
    cmd(w0(kMixer, 0, 0x7FFF), (0x100u << 16) | 0x400); // saturates at 32767
    cmd(w0(kMixer, 0, 0x8000), (0x400u << 16) | 0x100);
    EXPECT_EQ(run(), ExitReason::ListDone);
    for (uint32_t i = 0; i < 32; ++i) {
        SCOPED_TRACE(i);
        const bool mixed = i < 16;
        EXPECT_EQ(dmem_s16(buf(0x200) + 2 * i), 100);
        EXPECT_EQ(dmem_s16(buf(0x300) + 2 * i), mixed ? 32766 : 32767);
        EXPECT_EQ(dmem_s16(buf(0x400) + 2 * i), mixed ? 32767 : 0x7000);
        // 0x4000 * 32767 and -32767 from 32767 * -32768: (2*0x4000*32767 + 0x8000 - 2*32767*32768) >> 16
        const int64_t expected =
            mixed ? (2 * int64_t{0x4000} * 32767 + 0x8000 - 2 * int64_t{32767} * 32768) >> 16 : 0x4000;
        EXPECT_EQ(dmem_s16(buf(0x100) + 2 * i), expected);
    }
}

TEST_F(AspTest, MixerAtAnUnalignedDestinationWritesToTheEndOfEachLine) {
    put16(0x00C, 0x7FFF);
    // All samples within a buffer are equal, so the test shows which places are written, not which
    // source sample reaches them.
    for (uint32_t i = 0; i < 32; ++i) {
        put16(buf(0x100) + 2 * i, 0x4000);
        put16(buf(0x200) + 2 * i, 100);
    }
    cmd(w0(kSetBuffer, 0, 0), 32);
    // The destination lies 8 bytes into a 16-byte line. The 32 bytes are handled as two groups, at
    // 0x208 and 0x218, and each store stops at the end of its line, so samples 4 to 7 and 12 to 15
    // change.
    cmd(w0(kMixer, 0, 0x4000), (0x100u << 16) | 0x208);
    EXPECT_EQ(run(), ExitReason::ListDone);
    // With these inputs the mixed value is 8292.
    const int64_t mixed = (2 * int64_t{100} * 0x7FFF + 0x8000 + 2 * int64_t{0x4000} * 0x4000) >> 16;
    // Each group covers the 8 bytes from its address to the end of its line.
    for (uint32_t i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        const bool written = (i >= 4 && i < 8) || (i >= 12 && i < 16);
        EXPECT_EQ(dmem_s16(buf(0x200) + 2 * i), written ? mixed : 100);
    }
}

// The count of 24 bytes is per side and is rounded up to 32, or 16 samples. The two sides together
// write 64 bytes, from offset 0x401 up to but not including 0x441.
TEST_F(AspTest, InterleaveRoundsEachSideUpToSixteenBytes) {
    for (uint32_t i = 0; i < 24; ++i) {
        put16(buf(0x100) + 2 * i, static_cast<uint16_t>(0x100 + i));
        put16(buf(0x200) + 2 * i, static_cast<uint16_t>(0x200 + i));
    }
    for (uint32_t i = 0; i < 80; ++i) {
        put8(buf(0x400) + i, 0x99);
    }
    cmd(w0(kSetBuffer, 0, 0), (0x401u << 16) | 24); // output at an odd address
    cmd(w0(kInterleave, 0, 0), (0x100u << 16) | 0x200);
    EXPECT_EQ(run(), ExitReason::ListDone);
    EXPECT_EQ(dmem_u8(buf(0x400)), 0x99);
    // Each pair takes 4 bytes, with the sample from the first address ahead of the one from the
    // second.
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(dmem_s16(buf(0x401) + 4 * i), 0x100 + i);
        EXPECT_EQ(dmem_s16(buf(0x403) + 4 * i), 0x200 + i);
    }
    EXPECT_EQ(dmem_u8(buf(0x441)), 0x99);
}

TEST_F(AspTest, SetVolumeFlagsAndTheLoopAddressOverlap) {
    // Flags 0x0C set bits 8 and 4 together. Bit 8 decides, so the values go to 0x37C and 0x37E and
    // not to a volume; with bit 4 alone, bit 2 then picks left over right.
    cmd(w0(kSetVolume, 0x0C, 0x1234), 0x00005678); // aux wins over volume
    cmd(w0(kSetVolume, 0x06, 0x0111), 0);          // left volume
    cmd(w0(kSetVolume, 0x04, 0x0222), 0);          // right volume
    cmd(w0(kSetVolume, 0x00, 0x0333), 0x44445555); // right target and rate
    cmd(w0(kSegment, 0, 0), (2u << 24) | 0x1000);
    cmd(w0(kSetLoop, 0, 0), 0x02000020);
    EXPECT_EQ(run(), ExitReason::ListDone);
    EXPECT_EQ(dmem_s16(0x37C), 0x1234);
    EXPECT_EQ(dmem_s16(0x37E), 0x5678);
    EXPECT_EQ(dmem_s16(0x366), 0x0111);
    EXPECT_EQ(dmem_s16(0x368), 0x0222);
    EXPECT_EQ(dmem_s16(0x376), 0x0333);
    EXPECT_EQ(dmem_u32(0x378), 0x44445555u);
    // Segment 2 has base 0x1000, and adding offset 0x20 gives 0x1020. The list sets no left
    // target, which would have overwritten this address.
    EXPECT_EQ(dmem_u32(0x370), 0x1020u);

    // The loop address occupies 0x370 to 0x373, while the left target and rate occupy 0x370 to
    // 0x375. Whichever command runs later wins, so nothing of 0x1000 is left.
    list.clear();
    cmd(w0(kSetLoop, 0, 0), 0x00001000);
    cmd(w0(kSetVolume, 0x02, 0xAAAA), 0xBBBBCCCC); // left target and rate
    EXPECT_EQ(run(), ExitReason::ListDone);
    EXPECT_EQ(dmem_u32(0x370), 0xAAAABBBBu);
    EXPECT_EQ(dmem_s16(0x374), static_cast<int16_t>(0xCCCC));
}

// The length comes from the command itself, not from SetBuffer, and is not rounded: 35 bytes
// arrive, and the 36th stays 0 although its source byte is 36.
TEST_F(AspTest, LoadAdpcmBookCopiesToTheCodebookArea) {
    for (uint32_t i = 0; i < 40; ++i) {
        recomp::write_u8(mem.get(), 0x80600000 + i, static_cast<uint8_t>(i + 1));
    }
    cmd(w0(kLoadAdpcmBook, 0, 35), 0x00600000);
    EXPECT_EQ(run(), ExitReason::ListDone);
    for (uint32_t i = 0; i < 36; ++i) {
        EXPECT_EQ(dmem_u8(0x4C0 + i), i < 35 ? i + 1 : 0);
    }
}

// Lists from a patched ROM: random commands, words and dispatch entries run to an
// exit code without touching host memory outside data memory and the first 16 MiB
// of RDRAM (ASan watches data memory; a sentinel past 16 MiB watches RDRAM).
TEST_F(AspTest, RandomListsStayInBounds) {
    // A fixed seed makes a failing round repeatable.
    std::mt19937 rng(1234);
    constexpr uint32_t sentinel = 0x81000000;
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        list.clear();
        // Randomizes the whole image, constants included. The sixteen table entries are then put
        // back, or most lists would stop at their first command.
        for (uint32_t a = 0; a < 0xF80; ++a) {
            image[a] = static_cast<uint8_t>(rng());
        }
        for (uint32_t i = 0; i < 16; ++i) {
            // Every third round may swap entries for the internal point 0x1130. The draw is
            // repeated for each entry, so a round can have none or several.
            put16(0x010 + 2 * i, (round % 3 == 0 && i == rng() % 16) ? 0x1130 : game_entries[i]);
        }
        // Up to 60 commands make 480 bytes, so the longer lists also cross the 320-byte chunk
        // limit.
        const int commands = 1 + static_cast<int>(rng() % 60);
        for (int c = 0; c < commands; ++c) {
            // Every fourth round draws from all 256 opcodes, which reaches random entries beyond
            // the table; the others stay within the sixteen regular commands.
            const auto op = static_cast<uint8_t>(rng() % (round % 4 == 0 ? 256 : 16));
            cmd((uint32_t{op} << 24) | (rng() & 0xFFFFFF), static_cast<uint32_t>(rng()));
        }
        // Keeps the register dumps of unhandled entries out of the test log.
        testing::internal::CaptureStdout();
        const ExitReason result = run();
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(result == ExitReason::ListDone || result == ExitReason::UnhandledEntry);
    }
    // RDRAM is kept across the rounds, so one look at the end covers all 150. The 64 KiB past the
    // limit start as zero, and the test itself writes nothing there.
    for (uint32_t i = 0; i < 0x10000; i += 4) {
        ASSERT_EQ(mem.read_u32(sentinel + i), 0u) << i;
    }
}

} // namespace
} // namespace rsp_test
