// The synthetic cartridge's data, checked without the whole program: its video modes,
// and its music.
//
// The synthetic cartridge's music, from nothing but the cartridge: its code section
// copied in as the runtime's start copies it (the initialised data), its audio
// sections read by audio_init. Every music id the game plays in the menus, the race
// and the endings must start on the music player, keep playing for a while and come
// out of the audio microcode as sound.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "hle/ve64_vi.h"
#include "recomp/memory.h"
#include "recomp/rom.h"
#include "recompiled_funcs.h"
#include "test_support/audio_task.h"
#include "test_support/call_log.h"
#include "test_support/game_rom.h"
#include "test_support/synthetic_cartridge.h"
#include "zaduzudavov/events.h"

namespace {

namespace data = game::data;
namespace pl = game::records::cseq_player;

constexpr uint32_t cartridge_code = 0x10001000; // where the start copies the code from
constexpr uint32_t entry_point_field = 8;       // of the cartridge header
constexpr uint32_t frame_list = 0x80600000, frame_count_word = 0x8064F000, frame_output = 0x80640000;
constexpr test_support::audio::TaskPlace task_place{0x80680000, 0x80690000, frame_list};
constexpr int32_t frame_samples = 736;

class SyntheticCartridgeMusicTest : public game_test::FakeCallsTest {
protected:
    SyntheticCartridgeMusicTest() {
        log_.actions["os_ai_set_frequency"] = [](uint8_t*, recomp_context* ctx) {
            ctx->r2 = recomp::arg<int32_t>(ctx, 0);
        };
        const std::vector<uint8_t> image = test_support::build_synthetic_cartridge().image;
        const uint32_t entry = (uint32_t{image[entry_point_field]} << 24) |
                               (uint32_t{image[entry_point_field + 1]} << 16) |
                               (uint32_t{image[entry_point_field + 2]} << 8) | image[entry_point_field + 3];
        recomp::set_rom_contents(std::vector<uint8_t>(image));
        // The code section up to the uninitialised data, which stays clear.
        recomp::do_rom_read(rdram(), entry, cartridge_code, game::data::game_bss_start - entry);
        test_support::bring_up_assets(rdram(), ctx());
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
