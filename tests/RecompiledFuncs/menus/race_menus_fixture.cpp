#include "race_menus_fixture.h"

#define QMR_WRAP_RACE_MENU_FAKE(name, args)                                                                            \
    extern "C" void __wrap_##name(uint8_t* rdram, recomp_context* ctx) { game_test::log_call<args>(#name, rdram, ctx); }
QMR_RACE_MENU_FAKES(QMR_WRAP_RACE_MENU_FAKE)
#undef QMR_WRAP_RACE_MENU_FAKE

extern "C" void __real_filename_init(uint8_t* rdram, recomp_context* ctx);

namespace race_menus {

namespace {

// The is_dav_challenge action captures nothing and finds the running test here; with no test alive
// it answers 0.
RaceMenuTest* current = nullptr;

} // namespace

RaceMenuTest::RaceMenuTest() {
    current = this;
    game_test::faking_ai_calls = true;
    log_.actions["is_dav_challenge"] = [](uint8_t*, recomp_context* ctx) {
        recomp::set_result(ctx, current != nullptr && current->dav_challenge() ? 1 : 0);
    };
    answer("get_settings", settings_at);
    answer("level_header", header_at);
    answer("get_active_player_count", 1);
    // Height in the upper half, width in the lower: 0x00F00140 for 320 by 240.
    answer("fb_size", 240u << 16 | 320u);
    log_.actions["normalise_time"] = [](uint8_t*, recomp_context* ctx) {
        recomp::set_result(ctx, recomp::arg<int32_t>(ctx, 0));
    };
    log_.actions["input_player_id"] = [](uint8_t*, recomp_context* ctx) {
        recomp::set_result(ctx, recomp::arg<int32_t>(ctx, 0));
    };
    // Copies the 32 letters without the string's terminator.
    for (uint32_t i = 0; i < 32; ++i) {
        recomp::write_u8(rdram(), m::name_alphabet + i, static_cast<uint8_t>(name_alphabet[i]));
    }
    for (uint32_t n = 200; n < 260; ++n) {
        recomp::write_u32(rdram(), text_table_at + 4 * n, text_address(static_cast<int32_t>(n)));
    }
    recomp::write_u32(rdram(), settings_at + st::balloons, balloons_at);
    // st::world serves as the end of the record pointers, so they must lie directly before it.
    for (uint32_t group = st::time_records; group < st::world; group += 4) {
        recomp::write_u32(rdram(), settings_at + group, record_array(group));
    }
    recomp::write_u8(rdram(), settings_at + st::world, 1);
    recomp::write_u8(rdram(), settings_at + st::level, level);
    recomp::write_u8(rdram(), header_at, 1);
    for (uint32_t i = 0; i < m::menu_save_file_count; ++i) {
        const uint32_t record = files_at + 0x400 * i;
        recomp::write_u32(rdram(), m::menu_save_files + 4 * i, record);
        // The balloon array sits inside its own record: file 1 is at 0x80544400 and its array at
        // 0x80544600.
        recomp::write_u32(rdram(), record + st::balloons, record + 0x200);
        recomp::write_u8(rdram(), record + st::new_game, 1);
    }
    recomp::write_u32(rdram(), m::menu_images, menu_images_at);
    put(m::menu_player_count, 1);
}

// Both variables outlive the fixture, so they are reset here to keep later tests unaffected.
RaceMenuTest::~RaceMenuTest() {
    game_test::faking_ai_calls = false;
    current = nullptr;
}

// Texts are 16 bytes apart, so texts_at + 0x1F0 gives 31 and texts_at + 0x1F8 gives -1. The lower
// bound is tested first because the unsigned subtraction would wrap.
int32_t RaceMenuTest::text_number(uint32_t address) {
    if (address < texts_at || (address - texts_at) % 16 != 0) {
        return -1;
    }
    return static_cast<int32_t>((address - texts_at) / 16);
}

std::vector<int32_t> RaceMenuTest::text_numbers(uint32_t at, int32_t count) const {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < count; ++i) {
        out.push_back(text_number(recomp::read_u32(rdram(), at + 4 * static_cast<uint32_t>(i))));
    }
    return out;
}

std::vector<std::vector<uint32_t>> RaceMenuTest::calls_of(const std::string& name) const {
    std::vector<std::vector<uint32_t>> out;
    for (const Call& c : named(name)) {
        out.push_back(c.args);
    }
    return out;
}

void RaceMenuTest::clear_steps() {
    for (uint32_t p = 0; p < m::menu_players; ++p) {
        set_step_x(p, 0);
        set_step_y(p, 0);
    }
}

void RaceMenuTest::run_filename_init() {
    // The real routine gets the caller's own context, so its result and its RDRAM writes reach the
    // menu as usual.
    log_.actions["filename_init"] = [](uint8_t* rdram, recomp_context* ctx) { __real_filename_init(rdram, ctx); };
}

void RaceMenuTest::hold_fonts() {
    font_holds_ = {1, 1, 0, 0};
    text_font_ = 0;
    unheld_draws_ = 0;
    const auto font_of = [](recomp_context* ctx) { return recomp::arg<uint32_t>(ctx, 0); };
    log_.actions["load_font"] = [this, font_of](uint8_t*, recomp_context* ctx) {
        // Font numbers from 4 up are not counted; font_holds reports 0 for them, so drawing in one
        // counts as unheld.
        if (const uint32_t n = font_of(ctx); n < font_holds_.size()) {
            ++font_holds_[n];
        }
    };
    log_.actions["unload_font"] = [this, font_of](uint8_t*, recomp_context* ctx) {
        if (const uint32_t n = font_of(ctx); n < font_holds_.size()) {
            --font_holds_[n];
        }
    };
    log_.actions["set_text_font"] = [this, font_of](uint8_t*, recomp_context* ctx) { text_font_ = font_of(ctx); };
    log_.actions["draw_text"] = [this](uint8_t*, recomp_context*) {
        // Covers a font never loaded as well as one unloaded too often, whose count is negative.
        if (font_holds(text_font_) <= 0) {
            ++unheld_draws_;
        }
    };
}

} // namespace race_menus
