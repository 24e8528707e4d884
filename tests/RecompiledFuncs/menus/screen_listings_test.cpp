// Whole frames of the front end as listings of the routines they call, in order, with
// their arguments: the title with its landed logo of 11 images and both options, and the
// character select with two joined players. A change anywhere in a frame shows as a
// changed line.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "screen_fixture.h"

namespace screen_listings_test {

namespace {

using namespace menu_screens;

constexpr uint32_t logo_textures = 0x80590000;

TEST_F(FrontEndTest, TheTitleFrameWithTheLandedLogoAndBothOptions) {
    for (uint32_t i = 0; i < 11; ++i) {
        recomp::write_s16(rdram(), m::boot_assets + 2 * i, static_cast<int16_t>(40 + i));
        recomp::write_u32(rdram(), m::menu_asset_ptrs + 4 * (40 + i), logo_textures + 0x100 * i);
    }
    recomp::write_s16(rdram(), m::boot_assets + 22, -1);
    recomp::write_u32(rdram(), m::title_option_texts, text_address(137));
    recomp::write_u32(rdram(), m::title_option_texts + 4, text_address(36));
    recomp::write_u32(rdram(), m::title_option_texts + 8, 0);
    call(menu_title_screen_init);
    clear_input();
    put(m::title_logo_timer, 32);
    recomp::write_f32(rdram(), m::title_logo_clock, 6.0f);
    put(m::menu_flash_counter, 4);
    log_.calls.clear();
    call(menu_title_screen_loop, 1);
    EXPECT_EQ(listing(calls()), R"(cam_get_active_camera
menu_input
mtx_ortho 0x8012693C, 0x80126944
cam_set_sprite_anim_mode 0
texrect_draw 0x8012693C, 0x800DFD5C, 160, 52, 255, 255, 255, 255
is_controller_missing
set_text_font 0
set_text_background_colour 0, 0, 0, 0
set_text_colour 255, 255, 255, 80, 255
draw_text 0x8012693C, -32768, 192, 0x80700890, 12
set_text_colour 255, 255, 255, 0, 255
draw_text 0x8012693C, -32768, 208, 0x80700240, 12
func_800214C4
music_volume_set 100
is_controller_missing
)");
    for (uint32_t i = 0; i < 11; ++i) {
        EXPECT_EQ(recomp::read_u32(rdram(), m::boot_logo_images + 8 * i), logo_textures + 0x100 * i);
    }
}

TEST_F(FrontEndTest, TheCharacterSelectFrameWithTwoJoinedPlayers) {
    call(titlescreen_controller_assign, 0);
    recomp::write_u8(rdram(), m::player_joined + 2, 1);
    recomp::write_s8(rdram(), m::player_character + 2, 6);
    put(m::menu_player_count, 2);
    for (uint32_t k = 0; k < 10; ++k) {
        const uint32_t e = 0x800E0350 + game::records::character_grid_entry::size * k;
        recomp::write_s16(rdram(), e + game::records::character_grid_entry::character, static_cast<int16_t>(k));
        recomp::write_u8(rdram(), m::character_music_channels + 2 * k, static_cast<uint8_t>(10 + 2 * k));
        recomp::write_u8(rdram(), m::character_music_channels + 2 * k + 1, static_cast<uint8_t>(11 + 2 * k));
    }
    call(menu_character_select_init);
    clear_input();
    pressed_entry(2, 0x8000);
    log_.calls.clear();
    call(menu_character_select_loop, 1);
    // Port 2 had joined before the frame, so its press picks character 6.
    EXPECT_EQ(listing(calls()), R"(set_text_font 2
set_text_background_colour 0, 0, 0, 0
set_text_colour 0, 0, 0, 255, 128
draw_text 0x8012693C, 161, 35, 0x80700870, 12
set_text_colour 255, 255, 255, 0, 255
draw_text 0x8012693C, 160, 32, 0x80700870, 12
rendermode_reset 0x8012693C
cam_set_fov
music_channel_on 12
music_channel_on 13
music_channel_fade_set 12, 127
music_channel_fade_set 13, 127
menu_input
sound_play 141, 0x80126DB0
)");
    EXPECT_EQ(menu_commands(), reset_commands());
}

} // namespace

} // namespace screen_listings_test
