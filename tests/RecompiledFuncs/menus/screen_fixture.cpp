/*
 * Logs the routines a front-end screen calls and prepares the memory it reads. Construction
 * registers canned answers and a one-scene list, which a test may replace before it runs a
 * screen's init or loop. Wrapped calls go through the shared log log_, whose contents come back as
 * first arguments, level loads or a text listing to hold against a file on disk.
 */
#include "screen_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "test_support/test_path.h"

#define QMR_WRAP_SCREEN_FAKE(name, args)                                                                               \
    extern "C" void __wrap_##name(uint8_t* rdram, recomp_context* ctx) { game_test::log_call<args>(#name, rdram, ctx); }
QMR_SCREEN_FAKES(QMR_WRAP_SCREEN_FAKE)
#undef QMR_WRAP_SCREEN_FAKE

extern "C" void __real_menu_init(uint8_t* rdram, recomp_context* ctx);

namespace menu_screens {

#ifdef QMR_MENU_LISTINGS
std::string checked_in(const std::string& name, const std::string& actual) {
    const std::filesystem::path path = test_support::test_path(QMR_MENU_LISTINGS) / (name + ".txt");
    if (std::getenv("QMR_WRITE_LISTINGS") != nullptr) {
        // The temporary stream closes at the end of this statement, so the read below already sees
        // the new text.
        std::ofstream(path, std::ios::binary) << actual;
    }
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty string, not an error.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
#endif

std::string listing(const std::vector<Call>& calls) {
    std::string out;
    for (const Call& c : calls) {
        out += c.name;
        for (size_t k = 0; k < c.args.size(); ++k) {
            const auto v = static_cast<int32_t>(c.args[k]);
            char word[16];
            // Read as signed, so 0xFFFF8000 prints as -32768, while 0x8012693C falls outside the
            // range and prints in hex.
            if (v > -0x10000 && v < 0x10000) {
                std::snprintf(word, sizeof word, "%d", v);
            } else {
                std::snprintf(word, sizeof word, "0x%08X", c.args[k]);
            }
            out += (k == 0 ? " " : ", ") + std::string(word);
        }
        out += "\n";
    }
    return out;
}

FrontEndTest::FrontEndTest() {
    answer("cam_get_active_camera", camera_at);
    answer("get_misc_asset", scenes_at);
    answer("music_volume", 100);
    answer("func_800214C4", 0);
    answer("is_controller_missing", 0);
    answer("get_language", 0);
    answer("get_filtered_cheats", 0);
    log_.actions["rand_range"] = [this](uint8_t*, recomp_context* ctx) {
        // Past the script: the range's values in turn.
        const int32_t low = recomp::arg<int32_t>(ctx, 0), high = recomp::arg<int32_t>(ctx, 1);
        // One counter serves both script and fallback: with script {7} and range 2 to 4 the
        // answers are 7, 2, 3, 4, 2. The range needs high >= low, since the remainder's divisor
        // must not be zero.
        const size_t k = rand_next_++;
        recomp::set_result(ctx, k < rand_values_.size()
                                    ? rand_values_[k]
                                    : low + static_cast<int32_t>((k - rand_values_.size()) % (high - low + 1)));
    };
    scenes({{5, 0, 0}});
}

FrontEndTest::~FrontEndTest() = default;

void FrontEndTest::stick_entry(uint32_t e, int16_t x, int16_t y) {
    recomp::write_s16(rdram(), m::menu_input_stick_x + 2 * e, x);
    recomp::write_s16(rdram(), m::menu_input_stick_y + 2 * e, y);
}

void FrontEndTest::clear_input() {
    for (uint32_t e = 0; e < m::menu_input_entries; ++e) {
        pressed_entry(e, 0);
        stick_entry(e, 0, 0);
    }
}

void FrontEndTest::scenes(const std::vector<std::array<int8_t, 3>>& entries) {
    uint32_t at = scenes_at;
    for (const auto& entry : entries) {
        for (const int8_t b : entry) {
            recomp::write_s8(rdram(), at++, b);
        }
    }
    // Lands where the next entry's level would be, so a shorter list hides what a longer one left
    // behind.
    recomp::write_s8(rdram(), at, -1);
}

void FrontEndTest::script_rand(std::vector<int32_t> values) {
    rand_values_ = std::move(values);
    rand_next_ = 0;
}

void FrontEndTest::run_menu_init() {
    log_.actions["menu_init"] = [](uint8_t* rdram, recomp_context* ctx) { __real_menu_init(rdram, ctx); };
}

std::vector<uint32_t> FrontEndTest::first_args(const std::string& name) const { return log_.first_args(name); }

std::vector<std::vector<uint32_t>> FrontEndTest::level_loads() const {
    std::vector<std::vector<uint32_t>> out;
    for (const Call& c : named("load_level_for_menu")) {
        // Needs at least three recorded arguments, or the end iterator would pass the vector's
        // end.
        out.push_back({c.args.begin(), c.args.begin() + 3});
    }
    return out;
}

} // namespace menu_screens
