// The object pools and the object list: the pool, the list and the fixed buffers of
// the object system made once at start-up, their empty state, the accessors of the
// list and the object-type table, the 16-slot object table, and the descrambling of
// the magic-code table among the misc assets.
//
// The asset tables read here come from the ROM, which mods patch: scans stop at the
// end of their table, and the magic-code table is descrambled only when it lies
// inside the misc data.
#include <array>
#include <cstdint>
#include <cstdio>

#include "object_internal.h"
#include "recomp/mips.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::data;
using namespace game::objects;

// The all-ones word that closes the offset tables. The object-type table is not scanned for it;
// its end is found by skipping trailing zero entries.
constexpr uint32_t end_of_table = 0xFFFFFFFF;

// Entry b names the stored bit that supplies bit b of a restored word. It starts as the identity,
// so decrypt_magic_codes leaves every word unchanged until set_magic_code_permutation replaces it.
std::array<uint8_t, 32> magic_code_permutation = [] {
    std::array<uint8_t, 32> identity{};
    for (uint8_t i = 0; i < identity.size(); ++i) {
        identity[i] = i;
    }
    return identity;
}();

// `global` is the console address of the pointer word that receives the block's address, not the
// block itself. The address is also returned so a caller can fill the block at once; nothing is
// cleared here.
uint32_t alloc_buffer(uint8_t* rdram, recomp_context* ctx, uint32_t global, int32_t size, uint32_t tag) {
    const uint32_t block = recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, size, tag);
    recomp::write_u32(rdram, global, block);
    return block;
}

// The index of the first end marker of a word table at `table` of `words` words,
// from `from` on; `words` when there is none.
int32_t end_index(const uint8_t* rdram, uint32_t table, int32_t from, int32_t words) {
    int32_t i = from;
    // The bound is tested before the read, so a table without a marker is never read past its last
    // word.
    while (i < words && word(rdram, table + 4 * static_cast<uint32_t>(i)) != end_of_table) {
        ++i;
    }
    return i;
}

// The section size is in bytes; the division drops a trailing part word, so the scans look at
// whole words only.
int32_t table_words(uint8_t* rdram, recomp_context* ctx, int32_t section) {
    return static_cast<int32_t>(recomp::call<uint32_t>(asset_table_size, rdram, ctx, section) / 4);
}

// The misc asset 65 holds the magic codes; descrambled only when the offset table
// names it and it lies inside the misc data.
void descramble_magic_codes(uint8_t* rdram, recomp_context* ctx, int32_t misc_terminator) {
    // An asset runs from its own offset to the next one, so both entries must lie before the
    // marker: for asset 65, entries 65 and 66 are read and the marker's index must be at least 67.
    if (static_cast<int32_t>(magic_code_asset) + 1 >= misc_terminator) {
        return;
    }
    const uint32_t offsets = word(rdram, misc_offsets);
    const uint32_t first = word(rdram, offsets + 4 * magic_code_asset);
    const uint32_t last = word(rdram, offsets + 4 * (magic_code_asset + 1));
    const uint64_t data_size = recomp::call<uint32_t>(asset_table_size, rdram, ctx, misc_data_section);
    // Offsets count 4-byte words. The product is taken in 64 bits because an offset of 0x40000000
    // would wrap to 0 in 32 bits and pass the test. The first test keeps the length passed below
    // from wrapping when the offsets run backwards.
    if (last < first || 4 * uint64_t{last} > data_size) {
        std::fprintf(stderr, "[Objects] magic-code table outside the misc data: left as stored\n");
        return;
    }
    // Start and length are both turned into bytes here; decrypt_magic_codes divides the length
    // back into words. The table is rewritten in place, so this belongs once after each load of
    // the misc data: a second pass would permute the bits again.
    recomp::call(decrypt_magic_codes, rdram, ctx, word(rdram, misc_data) + 4 * first, 4 * (last - first));
}

} // namespace

// Copies the table for later decrypt_magic_codes calls only; words already restored are not
// touched. To affect the magic-code table it has to be called before allocate_object_pools, which
// does the descrambling. The entries should be 0 to 31, each once, so that no stored bit is lost.
void game::objects::set_magic_code_permutation(const std::array<uint8_t, 32>& permutation) {
    magic_code_permutation = permutation;
}

// Makes the buffers first, then loads the type, header and misc tables, then makes the object
// list, and resets the state last. The addresses and counts are left in console globals, where the
// accessors below find them.
RECOMP_FUNC void allocate_object_pools(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("allocate_object_pools", game::vram::allocate_object_pools);
    recomp::call(set_world_shading, rdram, ctx, recomp::read_f32(rdram, world_shading_a),
                 recomp::read_f32(rdram, world_shading_b), 0, -8192, 0);
    recomp::write_u32(rdram, object_pool,
                      recomp::call<uint32_t>(mempool_new_sub, rdram, ctx, object_pool_size, object_pool_slots));

    // Sizes are in bytes, and clear_object_pointers relies on three of them: ai_path_nodes is 128
    // words (512), model_collision_records is 16 records of 64 (1024), and bridge_timers is one
    // byte per bridge. Change a size and its loop there together.
    constexpr std::array<std::pair<uint32_t, int32_t>, 11> buffers{{{pending_frees, 800},
                                                                    {solid_objects, 80},
                                                                    {animation_path_objects, 512},
                                                                    {checkpoint_nodes, 3600},
                                                                    {spectate_objects, 80},
                                                                    {racers_by_slot, 40},
                                                                    {racers_by_port, 40},
                                                                    {racers_by_position, 40},
                                                                    {ai_path_nodes, 512},
                                                                    {bridge_timers, 8},
                                                                    {model_collision_records, 1024}}};
    for (const auto& [global, size] : buffers) {
        alloc_buffer(rdram, ctx, global, size, object_buffer_colour_tag);
    }
    // The capacity lives outside console memory, so it has to be set again whenever the
    // pending_frees buffer is made anew.
    pending_capacity() = pending_free_capacity;

    // The highest object type with a header: the last non-zero entry of the table.
    const uint32_t types = recomp::call<uint32_t>(asset_table_load, rdram, ctx, object_types_section);
    recomp::write_u32(rdram, object_type_table, types);
    // Entries are 16-bit, so a 10-byte table has five and the scan starts at index 4. If every
    // entry is zero the result is -1, and obj_id_valid then refuses every type.
    int32_t highest =
        static_cast<int32_t>(recomp::call<uint32_t>(asset_table_size, rdram, ctx, object_types_section) / 2) - 1;
    while (highest >= 0 && recomp::read_s16(rdram, types + 2 * static_cast<uint32_t>(highest)) == 0) {
        --highest;
    }
    recomp::write_s32(rdram, highest_object_type, highest);

    alloc_buffer(rdram, ctx, spawn_scratch, static_cast<int32_t>(spawn_scratch_size), object_buffer_colour_tag);

    // n + 1 offsets before the end marker give n headers; a table that starts with
    // the marker gives -1.
    const uint32_t offsets = recomp::call<uint32_t>(asset_table_load, rdram, ctx, header_offsets_section);
    recomp::write_u32(rdram, header_offsets, offsets);
    const int32_t words = table_words(rdram, ctx, header_offsets_section);
    // For offsets 0, 40, 96 and the marker, end_index gives 3 and the count is 2, as the last
    // offset only closes the second header. The empty-table test comes first so that no word is
    // read from a table without any; the scan can start at 1 because entry 0 has just been
    // checked.
    const int32_t count =
        words == 0 || word(rdram, offsets) == end_of_table ? -1 : end_index(rdram, offsets, 1, words) - 1;
    recomp::write_s32(rdram, header_count, count);
    // Without headers the tables still get one entry, as a zero-sized block is a fault.
    const int32_t entries = count > 0 ? count : 1;
    alloc_buffer(rdram, ctx, header_pointers, 4 * entries, object_table_colour_tag);
    // One reference byte per header against four bytes per pointer, both sized from `entries`. The
    // bytes are zeroed below so that counting starts from none.
    const uint32_t references = alloc_buffer(rdram, ctx, header_references, entries, object_table_colour_tag);
    for (int32_t i = 0; i < entries; ++i) {
        recomp::write_u8(rdram, references + static_cast<uint32_t>(i), 0);
    }

    // The misc addresses go into their globals before descramble_magic_codes runs, because it
    // reads both back from there rather than taking them as arguments.
    recomp::write_u32(rdram, misc_data, recomp::call<uint32_t>(asset_table_load, rdram, ctx, misc_data_section));
    const uint32_t misc = recomp::call<uint32_t>(asset_table_load, rdram, ctx, misc_offsets_section);
    recomp::write_u32(rdram, misc_offsets, misc);
    const int32_t misc_terminator = end_index(rdram, misc, 0, table_words(rdram, ctx, misc_offsets_section));
    // Unlike header_count, this is the number of all offsets before the marker, the closing one
    // included. get_misc_asset checks its ids against it.
    recomp::write_s32(rdram, misc_count, misc_terminator);
    descramble_magic_codes(rdram, ctx, misc_terminator);

    // The capacity is in entries of one 4-byte address each; add_particle_to_entity_list refuses
    // to go beyond it.
    alloc_buffer(rdram, ctx, object_list, 4 * static_cast<int32_t>(object_list_capacity), object_buffer_colour_tag);
    recomp::write_u8(rdram, 0x8011B344, 0);
    recomp::write_u16(rdram, 0x8011B474, 0);
    recomp::write_f32(rdram, previous_update_rate, 2.0f);
    // This has to come after the buffer loop, since it writes through the ai_path_nodes,
    // bridge_timers and model_collision_records pointers stored there.
    recomp::call(clear_object_pointers, rdram, ctx);
}

// Returns the object system to its empty state by resetting counts, flags and a few buffers. It
// frees and allocates nothing, and old list entries stay in memory, merely out of reach once
// object_count is 0. The three buffers it writes through must already exist.
RECOMP_FUNC void clear_object_pointers(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("clear_object_pointers", game::vram::clear_object_pointers);
    using recomp::write_s32, recomp::write_u8, recomp::write_u16;
    write_u8(rdram, 0x8011B2A6, 1);
    write_s32(rdram, 0x8011B2DC, 0);
    write_s32(rdram, 0x8011B2E0, 0);
    write_s32(rdram, pending_free_count, 0);
    write_s32(rdram, solid_object_count, 0);
    write_s32(rdram, 0x8011B450, 0);
    write_s32(rdram, 0x8011B454, 0);
    write_s32(rdram, racer_count, 0);
    write_u16(rdram, 0x8011B3F8, 0);
    write_u8(rdram, 0x8011B2A1, 0);
    write_u8(rdram, 0x8011B2A2, 0);
    write_u8(rdram, 0x8011B2A3, 0);
    const uint32_t nodes = word(rdram, ai_path_nodes);
    for (uint32_t i = 0; i < 128; ++i) {
        write_s32(rdram, nodes + 4 * i, 0);
    }
    // A timer of 0 is one that has run out, so is_bridge_raised answers 0 until start_bridge_timer
    // is called.
    const uint32_t timers = word(rdram, bridge_timers);
    for (uint32_t i = 0; i < bridge_count; ++i) {
        write_u8(rdram, timers + i, 0);
    }
    // Only the first word of each 64-byte record is cleared; the other 60 bytes keep what they
    // held.
    const uint32_t records = word(rdram, model_collision_records);
    for (uint32_t i = 0; i < 16; ++i) {
        write_s32(rdram, records + 64 * i, 0);
    }
    write_s32(rdram, 0x8011B488, 255);
    write_s32(rdram, 0x8011B48C, 255);
    // The object count, the particle count and the two list indexes describe the same list, so
    // they are reset together; one left behind would refer to entries that are no longer listed.
    write_s32(rdram, object_count, 0);
    write_s32(rdram, first_object_index, 0);
    write_s32(rdram, particle_count_word, 0);
    write_s32(rdram, flush_word, 0);
    write_u8(rdram, 0x8011B354, 0);
    write_u16(rdram, cutscene_id_value, 0);
    write_u8(rdram, 0x8011B3FE, 1);
    write_u16(rdram, first_active_index, 0);
    write_u8(rdram, 0x8011B2C4, 0);
    write_u16(rdram, 0x8011B476, 0);
    write_s32(rdram, 0x8011B4E0, 0);
    write_u8(rdram, behaviour83_count, 0);
    write_u8(rdram, 0x8011B381, 1);
    write_u8(rdram, 0x8011B2D3, 0);
    write_u8(rdram, door_override, 0);
}

// Particles share the list and are returned like other objects. A result of 0 means an index
// outside the list or an empty entry, so callers must test for it before reading fields.
RECOMP_FUNC void get_object(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_object", game::vram::get_object);
    const int32_t index = arg<int32_t>(ctx, 0);
    set_result(ctx, index >= 0 && index < list_count(rdram) ? list_entry(rdram, index) : uint32_t{0});
}

// (first-object index address, count address) -> the list.
RECOMP_FUNC void objGetObjList(uint8_t* rdram, recomp_context* ctx) {
    // The address returned is that of entry 0, not of the first-object index, so a caller starting
    // there adds 4 times the index itself.
    const recomp::GameFunction tracked("objGetObjList", game::vram::objGetObjList);
    recomp::write_s32(rdram, arg<uint32_t>(ctx, 0), recomp::read_s32(rdram, first_object_index));
    recomp::write_s32(rdram, arg<uint32_t>(ctx, 1), list_count(rdram));
    set_result(ctx, list(rdram));
}

// Counts every list entry, particles included; particle_count gives the particles' share.
RECOMP_FUNC void obj_count(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_count", game::vram::obj_count);
    set_result(ctx, list_count(rdram));
}

// (count address) -> the racer objects in slot order; stores the racer count.
RECOMP_FUNC void get_racer_objects(uint8_t* rdram, recomp_context* ctx) {
    // The count is passed on as stored, not held to max_racers as racers_in_race does.
    const recomp::GameFunction tracked("get_racer_objects", game::vram::get_racer_objects);
    recomp::write_s32(rdram, arg<uint32_t>(ctx, 0), recomp::read_s32(rdram, racer_count));
    set_result(ctx, recomp::read_u32(rdram, racers_by_slot));
}

RECOMP_FUNC void particle_count(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("particle_count", game::vram::particle_count);
    set_result(ctx, recomp::read_s32(rdram, particle_count_word));
}

// A full list refuses the particle with a message; its owner keeps it unlisted.
RECOMP_FUNC void add_particle_to_entity_list(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("add_particle_to_entity_list", game::vram::add_particle_to_entity_list);
    const uint32_t particle = arg<uint32_t>(ctx, 0);
    const int32_t count = list_count(rdram);
    // Refusal comes before any write, so a refused particle gets no particle flag and neither
    // count moves.
    if (count >= static_cast<int32_t>(object_list_capacity)) {
        std::fprintf(stderr, "[Objects] object list full: particle 0x%08X not listed\n", particle);
        return;
    }
    // The flag is what is_particle tests; without it the object walks would take the particle for
    // an ordinary object and read object fields from it.
    recomp::write_u16(rdram, particle + obj::flags,
                      recomp::read_u16(rdram, particle + obj::flags) | obj::flag_particle);
    // Setting the top two bits and narrowing to 16 bits makes the id negative: header id 5 becomes
    // 0xC005, passed as -16379.
    recomp::call(
        func_800245B4, rdram, ctx,
        static_cast<int32_t>(static_cast<int16_t>(recomp::read_u16(rdram, particle + obj::header_id) | 0xC000)));
    // The count read at the start serves as the new entry's index, so the call above must not add
    // to or remove from the list.
    recomp::write_u32(rdram, list(rdram) + 4 * static_cast<uint32_t>(count), particle);
    recomp::write_s32(rdram, object_count, count + 1);
    recomp::write_s32(rdram, particle_count_word, recomp::read_s32(rdram, particle_count_word) + 1);
}

// This is the greatest index, not a number of types: a result of 9 means types 0 to 9, and -1
// means none.
RECOMP_FUNC void obj_table_ids(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_table_ids", game::vram::obj_table_ids);
    set_result(ctx, recomp::read_s32(rdram, highest_object_type));
}

// The range test guards the table read. The type's entry is a header id, which must be below the
// header count: with 10 headers, id 9 gives 1 and id 10 gives 0.
RECOMP_FUNC void obj_id_valid(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_id_valid", game::vram::obj_id_valid);
    const int32_t type = arg<int32_t>(ctx, 0);
    if (type < 0 || type > recomp::read_s32(rdram, highest_object_type)) {
        set_result(ctx, 0);
        return;
    }
    const int32_t id = recomp::read_s16(rdram, word(rdram, object_type_table) + 2 * static_cast<uint32_t>(type));
    set_result(ctx, id < header_total(rdram) ? 1 : 0);
}

// A slot holding 0 is an empty one, which is what the two claiming functions below test for.
RECOMP_FUNC void func_8000CBC0(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("func_8000CBC0", game::vram::func_8000CBC0);
    for (uint32_t i = 0; i < object_slot_count; ++i) {
        recomp::write_u32(rdram, object_slots + 4 * i, 0);
    }
}

// (object, index): the first object to claim a slot keeps it; indexes outside 0-15
// are refused.
RECOMP_FUNC void func_8000CBF0(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8000CBF0", game::vram::func_8000CBF0);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const int32_t index = arg<int32_t>(ctx, 1);
    if (index < 0 || index >= static_cast<int32_t>(object_slot_count)) {
        return;
    }
    const uint32_t slot = object_slots + 4 * static_cast<uint32_t>(index);
    if (word(rdram, slot) == 0) {
        recomp::write_u32(rdram, slot, object);
    }
}

// (object) -> the lowest empty slot, now holding the object, or -1.
RECOMP_FUNC void func_8000CC20(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8000CC20", game::vram::func_8000CC20);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    // The search does not look for the object itself, so passing the same object twice gives it
    // two slots.
    for (uint32_t i = 0; i < object_slot_count; ++i) {
        if (word(rdram, object_slots + 4 * i) == 0) {
            recomp::write_u32(rdram, object_slots + 4 * i, object);
            set_result(ctx, static_cast<int32_t>(i));
            return;
        }
    }
    set_result(ctx, -1);
}

// (table, length): restores each whole 4-byte group in place; a trailing part group
// is left as it is.
RECOMP_FUNC void decrypt_magic_codes(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("decrypt_magic_codes", game::vram::decrypt_magic_codes);
    const uint32_t table = arg<uint32_t>(ctx, 0);
    // The shift turns bytes into whole words, rounding down: a length of 10 gives 2 groups and
    // leaves 2 bytes. It keeps the sign, so a negative length gives a negative count and the loop
    // does not run.
    const int32_t groups = mips::sra32(arg<int32_t>(ctx, 1), 2);
    for (int32_t g = 0; g < groups; ++g) {
        const uint32_t at = table + 4 * static_cast<uint32_t>(g);
        const uint32_t stored = word(rdram, at);
        uint32_t plain = 0;
        for (uint32_t bit = 0; bit < 32; ++bit) {
            // Each result bit is fetched from the place the permutation names: if entry 0 is 5, a
            // stored 0x20 sets bit 0. The mask keeps the shift below 32, beyond which it would be
            // undefined.
            plain |= ((stored >> (magic_code_permutation[bit] & 31)) & 1u) << bit;
        }
        recomp::write_u32(rdram, at, plain);
    }
}
