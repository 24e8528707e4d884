// Materials: what a material appends after a reset, what a repeat or a texture change
// appends, the render-mode table and entry each flag combination calls, the blocked
// flags, animation frames, the blinking-lights and sprite materials and the
// translucent set-up.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/display_list.h"
#include "test_support/rdram_fixture.h"

namespace materials_test {

namespace {

using namespace test_support;
using namespace game::data;
namespace th = game::records::texture_header;

constexpr uint32_t tex_a = 0x80500000;
constexpr uint32_t tex_b = 0x80501000;
// Distance from one frame's header to the next; three frames fit in the 0x1000 between the two
// textures.
constexpr uint32_t frame_step = 0x100;

// 0xB7 sets geometry mode bits and 0xB6 clears them: 0x10000 is fog and 1 the depth test.
constexpr Command pipe_sync{0xE7000000, 0};
constexpr Command set_fog{0xB7000000, 0x10000};
constexpr Command clear_fog{0xB6000000, 0x10000};
constexpr Command set_depth{0xB7000000, 1};
constexpr Command clear_depth{0xB6000000, 1};

// Call of a two-command list, 0x10 bytes, at a 16-byte table entry. Adding 0x80000000 wraps in 32
// bits and drops the segment bit, so 0x80500000 becomes 0x00500000.
Command entry(uint32_t table, uint32_t index) { return {0x07020010, table + 16 * index + 0x80000000u}; }

// Fixture that compares the commands a material appends. What was last sent is kept in the game's
// memory, apart from the capture, so set() can empty dl_ without making the game forget; reset()
// clears both.
class MaterialTest : public RdramTest {
protected:
    MaterialTest() : dl_(rdram()) {
        // Two textures of three frames, each frame with a load list of 7 commands.
        for (const uint32_t tex : {tex_a, tex_b}) {
            for (uint32_t f = 0; f < 3; ++f) {
                const uint32_t frame = tex + f * frame_step;
                recomp::write_u8(rdram(), frame + th::width, 32);
                // The frame count is in the high byte of this half-word.
                recomp::write_u16(rdram(), frame + th::frames, 3 << 8);
                recomp::write_s16(rdram(), frame + th::frame_size, static_cast<int16_t>(frame_step));
                recomp::write_s16(rdram(), frame + th::list_count, 7);
                recomp::write_u32(rdram(), frame + th::list, frame + 0x80);
            }
        }
        reset();
    }
    void reset() {
        call(rendermode_reset, dl_.cursor());
        // Drops the commands of the reset itself, so a test starts with an empty capture.
        dl_.reset();
    }
    std::vector<Command> set(uint32_t tex, uint32_t flags, int32_t pos = 0) {
        dl_.reset();
        call(material_set, dl_.cursor(), tex, flags, pos);
        return dl_.commands();
    }
    // 0x38 is the byte length of the 7 commands, which start 0x80 past the frame's header.
    static Command load_list(uint32_t frame) { return {0x07070038, frame + 0x80 + 0x80000000u}; }
    uint32_t sent() const { return recomp::read_u32(rdram(), material_flags_sent); }

    DisplayListCapture dl_;
};

TEST_F(MaterialTest, AfterAResetAnUntexturedMaterialSendsEverything) {
    call(rendermode_reset, dl_.cursor());
    // 0x205 already contains the depth bit, yet the first material after it sends set_depth again:
    // after a reset nothing counts as sent.
    EXPECT_EQ(dl_.commands(), (std::vector<Command>{pipe_sync, {0xB7000000, 0x205}}));
    EXPECT_EQ(set(0, 0x2), (std::vector<Command>{pipe_sync, set_fog, set_depth, entry(rm_untextured_fog, 2)}));
    EXPECT_EQ(set(0, 0x2), std::vector<Command>{});
    EXPECT_EQ(sent(), 0x2u);
}

TEST_F(MaterialTest, ATextureChangeCallsItsListWithoutAPipeSync) {
    set(0, 0x2);
    // The flags match the last ones, so fog and depth are not repeated; the table entry is,
    // because a textured material uses another table.
    EXPECT_EQ(set(tex_a, 0x2), (std::vector<Command>{load_list(tex_a), entry(rm_textured_fog, 2)}));
    EXPECT_EQ(set(tex_a, 0x2), std::vector<Command>{});
    // Same texture, new flags: a pipe sync and only the changed mode.
    EXPECT_EQ(set(tex_a, 0x3), (std::vector<Command>{pipe_sync, entry(rm_textured_fog, 3)}));
    // Dropping 0x2 from the flags clears the depth test, after the new texture's load list.
    EXPECT_EQ(set(tex_b, 0x1), (std::vector<Command>{load_list(tex_b), clear_depth, entry(rm_textured_fog, 1)}));
    // Back to untextured: forced out again, though the flags are the same.
    EXPECT_EQ(set(0, 0x1), (std::vector<Command>{pipe_sync, entry(rm_untextured_fog, 1)}));
}

TEST_F(MaterialTest, TheTexturesOwnFlagsJoinTheMaterialsFlags) {
    // The material itself asks for 0x2; the 0x10 that selects the other table comes from the
    // texture header.
    recomp::write_s16(rdram(), tex_a + th::flags, 0x10 | th::flag_clamp_s);
    const std::vector<Command> out = set(tex_a, 0x2);
    EXPECT_EQ(out.back(), entry(rm_textured_0x10, 2));
    EXPECT_EQ(sent(), 0x12u); // the clamp flag is masked away
}

TEST_F(MaterialTest, EachFlagCombinationCallsItsTableEntry) {
    // The index is made from the low flag bits, cut to what the table holds: untextured fog turns
    // 0x2F into 0xF and untextured no fog turns 7 into 3. 0x800 needs the depth flag 0x2 to select
    // its own table, so 0x801 falls back to the fog table. The lit cases come last because
    // lighting, once on, is not turned off in the loop.
    const struct {
        const char* name;
        bool lit;
        uint32_t tex;
        uint32_t flags;
        Command call;
    } cases[] = {
        {"untextured fog", false, 0, 0x2F, entry(rm_untextured_fog, 0xF)},
        {"untextured no fog", false, 0, 0x8000007, entry(rm_untextured_no_fog, 3)},
        {"0x800 with depth", false, tex_a, 0x82F, entry(rm_textured_0x800, 1 | 2 | 4 | 8)},
        {"0x800 without depth", false, tex_a, 0x801, entry(rm_textured_fog, 1)},
        {"0x10", false, tex_a, 0x1B, entry(rm_textured_0x10, 0xB)},
        {"fog keeps the other bits", false, tex_a, 0x12F, entry(rm_textured_fog, 0x2F)},
        {"no fog with 0x100", false, tex_a, 0x8000109, entry(rm_textured_no_fog, 1 | 4)},
        {"no fog without 0x100", false, tex_a, 0x8000003, entry(rm_textured_no_fog, 3)},
        {"lit 0x800 with depth", true, tex_a, 0x827, entry(rm_lit_0x800, 1 | 2 | 4)},
        {"lit, 0x20 becomes 0x8", true, tex_a, 0x8000137, entry(rm_lit, 0x7 | 0x8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Forces the modes out, so that a case does not depend on what the one before it sent.
        reset();
        if (c.lit) {
            call(directional_lighting_on);
        }
        const std::vector<Command> out = set(c.tex, c.flags);
        ASSERT_FALSE(out.empty());
        // The render mode call is the last command a material appends.
        EXPECT_EQ(out.back(), c.call);
    }
}

TEST_F(MaterialTest, NoFogWithout0x100TurnsTheDepthTestOnFirst) {
    set(0, 0);
    // The material lacks 0x2, but it is added for the depth command and for the recorded flags,
    // 0x8000003. The entry is still picked by the flags as asked, hence index 1.
    EXPECT_EQ(set(tex_a, 0x8000001),
              (std::vector<Command>{load_list(tex_a), clear_fog, set_depth, entry(rm_textured_no_fog, 1)}));
    EXPECT_EQ(sent(), 0x8000003u);
    // The next material with depth finds it already sent.
    EXPECT_EQ(set(tex_a, 0x8000003), std::vector<Command>{});
}

TEST_F(MaterialTest, WithLightingFogIsAlwaysClearedAndNoFogMaskedAway) {
    call(directional_lighting_on);
    const std::vector<Command> out = set(tex_a, 0x8000000 | 0x100 | 0x2);
    // 0x8000000 and 0x100 are gone before the flags are recorded, leaving 0x2.
    EXPECT_EQ(out, (std::vector<Command>{load_list(tex_a), clear_fog, set_depth, entry(rm_lit, 2)}));
    EXPECT_EQ(sent(), 0x2u);
    // Turning the lighting off forces the modes out again.
    call(directional_lighting_off);
    // The texture is unchanged, so a pipe sync opens the commands instead of a load list, and
    // depth is sent though it was already on.
    EXPECT_EQ(set(tex_a, 0x2), (std::vector<Command>{pipe_sync, set_fog, set_depth, entry(rm_textured_fog, 2)}));
}

TEST_F(MaterialTest, BlockedFlagsStayOffUntilEnabledOrReset) {
    set(0, 0x2);
    call(tex_disable_modes, 0x2);
    // The blocked 0x2 is taken out of 0x3, which leaves 1 and turns the depth test off.
    EXPECT_EQ(set(0, 0x3), (std::vector<Command>{pipe_sync, clear_depth, entry(rm_untextured_fog, 1)}));
    // Flags 0x2 come down to 0. Depth is already off, so just the entry changes.
    EXPECT_EQ(set(0, 0x2), (std::vector<Command>{pipe_sync, entry(rm_untextured_fog, 0)}));
    call(tex_enable_modes, 0x2);
    EXPECT_EQ(set(0, 0x2), (std::vector<Command>{pipe_sync, set_depth, entry(rm_untextured_fog, 2)}));
    // Blocked again so that the reset below is what lifts it.
    call(tex_disable_modes, 0x2);
    reset();
    EXPECT_EQ(set(0, 0x2).back(), entry(rm_untextured_fog, 2));
}

TEST_F(MaterialTest, AFramePastTheLastDrawsFrameZero) {
    const struct {
        int32_t pos;
        uint32_t frame;
    } cases[] = {{0x10000, 1}, {0x2FFFF, 2}, {0x30000, 0}, {5 << 16, 0}};
    // The position is 16.16 and its whole part is the frame: 0x2FFFF is still frame 2. Past the
    // end there is no wrapping round: 5 gives frame 0, not 5 - 3 = 2.
    for (const auto& c : cases) {
        SCOPED_TRACE("position " + std::to_string(c.pos));
        // The last two cases draw the same frame, and without a reset the second would append no
        // load list.
        reset();
        EXPECT_EQ(set(tex_a, 0x2, c.pos).front(), load_list(tex_a + c.frame * frame_step));
    }
    dl_.reset();
    call(material_set_no_tex_offset, dl_.cursor(), tex_b, 0x2);
    EXPECT_EQ(dl_.commands().front(), load_list(tex_b));
}

TEST_F(MaterialTest, BlinkingLightsLoadBothHalvesAndAlwaysSendInFull) {
    const struct {
        uint8_t width;
        // Each half is 0x800 bytes, or 1024 texels of 16 bits: 64 by 16 or 32 by 32. The sizes
        // hold the last texel in quarter units, so 63 * 4 = 0xFC and 15 * 4 = 0x3C for the wide
        // case.
        uint32_t tile, load, render_tile, size;
    } cases[] = {{64, 0x00010060, 0x073FF080, 0xF5102000, 0x000FC03C},
                 {32, 0x00014050, 0x073FF100, 0xF5101000, 0x0007C07C}};
    for (const auto& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width));
        // Position 0x10000 selects frame 1, so the width is changed in that frame's record.
        recomp::write_u8(rdram(), tex_a + frame_step, c.width);
        dl_.reset();
        call(material_set_blinking_lights, dl_.cursor(), tex_a, 0x23, 0x10000);
        const uint32_t a = tex_a + frame_step + 0x20 + 0x80000000u;
        const uint32_t b = a + 0x800;
        // The first half is loaded at texture memory word 0x100 and drawn through tile 1, the
        // second at word 0 through tile 0. A pipe sync separates each load from the set-up of its
        // render tile.
        const std::vector<Command> expected = {
            {0xFD100000, a},
            {0xF5100100, 0x07000000 | c.tile},
            {0xE6000000, 0},
            {0xF3000000, c.load},
            pipe_sync,
            {c.render_tile | 0x100, 0x01000000 | c.tile},
            {0xF2000000, 0x01000000 | c.size},
            {0xFD100000, b},
            {0xF5100000, 0x07000000 | c.tile},
            {0xE6000000, 0},
            {0xF3000000, c.load},
            pipe_sync,
            {c.render_tile, c.tile},
            {0xF2000000, c.size},
            pipe_sync,
            set_fog,
            set_depth,
            entry(rm_blinking_lights, 3),
        };
        EXPECT_EQ(dl_.commands(), expected);
        // Recording 0 instead of 0x23 keeps the next material from being taken for a repeat.
        EXPECT_EQ(sent(), 0u);
    }
    // The next textured material calls its load list again.
    EXPECT_EQ(set(tex_a, 0).front(), load_list(tex_a));
}

TEST_F(MaterialTest, SpriteMaterialsPickTheirTableByTheOpaqueFlag) {
    const struct {
        const char* name;
        int32_t opaque;
        uint32_t flags;
        Command call;
    } cases[] = {
        {"translucent", 0, 0x8000812, entry(rm_sprite, 2)},
        {"translucent 0x200", 0, 0x202, entry(rm_sprite_0x200, 1)},
        {"opaque", 1, 0x8000803, entry(rm_textured_fog, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        call(sprite_opaque, c.opaque);
        // The switch and the reset come first; their commands, if there are some, are left out of
        // the comparison.
        dl_.reset();
        call(material_load_simple, dl_.cursor(), c.flags);
        // Fog is set even where 0x8000000 asks for none, and that bit is missing from the recorded
        // flags.
        EXPECT_EQ(dl_.commands(),
                  (std::vector<Command>{pipe_sync, set_fog, (c.flags & 2) ? set_depth : clear_depth, c.call}));
        EXPECT_EQ(sent(), c.flags & ~0x8000000u);
        EXPECT_EQ(recomp::read_u32(rdram(), material_texture), 0u);
    }
    // A repeat is silent; the opaque switch forces the next one out.
    dl_.reset();
    // The last case recorded 0x8000803 without its top flag, which is 0x803, so this counts as a
    // repeat.
    call(material_load_simple, dl_.cursor(), 0x803);
    EXPECT_EQ(dl_.commands(), std::vector<Command>{});
    // The switch was already 1; setting it again is enough to have the four commands sent.
    call(sprite_opaque, 1);
    call(material_load_simple, dl_.cursor(), 0x803);
    EXPECT_EQ(dl_.commands().size(), 4u);
}

TEST_F(MaterialTest, TheTranslucentSetUpPicksItsListAndEntryByVariant) {
    const struct {
        int32_t variant;
        uint32_t list;
        uint32_t index;
    } cases[] = {{0, xlu_list, 0}, {1, xlu_list, 1}, {2, xlu_list_late, 2}, {7, xlu_list_late, 2}};
    // Variants 0 and 1 share a list and use their own number as the entry. From 2 on the late list
    // and entry 2 apply, as 7 shows.
    for (const auto& c : cases) {
        SCOPED_TRACE("variant " + std::to_string(c.variant));
        dl_.reset();
        call(gfx_init_basic_xlu, dl_.cursor(), c.variant, 0x11223344u, 0x55667788u);
        // The four commands come out for each variant, even for 7, which repeats those of 2. The
        // two colours pass through unchanged as primitive and environment colour.
        EXPECT_EQ(
            dl_.commands(),
            (std::vector<Command>{
                {0x06000000, c.list}, entry(rm_xlu, c.index), {0xFA000000, 0x11223344}, {0xFB000000, 0x55667788}}));
    }
}

} // namespace

} // namespace materials_test
