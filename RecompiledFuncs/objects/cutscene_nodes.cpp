// The working set of the current cut-scene. A level holds the animation nodes
// (behaviour 49) of all its cut-scenes at once; a switch of cut-scene asks for a
// rebuild, which leaves the other cut-scenes' nodes and actors out of the per-frame
// update, gathers the override-position markers and the current nodes, sorts the
// nodes into paths, renumbers them and spawns or restarts the actors of the paths'
// first nodes. Every frame the markers show their actors at the marker for the
// frame's update and put them back afterwards. Small services for the behaviours and
// the game loop sit beside it.
//
// The collections keep to their arrays: at most 10 markers and 128 nodes are taken.
#include <cstdint>

#include "anim_path_internal.h"

using recomp::arg;
using recomp::read_s16;
using recomp::read_s8;
using recomp::read_u32;
using recomp::read_u8;
using recomp::set_result;
using recomp::write_s16;
using recomp::write_s8;
using recomp::write_u32;
using recomp::write_u8;

namespace {

using namespace game::objects;
using namespace game::data;
namespace node_entry = game::records::anim_node_entry;
namespace node = game::records::anim_node;
namespace state = game::records::anim_actor_state;
namespace marker = game::records::override_marker;
namespace tf = game::records::obj_transform;

int16_t current_cutscene(const uint8_t* rdram) { return read_s16(rdram, cutscene_id_value); }
int32_t node_count(const uint8_t* rdram) { return read_s16(rdram, anim_node_count); }
uint32_t node_at(const uint8_t* rdram, int32_t i) {
    return word(rdram, word(rdram, anim_node_list) + 4 * static_cast<uint32_t>(i));
}
uint32_t entry_of(const uint8_t* rdram, uint32_t object) { return word(rdram, object + obj::spawn_entry); }
int8_t node_cutscene(const uint8_t* rdram, uint32_t n) {
    return read_s8(rdram, entry_of(rdram, n) + node_entry::cutscene);
}
bool in_cutscene(const uint8_t* rdram, int8_t cutscene) {
    return cutscene == current_cutscene(rdram) || cutscene == node_entry::every_cutscene;
}

bool is_live_of(const uint8_t* rdram, uint32_t object, int16_t behaviour) {
    return object != 0 && !is_particle(rdram, object) && behaviour_of(rdram, object) == behaviour;
}

void copy_position(uint8_t* rdram, uint32_t to, uint32_t from) {
    for (uint32_t axis = 0; axis < 3; ++axis) {
        write_u32(rdram, to + 4 * axis, word(rdram, from + 4 * axis));
    }
}

void set_flag(uint8_t* rdram, uint32_t object, uint16_t flag, bool on) {
    const uint16_t flags = recomp::read_u16(rdram, object + obj::flags);
    recomp::write_u16(rdram, object + obj::flags, static_cast<uint16_t>(on ? flags | flag : flags & ~flag));
}
bool has_flag(const uint8_t* rdram, uint32_t object, uint16_t flag) {
    return (recomp::read_u16(rdram, object + obj::flags) & flag) != 0;
}

// The order of the node sort: whether b must come before a. Two nodes alike in key,
// order and hint stay as they are (a pair of hints 1, or of hints 2, would otherwise
// be swapped on every pass).
bool comes_first(const uint8_t* rdram, uint32_t a, uint32_t b) {
    const auto key = [rdram](uint32_t n) {
        const uint32_t e = entry_of(rdram, n);
        const int32_t sequence = read_s8(rdram, e + node_entry::sequence);
        return read_s8(rdram, e + node_entry::cutscene) == node_entry::every_cutscene ? sequence - 400 : sequence;
    };
    const auto order = [rdram](uint32_t n) { return read_s8(rdram, entry_of(rdram, n) + node_entry::order); };
    if (key(b) != key(a)) {
        return key(b) < key(a);
    }
    if (order(b) != order(a)) {
        return order(b) < order(a);
    }
    const int32_t hint_a = recomp::read_s32(rdram, a + node::sort_hint);
    const int32_t hint_b = recomp::read_s32(rdram, b + node::sort_hint);
    return hint_a != hint_b && (hint_b == 1 || hint_a == 2);
}

void sort_nodes(uint8_t* rdram, uint32_t list_base, int32_t n) {
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (int32_t i = 0; i + 1 < n; ++i) {
            const uint32_t at = list_base + 4 * static_cast<uint32_t>(i);
            const uint32_t a = word(rdram, at), b = word(rdram, at + 4);
            if (comes_first(rdram, a, b)) {
                write_u32(rdram, at, b);
                write_u32(rdram, at + 4, a);
                swapped = true;
            }
        }
    }
}

// Each path numbered 0, 1, 2 ... without gaps, the sort hints cleared.
void renumber_nodes(uint8_t* rdram, uint32_t list_base, int32_t n) {
    int32_t counter = 0;
    int32_t previous = 0;
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t node_object = word(rdram, list_base + 4 * static_cast<uint32_t>(i));
        const uint32_t e = entry_of(rdram, node_object);
        const int32_t sequence = read_s8(rdram, e + node_entry::sequence);
        if (i > 0 && sequence != previous) {
            counter = 0;
        }
        write_s8(rdram, e + node_entry::order, static_cast<int8_t>(counter));
        recomp::write_s32(rdram, node_object + node::sort_hint, 0);
        previous = sequence;
        ++counter;
    }
}

} // namespace

// (cut-scene id): switches the current cut-scene; the next object update rebuilds.
RECOMP_FUNC void func_8001E45C(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8001E45C", game::vram::func_8001E45C);
    const int16_t id = arg<int16_t>(ctx, 0);
    if (id == current_cutscene(rdram)) {
        return;
    }
    write_s16(rdram, cutscene_id_value, id);
    recomp::write_s32(rdram, path_update_flag, 0);
    write_u8(rdram, anim_rebuild, 1);
    if (recomp::call<int32_t>(get_game_mode, rdram, ctx) == 1) {
        recomp::call(set_frame_blackout_timer, rdram, ctx);
    }
}

// Leaves the nodes of other cut-scenes and their actors out of the update: they are
// moved to the front of the object list, before the index the update starts from.
RECOMP_FUNC void func_8001E4C4(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8001E4C4", game::vram::func_8001E4C4);
    (void)ctx;
    const int32_t count = list_count(rdram);
    for (int32_t i = 0; i < count; ++i) {
        set_flag(rdram, list_entry(rdram, i), obj::flag_parked, false);
    }
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t o = list_entry(rdram, i);
        if (!is_live_of(rdram, o, anim_node_behaviour) || in_cutscene(rdram, node_cutscene(rdram, o))) {
            continue;
        }
        set_flag(rdram, o, obj::flag_parked, true);
        if (const uint32_t actor = word(rdram, o + node::actor); actor != 0) {
            set_flag(rdram, actor, obj::flag_parked, true);
        }
    }
    const uint32_t base = list(rdram);
    int32_t front = 0, back = count - 1;
    do {
        while (front <= count - 1 && has_flag(rdram, list_entry(rdram, front), obj::flag_parked)) {
            ++front;
        }
        while (back >= 0 && !has_flag(rdram, list_entry(rdram, back), obj::flag_parked)) {
            --back;
        }
        if (front < back) {
            const uint32_t a = base + 4 * static_cast<uint32_t>(front), b = base + 4 * static_cast<uint32_t>(back);
            const uint32_t held = word(rdram, a);
            write_u32(rdram, a, word(rdram, b));
            write_u32(rdram, b, held);
            ++front, --back;
        }
    } while (back >= front);
    recomp::write_s32(rdram, first_object_index, front);
    write_s16(rdram, first_active_index, 0);
}

// (f): shows the actors of the current cut-scene's markers at the markers' positions,
// f = 1 those with a collision record, f = 0 the others.
RECOMP_FUNC void func_8001E6EC(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8001E6EC", game::vram::func_8001E6EC);
    const int32_t f = static_cast<int8_t>(arg<uint32_t>(ctx, 0));
    const int32_t count = read_s8(rdram, override_marker_count);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t m = word(rdram, override_marker_list + 4 * static_cast<uint32_t>(i));
        const uint32_t e = entry_of(rdram, m);
        if (!in_cutscene(rdram, read_s8(rdram, e + marker::entry_cutscene))) {
            continue;
        }
        const uint32_t data = word(rdram, m + obj::behaviour_data);
        const uint32_t n = anim::first_node_of(rdram, read_s8(rdram, e + marker::entry_sequence));
        const uint32_t actor = n != 0 ? word(rdram, n + node::actor) : 0;
        if (actor == 0) {
            write_u32(rdram, data + marker::moved_actor, 0);
        } else if ((word(rdram, actor + obj::collision) == 0 ? 1 : 0) != f) {
            copy_position(rdram, data + marker::saved_position, actor + tf::x_position);
            write_u32(rdram, data + marker::moved_actor, actor);
            copy_position(rdram, actor + tf::x_position, m + tf::x_position);
        }
    }
    write_u8(rdram, override_marker_skip, 0);
}

// Puts the actors the markers moved back, except right after a rebuild.
RECOMP_FUNC void func_8001E89C(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8001E89C", game::vram::func_8001E89C);
    (void)ctx;
    if (read_u8(rdram, override_marker_skip) != 0) {
        write_u8(rdram, override_marker_skip, 0);
        return;
    }
    const int32_t count = read_s8(rdram, override_marker_count);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t data =
            word(rdram, word(rdram, override_marker_list + 4 * static_cast<uint32_t>(i)) + obj::behaviour_data);
        if (const uint32_t actor = word(rdram, data + marker::moved_actor); actor != 0) {
            copy_position(rdram, actor + tf::x_position, data + marker::saved_position);
        }
    }
}

// Rebuilds the node list of the current cut-scene.
RECOMP_FUNC void func_8001E93C(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8001E93C", game::vram::func_8001E93C);
    const bool rebuild = read_u8(rdram, anim_rebuild) != 0;
    if (rebuild) {
        for (int32_t i = 0; i < node_count(rdram); ++i) {
            const uint32_t n = node_at(rdram, i);
            const uint32_t actor = word(rdram, n + node::actor);
            if (actor != 0 && node_cutscene(rdram, n) != node_entry::every_cutscene) {
                recomp::call(free_object, rdram, ctx, actor);
                write_u32(rdram, n + node::actor, 0);
            }
        }
    }
    if (read_s8(rdram, anim_camera_counter) > max_anim_cameras) {
        write_s8(rdram, anim_camera_counter, 0);
    }
    recomp::call(func_8001E4C4, rdram, ctx);

    int32_t markers = 0;
    for (int32_t i = 0; i < list_count(rdram) && markers < override_marker_capacity; ++i) {
        const uint32_t o = list_entry(rdram, i);
        if (is_live_of(rdram, o, override_marker_behaviour) &&
            in_cutscene(rdram, read_s8(rdram, entry_of(rdram, o) + marker::entry_cutscene))) {
            write_u32(rdram, override_marker_list + 4 * static_cast<uint32_t>(markers++), o);
        }
    }
    write_s8(rdram, override_marker_count, static_cast<int8_t>(markers));
    write_u8(rdram, override_marker_skip, 1);

    write_s16(rdram, anim_node_count, 0);
    const uint32_t nodes = word(rdram, anim_node_list);
    int32_t n = 0;
    for (int32_t i = recomp::read_s32(rdram, first_object_index); i < list_count(rdram) && n < anim_node_capacity;
         ++i) {
        const uint32_t o = list_entry(rdram, i);
        if (is_live_of(rdram, o, anim_node_behaviour)) {
            write_u32(rdram, nodes + 4 * static_cast<uint32_t>(n++), o);
        }
    }
    sort_nodes(rdram, nodes, n);
    renumber_nodes(rdram, nodes, n);
    write_s16(rdram, anim_node_count, static_cast<int16_t>(n));
    if (read_u8(rdram, anim_rebuild) != 0) {
        recomp::call(func_8001EE74, rdram, ctx);
    }
    write_u8(rdram, anim_rebuild, 0);
}

// Spawns the actors that the paths' first nodes lack and restarts the actors (those of
// every-cut-scene nodes only when asked, so that they play on across switches).
RECOMP_FUNC void func_8001EE74(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8001EE74", game::vram::func_8001EE74);
    for (int32_t i = 0; i < node_count(rdram); ++i) {
        const uint32_t n = node_at(rdram, i);
        const uint32_t e = entry_of(rdram, n);
        if (word(rdram, n + node::actor) == 0 && read_s8(rdram, e + node_entry::order) == 0 &&
            read_s16(rdram, e + node_entry::actor_type) != -1) {
            recomp::call(func_8001F23C, rdram, ctx, n, e);
        }
        const uint32_t actor = word(rdram, n + node::actor);
        if ((read_u8(rdram, anim_reinit_actors) != 0 ||
             read_s8(rdram, e + node_entry::cutscene) != node_entry::every_cutscene) &&
            actor != 0) {
            recomp::call(obj_init_animobject, rdram, ctx, n, actor);
        }
    }
    write_u8(rdram, anim_reinit_actors, 0);
}

// (node, entry): spawns the sequence's actor at the node (and, for a cut-scene camera,
// one more per extra view); the actor is left in the node's actor word. An extra camera
// that cannot be spawned is not tried again in this call.
RECOMP_FUNC void func_8001F23C(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8001F23C", game::vram::func_8001F23C);
    const uint32_t n = arg<uint32_t>(ctx, 0);
    const uint32_t e = arg<uint32_t>(ctx, 1);
    const recomp::StackFrame frame(ctx, entry_fields::min_size);
    const uint32_t spawn_entry = frame.address();
    const int16_t type = read_s16(rdram, e + node_entry::actor_type);
    write_u8(rdram, spawn_entry + entry_fields::type_low, static_cast<uint8_t>(type));
    write_u8(rdram, spawn_entry + entry_fields::type_length,
             static_cast<uint8_t>(((type >> 1) & entry_fields::type_high_bit) | entry_fields::min_size));
    for (uint32_t axis = 0; axis < 3; ++axis) {
        write_s16(rdram, spawn_entry + entry_fields::x + 2 * axis, read_s16(rdram, e + node_entry::x + 2 * axis));
    }
    const uint32_t actor = recomp::call<uint32_t>(spawn_object, rdram, ctx, spawn_entry, 1);
    write_u32(rdram, n + node::actor, actor);
    if (actor == 0) {
        return;
    }
    if (behaviour_of(rdram, actor) == timed_out_actor_behaviour && read_u8(rdram, time_trial_flag) != 0) {
        recomp::call(free_object, rdram, ctx, actor);
        write_u32(rdram, n + node::actor, 0);
        return;
    }
    write_u32(rdram, actor + obj::spawn_entry, 0);
    recomp::call(obj_init_animobject, rdram, ctx, n, actor);
    if (read_u8(rdram, word(rdram, actor + obj::header) + hdr::behaviour) != cutscene_camera_behaviour) {
        return;
    }
    const int8_t camera = read_s8(rdram, anim_camera_counter);
    write_s8(rdram, word(rdram, actor + obj::behaviour_data) + state::camera_index, camera);
    int32_t views = recomp::call<int32_t>(cam_get_viewport_layout, rdram, ctx);
    if (recomp::call<int32_t>(race_is_adventure_2P, rdram, ctx) != 0) {
        views = 1;
    }
    for (int32_t j = 1; j <= views; ++j) {
        const uint32_t extra = recomp::call<uint32_t>(spawn_object, rdram, ctx, spawn_entry, 1);
        if (extra == 0) {
            break;
        }
        write_u32(rdram, extra + obj::spawn_entry, 0);
        recomp::call(obj_init_animobject, rdram, ctx, n, extra);
        const uint32_t s = word(rdram, extra + obj::behaviour_data);
        write_s8(rdram, s + state::camera_viewport, static_cast<int8_t>(j));
        write_s8(rdram, s + state::camera_index, camera);
    }
    write_s8(rdram, anim_camera_counter, static_cast<int8_t>(camera + 1));
}

RECOMP_FUNC void func_8001F3B8(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8001F3B8", game::vram::func_8001F3B8);
    set_result(ctx, static_cast<int32_t>(read_s8(rdram, anim_sequence_current)));
}

// (sequence number): a new number empties the node list.
RECOMP_FUNC void func_8001F3C8(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8001F3C8", game::vram::func_8001F3C8);
    const int8_t number = static_cast<int8_t>(arg<uint32_t>(ctx, 0));
    if (number != read_s8(rdram, anim_sequence_current)) {
        write_s16(rdram, anim_node_count, 0);
        write_s8(rdram, anim_sequence_current, number);
    }
}

// (sequence id) -> the number of its nodes in the list; -1 when the list is empty.
RECOMP_FUNC void func_8001F3EC(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8001F3EC", game::vram::func_8001F3EC);
    const int32_t sequence = arg<int32_t>(ctx, 0);
    const int32_t count = node_count(rdram);
    if (count == 0) {
        set_result(ctx, -1);
        return;
    }
    int32_t found = 0;
    for (int32_t i = 0; i < count; ++i) {
        found += recomp::read_s32(rdram, node_at(rdram, i) + node::path_id) == sequence ? 1 : 0;
    }
    set_result(ctx, found);
}

// Node waits stop counting for this frame (a dialogue is open).
RECOMP_FUNC void func_8001F450(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8001F450", game::vram::func_8001F450);
    (void)ctx;
    write_u8(rdram, anim_wait_freeze, 1);
}

// (camera index) -> 1 when no camera actor of a higher index claimed the view this
// frame (the index then holds it), else 0.
RECOMP_FUNC void func_800210CC(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_800210CC", game::vram::func_800210CC);
    const int8_t index = static_cast<int8_t>(arg<uint32_t>(ctx, 0));
    if (index >= read_s8(rdram, anim_camera_top)) {
        write_s8(rdram, anim_camera_top, index);
        set_result(ctx, 1);
        return;
    }
    set_result(ctx, 0);
}

// () -> the cut-scene events counted in the previous frame.
RECOMP_FUNC void func_800214C4(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_800214C4", game::vram::func_800214C4);
    const int32_t previous = 1 - read_s8(rdram, anim_event_select);
    set_result(ctx, static_cast<int32_t>(read_s8(rdram, anim_event_counts + static_cast<uint32_t>(previous))));
}
