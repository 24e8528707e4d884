// The audio command set: one row per opcode with the handler entry that the task's
// dispatch table holds for it. Expanded into the opcode enum here and into the
// dispatch of aspMain, so a row without a handler does not build.
#pragma once

#include <cstdint>

// X(name, opcode, entry)
#define RSP_AUDIO_COMMANDS(X)                                                                                          \
    X(NoOp, 0, 0x1118)                                                                                                 \
    X(Adpcm, 1, 0x14A4)                                                                                                \
    X(ClearBuffer, 2, 0x11EC)                                                                                          \
    X(EnvMixer, 3, 0x1BA0)                                                                                             \
    X(LoadBuffer, 4, 0x123C)                                                                                           \
    X(Resample, 5, 0x18D4)                                                                                             \
    X(SaveBuffer, 6, 0x1270)                                                                                           \
    X(Segment, 7, 0x12D4)                                                                                              \
    X(SetBuffer, 8, 0x12F0)                                                                                            \
    X(SetVolume, 9, 0x132C)                                                                                            \
    X(DmemMove, 10, 0x1428)                                                                                            \
    X(LoadAdpcmBook, 11, 0x12A4)                                                                                       \
    X(Mixer, 12, 0x1E3C)                                                                                               \
    X(Interleave, 13, 0x1390)                                                                                          \
    X(PoleFilter, 14, 0x1758)                                                                                          \
    X(SetLoop, 15, 0x1480)

// Points inside the command fetch and inside handlers that a dispatch entry can
// also name. X(name, entry)
#define RSP_AUDIO_INTERNAL_POINTS(X)                                                                                   \
    X(FetchAndRestart, 0x10B4)                                                                                         \
    X(Restart, 0x10C0)                                                                                                 \
    X(ReadFromStart, 0x1130)                                                                                           \
    X(Resume, 0x1188)                                                                                                  \
    X(ClearBufferLoop, 0x11F0)                                                                                         \
    X(SetGains, 0x1338)                                                                                                \
    X(StoreLoop, 0x148C)

namespace rsp::audio {

enum class Opcode : uint8_t {
#define RSP_AUDIO_OPCODE(name, opcode, entry) name = opcode,
    RSP_AUDIO_COMMANDS(RSP_AUDIO_OPCODE)
#undef RSP_AUDIO_OPCODE
};

// Flag bits of word 0 (bits 16 to 23) by command.
constexpr uint8_t flag_init = 0x01;    // Adpcm, EnvMixer, Resample, PoleFilter
constexpr uint8_t flag_loop = 0x02;    // Adpcm
constexpr uint8_t flag_realign = 0x02; // Resample
constexpr uint8_t flag_left = 0x02;    // SetVolume
constexpr uint8_t flag_volume = 0x04;  // SetVolume
constexpr uint8_t flag_aux = 0x08;     // SetBuffer, SetVolume, EnvMixer

// Word 0 of a command: opcode, flags byte and low half.
constexpr uint32_t command_word0(Opcode opcode, uint8_t flags, uint16_t low) {
    return (uint32_t{static_cast<uint8_t>(opcode)} << 24) | (uint32_t{flags} << 16) | low;
}

} // namespace rsp::audio
