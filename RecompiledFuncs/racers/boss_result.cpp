// The end of a boss race: the win or loss music, the first and second wins over a
// world's boss in the progress record, the level-return entries that decide what
// follows, the level change that leaves the race, and the save request.
#include <cstdint>

#include "../flow/flow_internal.h"
#include "boss_internal.h"

using recomp::arg;

namespace {

namespace st = game::records::settings;
using recomp::read_s16, recomp::read_s8, recomp::read_u16, recomp::read_u32, recomp::read_u8, recomp::write_u16,
    recomp::write_u32, recomp::write_u8;

constexpr uint16_t win_music = 61, loss_music = 62;
constexpr int32_t event_asset = game::data::flow::event_level_asset;
constexpr uint32_t world_zero_level = 5, world_five_first = 7, world_five_second = 6; // bytes of misc asset 68
constexpr uint32_t beaten_here = 0x2;
// Codes that stand in the level argument of a push. Each branch that pushes starts with one of
// them and ends with r, so a new branch should keep that order.
constexpr int32_t leave_race = -1, leave_swapped = -10, to_credits = -2;
constexpr int32_t trophy_level = 43;
// Keeps n at 4 or below, so the cutscene number n - 1 pushed with the trophy level stays within 0
// to 3.
constexpr int32_t counter_cap = 4;
constexpr int32_t short_change = 3, long_change = 4;
constexpr uint64_t boss_finish_bit = 1;

// Arguments go out in the order level, entrance, vehicle, cutscene. Callers pass -1 as the vehicle
// along with a level to visit and 0 along with a leave code.
void push(uint8_t* rdram, recomp_context* ctx, int32_t level, int32_t entrance, int32_t vehicle, int32_t cutscene) {
    recomp::call(level_properties_push, rdram, ctx, level, entrance, vehicle, cutscene);
}

void request_save(uint8_t* rdram, recomp_context* ctx) {
    // The file index is asked for at the moment of the request, so no index is kept between calls.
    recomp::call(safe_mark_write_save_file, rdram, ctx, recomp::call<int32_t>(get_save_file_index, rdram, ctx));
}

} // namespace

// (player's racer data, finish byte address): acts once, when the byte is 1, and
// leaves 2 in it.
RECOMP_FUNC void racer_boss_finish(uint8_t* rdram, recomp_context* ctx) {
    // Everything down to the test of s runs on each call, even when there is nothing to do.
    // Changes to the music, the progress record and the entries start below that test.
    const recomp::GameFunction tracked("racer_boss_finish", game::vram::racer_boss_finish);
    const uint32_t player = arg<uint32_t>(ctx, 0);
    const uint32_t finish_byte = arg<uint32_t>(ctx, 1);
    const uint8_t s = read_u8(rdram, finish_byte);
    const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
    const int32_t w = read_u8(rdram, settings + st::world);
    // The mask keeps the shift below 32, where it is defined. World 3 gives 0x8 here, and its
    // second win uses bit 3 + 6 = 9, which is 0x200. For worlds 1 to 4 the first wins take bits 1
    // to 4 and the second wins bits 7 to 10, so they share one 16-bit word without overlap.
    const uint32_t world_bit = 1u << (w & 31);
    const uint32_t events = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, event_asset);
    const int32_t a68_zero = read_s8(rdram, events + world_zero_level);
    const int32_t a68_five_second = read_s8(rdram, events + world_five_second);
    const int32_t a68_five_first = read_s8(rdram, events + world_five_first);
    // R: the level the race returns to. The game data lists every boss level; one it
    // does not list returns to its world's hub.
    int32_t r = game::flow::level_partner(rdram, ctx, read_u8(rdram, settings + st::level));
    if (r < 0) {
        r = recomp::call<int32_t>(level_world_id, rdram, ctx, w);
    } else {
        // Keeps the low byte as a signed number: 40 stays 40, while 200 would become -56.
        r = static_cast<int8_t>(r);
    }
    const int32_t position = read_s16(rdram, player + game::records::racer_data::finish_position);
    if (s != 1) {
        write_u8(rdram, finish_byte, s);
        return;
    }
    // Any place other than 1 counts as a loss, including 0.
    const bool won = position == 1;
    recomp::call(music_play, rdram, ctx, won ? win_music : loss_music);
    // The progress pointer leads to one 32-bit word per level, so level 10 is at byte offset 40.
    const uint32_t level_word =
        read_u32(rdram, settings + st::progress) + 4 * static_cast<uint32_t>(read_u8(rdram, settings + st::level));
    // Reads the word again and ORs, which keeps the level's other progress bits and makes a repeat
    // harmless.
    const auto set_level_bit = [&] { write_u32(rdram, level_word, read_u32(rdram, level_word) | beaten_here); };
    const uint32_t results = settings + st::boss_results;
    if (w != 0 && w != 5) {
        // The test is on this level's own bit, not on the world's results. The second win below is
        // therefore counted on a level whose bit is still clear while the world's first bit is
        // already set.
        if ((read_u32(rdram, level_word) & beaten_here) != 0) {
            // A re-race of a boss beaten here: no progress, no pushes, no save.
            if (won) {
                recomp::call(level_transition_begin, rdram, ctx, long_change);
                recomp::call(instShowBearBar, rdram, ctx);
            } else {
                recomp::call(level_transition_begin, rdram, ctx, short_change);
                // Nothing is pushed on this path, so the lead player is swapped by a direct call.
                if (recomp::call<int32_t>(is_in_two_player_adventure, rdram, ctx) != 0) {
                    recomp::call(swap_lead_player, rdram, ctx);
                }
            }
        } else if (won) {
            // Set for each first win on this level, whichever of the three cases below applies.
            set_level_bit();
            const uint32_t bits = read_u16(rdram, results);
            const uint32_t second_bit = 1u << ((w + 6) & 31);
            if ((bits & world_bit) == 0) {
                write_u16(rdram, results, static_cast<uint16_t>(bits | world_bit));
                push(rdram, ctx, leave_race, 0, 0, 0);
                push(rdram, ctx, r, 4, -1, 4);
            } else if ((bits & second_bit) == 0) {
                write_u16(rdram, results, static_cast<uint16_t>(bits | second_bit));
                if (w >= 1 && w <= 4) {
                    // The counter grows by one and stops at 4: from 0 it becomes 1 and pushes
                    // cutscene 0, from 3 it becomes 4 and pushes 3, and from 4 it stays and pushes
                    // 3 again.
                    int32_t n = read_u8(rdram, settings + st::counter_b) + 1;
                    if (n > counter_cap) {
                        n = counter_cap;
                    }
                    write_u8(rdram, settings + st::counter_b, static_cast<uint8_t>(n));
                    push(rdram, ctx, leave_race, 0, 0, 0);
                    push(rdram, ctx, trophy_level, 0, -1, n - 1);
                    push(rdram, ctx, r, 6, -1, 6);
                } else {
                    push(rdram, ctx, leave_race, 0, 0, 0);
                    push(rdram, ctx, r, 4, -1, 4);
                }
            } else {
                // Both wins of this world are already recorded, so the results word stays as it is
                // and the entries match those of a first win.
                push(rdram, ctx, leave_race, 0, 0, 0);
                push(rdram, ctx, r, 4, -1, 4);
            }
            recomp::call(level_transition_begin, rdram, ctx, long_change);
            recomp::call(instShowBearBar, rdram, ctx);
            request_save(rdram, ctx);
        } else {
            // A loss sets no progress bit.
            push(rdram, ctx, leave_swapped, 0, 0, 0);
            push(rdram, ctx, r, 5, -1, 5);
            recomp::call(level_transition_begin, rdram, ctx, short_change);
            request_save(rdram, ctx);
        }
    } else {
        if (won) {
            // Worlds 0 and 5 keep a single win bit and have no second-win step. Winning again sets
            // the same bits and pushes the same entries.
            write_u16(rdram, results, static_cast<uint16_t>(read_u16(rdram, results) | world_bit));
            set_level_bit();
        }
        if (w == 0 && won) {
            push(rdram, ctx, to_credits, 0, 0, 0);
            push(rdram, ctx, a68_zero, 0, -1, 0);
            push(rdram, ctx, r, 0, -1, 1);
        } else if (!won) {
            push(rdram, ctx, leave_swapped, 0, 0, 0);
            push(rdram, ctx, r, 0, -1, 2);
        } else {
            // Reached only for a win in world 5, since the tests above have taken world 0 wins and
            // all losses.
            recomp::call(set_eeprom_settings_value, rdram, ctx, boss_finish_bit);
            push(rdram, ctx, to_credits, 0, 0, 0);
            push(rdram, ctx, a68_five_first, 0, -1, 0);
            push(rdram, ctx, a68_five_second, 0, -1, 0);
            push(rdram, ctx, r, 0, -1, 1);
        }
        recomp::call(level_transition_begin, rdram, ctx, won ? long_change : short_change);
    }
    // s is 1 here, so the byte becomes 2 and the next call leaves at the early return.
    write_u8(rdram, finish_byte, static_cast<uint8_t>(s + 1));
}
