// Drawing one object: the deferred-list queue, the draw order of the object list,
// render_object and its per-draw changes (a racer's level of detail, fade, face frame
// and drawing offset).
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "object_draw_fixture.h"

namespace {

using namespace draw_test;
using test_support::ObjectHeaderBuilder;
namespace tb = game::records::triangle_batch;
namespace om = game::records::object_model;
namespace d = game::data;

// ---- Deferred lists ---------------------------------------------------------------------

class DeferredListTest : public DrawTest {
protected:
    // A deferred list of `k` commands between a begin and an end.
    void deferred(uint32_t k, uint32_t tag) {
        // The begin call takes the address of the display-list cursor and writes one placeholder
        // command there. The end call later turns that command into a jump. Once nine lists are
        // queued, it writes nothing.
        call(func_80012C98, d::draw_gfx);
        for (uint32_t i = 0; i < k; ++i) {
            game::gfx::append(rdram(), d::draw_gfx, 0xFA000000, tag + i);
        }
        // The end call appends the end command and patches the placeholder to jump just past it,
        // so a run through the buffer skips the body. It depends on the place kept by the begin
        // call, so the order has to be begin, commands, end.
        call(func_80012CE8, d::draw_gfx);
    }
};

// func_80012C30 empties the queue, each begin and end pair adds a list, and func_80012C3C appends
// one call for each queued list. The body is written at once but takes effect only where the flush
// puts its call.
TEST_F(DeferredListTest, ADeferredListIsJumpedOverAndCalledAtTheFlush) {
    call(func_80012C30);
    call(func_80012C3C, d::draw_gfx);
    EXPECT_TRUE(commands().empty()); // nothing queued, nothing written

    deferred(2, 0x10);
    // Each command takes 8 bytes: placeholder at start, body at start + 8 and + 16, end at start +
    // 24. The jump therefore goes to start + 32 and the later call to start + 8. The mask drops
    // the top address bit, which the written commands do not carry.
    const uint32_t start = gfx_.start();
    // In the expected words, 0x0601 is a display-list branch that does not return, while 0x0600 is
    // a call that comes back when it meets the 0xB8 end command.
    call(func_80012C3C, d::draw_gfx);
    // k commands take k + 2: the placeholder (now a jump past the end), the list and its end.
    EXPECT_EQ(commands(), (std::vector<Command>{{0x06010000, (start + 32) & 0x7FFFFFFF},
                                                {0xFA000000, 0x10},
                                                {0xFA000000, 0x11},
                                                {0xB8000000, 0},
                                                {0x06000000, (start + 8) & 0x7FFFFFFF}}));
    // The flush leaves the count as it was. Emptying the queue is a separate step, done by
    // func_80012C30.
    EXPECT_EQ(s16(d::deferred_count), 1);
}

// The queue holds nine lists. A tenth is not lost: its commands stay in the main list and are
// drawn where they were written, ahead of the nine deferred ones.
TEST_F(DeferredListTest, TheTenthListStaysInPlace) {
    call(func_80012C30);
    for (uint32_t i = 0; i < 10; ++i) {
        deferred(1, i);
    }
    // Nine queued lists of one command take 3 commands each (placeholder, body, end), and the
    // tenth adds its bare command: 27 + 1 = 28.
    const size_t body = commands().size();
    EXPECT_EQ(body, 9 * 3 + 1u);
    EXPECT_EQ(commands().back(), (Command{0xFA000000, 9})); // no placeholder, no end
    call(func_80012C3C, d::draw_gfx);
    const std::vector<Command> all = commands();
    ASSERT_EQ(all.size(), body + 9);
    for (uint32_t i = 0; i < 9; ++i) {
        // List i starts 24 * i bytes in, as each takes three 8-byte commands, and the extra 8
        // steps over its placeholder. List 2, for example, is called at start + 56. The calls come
        // in the order the lists were queued.
        EXPECT_EQ(all[body + i], (Command{0x06000000, (gfx_.start() + 24 * i + 8) & 0x7FFFFFFF}));
    }
    call(func_80012C30);
    EXPECT_EQ(s16(d::deferred_count), 0);
}

// ---- Draw order -------------------------------------------------------------------------

class DrawOrderTest : public DrawTest {
protected:
    // Objects at depth z (key -z under an identity view), header flags as given; a
    // particle when `is_particle`.
    uint32_t entry(float z, uint16_t header_flags = 0, bool is_particle = false) {
        // The x and y of 0 keep the key dependent on z alone. The header flags matter for the
        // front group and for the objects whose distance is not taken.
        const uint32_t o = add_object(0, 0, z);
        give_header(o, ObjectHeaderBuilder().flags(header_flags));
        if (is_particle) {
            // This replaces the whole flags field, so the object counts as a particle and carries
            // no other flag.
            recomp::write_u16(rdram(), o + ob::flags, ob::flag_particle);
        }
        return o;
    }
    void identity_view() {
        // Only the diagonal is written: 20 bytes is one row of four floats plus one column. The
        // other elements are left as they are, so the matrix is an identity only if they are
        // already zero.
        for (uint32_t k = 0; k < 4; ++k) {
            recomp::write_f32(rdram(), d::view_matrix + 20 * k, 1.0f);
        }
    }
};

// Objects with header flag 0x0001 and particles form the front group, and the result is the index
// of the first entry behind it. The order within a group is not kept: plain at 0 and p at 2 trade
// places, which puts p ahead of front.
TEST_F(DrawOrderTest, TheFrontGroupComesFirstAndTheSplitIsCached) {
    const uint32_t plain = entry(0), front = entry(0, 0x0001), p = entry(0, 0, true), other = entry(0);
    const uint32_t count_out = 0x807F0000;
    EXPECT_EQ(call<int32_t>(get_first_active_object, count_out), 2);
    EXPECT_EQ(s32(count_out), 4);
    EXPECT_EQ(listed(), (std::vector<uint32_t>{p, front, plain, other}));
    EXPECT_EQ(s16(d::first_active_index), 2);
    // A new front-group entry stays behind the cached split.
    const uint32_t late = entry(0, 0x0001);
    // The cached 2 is not zero, so the list is not partitioned again and late stays at index 4,
    // although its flag belongs to the front group. The count is still read afresh and goes from 4
    // to 5.
    EXPECT_EQ(call<int32_t>(get_first_active_object, count_out), 2);
    EXPECT_EQ(listed().back(), late);
    EXPECT_EQ(s32(count_out), 5);
}

// Zero doubles as the mark for "not computed yet", so a list without a front group is partitioned
// on each call. That is why an entry added later can still move to the front here, unlike in the
// test above.
TEST_F(DrawOrderTest, ASplitOfZeroIsNeverCached) {
    entry(0);
    entry(0);
    // The second pass shows that the first one left the list in a state where the result is still
    // 0.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(call<int32_t>(get_first_active_object, 0x807F0000u), 0);
        EXPECT_EQ(s16(d::first_active_index), 0);
    }
    const uint32_t front = entry(0, 0x0001);
    EXPECT_EQ(call<int32_t>(get_first_active_object, 0x807F0000u), 1); // partitioned again
    EXPECT_EQ(listed().front(), front);
}

// The keys are negative distances, so descending order puts the nearest object first: -10, -100,
// -300. An object with the bit 7 header flag keeps its old key less 16000, which pushes it further
// back with each sort.
TEST_F(DrawOrderTest, SortsByDescendingKeyAndFlaggedObjectsLoseAStepPerSort) {
    identity_view();
    const uint32_t near = entry(10), far = entry(300), mid = entry(100);
    // Its z of 5 would give a key of -5 and the first place. Ending up last shows that its
    // position is not used.
    const uint32_t flagged = entry(5, ob::flag_header_bit7);
    // The starting key is set by hand because the sort builds on it: -200 - 16000 = -16200, then
    // -32200 after the second sort.
    recomp::write_f32(rdram(), flagged + ob::sort_key, -200.0f);
    // Both bounds are inclusive, so 0 and 3 cover the four entries.
    call(sort_objects_by_dist, 0, 3);
    EXPECT_EQ(listed(), (std::vector<uint32_t>{near, mid, far, flagged}));
    EXPECT_EQ(f32(flagged + ob::sort_key), -16200.0f); // no distance taken
    EXPECT_EQ(f32(far + ob::sort_key), -300.0f);
    call(sort_objects_by_dist, 0, 3);
    EXPECT_EQ(f32(flagged + ob::sort_key), -32200.0f);
    EXPECT_EQ(listed().back(), flagged);

    // One entry, or an empty range, changes neither order nor keys.
    const std::vector<uint32_t> before = listed();
    // Taking the distance again would give -10, so a 7 that survives shows that the key was left
    // alone.
    recomp::write_f32(rdram(), near + ob::sort_key, 7.0f);
    call(sort_objects_by_dist, 2, 1);
    EXPECT_EQ(f32(near + ob::sort_key), 7.0f);
    call(sort_objects_by_dist, 3, 3);
    EXPECT_EQ(listed(), before);
}

// The function moves the entries on the near side of the plane to the start of the range and
// returns the split between the two groups. Mode 0 and mode 8 differ in how they treat an entry
// whose radius reaches the plane.
TEST_F(DrawOrderTest, SplitsARangeAgainstAPlane) {
    struct Case {
        std::string name;
        int32_t mode;
        int32_t split;
        std::vector<uint32_t> order; // entry numbers
    };
    // Entries at x 0, 30, 10, 20 with radius 5.
    for (const Case& c : std::vector<Case>{{"low side of x", 0, 2, {0, 2, 1, 3}},
                                           {"high side of x", 8, 1, {0, 1, 2, 3}},
                                           {"any other mode", 5, 0, {0, 1, 2, 3}}}) {
        SCOPED_TRACE(c.name);
        // Setting the count to 0 empties the list, so the range 0 to 3 covers just the entries of
        // this case.
        recomp::write_s32(rdram(), d::object_count, 0);
        std::vector<uint32_t> e;
        for (const float x : {0.0f, 30.0f, 10.0f, 20.0f}) {
            e.push_back(add_object(x, 0, 0));
            recomp::write_f32(rdram(), e.back() + ob::draw_radius, 5.0f);
        }
        // The entry at x 10 spans 5 to 15 and touches the plane at 15. Mode 0 puts it in front
        // with x 0, giving a split of 2; mode 8 leaves it behind, giving 1. The entry at x 20
        // spans 15 to 25 and stays behind in both. Another mode puts nothing in front and returns
        // 0.
        EXPECT_EQ(call<int32_t>(func_80014B50, 0, 3, 15.0f, c.mode), c.split);
        std::vector<uint32_t> expected;
        for (const uint32_t i : c.order) {
            expected.push_back(e[i]);
        }
        EXPECT_EQ(listed(), expected);
    }
}

// Entries are grouped as wholly below the plane, straddling it, or wholly above it. With radius 5,
// x 0 ends at 5, x 12 spans 7 to 17, and 30 and 40 start at 25 and 35.
TEST_F(DrawOrderTest, StraddlingEntriesCountTheirSplit) {
    // Plane: axis byte 0 (x) at s16 15.
    const uint32_t plane = 0x807F0100;
    recomp::write_u8(rdram(), plane + 4, 0);
    recomp::write_s16(rdram(), plane + 6, 15);
    std::vector<uint32_t> e;
    for (const float x : {0.0f, 30.0f, 12.0f, 40.0f}) {
        e.push_back(add_object(x, 0, 0));
        recomp::write_f32(rdram(), e.back() + ob::draw_radius, 5.0f);
    }
    const uint32_t out = 0x807F0200;
    // The range is 0 to 3 inclusive, and the two output words are passed by address. The
    // straddling entry moves ahead of x 30, to index 1, which is the value both outputs receive.
    call(func_800149C0, plane, 0, 0, 3, out, out + 4, 3);
    EXPECT_EQ(listed(), (std::vector<uint32_t>{e[0], e[2], e[1], e[3]}));
    EXPECT_EQ(s32(out), 1); // x 12 reaches from 7 to 17
    EXPECT_EQ(s32(out + 4), 1);
    // The straddler ends with a count of 3, the value given as the last argument, while an entry
    // clear of the plane keeps 0.
    EXPECT_EQ(u8(e[2] + ob::split_count), 3u);
    EXPECT_EQ(u8(e[0] + ob::split_count), 0u);
}

// ---- render_object and the per-draw changes ---------------------------------------------

class RenderObjectTest : public DrawTest {
protected:
    // These are the addresses of cells that hold the cursors, not the cursors themselves.
    // render_object reads its caller's positions from them and writes the new ones back.
    static constexpr uint32_t caller_mtx = 0x80470000, caller_vtx = 0x80470004;
    void render(uint32_t object) {
        // The cells are filled before each draw, so a test can tell an untouched cursor from one
        // that has moved.
        recomp::write_u32(rdram(), caller_mtx, 0x80471000);
        recomp::write_u32(rdram(), caller_vtx, 0x80472000);
        call(render_object, caller_.cursor(), caller_mtx, caller_vtx, object);
    }
    // A racer with model slots filled as `filled` says (models at model_base + 0x100 x slot).
    uint32_t racer(const test_support::RacerDataBuilder& data, std::vector<bool> filled, int16_t behaviour = 1) {
        const uint32_t o = add_racer(0, 0, 0, data);
        recomp::write_s16(rdram(), o + ob::behaviour_id, behaviour);
        // The header gives the number of model slots, one for each element of filled, with
        // placeholder ids of 0. The slots themselves are set by hand below.
        give_header(o, ObjectHeaderBuilder().behaviour(1).models(0, std::vector<uint32_t>(filled.size(), 0)));
        for (uint32_t i = 0; i < filled.size(); ++i) {
            set_slot(o, i, filled[i] ? instance(i) : 0);
            // The first word of an instance points to its model. The instances share the one at
            // model_base, so the chosen slot has to be read from model_index.
            recomp::write_u32(rdram(), instance(i), model_base);
        }
        return o;
    }
    // Instances lie 0x40 apart, so six slots end at 0x807A0180, well below model_base.
    static uint32_t instance(uint32_t slot) { return 0x807A0000 + 0x40 * slot; }
    static constexpr uint32_t model_base = 0x807A1000;

    // Level-of-detail tables: character 0 multiplier `m`, thresholds 10, 20, 30, 40, 50
    // for the viewport's own racer and 1, 2, 3, 4, 5 for the others in every layout,
    // one-player layout, viewport 0.
    void lod_tables(float m) {
        recomp::write_f32(rdram(), misc(d::lod_scale_asset), m);
        // A layout takes 10 bytes: five thresholds for the viewport's own racer, then five for the
        // others. The second group of layout 1 is therefore at bytes 15 to 19.
        for (uint32_t layout = 0; layout < 4; ++layout) {
            for (uint32_t i = 0; i < 5; ++i) {
                recomp::write_u8(rdram(), misc(5) + 10 * layout + i, static_cast<uint8_t>(10 * (i + 1)));
                recomp::write_u8(rdram(), misc(5) + 10 * layout + 5 + i, static_cast<uint8_t>(i + 1));
            }
        }
        // With these values a key of up to 100 enlarges a racer by 1 + key / 50.
        recomp::write_f32(rdram(), d::enlarge_key_max, 100.0f);
        recomp::write_f32(rdram(), d::enlarge_divisor, 50.0f);
    }
    test_support::DisplayListCapture caller_{rdram(), 0x80470010, 0x80470008};
};

// Either flag alone is enough to stop the draw before anything is written, including the caller's
// cursors.
TEST_F(RenderObjectTest, HiddenObjectsWriteNothing) {
    for (const uint16_t flag : {ob::flag_not_drawn, ob::flag_hidden}) {
        SCOPED_TRACE(flag);
        const uint32_t o = drawn_object(1);
        recomp::write_u16(rdram(), o + ob::flags, flag);
        // Setting up the object may log calls of its own, so the log is cleared to leave just
        // those made by the draw.
        log_.calls.clear();
        render(o);
        EXPECT_TRUE(caller_.commands().empty());
        EXPECT_EQ(u32(caller_mtx), 0x80471000u);
        EXPECT_EQ(u32(caller_vtx), 0x80472000u);
        EXPECT_TRUE(log_.calls.empty());
    }
}

// The drawing routine is given the addresses of the shared draw_* cursors, yet its command lands
// in the caller's list. render_object therefore copies the caller's cursors in before the draw and
// back out after it.
TEST_F(RenderObjectTest, AParticleGoesToTheParticleDrawingWithNeutralFactors) {
    const uint32_t p = add_object(0, 0, 0);
    recomp::write_u16(rdram(), p + ob::flags, ob::flag_particle);
    // Both factors start at 3 to stand for what an earlier object left behind. Without the reset
    // to 1 they would carry over into this draw.
    recomp::write_f32(rdram(), d::draw_vertical_scale, 3.0f);
    recomp::write_f32(rdram(), d::draw_brightness, 3.0f);
    render(p);
    EXPECT_EQ(caller_.commands(), (std::vector<Command>{particle(p)}));
    ASSERT_EQ(calls("render_particle").size(), 1u);
    EXPECT_EQ(calls("render_particle")[0].args,
              (std::vector<uint32_t>{p, d::draw_gfx, d::draw_mtx, d::draw_vtx, 0x8000}));
    EXPECT_EQ(f32(d::draw_vertical_scale), 1.0f);
    EXPECT_EQ(f32(d::draw_brightness), 1.0f);
}

// A model of kind 1 goes to the billboard routine, while kind 2 has no drawing here and leaves the
// caller's list as it was.
TEST_F(RenderObjectTest, DrawsByModelKindAndHandsTheCursorsBack) {
    const uint32_t billboard = drawn_object(1), other = drawn_object(2);
    give_sprite(billboard, 0, 0);
    render(billboard);
    ASSERT_EQ(calls("render_sprite_billboard").size(), 1u);
    const size_t written = caller_.commands().size();
    // Commands are 8 bytes long, so the caller's cursor must stand exactly behind the last one
    // written. A cursor not handed back would let the next object overwrite this one.
    EXPECT_EQ(caller_.position(), caller_.start() + 8 * written);
    render(other); // kind 2 draws nothing
    EXPECT_EQ(caller_.commands().size(), written);
}

// For behaviour 109 the float at 0x30 of its data becomes the vertical scale, while the brightness
// stays neutral.
TEST_F(RenderObjectTest, BehaviourOneHundredNineStretchesByItsData) {
    const uint32_t o = drawn_object(2, 1, 109);
    const uint32_t data = 0x807F0400;
    recomp::write_u32(rdram(), o + ob::behaviour_data, data);
    recomp::write_f32(rdram(), data + 0x30, 2.5f);
    call(set_temp_model_transforms, o);
    EXPECT_EQ(f32(d::draw_vertical_scale), 2.5f);
    EXPECT_EQ(f32(d::draw_brightness), 1.0f);
}

// The slot is the number of thresholds not above y. Own racer: key 200 gives d 25 and y 12, which
// passes 10 but not 20, so slot 1. Other racer: key 48 gives d 6 and y 3, which passes 1, 2 and 3,
// so slot 3. An empty slot is replaced by a filled one.
TEST_F(RenderObjectTest, ARacersLevelOfDetailFollowsItsDistance) {
    struct Case {
        std::string name;
        float key;
        int16_t player;
        int32_t layout;
        std::vector<bool> filled;
        uint32_t slot;
    };
    // Multiplier 1.0: d = trunc(key) >> 3. The viewport's own racer (player 0) compares
    // with 10-50, other racers with 1-5.
    const std::vector<Case> cases = {
        {"d -51: coarsest, limited to the last model", -408.0f, 0, 0, {true, true, true, false, false, false}, 2},
        {"d -50: y 0", -400.0f, 0, 0, {true, true, true, true, true, true}, 0},
        {"own racer, y 12", 200.0f, 0, 0, {true, true, true, true, true, true}, 1},
        {"other racer, y 3", 48.0f, -1, 0, {true, true, true, true, true, true}, 3},
        {"other racer, two views: bytes 15-19", 48.0f, -1, 1, {true, true, true, true, true, true}, 0},
        {"finer slots empty", 8.0f, 0, 0, {false, false, true, true, true, true}, 2},
    };
    lod_tables(1.0f);
    // In two views the other racers' bytes 15-19 are 11-15: y 3 picks slot 0.
    for (uint32_t i = 0; i < 5; ++i) {
        // Only the second group of layout 1 changes, so the two cases with key 48 differ just in
        // the layout they read.
        recomp::write_u8(rdram(), misc(5) + 15 + i, static_cast<uint8_t>(11 + i));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recomp::write_s32(rdram(), d::screen_layout, c.layout);
        const uint32_t o = racer(motion_test::racer_data(c.player), c.filled);
        recomp::write_f32(rdram(), o + ob::sort_key, c.key);
        call(set_temp_model_transforms, o);
        EXPECT_EQ(u8(o + ob::model_index), c.slot);
        EXPECT_EQ(u8(u32(o + ob::behaviour_data) + rd::particle_timer), 30u);
    }
}

// A finished racer driven by a player keeps slot 0 and behaviour 58 uses slot 1, whatever the
// thresholds say.
TEST_F(RenderObjectTest, PinnedRacersAndBehaviourFiftyEightSkipTheTables) {
    lod_tables(1.0f);
    const std::vector<bool> all(6, true);
    auto data = motion_test::racer_data(0);
    data.u8(rd::finished, 1);
    const uint32_t pinned = racer(data, all);
    // This is ten times the key that already picks slot 1 for an own racer, so a lookup in the
    // tables would not give 0.
    recomp::write_f32(rdram(), pinned + ob::sort_key, 2000.0f);
    call(set_temp_model_transforms, pinned);
    EXPECT_EQ(u8(pinned + ob::model_index), 0u);
    const uint32_t boss = racer(motion_test::racer_data(-1), all, 58);
    call(set_temp_model_transforms, boss);
    EXPECT_EQ(u8(boss + ob::model_index), 1u);
}

// The search for a filled slot must also end when there is none. The index then stays 0, and the
// empty slot is not drawn.
TEST_F(RenderObjectTest, EveryModelSlotEmptyDrawsNothing) {
    lod_tables(1.0f);
    const uint32_t o = racer(motion_test::racer_data(0), std::vector<bool>(6, false));
    render(o);
    EXPECT_EQ(u8(o + ob::model_index), 0u);
    EXPECT_TRUE(caller_.commands().empty());
}

// Brightness is 1 less the timer times the step, but not below the minimum. A timer of 2 gives 1 -
// 2 * 0.125 = 0.75, and 30000 would go far below zero and is held at 0.25.
TEST_F(RenderObjectTest, AFadingRacerDarkens) {
    recomp::write_f32(rdram(), d::fade_brightness_step, 0.125f);
    recomp::write_f32(rdram(), d::fade_brightness_min, 0.25f);
    lod_tables(1.0f);
    for (const auto& [timer, brightness] :
         std::vector<std::pair<int16_t, float>>{{0, 1.0f}, {2, 0.75f}, {30000, 0.25f}}) {
        SCOPED_TRACE(timer);
        auto data = motion_test::racer_data(0);
        data.u16(rd::wobble_start, static_cast<uint16_t>(timer));
        call(set_temp_model_transforms, racer(data, {true}));
        EXPECT_EQ(f32(d::draw_brightness), brightness);
    }
}

// The state byte is updated first, then the frame is taken from it. In these cases a new state
// with bit 0x20 shows frame 3, other nonzero states show 5, and zero shows 0. State 0x83 gains
// 0x20, 0x43 loses 0x40 in the light, and 0x03 gains 0x50 in the dark.
TEST_F(RenderObjectTest, TheFaceStateGivesTheFaceFrame) {
    struct Case {
        uint8_t state;
        bool dark;
        uint8_t next;
        uint32_t frame;
    };
    lod_tables(1.0f);
    recomp::write_f32(rdram(), d::face_dark_threshold, 0.5f);
    // Model of slot 0: batch 0 a face, batch 1 marked not a face, batch 2 plain.
    const uint32_t batches = model_base + 0x100;
    recomp::write_u32(rdram(), model_base + om::batches, batches);
    recomp::write_s16(rdram(), model_base + om::batch_count, 3);
    // A batch is animated only if it is marked as a face and not also as "not a face", so batch 0
    // is the one expected to change.
    const uint32_t flags[] = {tb::flag_face, tb::flag_face | tb::flag_not_face, 0};
    for (const Case c : {Case{0x83, false, 0xA3, 3}, Case{0x23, false, 0x23, 3}, Case{0x03, false, 0x03, 5},
                         Case{0x00, false, 0x00, 0}, Case{0x43, false, 0x03, 5}, Case{0x03, true, 0x53, 5}}) {
        SCOPED_TRACE(testing::Message() << std::hex << int{c.state} << (c.dark ? " dark" : ""));
        // The model is shared by the cases and the draw writes into its batches, so they are put
        // back each time. 99 is no multiple of 4 and cannot be mistaken for a frame.
        for (uint32_t i = 0; i < 3; ++i) {
            recomp::write_u32(rdram(), batches + tb::size * i + tb::flags, flags[i]);
            recomp::write_u8(rdram(), batches + tb::size * i + tb::animation_frame, 99);
        }
        auto data = motion_test::racer_data(0);
        data.u8(rd::tail_lights, c.state);
        const uint32_t o = racer(data, {true});
        if (c.dark) {
            // The shading record is placed inside the object's own memory. Its first float, 0.25,
            // lies below the threshold of 0.5 and makes the racer dark.
            const uint32_t shading = o + 0x2F0;
            recomp::write_f32(rdram(), shading, 0.25f);
            recomp::write_u32(rdram(), o + ob::shading, shading);
        }
        call(set_temp_model_transforms, o);
        EXPECT_EQ(u8(u32(o + ob::behaviour_data) + rd::tail_lights), c.next);
        // The batch stores four times the frame number, so frame 3 is stored as 12 and frame 5 as
        // 20.
        EXPECT_EQ(u8(batches + tb::animation_frame), 4 * c.frame);
        EXPECT_EQ(u8(batches + tb::size + tb::animation_frame), 99u);
        EXPECT_EQ(u8(batches + 2 * tb::size + tb::animation_frame), 99u);
    }
}

// For the draw, the racer's position is shifted by its gravity vector and its scale enlarged by
// distance. Both are changed in the object itself, so they must be undone or the racer would drift
// a little with each draw.
TEST_F(RenderObjectTest, ARacersPositionAndScaleComeBackAfterTheDraw) {
    lod_tables(1.0f);
    auto data = motion_test::racer_data(-1);
    data.f32(rd::gravity_x, 1.5f).f32(rd::gravity_y, -2.0f).f32(rd::gravity_z, 4.0f).f32(rd::squish, 0.5f);
    const uint32_t o = racer(data, {true, true, true, true, true, true});
    recomp::write_f32(rdram(), o + ob::x_position, 10.0f);
    recomp::write_f32(rdram(), o + ob::y_position, 20.0f);
    recomp::write_f32(rdram(), o + ob::z_position, 30.0f);
    recomp::write_f32(rdram(), o + ob::sort_key, 50.0f); // enlarged by 1 + 50 / 50
    call(set_temp_model_transforms, o);
    EXPECT_EQ(f32(o + ob::scale), 2.0f);
    EXPECT_EQ(f32(o + ob::x_position), 11.5f);
    EXPECT_EQ(f32(o + ob::y_position), 18.0f);
    EXPECT_EQ(f32(o + ob::z_position), 34.0f);
    EXPECT_EQ(f32(d::draw_vertical_scale), 0.5f);
    // This takes the offset off again, so the full draw below starts from 10, 20, 30 and does not
    // add it twice.
    call(unset_temp_model_transforms, o);
    // The scale is set by hand, so the draw starts from 1 whatever the call above leaves in it.
    recomp::write_f32(rdram(), o + ob::scale, 1.0f);
    render(o);
    EXPECT_EQ(f32(o + ob::scale), 1.0f);
    EXPECT_EQ(f32(o + ob::x_position), 10.0f);
    EXPECT_EQ(f32(o + ob::y_position), 20.0f);
    EXPECT_EQ(f32(o + ob::z_position), 30.0f);
}

} // namespace
