// The start-up probe of the controller ports: which hold a controller pak and which a
// rumble pak, and the rumble driver's starting state. Main game thread, once.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "zaduzudavov/controller_shims.h"

using namespace game::data::flow;

namespace {

namespace state = game::records::rumble_state;

constexpr uint32_t ports = 4;
constexpr uint8_t all_ports = 0x0F;
constexpr int32_t pfs_ok = 0;
constexpr int32_t pfs_new_pack = 2;
constexpr int32_t pfs_id_unusable = 10; // what a rumble pak answers to the file system

} // namespace

namespace game::external {
recomp_func_ptr os_pfs_is_plug = osPfsIsPlug_recomp;
recomp_func_ptr os_pfs_init = osPfsInit_recomp;
recomp_func_ptr os_motor_init = osMotorInit_recomp;
recomp_func_ptr os_motor_start = osMotorStart_recomp;
recomp_func_ptr os_motor_stop = osMotorStop_recomp;
} // namespace game::external

RECOMP_FUNC void init_controller_paks(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("init_controller_paks", game::vram::init_controller_paks);
    using namespace game::external;
    const uint32_t queue = recomp::call<uint32_t>(si_mesg, rdram, ctx);
    recomp::write_u32(rdram, pak_si_queue, queue);
    recomp::write_u32(rdram, rumble_effect_table,
                      recomp::call<uint32_t>(get_misc_asset, rdram, ctx, rumble_effects_asset));
    recomp::write_u8(rdram, rumble_motor_mask, all_ports);
    recomp::write_u8(rdram, rumble_active_mask, all_ports);
    recomp::write_u8(rdram, rumble_armed, 1);
    recomp::write_s32(rdram, rumble_probe_timer, 0);
    recomp::write_s32(rdram, rumble_stop_frames, 1);
    recomp::write_u8(rdram, rumble_pak_mask, 0);
    recomp::write_u8(rdram, cpak_mask, 0);

    uint8_t plugged = 0;
    {
        const recomp::StackFrame frame(ctx, 8);
        recomp::write_u8(rdram, frame.address(), 0);
        recomp::call(os_pfs_is_plug, rdram, ctx, queue, frame.address());
        plugged = recomp::read_u8(rdram, frame.address());
    }
    for (uint32_t port = 0; port < ports; ++port) {
        const auto b = static_cast<uint8_t>(1u << port);
        const uint32_t s = rumble_states + state::size * port;
        recomp::write_s16(rdram, s + state::effect, -1);
        recomp::write_s16(rdram, s + state::level, 0);
        recomp::write_s16(rdram, s + state::remaining, -1);
        recomp::write_s16(rdram, s + state::accumulator, 0);
        if ((plugged & b) == 0) {
            continue;
        }
        const uint32_t record = pak_fs + pak_fs_size * port;
        int32_t r = recomp::call<int32_t>(os_pfs_init, rdram, ctx, queue, record, port);
        if (r == pfs_new_pack) {
            r = recomp::call<int32_t>(os_pfs_init, rdram, ctx, queue, record, port);
        }
        if (r == pfs_id_unusable) {
            if (recomp::call<int32_t>(os_motor_init, rdram, ctx, queue, record, port) == 0) {
                recomp::write_u8(rdram, rumble_pak_mask,
                                 static_cast<uint8_t>(recomp::read_u8(rdram, rumble_pak_mask) | b));
            }
        } else if (r == pfs_ok) {
            recomp::write_u8(rdram, cpak_mask, static_cast<uint8_t>(recomp::read_u8(rdram, cpak_mask) | b));
        }
    }
    recomp::call(osContStartReadData_recomp, rdram, ctx, queue);
}
