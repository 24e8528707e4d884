// The end of a race: ranking the racers every frame, marking them finished when they
// complete their last lap (or are knocked out of an arena), deciding when the race is
// over, writing the places, starting positions and earned progress into the Settings
// record, the time-trial records, and the adventure finish sequence that removes the
// other racers and hands over to the hub.
//
// Times are summed and compared in 32 bits. A lap or course time above what the
// record's s16 holds is stored as 32767 and never becomes a best lap, a course record
// or the player ghost: a wrapped total would otherwise read as a record time.
#include <algorithm>
#include <array>
#include <cstdint>

#include "object_internal.h"
#include "recompiled_funcs/graphics.h"
#include "recompiled_funcs/race_progress.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::data;
using namespace game::objects;
using namespace game::external;
namespace rd = game::records::racer_data;
namespace lh = game::records::level_header;
namespace st = game::records::settings;
namespace sr = game::records::settings_racer;

constexpr int32_t race_type_pair = 8;
// Tested as a bit, not compared as a value: both arena kinds below carry it, since 64 is 0x40 and
// 66 is 0x42.
constexpr int32_t race_type_arena = 0x40;
constexpr int32_t arena_knock_out = 64;
constexpr int32_t arena_eggs = 66;
constexpr int32_t game_mode_attract = 4;
constexpr int32_t hovering_vehicle = 4; // its displayed place is never held
constexpr int32_t finish_camera_mode = 5;
constexpr uint32_t camera_mode = 0x36; // s16 of the camera record
constexpr uint16_t knocked_out_flag = 0x4000;
constexpr uint32_t interaction_state = 0x14; // s16 of the interaction record
constexpr uint16_t winner_jingle = 572;
constexpr int32_t postrace_delay = 30;
constexpr uint8_t music_arena_won = 61, music_arena_lost = 62;
constexpr int32_t trophy_cutscene_level = 44;
constexpr int32_t max_trophies = 4;
// Bits of the level's progress word. set_course_finish_flags sets either of them, finish_arena
// just the first.
constexpr uint32_t progress_course_won = 2, progress_silver_coins = 4;
constexpr int32_t silver_coins_needed = 8;
// Counted down by the update rate, so it lasts 300 calls at rate 1 and 150 at rate 2.
constexpr int16_t adventure_finish_frames = 300;
constexpr int32_t finish_fade_frames = 50;
constexpr int32_t balloon_frames_60hz = 540, balloon_frames_50hz = 415;
constexpr uint16_t button_a = 0x8000;
constexpr int32_t level_transition_hub = 2;
// Starting value of the best-time searches. It lies above longest_time, so a search that found
// nothing fails the later range tests by itself.
constexpr int32_t no_time = 36001;
constexpr int32_t longest_time = 32767;
// 180 seconds at 60 frames a second; a slower course time doesn't replace the player ghost.
constexpr int32_t ghost_time_limit = 10800;
// Caps the laps copied into a settings entry, whatever lap count the level header gives.
constexpr int32_t recorded_laps = 5;
constexpr int32_t record_vehicles = 3;

// `list` is the address of a pointer to the list, not of the list itself, so the pointer is loaded
// first. The index isn't checked here; callers must stay within the racer count.
void set_racer_at(uint8_t* rdram, uint32_t list, int32_t index, uint32_t object) {
    recomp::write_u32(rdram, word(rdram, list) + 4 * static_cast<uint32_t>(index), object);
}
// There is no null check, so the object must be a real one. That is why the list builders leave no
// empty entry below the racer count.
uint32_t data_of(const uint8_t* rdram, uint32_t object) { return word(rdram, object + obj::behaviour_data); }

// A player index of -1 marks a racer that no player drives.
bool is_human(const uint8_t* rdram, uint32_t racer) { return recomp::read_s16(rdram, racer + rd::player_index) != -1; }
bool is_finished(const uint8_t* rdram, uint32_t racer) { return recomp::read_s8(rdram, racer + rd::finished) != 0; }
// Counts from 1. In arenas a 0 means that no place has been given yet, which finish_arena relies
// on.
int32_t finish_place(const uint8_t* rdram, uint32_t racer) {
    return recomp::read_s16(rdram, racer + rd::finish_position);
}

// Takes the next place for the racer and marks it finished.
int32_t take_place(uint8_t* rdram) {
    // Hands out the number and advances the counter; the finished flag is written separately,
    // mostly through finish_at. Since place 1 is treated as the win, the counter has to stand at 1
    // when a race begins.
    const int32_t place = recomp::read_s32(rdram, finish_counter);
    recomp::write_s32(rdram, finish_counter, place + 1);
    return place;
}
// Flag and place are written together because build_position_list reads the place as soon as the
// flag is set.
void finish_at(uint8_t* rdram, uint32_t racer, int32_t place) {
    recomp::write_s8(rdram, racer + rd::finished, 1);
    recomp::write_s16(rdram, racer + rd::finish_position, static_cast<int16_t>(place));
}

uint32_t settings_racer(uint32_t settings, int32_t entry) {
    return settings + st::racers + sr::size * static_cast<uint32_t>(entry);
}
// Start positions count from 0, one less than a finish place. The byte is signed so that -1 can
// stand for "not assigned" while finish_arena fills the entries.
int32_t start_position(const uint8_t* rdram, uint32_t settings, int32_t entry) {
    return recomp::read_s8(rdram, settings_racer(settings, entry) + sr::start_position);
}
void set_start_position(uint8_t* rdram, uint32_t settings, int32_t entry, int32_t position) {
    recomp::write_s8(rdram, settings_racer(settings, entry) + sr::start_position, static_cast<int8_t>(position));
}
// Returns the address of the current level's progress word, not its value, so callers can read it
// and write it back. Level 5 lies 20 bytes into the table.
uint32_t level_progress(const uint8_t* rdram, uint32_t settings) {
    return word(rdram, settings + st::progress) + 4 * recomp::read_u8(rdram, settings + st::level);
}

bool two_player_adventure_runs(uint8_t* rdram, recomp_context* ctx) {
    return recomp::call<int32_t>(is_in_two_player_adventure, rdram, ctx) != 0;
}

// In a two-player adventure where player two finished ahead: the players' roles swap.
void swap_lead_if_pending(uint8_t* rdram, recomp_context* ctx) {
    // The flag is cleared before the swap so that one request leads to one swap. The lead index is
    // read after the call, because it is the outcome of the swap that decides whether
    // lead_racer_swapped is set.
    if (two_player_adventure_runs(rdram, ctx) && recomp::read_u8(rdram, lead_swap_pending) != 0) {
        recomp::write_u8(rdram, lead_swap_pending, 0);
        recomp::call(swap_lead_player, rdram, ctx);
        if (recomp::read_u8(rdram, lead_player_index) != 0) {
            recomp::write_u8(rdram, lead_racer_swapped, 1);
        }
    }
}
// Compares the start positions of entries 0 and 1, so these must already hold the result of this
// race. With entry 0 at 3 and entry 1 at 1 the swap becomes pending. It doesn't clear the flag;
// both callers do that beforehand.
void mark_lead_swap(uint8_t* rdram, recomp_context* ctx, uint32_t settings) {
    if (two_player_adventure_runs(rdram, ctx) &&
        start_position(rdram, settings, 1) < start_position(rdram, settings, 0)) {
        recomp::write_u8(rdram, lead_swap_pending, 1);
    }
}

// The position list: every racer at its finish place or race position; a racer whose
// entry is taken by a later one, or lies outside the list, goes to the first empty entry.
void build_position_list(uint8_t* rdram, int32_t count) {
    // Empty the list first: the last pass recognises a free entry by 0, and objects left from the
    // previous frame would look like taken ones.
    for (int32_t i = 0; i < count; ++i) {
        set_racer_at(rdram, racers_by_position, i, 0);
    }
    // Two racers can claim one index, as finish places and race positions are counted separately;
    // the higher slot then stays. If slots 0 to 3 claim places 1, 2, 2, 4, slot 2 overwrites slot
    // 1 and the third entry stays empty.
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t object = racer_at(rdram, racers_by_slot, i), racer = data_of(rdram, object);
        const int32_t index = (is_finished(rdram, racer) ? finish_place(rdram, racer)
                                                         : recomp::read_s16(rdram, racer + rd::race_position)) -
                              1;
        if (index >= 0 && index < count) {
            set_racer_at(rdram, racers_by_position, index, object);
        }
    }
    // Give racers that lost their entry the first gap; in the example above slot 1 lands in the
    // third entry. There are as many entries as racers, so a gap exists for each one left over,
    // and the finished list holds every racer once.
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t object = racer_at(rdram, racers_by_slot, i);
        bool listed = false;
        for (int32_t p = 0; p < count && !listed; ++p) {
            listed = racer_at(rdram, racers_by_position, p) == object;
        }
        for (int32_t p = 0; p < count && !listed; ++p) {
            if (racer_at(rdram, racers_by_position, p) == 0) {
                set_racer_at(rdram, racers_by_position, p, object);
                listed = true;
            }
        }
    }
}

// j is ahead of i: a finished racer is ahead of an unfinished one, else more
// checkpoints, then the smaller checkpoint test, then the higher slot.
bool counts_ahead(const uint8_t* rdram, uint32_t i_racer, int32_t i, uint32_t j_racer, int32_t j) {
    // Two finished racers still go through the checkpoint comparison below, but
    // build_position_list orders them by finish place, so it doesn't settle their order there.
    if (!is_finished(rdram, i_racer) && is_finished(rdram, j_racer)) {
        return true;
    }
    const int32_t passed_i = recomp::read_s16(rdram, i_racer + rd::checkpoints_passed);
    const int32_t passed_j = recomp::read_s16(rdram, j_racer + rd::checkpoints_passed);
    if (passed_i != passed_j) {
        return passed_i < passed_j;
    }
    const int32_t test_i = recomp::read_s16(rdram, i_racer + rd::checkpoint_test);
    const int32_t test_j = recomp::read_s16(rdram, j_racer + rd::checkpoint_test);
    // The slot breaks a full tie so that exactly one of the two counts as ahead and their
    // positions differ. Three unfinished racers with equal values in slots 0, 1 and 2 get
    // positions 3, 2 and 1.
    return test_j < test_i || (test_j == test_i && j > i);
}

// The position is one more than the number of racers ahead. The displayed place follows with a
// delay, so that two racers swapping back and forth don't make it flicker.
void rank_racer(uint8_t* rdram, int32_t i, int32_t count, int32_t laps) {
    const uint32_t racer = data_of(rdram, racer_at(rdram, racers_by_slot, i));
    int32_t position = 1;
    for (int32_t j = 0; j < count; ++j) {
        if (j != i && counts_ahead(rdram, racer, i, data_of(rdram, racer_at(rdram, racers_by_slot, j)), j)) {
            ++position;
        }
    }
    // Read before the new position overwrites it; the comparison further down needs last frame's
    // value.
    const int32_t before = recomp::read_s16(rdram, racer + rd::race_position);
    recomp::write_s16(rdram, racer + rd::race_position, static_cast<int16_t>(position));
    // Once the last lap is complete the displayed place stays as it was, while race_position goes
    // on being updated.
    if (recomp::read_s8(rdram, racer + rd::lap) >= laps) {
        return;
    }
    // The hold counts frames without a change. A change sets it to 0, the next two steady frames
    // raise it to 1 and 2, and the third steady frame finds 2 and updates the display. It then
    // stays at 2 until the position changes again.
    const int32_t hold = recomp::read_s16(rdram, racer + rd::position_hold);
    if (position != before) {
        recomp::write_s16(rdram, racer + rd::position_hold, 0);
    } else if (hold >= 2) {
        if (recomp::read_s16(rdram, racer + rd::display_position) != position) {
            recomp::write_s16(rdram, racer + rd::position_flash_timer, 10);
            recomp::write_s16(rdram, racer + rd::display_position, static_cast<int16_t>(position));
        }
    } else if (recomp::read_s8(rdram, racer + rd::vehicle) != hovering_vehicle) {
        // The count stops at 2, so it can't overflow however long a position is kept. The hovering
        // vehicle leaves it untouched.
        recomp::write_s16(rdram, racer + rd::position_hold, static_cast<int16_t>(hold + 1));
    }
}

// Runs each frame in two parts: ranking, marking and rebuilding the position list go on for as
// long as the race is loaded, while everything after the race_end_state test is done once, on the
// frame the race is decided.
void finish_lap_race(uint8_t* rdram, recomp_context* ctx, int32_t laps) {
    const int32_t count = racers_in_race(rdram);
    int32_t humans = 0, humans_finished = 0, finished_count = 0;
    // Rank every racer before marking one as finished, so that all positions of this frame rest on
    // the same finished flags.
    for (int32_t i = 0; i < count; ++i) {
        rank_racer(rdram, i, count, laps);
    }
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t racer = data_of(rdram, racer_at(rdram, racers_by_slot, i));
        // Places are handed out in slot order: if two racers complete the last lap in the same
        // frame, the lower slot gets the better place. The finished test keeps a racer from
        // drawing a second place on later frames.
        if (recomp::read_s8(rdram, racer + rd::lap) >= laps && !is_finished(rdram, racer) &&
            recomp::call<int32_t>(get_game_mode, rdram, ctx) != game_mode_attract) {
            const int32_t place = take_place(rdram);
            finish_at(rdram, racer, place);
            if (place == 1 && !is_human(rdram, racer)) {
                recomp::call(sound_play, rdram, ctx, winner_jingle, 0);
            }
        }
        // Counted after the marking above, so a racer that finishes in this frame is already
        // included in the decision below.
        if (is_human(rdram, racer)) {
            ++humans;
            humans_finished += is_finished(rdram, racer) ? 1 : 0;
        }
        finished_count += is_finished(rdram, racer) ? 1 : 0;
    }
    // Must follow the marking, since new finishers are listed by finish place, and precede the end
    // of race code, which takes the winner from entry 0.
    build_position_list(rdram, count);

    // This challenge has its own ending and leaves before places, progress or race_end_state are
    // touched.
    if (recomp::read_u8(rdram, dav_challenge_active) != 0 && humans_finished != 0) {
        recomp::call(mode_end_dav_race, rdram, ctx, 0);
        return;
    }
    // A duel is over when one racer finishes. Slot 0 is then marked too, with the next place, if
    // it was still racing. The rest of the race end is not run for duels.
    if (recomp::read_u8(rdram, duel_race_kind) != 0 && finished_count != 0) {
        const uint32_t first = data_of(rdram, racer_at(rdram, racers_by_slot, 0));
        if (!is_finished(rdram, first)) {
            finish_at(rdram, first, take_place(rdram));
        }
        return;
    }
    // Nonzero once the end has been handled. Without this test the win counts below would go up
    // again on later frames.
    if (recomp::read_s32(rdram, race_end_state) != 0) {
        return;
    }
    // The order of the conditions matters: set_course_finish_flags writes progress and course_won,
    // so it must be reached just for a two-player adventure outside a trophy race with a human
    // finished. A nonzero result means that the pair has earned something new, and the race ends
    // without waiting for the partner.
    const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
    const bool pair_win = two_player_adventure_runs(rdram, ctx) && humans_finished >= 1 &&
                          recomp::call<int32_t>(get_trophy_race_world_id, rdram, ctx) == 0 &&
                          recomp::call<int32_t>(set_course_finish_flags, rdram, ctx, settings) != 0;
    // The race goes on unless the humans are all in, or, with two or more humans, at most one
    // racer is still out, or the pair has won. With two humans among eight racers, seven finishers
    // are enough.
    if (humans_finished != humans && !(humans >= 2 && finished_count >= count - 1) && !pair_win) {
        return;
    }

    // Some human is still racing, so the remaining racers get their places now, in position list
    // order, which keeps their current ranking. When the humans are all in, this is skipped and
    // unfinished computer racers keep running.
    if (humans_finished < humans) {
        for (int32_t p = 0; p < count; ++p) {
            const uint32_t racer = data_of(rdram, racer_at(rdram, racers_by_position, p));
            if (is_finished(rdram, racer)) {
                continue;
            }
            if (is_human(rdram, racer)) {
                // The finish mode is written to the active camera, so this player's camera has to
                // be made active first.
                recomp::call(set_active_camera, rdram, ctx, recomp::read_s16(rdram, racer + rd::player_index));
                const uint32_t camera = recomp::call<uint32_t>(cam_get_active_camera_no_cutscenes, rdram, ctx);
                recomp::write_s16(rdram, camera + camera_mode, finish_camera_mode);
            }
            finish_at(rdram, racer, take_place(rdram));
        }
    }
    // The list index becomes the start position: the winner gets 0. A time trial leaves the stored
    // order alone.
    if (recomp::read_u8(rdram, time_trial_active) == 0) {
        for (int32_t p = 0; p < count; ++p) {
            const int32_t entry =
                recomp::read_s8(rdram, data_of(rdram, racer_at(rdram, racers_by_position, p)) + rd::racer_slot);
            if (entry >= 0 && entry < max_racers) {
                set_start_position(rdram, settings, entry, p);
            }
        }
    }
    // Drop a request left from an earlier race, then compare the positions just written.
    recomp::write_u8(rdram, lead_swap_pending, 0);
    mark_lead_swap(rdram, ctx, settings);

    // course_won first means "a human won where progress counts". If set_course_finish_flags is
    // then called, it overwrites this with "something new was earned", so repeating a won course
    // ends with 0.
    recomp::write_s8(rdram, course_won, 0);
    const uint32_t winner = data_of(rdram, racer_at(rdram, racers_by_position, 0));
    if ((recomp::read_u8(rdram, settings + st::players) == 1 || two_player_adventure_runs(rdram, ctx)) &&
        is_human(rdram, winner) && recomp::call<int32_t>(is_in_tracks_mode, rdram, ctx) == 0 &&
        recomp::call<int32_t>(get_trophy_race_world_id, rdram, ctx) == 0) {
        recomp::write_s8(rdram, course_won, 1);
    }
    int32_t award = 0;
    // Not called again after a pair win: the first call has already set the progress bit, and a
    // second one would judge the same win as a repeat.
    if (recomp::read_s8(rdram, course_won) != 0 && !pair_win) {
        award = recomp::call<int32_t>(set_course_finish_flags, rdram, ctx, settings);
    }
    // Restore the result of the earlier call, as course_won was cleared in between.
    if (pair_win) {
        recomp::write_s8(rdram, course_won, 1);
        award = 1;
    }
    // Entry 0 is the overall count and the others belong to the worlds. A win in world 3 raises
    // entries 3 and 0; in world 0 both are the same entry, so it is raised once.
    if (award != 0) {
        const uint32_t wins = word(rdram, settings + st::balloons);
        const uint32_t world = recomp::read_u8(rdram, settings + st::world);
        recomp::write_s16(rdram, wins + 2 * world, static_cast<int16_t>(recomp::read_s16(rdram, wins + 2 * world) + 1));
        if (world != 0) {
            recomp::write_s16(rdram, wins, static_cast<int16_t>(recomp::read_s16(rdram, wins) + 1));
        }
        recomp::call(race_finish_adventure, rdram, ctx, 1);
    } else {
        // On this path the pending swap is carried out at once. On the adventure path it stays
        // pending until bring_winner_forward uses it.
        swap_lead_if_pending(rdram, ctx);
        recomp::call(postrace_start, rdram, ctx, static_cast<int32_t>(recomp::read_s8(rdram, course_won)),
                     postrace_delay);
    }
    recomp::write_s32(rdram, race_end_state, -1);
    // Despite its name this also runs outside time trials: it copies the lap and total times into
    // the settings entries before it looks at time_trial_active.
    if (recomp::call<int32_t>(get_number_of_active_players, rdram, ctx) == 1) {
        recomp::call(race_finish_time_trial, rdram, ctx);
    }
}

// The place of an arena racer finishing now: knock-outs count down from the last place.
int32_t arena_place(uint8_t* rdram, int32_t type, int32_t count) {
    // With four racers and the counter starting at 1, the first one out gets 5 - 1 = 4, the next
    // 3, then 2, and the last one left gets 1. With six racers the count starts from 7 - 1 = 6.
    const int32_t counter = take_place(rdram);
    if (type != arena_knock_out) {
        return counter;
    }
    return (count <= 4 ? 5 : count + 1) - counter;
}

// Gives the order in which finish_arena hands out the remaining places, highest score first. In a
// knock-out the places count down, so there a high score has to mean a bad standing: 2 bananas
// give 8, 5 bananas give 5, and the racer with 2 is placed first, with the worse place.
int32_t arena_score(const uint8_t* rdram, uint32_t racer, int32_t type) {
    int32_t score = 0;
    if (type == arena_knock_out) {
        score = 10 - recomp::read_s8(rdram, racer + rd::banana_count);
    } else {
        score = recomp::read_s8(rdram, racer + rd::lap);
        if (type == arena_eggs) {
            // The extra 0 to 2 points stay below the 3 of a full step, so they just separate
            // racers with equal lap values. Lap 2 with a held item gives 2 * 3 + 1 = 7.
            score = score * 3 + (recomp::read_s8(rdram, racer + rd::arena_value) != 0 ? 2
                                 : word(rdram, racer + rd::held_item) != 0            ? 1
                                                                                      : 0);
        }
    }
    // Lap 3 with arena_value set would give 11 and is cut to 10, level with lap 3 and a held item.
    return std::clamp(score, 0, 10);
}

// Collects who is out, decides whether the arena is over, places the rest by score, then stores
// trophy and start positions. Like the lap race, it does the closing part once.
void finish_arena(uint8_t* rdram, recomp_context* ctx, int32_t type) {
    if (type == arena_eggs) {
        // Stands before the race_end_state test, so the eggs are still updated after the arena has
        // been decided.
        recomp::call(racer_update_eggs, rdram, ctx, word(rdram, racers_by_slot));
    }
    if (recomp::read_s32(rdram, race_end_state) != 0) {
        return;
    }
    const int32_t count = racers_in_race(rdram);
    // Racer records by slot, kept for the later passes. Indexing relies on the racer count not
    // exceeding max_racers.
    std::array<uint32_t, max_racers> racers{};
    int32_t humans = 0, humans_finished = 0, finished_count = 0;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t object = racer_at(rdram, racers_by_slot, i), racer = data_of(rdram, object);
        racers[static_cast<size_t>(i)] = racer;
        // The finished test makes a knock-out happen once. If two racers run out in the same
        // frame, the lower slot is handled first and gets the worse place.
        if (type == arena_knock_out && recomp::read_s8(rdram, racer + rd::banana_count) < 1 &&
            !is_finished(rdram, racer)) {
            recomp::write_s8(rdram, racer + rd::finished, 1);
            recomp::write_s8(rdram, racer + rd::weapon_count, 0);
            recomp::call(racer_sound_free, rdram, ctx, object);
            recomp::write_u16(rdram, object + obj::flags,
                              recomp::read_u16(rdram, object + obj::flags) | knocked_out_flag);
            // The interaction record is optional, so its pointer is tested before the state is
            // cleared.
            if (const uint32_t interaction = word(rdram, object + obj::interaction); interaction != 0) {
                recomp::write_s16(rdram, interaction + interaction_state, 0);
            }
            recomp::write_s16(rdram, racer + rd::finish_position,
                              static_cast<int16_t>(arena_place(rdram, type, count)));
        }
        if (is_human(rdram, racer)) {
            ++humans;
            humans_finished += is_finished(rdram, racer) ? 1 : 0;
        }
        if (is_finished(rdram, racer)) {
            ++finished_count;
            // A racer can arrive here already marked finished but without a place. It draws the
            // next one now, and the nonzero place keeps it from drawing again.
            if (finish_place(rdram, racer) == 0) {
                recomp::write_s16(rdram, racer + rd::finish_position, static_cast<int16_t>(take_place(rdram)));
            }
        }
    }
    // Outside a knock-out the first finisher ends the arena. A knock-out ends when no human is
    // left in it, or when three racers are out, which with four racers leaves the winner.
    const bool over = (type != arena_knock_out && finished_count > 0) || (humans == 1 && humans_finished == 1) ||
                      (humans >= 2 && humans_finished == humans) || finished_count >= 3;
    if (!over) {
        return;
    }

    std::array<int32_t, max_racers> scores{};
    for (int32_t i = 0; i < count; ++i) {
        scores[static_cast<size_t>(i)] = arena_score(rdram, racers[static_cast<size_t>(i)], type);
    }
    // Each pass places the unfinished racer with the highest score, and marking it finished
    // removes it from the next pass, so the loop ends. Equal scores go to the higher slot first
    // because of >=. In a four-racer knock-out with two already out and scores 5 and 8 left, the 8
    // gets 5 - 3 = 2 and the 5 gets 5 - 4 = 1.
    for (;;) {
        int32_t best = -1;
        for (int32_t i = 0; i < count; ++i) {
            if (!is_finished(rdram, racers[static_cast<size_t>(i)]) &&
                (best < 0 || scores[static_cast<size_t>(i)] >= scores[static_cast<size_t>(best)])) {
                best = i;
            }
        }
        if (best < 0) {
            break;
        }
        finish_at(rdram, racers[static_cast<size_t>(best)], arena_place(rdram, type, count));
    }

    const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
    recomp::write_u8(rdram, lead_swap_pending, 0);
    // Stays 0 unless this win is a new one; otherwise it holds the new trophy count, and the code
    // below uses it as the flag for the trophy scene.
    int32_t trophy = 0;
    if (recomp::call<int32_t>(is_in_tracks_mode, rdram, ctx) == 0) {
        // The win is looked up by slot: slot 0, and slot 1 as well in a two-player adventure.
        const bool won = (count > 0 && finish_place(rdram, racers[0]) == 1) ||
                         (count > 1 && two_player_adventure_runs(rdram, ctx) && finish_place(rdram, racers[1]) == 1);
        const uint32_t progress = level_progress(rdram, settings);
        // The progress bit lets a level give its trophy once. Winning it again leaves trophy at 0
        // and takes the ordinary postrace path.
        if (won && (word(rdram, progress) & progress_course_won) == 0) {
            recomp::write_u32(rdram, progress, word(rdram, progress) | progress_course_won);
            trophy = std::min<int32_t>(recomp::read_u8(rdram, settings + st::arena_trophies) + 1, max_trophies);
            recomp::write_u8(rdram, settings + st::arena_trophies, static_cast<uint8_t>(trophy));
        }
    }
    // Mark the entries as unassigned, so that the pass after the music can tell which ones no
    // racer has filled.
    for (int32_t entry = 0; entry < max_racers; ++entry) {
        set_start_position(rdram, settings, entry, -1);
    }
    bool human_won = false;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t racer = racers[static_cast<size_t>(i)];
        // Here the slot number serves as the settings entry, unlike the lap race, which uses the
        // racer_slot field.
        set_start_position(rdram, settings, i, finish_place(rdram, racer) - 1);
        human_won = human_won || (is_human(rdram, racer) && finish_place(rdram, racer) == 1);
    }
    recomp::call(music_play, rdram, ctx, human_won ? music_arena_won : music_arena_lost);
    // Entries without a racer are numbered on from 4. With four racers holding 0 to 3, the first
    // spare entry gets 4 and the next 5, so no number is used twice.
    for (int32_t entry = 0, next = 4; entry < max_racers; ++entry) {
        if (start_position(rdram, settings, entry) == -1) {
            set_start_position(rdram, settings, entry, next++);
        }
    }
    mark_lead_swap(rdram, ctx, settings);
    if (trophy != 0) {
        recomp::call(level_properties_push, rdram, ctx, -1, 0, 0, 0);
        // The last argument turns the trophy count, 1 to 4, into an index from 0 to 3.
        recomp::call(level_properties_push, rdram, ctx, trophy_cutscene_level, 0, -1, trophy - 1);
        recomp::call(race_finish_adventure, rdram, ctx, 1);
    } else {
        swap_lead_if_pending(rdram, ctx);
        recomp::call(postrace_start, rdram, ctx, 0, postrace_delay);
    }
    // The lap race stores -1 here and the arena 1; either value stops the closing part from
    // running again.
    recomp::write_s32(rdram, race_end_state, 1);
}

// Removes the racer from the position list, the later entries moving up one.
void drop_from_positions(uint8_t* rdram, uint32_t object, int32_t count) {
    // Removing B from A, B, C, D leaves A, C, D, D. `count` must be the number before the removal,
    // and the caller then lowers racer_count, which puts the doubled last entry outside the list.
    for (int32_t p = 0; p < count; ++p) {
        if (racer_at(rdram, racers_by_position, p) == object) {
            for (int32_t q = p; q + 1 < count; ++q) {
                set_racer_at(rdram, racers_by_position, q, racer_at(rdram, racers_by_position, q + 1));
            }
            return;
        }
    }
}

// State 0 of the adventure finish: the winner takes slot 0 (and port 0 in a
// two-player adventure) with its sounds stopped.
void bring_winner_forward(uint8_t* rdram, recomp_context* ctx) {
    const int32_t count = racers_in_race(rdram);
    // Slot 0 is the fallback: without a human in first place the exchange below swaps slot 0 with
    // itself and changes nothing.
    int32_t winner = 0;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t racer = data_of(rdram, racer_at(rdram, racers_by_slot, i));
        // Targets are cleared for every racer now, ahead of the frames in which state 1 frees the
        // others.
        recomp::write_u32(rdram, racer + rd::item_target, 0);
        if (is_human(rdram, racer) && finish_place(rdram, racer) == 1) {
            winner = i;
        }
        if (const uint32_t magnet = word(rdram, racer + rd::magnet_sound); magnet != 0) {
            recomp::call(sndp_stop, rdram, ctx, magnet);
        }
        if (const uint32_t shield = word(rdram, racer + rd::shield_sound); shield != 0) {
            recomp::call(audspat_point_stop, rdram, ctx, shield);
        }
    }
    // Both objects are read before either slot is written, otherwise one of them would be lost.
    // Slot 0 is the one slot that state 1 doesn't free, so the winner must be there by then.
    const uint32_t first = racer_at(rdram, racers_by_slot, 0), won = racer_at(rdram, racers_by_slot, winner);
    set_racer_at(rdram, racers_by_slot, winner, first);
    set_racer_at(rdram, racers_by_slot, 0, won);
    recomp::call(racer_sound_free, rdram, ctx, won);
    recomp::call(hud_audio_init, rdram, ctx);
    recomp::call(reset_rocket_sound_timer, rdram, ctx);
    recomp::call(sndp_stop_all_looped, rdram, ctx);
    if (two_player_adventure_runs(rdram, ctx)) {
        recomp::call(set_scene_viewport_num, rdram, ctx, 0);
        recomp::call(cam_set_layout, rdram, ctx, 0);
        const uint32_t port_0 = racer_at(rdram, racers_by_port, 0);
        set_racer_at(rdram, racers_by_port, 0, won);
        set_racer_at(rdram, racers_by_port, 1, port_0);
        // Carries out the swap that finish_lap_race or finish_arena left pending, and gives the
        // winner player index 0 to match its new port.
        if (recomp::read_u8(rdram, lead_swap_pending) != 0) {
            recomp::write_u8(rdram, lead_swap_pending, 0);
            recomp::call(swap_lead_player, rdram, ctx);
            recomp::write_s16(rdram, data_of(rdram, won) + rd::player_index, 0);
        }
    }
    // Starts at the full count because state 1 lowers it before use: with eight racers the first
    // slot freed is 7.
    recomp::write_s8(rdram, adventure_racers_left, static_cast<int8_t>(recomp::read_s32(rdram, racer_count)));
}

// One record time: the s16 through pointer `table` (one per vehicle) for the level,
// replaced when it is 0 or slower. Returns whether it was replaced.
bool improve_record(uint8_t* rdram, uint32_t settings, uint32_t table, int32_t vehicle, int32_t time) {
    // Two steps: the vehicle picks a 4-byte pointer, the level an s16 behind it. Vehicle 2 on
    // level 5 reads the pointer at table + 8 and the record 10 bytes behind it.
    const uint32_t record = word(rdram, settings + table + 4 * static_cast<uint32_t>(vehicle)) +
                            2 * recomp::read_u8(rdram, settings + st::level);
    const int32_t stored = recomp::read_s16(rdram, record);
    // An equal time doesn't replace the record, so it isn't reported as a new one. The caller has
    // to make sure that the time fits an s16.
    if (stored != 0 && stored <= time) {
        return false;
    }
    recomp::write_s16(rdram, record, static_cast<int16_t>(time));
    return true;
}

// Takes 64 bits so that the sum of the laps is cut before it can wrap: 40000 is stored as 32767,
// not as a negative time.
int16_t stored_time(int64_t time) { return static_cast<int16_t>(std::min<int64_t>(time, longest_time)); }

} // namespace

// Picks the finish rules by race type. Types 0, 3 and 8 are lap races, types with the arena bit go
// to finish_arena, and for other types nothing happens.
RECOMP_FUNC void race_check_finish(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("race_check_finish", game::vram::race_check_finish);
    const uint32_t header = recomp::call<uint32_t>(level_header, rdram, ctx);
    if (header == 0) {
        return;
    }
    const int32_t type = recomp::read_s8(rdram, header + lh::race_type);
    if (type == 0 || type == 3 || type == race_type_pair) {
        finish_lap_race(rdram, ctx, recomp::read_s8(rdram, header + lh::laps));
    } else if ((type & race_type_arena) != 0) {
        finish_arena(rdram, ctx, type);
    }
}

// Arms the sequence that race_transition_adventure then steps through frame by frame, starting in
// state 0 with the full timer.
RECOMP_FUNC void race_finish_adventure(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("race_finish_adventure", game::vram::race_finish_adventure);
    recomp::write_s16(rdram, adventure_finish_timer, adventure_finish_frames);
    recomp::write_u8(rdram, adventure_finish_state, 0);
    recomp::write_u8(rdram, adventure_finish_kind, arg<uint8_t>(ctx, 0));
}

// (update rate): one frame of the adventure finish.
RECOMP_FUNC void race_transition_adventure(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("race_transition_adventure", game::vram::race_transition_adventure);
    const int32_t rate = arg<int32_t>(ctx, 0);
    // Repeated every frame, which keeps the pause locked for the whole sequence.
    recomp::call(set_pause_lockout_timer, rdram, ctx, 1);
    const int32_t before = recomp::read_s16(rdram, adventure_finish_timer);
    // The timer rests at -1 once it has run out; 0 is skipped. With 2 left and a rate of 3 it goes
    // straight to -1, the value state 0 waits for.
    int32_t timer = before - rate;
    if (timer <= 0) {
        timer = -1;
    }
    recomp::write_s16(rdram, adventure_finish_timer, static_cast<int16_t>(timer));
    // Tests for crossing the mark rather than hitting it, as the rate can step over it: 51 to 48
    // starts the fade. On the next frame `before` is already below the mark, so the fade starts
    // once.
    if (before > finish_fade_frames && timer <= finish_fade_frames) {
        recomp::call(transition_begin, rdram, ctx, finish_fade_transition);
    }
    switch (recomp::read_u8(rdram, adventure_finish_state)) {
    case 0:
        if (timer != -1) {
            return;
        }
        bring_winner_forward(rdram, ctx);
        recomp::write_u8(rdram, adventure_finish_state, 1);
        [[fallthrough]];
    case 1: {
        recomp::call(hud_visibility, rdram, ctx, 0);
        // Frees from the highest slot down. With eight racers the calls free slots 7 to 1, and the
        // one that frees slot 1 goes on to state 2. With a single racer `left` is 0, nothing is
        // freed and the state is passed at once.
        const int32_t left = recomp::read_s8(rdram, adventure_racers_left) - 1;
        recomp::write_s8(rdram, adventure_racers_left, static_cast<int8_t>(left));
        if (left > 0) {
            const int32_t count = racers_in_race(rdram);
            const uint32_t object = racer_at(rdram, racers_by_slot, left);
            // The racer leaves the position list before its object is freed, and racer_count drops
            // last, so the count read above still covers the full list.
            drop_from_positions(rdram, object, count);
            recomp::call(free_object, rdram, ctx, object);
            set_racer_at(rdram, racers_by_slot, left, 0);
            recomp::write_s32(rdram, racer_count, recomp::read_s32(rdram, racer_count) - 1);
        }
        // One racer per frame; the frame that removes the last one goes on.
        if (left > 1) {
            return;
        }
        recomp::write_u8(rdram, adventure_finish_state, 2);
        [[fallthrough]];
    }
    case 2: {
        const uint32_t object = racer_at(rdram, racers_by_slot, 0), racer = data_of(rdram, object);
        recomp::call(func_800230D0, rdram, ctx, object, racer);
        // The winner was marked finished by the race; it counts as unfinished from here on.
        recomp::write_s8(rdram, racer + rd::finished, 0);
        recomp::write_u8(rdram, adventure_finish_state, 3);
        recomp::call(func_8001E45C, rdram, ctx, 10);
        recomp::write_s32(rdram, balloon_cutscene_timer, 0);
        recomp::call(func_8001E93C, rdram, ctx);
        [[fallthrough]];
    }
    // States 2 and 3 run once, in the same call that enters state 4; state 4 then repeats every
    // frame until the sequence ends.
    case 3:
        recomp::call(transition_begin, rdram, ctx, hub_open_transition);
        recomp::call(set_anti_aliasing, rdram, ctx, 1);
        recomp::write_u8(rdram, adventure_finish_state, 4);
        [[fallthrough]];
    case 4: {
        recomp::call(set_anti_aliasing, rdram, ctx, 1);
        recomp::call(disable_racer_input, rdram, ctx);
        const uint32_t header = recomp::call<uint32_t>(level_header, rdram, ctx);
        // The balloon timer and the HUD changes that depend on it are left out for arena levels.
        // The timer counts up by the update rate, and the HUD comes back when the limit is
        // reached.
        if (header != 0 && (recomp::read_s8(rdram, header + lh::race_type) & race_type_arena) == 0) {
            const int32_t balloons = recomp::read_s32(rdram, balloon_cutscene_timer) + rate;
            recomp::write_s32(rdram, balloon_cutscene_timer, balloons);
            const int32_t limit = recomp::read_s32(rdram, tv_type) != 0 ? balloon_frames_60hz : balloon_frames_50hz;
            if (balloons < limit) {
                recomp::call(minimap_fade, rdram, ctx, 1);
            } else {
                recomp::call(hud_visibility, rdram, ctx, 1);
            }
        }
        const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
        const uint32_t events = word(rdram, settings + st::events);
        // The bit is set at the end of this state, so a first sequence runs in full and later ones
        // can be cut short with A, as long as the bit stays in the events word.
        const bool skip = (events & st::finish_skip_allowed) != 0 &&
                          (recomp::call<uint32_t>(input_pressed, rdram, ctx, 0) & button_a) != 0;
        // Two ways out: the sequence reports its end, or the player skips it while no fade is
        // running. The second test keeps a skip from starting a transition on top of another.
        if (recomp::call<int32_t>(func_800214C4, rdram, ctx) != 0 ||
            (skip && recomp::call<int32_t>(check_fadeout_transition, rdram, ctx) == 0)) {
            if (skip) {
                recomp::call(transition_begin, rdram, ctx, finish_skip_transition);
            }
            recomp::call(level_transition_begin, rdram, ctx, level_transition_hub);
            // State 5 does nothing, so the hub transition is requested once even though this
            // function goes on being called.
            recomp::write_u8(rdram, adventure_finish_state, 5);
            recomp::write_u32(rdram, settings + st::events, events | st::finish_skip_allowed);
        }
        return;
    }
    default:
        return; // 5: the level transition takes over
    }
}

// (Settings) -> course_won: the level's progress bit for a human winner.
RECOMP_FUNC void set_course_finish_flags(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_course_finish_flags", game::vram::set_course_finish_flags);
    const uint32_t settings = arg<uint32_t>(ctx, 0);
    // The winner is entry 0 of the position list, so build_position_list must have run in this
    // frame.
    const uint32_t winner = data_of(rdram, racer_at(rdram, racers_by_position, 0));
    // When a computer racer wins, course_won and the progress word stay as they were.
    if (!is_human(rdram, winner)) {
        set_result(ctx, 0);
        return;
    }
    recomp::write_s8(rdram, course_won, 0);
    const bool time_trial = recomp::read_u8(rdram, time_trial_active) != 0;
    const uint32_t progress = level_progress(rdram, settings);
    uint32_t bits = word(rdram, progress);
    // Progress comes in two steps: the first win sets the course bit, and silver coins count just
    // when that bit was there before. Eight coins collected during the very first win therefore
    // earn the course bit alone. A time trial earns neither.
    if ((bits & progress_course_won) == 0) {
        if (!time_trial) {
            recomp::write_s8(rdram, course_won, 1);
            bits |= progress_course_won;
        }
    } else if (recomp::read_u8(rdram, silver_coin_race) != 0 &&
               recomp::read_s8(rdram, winner + rd::silver_coins) >= silver_coins_needed && !time_trial) {
        recomp::write_s8(rdram, course_won, 1);
        bits |= progress_silver_coins;
    }
    recomp::write_u32(rdram, progress, bits);
    set_result(ctx, static_cast<int32_t>(recomp::read_s8(rdram, course_won)));
}

// First copies the times of the human racers into their settings entries and finds the best lap
// and total. Then, in a time trial, it updates records and player ghost and reports the result
// against the staff ghost.
RECOMP_FUNC void race_finish_time_trial(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("race_finish_time_trial", game::vram::race_finish_time_trial);
    const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
    const uint32_t header = recomp::call<uint32_t>(level_header, rdram, ctx);
    const int32_t laps = header == 0 ? 0 : std::min<int32_t>(recomp::read_s8(rdram, header + lh::laps), recorded_laps);
    // 0 is also the number of the first entry, so these defaults can't show that nothing was
    // found; the tests against longest_time further down do that.
    recomp::write_u8(rdram, settings + st::best_total_entry, 0);
    recomp::write_u8(rdram, settings + st::best_lap_entry, 0);
    recomp::write_u8(rdram, settings + st::best_lap_index, 0);
    int32_t best_total = no_time, best_lap = no_time;
    const int32_t count = racers_in_race(rdram);
    uint32_t best_racer = count > 0 ? data_of(rdram, racer_at(rdram, racers_by_position, 0)) : 0;
    const int32_t players = recomp::call<int32_t>(get_number_of_active_players, rdram, ctx);
    for (int32_t p = 0; p < count; ++p) {
        const uint32_t racer = data_of(rdram, racer_at(rdram, racers_by_position, p));
        const int32_t slot = recomp::read_s8(rdram, racer + rd::racer_slot);
        // Slots from the active player count upwards belong to no player and get no times.
        if (slot < 0 || slot >= players || slot >= max_racers) {
            continue;
        }
        const uint32_t entry = settings_racer(settings, slot);
        // Cleared before the vehicle test, so flags from an earlier race don't survive for a racer
        // that is skipped.
        recomp::write_u8(rdram, entry + sr::record_flags, 0);
        const int32_t vehicle = recomp::read_s8(rdram, racer + rd::vehicle_real);
        if (vehicle < 0 || vehicle >= record_vehicles) {
            continue;
        }
        // Five laps of 10000 add up to 50000: the total is stored as 32767 and can't become the
        // best total, while a single lap of 10000 can still be the best lap.
        int64_t total = 0;
        for (int32_t j = 0; j < laps; ++j) {
            const int32_t lap = recomp::read_s32(rdram, racer + rd::lap_times + 4 * static_cast<uint32_t>(j));
            recomp::write_s16(rdram, entry + sr::lap_times + 2 * static_cast<uint32_t>(j), stored_time(lap));
            total += lap;
            // The strict comparison lets the earlier racer in the position list, or the earlier
            // lap, keep an equal time.
            if (lap <= longest_time && lap < best_lap) {
                best_lap = lap;
                recomp::write_u8(rdram, settings + st::best_lap_index, static_cast<uint8_t>(j));
                recomp::write_u8(rdram, settings + st::best_lap_entry, static_cast<uint8_t>(slot));
            }
        }
        recomp::write_s16(rdram, entry + sr::total_time, stored_time(total));
        if (total <= longest_time && total < best_total) {
            best_total = static_cast<int32_t>(total);
            recomp::write_u8(rdram, settings + st::best_total_entry, static_cast<uint8_t>(slot));
            best_racer = racer;
        }
    }
    recomp::write_u8(rdram, settings + st::records_evaluated, 0);
    if (recomp::read_u8(rdram, time_trial_active) == 0) {
        return;
    }
    recomp::write_u8(rdram, settings + st::records_evaluated, 1);
    // A vehicle without a record table falls back to 0, so the pointer lookup in improve_record
    // stays within the three tables.
    int32_t vehicle = recomp::read_s16(rdram, time_trial_vehicle);
    if (vehicle < 0 || vehicle >= record_vehicles) {
        vehicle = 0;
    }
    const uint32_t first_entry = settings_racer(settings, 0);
    // Combines the bits, as one run can beat the lap record and the course record together.
    const auto add_flags = [&](uint32_t bits) {
        recomp::write_u8(rdram, first_entry + sr::record_flags,
                         static_cast<uint8_t>(recomp::read_u8(rdram, first_entry + sr::record_flags) | bits));
    };
    // Records are kept for entry 0. The test on best_lap is needed as well, because the entry is
    // also 0 when no lap qualified. A record in the fourth lap, index 3, sets bit 8.
    if (recomp::read_u8(rdram, settings + st::best_lap_entry) == 0 && best_lap <= longest_time &&
        improve_record(rdram, settings, st::best_lap_second, vehicle, best_lap)) {
        add_flags(1u << recomp::read_u8(rdram, settings + st::best_lap_index));
    }
    if (recomp::read_u8(rdram, settings + st::best_total_entry) != 0) {
        return;
    }
    if (best_total <= longest_time && improve_record(rdram, settings, st::course_second, vehicle, best_total)) {
        add_flags(sr::course_record_flag);
    }
    // no_time is above this limit, so a run without a valid total leaves the ghost alone, and a
    // time below it fits the s16.
    if (best_total < ghost_time_limit) {
        const int32_t level = recomp::call<int32_t>(level_id, rdram, ctx);
        // The present ghost is kept if it has the same vehicle and level and is at least as fast.
        // If one of these differs, the new run replaces it.
        const bool same_ghost = recomp::read_s16(rdram, ghost_vehicle) == vehicle &&
                                recomp::call<int32_t>(timetrial_map_id, rdram, ctx) == level &&
                                recomp::read_s16(rdram, player_ghost_time) <= best_total;
        if (!same_ghost) {
            recomp::write_s16(rdram, player_ghost_time, static_cast<int16_t>(best_total));
            recomp::write_s16(rdram, ghost_vehicle, static_cast<int16_t>(vehicle));
            recomp::write_s16(rdram, ghost_character, recomp::read_u8(rdram, first_entry + sr::character));
            recomp::call(timetrial_swap_player_ghost, rdram, ctx, level);
            recomp::write_u8(rdram, ghost_to_save, 1);
        }
    }
    // The staff times are 60 Hz frames.
    const int32_t compared = recomp::read_s32(rdram, tv_type) == 0 ? best_total * 6 / 5 : best_total;
    if (compared < recomp::read_s16(rdram, staff_ghost_time) && recomp::read_u8(rdram, staff_ghost_active) != 0) {
        recomp::call(tt_ghost_beaten, rdram, ctx, recomp::call<int32_t>(level_id, rdram, ctx), best_racer);
    } else {
        recomp::call(hud_time_trial_message, rdram, ctx, best_racer);
    }
}

// Gives the frames left before state 0 moves on; -1 means that the wait is over.
RECOMP_FUNC void race_finish_timer(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("race_finish_timer", game::vram::race_finish_timer);
    set_result(ctx, static_cast<int32_t>(recomp::read_s16(rdram, adventure_finish_timer)));
}

RECOMP_FUNC void get_balloon_cutscene_timer(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_balloon_cutscene_timer", game::vram::get_balloon_cutscene_timer);
    set_result(ctx, recomp::read_s32(rdram, balloon_cutscene_timer));
}

// () -> the number of the two-racer race in progress (from 1), 0 outside one.
RECOMP_FUNC void func_80023568(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80023568", game::vram::func_80023568);
    // The level type is queried just when duel_race_kind is 0. The stored number counts from 0, so
    // one is added to keep the first race apart from the 0 for "no such race".
    const bool duel =
        recomp::read_u8(rdram, duel_race_kind) != 0 || recomp::call<int32_t>(level_type, rdram, ctx) == race_type_pair;
    set_result(ctx, duel ? recomp::read_s8(rdram, duel_race_number) + 1 : 0);
}
