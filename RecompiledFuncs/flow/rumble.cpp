// The rumble driver: one effect per controller port, a motor held on, off or pulsed
// by the effect's drive level, a cut after 600 ticks of shaking followed by a rest of
// 300, and a re-probe of the rumble paks about every 120 ticks while effects run.
// Every motor call is a serial-bus transaction, so a motor is switched only when its
// believed state changes. Main game thread only.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::set_result;
using namespace game::data::flow;

namespace {

namespace state = game::records::rumble_state;
namespace effect = game::records::rumble_effect;

constexpr uint32_t ports = 4;
constexpr uint8_t all_ports = 0x0F;
constexpr int32_t probe_interval = 120;
constexpr int32_t armed_probe_timer = 121;
constexpr int32_t kill_frames = 3;
constexpr int16_t longest_shake = 600;
constexpr int16_t rest = -300;
constexpr int16_t pulse_step = 256;
constexpr int16_t pulse_climb = 4;

bool valid_player(int32_t player) { return player >= 0 && player < static_cast<int32_t>(ports); }

uint32_t port_of(uint8_t* rdram, recomp_context* ctx, int32_t player) {
    return recomp::call<uint32_t>(input_get_id, rdram, ctx, player) & (ports - 1);
}

uint32_t state_of(uint32_t port) { return rumble_states + state::size * port; }
uint32_t pak_record(uint32_t port) { return pak_fs + pak_fs_size * port; }
uint32_t si_queue_address(const uint8_t* rdram) { return recomp::read_u32(rdram, pak_si_queue); }

uint8_t mask(const uint8_t* rdram, uint32_t address) { return recomp::read_u8(rdram, address); }
void set_bits(uint8_t* rdram, uint32_t address, uint8_t bits) {
    recomp::write_u8(rdram, address, static_cast<uint8_t>(mask(rdram, address) | bits));
}
void clear_bits(uint8_t* rdram, uint32_t address, uint8_t bits) {
    recomp::write_u8(rdram, address, static_cast<uint8_t>(mask(rdram, address) & ~bits));
}

int16_t field(const uint8_t* rdram, uint32_t record, uint32_t offset) {
    return recomp::read_s16(rdram, record + offset);
}
void set_field(uint8_t* rdram, uint32_t record, uint32_t offset, int32_t value) {
    recomp::write_s16(rdram, record + offset, static_cast<int16_t>(value));
}

uint8_t plugged_ports(uint8_t* rdram, recomp_context* ctx) {
    const recomp::StackFrame frame(ctx, 8);
    recomp::write_u8(rdram, frame.address(), 0);
    recomp::call(game::external::os_pfs_is_plug, rdram, ctx, si_queue_address(rdram), frame.address());
    return recomp::read_u8(rdram, frame.address());
}

int32_t motor_init(uint8_t* rdram, recomp_context* ctx, uint32_t port) {
    return recomp::call<int32_t>(game::external::os_motor_init, rdram, ctx, si_queue_address(rdram), pak_record(port),
                                 port);
}
int32_t motor(uint8_t* rdram, recomp_context* ctx, bool on, uint32_t port) {
    return recomp::call<int32_t>(on ? game::external::os_motor_start : game::external::os_motor_stop, rdram, ctx,
                                 pak_record(port));
}

// The effect table's entry, or 0 before the table is loaded.
uint32_t effect_entry(const uint8_t* rdram, uint32_t number) {
    const uint32_t table = recomp::read_u32(rdram, rumble_effect_table);
    return table == 0 ? 0 : table + effect::size * number;
}

// rumble_set and rumble_set_fade; `strength_of` turns the table's strength into the
// one started.
template <typename Strength>
void set_effect(uint8_t* rdram, recomp_context* ctx, int32_t player, uint32_t number, Strength strength_of) {
    if (number >= static_cast<uint32_t>(rumble_effect_count) || !valid_player(player)) {
        return;
    }
    const uint32_t entry = effect_entry(rdram, number);
    if (entry == 0) {
        return;
    }
    const uint32_t s = state_of(port_of(rdram, ctx, player));
    const int16_t table_strength = field(rdram, entry, effect::strength);
    const int16_t duration = field(rdram, entry, effect::duration);
    if (field(rdram, s, state::effect) != static_cast<int16_t>(number)) {
        set_field(rdram, s, state::effect, static_cast<int32_t>(number));
        if (table_strength != 0) {
            recomp::call(rumble_start, rdram, ctx, player, int32_t{strength_of(table_strength)}, int32_t{duration});
        }
        return;
    }
    if (field(rdram, s, state::elapsed) < 0) {
        set_field(rdram, s, state::elapsed, rest);
    }
    set_field(rdram, s, state::remaining, duration);
}

// Re-arms the plugged ports whose pak is not known to be working and idle.
void reprobe(uint8_t* rdram, recomp_context* ctx) {
    const uint8_t plugged = plugged_ports(rdram, ctx);
    for (uint32_t port = 0; port < ports; ++port) {
        const auto b = static_cast<uint8_t>(1u << port);
        if ((plugged & b) == 0 ||
            ((mask(rdram, rumble_pak_mask) & b) != 0 && (mask(rdram, rumble_active_mask) & b) == 0)) {
            continue;
        }
        if (motor_init(rdram, ctx, port) != 0) {
            clear_bits(rdram, rumble_active_mask, b);
            clear_bits(rdram, rumble_motor_mask, b);
            clear_bits(rdram, rumble_pak_mask, b);
        } else {
            set_bits(rdram, rumble_pak_mask, b);
        }
    }
}

// Ends the port's effect and stops its motor; the motor mask is left as it is.
void end_effect(uint8_t* rdram, recomp_context* ctx, uint32_t port, int16_t elapsed) {
    const uint32_t s = state_of(port);
    clear_bits(rdram, rumble_active_mask, static_cast<uint8_t>(1u << port));
    set_field(rdram, s, state::effect, -1);
    set_field(rdram, s, state::elapsed, elapsed);
    motor(rdram, ctx, false, port);
}

// Switches the motor when the driver believes it is in the other state; the call's
// result (0 for success).
int32_t switch_motor(uint8_t* rdram, recomp_context* ctx, uint32_t port, bool on) {
    const auto b = static_cast<uint8_t>(1u << port);
    if (((mask(rdram, rumble_motor_mask) & b) != 0) == on) {
        return 0;
    }
    const int32_t result = motor(rdram, ctx, on, port);
    if (on) {
        set_bits(rdram, rumble_motor_mask, b);
    } else {
        clear_bits(rdram, rumble_motor_mask, b);
    }
    return result;
}

// One running effect's update; the failures of its motor switches.
int32_t drive(uint8_t* rdram, recomp_context* ctx, uint32_t port, int32_t rate) {
    const uint32_t s = state_of(port);
    if (field(rdram, s, state::remaining) <= 0) {
        end_effect(rdram, ctx, port, 0);
        return 0;
    }
    set_field(rdram, s, state::remaining, field(rdram, s, state::remaining) - rate);
    const auto elapsed = static_cast<int16_t>(field(rdram, s, state::elapsed) + rate);
    set_field(rdram, s, state::elapsed, elapsed);
    if (elapsed < 0) {
        return 0;
    }
    if (elapsed > longest_shake) {
        end_effect(rdram, ctx, port, rest);
        return 0;
    }
    const int16_t level = field(rdram, s, state::level);
    const auto l = static_cast<double>(level);
    if (l > recomp::read_f64(rdram, rumble_high)) {
        return switch_motor(rdram, ctx, port, true);
    }
    if (l < recomp::read_f64(rdram, rumble_low)) {
        return switch_motor(rdram, ctx, port, false);
    }
    const int16_t accumulator = field(rdram, s, state::accumulator);
    if (accumulator >= pulse_step) {
        set_field(rdram, s, state::accumulator, accumulator - pulse_step);
        return switch_motor(rdram, ctx, port, true);
    }
    set_field(rdram, s, state::accumulator, accumulator + level + pulse_climb);
    return switch_motor(rdram, ctx, port, false);
}

} // namespace

// Players 0 and 1 swap controllers while player two started the race.
RECOMP_FUNC void input_get_id(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("input_get_id", game::vram::input_get_id);
    int32_t player = arg<int32_t>(ctx, 0);
    if ((player == 0 || player == 1) && recomp::call<int32_t>(is_race_started_by_player_two, rdram, ctx) != 0) {
        player ^= 1;
    }
    set_result(ctx, recomp::call<uint32_t>(input_player_id, rdram, ctx, player));
}

RECOMP_FUNC void rumble_enable(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("rumble_enable", game::vram::rumble_enable);
    recomp::write_s32(rdram, rumble_enabled, arg<int32_t>(ctx, 0));
}

// Arming marks every port active with an expired probe timer, so the next update
// re-probes the plugged ports; disarming forces the motors off for three frames.
RECOMP_FUNC void rumble_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("rumble_init", game::vram::rumble_init);
    const auto flag = static_cast<uint8_t>(arg<uint32_t>(ctx, 0));
    recomp::write_u8(rdram, rumble_armed, flag);
    if (flag != 0) {
        recomp::write_s32(rdram, rumble_probe_timer, armed_probe_timer);
        recomp::write_u8(rdram, rumble_active_mask, all_ports);
    } else {
        recomp::call(rumble_kill, rdram, ctx);
    }
}

RECOMP_FUNC void rumble_kill(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("rumble_kill", game::vram::rumble_kill);
    recomp::write_s32(rdram, rumble_stop_frames, kill_frames);
}

// (player) -> non-zero when the player's controller holds a working rumble pak.
RECOMP_FUNC void rumble_exists(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("rumble_exists", game::vram::rumble_exists);
    const int32_t player = arg<int16_t>(ctx, 0);
    if (!valid_player(player)) {
        set_result(ctx, 0);
        return;
    }
    set_result(ctx, mask(rdram, rumble_pak_mask) & (1u << port_of(rdram, ctx, player)));
}

// (player, effect): starts the effect, or prolongs it when it already runs.
RECOMP_FUNC void rumble_set(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("rumble_set", game::vram::rumble_set);
    set_effect(rdram, ctx, arg<int16_t>(ctx, 0), arg<uint32_t>(ctx, 1) & 0xFF,
               [](int16_t strength) { return strength; });
}

// (player, effect, f32 factor): as rumble_set with the strength scaled by the factor
// held to 0-1.
RECOMP_FUNC void rumble_set_fade(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("rumble_set_fade", game::vram::rumble_set_fade);
    float factor = arg<float>(ctx, 2);
    factor = factor < 0.0f ? 0.0f : factor > 1.0f ? 1.0f : factor;
    set_effect(rdram, ctx, arg<int16_t>(ctx, 0), arg<uint32_t>(ctx, 1) & 0xFF, [factor](int16_t strength) {
        return static_cast<int16_t>(do_trunc_w_s(static_cast<float>(strength) * factor));
    });
}

// (player, strength, duration): a port at rest stays at rest; the effect number is
// the caller's to set.
RECOMP_FUNC void rumble_start(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("rumble_start", game::vram::rumble_start);
    const int32_t player = arg<int16_t>(ctx, 0);
    const int32_t strength = arg<int16_t>(ctx, 1);
    const int16_t duration = arg<int16_t>(ctx, 2);
    if (recomp::read_u8(rdram, rumble_armed) == 0 || !valid_player(player)) {
        return;
    }
    const uint32_t port = port_of(rdram, ctx, player);
    const auto b = static_cast<uint8_t>(1u << port);
    set_bits(rdram, rumble_active_mask, b);
    clear_bits(rdram, rumble_motor_mask, b);
    const int32_t level =
        do_trunc_w_d(static_cast<double>(strength * strength) * recomp::read_f64(rdram, rumble_scale));
    const uint32_t s = state_of(port);
    set_field(rdram, s, state::remaining, duration);
    set_field(rdram, s, state::accumulator, level);
    set_field(rdram, s, state::level, level);
}

RECOMP_FUNC void rumble_stop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("rumble_stop", game::vram::rumble_stop);
    const int32_t player = arg<int16_t>(ctx, 0);
    if (!valid_player(player)) {
        return;
    }
    const uint32_t port = port_of(rdram, ctx, player);
    set_bits(rdram, rumble_motor_mask, static_cast<uint8_t>(1u << port));
    const uint32_t s = state_of(port);
    set_field(rdram, s, state::remaining, -1);
    set_field(rdram, s, state::effect, -1);
    set_field(rdram, s, state::elapsed, 0);
}

// (update rate in ticks), once a frame between two controller reads.
RECOMP_FUNC void rumble_update(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("rumble_update", game::vram::rumble_update);
    const int32_t rate = arg<int32_t>(ctx, 0);
    if (recomp::read_s32(rdram, rumble_enabled) == 0) {
        return;
    }
    if (mask(rdram, rumble_active_mask) != 0 || recomp::read_s32(rdram, rumble_stop_frames) != 0) {
        const int32_t timer = recomp::read_s32(rdram, rumble_probe_timer) + rate;
        recomp::write_s32(rdram, rumble_probe_timer, timer);
        if (timer > probe_interval) {
            recomp::write_s32(rdram, rumble_probe_timer, 0);
            reprobe(rdram, ctx);
        }
    }
    const int32_t stop_frames = recomp::read_s32(rdram, rumble_stop_frames);
    if (mask(rdram, rumble_pak_mask) == 0 && stop_frames == 0) {
        return;
    }
    const uint8_t plugged = stop_frames != 0 ? plugged_ports(rdram, ctx) : 0;
    int32_t failed = 0;
    for (uint32_t port = 0; port < ports; ++port) {
        const auto b = static_cast<uint8_t>(1u << port);
        if (stop_frames != 0) {
            const uint32_t s = state_of(port);
            set_field(rdram, s, state::remaining, -1);
            set_field(rdram, s, state::accumulator, -1);
            set_field(rdram, s, state::effect, -1);
            if ((plugged & b) != 0 && motor_init(rdram, ctx, port) == 0) {
                motor(rdram, ctx, false, port);
            }
        } else if ((mask(rdram, rumble_active_mask) & b) != 0 && (mask(rdram, rumble_pak_mask) & b) != 0) {
            failed |= drive(rdram, ctx, port, rate);
        }
    }
    if (failed != 0) {
        recomp::write_u8(rdram, rumble_pak_mask, 0);
    }
    if (stop_frames != 0) {
        recomp::write_s32(rdram, rumble_stop_frames, stop_frames - 1);
    }
}
