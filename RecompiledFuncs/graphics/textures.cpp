// The texture cache: a 16-bit texture id maps to one pool block holding the asset's
// frames (each a TextureHeader and its pixels), followed by one RDP load list per
// frame; users are counted in the header and the block goes when the last leaves.
// Colour-index palettes go to a 640-byte store that only grows.
//
// Asset contents come from the user's ROM, so a load checks that the texture's entry in
// the offset table does not end before it starts, that the block it asks for is one the
// pool can give, that the bytes it reads stay inside its own block (compressed bytes
// placed at the block's end, every frame header reached through the frame sizes) and
// that the palette fits its store; a refused load leaves the cache, the store and the
// pool as they were.
#include <algorithm>
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

#include "cache_internal.h"

using recomp::arg;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_s8;
using recomp::read_u16;
using recomp::read_u32;
using recomp::read_u8;
using recomp::set_result;
using recomp::write_s16;
using recomp::write_s32;
using recomp::write_u16;
using recomp::write_u32;
using recomp::write_u8;
using namespace game::data;

namespace th = game::records::texture_header;

namespace {

using game::caches::count_entries;
using game::caches::texture_entries;
constexpr uint32_t list_room = 96;         // per frame
constexpr uint32_t palette_list_room = 48; // per frame of a colour-index texture
constexpr uint32_t ci4_palette_size = 32;
constexpr uint32_t ci8_palette_size = 128;

// Which table an id names: bit 15 selects the 3D textures.
struct TextureRef {
    uint32_t id;
    int32_t index;
    uint32_t table;
    int32_t count;
    int32_t section;
};

TextureRef texture_ref(const uint8_t* rdram, uint32_t id) {
    id &= 0xFFFF;
    if ((id & tex_3d_bit) != 0) {
        return {id, static_cast<int32_t>(id & 0x7FFF), read_u32(rdram, tex_table_3d), read_s32(rdram, tex_count_3d),
                tex_section_3d_data};
    }
    return {id, static_cast<int32_t>(id), read_u32(rdram, tex_table_2d), read_s32(rdram, tex_count_2d),
            tex_section_2d_data};
}

bool in_table(const TextureRef& ref) { return ref.index >= 0 && ref.index < ref.count; }

uint32_t table_word(const uint8_t* rdram, const TextureRef& ref, int32_t k) {
    return read_u32(rdram, ref.table + 4 * static_cast<uint32_t>(k));
}

uint32_t palette_size(uint8_t format) {
    return format == th::format_ci4 ? ci4_palette_size : format == th::format_ci8 ? ci8_palette_size : 0;
}

// True when the texture's own header and every frame header the frame sizes reach
// lie inside [block, block + size).
bool frames_inside(const uint8_t* rdram, uint32_t block, uint32_t size, uint32_t frames) {
    uint32_t frame = block;
    for (uint32_t f = 0; f < std::max(frames, 1u); ++f) {
        if (frame < block || uint64_t{frame} + th::size > uint64_t{block} + size) {
            return false;
        }
        frame += static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, frame + th::frame_size)));
    }
    return true;
}

// The load-list fields of one pixel format (an index into the builder's table).
struct LoadFormat {
    uint32_t image_word;
    uint32_t load_tile_word;
    uint32_t render_tile_word;
};

constexpr LoadFormat load_formats[] = {
    {0xFD180000, 0xF5180000, 0xF5180000}, // RGBA 32
    {0xFD100000, 0xF5100000, 0xF5100000}, // RGBA 16
    {0xFD900000, 0xF5900000, 0xF5880000}, // I 8
    {0xFD900000, 0xF5900000, 0xF5800000}, // I 4
    {0xFD700000, 0xF5700000, 0xF5700000}, // IA 16
    {0xFD700000, 0xF5700000, 0xF5680000}, // IA 8
    {0xFD700000, 0xF5700000, 0xF5600000}, // IA 4
    {0xFD500000, 0xF5500000, 0xF5400000}, // CI 4
};

enum class Texel : uint8_t { Bits32, Bits16, Bits8, Bits4 };

Texel texel_of(uint8_t format) {
    switch (format) {
    case th::format_rgba32:
        return Texel::Bits32;
    case th::format_rgba16:
    case th::format_ia16:
        return Texel::Bits16;
    case th::format_i8:
    case th::format_ia8:
        return Texel::Bits8;
    default:
        return Texel::Bits4;
    }
}

struct Axis {
    uint32_t clamp; // 0 wrap, 2 clamp
    uint32_t mask;
};

// Wraps with the mask of the power of two when the size is one up to 64 and the
// clamp flag is clear; otherwise clamps with mask 0.
Axis axis_of(uint32_t size, bool clamp_flag) {
    uint32_t mask = 0;
    bool power = false;
    for (uint32_t tested = 1; tested <= 64; tested <<= 1) {
        if (tested < size) {
            ++mask;
        }
        power = power || tested == size;
    }
    if (size == 1) {
        mask = 1;
    }
    if (power && !clamp_flag) {
        return {0, mask};
    }
    return {2, 0};
}

} // namespace

RECOMP_FUNC void tex_init_textures(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("tex_init_textures", game::vram::tex_init_textures);
    const auto alloc = [&](uint32_t size) {
        return recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, size, tex_colour_tag);
    };
    write_u32(rdram, tex_cache, alloc(tex_cache_capacity * game::records::cache_entry::size));
    write_u32(rdram, tex_palettes, alloc(tex_palette_store_size));
    write_s32(rdram, tex_cache_count, 0);
    write_s32(rdram, tex_palette_used, 0);
    write_s32(rdram, tex_palette_reuse, 0);

    const uint32_t table_2d = recomp::call<uint32_t>(asset_table_load, rdram, ctx, tex_section_2d_table);
    write_u32(rdram, tex_table_2d, table_2d);
    write_s32(rdram, tex_count_2d, count_entries(rdram, ctx, table_2d, tex_section_2d_table));
    const uint32_t table_3d = recomp::call<uint32_t>(asset_table_load, rdram, ctx, tex_section_3d_table);
    write_u32(rdram, tex_table_3d, table_3d);
    write_s32(rdram, tex_count_3d, count_entries(rdram, ctx, table_3d, tex_section_3d_table));

    write_u32(rdram, sprite_cache, alloc(sprite_cache_capacity * game::records::cache_entry::size));
    write_u32(rdram, sprite_asset_buffer, alloc(sprite_asset_buffer_size));
    const uint32_t sprites = recomp::call<uint32_t>(asset_table_load, rdram, ctx, sprite_section_table);
    write_u32(rdram, sprite_table, sprites);
    write_s32(rdram, sprite_count, count_entries(rdram, ctx, sprites, sprite_section_table));
    write_s32(rdram, sprite_cache_count, 0);
    write_u32(rdram, sprite_texture_map, 0);

    write_u32(rdram, tex_header_scratch, alloc(tex_scratch_size));
}

// (texture id) -> TextureHeader address, or 0 when the texture cannot be loaded.
RECOMP_FUNC void load_texture(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("load_texture", game::vram::load_texture);
    TextureRef ref = texture_ref(rdram, arg<uint32_t>(ctx, 0));
    if (!in_table(ref)) {
        ref = texture_ref(rdram, 0);
        if (!in_table(ref)) {
            set_result(ctx, uint32_t{0}); // no 2D texture to stand in
            return;
        }
    }
    if (const int32_t hit = texture_entries.find_id(rdram, static_cast<int32_t>(ref.id)); hit >= 0) {
        const uint32_t header = texture_entries.record_at(rdram, hit);
        write_u8(rdram, header + th::ref_count, static_cast<uint8_t>(read_u8(rdram, header + th::ref_count) + 1));
        set_result(ctx, header);
        return;
    }

    const uint32_t offset = table_word(rdram, ref, ref.index);
    const uint32_t entry_end = table_word(rdram, ref, ref.index + 1);
    // An entry that ends before it starts would wrap the size to a small block that the
    // frames and load lists then run past.
    if (entry_end < offset) {
        set_result(ctx, uint32_t{0});
        return;
    }
    uint32_t size = entry_end - offset;
    const uint32_t scratch = read_u32(rdram, tex_header_scratch);
    recomp::call(asset_load, rdram, ctx, ref.section, scratch, offset, tex_scratch_size);
    const uint32_t frames = read_u8(rdram, scratch + th::frames);
    const bool compressed = read_u8(rdram, scratch + th::compressed) != 0;
    const uint8_t format = read_u8(rdram, scratch + th::format) & 0x0F;
    const uint32_t palette = palette_size(format);
    const uint32_t frame_room = palette != 0 ? list_room + palette_list_room : list_room;
    const uint32_t tag = read_u32(rdram, texture_colour_tag);
    const uint32_t inflated =
        compressed ? recomp::call<uint32_t>(byteswap32, rdram, ctx, scratch + th::size) : uint32_t{0};
    // The compressed bytes, the header copy first, go to the end of the block (aligned
    // down to 16) and inflate in place; an uncompressed texture is its own image. Either
    // way the frames' load lists follow.
    const game::inflate::InPlace asset{.inflated = compressed ? inflated : size,
                                       .stored = compressed ? size : 0,
                                       .room = compressed ? th::size : 0,
                                       .tail = uint64_t{frames} * frame_room,
                                       .align = 16,
                                       .lead = th::size};
    const uint32_t request = asset.block_size();
    if (request == 0) {
        set_result(ctx, uint32_t{0});
        return;
    }
    const uint32_t block = recomp::call<uint32_t>(mempool_alloc, rdram, ctx, request, tag);
    if (block == 0) {
        set_result(ctx, uint32_t{0});
        return;
    }
    // Every load that obtained its block ends with the reuse flag clear.
    const auto refuse = [&] {
        recomp::call(mempool_free, rdram, ctx, block);
        write_s32(rdram, tex_palette_reuse, 0);
        set_result(ctx, uint32_t{0});
    };
    if (!compressed) {
        recomp::call(asset_load, rdram, ctx, ref.section, block, offset, size);
    } else {
        if (!asset.load(rdram, ctx, ref.section, offset, block)) {
            refuse();
            return;
        }
        size = inflated;
    }

    const int32_t slot = texture_entries.choose(rdram);
    if (slot < 0 || !frames_inside(rdram, block, size, frames)) {
        refuse();
        return;
    }
    int32_t palette_offset = 0;
    if (palette != 0) {
        const int32_t in_use = read_s32(rdram, tex_palette_used);
        if (read_s32(rdram, tex_palette_reuse) == 0) {
            if (in_use < 0 || static_cast<uint32_t>(in_use) + palette > tex_palette_store_size) {
                refuse(); // the store is full: nothing of this load stays
                return;
            }
            const uint32_t store = read_u32(rdram, tex_palettes);
            recomp::call(asset_load, rdram, ctx, tex_section_palettes, store + static_cast<uint32_t>(in_use),
                         static_cast<int32_t>(read_s16(rdram, block + th::palette)), palette);
            write_s16(rdram, block + th::palette, static_cast<int16_t>(in_use));
            write_s32(rdram, tex_palette_used, in_use + static_cast<int32_t>(palette));
        }
        palette_offset = read_s32(rdram, tex_palette_used) - static_cast<int32_t>(palette);
    }
    write_s32(rdram, tex_palette_reuse, 0);
    texture_entries.store(rdram, slot, static_cast<int32_t>(ref.id), block);
    // A new texture has one user, whatever the asset's byte holds.
    write_u8(rdram, block + th::ref_count, 1);

    uint32_t list = recomp::call<uint32_t>(align16, rdram, ctx, block + size);
    uint32_t frame = block;
    for (uint32_t f = 0; f < frames; ++f) {
        if (palette != 0) {
            write_s16(rdram, frame + th::palette, static_cast<int16_t>(palette_offset));
        }
        recomp::call(material_init, rdram, ctx, frame, list);
        list += frame_room;
        frame += static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, frame + th::frame_size)));
    }
    set_result(ctx, block);
}

RECOMP_FUNC void tex_free(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("tex_free", game::vram::tex_free);
    const uint32_t tex = arg<uint32_t>(ctx, 0);
    if (tex == 0) {
        return;
    }
    // Found by address first: a released or unknown record is left alone.
    const int32_t slot = texture_entries.find_record(rdram, tex);
    const uint8_t users = slot < 0 ? uint8_t{0} : read_u8(rdram, tex + th::ref_count);
    if (users == 0) {
        return;
    }
    write_u8(rdram, tex + th::ref_count, static_cast<uint8_t>(users - 1));
    if (users == 1) {
        recomp::call(mempool_free, rdram, ctx, tex);
        texture_entries.release(rdram, slot);
    }
}

RECOMP_FUNC void set_texture_colour_tag(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_texture_colour_tag", game::vram::set_texture_colour_tag);
    write_u32(rdram, texture_colour_tag, arg<uint32_t>(ctx, 0));
}

RECOMP_FUNC void get_cached_texture_by_slot(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_cached_texture_by_slot", game::vram::get_cached_texture_by_slot);
    set_result(ctx, texture_entries.record_at(rdram, arg<int32_t>(ctx, 0)));
}

RECOMP_FUNC void tex_cache_asset_id(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("tex_cache_asset_id", game::vram::tex_cache_asset_id);
    set_result(ctx, texture_entries.id_at(rdram, arg<int32_t>(ctx, 0)));
}

RECOMP_FUNC void tex_get_table_2D(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("tex_get_table_2D", game::vram::tex_get_table_2D);
    set_result(ctx, read_s32(rdram, tex_count_2d));
}

RECOMP_FUNC void tex_get_table_3D(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("tex_get_table_3D", game::vram::tex_get_table_3D);
    set_result(ctx, read_s32(rdram, tex_count_3d));
}

// (header, 16.16 frame position) -> the frame's header; past the end, the last frame.
RECOMP_FUNC void set_animated_texture_header(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_animated_texture_header", game::vram::set_animated_texture_header);
    const uint32_t tex = arg<uint32_t>(ctx, 0);
    const int32_t pos = arg<int32_t>(ctx, 1);
    if (pos <= 0) {
        set_result(ctx, tex);
        return;
    }
    const uint32_t n = read_u16(rdram, tex + th::frames);
    const int32_t frame_size = read_s16(rdram, tex + th::frame_size);
    const int32_t frame = static_cast<uint32_t>(pos) < n * 256 ? (pos >> 16) : static_cast<int32_t>(n >> 8) - 1;
    set_result(ctx, tex + static_cast<uint32_t>(mips::mul32(frame, frame_size)));
}

// (texture id) -> bytes a load takes (frames, pixels and load lists), 0 for an id
// outside its table.
RECOMP_FUNC void tex_asset_size(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("tex_asset_size", game::vram::tex_asset_size);
    const TextureRef ref = texture_ref(rdram, arg<uint32_t>(ctx, 0));
    if (!in_table(ref)) {
        set_result(ctx, 0);
        return;
    }
    const uint32_t offset = table_word(rdram, ref, ref.index);
    const uint32_t scratch = read_u32(rdram, tex_header_scratch);
    recomp::call(asset_load, rdram, ctx, ref.section, scratch, offset, tex_scratch_size);
    const uint32_t size = read_u8(rdram, scratch + th::compressed) != 0
                              ? recomp::call<uint32_t>(byteswap32, rdram, ctx, scratch + th::size)
                              : table_word(rdram, ref, ref.index + 1) - offset;
    set_result(ctx, size + list_room * read_u8(rdram, scratch + th::frames));
}

RECOMP_FUNC void tex_palette_id(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("tex_palette_id", game::vram::tex_palette_id);
    const auto offset = static_cast<int16_t>(arg<uint32_t>(ctx, 0));
    set_result(ctx, read_u32(rdram, tex_palettes) + static_cast<uint32_t>(int32_t{offset}));
}

// (frame header, list address): writes the frame's texture-memory load at the address
// and its command count at +0x0A; formats 8 and above get an empty list.
RECOMP_FUNC void material_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("material_init", game::vram::material_init);
    const uint32_t tex = arg<uint32_t>(ctx, 0);
    const uint32_t list = arg<uint32_t>(ctx, 1);
    write_u32(rdram, tex + th::list, list);
    const uint32_t w = read_u8(rdram, tex + th::width);
    const uint32_t h = read_u8(rdram, tex + th::height);
    const uint8_t format_byte = read_u8(rdram, tex + th::format);
    const uint8_t format = format_byte & 0x0F;
    uint32_t flags = static_cast<uint16_t>(read_s16(rdram, tex + th::flags));
    uint32_t at = list;
    const auto put = [&](uint32_t w0, uint32_t w1) {
        write_u32(rdram, at, w0);
        write_u32(rdram, at + 4, w1);
        at += 8;
    };

    if (format <= th::format_ci4) {
        const Axis s = axis_of(w, (flags & th::flag_clamp_s) != 0);
        const Axis t = axis_of(h, (flags & th::flag_clamp_t) != 0);
        const uint32_t tile_modes = t.clamp << 18 | t.mask << 14 | s.clamp << 8 | s.mask << 4;
        int32_t texels = 0;
        int32_t words = 0;
        uint32_t line = 0;
        const int32_t area = static_cast<int32_t>(w * h);
        switch (texel_of(format)) {
        case Texel::Bits32:
            texels = area;
            words = std::max<int32_t>(1, static_cast<int32_t>(w * 4 / 8));
            line = (w * 2 + 7) / 8;
            break;
        case Texel::Bits16:
            texels = area;
            words = std::max<int32_t>(1, static_cast<int32_t>(w * 2 / 8));
            line = (w * 2 + 7) / 8;
            break;
        case Texel::Bits8:
            texels = (area + 1) / 2;
            words = std::max<int32_t>(1, static_cast<int32_t>(w / 8));
            line = (w + 7) / 8;
            break;
        case Texel::Bits4:
            texels = (area + 3) / 4;
            words = static_cast<int32_t>(w / 16);
            line = (w / 2 + 7) / 8;
            break;
        }
        // The block load's count is one less than the texels it moves.
        const int32_t count = std::min<int32_t>(texels - 1, 2047);
        const int32_t dxt = words == 0 || (flags & th::flag_no_line_step) != 0 ? 0 : (2047 + words) / words;
        const LoadFormat& f = load_formats[format];
        put(f.image_word, game::gfx::physical(tex + th::pixels));
        put(f.load_tile_word, 0x07000000u | tile_modes);
        put(0xE6000000u, 0);
        put(0xF3000000u,
            0x07000000u | (static_cast<uint32_t>(count) & 0xFFF) << 12 | (static_cast<uint32_t>(dxt) & 0xFFF));
        put(0xE7000000u, 0);
        put(f.render_tile_word | (line & 0x1FF) << 9, tile_modes);
        put(0xF2000000u, (((w - 1) * 4) & 0xFFF) << 12 | (((h - 1) * 4) & 0xFFC));
        if (format == th::format_ci4) {
            const uint32_t palette =
                recomp::call<uint32_t>(tex_palette_id, rdram, ctx, int32_t{read_s16(rdram, tex + th::palette)});
            put(0xFD100000u, palette);
            put(0xE8000000u, 0);
            put(0xF5000100u, 0x07000000u);
            put(0xE6000000u, 0);
            put(0xF0000000u, 0x0703C000u);
            put(0xE7000000u, 0);
            flags |= th::flag_palette;
        }
        const uint8_t high = format_byte >> 4;
        if (format == th::format_ia16 || format == th::format_ia8 || format == th::format_ia4 ||
            ((format == th::format_rgba32 || format == th::format_rgba16 || format == th::format_ci4) &&
             (high == 0 || high == 2))) {
            flags |= th::flag_blend;
        }
        write_s16(rdram, tex + th::flags, static_cast<int16_t>(flags));
    }
    write_s16(rdram, tex + th::list_count, static_cast<int16_t>((at - list) / 8));
}
