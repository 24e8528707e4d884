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

#include "recomp/memory.h"
#include "recomp/rom.h"
#include "recompiled_funcs.h"
#include "test_support/audio_task.h"
#include "test_support/call_log.h"
#include "test_support/game_rom.h"
#include "test_support/synthetic_cartridge.h"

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
