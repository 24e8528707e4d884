// The AI path network: the table of 128 node slots that the level's AI node objects
// (behaviour 16) fill, the links between them with their lengths, the elevation
// levels the nodes' heights split the course into, and the queries the computer
// racers and the walking characters ask of it: the nearest node, the next node of a
// route, a shortest-route search towards a tag or a node, and a spline follower.
#include <array>
#include <cmath>
#include <cstdint>

#include "object_internal.h"
#include "recomp/mips.h"
#include "recompiled_funcs/graphics.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::data;
using namespace game::objects;
namespace ne = game::records::ai_node_entry;
namespace nd = game::records::ai_node_data;
namespace np = game::records::ai_node_path;
namespace tr = game::records::obj_transform;

constexpr uint32_t ainode_table = ai_path_nodes; // pointer to 128 Object*
// Written by ainode_tail_set, which moves the old value to ainode_previous whenever a different
// index comes in.
constexpr uint32_t ainode_last = 0x8011B488;     // s32
constexpr uint32_t ainode_previous = 0x8011B48C; // s32
constexpr uint32_t ainode_rebuild_pending = 0x8011B490;
// Level 0 is the floor, 1 to 3 the heights where those bands begin, and 4 the negated floor.
// obj_elevation reads the first four.
constexpr uint32_t ainode_levels = 0x8011B498; // f32 x5
// Values of the game image.
constexpr uint32_t level_absent = 0x800E5BC8;       // f32: a band without nodes
constexpr uint32_t level_floor = 0x800E5BCC;        // f32
// The comparison in obj_elevation is exact, so this word has to hold the same value as
// level_absent for empty bands to be recognised.
constexpr uint32_t absent_marker = 0x800E5BD0;      // f32: what obj_elevation skips
// Also a cut-off: ainode_find_nearest accepts strictly smaller distances, so a node this far away
// or farther is not found.
constexpr uint32_t nearest_start = 0x800E5BD4;      // f32: the first best distance
constexpr uint32_t pal_speed_factor = 0x800E5BD8;   // f64
constexpr uint32_t default_step_scale = 0x800E5BE0; // f32
constexpr uint32_t direction_length = 0x800E5BE8;   // f64

constexpr int32_t slots = 128;
constexpr int32_t ainode_behaviour = 16;
constexpr int32_t nearest_tag = 3; // the tag mode 2 of ainode_find_nearest wants
// A search that finds no match on a graph with a cycle, or that meets two linked
// nodes at distance 0, would run for ever; it gives up after this many expansions.
constexpr int32_t search_expansion_limit = slots * slots;

// There is no range check here. The index must be 0 to 127, so callers test it or mask it with
// 0x7F first.
uint32_t slot_object(const uint8_t* rdram, int32_t index) {
    return word(rdram, word(rdram, ainode_table) + 4 * static_cast<uint32_t>(index));
}
uint32_t entry_of(const uint8_t* rdram, uint32_t node) { return word(rdram, node + obj::spawn_entry); }
uint32_t data_of(const uint8_t* rdram, uint32_t node) { return word(rdram, node + obj::behaviour_data); }
// The link numbers live in the spawn entry, while the resolved pointers and lengths live in the
// node's data. ainode_update keeps the two in step when a link leads to an empty slot.
uint8_t link_index(const uint8_t* rdram, uint32_t node, int32_t k) {
    return recomp::read_u8(rdram, entry_of(rdram, node) + ne::link_index + static_cast<uint32_t>(k));
}

float distance(const Vec3& d) { return std::sqrt(d.dot(d)); }

} // namespace

// (node object) -> its slot, or -1 when all are taken.
RECOMP_FUNC void ainode_register(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("ainode_register", game::vram::ainode_register);
    const uint32_t node = arg<uint32_t>(ctx, 0);
    const uint32_t table = word(rdram, ainode_table);
    for (int32_t i = 0; i < slots; ++i) {
        // A zero word marks a free slot, and the lowest one is taken. The node's own index plays
        // no part, so the number returned holds until ainode_update clears the table and files the
        // nodes by the index in their entries.
        if (word(rdram, table + 4 * static_cast<uint32_t>(i)) == 0) {
            recomp::write_u32(rdram, table + 4 * static_cast<uint32_t>(i), node);
            set_result(ctx, i);
            return;
        }
    }
    set_result(ctx, -1);
}

// Rebuilds everything derived from the placed nodes, in an order that matters: the table first,
// then the links, which look nodes up in it, then the heights, which are also read through it.
RECOMP_FUNC void ainode_update(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("ainode_update", game::vram::ainode_update);
    (void)ctx;
    if (recomp::read_s32(rdram, ainode_rebuild_pending) == 0) {
        return;
    }
    // Cleared before the work, so one request gives one rebuild even when the level turns out to
    // have no nodes.
    recomp::write_s32(rdram, ainode_rebuild_pending, 0);
    const uint32_t table = word(rdram, ainode_table);
    // Emptied in full, so that nodes that are gone leave no stale pointers behind.
    for (uint32_t i = 0; i < slots; ++i) {
        recomp::write_u32(rdram, table + 4 * i, 0);
    }
    // The work list has room for 128 nodes; a level with more still fills the table.
    std::array<std::pair<uint8_t, uint8_t>, slots> work{};
    int32_t n = 0;
    for (int32_t i = 0; i < list_count(rdram); ++i) {
        const uint32_t object = list_entry(rdram, i);
        if (is_particle(rdram, object) || behaviour_of(rdram, object) != ainode_behaviour) {
            continue;
        }
        const uint32_t entry = entry_of(rdram, object);
        const uint8_t index = recomp::read_u8(rdram, entry + ne::node_index);
        // Only 0 to 127 are valid slots. A node whose index has the top bit set stays out of both
        // the table and the work list.
        if ((index & 0x80) != 0) {
            continue;
        }
        // If two nodes carry the same index, the later one in the object list takes the slot. Both
        // keep a work entry, and both entries then read the height of the node that won.
        recomp::write_u32(rdram, table + 4 * uint32_t{index}, object);
        // Masking with 3 keeps the band within 0 to 3, so the level written for it further down
        // cannot reach the fifth word.
        if (n < slots) {
            work[static_cast<size_t>(n++)] = {index,
                                              static_cast<uint8_t>(recomp::read_u8(rdram, entry + ne::elevation) & 3)};
        }
    }
    // Without nodes the old elevation levels stay as they were.
    if (n == 0) {
        return;
    }
    // This needs a pass of its own: a link may name a node that comes later in the object list,
    // and it resolves only once all of them are filed.
    for (int32_t i = 0; i < slots; ++i) {
        const uint32_t node = slot_object(rdram, i);
        if (node == 0) {
            continue;
        }
        const uint32_t entry = entry_of(rdram, node), data = data_of(rdram, node);
        for (uint32_t k = 0; k < 4; ++k) {
            const uint8_t link = recomp::read_u8(rdram, entry + ne::link_index + k);
            // A set top bit means an unused link. What passes is 0 to 127, which slot_object
            // needs.
            if ((link & 0x80) != 0) {
                continue;
            }
            const uint32_t other = slot_object(rdram, link);
            if (other != 0) {
                recomp::write_u32(rdram, data + nd::links + 4 * k, other);
                const float d = distance(position_of(rdram, other) - position_of(rdram, node));
                // The length is cut to whole units and kept in 16 bits: nodes 30 apart in x and 40
                // in y give 50, and 250.9 becomes 250. The route search adds up these stored
                // lengths.
                recomp::write_s16(rdram, data + nd::distances + 2 * k, static_cast<int16_t>(do_trunc_w_s(d)));
            } else {
                // The link leads to an empty slot, so it is removed in both places:
                // ainode_find_next looks at the index in the entry, the route search at the
                // pointer in the data.
                recomp::write_u32(rdram, data + nd::links + 4 * k, 0);
                recomp::write_u8(rdram, entry + ne::link_index + k, ne::none);
            }
        }
    }
    const auto height = [&](int32_t j) {
        return recomp::read_f32(rdram, slot_object(rdram, work[static_cast<size_t>(j)].first) + obj::y_position);
    };
    // A bubble sort by height, lowest first. Only a strictly greater height is swapped, so nodes
    // of equal height keep their order and the loop comes to an end.
    if (n > 1) {
        for (bool swapped = true; swapped;) {
            swapped = false;
            for (int32_t j = 0; j < n - 1; ++j) {
                if (height(j) > height(j + 1)) {
                    std::swap(work[static_cast<size_t>(j)], work[static_cast<size_t>(j + 1)]);
                    swapped = true;
                }
            }
        }
    }
    // Bands that no node raises below keep this marker, which makes obj_elevation pass over them.
    const float absent = recomp::read_f32(rdram, level_absent);
    for (uint32_t i = 0; i < 5; ++i) {
        recomp::write_f32(rdram, ainode_levels + 4 * i, absent);
    }
    // Going up through the sorted nodes, each first step into a higher band puts its level midway
    // between the two neighbours. With heights 0 and 100 in band 0, 300 in band 1 and 500 in band
    // 2, level 1 becomes 200 and level 2 becomes 400. A later node of an equal or lower band
    // changes nothing.
    uint8_t highest = work[0].second;
    for (int32_t j = 1; j < n; ++j) {
        const uint8_t band = work[static_cast<size_t>(j)].second;
        if (band > highest) {
            const float sum = height(j - 1) + height(j);
            recomp::write_f32(rdram, ainode_levels + 4 * uint32_t{band}, static_cast<float>(sum * 0.5));
            highest = band;
        }
    }
    // The loop above writes only bands 1 to 3, since a band must exceed one already met. Level 0
    // therefore gets its value here, in place of the absent marker.
    const float floor = recomp::read_f32(rdram, level_floor);
    recomp::write_f32(rdram, ainode_levels, floor);
    recomp::write_f32(rdram, ainode_levels + 16, -floor);
}

// (slot) -> the node in it, or 0.
RECOMP_FUNC void ainode_get(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("ainode_get", game::vram::ainode_get);
    const int32_t index = arg<int32_t>(ctx, 0);
    set_result(ctx, index < 0 || index >= slots ? 0u : slot_object(rdram, index));
}

RECOMP_FUNC void ainode_enable(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("ainode_enable", game::vram::ainode_enable);
    (void)ctx;
    // Only raises the flag. The table changes when ainode_update next runs, so several requests
    // before that cost a single rebuild.
    recomp::write_s32(rdram, ainode_rebuild_pending, 1);
}

RECOMP_FUNC void ainode_tail_set(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("ainode_tail_set", game::vram::ainode_tail_set);
    const int32_t index = arg<int32_t>(ctx, 0);
    const int32_t last = recomp::read_s32(rdram, ainode_last);
    // Repeating the current index must not overwrite the previous one. After 5, 5, 9, 9 the last
    // index is 9 and the previous one still 5.
    if (index != last) {
        recomp::write_s32(rdram, ainode_previous, last);
        recomp::write_s32(rdram, ainode_last, index);
    }
}

// (address of an s32) -> the node in slot ainode_previous, whose index it stores.
RECOMP_FUNC void ainode_tail(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("ainode_tail", game::vram::ainode_tail);
    const int32_t previous = recomp::read_s32(rdram, ainode_previous);
    // The index is stored even when it is out of range. The caller then gets 0 for the node.
    recomp::write_s32(rdram, arg<uint32_t>(ctx, 0), previous);
    set_result(ctx, previous < 0 || previous >= slots ? 0u : slot_object(rdram, previous));
}

// (f32 height) -> elevation band 0-3: the last level it lies above, absent levels skipped.
RECOMP_FUNC void obj_elevation(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_elevation", game::vram::obj_elevation);
    const float y = recomp::farg<float>(ctx, 0);
    const float absent = recomp::read_f32(rdram, absent_marker);
    int32_t band = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const float level = recomp::read_f32(rdram, ainode_levels + 4 * i);
        // The loop runs on after a match, so the highest level passed decides. With levels 200 for
        // band 1, none for band 2 and 400 for band 3, a height of 300 gives 1 and 450 gives 3. A
        // height exactly on a level belongs below it, and one under the floor still gives 0.
        if (level != absent && y > level) {
            band = static_cast<int32_t>(i);
        }
    }
    set_result(ctx, band);
}

// (f32 x, f32 y, z as f32 bits, mode) -> the nearest node's slot, or 255. Mode 1 keeps
// to the band of y, mode 2 also to nodes tagged 3; the lower slot wins a tie.
RECOMP_FUNC void ainode_find_nearest(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("ainode_find_nearest", game::vram::ainode_find_nearest);
    const Vec3 at{recomp::farg<float>(ctx, 0), recomp::farg<float>(ctx, 1), arg<float>(ctx, 2)};
    const int32_t mode = arg<int32_t>(ctx, 3);
    int32_t band = 0;
    if (mode != 0) {
        band = recomp::call<int32_t>(obj_elevation, rdram, ctx, at.y);
    }
    int32_t best = ne::none;
    // The search starts from this limit and not from the first node, so the result can be 255
    // although the table has nodes.
    float best_distance = recomp::read_f32(rdram, nearest_start);
    for (int32_t i = 0; i < slots; ++i) {
        const uint32_t node = slot_object(rdram, i);
        if (node == 0) {
            continue;
        }
        const uint32_t entry = entry_of(rdram, node);
        // The elevation byte is compared whole and signed, so a node with a negative value matches
        // no band and is found in mode 0 only.
        if (mode != 0 && recomp::read_s8(rdram, entry + ne::elevation) != band) {
            continue;
        }
        if (mode == 2 && recomp::read_u8(rdram, entry + ne::tag) != nearest_tag) {
            continue;
        }
        const float d = distance(position_of(rdram, node) - at);
        if (d < best_distance) {
            best_distance = d;
            best = i;
        }
    }
    set_result(ctx, best);
}

// (current, avoid, route) -> the next node of the route, or 255: the links after the
// one taken last from this node on the route, skipping the node the caller came from.
RECOMP_FUNC void ainode_find_next(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("ainode_find_next", game::vram::ainode_find_next);
    const int32_t current = arg<int32_t>(ctx, 0), avoid = arg<int32_t>(ctx, 1);
    const uint32_t route = arg<uint32_t>(ctx, 2) & 3;
    if (current < 0 || current >= slots) {
        set_result(ctx, int32_t{ne::none});
        return;
    }
    const uint32_t node = slot_object(rdram, current);
    if (node == 0) {
        set_result(ctx, int32_t{ne::none});
        return;
    }
    // Each node remembers, in one byte per route, which of its four links that route took last.
    const uint32_t taken = data_of(rdram, node) + nd::route_link + route;
    // Starting one past the last choice makes repeated visits take the branches in turn. With
    // links 4, 7, none, 9, last choice 1 and avoid 9, link 2 is empty, link 3 is avoided and link
    // 0 returns node 4. The fourth try comes back to the last choice, so a single usable link can
    // be taken again.
    int32_t k = (recomp::read_u8(rdram, taken) + 1) & 3;
    for (int32_t tries = 0; tries < 4; ++tries, k = (k + 1) & 3) {
        const int32_t link = link_index(rdram, node, k);
        if (link != ne::none && link != avoid) {
            // Asking for the next node changes the node: the same question asked twice may get
            // different answers. When no link fits, the byte is left alone.
            recomp::write_u8(rdram, taken, static_cast<uint8_t>(k));
            set_result(ctx, link);
            return;
        }
    }
    set_result(ctx, int32_t{ne::none});
}

// (start, target, avoid, route) -> the first node of the shortest route from start to
// a node matching target (bit 0x100: the node index in the low bits; else a tag), or
// 255. The first step between start and avoid is skipped, later ones are taken.
RECOMP_FUNC void func_8001CD28(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8001CD28", game::vram::func_8001CD28);
    const int32_t start = arg<int32_t>(ctx, 0), target = arg<int32_t>(ctx, 1), avoid = arg<int32_t>(ctx, 2);
    // Used unmasked as an offset into the node's data when the choice is recorded, so unlike in
    // ainode_find_next the caller has to pass 0 to 3.
    const uint32_t route = arg<uint32_t>(ctx, 3);
    // Each entry carries the first step that led to it, so the answer is at hand when the search
    // ends and no path has to be walked back.
    struct Queued {
        uint8_t index, first;
    };
    // Indexed by node, and meaningful only for nodes that have been queued. The order of the queue
    // is judged by these values.
    std::array<int32_t, slots> dist{};
    std::array<Queued, slots> queue{};
    int32_t queued = 0;
    uint8_t avoided_steps = 0;
    bool first_expansion = true;
    int32_t current = start, current_distance = 0;
    uint8_t current_first = 0;
    int32_t result = ne::none;
    const uint32_t start_node = slot_object(rdram, start & 0x7F);
    const auto find = [&](int32_t h) {
        for (int32_t q = 0; q < queued; ++q) {
            if (queue[static_cast<size_t>(q)].index == h) {
                return q;
            }
        }
        return -1;
    };
    for (int32_t expansions = 0;; ++expansions) {
        if (expansions >= search_expansion_limit) {
            result = ne::none;
            break;
        }
        const uint32_t node = slot_object(rdram, current & 0x7F);
        if (node != 0) {
            const uint32_t data = data_of(rdram, node);
            const int32_t n = recomp::read_u8(rdram, entry_of(rdram, node) + ne::node_index);
            for (int32_t k = 0; k < 4; ++k) {
                if (word(rdram, data + nd::links + 4 * static_cast<uint32_t>(k)) == 0) {
                    continue;
                }
                const int32_t h = link_index(rdram, node, k) & 0x7F;
                // The link is recognised from either end. Skipping its first appearance keeps the
                // route from opening with a turn back.
                if ((n == start && h == avoid) || (n == avoid && h == start)) {
                    if (avoided_steps++ == 0) {
                        continue;
                    }
                }
                const int32_t d =
                    current_distance + recomp::read_s16(rdram, data + nd::distances + 2 * static_cast<uint32_t>(k));
                // A node stands in the queue at most once. A shorter way replaces its entry, while
                // an equal or longer one is dropped. Nodes already taken out are not remembered
                // and can be queued again.
                if (const int32_t q = find(h); q >= 0) {
                    if (d >= dist[static_cast<size_t>(h)]) {
                        continue;
                    }
                    for (int32_t m = q; m < queued - 1; ++m) {
                        queue[static_cast<size_t>(m)] = queue[static_cast<size_t>(m + 1)];
                    }
                    --queued;
                }
                if (queued >= slots) {
                    continue; // the queue holds 128 entries
                }
                dist[static_cast<size_t>(h)] = d;
                // The new entry starts at the back and moves forward past nearer ones: adding 250
                // to 300, 200 gives 300, 250, 200. Neighbours of the start are their own first
                // step, and later nodes inherit the step of the node they were reached from.
                int32_t at = queued++;
                queue[static_cast<size_t>(at)] = {static_cast<uint8_t>(h),
                                                  first_expansion ? static_cast<uint8_t>(h) : current_first};
                // Kept in descending order of distance: past every nearer entry to the front.
                while (at > 0 && dist[queue[static_cast<size_t>(at - 1)].index] < d) {
                    std::swap(queue[static_cast<size_t>(at - 1)], queue[static_cast<size_t>(at)]);
                    --at;
                }
            }
        }
        if (queued == 0) {
            result = ne::none;
            break;
        }
        // The nearest entry is at the back, so taking it needs no shifting.
        const Queued next = queue[static_cast<size_t>(--queued)];
        current = next.index;
        current_first = next.first;
        current_distance = dist[next.index];
        first_expansion = false;
        const uint32_t taken = slot_object(rdram, current);
        // A target of 0x105 asks for node 5, while 3 asks for any node tagged 3.
        const bool match = (target & 0x100) != 0
                               ? (target & 0x7F) == current
                               : taken != 0 && recomp::read_u8(rdram, entry_of(rdram, taken) + ne::tag) == target;
        // Taking the last entry also ends the search, whether it matches or not. A start with a
        // single usable link therefore returns that neighbour at once.
        if (match || queued == 0) {
            result = next.first;
            break;
        }
    }
    // Records the choice as if ainode_find_next had made it, so that its next call for this route
    // starts with the link after this one.
    if (result != ne::none && start_node != 0) {
        for (int32_t k = 0; k < 4; ++k) {
            if (link_index(rdram, start_node, k) == result) {
                recomp::write_u8(rdram, data_of(rdram, start_node) + nd::route_link + route, static_cast<uint8_t>(k));
                break;
            }
        }
    }
    set_result(ctx, result);
}

// (path state, object, speed as f32 bits, largest step as f32 bits, stack: route) ->
// f0 twice the distance moved; 0.0 when the window holds no path.
RECOMP_FUNC void func_8001C6C4(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8001C6C4", game::vram::func_8001C6C4);
    const uint32_t path = arg<uint32_t>(ctx, 0), object = arg<uint32_t>(ctx, 1);
    float speed = arg<float>(ctx, 2);
    const float largest = arg<float>(ctx, 3);
    const int32_t route = recomp::stack_arg<int32_t>(rdram, ctx, 4);
    if (recomp::read_s32(rdram, game::data::tv_type) == 0) {
        speed = static_cast<float>(speed * recomp::read_f64(rdram, pal_speed_factor));
    }
    // The window lies in game memory, as three arrays of five f32, because the interpolation takes
    // addresses there.
    const recomp::StackFrame frame(ctx, 3 * 5 * 4);
    const uint32_t xs = frame.address(0), ys = frame.address(20), zs = frame.address(40);
    for (uint32_t i = 0; i < 5; ++i) {
        // All five nodes have to exist. Leaving here changes neither the object nor the path
        // state.
        const uint8_t index = recomp::read_u8(rdram, path + np::nodes + i);
        const uint32_t node = index == ne::none ? 0 : slot_object(rdram, index & 0x7F);
        if (node == 0 || index >= slots) {
            set_result(ctx, 0.0f);
            return;
        }
        const Vec3 p = position_of(rdram, node);
        recomp::write_f32(rdram, xs + 4 * i, p.x);
        recomp::write_f32(rdram, ys + 4 * i, p.y);
        recomp::write_f32(rdram, zs + 4 * i, p.z);
    }
    // Five points hold two neighbouring spline segments: first 0 is the current one, first 1 the
    // one after it.
    const auto spline = [&](uint32_t first, float t) {
        return Vec3{recomp::call<float>(catmull_rom_interpolation, rdram, ctx, xs, first, t),
                    recomp::call<float>(catmull_rom_interpolation, rdram, ctx, ys, first, t),
                    recomp::call<float>(catmull_rom_interpolation, rdram, ctx, zs, first, t)};
    };
    const Vec3 c = spline(0, recomp::read_f32(rdram, path + np::progress));
    // Zero stands for a scale not set yet. The correction below multiplies the scale, so it could
    // never leave zero by itself.
    if (recomp::read_f32(rdram, path + np::step_scale) == 0.0f) {
        recomp::write_f32(rdram, path + np::step_scale, recomp::read_f32(rdram, default_step_scale));
    }
    Vec3 target;
    bool crossed = false;
    // The first pass tries a step and corrects the scale by the distance it covered, and the
    // second takes the corrected step from the same progress. With speed 2, scale 0.02 and largest
    // 4, a trial of length 10 is 5 per unit of speed, so the scale becomes 0.016 and progress
    // grows by 0.032 where the trial used 0.04.
    for (int32_t pass = 0; pass < 2; ++pass) {
        float t = recomp::read_f32(rdram, path + np::progress) + recomp::read_f32(rdram, path + np::step_scale) * speed;
        crossed = static_cast<double>(t) >= 1.0;
        if (crossed) {
            t = static_cast<float>(t - 1.0);
        }
        const Vec3 next = spline(crossed ? 1 : 0, t);
        if (pass == 0) {
            const float len = distance(next - c);
            // A step that covers no distance leaves the scale alone and avoids a division by zero.
            if (len / speed != 0.0f) {
                recomp::write_f32(rdram, path + np::step_scale,
                                  recomp::read_f32(rdram, path + np::step_scale) * (largest / (len / speed)));
            }
        } else {
            recomp::write_f32(rdram, path + np::progress, t);
            target = next;
        }
    }
    Vec3 v = target - position_of(rdram, object);
    const float dist = distance(v);
    if (dist != 0.0f) {
        // The pitch below sets v.y against a fixed 255, so it depends on the length given to v
        // here.
        v = v * static_cast<float>(recomp::read_f64(rdram, direction_length) / dist);
    }
    // The pace is a sixteenth of the gap to the target, up to the largest step: a gap of 80 gives
    // 5, or 4 if that is the largest.
    float s = dist / 16.0f;
    if (s > largest) {
        s = largest;
    }
    // Within 16 units of the target the object keeps its heading.
    if (s >= 1.0f) {
        // Whole units of speed only, so below 1 the object does not turn.
        const int32_t turn = do_trunc_w_s(speed);
        const int32_t yaw = recomp::call<int32_t>(arctan2_f, rdram, ctx, v.x, v.z) & 0xFFFF;
        // The stored rotation is half a turn away from the direction of travel, hence the 0x8000.
        // The turn closes speed sixteenths of the difference: 4096 at speed 2 adds 512.
        const int32_t dy =
            wrap_angle(yaw - static_cast<int32_t>(recomp::read_u16(rdram, object + tr::y_rotation)) - 0x8000);
        recomp::write_s16(
            rdram, object + tr::y_rotation,
            static_cast<int16_t>(recomp::read_s16(rdram, object + tr::y_rotation) + (mips::mul32(dy, turn) >> 4)));
        const int32_t pitch = recomp::call<int32_t>(arctan2_f, rdram, ctx, v.y, 255.0f) & 0xFFFF;
        const int32_t dp =
            wrap_angle(pitch - static_cast<int32_t>(recomp::read_u16(rdram, object + tr::x_rotation)));
        recomp::write_s16(
            rdram, object + tr::x_rotation,
            static_cast<int16_t>(recomp::read_s16(rdram, object + tr::x_rotation) + (mips::mul32(dp, turn) >> 4)));
    }
    recomp::write_s16(rdram, object + tr::z_rotation, 0);
    const int16_t a = static_cast<int16_t>(recomp::read_s16(rdram, object + tr::y_rotation) + 0x8000);
    const float sin_a = recomp::call<float>(sins_f, rdram, ctx, int32_t{a});
    const float cos_a = recomp::call<float>(coss_f, rdram, ctx, int32_t{a});
    // The object moves along its own heading and not straight at the target, so it swings round
    // towards the curve. Only the height is taken from the curve directly.
    recomp::call(move_object, rdram, ctx, object, sin_a * s * speed, 0.0f, cos_a * s * speed);
    recomp::write_f32(rdram, object + obj::y_position, target.y);
    // The window moves on by one node, and the new fifth node follows the old fifth, avoiding the
    // old fourth: 4, 7, 9, 12, 15 becomes 7, 9, 12, 15 and a successor of 15 other than 12. If
    // there is none, 255 is stored and the next call returns 0.0.
    if (crossed) {
        const uint8_t old3 = recomp::read_u8(rdram, path + np::nodes + 3);
        const uint8_t old4 = recomp::read_u8(rdram, path + np::nodes + 4);
        for (uint32_t i = 0; i < 4; ++i) {
            recomp::write_u8(rdram, path + np::nodes + i, recomp::read_u8(rdram, path + np::nodes + i + 1));
        }
        const int32_t next = recomp::call<int32_t>(ainode_find_next, rdram, ctx, int32_t{old4}, int32_t{old3}, route);
        recomp::write_u8(rdram, path + np::nodes + 4, static_cast<uint8_t>(next));
    }
    set_result(ctx, s * speed * 2.0f);
}

// Three words that nothing reads.
RECOMP_FUNC void func_8001D248(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8001D248", game::vram::func_8001D248);
    (void)rdram;
    (void)ctx;
}
