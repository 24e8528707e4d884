// Freeing objects: `free_object` only queues an object, a flush takes the queued
// objects out of the list and destroys them with everything they hold, and
// `free_all_objects` destroys a level's objects at once.
//
// An object is queued once however often it is asked for, so a flush destroys it
// once; the pending list grows from the main pool rather than passing its 200
// entries. Releasing an absent resource (a zero pointer or handle) is skipped.
#include <cstdint>

#include "object_internal.h"

using recomp::arg;

namespace {

using namespace game::data;
using namespace game::objects;
namespace attach = game::records::attachment_record;
namespace racer = game::records::racer_data;
namespace weapon = game::records::weapon_data;
namespace shadow = game::records::object_shadow;
namespace water = game::records::object_water_effect;

// Counts the 4-byte entries that the buffer at `pending_frees` can hold. It lives outside the
// game's memory, so it has to change together with that buffer: a value larger than the real
// buffer would let `free_object` write past its end.
uint32_t capacity = pending_free_capacity;

constexpr int32_t behaviour_racer = 1;
// Butterflies (behaviour 61) drop a destroyed target and go home.
constexpr int32_t behaviour_linked_to_racer = 61;
constexpr uint32_t linked_racer_word = game::records::butterfly_data::target;
constexpr uint32_t linked_racer_lost = game::records::butterfly_data::state;
constexpr uint32_t spatial_word_1c = 0x1C;
constexpr uint32_t spatial_word_20 = 0x20;
constexpr uint32_t sound_word = 0x18;
// Behaviours whose sound handle is behaviour data word 0x18.
constexpr int32_t sound_behaviours[] = {12, 50, 51, 53, 54,  56,  70,  72,  80,  81,  84,
                                        85, 86, 96, 97, 101, 102, 103, 104, 113, 115, 119};
constexpr int32_t racer_followers[] = {18, 76, 5};

// Takes a resource's address or handle as `value` and treats zero as nothing to release, which
// lets callers pass a word straight from a record without testing it first.
void call_if(uint8_t* rdram, recomp_context* ctx, recomp_func_ptr func, uint32_t value) {
    if (value != 0) {
        recomp::call(func, rdram, ctx, value);
    }
}

// Behaviour data word at `offset`, 0 when the object has no data.
uint32_t data_word(const uint8_t* rdram, uint32_t object, uint32_t offset) {
    const uint32_t data = word(rdram, object + obj::behaviour_data);
    return data == 0 ? 0 : word(rdram, data + offset);
}

// Attached children are destroyed here directly rather than through the pending list. The walk is
// bounded by both the stored count and `max_attachments`, and empty slots are stepped over. For
// each child the models go first, because their count and kind are read from its header, then the
// header, then the child's own block, which must outlive the read of `header_id`.
void release_attachments(uint8_t* rdram, recomp_context* ctx, uint32_t object) {
    const uint32_t record = word(rdram, object + obj::attachments);
    if (record == 0) {
        return;
    }
    const int32_t count = recomp::read_s32(rdram, record + attach::count);
    for (int32_t i = 0; i < count && i < static_cast<int32_t>(hdr::max_attachments); ++i) {
        const uint32_t child = word(rdram, record + attach::objects + 4 * static_cast<uint32_t>(i));
        if (child == 0) {
            continue;
        }
        const uint32_t header = header_of(rdram, child);
        release_models(rdram, ctx, child, header_u8(rdram, header, hdr::model_count),
                       header_u8(rdram, header, hdr::model_kind), false);
        recomp::call(try_free_object_header, rdram, ctx,
                     static_cast<int32_t>(recomp::read_s16(rdram, child + obj::header_id)));
        recomp::call(mempool_free, rdram, ctx, child);
    }
}

// What each behaviour holds besides the object's own records.
void release_behaviour(uint8_t* rdram, recomp_context* ctx, uint32_t object, int32_t behaviour, bool keep_links) {
    using namespace game::external;
    // This word means different things by behaviour: a record address for some, and for 33, 36, 49
    // and 67 the very thing to release. It may be zero, so a case that reads through it must check
    // first.
    const uint32_t data = word(rdram, object + obj::behaviour_data);
    switch (behaviour) {
    case 1:
    case 85:
        // The dying object may be the target of several others, so the whole list is searched.
        // Clearing the target word keeps them from following an address whose block is about to be
        // freed.
        for (int32_t i = 0; i < list_count(rdram); ++i) {
            const uint32_t other = list_entry(rdram, i);
            if (is_particle(rdram, other) || behaviour_of(rdram, other) != behaviour_linked_to_racer) {
                continue;
            }
            const uint32_t other_data = word(rdram, other + obj::behaviour_data);
            if (other_data != 0 && word(rdram, other_data + linked_racer_word) == object) {
                recomp::write_u32(rdram, other_data + linked_racer_word, 0);
                recomp::write_u8(rdram, other_data + linked_racer_lost,
                                 game::records::butterfly_data::state_seeking_home);
            }
        }
        break;
    case 5:
    case 18:
        // `data_word` gives 0 when there is no behaviour data, so a non-zero `point` also proves
        // that `data` can be read and written inside this branch.
        if (const uint32_t point = data_word(rdram, object, spatial_word_1c); point != 0) {
            recomp::call(audspat_point_stop, rdram, ctx, point);
            recomp::write_u32(rdram, data + spatial_word_1c, 0);
            // Only a rocket's trailing sound is counted in the rockets' budget, under
            // either id (a bubble trap's sound never was).
            if (recomp::read_u8(rdram, data + weapon::kind) <= weapon::kind_rocket) {
                recomp::call(decrease_rocket_sound_timer, rdram, ctx);
            }
        }
        break;
    case 33:
        call_if(rdram, ctx, light_remove, data);
        break;
    case 36:
    case 67:
        call_if(rdram, ctx, mempool_free, data);
        break;
    case 43:
        recomp::call(lensflare_remove, rdram, ctx, object);
        break;
    case 44:
        recomp::call(lensflare_override_remove, rdram, ctx, object);
        break;
    case 49:
        // A flush passes false, so the linked object is queued and destroyed later in that same
        // flush. `free_all_objects` passes true, because its own walk destroys the listed objects
        // and the link could lead to one already gone.
        if (!keep_links) {
            call_if(rdram, ctx, free_object, data);
        }
        break;
    case 59:
        recomp::call(wavegen_destroy, rdram, ctx, object);
        break;
    case 83: {
        const uint32_t count = recomp::read_u8(rdram, behaviour83_count);
        for (uint32_t i = 0; i < count && i < behaviour83_capacity; ++i) {
            if (word(rdram, behaviour83_objects + 4 * i) != object) {
                continue;
            }
            // Closes the gap by moving later entries down one place, keeping their order. With
            // three entries A, B, C and A dying, the slots become B, C, C and the count drops to
            // 2, so the stale last slot is no longer counted.
            for (uint32_t j = i; j + 1 < count && j + 1 < behaviour83_capacity; ++j) {
                recomp::write_u32(rdram, behaviour83_objects + 4 * j, word(rdram, behaviour83_objects + 4 * (j + 1)));
            }
            recomp::write_u8(rdram, behaviour83_count, static_cast<uint8_t>(count - 1));
            break;
        }
        break;
    }
    case 96:
    case 97:
    case 101:
    case 102:
        call_if(rdram, ctx, audspat_point_stop, data_word(rdram, object, spatial_word_20));
        break;
    case 116:
        call_if(rdram, ctx, audspat_point_stop, data_word(rdram, object, spatial_word_1c));
        break;
    default:
        break;
    }
    // Runs after the switch, so a behaviour can be handled in both places: 96, 97, 101 and 102
    // stop a point sound above and a second handle here. Behaviours whose case frees the data
    // block, 36 and 67, must stay out of the table, or this would read from freed memory.
    for (const int32_t b : sound_behaviours) {
        if (b == behaviour) {
            call_if(rdram, ctx, sndp_stop, data_word(rdram, object, sound_word));
        }
    }
}

// A racer's sounds, the particles it owns and the objects that follow it.
void release_racer(uint8_t* rdram, recomp_context* ctx, uint32_t object) {
    using namespace game::external;
    // Each handle is fetched through `data_word`, so a racer without behaviour data yields zeros
    // and these stops are all skipped.
    for (const uint32_t sound :
         {racer::surface_sound, racer::skid_sound, racer::skid_sound_2, racer::extra_sound, racer::squash_sound}) {
        call_if(rdram, ctx, sndp_stop, data_word(rdram, object, sound));
    }
    call_if(rdram, ctx, audspat_point_stop, data_word(rdram, object, racer::voice_point));
    call_if(rdram, ctx, audspat_point_stop, data_word(rdram, object, racer::shield_sound));
    call_if(rdram, ctx, sndp_stop, data_word(rdram, object, racer::magnet_sound));
    recomp::call(racer_sound_free, rdram, ctx, object);
    // Particles spawned by this racer stay alive but lose their reference to it, since its block
    // is about to be freed. Other entries are picked by behaviour number and go to `free_object`,
    // which appends to the pending list and does not itself take anything out of the list being
    // walked.
    for (int32_t i = 0; i < list_count(rdram); ++i) {
        const uint32_t other = list_entry(rdram, i);
        if (is_particle(rdram, other)) {
            if (word(rdram, other + obj::spawn_entry) == object) {
                recomp::write_u32(rdram, other + obj::spawn_entry, 0);
            }
            continue;
        }
        for (const int32_t b : racer_followers) {
            if (behaviour_of(rdram, other) == b) {
                recomp::call(free_object, rdram, ctx, other);
            }
        }
    }
}

} // namespace

uint32_t& game::objects::pending_capacity() { return capacity; }

// (object): queues the object (or particle) for the next flush.
RECOMP_FUNC void free_object(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("free_object", game::vram::free_object);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    // Sets the top bit of the 16-bit type and then sign-extends it, so type 5 becomes 0x8005 and
    // is passed as -32763. The call comes before the duplicate check and is therefore repeated for
    // an object that is already queued.
    const auto code = static_cast<int16_t>(recomp::read_u16(rdram, object + obj::object_type) | 0x8000);
    recomp::call(func_800245B4, rdram, ctx, static_cast<int32_t>(code));
    const uint32_t count = recomp::read_u32(rdram, pending_free_count);
    uint32_t pending = word(rdram, pending_frees);
    for (uint32_t i = 0; i < count; ++i) {
        if (word(rdram, pending + 4 * i) == object) {
            return;
        }
    }
    // Doubles the buffer: 8 bytes per old entry is room for twice as many 4-byte ones, so 200
    // entries lead to 1600 bytes and a capacity of 400. The old entries are copied before their
    // buffer is freed, and `pending` must be switched to the new one because the append below
    // writes through it.
    if (count >= capacity) {
        const uint32_t grown = recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx,
                                                      static_cast<int32_t>(8 * capacity), object_buffer_colour_tag);
        for (uint32_t i = 0; i < count; ++i) {
            recomp::write_u32(rdram, grown + 4 * i, word(rdram, pending + 4 * i));
        }
        recomp::call(mempool_free, rdram, ctx, pending);
        recomp::write_u32(rdram, pending_frees, grown);
        pending = grown;
        capacity *= 2;
    }
    recomp::write_u32(rdram, pending + 4 * count, object);
    recomp::write_u32(rdram, pending_free_count, count + 1);
}

// Destroys every queued object in queue order, and those the destructions queue.
RECOMP_FUNC void gParticlePtrList_flush(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("gParticlePtrList_flush", game::vram::gParticlePtrList_flush);
    recomp::write_s32(rdram, flush_word, 0);
    // Destroying an object can queue more, and queueing can move the buffer, so both the count and
    // the buffer address are read again on each pass. Entries already handled stay in place until
    // the end, which lets the duplicate check in `free_object` still find them.
    for (uint32_t i = 0; i < recomp::read_u32(rdram, pending_free_count); ++i) {
        const uint32_t object = word(rdram, word(rdram, pending_frees) + 4 * i);
        // An object that is not in the list gives a negative index and is only destroyed. Removal
        // comes first so that the list scans made during destruction do not meet the dying object.
        if (const int32_t index = list_index_of(rdram, object); index >= 0) {
            remove_list_entry(rdram, index);
        }
        recomp::call(obj_destroy, rdram, ctx, object, 0);
    }
    recomp::write_u32(rdram, pending_free_count, 0);
}

// (object, keep_links): releases an object or particle and frees its block.
RECOMP_FUNC void obj_destroy(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_destroy", game::vram::obj_destroy);
    using namespace game::external;
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const bool keep_links = arg<int32_t>(ctx, 1) != 0;
    // Particles take a separate path and return early: none of the header, model or behaviour
    // steps below apply to them, and the particle count is kept in step here.
    if (is_particle(rdram, object)) {
        recomp::call(::particle_deallocate, rdram, ctx, object);
        recomp::write_s32(rdram, particle_count_word, recomp::read_s32(rdram, particle_count_word) - 1);
        return;
    }
    // The light, model and emitter counts below are all read through this header, so it must not
    // be released until they have been used.
    const uint32_t header = header_of(rdram, object);
    release_attachments(rdram, ctx, object);
    if (const uint32_t lights = word(rdram, object + obj::lights); lights != 0) {
        for (uint32_t i = 0; i < header_u8(rdram, header, hdr::light_count); ++i) {
            call_if(rdram, ctx, light_remove, word(rdram, lights + 4 * i));
        }
    }
    const int32_t behaviour = behaviour_of(rdram, object);
    release_behaviour(rdram, ctx, object, behaviour, keep_links);
    if (behaviour == behaviour_racer) {
        release_racer(rdram, ctx, object);
    }
    if (const uint32_t record = word(rdram, object + obj::shadow); record != 0) {
        call_if(rdram, ctx, ::tex_free, word(rdram, record + shadow::texture));
    }
    if (const uint32_t record = word(rdram, object + obj::water_effect); record != 0) {
        call_if(rdram, ctx, ::tex_free, word(rdram, record + water::texture));
    }
    release_models(rdram, ctx, object, header_u8(rdram, header, hdr::model_count),
                   header_u8(rdram, header, hdr::model_kind), true);
    if (const uint32_t emitters = word(rdram, object + obj::emitters); emitters != 0) {
        for (uint32_t i = 0; i < header_u8(rdram, header, hdr::emitter_count); ++i) {
            recomp::call(::emitter_cleanup, rdram, ctx, emitters + game::records::object_emitter::size * i);
        }
    }
    // The header is released after its last use, and the object's block goes last because
    // `header_id` is still read from it here.
    recomp::call(try_free_object_header, rdram, ctx,
                 static_cast<int32_t>(recomp::read_s16(rdram, object + obj::header_id)));
    recomp::call(mempool_free, rdram, ctx, object);
}

// Destroys every listed object and empties the object system and the map buffers.
RECOMP_FUNC void free_all_objects(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("free_all_objects", game::vram::free_all_objects);
    using namespace game::external;
    recomp::call(timetrial_free_staff_ghost, rdram, ctx);
    recomp::write_u8(rdram, lead_racer_swapped, 0);
    if (recomp::read_u8(rdram, demo_race) != 0) {
        recomp::call(rumble_init, rdram, ctx, 1);
    }
    recomp::write_u8(rdram, demo_race, 0);
    // The flag is cleared only when the swap is really made; outside a two-player adventure it
    // stays set.
    if (recomp::read_u8(rdram, lead_player_swap) != 0 &&
        recomp::call<int32_t>(is_in_two_player_adventure, rdram, ctx) != 0) {
        recomp::write_u8(rdram, lead_player_swap, 0);
        recomp::call(swap_lead_player, rdram, ctx);
    }
    // Flushing first takes queued objects out of the list, so the walk below cannot destroy them a
    // second time. The count is read afterwards because the flush may shorten the list.
    recomp::call(gParticlePtrList_flush, rdram, ctx);
    const int32_t count = list_count(rdram);
    for (int32_t i = 0; i < count; ++i) {
        recomp::call(obj_destroy, rdram, ctx, list_entry(rdram, i), 1);
    }
    // Objects queued during the walk, such as a racer's followers, came from the same list and are
    // destroyed by the walk itself. Their queue entries are dropped, since a later flush would
    // destroy them again.
    recomp::write_s32(rdram, pending_free_count, 0);
    recomp::write_s32(rdram, object_count, 0);
    recomp::write_s32(rdram, first_object_index, 0);
    recomp::call(clear_object_pointers, rdram, ctx);
    // The buffers are forgotten once freed, so a second call frees nothing twice.
    for (uint32_t slot = 0; slot < 2; ++slot) {
        const uint32_t buffer = object_map_buffers + 4 * slot;
        call_if(rdram, ctx, mempool_free, word(rdram, buffer));
        recomp::write_u32(rdram, buffer, 0);
    }
}
