// The level tables built once at start-up from the level headers and names, and the
// queries the menus, the save code and the game flow make about any level.
//
// The offset tables of the headers and the names are ROM data that mods patch: each
// must end in its terminator inside its section, ascend, stay inside the section it
// indexes and name at least one level; otherwise start-up cannot go on and ends with
// a fatal report naming the section.
#include <cstdint>
#include <cstdio>
#include <string>

#include "flow_internal.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::set_result;
using namespace game::data::flow;

namespace {

namespace entry = game::records::level_table_entry;
namespace header = game::records::level_header;

constexpr uint32_t table_end = 0xFFFFFFFF;
// Answer of func_8006ABB4 for a level outside the table.
constexpr int32_t default_level_value = 3600;
// In a search this stands for every world. The same -1 can also be the world stored in an entry,
// which leveltable_world_level_count compares literally.
constexpr int32_t any_world = -1;
constexpr int32_t languages = 4;

// The number of levels the name table names (the console keeps no count of it).
int32_t named_levels = 0;

int32_t level_total(const uint8_t* rdram) { return recomp::read_s32(rdram, level_table_count); }

// Entry address of a level inside 0..count-1 (from `first`), or 0.
uint32_t entry_of(const uint8_t* rdram, int32_t level, int32_t first = 0) {
    // Address 0 serves as the answer for no such entry, so callers test it before adding a field
    // offset. With first = 1 level 0 is refused as well.
    if (level < first || level >= level_total(rdram)) {
        return 0;
    }
    return recomp::read_u32(rdram, level_table) + entry::size * static_cast<uint32_t>(level);
}

// Does not return, so the checks in checked_entries can go on as if each earlier one had passed.
[[noreturn]] void damaged_table(int32_t section, const char* why) {
    game::damaged_game_data("The level table in section " + std::to_string(section) + " could not be read: " + why);
}

// The number of entries of a loaded offset table (offsets before the terminator,
// minus the end offset), after checking it against its own and its data's sections.
int32_t checked_entries(uint8_t* rdram, recomp_context* ctx, uint32_t table, int32_t table_section,
                        int32_t data_section) {
    if (table == 0) {
        damaged_table(table_section, "the section is missing");
    }
    // Sizes are in bytes and offsets are 32-bit words; a remainder of fewer than four bytes is not
    // read.
    const uint32_t words = recomp::call<uint32_t>(asset_table_size, rdram, ctx, table_section) / 4;
    const uint32_t data_size = recomp::call<uint32_t>(asset_table_size, rdram, ctx, data_section);
    uint32_t offsets = 0;
    while (offsets < words && recomp::read_u32(rdram, table + 4 * offsets) != table_end) {
        ++offsets;
    }
    // The loop stopped at the section's end and not at a terminator.
    if (offsets == words) {
        damaged_table(table_section, "no terminator");
    }
    // One level needs two offsets, its start and its end.
    if (offsets < 2) {
        damaged_table(table_section, "no level");
    }
    for (uint32_t i = 0; i + 1 < offsets; ++i) {
        // Equal neighbours pass here, although they describe an empty entry. load_header refuses
        // such a header later and takes level 0.
        if (recomp::read_u32(rdram, table + 4 * i) > recomp::read_u32(rdram, table + 4 * i + 4)) {
            damaged_table(table_section, "offsets out of order");
        }
    }
    // The offsets are known to ascend by now, so testing the last one covers those before it.
    if (recomp::read_u32(rdram, table + 4 * (offsets - 1)) > data_size) {
        damaged_table(table_section, "offsets past the end of their data");
    }
    // Offsets 0, 0x100, 0x230 and the terminator are three offsets, which makes two entries.
    return static_cast<int32_t>(offsets) - 1;
}

uint32_t alloc(uint8_t* rdram, recomp_context* ctx, uint32_t size) {
    return recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, size, level_table_colour);
}

// Whether an entry matches a search's type and world.
bool matches(const uint8_t* rdram, uint32_t e, int32_t type, int32_t world) {
    const int32_t entry_type = recomp::read_s8(rdram, e + entry::type);
    const int32_t entry_world = recomp::read_s8(rdram, e + entry::world);
    const bool world_ok = world == any_world || entry_world == world;
    // Asking for the bit itself matches every type that contains it, so the different challenge
    // types are found with one search.
    if (type == challenge_type_bit) {
        return (entry_type & challenge_type_bit) != 0 && world_ok;
    }
    // Type -1 has two meanings. With a world given it accepts each level of that world, whatever
    // its type; with world -1 as well it accepts just the entries whose own type is -1.
    if (type == -1) {
        return world != any_world ? entry_world == world : entry_type == -1;
    }
    return entry_type == type && world_ok;
}

} // namespace

// Must run before the other functions here, which read the tables it leaves behind. One pass over
// the headers fills the entries and finds the highest world; a second pass over the entries fills
// the hub list, whose size depends on that world. The names follow, with the same checks on their
// own offset table.
RECOMP_FUNC void level_global_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("level_global_init", game::vram::level_global_init);
    // One buffer serves for each header in turn. The fields needed later are copied into the
    // level's entry, so the buffer can be freed at the end of the passes.
    const uint32_t buffer = alloc(rdram, ctx, header::size);
    const uint32_t offsets = recomp::call<uint32_t>(asset_table_load, rdram, ctx, level_offsets_section);
    recomp::write_u32(rdram, level_asset_table, offsets);
    for (uint32_t t = 0; t < level_type_slots; ++t) {
        recomp::write_s32(rdram, level_type_counts + 4 * t, 0);
    }
    const int32_t levels = checked_entries(rdram, ctx, offsets, level_offsets_section, level_headers_section);
    // Stored after the check, because load_header and entry_of use it as the bound for level
    // numbers.
    recomp::write_s32(rdram, level_table_count, levels);
    const uint32_t table = alloc(rdram, ctx, entry::size * static_cast<uint32_t>(levels));
    recomp::write_u32(rdram, level_table, table);
    int32_t highest_world = -1;
    for (int32_t i = 0; i < levels; ++i) {
        recomp::call(asset_load, rdram, ctx, level_headers_section, buffer,
                     recomp::read_u32(rdram, offsets + 4 * static_cast<uint32_t>(i)), header::size);
        const int8_t world = recomp::read_s8(rdram, buffer + header::world);
        const int8_t type = recomp::read_s8(rdram, buffer + header::race_type);
        // Starts from -1, so levels with world -1 do not raise it. A highest world of 5 gives six
        // worlds, 0 to 5.
        if (world > highest_world) {
            highest_world = world;
        }
        // A type outside the slots keeps its entry but is counted nowhere, which protects the
        // memory around the counters.
        if (type >= 0 && type < static_cast<int32_t>(level_type_slots)) {
            const uint32_t count = level_type_counts + 4 * static_cast<uint32_t>(type);
            recomp::write_s32(rdram, count, recomp::read_s32(rdram, count) + 1);
        }
        const uint32_t e = table + entry::size * static_cast<uint32_t>(i);
        recomp::write_s8(rdram, e + entry::world, world);
        recomp::write_s8(rdram, e + entry::type, type);
        const uint8_t allowed = recomp::read_u8(rdram, buffer + header::allowed_vehicles);
        const uint8_t vehicle = recomp::read_u8(rdram, buffer + header::vehicle);
        // Two values share a byte: the allowed vehicles in the upper four bits and the default
        // vehicle in the lower four. Allowed 0x7 with vehicle 1 gives 0x71; higher bits of either
        // value are dropped.
        recomp::write_u8(rdram, e + entry::vehicles, static_cast<uint8_t>(allowed << 4 | (vehicle & 0xF)));
        recomp::write_u8(rdram, e + entry::valid, 1);
        recomp::write_s16(rdram, e + entry::value, recomp::read_s16(rdram, buffer + header::table_value));
    }
    const int32_t worlds = highest_world + 1;
    recomp::write_s32(rdram, world_table_count, worlds);
    const uint32_t hubs = alloc(rdram, ctx, static_cast<uint32_t>(worlds));
    recomp::write_u32(rdram, world_hub_levels, hubs);
    // A world without a hub level keeps -1.
    for (int32_t w = 0; w < worlds; ++w) {
        recomp::write_s8(rdram, hubs + static_cast<uint32_t>(w), -1);
    }
    for (int32_t i = 0; i < levels; ++i) {
        const uint32_t e = table + entry::size * static_cast<uint32_t>(i);
        const int8_t world = recomp::read_s8(rdram, e + entry::world);
        // A hub of a negative world has no slot to record it in.
        if (recomp::read_s8(rdram, e + entry::type) == hub_level_type && world >= 0) {
            // If a world has several hub levels, the one with the highest number stays, as each
            // later one overwrites the slot.
            recomp::write_s8(rdram, hubs + static_cast<uint32_t>(world), static_cast<int8_t>(i));
        }
    }
    recomp::call(mempool_free, rdram, ctx, offsets);
    recomp::call(mempool_free, rdram, ctx, buffer);

    const uint32_t names = recomp::call<uint32_t>(asset_table_load, rdram, ctx, level_name_offsets_section);
    recomp::write_u32(rdram, level_asset_table, names);
    const int32_t named = checked_entries(rdram, ctx, names, level_name_offsets_section, level_names_section);
    // Kept apart from the level count because the name table can be shorter; level_name checks
    // both.
    named_levels = named;
    // The pointer list and the name block are not freed here, since level_name reads them for any
    // later request. The offset table is freed once the pointers are built.
    const uint32_t pointers = alloc(rdram, ctx, 4 * static_cast<uint32_t>(named));
    recomp::write_u32(rdram, level_name_ptrs, pointers);
    const uint32_t first = recomp::read_u32(rdram, names);
    const uint32_t last = recomp::read_u32(rdram, names + 4 * static_cast<uint32_t>(named));
    const uint32_t blob = alloc(rdram, ctx, last - first);
    recomp::write_u32(rdram, level_names_blob, blob);
    recomp::call(asset_load, rdram, ctx, level_names_section, blob, 0, last - first);
    for (int32_t i = 0; i < named; ++i) {
        recomp::write_u32(rdram, pointers + 4 * static_cast<uint32_t>(i),
                          blob + recomp::read_u32(rdram, names + 4 * static_cast<uint32_t>(i)));
    }
    recomp::call(mempool_free, rdram, ctx, names);
}

RECOMP_FUNC void level_count(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("level_count", game::vram::level_count);
    // Both results go to addresses passed by the caller: first the number of levels, then the
    // number of worlds.
    recomp::write_s32(rdram, arg<uint32_t>(ctx, 0), level_total(rdram));
    recomp::write_s32(rdram, arg<uint32_t>(ctx, 1), recomp::read_s32(rdram, world_table_count));
}

RECOMP_FUNC void level_header_count(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("level_header_count", game::vram::level_header_count);
    // Gives the number of the last level and not the count, cut to eight bits: 50 levels give 49.
    set_result(ctx, static_cast<uint32_t>(level_total(rdram) - 1) & 0xFF);
}

RECOMP_FUNC void leveltable_world(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("leveltable_world", game::vram::leveltable_world);
    const uint32_t e = entry_of(rdram, arg<int32_t>(ctx, 0));
    // A level outside the table is reported as world 0, so the answer alone cannot tell it from a
    // real level of that world. leveltable_type answers -1 instead.
    set_result(ctx, e == 0 ? 0 : int32_t{recomp::read_s8(rdram, e + entry::world)});
}

RECOMP_FUNC void leveltable_type(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("leveltable_type", game::vram::leveltable_type);
    const uint32_t e = entry_of(rdram, arg<int32_t>(ctx, 0));
    set_result(ctx, e == 0 ? -1 : int32_t{recomp::read_s8(rdram, e + entry::type)});
}

// Level 0 counts as outside the table for both vehicle queries.
RECOMP_FUNC void leveltable_vehicle_default(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("leveltable_vehicle_default", game::vram::leveltable_vehicle_default);
    const uint32_t e = entry_of(rdram, arg<int32_t>(ctx, 0), 1);
    set_result(ctx, e == 0 ? 0u : uint32_t{recomp::read_u8(rdram, e + entry::vehicles)} & 0xF);
}

RECOMP_FUNC void leveltable_vehicle_usable(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("leveltable_vehicle_usable", game::vram::leveltable_vehicle_usable);
    const uint32_t e = entry_of(rdram, arg<int32_t>(ctx, 0), 1);
    const uint32_t vehicles = e == 0 ? 0u : recomp::read_u8(rdram, e + entry::vehicles);
    // The result is a set of bits, one per vehicle. An entry of 0x71 gives 7; a level outside the
    // table, or an entry whose whole byte is 0, gives 1.
    set_result(ctx, vehicles == 0 ? 1u : vehicles >> 4);
}

RECOMP_FUNC void func_8006ABB4(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8006ABB4", game::vram::func_8006ABB4);
    const uint32_t e = entry_of(rdram, arg<int32_t>(ctx, 0));
    set_result(ctx, e == 0 ? default_level_value : int32_t{recomp::read_s16(rdram, e + entry::value)});
}

RECOMP_FUNC void leveltable_non_challenge_count(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("leveltable_non_challenge_count", game::vram::leveltable_non_challenge_count);
    // Just the low byte of the argument counts, with its sign: 0xFF becomes -1 and gives 0.
    const int32_t type = static_cast<int8_t>(arg<uint32_t>(ctx, 0));
    set_result(ctx, type < 0 || type >= static_cast<int32_t>(level_type_slots)
                        ? 0
                        : recomp::read_s32(rdram, level_type_counts + 4 * static_cast<uint32_t>(type)));
}

RECOMP_FUNC void leveltable_world_level_count(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("leveltable_world_level_count", game::vram::leveltable_world_level_count);
    const int32_t world = static_cast<int8_t>(arg<uint32_t>(ctx, 0));
    int32_t count = 0;
    for (int32_t i = 0; i < level_total(rdram); ++i) {
        // i stays below the level count, so entry_of cannot answer 0 here and the result needs no
        // test.
        count += recomp::read_s8(rdram, entry_of(rdram, i) + entry::world) == world ? 1 : 0;
    }
    set_result(ctx, count);
}

RECOMP_FUNC void search_level_properties_forwards(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("search_level_properties_forwards",
                                       game::vram::search_level_properties_forwards);
    // The search starts after this level, so a caller walks through the matches by passing back
    // the last result. A negative value starts at level 0, which also means that passing back the
    // final -1 begins again.
    const int32_t after = arg<int32_t>(ctx, 0);
    // Type and world are narrowed to signed bytes, so that 0xFF from a caller working with bytes
    // is understood as -1, the value matches treats specially.
    const int32_t type = static_cast<int8_t>(arg<uint32_t>(ctx, 1));
    const int32_t world = static_cast<int8_t>(arg<uint32_t>(ctx, 2));
    for (int32_t i = after < 0 ? 0 : after + 1; i < level_total(rdram); ++i) {
        if (matches(rdram, entry_of(rdram, i), type, world)) {
            set_result(ctx, i);
            return;
        }
    }
    set_result(ctx, -1);
}

RECOMP_FUNC void search_level_properties_backwards(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("search_level_properties_backwards",
                                       game::vram::search_level_properties_backwards);
    const int32_t below = arg<int32_t>(ctx, 0);
    const int32_t type = static_cast<int8_t>(arg<uint32_t>(ctx, 1));
    const int32_t world = static_cast<int8_t>(arg<uint32_t>(ctx, 2));
    const int32_t count = level_total(rdram);
    // The starting level itself is excluded. With 50 levels, below = 10 starts at 9 and below = 80
    // is lowered to start at 49; with below = 0 the loop does not run and the answer is -1.
    for (int32_t i = (below > count ? count : below) - 1; i >= 0; --i) {
        if (matches(rdram, entry_of(rdram, i), type, world)) {
            set_result(ctx, i);
            return;
        }
    }
    set_result(ctx, -1);
}

RECOMP_FUNC void level_world_id(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("level_world_id", game::vram::level_world_id);
    int32_t world = arg<int32_t>(ctx, 0);
    // A world outside the table is answered with the level of world 0.
    if (world < 0 || world >= recomp::read_s32(rdram, world_table_count)) {
        world = 0;
    }
    // The level comes from the misc asset's signed bytes, not from the hub list that
    // level_global_init builds out of the headers.
    const uint32_t hubs = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, world_hub_asset);
    set_result(ctx, int32_t{recomp::read_s8(rdram, hubs + static_cast<uint32_t>(world))});
}

// The name in the current language: its block holds one string per language 0-3;
// any other language gives the first. A level past the names has none (0).
RECOMP_FUNC void level_name(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("level_name", game::vram::level_name);
    const int32_t level = arg<int32_t>(ctx, 0);
    if (level < 0 || level >= level_total(rdram)) {
        set_result(ctx, 0);
        return;
    }
    if (level >= named_levels) {
        set_result(ctx, 0);
        return;
    }
    const int32_t language = recomp::call<int32_t>(get_language, rdram, ctx);
    uint32_t name =
        recomp::read_u32(rdram, recomp::read_u32(rdram, level_name_ptrs) + 4 * static_cast<uint32_t>(level));
    // The strings of a block follow each other, each ended by a zero byte. Language 2 skips two
    // strings and leaves name at the start of the third. The range test ends the scan if a missing
    // zero would lead it out of console memory.
    for (int32_t skip = language >= 0 && language < languages ? language : 0; skip > 0; --skip) {
        while (recomp::console_range_valid(name, 1) && recomp::read_u8(rdram, name) != 0) {
            ++name;
        }
        ++name;
    }
    set_result(ctx, name);
}
