#include "track_select_fixture.h"

#define QMR_WRAP_TRACK_SELECT_FAKE(name, args)                                                                         \
    extern "C" void __wrap_##name(uint8_t* rdram, recomp_context* ctx) { game_test::log_call<args>(#name, rdram, ctx); }
QMR_TRACK_SELECT_FAKES(QMR_WRAP_TRACK_SELECT_FAKE)
#undef QMR_WRAP_TRACK_SELECT_FAKE

namespace track_select {

namespace st = game::records::settings;

TrackSelectTest::TrackSelectTest() {
    answer("get_settings", settings_at);
    // Height goes in the upper half and width in the lower: 240 << 16 | 320.
    answer("fb_size", static_cast<uint32_t>(screen_h) << 16 | static_cast<uint32_t>(screen_w));
    answer("bgload_active", 0);
    answer("bgload_start", 1);
    answer("leveltable_vehicle_default", 0);
    answer("leveltable_vehicle_usable", 7);
    answer("is_time_trial_enabled", 0);
    answer("get_text_width", 40);
    put(m::menu_player_count, 1);
    recomp::write_u32(rdram(), settings_at + st::progress, status_at);
    // All twelve record pointers share one block, so a value written through one shows up in the
    // others.
    for (const uint32_t field : {st::best_lap_first, st::best_lap_second, st::course_first, st::course_second}) {
        for (uint32_t v = 0; v < 3; ++v) {
            recomp::write_u32(rdram(), settings_at + field + 4 * v, records_at);
        }
    }
    for (int32_t w = 0; w < 5; ++w) {
        for (int32_t k = 0; k < 6; ++k) {
            recomp::write_s8(rdram(), grid_table_at + static_cast<uint32_t>(6 * w + k),
                             static_cast<int8_t>(w == 4 && k == 5 ? -1 : level_at(w, k)));
        }
    }
    staff_ghosts({});
    for (uint32_t level = 0; level < 64; ++level) {
        recomp::write_s16(rdram(), m::leave_voice_table + 2 * level, -1);
    }
    // Every index other than 28 gets the grid table, not just 26.
    log_.actions["get_misc_asset"] = [](uint8_t*, recomp_context* ctx) {
        recomp::set_result(ctx, recomp::arg<int32_t>(ctx, 0) == 28 ? staff_list_at : grid_table_at);
    };
    log_.actions["level_name"] = [](uint8_t*, recomp_context* ctx) {
        recomp::set_result(ctx, name_of(recomp::arg<int32_t>(ctx, 0)));
    };
    // World w's hub level is 100 + w.
    log_.actions["level_world_id"] = [](uint8_t*, recomp_context* ctx) {
        recomp::set_result(ctx, 100 + recomp::arg<int32_t>(ctx, 0));
    };
    for (int32_t n = 0; n < 18; ++n) {
        recomp::write_f32(rdram(), m::menu_image_defaults + 32 * static_cast<uint32_t>(n) + 0x08, 1.0f);
    }
}

void TrackSelectTest::status(int32_t level, uint32_t bits) {
    recomp::write_u32(rdram(), status_at + 4 * static_cast<uint32_t>(level), bits);
}

void TrackSelectTest::staff_ghosts(const std::vector<int8_t>& levels) {
    uint32_t at = staff_list_at;
    for (const int8_t level : levels) {
        recomp::write_s8(rdram(), at++, level);
    }
    // The end marker takes a byte too, and the size rounds up to whole words: four levels make 5
    // bytes, (4 + 1 + 3) / 4 = 2 words.
    recomp::write_s8(rdram(), at, -1);
    // The asset's words, its end included.
    staff_ghost_asset_words(static_cast<uint32_t>(levels.size() + 1 + 3) / 4);
}

void TrackSelectTest::staff_ghost_asset_words(uint32_t words, int32_t misc_count) {
    recomp::write_u32(rdram(), game::data::misc_offsets, misc_offsets_at);
    recomp::write_s32(rdram(), game::data::misc_count, misc_count);
    // Only the difference between neighbouring offsets carries the size; the 0x100 base cancels
    // out.
    recomp::write_u32(rdram(), misc_offsets_at + 4 * 28, 0x100);
    recomp::write_u32(rdram(), misc_offsets_at + 4 * 29, 0x100 + words);
}

// Replaces the whole settings word, so any other bit a test needs must be written after this.
void TrackSelectTest::adventure_two(bool on) { recomp::write_u32(rdram(), m::eeprom_settings_low, on ? 1 : 0); }

int32_t TrackSelectTest::cell(int32_t w, int32_t k) const {
    return recomp::read_s16(rdram(), m::trackmenu_grid + 2 * static_cast<uint32_t>(6 * w + k));
}

void TrackSelectTest::enter() {
    call(menu_track_select_init);
    clear_input();
    log_.calls.clear();
}

void TrackSelectTest::preview_frame(std::array<int32_t, 4> coords) {
    // The coordinates are captured by value because the action runs after this function has
    // returned.
    log_.actions["copy_viewport_frame_size_to_coords"] = [coords](uint8_t* rdram, recomp_context* ctx) {
        for (uint32_t k = 0; k < 4; ++k) {
            // Argument 0 is skipped; the four output pointers follow it, and the last, as fifth
            // argument, is passed on the stack.
            const uint32_t at = k < 3 ? recomp::arg<uint32_t>(ctx, k + 1) : recomp::stack_arg<uint32_t>(rdram, ctx, 4);
            recomp::write_s32(rdram, at, coords[k]);
        }
    };
}

std::vector<std::vector<int32_t>> TrackSelectTest::windows() const {
    std::vector<std::vector<int32_t>> out;
    for (const Call& c : named("viewport_menu_set")) {
        if (c.args[0] == 0) {
            // The casts restore the sign of coordinates left of or above the screen.
            out.push_back({static_cast<int32_t>(c.args[1]), static_cast<int32_t>(c.args[2]),
                           static_cast<int32_t>(c.args[3]), static_cast<int32_t>(c.args[4])});
        }
    }
    return out;
}

} // namespace track_select
