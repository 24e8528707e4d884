// The bit-packed saved forms: the 40-byte progress record of a save file and the two
// 192-byte halves of the record times, with the bit reader and writer they share.
//
// The stream stays inside the record it was started on: tables larger than the
// format has room for (more worlds, qualifying levels or race records than fit) lose
// the bits past the record's end on writing and read them as 0.
#include <bit>
#include <cstdint>

#include "flow_internal.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::arg;
using namespace game::data::flow;

namespace {

using game::flow::Counts;
using game::flow::counts;

namespace settings = game::records::settings;
namespace progress_record = game::records::game_progress_record;
namespace time_half = game::records::time_record_half;

constexpr uint32_t checksum_seed = 5;
constexpr uint32_t first_summed_byte = 2;
constexpr uint32_t vehicles = 3;

// The end of the record a packer or unpacker of this file is working on; bytes at or
// past it are neither fetched nor stored. Outside them the stream is held to console
// memory only.
constexpr uint32_t unbounded = 0xFFFFFFFF;
uint32_t stream_end = unbounded;

// Bounds the stream to the records of one packer or unpacker for its run.
class RecordScope {
public:
    RecordScope() = default;
    ~RecordScope() { stream_end = unbounded; }
    RecordScope(const RecordScope&) = delete;
    RecordScope& operator=(const RecordScope&) = delete;
};

void start_stream(uint8_t* rdram, uint32_t record, uint32_t size, bool writing) {
    recomp::write_u32(rdram, save_bits_ptr, record);
    recomp::write_u32(rdram, save_bits_byte, 0);
    recomp::write_u32(rdram, save_bits_mask, writing ? 128u : 0u);
    stream_end = record + size;
}

bool in_record(uint32_t address) { return address < stream_end && recomp::console_range_valid(address, 1); }

// 5 plus the sum of bytes 2 to size - 1, 16 bits.
uint32_t record_checksum(const uint8_t* rdram, uint32_t record, uint32_t size) {
    uint32_t sum = checksum_seed;
    for (uint32_t i = first_summed_byte; i < size; ++i) {
        sum += recomp::read_u8(rdram, record + i);
    }
    return sum & 0xFFFF;
}

uint32_t read_bits(uint8_t* rdram, recomp_context* ctx, int32_t n) {
    return recomp::call<uint32_t>(func_80072C54, rdram, ctx, n);
}
void write_bits(uint8_t* rdram, recomp_context* ctx, int32_t n, uint32_t value) {
    recomp::call(func_80072E28, rdram, ctx, n, value);
}

bool qualifies(int32_t type) { return type == 0 || type == 8 || (type & challenge_type_bit) != 0; }

int32_t level_type_of(uint8_t* rdram, recomp_context* ctx, int32_t level) {
    return recomp::call<int32_t>(leveltable_type, rdram, ctx, level);
}

// The progress word of a world's hub level, or 0 when the hub is outside the table.
uint32_t hub_word_address(uint8_t* rdram, recomp_context* ctx, uint32_t record, int32_t world, int32_t levels) {
    const int32_t hub = recomp::call<int32_t>(level_world_id, rdram, ctx, world);
    if (hub < 0 || hub >= levels) {
        return 0;
    }
    return recomp::read_u32(rdram, record + settings::progress) + 4 * static_cast<uint32_t>(hub);
}

uint32_t array_entry(const uint8_t* rdram, uint32_t record, uint32_t pointer_field, uint32_t vehicle, int32_t level) {
    return recomp::read_u32(rdram, record + pointer_field + 4 * vehicle) + 2 * static_cast<uint32_t>(level);
}

struct Half {
    uint32_t second; // written first in each record
    uint32_t first;
};
constexpr Half best_lap_half{settings::best_lap_second, settings::best_lap_first};
constexpr Half course_half{settings::course_second, settings::course_first};

// Calls visit(level, vehicle) for every record of a time half: each race level in
// order and each vehicle usable there. After each level `more`() says whether to go on.
template <typename Visit, typename More>
void each_time_record(uint8_t* rdram, recomp_context* ctx, Visit visit, More more) {
    const int32_t levels = counts(rdram, ctx).levels;
    for (int32_t level = 0; level < levels; ++level) {
        if (level_type_of(rdram, ctx, level) != 0) {
            continue;
        }
        const uint32_t usable = recomp::call<uint32_t>(leveltable_vehicle_usable, rdram, ctx, level);
        for (uint32_t v = 0; v < vehicles; ++v) {
            if ((usable >> v & 1) != 0) {
                visit(level, v);
            }
        }
        if (!more()) {
            break;
        }
    }
}

// Writes the half's records; stops after the level at which the count reaches
// `limit` (0: no limit).
void write_time_records(uint8_t* rdram, recomp_context* ctx, uint32_t record, const Half& half, uint32_t limit) {
    uint32_t written = 0;
    each_time_record(
        rdram, ctx,
        [&](int32_t level, uint32_t v) {
            write_bits(rdram, ctx, 16, recomp::read_u16(rdram, array_entry(rdram, record, half.second, v, level)));
            write_bits(rdram, ctx, 16, recomp::read_u16(rdram, array_entry(rdram, record, half.first, v, level)));
            ++written;
        },
        [&] { return limit == 0 || written < limit; });
}

void read_time_records(uint8_t* rdram, recomp_context* ctx, uint32_t record, const Half& half) {
    each_time_record(
        rdram, ctx,
        [&](int32_t level, uint32_t v) {
            const auto second = static_cast<uint16_t>(read_bits(rdram, ctx, 16));
            const auto first = static_cast<uint16_t>(read_bits(rdram, ctx, 16));
            recomp::write_u16(rdram, array_entry(rdram, record, half.second, v, level), second);
            recomp::write_u16(rdram, array_entry(rdram, record, half.first, v, level), first);
        },
        [] { return true; });
}

void seal(uint8_t* rdram, recomp_context* ctx, uint32_t buffer, uint32_t size) {
    const uint32_t sum = record_checksum(rdram, buffer, size);
    start_stream(rdram, buffer, size, true);
    write_bits(rdram, ctx, 16, sum);
}

} // namespace

bool game::flow::save_record_intact(const uint8_t* rdram, uint32_t record, uint32_t size) {
    return recomp::read_u16(rdram, record) == record_checksum(rdram, record, size);
}

// Reads n bits, most significant first; n of 0 or less reads nothing and gives 0.
RECOMP_FUNC void func_80072C54(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80072C54", game::vram::func_80072C54);
    const int32_t n = arg<int32_t>(ctx, 0);
    uint32_t ptr = recomp::read_u32(rdram, save_bits_ptr);
    uint32_t byte = recomp::read_u32(rdram, save_bits_byte);
    uint32_t mask = recomp::read_u32(rdram, save_bits_mask);
    uint32_t value = 0;
    for (int32_t position = n - 1; position >= 0; --position) {
        if (mask == 0) {
            byte = in_record(ptr) ? recomp::read_u8(rdram, ptr) : 0;
            ++ptr;
            mask = 128;
        }
        if ((byte & mask) != 0 && position < 32) {
            value |= 1u << position;
        }
        mask >>= 1;
    }
    recomp::write_u32(rdram, save_bits_ptr, ptr);
    recomp::write_u32(rdram, save_bits_byte, byte);
    recomp::write_u32(rdram, save_bits_mask, mask);
    recomp::set_result(ctx, value);
}

// Writes the low n bits of the value, most significant first, and leaves the byte in
// hand stored in the buffer.
RECOMP_FUNC void func_80072E28(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80072E28", game::vram::func_80072E28);
    const int32_t n = arg<int32_t>(ctx, 0);
    const uint32_t value = arg<uint32_t>(ctx, 1);
    if (n <= 0) {
        return;
    }
    uint32_t ptr = recomp::read_u32(rdram, save_bits_ptr);
    uint32_t byte = recomp::read_u32(rdram, save_bits_byte);
    uint32_t mask = recomp::read_u32(rdram, save_bits_mask);
    for (int32_t position = n - 1; position >= 0; --position) {
        if (mask == 0) {
            if (in_record(ptr)) {
                recomp::write_u8(rdram, ptr, static_cast<uint8_t>(byte));
            }
            ++ptr;
            byte = 0;
            mask = 128;
        }
        if (position < 32 && (value >> position & 1) != 0) {
            byte |= mask;
        }
        mask >>= 1;
    }
    if (in_record(ptr)) {
        recomp::write_u8(rdram, ptr, static_cast<uint8_t>(byte));
    }
    recomp::write_u32(rdram, save_bits_ptr, ptr);
    recomp::write_u32(rdram, save_bits_byte, byte);
    recomp::write_u32(rdram, save_bits_mask, mask);
}

// Unpacks a progress record; a checksum mismatch leaves the progress cleared with
// the new-game mark set.
RECOMP_FUNC void populate_settings_from_save_data(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("populate_settings_from_save_data",
                                       game::vram::populate_settings_from_save_data);
    const RecordScope scope;
    const uint32_t record = arg<uint32_t>(ctx, 0);
    const uint32_t buffer = arg<uint32_t>(ctx, 1);
    recomp::call(clear_game_progress, rdram, ctx, record);
    start_stream(rdram, buffer, progress_record::size, false);
    const uint32_t checksum = read_bits(rdram, ctx, 16);
    if (checksum != record_checksum(rdram, buffer, progress_record::size)) {
        return;
    }
    const Counts c = counts(rdram, ctx);
    const uint32_t progress = recomp::read_u32(rdram, record + settings::progress);
    int32_t level_bits = 0;
    for (int32_t level = 0; level < c.levels; ++level) {
        if (!qualifies(level_type_of(rdram, ctx, level))) {
            continue;
        }
        static constexpr uint32_t completion[4] = {0x0, 0x1, 0x3, 0x7};
        const uint32_t word = progress + 4 * static_cast<uint32_t>(level);
        recomp::write_u32(rdram, word, recomp::read_u32(rdram, word) | completion[read_bits(rdram, ctx, 2) & 3]);
        level_bits += 2;
    }
    read_bits(rdram, ctx, static_cast<int32_t>(progress_record::level_area_bits) - level_bits);
    recomp::write_u16(rdram, record + settings::challenges, static_cast<uint16_t>(read_bits(rdram, ctx, 6)));
    recomp::write_u16(rdram, record + settings::trophies, static_cast<uint16_t>(read_bits(rdram, ctx, 10)));
    recomp::write_u16(rdram, record + settings::boss_results, static_cast<uint16_t>(read_bits(rdram, ctx, 12)));
    const uint32_t balloons = recomp::read_u32(rdram, record + settings::balloons);
    for (int32_t w = 0; w < c.worlds; ++w) {
        recomp::write_u16(rdram, balloons + 2 * static_cast<uint32_t>(w),
                          static_cast<uint16_t>(read_bits(rdram, ctx, 7)));
    }
    recomp::write_u8(rdram, record + settings::counter_a, static_cast<uint8_t>(read_bits(rdram, ctx, 3)));
    recomp::write_u8(rdram, record + settings::counter_b, static_cast<uint8_t>(read_bits(rdram, ctx, 3)));
    for (int32_t w = 0; w < c.worlds; ++w) {
        const uint32_t flags = read_bits(rdram, ctx, 16);
        const uint32_t word = hub_word_address(rdram, ctx, record, w, c.levels);
        if (word != 0) {
            recomp::write_u32(rdram, word, recomp::read_u32(rdram, word) | flags << 16);
        }
    }
    recomp::write_u16(rdram, record + settings::keys, static_cast<uint16_t>(read_bits(rdram, ctx, 8)));
    recomp::write_u32(rdram, record + settings::events, read_bits(rdram, ctx, 32));
    recomp::write_u32(rdram, record + settings::file_name, read_bits(rdram, ctx, 16));
    read_bits(rdram, ctx, 8);
    recomp::write_u8(rdram, record + settings::new_game, 0);
}

// Packs the progress of a Settings record into a 40-byte record with its checksum.
RECOMP_FUNC void func_800732E8(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_800732E8", game::vram::func_800732E8);
    const RecordScope scope;
    const uint32_t record = arg<uint32_t>(ctx, 0);
    const uint32_t buffer = arg<uint32_t>(ctx, 1);
    start_stream(rdram, buffer, progress_record::size, true);
    write_bits(rdram, ctx, 16, 0);
    const Counts c = counts(rdram, ctx);
    const uint32_t progress = recomp::read_u32(rdram, record + settings::progress);
    int32_t level_bits = 0;
    for (int32_t level = 0; level < c.levels; ++level) {
        if (!qualifies(level_type_of(rdram, ctx, level))) {
            continue;
        }
        const uint32_t word = recomp::read_u32(rdram, progress + 4 * static_cast<uint32_t>(level));
        write_bits(rdram, ctx, 2, static_cast<uint32_t>(std::popcount(word & 7u)));
        level_bits += 2;
    }
    write_bits(rdram, ctx, static_cast<int32_t>(progress_record::level_area_bits) - level_bits, 0);
    write_bits(rdram, ctx, 6, recomp::read_u16(rdram, record + settings::challenges));
    write_bits(rdram, ctx, 10, recomp::read_u16(rdram, record + settings::trophies));
    write_bits(rdram, ctx, 12, recomp::read_u16(rdram, record + settings::boss_results));
    const uint32_t balloons = recomp::read_u32(rdram, record + settings::balloons);
    for (int32_t w = 0; w < c.worlds; ++w) {
        write_bits(rdram, ctx, 7, recomp::read_u16(rdram, balloons + 2 * static_cast<uint32_t>(w)));
    }
    write_bits(rdram, ctx, 3, recomp::read_u8(rdram, record + settings::counter_a));
    write_bits(rdram, ctx, 3, recomp::read_u8(rdram, record + settings::counter_b));
    for (int32_t w = 0; w < c.worlds; ++w) {
        const uint32_t word = hub_word_address(rdram, ctx, record, w, c.levels);
        write_bits(rdram, ctx, 16, word == 0 ? 0 : recomp::read_u32(rdram, word) >> 16);
    }
    write_bits(rdram, ctx, 8, recomp::read_u16(rdram, record + settings::keys));
    write_bits(rdram, ctx, 32, recomp::read_u32(rdram, record + settings::events));
    write_bits(rdram, ctx, 16, recomp::read_u32(rdram, record + settings::file_name));
    write_bits(rdram, ctx, 8, 0);
    seal(rdram, ctx, buffer, progress_record::size);
}

// Unpacks the selected time halves (bit 0 best laps at 0, bit 1 course times at 192);
// a half whose checksum fails keeps the defaults.
RECOMP_FUNC void func_80073588(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80073588", game::vram::func_80073588);
    const RecordScope scope;
    const uint32_t record = arg<uint32_t>(ctx, 0);
    const uint32_t buffer = arg<uint32_t>(ctx, 1);
    const uint32_t halves = arg<uint32_t>(ctx, 2) & 0xFF;
    recomp::call(clear_lap_records, rdram, ctx, record, halves);
    const Half* selected[2] = {&best_lap_half, &course_half};
    for (uint32_t h = 0; h < 2; ++h) {
        if ((halves >> h & 1) == 0) {
            continue;
        }
        const uint32_t start = buffer + time_half::size * h;
        const uint32_t sum = record_checksum(rdram, start, time_half::size);
        start_stream(rdram, start, time_half::size, false);
        if (read_bits(rdram, ctx, 16) == sum) {
            read_time_records(rdram, ctx, record, *selected[h]);
        }
    }
}

// Packs both time halves into a 384-byte buffer.
RECOMP_FUNC void func_800738A4(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_800738A4", game::vram::func_800738A4);
    const RecordScope scope;
    const uint32_t record = arg<uint32_t>(ctx, 0);
    const uint32_t buffer = arg<uint32_t>(ctx, 1);
    start_stream(rdram, buffer, time_half::size, true);
    write_bits(rdram, ctx, 16, 0);
    write_time_records(rdram, ctx, record, best_lap_half, time_half::best_lap_record_limit);
    seal(rdram, ctx, buffer, time_half::size);
    const uint32_t course = buffer + time_half::size;
    start_stream(rdram, course, time_half::size, true);
    write_bits(rdram, ctx, 16, 0);
    write_time_records(rdram, ctx, record, course_half, 0);
    seal(rdram, ctx, course, time_half::size);
}
