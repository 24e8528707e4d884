// Object shadows and water ripples: once per pass the generator lays each taking
// object's square onto the track or the water under it and writes the pieces as
// display-list vertices and triangles into a ground-effect buffer set, batch by
// batch; the object's record names its batch range. Drawing appends those batches
// straight from the buffers when the object is drawn.
//
// Kind 1 effects are built once at track set-up (sets 2 and 3), kind 2 effects every
// frame (sets 0 and 1), one set per frame half so the previous frame's display list
// may still read the other. A set holds 400 batch entries with the terminator, 800
// triangles and 2,000 vertices: an object's polygons stop where the next one would not
// fit, and the terminator is always written. Game thread only.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ground_effect_internal.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::data;
using game::ground::Polygon;
using game::ground::State;
namespace obj = game::records::object;
namespace hdr = game::records::object_header;
namespace shadow_rec = game::records::object_shadow;
namespace ripple_rec = game::records::object_water_effect;
namespace shading = game::records::object_shading;
namespace texh = game::records::texture_header;
namespace racer = game::records::racer_data;
namespace vtx = game::records::vertex;
namespace tri = game::records::triangle;
namespace seg = game::records::level_segment;

constexpr int16_t behaviour_racer = 1;
constexpr int16_t behaviour_weapon = 5;
constexpr uint32_t batch_entry_size = 8; // GroundEffectBatch: texture, first triangle, first vertex
// The limit is compared with the count after the polygon is added, so a batch may hold exactly 23
// vertices: 19 + 4 still fits, while 20 + 4 opens a new one.
constexpr int32_t batch_vertex_limit = 23;
constexpr uint32_t cheat_big_racers = 0x10, cheat_small_racers = 0x20;
constexpr float set_up_ripple_reach = 768.0f;
constexpr uint32_t render_flags_opaque = 10, render_flags_faded = 14;

int32_t truncate(float v) { return do_trunc_w_s(v); }
uint32_t word(const uint8_t* rdram, uint32_t address) { return recomp::read_u32(rdram, address); }
int32_t s32(const uint8_t* rdram, uint32_t address) { return recomp::read_s32(rdram, address); }

// Makes set `set` current and records it.
void select_set(uint8_t* rdram, int32_t set) {
    // The mask keeps the table offset within four pointers of 4 bytes each: set 3 reads at offset
    // 12. The batch, triangle and vertex counts are left alone, so a draw can select a set without
    // disturbing what was built.
    const uint32_t i = 4 * static_cast<uint32_t>(set & 3);
    recomp::write_s32(rdram, ground_set, set);
    recomp::write_u32(rdram, ground_triangles, word(rdram, ground_triangle_buffers + i));
    recomp::write_u32(rdram, ground_vertices, word(rdram, ground_vertex_buffers + i));
    recomp::write_u32(rdram, ground_batches, word(rdram, ground_batch_lists + i));
}

// Works on whichever set select_set last made current and checks no range. An index equal to the
// batch count is legal: that is the terminator's place.
uint32_t batch_entry(const uint8_t* rdram, int32_t index) {
    return word(rdram, ground_batches) + batch_entry_size * static_cast<uint32_t>(index);
}

// A racer driven by a player, or a weapon: those keep their per-frame effect in
// split screen.
bool kept_in_split_screen(const uint8_t* rdram, uint32_t object) {
    const int16_t behaviour = recomp::read_s16(rdram, object + obj::behaviour_id);
    if (behaviour == behaviour_weapon) {
        return true;
    }
    // The behaviour data is read as a racer's record only once the behaviour id has matched. A
    // player index of -1 marks a racer that no player drives.
    return behaviour == behaviour_racer &&
           recomp::read_s16(rdram, word(rdram, object + obj::behaviour_data) + racer::player_index) != -1;
}

enum class Reach { Generate, TooFar };

// The distance test: inside the far distance the effect is made, faded between the
// fade and the far distance.
Reach distance_test(uint8_t* rdram, uint32_t header, float d) {
    // The fade is written only in the outer band, so the caller must store 1 first or the previous
    // object's fade would remain. With fade 600, far 1000 and d 900 it is (1000 - 900) / 400 =
    // 0.25. Equal distances cannot divide by zero, because no d passes both tests then.
    const int32_t far_distance = recomp::read_s16(rdram, header + hdr::far_distance);
    const int32_t fade_distance = recomp::read_s16(rdram, header + hdr::fade_distance);
    // A distance equal to the far distance is already too far, and so is one that is not a number,
    // since the comparison inside the negation is then false.
    if (!(static_cast<float>(far_distance) > d)) {
        return Reach::TooFar;
    }
    if (static_cast<float>(fade_distance) < d) {
        recomp::write_f32(rdram, ground_distance_fade,
                          (static_cast<float>(far_distance) - d) / static_cast<float>(far_distance - fade_distance));
    }
    return Reach::Generate;
}

// Stands in for shadow_generate when the distance or split-screen rule rejects a shadow. The
// generator would otherwise set the brightness of an object that has shading.
void shading_fallback(uint8_t* rdram, recomp_context* ctx, uint32_t object) {
    if (word(rdram, object + obj::shading) != 0) {
        recomp::call(func_8002DE30, rdram, ctx, object);
    }
}

// The point a polygon's corner k names, with its height.
struct Point {
    float x, y, z;
};
// The mask bit for corner k tells which of two pools the corner byte indexes. For an edge point
// the byte packs row and place: 2 * edge_cache_capacity + 3 means row 2, entry 3. With the bit
// clear it is a plain index into the inner points.
Point corner_point(const State& s, const Polygon& p, int32_t k) {
    const uint8_t c = p.corners[static_cast<size_t>(k)];
    if ((p.mask & (1u << k)) != 0) {
        const auto& e = s.edges[c / game::ground::edge_cache_capacity][c % game::ground::edge_cache_capacity];
        return {e.x, e.y, e.z};
    }
    const auto& v = s.inner[c];
    return {v.x, v.y, v.z};
}

// Appends one batch's material, vertex load and triangle command.
void draw_batches(uint8_t* rdram, recomp_context* ctx, int32_t first, int32_t end, uint32_t render_flags) {
    // The set must have been selected by the caller, because both the batch list and these two
    // bases come from the current pointers.
    const uint32_t vertices = word(rdram, ground_vertices), triangles = word(rdram, ground_triangles);
    for (int32_t b = first; b < end; ++b) {
        const uint32_t entry = batch_entry(rdram, b), next = entry + batch_entry_size;
        const int32_t first_triangle = recomp::read_s16(rdram, entry + 4);
        const int32_t first_vertex = recomp::read_s16(rdram, entry + 6);
        // A batch stores only where it starts, and its length is the distance to the next entry's
        // start. Entries whose first triangles are 0, 5 and 9 describe batches of 5 and 4
        // triangles. The entry at end is therefore read as well, which is why the last batch needs
        // the terminator behind it.
        const int32_t nt = recomp::read_s16(rdram, next + 4) - first_triangle;
        const int32_t nv = recomp::read_s16(rdram, next + 6) - first_vertex;
        // The material goes first, then the vertices, then the triangles, whose corner numbers
        // refer to the vertices just loaded.
        recomp::call(material_set_no_tex_offset, rdram, ctx, scene_display_list, word(rdram, entry), render_flags);
        game::gfx::append_vertex_load(rdram, scene_display_list,
                                      vertices + vtx::size * static_cast<uint32_t>(first_vertex),
                                      static_cast<uint32_t>(nv));
        game::gfx::append_triangles(rdram, scene_display_list,
                                    triangles + tri::size * static_cast<uint32_t>(first_triangle),
                                    static_cast<uint32_t>(nt), true);
    }
}

} // namespace

// (shadow pass, ripple pass, advance): rebuilds the effects of these kinds (1 set-up,
// 2 per frame) into the set of the frame half; advance moves ripple animations on.
RECOMP_FUNC void shadow_update(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("shadow_update", game::vram::shadow_update);
    const int32_t shadow_pass = arg<int32_t>(ctx, 0);
    const int32_t ripple_pass = arg<int32_t>(ctx, 1);
    const int32_t advance = arg<int32_t>(ctx, 2);
    // The shadow pass alone picks the set, while watereffect_render picks it by the ripple's own
    // kind, so both passes must name the same kind for a ripple's range to be found. Frame half 1
    // gives set 3 for kind 1 and set 1 for kind 2.
    select_set(rdram, s32(rdram, ground_frame_half) + (shadow_pass == 1 ? 2 : 0));
    // Zeroing the counts is what discards the set's former contents. The buffers themselves are
    // not cleared, and any batch range still held from an earlier build of this set loses its
    // meaning.
    recomp::write_s32(rdram, ground_batch_count, 0);
    recomp::write_s32(rdram, ground_triangle_count, 0);
    recomp::write_s32(rdram, ground_vertex_count, 0);
    const int32_t layout = recomp::call<int32_t>(cam_get_viewport_layout, rdram, ctx);
    const bool split_screen = layout >= 1 && layout <= 3;
    int32_t first = 0, count = 0;
    uint32_t list = 0;
    {
        // The callee writes its two results through game addresses, so they need room on the game
        // stack. Both are copied out before the scope ends and the frame goes.
        const recomp::StackFrame frame(ctx, 8);
        list = recomp::call<uint32_t>(objGetObjList, rdram, ctx, frame.address(0), frame.address(4));
        first = recomp::read_s32(rdram, frame.address(0));
        count = recomp::read_s32(rdram, frame.address(4));
    }
    // count serves as the end index, not as a length from first: first 3 and count 10 visit seven
    // objects, 3 to 9.
    for (int32_t i = first; i < count; ++i) {
        const uint32_t object = word(rdram, list + 4 * static_cast<uint32_t>(i));
        const uint16_t flags = recomp::read_u16(rdram, object + obj::flags);
        if ((flags & obj::flag_particle) != 0) {
            continue;
        }
        const uint32_t header = word(rdram, object + obj::header);
        const int16_t shadow_kind = recomp::read_s16(rdram, header + hdr::shadow_kind);
        const int16_t ripple_kind = recomp::read_s16(rdram, header + hdr::ripple_kind);
        uint32_t shadow = word(rdram, object + obj::shadow);
        // Decided before the hidden flag clears the pointer, so a hidden object's range is still
        // reset to -1. Otherwise shadow_render could draw batches by a range from an earlier
        // build.
        const bool shadow_taken =
            shadow != 0 && recomp::read_f32(rdram, shadow + shadow_rec::scale) > 0.0f && shadow_kind == shadow_pass;
        if (shadow_taken) {
            recomp::write_s16(rdram, shadow + shadow_rec::first_batch, -1);
        }
        // Hiding drops only the shadow. The ripple of a hidden object still goes through the steps
        // below.
        if ((flags & obj::flag_hidden) != 0) {
            shadow = 0;
        }
        const uint32_t ripple = word(rdram, object + obj::water_effect);
        float d = 0.0f;
        // Only per-frame effects need the distance. For set-up effects d stays 0, which passes the
        // distance test with any positive far distance, and the fade stays 1 unless the fade
        // distance is negative.
        if ((shadow != 0 && shadow_kind == 2) || (ripple != 0 && ripple_kind == 2)) {
            d = recomp::call<float>(
                get_distance_to_active_camera, rdram, ctx, recomp::read_f32(rdram, object + obj::x_position),
                recomp::read_f32(rdram, object + obj::y_position), recomp::read_f32(rdram, object + obj::z_position));
        }
        // Under this rule the distance test is not run at all: a kept object has no far limit and
        // its fade stays 1. The value comes from the shadow's kind and also governs the ripple
        // branch below.
        const bool split_rule = shadow_kind == 2 && split_screen;
        if (shadow != 0 && shadow_taken) {
            recomp::write_f32(rdram, ground_distance_fade, 1.0f);
            recomp::write_s16(rdram, shadow + shadow_rec::first_batch, -1);
            const bool generate =
                split_rule ? kept_in_split_screen(rdram, object) : distance_test(rdram, header, d) == Reach::Generate;
            if (generate) {
                recomp::call(shadow_generate, rdram, ctx, object, 0);
            } else {
                shading_fallback(rdram, ctx, object);
            }
        }
        // A ripple that is not generated keeps the -1 written here, and watereffect_render then
        // returns at once. Unlike the shadow branch, this one has no shading to fall back on.
        if (ripple != 0 && recomp::read_f32(rdram, ripple + ripple_rec::scale) > 0.0f && ripple_kind == ripple_pass) {
            recomp::write_s16(rdram, ripple + ripple_rec::first_batch, -1);
            recomp::write_f32(rdram, ground_distance_fade, 1.0f);
            const uint32_t texture = word(rdram, ripple + ripple_rec::texture);
            // The animation moves before the distance test, so a ripple out of reach keeps its
            // pace. With advance 0 the set is rebuilt showing the same frame.
            if (texture != 0 && advance != 0) {
                const int32_t frames = recomp::read_u16(rdram, texture + texh::frames);
                // A texture claiming no frames would never wrap: it is left still.
                if (frames != 256 && frames > 0) {
                    int32_t position = recomp::read_s16(rdram, ripple + ripple_rec::animation) +
                                       recomp::read_s16(rdram, ripple + ripple_rec::speed);
                    // A loop, because one step may be longer than the whole animation. With frames
                    // 1024, position 1000 and speed 100 the sum 1100 wraps to 76. A position equal
                    // to frames is kept, and a negative one is not wrapped.
                    while (position > frames) {
                        position -= frames;
                    }
                    recomp::write_s16(rdram, ripple + ripple_rec::animation, static_cast<int16_t>(position));
                }
            }
            const bool generate =
                split_rule ? kept_in_split_screen(rdram, object) : distance_test(rdram, header, d) == Reach::Generate;
            if (generate) {
                recomp::call(shadow_generate, rdram, ctx, object, 1);
            }
        }
    }
    // The totals close the last batch, since its length is read from the entry after it. With no
    // batches at all, entry 0 becomes the terminator and holds zero for both starts. Its texture
    // word is not written.
    const uint32_t terminator = batch_entry(rdram, s32(rdram, ground_batch_count));
    recomp::write_s16(rdram, terminator + 4, static_cast<int16_t>(s32(rdram, ground_triangle_count)));
    recomp::write_s16(rdram, terminator + 6, static_cast<int16_t>(s32(rdram, ground_vertex_count)));
}

// (object, is ripple): projects the object's shadow or ripple and appends its batches
// to the current set; its record takes the batch range.
RECOMP_FUNC void shadow_generate(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("shadow_generate", game::vram::shadow_generate);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const bool is_ripple = arg<int32_t>(ctx, 1) != 0;
    const uint32_t header = word(rdram, object + obj::header);
    const float x = recomp::read_f32(rdram, object + obj::x_position);
    const float z = recomp::read_f32(rdram, object + obj::z_position);
    // The height is truncated toward zero before the header's bounds are added: -10.7 becomes -10,
    // and a lower bound of -40 then gives -50.
    const int32_t y0 = truncate(recomp::read_f32(rdram, object + obj::y_position));
    const bool racer_object = recomp::read_s16(rdram, object + obj::behaviour_id) == behaviour_racer;
    float size = 1.0f;
    if (racer_object) {
        const uint32_t cheats = recomp::call<uint32_t>(get_filtered_cheats, rdram, ctx);
        // The big-racer cheat wins when both are set. The factor scales the racer's shadow and its
        // ripple alike.
        if ((cheats & cheat_big_racers) != 0) {
            size = recomp::read_f32(rdram, ground_size_big);
        } else if ((cheats & cheat_small_racers) != 0) {
            size = recomp::read_f32(rdram, ground_size_small);
        }
    }
    // This state carries the object's settings to the later steps: func_8002F440 takes no
    // arguments and reads the object, texture, lift, half size and fade from here. They must all
    // be set before the polygons are written.
    State& s = game::ground::state();
    s.object = object;
    s.lift = 2.0f;
    s.ground_height = -32768;
    uint32_t record = 0;
    uint32_t first_field = 0, end_field = 0;
    if (!is_ripple) {
        record = word(rdram, object + obj::shadow);
        first_field = record + shadow_rec::first_batch;
        end_field = record + shadow_rec::end_batch;
        recomp::write_s16(rdram, first_field, static_cast<int16_t>(s32(rdram, ground_batch_count)));
        s.texture = word(rdram, record + shadow_rec::texture);
        const int16_t below = recomp::read_s16(rdram, header + hdr::shadow_below);
        s.window_high = static_cast<int16_t>(y0 + recomp::read_s16(rdram, header + hdr::shadow_above));
        s.window_low = static_cast<int16_t>(y0 + below);
        if (!racer_object) {
            // Beyond the first 512 units of the sort key's magnitude the lift grows, up to a limit
            // at 1536. A key of -1000 gives t = 488, and anything within 512 keeps the plain lift
            // of 2.
            const double away = std::fabs(static_cast<double>(recomp::read_f32(rdram, object + obj::sort_key))) - 512.0;
            const float t = std::clamp(static_cast<float>(away), 0.0f, 1024.0f);
            s.lift = 2.0f + t * recomp::read_f32(rdram, ground_lift_per_distance);
        }
        const float scale = recomp::read_f32(rdram, record + shadow_rec::scale) * size;
        // A scale of 1.5 gives a half size of 15 and an area of 15 * 4 * 15 = 900, the full 30 by
        // 30 square.
        s.half_x = s.half_z = 10.0f * scale;
        s.area = (s.half_x * 4.0f) * s.half_z;
        // The fade begins at an eighth of the depth below the object and is complete at the full
        // depth. With below = -200 it starts at 25 and spans 175, so it ends at 200.
        s.fade_start = std::fabs(static_cast<float>(below) * 0.125f);
        s.fade_span = 7.0f * s.fade_start;
    } else {
        record = word(rdram, object + obj::water_effect);
        first_field = record + ripple_rec::first_batch;
        end_field = record + ripple_rec::end_batch;
        recomp::write_s16(rdram, first_field, static_cast<int16_t>(s32(rdram, ground_batch_count)));
        s.texture =
            recomp::call<uint32_t>(set_animated_texture_header, rdram, ctx, word(rdram, record + ripple_rec::texture),
                                   mips::mul32(recomp::read_s16(rdram, record + ripple_rec::animation), 256));
        s.window_high = static_cast<int16_t>(y0 + recomp::read_s16(rdram, header + hdr::ripple_above));
        s.window_low = static_cast<int16_t>(y0 + recomp::read_s16(rdram, header + hdr::ripple_below));
        // The ripple keeps the lift of 2 only when wave segments exist and the viewport layout is
        // 1 or more. Otherwise it lies exactly at the height that was found.
        if (!(s32(rdram, wave_segment_count) != 0 && recomp::call<int32_t>(cam_get_viewport_layout, rdram, ctx) >= 1)) {
            s.lift = 0.0f;
        }
        const float scale = recomp::read_f32(rdram, record + ripple_rec::scale) * size;
        s.half_x = s.half_z = 10.0f * scale;
        // A negative start switches off both the fade by height and the texture scaling by height
        // in func_8002F440, which test for a value above zero.
        s.fade_start = -1.0f;
    }
    // The state outlives the call, so what the previous object left in it has to go before the
    // segments are walked.
    s.clear_pieces();
    s.last_class = -1;
    s.uniform_class = -1;
    if (is_ripple) {
        s.wave_plane_count = 0;
    }
    const int32_t x1 = truncate(x - s.half_x), z1 = truncate(z - s.half_z);
    const int32_t x2 = truncate(x + s.half_x), z2 = truncate(z + s.half_z);
    {
        // Room for every segment a level can have.
        const recomp::StackFrame frame(ctx, 4 * static_cast<uint32_t>(level_max_segments));
        const uint32_t list = frame.address();
        // The callee fills the list with segment numbers for the box, given as its low corner and
        // then its high corner. The clamp keeps a negative or oversized result from walking past
        // the frame.
        const int32_t found = std::clamp(recomp::call<int32_t>(get_inside_segment_count_xyz, rdram, ctx, list, x1,
                                                               static_cast<int32_t>(s.window_low), z1, x2,
                                                               static_cast<int32_t>(s.window_high), z2),
                                         0, level_max_segments);
        const uint32_t model = game::track::current_model(rdram);
        for (int32_t i = 0; i < found; ++i) {
            const int32_t index = recomp::read_s32(rdram, list + 4 * static_cast<uint32_t>(i));
            if (index < 0) {
                continue;
            }
            const uint32_t segment = game::track::segment_at(rdram, model, index);
            if (is_ripple && recomp::read_u8(rdram, segment + seg::water_waves) != 0 &&
                s32(rdram, wave_segment_count) != 0) {
                recomp::call(func_8002EEEC, rdram, ctx, index);
            } else {
                // Shadows always take this path, even over segments with waves. Ripples take it
                // too, unless the segment has waves and wave segments exist at present.
                const uint32_t mask = recomp::call<uint32_t>(compute_grid_overlap_mask, rdram, ctx,
                                                             game::track::box_at(rdram, model, index), x1, z1, x2, z2);
                recomp::call(func_8002E904, rdram, ctx, segment, mask, is_ripple ? 1 : 0);
            }
        }
    }
    // With no polygons the object's brightness stays as it was and no batch is written.
    if (s.polygon_count > 0) {
        if (!is_ripple) {
            if (const uint32_t shade = word(rdram, object + obj::shading); shade != 0) {
                recomp::write_f32(rdram, shade + shading::brightness, recomp::call<float>(func_8002FA64, rdram, ctx));
            }
        }
        recomp::call(func_8002F2AC, rdram, ctx);
        recomp::call(func_8002F440, rdram, ctx);
    }
    // Written even when nothing was found. End then equals first, an empty range that draws
    // nothing but is not the -1 that makes the draw functions return early.
    recomp::write_s16(rdram, end_field, static_cast<int16_t>(s32(rdram, ground_batch_count)));
}

// (): writes the current object's polygons as textured vertices and triangles into
// the current set, opening a batch wherever the next polygon would take one past 23
// vertices.
RECOMP_FUNC void func_8002F440(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8002F440", game::vram::func_8002F440);
    const State& s = game::ground::state();
    const int16_t yaw = recomp::read_s16(rdram, s.object + obj::trans);
    const float sn = recomp::call<float>(sins_f, rdram, ctx, static_cast<int32_t>(yaw));
    const float cs = recomp::call<float>(coss_f, rdram, ctx, static_cast<int32_t>(yaw));
    // The object's own position maps to (w, w), the middle of the texture, and both axes use the
    // width. For width 32, w is 512. With half size 16 and a ground_uv_scale of 1, the scale is 32
    // per unit, so the square's sides land on 0 and 1024.
    const float w = static_cast<float>(recomp::read_u8(rdram, s.texture + texh::width) * 16);
    float uv_scale = (w / s.half_x) * recomp::read_f32(rdram, ground_uv_scale);
    const float ox = recomp::read_f32(rdram, s.object + obj::x_position);
    const float oy = recomp::read_f32(rdram, s.object + obj::y_position);
    const float oz = recomp::read_f32(rdram, s.object + obj::z_position);
    int32_t alpha = 255;
    if (s.fade_start > 0.0f) {
        const float h = oy - static_cast<float>(s.ground_height);
        if (h > s.fade_start) {
            // With start 25, span 175 and a height of 112.5, the loss is 87.5 * 255 / 175 = 127.5,
            // truncated to 127, which leaves 128. The lower bound of 0 matters beyond the end of
            // the span, where the loss exceeds 255.
            alpha = std::max(0, 255 - truncate(((h - s.fade_start) * 255.0f) / s.fade_span));
        }
        if (h > 0.0f) {
            // With a positive factor the texture coordinates run faster over the same polygons as
            // the object rises, so the image on the ground gets smaller.
            uv_scale = uv_scale * (h * recomp::read_f32(rdram, ground_uv_per_height) + 1.0f);
        }
    }
    alpha = truncate(static_cast<float>(alpha) * recomp::read_f32(rdram, ground_distance_fade));
    const uint32_t vertices = word(rdram, ground_vertices), triangles = word(rdram, ground_triangles);
    int32_t batches = s32(rdram, ground_batch_count);
    int32_t triangle_count = s32(rdram, ground_triangle_count);
    int32_t vertex_count = s32(rdram, ground_vertex_count);
    // Starting above the limit forces the first polygon to open a batch, so an object never adds
    // to the batch of the one before it, which may have another texture.
    int32_t batch_vertices = 25;
    for (int32_t i = 0; i < s.polygon_count; ++i) {
        const Polygon& p = s.polygons[static_cast<size_t>(i)];
        const int32_t n = p.n;
        // Opening also needs a list entry to spare. With a capacity of 400 the last batch that can
        // open is entry 398, and entry 399 stays free for the terminator.
        const bool opens = batch_vertices + n > batch_vertex_limit;
        // Room for this polygon, its batch entry and the terminator after it.
        if (vertex_count + n > ground_vertex_capacity || triangle_count + (n - 2) > ground_triangle_capacity ||
            (opens && batches + 1 >= ground_batch_capacity)) {
            // Nothing of this polygon has been written yet, so the counts describe whole polygons
            // only and the set stays drawable.
            break;
        }
        if (opens) {
            const uint32_t entry = batch_entry(rdram, batches++);
            recomp::write_u32(rdram, entry, s.texture);
            // Both starts count from the beginning of the set, while the corner numbers written
            // into the triangles below count from the beginning of the batch.
            recomp::write_s16(rdram, entry + 4, static_cast<int16_t>(triangle_count));
            recomp::write_s16(rdram, entry + 6, static_cast<int16_t>(vertex_count));
            batch_vertices = 0;
        }
        int32_t u[game::ground::max_corners], v[game::ground::max_corners];
        for (int32_t k = 0; k < n; ++k) {
            const Point pt = corner_point(s, p, k);
            const uint32_t at = vertices + vtx::size * static_cast<uint32_t>(vertex_count++);
            recomp::write_s16(rdram, at + vtx::x, static_cast<int16_t>(truncate(pt.x)));
            // The lift is added only here, so the points kept in the state stay at ground height.
            // Where it is not zero, it holds the effect out of the plane it was cut from.
            recomp::write_s16(rdram, at + vtx::y, static_cast<int16_t>(truncate(pt.y + s.lift)));
            recomp::write_s16(rdram, at + vtx::z, static_cast<int16_t>(truncate(pt.z)));
            recomp::write_u8(rdram, at + vtx::red, 255);
            recomp::write_u8(rdram, at + vtx::green, 255);
            recomp::write_u8(rdram, at + vtx::blue, 255);
            recomp::write_u8(rdram, at + vtx::alpha, static_cast<uint8_t>(alpha));
            const float dx = pt.x - ox, dz = pt.z - oz;
            // The offset from the object is turned by its yaw, so the image turns with it while
            // the polygons stay where the ground is. At yaw 0 this is just dx * uv_scale + w.
            u[k] = truncate((dx * cs - dz * sn) * uv_scale + w);
            v[k] = truncate((dx * sn + dz * cs) * uv_scale + w);
        }
        // The polygon becomes a fan around its first corner, which relies on it being convex. Five
        // corners give three triangles; with 8 vertices already in the batch they are (9, 10, 8),
        // (10, 11, 8) and (11, 12, 8).
        for (int32_t k = 1; k <= n - 2; ++k) {
            const uint32_t at = triangles + tri::size * static_cast<uint32_t>(triangle_count++);
            recomp::write_u8(rdram, at + tri::flags, tri::double_sided);
            recomp::write_u8(rdram, at + 1, static_cast<uint8_t>(batch_vertices + k));
            recomp::write_u8(rdram, at + 2, static_cast<uint8_t>(batch_vertices + k + 1));
            recomp::write_u8(rdram, at + 3, static_cast<uint8_t>(batch_vertices));
            // The pairs must follow the order of the three corner numbers above: k, k + 1, then
            // the first corner.
            const int32_t uv[6] = {u[k], v[k], u[k + 1], v[k + 1], u[0], v[0]};
            for (uint32_t c = 0; c < 6; ++c) {
                recomp::write_s16(rdram, at + 4 + 2 * c, static_cast<int16_t>(uv[c]));
            }
        }
        // Raised only after the triangles are written, since they use the old value as the number
        // of the polygon's first vertex.
        batch_vertices += n;
    }
    // shadow_generate reads the batch count straight after this call as the end of the object's
    // range, and the next object continues from all three counts.
    recomp::write_s32(rdram, ground_batch_count, batches);
    recomp::write_s32(rdram, ground_triangle_count, triangle_count);
    recomp::write_s32(rdram, ground_vertex_count, vertex_count);
}

// (object, shadow): appends the shadow's batches, faded by the object's opacity and
// the alpha the generator gave its vertices, then restores opaque white.
RECOMP_FUNC void shadow_render(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("shadow_render", game::vram::shadow_render);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t shadow = arg<uint32_t>(ctx, 1);
    const int16_t kind = recomp::read_s16(rdram, word(rdram, object + obj::header) + hdr::shadow_kind);
    const int32_t first = recomp::read_s16(rdram, shadow + shadow_rec::first_batch);
    if (kind == 0 || first == -1 || s32(rdram, ground_draw_suppressed) != 0) {
        return;
    }
    // This must be the same choice of set that shadow_update made, because the record stores batch
    // numbers without saying which set they belong to.
    select_set(rdram, s32(rdram, ground_frame_half) + (kind == 1 ? 2 : 0));
    // func_8002F440 gives every vertex of an object the same alpha, so the first one speaks for
    // all. For an empty range the entry read is the one that follows, and the draw loop then runs
    // zero times.
    const int32_t first_vertex = recomp::read_s16(rdram, batch_entry(rdram, first) + 6);
    const uint32_t alpha = recomp::read_u8(rdram, word(rdram, ground_vertices) +
                                                      vtx::size * static_cast<uint32_t>(first_vertex) + vtx::alpha);
    const uint32_t opacity = recomp::read_u8(rdram, object + obj::opacity);
    uint32_t render_flags = render_flags_opaque;
    if (alpha != 0 && opacity != 0) {
        // The bitwise test equals 0xFF only if both values are 255. With opacity 255 and alpha 128
        // the product shifted down is 127, which becomes the primitive alpha.
        if ((opacity & alpha) != 0xFF) {
            game::gfx::append(rdram, scene_display_list, 0xFA000000u, 0xFFFFFF00u | ((opacity * alpha) >> 8));
            render_flags = render_flags_faded;
        }
        draw_batches(rdram, ctx, first, recomp::read_s16(rdram, shadow + shadow_rec::end_batch), render_flags);
    }
    game::gfx::append(rdram, scene_display_list, 0xFA000000u, 0xFFFFFFFFu);
}

// (object, ripple): appends the ripple's batches; a set-up ripple only within 768
// units of the camera.
RECOMP_FUNC void watereffect_render(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("watereffect_render", game::vram::watereffect_render);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t ripple = arg<uint32_t>(ctx, 1);
    const int16_t kind = recomp::read_s16(rdram, word(rdram, object + obj::header) + hdr::ripple_kind);
    const int32_t first = recomp::read_s16(rdram, ripple + ripple_rec::first_batch);
    if (kind == 0 || first == -1 || s32(rdram, ground_draw_suppressed) != 0) {
        return;
    }
    select_set(rdram, s32(rdram, ground_frame_half) + (kind == 1 ? 2 : 0));
    // A set-up ripple was built with a distance of 0, so its reach has to be tested at draw time.
    // A per-frame ripple outside split screen had its test when it was built. Exactly 768 is still
    // drawn.
    if (kind == 1 && recomp::call<float>(get_distance_to_active_camera, rdram, ctx,
                                         recomp::read_f32(rdram, object + obj::x_position),
                                         recomp::read_f32(rdram, object + obj::y_position),
                                         recomp::read_f32(rdram, object + obj::z_position)) > set_up_ripple_reach) {
        return;
    }
    // Opaque flags are used whatever the object's opacity, and no primitive colour is set here.
    draw_batches(rdram, ctx, first, recomp::read_s16(rdram, ripple + ripple_rec::end_batch), render_flags_opaque);
}
