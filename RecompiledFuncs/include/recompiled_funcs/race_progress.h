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

// The race's finish: the next place to give out, the end of the race (0 running, -1 a
// lap race ended, 1 an arena ended), the course win passed to the post-race screens,
// the two-racer set-up, and the adventure finish sequence with its balloon timer.
constexpr uint32_t finish_counter = object_map_spawned; // s32
constexpr uint32_t race_end_state = setup_cleared_word; // s32
constexpr uint32_t course_won = setup_cleared_byte;     // s8
constexpr uint32_t duel_race_kind = special_setup_kind; // u8: 0 ordinary, 1 race type 8, 2 the other pairing
constexpr uint32_t duel_race_number = level_byte_b8;    // s8
constexpr uint32_t dav_challenge_active = 0x8011B476;
constexpr uint32_t time_trial_active = in_time_trial;
constexpr uint32_t adventure_finish_timer = race_transition_running; // s16, -1 once run out
constexpr uint32_t adventure_finish_state = 0x8011B2D0;
constexpr uint32_t adventure_racers_left = 0x8011B2D1; // s8
constexpr uint32_t adventure_finish_kind = 0x8011B2D2;
constexpr uint32_t balloon_cutscene_timer = 0x8011B348; // s32
constexpr uint32_t lead_swap_pending = lead_player_swap;
constexpr uint32_t time_trial_vehicle = lead_vehicle_s16; // s16
// Screen transitions of the game image: the finish's fade, the hub's opening and the
// skip's cut.
constexpr uint32_t finish_fade_transition = 0x800DCDC8;
constexpr uint32_t hub_open_transition = 0x800DCDD0;
constexpr uint32_t finish_skip_transition = 0x800DCC68;

// The time-trial ghosts: the player ghost in the best-ghost buffer (its time; vehicle
// and character are ghost_vehicle and ghost_character), the staff ghost of the course
// and its qualifying tables, and the level of the ghost in memory.
constexpr uint32_t player_ghost_time = 0x800DCC94; // s16 frames
constexpr uint32_t ghost_to_save = ghost_flag;
constexpr uint32_t staff_ghost_active = 0x800DCCA4;
constexpr uint32_t staff_ghost_unbeaten = 0x800DCCA8;
constexpr uint32_t staff_ghost_time = 0x8011B400; // s16 frames at 60 Hz
constexpr uint32_t ghost_map_id = 0x8011DB2C;     // s16
constexpr int32_t staff_ghost_courses_asset = 28; // s8 level ids, -1 ends
constexpr int32_t staff_ghost_times_asset = 24;   // u16 qualifying frames per course
constexpr int32_t staff_ghost_index_section = 48; // 8-byte entries: level, vehicle, 2 spare, s32 offset
constexpr int32_t staff_ghost_first_bit = 4;      // EEPROM settings bit of the first course
constexpr int32_t staff_ghost_courses = 20;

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
