// The object system's small services other modules call (the misc-asset lookup, the
// bridges' raise timers and switch positions, the cut-scene id, the door override and
// a racer's position).
#include <cstdint>

#include "object_internal.h"
#include "recomp/mips.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::data;
using namespace game::objects;

constexpr int32_t racer_behaviour = 1;

} // namespace

// The address of misc asset id: data + 4 x its offset word. An id outside the table,
// or an offset that leaves console memory, gives the start of the misc data.
RECOMP_FUNC void get_misc_asset(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_misc_asset", game::vram::get_misc_asset);
    const int32_t id = arg<int32_t>(ctx, 0);
    const uint32_t data = recomp::read_u32(rdram, game::data::misc_data);
    if (id < 0 || id >= recomp::read_s32(rdram, game::data::misc_count)) {
        set_result(ctx, data);
        return;
    }
    const uint32_t offset =
        recomp::read_u32(rdram, recomp::read_u32(rdram, game::data::misc_offsets) + 4 * static_cast<uint32_t>(id));
    const uint64_t address = uint64_t{data} + 4 * uint64_t{offset};
    const bool inside = address <= 0xFFFFFFFF && recomp::console_range_valid(static_cast<uint32_t>(address), 1);
    set_result(ctx, inside ? static_cast<uint32_t>(address) : data);
}

namespace {

// The raise timer of bridge n (0-7), or 0 for another number.
uint32_t bridge_timer(const uint8_t* rdram, int32_t bridge) {
    return bridge >= 0 && bridge < static_cast<int32_t>(bridge_count)
               ? word(rdram, bridge_timers) + static_cast<uint32_t>(bridge)
               : 0;
}

// The listed objects the services walk: every non-empty entry that is not a particle.
template <typename Visit> void for_each_object(const uint8_t* rdram, Visit visit) {
    const int32_t count = list_count(rdram);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t object = list_entry(rdram, i);
        if (object != 0 && !is_particle(rdram, object) && !visit(object)) {
            return;
        }
    }
}

} // namespace

// Each call is one step of the raise: the timer after the step, 0 once it has run out.
RECOMP_FUNC void is_bridge_raised(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("is_bridge_raised", game::vram::is_bridge_raised);
    const uint32_t timer = bridge_timer(rdram, arg<int32_t>(ctx, 0));
    if (timer == 0) {
        set_result(ctx, int32_t{0});
        return;
    }
    int8_t value = recomp::read_s8(rdram, timer);
    if (value > 0) {
        --value;
        recomp::write_s8(rdram, timer, value);
    }
    set_result(ctx, int32_t{value});
}

RECOMP_FUNC void start_bridge_timer(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("start_bridge_timer", game::vram::start_bridge_timer);
    const uint32_t timer = bridge_timer(rdram, arg<int32_t>(ctx, 0));
    if (timer != 0) {
        recomp::write_s8(rdram, timer, bridge_raise_steps);
    }
}

// (bridge, x, y, z addresses): the position of the last ramp switch of that bridge in
// the object list, or -8000 on every axis without one.
RECOMP_FUNC void obj_bridge_pos(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_bridge_pos", game::vram::obj_bridge_pos);
    const auto [bridge, x, y, z] = recomp::params<int32_t, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    Vec3 found{no_ramp_switch, no_ramp_switch, no_ramp_switch};
    for_each_object(rdram, [&](uint32_t object) {
        if (behaviour_of(rdram, object) == ramp_switch_behaviour &&
            recomp::read_s32(rdram, object + obj::related) == bridge) {
            found = position_of(rdram, object);
        }
        return true;
    });
    recomp::write_f32(rdram, x, found.x);
    recomp::write_f32(rdram, y, found.y);
    recomp::write_f32(rdram, z, found.z);
}

RECOMP_FUNC void cutscene_id(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("cutscene_id", game::vram::cutscene_id);
    set_result(ctx, int32_t{recomp::read_s16(rdram, cutscene_id_value)});
}

RECOMP_FUNC void cutscene_id_set(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("cutscene_id_set", game::vram::cutscene_id_set);
    recomp::write_u16(rdram, cutscene_id_value, static_cast<uint16_t>(arg<uint32_t>(ctx, 0)));
}

RECOMP_FUNC void get_object_list_index(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_object_list_index", game::vram::get_object_list_index);
    set_result(ctx, recomp::read_s32(rdram, first_object_index));
}

RECOMP_FUNC void obj_door_open(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_door_open", game::vram::obj_door_open);
    recomp::write_u8(rdram, door_override, static_cast<uint8_t>(arg<uint32_t>(ctx, 0)));
}

RECOMP_FUNC void obj_door_override(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_door_override", game::vram::obj_door_override);
    set_result(ctx, int32_t{recomp::read_s8(rdram, door_override)});
}

// (player, x, y, z addresses, then on the stack the z-, x- and y-angle addresses): the
// position (truncated to s16) and angles of the first racer of that player.
RECOMP_FUNC void set_racer_position_and_angle(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_racer_position_and_angle", game::vram::set_racer_position_and_angle);
    const auto [player, x, y, z, z_angle, x_angle, y_angle] =
        recomp::params<int16_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    namespace tr = game::records::obj_transform;
    for_each_object(rdram, [&](uint32_t object) {
        if (behaviour_of(rdram, object) != racer_behaviour ||
            recomp::read_s16(rdram, word(rdram, object + obj::behaviour_data) +
                                        game::records::racer_data::player_index) != player) {
            return true;
        }
        const Vec3 at = position_of(rdram, object);
        recomp::write_s16(rdram, x, static_cast<int16_t>(do_trunc_w_s(at.x)));
        recomp::write_s16(rdram, y, static_cast<int16_t>(do_trunc_w_s(at.y)));
        recomp::write_s16(rdram, z, static_cast<int16_t>(do_trunc_w_s(at.z)));
        recomp::write_s16(rdram, z_angle, recomp::read_s16(rdram, object + tr::z_rotation));
        recomp::write_s16(rdram, x_angle, recomp::read_s16(rdram, object + tr::x_rotation));
        recomp::write_s16(rdram, y_angle, recomp::read_s16(rdram, object + tr::y_rotation));
        return false;
    });
}
