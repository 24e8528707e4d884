/*
 * Wraps the game routines that the trophy screens call and fills the emulated memory with a small,
 * regular world for their tests. The constructor first sets the answers of the wrapped routines,
 * then the settings, portraits, rounds, credit scenes and scripts. The helpers rounds, racers and
 * credit_scenes write into those same tables, so a test calls them before the screen reads the
 * data. Level, name and hub values follow plain formulas, which lets a test compute what it
 * expects.
 */
#include "trophy_menus_fixture.h"

#include <cmath>

// C linkage keeps the symbol exactly __wrap_ plus the name, which is what the linker's wrapping
// looks for; a mangled name would not be found.
#define QMR_WRAP_TROPHY_MENU_FAKE(name, args)                                                                          \
    extern "C" void __wrap_##name(uint8_t* rdram, recomp_context* ctx) { game_test::log_call<args>(#name, rdram, ctx); }
QMR_TROPHY_MENU_FAKES(QMR_WRAP_TROPHY_MENU_FAKE)
#undef QMR_WRAP_TROPHY_MENU_FAKE

namespace trophy_menus {

namespace {

// Sine of a 16-bit angle with 65536 for 1.0, as the game's table gives it.
int32_t fixed_sine(uint32_t angle) {
    // The mask keeps the angle within one turn, so the cosine's added quarter turn may run over:
    // 0xC000 + 0x4000 = 0x10000 becomes 0 and gives 0.
    return static_cast<int32_t>(std::lround(65536.0 * std::sin(static_cast<double>(angle & 0xFFFF) * M_PI / 32768.0)));
}

} // namespace

TrophyMenuTest::TrophyMenuTest() {
    answer("get_settings", settings_at);
    // Height in the upper half, width in the lower: 0x00F00140.
    answer("fb_size", 240u << 16 | 320u);
    answer("get_save_file_index", 1);
    answer("get_multiplayer_racer_count", 4);
    log_.actions["get_misc_asset"] = [](uint8_t*, recomp_context* ctx) {
        const int32_t id = recomp::arg<int32_t>(ctx, 0);
        recomp::set_result(ctx, id == 26   ? rounds_at
                                : id == 28 ? tracks_at
                                : id == 31 ? scripts_at
                                : id == 69 ? credit_scenes_at
                                           : 0u);
    };
    log_.actions["level_name"] = [](uint8_t*, recomp_context* ctx) {
        recomp::set_result(ctx, name_of(recomp::arg<int32_t>(ctx, 0)));
    };
    log_.actions["level_world_id"] = [](uint8_t*, recomp_context* ctx) {
        recomp::set_result(ctx, hub_of(recomp::arg<int32_t>(ctx, 0)));
    };
    log_.actions["leveltable_vehicle_default"] = [](uint8_t*, recomp_context* ctx) {
        // Levels 20 to 23 of world 2 get vehicles 2, 0, 1, 2, so neighbouring rounds differ.
        recomp::set_result(ctx, recomp::arg<int32_t>(ctx, 0) % 3);
    };
    log_.actions["static_0_80070A70"] = [](uint8_t*, recomp_context* ctx) {
        recomp::set_result(ctx, fixed_sine(recomp::arg<uint32_t>(ctx, 0)));
    };
    log_.actions["coss_s16"] = [](uint8_t*, recomp_context* ctx) {
        recomp::set_result(ctx, fixed_sine(recomp::arg<uint32_t>(ctx, 0) + 0x4000));
    };
    recomp::write_u32(rdram(), settings_at + st::race_return, race_return_at);
    recomp::write_u8(rdram(), settings_at + st::world, world);
    put(m::menu_trophy_race_world, world);
    put(m::menu_player_count, 1);
    for (uint32_t k = 0; k < 10; ++k) {
        recomp::write_u32(rdram(), game::data::race_menus::character_portrait_lists + 4 * k, portrait_of(k));
    }
    for (int32_t w = 1; w <= 5; ++w) {
        // World 2 gets levels 20 to 23, so a level number tells its world and round.
        rounds(w, {static_cast<int8_t>(10 * w), static_cast<int8_t>(10 * w + 1), static_cast<int8_t>(10 * w + 2),
                   static_cast<int8_t>(10 * w + 3)});
    }
    credit_scenes({{30, 1}});
    // Cinematic script k: one scene of level 60 + k, then the end.
    for (uint32_t k = 0; k < 16; ++k) {
        const int8_t script[] = {static_cast<int8_t>(60 + k), 0, 0, -1};
        for (uint32_t i = 0; i < 4; ++i) {
            recomp::write_s8(rdram(), scripts_at + 4 * k + i, script[i]);
        }
    }
}

void TrophyMenuTest::rounds(int32_t w, std::array<int8_t, 4> levels) {
    for (uint32_t r = 0; r < 4; ++r) {
        // A world's row is six bytes, of which four are written. Worlds count from 1: round 1 of
        // world 2 lies at offset 7.
        recomp::write_s8(rdram(), rounds_at + 6 * static_cast<uint32_t>(w - 1) + r, levels[r]);
    }
}

void TrophyMenuTest::racers(const std::vector<int32_t>& pts, const std::vector<int8_t>& places) {
    for (uint32_t r = 0; r < 8; ++r) {
        // Racers past the end of a list still get a value, so nothing stays from an earlier call.
        put(racer(r) + sr::points, r < pts.size() ? pts[r] : 0);
        recomp::write_s8(rdram(), racer(r) + sr::start_position,
                         r < places.size() ? places[r] : static_cast<int8_t>(r));
        recomp::write_u8(rdram(), racer(r) + sr::character, static_cast<uint8_t>(r));
    }
}

void TrophyMenuTest::credit_scenes(const std::vector<std::array<int8_t, 2>>& entries) {
    uint32_t at = credit_scenes_at;
    for (const auto& entry : entries) {
        recomp::write_s8(rdram(), at, entry[0]);
        recomp::write_s8(rdram(), at + 2, entry[1]);
        at += 4;
    }
    // The end mark follows the last entry directly, so a shorter list written over a longer one
    // ends where it should.
    recomp::write_s8(rdram(), at, -1);
}

std::vector<std::vector<uint32_t>> TrophyMenuTest::calls_of(const std::string& name) const {
    std::vector<std::vector<uint32_t>> out;
    for (const Call& c : named(name)) {
        out.push_back(c.args);
    }
    return out;
}

} // namespace trophy_menus
