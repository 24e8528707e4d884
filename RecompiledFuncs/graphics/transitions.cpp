// Screen transitions: one at a time covers or uncovers the finished frame (a fade, three
// barn doors, an iris, a wave wipe, or a colour change of a covered screen). A
// descriptor in the caller's data starts it; the main loop advances it once a frame and
// draws it over the frame. The shapes' vertex and triangle buffers exist twice: the
// update writes the one the co-processor is not reading, and every allocation happens
// at the start. The shape tables, the two display lists and the ortho heights and the
// iris's edge ratio are the game's data, read in place.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

#include "screen_internal.h"
#include "view_internal.h"

using namespace game::data;
using namespace game::screen;
using game::gfx::append;
using game::gfx::physical;
using recomp::arg;
using recomp::params;
using recomp::read_f32;
using recomp::read_s16;
using recomp::read_s32;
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

namespace vx = game::records::vertex;
namespace tri = game::records::triangle;

namespace {

// TransitionDescriptor.
namespace desc {
// The low six bits index the kinds table and the top two are flags, so 0x83 is an opening iris
// (row 3) and 0x41 is a closing horizontal barn door with the auto-reverse flag set.
constexpr uint32_t kind = 0; // bits 0-5 kind, bit 6 auto-reverse, bit 7 opening
// First of three colour bytes; transition_begin reads red, green and blue from offsets 1 to 3.
constexpr uint32_t red = 1;
constexpr uint32_t duration = 4; // u16 frames
constexpr uint32_t hold = 6;     // u16 frames, 0xFFFF for good
constexpr uint8_t kind_mask = 0x3F;
constexpr uint8_t auto_reverse = 0x40;
constexpr uint8_t opening = 0x80;
} // namespace desc

// The none state stops both the update and the drawing. Moving is set by the initialisers, and
// holding by transition_update once no movement frames remain.
constexpr int32_t state_none = 0, state_moving = 1, state_holding = -1;
constexpr uint16_t hold_for_good = 0xFFFF;
// Upper limit on the frames one update may advance, so a long stall does not jump the movement
// forward by the whole gap.
constexpr int32_t max_frames = 5;
// Counted in update calls, not in frames. Each call also flips the buffer index, so two calls with
// zero frames put the starting shape into both vertex buffers before an opening movement begins.
constexpr int32_t opening_delay = 2;
constexpr int16_t vertex_z = -16;
constexpr uint32_t per_vertex = 3 * 4; // x, y, alpha as f32

// A shape kind's tables in the game's data.
struct ShapeTable {
    // The counts size the allocation in transition_init_shape and the draw commands. The start,
    // end and alpha tables hold one byte per vertex and the triangle table three per triangle, so
    // changing a count means changing those tables too.
    int32_t vertices, triangles;
    // Start and end do not hold positions but indices into the s16 array at coordinates, where x
    // lies at the index and y right after it. They describe the closing direction; an opening
    // transition swaps them.
    uint32_t coordinates, start, end, alphas, triangle_indices;
};
constexpr ShapeTable barndoor_hor_shape = {12, 8, 0x800E37C0, 0x800E3830, 0x800E383C, 0x800E3860, 0x800E3848};
// Shares its start, end, alpha and triangle tables with the horizontal doors; only the coordinates
// differ.
constexpr ShapeTable barndoor_vert_shape = {12, 8, 0x800E37F8, 0x800E3830, 0x800E383C, 0x800E3860, 0x800E3848};
constexpr ShapeTable barndoor_diag_shape = {10, 6, 0x800E386C, 0x800E389C, 0x800E38A8, 0x800E38C8, 0x800E38B4};
// Too large for one draw command, so wave_batches divides its vertices and triangles. Its counts
// must stay equal to the sums of those batches.
constexpr ShapeTable waves_shape = {92, 80, 0x800E38D4, 0x800E3A2C, 0x800E39D0, 0x800E3A88, 0x800E3AE4};

// The iris: four batches of 18 vertices and 16 triangles in one block.
constexpr uint32_t circle_block = 0xDA0;
// 72 vertices of 10 bytes take 0x2D0, so the second buffer starts there and the triangles can
// start at 0x5A0.
constexpr uint32_t circle_vertex_buffers[2] = {0, 0x2D0};
// 64 triangles of 16 bytes take 0x400, which puts the second buffer at 0x9A0 and the end of the
// block at 0xDA0, the size in circle_block.
constexpr uint32_t circle_triangle_buffers[2] = {0x5A0, 0x9A0};
constexpr uint32_t circle_vertices = 72;
constexpr uint32_t circle_batch_vertices = 18;
constexpr uint32_t circle_batch_triangles = 16;
constexpr uint32_t circle_steps = 9; // points of a half ellipse
// The angle is a 16-bit fraction of a turn. Nine points, 0x1000 apart, run from 0 to 0x8000, which
// is exactly half a turn with both end points included.
constexpr uint16_t circle_angle_step = 0x1000;
constexpr float circle_rx = 240.0f, circle_ry = 180.0f;

// Vertex and triangle batches of the wave wipe, drawn in this order.
struct Batch {
    uint32_t vertices, triangles;
};
// The counts add up to the 92 vertices and 80 triangles of waves_shape. No batch exceeds 16
// triangles, the most that the count field in append_batch can express, and triangle indices count
// from the start of their own batch.
constexpr Batch wave_batches[] = {{16, 14}, {14, 12}, {16, 14}, {16, 14}, {14, 12}, {16, 14}};

// The kinds, by the descriptor's kind number: the initialiser (or the shape table that
// transition_init_shape takes), the update and the drawing. Kinds past the table are
// stored, but neither updated nor drawn.
struct KindRow {
    // Exactly one of start and shape is set in each row. transition_begin tests shape first and
    // otherwise calls start without a null check, so a new row must fill one of them.
    recomp_func_ptr start; // null for the shape kinds
    const ShapeTable* shape;
    recomp_func_ptr update;
    recomp_func_ptr draw;
};
// The row order is the numbering used by descriptors, so new kinds belong at the end; inserting
// one in the middle would renumber those after it.
const KindRow kinds[] = {
    {transition_fullscreen_start, nullptr, transition_update_fullscreen, transition_render_fullscreen},
    {nullptr, &barndoor_hor_shape, transition_update_shape, transition_render_barndoor_hor},
    {nullptr, &barndoor_vert_shape, transition_update_shape, transition_render_barndoor_vert},
    {transition_init_circle, nullptr, transition_update_circle, transition_render_circle},
    {nullptr, &waves_shape, transition_update_shape, transition_render_waves},
    {nullptr, &barndoor_diag_shape, transition_update_shape, transition_render_barndoor_diag},
    {transition_init_blank, nullptr, transition_update_blank, transition_render_blank},
};
// The masked kind can be as high as 63 while the table has seven rows, so callers must handle
// null. Kind 7, for instance, gives null.
const KindRow* kind_row(int32_t kind) {
    return kind >= 0 && static_cast<size_t>(kind) < std::size(kinds) ? &kinds[kind] : nullptr;
}

int32_t state(const uint8_t* rdram) { return read_s32(rdram, transition_state); }
void set_state(uint8_t* rdram, int32_t s) { write_s32(rdram, transition_state, s); }
uint16_t remaining(const uint8_t* rdram) { return read_u16(rdram, transition_remaining); }
uint16_t hold(const uint8_t* rdram) { return read_u16(rdram, transition_hold); }
// A closing transition covers the frame and an opening one uncovers it; the flag is the inverse of
// the descriptor's top bit.
bool closing(const uint8_t* rdram) { return read_u8(rdram, transition_closing) != 0; }
// The full length, which stays fixed while transition_remaining counts down. It is returned as a
// float because the initialisers divide by it to get a step per frame.
float duration(const uint8_t* rdram) { return static_cast<float>(read_u16(rdram, transition_duration)); }
int32_t buffer_index(const uint8_t* rdram) { return read_s32(rdram, transition_buffer); }
// The index is 0 or 1. Slot 0 also holds the start of the allocated block, which transition_end
// relies on when it frees it.
uint32_t vertex_buffer(const uint8_t* rdram, int32_t index) {
    return read_u32(rdram, transition_vertices + 4 * static_cast<uint32_t>(index));
}
uint32_t triangle_buffer(const uint8_t* rdram, int32_t index) {
    return read_u32(rdram, transition_triangles + 4 * static_cast<uint32_t>(index));
}
uint32_t vertex_at(uint32_t buffer, uint32_t i) { return buffer + vx::size * i; }
// The current colour is four consecutive bytes, red first and alpha at channel 3, while the
// previous colour and its steps are 32-bit words. That is why the strides differ.
uint32_t colour_channel(uint32_t c) { return transition_colour + c; }
uint32_t previous_channel(uint32_t c) { return transition_previous + 4 * c; }
uint32_t step_channel(uint32_t c) { return transition_colour_step + 4 * c; }

void store_buffers(uint8_t* rdram, uint32_t v0, uint32_t v1, uint32_t t0, uint32_t t1) {
    write_u32(rdram, transition_vertices, v0);
    write_u32(rdram, transition_vertices + 4, v1);
    write_u32(rdram, transition_triangles, t0);
    write_u32(rdram, transition_triangles + 4, t1);
}

// Marked double sided because the left half of the iris reuses the index pattern of the right half
// with x negated, which reverses the winding.
void write_triangle(uint8_t* rdram, uint32_t at, uint8_t a, uint8_t b, uint8_t c) {
    write_u8(rdram, at + tri::flags, tri::double_sided);
    write_u8(rdram, at + tri::vertex_indices, a);
    write_u8(rdram, at + tri::vertex_indices + 1, b);
    write_u8(rdram, at + tri::vertex_indices + 2, c);
    // Clears the rest of the 16-byte record, since nothing here relies on the allocator returning
    // zeroed memory.
    for (uint32_t k = 4; k < tri::size; k += 4) {
        write_u32(rdram, at + k, 0);
    }
}

void write_xy(uint8_t* rdram, uint32_t vertex, int32_t x, int32_t y) {
    write_s16(rdram, vertex + vx::x, static_cast<int16_t>(x));
    write_s16(rdram, vertex + vx::y, static_cast<int16_t>(y));
}

// The holding phase of the shape, circle and blank kinds: counts the hold down.
void count_hold_down(uint8_t* rdram, int32_t frames) {
    const uint16_t left = hold(rdram);
    // 0xFFFF is a marker and not a count, so it must never be decremented; otherwise an endless
    // hold would run out.
    if (left != hold_for_good) {
        // The subtraction is done in signed int, so an overshoot becomes negative and is raised to
        // 0: 3 frames left and 5 elapsed store 0, not a wrapped value. The next transition_update
        // sees the zero and ends the transition.
        write_u16(rdram, transition_hold, static_cast<uint16_t>(std::max(left - frames, 0)));
    }
}

// Moves the remaining frames on by `frames`; true when the movement has reached its end.
bool advance_movement(uint8_t* rdram, int32_t frames) {
    const int32_t left = remaining(rdram);
    // Frames beyond the end are dropped, not carried into the hold: with 3 left and 5 elapsed, 0
    // is stored and the hold starts counting at the next update. The fade does not use this helper
    // and does carry them over.
    if (frames < left) {
        write_u16(rdram, transition_remaining, static_cast<uint16_t>(left - frames));
        return false;
    }
    write_u16(rdram, transition_remaining, 0);
    return true;
}

// G_VTX of n vertices and G_TRIN of t triangles, from console addresses.
void append_batch(uint8_t* rdram, uint32_t dl, uint32_t vertices, uint32_t n, uint32_t triangles, uint32_t t) {
    // The co-processor takes physical addresses. Vertices are 10 bytes long, so a batch need not
    // start on an 8-byte boundary; bits 1 and 2 of the address therefore go into the command
    // beside the count.
    const uint32_t address = physical(vertices);
    // The count field holds n - 1 above three low bits, so n may be at most 32. For 18 vertices at
    // an 8-byte aligned address the word is 0x0488014C: 17 << 3 is 0x88, and 18 * 18 + 8 is 0x14C.
    append(rdram, dl, 0x04000000 | (((n - 1) << 3) | (address & 6)) << 16 | (n * 18 + 8), address);
    // The count field holds t - 1 in four bits, so more than 16 triangles would spill into the
    // command byte. Sixteen give 0x05F00100, with 0x100 as the byte length.
    append(rdram, dl, 0x05000000 | ((t - 1) << 4) << 16 | t * 16, physical(triangles));
}

// Draws the whole shape as one batch, which works only for shapes within the limits of
// append_batch; the barn doors need at most 12 vertices and 8 triangles.
void draw_shape(uint8_t* rdram, recomp_context* ctx, uint32_t n, uint32_t t) {
    const uint32_t dl = arg<uint32_t>(ctx, 0);
    recomp::call(rendermode_reset, rdram, ctx, dl);
    call_list(rdram, dl, transition_shape_list);
    // This is the buffer the last transition_update selected and wrote. While holding, the index
    // no longer flips, so the finished shape is drawn again each frame.
    const int32_t b = buffer_index(rdram);
    append_batch(rdram, dl, vertex_buffer(rdram, b), n, triangle_buffer(rdram, b), t);
    recomp::call(rendermode_reset, rdram, ctx, dl);
}

// The whole screen in the primitive colour.
void draw_fill(uint8_t* rdram, recomp_context* ctx, uint32_t dl, uint32_t rgba) {
    const auto [width, height] = game::view::screen(rdram, ctx);
    call_list(rdram, dl, transition_fill_list);
    prim_colour(rdram, dl, rgba);
    combine_prim(rdram, dl);
    fill_rect(rdram, dl, 0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height));
    recomp::call(rendermode_reset, rdram, ctx, dl);
}

} // namespace

// () -> 1 while the movement runs or a closing transition holds.
RECOMP_FUNC void check_fadeout_transition(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("check_fadeout_transition", game::vram::check_fadeout_transition);
    // An opening transition counts only while it moves, because its hold leaves the frame
    // uncovered. A closing one also counts during its hold, including one held for good.
    set_result(ctx, remaining(rdram) != 0 || (hold(rdram) != 0 && closing(rdram)) ? 1 : 0);
}

RECOMP_FUNC void enable_new_screen_transitions(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("enable_new_screen_transitions", game::vram::enable_new_screen_transitions);
    // The flag makes transition_begin return 0 before it touches anything, so a transition already
    // running carries on and is still updated and drawn.
    write_s32(rdram, transition_blocked, 1);
}

RECOMP_FUNC void disable_new_screen_transitions(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("disable_new_screen_transitions", game::vram::disable_new_screen_transitions);
    // Clearing the flag lets transition_begin accept descriptors again; a request refused in the
    // meantime is not remembered.
    write_s32(rdram, transition_blocked, 0);
}

// (descriptor) -> the new state, 0 when nothing started.
RECOMP_FUNC void transition_begin(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("transition_begin", game::vram::transition_begin);
    const uint32_t descriptor = arg<uint32_t>(ctx, 0);
    if (read_s32(rdram, transition_blocked) != 0) {
        set_result(ctx, 0);
        return;
    }
    // Must come before the new setup: it frees the old block and resets the state and the buffer
    // index. Because it also precedes the null test, a null descriptor serves as a way to cancel
    // the running transition.
    recomp::call(transition_end, rdram, ctx);
    if (descriptor == 0) {
        set_result(ctx, 0);
        return;
    }
    const uint8_t bits = read_u8(rdram, descriptor + desc::kind);
    const uint16_t frames = read_u16(rdram, descriptor + desc::duration);
    const bool opening = (bits & desc::opening) != 0;
    // The timing, direction and kind are stored before any initialiser runs, since the
    // initialisers read the duration and the closing flag from these globals and not from the
    // descriptor.
    write_u16(rdram, transition_remaining, frames);
    write_u16(rdram, transition_duration, frames);
    write_u16(rdram, transition_hold, read_u16(rdram, descriptor + desc::hold));
    write_u8(rdram, transition_closing, opening ? 0 : 1);
    const int32_t kind = bits & desc::kind_mask;
    write_s32(rdram, transition_kind, kind);
    // Only the fade acts on this flag; the shape, iris and colour change updates do not look at
    // it.
    write_s32(rdram, transition_reverse, bits & desc::auto_reverse);
    write_s32(rdram, transition_delay, opening ? opening_delay : 0);
    // Returning here keeps the initialisers from dividing by zero. The state is still none from
    // transition_end, so nothing is updated or drawn, and the previous colour is left alone.
    if (frames == 0) {
        set_result(ctx, state(rdram));
        return;
    }
    for (uint32_t c = 0; c < 3; ++c) {
        // The old channel has to be saved before the next line overwrites it.
        // transition_init_blank uses it as the starting colour of its change.
        write_s32(rdram, previous_channel(c), read_u8(rdram, colour_channel(c)));
        write_u8(rdram, colour_channel(c), read_u8(rdram, descriptor + desc::red + c));
    }
    // A kind past the table starts nothing, so the state stays none and the function returns 0.
    if (const KindRow* row = kind_row(kind); row != nullptr) {
        if (row->shape != nullptr) {
            const ShapeTable& t = *row->shape;
            // The same alpha table is passed for start and end, so every vertex keeps its opacity
            // while only its position moves.
            recomp::call(transition_init_shape, rdram, ctx, descriptor, t.vertices, t.triangles, t.coordinates, t.start,
                         t.end, t.alphas, t.alphas, t.triangle_indices);
        } else {
            recomp::call(row->start, rdram, ctx, descriptor);
        }
    }
    set_result(ctx, state(rdram));
}

// Frees the running transition's block; the state becomes none.
RECOMP_FUNC void transition_end(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("transition_end", game::vram::transition_end);
    // Buffer 0 sits at the very start of the block for both the shapes and the iris, so this one
    // pointer frees everything. The fade and the colour change allocate nothing and leave it at
    // zero.
    const uint32_t block = vertex_buffer(rdram, 0);
    if (block != 0) {
        recomp::call(mempool_free, rdram, ctx, block);
        // Clearing the pointers keeps a second call, such as the one at the start of the next
        // transition_begin, from freeing the block again.
        store_buffers(rdram, 0, 0, 0, 0);
    }
    set_state(rdram, state_none);
    write_s32(rdram, transition_buffer, 0);
}

// Sets the fade's alpha range and its signed step: closing over 30 frames runs from 0 by +8.5 per
// frame, opening from 255 by -8.5. The update later reads the direction of travel from the sign.
// The alpha byte that is actually drawn is first written by the update.
RECOMP_FUNC void transition_fullscreen_start(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("transition_fullscreen_start", game::vram::transition_fullscreen_start);
    const float frames = duration(rdram);
    if (closing(rdram)) {
        write_f32(rdram, transition_alpha, 0.0f);
        write_f32(rdram, transition_alpha_step, 255.0f / frames);
    } else {
        write_f32(rdram, transition_alpha, 255.0f);
        write_f32(rdram, transition_alpha_step, -255.0f / frames);
    }
    set_state(rdram, state_moving);
}

// (descriptor, vertex count, triangle count, coordinates, start indices, end indices,
// start alphas, end alphas, triangles; the last five on the stack)
RECOMP_FUNC void transition_init_shape(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("transition_init_shape", game::vram::transition_init_shape);
    auto [descriptor, n, t, coordinates, start, end, start_alpha, end_alpha, triangles] =
        params<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    (void)descriptor;
    // Per vertex this covers two 10-byte records and three sets of three floats (20 + 36 = 56
    // bytes), and per triangle two 16-byte records. Twelve vertices and eight triangles need 672 +
    // 256 = 928 bytes.
    const uint32_t block =
        recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, n * 56 + t * 32, transition_colour_tag);
    // The vertex buffers must come first, because transition_end frees the block through v0. For
    // 12 vertices and 8 triangles v1 is at 120, t0 at 240, t1 at 368, and the floats start at 496,
    // a multiple of four.
    const uint32_t v0 = block, v1 = v0 + n * vx::size, t0 = v1 + n * vx::size, t1 = t0 + t * tri::size;
    const uint32_t current = t1 + t * tri::size, steps = current + n * per_vertex, targets = steps + n * per_vertex;
    store_buffers(rdram, v0, v1, t0, t1);
    write_u32(rdram, transition_current, current);
    write_u32(rdram, transition_steps, steps);
    write_u32(rdram, transition_targets, targets);
    if (!closing(rdram)) {
        // Opening plays the closing movement backwards, so swapping the tables is all that is
        // needed; the steps below then get the opposite sign.
        std::swap(start, end);
        std::swap(start_alpha, end_alpha);
    }
    const float frames = duration(rdram);
    // The index counts s16 values, not points: index 4 reads x at byte 8 and index 5 reads y at
    // byte 10.
    const auto coordinate = [&](uint32_t index) { return CVT_S_W(read_s16(rdram, coordinates + 2 * index)); };
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t from = read_u8(rdram, start + i), to = read_u8(rdram, end + i);
        const float now[3] = {coordinate(from), coordinate(from + 1), CVT_S_W(read_u8(rdram, start_alpha + i))};
        const float goal[3] = {coordinate(to), coordinate(to + 1), CVT_S_W(read_u8(rdram, end_alpha + i))};
        for (uint32_t c = 0; c < 3; ++c) {
            const uint32_t at = per_vertex * i + 4 * c;
            write_f32(rdram, current + at, now[c]);
            write_f32(rdram, targets + at, goal[c]);
            // A coordinate that goes from 160 to 0 in 20 frames gets a step of -8. The target is
            // kept as well, so the last update can land on it exactly without the rounding error
            // of repeated additions.
            write_f32(rdram, steps + at, (goal[c] - now[c]) / frames);
        }
    }
    // Only the fields that stay constant are written here, in both buffers. Position and alpha are
    // filled in by the first update, so an update has to run before the shape is drawn.
    for (const uint32_t buffer : {v0, v1}) {
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t v = vertex_at(buffer, i);
            write_s16(rdram, v + vx::z, vertex_z);
            for (uint32_t c = 0; c < 3; ++c) {
                write_u8(rdram, v + vx::red + c, read_u8(rdram, colour_channel(c)));
            }
        }
    }
    // The triangles do not change during the movement, yet each vertex buffer gets its own copy,
    // because drawing picks both with the same index.
    for (const uint32_t buffer : {t0, t1}) {
        for (uint32_t j = 0; j < t; ++j) {
            const uint32_t from = triangles + 3 * j;
            write_triangle(rdram, buffer + tri::size * j, read_u8(rdram, from), read_u8(rdram, from + 1),
                           read_u8(rdram, from + 2));
        }
    }
    set_state(rdram, state_moving);
    write_s32(rdram, transition_vertex_count, static_cast<int32_t>(n));
}

RECOMP_FUNC void transition_init_circle(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("transition_init_circle", game::vram::transition_init_circle);
    const uint32_t block = recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, circle_block, transition_colour_tag);
    // The block holds four vertex batches: 0 and 2 are the solid right and left halves, 1 and 3
    // the soft bands beside them. In the solid batches the even vertices stay on the fixed rim
    // while the odd ones move.
    const uint32_t vb[2] = {block + circle_vertex_buffers[0], block + circle_vertex_buffers[1]};
    const uint32_t tb[2] = {block + circle_triangle_buffers[0], block + circle_triangle_buffers[1]};
    store_buffers(rdram, vb[0], vb[1], tb[0], tb[1]);
    for (const uint32_t buffer : vb) {
        for (uint32_t i = 0; i < circle_vertices; ++i) {
            const uint32_t v = vertex_at(buffer, i);
            for (uint32_t c = 0; c < 3; ++c) {
                write_u8(rdram, v + vx::red + c, read_u8(rdram, colour_channel(c)));
            }
            // The soft bands (batches 1 and 3) fade to nothing at their outer ring.
            const uint32_t batch = i / circle_batch_vertices;
            const bool outer_soft = (batch == 1 || batch == 3) && (i & 1) != 0;
            write_u8(rdram, v + vx::alpha, outer_soft ? 0 : 0xFF);
        }
    }
    for (uint32_t s = 0; s < circle_steps; ++s) {
        // Step 0 is the top or bottom end of the vertical axis, step 4 (0x4000) the widest point
        // at x = 240, and step 8 (0x8000) the opposite end of the axis.
        const uint16_t angle = static_cast<uint16_t>(s * circle_angle_step);
        const float sine = recomp::call<float>(sins_f, rdram, ctx, angle);
        const float cosine = recomp::call<float>(coss_f, rdram, ctx, angle);
        const int32_t x = do_trunc_w_s(sine * circle_rx), y = do_trunc_w_s(cosine * circle_ry);
        for (const uint32_t buffer : vb) {
            // The fixed outer rim of the solid halves is written only here, and
            // transition_update_circle never touches these vertices again. The left half mirrors
            // x, so the two halves meet at x = 0.
            write_xy(rdram, vertex_at(buffer, 2 * s), x, y);
            write_xy(rdram, vertex_at(buffer, 36 + 2 * s), mips::neg32(x), y);
            // Each number is one vertex of a batch's pair at step 0. Adding 2 * s for the nine
            // steps reaches all 72 vertices, the last being 55 + 16 = 71.
            for (const uint32_t i : {0u, 1u, 18u, 19u, 36u, 37u, 54u, 55u}) {
                write_s16(rdram, vertex_at(buffer, i + 2 * s) + vx::z, vertex_z);
            }
        }
    }
    for (const uint32_t buffer : tb) {
        for (uint32_t b = 0; b < 4; ++b) {
            for (uint32_t k = 0; k < 8; ++k) {
                const uint32_t first = buffer + tri::size * (circle_batch_triangles * b + 2 * k);
                const auto index = [k](uint32_t offset) { return static_cast<uint8_t>(2 * k + offset); };
                // Each pair of neighbouring steps forms a quad of two triangles. For k = 3 they
                // are 6, 7, 9 and 6, 9, 8. The highest index is 17, so the same pattern suits
                // every batch, each of which loads its own 18 vertices.
                write_triangle(rdram, first, index(0), index(1), index(3));
                write_triangle(rdram, first + tri::size, index(0), index(3), index(2));
            }
        }
    }
    const float frames = duration(rdram);
    const bool close = closing(rdram);
    const float radius[2] = {close ? circle_rx : 0.0f, close ? circle_ry : 0.0f};
    // Closing shrinks the hole from 240 by 180 to nothing and opening widens it again. Over 30
    // frames the steps are 8 and 6, so the ellipse keeps its proportions.
    const float step[2] = {(close ? -circle_rx : circle_rx) / frames, (close ? -circle_ry : circle_ry) / frames};
    const float target[2] = {close ? 0.0f : circle_rx, close ? 0.0f : circle_ry};
    for (uint32_t a = 0; a < 2; ++a) {
        write_f32(rdram, transition_radius + 4 * a, radius[a]);
        write_f32(rdram, transition_radius_step + 4 * a, step[a]);
        write_f32(rdram, transition_radius_target + 4 * a, target[a]);
    }
    set_state(rdram, state_moving);
}

RECOMP_FUNC void transition_init_blank(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("transition_init_blank", game::vram::transition_init_blank);
    const int32_t frames = read_u16(rdram, transition_duration);
    for (uint32_t c = 0; c < 3; ++c) {
        // The channels move to 16.16 fixed point so that steps smaller than one colour level are
        // not lost between frames.
        const int32_t previous = mips::sll32(read_s32(rdram, previous_channel(c)), 16);
        write_s32(rdram, previous_channel(c), previous);
        const int32_t goal = mips::sll32(read_u8(rdram, colour_channel(c)), 16);
        // Going from 100 to 0 in 30 frames gives -218453, as the division drops the remainder.
        // Thirty such steps fall 10 units short of the goal, which is why the update takes the
        // goal itself at the end.
        write_s32(rdram, step_channel(c), mips::div32(mips::sub32(goal, previous), frames).quotient);
    }
    write_u8(rdram, colour_channel(3), 0xFF);
    write_f32(rdram, transition_alpha, 255.0f);
    write_f32(rdram, transition_alpha_step, 0.0f);
    set_state(rdram, state_moving);
}

// (frames) -> the state: 0 none, 1 moving, -1 holding.
RECOMP_FUNC void transition_update(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("transition_update", game::vram::transition_update);
    int32_t frames = arg<int32_t>(ctx, 0);
    const int32_t delay = read_s32(rdram, transition_delay);
    if (delay != 0) {
        // The delay is counted down before the state is checked. The update still runs with zero
        // frames, so the starting picture is prepared although no time passes.
        write_s32(rdram, transition_delay, delay - 1);
        frames = 0;
    } else {
        frames = std::min(frames, max_frames);
    }
    if (state(rdram) == state_none) {
        set_result(ctx, 0);
        return;
    }
    // The update that finishes the movement leaves the state at moving, so the final position is
    // drawn at least once. Holding, or the end when there is no hold, begins with the following
    // call.
    if (remaining(rdram) == 0) {
        set_state(rdram, state_holding);
        if (hold(rdram) == 0) {
            recomp::call(transition_end, rdram, ctx);
            set_result(ctx, 0);
            return;
        }
    } else {
        // Flips before the kind's update, so that it writes the buffer the previous frame did not
        // draw. During the hold nothing is rewritten and the index stays put.
        write_s32(rdram, transition_buffer, 1 - buffer_index(rdram));
    }
    if (const KindRow* row = kind_row(read_s32(rdram, transition_kind)); row != nullptr) {
        // Holding transitions are updated too, because the hold is counted down inside the kind's
        // own update.
        recomp::call(row->update, rdram, ctx, frames);
    }
    set_result(ctx, state(rdram));
}

// The fade runs movement, hold and, with auto-reverse, the movement back within one
// call when the frames reach past a phase's end.
RECOMP_FUNC void transition_update_fullscreen(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("transition_update_fullscreen", game::vram::transition_update_fullscreen);
    int32_t frames = arg<int32_t>(ctx, 0);
    // The first phase runs even without frames: a delayed opening fade shows its
    // starting alpha.
    bool phase_ended = false;
    do {
        // Every continue below jumps to the loop condition, not to the top of the body. Another
        // pass therefore needs both a phase that ended in this one and at least one unused frame.
        phase_ended = false;
        const int32_t left = remaining(rdram);
        if (left > 0) {
            float alpha = read_f32(rdram, transition_alpha);
            const float step = read_f32(rdram, transition_alpha_step);
            if (frames < left) {
                alpha += step * CVT_S_W(frames);
                write_u16(rdram, transition_remaining, static_cast<uint16_t>(left - frames));
            } else {
                // Unused frames pass on to the next phase. With 2 frames of movement left, a hold
                // of 1, auto-reverse, a duration of 30 and 5 elapsed, the fade reaches 255, uses
                // up the hold, and runs back 2 frames to 238, all in one call.
                frames -= left;
                write_u16(rdram, transition_remaining, 0);
                // The sign of the step tells which end was reached, and this also holds after the
                // step has been negated for the way back.
                alpha = step >= 0.0f ? 255.0f : 0.0f;
                phase_ended = true;
            }
            alpha = std::clamp(alpha, 0.0f, 255.0f);
            write_f32(rdram, transition_alpha, alpha);
            // The drawn colour takes its opacity from this byte, so it must follow every change of
            // the float. The fraction stays in the float and is cut off only here.
            write_u8(rdram, colour_channel(3), static_cast<uint8_t>(do_trunc_w_s(alpha)));
            continue;
        }
        const int32_t held = hold(rdram);
        if (held == hold_for_good) {
            continue;
        }
        if (frames < held) {
            write_u16(rdram, transition_hold, static_cast<uint16_t>(held - frames));
            continue;
        }
        frames -= held;
        write_u16(rdram, transition_hold, 0);
        // Only the restart of the movement backwards has anything left to run.
        if (read_s32(rdram, transition_reverse) != 0) {
            // Cleared so that the way back happens once. The hold is already zero by now, so the
            // transition ends after the second movement.
            write_s32(rdram, transition_reverse, 0);
            write_f32(rdram, transition_alpha_step, -read_f32(rdram, transition_alpha_step));
            write_u16(rdram, transition_remaining, read_u16(rdram, transition_duration));
            phase_ended = true;
        }
    } while (phase_ended && frames >= 1);
}

RECOMP_FUNC void transition_update_shape(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("transition_update_shape", game::vram::transition_update_shape);
    const int32_t frames = arg<int32_t>(ctx, 0);
    // During the hold the vertices are left as they are, since the buffer index has stopped
    // flipping and the last written buffer holds the final shape.
    if (remaining(rdram) == 0) {
        count_hold_down(rdram, frames);
        return;
    }
    const uint32_t current = read_u32(rdram, transition_current);
    const uint32_t steps = read_u32(rdram, transition_steps);
    const uint32_t targets = read_u32(rdram, transition_targets);
    const uint32_t n = static_cast<uint32_t>(read_s32(rdram, transition_vertex_count));
    const bool finished = advance_movement(rdram, frames);
    // Walks x, y and alpha of every vertex as one flat array of floats. The last step copies the
    // targets instead of adding, so the shape ends exactly in place whatever the frame counts
    // were.
    for (uint32_t k = 0; k < n * 3; ++k) {
        const float next = finished
                               ? read_f32(rdram, targets + 4 * k)
                               : read_f32(rdram, current + 4 * k) + read_f32(rdram, steps + 4 * k) * CVT_S_W(frames);
        write_f32(rdram, current + 4 * k, next);
    }
    // transition_update has already flipped the index, so this is the buffer that was not drawn
    // last. It is rebuilt completely from the floats and needs nothing from its older contents.
    const uint32_t buffer = vertex_buffer(rdram, buffer_index(rdram));
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t values = current + per_vertex * i;
        const uint32_t v = vertex_at(buffer, i);
        write_xy(rdram, v, do_trunc_w_s(read_f32(rdram, values)), do_trunc_w_s(read_f32(rdram, values + 4)));
        write_u8(rdram, v + vx::alpha, static_cast<uint8_t>(do_trunc_w_s(read_f32(rdram, values + 8))));
    }
}

RECOMP_FUNC void transition_update_circle(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("transition_update_circle", game::vram::transition_update_circle);
    const int32_t frames = arg<int32_t>(ctx, 0);
    if (remaining(rdram) == 0) {
        count_hold_down(rdram, frames);
        return;
    }
    const bool finished = advance_movement(rdram, frames);
    float radius[2];
    for (uint32_t a = 0; a < 2; ++a) {
        radius[a] = finished ? read_f32(rdram, transition_radius_target + 4 * a)
                             : read_f32(rdram, transition_radius + 4 * a) +
                                   read_f32(rdram, transition_radius_step + 4 * a) * CVT_S_W(frames);
        write_f32(rdram, transition_radius + 4 * a, radius[a]);
    }
    // The ratio scales the hole's radius to the line where the solid part meets the soft band. The
    // band runs from there to the radius itself, where its alpha is zero.
    const float k = read_f32(rdram, transition_edge_ratio);
    const uint32_t buffer = vertex_buffer(rdram, buffer_index(rdram));
    for (uint32_t s = 0; s < circle_steps; ++s) {
        const uint16_t angle = static_cast<uint16_t>(s * circle_angle_step);
        const float sine = recomp::call<float>(sins_f, rdram, ctx, angle);
        const float cosine = recomp::call<float>(coss_f, rdram, ctx, angle);
        const int32_t a = do_trunc_w_s(sine * radius[0] * k), b = do_trunc_w_s(cosine * radius[1] * k);
        const int32_t c = do_trunc_w_s(sine * radius[0]), d = do_trunc_w_s(cosine * radius[1]);
        write_xy(rdram, vertex_at(buffer, 2 * s + 1), a, b);
        // Repeats the position just written for the solid half. Each batch can index only the
        // vertices it loads itself, so the shared edge has to exist in both, and the two must stay
        // equal or a gap would open.
        write_xy(rdram, vertex_at(buffer, 18 + 2 * s), a, b);
        write_xy(rdram, vertex_at(buffer, 19 + 2 * s), c, d);
        // The left half negates the already truncated values and does not compute its own, so both
        // halves are exact mirror images.
        write_xy(rdram, vertex_at(buffer, 37 + 2 * s), mips::neg32(a), b);
        write_xy(rdram, vertex_at(buffer, 54 + 2 * s), mips::neg32(a), b);
        write_xy(rdram, vertex_at(buffer, 55 + 2 * s), mips::neg32(c), d);
    }
}

RECOMP_FUNC void transition_update_blank(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("transition_update_blank", game::vram::transition_update_blank);
    const int32_t frames = arg<int32_t>(ctx, 0);
    if (remaining(rdram) == 0) {
        count_hold_down(rdram, frames);
        return;
    }
    const bool finished = advance_movement(rdram, frames);
    // Moves the fixed-point colour towards the new one. The final step reloads the goal, which
    // removes the remainder dropped when the step was divided.
    for (uint32_t c = 0; c < 3; ++c) {
        const int32_t value = finished ? mips::sll32(read_u8(rdram, colour_channel(c)), 16)
                                       : mips::add32(read_s32(rdram, previous_channel(c)),
                                                     mips::mul32(read_s32(rdram, step_channel(c)), frames));
        write_s32(rdram, previous_channel(c), value);
    }
}

// (dl, mtx, vtx cursors): draws the running transition over the frame.
RECOMP_FUNC void transition_render(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("transition_render", game::vram::transition_render);
    const auto [dl, mtx, vtx] = params<uint32_t, uint32_t, uint32_t>(rdram, ctx);
    // Leaves before anything is appended, so without a transition the display list and the matrix
    // state remain unchanged.
    if (state(rdram) == state_none) {
        return;
    }
    const bool pal = read_s32(rdram, tv_type) == tv_type_pal;
    recomp::call(set_ortho_matrix_height, rdram, ctx,
                 read_f32(rdram, pal ? transition_height_pal : transition_height_other));
    recomp::call(mtx_ortho, rdram, ctx, dl, mtx, vtx);
    // The height is a shared setting that mtx_ortho has used by now. It goes back to 1.0 so that
    // later orthographic matrices are not scaled for the transition.
    recomp::call(set_ortho_matrix_height, rdram, ctx, 1.0f);
    if (const KindRow* row = kind_row(read_s32(rdram, transition_kind)); row != nullptr) {
        recomp::call(row->draw, rdram, ctx, dl);
    }
    // Runs after the drawing, because the orthographic setup above has to stay in force until the
    // shape's commands are in the list.
    recomp::call(viewport_main, rdram, ctx, dl, mtx);
}

RECOMP_FUNC void transition_render_fullscreen(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("transition_render_fullscreen", game::vram::transition_render_fullscreen);
    // Reads the four colour bytes as one word with red at the top and alpha at the bottom. The
    // alpha is the byte that transition_update_fullscreen last wrote.
    draw_fill(rdram, ctx, arg<uint32_t>(ctx, 0), read_u32(rdram, transition_colour));
}

RECOMP_FUNC void transition_render_blank(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("transition_render_blank", game::vram::transition_render_blank);
    const uint32_t r = u(read_s32(rdram, previous_channel(0))), g = u(read_s32(rdram, previous_channel(1))),
                   b = u(read_s32(rdram, previous_channel(2)));
    // Takes the whole part of each 16.16 channel; green already sits in the right bits and only
    // needs masking. Channels 0x800000, 0x400000 and 0x200000 give 0x804020FF, fully opaque.
    draw_fill(rdram, ctx, arg<uint32_t>(ctx, 0), (r >> 16) << 24 | (g & 0xFF0000) | ((b >> 16) & 0xFF) << 8 | 0xFF);
}

RECOMP_FUNC void transition_render_barndoor_hor(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("transition_render_barndoor_hor", game::vram::transition_render_barndoor_hor);
    // The counts come from the same table that sized the buffers in transition_init_shape, so the
    // drawing cannot drift from the allocation.
    draw_shape(rdram, ctx, barndoor_hor_shape.vertices, barndoor_hor_shape.triangles);
}

RECOMP_FUNC void transition_render_barndoor_vert(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("transition_render_barndoor_vert", game::vram::transition_render_barndoor_vert);
    draw_shape(rdram, ctx, barndoor_vert_shape.vertices, barndoor_vert_shape.triangles);
}

RECOMP_FUNC void transition_render_barndoor_diag(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("transition_render_barndoor_diag", game::vram::transition_render_barndoor_diag);
    draw_shape(rdram, ctx, barndoor_diag_shape.vertices, barndoor_diag_shape.triangles);
}

RECOMP_FUNC void transition_render_circle(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("transition_render_circle", game::vram::transition_render_circle);
    const uint32_t dl = arg<uint32_t>(ctx, 0);
    recomp::call(rendermode_reset, rdram, ctx, dl);
    call_list(rdram, dl, transition_shape_list);
    const int32_t index = buffer_index(rdram);
    for (uint32_t b = 0; b < 4; ++b) {
        // Vertices advance by 180 bytes and triangles by 256 per batch, in the order
        // transition_init_circle laid them out.
        append_batch(rdram, dl, vertex_buffer(rdram, index) + vx::size * circle_batch_vertices * b,
                     circle_batch_vertices, triangle_buffer(rdram, index) + tri::size * circle_batch_triangles * b,
                     circle_batch_triangles);
    }
    recomp::call(rendermode_reset, rdram, ctx, dl);
}

RECOMP_FUNC void transition_render_waves(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("transition_render_waves", game::vram::transition_render_waves);
    const uint32_t dl = arg<uint32_t>(ctx, 0);
    recomp::call(rendermode_reset, rdram, ctx, dl);
    call_list(rdram, dl, transition_shape_list);
    const int32_t index = buffer_index(rdram);
    uint32_t vertices = vertex_buffer(rdram, index), triangles = triangle_buffer(rdram, index);
    for (const Batch& batch : wave_batches) {
        append_batch(rdram, dl, vertices, batch.vertices, triangles, batch.triangles);
        // The batches lie end to end in the buffers, so each start is the sum of the sizes before
        // it; the second begins 160 bytes into the vertices and 224 into the triangles.
        vertices += vx::size * batch.vertices;
        triangles += tri::size * batch.triangles;
    }
    recomp::call(rendermode_reset, rdram, ctx, dl);
}
