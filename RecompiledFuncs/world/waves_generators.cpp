// Wave generators and wave power: the 32 generator slots, the column map through
// which a grid vertex finds the generators that may reach it, the ripple height they
// add there, and the wave-power objects that change the base waves' strength.
#include "waves_internal.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::waves;
namespace obj = game::records::object;
namespace ge = game::records::wavegen_entry;
namespace pe = game::records::wavepower_entry;
using recomp::read_u8, recomp::read_u16, recomp::write_u8, recomp::write_f32, recomp::write_s32, recomp::write_u32;

// An owner word of 0 marks a free slot. wavegen_register takes the first such slot,
// wavegen_destroy writes the 0 back, and func_800BFE98 passes over free slots.
uint32_t owner_of(const uint8_t* rdram, int32_t slot) {
    return word(rdram, word(rdram, d::wave_generator_owners) + 4 * static_cast<uint32_t>(slot));
}

// An entry is a row of slot bytes, 0 to 7, filled from the front, with 0xFF for a free place.
// Readers stop at the first 0xFF, so whoever edits an entry must leave no gap in it.
uint32_t column_entry(const uint8_t* rdram, int32_t column) {
    return word(rdram, d::wave_generator_columns) + d::wave_column_entry * static_cast<uint32_t>(column);
}

// The vertex columns the x range [x - radius, x + radius] touches, cut to the grid;
// false when the range lies wholly outside it.
bool column_range(const uint8_t* rdram, float x, float radius, int32_t& first, int32_t& last) {
    // The cell width is already halved when the grid is subdivided, so the columns counted here
    // are those of the finer grid, the same ones waves_get_y looks up.
    const float w = cell_size(rdram).x;
    const float origin = static_cast<float>(s32(rdram, d::wave_grid_origin_x));
    const int32_t columns = s32(rdram, d::wave_column_count);
    // Truncation can take in one column too many on the left: with origin 0, width 100, x 250 and
    // radius 120, the range 130 to 370 gives columns 1 to 3, though vertex 1 lies at 100. The
    // distance test in waves_get_y drops such a vertex later.
    first = do_trunc_w_s((x - radius - origin) / w);
    if (first >= columns) {
        return false;
    }
    // A right edge less than one cell left of the origin truncates to 0, not to a negative number,
    // so it still counts as touching column 0.
    last = do_trunc_w_s((x + radius - origin) / w);
    if (last < 0) {
        return false;
    }
    // Both ends are cut after the tests above, so the callers can index the column map with them
    // directly.
    first = std::max(first, 0);
    last = std::min(last, columns - 1);
    return true;
}

// Lists the slot in each column that still has room (byte 7 free).
void list_slot(uint8_t* rdram, int32_t slot, int32_t first, int32_t last) {
    for (int32_t c = first; c <= last; ++c) {
        const uint32_t e = column_entry(rdram, c);
        // Entries fill from the front, so a used last byte means a full column. The generator is
        // then left out of this column and adds no ripple at its vertices, while other columns may
        // still list it.
        if (read_u8(rdram, e + 7) != 0xFF) {
            continue;
        }
        uint32_t k = 0;
        // This search needs no bound of its own: byte 7 was just found to be 0xFF, so it stops
        // there at the latest.
        while (read_u8(rdram, e + k) != 0xFF) {
            ++k;
        }
        write_u8(rdram, e + k, static_cast<uint8_t>(slot));
    }
}

// Takes the slot out of each column, closing the gap behind it.
void unlist_slot(uint8_t* rdram, int32_t slot, int32_t first, int32_t last) {
    for (int32_t c = first; c <= last; ++c) {
        const uint32_t e = column_entry(rdram, c);
        for (uint32_t k = 0; k < 8; ++k) {
            if (read_u8(rdram, e + k) != static_cast<uint8_t>(slot)) {
                continue;
            }
            // Later slots move one place forward. Without this, the 0xFF left in the middle would
            // end the walk in waves_get_y early and silence the generators behind it.
            for (uint32_t j = k; j < 7; ++j) {
                write_u8(rdram, e + j, read_u8(rdram, e + j + 1));
            }
            // The shift leaves the old last byte standing twice, so byte 7 is set free by hand.
            // This also reopens a full column to list_slot.
            write_u8(rdram, e + 7, 0xFF);
        }
    }
}

// The tick-rate factor of the TV standard from a pair of read-only doubles.
double rate_factor(const uint8_t* rdram, uint32_t pal, uint32_t other) {
    // The caller passes both addresses because registering and scaling read separate pairs of
    // constants. The doubles keep the product with the speed in double precision until it is
    // truncated.
    return recomp::read_f64(rdram, s32(rdram, game::data::tv_type) == game::data::tv_type_pal ? pal : other);
}

} // namespace

// (generator Object) -> the WaveGenerator the spawn entry describes, or 0.
RECOMP_FUNC void wavegen_add(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("wavegen_add", game::vram::wavegen_add);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t entry = word(rdram, object + obj::spawn_entry);
    // Bit 0 asks for waves running along x and bit 1 for waves along z. With neither set, the
    // rings spread from the centre.
    const int32_t flags =
        (read_u8(rdram, entry + ge::linear_x) != 0 ? 1 : 0) + (read_u8(rdram, entry + ge::linear_z) != 0 ? 2 : 0);
    // The entry stores small integers that are scaled here: a start phase byte of 64 becomes
    // 16384, a quarter of the 65536 steps in one wavelength, and a speed or amplitude of 24
    // becomes 1.5.
    set_result(ctx, recomp::call<uint32_t>(
                        wavegen_register, rdram, ctx, object, f32(rdram, object + obj::x_position),
                        f32(rdram, object + obj::z_position), static_cast<float>(read_u16(rdram, entry + ge::radius)),
                        static_cast<int32_t>(read_u8(rdram, entry + ge::start_phase)) << 8,
                        static_cast<float>(read_u8(rdram, entry + ge::speed)) * 0.0625f,
                        static_cast<float>(read_u16(rdram, entry + ge::wavelength)),
                        static_cast<float>(read_u16(rdram, entry + ge::amplitude)) * 0.0625f, flags));
}

// (Object, x, z, radius, start phase, speed, wavelength, amplitude, flags) -> the
// WaveGenerator, or 0. A slot is claimed even when the range misses the grid.
RECOMP_FUNC void wavegen_register(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("wavegen_register", game::vram::wavegen_register);
    const auto [object, x, z, radius, phase, speed, length, amplitude, flags] =
        recomp::params<uint32_t, float, float, float, int32_t, float, float, float, int32_t>(rdram, ctx);
    const uint32_t generators = word(rdram, d::wave_generators);
    // Without a generator table nothing is claimed or counted, and wavegen_destroy returns early
    // on the same test.
    if (generators == 0) {
        set_result(ctx, 0u);
        return;
    }
    int32_t slot = 0;
    // The lowest free slot wins, so slots given back by wavegen_destroy are used again. When none
    // is free, the object gets 0 and nothing has been written.
    while (slot < d::wave_generator_slots && owner_of(rdram, slot) != 0) {
        ++slot;
    }
    if (slot == d::wave_generator_slots) {
        set_result(ctx, 0u);
        return;
    }
    // Owner and count are written before the range test, so wavegen_destroy can still find the
    // object and undo both when the range missed the grid and 0 was returned.
    write_u32(rdram, word(rdram, d::wave_generator_owners) + 4 * static_cast<uint32_t>(slot), object);
    write_s32(rdram, d::wave_generator_count, s32(rdram, d::wave_generator_count) + 1);
    int32_t first = 0, last = 0;
    if (!column_range(rdram, x, radius, first, last)) {
        set_result(ctx, 0u);
        return;
    }
    // Only x decides the listing. The z reach is checked for a vertex at a time through z_min and
    // z_max.
    list_slot(rdram, slot, first, last);
    // A wavelength below one unit would make the wave number huge (infinite at 0).
    const float wavelength = length < 1.0f ? 1.0f : length;
    // The record sits at the slot's own index, which lets a slot byte from the column map lead
    // straight to it.
    const uint32_t g = generators + wg::size * static_cast<uint32_t>(slot);
    write_f32(rdram, g + wg::z_min, z - radius);
    write_f32(rdram, g + wg::z_max, z + radius);
    write_f32(rdram, g + wg::x, x);
    write_f32(rdram, g + wg::z, z);
    write_f32(rdram, g + wg::radius, radius);
    write_f32(rdram, g + wg::radius_squared, radius * radius);
    recomp::write_s16(rdram, g + wg::slot, static_cast<int16_t>(slot));
    // The phase is kept in 16 bits, so it wraps from 65535 to 0 by itself, which is exactly one
    // wavelength in the units of the wave number.
    recomp::write_u16(rdram, g + wg::phase, static_cast<uint16_t>(phase));
    write_s32(
        rdram, g + wg::speed_step,
        do_trunc_w_d(static_cast<double>(speed) * rate_factor(rdram, d::wavegen_rate_pal, d::wavegen_rate_other)));
    // Phase steps per unit of distance: a wavelength of 256 gives 256 steps per unit, so 256 units
    // make a full 65536.
    write_f32(rdram, g + wg::wave_number, 65536.0f / wavelength);
    write_f32(rdram, g + wg::amplitude, amplitude);
    // Speed and wavelength are stored beside the values derived from them, because wavegen_scale
    // adds to the plain values and derives the step and the wave number again.
    write_f32(rdram, g + wg::speed, speed);
    write_f32(rdram, g + wg::wavelength, wavelength);
    write_u8(rdram, g + wg::linear_x, static_cast<uint8_t>(flags & 1));
    // This stores 2, not 1, when the flag is set, so readers must test for non-zero.
    write_u8(rdram, g + wg::linear_z, static_cast<uint8_t>(flags & 2));
    set_result(ctx, g);
}

// (Object): frees the Object's generator slot, if it has one.
RECOMP_FUNC void wavegen_destroy(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("wavegen_destroy", game::vram::wavegen_destroy);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    if (word(rdram, d::wave_generators) == 0) {
        return;
    }
    for (int32_t slot = 0; slot < d::wave_generator_slots; ++slot) {
        if (owner_of(rdram, slot) != object) {
            continue;
        }
        // The whole map is searched, not just the range around the present x, so the slot number
        // is gone from it before another object can take the slot.
        unlist_slot(rdram, slot, 0, s32(rdram, d::wave_column_count) - 1);
        write_u32(rdram, word(rdram, d::wave_generator_owners) + 4 * static_cast<uint32_t>(slot), 0);
        // The count must follow the owner table: at 0, waves_get_y returns before looking at the
        // columns.
        write_s32(rdram, d::wave_generator_count, s32(rdram, d::wave_generator_count) - 1);
        // One call frees one slot, the lowest that the object owns.
        return;
    }
}

// (WaveGenerator, dx, dz): moves a generator and lists it again.
RECOMP_FUNC void func_800BF9F8(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_800BF9F8", game::vram::func_800BF9F8);
    const auto [g, dx, dz] = recomp::params<uint32_t, float, float>(rdram, ctx);
    if (g == 0) {
        return;
    }
    const int32_t slot = recomp::read_s16(rdram, g + wg::slot);
    int32_t first = 0, last = 0;
    // The listed columns are not stored, so they are worked out from the x and radius still in the
    // record. That is why the removal has to come before x changes.
    if (column_range(rdram, f32(rdram, g + wg::x), f32(rdram, g + wg::radius), first, last)) {
        unlist_slot(rdram, slot, first, last);
    }
    write_f32(rdram, g + wg::x, f32(rdram, g + wg::x) + dx);
    // The z band moves with the centre, or waves_get_y would go on testing vertices against the
    // old place.
    for (const uint32_t field : {wg::z, wg::z_min, wg::z_max}) {
        write_f32(rdram, g + field, f32(rdram, g + field) + dz);
    }
    // A generator moved off the grid stays unlisted but keeps its slot and owner, so a later move
    // back onto the grid lists it again.
    if (column_range(rdram, f32(rdram, g + wg::x), f32(rdram, g + wg::radius), first, last)) {
        list_slot(rdram, slot, first, last);
    }
}

// (WaveGenerator, radius, speed, wavelength and amplitude additions). The reach
// test and the column listing keep the radius they were made with.
RECOMP_FUNC void wavegen_scale(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("wavegen_scale", game::vram::wavegen_scale);
    const auto [g, dr, ds, dw, da] = recomp::params<uint32_t, float, float, float, float>(rdram, ctx);
    if (g == 0) {
        return;
    }
    float radius = f32(rdram, g + wg::radius) + dr;
    // The floor of 1 keeps the radius above zero, since waves_get_y divides by it for the falloff
    // angle.
    radius = radius < 1.0f ? 1.0f : radius;
    write_f32(rdram, g + wg::radius, radius);
    write_f32(rdram, g + wg::z_min, f32(rdram, g + wg::z) - radius);
    write_f32(rdram, g + wg::z_max, f32(rdram, g + wg::z) + radius);
    // The addition goes to the stored float and the step is derived anew, so small changes over
    // several calls add up instead of being lost to truncation. The phase is left alone, so the
    // wave runs on from where it was.
    const float speed = f32(rdram, g + wg::speed) + ds;
    write_f32(rdram, g + wg::speed, speed);
    write_s32(rdram, g + wg::speed_step,
              do_trunc_w_d(static_cast<double>(speed) *
                           rate_factor(rdram, d::wavegen_scale_rate_pal, d::wavegen_scale_rate_other)));
    float wavelength = f32(rdram, g + wg::wavelength) + dw;
    wavelength = wavelength < 1.0f ? 1.0f : wavelength;
    write_f32(rdram, g + wg::wavelength, wavelength);
    write_f32(rdram, g + wg::wave_number, 65536.0f / wavelength);
    // There is no floor here: an amplitude driven below zero turns the ripple upside down.
    write_f32(rdram, g + wg::amplitude, f32(rdram, g + wg::amplitude) + da);
}

// (ticks): advances the phase of every owned generator.
RECOMP_FUNC void func_800BFE98(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_800BFE98", game::vram::func_800BFE98);
    const int32_t ticks = arg<int32_t>(ctx, 0);
    const uint32_t generators = word(rdram, d::wave_generators);
    for (int32_t slot = 0; slot < d::wave_generator_slots; ++slot) {
        if (owner_of(rdram, slot) == 0) {
            continue;
        }
        const uint32_t g = generators + wg::size * static_cast<uint32_t>(slot);
        // The step counts sixteenths of a phase unit, and the fraction is dropped on each call: a
        // step of 24 moves the phase by 1 for one tick but by 3 for two ticks at once. A negative
        // step still runs backwards despite the unsigned shift, because just the low 16 bits of
        // the sum are kept: -200 becomes 0x0FFFFFF3, which adds as -13.
        const uint32_t advance =
            static_cast<uint32_t>(mips::mul32(ticks, recomp::read_s32(rdram, g + wg::speed_step))) >> 4;
        recomp::write_u16(rdram, g + wg::phase, static_cast<uint16_t>(read_u16(rdram, g + wg::phase) + advance));
    }
}

// (block, grid column, grid row) -> the ripple height all listed generators add there.
RECOMP_FUNC void waves_get_y(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("waves_get_y", game::vram::waves_get_y);
    const auto [block, c, r] = recomp::params<int32_t, int32_t, int32_t>(rdram, ctx);
    float sum = 0.0f;
    if (s32(rdram, d::wave_generator_count) == 0) {
        set_result(ctx, sum);
        return;
    }
    const CellSize cell = cell_size(rdram);
    const int32_t big_n = grid_cells(rdram);
    const uint32_t b = block_at(rdram, block);
    // Block vertices become level-wide ones, so neighbouring blocks agree on their shared edge:
    // with 8 cells a side, vertex 8 of block column 0 and vertex 0 of block column 1 are both 8,
    // and get the same ripple without a seam.
    const int32_t g = c + big_n * read_u8(rdram, b + wb::column);
    const int32_t q = r + big_n * read_u8(rdram, b + wb::row);
    const float x = cell.x * static_cast<float>(g) + static_cast<float>(s32(rdram, d::wave_grid_origin_x));
    const float z = cell.z * static_cast<float>(q) + static_cast<float>(s32(rdram, d::wave_grid_origin_z));
    const uint32_t entry = column_entry(rdram, g);
    const uint32_t generators = word(rdram, d::wave_generators);
    for (uint32_t k = 0; k < 8; ++k) {
        const uint8_t slot = read_u8(rdram, entry + k);
        // The used bytes are packed at the front, so the first free one ends the list.
        if (slot == 0xFF) {
            break;
        }
        const uint32_t w = generators + wg::size * slot;
        // The cheap z test comes first and spares the distance work for generators that are merely
        // in the same column. Written as a negation, it also rejects a NaN.
        if (!(f32(rdram, w + wg::z_min) <= z && z <= f32(rdram, w + wg::z_max))) {
            continue;
        }
        const float dx = x - f32(rdram, w + wg::x), dz = z - f32(rdram, w + wg::z);
        const float dd = dx * dx + dz * dz;
        // Squares are compared, so the root is taken just for vertices within reach. The test is
        // strict: a vertex exactly on the radius gets nothing, and a generator registered with
        // radius 0 never gets to the division below.
        if (!(dd < f32(rdram, w + wg::radius_squared))) {
            continue;
        }
        const float distance = recomp::call<float>(sqrtf_recomp, rdram, ctx, dd);
        const float number = f32(rdram, w + wg::wave_number);
        // This distance sets the position within the wave. When both flags are set, x wins. The
        // falloff further down uses the true distance in either case, so even straight waves stay
        // inside a circle.
        const float along = read_u8(rdram, w + wg::linear_x) != 0   ? std::fabs(dx)
                            : read_u8(rdram, w + wg::linear_z) != 0 ? std::fabs(dz)
                                                                    : distance;
        const int32_t a = mips::add32(read_u16(rdram, w + wg::phase), do_trunc_w_s(along * number));
        // The falloff angle runs with distance over radius: 0 at the centre, 32768 at half the
        // radius, 65536 at the full radius.
        const int32_t f = do_trunc_w_s(distance * 65536.0f / f32(rdram, w + wg::radius));
        const float s = recomp::call<float>(sins_f, rdram, ctx, a);
        const float k2 = recomp::call<float>(coss_f, rdram, ctx, f);
        sum += s * f32(rdram, w + wg::amplitude) * k2;
    }
    set_result(ctx, sum);
}

// (wave-power Object): when player one's racer comes within the trigger radius,
// starts the change of the wave power towards the object's target; an object fires
// once until another one has fired.
RECOMP_FUNC void obj_loop_wavepower(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_wavepower", game::vram::obj_loop_wavepower);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    // The object that fired last stays silent, so a racer waiting inside its radius does not
    // restart the change on each call.
    if (word(rdram, d::wave_last_power) == object) {
        return;
    }
    uint32_t racers = 0;
    int32_t count = 0;
    {
        // The frame gives the callee a place in emulated memory for the count. It ends with this
        // block, so the count is copied out first.
        const recomp::StackFrame frame(ctx, 8);
        racers = recomp::call<uint32_t>(get_racer_objects, rdram, ctx, frame.address());
        count = s32(rdram, frame.address());
    }
    uint32_t racer = 0;
    for (int32_t i = 0; i < count && racer == 0; ++i) {
        const uint32_t candidate = word(rdram, racers + 4 * static_cast<uint32_t>(i));
        // The search stops at the first racer whose player index is 0. With no such racer the
        // object does nothing and tries again on its next call.
        if (recomp::read_s16(rdram, word(rdram, candidate + obj::behaviour_data) +
                                        game::records::racer_data::player_index) == 0) {
            racer = candidate;
        }
    }
    if (racer == 0) {
        return;
    }
    const float dx = f32(rdram, racer + obj::x_position) - f32(rdram, object + obj::x_position);
    const float dy = f32(rdram, racer + obj::y_position) - f32(rdram, object + obj::y_position);
    const float dz = f32(rdram, racer + obj::z_position) - f32(rdram, object + obj::z_position);
    const uint32_t entry = word(rdram, object + obj::spawn_entry);
    const float radius = static_cast<float>(read_u16(rdram, entry + pe::radius));
    // The distance is measured in three dimensions and compared as squares, so a racer passing
    // high above the object may not set it off.
    if (!(dx * dx + dy * dy + dz * dz < radius * radius)) {
        return;
    }
    // The target is stored in 256ths: 384 means a wave power of 1.5. Going there from 1.0 over 50
    // ticks makes the step below 0.01.
    const float target = static_cast<float>(read_u16(rdram, entry + pe::target)) * (1.0f / 256.0f);
    const int32_t duration = read_u16(rdram, entry + pe::duration);
    write_f32(rdram, d::wave_power_target, target);
    write_s32(rdram, d::wave_power_frames, duration);
    // A change of no ticks never runs, so it needs no step.
    write_f32(rdram, d::wave_power_step,
              duration == 0 ? 0.0f : (target - setting_f(rdram, ws::wave_power)) / static_cast<float>(duration));
    // The object is remembered only once it has really fired. The early returns above leave the
    // old value, so a racer out of range does not use it up.
    write_u32(rdram, d::wave_last_power, object);
}
