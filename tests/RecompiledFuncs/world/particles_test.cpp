// Particles: the asset tables and level pools, emitters, creation, motion and life,
// drawing and emission, on tables and pools built by the test.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recompiled_funcs.h"
#include "test_support/display_list.h"
#include "test_support/particle_builders.h"
#include "test_support/rom_data.h"

namespace {

using test_support::ParticleBehaviourBuilder;
using test_support::ParticleTableBuilder;
namespace pd = game::data::particles;
namespace pt = game::records::particle;
namespace em = game::records::particle_emitter;
namespace mdl = game::records::particle_model;
namespace beh = game::records::particle_behaviour;
namespace obj = game::records::object;
namespace th = game::records::texture_header;
using Bytes = std::vector<uint8_t>;

class ParticlesTest : public test_support::ParticleTest {
protected:
    // One opaque rectangle table with texture 1 (8 x 8), one plain behaviour.
    void start_simple(std::vector<int32_t> capacities = {8, 8, 8, 8, 8}) {
        start_particles({ParticleTableBuilder().kind(2).image(1).build()}, {ParticleBehaviourBuilder().build()},
                        capacities);
        test_support::write_texture_header(rdram(), texture(1), 8, 8);
    }
    uint32_t table(int32_t i) const { return u32(u32(pd::table_list) + 4 * static_cast<uint32_t>(i)); }
    uint32_t behaviour(int32_t i) const { return u32(u32(pd::behaviour_list) + 4 * static_cast<uint32_t>(i)); }
    uint32_t model_of(uint32_t p) const { return u32(p + pt::model); }
    uint32_t make(uint32_t parent, uint32_t emitter) {
        return call<uint32_t>(create_general_particle, parent, emitter);
    }
};

// ---- Assets, buffers and emitters ---------------------------------------------------

TEST_F(ParticlesTest, DefaultCapacitiesSizeTheSharedBuffers) {
    start_simple({-1, -1, -1, -1, -1});
    const std::vector<uint32_t> capacities = {16, 16, 208, 160, 64};
    const uint32_t vars[] = {pd::triangle_pool.capacity, pd::rectangle_pool.capacity, pd::sprite_pool.capacity,
                             pd::line_pool.capacity, pd::point_pool.capacity};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(u32(vars[i]), capacities[i]);
    }
    // The last point model's vertices end the 2,096-vertex buffer; the last rectangle
    // model's triangles end the 48-triangle buffer.
    const uint32_t points = u32(pd::point_pool.base);
    const uint32_t last_point = u32(points + 63 * pt::point_size + pt::model);
    EXPECT_EQ(u32(last_point + mdl::vertices) + 160, u32(pd::vertex_buffer) + 20960);
    const uint32_t rects = u32(pd::rectangle_pool.base);
    const uint32_t last_rect = u32(rects + 15 * pt::size + pt::model);
    EXPECT_EQ(u32(last_rect + mdl::triangles) + 32, u32(pd::triangle_buffer) + 768);
    EXPECT_EQ(u32(last_point), 0u);
    EXPECT_EQ(s16(last_point + mdl::vertex_count), 8);
    EXPECT_EQ(u32(last_point + mdl::triangles), pd::point_triangles);
}

TEST_F(ParticlesTest, AZeroCapacityLeavesItsPoolOutAndTheCursorSkipsIt) {
    start_simple({2, 0, 1, 1, 1});
    EXPECT_EQ(u32(pd::rectangle_pool.base), 0u);
    EXPECT_EQ(call<uint32_t>(particle_allocate, 2), 0u);
    const uint32_t line = u32(u32(pd::line_pool.base) + pt::model);
    EXPECT_EQ(u32(line + mdl::vertices), u32(pd::vertex_buffer) + 2 * 3 * 10);
}

TEST_F(ParticlesTest, LoadingCountsTheTablesAndResolvesColourCycles) {
    log_.actions["get_misc_asset"] = [](uint8_t*, recomp_context* ctx) {
        recomp::set_result(ctx, 0x80770000 + recomp::arg<uint32_t>(ctx, 0));
    };
    start_particles({ParticleTableBuilder().kind(3).build(), ParticleTableBuilder().kind(4).build()},
                    {ParticleBehaviourBuilder().build(), ParticleBehaviourBuilder().colour_cycle(5).build()});
    EXPECT_EQ(s32(pd::table_count), 2);
    EXPECT_EQ(u8(table(0)), 3u);
    EXPECT_EQ(u8(table(1)), 4u);
    EXPECT_EQ(u32(behaviour(0) + beh::colour_cycle), 0xFFFFFFFFu);
    EXPECT_EQ(u32(behaviour(1) + beh::colour_cycle), 0x80770005u);
}

TEST_F(ParticlesTest, PointEmitterCapacityIsOneTo255) {
    struct Case {
        int16_t life;
        uint32_t capacity;
    };
    for (const Case c : {Case{300, 255}, Case{0, 1}, Case{20, 20}}) {
        SCOPED_TRACE(c.life);
        start_particles({ParticleTableBuilder().kind(4).life(c.life).build()},
                        {ParticleBehaviourBuilder().flags(beh::flag_point).build()});
        const uint32_t e = emitter(parent(0), 0, 0, 0);
        EXPECT_EQ(u16(e + em::state), em::state_point);
        EXPECT_EQ(u8(e + em::velocity_counter), c.capacity);
        EXPECT_NE(u32(e + em::sequence), 0u);
    }
}

TEST_F(ParticlesTest, HeaderIndicesOutOfRangeTakeTheFirstEntry) {
    start_simple();
    const uint32_t e = emitter(parent(0), 0, 7, 9, -16, 5, 6);
    EXPECT_EQ(u32(e + em::behaviour), behaviour(0));
    EXPECT_EQ(s16(e + em::table), 0);
    EXPECT_EQ(s16(e + em::offset), -16);
    EXPECT_EQ(s16(e + em::offset + 4), 6);
}

TEST_F(ParticlesTest, EnablingTwiceCountsTwice) {
    start_simple();
    const uint32_t p = parent(0);
    const uint32_t e = emitter(p, 0, 0, 0);
    call(obj_enable_emitter, p, 0);
    call(obj_enable_emitter, p, 0);
    EXPECT_EQ(s16(p + 0x1A), 2);
    EXPECT_EQ(u16(e + em::state) & em::state_enabled, em::state_enabled);
    call(obj_disable_emitter, p, 0);
    EXPECT_EQ(s16(p + 0x1A), 1);
    EXPECT_EQ(u16(e + em::state) & em::state_enabled, 0u);
}

TEST_F(ParticlesTest, BrowsingWrapsAndAnEmptyListGivesNothing) {
    start_particles({ParticleTableBuilder().build(), ParticleTableBuilder().build(), ParticleTableBuilder().build()},
                    {});
    const uint32_t index = 0x80630000;
    test_support::RomData(rdram()).u32(index, 2);
    EXPECT_EQ(call<uint32_t>(get_next_particle_table, index), table(0));
    EXPECT_EQ(s32(index), 0);
    EXPECT_EQ(call<uint32_t>(get_previous_particle_table, index), table(2));
    EXPECT_EQ(s32(index), 2);
    EXPECT_EQ(call<uint32_t>(get_particle_asset_table, 9), table(2));
    // No behaviours: 0 and the index stays.
    EXPECT_EQ(call<uint32_t>(get_next_particle_behaviour, index), 0u);
    EXPECT_EQ(s32(index), 2);
}

TEST_F(ParticlesTest, ResetReleasesPoolsBuffersAndPreloadedSprites) {
    start_particles({ParticleTableBuilder().build()}, {ParticleBehaviourBuilder().build()}, {1, 1, 1, 1, 1},
                    {3, 0x4005});
    EXPECT_EQ(s32(pd::preloaded_sprite_count), 2);
    const uint32_t sprites = u32(pd::preloaded_sprites);
    EXPECT_EQ(u32(sprites + 4), sprite(5));
    call(reset_particles);
    EXPECT_EQ(test_support::first_arguments(log_.named("sprite_free")), (std::vector<uint32_t>{sprite(3), sprite(5)}));
    for (const uint32_t var :
         {pd::triangle_pool.base, pd::point_pool.base, pd::vertex_buffer, pd::triangle_buffer, pd::preloaded_sprites}) {
        EXPECT_EQ(u32(var), 0u);
    }
    EXPECT_EQ(s32(pd::preloaded_sprite_count), 2);
}

// ---- Creation -------------------------------------------------------------------------

TEST_F(ParticlesTest, APoolGivesOutOneRecordLessThanItsCapacity) {
    start_simple({16, 1, 1, 1, 1});
    std::vector<uint32_t> records;
    for (int i = 0; i < 15; ++i) {
        records.push_back(call<uint32_t>(particle_allocate, 1));
        ASSERT_NE(records.back(), 0u);
        EXPECT_EQ(s16(records.back() + pt::marker), -1);
    }
    EXPECT_EQ(s32(pd::triangle_pool.full), 0);
    EXPECT_EQ(call<uint32_t>(particle_allocate, 1), 0u);
    EXPECT_EQ(s32(pd::triangle_pool.full), 1);
    call(particle_deallocate, records[7]);
    call(particle_deallocate, records[3]);
    EXPECT_EQ(call<uint32_t>(particle_allocate, 1), records[3]);
    EXPECT_EQ(call<uint32_t>(particle_allocate, 7), 0u);
}

TEST_F(ParticlesTest, ARectangleFitsItsTexture) {
    start_particles({ParticleTableBuilder().kind(2).image(2).build()}, {ParticleBehaviourBuilder().build()});
    test_support::write_texture_header(rdram(), texture(2), 32, 16);
    const uint32_t p0 = parent(0);
    const uint32_t p = make(p0, emitter(p0, 0, 0, 0));
    ASSERT_NE(p, 0u);
    const uint32_t tris = u32(model_of(p) + mdl::triangles);
    EXPECT_EQ(u32(model_of(p)), texture(2));
    // Vertex 3 is corner 0 of both triangles.
    EXPECT_EQ(u8(tris + 1), 3u);
    EXPECT_EQ(u8(tris + 17), 3u);
    EXPECT_EQ(s16(tris + 6), 480);
    EXPECT_EQ(s16(tris + 16 + 6), 480);
    EXPECT_EQ(s16(tris + 16 + 8), 31 * 32);
}

TEST_F(ParticlesTest, GeneralParticleDrawsInTheGameOrder) {
    const double k = 0.125;
    ParticleBehaviourBuilder b;
    b.scale(2.0f, 0.5f)
        .random(17, 100)
        .random(18, 50)
        .random(20, 7)
        .random(23, 9)
        .random(11, 300)
        .random(14, 40)
        .random(8, 1000);
    start_particles({ParticleTableBuilder().kind(2).image(1).life(40, 5).colour(0x80808080).build()}, {b.build()});
    test_support::write_texture_header(rdram(), texture(1), 8, 8);
    for (const uint32_t at : {pd::k_scale, pd::k_scale_velocity, pd::k_velocity_x}) {
        recomp::write_f64(rdram(), at, k);
    }
    const uint32_t p0 = parent(0);
    const uint32_t e = emitter(p0, 0, 0, 0);
    seed(0x1234567);
    const uint32_t p = make(p0, e);
    ASSERT_NE(p, 0u);
    const std::vector<int32_t> d = test_support::replay_random(
        rdram(), ctx(), 0x1234567,
        {{-100, 100}, {-50, 50}, {-5, 5}, {-7, 7}, {-9, 9}, {-300, 300}, {-40, 40}, {-1000, 1000}});
    const auto varied = [k](float value, int32_t draw) {
        return static_cast<float>(static_cast<double>(static_cast<float>(draw)) * k + static_cast<double>(value));
    };
    EXPECT_EQ(f32(p + pt::scale), varied(2.0f, d[0]));
    EXPECT_EQ(f32(p + pt::scale_velocity), varied(0.5f, d[1]));
    EXPECT_EQ(s16(p + pt::life), 40 + d[2]);
    EXPECT_EQ(u8(p + pt::colour), static_cast<uint8_t>(0x80 + d[3]));
    EXPECT_EQ(u8(p + pt::alpha), static_cast<uint8_t>(0x80 + d[4]));
    EXPECT_EQ(s16(p + pt::angles), static_cast<int16_t>(d[5]));
    EXPECT_EQ(s16(p + pt::spin), d[6]);
    EXPECT_EQ(f32(p + pt::velocity), varied(0.0f, d[7]));
    // Nothing else was drawn.
    // Nothing else was drawn: the state is the eighth of the sequence (a full range gives the state itself).
    const std::vector<std::pair<int32_t, int32_t>> full(8, {0, -1});
    EXPECT_EQ(u32(game::data::rng_seed),
              static_cast<uint32_t>(test_support::replay_random(rdram(), ctx(), 0x1234567, full)[7]));
}

TEST_F(ParticlesTest, ASpreadOfZeroStillDrawsOnce) {
    start_simple();
    const uint32_t p0 = parent(0);
    const uint32_t e = emitter(p0, 0, 0, 0);
    seed(99);
    ASSERT_NE(make(p0, e), 0u);
    EXPECT_EQ(u32(game::data::rng_seed),
              static_cast<uint32_t>(test_support::replay_random(rdram(), ctx(), 99, {{0, -1}})[0]));
}

TEST_F(ParticlesTest, OpacityStepReachesTheEndOpacityAtTheEndOfLife) {
    struct Case {
        int16_t delay, life;
        uint32_t opacity;
        int32_t step;
    };
    for (const Case c : {Case{10, 40, 65280, -2176}, Case{40, 40, 65280, 0}, Case{50, 40, 65280, 0}}) {
        SCOPED_TRACE(c.delay);
        start_particles({ParticleTableBuilder().kind(2).image(1).life(c.life).opacity(255, 0, c.delay).build()},
                        {ParticleBehaviourBuilder().build()});
        test_support::write_texture_header(rdram(), texture(1), 8, 8);
        const uint32_t p0 = parent(0);
        const uint32_t p = make(p0, emitter(p0, 0, 0, 0));
        ASSERT_NE(p, 0u);
        EXPECT_EQ(u16(p + pt::opacity), c.opacity);
        EXPECT_EQ(s16(p + pt::opacity_step), c.step);
        EXPECT_EQ(s16(p + pt::fade_delay), c.delay);
        EXPECT_EQ(u16(p + pt::object_flags), pt::object_flag_particle);
    }
}

TEST_F(ParticlesTest, EmitterStepsAndColourCycleAdvancePerParticle) {
    const uint32_t cycle = cycle_area;
    test_support::RomData data(rdram());
    ParticleBehaviourBuilder b;
    b.flags(beh::flag_step_position).s16(beh::position_step_count, 3).s16(beh::position_steps, 100).colour_cycle(7);
    log_.actions["get_misc_asset"] = [cycle](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, cycle); };
    start_particles({ParticleTableBuilder().kind(2).image(1).build()}, {b.build()});
    data.u32(cycle, 4);
    for (uint32_t k = 0; k < 4; ++k) {
        data.u32(cycle + 0x14 + 8 * k, 0x10203040 * (k + 1));
    }
    test_support::write_texture_header(rdram(), texture(1), 8, 8);
    const uint32_t p0 = parent(0);
    const uint32_t e = emitter(p0, 0, 0, 0);
    const uint32_t keys[] = {1, 2, 3, 0, 1};
    for (uint32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const uint32_t p = make(p0, e);
        ASSERT_NE(p, 0u);
        EXPECT_EQ(u32(p + pt::colour), 0x10203040 * (keys[i] + 1));
        EXPECT_EQ(s16(e + em::position_angles), i >= 2 ? 100 : 0);
        EXPECT_EQ(u8(e + em::position_counter), (i + 1) % 3);
    }
}

TEST_F(ParticlesTest, ColourDrawsWrapInEightBits) {
    start_particles({ParticleTableBuilder().kind(2).image(1).colour(0xFA000000).build()},
                    {ParticleBehaviourBuilder().random(20, 10).build()});
    test_support::write_texture_header(rdram(), texture(1), 8, 8);
    // A seed whose second draw (after the life) is +10.
    uint32_t s = 1;
    while (test_support::replay_random(rdram(), ctx(), s, {{0, 0}, {-10, 10}})[1] != 10) {
        ++s;
    }
    const uint32_t p0 = parent(0);
    const uint32_t e = emitter(p0, 0, 0, 0);
    seed(s);
    const uint32_t p = make(p0, e);
    ASSERT_NE(p, 0u);
    EXPECT_EQ(u8(p + pt::colour), 4u);
}

TEST_F(ParticlesTest, ASpriteThatFailsToLoadIsReturned) {
    start_particles({ParticleTableBuilder().kind(128).image(3).build()}, {ParticleBehaviourBuilder().build()});
    log_.actions["tex_load_sprite"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 0u); };
    const uint32_t p0 = parent(0);
    EXPECT_EQ(make(p0, emitter(p0, 0, 0, 0)), 0u);
    EXPECT_EQ(s32(pd::sprite_pool.in_use), 0);
}

TEST_F(ParticlesTest, RemovingFromASequenceRenumbersTheRest) {
    start_particles({ParticleTableBuilder().kind(4).image(1).build()},
                    {ParticleBehaviourBuilder().flags(beh::flag_point).build()});
    test_support::write_texture_header(rdram(), texture(1), 8, 8);
    const uint32_t p0 = parent(0);
    const uint32_t e = emitter(p0, 0, 0, 0);
    std::vector<uint32_t> made;
    for (int i = 0; i < 3; ++i) {
        call(obj_trigger_emitter, p0, e);
        made.push_back(u32(u32(e + em::sequence) + 4 * static_cast<uint32_t>(i)));
    }
    EXPECT_EQ(u8(e + em::position_counter), 3u);
    call(particle_deallocate, made[1]);
    EXPECT_EQ(u8(e + em::position_counter), 2u);
    EXPECT_EQ(u32(u32(e + em::sequence) + 4), made[2]);
    EXPECT_EQ(u8(made[2] + pt::index), 1u);
    EXPECT_EQ(s16(made[1] + pt::kind), 0);
    EXPECT_EQ(test_support::first_arguments(log_.named("tex_free")), (std::vector<uint32_t>{texture(1)}));
}

// ---- Motion and life --------------------------------------------------------------

// A bare particle record of the kind for the update rules.
class ParticleMotionTest : public ParticlesTest {
protected:
    uint32_t bare(int16_t kind = 1, int16_t life = 100) {
        start_simple();
        const uint32_t p = call<uint32_t>(particle_allocate, kind);
        test_support::RomData(rdram()).fill(p, 0x44, 0).u16(p + pt::kind, static_cast<uint16_t>(kind));
        recomp::write_s16(rdram(), p + pt::life, life);
        recomp::write_s16(rdram(), p + pt::segment, -1);
        recomp::write_u16(rdram(), p + pt::opacity, 0xFF00);
        return p;
    }
    void update(uint32_t p, int32_t ticks) { call(particle_update, p, ticks); }
    int32_t pending() const { return s32(game::data::pending_free_count); }
};

TEST_F(ParticleMotionTest, BasicMotionRunsOncePerTick) {
    const uint32_t p = bare();
    recomp::write_f32(rdram(), p + pt::gravity, 1.0f);
    recomp::write_f32(rdram(), p + pt::velocity, 2.0f);
    recomp::write_s16(rdram(), p + pt::spin, 0x4000);
    recomp::write_f32(rdram(), p + pt::scale_velocity, 0.5f);
    update(p, 3);
    EXPECT_EQ(f32(p + pt::position + 4), -3.0f);
    EXPECT_EQ(f32(p + pt::velocity + 4), -3.0f);
    EXPECT_EQ(f32(p + pt::position), 6.0f);
    EXPECT_EQ(s16(p + pt::angles), static_cast<int16_t>(0xC000));
    EXPECT_EQ(f32(p + pt::scale), 1.5f);
    EXPECT_EQ(s16(p + pt::life), 97);
}

TEST_F(ParticleMotionTest, FadeWaitsForItsDelayThenSteps) {
    struct Case {
        int16_t delay;
        uint16_t opacity;
        int16_t step;
        int32_t ticks;
        uint16_t after;
        bool translucent;
    };
    const Case cases[] = {{2, 0xFF00, -100, 5, 0xFF00 - 300, false},
                          {0, 0xFF00, -1, 1, 0xFEFF, true},
                          {0, 0x7000, -1, 1, 0x6FFF, false},
                          {5, 0xFF00, -100, 5, 0xFF00, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opacity);
        SCOPED_TRACE(c.delay);
        const uint32_t p = bare();
        recomp::write_s16(rdram(), p + pt::fade_delay, c.delay);
        recomp::write_u16(rdram(), p + pt::opacity, c.opacity);
        recomp::write_s16(rdram(), p + pt::opacity_step, c.step);
        update(p, c.ticks);
        EXPECT_EQ(u16(p + pt::opacity), c.after);
        EXPECT_EQ(s16(p + pt::fade_delay), 0);
        EXPECT_EQ((u16(p + pt::object_flags) & pt::object_flag_translucent) != 0, c.translucent);
    }
}

TEST_F(ParticleMotionTest, TheLastTickQueuesTheParticleUnfaded) {
    const uint32_t p = bare(1, 3);
    recomp::write_s16(rdram(), p + pt::opacity_step, -100);
    update(p, 3);
    EXPECT_EQ(pending(), 1);
    EXPECT_EQ(u16(p + pt::opacity), 0xFF00u);
}

TEST_F(ParticleMotionTest, AnOwnerlessPointAgesWithoutMoving) {
    const uint32_t p = bare(4, 10);
    recomp::write_f32(rdram(), p + pt::velocity, 5.0f);
    update(p, 2);
    EXPECT_EQ(f32(p + pt::position), 0.0f);
    EXPECT_EQ(s16(p + pt::life), 8);
    EXPECT_EQ(u8(p + pt::half), 1u);
    recomp::write_u32(rdram(), p + pt::owner, 0x80123450);
    update(p, 1);
    EXPECT_EQ(f32(p + pt::position), 5.0f);
    EXPECT_EQ(u8(p + pt::half), 0u);
}

TEST_F(ParticleMotionTest, TextureAnimationTurnsWrapsAndStops) {
    struct Case {
        const char* name;
        uint32_t flags;
        int16_t frame;
        int16_t after;
        uint32_t flags_after;
    };
    const Case cases[] = {
        {"loop and bounce", 0x1 | 0x4, 0x300, 0x000, 0x1 | 0x4},
        {"no loop stops on the last frame", 0x1, 0x300, 0x3FF, 0x0},
        {"backwards without loop stops at 0", 0x2 | 0x8, 0x0FF, 0x000, 0x8},
        {"forward into a bounce", 0x2, 0x380, 0x3FF - 0x80, 0x2 | 0x8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t p = bare();
        test_support::write_texture_header(rdram(), texture(1), 8, 8, 4);
        recomp::write_u32(rdram(), model_of(p), texture(1));
        recomp::write_u32(rdram(), p + pt::flags, c.flags);
        recomp::write_s16(rdram(), p + pt::frame, c.frame);
        recomp::write_s16(rdram(), p + pt::frame_speed, 0x100);
        update(p, 1);
        EXPECT_EQ(s16(p + pt::frame), c.after);
        EXPECT_EQ(u32(p + pt::flags), c.flags_after);
    }
}

TEST_F(ParticleMotionTest, ParentRelativeMotionFollowsTheParent) {
    const uint32_t p = bare();
    const uint32_t owner = parent(0, 100.0f, 200.0f, 300.0f);
    recomp::write_u32(rdram(), p + pt::parent, owner);
    recomp::write_u8(rdram(), p + pt::movement, 4);
    recomp::write_f32(rdram(), p + pt::velocity, 1.0f);
    update(p, 2);
    EXPECT_EQ(f32(p + pt::offset), 2.0f);
    EXPECT_EQ(f32(p + pt::position), 102.0f);
    EXPECT_EQ(f32(p + pt::position + 8), 300.0f);
    update(p, 0);
    EXPECT_EQ(f32(p + pt::position), 102.0f);
}

TEST_F(ParticleMotionTest, ARibbonSegmentIsLaidOverTwoUpdatesThenAges) {
    start_particles({ParticleTableBuilder().kind(3).image(-1).life(10).colour(0x11223344).build()},
                    {ParticleBehaviourBuilder().flags(beh::flag_line).scale(2.0f).build()});
    const uint32_t owner = parent(0, 10.0f, 0.0f, 0.0f);
    const uint32_t e = emitter(owner, 0, 0, 0);
    recomp::write_u8(rdram(), e + em::position_counter, 128);
    const uint32_t p = call<uint32_t>(create_line_particle, owner, e);
    ASSERT_NE(p, 0u);
    const uint32_t v = u32(model_of(p) + mdl::vertices);
    EXPECT_EQ(s16(v), 10);
    EXPECT_EQ(u8(v + 9), 128u);
    const uint8_t states[] = {1, 2, 2};
    const int16_t lives[] = {10, 10, 9};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        call(particle_update, p, 1);
        EXPECT_EQ(u8(p + pt::build_state), states[i]);
        EXPECT_EQ(s16(p + pt::life), lives[i]);
    }
    // Axis 0: the width along x, either side of the emitter's position.
    EXPECT_EQ(s16(v + 10), 12);
    EXPECT_EQ(s16(v + 30), 8);
    EXPECT_EQ(s16(v + 40), 12);
    EXPECT_EQ(u8(v + 20 + 6), 0x11u);
}

TEST_F(ParticleMotionTest, TheSegmentIsLookedUpOnlyOutsideItsBox) {
    namespace lm = game::records::level_model;
    const uint32_t p = bare();
    // Two segments: 0 spans x 0..100, 1 spans x 100..200 (y and z -50..50).
    const uint32_t model = 0x80620000, boxes = model + 0x100;
    test_support::RomData data(rdram());
    data.fill(model, 0x200, 0).u32(model + lm::boxes, boxes).u16(model + lm::segment_count, 2);
    const int16_t box[2][6] = {{0, -50, -50, 100, 50, 50}, {100, -50, -50, 200, 50, 50}};
    for (uint32_t b = 0; b < 2; ++b) {
        for (uint32_t k = 0; k < 6; ++k) {
            data.u16(boxes + 12 * b + 2 * k, static_cast<uint16_t>(box[b][k]));
        }
    }
    data.u32(game::data::current_level_model, model);
    struct Case {
        int16_t segment;
        float x;
        int16_t after;
    };
    // On x2 exactly the segment stays; outside it is looked up; -1 (no box) too.
    for (const Case c : {Case{0, 100.0f, 0}, Case{0, 150.0f, 1}, Case{-1, 50.0f, 0}, Case{1, 300.0f, -1}}) {
        SCOPED_TRACE(c.x);
        recomp::write_s16(rdram(), p + pt::segment, c.segment);
        recomp::write_f32(rdram(), p + pt::position, c.x);
        update(p, 0);
        EXPECT_EQ(s16(p + pt::segment), c.after);
    }
}

// ---- Drawing ---------------------------------------------------------------------------

class ParticleDrawTest : public ParticlesTest {
protected:
    static constexpr uint32_t mtx = 0x80490000, vtx = 0x80490004;
    static constexpr uint32_t matrices = 0x80491000, vertices = 0x80492000;
    std::vector<test_support::Command> draw(uint32_t p, uint32_t mask = 0) {
        gfx_.reset();
        recomp::write_u32(rdram(), mtx, matrices);
        recomp::write_u32(rdram(), vtx, vertices);
        call(render_particle, p, gfx_.cursor(), mtx, vtx, mask);
        return gfx_.commands();
    }
    uint32_t rectangle(uint16_t opacity, int16_t brightness) {
        start_simple();
        const uint32_t p0 = parent(0);
        const uint32_t p = make(p0, emitter(p0, 0, 0, 0));
        recomp::write_u16(rdram(), p + pt::opacity, opacity);
        recomp::write_s16(rdram(), p + pt::brightness, brightness);
        recomp::write_u32(rdram(), p + pt::colour, 0x10203040);
        // A load list, so the texture handed to the material shows in the commands.
        recomp::write_s16(rdram(), texture(1) + th::list_count, 3);
        recomp::write_u32(rdram(), texture(1) + th::list, 0x80470000);
        return p;
    }
    // What material_set adds for (texture, flags, frame 0) from the material state the
    // next draw starts in. The state is put back, so the draw starts from it too.
    std::vector<test_support::Command> material(uint32_t texture, uint32_t flags) {
        std::vector<uint8_t> state;
        for (uint32_t at = material_state; at < material_state_end; ++at) {
            state.push_back(u8(at));
        }
        test_support::DisplayListCapture scratch{rdram(), 0x80488010, 0x80488000};
        call(material_set, scratch.cursor(), texture, flags, 0);
        for (uint32_t at = material_state; at < material_state_end; ++at) {
            recomp::write_u8(rdram(), at, state[at - material_state]);
        }
        return scratch.commands();
    }
    static constexpr uint32_t material_state = game::data::material_flags_sent;
    static constexpr uint32_t material_state_end = game::data::material_lighting + 2;
    test_support::DisplayListCapture gfx_{rdram()};
};

TEST_F(ParticleDrawTest, CommandWordsOfTheDialect) {
    const uint32_t p = rectangle(0xFF00, 255);
    const uint32_t model = model_of(p);
    const size_t m = material(texture(1), 10).size();
    ASSERT_GT(m, 0u);
    const std::vector<test_support::Command> list = draw(p);
    // The colours, the particle's matrix, the material, the vertices and triangles, the
    // pop and the colours again.
    ASSERT_EQ(list.size(), 7u + m);
    EXPECT_EQ(list[3 + m], (test_support::Command{0x04180050, u32(model + mdl::vertices) - 0x80000000}));
    EXPECT_EQ(list[4 + m].w0, 0x05110020u);
    // One triangle: the published word.
    recomp::write_s16(rdram(), model + mdl::triangle_count, 1);
    const size_t again = material(texture(1), 10).size();
    EXPECT_EQ(draw(p)[4 + again].w0, 0x05010010u);
}

TEST_F(ParticleDrawTest, OpacityBelowOneStepDrawsNothing) {
    const uint32_t p = rectangle(0x00FF, 255);
    EXPECT_TRUE(draw(p).empty());
    recomp::write_u16(rdram(), p + pt::opacity, 0x0100);
    const std::vector<test_support::Command> material_commands = material(texture(1), 0x10E);
    const std::vector<test_support::Command> list = draw(p);
    ASSERT_GE(list.size(), 3u + material_commands.size());
    EXPECT_EQ(list[1], (test_support::Command{0xFA000000, 0xFFFFFF01}));
    // The translucent flags reach the material after the particle's matrix (fog on, so
    // their 0x100 is dropped).
    EXPECT_EQ(std::vector<test_support::Command>(list.begin() + 3, list.begin() + 3 + material_commands.size()),
              material_commands);
    EXPECT_EQ(u32(game::data::material_texture), texture(1));
    EXPECT_EQ(u32(game::data::material_flags_sent), 0x0Eu);
    // The skip mask leaves out particles of the separate pass.
    recomp::write_u32(rdram(), p + pt::flags, pt::flag_separate_pass);
    EXPECT_TRUE(draw(p, pt::flag_separate_pass).empty());
}

TEST_F(ParticleDrawTest, AnOpaqueDimRectangleResetsItsColours) {
    const uint32_t p = rectangle(0xFF00, 128);
    const uint32_t model = model_of(p);
    // The particle's own matrix is pushed before its material and popped at the end.
    std::vector<test_support::Command> expected = {
        {0xFB000000, 0x10203040},
        {0xFA000000, 0xFFFFFFFF},
        {0x01400040, matrices - 0x80000000},
        {0x04180050, u32(model + mdl::vertices) - 0x80000000},
        {0x05110020, u32(model + mdl::triangles) - 0x80000000},
        {0xBC00000A, 0},
        {0xFA000000, 0xFFFFFFFF},
        {0xFB000000, 0xFFFFFF00},
    };
    // The opaque material (texture 1, flags 10) comes between the matrix and the vertices.
    const std::vector<test_support::Command> material_commands = material(texture(1), 10);
    ASSERT_FALSE(material_commands.empty());
    EXPECT_EQ(material_commands[0], (test_support::Command{0x07030018, 0x00470000})); // the texture's load list
    expected.insert(expected.begin() + 3, material_commands.begin(), material_commands.end());
    EXPECT_EQ(draw(p), expected);
    EXPECT_EQ(u32(mtx), matrices + 64);
    EXPECT_EQ(s32(game::data::matrix_depth), 0);
    EXPECT_EQ(s32(game::data::matrix_push_counter), 0);
}

TEST_F(ParticleDrawTest, ASpriteIsDrawnAtItsScaledFrame) {
    start_particles({ParticleTableBuilder().kind(128).image(2).build()}, {ParticleBehaviourBuilder().build()});
    test_support::write_sprite(rdram(), sprite(2), 8, texture(1));
    test_support::write_texture_header(rdram(), texture(1), 8, 8);
    const uint32_t p0 = parent(0);
    const uint32_t p = make(p0, emitter(p0, 0, 0, 0));
    ASSERT_NE(p, 0u);
    recomp::write_s16(rdram(), p + pt::frame, 0x0300);
    // The billboard draws the frame the particle hands it, 95 of 255, as a fraction of
    // the sprite's eight frames: frame 2.
    constexpr uint32_t frame_two_list = 0x80493000;
    recomp::write_u32(rdram(), sprite(2) + game::records::sprite::frame_lists + 8, frame_two_list);
    const std::vector<test_support::Command> list = draw(p);
    EXPECT_NE(std::find(list.begin(), list.end(), test_support::Command{0x06000000, frame_two_list}), list.end());
    EXPECT_EQ(s16(p + pt::frame), 0x0300);
    // A flat billboard at the particle's position, from the vertex cursor.
    EXPECT_EQ(u32(vtx), vertices + 10);
}

TEST_F(ParticleDrawTest, ARibbonInStateZeroOnlySetsColours) {
    start_particles({ParticleTableBuilder().kind(3).image(-1).build()},
                    {ParticleBehaviourBuilder().flags(beh::flag_line).build()});
    const uint32_t p0 = parent(0);
    const uint32_t p = call<uint32_t>(create_line_particle, p0, emitter(p0, 0, 0, 0));
    ASSERT_NE(p, 0u);
    recomp::write_u16(rdram(), p + pt::opacity, 0x8000);
    const std::vector<test_support::Command> expected = {
        {0xFB000000, 0xFFFFFF00}, {0xFA000000, 0xFFFFFF80}, {0xFA000000, 0xFFFFFFFF}};
    EXPECT_EQ(draw(p), expected);
    recomp::write_u8(rdram(), p + pt::build_state, 1);
    // The strip's material: its model's texture with the strip flags.
    const std::vector<test_support::Command> material_commands = material(u32(model_of(p) + mdl::texture), 0x0800010B);
    const size_t m = material_commands.size();
    ASSERT_GT(m, 0u);
    const std::vector<test_support::Command> half = draw(p);
    ASSERT_EQ(half.size(), 5u + m);
    EXPECT_EQ(std::vector<test_support::Command>(half.begin() + 2, half.begin() + 2 + m), material_commands);
    EXPECT_EQ(half[3 + m], (test_support::Command{0x05010010, pd::line_triangles + 4 * 16 - 0x80000000}));
}

TEST_F(ParticleDrawTest, ATubeJoinsEachSegmentToTheNextNewer) {
    start_particles({ParticleTableBuilder().kind(4).image(1).life(20).build()},
                    {ParticleBehaviourBuilder().flags(beh::flag_point).scale(4.0f).build()});
    test_support::write_texture_header(rdram(), texture(1), 8, 8);
    const uint32_t owner = parent(0);
    const uint32_t e = emitter(owner, 0, 0, 0);
    std::vector<uint32_t> ps;
    for (int i = 0; i < 3; ++i) {
        recomp::write_f32(rdram(), owner + 0x0C, 100.0f * static_cast<float>(i));
        call(obj_trigger_emitter, owner, e);
        ps.push_back(u32(u32(e + em::sequence) + 4 * static_cast<uint32_t>(i)));
    }
    const auto block = [this](uint32_t p) { return u32(model_of(p) + mdl::vertices) + 80 * u8(p + pt::half); };
    const auto same = [this](uint32_t a, uint32_t b) {
        for (uint32_t i = 0; i < 40; ++i) {
            if (u8(a + i) != u8(b + i)) {
                return false;
            }
        }
        return true;
    };
    draw(ps[0]);
    EXPECT_EQ(s16(block(ps[2]) + 40), 204); // position + A
    EXPECT_TRUE(same(block(ps[2]), block(ps[2]) + 40));
    EXPECT_TRUE(same(block(ps[1]), block(ps[2]) + 40));
    EXPECT_TRUE(same(block(ps[0]), block(ps[1]) + 40));
    EXPECT_EQ(u8(ps[1] + pt::mesh_built), 0xFFu);
    // A dead second-newest stops the walk after the newest.
    for (const uint32_t p : ps) {
        recomp::write_u8(rdram(), p + pt::mesh_built, 0);
    }
    recomp::write_s16(rdram(), ps[1] + pt::life, 0);
    draw(ps[2]);
    EXPECT_EQ(u8(ps[2] + pt::mesh_built), 0xFFu);
    EXPECT_EQ(u8(ps[0] + pt::mesh_built), 0u);
}

TEST_F(ParticleDrawTest, ScrollWrapsInNineBits) {
    start_simple();
    test_support::RomData(rdram()).u16(pd::texture_scroll, 500).u16(pd::line_v_coords + 2, 7);
    call(scroll_particle_textures, 1);
    EXPECT_EQ(s16(pd::texture_scroll), 52);
    EXPECT_EQ(s16(pd::line_triangles + 6 + 4), 59);
}

// ---- Emission ---------------------------------------------------------------------------

class ParticleEmitTest : public ParticlesTest {
protected:
    // An object with `count` emitters whose ObjectHeader is written by the test.
    uint32_t object_with(uint32_t count, uint32_t mask) {
        const uint32_t o = parent(1);
        const uint32_t header = parent_area + 0x3000;
        test_support::RomData(rdram()).fill(header, 0x80, 0).u8(header + 0x57, static_cast<uint8_t>(count));
        recomp::write_u32(rdram(), o + obj::header, header);
        recomp::write_u32(rdram(), o + 0x74, mask);
        return o;
    }
    std::vector<uint32_t> listed_particles() const { return listed(); }
};

TEST_F(ParticleEmitTest, ALateEmissionCatchesUp) {
    start_particles({ParticleTableBuilder().kind(2).image(1).life(30).build()},
                    {ParticleBehaviourBuilder().interval(4, 2).build()});
    test_support::write_texture_header(rdram(), texture(1), 8, 8);
    const uint32_t o = object_with(1, 1);
    emitter(o, 0, 0, 0);
    call(obj_spawn_particle, o, 10);
    const std::vector<uint32_t> made = listed();
    ASSERT_EQ(made.size(), 4u);
    const int16_t lives[] = {24, 24, 28, 28};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s16(made[i] + pt::life), lives[i]);
    }
    EXPECT_EQ(s16(u32(o + obj::emitters) + em::timer), 2);
}

TEST_F(ParticleEmitTest, AnIntervalOfZeroStillEnds) {
    start_particles({ParticleTableBuilder().kind(2).image(1).build()},
                    {ParticleBehaviourBuilder().interval(0).build()});
    test_support::write_texture_header(rdram(), texture(1), 8, 8);
    const uint32_t o = object_with(1, 1);
    emitter(o, 0, 0, 0);
    call(obj_spawn_particle, o, 3);
    EXPECT_EQ(listed().size(), 3u);
}

TEST_F(ParticleEmitTest, ARibbonFadesInAndOut) {
    start_particles({ParticleTableBuilder().kind(3).image(-1).life(50).build()},
                    {ParticleBehaviourBuilder().flags(beh::flag_line).build()}, {1, 1, 1, 20, 1});
    const uint32_t o = object_with(1, 1);
    const uint32_t e = emitter(o, 0, 0, 0);
    const uint32_t alphas[] = {0, 64, 128, 192, 255};
    for (const uint32_t a : alphas) {
        SCOPED_TRACE(a);
        call(obj_spawn_particle, o, 1);
        const uint32_t p = listed().back();
        EXPECT_EQ(u8(u32(model_of(p) + mdl::vertices) + 9), a);
    }
    recomp::write_u32(rdram(), o + 0x74, 0);
    const uint32_t fading[] = {191, 127, 63, 0};
    for (const uint32_t a : fading) {
        SCOPED_TRACE(a);
        call(obj_spawn_particle, o, 1);
        EXPECT_EQ(u8(e + em::position_counter), a);
    }
    EXPECT_EQ(u16(e + em::state) & em::state_enabled, 0u);
    EXPECT_EQ(s16(o + 0x1A), 0);
}

TEST_F(ParticleEmitTest, APointEmitterStopsAtItsCapacity) {
    start_particles({ParticleTableBuilder().kind(4).image(1).life(3).build()},
                    {ParticleBehaviourBuilder().flags(beh::flag_point).build()});
    test_support::write_texture_header(rdram(), texture(1), 8, 8);
    const uint32_t o = object_with(1, 1);
    const uint32_t e = emitter(o, 0, 0, 0);
    for (int i = 0; i < 5; ++i) {
        call(obj_spawn_particle, o, 1);
    }
    EXPECT_EQ(listed().size(), 3u);
    call(particle_deallocate, listed()[0]);
    call(obj_spawn_particle, o, 1);
    EXPECT_EQ(u8(e + em::position_counter), 3u);
    // Released with the emitter: the particles are detached and the array freed.
    const uint32_t p = u32(u32(e + em::sequence));
    call(emitter_cleanup, e);
    EXPECT_EQ(u32(e + em::sequence), 0u);
    EXPECT_EQ(u32(p + pt::owner), 0u);
    EXPECT_EQ(s16(p + pt::life), 0);
}

TEST_F(ParticleEmitTest, PointOpacityMovesTowardItsLimit) {
    start_particles({ParticleTableBuilder().kind(4).image(1).build()},
                    {ParticleBehaviourBuilder().flags(beh::flag_point).build()});
    const uint32_t o = object_with(1, 0);
    const uint32_t e = emitter(o, 0, 0, 0);
    recomp::write_u16(rdram(), e + em::timer, 0x7000);
    call(increase_emitter_opacity, o, 0, 0x2000, 0x80);
    EXPECT_EQ(u16(e + em::timer), 0x8000u);
    EXPECT_EQ(u16(e + em::state) & em::state_own_opacity, em::state_own_opacity);
    call(decrease_emitter_opacity, o, 0, 0x7000, 0x20);
    EXPECT_EQ(u16(e + em::timer), 0x2000u);
}

class VehicleEmitTest : public ParticleEmitTest {
protected:
    uint32_t racer(int8_t vehicle, uint32_t mask) {
        const uint32_t o = object_with(14, mask);
        const uint32_t data = parent_area + 0x3400;
        test_support::RomData(rdram()).fill(data, 0x224, 0).u8(data + 0x1D6, static_cast<uint8_t>(vehicle));
        recomp::write_u32(rdram(), o + obj::behaviour_data, data);
        for (uint32_t i = 0; i < 14; ++i) {
            emitter(o, i, 0, 0);
        }
        return o;
    }
    uint32_t data(uint32_t o) const { return u32(o + obj::behaviour_data); }
};

TEST_F(VehicleEmitTest, ACarBlendsItsSprayTowardTheTargetColour) {
    start_particles({ParticleTableBuilder().kind(2).image(1).colour(0x00000080).build()},
                    {ParticleBehaviourBuilder().build()});
    test_support::write_texture_header(rdram(), texture(1), 8, 8);
    recomp::write_u32(rdram(), pd::car_target_colours + 16, 0xFF4000FF);
    const uint32_t o = racer(0, 1u << 4);
    recomp::write_s16(rdram(), data(o) + 0x16E, -40);
    // A racer with a visual turn and extra height: the emission runs inside its tumble.
    recomp::write_s16(rdram(), o + obj::behaviour_id, 1);
    recomp::write_s16(rdram(), data(o) + game::records::racer_data::visual_rot_y, 0x40);
    recomp::write_f32(rdram(), data(o) + game::records::racer_data::extra_height, 5.0f);
    recomp::write_f32(rdram(), o + obj::y_position, 100.0f);
    recomp::write_s16(rdram(), o + game::records::obj_transform::y_rotation, 0x10);
    call(update_vehicle_particles, o, 1);
    ASSERT_EQ(listed().size(), 1u);
    // t = 192, a = 256: 0xFF x 192 >> 8 = 0xBF, 0x40 x 192 >> 8 = 0x30, alpha the target's.
    EXPECT_EQ(u32(listed()[0] + pt::colour), 0xBF3000FFu);
    EXPECT_EQ(u32(pd::colour_override), 0u);
    // The tumble was put on (its lift recorded) and taken off again.
    EXPECT_EQ(f32(game::data::tumble_lift), 5.0f);
    EXPECT_EQ(f32(o + obj::y_position), 100.0f);
    EXPECT_EQ(s16(o + game::records::obj_transform::y_rotation), 0x10);
}

TEST_F(VehicleEmitTest, AnOffSelectorKeepsItsEmitterQuiet) {
    start_particles({ParticleTableBuilder().kind(2).image(1).build()}, {ParticleBehaviourBuilder().build()});
    test_support::write_texture_header(rdram(), texture(1), 8, 8);
    recomp::write_u32(rdram(), pd::selector_colours + 4 * 3, 0x11223344);
    const uint32_t o = racer(0, (1u << 10) | (1u << 11));
    recomp::write_u8(rdram(), data(o) + 0x1DE, 255);
    recomp::write_u8(rdram(), data(o) + 0x1DF, 0x13);
    call(update_vehicle_particles, o, 1);
    ASSERT_EQ(listed().size(), 1u);
    EXPECT_EQ(u32(listed()[0] + pt::colour), 0x11223344u);
    EXPECT_EQ(u16(u32(o + obj::emitters) + 32 * 10 + em::state) & em::state_enabled, 0u);
}

TEST_F(VehicleEmitTest, AHovercraftRampStopsAtFull) {
    start_particles({ParticleTableBuilder().kind(2).image(1).opacity(100, 100).build()},
                    {ParticleBehaviourBuilder().build()});
    test_support::write_texture_header(rdram(), texture(1), 8, 8);
    // Emitters 2 and 3 share the player slot's ramp.
    const uint32_t o = racer(1, (1u << 2) | (1u << 3));
    recomp::write_u8(rdram(), data(o) + 0x02, 3);
    recomp::write_s16(rdram(), pd::hovercraft_ramps + 6, 250);
    call(update_vehicle_particles, o, 3);
    EXPECT_EQ(s16(pd::hovercraft_ramps + 6), 256);
    ASSERT_EQ(listed().size(), 6u);
    EXPECT_EQ(u16(listed()[0] + pt::opacity), 256u * 100);
    EXPECT_EQ(s32(pd::opacity_scale), 256);
    recomp::write_u32(rdram(), o + 0x74, 0);
    call(update_vehicle_particles, o, 1);
    EXPECT_EQ(s16(pd::hovercraft_ramps + 6), 0);
}

} // namespace
