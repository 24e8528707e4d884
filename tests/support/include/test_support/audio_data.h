// Builders of the audio library's ROM data for tests: compressed sequences (tracks of
// raw stream bytes, with helpers for variable-length numbers and the escape and
// back-reference codes, or written event by event), bank files whose references are offsets from the file's
// start, as the ROM holds them, the sound and music tables, reverb parameters, the
// ROM's two audio sections in table 38's layout, a reader of the audio commands a
// builder wrote and one of an event queue's pending items.
// The field offsets come from the game's audio header.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "recomp/memory.h"

#include "recompiled_funcs/audio.h"

namespace test_support::audio {

using Bytes = std::vector<uint8_t>;

// A variable-length number: seven bits per byte, most significant first, bit 7 set
// on every byte but the last.
inline Bytes varlen(uint32_t value) {
    Bytes out{static_cast<uint8_t>(value & 0x7F)};
    while (value >>= 7) {
        out.insert(out.begin(), static_cast<uint8_t>(0x80 | (value & 0x7F)));
    }
    return out;
}

inline Bytes& append(Bytes& to, const Bytes& more) {
    to.insert(to.end(), more.begin(), more.end());
    return to;
}

// Loop end: loop count, current count, back distance (from the byte after these six).
inline Bytes loop_end(uint8_t count, uint8_t current, uint32_t distance) {
    return {0xFF,
            game::records::cseq_code::meta_loop_end,
            count,
            current,
            static_cast<uint8_t>(distance >> 24),
            static_cast<uint8_t>(distance >> 16),
            static_cast<uint8_t>(distance >> 8),
            static_cast<uint8_t>(distance)};
}

// A compressed sequence: the 16 track offsets and the division, then each non-empty
// track's bytes (an empty track gets offset 0).
inline Bytes compressed_sequence(const std::vector<Bytes>& tracks, uint32_t division) {
    namespace seq = game::records::compressed_sequence;
    Bytes out(seq::header_size, 0);
    const auto put = [&](uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            out[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
        }
    };
    put(seq::division, division);
    for (size_t i = 0; i < tracks.size() && i < seq::tracks; ++i) {
        if (!tracks[i].empty()) {
            put(seq::track_offsets + 4 * static_cast<uint32_t>(i), static_cast<uint32_t>(out.size()));
            append(out, tracks[i]);
        }
    }
    return out;
}

// One track of a compressed sequence written event by event, each with the ticks
// since the track's previous event. Bytes go in as given: keep data bytes below 0xFE
// (no escape codes are made) and use `raw` for anything else.
class TrackBuilder {
public:
    // A note-on that carries its length in ticks.
    TrackBuilder& note(uint32_t ticks, uint8_t channel, uint8_t key, uint8_t velocity, uint32_t duration) {
        at(ticks, {static_cast<uint8_t>(0x90 | channel), key, velocity});
        append(bytes_, varlen(duration));
        return *this;
    }
    // A message of two data bytes (note-off, pressure, controller, pitch bend).
    TrackBuilder& midi(uint32_t ticks, uint8_t status, uint8_t byte1, uint8_t byte2) {
        return at(ticks, {status, byte1, byte2});
    }
    TrackBuilder& program(uint32_t ticks, uint8_t channel, uint8_t number) {
        return at(ticks, {static_cast<uint8_t>(0xC0 | channel), number});
    }
    TrackBuilder& tempo(uint32_t ticks, uint32_t us_per_quarter) {
        return at(ticks, {0xFF, game::records::cseq_code::meta_tempo, static_cast<uint8_t>(us_per_quarter >> 16),
                          static_cast<uint8_t>(us_per_quarter >> 8), static_cast<uint8_t>(us_per_quarter)});
    }
    TrackBuilder& raw(uint32_t ticks, const Bytes& event) { return at(ticks, event); }
    // The track's end. The end of the sequence's last track is still followed by a
    // number the reader takes; `last` writes it.
    Bytes end(uint32_t ticks, bool last = true) {
        at(ticks, {0xFF, game::records::cseq_code::meta_track_end});
        if (last) {
            bytes_.push_back(0);
        }
        return bytes_;
    }

private:
    TrackBuilder& at(uint32_t ticks, const Bytes& event) {
        append(bytes_, varlen(ticks));
        append(bytes_, event);
        return *this;
    }
    Bytes bytes_;
};

// Big-endian record writer over a growing file, for bank and sequence files.
class FileWriter {
public:
    uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
    const Bytes& bytes() const { return bytes_; }
    // Appends `n` zero bytes (aligned to 4) and returns their offset.
    uint32_t reserve(uint32_t n) {
        const uint32_t at = size();
        bytes_.resize(at + ((n + 3) & ~3u), 0);
        return at;
    }
    void u8(uint32_t at, uint8_t v) { bytes_[at] = v; }
    void u16(uint32_t at, uint16_t v) {
        u8(at, static_cast<uint8_t>(v >> 8));
        u8(at + 1, static_cast<uint8_t>(v));
    }
    void u32(uint32_t at, uint32_t v) {
        u16(at, static_cast<uint16_t>(v >> 16));
        u16(at + 2, static_cast<uint16_t>(v));
    }

private:
    Bytes bytes_;
};

// A bank file built record by record; each adder returns the record's file offset.
class BankFileBuilder {
public:
    explicit BankFileBuilder(uint16_t bank_count, int16_t revision = game::records::bank_file::revision_b1) {
        namespace bf = game::records::bank_file;
        file_.reserve(bf::header_size + 4u * bank_count);
        file_.u16(bf::revision, static_cast<uint16_t>(revision));
        file_.u16(bf::bank_count, bank_count);
    }
    uint32_t envelope(int32_t attack, int32_t decay, int32_t release, uint8_t attack_volume, uint8_t decay_volume) {
        namespace e = game::records::envelope;
        const uint32_t at = file_.reserve(e::size);
        file_.u32(at + e::attack_time, static_cast<uint32_t>(attack));
        file_.u32(at + e::decay_time, static_cast<uint32_t>(decay));
        file_.u32(at + e::release_time, static_cast<uint32_t>(release));
        file_.u8(at + e::attack_volume, attack_volume);
        file_.u8(at + e::decay_volume, decay_volume);
        return at;
    }
    uint32_t key_map(uint8_t velocity_min, uint8_t velocity_max, uint8_t key_min, uint8_t key_max, uint8_t key_base,
                     int8_t detune) {
        namespace k = game::records::key_map;
        const uint32_t at = file_.reserve(k::size);
        for (const auto& [field, v] : {std::pair{k::velocity_min, velocity_min},
                                       {k::velocity_max, velocity_max},
                                       {k::key_min, key_min},
                                       {k::key_max, key_max},
                                       {k::key_base, key_base},
                                       {k::detune, static_cast<uint8_t>(detune)}}) {
            file_.u8(at + field, v);
        }
        return at;
    }
    // Loop records: an ADPCM loop with its sixteen decoder values, or a raw loop.
    uint32_t adpcm_loop(uint32_t start, uint32_t end, uint32_t count, const std::vector<int16_t>& state) {
        namespace l = game::records::adpcm_loop;
        const uint32_t at = loop(l::size, start, end, count);
        for (size_t i = 0; i < state.size() && i < l::state_values; ++i) {
            file_.u16(at + l::state + 2 * static_cast<uint32_t>(i), static_cast<uint16_t>(state[i]));
        }
        return at;
    }
    uint32_t raw_loop(uint32_t start, uint32_t end, uint32_t count) {
        return loop(game::records::raw_loop::size, start, end, count);
    }
    uint32_t adpcm_book(int32_t order, int32_t predictors, const std::vector<int16_t>& coefficients) {
        namespace b = game::records::adpcm_book;
        const uint32_t at = file_.reserve(b::coefficients + 2 * static_cast<uint32_t>(coefficients.size()));
        file_.u32(at + b::order, static_cast<uint32_t>(order));
        file_.u32(at + b::predictors, static_cast<uint32_t>(predictors));
        for (size_t i = 0; i < coefficients.size(); ++i) {
            file_.u16(at + b::coefficients + 2 * static_cast<uint32_t>(i), static_cast<uint16_t>(coefficients[i]));
        }
        return at;
    }
    // base is the sample data's offset within the sample table; loop and book are
    // record offsets (0 = none).
    uint32_t wave_table(uint32_t base, int32_t len, uint8_t type, uint32_t loop_offset, uint32_t book) {
        namespace w = game::records::wave_table;
        const uint32_t at = file_.reserve(w::size);
        file_.u32(at + w::base, base);
        file_.u32(at + w::len, static_cast<uint32_t>(len));
        file_.u8(at + w::type, type);
        file_.u32(at + w::loop, loop_offset);
        file_.u32(at + w::book, book);
        return at;
    }
    uint32_t sound(uint32_t envelope, uint32_t key_map, uint32_t wave_table, uint8_t pan = 64, uint8_t volume = 127) {
        namespace s = game::records::bank_sound;
        const uint32_t at = file_.reserve(s::size);
        file_.u32(at + s::envelope, envelope);
        file_.u32(at + s::key_map, key_map);
        file_.u32(at + s::wave_table, wave_table);
        file_.u8(at + s::sample_pan, pan);
        file_.u8(at + s::sample_volume, volume);
        return at;
    }
    uint32_t instrument(const std::vector<uint32_t>& sounds, uint8_t volume = 127, uint8_t pan = 64,
                        uint8_t priority = 5, int16_t bend_range = 200) {
        namespace i = game::records::instrument;
        const uint32_t at = file_.reserve(i::header_size + 4 * static_cast<uint32_t>(sounds.size()));
        file_.u8(at + i::volume, volume);
        file_.u8(at + i::pan, pan);
        file_.u8(at + i::priority, priority);
        file_.u16(at + i::bend_range, static_cast<uint16_t>(bend_range));
        file_.u16(at + i::sound_count, static_cast<uint16_t>(sounds.size()));
        for (size_t k = 0; k < sounds.size(); ++k) {
            file_.u32(at + i::sounds + 4 * static_cast<uint32_t>(k), sounds[k]);
        }
        return at;
    }
    // Bank `index` of the file: its percussion instrument (0 = none) and instruments.
    uint32_t bank(uint16_t index, uint32_t percussion, const std::vector<uint32_t>& instruments,
                  int32_t sample_rate = 22050) {
        namespace b = game::records::bank;
        const uint32_t at = file_.reserve(b::header_size + 4 * static_cast<uint32_t>(instruments.size()));
        file_.u16(at + b::inst_count, static_cast<uint16_t>(instruments.size()));
        file_.u32(at + b::sample_rate, static_cast<uint32_t>(sample_rate));
        file_.u32(at + b::percussion, percussion);
        for (size_t k = 0; k < instruments.size(); ++k) {
            file_.u32(at + b::instruments + 4 * static_cast<uint32_t>(k), instruments[k]);
        }
        file_.u32(game::records::bank_file::banks + 4u * index, at);
        return at;
    }
    const Bytes& bytes() const { return file_.bytes(); }

private:
    uint32_t loop(uint32_t size, uint32_t start, uint32_t end, uint32_t count) {
        const uint32_t at = file_.reserve(size);
        file_.u32(at, start);
        file_.u32(at + 4, end);
        file_.u32(at + 8, count);
        return at;
    }
    FileWriter file_;
};

// A sequence file: the header and one (offset, length) entry per sequence, with the
// sequences laid end to end after it (offsets from the file's start).
inline Bytes sequence_file(const std::vector<Bytes>& sequences, int16_t revision = 0x5331) {
    namespace sf = game::records::sequence_file;
    FileWriter file;
    file.reserve(sf::header_size + sf::entry_size * static_cast<uint32_t>(sequences.size()));
    file.u16(sf::revision, static_cast<uint16_t>(revision));
    file.u16(sf::seq_count, static_cast<uint16_t>(sequences.size()));
    Bytes out = file.bytes();
    for (size_t i = 0; i < sequences.size(); ++i) {
        const uint32_t entry = sf::entries + sf::entry_size * static_cast<uint32_t>(i);
        const auto offset = static_cast<uint32_t>(out.size());
        const auto len = static_cast<uint32_t>(sequences[i].size());
        for (int b = 0; b < 4; ++b) {
            out[entry + sf::entry_offset + b] = static_cast<uint8_t>(offset >> (24 - 8 * b));
            out[entry + sf::entry_len + b] = static_cast<uint8_t>(len >> (24 - 8 * b));
        }
        append(out, sequences[i]);
    }
    return out;
}

// One audio command as a builder wrote it, and the commands between two cursors.
struct Command {
    uint32_t w0;
    uint32_t w1;
    uint8_t opcode() const { return static_cast<uint8_t>(w0 >> 24); }
    bool operator==(const Command&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Command& c) {
    return out << std::hex << "{0x" << c.w0 << ", 0x" << c.w1 << "}" << std::dec;
}
inline std::vector<Command> commands_between(const uint8_t* rdram, uint32_t from, uint32_t to) {
    std::vector<Command> out;
    for (uint32_t at = from; at < to; at += 8) {
        out.push_back({recomp::read_u32(rdram, at), recomp::read_u32(rdram, at + 4)});
    }
    return out;
}
inline std::vector<uint8_t> opcodes_of(const std::vector<Command>& commands) {
    std::vector<uint8_t> out;
    for (const Command& c : commands) {
        out.push_back(c.opcode());
    }
    return out;
}

// One pending item of an event queue: its event's first words and its delay after the
// item before it.
struct PendingEvent {
    int16_t type;
    uint32_t word1; // the first payload word (a sound player's SoundState)
    uint32_t word2;
    int32_t delta;
};
inline std::vector<PendingEvent> pending_events(const uint8_t* rdram, uint32_t queue) {
    namespace item = game::records::audio_event_item;
    std::vector<PendingEvent> out;
    for (uint32_t at = recomp::read_u32(rdram, queue + game::records::event_queue::event_list); at != 0;
         at = recomp::read_u32(rdram, at)) {
        out.push_back({recomp::read_s16(rdram, at + item::event), recomp::read_u32(rdram, at + item::event + 4),
                       recomp::read_u32(rdram, at + item::event + 8), recomp::read_s32(rdram, at + item::delta)});
    }
    return out;
}

// A sound-table entry (10 bytes) and a music-table entry (3 bytes) as the ROM holds them.
inline Bytes sound_table_entry(uint16_t bank_sound, uint8_t volume, uint8_t pitch, uint8_t priority, uint16_t range = 0,
                               uint8_t min_volume = 0) {
    namespace e = game::records::sound_table_entry;
    FileWriter w;
    w.reserve(e::size);
    w.u16(e::bank_sound, bank_sound);
    w.u8(e::volume, volume);
    w.u8(e::min_volume, min_volume);
    w.u8(e::pitch, pitch);
    w.u16(e::range, range);
    w.u8(e::priority, priority);
    Bytes out = w.bytes();
    out.resize(e::size);
    return out;
}
inline Bytes music_table_entry(uint8_t volume, uint8_t tempo, uint8_t reverb) {
    namespace e = game::records::music_table_entry;
    Bytes out(e::size, 0);
    out[e::volume] = volume;
    out[e::tempo] = tempo;
    out[e::reverb] = reverb;
    return out;
}

// Parameters of a reverb effect: the section count, the delay-line length, then eight
// words per section (input and output taps, forward, feedback and output gains,
// modulation rate and depth, low-pass coefficient), big-endian.
inline Bytes reverb_parameter_block(int32_t length, const std::vector<std::array<int32_t, 8>>& sections) {
    FileWriter w;
    w.reserve(8 + 32 * static_cast<uint32_t>(sections.size()));
    w.u32(0, static_cast<uint32_t>(sections.size()));
    w.u32(4, static_cast<uint32_t>(length));
    for (size_t i = 0; i < sections.size(); ++i) {
        for (uint32_t k = 0; k < 8; ++k) {
            w.u32(8 + 32 * static_cast<uint32_t>(i) + 4 * k, static_cast<uint32_t>(sections[i][k]));
        }
    }
    return w.bytes();
}

// The ROM's audio data: section 39 holding the pieces below in the order of table
// 38's words, each starting 16-byte aligned, and section 38, the table of their
// offsets (words 0 to 9). Bank files are built with sample offsets counted from the
// start of their own samples, which follow each bank.
struct AudioSections {
    Bytes music_bank, music_samples;
    Bytes sound_bank, sound_samples;
    Bytes sequence_file;
    Bytes music_table; // MusicTableEntry records
    Bytes sound_table; // SoundTableEntry records
    Bytes engine_sounds;
    Bytes reverb; // the custom reverb's parameters
    // Words that table 38 holds in place of the pieces' offsets (a damaged table); the
    // pieces stay where their true offsets place them in section 39.
    std::optional<std::array<uint32_t, game::records::audio_table::words>> table_words;

    // Offsets of the pieces, as table 38 holds them.
    std::array<uint32_t, game::records::audio_table::words> words() const {
        namespace t = game::records::audio_table;
        std::array<uint32_t, t::words> w{};
        uint32_t at = 0;
        const auto after = [&](const Bytes& piece) {
            at = (at + static_cast<uint32_t>(piece.size()) + 15) & ~15u;
            return at;
        };
        w[t::music_bank_end] = static_cast<uint32_t>(music_bank.size()); // the samples follow at once
        at = w[t::music_bank_end];
        w[t::sound_bank_start] = after(music_samples);
        w[t::sound_bank_end] = w[t::sound_bank_start] + static_cast<uint32_t>(sound_bank.size());
        at = w[t::sound_bank_end];
        w[3] = w[t::sequence_file] = after(sound_samples);
        w[t::music_table] = after(sequence_file);
        w[t::sound_table] = w[t::music_table] + static_cast<uint32_t>(music_table.size());
        at = w[t::sound_table];
        w[t::engine_sounds] = w[t::sound_table] + static_cast<uint32_t>(sound_table.size());
        at = w[t::engine_sounds];
        w[t::reverb_start] = after(engine_sounds);
        w[t::reverb_end] = w[t::reverb_start] + static_cast<uint32_t>(reverb.size());
        return w;
    }
    Bytes table() const {
        Bytes out;
        for (const uint32_t w : table_words.value_or(words())) {
            for (int b = 0; b < 4; ++b) {
                out.push_back(static_cast<uint8_t>(w >> (24 - 8 * b)));
            }
        }
        return out;
    }
    Bytes data() const {
        namespace t = game::records::audio_table;
        const auto w = words();
        Bytes out(w[t::reverb_end], 0);
        const auto put = [&](uint32_t at, const Bytes& piece) {
            std::copy(piece.begin(), piece.end(), out.begin() + at);
        };
        put(0, music_bank);
        put(w[t::music_bank_end], music_samples);
        put(w[t::sound_bank_start], sound_bank);
        put(w[t::sound_bank_end], sound_samples);
        put(w[t::sequence_file], sequence_file);
        put(w[t::music_table], music_table);
        put(w[t::sound_table], sound_table);
        put(w[t::engine_sounds], engine_sounds);
        put(w[t::reverb_start], reverb);
        return out;
    }
};

} // namespace test_support::audio
