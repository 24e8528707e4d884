// The in-race HUD for tests: its asset table (section 17: one int16 entry per asset,
// the kind in bits 15-14 and the id below, ended by -1), the element templates and the
// two layout tables of the game's data, reads of the element records, and a fixture
// that records the HUD's calls into other modules (wrapped at link time,
// QMR_HUD_WRAPPED_CALLS, and the slots it calls) with default answers: a bump
// allocator for the memory pool, the asset table at a fixed place, and a distinct
// record for every texture, sprite, model and object loaded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recomp.h"
#include "test_support/call_log.h"
#include "test_support/game_rom.h"

// (name, arguments) of the routines of other modules the HUD calls directly.
#define QMR_HUD_WRAPPED_CALLS(X)                                                                                       \
    X(cam_set_layout, 1)                                                                                               \
    X(cam_get_active_camera, 0)                                                                                        \
    X(get_settings, 0)                                                                                                 \
    X(check_if_silver_coin_race, 0)                                                                                    \
    X(is_race_started_by_player_two, 0)                                                                                \
    X(is_in_time_trial, 0)                                                                                             \
    X(asset_table_load, 1)                                                                                             \
    X(asset_table_size, 1)                                                                                             \
    X(mempool_alloc_safe, 2)                                                                                           \
    X(mempool_free, 1)                                                                                                 \
    X(get_misc_asset, 1)                                                                                               \
    X(func_8007F1E8, 1)                                                                                                \
    X(rand_range, 2)                                                                                                   \
    X(load_texture, 1)                                                                                                 \
    X(tex_load_sprite, 2)                                                                                              \
    X(object_model_init, 2)                                                                                            \
    X(spawn_object, 2)                                                                                                 \
    X(tex_free, 1)                                                                                                     \
    X(sprite_free, 1)                                                                                                  \
    X(free_3d_model, 1)                                                                                                \
    X(free_object, 1)                                                                                                  \
    X(gParticlePtrList_flush, 0)                                                                                       \
    X(texrect_draw, 8)                                                                                                 \
    X(texrect_draw_scaled, 8)                                                                                          \
    X(rendermode_reset, 1)                                                                                             \
    X(render_ortho_triangle_image, 6)                                                                                  \
    X(mtx_cam_push, 5)                                                                                                 \
    X(mtx_pop, 1)                                                                                                      \
    X(render_object, 4)                                                                                                \
    X(sndp_set_group_volume, 2)                                                                                        \
    X(sndp_stop, 1)                                                                                                    \
    X(sndp_set_active_sound_limit, 1)                                                                                  \
    X(sound_play, 2)                                                                                                   \
    X(sound_volume_set_relative, 3)                                                                                    \
    X(music_play, 1)                                                                                                   \
    X(sprite_opaque, 1)                                                                                                \
    X(get_racer_objects, 1)                                                                                            \
    X(get_race_countdown, 0)                                                                                           \
    X(set_delayed_text, 2)                                                                                             \
    X(check_if_showing_cutscene_camera, 0)                                                                             \
    X(enable_pal_viewport_height_adjust, 1)                                                                            \
    X(cam_set_sprite_anim_mode, 1)                                                                                     \
    X(audspat_play_sound_direct, 8)                                                                                    \
    X(timetrial_ghost_staff, 0)                                                                                        \
    X(timetrial_staff_unbeaten, 0)                                                                                     \
    X(func_80023568, 0)                                                                                                \
    X(get_current_viewport, 0)                                                                                         \
    X(get_racer_object_by_port, 1)                                                                                     \
    X(get_racer_objects_by_port, 1)                                                                                    \
    X(cutscene_id, 0)                                                                                                  \
    X(get_game_mode, 0)                                                                                                \
    X(input_pressed, 1)                                                                                                \
    X(music_stop, 0)                                                                                                   \
    X(music_channel_reset_all, 0)                                                                                      \
    X(music_voicelimit_set, 1)                                                                                         \
    X(rsp_init, 1)                                                                                                     \
    X(rdp_init, 1)                                                                                                     \
    X(tex_enable_modes, 1)                                                                                             \
    X(tex_disable_modes, 1)                                                                                            \
    X(mtx_ortho, 2)                                                                                                    \
    X(viewport_main, 2)                                                                                                \
    X(mtx_world_origin, 2)                                                                                             \
    X(render_sprite_billboard, 6)                                                                                      \
    X(get_balloon_cutscene_timer, 0)                                                                                   \
    X(is_in_two_player_adventure, 0)                                                                                   \
    X(is_player_two_in_control, 0)                                                                                     \
    X(timetrial_valid_player_ghost, 0)                                                                                 \
    X(timetrial_player_ghost, 0)                                                                                       \
    X(get_contpak_error, 0)                                                                                            \
    X(obj_animate_recomp, 1)                                                                                           \
    X(set_kerning, 1)                                                                                                  \
    X(set_text_font, 1)                                                                                                \
    X(set_text_colour, 5)                                                                                              \
    X(draw_text, 5)                                                                                                    \
    X(update_colour_cycle, 2)                                                                                          \
    X(music_is_playing, 0)                                                                                             \
    X(load_sprite_info, 6)                                                                                             \
    X(get_current_level_model, 0)                                                                                      \
    X(level_type, 0)                                                                                                   \
    X(level_music_start, 1)                                                                                            \
    X(is_postrace_viewport_active, 0)                                                                                  \
    X(level_header, 0)                                                                                                 \
    X(level_id, 0)                                                                                                     \
    X(get_timestamp_from_frames, 4)

// The HUD's own element renderer, faked only while a widget test asks for it
// (`faking_element_render`), so that the widgets' draws are recorded by element.
#define QMR_HUD_RENDER_WRAPPED_CALLS(X) X(hud_element_render, 4)

// The HUD's own widgets and passes that other HUD files call, faked only while a test
// of a pass asks for it (`faking_hud_parts`), so that a pass is seen as the widgets it
// calls in order.
#define QMR_HUD_PART_WRAPPED_CALLS(X)                                                                                  \
    X(hud_race_start, 2)                                                                                               \
    X(hud_lap_count, 2)                                                                                                \
    X(hud_race_position, 2)                                                                                            \
    X(hud_race_time, 2)                                                                                                \
    X(hud_timer_render, 6)                                                                                             \
    X(hud_speedometre, 2)                                                                                              \
    X(hud_weapon, 2)                                                                                                   \
    X(hud_bananas, 2)                                                                                                  \
    X(hud_silver_coins, 2)                                                                                             \
    X(hud_course_arrows, 2)                                                                                            \
    X(hud_wrong_way, 2)                                                                                                \
    X(hud_audio_update, 1)                                                                                             \
    X(hud_main_time_trial, 3)                                                                                          \
    X(hud_time_trial_finish, 2)                                                                                        \
    X(hud_race_finish_1player, 2)                                                                                      \
    X(hud_race_finish_multiplayer, 2)                                                                                  \
    X(hud_treasure, 1)                                                                                                 \
    X(hud_draw_eggs, 2)                                                                                                \
    X(hud_eggs_portrait, 2)                                                                                            \
    X(hud_battle_portraits, 2)

// The slots of other modules the HUD calls, faked the same way.
#define QMR_HUD_SLOT_CALLS(X)                                                                                          \
    X(music_animation_fraction, 0)

namespace test_support {

// The real routine of a name of QMR_HUD_WRAPPED_CALLS, so that a HudTest runs one for
// real while it is still recorded by making it that name's action (a failed
// expectation and 0 for any other name).
recomp_func_ptr real_hud_call(const std::string& name);

// Asset-table entries by kind.
constexpr uint16_t hud_model_asset(uint16_t id) { return id & 0x3FFF; }
constexpr uint16_t hud_object_asset(uint16_t type) { return 0x4000 | (type & 0x3FFF); }
constexpr uint16_t hud_sprite_asset(uint16_t id) { return 0x8000 | (id & 0x3FFF); }
constexpr uint16_t hud_texture_asset(uint16_t id) { return 0xC000 | (id & 0x3FFF); }

// Section 17: the entries, then -1.
Bytes hud_asset_table_section(const std::vector<uint16_t>& entries);

// The fields of a HudElement.
struct HudElementValues {
    int16_t rotation_y = 0, rotation_x = 0, rotation_z = 0;
    int16_t asset = 0;
    float scale = 1.0f, x = 0.0f, y = 0.0f, z = 0.0f;
    int16_t frame = 0;
    int8_t state = 0, timer = 0, counter = 0, last_value = 0;
    bool operator==(const HudElementValues&) const = default;
};
void write_hud_element(uint8_t* rdram, uint32_t address, const HudElementValues& values);
HudElementValues read_hud_element(const uint8_t* rdram, uint32_t address);
// Template n of the one-player set in the game's data.
void write_hud_template(uint8_t* rdram, uint32_t n, const HudElementValues& values);
// Element n of a set.
constexpr uint32_t hud_element_address(uint32_t set, uint32_t n) { return set + 32 * n; }

struct HudTwoPlayerPlace {
    int16_t element, x, y;
};
struct HudFourPlayerPlace {
    int16_t element, x_left, y, x_right;
};
// The layout tables of the game's data, each ended by element -1.
void write_hud_two_player_layout(uint8_t* rdram, const std::vector<HudTwoPlayerPlace>& places);
void write_hud_four_player_layout(uint8_t* rdram, const std::vector<HudFourPlayerPlace>& places);

class HudTest : public game_test::FakeCallsTest {
public:
    // True while a HudTest runs: the wrapped routines are fakes.
    static inline bool faking_hud_calls = false;
    // True while the element renderer is a fake too (reset by each HudTest).
    static inline bool faking_element_render = false;
    // True while the HUD's widgets and passes of QMR_HUD_PART_WRAPPED_CALLS are fakes
    // (reset by each HudTest).
    static inline bool faking_hud_parts = false;

protected:
    static constexpr uint32_t table_area = 0x80500000;  // where asset_table_load puts the table
    static constexpr uint32_t pool_area = 0x80510000;   // the bump allocator's blocks
    static constexpr uint32_t loaded_area = 0x80600000; // records of loaded assets, 0x100 each
    static constexpr uint32_t camera_area = 0x806F0000; // the active camera
    static constexpr uint32_t colour_cycle_area = 0x806F1000;
    static constexpr uint32_t settings_area = 0x806F2000;
    static constexpr uint32_t display_list = 0x80700000; // the HUD's display-list start

    HudTest();
    ~HudTest() override;

    // The asset table that asset_table_load(17) hands out from now on, and its size in
    // bytes that asset_table_size(17) answers: the entries and the end mark, or only the
    // entries when `end_mark` is false (as a section cut short would hold them).
    void give_asset_table(const std::vector<uint16_t>& entries, bool end_mark = true);
    // The record a load of this kind and id answers with.
    static uint32_t loaded_record(uint32_t kind, uint32_t id) {
        return loaded_area + 0x4000 * (kind >> 14) + 0x100 * (id & 0xFF);
    }
    // What the layout fakes answer: cam_get_viewport_layout gives `layout`,
    // cam_set_layout gives `viewports`.
    void set_views(int32_t layout, uint32_t viewports);
    // The TV type word: 0 PAL, 1 NTSC.
    void set_tv_type(int32_t type);
    // Runs hud_init with the given table and views.
    void init_hud(const std::vector<uint16_t>& entries, int32_t layout = 0, uint32_t viewports = 1);

    uint32_t set_address(uint32_t k) const;
    HudElementValues element(uint32_t k, uint32_t n) const;

    // The calls made since the last forget().
    std::vector<game_test::Call> calls() const { return log_.calls; }
    void forget() { log_.calls.clear(); }

private:
    std::vector<std::pair<recomp_func_ptr*, recomp_func_ptr>> saved_slots_;
    uint32_t next_block_ = pool_area;
    uint32_t table_bytes_ = pool_area - table_area;
};

} // namespace test_support
