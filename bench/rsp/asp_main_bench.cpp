// One audio frame of 16 voices: per voice a codebook, ADPCM decode, resample and
// envelope mix into dry and wet buses; then a reverb-style pass (delay line load,
// pole filter, wet into dry) and the interleave and save of 5 ms of 32 kHz stereo.
// The realtime_x counter is the frame's duration over the time aspMain takes for it.
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "recomp/memory.h"
#include "recomp/rdram.h"
#include "recomp/start.h"
#include "rsp/audio.h"

namespace {

// Builds one audio task in mapped RDRAM and times aspMain running it repeatedly. Frame collects
// the commands as pairs of words; build writes the tables and sample data, queues the commands,
// then stores the list and a task header that points to it. The benchmark first sends the task
// through run_task, which has to happen before the loop because the loop calls aspMain directly
// and stages nothing itself. The state records are zeroed in between and then carry over from one
// iteration to the next.
constexpr uint32_t data_address = 0x80100000;
constexpr uint32_t task_address = 0x80200000;
constexpr uint32_t list_address = 0x80300000;
constexpr uint32_t samples_address = 0x80400000;
constexpr uint32_t books_address = 0x80500000;
constexpr uint32_t states_address = 0x80600000;
constexpr uint32_t output_address = 0x80700000;
// Clears the top three bits, so 0x80100000 becomes 0x00100000. The commands and the task header
// hold this form, while the recomp::write helpers take the 0x80000000 form.
constexpr uint32_t physical(uint32_t a) { return a & 0x1FFFFFFF; }

constexpr int voices = 16;
constexpr uint16_t frame_samples = 160; // 5 ms at 32 kHz
constexpr uint16_t frame_bytes = 2 * frame_samples;

// Buffer offsets (relative to the sample buffers at 0x5C0).
constexpr uint16_t dry_left = 0x000;
// The four buses are frame_bytes (320 = 0x140) apart and fill 0x000 to 0x500 without gaps, which
// lets a single ClearBuffer cover them. A longer frame would need all these offsets moved.
constexpr uint16_t dry_right = 0x140;
constexpr uint16_t wet_left = 0x280;
constexpr uint16_t wet_right = 0x3C0;
constexpr uint16_t decoded = 0x500;
constexpr uint16_t adpcm_in = 0x680;
constexpr uint16_t resampled = 0x700;
// Reuses the offset of decoded. The 640 bytes of output reach 0x780, over the decoder's buffers
// and the start of resampled, so interleaving must come after the last use of those.
constexpr uint16_t interleaved = 0x500;

int audio_microcode(uint8_t* rdram, uint32_t ucode) { return static_cast<int>(aspMain(rdram, ucode)); }
// Ignores its arguments: whatever task is run gets the same microcode.
recomp::rsp::RspUcodeFunc* audio_lookup(uint8_t*, uint32_t) { return audio_microcode; }

using rsp::audio::command_word0;
using rsp::audio::Opcode;

struct Frame {
    recomp::RdramMapping mapping;
    std::vector<uint32_t> list;

    // Each command is two words, so the list grows by 8 bytes per call.
    void cmd(Opcode op, uint8_t flags, uint16_t low, uint32_t w1) {
        list.push_back(command_word0(op, flags, low));
        list.push_back(w1);
    }
    uint8_t* rdram() const { return mapping.rdram(); }
    // The address is an offset into the task's data segment, not an RDRAM address.
    void put16(uint32_t a, uint16_t v) { recomp::write_u16(rdram(), data_address + a, v); }
};

void build(Frame& f) {
    // The fixed seed gives the same samples and codebooks on each run, which keeps timings
    // comparable.
    std::mt19937 rng(7);
    uint8_t* rdram = f.rdram();
    const uint16_t entries[16] = {0x1118, 0x14A4, 0x11EC, 0x1BA0, 0x123C, 0x18D4, 0x1270, 0x12D4,
                                  0x12F0, 0x132C, 0x1428, 0x12A4, 0x1E3C, 0x1390, 0x1758, 0x1480};
    for (uint32_t i = 0; i < 16; ++i) {
        f.put16(0x010 + 2 * i, entries[i]);
    }
    f.put16(0x008, 0x0020);
    f.put16(0x00A, 0x0800);
    f.put16(0x00C, 0x7FFF);
    // Mask j picks one nibble and factor j moves it to the top of the halfword: 0x0F00 * 16 =
    // 0xF000, and 0x000F * 4096 = 0xF000.
    const uint16_t masks[4] = {0xF000, 0x0F00, 0x00F0, 0x000F};
    const uint16_t factors[4] = {1, 16, 256, 4096};
    for (uint32_t j = 0; j < 4; ++j) {
        f.put16(0x030 + 2 * j, masks[j]);
        f.put16(0x038 + 2 * j, factors[j]);
    }
    for (uint32_t j = 0; j < 8; ++j) {
        f.put16(0x050 + 2 * j, static_cast<uint16_t>(j + 3));
        f.put16(0x060 + 2 * j, 1);
        f.put16(0x0C0 + 2 * j, static_cast<uint16_t>(j + 1));
        for (uint32_t k = 0; k < 4; ++k) {
            // Row k has ones in columns k and k + 4; row 1, for example, in columns 1 and 5.
            f.put16(0x080 + 16 * k + 2 * j, (j & 3) == k ? 1 : 0);
        }
    }
    f.put16(0x074, 2);
    f.put16(0x078, 8);
    for (uint32_t i = 0; i < 256; ++i) {
        f.put16(0x0D0 + 2 * i, static_cast<uint16_t>(static_cast<int16_t>(rng() % 0x4000) - 0x1000));
    }
    // 64 KiB is 0x1000 bytes for each of the 16 voices, matching the offsets their LoadBuffer
    // commands use.
    for (uint32_t i = 0; i < 0x10000; ++i) {
        recomp::write_u8(rdram, samples_address + i, static_cast<uint8_t>(rng()));
    }
    for (uint32_t i = 0; i < 64 * voices; i += 2) {
        recomp::write_u16(rdram, books_address + i,
                          static_cast<uint16_t>(static_cast<int16_t>(rng() % 0x1000) - 0x800));
    }

    // Segment 1 is based at the samples, so voice 3's load address, (1 << 24) | 0x3000, stands for
    // physical 0x00403000.
    f.cmd(Opcode::Segment, 0, 0, (1u << 24) | physical(samples_address));
    f.cmd(Opcode::ClearBuffer, 0, dry_left, 4 * frame_bytes);
    for (int v = 0; v < voices; ++v) {
        const uint16_t pitch = static_cast<uint16_t>(0x7000 + 0x200 * v);
        // A frame is 9 bytes of input and 32 bytes of output, hence 54 bytes loaded and 192
        // decoded per voice.
        const uint16_t frames = 6; // 96 input samples, enough for pitches up to 0x9000 on the game's step
        // Records are 0x100 apart: the decoder's at +0, the resampler's at +0x20 and the envelope
        // mixer's at +0x40.
        const uint32_t state = physical(states_address) + 0x100 * static_cast<uint32_t>(v);
        f.cmd(Opcode::LoadAdpcmBook, 0, 64, physical(books_address) + 64 * static_cast<uint32_t>(v));
        // SetBuffer supplies the offsets and byte count for the command that follows, so each pair
        // must stay together and in order.
        f.cmd(Opcode::SetBuffer, 0, adpcm_in, 9 * frames);
        f.cmd(Opcode::LoadBuffer, 0, 0, (1u << 24) | (0x1000u * static_cast<uint32_t>(v)));
        f.cmd(Opcode::SetBuffer, 0, adpcm_in, (uint32_t{decoded} << 16) | (32 * frames));
        f.cmd(Opcode::Adpcm, 0, 0, state);
        f.cmd(Opcode::SetBuffer, 0, decoded + 32, (uint32_t{resampled} << 16) | frame_bytes);
        f.cmd(Opcode::Resample, 0, pitch, state + 0x20);
        f.cmd(Opcode::SetBuffer, 0, resampled, (uint32_t{dry_left} << 16) | frame_bytes);
        // The mixer needs one input and four outputs, more than one SetBuffer can carry; this
        // second one, marked with flag_aux, adds the other three outputs.
        f.cmd(Opcode::SetBuffer, rsp::audio::flag_aux, dry_right, (uint32_t{wet_left} << 16) | wet_right);
        f.cmd(Opcode::EnvMixer, rsp::audio::flag_aux, 0, state + 0x40);
    }
    // Reverb-style pass: a delay-line tap filtered in place and mixed into both sides.
    const uint32_t reverb = physical(states_address) + 0x2000;
    f.cmd(Opcode::SetBuffer, 0, decoded, (uint32_t{decoded} << 16) | frame_bytes);
    // The load comes before the SaveBuffer to the same address further down, so each run filters
    // what the previous run saved.
    f.cmd(Opcode::LoadBuffer, 0, 0, reverb);
    f.cmd(Opcode::LoadAdpcmBook, 0, 32, physical(books_address));
    f.cmd(Opcode::PoleFilter, 0, 0x2000, reverb + 0x400);
    // Only the count matters to the three mixes below, as each Mixer names its own source (high
    // half) and destination (low half).
    f.cmd(Opcode::SetBuffer, 0, 0, frame_bytes);
    f.cmd(Opcode::Mixer, 0, 0x4000, (uint32_t{wet_left} << 16) | dry_left);
    f.cmd(Opcode::Mixer, 0, 0x4000, (uint32_t{wet_right} << 16) | dry_right);
    f.cmd(Opcode::Mixer, 0, 0x2000, (uint32_t{decoded} << 16) | wet_left);
    f.cmd(Opcode::SetBuffer, 0, wet_left, (uint32_t{wet_left} << 16) | frame_bytes);
    f.cmd(Opcode::SaveBuffer, 0, 0, reverb);
    f.cmd(Opcode::SetBuffer, 0, 0, (uint32_t{interleaved} << 16) | frame_bytes);
    f.cmd(Opcode::Interleave, 0, 0, (uint32_t{dry_left} << 16) | dry_right);
    // Interleave was given the byte count of one channel; the save needs both, 640 bytes.
    f.cmd(Opcode::SetBuffer, 0, 0, (uint32_t{interleaved} << 16) | (2 * frame_bytes));
    f.cmd(Opcode::SaveBuffer, 0, 0, physical(output_address));

    // Written only now because the header below needs the final length: 2 + 16 * 10 + 14 = 176
    // commands, or 1408 bytes.
    for (size_t i = 0; i < f.list.size(); ++i) {
        recomp::write_u32(rdram, list_address + static_cast<uint32_t>(4 * i), f.list[i]);
    }
    recomp::write_u32(rdram, task_address, 2);
    recomp::write_u32(rdram, task_address + 0x18, physical(data_address));
    recomp::write_u32(rdram, task_address + 0x30, physical(list_address));
    recomp::write_u32(rdram, task_address + 0x34, static_cast<uint32_t>(4 * f.list.size()));
}

void BM_AudioFrame16Voices(benchmark::State& state) {
    Frame f;
    if (f.mapping.reserve() != recomp::RdramMapping::Result::Ok) {
        state.SkipWithError("no RDRAM mapping");
        return;
    }
    build(f);
    // The runtime's task runner stages the task into data memory (and runs it once).
    recomp::rsp::callbacks_t table;
    table.get_rsp_microcode = audio_lookup;
    table.dmem = rsp::dmem;
    recomp::rsp::set_callbacks(table);
    if (!recomp::rsp::run_task(f.rdram(), task_address)) {
        state.SkipWithError("the task failed");
        return;
    }
    // The callbacks served run_task only; aspMain is called directly from here on.
    recomp::rsp::set_callbacks({});
    // The first frame initialises every voice's state records.
    for (uint32_t i = 0; i < 0x3000; ++i) {
        recomp::write_u8(f.rdram(), states_address + i, 0);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(aspMain(f.rdram(), 0));
    }
    // kIsRate divides by the elapsed seconds: 1000 iterations in 0.05 s give 5 / 0.05 = 100 times
    // real time.
    state.counters["realtime_x"] =
        benchmark::Counter(0.005 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AudioFrame16Voices);

} // namespace
