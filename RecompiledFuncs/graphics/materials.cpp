// Materials: a texture (or none) and render flags become display-list commands, as
// few as possible. The state at fixed console addresses remembers what the list
// under construction has reached (flags and texture last sent, whether the last
// material was textured, a force flag, the lighting mode, the blocked flags), so a
// repeated material emits nothing and a repeated texture skips its load list. The
// render-mode lists are two-command entries of tables in the game's data, called in
// place; flag combinations index them as they come.
#include <algorithm>
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using game::gfx::append;
using recomp::arg;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_u16;
using recomp::read_u32;
using recomp::read_u8;
using recomp::write_s16;
using recomp::write_s32;
using recomp::write_u32;
using namespace game::data;

namespace th = game::records::texture_header;

namespace {

constexpr uint32_t no_fog = 0x8000000;
constexpr uint32_t depth_test = 0x2;
constexpr uint32_t g_fog = 0x00010000;
constexpr uint32_t g_zbuffer = 0x1;
constexpr uint32_t pipe_sync = 0xE7000000;
constexpr uint32_t set_geometry_mode = 0xB7000000;
constexpr uint32_t clear_geometry_mode = 0xB6000000;
// With lighting on, 0x8, 0x10, 0x100 and no_fog are masked away, so no_fog can never be set for a
// lit material. The unlit mask keeps all of them.
constexpr uint32_t mask_lit = 0x827;
constexpr uint32_t mask_unlit = 0x800093F;
// Two display-list commands of 8 bytes each, so entry 3 starts 0x30 bytes into its table.
constexpr uint32_t entry_size = 16;

// Appends a call of the two-command entry `index` of the render-mode table.
void call_entry(uint8_t* rdram, uint32_t list, uint32_t table, int32_t index) {
    game::gfx::append_list_call(rdram, list, 2, table + static_cast<uint32_t>(mips::mul32(index, entry_size)));
}

void depth_mode(uint8_t* rdram, uint32_t list, uint32_t flags) {
    append(rdram, list, (flags & depth_test) != 0 ? set_geometry_mode : clear_geometry_mode, g_zbuffer);
}

bool forced(const uint8_t* rdram) { return read_s16(rdram, material_force) != 0; }
void set_force(uint8_t* rdram, bool on) { write_s16(rdram, material_force, on ? 1 : 0); }
uint32_t sent(const uint8_t* rdram) { return static_cast<uint32_t>(read_s32(rdram, material_flags_sent)); }
void set_sent(uint8_t* rdram, uint32_t flags) { write_s32(rdram, material_flags_sent, static_cast<int32_t>(flags)); }
bool lighting(const uint8_t* rdram) { return read_s16(rdram, material_lighting) != 0; }
bool textured(const uint8_t* rdram) { return read_s16(rdram, material_textured) != 0; }
uint32_t blocked(const uint8_t* rdram) { return static_cast<uint32_t>(read_s32(rdram, material_blocked)); }

// The frame of an animated texture at a 16.16 position; past the last frame, frame 0.
uint32_t frame_at(const uint8_t* rdram, uint32_t tex, int32_t pos) {
    // The header's frame count is scaled by 256, and the second factor of 256 brings it to 16.16.
    // With a count field of 0x400 the limit is 0x40000, so position 0x25000 gives frame 2, two
    // frame sizes past the first header.
    if (pos != 0 && pos < static_cast<int32_t>(read_u16(rdram, tex + th::frames)) * 256) {
        return tex + static_cast<uint32_t>(mips::mul32(pos >> 16, read_s16(rdram, tex + th::frame_size)));
    }
    return tex;
}

uint32_t bit_if(uint32_t flags, uint32_t test, uint32_t value) { return (flags & test) != 0 ? value : 0; }

} // namespace

// (list pointer address, TextureHeader or 0, render flags, 16.16 frame position)
RECOMP_FUNC void material_set(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("material_set", game::vram::material_set);
    const uint32_t list = arg<uint32_t>(ctx, 0);
    uint32_t tex = arg<uint32_t>(ctx, 1);
    uint32_t flags = arg<uint32_t>(ctx, 2);
    const int32_t pos = arg<int32_t>(ctx, 3);

    // This local flag only defeats the early return. The fog and depth tests further down read the
    // stored flag instead, so a switch between textured and untextured resends the render mode
    // without resending geometry modes that still hold.
    bool force = forced(rdram);
    bool sync = true;
    if (tex == 0) {
        if (textured(rdram)) {
            force = true;
            write_s16(rdram, material_textured, 0);
        }
    } else {
        tex = frame_at(rdram, tex, pos);
        // The header flags are sign-extended, so a set bit 0x8000 also sets every bit above it,
        // no_fog included. A field of 0x8000 becomes 0xFFFF8000, which the unlit mask reduces to
        // 0x8000000.
        flags |= static_cast<uint32_t>(int32_t{read_s16(rdram, tex + th::flags)});
        // The comparison uses the address of the chosen frame, so an animated texture loads again
        // whenever its frame changes. A recorded address of 0 matches no texture and forces a
        // load.
        if (tex != read_u32(rdram, material_texture)) {
            game::gfx::append_list_call(rdram, list, static_cast<uint32_t>(read_s16(rdram, tex + th::list_count)),
                                        read_u32(rdram, tex + th::list));
            write_u32(rdram, material_texture, tex);
            sync = false;
        }
        if (!textured(rdram)) {
            force = true;
            write_s16(rdram, material_textured, 1);
        }
    }

    flags &= lighting(rdram) ? mask_lit : mask_unlit;
    // Blocking comes after the header flags are merged in, so it removes a flag whether the caller
    // or the texture asked for it.
    flags &= ~blocked(rdram);
    // 0x8 counts only with fog and 0x100 only without it. Dropping the one that does not apply
    // lets equivalent requests compare equal, and keeps 0x100 out of the fog table's index.
    flags &= (flags & no_fog) != 0 ? ~0x8u : ~0x100u;
    const uint32_t last = sent(rdram);
    // A new texture with unchanged flags ends here, having added nothing but its load list.
    if (flags == last && !force) {
        return;
    }
    if (sync) {
        append(rdram, list, pipe_sync, 0);
    }
    // Fog is on only for unlit materials without no_fog. A lighting change may leave the flags
    // equal, which is why the stored force flag is tested too.
    if (((flags ^ last) & no_fog) != 0 || forced(rdram)) {
        append(rdram, list, (flags & no_fog) == 0 && !lighting(rdram) ? set_geometry_mode : clear_geometry_mode, g_fog);
    }
    if (((flags ^ last) & depth_test) != 0 || forced(rdram)) {
        depth_mode(rdram, list, flags);
    }
    // The stored flag may be cleared only now, since both geometry tests above read it.
    set_force(rdram, false);
    set_sent(rdram, flags);

    if (!textured(rdram)) {
        if ((flags & no_fog) == 0) {
            call_entry(rdram, list, rm_untextured_fog, static_cast<int32_t>(flags & 0xF));
        } else {
            call_entry(rdram, list, rm_untextured_no_fog, static_cast<int32_t>(flags & 0x3));
        }
        return;
    }
    // 0x800 has its own tables only together with the depth test. Without that it falls through to
    // the ordinary choices.
    const bool wide = (flags & 0x800) != 0 && (flags & depth_test) != 0;
    if (!lighting(rdram)) {
        if (wide) {
            // Packs the scattered bits into an index from 0 to 15. 0x2 is left out because it is
            // always set here. Flags 0x826 give 2 for 0x4 plus 8 for 0x20, entry 10.
            call_entry(rdram, list, rm_textured_0x800,
                       static_cast<int32_t>((flags & 1) | bit_if(flags, 0x4, 2) | bit_if(flags, 0x8, 4) |
                                            bit_if(flags, 0x20, 8)));
        } else if ((flags & 0x10) != 0) {
            // Tested before fog, so 0x10 selects this table in both cases.
            call_entry(rdram, list, rm_textured_0x10, static_cast<int32_t>(flags & 0xF));
        } else if ((flags & no_fog) == 0) {
            // 0x800 can still be set here when the depth test is off, so it is stripped from the
            // index: 0x805 becomes entry 5.
            call_entry(rdram, list, rm_textured_fog, static_cast<int32_t>(flags & ~0x810u));
        } else if ((flags & 0x100) != 0) {
            // Entries 4 to 7 serve 0x100, and entries 0 to 3 the case without it.
            call_entry(rdram, list, rm_textured_no_fog, static_cast<int32_t>((flags & 3) | 4));
        } else {
            // This mode runs with the depth buffer on whatever the flags say. The recorded flags
            // gain depth_test to match, so a following material without it sees a difference and
            // clears the mode.
            append(rdram, list, set_geometry_mode, g_zbuffer);
            set_sent(rdram, sent(rdram) | depth_test);
            call_entry(rdram, list, rm_textured_no_fog, static_cast<int32_t>(flags & 3));
        }
        return;
    }
    if (wide) {
        // The same packing for lit materials, without 0x8, which the lit mask has removed. Flags
        // 0x827 give 1 + 2 + 4, entry 7.
        call_entry(rdram, list, rm_lit_0x800,
                   static_cast<int32_t>((flags & 1) | (flags & 4) >> 1 | bit_if(flags, 0x20, 4)));
    } else {
        // 0x20 moves into the place of 0x8, which the lit mask has left free: flags 0x23 become
        // 0x3 | 0x8, entry 11.
        call_entry(rdram, list, rm_lit, static_cast<int32_t>((flags & ~0x20u) | bit_if(flags, 0x20, 0x8)));
    }
}

RECOMP_FUNC void material_set_no_tex_offset(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("material_set_no_tex_offset", game::vram::material_set_no_tex_offset);
    // Position 0 makes frame_at return the header it was given, so the first frame is used.
    recomp::call(material_set, rdram, ctx, arg<uint32_t>(ctx, 0), arg<uint32_t>(ctx, 1), arg<uint32_t>(ctx, 2), 0);
}

// A texture of two RGBA16 halves loaded into tiles 1 and 0, always sent in full.
RECOMP_FUNC void material_set_blinking_lights(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("material_set_blinking_lights", game::vram::material_set_blinking_lights);
    const uint32_t list = arg<uint32_t>(ctx, 0);
    const uint32_t tex = frame_at(rdram, arg<uint32_t>(ctx, 1), arg<int32_t>(ctx, 3));
    const uint32_t flags = arg<uint32_t>(ctx, 2);
    const bool wide = read_u8(rdram, tex + th::width) == 64;
    const uint32_t tile = wide ? 0x00010060 : 0x00014050;
    const uint32_t load = wide ? 0x073FF080 : 0x073FF100;
    const uint32_t render_tile = wide ? 0xF5102000 : 0xF5101000;
    const uint32_t size = wide ? 0x000FC03C : 0x0007C07C;
    // Each half is 0x800 bytes, or 1024 texels of two bytes.
    const uint32_t halves[] = {tex + th::pixels, tex + th::pixels + 0x800};
    for (uint32_t half = 0; half < 2; ++half) {
        // The first half goes to tile 1 at texture memory 0x100, the second to tile 0 at 0.
        const uint32_t t = half == 0 ? 1u : 0u;
        append(rdram, list, 0xFD100000u, game::gfx::physical(halves[half]));
        // The texture memory offset counts 8-byte words, so 0x100 is 0x800 bytes, exactly one
        // half, and the two loads do not overlap.
        append(rdram, list, 0xF5100000u | t << 8, 0x07000000u | tile);
        append(rdram, list, 0xE6000000u, 0);
        append(rdram, list, 0xF3000000u, load);
        // The load has to finish before the tile is described again for drawing.
        append(rdram, list, pipe_sync, 0);
        append(rdram, list, render_tile | t << 8, t << 24 | tile);
        append(rdram, list, 0xF2000000u, t << 24 | size);
    }
    append(rdram, list, pipe_sync, 0);
    // Texture memory no longer holds the recorded texture, so forgetting it makes the next
    // textured material load its own.
    write_u32(rdram, material_texture, 0);
    append(rdram, list, set_geometry_mode, g_fog);
    depth_mode(rdram, list, flags);
    // The modes sent here bypass the usual comparison, so the next material must send its fog,
    // depth and render mode in full.
    set_force(rdram, true);
    set_sent(rdram, 0);
    call_entry(rdram, list, rm_blinking_lights, static_cast<int32_t>(flags & 0x1F));
}

// (list pointer address, render flags): sprites and billboards, whose texture the
// caller's own list loads.
RECOMP_FUNC void material_load_simple(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("material_load_simple", game::vram::material_load_simple);
    const uint32_t list = arg<uint32_t>(ctx, 0);
    const uint32_t flags = arg<uint32_t>(ctx, 1);
    const uint32_t last = sent(rdram);
    if (flags == last && !forced(rdram)) {
        return;
    }
    append(rdram, list, pipe_sync, 0);
    // Sprites always draw with fog, because no_fog is dropped from their flags below. The mode is
    // sent only if the last material had turned it off or a resend is forced.
    if ((last & no_fog) != 0 || forced(rdram)) {
        append(rdram, list, set_geometry_mode, g_fog);
    }
    const uint32_t f = flags & ~no_fog & ~blocked(rdram);
    if (((f ^ last) & depth_test) != 0 || forced(rdram)) {
        depth_mode(rdram, list, f);
    }
    set_force(rdram, false);
    set_sent(rdram, f);
    const uint32_t g = f & ~0x800u;
    if (read_s32(rdram, sprite_opaque_flag) == 0) {
        if ((f & 0x200) == 0) {
            // The table begins at flag value 0x10, so 0x13 selects entry 3. The flags must
            // therefore include 0x10 on this path.
            call_entry(rdram, list, rm_sprite, mips::sub32(static_cast<int32_t>(g), 16));
        } else {
            // Only the depth test bit matters here, choosing between two entries.
            call_entry(rdram, list, rm_sprite_0x200, static_cast<int32_t>((g >> 1) & 1));
        }
    } else {
        call_entry(rdram, list, rm_textured_fog, static_cast<int32_t>(g));
    }
    // The caller's list replaces the loaded texture, so the record is cleared. Marking the state
    // as textured makes a following untextured material send its own render mode.
    write_u32(rdram, material_texture, 0);
    write_s16(rdram, material_textured, 1);
}

RECOMP_FUNC void sprite_opaque(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sprite_opaque", game::vram::sprite_opaque);
    write_s32(rdram, sprite_opaque_flag, arg<int32_t>(ctx, 0));
    // The setting changes which table material_load_simple uses without changing any flag, so only
    // a forced resend makes it take effect for equal flags.
    set_force(rdram, true);
}

// Forgets what the list has reached, so the next material sends everything again.
RECOMP_FUNC void rendermode_reset(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("rendermode_reset", game::vram::rendermode_reset);
    const uint32_t list = arg<uint32_t>(ctx, 0);
    set_sent(rdram, 0);
    write_u32(rdram, material_texture, 0);
    write_s16(rdram, material_textured, 0);
    write_s32(rdram, material_blocked, 0);
    write_s16(rdram, material_lighting, 0);
    // Recorded flags of 0 could equal those of the next material, so clearing them is not enough
    // to prevent the early return.
    set_force(rdram, true);
    append(rdram, list, pipe_sync, 0);
    append(rdram, list, set_geometry_mode, 0x00000205); // G_ZBUFFER | G_SHADE | G_SHADING_SMOOTH
}

RECOMP_FUNC void directional_lighting_on(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("directional_lighting_on", game::vram::directional_lighting_on);
    write_s16(rdram, material_lighting, 1);
    // Flags such as 0x3 pass both masks unchanged, so without the force a repeated material would
    // keep its unlit render mode.
    set_force(rdram, true);
}

RECOMP_FUNC void directional_lighting_off(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("directional_lighting_off", game::vram::directional_lighting_off);
    write_s16(rdram, material_lighting, 0);
    // Forced for the same reason as when switching on: the table and the fog mode both depend on
    // lighting, which the recorded flags do not show.
    set_force(rdram, true);
}

RECOMP_FUNC void tex_disable_modes(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("tex_disable_modes", game::vram::tex_disable_modes);
    // Blocks accumulate over calls until tex_enable_modes or rendermode_reset lifts them. No force
    // is needed for material_set, which compares flags after blocking.
    write_s32(rdram, material_blocked, static_cast<int32_t>(blocked(rdram) | arg<uint32_t>(ctx, 0)));
}

RECOMP_FUNC void tex_enable_modes(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("tex_enable_modes", game::vram::tex_enable_modes);
    write_s32(rdram, material_blocked, static_cast<int32_t>(blocked(rdram) & ~arg<uint32_t>(ctx, 0)));
}

// (list pointer address, variant, primitive colour, environment colour)
RECOMP_FUNC void gfx_init_basic_xlu(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("gfx_init_basic_xlu", game::vram::gfx_init_basic_xlu);
    const uint32_t list = arg<uint32_t>(ctx, 0);
    const int32_t variant = arg<int32_t>(ctx, 1);
    append(rdram, list, 0x06000000u, variant >= 2 ? xlu_list_late : xlu_list);
    // Variants above 2 share entry 2, so variant 5 uses the same render mode as variant 2.
    call_entry(rdram, list, rm_xlu, std::min(variant, 2));
    // The colours follow both called lists, so they replace any colours those lists set.
    append(rdram, list, 0xFA000000u, arg<uint32_t>(ctx, 2));
    append(rdram, list, 0xFB000000u, arg<uint32_t>(ctx, 3));
}
