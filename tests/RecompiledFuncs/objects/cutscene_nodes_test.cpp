// Cut-scenes: switching and rebuilding the node list (leaving other cut-scenes out,
// gathering markers and nodes, sorting and renumbering, spawning actors), the override
// markers of a frame and the small services, on nodes and actors built by the test.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cutscene_fixture.h"
#include "recompiled_funcs.h"

namespace {

using namespace cutscene_test;

// Runs the cut-scene routines on hand-made objects and checks what they leave in emulated memory.
// The tests of the node list choose a cut-scene number, change one AnimNodeEntry between calls to
// add_node, and let rebuild() turn the object list into the sorted node list, the marker count and
// the index of the first object to update. The marker calls of a frame and the path queries work
// from that outcome, so they follow a rebuild. The camera and time-trial tests call func_8001F23C
// on a single node instead, to see which actors it spawns.
TEST_F(CutsceneTest, SwitchingToTheCurrentCutsceneDoesNothing) {
    set_cutscene(3);
    recomp::write_s32(rdram(), path_update_flag, 1);
    recomp::write_u8(rdram(), anim_rebuild, 0);
    call(func_8001E45C, 3);
    EXPECT_EQ(s32(path_update_flag), 1);
    EXPECT_EQ(u8(anim_rebuild), 0u);
    call(func_8001E45C, 4);
    EXPECT_EQ(s16(cutscene_id_value), 4);
    EXPECT_EQ(s32(path_update_flag), 0);
    EXPECT_EQ(u8(anim_rebuild), 1u);
}

// The keys are every-cut-scene paths first, then sequence, then order, then the hint among twins.
// Sequence 0 goes in with orders 5, 5, 2, 2 and comes out as 0, 1, 2, 3: numbering restarts at 0
// for each path and closes the gaps. The shared node leads in spite of its sequence 4.
TEST_F(CutsceneTest, TheRebuildSortsNodesIntoPathsAndRenumbersThem) {
    set_cutscene(0);
    AnimNodeEntry e;
    e.sequence = 1, e.order = 7;
    const uint32_t late = add_node(e);
    e.sequence = 0, e.order = 5;
    const uint32_t twin_plain = add_node(e, 0);
    const uint32_t twin_first = add_node(e, 1); // hint 1 sorts before its twin
    e.order = 2;
    const uint32_t twin_last = add_node(e, 2); // hint 2 sorts after its twin
    const uint32_t twin_other = add_node(e, 0);
    e.sequence = 4, e.cutscene = an::every_cutscene, e.order = 3;
    const uint32_t shared = add_node(e); // every-cut-scene paths come first
    e.sequence = 2, e.cutscene = 0, e.order = 0;
    // Both nodes ask to go ahead of the other, which cannot hold for both; the expected result
    // keeps them in the order they were added.
    const uint32_t ones_a = add_node(e, 1), ones_b = add_node(e, 1); // alike: the sort still ends
    rebuild();
    EXPECT_EQ(node_list(),
              (std::vector<uint32_t>{shared, twin_other, twin_last, twin_first, twin_plain, late, ones_a, ones_b}));
    for (const auto& [o, order] : std::vector<std::pair<uint32_t, int32_t>>{{shared, 0},
                                                                            {twin_other, 0},
                                                                            {twin_last, 1},
                                                                            {twin_first, 2},
                                                                            {twin_plain, 3},
                                                                            {late, 0},
                                                                            {ones_a, 0},
                                                                            {ones_b, 1}}) {
        SCOPED_TRACE(testing::Message() << std::hex << o);
        EXPECT_EQ(recomp::read_s8(rdram(), entry(o) + an::order), order);
        // The hints are used up: once the order numbers within a path differ, they alone carry the
        // order.
        EXPECT_EQ(s32(o + node::sort_hint), 0);
    }
}

TEST_F(CutsceneTest, OtherCutscenesAreLeftOutOfTheUpdate) {
    set_cutscene(1);
    AnimNodeEntry e;
    e.cutscene = 1;
    const uint32_t here = add_node(e);
    const uint32_t other_actor = add_actor();
    e.cutscene = 2, e.sequence = 3;
    const uint32_t away = add_node(e);
    // The actor is added before its node, so the objects start as here, other_actor, away. The
    // rebuild has to bring both left-out objects to the front, the node ahead of its actor.
    recomp::write_u32(rdram(), away + node::actor, other_actor);
    rebuild();
    // The two left out lead the list, the update starts after them.
    const std::vector<uint32_t> objects = listed();
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(std::vector<uint32_t>(objects.begin(), objects.begin() + 2), (std::vector<uint32_t>{away, other_actor}));
    EXPECT_EQ(s32(first_object_index), 2);
    EXPECT_EQ(node_list(), (std::vector<uint32_t>{here}));
    EXPECT_NE(u16(away + obj::flags) & obj::flag_parked, 0u);
    EXPECT_EQ(u16(here + obj::flags) & obj::flag_parked, 0u);
    // Back in its cut-scene, the node is taken in again.
    set_cutscene(2);
    rebuild();
    // Now the node of cut-scene 1 is the one left out, and it has no actor, so one object leads
    // the list instead of two.
    EXPECT_EQ(s32(first_object_index), 1);
    EXPECT_EQ(u16(away + obj::flags) & obj::flag_parked, 0u);
}

TEST_F(CutsceneTest, MarkersAreCountedUpToTheirArray) {
    set_cutscene(0);
    // Six markers of cut-scene 0 and five of every cut-scene make eleven, one more than is
    // counted. Neither kind reaches 10 alone, so both have to be accepted.
    for (int i = 0; i < 11; ++i) {
        add_marker({0, 0, 0, 0, static_cast<int8_t>(i % 2 == 0 ? 0 : an::every_cutscene)}, 0, 0, 0);
    }
    add_marker({0, 0, 0, 0, 6}, 0, 0, 0); // another cut-scene's
    rebuild();
    EXPECT_EQ(recomp::read_s8(rdram(), override_marker_count), 10);
    // The rebuild leaves the skip flag up, which makes the next restore by func_8001E89C do
    // nothing.
    EXPECT_EQ(u8(override_marker_skip), 1u);
}

TEST_F(CutsceneTest, MarkersShowTheirActorsForOneFrame) {
    set_cutscene(0);
    AnimNodeEntry e;
    e.sequence = 1;
    const uint32_t solid_node = add_node(e);
    e.sequence = 2;
    const uint32_t plain_node = add_node(e);
    const uint32_t solid = add_actor(solid_node), plain = add_actor(plain_node);
    // Nothing is written at this address; the pointer being set is what puts the actor in pass 1
    // instead of pass 0.
    recomp::write_u32(rdram(), solid + obj::collision, 0x80700000);
    recomp::write_f32(rdram(), solid + obj::x_position, 1.0f);
    recomp::write_f32(rdram(), plain + obj::x_position, 2.0f);
    // The fourth value names the path and the fifth the cut-scene: this marker moves the actor of
    // sequence 1, the next one that of sequence 2.
    add_marker({0, 0, 0, 1, 0}, 10.0f, 11.0f, 12.0f);
    add_marker({0, 0, 0, 2, an::every_cutscene}, 20.0f, 21.0f, 22.0f);
    rebuild();
    // Right after the rebuild the restore does nothing.
    recomp::write_f32(rdram(), solid + obj::x_position, 3.0f);
    // No marker has moved an actor yet, so a restore here must leave the x of 3 just written.
    call(func_8001E89C);
    EXPECT_EQ(f32(solid + obj::x_position), 3.0f);
    // The second round shows that the restore gives back the actor's own place and that the
    // markers can then be applied afresh.
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        call(func_8001E6EC, 1); // the solid objects' pass: actors with a collision record
        EXPECT_EQ(position(solid), (std::vector<float>{10.0f, 11.0f, 12.0f}));
        EXPECT_EQ(f32(plain + obj::x_position), 2.0f);
        call(func_8001E6EC, 0);
        EXPECT_EQ(position(plain), (std::vector<float>{20.0f, 21.0f, 22.0f}));
        // One restore serves both passes, so it comes after the two of them.
        call(func_8001E89C);
        EXPECT_EQ(position(solid), (std::vector<float>{3.0f, 0.0f, 0.0f}));
        EXPECT_EQ(position(plain), (std::vector<float>{2.0f, 0.0f, 0.0f}));
    }
}

TEST_F(CutsceneTest, ARebuildRespawnsOnlyTheActorsOfTheOldCutscene) {
    set_cutscene(0);
    AnimNodeEntry e;
    e.actor_type = actor_type, e.x = 100, e.y = 200, e.z = 300, e.sequence = 1;
    const uint32_t own = add_node(e);
    e.cutscene = an::every_cutscene, e.sequence = 2;
    const uint32_t shared = add_node(e);
    const uint32_t old_actor = add_actor(own);
    const uint32_t kept = add_actor(shared);
    // A segment other than 0 tells a state that was kept from one that was started over.
    recomp::write_s16(rdram(), state(kept) + st::segment, 3);
    recomp::write_u8(rdram(), anim_reinit_actors, 0);
    rebuild();
    // The first rebuild fills the node list, so this one, with anim_rebuild at 1, starts from an
    // existing list and replaces the actor of cut-scene 0.
    rebuild(true);
    const uint32_t spawned = u32(own + node::actor);
    ASSERT_NE(spawned, 0u);
    EXPECT_NE(spawned, old_actor);
    EXPECT_EQ(position(spawned), (std::vector<float>{100.0f, 200.0f, 300.0f}));
    EXPECT_EQ(u32(state(spawned) + st::start_node), own);
    EXPECT_EQ(u32(spawned + obj::spawn_entry), 0u);
    // The every-cut-scene actor plays on where it was.
    EXPECT_EQ(u32(shared + node::actor), kept);
    EXPECT_EQ(s16(state(kept) + st::segment), 3);
    // The request is used up by the rebuild, so a later one does not respawn again.
    EXPECT_EQ(u8(anim_rebuild), 0u);
}

TEST_F(CutsceneTest, CameraActorsGetOneExtraPerViewAndOneCameraIndex) {
    game_test::faking_world_calls = true;
    // Layout 2 yields three objects: the actor itself for view 0 and extras for views 1 and 2.
    log_.actions["cam_get_viewport_layout"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 2); };
    recomp::write_s8(rdram(), anim_camera_counter, 4);
    AnimNodeEntry e;
    e.actor_type = camera_type;
    const uint32_t n = add_node(e);
    const size_t before = listed().size();
    call(func_8001F23C, n, entry(n));
    // The flag is global, so it is dropped as soon as the call is done.
    game_test::faking_world_calls = false;
    const std::vector<uint32_t> objects = listed();
    ASSERT_EQ(objects.size(), before + 3);
    for (size_t j = 0; j < 3; ++j) {
        SCOPED_TRACE(j);
        const uint32_t camera = objects[before + j];
        // All three views share index 4, and the counter moves on by one per camera actor, not per
        // view, to 5.
        EXPECT_EQ(recomp::read_s8(rdram(), state(camera) + st::camera_index), 4);
        EXPECT_EQ(recomp::read_s8(rdram(), state(camera) + st::camera_viewport), static_cast<int8_t>(j));
    }
    // The node points at the first camera; the extras are found through the object list alone.
    EXPECT_EQ(u32(n + node::actor), objects[before]);
    EXPECT_EQ(recomp::read_s8(rdram(), anim_camera_counter), 5);
}

TEST_F(CutsceneTest, ATimeTrialKeepsNoActorOfBehaviour12) {
    recomp::write_u8(rdram(), time_trial_flag, 1);
    AnimNodeEntry e;
    e.actor_type = timed_type;
    // The entry's type picks the header with behaviour 12, so with the time-trial flag set the
    // node must end up without an actor.
    const uint32_t n = add_node(e);
    call(func_8001F23C, n, entry(n));
    EXPECT_EQ(u32(n + node::actor), 0u);
}

TEST_F(CutsceneTest, SmallServices) {
    // Has to run before the rebuild: an empty list answers -1, while a filled list without the
    // path asked for answers 0, as sequence 3 does below.
    EXPECT_EQ(call<int32_t>(func_8001F3EC, 1), -1); // an empty list
    set_cutscene(0);
    AnimNodeEntry e;
    e.sequence = 1;
    add_node(e);
    add_node(e);
    e.sequence = 2;
    add_node(e);
    rebuild();
    EXPECT_EQ(call<int32_t>(func_8001F3EC, 1), 2);
    EXPECT_EQ(call<int32_t>(func_8001F3EC, 3), 0);

    call(func_8001F3C8, 0); // the current number: the list stays
    EXPECT_EQ(s16(anim_node_count), 3);
    // A different number empties the node list at once, before any rebuild.
    call(func_8001F3C8, 5);
    EXPECT_EQ(s16(anim_node_count), 0);
    EXPECT_EQ(call<int32_t>(func_8001F3B8), 5);

    recomp::write_s8(rdram(), anim_camera_top, 0);
    // A request passes when it is at least as high as the highest so far: 2 beats 0, 1 is then
    // refused, and a second 2 is accepted as an equal.
    EXPECT_EQ(call<int32_t>(func_800210CC, 2), 1);
    EXPECT_EQ(call<int32_t>(func_800210CC, 1), 0);
    EXPECT_EQ(call<int32_t>(func_800210CC, 2), 1);

    recomp::write_s8(rdram(), anim_event_select, 1);
    recomp::write_s8(rdram(), anim_event_counts, 3);
    recomp::write_s8(rdram(), anim_event_counts + 1, 7);
    // With the select at 1 the answer is the count at index 0, so the call reads the half that is
    // not selected.
    EXPECT_EQ(call<int32_t>(func_800214C4), 3);

    call(func_8001F450);
    EXPECT_EQ(u8(anim_wait_freeze), 1u);
}

} // namespace
