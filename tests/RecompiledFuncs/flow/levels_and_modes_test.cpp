// Levels and game modes: the level load with its redirections, the return stack and the
// AI table; the level changes and the game-level loads; the in-game and menu modes.
// Every routine these call outside their own files is wrapped at link time in this
// binary and recorded (see CMakeLists.txt), as are the slots of modules not linked yet;
// a routine under test that is wrapped itself is called as __real_<name>. The asset
// loads copy from section images the test writes into console memory.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/call_log.h"
#include "test_support/flow_fixture.h"
#include "test_support/level_header_builder.h"

// (name, arguments) of the routines wrapped in this binary.
#define QMR_LEVEL_MODE_CALLS(X)                                                                                        \
    X(rumble_kill, 0)                                                                                                  \
    X(sndp_set_active_sound_limit, 1)                                                                                  \
    X(asset_table_load, 1)                                                                                             \
    X(asset_table_size, 1)                                                                                             \
    X(asset_load, 4)                                                                                                   \
    X(mempool_alloc_safe, 2)                                                                                           \
    X(mempool_free, 1)                                                                                                 \
    X(func_8000CBC0, 0)                                                                                                \
    X(func_8007F1E8, 1)                                                                                                \
    X(get_trophy_race_world_id, 0)                                                                                     \
    X(is_in_tracks_mode, 0)                                                                                            \
    X(music_voicelimit_set, 1)                                                                                         \
    X(music_volume_reset, 0)                                                                                           \
    X(lights_init, 1)                                                                                                  \
    X(is_in_two_player_adventure, 0)                                                                                   \
    X(is_time_trial_enabled, 0)                                                                                        \
    X(cutscene_id_set, 1)                                                                                              \
    X(weather_reset, 7)                                                                                                \
    X(weather_clip_planes, 2)                                                                                          \
    X(load_texture, 1)                                                                                                 \
    X(init_pulsating_light_data, 1)                                                                                    \
    X(cam_set_fov, 0)                                                                                                  \
    X(bgdraw_primcolour, 3)                                                                                            \
    X(video_delta_reset, 0)                                                                                            \
    X(func_8007AB24, 1)                                                                                                \
    X(is_in_adventure_two, 0)                                                                                          \
    X(sndp_stop_all_looped, 0)                                                                                         \
    X(music_stop, 0)                                                                                                   \
    X(music_jingle_stop, 0)                                                                                            \
    X(music_channel_reset_all, 0)                                                                                      \
    X(lights_free, 0)                                                                                                  \
    X(audspat_reset, 0)                                                                                                \
    X(sound_volume_change, 1)                                                                                          \
    X(weather_free, 0)                                                                                                 \
    X(music_play, 1)                                                                                                   \
    X(music_tempo_set_relative, 0)                                                                                     \
    X(music_dynamic_set, 1)                                                                                            \
    X(transition_begin, 1)                                                                                             \
    X(set_frame_blackout_timer, 0)                                                                                     \
    X(get_track_id_to_load, 0)                                                                                         \
    X(alloc_displaylist_heap, 1)                                                                                       \
    X(mempool_free_timer, 1)                                                                                           \
    X(cam_init, 0)                                                                                                     \
    X(load_game_text_table, 0)                                                                                         \
    X(hud_init, 1)                                                                                                     \
    X(init_particle_buffers, 6)                                                                                        \
    X(rumble_init, 1)                                                                                                  \
    X(gfxtask_wait, 0)                                                                                                 \
    X(reset_particles, 0)                                                                                              \
    X(hud_free, 0)                                                                                                     \
    X(free_game_text_table, 0)                                                                                         \
    X(music_change_on, 0)                                                                                              \
    X(level_load, 5)                                                                                                   \
    X(level_free, 0)                                                                                                   \
    X(load_level_game, 4)                                                                                              \
    X(unload_level_game, 0)                                                                                            \
    X(load_next_ingame_level, 3)                                                                                       \
    X(get_active_player_count, 0)                                                                                      \
    X(input_held, 1)                                                                                                   \
    X(input_pressed, 1)                                                                                                \
    X(obj_update, 1)                                                                                                   \
    X(check_if_showing_cutscene_camera, 0)                                                                             \
    X(get_race_countdown, 0)                                                                                           \
    X(set_anti_aliasing, 1)                                                                                            \
    X(gParticlePtrList_flush, 0)                                                                                       \
    X(process_onscreen_textbox, 1)                                                                                     \
    X(textbox_visible, 0)                                                                                              \
    X(rdp_init, 1)                                                                                                     \
    X(divider_draw, 1)                                                                                                 \
    X(divider_clear_coverage, 1)                                                                                       \
    X(safe_mark_write_save_file, 1)                                                                                    \
    X(get_save_file_index, 0)                                                                                          \
    X(leveltable_vehicle_default, 1)                                                                                   \
    X(sound_clear_delayed, 0)                                                                                          \
    X(reset_delayed_text, 0)                                                                                           \
    X(func_80023568, 0)                                                                                                \
    X(is_roostel_unlocked, 0)                                                                                          \
    X(is_tt_unlocked, 0)                                                                                               \
    X(input_swap_id, 0)                                                                                                \
    X(toggle_lead_player_index, 0)                                                                                     \
    X(menu_loop, 5)                                                                                                    \
    X(get_player_selected_vehicle, 1)                                                                                  \
    X(sndp_set_group_volume, 2)                                                                                        \
    X(menu_init, 1)                                                                                                    \
    X(bgload_active, 0)                                                                                                \
    X(func_800214C4, 0)                                                                                                \
    X(init_track, 7)                                                                                                   \
    X(free_track, 0)                                                                                                   \
    X(set_fog, 6)                                                                                                      \
    X(reset_fog, 1)                                                                                                    \
    X(render_scene, 5)                                                                                                 \
    X(hud_render_general, 4)                                                                                           \
    X(charselect_prev, 2)                                                                                              \
    X(reset_title_logo_scale, 0)                                                                                       \
    X(menu_close_dialogue, 0)                                                                                          \
    X(menu_pause_init, 0)                                                                                              \
    X(menu_pause_loop, 2)                                                                                              \
    X(menu_postrace, 4)                                                                                                \
    X(trophyround_adventure, 0)

// The second column of the list becomes the template argument of log_call and sets how many
// argument words an entry records. An entry listed with 0 still shows up in names() and in call
// counts, but a test has no argument of it to compare. To check one more argument of a routine,
// raise its number in the list.
#define QMR_WRAP_LEVEL_MODE_CALL(name, args)                                                                           \
    extern "C" void __wrap_##name(uint8_t* rdram, recomp_context* ctx) { game_test::log_call<args>(#name, rdram, ctx); }
// The wrappers are expanded at global scope with C linkage, ahead of the anonymous namespace,
// because the linker looks them up by the exact symbol name. Inside the namespace they would have
// internal linkage and the link would not find them.
QMR_LEVEL_MODE_CALLS(QMR_WRAP_LEVEL_MODE_CALL)
#undef QMR_WRAP_LEVEL_MODE_CALL

extern "C" {
// Calling level_load by its plain name from this file would reach the recording wrapper and do no
// work. The __real_ symbol is the linker's name for the wrapped routine itself, so a routine both
// listed above and under test has to be declared here as well.
void __real_level_load(uint8_t*, recomp_context*);
void __real_level_free(uint8_t*, recomp_context*);
void __real_load_level_game(uint8_t*, recomp_context*);
void __real_unload_level_game(uint8_t*, recomp_context*);
void __real_load_next_ingame_level(uint8_t*, recomp_context*);
void __real_mode_game(uint8_t*, recomp_context*);
void __real_mode_menu(uint8_t*, recomp_context*);
void __real_load_menu_with_level_background(uint8_t*, recomp_context*);
}

// The slots of modules not linked yet that these routines call.
#define QMR_LEVEL_MODE_SLOTS(X) X(os_set_time, 2)

namespace {

namespace f = game::data::flow;
namespace lh = game::records::level_header;
namespace st = game::records::settings;
namespace rr = game::records::race_return_record;
using game_test::Call;
using test_support::LevelHeaderBuilder;

// A slot is a function pointer, so it is replaced at run time instead of at link time. The fake
// logs under the slot's own name, which puts it in the same ordered log as the wrapped routines;
// that is how os_set_time can stand between ainode_update and mempool_free_timer in an expected
// list.
#define QMR_LEVEL_MODE_SLOT_FAKE(slot, args)                                                                           \
    void fake_##slot(uint8_t* rdram, recomp_context* ctx) { game_test::log_call<args>(#slot, rdram, ctx); }
QMR_LEVEL_MODE_SLOTS(QMR_LEVEL_MODE_SLOT_FAKE)
#undef QMR_LEVEL_MODE_SLOT_FAKE

constexpr uint32_t sections_at = 0x80400000; // section images, 0x10000 apart by section number
// These address ranges interleave, so check them before using a new section. Section 23's image
// lands at 0x80400000 + 23 * 0x10000 = 0x80570000, above the tables for sections 1 and 22 at
// 0x80501000 and 0x80516000. An image for section 16 would start right on tables_at, and one for
// section 32 on heap_at.
constexpr uint32_t tables_at = 0x80500000;   // loaded offset tables, 0x1000 apart by section
// The fake allocator hands out blocks upwards from here and does not reuse them. A test that loads
// in a loop keeps moving up, and has to stay below 0x80700000, where one test puts a door entry,
// and below the display lists.
constexpr uint32_t heap_at = 0x80600000;
// Two display-list heaps are laid out from here, the second one 0x8000 bytes further on.
constexpr uint32_t display_lists_at = 0x80720000;
// The size of a misc asset is the distance to the next entry's offset, so the count has to reach
// beyond asset 67: partners() rewrites entry 68 to set where asset 67 ends.
constexpr int32_t misc_total = 70;

uint32_t section_image(int32_t section) { return sections_at + 0x10000 * static_cast<uint32_t>(section); }

// Shared fixture for the level and mode tests. A test describes its levels with levels(), which
// fills console memory and the maps the fake asset routines answer from, then calls a routine
// under test and reads the call log, the globals and the Settings record. The log pointer, the
// faking flags and the slots are process-wide, so the constructor sets them and the destructor
// puts them back.
class LevelModeTest : public flow_test::FlowTest {
protected:
    // The members are built before this body runs, so log_ already exists when its address is
    // published. The flags turn the wrapped routines of the other test groups into recording fakes
    // for as long as the fixture lives.
    LevelModeTest() {
        game_test::active_log = &log_;
        game_test::faking_wrapped_game_calls = true;
        game_test::faking_world_calls = true;
        game_test::faking_ai_calls = true;
// The slot's address and its old value are saved before the fake goes in. With the two statements
// swapped, the destructor would restore the fake, which would then run in later tests with no
// active log.
#define QMR_INSTALL_LEVEL_MODE_SLOT(slot, args)                                                                        \
    saved_.push_back({&game::external::slot, game::external::slot});                                                   \
    game::external::slot = fake_##slot;
        QMR_LEVEL_MODE_SLOTS(QMR_INSTALL_LEVEL_MODE_SLOT)
#undef QMR_INSTALL_LEVEL_MODE_SLOT
        log_.actions["asset_table_load"] = [this](uint8_t* rdram, recomp_context* ctx) {
            const int32_t section = recomp::arg<int32_t>(ctx, 0);
            const uint32_t table = tables_at + 0x1000 * static_cast<uint32_t>(section);
            const auto found = offsets_.find(section);
            // The offsets are written out afresh at each call, so a second levels() or ai_tables()
            // in the same test takes effect at the next load. For a section without offsets the
            // address is still returned and the memory there is left as it was.
            if (found != offsets_.end()) {
                for (size_t i = 0; i < found->second.size(); ++i) {
                    recomp::write_u32(rdram, table + 4 * static_cast<uint32_t>(i), found->second[i]);
                }
            }
            recomp::set_result(ctx, table);
        };
        // Unregistered sections report size 0. levels() and ai_tables() register the sizes of the
        // header section, the AI table section and the AI offset table.
        log_.actions["asset_table_size"] = [this](uint8_t*, recomp_context* ctx) {
            const int32_t section = recomp::arg<int32_t>(ctx, 0);
            const auto found = sizes_.find(section);
            recomp::set_result(ctx, found == sizes_.end() ? 0u : found->second);
        };
        // Offset and size are whatever the routine under test worked out from the offset table,
        // and the copy obeys them unchecked. This is why tests can read arguments 2 and 3 of this
        // call to see which header or AI table was chosen.
        log_.actions["asset_load"] = [](uint8_t* rdram, recomp_context* ctx) {
            const auto [section, dst, offset, size] = recomp::params<int32_t, uint32_t, uint32_t, uint32_t>(rdram, ctx);
            for (uint32_t i = 0; i < size; ++i) {
                recomp::write_u8(rdram, dst + i, recomp::read_u8(rdram, section_image(section) + offset + i));
            }
        };
        log_.actions["mempool_alloc_safe"] = [this](uint8_t*, recomp_context* ctx) {
            recomp::set_result(ctx, next_block_);
            // Sizes are rounded up to 16 bytes, so a request of 20 moves the next block on by 32.
            // mempool_free is merely recorded and gives nothing back, which keeps addresses
            // predictable: the first block a test allocates is at heap_at.
            next_block_ += (recomp::arg<uint32_t>(ctx, 0) + 15) & ~15u;
        };
        // The routines reach Settings through a pointer in console memory, so the pointer has to
        // name the record that write_record() fills before a routine runs.
        recomp::write_u32(rdram(), f::settings_ptr, record_at);
        recomp::write_u32(rdram(), f::dl_heads, display_lists_at);
        recomp::write_u32(rdram(), f::dl_heads + 4, display_lists_at + 0x8000);
        // The current position starts at the head of the first heap, so code that appends commands
        // writes into mapped test memory from the first frame on.
        recomp::write_u32(rdram(), f::dl_current, display_lists_at);
    }
    ~LevelModeTest() override {
        // The slots are shared by the whole process. Without this loop a later test would call a
        // fake belonging to a fixture that is gone.
        for (const auto& [slot, value] : saved_) {
            *slot = value;
        }
        game_test::faking_world_calls = false;
        game_test::faking_ai_calls = false;
        game_test::faking_wrapped_game_calls = false;
        // log_ is destroyed right after this body, so the shared pointer must not keep its
        // address.
        game_test::active_log = nullptr;
    }

    // Levels with these headers: the level table, the header section 23 behind offset
    // table 22, and one AI table per entry of `ai_sizes` in section 0 behind table 1.
    // `header_sizes` overrides a header's stored size (its offset range).
    void levels(const std::vector<LevelHeaderBuilder>& headers, const std::vector<uint32_t>& header_sizes = {}) {
        // Call order matters here. levels() resets the misc offsets, installs two default AI
        // tables and writes settings_ into the record, so partners() and ai_tables() have to come
        // after it, and changes to settings_ before it. A later change to settings_ needs its own
        // write_record().
        std::vector<flow_test::Level> entries;
        std::vector<uint32_t> offsets;
        uint32_t at = 0;
        for (size_t i = 0; i < headers.size(); ++i) {
            const auto& image = headers[i].image();
            // The level table's world and race type are taken from the same header image, so the
            // table and the header cannot disagree about a level.
            entries.push_back({static_cast<int8_t>(image[lh::world]), static_cast<int8_t>(image[lh::race_type]), 0});
            for (size_t b = 0; b < image.size(); ++b) {
                recomp::write_u8(rdram(), section_image(f::level_headers_section) + at + static_cast<uint32_t>(b),
                                 image[b]);
            }
            offsets.push_back(at);
            // The stored size of a header is the distance to the next offset. An entry in
            // header_sizes changes that distance and nothing else: with {lh::size, lh::size - 4},
            // header 1 is written in full but its range ends 4 bytes early. With a short range in
            // the middle, the next header would overwrite the tail of the one before.
            at += i < header_sizes.size() ? header_sizes[i] : static_cast<uint32_t>(image.size());
        }
        // The end offset gives the last level a size too, and the all-ones word ends the table.
        // Two full headers give 0, lh::size, 2 * lh::size, 0xFFFFFFFF.
        offsets.push_back(at);
        offsets.push_back(0xFFFFFFFF);
        offsets_[f::level_offsets_section] = offsets;
        sizes_[f::level_headers_section] = at;
        tables(entries, {0});
        recomp::write_s32(rdram(), game::data::misc_count, misc_total);
        // Misc offsets count 4-byte words, hence the division by 4; the assets themselves are
        // misc_spacing bytes apart. Rewriting the whole table also undoes the shortened asset 67
        // of an earlier partners() call.
        for (int32_t id = 0; id < misc_total; ++id) {
            recomp::write_u32(rdram(), misc_offsets_at + 4 * static_cast<uint32_t>(id),
                              misc_spacing * static_cast<uint32_t>(id) / 4);
        }
        ai_tables({16, 16});
        write_record(settings_);
    }
    // Builds running offsets from the sizes: {1, 2} gives 0, 1, 3 and then the end mark. The byte
    // size registered for the offset table counts the end offset and the mark, so two tables take
    // 4 words, or 16 bytes, and ten tables take 48.
    void ai_tables(const std::vector<uint32_t>& sizes) {
        std::vector<uint32_t> offsets{0};
        for (const uint32_t size : sizes) {
            offsets.push_back(offsets.back() + size);
        }
        sizes_[f::ai_tables_section] = offsets.back();
        offsets.push_back(0xFFFFFFFF);
        offsets_[f::ai_offsets_section] = offsets;
        sizes_[f::ai_offsets_section] = 4 * static_cast<uint32_t>(offsets.size());
    }
    // Misc asset 67's (level, partner) pairs, the asset sized to hold exactly them.
    void partners(const std::vector<std::pair<uint8_t, uint8_t>>& pairs) {
        uint32_t at = misc(f::level_partner_asset);
        // The filler wipes the pairs of an earlier call and makes unused bytes read as level 0xEE,
        // or 238, which no test here loads. A search that runs past the pairs therefore finds no
        // match by accident.
        for (uint32_t i = 0; i < 64; ++i) {
            recomp::write_u8(rdram(), at + i, 0xEE);
        }
        for (const auto& [level, partner] : pairs) {
            recomp::write_u8(rdram(), at++, level);
            recomp::write_u8(rdram(), at++, partner);
        }
        // Offsets are in words, so the size is rounded up. Two pairs are 4 bytes and fill (4 + 3)
        // / 4 = 1 word; a single pair is 2 bytes but still takes (2 + 3) / 4 = 1 word, and the
        // other 2 bytes hold the filler.
        const uint32_t words = (2 * static_cast<uint32_t>(pairs.size()) + 3) / 4;
        recomp::write_u32(rdram(), misc_offsets_at + 4 * (f::level_partner_asset + 1),
                          misc_spacing * f::level_partner_asset / 4 + words);
    }
    // One level number per event. The tests place the key event of world w at index w - 1, so
    // world 2's target is the second byte, and the world-0 event's target at index 4.
    void event_levels(const std::vector<uint8_t>& levels) {
        for (size_t i = 0; i < levels.size(); ++i) {
            recomp::write_u8(rdram(), misc(f::event_level_asset) + static_cast<uint32_t>(i), levels[i]);
        }
    }

    // Runs the routine itself, past its wrapper. A player argument of -1 loads a menu level; the
    // default of 0 is an ordinary load.
    void load(int32_t level, int32_t players = 0, int32_t entrance = 0, int32_t vehicle = 0, int32_t cutscene = 0) {
        call(__real_level_load, level, players, entrance, vehicle, cutscene);
    }
    std::vector<std::string> names() const { return log_.names(); }
    std::vector<uint32_t> args_of(const std::string& name) const {
        const auto calls = log_.named(name);
        // Returns the arguments of the last call when there were several, so a loop must clear the
        // log to be sure it reads its own call. For a routine that was not called the result is
        // empty, and an exact comparison with expected arguments then fails instead of crashing.
        return calls.empty() ? std::vector<uint32_t>{} : calls.back().args;
    }
    uint32_t settings_field(uint32_t offset) const { return record_at + offset; }
    // An answer stays in force until it is replaced. Clearing log_.calls between cases forgets the
    // recorded calls but keeps the answers.
    void answer(const std::string& name, uint32_t value) { log_.returns(name, value); }
    // An entry is four 16-bit values in the order of these arguments, which is why tests see the
    // depth rise by 4 with each push, and read the level at byte 0 of the entry and the cut-scene
    // at byte 6.
    void push(int32_t level, int32_t entrance, int32_t vehicle, int32_t cutscene) {
        call(level_properties_push, level, entrance, vehicle, cutscene);
    }

    game_test::CallLog log_;
    test_support::SettingsBuilder settings_{8, 6};
    uint32_t next_block_ = heap_at;

private:
    // What the fake table routines answer from, keyed by section number. Both maps are filled by
    // levels() and ai_tables(), so an asset routine called before those finds nothing.
    std::map<int32_t, std::vector<uint32_t>> offsets_;
    std::map<int32_t, uint32_t> sizes_;
    std::vector<std::pair<recomp_func_ptr*, recomp_func_ptr>> saved_;
};

// The race type matters to most rules tested below: in these tests 0 is the type that clears the
// return stack, 5 brings in the hub rules and 8 the boss rule, while 1 triggers none of them.
LevelHeaderBuilder header(int8_t world, int8_t type) {
    LevelHeaderBuilder h;
    h.u8(lh::world, static_cast<uint8_t>(world)).race_type(type);
    return h;
}

// ---- The return stack ---------------------------------------------------------------

TEST_F(LevelModeTest, TheReturnStackHoldsFiveEntriesAndPopsWhatWasPushedLast) {
    const uint32_t heap0 = recomp::read_u32(rdram(), f::dl_heads);
    // The display-list heads lie directly behind the stack in memory, so a marker there shows
    // whether the refused push wrote past the end. The real value goes back before the test
    // continues.
    recomp::write_u32(rdram(), f::dl_heads, 0x80123456);
    // The depth counts 16-bit values, not entries: five entries of four values make 20. The sixth
    // round pushes level 15, so if it were accepted the pop below would return 15 instead of 14.
    for (int32_t i = 0; i < 6; ++i) {
        push(10 + i, i, 1, -5 - i);
    }
    EXPECT_EQ(s16(f::level_return_depth), 20) << "a sixth push is refused";
    EXPECT_EQ(recomp::read_u32(rdram(), f::dl_heads), 0x80123456u) << "the heaps' starts after the stack stay";
    recomp::write_u32(rdram(), f::dl_heads, heap0);

    // The pop writes its results through four console addresses, so the outputs need room on the
    // emulated stack. They are filled with 77 first, a value no push used, so an output that was
    // not written stands out.
    const recomp::StackFrame frame(ctx(), 16);
    const uint32_t out = frame.address(0);
    for (uint32_t k = 0; k < 4; ++k) {
        set_s32(out + 4 * k, 77);
    }
    call(level_properties_pop, out, out + 4, out + 8, out + 12);
    EXPECT_EQ(s32(out), 14);
    EXPECT_EQ(s32(out + 4), 4);
    EXPECT_EQ(s32(out + 8), 1);
    EXPECT_EQ(s32(out + 12), -9) << "sign-extended";
    EXPECT_EQ(s16(f::level_return_popped), 1);
    // One pop takes the depth from 20 to 16, leaving four entries. The popped flag set alongside
    // is what makes the next level_load skip its redirect rules.
    EXPECT_EQ(call<int32_t>(level_properties_get), 16);

    call(level_properties_reset);
    push(3, 0, -1, 2);
    set_s32(out + 8, 2);
    call(level_properties_pop, out, out + 4, out + 8, out + 12);
    EXPECT_EQ(s32(out + 8), 2) << "a stored vehicle of -1 leaves the caller's vehicle";
    set_s32(out, 99);
    call(level_properties_pop, out, out + 4, out + 8, out + 12);
    EXPECT_EQ(s32(out), 99) << "a pop of an empty stack changes nothing";
    EXPECT_EQ(s16(f::level_return_depth), 0);
}

// ---- level_load -----------------------------------------------------------------------

TEST_F(LevelModeTest, APlainLoadSetsTheLevelUpInOrder) {
    LevelHeaderBuilder h = header(2, 1);
    // The header values are chosen so that they can be told apart in the calls: 5, 6, 7 and 8 go
    // to init_track around the player count, vehicle and entrance, 33 to the challenge type and 4
    // to func_8007AB24.
    h.track(5, 6, 7, 8).fog(0, 0, 0, 0, 0).u8(lh::music_voice_limit, 9).u8(lh::challenge_types + 1, 33);
    h.u8(lh::field_of_view, 60).u8(lh::background_colour, 1).u8(lh::background_colour + 1, 2);
    // All ones in the light field means the level has no pulsating light, so
    // init_pulsating_light_data is missing from the expected list. The four reset_fog calls
    // likewise go with fog values of zero.
    h.u8(lh::frame_ceilings + 1, 4).u32(lh::pulsating_light, 0xFFFFFFFF);
    levels({header(0, 5), h});
    load(1, 1, 3, 1, -1);
    const std::vector<std::string> expected = {
        "rumble_kill", "sndp_set_active_sound_limit", "asset_table_load", "asset_table_size", "mempool_alloc_safe",
        "asset_load", "mempool_free",
        // the AI table
        "is_in_tracks_mode", "get_trophy_race_world_id", "is_in_adventure_two", "get_filtered_cheats",
        "asset_table_load", "asset_table_size", "asset_table_size", "mempool_alloc_safe", "asset_load", "mempool_free",
        "func_8000CBC0", "music_voicelimit_set", "music_volume_reset", "lights_init", "set_dav_challenge_type",
        "cutscene_id_set", "init_track", "reset_fog", "reset_fog", "reset_fog", "reset_fog", "cam_set_fov",
        "bgdraw_primcolour", "video_delta_reset", "func_8007AB24"};
    std::vector<std::string> got;
    for (const std::string& n : names()) {
        // Misc asset look-ups are dropped before comparing. They have no effect on the set-up
        // order, and keeping them would tie the test to how often a table is consulted.
        if (n != "get_misc_asset") {
            got.push_back(n);
        }
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(args_of("sndp_set_active_sound_limit"), std::vector<uint32_t>{12});
    EXPECT_EQ(args_of("init_track"), (std::vector<uint32_t>{5, 6, 1, 1, 3, 7, 8}));
    EXPECT_EQ(args_of("set_dav_challenge_type"), std::vector<uint32_t>{33});
    EXPECT_EQ(args_of("func_8007AB24"), std::vector<uint32_t>{4});
    EXPECT_EQ(args_of("cutscene_id_set"), std::vector<uint32_t>{0}) << "-1 is taken as 0";
    EXPECT_EQ(s32(f::current_level_id), 1);
    EXPECT_EQ(u8(settings_field(st::world)), 2);
    EXPECT_EQ(u8(settings_field(st::level)), 1);
    EXPECT_EQ(s32(f::menu_vehicle_id), 1);
    EXPECT_EQ(call<int32_t>(level_type), 1);
    // The header block is the first allocation of the load, so the fake allocator places it at
    // heap_at. An extra allocation ahead of the header would break this check.
    EXPECT_EQ(call<uint32_t>(level_header), heap_at);
}

TEST_F(LevelModeTest, TheSoundLimitFollowsThePlayerCount) {
    levels({header(0, 1)});
    // Below one player the limit is 8, for one player 12, and for the larger counts tried here 16.
    // The -1 case is a menu load and shares the limit of 0 players.
    const std::vector<std::pair<int32_t, uint32_t>> cases = {{-1, 8}, {0, 8}, {1, 12}, {2, 16}, {3, 16}};
    for (const auto& [players, limit] : cases) {
        SCOPED_TRACE(players);
        log_.calls.clear();
        load(0, players);
        EXPECT_EQ(args_of("sndp_set_active_sound_limit"), std::vector<uint32_t>{limit});
    }
}

TEST_F(LevelModeTest, BadLevelNumbersAndDamagedHeadersLoadLevelZero) {
    struct Case {
        const char* what;
        int32_t level;
        std::vector<uint32_t> sizes;
    };
    const std::vector<Case> cases = {
        {"past the count", 200, {}},
        {"negative", -3, {}},
        {"header shorter than a LevelHeader", 1, {lh::size, lh::size - 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        levels({header(0, 1), header(3, 1)}, c.sizes);
        // The id is set to a value no case asks for, so the 0 checked below must have been written
        // by this load and cannot be left over from the case before.
        set_s32(f::current_level_id, 77);
        log_.calls.clear();
        load(c.level);
        EXPECT_EQ(s32(f::current_level_id), 0);
        // The first asset_load of a level load reads the header, and argument 2 is its offset.
        // Header 0 starts at offset 0, while header 1 starts at lh::size, so this shows that the
        // fallback happened before the header was read and not just in the stored id.
        EXPECT_EQ(log_.named("asset_load").front().args.at(2), 0u) << "level 0's header read";
    }
}

TEST_F(LevelModeTest, ARaceCourseClearsTheReturnStackAndAPopSkipsTheRulesOnce) {
    levels({header(1, 5), header(0, 0)});
    // A type-5 level is pushed and then a type-0 level is loaded, so the depth goes from 4 to 0.
    // The entry's contents do not matter here.
    push(1, 0, 0, 0);
    load(1);
    EXPECT_EQ(s16(f::level_return_depth), 0) << "a type-0 load clears the stack";

    // World 1's key event: rule 2 would apply to level 0.
    settings_.u16(st::keys, 1 << 1);
    write_record(settings_);
    // Index 0 holds the target for world 1's key, so with key bit 1 set a load of level 0 is
    // redirected to level 1.
    event_levels({1});
    set_s16(f::level_return_popped, 1);
    load(0);
    EXPECT_EQ(s32(f::current_level_id), 0) << "no rule right after a pop";
    EXPECT_EQ(s16(f::level_return_popped), 0);
    // The skip lasts for a single load, because the previous one cleared the popped flag. The
    // target, level 1, is itself of type 0, yet the entry for level 0 is still on the stack
    // afterwards: the clearing goes by the level asked for and comes before the rules push.
    load(0);
    EXPECT_EQ(s32(f::current_level_id), 1) << "the next load applies the rules again";
    EXPECT_EQ(s16(f::level_return_depth), 4);
}

TEST_F(LevelModeTest, RuleOneRedirectsBossLevelsToTheirPartnerScene) {
    struct Case {
        const char* what;
        int8_t world;
        uint32_t progress;
        uint16_t bosses;
        int32_t cutscene, skip_first;
    };
    const std::vector<Case> cases = {
        {"boss not yet beaten in the world left", 2, 0, 0, 3, 0},
        {"boss of the world left beaten", 2, 0, 1 << 3, 7, 0},
        {"a hub-world boss", 0, 0, 0, 0, 0},
        {"a completed level of world 5 skips", 5, 1, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LevelHeaderBuilder boss = header(c.world, 8);
        settings_ = test_support::SettingsBuilder{8, 6};
        // Settings start afresh in each case so progress and boss bits do not add up. World 3 is
        // the world being left, so bit 3 of the boss results is the one that turns cut-scene 3
        // into 7.
        settings_.current(3, 0).progress(1, c.progress).u16(st::boss_results, c.bosses);
        levels({header(0, 1), boss, header(1, 1)});
        // The wanted pair is second, so the search has to step over one that does not match. Two
        // pairs fill their word exactly, leaving no filler inside the asset.
        partners({{4, 4}, {1, 2}});
        // The original request survives on the stack: its level 1 is read back from byte 0 of the
        // entry and its cut-scene 9 from byte 6, while the partner level 2 is loaded with the
        // cut-scene number as its entrance.
        load(1, 0, 6, 1, 9);
        EXPECT_EQ(s32(f::current_level_id), 2);
        EXPECT_EQ(args_of("init_track").at(4), static_cast<uint32_t>(c.cutscene)) << "entrance = the cut-scene";
        EXPECT_EQ(s16(f::level_return_depth), 4);
        EXPECT_EQ(recomp::read_s16(rdram(), f::level_return_stack), 1);
        EXPECT_EQ(recomp::read_s16(rdram(), f::level_return_stack + 6), 9);
        // The skip state is read twice on purpose. For the completed world-5 level the first call
        // still answers 0 and the second answers 1; in the other cases both answer 0. Adding a
        // call here, or removing one, would change what the second check sees.
        EXPECT_EQ(call<int32_t>(func_8006C300), 0);
        EXPECT_EQ(call<int32_t>(func_8006C300), c.skip_first == 2 ? 1 : 0);
        // A type-8 load does not clear the return stack, so the entry must be removed by hand or
        // the next case would find a depth of 8.
        call(level_properties_reset);
    }
    // Not listed in misc asset 67: loaded as asked, nothing pushed.
    settings_ = test_support::SettingsBuilder{8, 6};
    levels({header(0, 1), header(2, 8)});
    partners({{4, 4}});
    load(1);
    EXPECT_EQ(s32(f::current_level_id), 1);
    EXPECT_EQ(s16(f::level_return_depth), 0);
    // A partner beyond the level count loads level 0.
    levels({header(0, 1), header(2, 8)});
    partners({{1, 200}});
    load(1);
    EXPECT_EQ(s32(f::current_level_id), 0);
}

TEST_F(LevelModeTest, HubRulesFireOncePerWorld) {
    settings_.u16(st::keys, 1 << 2).u8(st::counter_b, 4);
    // The two target levels have type 1, so no hub rule applies to them once the redirect has led
    // there. Index 1 of the event levels serves world 2's key and index 4 the world-0 event, which
    // counter_b = 4 makes due.
    levels({header(0, 5), header(2, 5), header(3, 1), header(4, 1)});
    event_levels({0, 2, 0, 0, 3});
    load(1);
    EXPECT_EQ(s32(f::current_level_id), 2) << "world 2's key event";
    EXPECT_EQ(args_of("cutscene_id_set"), std::vector<uint32_t>{5});
    // Only the stack is reset. The Settings record in console memory keeps the event flag set by
    // the first load, and that flag is what the second load of level 1 has to respect; calling
    // levels() again here would wipe it.
    call(level_properties_reset);
    load(1);
    EXPECT_EQ(s32(f::current_level_id), 1) << "the event flag is kept in Settings";
    load(0);
    EXPECT_EQ(s32(f::current_level_id), 3) << "the world-0 event";
    EXPECT_NE(recomp::read_u32(rdram(), settings_field(st::events)) & 0x2000, 0u);
}

TEST_F(LevelModeTest, HubBalloonEventsSetTheirFlagsAndCutScene) {
    struct Case {
        int8_t world;
        uint16_t balloons, total;
        uint8_t counter_a;
        uint32_t flags;
    };
    // World 5 needs both a total of 47 balloons and a counter of 4, so one case falls short in
    // each. World 3 uses its own balloons: 4 of them give 8 << 2 = 0x20, 8 give (8 | 0x100) << 2 =
    // 0x420 as both steps are due at once, and 3 give nothing.
    const std::vector<Case> cases = {
        {5, 0, 47, 4, 0x80}, {5, 0, 46, 4, 0}, {5, 0, 47, 3, 0}, {3, 4, 0, 0, 8 << 2}, {3, 8, 0, 0, (8 | 0x100) << 2},
        {3, 3, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "world " << +c.world << " balloons " << c.balloons);
        settings_ = test_support::SettingsBuilder{8, 6};
        settings_.balloons(0, c.total)
            .balloons(static_cast<uint32_t>(c.world), c.balloons)
            .u8(st::counter_a, c.counter_a);
        levels({header(c.world, 5)});
        // Pretends a pop has just happened, which turns the redirect rules off. The balloon events
        // are still expected, so they do not depend on that flag, and the loaded level remains the
        // hub.
        set_s16(f::level_return_popped, 1);
        load(0);
        EXPECT_EQ(recomp::read_u32(rdram(), settings_field(st::events)), c.flags);
        EXPECT_EQ(args_of("cutscene_id_set"), std::vector<uint32_t>{c.flags != 0 ? 5u : 0u});
    }
}

TEST_F(LevelModeTest, AMenuLevelReadsBackTypeSixUnlessItIsSeven) {
    for (const int8_t type : {0, 5, 7}) {
        SCOPED_TRACE(+type);
        levels({header(0, type)});
        // The -1 player count marks a menu load. The type read back becomes 6 while level_is_race
        // still answers from the header, so a type-0 level loaded for a menu counts as a race
        // although its type no longer reads 0.
        load(0, -1);
        EXPECT_EQ(call<int32_t>(level_type), type == 7 ? 7 : 6);
        EXPECT_EQ(call<int32_t>(level_is_race), type == 0 ? 1 : 0);
    }
}

TEST_F(LevelModeTest, TheAiTableChoiceFollowsModeProgressAndCheats) {
    struct Case {
        const char* what;
        uint32_t progress;
        int32_t tracks, trophy, adventure_two;
        uint32_t cheats;
        int32_t mode;
        uint32_t table;
    };
    // The last column is the choice plus 1. Progress gives choice 0, 1 or 2, and the second
    // adventure adds 5: bit 0x2 there is choice 1 + 5 = 6, table 7. Tracks mode and trophy races
    // use choices 3 and 4 whatever the progress, the cheat uses 8, and menus use 4 even with the
    // cheat set.
    const std::vector<Case> cases = {
        {"plain", 0, 0, 0, 0, 0, 0, 1},
        {"bit 0x2", 2, 0, 0, 0, 0, 0, 2},
        {"bit 0x4 over 0x2", 6, 0, 0, 0, 0, 0, 3},
        {"tracks mode", 6, 1, 0, 0, 0, 0, 4},
        {"trophy race", 6, 1, 1, 0, 0, 0, 5},
        {"second adventure", 2, 0, 0, 1, 0, 0, 7},
        {"cheat", 0, 0, 0, 0, 0x02000000, 0, 9},
        {"menus", 0, 0, 0, 0, 0x02000000, 1, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings_ = test_support::SettingsBuilder{8, 6};
        settings_.current(0, 0).progress(0, c.progress);
        levels({header(0, 1)});
        // Ten tables of different sizes let the size argument alone identify the table loaded.
        // This has to follow levels(), which would put its two 16-byte tables back.
        ai_tables({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
        answer("is_in_tracks_mode", static_cast<uint32_t>(c.tracks));
        answer("get_trophy_race_world_id", static_cast<uint32_t>(c.trophy));
        answer("is_in_adventure_two", static_cast<uint32_t>(c.adventure_two));
        answer("get_filtered_cheats", c.cheats);
        set_s32(f::game_mode, c.mode);
        const recomp::StackFrame frame(ctx(), 16);
        // The routine takes the address of ten bytes, one per choice, and loads the table named by
        // the chosen byte. Storing k + 1 keeps choices and table numbers apart, so passing the
        // choice straight through would fail.
        for (uint32_t k = 0; k < 10; ++k) {
            set_u8(frame.address(k), static_cast<uint8_t>(k + 1)); // table k + 1 for choice k
        }
        log_.calls.clear();
        call(aitable_init, frame.address(0));
        // Table t has t + 1 bytes from offset t (t + 1) / 2.
        EXPECT_EQ(args_of("asset_load").at(3), c.table + 1);
    }
    // A table number at or past the count loads table 0.
    ai_tables({1, 2});
    const recomp::StackFrame frame(ctx(), 16);
    // Two tables exist, numbers 0 and 1, so 2 is the first number out of range and tests the edge
    // of the check.
    set_u8(frame.address(0), 2);
    // The cheat from the last case has to go. With the game mode back at 0 it would pick choice 8,
    // and byte 0 is the one set in this frame. The three answers below are cleared for the same
    // reason, leaving choice 0.
    log_.actions.erase("get_filtered_cheats");
    set_s32(f::game_mode, 0);
    answer("is_in_tracks_mode", 0);
    answer("get_trophy_race_world_id", 0);
    answer("is_in_adventure_two", 0);
    call(aitable_init, frame.address(0));
    EXPECT_EQ(args_of("asset_load").at(2), 0u);
}

TEST_F(LevelModeTest, TheFreeUndoesTheLoadAndFreesWeatherOnlyWhenTheLevelHadIt) {
    for (const int16_t flakes : {0, 5}) {
        SCOPED_TRACE(flakes);
        LevelHeaderBuilder h = header(0, 1);
        h.u16(lh::weather, static_cast<uint16_t>(flakes));
        levels({h});
        load(0);
        // Forgets the calls made by the load, so the list compared below holds what the free does
        // and nothing else. The load itself is needed first: it leaves the header and AI table
        // blocks to free, and the header tells whether there is weather.
        log_.calls.clear();
        call(__real_level_free);
        std::vector<std::string> expected = {
            "mempool_free",       "bgdraw_primcolour",       "mempool_free", "sndp_stop_all_looped", "music_stop",
            "music_jingle_stop",  "music_channel_reset_all", "lights_free",  "free_track",           "audspat_reset",
            "sound_volume_change"};
        if (flakes > 0) {
            expected.push_back("weather_free");
        }
        EXPECT_EQ(names(), expected);
    }
}

TEST_F(LevelModeTest, LevelMusicStartsOnlyWithAHeaderSequence) {
    for (const uint8_t music : {0, 12}) {
        SCOPED_TRACE(+music);
        LevelHeaderBuilder h = header(0, 1);
        h.u8(lh::music, music).u16(lh::music_channels, 0x1234);
        levels({h});
        // The music routine reads the loaded header, so a level must be loaded before it is
        // called. The log is cleared afterwards because the load makes music calls of its own.
        load(0);
        log_.calls.clear();
        call(level_music_start, 1.5f);
        if (music == 0) {
            EXPECT_TRUE(log_.calls.empty());
        } else {
            EXPECT_EQ(names(), (std::vector<std::string>{"music_channel_reset_all", "music_play",
                                                         "music_tempo_set_relative", "music_dynamic_set"}));
            EXPECT_EQ(args_of("music_dynamic_set"), std::vector<uint32_t>{0x1234});
        }
    }
}

// ---- Level changes ------------------------------------------------------------------

class LevelChangeTest : public LevelModeTest {
protected:
    // Runs the in-game mode's frame with nothing but the level changes to do.
    void frame(int32_t rate) { call(__real_mode_game, rate); }
};

TEST_F(LevelChangeTest, StartersArmOneChangeAtATime) {
    // The first starter wins. While its timer runs, the other two must leave the timer, kind and
    // target alone, and start no second transition.
    call(begin_level_teleport, 7);
    call(level_transition_begin, 1);
    call(begin_trophy_race_teleport);
    EXPECT_EQ(s16(f::level_change_timer), 40);
    EXPECT_EQ(u8(f::level_change_kind), 4);
    EXPECT_EQ(u8(f::level_change_target), 7);
    EXPECT_EQ(log_.named("transition_begin").size(), 1u);

    struct Case {
        int32_t style;
        int16_t ticks;
        size_t transitions;
    };
    for (const Case& c : std::vector<Case>{{0, 2, 0}, {1, 40, 1}, {2, 40, 0}, {3, 282, 1}, {4, 360, 1}}) {
        SCOPED_TRACE(c.style);
        // A timer that is still running would make the starter refuse, so it is zeroed before each
        // style.
        recomp::write_s16(rdram(), f::level_change_timer, 0);
        log_.calls.clear();
        call(level_transition_begin, c.style);
        EXPECT_EQ(s16(f::level_change_timer), c.ticks);
        EXPECT_EQ(log_.named("transition_begin").size(), c.transitions);
    }
}

TEST_F(LevelChangeTest, AChangeAtRateSixFiresOnTheSeventhStep) {
    levels({header(0, 1)});
    call(begin_level_teleport, 0);
    // Each frame takes the rate off the timer of 40. Six frames leave 40 - 36 = 4, so nothing may
    // load yet; the seventh takes it below zero and the change fires, with the timer ending at 0
    // and not at -2.
    for (int step = 1; step <= 6; ++step) {
        frame(6);
        ASSERT_EQ(log_.named("load_level_game").size(), 0u) << step;
    }
    frame(6);
    EXPECT_EQ(log_.named("unload_level_game").size(), 1u);
    EXPECT_EQ(args_of("load_level_game").at(0), 0u);
    EXPECT_EQ(s16(f::level_change_timer), 0);
}

TEST_F(LevelChangeTest, TheRaceReturnRecordIsWrittenByDoorsAndReadBack) {
    const uint32_t entry = 0x80700000;
    // Each byte of the entry holds 0x40 plus its own offset, so a value found in the record tells
    // where it came from. 0x48 and 0x4F show entry bytes 8 to 15 going to record bytes 2 to 9;
    // 0x52 and 0x57 show bytes 18 to 23 going to 10 to 15, with bytes 16 and 17 left out.
    for (uint32_t i = 0; i < 24; ++i) {
        set_u8(entry + i, static_cast<uint8_t>(0x40 + i));
    }
    set_s32(f::ingame_map_id, 9);
    call(func_8006D968, entry);
    EXPECT_EQ(u8(f::race_return_record + rr::level), 9);
    EXPECT_EQ(u8(f::race_return_record + 2), 0x48);
    EXPECT_EQ(u8(f::race_return_record + 9), 0x4F);
    EXPECT_EQ(u8(f::race_return_record + 10), 0x52);
    EXPECT_EQ(u8(f::race_return_record + 15), 0x57);
    EXPECT_EQ(s32(f::leave_level_pending), 1);

    // 0xFF means nothing is stored, and each field has its own default: entrance 0 and cut-scene
    // 100. The variant is 1, so it is the second return cut-scene byte that counts.
    set_u8(f::race_return_record + rr::return_entrance, 0xFF);
    set_u8(f::race_return_record + rr::variant, 1);
    set_u8(f::race_return_record + rr::return_cutscenes + 1, 0xFF);
    call(func_8006D8F0, 0);
    EXPECT_EQ(s32(f::ingame_map_id), 9);
    EXPECT_EQ(s32(f::ingame_entrance), 0);
    EXPECT_EQ(s32(f::ingame_cutscene), 100);
    EXPECT_EQ(s32(f::reload_level_pending), 1);

    // Game mode 4 changes nothing.
    set_s32(f::game_mode, 4);
    // The map id now differs from the 9 kept in the record. If either call acted in game mode 4,
    // the record would change to 3 or the map id back to 9.
    set_s32(f::ingame_map_id, 3);
    set_s32(f::reload_level_pending, 0);
    set_s32(f::leave_level_pending, 0);
    call(func_8006D968, entry);
    call(func_8006D8F0, 0);
    EXPECT_EQ(u8(f::race_return_record + rr::level), 9);
    EXPECT_EQ(s32(f::ingame_map_id), 3);
    EXPECT_EQ(s32(f::reload_level_pending), 0);
    EXPECT_EQ(s32(f::leave_level_pending), 0);
}

TEST_F(LevelChangeTest, APoppedLevelDecidesWhereTheLevelGoes) {
    struct Case {
        int16_t level;
        int32_t two_player;
        int32_t leave;
        bool swaps, loads_menu;
    };
    // Level 6 is loaded as it stands. Negative numbers are codes: -1 and -10 go back through the
    // race-return record, -10 also swaps the players in two-player adventure, and -4 opens a menu
    // instead of loading a level.
    const std::vector<Case> cases = {
        {6, 0, 0, false, false},  {-1, 0, 2, false, false}, {-10, 0, 2, false, false},
        {-10, 1, 2, true, false}, {-4, 0, 1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        levels({header(0, 1)});
        call(level_properties_reset);
        push(c.level, 2, -1, 3);
        answer("is_in_two_player_adventure", static_cast<uint32_t>(c.two_player));
        log_.calls.clear();
        // Style 0 sets a timer of 2 without a transition, and a frame at rate 2 brings it to
        // exactly 0. That already counts as due, so the change happens within the one frame called
        // here.
        call(level_transition_begin, 0);
        frame(2);
        EXPECT_EQ(log_.named("set_frame_blackout_timer").size(), 1u);
        EXPECT_EQ(log_.named("input_swap_id").size(), c.swaps ? 1u : 0u);
        const auto menus = log_.named("load_menu_with_level_background");
        if (c.loads_menu) {
            ASSERT_EQ(menus.size(), 1u);
            EXPECT_EQ(menus[0].args, (std::vector<uint32_t>{25, 0xFFFFFFFF, 0})) << "the credits";
        } else if (c.level >= 0) {
            // The entry's entrance 2 is passed on. Its vehicle of -1 leaves the current vehicle,
            // 0, in place, as the pop does for its caller.
            EXPECT_EQ(args_of("load_level_game"), (std::vector<uint32_t>{6, 0, 2, 0}));
        } else {
            // Back through the race-return record.
            EXPECT_TRUE(menus.empty());
            EXPECT_EQ(log_.named("load_level_game").size(), 1u);
        }
        EXPECT_EQ(s32(f::leave_level_pending), 0) << "cleared on leaving";
    }
}

TEST_F(LevelChangeTest, TheUnlockCountdownInsertsTheUnlockScene) {
    levels({header(0, 1)});
    call(set_roostel_unlock_transition);
    EXPECT_EQ(u8(f::unlock_countdown), 44);
    EXPECT_EQ(args_of("transition_begin"), std::vector<uint32_t>{f::transition_unlock_scene});
    EXPECT_EQ(log_.named("menu_close_dialogue").size(), 1u);
    // At rate 6 the countdown of 44 needs eight frames: seven take off 42 and leave 2. The first
    // is run by itself to show that the scene does not load at once, and the loop runs the other
    // seven.
    frame(6);
    EXPECT_TRUE(log_.named("load_level_game").empty());
    for (int i = 0; i < 7; ++i) {
        frame(6);
    }
    EXPECT_EQ(u8(f::unlock_countdown), 0);
    EXPECT_EQ(args_of("load_level_game"), (std::vector<uint32_t>{43, 0, 0, 0}));
    EXPECT_EQ(s32(f::ingame_cutscene), 10);
    EXPECT_EQ(s16(f::level_return_depth), 4);
    EXPECT_EQ(recomp::read_s16(rdram(), f::level_return_stack), 0) << "level 0 waits below";
    EXPECT_EQ(recomp::read_s16(rdram(), f::level_return_stack + 6), 0);
}

TEST_F(LevelChangeTest, ACutSceneEndReturnsOnlyWithAnEntryOnTheStack) {
    levels({header(0, 1)});
    // The answer of 1 reports the end of a cut-scene in each frame from here on, so the difference
    // between the two frames is the entry pushed in between.
    answer("func_800214C4", 1);
    frame(1);
    EXPECT_TRUE(log_.named("load_level_game").empty()) << "an empty stack: nothing happens";
    push(0, 1, -1, 2);
    set_s32(f::leave_level_pending, 0);
    frame(1);
    EXPECT_EQ(args_of("load_level_game"), (std::vector<uint32_t>{0, 0, 1, 0}));
    EXPECT_TRUE(log_.named("music_change_on").empty()) << "skip state 0";
}

TEST_F(LevelChangeTest, TheGameLevelLoadAndUnloadWrapTheLevel) {
    // The cut-scene is not an argument of load_level_game. It comes from this global and turns up
    // as the fifth argument of level_load, here and again in the load of the next level below.
    set_s32(f::ingame_cutscene, 4);
    call(__real_load_level_game, 3, 1, 2, 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"alloc_displaylist_heap", "mempool_free_timer", "cam_init",
                                                 "load_game_text_table", "level_load", "cam_get_viewport_layout",
                                                 "hud_init", "init_particle_buffers", "ainode_update", "os_set_time",
                                                 "mempool_free_timer", "rumble_init"}));
    EXPECT_EQ(args_of("level_load"), (std::vector<uint32_t>{3, 1, 2, 0, 4}));
    EXPECT_EQ(args_of("alloc_displaylist_heap"), std::vector<uint32_t>{1});

    // A blacked-out frame has no graphics task to wait for, so gfxtask_wait is expected without
    // blackout alone. The skip flag is zeroed in each round because the unload sets it, and a flag
    // left at 1 would affect the second round.
    for (const uint8_t blackout : {0, 1}) {
        SCOPED_TRACE(+blackout);
        log_.calls.clear();
        set_u8(f::skip_task_wait, 0);
        set_u8(f::frame_blackout, blackout);
        call(__real_unload_level_game);
        EXPECT_EQ(log_.named("gfxtask_wait").size(), blackout == 1 ? 0u : 1u);
        EXPECT_EQ(u8(f::skip_task_wait), 1);
        EXPECT_EQ(log_.named("level_free").size(), 1u);
        EXPECT_EQ(args_of("transition_begin"), std::vector<uint32_t>{f::transition_level_unload});
    }

    log_.calls.clear();
    set_s32(f::ingame_entrance, 5);
    answer("get_track_id_to_load", 11);
    // A track of -1 asks get_track_id_to_load, which answers 11. Two players become player code 1,
    // one less than the count, and the entrance is taken from the global set above.
    call(__real_load_next_ingame_level, 2, -1, 1);
    EXPECT_EQ(args_of("level_load"), (std::vector<uint32_t>{11, 1, 5, 1, 4}));
    EXPECT_EQ(s32(f::ingame_player_code), 1);
}

// ---- The in-game mode ---------------------------------------------------------------

class GameModeTest : public LevelChangeTest {
protected:
    GameModeTest() {
        answer("get_active_player_count", 1);
        // The action reads pressed_ when the routine is called, so a test can change the buttons
        // between frames without installing a new answer.
        log_.actions["input_pressed"] = [this](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, pressed_); };
    }
    uint32_t pressed_ = 0;
    // Holds the value of menu_level_absent seen while a menu is being opened, since the flag may
    // already be back at 0 when the frame returns.
    uint8_t absent_during_ = 0;
};

TEST_F(GameModeTest, StartPausesOnlyWhenNothingLocksItOut) {
    struct Case {
        const char* what;
        uint8_t lockout, postrace;
        int16_t depth;
        bool pauses;
    };
    const std::vector<Case> cases = {
        {"free", 0, 0, 0, true},
        {"lockout reaching 0 this frame", 1, 0, 0, false},
        {"post-race screen", 0, 1, 0, false},
        {"an inserted level", 0, 0, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A case that pauses leaves the flag set, and the pause menu would then run in the next
        // case, so the state a pause depends on is written again for each one.
        set_u8(f::game_paused, 0);
        // With a lockout of 1 and a rate of 1 the count reaches 0 within this frame, yet Start
        // must still be refused: the lockout covers the frame in which it runs out.
        set_u8(f::pause_lockout, c.lockout);
        set_u8(f::postrace_screen, c.postrace);
        recomp::write_s16(rdram(), f::level_return_depth, c.depth);
        pressed_ = 0x1000;
        log_.calls.clear();
        frame(1);
        EXPECT_EQ(log_.named("menu_pause_init").size(), c.pauses ? 1u : 0u);
        EXPECT_EQ(u8(f::game_paused), c.pauses ? 1 : 0);
        EXPECT_EQ(u8(f::pause_lockout), 0);
    }
    // During the countdown a cut-scene camera does not stop the pause.
    set_u8(f::game_paused, 0);
    // The last case left a depth of 4, which would block the pause by itself. Start is still held
    // in pressed_, so what remains to decide is the cut-scene camera against the countdown.
    set_u8(f::postrace_screen, 0);
    recomp::write_s16(rdram(), f::level_return_depth, 0);
    answer("check_if_showing_cutscene_camera", 1);
    answer("get_race_countdown", 3);
    frame(1);
    EXPECT_EQ(u8(f::game_paused), 1);
}

TEST_F(GameModeTest, ABlockingTextBoxPausesAndRunsThePauseMenuThatFrame) {
    // No button is pressed in this test, so the pause can come only from the text box answering 2.
    // The pause loop must run in the same frame and not one frame later.
    answer("textbox_visible", 2);
    frame(1);
    EXPECT_EQ(u8(f::game_paused), 1);
    EXPECT_EQ(log_.named("menu_pause_loop").size(), 1u);
}

TEST_F(GameModeTest, ThePostRaceScreenNeverLeavesTheGamePaused) {
    // Starts from a state in which both are set. The post-race screen wins: the pause flag is
    // cleared before the pause menu gets its turn.
    set_u8(f::game_paused, 1);
    set_u8(f::postrace_screen, 2);
    frame(1);
    EXPECT_EQ(u8(f::game_paused), 0);
    EXPECT_TRUE(log_.named("menu_pause_loop").empty());
}

TEST_F(GameModeTest, ResultFourGoesToTheTitleWithTwoSaves) {
    struct Case {
        const char* what;
        uint8_t postrace, paused;
    };
    for (const Case& c : std::vector<Case>{{"post-race", 1, 0}, {"pause menu", 0, 1}}) {
        SCOPED_TRACE(c.what);
        log_.calls.clear();
        set_u8(f::postrace_screen, c.postrace);
        set_u8(f::game_paused, c.paused);
        // The countdown and the pushed entry are there to be cleared. At rate 1 a countdown of 9
        // would only drop to 8 in this frame, so a 0 afterwards shows that going to the title
        // reset it.
        set_u8(f::unlock_countdown, 9);
        push(1, 0, 0, 0);
        // Both menus answer 4, and the two flags set above decide which of them runs. The test can
        // then expect the same outcome from either path.
        log_.actions["menu_postrace"] =
            log_.actions["menu_pause_loop"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 4); };
        frame(1);
        EXPECT_EQ(log_.named("unload_level_game").size(), 1u);
        EXPECT_EQ(log_.named("safe_mark_write_save_file").size(), 2u);
        EXPECT_EQ(args_of("load_menu_with_level_background"), (std::vector<uint32_t>{0, 0xFFFFFFFF, 0}));
        EXPECT_EQ(s16(f::level_return_depth), 0);
        EXPECT_EQ(u8(f::unlock_countdown), 0);
        EXPECT_EQ(u8(f::postrace_screen), 0);
    }
}

TEST_F(GameModeTest, PostRaceResultsOpenTheirMenus) {
    struct Case {
        int32_t result, menu, level, argument;
    };
    // Each row is the result, then the menu, background level and third argument it leads to. A
    // level of -1 opens the menu without a level. The rows hold for a game in which both unlock
    // questions answer yes.
    const std::vector<Case> cases = {{5, 15, -1, 1},  {8, 17, 34, 0}, {9, 20, 34, 0}, {10, 21, 34, 0},
                                     {11, 22, 34, 0}, {12, 3, 22, 2}, {13, 23, -1, 0}};
    answer("is_roostel_unlocked", 1);
    answer("is_tt_unlocked", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        log_.calls.clear();
        set_u8(f::postrace_screen, 1);
        const int32_t result = c.result;
        log_.actions["menu_postrace"] = [result](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, result); };
        // The flag is sampled inside the call because it is raised just for result 13 and lowered
        // again before the frame ends. Checking it afterwards alone would not show whether the
        // menu saw it.
        log_.actions["load_menu_with_level_background"] = [this](uint8_t*, recomp_context*) {
            absent_during_ = u8(f::menu_level_absent);
        };
        frame(1);
        EXPECT_EQ(args_of("load_menu_with_level_background"),
                  (std::vector<uint32_t>{static_cast<uint32_t>(c.menu), static_cast<uint32_t>(c.level),
                                         static_cast<uint32_t>(c.argument)}));
        EXPECT_EQ(absent_during_, c.result == 13 ? 1 : 0);
        EXPECT_EQ(u8(f::menu_level_absent), 0);
        EXPECT_EQ(log_.named("charselect_prev").size(), c.result == 12 ? 1u : 0u);
    }
}

TEST_F(GameModeTest, LeavingThroughADoorOpensItsMenu) {
    for (const int8_t variant_level : {4, -1}) {
        SCOPED_TRACE(+variant_level);
        log_.calls.clear();
        // The variant byte of the record is 0 here, so the first variant level decides. A level
        // other than -1 leads to menu 5 with no level wanted behind it, and -1 leads to menu 8.
        set_u8(f::race_return_record + rr::variant_levels, static_cast<uint8_t>(variant_level));
        set_s32(f::leave_level_pending, 1);
        frame(1);
        EXPECT_EQ(args_of("load_menu_with_level_background"), variant_level != -1
                                                                  ? (std::vector<uint32_t>{5, 0xFFFFFFFF, 0xFFFFFFFF})
                                                                  : (std::vector<uint32_t>{8, 0xFFFFFFFF, 0}));
        EXPECT_EQ(u8(f::menu_level_absent), variant_level != -1 ? 1 : 0);
        // Unlike the post-race result 13, this path leaves the flag raised after the frame, so it
        // has to be lowered before the next case checks for 0.
        set_u8(f::menu_level_absent, 0);
    }
}

TEST_F(GameModeTest, SwapLeadPlayerExchangesTheFirstTwoRacers) {
    settings_.racer(0, 3, 1).racer(1, 7, 2);
    // No levels() call follows, so the racers must be copied into console memory here for the swap
    // to find them.
    write_record(settings_);
    call(swap_lead_player);
    EXPECT_EQ(u8(record_at + st::racers + game::records::settings_racer::character), 7);
    EXPECT_EQ(u8(record_at + st::racers + game::records::settings_racer::size + 5), 3);
    EXPECT_EQ(names(), (std::vector<std::string>{"input_swap_id", "toggle_lead_player_index"}));
}

// ---- The menu mode ------------------------------------------------------------------

class MenuModeTest : public LevelModeTest {
protected:
    MenuModeTest() {
        levels({header(0, 1)});
        set_s32(f::game_mode, f::mode_menu_id);
        // Frames update the scene behind the menu while this is set, and obj_update in the log is
        // the sign of it that the tests count.
        set_s32(f::menu_scene_active, 1);
        log_.actions["menu_loop"] = [this](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, result_); };
    }
    // The result stands for what the open menu returned this frame. The rate is fixed at 1, since
    // no test here depends on how much time passes.
    void frame(int32_t result) {
        result_ = result;
        call(__real_mode_menu, 1);
    }
    int32_t result_ = 0;
};

TEST_F(MenuModeTest, StopResultSkipsTheSceneForOneFrame) {
    // The frame that returns -2 still updates the scene; the next one leaves it out and the one
    // after resumes. The skip is therefore stored across frames and used up by one of them.
    frame(-2);
    EXPECT_EQ(log_.named("obj_update").size(), 1u);
    log_.calls.clear();
    frame(0);
    EXPECT_TRUE(log_.named("obj_update").empty());
    log_.calls.clear();
    frame(0);
    EXPECT_EQ(log_.named("obj_update").size(), 1u);
    answer("bgload_active", 1);
    log_.calls.clear();
    frame(0);
    EXPECT_TRUE(log_.named("obj_update").empty()) << "skipped while a background load runs";
}

TEST_F(MenuModeTest, ResultsStartResumeOrOpenMenus) {
    struct Case {
        int32_t result;
        const char* call;
        std::vector<uint32_t> args;
        size_t saves;
    };
    // 0x200 carries the level in its low bits: 0x209 starts level 9 and saves. 0x182 resumes the
    // current map 7 at entrance 3. 0x100, 0x105 and 0x10E lead to menu 0, menu 15 and level 0.
    // 0x81 goes through the race-return record, and a plain 2 starts the next track for two
    // players.
    const std::vector<Case> cases = {
        {0x200 + 9, "load_level_game", {9, 0, 0, 0}, 1},
        {0x182, "load_level_game", {7, 0, 3, 0}, 0},
        {0x100, "menu_init", {0}, 0},
        {0x105, "menu_init", {15}, 0},
        {0x10E, "load_level_game", {0, 0, 0, 0}, 1},
        {0x81, "load_level_game", {0x13, 1, 0x15, 2}, 0},
        {2, "load_next_ingame_level", {2, 0xFFFFFFFF, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        // Results that start a level leave the game mode set to in-game, so it is put back to the
        // menu mode for each case.
        set_s32(f::game_mode, f::mode_menu_id);
        set_s32(f::ingame_map_id, 7);
        set_s32(f::ingame_entrance, 3);
        set_s32(f::ingame_player_code, 0);
        set_s32(f::level_default_vehicle, 0);
        for (uint32_t i = 0; i < rr::size; ++i) {
            // Each record byte holds 0x10 plus its offset, so the 0x13 and 0x15 expected for
            // result 0x81 show that the level came from byte 3 and the entrance from byte 5.
            set_u8(f::race_return_record + i, static_cast<uint8_t>(0x10 + i));
        }
        settings_.u8(st::players, 2);
        write_record(settings_);
        answer("get_player_selected_vehicle", 2);
        log_.calls.clear();
        frame(c.result);
        EXPECT_EQ(args_of(c.call), c.args);
        EXPECT_EQ(log_.named("safe_mark_write_save_file").size(), c.saves);
        EXPECT_EQ(s32(f::game_mode), std::string(c.call) == "menu_init" ? f::mode_menu_id : f::mode_game_id);
    }
}

TEST_F(MenuModeTest, ANewGameClearsItsMarkOnlyOutsideTracksMode) {
    for (const int32_t tracks : {0, 1}) {
        SCOPED_TRACE(tracks);
        // The mark is set again in both rounds, because the round outside tracks mode clears it
        // and the second would otherwise start without one.
        settings_.u8(st::new_game, 1);
        write_record(settings_);
        answer("is_in_tracks_mode", static_cast<uint32_t>(tracks));
        log_.calls.clear();
        frame(1);
        EXPECT_EQ(u8(record_at + st::new_game), tracks == 0 ? 0 : 1);
        EXPECT_EQ(log_.named("music_change_on").size(), tracks == 0 ? 1u : 0u);
    }
}

TEST_F(MenuModeTest, AMenuOpensOverItsLevelUnlessNoneIsWanted) {
    struct Case {
        uint8_t absent;
        int32_t menu, level;
        bool loads;
        uint8_t absent_after;
    };
    // A level is loaded only if the flag is clear and a level is given. The second case names
    // level 12 but the raised flag suppresses it; the third has no level, and the flag is raised
    // to record that nothing lies behind the menu.
    for (const Case& c : std::vector<Case>{{0, 26, 0, true, 0}, {1, 26, 12, false, 1}, {0, 1, -1, false, 1}}) {
        SCOPED_TRACE(::testing::Message() << "absent " << +c.absent << " level " << c.level);
        set_u8(f::menu_level_absent, c.absent);
        log_.calls.clear();
        call(__real_load_menu_with_level_background, c.menu, c.level, 2);
        EXPECT_EQ(args_of("alloc_displaylist_heap"), std::vector<uint32_t>{0});
        EXPECT_EQ(log_.named("level_load").size(), c.loads ? 1u : 0u);
        if (c.loads) {
            // The player count of -1 makes this a menu load, and the final 2 is the third argument
            // of the call above, passed on as the cut-scene.
            EXPECT_EQ(args_of("level_load"), (std::vector<uint32_t>{0, 0xFFFFFFFF, 0, 2, 2}));
        }
        EXPECT_EQ(u8(f::menu_level_absent), c.absent_after);
        EXPECT_EQ(log_.named("reset_title_logo_scale").size(), c.menu <= 2 ? 1u : 0u);
        EXPECT_EQ(args_of("menu_init"), std::vector<uint32_t>{static_cast<uint32_t>(c.menu)});
        EXPECT_EQ(s32(f::game_mode), f::mode_menu_id);
    }
}

TEST_F(MenuModeTest, ABackgroundLoadReplacesTheMenuLevelWithoutTouchingTheList) {
    set_u8(f::menu_level_absent, 0);
    answer("bgload_active", 1);
    const uint32_t list = display_lists_at;
    recomp::write_u32(rdram(), f::dl_heads, list);
    // The position is moved off the head of the heap, so a restart of the list would be visible.
    // While a background load runs, the list may hold commands already and has to stay where it
    // is.
    recomp::write_u32(rdram(), f::dl_current, list + 0x40);
    call(load_level_for_menu, 4, -1, 1);
    EXPECT_EQ(recomp::read_u32(rdram(), f::dl_current), list + 0x40);
    EXPECT_EQ(names().front(), "mempool_free_timer");
    // The flag was 0, meaning a menu level was loaded, so that level has to be freed before the
    // new one takes its place.
    EXPECT_EQ(log_.named("level_free").size(), 1u);
    EXPECT_EQ(args_of("level_load"), (std::vector<uint32_t>{4, 0xFFFFFFFF, 0, 2, 1}));
    EXPECT_EQ(u8(f::menu_level_absent), 0);

    log_.calls.clear();
    answer("bgload_active", 0);
    call(load_level_for_menu, -1, -1, 0);
    // A display-list command takes 8 bytes, so 16 bytes past the head means the list was started
    // over and two commands were written. The position of 0x40 from before is discarded.
    EXPECT_EQ(recomp::read_u32(rdram(), f::dl_current), list + 16) << "restarted and closed";
    EXPECT_TRUE(log_.named("level_load").empty());
    EXPECT_EQ(u8(f::menu_level_absent), 1);
}

} // namespace
