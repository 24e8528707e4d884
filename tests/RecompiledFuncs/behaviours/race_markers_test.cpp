// The time-trial ghost object, character flags and position arrows: the ghost's clock
// and propeller, the flag's portrait choice and quad, and the racer an arrow marks.
#include <cstdint>
#include <map>

#include <gtest/gtest.h>

#include "item_bench.h"

namespace {

using namespace item_bench;
namespace go = game::records::ghost_object;
namespace cf = game::records::character_flag;
namespace fd = game::records::character_flag_data;
namespace att = game::records::attachment_record;

// Runs the ghost, the character flag and the position arrow one at a time and checks the fields
// they leave in their own objects, their data and the racer records. The fixture answers racer
// lookups from a map of slots and lets a test write the race order, so a racer can be missing at
// first and turn up between frames. Both are read when the behaviour runs, so they have to be
// filled in before the frame that depends on them. The tests change game state directly in
// emulated memory between calls of frames.
constexpr uint32_t ghost_kind = 0, flag_kind = 1, arrow_kind = 2;

class RaceMarkersTest : public ItemBench {
protected:
    // The kind constants are indexes into this list, so its order has to stay ghost, flag, arrow.
    // The flag's header scale of 2 enters the expected size of the flag.
    RaceMarkersTest()
        : ItemBench({ObjectHeaderBuilder().behaviour(58), ObjectHeaderBuilder().behaviour(47).scale(2.0f),
                     ObjectHeaderBuilder().behaviour(69)}) {
        // A slot without an entry gives 0, the same answer as for a racer that does not exist yet.
        // The map is searched at call time, so a test may fill it after the object was spawned.
        log_.actions["get_racer_object"] = [this](uint8_t*, recomp_context* c) {
            const auto found = slots.find(recomp::arg<uint32_t>(c, 0));
            recomp::set_result(c, found == slots.end() ? 0u : found->second);
        };
    }
    // The racers in race order.
    void order(const std::vector<uint32_t>& racers) {
        // The list is reached through a pointer in emulated memory, and a null one would send the
        // writes below to a wrong address. Only the given places are written; later entries keep
        // what they held.
        ASSERT_NE(u32(game::data::racers_by_position), 0u);
        for (uint32_t i = 0; i < racers.size(); ++i) {
            recomp::write_u32(rdram(), u32(game::data::racers_by_position) + 4 * i, racers[i]);
        }
    }

    std::map<uint32_t, uint32_t> slots; // racer objects by slot
};

// The countdown holds back only the clock: two frames of 2 ticks leave it at 0, and the same two
// frames after the countdown add 4. The ghost is read and a particle call made in all four frames,
// with the countdown running or not.
TEST_F(RaceMarkersTest, TheGhostClockRunsOnlyOnceTheRaceDoes) {
    const uint32_t ghost = spawn_kind(ghost_kind);
    EXPECT_EQ(u32(ghost + go::own_header), u32(ghost + ob::header));
    recomp::write_s32(rdram(), game::data::race_countdown, 30);
    frames(ghost, 2, 2);
    EXPECT_EQ(s32(ghost + go::elapsed_ticks), 0);
    recomp::write_s32(rdram(), game::data::race_countdown, 0);
    frames(ghost, 2, 2);
    EXPECT_EQ(s32(ghost + go::elapsed_ticks), 4);
    EXPECT_EQ(s16(ghost + ob::animation_frame), 40);
    EXPECT_EQ(log_.named("timetrial_ghost_read").size(), 4u);
    EXPECT_EQ(log_.named("obj_spawn_particle").size(), 4u);
}

TEST_F(RaceMarkersTest, TheGhostsPropellerTurnsOnlyOnHovercraftAndPlaneTracksWithOneAttachment) {
    struct Case {
        const char* name;
        int8_t vehicle;
        int32_t attached;
        bool turns;
    };
    const Case cases[] = {
        {"car", 0, 1, false},         {"hovercraft", 1, 1, true},
        {"plane", 2, 1, true},        {"plane, two attachments", 2, 2, false},
        {"plane, none", 2, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The vehicle is taken from the racer in slot 0, so each case puts a new racer there.
        slots = {{0, racer(0, 0, 0, 0, c.vehicle)}};
        const uint32_t ghost = spawn_kind(ghost_kind);
        // An arrow object merely serves as the attachment. Its own behaviour never runs, as frames
        // is called for the ghost alone, so a change in it comes from the ghost.
        const uint32_t propeller = spawn_kind(arrow_kind);
        const uint32_t record = place(Bytes(att::size, 0));
        recomp::write_u32(rdram(), ghost + ob::attachments, record);
        recomp::write_s32(rdram(), record + att::count, c.attached);
        recomp::write_u32(rdram(), record + att::objects, propeller);
        recomp::write_u8(rdram(), propeller + ob::model_index, 0);
        frames(ghost, 1, 1);
        // One frame of one tick turns the propeller by 0x4000, a quarter turn, and switches its
        // model from 0 to 1. The next frame switches it back to 0, so the two models alternate.
        EXPECT_EQ(u8(propeller + ob::model_index), c.turns ? 1u : 0u);
        EXPECT_EQ(u16(propeller + ob::trans), c.turns ? 0x4000u : 0u);
        if (c.turns) {
            frames(ghost, 1, 1);
            EXPECT_EQ(u8(propeller + ob::model_index), 0u);
        }
    }
}

TEST_F(RaceMarkersTest, AFlagShowsItsSlotsCharacterOnceTheRacerExists) {
    struct Case {
        const char* name;
        int8_t character;
        uint8_t portraits; // the header's model count
        int32_t shown;
    };
    // A character indexes the portraits only if it is from 0 up to 9 and below the model count;
    // otherwise portrait 0 is shown. So 10 falls back with ten portraits, and 5 does with four.
    const Case cases[] = {
        {"character 3", 3, 10, 3},
        {"character 10", 10, 10, 0},
        {"a negative character", -1, 10, 0},
        {"past the texture array", 5, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        slots.clear();
        // Size 4 (raised to 10), yaw 2 x 1024, slot 1.
        const uint32_t flag = spawn_kind(flag_kind, {0, 0, 0, 4, 0, 2, 0, 1});
        EXPECT_EQ(f32(flag + ob::scale), 10.0f / 64.0f * 2.0f);
        EXPECT_EQ(u16(flag + ob::trans), 2048u);
        // The count is lowered in the header while the array below keeps ten valid pointers.
        // Character 5 would therefore find a texture, and only the check against the count turns
        // it into 0.
        recomp::write_u8(rdram(), u32(flag + ob::header) + game::records::object_header::model_count, c.portraits);
        const uint32_t textures = place(Bytes(0x100, 0));
        const uint32_t portrait_array = place(Bytes(40, 0));
        recomp::write_u32(rdram(), flag + ob::models, portrait_array);
        for (uint32_t i = 0; i < 10; ++i) {
            recomp::write_u32(rdram(), portrait_array + 4 * i, textures + 0x10 * i);
            // Each portrait gets its own width, 16 + i, so the texture coordinates also tell which
            // portrait was measured.
            recomp::write_u8(rdram(), textures + 0x10 * i, static_cast<uint8_t>(16 + i)); // width
            recomp::write_u8(rdram(), textures + 0x10 * i + 1, 8);                        // height
        }
        frames(flag, 2, 1); // no racer in slot 1 yet
        // -1 marks a flag that is not built yet. It has to stay so while the slot is empty, or the
        // racer would not be picked up later.
        EXPECT_EQ(s32(flag + cf::character), -1);
        EXPECT_EQ(u32(data_of(flag) + fd::texture), 0u);

        const uint32_t r = racer(0, 0, 0);
        set_racer_byte(r, rd::character_id, static_cast<uint8_t>(c.character));
        slots[1] = r;
        frames(flag, 1, 1);
        EXPECT_EQ(s32(flag + cf::character), c.shown);
        const uint32_t data = data_of(flag);
        EXPECT_EQ(u32(data + fd::vertices), 0x800DCEF0u);
        EXPECT_EQ(u32(data + fd::texture), textures + 0x10 * static_cast<uint32_t>(c.shown));
        // The coordinates reach the last texel, width or height less one, in units of 1/32 texel.
        // Character 3 has width 19, so u is 18 x 32 = 576, and v is 7 x 32 = 224.
        const int16_t u = static_cast<int16_t>((15 + c.shown) * 32), v = 7 * 32;
        const struct {
            uint8_t vertices[3];
            int16_t uvs[6];
        } triangles[2] = {{{0, 1, 3}, {0, 0, u, 0, 0, v}}, {{1, 2, 3}, {u, 0, u, v, 0, v}}};
        for (uint32_t t = 0; t < 2; ++t) {
            // A triangle takes 16 bytes: a flag byte, three vertex indexes, then three u, v pairs
            // as 16-bit values from offset 4. The two triangles share the edge between vertices 1
            // and 3 and make up the quad.
            const uint32_t at = data + 16 * t;
            EXPECT_EQ(u8(at), 0x40u) << t;
            for (uint32_t k = 0; k < 3; ++k) {
                EXPECT_EQ(u8(at + 1 + k), triangles[t].vertices[k]) << t;
            }
            for (uint32_t k = 0; k < 6; ++k) {
                EXPECT_EQ(s16(at + 4 + 2 * k), triangles[t].uvs[k]) << t << " " << k;
            }
        }
        // Built once: a later character change is not shown.
        set_racer_byte(r, rd::character_id, 7);
        frames(flag, 1, 1);
        EXPECT_EQ(s32(flag + cf::character), c.shown);
    }
}

// Place 0 holds a human, place 1 a computer racer, and 2 and -1 lie outside the two places filled.
// Only place 1 shows the arrow and records it in the racer.
TEST_F(RaceMarkersTest, AnArrowMarksOnlyAComputerRacerAtItsPosition) {
    const uint32_t human = racer(0, 0, 0, 0);
    const uint32_t computer = racer(0, 0, 0, -1);
    order({human, computer});
    struct Case {
        int32_t position;
        bool shown;
    };
    for (const Case& c : {Case{0, false}, Case{1, true}, Case{2, false}, Case{-1, false}}) {
        SCOPED_TRACE(c.position);
        // The racer is shared by all cases, so the arrow stored by the shown case is cleared
        // before the next one.
        recomp::write_u32(rdram(), racer_record(computer) + rd::place_object, 0);
        const uint32_t arrow = spawn_kind(arrow_kind);
        EXPECT_NE(u16(arrow + ob::flags) & ob::flag_hidden, 0u);
        recomp::write_s32(rdram(), arrow + game::records::position_arrow::position, c.position);
        frames(arrow, 1, 1);
        EXPECT_EQ((u16(arrow + ob::flags) & ob::flag_hidden) == 0, c.shown);
        EXPECT_EQ(u32(racer_record(computer) + rd::place_object), c.shown ? arrow : 0u);
        // The frame follows the position even for a hidden arrow: 2 gives 254 and -1 gives -127.
        EXPECT_EQ(s16(arrow + ob::animation_frame), static_cast<int16_t>(c.position * 127));
        if (c.shown) {
            frames(arrow, 1, 1); // hidden again each frame before it looks
            EXPECT_EQ(u16(arrow + ob::flags) & ob::flag_hidden, 0u);
        }
    }
}

} // namespace
