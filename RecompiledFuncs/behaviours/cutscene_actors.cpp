// Cut-scene animation nodes and the actors they create: the node's set-up (its
// sequence, order and cut-scene numbers settled in its entry, the sequence's actor
// created by its first node), the actors' interaction set-ups, and their per-frame
// functions, each of which runs the node playback and adds one thing of its own
// (a door flag, a spinning part, a rolling sound, a cut-scene camera, a racer handed
// over, footsteps and a call).
#include <cstdint>

#include "../objects/object_internal.h"
#include "recomp/mips.h"

using recomp::arg;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_s8;
using recomp::read_u32;
using recomp::read_u8;
using recomp::write_s16;
using recomp::write_s32;
using recomp::write_s8;
using recomp::write_u32;
using recomp::write_u8;

namespace {

using namespace game::objects;
namespace node_entry = game::records::anim_node_entry;
namespace node = game::records::anim_node;
namespace st = game::records::anim_actor_state;
namespace tf = game::records::obj_transform;
namespace ia = game::records::object_interaction;
namespace att = game::records::attachment_record;

constexpr int8_t take_current = -2; // sequence and order bytes
constexpr int8_t no_sequence = -1;  // 0xFF: sequence 0
constexpr int8_t current_cutscene = -1;
constexpr uint8_t every_cutscene_bit = 0x80;
constexpr int16_t no_actor = -1;
constexpr uint32_t angle_step = 256;
constexpr float node_scale_unit = 64.0f;

constexpr int32_t whale_excited_ticks = 60;
constexpr int32_t whale_call_sound = 571;
constexpr int32_t whale_step_sounds[2] = {172, 173};
constexpr uint8_t out_of_range = 255;
constexpr uint32_t no_handle = 0;
constexpr uint32_t looping_point = 1;
constexpr uint32_t one_shot_point = 4;
constexpr int16_t spun_yaw = 0x4000;
constexpr int32_t spin_third_child_count = 3;

// The sound an actor rolls with: its handle variable and chosen sound id.
constexpr uint32_t rolling_handle = 0x20; // u32
constexpr uint32_t rolling_sound = 0x24;  // s16, 0 not chosen yet

uint32_t data_of(const uint8_t* rdram, uint32_t object) { return word(rdram, object + obj::behaviour_data); }

// The node playback of the actor's path: 0 while it is active this frame.
int32_t playback(uint8_t* rdram, recomp_context* ctx, uint32_t actor, int32_t rate, uint32_t moved) {
    return recomp::call<int32_t>(func_8001F460, rdram, ctx, actor, rate, moved);
}

void set_interaction(uint8_t* rdram, uint32_t object, uint16_t flags, uint8_t mode) {
    const uint32_t record = word(rdram, object + obj::interaction);
    if (record == 0) {
        return; // a kind without the record in its flags
    }
    recomp::write_u16(rdram, record + ia::flags, flags);
    write_u8(rdram, record + ia::kind, mode);
    write_u8(rdram, record + ia::radius, 20);
    write_u8(rdram, record + ia::byte_12, 0);
}

void hide(uint8_t* rdram, uint32_t object) {
    recomp::write_u16(rdram, object + obj::flags,
                      static_cast<uint16_t>(recomp::read_u16(rdram, object + obj::flags) | obj::flag_hidden));
}

} // namespace

// (node, entry): settles the node's numbers in its entry, creates its sequence's actor
// when it is the first node of a sequence of this cut-scene, and sets up the
// sequence's actors once its path is complete.
RECOMP_FUNC void obj_init_animation(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_animation", game::vram::obj_init_animation);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    const uint8_t scale_byte = read_u8(rdram, entry + node_entry::scale);
    const float header_scale = recomp::read_f32(rdram, header_of(rdram, object) + hdr::scale);
    recomp::write_f32(rdram, object + obj::scale,
                      static_cast<float>(scale_byte == 0 ? 1 : scale_byte) / node_scale_unit * header_scale);
    write_s16(rdram, object + tf::y_rotation,
              static_cast<int16_t>(read_u8(rdram, entry + node_entry::rot_y) * angle_step));
    write_s16(rdram, object + tf::x_rotation,
              static_cast<int16_t>(read_u8(rdram, entry + node_entry::rot_x) * angle_step));
    write_s16(rdram, object + tf::z_rotation,
              static_cast<int16_t>(read_u8(rdram, entry + node_entry::rot_z) * angle_step));

    const uint32_t sequence_at = entry + node_entry::sequence;
    if (read_s8(rdram, sequence_at) == take_current) {
        write_s8(rdram, sequence_at, static_cast<int8_t>(recomp::call<int32_t>(func_8001F3B8, rdram, ctx)));
    } else {
        if (read_s8(rdram, sequence_at) == no_sequence) {
            write_s8(rdram, sequence_at, 0);
        }
        recomp::call(func_8001F3C8, rdram, ctx, int32_t{read_s8(rdram, sequence_at)});
    }
    const uint32_t cutscene_at = entry + node_entry::cutscene;
    if (read_s8(rdram, cutscene_at) == current_cutscene) {
        write_s8(rdram, cutscene_at, static_cast<int8_t>(recomp::call<int32_t>(cutscene_id, rdram, ctx)));
    }
    if (read_s8(rdram, cutscene_at) == node_entry::every_cutscene) {
        write_u8(rdram, sequence_at, static_cast<uint8_t>(read_u8(rdram, sequence_at) | every_cutscene_bit));
    }

    const int32_t count = recomp::call<int32_t>(func_8001F3EC, rdram, ctx, int32_t{read_s8(rdram, sequence_at)});
    const uint32_t order_at = entry + node_entry::order;
    int8_t order = read_s8(rdram, order_at);
    if (order == take_current) {
        order = static_cast<int8_t>(count < 0 ? 0 : count);
    } else {
        if (count >= 0 && count <= order) {
            order = static_cast<int8_t>(count);
        }
        if (order < 0) {
            order = 0;
        }
    }
    write_s8(rdram, order_at, order);

    recomp::call(path_enable, rdram, ctx);
    write_s32(rdram, object + node::path_id, read_s8(rdram, sequence_at));
    write_s32(rdram, object + node::sort_hint, 0);

    const int8_t cutscene = read_s8(rdram, cutscene_at);
    const int16_t actor_type = read_s16(rdram, entry + node_entry::actor_type);
    const bool this_cutscene =
        cutscene == node_entry::every_cutscene || cutscene == recomp::call<int32_t>(cutscene_id, rdram, ctx);
    if (this_cutscene && word(rdram, object + node::actor) == 0 && order == 0 && actor_type != no_actor) {
        recomp::call(func_8001F23C, rdram, ctx, object, entry);
    }
    if (const uint32_t actor = word(rdram, object + node::actor); actor != 0) {
        recomp::call(obj_init_animobject, rdram, ctx, object, actor);
        if (read_s8(rdram, order_at) != 0 || read_s16(rdram, actor + obj::object_type) != actor_type) {
            recomp::call(free_object, rdram, ctx, actor);
            write_u32(rdram, object + node::actor, 0);
        }
    }
    if (recomp::call<int32_t>(func_80021600, rdram, ctx, read_s32(rdram, object + node::path_id)) != 0) {
        recomp::call(func_8001EE74, rdram, ctx);
    }
}

// The actors' interaction set-ups: solid (mode 2) or sphere-modelled (mode 3) within
// 20 units, some of them also bumping.
RECOMP_FUNC void obj_init_hittester(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_hittester", game::vram::obj_init_hittester);
    set_interaction(rdram, arg<uint32_t>(ctx, 0), 0x81, ia::kind_solid_model);
}

RECOMP_FUNC void obj_init_unknown96(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_unknown96", game::vram::obj_init_unknown96);
    set_interaction(rdram, arg<uint32_t>(ctx, 0), 0x81, ia::kind_solid_model);
}

RECOMP_FUNC void obj_init_dynamic_lighting_object(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_dynamic_lighting_object",
                                       game::vram::obj_init_dynamic_lighting_object);
    set_interaction(rdram, arg<uint32_t>(ctx, 0), ia::flag_solid, ia::kind_solid_model);
}

RECOMP_FUNC void obj_init_snowball(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_snowball", game::vram::obj_init_snowball);
    set_interaction(rdram, arg<uint32_t>(ctx, 0), ia::flag_solid, ia::kind_solid_model);
}

RECOMP_FUNC void obj_init_zorv_whale(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_zorv_whale", game::vram::obj_init_zorv_whale);
    set_interaction(rdram, arg<uint32_t>(ctx, 0), ia::flag_solid, ia::kind_model_spheres);
}

// Set-ups with nothing to do; the dispatch reaches only the first two.
RECOMP_FUNC void obj_init_overridepos(uint8_t*, recomp_context*) {
    const recomp::GameFunction tracked("obj_init_overridepos", game::vram::obj_init_overridepos);
}
RECOMP_FUNC void obj_init_gorvikship(uint8_t*, recomp_context*) {
    const recomp::GameFunction tracked("obj_init_gorvikship", game::vram::obj_init_gorvikship);
}
RECOMP_FUNC void obj_loop_overridepos(uint8_t*, recomp_context*) {
    const recomp::GameFunction tracked("obj_loop_overridepos", game::vram::obj_loop_overridepos);
}
RECOMP_FUNC void obj_init_animcar(uint8_t*, recomp_context*) {
    const recomp::GameFunction tracked("obj_init_animcar", game::vram::obj_init_animcar);
}
RECOMP_FUNC void obj_init_char_select(uint8_t*, recomp_context*) {
    const recomp::GameFunction tracked("obj_init_char_select", game::vram::obj_init_char_select);
}

// (actor, rate): the playback alone.
RECOMP_FUNC void obj_loop_animobject(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_animobject", game::vram::obj_loop_animobject);
    const uint32_t actor = arg<uint32_t>(ctx, 0);
    playback(rdram, ctx, actor, arg<int32_t>(ctx, 1), actor);
}

RECOMP_FUNC void obj_loop_hittester(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_hittester", game::vram::obj_loop_hittester);
    const uint32_t actor = arg<uint32_t>(ctx, 0);
    playback(rdram, ctx, actor, arg<int32_t>(ctx, 1), actor);
}

// (actor, rate): the playback, then the door-open flag, rewritten every frame: 1 - the
// playback's status once the actor's wait is over, 0 while it waits.
RECOMP_FUNC void obj_loop_dooropener(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_dooropener", game::vram::obj_loop_dooropener);
    const uint32_t actor = arg<uint32_t>(ctx, 0);
    const int32_t status = playback(rdram, ctx, actor, arg<int32_t>(ctx, 1), actor);
    const bool waiting = read_s16(rdram, data_of(rdram, actor) + st::start_delay) >= 1;
    recomp::call(obj_door_open, rdram, ctx, waiting ? 0 : 1 - status);
}

// (actor, rate): the playback, then one attached part (the third of three, else the
// first) steps through its models and faces a quarter turn.
RECOMP_FUNC void obj_loop_vehicleanim(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_vehicleanim", game::vram::obj_loop_vehicleanim);
    const uint32_t actor = arg<uint32_t>(ctx, 0);
    playback(rdram, ctx, actor, arg<int32_t>(ctx, 1), actor);
    const uint32_t record = word(rdram, actor + obj::attachments);
    if (record == 0) {
        return;
    }
    const int32_t count = read_s32(rdram, record + att::count);
    if (count <= 0) {
        return;
    }
    const uint32_t child = word(rdram, record + att::objects + 4 * (count == spin_third_child_count ? 2u : 0u));
    if (child == 0) {
        return;
    }
    int8_t model = static_cast<int8_t>(read_s8(rdram, child + obj::model_index) + 1);
    if (model == static_cast<int8_t>(header_u8(rdram, header_of(rdram, child), hdr::model_count))) {
        model = 0;
    }
    write_s8(rdram, child + obj::model_index, model);
    write_s16(rdram, child + tf::y_rotation, spun_yaw);
}

// (actor, rate): a looping positioned sound that follows the actor (its id from the
// node's sound byte when none is chosen; none while both are 0), then the playback.
RECOMP_FUNC void obj_loop_snowball(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_snowball", game::vram::obj_loop_snowball);
    const uint32_t actor = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    const uint32_t data = data_of(rdram, actor);
    if (read_s16(rdram, data + rolling_sound) == 0) {
        write_s16(rdram, data + rolling_sound, static_cast<int16_t>(read_u8(rdram, data + st::sound_id)));
    }
    if (const int16_t sound = read_s16(rdram, data + rolling_sound); sound != 0) {
        const Vec3 p = position_of(rdram, actor);
        if (const uint32_t handle = word(rdram, data + rolling_handle); handle == 0) {
            recomp::call(audspat_play_sound_at_position, rdram, ctx,
                         static_cast<uint32_t>(static_cast<uint16_t>(sound)), p.x, p.y, p.z, looping_point,
                         data + rolling_handle);
        } else {
            recomp::call(audspat_point_set_position, rdram, ctx, handle, p.x, p.y, p.z);
        }
    }
    playback(rdram, ctx, actor, rate, actor);
}

// (actor, rate): the playback, then, while it is active, the actor's cut-scene camera
// placed at the actor (in split screen only when its priority wins the view). The
// camera actor itself is never drawn.
RECOMP_FUNC void obj_loop_animcamera(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_animcamera", game::vram::obj_loop_animcamera);
    const uint32_t actor = arg<uint32_t>(ctx, 0);
    const int32_t status = playback(rdram, ctx, actor, arg<int32_t>(ctx, 1), actor);
    hide(rdram, actor);
    if (status != 0) {
        return;
    }
    const uint32_t data = data_of(rdram, actor);
    if (recomp::call<int32_t>(cam_get_viewport_layout, rdram, ctx) == 0 ||
        recomp::call<int32_t>(func_800210CC, rdram, ctx, int32_t{read_s8(rdram, data + st::camera_index)}) != 0) {
        const Vec3 p = position_of(rdram, actor);
        recomp::call(write_to_object_render_stack, rdram, ctx, int32_t{read_s8(rdram, data + st::camera_viewport)}, p.x,
                     p.y, p.z, 0x8000 - int32_t{read_s16(rdram, actor + tf::y_rotation)},
                     -int32_t{read_s16(rdram, actor + tf::x_rotation)},
                     int32_t{read_s16(rdram, actor + tf::z_rotation)});
    }
}

// (actor, rate): the playback; while it is active the actor's racer (slot + 1 in word
// 0x78, 0 none) follows it. The car actor itself is never drawn.
RECOMP_FUNC void obj_loop_animcar(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_animcar", game::vram::obj_loop_animcar);
    const uint32_t actor = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    const int32_t slot = read_s32(rdram, actor + obj::related);
    const uint32_t racer = slot == 0 ? 0 : recomp::call<uint32_t>(get_racer_object, rdram, ctx, slot - 1);
    const int32_t status = playback(rdram, ctx, actor, rate, actor);
    write_s32(rdram, actor + obj::behaviour_word, status);
    hide(rdram, actor);
    if (status == 0 && racer != 0) {
        write_u32(rdram, data_of(rdram, racer) + game::records::racer_data::stop_request, actor);
    }
}

// (whale, rate): walks at twice the rate while excited; footsteps on the walk's
// frames; a racer coming near excites it and makes it call, at most once a minute of
// ticks.
RECOMP_FUNC void obj_loop_zorv_whale(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_zorv_whale", game::vram::obj_loop_zorv_whale);
    const uint32_t whale = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    const uint32_t timer_at = whale + obj::related;
    int32_t step = rate;
    if (const int32_t timer = read_s32(rdram, timer_at); timer >= 1) {
        write_s32(rdram, timer_at, timer - rate);
        step = 2 * rate;
    } else {
        write_s32(rdram, timer_at, 0);
    }
    const int32_t frame = read_s16(rdram, whale + obj::animation_frame);
    playback(rdram, ctx, whale, step, whale);
    recomp::call(play_footstep_sounds, rdram, ctx, whale, 0, frame, whale_step_sounds[0], whale_step_sounds[1]);
    const uint32_t record = word(rdram, whale + obj::interaction);
    if (record != 0 && read_u8(rdram, record + ia::distance) != out_of_range && read_s32(rdram, timer_at) == 0) {
        write_s32(rdram, timer_at, whale_excited_ticks);
        const Vec3 p = position_of(rdram, whale);
        recomp::call(audspat_play_sound_at_position, rdram, ctx, static_cast<uint32_t>(whale_call_sound), p.x, p.y, p.z,
                     one_shot_point, no_handle);
    }
}
