// The time-trial ghosts: samples of the recording racer (truncation, the tilt height,
// wrapping angle sums, the 30-tick period, the full buffer), replay along the samples
// (the extrapolated first point, the short way round, the fade at the end, another
// level), the staff ghost from the ROM and the player ghost through the pak.
#include <cstdint>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "recompiled_funcs/race_progress.h"
#include "recompiled_funcs/racers.h"
#include "test_support/game_rom.h"
#include "test_support/game_tables.h"
#include "test_support/pak_fixture.h"

namespace {

namespace r = game::data::racers;
namespace node = game::records::ghost_node;
namespace obj = game::records::object;
namespace tf = game::records::obj_transform;
namespace rd = game::records::racer_data;
namespace go = game::records::ghost_object;

// Records and replays ghosts with the game's own routines on one object whose racer record lies at
// a fixed address. Buffers 0 and 1 take turns as recording and replay buffer of the player, and
// buffer 2 holds the staff ghost; the helpers read and write their nodes directly.
class GhostTest : public flow_test::PakTest {
protected:
    static constexpr uint32_t object_at = 0x80200000, racer_at = 0x80201000;

    explicit GhostTest(bool pool = true) : PakTest(pool) {
        game_test::write_trig_tables(rdram());
        // Links the object to its racer record; the recorder finds the visual angles and the
        // replay the opacity through this pointer.
        recomp::write_u32(rdram(), object_at + obj::behaviour_data, racer_at);
        if (pool) {
            call(allocate_ghost_data);
        }
        call(timetrial_reset_player_ghost);
    }
    uint32_t buffer(uint32_t b) const { return recomp::read_u32(rdram(), r::ghost_buffers + 4 * b); }
    int16_t count(uint32_t b) const { return recomp::read_s16(rdram(), r::ghost_node_counts + 2 * b); }
    int16_t timer() const { return recomp::read_s16(rdram(), r::ghost_sample_timer); }
    int16_t field(uint32_t b, uint32_t n, uint32_t f) const {
        return recomp::read_s16(rdram(), buffer(b) + node::size * n + f);
    }
    void place(float x, float y, float z) {
        recomp::write_f32(rdram(), object_at + tf::x_position, x);
        recomp::write_f32(rdram(), object_at + tf::y_position, y);
        recomp::write_f32(rdram(), object_at + tf::z_position, z);
    }
    void record(int32_t rate) { call(timetrial_ghost_write, object_at, rate); }
    // Node n of replay buffer b: position x, y, z and angles yaw, pitch, roll.
    void put_node(uint32_t b, uint32_t n, int16_t x, int16_t y, int16_t z, int16_t yaw = 0) {
        const uint32_t at = buffer(b) + node::size * n;
        recomp::write_s16(rdram(), at + node::x, x);
        recomp::write_s16(rdram(), at + node::y, y);
        recomp::write_s16(rdram(), at + node::z, z);
        recomp::write_s16(rdram(), at + node::yaw, yaw);
        recomp::write_s16(rdram(), at + node::pitch, 0);
        recomp::write_s16(rdram(), at + node::roll, 0);
    }
    // A player ghost of level 3 with n nodes along x (100 per node) in the replay buffer.
    void player_ghost(int16_t n) {
        for (int16_t i = 0; i < n; ++i) {
            put_node(1, uint32_t(i), static_cast<int16_t>(100 * i), 0, 0);
        }
        recomp::write_s16(rdram(), r::ghost_node_counts + 2, n);
        // The replay needs the ghost's map and the current level to agree; a test that changes one
        // of them gets a refused replay.
        recomp::write_s16(rdram(), game::data::ghost_map_id, 3);
        recomp::write_s32(rdram(), game::data::flow::current_level_id, 3);
    }
    // Sets the elapsed time outright, so a test can jump to a point of the run. The result is 1
    // when the object was placed on the path and 0 when it was left where it was.
    int32_t replay(int32_t ticks) {
        recomp::write_s32(rdram(), object_at + go::elapsed_ticks, ticks);
        return call<int32_t>(timetrial_ghost_read, object_at);
    }
    float x() const { return recomp::read_f32(rdram(), object_at + tf::x_position); }
    uint8_t opacity() const { return recomp::read_u8(rdram(), racer_at + rd::opacity); }
};

TEST_F(GhostTest, SetUpGivesTwoPlayerBuffersAndNoGhost) {
    EXPECT_NE(buffer(0), 0u);
    // 4320 bytes are 360 nodes of 12 bytes. The two buffers touch, which the full-buffer test uses
    // to catch a write past the end.
    EXPECT_EQ(buffer(1), buffer(0) + 4320);
    EXPECT_EQ(buffer(2), 0u);
    EXPECT_EQ(recomp::read_s16(rdram(), game::data::ghost_map_id), -1);
    EXPECT_EQ(call<int32_t>(timetrial_map_id), -1);
}

TEST_F(GhostTest, ANodeTruncatesAndWrapsItsFields) {
    // Truncation goes toward zero, so -0.5 becomes 0 and -1000.9 becomes -1000. The angles are
    // sums kept to 16 bits: 0xF000 + 0x2000 wraps to 0x1000, and 0x7000 + 0x1000 becomes the
    // negative 0x8000.
    place(-0.5f, 1000.9f, -1000.9f);
    recomp::write_s16(rdram(), object_at + tf::y_rotation, static_cast<int16_t>(0xF000));
    recomp::write_s16(rdram(), racer_at + rd::visual_rot_y, 0x2000);
    recomp::write_s16(rdram(), object_at + tf::x_rotation, 0x10);
    recomp::write_s16(rdram(), racer_at + rd::visual_rot_x, 0x20);
    recomp::write_s16(rdram(), racer_at + rd::visual_rot_x_target, 0x20);
    recomp::write_s16(rdram(), object_at + tf::z_rotation, 0x7000);
    recomp::write_s16(rdram(), racer_at + rd::visual_rot_z, 0x1000);
    record(1);
    ASSERT_EQ(count(0), 1);
    EXPECT_EQ(field(0, 0, node::x), 0);
    EXPECT_EQ(field(0, 0, node::z), -1000);
    EXPECT_EQ(field(0, 0, node::yaw), 0x1000);
    EXPECT_EQ(field(0, 0, node::pitch), 0x30);
    EXPECT_EQ(field(0, 0, node::roll), static_cast<int16_t>(0x8000));
    // A roll of 0x1000 tilts the racer: the height correction is 17 - 17 cos.
    EXPECT_EQ(field(0, 0, node::y), 1002);
}

TEST_F(GhostTest, TheTiltRaisesTheSampleUpToHalfAgainWhenUpsideDown) {
    struct Case {
        const char* name;
        int16_t roll;
        int16_t y;
    };
    // The correction 17 - 17 cos gives 0 when level and 17 on the side: 100.9 + 17 = 117.9, cut to
    // 117. Upside down it would be 34, but it is capped at 25.5, one and a half times 17, and
    // 126.4 becomes 126.
    const Case cases[] = {{"level", 0, 100}, {"on its side", 0x4000, 117}, {"upside down", int16_t(0x8000), 126}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A reset makes the next call write node 0 again; without it the second case would wait
        // for the 30-tick timer and read the old node.
        call(timetrial_reset_player_ghost);
        place(0.0f, 100.9f, 0.0f);
        recomp::write_s16(rdram(), racer_at + rd::visual_rot_z, c.roll);
        record(1);
        EXPECT_EQ(field(0, 0, node::y), c.y);
    }
}

TEST_F(GhostTest, SamplesFallDueEveryThirtyTicks) {
    // Node 0 on the first call, then whenever the timer has run down to 0.
    const int16_t expected[] = {1, 1, 2, 2, 3};
    const int calls_before[] = {1, 29, 30, 59, 60};
    int calls = 0;
    for (size_t k = 0; k < std::size(expected); ++k) {
        SCOPED_TRACE(calls_before[k]);
        // The numbers in calls_before are totals, so the loop adds the calls still missing. The
        // first call writes node 0 and uses up its own tick, which is why node 1 comes with call
        // 30 and not 31.
        while (calls < calls_before[k]) {
            record(1);
            ++calls;
        }
        EXPECT_EQ(count(0), expected[k]);
    }

    call(timetrial_reset_player_ghost);
    place(5.0f, 6.0f, 7.0f);
    record(90);
    EXPECT_EQ(count(0), 4) << "one per period passed";
    EXPECT_EQ(timer(), 30);
    for (uint32_t n = 0; n < 4; ++n) {
        EXPECT_EQ(field(0, n, node::x), 5) << n;
    }
}

TEST_F(GhostTest, AFullBufferStopsAndRaisesItsFlagOutsideThePostRace) {
    for (const bool postrace : {false, true}) {
        SCOPED_TRACE(postrace ? "post-race" : "racing");
        call(timetrial_reset_player_ghost);
        recomp::write_u8(rdram(), game::data::flow::postrace_screen, postrace ? 1 : 0);
        // A marker in the first field of the other buffer, which starts where the recording buffer
        // ends: a 361st node would overwrite it.
        recomp::write_s16(rdram(), buffer(1), 0x5555); // just past the recording buffer
        for (int i = 0; i < 400; ++i) {
            record(30);
        }
        EXPECT_EQ(count(0), 360);
        EXPECT_EQ(recomp::read_s16(rdram(), buffer(1)), 0x5555) << "no 361st node";
        EXPECT_EQ(call<int32_t>(timetrial_ghost_full), postrace ? 0 : 1);
    }
}

TEST_F(GhostTest, ReplayFollowsTheSamples) {
    player_ghost(6);
    ASSERT_EQ(replay(15), 1);
    EXPECT_FLOAT_EQ(x(), 50.0f) << "the first point extrapolated: a straight run stays straight";
    ASSERT_EQ(replay(45), 1);
    EXPECT_FLOAT_EQ(x(), 150.0f);
    EXPECT_EQ(recomp::read_s16(rdram(), object_at + obj::segment_index), -1) << "no level model";

    recomp::write_s32(rdram(), game::data::flow::current_level_id, 4);
    place(1.0f, 2.0f, 3.0f);
    EXPECT_EQ(replay(45), 0) << "a ghost of another level";
    EXPECT_FLOAT_EQ(x(), 1.0f);
}

TEST_F(GhostTest, AnglesTakeTheShortWayWithTheGamesWrap) {
    struct Case {
        const char* name;
        int16_t from, to, half;
    };
    // In numbers: 0x7FF0 to 0x8010 as signed values differ by -65504; adding 65535 gives 31, and
    // 15 of it lead to 0x7FFF. From 0x10 to 0xFFF0 the difference is -32, which needs no wrap, and
    // half of it ends at 0.
    const Case cases[] = {
        {"up through 0x8000", 0x7FF0, int16_t(0x8010), 0x7FFF}, // d = 31
        {"down", 0x100, 0x80, 0xC0},
        {"down through 0", 0x10, int16_t(0xFFF0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player_ghost(6);
        // Tick 45 falls midway between nodes 1 and 2, so these two carry the angles.
        put_node(1, 1, 100, 0, 0, c.from);
        put_node(1, 2, 200, 0, 0, c.to);
        ASSERT_EQ(replay(45), 1);
        EXPECT_EQ(recomp::read_s16(rdram(), object_at + tf::y_rotation), c.half);
    }
}

TEST_F(GhostTest, TheGhostFadesOverItsLastSegment) {
    recomp::write_f64(rdram(), r::ghost_fade_end, 0.75);
    player_ghost(6);
    recomp::write_u8(rdram(), racer_at + rd::opacity, 96);
    ASSERT_EQ(replay(30 * 2 + 15), 1);
    EXPECT_EQ(opacity(), 96) << "segment n - 4";
    // 96 ticks are three segments and 6 ticks, so f is 6 / 30 = 0.2. The product 0.55 x 96 = 52.8
    // is cut to 52.
    ASSERT_EQ(replay(30 * 3 + 6), 1);
    EXPECT_EQ(opacity(), 52) << "segment n - 3 at f 0.2: (0.75 - 0.2) x 96";
    ASSERT_EQ(replay(30 * 3 + 24), 1);
    EXPECT_EQ(opacity(), 0) << "past E";
    recomp::write_u8(rdram(), racer_at + rd::opacity, 10);
    place(1.0f, 2.0f, 3.0f);
    EXPECT_EQ(replay(30 * 4), 0);
    EXPECT_EQ(opacity(), 9) << "from n - 2 one a frame";
    EXPECT_FLOAT_EQ(x(), 1.0f) << "where it was";
}

TEST_F(GhostTest, SwappingHandsTheRecordedRunToTheReplay) {
    record(1);
    call(timetrial_swap_player_ghost, 7);
    EXPECT_EQ(call<int32_t>(timetrial_map_id), 7);
    // After the swap slot 1 is the one that records. The reset clears the count of that slot and
    // leaves the run in slot 0 to the replay.
    call(timetrial_reset_player_ghost);
    EXPECT_EQ(recomp::read_u8(rdram(), r::ghost_record_slot), 1);
    EXPECT_EQ(count(0), 1) << "the replayed run is kept";
    EXPECT_EQ(count(1), 0);
}

// A staff ghost asset: 4 unread bytes, the time, the count, then nodes along x.
test_support::Bytes staff_asset(int16_t time, int16_t count, uint32_t nodes) {
    test_support::Bytes b(8 + node::size * nodes, 0);
    // Cartridge data is big-endian, so the high byte goes first. The count in the header is
    // independent of the number of nodes written, so a test can make the two disagree.
    b[4] = static_cast<uint8_t>(time >> 8);
    b[5] = static_cast<uint8_t>(time);
    b[6] = static_cast<uint8_t>(count >> 8);
    b[7] = static_cast<uint8_t>(count);
    for (uint32_t i = 0; i < nodes; ++i) {
        const auto x = static_cast<uint16_t>(100 * i);
        b[8 + node::size * i] = static_cast<uint8_t>(x >> 8);
        b[9 + node::size * i] = static_cast<uint8_t>(x);
    }
    return b;
}

class StaffGhostTest : public GhostTest {
protected:
    static constexpr uint32_t time_at = scratch_at;

    void install(const test_support::Bytes& asset) {
        test_support::GameRomBuilder().section(49, asset).install();
        test_support::bring_up_assets(rdram(), ctx());
    }
};

TEST_F(StaffGhostTest, LoadsTheAssetsNodes) {
    install(staff_asset(1234, 5, 5));
    // The size argument covers the 8-byte header and five nodes of 12 bytes. The loader answers 0
    // for success and 1 for a refusal.
    ASSERT_EQ(call<int32_t>(load_tt_ghost, 0, 8 + 60, time_at), 0);
    EXPECT_EQ(recomp::read_s16(rdram(), time_at), 1234);
    EXPECT_EQ(count(2), 5);
    ASSERT_NE(buffer(2), 0u);
    EXPECT_EQ(field(2, 4, node::x), 400);
    call(timetrial_free_staff_ghost);
    EXPECT_EQ(buffer(2), 0u);
}

TEST_F(StaffGhostTest, RefusesAnAssetThatCannotHoldItsNodes) {
    struct Case {
        const char* name;
        int16_t count;
        int32_t size;
    };
    // Size 7 is a byte short of the header, and six nodes need 8 + 72 = 80 bytes where 68 are
    // offered.
    const Case cases[] = {
        {"size 7", 0, 7},
        {"more nodes than the size holds", 6, 8 + 60},
        {"a negative count", -1, 8 + 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        install(staff_asset(1234, c.count, 5));
        // 77 is a marker: a refused asset must leave the caller's time unwritten, not fill in the
        // 1234 of the header.
        recomp::write_s16(rdram(), time_at, 77);
        EXPECT_EQ(call<int32_t>(load_tt_ghost, 0, c.size, time_at), 1);
        EXPECT_EQ(buffer(2), 0u);
        EXPECT_EQ(recomp::read_s16(rdram(), time_at), 77);
    }
}

TEST_F(StaffGhostTest, OnPalOnlyTheStaffGhostRunsOnTheScaledClock) {
    install(staff_asset(1234, 6, 6));
    ASSERT_EQ(call<int32_t>(load_tt_ghost, 0, 8 + 72, time_at), 0);
    player_ghost(6);
    recomp::write_f64(rdram(), r::ghost_pal_scale, 1.2);
    recomp::write_u32(rdram(), game::data::staff_ghost, object_at);
    struct Case {
        const char* name;
        int32_t tv_type;
        bool staff;
        float x;
    };
    // 25 ticks of a 30-tick segment of length 100 reach 83.3. With the scale of 1.2 they count as
    // 30 ticks and reach 100.
    const Case cases[] = {
        {"staff ghost, NTSC", 1, true, 250.0f / 3.0f},
        {"staff ghost, PAL", 0, true, 100.0f},
        {"player ghost, PAL", 0, false, 250.0f / 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recomp::write_s32(rdram(), game::data::tv_type, c.tv_type);
        // The object counts as the staff ghost when this pointer holds its address; with 0 the
        // same object replays the player's buffer, whose nodes lie at the same places.
        recomp::write_u32(rdram(), game::data::staff_ghost, c.staff ? object_at : 0);
        ASSERT_EQ(replay(25), 1);
        EXPECT_NEAR(x(), c.x, 0.01f);
    }
}

// The fixture with no memory pool, so the constructor also skips allocate_ghost_data.
class GhostWithoutPool : public GhostTest {
protected:
    GhostWithoutPool() : GhostTest(false) {}
};

TEST_F(GhostWithoutPool, AStaffLoadWithoutAPoolLoadsNothing) {
    EXPECT_EQ(call<int32_t>(load_tt_ghost, 0, 80, scratch_at), 1);
    EXPECT_EQ(buffer(2), 0u);
}

TEST_F(GhostTest, ThePlayerGhostTravelsThroughThePak) {
    pak(0);
    place(300.0f, 20.0f, -40.0f);
    record(1);
    record(30);
    record(30);
    ASSERT_EQ(count(0), 3);
    ASSERT_EQ(call<int32_t>(timetrial_write_player_ghost, 0, 5, 1, 9, 2000), 0) << "from the recording buffer 0";

    // With both output addresses 0 the load checks for the ghost and changes nothing: no ghost map
    // is set and buffer 1 stays empty.
    EXPECT_EQ(call<int32_t>(timetrial_load_player_ghost, 0, 5, 1, 0, 0), 0) << "only whether it exists";
    EXPECT_EQ(call<int32_t>(timetrial_map_id), -1);
    EXPECT_EQ(count(1), 0);

    const uint32_t racer_value = scratch_at, time = scratch_at + 2;
    ASSERT_EQ(call<int32_t>(timetrial_load_player_ghost, 0, 5, 1, racer_value, time), 0);
    EXPECT_EQ(call<int32_t>(timetrial_map_id), 5);
    EXPECT_EQ(count(1), 3);
    EXPECT_EQ(field(1, 2, node::x), 300);
    EXPECT_EQ(recomp::read_s16(rdram(), racer_value), 9);
    EXPECT_EQ(recomp::read_s16(rdram(), time), 2000);

    // No ghost of level 6 was saved. The failed load also drops the ghost of level 5 loaded just
    // before, so a stale run cannot replay.
    EXPECT_EQ(call<int32_t>(timetrial_load_player_ghost, 0, 6, 1, racer_value, time), 8);
    EXPECT_EQ(call<int32_t>(timetrial_map_id), -1) << "no player ghost after a failed load";
}

} // namespace
