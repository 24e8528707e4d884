// Positioned sound: the point, line and reverb tables, the pan, the distance to a
// segment, the echo and its strength along an outline. The sound player's stop and
// parameter calls, the jingle stop, the pool allocation and the level queries are
// wrapped at link time in this binary and recorded.
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/call_log.h"
#include "test_support/game_tables.h"
#include "test_support/rdram_fixture.h"

// Each entry gives a function's name and how many argument words the log keeps for it. The
// expected calls in the tests compare those words, so changing a count changes what they must
// list.
#define QMR_POSITIONED_SOUND_CALLS(X)                                                                                  \
    X(sndp_stop, 1)                                                                                                    \
    X(sndp_set_param, 3)                                                                                               \
    X(music_jingle_stop, 0)                                                                                            \
    X(mempool_alloc_safe, 2)                                                                                           \
    X(get_level_segment_index_from_position, 3)                                                                        \
    X(collision_get_y, 4)                                                                                              \
    X(func_800245B4, 1)

// Defines the `__wrap_` symbol that the linker's wrap option puts in place of the named function.
// An entry here therefore also needs that option in the link, or calls go on reaching the real
// function.
#define QMR_WRAP_POSITIONED_SOUND_CALL(name, args)                                                                     \
    extern "C" void __wrap_##name(uint8_t* rdram, recomp_context* ctx) { game_test::log_call<args>(#name, rdram, ctx); }
QMR_POSITIONED_SOUND_CALLS(QMR_WRAP_POSITIONED_SOUND_CALL)
#undef QMR_WRAP_POSITIONED_SOUND_CALL

namespace {

namespace ps = game::data::positioned_sound;
namespace pt = game::records::audio_point;
namespace ln = game::records::audio_line;
namespace rv = game::records::audio_reverb;
using game_test::Call;

// Fixed places in the emulated memory, spaced far apart so that the blocks handed out from `heap`
// (1760 bytes for one start-up) cannot run into the handle variables.
constexpr uint32_t sound_table = 0x80500000, heap = 0x80600000, handles = 0x80700000;
// The coordinate that stands for a vertex not stored yet. The fixture writes it once as a float
// and twice as a double, because the code under test reads it in both widths.
constexpr float marker = -30000.0f;
constexpr uint32_t state = 0x80720000; // a playing sound

// The log keeps arguments as raw words, so a float argument has to be compared by its bit pattern.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }
// Trace codes are passed as signed 16-bit values and so arrive sign-extended: 0xE001 is logged as
// 0xFFFFE001, while 0x5001 stays 0x00005001.
uint32_t s16_word(int32_t code) { return static_cast<uint32_t>(static_cast<int16_t>(code)); }

// Runs the positioned sound code on emulated memory with its outside calls recorded or faked. A
// test starts from freshly initialised tables and an empty log, and may replace an entry in
// `log_.actions` or change `roof_` before it calls in.
class AudspatTest : public test_support::RdramTest {
protected:
    AudspatTest() {
        game_test::active_log = &log_;
        game_test::faking_wrapped_game_calls = true;
        // The trig tables, markers and sound table pointer have to be in memory before
        // audspat_init runs below, since start-up takes the sound table's address from there.
        game_test::write_trig_tables(rdram());
        recomp::write_f32(rdram(), ps::unset_marker, marker);
        recomp::write_f64(rdram(), ps::line_marker, marker);
        recomp::write_f64(rdram(), ps::reverb_marker, marker);
        recomp::write_u32(rdram(), game::data::sound_table, sound_table);
        // A bump allocator: it returns the current address, then advances by the size rounded up
        // to 16. Start-up's requests of 1440, 160 and 160 bytes land at `heap`, `heap` + 1440 and
        // `heap` + 1600. Nothing is ever given back.
        log_.actions["mempool_alloc_safe"] = [this](uint8_t*, recomp_context* ctx) {
            recomp::set_result(ctx, next_block_);
            next_block_ += (recomp::arg<uint32_t>(ctx, 0) + 15) & ~15u;
        };
        log_.actions["get_level_segment_index_from_position"] = [](uint8_t*, recomp_context* ctx) {
            recomp::set_result(ctx, 0);
        };
        // One surface: the roof at `roof_`.
        log_.actions["collision_get_y"] = [this](uint8_t* rdram, recomp_context* ctx) {
            // The fourth argument is the address that receives the height, and the result is the
            // number of heights written. `roof_` is read at call time, so a test can change it
            // after construction.
            recomp::write_f32(rdram, recomp::arg<uint32_t>(ctx, 3), roof_);
            recomp::set_result(ctx, 1);
        };
        // The log and the fake allocator must be in place first because start-up allocates its
        // tables. Clearing the log afterwards keeps those allocations out of what the tests
        // compare.
        call(audspat_init);
        log_.calls.clear();
    }
    // The log is a member of this fixture, so the global pointer to it must not outlive the
    // object.
    ~AudspatTest() override {
        game_test::faking_wrapped_game_calls = false;
        game_test::active_log = nullptr;
    }
    uint32_t pool() const { return u32(ps::point_pool); }
    uint32_t count() const { return recomp::read_u16(rdram(), ps::point_count); }
    // The active list holds record addresses, with the live ones packed at the front, so `i` is a
    // position in that list and not a record number in the pool.
    uint32_t slot(uint32_t i) const { return u32(u32(ps::active_list) + 4 * i); }
    // The address of the variable that receives a point's record address on creation and is set
    // back to 0 when the point is stopped. A `var` of 0 means the point has no owner.
    uint32_t handle(uint32_t i) const { return handles + 4 * i; }
    // A point of bank sound `id` with default settings and handle variable `var`.
    void create(uint16_t id, uint32_t var, float x = 0.0f) {
        // The fixed values are chosen to differ where the settings test checks them: flags 9,
        // minimum volume 10, volume 100, range 500, falloff 1 and priority 60.
        call(audspat_point_create, id, x, 2.0f, 3.0f, uint8_t{9}, uint8_t{10}, uint8_t{100}, uint16_t{500}, uint8_t{1},
             uint8_t{100}, uint8_t{60}, var);
    }
    // The codes given to the wrapped trace call, in order: creating sounds 1 and 2 logs 0xE001 and
    // 0xE002, and a refused point logs 0xAA55.
    std::vector<uint32_t> traces() const {
        std::vector<uint32_t> out;
        for (const Call& c : log_.named("func_800245B4")) {
            out.push_back(c.args[0]);
        }
        return out;
    }
    // Vertices differ in x alone, so a line made here runs along the x axis. `sound` and `volume`
    // can be varied per call to show which vertex supplies the line's settings.
    void line_vertex(uint8_t line, uint8_t vertex, float x, uint16_t sound = 7, uint8_t volume = 90) {
        call(audspat_line_add_vertex, uint8_t{0}, sound, x, 0.0f, 0.0f, uint8_t{5}, volume, uint8_t{100}, uint8_t{40},
             uint16_t{800}, uint8_t{0}, line, vertex);
    }
    void reverb_vertex(uint8_t area, uint8_t vertex, float x, float z, uint8_t amount = 200) {
        call(audspat_reverb_add_vertex, x, 0.0f, z, amount, area, vertex);
    }
    // The function takes the address of the area's record, not its index, so the index is scaled
    // by the record size here.
    int32_t strength(uint32_t area, float x, float z) {
        return call<int32_t>(audspat_reverb_get_strength_at_point, ps::reverbs + rv::size * area, x, 0.0f, z);
    }
    // The effect-send values the echo posted.
    std::vector<uint32_t> echo_sends() const {
        // The checks inside the loop also make sure that no parameter other than 256, and no sound
        // other than `state`, was touched.
        std::vector<uint32_t> out;
        for (const Call& c : log_.named("sndp_set_param")) {
            EXPECT_EQ(c.args[0], state);
            EXPECT_EQ(c.args[1], 256u);
            out.push_back(c.args[2]);
        }
        return out;
    }

    game_test::CallLog log_;
    // Address of the next fake allocation. It has to be set back to `heap` before a second
    // start-up if the tables are to land at the same addresses.
    uint32_t next_block_ = heap;
    float roof_ = 100.0f;

private:
};

// ---- The tables ---------------------------------------------------------------------

TEST_F(AudspatTest, StartUpTakesTheSoundTableAndAllocatesTheTables) {
    log_.calls.clear();
    next_block_ = heap;
    call(audspat_init);
    EXPECT_EQ(u32(ps::sound_table), sound_table);
    const auto allocs = log_.named("mempool_alloc_safe");
    ASSERT_EQ(allocs.size(), 3u);
    // The pool is 40 records of 36 bytes (1440), and the two lists are 40 addresses of 4 bytes
    // (160) each.
    for (const auto& [c, size] : {std::pair{allocs[0], 1440u}, {allocs[1], 160u}, {allocs[2], 160u}}) {
        EXPECT_EQ(c.args, (std::vector<uint32_t>{size, 0x00FFFFFFu}));
    }
    EXPECT_EQ(pool(), heap);
    // Index of the top entry of the free stack, so 39 means that all 40 records are free.
    EXPECT_EQ(recomp::read_u8(rdram(), ps::free_top), 39u);
    EXPECT_EQ(count(), 0u);
    create(1, handle(0));
    create(2, handle(1));
    // Records are taken from the top of the stack, so the first point gets record 39, at 39 * 36 =
    // 1404, and the second gets record 38.
    EXPECT_EQ(u32(handle(0)), pool() + 1404);
    EXPECT_EQ(u32(handle(1)), pool() + 38 * pt::size);
    EXPECT_EQ(traces(), (std::vector<uint32_t>{s16_word(0xE001), s16_word(0xE002)}));
}

TEST_F(AudspatTest, CreationStoresTheSettingsAndLeavesTheSoundAndRangeStateAlone) {
    // Record 39 is the one the next creation takes, so its old contents can be planted before the
    // call to see which fields survive.
    const uint32_t p = pool() + 1404;
    recomp::write_u32(rdram(), p + pt::sound, state);
    recomp::write_u8(rdram(), p + pt::in_range, 1);
    recomp::write_u8(rdram(), p + pt::started, 1);
    create(0x123, 0, 1.5f);
    EXPECT_EQ(slot(0), p);
    EXPECT_EQ(recomp::read_f32(rdram(), p + pt::x), 1.5f);
    EXPECT_EQ(recomp::read_u16(rdram(), p + pt::sound_id), 0x123u);
    EXPECT_EQ(recomp::read_u8(rdram(), p + pt::flags), 9u);
    EXPECT_EQ(recomp::read_u8(rdram(), p + pt::min_volume), 10u);
    EXPECT_EQ(recomp::read_u8(rdram(), p + pt::volume), 100u);
    EXPECT_EQ(u32(p + pt::range), 500u);
    EXPECT_EQ(recomp::read_u8(rdram(), p + pt::falloff), 1u);
    EXPECT_EQ(recomp::read_u8(rdram(), p + pt::priority), 60u);
    EXPECT_EQ(recomp::read_u8(rdram(), p + pt::started), 0u);
    EXPECT_EQ(u32(p + pt::owner), 0u);
    EXPECT_EQ(u32(p + pt::sound), state);
    EXPECT_EQ(recomp::read_u8(rdram(), p + pt::in_range), 1u);
    EXPECT_TRUE(traces().empty()); // no handle, no trace
}

TEST_F(AudspatTest, TheFortyFirstPointIsRefusedAndAFreedRecordIsReused) {
    for (uint32_t i = 0; i < 40; ++i) {
        create(static_cast<uint16_t>(i + 1), handle(i));
        ASSERT_NE(u32(handle(i)), 0u);
    }
    // A non-zero value is planted so that the 0 expected below proves that a refusal clears the
    // handle and does not merely leave it alone.
    recomp::write_u32(rdram(), handle(40), 0xDEAD);
    create(99, handle(40));
    EXPECT_EQ(u32(handle(40)), 0u);
    EXPECT_EQ(count(), 40u);
    EXPECT_EQ(traces().back(), s16_word(0xAA55));
    const uint32_t freed = u32(handle(7));
    call(audspat_point_stop, freed);
    EXPECT_EQ(u32(handle(7)), 0u);
    create(100, handle(41));
    // Stopping a point pushes its record on top of the free stack, so the very next creation gets
    // the same address. An address kept from before the stop would then name a different sound.
    EXPECT_EQ(u32(handle(41)), freed);
}

TEST_F(AudspatTest, RemovalMovesTheLastPointInAndStopsItsSound) {
    create(1, handle(0));
    create(2, handle(1));
    create(3, handle(2));
    const uint32_t first = u32(handle(0)), third = u32(handle(2));
    recomp::write_u32(rdram(), first + pt::sound, state);
    log_.calls.clear();
    call(audspat_point_stop_by_index, 0);
    EXPECT_EQ(count(), 2u);
    // The gap is filled with the last live entry, so removal does not keep the order. Code that
    // removes while walking upwards has to look at the same slot again.
    EXPECT_EQ(slot(0), third);
    EXPECT_EQ(u32(handle(0)), 0u);
    // The sound is stopped before the removal is traced; points without a playing sound make no
    // stop call.
    EXPECT_EQ(log_.calls, (std::vector<Call>{{"sndp_stop", {state}}, {"func_800245B4", {s16_word(0x5001)}}}));
    // The free stack gives the removed record back first.
    EXPECT_EQ(u32(u32(ps::free_list) + 4 * recomp::read_u8(rdram(), ps::free_top)), first);

    // A stale address, and slots outside the live ones, change nothing.
    log_.calls.clear();
    call(audspat_point_stop, first);
    // With two points left, 2 is the first slot past the live ones, 40 is past the whole table and
    // -1 is below it.
    for (const int32_t s : {2, 40, -1}) {
        SCOPED_TRACE(s);
        call(audspat_point_stop_by_index, s);
    }
    EXPECT_EQ(count(), 2u);
    EXPECT_TRUE(log_.calls.empty());
}

TEST_F(AudspatTest, ConvenienceCreatorsTakeTheTableOrFixedSettings) {
    // Entry 2: bank sound 0x44, volume 80, min volume 20, pitch 90, range 1200, priority 7.
    const uint32_t e = sound_table + 20;
    // Table entries are 10 bytes long, which puts entry 2 at offset 20. The sound number and the
    // range are 16-bit fields at offsets 0 and 6; the others set here are single bytes.
    recomp::write_u16(rdram(), e, 0x44);
    recomp::write_u8(rdram(), e + 2, 80);
    recomp::write_u8(rdram(), e + 3, 20);
    recomp::write_u8(rdram(), e + 4, 90);
    recomp::write_u16(rdram(), e + 6, 1200);
    recomp::write_u8(rdram(), e + 8, 7);
    // The first argument is an index into the sound table, which is why the point ends up with
    // bank sound 0x44 and not 2.
    call(audspat_play_sound_at_position, uint16_t{2}, 1.0f, 2.0f, 3.0f, uint8_t{10}, handle(0));
    const uint32_t p = u32(handle(0));
    EXPECT_EQ(recomp::read_u16(rdram(), p + pt::sound_id), 0x44u);
    EXPECT_EQ(recomp::read_u8(rdram(), p + pt::volume), 80u);
    EXPECT_EQ(recomp::read_u8(rdram(), p + pt::min_volume), 20u);
    EXPECT_EQ(recomp::read_u8(rdram(), p + pt::pitch), 90u);
    EXPECT_EQ(u32(p + pt::range), 1200u);
    EXPECT_EQ(recomp::read_u8(rdram(), p + pt::priority), 7u);

    // The pitch is cut to an integer and its low byte kept: 150.7 gives 150, 300 gives 300 - 256 =
    // 44, and -0.5 gives 0. -1.99 is cut to -1, which is below 0 and so gives 255.
    struct Case {
        float pitch;
        uint32_t stored;
    };
    // The console's unsigned conversion gives all ones for a value below 0 or past the
    // unsigned range, so every pitch of -1.0 or below, and 2^32 and up, store 255.
    const Case cases[] = {{150.7f, 150},        {300.0f, 44},   {-1.0f, 255},    {99.99f, 99},       {-2.0f, 255},
                          {-2.5f, 255},         {-1.99f, 255},  {-0.5f, 0},      {0.0f, 0},          {1.0f, 1},
                          {255.0f, 255},        {256.0f, 0},    {-300.0f, 255},  {2147483648.0f, 0}, {4294967040.0f, 0},
                          {4294967296.0f, 255}, {1.0e20f, 255}, {-1.0e20f, 255}, {INFINITY, 255},    {NAN, 255}};
    for (const Case c : cases) {
        SCOPED_TRACE(c.pitch);
        // A case takes a new record and none is stopped, so the 20 cases plus the point above use
        // 21 of the 40 records. A much longer table would run into the limit.
        call(audspat_play_sound_direct, uint16_t{5}, 0.0f, 0.0f, 0.0f, uint8_t{4}, uint8_t{120}, c.pitch, handle(1));
        const uint32_t d = u32(handle(1));
        EXPECT_EQ(recomp::read_u8(rdram(), d + pt::pitch), c.stored);
        EXPECT_EQ(recomp::read_u8(rdram(), d + pt::min_volume), 100u);
        EXPECT_EQ(recomp::read_u8(rdram(), d + pt::volume), 120u);
        EXPECT_EQ(u32(d + pt::range), 15000u);
        EXPECT_EQ(recomp::read_u8(rdram(), d + pt::priority), 63u);
    }
}

TEST_F(AudspatTest, ResetStopsEverySoundByItsKindAndEmptiesTheTables) {
    create(1, handle(0));
    recomp::write_u32(rdram(), u32(handle(0)) + pt::sound, state);
    recomp::write_u8(rdram(), u32(handle(0)) + pt::in_range, 1);
    for (uint8_t kind = 0; kind < 3; ++kind) {
        const uint32_t line = ps::lines + ln::size * kind;
        line_vertex(kind, 0, 1.0f);
        // The kind is written after the vertex call, so storing the line's settings cannot replace
        // it. The three sounds differ by 0x100 to show in the log which of them were stopped.
        recomp::write_u8(rdram(), line + ln::kind, kind);
        recomp::write_u32(rdram(), line + ln::sound, state + 0x100 * kind);
    }
    reverb_vertex(3, 1, 5.0f, 5.0f);
    recomp::write_u8(rdram(), ps::jingle_block, 1);
    log_.calls.clear();
    const uint32_t p = u32(handle(0));
    call(audspat_reset);
    // The two stops are for the point and the line of kind 0, which both carry `state`. The sounds
    // of kinds 1 and 2 never reach sndp_stop, and reset makes one jingle stop.
    EXPECT_EQ(log_.calls,
              (std::vector<Call>{{"sndp_stop", {state}}, {"sndp_stop", {state}}, {"music_jingle_stop", {}}}));
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(recomp::read_u8(rdram(), p + pt::in_range), 0u);
    EXPECT_EQ(u32(handle(0)), p); // owners keep their handles
    for (uint32_t l = 0; l < 3; ++l) {
        SCOPED_TRACE(l);
        const uint32_t line = ps::lines + ln::size * l;
        EXPECT_EQ(u32(line + ln::sound), 0u);
        EXPECT_EQ(u32(line + ln::sound_id), 0u);
        EXPECT_EQ(recomp::read_s8(rdram(), line + ln::last_vertex), -1);
        EXPECT_EQ(recomp::read_f32(rdram(), line + ln::vertices), marker);
        EXPECT_EQ(recomp::read_u8(rdram(), line + ln::kind), l); // the kind stays
    }
    const uint32_t area = ps::reverbs + 3 * rv::size;
    EXPECT_EQ(recomp::read_s8(rdram(), area + rv::last_vertex), -1);
    // A vertex is three floats, so offset 12 is the x of vertex 1, the one stored above.
    EXPECT_EQ(recomp::read_f32(rdram(), area + rv::vertices + 12), marker);
    EXPECT_EQ(recomp::read_u8(rdram(), ps::jingle_block), 0u);
}

TEST_F(AudspatTest, ALineIsCompleteOnceEveryVertexBelowTheLastIsStored) {
    line_vertex(0, 0, 10.0f, 7, 90);
    EXPECT_EQ(call<int32_t>(audspat_line_validate, uint8_t{0}), 0); // one vertex: no segment
    line_vertex(0, 1, 20.0f, 8, 11);
    // Vertex 3 is stored before vertex 2: the last index is the highest one seen, so it becomes 3
    // while the gap at 2 keeps the line incomplete.
    line_vertex(0, 3, 40.0f, 9, 12);
    EXPECT_EQ(recomp::read_s8(rdram(), ps::lines + ln::last_vertex), 3);
    EXPECT_EQ(call<int32_t>(audspat_line_validate, uint8_t{0}), 0);
    line_vertex(0, 2, 30.0f);
    EXPECT_EQ(call<int32_t>(audspat_line_validate, uint8_t{0}), 1);
    // Settings only from vertex 0.
    EXPECT_EQ(u32(ps::lines + ln::sound_id), 7u);
    EXPECT_EQ(recomp::read_u8(rdram(), ps::lines + ln::volume), 90u);
    // A vertex within 2.0 below the marker counts as unset too; only x is compared.
    line_vertex(1, 0, marker - 2.0f);
    // Vertex 1 holds a proper position, so the refusal below can come only from vertex 0 at
    // -30002.
    line_vertex(1, 1, 0.0f);
    EXPECT_EQ(call<int32_t>(audspat_line_validate, uint8_t{1}), 0);
    // Indices out of range are ignored.
    line_vertex(7, 0, 1.0f);
    line_vertex(2, 30, 1.0f);
    EXPECT_EQ(recomp::read_s8(rdram(), ps::lines + 2 * ln::size + ln::last_vertex), -1);

    reverb_vertex(0, 0, 0.0f, 0.0f, 77);
    reverb_vertex(0, 2, 0.0f, 0.0f, 1);
    EXPECT_EQ(call<int32_t>(audspat_reverb_validate, uint8_t{0}), 0);
    reverb_vertex(0, 1, 0.0f, 0.0f, 2);
    EXPECT_EQ(call<int32_t>(audspat_reverb_validate, uint8_t{0}), 1);
    // Like a line's settings, the amount comes from vertex 0 alone: the 1 and 2 passed with the
    // later vertices are dropped.
    EXPECT_EQ(recomp::read_u8(rdram(), ps::reverbs + rv::amount), 77u);
    reverb_vertex(0, 15, 0.0f, 0.0f);
    EXPECT_EQ(recomp::read_s8(rdram(), ps::reverbs + rv::last_vertex), 2);
}

TEST_F(AudspatTest, TheJingleSwitch) {
    call(audspat_jingle_off);
    // Switching off does two things: it stops the jingle and raises the block flag. Switching on
    // lowers the flag again.
    EXPECT_EQ(log_.calls, (std::vector<Call>{{"music_jingle_stop", {}}}));
    EXPECT_EQ(recomp::read_u8(rdram(), ps::jingle_block), 1u);
    call(audspat_jingle_on);
    EXPECT_EQ(recomp::read_u8(rdram(), ps::jingle_block), 0u);
}

// ---- Pan, distance and echo -----------------------------------------------------------

TEST_F(AudspatTest, PansMirrorAboutTheYawAndTheCheatSwapsThem) {
    // The offset is 50 units long, well outside the one-unit range in which the pan is also scaled
    // by distance.
    const float dx = 30.0f, dz = 40.0f;
    // The yaw at which the sound sits in the centre. Angles are 16-bit with 0x10000 as a full
    // turn, so the turns below are 11.25, 45 and 67.5 degrees to either side.
    const int32_t angle = 0xFFFF - call<int32_t>(arctan2_f, dx, dz);
    const auto pan = [&](int32_t yaw) { return call<int32_t>(audspat_calculate_spatial_pan, dx, dz, yaw); };
    for (const int32_t turn : {0x800, 0x2000, 0x3000}) {
        SCOPED_TRACE(turn);
        const int32_t left = pan(angle - turn), right = pan(angle + turn);
        // Without this check a pan stuck at 64 would pass the mirror test.
        EXPECT_NE(left, 64);
        EXPECT_EQ(left - 64, 64 - right);
    }
    EXPECT_EQ(pan(angle), 64);
    // A quarter turn: the full sine (16.16) / 1024 = 63.
    EXPECT_EQ(pan(angle - 0x4000), 64 + 63);
    const int32_t plain = pan(angle - 0x2000);
    // This action stays in force for the rest of the test, so the plain pan has to be taken first.
    // With bit 0x4 set a pan p becomes 128 - p: 80 would turn into 48, and the centre stays at 64.
    log_.actions["get_filtered_cheats"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 0x4); };
    EXPECT_EQ(pan(angle - 0x2000), 128 - plain);
    EXPECT_EQ(call<int32_t>(audspat_calculate_spatial_pan, 0.0f, 0.0f, 0x1234), 64);
}

TEST_F(AudspatTest, WithinOneUnitThePanMovesTowardTheCentre) {
    // Offsets along x at the listener's quarter turn; at distance 1.0 or less the pan
    // scales with the distance.
    const int32_t angle = 0xFFFF - call<int32_t>(arctan2_f, 1.0f, 0.0f);
    struct Case {
        float dist;
        int32_t pan;
    };
    // At a quarter turn the full offset from the centre is 63, giving 64 + 63 = 127. At distance
    // 0.5 half of it is cut to 31, giving 95, and at 0 nothing is left.
    for (const Case c : {Case{2.0f, 127}, {1.0f, 127}, {0.5f, 95}, {0.0f, 64}}) {
        SCOPED_TRACE(c.dist);
        EXPECT_EQ(call<int32_t>(audspat_calculate_spatial_pan, c.dist, 0.0f, angle - 0x4000), c.pan);
    }
}

TEST_F(AudspatTest, DistanceToASegmentClampsToItsEnds) {
    const uint32_t v = 0x80710000, out = 0x80710100;
    // Writes the segment as six floats in a row, end A at `v` and end B 12 bytes further on.
    const auto put = [&](float ax, float ay, float az, float bx, float by, float bz) {
        const float f[] = {ax, ay, az, bx, by, bz};
        for (uint32_t i = 0; i < 6; ++i) {
            recomp::write_f32(rdram(), v + 4 * i, f[i]);
        }
    };
    struct Case {
        float px, pz;
        int32_t distance;
        float ox, oz;
    };
    put(0.0f, 0.0f, 0.0f, 100.0f, 0.0f, 0.0f);
    // The first case projects inside the segment. The next two fall beyond A and B and are
    // measured to that end, as 30-40-50 triangles. In the last the distance 0.5 comes back as 0,
    // because the result is an integer.
    for (const Case c : {Case{50.0f, 30.0f, 30, 50.0f, 0.0f},
                         {-30.0f, 40.0f, 50, 0.0f, 0.0f},
                         {130.0f, -40.0f, 50, 100.0f, 0.0f},
                         {100.0f, 0.5f, 0, 100.0f, 0.0f}}) {
        SCOPED_TRACE(c.px);
        EXPECT_EQ(call<int32_t>(audspat_distance_to_segment, c.px, 0.0f, c.pz, v, out, out + 4, out + 8), c.distance);
        EXPECT_EQ(recomp::read_f32(rdram(), out), c.ox);
        EXPECT_EQ(recomp::read_f32(rdram(), out + 8), c.oz);
    }
    put(5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.0f); // degenerate: the nearest point is A
    // With both ends equal there is no length to project on. The offset from A is (3, 4, 0), hence
    // 5.
    EXPECT_EQ(call<int32_t>(audspat_distance_to_segment, 8.0f, 9.0f, 5.0f, v, out, out + 4, out + 8), 5);
    EXPECT_EQ(recomp::read_f32(rdram(), out + 4), 5.0f);
}

TEST_F(AudspatTest, StrengthGrowsFromVertexZeroTheShorterWayRound) {
    // A 1200-unit square outline from (0, 0), amount 200.
    const float corners[][2] = {{0, 0}, {300, 0}, {300, 300}, {0, 300}, {0, 0}};
    // Vertex 4 repeats vertex 0 to close the square, so five vertices make four sides of 300.
    for (uint8_t i = 0; i < 5; ++i) {
        reverb_vertex(0, i, corners[i][0], corners[i][1]);
    }
    struct Case {
        float x, z;
        int32_t strength;
    };
    // Strength is the way along the outline from vertex 0, over 300 and capped at 1, times the
    // amount: 75 gives 75 / 300 * 200 = 50. The point (0, 150) is 1050 units one way but 150 the
    // other, so it gives 100. The far corner is 600 either way and is capped at 200, and (500, 0)
    // is off the outline.
    for (const Case c : {Case{0.0f, 0.0f, 0},
                         {150.0f, 0.0f, 100},
                         {75.0f, 0.0f, 50},
                         {300.0f, 0.0f, 200},
                         {300.0f, 300.0f, 200},
                         {0.0f, 150.0f, 100},
                         {500.0f, 0.0f, 0}}) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.z);
        EXPECT_EQ(strength(0, c.x, c.z), c.strength);
    }
    // The outline length is computed once and kept.
    EXPECT_EQ(recomp::read_f32(rdram(), ps::reverbs + rv::outline_length), 1200.0f);
    // Moving a corner makes the real outline longer, yet the stored length stays at 1200: vertices
    // stored after the first query do not update it.
    reverb_vertex(0, 2, 300.0f, 900.0f);
    EXPECT_EQ(strength(0, 150.0f, 0.0f), 100);
    EXPECT_EQ(recomp::read_f32(rdram(), ps::reverbs + rv::outline_length), 1200.0f);
}

TEST_F(AudspatTest, EchoComesFromTheNearestAreaUnderARoof) {
    // No area in use: 0 is still sent, and nothing for no sound.
    call(audspat_calculate_echo, state, 0.0f, 0.0f, 0.0f);
    // The sound address 0 must post nothing, so the list below holds just the single 0 sent for
    // `state`.
    call(audspat_calculate_echo, 0u, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(echo_sends(), (std::vector<uint32_t>{0}));

    // Area 1 along x from (0, 0) to (1000, 0), amount 200: full strength past 300.
    reverb_vertex(1, 0, 0.0f, 0.0f);
    reverb_vertex(1, 1, 1000.0f, 0.0f);
    struct Case {
        float z, y;
        uint32_t amount;
    };
    // Both limits are strict. An area 399 units away still counts and one at 400 does not; the
    // roof at 100 has to be above the position, so a height of exactly 100 gets no echo.
    for (const Case c : {Case{399.0f, 0.0f, 200}, {400.0f, 0.0f, 0}, {50.0f, 100.0f, 0}, {50.0f, 150.0f, 0}}) {
        SCOPED_TRACE(testing::Message() << c.z << ", " << c.y);
        log_.calls.clear();
        call(audspat_calculate_echo, state, 600.0f, c.y, c.z);
        EXPECT_EQ(echo_sends(), (std::vector<uint32_t>{c.amount}));
    }
    // The nearest point's strength counts: at x = 150 half the amount.
    log_.calls.clear();
    // The nearest point is (150, 0), so the send is 150 / 300 * 200 = 100. The 20 units to the
    // side take nothing off, just as 399 units did not above.
    call(audspat_calculate_echo, state, 150.0f, 0.0f, 20.0f);
    EXPECT_EQ(echo_sends(), (std::vector<uint32_t>{100}));
    // The height query asked at the position within its segment.
    const auto queries = log_.named("collision_get_y");
    ASSERT_FALSE(queries.empty());
    // The segment index is the 0 returned by the faked lookup; x and z follow as raw float bits.
    EXPECT_EQ(queries.back().args[0], 0u);
    EXPECT_EQ(queries.back().args[1], bits(150.0f));
    EXPECT_EQ(queries.back().args[2], bits(20.0f));
}

} // namespace
