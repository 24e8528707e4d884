// The synthetic cartridge's data, checked without the whole program: its video modes,
// its music, its lettering, its menu texts, the file select's data and the view's
// clip planes, the race level's drawing and the racers' drawing constants.
//
// The synthetic cartridge's music, from nothing but the cartridge: its code section
// copied in as the runtime's start copies it (the initialised data), its audio
// sections read by audio_init. Every music id the game plays in the menus, the race
// and the endings must start on the music player, keep playing for a while and come
// out of the audio microcode as sound.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hle/ve64_vi.h"
#include "recomp/memory.h"
#include "recomp/rom.h"
#include "recompiled_funcs.h"
#include "test_support/audio_task.h"
#include "test_support/call_log.h"
#include "test_support/game_rom.h"
#include "test_support/loaded_cartridge.h"
#include "test_support/synthetic_cartridge.h"
#include "zaduzudavov/events.h"

namespace {

namespace data = game::data;
namespace pl = game::records::cseq_player;

constexpr uint32_t frame_list = 0x80600000, frame_count_word = 0x8064F000, frame_output = 0x80640000;
constexpr test_support::audio::TaskPlace task_place{0x80680000, 0x80690000, frame_list};
constexpr int32_t frame_samples = 736;

using test_support::LoadedCartridgeTest;

class SyntheticCartridgeMusicTest : public LoadedCartridgeTest {
protected:
    SyntheticCartridgeMusicTest() {
        log_.actions["os_ai_set_frequency"] = [](uint8_t*, recomp_context* ctx) {
            ctx->r2 = recomp::arg<int32_t>(ctx, 0);
        };
        set_s32(data::refresh_rate, 60); // as the video start-up leaves it
        call(audio_init, data::game_scheduler);
        // The audio microcode's data as the cartridge holds it.
        for (uint32_t i = 0; i < microcode_.size; ++i) {
            microcode_.bytes[i] = u8(data::audio_ucode_data + i);
        }
    }

    int32_t music_state() const { return s32(u32(data::music_player) + pl::state); }

    // One game frame and one audio frame, as the game and the audio thread make them;
    // gives the frame's loudest output sample.
    int32_t frame() {
        call(sound_update_queue, uint8_t{1});
        call(__clearAudioDMA);
        call(alAudioFrame, frame_list, frame_count_word, frame_output & 0x1FFFFFFF, frame_samples);
        const auto list_bytes = 8 * static_cast<uint32_t>(s32(frame_count_word));
        test_support::audio::write_task(rdram(), microcode_, task_place, list_bytes);
        EXPECT_TRUE(test_support::audio::run_task(rdram(), task_place.task).ok);
        int32_t peak = 0;
        for (uint32_t i = 0; i < 2 * frame_samples; ++i) {
            peak = std::max(peak, std::abs(int32_t{s16(frame_output + 2 * i)}));
        }
        return peak;
    }

    test_support::audio::MicrocodeImage microcode_;
};

TEST_F(SyntheticCartridgeMusicTest, EveryMusicTheGamePlaysStartsAndSounds) {
    // The title, the credits, the menus and track select, the character select, the
    // hub challenges, the hub guide, the second ending and the arena results.
    for (const uint8_t id : {1, 8, 24, 26, 29, 32, 37, 61, 62}) {
        SCOPED_TRACE(static_cast<int>(id));
        call(music_play, id);
        int frames = 0;
        while (music_state() != pl::playing && frames < 10) {
            frame();
            ++frames;
        }
        ASSERT_EQ(music_state(), pl::playing) << "the music never started";
        int32_t peak = 0;
        for (int f = 0; f < 60; ++f) {
            peak = std::max(peak, frame());
        }
        EXPECT_EQ(music_state(), pl::playing) << "the music ended within a second";
        EXPECT_GT(peak, 1000) << "the music is silent";
        call(music_stop);
        for (int f = 0; f < 10 && music_state() != pl::stopped; ++f) {
            frame();
        }
    }
}

// The race's sound effects, from the cartridge's sound table and bank: the knocks, the
// horns and the racers' voice clips (the first and last of each clip set) are one-shot
// sounds that sound and then end by themselves, freeing their states; the engines' hum
// loops until it is stopped.
class SyntheticCartridgeSoundTest : public SyntheticCartridgeMusicTest {};

TEST_F(SyntheticCartridgeSoundTest, TheRacesSoundsPlayAndTheOneShotsEnd) {
    constexpr uint32_t handle = 0x80700000, engine_handle = 0x80700004;
    for (const uint16_t id : {12, 342, 354, 449, 450, 545, 592}) {
        SCOPED_TRACE(id);
        call(sound_play, id, handle);
        ASSERT_NE(u32(handle), 0u) << "no sound";
        int32_t peak = 0;
        int frames = 0;
        for (; frames < 90 && u32(handle) != 0; ++frames) {
            peak = std::max(peak, frame());
        }
        EXPECT_EQ(u32(handle), 0u) << "the sound still plays after three seconds";
        EXPECT_GT(peak, 1000) << "the sound is silent";
        EXPECT_GT(frames, 3) << "the sound ended at once";
    }
    call(sound_play_direct, uint16_t{1}, engine_handle);
    for (int f = 0; f < 90; ++f) {
        frame();
    }
    EXPECT_NE(u32(engine_handle), 0u) << "the engine's hum ended";
    call(sndp_stop, u32(engine_handle));
    for (int f = 0; f < 10 && u32(engine_handle) != 0; ++f) {
        frame();
    }
    EXPECT_EQ(u32(engine_handle), 0u);
    constexpr uint32_t counts = 0x80700010;
    EXPECT_EQ(call<uint32_t>(sndp_get_state_counts, counts, counts + 2), 0u) << "sounds are left allocated";
}

} // namespace

namespace {

// Where the boot copies the code section (and with it the initialised data) from.
constexpr uint32_t code_rom = 0x1000;
constexpr uint32_t code_ram = 0x80000400;

uint32_t word_at(const std::vector<uint8_t>& image, uint32_t address) {
    const size_t at = code_rom + (address - code_ram);
    return uint32_t{image.at(at)} << 24 | uint32_t{image.at(at + 1)} << 16 | uint32_t{image.at(at + 2)} << 8 |
           image.at(at + 3);
}

// The registers a mode record gives the screen, as the console OS sets them from it.
VE64::VI registers_of(const std::vector<uint8_t>& image, uint32_t record) {
    namespace vm = zaduzudavov::vi_mode_record;
    VE64::VI vi;
    vi.status = word_at(image, record + vm::control);
    vi.width = word_at(image, record + vm::width);
    vi.h_start = word_at(image, record + vm::hstart);
    vi.x_scale = word_at(image, record + vm::xscale);
    vi.origin = 0x100000 + word_at(image, record + vm::field0);
    vi.y_scale = word_at(image, record + vm::field0 + 4);
    vi.v_start = word_at(image, record + vm::field0 + 8);
    return vi;
}

// The picture reaches the window only when the mode the game applies shows its
// framebuffer: the scheduler's start-up entry of the console's mode table, and the
// game's own records that its low-resolution framebuffer mode copies.
TEST(SyntheticCartridge, EveryVideoModeTheGameAppliesShowsItsLowResolutionFramebuffer) {
    namespace d = game::data;
    constexpr uint32_t size = game::records::vi_mode::size;
    const std::vector<uint8_t> image = test_support::build_synthetic_cartridge().image;
    const struct {
        const char* name;
        uint32_t record;
    } modes[] = {
        {"NTSC table entry", d::vi_mode_table},
        {"PAL table entry", d::vi_mode_table + 14 * size},
        {"MPAL table entry", d::vi_mode_table + 28 * size},
        {"NTSC game mode", d::vi_game_modes},
        {"PAL game mode", d::vi_game_modes + size},
        {"MPAL game mode", d::vi_game_modes + 2 * size},
    };
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.name);
        const VE64::VI vi = registers_of(image, mode.record);
        EXPECT_TRUE(vi.visible());
        EXPECT_EQ(vi.fbSiz(), 2u); // 16-bit
        EXPECT_EQ(vi.fbAddress(), 0x100000u);
        EXPECT_EQ(vi.fbSize().x, 320u);
        EXPECT_EQ(vi.fbSize().y, 240u);
    }
}

} // namespace

namespace {

namespace d = game::data;

class SyntheticCartridgeGameTest : public LoadedCartridgeTest {
protected:
    // A string drawn in font 0 at (100, 100): its display list starts at `list` and the
    // cursor word at `cursor` ends it. `set_up` runs after the font is set.
    static constexpr uint32_t cursor = 0x80600000, list = 0x80600100, text = 0x80610000;
    template <typename SetUp> void draw_string(const std::string& shown, SetUp set_up) {
        for (uint32_t i = 0; i <= shown.size(); ++i) {
            recomp::write_u8(rdram(), text + i, i < shown.size() ? static_cast<uint8_t>(shown[i]) : 0);
        }
        recomp::write_u32(rdram(), cursor, list);
        call(set_text_font, 0);
        set_up();
        call(draw_text, cursor, 100, 100, text, 0);
    }
};

// Every printable character of every font the menus use shows: its glyph lies on a
// loaded texture, and the glyph's rectangle holds texels that are not clear. A string
// draws one texture rectangle per character that is not a space.
TEST_F(SyntheticCartridgeGameTest, EveryFontDrawsEveryPrintableCharacterVisibly) {
    namespace fnt = game::records::font;
    namespace gl = game::records::font_glyph;
    namespace th = game::records::texture_header;
    call(tex_init_textures);
    call(load_fonts);
    call(load_font, 2); // the big font, which the menus load themselves
    ASSERT_GE(s32(d::font_count), 3);
    for (int32_t font = 0; font < 3; ++font) {
        SCOPED_TRACE(font);
        const uint32_t record = u32(d::fonts) + fnt::size * static_cast<uint32_t>(font);
        for (int32_t ch = 0x21; ch < 0x7F; ++ch) {
            SCOPED_TRACE(static_cast<char>(ch));
            const uint32_t texture = call<uint32_t>(get_loaded_font, font, ch);
            ASSERT_NE(texture, 0u) << "no glyph";
            ASSERT_EQ(u8(texture + th::format) & 0x0F, th::format_rgba16);
            const uint32_t glyph = record + fnt::glyphs + gl::size * static_cast<uint32_t>(ch - fnt::first_glyph);
            const uint32_t width = u8(texture + th::width);
            int ink = 0;
            for (uint32_t y = u8(glyph + gl::v); y < u8(glyph + gl::v) + u8(glyph + gl::height); ++y) {
                for (uint32_t x = u8(glyph + gl::u); x < u8(glyph + gl::u) + u8(glyph + gl::width); ++x) {
                    ink += (recomp::read_u16(rdram(), texture + th::pixels + 2 * (y * width + x)) & 1) != 0 ? 1 : 0;
                }
            }
            EXPECT_GT(ink, 0) << "the glyph is clear";
            EXPECT_GT(u8(glyph + gl::advance), 0u);
        }
    }
    draw_string("Go 12!", [] {});
    int rectangles = 0;
    for (uint32_t at = list; at < u32(cursor); at += 8) {
        rectangles += u32(at) >> 24 == 0xE4 ? 1 : 0;
    }
    EXPECT_EQ(rectangles, 5);
}

// The renderer runs only RDP commands (opcodes 0xC0 and up) in a sub-list, the 0x07
// call: every list of the game's data that the game calls that way holds nothing else,
// and so does every sub-list of a string the game draws with its background.
TEST_F(SyntheticCartridgeGameTest, EverySubListTheGameCallsHoldsRDPCommandsAlone) {
    namespace m = game::data::menus;
    const struct {
        const char* name;
        uint32_t list;
        uint32_t entries; // of two commands each
    } lists[] = {
        {"glyph modes", d::rm_glyphs, 1},
        {"text background modes", d::rm_text_fill, 1},
        {"opaque rectangle modes", d::rm_texrect_opaque, 4},
        {"translucent rectangle modes", d::rm_texrect_translucent, 4},
        {"untextured button modes", m::button_modes_untextured, 1},
        {"textured button modes", m::button_modes_textured, 1},
        {"frame modes", m::button_modes_fill, 1},
        {"textured material modes", d::rm_textured_no_fog, 8},
        {"sprite modes", d::rm_sprite, 8},
        {"lit material modes", d::rm_lit, 16},
    };
    for (const auto& l : lists) {
        SCOPED_TRACE(l.name);
        for (uint32_t k = 0; k < 2 * l.entries; ++k) {
            EXPECT_GE(u32(l.list + 8 * k), 0xC0000000u) << "command " << k;
        }
    }
    call(tex_init_textures);
    call(load_fonts);
    draw_string("Go!", [&] { call(set_text_background_colour, 0, 0, 0, 128); });
    int calls = 0;
    for (uint32_t at = list; at < u32(cursor); at += 8) {
        if (u32(at) >> 24 != 0x07) {
            continue;
        }
        ++calls;
        const uint32_t sub = 0x80000000u | u32(at + 4);
        for (uint32_t k = 0; k < ((u32(at) >> 16) & 0xFF); ++k) {
            EXPECT_GE(u32(sub + 8 * k), 0xC0000000u) << "command " << k << " of the call at 0x" << std::hex << at;
        }
    }
    EXPECT_GE(calls, 2) << "the glyphs' and the background's modes";
}

// Every sprite the race's HUD draws (the map, the HUD's plate, the markers' dot and
// arrow), drawn in the 2D pass translucent and opaque as the HUD draws them: each
// render-mode sub-list the drawing calls is one of the game's mode tables' entries,
// raw RDP commands that set the other modes, and not the data beside a table.
TEST_F(SyntheticCartridgeGameTest, EverySpriteTheHUDDrawsCallsARenderMode) {
    namespace hud = game::data::hud;
    namespace ot = game::records::obj_transform;
    constexpr int32_t race_level_model = 1;
    constexpr uint32_t cursor = 0x80600000, list = 0x80600100, matrices = 0x80610000, vertices = 0x80620000,
                       transform = 0x80630000, cursors = 0x80630100;
    call(tex_init_textures);
    call(generate_track, race_level_model);
    ASSERT_NE(u32(d::current_level_model), 0u);
    // The map's size as the track's set-up finds it: the anchor and the markers are
    // placed by it, and with none the map would lie off the screen's edge.
    EXPECT_EQ(s32(hud::hud_minimap_width), 32);
    EXPECT_EQ(s32(hud::hud_minimap_height), 32);
    const uint32_t table = call<uint32_t>(asset_table_load, hud::hud_asset_section);
    ASSERT_NE(table, 0u);
    const struct {
        const char* name;
        uint32_t sprite;
    } sprites[] = {
        {"the map", u32(u32(d::current_level_model) + game::records::level_model::minimap_sprite)},
        {"the plate", call<uint32_t>(tex_load_sprite, recomp::read_u16(rdram(), table) & hud::hud_id_mask, 1)},
        {"the dot", call<uint32_t>(tex_load_sprite, recomp::read_u16(rdram(), table + 2 * 14) & hud::hud_id_mask, 1)},
        {"the arrow", call<uint32_t>(tex_load_sprite, recomp::read_u16(rdram(), table + 2 * 27) & hud::hud_id_mask, 1)},
    };
    recomp::write_f32(rdram(), transform + ot::scale, 1.0f);
    for (const auto& sprite : sprites) {
        for (const int32_t opaque : {0, 1}) {
            SCOPED_TRACE(testing::Message() << sprite.name << (opaque != 0 ? ", opaque" : ", translucent"));
            ASSERT_NE(sprite.sprite, 0u);
            recomp::write_u32(rdram(), cursor, list);
            recomp::write_u32(rdram(), cursors, matrices);
            recomp::write_u32(rdram(), cursors + 4, vertices);
            call(rendermode_reset, cursor);
            call(sprite_opaque, opaque);
            call(render_ortho_triangle_image, cursor, cursors, cursors + 4, transform, sprite.sprite, 0u);
            int32_t modes = 0;
            for (uint32_t at = list; at < u32(cursor); at += 8) {
                const uint32_t w0 = u32(at), sub = 0x80000000u | u32(at + 4);
                if (w0 >> 24 != 0x07 || (w0 >> 16 & 0xFF) != 2) {
                    continue; // a texture's load list, or no sub-list
                }
                bool other_modes = false;
                for (uint32_t k = 0; k < 2; ++k) {
                    EXPECT_GE(u32(sub + 8 * k), 0xC0000000u) << "command " << k << " of 0x" << std::hex << sub;
                    other_modes |= u32(sub + 8 * k) >> 24 == 0xEF;
                }
                EXPECT_TRUE(other_modes) << "no render mode at 0x" << std::hex << sub;
                ++modes;
            }
            EXPECT_EQ(modes, 1);
        }
    }
}

// The time trial spawns the stopwatch (asset 20) and its hand (34) as objects and draws
// them through elements 26 and 34; the HUD's general pass releases an asset left undrawn
// for 61 frames by the kind its table entry gives. So each entry is an object, its
// element draws it (or it is released and spawned again every 61 frames), and its
// object has a header of its own (the spawns count against no other objects).
TEST_F(SyntheticCartridgeGameTest, TheTimeTrialsStopwatchAndHandAreHUDObjectsOfTheirOwn) {
    namespace hud = game::data::hud;
    namespace he = game::records::hud_element;
    constexpr uint32_t spawn_entry = 0x80600000;
    call(allocate_object_pools);
    call(allocate_object_model_pools);
    call(tex_init_textures);
    const uint32_t table = call<uint32_t>(asset_table_load, hud::hud_asset_section);
    ASSERT_NE(table, 0u);
    // An object spawned as the time trial spawns an asset's (its type in the entry's low
    // byte, an 8-byte entry at the origin); its header, 0 when none was spawned.
    const auto spawned_header = [this](uint32_t type) {
        recomp::write_u8(rdram(), spawn_entry, static_cast<uint8_t>(type));
        recomp::write_u8(rdram(), spawn_entry + 1, 8);
        for (uint32_t k = 0; k < 3; ++k) {
            recomp::write_s16(rdram(), spawn_entry + 2 + 2 * k, 0);
        }
        const uint32_t object = call<uint32_t>(spawn_object, spawn_entry, 0u);
        return object == 0 ? 0u : u32(object + game::records::object::header);
    };
    std::vector<uint32_t> headers = {spawned_header(0)}; // the header the level's objects share
    const struct {
        const char* name;
        uint32_t element;
        uint32_t asset;
    } parts[] = {{"the stopwatch", 26, 20}, {"the hand", 34, 34}};
    for (const auto& part : parts) {
        SCOPED_TRACE(part.name);
        const uint32_t entry = recomp::read_u16(rdram(), table + 2 * part.asset);
        EXPECT_EQ(entry & hud::hud_kind_mask, hud::hud_kind_object) << "entry 0x" << std::hex << entry;
        EXPECT_EQ(s16(hud::hud_element_templates + he::size * part.element + he::asset),
                  static_cast<int16_t>(part.asset));
        const uint32_t header = spawned_header(entry & 0xFF);
        ASSERT_NE(header, 0u);
        EXPECT_EQ(std::count(headers.begin(), headers.end(), header), 0) << "a header shared with other objects";
        headers.push_back(header);
    }
}

// The file select loads images for every element it draws in a used file's box (the
// progress digits 0, the icon 10 and the two adventure emblems 11 and 12), each a
// loaded sprite, the digits one of ten frames; its boxes lie on the screen.
TEST_F(SyntheticCartridgeGameTest, TheFileSelectHasASpriteForEveryElementItDraws) {
    namespace m = game::data::menus;
    namespace rm = game::data::race_menus;
    namespace im = game::records::menu_image;
    call(tex_init_textures);
    call(menu_assetgroup_load, rm::fileselect_asset_group);
    call(menu_imagegroup_load, rm::fileselect_image_group);
    const uint32_t images = u32(m::menu_images);
    ASSERT_NE(images, 0u) << "the file select would place its elements at address 0";
    for (const uint32_t element : {0u, 10u, 11u, 12u}) {
        SCOPED_TRACE(element);
        const int32_t asset = s16(images + im::size * element + im::asset);
        ASSERT_GE(asset, 0);
        ASSERT_LT(asset, s16(m::menu_asset_count));
        EXPECT_EQ(recomp::read_u16(rdram(), u32(m::menu_asset_table) + 2 * static_cast<uint32_t>(asset)) & 0xC000,
                  0x8000)
            << "not a sprite";
        const uint32_t sprite = u32(m::menu_asset_ptrs + 4 * static_cast<uint32_t>(asset));
        ASSERT_NE(sprite, 0u) << "not loaded";
        if (element == 0) {
            EXPECT_GE(s16(sprite + game::records::sprite::frame_count), 10);
        }
    }
    for (uint32_t file = 0; file < 3; ++file) {
        SCOPED_TRACE(file);
        const uint32_t box = rm::fileselect_boxes + 16 * file;
        EXPECT_GE(s16(box), 0);
        EXPECT_GE(s16(box + 2), 0);
        EXPECT_GT(s16(box + 4), 0);
        EXPECT_GT(s16(box + 6), 0);
        EXPECT_LE(s16(box) + s16(box + 4), 320);
        EXPECT_LE(s16(box + 2) + s16(box + 6), 240);
    }
}

// The level's clip planes for a camera the game places: finite, a box that the picture
// shows is kept and a box behind the camera is dropped. What the picture shows is
// judged by the game's own view and perspective matrices.
TEST_F(SyntheticCartridgeGameTest, TheClipPlanesKeepWhatTheViewShowsAndDropWhatIsBehindIt) {
    namespace seg = game::records::segment_box;
    constexpr uint32_t cursor = 0x80600000, list = 0x80600100, box = 0x80610000;
    call(cam_init);
    const struct { int32_t yaw, pitch; } poses[] = {{0, 0}, {90, 0}, {200, 0}, {315, 15}, {45, -20}};
    for (const auto& pose : poses) {
        SCOPED_TRACE(testing::Message() << "yaw " << pose.yaw << " pitch " << pose.pitch);
        constexpr int32_t cx = 100, cy = 50, cz = -300;
        call(camera_reset, cx, cy, cz, 0, pose.pitch, pose.yaw);
        recomp::write_u32(rdram(), cursor, list);
        call(func_80067D3C, cursor, 0);
        call(func_8002A31C);
        for (uint32_t k = 0; k < 12; ++k) {
            EXPECT_TRUE(std::isfinite(recomp::read_f32(rdram(), d::clip_planes + 4 * k))) << "plane word " << k;
        }
        int shown = 0, behind = 0;
        for (int32_t turn = 0; turn < 16; ++turn) {
            for (const int32_t distance : {200, 600}) {
                const double angle = turn * M_PI / 8;
                const float px = static_cast<float>(cx + distance * std::sin(angle));
                const float py = static_cast<float>(cy);
                const float pz = static_cast<float>(cz + distance * std::cos(angle));
                float clip[4];
                for (uint32_t c = 0; c < 4; ++c) {
                    const auto m = [&](uint32_t row) {
                        return recomp::read_f32(rdram(), d::view_projection + 16 * row + 4 * c);
                    };
                    clip[c] = px * m(0) + py * m(1) + pz * m(2) + m(3);
                }
                const bool on_screen =
                    clip[3] > 1.0f && std::abs(clip[0]) < 0.9f * clip[3] && std::abs(clip[1]) < 0.9f * clip[3];
                const bool behind_camera = clip[3] < -50.0f;
                if (!on_screen && !behind_camera) {
                    continue;
                }
                const auto at = [](float v, int32_t by) { return static_cast<uint16_t>(std::lround(v) + by); };
                recomp::write_u16(rdram(), box + seg::x1, at(px, -5));
                recomp::write_u16(rdram(), box + seg::x2, at(px, 5));
                recomp::write_u16(rdram(), box + seg::y1, at(py, -5));
                recomp::write_u16(rdram(), box + seg::y2, at(py, 5));
                recomp::write_u16(rdram(), box + seg::z1, at(pz, -5));
                recomp::write_u16(rdram(), box + seg::z2, at(pz, 5));
                SCOPED_TRACE(testing::Message() << "point " << px << ", " << py << ", " << pz);
                EXPECT_EQ(call<int32_t>(block_visible, box), on_screen ? 1 : 0);
                (on_screen ? shown : behind) += 1;
            }
        }
        EXPECT_GT(shown, 0);
        EXPECT_GT(behind, 0);
    }
}

// The race level draws every batch of its segments, each with a render mode: in the
// pass its segment sorts it into (the game draws a segment's first batches only when
// they are opaque, the others only when they are not), the vertex load and triangles
// of each batch follow a call of a render-mode entry that sets the combiner and the
// other modes, and the textured batches a load of their texture.
TEST_F(SyntheticCartridgeGameTest, TheRaceLevelDrawsEveryBatchWithARenderMode) {
    namespace lm = game::records::level_model;
    namespace seg = game::records::level_segment;
    constexpr uint32_t list = 0x80600000;
    constexpr int32_t race_level_model = 1;
    call(tex_init_textures);
    call(generate_track, race_level_model);
    const uint32_t model = u32(d::current_level_model);
    ASSERT_NE(model, 0u);
    const int32_t segments = s16(model + lm::segment_count);
    ASSERT_GT(segments, 0);
    int32_t batches = 0, loads = 0;
    recomp::write_u32(rdram(), d::scene_display_list, list);
    for (int32_t segment = 0; segment < segments; ++segment) {
        batches += s16(u32(model + lm::segments) + seg::size * static_cast<uint32_t>(segment) + seg::batch_count);
        for (const int32_t translucent : {0, 1}) {
            call(render_level_segment, segment, translucent);
        }
    }
    bool combiner = false, other_modes = false;
    for (uint32_t at = list; at < u32(d::scene_display_list); at += 8) {
        SCOPED_TRACE(testing::Message() << "command at 0x" << std::hex << at);
        const uint32_t w0 = u32(at), sub = 0x80000000u | u32(at + 4);
        switch (w0 >> 24) {
        case 0x07: // a sub-list: a texture's load list, or a render-mode entry
            for (uint32_t k = 0; k < ((w0 >> 16) & 0xFF); ++k) {
                combiner |= u32(sub + 8 * k) >> 24 == 0xFC;
                other_modes |= u32(sub + 8 * k) >> 24 == 0xEF;
            }
            break;
        case 0x04:
            EXPECT_TRUE(combiner) << "a batch drawn with no combiner set";
            EXPECT_TRUE(other_modes) << "a batch drawn with no render mode set";
            ++loads;
            break;
        default:
            break;
        }
    }
    EXPECT_EQ(loads, batches) << "batches drawn in neither pass";
}

// A racer is drawn at its scale times 1 + clamp(distance key, 0, K1) / K2, and a
// fading one at a brightness of 1 - timer x K3, never below K4, from constants of the
// game's data: the cartridge's give every racer a finite size, at most doubled, and a
// brightness between 0 and 1. Its level-of-detail assets are there too.
TEST_F(SyntheticCartridgeGameTest, RacersAreDrawnAtAFiniteSizeAndBrightness) {
    const auto k = [this](uint32_t address) { return recomp::read_f32(rdram(), address); };
    for (const float key : {-20.0f, 0.0f, 300.0f, 1.0e6f}) {
        SCOPED_TRACE(key);
        const float clamped = key < 0.0f ? 0.0f : (key > k(d::enlarge_key_max) ? k(d::enlarge_key_max) : key);
        const float factor = 1.0f + clamped / k(d::enlarge_divisor);
        EXPECT_TRUE(std::isfinite(factor));
        EXPECT_GE(factor, 1.0f);
        EXPECT_LE(factor, 2.0f);
    }
    EXPECT_GT(k(d::fade_brightness_min), 0.0f);
    EXPECT_LE(k(d::fade_brightness_min), 1.0f);
    EXPECT_GT(k(d::fade_brightness_step), 0.0f);
    call(allocate_object_pools); // loads the misc assets
    for (const uint32_t asset : {d::lod_scale_asset, d::lod_threshold_asset, d::lod_threshold_asset + 2}) {
        SCOPED_TRACE(asset);
        EXPECT_LT(call<uint32_t>(get_misc_asset, asset), call<uint32_t>(get_misc_asset, asset + 1)) << "empty";
    }
}

} // namespace

namespace {

// Every menu text the menus draw exists in the cartridge and is not empty (the file
// select's title is the last of them).
TEST_F(SyntheticCartridgeGameTest, EveryMenuTextIsThere) {
    namespace m = game::data::menus;
    // As the game's start: the object pools (and with them the misc assets), then the
    // save data, which loads the menu texts of language 0.
    call(allocate_object_pools);
    call(init_save_data);
    const uint32_t buffer = u32(m::menu_text_buffer);
    ASSERT_NE(buffer, 0u);
    for (uint32_t n = 0; n <= 188; ++n) {
        SCOPED_TRACE(n);
        const uint32_t text = u32(buffer + 4 * n);
        ASSERT_NE(text, 0u) << "missing";
        EXPECT_NE(u8(text), 0u) << "empty";
    }
}

} // namespace

namespace {

// Every object's model, the red wedge, is drawn in its vertex colour: the game loads it
// without normals, so even an instance that asks for its own vertex copy (as the
// racers' do, for the shading to rewrite) draws the model's own vertices, which no
// shading touches.
TEST_F(SyntheticCartridgeGameTest, ObjectsDrawTheWedgeInItsVertexColour) {
    namespace om = game::records::object_model;
    namespace mi = game::records::model_instance;
    namespace vtx = game::records::vertex;
    constexpr uint32_t vertex_copy = 1; // the model-instance flag a racer's spawn passes
    call(allocate_object_pools);
    call(allocate_object_model_pools);
    call(tex_init_textures);
    const uint32_t instance = call<uint32_t>(object_model_init, 0, vertex_copy);
    ASSERT_NE(instance, 0u);
    const uint32_t model = u32(instance + mi::model);
    EXPECT_EQ(u32(model + om::normals), 0u) << "the wedge was given normals to be lit by";
    EXPECT_EQ(u8(instance + mi::vertex_kind), mi::kind_shared);
    const uint32_t vertices = u32(instance + mi::vertex_buffer_0);
    for (uint32_t v = 0; v < 4; ++v) {
        SCOPED_TRACE(v);
        const uint32_t at = vertices + vtx::size * v;
        EXPECT_EQ(u8(at + vtx::red), 210u);
        EXPECT_EQ(u8(at + vtx::green), 40u);
        EXPECT_EQ(u8(at + vtx::blue), 40u);
    }
}

} // namespace

namespace {

// The record times a fresh save starts from, the cartridge's defaults that reading an
// empty save copies into the records, are ones a finished time trial replaces: none (0)
// or a positive time, on every race course and for every vehicle it is raced with. A
// stored time of -1 (0xFFFF) is below every time a race takes, so no record would ever
// be kept.
TEST_F(SyntheticCartridgeGameTest, AFreshSaveHoldsRecordTimesATimeTrialBeats) {
    namespace st = game::records::settings;
    constexpr uint32_t counts = 0x80600000;
    constexpr int32_t race_course = 0;
    call(allocate_object_pools);
    call(calc_and_alloc_heap_for_settings);
    const uint32_t settings = call<uint32_t>(get_settings);
    ASSERT_NE(settings, 0u);
    call(clear_lap_records, settings, 3); // what an empty save's record times read as
    call(level_count, counts, counts + 4);
    const int32_t levels = s32(counts);
    int courses = 0;
    for (int32_t level = 0; level < levels; ++level) {
        if (call<int32_t>(leveltable_type, level) != race_course) {
            continue;
        }
        const uint32_t usable = call<uint32_t>(leveltable_vehicle_usable, level);
        for (uint32_t vehicle = 0; vehicle < 3; ++vehicle) {
            if ((usable & (1u << vehicle)) == 0) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << "level " << level << ", vehicle " << vehicle);
            ++courses;
            const auto time = [&](uint32_t field) {
                return s16(u32(settings + field + 4 * vehicle) + 2 * static_cast<uint32_t>(level));
            };
            EXPECT_GE(time(st::course_second), 0) << "course time";
            EXPECT_GE(time(st::best_lap_second), 0) << "best lap";
        }
    }
    EXPECT_GT(courses, 0) << "the cartridge has no race course";
}

} // namespace

namespace {

// The debug text calls the game's render-state list once a frame, whether or not any
// text is queued: the list sets render state alone and ends, so the renderer never
// walks on into the game variables beside it and runs them as commands.
TEST_F(SyntheticCartridgeGameTest, TheDebugTextsRenderStateListSetsStateAndEnds) {
    constexpr uint32_t list = 0x80600100, cursor = 0x80600000;
    call(tex_init_textures);
    call(debug_text_init);
    recomp::write_u32(rdram(), cursor, list);
    call(debug_text_print, cursor);
    uint32_t called = 0;
    for (uint32_t at = list; at < u32(cursor); at += 8) {
        if (u32(at) == 0x06000000u) {
            called = u32(at + 4);
        }
    }
    ASSERT_EQ(called, d::debug_text_render_state) << "the debug text calls no render-state list";
    constexpr uint32_t end = 0xB8000000u, longest = 16;
    uint32_t k = 0;
    for (; k < longest && u32(called + 8 * k) != end; ++k) {
        // State commands lie at 0xB9 and above: no vertex, triangle, matrix or call.
        ASSERT_GT(u32(called + 8 * k) >> 24, end >> 24) << "command " << k;
    }
    EXPECT_LT(k, longest) << "the list does not end";
}

} // namespace
