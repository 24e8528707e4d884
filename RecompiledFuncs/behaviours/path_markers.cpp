// Markers the level places for other code to read: checkpoints (behaviour 13), which
// the course code turns into its checkpoint list, camera-control points (10) and racer
// set-up points (11). They only copy their entry's settings into the object; checkpoints
// and camera points also ask for the path data to be rebuilt. Their per-frame functions
// do nothing.
#include <cstdint>

#include "behaviour_internal.h"

using recomp::arg;
using recomp::read_s8;
using recomp::read_u8;
using recomp::write_s16;
using recomp::write_s32;

namespace {

namespace obj = game::records::object;

// Entry bytes.
constexpr uint32_t checkpoint_size_byte = 0x08, checkpoint_angle_byte = 0x0A;
constexpr uint32_t camera_number_byte = 0x08;
constexpr uint32_t setup_first_byte = 0x08, setup_second_byte = 0x09, setup_angle_byte = 0x0A;

constexpr uint8_t smallest_size = 5;

void set_yaw(uint8_t* rdram, uint32_t object, uint8_t angle) {
    write_s16(rdram, object + obj::trans, static_cast<int16_t>(angle * 1024));
}

} // namespace

// (checkpoint, entry): the scale from the size byte, at least 5, in 64ths.
RECOMP_FUNC void obj_init_checkpoint(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_checkpoint", game::vram::obj_init_checkpoint);
    const uint32_t checkpoint = arg<uint32_t>(ctx, 0);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    const uint8_t size = read_u8(rdram, entry + checkpoint_size_byte);
    recomp::write_f32(rdram, checkpoint + obj::scale,
                      static_cast<float>(size < smallest_size ? smallest_size : size) / 64.0f);
    set_yaw(rdram, checkpoint, read_u8(rdram, entry + checkpoint_angle_byte));
    recomp::call(path_enable, rdram, ctx);
}

// (checkpoint, update rate)
RECOMP_FUNC void obj_loop_checkpoint(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_checkpoint", game::vram::obj_loop_checkpoint);
    (void)rdram;
    (void)ctx;
}

// (camera point, entry): the signed camera number to word 0x78.
RECOMP_FUNC void obj_init_cameracontrol(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_cameracontrol", game::vram::obj_init_cameracontrol);
    write_s32(rdram, arg<uint32_t>(ctx, 0) + obj::related, read_s8(rdram, arg<uint32_t>(ctx, 1) + camera_number_byte));
    recomp::call(path_enable, rdram, ctx);
}

// (camera point, update rate)
RECOMP_FUNC void obj_loop_cameracontrol(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_cameracontrol", game::vram::obj_loop_cameracontrol);
    (void)rdram;
    (void)ctx;
}

// (set-up point, entry): its two bytes to words 0x78 and 0x7C, and the yaw.
RECOMP_FUNC void obj_init_setuppoint(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_setuppoint", game::vram::obj_init_setuppoint);
    const uint32_t point = arg<uint32_t>(ctx, 0);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    write_s32(rdram, point + obj::related, read_u8(rdram, entry + setup_first_byte));
    write_s32(rdram, point + obj::behaviour_word, read_u8(rdram, entry + setup_second_byte));
    set_yaw(rdram, point, read_u8(rdram, entry + setup_angle_byte));
}

// (set-up point, update rate)
RECOMP_FUNC void obj_loop_setuppoint(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_setuppoint", game::vram::obj_loop_setuppoint);
    (void)rdram;
    (void)ctx;
}
