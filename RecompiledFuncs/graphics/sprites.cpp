// The sprite cache: a sprite id maps to one pool block holding the Sprite record,
// the triangles, commands and vertices of every frame and the list of its textures
// (2D textures B to B + T - 1 of the texture cache). Each frame gets a display list,
// built once at load, that draws the frame's textures as quads around the sprite's
// centre, five textures (20 vertices) per vertex load.
//
// A sprite asset comes from the user's ROM: one that does not fit the asset buffer,
// whose frame table lies outside it, whose frame ranges do not ascend within its
// textures, or that has no frame, is refused as a whole.
#include <algorithm>
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

#include "cache_internal.h"

using game::caches::sprite_entries;
using game::gfx::append;
using recomp::arg;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_s8;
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
namespace sa = game::records::sprite_asset;
namespace sp = game::records::sprite;
namespace vtx = game::records::vertex;
namespace tri = game::records::triangle;

namespace {

// Both the sprite blocks and the texture map are allocated under this tag, and tex_load_sprite
// puts it back in texture_colour_tag after each texture load.
constexpr uint32_t sprite_block_tag = 0xFF00FFFF;
constexpr uint32_t triangle_bytes = 32; // per texture: two triangles
// One list call and one triangle command make 16 bytes, and the vertex load shared by up to five
// textures adds 8. The rest covers the second closing command of a frame with a single texture: 5
// commands of 8 bytes are 40, which is 32 + frame_end_bytes.
constexpr uint32_t command_bytes = 32;  // per texture
constexpr uint32_t frame_end_bytes = 8; // per frame
constexpr uint32_t vertex_bytes = 40;   // per texture: four vertices
// Vertex indices in the triangles restart after this many textures, so the index base and the
// vertex load in sprite_init_frame must both follow it.
constexpr uint32_t textures_per_load = 5;

// The fields of a loaded asset that the builder and the measures read.
struct SpriteAsset {
    // Frame starts are read from this shared buffer on demand, not copied, so a SpriteAsset goes
    // stale once another sprite's asset is loaded.
    uint32_t buffer = 0;
    int32_t first_texture = 0; // B
    int32_t frames = 0;        // N
    // Taken from the closing entry of the frame table, a single byte, so T is at most 255.
    int32_t textures = 0;      // T
    int32_t centre_x = 0, centre_y = 0;
    // Frames without a texture: their pipe sync and end take command room of their own.
    int32_t empty_frames = 0;

    // Frame k owns textures frame_start(k) up to, but not including, frame_start(k + 1), and entry
    // N closes the last frame. Starts 0, 3, 3, 7 mean N = 3 and T = 7: frame 0 has textures 0 to
    // 2, frame 1 has none, frame 2 has 3 to 6.
    uint32_t frame_start(const uint8_t* rdram, int32_t k) const {
        return read_u8(rdram, buffer + sa::frame_starts + static_cast<uint32_t>(k));
    }
};

// Callers test this before load_asset, which indexes the offset table with the id and with id + 1
// and does not check the id itself.
bool sprite_in_range(const uint8_t* rdram, int32_t id) { return id >= 0 && id < read_s32(rdram, sprite_count); }

// Loads sprite id's asset into the asset buffer; false, with nothing read, for an asset
// that would overrun the buffer, and false for one whose frame table is malformed.
bool load_asset(uint8_t* rdram, recomp_context* ctx, int32_t id, SpriteAsset& out) {
    const uint32_t table = read_u32(rdram, sprite_table);
    const uint32_t offset = read_u32(rdram, table + 4 * static_cast<uint32_t>(id));
    // An asset's size is the distance to the next offset. The subtraction is unsigned, so offsets
    // that descend wrap to a huge size and fail the test below.
    const uint32_t size = read_u32(rdram, table + 4 * static_cast<uint32_t>(id) + 4) - offset;
    if (size > sprite_asset_buffer_size) {
        return false;
    }
    out.buffer = read_u32(rdram, sprite_asset_buffer);
    recomp::call(asset_load, rdram, ctx, sprite_section_data, out.buffer, offset, size);
    out.first_texture = read_s16(rdram, out.buffer + sa::first_texture);
    out.frames = read_s16(rdram, out.buffer + sa::frame_count);
    out.centre_x = read_s16(rdram, out.buffer + sa::centre_x);
    out.centre_y = read_s16(rdram, out.buffer + sa::centre_y);
    // N frames need N + 1 table entries. The sign is tested first, so the cast and the sum only
    // see 1 to 32767 and cannot wrap.
    if (out.frames <= 0 || sa::frame_starts + static_cast<uint32_t>(out.frames) + 1 > size) {
        return false;
    }
    // Entry N is known to lie within the asset only after the check above.
    out.textures = static_cast<int32_t>(out.frame_start(rdram, out.frames));
    out.empty_frames = 0;
    for (int32_t k = 0; k < out.frames; ++k) {
        const uint32_t first = out.frame_start(rdram, k);
        const uint32_t next = out.frame_start(rdram, k + 1);
        // Equal starts pass, as an empty frame. Since no start exceeds the next, none exceeds T,
        // and the frame loops stay within the texture list.
        if (first > next) {
            return false;
        }
        out.empty_frames += first == next ? 1 : 0;
    }
    return true;
}

// Goes through the list pointer in the Sprite record, so that pointer must be written before
// sprite_init_frame runs.
uint32_t texture_list_entry(const uint8_t* rdram, uint32_t sprite, uint32_t t) {
    return read_u32(rdram, read_u32(rdram, sprite + sp::textures) + 4 * t);
}

// Sprites are flat: z is 0, and the colour is opaque white.
void put_vertex(uint8_t* rdram, uint32_t at, int32_t x, int32_t y) {
    write_s16(rdram, at + vtx::x, static_cast<int16_t>(x));
    write_s16(rdram, at + vtx::y, static_cast<int16_t>(y));
    write_s16(rdram, at + vtx::z, 0);
    for (const uint32_t c : {vtx::red, vtx::green, vtx::blue, vtx::alpha}) {
        write_u8(rdram, at + c, 255);
    }
}

// A triangle is a flag byte, three vertex indices, then three u, v pairs of 16 bits from byte 4:
// 16 bytes, so the two of a quad fill triangle_bytes.
void put_triangle(uint8_t* rdram, uint32_t at, const uint8_t (&v)[3], const int16_t (&uv)[6]) {
    write_u8(rdram, at + tri::flags, tri::double_sided);
    for (uint32_t i = 0; i < 3; ++i) {
        write_u8(rdram, at + tri::vertex_indices + i, v[i]);
    }
    for (uint32_t i = 0; i < 6; ++i) {
        write_s16(rdram, at + 4 + 2 * i, uv[i]);
    }
}

// The rectangle a texture covers in the frame: left x0, top y0, size w x h.
struct Placement {
    int32_t x0, y0, w, h;
};

// The texture's y offset is subtracted because y grows upward here. With centre 16, 16, offsets 0,
// 0 and a 32 x 32 texture, x0 is -16 and y0 is 16; the quad's corners then run from -16 to 15 on
// both axes.
Placement placement_of(const uint8_t* rdram, uint32_t tex, const SpriteAsset& asset) {
    return {read_s8(rdram, tex + th::x_offset) - asset.centre_x, asset.centre_y - read_s8(rdram, tex + th::y_offset),
            read_u8(rdram, tex + th::width), read_u8(rdram, tex + th::height)};
}

// Rereads the header of an asset load_asset has already accepted, without checks. The fields
// textures and empty_frames stay 0 here, so users of this copy must not rely on them.
SpriteAsset asset_in_buffer(const uint8_t* rdram, uint32_t buffer) {
    SpriteAsset a;
    a.buffer = buffer;
    a.first_texture = read_s16(rdram, buffer + sa::first_texture);
    a.frames = read_s16(rdram, buffer + sa::frame_count);
    a.centre_x = read_s16(rdram, buffer + sa::centre_x);
    a.centre_y = read_s16(rdram, buffer + sa::centre_y);
    return a;
}

} // namespace

// (sprite id, mode word) -> Sprite address, or 0 with nothing of the attempt kept.
RECOMP_FUNC void tex_load_sprite(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("tex_load_sprite", game::vram::tex_load_sprite);
    const int32_t id = arg<int32_t>(ctx, 0);
    // Stored before any check, so a cache hit or a refused id changes the mode too.
    write_s32(rdram, sprite_load_mode, arg<int32_t>(ctx, 1));
    if (!sprite_in_range(rdram, id)) {
        set_result(ctx, uint32_t{0});
        return;
    }
    // A hit only adds a reference and loads nothing. Each successful call therefore needs its own
    // sprite_free.
    if (const int32_t hit = sprite_entries.find_id(rdram, id); hit >= 0) {
        const uint32_t sprite = sprite_entries.record_at(rdram, hit);
        write_s16(rdram, sprite + sp::ref_count, static_cast<int16_t>(read_s16(rdram, sprite + sp::ref_count) + 1));
        set_result(ctx, sprite);
        return;
    }
    // Choosing a slot records nothing in this function; the entry is stored after the last step
    // that can fail, so the error paths have no slot to undo. With no slot, the asset is not
    // loaded at all.
    const int32_t slot = sprite_entries.choose(rdram);
    SpriteAsset asset;
    if (slot < 0 || !load_asset(rdram, ctx, id, asset)) {
        set_result(ctx, uint32_t{0});
        return;
    }
    const auto t_count = static_cast<uint32_t>(asset.textures);
    const auto n = static_cast<uint32_t>(asset.frames);
    // The record takes 16 bytes plus the align16 result for N frame list pointers of 4 bytes each.
    const uint32_t record = 16 + recomp::call<uint32_t>(align16, rdram, ctx, 4 * n);
    // With N = 3, T = 7 and one empty frame this is 32 * 7 + 8 * (3 + 1) = 256 bytes. An empty
    // frame still writes two closing commands, 16 bytes, with no texture's share to draw on.
    const uint32_t commands_room =
        command_bytes * t_count + frame_end_bytes * (n + static_cast<uint32_t>(asset.empty_frames));
    // The block holds, in order, the record, triangles, commands, vertices and texture list. For T
    // = 7 and the 256 command bytes above, that is record + 224 + 256 + 280 + 28.
    const uint32_t size = record + triangle_bytes * t_count + commands_room + vertex_bytes * t_count + 4 * t_count;
    const uint32_t sprite = recomp::call<uint32_t>(mempool_alloc, rdram, ctx, size, sprite_block_tag);
    if (sprite == 0) {
        set_result(ctx, uint32_t{0});
        return;
    }
    const uint32_t triangles = sprite + record;
    const uint32_t commands = triangles + triangle_bytes * t_count;
    const uint32_t vertices = commands + commands_room;
    const uint32_t list = vertices + vertex_bytes * t_count;
    // These three positions live in game memory and are where sprite_init_frame continues, so the
    // frames must be built one after another with no other sprite started in between.
    write_u32(rdram, sprite_triangle_write, triangles);
    write_u32(rdram, sprite_command_write, commands);
    write_u32(rdram, sprite_vertex_write, vertices);
    write_u32(rdram, sprite + sp::textures, list);

    // The loop goes on after a failure, so each list entry is written, with a texture or 0, and
    // the cleanup can read the whole list.
    bool failed = false;
    for (uint32_t t = 0; t < t_count; ++t) {
        // The tag is switched just for the load and set back afterwards.
        write_u32(rdram, texture_colour_tag, sprite_texture_tag);
        const uint32_t tex =
            recomp::call<uint32_t>(load_texture, rdram, ctx, asset.first_texture + static_cast<int32_t>(t));
        write_u32(rdram, list + 4 * t, tex);
        failed = failed || tex == 0;
        write_u32(rdram, texture_colour_tag, sprite_block_tag);
        // Every texture after the first takes the first one's palette.
        write_s32(rdram, tex_palette_reuse, 1);
    }
    // Cleared on success and failure alike, or the next texture loaded elsewhere would take over a
    // sprite's palette.
    write_s32(rdram, tex_palette_reuse, 0);
    if (failed) {
        // The textures go first, because the list naming them lies inside the block freed
        // afterwards.
        for (uint32_t t = 0; t < t_count; ++t) {
            if (const uint32_t tex = read_u32(rdram, list + 4 * t); tex != 0) {
                recomp::call(tex_free, rdram, ctx, tex);
            }
        }
        recomp::call(mempool_free, rdram, ctx, sprite);
        set_result(ctx, uint32_t{0});
        return;
    }
    // sprite_free reads this count to know how many list entries to release.
    write_s16(rdram, sprite + sp::texture_count, static_cast<int16_t>(asset.textures));
    write_s16(rdram, sprite + sp::frame_count, static_cast<int16_t>(asset.frames));
    for (uint32_t k = 0; k < n; ++k) {
        // The frame's list starts at the current command position, which has to be noted before
        // sprite_init_frame moves it on.
        write_u32(rdram, sprite + sp::frame_lists + 4 * k, read_u32(rdram, sprite_command_write));
        recomp::call(sprite_init_frame, rdram, ctx, asset.buffer, sprite, k);
    }
    // Entered only when fully built, so a later lookup cannot find a half-made sprite.
    sprite_entries.store(rdram, slot, id, sprite);
    write_s16(rdram, sprite + sp::ref_count, 1);
    set_result(ctx, sprite);
}

// (asset buffer, Sprite, frame index): builds the frame's draw list at the write
// positions and advances them.
RECOMP_FUNC void sprite_init_frame(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sprite_init_frame", game::vram::sprite_init_frame);
    const SpriteAsset asset = asset_in_buffer(rdram, arg<uint32_t>(ctx, 0));
    const uint32_t sprite = arg<uint32_t>(ctx, 1);
    const int32_t k = arg<int32_t>(ctx, 2);
    // The range is relative to the sprite's own texture list, not to the texture cache ids.
    const uint32_t first = asset.frame_start(rdram, k);
    const uint32_t end = asset.frame_start(rdram, k + 1);
    uint32_t vertices = read_u32(rdram, sprite_vertex_write);
    uint32_t triangles = read_u32(rdram, sprite_triangle_write);
    // This is the address of the write position, not the position itself: append advances it in
    // memory. The vertex and triangle positions are local copies and must be written back at the
    // end.
    const uint32_t commands = sprite_command_write;
    // An empty frame has no first texture to read and leaves the flags alone. Each other frame
    // overwrites them, so the last one built decides.
    if (first < end) {
        write_s16(rdram, sprite + sp::flags,
                  static_cast<int16_t>(read_s16(rdram, texture_list_entry(rdram, sprite, first) + th::flags) & 0x3B));
    }
    for (uint32_t t = first; t < end; ++t) {
        const uint32_t j = t - first;
        // Index base of the quad within its vertex load; its corners are b + 1 to b + 4. Texture 7
        // of a frame is third in the second load, so b is 8 and the corners are 9 to 12.
        const auto b = static_cast<uint8_t>(4 * (j % textures_per_load));
        const uint32_t tex = texture_list_entry(rdram, sprite, t);
        const Placement p = placement_of(rdram, tex, asset);
        // Corners go top left, top right, bottom right, bottom left. The far edges use w - 1 and h
        // - 1 steps, matching the last texel used below.
        put_vertex(rdram, vertices, p.x0, p.y0 - 1);
        put_vertex(rdram, vertices + vtx::size, p.x0 + p.w - 1, p.y0 - 1);
        put_vertex(rdram, vertices + 2 * vtx::size, p.x0 + p.w - 1, p.y0 - p.h);
        put_vertex(rdram, vertices + 3 * vtx::size, p.x0, p.y0 - p.h);
        // Kept from before the advance, since the vertex load must point at the group's first
        // vertex.
        const uint32_t group_vertex = vertices;
        vertices += vertex_bytes;

        // The texture's own commands come before its triangles, so they are in force when the quad
        // is drawn.
        game::gfx::append_list_call(rdram, commands, static_cast<uint32_t>(read_s16(rdram, tex + th::list_count)),
                                    read_u32(rdram, tex + th::list));
        if (j % textures_per_load == 0) {
            // One load serves up to five textures. A frame of 7 gets a load for 5 at j = 0 and one
            // for 2 at j = 5. The group's later vertices are written in later rounds, before the
            // finished list is used.
            const uint32_t group = std::min(end - t, textures_per_load);
            const uint32_t v = game::gfx::physical(group_vertex);
            // The count and length go in the first word, with address bits 1 and 2 beside the
            // count. For five textures, 19 * 8 is 0x98 and 72 * 5 + 8 is 0x170, giving 0x04990170
            // when those address bits are 0.
            append(rdram, commands,
                   0x04010000u | ((((4 * group - 1) * 8) & 0xFE) | (v & 6)) << 16 | ((72 * group + 8) & 0xFFF8), v);
        }
        append(rdram, commands, 0x05110020u, game::gfx::physical(triangles));
        // Texture coordinates count 32 to a texel, so a width of 32 gives 992. The largest, 32 *
        // 254 = 8128, fits 16 bits.
        const auto u = static_cast<int16_t>(32 * (p.w - 1));
        const auto vv = static_cast<int16_t>(32 * (p.h - 1));
        // Bottom right, top right, top left; the second triangle is bottom left, bottom right, top
        // left. The left edge uses u = 1, a thirty-second of a texel, rather than 0.
        put_triangle(rdram, triangles,
                     {static_cast<uint8_t>(b + 3), static_cast<uint8_t>(b + 2), static_cast<uint8_t>(b + 1)},
                     {u, vv, u, 0, 1, 0});
        put_triangle(rdram, triangles + tri::size,
                     {static_cast<uint8_t>(b + 4), static_cast<uint8_t>(b + 3), static_cast<uint8_t>(b + 1)},
                     {1, vv, u, vv, 1, 0});
        triangles += triangle_bytes;
    }
    // Written for an empty frame too, so its list is valid and draws nothing.
    append(rdram, commands, 0xE7000000u, 0);
    append(rdram, commands, 0xB8000000u, 0);
    // Lets the next frame start past this one; append has already moved the command position.
    write_u32(rdram, sprite_vertex_write, vertices);
    write_u32(rdram, sprite_triangle_write, triangles);
}

// A record that is not cached (never loaded, or already released) is left alone.
RECOMP_FUNC void sprite_free(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sprite_free", game::vram::sprite_free);
    const uint32_t sprite = arg<uint32_t>(ctx, 0);
    if (sprite == 0) {
        return;
    }
    // The address is looked up in the cache before the record is touched, so a pointer to a
    // released block is not read or counted down.
    const int32_t slot = sprite_entries.find_record(rdram, sprite);
    if (slot < 0) {
        return;
    }
    const int32_t users = read_s16(rdram, sprite + sp::ref_count) - 1;
    write_s16(rdram, sprite + sp::ref_count, static_cast<int16_t>(users));
    // Other users still hold the sprite, so its textures, block and cache entry stay.
    if (users > 0) {
        return;
    }
    // Both the count and the list sit in the block, so the textures are released before it is
    // freed.
    const int32_t textures = read_s16(rdram, sprite + sp::texture_count);
    for (int32_t t = 0; t < textures; ++t) {
        recomp::call(tex_free, rdram, ctx, texture_list_entry(rdram, sprite, static_cast<uint32_t>(t)));
    }
    recomp::call(mempool_free, rdram, ctx, sprite);
    // Without this, the next load of the id would hit the entry and return a freed block.
    sprite_entries.release(rdram, slot);
}

// Returns the address the cache holds at a slot number and takes no reference, so the caller must
// not pair it with sprite_free.
RECOMP_FUNC void sprite_cache_index(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sprite_cache_index", game::vram::sprite_cache_index);
    set_result(ctx, sprite_entries.record_at(rdram, arg<int32_t>(ctx, 0)));
}

// Companion to sprite_cache_index: the sprite id held at the same slot number.
RECOMP_FUNC void sprite_cache_asset_id(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sprite_cache_asset_id", game::vram::sprite_cache_asset_id);
    set_result(ctx, sprite_entries.id_at(rdram, arg<int32_t>(ctx, 0)));
}

// Returns the number of sprite ids; valid ones run from 0 to this count less one.
RECOMP_FUNC void sprite_table_size(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sprite_table_size", game::vram::sprite_table_size);
    set_result(ctx, read_s32(rdram, sprite_count));
}

// (sprite id, centre x, centre y, frame count, texture format, size addresses; the
// last two on the stack) -> 1, or 0 with zeros in the first three.
RECOMP_FUNC void load_sprite_info(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("load_sprite_info", game::vram::load_sprite_info);
    const int32_t id = arg<int32_t>(ctx, 0);
    const uint32_t cx = arg<uint32_t>(ctx, 1);
    const uint32_t cy = arg<uint32_t>(ctx, 2);
    const uint32_t frames = arg<uint32_t>(ctx, 3);
    const uint32_t format = recomp::stack_arg<uint32_t>(rdram, ctx, 4);
    const uint32_t size = recomp::stack_arg<uint32_t>(rdram, ctx, 5);
    // The format and size outputs are left untouched on failure.
    const auto none = [&] {
        write_s32(rdram, cx, 0);
        write_s32(rdram, cy, 0);
        write_s32(rdram, frames, 0);
        set_result(ctx, 0);
    };
    SpriteAsset asset;
    if (!sprite_in_range(rdram, id) || !load_asset(rdram, ctx, id, asset)) {
        none();
        return;
    }
    const int32_t first = asset.first_texture + static_cast<int32_t>(asset.frame_start(rdram, 0));
    // Loaded only to read its format, then freed at once; the sprite itself is neither built nor
    // cached.
    const uint32_t tex = recomp::call<uint32_t>(load_texture, rdram, ctx, first);
    if (tex == 0) {
        none();
        return;
    }
    write_s32(rdram, format, read_u8(rdram, tex + th::format) & 0x0F);
    recomp::call(tex_free, rdram, ctx, tex);
    // Adds up asset sizes without loading the textures. The frame ranges ascend and join, so no
    // texture is counted twice.
    int32_t total = 0;
    for (int32_t k = 0; k < asset.frames; ++k) {
        for (uint32_t t = asset.frame_start(rdram, k); t < asset.frame_start(rdram, k + 1); ++t) {
            total += recomp::call<int32_t>(tex_asset_size, rdram, ctx, asset.first_texture + static_cast<int32_t>(t));
        }
    }
    write_s32(rdram, size, total);
    write_s32(rdram, frames, asset.frames);
    write_s32(rdram, cx, asset.centre_x);
    write_s32(rdram, cy, asset.centre_y);
    set_result(ctx, 1);
}

// (sprite id, frame index, width, height and size addresses; size on the stack):
// the bounding box of the frame's textures and the bytes they take.
RECOMP_FUNC void func_8007CA68(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8007CA68", game::vram::func_8007CA68);
    const int32_t id = arg<int32_t>(ctx, 0);
    const int32_t k = arg<int32_t>(ctx, 1);
    const uint32_t width = arg<uint32_t>(ctx, 2);
    const uint32_t height = arg<uint32_t>(ctx, 3);
    const uint32_t size = recomp::stack_arg<uint32_t>(rdram, ctx, 4);
    SpriteAsset asset;
    if (!sprite_in_range(rdram, id) || !load_asset(rdram, ctx, id, asset)) {
        write_s32(rdram, width, 0);
        write_s32(rdram, height, 0);
        return;
    }
    const auto zeros = [&] {
        write_s32(rdram, width, 0);
        write_s32(rdram, height, 0);
        write_s32(rdram, size, 0);
    };
    // The frame count is known only once the asset is loaded, so the index is tested here.
    if (k < 0 || k >= asset.frames) {
        zeros();
        return;
    }
    // An empty frame skips the loop and reports 0 x 0 and no bytes.
    int32_t left = 0, right = 0, top = 0, bottom = 0, bytes = 0;
    const uint32_t first = asset.frame_start(rdram, k);
    for (uint32_t t = first; t < asset.frame_start(rdram, k + 1); ++t) {
        const int32_t id_t = asset.first_texture + static_cast<int32_t>(t);
        const uint32_t tex = recomp::call<uint32_t>(load_texture, rdram, ctx, id_t);
        // Earlier textures were freed in their own rounds, so nothing is left to release here.
        if (tex == 0) {
            zeros();
            return;
        }
        bytes += recomp::call<int32_t>(tex_asset_size, rdram, ctx, id_t);
        const Placement p = placement_of(rdram, tex, asset);
        // The first texture sets the box; starting from zeros would stretch it to include the
        // sprite's centre. Top is the largest y and bottom the smallest. Two 16-wide textures at
        // x0 -16 and 0 give left -16, right 16 and width 32.
        if (t == first) {
            left = p.x0, right = p.x0 + p.w, top = p.y0, bottom = p.y0 - p.h;
        } else {
            left = std::min(left, p.x0);
            right = std::max(right, p.x0 + p.w);
            top = std::max(top, p.y0);
            bottom = std::min(bottom, p.y0 - p.h);
        }
        recomp::call(tex_free, rdram, ctx, tex);
    }
    write_s32(rdram, width, right - left);
    write_s32(rdram, height, top - bottom);
    write_s32(rdram, size, bytes);
}

// (texture id) -> 1 when a sprite uses the 2D texture; the map of uses is built once.
RECOMP_FUNC void func_8007C660(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8007C660", game::vram::func_8007C660);
    const int32_t id = arg<int32_t>(ctx, 0);
    const int32_t textures = read_s32(rdram, tex_count_2d);
    // Ids with the 3D bit are answered without building the map, which covers 2D textures only.
    if ((id & static_cast<int32_t>(tex_3d_bit)) != 0 || textures <= 0) {
        set_result(ctx, 0);
        return;
    }
    uint32_t map = read_u32(rdram, sprite_texture_map);
    // The first 2D query loads the asset of each sprite in turn, replacing what the asset buffer
    // held. The map, one byte per 2D texture, is then kept, and later calls only look up a byte.
    if (map == 0) {
        map = recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, textures, sprite_block_tag);
        write_u32(rdram, sprite_texture_map, map);
        for (int32_t i = 0; i < textures; ++i) {
            write_u8(rdram, map + static_cast<uint32_t>(i), 0);
        }
        const int32_t sprites = read_s32(rdram, sprite_count);
        for (int32_t s = 0; s < sprites; ++s) {
            SpriteAsset asset;
            // A refused asset marks nothing, and the scan goes on with the next sprite.
            if (!load_asset(rdram, ctx, s, asset)) {
                continue;
            }
            for (int32_t t = 0; t < asset.textures; ++t) {
                const int32_t used = asset.first_texture + t;
                // The first texture number comes from the asset and may be negative or run past
                // the 2D count, so this keeps the write inside the map.
                if (used >= 0 && used < textures) {
                    write_u8(rdram, map + static_cast<uint32_t>(used), 1);
                }
            }
        }
    }
    // Ids beyond the map are used by no sprite.
    set_result(ctx, id >= 0 && id < textures ? int32_t{read_u8(rdram, map + static_cast<uint32_t>(id))} : 0);
}
