// Level markers and level sounds spawned through the real kind table: the sound points,
// lines and reverb areas handed to the real positioned-sound tables, the fog changer's
// reach, the sky control's range and the AI nodes joining the real node table.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recompiled_funcs.h"
#include "test_support/behaviour_builders.h"

namespace level_markers_test {

namespace {

using namespace test_support;
namespace ob = game::records::object;
namespace ia = game::records::object_interaction;
namespace ps = game::data::positioned_sound;
namespace pt = game::records::audio_point;
namespace ln = game::records::audio_line;
namespace rv = game::records::audio_reverb;
namespace ne = game::records::ai_node_entry;

// The values are indices into the kind list given to start_kinds, so the two orders must match.
// Kinds 1 and 2 have different behaviour numbers but both register line vertices.
enum Type : uint32_t { point = 0, line = 1, line_too = 2, reverb = 3, fog = 4, sky = 5, node = 6, monster = 7 };

// Console memory the tests own: the positioned-sound pools, a one-instrument sound bank
// and the AI-node table.
constexpr uint32_t pools = 0x807E0000, bank = 0x807E1000, node_table = 0x807E2000;
// Words of the game's own node bookkeeping, read directly by the node test: the index of the
// latest node, the one before it, and the flag raised when a node is spawned.
constexpr uint32_t last_node = 0x8011B488, previous_node = 0x8011B48C, rebuild_pending = 0x8011B490;
// Sound ids count from 1, so id 2 is the second entry of the instrument's sound array, the one
// whose decay time is -1.
constexpr uint16_t looped_sound = 2, plain_sound = 1;

// Runs the markers against the real sound and node tables, kept in memory the tests own. The
// objects are freed during their own spawn, but that call is logged and their data can still be
// read afterwards, which the checks on the handle word rely on.
class LevelMarkersTest : public BehaviourTest {
protected:
    LevelMarkersTest() {
        start_kinds({ObjectHeaderBuilder().behaviour(8), ObjectHeaderBuilder().behaviour(9),
                     ObjectHeaderBuilder().behaviour(19), ObjectHeaderBuilder().behaviour(27),
                     ObjectHeaderBuilder().behaviour(15), ObjectHeaderBuilder().behaviour(26),
                     ObjectHeaderBuilder().behaviour(16), ObjectHeaderBuilder().behaviour(40)});
        uint8_t* ram = rdram();
        // One block holds three areas in a row: the point records, then the free list and the
        // active list with one four-byte pointer per point. That is why the active list starts at
        // (record size + 4) times the capacity.
        recomp::write_u32(ram, ps::point_pool, pools);
        recomp::write_u32(ram, ps::free_list, pools + pt::size * ps::point_capacity);
        recomp::write_u32(ram, ps::active_list, pools + (pt::size + 4) * ps::point_capacity);
        // The reset comes after the three pointers, so the tables start out empty on the test's
        // own memory.
        call(audspat_reset);
        // Bank file -> bank -> instrument with two sounds; sound 2's envelope never decays.
        namespace r = game::records;
        recomp::write_u32(ram, game::data::sound_bank_file, bank);
        recomp::write_u32(ram, bank + r::bank_file::banks, bank + 0x40);
        recomp::write_u32(ram, bank + 0x40 + r::bank::instruments, bank + 0x80);
        recomp::write_u16(ram, bank + 0x80 + r::instrument::sound_count, 2);
        for (uint32_t s = 0; s < 2; ++s) {
            const uint32_t sound = bank + 0x200 + 0x40 * s, envelope = sound + 0x20;
            recomp::write_u32(ram, bank + 0x80 + r::instrument::sounds + 4 * s, sound);
            recomp::write_u32(ram, sound + r::bank_sound::envelope, envelope);
            recomp::write_s32(ram, envelope + r::envelope::decay_time, s == 1 ? -1 : 100000);
        }
        // With the 128 slots cleared, the first node without an index must land in slot 0.
        recomp::write_u32(ram, game::data::ai_path_nodes, node_table);
        for (uint32_t i = 0; i < 128; ++i) {
            recomp::write_u32(ram, node_table + 4 * i, 0);
        }
    }
    // Counts frees of this one object, since the log may also hold frees of others spawned in the
    // same test.
    size_t frees_of(uint32_t object) const {
        size_t n = 0;
        for (const auto& c : log_.named("free_object")) {
            n += c.args[0] == object ? 1 : 0;
        }
        return n;
    }
    // Two reads: the word at active_list holds the address of the list, and the list holds
    // pointers to the point records. Lines and reverb areas, below, are plain arrays of records
    // instead.
    uint32_t active_point(uint32_t i) const { return u32(u32(ps::active_list) + 4 * i); }
    static constexpr uint32_t line_at(uint32_t i) { return ps::lines + ln::size * i; }
    static constexpr uint32_t area_at(uint32_t i) { return ps::reverbs + rv::size * i; }
    // A sound point of `sound`: range 3000, volume 90, byte 13 = 7, pitch 110, byte 15 = 5,
    // priority 60.
    uint32_t sound_point(uint16_t sound, int16_t x = -100, int16_t y = 200, int16_t z = 300) {
        // The settings start at entry byte 8, and two-byte values are stored high byte first:
        // 0x0B, 0xB8 is the range of 3000. The 18 is the entry's length.
        return spawn_kind(
            point, {static_cast<uint8_t>(sound >> 8), static_cast<uint8_t>(sound), 0x0B, 0xB8, 90, 7, 110, 5, 60}, 18,
            x, y, z);
    }
    // The type picks one of the two line kinds; the entry layout is the same for both.
    uint32_t line_vertex(uint8_t index, uint8_t vertex, uint8_t volume, int16_t x, Type type = line) {
        // kind 1, the volume, sound 0x0123, index, vertex, range 500, min 10, pitch 100,
        // fall-off 1, priority 40
        return spawn_kind(type, {1, volume, 0x01, 0x23, index, vertex, 0x01, 0xF4, 10, 100, 1, 40}, 20, x, 5, 6);
    }
};

// The stored kind depends on the sound's envelope: 9 for sound 2 with its decay of -1, and 10 for
// sound 1. Id 300 lies beyond the bank's two sounds and is treated like a plain sound.
TEST_F(LevelMarkersTest, SoundPointsRegisterTheirSettingsAndFreeThemselves) {
    struct Case {
        uint16_t sound;
        uint8_t kind;
    };
    for (const Case& c : {Case{looped_sound, 9}, Case{plain_sound, 10}, Case{300, 10}}) {
        SCOPED_TRACE(c.sound);
        // Without the reset the points of earlier cases would stay registered, and both the count
        // of 1 and the read of active entry 0 would be wrong.
        call(audspat_reset);
        log_.calls.clear();
        const uint32_t o = sound_point(c.sound);
        EXPECT_EQ(frees_of(o), 1u);
        ASSERT_EQ(recomp::read_u16(rdram(), ps::point_count), 1u);
        const uint32_t p = active_point(0);
        EXPECT_EQ(u32(data_of(o) + 8), p) << "the handle word holds the point";
        EXPECT_EQ(f32(p + pt::x), -100.0f);
        EXPECT_EQ(f32(p + pt::y), 200.0f);
        EXPECT_EQ(f32(p + pt::z), 300.0f);
        EXPECT_EQ(u16(p + pt::sound_id), c.sound);
        EXPECT_EQ(u8(p + pt::flags), c.kind);
        EXPECT_EQ(u8(p + pt::min_volume), 7u);
        EXPECT_EQ(u8(p + pt::volume), 90u);
        EXPECT_EQ(u32(p + pt::range), 3000u);
        EXPECT_EQ(u8(p + pt::falloff), 5u);
        EXPECT_EQ(u8(p + pt::pitch), 110u);
        EXPECT_EQ(u8(p + pt::priority), 60u);
        // The point keeps the address of the handle word, not of the object, so the link runs both
        // ways: the word holds the point and the point knows the word.
        EXPECT_EQ(u32(p + pt::owner), data_of(o) + 8);
    }
}

// The table is filled exactly to its capacity, so the next point finds no free record. The count
// must stay put, the handle must read 0, and the marker is still freed once.
TEST_F(LevelMarkersTest, AFullPointTableClearsTheHandleAndTheObjectStillGoes) {
    for (uint32_t i = 0; i < ps::point_capacity; ++i) {
        sound_point(plain_sound);
    }
    const uint32_t o = sound_point(looped_sound);
    EXPECT_EQ(recomp::read_u16(rdram(), ps::point_count), ps::point_capacity);
    EXPECT_EQ(u32(data_of(o) + 8), 0u);
    EXPECT_EQ(frees_of(o), 1u);
}

// The point's owner still refers to the data of an object that is already freed. The reset drops
// the point without writing through that address, so the old handle value remains in the word.
TEST_F(LevelMarkersTest, TheLevelResetLeavesTheFreedPointsHandleWordAlone) {
    const uint32_t o = sound_point(looped_sound);
    const uint32_t handle = u32(data_of(o) + 8);
    ASSERT_NE(handle, 0u);
    call(audspat_reset);
    EXPECT_EQ(u32(data_of(o) + 8), handle);
    EXPECT_EQ(recomp::read_u16(rdram(), ps::point_count), 0u);
}

// Vertices are three floats, so vertex 1 starts at byte 12. The two spawns of vertex 1 write x as
// 100 and then 200, and the later one stays. Their volumes 50 and 60 are ignored; the 70 comes
// from vertex 0.
TEST_F(LevelMarkersTest, LineVerticesTakeThePositionOfTheLaterAndSettingsOnlyFromVertexZero) {
    const uint32_t a = line_vertex(3, 1, 50, 100);
    const uint32_t b = line_vertex(3, 1, 60, 200, line_too); // same vertex, spawned later
    line_vertex(3, 0, 70, 300);
    EXPECT_EQ(frees_of(a), 1u);
    EXPECT_EQ(frees_of(b), 1u);
    const uint32_t l = line_at(3);
    EXPECT_EQ(f32(l + ln::vertices + 12), 200.0f);
    EXPECT_EQ(f32(l + ln::vertices + 16), 5.0f);
    EXPECT_EQ(f32(l + ln::vertices + 20), 6.0f);
    EXPECT_EQ(f32(l + ln::vertices), 300.0f);
    EXPECT_EQ(u8(l + ln::volume), 70u) << "vertex 0's volume";
    EXPECT_EQ(u8(l + ln::kind), 1u);
    EXPECT_EQ(u32(l + ln::sound_id), 0x0123u);
    EXPECT_EQ(u32(l + ln::range), 500u);
    EXPECT_EQ(u8(l + ln::min_volume), 10u);
    EXPECT_EQ(u8(l + ln::pitch), 100u);
    EXPECT_EQ(u8(l + ln::falloff), 1u);
    EXPECT_EQ(u8(l + ln::priority), 40u);
    // The field keeps the highest vertex index, not the latest: vertex 0 was registered after
    // vertex 1 and the value is still 1.
    EXPECT_EQ(recomp::read_s8(rdram(), l + ln::last_vertex), 1);
    // Out of range: nothing registered, the object freed all the same.
    const uint32_t far = line_vertex(7, 0, 70, 300);
    EXPECT_EQ(frees_of(far), 1u);
}

// The settings are amount, area and vertex. Vertex 4 stores its position at 4 x 12 bytes and
// leaves the amount at 0; vertex 0 then sets it to 33, without lowering the last vertex from 4.
TEST_F(LevelMarkersTest, ReverbVerticesRegisterAndAnAreaPastTheLastRegistersNothing) {
    const uint32_t v = spawn_kind(reverb, {33, 2, 4}, 12, 7, 8, 9);
    EXPECT_EQ(frees_of(v), 1u);
    EXPECT_EQ(f32(area_at(2) + rv::vertices + 12 * 4), 7.0f);
    EXPECT_EQ(u8(area_at(2) + rv::amount), 0u) << "only vertex 0 sets the amount";
    spawn_kind(reverb, {33, 2, 0}, 12, 1, 2, 3);
    EXPECT_EQ(u8(area_at(2) + rv::amount), 33u);
    EXPECT_EQ(recomp::read_s8(rdram(), area_at(2) + rv::last_vertex), 4);

    const uint32_t outside = spawn_kind(reverb, {40, 7, 0}, 12, 1, 2, 3);
    EXPECT_EQ(frees_of(outside), 1u);
    // Checks the whole array, so an amount of 40 written into a wrong but existing area would be
    // caught too.
    for (uint32_t a = 0; a < ps::reverb_count; ++a) {
        SCOPED_TRACE(a);
        EXPECT_EQ(u8(area_at(a) + rv::amount), a == 2 ? 33u : 0u);
    }
}

// The entry byte counts units of 8, and the square is stored: 10 gives 80 x 80 = 6400 and 255
// gives 2040 x 2040 = 4161600. Both values are exact in a float, so plain equality works.
TEST_F(LevelMarkersTest, TheFogChangersReachIsSquared) {
    for (const auto& [reach, squared] :
         {std::pair{uint8_t{10}, 6400.0f}, {uint8_t{0}, 0.0f}, {uint8_t{255}, 4161600.0f}}) {
        SCOPED_TRACE(int{reach});
        EXPECT_EQ(f32(spawn_kind(fog, {reach}) + ob::related), squared);
    }
}

// The comparison is strict: range 40 acts at distance 39 but not at 40. A range of 0 therefore
// cannot act at any distance, and even range 255 does nothing at a distance byte of 255.
TEST_F(LevelMarkersTest, TheSkyControlActsWhileADistanceByteIsBelowItsRange) {
    struct Case {
        uint8_t range, distance;
        bool acts;
    };
    for (const Case& c :
         {Case{0, 0, false}, Case{255, 254, true}, Case{255, 255, false}, Case{40, 39, true}, Case{40, 40, false}}) {
        SCOPED_TRACE(testing::Message() << int{c.range} << " " << int{c.distance});
        log_.calls.clear();
        const uint32_t s = spawn_kind(sky, {3, c.range});
        const uint32_t record = u32(s + ob::interaction);
        EXPECT_EQ(u16(record + ia::flags), 2u);
        EXPECT_EQ(u8(record + ia::kind), 0u);
        EXPECT_EQ(u8(record + ia::radius), c.range);
        // The -1 is a value the control does not write here, so it shows whether the frame changed
        // the word. When it acts, the word takes the control's first setting, 3.
        recomp::write_s32(rdram(), game::data::sky_dome_visible, -1);
        recomp::write_u8(rdram(), record + ia::distance, c.distance);
        frames(s, 1, 1);
        EXPECT_EQ(u8(record + ia::distance), c.distance) << "the distance byte stays";
        EXPECT_EQ(s32(game::data::sky_dome_visible), c.acts ? 3 : -1);
    }
}

// A node without an index gets a slot in the table and has that slot's number written back into
// its spawn entry. A node that already has an index keeps it and is not put in the table, yet it
// still updates the last and previous node words and raises the rebuild flag.
TEST_F(LevelMarkersTest, NodesWithoutAnIndexTakeTheFirstFreeSlotOrTwoHundredFiftyFive) {
    const Bytes unnumbered = {0, ne::none, 255, 255, 255, 255, 0};
    const uint32_t first = spawn_kind(node, unnumbered);
    EXPECT_EQ(u8(u32(first + ob::spawn_entry) + ne::node_index), 0u);
    EXPECT_EQ(call<uint32_t>(ainode_get, 0), first);
    const uint32_t numbered = spawn_kind(node, {0, 9, 255, 255, 255, 255, 0});
    EXPECT_EQ(u8(u32(numbered + ob::spawn_entry) + ne::node_index), 9u);
    EXPECT_EQ(call<uint32_t>(ainode_get, 1), 0u) << "an indexed node is not registered again";
    EXPECT_EQ(call<uint32_t>(ainode_get, 9), 0u);
    EXPECT_EQ(s32(last_node), 9) << "the indexed node still becomes the last";
    EXPECT_EQ(s32(previous_node), 0);
    EXPECT_EQ(s32(rebuild_pending), 1);
    // Cleared so that the check at the end proves the late node raises the flag again, even though
    // it finds no slot.
    recomp::write_s32(rdram(), rebuild_pending, 0);
    frames(numbered, 1, 1); // does nothing
    // Slot 0 still holds the first node, so filling slots 1 to 127 with a non-zero pointer leaves
    // the table full. The next node without an index then gets 255, which also becomes the last
    // node.
    for (uint32_t i = 1; i < 128; ++i) {
        recomp::write_u32(rdram(), node_table + 4 * i, 0x80001000);
    }
    const uint32_t late = spawn_kind(node, unnumbered);
    EXPECT_EQ(u8(u32(late + ob::spawn_entry) + ne::node_index), 255u);
    EXPECT_EQ(s32(last_node), 255);
    EXPECT_EQ(s32(rebuild_pending), 1);
    EXPECT_TRUE(log_.named("free_object").empty());
}

TEST_F(LevelMarkersTest, TheSeaMonsterDoesNothing) {
    const uint32_t m = spawn_kind(monster, {1, 2, 3});
    for (uint32_t i = 0; i < 24; ++i) {
        // The bytes run from 1 to 24, so clearing the data would show up just as a stray write
        // would.
        recomp::write_u8(rdram(), data_of(m) + i, static_cast<uint8_t>(i + 1));
    }
    frames(m, 3, 2);
    for (uint32_t i = 0; i < 24; ++i) {
        EXPECT_EQ(u8(data_of(m) + i), i + 1);
    }
    EXPECT_TRUE(log_.named("free_object").empty());
}

} // namespace

} // namespace level_markers_test
