// Menu assets and images: the models, sprites, textures and scenery objects of the
// front-end screens, loaded and freed by small menu asset numbers through the ROM's
// table of kind codes, and the placement records of the menu images.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::arg;
using namespace game::data::menus;

namespace {

namespace image = game::records::menu_image;
namespace entry = game::records::level_object_entry;

// Ends the lists of s16 numbers that for_each_number walks, so -1 cannot be an asset or image
// number in a list.
constexpr int16_t list_end = -1;
// Ends the code table. kind_of would read this value as texture 0x3FFF, so the table cannot hold
// that one texture.
constexpr uint16_t code_end = 0xFFFF;

enum class AssetKind { texture, sprite, model, object };

// The top two bits of a code give its kind: 11 texture, 10 sprite, 01 object, 00 model. So 0xC012
// is a texture, 0x8012 a sprite, 0x4012 an object and 0x0012 a model. The texture test must come
// first, because a texture code also has bit 0x8000 set and would otherwise pass as a sprite.
AssetKind kind_of(uint16_t code) {
    if ((code & 0xC000) == 0xC000) {
        return AssetKind::texture;
    }
    if ((code & 0x8000) != 0) {
        return AssetKind::sprite;
    }
    return (code & 0x4000) != 0 ? AssetKind::object : AssetKind::model;
}

// Asset numbers the tables can hold: inside the table's count and the 128 pointer places.
// Others load and free nothing.
bool known_asset(const uint8_t* rdram, int32_t n) {
    // Both upper limits are needed: the count bounds reads of the code table, the places bound the
    // loaded flags and pointers. With 50 codes the last good number is 49; with 200 codes it is
    // 127.
    return n >= 0 && n < static_cast<int32_t>(menu_asset_places) && n < recomp::read_s16(rdram, menu_asset_count);
}

uint16_t code_of(const uint8_t* rdram, int32_t n) {
    // Codes are two bytes each. The table must be loaded and n must have passed known_asset, since
    // neither is checked here.
    return recomp::read_u16(rdram, recomp::read_u32(rdram, menu_asset_table) + 2 * static_cast<uint32_t>(n));
}

uint32_t load_by_kind(uint8_t* rdram, recomp_context* ctx, uint16_t code) {
    // The low 14 bits are the number within the kind. A model gets the whole code instead, which
    // is the same value because its top two bits are 0.
    const uint32_t id = code & 0x3FFFu;
    switch (kind_of(code)) {
    case AssetKind::texture:
        return recomp::call<uint32_t>(load_texture, rdram, ctx, id);
    case AssetKind::sprite:
        return recomp::call<uint32_t>(tex_load_sprite, rdram, ctx, id, 0);
    case AssetKind::model:
        return recomp::call<uint32_t>(object_model_init, rdram, ctx, uint32_t{code}, 0);
    case AssetKind::object: {
        // A spawn entry of its own on the stack: type, size 8, at (0, 0, 0).
        const recomp::StackFrame frame(ctx, entry::min_size);
        // The entry lives in this case's stack frame, so its address is good only during the
        // spawn_object call.
        const uint32_t at = frame.address(0);
        recomp::write_u8(rdram, at + entry::type_low, static_cast<uint8_t>(code));
        recomp::write_u8(rdram, at + entry::type_length, entry::min_size);
        recomp::write_s16(rdram, at + entry::x, 0);
        recomp::write_s16(rdram, at + entry::y, 0);
        recomp::write_s16(rdram, at + entry::z, 0);
        return recomp::call<uint32_t>(spawn_object, rdram, ctx, at, 0);
    }
    }
    // Not reached, as kind_of gives one of the four kinds above.
    return 0;
}

// The counterpart of load_by_kind. The pointer alone does not tell which routine must release it,
// so the code has to be the one the asset was loaded with.
void free_by_kind(uint8_t* rdram, recomp_context* ctx, uint16_t code, uint32_t asset) {
    switch (kind_of(code)) {
    case AssetKind::texture:
        // Freed at once, not after the pool's usual delay.
        recomp::call(mempool_free_timer, rdram, ctx, 0);
        recomp::call(tex_free, rdram, ctx, asset);
        // Puts the delay back to 2. Without this, later frees by other callers would also happen
        // at once.
        recomp::call(mempool_free_timer, rdram, ctx, 2);
        return;
    case AssetKind::sprite:
        recomp::call(sprite_free, rdram, ctx, asset);
        return;
    case AssetKind::model:
        recomp::call(free_3d_model, rdram, ctx, asset);
        return;
    case AssetKind::object:
        recomp::call(free_object, rdram, ctx, asset);
        return;
    }
}

// Calls the given function once per number, in list order: 3, 7, -1 gives calls with 3 and then 7.
// A list that starts with -1 calls nothing.
void for_each_number(uint8_t* rdram, recomp_context* ctx, uint32_t list, recomp_func_ptr each) {
    for (uint32_t at = list; recomp::read_s16(rdram, at) != list_end; at += 2) {
        recomp::call(each, rdram, ctx, int32_t{recomp::read_s16(rdram, at)});
    }
}

} // namespace

// Groups may overlap, because menu_asset_load skips numbers already loaded. There is no count of
// users per asset, though: freeing one group also frees what another group shares with it.
RECOMP_FUNC void menu_assetgroup_load(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_assetgroup_load", game::vram::menu_assetgroup_load);
    for_each_number(rdram, ctx, arg<uint32_t>(ctx, 0), menu_asset_load);
}

RECOMP_FUNC void menu_assetgroup_free(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_assetgroup_free", game::vram::menu_assetgroup_free);
    for_each_number(rdram, ctx, arg<uint32_t>(ctx, 0), menu_asset_free);
}

// Returns nothing to the caller; the loaded asset's address is left in menu_asset_ptrs at place n.
// The code table is loaded on demand, by the first call after menu_asset_free has released it.
RECOMP_FUNC void menu_asset_load(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_asset_load", game::vram::menu_asset_load);
    const int32_t n = arg<int32_t>(ctx, 0);
    if (recomp::read_u32(rdram, menu_asset_table) == 0) {
        const uint32_t table = recomp::call<uint32_t>(asset_table_load, rdram, ctx, menu_asset_section);
        recomp::write_u32(rdram, menu_asset_table, table);
        int16_t count = 0;
        // If the table did not load, the count stays 0, known_asset refuses all numbers, and the
        // next call tries the table again.
        if (table != 0) {
            // Codes 0x0005, 0x8003, 0xFFFF give a count of 2. The INT16_MAX limit keeps the signed
            // 16-bit counter from overflowing when no end code turns up.
            while (recomp::read_u16(rdram, table + 2 * static_cast<uint32_t>(count)) != code_end && count < INT16_MAX) {
                ++count;
            }
        }
        recomp::write_s16(rdram, menu_asset_count, count);
        // This total must match the number of set flags, so both start over together. The pointers
        // need no clearing, because menu_asset_free reads one only when its flag is set.
        recomp::write_s16(rdram, menu_assets_loaded, 0);
        // The loaded flags cover the pointer places only.
        for (int32_t k = 0; k < count && k < static_cast<int32_t>(menu_asset_places); ++k) {
            recomp::write_u8(rdram, menu_asset_loaded + static_cast<uint32_t>(k), 0);
        }
    }
    // The range test must stay first, since the flag may be read only for a known number. A second
    // load of the same number changes nothing and is not counted.
    if (!known_asset(rdram, n) || recomp::read_u8(rdram, menu_asset_loaded + static_cast<uint32_t>(n)) != 0) {
        return;
    }
    const uint32_t asset = load_by_kind(rdram, ctx, code_of(rdram, n));
    recomp::write_u32(rdram, menu_asset_ptrs + 4 * static_cast<uint32_t>(n), asset);
    // Set even when the loader returned 0. Such an asset is not tried again until menu_asset_free
    // has cleared its flag, which it does without calling free_by_kind.
    recomp::write_u8(rdram, menu_asset_loaded + static_cast<uint32_t>(n), 1);
    recomp::write_s16(rdram, menu_assets_loaded, static_cast<int16_t>(recomp::read_s16(rdram, menu_assets_loaded) + 1));
}

RECOMP_FUNC void menu_asset_free(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_asset_free", game::vram::menu_asset_free);
    const int32_t n = arg<int32_t>(ctx, 0);
    const auto index = static_cast<uint32_t>(n);
    if (recomp::read_u32(rdram, menu_asset_table) != 0 && known_asset(rdram, n) &&
        recomp::read_u8(rdram, menu_asset_loaded + index) != 0) {
        if (const uint32_t asset = recomp::read_u32(rdram, menu_asset_ptrs + 4 * index); asset != 0) {
            // Needs the code table, which is why the table is released only further down.
            free_by_kind(rdram, ctx, code_of(rdram, n), asset);
        }
        recomp::write_u32(rdram, menu_asset_ptrs + 4 * index, 0);
        recomp::write_u8(rdram, menu_asset_loaded + index, 0);
        recomp::write_s16(rdram, menu_assets_loaded,
                          static_cast<int16_t>(recomp::read_s16(rdram, menu_assets_loaded) - 1));
        recomp::call(gParticlePtrList_flush, rdram, ctx);
    }
    // Checked even when this call freed nothing. A call with an unknown or unloaded number
    // therefore still releases the images and the table if no asset is loaded.
    if (recomp::read_s16(rdram, menu_assets_loaded) == 0) {
        if (const uint32_t images = recomp::read_u32(rdram, menu_images); images != 0) {
            recomp::call(mempool_free, rdram, ctx, images);
            // A zero pointer makes menu_image_load allocate a new array. Changes made to the old
            // placement records are lost.
            recomp::write_u32(rdram, menu_images, 0);
        }
        if (const uint32_t table = recomp::read_u32(rdram, menu_asset_table); table != 0) {
            recomp::call(mempool_free, rdram, ctx, table);
            recomp::write_u32(rdram, menu_asset_table, 0);
            recomp::write_s16(rdram, menu_asset_count, 0);
        }
    }
}

RECOMP_FUNC void menu_imagegroup_load(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_imagegroup_load", game::vram::menu_imagegroup_load);
    for_each_number(rdram, ctx, arg<uint32_t>(ctx, 0), menu_image_load);
}

// (image number 0-17); other numbers reset nothing.
RECOMP_FUNC void menu_image_load(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_image_load", game::vram::menu_image_load);
    const int32_t n = arg<int32_t>(ctx, 0);
    // The array is allocated on first use, before the number is checked, so a number out of range
    // can still cause the allocation.
    if (recomp::read_u32(rdram, menu_images) == 0) {
        recomp::write_u32(
            rdram, menu_images,
            recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, image::size * menu_image_count, menu_images_colour));
    }
    const uint32_t images = recomp::read_u32(rdram, menu_images);
    if (images == 0 || n < 0 || n >= static_cast<int32_t>(menu_image_count)) {
        return;
    }
    // The defaults and the working array use the same record layout and spacing, so one offset
    // serves both.
    const uint32_t from = menu_image_defaults + image::size * static_cast<uint32_t>(n);
    const uint32_t to = images + image::size * static_cast<uint32_t>(n);
    for (const uint32_t half : {image::rot_y, image::rot_x, image::rot_z, image::asset}) {
        recomp::write_u16(rdram, to + half, recomp::read_u16(rdram, from + half));
    }
    for (const uint32_t word : {image::x, image::y, image::z, image::scale}) {
        recomp::write_u32(rdram, to + word, recomp::read_u32(rdram, from + word));
    }
    recomp::write_u16(rdram, to + image::frame, recomp::read_u16(rdram, from + image::frame));
    for (const uint32_t random : {image::random_a, image::random_b, image::random_c}) {
        // The random bytes are drawn anew on each reset and not copied from the defaults. Only the
        // low byte of the result is kept: 0x1234 is stored as 0x34.
        recomp::write_u8(rdram, to + random,
                         static_cast<uint8_t>(recomp::call<uint32_t>(rand_range, rdram, ctx, 0, 65535)));
    }
    recomp::write_u8(rdram, to + image::anim_frame, recomp::read_u8(rdram, from + image::anim_frame));
}

// The image array is released with the last menu asset.
RECOMP_FUNC void menu_imagegroup_free(uint8_t*, recomp_context*) {
    const recomp::GameFunction tracked("menu_imagegroup_free", game::vram::menu_imagegroup_free);
}
