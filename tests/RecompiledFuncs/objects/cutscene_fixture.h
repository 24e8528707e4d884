// The cut-scene fixture: the object core brought up with headers for nodes, actors,
// cut-scene cameras and behaviour 12, the cut-scene routines real, and builders of
// node objects, actors and override markers in the object list.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recompiled_funcs.h"
#include "test_support/object_builders.h"

namespace cutscene_test {

namespace obj = game::records::object;
namespace an = game::records::anim_node_entry;
namespace node = game::records::anim_node;
namespace st = game::records::anim_actor_state;
namespace om = game::records::override_marker;
using namespace game::data;
using test_support::AnimNodeEntry;
using test_support::ObjectHeaderBuilder;
using test_support::OverrideMarkerEntry;

// Writes cut-scene nodes, actors and override markers straight into emulated memory, so that a
// test fixes their fields before the real routines run. The usual path is set_cutscene, the
// builders, then rebuild, after which node_list, position, state and entry read the outcome back.
// The builders return the object's address, which is how a test ties a node to its actor.
constexpr uint32_t node_header = 0x807F0000;
constexpr uint32_t actor_header = 0x807F0100;
// Indexes into the header list given to start_with in the constructor: 1 is behaviour 50, 2 is 51,
// 3 is 12. Reordering that list changes what the tests spawn.
constexpr uint32_t actor_type = 1, camera_type = 2, timed_type = 3;

class CutsceneTest : public test_support::ObjectTest {
protected:
    CutsceneTest() {
        start_with({ObjectHeaderBuilder().behaviour(49), ObjectHeaderBuilder().behaviour(50),
                    ObjectHeaderBuilder().behaviour(51), ObjectHeaderBuilder().behaviour(12)});
        give_behaviour_data(st::size);
        for (const char* name : {"func_8001E45C", "func_8001E6EC", "func_8001E89C", "func_8001E93C", "func_800214C4"}) {
            use_real(name);
        }
        recomp::write_f32(rdram(), node_header + game::records::object_header::scale, 1.0f);
        recomp::write_f32(rdram(), actor_header + game::records::object_header::scale, 1.0f);
        log_.calls.clear();
    }

    // A node object of behaviour 49 in the object list, with its placed entry.
    uint32_t add_node(const AnimNodeEntry& e, int32_t hint = 0) {
        const uint32_t o = add_object(e.x, e.y, e.z, {}, 49);
        // Each node needs an entry of its own, because the rebuild writes the node's new order
        // number into it.
        recomp::write_u32(rdram(), o + obj::spawn_entry, place(e.build(0)));
        recomp::write_u32(rdram(), o + obj::header, node_header);
        recomp::write_s32(rdram(), o + node::path_id, e.sequence);
        // The hint orders nodes that share both sequence and order number: 1 goes ahead of its
        // twin, 2 behind it.
        recomp::write_s32(rdram(), o + node::sort_hint, hint);
        return o;
    }
    // A hand-built actor with its AnimActorState, given to a node.
    uint32_t add_actor(uint32_t owner = 0, int16_t behaviour = 50) {
        const uint32_t o = add_object(0, 0, 0, {}, behaviour);
        recomp::write_u32(rdram(), o + obj::behaviour_data, o + 0x200);
        recomp::write_u32(rdram(), o + obj::header, actor_header);
        // With owner 0 the actor stays unattached, and the test may link it to a node later.
        if (owner != 0) {
            recomp::write_u32(rdram(), owner + node::actor, o);
        }
        return o;
    }
    uint32_t add_marker(const OverrideMarkerEntry& e, float x, float y, float z) {
        const uint32_t o = add_object(x, y, z, {}, override_marker_behaviour);
        recomp::write_u32(rdram(), o + obj::spawn_entry, place(e.build(0)));
        recomp::write_u32(rdram(), o + obj::behaviour_data, o + 0x200);
        return o;
    }
    uint32_t state(uint32_t actor) const { return u32(actor + obj::behaviour_data); }
    uint32_t entry(uint32_t o) const { return u32(o + obj::spawn_entry); }
    std::vector<uint32_t> node_list() const {
        std::vector<uint32_t> out;
        for (int32_t i = 0; i < s16(anim_node_count); ++i) {
            // anim_node_list holds the array's address, so an element takes two reads: the
            // pointer, then the 4-byte object address at index i.
            out.push_back(u32(u32(anim_node_list) + 4 * static_cast<uint32_t>(i)));
        }
        return out;
    }
    // Writes the number alone; unlike a switch through func_8001E45C it does not raise
    // anim_rebuild or clear path_update_flag.
    void set_cutscene(int16_t id) { recomp::write_s16(rdram(), cutscene_id_value, id); }
    // Sets anim_rebuild both ways, so a value left by an earlier step cannot turn a plain rebuild
    // into a respawning one.
    void rebuild(bool respawn = false) {
        recomp::write_u8(rdram(), anim_rebuild, respawn ? 1 : 0);
        call(func_8001E93C);
    }
    std::vector<float> position(uint32_t o) const {
        return {f32(o + obj::x_position), f32(o + obj::y_position), f32(o + obj::z_position)};
    }
};

} // namespace cutscene_test
