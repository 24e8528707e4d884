// The level's weather: state and snow, rain and lightning, the lens flare. The pools,
// asset and texture loaders, random draws, camera and matrix getters, the drawing
// routines of the graphics core, sounds, positioned sound and level queries are
// wrapped at link time in this binary and recorded; the weather's own code and the
// matrix and sine routines are real.
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/call_log.h"
#include "test_support/display_list.h"
#include "test_support/game_tables.h"
#include "test_support/rdram_fixture.h"

// Each entry gives a function's name and how many argument words its calls log. The list is
// expanded just below into one __wrap_ definition per entry. The linker must be told to wrap the
// same names, because its wrap option is what sends calls of name to __wrap_name. With a count of
// 0 the log shows only that the call happened.
#define QMR_WEATHER_CALLS(X)                                                                                           \
    X(mempool_alloc_safe, 2)                                                                                           \
    X(mempool_free, 1)                                                                                                 \
    X(asset_table_load, 1)                                                                                             \
    X(asset_table_size, 1)                                                                                             \
    X(load_texture, 1)                                                                                                 \
    X(tex_free, 1)                                                                                                     \
    X(tex_load_sprite, 2)                                                                                              \
    X(sprite_free, 1)                                                                                                  \
    X(rand_range, 2)                                                                                                   \
    X(cam_get_active_camera, 0)                                                                                        \
    X(get_camera_matrix, 0)                                                                                            \
    X(get_projection_matrix_s16, 0)                                                                                    \
    X(get_projection_matrix_f32, 0)                                                                                    \
    X(mtx_ortho, 2)                                                                                                    \
    X(rendermode_reset, 1)                                                                                             \
    X(viewport_reset, 1)                                                                                               \
    X(viewport_main, 2)                                                                                                \
    X(mtx_world_origin, 2)                                                                                             \
    X(gfx_init_basic_xlu, 4)                                                                                           \
    X(render_sprite_billboard, 6)                                                                                      \
    X(sound_play, 2)                                                                                                   \
    X(audspat_play_sound_at_position, 6)                                                                               \
    X(audspat_point_set_position, 4)                                                                                   \
    X(audspat_point_stop, 1)                                                                                           \
    X(get_racer_object_by_port, 1)                                                                                     \
    X(get_level_segment_index_from_position, 3)                                                                        \
    X(get_level_segment_waves, 4)                                                                                      \
    X(check_fadeout_transition, 0)                                                                                     \
    X(transition_begin, 1)                                                                                             \
    X(fb_size, 0)

// C linkage keeps the symbol spelled exactly __wrap_name, the form the linker substitutes; a
// mangled C++ name would never be found. The count is a template argument, so it has to be a
// constant in the list.
#define QMR_WRAP_WEATHER_CALL(name, args)                                                                              \
    extern "C" void __wrap_##name(uint8_t* rdram, recomp_context* ctx) { game_test::log_call<args>(#name, rdram, ctx); }
QMR_WEATHER_CALLS(QMR_WRAP_WEATHER_CALL)
#undef QMR_WRAP_WEATHER_CALL

namespace {

namespace wd = game::data::weather;
namespace wv = game::records::weather_value;
namespace ss = game::records::snow_state;
namespace fl = game::records::snow_flake;
namespace rl = game::records::rain_layer;
namespace sp = game::records::rain_splash;
namespace fe = game::records::flare_element;
namespace obj = game::records::object;
using game_test::Call;
using test_support::Command;

// Fixed RDRAM addresses for what the faked calls return. The heap starts above the other areas in
// these three lines and grows upward, so blocks handed out by the allocator don't run into them.
constexpr uint32_t heap = 0x80500000, assets = 0x80480000, texture = 0x80481000, sprite = 0x80481100;
constexpr uint32_t camera = 0x80482000, matrix = 0x80482100, projection = 0x80482200, list = 0x80490000;
constexpr uint32_t racer = 0x80483000, tri_area = 0x804A0000, waves = 0x80484000;
// These ids are written at positions 0, 1 and 3 of the asset table. Position 2 holds 13, which no
// test expects to see loaded.
constexpr int32_t snow_texture_id = 11, rain_texture_id = 12, splash_sprite_id = 14;

// The call log stores arguments as 32-bit words, so an expected float has to be compared by its
// bit pattern.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// Runs the weather code against emulated memory with its outside calls answered from log_.actions.
// A test sets up a type with weather_type, starts it with reset or start_rain, then either runs a
// whole frame through weather_update or calls one stage directly after planting the globals that
// stage reads. Results are checked in memory, in the call log and in the captured display list.
class WeatherTest : public test_support::RdramTest {
protected:
    // The order matters: the log must be active, and the answers registered, before weather_init
    // runs at the end, because that call already goes through the wrapped asset loaders.
    WeatherTest() {
        game_test::active_log = &log_;
        // The viewport layout and the material calls are the harness's shared world fakes.
        game_test::faking_world_calls = true;
        game_test::write_trig_tables(rdram(), 32768.0); // quarter turns exactly 1.0
        // Value 1 selects 60 ticks per second and 0 selects 50, as the rain fade test shows.
        recomp::write_s32(rdram(), game::data::tv_type, 1);
        // The weather assets: snow texture, rain texture, an unused id, the splash sprite.
        for (uint32_t i = 0; const int32_t id : {snow_texture_id, rain_texture_id, 13, splash_sprite_id, -1}) {
            // Five words are written, of which the last, -1, ends the list; that leaves four ids
            // to be counted.
            recomp::write_s32(rdram(), assets + 4 * i++, id);
        }
        // A 16 x 8 texture whose load list has 5 commands.
        recomp::write_u8(rdram(), texture, 16);
        // Width 16 and height 8 give texture coordinates of 16 x 32 = 512 and 8 x 32 = 256 across
        // the whole image, the numbers behind the expected coordinates in the snow and rain tests.
        recomp::write_u8(rdram(), texture + 1, 8);
        recomp::write_s16(rdram(), texture + game::records::texture_header::list_count, 5);
        // The rain layer test expects this address, less the 0x80000000 base, in the command that
        // runs the texture's load list.
        recomp::write_u32(rdram(), texture + game::records::texture_header::list, 0x80481800);
        for (uint32_t k = 0; k < 4; ++k) {
            // A step of 20 bytes walks the diagonal of a 4 x 4 float matrix: 16 bytes down a row
            // plus 4 along it. The remaining elements are not written here and are relied on to be
            // zero.
            recomp::write_f32(rdram(), matrix + 20 * k, 1.0f); // identity view matrix
            recomp::write_f32(rdram(), projection + 20 * k, 1.0f);
        }
        returns("asset_table_load", assets);
        // The size is in bytes: five words of 4, with the end mark included.
        returns("asset_table_size", 5 * 4);
        returns("load_texture", texture);
        returns("tex_load_sprite", sprite);
        returns("cam_get_active_camera", camera);
        returns("get_camera_matrix", matrix);
        returns("get_projection_matrix_s16", 0x80482300);
        returns("get_projection_matrix_f32", projection);
        returns("get_racer_object_by_port", racer);
        // Height sits in the upper half and width in the lower. The tint's fill rectangle takes
        // its 320 x 240 corner from here.
        returns("fb_size", (240u << 16) | 320u);
        // A bump allocator: it returns the current address, then advances by the size rounded up
        // to 16, so a request for 40 bytes moves it by 48. Freed blocks are not reused, so within
        // a test each address identifies one allocation.
        log_.actions["mempool_alloc_safe"] = [this](uint8_t*, recomp_context* ctx) {
            recomp::set_result(ctx, next_block_);
            next_block_ += (recomp::arg<uint32_t>(ctx, 0) + 15) & ~15u;
        };
        // Random draws give the lower bound unless a test scripts them.
        log_.actions["rand_range"] = [this](uint8_t*, recomp_context* ctx) {
            // The lower bound is argument 0. With the ranges used for snow, which start at 0,
            // unscripted flakes begin at position 0 with template 0.
            const int32_t lo = recomp::arg<int32_t>(ctx, 0);
            if (draws_.empty()) {
                recomp::set_result(ctx, lo);
                return;
            }
            // Scripted values are used up in order, whatever function asks for them, and are not
            // checked against the requested range. A test must therefore list them in the order
            // the code draws.
            recomp::set_result(ctx, draws_.front());
            draws_.erase(draws_.begin());
        };
        // The member is read at each call, so a test can change layout_ halfway through and the
        // next query sees it.
        log_.actions["cam_get_viewport_layout"] = [this](uint8_t*, recomp_context* ctx) {
            recomp::set_result(ctx, layout_);
        };
        // The water surfaces under a point, highest first.
        log_.actions["get_level_segment_waves"] = [this](uint8_t* rdram, recomp_context* ctx) {
            // Height records are 16 bytes apart and the pointer array starts 0x100 bytes after
            // them, so up to 16 surfaces fit before the two would overlap.
            const uint32_t pointers = waves + 0x100;
            for (uint32_t i = 0; i < surfaces_.size(); ++i) {
                recomp::write_f32(rdram, waves + 16 * i, surfaces_[i]);
                recomp::write_u32(rdram, pointers + 4 * i, waves + 16 * i);
            }
            // The caller passes the address of its own pointer variable as argument 3 and receives
            // the array there; the count comes back as the result. An empty surfaces_ still stores
            // the pointer but returns 0.
            recomp::write_u32(rdram, recomp::arg<uint32_t>(ctx, 3), pointers);
            recomp::set_result(ctx, static_cast<int32_t>(surfaces_.size()));
        };
        // Each test thus starts from a finished start-up, and clearing the log afterwards keeps
        // these first calls out of its expectations.
        call(weather_init);
        log_.calls.clear();
    }
    // Both settings are global while log_ belongs to this object. Leaving active_log set would let
    // a later wrapped call write into a destroyed log.
    ~WeatherTest() override {
        game_test::faking_world_calls = false;
        game_test::active_log = nullptr;
    }

    void returns(const std::string& name, uint32_t value) { log_.returns(name, value); }
    int32_t current(uint32_t value) const { return s32(value + wv::current); }
    // Sets the three words of a value that moves over time. The defaults leave step and target at
    // 0, which suits tests that only need a current value.
    void set_value(uint32_t value, int32_t current, int32_t step = 0, int32_t target = 0) {
        set_s32(value + wv::current, current);
        set_s32(value + wv::step, step);
        set_s32(value + wv::target, target);
    }
    // WeatherType `index`: kind, template count, zero offsets, the masks, quad 4 x 3.
    void weather_type(uint32_t index, int32_t kind, int32_t templates, int32_t mask = 0x7FFFFF) {
        // A type entry is written with the same field offsets as the live snow_state, so tests can
        // set a field on the type before reset or on the state after it.
        const uint32_t e = wd::types + ss::size * index;
        set_s32(e + ss::template_count, templates);
        set_s32(e + ss::kind, kind);
        for (uint32_t axis = 0; axis < 3; ++axis) {
            set_s32(e + ss::box_offset + 4 * axis, 0);
            // The mask is one less than a power of two, so a position wraps with a plain AND. In
            // 16.16, 0x7FFFFF makes a box 128 units wide.
            set_s32(e + ss::box_mask + 4 * axis, mask);
        }
        recomp::write_s16(rdram(), e + ss::half_width, 4);
        recomp::write_s16(rdram(), e + ss::half_height, 3);
    }
    // Starts a type with the three arguments between flake count and intensity at zero. The
    // default 65535 is just short of 1.0 in 16.16, which is why 100 flakes give 99 visible ones in
    // the draw depth test.
    void reset(int32_t type, int32_t flakes, int32_t intensity = 65535, int32_t opacity = 65535) {
        call(weather_reset, type, flakes, 0, 0, 0, intensity, opacity);
    }
    // The pool's address is read from memory on each use, so this is valid only after a reset has
    // allocated the flakes.
    uint32_t flake(uint32_t i) const { return u32(wd::snow_flakes) + fl::size * i; }
    // Coordinates are 16.16, so callers write 10 << 16 for ten units. Call it after reset, which
    // draws its own starting positions.
    void put_flake(uint32_t i, int32_t x, int32_t y, int32_t z, uint8_t t = 0) {
        set_s32(flake(i), x);
        set_s32(flake(i) + 4, y);
        set_s32(flake(i) + 8, z);
        recomp::write_u8(rdram(), flake(i) + fl::template_index, t);
    }
    std::vector<Call> named(const char* name) const { return log_.named(name); }
    // Angles are 16-bit with a full turn of 65536, so 0x4000 is a quarter turn. Yaw is the first
    // halfword, roll the third, and the position three floats from 0x0C.
    void put_camera(float x, float y, float z, int16_t yaw = 0, int16_t roll = 0) {
        recomp::write_s16(rdram(), camera, yaw);
        recomp::write_s16(rdram(), camera + 4, roll);
        recomp::write_f32(rdram(), camera + 0x0C, x);
        recomp::write_f32(rdram(), camera + 0x10, y);
        recomp::write_f32(rdram(), camera + 0x14, z);
    }
    // Starts rain so that intensity and opacity read exactly the given values. The rain code holds
    // one more than it was passed, so the arguments are lowered by one: 65536 goes in as 65535 and
    // arrives as full strength.
    void start_rain(int32_t intensity, int32_t opacity) {
        weather_type(1, ss::kind_rain, 1);
        reset(1, 0, intensity - 1, opacity - 1);
        // These four pointers are planted by hand because the rain tests call the stages directly
        // and not through weather_update, which takes its cursors as arguments. Clearing the log
        // then drops the loads made by the reset.
        recomp::write_u32(rdram(), wd::camera, camera);
        recomp::write_u32(rdram(), wd::tri, tri_area);
        recomp::write_u32(rdram(), wd::gfx, list);
        recomp::write_u32(rdram(), wd::mtx, 0x8048F100);
        log_.calls.clear();
    }

    game_test::CallLog log_;
    uint32_t next_block_ = heap;
    std::vector<int32_t> draws_;
    int32_t layout_ = 0;
    std::vector<float> surfaces_;
};

// ---- Weather state and snow ----------------------------------------------------------

TEST_F(WeatherTest, StartUpSetsTheDefaultsAndLoadsTheAssetTableOnce) {
    EXPECT_EQ(u32(wd::asset_table), assets);
    // The constructor's weather_init is the call being checked here: five words in the table less
    // the -1 gives 4.
    EXPECT_EQ(s32(wd::asset_count), 4);
    EXPECT_EQ(s32(wd::batch_vertices), 24);
    EXPECT_EQ(s32(wd::batch_triangles), 12);
    EXPECT_EQ(recomp::read_s16(rdram(), wd::near_limit), -1);
    EXPECT_EQ(recomp::read_s16(rdram(), wd::far_limit), -512);
    EXPECT_EQ(s32(wd::lensflare_disabled), 1);
    // A nonzero owner is planted so the second start-up can be seen clearing it. The table pointer
    // is still set, which is why no second load may appear in the log.
    set_s32(wd::lensflare_owner, 0x80700000);
    call(weather_init);
    EXPECT_TRUE(named("asset_table_load").empty());
    EXPECT_EQ(u32(wd::lensflare_owner), 0u);
}

// A damaged table without its -1 end counts its own words and reads nothing past them.
TEST_F(WeatherTest, AnAssetTableWithoutItsEndCountsUpToItsSize) {
    recomp::write_s32(rdram(), assets + 4 * 4, 15); // the end mark overwritten
    returns("asset_table_size", 5 * 4);
    // A set pointer makes weather_init skip the load, so it is zeroed to have the damaged table
    // read again. With no -1 found, the size decides: 20 bytes / 4 = 5 ids.
    set_s32(wd::asset_table, 0);
    call(weather_init);
    EXPECT_EQ(s32(wd::asset_count), 5);
}

// The order of random draws is part of what is checked, since changing it would give every flake a
// different start from the same random sequence.
TEST_F(WeatherTest, SnowSetUpDrawsInOrderAndBuildsTemplatesBuffersAndTriangles) {
    weather_type(0, ss::kind_snow, 4, 0xFFFFF);
    reset(0, 2);
    // Seven draws per flake: three positions up to the box mask, three values up to 32, and a
    // template index up to 3, the count of 4 less one. Two flakes make 14 draws, and none may be
    // added elsewhere in the set-up.
    const std::vector<uint32_t> per_flake = {0xFFFFF, 0xFFFFF, 0xFFFFF, 32, 32, 32, 3};
    const auto draws = named("rand_range");
    ASSERT_EQ(draws.size(), 2 * per_flake.size());
    for (size_t i = 0; i < draws.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(draws[i].args, (std::vector<uint32_t>{0, per_flake[i % per_flake.size()]}));
    }
    EXPECT_EQ(named("load_texture"), (std::vector<Call>{{"load_texture", {snow_texture_id}}}));
    EXPECT_EQ(u32(wd::snow_state + ss::texture), texture);
    // Four directions a quarter turn apart: x = cos << 3, z = sin << 1, a fall of 4.0.
    const uint32_t t = u32(wd::snow_state + ss::templates);
    EXPECT_EQ(s32(t), call<int32_t>(coss_s16, 0) << 3);
    EXPECT_EQ(s32(t + 4), -0x40000);
    // Templates are 12 bytes each, so this is z of direction 1. With four directions, direction 1
    // lies at 65536 / 4 = 0x4000.
    EXPECT_EQ(s32(t + 12 + 8), call<int32_t>(static_0_80070A70, 0x4000) << 1);
    EXPECT_EQ(s32(wd::flake_count), 2);
    // Both vertex buffers white; the cursor left at the second.
    for (uint32_t b = 0; b < 2; ++b) {
        const uint32_t buffer = u32(wd::snow_vertex_buffers + 4 * b);
        // A vertex is 10 bytes with its colour in bytes 6 to 9. Vertex 7 is the last of two flakes
        // at four vertices each, so it shows that the fill reaches the end of both buffers.
        for (uint32_t c = 6; c < 10; ++c) {
            EXPECT_EQ(recomp::read_u8(rdram(), buffer + 7 * 10 + c), 255u);
        }
    }
    EXPECT_EQ(u32(wd::snow_vertex_cursor), u32(wd::snow_vertex_buffers + 4));
    // 12 triangles (the start-up batch size): quad 1 is triangles 2 and 3.
    const uint32_t tris = u32(wd::snow_triangles);
    // The low three bytes are vertex indices. Quad 1 owns vertices 4 to 7, split into (7, 5, 4)
    // and (7, 6, 5), which share the edge from 7 to 5.
    EXPECT_EQ(u32(tris + 2 * 16), 0x00070504u);
    EXPECT_EQ(u32(tris + 3 * 16), 0x00070605u);
    // Texture coordinates have 32 steps per texel, and the last one is taken off to stay inside
    // the image: 511 and 255. Read with the indices above, vertex 4 is the corner (0, 0), 5 is (w,
    // 0), 6 is (w, h) and 7 is (0, h).
    const int16_t w = 16 * 32 - 1, h = 8 * 32 - 1;
    const int16_t uv2[] = {0, h, w, 0, 0, 0}, uv3[] = {0, h, w, h, w, 0};
    for (uint32_t k = 0; k < 6; ++k) {
        EXPECT_EQ(recomp::read_s16(rdram(), tris + 2 * 16 + 4 + 2 * k), uv2[k]);
        EXPECT_EQ(recomp::read_s16(rdram(), tris + 3 * 16 + 4 + 2 * k), uv3[k]);
    }
    // The triangles are the last block requested, 12 of 16 bytes each, sized by the batch and not
    // by the flake count.
    EXPECT_EQ(named("mempool_alloc_safe").back().args, (std::vector<uint32_t>{12 * 16, wd::colour_tag}));
}

// The level header's s16 flake count sizes the snow's blocks: 32,767 flakes ask for
// more than the pool holds. A refused flake pool or vertex buffer leaves the level
// without snow, with one report, and gives back the blocks it had.
TEST_F(WeatherTest, ARefusedSnowBlockLeavesTheLevelWithoutSnow) {
    // The two limits pick which request fails. At 16 bytes a flake the pool needs 524,272 bytes,
    // at 40 bytes a flake a vertex buffer needs 1,310,680. The second limit therefore grants the
    // flake pool and refuses the vertex buffer.
    struct Case {
        const char* name;
        uint32_t refused_from; // the first size the pool refuses
        const char* block;
    };
    for (const Case c :
         {Case{"flake pool", 32767 * 16, "flake pool"}, {"vertex buffers", 32767 * 40, "vertex buffer"}}) {
        SCOPED_TRACE(c.name);
        weather_type(0, ss::kind_snow, 4);
        std::vector<uint32_t> given;
        // Replaces the fixture's allocator with one that returns 0 from the limit upwards and
        // remembers what it granted. It refers to locals of this loop pass, so no allocation may
        // run after the pass ends until the next pass installs its own.
        log_.actions["mempool_alloc_safe"] = [&](uint8_t*, recomp_context* ctx) {
            const uint32_t size = recomp::arg<uint32_t>(ctx, 0);
            const uint32_t block = size >= c.refused_from ? 0 : next_block_;
            if (block != 0) {
                given.push_back(block);
                next_block_ += (size + 15) & ~15u;
            }
            recomp::set_result(ctx, block);
        };
        log_.calls.clear();
        // The capture has to surround the reset alone. Comparing the whole text, and not searching
        // in it, is what proves there is a single report.
        testing::internal::CaptureStderr();
        reset(0, 32767);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("[Weather] snow of 32767 flakes refused: its ") + c.block + " does not fit in memory\n");
        EXPECT_EQ(s32(wd::flake_count), 0);
        // The pointers must read zero as well as the count, so that the later weather_free does
        // not release a block twice.
        for (const uint32_t word : {wd::snow_flakes, wd::snow_vertex_buffers, wd::snow_vertex_buffers + 4}) {
            EXPECT_EQ(u32(word), 0u);
        }
        // Every block but the wind directions' is given back at once.
        std::vector<uint32_t> freed;
        for (const Call& f : named("mempool_free")) {
            freed.push_back(f.args[0]);
        }
        // given[0] holds the wind directions, which stay until weather_free. If the flake pool
        // itself is refused, nothing else was granted and the expected list is empty; if a vertex
        // buffer is refused, the flake pool must be among the freed blocks.
        EXPECT_EQ(freed, std::vector<uint32_t>(given.begin() + 1, given.end()));
        const test_support::DisplayListCapture gfx(rdram(), list, 0x8048F000);
        // A whole frame with the refused snow must run without touching the zeroed pointers and
        // must emit no commands.
        call(weather_update, gfx.cursor(), 0x8048F004, wd::scene_vtx, wd::scene_tri, 2);
        EXPECT_TRUE(gfx.commands().empty());
        call(weather_free);
    }
}

TEST_F(WeatherTest, TypesWithoutDirectionsOrTextureSetUpNothingToDraw) {
    struct Case {
        const char* name;
        int32_t type, kind, templates;
        bool flakes, texture, rain;
    };
    // The first two cases vary type 0. The last two make entry 0 snow and entry 1 rain, so active
    // rain shows that both -3 and 2 ended up using entry 1 and not memory outside the table.
    for (const Case c : {Case{"no directions", 0, ss::kind_snow, 0, false, false, false},
                         {"unknown kind", 0, 2, 4, true, false, false},
                         {"negative type", -3, ss::kind_rain, 1, false, false, true},
                         {"type 2", 2, ss::kind_rain, 1, false, false, true}}) {
        SCOPED_TRACE(c.name);
        weather_type(0, c.type == 0 ? c.kind : ss::kind_snow, c.templates);
        weather_type(1, c.type == 0 ? ss::kind_snow : c.kind, c.templates);
        // A leftover count is planted so that a set-up that returns early can be seen resetting it
        // to 0.
        set_s32(wd::flake_count, 77);
        log_.calls.clear();
        reset(c.type, 5);
        EXPECT_EQ(u32(wd::snow_flakes) != 0, c.flakes);
        EXPECT_EQ(u32(wd::snow_state + ss::texture) != 0, c.texture);
        EXPECT_EQ(u32(wd::snow_triangles), 0u);
        EXPECT_EQ(s32(wd::rain_active) != 0, c.rain);
        // Without directions there is nothing for a flake to follow, so the set-up must stop
        // before its first allocation.
        if (!c.flakes && !c.rain) {
            EXPECT_EQ(s32(wd::flake_count), 0);
            EXPECT_TRUE(named("mempool_alloc_safe").empty());
        }
        // A snow frame runs without drawing.
        if (!c.rain) {
            const test_support::DisplayListCapture gfx(rdram(), list, 0x8048F000);
            call(weather_update, gfx.cursor(), 0x8048F004, wd::scene_vtx, wd::scene_tri, 2);
            EXPECT_TRUE(gfx.commands().empty());
        }
        call(weather_free);
    }
}

TEST_F(WeatherTest, VisibleShareAndDrawDepthFollowIntensityAndOpacity) {
    weather_type(0, ss::kind_snow, 4);
    // Positions run from 0 to 128 units in each axis, so an offset of -128 in z puts depths
    // between -128 and 0, ahead of a camera that looks along -z. It is set on the type, before the
    // reset in the loop.
    set_s32(wd::types + ss::box_offset + 8, -128 << 16); // the box in front of the camera
    struct Case {
        int32_t intensity, opacity, visible, far;
    };
    // The visible count is flakes x intensity / 65536 cut down: 100 x 65535 / 65536 gives 99, and
    // 65536 gives the full 100. The far depths fit -1 - 511 x opacity / 65536, with the fraction
    // dropped: 32768 gives -1 - 255 = -256, 65535 gives -1 - 510 = -511, and 1 still gives -1.
    for (const Case c : {Case{65535, 0, 99, -1},
                         {65535, 32768, 99, -256},
                         {65535, 65535, 99, -511},
                         {0, 65535, 0, -511},
                         {65536, 1, 100, -1}}) {
        SCOPED_TRACE(testing::Message() << c.intensity << ", " << c.opacity);
        reset(0, 100, c.intensity, c.opacity);
        put_flake(0, 0x10000, 0, 0);
        const test_support::DisplayListCapture gfx(rdram(), list, 0x8048F000);
        call(weather_update, gfx.cursor(), 0x8048F004, wd::scene_vtx, wd::scene_tri, 2);
        EXPECT_EQ(s32(wd::visible_flakes), c.visible);
        // Flake 0 starts at y = 0, so a nonzero y afterwards means the drift ran, even in the
        // cases that show no flakes.
        EXPECT_EQ(s32(wd::draw_far), c.far);
        // The pool drifts whether or not any flake is drawn.
        EXPECT_NE(s32(flake(0) + 4), 0);
        // Two conditions leave the list empty: no visible flakes, or a far depth equal to the near
        // limit -1, since no depth lies strictly between the two.
        EXPECT_EQ(gfx.commands().empty(), c.visible == 0 || c.far == -1);
    }
}

TEST_F(WeatherTest, FlakesDriftWrapInTheBoxAndStepThroughTheDirections) {
    weather_type(0, ss::kind_snow, 4);
    reset(0, 2);
    set_value(wd::velocity_x, 0x100);
    // x starts 16 below the box's end at 0x800000, so the step is sure to cross the edge and use
    // the wrap.
    put_flake(0, 0x7FFFF0, 0, 0, 0);
    put_flake(1, 0, 0x30000, 0, 3);
    call(snow_update, 2);
    // Flake 0: template 0's drift along x plus the wind, over two ticks, wrapped by the
    // mask; then the next template.
    const int32_t dx = call<int32_t>(coss_s16, 0) << 3;
    // The template's drift is added once but the wind twice: a template already holds the movement
    // of two ticks, while the wind is per tick.
    EXPECT_EQ(s32(flake(0)), (0x7FFFF0 + dx + 2 * 0x100) & 0x7FFFFF);
    EXPECT_EQ(recomp::read_u8(rdram(), flake(0) + fl::template_index), 1u);
    // Flake 1: a fall of 4.0 per two ticks below 0 wraps to the top; template 3 of 4
    // wraps to 0.
    EXPECT_EQ(s32(flake(1) + 4), 0x30000 - 0x40000 + 0x800000);
    // The result 0x7F0000 is 127.0, one unit below the top of the 128-unit box. Index 3 is the
    // last of four templates, so the step goes back to 0 and not to a fifth entry.
    EXPECT_EQ(recomp::read_u8(rdram(), flake(1) + fl::template_index), 0u);
}

TEST_F(WeatherTest, OnlyFlakesStrictlyBetweenTheDepthLimitsBecomeQuads) {
    // This mask makes the box 1024 units deep, so none of the positions below wraps with the
    // camera at the origin and the depths can be read off directly.
    weather_type(0, ss::kind_snow, 4, 0x3FFFFFF);
    reset(0, 4, 65535, 32768); // draw far -256
    put_camera(0.0f, 0.0f, 0.0f);
    // snow_vertices is called without weather_update, so the camera, matrix, visible count and far
    // depth that it reads are planted first.
    recomp::write_u32(rdram(), wd::camera, camera);
    recomp::write_u32(rdram(), wd::camera_matrix, matrix);
    set_s32(wd::visible_flakes, 4);
    set_s32(wd::draw_far, -256);
    // Box offset -512 in z: depths of z - 512.
    set_s32(wd::snow_state + ss::box_offset + 8, -512 << 16);
    put_flake(0, 10 << 16, 20 << 16, 511 << 16); // depth -1: not drawn
    put_flake(1, 0, 0, 256 << 16);               // depth -256: not drawn
    put_flake(2, 10 << 16, 20 << 16, 400 << 16); // depth -112
    put_flake(3, 0, 0, 257 << 16);               // depth -255
    call(snow_vertices);
    // Two flakes pass, at four vertices each. The ones at exactly -1 and -256 pin both limits as
    // exclusive.
    EXPECT_EQ(s32(wd::snow_vertex_count), 8);
    const uint32_t v = u32(wd::snow_vertex_cursor);
    // The centre (10, 20) plus or minus half width 4 and half height 3 gives x of 6 and 14, y of
    // 23 and 17. The corners run round the quad in the order the triangle indices expect.
    const int16_t expected[4][3] = {{6, 23, -112}, {14, 23, -112}, {14, 17, -112}, {6, 17, -112}};
    for (uint32_t k = 0; k < 4; ++k) {
        for (uint32_t c = 0; c < 3; ++c) {
            EXPECT_EQ(recomp::read_s16(rdram(), v + 10 * k + 2 * c), expected[k][c]);
        }
    }
    // The second quad starts 4 x 10 = 40 bytes on, and z is at byte 4 of a vertex. It belongs to
    // flake 3 at 257 - 512 = -255, so skipped flakes leave no gap in the buffer.
    EXPECT_EQ(recomp::read_s16(rdram(), v + 40 + 4), -255);
}

TEST_F(WeatherTest, SnowCommandsBatchOneQuadAtATime) {
    weather_type(0, ss::kind_snow, 4);
    reset(0, 4);
    const uint32_t vertices = u32(wd::snow_vertex_cursor);
    // Display lists carry physical addresses, hence the 0x80000000 base is taken off.
    const uint32_t tris = u32(wd::snow_triangles) - 0x80000000u;
    // Totals of 0 and 2 vertices are less than one quad and must emit nothing, 4 is the smallest
    // that draws, and 12 makes three batches.
    for (const int32_t total : {0, 2, 4, 12}) {
        SCOPED_TRACE(total);
        const test_support::DisplayListCapture gfx(rdram(), list, wd::gfx);
        set_s32(wd::snow_vertex_count, total);
        log_.calls.clear();
        call(snow_render);
        // One quad per batch, in place of the 24 vertices and 12 triangles set at start-up. This
        // holds even for totals that draw nothing.
        EXPECT_EQ(s32(wd::batch_vertices), 4);
        EXPECT_EQ(s32(wd::batch_triangles), 2);
        std::vector<Command> expected;
        if (total >= 4) {
            expected = {{0x01000040, 0x00482300}, {0xBC00000A, 0}};
            EXPECT_EQ(named("material_set_no_tex_offset"),
                      (std::vector<Call>{{"material_set_no_tex_offset", {wd::gfx, texture, 2}}}));
            for (int32_t i = 0; i < total; i += 4) {
                // Every batch loads the next 40 bytes of vertices but points at the same first two
                // triangles. Their indices 0 to 3 refer to the four vertices just loaded, so later
                // triangles in the buffer are not needed.
                const uint32_t a = vertices - 0x80000000u + 10 * static_cast<uint32_t>(i);
                expected.push_back({0x04000000u | (((a & 6) | 0x18) << 16) | 0x50, a});
                expected.push_back({0x05110020, tris});
            }
        }
        EXPECT_EQ(gfx.commands(), expected);
    }
}

TEST_F(WeatherTest, TransitionsStepPerTickAndRestartUntilReached) {
    weather_type(0, ss::kind_snow, 4);
    reset(0, 1, 1000, 2000);
    call(weather_set, 30, 0, 0, 1600, 2000, 0); // under one tick: nothing
    EXPECT_EQ(s32(wd::transition_ticks), 0);
    call(weather_set, 30, 0, 0, 1600, 2000, 10);
    // Steps are the distance divided by the ticks: (1600 - 1000) / 10 = 60 for the intensity and
    // 30 / 10 = 3 for the wind.
    EXPECT_EQ(s32(wd::intensity + wv::step), 60);
    EXPECT_EQ(s32(wd::velocity_x + wv::step), 3);
    EXPECT_EQ(s32(wd::transition_ticks), 10);
    const test_support::DisplayListCapture gfx(rdram(), list, 0x8048F000);
    call(weather_update, gfx.cursor(), 0x8048F004, wd::scene_vtx, wd::scene_tri, 4);
    // Four ticks of 60 on top of 1000, leaving 10 - 4 = 6 ticks to go.
    EXPECT_EQ(current(wd::intensity), 1240);
    EXPECT_EQ(s32(wd::transition_ticks), 6);
    // Called again while it runs: the steps and ticks start over from here.
    call(weather_set, 30, 0, 0, 1600, 2000, 10);
    // The distance is measured anew from the current 1240: (1600 - 1240) / 10 = 36.
    EXPECT_EQ(s32(wd::intensity + wv::step), 36);
    EXPECT_EQ(s32(wd::transition_ticks), 10);
    call(weather_update, gfx.cursor(), 0x8048F004, wd::scene_vtx, wd::scene_tri, 12);
    // Twelve ticks pass the ten that were left. Stepping on would give 1240 + 12 x 36 = 1672, so
    // the values have to be set to their targets at the end. The wind needs this too: from 12 its
    // whole-number step is 1, which could not reach 30.
    EXPECT_EQ(current(wd::intensity), 1600);
    EXPECT_EQ(current(wd::velocity_x), 30);
    EXPECT_EQ(s32(wd::transition_ticks), 0);
}

TEST_F(WeatherTest, DepthLimitsAndFreeingTwice) {
    call(weather_clip_planes, -1, -512);
    EXPECT_EQ(recomp::read_s16(rdram(), wd::near_limit), -1);
    EXPECT_EQ(recomp::read_s16(rdram(), wd::far_limit), -512);
    // With the near limit planted below the far one, the same two arguments end up stored the
    // other way round. The outcome depends on the limits held before the call as well as on its
    // arguments.
    recomp::write_s16(rdram(), wd::near_limit, -600);
    call(weather_clip_planes, -1, -512);
    EXPECT_EQ(recomp::read_s16(rdram(), wd::near_limit), -512);
    EXPECT_EQ(recomp::read_s16(rdram(), wd::far_limit), -1);

    weather_type(0, ss::kind_snow, 4);
    reset(0, 3);
    log_.calls.clear();
    call(weather_free);
    call(weather_free);
    // The five blocks are the templates, the flakes, two vertex buffers and the triangles. The
    // count covers both calls, so the second must find its pointers already cleared.
    EXPECT_EQ(named("mempool_free").size(), 5u);
    EXPECT_EQ(named("tex_free"), (std::vector<Call>{{"tex_free", {texture}}}));
    EXPECT_EQ(u32(wd::snow_flakes), 0u);
}

// ---- Rain and lightning -------------------------------------------------------------

TEST_F(WeatherTest, RainStartsAtOnceAndIsReleasedWhole) {
    start_rain(40001, 30001);
    EXPECT_EQ(current(wd::rain_intensity), 40001);
    EXPECT_EQ(current(wd::rain_opacity), 30001);
    EXPECT_EQ(u32(wd::rain_layers + rl::texture), texture);
    EXPECT_EQ(u32(wd::rain_layers + rl::size + rl::texture), texture);
    EXPECT_EQ(u32(wd::rain_splash_sprite), sprite);
    // The recorded sound call does not store a sound point, so one is planted to check that the
    // release stops it.
    set_s32(wd::rain_sound_point, 0x80700000);
    call(weather_free);
    // The whole log is compared, which fixes the order and rules out further calls. The texture
    // appears twice because the faked loader gives both layers the same address; each layer
    // releases its own reference.
    EXPECT_EQ(log_.calls, (std::vector<Call>{{"tex_free", {texture}},
                                             {"tex_free", {texture}},
                                             {"sprite_free", {sprite}},
                                             {"audspat_point_stop", {0x80700000}}}));
    for (const uint32_t w : {wd::rain_layers + rl::texture, wd::rain_layers + rl::size + rl::texture,
                             wd::rain_splash_sprite, wd::rain_sound_point, wd::rain_active}) {
        EXPECT_EQ(u32(w), 0u);
    }
}

TEST_F(WeatherTest, RainFadesTakeTicksOfTheConsolesRate) {
    start_rain(1001, 1001);
    struct Case {
        float seconds;
        int32_t tv, ticks, current;
    };
    // Seconds become whole ticks: 1.0 gives 60 or 50 by television type, while 0.01 x 50 = 0.5 is
    // cut to 0. A fade of no ticks sets the current value to the target at once.
    for (const Case c : {Case{1.0f, 1, 60, 1001}, {1.0f, 0, 50, 1001}, {0.01f, 0, 0, 5001}}) {
        SCOPED_TRACE(testing::Message() << c.seconds << " s, tv " << c.tv);
        set_value(wd::rain_intensity, 1001, 0, 1001);
        set_s32(game::data::tv_type, c.tv);
        call(rain_set, 5001, 1001, c.seconds);
        EXPECT_EQ(s32(wd::rain_transition_ticks), c.ticks);
        EXPECT_EQ(current(wd::rain_intensity), c.current);
        EXPECT_EQ(s32(wd::rain_intensity + wv::target), 5001);
    }
    // Through weather_set during rain: the rain values move, a repeat does nothing.
    set_s32(game::data::tv_type, 1);
    set_value(wd::rain_intensity, 1001, 0, 1001);
    // The target becomes 3001, one above the argument as at the start of rain. The opacity of 1000
    // already matches the held 1001, and the step is 2000 / 30 = 66.
    call(weather_set, 0, 0, 0, 3000, 1000, 30);
    EXPECT_EQ(s32(wd::rain_transition_ticks), 30);
    EXPECT_EQ(s32(wd::rain_intensity + wv::step), (3001 - 1001) / 30);
    // The tick count is changed to a recognisable 7. If the same request restarted the fade, as it
    // does for snow, it would read 30 again.
    set_s32(wd::rain_transition_ticks, 7);
    call(weather_set, 0, 0, 0, 3000, 1000, 30);
    EXPECT_EQ(s32(wd::rain_transition_ticks), 7);
}

TEST_F(WeatherTest, RainLayersDrawOnlyInOneViewAboveTheThreshold) {
    // 256 is the lowest intensity at which the layers draw; the test goes one below it further
    // down.
    start_rain(256, 65536);
    layout_ = 1;
    call(rain_update, 1);
    call(rain_fog);
    // Outside a single view both functions stop right after asking for the layout, so not even the
    // rain sound runs.
    EXPECT_EQ(log_.calls, (std::vector<Call>{{"cam_get_viewport_layout", {}}, {"cam_get_viewport_layout", {}}}));
    layout_ = 0;
    set_value(wd::rain_intensity, 255);
    log_.calls.clear();
    call(rain_update, 1);
    EXPECT_TRUE(named("mtx_ortho").empty());
    EXPECT_EQ(named("audspat_play_sound_at_position").size(), 1u); // the sound still runs
    set_value(wd::rain_intensity, 256);
    call(rain_update, 1);
    EXPECT_EQ(named("mtx_ortho"), (std::vector<Call>{{"mtx_ortho", {wd::gfx, wd::mtx}}}));
    EXPECT_EQ(named("viewport_reset").size(), 1u);
}

TEST_F(WeatherTest, ALayerWritesItsQuadTextureWindowAndCommands) {
    start_rain(65536, 65536);
    const uint32_t layer = wd::rain_layers;
    recomp::write_s16(rdram(), layer + rl::scroll_u, 1020);
    // Spans are fractions of the texture with 0x100 as the whole: 0x100 gives 512 coordinate steps
    // across, and 0x80 gives half of 256, or 128, down.
    recomp::write_s16(rdram(), layer + rl::span_u, 0x100); // the whole texture width
    recomp::write_s16(rdram(), layer + rl::span_v, 0x80);
    recomp::write_s16(rdram(), layer + rl::speed_u, 3);
    recomp::write_s16(rdram(), layer + rl::speed_v, -2);
    // In order: the primary colour, the second colour and the alpha scale. At full opacity the
    // scale of 128 passes through as alpha 0x80 in the expected 0x0A141E80.
    const uint8_t colours[] = {10, 20, 30, 40, 50, 60, 128};
    for (uint32_t k = 0; k < 7; ++k) {
        recomp::write_u8(rdram(), layer + rl::prim_rgb + k, colours[k]);
    }
    recomp::write_f32(rdram(), wd::rain_corners, 100.0f);
    recomp::write_f32(rdram(), wd::rain_corners + 4, 50.0f);
    put_camera(0.0f, 0.0f, 0.0f, 0x4000, 0x4000); // a quarter turn of yaw and roll
    // Slot 12 is the last group of four in the ring, so this draw also shows the slot going back
    // to 0 after vertices 12 to 15.
    set_s32(wd::rain_vertex_slot, 12);
    const test_support::DisplayListCapture gfx(rdram(), list, wd::gfx);
    call(rain_render, layer, 2);
    // Scroll: (3 x 2 + 1020) & 1023 = 2; v: (-4 + 0) & 511 = 508.
    EXPECT_EQ(recomp::read_s16(rdram(), layer + rl::scroll_u), 2);
    EXPECT_EQ(recomp::read_s16(rdram(), layer + rl::scroll_v), 508);
    // Span u 512, v 128; yaw: 6 x 512 / 4 = 768.
    const int16_t uv[] = {770, 508, 1282, 508, 1282, 636};
    EXPECT_EQ(u32(tri_area), 0x40000102u);
    for (uint32_t k = 0; k < 6; ++k) {
        EXPECT_EQ(recomp::read_s16(rdram(), tri_area + 4 + 2 * k), uv[k]);
    }
    // The second triangle takes vertices 2, 3 and 0, sharing the diagonal with (0, 1, 2) above.
    EXPECT_EQ(u32(tri_area + 16), 0x40020300u);
    // The first corner turned by the roll: (100, 50) -> (-50, 100).
    const uint32_t ring = wd::rain_vertices + 10 * 12;
    EXPECT_EQ(recomp::read_s16(rdram(), ring), -50);
    EXPECT_EQ(recomp::read_s16(rdram(), ring + 2), 100);
    EXPECT_EQ(named("gfx_init_basic_xlu"),
              (std::vector<Call>{{"gfx_init_basic_xlu", {wd::gfx, 0, 0x0A141E80, 0x28323C00}}}));
    const uint32_t a = ring - 0x80000000u;
    // The first command runs the texture's load list: 5 commands of 8 bytes make the 0x28. Then
    // come the vertices from the ring, the two triangles and a pipe sync.
    EXPECT_EQ(gfx.commands(), (std::vector<Command>{{0x07050028, 0x00481800},
                                                    {0x04000000u | (((a & 6) | 0x18) << 16) | 0x50, a},
                                                    {0x05110020, tri_area - 0x80000000u},
                                                    {0xE7000000, 0}}));
    EXPECT_EQ(s32(wd::rain_vertex_slot), 0);
    // The triangle cursor moves past two 16-byte triangles, so the next layer does not overwrite
    // them before the list is drawn.
    EXPECT_EQ(u32(wd::tri), tri_area + 32);

    // No alpha: nothing, and the ring stays.
    recomp::write_u8(rdram(), layer + rl::alpha_scale, 0);
    const test_support::DisplayListCapture again(rdram(), list, wd::gfx);
    call(rain_render, layer, 2);
    EXPECT_TRUE(again.commands().empty());
    // The slot must stay in place when nothing is drawn.
    EXPECT_EQ(s32(wd::rain_vertex_slot), 0);
}

TEST_F(WeatherTest, LightningSoundsThenFlashesAfterItsDelay) {
    start_rain(48000, 0x8001);
    draws_ = {1000};
    call(rain_lightning, 1);
    EXPECT_EQ(named("sound_play"), (std::vector<Call>{{"sound_play", {575, 0}}}));
    EXPECT_EQ(named("rand_range"), (std::vector<Call>{{"rand_range", {900, 1140}}}));
    // The delay of 600 and the countdown of 1000 come through unshortened at intensity 48000.
    // Stronger rain shortens both, as the end of this test shows.
    EXPECT_EQ(s32(wd::lightning_delay), 600);
    EXPECT_EQ(s32(wd::lightning_countdown), 1000);
    struct Case {
        int32_t opacity, fading;
        bool flash;
    };
    // The flash needs opacity strictly above 0x8000 and no fade-out in progress. The second sound
    // plays in each of these cases; only the transition depends on the conditions.
    for (const Case c : {Case{0x8001, 0, true}, {0x8000, 0, false}, {0x8001, 1, false}}) {
        SCOPED_TRACE(testing::Message() << c.opacity << ", " << c.fading);
        set_value(wd::rain_opacity, c.opacity);
        returns("check_fadeout_transition", static_cast<uint32_t>(c.fading));
        // With 3 ticks left, the first call of 2 leaves 1 and must do nothing visible; the second
        // passes zero and fires once, the delay ending at 0 and not below.
        set_s32(wd::lightning_delay, 3);
        log_.calls.clear();
        call(rain_lightning, 2); // still 1 left
        call(rain_lightning, 2);
        EXPECT_EQ(named("transition_begin").size(), c.flash ? 1u : 0u);
        EXPECT_EQ(named("sound_play"), (std::vector<Call>{{"sound_play", {39, 0}}}));
        EXPECT_EQ(s32(wd::lightning_delay), 0);
        EXPECT_EQ(s32(wd::lightning_countdown), 1000); // not run meanwhile
    }
    set_value(wd::rain_intensity, 65536);
    set_s32(wd::lightning_countdown, 0);
    draws_ = {900};
    call(rain_lightning, 1);
    // The cut of 548 equals (65536 - 48000) / 32, which is 0 at the intensity used above. So full
    // rain brings thunder and flash closer together and also the next strike sooner.
    EXPECT_EQ(s32(wd::lightning_delay), 600 - 548);
    EXPECT_EQ(s32(wd::lightning_countdown), 900 - 548);
}

TEST_F(WeatherTest, SplashesLandOnTheNearerWaterSurface) {
    start_rain(65536, 65536);
    recomp::write_f32(rdram(), racer + obj::y_position, 100.0f);
    struct Case {
        std::vector<float> surfaces;
        bool splash;
        float y;
    };
    // The racer is at height 100. A lone surface 250 away is refused, while one 150 away is taken.
    // Among several, 120 beats 50 as the nearer one, and with 150 and 50 equally far the lower is
    // chosen.
    for (const Case& c : {Case{{}, false, 0.0f},
                          {{90.0f}, true, 90.0f},
                          {{350.0f}, false, 0.0f},
                          {{300.0f, 120.0f, 50.0f}, true, 120.0f},
                          {{300.0f, 150.0f, 50.0f}, true, 50.0f},
                          {{300.0f, 250.0f}, true, 250.0f}}) {
        SCOPED_TRACE(c.surfaces.size());
        surfaces_ = c.surfaces;
        for (uint32_t k = 0; k < wd::rain_splash_count; ++k) {
            // Every slot is freed so that a new splash lands in slot 0, where the checks look; a
            // splash left from the previous case would move it.
            recomp::write_s16(rdram(), wd::rain_splashes + sp::size * k + sp::active, 0);
        }
        set_s32(wd::splash_countdown, 1);
        // Three draws are used per splash, the last being its alpha, so 150 has to stay third in
        // the list.
        draws_ = {0, 50, 150};
        log_.calls.clear();
        call(rain_render_splashes, 1);
        const uint32_t s = wd::rain_splashes;
        EXPECT_EQ(recomp::read_s16(rdram(), s + sp::active) != 0, c.splash);
        if (c.splash) {
            EXPECT_EQ(recomp::read_f32(rdram(), s + sp::y), c.y);
            EXPECT_EQ(recomp::read_s16(rdram(), s + sp::alpha), 150);
            EXPECT_EQ(named("rand_range").back().args, (std::vector<uint32_t>{128, 191 + 64}));
            EXPECT_EQ(s32(wd::splash_countdown), 0); // 0 - 64 + 64
            EXPECT_EQ(named("render_sprite_billboard").size(), 1u);
        } else {
            EXPECT_LT(s32(wd::splash_countdown), 1);
        }
    }
    // With no sprite nothing at all happens.
    set_s32(wd::rain_splash_sprite, 0);
    log_.calls.clear();
    call(rain_render_splashes, 1);
    EXPECT_TRUE(log_.calls.empty());
}

TEST_F(WeatherTest, RainSoundFollowsTheCameraAndFogDeepensWithIntensity) {
    start_rain(65536, 65536);
    put_camera(10.0f, 20.0f, 30.0f);
    call(rain_sound, 1);
    const auto created = named("audspat_play_sound_at_position");
    ASSERT_EQ(created.size(), 1u);
    // 1152 - 1024 = 128 units away at yaw 0: x + 128, z - 128.
    EXPECT_EQ(created[0].args,
              (std::vector<uint32_t>{574, bits(138.0f), bits(20.0f), bits(-98.0f), 1, wd::rain_sound_point}));
    // The recorded call stores nothing there, so a point is planted by hand. The next call must
    // then move the existing sound and not start a second one.
    set_s32(wd::rain_sound_point, 0x80700000);
    call(rain_sound, 1);
    EXPECT_EQ(named("audspat_point_set_position").size(), 1u);
    call(rain_fog);
    // Viewport 0's fog record: range 980-1003 and colour (28, 15, 36), in 16.16.
    namespace fog = game::records::fog_settings;
    // Full intensity takes the fog to the end of its range, so these are its deepest values. They
    // are shifted by 16 because the record holds 16.16 numbers.
    EXPECT_EQ(s32(game::data::fog_records + fog::near), 980 << 16);
    EXPECT_EQ(s32(game::data::fog_records + fog::far), 1003 << 16);
    EXPECT_EQ(s32(game::data::fog_records + fog::red), 28 << 16);
    EXPECT_EQ(s32(game::data::fog_records + fog::green), 15 << 16);
    EXPECT_EQ(s32(game::data::fog_records + fog::blue), 36 << 16);
}

// ---- The lens flare -----------------------------------------------------------------

class LensflareTest : public WeatherTest {
protected:
    // The spawn entry and the switch lie at fixed distances from the flare, leaving room for the
    // model pointers at flare + 0x80.
    static constexpr uint32_t flare = 0x80600000, flare_entry = 0x80600400, switch_object = 0x80601000;
    // The flare object with its spawn entry: sun straight ahead (-z), row kinds 1 and 2,
    // glow on, tint (1, 2, 3, 200); model slot n holds sprite 0x80610000 + n.
    void make_flare(int16_t pitch = 0, int16_t yaw = static_cast<int16_t>(0x8000)) {
        recomp::write_u32(rdram(), flare + obj::spawn_entry, flare_entry);
        recomp::write_u32(rdram(), flare + obj::models, flare + 0x80);
        for (uint32_t n = 0; n < 4; ++n) {
            recomp::write_u32(rdram(), flare + 0x80 + 4 * n, 0x80610000 + n);
        }
        recomp::write_s16(rdram(), flare_entry + 8, pitch);
        recomp::write_s16(rdram(), flare_entry + 10, yaw);
        // The first two bytes choose the rows, counted from 1, so kind 1 is lensflare_rows[0]. The
        // third switches the glow on, and the last four are the tint's colour and alpha.
        const uint8_t bytes[] = {1, 2, 1, 0, 1, 2, 3, 200};
        for (uint32_t k = 0; k < 8; ++k) {
            recomp::write_u8(rdram(), flare_entry + 12 + k, bytes[k]);
        }
        // Glow: one element; row 1: two; row 2: none (first slot 0).
        element(wd::lensflare_glow_elements, 1, 0xFFFFFF80, 2.0f, 0.0f);
        // A slot of 0 ends an element list just as -1 does; the glow uses the one and row 1 the
        // other, so both endings are covered. Elements are 16 bytes apart.
        element(wd::lensflare_glow_elements + 16, 0, 0, 0, 0);
        element(wd::lensflare_rows[0], 2, 0x10203040, 1.0f, 0.5f);
        element(wd::lensflare_rows[0] + 16, 3, 0x50607080, 1.0f, -1.0f);
        element(wd::lensflare_rows[0] + 32, -1, 0, 0, 0);
        element(wd::lensflare_rows[1], 0, 0, 0, 0);
        call(lensflare_init, flare);
    }
    // The colour is written as one big-endian word, so red is the top byte and alpha the lowest:
    // 0x10203040 has red 0x10 and alpha 0x40.
    void element(uint32_t at, int32_t slot, uint32_t rgba, float scale, float offset) {
        recomp::write_s32(rdram(), at + fe::sprite_slot, slot);
        recomp::write_u32(rdram(), at + fe::red, rgba);
        recomp::write_f32(rdram(), at + fe::scale, scale);
        recomp::write_f32(rdram(), at + fe::offset, offset);
    }
    // The view axis (0, 0, -1) turned to `axis` by the projection matrix's third row.
    void look_along(float x, float y, float z) {
        // The third row starts at byte 32. Multiplying it by -1 as the view axis flips the signs,
        // so they are negated here to make the result come out as the requested axis.
        recomp::write_f32(rdram(), projection + 32, -x);
        recomp::write_f32(rdram(), projection + 36, -y);
        recomp::write_f32(rdram(), projection + 40, -z);
    }
};

TEST_F(LensflareTest, InitTakesTheRowsAndTheSunDirection) {
    make_flare(0x4000, 0);
    EXPECT_EQ(u32(wd::lensflare_owner), flare);
    EXPECT_EQ(s32(wd::lensflare_disabled), 0);
    EXPECT_EQ(u32(wd::lensflare_row1), wd::lensflare_rows[0]);
    EXPECT_EQ(u32(wd::lensflare_row2), wd::lensflare_rows[1]);
    EXPECT_EQ(u32(wd::lensflare_glow), wd::lensflare_glow_elements);
    // Pitch a quarter turn: the sun straight down.
    EXPECT_NEAR(recomp::read_f32(rdram(), wd::lensflare_sun_dir + 4), -1.0f, 1e-4f);
    EXPECT_NEAR(recomp::read_f32(rdram(), wd::lensflare_sun_dir + 8), 0.0f, 1e-4f);
    // Kind 4 has no row and a glow byte of 2 is not the value that switches it on, so initialising
    // again must clear both pointers and not keep the earlier ones.
    recomp::write_u8(rdram(), flare_entry + 12, 4);
    recomp::write_u8(rdram(), flare_entry + 14, 2);
    call(lensflare_init, flare);
    EXPECT_EQ(u32(wd::lensflare_row1), 0u);
    EXPECT_EQ(u32(wd::lensflare_glow), 0u);
}

TEST_F(LensflareTest, SwitchesTurnTheFlareOffStrictlyInsideTheirRadius) {
    // This has to come before make_flare, while the owner is still 0.
    call(lensflare_on); // no owner: stays off
    EXPECT_EQ(s32(wd::lensflare_disabled), 1);
    make_flare();
    recomp::write_u32(rdram(), switch_object + obj::spawn_entry, switch_object + 0x100);
    recomp::write_s16(rdram(), switch_object + 0x108, 50);
    // From (30, 40) to a camera at the origin is exactly the radius of 50, which does not count as
    // inside. Moving the camera by 0.001 in x brings it just within, and x = -30 is about 72 away.
    recomp::write_f32(rdram(), switch_object + obj::x_position, 30.0f);
    recomp::write_f32(rdram(), switch_object + obj::z_position, 40.0f);
    call(lensflare_override_add, switch_object);
    struct Case {
        float x;
        int32_t disabled;
    };
    // The last case follows one that disabled the flare, so it also shows the flag returning to 0
    // once the camera has left the radius.
    for (const Case c : {Case{0.0f, 0}, {0.001f, 1}, {-30.0f, 0}}) {
        SCOPED_TRACE(c.x);
        put_camera(c.x, 0.0f, 0.0f);
        call(lensflare_off);
        call(lensflare_override, camera);
        EXPECT_EQ(s32(wd::lensflare_disabled), c.disabled);
    }
    // The list keeps 16; removal moves the later ones down; others change nothing.
    for (uint32_t i = 1; i < 20; ++i) {
        // With the first switch already listed, numbers 1 to 15 fill the 16 places and 16 to 19
        // are dropped.
        call(lensflare_override_add, 0x80620000 + i);
    }
    EXPECT_EQ(s32(wd::lensflare_switch_count), 16);
    call(lensflare_override_remove, switch_object);
    call(lensflare_override_remove, 0x80630000u);
    EXPECT_EQ(s32(wd::lensflare_switch_count), 15);
    // Removing the first entry moves the others down by one, so number 1 is now first and number
    // 15 is at index 14.
    EXPECT_EQ(u32(wd::lensflare_switches), 0x80620001u);
    EXPECT_EQ(u32(wd::lensflare_switches + 4 * 14), 0x80620000u + 15);
    // Only the owner may release the flare. Passing another object leaves it in place, while the
    // owner's removal clears the pointer and disables drawing.
    call(lensflare_remove, switch_object);
    EXPECT_EQ(u32(wd::lensflare_owner), flare);
    call(lensflare_remove, flare);
    EXPECT_EQ(u32(wd::lensflare_owner), 0u);
    EXPECT_EQ(s32(wd::lensflare_disabled), 1);
}

TEST_F(LensflareTest, FacingTheSunDrawsEveryElementOnTheAxisThenTheTint) {
    make_flare(); // sun toward -z
    put_camera(1.0f, 2.0f, 3.0f);
    look_along(0.0f, 0.0f, -1.0f);
    std::vector<std::vector<float>> drawn; // scale, x, y, z of each billboard
    // The log keeps only argument words, and the record behind argument 3 can change between
    // calls, so its scale and position are copied out during each call.
    log_.actions["render_sprite_billboard"] = [&drawn](uint8_t* rdram, recomp_context* ctx) {
        const uint32_t r = recomp::arg<uint32_t>(ctx, 3);
        drawn.push_back({recomp::read_f32(rdram, r + 8), recomp::read_f32(rdram, r + 12),
                         recomp::read_f32(rdram, r + 16), recomp::read_f32(rdram, r + 20)});
    };
    const test_support::DisplayListCapture gfx(rdram(), list, 0x8048F000);
    call(lensflare_render, gfx.cursor(), 0x8048F004, wd::scene_vtx, camera);
    // Elements sit 256 units ahead of the camera, with their offset added along the axis: z is 3 -
    // 256 = -253 for the glow, -253.5 for offset 0.5 and -252 for offset -1. The glow comes first,
    // then row 1; row 2 is empty.
    EXPECT_EQ(drawn, (std::vector<std::vector<float>>{
                         {2.0f, 1.0f, 2.0f, -253.0f}, {1.0f, 1.0f, 2.0f, -253.5f}, {1.0f, 1.0f, 2.0f, -252.0f}}));
    const auto sprites = named("render_sprite_billboard");
    ASSERT_EQ(sprites.size(), 3u);
    // The sprite is looked up in the flare's model pointers by slot, here slot 2.
    EXPECT_EQ(sprites[1].args[4], 0x80610002u);
    EXPECT_EQ(sprites[1].args[5], 0x104u);
    // Each element first sets its own colour. The tint follows over the whole screen: (1, 2, 3,
    // 200) packs to 0x010203C8, and the rectangle's corner is 320 x 240 with two fraction bits,
    // taken from fb_size.
    EXPECT_EQ(gfx.commands(), (std::vector<Command>{{0xFA000000, 0xFFFFFF80},
                                                    {0xFA000000, 0x10203040},
                                                    {0xFA000000, 0x50607080},
                                                    {0x06000000, wd::lensflare_tint_setup},
                                                    {0xFA000000, 0x010203C8},
                                                    {0xFCFFFFFF, 0xFFFDF6FB},
                                                    {0xF6000000u | (320u << 14) | (240u << 2), 0},
                                                    {0xE7000000, 0}}));
    EXPECT_EQ(named("rendermode_reset").size(), 1u);
}

TEST_F(LensflareTest, NothingIsDrawnAwayFromTheSunOrInSplitScreen) {
    make_flare();
    struct Case {
        const char* name;
        float axis_x, axis_z;
        int32_t layout;
    };
    // The first two cases turn the camera so that the view axis has no positive part towards the
    // sun, 0 at a right angle and -1 behind. The third faces the sun but has a second view.
    for (const Case c :
         {Case{"at 90 degrees", 1.0f, 0.0f, 0}, {"behind", 0.0f, 1.0f, 0}, {"two views", 0.0f, -1.0f, 1}}) {
        SCOPED_TRACE(c.name);
        look_along(c.axis_x, 0.0f, c.axis_z);
        layout_ = c.layout;
        log_.calls.clear();
        const test_support::DisplayListCapture gfx(rdram(), list, 0x8048F000);
        call(lensflare_render, gfx.cursor(), 0x8048F004, wd::scene_vtx, camera);
        EXPECT_TRUE(gfx.commands().empty());
        // The viewport must not be changed either: the decision to draw nothing has to come before
        // any drawing state is set up.
        EXPECT_TRUE(named("viewport_main").empty());
    }
}

} // namespace
