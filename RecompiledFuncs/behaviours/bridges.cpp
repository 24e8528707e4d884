// Bridges and whale ramps (behaviour 38): track pieces that rise or sink between their
// rest height and a raised height, or tilt down into a ramp, when a racer comes near
// (mode 0), by the first racer's vehicle (mode 2) or while the shared bridge timer of
// their number runs (modes 1 and 3), which the ramp switches (behaviour 39) keep
// running while a racer is at the switch. The moves are not clamped: the last step
// may pass the target by up to one step.
#include <cstdint>

#include "behaviour_internal.h"

using recomp::arg;
using recomp::read_f32;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_u8;
using recomp::write_f32;
using recomp::write_s16;
using recomp::write_s32;
using recomp::write_u8;

namespace {

namespace obj = game::records::object;
namespace ia = game::records::object_interaction;
namespace oh = game::records::object_header;

constexpr uint32_t bridge_pal_factor = 0x800E6708; // f64
// One field with two meanings, a flag or a count of ticks. Every reader that only asks whether the
// bridge is raised must test for not 0, since the count can pass below 0.
constexpr uint32_t raise_state = obj::related;     // s32: raised when not 0; modes 1 and 3 the hold timer
constexpr uint32_t switch_bridge = obj::related;   // s32, the ramp switch's bridge number
// BridgeData
constexpr uint32_t rest_height = 0x00; // f32
// The sound calls get the address of this word; 0 means that no ramp sound is held.
constexpr uint32_t sound_handle = 0x04;
// Entry bytes
constexpr uint32_t model_byte = 8, yaw_byte = 9, number_byte = 10, mode_byte = 11, range_byte = 12, hold_byte = 13,
                   raise_byte = 14, vehicle_mask_byte = 15;
// The same byte is the model number in a bridge's entry, so the two entry layouts must not be
// mixed.
constexpr uint32_t switch_number_byte = 8;

// Mode 1 has no constant: it moves like modes 0 and 2 and takes its state from the timer like mode
// 3.
constexpr uint8_t mode_near = 0, mode_vehicle = 2, mode_whale_ramp = 3;
// Pitch in 16-bit angle units and steps per tick; the ramp tilts down slightly faster than it
// comes back up.
constexpr int32_t ramp_lowest = -4863, ramp_down_step = 45, ramp_up_step = 40;
constexpr uint16_t ramp_sound = 585;
constexpr uint8_t ramp_sound_flags = 1;
constexpr uint8_t switch_reach = 45;
// The highest byte value, so a test for a distance below some byte range can never succeed until a
// contact writes a smaller one.
constexpr uint8_t no_contact = 255;

// Shared by bridges and switches, which differ only in flags and kind. The object must already
// have an interaction record.
void set_contact_record(uint8_t* rdram, uint32_t object, uint16_t flags, uint8_t kind) {
    const uint32_t record = game::objects::word(rdram, object + obj::interaction);
    recomp::write_u16(rdram, record + ia::flags, flags);
    write_u8(rdram, record + ia::kind, kind);
    write_u8(rdram, record + ia::radius, 20);
    write_u8(rdram, record + ia::weight, 0);
}

// Starts the whale-ramp sound at its ramp switch when none plays.
void ramp_sound_on(uint8_t* rdram, recomp_context* ctx, uint32_t data, int32_t bridge) {
    // Lets the loop ask for the sound in every update without starting it again.
    if (game::objects::word(rdram, data + sound_handle) != 0) {
        return;
    }
    const recomp::StackFrame frame(ctx, 12);
    const uint32_t at = frame.address();
    // The position is looked up by bridge number and written into the three scratch floats.
    recomp::call(obj_bridge_pos, rdram, ctx, bridge, at, at + 4, at + 8);
    const game::objects::Vec3 p = game::objects::read_vec3(rdram, at);
    recomp::call(audspat_play_sound_at_position, rdram, ctx, ramp_sound, p.x, p.y, p.z, ramp_sound_flags,
                 data + sound_handle);
}

} // namespace

// (bridge, entry)
RECOMP_FUNC void obj_init_bridge_whaleramp(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_bridge_whaleramp", game::vram::obj_init_bridge_whaleramp);
    const uint32_t bridge = arg<uint32_t>(ctx, 0);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    uint8_t slot = read_u8(rdram, entry + model_byte);
    // A number beyond the object's models falls back to the first one.
    if (slot >= read_u8(rdram, game::objects::header_of(rdram, bridge) + oh::model_count)) {
        slot = 0;
    }
    write_u8(rdram, bridge + obj::model_index, slot);
    // The yaw byte counts 64ths of a turn: 16 gives 16384, a quarter turn, and 32 gives 32768,
    // which wraps to -32768, the same half turn.
    write_s16(rdram, bridge + obj::trans, static_cast<int16_t>(read_u8(rdram, entry + yaw_byte) * 1024));
    const uint32_t data = game::objects::word(rdram, bridge + obj::behaviour_data);
    // The height at which the bridge was placed is where it returns to, so it must be saved before
    // the loop moves anything.
    write_f32(rdram, data + rest_height, read_f32(rdram, bridge + obj::y_position));
    recomp::write_u32(rdram, data + sound_handle, 0);
    set_contact_record(rdram, bridge, 33, ia::kind_solid_model);
}

// (bridge, update rate)
RECOMP_FUNC void obj_loop_bridge_whaleramp(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_bridge_whaleramp", game::vram::obj_loop_bridge_whaleramp);
    const uint32_t bridge = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    const float frames = game::behaviours::frames_of(rdram, rate, bridge_pal_factor);
    const uint32_t entry = game::objects::word(rdram, bridge + obj::spawn_entry);
    const uint32_t data = game::objects::word(rdram, bridge + obj::behaviour_data);
    const uint8_t mode = read_u8(rdram, entry + mode_byte);
    const int32_t number = read_u8(rdram, entry + number_byte);
    // This is the state left by the previous update; the new one is worked out further down, after
    // the move.
    const bool raised = read_s32(rdram, bridge + raise_state) != 0;
    if (mode == mode_whale_ramp) {
        const int32_t pitch = read_s16(rdram, bridge + obj::trans + 2);
        if (raised) {
            // At a rate of 1 the pitch is -4860 after 108 steps, which is still above the limit,
            // so one more step takes it to -4905, where it stays.
            if (pitch >= ramp_lowest) {
                write_s16(rdram, bridge + obj::trans + 2, static_cast<int16_t>(pitch - ramp_down_step * rate));
            }
            // Also asked for once the ramp is fully down, so the sound lasts as long as the ramp
            // is held.
            ramp_sound_on(rdram, ctx, data, number);
        } else if (pitch < 0) {
            // The last step may end above 0; from -4905 at a rate of 1 the ramp reaches 15 after
            // 123 steps.
            write_s16(rdram, bridge + obj::trans + 2, static_cast<int16_t>(pitch + ramp_up_step * rate));
            ramp_sound_on(rdram, ctx, data, number);
        } else {
            // Levels out what the last step left above 0, and only now is the sound stopped.
            write_s16(rdram, bridge + obj::trans + 2, 0);
            if (const uint32_t point = game::objects::word(rdram, data + sound_handle); point != 0) {
                recomp::call(audspat_point_stop, rdram, ctx, point);
            }
        }
    } else {
        const float step = 2.0f * frames;
        const float rest = read_f32(rdram, data + rest_height);
        float y = read_f32(rdram, bridge + obj::y_position);
        if (raised) {
            // The byte is signed and counts units of 2: 30 raises the bridge by 60, and 0xF6, read
            // as -10, sinks it by 20.
            const auto amount = static_cast<int8_t>(read_u8(rdram, entry + raise_byte));
            const float target = rest + static_cast<float>(2 * amount);
            // The sign picks the only direction allowed. For a target 10 above rest and a step of
            // 4 the bridge goes to 4, 8 and 12 and then stops.
            if (amount > 0) {
                y = y < target ? y + step : y;
            } else {
                y = y > target ? y - step : y;
            }
        } else if (read_u8(rdram, entry + range_byte) != 0) {
            y = y > rest ? y - step : y;
        } else {
            y = y < rest ? y + step : y;
        }
        write_f32(rdram, bridge + obj::y_position, y);
    }

    const uint32_t record = game::objects::word(rdram, bridge + obj::interaction);
    if (mode == mode_near) {
        // The comparison gives 1 or 0. The distance is what was recorded since the last reset, so
        // a racer who leaves lets the bridge go back.
        write_s32(rdram, bridge + raise_state,
                  read_u8(rdram, record + ia::distance) < read_u8(rdram, entry + range_byte));
    } else if (mode == mode_vehicle) {
        // Starts out as raised, which is the result when there is no first racer or its vehicle is
        // not in the mask.
        int32_t state = 1;
        if (const uint32_t racer = recomp::call<uint32_t>(get_racer_object, rdram, ctx, 0); racer != 0) {
            const int8_t vehicle = recomp::read_s8(rdram, game::behaviours::racer_data_of(rdram, racer) +
                                                              game::records::racer_data::vehicle);
            // Vehicle 1 maps to bit 0x2, vehicle 2 to 0x4 and all others to 0x1, so a mask of 0x6
            // brings the bridge to rest for vehicles 1 and 2.
            const uint8_t bit = vehicle == 1 ? 0x2 : vehicle == 2 ? 0x4 : 0x1;
            if ((read_u8(rdram, entry + vehicle_mask_byte) & bit) != 0) {
                state = 0;
            }
        }
        write_s32(rdram, bridge + raise_state, state);
    } else {
        if (recomp::call<int32_t>(is_bridge_raised, rdram, ctx, number) != 0) {
            // Refilled in every update in which the shared timer runs, so the hold time starts to
            // run out only after that timer has stopped. A hold byte of 30 gives 60 ticks.
            write_s32(rdram, bridge + raise_state, 2 * read_u8(rdram, entry + hold_byte));
        }
        const int32_t hold = read_s32(rdram, bridge + raise_state);
        // From 1 at a rate of 2 the timer becomes -1, which still counts as raised for one more
        // update before it is set to 0.
        write_s32(rdram, bridge + raise_state, hold > 0 ? hold - rate : 0);
    }
    // The contact was used above and is now wiped, so the next update sees only touches recorded
    // after this point.
    write_u8(rdram, record + ia::distance, no_contact);
    recomp::write_u32(rdram, record + ia::nearest, 0);
    // Clears the touched bit alone and keeps the flags set at creation.
    recomp::write_u16(rdram, record + ia::flags,
                      static_cast<uint16_t>(recomp::read_u16(rdram, record + ia::flags) & ~ia::flag_touched));
}

// (switch, entry)
RECOMP_FUNC void obj_init_rampswitch(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_rampswitch", game::vram::obj_init_rampswitch);
    const uint32_t ramp_switch = arg<uint32_t>(ctx, 0);
    set_contact_record(rdram, ramp_switch, 2, 0);
    // Kept in the object itself, so the loop does not need the entry again.
    write_s32(rdram, ramp_switch + switch_bridge, read_u8(rdram, arg<uint32_t>(ctx, 1) + switch_number_byte));
}

// (switch, update rate)
RECOMP_FUNC void obj_loop_rampswitch(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_rampswitch", game::vram::obj_loop_rampswitch);
    const uint32_t ramp_switch = arg<uint32_t>(ctx, 0);
    const uint32_t record = game::objects::word(rdram, ramp_switch + obj::interaction);
    if (read_u8(rdram, record + ia::distance) < switch_reach) {
        // Called in each update with a contact in reach, which is what keeps the bridge raised
        // while a racer stays there.
        recomp::call(start_bridge_timer, rdram, ctx, read_s32(rdram, ramp_switch + switch_bridge));
    }
    // Without this reset an old contact would go on triggering the switch after the racer has
    // left.
    write_u8(rdram, record + ia::distance, no_contact);
}
