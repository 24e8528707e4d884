// Queued frees, the flush, what a destruction releases, and freeing every object.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recompiled_funcs.h"
#include "test_support/audio_data.h"
#include "test_support/object_builders.h"
#include "test_support/particle_builders.h"
#include "test_support/rom_data.h"

namespace {

using test_support::level_object_entry;
using test_support::ObjectHeaderBuilder;
using test_support::ObjectRom;
using namespace game::data;
namespace obj = game::records::object;
namespace racer = game::records::racer_data;

// The tests follow an object from free_object, which only queues it, through
// gParticlePtrList_flush, which destroys it. Others call obj_destroy directly to look at one
// release by itself. Header reference counts serve as evidence that a destruction took place
// exactly once.
class ObjectFreeTest : public test_support::ObjectTest {
protected:
    // Header i gets behaviour i of the list, so the same index names the type in spawn_type and
    // the count in references.
    void start_with_behaviours(const std::vector<uint8_t>& behaviours) {
        std::vector<ObjectHeaderBuilder> headers;
        for (const uint8_t b : behaviours) {
            headers.push_back(ObjectHeaderBuilder().behaviour(b));
        }
        start_with(headers);
    }
    int32_t pending() const { return s32(pending_free_count); }
    // One point-emitter behaviour and its table, and no preloaded sprites.
    static std::vector<std::pair<uint32_t, test_support::Bytes>> point_emitter_tables() {
        std::vector<std::pair<uint32_t, test_support::Bytes>> sections;
        test_support::particle_sections(
            sections, {test_support::ParticleTableBuilder().kind(4).life(4).build()},
            {test_support::ParticleBehaviourBuilder().flags(game::records::particle_behaviour::flag_point).build()});
        sections.push_back({game::data::particles::sprite_ids_section, test_support::sprite_id_section({})});
        return sections;
    }
    // For most behaviours here this word points to a data block. For some it is the held thing
    // itself, such as a light or a linked object, and must not be followed as a block.
    uint32_t data(uint32_t object) const { return u32(object + obj::behaviour_data); }

    // A sound player whose event queue receives the stops, and its SoundStates.
    static constexpr uint32_t sound_player_at = 0x807F0000, sound_events_at = 0x807F0100, sound_states = 0x807F1000;
    // Addresses are spaced by the record size, so each index gives a distinct state that can be
    // recognised in the stop events.
    static constexpr uint32_t sound(uint32_t i) { return sound_states + game::records::sound_state::size * i; }
    void with_sound_player() {
        recomp::write_u32(rdram(), game::data::sound_player, sound_player_at);
        // The queue has to be set up before anything is posted, as this call puts its 16 event
        // slots on the free list. The largest test posts six stops.
        call(alEvtqNew, sound_player_at + game::records::sound_player::events, sound_events_at, 16);
    }
    // The states the player was asked to stop, in order.
    std::vector<uint32_t> stopped() const {
        // The player itself is not run, so a stop remains in the queue and can be read there.
        // Other event types are passed over, and the first data word of a stop names the sound
        // state.
        std::vector<uint32_t> out;
        for (const auto& e :
             test_support::audio::pending_events(rdram(), sound_player_at + game::records::sound_player::events)) {
            if (e.type == static_cast<int16_t>(game::records::SoundEventType::SndEvStop)) {
                out.push_back(e.word1);
            }
        }
        return out;
    }
};

// free_object leaves both the list and the object untouched, so code still walking the list in the
// same frame meets a valid object. The flush removes b and closes the gap without reordering a and
// c.
TEST_F(ObjectFreeTest, QueuedObjectsStayUntilTheFlushWhichKeepsTheOrder) {
    start_with_behaviours({2});
    const uint32_t a = spawn_type(0);
    const uint32_t b = spawn_type(0);
    const uint32_t c = spawn_type(0);
    call(free_object, b);
    EXPECT_EQ(listed(), (std::vector<uint32_t>{a, b, c}));
    EXPECT_EQ(s16(b + obj::behaviour_id), 2);
    // The logged argument is 0x8000 sign-extended from 16 to 32 bits.
    EXPECT_EQ(log_.named("func_800245B4").back().args, (std::vector<uint32_t>{0xFFFF8000}));
    call(gParticlePtrList_flush);
    EXPECT_EQ(listed(), (std::vector<uint32_t>{a, c}));
    EXPECT_EQ(pending(), 0);
    // Three spawns took three references to header 0, and one destruction gave one back.
    EXPECT_EQ(references(0), 2u);
}

TEST_F(ObjectFreeTest, AnUnlistedObjectIsDestroyedWithoutTouchingTheList) {
    start_with_behaviours({2});
    const uint32_t listed_one = spawn_type(0);
    // With 0 as the second argument the object is created but not put on the list.
    const uint32_t loose = spawn_type(0, 0);
    call(free_object, loose);
    call(gParticlePtrList_flush);
    EXPECT_EQ(listed(), (std::vector<uint32_t>{listed_one}));
    EXPECT_EQ(references(0), 1u);
}

// The index marks where the active part of the list begins. When an entry before it goes, the
// later ones move down by one, so the index must follow or it would skip an object.
TEST_F(ObjectFreeTest, ARemovalBelowTheFirstActiveIndexLowersIt) {
    start_with_behaviours({2});
    const uint32_t a = spawn_type(0);
    const uint32_t b = spawn_type(0);
    const uint32_t c = spawn_type(0);
    recomp::write_s16(rdram(), first_active_index, 2);
    // c sits at index 2, equal to the first active index, so its removal shifts nothing before
    // that point. Removing a at index 0 then lowers the index from 2 to 1, just past b.
    call(free_object, c); // at the index: no change
    call(free_object, a);
    call(gParticlePtrList_flush);
    EXPECT_EQ(listed(), (std::vector<uint32_t>{b}));
    EXPECT_EQ(s16(first_active_index), 1);
}

// A second destruction would release the header again and leave 0 references instead of 1, while
// the other object still uses it.
TEST_F(ObjectFreeTest, AnObjectQueuedTwiceIsDestroyedOnce) {
    start_with_behaviours({2});
    const uint32_t a = spawn_type(0);
    spawn_type(0);
    call(free_object, a);
    call(free_object, a);
    EXPECT_EQ(pending(), 1);
    // The repeated call still sends its code and is turned away only when the object is put on the
    // pending list.
    EXPECT_EQ(log_.named("func_800245B4").size(), 4u); // two spawns, two queue codes
    call(gParticlePtrList_flush);
    EXPECT_EQ(references(0), 1u);
}

// The pending list has to grow beyond 200 entries without losing the ones it already holds. The
// 250 returned references show that each object was destroyed.
TEST_F(ObjectFreeTest, ThePendingListGrowsPastTwoHundred) {
    start_with_behaviours({2});
    std::vector<uint32_t> objects;
    for (int i = 0; i < 250; ++i) {
        // The objects are kept off the object list, so the pending list is the one being filled.
        objects.push_back(spawn_type(0, 0));
        // A failed spawn ends the test here, before a null object could be queued.
        ASSERT_NE(objects.back(), 0u);
    }
    for (const uint32_t o : objects) {
        call(free_object, o);
    }
    EXPECT_EQ(pending(), 250);
    call(gParticlePtrList_flush);
    EXPECT_EQ(references(0), 0u);
    EXPECT_EQ(pending(), 0);
}

// Types 1 to 3 have behaviours 5, 18 and 76, which go when the racer goes. Type 4 has behaviour 2
// and stays.
TEST_F(ObjectFreeTest, DestroyingARacerQueuesItsFollowersAndStopsItsSounds) {
    start_with_behaviours({1, 5, 18, 76, 2});
    const uint32_t r = spawn_type(0);
    for (const uint32_t follower : {1u, 2u, 3u}) {
        spawn_type(follower);
    }
    const uint32_t other = spawn_type(4);
    with_sound_player();
    // Two of these fields, voice_point and shield_sound, hold sound points and are ended through
    // audspat_point_stop. The other six hold sound states and are ended through the player's
    // queue, so each kind has to reach its own routine.
    test_support::RacerDataBuilder()
        .u32(racer::skid_sound, sound(1))
        .u32(racer::skid_sound_2, sound(2))
        .u32(racer::surface_sound, sound(3))
        .u32(racer::extra_sound, sound(4))
        .u32(racer::squash_sound, sound(5))
        .u32(racer::voice_point, 0x16)
        .u32(racer::magnet_sound, sound(7))
        .u32(racer::shield_sound, 0x18)
        .write(rdram(), data(r));
    const uint32_t owned = 0x80500000;
    // This particle names the racer in its spawn_entry. It outlives the racer, so the pointer must
    // be cleared or it would lead to freed memory.
    test_support::RomData(rdram()).fill(owned, 0x40, 0).u32(owned + obj::spawn_entry, r);
    call(add_particle_to_entity_list, owned);
    // The racer's data follows its object record in the same allocation.
    ASSERT_EQ(data(r), r + obj::size);

    call(free_object, r);
    // The followers join the pending list while the flush is running, and this one call must still
    // reach them.
    call(gParticlePtrList_flush);
    EXPECT_EQ(listed(), (std::vector<uint32_t>{other, owned}));
    EXPECT_EQ(u32(owned + obj::spawn_entry), 0u);
    // The order is that of the stop calls, not of the fields set above: the surface sound goes
    // first, then both skid sounds, extra, squash and magnet.
    EXPECT_EQ(stopped(), (std::vector<uint32_t>{sound(3), sound(1), sound(2), sound(4), sound(5), sound(7)}));
    EXPECT_EQ(test_support::first_arguments(log_.named("audspat_point_stop")), (std::vector<uint32_t>{0x16, 0x18}));
    EXPECT_EQ(test_support::first_arguments(log_.named("racer_sound_free")), (std::vector<uint32_t>{r}));
    for (const uint32_t id : {0u, 1u, 2u, 3u}) {
        EXPECT_EQ(references(id), 0u) << id;
    }
}

// Each behaviour holds one resource, and its destruction must pass the right value to the matching
// release: the stored handle for sounds and lights, the object itself for lens flares.
TEST_F(ObjectFreeTest, BehavioursReleaseWhatTheyHold) {
    struct Case {
        uint8_t behaviour;
        uint32_t word_at;    // data word set to 0x777 (0x64: the behaviour_data word itself)
        const char* release; // the call expected
        bool passes_object;  // with the object rather than the word
    };
    const Case cases[] = {
        {5, 0x1C, "audspat_point_stop", false},
        {18, 0x1C, "audspat_point_stop", false},
        {96, 0x20, "audspat_point_stop", false},
        {116, 0x1C, "audspat_point_stop", false},
        {33, 0x64, "light_remove", false},
        {43, 0, "lensflare_remove", true},
        {44, 0, "lensflare_override_remove", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.behaviour});
        start_with_behaviours({c.behaviour});
        // 0x40 bytes are enough for the furthest word used, the one at 0x20.
        give_behaviour_data(0x40);
        const uint32_t object = spawn_type(0);
        // For the light the handle replaces the behaviour_data word, so the check must not go
        // through data(), which would read it as an address.
        if (c.word_at == 0x64) {
            recomp::write_u32(rdram(), object + obj::behaviour_data, 0x777);
        } else if (c.word_at != 0) {
            recomp::write_u32(rdram(), data(object) + c.word_at, 0x777);
        }
        log_.calls.clear();
        // obj_destroy is called without the queue, so the release happens at once. The 0 means
        // that links are not kept.
        call(obj_destroy, object, 0);
        ASSERT_EQ(log_.named(c.release).size(), 1u);
        EXPECT_EQ(log_.named(c.release)[0].args[0], c.passes_object ? object : 0x777u);
        EXPECT_EQ(references(0), 0u);
    }
}

TEST_F(ObjectFreeTest, AWaveGeneratorGivesUpItsSlot) {
    using namespace game::data;
    // The owner table has room for 0x80 / 4 = 32 pointers before the columns begin.
    constexpr uint32_t generators = 0x80320000, owners = generators + 0x800, columns = owners + 0x80;
    start_with_behaviours({59});
    const uint32_t object = spawn_type(0);
    // One wave column listing slots 2 and 5; slot 5 is the object's.
    recomp::write_u32(rdram(), wave_generators, generators);
    recomp::write_u32(rdram(), wave_generator_owners, owners);
    recomp::write_u32(rdram(), wave_generator_columns, columns);
    recomp::write_s32(rdram(), wave_column_count, 1);
    // Slot 2 belongs to another object and must come through unchanged.
    recomp::write_u32(rdram(), owners + 4 * 2, 0x80500000);
    recomp::write_u32(rdram(), owners + 4 * 5, object);
    recomp::write_s32(rdram(), wave_generator_count, 2);
    // A column is a row of bytes that name slots, with 0xFF for an unused place. This word lists 2
    // and 5. Once slot 5 is given up, its byte becomes 0xFF and the word reads 0x02FFFFFF.
    recomp::write_u32(rdram(), columns, 0x0205FFFF);
    recomp::write_u32(rdram(), columns + 4, 0xFFFFFFFF);
    call(obj_destroy, object, 0);
    EXPECT_EQ(recomp::read_u32(rdram(), owners + 4 * 5), 0u);
    EXPECT_EQ(recomp::read_u32(rdram(), owners + 4 * 2), 0x80500000u);
    EXPECT_EQ(recomp::read_s32(rdram(), wave_generator_count), 1);
    EXPECT_EQ(recomp::read_u32(rdram(), columns), 0x02FFFFFFu);
}

// Behaviour 12 keeps a sound state at 0x18 of its data, so its stop goes to the player's queue and
// not to audspat_point_stop.
TEST_F(ObjectFreeTest, TheSoundBehaviourStopsItsSound) {
    start_with_behaviours({12});
    with_sound_player();
    give_behaviour_data(0x40);
    const uint32_t object = spawn_type(0);
    recomp::write_u32(rdram(), data(object) + 0x18, sound(0));
    call(obj_destroy, object, 0);
    EXPECT_EQ(stopped(), std::vector<uint32_t>{sound(0)});
    EXPECT_EQ(references(0), 0u);
}

// A resource that was never made leaves a zero word. The destruction has to test for it, since
// otherwise a null handle would reach the stop routines or be queued as an object.
TEST_F(ObjectFreeTest, AbsentResourcesAreSkipped) {
    for (const uint8_t behaviour : {5, 12, 33, 36, 49, 96, 116}) {
        SCOPED_TRACE(int{behaviour});
        start_with_behaviours({behaviour});
        with_sound_player();
        const uint32_t object = spawn_type(0); // no behaviour data: the word is 0
        log_.calls.clear();
        call(obj_destroy, object, 0);
        for (const char* name : {"audspat_point_stop", "light_remove"}) {
            EXPECT_TRUE(log_.named(name).empty()) << name;
        }
        EXPECT_TRUE(stopped().empty());
        EXPECT_EQ(pending(), 0);
    }
}

// With the second argument 0, the linked object is queued and goes at the next flush; with 1 it is
// left alone. It is not destroyed on the spot in either case.
TEST_F(ObjectFreeTest, LinkedObjectsAreQueuedUnlessLinksAreKept) {
    for (const int32_t keep : {0, 1}) {
        SCOPED_TRACE(keep);
        start_with_behaviours({49, 2});
        const uint32_t linked = spawn_type(1);
        const uint32_t holder = spawn_type(0);
        // For behaviour 49 the behaviour_data word is the linked object itself.
        recomp::write_u32(rdram(), holder + obj::behaviour_data, linked);
        call(obj_destroy, holder, keep);
        EXPECT_EQ(pending(), keep != 0 ? 0 : 1);
    }
}

// Others may still point to a destroyed object, so its address has to be removed from their data
// and from the shared array.
TEST_F(ObjectFreeTest, RacerLinksAndTheBehaviourEightyThreeArrayForgetTheObject) {
    start_with_behaviours({1, 61, 83});
    // The block must be large enough for the follower's link at 0x100.
    give_behaviour_data(0x224);
    const uint32_t r = spawn_type(0);
    const uint32_t follower = spawn_type(1);
    // When the racer goes, this link becomes 0 and the byte at 0xFD becomes 1.
    recomp::write_u32(rdram(), data(follower) + 0x100, r);
    const uint32_t a = spawn_type(2);
    const uint32_t b = spawn_type(2);
    // The third entry is just a marker. Removing a moves b and 0x1234 down by one and lowers the
    // count from 3 to 2, so the array has no hole.
    test_support::RomData(rdram()).words(behaviour83_objects, {a, b, 0x1234}).u8(behaviour83_count, 3);
    call(obj_destroy, r, 0);
    EXPECT_EQ(u32(data(follower) + 0x100), 0u);
    EXPECT_EQ(u8(data(follower) + 0xFD), 1u);
    call(obj_destroy, a, 0);
    EXPECT_EQ(u8(behaviour83_count), 2u);
    EXPECT_EQ(u32(behaviour83_objects), b);
    EXPECT_EQ(u32(behaviour83_objects + 4), 0x1234u);
}

// The object is given one of each resource a header can ask for here, once for 3D models, once for
// sprites and once for textures. The two reference checks at the end cover its own header and that
// of its attachment.
TEST_F(ObjectFreeTest, DestructionReleasesModelsRecordsEmittersAndLights) {
    struct Case {
        uint8_t kind;
    };
    const Case cases[] = {{0}, {1}, {4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.kind});
        start_with({ObjectHeaderBuilder()
                        .models(c.kind, {1, 2})
                        .shadow(1, 40, 1.0f)
                        .ripple(1, 41, 1.0f, 0)
                        .attachments({1})
                        .emitters({{0xFFFF0000, 0}, {0xFFFF0000, 0}})
                        .lights(1),
                    ObjectHeaderBuilder().models(0, {9})},
                   point_emitter_tables());
        call(init_particle_assets);
        // The stubbed result turns on the parts that the spawn would otherwise leave out, such as
        // the shadow and ripple textures checked below.
        log_.actions["obj_init_property_flags"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 0x06); };
        const uint32_t object = spawn_type(0, 0x04); // 3D slot 0 stays empty
        ASSERT_NE(object, 0u);
        const uint32_t emitters = u32(object + obj::emitters);
        // Without a sequence to begin with, the zero checked after the destruction would prove
        // nothing.
        ASSERT_NE(u32(emitters + game::records::particle_emitter::sequence), 0u);
        // The model pointers directly follow the object record.
        const std::vector<uint32_t> models = {u32(object + obj::size), u32(object + obj::size + 4)};
        // Sprites are released from the sprite cache, textures from the texture cache.
        const auto cached_models = [&] {
            return c.kind == 1 ? std::vector<uint32_t>{cached_sprite(1), cached_sprite(2)}
                               : std::vector<uint32_t>{cached_texture(1), cached_texture(2)};
        };
        if (c.kind != 0) {
            EXPECT_EQ(models, cached_models());
            EXPECT_NE(models[0], 0u);
        }
        ASSERT_NE(cached_texture(40), 0u);
        ASSERT_NE(cached_texture(41), 0u);
        log_.calls.clear();
        call(obj_destroy, object, 0);
        EXPECT_EQ(cached_texture(40), 0u); // the shadow's
        EXPECT_EQ(cached_texture(41), 0u); // the ripple's
        const std::vector<uint32_t> released = test_support::first_arguments(log_.named("free_3d_model"));
        if (c.kind == 0) {
            // The attachment's model (made after the object's), then the object's.
            EXPECT_EQ(models[0], 0u);
            // Instances take 32 bytes and are handed out in order, so the object's model is at the
            // start of the area and the attachment's behind it. The release runs the other way
            // round.
            EXPECT_EQ(released, (std::vector<uint32_t>{instance_area + 32, instance_area}));
        } else {
            EXPECT_EQ(cached_models(), (std::vector<uint32_t>{0, 0}));
            // The object's own models are sprites or textures here, so the attachment has the one
            // 3D instance and gets the first place.
            EXPECT_EQ(released, (std::vector<uint32_t>{instance_area}));
        }
        // Each point emitter's sequence was released.
        for (const uint32_t e : {emitters, emitters + 32}) {
            EXPECT_EQ(u32(e + game::records::particle_emitter::sequence), 0u) << e;
        }
        EXPECT_EQ(test_support::first_arguments(log_.named("light_remove")), (std::vector<uint32_t>{light_base}));
        EXPECT_EQ(references(0), 0u);
        EXPECT_EQ(references(1), 0u);
    }
}

// A particle comes from a pool and not from a spawn header. Destroying it must release its sprite,
// clear its kind, return its place to the pool and lower the particle count.
TEST_F(ObjectFreeTest, DestroyingAParticleHandsItToTheParticleCode) {
    start_with({}, point_emitter_tables());
    call(init_particle_assets);
    call(init_particle_buffers, 1, 1, 2, 1, 1);
    const uint32_t p = call<uint32_t>(particle_allocate, 128);
    ASSERT_NE(p, 0u);
    const uint32_t sprite = call<uint32_t>(tex_load_sprite, 3, 0);
    ASSERT_NE(sprite, 0u);
    // The sprite is attached by hand, so the destruction has something to release from the cache.
    recomp::write_u32(rdram(), p + game::records::particle::model, sprite);
    call(add_particle_to_entity_list, p);
    call(obj_destroy, p, 0);
    EXPECT_EQ(cached_sprite(3), 0u);
    EXPECT_EQ(s16(p + game::records::particle::kind), 0);
    EXPECT_EQ(s32(game::data::particles::sprite_pool.in_use), 0);
    EXPECT_EQ(call<int32_t>(particle_count), 0);
}

// The resets must not depend on there being objects to free. Rumble starts again after a demo
// race, and the lead player is swapped back in a two-player adventure.
TEST_F(ObjectFreeTest, FreeingEverythingOnAnEmptyListStillResetsTheState) {
    struct Case {
        uint8_t demo, swap;
        int32_t two_player;
        size_t rumbles, swaps;
    };
    const Case cases[] = {{1, 1, 1, 1, 1}, {0, 1, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.demo);
        start({});
        test_support::RomData(rdram()).u8(lead_racer_swapped, 1).u8(demo_race, c.demo).u8(lead_player_swap, c.swap);
        log_.actions["is_in_two_player_adventure"] = [&c](uint8_t*, recomp_context* ctx) {
            recomp::set_result(ctx, c.two_player);
        };
        // The buffer is a real allocation, since free_all_objects hands it back to the pool. The
        // pointer is then cleared, which lets the second call below pass over it.
        const uint32_t map = call<uint32_t>(mempool_alloc_safe, 64, 0xFFFF);
        recomp::write_u32(rdram(), object_map_buffers, map);
        call(free_all_objects);
        EXPECT_EQ(u8(lead_racer_swapped), 0u);
        EXPECT_EQ(u8(demo_race), 0u);
        // In the second case no swap is made, so the flag keeps its 1.
        EXPECT_EQ(u8(lead_player_swap), c.swaps ? 0u : 1u);
        EXPECT_EQ(log_.named("rumble_init").size(), c.rumbles);
        EXPECT_EQ(log_.named("swap_lead_player").size(), c.swaps);
        EXPECT_EQ(log_.named("timetrial_free_staff_ghost").size(), 1u);
        EXPECT_EQ(u32(object_map_buffers), 0u);
        call(free_all_objects); // nothing freed twice
    }
}

// Since the whole list goes anyway, links are kept: the holder does not queue the object it points
// to. An unlisted object that is merely linked therefore survives.
TEST_F(ObjectFreeTest, FreeingEverythingDestroysEveryListedObjectKeepingLinks) {
    start_with_behaviours({49, 2});
    const uint32_t loose = spawn_type(1, 0);
    const uint32_t holder = spawn_type(0);
    spawn_type(1);
    recomp::write_u32(rdram(), holder + obj::behaviour_data, loose);
    // This one is both listed and queued, yet it must give back its reference only once. Header 1
    // has three objects: this one and the listed one go, and the loose one keeps the count at 1.
    call(free_object, spawn_type(1));
    call(free_all_objects);
    EXPECT_EQ(call<int32_t>(obj_count), 0);
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(references(0), 0u);
    EXPECT_EQ(references(1), 1u); // the loose one, never listed nor queued
}

} // namespace
