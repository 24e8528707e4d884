// The order objects are drawn in: the object list split in place into a front group
// (particles and objects whose header asks for it) and the rest, the split cached
// until the list changes shape; a range sorted by depth; and a range split against an
// axis-aligned plane.
#include <cstdint>

#include "object_internal.h"
#include "recomp/mips.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::data;
using namespace game::objects;

constexpr uint16_t header_front_group = 0x0001;
constexpr float flagged_key_step = 16000.0f;

uint32_t slot_address(const uint8_t* rdram, int32_t index) { return list(rdram) + 4 * static_cast<uint32_t>(index); }

void swap_entries(uint8_t* rdram, int32_t a, int32_t b) {
    const uint32_t at_a = slot_address(rdram, a), at_b = slot_address(rdram, b);
    const uint32_t entry = word(rdram, at_a);
    recomp::write_u32(rdram, at_a, word(rdram, at_b));
    recomp::write_u32(rdram, at_b, entry);
}

uint16_t header_flags(const uint8_t* rdram, uint32_t object) {
    return recomp::read_u16(rdram, header_of(rdram, object) + hdr::flags);
}

bool in_front_group(const uint8_t* rdram, uint32_t entry) {
    return is_particle(rdram, entry) || (header_flags(rdram, entry) & header_front_group) != 0;
}

float key_of(const uint8_t* rdram, int32_t index) {
    return recomp::read_f32(rdram, list_entry(rdram, index) + obj::sort_key);
}

// Two-pointer partition of [first, last]: entries for which `low` holds end up in
// front; returns the index of the first entry for which it does not.
template <typename Low> int32_t partition(uint8_t* rdram, int32_t first, int32_t last, Low low) {
    int32_t i = first, j = last;
    while (true) {
        while (i <= last && low(list_entry(rdram, i))) {
            ++i;
        }
        while (j >= first && !low(list_entry(rdram, j))) {
            --j;
        }
        if (i >= j) {
            return i;
        }
        swap_entries(rdram, i, j);
        ++i;
        --j;
    }
}

} // namespace

// (count address) -> the list index of the first back-group entry; stores the list
// count. A partition of 0 is never cached, so it runs again on the next call.
RECOMP_FUNC void get_first_active_object(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_first_active_object", game::vram::get_first_active_object);
    const uint32_t count_out = arg<uint32_t>(ctx, 0);
    const int32_t count = list_count(rdram);
    recomp::write_s32(rdram, count_out, count);
    const int16_t cached = recomp::read_s16(rdram, first_active_index);
    if (cached != 0) {
        set_result(ctx, int32_t{cached});
        return;
    }
    const int32_t first = recomp::read_s32(rdram, first_object_index);
    const int32_t split =
        partition(rdram, first, count - 1, [&](uint32_t entry) { return in_front_group(rdram, entry); });
    recomp::write_s16(rdram, first_active_index, static_cast<int16_t>(split));
    set_result(ctx, split);
}

// (first, last): sorts entries first to last into descending depth key. Objects whose
// header has bit 7 lose 16000 of key on every sort instead of taking a distance.
RECOMP_FUNC void sort_objects_by_dist(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sort_objects_by_dist", game::vram::sort_objects_by_dist);
    const int32_t first = arg<int32_t>(ctx, 0);
    const int32_t last = arg<int32_t>(ctx, 1);
    if (last < first) {
        return;
    }
    for (int32_t i = first; i <= last; ++i) {
        const uint32_t entry = list_entry(rdram, i);
        if (entry == 0) {
            continue;
        }
        const uint32_t key = entry + obj::sort_key;
        if (!is_particle(rdram, entry) && (header_flags(rdram, entry) & hdr::flag_bit7) != 0) {
            recomp::write_f32(rdram, key, recomp::read_f32(rdram, key) - flagged_key_step);
        } else {
            const Vec3 p = position_of(rdram, entry);
            recomp::write_f32(rdram, key, -recomp::call<float>(get_distance_to_camera, rdram, ctx, p.x, p.y, p.z));
        }
    }
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int32_t k = first; k < last; ++k) {
            if (key_of(rdram, k) < key_of(rdram, k + 1)) {
                swap_entries(rdram, k, k + 1);
                swapped = true;
            }
        }
    }
}

// (first, last, f32 threshold, mode) -> the split index: entries whose axis value
// (x, y or z less the draw radius for modes 0-2, plus it for modes 8-10) is below the
// threshold are moved in front. Other modes change nothing and give `first`.
RECOMP_FUNC void func_80014B50(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80014B50", game::vram::func_80014B50);
    const auto [first, last, threshold, mode] = recomp::params<int32_t, int32_t, float, int32_t>(rdram, ctx);
    const uint32_t axis = static_cast<uint32_t>(mode & 7);
    if ((mode & ~8) < 0 || (mode & ~8) > 2) {
        set_result(ctx, first);
        return;
    }
    const float side = (mode & 8) != 0 ? 1.0f : -1.0f;
    const auto value = [&](uint32_t entry) {
        const float radius = recomp::read_f32(rdram, entry + obj::draw_radius);
        const float at = recomp::read_f32(rdram, entry + obj::x_position + 4 * axis);
        return side > 0.0f ? at + radius : at - radius;
    };
    set_result(ctx, partition(rdram, first, last, [&](uint32_t entry) { return value(entry) < threshold; }));
}

// (plane, unused, first, last, first address, last address, delta): splits entries
// first to last into those wholly below the plane, those straddling it (whose split
// count grows by delta) and those above; stores the straddling range.
RECOMP_FUNC void func_800149C0(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_800149C0", game::vram::func_800149C0);
    const auto [plane, spare, first, last, out_first, out_last, delta] =
        recomp::params<uint32_t, uint32_t, int32_t, int32_t, uint32_t, uint32_t, int32_t>(rdram, ctx);
    (void)spare;
    const float threshold = CVT_S_W(recomp::read_s16(rdram, plane + 6));
    const int32_t axis = recomp::read_u8(rdram, plane + 4);
    const int32_t p1 = recomp::call<int32_t>(func_80014B50, rdram, ctx, first, last, threshold, axis);
    const int32_t p2 = recomp::call<int32_t>(func_80014B50, rdram, ctx, first, p1 - 1, threshold, axis + 8);
    for (int32_t i = p2; i < p1; ++i) {
        const uint32_t at = list_entry(rdram, i) + obj::split_count;
        recomp::write_u8(rdram, at, static_cast<uint8_t>(recomp::read_u8(rdram, at) + delta));
    }
    recomp::write_s32(rdram, out_first, p2);
    recomp::write_s32(rdram, out_last, p1 - 1);
}
