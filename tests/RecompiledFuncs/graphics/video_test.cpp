// Video modes and framebuffers: the set-up by TV type, the framebuffer blocks, the VI
// mode each framebuffer mode applies, the swap, the blank frames at start and the
// frame pacing. The pool is the game's own; the console OS calls are recording fakes
// over real queues (a blocking receive on the test's thread returns at once).
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/call_log.h"
#include "test_support/rom_data.h"

namespace video_test {

namespace {

using namespace game::data;
namespace vi = game::records::vi_mode;

// Scheduler address passed to video_init as its second argument; the client registered during
// set-up is later read from its list head.
constexpr uint32_t scheduler = game_scheduler;
constexpr uint32_t pal = 0, ntsc = 1, mpal = 2;
// The pacing checks count messages and receive calls and never look at the value, so the
// scheduler's address serves as the message.
constexpr uint32_t retrace_message = scheduler;

class VideoTest : public game_test::FakeCallsTest {
protected:
    VideoTest() : data_(rdram()) {
        // Comes before the queue is created and used below, so that sends and receives act on real
        // queue state in RDRAM.
        use_real_message_queues();
        // Each receive is logged and also carried out, so a queued retrace is really consumed
        // while waits() can still count the blocking calls.
        log_.actions["os_recv_mesg"] = osRecvMesg_recomp;
        // The framebuffers and the depth buffer are pool blocks, so the pool has to exist before a
        // test runs video_init or fb_alloc.
        call(mempool_init_main);
        // The pacing test calls fb_update without video_init, so the retrace queue must already
        // exist here. Its eight slots limit how many retraces a test can queue ahead.
        call(osCreateMesgQueue_recomp, video_retrace_queue, video_retrace_buffer, 8);
        // Game data: resolutions (entry 1 is 320 x 240), VI modes, the TV floats.
        for (uint32_t m = 0; m < 8; ++m) {
            data_.words(fb_resolutions + 8 * m, {m == 1 ? 320u : 640u, m == 1 ? 240u : 480u});
        }
        // Each word holds 0x10000000 plus its own byte offset, so a copied record shows which
        // source it came from: the PAL record, 80 bytes in, starts with 0x10000050.
        for (uint32_t i = 0; i < 6 * vi::size; i += 4) {
            data_.u32(vi_game_modes + i, 0x10000000 + i);
        }
        data_.f32(video_float_pal, 1.5f).f32(video_float_mpal, 2.5f).f32(video_float_ntsc, 3.5f);
    }

    // The TV type is written first because video_init picks sizes, rates and the VI record from
    // it.
    void init(uint32_t tv, uint32_t mode) {
        memory_.write_u32(tv_type, tv);
        call(video_init, mode, scheduler);
    }
    // The size of the pool block that holds address (0 when none does).
    uint32_t block_size(uint32_t address) const {
        // The first pool record holds the number of slots in use at +4 and the slot array's
        // address at +8. Slots are 20 bytes each: start, size, then a halfword at +8 that is
        // nonzero while the block is allocated.
        const uint32_t slots = memory_.read_u32(memory_pools + 8);
        const uint32_t used = memory_.read_u32(memory_pools + 4);
        for (uint32_t i = 0; i < used; ++i) {
            const uint32_t slot = slots + 20 * i;
            const uint32_t start = memory_.read_u32(slot);
            const uint32_t size = memory_.read_u32(slot + 4);
            // Tests for containment, not equality with the start, because an address rounded up to
            // 64 bytes can lie past the start of its block. The end is exclusive.
            if (recomp::read_u16(rdram(), slot + 8) != 0 && address >= start && address < start + size) {
                return size;
            }
        }
        return 0;
    }
    void queue_retraces(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            call(osSendMesg_recomp, video_retrace_queue, retrace_message, 0);
        }
    }
    // Counts only receives whose third argument is 1, the blocking flag; the polls that empty the
    // queue pass another value and are left out.
    uint32_t waits() const {
        uint32_t n = 0;
        for (const game_test::Call& c : log_.named("os_recv_mesg")) {
            n += c.args[2] == 1 ? 1 : 0;
        }
        return n;
    }

    test_support::RomData data_;
};

TEST_F(VideoTest, SetUpFollowsTheTvType) {
    struct Case {
        uint32_t tv, size, rate, fps;
        float tv_float;
        uint32_t vi_mode;
    };
    // Sizes pack the height in the upper half and the width in the lower: 0x00F00140 is 240 and
    // 320, and PAL's 0x01080140 is 264 and 320, 24 lines more than the table's entry. The fps
    // column is half the refresh rate.
    const Case cases[] = {
        {ntsc, 0x00F00140, 60, 30, 3.5f, vi_game_modes},
        {pal, 0x01080140, 50, 25, 1.5f, vi_game_modes + 80},
        {mpal, 0x00F00140, 60, 30, 2.5f, vi_game_modes + 160},
        {7, 0x00F00140, 60, 30, 3.5f, vi_game_modes}, // any other type is NTSC
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tv);
        init(c.tv, 1);
        EXPECT_EQ(call<uint32_t>(fb_size), c.size);
        EXPECT_EQ(memory_.read_u32(refresh_rate), c.rate);
        EXPECT_EQ(call<uint32_t>(vi_refresh_rate), c.fps);
        EXPECT_EQ(recomp::read_f32(rdram(), video_tv_float), c.tv_float);
        EXPECT_EQ(log_.named("os_vi_set_mode").back().args[0], video_mode_record);
        EXPECT_EQ(memory_.read_u32(video_mode_record + vi::width), memory_.read_u32(c.vi_mode + vi::width));
        // Back to the table of the game's data for the next case.
        for (uint32_t m = 0; m < 8; ++m) {
            // PAL's 264 lines differ from the 240 written by the constructor, so the heights are
            // put back before another TV type is tried. The widths need no reset.
            memory_.write_u32(fb_resolutions + 8 * m + 4, m == 1 ? 240u : 480u);
        }
        // An existing depth block is kept by fb_alloc, so clearing the pointer lets the next case
        // start as the first one did.
        memory_.write_u32(depth_buffer_block, 0);
    }
}

TEST_F(VideoTest, FramebuffersAreAlignedBlocksWithTheDepthBufferBeside) {
    init(ntsc, 1);
    const uint32_t fb0 = memory_.read_u32(fb_addresses), fb1 = memory_.read_u32(fb_addresses + 4);
    const uint32_t depth = memory_.read_u32(depth_buffer_block);
    for (const uint32_t address : {fb0, fb1, depth}) {
        EXPECT_EQ(address % 64, 0u);
        // 320 x 240 pixels of 2 bytes are 153600 bytes; the other 48 leave room to move the start
        // up to a multiple of 64.
        EXPECT_EQ(block_size(address), 153648u);
    }
    EXPECT_EQ(memory_.read_u32(fb_current_slot), 0u);
    EXPECT_EQ(memory_.read_u32(framebuffer_other), fb0); // the next task draws into slot 0
    EXPECT_EQ(memory_.read_u32(framebuffer_draw), fb1);
    EXPECT_EQ(memory_.read_u32(depth_buffer), depth);
    // A larger mode reallocates the slot and keeps the depth buffer.
    call(fb_mode_set, 2u);
    call(fb_alloc, 0u);
    // Entry 2 of the table is 640 x 480: 614400 bytes of pixels plus the same 48 spare bytes.
    EXPECT_EQ(block_size(memory_.read_u32(fb_addresses)), 614448u);
    EXPECT_EQ(memory_.read_u32(depth_buffer_block), depth);
    EXPECT_EQ(memory_.read_u32(fb_widths), 640u);
}

TEST_F(VideoTest, SetUpRegistersTheVideoClientAndBlanks) {
    init(ntsc, 1);
    EXPECT_EQ(memory_.read_u32(scheduler + game::records::sc_scheduler::clients), video_client);
    EXPECT_EQ(u8(video_client), 2u);
    EXPECT_EQ(memory_.read_u32(video_client + 8), video_retrace_queue);
    // Offset 0x10 of an OSMesgQueue is its capacity, so this checks the eight slots and not the
    // number of messages waiting.
    EXPECT_EQ(memory_.read_u32(video_retrace_queue + 0x10), 8u);
    EXPECT_EQ(log_.named("os_vi_black").back().args[0], 1u);
    EXPECT_EQ(u8(video_pacing), 2u);
    EXPECT_EQ(u8(video_slowest_pacing), 3u);
    std::vector<uint32_t> features;
    for (const game_test::Call& c : log_.named("os_vi_set_special_features")) {
        features.push_back(c.args[0]);
    }
    // Compares the whole list, so an extra call, a dropped one or a change of order fails too.
    EXPECT_EQ(features, (std::vector<uint32_t>{0x10, 0x40, 0x02}));
}

TEST_F(VideoTest, EachFramebufferModeAppliesItsViMode) {
    struct Case {
        uint32_t tv, mode, applied;
    };
    // These modes hand the OS the address of a table entry itself, 80 bytes per entry, with no
    // copy: PAL mode 0 is entry 14, at vi_mode_table + 1120.
    const Case table_cases[] = {
        {ntsc, 0, vi_mode_table},          {pal, 0, vi_mode_table + 80 * 14}, {mpal, 4, vi_mode_table + 80 * 36},
        {pal, 5, vi_mode_table + 80 * 24}, {ntsc, 6, vi_mode_table + 80 * 9}, {pal, 7, vi_mode_table + 80 * 25},
    };
    for (const Case& c : table_cases) {
        SCOPED_TRACE(c.tv * 10 + c.mode);
        memory_.write_u32(tv_type, c.tv);
        call(fb_mode_set, c.mode);
        call(fb_init_vi);
        EXPECT_EQ(log_.named("os_vi_set_mode").back().args[0], c.applied);
    }
    struct Copy {
        uint32_t tv, mode, source;
        bool hires;
    };
    // Modes 1 to 3 go through a copy in video_mode_record, which is then patched. Mode 2 starts
    // from the same source table as mode 1 but gets the high-resolution patches; mode 3 has a
    // source table of its own.
    for (const Copy& c : {Copy{ntsc, 1, vi_game_modes, false}, Copy{pal, 1, vi_game_modes + 80, false},
                          Copy{mpal, 2, vi_game_modes + 160, true}, Copy{pal, 3, vi_game_modes_hires + 80, true}}) {
        SCOPED_TRACE(c.tv * 10 + c.mode);
        memory_.write_u32(tv_type, c.tv);
        call(fb_mode_set, c.mode);
        call(fb_init_vi);
        EXPECT_EQ(log_.named("os_vi_set_mode").back().args[0], video_mode_record);
        // Walks the whole record, so a word outside the patched fields must equal the source
        // exactly.
        for (uint32_t at = 0; at < vi::size; at += 4) {
            uint32_t expected = memory_.read_u32(c.source + at);
            if (c.hires && at == vi::width) {
                expected = 640;
            } else if (c.hires && at == vi::x_scale) {
                expected = 0x400;
            } else if (c.hires && (at == vi::field0_origin || at == vi::field1_origin)) {
                // One line of 640 pixels at 2 bytes each is 1280 bytes, the same in both fields.
                expected = 1280;
            } else if (!c.hires && c.tv == pal && (at == vi::field0_v_start || at == vi::field1_v_start)) {
                // The word holds the first line in its upper half and the last in its lower.
                // Taking 0x180000 starts it 24 earlier and adding 24 ends it 24 later, so
                // 0x10000050 would become 0x0FE80068.
                expected = expected - 0x180000 + 24;
            }
            EXPECT_EQ(memory_.read_u32(video_mode_record + at), expected) << "offset " << at;
        }
    }
}

TEST_F(VideoTest, PacingFollowsSlowFramesAtOnceAndFastOnesAfterTwenty) {
    struct Case {
        const char* name;
        uint8_t pacing, fast;
        uint32_t retraces; // since the previous frame, the one fb_update waits for included
        uint32_t result;
        uint8_t pacing_after, fast_after;
        uint32_t waits;
    };
    // With pacing 2, three retraces return 3 and raise the pacing to 3, while four exceed the
    // slowest pacing and leave it at 2. One retrace counts as fast: fb_update waits once more to
    // reach 2 and the counter goes from 7 to 8. From 19 it reaches twenty, so the pacing drops to
    // 1, the counter restarts and the second wait is skipped.
    const Case cases[] = {
        {"slower, up to the slowest", 2, 7, 3, 3, 3, 0, 1},
        {"slower than the slowest", 2, 7, 4, 4, 2, 0, 1},
        {"on time", 2, 7, 2, 2, 2, 0, 1},
        {"fast", 2, 7, 1, 2, 2, 8, 2},
        {"the twentieth fast frame", 2, 19, 1, 1, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recomp::write_u8(rdram(), video_pacing, c.pacing);
        recomp::write_u8(rdram(), video_fast_frames, c.fast);
        recomp::write_u8(rdram(), video_slowest_pacing, 3);
        // One fewer than the case's total, because the blocking receive inside fb_update returns
        // at once on the empty queue and stands for the last retrace.
        queue_retraces(c.retraces - 1);
        // Cleared for each case, or waits() would add up the receives of the earlier ones.
        log_.calls.clear();
        EXPECT_EQ(call<uint32_t>(fb_update, 0u), c.result);
        EXPECT_EQ(u8(video_pacing), c.pacing_after);
        EXPECT_EQ(u8(video_fast_frames), c.fast_after);
        EXPECT_EQ(waits(), c.waits);
    }
    // Twenty frames of one retrace in a row: the twentieth is the first that does not wait.
    call(video_delta_reset);
    // Nothing is queued, so each frame sees one retrace. The last case above left the pacing at 1,
    // which is why the reset must come first: frames 1 to 19 then wait for a second retrace.
    for (int frame = 1; frame <= 20; ++frame) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(call<uint32_t>(fb_update, 0u), frame < 20 ? 2u : 1u);
    }
    EXPECT_EQ(u8(video_pacing), 1u);
}

TEST_F(VideoTest, UpdateSwapsUnlessToldNotToAndUnblanksAtTheTwelfth) {
    init(ntsc, 1);
    const uint32_t fb0 = memory_.read_u32(fb_addresses), fb1 = memory_.read_u32(fb_addresses + 4);
    // Drops the blanking call made by set-up, so the later checks on os_vi_black see only what
    // fb_update does.
    log_.calls.clear();
    call(fb_update, 0u); // presents slot 0's frame; the next draws into slot 1
    EXPECT_EQ(log_.named("os_vi_swap_buffer").back().args[0], fb0);
    EXPECT_EQ(memory_.read_u32(framebuffer_other), fb1);
    // With 8 the last swap is still fb0 and the next target still fb1, yet the call counts as the
    // second of the twelve frames.
    call(fb_update, 8u);
    EXPECT_EQ(log_.named("os_vi_swap_buffer").back().args[0], fb0);
    EXPECT_EQ(memory_.read_u32(framebuffer_other), fb1);
    for (int frame = 3; frame <= 11; ++frame) {
        call(fb_update, 0u);
    }
    EXPECT_TRUE(log_.named("os_vi_black").empty());
    call(fb_update, 0u);
    // Frames 1 and 2 were sent above and 3 to 11 by the loop, so this is the twelfth: exactly one
    // call, with 0 to show the picture.
    EXPECT_EQ(log_.named("os_vi_black"), (std::vector<game_test::Call>{{"os_vi_black", {0}}}));
    call(fb_update, 0u);
    EXPECT_EQ(log_.named("os_vi_black").size(), 1u);
}

TEST_F(VideoTest, MemcpyCopiesPositiveCountsOnly) {
    const uint32_t from = 0x80450000, to = 0x80451000;
    for (uint32_t i = 0; i < 16; ++i) {
        recomp::write_u8(rdram(), from + i, static_cast<uint8_t>(i + 1));
    }
    call(fb_memcpy, from, to, 7);
    call(fb_memcpy, from, to + 8, 0);
    call(fb_memcpy, from, to + 8, -4);
    for (uint32_t i = 0; i < 12; ++i) {
        // Bytes 0 to 6 become 1 to 7. Byte 7 shows that the count is not rounded up, and bytes 8
        // to 11 would start at 1 again if a count of 0 or -4 had copied anything.
        EXPECT_EQ(u8(to + i), i < 7 ? i + 1 : 0u) << i;
    }
}

} // namespace

} // namespace video_test
