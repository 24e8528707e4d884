// The live Settings record: its allocation and layout, and the resets of its racer
// entries, record times and progress.
#include <cstdint>

#include "flow_internal.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::set_result;
using namespace game::data::flow;

namespace {

using game::flow::Counts;
using game::flow::counts;

namespace settings = game::records::settings;
namespace racer = game::records::settings_racer;
namespace defaults = game::records::default_time_record;

// Allocates one block of game memory for the settings and hands out its address through
// settings_ptr. A fixed head in the block holds plain fields and pointers to the arrays behind it,
// which are sized by the level and world counts. calc_and_alloc_heap_for_settings has to run
// before the rest, because the resets reach the arrays only through those stored pointers.
// init_racer_headers and reset_save_data find the record through settings_ptr, while
// clear_lap_records and clear_game_progress work on the record they are given.
constexpr uint32_t racer_slots = 8;
constexpr uint32_t time_arrays = 12;
constexpr uint32_t vehicles = 3;
constexpr uint32_t race_byte_count = 4;
constexpr uint32_t racer_counters = 8;

// Gives the address of one 16-bit time. Each kind of time has three consecutive array pointers in
// the record, one per vehicle, so vehicle 2 uses the word at pointer_field + 8 and level 5 lies 10
// bytes into that array. No bounds are checked here.
uint32_t entry(const uint8_t* rdram, uint32_t record, uint32_t pointer_field, uint32_t vehicle, uint32_t level) {
    return recomp::read_u32(rdram, record + pointer_field + 4 * vehicle) + 2 * level;
}

} // namespace

RECOMP_FUNC void calc_and_alloc_heap_for_settings(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("calc_and_alloc_heap_for_settings",
                                       game::vram::calc_and_alloc_heap_for_settings);
    recomp::call(level_global_init, rdram, ctx);
    recomp::call(reset_character_id_slots, rdram, ctx);
    const Counts c = counts(rdram, ctx);
    const auto levels = static_cast<uint32_t>(c.levels);
    const auto worlds = static_cast<uint32_t>(c.worlds);
    // The arrays follow the head in falling element size, so the words come before the halfwords.
    // With 10 levels and 2 worlds, progress starts at head_size, balloons 40 bytes later and the
    // times 44 bytes after the head; twelve time arrays of 20 bytes bring the size to head_size +
    // 284.
    const uint32_t progress_offset = settings::head_size;
    const uint32_t balloons_offset = progress_offset + 4 * levels;
    const uint32_t times_offset = balloons_offset + 2 * worlds;
    const uint32_t size = times_offset + 2 * levels * time_arrays;
    const uint32_t block = recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, size, settings_colour);
    recomp::write_u32(rdram, settings_ptr, block);
    recomp::write_u32(rdram, block + settings::progress, block + progress_offset);
    recomp::write_u32(rdram, block + settings::balloons, block + balloons_offset);
    // Twelve arrays serve the four kinds of time used by clear_lap_records, with three vehicles
    // each. The stored pointers are absolute addresses in game memory, so the block can't be moved
    // without rewriting them.
    for (uint32_t k = 0; k < time_arrays; ++k) {
        recomp::write_u32(rdram, block + settings::time_records + 4 * k, block + times_offset + 2 * levels * k);
    }
    // Apart from the pointers, only challenges is set in the block. The array contents are left as
    // the allocator returned them until the clear functions or a load fill them.
    recomp::write_u16(rdram, block + settings::challenges, 0);
    recomp::write_u32(rdram, block + settings::race_return, race_return_record);
    recomp::write_u32(rdram, save_request, start_up_save_request);
}

RECOMP_FUNC void get_settings(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_settings", game::vram::get_settings);
    set_result(ctx, recomp::read_u32(rdram, settings_ptr));
}

// Starting places: slot i at i with two or more players; otherwise the grid runs
// backwards, two places shorter in a two-player adventure.
RECOMP_FUNC void init_racer_headers(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("init_racer_headers", game::vram::init_racer_headers);
    const uint32_t record = recomp::read_u32(rdram, settings_ptr);
    // The count is cut to a byte before it is stored and compared, so the stored value and the
    // choice of grid below agree.
    const auto players =
        static_cast<uint8_t>(recomp::call<uint32_t>(get_number_of_active_players, rdram, ctx));
    recomp::write_u8(rdram, record + settings::players, players);
    for (uint32_t i = 0; i < racer_slots; ++i) {
        const uint32_t e = record + settings::racers + racer::size * i;
        recomp::write_u8(rdram, e + racer::cleared_byte_a, 0);
        const auto character =
            static_cast<uint8_t>(recomp::call<uint32_t>(get_character_id_from_slot, rdram, ctx, i));
        recomp::write_u8(rdram, e + racer::character, character);
        uint32_t place = i;
        if (players < 2) {
            const bool two_player_adventure =
                recomp::call<int32_t>(is_in_two_player_adventure, rdram, ctx) != 0;
            // Slots 0 to 7 get places 7 down to 0. In a two-player adventure slots 0 to 5 get 5
            // down to 0, and the unsigned subtraction wraps for slots 6 and 7, whose stored bytes
            // are 0xFF and 0xFE.
            place = (two_player_adventure ? 5u : 7u) - i;
        }
        recomp::write_u8(rdram, e + racer::start_position, static_cast<uint8_t>(place));
        recomp::write_u8(rdram, e + racer::cleared_byte_b, 0);
        for (uint32_t k = 0; k < racer_counters; ++k) {
            recomp::write_u16(rdram, e + racer::counters + 2 * k, 0);
        }
    }
    for (uint32_t k = 0; k < race_byte_count; ++k) {
        recomp::write_u8(rdram, record + settings::race_bytes + k, 0);
    }
    recomp::write_u8(rdram, record + settings::world, 0);
    recomp::write_u8(rdram, record + settings::level, 0);
}

// Flags: bit 0 the best-lap halves, bit 1 the course halves, of every level and vehicle.
RECOMP_FUNC void clear_lap_records(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("clear_lap_records", game::vram::clear_lap_records);
    // Both arguments are taken out of ctx before the first call, since calls pass their own
    // arguments through the same ctx.
    const uint32_t record = arg<uint32_t>(ctx, 0);
    const uint32_t flags = arg<uint32_t>(ctx, 1);
    const auto levels = static_cast<uint32_t>(counts(rdram, ctx).levels);
    const uint32_t table = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, default_time_records_asset);
    for (uint32_t v = 0; v < vehicles; ++v) {
        for (uint32_t j = 0; j < levels; ++j) {
            const uint32_t e = table + defaults::level_size * j + defaults::vehicle_size * v;
            if ((flags & 1) != 0) {
                // The defaults table is ordered by level and then vehicle, while the record has a
                // separate array per vehicle. The halves are also stored in the opposite order: d3
                // and d2 feed the best lap, d1 and d0 the course time.
                recomp::write_u16(rdram, entry(rdram, record, settings::best_lap_first, v, j),
                                  recomp::read_u16(rdram, e + defaults::d3));
                recomp::write_u16(rdram, entry(rdram, record, settings::best_lap_second, v, j),
                                  recomp::read_u16(rdram, e + defaults::d2));
            }
            if ((flags & 2) != 0) {
                recomp::write_u16(rdram, entry(rdram, record, settings::course_first, v, j),
                                  recomp::read_u16(rdram, e + defaults::d1));
                recomp::write_u16(rdram, entry(rdram, record, settings::course_second, v, j),
                                  recomp::read_u16(rdram, e + defaults::d0));
            }
        }
    }
}

// Clears the progress and sets the new-game mark; the time records, the current race,
// the name and the racer entries stay.
RECOMP_FUNC void clear_game_progress(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("clear_game_progress", game::vram::clear_game_progress);
    const uint32_t record = arg<uint32_t>(ctx, 0);
    recomp::write_u8(rdram, record + settings::new_game, 1);
    const Counts c = counts(rdram, ctx);
    // The array addresses come from the record itself, so it must already have been laid out. A
    // count of zero or less clears nothing.
    const uint32_t balloons = recomp::read_u32(rdram, record + settings::balloons);
    for (int32_t w = 0; w < c.worlds; ++w) {
        recomp::write_u16(rdram, balloons + 2 * static_cast<uint32_t>(w), 0);
    }
    const uint32_t progress = recomp::read_u32(rdram, record + settings::progress);
    for (int32_t l = 0; l < c.levels; ++l) {
        recomp::write_u32(rdram, progress + 4 * static_cast<uint32_t>(l), 0);
    }
    // These fields are halfwords; events is a word and the two counters are bytes, so they are
    // cleared separately with writes of their own width.
    for (const uint32_t field :
         {settings::keys, settings::unsaved, settings::boss_results, settings::trophies, settings::challenges}) {
        recomp::write_u16(rdram, record + field, 0);
    }
    recomp::write_u32(rdram, record + settings::events, 0);
    recomp::write_u8(rdram, record + settings::counter_a, 0);
    recomp::write_u8(rdram, record + settings::counter_b, 0);
}

RECOMP_FUNC void reset_save_data(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("reset_save_data", game::vram::reset_save_data);
    const uint32_t record = recomp::read_u32(rdram, settings_ptr);
    // 3 sets both flag bits, so best laps and course times both return to their defaults.
    recomp::call(clear_lap_records, rdram, ctx, record, 3);
    recomp::call(clear_game_progress, rdram, ctx, record);
}
