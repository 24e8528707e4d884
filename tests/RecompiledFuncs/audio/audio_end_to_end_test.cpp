// The game's audio end to end on the console OS: audio_init on the game thread builds
// everything from the ROM's audio sections and starts the audio thread; the scheduler
// wakes it every second retrace, its tasks run on the real audio microcode on the "SP
// Task Thread", and its blocks reach the application's audio output. A looped sine
// started with sound_play must come out at its pitch and at the level the volume
// chain gives, while the game thread keeps making requests between frames.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/start.h"
#include "recompiled_funcs.h"
#include "test_support/audio_data.h"
#include "test_support/audio_scene.h"
#include "test_support/audio_task.h"
#include "test_support/console_os_session.h"
#include "test_support/game_rom.h"
#include "test_support/recording_audio_output.h"
#include "test_support/rom_data.h"
#include "zaduzudavov/shims.h"
#include "zorv/runtime/audio.h"
#include "zorv/runtime/rsp_microcode.h"

namespace {

namespace rec = game::records;
namespace data = game::data;
using test_support::audio::Bytes;

constexpr uint32_t s = data::game_scheduler;
constexpr uint32_t handle = 0x80700000;
constexpr uint32_t client = 0x80700100, client_queue = 0x80700200, client_slots = 0x80700220;
constexpr int32_t game_rate = 22050;
constexpr int32_t period = 50;  // samples: 441 Hz at the game's rate
constexpr int32_t periods = 20; // in the looped sample
constexpr int16_t amplitude = 12000;
constexpr uint8_t table_volume = 100;
constexpr int game_frames = 100;

// A bank of one instrument whose sound 1 is a looped raw 16-bit sine, the sample
// being the bank's samples; key base 60 plays it as recorded, group 0, no effect send.
Bytes sine_bank() {
    test_support::audio::BankFileBuilder b(1);
    const uint32_t loop = b.raw_loop(0, period * periods, 0xFFFFFFFF);
    const uint32_t wave = b.wave_table(0, 2 * period * periods, rec::wave_table::type_raw16, loop, 0);
    const uint32_t env = b.envelope(1000, -1, 1000, 127, 127);
    b.bank(0, 0, {b.instrument({b.sound(env, b.key_map(0, 0, 0, 0, 60, 0), wave, 64, 127)})});
    return b.bytes();
}
Bytes sine_samples() {
    Bytes out;
    for (int32_t i = 0; i < period * periods; ++i) {
        const auto v = static_cast<int16_t>(std::lround(amplitude * std::sin(2.0 * M_PI * i / period)));
        out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

test_support::audio::AudioSections sine_sections() {
    using namespace test_support::audio;
    AudioSections a;
    a.music_bank = a.sound_bank = sine_bank();
    a.music_samples = a.sound_samples = sine_samples();
    TrackBuilder t;
    a.sequence_file = sequence_file({compressed_sequence({t.end(96)}, 96)});
    a.music_table = music_table_entry(127, 0, 0);
    append(a.sound_table, sound_table_entry(0, 0, 100, 0));
    append(a.sound_table, sound_table_entry(1, table_volume, 100, 9));
    a.reverb = reverb_parameter_block(2000, {{0, 800, 9830, -9830, 0x2000, 0, 0, 0}});
    return a;
}

bool run_audio_task(uint8_t* rdram, uint32_t task) { return recomp::rsp::run_task(rdram, task); }

// The left channel's level the volume chain gives the sine, as a fraction of full
// scale at the output: the sound player's voice volume from the sample volume, the
// envelope, the sound's volume, the group and the global volume; the pan law at the
// centre; the dry gain of an effect send of 0; the resampler's unit tap at fraction 0
// and the output's conversion of 16-bit samples.
double expected_left_amplitude(const uint8_t* rdram) {
    const auto eq = [&](uint32_t i) { return recomp::read_s16(rdram, data::eqpower_table + 2 * i); };
    const int32_t x = 127 * 127 * (table_volume * 256) / 16129;
    const int32_t y = 0x7FFF * x / 32767;
    const int32_t voice = (std::max(y - 1, 0) * 256) >> 8;
    const int32_t left = (voice * eq(64)) >> 15;
    const double dry = eq(0) / 32768.0;
    const double tap = 0x7FFF / 32768.0;
    return amplitude * tap * (left / 32768.0) * dry / 65536.0;
}

TEST(AudioEndToEnd, ASoundPlayedFromTheGameThreadReachesTheOutputAtItsPitchAndLevel) {
    const test_support::audio::AudioSections sections = sine_sections();
    test_support::GameRomBuilder()
        .section(rec::audio_table::table_section, sections.table())
        .section(rec::audio_table::data_section, sections.data())
        .install();
    test_support::RecordingAudioOutput output;
    zorv::runtime::set_main_volume_source(nullptr);
    zorv::runtime::use_audio_output(&output, game_rate);
    recomp::rsp::set_callbacks(zorv::runtime::rsp_callbacks());
    std::vector<float> recorded;
    double expected = 0.0;
    {
        test_support::SessionServices services;
        services.run_task = run_audio_task;
        services.audio.queue_samples = zorv::runtime::queue_samples;
        services.audio.get_frames_remaining = zorv::runtime::get_frames_remaining;
        services.audio.set_frequency = zorv::runtime::set_frequency;
        test_support::ConsoleOsSession session(services);
        uint8_t* rdram = session.rdram();
        test_support::RomData(rdram)
            .u32(data::tv_type, 1)
            .words(data::fb_resolutions + 8, {320, 240})
            .words(data::sc_default_reply, {0, 0x55})
            .f32(data::sc_count_rate, 46875000.0f);
        test_support::audio::write_audio_game_data(rdram);
        test_support::audio::MicrocodeImage image;
        image.game_like_constants();
        image.unit_pitch_lanes();
        recomp::copy_to_rdram(rdram, data::audio_ucode_data, image.bytes.data(), image.bytes.size());
        recomp::write_u32(rdram, data::sound_player, 0x80500000);
        recomp::write_s32(rdram, data::sound_global_volume, 256);
        recomp::write_f32(rdram, data::music_fade_factor, 1.0f);
        recomp::write_s32(rdram, data::music_volume_setting, 256);
        recomp::write_s32(rdram, data::music_level, 256);
        session.adopt_thread(s + rec::sc_scheduler::thread);
        session.adopt_thread(data::audio_manager + rec::audio_manager::thread);
        expected = expected_left_amplitude(rdram);

        const int game = session.start_thread(3, 10, [&](uint8_t* rdram, recomp_context* ctx) {
            test_support::bring_up_assets(rdram, ctx);
            recomp::call(osCreateScheduler, rdram, ctx, s, data::game_scheduler_stack,
                         uint32_t(data::scheduler_priority), 0u, 1u);
            recomp::call(video_init, rdram, ctx, 1u, s);
            recomp::call(audio_init, rdram, ctx, s);
            recomp::call(osCreateMesgQueue_recomp, rdram, ctx, client_queue, client_slots, 8);
            recomp::call(osScAddClient, rdram, ctx, s, client, client_queue, 2u);
            recomp::call(sound_play, rdram, ctx, uint16_t{1}, handle);
            for (int f = 0; f < game_frames; ++f) {
                recomp::call(osRecvMesg_recomp, rdram, ctx, client_queue, 0u, 1);
                recomp::call(sound_update_queue, rdram, ctx, uint8_t{1});
                // Requests between the audio thread's frames that leave the level as it is.
                recomp::call(sound_volume_set, rdram, ctx, recomp::read_u32(rdram, handle), table_volume);
                recomp::call(sound_pitch_set, rdram, ctx, recomp::read_u32(rdram, handle), 1.0f);
            }
        });
        // Everything a retrace sets going (the scheduler, the audio thread and its task
        // on the "SP Task Thread", the game thread) is done before the clock moves on,
        // however late a thread gets the processor: the console then has nothing left
        // to do.
        for (int i = 1; i <= 3 * game_frames && !session.wait_finished(game, std::chrono::milliseconds(0)); ++i) {
            session.retrace();
            ASSERT_TRUE(session.settle()) << "retrace " << i;
        }
        ASSERT_TRUE(session.wait_finished(game));
        recorded = output.recorded();
        EXPECT_NE(session.memory().read_u32(handle), 0u); // still playing
        EXPECT_GE(session.rsp_tasks().size(), static_cast<size_t>(game_frames / 2 - 2));
    }
    recomp::rsp::set_callbacks({});
    zorv::runtime::use_audio_output(nullptr, 48000);

    // The left channel after the first half second, once the sound is steady.
    std::vector<double> left;
    for (size_t i = 2 * (game_rate / 2); i + 1 < recorded.size(); i += 2) {
        left.push_back(recorded[i]);
    }
    ASSERT_GE(left.size(), static_cast<size_t>(game_rate)) << "too little output";
    double sum = 0.0;
    int crossings = 0;
    size_t first = 0, last = 0;
    double first_at = 0.0, last_at = 0.0;
    for (size_t i = 0; i < left.size(); ++i) {
        sum += left[i] * left[i];
        if (i > 0 && left[i - 1] < 0.0 && left[i] >= 0.0) {
            const double at = static_cast<double>(i - 1) + left[i - 1] / (left[i - 1] - left[i]);
            if (crossings++ == 0) {
                first = i;
                first_at = at;
            }
            last = i;
            last_at = at;
        }
    }
    ASSERT_GT(crossings, 10) << "no sine";
    ASSERT_GT(last, first);
    const double frequency = (crossings - 1) * game_rate / (last_at - first_at);
    EXPECT_NEAR(frequency, 441.0, 4.41);
    const double level = std::sqrt(2.0 * sum / static_cast<double>(left.size()));
    EXPECT_NEAR(20.0 * std::log10(level / expected), 0.0, 0.5) << "level " << level << ", expected " << expected;
}

} // namespace
