// Particles: the asset tables and level pools, emitters, creation, motion and life,
// drawing and emission, on tables and pools built by the test.
#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "recompiled_funcs.h"
#include "test_support/display_list.h"
#include "test_support/entry_point_answer.h"
#include "test_support/particle_builders.h"
#include "test_support/rom_data.h"

namespace {

using test_support::ObjectRom;
using test_support::particle_sections;
using test_support::particle_textures;
using test_support::ParticleBehaviourBuilder;
using test_support::ParticleTableBuilder;
namespace pd = game::data::particles;
namespace pt = game::records::particle;
namespace em = game::records::particle_emitter;
namespace mdl = game::records::particle_model;
namespace beh = game::records::particle_behaviour;
namespace obj = game::records::object;
namespace th = game::records::texture_header;
namespace vtx = game::records::vertex;
using Bytes = std::vector<uint8_t>;

// Shared helpers for the particle tests. A test first loads tables, behaviours and pools, then
// takes a parent object and one of its emitters, and reads the particle records straight from
// guest memory. Every start_particles builds a new world, so addresses from before it must not be
// used afterwards.
class ParticlesTest : public test_support::ParticleTest {
protected:
    static constexpr int16_t plain = test_support::plain_texture;
    // One opaque rectangle table with the plain texture (8 x 8), one plain behaviour.
    void start_simple(std::vector<int32_t> capacities = {8, 8, 8, 8, 8}) {
        // The capacities are in the order triangles, rectangles, sprites, lines, points. Kind 2
        // draws from the second of them.
        start_particles({ParticleTableBuilder().kind(2).image(plain).build()}, {ParticleBehaviourBuilder().build()},
                        capacities);
    }
    // Two reads: the variable holds the address of the list, and each 4-byte entry of the list
    // holds the address of a table. The behaviours are reached in the same way.
    uint32_t table(int32_t i) const { return u32(u32(pd::table_list) + 4 * static_cast<uint32_t>(i)); }
    uint32_t behaviour(int32_t i) const { return u32(u32(pd::behaviour_list) + 4 * static_cast<uint32_t>(i)); }
    uint32_t model_of(uint32_t p) const { return u32(p + pt::model); }
    // Returns the address of the new record, or 0 when none could be made, so callers assert on it
    // before they read fields.
    uint32_t make(uint32_t parent, uint32_t emitter) {
        return call<uint32_t>(create_general_particle, parent, emitter);
    }
    // A general particle of the parent's emitter 0, set up with behaviour 0 and table 0.
    uint32_t make_first(uint32_t parent) { return make(parent, emitter(parent, 0, 0, 0)); }
    // Writes three f32 from `at`.
    void put_vec(uint32_t at, float x, float y, float z) {
        test_support::RomData(rdram()).f32(at, x).f32(at + 4, y).f32(at + 8, z);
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
    // Index 63 is the last of 64 point records. They have a size of their own, point_size, unlike
    // the rectangle records below.
    const uint32_t last_point = u32(points + 63 * pt::point_size + pt::model);
    // A point model owns two sets of 8 vertices, 2 x 8 x 10 = 160 bytes, although its vertex count
    // says 8. The byte at pt::half chooses the set in use.
    EXPECT_EQ(u32(last_point + mdl::vertices) + 160, u32(pd::vertex_buffer) + 20960);
    const uint32_t rects = u32(pd::rectangle_pool.base);
    const uint32_t last_rect = u32(rects + 15 * pt::size + pt::model);
    EXPECT_EQ(u32(last_rect + mdl::triangles) + 32, u32(pd::triangle_buffer) + 768);
    // The first word of a model is its texture, which stays null until a particle is made from the
    // record.
    EXPECT_EQ(u32(last_point), 0u);
    // Vertex and triangle counts of each kind's model; ribbons and tubes share the
    // game's triangle lists.
    struct Model {
        pd::Pool pool;
        int16_t vertices, triangles;
        uint32_t shared; // 0: its own triangles
    };
    for (const Model m :
         {Model{pd::triangle_pool, 3, 1, 0}, Model{pd::rectangle_pool, 4, 2, 0},
          Model{pd::line_pool, 6, 4, pd::line_triangles}, Model{pd::point_pool, 8, 8, pd::point_triangles}}) {
        SCOPED_TRACE(m.vertices);
        const uint32_t model = u32(u32(m.pool.base) + pt::model);
        EXPECT_EQ(s16(model + mdl::vertex_count), m.vertices);
        EXPECT_EQ(s16(model + mdl::triangle_count), m.triangles);
        // A value of 0 in the table means that the model has triangles of its own; their place in
        // the buffer was checked above for the last rectangle.
        if (m.shared != 0) {
            EXPECT_EQ(u32(model + mdl::triangles), m.shared);
        }
    }
}

// The rectangle pool has no memory at all, so allocating kind 2 gives 0. The line vertices follow
// directly on the two triangle models, 2 x 3 vertices of 10 bytes; neither the empty pool nor the
// sprites move the cursor.
TEST_F(ParticlesTest, AZeroCapacityLeavesItsPoolOutAndTheCursorSkipsIt) {
    start_simple({2, 0, 1, 1, 1});
    EXPECT_EQ(u32(pd::rectangle_pool.base), 0u);
    EXPECT_EQ(call<uint32_t>(particle_allocate, 2), 0u);
    const uint32_t line = u32(u32(pd::line_pool.base) + pt::model);
    EXPECT_EQ(u32(line + mdl::vertices), u32(pd::vertex_buffer) + 2 * 3 * 10);
}

TEST_F(ParticlesTest, LoadingCountsTheTablesAndResolvesColourCycles) {
    // The fake puts the asset number into the address it returns, so 0x80770005 below proves that
    // behaviour 1 asked for asset 5. Behaviour 0 has no cycle and keeps its -1.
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

// A point emitter holds the particles of one tube in an array with room for the table's life. The
// count has to fit in a byte and must not be zero, so 300 becomes 255 and 0 becomes 1.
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
        // For a point emitter the byte at velocity_counter holds the capacity; general emitters
        // count particles in the same byte.
        EXPECT_EQ(u8(e + em::velocity_counter), c.capacity);
        EXPECT_NE(u32(e + em::sequence), 0u);
    }
}

TEST_F(ParticlesTest, HeaderIndicesOutOfRangeTakeTheFirstEntry) {
    start_simple();
    // One table and one behaviour are loaded, so 7 and 9 are both past the end and become 0. The
    // offset is still taken as given, with its sign.
    const uint32_t e = emitter(parent(0), 0, 7, 9, -16, 5, 6);
    EXPECT_EQ(u32(e + em::behaviour), behaviour(0));
    EXPECT_EQ(s16(e + em::table), 0);
    EXPECT_EQ(s16(e + em::offset), -16);
    EXPECT_EQ(s16(e + em::offset + 4), 6);
}

// The halfword at 0x1A counts calls and is not tied to the state bit: two enables and one disable
// leave a count of 1 with the bit clear.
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

TEST_F(ParticlesTest, EnablingRestartsAnEmitterByItsKind) {
    // Each emitter is dirtied first; enabling restarts it from its behaviour.
    const auto behaviour_with = [](uint32_t flags) {
        // The six angles all differ, so a value copied to the wrong place shows. Both placement
        // flags are set, which gives the position angles and the velocity angles a use.
        return ParticleBehaviourBuilder()
            .flags(flags | beh::flag_spawn_offset | beh::flag_launch)
            .s16(beh::position_angles, 0x11)
            .s16(beh::position_angles + 2, 0x22)
            .s16(beh::position_angles + 4, 0x33)
            .s16(beh::velocity_angles, 0x44)
            .s16(beh::velocity_angles + 2, 0x55)
            .s16(beh::velocity_angles + 4, 0x66)
            .build();
    };
    // Fills 14 bytes from the timer on with 0x7F. A field that enabling forgets would then read
    // 0x7F7F instead of its start value.
    const auto dirty = [this](uint32_t e) { test_support::RomData(rdram()).fill(e + em::timer, 14, 0x7F); };
    {
        SCOPED_TRACE("line: starts where the object is");
        start_particles({ParticleTableBuilder().kind(3).build()}, {behaviour_with(beh::flag_line)});
        // The object is away from the origin, so the world position read below can be told from
        // memory that was never written.
        const uint32_t o = parent(0, 5.0f, 6.0f, 7.0f);
        const uint32_t e = emitter(o, 0, 0, 0);
        dirty(e);
        call(obj_enable_emitter, o, 0);
        EXPECT_EQ(f32(e + em::world_position), 5.0f);
        EXPECT_EQ(f32(e + em::world_position + 4), 6.0f);
        EXPECT_EQ(f32(e + em::world_position + 8), 7.0f);
        EXPECT_EQ(s16(e + em::timer), 0);
    }
    {
        SCOPED_TRACE("point: table opacity, live tube ended, two angles of each");
        start_particles({ParticleTableBuilder().kind(4).image(plain).colour(0xFFFFFF40).build()},
                        {behaviour_with(beh::flag_point)});
        const uint32_t o = parent(0);
        const uint32_t e = emitter(o, 0, 0, 0);
        // The tube must have a live particle before the emitter is enabled, since the case checks
        // that enabling ends it. Its address is taken from the first entry of the emitter's
        // sequence.
        call(obj_trigger_emitter, o, e);
        const uint32_t live = u32(u32(e + em::sequence));
        // Dirties just the timer and the four angles this case checks, instead of calling dirty,
        // and leaves the sequence with the live particle in place.
        test_support::RomData(rdram()).fill(e + em::timer, 2, 0x7F).fill(e + em::point_position_angles, 8, 0x7F);
        call(obj_enable_emitter, o, 0);
        // The timer of a point emitter holds an opacity in steps of 1/256: the table's alpha 0x40
        // x 256 = 0x4000.
        EXPECT_EQ(u16(e + em::timer), 0x4000u);
        EXPECT_EQ(s16(live + pt::life), 0);
        const int16_t angles[] = {0x11, 0x22, 0x44, 0x55};
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(s16(e + em::point_position_angles + 2 * i), angles[i]) << i;
        }
    }
    {
        SCOPED_TRACE("general: counters from 0, three angles of each");
        start_particles({ParticleTableBuilder().kind(2).image(plain).build()}, {behaviour_with(0)});
        const uint32_t o = parent(0);
        const uint32_t e = emitter(o, 0, 0, 0);
        // Both counters start away from 0, so the zeros below come from enabling and not from the
        // setup.
        test_support::RomData(rdram()).u8(e + em::position_counter, 5).u8(e + em::velocity_counter, 6);
        dirty(e);
        call(obj_enable_emitter, o, 0);
        EXPECT_EQ(u8(e + em::position_counter), 0u);
        EXPECT_EQ(u8(e + em::velocity_counter), 0u);
        EXPECT_EQ(s16(e + em::timer), 0);
        const int16_t angles[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
        for (uint32_t i = 0; i < 6; ++i) {
            EXPECT_EQ(s16(e + em::position_angles + 2 * i), angles[i]) << i;
        }
    }
}

// The same checks run over both lists, with the other list left empty each time. Stepping from
// entry 2 of 3 wraps to 0 and stepping back from 0 wraps to 2, while a plain get past the end
// gives the last entry and does not wrap.
TEST_F(ParticlesTest, BrowsingWrapsAndAnEmptyListGivesNothing) {
    struct List {
        const char* name;
        bool tables;
        recomp_func_ptr get, next, previous;
        recomp_func_ptr other_next; // of the other list, which is empty
    };
    const List lists[] = {
        {"tables", true, get_particle_asset_table, get_next_particle_table, get_previous_particle_table,
         get_next_particle_behaviour},
        {"behaviours", false, get_particle_behaviour, get_next_particle_behaviour, get_previous_particle_behaviour,
         get_next_particle_table},
    };
    for (const List& l : lists) {
        SCOPED_TRACE(l.name);
        const bool tables = l.tables;
        const std::vector<Bytes> three_tables(3, ParticleTableBuilder().build());
        const std::vector<Bytes> three_behaviours(3, ParticleBehaviourBuilder().build());
        start_particles(tables ? three_tables : std::vector<Bytes>{}, tables ? std::vector<Bytes>{} : three_behaviours);
        const auto entry = [&](int32_t i) { return tables ? table(i) : behaviour(i); };
        // The index lives in guest memory, because the next and previous routines read it and
        // write the new value back through this address.
        const uint32_t index = 0x80630000;
        test_support::RomData(rdram()).u32(index, 2);
        EXPECT_EQ(call<uint32_t>(l.next, index), entry(0));
        EXPECT_EQ(s32(index), 0);
        EXPECT_EQ(call<uint32_t>(l.previous, index), entry(2));
        EXPECT_EQ(s32(index), 2);
        EXPECT_EQ(call<uint32_t>(l.get, 9), entry(2));
        EXPECT_EQ(call<uint32_t>(l.get, 1), entry(1));
        // The empty list: 0 and the index stays.
        EXPECT_EQ(call<uint32_t>(l.other_next, index), 0u);
        EXPECT_EQ(s32(index), 2);
    }
}

// Behaviour 1 does not exist here. Unlike the indices from a header, which fall back to entry 0,
// emitter_init changes nothing, so the behaviour and the offset of the first setup remain.
TEST_F(ParticlesTest, AnEmitterOfAnUnknownBehaviourStaysAsItWas) {
    start_simple();
    const uint32_t e = emitter(parent(0), 0, 0, 0, 1, 2, 3);
    call(emitter_init, e, 1, 0);
    EXPECT_EQ(u32(e + em::behaviour), behaviour(0));
    EXPECT_EQ(s16(e + em::offset), 1);
}

// The indices are first brought into the lists and then compared with what the emitter has.
// Behaviour 2 and table 9 both become 0, so an emitter already on 0 and 0 is not reset and keeps
// its old offset as well.
TEST_F(ParticlesTest, ChangingSettingsResetsOnlyANewTarget) {
    struct Case {
        const char* name;
        int32_t from_behaviour, from_table;
        int32_t behaviour, table, x;
        bool reset;
        int32_t want_behaviour, want_table;
    };
    const Case cases[] = {
        {"same target", 1, 1, 1, 1, 5, false, 1, 1},
        {"new table, x cut to 16 bits", 0, 0, 0, 1, 0x12345, true, 0, 1},
        {"new behaviour", 0, 1, 1, 1, 7, true, 1, 1},
        {"indices past the lists take the first", 1, 1, 9, 2, 7, true, 0, 0},
        {"indices past the lists on the first", 0, 0, 2, 9, 7, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_particles({ParticleTableBuilder().kind(2).build(), ParticleTableBuilder().kind(1).build()},
                        {ParticleBehaviourBuilder().build(), ParticleBehaviourBuilder().interval(3).build()});
        const uint32_t e = emitter(parent(0), 0, c.from_behaviour, c.from_table, 1, 2, 3);
        call(emitter_change_settings, e, c.behaviour, c.table, c.x, 20, 30);
        EXPECT_EQ(u32(e + em::behaviour), behaviour(c.want_behaviour));
        EXPECT_EQ(s16(e + em::table), c.want_table);
        // After a reset x is stored in 16 bits: 0x12345 becomes 0x2345. Without one the offset
        // from the setup, 1 and 3, must still be there.
        EXPECT_EQ(s16(e + em::offset), c.reset ? static_cast<int16_t>(c.x) : 1);
        EXPECT_EQ(s16(e + em::offset + 4), c.reset ? 30 : 3);
    }
}

TEST_F(ParticlesTest, WithoutBehavioursEmittersAreLeftAlone) {
    start_particles({ParticleTableBuilder().build()}, {});
    const uint32_t e = emitter_area;
    // A pattern over the whole record, so that a write to any byte of it is noticed in the loop
    // below.
    test_support::RomData(rdram()).fill(e, em::size, 0x5A);
    call(emitter_init_with_pos, e, 0, 0, 1, 2, 3);
    call(emitter_change_settings, e, 0, 0, 1, 2, 3);
    for (uint32_t i = 0; i < em::size; ++i) {
        EXPECT_EQ(u8(e + i), 0x5Au) << i;
    }
}

TEST_F(ParticlesTest, ChangingAPointEmitterReleasesItsTube) {
    start_particles({ParticleTableBuilder().kind(4).image(plain).build(), ParticleTableBuilder().kind(4).build()},
                    {ParticleBehaviourBuilder().flags(beh::flag_point).build()});
    const uint32_t p0 = parent(0);
    const uint32_t e = emitter(p0, 0, 0, 0);
    call(obj_trigger_emitter, p0, e);
    call(obj_trigger_emitter, p0, e);
    // Both addresses are read before the change, because afterwards the emitter no longer leads to
    // its old particles.
    const uint32_t tube[] = {u32(u32(e + em::sequence)), u32(u32(e + em::sequence) + 4)};
    call(emitter_change_settings, e, 0, 1, 0, 0, 0);
    EXPECT_EQ(s16(e + em::table), 1);
    EXPECT_EQ(u8(e + em::position_counter), 0u);
    for (const uint32_t p : tube) {
        // A released particle is not freed on the spot. Its life is set to 0 and its owner
        // cleared, so it no longer refers to the emitter that is being changed.
        EXPECT_EQ(s16(p + pt::life), 0);
        EXPECT_EQ(u32(p + pt::owner), 0u);
    }
}

// Both resets clear the pools, the shared buffers and the sprite list, and give back the sprites
// that were loaded early. The id 0x4005 leads to cached sprite 5, so its upper bits are not part
// of the sprite number.
TEST_F(ParticlesTest, ResetReleasesPoolsBuffersAndPreloadedSprites) {
    // reset_particles keeps the asset tables; reset_particles_with_assets frees them too.
    for (const bool with_assets : {false, true}) {
        SCOPED_TRACE(with_assets);
        start_particles({ParticleTableBuilder().build()}, {ParticleBehaviourBuilder().build()}, {1, 1, 1, 1, 1},
                        {3, 0x4005});
        EXPECT_EQ(s32(pd::preloaded_sprite_count), 2);
        const uint32_t sprites = u32(pd::preloaded_sprites);
        EXPECT_EQ(u32(sprites), cached_sprite(3));
        EXPECT_EQ(u32(sprites + 4), cached_sprite(5));
        call(with_assets ? reset_particles_with_assets : reset_particles);
        EXPECT_EQ(cached_sprite(3), 0u);
        EXPECT_EQ(cached_sprite(5), 0u);
        for (const uint32_t var : {pd::triangle_pool.base, pd::point_pool.base, pd::vertex_buffer, pd::triangle_buffer,
                                   pd::preloaded_sprites}) {
            EXPECT_EQ(u32(var), 0u);
        }
        // The count stays at 2 although the list is gone, so the count alone does not tell whether
        // sprites are loaded.
        EXPECT_EQ(s32(pd::preloaded_sprite_count), 2);
        for (const uint32_t var : {pd::table_data, pd::table_list, pd::behaviour_data, pd::behaviour_list}) {
            // One comparison serves both runs: the four pointers are null exactly when the assets
            // were freed too.
            EXPECT_EQ(u32(var) == 0, with_assets) << var;
        }
    }
}

// A damaged list of preloaded sprites without its -1 end counts the ids its table holds
// and reads nothing past them.
TEST_F(ParticlesTest, PreloadedSpritesWithoutTheirEndCountUpToTheTablesSize) {
    ObjectRom rom;
    rom.textures = particle_textures();
    particle_sections(rom.raw_sections, {ParticleTableBuilder().build()}, {ParticleBehaviourBuilder().build()});
    // Four bytes hold two 16-bit ids, 0x0003 and 0x4005, with no end mark after them. The count of
    // 2 must therefore come from the size of the section.
    rom.raw_sections.push_back({pd::sprite_ids_section, Bytes{0x00, 0x03, 0x40, 0x05}});
    start(rom);
    // This test starts from its own ROM, so it makes the two loading calls itself: the assets
    // first, then the buffers, which take the capacities of the five pools.
    call(init_particle_assets);
    call(init_particle_buffers, 1, 1, 1, 1, 1);
    EXPECT_EQ(s32(pd::preloaded_sprite_count), 2);
    EXPECT_EQ(u32(u32(pd::preloaded_sprites) + 4), cached_sprite(5));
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
    // Two records are freed and the next allocation takes records[3], which is both the lower of
    // the two and the one freed last.
    call(particle_deallocate, records[7]);
    call(particle_deallocate, records[3]);
    EXPECT_EQ(call<uint32_t>(particle_allocate, 1), records[3]);
    // Kind 7 belongs to no pool, so there is no record to give and the result is 0.
    EXPECT_EQ(call<uint32_t>(particle_allocate, 7), 0u);
}

// Texture coordinates are in 1/32 texel and reach the last texel, not the edge after it. For 32 x
// 16 texels that makes (32 - 1) x 32 = 992 across and (16 - 1) x 32 = 480 down.
TEST_F(ParticlesTest, ARectangleFitsItsTexture) {
    start_particles({ParticleTableBuilder().kind(2).image(test_support::wide_texture).build()},
                    {ParticleBehaviourBuilder().build()});
    const uint32_t p0 = parent(0);
    const uint32_t p = make_first(p0);
    ASSERT_NE(p, 0u);
    // A triangle record is 16 bytes: a flag byte, three vertex numbers, then three pairs of 16-bit
    // texture coordinates from +4 on. So +6 is the second coordinate of corner 0, and +8 is the
    // first coordinate of corner 1.
    const uint32_t tris = u32(model_of(p) + mdl::triangles);
    EXPECT_EQ(u32(model_of(p)), cached_texture(test_support::wide_texture));
    // Vertex 3 is corner 0 of both triangles.
    EXPECT_EQ(u8(tris + 1), 3u);
    EXPECT_EQ(u8(tris + 17), 3u);
    EXPECT_EQ(s16(tris + 6), 480);
    EXPECT_EQ(s16(tris + 16 + 6), 480);
    EXPECT_EQ(s16(tris + 16 + 8), 31 * 32);
}

TEST_F(ParticlesTest, ATriangleFitsItsTexture) {
    // The game's model positions of the three corners.
    const int16_t corners[3][2] = {{-4, 5}, {6, 7}, {8, -9}};
    // The table holds x and y for each corner, 4 bytes together. There is no z in it, and the
    // vertices are expected to get 0.
    for (uint32_t i = 0; i < 3; ++i) {
        recomp::write_s16(rdram(), pd::triangle_positions + 4 * i, corners[i][0]);
        recomp::write_s16(rdram(), pd::triangle_positions + 4 * i + 2, corners[i][1]);
    }
    start_particles({ParticleTableBuilder().kind(1).image(test_support::wide_texture).build()},
                    {ParticleBehaviourBuilder().build()});
    const uint32_t p0 = parent(0);
    const uint32_t p = make_first(p0);
    ASSERT_NE(p, 0u);
    const uint32_t model = model_of(p);
    const uint32_t v = u32(model + mdl::vertices);
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s16(v + vtx::size * i + vtx::x), corners[i][0]);
        EXPECT_EQ(s16(v + vtx::size * i + vtx::y), corners[i][1]);
        EXPECT_EQ(s16(v + vtx::size * i + vtx::z), 0);
        for (const uint32_t c : {vtx::red, vtx::green, vtx::blue, vtx::alpha}) {
            EXPECT_EQ(u8(v + vtx::size * i + c), 255u);
        }
    }
    const uint32_t tri = u32(model + mdl::triangles);
    EXPECT_EQ(u32(tri), 0x40020100u); // flags, then vertices 2, 1, 0
    // 32 x 16 texels: (31 x 16, 0), (0, 15 x 32), (31 x 32, 15 x 32).
    const int16_t uv[6] = {496, 0, 0, 480, 992, 480};
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(s16(tri + 4 + 2 * i), uv[i]) << i;
    }
}

// Each random(n, spread) adds a draw from -spread to +spread to one field. The draws come from one
// shared generator, so their order matters as much as their values: swapping two of them would
// change every field after the first.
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
    start_particles({ParticleTableBuilder().kind(2).image(plain).life(40, 5).colour(0x80808080).build()}, {b.build()});
    for (const uint32_t at : {pd::k_scale, pd::k_scale_velocity, pd::k_velocity_x}) {
        // 0.125 is exact in binary, and distinct addresses are set for scale, scale velocity and x
        // velocity, so a field that used another constant would not match.
        recomp::write_f64(rdram(), at, k);
    }
    const uint32_t p0 = parent(0);
    const uint32_t e = emitter(p0, 0, 0, 0);
    // Seeded after the emitter is set up, right before the creation, so the first draw counted is
    // the first one that creation makes.
    seed(0x1234567);
    const uint32_t p = make(p0, e);
    ASSERT_NE(p, 0u);
    // Draws the same sequence again from the same seed and with the ranges in the expected order.
    // d[2] belongs to the table's life spread of 5; the others are the behaviour's spreads.
    const std::vector<int32_t> d = test_support::replay_random(
        rdram(), ctx(), 0x1234567,
        {{-100, 100}, {-50, 50}, {-5, 5}, {-7, 7}, {-9, 9}, {-300, 300}, {-40, 40}, {-1000, 1000}});
    // Follows the game's mix of precisions: the draw becomes a float, is multiplied and added as a
    // double, and is rounded to a float once at the end. Rounding elsewhere could differ in the
    // last bit and fail the exact comparison.
    const auto varied = [k](float value, int32_t draw) {
        return static_cast<float>(static_cast<double>(static_cast<float>(draw)) * k + static_cast<double>(value));
    };
    EXPECT_EQ(f32(p + pt::scale), varied(2.0f, d[0]));
    EXPECT_EQ(f32(p + pt::scale_velocity), varied(0.5f, d[1]));
    EXPECT_EQ(s16(p + pt::life), 40 + d[2]);
    // Colour and alpha are bytes, so the sum is cut to 8 bits and not held at 0 or 255.
    EXPECT_EQ(u8(p + pt::colour), static_cast<uint8_t>(0x80 + d[3]));
    EXPECT_EQ(u8(p + pt::alpha), static_cast<uint8_t>(0x80 + d[4]));
    EXPECT_EQ(s16(p + pt::angles), static_cast<int16_t>(d[5]));
    EXPECT_EQ(s16(p + pt::spin), d[6]);
    EXPECT_EQ(f32(p + pt::velocity), varied(0.0f, d[7]));
    // Nothing else was drawn: the state is the eighth of the sequence (a full range gives the state itself).
    const std::vector<std::pair<int32_t, int32_t>> full(8, {0, -1});
    EXPECT_EQ(u32(game::data::rng_seed),
              static_cast<uint32_t>(test_support::replay_random(rdram(), ctx(), 0x1234567, full)[7]));
}

TEST_F(ParticlesTest, PlacementAndLaunchThrowTheirVectorsInTheGameOrder) {
    // Spawn offset and launch, each with a varied length; the angle draws (range 0, so
    // only the draw count shows them) on or off. A quarter turn of the emitter's yaw lays
    // the spawn vector along x, one of its launch pitch lays the launch along y.
    for (const bool angle_draws : {false, true}) {
        SCOPED_TRACE(angle_draws);
        ParticleBehaviourBuilder b;
        b.flags(beh::flag_spawn_offset | beh::flag_launch)
            .f32(beh::spawn_distance, 10.0f)
            .f32(beh::launch_speed, 3.0f)
            .f32(beh::acceleration, 1.0f)
            .random(19, 40)
            .random(0, 100)
            .random(4, 200);
        if (angle_draws) {
            // A spread of 0 still makes a draw. These four change no value, but they move the
            // launch draw from place 3 to place 5 in the sequence.
            b.random(1, 0).random(2, 0).random(5, 0).random(6, 0);
        }
        start_particles({ParticleTableBuilder().kind(2).image(plain).build()}, {b.build()});
        const double k = 0.125;
        for (const uint32_t at : {pd::k_acceleration, pd::k_spawn_distance, pd::k_launch_speed}) {
            recomp::write_f64(rdram(), at, k);
        }
        const uint32_t p0 = parent(0, 100.0f, 200.0f, 300.0f);
        const uint32_t e = emitter(p0, 0, 0, 0, 1, 2, 3);
        // 0x4000 is a quarter of the full 16-bit turn. Such angles leave the vector on one axis,
        // which makes exact comparisons possible below.
        recomp::write_s16(rdram(), e + em::position_angles, 0x4000);
        recomp::write_s16(rdram(), e + em::velocity_angles + 2, 0x4000);
        seed(777);
        const uint32_t p = make(p0, e);
        ASSERT_NE(p, 0u);
        // The order expected from creation: the life, the acceleration, the spawn distance with
        // its two angles, then the launch speed with its two angles.
        std::vector<std::pair<int32_t, int32_t>> ranges = {{0, 0}, {-40, 40}, {-100, 100}};
        if (angle_draws) {
            ranges.insert(ranges.end(), {{0, 0}, {0, 0}});
        }
        // Taken before the launch range is added, so it is the index of that draw whether or not
        // the angle draws were put in.
        const size_t launch_draw = ranges.size();
        ranges.push_back({-200, 200});
        if (angle_draws) {
            ranges.insert(ranges.end(), {{0, 0}, {0, 0}});
        }
        const std::vector<int32_t> d = test_support::replay_random(rdram(), ctx(), 777, ranges);
        const auto varied = [k](float value, int32_t draw) {
            return static_cast<float>(static_cast<double>(static_cast<float>(draw)) * k + static_cast<double>(value));
        };
        EXPECT_EQ(f32(p + pt::acceleration), varied(1.0f, d[1]));
        // The length is negated before the draw is added, so the base is -10 and the draw keeps
        // its sign. After the quarter turn it lies along x, on top of the emitter's offset of 1.
        const float spawn = varied(-10.0f, d[2]);
        EXPECT_EQ(f32(p + pt::offset), 1.0f + spawn);
        EXPECT_EQ(f32(p + pt::offset + 4), 2.0f);
        EXPECT_EQ(f32(p + pt::offset + 8), 3.0f);
        // The position is the offset plus the place of the parent: 2 + 200 = 202 and 3 + 300 = 303
        // on the axes without a spawn distance.
        EXPECT_EQ(f32(p + pt::position), 1.0f + spawn + 100.0f);
        EXPECT_EQ(f32(p + pt::position + 4), 202.0f);
        EXPECT_EQ(f32(p + pt::position + 8), 303.0f);
        const float launch = varied(-3.0f, d[launch_draw]);
        EXPECT_EQ(f32(p + pt::velocity), 0.0f);
        // The launch length starts at -3 in the same way, and the quarter pitch turns it to +y,
        // hence the minus sign. For a draw of 0 the velocity is +3.
        EXPECT_EQ(f32(p + pt::velocity + 4), -launch);
        EXPECT_EQ(f32(p + pt::velocity + 8), 0.0f);
        // Nothing else was drawn.
        const std::vector<std::pair<int32_t, int32_t>> full(ranges.size(), {0, -1});
        // A single extra or missing draw would leave the generator in a different state, so this
        // catches draws whose result is thrown away.
        EXPECT_EQ(u32(game::data::rng_seed),
                  static_cast<uint32_t>(test_support::replay_random(rdram(), ctx(), 777, full).back()));
    }
}

// The velocity flags form a group in which one choice counts. With none set the particle starts at
// rest, although the behaviour holds a base velocity. With two set, 0x50, neither rule for the
// parent applies and the base is used by itself.
TEST_F(ParticlesTest, TheParentsVelocityJoinsAsTheBehaviourSays) {
    // Base velocity (1, 2, 3), parent velocity (2, 3, 6) of speed 7, scale velocity 0.5.
    struct Case {
        const char* name;
        uint32_t flags;
        float velocity[3];
        float scale_velocity;
    };
    const Case cases[] = {
        {"no group: no base velocity", 0, {0.0f, 0.0f, 0.0f}, 0.5f},
        {"base alone", 0x20, {1.0f, 2.0f, 3.0f}, 0.5f},
        {"parent added", beh::velocity_add_parent, {3.0f, 5.0f, 9.0f}, 0.5f},
        {"parent multiplied", beh::velocity_scale_by_parent, {2.0f, 6.0f, 18.0f}, 0.5f},
        {"two group bits: base alone", 0x50, {1.0f, 2.0f, 3.0f}, 0.5f},
        // 0.5 x 7 x the game's growth factor 2.0.
        {"speed growth", beh::flag_speed_growth, {0.0f, 0.0f, 0.0f}, 7.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParticleBehaviourBuilder b;
        b.flags(c.flags).scale(1.0f, 0.5f);
        for (uint32_t i = 0; i < 3; ++i) {
            b.f32(beh::base_velocity + 4 * i, 1.0f + static_cast<float>(i));
        }
        start_particles({ParticleTableBuilder().kind(2).image(plain).build()}, {b.build()});
        // Set after the load and before the particle is made, since creation is where the growth
        // is worked out.
        recomp::write_f32(rdram(), pd::speed_growth, 2.0f);
        const uint32_t p0 = parent(0);
        // The length is sqrt(4 + 9 + 36) = 7, a whole number, so the growth case can be compared
        // exactly.
        put_vec(p0 + obj::x_velocity, 2.0f, 3.0f, 6.0f);
        const uint32_t p = make_first(p0);
        ASSERT_NE(p, 0u);
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(f32(p + pt::velocity + 4 * i), c.velocity[i]) << i;
        }
        EXPECT_EQ(f32(p + pt::scale_velocity), c.scale_velocity);
    }
}

// Angles are added to the parent's, 0x100 + 0x10 = 0x110, unless the behaviour calls them
// absolute. Brightness is 255 x 0.5 = 127.5, cut to 127, when the table asks for the parent's
// shading and the parent has a shading record. Lacking either, it is 255.
TEST_F(ParticlesTest, AnglesAndBrightnessFollowTheParentUnlessTold) {
    struct Case {
        const char* name;
        bool absolute, shading_flag, shading_record;
        std::array<int32_t, 3> angles;
        int16_t brightness;
    };
    // Behaviour angles (0x100, 0x200, 0x300); parent angles (0x10, 0x20, 0x30); shading 0.5.
    const Case cases[] = {
        {"relative, unshaded", false, false, true, {0x110, 0x220, 0x330}, 255},
        {"absolute", true, false, true, {0x100, 0x200, 0x300}, 255},
        {"shaded", false, true, true, {0x110, 0x220, 0x330}, 127},
        {"shading asked, none there", false, true, false, {0x110, 0x220, 0x330}, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_particles(
            {ParticleTableBuilder().kind(2).image(plain).flags(c.shading_flag ? pt::flag_parent_shading : 0).build()},
            {ParticleBehaviourBuilder()
                 .flags(c.absolute ? beh::flag_absolute_angles : 0)
                 .s16(beh::angles, 0x100)
                 .s16(beh::angles + 2, 0x200)
                 .s16(beh::angles + 4, 0x300)
                 .build()});
        const uint32_t p0 = parent(0);
        // The three angles are the first three halfwords of the object.
        test_support::RomData(rdram()).u16(p0, 0x10).u16(p0 + 2, 0x20).u16(p0 + 4, 0x30);
        if (c.shading_record) {
            // The record is placed inside the memory of the parent. When a case leaves it out, the
            // parent's shading pointer is not written, and creation has to cope with that.
            const uint32_t shading = p0 + 0x200;
            recomp::write_f32(rdram(), shading, 0.5f);
            recomp::write_u32(rdram(), p0 + obj::shading, shading);
        }
        const uint32_t p = make_first(p0);
        ASSERT_NE(p, 0u);
        EXPECT_EQ((std::array<int32_t, 3>{s16(p + pt::angles), s16(p + pt::angles + 2), s16(p + pt::angles + 4)}),
                  c.angles);
        EXPECT_EQ(s16(p + pt::brightness), c.brightness);
    }
}

// The frame word counts in 1/256 of a frame. Four frames end at 4 x 256 - 1 = 0x3FF, where mode 2
// starts. With a random frame of 2, mode 2 starts at 0x2FF and mode 1 at 0x200.
TEST_F(ParticlesTest, TheStartFrameFollowsTheModeAndTheRandomFlag) {
    // A texture of four frames; mode 2 starts on the last step of its frame.
    struct Case {
        uint16_t mode;
        bool random;
    };
    for (const Case c : {Case{0, false}, Case{2, false}, Case{1, true}, Case{2, true}}) {
        SCOPED_TRACE(c.mode);
        SCOPED_TRACE(c.random);
        start_particles({ParticleTableBuilder().kind(2).image(test_support::animated_texture).flags(c.mode).build()},
                        {ParticleBehaviourBuilder().flags(c.random ? beh::flag_random_frame : 0).build()});
        // A seed whose frame draw (after the life's) is not frame 0.
        uint32_t s = 1;
        // Frame 0 would look the same as a start without any draw, so seeds are tried until the
        // frame draw gives 1, 2 or 3.
        while (test_support::replay_random(rdram(), ctx(), s, {{0, 0}, {0, 3}})[1] == 0) {
            ++s;
        }
        const int32_t drawn = test_support::replay_random(rdram(), ctx(), s, {{0, 0}, {0, 3}})[1];
        const uint32_t p0 = parent(0);
        const uint32_t e = emitter(p0, 0, 0, 0);
        seed(s);
        const uint32_t p = make(p0, e);
        ASSERT_NE(p, 0u);
        const int32_t want = c.random ? (drawn * 256) | (c.mode == 2 ? 0xFF : 0) : (c.mode == 2 ? 0x3FF : 0);
        EXPECT_EQ(s16(p + pt::frame), want);
    }
}

// The table has no spread for its life, yet the generator must move on by one step. Skipping the
// draw would leave the seed at 99 and shift every later draw of the game.
TEST_F(ParticlesTest, ASpreadOfZeroStillDrawsOnce) {
    start_simple();
    const uint32_t p0 = parent(0);
    const uint32_t e = emitter(p0, 0, 0, 0);
    seed(99);
    ASSERT_NE(make(p0, e), 0u);
    EXPECT_EQ(u32(game::data::rng_seed),
              static_cast<uint32_t>(test_support::replay_random(rdram(), ctx(), 99, {{0, -1}})[0]));
}

// Opacity is kept x 256: 255 x 256 = 65,280. The fade has life less delay ticks to reach 0, so the
// step is -65,280 / (40 - 10) = -2,176. When the delay is as long as the life or longer, no ticks
// are left to divide by and the step is 0.
TEST_F(ParticlesTest, OpacityStepReachesTheEndOpacityAtTheEndOfLife) {
    struct Case {
        int16_t delay, life;
        uint32_t opacity;
        int32_t step;
    };
    for (const Case c : {Case{10, 40, 65280, -2176}, Case{40, 40, 65280, 0}, Case{50, 40, 65280, 0}}) {
        SCOPED_TRACE(c.delay);
        start_particles({ParticleTableBuilder().kind(2).image(plain).life(c.life).opacity(255, 0, c.delay).build()},
                        {ParticleBehaviourBuilder().build()});
        const uint32_t p0 = parent(0);
        const uint32_t p = make_first(p0);
        ASSERT_NE(p, 0u);
        EXPECT_EQ(u16(p + pt::opacity), c.opacity);
        EXPECT_EQ(s16(p + pt::opacity_step), c.step);
        EXPECT_EQ(s16(p + pt::fade_delay), c.delay);
        EXPECT_EQ(u16(p + pt::object_flags), pt::object_flag_particle);
    }
}

// The colour index moves on before it is used, so the first particle gets key 1 and the fourth
// wraps to key 0. The position angle takes a step of 100 with every third particle, at which point
// the counter returns to 0.
TEST_F(ParticlesTest, EmitterStepsAndColourCycleAdvancePerParticle) {
    const uint32_t cycle = cycle_area;
    test_support::RomData data(rdram());
    ParticleBehaviourBuilder b;
    b.flags(beh::flag_step_position).s16(beh::position_step_count, 3).s16(beh::position_steps, 100).colour_cycle(7);
    log_.actions["get_misc_asset"] = [cycle](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, cycle); };
    start_particles({ParticleTableBuilder().kind(2).image(plain).build()}, {b.build()});
    data.u32(cycle, 4);
    for (uint32_t k = 0; k < 4; ++k) {
        // The keys follow each other every 8 bytes from +0x14, with the colour in the first word
        // of each. The four colours are multiples of one value, so the key used can be read from
        // the result.
        data.u32(cycle + 0x14 + 8 * k, 0x10203040 * (k + 1));
    }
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
    start_particles({ParticleTableBuilder().kind(2).image(plain).colour(0xFA000000).build()},
                    {ParticleBehaviourBuilder().random(20, 10).build()});
    // A seed whose second draw (after the life) is +10.
    uint32_t s = 1;
    // 0xFA + 10 = 260, and 260 - 256 = 4. The loop looks for a seed that gives the largest draw,
    // since smaller ones of 5 or less would not overflow.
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
    start_particles({ParticleTableBuilder().kind(128).image(test_support::missing_sprite).build()},
                    {ParticleBehaviourBuilder().build()});
    const uint32_t p0 = parent(0);
    // The record was already taken from the pool when the sprite failed to load. It has to go
    // back, which the count of 0 in use confirms.
    EXPECT_EQ(make_first(p0), 0u);
    EXPECT_EQ(s32(pd::sprite_pool.in_use), 0);
}

// The tube's particles stand in one array in the order they were made, and each stores its own
// place in it. Removing the middle one moves the third down, so both the array entry and the
// stored index change from 2 to 1.
TEST_F(ParticlesTest, RemovingFromASequenceRenumbersTheRest) {
    start_particles({ParticleTableBuilder().kind(4).image(plain).build()},
                    {ParticleBehaviourBuilder().flags(beh::flag_point).build()});
    const uint32_t p0 = parent(0);
    const uint32_t e = emitter(p0, 0, 0, 0);
    std::vector<uint32_t> made;
    for (int i = 0; i < 3; ++i) {
        call(obj_trigger_emitter, p0, e);
        made.push_back(u32(u32(e + em::sequence) + 4 * static_cast<uint32_t>(i)));
    }
    EXPECT_EQ(u8(e + em::position_counter), 3u);
    const uint32_t texture = cached_texture(plain);
    // Each particle holds one use of the shared texture. Three uses fall to two when one is
    // removed, so the texture stays loaded for the rest.
    EXPECT_EQ(texture_users(texture), 3u);
    call(particle_deallocate, made[1]);
    EXPECT_EQ(u8(e + em::position_counter), 2u);
    EXPECT_EQ(u32(u32(e + em::sequence) + 4), made[2]);
    EXPECT_EQ(u8(made[2] + pt::index), 1u);
    // Kind 0 marks a record as free.
    EXPECT_EQ(s16(made[1] + pt::kind), 0);
    EXPECT_EQ(texture_users(texture), 2u);
}

// ---- Motion and life --------------------------------------------------------------

// A bare particle record of the kind for the update rules.
class ParticleMotionTest : public ParticlesTest {
protected:
    // Each call loads the world again, so anything else a test needs, such as a parent, must be
    // made after it.
    uint32_t bare(int16_t kind = 1, int16_t life = 100) {
        start_simple();
        const uint32_t p = call<uint32_t>(particle_allocate, kind);
        // The fill goes first, so that it cannot wipe what is written next. It leaves a particle
        // without an owner, parent or motion, and each test adds just the fields for its rule.
        test_support::RomData(rdram()).fill(p, 0x44, 0).u16(p + pt::kind, static_cast<uint16_t>(kind));
        recomp::write_s16(rdram(), p + pt::life, life);
        // Segment -1 means that the particle is in no segment yet.
        recomp::write_s16(rdram(), p + pt::segment, -1);
        recomp::write_u16(rdram(), p + pt::opacity, 0xFF00);
        return p;
    }
    void update(uint32_t p, int32_t ticks) { call(particle_update, p, ticks); }
    int32_t pending() const { return s32(game::data::pending_free_count); }
};

// In each tick the position takes the velocity before gravity changes it. So y goes 0, -1, -3
// while the y velocity goes -1, -2, -3. Running one step of three ticks would give a different
// height.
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
    // Three quarter turns are 0xC000, which the signed 16-bit field reads as a negative number.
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
    // Delay ticks are used up first: with a delay of 2 and 5 ticks, 3 steps of -100 remain. With a
    // delay of 5 nothing is left to fade. The translucent flag is expected where full opacity
    // begins to fall with no delay, but not where the fade had already got to 0x7000.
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

// Life 3 runs out on the third tick. The particle is then queued for freeing, and that update
// returns without applying the fade, so the opacity is still full.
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
    // The half changes once per update and not once per tick: two ticks in one call give 1, where
    // two changes would have given 0 again.
    EXPECT_EQ(u8(p + pt::half), 1u);
    // A non-zero owner is enough to make the point move; the address leads to no real emitter.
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
    // The last step of four frames is 0x3FF. Looping takes 0x300 + 0x100 = 0x400 back to 0.
    // Bouncing turns 0x480, which is 0x80 past the end, into 0x3FF - 0x80 = 0x37F and sets the
    // backwards flag 0x8. Without looping the word is held at the end and the running flag is
    // cleared.
    const Case cases[] = {
        {"loop and bounce", 0x1 | 0x4, 0x300, 0x000, 0x1 | 0x4},
        {"no loop stops on the last frame", 0x1, 0x300, 0x3FF, 0x0},
        {"backwards without loop stops at 0", 0x2 | 0x8, 0x0FF, 0x000, 0x8},
        {"forward into a bounce", 0x2, 0x380, 0x3FF - 0x80, 0x2 | 0x8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t p = bare();
        // A bare record has a model without a texture, so one with four frames is put there for
        // the update to take its length from.
        recomp::write_u32(rdram(), model_of(p), call<uint32_t>(load_texture, test_support::animated_texture));
        recomp::write_u32(rdram(), p + pt::flags, c.flags);
        recomp::write_s16(rdram(), p + pt::frame, c.frame);
        recomp::write_s16(rdram(), p + pt::frame_speed, 0x100);
        update(p, 1);
        EXPECT_EQ(s16(p + pt::frame), c.after);
        EXPECT_EQ(u32(p + pt::flags), c.flags_after);
    }
}

// Movement 4 moves the offset and then places the particle at the parent plus the offset: 100 + 2
// x 1 = 102. An update of no ticks still places it, and must not move the offset.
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

// The first case, tick by tick: the position takes (1, 2, 3), the yaw turns a quarter and the push
// of (-1, 0, 0) leaves (0, 2, 3), less gravity (0, 1.5, 3). The second tick moves to (1, 3.5, 6),
// and a half turn pushes z to 4 while gravity takes y to 1.
TEST_F(ParticleMotionTest, TurningRulesUseTheirAnglesAtTheirStep) {
    struct Case {
        const char* name;
        uint8_t movement;
        int32_t ticks;
        int16_t spin[3];
        float speed; // +0x58: acceleration, forward speed or orbit radius
        bool parented;
        float position[3];
        float velocity[3];
    };
    // The sine table is exact at quarter turns, so every step below is exact.
    const Case cases[] = {
        // Spin first, then (0, 0, -1) turned by the new yaw: by a quarter, then a half turn.
        {"acceleration", 2, 2, {0x4000, 0, 0}, 1.0f, false, {1.0f, 3.5f, 6.0f}, {0.0f, 1.0f, 4.0f}},
        // (0, 0, -2) turned by the yaw before the spin replaces the velocity; the stored
        // vy keeps no gravity.
        {"forward", 5, 2, {0x4000, 0, 0}, 2.0f, false, {-2.0f, -1.0f, -2.0f}, {-2.0f, 0.0f, 0.0f}},
        // (0, -10, 0) turned by the spun roll, plus the offset and the parent.
        {"orbit", 3, 1, {0, 0, 0x4000}, 10.0f, true, {111.0f, 202.0f, 303.0f}, {1.0f, 2.0f, 3.0f}},
        // Placed also without ticks, and without a parent.
        {"orbit, no ticks", 3, 0, {0, 0, 0x4000}, 10.0f, false, {1.0f, -8.0f, 3.0f}, {1.0f, 2.0f, 3.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t p = bare();
        recomp::write_u8(rdram(), p + pt::movement, c.movement);
        recomp::write_f32(rdram(), p + pt::gravity, 0.5f);
        // The same field serves three movements, so one column of the table feeds acceleration,
        // forward speed and orbit radius.
        recomp::write_f32(rdram(), p + pt::acceleration, c.speed);
        for (uint32_t i = 0; i < 3; ++i) {
            recomp::write_s16(rdram(), p + pt::spin + 2 * i, c.spin[i]);
            recomp::write_f32(rdram(), p + pt::velocity + 4 * i, 1.0f + static_cast<float>(i));
            recomp::write_f32(rdram(), p + pt::offset + 4 * i, 1.0f + static_cast<float>(i));
        }
        if (c.parented) {
            // The parent is made after bare(), which would otherwise wipe it by loading again.
            recomp::write_u32(rdram(), p + pt::parent, parent(0, 100.0f, 200.0f, 300.0f));
        }
        update(p, c.ticks);
        for (uint32_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(f32(p + pt::position + 4 * i), c.position[i]);
            EXPECT_EQ(f32(p + pt::velocity + 4 * i), c.velocity[i]);
        }
    }
}

TEST_F(ParticleMotionTest, ARibbonSegmentIsLaidOverTwoUpdatesThenAges) {
    start_particles({ParticleTableBuilder().kind(3).image(-1).life(10).colour(0x11223344).build()},
                    {ParticleBehaviourBuilder().flags(beh::flag_line).scale(2.0f).build()});
    const uint32_t owner = parent(0, 10.0f, 0.0f, 0.0f);
    const uint32_t e = emitter(owner, 0, 0, 0);
    // The ribbon's fade level is kept in the emitter. The new segment copies it into the alpha of
    // its first vertices, which is checked at v + 9.
    recomp::write_u8(rdram(), e + em::position_counter, 128);
    const uint32_t p = call<uint32_t>(create_line_particle, owner, e);
    ASSERT_NE(p, 0u);
    // Vertices are 10 bytes apart: x, y and z in six bytes, then four bytes of colour. So v + 30
    // is the x of vertex 3, and v + 20 + 6 the red of vertex 2.
    const uint32_t v = u32(model_of(p) + mdl::vertices);
    EXPECT_EQ(s16(v), 10);
    EXPECT_EQ(u8(v + 9), 128u);
    // The first update lays one half of the segment and the second the other half. The life of 10
    // begins to run down on the third, so the time spent laying it does not shorten it.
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

TEST_F(ParticleMotionTest, TheRibbonWidthLiesAlongItsAxis) {
    // Width 2 (scale 2.0), emitter at (10, 0, 0), parent velocity (0, 0, 4); vertex 1
    // is the emitter's position plus the across vector.
    struct Case {
        const char* name;
        bool across, growth;
        uint16_t axis;
        float min_speed_sq;
        int16_t vertex[3];
    };
    const Case cases[] = {
        {"axis 1", false, false, 1, 0.0f, {10, 2, 0}},
        {"axis 2", false, false, 2, 0.0f, {10, 0, 2}},
        {"across the velocity, axis 0", true, false, 0, 0.0f, {8, 0, 0}},
        {"across the velocity, axis 1", true, false, 1, 0.0f, {10, -2, 0}},
        {"across, below the least speed: the velocity itself", true, false, 0, 100.0f, {6, 0, 0}},
        // 2 x speed 4 x the game's growth factor 0.5.
        {"growing with speed", false, true, 0, 0.0f, {14, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_particles({ParticleTableBuilder()
                             .kind(3)
                             .image(-1)
                             .life(10, static_cast<uint16_t>(c.axis << 10))
                             .flags(c.across ? pt::flag_across_velocity : 0)
                             .build()},
                        {ParticleBehaviourBuilder()
                             .flags(beh::flag_line | (c.growth ? beh::flag_speed_growth : 0))
                             .scale(2.0f)
                             .build()});
        // Both constants are written after the load and before the segment is made, so the values
        // of the test are the ones in force.
        recomp::write_f32(rdram(), pd::line_speed_growth, 0.5f);
        // The parent's speed squared is 4 x 4 = 16. A limit of 0 lets the across vector take the
        // ribbon's width of 2. A limit of 100 is not reached, and the vector then has the length 4
        // of the raw velocity.
        recomp::write_f32(rdram(), pd::line_min_speed_sq, c.min_speed_sq);
        const uint32_t owner = parent(0, 10.0f, 0.0f, 0.0f);
        recomp::write_f32(rdram(), owner + obj::z_velocity, 4.0f);
        const uint32_t p = call<uint32_t>(create_line_particle, owner, emitter(owner, 0, 0, 0));
        ASSERT_NE(p, 0u);
        update(p, 1);
        // Vertex 0 lies where the emitter was; vertex 1 is the first one moved by the across
        // vector.
        const uint32_t v1 = u32(model_of(p) + mdl::vertices) + vtx::size;
        EXPECT_EQ(s16(v1 + vtx::x), c.vertex[0]);
        EXPECT_EQ(s16(v1 + vtx::y), c.vertex[1]);
        EXPECT_EQ(s16(v1 + vtx::z), c.vertex[2]);
    }
}

TEST_F(ParticleMotionTest, TheSegmentIsLookedUpOnlyOutsideItsBox) {
    namespace lm = game::records::level_model;
    const uint32_t p = bare();
    // Two segments: 0 spans x 0..100, 1 spans x 100..200 (y and z -50..50).
    const uint32_t model = 0x80620000, boxes = model + 0x100;
    test_support::RomData data(rdram());
    // The model is built by hand and the rest of it is zero. It holds the count of segments and
    // the address of their boxes, six halfwords each: the low corner, then the high one.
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
        // No ticks, so the position written above stays exactly on the value under test while the
        // segment is still checked. At x = 300 neither box holds the particle, and the segment
        // becomes -1.
        update(p, 0);
        EXPECT_EQ(s16(p + pt::segment), c.after);
    }
}

// ---- Drawing ---------------------------------------------------------------------------

class ParticleDrawTest : public ParticlesTest {
protected:
    // The first pair are words in memory that hold the matrix and vertex cursors. The second pair
    // are the buffers those cursors start at. Drawing moves the cursors on, and some tests read
    // them to see how much was used.
    static constexpr uint32_t mtx = 0x80490000, vtx = 0x80490004;
    static constexpr uint32_t matrices = 0x80491000, vertices = 0x80492000;
    std::vector<test_support::Command> draw(uint32_t p, uint32_t mask = 0) {
        // All three cursors go back to their start before each draw, so the addresses in the
        // commands are the same every time.
        gfx_.reset();
        recomp::write_u32(rdram(), mtx, matrices);
        recomp::write_u32(rdram(), vtx, vertices);
        call(render_particle, p, gfx_.cursor(), mtx, vtx, mask);
        return gfx_.commands();
    }
    uint32_t rectangle(uint16_t opacity, int16_t brightness) {
        start_simple();
        const uint32_t p0 = parent(0);
        const uint32_t p = make_first(p0);
        // Written over the values from creation, so the tests choose the opacity (x 256), the
        // brightness and the colour independently of the table.
        recomp::write_u16(rdram(), p + pt::opacity, opacity);
        recomp::write_s16(rdram(), p + pt::brightness, brightness);
        recomp::write_u32(rdram(), p + pt::colour, 0x10203040);
        return p;
    }
    // What material_set adds for (texture, flags, frame 0) from the material state the
    // next draw starts in. The state is put back, so the draw starts from it too.
    std::vector<test_support::Command> material(uint32_t texture, uint32_t flags) {
        std::vector<uint8_t> state;
        // material_set remembers what it sent last and leaves out what has not changed. Without
        // saving and restoring that memory, this trial call would make the real draw shorter.
        for (uint32_t at = material_state; at < material_state_end; ++at) {
            state.push_back(u8(at));
        }
        // A list and a cursor of its own, apart from gfx_, so that the trial commands do not mix
        // with those of the draw.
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
    // Worked out before the draw, from the state the draw will start in. Afterwards the same call
    // could give fewer commands.
    const size_t m = material(cached_texture(plain), 10).size();
    ASSERT_GT(m, 0u);
    const std::vector<test_support::Command> list = draw(p);
    // The colours, the particle's matrix, the material, the vertices and triangles, the
    // pop and the colours again.
    ASSERT_EQ(list.size(), 7u + m);
    EXPECT_EQ(list[3 + m], (test_support::Command{0x04180050, u32(model + mdl::vertices) - 0x80000000}));
    // Both counts are stored less one: 0x18 is (4 - 1) << 3 vertices, and 0x11 is (2 - 1) << 4
    // triangles with the texture bit. The low half of the triangle word is the length, 2 x 16 =
    // 0x20 bytes, so a single triangle gives 0x05010010.
    EXPECT_EQ(list[4 + m].w0, 0x05110020u);
    // One triangle: the published word.
    recomp::write_s16(rdram(), model + mdl::triangle_count, 1);
    // Asked again, because the first draw has changed the material state and the number of
    // commands may now be different.
    const size_t again = material(cached_texture(plain), 10).size();
    EXPECT_EQ(draw(p)[4 + again].w0, 0x05010010u);
}

TEST_F(ParticleDrawTest, OpacityBelowOneStepDrawsNothing) {
    // The high byte is the opacity that gets drawn: 0x00FF counts as 0 and draws nothing, while
    // 0x0100 counts as 1 and shows in the last byte of the primitive colour.
    const uint32_t p = rectangle(0x00FF, 255);
    EXPECT_TRUE(draw(p).empty());
    recomp::write_u16(rdram(), p + pt::opacity, 0x0100);
    const std::vector<test_support::Command> material_commands = material(cached_texture(plain), 0x10E);
    const std::vector<test_support::Command> list = draw(p);
    ASSERT_GE(list.size(), 3u + material_commands.size());
    EXPECT_EQ(list[1], (test_support::Command{0xFA000000, 0xFFFFFF01}));
    // The translucent flags reach the material after the particle's matrix (fog on, so
    // their 0x100 is dropped).
    EXPECT_EQ(std::vector<test_support::Command>(list.begin() + 3, list.begin() + 3 + material_commands.size()),
              material_commands);
    EXPECT_EQ(u32(game::data::material_texture), cached_texture(plain));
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
    const uint32_t texture = cached_texture(plain);
    // Must come before draw(p) below, since it describes what the draw will add from the present
    // state.
    const std::vector<test_support::Command> material_commands = material(texture, 10);
    ASSERT_FALSE(material_commands.empty());
    const auto list_length = static_cast<uint32_t>(s16(texture + th::list_count));
    ASSERT_GT(list_length, 0u);
    // The texture's load list.
    EXPECT_EQ(material_commands[0], (test_support::Command{0x07000000 | list_length << 16 | list_length * 8,
                                                           u32(texture + th::list) - 0x80000000}));
    // Index 3 is the place after the two colours and the matrix.
    expected.insert(expected.begin() + 3, material_commands.begin(), material_commands.end());
    EXPECT_EQ(draw(p), expected);
    // One matrix of 64 bytes was used. The depth and push counter at 0 show that the push was
    // matched by the pop, so the next object starts from the same matrix.
    EXPECT_EQ(u32(mtx), matrices + 64);
    EXPECT_EQ(s32(game::data::matrix_depth), 0);
    EXPECT_EQ(s32(game::data::matrix_push_counter), 0);
}

TEST_F(ParticleDrawTest, ASpriteIsDrawnAtItsScaledFrame) {
    start_particles({ParticleTableBuilder().kind(128).image(test_support::eight_frame_sprite).build()},
                    {ParticleBehaviourBuilder().build()});
    const uint32_t p0 = parent(0);
    const uint32_t p = make_first(p0);
    ASSERT_NE(p, 0u);
    recomp::write_s16(rdram(), p + pt::frame, 0x0300);
    // The billboard draws the frame the particle hands it, 95 of 255, as a fraction of
    // the sprite's eight frames: frame 2.
    constexpr uint32_t frame_two_list = 0x80493000;
    // The frame lists are 4-byte pointers, so + 8 is the entry of frame 2. A made-up address there
    // lets the test recognise the call among the other commands.
    recomp::write_u32(rdram(), cached_sprite(test_support::eight_frame_sprite) + game::records::sprite::frame_lists + 8,
                      frame_two_list);
    const std::vector<test_support::Command> list = draw(p);
    EXPECT_NE(std::find(list.begin(), list.end(), test_support::Command{0x06000000, frame_two_list}), list.end());
    // The scaled frame is meant for the billboard alone. If it stayed in the record, the animation
    // would go on from the wrong frame in the next update.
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
    // An opacity of 0x8000 shows as 0x80 in the primitive colour, which is then put back to white.
    // A ribbon that has not been laid has no strip to draw between the two.
    recomp::write_u16(rdram(), p + pt::opacity, 0x8000);
    const std::vector<test_support::Command> expected = {
        {0xFB000000, 0xFFFFFF00}, {0xFA000000, 0xFFFFFF80}, {0xFA000000, 0xFFFFFFFF}};
    EXPECT_EQ(draw(p), expected);
    // State 1 is the half-laid segment. It draws one triangle, the fifth of the shared line list
    // (4 x 16 bytes in). No matrix is pushed, so the list is two colours, the material, vertices,
    // triangle and the colour reset.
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
    start_particles({ParticleTableBuilder().kind(4).image(plain).life(20).build()},
                    {ParticleBehaviourBuilder().flags(beh::flag_point).scale(4.0f).build()});
    const uint32_t owner = parent(0);
    const uint32_t e = emitter(owner, 0, 0, 0);
    std::vector<uint32_t> ps;
    for (int i = 0; i < 3; ++i) {
        // Moves the owner 100 along x between the triggers, so each segment of the tube starts at
        // a place of its own.
        recomp::write_f32(rdram(), owner + 0x0C, 100.0f * static_cast<float>(i));
        call(obj_trigger_emitter, owner, e);
        ps.push_back(u32(u32(e + em::sequence) + 4 * static_cast<uint32_t>(i)));
    }
    // The vertex set in use: 80 bytes each, chosen by the half. Within a set the first 40 bytes
    // are one ring of four vertices and the next 40 are the other ring.
    const auto block = [this](uint32_t p) { return u32(model_of(p) + mdl::vertices) + 80 * u8(p + pt::half); };
    const auto same = [this](uint32_t a, uint32_t b) {
        for (uint32_t i = 0; i < 40; ++i) {
            if (u8(a + i) != u8(b + i)) {
                return false;
            }
        }
        return true;
    };
    // Drawing the oldest builds the whole tube, from the newest down to it. The newest has nothing
    // to join, so its two rings are equal; each older segment takes over the second ring of the
    // next newer one.
    draw(ps[0]);
    // The newest was made at x = 200, and the scale of 4 puts this vertex at 204.
    EXPECT_EQ(s16(block(ps[2]) + 40), 204); // position + A
    EXPECT_TRUE(same(block(ps[2]), block(ps[2]) + 40));
    EXPECT_TRUE(same(block(ps[1]), block(ps[2]) + 40));
    EXPECT_TRUE(same(block(ps[0]), block(ps[1]) + 40));
    EXPECT_EQ(u8(ps[1] + pt::mesh_built), 0xFFu);
    // A dead second-newest stops the walk after the newest.
    for (const uint32_t p : ps) {
        // Cleared so that the next draw has to build again and the marks show how far it went.
        recomp::write_u8(rdram(), p + pt::mesh_built, 0);
    }
    recomp::write_s16(rdram(), ps[1] + pt::life, 0);
    draw(ps[2]);
    EXPECT_EQ(u8(ps[2] + pt::mesh_built), 0xFFu);
    EXPECT_EQ(u8(ps[0] + pt::mesh_built), 0u);
}

TEST_F(ParticleDrawTest, TexturedKindsBindTheFrameTheirFrameWordNames) {
    // The frame word is frames x 256 and the material takes a 16.16 position, so the
    // frame word's whole part picks the frame; from four frames on (0x0400), the
    // position lies past the last frame and the first frame is bound.
    struct Frame {
        int16_t word;
        uint32_t index;
    };
    const Frame frames[] = {{0x0000, 0}, {0x00FF, 0}, {0x0100, 1}, {0x02C0, 2}, {0x03FF, 3}, {0x0400, 0}, {0x7F00, 0}};
    struct Kind {
        const char* name;
        int16_t kind;
        uint8_t build_state; // ribbons only
    };
    const Kind kinds[] = {
        {"triangle", 1, 0}, {"rectangle", 2, 0}, {"half-laid ribbon", 3, 1}, {"ribbon", 3, 2}, {"tube", 4, 0}};
    // Makes a particle of the kind the way the game does: ribbons through their own call, points
    // through a trigger, the others as general particles. A ribbon's build state is written
    // directly, which saves the two updates that would lay it.
    const auto particle_of = [this](const Kind& k) -> uint32_t {
        ParticleBehaviourBuilder behaviour;
        if (k.kind == 3) {
            behaviour.flags(beh::flag_line);
        } else if (k.kind == 4) {
            behaviour.flags(beh::flag_point).scale(4.0f);
        }
        start_particles({ParticleTableBuilder().kind(k.kind).image(test_support::animated_texture).life(20).build()},
                        {behaviour.build()});
        const uint32_t p0 = parent(0);
        const uint32_t e = emitter(p0, 0, 0, 0);
        uint32_t p = 0;
        if (k.kind == 3) {
            p = call<uint32_t>(create_line_particle, p0, e);
            recomp::write_u8(rdram(), p + pt::build_state, k.build_state);
        } else if (k.kind == 4) {
            call(obj_trigger_emitter, p0, e);
            p = u32(u32(e + em::sequence));
        } else {
            p = make(p0, e);
        }
        return p;
    };
    for (const Kind& k : kinds) {
        for (const Frame f : frames) {
            SCOPED_TRACE(testing::Message() << k.name << ", frame word " << f.word);
            const uint32_t p = particle_of(k);
            ASSERT_NE(p, 0u);
            const uint32_t first = cached_texture(test_support::animated_texture);
            ASSERT_EQ(u32(model_of(p) + mdl::texture), first);
            // The texture stores its length in the same unit as the frame word, 256 per frame, so
            // four frames give 1,024.
            ASSERT_EQ(u16(first + th::frames), 4u * 256u);
            recomp::write_u16(rdram(), p + pt::opacity, 0xFF00);
            // Full opacity and brightness keep every kind on its opaque drawing, so the frame word
            // is what varies.
            recomp::write_s16(rdram(), p + pt::brightness, 255);
            recomp::write_s16(rdram(), p + pt::frame, f.word);
            // No texture called last, so the draw calls the bound frame's load list.
            test_support::DisplayListCapture scratch{rdram(), 0x80488010, 0x80488000};
            call(rendermode_reset, scratch.cursor());
            const std::vector<test_support::Command> list = draw(p);
            // The headers of the frames lie frame_size bytes apart, the first being the texture
            // itself.
            const uint32_t header = first + f.index * static_cast<uint32_t>(s16(first + th::frame_size));
            const auto n = static_cast<uint32_t>(s16(header + th::list_count));
            // The call of a load list holds the number of commands and their length in bytes, at 8
            // bytes each.
            const test_support::Command load{0x07000000 | (n & 0xFF) << 16 | ((n * 8) & 0xFFF8),
                                             u32(header + th::list) - 0x80000000};
            EXPECT_NE(std::find(list.begin(), list.end(), load), list.end());
            EXPECT_EQ(u32(game::data::material_texture), header);
        }
    }
}

TEST_F(ParticleDrawTest, TheSeparatePassDrawsOnlyItsParticles) {
    const uint32_t separate = rectangle(0xFF00, 255);
    const uint32_t p0 = parent(0);
    // Uses emitter slot 1, so that the first particle's emitter is not set up a second time.
    const uint32_t ordinary = make(p0, emitter(p0, 1, 0, 0));
    ASSERT_NE(ordinary, 0u);
    recomp::write_u32(rdram(), separate + pt::flags, pt::flag_separate_pass);
    for (const uint32_t p : {ordinary, separate}) {
        // Both are put into the list by hand, because render_active_particles takes its particles
        // from there and not from an argument.
        call(add_particle_to_entity_list, p);
    }
    gfx_.reset();
    recomp::write_u32(rdram(), mtx, matrices);
    recomp::write_u32(rdram(), vtx, vertices);
    call(render_active_particles, gfx_.cursor(), mtx, vtx);
    // One of the two is drawn: one matrix pushed, one matrix command.
    const std::vector<test_support::Command> list = gfx_.commands();
    EXPECT_EQ(std::count(list.begin(), list.end(), test_support::Command{0x01400040, matrices - 0x80000000}), 1);
    // The cursor moved by one matrix of 64 bytes, which agrees with the single matrix command
    // above.
    EXPECT_EQ(u32(mtx), matrices + 64);
}

// One tick adds 64: 500 + 64 = 564, and 564 - 512 = 52. The line triangles get their base
// coordinate plus the scroll, 7 + 52 = 59, written into the second coordinate of corner 1.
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
        // The byte at 0x57 of the header is the number of emitters. The word at 0x74 of the object
        // is the mask that says which of them should run, one bit each.
        test_support::RomData(rdram()).fill(header, 0x80, 0).u8(header + 0x57, static_cast<uint8_t>(count));
        recomp::write_u32(rdram(), o + obj::header, header);
        recomp::write_u32(rdram(), o + 0x74, mask);
        return o;
    }
    std::vector<uint32_t> listed_particles() const { return listed(); }
};

// With an interval of 4 and two particles each time, 10 ticks hold emissions at ticks 4 and 8 and
// leave 2 on the timer. Each pair is aged by the ticks since its own emission: 30 - 6 = 24 and 30
// - 2 = 28.
TEST_F(ParticleEmitTest, ALateEmissionCatchesUp) {
    start_particles({ParticleTableBuilder().kind(2).image(plain).life(30).build()},
                    {ParticleBehaviourBuilder().interval(4, 2).build()});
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

// Taking 0 off the timer would never use it up. The interval counts as at least one tick, so 3
// ticks give 3 particles.
TEST_F(ParticleEmitTest, AnIntervalOfZeroStillEnds) {
    start_particles({ParticleTableBuilder().kind(2).image(plain).build()},
                    {ParticleBehaviourBuilder().interval(0).build()});
    const uint32_t o = object_with(1, 1);
    emitter(o, 0, 0, 0);
    call(obj_spawn_particle, o, 3);
    EXPECT_EQ(listed().size(), 3u);
}

// The fade level goes up by 64 with each segment and stops at 255. Each segment takes the level
// from before the step, so the first is fully transparent. Clearing the mask brings the level down
// by 64 per update, and the last step from 63 stops at 0.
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
    // The emitter stays enabled while it fades out. The state bit and the object's count are
    // cleared once the level is 0.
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

// The table's life of 3 gives the tube room for 3 particles, so the last two of the five calls add
// none. The particles are not updated here, so none dies by itself; freeing one makes room for one
// more.
TEST_F(ParticleEmitTest, APointEmitterStopsAtItsCapacity) {
    start_particles({ParticleTableBuilder().kind(4).image(plain).life(3).build()},
                    {ParticleBehaviourBuilder().flags(beh::flag_point).build()});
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

// The step is in 1/256 units and the limit is a plain opacity. Up: 0x7000 + 0x2000 = 0x9000 is
// held at 0x80 x 256 = 0x8000. Down: 0x8000 - 0x7000 = 0x1000 is held at 0x2000. The state bit
// records that the emitter now has an opacity of its own.
TEST_F(ParticleEmitTest, PointOpacityMovesTowardItsLimit) {
    start_particles({ParticleTableBuilder().kind(4).image(plain).build()},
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
        // The racer's data lies 0x400 after the object header, which takes 0x80 bytes, so the two
        // do not overlap.
        const uint32_t data = parent_area + 0x3400;
        // The byte at 0x1D6 chooses the rules for the vehicle: the tests here use 0 for a car, 1
        // for a hovercraft and 2 for a plane.
        test_support::RomData(rdram()).fill(data, 0x224, 0).u8(data + 0x1D6, static_cast<uint8_t>(vehicle));
        recomp::write_u32(rdram(), o + obj::behaviour_data, data);
        // All 14 emitters exist and share behaviour 0 and table 0. The mask passed in decides
        // which of them fire.
        for (uint32_t i = 0; i < 14; ++i) {
            emitter(o, i, 0, 0);
        }
        return o;
    }
    uint32_t data(uint32_t o) const { return u32(o + obj::behaviour_data); }
};

TEST_F(VehicleEmitTest, ACarBlendsItsSprayTowardTheTargetColour) {
    start_particles({ParticleTableBuilder().kind(2).image(plain).colour(0x00000080).build()},
                    {ParticleBehaviourBuilder().build()});
    // The fifth word of the colours, for emitter 4, which is the one the mask lets run. The spray
    // itself starts from black.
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
    // The blended colour is handed to creation through a global, which must be cleared again;
    // otherwise the next particle of any object would take this colour.
    EXPECT_EQ(u32(pd::colour_override), 0u);
    // The tumble was put on (its lift recorded) and taken off again.
    EXPECT_EQ(f32(game::data::tumble_lift), 5.0f);
    // Height and turn are back at their old values, so the tumble applied for the emission does
    // not build up from frame to frame.
    EXPECT_EQ(f32(o + obj::y_position), 100.0f);
    EXPECT_EQ(s16(o + game::records::obj_transform::y_rotation), 0x10);
}

// Emitters 10 and 11 are both in the mask. Byte 0x1DE belongs to 10, and 255 turns it off. Byte
// 0x1DF belongs to 11, and the low four bits of 0x13 pick entry 3.
TEST_F(VehicleEmitTest, AnOffSelectorKeepsItsEmitterQuiet) {
    start_particles({ParticleTableBuilder().kind(2).image(plain).build()}, {ParticleBehaviourBuilder().build()});
    recomp::write_u32(rdram(), pd::selector_colours + 4 * 3, 0x11223344);
    const uint32_t o = racer(0, (1u << 10) | (1u << 11));
    recomp::write_u8(rdram(), data(o) + 0x1DE, 255);
    recomp::write_u8(rdram(), data(o) + 0x1DF, 0x13);
    call(update_vehicle_particles, o, 1);
    ASSERT_EQ(listed().size(), 1u);
    EXPECT_EQ(u32(listed()[0] + pt::colour), 0x11223344u);
    // Emitter records are 32 bytes, so this is the state of emitter 10. It was never enabled,
    // though its mask bit is set.
    EXPECT_EQ(u16(u32(o + obj::emitters) + 32 * 10 + em::state) & em::state_enabled, 0u);
}

TEST_F(VehicleEmitTest, AHovercraftRampStopsAtFull) {
    start_particles({ParticleTableBuilder().kind(2).image(plain).opacity(100, 100).build()},
                    {ParticleBehaviourBuilder().build()});
    // Emitters 2 and 3 share the player slot's ramp.
    const uint32_t o = racer(1, (1u << 2) | (1u << 3));
    // Slot 3 uses the fourth ramp, and the ramps are halfwords, hence the + 6 below.
    recomp::write_u8(rdram(), data(o) + 0x02, 3);
    recomp::write_s16(rdram(), pd::hovercraft_ramps + 6, 250);
    call(update_vehicle_particles, o, 3);
    // The ramp was at 250 and is held at 256, which stands for full strength. Two emitters over 3
    // ticks give the 6 particles, each with the table's whole opacity of 100 x 256.
    EXPECT_EQ(s16(pd::hovercraft_ramps + 6), 256);
    ASSERT_EQ(listed().size(), 6u);
    EXPECT_EQ(u16(listed()[0] + pt::opacity), 256u * 100);
    EXPECT_EQ(s32(pd::opacity_scale), 256);
    recomp::write_u32(rdram(), o + 0x74, 0);
    // With both bits cleared a single tick brings the ramp to 0, so the next spray has to build up
    // from the start.
    call(update_vehicle_particles, o, 1);
    EXPECT_EQ(s16(pd::hovercraft_ramps + 6), 0);
}

// The rule is checked on both paths, the plain object and the vehicle, as each has its own code to
// call. A point emitter must stay on while its tube has a live particle, and goes off in the first
// update that finds it empty.
TEST_F(VehicleEmitTest, AClearedBitSwitchesAnEmitterOffByItsKind) {
    struct Case {
        const char* name;
        bool point, emptied, stays_on;
    };
    const Case cases[] = {
        {"general: at once", false, false, false},
        {"point with a live tube: stays on", true, false, true},
        {"point, emptied", true, true, false},
    };
    for (const bool vehicle : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(vehicle ? "vehicle" : "object");
            SCOPED_TRACE(c.name);
            start_particles({ParticleTableBuilder().kind(c.point ? 4 : 2).image(plain).build()},
                            {ParticleBehaviourBuilder().flags(c.point ? beh::flag_point : 0).build()});
            const uint32_t o = racer(0, 1);
            const auto run = [&] {
                if (vehicle) {
                    call(update_vehicle_particles, o, 1);
                } else {
                    call(obj_spawn_particle, o, 1);
                }
            };
            run();
            const uint32_t e = u32(o + obj::emitters);
            ASSERT_EQ(listed().size(), 1u);
            if (c.emptied) {
                // Freeing the particle empties the tube, which is the one difference between the
                // last two cases.
                call(particle_deallocate, listed()[0]);
            }
            recomp::write_u32(rdram(), o + 0x74, 0);
            run();
            EXPECT_EQ((u16(e + em::state) & em::state_enabled) != 0, c.stays_on);
            EXPECT_EQ(s16(o + 0x1A), c.stays_on ? 1 : 0);
        }
    }
}

// The low four bits of a selector byte choose one of 16 colours: 0x2E gives 14 and 0x14 gives 4.
// For the car 255 means off; for the plane it is read like any other value and gives 15.
TEST_F(VehicleEmitTest, ColourSelectorsPickTheirColour) {
    struct Case {
        const char* name;
        int8_t vehicle;
        uint32_t emitter;
        uint32_t selector; // RacerData byte
        uint8_t value;
        bool fires;
        uint32_t entry;
    };
    const Case cases[] = {
        {"car 11", 0, 11, 0x1DF, 0x13, true, 3},
        {"car 12", 0, 12, 0x1DC, 0x05, true, 5},
        {"car 13", 0, 13, 0x1DD, 0x2E, true, 14},
        {"car 10 off", 0, 10, 0x1DE, 255, false, 0},
        {"plane 0", 2, 0, 0x1DC, 0x14, true, 4},
        // The plane has no off value: 255 picks entry 15.
        {"plane 1", 2, 1, 0x1DD, 255, true, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_particles({ParticleTableBuilder().kind(2).image(plain).build()}, {ParticleBehaviourBuilder().build()});
        for (uint32_t i = 0; i < 16; ++i) {
            // Every colour ends in its own index, so a wrong entry can be read off directly.
            recomp::write_u32(rdram(), pd::selector_colours + 4 * i, 0x11223300 + i);
        }
        const uint32_t o = racer(c.vehicle, 1u << c.emitter);
        // The other selector bytes pick entry 7.
        for (uint32_t at = 0x1DC; at <= 0x1DF; ++at) {
            recomp::write_u8(rdram(), data(o) + at, 7);
        }
        recomp::write_u8(rdram(), data(o) + c.selector, c.value);
        call(update_vehicle_particles, o, 1);
        const uint32_t e = u32(o + obj::emitters) + em::size * c.emitter;
        EXPECT_EQ((u16(e + em::state) & em::state_enabled) != 0, c.fires);
        ASSERT_EQ(listed().size(), c.fires ? 1u : 0u);
        if (c.fires) {
            EXPECT_EQ(u32(listed()[0] + pt::colour), 0x11223300 + c.entry);
        }
        // Checked for the case that does not fire too: the global must be clear whether or not a
        // particle was made.
        EXPECT_EQ(u32(pd::colour_override), 0u);
    }
}

// ---- Damaged tables ---------------------------------------------------------------------

class DamagedParticleTablesTest : public VehicleEmitTest {
protected:
    using Sections = std::vector<std::pair<uint32_t, Bytes>>;
    // Two rectangle tables and two plain behaviours, as the ROM holds them.
    static Sections sound_sections() {
        Sections sections;
        const Bytes table = ParticleTableBuilder().kind(2).image(plain).build();
        const Bytes behaviour = ParticleBehaviourBuilder().build();
        particle_sections(sections, {table, table}, {behaviour, behaviour});
        return sections;
    }
    static Bytes& section(Sections& sections, uint32_t id) {
        // Returns a reference into the list, so that a caller changes the section in place. An
        // unknown id throws, which keeps a mistyped section number from passing as a test without
        // damage.
        for (auto& [at, bytes] : sections) {
            if (at == id) {
                return bytes;
            }
        }
        throw std::out_of_range("no section " + std::to_string(id));
    }
    static uint32_t word_of(const Bytes& b, size_t i) {
        // ROM words are big-endian, so the first byte is the highest whatever the host is.
        return static_cast<uint32_t>(b[4 * i]) << 24 | static_cast<uint32_t>(b[4 * i + 1]) << 16 |
               static_cast<uint32_t>(b[4 * i + 2]) << 8 | b[4 * i + 3];
    }
    static void set_word(Bytes& b, size_t i, uint32_t value) {
        for (size_t k = 0; k < 4; ++k) {
            // k = 0 shifts by 24 and writes the highest byte first, the mirror of word_of.
            b[4 * i + k] = static_cast<uint8_t>(value >> (24 - 8 * k));
        }
    }
    // Loads the sections; the particle reports the load made.
    std::string load(const Sections& sections) {
        // The report goes to stderr, so the stream is captured around the load alone. Other
        // messages are dropped and the lines of the particle code are joined, which lets a test
        // compare the whole text and so the number of reports.
        testing::internal::CaptureStderr();
        start_particle_sections(sections);
        const std::string report = testing::internal::GetCapturedStderr();
        std::string lines;
        for (size_t at = report.find("[Particles]"); at != std::string::npos; at = report.find("[Particles]", at + 1)) {
            // The + 1 keeps the line break. When the last line has none, npos + 1 is 0 and the
            // length wraps to a huge number, which substr cuts at the end of the text.
            lines += report.substr(at, report.find('\n', at) + 1 - at);
        }
        return lines;
    }
    // Nothing of either pair is kept, and objects and racers with emitters make no
    // particle from them.
    void expect_nothing_loaded() {
        // A fault in one pair also drops the other, so all four pointers and both counts are
        // checked whichever list was damaged.
        for (const uint32_t var : {pd::table_list, pd::table_data, pd::behaviour_list, pd::behaviour_data}) {
            EXPECT_EQ(u32(var), 0u) << std::hex << var;
        }
        EXPECT_EQ(s32(pd::table_count), 0);
        EXPECT_EQ(s32(pd::behaviour_count), 0);
        // Mask 3 asks for both emitters, and 0x3FFF below asks for all 14 of the racer. With
        // nothing loaded there is no behaviour to set them up from, and neither path may make a
        // particle.
        const uint32_t o = object_with(2, 3);
        emitter(o, 0, 0, 0);
        emitter(o, 1, 1, 1);
        call(obj_spawn_particle, o, 4);
        call(update_vehicle_particles, racer(0, 0x3FFF), 4);
        EXPECT_TRUE(listed().empty());
    }
};

// The review's patch set the first behaviour offset to 0x80FFFFFF; each case damages
// one word of an offset list.
TEST_F(DamagedParticleTablesTest, ADamagedPairIsRefusedWholeWithOneReport) {
    // section and word say which entry of an offset list is replaced by value. 161 and 25 push the
    // last record partly past its data, and word 3 is where the list's end stands in a list of two
    // records.
    struct Case {
        const char* name;
        uint32_t section, word, value;
        const char* report;
    };
    const Case cases[] = {
        {"first behaviour offset 0x80FFFFFF", 42, 0, 0x80FFFFFF,
         "the particle behaviours of sections 42 and 43 refused: an offset lies outside its records"},
        {"the last behaviour cut short", 42, 1, 161,
         "the particle behaviours of sections 42 and 43 refused: an offset lies outside its records"},
        {"the last table cut short", 40, 1, 25,
         "the particle tables of sections 40 and 41 refused: an offset lies outside its records"},
        {"a table list without its end", 40, 3, 48,
         "the particle tables of sections 40 and 41 refused: its offsets have no end"},
        {"a behaviour list without its end", 42, 3, 0,
         "the particle behaviours of sections 42 and 43 refused: its offsets have no end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sections sections = sound_sections();
        set_word(section(sections, c.section), c.word, c.value);
        // An exact comparison: no report, two reports or a different wording all fail.
        EXPECT_EQ(load(sections), std::string("[Particles] ") + c.report + "\n");
        expect_nothing_loaded();
    }
    // The sound tables load, and their emitters fire.
    EXPECT_EQ(load(sound_sections()), "");
    EXPECT_EQ(s32(pd::table_count), 2);
    EXPECT_EQ(s32(pd::behaviour_count), 2);
    const uint32_t o = object_with(1, 1);
    emitter(o, 0, 1, 1);
    call(obj_spawn_particle, o, 1);
    EXPECT_EQ(listed().size(), 1u);
}

// Random damage to the offset lists and cut sections: the tables either load with
// every record inside its data block and nothing rewritten past the offsets, or are
// refused with one report; either way the game goes on.
TEST_F(DamagedParticleTablesTest, RandomDamageLoadsWholeOrIsRefused) {
    // The seed is constant and the values are taken with % instead of a distribution, so the
    // damage is the same in every run and with every standard library. A failing round can be
    // found again by its number.
    std::mt19937 rng(20260311);
    int refused = 0;
    for (int round = 0; round < 48; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Sections sections;
        std::vector<Bytes> tables, behaviours;
        for (uint32_t n = 1 + rng() % 4; n > 0; --n) {
            tables.push_back(ParticleTableBuilder().kind(2).image(plain).build());
        }
        for (uint32_t n = 1 + rng() % 4; n > 0; --n) {
            behaviours.push_back(ParticleBehaviourBuilder().build());
        }
        particle_sections(sections, tables, behaviours);
        // None, one or two pieces of damage. Rounds without any keep the path of a good load in
        // the test.
        for (uint32_t k = rng() % 3; k > 0; --k) {
            Bytes& list = section(sections, rng() % 2 == 0 ? pd::table_offsets_section : pd::behaviour_offsets_section);
            // A list keeps at least one word even after it was cut short, so the remainder is
            // never taken by zero in a second pass.
            const size_t w = rng() % (list.size() / 4);
            switch (rng() % 5) {
            case 0:
                set_word(list, w, 0x80FFFFFF);
                break;
            case 1:
                set_word(list, w, static_cast<uint32_t>(rng()));
                break;
            case 2:
                // A small shift of 1 to 200 bytes is harder to notice than a wild offset: the
                // record may still lie partly, or wholly, inside the data.
                set_word(list, w, word_of(list, w) + 1 + rng() % 200);
                break;
            case 3: // the list or its records cut short
                // Cuts before word w but keeps the first word, so the section does not become
                // empty.
                list.resize(4 * std::max<size_t>(w, 1));
                break;
            default: {
                Bytes& data = section(sections, rng() % 2 == 0 ? pd::tables_section : pd::behaviours_section);
                // Rounds down to whole words and adds one: 48 bytes give a new size from 4 to 48.
                // The data may keep its full length, but it is never empty.
                data.resize(4 + rng() % data.size() / 4 * 4);
                break;
            }
            }
        }
        const std::string report = load(sections);
        if (!report.empty()) {
            ++refused;
            // When both pairs are damaged there is still one report, because the first refusal
            // ends the loading.
            EXPECT_EQ(test_support::occurrences(report, "[Particles]"), 1u) << report;
            expect_nothing_loaded();
            continue;
        }
        EXPECT_EQ(report, "");
        // Describes each pair by its variables, sections and record size, so the same checks run
        // over tables and behaviours.
        const struct {
            uint32_t list_var, data_var, count_var, list_section, data_section, record;
        } pairs[] = {{pd::table_list, pd::table_data, pd::table_count, pd::table_offsets_section, pd::tables_section,
                      game::records::particle_table::size},
                     {pd::behaviour_list, pd::behaviour_data, pd::behaviour_count, pd::behaviour_offsets_section,
                      pd::behaviours_section, beh::size}};
        for (const auto& p : pairs) {
            const Bytes& list = section(sections, p.list_section);
            const Bytes& data = section(sections, p.data_section);
            const uint32_t block = u32(p.data_var);
            // A negative count is taken as 0, so the conversion cannot turn it into a huge number.
            const auto count = static_cast<uint32_t>(std::max(s32(p.count_var), 0));
            for (uint32_t i = 0; i < list.size() / 4; ++i) {
                const uint32_t entry = u32(u32(p.list_var) + 4 * i);
                if (i < count) {
                    // Loading replaces each offset below the count by an address, the block's
                    // start plus the offset as the ROM holds it.
                    EXPECT_EQ(entry, block + word_of(list, i));
                    // Added in 64 bits: an entry near the top of the 32-bit range would otherwise
                    // wrap to a small number and pass as inside.
                    EXPECT_LE(uint64_t{entry} + p.record, uint64_t{block} + data.size());
                } else {
                    EXPECT_EQ(entry, word_of(list, i)) << "offset " << i << " is left as it was";
                }
            }
            for (uint32_t at = 0; at < data.size(); ++at) {
                // ASSERT and not EXPECT, so one moved record gives one failure instead of one for
                // every byte.
                ASSERT_EQ(u8(block + at), data[at]) << "record byte " << at;
            }
        }
        // The loaded tables are used once, to see that the game can run on them. No number of
        // particles is expected, since the damage may have left the lists short or empty.
        const uint32_t o = object_with(1, 1);
        emitter(o, 0, 0, 0);
        call(obj_spawn_particle, o, 1);
    }
    // Both outcomes must be common among the 48 rounds. Were nearly all refused or nearly all
    // accepted, one half of the checks above would hardly run and the test would still pass.
    EXPECT_GT(refused, 8);
    EXPECT_LT(refused, 40);
}

} // namespace
