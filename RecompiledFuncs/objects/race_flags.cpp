// Race and player flags: accessors over race-wide bytes that the racer set-up and the
// front end write; the controller-pak message of the time-trial ghost; and edits of
// the two level-object entry buffers.
//
// The entry buffers have a fixed size: an append or a growing replace that would
// pass the end of the buffer is refused rather than written over whatever follows.
#include <cstdint>
#include <cstdio>

#include "object_internal.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::data;
using namespace game::objects;

void result_s8(uint8_t* rdram, recomp_context* ctx, uint32_t address) {
    set_result(ctx, int32_t{recomp::read_s8(rdram, address)});
}

void result_u8(uint8_t* rdram, recomp_context* ctx, uint32_t address) {
    set_result(ctx, recomp::read_u8(rdram, address));
}

uint32_t entry_length(const uint8_t* rdram, uint32_t entry) {
    return recomp::read_u8(rdram, entry + entry_fields::type_length) & entry_fields::length_mask;
}

uint32_t entries_of(const uint8_t* rdram, uint32_t buffer) { return word(rdram, object_map_cursors + 4 * buffer); }
int32_t used_of(const uint8_t* rdram, uint32_t buffer) { return recomp::read_s32(rdram, object_map_used + 4 * buffer); }
uint32_t header_of_buffer(const uint8_t* rdram, uint32_t buffer) {
    return word(rdram, object_map_buffers + 4 * buffer);
}
// One past the last byte the buffer's allocation holds.
uint32_t capacity_end(const uint8_t* rdram, uint32_t buffer) {
    return header_of_buffer(rdram, buffer) + object_map_buffer_size;
}

void move_bytes(uint8_t* rdram, uint32_t to, uint32_t from, uint32_t count) {
    if (to < from) {
        for (uint32_t i = 0; i < count; ++i) {
            recomp::write_u8(rdram, to + i, recomp::read_u8(rdram, from + i));
        }
    } else {
        for (uint32_t i = count; i-- > 0;) {
            recomp::write_u8(rdram, to + i, recomp::read_u8(rdram, from + i));
        }
    }
}

} // namespace

RECOMP_FUNC void is_time_trial_enabled(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("is_time_trial_enabled", game::vram::is_time_trial_enabled);
    result_u8(rdram, ctx, time_trial_enabled);
}

RECOMP_FUNC void set_time_trial_enabled(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_time_trial_enabled", game::vram::set_time_trial_enabled);
    recomp::write_u8(rdram, time_trial_enabled, static_cast<uint8_t>(arg<uint32_t>(ctx, 0)));
}

RECOMP_FUNC void is_in_time_trial(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("is_in_time_trial", game::vram::is_in_time_trial);
    result_u8(rdram, ctx, in_time_trial);
}

RECOMP_FUNC void racetype_demo(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("racetype_demo", game::vram::racetype_demo);
    result_s8(rdram, ctx, demo_race);
}

// Read by the hovercraft and plane physics.
RECOMP_FUNC void func_8000E138(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8000E138", game::vram::func_8000E138);
    result_s8(rdram, ctx, mixed_vehicles);
}

RECOMP_FUNC void find_non_car_racers(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("find_non_car_racers", game::vram::find_non_car_racers);
    result_s8(rdram, ctx, racer_flies);
}

RECOMP_FUNC void check_if_silver_coin_race(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("check_if_silver_coin_race", game::vram::check_if_silver_coin_race);
    result_s8(rdram, ctx, silver_coin_race);
}

RECOMP_FUNC void is_player_two_in_control(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("is_player_two_in_control", game::vram::is_player_two_in_control);
    result_s8(rdram, ctx, lead_racer_swapped);
}

// The lead player index, outside a two-player adventure race 0.
RECOMP_FUNC void is_race_started_by_player_two(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("is_race_started_by_player_two", game::vram::is_race_started_by_player_two);
    set_result(ctx, recomp::read_s8(rdram, two_player_adventure) != 0
                        ? int32_t{recomp::read_s8(rdram, lead_player_index)}
                        : int32_t{0});
}

RECOMP_FUNC void toggle_lead_player_index(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("toggle_lead_player_index", game::vram::toggle_lead_player_index);
    (void)ctx;
    recomp::write_s8(rdram, lead_player_index, static_cast<int8_t>(1 - recomp::read_s8(rdram, lead_player_index)));
    recomp::write_s8(rdram, two_player_adventure, 0);
}

RECOMP_FUNC void reset_lead_player_index(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("reset_lead_player_index", game::vram::reset_lead_player_index);
    (void)ctx;
    recomp::write_s8(rdram, lead_player_index, 0);
    recomp::write_s8(rdram, two_player_adventure, 0);
}

// Turns grid slot 0 half round at the next racer set-up.
RECOMP_FUNC void instShowBearBar(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("instShowBearBar", game::vram::instShowBearBar);
    (void)ctx;
    recomp::write_s16(rdram, pending_grid_yaw, yaw_half_turn);
}

// The message code of the time-trial ghost's controller-pak status.
RECOMP_FUNC void get_contpak_error(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_contpak_error", game::vram::get_contpak_error);
    switch (recomp::read_s32(rdram, contpak_status)) {
    case 0:
    case 5:
    case 8:
        set_result(ctx, recomp::call<int32_t>(timetrial_ghost_full, rdram, ctx));
        return;
    case 1:
        set_result(ctx, int32_t{-1});
        return;
    case 2:
    case 3:
        set_result(ctx, int32_t{3});
        return;
    case 4:
    case 6:
        set_result(ctx, int32_t{2});
        return;
    default:
        set_result(ctx, int32_t{0});
        return;
    }
}

// (buffer): closes the buffer: its bytes in use in the header's first word, the other
// three words and the 16 bytes after the last entry zeroed (as far as the buffer goes).
RECOMP_FUNC void func_8000E4E8(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8000E4E8", game::vram::func_8000E4E8);
    const uint32_t buffer = arg<uint32_t>(ctx, 0) & 1;
    const uint32_t header = header_of_buffer(rdram, buffer);
    recomp::write_s32(rdram, header, used_of(rdram, buffer));
    for (uint32_t i = 1; i < 4; ++i) {
        recomp::write_u32(rdram, header + 4 * i, 0);
    }
    const uint32_t end = entries_of(rdram, buffer) + static_cast<uint32_t>(used_of(rdram, buffer));
    for (uint32_t at = end; at < end + 16 && at < capacity_end(rdram, buffer); ++at) {
        recomp::write_u8(rdram, at, 0);
    }
}

// (object) -> 0 when the object's spawn entry lies in buffer 0, else 1. The range is
// the buffer's start to its start plus eight times its bytes in use, both ends
// included, as the game has always tested it.
RECOMP_FUNC void func_8000E558(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8000E558", game::vram::func_8000E558);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t entry = word(rdram, object + obj::spawn_entry);
    const uint32_t start = entries_of(rdram, 0);
    const uint64_t end = uint64_t{start} + 8 * static_cast<uint64_t>(static_cast<uint32_t>(used_of(rdram, 0)));
    set_result(ctx, entry != 0 && entry >= start && entry <= end ? int32_t{0} : int32_t{1});
}

// (entry): removes the entry from the buffer that holds it; the objects whose entries
// lay behind it follow their entries down, the object of the removed one loses it.
RECOMP_FUNC void func_8000E5EC(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8000E5EC", game::vram::func_8000E5EC);
    const uint32_t entry = arg<uint32_t>(ctx, 0);
    for (uint32_t buffer = 0; buffer < 2; ++buffer) {
        const uint32_t start = entries_of(rdram, buffer);
        const int32_t used = used_of(rdram, buffer);
        const uint32_t end = start + static_cast<uint32_t>(used);
        if (start == 0 || entry < start || entry >= end) {
            continue;
        }
        const uint32_t n = entry_length(rdram, entry);
        move_bytes(rdram, entry, entry + n, entry + n < end ? end - (entry + n) : 0);
        recomp::write_s32(rdram, object_map_used + 4 * buffer, used - static_cast<int32_t>(n));
        for (int32_t i = 0; i < list_count(rdram); ++i) {
            const uint32_t object = list_entry(rdram, i);
            const uint32_t own = word(rdram, object + obj::spawn_entry);
            if (own == entry) {
                recomp::write_u32(rdram, object + obj::spawn_entry, 0);
            } else if (own > entry && own < end) {
                recomp::write_u32(rdram, object + obj::spawn_entry, own - n);
            }
        }
        return;
    }
}

// (target, source): replaces an entry of the buffer being edited by a copy of
// source, moving the entries behind it; object entry pointers stay as they are. A
// longer copy that would pass the buffer's end is refused.
RECOMP_FUNC void func_8000E79C(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8000E79C", game::vram::func_8000E79C);
    const uint32_t target = arg<uint32_t>(ctx, 0);
    const uint32_t source = arg<uint32_t>(ctx, 1);
    const uint32_t buffer = recomp::read_u32(rdram, object_map_latest) & 1;
    const uint32_t a = entry_length(rdram, target);
    const uint32_t b = entry_length(rdram, source);
    const int32_t used = used_of(rdram, buffer);
    const uint32_t end = header_of_buffer(rdram, buffer) + object_map_header_size + static_cast<uint32_t>(used);
    if (b > a && uint64_t{end} + (b - a) > capacity_end(rdram, buffer)) {
        std::fprintf(stderr, "[Objects] entry replace refused: %u more bytes do not fit the entry buffer\n", b - a);
        return;
    }
    const uint32_t behind = target + a;
    const uint32_t count = end > behind ? end - behind : 0;
    move_bytes(rdram, target + b, behind, count);
    move_bytes(rdram, target, source, b);
    recomp::write_s32(rdram, object_map_used + 4 * buffer, used + static_cast<int32_t>(b) - static_cast<int32_t>(a));
}

// (source, buffer) -> the address of the copy appended to the buffer, or 0 when the
// copy would not fit the buffer.
RECOMP_FUNC void func_8000E898(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8000E898", game::vram::func_8000E898);
    const uint32_t source = arg<uint32_t>(ctx, 0);
    const uint32_t buffer = arg<uint32_t>(ctx, 1) & 1;
    const uint32_t n = entry_length(rdram, source);
    const int32_t used = used_of(rdram, buffer);
    const uint32_t copy = entries_of(rdram, buffer) + static_cast<uint32_t>(used);
    if (uint64_t{copy} + n > capacity_end(rdram, buffer)) {
        std::fprintf(stderr, "[Objects] entry append refused: %u bytes do not fit the entry buffer\n", n);
        set_result(ctx, uint32_t{0});
        return;
    }
    move_bytes(rdram, copy, source, n);
    recomp::write_s32(rdram, object_map_used + 4 * buffer, used + static_cast<int32_t>(n));
    set_result(ctx, copy);
}
