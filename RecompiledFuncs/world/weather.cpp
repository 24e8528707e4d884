// The level's weather state and its snow: start-up and the asset table, the level's
// set-up and release, transitions of the settings, and per frame the drift of the
// flake pool around the camera, its view-space quads and their draw commands.
//
// Threads: game thread only (level load and free, the weather-change objects, the
// scene renderer).
#include <cstdint>
#include <cstdio>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"
#include "weather_internal.h"

using recomp::arg;
using recomp::call;
using recomp::read_f32;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_u32;
using recomp::read_u8;
using recomp::write_s16;
using recomp::write_s32;
using recomp::write_u32;
using recomp::write_u8;

namespace wd = game::data::weather;
namespace wv = game::records::weather_value;
namespace ss = game::records::snow_state;
namespace fl = game::records::snow_flake;
namespace vtx = game::records::vertex;
namespace th = game::records::texture_header;
using game::weather::append;
using game::weather::current;
using game::weather::free_word;
using game::weather::physical;
using game::weather::set_value;
using mips::add32;
using mips::mul32;
using mips::sra32;
using mips::sub32;

namespace {

// The settings that change gradually; weather_update steps all five of them in one loop.
constexpr uint32_t values[] = {wd::intensity, wd::velocity_x, wd::velocity_y, wd::velocity_z, wd::opacity};
// Indexed by axis, in the same x, y, z order as a flake's position and a template's drift.
constexpr uint32_t velocities[] = {wd::velocity_x, wd::velocity_y, wd::velocity_z};
// In 16.16 fixed point this is -4.0 per two ticks; snow_update halves the drift, so a flake falls
// 2 units per tick when there is no vertical wind.
constexpr int32_t fall_per_two_ticks = -0x40000;
// Exactly 1 / 65536, the factor from 16.16 fixed point to float.
constexpr float from_fixed = 1.52587890625e-05f;
// Start values only: snow_render replaces them with 4 and 2. build_triangles sizes its list by
// whichever count is stored when it runs, and either one covers the two triangles a batch uses.
constexpr int32_t start_batch_vertices = 24, start_batch_triangles = 12;

uint32_t alloc(uint8_t* rdram, recomp_context* ctx, int32_t size) {
    return call<uint32_t>(mempool_alloc_safe, rdram, ctx, size, wd::colour_tag);
}

// The level header's flake count sizes the snow's blocks; when the pool cannot give
// one, the level has no snow rather than flakes written through a refused block.
void refuse_snow(uint8_t* rdram, recomp_context* ctx, int32_t flakes, const char* block) {
    // A flake count of 0 leaves snow_update with nothing to move and makes visible_flakes 0, so
    // the cleared pointers are not followed. The templates and the texture stay until
    // weather_free.
    std::fprintf(stderr, "[Weather] snow of %d flakes refused: its %s does not fit in memory\n", flakes, block);
    for (const uint32_t word : {wd::snow_flakes, wd::snow_vertex_buffers, wd::snow_vertex_buffers + 4}) {
        free_word(rdram, ctx, word, mempool_free);
    }
    write_s32(rdram, wd::flake_count, 0);
}

// Shared by start-up and release, so the lens flare owner of one level is not kept for the next.
void reset_lensflare(uint8_t* rdram) {
    write_s32(rdram, wd::lensflare_switch_count, 0);
    write_u32(rdram, wd::lensflare_owner, 0);
    write_s32(rdram, wd::lensflare_disabled, 1);
}

int32_t template_count(const uint8_t* rdram) { return read_s32(rdram, wd::snow_state + ss::template_count); }
// The masks are applied to positions with a bitwise and, so they wrap a coordinate cleanly only
// when they are a power of two less one.
int32_t box_mask(const uint8_t* rdram, uint32_t axis) {
    return read_s32(rdram, wd::snow_state + ss::box_mask + 4 * axis);
}

// The snow triangles: two per quad of four vertices, in texture coordinates of 1/32
// texel over the whole texture.
void build_triangles(uint8_t* rdram, recomp_context* ctx, uint32_t texture) {
    namespace tri = game::records::triangle;
    // A width of 32 texels gives 32 * 32 - 1 = 1023. Even the largest byte value, 255, gives 8159
    // and fits in 16 bits.
    const auto w = static_cast<int16_t>(read_u8(rdram, texture + th::width) * 32 - 1);
    const auto h = static_cast<int16_t>(read_u8(rdram, texture + th::height) * 32 - 1);
    const int32_t count = read_s32(rdram, wd::batch_triangles);
    const uint32_t list = alloc(rdram, ctx, mul32(count, tri::size));
    write_u32(rdram, wd::snow_triangles, list);
    struct Corner {
        int16_t u, v;
    };
    // A triangle is 16 bytes: a byte set to 0, three vertex numbers, then three (u, v) pairs in
    // the same corner order.
    const auto put = [&](int32_t k, int32_t a, int32_t b, int32_t c, Corner ca, Corner cb, Corner cc) {
        const uint32_t t = list + tri::size * static_cast<uint32_t>(k);
        write_u8(rdram, t, 0);
        write_u8(rdram, t + 1, static_cast<uint8_t>(a));
        write_u8(rdram, t + 2, static_cast<uint8_t>(b));
        write_u8(rdram, t + 3, static_cast<uint8_t>(c));
        const Corner corners[] = {ca, cb, cc};
        for (uint32_t i = 0; i < 3; ++i) {
            write_s16(rdram, t + 4 + 4 * i, corners[i].u);
            write_s16(rdram, t + 6 + 4 * i, corners[i].v);
        }
    };
    for (int32_t k = 0; k < count; k += 2) {
        // k counts triangles in twos and a quad has four vertices, so triangle pair k starts at
        // vertex 2k: k = 2 gives vertices 4 to 7. The triangle count must be even.
        const int32_t b = 2 * k;
        // The corner numbers follow the order in which snow_vertices writes them: 0 and 1 are the
        // upper left and right, 2 and 3 the lower right and left. Changing either order alone
        // would tear the quads or turn the texture.
        put(k, b + 3, b + 1, b, {0, h}, {w, 0}, {0, 0});
        put(k + 1, b + 3, b + 2, b + 1, {0, h}, {w, h}, {w, 0});
    }
}

} // namespace

// Pointers are overwritten with 0 without being freed, so blocks still held from a level have to
// go through weather_free first. The asset table is the exception: it is loaded once and kept on
// later calls.
RECOMP_FUNC void weather_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("weather_init", game::vram::weather_init);
    for (const uint32_t word :
         {wd::snow_flakes, wd::snow_state + ss::templates, wd::snow_state + ss::template_count, wd::flake_count,
          wd::snow_vertex_buffers, wd::snow_vertex_buffers + 4, wd::snow_triangles, wd::snow_buffer_index}) {
        write_u32(rdram, word, 0);
    }
    write_s32(rdram, wd::batch_vertices, start_batch_vertices);
    write_s32(rdram, wd::batch_triangles, start_batch_triangles);
    write_s16(rdram, wd::near_limit, wd::default_near);
    write_s16(rdram, wd::far_limit, wd::default_far);
    reset_lensflare(rdram);
    if (read_u32(rdram, wd::asset_table) != 0) {
        return;
    }
    const uint32_t table = call<uint32_t>(asset_table_load, rdram, ctx, wd::asset_section);
    write_u32(rdram, wd::asset_table, table);
    // A table without its -1 end counts up to its own size, never past it.
    const auto words = static_cast<int32_t>(call<uint32_t>(asset_table_size, rdram, ctx, wd::asset_section) / 4);
    int32_t count = 0;
    // The bound is tested before the read, so the word after the table's end is never fetched.
    // Words 5, 9, -1 count as 2, and a table that failed to load counts as 0.
    while (table != 0 && count < words && read_s32(rdram, table + 4 * static_cast<uint32_t>(count)) != -1) {
        ++count;
    }
    write_s32(rdram, wd::asset_count, count);
}

// (s16 a, s16 b): the two view-depth limits, the nearer first once either was set.
RECOMP_FUNC void weather_clip_planes(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("weather_clip_planes", game::vram::weather_clip_planes);
    const auto a = arg<int16_t>(ctx, 0);
    const auto b = arg<int16_t>(ctx, 1);
    // The choice rests on the limits already stored, not on a and b: while the stored far limit is
    // below the near one, a becomes the near limit, otherwise b does. snow_vertices keeps depths
    // below near and above far, so a farther depth is the smaller number.
    const bool ordered = read_s16(rdram, wd::far_limit) < read_s16(rdram, wd::near_limit);
    write_s16(rdram, wd::near_limit, ordered ? a : b);
    write_s16(rdram, wd::far_limit, ordered ? b : a);
}

// Safe to call twice: each buffer is freed once and its word cleared.
RECOMP_FUNC void weather_free(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("weather_free", game::vram::weather_free);
    for (const uint32_t word : {wd::snow_triangles, wd::snow_vertex_buffers, wd::snow_vertex_buffers + 4,
                                wd::snow_flakes, wd::snow_state + ss::templates}) {
        free_word(rdram, ctx, word, mempool_free);
    }
    // The texture came from load_texture in snow_init, so it goes back through tex_free and not to
    // the memory pool.
    free_word(rdram, ctx, wd::snow_state + ss::texture, tex_free);
    reset_lensflare(rdram);
    if (read_s32(rdram, wd::rain_active) != 0) {
        call(free_rain_memory, rdram, ctx);
    }
}

// (type, flake count, velocity x, y, z, intensity, opacity): a level's weather. A type
// that is neither snow nor rain gets flakes but no texture, so nothing is drawn; a
// type without wind directions gets no flakes at all.
RECOMP_FUNC void weather_reset(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("weather_reset", game::vram::weather_reset);
    const auto [type, flakes, vx, vy, vz, intensity, opacity] =
        recomp::params<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>(rdram, ctx);
    // The old level's blocks are released first, because the pointer words are overwritten further
    // down and would otherwise lose them.
    call(weather_free, rdram, ctx);
    set_value(rdram, wd::intensity, intensity);
    set_value(rdram, wd::velocity_x, vx);
    set_value(rdram, wd::velocity_y, vy);
    set_value(rdram, wd::velocity_z, vz);
    set_value(rdram, wd::opacity, opacity);
    // Stops a transition still running from earlier, which would keep moving the values just set.
    write_s32(rdram, wd::transition_ticks, 0);
    // Type 0 selects the first entry of the type table and any other value selects the second; an
    // entry has the same layout as snow_state.
    const uint32_t entry = wd::types + (type == 0 ? 0 : ss::size);
    const int32_t kind = read_s32(rdram, entry + ss::kind);
    if (kind == ss::kind_rain) {
        // Both settings are passed plus 1, as weather_set does for rain_set: 65535 becomes 65536,
        // which is 1.0 on the 16.16 scale weather_update uses for intensity. The snow's blocks are
        // not allocated for rain.
        call(rain_init, rdram, ctx, add32(intensity, 1), add32(opacity, 1));
        return;
    }
    const int32_t templates = read_s32(rdram, entry + ss::template_count);
    // Without this exit the random template index below would be drawn from 0 to -1.
    if (templates < 1) {
        write_s32(rdram, wd::flake_count, 0);
        return;
    }
    // A template is 12 bytes, one s32 drift for each axis.
    write_u32(rdram, wd::snow_state + ss::templates, alloc(rdram, ctx, mul32(templates, 12)));
    write_s32(rdram, wd::snow_state + ss::template_count, templates);
    // The rest of the entry is copied so that snow_state is a working copy: the templates and the
    // texture are stored there, and the type table itself stays unchanged.
    for (uint32_t off = ss::box_offset; off < ss::size; off += 4) {
        write_u32(rdram, wd::snow_state + off, read_u32(rdram, entry + off));
    }
    if (kind == ss::kind_snow) {
        call(snow_init, rdram, ctx);
    }
    write_s32(rdram, wd::flake_count, flakes);
    const uint32_t pool = alloc(rdram, ctx, mul32(flakes, fl::size));
    write_u32(rdram, wd::snow_flakes, pool);
    if (pool == 0) {
        refuse_snow(rdram, ctx, flakes, "flake pool");
        return;
    }
    for (int32_t i = 0; i < flakes; ++i) {
        const uint32_t f = pool + fl::size * static_cast<uint32_t>(i);
        // Each coordinate starts anywhere from 0 up to the axis mask, the same range into which
        // snow_update wraps it.
        for (uint32_t axis = 0; axis < 3; ++axis) {
            write_s32(rdram, f + 4 * axis, call<int32_t>(rand_range, rdram, ctx, 0, box_mask(rdram, axis)));
        }
        // The results are dropped, but the calls still draw from the random generator. Removing
        // them would change every number drawn afterwards.
        for (int k = 0; k < 3; ++k) {
            call<int32_t>(rand_range, rdram, ctx, 0, 32);
        }
        // Flakes start at different templates, so they do not all drift the same way at the same
        // time.
        write_u8(rdram, f + fl::template_index,
                 static_cast<uint8_t>(call<int32_t>(rand_range, rdram, ctx, 0, templates - 1)));
    }
    // Each buffer has room for four vertices of every flake, the case in which all are visible and
    // within the depth limits. If the second allocation fails, refuse_snow also frees the pool and
    // the first buffer.
    for (uint32_t b = 0; b < 2; ++b) {
        const uint32_t buffer = alloc(rdram, ctx, mul32(flakes, 4 * vtx::size));
        write_u32(rdram, wd::snow_vertex_buffers + 4 * b, buffer);
        if (buffer == 0) {
            refuse_snow(rdram, ctx, flakes, "vertex buffer");
            return;
        }
        for (int32_t v = 0; v < mul32(flakes, 4); ++v) {
            // Colours are written once here; snow_vertices later changes only x, y and z, so the
            // vertices stay white and opaque.
            for (uint32_t c = vtx::red; c <= vtx::alpha; ++c) {
                write_u8(rdram, buffer + vtx::size * static_cast<uint32_t>(v) + c, 255);
            }
        }
        write_u32(rdram, wd::snow_vertex_cursor, buffer);
    }
    // Without a texture snow_render returns early, so the triangles are not needed.
    if (const uint32_t texture = read_u32(rdram, wd::snow_state + ss::texture); texture != 0) {
        build_triangles(rdram, ctx, texture);
    }
    write_s32(rdram, wd::snow_buffer_index, 0);
}

// The wind directions, evenly round an ellipse, and the snow texture.
RECOMP_FUNC void snow_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("snow_init", game::vram::snow_init);
    const int32_t n = template_count(rdram);
    if (n < 1) {
        return;
    }
    // A full turn is 0x10000, so 8 templates lie 0x2000 apart. Angles from 0x8000 on become
    // negative in the s16 cast, which still names the same direction.
    const int32_t step = 0x10000 / n;
    const uint32_t templates = read_u32(rdram, wd::snow_state + ss::templates);
    int32_t a = 0;
    for (int32_t i = 0; i < n; ++i) {
        const auto angle = static_cast<int16_t>(a);
        const uint32_t t = templates + game::records::snow_template::size * static_cast<uint32_t>(i);
        // The x result is shifted by 3 and the z result by 1, so the same value counts four times
        // as much along x. That stretches the circle into an ellipse.
        write_s32(rdram, t, mips::sll32(call<int32_t>(coss_s16, rdram, ctx, angle), 3));
        write_s32(rdram, t + 4, fall_per_two_ticks);
        write_s32(rdram, t + 8, mips::sll32(call<int32_t>(static_0_80070A70, rdram, ctx, angle), 1));
        a = add32(a, step);
    }
    const int32_t id = game::weather::weather_asset(rdram, wd::asset_snow_texture);
    // A negative id stores 0 as the texture, which makes snow_render draw nothing.
    write_u32(rdram, wd::snow_state + ss::texture, id < 0 ? 0u : call<uint32_t>(load_texture, rdram, ctx, id));
}

// (velocity x, y, z, intensity, opacity, ticks): moves the settings toward new values.
RECOMP_FUNC void weather_set(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("weather_set", game::vram::weather_set);
    const auto [vx, vy, vz, intensity, opacity, ticks] =
        recomp::params<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>(rdram, ctx);
    // A change needs at least one tick; this also keeps the division in `move` away from 0.
    if (ticks < 1) {
        return;
    }
    const int32_t targets[] = {vx, vy, vz};
    // Intensity and opacity are compared with their current values, the velocities with their
    // targets. A repeated call while intensity is still moving therefore counts as a change and
    // spreads the remaining distance over the new ticks.
    bool same = intensity == current(rdram, wd::intensity) && opacity == current(rdram, wd::opacity);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        same = same && read_s32(rdram, velocities[axis] + wv::target) == targets[axis];
    }
    if (same) {
        return;
    }
    const auto move = [&](uint32_t value, int32_t target) {
        // The quotient drops the remainder, which weather_update makes good by storing the target
        // at the end. From 0 to 100 in 30 ticks the step is 3; after 29 single ticks the value is
        // 87, and the last one sets 100.
        write_s32(rdram, value + wv::step, mips::div32(sub32(target, current(rdram, value)), ticks).quotient);
        write_s32(rdram, value + wv::target, target);
    };
    for (uint32_t axis = 0; axis < 3; ++axis) {
        move(velocities[axis], targets[axis]);
    }
    if (read_s32(rdram, wd::rain_active) == 0) {
        move(wd::intensity, intensity);
        move(wd::opacity, opacity);
        write_s32(rdram, wd::transition_ticks, ticks);
        return;
    }
    // Rain takes intensity and opacity at once and leaves the gradual change to rain_set. With
    // transition_ticks at 0, weather_update does not apply the velocity steps stored above.
    write_s32(rdram, wd::intensity + wv::current, intensity);
    write_s32(rdram, wd::opacity + wv::current, opacity);
    write_s32(rdram, wd::transition_ticks, 0);
    // rain_set is given the duration in seconds at 60 ticks each, so 90 ticks become 1.5.
    const float seconds = static_cast<float>(static_cast<double>(static_cast<float>(ticks)) / 60.0);
    call(rain_set, rdram, ctx, add32(intensity, 1), add32(opacity, 1), seconds);
}

// (display-list, matrix, vertex and triangle cursor variables, ticks): advances and
// draws the weather for the view being drawn.
RECOMP_FUNC void weather_update(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("weather_update", game::vram::weather_update);
    const auto [gfx_var, mtx_var, vtx_var, tri_var, dt] =
        recomp::params<uint32_t, uint32_t, uint32_t, uint32_t, int32_t>(rdram, ctx);
    const uint32_t vars[] = {gfx_var, mtx_var, vtx_var, tri_var};
    const uint32_t copies[] = {wd::gfx, wd::mtx, wd::vtx, wd::tri};
    // The caller's cursors are copied to globals because the drawing functions append through
    // those. The loop at the end writes them back, so the caller continues behind the commands
    // added here; an early return in between would lose them.
    for (uint32_t k = 0; k < 4; ++k) {
        write_u32(rdram, copies[k], read_u32(rdram, vars[k]));
    }
    write_u32(rdram, wd::camera, call<uint32_t>(cam_get_active_camera, rdram, ctx));
    write_u32(rdram, wd::camera_matrix, call<uint32_t>(get_camera_matrix, rdram, ctx));
    if (read_s32(rdram, wd::rain_active) != 0) {
        call(rain_update, rdram, ctx, dt);
    } else {
        if (const int32_t ticks = read_s32(rdram, wd::transition_ticks); ticks > 0) {
            // When dt reaches or passes the remaining ticks, the targets are stored directly, so
            // the values neither overshoot nor keep a rounding error.
            const bool running = dt < ticks;
            for (const uint32_t value : values) {
                write_s32(rdram, value + wv::current,
                          running ? add32(current(rdram, value), mul32(read_s32(rdram, value + wv::step), dt))
                                  : read_s32(rdram, value + wv::target));
            }
            write_s32(rdram, wd::transition_ticks, running ? sub32(ticks, dt) : 0);
        }
        // Intensity is a 16.16 share of the pool: 0x8000 with 200 flakes shows 100. The product is
        // kept in 32 bits, so at 0x10000 the flake count has to stay below 32768.
        write_s32(rdram, wd::visible_flakes,
                  sra32(mul32(current(rdram, wd::intensity), read_s32(rdram, wd::flake_count)), 16));
        const int32_t near = read_s16(rdram, wd::near_limit), far = read_s16(rdram, wd::far_limit);
        write_s32(rdram, wd::draw_far, sra32(add32(mul32(sub32(far, near), current(rdram, wd::opacity)), near), 16));
        // The flakes move even when nothing is drawn this time, including those beyond the visible
        // count.
        call(snow_update, rdram, ctx, dt);
        // If draw_far is not below near, no depth can lie between them and the vertex pass would
        // keep nothing.
        if (read_s32(rdram, wd::visible_flakes) > 0 && read_s32(rdram, wd::draw_far) < near) {
            const int32_t index = read_s32(rdram, wd::snow_buffer_index);
            write_u32(rdram, wd::snow_vertex_cursor,
                      read_u32(rdram, wd::snow_vertex_buffers + 4 * static_cast<uint32_t>(index & 1)));
            // snow_vertices has to run first: it sets the vertex count that snow_render turns into
            // batches, and both start from the cursor set above.
            call(snow_vertices, rdram, ctx);
            call(snow_render, rdram, ctx);
            // The draw commands hold addresses into the buffer just filled, so the next drawing
            // writes to the other one. The index stays unchanged when nothing was drawn.
            write_s32(rdram, wd::snow_buffer_index, 1 - index);
        }
    }
    for (uint32_t k = 0; k < 4; ++k) {
        write_u32(rdram, vars[k], read_u32(rdram, copies[k]));
    }
}

// (ticks): every flake drifts along its wind direction plus the global wind, wrapped
// in the box, and steps to the next direction.
RECOMP_FUNC void snow_update(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("snow_update", game::vram::snow_update);
    const int32_t dt = arg<int32_t>(ctx, 0);
    const uint32_t pool = read_u32(rdram, wd::snow_flakes);
    const uint32_t templates = read_u32(rdram, wd::snow_state + ss::templates);
    const int32_t n = template_count(rdram);
    const int32_t count = read_s32(rdram, wd::flake_count);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t f = pool + fl::size * static_cast<uint32_t>(i);
        const uint8_t index = read_u8(rdram, f + fl::template_index);
        const uint32_t t = templates + game::records::snow_template::size * index;
        for (uint32_t axis = 0; axis < 3; ++axis) {
            // A template's drift is per two ticks and the wind per tick, so the wind is doubled
            // before the sum is multiplied by dt and halved. With no wind and dt = 1, -0x40000
            // moves a flake by -0x20000.
            const int32_t drift = add32(read_s32(rdram, t + 4 * axis), mul32(2, current(rdram, velocities[axis])));
            const int32_t p = add32(read_s32(rdram, f + 4 * axis), sra32(mul32(drift, dt), 1));
            // The mask brings a flake that leaves one side back in on the opposite side, for
            // negative positions too: with a mask of 0xFFFFFF, -1 becomes 0xFFFFFF.
            write_s32(rdram, f + 4 * axis, p & box_mask(rdram, axis));
        }
        // The template advances by one per call, whatever dt is, and wraps at the end: with 8
        // templates, 7 is followed by 0. Going through the directions in turn makes the flake
        // circle as it falls.
        auto next = static_cast<uint8_t>(index + 1);
        if (next >= n) {
            next = static_cast<uint8_t>(next - n);
        }
        write_u8(rdram, f + fl::template_index, next);
    }
}

// The quads of the visible flakes between the depth limits, in view space.
RECOMP_FUNC void snow_vertices(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("snow_vertices", game::vram::snow_vertices);
    namespace cam = game::records::camera;
    const uint32_t camera = read_u32(rdram, wd::camera);
    // The camera position is converted to 16.16 fixed point, the format of the flakes, so that the
    // two can be subtracted and masked as integers.
    const int32_t c[3] = {do_trunc_w_s(read_f32(rdram, camera + cam::x) * 65536.0f),
                          do_trunc_w_s(read_f32(rdram, camera + cam::y) * 65536.0f),
                          do_trunc_w_s(read_f32(rdram, camera + cam::z) * 65536.0f)};
    write_s32(rdram, wd::snow_vertex_count, 0);
    // A local copy advances while the global cursor keeps the buffer's start, which snow_render
    // needs for its vertex addresses.
    uint32_t out = read_u32(rdram, wd::snow_vertex_cursor);
    const uint32_t pool = read_u32(rdram, wd::snow_flakes);
    const uint32_t matrix = read_u32(rdram, wd::camera_matrix);
    const int32_t near = read_s16(rdram, wd::near_limit), far = read_s32(rdram, wd::draw_far);
    const int32_t hw = read_s16(rdram, wd::snow_state + ss::half_width);
    const int32_t hh = read_s16(rdram, wd::snow_state + ss::half_height);
    // The transform takes addresses in the game's memory, so the vector needs 12 bytes there and
    // cannot be a C++ local.
    const recomp::StackFrame frame(ctx, 12);
    const uint32_t rel = frame.address();
    const int32_t visible = read_s32(rdram, wd::visible_flakes);
    for (int32_t i = 0; i < visible; ++i) {
        const uint32_t f = pool + fl::size * static_cast<uint32_t>(i);
        for (uint32_t axis = 0; axis < 3; ++axis) {
            const int32_t offset = read_s32(rdram, wd::snow_state + ss::box_offset + 4 * axis);
            // Wrapping the distance to the camera makes the box follow it without moving any
            // flake. In whole units, with a box of 256 and an offset of -128, a flake at 10 and a
            // camera at 20 give -10, wrapped to 246, then 118.
            const int32_t r = add32(sub32(read_s32(rdram, f + 4 * axis), c[axis]) & box_mask(rdram, axis), offset);
            recomp::write_f32(rdram, rel + 4 * axis, static_cast<float>(r) * from_fixed);
        }
        // The vector is already relative to the camera, and it is transformed in place, so the
        // reads below get view-space values.
        call(mtxf_transform_dir, rdram, ctx, matrix, rel, rel);
        const auto z = static_cast<int16_t>(do_trunc_w_s(read_f32(rdram, rel + 8)));
        // Both limits are exclusive. A rejected flake advances neither `out` nor the count, so the
        // kept quads lie without gaps.
        if (!(z < near && z > far)) {
            continue;
        }
        const auto x = static_cast<int16_t>(do_trunc_w_s(read_f32(rdram, rel)));
        const auto y = static_cast<int16_t>(do_trunc_w_s(read_f32(rdram, rel + 4)));
        // The size is added after the transform, so each quad faces the viewer. The corner order
        // is the one build_triangles numbers its vertices by.
        const int32_t corners[4][2] = {{x - hw, y + hh}, {x + hw, y + hh}, {x + hw, y - hh}, {x - hw, y - hh}};
        for (const auto& [vx, vy] : corners) {
            write_s16(rdram, out + vtx::x, static_cast<int16_t>(vx));
            write_s16(rdram, out + vtx::y, static_cast<int16_t>(vy));
            write_s16(rdram, out + vtx::z, z);
            out += vtx::size;
        }
        write_s32(rdram, wd::snow_vertex_count, read_s32(rdram, wd::snow_vertex_count) + 4);
    }
}

// The snow's draw commands: the projection only (the quads are in view space), the
// texture, then one vertex load and triangle list per batch.
RECOMP_FUNC void snow_render(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("snow_render", game::vram::snow_render);
    const uint32_t texture = read_u32(rdram, wd::snow_state + ss::texture);
    if (texture == 0) {
        return;
    }
    // One quad per batch. These are stored before the early return below, so later calls of
    // build_triangles see them even when nothing was drawn.
    write_s32(rdram, wd::batch_vertices, 4);
    write_s32(rdram, wd::batch_triangles, 2);
    const int32_t total = read_s32(rdram, wd::snow_vertex_count);
    if (total < 4) {
        return;
    }
    append(rdram, wd::gfx, 0x01000040, physical(call<uint32_t>(get_projection_matrix_s16, rdram, ctx)));
    append(rdram, wd::gfx, 0xBC00000A, 0);
    call(material_set_no_tex_offset, rdram, ctx, wd::gfx, texture, 2);
    const uint32_t vertices = read_u32(rdram, wd::snow_vertex_cursor);
    const uint32_t triangles = physical(read_u32(rdram, wd::snow_triangles));
    const auto emit = [&](int32_t i, int32_t k, int32_t m) {
        const uint32_t a = physical(vertices + vtx::size * static_cast<uint32_t>(i));
        const auto kk = static_cast<uint32_t>(k), mm = static_cast<uint32_t>(m);
        // The vertex count less one goes in a 5-bit field, so a batch holds at most 32, and the
        // length is in the low half. For 4 vertices at an address with bits 1 and 2 clear, the
        // word is 0x04180050.
        append(rdram, wd::gfx, 0x04000000u | (((a & 6) | (((kk - 1) & 0x1F) << 3)) << 16) | ((kk * 18 + 8) & 0xFFFE),
               a);
        // Each batch uses the same triangle list from its start, because the vertex numbers count
        // from the batch's first vertex. The count less one has 4 bits, at most 16 triangles; for
        // 2 the word is 0x05110020.
        append(rdram, wd::gfx, 0x05000000u | (((mm - 1) & 0xF) << 20) | 0x10000u | ((mm * 16) & 0xFFF0), triangles);
    };
    const int32_t n = read_s32(rdram, wd::batch_vertices);
    const int32_t m = read_s32(rdram, wd::batch_triangles);
    int32_t i = 0;
    if (n < total) {
        // The strict comparison always leaves one batch for the call after the loop, so that one
        // is never empty. With 12 vertices the loop emits those at 0 and 4, and the last call
        // those at 8.
        do {
            emit(i, n, m);
            i += n;
        } while (i + n < total);
    }
    // Two triangles for every four vertices, so the triangle count is half of the vertices left.
    emit(i, total - i, (total - i) >> 1);
}
