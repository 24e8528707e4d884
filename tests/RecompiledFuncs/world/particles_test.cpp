// Particles: the asset tables and level pools, emitters, creation, motion and life,
// drawing and emission, on tables and pools built by the test.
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

} // namespace
