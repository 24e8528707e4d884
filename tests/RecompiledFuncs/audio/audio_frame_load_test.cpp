// The load of the game's heaviest audio frame: 40 voices on short loops, each split by
// an update, both effects with a reverb of many sections. Its commands pass the 5,120
// the frame's list buffer holds, so the frame is built in parts, each handed to the
// audio microcode as the buffer fills; it must come out whole, sample for sample as
// the same frame built in two halves with room to spare.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/abi.h"
#include "recompiled_funcs.h"
#include "recompiled_funcs/audio_frame.h"
#include "test_support/audio_scene.h"
#include "test_support/rdram_fixture.h"

namespace {

using test_support::audio::AudioScene;
using test_support::audio::SceneOptions;

constexpr SceneOptions heaviest{40, true, 8, true};
constexpr int32_t frame_samples = 848; // the longest frame at 60 Hz
constexpr int32_t first_half = 480;    // three whole chunks, so both builds chunk alike
constexpr uint32_t list_bytes = 0xA000;

// A scene in console memory of its own.
struct FreshScene {
    test_support::Rdram memory;
    recomp_context ctx = test_support::test_context();
    AudioScene scene{memory.get(), &ctx, heaviest};

    std::vector<uint32_t> output() const {
        std::vector<uint32_t> words;
        for (uint32_t i = 0; i < frame_samples; ++i) {
            words.push_back(memory.read_u32(AudioScene::output + 4 * i));
        }
        return words;
    }
};

// The parts handed over while the frame is built, run at once as the audio manager's
// task would be.
AudioScene* running = nullptr;
std::vector<uint32_t> part_commands;
void run_part(uint8_t*, recomp_context*, uint32_t start, uint32_t end) {
    EXPECT_EQ(start, AudioScene::list);
    part_commands.push_back((end - start) / 8);
    EXPECT_TRUE(running->run(end).ok);
}

TEST(AudioFrameLoad, TheHeaviestFrameIsBuiltInPartsAndComesOutWhole) {
    std::vector<uint32_t> in_parts;
    uint32_t commands_in_parts = 0;
    {
        FreshScene s;
        ASSERT_EQ(s.scene.playing_voices(), 40);
        running = &s.scene;
        part_commands.clear();
        const uint64_t dropped = game::audio::dropped_commands();
        game::audio::set_command_list(AudioScene::list, AudioScene::list + list_bytes, run_part);
        testing::internal::CaptureStderr();
        const uint32_t end = s.scene.frame(frame_samples);
        const std::string report = testing::internal::GetCapturedStderr();
        game::audio::set_command_list_end(0);
        running = nullptr;
        EXPECT_EQ(game::audio::dropped_commands(), dropped);
        EXPECT_EQ(report, "");
        ASSERT_FALSE(part_commands.empty());
        for (const uint32_t n : part_commands) {
            EXPECT_LE(n, list_bytes / 8);
            commands_in_parts += n;
        }
        EXPECT_LE(end, AudioScene::list + list_bytes);
        commands_in_parts += (end - AudioScene::list) / 8;
        EXPECT_EQ(static_cast<uint32_t>(recomp::read_s32(s.memory.get(), AudioScene::count_word)),
                  (end - AudioScene::list) / 8);
        ASSERT_TRUE(s.scene.run(end).ok);
        in_parts = s.output();
    }
    RecordProperty("commands", std::to_string(commands_in_parts));
    EXPECT_GT(commands_in_parts, list_bytes / 8);

    std::vector<uint32_t> in_halves;
    uint32_t commands_in_halves = 0;
    {
        FreshScene s;
        for (const auto& [samples, at] :
             {std::pair{first_half, 0}, std::pair{frame_samples - first_half, first_half}}) {
            const uint32_t end = s.scene.frame_part(samples, at);
            commands_in_halves += (end - AudioScene::list) / 8;
            ASSERT_TRUE(s.scene.run(end).ok);
        }
        in_halves = s.output();
    }
    EXPECT_EQ(commands_in_parts, commands_in_halves);
    ASSERT_EQ(in_parts.size(), in_halves.size());
    size_t differing = 0;
    for (size_t i = 0; i < in_parts.size(); ++i) {
        differing += in_parts[i] != in_halves[i] ? 1 : 0;
    }
    EXPECT_EQ(differing, 0u) << "of " << in_parts.size() << " sample frames";
    EXPECT_NE(in_parts, std::vector<uint32_t>(in_parts.size(), 0u)) << "silence";
}

} // namespace
