/*
 * Supplies object tests with serialized records, a ROM made from them, and the fixture that runs
 * the game's object code on top. Starting the fixture installs the ROM, restores the default fakes
 * and lets the game allocate its pools; after that a test spawns objects through the game or
 * plants hand-made ones in the game's object list. Calls from the object code pass through
 * link-time wrappers that pick a logged fake or the real routine. That choice rests on static
 * state of the fixture, which outlives a single test, so construction and destruction switch it on
 * and off. Objects may only be added after the start, because adding follows list pointers held in
 * game memory.
 */
#include "test_support/object_builders.h"

#include <bit>
#include <stdexcept>

#include <gtest/gtest.h>

#include "recomp/abi.h"
#include "recompiled_funcs.h"
#include "test_support/rom_data.h"

namespace test_support {

namespace hdr = game::records::object_header;
namespace entry = game::records::level_object_entry;

namespace {

// Rounded up to a whole word so that the lists appended behind the fixed part start aligned.
constexpr uint32_t fixed_size = (hdr::size + 3) & ~3u;
constexpr int32_t racer_behaviour = 1;
constexpr uint32_t racer_record_flags = 0x1F;

int8_t header_behaviour(const uint8_t* rdram, uint32_t object) {
    return recomp::read_s8(rdram, recomp::read_u32(rdram, object + game::records::object::header) + hdr::behaviour);
}

// The dispatch of a level whose behaviours are not under test: only racers keep data
// and records.
void racer_only_property_size(uint8_t* rdram, recomp_context* ctx) {
    const uint32_t object = recomp::arg<uint32_t>(ctx, 0);
    const bool racer = header_behaviour(rdram, object) == racer_behaviour;
    // Argument 1 is the address offered for the object's behaviour data. A racer keeps it and
    // reports the reserved racer size; other objects store a null pointer and report 4 bytes.
    recomp::write_u32(rdram, object + game::records::object::behaviour_data, racer ? recomp::arg<uint32_t>(ctx, 1) : 0);
    recomp::set_result(ctx, racer ? game::records::racer_data::reserved : uint32_t{4});
}
// Argument 0 is the behaviour number itself here, not an object address as in the two neighbouring
// fakes.
void racer_only_property_flags(uint8_t*, recomp_context* ctx) {
    recomp::set_result(ctx, recomp::arg<int32_t>(ctx, 0) == racer_behaviour ? racer_record_flags : uint32_t{0});
}
// Does no initialization beyond copying the behaviour number from the header, where it is a signed
// byte, to the object's 16-bit field.
void behaviour_id_only_init(uint8_t* rdram, recomp_context* ctx) {
    const uint32_t object = recomp::arg<uint32_t>(ctx, 0);
    recomp::write_s16(rdram, object + game::records::object::behaviour_id, header_behaviour(rdram, object));
}

// Storing the float's bit pattern through put_u32 gives floats the same byte order as the image's
// other words.
void put_f32(Bytes& image, uint32_t offset, float value) { put_u32(image, offset, std::bit_cast<uint32_t>(value)); }

} // namespace

} // namespace test_support

// The routines of other modules the object core calls, wrapped at link time: while an
// ObjectTest runs they are recorded fakes, otherwise the real routines.
#define QMR_WRAP_OBJECT_CALL(name, args)                                                                               \
    extern "C" void __real_##name(uint8_t* rdram, recomp_context* ctx);                                                \
    extern "C" void __wrap_##name(uint8_t* rdram, recomp_context* ctx) {                                               \
        if (test_support::ObjectTest::faking_wrapped_calls ||                                                          \
            test_support::ObjectTest::always_faked.contains(#name)) {                                                  \
            game_test::log_call<args>(#name, rdram, ctx);                                                              \
        } else {                                                                                                       \
            __real_##name(rdram, ctx);                                                                                 \
        }                                                                                                              \
    }
// Relies on the linker's wrap option, which sends calls of a name to its __wrap_ function and
// keeps the original reachable as __real_. The four groups differ in what selects the fake. For
// this group the general flag or an entry in always_faked is enough. Drawing calls need both the
// general and the drawing flag. Racer calls run for real unless named in faked_racer_calls, while
// racer services are faked under their flag unless named in real_racer_services.
QMR_OBJECT_WRAPPED_CALLS(QMR_WRAP_OBJECT_CALL)
#undef QMR_WRAP_OBJECT_CALL

#define QMR_WRAP_DRAWING_CALL(name, args)                                                                              \
    extern "C" void __real_##name(uint8_t* rdram, recomp_context* ctx);                                                \
    extern "C" void __wrap_##name(uint8_t* rdram, recomp_context* ctx) {                                               \
        if (test_support::ObjectTest::faking_wrapped_calls && test_support::ObjectTest::faking_drawing_calls) {        \
            game_test::log_call<args>(#name, rdram, ctx);                                                              \
        } else {                                                                                                       \
            __real_##name(rdram, ctx);                                                                                 \
        }                                                                                                              \
    }
QMR_OBJECT_DRAWING_WRAPPED_CALLS(QMR_WRAP_DRAWING_CALL)
#undef QMR_WRAP_DRAWING_CALL

#define QMR_WRAP_RACER_CALL(name, args)                                                                                \
    extern "C" void __real_##name(uint8_t* rdram, recomp_context* ctx);                                                \
    extern "C" void __wrap_##name(uint8_t* rdram, recomp_context* ctx) {                                               \
        if (test_support::ObjectTest::faked_racer_calls.contains(#name)) {                                             \
            game_test::log_call<args>(#name, rdram, ctx);                                                              \
        } else {                                                                                                       \
            __real_##name(rdram, ctx);                                                                                 \
        }                                                                                                              \
    }
QMR_RACER_WRAPPED_CALLS(QMR_WRAP_RACER_CALL)
#undef QMR_WRAP_RACER_CALL

#define QMR_WRAP_RACER_SERVICE(name, args)                                                                             \
    extern "C" void __real_##name(uint8_t* rdram, recomp_context* ctx);                                                \
    extern "C" void __wrap_##name(uint8_t* rdram, recomp_context* ctx) {                                               \
        if (test_support::ObjectTest::faking_racer_services &&                                                         \
            !test_support::ObjectTest::real_racer_services.contains(#name)) {                                          \
            game_test::log_call<args>(#name, rdram, ctx);                                                              \
        } else {                                                                                                       \
            __real_##name(rdram, ctx);                                                                                 \
        }                                                                                                              \
    }
QMR_RACER_SERVICE_WRAPPED_CALLS(QMR_WRAP_RACER_SERVICE)
#undef QMR_WRAP_RACER_SERVICE

namespace test_support {

// The image starts as the fixed part alone. Lists of variable length are kept in separate members
// until build appends them.
ObjectHeaderBuilder::ObjectHeaderBuilder() : RecordFields(fixed_size) { scale(1.0f); }

ObjectHeaderBuilder& ObjectHeaderBuilder::f32(uint32_t offset, float value) {
    put_f32(image_, offset, value);
    return *this;
}
ObjectHeaderBuilder& ObjectHeaderBuilder::behaviour(uint8_t behaviour) { return u8(hdr::behaviour, behaviour); }
ObjectHeaderBuilder& ObjectHeaderBuilder::scale(float scale) { return f32(hdr::scale, scale); }
ObjectHeaderBuilder& ObjectHeaderBuilder::object_size(int16_t size) {
    return u16(hdr::object_size, static_cast<uint16_t>(size));
}
ObjectHeaderBuilder& ObjectHeaderBuilder::flags(uint16_t flags) { return u16(hdr::flags, flags); }

// Only the kind and the count go into the image now; the ids wait for build. A second call
// replaces the first list, and the count is a single byte, so it holds at most 255.
ObjectHeaderBuilder& ObjectHeaderBuilder::models(uint8_t kind, std::vector<uint32_t> ids) {
    models_ = std::move(ids);
    u8(hdr::model_kind, kind);
    return u8(hdr::model_count, static_cast<uint8_t>(models_.size()));
}
ObjectHeaderBuilder& ObjectHeaderBuilder::attachments(std::vector<uint32_t> header_ids) {
    attachments_ = std::move(header_ids);
    return u8(hdr::attachment_count, static_cast<uint8_t>(attachments_.size()));
}
ObjectHeaderBuilder& ObjectHeaderBuilder::emitters(std::vector<std::pair<uint32_t, uint32_t>> descriptors) {
    emitters_ = std::move(descriptors);
    return u8(hdr::emitter_count, static_cast<uint8_t>(emitters_.size()));
}
// Makes count blank descriptors, for tests that care about the number of lights but not their
// contents.
ObjectHeaderBuilder& ObjectHeaderBuilder::lights(uint8_t count) {
    return lights(std::vector<Bytes>(count, Bytes(hdr::light_entry_size, 0)));
}
ObjectHeaderBuilder& ObjectHeaderBuilder::lights(std::vector<Bytes> descriptors) {
    lights_ = std::move(descriptors);
    return u8(hdr::light_count, static_cast<uint8_t>(lights_.size()));
}
ObjectHeaderBuilder& ObjectHeaderBuilder::shadow(int16_t kind, int16_t texture, float scale) {
    u16(hdr::shadow_kind, static_cast<uint16_t>(kind));
    u16(hdr::shadow_texture, static_cast<uint16_t>(texture));
    return f32(hdr::shadow_scale, scale);
}
ObjectHeaderBuilder& ObjectHeaderBuilder::ripple(int16_t kind, int16_t texture, float scale, uint16_t speed) {
    u16(hdr::ripple_kind, static_cast<uint16_t>(kind));
    u16(hdr::ripple_texture, static_cast<uint16_t>(texture));
    // The shift puts the speed into the middle two bytes of the word: 0x0102 is stored as
    // 0x00010200.
    u32(hdr::ripple_speed, uint32_t{speed} << 8);
    return f32(hdr::ripple_scale, scale);
}

// Works on a copy, so a builder can be built repeatedly and changed in between. Each list goes to
// the end of the image, and its header field receives the image size from just before the append,
// which is the list's offset from the header's start.
Bytes ObjectHeaderBuilder::build() const {
    Bytes image = image_;
    const auto append_words = [&image](uint32_t field, const std::vector<uint32_t>& words) {
        put_u32(image, field, static_cast<uint32_t>(image.size()));
        for (const uint32_t w : words) {
            image.resize(image.size() + 4);
            put_u32(image, static_cast<uint32_t>(image.size()) - 4, w);
        }
    };
    append_words(hdr::model_list, models_);
    append_words(hdr::attachment_list, attachments_);
    // No words are added for attach points, so this field ends up with the same offset as the
    // emitter list that follows.
    append_words(hdr::attach_points, {});
    // Each emitter is a pair of words, laid flat so that emitter n begins at word 2 * n.
    std::vector<uint32_t> emitter_words;
    for (const auto& [w0, w1] : emitters_) {
        emitter_words.push_back(w0);
        emitter_words.push_back(w1);
    }
    append_words(hdr::emitter_list, emitter_words);
    put_u32(image, hdr::light_list, static_cast<uint32_t>(image.size()));
    // Descriptors are joined without padding. Indexing by a fixed entry size works only if each of
    // them has that length, as the blank ones do.
    for (const Bytes& light : lights_) {
        image.insert(image.end(), light.begin(), light.end());
    }
    return image;
}

// The type has nine bits: the low eight get their own byte and the ninth shares a byte with the
// length. Type 0x123 is stored as 0x23 with type_high_bit set beside the length. A length below
// min_size still yields an image of min_size bytes, but the length field records the smaller
// number.
Bytes level_object_entry(uint32_t type, int16_t x, int16_t y, int16_t z, uint8_t length, const Bytes& settings) {
    Bytes image(length < entry::min_size ? entry::min_size : length, 0);
    put_u8(image, entry::type_low, static_cast<uint8_t>(type));
    put_u8(image, entry::type_length,
           static_cast<uint8_t>((length & entry::length_mask) | ((type & 0x100) != 0 ? entry::type_high_bit : 0)));
    put_u16(image, entry::x, static_cast<uint16_t>(x));
    put_u16(image, entry::y, static_cast<uint16_t>(y));
    put_u16(image, entry::z, static_cast<uint16_t>(z));
    // Settings that do not fit the entry are cut off silently; bytes not covered by settings stay
    // zero.
    for (size_t i = 0; i < settings.size() && entry::settings + i < image.size(); ++i) {
        image[entry::settings + i] = settings[i];
    }
    return image;
}

// Starts from the common entry, which supplies type, length and position, and then fills the
// node's own fields by offset. The length is one more than the record size, and the added byte
// stays zero.
Bytes AnimNodeEntry::build(uint32_t type) const {
    namespace an = game::records::anim_node_entry;
    Bytes image = level_object_entry(type, x, y, z, an::size + 1);
    // These helpers turn signed fields into the unsigned values the put functions take; the bits
    // stay the same, so -1 is stored as 0xFF or 0xFFFF.
    const auto s8 = [&image](uint32_t offset, int8_t v) { put_u8(image, offset, static_cast<uint8_t>(v)); };
    const auto s16 = [&image](uint32_t offset, int16_t v) { put_u16(image, offset, static_cast<uint16_t>(v)); };
    put_u8(image, an::rot_z, rot_z);
    put_u8(image, an::rot_x, rot_x);
    put_u8(image, an::rot_y, rot_y);
    put_u8(image, an::scale, scale);
    s16(an::actor_type, actor_type);
    s16(an::start_delay, start_delay);
    s8(an::sequence, sequence);
    s8(an::order, order);
    s8(an::anim, anim);
    s8(an::emitters, emitters);
    s8(an::speed, speed);
    s8(an::trigger_sequence, trigger_sequence);
    put_u8(image, an::anim_frame, anim_frame);
    s8(an::anim_speed, anim_speed);
    put_u8(image, an::anim_mode, anim_mode);
    put_u8(image, an::rotation_mode, rotation_mode);
    s8(an::spin_y, spin_y);
    s8(an::spin_x, spin_x);
    s8(an::spin_z, spin_z);
    s8(an::loop_to, loop_to);
    put_u8(image, an::sound, sound);
    s8(an::music, music);
    put_u8(image, an::start_buttons, start_buttons);
    s8(an::cutscene, cutscene);
    s8(an::anchor, anchor);
    s16(an::wait, wait);
    s8(an::hide, hide);
    put_u8(image, an::text, text);
    s8(an::event, event);
    s8(an::transition, transition);
    s8(an::next_cutscene, next_cutscene);
    put_u8(image, an::transition_time, transition_time);
    s8(an::face_sequence, face_sequence);
    s8(an::linear, linear);
    s8(an::colour, colour);
    s8(an::fade, fade);
    s8(an::music_fade, music_fade);
    return image;
}

Bytes OverrideMarkerEntry::build(uint32_t type) const {
    namespace om = game::records::override_marker;
    // Inside this function om stands for the override marker records, not for the object model as
    // in the collision mesh functions.
    Bytes image = level_object_entry(type, x, y, z, 10);
    put_u8(image, om::entry_sequence, static_cast<uint8_t>(sequence));
    put_u8(image, om::entry_cutscene, static_cast<uint8_t>(cutscene));
    return image;
}

RacerDataBuilder::RacerDataBuilder() : RecordFields(game::records::racer_data::size) {}

RacerDataBuilder& RacerDataBuilder::f32(uint32_t offset, float value) {
    put_f32(image_, offset, value);
    return *this;
}

// Copies the complete record, so fields the test never set overwrite memory as well.
void RacerDataBuilder::write(uint8_t* rdram, uint32_t address) const { RomData(rdram).bytes(address, image_); }

// The order of the rotations is z, x, y, not alphabetical. The four 16-bit settings follow the
// 8-byte common part, which gives the length of 16.
Bytes RacerEntry::build(uint32_t type) const {
    Bytes settings(8, 0);
    put_u16(settings, 0, static_cast<uint16_t>(z_rotation));
    put_u16(settings, 2, static_cast<uint16_t>(x_rotation));
    put_u16(settings, 4, static_cast<uint16_t>(y_rotation));
    put_u16(settings, 6, static_cast<uint16_t>(player));
    return level_object_entry(type, x, y, z, 16, settings);
}

ObjectRom& ObjectRom::misc_asset(uint32_t id, const Bytes& bytes) {
    // Offsets in the table count words, so each asset must begin on a word boundary. If 10 bytes
    // are present they are padded to 12, and the new asset gets offset 3.
    misc_data.resize((misc_data.size() + 3) & ~size_t{3}, 0);
    // Ids that were skipped get offset 0 and so point at the start of the data. Adding an id twice
    // repoints its entry to the new bytes and leaves the old ones in place.
    if (misc.size() <= id) {
        misc.resize(id + 1, 0);
    }
    misc[id] = static_cast<uint32_t>(misc_data.size() / 4);
    misc_data.insert(misc_data.end(), bytes.begin(), bytes.end());
    return *this;
}

// Texture ids run from 0 to refused_texture. Those below it are 4 by 4 images that differ by their
// seed; the one at refused_texture has two frames and a frame size of 0x4000. Code that adds
// textures must keep that one at its index, since the id is simply the position in the list.
TextureRomPlan object_textures() {
    TextureRomPlan plan;
    TexturePlan texture;
    texture.width = 4;
    texture.height = 4;
    for (int16_t i = 0; i < refused_texture; ++i) {
        texture.seed = static_cast<uint8_t>(i);
        plan.textures_2d.push_back(build_texture(texture));
    }
    texture.frames = 2;
    texture.frame_size = 0x4000;
    plan.textures_2d.push_back(build_texture(texture));
    SpritePlan sprite;
    // Sprite i starts at texture i, which ties each sprite id to a texture of its own.
    for (int16_t i = 0; i < object_sprite_count; ++i) {
        sprite.first_texture = i;
        plan.sprites.push_back(build_sprite(sprite));
    }
    return plan;
}

namespace {

// The record a cache of (id, record) entries holds for an id, 0 when none.
uint32_t cached(const uint8_t* rdram, uint32_t cache, uint32_t count, int32_t id) {
    namespace ce = game::records::cache_entry;
    // Both cache and count are addresses of game variables: the first holds a pointer to the
    // entries, the second their number. The first entry with a matching id wins.
    const uint32_t entries = recomp::read_u32(rdram, cache);
    for (int32_t i = 0; i < recomp::read_s32(rdram, count); ++i) {
        const uint32_t at = entries + ce::size * static_cast<uint32_t>(i);
        if (recomp::read_s32(rdram, at + ce::id) == id) {
            return recomp::read_u32(rdram, at + ce::record);
        }
    }
    return 0;
}

} // namespace

uint32_t ObjectTest::cached_texture(int32_t id) const {
    return cached(rdram(), game::data::tex_cache, game::data::tex_cache_count, id);
}

uint32_t ObjectTest::cached_sprite(int32_t id) const {
    return cached(rdram(), game::data::sprite_cache, game::data::sprite_cache_count, id);
}

// The two counters differ in width: a texture's is one unsigned byte, a sprite's a signed 16-bit
// value.
uint32_t ObjectTest::texture_users(uint32_t texture) const {
    return u8(texture + game::records::texture_header::ref_count);
}

int32_t ObjectTest::sprite_users(uint32_t sprite) const { return s16(sprite + game::records::sprite::ref_count); }

// Points the shared log at this test and turns the fakes on. The name sets are static, so they are
// emptied first, lest a choice made by an earlier test carry over. The drawing flag is left alone,
// so a test that wants drawing faked has to set it.
ObjectTest::ObjectTest() {
    game_test::active_log = &log_;
    faking_wrapped_calls = true;
    always_faked.clear();
    faked_racer_calls.clear();
    real_racer_services.clear();
    faking_racer_services = true;
    game_test::faking_wrapped_game_calls = true;
    game_test::faking_ai_calls = true;
    game_test::faking_dialogue_calls = true;
    reset_actions();
}

// Drops each action a test has installed and puts the defaults back. Since start calls this,
// overrides such as use_real or give_behaviour_data have to come after start or they are lost.
void ObjectTest::reset_actions() {
    log_.actions.clear();
    instances_ = 0;
    lights_made_ = 0;
    log_.actions["get_object_property_size"] = racer_only_property_size;
    log_.actions["obj_init_property_flags"] = racer_only_property_flags;
    log_.actions["run_object_init_func"] = behaviour_id_only_init;
    // Hands out instances 32 bytes apart and models 128 bytes apart, numbered by one counter, with
    // the instance's first word pointing to its model. The third call returns instance_area + 64,
    // which points to model_area + 256.
    log_.actions["object_model_init"] = [this](uint8_t* rdram, recomp_context* ctx) {
        const uint32_t instance = instance_area + 32 * instances_;
        recomp::write_u32(rdram, instance, model_area + 128 * instances_);
        ++instances_;
        recomp::set_result(ctx, instance);
    };
    // The member is read when the fake is called, so a test can change the settings address at a
    // later time.
    log_.actions["get_settings"] = [this](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, settings_); };
    // Each call yields a new address, 4 bytes after the last, so a test can tell the lights apart.
    // Nothing is written at these addresses.
    log_.actions["light_add_from_object_header"] = [this](uint8_t*, recomp_context* ctx) {
        recomp::set_result(ctx, light_base + 4 * lights_made_++);
    };
}

// The wrappers go back to the real routines for tests that do not use this fixture. The log
// pointer must be dropped as well, because the log it refers to is a member that dies with this
// object.
ObjectTest::~ObjectTest() {
    faking_wrapped_calls = false;
    faking_drawing_calls = false;
    faking_racer_services = false;
    always_faked.clear();
    faked_racer_calls.clear();
    game_test::faking_wrapped_game_calls = false;
    game_test::faking_ai_calls = false;
    game_test::faking_dialogue_calls = false;
    game_test::active_log = nullptr;
}

void add_object_sections(GameRomBuilder& builder, const ObjectRom& rom) {
    builder.offset_table(game::data::header_offsets_section, game::data::headers_section, rom.headers);
    // At least one entry is written, so the section is not empty even when the ROM has no types.
    Bytes types(2 * (rom.types.empty() ? 1 : rom.types.size()), 0);
    for (size_t i = 0; i < rom.types.size(); ++i) {
        put_u16(types, static_cast<uint32_t>(2 * i), static_cast<uint16_t>(rom.types[i]));
    }
    builder.section(game::data::object_types_section, types);
    builder.offset_table(game::data::object_map_offsets_section, game::data::object_maps_section, rom.maps, true);
    if (!rom.level_models.empty()) {
        builder.offset_table(game::data::level_model_offsets_section, game::data::level_models_section,
                             rom.level_models, true);
    }
    // The table has one slot more than there are assets, and table_end goes into it below as the
    // terminator.
    Bytes misc(4 * (rom.misc.size() + 1), 0);
    for (size_t i = 0; i < rom.misc.size(); ++i) {
        put_u32(misc, static_cast<uint32_t>(4 * i), rom.misc[i]);
    }
    put_u32(misc, static_cast<uint32_t>(4 * rom.misc.size()), GameRomBuilder::table_end);
    builder.section(game::data::misc_offsets_section, misc);
    builder.section(game::data::misc_data_section, rom.misc_data);
    for (const auto& [id, bytes] : rom.raw_sections) {
        builder.section(id, bytes);
    }
    add_texture_sections(builder, rom.textures);
}

// The map starts with a 16-byte header whose first word counts the entry bytes without the header:
// entries of 12 and 28 bytes give 40. Entries follow one another without padding, so their lengths
// alone decide how the next one is aligned.
Bytes object_map(const std::vector<Bytes>& entries) {
    Bytes map(16, 0);
    for (const Bytes& e : entries) {
        map.insert(map.end(), e.begin(), e.end());
    }
    put_u32(map, 0, static_cast<uint32_t>(map.size() - 16));
    return map;
}

// Sets up a fresh game state from a ROM and can be called again within a test. The default fakes
// are restored before the game's start-up routines run, because those may reach wrapped calls.
// Resetting the two cursors means that entries and hand-made objects reuse their areas from the
// beginning, so addresses from before a restart are no longer valid.
void ObjectTest::start(const ObjectRom& rom) {
    GameRomBuilder builder;
    add_object_sections(builder, rom);
    builder.install();
    reset_actions();
    next_entry_ = entry_area;
    objects_made_ = 0;
    bring_up_assets(rdram(), ctx());
    call(tex_init_textures);
    call(mempool_free_timer, 0);
    call(allocate_object_pools);
    // Start-up calls are removed from the log, so a test sees just the calls it causes itself.
    log_.calls.clear();
}

void ObjectTest::start_with(const std::vector<ObjectHeaderBuilder>& headers,
                            const std::vector<std::pair<uint32_t, Bytes>>& sections) {
    ObjectRom rom;
    rom.raw_sections = sections;
    for (size_t i = 0; i < headers.size(); ++i) {
        rom.headers.push_back(headers[i].build());
        // Type i uses header i, so a test can use the position in its header list as the object
        // type.
        rom.types.push_back(static_cast<int16_t>(i));
    }
    start(rom);
}

// Hands out consecutive places in the entry area and rounds each up to a word: a 10-byte entry
// moves the cursor by 12. Entries stay where they are until the next start, so objects can keep
// pointers to them.
uint32_t ObjectTest::place(const Bytes& entry) {
    const uint32_t at = next_entry_;
    RomData(rdram()).bytes(at, entry);
    next_entry_ += (static_cast<uint32_t>(entry.size()) + 3) & ~3u;
    return at;
}

// Goes through the game's own spawn_object, unlike add_object, so the object comes from the game
// and not from the fixture's object area.
uint32_t ObjectTest::spawn(const Bytes& entry, uint32_t flags) {
    return call<uint32_t>(spawn_object, place(entry), flags);
}

uint32_t ObjectTest::spawn_type(uint32_t type, uint32_t flags) {
    return spawn(level_object_entry(type, 10, 20, 30), flags);
}

void InteractionRecord::write(uint8_t* rdram, uint32_t address) const {
    namespace ia = game::records::object_interaction;
    // The record is built from zeros and copied as a whole, so fields without a member here are
    // cleared in memory too.
    Bytes image(ia::size, 0);
    put_u8(image, ia::radius, static_cast<uint8_t>(radius));
    put_u8(image, ia::kind, kind);
    put_u8(image, ia::weight, weight);
    put_u8(image, ia::distance, distance);
    put_u16(image, ia::flags, flags);
    put_u8(image, ia::height_low, static_cast<uint8_t>(height_low));
    put_u8(image, ia::height_high, static_cast<uint8_t>(height_high));
    RomData(rdram).bytes(address, image);
}

// Returns the index of the new plane. Faces refer to planes by this index, and equal planes are
// not merged.
uint16_t CollisionMeshBuilder::plane(float a, float b, float c, float d) {
    planes_.push_back({a, b, c, d});
    return static_cast<uint16_t>(planes_.size() - 1);
}

// All four numbers are indices from plane() of this same builder: the plane of the face first,
// then one per edge. They are not checked here.
CollisionMeshBuilder& CollisionMeshBuilder::face(uint16_t plane, uint16_t edge0, uint16_t edge1, uint16_t edge2) {
    faces_.push_back({plane, edge0, edge1, edge2});
    return *this;
}

// Writes the faces at data and the planes directly behind them, then links both from the model.
// With 2 faces the planes begin at data + 2 * face_size. The planes need no count in the model;
// only the number of faces is stored.
void CollisionMeshBuilder::write(uint8_t* rdram, uint32_t model, uint32_t data, float radius) const {
    namespace om = game::records::object_model;
    const uint32_t planes = data + om::face_size * static_cast<uint32_t>(faces_.size());
    for (size_t f = 0; f < faces_.size(); ++f) {
        for (uint32_t k = 0; k < 4; ++k) {
            recomp::write_u16(rdram, data + om::face_size * static_cast<uint32_t>(f) + 2 * k, faces_[f][k]);
        }
    }
    for (size_t p = 0; p < planes_.size(); ++p) {
        for (uint32_t k = 0; k < 4; ++k) {
            recomp::write_f32(rdram, planes + om::plane_size * static_cast<uint32_t>(p) + 4 * k, planes_[p][k]);
        }
    }
    recomp::write_u32(rdram, model + om::collision_faces, data);
    recomp::write_u32(rdram, model + om::collision_planes, planes);
    recomp::write_u16(rdram, model + om::face_count, static_cast<uint16_t>(faces_.size()));
    recomp::write_f32(rdram, model + om::radius, radius);
}

// The room write takes up at data, which lets a caller check the fit beforehand, as add_solid
// does.
uint32_t CollisionMeshBuilder::bytes() const {
    namespace om = game::records::object_model;
    return om::face_size * static_cast<uint32_t>(faces_.size()) +
           om::plane_size * static_cast<uint32_t>(planes_.size());
}

// A logged call without arguments makes at(0) throw, so this is only for routines whose first
// argument is recorded.
std::vector<uint32_t> first_arguments(const std::vector<game_test::Call>& calls) {
    std::vector<uint32_t> out;
    for (const game_test::Call& c : calls) {
        out.push_back(c.args.at(0));
    }
    return out;
}

// Replaces the racer-only fake, so that objects of any behaviour keep the offered data address and
// report the given size.
void ObjectTest::give_behaviour_data(uint32_t size) {
    log_.actions["get_object_property_size"] = [size](uint8_t* rdram, recomp_context* ctx) {
        recomp::write_u32(rdram, recomp::arg<uint32_t>(ctx, 0) + game::records::object::behaviour_data,
                          recomp::arg<uint32_t>(ctx, 1));
        recomp::set_result(ctx, size);
    };
}

// Plants an object without the game's spawn routine, in a zeroed block of 0x400 bytes. The
// interaction record sits at 0x90, behaviour or collision data of the other add functions at 0xC0,
// and the model instance at 0x300. New data in the block has to respect these places.
uint32_t ObjectTest::add_object(float x, float y, float z, std::optional<InteractionRecord> interaction,
                                int16_t behaviour) {
    namespace ob = game::records::object;
    const uint32_t number = objects_made_++;
    const uint32_t object = object_area + 0x400 * number;
    RomData(rdram()).bytes(object, Bytes(0x400, 0));
    recomp::write_f32(rdram(), object + ob::scale, 1.0f);
    recomp::write_f32(rdram(), object + ob::x_position, x);
    recomp::write_f32(rdram(), object + ob::y_position, y);
    recomp::write_f32(rdram(), object + ob::z_position, z);
    recomp::write_s16(rdram(), object + ob::behaviour_id, behaviour);
    // The object's model array is the single word right behind the object record. It points to the
    // instance at 0x300, whose first word points to the model.
    recomp::write_u32(rdram(), object + ob::models, object + ob::size);
    const uint32_t instance = object + 0x300;
    recomp::write_u32(rdram(), object + ob::size, instance);
    // The same 128-byte spacing is used by model_of, so the two must change together.
    recomp::write_u32(rdram(), instance, model_area + 128 * number);
    if (interaction) {
        interaction->write(rdram(), object + 0x90);
        recomp::write_u32(rdram(), object + ob::interaction, object + 0x90);
    }
    // Appends to the game's list by hand: the object goes into the slot at the current count, and
    // the count grows afterwards.
    const uint32_t list = u32(game::data::object_list);
    const int32_t count = s32(game::data::object_count);
    recomp::write_u32(rdram(), list + 4 * static_cast<uint32_t>(count), object);
    recomp::write_s32(rdram(), game::data::object_count, count + 1);
    return object;
}

// Adds behaviour number 1 with its racer data at 0xC0 in the block. The object is entered in the
// slot list only; the lists by position and by port stay as they are, in contrast to spawn_racer.
uint32_t ObjectTest::add_racer(float x, float y, float z, const RacerDataBuilder& data,
                               std::optional<InteractionRecord> interaction) {
    const uint32_t object = add_object(x, y, z, interaction, 1);
    data.write(rdram(), object + 0xC0);
    recomp::write_u32(rdram(), object + game::records::object::behaviour_data, object + 0xC0);
    const int32_t count = s32(game::data::racer_count);
    recomp::write_u32(rdram(), u32(game::data::racers_by_slot) + 4 * static_cast<uint32_t>(count), object);
    recomp::write_s32(rdram(), game::data::racer_count, count + 1);
    return object;
}

Bytes GateEntry::build(uint32_t type, int16_t x, int16_t y, int16_t z) const {
    Bytes settings(19, 0); // entry bytes 8 to 26
    settings[0] = size;
    settings[1] = order;
    settings[2] = angle;
    // Lane k is settings byte 3 + k, or entry byte 11 + k. There is room for twelve lanes before
    // the byte at index 15, which the next line writes.
    for (size_t k = 0; k < lanes.size(); ++k) {
        settings[3 + k] = static_cast<uint8_t>(lanes[k]);
    }
    settings[15] = alternative ? 1 : 0;
    settings[17] = arrow;
    settings[18] = static_cast<uint8_t>(challenge);
    // 28 bytes: entries keep their 16-bit fields aligned when a map lays them end to end.
    return level_object_entry(type, x, y, z, 28, settings);
}

Bytes SetupPointEntry::build(uint32_t type, int16_t x, int16_t y, int16_t z) const {
    return level_object_entry(type, x, y, z, 12, {slot, entrance, angle, static_cast<uint8_t>(vehicle)});
}

// Builds on add_object with behaviour number 13 and then links a placed entry, so code that
// follows the spawn entry finds the gate's settings. The entry's own position is left at its
// defaults; the object's coordinates are the ones passed in.
uint32_t ObjectTest::add_gate(float x, float y, float z, const GateEntry& entry, float scale, int16_t yaw,
                              int16_t pitch, int16_t roll) {
    namespace tr = game::records::obj_transform;
    const uint32_t object = add_object(x, y, z, {}, 13);
    recomp::write_u32(rdram(), object + game::records::object::spawn_entry, place(entry.build()));
    recomp::write_f32(rdram(), object + tr::scale, scale);
    recomp::write_s16(rdram(), object + tr::y_rotation, yaw);
    recomp::write_s16(rdram(), object + tr::x_rotation, pitch);
    recomp::write_s16(rdram(), object + tr::z_rotation, roll);
    return object;
}

// Type and position are zero here, which suits hand-made objects whose position is written into
// the object itself.
Bytes AiNodeEntry::build() const { return build(0, 0, 0, 0); }

Bytes AiNodeEntry::build(uint32_t type, int16_t x, int16_t y, int16_t z) const {
    // Seven bytes of settings fill entry bytes 8 to 14; the sixteenth byte stays zero.
    const Bytes settings = {tag, index, links[0], links[1], links[2], links[3], elevation};
    return level_object_entry(type, x, y, z, 16, settings);
}

// Writes only the fields listed here and leaves the rest of the table in memory untouched, whereas
// build returns a whole table with the rest zeroed.
void AiTableBuilder::write(uint8_t* rdram, uint32_t address) const {
    namespace at = game::records::ai_table;
    recomp::write_f32(rdram, address + at::speed_last, speed_last);
    recomp::write_f32(rdram, address + at::speed_first, speed_first);
    const std::pair<uint32_t, const Chance*> chances[] = {{at::liftoff_chance, &liftoff},
                                                          {at::upgrade_chance, &upgrade},
                                                          {at::fire_chance, &fire},
                                                          {at::boost_chance, &boost}};
    // Each chance takes four signed bytes in the order lo, hi, lo_step, hi_step. The build
    // function spells out the same order, so a change has to be made in both.
    for (const auto& [field, c] : chances) {
        for (const auto& [offset, value] :
             {std::pair{0u, c->lo}, std::pair{1u, c->hi}, std::pair{2u, c->lo_step}, std::pair{3u, c->hi_step}}) {
            recomp::write_s8(rdram, address + field + offset, value);
        }
    }
}

Bytes AiTableBuilder::build() const {
    namespace at = game::records::ai_table;
    Bytes out(at::size, 0);
    const auto put_f32 = [&out](uint32_t at, float value) {
        const auto bits = std::bit_cast<uint32_t>(value);
        // Stores the most significant byte first: 1.0f has the bits 0x3F800000 and becomes 3F 80
        // 00 00.
        for (uint32_t b = 0; b < 4; ++b) {
            out[at + b] = static_cast<uint8_t>(bits >> (24 - 8 * b));
        }
    };
    put_f32(at::speed_last, speed_last);
    put_f32(at::speed_first, speed_first);
    const std::pair<uint32_t, const Chance*> chances[] = {
        {at::liftoff_chance, &liftoff}, {at::upgrade_chance, &upgrade}, {at::fire_chance, &fire}, {at::boost_chance, &boost}};
    for (const auto& [field, c] : chances) {
        out[field] = static_cast<uint8_t>(c->lo);
        out[field + 1] = static_cast<uint8_t>(c->hi);
        out[field + 2] = static_cast<uint8_t>(c->lo_step);
        out[field + 3] = static_cast<uint8_t>(c->hi_step);
    }
    return out;
}

// Gives the node a placed entry and a behaviour data pointer to 0xC0 in its block, which
// add_object has just zeroed.
uint32_t ObjectTest::add_ai_node(float x, float y, float z, const AiNodeEntry& entry) {
    namespace ob = game::records::object;
    const uint32_t object = add_object(x, y, z, {}, 16);
    recomp::write_u32(rdram(), object + ob::spawn_entry, place(entry.build()));
    recomp::write_u32(rdram(), object + ob::behaviour_data, object + 0xC0);
    return object;
}

uint32_t ObjectTest::add_solid(float x, float y, float z, const CollisionMeshBuilder& mesh, float radius) {
    namespace col = game::records::object_collision;
    // The collision record and the mesh lie in the object's block, where a racer keeps
    // its RacerData, before the model instance.
    constexpr uint32_t record_at = 0xC0, mesh_at = record_at + (col::size + 15) / 16 * 16, mesh_room = 0x300 - mesh_at;
    // The mesh starts at the collision record's size rounded up to 16 bytes: a 40-byte record
    // would take 48, put the mesh at 0xF0 and leave 0x210 bytes before the instance. The check
    // comes before the object is made, so a failure leaves the object list unchanged.
    if (mesh.bytes() > mesh_room) {
        throw std::length_error("add_solid: the collision mesh does not fit the object's block");
    }
    const uint32_t object =
        add_object(x, y, z, InteractionRecord{.kind = game::records::object_interaction::kind_solid_model});
    recomp::write_u32(rdram(), object + game::records::object::collision, object + record_at);
    call(obj_collision_transform, object);
    call(obj_collision_transform, object);
    // The mesh goes to the model that add_object assigned to this object, while its data lies in
    // the object's own block. It must be complete before the interaction pass below runs.
    mesh.write(rdram(), model_of(object), object + mesh_at, radius);
    call(process_object_interactions);
    return object;
}

// The egg's data is the zeroed area at 0xC0, in which only the nest owner at 0x0A and the state at
// 0x0B are set.
uint32_t ObjectTest::add_egg(float x, float y, float z, int8_t state, int8_t nest_owner) {
    namespace ob = game::records::object;
    const uint32_t object = add_object(x, y, z, {}, 45);
    recomp::write_u32(rdram(), object + ob::behaviour_data, object + 0xC0);
    recomp::write_s8(rdram(), object + 0xC0 + 0x0A, nest_owner);
    recomp::write_s8(rdram(), object + 0xC0 + 0x0B, state);
    return object;
}

uint32_t ObjectTest::add_marker(float x, float y, float z, uint8_t kind, uint8_t index) {
    const uint32_t object = add_object(x, y, z, {}, 92);
    recomp::write_u32(rdram(), object + game::records::object::spawn_entry,
                      place(level_object_entry(0, 0, 0, 0, 10, {kind, index})));
    return object;
}

// Spawns through the game, unlike the other add functions, and then fills in the object by hand.
// This is needed because the default fake of run_object_init_func sets nothing but the behaviour
// number. The entry is placed at the origin, and the real position is written over it afterwards.
uint32_t ObjectTest::add_setup_point(uint32_t type, float x, float y, float z, int16_t yaw, uint32_t slot,
                                     int32_t entrance, int8_t vehicle) {
    namespace ob = game::records::object;
    const SetupPointEntry point{static_cast<uint8_t>(slot), static_cast<uint8_t>(entrance), 0, vehicle};
    const uint32_t object = spawn(point.build(type, 0, 0, 0));
    recomp::write_s16(rdram(), object + ob::behaviour_id, 11);
    recomp::write_s16(rdram(), object + game::records::obj_transform::y_rotation, yaw);
    recomp::write_f32(rdram(), object + ob::x_position, x);
    recomp::write_f32(rdram(), object + ob::y_position, y);
    recomp::write_f32(rdram(), object + ob::z_position, z);
    recomp::write_u32(rdram(), object + ob::related, slot);
    recomp::write_s32(rdram(), object + ob::behaviour_word, entrance);
    return object;
}

// Spawns a racer and runs the real obj_init_racer on it directly, since the default init fake
// would not. The television type is set beforehand, so the initialization sees a fixed value.
uint32_t ObjectTest::spawn_racer(uint32_t type, const RacerEntry& entry) {
    constexpr int32_t ntsc = 1;
    recomp::write_s32(rdram(), game::data::tv_type, ntsc);
    const uint32_t at = place(entry.build(type));
    const uint32_t object = call<uint32_t>(spawn_object, at, 1);
    call(obj_init_racer, object, at);
    const int32_t count = s32(game::data::racer_count);
    // The racer gets the same index in all three lists. The count is read once before the loop and
    // raised once after it, or the lists would get out of step.
    for (const uint32_t list :
         {game::data::racers_by_slot, game::data::racers_by_position, game::data::racers_by_port}) {
        recomp::write_u32(rdram(), u32(list) + 4 * static_cast<uint32_t>(count), object);
    }
    recomp::write_s32(rdram(), game::data::racer_count, count + 1);
    return object;
}

// The wrapper still goes through the log here; only the action behind it becomes the real routine.
void ObjectTest::use_real_misc_assets() { log_.actions["get_misc_asset"] = __real_get_misc_asset; }

// The macro expands to one comparison per wrapped routine, because a __real_ symbol has to be
// named at compile time and cannot be looked up from a string. An unknown name marks the test as
// failed but lets it go on.
void ObjectTest::use_real(const std::string& name) {
#define QMR_USE_REAL_CALL(wrapped, args)                                                                               \
    if (name == #wrapped) {                                                                                            \
        log_.actions[name] = __real_##wrapped;                                                                         \
        return;                                                                                                        \
    }
    QMR_OBJECT_WRAPPED_CALLS(QMR_USE_REAL_CALL)
#undef QMR_USE_REAL_CALL
    ADD_FAILURE() << name << " is not a wrapped object call";
}

// Swaps the racer-only fakes and the other behaviour dispatch calls for the real routines. Call it
// after start, which would otherwise undo it.
void ObjectTest::use_real_behaviours() {
    for (const char* name : {"get_object_property_size", "obj_init_property_flags", "run_object_init_func",
                             "run_object_loop_func", "func_800245B4"}) {
        use_real(name);
    }
}

// Vehicles 0 to 4 have ten types each, one per character; from 5 on each vehicle has a single type
// and the character is ignored. Vehicle 2 with character 3 gives first_type + 23, and vehicle 6
// gives first_type + 51.
uint16_t RacerTypeTables::type_of(int32_t vehicle, int32_t character) const {
    return static_cast<uint16_t>(vehicle >= 5 ? first_type + 50 + (vehicle - 5)
                                              : first_type + 10 * vehicle + character);
}

void RacerTypeTables::write(uint8_t* rdram) const {
    using namespace game::data;
    for (int32_t v = 0; v < 5; ++v) {
        for (int32_t c = 0; c < 10; ++c) {
            recomp::write_u16(rdram, racer_object_types + 2 * static_cast<uint32_t>(10 * v + c), type_of(v, c));
        }
    }
    // The boss table is indexed by the vehicle number itself, so its first five entries are
    // skipped and keep what they held.
    for (int32_t v = 5; v < 14; ++v) {
        recomp::write_u16(rdram, boss_object_types + 2 * static_cast<uint32_t>(v), type_of(v, 0));
    }
    for (size_t i = 0; i < pairs.size(); ++i) {
        recomp::write_s8(rdram, vehicle_pairs + 2 * static_cast<uint32_t>(i), pairs[i][0]);
        recomp::write_s8(rdram, vehicle_pairs + 2 * static_cast<uint32_t>(i) + 1, pairs[i][1]);
    }
    for (uint32_t i = 0; i < demo_characters.size(); ++i) {
        recomp::write_s8(rdram, game::data::demo_characters + i, demo_characters[i]);
    }
}

// Recovers the object's number from its address: object_area + 0x800 is object 2 and has its model
// at model_area + 256. This holds only for objects made by add_object, not for spawned ones.
uint32_t ObjectTest::model_of(uint32_t object) const { return model_area + 128 * ((object - object_area) / 0x400); }

// Loads the sprite through the game's own routine and puts it into the object's model array,
// replacing the pointer in that slot. For this the object must already have a model array.
uint32_t ObjectTest::give_sprite(uint32_t object, uint32_t slot, int32_t sprite_id) {
    const uint32_t sprite = call<uint32_t>(tex_load_sprite, sprite_id, game::data::spawn_sprite_flags);
    recomp::write_u32(rdram(), u32(object + game::records::object::models) + 4 * slot, sprite);
    return sprite;
}

// Returns the objects in list order, read from game memory at the time of the call, so it shows
// what the game has added, moved or removed.
std::vector<uint32_t> ObjectTest::listed() const {
    std::vector<uint32_t> out;
    const uint32_t list = u32(game::data::object_list);
    for (int32_t i = 0; i < s32(game::data::object_count); ++i) {
        out.push_back(u32(list + 4 * static_cast<uint32_t>(i)));
    }
    return out;
}

// The game variable holds a pointer to an array of header addresses, hence the two reads; id is
// not checked against the size of the array.
uint32_t ObjectTest::header_block(uint32_t id) const { return u32(u32(game::data::header_pointers) + 4 * id); }

// Reference counts are single bytes, so the id is added unscaled.
uint32_t ObjectTest::references(uint32_t id) const { return u8(u32(game::data::header_references) + id); }

} // namespace test_support
