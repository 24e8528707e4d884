// Two cut-scene actors of the boss races: the rocket that shows the boost flame of the
// racer being updated behind itself, and the ghosts whose model animates without end.
#include <cstdint>

#include "../objects/object_internal.h"
#include "recomp/mips.h"

using recomp::arg;

namespace {

using namespace game::objects;
namespace boost = game::records::boost_placement;

constexpr int32_t current_racer = -1;
constexpr uint8_t full_flame = 2;
constexpr int32_t ghost_frame_step = 8;

} // namespace

// (rocket, rate)
RECOMP_FUNC void obj_loop_boarrocketeer(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_boarrocketeer", game::vram::obj_loop_boarrocketeer);
    const uint32_t rocket = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    recomp::call(func_8001F460, rdram, ctx, rocket, rate, rocket);
    const uint32_t flame = recomp::call<uint32_t>(racerfx_get_boost, rdram, ctx, current_racer);
    if (flame == 0) {
        return;
    }
    recomp::write_s32(rdram, flame + obj::related, 0);
    const uint32_t settings = word(rdram, flame + obj::behaviour_data);
    if (settings == 0) {
        return;
    }
    recomp::write_u8(rdram, settings + boost::pulse_phase,
                     static_cast<uint8_t>(recomp::read_u8(rdram, settings + boost::pulse_phase) + rate));
    recomp::write_u8(rdram, settings + boost::stage, full_flame);
    recomp::write_f32(rdram, settings + boost::size_factor, 1.0f);
    recomp::call(func_8000B750, rdram, ctx, rocket, current_racer, 2, 1, 1);
}

// (ghosts, rate): an 8-bit frame kept in the 16-bit field.
RECOMP_FUNC void obj_loop_gorvghosts(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_gorvghosts", game::vram::obj_loop_gorvghosts);
    const uint32_t ghosts = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    recomp::call(func_8001F460, rdram, ctx, ghosts, rate, ghosts);
    const int32_t frame = recomp::read_s16(rdram, ghosts + obj::animation_frame);
    recomp::write_s16(rdram, ghosts + obj::animation_frame,
                      static_cast<int16_t>((frame + ghost_frame_step * rate) & 255));
}
