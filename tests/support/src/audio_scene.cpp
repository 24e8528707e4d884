/*
 * Sets up the recompiled audio library in console memory with a bank of synthetic sounds, starts
 * them, and lets a test build command lists and run them as signal-processor tasks. The
 * constructor writes the tables the library reads, creates the synthesizer, then the bank and the
 * sound player, and calls for frames while the voices start. After that, frame_part builds a list
 * and returns its end, which run and first_stray_transfer need to know how far to read. A lookup
 * hook stays in place for the scene's life, because the synthesizer fetches samples through
 * callbacks defined here.
 */
#include "test_support/audio_scene.h"

#include <cmath>
#include <random>
#include <vector>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "rsp/audio_commands.h"
#include "test_support/audio_data.h"

namespace test_support::audio {
namespace {

namespace rec = game::records;

// These blocks are placed by hand, so each structure must fit in the gap before the next: the
// player, for example, has 0xE00 bytes before the reverb table.
constexpr uint32_t config = 0x80650000;
constexpr uint32_t player_config = 0x80650100;
constexpr uint32_t player = 0x80650200;
constexpr uint32_t reverb_params = 0x80651000;
constexpr uint32_t bank_file = 0x80660000;
constexpr uint32_t samples_ram = 0x80680000; // "ROM" address 0 of the sample data
constexpr uint32_t dma_maker_at = 0x80001100, dma_at = 0x80001110;
constexpr int32_t sample_frames = 1400; // 22,400 samples, about one second
// An ADPCM frame packs 16 samples into 9 bytes, so 1400 frames take 12,600 bytes.
constexpr uint32_t sample_bytes = 9 * sample_frames;

// Drops the segment bits, so 0x80680000 becomes 0x00680000, the form in which audio commands name
// memory.
constexpr uint32_t physical(uint32_t a) { return a & 0x1FFFFFFF; }

// The lookup that was installed before the scene; lookup passes on to it every address but the two
// callbacks. Scenes must not overlap: a second one would save lookup itself here, and an address
// it does not know would then recurse without end.
game::external::FunctionLookup outer_lookup = nullptr;

// The library calls this to obtain a fetch routine: it clears the caller's state pointer, since
// dma needs no state, and returns the console address that lookup resolves to dma.
void dma_maker(uint8_t* rdram, recomp_context* ctx) {
    recomp::write_u32(rdram, recomp::arg<uint32_t>(ctx, 0), 0);
    recomp::set_result(ctx, dma_at);
}
// (ROM address, bytes, state) -> the bytes where they already are.
void dma(uint8_t*, recomp_context* ctx) {
    recomp::set_result(ctx, physical(samples_ram + recomp::arg<uint32_t>(ctx, 0)));
}
recomp_func_ptr lookup(uint32_t vram) {
    if (vram == dma_maker_at) {
        return dma_maker;
    }
    if (vram == dma_at) {
        return dma;
    }
    return outer_lookup(vram);
}

// Writes the section count and the line length, then eight words per section. The first two words
// are offsets that stay inside the line: 3 sections over 2480 start at 0, 620 and 1240 and end at
// 496, 1116 and 1736. The words that depend on i give the sections different settings, some of
// them zero.
void write_effect_table(uint8_t* rdram, uint32_t at, int32_t sections, int32_t length) {
    recomp::write_s32(rdram, at, sections);
    recomp::write_s32(rdram, at + 4, length);
    for (int32_t i = 0; i < sections; ++i) {
        const int32_t in = (length / (sections + 1)) * i;
        const int32_t words[8] = {in,
                                  in + length / (sections + 2),
                                  9830,
                                  -9830,
                                  0x2000 + 0x400 * i,
                                  i % 2 == 1 ? 380 : 0,
                                  i % 2 == 1 ? 10 : 0,
                                  i % 3 == 0 ? 0x4000 : 0};
        for (uint32_t w = 0; w < 8; ++w) {
            recomp::write_s32(rdram, at + 8 + 32 * static_cast<uint32_t>(i) + 4 * w, words[w]);
        }
    }
}

} // namespace

void write_audio_game_data(uint8_t* rdram) {
    for (int32_t i = 0; i < 128; ++i) {
        // A quarter cosine from 32767 at index 0 down to 0 at index 127. Read from the other end
        // it is the matching sine, so entries i and 127 - i keep a constant sum of squares.
        recomp::write_s16(rdram, game::data::eqpower_table + 2 * static_cast<uint32_t>(i),
                          static_cast<int16_t>(std::lround(32767.0 * std::cos(M_PI / 2.0 * i / 127.0))));
    }
    recomp::write_f64(rdram, game::data::envmixer_rate_scale, 65536.0);
    recomp::write_f64(rdram, game::data::resample_ratio_limit, 1.99996);
    recomp::write_f32(rdram, game::data::resample_ratio_clamp, 1.99996f);
    recomp::write_f64(rdram, game::data::synth_microseconds_per_second, 1e6);
    recomp::write_f32(rdram, game::data::cent_ratio_up, std::pow(2.0f, 1.0f / 1200.0f));
    recomp::write_f32(rdram, game::data::cent_ratio_down, std::pow(2.0f, -1.0f / 1200.0f));
    recomp::write_f64(rdram, game::data::fx_depth_divisor, 1000.0);
    recomp::write_u8(rdram, game::data::fx_switch, 1);
    write_effect_table(rdram, game::data::fx_params_type2, 3, 2480);
}

// The order matters: the hook and the tables must be there before alInit, which builds the
// effects, and the bank and player must exist before the first sndp_play.
AudioScene::AudioScene(uint8_t* rdram, recomp_context* ctx, const SceneOptions& options)
    : rdram_(rdram), ctx_(ctx), options_(options) {
    outer_lookup = game::external::lookup_function;
    game::external::lookup_function = lookup;
    image_.game_like_constants();

    write_audio_game_data(rdram);
    if (options.reverb_table != nullptr) {
        for (size_t i = 0; i < options.reverb_table->size(); ++i) {
            // A caller's table is copied word for word, so it must already have the layout
            // write_effect_table produces.
            recomp::write_s32(rdram, reverb_params + 4 * static_cast<uint32_t>(i), (*options.reverb_table)[i]);
        }
    } else {
        write_effect_table(rdram, reverb_params, options.reverb_sections, 6000);
    }

    recomp::call(mempool_init_main, rdram, ctx);
    recomp::call(alHeapInit, rdram, ctx, game::data::audio_heap, game::data::audio_heap_block,
                 game::data::audio_heap_length);
    namespace cfg = rec::synth_config;
    recomp::write_s32(rdram, config + cfg::voice_count, 40);
    recomp::write_s32(rdram, config + cfg::update_count, 96);
    recomp::write_u32(rdram, config + cfg::dma_maker, dma_maker_at);
    recomp::write_u32(rdram, config + cfg::heap, game::data::audio_heap);
    recomp::write_s32(rdram, config + cfg::output_rate, 22050);
    // The two effect buses get different types, so one reads the custom table at reverb_params and
    // the other the type 2 table from write_audio_game_data.
    recomp::write_u8(rdram, config + cfg::effect_type, 6);
    recomp::write_u8(rdram, config + cfg::effect_type + 1, 2);
    recomp::write_u32(rdram, config + cfg::custom_effect_params, reverb_params);
    // alInit sets up a synthesizer only while this pointer is null, so a value left from before
    // would make it do nothing.
    recomp::write_u32(rdram, game::data::audio_globals, 0);
    recomp::call(alInit, rdram, ctx, game::data::audio_manager_globals, config);

    // The samples: noise-like ADPCM frames under one codebook of two predictors.
    std::mt19937 rng(56);
    for (uint32_t i = 0; i < sample_bytes; ++i) {
        // Every ninth byte is a frame header, 0x51 or 0x61: scale 5 or 6, predictor 1. The fixed
        // seed gives the same samples on each run.
        recomp::write_u8(rdram, samples_ram + i, static_cast<uint8_t>(i % 9 == 0 ? 0x51 + (rng() & 0x10) : rng()));
    }
    BankFileBuilder b(1);
    std::vector<int16_t> book;
    for (int i = 0; i < 32; ++i) {
        book.push_back(static_cast<int16_t>((i % 8 == 0 ? 3000 : 1200) - 90 * (i % 8)));
    }
    const uint32_t codebook = b.adpcm_book(2, 2, book);
    // Both loops repeat without end, so the voices do not run out of samples. The short one spans
    // only 32 samples, which makes a voice wrap many times within one frame.
    const uint32_t loop = options.short_loops ? b.adpcm_loop(16, 48, 0xFFFFFFFF, std::vector<int16_t>(16, 0))
                                              : b.adpcm_loop(0, 16 * sample_frames, 0xFFFFFFFF, {});
    const uint32_t wave =
        b.wave_table(0, static_cast<int32_t>(sample_bytes), rec::wave_table::type_adpcm, loop, codebook);
    std::vector<uint32_t> sounds;
    for (int32_t i = 0; i < options.voices; ++i) {
        const uint32_t env = b.envelope(2000000, 100000000, 1000, 127, 60);
        // The last two values vary the pitch from voice to voice: 58 to 62, and -25 to 24.
        const uint32_t keys =
            b.key_map(0, 0, 0, 0x0F, static_cast<uint8_t>(58 + i % 5), static_cast<int8_t>((i * 7) % 50 - 25));
        sounds.push_back(b.sound(env, keys, wave, static_cast<uint8_t>(20 + 5 * i % 90), 110));
    }
    b.bank(0, 0, {b.instrument(sounds)});
    for (size_t i = 0; i < b.bytes().size(); ++i) {
        recomp::write_u8(rdram, bank_file + static_cast<uint32_t>(i), b.bytes()[i]);
    }
    // Turns the file's offsets into addresses, so the bank pointer can be read only afterwards.
    // With a sample base of 0 the wave keeps address 0, which dma maps to samples_ram.
    recomp::call(alBnkfNew, rdram, ctx, bank_file, 0u);
    const uint32_t bank = recomp::read_u32(rdram, bank_file + rec::bank_file::banks);

    namespace pc = rec::sound_player_config;
    recomp::write_u32(rdram, game::data::sound_player, player);
    recomp::write_s32(rdram, player_config + pc::max_sounds, 48);
    recomp::write_s32(rdram, player_config + pc::max_events, 150);
    recomp::write_s32(rdram, player_config + pc::sound_limit, 40);
    recomp::write_u32(rdram, player_config + pc::heap, game::data::audio_heap);
    recomp::write_u16(rdram, player_config + pc::group_count, 1);
    recomp::write_s32(rdram, game::data::sound_global_volume, 256);
    recomp::call(sndp_init_player, rdram, ctx, player_config);
    // Eight sounds a frame: a start takes six updates of the synthesizer's 96.
    for (int32_t i = 0; i < options.voices; ++i) {
        states_[i] = recomp::call<uint32_t>(sndp_play, rdram, ctx, bank, static_cast<int16_t>(i + 1), 0u);
        if (i % 8 == 7) {
            frame(736);
        }
    }
    frame(736);
    frame(736);
    // Holds back the pan events until now, when each entry of states_ that they name has been
    // filled.
    started_ = true;
}

// Puts the earlier lookup back, since frames need the hook until the scene ends.
AudioScene::~AudioScene() { game::external::lookup_function = outer_lookup; }

void AudioScene::post_staggered_events() {
    // Each voice's pan change lands at its own time of the coming frame, so every
    // voice's mixer splits a chunk there.
    constexpr uint32_t event = 0x8064F100;
    namespace ev = rec::sound_event;
    // One scratch record serves all voices because alEvtqPostEvent copies it into the queue. Times
    // are in microseconds: 40 voices land 750 apart, from 1 to 29,251, inside the 33,379 or so
    // that 736 samples last at 22,050 Hz.
    for (int32_t i = 0; i < options_.voices; ++i) {
        recomp::write_s16(rdram_, event + ev::type, static_cast<int16_t>(rec::SoundEventType::SndEvPan));
        recomp::write_u32(rdram_, event + ev::state, states_[i]);
        recomp::write_u32(rdram_, event + ev::value, static_cast<uint32_t>(20 + (i * 13) % 90));
        recomp::write_u32(rdram_, event + ev::bank, 0);
        recomp::call(alEvtqPostEvent, rdram_, ctx_, player + rec::sound_player::events, event,
                     1 + i * 30000 / options_.voices);
    }
}

uint32_t AudioScene::frame_part(int32_t samples, int32_t at) {
    // Only the part that starts the frame posts events, so a frame built in several parts gets
    // them once.
    if (options_.staggered_events && started_ && at == 0) {
        post_staggered_events();
    }
    // A stereo pair of 16-bit samples takes 4 bytes, so a part at sample 368 writes from byte 1472
    // of the output.
    return recomp::call<uint32_t>(alAudioFrame, rdram_, ctx_, list, count_word,
                                  physical(output) + 4 * static_cast<uint32_t>(at), samples);
}

TaskRun AudioScene::run(uint32_t end) {
    write_task(rdram_, image_, task_place, end - list);
    return run_task(rdram_, task_place.task);
}

// The effect record lies inside the bus record, so its address is added up, not loaded. The line
// length counts 16-bit samples and is doubled to give bytes.
ConsoleRange AudioScene::effect_line(int32_t bus) const {
    const uint32_t synth = recomp::read_u32(rdram_, game::data::audio_globals);
    const uint32_t effect = recomp::read_u32(rdram_, synth + rec::synthesizer::aux_buses) +
                            rec::synthesizer::aux_bus_stride * static_cast<uint32_t>(bus) + rec::filter_bus::effect;
    namespace fx = rec::reverb_effect;
    return {recomp::read_u32(rdram_, effect + fx::line_start), 2 * recomp::read_u32(rdram_, effect + fx::line_length)};
}

// Walks the list 8 bytes a command and returns the index of the first load or save outside its
// permitted memory, or -1. Both may touch the delay lines; beyond those, loads must stay in the
// samples and saves in the output.
int32_t AudioScene::first_stray_transfer(uint32_t end) const {
    using rsp::audio::Opcode;
    const auto physical_range = [](ConsoleRange r) { return ConsoleRange{physical(r.start), r.bytes}; };
    const ConsoleRange lines[] = {physical_range(effect_line(0)), physical_range(effect_line(1))};
    // The loaders' transfers start at the sample's 8-byte boundary and may read a frame on.
    const ConsoleRange samples{physical(samples_ram) - 8, sample_bytes + 32};
    const ConsoleRange out{physical(output), 4 * 1024};
    uint32_t count = 0;
    int32_t index = 0;
    for (uint32_t at = list; at < end; at += 8, ++index) {
        const uint32_t w0 = recomp::read_u32(rdram_, at), w1 = recomp::read_u32(rdram_, at + 4);
        const auto opcode = static_cast<Opcode>(w0 >> 24);
        // With the auxiliary flag the command sets other buffers and leaves the transfer count
        // alone, so the last plain count still holds.
        if (opcode == Opcode::SetBuffer && ((w0 >> 16) & rsp::audio::flag_aux) == 0) {
            count = w1 & 0xFFFF;
        }
        if ((opcode != Opcode::LoadBuffer && opcode != Opcode::SaveBuffer) || count == 0) {
            continue;
        }
        // Transfers use a 24-bit address rounded down to 8 bytes, so the check uses the same
        // start.
        const uint32_t from = w1 & 0xFFFFF8;
        const bool inside = lines[0].holds(from, count) || lines[1].holds(from, count) ||
                            (opcode == Opcode::LoadBuffer ? samples : out).holds(from, count);
        if (!inside) {
            return index;
        }
    }
    return -1;
}

int32_t AudioScene::playing_voices() const {
    int32_t n = 0;
    for (int32_t i = 0; i < options_.voices; ++i) {
        n += recomp::read_u8(rdram_, states_[i] + rec::sound_state::state) == rec::sound_state::playing ? 1 : 0;
    }
    return n;
}

} // namespace test_support::audio
