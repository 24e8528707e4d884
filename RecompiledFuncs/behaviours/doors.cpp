// Doors (behaviour 14) and time-trial doors (behaviour 111). A door keeps the way shut
// until its requirement is met, a number of balloons or a world key; whether it is
// unlocked lives in its bit of the current level's progress word, which the door itself
// writes at the end of every frame, so the next frame reads it and the state is saved
// with the progress. A locked door answers a human racer bumping into it with a text
// box and a jingle. The time-trial door has a fixed requirement: the Settings counter at
// 4 or more and 47 balloons.
#include <cstdint>

#include "behaviour_internal.h"
#include "progress_fixtures.h"
#include "recomp/mips.h"

using recomp::arg;
using recomp::read_f32;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_s8;
using recomp::read_u16;
using recomp::read_u32;
using recomp::read_u8;
using recomp::write_f32;
using recomp::write_s16;
using recomp::write_s32;
using recomp::write_s8;
using recomp::write_u16;
using recomp::write_u32;
using recomp::write_u8;

namespace game::behaviours::fixtures {

namespace {
namespace hdr = game::records::object_header;
constexpr int32_t duck = -8, restore = 8;
constexpr uint32_t jingle = 17;
constexpr uint32_t jingle_voices = 16, music_voices = 6;
} // namespace

void scale_by_size(uint8_t* rdram, uint32_t object, uint8_t size) {
    const float header_scale = read_f32(rdram, game::objects::header_of(rdram, object) + hdr::scale);
    write_f32(rdram, object + obj::scale, static_cast<float>(size < 10 ? 10 : size) / 64.0f * header_scale);
}

void limit_model(uint8_t* rdram, uint32_t object) {
    const uint32_t count = game::objects::header_u8(rdram, game::objects::header_of(rdram, object), hdr::model_count);
    if (read_u8(rdram, object + obj::model_index) >= count) {
        write_u8(rdram, object + obj::model_index, 0);
    }
}

uint32_t bumped_by(const uint8_t* rdram, uint32_t object) {
    const uint32_t record = game::objects::word(rdram, object + obj::collision);
    return record == 0 ? 0 : game::objects::word(rdram, record + game::records::object_collision::pushed_racer);
}

void clear_bump(uint8_t* rdram, uint32_t object) {
    if (const uint32_t record = game::objects::word(rdram, object + obj::collision); record != 0) {
        write_u32(rdram, record + game::records::object_collision::pushed_racer, 0);
    }
}

void start_refusal(uint8_t* rdram, recomp_context* ctx, uint32_t timer, bool spatial) {
    recomp::call(music_fade, rdram, ctx, duck);
    write_s32(rdram, timer, quiet_ticks);
    recomp::call(music_jingle_voicelimit_set, rdram, ctx, jingle_voices);
    if (spatial) {
        recomp::call(audspat_jingle_off, rdram, ctx);
    }
    recomp::call(music_jingle_play, rdram, ctx, jingle);
}

void run_refusal(uint8_t* rdram, recomp_context* ctx, uint32_t timer, int32_t rate, bool spatial) {
    const int32_t left = read_s32(rdram, timer);
    if (left == 0 || recomp::call<int32_t>(music_jingle_playing, rdram, ctx) != 0) {
        return;
    }
    if (rate < left) {
        write_s32(rdram, timer, left - rate);
        return;
    }
    write_s32(rdram, timer, 0);
    recomp::call(music_fade, rdram, ctx, restore);
    recomp::call(music_jingle_voicelimit_set, rdram, ctx, music_voices);
    if (spatial) {
        recomp::call(audspat_jingle_on, rdram, ctx);
    }
}

} // namespace game::behaviours::fixtures

namespace {

using namespace game::behaviours;
using namespace game::behaviours::fixtures;
using game::objects::word;
namespace dd = game::records::door_data;
namespace dob = game::records::door_object;
namespace rd = game::records::racer_data;
namespace st = game::records::settings;

constexpr uint32_t door_pal_factor = 0x800E66F8; // f64
constexpr uint32_t slide_height = 0x800E6700;    // f64
constexpr uint32_t tt_models = 0x800DD004;       // u8[8] by the Settings counter
constexpr uint32_t tt_models_alt = 0x800DD00C;   // u8[8], doors with flags set

// Door entry bytes.
constexpr uint32_t closed_yaw_byte = 0x08, open_yaw_byte = 0x09, model_byte = 0x0A, range_byte = 0x0B;
constexpr uint32_t slot_byte = 0x0C, required_byte = 0x0D, flags_byte = 0x0E, text_byte = 0x0F;
constexpr uint32_t vehicle_mask_byte = 0x10, key_byte = 0x11, size_byte = 0x12, world_count_byte = 0x13;
constexpr uint32_t shown_level_byte = 0x14, shown_number_byte = 0x15;
// Time-trial door entry bytes.
constexpr uint32_t tt_range_byte = 0x0A, tt_text_byte = 0x0B, tt_size_byte = 0x0C, tt_flags_byte = 0x0E;

constexpr int8_t no_slot = -1;
constexpr int32_t door_slots = 16;
constexpr uint8_t no_text = 0xFF;
constexpr int16_t text_hold = 300;
constexpr uint16_t door_interaction = 33;
constexpr uint8_t solid = 2, door_radius = 20;
constexpr int32_t yaw_unit = 1024;
constexpr uint8_t open_yaw_mask = 0x3F;
constexpr int32_t max_step = 512;
constexpr float slide_speed = 2.0f;
constexpr uint32_t moving_sound = 546;
constexpr int8_t opening = 1, closing = -1, still = 0;
constexpr uint8_t close_margin = 10;
constexpr int8_t hovercraft = 1, plane = 2;
constexpr uint8_t car_bit = 0x1, hovercraft_bit = 0x2, plane_bit = 0x4;
constexpr uint8_t override_type = 135, cabinet_door_type = 215, sign_door_type = 25;
constexpr int32_t balloon_world = 5;
constexpr uint32_t shown_bit = 0x2, finished_bit = 0x4;
constexpr int32_t tt_counter_needed = 4, tt_balloons_needed = 47;

uint32_t data_of(const uint8_t* rdram, uint32_t object) { return word(rdram, object + obj::behaviour_data); }
uint32_t entry_of(const uint8_t* rdram, uint32_t object) { return word(rdram, object + obj::spawn_entry); }

int32_t balloons(const uint8_t* rdram, uint32_t settings, int32_t world) {
    return read_s16(rdram, read_u32(rdram, settings + st::balloons) + 2 * static_cast<uint32_t>(world));
}
uint32_t progress_at(const uint8_t* rdram, uint32_t settings, int32_t level) {
    return read_u32(rdram, settings + st::progress) + 4 * static_cast<uint32_t>(level);
}
bool has_bit(uint32_t word_value, int32_t bit) {
    return (word_value & static_cast<uint32_t>(mips::sll32(1, bit))) != 0;
}

void set_yaws(uint8_t* rdram, uint32_t door, uint32_t entry) {
    const int32_t closed = read_u8(rdram, entry + closed_yaw_byte) * yaw_unit;
    write_s16(rdram, door + obj::trans, static_cast<int16_t>(closed));
    write_s32(rdram, door + dob::closed_yaw, closed);
    write_s32(rdram, door + dob::open_yaw, (read_u8(rdram, entry + open_yaw_byte) & open_yaw_mask) * yaw_unit);
}

// A racer driving into the locked door: a human that collided with it gets the refusal
// text and jingle unless one was given within the text timer; the timer is held while
// any racer touches it with a text box open.
void refuse(uint8_t* rdram, recomp_context* ctx, uint32_t door, uint32_t data, const Contact& c, bool full) {
    if (!is_racer(rdram, c.toucher)) {
        return;
    }
    if (player_of(rdram, racer_data_of(rdram, c.toucher)) != computer_player && bumped_by(rdram, door) == c.toucher) {
        if (read_u8(rdram, data + dd::text) != no_text && recomp::call<int32_t>(textbox_visible, rdram, ctx) == 0 &&
            read_s16(rdram, data + dd::text_timer) == 0) {
            start_refusal(rdram, ctx, data + dd::jingle_timer, full);
            if (full) {
                recomp::call(set_textbox_display_value, rdram, ctx, uint32_t{read_u8(rdram, data + dd::required)});
            }
            recomp::call(set_current_text, rdram, ctx, uint32_t{read_u8(rdram, data + dd::text)});
        }
        write_s16(rdram, data + dd::text_timer, text_hold);
    }
    if (recomp::call<int32_t>(textbox_visible, rdram, ctx) != 0) {
        write_s16(rdram, data + dd::text_timer, text_hold);
    }
}

void run_text_timer(uint8_t* rdram, uint32_t data, int32_t rate) {
    const int16_t left = read_s16(rdram, data + dd::text_timer);
    write_s16(rdram, data + dd::text_timer, static_cast<int16_t>(left > 0 ? left - rate : 0));
}

// The moving sound follows the door's motion: started at the door when it moves and
// none plays, stopped when it stands.
void sound_while(uint8_t* rdram, recomp_context* ctx, uint32_t door, uint32_t data, bool moving) {
    const uint32_t handle = word(rdram, data + dd::sound);
    if (!moving) {
        if (handle != 0) {
            recomp::call(audspat_point_stop, rdram, ctx, handle);
            write_u32(rdram, data + dd::sound, 0);
        }
        return;
    }
    if (handle == 0) {
        const auto at = game::objects::position_of(rdram, door);
        recomp::call(audspat_play_sound_at_position, rdram, ctx, moving_sound, at.x, at.y, at.z, looping_point,
                     data + dd::sound);
    }
}

// An eighth of the way to the target yaw, at most 512; returns whether it turned.
bool swing_towards(uint8_t* rdram, uint32_t door, int32_t target) {
    const int16_t yaw = read_s16(rdram, door + obj::trans);
    int32_t step = static_cast<int16_t>(yaw - target) >> 3;
    step = step < -max_step ? -max_step : (step > max_step ? max_step : step);
    write_s16(rdram, door + obj::trans, static_cast<int16_t>(yaw - step));
    return step != 0;
}

// The end of every frame: the contact and the collision are taken for this frame only.
void end_frame(uint8_t* rdram, uint32_t door) {
    const uint32_t record = word(rdram, door + obj::interaction);
    write_u8(rdram, record + ia::distance, 255);
    write_u32(rdram, record + ia::nearest, 0);
    write_u16(rdram, record + ia::flags,
              static_cast<uint16_t>(read_u16(rdram, record + ia::flags) & ~ia::flag_touched));
    clear_bump(rdram, door);
}

// The vehicle bit of a racer touching the door within range; 0 without one.
uint8_t vehicle_bit(const uint8_t* rdram, const Contact& c, uint8_t range) {
    if (c.distance >= range || !is_racer(rdram, c.toucher)) {
        return 0;
    }
    switch (read_s8(rdram, racer_data_of(rdram, c.toucher) + rd::vehicle)) {
    case hovercraft:
        return hovercraft_bit;
    case plane:
        return plane_bit;
    default:
        return car_bit;
    }
}

// The door of the cabinet's world shows its state: the race open (1), the boss beaten
// twice (2), world 5's models one later.
uint8_t cabinet_door_model(const uint8_t* rdram, uint32_t settings) {
    const int32_t world = read_s8(rdram, settings + st::world);
    const uint32_t bosses = read_u16(rdram, settings + st::boss_results);
    uint8_t model = 0;
    if (has_bit(bosses, world) && balloons(rdram, settings, world) == 8) {
        model = 1;
    }
    if (has_bit(bosses, world + 6)) {
        model = 2;
    }
    if (world == balloon_world && model < 2) {
        ++model;
    }
    return model;
}

// The progress word of a level, 0 for a level outside the level table: the progress
// array has one word per level.
uint32_t level_progress(uint8_t* rdram, recomp_context* ctx, uint32_t settings, int32_t level) {
    int32_t levels = 0;
    {
        const recomp::StackFrame frame(ctx, 8);
        recomp::call(level_count, rdram, ctx, frame.address(0), frame.address(4));
        levels = read_s32(rdram, frame.address(0));
    }
    return level < levels ? read_u32(rdram, progress_at(rdram, settings, level)) : 0;
}

// The sign door (type 25) shows the number of its level once that level is reached and
// the world's boss beaten (in world 5 without one), and the finished model after.
void sign_door_model(uint8_t* rdram, recomp_context* ctx, uint32_t door, uint32_t data, uint32_t entry,
                     uint32_t settings) {
    const uint32_t shown = level_progress(rdram, ctx, settings, read_u8(rdram, entry + shown_level_byte));
    const int32_t world = read_s8(rdram, settings + st::world);
    uint8_t model = 0;
    if ((shown & shown_bit) != 0 &&
        (world == balloon_world || has_bit(read_u16(rdram, settings + st::boss_results), world))) {
        const uint8_t number = read_u8(rdram, entry + shown_number_byte);
        write_u8(rdram, data + dd::required, number);
        model = number > 9 ? 3 : 2;
    }
    if ((shown & finished_bit) != 0) {
        model = 1;
    }
    write_u8(rdram, door + obj::model_index, model);
}

// Up to the top height while opening, down to the closed height while closing; returns
// whether it moved.
bool slide(uint8_t* rdram, uint32_t door, uint32_t data, int8_t motion, float frames) {
    const float y = read_f32(rdram, door + obj::y_position);
    const float closed = read_f32(rdram, data + dd::closed_height);
    if (motion == opening &&
        static_cast<double>(y) < static_cast<double>(closed) + recomp::read_f64(rdram, slide_height)) {
        write_f32(rdram, door + obj::y_position, y + slide_speed * frames);
        return true;
    }
    if (motion == closing && y > closed) {
        write_f32(rdram, door + obj::y_position, y - slide_speed * frames);
        return true;
    }
    return false;
}

// The door's bit follows its requirement: a key door is unlocked for good once its key
// is held; a balloon door locks again when the count drops below the requirement.
void keep_unlock(uint8_t* rdram, uint32_t data, uint32_t entry, uint32_t settings, uint32_t mask) {
    const uint32_t at = progress_at(rdram, settings, read_s8(rdram, settings + st::level));
    const int8_t key = read_s8(rdram, data + dd::key);
    if (key >= 0) {
        if (has_bit(read_u16(rdram, settings + st::keys), key)) {
            write_u32(rdram, at, read_u32(rdram, at) | mask);
        }
        return;
    }
    const int32_t count = balloons(
        rdram, settings, read_u8(rdram, entry + world_count_byte) != 0 ? read_s8(rdram, settings + st::world) : 0);
    if (count < read_u8(rdram, data + dd::required)) {
        write_u32(rdram, at, read_u32(rdram, at) & ~mask);
    } else {
        write_u32(rdram, at, read_u32(rdram, at) | mask);
    }
}

} // namespace

// (door, entry)
RECOMP_FUNC void obj_init_door(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_door", game::vram::obj_init_door);
    const uint32_t door = arg<uint32_t>(ctx, 0);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    const uint32_t data = data_of(rdram, door);
    if (read_s8(rdram, entry + slot_byte) == no_slot) {
        write_s8(rdram, entry + slot_byte, static_cast<int8_t>(recomp::call<int32_t>(func_8000CC20, rdram, ctx, door)));
    } else {
        recomp::call(func_8000CBF0, rdram, ctx, door, int32_t{read_s8(rdram, entry + slot_byte)});
    }
    write_s8(rdram, data + dd::slot, read_s8(rdram, entry + slot_byte));
    write_u8(rdram, data + dd::flags, read_u8(rdram, entry + flags_byte));
    write_u8(rdram, data + dd::required, read_u8(rdram, entry + required_byte));
    write_u8(rdram, data + dd::requirement, read_u8(rdram, entry + required_byte));
    write_u8(rdram, data + dd::range, read_u8(rdram, entry + range_byte));
    write_u8(rdram, door + obj::model_index, read_u8(rdram, entry + model_byte));
    write_f32(rdram, data + dd::closed_height, read_f32(rdram, door + obj::y_position));
    write_s32(rdram, data + dd::jingle_timer, 0);
    set_yaws(rdram, door, entry);
    scale_by_size(rdram, door, read_u8(rdram, entry + size_byte));
    write_u8(rdram, data + dd::text, read_u8(rdram, entry + text_byte));
    write_s8(rdram, data + dd::key, read_s8(rdram, entry + key_byte));
    set_unpushed_interaction(rdram, door, door_interaction, solid, door_radius);
    limit_model(rdram, door);
}

// (door, update rate)
RECOMP_FUNC void obj_loop_door(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_door", game::vram::obj_loop_door);
    const uint32_t door = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    const float frames = frames_of(rdram, rate, door_pal_factor);
    const uint32_t data = data_of(rdram, door);
    const uint32_t entry = entry_of(rdram, door);
    const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
    const uint32_t progress = read_u32(rdram, progress_at(rdram, settings, read_s8(rdram, settings + st::level)));
    // A slot byte outside the 16-slot table (none was free, or bad level data) gives no
    // progress bit: such a door only ends its frame.
    const int8_t slot = read_s8(rdram, data + dd::slot);
    if (slot < 0 || slot >= door_slots) {
        end_frame(rdram, door);
        return;
    }
    const uint32_t mask = 0x10000u << slot;
    const bool unlocked = (progress & mask) != 0;
    const Contact c = contact_of(rdram, door);
    const uint8_t flags = read_u8(rdram, data + dd::flags);
    const uint8_t range = read_u8(rdram, data + dd::range);
    uint32_t near = (flags & dd::open_while_near) != 0 ? c.distance : 0;

    if (!unlocked && c.distance < range) {
        refuse(rdram, ctx, door, data, c, true);
    }
    run_refusal(rdram, ctx, data + dd::jingle_timer, rate, true);
    run_text_timer(rdram, data, rate);

    const uint8_t excluded = read_u8(rdram, entry + vehicle_mask_byte) & vehicle_bit(rdram, c, range);
    const uint8_t type = read_u8(rdram, entry + game::records::level_object_entry::type_low);
    if ((type == override_type || type == cabinet_door_type) &&
        recomp::call<int32_t>(obj_door_override, rdram, ctx) != 0) {
        near = 0;
    }
    if (read_s8(rdram, data + dd::motion) == still) {
        if (excluded == 0 && unlocked && near < range) {
            write_s8(rdram, data + dd::motion, opening);
        } else if (near > static_cast<uint32_t>(range) + close_margin) {
            write_s8(rdram, data + dd::motion, closing);
        }
    }

    const int8_t motion = read_s8(rdram, data + dd::motion);
    bool moving = false;
    if ((flags & dd::slides) == 0) {
        if (type == cabinet_door_type) {
            write_u8(rdram, door + obj::model_index, cabinet_door_model(rdram, settings));
        }
        if (motion != still) {
            const uint32_t target = motion == opening ? dob::open_yaw : dob::closed_yaw;
            moving = swing_towards(rdram, door, read_s32(rdram, door + target));
        }
    } else {
        if (type == sign_door_type && unlocked) {
            sign_door_model(rdram, ctx, door, data, entry, settings);
        }
        moving = slide(rdram, door, data, motion, frames);
    }
    if (!moving) {
        write_s8(rdram, data + dd::motion, still);
    }
    sound_while(rdram, ctx, door, data, moving);

    keep_unlock(rdram, data, entry, settings, mask);
    end_frame(rdram, door);
}

// (door, entry)
RECOMP_FUNC void obj_init_ttdoor(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_ttdoor", game::vram::obj_init_ttdoor);
    const uint32_t door = arg<uint32_t>(ctx, 0);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    const uint32_t data = data_of(rdram, door);
    write_u8(rdram, door + obj::model_index, 0);
    write_u8(rdram, data + dd::flags, read_u8(rdram, entry + tt_flags_byte));
    write_u8(rdram, data + dd::text, read_u8(rdram, entry + tt_text_byte));
    write_f32(rdram, data + dd::closed_height, read_f32(rdram, door + obj::y_position));
    write_s32(rdram, data + dd::jingle_timer, 0);
    write_u8(rdram, data + dd::range, read_u8(rdram, entry + tt_range_byte));
    set_yaws(rdram, door, entry);
    scale_by_size(rdram, door, read_u8(rdram, entry + tt_size_byte));
    set_unpushed_interaction(rdram, door, door_interaction, solid, door_radius);
    limit_model(rdram, door);
}

// (door, update rate)
RECOMP_FUNC void obj_loop_ttdoor(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_ttdoor", game::vram::obj_loop_ttdoor);
    const uint32_t door = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    const uint32_t data = data_of(rdram, door);
    const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
    const uint8_t counter = read_u8(rdram, settings + st::counter_a);
    const uint32_t models = read_u8(rdram, data + dd::flags) != 0 ? tt_models_alt : tt_models;
    write_u8(rdram, door + obj::model_index, read_u8(rdram, models + counter));

    const Contact c = contact_of(rdram, door);
    const bool near = c.distance < read_u8(rdram, data + dd::range);
    const int32_t held = balloons(rdram, settings, 0);
    const bool allowed = counter >= tt_counter_needed && held >= tt_balloons_needed;
    if (near && !allowed) {
        refuse(rdram, ctx, door, data, c, false);
    }
    run_refusal(rdram, ctx, data + dd::jingle_timer, rate, false);
    run_text_timer(rdram, data, rate);

    const uint32_t target = near && allowed ? dob::open_yaw : dob::closed_yaw;
    sound_while(rdram, ctx, door, data, swing_towards(rdram, door, read_s32(rdram, door + target)));
    end_frame(rdram, door);
}
