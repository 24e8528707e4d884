// Butterflies: the mesh built from the templates with texture coordinates masked by the
// texture's size, the texture slot and the second style, the wings written into the
// copy drawn this frame, and the flight: resting, flying to a racer or a node,
// fluttering and leaving, the target dropped beyond twice the home radius, the timers
// of each way a target is found, the random pick between racers, and the way home.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recompiled_funcs.h"
#include "test_support/behaviour_builders.h"
#include "test_support/game_tables.h"
#include "test_support/particle_builders.h"

namespace {

using namespace test_support;
namespace ob = game::records::object;
namespace bd = game::records::butterfly_data;
namespace cm = game::records::creature_mesh;
namespace vtx = game::records::vertex;
namespace tri = game::records::triangle;

constexpr uint32_t butterfly_type = 0;
// The triangle template is eight triangles in 128 bytes, and the vertex template begins right
// after it with six vertices of three 16-bit values.
constexpr uint32_t triangle_template = 0x800DD018, vertex_template = 0x800DD098;
constexpr int16_t wide_texture = 1; // 16 x 8; every other texture 4 x 4
// Distances are compared as squares, so 900 stands for 30 units.
constexpr float leave_distance_sq = 900.0f;
// Vertices 2 and 3, with x at 0, are the body; 0 and 1 are the tips of one wing, 4 and 5 of the
// other. The values differ from each other so that a swapped vertex or axis shows up.
constexpr int16_t template_vertex[6][3] = {{-5, 1, 2}, {-6, 3, 4}, {0, 7, -8}, {0, -9, 10}, {5, 11, 12}, {6, 13, -14}};

// The fixture builds one kind of object with two texture slots and fills in the templates and
// tuning values that the behaviour reads from memory. Tests then either let the flight run from
// its spawn state or use set to start it in a chosen state. The states seen are 0 resting, 1
// seeking home, 2 going home, 3 flying to a target and 4 fluttering around it.
class ButterflyTest : public BehaviourTest {
protected:
    ButterflyTest() {
        ObjectRom rom;
        rom.textures = object_textures();
        TexturePlan wide;
        wide.width = 16;
        wide.height = 8;
        rom.textures.textures_2d[wide_texture] = build_texture(wide);
        // Slot 0 holds a 4 x 4 texture and slot 1 the 16 x 8 one, so the slot chosen can be told
        // from the masks.
        rom.headers.push_back(ObjectHeaderBuilder().behaviour(61).models(4, {0, wide_texture}).build());
        rom.types.push_back(0);
        start(rom);
        use_real_behaviours();
        open_level();
        // The wings' positions come from sines and cosines, which are looked up in these tables.
        game_test::write_trig_tables(rdram(), 32768.0);
        for (uint32_t k = 0; k < 128; k += 2) {
            // Falling values with many low bits set make the masks matter: 32619, written at byte
            // 4, would keep 352 under a mask of 15 x 32 but only 96 under 3 x 32.
            recomp::write_u16(rdram(), triangle_template + k, static_cast<uint16_t>(0x7FFF - 37 * k));
        }
        for (uint32_t v = 0; v < 6; ++v) {
            for (uint32_t k = 0; k < 3; ++k) {
                recomp::write_s16(rdram(), vertex_template + 6 * v + 2 * k, template_vertex[v][k]);
            }
        }
        recomp::write_f32(rdram(), 0x800E67A8, 0.5f); // size factor
        recomp::write_f32(rdram(), 0x800E67AC, 0.5f); // climb rate
        recomp::write_f32(rdram(), 0x800E67B0, 2.0f); // climb, second style
        recomp::write_f32(rdram(), 0x800E67B4, 0.5f); // speed, second style
        recomp::write_f32(rdram(), 0x800E67CC, leave_distance_sq);
        recomp::write_f32(rdram(), 0x800E67D0, 2.0f); // vertical limit
        recomp::write_f32(rdram(), 0x800E67D4, 1.0f); // vertical limit while fluttering
        recomp::write_f32(rdram(), 0x800E67D8, 3.0f); // vertical limit, second style
    }
    // A butterfly at home (0, 0, 0) of radius 100 with this texture slot byte and size.
    uint32_t butterfly(uint8_t slot = 0, uint8_t size = 8) {
        // Home is the origin, so an object's coordinates are also its offset from home, and twice
        // the radius is 200.
        return spawn_kind(butterfly_type, {0, 100, slot, size}, 12, 0, 0, 0);
    }
    uint32_t racer(float x, float z) { return add_touching_racer(x, 0.0f, z, RacerDataBuilder()); }
    // Takes a racer out of every search: a computer racer is no human.
    void retire(uint32_t r) {
        recomp::write_u16(rdram(), racer_record(r) + game::records::racer_data::player_index, 0xFFFF);
    }
    void place(uint32_t o, float x, float y, float z) {
        recomp::write_f32(rdram(), o + ob::x_position, x);
        recomp::write_f32(rdram(), o + ob::y_position, y);
        recomp::write_f32(rdram(), o + ob::z_position, z);
    }
    uint32_t state(uint32_t b) const { return u8(data_of(b) + bd::state); }
    uint32_t target(uint32_t b) const { return u32(data_of(b) + bd::target); }
    uint32_t timer(uint32_t b) const { return u16(data_of(b) + bd::timer); }
    // Forces a state together with its target and timer. The defaults clear both, so nothing is
    // left from earlier frames.
    void set(uint32_t b, uint8_t s, uint32_t t = 0, uint16_t ticks = 0) {
        recomp::write_u8(rdram(), data_of(b) + bd::state, s);
        recomp::write_u32(rdram(), data_of(b) + bd::target, t);
        recomp::write_u16(rdram(), data_of(b) + bd::timer, ticks);
    }
    // The mesh has two vertex copies one after the other in the object's data, and c selects
    // between them.
    uint32_t copy(uint32_t b, uint32_t c) const { return data_of(b) + cm::vertex_copies + cm::copy_size * c; }
    int32_t vx(uint32_t b, uint32_t c, uint32_t v) const { return s16(copy(b, c) + vtx::size * v + vtx::x); }
    int32_t vy(uint32_t b, uint32_t c, uint32_t v) const { return s16(copy(b, c) + vtx::size * v + vtx::y); }
    int32_t vz(uint32_t b, uint32_t c, uint32_t v) const { return s16(copy(b, c) + vtx::size * v + vtx::z); }
};

TEST_F(ButterflyTest, SetUpCopiesTheMeshAndMasksItsTextureCoordinatesByTheTexturesSize) {
    struct Case {
        uint8_t slot;
        int16_t u_mask, v_mask;
    };
    // The mask is (size - 1) x 32 on each axis: a width of 16 gives 480, a height of 8 gives 224
    // and a side of 4 gives 96. Slot byte 2 selects the second style but has no texture of its
    // own.
    for (const Case& c : {Case{1, 15 * 32, 7 * 32}, Case{0, 3 * 32, 3 * 32}, Case{2, 3 * 32, 3 * 32}}) {
        SCOPED_TRACE(int{c.slot});
        const uint32_t b = butterfly(c.slot, 8);
        const uint32_t d = data_of(b);
        EXPECT_EQ(d % 16, 0u);
        EXPECT_EQ(u32(d + cm::texture), u32(u32(b + ob::models) + 4 * (c.slot == 1 ? 1 : 0)))
            << "a slot byte past the header's two slots takes slot 0";
        // A size byte of 8 times the size factor of 0.5.
        EXPECT_EQ(f32(b + ob::scale), 4.0f);
        for (uint32_t t = 0; t < 8; ++t) {
            EXPECT_EQ(u8(d + tri::size * t), u8(triangle_template + tri::size * t)) << "triangle " << t;
            for (uint32_t k = 0; k < 3; ++k) {
                const uint32_t at = tri::size * t + tri::uvs + 4 * k;
                EXPECT_EQ(s16(d + at), recomp::read_s16(rdram(), triangle_template + at) & c.u_mask);
                EXPECT_EQ(s16(d + at + 2), recomp::read_s16(rdram(), triangle_template + at + 2) & c.v_mask);
            }
        }
        for (uint32_t cp = 0; cp < 2; ++cp) {
            for (uint32_t v = 0; v < 6; ++v) {
                EXPECT_EQ(vx(b, cp, v), template_vertex[v][0]);
                EXPECT_EQ(vy(b, cp, v), template_vertex[v][1]);
                EXPECT_EQ(vz(b, cp, v), template_vertex[v][2]);
                for (const uint32_t colour : {vtx::red, vtx::green, vtx::blue, vtx::alpha}) {
                    EXPECT_EQ(u8(copy(b, cp) + vtx::size * v + colour), 255u);
                }
            }
        }
        // Starting at 1 makes the first update switch to copy 0 and write there.
        EXPECT_EQ(u8(d + cm::copy_in_use), 1u);
        EXPECT_EQ(s16(d + bd::flap_speed), 384);
        EXPECT_EQ(state(b), 0u);
    }
}

TEST_F(ButterflyTest, TheWingsAreWrittenIntoTheCopyDrawnThisFrameAndTheOtherKeepsTheLastFrames) {
    struct Case {
        uint8_t slot; // 2: the second style
        int16_t frame_before;
        int32_t frame, shift;
        bool folded; // the first style folds a negative cosine up
    };
    // Each frame is chosen so that its angle has a negative cosine, without which folding could
    // not be seen. Frame 201 shifted by 7 is 25728, about 141 degrees; frame 120 shifted by 8 is
    // 30720, about 169 degrees.
    for (const Case& c : {Case{0, 200, 201, 7, true}, Case{2, 3, 120, 8, false}}) {
        SCOPED_TRACE(int{c.slot});
        const uint32_t b = butterfly(c.slot);
        recomp::write_s16(rdram(), b + ob::animation_frame, c.frame_before);
        frames(b, 1, 1);
        ASSERT_EQ(s16(b + ob::animation_frame), c.frame);
        const uint32_t a = static_cast<uint32_t>(c.frame << c.shift) & 0xFFFF;
        // The expected wing is worked out with the game's own sine and cosine routines, scaled
        // down by the same shift, so rounding agrees exactly.
        const int32_t s = call<int32_t>(static_0_80070A70, a) >> 10;
        int32_t cs = call<int32_t>(coss_s16, a) >> 10;
        ASSERT_LT(cs, 0);
        cs = c.folded ? -cs : cs;
        const int32_t spread = s < 0 ? -s : s;
        EXPECT_EQ(u8(data_of(b) + cm::copy_in_use), 0u);
        for (uint32_t v = 0; v < 6; ++v) {
            SCOPED_TRACE(v);
            const bool tip = v != 2 && v != 3;
            // The sine's size spreads the tips to both sides, negative for vertices 0 and 1 and
            // positive for 4 and 5. Their height is the cosine, while their z and the whole body
            // stay as in the template.
            EXPECT_EQ(vx(b, 0, v), tip ? (v < 2 ? -spread : spread) : template_vertex[v][0]);
            EXPECT_EQ(vy(b, 0, v), tip ? cs : template_vertex[v][1]);
            EXPECT_EQ(vz(b, 0, v), template_vertex[v][2]);
            EXPECT_EQ(vx(b, 1, v), template_vertex[v][0]) << "the other copy still holds the last frame's";
        }
        const int32_t first_tip = vx(b, 0, 4);
        // Jumping ahead by 40 gives the second update another wing angle. It must go into copy 1
        // and leave copy 0 as it was.
        recomp::write_s16(rdram(), b + ob::animation_frame, static_cast<int16_t>(c.frame_before + 40));
        frames(b, 1, 1);
        EXPECT_EQ(u8(data_of(b) + cm::copy_in_use), 1u);
        EXPECT_EQ(vx(b, 0, 4), first_tip);
        EXPECT_NE(vx(b, 1, 4), template_vertex[4][0]);
    }
}

// One butterfly is taken through its whole flight by moving the racer between frames. Each step
// depends on the state left by the one before it, so the order matters.
TEST_F(ButterflyTest, ARacerNearHomeIsFollowedFlutteredAroundAndLeftWhenItGoesFar) {
    const uint32_t b = butterfly();
    const uint32_t r = racer(10.0f, 0.0f);
    frames(b, 1, 1);
    EXPECT_EQ(state(b), 3u);
    EXPECT_EQ(target(b), r);
    EXPECT_EQ(timer(b), 240u);
    EXPECT_EQ(f32(data_of(b) + bd::speed), 0.25f) << "speeding up once it moves";
    frames(b, 1, 1);
    EXPECT_EQ(state(b), 4u) << "within 16 in x and z";
    EXPECT_EQ(s16(data_of(b) + bd::flap_speed), 384 + 16) << "the flaps quicken on the way";
    // At about 50 units the squared distance is near 2500, over the limit of 900, but the racer is
    // still within 200 of home. The butterfly therefore follows it again and does not drop it.
    place(r, 50.0f, 0.0f, 0.0f); // beyond the leave distance
    frames(b, 1, 1);
    EXPECT_EQ(state(b), 3u);
    // Two frames have passed since the timer was set to 240, yet only one tick is gone: the whole
    // flight is not timed.
    EXPECT_EQ(timer(b), 239u);

    place(r, 250.0f, 0.0f, 0.0f); // beyond twice the home radius
    frames(b, 1, 1);
    // At 250 the racer is beyond 200 from home, and no other racer or node exists to take its
    // place.
    EXPECT_EQ(target(b), 0u);
    EXPECT_EQ(state(b), 1u) << "nothing else near home";

    // The old target is still out at 250, so it is dropped and the search finds this racer within
    // the same frame. The timer is started afresh from 240 instead of keeping the 5 given here.
    const uint32_t nearer = racer(30.0f, 0.0f);
    set(b, 3, r, 5);
    frames(b, 1, 1);
    EXPECT_EQ(target(b), nearer);
    EXPECT_EQ(timer(b), 240u);
    // A racer near home is preferred to a node, so this one has to leave the search before the
    // node can be found.
    retire(nearer);
    const uint32_t node = add_object(20.0f, 0.0f, 0.0f, {}, 85);
    set(b, 3, r, 5);
    frames(b, 1, 1);
    EXPECT_EQ(target(b), node) << "else the butterfly node near home";
    EXPECT_EQ(timer(b), 240u);
}

TEST_F(ButterflyTest, EachWayOfFindingATargetSetsItsTimer) {
    struct Case {
        const char* name;
        uint8_t state;
        bool node;
        uint32_t next_state, ticks;
    };
    const Case cases[] = {
        {"resting, a racer", 0, false, 3, 240},           {"resting, a node", 0, true, 3, 240},
        {"seeking home, a racer", 1, false, 3, 120},      {"seeking home, a node", 1, true, 3, 240},
        {"going home looks for nothing", 2, false, 2, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t b = butterfly();
        // The butterfly starts 60 from home, too far to settle there, and 10 from what it may
        // find. That object is 50 from home and so inside the radius of 100.
        place(b, 0.0f, 0.0f, 60.0f);
        const uint32_t found = c.node ? add_object(0.0f, 0.0f, 50.0f, {}, 85) : racer(0.0f, 50.0f);
        set(b, c.state, 0, 7);
        // A racer found on the way home gives 120 ticks, half of what the other finds give. In
        // state 2 there is no search, and the timer stays at 7.
        frames(b, 1, 1);
        EXPECT_EQ(state(b), c.next_state);
        EXPECT_EQ(timer(b), c.ticks);
        EXPECT_EQ(target(b), c.next_state == 3 ? found : 0u);
        if (c.node) {
            // Objects outlive the loop's cases, so what was found must be hidden or the next case
            // would find it too. A node is recognised by its behaviour number, a racer by its
            // player index.
            recomp::write_s16(rdram(), found + ob::behaviour_id, 0);
        } else {
            retire(found);
        }
    }
}

TEST_F(ButterflyTest, WhenTheFlutterTimerRunsOutARacerWithin150IsPickedAtRandom) {
    const uint32_t near = racer(10.0f, 0.0f), far = racer(20.0f, 0.0f);
    for (const uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(seed);
        const uint32_t b = butterfly();
        set(b, 4, near, 1);
        // Replays the two draws in the order the butterfly makes them: which of the two racers,
        // then 0 to 100 for the flap. The seed is written again afterwards, because the replay has
        // used up the generator's state.
        const std::vector<int32_t> draws = replay_random(rdram(), ctx(), seed, {{1, 2}, {0, 100}});
        recomp::write_u32(rdram(), game::data::rng_seed, seed);
        const int16_t flap = static_cast<int16_t>(s16(data_of(b) + bd::flap_speed));
        frames(b, 1, 1);
        EXPECT_EQ(target(b), draws[0] == 1 ? near : far);
        EXPECT_EQ(timer(b), 240u);
        EXPECT_EQ(state(b), 4u) << "both lie within the leave distance";
        // A second draw of 99 or 100 reverses the flapping; any lower one leaves the speed alone.
        EXPECT_EQ(s16(data_of(b) + bd::flap_speed), draws[1] >= 99 ? -flap : flap);
    }
    retire(near);
    retire(far);
    const uint32_t b = butterfly();
    set(b, 4, near, 1);
    // Three ticks against a timer of 1 go past zero, and this must count as run out just as an
    // exact zero does.
    frames(b, 1, 3);
    EXPECT_EQ(target(b), 0u);
    EXPECT_EQ(state(b), 1u) << "nobody within 150";
}

TEST_F(ButterflyTest, FlutteringBeyondTwiceTheRadiusGoesHomeAndNearHomeItSettlesExactly) {
    const uint32_t r = racer(0.0f, 0.0f);
    // The racer can still be given as a target by hand, but the searches skip it. Otherwise the
    // butterflies below, which seek home, would fly to it.
    retire(r);
    const uint32_t b = butterfly();
    // One unit beyond twice the radius of 100. The target itself sits at home, so it is the
    // butterfly's own distance that sends it back.
    place(b, 201.0f, 0.0f, 0.0f);
    set(b, 4, r, 50);
    frames(b, 1, 1);
    EXPECT_EQ(state(b), 2u);

    struct Case {
        float x, y, z;
        bool settles;
    };
    // The first start is 3 units from home (1 + 4 + 4 = 9) and settles; the second is 4 units
    // away, in height alone, and does not.
    for (const Case& c : {Case{1.0f, 2.0f, 2.0f, true}, Case{0.0f, 4.0f, 0.0f, false}}) {
        SCOPED_TRACE(c.y);
        const uint32_t h = butterfly();
        place(h, c.x, c.y, c.z);
        // Some speed is given beforehand so that settling can be seen to clear it.
        recomp::write_f32(rdram(), h + ob::y_velocity, 1.0f);
        set(h, 1);
        frames(h, 1, 1);
        EXPECT_EQ(state(h), c.settles ? 0u : 1u);
        if (c.settles) {
            EXPECT_EQ(f32(h + ob::x_position), 0.0f);
            EXPECT_EQ(f32(h + ob::y_position), 0.0f);
            EXPECT_EQ(f32(h + ob::z_position), 0.0f);
            EXPECT_EQ(f32(h + ob::y_velocity), 0.0f);
            EXPECT_EQ(f32(data_of(h) + bd::speed), 0.0f);
        }
    }
}

} // namespace
