// Level object maps: a compressed list of spawn entries is inflated into one of two
// entry buffers that stay while the level runs (each object points at its own
// entry), every entry is spawned, and the checkpoint and path lists are rebuilt.
//
// A map is outside input: one whose inflated size would not fit its buffer with the
// inflate's slack is refused (the slot keeps its empty buffer), and the walk stops at
// an entry shorter than 8 bytes or one running past the bytes in use or the buffer.
#include <cstdint>
#include <cstdio>

#include "object_internal.h"

using recomp::arg;

namespace {

using namespace game::data;
using namespace game::objects;
namespace settings = game::records::settings;

constexpr uint32_t inflate_slack = 32;
constexpr uint32_t end_of_table = 0xFFFFFFFF;

// The silver-coin race flag from the level's progress word and the boss results.
uint8_t silver_coin_flag(uint8_t* rdram, recomp_context* ctx) {
    const uint32_t record = recomp::call<uint32_t>(get_settings, rdram, ctx);
    if (record == 0) {
        return 0;
    }
    const uint32_t progress = word(rdram, record + settings::progress);
    const uint32_t w = progress == 0 ? 0 : word(rdram, progress + 4 * recomp::read_u8(rdram, record + settings::level));
    uint32_t flag = 0;
    if ((w & 4) == 0) {
        const uint32_t marks = recomp::read_u16(rdram, record + settings::boss_results) | 0x0820;
        flag = (marks >> (recomp::read_u8(rdram, record + settings::world) & 31)) & 1;
    }
    if ((w & 2) == 0 || recomp::call<int32_t>(is_in_tracks_mode, rdram, ctx) != 0 ||
        recomp::call<int32_t>(level_type, rdram, ctx) != 0) {
        flag = 0;
    }
    return static_cast<uint8_t>(flag);
}

// Inflates map `map_id` into the buffer; false when the map is empty or refused.
bool load_map(uint8_t* rdram, recomp_context* ctx, uint32_t buffer, int32_t map_id) {
    const uint32_t offsets = recomp::call<uint32_t>(asset_table_load, rdram, ctx, object_map_offsets_section);
    const int32_t words =
        static_cast<int32_t>(recomp::call<uint32_t>(asset_table_size, rdram, ctx, object_map_offsets_section) / 4);
    int32_t terminator = 0;
    while (terminator < words && word(rdram, offsets + 4 * static_cast<uint32_t>(terminator)) != end_of_table) {
        ++terminator;
    }
    if (map_id < 0 || map_id >= terminator - 1) {
        map_id = 0;
    }
    const uint32_t start = word(rdram, offsets + 4 * static_cast<uint32_t>(map_id));
    const uint32_t end = terminator >= 2 ? word(rdram, offsets + 4 * static_cast<uint32_t>(map_id) + 4) : start;
    recomp::call(mempool_free, rdram, ctx, offsets);
    if (start == end) {
        return false;
    }
    if (end < start) {
        std::fprintf(stderr, "[Objects] object map %d refused: its offsets run backwards\n", map_id);
        return false;
    }
    const uint32_t inflated = recomp::call<uint32_t>(gzip_size_uncompressed, rdram, ctx, object_maps_section, start);
    const uint32_t stored = end - start;
    const game::inflate::InPlace asset{.inflated = inflated, .stored = stored, .room = inflate_slack};
    const uint32_t request = asset.block_size();
    if (request == 0 || request > object_map_buffer_size || stored < gzip_header_size) {
        std::fprintf(stderr, "[Objects] object map %d refused: it does not fit its buffer\n", map_id);
        return false;
    }
    if (!asset.load(rdram, ctx, object_maps_section, start, buffer)) {
        std::fprintf(stderr, "[Objects] object map %d refused: it does not load or inflate\n", map_id);
        return false;
    }
    return true;
}

} // namespace

// (map id, slot 0 or 1): spawns the objects of a level's object map.
RECOMP_FUNC void track_spawn_objects(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("track_spawn_objects", game::vram::track_spawn_objects);
    const int32_t map_id = arg<int32_t>(ctx, 0);
    const uint32_t slot = arg<uint32_t>(ctx, 1) & 1;
    recomp::write_u8(rdram, silver_coin_race, silver_coin_flag(rdram, ctx));
    recomp::write_u8(rdram, object_map_cleared_byte, 0);

    const uint32_t buffer = recomp::call<uint32_t>(
        mempool_alloc_safe, rdram, ctx, static_cast<int32_t>(object_map_buffer_size), object_buffer_colour_tag);
    const uint32_t cursor = object_map_cursors + 4 * slot;
    const uint32_t used = object_map_used + 4 * slot;
    recomp::write_u32(rdram, object_map_buffers + 4 * slot, buffer);
    recomp::write_u32(rdram, cursor, buffer + object_map_header_size);
    recomp::write_s32(rdram, used, 0);
    recomp::write_s32(rdram, object_map_ids + 4 * slot, map_id);
    if (!load_map(rdram, ctx, buffer, map_id)) {
        return;
    }
    recomp::write_u32(rdram, cursor, buffer + object_map_header_size);
    recomp::write_s32(rdram, used, recomp::read_s32(rdram, buffer));
    recomp::write_u32(rdram, object_map_latest, slot);

    // Initialisers may edit the buffer, so the bytes in use are read before each step.
    const uint32_t buffer_end = buffer + object_map_buffer_size;
    for (int64_t total = 0; total < recomp::read_s32(rdram, used);) {
        const uint32_t at = word(rdram, cursor);
        if (at < buffer || uint64_t{at} + entry_fields::min_size > buffer_end) {
            break;
        }
        const uint32_t length = recomp::read_u8(rdram, at + entry_fields::type_length) & entry_fields::length_mask;
        if (length < entry_fields::min_size || total + length > recomp::read_s32(rdram, used) ||
            uint64_t{at} + length > buffer_end) {
            std::fprintf(stderr, "[Objects] object map walk stopped at an entry of %u bytes\n", length);
            break;
        }
        recomp::call(spawn_object, rdram, ctx, at, 1);
        recomp::write_u32(rdram, cursor, word(rdram, cursor) + length);
        total += length;
    }
    recomp::write_u32(rdram, cursor, buffer + object_map_header_size);
    recomp::write_s32(rdram, solid_object_count, 0);
    recomp::write_s32(rdram, object_map_spawned, 1);
    if (recomp::read_s32(rdram, path_update_flag) == 0) {
        recomp::call(gParticlePtrList_flush, rdram, ctx);
        recomp::call(checkpoint_update_all, rdram, ctx);
        recomp::call(spectate_update, rdram, ctx);
        recomp::call(func_8001E93C, rdram, ctx);
    }
    recomp::write_s32(rdram, path_update_flag, 1);
}
