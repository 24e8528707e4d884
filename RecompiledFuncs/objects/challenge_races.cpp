// The hub guide's challenge races: the hub's gates of one challenge type become a
// three-lap course, the guide races the player on it as a second racer, and at the end
// the hub gets its race type, music and single racer back while the guide learns how
// the race went. Also the reward balloons and the lookups of the guide and the markers.
#include <cstdint>

#include "object_internal.h"
#include "recomp/mips.h"
#include "recompiled_funcs/race_progress.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::data;
using namespace game::objects;
using namespace game::race_progress;
namespace node = game::records::checkpoint_node;
namespace rd = game::records::racer_data;
namespace lh = game::records::level_header;
namespace st = game::records::settings;
namespace inter = game::records::object_interaction;
namespace le = game::records::level_object_entry;

// Counts the frames to the set-up: init_racer_for_challenge stores 3 and mode_init_dav_race takes
// 1 off per call.
constexpr uint32_t dav_race_countdown = start_dav_race; // s8
// This byte and the channel word below hold the hub's own music settings from the set-up until
// mode_end_dav_race writes them back into the level header.
constexpr uint32_t dav_saved_music = 0x8011B478;        // u8
constexpr uint32_t dav_saved_channels = 0x8011B47C;     // s32
constexpr uint32_t challenge_transition = 0x800DCC60;   // transition descriptor of the game image

constexpr int32_t hub_guide_behaviour = 62;
constexpr int32_t golden_balloon_behaviour = 77;
constexpr int32_t telepoint_behaviour = 87;
constexpr uint8_t guide_object_type = 218;
constexpr int8_t guide_vehicle = 10;
constexpr uint32_t balloon_vehicle_byte = 10; // of a balloon's spawn entry: challenge vehicle + 1
// Stored as a plain number in the hub guide's related field when a challenge ends: 20 after an
// abandoned one, 31 after one that was raced to the end.
constexpr int32_t guide_ran = 20, guide_raced = 31;
constexpr uint8_t challenge_music = 29;
// The set-up replaces the header's race type with 0, and mode_end_dav_race puts this constant back
// rather than a saved value.
constexpr int8_t hub_race_type = 5;
constexpr float guide_side_offset = 35.0f;

uint32_t player_racer(const uint8_t* rdram) { return racer_at(rdram, racers_by_slot, 0); }

// The last hub guide from the first object on, or 0.
uint32_t last_hub_guide(const uint8_t* rdram) {
    // The scan doesn't stop at a match, so a later guide replaces an earlier one. find_dav_object
    // returns the first instead; the two agree as long as the list holds a single guide.
    uint32_t guide = 0;
    for (int32_t i = recomp::read_s32(rdram, first_object_index); i < list_count(rdram); ++i) {
        const uint32_t object = list_entry(rdram, i);
        if (!is_particle(rdram, object) && behaviour_of(rdram, object) == hub_guide_behaviour) {
            guide = object;
        }
    }
    return guide;
}

// `list` is the address of a pointer to the array, not the array itself, hence the extra load. The
// index isn't checked; the callers here pass 0 or 1.
void set_list_entry(uint8_t* rdram, uint32_t list, int32_t index, uint32_t object) {
    recomp::write_u32(rdram, word(rdram, list) + 4 * static_cast<uint32_t>(index), object);
}

} // namespace

// (s16 type): the course of that challenge type is rebuilt on the next frame.
RECOMP_FUNC void set_dav_challenge_type(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_dav_challenge_type", game::vram::set_dav_challenge_type);
    recomp::write_s16(rdram, dav_challenge_type, arg<int16_t>(ctx, 0));
    recomp::write_s32(rdram, path_update_flag, 0);
}

RECOMP_FUNC void get_dav_challenge_type(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_dav_challenge_type", game::vram::get_dav_challenge_type);
    set_result(ctx, int32_t{recomp::read_s16(rdram, dav_challenge_type)});
}

// () -> the player's vehicle + 1 while a challenge race runs, else 0.
RECOMP_FUNC void is_dav_challenge(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("is_dav_challenge", game::vram::is_dav_challenge);
    // Storing vehicle + 1 keeps vehicle 0 apart from "no challenge": vehicle 0 reads as 1, vehicle
    // 2 as 3.
    set_result(ctx, int32_t{recomp::read_s8(rdram, dav_challenge_active)});
}

// (s16 type): the hub guide's request; the set-up runs on the third frame from now.
RECOMP_FUNC void init_racer_for_challenge(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("init_racer_for_challenge", game::vram::init_racer_for_challenge);
    const int16_t type = arg<int16_t>(ctx, 0);
    // With 3 stored, the calls of mode_init_dav_race leave 2, 1 and 0, and the last one does the
    // work. Its search for a gate thus comes after the course rebuild that set_dav_challenge_type
    // requests below.
    recomp::write_s8(rdram, dav_race_countdown, 3);
    // The player's progress counts gates of the course being replaced, so it goes back to the
    // start together with the type change. Without a player racer the request is still made.
    if (const uint32_t object = player_racer(rdram); object != 0) {
        const uint32_t racer = word(rdram, object + obj::behaviour_data);
        recomp::write_s16(rdram, racer + rd::checkpoints_passed, 0);
        recomp::write_s8(rdram, racer + rd::next_checkpoint, 0);
        recomp::write_s8(rdram, racer + rd::lap, 0);
        recomp::write_s16(rdram, racer + rd::track_offset_x, 0);
    }
    recomp::call(set_dav_challenge_type, rdram, ctx, int32_t{type});
    recomp::call(set_pause_lockout_timer, rdram, ctx, 10);
}

// Run every frame while the countdown of a request is running; sets the race up when it
// reaches 0. A course without gates, or a guide racer that fails to spawn, abandons the
// challenge.
RECOMP_FUNC void mode_init_dav_race(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mode_init_dav_race", game::vram::mode_init_dav_race);
    // The reduced count is stored before the test, so this must be called only while the countdown
    // is above 0: a call at 0 would store -1 and return without setting anything up.
    const int8_t left = static_cast<int8_t>(recomp::read_s8(rdram, dav_race_countdown) - 1);
    recomp::write_s8(rdram, dav_race_countdown, left);
    if (left != 0) {
        return;
    }
    const uint32_t header = recomp::call<uint32_t>(level_header, rdram, ctx);
    // The music settings are saved before they are overwritten and ahead of both failure exits,
    // because mode_end_dav_race copies them back whatever the reason. Saving later would let an
    // abandoned set-up restore stale values.
    recomp::write_u8(rdram, dav_saved_music, recomp::read_u8(rdram, header + lh::music));
    recomp::write_s32(rdram, dav_saved_channels, recomp::read_u16(rdram, header + lh::music_channels));
    recomp::write_u8(rdram, header + lh::music, challenge_music);
    recomp::write_u16(rdram, header + lh::music_channels, 0xFFFF);
    const uint32_t player = player_racer(rdram);
    const uint32_t racer = word(rdram, player + obj::behaviour_data);
    // Set before the gate is looked up, so it is already non-zero if the set-up fails;
    // mode_end_dav_race clears it on that path too.
    recomp::write_u8(rdram, dav_challenge_active,
                     static_cast<uint8_t>(recomp::read_s8(rdram, racer + rd::vehicle) + 1));
    const uint32_t gate = recomp::call<uint32_t>(func_800230D0, rdram, ctx, player, racer);
    // Reason 1 undoes the header changes made so far. No guide racer exists yet, which is why the
    // ending checks slot 1 before freeing anything.
    if (gate == 0) {
        recomp::call(mode_end_dav_race, rdram, ctx, 1);
        return;
    }
    const int16_t heading = recomp::read_s16(rdram, racer + rd::heading);
    // Half a turn minus the heading, wrapped to 16 bits: heading 0x1000 gives 0x7000, and heading
    // 0 gives 0x8000, which is -32768 as s16.
    recomp::write_s16(rdram, racer + rd::camera_yaw, static_cast<int16_t>(0x8000 - heading));
    recomp::write_u8(rdram, racer + rd::wrong_way, 0);
    recomp::write_s8(rdram, racer + rd::start_boost_tried, 0);
    // The request cleared these counters already, but the player kept moving during the countdown
    // frames, so they are cleared again right before the start.
    recomp::write_s16(rdram, racer + rd::checkpoints_passed, 0);
    recomp::write_s8(rdram, racer + rd::next_checkpoint, 0);
    recomp::write_s8(rdram, racer + rd::lap, 0);
    recomp::write_s8(rdram, racer + rd::lap_timer_index, 0);
    for (uint32_t i = 0; i < 5; ++i) {
        recomp::write_s32(rdram, racer + rd::lap_times + 4 * i, 0);
    }
    recomp::write_s16(rdram, racer + rd::track_offset_x, 0);
    recomp::write_s32(rdram, race_countdown, 80);
    recomp::write_s32(rdram, race_end_state, 0);
    recomp::write_s32(rdram, finish_counter, 1);
    // Laps and race type are changed in the level header itself, so whatever reads the header sees
    // the challenge's rules until the ending writes the race type back.
    recomp::write_u8(rdram, header + lh::laps, 3);
    recomp::write_s8(rdram, header + lh::race_type, 0);
    recomp::call(hud_init_element, rdram, ctx);

    // The guide starts on the other side of the gate from the player.
    const Vec3 at = read_vec3(rdram, gate + node::x);
    const float nx = recomp::read_f32(rdram, gate + node::normal_x);
    const float nz = recomp::read_f32(rdram, gate + node::normal_x + 8);
    // (nz, -nx) is the normal turned a quarter turn on the ground, so the guide stands 35 units
    // along the gate. At (100, 200) the normal (0, 1) gives (135, 200) and the normal (1, 0) gives
    // (100, 165).
    const int16_t x = static_cast<int16_t>(do_trunc_w_s(at.x + guide_side_offset * nz));
    const int16_t z = static_cast<int16_t>(do_trunc_w_s(at.z - guide_side_offset * nx));
    // The lookup uses the truncated x and z, the same whole numbers the spawn entry gets, so the
    // ground height belongs to the exact spot where the guide appears.
    const int32_t segment = recomp::call<int32_t>(get_level_segment_index_from_position, rdram, ctx,
                                                  static_cast<float>(x), at.y, static_cast<float>(z));
    // The gate's own height stands in when no ground is found under that spot.
    float y = at.y;
    {
        const int32_t capacity = segment_triangles(rdram, segment);
        // Room for one f32 per triangle of the segment, plus one more so that the buffer is never
        // empty: 10 triangles take 44 bytes. Only the first height is used.
        const recomp::StackFrame heights(ctx, 4 * static_cast<uint32_t>(capacity) + 4);
        if (recomp::call<int32_t>(collision_get_y, rdram, ctx, segment, static_cast<float>(x), static_cast<float>(z),
                                  heights.address()) != 0) {
            y = recomp::read_f32(rdram, heights.address());
        }
    }
    uint32_t guide_racer_object = 0;
    {
        const recomp::StackFrame frame(ctx, 16);
        // The 16-byte spawn entry is built on the console stack and lives only as long as this
        // block, which has a consequence for the spawned object further down.
        const uint32_t entry = frame.address();
        recomp::write_u8(rdram, entry + le::type_low, guide_object_type);
        recomp::write_u8(rdram, entry + le::type_length, 16);
        recomp::write_s16(rdram, entry + le::x, x);
        recomp::write_s16(rdram, entry + le::y, static_cast<int16_t>(do_trunc_w_s(y)));
        recomp::write_s16(rdram, entry + le::z, z);
        recomp::write_s16(rdram, entry + 8, 0);
        recomp::write_s16(rdram, entry + 10, 0);
        recomp::write_s16(rdram, entry + 12, heading);
        recomp::write_s16(rdram, entry + 14, 4);
        recomp::call(model_anim_offset, rdram, ctx, 0);
        guide_racer_object = recomp::call<uint32_t>(spawn_object, rdram, ctx, entry, 1);
    }
    // By now the header, the race timers and the player's counters describe a race, so a failed
    // spawn has to go through the full ending instead of just returning.
    if (guide_racer_object == 0) {
        recomp::call(mode_end_dav_race, rdram, ctx, 1);
        return;
    }
    // The guide enters all three racer lists at index 1, behind the player at 0, before the racer
    // count is raised to 2. A list left out would hold a stale entry within the counted range.
    set_list_entry(rdram, racers_by_slot, 1, guide_racer_object);
    set_list_entry(rdram, racers_by_position, 1, guide_racer_object);
    set_list_entry(rdram, racers_by_port, 1, guide_racer_object);
    // The entry was in the stack frame released above, so the object must not keep pointing at it.
    // Code that reads an object's spawn entry has to cope with 0, as obj_dav_create_balloon does.
    recomp::write_u32(rdram, guide_racer_object + obj::spawn_entry, 0);
    recomp::write_s32(rdram, racer_count, 2);
    const uint32_t guide_racer = word(rdram, guide_racer_object + obj::behaviour_data);
    const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
    recomp::write_s8(rdram, guide_racer + rd::vehicle, guide_vehicle);
    // mode_end_dav_race recognises the guide's racer by this value before it frees slot 1; with
    // another value here the racer would outlive the challenge.
    recomp::write_s8(rdram, guide_racer + rd::vehicle_real, guide_vehicle);
    recomp::write_s8(rdram, guide_racer + rd::racer_slot, 1);
    recomp::write_s8(rdram, guide_racer + rd::character_id, recomp::read_s8(rdram, settings + 0x59));
    recomp::write_f32(rdram, guide_racer + rd::squish, 1.0f);
    recomp::write_f32(rdram, guide_racer + rd::squish_target, 1.0f);
    recomp::write_u8(rdram, guide_racer + rd::opacity, 255);
    recomp::write_u32(rdram, guide_racer + rd::engine_sound, 0);
    if (const uint32_t interaction = word(rdram, guide_racer_object + obj::interaction); interaction != 0) {
        recomp::write_u8(rdram, interaction + inter::byte_12, 2);
    }
    // For the guide's racer this field holds an object, the hub guide it stands in for, or 0 when
    // the list has none.
    recomp::write_u32(rdram, guide_racer + rd::ai_target_node, last_hub_guide(rdram));
    recomp::call(set_pause_lockout_timer, rdram, ctx, 20);
    recomp::call(transition_begin, rdram, ctx, challenge_transition);
}

// (reason: 0 finished, non-zero abandoned, 2 also clears the text box).
RECOMP_FUNC void mode_end_dav_race(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mode_end_dav_race", game::vram::mode_end_dav_race);
    const int32_t reason = arg<int32_t>(ctx, 0);
    const uint32_t header = recomp::call<uint32_t>(level_header, rdram, ctx);
    recomp::write_s8(rdram, header + lh::race_type, hub_race_type);
    recomp::write_u8(rdram, header + lh::music, recomp::read_u8(rdram, dav_saved_music));
    recomp::write_u16(rdram, header + lh::music_channels,
                      static_cast<uint16_t>(recomp::read_s32(rdram, dav_saved_channels)));
    recomp::call(minimap_opacity_set, rdram, ctx, 1);
    // The count is read before it is reset to 1 below, so the loop and the check of slot 1 still
    // cover the guide's racer.
    const int32_t count = racers_in_race(rdram);
    for (int32_t i = 0; i < count; ++i) {
        if (const uint32_t object = racer_at(rdram, racers_by_slot, i); object != 0) {
            const uint32_t racer = word(rdram, object + obj::behaviour_data);
            recomp::write_s8(rdram, racer + rd::finished, 0);
            recomp::write_s8(rdram, racer + rd::lap, 0);
            recomp::write_s8(rdram, racer + rd::next_checkpoint, 0);
            recomp::write_s16(rdram, racer + rd::checkpoints_passed, 0);
        }
    }
    // Slot 1 is freed only while it holds the guide's racer: an abandoned set-up may
    // never have entered one.
    if (count >= 2) {
        // Freeing comes after the loop above, which still writes through the behaviour data of
        // each racer, the guide's included.
        const uint32_t guide = racer_at(rdram, racers_by_slot, 1);
        if (guide != 0 &&
            recomp::read_s8(rdram, word(rdram, guide + obj::behaviour_data) + rd::vehicle_real) == guide_vehicle) {
            recomp::call(free_object, rdram, ctx, guide);
        }
    }
    const uint32_t player = player_racer(rdram);
    set_list_entry(rdram, racers_by_position, 0, player);
    recomp::write_s32(rdram, racer_count, 1);
    const uint32_t hub_guide = last_hub_guide(rdram);
    // Without a player racer this stays 0. The marker and the race result are then skipped, while
    // the level header and the music are still restored.
    const uint32_t racer = player == 0 ? 0 : word(rdram, player + obj::behaviour_data);
    if (racer != 0) {
        // The pointer is cleared along with the object, so a second ending cannot free the same
        // marker twice.
        if (const uint32_t marker = word(rdram, racer + rd::challenge_marker); marker != 0) {
            recomp::call(free_object, rdram, ctx, marker);
            recomp::write_u32(rdram, racer + rd::challenge_marker, 0);
        }
    }
    // An abandoned challenge stops the race timers and leaves the saved wins alone. A finished one
    // is judged by the player's place and leaves the timers as they are.
    if (reason != 0) {
        recomp::call(music_change_on, rdram, ctx);
        recomp::call(music_stop, rdram, ctx);
        recomp::call(set_next_dav_challenge_menu, rdram, ctx, 0);
        recomp::call(audspat_jingle_on, rdram, ctx);
        if (reason == 2) {
            recomp::call(set_current_text, rdram, ctx, 0);
        }
        recomp::write_s32(rdram, race_countdown, 0);
        recomp::write_s32(rdram, race_start_timer, 0);
        if (hub_guide != 0) {
            recomp::write_s32(rdram, hub_guide + obj::related, guide_ran);
        }
    } else if (racer != 0) {
        const int32_t vehicle = recomp::read_s8(rdram, racer + rd::vehicle);
        if (recomp::read_s16(rdram, racer + rd::finish_position) == 1) {
            const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
            const uint16_t wins = recomp::read_u16(rdram, settings + st::challenges);
            // Each vehicle has its own bit from bit 3 up: vehicle 0 sets 0x08, vehicle 1 sets
            // 0x10, vehicle 2 sets 0x20. obj_dav_create_balloon tests the same bits, so both
            // places must change together.
            const uint16_t bit = static_cast<uint16_t>(1u << ((vehicle + 3) & 15));
            if ((wins & bit) == 0) {
                // The next menu depends on the outcome: a first win gives vehicle + 6, so 7 for
                // vehicle 1, a repeated win gives 5, and any other place gives 4. The save file is
                // marked for writing only on a first win, when the bits really changed.
                recomp::call(set_next_dav_challenge_menu, rdram, ctx, vehicle + 6);
                recomp::write_u16(rdram, settings + st::challenges, static_cast<uint16_t>(wins | bit));
                recomp::call(safe_mark_write_save_file, rdram, ctx,
                             recomp::call<int32_t>(get_save_file_index, rdram, ctx));
            } else {
                recomp::call(set_next_dav_challenge_menu, rdram, ctx, 5);
            }
        } else {
            recomp::call(set_next_dav_challenge_menu, rdram, ctx, 4);
        }
        if (hub_guide != 0) {
            recomp::write_s32(rdram, hub_guide + obj::related, guide_raced);
        }
        recomp::call(set_dav_status, rdram, ctx, 2);
    }
    recomp::call(music_change_on, rdram, ctx);
    recomp::call(hud_audio_init, rdram, ctx);
    recomp::call(level_music_start, rdram, ctx, 1.0f);
    // The flag is cleared last, so is_dav_challenge still reports the challenge during all the
    // calls above.
    recomp::write_u8(rdram, dav_challenge_active, 0);
}

// (s16 segment, x, y, z as f32 bits): the golden balloons of the challenges won move here.
RECOMP_FUNC void obj_dav_create_balloon(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_dav_create_balloon", game::vram::obj_dav_create_balloon);
    const int16_t segment = arg<int16_t>(ctx, 0);
    const float x = arg<float>(ctx, 1), y = arg<float>(ctx, 2), z = arg<float>(ctx, 3);
    for (int32_t i = 0; i < list_count(rdram); ++i) {
        const uint32_t object = list_entry(rdram, i);
        const uint32_t entry = word(rdram, object + obj::spawn_entry);
        // The entry is read below to learn which challenge the balloon belongs to, so a balloon
        // without one has to be passed over here.
        if (behaviour_of(rdram, object) != golden_balloon_behaviour || entry == 0) {
            continue;
        }
        // Read as signed, so bytes of 0x80 and above count as negative and are skipped together
        // with 0.
        const int8_t earned_by = recomp::read_s8(rdram, entry + balloon_vehicle_byte);
        if (earned_by < 1) {
            continue;
        }
        const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
        const uint16_t wins = recomp::read_u16(rdram, settings + st::challenges);
        // The byte is vehicle + 1, so adding 2 reaches the bit set after a win: for vehicle 1 the
        // byte is 2 and the bit is 4, mask 0x10. A byte of 14 would select bit 16, which a 16-bit
        // win field can never match.
        if (wins != 0 && (wins & (1u << ((earned_by + 2) & 31))) != 0) {
            // The balloon is put 10 units above the given point. Its segment index is written with
            // it, since position and segment have to describe the same place.
            write_vec3(rdram, object + obj::x_position, {x, static_cast<float>(y + 10.0), z});
            recomp::write_s16(rdram, object + obj::segment_index, segment);
            recomp::write_s32(rdram, object + obj::related, 0);
            recomp::write_u8(rdram, object + obj::opacity, 0);
        }
    }
}

// () -> the first hub guide from the first object on, or 0.
RECOMP_FUNC void find_dav_object(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("find_dav_object", game::vram::find_dav_object);
    // Starts at the first object index and returns at the first match, whereas the balloon and
    // marker searches walk the list from 0.
    for (int32_t i = recomp::read_s32(rdram, first_object_index); i < list_count(rdram); ++i) {
        const uint32_t object = list_entry(rdram, i);
        if (!is_particle(rdram, object) && behaviour_of(rdram, object) == hub_guide_behaviour) {
            set_result(ctx, object);
            return;
        }
    }
    set_result(ctx, uint32_t{0});
}

// (f32 x, f32 z) -> the marker farthest across the ground from (x, z), the first of
// equals; never one at distance 0; 0 without markers.
RECOMP_FUNC void find_furthest_telepoint(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("find_furthest_telepoint", game::vram::find_furthest_telepoint);
    const float x = recomp::farg<float>(ctx, 0), z = recomp::farg<float>(ctx, 1);
    uint32_t furthest = 0;
    // Starting at 0 with a strict comparison is what excludes a marker at the point itself and
    // keeps the earlier of two equally distant ones.
    float best = 0.0f;
    for (int32_t i = 0; i < list_count(rdram); ++i) {
        const uint32_t object = list_entry(rdram, i);
        if (is_particle(rdram, object) || behaviour_of(rdram, object) != telepoint_behaviour) {
            continue;
        }
        const Vec3 p = position_of(rdram, object);
        // Height is left out and the squared distance is compared directly, since the larger
        // square also means the larger distance: offsets 3 and 4 give 25, which beats 0 and 4 with
        // 16.
        const float dx = p.x - x, dz = p.z - z;
        if (const float d = dx * dx + dz * dz; d > best) {
            best = d;
            furthest = object;
        }
    }
    set_result(ctx, furthest);
}
