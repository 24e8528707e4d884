// The compressed sequence reader: up to sixteen tracks of MIDI with running status,
// note-ons that carry their duration, loop markers and back-references into the
// same track, merged into one time-ordered stream of events. It writes into the
// sequence bytes only to keep loop counters, and trusts the bytes it is given.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::call;
using recomp::read_u32;
using recomp::read_u8;
using recomp::write_u32;
using recomp::write_u8;

namespace rec = game::records;
namespace cs = game::records::compact_sequence;
namespace marker = game::records::compact_sequence_marker;
namespace ev = game::records::audio_event;
namespace code = game::records::cseq_code;
using game::records::AudioEventType;

namespace {

constexpr uint32_t track_count = rec::compressed_sequence::tracks;
constexpr uint32_t no_time = 0xFFFFFFFF;

uint32_t word_at(uint32_t field, uint32_t track) { return field + 4 * track; }

uint8_t next_byte(uint8_t* rdram, recomp_context* ctx, uint32_t seq, uint32_t track) {
    return call<uint8_t>(static_0_800C8140, rdram, ctx, seq, track);
}
uint32_t next_number(uint8_t* rdram, recomp_context* ctx, uint32_t seq, uint32_t track) {
    return call<uint32_t>(static_0_800C8204, rdram, ctx, seq, track);
}

// Subtracts the last delta from every active track's wait when it is still pending,
// and returns the earliest wait with its track (the lowest track on a tie).
struct Earliest {
    uint32_t ticks = no_time;
    uint32_t track = 0;
};
Earliest settle_waits(uint8_t* rdram, uint32_t seq) {
    const uint32_t active = read_u32(rdram, seq + cs::active_tracks);
    const bool pending = read_u32(rdram, seq + cs::delta_pending) != 0;
    const uint32_t last = read_u32(rdram, seq + cs::last_delta);
    Earliest first;
    for (uint32_t i = 0; i < track_count; ++i) {
        if ((active & (1u << i)) == 0) {
            continue;
        }
        const uint32_t wait_at = seq + word_at(cs::track_wait, i);
        if (pending) {
            write_u32(rdram, wait_at, read_u32(rdram, wait_at) - last);
        }
        const uint32_t wait = read_u32(rdram, wait_at);
        if (wait < first.ticks) {
            first = {wait, i};
        }
    }
    return first;
}

// The fields a marker saves, as (sequence offset, marker offset, bytes).
struct LocField {
    uint32_t in_sequence, in_marker, bytes;
};
constexpr LocField loc_fields[] = {
    {cs::active_tracks, marker::active_tracks, 4},
    {cs::elapsed_ticks, marker::elapsed_ticks, 4},
    {cs::last_delta, marker::last_delta, 4},
    {cs::track_position, marker::track_position, 4 * track_count},
    {cs::copy_pos, marker::copy_pos, 4 * track_count},
    {cs::copy_len, marker::copy_len, track_count},
    {cs::running_status, marker::running_status, track_count},
    {cs::track_wait, marker::track_wait, 4 * track_count},
};

void copy_bytes(uint8_t* rdram, uint32_t from, uint32_t to, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i) {
        write_u8(rdram, to + i, read_u8(rdram, from + i));
    }
}

void set_type(uint8_t* rdram, uint32_t event, AudioEventType type) {
    recomp::write_s16(rdram, event + ev::type, static_cast<int16_t>(type));
}

// Reads one meta event of `track` (its 0xFF already taken) into `event`.
void read_meta(uint8_t* rdram, recomp_context* ctx, uint32_t seq, uint32_t track, uint32_t event) {
    const uint32_t status_at = seq + cs::running_status + track;
    const uint8_t type = next_byte(rdram, ctx, seq, track);
    switch (type) {
    case code::meta_tempo:
        set_type(rdram, event, AudioEventType::EvTempo);
        write_u8(rdram, event + ev::status, code::meta);
        write_u8(rdram, event + ev::meta_type, code::meta_tempo);
        for (uint32_t i = 0; i < 3; ++i) {
            write_u8(rdram, event + ev::tempo + i, next_byte(rdram, ctx, seq, track));
        }
        write_u8(rdram, status_at, 0);
        return;
    case code::meta_track_end: {
        const uint32_t active = read_u32(rdram, seq + cs::active_tracks);
        const uint32_t bit = 1u << track;
        if (active == bit) {
            write_u32(rdram, seq + cs::active_tracks, 0);
            set_type(rdram, event, AudioEventType::EvSeqEnd);
        } else {
            write_u32(rdram, seq + cs::active_tracks, active & ~bit);
            set_type(rdram, event, AudioEventType::EvTrackEnd);
        }
        return;
    }
    case code::meta_loop_start:
        next_byte(rdram, ctx, seq, track);
        next_byte(rdram, ctx, seq, track);
        set_type(rdram, event, AudioEventType::EvLoopStart);
        write_u8(rdram, status_at, 0);
        return;
    case code::meta_loop_end: {
        // Read straight from the track: a loop end never lies inside a copied run.
        const uint32_t position_at = seq + word_at(cs::track_position, track);
        const uint32_t p = read_u32(rdram, position_at);
        const uint8_t current = read_u8(rdram, p + 1);
        // The distance is not word-aligned in the stream: read it byte by byte.
        uint32_t distance = 0;
        for (uint32_t i = 2; i < code::loop_end_bytes; ++i) {
            distance = (distance << 8) | read_u8(rdram, p + i);
        }
        if (current == 0) {
            write_u8(rdram, p + 1, read_u8(rdram, p));
            write_u32(rdram, position_at, p + code::loop_end_bytes);
        } else {
            if (current != code::loop_forever) {
                write_u8(rdram, p + 1, static_cast<uint8_t>(current - 1));
            }
            write_u32(rdram, position_at, p + code::loop_end_bytes - distance);
        }
        set_type(rdram, event, AudioEventType::EvLoopEnd);
        write_u8(rdram, status_at, 0);
        return;
    }
    default:
        // Other meta events carry nothing; the event's type stays as the caller left it.
        return;
    }
}

// Reads one MIDI event of `track` whose first byte is `first`.
void read_midi(uint8_t* rdram, recomp_context* ctx, uint32_t seq, uint32_t track, uint32_t event, uint8_t first) {
    const uint32_t status_at = seq + cs::running_status + track;
    uint8_t status = 0;
    uint8_t byte1 = 0;
    if (first & 0x80) {
        status = first;
        write_u8(rdram, status_at, status);
        byte1 = next_byte(rdram, ctx, seq, track);
    } else {
        status = read_u8(rdram, status_at);
        byte1 = first;
    }
    const uint8_t kind = status & 0xF0;
    const uint8_t byte2 = (kind == 0xC0 || kind == 0xD0) ? 0 : next_byte(rdram, ctx, seq, track);
    set_type(rdram, event, AudioEventType::EvSeqMidi);
    write_u8(rdram, event + ev::status, status);
    write_u8(rdram, event + ev::byte1, byte1);
    write_u8(rdram, event + ev::byte2, byte2);
    if (kind == 0x90) {
        write_u32(rdram, event + ev::duration, next_number(rdram, ctx, seq, track));
    }
}

} // namespace

// (sequence, compressed bytes): prepares to read from the start.
RECOMP_FUNC void alCSeqNew(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alCSeqNew", game::vram::alCSeqNew);
    const uint32_t seq = arg<uint32_t>(ctx, 0);
    const uint32_t bytes = arg<uint32_t>(ctx, 1);
    write_u32(rdram, seq + cs::base, bytes);
    write_u32(rdram, seq + cs::active_tracks, 0);
    write_u32(rdram, seq + cs::last_delta, 0);
    write_u32(rdram, seq + cs::elapsed_ticks, 0);
    write_u32(rdram, seq + cs::delta_pending, 1);
    for (uint32_t i = 0; i < track_count; ++i) {
        write_u8(rdram, seq + cs::running_status + i, 0);
        write_u32(rdram, seq + word_at(cs::copy_pos, i), 0);
        write_u8(rdram, seq + cs::copy_len + i, 0);
        const uint32_t offset = read_u32(rdram, bytes + word_at(rec::compressed_sequence::track_offsets, i));
        if (offset == 0) {
            write_u32(rdram, seq + word_at(cs::track_position, i), 0);
            continue;
        }
        write_u32(rdram, seq + cs::active_tracks, read_u32(rdram, seq + cs::active_tracks) | (1u << i));
        write_u32(rdram, seq + word_at(cs::track_position, i), bytes + offset);
        write_u32(rdram, seq + word_at(cs::track_wait, i), next_number(rdram, ctx, seq, i));
    }
    const auto division = static_cast<float>(read_u32(rdram, bytes + rec::compressed_sequence::division));
    recomp::write_f32(rdram, seq + cs::quarter_notes_per_tick, CVT_S_D(1.0 / CVT_D_S(division)));
}

// (sequence, track) -> the track's next byte, with FE FE read as FE and FE h l n as n
// bytes (256 for 0) copied from h*256+l bytes before the code.
RECOMP_FUNC void static_0_800C8140(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("static_0_800C8140", game::vram::static_0_800C8140);
    const uint32_t seq = arg<uint32_t>(ctx, 0);
    const uint32_t track = arg<uint32_t>(ctx, 1);
    const uint32_t len_at = seq + cs::copy_len + track;
    const uint32_t copy_at = seq + word_at(cs::copy_pos, track);
    const auto from_copy = [&] {
        const uint32_t p = read_u32(rdram, copy_at);
        write_u32(rdram, copy_at, p + 1);
        write_u8(rdram, len_at, static_cast<uint8_t>(read_u8(rdram, len_at) - 1));
        recomp::set_result(ctx, read_u8(rdram, p));
    };
    if (read_u8(rdram, len_at) != 0) {
        from_copy();
        return;
    }
    const uint32_t position_at = seq + word_at(cs::track_position, track);
    uint32_t p = read_u32(rdram, position_at);
    const uint8_t byte = read_u8(rdram, p++);
    if (byte != code::escape) {
        write_u32(rdram, position_at, p);
        recomp::set_result(ctx, byte);
        return;
    }
    const uint8_t high = read_u8(rdram, p++);
    if (high == code::escape) {
        write_u32(rdram, position_at, p);
        recomp::set_result(ctx, code::escape);
        return;
    }
    const uint8_t low = read_u8(rdram, p++);
    const uint8_t count = read_u8(rdram, p++);
    write_u32(rdram, position_at, p);
    write_u32(rdram, copy_at, p - (static_cast<uint32_t>(high) * 256 + low) - 4);
    write_u8(rdram, len_at, count);
    from_copy();
}

// (sequence, track) -> the track's next variable-length number.
RECOMP_FUNC void static_0_800C8204(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("static_0_800C8204", game::vram::static_0_800C8204);
    const uint32_t seq = arg<uint32_t>(ctx, 0);
    const uint32_t track = arg<uint32_t>(ctx, 1);
    uint32_t value = next_byte(rdram, ctx, seq, track);
    if (value & 0x80) {
        value &= 0x7F;
        uint8_t b = 0;
        do {
            b = next_byte(rdram, ctx, seq, track);
            value = (value << 7) | (b & 0x7F);
        } while (b & 0x80);
    }
    recomp::set_result(ctx, value);
}

// (sequence, out event): takes the earliest event of all tracks.
RECOMP_FUNC void alCSeqNextEvent(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alCSeqNextEvent", game::vram::alCSeqNextEvent);
    const uint32_t seq = arg<uint32_t>(ctx, 0);
    const uint32_t event = arg<uint32_t>(ctx, 1);
    const Earliest first = settle_waits(rdram, seq);
    const uint8_t lead = next_byte(rdram, ctx, seq, first.track);
    if (lead == code::meta) {
        read_meta(rdram, ctx, seq, first.track, event);
    } else {
        read_midi(rdram, ctx, seq, first.track, event, lead);
    }
    write_u32(rdram, event + ev::ticks, first.ticks);
    write_u32(rdram, seq + cs::elapsed_ticks, read_u32(rdram, seq + cs::elapsed_ticks) + first.ticks);
    write_u32(rdram, seq + cs::last_delta, first.ticks);
    if (recomp::read_s16(rdram, event + ev::type) != static_cast<int16_t>(AudioEventType::EvTrackEnd)) {
        const uint32_t wait_at = seq + word_at(cs::track_wait, first.track);
        write_u32(rdram, wait_at, read_u32(rdram, wait_at) + next_number(rdram, ctx, seq, first.track));
    }
    write_u32(rdram, seq + cs::delta_pending, 1);
}

// (sequence, ticks out) -> 1 with the ticks until the next event, or 0 (out left as
// it was) when no track is left.
RECOMP_FUNC void __alCSeqNextDelta(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__alCSeqNextDelta", game::vram::__alCSeqNextDelta);
    const uint32_t seq = arg<uint32_t>(ctx, 0);
    const uint32_t out = arg<uint32_t>(ctx, 1);
    if (read_u32(rdram, seq + cs::active_tracks) == 0) {
        recomp::set_result(ctx, 0);
        return;
    }
    const Earliest first = settle_waits(rdram, seq);
    write_u32(rdram, seq + cs::delta_pending, 0);
    write_u32(rdram, out, first.ticks);
    recomp::set_result(ctx, 1);
}

RECOMP_FUNC void alCSeqGetTicks(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alCSeqGetTicks", game::vram::alCSeqGetTicks);
    recomp::set_result(ctx, read_u32(rdram, arg<uint32_t>(ctx, 0) + cs::elapsed_ticks));
}

// (sequence, marker): saves the reading position.
RECOMP_FUNC void alCSeqGetLoc(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alCSeqGetLoc", game::vram::alCSeqGetLoc);
    const uint32_t seq = arg<uint32_t>(ctx, 0);
    const uint32_t saved = arg<uint32_t>(ctx, 1);
    for (const LocField& f : loc_fields) {
        copy_bytes(rdram, seq + f.in_sequence, saved + f.in_marker, f.bytes);
    }
}

// (sequence, marker): restores it; base, tick length and the pending flag stay.
RECOMP_FUNC void alCSeqSetLoc(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alCSeqSetLoc", game::vram::alCSeqSetLoc);
    const uint32_t seq = arg<uint32_t>(ctx, 0);
    const uint32_t saved = arg<uint32_t>(ctx, 1);
    for (const LocField& f : loc_fields) {
        copy_bytes(rdram, saved + f.in_marker, seq + f.in_sequence, f.bytes);
    }
}

// (sequence, marker, ticks): the position before the first event at or after ticks,
// read on a second reader over the same bytes (loop counters move as in playing).
RECOMP_FUNC void alCSeqNewMarker(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alCSeqNewMarker", game::vram::alCSeqNewMarker);
    const uint32_t seq = arg<uint32_t>(ctx, 0);
    const uint32_t saved = arg<uint32_t>(ctx, 1);
    const uint32_t ticks = arg<uint32_t>(ctx, 2);
    const recomp::StackFrame frame(ctx, cs::size + ev::size);
    const uint32_t reader = frame.address(0);
    const uint32_t event = frame.address(cs::size);
    call(alCSeqNew, rdram, ctx, reader, read_u32(rdram, seq + cs::base));
    do {
        call(alCSeqGetLoc, rdram, ctx, reader, saved);
        call(alCSeqNextEvent, rdram, ctx, reader, event);
    } while (recomp::read_s16(rdram, event + ev::type) != static_cast<int16_t>(AudioEventType::EvSeqEnd) &&
             read_u32(rdram, reader + cs::elapsed_ticks) < ticks);
}

// (sequence, f32 seconds, u32 tempo) -> ticks; a result with bit 31 set, or a
// negative one, gives 0xFFFFFFFF.
RECOMP_FUNC void alCSeqSecToTicks(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alCSeqSecToTicks", game::vram::alCSeqSecToTicks);
    const auto [seq, seconds, tempo] = recomp::params<uint32_t, float, uint32_t>(rdram, ctx);
    const uint32_t division = read_u32(rdram, read_u32(rdram, seq + cs::base) + rec::compressed_sequence::division);
    const double scale = recomp::read_f64(rdram, game::data::cseq_sec_to_ticks_scale);
    const double value = CVT_D_S(seconds) * scale * static_cast<double>(division) / static_cast<double>(tempo);
    const int64_t whole = do_trunc_l_d(value);
    recomp::set_result(ctx, whole < 0 || whole > 0x7FFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(whole));
}

// (sequence, s32 ticks, u32 tempo) -> f32 seconds.
RECOMP_FUNC void alCSeqTicksToSec(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alCSeqTicksToSec", game::vram::alCSeqTicksToSec);
    const uint32_t seq = arg<uint32_t>(ctx, 0);
    const int32_t ticks = arg<int32_t>(ctx, 1);
    const uint32_t tempo = arg<uint32_t>(ctx, 2);
    const uint32_t division = read_u32(rdram, read_u32(rdram, seq + cs::base) + rec::compressed_sequence::division);
    const double scale = recomp::read_f64(rdram, game::data::cseq_ticks_to_sec_scale);
    const float product = CVT_S_W(ticks) * static_cast<float>(tempo);
    recomp::set_result(ctx, CVT_S_D(CVT_D_S(product) / (CVT_D_S(static_cast<float>(division)) * scale)));
}
