// A busy audio scene in test RDRAM, as the game configures its audio: the audio heap
// and the main pool, a synthesizer of 40 voices and 96 updates with a custom reverb
// of many sections on the first bus and the game's second effect type on the other,
// and the sound player over it with a number of ADPCM sounds playing (pitches off
// unity, long volume ramps, effect sends, loops short or long). Sample data sits in
// RDRAM and reaches the loaders through a DMA callback at a console address; the game
// data the filter chain reads (equal-power gains, ratio limits, effect tables) is
// written with values of the game's shape. Frames are built with the game's own
// alAudioFrame and can be run on the audio microcode.
//
// One scene at a time per process: it points the function lookup at its callbacks and
// puts the previous lookup back when destroyed.
#pragma once

#include <cstdint>
#include <vector>

#include "recomp.h"
#include "test_support/audio_task.h"

namespace test_support::audio {

// The game data the filter chain and the synthesizer read, of the game's shape
// (equal-power gains, ratio limits, cent ratios, effect switch and the second effect
// type's table), written into test RDRAM.
void write_audio_game_data(uint8_t* rdram);

struct SceneOptions {
    int32_t voices = 16;           // at most 40
    bool short_loops = false;      // 32-sample loops, else loops over the whole sample
    int32_t reverb_sections = 4;   // of the custom reverb
    bool staggered_events = false; // a pan change per voice at its own time in each frame
    // The custom reverb's parameter words as a cartridge supplies them (section count,
    // line length, then eight words per section), in place of the scene's own table of
    // reverb_sections; not kept past the scene's construction.
    const std::vector<int32_t>* reverb_table = nullptr;
};

// A stretch of console memory.
struct ConsoleRange {
    uint32_t start = 0;
    uint32_t bytes = 0;
    bool holds(uint32_t address, uint32_t length) const {
        return address >= start && uint64_t{address} + length <= uint64_t{start} + bytes;
    }
};

class AudioScene {
public:
    // Console addresses the scene uses besides the game's own.
    static constexpr uint32_t list = 0x80620000;   // a command list of 0xA000 bytes
    static constexpr uint32_t output = 0x80640000; // stereo output of up to 1,024 frames
    static constexpr uint32_t count_word = 0x8064F000;
    static constexpr TaskPlace task_place{0x80600000, 0x80610000, list};

    AudioScene(uint8_t* rdram, recomp_context* ctx, const SceneOptions& options);
    ~AudioScene();
    AudioScene(const AudioScene&) = delete;
    AudioScene& operator=(const AudioScene&) = delete;

    // Builds the next frame of `samples` sample frames; gives the end of its list.
    uint32_t frame(int32_t samples) { return frame_part(samples, 0); }
    // Builds `samples` sample frames of a frame from its sample `at` on, into the
    // output from there; a frame's events are posted with its first part only.
    uint32_t frame_part(int32_t samples, int32_t at);
    // Runs the list from `list` to `end` on the audio microcode.
    TaskRun run(uint32_t end);
    // Voices of the synthesizer bound to a sound.
    int32_t playing_voices() const;
    // The delay line of the effect on auxiliary bus 0 (the custom reverb) or 1 (the
    // game's second effect type); empty for a line the effect refused.
    ConsoleRange effect_line(int32_t bus) const;
    // The index of the first LoadBuffer or SaveBuffer from the list's start to `end`
    // whose bytes (from its address rounded down to 8, as the microcode moves them)
    // leave the memory the scene's audio owns: the effect lines, the sample data for
    // loads and the output for saves. -1 when every transfer stays inside.
    int32_t first_stray_transfer(uint32_t end) const;

private:
    void post_staggered_events();

    uint8_t* rdram_;
    recomp_context* ctx_;
    SceneOptions options_;
    MicrocodeImage image_;
    uint32_t states_[64] = {};
    bool started_ = false;
};

} // namespace test_support::audio
