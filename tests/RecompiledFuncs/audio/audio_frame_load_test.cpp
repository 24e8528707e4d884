// The load of the game's heaviest audio frame: 40 voices on short loops, each split by
// an update, both effects with a reverb of many sections. Its commands pass the 5,120
// the frame's list buffer holds, and the command writer stops at the buffer's end.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "recompiled_funcs.h"
#include "test_support/audio_scene.h"
#include "test_support/rdram_fixture.h"

namespace {

using test_support::audio::AudioScene;

class AudioFrameLoadTest : public test_support::RdramTest {};

TEST_F(AudioFrameLoadTest, TheHeaviestFramePassesItsBufferAndIsCutAtItsEnd) {
    AudioScene scene(rdram(), ctx(), {40, true, 8, true});
    ASSERT_EQ(scene.playing_voices(), 40);
    const uint32_t whole = (scene.frame(848) - AudioScene::list) / 8;
    RecordProperty("commands", std::to_string(whole));
    EXPECT_GT(whole, 5120u);

    const uint32_t end = AudioScene::list + 0xA000;
    game::audio::set_command_list_end(end);
    testing::internal::CaptureStderr();
    const uint32_t cut = scene.frame(848);
    const std::string report = testing::internal::GetCapturedStderr();
    game::audio::set_command_list_end(0);
    EXPECT_EQ(cut, end);
    EXPECT_EQ(recomp::read_s32(rdram(), AudioScene::count_word), 5120);
    EXPECT_FALSE(report.empty());
    EXPECT_TRUE(scene.run(cut).ok);
}

} // namespace
