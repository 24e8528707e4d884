// The level's dynamic lights and the shading of objects by them. The light table is
// one block sized at level load: an array of LightSource pointers whose first `count`
// are live, the records, and the per-light contribution and direction areas the
// object shading fills for one object at a time. Lights change colour by a colour
// table or by timed changes, turn, follow their owner object and keep a bounding box;
// the shading weighs every light whose box holds the object and writes the object's
// ObjectShading.
//
// Colour tables come from game data; entries of duration 0 are stepped over (they
// would stop the stepping and divide by zero), and a table of nothing else keeps
// its entry 0's values.
//
// Threads: the game's main thread only.
#include <algorithm>
#include <array>
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::read_f32;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_s8;
using recomp::read_u16;
using recomp::read_u32;
using recomp::read_u8;
using recomp::set_result;
using recomp::write_f32;
using recomp::write_s16;
using recomp::write_s32;
using recomp::write_u16;
using recomp::write_u32;
using recomp::write_u8;
using namespace game::data;

namespace ls = game::records::light_source;
namespace lct = game::records::light_colour_table;
namespace lle = game::records::level_light_entry;
namespace hle = game::records::header_light_entry;
namespace lc = game::records::light_contribution;
namespace obj = game::records::object;
namespace oh = game::records::object_header;
namespace os = game::records::object_shading;

namespace {


// Tables named by address may carry -1 as well as 0 for "none"; set_colour_table treats both
// alike.
constexpr uint32_t no_table = 0xFFFFFFFF;
constexpr uint16_t no_misc_table = 0xFFFF;
// The light mask bits an object answers to, by its header's light category: category 0 tests bit
// value 2, categories 1 to 3 test bit value 4. A light with mask 6 reaches both groups.
constexpr uint8_t category_bits_0 = 2;
constexpr uint8_t category_bits_1_to_3 = 4;
// Unit direction components are stored as signed halfwords, so 1.0 becomes 8192 and -1.0 becomes
// -8192.
constexpr float direction_scale = 8192.0f;
// The spot factor of a light that is not directional: multiplying by it leaves the fall-off result
// unchanged.
constexpr float spot_full = 1.0f;

// There is no range check here. An index below the live count gives a live light; the index equal
// to the live count gives the spare record that take_light hands out next.
uint32_t light_at(const uint8_t* rdram, int32_t i) {
    return read_u32(rdram, read_u32(rdram, light_pointers) + 4 * static_cast<uint32_t>(i));
}

// The colour table a header light names by misc asset id, or 0 for none. The lookup
// answers an id past the misc table with the first asset, which is no table of this
// light's.
uint32_t header_colour_table(uint8_t* rdram, recomp_context* ctx, uint16_t misc) {
    // 0xFFFF means the header names no table, so the asset lookup is skipped.
    if (misc == no_misc_table) {
        return 0;
    }
    const uint32_t table = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, uint32_t{misc});
    return misc < read_s32(rdram, misc_count) ? table : 0;
}

// A light taken from the table, or 0 when every record is live.
uint32_t take_light(uint8_t* rdram) {
    // Positions 0 to live - 1 of the pointer array are the lights in use and the positions after
    // them hold spare records. After lights_free both numbers are 0, so this fails before the null
    // pointer array is read.
    const int32_t live = read_s32(rdram, light_live);
    if (live >= read_s32(rdram, light_capacity)) {
        return 0;
    }
    // The record still holds whatever its last user left, so a caller has to write the fields it
    // relies on, including zeros for turns and timed changes.
    write_s32(rdram, light_live, live + 1);
    return light_at(rdram, live);
}

// Points the light at a colour table (its address, or 0 / -1 for none).
void set_colour_table(uint8_t* rdram, uint32_t light, uint32_t table) {
    if (table == 0 || table == no_table) {
        // Clearing the address is enough: light_update looks at nothing else to decide whether a
        // table runs, and the stale count and position stay unread.
        write_u32(rdram, light + ls::table, 0);
        return;
    }
    // The count is a word in the asset but a halfword in the light, so just its low 16 bits are
    // used.
    const uint16_t count = static_cast<uint16_t>(read_u32(rdram, table + lct::count));
    const uint32_t entries = table + lct::entries;
    uint32_t total = 0;
    for (uint32_t e = 0; e < count; ++e) {
        total += read_u32(rdram, entries + lct::entry_size * e + lct::duration);
    }
    // The light keeps the address of the first entry, not of the table's head, so
    // step_colour_table can index from it directly. Entry and ticks restart at 0, which begins the
    // cycle anew.
    write_u32(rdram, light + ls::table, entries);
    write_u16(rdram, light + ls::table_count, count);
    write_u16(rdram, light + ls::table_entry, 0);
    write_u16(rdram, light + ls::table_ticks, 0);
    write_u16(rdram, light + ls::table_total, static_cast<uint16_t>(total));
}

// Colour and intensity from four bytes, no timed changes.
void set_colours(uint8_t* rdram, uint32_t light, uint32_t bytes) {
    for (uint32_t c = 0; c < 4; ++c) {
        // Channels are 16.16 fixed point: byte 255 is stored as 0x00FF0000. The intensity is
        // channel 3 and must directly follow the three colours for this loop to reach it.
        write_s32(rdram, light + ls::colour + 4 * c, static_cast<int32_t>(uint32_t{read_u8(rdram, bytes + c)} << 16));
        write_s32(rdram, light + ls::change + 4 * c, 0);
        // With no ticks left step_change returns at once, so a change started by the record's
        // previous user cannot carry on.
        write_u16(rdram, light + ls::ticks_left + 2 * c, 0);
    }
}

// The square lets the shading test range without a square root, and the inverse turns a distance
// into a fraction of the radius in light_distance_calc. A radius of 200 gives 40000 and 0.005.
// Whoever changes the radius must refresh both, so go through here.
void set_extent(uint8_t* rdram, uint32_t light, float radius, float half_height, float half_depth) {
    write_f32(rdram, light + ls::radius, radius);
    write_f32(rdram, light + ls::half_height, half_height);
    write_f32(rdram, light + ls::half_depth, half_depth);
    write_f32(rdram, light + ls::radius_squared, radius * radius);
    write_f32(rdram, light + ls::inverse_radius, 1.0f / radius);
}

// Steps a timed change of `ticks`: the value moves by the change per tick while ticks
// are left.
void step_change(uint8_t* rdram, uint32_t value_at, uint32_t change_at, uint32_t left_at, int32_t ticks,
                 bool halfword) {
    // The count of ticks left is a halfword for colours and angles alike; `halfword` describes the
    // value and its change.
    const uint32_t left = read_u16(rdram, left_at);
    if (left == 0) {
        return;
    }
    const int32_t change = halfword ? read_s16(rdram, change_at) : read_s32(rdram, change_at);
    const int32_t value = halfword ? read_s16(rdram, value_at) : read_s32(rdram, value_at);
    int32_t steps = ticks;
    // An endless turn moves by the full ticks and its counter is not lowered. Colours have no such
    // mode, so for them the same number is an ordinary count.
    if (halfword && left == ls::endless) {
        steps = ticks;
    } else if (static_cast<uint32_t>(ticks) < left) {
        // With 10 ticks left and 3 elapsed, the value moves 3 steps and 7 ticks remain.
        write_u16(rdram, left_at, static_cast<uint16_t>(left - static_cast<uint32_t>(ticks)));
    } else {
        // When the elapsed ticks reach or pass the rest, the step is cut to what was left: 2 left
        // and 5 elapsed moves 2 steps, so the value does not run past its target.
        steps = static_cast<int32_t>(left);
        write_u16(rdram, left_at, 0);
    }
    const int32_t moved = mips::add32(value, mips::mul32(steps, change));
    if (halfword) {
        // Narrowing lets an angle wrap round: 32767 plus 1 becomes -32768, which continues the
        // turn.
        write_s16(rdram, value_at, static_cast<int16_t>(moved));
    } else {
        write_s32(rdram, value_at, moved);
    }
}

// Adds the ticks to the time spent in the current entry, moves on past the entries that have run
// out, then sets the four channels between the current entry's bytes and the next one's. The
// colour is computed afresh from the bytes, so rounding does not build up over a cycle.
void step_colour_table(uint8_t* rdram, uint32_t light, int32_t ticks) {
    const uint32_t entries = read_u32(rdram, light + ls::table);
    const uint32_t count = read_u16(rdram, light + ls::table_count);
    const auto duration = [&](uint32_t e) { return read_u32(rdram, entries + lct::entry_size * e + lct::duration); };
    // At least one entry with a duration is needed below: without it the stepping loop would not
    // end.
    bool timed = false;
    for (uint32_t e = 0; e < count && !timed; ++e) {
        timed = duration(e) != 0;
    }
    uint32_t current = read_u16(rdram, light + ls::table_entry);
    // An entry index at or past the count would read outside the table, so it restarts the cycle
    // at entry 0. An empty table also lands here, because the search above finds nothing.
    if (!timed || current >= count) {
        for (uint32_t c = 0; c < 4; ++c) {
            // An empty table has no entry 0 to read, so the channels are written back unchanged.
            write_s32(rdram, light + ls::colour + 4 * c,
                      count == 0 ? read_s32(rdram, light + ls::colour + 4 * c)
                                 : static_cast<int32_t>(uint32_t{read_u8(rdram, entries + c)} << 16));
        }
        write_u16(rdram, light + ls::table_entry, 0);
        write_u16(rdram, light + ls::table_ticks, 0);
        return;
    }
    uint32_t spent = read_u16(rdram, light + ls::table_ticks) + static_cast<uint32_t>(ticks);
    // Ticks left over carry into the next entry. With durations 10, 0 and 20, starting in entry 0
    // with 35 spent: 25 remain after entry 0, entry 1 is passed, 5 remain after entry 2, and the
    // cycle stops in entry 0 with 5 spent.
    while (duration(current) == 0 || spent >= duration(current)) {
        spent -= duration(current);
        current = current + 1 == count ? 0 : current + 1;
    }
    write_u16(rdram, light + ls::table_entry, static_cast<uint16_t>(current));
    write_u16(rdram, light + ls::table_ticks, static_cast<uint16_t>(spent));
    // The last entry blends towards entry 0, so the cycle closes without a jump. In a table of one
    // entry both ends are the same and the colour holds still.
    const uint32_t following = current + 1 == count ? 0 : current + 1;
    const uint32_t e = entries + lct::entry_size * current;
    const uint32_t f = entries + lct::entry_size * following;
    // The loop above left a current entry with a duration above 0, so this division is defined. It
    // gives the 16.16 share of the blend that one tick covers: 16384 for a duration of 4.
    const int32_t per_tick = static_cast<int32_t>(65536u / duration(current));
    for (uint32_t c = 0; c < 4; ++c) {
        const int32_t from = read_u8(rdram, e + c);
        const int32_t to = read_u8(rdram, f + c);
        // From 100 to 200 over 4 ticks with 1 spent: 100 * 1 * 16384 is 25 in 16.16, so the
        // channel becomes 125.
        write_s32(rdram, light + ls::colour + 4 * c,
                  mips::add32(mips::sll32(from, 16),
                              mips::mul32(mips::mul32(to - from, static_cast<int32_t>(spent)), per_tick)));
    }
}

// Marks a new light as moved and brings its position, bounds and direction up to date.
void finish_add(uint8_t* rdram, recomp_context* ctx, uint32_t light) {
    // Without this mark light_update would return before it computes the bounds, and an unowned,
    // unturning light would keep those of the record's last user. The 0 ticks let no time pass,
    // yet a colour table already replaces the plain colour here.
    write_u8(rdram, light + ls::moved, 1);
    recomp::call(light_update, rdram, ctx, light, 0);
    set_result(ctx, light);
}

// Rounds towards zero and keeps the low 16 bits: -3.7 gives -3. Light bounds and object positions
// both pass through here, so that light_update_shading compares like with like.
int32_t truncated_s16(float value) { return static_cast<int16_t>(do_trunc_w_s(value)); }

} // namespace

RECOMP_FUNC void lights_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("lights_init", game::vram::lights_init);
    const int32_t capacity = arg<int32_t>(ctx, 0);
    // Releases the block of an earlier level, if any, and sets the live count to 0, which is not
    // set again below. It must run before the new pointers are stored, or the old block's address
    // would be lost.
    recomp::call(lights_free, rdram, ctx);
    const uint32_t n = static_cast<uint32_t>(capacity);
    const uint32_t block =
        recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, n * light_bytes_per_light, light_colour_tag);
    write_s32(rdram, light_capacity, capacity);
    write_u32(rdram, light_pointers, block);
    // The block holds n pointers, then n records, n contributions and n directions. For 2 lights
    // the records begin 8 bytes in. light_bytes_per_light has to cover one of each, so a change to
    // a record size must reach it too.
    const uint32_t records = block + 4 * n;
    write_u32(rdram, light_records, records);
    write_u32(rdram, light_contributions, records + ls::size * n);
    write_u32(rdram, light_directions, records + (ls::size + lc::size) * n);
    for (uint32_t i = 0; i < n; ++i) {
        // Pointers start in record order, but light_remove reorders them, so a position in this
        // array says nothing lasting about which record it names.
        write_u32(rdram, block + 4 * i, records + ls::size * i);
    }
}

// May be called with no table present, as lights_init does at first use: a zero block is not
// handed to the pool. With count and capacity at 0, take_light then fails and the loops over live
// lights do nothing until the next lights_init.
RECOMP_FUNC void lights_free(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("lights_free", game::vram::lights_free);
    if (const uint32_t block = read_u32(rdram, light_pointers); block != 0) {
        recomp::call(mempool_free, rdram, ctx, block);
    }
    write_u32(rdram, light_pointers, 0);
    write_u32(rdram, light_contributions, 0);
    write_s32(rdram, light_live, 0);
    write_s32(rdram, light_capacity, 0);
}

// (object or 0, LevelObjectEntry) -> LightSource, or 0 when the table is full.
RECOMP_FUNC void light_add_from_level_object_entry(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("light_add_from_level_object_entry",
                                       game::vram::light_add_from_level_object_entry);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    const uint32_t light = take_light(rdram);
    if (light == 0) {
        set_result(ctx, uint32_t{0});
        return;
    }
    // Two values share a byte: 0x25 means kind 2 and fall-off mode 5.
    const uint8_t kind_falloff = read_u8(rdram, entry + lle::kind_falloff);
    const uint8_t type_mask = read_u8(rdram, entry + lle::type_mask);
    write_u8(rdram, light + ls::kind, kind_falloff >> 4);
    write_u8(rdram, light + ls::falloff, kind_falloff & 0x0F);
    // The top three bits are the type and the low five the mask: 0x46 gives type 2 and mask 6.
    write_u8(rdram, light + ls::type, type_mask >> 5);
    write_u8(rdram, light + ls::mask, type_mask & 0x1F);
    write_u8(rdram, light + ls::enabled, 1);
    // A given object supplies just the starting position below. With no owner stored, light_update
    // does not move the light along with it.
    write_u32(rdram, light + ls::owner, 0);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        write_s16(rdram, light + ls::offset + 2 * axis, 0);
        const float at =
            object != 0 ? read_f32(rdram, object + obj::x_position + 4 * axis)
                        : static_cast<float>(read_s16(rdram, entry + game::records::level_object_entry::x + 2 * axis));
        write_f32(rdram, light + ls::position + 4 * axis, at);
    }
    // These bytes are the steady colour. If a table is set next, finish_add steps it at once and
    // the bytes are overwritten.
    set_colours(rdram, light, entry + lle::colour);
    uint32_t table = 0;
    // A number outside the header's tables, or a level without a header, leaves `table` at 0 and
    // so the light at its steady colour.
    if (const uint8_t number = read_u8(rdram, entry + lle::table); number < level_header_tables) {
        if (const uint32_t header = recomp::call<uint32_t>(level_header, rdram, ctx); header != 0) {
            table = read_u32(rdram, header + game::records::level_header::colour_cycles + 4 * uint32_t{number});
        }
    }
    set_colour_table(rdram, light, table);
    set_extent(rdram, light, static_cast<float>(read_s16(rdram, entry + lle::radius)),
               static_cast<float>(read_s16(rdram, entry + lle::half_height)),
               static_cast<float>(read_s16(rdram, entry + lle::half_depth)));
    const int16_t yaw_change = static_cast<int16_t>(read_s16(rdram, entry + lle::yaw_change));
    const int16_t pitch_change = static_cast<int16_t>(read_s16(rdram, entry + lle::pitch_change));
    write_s16(rdram, light + ls::yaw, static_cast<int16_t>(read_s16(rdram, entry + lle::yaw)));
    write_s16(rdram, light + ls::pitch, static_cast<int16_t>(read_s16(rdram, entry + lle::pitch)));
    write_s16(rdram, light + ls::yaw_change, yaw_change);
    write_s16(rdram, light + ls::pitch_change, pitch_change);
    // A turn from level data runs without end. An angle that does not change gets 0 ticks, so that
    // light_update does not mark the light as moved and skips the bounds on later updates.
    write_u16(rdram, light + ls::yaw_ticks, yaw_change != 0 ? ls::endless : 0);
    write_u16(rdram, light + ls::pitch_ticks, pitch_change != 0 ? ls::endless : 0);
    finish_add(rdram, ctx, light);
}

// (object, header light entry) -> LightSource, or 0 when the table is full.
RECOMP_FUNC void light_add_from_object_header(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("light_add_from_object_header", game::vram::light_add_from_object_header);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    const uint32_t light = take_light(rdram);
    if (light == 0) {
        set_result(ctx, uint32_t{0});
        return;
    }
    // The low nibble goes into the enabled field as it is, and light_update_shading accepts
    // nothing but the value 1 there.
    const uint8_t kind_enabled = read_u8(rdram, entry + hle::kind_enabled);
    write_u8(rdram, light + ls::kind, kind_enabled >> 4);
    write_u8(rdram, light + ls::enabled, kind_enabled & 0x0F);
    write_u8(rdram, light + ls::type, read_u8(rdram, entry + hle::type));
    write_u8(rdram, light + ls::falloff, read_u8(rdram, entry + hle::falloff));
    write_u8(rdram, light + ls::mask, read_u8(rdram, entry + hle::mask));
    // From here on the light follows this object: light_update reads its position and rotation on
    // each call, so the object must stay valid until the light is removed.
    write_u32(rdram, light + ls::owner, object);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        const int16_t offset = static_cast<int16_t>(read_s16(rdram, entry + hle::offset + 2 * axis));
        write_s16(rdram, light + ls::offset + 2 * axis, offset);
        // With an owner this is a placeholder that finish_add replaces by the rotated offset plus
        // the owner's position. With object 0 it stays, and the offset serves as the position
        // itself.
        write_f32(rdram, light + ls::position + 4 * axis, static_cast<float>(offset));
    }
    set_colours(rdram, light, entry + hle::colour);
    set_colour_table(rdram, light, header_colour_table(rdram, ctx, read_u16(rdram, entry + hle::misc_table)));
    set_extent(rdram, light, static_cast<float>(read_u16(rdram, entry + hle::radius)),
               static_cast<float>(read_u16(rdram, entry + hle::half_height)),
               static_cast<float>(read_u16(rdram, entry + hle::half_depth)));
    // The header stores the upper byte of a 16-bit angle: 0x40 becomes 0x4000, a quarter of the
    // range, and 0x80 becomes -0x8000.
    write_s16(rdram, light + ls::yaw, static_cast<int16_t>(read_u8(rdram, entry + hle::yaw) << 8));
    write_s16(rdram, light + ls::pitch, static_cast<int16_t>(read_u8(rdram, entry + hle::pitch) << 8));
    // These lights have no turn of their own. The record may come from a removed light that turned
    // endlessly, so its counters have to be cleared.
    for (const uint32_t field : {ls::yaw_change, ls::pitch_change, ls::yaw_ticks, ls::pitch_ticks}) {
        write_u16(rdram, light + field, 0);
    }
    finish_add(rdram, ctx, light);
}

// Takes the light out of the live part of the pointer array and keeps the order of the others.
// Records stay where they are, so addresses held for other lights remain good. An address that is
// not among the live lights changes nothing.
RECOMP_FUNC void light_remove(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("light_remove", game::vram::light_remove);
    const uint32_t light = arg<uint32_t>(ctx, 0);
    const int32_t live = read_s32(rdram, light_live);
    const uint32_t pointers = read_u32(rdram, light_pointers);
    for (int32_t i = 0; i < live; ++i) {
        if (light_at(rdram, i) != light) {
            continue;
        }
        // Closes the gap, going upwards so that each pointer is read before it is overwritten.
        for (int32_t k = i; k + 1 < live; ++k) {
            write_u32(rdram, pointers + 4 * static_cast<uint32_t>(k), light_at(rdram, k + 1));
        }
        // The freed record becomes the first spare one, so no record is lost. With A, B, C live
        // and D spare, removing A gives B, C, A, D with 2 live, and the next take_light returns A.
        write_u32(rdram, pointers + 4 * static_cast<uint32_t>(live - 1), light);
        write_s32(rdram, light_live, live - 1);
        return;
    }
}

RECOMP_FUNC void light_count(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("light_count", game::vram::light_count);
    set_result(ctx, read_s32(rdram, light_live));
}

// Disabled lights are updated too, so one that is switched on again has its colour cycle and
// bounds up to date.
RECOMP_FUNC void light_update_all(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("light_update_all", game::vram::light_update_all);
    const int32_t ticks = arg<int32_t>(ctx, 0);
    for (int32_t i = 0; i < read_s32(rdram, light_live); ++i) {
        recomp::call(light_update, rdram, ctx, light_at(rdram, i), ticks);
    }
}

// (light, ticks): follows the owner, steps the colour and the turns, and recomputes
// the bounds and direction of a light that moved.
RECOMP_FUNC void light_update(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("light_update", game::vram::light_update);
    const uint32_t light = arg<uint32_t>(ctx, 0);
    const int32_t ticks = arg<int32_t>(ctx, 1);
    // Room for three floats in game memory, since the rotation routines take the address of a
    // vector and change it in place.
    const recomp::StackFrame frame(ctx, 12);
    const uint32_t vector = frame.address();
    const uint32_t owner = read_u32(rdram, light + ls::owner);
    // An owned light is placed afresh from its offset rather than moved by a difference. It is
    // marked as moved on each call, so its bounds and direction are recomputed even when the owner
    // stands still.
    if (owner != 0) {
        for (uint32_t axis = 0; axis < 3; ++axis) {
            write_f32(rdram, vector + 4 * axis, static_cast<float>(read_s16(rdram, light + ls::offset + 2 * axis)));
        }
        recomp::call(vec3f_rotate, rdram, ctx, owner, vector);
        for (uint32_t axis = 0; axis < 3; ++axis) {
            write_f32(rdram, light + ls::position + 4 * axis,
                      read_f32(rdram, vector + 4 * axis) + read_f32(rdram, owner + obj::x_position + 4 * axis));
        }
        write_u8(rdram, light + ls::moved, 1);
    }
    // A table takes precedence: while one is set, changes begun with start_change neither show nor
    // count down.
    if (read_u32(rdram, light + ls::table) != 0) {
        step_colour_table(rdram, light, ticks);
    } else {
        for (uint32_t c = 0; c < 4; ++c) {
            step_change(rdram, light + ls::colour + 4 * c, light + ls::change + 4 * c, light + ls::ticks_left + 2 * c,
                        ticks, false);
        }
    }
    for (const auto& [angle, change, left] : {std::array{ls::yaw, ls::yaw_change, ls::yaw_ticks},
                                              std::array{ls::pitch, ls::pitch_change, ls::pitch_ticks}}) {
        // Tested before stepping, so the tick that completes a turn still refreshes the bounds and
        // direction.
        if (read_u16(rdram, light + left) != 0) {
            step_change(rdram, light + angle, light + change, light + left, ticks, true);
            write_u8(rdram, light + ls::moved, 1);
        }
    }
    // The usual end for a light that has no owner and does not turn: its colour has been stepped,
    // and nothing below depends on colour.
    if (read_u8(rdram, light + ls::moved) == 0) {
        return;
    }
    const uint8_t kind = read_u8(rdram, light + ls::kind);
    const float r = read_f32(rdram, light + ls::radius);
    // A sphere uses the radius on all three axes; a box has its own height and depth; any other
    // kind takes the radius in x and z and the half height in y.
    const float extent[3] = {r, kind == ls::kind_sphere ? r : read_f32(rdram, light + ls::half_height),
                             kind == ls::kind_box ? read_f32(rdram, light + ls::half_depth) : r};
    for (uint32_t axis = 0; axis < 3; ++axis) {
        const float at = read_f32(rdram, light + ls::position + 4 * axis);
        // For a position of 100.5 and an extent of 50 the bounds are 50 and 150, and both ends
        // count as inside.
        write_s16(rdram, light + ls::bounds_min + 2 * axis, static_cast<int16_t>(truncated_s16(at - extent[axis])));
        write_s16(rdram, light + ls::bounds_max + 2 * axis, static_cast<int16_t>(truncated_s16(at + extent[axis])));
    }
    // Starts from a vector along -z, applies the light's own turn and then the owner's, in that
    // order. The result is stored negated because the shading's delta runs from the object to the
    // light: an object the light faces then gives a positive product in light_direction_calc.
    if (read_u8(rdram, light + ls::type) == ls::type_directional) {
        write_f32(rdram, vector, 0.0f);
        write_f32(rdram, vector + 4, 0.0f);
        write_f32(rdram, vector + 8, -1.0f);
        recomp::call(vec3f_rotate_py, rdram, ctx, light + ls::yaw, vector);
        if (owner != 0) {
            recomp::call(vec3f_rotate, rdram, ctx, owner, vector);
        }
        for (uint32_t axis = 0; axis < 3; ++axis) {
            write_f32(rdram, light + ls::direction + 4 * axis, -read_f32(rdram, vector + 4 * axis));
        }
    }
    // Cleared last, after bounds and direction match the position and angles. Code that moves a
    // light has to set the mark again.
    write_u8(rdram, light + ls::moved, 0);
}

// Writes exactly 1, the value light_update_shading tests for. The light is not checked for 0.
RECOMP_FUNC void light_enable(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("light_enable", game::vram::light_enable);
    write_u8(rdram, arg<uint32_t>(ctx, 0) + ls::enabled, 1);
}

RECOMP_FUNC void light_disable(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("light_disable", game::vram::light_disable);
    write_u8(rdram, arg<uint32_t>(ctx, 0) + ls::enabled, 0);
}

RECOMP_FUNC void light_toggle(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("light_toggle", game::vram::light_toggle);
    const uint32_t light = arg<uint32_t>(ctx, 0);
    // Any value other than 1 counts as off, so toggling it turns the light on.
    write_u8(rdram, light + ls::enabled, read_u8(rdram, light + ls::enabled) != 1 ? 1 : 0);
}

namespace {

// Starts a timed change of one colour channel (0-2) or the intensity (3).
void start_change(uint8_t* rdram, uint32_t light, uint32_t channel, int32_t target, int32_t ticks) {
    // A time of 0 or less starts nothing and leaves a running change of this channel as it is. It
    // also keeps the division below from dividing by 0.
    if (ticks <= 0) {
        return;
    }
    const int32_t current = read_s32(rdram, light + ls::colour + 4 * channel);
    write_u16(rdram, light + ls::ticks_left + 2 * channel, static_cast<uint16_t>(ticks));
    // The change per tick in 16.16, from the present value and not from the last target, so a new
    // change can take over midway. From 0 to 100 in 50 ticks gives 131072, which is 2.0 per tick.
    // The quotient drops any remainder.
    write_s32(rdram, light + ls::change + 4 * channel,
              mips::div32(mips::sub32(mips::sll32(target, 16), current), ticks).quotient);
}

} // namespace

// (light, red, red ticks, green, green ticks, blue, blue ticks)
RECOMP_FUNC void light_setup_colour_change(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("light_setup_colour_change", game::vram::light_setup_colour_change);
    const auto [light, red, red_ticks, green, green_ticks, blue, blue_ticks] =
        recomp::params<uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>(rdram, ctx);
    // The channels run independently: one given 0 ticks stays on its present course while the
    // others change.
    start_change(rdram, light, 0, red, red_ticks);
    start_change(rdram, light, 1, green, green_ticks);
    start_change(rdram, light, 2, blue, blue_ticks);
}

// (light, intensity, ticks)
RECOMP_FUNC void light_setup_intensity_change(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("light_setup_intensity_change", game::vram::light_setup_intensity_change);
    // The target is cut to 16 bits, the whole-number part of the 16.16 value that start_change
    // makes of it.
    start_change(rdram, arg<uint32_t>(ctx, 0), 3, static_cast<int16_t>(arg<int32_t>(ctx, 1)), arg<int32_t>(ctx, 2));
}

namespace {

// The scratch carries the distance and delta of the light being weighed from light_update_shading
// to light_direction_calc and light_distance_calc. It holds one light's values at a time, so both
// must be called before the next light overwrites it.
float scratch_distance_sq(const uint8_t* rdram) { return read_f32(rdram, shading_distance_sq); }
float scratch_delta(const uint8_t* rdram, uint32_t axis) { return read_f32(rdram, shading_delta + 4 * axis); }

// Slots count the lights that reach the object, from 0 up, and are not light indices. The same
// slot number selects the matching direction in direction_slot.
uint32_t contribution(const uint8_t* rdram, uint32_t slot) {
    return read_u32(rdram, light_contributions) + lc::size * slot;
}

uint32_t direction_slot(const uint8_t* rdram, uint32_t slot) {
    return read_u32(rdram, light_directions) + lc::direction_size * slot;
}

// Keeps the whole part of each 16.16 colour: 0x007F8000 becomes 127. The intensity comes from the
// caller, because box lights use theirs undimmed while the others apply spot and fall-off first.
void fill_contribution(uint8_t* rdram, uint32_t slot, uint32_t light, uint32_t intensity) {
    const uint32_t at = contribution(rdram, slot);
    write_u32(rdram, at + lc::light, light);
    for (uint32_t c = 0; c < 3; ++c) {
        write_u32(rdram, at + lc::colour + 4 * c,
                  static_cast<uint32_t>(read_s32(rdram, light + ls::colour + 4 * c)) >> 16);
    }
    write_u32(rdram, at + lc::intensity, intensity);
}

// Writes a contribution's colour, intensity and (when directional) its direction.
void write_light(uint8_t* rdram, uint32_t shading, uint32_t slot, uint32_t colour_at, uint32_t direction_at,
                 bool with_direction) {
    const uint32_t from = contribution(rdram, slot);
    // Four values are copied for three colours: the intensity must directly follow them, both in
    // the contribution and in the shading record.
    for (uint32_t c = 0; c < 4; ++c) {
        write_u8(rdram, shading + colour_at + c, static_cast<uint8_t>(read_u32(rdram, from + lc::colour + 4 * c)));
    }
    if (with_direction) {
        const uint32_t direction = direction_slot(rdram, slot);
        for (uint32_t axis = 0; axis < 3; ++axis) {
            write_s16(rdram, shading + direction_at + 2 * axis,
                      static_cast<int16_t>(do_trunc_w_s(read_f32(rdram, direction + 4 * axis) * direction_scale)));
        }
    }
}

} // namespace

// (object): writes the object's ObjectShading from the lights that reach it.
RECOMP_FUNC void light_update_shading(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("light_update_shading", game::vram::light_update_shading);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t header = read_u32(rdram, object + obj::header);
    const uint32_t shading = read_u32(rdram, object + obj::shading);
    // Callers pass only objects with a shading record; without one there is nothing to write.
    if (shading == 0 || read_u8(rdram, header + oh::ignores_lights) != 0) {
        return;
    }
    // Read as signed, so negative categories and those above 3 get no bits. No mask can match
    // then, and the object is shaded as one without lights.
    const int32_t category = read_s8(rdram, header + oh::light_category);
    const uint8_t bits = category == 0 ? category_bits_0 : (category >= 1 && category <= 3) ? category_bits_1_to_3 : 0;
    // Chooses the kind of result: the two strongest lights with their directions, or one merged
    // colour without direction.
    const bool directional = read_u8(rdram, header + oh::directional_lighting) != 0;
    float at[3];
    int32_t cell[3];
    for (uint32_t axis = 0; axis < 3; ++axis) {
        at[axis] = read_f32(rdram, object + obj::x_position + 4 * axis);
        cell[axis] = truncated_s16(at[axis]);
    }
    uint32_t n = 0;
    const int32_t live = read_s32(rdram, light_live);
    for (int32_t i = 0; i < live; ++i) {
        const uint32_t light = light_at(rdram, i);
        // The cheap tests come first; the exact distance is worked out just for lights whose mask,
        // state and bounds all pass.
        bool reaches = (read_u8(rdram, light + ls::mask) & bits) != 0 && read_u8(rdram, light + ls::enabled) == 1;
        for (uint32_t axis = 0; axis < 3 && reaches; ++axis) {
            reaches = read_s16(rdram, light + ls::bounds_min + 2 * axis) <= cell[axis] &&
                      cell[axis] <= read_s16(rdram, light + ls::bounds_max + 2 * axis);
        }
        if (!reaches) {
            continue;
        }
        const uint8_t kind = read_u8(rdram, light + ls::kind);
        // For a box the bounds test was already exact enough, so there is no fall-off or spot
        // factor. An intensity below 1.0, 0x10000 in 16.16, would come out as 0 and takes no slot.
        if (kind == ls::kind_box) {
            if (read_s32(rdram, light + ls::intensity) >= 0x10000) {
                fill_contribution(rdram, n, light, static_cast<uint32_t>(read_s32(rdram, light + ls::intensity)) >> 16);
                ++n;
            }
            continue;
        }
        float d[3];
        for (uint32_t axis = 0; axis < 3; ++axis) {
            d[axis] = read_f32(rdram, light + ls::position + 4 * axis) - at[axis];
        }
        // A cylinder measures distance in the horizontal plane alone; its height was already
        // limited by the bounds.
        if (kind == ls::kind_cylinder) {
            d[1] = 0.0f;
        }
        const float s = (d[0] * d[0] + d[1] * d[1]) + d[2] * d[2];
        // Has to be written before light_direction_calc and light_distance_calc are called below,
        // as they take the geometry from here and not as arguments.
        write_f32(rdram, shading_distance_sq, s);
        for (uint32_t axis = 0; axis < 3; ++axis) {
            write_f32(rdram, shading_delta + 4 * axis, d[axis]);
        }
        // The bounds are a box around the round shape, so its corners are cut off here. An object
        // exactly at the radius is outside. Written as a negated "greater", the test also rejects
        // a distance that is not a number.
        if (!(read_f32(rdram, light + ls::radius_squared) > s)) {
            continue;
        }
        float f = spot_full;
        if (read_u8(rdram, light + ls::type) == ls::type_directional) {
            f = recomp::call<float>(light_direction_calc, rdram, ctx, light);
        }
        // Drops objects that a directional light faces away from, before the fall-off is worked
        // out.
        if (!(f > 0.0f)) {
            continue;
        }
        // From here f is no longer a factor but an intensity, since light_distance_calc returns
        // the light's intensity after fall-off.
        f = f * recomp::call<float>(light_distance_calc, rdram, ctx, light);
        if (!(f > 0.0f)) {
            continue;
        }
        if (directional) {
            // Uses slot n before it is counted, the same slot that fill_contribution takes below;
            // raising n in between would part a direction from its colour.
            const uint32_t direction = direction_slot(rdram, n);
            // The unit vector points from the object to the light. At distance 0 there is no such
            // direction, so a fixed one along -z stands in and the division by 0 is avoided.
            if (s > 0.0f) {
                const float length = recomp::call<float>(sqrtf_recomp, rdram, ctx, s);
                for (uint32_t axis = 0; axis < 3; ++axis) {
                    write_f32(rdram, direction + 4 * axis, d[axis] / length);
                }
            } else {
                write_f32(rdram, direction, 0.0f);
                write_f32(rdram, direction + 4, 0.0f);
                write_f32(rdram, direction + 8, -1.0f);
            }
        }
        // The fraction is dropped and the low byte kept: 200.9 gives 200. An intensity between 0
        // and 1 still takes a slot, with the value 0.
        fill_contribution(rdram, n, light, static_cast<uint32_t>(do_trunc_w_s(f)) & 0xFF);
        ++n;
    }
    // light_update_ambience takes the number of filled slots from here, so it must be stored
    // before that call.
    write_s32(rdram, light_contribution_count, static_cast<int32_t>(n));

    const auto intensity = [&](uint32_t slot) { return read_u32(rdram, contribution(rdram, slot) + lc::intensity); };
    if (directional) {
        // Zero intensities alone switch both lights off; the colours and directions keep their
        // earlier values.
        if (n == 0) {
            write_u8(rdram, shading + os::light_intensity, 0);
            write_u8(rdram, shading + os::second_intensity, 0);
        } else if (n == 1) {
            write_light(rdram, shading, 0, os::colour, os::strongest_direction, true);
            write_u8(rdram, shading + os::second_intensity, 0);
        } else {
            // Orders the first two slots, and on a tie slot 1 becomes the strongest.
            uint32_t strongest = intensity(1) < intensity(0) ? 0 : 1;
            uint32_t second = strongest == 0 ? 1 : 0;
            // After each pass `strongest` is at least as intense as `second`, so a newcomer is
            // first held against the weaker one. With intensities 10, 30 and 40, slot 2 replaces
            // slot 0 as second, then swaps with slot 1 and becomes strongest. An equal newcomer
            // displaces nobody.
            for (uint32_t i = 2; i < n; ++i) {
                if (intensity(second) < intensity(i)) {
                    second = i;
                    if (intensity(strongest) < intensity(i)) {
                        std::swap(strongest, second);
                    }
                }
            }
            write_light(rdram, shading, strongest, os::colour, os::strongest_direction, true);
            write_light(rdram, shading, second, os::second_colour, os::second_direction, true);
        }
        return;
    }
    // With no light the colour is reset to white, so no tint from an earlier light remains, and
    // the intensity is 0.
    if (n == 0) {
        for (uint32_t c = 0; c < 3; ++c) {
            write_u8(rdram, shading + os::colour + c, 255);
        }
        write_u8(rdram, shading + os::light_intensity, 0);
        return;
    }
    // A single contribution already sits in slot 0, where the result is read from; more than one
    // must be merged there first.
    if (n >= 2) {
        recomp::call(light_update_ambience, rdram, ctx);
    }
    // The direction offset of 0 is a filler that goes unused when no direction is asked for.
    write_light(rdram, shading, 0, os::colour, 0, false);
}

// (light) -> the spot factor 0..1 of the direction in the scratch.
RECOMP_FUNC void light_direction_calc(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("light_direction_calc", game::vram::light_direction_calc);
    const uint32_t light = arg<uint32_t>(ctx, 0);
    const float s = scratch_distance_sq(rdram);
    // At the light's own position there is no angle to measure, so the object gets the full factor
    // and the division by 0 is avoided.
    if (!(s > 0.0f)) {
        set_result(ctx, 1.0f);
        return;
    }
    // The product of the delta and the stored direction, divided by the distance, is the cosine of
    // the angle between them. A delta of (0, 0, 50) with direction (0, 0, 1) gives 1; a delta of
    // (0, 0, -50) gives -1, which is raised to 0.
    const float along = (scratch_delta(rdram, 0) * read_f32(rdram, light + ls::direction) +
                         scratch_delta(rdram, 1) * read_f32(rdram, light + ls::direction + 4)) +
                        scratch_delta(rdram, 2) * read_f32(rdram, light + ls::direction + 8);
    const float factor = along / recomp::call<float>(sqrtf_recomp, rdram, ctx, s);
    set_result(ctx, factor > 0.0f ? factor : 0.0f);
}

// (light) -> the light's intensity at the scratch distance, by its fall-off mode.
RECOMP_FUNC void light_distance_calc(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("light_distance_calc", game::vram::light_distance_calc);
    const uint32_t light = arg<uint32_t>(ctx, 0);
    const float intensity = static_cast<float>(read_s32(rdram, light + ls::intensity)) / 65536.0f;
    const float d = recomp::call<float>(sqrtf_recomp, rdram, ctx, scratch_distance_sq(rdram));
    // The distance as a fraction of the radius: 50 with a radius of 200 is 0.25. The shading's
    // radius test comes first and keeps this within about 0 to 1, which the formulas below count
    // on.
    const float u = d * read_f32(rdram, light + ls::inverse_radius);
    const auto cosine = [&] {
        // Maps the fraction to a 16-bit angle, with 16384 at the radius; halfway out the angle is
        // 8192.
        const int16_t angle = static_cast<int16_t>(do_trunc_w_s(u * 16384.0f));
        return recomp::call<float>(coss_f, rdram, ctx, angle);
    };
    float result = intensity;
    switch (read_u8(rdram, light + ls::falloff)) {
    case 1:
        // Falls in a straight line: intensity 200 at u = 0.25 gives 150.
        result = intensity * (1.0f - u);
        break;
    case 2:
        // Drops quickly close to the light: 200 at u = 0.25 gives 100.
        result = intensity * (1.0f - recomp::call<float>(sqrtf_recomp, rdram, ctx, u));
        break;
    case 3:
        result = intensity * cosine();
        break;
    case 4: {
        const float c = cosine();
        result = intensity * (c * c);
        break;
    }
    case 5: {
        const float w = 1.0f - u;
        // Falls fast at first and flattens towards the radius: 200 at u = 0.25 gives 112.5.
        result = intensity * (w * w);
        break;
    }
    // Other modes keep the full intensity up to the radius, where the shading cuts it off.
    default:
        break;
    }
    set_result(ctx, result);
}

// Merges every filled contribution into slot 0.
RECOMP_FUNC void light_update_ambience(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("light_update_ambience", game::vram::light_update_ambience);
    (void)ctx;
    // Slot 0 is both the first input and the running result, so its original contribution is gone
    // afterwards.
    const uint32_t n = static_cast<uint32_t>(read_s32(rdram, light_contribution_count));
    const uint32_t first = contribution(rdram, 0);
    for (uint32_t i = 1; i < n; ++i) {
        const uint32_t other = contribution(rdram, i);
        const uint32_t g = read_u32(rdram, other + lc::intensity);
        // Contributions of intensity 0 or 1 are passed over. As g is at least 2 from here on, the
        // larger of g and h, which is the divisor below, cannot be 0.
        if (g <= 1) {
            continue;
        }
        // Read once before the colours and updated after them, so the three channels are weighed
        // by the same ratio.
        const uint32_t h = read_u32(rdram, first + lc::intensity);
        for (uint32_t c = 0; c < 3; ++c) {
            const uint32_t mine = read_u32(rdram, first + lc::colour + 4 * c);
            const uint32_t theirs = read_u32(rdram, other + lc::colour + 4 * c);
            uint32_t merged = 0;
            if (h < g) {
                // The stronger side keeps its colour in full and the weaker one is added in
                // proportion to its intensity, as a 16.16 ratio. With h = 50 and g = 100 the ratio
                // is 32768, so 200 here and 80 there merge to 80 + 100 = 180.
                merged = theirs + ((mine * mips::divu32(h << 16, g).quotient) >> 16);
            } else {
                merged = mine + ((theirs * mips::divu32(g << 16, h).quotient) >> 16);
            }
            // Held at 255 because write_light narrows the value to a byte, where 300 would turn
            // into 44.
            write_u32(rdram, first + lc::colour + 4 * c, merged >= 256 ? 255 : merged);
        }
        // The merged intensity is the larger of the two and not their sum, and the next
        // contribution is weighed against it.
        if (h < g) {
            write_u32(rdram, first + lc::intensity, g);
        }
    }
}
