// A racer's items: releasing a held object, aiming and firing the weapon with Z (or
// the horn with nothing to fire), the choice of the weapon's target, the magnet pull,
// the bananas a hit throws out, and a sound queued for the per-frame update.
#include <cmath>
#include <cstdint>

#include "racer_internal.h"
#include "recomp/mips.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::data::racers;
using namespace game::racers;
namespace ob = game::records::object;
namespace tr = game::records::obj_transform;
namespace hdr = game::records::object_header;
namespace om = game::records::object_model;
namespace vx = game::records::vertex;
namespace shadow = game::records::object_shadow;
using game::objects::position_of, game::objects::Vec3;
using recomp::read_f32, recomp::read_f64, recomp::read_s16, recomp::read_s32, recomp::read_s8, recomp::read_u32,
    recomp::read_u8, recomp::write_f32, recomp::write_s16, recomp::write_s8, recomp::write_u16, recomp::write_u32,
    recomp::write_u8;

// The four constants from here to aim_best_start_odd are addresses in game memory, not the values
// themselves. Each is read where it is used, with the width noted beside it.
constexpr uint32_t released_item_speed = 0x800E6DD8; // f64
constexpr uint32_t pull_range = 0x800E6DE0;          // f32
constexpr uint32_t aim_best_start = 0x800E6E54;      // f32
constexpr uint32_t aim_best_start_odd = 0x800E6E58;  // f32
constexpr int32_t weapon_table_asset = 12;
// Rows of the weapon table are 10 bytes per weapon kind, with 2 bytes per level inside a row; the
// action is the first byte of each pair.
constexpr uint32_t weapon_kind_bytes = 10, weapon_level_bytes = 2;
constexpr uint32_t button_z = 0x2000;
constexpr int8_t no_action = -1, last_action = 15;
constexpr float magnet_range = 1000.0f;
constexpr uint8_t arena_bit = 0x40;
constexpr int32_t race_type_pairs = 8, level_type_no_bananas = 64;
constexpr uint32_t cheat_no_banana_drops = 0x80;
constexpr uint32_t banana_type = 83;
constexpr uint16_t voice_base = 354;
// Sits above the boost strength, which takes 0 to 2 in the low bits, so both fit in boost_type
// without clashing.
constexpr uint8_t boost_a_released = 0x4;
constexpr uint16_t magnet_hum = 314;

// Behaviour data of a fired weapon.
constexpr uint32_t shot_target = 0x00, shot_owner = 0x04, shot_speed = 0x10, shot_action = 0x18, shot_checkpoint = 0x19;
constexpr uint32_t held_released = 0x0B; // byte of a held object's behaviour data
constexpr uint32_t banana_vehicle = 0x09;

// Distance and speed run along the racer's forward direction, the opposite of its rear vector:
// positive values put the shot ahead, negative ones behind. Speed is relative to the racer's own
// velocity.
struct Shot {
    uint32_t type;
    float place;
    float speed;
    uint16_t sound; // 0 none
};

// The objects the spawning actions make.
bool shot_of(int8_t action, uint8_t vehicle, Shot& out) {
    // An action outside these cases returns false and leaves `out` untouched. fire_shot ignores
    // the result, so its caller must pass only the actions listed here.
    switch (action) {
    case 0:
        out = {229, 10.0f, 30.0f, 308};
        return true;
    case 1:
        out = {29, 10.0f, 30.0f, 309};
        return true;
    case 2:
        // Left 10 units behind the racer and moving 2 units per step backwards relative to it.
        out = {14, -10.0f, -2.0f, 15};
        return true;
    case 3:
        out = {vehicle == 2 ? 235u : 130u, -10.0f, -2.0f, 337};
        return true;
    case 9:
        out = {29, 0.0f, 30.0f, 0};
        return true;
    case 10:
        out = {46, -10.0f, -2.0f, 15};
        return true;
    case 11:
        out = {14, -10.0f, -2.0f, 0};
        return true;
    default:
        return false;
    }
}

// Reads three consecutive floats, so `field` must be the offset of the x component.
Vec3 vec(const uint8_t* rdram, uint32_t racer, uint32_t field) {
    return {read_f32(rdram, racer + field), read_f32(rdram, racer + field + 4), read_f32(rdram, racer + field + 8)};
}

bool is_computer(const uint8_t* rdram, uint32_t racer) { return read_s16(rdram, racer + rd::player_index) == -1; }

int32_t normalised(uint8_t* rdram, recomp_context* ctx, int32_t ticks) {
    return recomp::call<int32_t>(normalise_time, rdram, ctx, ticks);
}

// Effects stop once the racer has finished.
void rumble(uint8_t* rdram, recomp_context* ctx, uint32_t racer, int32_t effect) {
    if (read_s8(rdram, racer + rd::finished) == 0) {
        recomp::call(rumble_set, rdram, ctx, int32_t{read_s16(rdram, racer + rd::player_index)}, effect);
    }
}

// The count stops at zero, so using up an empty weapon cannot make it negative.
void use_up(uint8_t* rdram, uint32_t racer) {
    const int32_t n = read_s8(rdram, racer + rd::weapon_count);
    write_s8(rdram, racer + rd::weapon_count, static_cast<int8_t>(n > 0 ? n - 1 : 0));
}

// The held object leaves from the racer's attach point, with a share of its speed.
void release_held(uint8_t* rdram, uint32_t object, uint32_t racer, uint32_t held) {
    // Offsets along the racer's up and rear vectors. They stay zero when there is no model
    // instance, vertex buffer or valid attach point, and the item then leaves from the racer's own
    // position.
    float a = 0.0f, b = 0.0f;
    const uint32_t instances = read_u32(rdram, object + ob::models);
    const uint32_t instance =
        read_u32(rdram, instances + 4 * static_cast<uint32_t>(read_s8(rdram, object + ob::model_index)));
    const uint32_t vertices = read_u32(rdram, object + ob::vertex_buffer);
    if (instance != 0 && vertices != 0) {
        const uint32_t model = read_u32(rdram, instance);
        // The header index is signed, so a negative value means no attach point; the upper bound
        // keeps the read inside the model's list.
        const int32_t i = read_s8(rdram, read_u32(rdram, object + ob::header) + hdr::held_attach_point);
        if (i >= 0 && i < read_s16(rdram, model + om::attach_point_count)) {
            const uint32_t list = read_u32(rdram, model + om::attach_points);
            // The list holds 16-bit vertex numbers, which are scaled by the vertex size to reach
            // the vertex in the object's own buffer.
            const uint32_t v =
                vertices + vx::size * static_cast<uint32_t>(read_s16(rdram, list + 2 * static_cast<uint32_t>(i)));
            const float scale = read_f32(rdram, object + ob::scale);
            // Only the height and the lengthwise offset are used; the vertex's x is ignored, so
            // the item leaves on the racer's centre line.
            a = scale * read_s16(rdram, v + vx::y);
            b = scale * read_s16(rdram, v + vx::z);
        }
    }
    const Vec3 at = position_of(rdram, object);
    const Vec3 rear = vec(rdram, racer, rd::rear_x), up = vec(rdram, racer, rd::up_x);
    game::objects::write_vec3(
        rdram, held + ob::x_position,
        {at.x + b * rear.x + a * up.x, at.y + b * rear.y + a * up.y, at.z + b * rear.z + a * up.z});
    write_s16(rdram, held + ob::segment_index, read_s16(rdram, object + ob::segment_index));
    // The factor applies to x and z only. The vertical speed is kept whole and lowered by 2, so
    // the item starts moving down relative to the racer.
    const double share = read_f64(rdram, released_item_speed);
    write_f32(rdram, held + ob::x_velocity, static_cast<float>(read_f32(rdram, object + ob::x_velocity) * share));
    write_f32(rdram, held + ob::y_velocity, read_f32(rdram, object + ob::y_velocity) - 2.0f);
    write_f32(rdram, held + ob::z_velocity, static_cast<float>(read_f32(rdram, object + ob::z_velocity) * share));
    write_u8(rdram, read_u32(rdram, held + ob::behaviour_data) + held_released, 2);
    // Clearing the pointer ends the hold, so the next call of handle_racer_items goes past the
    // release branch.
    write_u32(rdram, racer + rd::held_item, 0);
    // Keeps the Z press that released the item from also firing the weapon when the button comes
    // up. handle_racer_items drops the latch at the next fresh press.
    write_u8(rdram, racer + rd::item_release_latch, 1);
}

// Spawns the object for the action, gives it the racer's motion plus the shot's own, fills in its
// behaviour data and plays its sound. `target` matters only for action 0.
void fire_shot(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, int8_t action, uint32_t target) {
    Shot shot{};
    shot_of(action, static_cast<uint8_t>(read_s8(rdram, racer + rd::vehicle)), shot);
    recomp::call(play_random_character_voice, rdram, ctx, object, voice_base, 8, uint32_t{129});
    const Vec3 at = position_of(rdram, object);
    const Vec3 rear = vec(rdram, racer, rd::rear_x);
    const float d = shot.place;
    uint32_t made;
    {
        // The spawn entry lives in this stack frame and is gone after the block, so only the
        // object's address is carried out.
        const recomp::StackFrame frame(ctx, 8);
        write_spawn_entry(
            rdram, frame.address(), shot.type, static_cast<int16_t>(do_trunc_w_s(at.x - d * rear.x)),
            static_cast<int16_t>(do_trunc_w_s(at.y - d * rear.y + 10.0f * read_f32(rdram, racer + rd::up_y))),
            static_cast<int16_t>(do_trunc_w_s(at.z - d * rear.z)));
        made = recomp::call<uint32_t>(spawn_object, rdram, ctx, frame.address(), 1);
    }
    if (made != 0) {
        // The entry was temporary stack memory, so the object must not keep pointing at it.
        write_u32(rdram, made + ob::spawn_entry, 0);
        const float s = shot.speed;
        // Subtracting along the rear vector adds forward speed. With rear (0, 0, 1), a racer at z
        // velocity -10 and a shot speed of 30, the shot gets -40.
        write_f32(rdram, made + ob::x_velocity, read_f32(rdram, object + ob::x_velocity) - s * rear.x);
        write_f32(rdram, made + ob::y_velocity, read_f32(rdram, object + ob::y_velocity) - s * rear.y);
        write_f32(rdram, made + ob::z_velocity, read_f32(rdram, object + ob::z_velocity) - s * rear.z);
        write_s16(rdram, made + tr::y_rotation, read_s16(rdram, object + tr::y_rotation));
        int16_t pitch = read_s16(rdram, object + tr::x_rotation);
        // For vehicle 1 in water, a pitch strictly within 1024 of level, about 5.6 degrees with
        // 65536 to the turn, is flattened so that small bobbing does not tilt the shot.
        if (read_s8(rdram, racer + rd::vehicle) == 1 && read_s8(rdram, racer + rd::in_water) != 0 && pitch > -1024 &&
            pitch < 1024) {
            pitch = 0;
        }
        write_s16(rdram, made + tr::x_rotation, pitch);
        const uint32_t data = read_u32(rdram, made + ob::behaviour_data);
        write_u32(rdram, data + shot_target, action == 0 ? target : 0);
        write_u32(rdram, data + shot_owner, object);
        write_s8(rdram, data + shot_checkpoint, read_s8(rdram, racer + rd::next_checkpoint));
        write_s8(rdram, data + shot_action, action);
        // forward_speed is negative when driving forward, so subtracting makes the shot faster:
        // -12 with a shot speed of 30 gives -42.
        write_f32(rdram, data + shot_speed, read_f32(rdram, racer + rd::forward_speed) - s);
        if (action == 3 && read_s8(rdram, racer + rd::vehicle) != 2) {
            if (const uint32_t shade = read_u32(rdram, made + ob::shadow); shade != 0) {
                write_f32(rdram, shade + shadow::scale, 0.0f);
            }
        } else if (action == 11) {
            write_s16(rdram, made + ob::animation_frame, 0);
        }
    }
    if (shot.sound != 0) {
        // A player's racer keeps one weapon sound in its weapon_sound slot, so the one still
        // playing is stopped before the slot is reused. Computer racers play theirs at a position
        // and keep no handle.
        if (!is_computer(rdram, racer)) {
            if (const uint32_t playing = read_u32(rdram, racer + rd::weapon_sound); playing != 0) {
                recomp::call(sndp_stop, rdram, ctx, playing);
            }
            recomp::call(sound_play_spatial, rdram, ctx, shot.sound, at.x, at.y, at.z, racer + rd::weapon_sound);
        } else {
            recomp::call(audspat_play_sound_at_position, rdram, ctx, shot.sound, at.x, at.y, at.z, uint8_t{4},
                         uint32_t{0});
        }
    }
    // The charge is spent even when the spawn returned no object.
    use_up(rdram, racer);
}

void boost(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, int8_t action) {
    // Actions 4, 8 and 15 give strengths 0, 1 and 2, which make base times of 35, 55 and 75 before
    // normalising.
    const int32_t strength = action == 4 ? 0 : (action == 8 ? 1 : 2);
    write_s8(rdram, racer + rd::boost_timer, static_cast<int8_t>(normalised(rdram, ctx, 35 + 20 * strength)));
    const uint8_t a_bit = read_u8(rdram, racer + rd::a_released) != 0 ? boost_a_released : 0;
    // Strength and flag share one byte: action 8 with a_released set stores 1 | 4 = 5.
    write_s8(rdram, racer + rd::boost_type, static_cast<int8_t>(strength | a_bit));
    if (action == 15) {
        recomp::call(racer_play_sound, rdram, ctx, object, uint32_t{562});
        // The second sound goes through the racer's single delayed-sound slot and replaces one
        // still waiting there.
        recomp::call(racer_play_sound_after_delay, rdram, ctx, object, uint32_t{563}, uint32_t{30});
    } else {
        recomp::call(racer_play_sound, rdram, ctx, object, uint32_t{33});
    }
    use_up(rdram, racer);
    rumble(rdram, ctx, racer, action == 4 ? 6 : 8);
}

} // namespace

// (object, racer data, rate).
RECOMP_FUNC void handle_racer_items(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("handle_racer_items", game::vram::handle_racer_items);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t racer = arg<uint32_t>(ctx, 1);

    // A held object comes before the weapon. It is let go on a Z press, and also without one when
    // the racer has finished or has a hit pending; otherwise it stays held and the weapon code
    // below still runs.
    if (const uint32_t held = read_u32(rdram, racer + rd::held_item); held != 0) {
        if ((read_u32(rdram, racer_buttons_pressed) & button_z) != 0 || read_s8(rdram, racer + rd::finished) != 0 ||
            read_s8(rdram, racer + rd::pending_hit) != 0) {
            release_held(rdram, object, racer, held);
            return;
        }
    }
    // This must come before the latch test, so that a fresh press clears the latch and counts in
    // the same frame.
    if ((read_u32(rdram, racer_buttons_pressed) & button_z) != 0) {
        write_u8(rdram, racer + rd::item_release_latch, 0);
    }
    if (read_u8(rdram, racer + rd::item_release_latch) != 0) {
        // The whole released word is cleared, not just Z, and the change is made in the shared
        // global, so code that reads it later in the frame sees no releases.
        write_u32(rdram, racer_buttons_released, 0);
        write_u32(rdram, racer_buttons_pressed, read_u32(rdram, racer_buttons_pressed) & ~button_z);
    }
    const uint32_t pressed = read_u32(rdram, racer_buttons_pressed);
    const uint32_t held = read_u32(rdram, racer_buttons_held);
    const uint32_t released = read_u32(rdram, racer_buttons_released);
    // With no pull running, the old target is dropped here, and aiming below may set a new one in
    // the same call. item_target thus serves both as the aim and as the target of a pull.
    if (read_s8(rdram, racer + rd::magnet_timer) == 0) {
        write_u32(rdram, racer + rd::item_target, 0);
    }
    const int8_t kind = read_s8(rdram, racer + rd::weapon_kind);
    // Kind -1 must end with a zero count, because the return below then keeps it from being used
    // as an index into the weapon table.
    if (kind == -1) {
        write_s8(rdram, racer + rd::weapon_count, 0);
    }
    if (read_s8(rdram, racer + rd::weapon_count) <= 0) {
        if ((pressed & button_z) != 0) {
            recomp::call(play_char_horn_sound, rdram, ctx, object, racer);
        }
        return;
    }
    const uint32_t table = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, weapon_table_asset);
    // Kind 3 at level 2 reads byte 10 * 3 + 2 * 2 = 34.
    int8_t action =
        read_s8(rdram, table + weapon_kind_bytes * static_cast<uint32_t>(kind) +
                           weapon_level_bytes * static_cast<uint32_t>(read_s8(rdram, racer + rd::weapon_level)));
    // The table comes from the ROM: an action this code does not know drops the weapon.
    if (action < no_action || action > last_action) {
        action = no_action;
    }
    // Without an action the remaining charges are thrown away, so later presses sound the horn
    // instead.
    if (action == no_action) {
        write_s8(rdram, racer + rd::weapon_count, 0);
        return;
    }
    if ((pressed & button_z) != 0) {
        recomp::call(hud_sound_stop, rdram, ctx, uint32_t{318}, int32_t{read_s16(rdram, racer + rd::player_index)});
    }
    // While another racer's action 6 is pulling this one, it cannot aim or fire. The mark is
    // cleared on the first call that finds the timer at zero.
    if (read_s8(rdram, racer + rd::magnet_imposed) != 0) {
        if (read_s8(rdram, racer + rd::magnet_timer) != 0) {
            return;
        }
        write_s8(rdram, racer + rd::magnet_imposed, 0);
    }
    // The release frame has to pass as well, because Z is no longer held by then and the weapon
    // fires on release.
    if ((held & button_z) == 0 && (released & button_z) == 0) {
        return;
    }

    uint32_t target = 0;
    // Only these actions use a target. It is chosen again on every frame that Z is held, so
    // item_target follows the aim until the release frame acts on the latest choice.
    if (action == 0 || (action >= 5 && action <= 7)) {
        const recomp::StackFrame frame(ctx, 8);
        const uint32_t aimed = recomp::call<uint32_t>(func_8005698C, rdram, ctx, object, racer, frame.address());
        // Aiming ends a pull of the racer's own that is still running.
        write_u8(rdram, racer + rd::magnet_timer, 0);
        // Action 0 takes its target at whatever distance, so its zero range is never compared.
        // Action 5 reaches 1000 units; 6 and 7 use the range from game memory.
        const float range = action == 0 ? 0.0f : (action == 5 ? magnet_range : read_f32(rdram, pull_range));
        if (action == 0 || read_f32(rdram, frame.address()) < range) {
            target = aimed;
        }
        write_u32(rdram, racer + rd::item_target, target);
    }
    // Everything up to here is aiming; the weapon takes effect when Z comes up.
    if ((released & button_z) == 0) {
        return;
    }

    switch (action) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 9:
    case 10:
    case 11:
        fire_shot(rdram, ctx, object, racer, action, target);
        break;
    case 4:
    case 8:
    case 15:
        boost(rdram, ctx, object, racer, action);
        break;
    case 5:
    case 7:
        // The charge goes even when no target was in range.
        use_up(rdram, racer);
        if (!is_computer(rdram, racer) && target != 0) {
            write_s8(rdram, racer + rd::magnet_timer, 90);
            // Action 5 gives level 0 and action 7 gives level 1; level 2 is left for the pull that
            // action 6 imposes.
            write_s8(rdram, racer + rd::magnet_level, static_cast<int8_t>((action - 5) >> 1));
            rumble(rdram, ctx, racer, 15);
        }
        break;
    case 6:
        use_up(rdram, racer);
        // Action 6 turns the roles round: the target gets the timer and is drawn towards this
        // racer, which keeps no target of its own.
        write_u32(rdram, racer + rd::item_target, 0);
        if (!is_computer(rdram, racer) && target != 0) {
            const uint32_t pulled = racer_of(rdram, target);
            write_s8(rdram, pulled + rd::magnet_imposed, 1);
            // The timer is a signed byte, so a longer pull than this must stay at 127 or below.
            write_s8(rdram, pulled + rd::magnet_timer, 120);
            write_s8(rdram, pulled + rd::magnet_level, 2);
            write_u32(rdram, pulled + rd::item_target, object);
            rumble(rdram, ctx, racer, 15);
        }
        break;
    case 12:
    case 13:
    case 14:
        // Actions 12, 13 and 14 give levels 1, 2 and 3 with timers of 300, 600 and 900.
        write_s8(rdram, racer + rd::shield_level, static_cast<int8_t>(action - 11));
        write_s16(rdram, racer + rd::shield_timer, static_cast<int16_t>(300 * (action - 11)));
        use_up(rdram, racer);
        break;
    default:
        break;
    }
}

// (object, racer data, f32 distance address) -> the weapon's target, the racer ahead
// nearest the line of fire, with its distance ahead.
RECOMP_FUNC void func_8005698C(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8005698C", game::vram::func_8005698C);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t racer = arg<uint32_t>(ctx, 1);
    const uint32_t distance_out = arg<uint32_t>(ctx, 2);
    const int32_t type = recomp::call<int32_t>(level_type, rdram, ctx);
    // Outside arena levels a computer racer takes the opponent found by its relative search, with
    // no test against the line of fire. The distance is 0 when none is found.
    if (is_computer(rdram, racer) && (type & arena_bit) == 0) {
        const recomp::StackFrame frame(ctx, 8);
        write_f32(rdram, frame.address(), 0.0f);
        const uint32_t found =
            recomp::call<uint32_t>(racer_find_nearest_opponent_relative, rdram, ctx, racer, 1, frame.address());
        write_f32(rdram, distance_out, found != 0 ? read_f32(rdram, frame.address()) : 0.0f);
        set_result(ctx, found);
        return;
    }
    int32_t count;
    uint32_t list;
    {
        const recomp::StackFrame frame(ctx, 8);
        list = recomp::call<uint32_t>(get_racer_objects, rdram, ctx, frame.address());
        count = read_s32(rdram, frame.address());
    }
    const Vec3 p = position_of(rdram, object);
    const Vec3 rear = vec(rdram, racer, rd::rear_x), side = vec(rdram, racer, rd::side_x);
    float best = read_f32(rdram, aim_best_start);
    float best_ahead = best;
    uint32_t chosen = 0;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t other = read_u32(rdram, list + 4 * static_cast<uint32_t>(i));
        const uint32_t data = racer_of(rdram, other);
        // Skips the racer itself, racers in another elevation band and, in arenas only, those that
        // have finished.
        if (other == object || ((type & arena_bit) != 0 && read_s8(rdram, data + rd::finished) != 0) ||
            read_s8(rdram, data + rd::elevation_band) != read_s8(rdram, racer + rd::elevation_band)) {
            continue;
        }
        const Vec3 q = position_of(rdram, other);
        // Distance along the forward direction. With rear (0, 0, 1), this racer at the origin and
        // the other at z -100, the result is 100; zero or less means beside or behind.
        const float ahead = rear.x * (p.x - q.x) + rear.y * (p.y - q.y) + rear.z * (p.z - q.z);
        if (!(ahead > 0.0f)) {
            continue;
        }
        const float across = std::fabs(side.x * (q.x - p.x) + side.y * (q.y - p.y) + side.z * (q.z - p.z));
        // With an odd number of racers the first entry is measured against its own starting limit.
        // Later entries must beat the best so far.
        const float limit = (i == 0 && (count & 1) != 0) ? read_f32(rdram, aim_best_start_odd) : best;
        // Being closer across than ahead limits the aim to 45 degrees either side: 60 across at
        // 100 ahead passes, 120 does not, except in level type 8. The strict comparison lets the
        // earlier racer win a tie.
        if ((across < ahead || type == race_type_pairs) && across < limit) {
            best = across;
            best_ahead = ahead;
            chosen = other;
        }
    }
    write_f32(rdram, distance_out, chosen != 0 ? best_ahead : read_f32(rdram, aim_best_start));
    set_result(ctx, chosen);
}

// (object, racer data, rate): one step of a running magnet pull.
RECOMP_FUNC void racer_activate_magnet(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("racer_activate_magnet", game::vram::racer_activate_magnet);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t racer = arg<uint32_t>(ctx, 1);
    const int32_t rate = arg<int32_t>(ctx, 2);
    const int32_t timer = read_s8(rdram, racer + rd::magnet_timer) - rate;
    write_s8(rdram, racer + rd::magnet_timer, static_cast<int8_t>(timer < 0 ? 0 : timer));
    // A timer that lands exactly on zero still gets a last step. With a rate of 2, a timer of 2
    // pulls once more, while a timer of 1 stops here.
    if (timer < 0) {
        return;
    }
    const uint32_t target = read_u32(rdram, racer + rd::item_target);
    if (target == 0) {
        write_s8(rdram, racer + rd::magnet_timer, 0);
        return;
    }
    const Vec3 p = position_of(rdram, object), q = position_of(rdram, target);
    // Only the horizontal distance counts; a difference in height neither weakens nor ends the
    // pull.
    const float dx = q.x - p.x, dz = q.z - p.z;
    const float length = std::sqrt(dx * dx + dz * dz);
    // The pull ends once the racer is close or the target too far off. The lower limit also keeps
    // the divisions by length below away from zero.
    if (length <= 150.0f || length >= 2000.0f) {
        write_s8(rdram, racer + rd::magnet_timer, 0);
        return;
    }
    if (!is_computer(rdram, racer)) {
        // Renewed on each step, so the boost lasts only briefly after the pull ends.
        write_s8(rdram, racer + rd::boost_timer, 3);
    }
    write_s8(rdram, racer + rd::boost_type, read_u8(rdram, racer + rd::a_released) != 0 ? boost_a_released : 0);
    // A nonzero magnet_sound means the hum is already running, so it is not started again on each
    // step.
    if (read_u32(rdram, racer + rd::magnet_sound) == 0 && read_s8(rdram, racer + rd::finished) == 0) {
        recomp::call(sound_play, rdram, ctx, magnet_hum, racer + rd::magnet_sound);
    }
    const uint32_t pulled_by = racer_of(rdram, target);
    const bool imposed = read_s8(rdram, racer + rd::magnet_imposed) != 0;
    // Negated because forward driving is negative. The pull runs 5 faster than the target, up to
    // 25: a target at -12 gives 17. The racer's own pull treats a slow target as 8, giving at
    // least 13, while an imposed one has no such floor.
    float v = -read_f32(rdram, pulled_by + rd::forward_speed);
    if (v < 8.0f && !imposed) {
        v = 8.0f;
    }
    const float speed = v > 20.0f ? 25.0f : v + 5.0f;
    write_f32(rdram, racer_magnet_vel_x, speed * (dx / length));
    write_f32(rdram, racer_magnet_vel_z, speed * (dz / length));
    // A shielded target ends the racer's own pull, though the velocity written above still stands
    // for this step. An imposed pull goes on regardless.
    if (read_s16(rdram, pulled_by + rd::shield_timer) != 0 && !imposed) {
        write_s8(rdram, racer + rd::magnet_timer, 0);
    }
}

// (object, racer data, count): one or two bananas thrown out behind the racer.
RECOMP_FUNC void drop_bananas(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("drop_bananas", game::vram::drop_bananas);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t racer = arg<uint32_t>(ctx, 1);
    int32_t n = arg<int32_t>(ctx, 2);
    if ((recomp::call<uint32_t>(get_filtered_cheats, rdram, ctx) & cheat_no_banana_drops) != 0) {
        return;
    }
    write_s8(rdram, racer + rd::banana_drop, 0);
    const int32_t have = read_s8(rdram, racer + rd::banana_count);
    // Never more than the racer has: 2 asked with 1 left drops 1. A result above 2 drops nothing
    // at all, rather than being cut down to 2.
    n = n < have ? n : have;
    if (n <= 0 || n > 2) {
        return;
    }
    // One frame holds three 8-byte parts: the angles, the offset and the spawn entry. The entry
    // must outlive the loop, since each banana is spawned from it.
    const recomp::StackFrame frame(ctx, 24);
    const uint32_t angles = frame.address(), offset = angles + 8, entry = angles + 16;
    write_s16(rdram, angles, read_s16(rdram, racer + rd::roll));
    write_s16(rdram, angles + 2, read_s16(rdram, object + tr::x_rotation));
    write_s16(rdram, angles + 4, read_s16(rdram, racer + rd::heading));
    // The offset (0, 8, 12) is turned in place by the racer's roll, pitch and heading, so the
    // starting point follows its attitude.
    write_s16(rdram, offset, 0);
    write_s16(rdram, offset + 2, 8);
    write_s16(rdram, offset + 4, 12);
    recomp::call(vec3s_rotate_rpy, rdram, ctx, angles, offset);
    const Vec3 at = position_of(rdram, object);
    write_spawn_entry(rdram, entry, banana_type, static_cast<int16_t>(do_trunc_w_s(at.x) + read_s16(rdram, offset)),
                      static_cast<int16_t>(do_trunc_w_s(at.y) + read_s16(rdram, offset + 2)),
                      static_cast<int16_t>(do_trunc_w_s(at.z) + read_s16(rdram, offset + 4)));
    const Vec3 rear = vec(rdram, racer, rd::rear_x), side = vec(rdram, racer, rd::side_x);
    const Vec3 apart{0.5f * (side.x - rear.x), 0.5f * side.y, 0.5f * (side.z - rear.z)};
    for (int32_t i = 0; i < n; ++i) {
        uint32_t made = 0;
        // In this level type no banana appears, but the racer still loses it from its count below.
        if (recomp::call<int32_t>(level_type, rdram, ctx) != level_type_no_bananas) {
            made = recomp::call<uint32_t>(spawn_object, rdram, ctx, entry, 1);
        }
        if (made != 0) {
            write_u32(rdram, made + ob::spawn_entry, 0);
            write_s8(rdram, read_u32(rdram, made + ob::behaviour_data) + banana_vehicle,
                     read_s8(rdram, racer + rd::vehicle));
            Vec3 v{2.0f * rear.x, 5.0f - rear.y, 2.0f * rear.z};
            // Two bananas part by equal and opposite amounts. With rear (0, 0, 1) and side (1, 0,
            // 0) their velocities are (0.5, 5, 1.5) and (-0.5, 5, 2.5).
            if (n == 2) {
                const float sign = i == 0 ? 1.0f : -1.0f;
                v = {v.x + sign * apart.x, v.y + sign * apart.y, v.z + sign * apart.z};
            }
            game::objects::write_vec3(rdram, made + ob::x_velocity, v);
            write_u32(rdram, made + ob::related, 1);
        }
        write_s8(rdram, racer + rd::banana_count, static_cast<int8_t>(read_s8(rdram, racer + rd::banana_count) - 1));
    }
}

// (object, u16 sound id, u8 frames): the per-frame update plays the sound when the
// frames have passed.
RECOMP_FUNC void racer_play_sound_after_delay(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("racer_play_sound_after_delay", game::vram::racer_play_sound_after_delay);
    const uint32_t racer = racer_of(rdram, arg<uint32_t>(ctx, 0));
    // There is one slot per racer, so a second request before the first has played replaces both
    // its sound and its time.
    write_u16(rdram, racer + rd::delayed_sound, arg<uint16_t>(ctx, 1));
    write_u8(rdram, racer + rd::delayed_sound_timer, arg<uint8_t>(ctx, 2));
}
