// Screen transitions: starting and blocking, the per-frame update of each kind (fade
// with hold and auto-reverse, shapes, iris, colour change), the double buffers, the
// pool block's life, and the drawing of each kind over the frame.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "screen_fixture.h"
#include "test_support/rom_data.h"

namespace {

using namespace screen_test;
using namespace game::data;
namespace vx = game::records::vertex;

// Base address of the scratch descriptors; descriptor() hands them out from here, eight bytes
// apart.
constexpr uint32_t descriptors = 0x804B0000;
// Flags in a descriptor's first byte. The low six bits hold the kind: 63 | opening is 0xBF, and
// the tests read it back as kind 63.
constexpr uint8_t opening = 0x80, auto_reverse = 0x40;
// As a hold, this value is not counted down: it still reads 0xFFFF after any number of updates.
constexpr uint16_t for_good = 0xFFFF;

// A vertex position that EXPECT_EQ can compare as a whole and, through the operator below, print
// as a pair when it fails.
struct Xy {
    int16_t x, y;
    bool operator==(const Xy&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Xy& v) { return out << "(" << v.x << ", " << v.y << ")"; }

// Drives transitions through their begin and update calls and reads the results straight out of
// RDRAM. The constructor sets the edge ratio to 0.5, so the circle's inner ring lies at half the
// moving radius in the expected positions.
class TransitionTest : public ScreenTest {
protected:
    TransitionTest() { recomp::write_f32(rdram(), transition_edge_ratio, 0.5f); }

    // A descriptor of its own for each call.
    uint32_t descriptor(uint8_t bits, uint16_t duration, uint16_t hold, uint8_t r = 10, uint8_t g = 20,
                        uint8_t b = 30) {
        // Layout: flags and kind, red, green, blue, then duration and hold as 16-bit frame counts.
        // The advancing index keeps earlier descriptors intact, so a table of cases can hold
        // several at once.
        const uint32_t at = descriptors + 8 * next_++;
        test_support::RomData(rdram())
            .u8(at, bits)
            .u8(at + 1, r)
            .u8(at + 2, g)
            .u8(at + 3, b)
            .u16(at + 4, duration)
            .u16(at + 6, hold);
        return at;
    }
    // Returns 1 when the transition starts and 0 when it is refused.
    int32_t begin(uint32_t desc) { return call<int32_t>(transition_begin, desc); }
    // Returns 0 when nothing runs or the transition has just ended, and -1 while one is being
    // held.
    int32_t update(int32_t frames) { return call<int32_t>(transition_update, frames); }
    uint8_t alpha() const { return recomp::read_u8(rdram(), transition_colour + 3); }
    uint16_t remaining() const { return recomp::read_u16(rdram(), transition_remaining); }
    uint16_t hold() const { return recomp::read_u16(rdram(), transition_hold); }
    int32_t fading_out() { return call<int32_t>(check_fadeout_transition); }
    uint32_t vertex_buffer(int32_t b) const { return u32(transition_vertices + 4 * static_cast<uint32_t>(b)); }
    uint32_t triangle_buffer(int32_t b) const { return u32(transition_triangles + 4 * static_cast<uint32_t>(b)); }
    // Looks the index up on each call, because an update that moves the shape switches buffers; an
    // address kept from before an update may name the other one.
    uint32_t current_vertices() const { return vertex_buffer(s32(transition_buffer)); }
    Xy xy(uint32_t buffer, uint32_t i) const {
        return {recomp::read_s16(rdram(), buffer + vx::size * i + vx::x),
                recomp::read_s16(rdram(), buffer + vx::size * i + vx::y)};
    }
    uint8_t vertex_alpha(uint32_t buffer, uint32_t i) const {
        return recomp::read_u8(rdram(), buffer + vx::size * i + vx::alpha);
    }

    uint32_t next_ = 0;
};

// Going by the results, the "enable" call is the one that blocks: the next begin returns 0 and
// leaves kind 0 with 30 - 4 = 26 frames to go. After the "disable" call a begin replaces the
// transition that is still running.
TEST_F(TransitionTest, BeginWhileBlockedLeavesTheRunningOne) {
    EXPECT_EQ(begin(descriptor(0, 30, 0)), 1);
    update(4);
    call(enable_new_screen_transitions);
    EXPECT_EQ(begin(descriptor(3, 10, 0)), 0);
    EXPECT_EQ(s32(transition_kind), 0);
    EXPECT_EQ(remaining(), 26);
    EXPECT_EQ(s32(transition_state), 1);
    call(disable_new_screen_transitions);
    EXPECT_EQ(begin(descriptor(3, 10, 0)), 1);
    EXPECT_EQ(s32(transition_kind), 3);
}

// A refused begin takes no pool block and leaves the state at 0, but with a descriptor present the
// kind is stored before the refusal, so transition_kind alone does not tell that something runs.
TEST_F(TransitionTest, NothingStartsWithoutDescriptorDurationOrKnownKind) {
    const int32_t before = pool_used();
    const struct {
        const char* name;
        uint32_t desc;
        int32_t kind;
    } cases[] = {{"no descriptor", 0, 0},
                 {"zero duration", descriptor(3, 0, 10), 3},
                 {"kind 7", descriptor(7, 30, 10), 7},
                 {"kind 63", descriptor(63 | opening, 30, 10), 63}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(begin(c.desc), 0);
        EXPECT_EQ(s32(transition_state), 0);
        EXPECT_EQ(pool_used(), before);
        if (c.desc != 0) {
            EXPECT_EQ(s32(transition_kind), c.kind);
        }
        EXPECT_EQ(update(4), 0);
    }
}

// Alpha moves by 255 / 30 = 8.5 a frame, or 34 an update. Seven updates give 238, and the eighth
// has only two frames left: 238 + 17 = 255. The value must stop there, since a further full step
// would wrap the byte.
TEST_F(TransitionTest, FadeReachesItsEndOnTime) {
    // Closing: 255 / 30 a frame, 4 frames an update: full on the eighth.
    begin(descriptor(0, 30, for_good));
    for (int n = 1; n <= 7; ++n) {
        SCOPED_TRACE(n);
        update(4);
        EXPECT_EQ(alpha(), static_cast<uint8_t>(8.5f * 4 * static_cast<float>(n)));
    }
    update(4);
    EXPECT_EQ(alpha(), 255);

    // Opening: two updates without movement (the screen covered), then clear on the tenth.
    recomp::write_u8(rdram(), transition_colour + 3, 0);
    // Alpha was zeroed just before, so the 255 expected during the two still updates has to come
    // from this begin. Movement starts with the third update (remaining 26, alpha 221); the ninth
    // leaves 2 frames and alpha 17.
    begin(descriptor(opening, 30, for_good));
    for (int n = 1; n <= 9; ++n) {
        SCOPED_TRACE(n);
        update(4);
        EXPECT_EQ(remaining(), n <= 2 ? 30 : 30 - 4 * (n - 2));
        EXPECT_EQ(alpha(), static_cast<uint8_t>(255.0f - 8.5f * 4 * static_cast<float>(std::max(n - 2, 0))));
    }
    update(4);
    EXPECT_EQ(alpha(), 0);
    EXPECT_EQ(remaining(), 0);
}

// A long frame is cut to five: update(8) takes 30 to 25, not to 22.
TEST_F(TransitionTest, UpdatesAdvanceAtMostFiveFrames) {
    begin(descriptor(1, 30, 0));
    update(8);
    EXPECT_EQ(remaining(), 25);
    update(5);
    EXPECT_EQ(remaining(), 20);
}

// Once the movement is over, the fade-out query depends on direction: a held closing transition
// still reports 1, a held opening one 0. Each pass begins while the previous transition is still
// held, which is allowed as long as new ones are not blocked.
TEST_F(TransitionTest, HoldForGoodNeverEnds) {
    const struct {
        uint8_t bits;
        int32_t fading_out;
    } cases[] = {{0, 1}, {opening, 0}, {4, 1}, {4 | opening, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(+c.bits);
        begin(descriptor(c.bits, 2, for_good));
        // An opening spends these two updates standing still, so it has its two frames of movement
        // ahead of it when the query below is made.
        for (int n = 0; n < 2; ++n) {
            update(5);
        }
        EXPECT_EQ(fading_out(), 1); // moving
        update(5);
        for (int n = 0; n < 100; ++n) {
            ASSERT_EQ(update(5), -1);
            EXPECT_EQ(hold(), for_good);
            EXPECT_EQ(fading_out(), c.fading_out);
        }
    }
}

// Duration 2 and hold 3 add up to five frames. The fade carries spare frames into its hold, so one
// update(5) uses up both. The other kinds drop the spare frames at the end of the movement and
// need a second update for the hold. In both cases a hold of 0 is not yet the end; the next update
// ends the transition.
TEST_F(TransitionTest, EveryKindEndsWhenFramesPassTheHold) {
    const int32_t before = pool_used();
    for (uint8_t kind = 0; kind <= 6; ++kind) {
        SCOPED_TRACE(+kind);
        // Auto-reverse belongs to the fade; on the other kinds it changes nothing.
        begin(descriptor(kind == 0 ? kind : kind | auto_reverse, 2, 3));
        // Kinds 1 to 5 draw vertices and take one pool block for both buffers together; the fade
        // and the colour change take none.
        const bool shaped = kind >= 1 && kind <= 5;
        EXPECT_EQ(pool_used(), before + (shaped ? 1 : 0));
        update(5);
        if (kind != 0) {
            EXPECT_EQ(update(5), -1);
        }
        EXPECT_EQ(hold(), 0);
        EXPECT_EQ(pool_used(), before + (shaped ? 1 : 0)); // nothing allocated while it runs
        EXPECT_EQ(update(1), 0);
        EXPECT_EQ(s32(transition_state), 0);
        EXPECT_EQ(pool_used(), before);
        // All four pointers are cleared along with the free, so nothing can reach the released
        // block through them.
        for (int32_t b = 0; b < 2; ++b) {
            EXPECT_EQ(vertex_buffer(b), 0u);
            EXPECT_EQ(triangle_buffer(b), 0u);
        }
    }
}

// The way back restarts with the full duration: two of its four frames take alpha from 255 to
// 127.5, stored as 127.
TEST_F(TransitionTest, AutoReverseRunsTheFadeBackOnce) {
    begin(descriptor(auto_reverse, 4, 2));
    update(4);
    EXPECT_EQ(alpha(), 255);
    update(2); // the hold ends and the movement restarts backwards
    EXPECT_EQ(remaining(), 4);
    update(2);
    EXPECT_EQ(alpha(), 127);
    update(5); // back to clear, and this time the hold is used up
    EXPECT_EQ(alpha(), 0);
    EXPECT_EQ(update(1), 0);

    // Frames past the end of the movement run on into the hold and the way back.
    begin(descriptor(auto_reverse, 2, 1));
    // Two frames out, one held and two back use up exactly these five, so a single update covers
    // the whole run and the next one ends it.
    update(5);
    EXPECT_EQ(remaining(), 0);
    EXPECT_EQ(alpha(), 0);
    EXPECT_EQ(update(1), 0);
}

// With duration 2, two updates move and flip the index from 0 to 1 and back to 0. During the hold
// it must stay on the buffer written last, as the other one still has the positions of the update
// before.
TEST_F(TransitionTest, BufferIndexFlipsOnlyWhileMoving) {
    begin(descriptor(1, 2, 3));
    const int32_t expected[] = {1, 0, 0, 0};
    for (const int32_t index : expected) {
        update(1);
        EXPECT_EQ(s32(transition_buffer), index);
    }
}

TEST_F(TransitionTest, ShapeVerticesMoveFromStartToEnd) {
    // Horizontal barn door tables: vertex 0 from point (0, 0) to (100, 50), vertex 1
    // from (100, 50) to (-20, 30); alphas 200 and 100.
    test_support::RomData rom(rdram());
    const int16_t points[] = {0, 0, 100, 50, -20, 30};
    for (uint32_t k = 0; k < 6; ++k) {
        rom.u16(0x800E37C0 + 2 * k, static_cast<uint16_t>(points[k]));
    }
    // The start and end tables, twelve bytes each, index single coordinates rather than points: 2
    // selects (100, 50) and 4 selects (-20, 30).
    rom.u8(0x800E3830, 0).u8(0x800E3831, 2).u8(0x800E383C, 2).u8(0x800E383D, 4);
    rom.u8(0x800E3860, 200).u8(0x800E3861, 100);
    rom.u8(0x800E3848, 0).u8(0x800E3849, 1).u8(0x800E384A, 2);
    // The last of the eight triangles, three index bytes each, so that the check at the far end of
    // the triangle buffer has known values.
    rom.u8(0x800E3848 + 21, 9).u8(0x800E3848 + 22, 10).u8(0x800E3848 + 23, 11);

    const struct {
        uint8_t bits;
        int updates;
        Xy first, second;
    } cases[] = {{0, 1, {25, 12}, {70, 45}}, {opening, 3, {75, 37}, {10, 35}}};
    // One of four frames covers a quarter of the way, with fractions cut off. Closing: vertex 0
    // reaches (25, 12.5), stored as (25, 12), and vertex 1 reaches (70, 45). Opening runs from end
    // to start and stands still for two updates, so its third gives (75, 37) and (10, 35).
    for (const auto& c : cases) {
        SCOPED_TRACE(+c.bits);
        begin(descriptor(1 | c.bits, 4, 0, 10, 20, 30));
        for (int n = 0; n < c.updates; ++n) {
            update(1);
        }
        EXPECT_EQ(xy(current_vertices(), 0), c.first);
        EXPECT_EQ(xy(current_vertices(), 1), c.second);
        EXPECT_EQ(vertex_alpha(current_vertices(), 0), 200);
        EXPECT_EQ(vertex_alpha(current_vertices(), 1), 100);
        for (int32_t b = 0; b < 2; ++b) {
            SCOPED_TRACE(b);
            // Vertex 11 is the last of the twelve. Depth, colour and triangles are checked in both
            // buffers, since each is drawn in turn; the shift drops the alpha byte and leaves 10,
            // 20, 30.
            const uint32_t v = vertex_buffer(b) + vx::size * 11;
            EXPECT_EQ(recomp::read_s16(rdram(), v + vx::z), -16);
            EXPECT_EQ(recomp::read_u32(rdram(), v + vx::red) >> 8, 0x0A141Eu);
            const uint32_t t = triangle_buffer(b);
            EXPECT_EQ(recomp::read_u32(rdram(), t), 0x40000102u);
            EXPECT_EQ(recomp::read_u32(rdram(), t + 16 * 7), 0x40090A0Bu);
            for (uint32_t k = 4; k < 16; k += 4) {
                EXPECT_EQ(recomp::read_u32(rdram(), t + k), 0u);
            }
        }
        // More frames than remain: the vertices must land exactly on their end points without
        // running past them.
        update(5);
        EXPECT_EQ(xy(current_vertices(), 0), (c.bits != 0 ? Xy{0, 0} : Xy{100, 50}));
    }
}

// The 72 vertices form four bands of nine pairs: two for the right half, then two for the left.
// Pair 0 is at the top, pair 4 at the side and pair 8 at the bottom, so vertex 8 is at (240, 0)
// and vertex 44, in the third band, at (-240, 0). begin alone fills both buffers.
TEST_F(TransitionTest, CircleRingsAtRadiusTimesRatioAndRadius) {
    begin(descriptor(3, 4, 0));
    for (int32_t b = 0; b < 2; ++b) {
        SCOPED_TRACE(b);
        const uint32_t v = vertex_buffer(b);
        EXPECT_EQ(xy(v, 0), (Xy{0, 180}));
        EXPECT_EQ(xy(v, 8), (Xy{240, 0}));
        EXPECT_EQ(xy(v, 44), (Xy{-240, 0}));
        EXPECT_EQ(xy(v, 16), (Xy{0, -180}));
        EXPECT_EQ(vertex_alpha(v, 18), 255);
        EXPECT_EQ(vertex_alpha(v, 19), 0);
        EXPECT_EQ(vertex_alpha(v, 54), 255);
        EXPECT_EQ(vertex_alpha(v, 71), 0);
        EXPECT_EQ(recomp::read_s16(rdram(), v + vx::size * 55 + vx::z), -16);
        // Batch 1, triangle 3: (2k, 2k + 3, 2k + 2) for k = 1.
        EXPECT_EQ(recomp::read_u32(rdram(), triangle_buffer(b) + 16 * 19), 0x40020504u);
    }
    // Half of the four frames halves the radii 240 and 180. Vertices 1 and 18 must coincide at (0,
    // 45), as must 9 and 26 at (60, 0), so that neighbouring bands share an edge without a gap.
    update(2); // radii 120 and 90, the inner ring at half of them
    const uint32_t v = current_vertices();
    const struct {
        uint32_t vertex;
        Xy at;
    } cases[] = {{1, {0, 45}}, {18, {0, 45}}, {19, {0, 90}},  {37, {0, 45}},  {54, {0, 45}},  {55, {0, 90}},
                 {9, {60, 0}}, {26, {60, 0}}, {27, {120, 0}}, {45, {-60, 0}}, {62, {-60, 0}}, {63, {-120, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vertex);
        EXPECT_EQ(xy(v, c.vertex), c.at);
    }
    EXPECT_EQ(xy(v, 8), (Xy{240, 0})); // the outer ellipse stays
}

// Builds the command lists expected from the draw functions, using the buffer addresses the
// running transition holds.
class TransitionDrawTest : public TransitionTest {
protected:
    std::vector<Command> reset() { return list_of(rendermode_reset); }
    // Each shape is drawn between two render mode resets, with the shared shape list called before
    // its own commands.
    std::vector<Command> around(const std::vector<Command>& body) {
        return concat(concat(reset(), concat({call_list(transition_shape_list)}, body)), reset());
    }
    // Packs count - 1 and the low address bits into the upper half and n * 18 + 8 into the lower.
    // Those address bits matter because vertices are ten bytes: the circle's second batch starts
    // 180 bytes in, which is no multiple of 8. Adding 0x80000000 wraps and turns the address into
    // a physical one.
    static Command vertices(uint32_t address, uint32_t n) {
        const uint32_t physical = address + 0x80000000u;
        return {0x04000000 | (((n - 1) << 3) | (physical & 6)) << 16 | (n * 18 + 8), physical};
    }
    // The callers' w0 literals follow the triangle count: 8 triangles give 7 << 4 = 0x70 in the
    // second byte and 8 * 16 = 0x80 in the low half.
    static Command triangles(uint32_t address, uint32_t w0) { return {w0, address + 0x80000000u}; }
};

TEST_F(TransitionDrawTest, ShapesLoadTheCurrentBuffers) {
    const struct {
        recomp_func_ptr draw;
        uint8_t kind;
        uint32_t n, vertex_w0_low, triangle_w0;
    } cases[] = {{transition_render_barndoor_hor, 1, 12, 0x00E0, 0x05700080},
                 {transition_render_barndoor_vert, 2, 12, 0x00E0, 0x05700080},
                 {transition_render_barndoor_diag, 5, 10, 0x00BC, 0x05500060}};
    for (const auto& c : cases) {
        SCOPED_TRACE(+c.kind);
        begin(descriptor(c.kind, 4, 0));
        // One update moves the index to 1, so a draw that always took buffer 0 would fail here.
        update(1);
        const std::vector<Command> out = list_of(c.draw);
        EXPECT_EQ(out, around({vertices(vertex_buffer(1), c.n), triangles(triangle_buffer(1), c.triangle_w0)}));
        // Compares the helper with a literal, because the list check above would not notice a
        // wrong expectation shared by both sides; 12 * 18 + 8 is 0xE0.
        EXPECT_EQ(vertices(vertex_buffer(1), c.n).w0 & 0xFFFF, c.vertex_w0_low);
    }
}

TEST_F(TransitionDrawTest, CircleAndWavesInBatches) {
    begin(descriptor(3, 4, 0));
    std::vector<Command> body;
    // Each batch is 18 vertices of 10 bytes and 16 triangles of 16 bytes, hence the strides 180
    // and 256.
    for (uint32_t b = 0; b < 4; ++b) {
        body.push_back(vertices(vertex_buffer(0) + 180 * b, 18));
        body.push_back(triangles(triangle_buffer(0) + 256 * b, 0x05F00100));
    }
    EXPECT_EQ(body[0].w0 & 0xFFFF, 0x14Cu);
    EXPECT_EQ(list_of(transition_render_circle), around(body));

    begin(descriptor(4, 4, 0));
    // Each batch is a strip, so it has two triangles fewer than vertices.
    const struct {
        uint32_t n, t, w0;
    } batches[] = {{16, 14, 0x05D000E0}, {14, 12, 0x05B000C0}, {16, 14, 0x05D000E0},
                   {16, 14, 0x05D000E0}, {14, 12, 0x05B000C0}, {16, 14, 0x05D000E0}};
    body.clear();
    uint32_t v = vertex_buffer(0), t = triangle_buffer(0);
    for (const auto& b : batches) {
        body.push_back(vertices(v, b.n));
        body.push_back(triangles(t, b.w0));
        v += 10 * b.n;
        t += 16 * b.t;
    }
    // The batches add up to 92 vertices, or 920 bytes, which is exactly where the second buffer
    // starts: none is left out and none read from beyond.
    EXPECT_EQ(v, vertex_buffer(1));
    EXPECT_EQ(list_of(transition_render_waves), around(body));
}

TEST_F(TransitionDrawTest, FadeAndBlankFillTheScreen) {
    // The rectangle's corner is in quarter pixels, so 320 << 14 is 320 * 4 in the upper field and
    // 240 << 2 is 240 * 4 in the lower.
    const auto fill = [this](uint32_t rgba) {
        return concat({call_list(transition_fill_list),
                       prim_colour(rgba),
                       {0xFCFFFFFF, 0xFFFDF6FB},
                       {0xF6000000 | 320 << 14 | 240 << 2, 0}},
                      reset());
    };
    begin(descriptor(0, 4, 0, 0x11, 0x22, 0x33));
    // Two of four frames give alpha 127.5, cut to 0x7F.
    update(2);
    EXPECT_EQ(list_of(transition_render_fullscreen), fill(0x1122337F));

    // The colour change: from the colour before (10, 20, 30) to (110, 20, 0) in 16.16 steps.
    test_support::RomData(rdram())
        .u8(transition_colour, 10)
        .u8(transition_colour + 1, 20)
        .u8(transition_colour + 2, 30);
    // The start colour is whatever transition_colour holds, so it has to be written before this
    // call. The steps are (110 - 10) / 4 = 25, 0 and (0 - 30) / 4 = -7.5, which is -491520 in
    // 16.16. Alpha is 255 from the start: this kind changes the colour of a covered screen.
    begin(descriptor(6, 4, 0, 110, 20, 0));
    EXPECT_EQ(alpha(), 255);
    EXPECT_EQ(s32(transition_colour_step), 25 << 16);
    EXPECT_EQ(s32(transition_colour_step + 4), 0);
    EXPECT_EQ(s32(transition_colour_step + 8), -491520);
    update(1);
    EXPECT_EQ(list_of(transition_render_blank), fill(0x231416FF)); // blue 22.5
    // Only three frames are left, so the colour must stop at 110, 20, 0 instead of taking all five
    // steps.
    update(5);
    EXPECT_EQ(list_of(transition_render_blank), fill(0x6E1400FF));
}

TEST_F(TransitionDrawTest, RenderDrawsInTheOrthoViewThenRestoresTheView) {
    recomp::write_f32(rdram(), transition_height_pal, 0.75f);
    recomp::write_f32(rdram(), transition_height_other, 0.875f);
    // Resetting the cursors first makes each run write to the same addresses, so pointers inside
    // the two command lists can be compared directly.
    const auto rendered = [this] {
        reset_cursors();
        call(transition_render, gfx_.cursor(), mtx, vtx);
        return std::pair{commands(), matrix(matrices)};
    };
    EXPECT_TRUE(rendered().first.empty()); // nothing runs

    begin(descriptor(0, 4, 0));
    update(2);
    for (const int32_t tv : {0, 1}) {
        SCOPED_TRACE(tv);
        recomp::write_s32(rdram(), tv_type, tv);
        reset_cursors();
        // The expected result is made by hand in the order the renderer must follow: set the
        // height for the TV type, load the ortho matrix, put the height back to 1, draw, then
        // restore the main viewport.
        call(set_ortho_matrix_height, tv == 0 ? 0.75f : 0.875f);
        call(mtx_ortho, gfx_.cursor(), mtx, vtx);
        call(set_ortho_matrix_height, 1.0f);
        call(transition_render_fullscreen, gfx_.cursor());
        call(viewport_main, gfx_.cursor(), mtx);
        const auto expected = std::pair{commands(), matrix(matrices)};
        // A value neither TV type uses, so the match shows that the renderer sets the height
        // itself, and the last check that it leaves 1.0 behind.
        recomp::write_f32(rdram(), ortho_matrix_height, 3.0f);
        EXPECT_EQ(rendered(), expected);
        EXPECT_EQ(f32(ortho_matrix_height), 1.0f);
    }
}

} // namespace
