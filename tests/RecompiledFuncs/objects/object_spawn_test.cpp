// Object headers, spawning with its records and attachments, and the collision
// record's transforms.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recompiled_funcs.h"
#include "test_support/game_tables.h"
#include "test_support/light_builders.h"
#include "test_support/object_builders.h"
#include "test_support/particle_builders.h"
#include "test_support/rom_data.h"

namespace {

using test_support::Bytes;
using test_support::level_object_entry;
using test_support::ObjectHeaderBuilder;
using test_support::ObjectRom;
using namespace game::data;
namespace obj = game::records::object;
namespace hdr = game::records::object_header;
namespace col = game::records::object_collision;
namespace ls = game::records::light_source;

// The settings record written by write_settings lives at this fixed address, clear of the other
// addresses the tests pick for themselves.
constexpr uint32_t settings_at = 0x80580000;

class ObjectSpawnTest : public test_support::ObjectTest {
protected:
    // The model slots are 4-byte pointers that begin right behind the fixed part of the object, so
    // slot i lies at obj::size + 4 * i. A slot that was not loaded reads as 0.
    uint32_t slot(uint32_t object, uint32_t i) const { return u32(object + obj::size + 4 * i); }
    std::vector<uint32_t> slots(uint32_t object, uint32_t count) const {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < count; ++i) {
            out.push_back(slot(object, i));
        }
        return out;
    }
    // Four particle tables and three behaviours, behaviour 2 with a default offset.
    static std::vector<std::pair<uint32_t, Bytes>> particle_tables() {
        std::vector<std::pair<uint32_t, Bytes>> sections;
        const test_support::ParticleTableBuilder table;
        const Bytes plain = test_support::ParticleBehaviourBuilder().build();
        const Bytes offset = test_support::ParticleBehaviourBuilder()
                                 .f32(game::records::particle_behaviour::default_offset, 1.9f)
                                 .f32(game::records::particle_behaviour::default_offset + 4, -2.5f)
                                 .f32(game::records::particle_behaviour::default_offset + 8, 300000.0f)
                                 .build();
        // The four tables are equal copies, since the tests only look at which index an emitter
        // ends up with. The behaviours differ, because only the third has an offset that can be
        // recognised in the emitter record.
        test_support::particle_sections(sections, std::vector<Bytes>(4, table.build()), {plain, plain, offset});
        sections.push_back({game::data::particles::sprite_ids_section, test_support::sprite_id_section({})});
        return sections;
    }
    // Two reads: the global holds the address of the list, and the list holds one pointer per
    // behaviour. It gives a useful answer only once init_particle_assets has been called after the
    // start.
    uint32_t behaviour(uint32_t i) const { return u32(u32(game::data::particles::behaviour_list) + 4 * i); }
    // Loader fakes that refuse the n-th call (1-based).
    void fail_call(const char* name, int n) {
        // The action in place is copied before it is replaced, so the calls that are not refused
        // still behave as before. If there was none, operator[] makes an empty function, which is
        // why it is tested before it is called.
        auto previous = log_.actions[name];
        log_.actions[name] = [this, previous, name, n](uint8_t* r, recomp_context* c) {
            // The count comes from the log, which has to contain the running call already: for n =
            // 1 the very first call sees a size of 1 and gets the result 0. Only that one call is
            // refused; later ones go through again.
            if (static_cast<int>(log_.named(name).size()) == n) {
                recomp::set_result(c, uint32_t{0});
            } else if (previous) {
                previous(r, c);
            }
        };
    }
    // Both steps are needed: the record is written to memory, and settings_ is set to its address.
    // The tests call this after the start and before the spawn that reads the settings.
    void write_settings(const test_support::SettingsBuilder& settings) {
        settings.write(rdram(), settings_at);
        settings_ = settings_at;
    }
};

TEST_F(ObjectSpawnTest, SpawnedObjectStartsAsTheRecordSays) {
    // The second round shows that a header flag is carried over beside the object's own bit:
    // 0x0002 | 0x0080 gives 0x0082, while the first round leaves 0x0002 alone.
    for (const uint16_t header_flags : {uint16_t{0}, uint16_t{0x0080}}) {
        SCOPED_TRACE(header_flags);
        start_with(
            {ObjectHeaderBuilder().scale(2.0f).object_size(12).flags(header_flags).behaviour(7).models(0, {5, 6})});
        const uint32_t entry = place(level_object_entry(0, -10, 20, 30));
        const uint32_t object = call<uint32_t>(spawn_object, entry, 1);
        ASSERT_NE(object, 0u);
        EXPECT_EQ(u16(object + obj::flags), 0x0002u | header_flags);
        EXPECT_EQ(u8(object + obj::opacity), 255u);
        EXPECT_EQ(f32(object + obj::scale), 2.0f);
        // The radius is the header's object size times its scale: 12 * 2.0 = 24.0.
        EXPECT_EQ(f32(object + obj::draw_radius), 24.0f);
        EXPECT_EQ(f32(object + obj::x_position), -10.0f);
        EXPECT_EQ(f32(object + obj::z_position), 30.0f);
        EXPECT_EQ(s16(object + obj::segment_index), -1);
        EXPECT_EQ(u32(object + obj::spawn_entry), entry);
        EXPECT_EQ(u32(object + obj::header), header_block(0));
        EXPECT_EQ(s16(object + obj::behaviour_id), 7);
        EXPECT_EQ(u32(object + obj::models), object + 0x80);
        EXPECT_EQ(slots(object, 2), (std::vector<uint32_t>{instance_area, instance_area + 32}));
        // No behaviour data was given for this object, so the pointer stays null, even though the
        // block always sets aside a small data area.
        EXPECT_EQ(u32(object + obj::behaviour_data), 0u);
        EXPECT_EQ(s16(object + obj::animation_frame), 0);
        EXPECT_EQ(f32(object + obj::x_velocity), 0.0f);
        EXPECT_EQ(listed(), (std::vector<uint32_t>{object}));
        EXPECT_EQ(u8(header_block(0) + hdr::spawn_counter), 1u);
        EXPECT_EQ(log_.named("func_800245B4").size(), 1u);
        // Whatever the spawn set before, its last call passes 0, so no animation offset is left
        // over for the next model that is loaded.
        EXPECT_EQ(log_.named("model_anim_offset").back().args, (std::vector<uint32_t>{0}));
    }
}

TEST_F(ObjectSpawnTest, BlocksHoldModelsAndDataRoundedToSixteen) {
    start_with({ObjectHeaderBuilder().models(1, {1, 2})});
    const uint32_t first = spawn_type(0, 0);
    // The two objects are alike and allocated one after the other, so the distance between them is
    // the size of one block: 128 + 2 * 4 + 4 = 140, which rounds up to 144.
    const uint32_t second = spawn_type(0, 0);
    // 128 + 2 slots + a 4-byte data area, in blocks of 16.
    EXPECT_EQ(second - first, 144u);
    // The spawn flags were 0. Without flag 1 an object is built but not entered in the object
    // list.
    EXPECT_TRUE(listed().empty());
}

TEST_F(ObjectSpawnTest, TypesNamingNoHeaderSpawnHeaderZero) {
    ObjectRom rom;
    rom.headers = {ObjectHeaderBuilder().behaviour(3).build(), ObjectHeaderBuilder().behaviour(4).build()};
    // Type 0 names header 1, type 1 names header 9 although there are only two, and type 2 names a
    // negative id. The last two must fall back to header 0, which is told apart by its behaviour
    // 3.
    rom.types = {1, 9, -2};
    start(rom);
    for (const uint32_t type : {1u, 2u}) {
        SCOPED_TRACE(type);
        const uint32_t object = spawn_type(type);
        EXPECT_EQ(s16(object + obj::header_id), 0);
        // The fallback changes the header only; the object still remembers the type that was asked
        // for.
        EXPECT_EQ(s16(object + obj::object_type), static_cast<int32_t>(type));
        EXPECT_EQ(s16(object + obj::behaviour_id), 3);
    }
    EXPECT_EQ(s16(spawn_type(1, 3) + obj::behaviour_id), 4); // flag 2: the type is the header id
}

TEST_F(ObjectSpawnTest, SpawnFlagsChooseTheModelSlots) {
    struct Case {
        uint32_t flags;
        uint8_t kind;
        std::vector<bool> loaded;
    };
    // Kind 0 is a 3D model and kind 1 a sprite. For 3D models 0x10 loads slot 0 alone, 0x04 leaves
    // out slot 0 and 0x08 leaves out slot 1. A slot that is left out stays 0 and the later ones do
    // not move up.
    const Case cases[] = {
        {0x10, 0, {true, false, false, false}},
        {0x04, 0, {false, true, true, true}},
        {0x08, 0, {true, false, true, true}},
        {0x04, 1, {true, true, true, true}}, // sprites ignore the 3D-only flags
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        start_with({ObjectHeaderBuilder().models(c.kind, {1, 2, 3, 4})});
        const uint32_t object = spawn_type(0, 1 | c.flags);
        ASSERT_NE(object, 0u);
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(slot(object, i) != 0, c.loaded[i]) << "slot " << i;
        }
    }
}

TEST_F(ObjectSpawnTest, BehaviourVariantsPickTheirModels) {
    struct Case {
        const char* name;
        uint8_t behaviour;
        uint32_t type;
        uint32_t models;
        std::vector<int32_t> expected; // the sprite id in each slot, 0 for an empty slot
        uint32_t model_index;
        uint32_t model_count;
    };
    // Model ids count up from 10, so an id tells its place in the header: 12 is entry 2. The cases
    // for the second adventure move the second half of the list to the front: type 25 has ids 10
    // to 19, so 15 to 19 land in slots 0 to 4 and slot 5 stays empty. The other cases load one
    // entry and leave it in its own slot.
    const Case cases[] = {
        {"77 in the second adventure", 77, 0, 2, {11, 0}, 0, 1},
        {"86 by the character", 86, 0, 4, {0, 0, 12, 0}, 2, 4},
        {"91 by the world's trophy", 91, 0, 3, {0, 11, 0}, 1, 3},
        {"95 by the counter", 95, 0, 4, {0, 0, 0, 13}, 3, 4},
        {"100 by the finished bosses", 100, 0, 4, {0, 0, 12, 0}, 2, 4},
        {"type 203 in the second adventure", 5, 203, 2, {11, 0}, 0, 1},
        {"type 25 in the second adventure", 5, 25, 10, {15, 16, 17, 18, 19, 0}, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < c.models; ++i) {
            ids.push_back(10 + i);
        }
        ObjectRom rom;
        rom.headers = {ObjectHeaderBuilder().behaviour(c.behaviour).models(1, ids).build()};
        // All 256 types map to header 0, so types 25 and 203 reach the header under test and
        // differ from type 0 by their number alone.
        rom.types = std::vector<int16_t>(256, 0);
        start(rom);
        // The trophy word is 0x00F8, read as two-bit fields: field 0 is 0, field 1 is 2, fields 2
        // and 3 are 3. World 2 belongs to field 1, so reading a neighbouring field would give
        // another value. The counter of 3 is what selects slot 3 for behaviour 95.
        write_settings(test_support::SettingsBuilder(4, 4)
                           .current(2, 0)
                           .u16(game::records::settings::trophies, 0x0008 | 0x00F0 /* world 2: 2; fields 2, 3: 3 */)
                           .u8(game::records::settings::counter_b, 3));
        // Both answers are set for every case, also for those that do not depend on them.
        // Character 2 is what selects slot 2 for behaviour 86.
        log_.actions["is_in_adventure_two"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 1); };
        log_.actions["get_character_id_from_slot"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 2); };
        const uint32_t object = spawn_type(c.type);
        ASSERT_NE(object, 0u);
        std::vector<uint32_t> expected;
        for (const int32_t id : c.expected) {
            expected.push_back(id == 0 ? 0 : cached_sprite(id));
            // A sprite that is not cached looks up as 0, which would equal an empty slot. This
            // check keeps the comparison below from passing when nothing was loaded.
            EXPECT_TRUE(id == 0 || expected.back() != 0) << "sprite " << id;
        }
        EXPECT_EQ(slots(object, static_cast<uint32_t>(c.expected.size())), expected);
        EXPECT_EQ(u8(object + obj::model_index), c.model_index);
        // The count is changed in the loaded header itself, not in the object. For the second
        // adventure it is halved: 2 becomes 1 and 10 becomes 5. The other behaviours leave it as
        // it was.
        EXPECT_EQ(u8(header_block(0) + hdr::model_count), c.model_count);
    }
}

TEST_F(ObjectSpawnTest, BehaviourNinetyNineWaitsForItsEvent) {
    for (const uint32_t events : {0u, 1u}) {
        SCOPED_TRACE(events);
        start_with({ObjectHeaderBuilder().behaviour(99).models(1, {1})});
        write_settings(test_support::SettingsBuilder(1, 1).u32(game::records::settings::events, events));
        const uint32_t object = spawn_type(0);
        // Behaviour 99 spawns while the events word is 0 and is refused once it is 1. The refusal
        // comes after the header was taken, so the reference has to be given back.
        EXPECT_EQ(object != 0, events == 0);
        EXPECT_EQ(references(0), events == 0 ? 1u : 0u);
        // The trace must be back at -1 on both ways out, the early refusal included.
        EXPECT_EQ(s32(object_stack_trace), -1);
    }
}

TEST_F(ObjectSpawnTest, FailedLoadsReleaseWhatTheSpawnTook) {
    struct Case {
        const char* name;
        int failing_model; // the object_model_init call that fails, 0 for none
        int16_t shadow, ripple;
        size_t models_released;
    };
    // The number of released models follows from where the spawn stops. If the second model fails,
    // only the first exists to be freed; the textures come after the models, so both models are
    // freed there.
    const Case cases[] = {
        {"a model", 2, 40, 41, 1},
        {"the shadow texture", 0, test_support::refused_texture, 41, 2},
        {"the ripple texture", 0, 40, test_support::refused_texture, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_with({ObjectHeaderBuilder()
                        .models(0, {1, 2})
                        .shadow(1, c.shadow, 1.0f)
                        .ripple(1, c.ripple, 1.0f, 0)
                        .behaviour(8)});
        // 0x02 asks for the shadow record and 0x04 for the ripple record, so both textures are
        // requested.
        log_.actions["obj_init_property_flags"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 0x06); };
        if (c.failing_model != 0) {
            fail_call("object_model_init", c.failing_model);
        }
        EXPECT_EQ(spawn_type(0), 0u);
        EXPECT_EQ(log_.named("free_3d_model").size(), c.models_released);
        // A texture loaded before the failure is released with its cache entry.
        EXPECT_EQ(cached_texture(40), 0u);
        EXPECT_EQ(cached_texture(41), 0u);
        EXPECT_EQ(references(0), 0u);
        EXPECT_TRUE(listed().empty());
        // The counter records attempts and is not taken back on failure, unlike the reference
        // count, which returns to 0.
        EXPECT_EQ(u8(header_block(0) + hdr::spawn_counter), 1u);
    }
}

TEST_F(ObjectSpawnTest, AFailedSpawnOfBehaviourSixtyTwoResetsTheAnimationRange) {
    struct Case {
        const char* name;
        int failing_model;
        int16_t shadow;
    };
    // One failure happens while the models load and one after they are done, as the two leave the
    // spawn at different points and each has to reset the offset.
    for (const Case& c : {Case{"a model", 1, 40}, Case{"the shadow texture", 0, test_support::refused_texture}}) {
        SCOPED_TRACE(c.name);
        start_with({ObjectHeaderBuilder().models(0, {1, 2}).shadow(1, c.shadow, 1.0f).behaviour(62)});
        log_.actions["obj_init_property_flags"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 0x02); };
        if (c.failing_model != 0) {
            fail_call("object_model_init", c.failing_model);
        }
        EXPECT_EQ(spawn_type(0), 0u);
        const auto offsets = log_.named("model_anim_offset");
        // front() and back() on an empty vector are undefined, so the test has to stop here if
        // there were no calls.
        ASSERT_FALSE(offsets.empty());
        // Behaviour 62 sets the offset to 7 before its models load. The last call has to pass 0
        // again, or the 7 would still apply to models loaded afterwards.
        EXPECT_EQ(offsets.front().args, (std::vector<uint32_t>{7}));
        EXPECT_EQ(offsets.back().args, (std::vector<uint32_t>{0}));
    }
}

TEST_F(ObjectSpawnTest, EveryRecordLiesInTheBlockInItsOrder) {
    start_with({ObjectHeaderBuilder()
                    .behaviour(9)
                    .models(0, {1})
                    .shadow(1, 40, 0.5f)
                    .ripple(1, 41, 0.25f, 0x1234)
                    .attachments({1})
                    .emitters({{0xFFFF0203, 0}, {0x0102FFF0, 0x00050006}})
                    .lights(2),
                ObjectHeaderBuilder().models(1, {7})},
               particle_tables());
    // The emitters are resolved to behaviour pointers during the spawn, so the particle lists have
    // to be set up first.
    call(init_particle_assets);
    // 0x37 turns on every optional record: 0x01 shading, 0x02 shadow, 0x04 ripple, 0x10
    // interaction and 0x20 collision. Attachments, emitters and lights need no bit, since the
    // header's counts bring them in.
    log_.actions["obj_init_property_flags"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 0x37); };
    give_behaviour_data(8);
    const uint32_t object = spawn_type(0);
    ASSERT_NE(object, 0u);
    struct Field {
        uint32_t field, offset;
    };
    // Each offset is the one before it plus the size of the record there. The single slot ends at
    // 0x84; 8 bytes of behaviour data lead to 0x8C, 0x34 of shading to 0xC0, 0x10 of shadow to
    // 0xD0, 0x14 of ripple to 0xE4, 0x28 of interaction to 0x10C and 0x10C of collision to 0x218.
    // Attachments take 0x30 and two emitters 0x20 each. A record that changes size moves all those
    // behind it.
    const Field fields[] = {{obj::behaviour_data, 0x84}, {obj::shading, 0x8C},     {obj::shadow, 0xC0},
                            {obj::water_effect, 0xD0},   {obj::interaction, 0xE4}, {obj::collision, 0x10C},
                            {obj::attachments, 0x218},   {obj::emitters, 0x248},   {obj::lights, 0x288}};
    for (const Field& f : fields) {
        SCOPED_TRACE(f.field);
        EXPECT_EQ(u32(object + f.field), object + f.offset);
    }
    const uint32_t shadow = u32(object + obj::shadow);
    EXPECT_EQ(f32(shadow), 0.5f);
    EXPECT_EQ(u32(shadow + 4), cached_texture(40));
    // The comparison above would also hold if the texture had never loaded and both sides were 0.
    // The same pairing is used for the ripple texture and the child's sprite.
    EXPECT_NE(u32(shadow + 4), 0u);
    EXPECT_EQ(s16(shadow + 8), -1);
    const uint32_t ripple = u32(object + obj::water_effect);
    EXPECT_EQ(u32(ripple + 4), cached_texture(41));
    EXPECT_NE(u32(ripple + 4), 0u);
    EXPECT_EQ(u16(ripple + 0x0E), 0x1234u);
    const uint32_t interaction = u32(object + obj::interaction);
    EXPECT_EQ(u8(interaction + 0x13), 255u);
    EXPECT_EQ(f32(interaction + 4), 10.0f);
    EXPECT_EQ(f32(interaction + 0x0C), 30.0f);
    const uint32_t attachments = u32(object + obj::attachments);
    EXPECT_EQ(s32(attachments), 1);
    const uint32_t child = u32(attachments + 4);
    // The record points into the shared header instead of holding a copy, so the header must stay
    // loaded as long as the object lives.
    EXPECT_EQ(u32(attachments + 0x2C), u32(header_block(0) + hdr::attach_points));
    EXPECT_EQ(u16(child + obj::flags), 0x0002u);
    EXPECT_EQ(s16(child + obj::header_id), 1);
    EXPECT_EQ(s16(child + obj::object_type), 1);
    EXPECT_EQ(slot(child, 0), cached_sprite(7));
    EXPECT_NE(slot(child, 0), 0u);
    // The attached child is reached through its parent only; it is not entered in the list, though
    // its parent is.
    EXPECT_EQ(listed(), (std::vector<uint32_t>{object}));
    // Emitter records are set up where the object is built, then copied with it.
    struct Emitter {
        uint32_t at, behaviour;
        int32_t table, x, y, z;
    };
    // The first takes its behaviour's default offset (1.9, -2.5, 300000.0 truncated to 16 bits).
    const Emitter emitters[] = {{0x248, behaviour(2), 3, 1, -2, static_cast<int16_t>(300000)},
                                {0x268, behaviour(1), 2, -16, 5, 6}};
    // An entry whose upper half is 0xFFFF uses the default offset and keeps its ids in the lower
    // half: 0xFFFF0203 is behaviour 2, table 3. Otherwise the ids come first and the offset
    // follows: 0x0102FFF0, 0x00050006 is behaviour 1, table 2 at (-16, 5, 6). Floats are cut
    // towards zero, so 1.9 gives 1 and -2.5 gives -2; 300000 is 0x493E0, whose low 16 bits read as
    // -27680.
    for (const Emitter& e : emitters) {
        SCOPED_TRACE(e.at);
        EXPECT_EQ(u32(object + e.at), e.behaviour);
        EXPECT_EQ(s16(object + e.at + 8), e.table);
        EXPECT_EQ(s16(object + e.at + 0x18), e.x);
        EXPECT_EQ(s16(object + e.at + 0x1A), e.y);
        EXPECT_EQ(s16(object + e.at + 0x1C), e.z);
    }
    EXPECT_EQ(u32(object + 0x288), light_base);
    EXPECT_EQ(u32(object + 0x28C), light_base + 4);
    EXPECT_EQ(log_.named("model_init_collision").size(), 1u);
}

// The lights of a header take their colour tables from the misc assets they name, from
// the ROM through the real lookup; an id past the misc table names no asset, so its
// light has no table rather than the first asset's bytes.
TEST_F(ObjectSpawnTest, HeaderLightsTakeTheColourTablesOfTheMiscAssetsTheyName) {
    ObjectRom rom;
    rom.misc_asset(0, test_support::light_colour_table({{10, 20, 30, 40, 5}, {50, 60, 70, 80, 15}}));
    rom.misc_asset(1, test_support::light_colour_table({{1, 2, 3, 4, 7}}));
    // Ids 0 and 1 exist. 2 is the first one past the table, and the other two are the largest
    // signed value and one that would be -1 if it were read as signed.
    const uint16_t ids[] = {0, 1, 2, 0x7FFF, 0xFFFF};
    std::vector<Bytes> lights;
    for (const uint16_t id : ids) {
        lights.push_back(test_support::header_light_entry({.misc_table = id}));
    }
    rom.headers.push_back(ObjectHeaderBuilder().lights(lights).build());
    rom.types.push_back(0);
    start(rom);
    use_real("light_add_from_object_header");
    use_real_misc_assets();
    call(lights_init, 8);
    const uint32_t object = spawn_type(0);
    ASSERT_NE(object, 0u);
    struct Expected {
        uint32_t table;
        uint32_t count, total;
    };
    const uint32_t entries = game::records::light_colour_table::entries;
    // The table pointer goes past the asset's head to its first entry, so a light without an asset
    // must hold a plain 0 and not 0 plus that offset. The total adds up the last number of each
    // entry: 5 + 15 = 20 for asset 0 and 7 for asset 1.
    const Expected expected[] = {{call<uint32_t>(get_misc_asset, 0) + entries, 2, 20},
                                 {call<uint32_t>(get_misc_asset, 1) + entries, 1, 7},
                                 {0, 0, 0},
                                 {0, 0, 0},
                                 {0, 0, 0}};
    for (size_t i = 0; i < std::size(ids); ++i) {
        SCOPED_TRACE(testing::Message() << "misc asset " << ids[i]);
        const uint32_t light = u32(u32(object + obj::lights) + 4 * static_cast<uint32_t>(i));
        ASSERT_NE(light, 0u);
        EXPECT_EQ(u32(light + ls::table), expected[i].table);
        if (expected[i].table != 0) {
            EXPECT_EQ(u16(light + ls::table_count), expected[i].count);
            EXPECT_EQ(u16(light + ls::table_total), expected[i].total);
        }
    }
    // Lights without a colour table are still created and counted.
    EXPECT_EQ(s32(light_live), static_cast<int32_t>(std::size(ids)));
}

TEST_F(ObjectSpawnTest, ShadingFollowsTheModelKind) {
    struct Case {
        uint8_t kind;
        uint32_t reserved;
        bool record;
    };
    // A 3D model reserves the full 52 bytes and a sprite a short 12. The other kinds get no
    // shading record but still reserve 4 bytes, which shows in where the next record begins.
    const Case cases[] = {{0, 52, true}, {1, 12, true}, {2, 4, false}, {4, 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.kind});
        start_with({ObjectHeaderBuilder().models(c.kind, {1}).u32(hdr::shading_colour, 0x10203040)});
        // Shading (0x01) is what is tested; interaction (0x10) is asked for because its record
        // comes next, so its address reveals how much was reserved.
        log_.actions["obj_init_property_flags"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 0x11); };
        // A shaded model: set_shading_properties fills the light direction halved into the offsets.
        recomp::write_u32(rdram(), model_area + 0x40, 1);
        log_.actions["set_shading_properties"] = [](uint8_t* r, recomp_context* ctx) {
            recomp::write_s16(r, recomp::arg<uint32_t>(ctx, 0) + 0x1C, -7);
        };
        const uint32_t object = spawn_type(0);
        ASSERT_NE(object, 0u);
        // One model slot ends at 0x84, and the smallest behaviour data area adds 4 bytes.
        const uint32_t data_end = object + 0x84 + 4;
        EXPECT_EQ(u32(object + obj::interaction), data_end + c.reserved);
        EXPECT_EQ(u32(object + obj::shading), c.record ? data_end : 0u);
        if (c.kind == 0) {
            EXPECT_EQ(u32(data_end + 4), 0x10203040u);
            // The shift rounds down, so -7 >> 1 is -4 and the stored offset is 4. Dividing by 2
            // would cut towards zero and give 3.
            EXPECT_EQ(s16(data_end + 8), 4); // -(-7 >> 1)
        } else if (c.kind == 1) {
            EXPECT_EQ(f32(data_end), 1.0f);
            // A sprite gets this fixed colour; the header's 0x10203040 is used for 3D models only.
            EXPECT_EQ(u32(data_end + 4), 0xFFFFFF00u);
        }
    }
}

TEST_F(ObjectSpawnTest, RecordsPastTheScratchBufferRefuseTheSpawn) {
    struct Case {
        const char* name;
        uint32_t data;
        uint8_t emitters;
    };
    // Slots end at 132 bytes and shading takes 52. With 1900 bytes of data the sum is 2084; with 4
    // bytes of data and 60 emitters of 32 bytes it is 2108. Each case goes over the limit by a
    // different record.
    const Case cases[] = {{"behaviour data", 1900, 0}, {"emitters", 4, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<uint32_t, uint32_t>> emitters(c.emitters, {0xFFFF0000, 0});
        start_with({ObjectHeaderBuilder().models(0, {1}).emitters(emitters)}, particle_tables());
        call(init_particle_assets);
        log_.actions["obj_init_property_flags"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 0x01); };
        give_behaviour_data(c.data);
        EXPECT_EQ(spawn_type(0), 0u);
        // No emitter was set up in the scratch buffer.
        for (uint32_t at = 0; at < spawn_scratch_size; at += 4) {
            ASSERT_NE(u32(u32(spawn_scratch) + at), behaviour(0)) << at;
        }
        // The model was loaded before the refusal and has to be freed again.
        EXPECT_EQ(log_.named("free_3d_model").size(), 1u);
        EXPECT_EQ(references(0), 0u);
    }
}

TEST_F(ObjectSpawnTest, AFullListRefusesAListedSpawnOnly) {
    start_with({ObjectHeaderBuilder()});
    // The list is filled with bare addresses 0x40 apart. Only their flags are set, to 0, as no
    // real objects are needed to use up the room.
    for (uint32_t i = 0; i < object_list_capacity; ++i) {
        recomp::write_u16(rdram(), 0x80500000 + 0x40 * i + obj::flags, 0);
        call(add_particle_to_entity_list, 0x80500000 + 0x40 * i);
    }
    EXPECT_EQ(spawn_type(0, 1), 0u);
    EXPECT_EQ(references(0), 0u);
    // Without flag 1 the object needs no place in the list, so a full list does not stop it, and
    // the count below stays the same.
    EXPECT_NE(spawn_type(0, 0), 0u);
    EXPECT_EQ(call<int32_t>(obj_count), 512);
}

TEST_F(ObjectSpawnTest, AnAttachmentFailingAfterTheInitialiserLeavesNothingBehind) {
    // Behaviour 59 takes a slot of the object table as its initialiser runs. Type 3
    // spawns whole; type 0's second attachment names a sprite outside the table.
    constexpr auto missing_sprite = static_cast<uint32_t>(test_support::object_sprite_count);
    const auto with_attachments = [](std::vector<uint32_t> ids) {
        return ObjectHeaderBuilder().behaviour(59).models(0, {1}).attachments(std::move(ids)).shadow(1, 40, 1.0f);
    };
    start_with({with_attachments({1, 2}), ObjectHeaderBuilder().models(1, {7}),
                ObjectHeaderBuilder().models(1, {missing_sprite}), with_attachments({1, 1})});
    log_.actions["obj_init_property_flags"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 0x02); };
    // A wave surface with one free generator slot, which the initialiser claims.
    constexpr uint32_t generators = 0x80320000, owners = generators + 0x800;
    recomp::write_u32(rdram(), game::data::wave_generators, generators);
    recomp::write_u32(rdram(), game::data::wave_generator_owners, owners);
    recomp::write_s32(rdram(), game::data::wave_column_count, 0);
    const auto stand_in = log_.actions["run_object_init_func"];
    log_.actions["run_object_init_func"] = [stand_in, owners](uint8_t* r, recomp_context* ctx) {
        stand_in(r, ctx);
        recomp::call(func_8000CC20, r, ctx, recomp::arg<uint32_t>(ctx, 0));
        uint32_t slot = 0;
        // Takes the first slot without an owner and sets the count to one past it. The kept object
        // gets slot 0 and a count of 1; the failing one gets slot 1 and a count of 2, which has to
        // drop to 1 again.
        while (recomp::read_u32(r, owners + 4 * slot) != 0) {
            ++slot;
        }
        recomp::write_u32(r, owners + 4 * slot, recomp::arg<uint32_t>(ctx, 0));
        recomp::write_s32(r, game::data::wave_generator_count, static_cast<int32_t>(slot) + 1);
    };
    call(func_8000CBC0);
    // Puts an unrelated entry in slot 4 of the object table. The clean-up must remove the failed
    // object's entry only, so this one has to survive.
    call(func_8000CBF0, 0x80501234, 4);
    const uint32_t kept = spawn_type(3, 0);
    ASSERT_NE(kept, 0u);
    EXPECT_EQ(u32(object_slots), kept);
    log_.calls.clear();

    EXPECT_EQ(spawn_type(0), 0u);
    // The kept object was spawned with flags 0, so the list has to be empty, not hold one entry.
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(u32(object_slots), kept);
    EXPECT_EQ(u32(object_slots + 4), 0u);
    EXPECT_EQ(u32(object_slots + 4 * 4), 0x80501234u);
    // Only the kept object still owns a generator slot.
    EXPECT_EQ(recomp::read_u32(rdram(), owners), kept);
    EXPECT_EQ(recomp::read_u32(rdram(), owners + 4), 0u);
    EXPECT_EQ(recomp::read_s32(rdram(), game::data::wave_generator_count), 1);
    // The first attachment's sprite and the shadow texture are back to the kept
    // object's users.
    ASSERT_NE(cached_sprite(7), 0u);
    // The two users are the kept object's two attachments. The failed spawn had built its first
    // attachment from the same sprite, so a third user would mean that this child was not
    // released.
    EXPECT_EQ(sprite_users(cached_sprite(7)), 2);
    ASSERT_NE(cached_texture(40), 0u);
    EXPECT_EQ(texture_users(cached_texture(40)), 1u);
    EXPECT_EQ(references(0), 0u);
    EXPECT_EQ(references(2), 0u);
    EXPECT_EQ(references(3), 1u); // the kept object's
    EXPECT_EQ(references(1), 2u); // its two attachments'
}

TEST_F(ObjectSpawnTest, HeadersAreSharedByCount) {
    start_with({ObjectHeaderBuilder().models(1, {1}), ObjectHeaderBuilder()});
    const uint32_t a = spawn_type(0);
    const uint32_t b = spawn_type(0);
    const uint32_t block = header_block(0);
    EXPECT_EQ(references(0), 2u);
    EXPECT_EQ(u8(block + hdr::spawn_counter), 2u);
    // The lists lie one behind the other after the 0x78 bytes of the header. One model pointer
    // takes 4 bytes, so the light list starts at 0x7C although it holds nothing.
    EXPECT_EQ(u32(block + hdr::model_list), block + 0x78);
    EXPECT_EQ(u32(block + hdr::light_list), block + 0x7C); // empty lists still made pointers

    call(obj_destroy, a, 0);
    EXPECT_EQ(references(0), 1u);
    // Destroying an object lowers the reference count but not the spawn counter, which only goes
    // up while the header stays loaded.
    EXPECT_EQ(u8(block + hdr::spawn_counter), 2u);
    call(obj_destroy, b, 0);
    EXPECT_EQ(references(0), 0u);
    spawn_type(0);
    EXPECT_EQ(u8(header_block(0) + hdr::spawn_counter), 1u); // read again from the ROM

    // Header 1 was never loaded. Freeing it must leave the count at 0 instead of stepping below
    // it.
    call(try_free_object_header, 1);
    EXPECT_EQ(references(1), 0u);
}

TEST_F(ObjectSpawnTest, HeadersThatCannotBeTrustedAreRefused) {
    struct Case {
        const char* name;
        ObjectHeaderBuilder header;
    };
    // Each count is overwritten after its list was added, so the header claims more entries than
    // it holds, for example 2 models where there is 1. Setting the count first would let the
    // builder replace it.
    const Case cases[] = {
        {"models past the header", ObjectHeaderBuilder().models(0, {1}).u8(hdr::model_count, 2)},
        {"lights past the header", ObjectHeaderBuilder().lights(1).u8(hdr::light_count, 2)},
        {"emitters past the header", ObjectHeaderBuilder().emitters({{0, 0}}).u8(hdr::emitter_count, 3)},
        {"attachments past the header", ObjectHeaderBuilder().attachments({0}).u8(hdr::attachment_count, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_with({c.header});
        EXPECT_EQ(spawn_type(0), 0u);
        EXPECT_EQ(references(0), 0u);
        // The refusal has to come before any model is loaded, so there is nothing to undo but the
        // header.
        EXPECT_TRUE(log_.named("object_model_init").empty());
    }
}

TEST_F(ObjectSpawnTest, TheReferenceCountNeverWraps) {
    start_with({ObjectHeaderBuilder()});
    // Flags of 0 keep these objects out of the list, so the reference count is the only limit
    // being tested.
    for (int i = 0; i < 255; ++i) {
        ASSERT_NE(spawn_type(0, 0), 0u) << i;
    }
    // One more reference would turn 255 into 0 in a byte, and the header could then be freed while
    // 255 objects still use it. The spawn is refused and the count stays put.
    EXPECT_EQ(spawn_type(0, 0), 0u);
    EXPECT_EQ(references(0), 255u);
}

// The matrices of the two sets take points there and back.
TEST_F(ObjectSpawnTest, CollisionSetsHoldThePresentTransformAfterSetUp) {
    start_with({ObjectHeaderBuilder().models(0, {1, 2})});
    const std::vector<uint16_t> sine = game_test::synthetic_sine_table();
    // The rotation matrices are built from this table, so it has to be filled before the spawn
    // sets up the collision record.
    for (uint32_t i = 0; i < sine.size(); ++i) {
        recomp::write_u16(rdram(), sine_table + 2 * i, sine[i]);
    }
    log_.actions["obj_init_property_flags"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 0x20); };
    const uint32_t object = spawn(level_object_entry(0, 100, -50, 25), 1);
    ASSERT_NE(object, 0u);
    const uint32_t record = u32(object + obj::collision);
    EXPECT_EQ(u8(record + col::current_set), 0u);
    EXPECT_EQ(test_support::first_arguments(log_.named("model_init_collision")),
              (std::vector<uint32_t>{model_area, model_area + 128}));
    // Each kind of matrix has two sets 0x40 apart. After set-up both hold the same bits, so a
    // comparison of the old and the present transform sees no movement yet.
    for (uint32_t k = 0; k < 16; ++k) {
        EXPECT_EQ(u32(record + 4 * k), u32(record + 0x40 + 4 * k));
        EXPECT_EQ(u32(record + 0x80 + 4 * k), u32(record + 0xC0 + 4 * k));
    }
    // Turned and scaled: world to object after object to world is the identity.
    recomp::write_s16(rdram(), object + obj::trans, 0x2000);
    recomp::write_s16(rdram(), object + obj::trans + 2, 0x0800);
    // A scale other than 1 matters here: if the inverse were only the transposed matrix, the
    // diagonal of the product would come out as 4 instead of 1.
    recomp::write_f32(rdram(), object + obj::scale, 2.0f);
    // Any value other than 0 will do; it is there so that the transform call can be seen to clear
    // it.
    recomp::write_u32(rdram(), record + col::pushed_racer, 0x80123456);
    call(obj_collision_transform, object);
    EXPECT_EQ(u8(record + col::current_set), 1u);
    EXPECT_EQ(u32(record + col::pushed_racer), 0u);
    const uint32_t product = 0x80590000;
    // The call has just switched from set 0 to set 1, so both factors are taken 0x40 further on.
    // Mixing the sets would combine transforms from before and after the turn.
    call(mtxf_mul, record + col::object_to_world + 0x40, record + col::world_to_object + 0x40, product);
    for (uint32_t r = 0; r < 4; ++r) {
        for (uint32_t c = 0; c < 4; ++c) {
            // The table and the float arithmetic both round, so the identity is only met within a
            // small tolerance.
            EXPECT_NEAR(f32(product + 16 * r + 4 * c), r == c ? 1.0f : 0.0f, 1e-3f) << r << "," << c;
        }
    }
    // The other set still holds the transform before the turn.
    EXPECT_NE(u32(record + col::object_to_world), u32(record + col::object_to_world + 0x40));
}

} // namespace
