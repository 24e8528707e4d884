// What the texture and sprite caches share: their arrays of (id, record) entries,
// the offset tables they count, and the choice of a slot for a new record.
#pragma once

#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

namespace game::caches {

namespace entry = game::records::cache_entry;

constexpr uint32_t table_end = 0xFFFFFFFF;
constexpr int32_t free_id = -1;
constexpr uint32_t freed = 0xFFFFFFFF;

// One cache: the word holding its array's address, the word counting its entries in
// use (free slots included) and the number of entries it may use.
struct Cache {
    uint32_t array;
    uint32_t used;
    int32_t capacity;

    uint32_t slot(const uint8_t* rdram, int32_t i) const {
        return recomp::read_u32(rdram, array) + entry::size * static_cast<uint32_t>(i);
    }
    int32_t in_use(const uint8_t* rdram) const { return recomp::read_s32(rdram, used); }

    // The slot holding this id, or -1.
    int32_t find_id(const uint8_t* rdram, int32_t id) const {
        const int32_t n = in_use(rdram);
        for (int32_t i = 0; i < n; ++i) {
            if (recomp::read_s32(rdram, slot(rdram, i) + entry::id) == id) {
                return i;
            }
        }
        return -1;
    }
    // The slot holding this record address, or -1.
    int32_t find_record(const uint8_t* rdram, uint32_t record) const {
        const int32_t n = in_use(rdram);
        for (int32_t i = 0; i < n; ++i) {
            if (recomp::read_u32(rdram, slot(rdram, i) + entry::record) == record) {
                return i;
            }
        }
        return -1;
    }
    // The highest-numbered free slot among those in use, else the next one while the
    // array has room; -1 when full.
    int32_t choose(const uint8_t* rdram) const {
        const int32_t n = in_use(rdram);
        for (int32_t i = n - 1; i >= 0; --i) {
            if (recomp::read_s32(rdram, slot(rdram, i) + entry::id) == free_id) {
                return i;
            }
        }
        return n < capacity ? n : -1;
    }
    // Stores the record in the slot; a slot at the end raises the count.
    void store(uint8_t* rdram, int32_t i, int32_t id, uint32_t record) const {
        if (i == in_use(rdram)) {
            recomp::write_s32(rdram, used, i + 1);
        }
        recomp::write_s32(rdram, slot(rdram, i) + entry::id, id);
        recomp::write_u32(rdram, slot(rdram, i) + entry::record, record);
    }
    void release(uint8_t* rdram, int32_t i) const {
        recomp::write_s32(rdram, slot(rdram, i) + entry::id, free_id);
        recomp::write_u32(rdram, slot(rdram, i) + entry::record, freed);
    }
    // The record of a slot, 0 when out of range or freed.
    uint32_t record_at(const uint8_t* rdram, int32_t i) const {
        if (i < 0 || i >= in_use(rdram)) {
            return 0;
        }
        const uint32_t record = recomp::read_u32(rdram, slot(rdram, i) + entry::record);
        return record == freed ? 0 : record;
    }
    // The id of a slot (-1 when free), -1 when out of range.
    int32_t id_at(const uint8_t* rdram, int32_t i) const {
        return i < 0 || i >= in_use(rdram) ? free_id : recomp::read_s32(rdram, slot(rdram, i) + entry::id);
    }
};

constexpr Cache texture_entries{game::data::tex_cache, game::data::tex_cache_count,
                                static_cast<int32_t>(game::data::tex_cache_capacity)};
// One entry of the array is never used: at most 99 sprites are cached.
constexpr Cache sprite_entries{game::data::sprite_cache, game::data::sprite_cache_count,
                               static_cast<int32_t>(game::data::sprite_cache_capacity) - 1};

// The entries of an offset table before its end word, less one; 0 without a table.
// The scan stays inside the section the table was loaded from.
inline int32_t count_entries(uint8_t* rdram, recomp_context* ctx, uint32_t table, int32_t section) {
    if (table == 0) {
        return 0;
    }
    const uint32_t words = recomp::call<uint32_t>(asset_table_size, rdram, ctx, section) / 4;
    uint32_t n = 0;
    while (n < words && recomp::read_u32(rdram, table + 4 * n) != table_end) {
        ++n;
    }
    return n == 0 ? 0 : static_cast<int32_t>(n) - 1;
}

} // namespace game::caches
