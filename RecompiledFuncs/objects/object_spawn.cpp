// Spawning objects: an object is built in the 2048-byte scratch buffer from its
// spawn entry and header (models, behaviour data, optional records), copied into one
// block of the object pool, initialised by its behaviour and optionally listed;
// attachments hang from an object's attach points as child objects of their own.
//
// Refusals beyond the pools running out: a spawn whose records would pass the end
// of the scratch buffer, and a listed spawn while the object list is full (with a
// message). When an attachment fails after the behaviour's initialiser has run, the
// object is released the way a destruction releases it, so nothing the initialiser
// registered (a wave generator, a lens flare, a slot of the object table) keeps it.
#include <cstdint>
#include <cstdio>

#include "object_internal.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::data;
using namespace game::objects;
namespace shading = game::records::object_shading;
namespace shadow = game::records::object_shadow;
namespace water = game::records::object_water_effect;
namespace interaction = game::records::object_interaction;
namespace collision = game::records::object_collision;
namespace attach = game::records::attachment_record;
namespace settings = game::records::settings;

// Spawn flags.
constexpr uint32_t spawn_listed = 0x01;
// The type number is used directly as a header id, so object_type_table is not consulted and the
// model variants chosen by type in model_range do not apply.
constexpr uint32_t spawn_type_is_header = 0x02;
// This flag and the next one act on 3D models alone. The skipped slot stays 0, which the release
// code passes over.
constexpr uint32_t spawn_skip_slot_0 = 0x04;
constexpr uint32_t spawn_skip_slot_1 = 0x08;
// Narrows the initial range to slot 0. A behaviour or type variant in model_range may still
// replace that range afterwards.
constexpr uint32_t spawn_first_model_only = 0x10;

// Optional-record flags.
constexpr uint32_t record_shading = 0x01;
// These bits are tested against the low byte of what obj_init_property_flags returns, so one
// behaviour number decides which records an object carries.
constexpr uint32_t record_shadow = 0x02;
constexpr uint32_t record_water = 0x04;
constexpr uint32_t record_interaction = 0x10;
constexpr uint32_t record_collision = 0x20;

// Bytes that must be free before init_object_shading runs. The same constants are its return
// values, so the space checked and the space consumed agree for each model kind.
constexpr uint32_t shading_reserved_3d = 52;
constexpr uint32_t shading_reserved_billboard = 12;
constexpr uint32_t shading_reserved_none = 4;
constexpr uint32_t model_shaded = 0x40; // ObjectModel field

// An object with this behaviour is not spawned while bit 0 of the settings' events word is set.
constexpr int32_t behaviour_no_event = 99;
constexpr int32_t behaviour_model_anim = 62;
constexpr int32_t behaviour_adventure_swap = 77;
constexpr int32_t behaviour_character = 86;
constexpr int32_t behaviour_trophy = 91;
constexpr int32_t behaviour_counter = 95;
constexpr int32_t behaviour_boss_results = 100;
// The two type numbers are compared only for spawns without spawn_type_is_header, because with
// that flag the number is a header id.
constexpr int32_t type_adventure_swap = 203;
constexpr int32_t type_five_models = 25;

// The three readers give 0 for a null settings record, so the variant code sees no trophies, no
// events and world 0 without testing the pointer itself.
uint32_t settings_u8(const uint8_t* rdram, uint32_t record, uint32_t field) {
    return record == 0 ? 0 : recomp::read_u8(rdram, record + field);
}
uint32_t settings_u16(const uint8_t* rdram, uint32_t record, uint32_t field) {
    return record == 0 ? 0 : recomp::read_u16(rdram, record + field);
}
uint32_t settings_u32(const uint8_t* rdram, uint32_t record, uint32_t field) {
    return record == 0 ? 0 : recomp::read_u32(rdram, record + field);
}

// The header's model list entries [from, from + count) replace those from 0.
void swap_models(uint8_t* rdram, uint32_t header, uint32_t from, uint32_t count) {
    // The source entries keep their values, so repeating the swap on a header that stays loaded
    // gives the same list again. Callers pass from equal to count (1 and 1, 5 and 5), so source
    // and destination do not overlap.
    const uint32_t models = word(rdram, header + hdr::model_list);
    for (uint32_t i = 0; i < count; ++i) {
        recomp::write_u32(rdram, models + 4 * i, word(rdram, models + 4 * (from + i)));
    }
}

// Frees the ground textures of a spawn that failed before its object had a block. The two globals
// hold what the shadow and water initialisers loaded, or 0. They keep their values here, and
// spawn_object zeroes them before the next layout.
void release_scratch_textures(uint8_t* rdram, recomp_context* ctx) {
    for (const uint32_t global : {spawn_shadow_texture, spawn_ripple_texture}) {
        if (const uint32_t texture = word(rdram, global); texture != 0) {
            recomp::call(tex_free, rdram, ctx, texture);
        }
    }
}

// Releases attachment objects: their models (sprites for any non-zero kind), their
// headers and blocks.
void release_attachment(uint8_t* rdram, recomp_context* ctx, uint32_t attachment) {
    const uint32_t header = header_of(rdram, attachment);
    // The false argument matches how obj_spawn_attachment loads: each model that is not 3D comes
    // from tex_load_sprite there, so it must go back through sprite_free and not tex_free.
    release_models(rdram, ctx, attachment, header_u8(rdram, header, hdr::model_count),
                   header_u8(rdram, header, hdr::model_kind), false);
    recomp::call(try_free_object_header, rdram, ctx,
                 static_cast<int32_t>(recomp::read_s16(rdram, attachment + obj::header_id)));
    // The block goes last because the header id and the model slots are read out of it.
    recomp::call(mempool_free, rdram, ctx, attachment);
}

// The texture of a shadow or ripple, loaded when the header's kind asks for one.
struct GroundTexture {
    // A texture of 0 has two meanings, told apart by failed: the header asked for none, which is
    // fine, or the load returned 0, which makes the spawn fail.
    uint32_t texture = 0;
    bool failed = false;
};
// The kind and id parameters are offsets of header fields, not values, so one function serves both
// the shadow and the ripple.
GroundTexture ground_texture(uint8_t* rdram, recomp_context* ctx, uint32_t header, uint32_t kind, uint32_t id) {
    if (recomp::read_s16(rdram, header + kind) == 0) {
        return {};
    }
    const uint32_t texture =
        recomp::call<uint32_t>(load_texture, rdram, ctx, static_cast<int32_t>(recomp::read_s16(rdram, header + id)));
    return {texture, texture == 0};
}

// A half-open range of model slots: {2, 3} loads slot 2 alone. The end also bounds the release of
// a failed spawn.
struct ModelRange {
    uint32_t start = 0;
    uint32_t end = 0;
};

// The slots to load, with the behaviours' variants (which may edit the shared header).
ModelRange model_range(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t header, int32_t type,
                       uint32_t flags, uint32_t settings_record) {
    // The starting range covers each slot of the header, or just slot 0 when the flag asks for it.
    // The behaviour cases adjust it first and the type cases after them, so a matching type has
    // the last word.
    ModelRange range{0, (flags & spawn_first_model_only) != 0 ? 1u : header_u8(rdram, header, hdr::model_count)};
    // Reduces the header to one model, taken from list entry 1 in adventure two and from entry 0
    // otherwise. The count is written to the shared header, so code that reads model_count later,
    // such as the data layout in spawn_object, sees 1. Running it twice, once for the behaviour
    // and once for the type, leaves the same result.
    const auto adventure_swap = [&] {
        range.end = 1;
        if (recomp::call<int32_t>(is_in_adventure_two, rdram, ctx) != 0) {
            swap_models(rdram, header, 1, 1);
        }
        recomp::write_u8(rdram, header + hdr::model_count, 1);
    };
    // Loads one slot and records its number in the object. The model keeps its own slot position,
    // so the lower slots stay 0 and the slot table still has room for the header's full count.
    const auto single = [&](uint32_t slot) {
        range = {slot, slot + 1};
        recomp::write_u8(rdram, object + obj::model_index, static_cast<uint8_t>(slot));
    };
    const uint32_t trophies = settings_u16(rdram, settings_record, settings::trophies);
    switch (static_cast<int32_t>(header_u8(rdram, header, hdr::behaviour))) {
    case behaviour_model_anim:
        // Moves the model animation range before the models load. The setting outlives this
        // function, so spawn_object puts it back to 0 both when it succeeds and when it fails
        // after this point.
        recomp::call(model_anim_offset, rdram, ctx, 7);
        break;
    case behaviour_adventure_swap:
        adventure_swap();
        break;
    case behaviour_character:
        single(recomp::call<uint32_t>(get_character_id_from_slot, rdram, ctx, 0));
        break;
    case behaviour_trophy: {
        // Each world owns two bits of the trophies, with world 1 lowest. World 3 gives shift 4, so
        // trophies of 0x0020 yield k = 2 and slot 1. World 0, also the result of a null settings
        // record, wraps to shift 30, which is above the 16 bits read, so k is 0.
        const uint32_t shift = (2 * settings_u8(rdram, settings_record, settings::world) - 2) & 31;
        const uint32_t k = (trophies >> shift) & 3;
        if (k != 0) {
            single(k - 1);
        } else {
            // With k at 0 the range set up at the top stands, and model_index keeps the 0 of the
            // cleared buffer.
            range.start = 0;
        }
        break;
    }
    case behaviour_counter:
        single(settings_u8(rdram, settings_record, settings::counter_b));
        break;
    case behaviour_boss_results: {
        uint32_t m = 0;
        for (uint32_t field = 0; field < 4; ++field) {
            // Counts how many of the four lowest two-bit fields hold 3. Trophies of 0x00CF split
            // into 3, 3, 0, 3 from the bottom, so m is 3 and slot 3 is loaded.
            m += ((trophies >> (2 * field)) & 3) == 3 ? 1 : 0;
        }
        single(m);
        break;
    }
    default:
        break;
    }
    if ((flags & spawn_type_is_header) == 0) {
        if (type == type_adventure_swap) {
            adventure_swap();
        } else if (type == type_five_models) {
            // Entries 0 to 4 are loaded. In adventure two, entries 5 to 9 are first copied over
            // them, so the list must hold ten entries for this type.
            range = {0, 5};
            if (recomp::call<int32_t>(is_in_adventure_two, rdram, ctx) != 0) {
                swap_models(rdram, header, 5, 5);
            }
            recomp::write_u8(rdram, header + hdr::model_count, 5);
        }
    }
    return range;
}

// Loads slots [start, end); false when any load failed (the rest still load).
bool load_models(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t header, ModelRange range,
                 uint32_t flags, uint32_t property_flags) {
    // The kind picks the loader, and the release must mirror it: object_model_init with
    // free_3d_model, load_texture with tex_free, tex_load_sprite with sprite_free.
    const uint32_t kind = header_u8(rdram, header, hdr::model_kind);
    const uint32_t list = word(rdram, header + hdr::model_list);
    const uint32_t slots = word(rdram, object + obj::models);
    bool loaded = true;
    for (uint32_t i = range.start; i < range.end; ++i) {
        if (kind == hdr::kind_3d &&
            ((i == 0 && (flags & spawn_skip_slot_0) != 0) || (i == 1 && (flags & spawn_skip_slot_1) != 0))) {
            // Skipping is not a failure: loaded is left alone and the slot keeps the 0 written
            // when the scratch buffer was cleared.
            continue;
        }
        const uint32_t id = word(rdram, list + 4 * i);
        uint32_t model = 0;
        if (kind == hdr::kind_3d) {
            model = recomp::call<uint32_t>(object_model_init, rdram, ctx, id, property_flags);
        } else if (kind == hdr::kind_textures) {
            model = recomp::call<uint32_t>(load_texture, rdram, ctx, id);
        } else {
            model = recomp::call<uint32_t>(tex_load_sprite, rdram, ctx, id, spawn_sprite_flags);
        }
        // The result is stored even when it is 0, and the loop goes on after a failure. Each slot
        // then holds a model or 0, which lets one release pass over the slots clean up a partial
        // load.
        recomp::write_u32(rdram, slots + 4 * i, model);
        loaded = loaded && model != 0;
    }
    return loaded;
}

// Rebases the optional-record pointers from the scratch object onto its block.
void rebase(uint8_t* rdram, uint32_t object, uint32_t scratch, uint32_t header) {
    // The last two places are spare for the emitter and light pointers, which join only when the
    // header has such entries. Without them n stays 7 and the zeros are not visited.
    uint32_t fields[] = {obj::water_effect,
                         obj::shadow,
                         obj::shading,
                         obj::behaviour_data,
                         obj::interaction,
                         obj::collision,
                         obj::attachments,
                         0,
                         0};
    uint32_t n = 7;
    if (header_u8(rdram, header, hdr::emitter_count) != 0) {
        fields[n++] = obj::emitters;
    }
    if (header_u8(rdram, header, hdr::light_count) != 0) {
        fields[n++] = obj::lights;
    }
    for (uint32_t i = 0; i < n; ++i) {
        // A pointer of 0 means the object has no such record and must stay 0. Otherwise the offset
        // is kept: with scratch at 0x80200000 and the block at 0x80300000, a pointer of 0x80200090
        // becomes 0x80300090.
        if (const uint32_t pointer = word(rdram, object + fields[i]); pointer != 0) {
            recomp::write_u32(rdram, object + fields[i], pointer - scratch + object);
        }
    }
    // The slot table directly follows the fixed part of the object, so its address is computed
    // from the block and needs no rebasing.
    recomp::write_u32(rdram, object + obj::models, object + obj::size);
}

// Places the optional records after the behaviour data, in their order, each
// checked against the end of the scratch buffer before it is written. Returns where
// the last ends, or 0 when a record failed or would not fit.
uint32_t lay_out_records(uint8_t* rdram, recomp_context* ctx, uint32_t scratch, uint32_t header,
                         uint32_t property_flags, uint64_t at) {
    // The end and the running position are 64 bits wide, so adding a large size cannot wrap round
    // and pass the check.
    const uint64_t scratch_end = uint64_t{scratch} + spawn_scratch_size;
    const auto fits = [&](uint64_t size) {
        if (at + size > scratch_end) {
            std::fprintf(stderr, "[Objects] object of header %d needs more than the spawn buffer\n",
                         recomp::read_s16(rdram, scratch + obj::header_id));
            return false;
        }
        return true;
    };
    // The behaviour data has its size added to the position before this call, so a check with size
    // 0 tests whether that data alone already passes the end.
    if (!fits(0)) {
        return 0;
    }
    // One optional record: the property flag that asks for it, the bytes that must be free, and
    // the initialiser that fills it in and returns the bytes it used.
    struct Record {
        uint32_t flag;
        uint32_t reserved;
        recomp_func_ptr init;
    };
    const uint32_t kind = header_u8(rdram, header, hdr::model_kind);
    const uint32_t shading_reserved = kind == hdr::kind_3d          ? shading_reserved_3d
                                      : kind == hdr::kind_billboard ? shading_reserved_billboard
                                                                    : shading_reserved_none;
    const Record records[] = {{record_shading, shading_reserved, init_object_shading},
                              {record_shadow, shadow::size, init_object_shadow},
                              {record_water, water::size, init_object_water_effect},
                              {record_interaction, interaction::size, init_object_interaction_data},
                              {record_collision, collision::size, obj_init_collision}};
    // The array order is the memory order of the records. Each one starts where the previous one
    // stopped, and a record whose flag is clear takes no space.
    for (const Record& r : records) {
        if ((property_flags & r.flag) == 0) {
            continue;
        }
        if (!fits(r.reserved)) {
            return 0;
        }
        const uint32_t used = recomp::call<uint32_t>(r.init, rdram, ctx, scratch, static_cast<uint32_t>(at));
        // An initialiser reports failure by returning 0. One that needs no record must therefore
        // still claim some bytes, as init_object_shading does with 4.
        if (used == 0) {
            return 0;
        }
        at += used;
    }
    const uint32_t attachments = header_u8(rdram, header, hdr::attachment_count);
    // A count above the maximum is treated as no attachments. spawn_object repeats the same test
    // before it calls obj_init_attachpoint, and the two must agree, since that function writes
    // through the pointer stored here.
    if (attachments >= 1 && attachments <= hdr::max_attachments) {
        if (!fits(attach::size)) {
            return 0;
        }
        // Space is reserved here but the children are not spawned until the object has its block
        // and its initialiser has run.
        recomp::write_u32(rdram, scratch + obj::attachments, static_cast<uint32_t>(at));
        at += attach::size;
    }
    if (const uint32_t emitters = header_u8(rdram, header, hdr::emitter_count); emitters != 0) {
        if (!fits(uint64_t{game::records::object_emitter::size} * emitters)) {
            return 0;
        }
        // obj_init_emitter returns the record size times the same header count, so the position
        // advances by exactly the amount just checked.
        at += recomp::call<uint32_t>(obj_init_emitter, rdram, ctx, scratch, static_cast<uint32_t>(at));
    }
    if (const uint32_t lights = header_u8(rdram, header, hdr::light_count); lights != 0) {
        if (!fits(4 * uint64_t{lights})) {
            return 0;
        }
        // One word per light is set aside and left at 0. light_setup_light_sources fills the words
        // once the object has its final address.
        recomp::write_u32(rdram, scratch + obj::lights, static_cast<uint32_t>(at));
        at += 4 * lights;
    }
    return static_cast<uint32_t>(at);
}

// Undoes a spawn whose attachments failed after the behaviour initialiser ran: the
// object leaves the list and the slot table, and is released as a destruction
// releases it (its attachment record, already released, cleared first).
void release_after_init(uint8_t* rdram, recomp_context* ctx, uint32_t object) {
    // The record pointer must not be null. That holds because the caller gets here only after
    // obj_init_attachpoint has worked on the record.
    const uint32_t record = word(rdram, object + obj::attachments);
    recomp::write_s32(rdram, record + attach::count, 0);
    // obj_destroy must find neither children nor a record, because obj_init_attachpoint has
    // already released the children that did spawn.
    recomp::write_u32(rdram, object + obj::attachments, 0);
    if (const int32_t index = list_index_of(rdram, object); index >= 0) {
        remove_list_entry(rdram, index);
    }
    // The whole table is searched, without stopping at the first match, so an object entered in
    // several slots leaves no stale address behind.
    for (uint32_t i = 0; i < object_slot_count; ++i) {
        if (word(rdram, object_slots + 4 * i) == object) {
            recomp::write_u32(rdram, object_slots + 4 * i, 0);
        }
    }
    recomp::call(obj_destroy, rdram, ctx, object, 0);
}

} // namespace

// Frees the models in slots 0 to count - 1 and passes over empty ones, which covers skipped slots,
// failed loads and slots below a variant's range. The slots are not cleared, so the object must be
// discarded afterwards. The last parameter says whether kind_textures models came from
// load_texture, as in a full spawn, or from tex_load_sprite, as in an attachment.
void game::objects::release_models(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t count, uint32_t kind,
                                   bool textures_by_kind) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t model = model_slot(rdram, object, i);
        if (model == 0) {
            continue;
        }
        if (kind == hdr::kind_3d) {
            recomp::call(free_3d_model, rdram, ctx, model);
        } else if (kind == hdr::kind_textures && textures_by_kind) {
            recomp::call(tex_free, rdram, ctx, model);
        } else {
            recomp::call(sprite_free, rdram, ctx, model);
        }
    }
}

// (entry, flags) -> the new object, or 0.
RECOMP_FUNC void spawn_object(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("spawn_object", game::vram::spawn_object);
    const uint32_t entry = arg<uint32_t>(ctx, 0);
    const uint32_t flags = arg<uint32_t>(ctx, 1);
    const uint32_t settings_record = recomp::call<uint32_t>(get_settings, rdram, ctx);
    // The type is wider than a byte: the low part is one byte of the entry, and a bit kept in the
    // length byte is moved up one place and joined to it.
    const int32_t type = static_cast<int32_t>(
        recomp::read_u8(rdram, entry + entry_fields::type_low) |
        ((recomp::read_u8(rdram, entry + entry_fields::type_length) & entry_fields::type_high_bit) << 1));
    recomp::call(update_object_stack_trace, rdram, ctx, 0, type);
    // The list is tested before anything is loaded, so this refusal has nothing to release.
    if ((flags & spawn_listed) != 0 && list_count(rdram) >= static_cast<int32_t>(object_list_capacity)) {
        std::fprintf(stderr, "[Objects] object list full: object of type %d not spawned\n", type);
        recomp::call(update_object_stack_trace, rdram, ctx, 0, -1);
        set_result(ctx, uint32_t{0});
        return;
    }

    // The table holds one signed 16-bit header id per type, hence the step of 2 bytes.
    int32_t id = (flags & spawn_type_is_header) != 0
                     ? type
                     : recomp::read_s16(rdram, word(rdram, object_type_table) + 2 * static_cast<uint32_t>(type));
    // An id outside the header table falls back to header 0 and the spawn goes on. The corrected
    // id is the one stored in the object and used to release the header.
    if (id < 0 || id >= header_total(rdram)) {
        id = 0;
    }
    const uint32_t scratch = word(rdram, spawn_scratch);
    // Later steps rely on the zeros: an empty model slot is skipped on release, a null record
    // pointer is skipped by rebase, and fields the initialisers do not write start at 0.
    for (uint32_t i = 0; i < spawn_scratch_size; i += 4) {
        recomp::write_u32(rdram, scratch + i, 0);
    }
    uint16_t object_flags = obj::flag_spawned;
    const uint32_t header = recomp::call<uint32_t>(load_object_header, rdram, ctx, id);
    if (header == 0) {
        set_result(ctx, uint32_t{0});
        return;
    }
    recomp::write_u32(rdram, scratch + obj::header, header);
    if ((recomp::read_u16(rdram, header + hdr::flags) & hdr::flag_bit7) != 0) {
        object_flags |= obj::flag_header_bit7;
    }
    recomp::write_u16(rdram, scratch + obj::flags, object_flags);
    const int32_t behaviour = static_cast<int32_t>(header_u8(rdram, header, hdr::behaviour));
    // The behaviour is known only once the header is loaded, so this refusal has to give the
    // header back. A null settings record reads as no events and lets the object spawn.
    if (behaviour == behaviour_no_event && (settings_u32(rdram, settings_record, settings::events) & 1) != 0) {
        recomp::call(try_free_object_header, rdram, ctx, id);
        recomp::call(update_object_stack_trace, rdram, ctx, 0, -1);
        set_result(ctx, uint32_t{0});
        return;
    }

    const float x = recomp::read_s16(rdram, entry + entry_fields::x);
    const float y = recomp::read_s16(rdram, entry + entry_fields::y);
    const float z = recomp::read_s16(rdram, entry + entry_fields::z);
    recomp::write_f32(rdram, scratch + obj::x_position, x);
    recomp::write_f32(rdram, scratch + obj::y_position, y);
    recomp::write_f32(rdram, scratch + obj::z_position, z);
    recomp::write_s16(
        rdram, scratch + obj::segment_index,
        static_cast<int16_t>(recomp::call<int32_t>(get_level_segment_index_from_position, rdram, ctx, x, y, z)));
    recomp::write_s16(rdram, scratch + obj::header_id, static_cast<int16_t>(id));
    recomp::write_u32(rdram, scratch + obj::spawn_entry, entry);
    recomp::write_s16(rdram, scratch + obj::object_type, static_cast<int16_t>(type));
    recomp::call(func_800245B4, rdram, ctx, type);

    const float scale = recomp::read_f32(rdram, header + hdr::scale);
    recomp::write_f32(rdram, scratch + obj::scale, scale);
    recomp::write_u8(rdram, scratch + obj::opacity, 255);
    // The header's size is in unscaled units: a size of 50 at scale 0.5 gives a radius of 25.
    recomp::write_f32(rdram, scratch + obj::draw_radius,
                      static_cast<float>(recomp::read_s16(rdram, header + hdr::object_size)) * scale);
    // The masked flags are used twice, as an argument when 3D models load and as the choice of
    // optional records.
    const uint32_t property_flags =
        recomp::call<uint32_t>(obj_init_property_flags, rdram, ctx, behaviour) & 0xFF;
    // The counter lives in the shared header, not in the object. It is one byte, so it goes from
    // 255 back to 0.
    recomp::write_u8(rdram, header + hdr::spawn_counter,
                     static_cast<uint8_t>(header_u8(rdram, header, hdr::spawn_counter) + 1));
    // This must be set before load_models, which writes the loaded models through this pointer. It
    // refers to the scratch buffer until rebase replaces it.
    recomp::write_u32(rdram, scratch + obj::models, scratch + obj::size);

    const ModelRange range = model_range(rdram, ctx, scratch, header, type, flags, settings_record);
    const uint32_t kind = header_u8(rdram, header, hdr::model_kind);
    // Undoes a spawn that still exists only in the scratch buffer. The release counts from slot 0
    // up to range.end; slots below range.start were not loaded and hold 0. Ground textures are not
    // covered, so the callers after the layout step free those first.
    const auto release_spawn = [&] {
        // A variant may have moved the model animation range; the next loads need it at 0.
        recomp::call(model_anim_offset, rdram, ctx, 0);
        recomp::call(objFreeAssets, rdram, ctx, scratch, range.end, kind);
        recomp::call(try_free_object_header, rdram, ctx, id);
        set_result(ctx, uint32_t{0});
    };
    if (!load_models(rdram, ctx, scratch, header, range, flags, property_flags)) {
        release_spawn();
        return;
    }

    // The behaviour data, then the optional records.
    const uint32_t data_start = scratch + obj::size + 4 * header_u8(rdram, header, hdr::model_count);
    const uint32_t data_size =
        recomp::call<uint32_t>(get_object_property_size, rdram, ctx, scratch, data_start);
    // Both globals are cleared first because they still hold the textures of an earlier spawn,
    // which belong to that object. Without this, a failure in the layout could free textures in
    // use.
    recomp::write_u32(rdram, spawn_shadow_texture, 0);
    recomp::write_u32(rdram, spawn_ripple_texture, 0);
    const uint32_t end = lay_out_records(rdram, ctx, scratch, header, property_flags, uint64_t{data_start} + data_size);
    if (end == 0) {
        // A shadow texture may already be loaded when a later record fails, for example when the
        // ripple texture does not load or the lights do not fit.
        release_scratch_textures(rdram, ctx);
        release_spawn();
        return;
    }
    const uint32_t size = end - scratch;
    // The block is sized from the finished layout, so each object takes only what its own models
    // and records need.
    const uint32_t object = recomp::call<uint32_t>(mempool_alloc_pool, rdram, ctx, word(rdram, object_pool), size);
    if (object == 0) {
        release_scratch_textures(rdram, ctx);
        release_spawn();
        return;
    }
    // Rounds up to a multiple of 16, so a size of 500 copies 512 bytes. The source stays inside
    // the buffer, whose own size of 2048 is such a multiple.
    const uint32_t copied = (size + 15) & ~15u;
    for (uint32_t i = 0; i < copied; i += 4) {
        recomp::write_u32(rdram, object + i, word(rdram, scratch + i));
    }
    // Pointers must be moved to the block before the object is listed or initialised. From here on
    // the scratch contents are not read again, so an initialiser that spawns another object may
    // overwrite them.
    rebase(rdram, object, scratch, header);
    if ((flags & spawn_listed) != 0) {
        const int32_t count = list_count(rdram);
        // The new object goes in the first free place, and the count is raised after the entry is
        // written.
        recomp::write_u32(rdram, list(rdram) + 4 * static_cast<uint32_t>(count), object);
        recomp::write_s32(rdram, object_count, count + 1);
    }
    recomp::call(run_object_init_func, rdram, ctx, object, entry, 0u); // a2 = 0 for the initialiser
    // The position is copied after the initialiser has run, so a move it makes is already in the
    // interaction record.
    if (const uint32_t record = word(rdram, object + obj::interaction); record != 0) {
        recomp::write_f32(rdram, record + interaction::x, recomp::read_f32(rdram, object + obj::x_position));
        recomp::write_f32(rdram, record + interaction::y, recomp::read_f32(rdram, object + obj::y_position));
        recomp::write_f32(rdram, record + interaction::z, recomp::read_f32(rdram, object + obj::z_position));
    }
    const uint32_t attachments = header_u8(rdram, header, hdr::attachment_count);
    const bool has_attachments = attachments >= 1 && attachments <= hdr::max_attachments;
    if (has_attachments && recomp::call<int32_t>(obj_init_attachpoint, rdram, ctx, object) != 0) {
        // By now the object may be listed and registered elsewhere, so release_spawn, which works
        // on the scratch buffer, no longer fits. The object itself has to be destroyed.
        release_after_init(rdram, ctx, object);
        recomp::call(model_anim_offset, rdram, ctx, 0);
        recomp::call(update_object_stack_trace, rdram, ctx, 0, -1);
        set_result(ctx, uint32_t{0});
        return;
    }
    // Lights are added last because each is tied to the object's address, and no step after this
    // one can fail and take the object away.
    if (header_u8(rdram, header, hdr::light_count) != 0) {
        recomp::call(light_setup_light_sources, rdram, ctx, object);
    }
    recomp::call(model_anim_offset, rdram, ctx, 0);
    recomp::call(update_object_stack_trace, rdram, ctx, 0, -1);
    set_result(ctx, object);
}

// (header id) -> an attachment object (not listed, no behaviour or records), or 0.
RECOMP_FUNC void obj_spawn_attachment(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_spawn_attachment", game::vram::obj_spawn_attachment);
    uint32_t id = arg<uint32_t>(ctx, 0);
    // The comparison is unsigned, so a negative id becomes a very large number and falls back to
    // header 0 as well.
    if (id >= static_cast<uint32_t>(header_total(rdram))) {
        id = 0;
    }
    const uint32_t header = recomp::call<uint32_t>(load_object_header, rdram, ctx, id);
    if (header == 0) {
        set_result(ctx, uint32_t{0});
        return;
    }
    const uint32_t models = header_u8(rdram, header, hdr::model_count);
    // The block holds the fixed object part and the slot table, with no room for records. It is
    // allocated directly, without the shared scratch buffer, so a parent's spawn is not disturbed.
    const uint32_t size = obj::size + 4 * models;
    const uint32_t block = recomp::call<uint32_t>(mempool_alloc, rdram, ctx, size, object_buffer_colour_tag);
    if (block == 0) {
        recomp::call(try_free_object_header, rdram, ctx, id);
        set_result(ctx, uint32_t{0});
        return;
    }
    // Clearing leaves the record pointers at 0, which marks an attachment as having no shading,
    // shadow, behaviour data or other records.
    for (uint32_t i = 0; i < size; i += 4) {
        recomp::write_u32(rdram, block + i, 0);
    }
    const bool bit7 = (recomp::read_u16(rdram, header + hdr::flags) & hdr::flag_bit7) != 0;
    recomp::write_u16(rdram, block + obj::flags, obj::flag_spawned | (bit7 ? obj::flag_header_bit7 : 0));
    // The header, its id and the slot table pointer are stored before any model loads, because
    // release_attachment works from the block alone.
    recomp::write_u32(rdram, block + obj::header, header);
    recomp::write_s16(rdram, block + obj::header_id, static_cast<int16_t>(id));
    // An attachment has no spawn entry to take a type from, so its header id stands in for the
    // object type.
    recomp::write_s16(rdram, block + obj::object_type, static_cast<int16_t>(id));
    recomp::write_f32(rdram, block + obj::scale, recomp::read_f32(rdram, header + hdr::scale));
    recomp::write_u32(rdram, block + obj::models, block + obj::size);
    const uint32_t kind = header_u8(rdram, header, hdr::model_kind);
    const uint32_t list = word(rdram, header + hdr::model_list);
    bool loaded = true;
    for (uint32_t i = 0; i < models; ++i) {
        const uint32_t model_id = word(rdram, list + 4 * i);
        // There are two cases here, not three as in load_models: kind_textures is loaded as a
        // sprite too. release_attachment depends on this.
        const uint32_t model = kind == hdr::kind_3d
                                   ? recomp::call<uint32_t>(object_model_init, rdram, ctx, model_id, 0)
                                   : recomp::call<uint32_t>(tex_load_sprite, rdram, ctx, model_id, spawn_sprite_flags);
        recomp::write_u32(rdram, block + obj::size + 4 * i, model);
        loaded = loaded && model != 0;
    }
    // The test waits until the loop has filled each slot, so the release finds either a model or 0
    // in all of them.
    if (!loaded) {
        release_attachment(rdram, ctx, block);
        set_result(ctx, uint32_t{0});
        return;
    }
    set_result(ctx, block);
}

// (object, where) -> bytes used: 52 for 3D models, 12 for a billboard, else 4 with
// no record.
RECOMP_FUNC void init_object_shading(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("init_object_shading", game::vram::init_object_shading);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t where = arg<uint32_t>(ctx, 1);
    const uint32_t header = header_of(rdram, object);
    const uint32_t kind = header_u8(rdram, header, hdr::model_kind);
    if (kind == hdr::kind_billboard) {
        // A billboard has no lighting to set up: it gets full brightness and a fixed colour, and
        // the record ends after 12 bytes.
        recomp::write_u32(rdram, object + obj::shading, where);
        recomp::write_f32(rdram, where + shading::brightness, 1.0f);
        recomp::write_u32(rdram, where + shading::colour, 0xFFFFFF00);
        set_result(ctx, shading_reserved_billboard);
        return;
    }
    if (kind != hdr::kind_3d) {
        recomp::write_u32(rdram, object + obj::shading, 0);
        // The 4 bytes hold nothing. They are claimed because lay_out_records takes a return of 0
        // as a failed record.
        set_result(ctx, shading_reserved_none);
        return;
    }
    recomp::write_u32(rdram, object + obj::shading, where);
    const uint32_t slots = header_u8(rdram, header, hdr::model_count);
    uint32_t instance = 0;
    // Looks for the first loaded model, since slot 0 may be empty after a skip flag or a
    // single-slot variant. If no slot is loaded, instance stays 0 and the lighting setup is passed
    // over.
    for (uint32_t i = 0; i < slots && instance == 0; ++i) {
        instance = model_slot(rdram, object, i);
    }
    // The instance's first word leads to the model, whose field tells whether it is shaded. When
    // it is 0, the record keeps its zeros but still takes the full 52 bytes.
    if (instance != 0 && word(rdram, word(rdram, instance) + model_shaded) != 0) {
        recomp::call(set_shading_properties, rdram, ctx, where, word(rdram, header + hdr::shading_a),
                     word(rdram, header + hdr::shading_b), 0,
                     static_cast<int32_t>(recomp::read_s16(rdram, header + hdr::shading_c)),
                     static_cast<int32_t>(recomp::read_s16(rdram, header + hdr::shading_d)));
        apply_header_shading_colour(rdram, header, where);
    }
    set_result(ctx, shading_reserved_3d);
}

// (object, where) -> 16, or 0 when its texture does not load.
RECOMP_FUNC void init_object_shadow(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("init_object_shadow", game::vram::init_object_shadow);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t where = arg<uint32_t>(ctx, 1);
    const uint32_t header = header_of(rdram, object);
    recomp::write_u32(rdram, object + obj::shadow, where);
    const GroundTexture texture = ground_texture(rdram, ctx, header, hdr::shadow_kind, hdr::shadow_texture);
    recomp::write_f32(rdram, where + shadow::scale, recomp::read_f32(rdram, header + hdr::shadow_scale));
    recomp::write_u32(rdram, where + shadow::texture, texture.texture);
    recomp::write_s16(rdram, where + shadow::first_batch, -1);
    // The global repeats the texture so that release_scratch_textures can free it if a later
    // record or the block allocation fails. After a failed load it holds 0, and nothing is freed
    // for it.
    recomp::write_u32(rdram, spawn_shadow_texture, texture.texture);
    set_result(ctx, texture.failed ? 0u : shadow::size);
}

// (object, where) -> 20, or 0 when its texture does not load.
RECOMP_FUNC void init_object_water_effect(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("init_object_water_effect", game::vram::init_object_water_effect);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t where = arg<uint32_t>(ctx, 1);
    const uint32_t header = header_of(rdram, object);
    recomp::write_u32(rdram, object + obj::water_effect, where);
    recomp::write_f32(rdram, where + water::scale, recomp::read_f32(rdram, header + hdr::ripple_scale));
    recomp::write_s16(rdram, where + water::animation, 0);
    // Drops the low 8 bits of the header's word and keeps the next 16: 0x00012345 is stored as
    // 0x0123.
    recomp::write_u16(rdram, where + water::speed, static_cast<uint16_t>(word(rdram, header + hdr::ripple_speed) >> 8));
    const GroundTexture texture = ground_texture(rdram, ctx, header, hdr::ripple_kind, hdr::ripple_texture);
    recomp::write_u32(rdram, where + water::texture, texture.texture);
    recomp::write_s16(rdram, where + water::first_batch, -1);
    // Serves the same clean-up as the shadow's global, but in a separate word, because an object
    // can have both textures.
    recomp::write_u32(rdram, spawn_ripple_texture, texture.texture);
    set_result(ctx, texture.failed ? 0u : water::size);
}

// (object, where) -> the record's size. The position fields are left for spawn_object, which fills
// them in after the behaviour's initialiser.
RECOMP_FUNC void init_object_interaction_data(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("init_object_interaction_data", game::vram::init_object_interaction_data);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t where = arg<uint32_t>(ctx, 1);
    recomp::write_u32(rdram, object + obj::interaction, where);
    recomp::write_u8(rdram, where + interaction::byte_13, 255);
    set_result(ctx, interaction::size);
}

// (object, where) -> the record's size. The record pointer is stored before the call because the
// callee is given the object alone.
RECOMP_FUNC void obj_init_collision(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_collision", game::vram::obj_init_collision);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t where = arg<uint32_t>(ctx, 1);
    recomp::write_u32(rdram, object + obj::collision, where);
    recomp::call(func_80016BC4, rdram, ctx, object);
    set_result(ctx, collision::size);
}

// (object, where) -> 32 per emitter of the header.
RECOMP_FUNC void obj_init_emitter(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_emitter", game::vram::obj_init_emitter);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t where = arg<uint32_t>(ctx, 1);
    const uint32_t header = header_of(rdram, object);
    const uint32_t count = header_u8(rdram, header, hdr::emitter_count);
    const uint32_t descriptors = word(rdram, header + hdr::emitter_list);
    // The records are built in the scratch buffer, and this pointer is moved to the block by
    // rebase, which includes it when the header's emitter count is not 0.
    recomp::write_u32(rdram, object + obj::emitters, where);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t w0 = word(rdram, descriptors + hdr::emitter_entry_size * i);
        const uint32_t w1 = word(rdram, descriptors + hdr::emitter_entry_size * i + 4);
        const uint32_t record = where + game::records::object_emitter::size * i;
        // A descriptor is two words in one of two forms. An upper half of 0xFFFF marks the short
        // form, whose two arguments are the low bytes: 0xFFFF0312 passes 3 and 0x12, and the
        // second word is not used.
        if ((w0 >> 16) == 0xFFFF) {
            recomp::call(::emitter_init, rdram, ctx, record, (w0 >> 8) & 0xFF, w0 & 0xFF);
        } else {
            // The long form packs two bytes and three signed 16-bit values. The words 0x0105FFF6
            // and 0x0014FFFF pass 1, 5, -10, 20 and -1; the casts through int16_t keep the signs.
            recomp::call(::emitter_init_with_pos, rdram, ctx, record, w0 >> 24, (w0 >> 16) & 0xFF,
                         static_cast<int32_t>(static_cast<int16_t>(w0)),
                         static_cast<int32_t>(static_cast<int16_t>(w1 >> 16)),
                         static_cast<int32_t>(static_cast<int16_t>(w1)));
        }
    }
    set_result(ctx, game::records::object_emitter::size * count);
}

// (object) -> 0, or 1 when an attachment failed (the others then released and the
// record emptied).
RECOMP_FUNC void obj_init_attachpoint(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_attachpoint", game::vram::obj_init_attachpoint);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t header = header_of(rdram, object);
    const uint32_t record = word(rdram, object + obj::attachments);
    const uint32_t count = header_u8(rdram, header, hdr::attachment_count);
    const uint32_t ids = word(rdram, header + hdr::attachment_list);
    // The count is not limited here. The caller must have checked it against the maximum, since
    // the record has a fixed size.
    recomp::write_s32(rdram, record + attach::count, static_cast<int32_t>(count));
    bool failed = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t child = recomp::call<uint32_t>(obj_spawn_attachment, rdram, ctx, word(rdram, ids + 4 * i));
        // A failed child is stored as 0 and the loop continues, so the clean-up below can tell
        // from each entry whether there is something to release.
        recomp::write_u32(rdram, record + attach::objects + 4 * i, child);
        failed = failed || child == 0;
    }
    if (failed) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t child = word(rdram, record + attach::objects + 4 * i);
            if (child != 0) {
                release_attachment(rdram, ctx, child);
                recomp::write_u32(rdram, record + attach::objects + 4 * i, 0);
            }
        }
        // With the count at 0 and the entries cleared, a later destruction of the parent cannot
        // release the same children twice.
        recomp::write_s32(rdram, record + attach::count, 0);
        set_result(ctx, 1);
        return;
    }
    recomp::write_u32(rdram, record + attach::attach_points, word(rdram, header + hdr::attach_points));
    set_result(ctx, 0);
}

// (object): adds a light for each light descriptor of the header and keeps the results in the
// words reserved by lay_out_records. The object must already be in its own block, because its
// address is handed to each light.
RECOMP_FUNC void light_setup_light_sources(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("light_setup_light_sources", game::vram::light_setup_light_sources);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t header = header_of(rdram, object);
    const uint32_t lights = word(rdram, object + obj::lights);
    const uint32_t descriptors = word(rdram, header + hdr::light_list);
    for (uint32_t i = 0; i < header_u8(rdram, header, hdr::light_count); ++i) {
        recomp::write_u32(rdram, lights + 4 * i,
                          recomp::call<uint32_t>(light_add_from_object_header, rdram, ctx, object,
                                                 descriptors + hdr::light_entry_size * i));
    }
}

// (object, count, kind): releases the models of slots 0 to count - 1.
RECOMP_FUNC void objFreeAssets(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("objFreeAssets", game::vram::objFreeAssets);
    // The true argument fits models loaded by load_models, where kind_textures entries come from
    // load_texture and so must be freed as textures.
    release_models(rdram, ctx, arg<uint32_t>(ctx, 0), arg<uint32_t>(ctx, 1), arg<uint32_t>(ctx, 2), true);
}
