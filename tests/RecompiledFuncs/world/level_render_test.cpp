// The level drawing: segment order and culling (BSP sides, visibility bits, the box
// test), the three object passes, batch commands and passes, the draw-range test and
// the clip planes.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "scene_calls.h"
#include "test_support/display_list.h"
#include "test_support/level_model_builder.h"
#include "test_support/rom_data.h"

namespace level_render_test {

namespace {

using namespace test_support;
using namespace game::data;
using game_test::Call;
namespace obj = game::records::object;
namespace cam = game::records::camera;
namespace seg = game::records::level_segment;
namespace lm = game::records::level_model;

// Guest addresses of the records the tests build by hand. Each object takes 0x60 bytes from
// object_headers and 0x400 bytes from behaviour_data, so the header area holds 0x4000 / 0x60 = 170
// objects before it would run into the behaviour data.
constexpr uint32_t camera = 0x80300000, header = 0x80300100, settings = 0x80300400;
constexpr uint32_t objects = 0x80310000, object_headers = 0x80318000, behaviour_data = 0x8031C000;
constexpr uint32_t colour_cycle = 0x80300200, pulsating = 0x80300300;
constexpr uint32_t list_start = 0x80340000;

// Segment i is a floor square 100 units wide at x = 100 i.
LevelModelPlan row_of_segments(int count, uint32_t flags = 0, uint8_t texture = 255) {
    LevelModelPlan plan;
    plan.textures = {{0x8000}, {0x8001}};
    for (int i = 0; i < count; ++i) {
        LevelSegmentPlan s;
        // Neighbouring squares share an edge, at x = 100, 200 and so on; the order test puts its
        // camera on those edges. Texture 255 stands for a batch without a texture.
        s.batches = {floor_batch(static_cast<int16_t>(100 * i), 0, 100, 0, texture, flags)};
        plan.segments.push_back(s);
    }
    return plan;
}

// Fixture for the drawing tests. load_level must come first: it resets the planes, the visibility
// row, the command list and the call log, so a test makes its own changes after it. It leaves
// objects_ alone, so a test that loads again and wants fresh objects clears that vector itself.
// Results are read from list_ (commands) and log_ (calls to the fakes).
class LevelDrawTest : public TrackTest {
protected:
    LevelDrawTest() : list_(rdram(), list_start, scene_display_list) {}
    // The recording switch belongs to scene_test and not to this object, so it is turned off here
    // instead of staying on after the test.
    ~LevelDrawTest() override { scene_test::record(false); }

    // Loads the level and puts the scene's state in place: planes that keep every box,
    // no visibility row, the level header and the recording fakes.
    void load_level(const LevelModelPlan& plan, const LevelModelLayout* patch_visibility = nullptr, int hide_from = -1,
                    int hide = -1) {
        LevelModelLayout layout;
        Bytes image = build_level_model(plan, &layout);
        if (patch_visibility == nullptr && hide_from >= 0) {
            // One bit per segment, rounded up to whole bytes: 2 segments take (2 + 7) / 8 = 1
            // byte, 9 segments take 2.
            const uint32_t row_bytes = (static_cast<uint32_t>(plan.segments.size()) + 7) / 8;
            // Replaces the whole byte that holds the bit, so the seven other segments of that byte
            // become visible. Hiding segment 1 from row 0 writes 0xFF & ~2 = 0xFD into the first
            // byte.
            put_u8(image, layout.visibility + row_bytes * hide_from + hide / 8,
                   static_cast<uint8_t>(0xFF & ~(1u << (hide & 7))));
        }
        load_models({image}, 0);
        layout_ = layout;
        for (uint32_t k = 0; k < 3; ++k) {
            // With a zero normal every corner evaluates to d = 1, which is positive and so inside.
            // A test that wants culling overwrites one plane after the load.
            set_plane(k, 0.0f, 0.0f, 0.0f, 1.0f);
        }
        recomp::write_u32(rdram(), scene_camera, camera);
        recomp::write_s32(rdram(), visibility_row, -1);
        recomp::write_u8(rdram(), level_geometry_switch, 1);
        recomp::write_u32(rdram(), current_level_header, header);
        recomp::write_u32(rdram(), header + game::records::level_header::colour_cycles + 4, colour_cycle);
        recomp::write_u32(rdram(), colour_cycle + game::records::colour_cycle::colour, 0x11223344);
        recomp::write_u32(rdram(), header + game::records::level_header::pulsating_light, pulsating);
        // The blinking-light test expects the low byte, 0x77, repeated in all four channels of the
        // primitive colour.
        recomp::write_u32(rdram(), pulsating + 8, 0x00000077);
        // The numbers in the tests lean on these four: a size of 600 lies above the 500, distances
        // 150 and 250 lie either side of the 200, and a draw distance of 100 starts to fade at 100
        // x 0.5 = 50.
        RomData(rdram())
            .f64(draw_size_always, 500.0)
            .f64(block_near_distance, 200.0)
            .f64(fade_start_fraction, 0.5)
            .f64(fade_opacity_scale, 255.0);
        // Dropped after the load, so that what the lists hold afterwards comes from the routine
        // under test. The tests that load in a loop need this to compare each case alone.
        list_.reset();
        log_.calls.clear();
        scene_test::record(true);
        // The routines under test run for real when the test calls them.
        scene_test::real = {"render_level_geometry_and_objects", "func_8002A31C"};
        log_.actions["get_settings"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, settings); };
        // Gives the object count through the pointer in argument 0 and returns 0 as the first
        // index, so the drawing walks objects 0 to count - 1.
        log_.actions["get_first_active_object"] = [this](uint8_t* memory, recomp_context* ctx) {
            recomp::write_s32(memory, recomp::arg<uint32_t>(ctx, 0), static_cast<int32_t>(objects_.size()));
            recomp::set_result(ctx, 0);
        };
        // An index past the end gives a null object instead of reading outside the vector.
        log_.actions["get_object"] = [this](uint8_t*, recomp_context* ctx) {
            const auto i = recomp::arg<uint32_t>(ctx, 0);
            recomp::set_result(ctx, i < objects_.size() ? objects_[i] : 0u);
        };
        // This and the distance fake read the members at the time of the call, so a test can
        // change viewport_ or distance_ between two draws without loading again.
        log_.actions["get_current_viewport"] = [this](uint8_t*, recomp_context* ctx) {
            recomp::set_result(ctx, viewport_);
        };
        log_.actions["get_distance_to_active_camera"] = [this](uint8_t*, recomp_context* ctx) {
            recomp::set_result(ctx, distance_);
        };
    }
    void set_plane(uint32_t k, float a, float b, float c, float d) {
        const uint32_t p = clip_planes + 16 * k;
        recomp::write_f32(rdram(), p, a);
        recomp::write_f32(rdram(), p + 4, b);
        recomp::write_f32(rdram(), p + 8, c);
        recomp::write_f32(rdram(), p + 12, d);
    }
    void put_camera(float x) {
        recomp::write_f32(rdram(), camera + cam::x, x);
        recomp::write_f32(rdram(), camera + cam::z, 50.0f);
    }

    // Object i in segment `segment` with these flags, opacity and behaviour.
    uint32_t add_object(int16_t segment, uint16_t flags = 0, uint8_t opacity = 255, int16_t behaviour = 0,
                        float size = 10.0f) {
        // The index is the number of objects so far, and it fixes the addresses of the object, its
        // header and its behaviour data. Tests that write to a header or data block directly
        // depend on the order in which they added the objects.
        const auto i = static_cast<uint32_t>(objects_.size());
        const uint32_t o = objects + obj::size * i;
        recomp::write_u16(rdram(), o + obj::flags, flags);
        recomp::write_u8(rdram(), o + obj::opacity, opacity);
        recomp::write_s16(rdram(), o + obj::behaviour_id, behaviour);
        recomp::write_s16(rdram(), o + obj::segment_index, segment);
        recomp::write_f32(rdram(), o + obj::draw_radius, size);
        recomp::write_u32(rdram(), o + obj::header, object_headers + 0x60 * i);
        recomp::write_u32(rdram(), o + obj::behaviour_data, behaviour_data + 0x400 * i);
        // Written for every object, racer or not. Draw range scales a racer's opacity by this
        // byte, so a test for a faded racer has to overwrite it after this call.
        recomp::write_u8(rdram(), behaviour_data + 0x400 * i + game::records::racer_data::opacity, 255);
        objects_.push_back(o);
        return o;
    }

    // The segments whose vertices the commands load, in order.
    std::vector<int> loaded_segments() const {
        std::vector<int> out;
        // Top byte 0x04 is the vertex load. Its address is physical, and adding 0x80000000 in 32
        // bits wraps and so takes the segment base off: 0x80400000 becomes 0x00400000. A segment
        // appears once for each load of its first vertex, which here means once, since each has
        // one batch.
        for (const Command& c : list_.commands()) {
            if ((c.w0 >> 24) != 0x04) {
                continue;
            }
            for (size_t s = 0; s < layout_.segment.size(); ++s) {
                if (c.w1 == (model() + layout_.segment[s].vertices + 0x80000000u)) {
                    out.push_back(static_cast<int>(s));
                }
            }
        }
        return out;
    }
    // The objects render_object was called with, by index.
    std::vector<uint32_t> rendered(const std::string& name = "render_object", unsigned arg = 3) const {
        std::vector<uint32_t> out;
        for (const Call& c : log_.named(name)) {
            // Turns an object address back into the order of add_object. Argument 3 holds the
            // object for render_object as well as for the shield and magnet calls.
            out.push_back((c.args[arg] - objects) / obj::size);
        }
        return out;
    }

    DisplayListCapture list_;
    LevelModelLayout layout_;
    std::vector<uint32_t> objects_;
    int32_t viewport_ = 0;
    float distance_ = 10.0f;
};

// Both kinds of culling are set to reject the segment: its own visibility bit is cleared, and
// plane 0 evaluates to -1 at every corner. The segment is drawn all the same, because a level of
// one segment skips those tests.
TEST_F(LevelDrawTest, ALevelOfOneSegmentDrawsItWithoutTreeBitsOrPlanes) {
    load_level(row_of_segments(1), nullptr, 0, 0);
    recomp::write_s32(rdram(), visibility_row, 0);
    set_plane(0, 0.0f, 0.0f, 0.0f, -1.0f); // no box is inside
    call(render_level_geometry_and_objects);
    EXPECT_EQ(loaded_segments(), std::vector<int>{0});
}

// The tree is walked near side first, which is not a sort by distance. The root splits at x = 100:
// from 150 the camera is on the high side, so 1 and 2 come before 0, although 0 and 2 are equally
// far. At exactly 100 and 200 the camera counts as on the high side.
TEST_F(LevelDrawTest, SegmentsComeNearestFirstWithTheSplitCoordinateOnTheHighSide) {
    struct Case {
        float camera_x;
        std::vector<int> order;
    };
    for (const Case& c :
         std::vector<Case>{{50.0f, {0, 1, 2}}, {150.0f, {1, 2, 0}}, {200.0f, {2, 1, 0}}, {100.0f, {1, 2, 0}}}) {
        SCOPED_TRACE(c.camera_x);
        load_level(row_of_segments(3));
        put_camera(c.camera_x);
        call(render_level_geometry_and_objects);
        EXPECT_EQ(loaded_segments(), c.order);
    }
}

// Six objects tell the reasons for skipping apart. Being in a hidden segment drops 0, 2 and 3.
// Object 1 is in the same segment, but its size of 600 exceeds draw_size_always (500), which pass
// A lets through. Object 4 has segment -1, so there is no segment to be hidden with.
TEST_F(LevelDrawTest, AnInvisibleSegmentIsNotDrawnAndNeitherAreItsObjectsExceptBigOnesInPassA) {
    // Segment 1 is hidden from the camera's row (segment 0's).
    load_level(row_of_segments(2), nullptr, 0, 1);
    recomp::write_s32(rdram(), visibility_row, 0);
    add_object(1);                    // 0: opaque, in the hidden segment
    add_object(1, 0, 255, 0, 600.0f); // 1: the same, bigger than the constant
    add_object(1, 0x100);             // 2: pass B
    add_object(1, 0, 100);            // 3: translucent
    add_object(-1, 0, 100);           // 4: translucent, in no segment
    add_object(0, 0x100);             // 5: pass B, drawn segment
    call(render_level_geometry_and_objects);
    EXPECT_EQ(loaded_segments(), std::vector<int>{0});
    // Pass A: the big object 1 and object 5 (flag 0x100 objects are opaque too);
    // pass B back to front: 5; pass C back to front: 4.
    EXPECT_EQ(rendered(), (std::vector<uint32_t>{1, 5, 5, 4}));
}

// The objects differ in one property each, so the three lists show which pass takes which. A racer
// with opacity 0 is left out of render_object yet still gets its shield and magnet calls.
TEST_F(LevelDrawTest, TheObjectPassesDrawRacersShieldsAndMarkedObjects) {
    load_level(row_of_segments(1));
    add_object(0, 0, 255, 1);  // 0: opaque racer
    add_object(0, 0x80, 255);  // 1: never in pass A, in pass C with opacity 1
    add_object(0, 0, 0, 1);    // 2: an invisible racer: shield and magnet only
    add_object(0, 0x200, 255); // 3: hidden in viewport 0
    add_object(0, 0x8000, 0);  // 4: a particle, opaque whatever its byte says
    // Racer 2's own opacity is 0, so the draw range keeps its byte at 0.
    recomp::write_u8(rdram(), behaviour_data + 0x400 * 2 + game::records::racer_data::opacity, 0);
    call(render_level_geometry_and_objects);
    EXPECT_EQ(rendered(), (std::vector<uint32_t>{0, 4, 1}));
    // Pass C goes from the last object to the first, so racer 2 comes before racer 0 here and in
    // the magnet list.
    EXPECT_EQ(rendered("render_racer_shield"), (std::vector<uint32_t>{2, 0}));
    EXPECT_EQ(rendered("render_racer_magnet"), (std::vector<uint32_t>{2, 0}));

    // In viewport 1 the mask is 0x400: object 3 is drawn.
    log_.calls.clear();
    // The hiding flag moves up one bit per viewport: 0x200 hides object 3 in viewport 0, while
    // viewport 1 tests 0x400 and lets it through.
    viewport_ = 1;
    call(render_level_geometry_and_objects);
    EXPECT_EQ(rendered(), (std::vector<uint32_t>{0, 3, 4, 1}));
}

// The filtered log keeps the order of three calls: the shadow lies under its object, and the water
// effect goes over it. The particle carries the same shadow pointer but adds just its own
// render_object, the fourth name.
TEST_F(LevelDrawTest, ShadowsAndWaterEffectsGoAroundTheObject) {
    load_level(row_of_segments(1));
    const uint32_t o = add_object(0);
    recomp::write_u32(rdram(), o + obj::shadow, 0x80320000);
    recomp::write_u32(rdram(), o + obj::water_effect, 0x80320100);
    recomp::write_u16(rdram(), object_headers + game::records::object_header::flags, 0x10);
    const uint32_t particle = add_object(0, 0x8000);
    recomp::write_u32(rdram(), particle + obj::shadow, 0x80320000);
    call(render_level_geometry_and_objects);
    const auto names = log_.names([](const std::string& name) {
        return name == "shadow_render" || name == "render_object" || name == "watereffect_render";
    });
    EXPECT_EQ(names,
              (std::vector<std::string>{"shadow_render", "render_object", "watereffect_render", "render_object"}));
}

TEST_F(LevelDrawTest, TheFrameEndsWithWavesTheDeferredListsAndTheVoidAndDropsAntiAliasing) {
    load_level(row_of_segments(1));
    recomp::write_s32(rdram(), wave_segment_count, 1);
    recomp::write_u32(rdram(), void_block, 0x80330000);
    // The 1 returned here is expected again as the second argument of void_check, which ties the
    // two calls together.
    log_.actions["func_80027568"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 1); };
    recomp::write_u8(rdram(), settings + 0x49, 36);
    // An unusual viewport number, so that finding 2 in the last argument of both waves_render and
    // void_check shows that it was passed on.
    viewport_ = 2;
    call(render_level_geometry_and_objects);
    EXPECT_EQ(log_.named("waves_render"),
              (std::vector<Call>{{"waves_render", {scene_display_list, scene_matrices, 2}}}));
    EXPECT_EQ(log_.named("func_80012C3C"), (std::vector<Call>{{"func_80012C3C", {scene_display_list}}}));
    const auto voids = log_.named("void_check");
    // ASSERT ends the test here when the count is wrong, so voids[0] below is not read from an
    // empty vector.
    ASSERT_EQ(voids.size(), 1u);
    EXPECT_EQ(voids[0].args[1], 1u);
    EXPECT_EQ(voids[0].args[2], 2u);
    // Level 36 raised the flag for its batches; it is always lowered at the end.
    const auto materials = log_.named("material_set");
    ASSERT_EQ(materials.size(), 1u);
    EXPECT_EQ(materials[0].args[2], 0xAu | 1u);
    EXPECT_EQ(recomp::read_s32(rdram(), scene_anti_aliasing), 0);
}

// Flag 0x20000000 makes the batch take the colour of the level's colour cycle, 0x11223344, as its
// environment colour. The flag also travels on to material_set, joined with the base flags 0xA.
TEST_F(LevelDrawTest, BatchCommandsCarryTheCycleColourCountsAndAddresses) {
    load_level(row_of_segments(1, 0x20000000));
    call(render_level_segment, 0, 0);
    const uint32_t vertices = model() + layout_.segment[0].vertices + 0x80000000u;
    // The triangle command holds the count less one and the byte length: two triangles give 1 << 4
    // in the upper half and 2 x 16 = 32 bytes below. The texture bit 0x00010000 stays clear
    // because the batch has no texture.
    const uint32_t triangles = model() + layout_.segment[0].triangles + 0x80000000u;
    // Four vertices, two untextured triangles.
    EXPECT_EQ(list_.commands(),
              (std::vector<Command>{{0xFB000000, 0x11223344},
                                    {0x04000000u | ((3u << 3 | (vertices & 6)) << 16) | 80u, vertices},
                                    {0x05000000u | (1u << 4) << 16 | 32u, triangles}}));
    EXPECT_EQ(log_.named("material_set"),
              (std::vector<Call>{{"material_set", {scene_display_list, 0, 0x2000000Au, 0}}}));
}

// Flag 0x40000 takes a path of its own: five commands, with the primitive colour set before the
// vertices and put back to white after the triangles. Without the last command, whatever is drawn
// next would keep the pulsating colour. The material comes from material_set_blinking_lights
// instead of material_set.
TEST_F(LevelDrawTest, BlinkingLightBatchesSetAndRestoreThePrimitiveColour) {
    load_level(row_of_segments(1, 0x40000));
    call(render_level_segment, 0, 0);
    const auto commands = list_.commands();
    ASSERT_EQ(commands.size(), 5u);
    EXPECT_EQ(commands[0], (Command{0xFB000000, 0xFFFFFF00}));
    EXPECT_EQ(commands[1], (Command{0xFA000000, 0x77777777}));
    EXPECT_EQ(commands[3].w0 & 0x00010000u, 0x00010000u); // textured triangles
    EXPECT_EQ(commands[4], (Command{0xFA000000, 0xFFFFFFFF}));
    EXPECT_EQ(log_.named("material_set_blinking_lights").size(), 1u);
    EXPECT_TRUE(log_.named("material_set").empty());
}

TEST_F(LevelDrawTest, BatchesGoToThePassTheirTextureAndFlagsChoose) {
    struct Case {
        const char* what;
        uint32_t flags;
        bool translucent_texture;
        bool opaque_pass, translucent_pass;
    };
    // A water batch whose block shows waves is left out; the wave drawing's tests show
    // that over a real wave surface.
    for (const Case& c : std::vector<Case>{{"plain", 0, false, true, false},
                                           {"translucent texture", 0, true, false, true},
                                           {"0x800 with a translucent texture", 0x800, true, true, false},
                                           {"water", 0x2000, false, false, true},
                                           {"hidden", 0x100, false, false, false}}) {
        SCOPED_TRACE(c.what);
        // Texture 0 instead of the default 255, since the choice of pass depends on the flags of a
        // real texture.
        load_level(row_of_segments(1, c.flags, 0));
        // Every batch in the translucent range too, to see which pass takes it.
        recomp::write_u8(rdram(), segment(0) + seg::opaque_batches, 1);
        // Two steps: the model holds the address of its texture table, and the first entry of that
        // table is the texture's address. Bit 4 of its flags marks it translucent.
        const uint32_t texture = recomp::read_u32(rdram(), recomp::read_u32(rdram(), model() + lm::textures));
        recomp::write_u16(rdram(), texture + game::records::texture_header::flags, c.translucent_texture ? 4 : 0);
        recomp::write_s32(rdram(), wave_segment_count, 1);
        call(render_level_segment, 0, 0);
        EXPECT_EQ(!list_.commands().empty(), c.opaque_pass);
        list_.reset();
        // With no opaque batches the same batch falls into the translucent range, and the 1 in the
        // next call asks for that pass. A hidden batch (0x100) must leave both lists empty.
        recomp::write_u8(rdram(), segment(0) + seg::opaque_batches, 0);
        call(render_level_segment, 0, 1);
        EXPECT_EQ(!list_.commands().empty(), c.translucent_pass);
        scene_test::record(false);
    }
}

// The expected flags are 0x8A for a plain batch, 0x1A for flag 0x10 and 0x80A for flag 0x800. A
// scene value of 0x80 instead of 1 shows that the word is joined in as it stands.
TEST_F(LevelDrawTest, AntiAliasingReachesOnlyBatchesWithoutFlags0x10And0x800) {
    for (const uint32_t flags : {0u, 0x10u, 0x800u}) {
        SCOPED_TRACE(flags);
        load_level(row_of_segments(1, flags));
        recomp::write_s32(rdram(), scene_anti_aliasing, 0x80);
        call(render_level_segment, 0, 0);
        const auto materials = log_.named("material_set");
        ASSERT_EQ(materials.size(), 1u);
        EXPECT_EQ(materials[0].args[2], flags | 0xAu | (flags == 0 ? 0x80u : 0u));
        scene_test::record(false);
    }
}

// ---- The box test and the draw range ------------------------------------------------

TEST_F(LevelDrawTest, TheBoxTestTruncatesEachStepAndNotesNearBoxes) {
    load_level(row_of_segments(1));
    constexpr uint32_t box = 0x80320000;
    // Box from (0, 0, 0) to (2, 2, 2).
    for (const uint32_t offset : {6u, 8u, 10u}) {
        recomp::write_s16(rdram(), box + offset, 2);
    }
    struct Case {
        float a, d;
        int32_t visible;
    };
    // 0.4 x 2 = 0.8 truncates to 0 before d is added: 0 + 0.5 truncates to 0, not
    // positive; without the truncation 1.3 would pass.
    for (const Case& c : std::vector<Case>{{0.4f, 0.5f, 0}, {0.6f, 0.5f, 1}, {0.0f, 1.0f, 1}, {-1.0f, 0.0f, 0}}) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.d);
        // For 0.6 the far corner gives 1.2, cut to 1, then 1.5, cut to 1, which is positive. The
        // corner at the origin gives 0.5, cut to 0, so one corner inside is enough to keep the
        // box.
        set_plane(1, c.a, 0.0f, 0.0f, c.d);
        EXPECT_EQ(call<int32_t>(block_visible, box), c.visible);
    }
    // Plane 1 accepts everything again, so the loop checks the near flag alone: 150 is below
    // block_near_distance (200) and sets it, 250 clears it. The distance is stored in both cases.
    set_plane(1, 0.0f, 0.0f, 0.0f, 1.0f);
    for (const float d : {150.0f, 250.0f}) {
        distance_ = d;
        EXPECT_EQ(call<int32_t>(block_visible, box), 1);
        EXPECT_EQ(recomp::read_s32(rdram(), block_near), d < 200.0f ? 1 : 0);
        EXPECT_EQ(recomp::read_f32(rdram(), block_distance), d);
    }
    // The centre of the box goes to the distance query.
    const auto queries = log_.named("get_distance_to_active_camera");
    ASSERT_FALSE(queries.empty());
}

TEST_F(LevelDrawTest, TheDrawRangeCutsFadesAndSetsOpacityByBehaviour) {
    load_level(row_of_segments(1));
    struct Case {
        const char* what;
        int16_t draw_distance;
        int32_t viewports_minus_one;
        float distance;
        int16_t behaviour;
        uint8_t data_opacity;
        int32_t drawn;
        uint8_t opacity;
    };
    // Opacity starts at 7, so a 7 after a rejected object shows that nothing was written. The fade
    // runs from half the draw distance to its end: at 75 of 100, (100 - 75) / 50 x 255 = 127.5,
    // cut to 127. Exactly on the cut the fade reaches 0 but the object is drawn with 1. A racer
    // with its own 127 ends at 127 x 127 / 256 = 63.
    for (const Case& c : std::vector<Case>{
             {"unlimited", 0, 0, 1e6f, 0, 0, 1, 255},
             {"beyond the distance", 100, 0, 100.5f, 0, 0, 0, 7},
             {"four viewports: 101 becomes 50", 101, 3, 50.5f, 0, 0, 0, 7},
             {"four viewports: on the cut", 101, 3, 50.0f, 0, 0, 1, 1},
             {"half faded", 100, 0, 75.0f, 0, 0, 1, 127},
             {"before the fade", 100, 0, 50.0f, 0, 0, 1, 255},
             {"racer: scaled by its own opacity", 100, 0, 75.0f, 1, 127, 1, 63},
             {"behaviour 58: its data's opacity", 0, 0, 0.0f, 58, 42, 1, 42},
             {"behaviour 62 keeps its byte", 0, 0, 0.0f, 62, 0, 1, 7},
             {"behaviour 50: data byte 0x42", 0, 0, 0.0f, 50, 0, 1, 9},
         }) {
        SCOPED_TRACE(c.what);
        // Emptied so that the new object is index 0 again; the lines below write to the first
        // header and the first data block. They also have to follow add_object, which sets the
        // racer opacity to 255.
        objects_.clear();
        const uint32_t o = add_object(0, 0, 7, c.behaviour);
        recomp::write_s16(rdram(), object_headers + game::records::object_header::draw_distance, c.draw_distance);
        recomp::write_s32(rdram(), scene_viewports, c.viewports_minus_one);
        recomp::write_u8(rdram(), behaviour_data + game::records::racer_data::opacity, c.data_opacity);
        recomp::write_u8(rdram(), behaviour_data + 0x42, 9);
        distance_ = c.distance;
        EXPECT_EQ(call<int32_t>(check_if_in_draw_range, o), c.drawn);
        EXPECT_EQ(recomp::read_u8(rdram(), o + obj::opacity), c.opacity);
    }
}

// The object is tested as a sphere of its draw radius: at x = -4 with radius 5 it reaches x = 1
// and is kept, at x = -6 it ends at -1 and is dropped.
TEST_F(LevelDrawTest, TheDrawRangeKeepsObjectsTouchingThePlanes) {
    load_level(row_of_segments(1));
    const uint32_t o = add_object(0, 0, 255, 0, 5.0f);
    recomp::write_f32(rdram(), o + obj::x_position, -4.0f);
    set_plane(2, 1.0f, 0.0f, 0.0f, 0.0f); // x >= 0 is inside
    EXPECT_EQ(call<int32_t>(check_if_in_draw_range, o), 1);
    recomp::write_f32(rdram(), o + obj::x_position, -6.0f);
    EXPECT_EQ(call<int32_t>(check_if_in_draw_range, o), 0);
    // Particles pass at once, planes or not, and keep their opacity.
    recomp::write_u16(rdram(), o + obj::flags, 0x8000);
    recomp::write_u8(rdram(), o + obj::opacity, 3);
    EXPECT_EQ(call<int32_t>(check_if_in_draw_range, o), 1);
    EXPECT_EQ(recomp::read_u8(rdram(), o + obj::opacity), 3);
}

TEST_F(LevelDrawTest, ClipPlanesComeFromTheThreePointsThroughTheProjection) {
    load_level(row_of_segments(1));
    // An identity projection; plane 0 through (0,0,0), (0,0,1), (1,0,0): normal +y.
    constexpr uint32_t matrix = 0x80320000;
    for (uint32_t k = 0; k < 4; ++k) {
        // Elements of a 4 x 4 float matrix on the diagonal lie 5 x 4 = 20 bytes apart. The other
        // twelve are not written and have to be zero already.
        recomp::write_f32(rdram(), matrix + 20 * k, 1.0f);
    }
    log_.actions["get_projection_matrix_f32"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, matrix); };
    RomData data(rdram());
    const float points[3][9] = {{0, 0, 0, 0, 0, 1, 1, 0, 0}, {0, 0, 5, 1, 0, 5, 0, 1, 5}, {2, 0, 0, 2, 1, 0, 2, 0, 1}};
    for (uint32_t k = 0; k < 3; ++k) {
        for (uint32_t i = 0; i < 9; ++i) {
            // Doubling the points makes the edges 2 long, so their cross product has length 4. The
            // expected normals of length 1 show that the planes are normalised, and d follows as
            // minus the distance along the normal: -10 for z = 10.
            data.f32(clip_plane_points + 36 * k + 4 * i, points[k][i] * 2.0f);
        }
    }
    call(func_8002A31C);
    const auto plane = [&](uint32_t k, uint32_t c) { return recomp::read_f32(rdram(), clip_planes + 16 * k + 4 * c); };
    EXPECT_EQ(plane(0, 0), 0.0f);
    EXPECT_EQ(plane(0, 1), 1.0f);
    EXPECT_EQ(plane(0, 2), 0.0f);
    EXPECT_EQ(plane(0, 3), 0.0f);
    // Plane 1 at z = 10, normal +z: d = -10.
    EXPECT_EQ(plane(1, 2), 1.0f);
    EXPECT_EQ(plane(1, 3), -10.0f);
    // Plane 2 at x = 4, normal +x.
    EXPECT_EQ(plane(2, 0), 1.0f);
    EXPECT_EQ(plane(2, 3), -4.0f);
}

TEST_F(LevelDrawTest, VisibilityBitsAreSetAndClearedOnlyInsideTheLevel) {
    load_level(row_of_segments(2));
    // Two segments need one byte per row, so row 1 is the second byte. It starts as 0xFF, with
    // every bit set.
    const uint32_t row1 = recomp::read_u32(rdram(), model() + lm::visibility) + 1;
    call(func_8002AC00, 1, 0, 0);
    EXPECT_EQ(recomp::read_u8(rdram(), row1), 0xFE);
    call(func_8002AC00, 1, 0, 1);
    EXPECT_EQ(recomp::read_u8(rdram(), row1), 0xFF);
    // Row 2 and segment -1 both lie outside a level of two segments, and the byte of row 1 has to
    // come through both calls unchanged.
    call(func_8002AC00, 2, 0, 0);
    call(func_8002AC00, 1, -1, 0);
    EXPECT_EQ(recomp::read_u8(rdram(), row1), 0xFF);
}

} // namespace

} // namespace level_render_test
