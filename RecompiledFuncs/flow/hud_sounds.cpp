// The HUD's sounds: the one voice handle its calls share, the one delayed voice that
// race code and object behaviours schedule and cancel, and the two looping channels of
// the race start that fade out after the start signal, after which the sound player's
// active-sound limit is put back for the number of views.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

#include "hud_internal.h"

using namespace game::hud;
using recomp::arg;
using recomp::call;
using recomp::params;
using recomp::read_s32;
using recomp::read_s8;
using recomp::read_u16;
using recomp::read_u32;
using recomp::read_u8;
using recomp::write_s32;
using recomp::write_s8;
using recomp::write_u16;
using recomp::write_u32;
using recomp::write_u8;

namespace hsc = game::records::hud_sound_channel;

namespace {

constexpr uint32_t channel_count = 2;
constexpr uint32_t full_volume = 127;

uint32_t channel(uint32_t c) { return hud_sound_channels + hsc::size * c; }

// One frame of a looping channel: started while its volume is up, kept at the volume it
// had before this frame's fade step, stopped once the volume is 0.
void update_channel(uint8_t* rdram, recomp_context* ctx, uint32_t at, int32_t rate) {
    const int32_t volume = read_u8(rdram, at + hsc::volume);
    if (volume == 0) {
        if (const uint32_t handle = read_u32(rdram, at + hsc::handle); handle != 0) {
            call(sndp_stop, rdram, ctx, handle);
            write_u32(rdram, at + hsc::handle, 0);
        }
        return;
    }
    const uint32_t id = read_u16(rdram, at + hsc::sound_id);
    if (read_u32(rdram, at + hsc::handle) == 0) {
        call(sound_play, rdram, ctx, id, at + hsc::handle);
    }
    call(sound_volume_set_relative, rdram, ctx, id, read_u32(rdram, at + hsc::handle), volume);
    const int32_t step = read_s8(rdram, at + hsc::fade_step);
    const int32_t d = mips::mul32(step, rate);
    if (step > 0) {
        if (static_cast<int32_t>(full_volume) - d < volume) {
            write_u8(rdram, at + hsc::volume, full_volume);
            write_s8(rdram, at + hsc::fade_step, 0);
        } else {
            write_u8(rdram, at + hsc::volume, static_cast<uint8_t>(volume + d));
        }
    } else if (step < 0) {
        if (-d < volume) {
            write_u8(rdram, at + hsc::volume, static_cast<uint8_t>(volume + d));
        } else {
            write_u8(rdram, at + hsc::volume, 0);
            write_s8(rdram, at + hsc::fade_step, 0);
        }
    }
}

} // namespace

// (update rate)
RECOMP_FUNC void hud_audio_update(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_audio_update", game::vram::hud_audio_update);
    const int32_t rate = arg<int32_t>(ctx, 0);
    if (const int32_t timer = read_s32(rdram, hud_delayed_sound_timer); timer >= 1) {
        const int32_t left = mips::sub32(timer, rate);
        write_s32(rdram, hud_delayed_sound_timer, left);
        if (left <= 0) {
            write_s32(rdram, hud_delayed_sound_timer, 0);
            if (read_u32(rdram, hud_voice_handle) == 0) {
                call(sound_play, rdram, ctx, static_cast<uint32_t>(read_u16(rdram, hud_delayed_sound_id)),
                     hud_voice_handle);
            }
        }
    }
    for (uint32_t c = 0; c < channel_count; ++c) {
        update_channel(rdram, ctx, channel(c), rate);
    }
    if (read_u8(rdram, hud_restore_sound_limit) != 0 && read_u8(rdram, channel(0) + hsc::volume) == 0) {
        write_u8(rdram, hud_restore_sound_limit, 0);
        const uint32_t views = read_u8(rdram, hud_viewport_count);
        call(sndp_set_active_sound_limit, rdram, ctx, views == 1 ? 8 : views == 2 ? 12 : 16);
    }
}

RECOMP_FUNC void hud_audio_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_audio_init", game::vram::hud_audio_init);
    for (uint32_t c = 0; c < channel_count; ++c) {
        const uint32_t at = channel(c);
        if (const uint32_t handle = read_u32(rdram, at + hsc::handle); handle != 0) {
            call(sndp_stop, rdram, ctx, handle);
            write_u32(rdram, at + hsc::handle, 0);
            write_u8(rdram, at + hsc::volume, 0);
        }
    }
}

// (sound id, f32 delay in seconds as bits in a1, owner tag)
RECOMP_FUNC void hud_sound_play_delayed(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_sound_play_delayed", game::vram::hud_sound_play_delayed);
    const auto [id, delay, owner] = params<uint32_t, float, int32_t>(rdram, ctx);
    if (read_s32(rdram, hud_delayed_sound_timer) != 0) {
        return;
    }
    write_u16(rdram, hud_delayed_sound_id, static_cast<uint16_t>(id));
    write_s32(rdram, hud_delayed_sound_timer, do_trunc_w_s(delay * 60.0f));
    write_s32(rdram, hud_delayed_sound_owner, owner);
}

// (sound id, owner tag): cancels the pending request of that id and owner. The owner is
// compared whole; the racer item code passes the player index as it.
RECOMP_FUNC void hud_sound_stop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_sound_stop", game::vram::hud_sound_stop);
    const uint32_t id = arg<uint32_t>(ctx, 0) & 0xFFFF;
    const int32_t owner = arg<int32_t>(ctx, 1);
    if (id == read_u16(rdram, hud_delayed_sound_id) && owner == read_s32(rdram, hud_delayed_sound_owner)) {
        write_s32(rdram, hud_delayed_sound_timer, 0);
    }
}

// (sound id)
RECOMP_FUNC void hud_sound_play(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_sound_play", game::vram::hud_sound_play);
    const uint32_t id = arg<uint32_t>(ctx, 0) & 0xFFFF;
    if (read_u32(rdram, hud_voice_handle) == 0 && call<int32_t>(is_game_paused, rdram, ctx) == 0) {
        call(sound_play, rdram, ctx, id, hud_voice_handle);
    }
}

// (three words): does nothing.
RECOMP_FUNC void func_800A4C34(uint8_t*, recomp_context*) {
    const recomp::GameFunction tracked("func_800A4C34", game::vram::func_800A4C34);
}
