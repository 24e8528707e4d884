/*
 * Builds a flat list of key and value texts from the game's settings record in console memory, and
 * joins such a list into one line. The level and world counts, each level's type and its usable
 * vehicles come from calls into recompiled game routines made through ctx; everything else is read
 * straight out of rdram, partly through pointers held in the record. The counts have to be fetched
 * first, because they bound every later loop.
 */
#include "zorv/app/save_summary.h"

#include <cinttypes>
#include <cstdio>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

namespace zorv::app {

namespace {

namespace st = game::records::settings;

constexpr int32_t race_course_type = 0;
constexpr const char* vehicle_names[] = {"car", "hovercraft", "plane"};

// Zero-padded upper-case hex: hex(0x1F, 4) gives "0x001F". digits is a minimum width, so a larger
// value prints longer instead of being cut; 24 bytes hold even 16 digits with prefix and
// terminator.
std::string hex(uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*" PRIX64, digits, value);
    return text;
}

// Entry `level` of the u16 time array that vehicle `vehicle` has behind the head
// pointer `field`.
uint16_t time_entry(const uint8_t* rdram, uint32_t settings, uint32_t field, uint32_t vehicle, uint32_t level) {
    // For vehicle 2 and level 5 the array pointer sits at field + 8 and the entry 10 bytes into
    // that array.
    return recomp::read_u16(rdram, recomp::read_u32(rdram, settings + field + 4 * vehicle) + 2 * level);
}

} // namespace

SaveSummary save_summary(uint8_t* rdram, recomp_context* ctx, uint32_t settings, uint32_t word_at) {
    SaveSummary out;
    out.emplace_back("settings_word", hex(recomp::read_u64(rdram, word_at), 16));
    int32_t levels = 0;
    int32_t worlds = 0;
    {
        // The routine hands back two results through console addresses, so it is lent two words of
        // console stack. Both must be read before the frame leaves scope.
        const recomp::StackFrame frame(ctx, 8);
        recomp::call(level_count, rdram, ctx, frame.address(0), frame.address(4));
        levels = recomp::read_s32(rdram, frame.address(0));
        worlds = recomp::read_s32(rdram, frame.address(4));
    }
    out.emplace_back("new_game", std::to_string(recomp::read_u8(rdram, settings + st::new_game)));
    const uint32_t balloons = recomp::read_u32(rdram, settings + st::balloons);
    // The counts are signed; zero or a negative value simply yields no entries.
    for (int32_t w = 0; w < worlds; ++w) {
        out.emplace_back("balloons.world" + std::to_string(w),
                         std::to_string(recomp::read_u16(rdram, balloons + 2 * static_cast<uint32_t>(w))));
    }
    const uint32_t progress = recomp::read_u32(rdram, settings + st::progress);
    for (int32_t l = 0; l < levels; ++l) {
        out.emplace_back("progress.level" + std::to_string(l),
                         hex(recomp::read_u32(rdram, progress + 4 * static_cast<uint32_t>(l)), 8));
    }
    out.emplace_back("keys", hex(recomp::read_u16(rdram, settings + st::keys), 4));
    out.emplace_back("boss_results", hex(recomp::read_u16(rdram, settings + st::boss_results), 4));
    out.emplace_back("trophies", hex(recomp::read_u16(rdram, settings + st::trophies), 4));
    out.emplace_back("challenges", hex(recomp::read_u16(rdram, settings + st::challenges), 4));
    out.emplace_back("events", hex(recomp::read_u32(rdram, settings + st::events), 8));
    out.emplace_back("file_name", hex(recomp::read_u32(rdram, settings + st::file_name), 8));
    // The records the save format keeps: race courses, their usable vehicles. Each
    // value is the first-half entry, then the second-half entry.
    for (int32_t l = 0; l < levels; ++l) {
        if (recomp::call<int32_t>(leveltable_type, rdram, ctx, l) != race_course_type) {
            continue;
        }
        const uint32_t usable = recomp::call<uint32_t>(leveltable_vehicle_usable, rdram, ctx, l);
        const auto level = static_cast<uint32_t>(l);
        for (uint32_t v = 0; v < 3; ++v) {
            // Bit v stands for vehicle_names[v]: a mask of 5 selects car and plane. The loop bound
            // must match the length of that array.
            if ((usable & (1u << v)) == 0) {
                continue;
            }
            const std::string at = ".level" + std::to_string(l) + "." + vehicle_names[v];
            // The first half goes into the upper 16 bits: 0x0123 and 0x0456 print as "0x01230456".
            // Widening to uint32_t before the shift keeps a large u16 from being shifted into the
            // sign bit of an int.
            out.emplace_back("best_lap" + at,
                             hex(uint32_t{time_entry(rdram, settings, st::best_lap_first, v, level)} << 16 |
                                     time_entry(rdram, settings, st::best_lap_second, v, level),
                                 8));
            out.emplace_back("course" + at,
                             hex(uint32_t{time_entry(rdram, settings, st::course_first, v, level)} << 16 |
                                     time_entry(rdram, settings, st::course_second, v, level),
                                 8));
        }
    }
    return out;
}

// Keys and values alternate with single spaces, as in "new_game 0 keys 0x0003". The texts
// save_summary produces contain no spaces themselves, so its line can be split back into pairs. An
// empty summary gives an empty string.
std::string summary_line(const SaveSummary& summary) {
    std::string line;
    for (const auto& [key, value] : summary) {
        if (!line.empty()) {
            line += ' ';
        }
        line += key + ' ' + value;
    }
    return line;
}

} // namespace zorv::app
