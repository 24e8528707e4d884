// Animated actors: their start from the first node, the playback's start, effects,
// animation, travel, waits and path ends, and the path set-up that places an actor
// without advancing it, on paths of nodes built by the test.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cutscene_fixture.h"
#include "recompiled_funcs.h"
#include "test_support/game_tables.h"

namespace {

using namespace cutscene_test;
namespace tf = game::records::obj_transform;
namespace hdr = game::records::object_header;
namespace om = game::records::object_model;
using game_test::Call;

constexpr uint32_t init_speed_unit = 0x800E5BF8;
constexpr uint32_t travel_speed_unit = 0x800E5C10;
constexpr uint32_t first_path_step = 0x800E5C08;
constexpr uint32_t spline_scratch = 0x807E0000;
// The colours, asset 14, start here and the fog presets, asset 13, start 0x100 further on.
constexpr uint32_t misc_tables = 0x807E1000;

class ActorTest : public CutsceneTest {
protected:
    ActorTest() {
        game_test::write_trig_tables(rdram(), 32768.0);
        recomp::write_s32(rdram(), tv_type, 1); // NTSC: no 50 Hz scaling
        // With both speed units at 1.0, a node's speed reads directly as units a tick, which keeps
        // the numbers in the tests plain.
        recomp::write_f64(rdram(), init_speed_unit, 1.0);
        recomp::write_f64(rdram(), travel_speed_unit, 1.0);
        recomp::write_f32(rdram(), first_path_step, 0.1f);
        // A level of no segments whose bounds take every move.
        constexpr uint32_t level = 0x807D0000;
        recomp::write_u32(rdram(), game::data::current_level_model, level);
        for (uint32_t k = 0; k < 6; ++k) {
            // The bounds alternate between lower and upper, so even positions take -30000 and odd
            // ones 30000.
            recomp::write_s16(rdram(), level + game::records::level_model::bounds + 2 * k, k % 2 == 0 ? -30000 : 30000);
        }
        set_cutscene(0);
    }

    // A path of nodes of sequence 0 at these x positions (y, z 0), each from `base`,
    // the node list rebuilt, and an actor started from the first node.
    uint32_t path(const std::vector<int16_t>& xs, AnimNodeEntry base = {}, const AnimNodeEntry* last = nullptr) {
        // Only the test's own list is emptied. The nodes of an earlier path stay in the game, so a
        // test that builds several paths gives each its own sequence.
        nodes_.clear();
        for (size_t i = 0; i < xs.size(); ++i) {
            // The entry in last replaces base for the final node only, for instance to give the
            // path a loop; the position and the order are set here either way.
            AnimNodeEntry e = (last != nullptr && i + 1 == xs.size()) ? *last : base;
            e.x = xs[i], e.order = static_cast<int8_t>(i);
            nodes_.push_back(add_node(e));
        }
        // The list is rebuilt before the actor starts, so that the playback finds the path's nodes
        // in order.
        rebuild();
        const uint32_t actor = add_actor(nodes_[0]);
        call(obj_init_animobject, nodes_[0], actor);
        return actor;
    }
    // The result is 1 when a waiting actor hides itself and 0 in the other cases tested here.
    int32_t frame(uint32_t actor, int32_t rate = 1) { return call<int32_t>(func_8001F460, actor, rate, 0); }
    // The timers are signed: -1 stands for waiting for a trigger or holding for ever.
    int16_t field16(uint32_t actor, uint32_t f) const { return static_cast<int16_t>(s16(state(actor) + f)); }
    // catmull_rom_interpolation over these four values.
    float spline(const std::array<float, 4>& p, float t) {
        // Expected positions come from the game's own interpolation, so tests can compare floats
        // exactly instead of within a tolerance.
        for (uint32_t k = 0; k < 4; ++k) {
            recomp::write_f32(rdram(), spline_scratch + 4 * k, p[k]);
        }
        return call<float>(catmull_rom_interpolation, spline_scratch, 0, t);
    }

    std::vector<uint32_t> nodes_;
};

TEST_F(ActorTest, AnActorStartsFromItsFirstNode) {
    recomp::write_f32(rdram(), actor_header + hdr::scale, 2.0f);
    struct Case {
        const char* name;
        uint8_t scale;
        int8_t anchor;
        float actor_scale;
        uint32_t racer;
    };
    // The node's scale counts in 64ths of the header's, which is 2.0 here: 32 gives 32 / 64 x 2 =
    // 1.0 and 64 gives 2.0. A scale of 0 counts as 1, giving 2 / 64 = 0.03125, so an actor does
    // not shrink to nothing.
    for (const Case& c : {Case{"half scale, racer slot 4", 32, 5, 1.0f, 4},
                          Case{"scale 0, racer slot 3", 0, 12, 0.03125f, 3}, Case{"no anchor", 64, 1, 2.0f, 0}}) {
        SCOPED_TRACE(c.name);
        AnimNodeEntry e;
        e.x = 7, e.scale = c.scale, e.anchor = c.anchor, e.speed = -2, e.start_delay = 5, e.wait = 9, e.anim = 3;
        e.anim_frame = 4, e.anim_speed = 6, e.sequence = 2, e.cutscene = 1, e.sound = 8, e.fade = 2;
        const uint32_t n = add_node(e);
        recomp::write_s16(rdram(), n + tf::y_rotation, 0x1200);
        const uint32_t actor = add_actor();
        const uint32_t s = state(actor);
        recomp::write_s8(rdram(), s + st::emitter_flags, 6);
        // A leftover position on the path, which the start has to put back to 0. Tests that need
        // another fraction must therefore set it after the start.
        recomp::write_f32(rdram(), s + st::path_t, 0.5f);
        call(obj_init_animobject, n, actor);
        EXPECT_EQ(f32(actor + tf::scale), c.actor_scale);
        EXPECT_EQ(u32(actor + obj::related), c.racer);
        EXPECT_EQ(f32(actor + tf::x_position), 7.0f);
        EXPECT_EQ(s16(actor + tf::y_rotation), 0x1200);
        EXPECT_EQ(f32(s + st::move_speed), -2.0f); // a negative first speed: straight to the end
        EXPECT_EQ(s16(s + st::start_delay), 5);
        EXPECT_EQ(s16(s + st::wait_timer), 9);
        EXPECT_EQ(s16(s + st::sequence), 2);
        EXPECT_EQ(recomp::read_s8(rdram(), actor + obj::animation_index), 3);
        EXPECT_EQ(s16(actor + obj::animation_frame), 4);
        EXPECT_EQ(f32(s + st::anim_rate), 6.0f);
        EXPECT_EQ(recomp::read_s8(rdram(), s + st::emitter_flags), 6); // -1 keeps them
        EXPECT_EQ(u8(s + st::sound_id), 8u);
        EXPECT_EQ(u8(s + st::opacity), 255u);
        EXPECT_EQ(f32(s + st::path_t), 0.0f);
        EXPECT_EQ(u32(s + st::start_node), n);
        EXPECT_EQ(u8(s + st::started), 0u);
    }
}

// With the rate held at 8, the delay of 20 goes to 12, then 4, then below 0. The actor becomes
// visible and starts within that third frame. Without the limit, the first frame of 20 ticks would
// have used up the delay at once.
TEST_F(ActorTest, ARateAbove8CountsAs8AndWaitingActorsMayHide) {
    AnimNodeEntry e;
    e.start_delay = 20;
    const uint32_t actor = path({0, 100}, e);
    EXPECT_EQ(frame(actor, 20), 0);
    EXPECT_EQ(field16(actor, st::start_delay), 12);
    // Set only after the first frame, so the first result shows a waiting actor without the flag
    // and the second one with it.
    recomp::write_s8(rdram(), state(actor) + st::hide_when_idle, 1);
    EXPECT_EQ(frame(actor, 20), 1);
    EXPECT_NE(u16(actor + obj::flags) & obj::flag_hidden, 0u);
    EXPECT_EQ(u8(state(actor) + st::opacity), 0u);
    EXPECT_EQ(frame(actor, 20), 0); // the delay has run out: the actor starts
    EXPECT_EQ(u8(state(actor) + st::started), 1u);
    EXPECT_EQ(u16(actor + obj::flags) & obj::flag_hidden, 0u);
}

TEST_F(ActorTest, ATriggerStartsAWaitingActor) {
    AnimNodeEntry e;
    // A delay of -1 does not count down; the actor waits for its sequence to be called or for a
    // button.
    e.start_delay = -1, e.sequence = 5;
    const uint32_t actor = path({0, 100}, e);
    EXPECT_EQ(field16(actor, st::start_delay), -1);
    call(func_80021400, 0x105); // only the low 8 bits name the sequence
    // The trigger does not start the actor itself. It replaces the -1 with a delay of one tick,
    // and the playback does the rest.
    EXPECT_EQ(field16(actor, st::start_delay), 1);

    // START (bit 2 of the node's buttons) pressed on any controller starts one too.
    e.sequence = 6, e.start_buttons = 4;
    // Sequence 6 keeps this path apart from the nodes of sequence 5, which are still in the list.
    const uint32_t by_button = path({0, 100}, e);
    EXPECT_EQ(frame(by_button), 0);
    EXPECT_EQ(u8(state(by_button) + st::started), 0u);
    recomp::write_u16(rdram(), game::data::buttons_pressed, 0x1000);
    EXPECT_EQ(frame(by_button), 0);
    EXPECT_EQ(u8(state(by_button) + st::started), 1u);
}

// A wait of -1 holds the actor where it is. A wait of 10 at rate 2 leaves 8 and goes on waiting. A
// wait of 3 at rate 3 runs out, so the actor returns to its node at x 50, hidden, with result 1. A
// wait of 3 at rate 4 lands on -1, which would mean holding for ever, so it is stored as -2 and
// counts as run out.
TEST_F(ActorTest, ThePathEndWaitsThenRestartsOrHolds) {
    struct Case {
        const char* name;
        int16_t wait;
        int32_t rate;
        bool in_list; // false: the actor's sequence has left the node list
        int32_t result;
        int16_t left;
        float x;
    };
    for (const Case& c :
         {Case{"hold for ever", -1, 1, true, 0, -1, 1.0f}, Case{"still waiting", 10, 2, true, 0, 8, 1.0f},
          Case{"runs out: restart", 3, 3, true, 1, -1, 50.0f},
          Case{"lands on -1: no hold for ever", 3, 4, false, 1, -2, 1.0f}}) {
        SCOPED_TRACE(c.name);
        AnimNodeEntry e;
        // The length of the node list grows with each case, so it gives a sequence number that no
        // earlier case has used.
        e.sequence = static_cast<int8_t>(listed().size()), e.x = 50;
        const uint32_t n = add_node(e);
        rebuild();
        const uint32_t actor = add_actor(n);
        call(obj_init_animobject, n, actor);
        // The actor stands away from its node at x 50, so a restart shows in its position.
        recomp::write_f32(rdram(), actor + tf::x_position, 1.0f);
        recomp::write_s16(rdram(), state(actor) + st::wait_timer, c.wait);
        if (!c.in_list) {
            // No node has sequence 99, so there is nothing to restart from: the actor hides but
            // keeps its x of 1.
            recomp::write_s16(rdram(), state(actor) + st::sequence, 99);
        }
        EXPECT_EQ(call<int32_t>(func_800214E4, actor, c.rate), c.result);
        EXPECT_EQ(field16(actor, st::wait_timer), c.left);
        EXPECT_EQ(f32(actor + tf::x_position), c.x);
        EXPECT_EQ((u16(actor + obj::flags) & obj::flag_hidden) != 0, c.result == 1);
    }
}

TEST_F(ActorTest, AFadeOutAtOnceHidesTheActorOnArrival) {
    AnimNodeEntry e;
    e.fade = 3;
    const uint32_t actor = path({0, 100}, e);
    // The result stays 0 although the actor is now hidden, unlike that of a waiting actor that
    // hides, which is 1.
    EXPECT_EQ(frame(actor), 0);
    EXPECT_EQ(u8(state(actor) + st::opacity), 0u);
    EXPECT_NE(u16(actor + obj::flags) & obj::flag_hidden, 0u);
}

TEST_F(ActorTest, TransitionsAndFogPresetsStartOnceFromTheNodeReached) {
    // Misc asset 14: colours (red, green, blue); 13: fog presets (near - 900, far - 900,
    // red, green, blue).
    for (uint32_t k = 0; k < 6; ++k) {
        // The colours become the bytes 10 to 15 and the fog presets 20 to 25, so each byte in the
        // results can be traced to its place.
        recomp::write_u8(rdram(), misc_tables + k, static_cast<uint8_t>(10 + k));
        recomp::write_u8(rdram(), misc_tables + 0x100 + k, static_cast<uint8_t>(20 + k));
    }
    log_.actions["get_misc_asset"] = [](uint8_t*, recomp_context* ctx) {
        recomp::set_result(ctx, recomp::arg<uint32_t>(ctx, 0) == 14 ? misc_tables : misc_tables + 0x100);
    };
    std::vector<uint32_t> descriptors;
    log_.actions["transition_begin"] = [&descriptors](uint8_t* rdram, recomp_context* ctx) {
        // The log keeps only the descriptor's address, so its two words are read while the call is
        // running, before the memory can be used again.
        const uint32_t d = recomp::arg<uint32_t>(ctx, 0);
        descriptors.push_back(recomp::read_u32(rdram, d));
        descriptors.push_back(recomp::read_u32(rdram, d + 4));
    };
    struct Case {
        const char* name;
        int8_t transition;
        bool fading_out;
        std::vector<uint32_t> descriptors;
        std::vector<std::vector<uint32_t>> fog;
    };
    // Durations: normalise_time(6) x 3 = 18 ticks.
    for (const Case& c :
         {Case{"fog preset 8", 8, false, {}, {{0, 22, 23, 24, 920, 921, 18}}},
          Case{"fade 5", 5, false, {0x050D0E0F, 0x0012FFFF}, {}}, Case{"fade 5 during a fade-out", 5, true, {}, {}},
          Case{"bit 7 starts during a fade-out", static_cast<int8_t>(0x85), true, {0x850D0E0F, 0x00120000}, {}},
          Case{"white flash", 6, false, {0x40FFFFFF, 0x00070003}, {}}}) {
        SCOPED_TRACE(c.name);
        log_.calls.clear();
        descriptors.clear();
        AnimNodeEntry e;
        // Colour 1 is the second group of three bytes: 13, 14, 15, or 0D0E0F after the kind in the
        // first word. The duration of 18 is the 0x0012 in the upper half of the second word. The
        // white flash uses neither: its colour is FFFFFF and its duration half holds 7. Fog preset
        // 8 is the first entry, so its distances are 20 + 900 and 21 + 900 and its colour is 22,
        // 23, 24.
        e.transition = c.transition, e.transition_time = 3, e.colour = 1;
        e.sequence = static_cast<int8_t>(listed().size());
        const uint32_t actor = path({0, 100}, e);
        // Ticks left on a running transition stand for the fade-out. Kind 5 must give way to it,
        // while 0x85, the same kind with bit 7 set, starts anyway.
        recomp::write_u16(rdram(), game::data::transition_remaining, c.fading_out ? 5 : 0);
        frame(actor);
        frame(actor); // started once only
        EXPECT_EQ(descriptors, c.descriptors);
        std::vector<std::vector<uint32_t>> fog;
        for (const Call& f : log_.named("slowly_change_fog")) {
            fog.push_back(f.args);
        }
        EXPECT_EQ(fog, c.fog);
        // The kind is cleared to -1, read here as 255, also when a fade-out kept it from starting.
        // Such a transition is dropped, not put off until later.
        EXPECT_EQ(u8(state(actor) + st::transition_kind), 255u);
    }
}

TEST_F(ActorTest, AnAnimationPlayedOnceRestsBeforeItsLastFrame) {
    const uint32_t actor = path({0});
    const uint32_t model = model_of(actor);
    recomp::write_s16(rdram(), model + om::animation_count, 1);
    recomp::write_u32(rdram(), model + om::animations, 0x807E2000);
    recomp::write_u32(rdram(), 0x807E2000 + game::records::model_animation::keyframes, 5);
    const uint32_t s = state(actor);
    recomp::write_s8(rdram(), actor + obj::animation_index, 0);
    recomp::write_u8(rdram(), s + st::anim_mode, 2);
    // One tick at this rate goes well past the end of the animation, so a single frame is enough
    // to show the limit.
    recomp::write_f32(rdram(), s + st::anim_rate, 100.0f);
    // Marking the actor as started lets the frame go straight to the animation, without the start
    // replacing the values set here.
    recomp::write_u8(rdram(), s + st::started, 1);
    EXPECT_EQ(call<int32_t>(func_8001F460, actor, 1, actor), 0);
    EXPECT_EQ(f32(s + st::anim_pos), 63.0f); // (5 - 1) x 16 - 1
    EXPECT_EQ(s16(actor + obj::animation_frame), 63);
}

// Speed 10 units a tick from each node: the actor travels the 100 units to the second
// node, stops there (the path has no loop) and holds.
TEST_F(ActorTest, ATwoNodePathEndsAtItsSecondNode) {
    AnimNodeEntry e;
    e.speed = 10;
    const uint32_t actor = path({0, 100}, e);
    float previous = 0.0f;
    // Thirty ticks at speed 10 would cover 300 units, three times the path, so most of the frames
    // test the hold at the end.
    for (int k = 0; k < 30; ++k) {
        EXPECT_EQ(frame(actor), 0);
        const float x = f32(actor + tf::x_position);
        EXPECT_GE(x, previous);
        previous = x;
    }
    EXPECT_NEAR(f32(actor + tf::x_position), 100.0f, 1e-3f);
    // The segment counts from 0, so 1 is the second node.
    EXPECT_EQ(field16(actor, st::segment), 1);
}

// The travel's scale divides by the header scale of the node list's first node, also
// when that node belongs to another sequence than the actor's: one frame of travel along
// sequence 1 from its start, with the list's first node (of sequence 0) under a header
// of scale 1 and of scale 2.
TEST_F(ActorTest, TheTravelScaleDividesByTheListsFirstNodeHeaderScale) {
    constexpr uint32_t large_node_header = 0x807F0200;
    recomp::write_f32(rdram(), large_node_header + hdr::scale, 2.0f);
    // The actor's own header scale: divided by a first header of 1 it gives 3.0, and by one of 2
    // it gives 1.5.
    recomp::write_f32(rdram(), actor_header + hdr::scale, 3.0f);
    AnimNodeEntry e;
    e.speed = 10;
    e.sequence = 1;
    for (const int16_t x : {0, 100, 200}) {
        e.x = x, e.order = static_cast<int8_t>(x / 100);
        nodes_.push_back(add_node(e));
    }
    AnimNodeEntry other;
    other.x = 5000;
    const uint32_t listed_first = add_node(other);
    rebuild();
    // The comparison rests on this: the node of sequence 0 was added last, yet it has to head the
    // sorted list, or changing its header would prove nothing.
    ASSERT_EQ(node_list().front(), listed_first);
    const uint32_t actor = add_actor(nodes_[0]);
    const auto travelled_scale = [&](uint32_t first_header) {
        recomp::write_u32(rdram(), listed_first + obj::header, first_header);
        // Starting the actor again resets its playback, so the two runs differ in the header scale
        // alone.
        call(obj_init_animobject, nodes_[0], actor);
        for (uint32_t k = 0; k < 3; ++k) {
            recomp::write_f32(rdram(), actor + tf::x_position + 4 * k, 0.0f); // on the sequence's first node
        }
        EXPECT_EQ(frame(actor), 0);
        EXPECT_GT(f32(actor + tf::x_position), 0.0f); // it travelled
        return f32(actor + tf::scale);
    };
    const float plain = travelled_scale(node_header);
    EXPECT_NEAR(plain, 3.0f, 1e-4f);
    // Halving a float is exact, so this can ask for equality where the check above needs a
    // tolerance.
    EXPECT_EQ(travelled_scale(large_node_header), plain * 0.5f);
}

TEST_F(ActorTest, ANegativeNodeSpeedKeepsThePreviousOne) {
    AnimNodeEntry e;
    e.speed = 10;
    AnimNodeEntry keep = e;
    keep.speed = -1;
    for (const int16_t x : {0, 100, 200}) {
        // Only the middle node has the speed of -1; the ones around it keep 10.
        AnimNodeEntry n = x == 100 ? keep : e;
        n.x = x, n.order = static_cast<int8_t>(x / 100);
        nodes_.push_back(add_node(n));
    }
    rebuild();
    const uint32_t actor = add_actor(nodes_[0]);
    call(obj_init_animobject, nodes_[0], actor);
    // Fifteen ticks at speed 10 make about 150 units: past the middle node at 100 and short of the
    // last at 200. The actor is then on the segment whose node gives no speed of its own, and must
    // still move at 10.
    for (int k = 0; k < 15; ++k) {
        frame(actor);
    }
    EXPECT_EQ(field16(actor, st::segment), 1);
    EXPECT_EQ(f32(state(actor) + st::segment_speed), 10.0f);
    EXPECT_EQ(f32(state(actor) + st::move_speed), 10.0f);
}

// The set-up evaluates the window from element 0 at the actor's fraction: with loop_to 0
// the point before node 0 is the last node; a path looping onto count - 2 reads only its
// own nodes past its end.
TEST_F(ActorTest, LoopingPathsTakeTheirControlPointsFromTheirOwnNodes) {
    AnimNodeEntry last;
    last.loop_to = 0;
    const uint32_t actor = path({0, 100, 300}, {}, &last);
    // Set after path(), whose start puts the fraction back to 0.
    recomp::write_f32(rdram(), state(actor) + st::path_t, 0.5f);
    EXPECT_EQ(call<int32_t>(func_80021600, 0), 0);
    // The window runs from the last node, 300, over 0 and 100 to 300. The actor is half way
    // between the two middle points.
    EXPECT_EQ(f32(actor + tf::x_position), spline({300, 0, 100, 300}, 0.5f));

    // Nodes 0-3 of sequence 1, the last looping onto 2, then a far node of sequence 2.
    nodes_.clear();
    AnimNodeEntry e;
    e.sequence = 1;
    for (const int16_t x : {0, 10, 20, 40}) {
        // The orders come out as 0, 1, 2 and 4. They only sort the nodes, so the gap does no harm:
        // the last node is still the fourth, and its loop onto 2 names the node at x 20.
        e.x = x, e.order = static_cast<int8_t>(x / 10), e.loop_to = static_cast<int8_t>(x == 40 ? 2 : -1);
        nodes_.push_back(add_node(e));
    }
    AnimNodeEntry far;
    // This node follows sequence 1 in the list. A window that read on past the end of its own
    // sequence would take in the 10000, and the result would be far off.
    far.sequence = 2, far.x = 10000;
    add_node(far);
    rebuild();
    const uint32_t looping = add_actor(nodes_[0]);
    call(obj_init_animobject, nodes_[0], looping);
    // Segment 4 is one past the last of the four nodes. The window starts one before it, at node 3
    // with x 40, then goes on round the loop: 20, 40, 20.
    recomp::write_s16(rdram(), state(looping) + st::segment, 4);
    recomp::write_f32(rdram(), state(looping) + st::path_t, 0.5f);
    EXPECT_EQ(call<int32_t>(func_80021600, 1), 0);
    EXPECT_EQ(f32(looping + tf::x_position), spline({40, 20, 40, 20}, 0.5f));
}

TEST_F(ActorTest, TheSetUpPlacesAFreshActorOnItsFirstNode) {
    struct Case {
        const char* name;
        uint8_t rotation_mode;
        int16_t yaw, pitch;
    };
    // The yaw of travel along +x is turned by half a turn. The cast wraps the difference back into
    // the 16 bits of an angle.
    const int16_t along_yaw = static_cast<int16_t>(call<int32_t>(arctan2_f, 100.0f, 0.0f) - 0x8000);
    const int16_t along_pitch = static_cast<int16_t>(call<int32_t>(arctan2_f, 0.0f, 100.0f));
    for (const Case& c : {Case{"node angles", 0, 0x1100, 0x0200}, Case{"along the path", 2, along_yaw, along_pitch},
                          Case{"facing a missing actor", 3, 0x0700, 0x0300}}) {
        SCOPED_TRACE(c.name);
        nodes_.clear();
        AnimNodeEntry e;
        // Sequences 20, 22 and 23 keep the three paths apart, and no actor plays sequence 40, so
        // mode 3 has nothing to face.
        e.sequence = static_cast<int8_t>(20 + c.rotation_mode), e.rotation_mode = c.rotation_mode, e.face_sequence = 40;
        e.y = 5;
        for (const int16_t x : {0, 100}) {
            e.x = x, e.order = static_cast<int8_t>(x / 100);
            const uint32_t n = add_node(e);
            recomp::write_s16(rdram(), n + tf::y_rotation, 0x1100);
            recomp::write_s16(rdram(), n + tf::x_rotation, 0x0200);
            nodes_.push_back(n);
        }
        rebuild();
        const uint32_t actor = add_actor(nodes_[0]);
        call(obj_init_animobject, nodes_[0], actor);
        // These angles differ from those of the nodes and are set after the start, so the result
        // shows where each mode takes its angles from. Mode 0 overwrites them with the node's,
        // mode 2 with the direction of the path, and mode 3 leaves them alone when its target is
        // missing.
        recomp::write_s16(rdram(), actor + tf::y_rotation, 0x0700);
        recomp::write_s16(rdram(), actor + tf::x_rotation, 0x0300);
        EXPECT_EQ(call<int32_t>(func_80021600, e.sequence), 0);
        // A fresh actor is at fraction 0 of its first segment, so the curve passes exactly through
        // the first node, height 5 included.
        EXPECT_EQ(position(actor), (std::vector<float>{0.0f, 5.0f, 0.0f}));
        EXPECT_EQ(f32(actor + tf::scale), 1.0f);
        EXPECT_EQ(s16(actor + tf::y_rotation), c.yaw);
        EXPECT_EQ(s16(actor + tf::x_rotation), c.pitch);
    }
}

TEST_F(ActorTest, TheSetUpPlacesNothingWithoutAPathOrAnActor) {
    AnimNodeEntry e;
    e.sequence = 3, e.x = 40;
    const uint32_t lone = add_node(e);
    // Sequence 4 gets two nodes, enough for a path, so only the missing actor can make its set-up
    // fail.
    e.sequence = 4;
    add_node(e);
    e.order = 1;
    add_node(e);
    rebuild();
    const uint32_t actor = add_actor(lone);
    // The actor stands away from its node at x 40, so an unwanted placement would show.
    recomp::write_f32(rdram(), actor + tf::x_position, 1.0f);
    EXPECT_EQ(call<int32_t>(func_80021600, 3), 1); // a single node
    EXPECT_EQ(f32(actor + tf::x_position), 1.0f);
    EXPECT_EQ(call<int32_t>(func_80021600, 4), 1); // no actor yet
    EXPECT_EQ(call<int32_t>(func_80021600, 7), 1); // no such sequence
    // The set-up must also report failure while the cutscene number is -1.
    set_cutscene(-1);
    EXPECT_EQ(call<int32_t>(func_80021600, 4), 1);
}

} // namespace
