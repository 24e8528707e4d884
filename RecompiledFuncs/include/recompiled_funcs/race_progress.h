// Race progress: the course's checkpoint route, the racer lists and the spectate
// points, as console addresses and the small reads every user of the route shares.
// The node layout is in game_records.h.
//
// Threads: the game's main thread only; the route changes only when the object
// update rebuilds it.
#pragma once

#include <cstdint>

#include "recomp/memory.h"
#include "recompiled_funcs/game_records.h"
#include "recompiled_funcs/objects.h"

namespace game::data {

constexpr uint32_t checkpoint_count = 0x8011B450;   // s32 main-route nodes
constexpr uint32_t checkpoint_total = 0x8011B454;   // s32 with the alternative-route nodes
constexpr uint32_t dav_challenge_type = 0x8011B458; // s16
constexpr uint32_t spectate_count = 0x8011B460;     // s32
constexpr int32_t max_checkpoints = 60;
constexpr int32_t max_spectate_points = 20;

// Read-only data of the game image: the fraction window outside which a computer
// racer is reported off its segment, the homing look-ahead (f64) and the format of
// the duplicate-order line.
constexpr uint32_t ai_fraction_low = 0x800E5BB0;
constexpr uint32_t ai_fraction_high = 0x800E5BB8;
constexpr uint32_t homing_look_ahead = 0x800E5BC0;
constexpr uint32_t duplicate_order_format = 0x800E5664;

} // namespace game::data

namespace game::race_progress {

inline int32_t main_count(const uint8_t* rdram) { return recomp::read_s32(rdram, game::data::checkpoint_count); }
inline uint32_t node_at(const uint8_t* rdram, int32_t index) {
    return recomp::read_u32(rdram, game::data::checkpoint_nodes) +
           game::records::checkpoint_node::size * static_cast<uint32_t>(index);
}
// The node's pair when it has one, else the node.
inline uint32_t paired_or_self(const uint8_t* rdram, uint32_t node) {
    const int8_t pair = recomp::read_s8(rdram, node + game::records::checkpoint_node::alt_index);
    return pair == -1 ? node : node_at(rdram, pair);
}
// The length of the segment that ends at main node `next`: the distance of the node
// before it, the last main node for node 0 (or below).
inline float segment_length_before(const uint8_t* rdram, int32_t next) {
    const int32_t previous = next <= 0 ? main_count(rdram) - 1 : next - 1;
    return recomp::read_f32(rdram, node_at(rdram, previous) + game::records::checkpoint_node::distance);
}

} // namespace game::race_progress
