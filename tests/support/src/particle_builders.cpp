/*
 * Builds particle table and behaviour records field by field, packs them into ROM sections, and
 * starts the game's particle code on them inside a test fixture. start_particles turns records
 * into sections and hands them to start_particle_sections, which adds the textures and sprite ids,
 * starts the ROM and runs the game's own init functions. parent and emitter then lay out objects
 * and their emitters in console memory. seed and replay_random both work on the game's one random
 * state word, which lets a test work out in advance what the code under test will draw.
 */
#include "test_support/particle_builders.h"

#include <bit>
#include <cmath>

#include "recomp/abi.h"
#include "recompiled_funcs.h"
#include "test_support/rom_data.h"

namespace test_support {

namespace tbl = game::records::particle_table;
namespace beh = game::records::particle_behaviour;
namespace pd = game::data::particles;

// The defaults give a white record, opaque from start to end at size factor 1, so a test sets just
// the fields it is about.
ParticleTableBuilder::ParticleTableBuilder() : RecordFields(tbl::size) {
    kind(1).life(30).opacity(255, 255).size_factor(1.0f).colour(0xFFFFFFFF);
}
ParticleTableBuilder& ParticleTableBuilder::kind(uint8_t kind) { return u8(tbl::kind, kind); }
ParticleTableBuilder& ParticleTableBuilder::movement(uint8_t movement) { return u8(tbl::movement, movement); }
ParticleTableBuilder& ParticleTableBuilder::flags(uint16_t flags) { return u16(tbl::flags, flags); }
// The field takes a raw 16-bit pattern, so a negative id keeps its two's complement form: -1 goes
// in as 0xFFFF.
ParticleTableBuilder& ParticleTableBuilder::image(int16_t id) { return u16(tbl::image, static_cast<uint16_t>(id)); }
ParticleTableBuilder& ParticleTableBuilder::frame_speed(int16_t speed) {
    return u16(tbl::frame_speed, static_cast<uint16_t>(speed));
}
// A later call replaces the spread as well, with its default value if the argument is left out.
ParticleTableBuilder& ParticleTableBuilder::life(int16_t life, uint16_t spread) {
    u16(tbl::life, static_cast<uint16_t>(life));
    return u16(tbl::life_spread, spread);
}
ParticleTableBuilder& ParticleTableBuilder::opacity(uint8_t start, uint8_t end, int16_t fade_delay) {
    u8(tbl::start_opacity, start);
    u8(tbl::end_opacity, end);
    return u16(tbl::fade_delay, static_cast<uint16_t>(fade_delay));
}
ParticleTableBuilder& ParticleTableBuilder::size_factor(float factor) {
    // The float's own bits go in as an integer, so 1.0f is stored as 0x3F800000.
    return u32(tbl::size_factor, std::bit_cast<uint32_t>(factor));
}
ParticleTableBuilder& ParticleTableBuilder::colour(uint32_t rgba) { return u32(tbl::colour, rgba); }

ParticleBehaviourBuilder::ParticleBehaviourBuilder() : RecordFields(beh::size) {
    scale(1.0f).interval(1).colour_cycle(0xFFFFFFFF);
}
ParticleBehaviourBuilder& ParticleBehaviourBuilder::f32(uint32_t offset, float value) {
    return u32(offset, std::bit_cast<uint32_t>(value));
}
ParticleBehaviourBuilder& ParticleBehaviourBuilder::s16(uint32_t offset, int16_t value) {
    return u16(offset, static_cast<uint16_t>(value));
}
ParticleBehaviourBuilder& ParticleBehaviourBuilder::flags(uint32_t flags) { return u32(beh::flags, flags); }
ParticleBehaviourBuilder& ParticleBehaviourBuilder::interval(int16_t ticks, int16_t burst) {
    s16(beh::interval, ticks);
    return s16(beh::burst, burst);
}
ParticleBehaviourBuilder& ParticleBehaviourBuilder::scale(float scale, float velocity) {
    f32(beh::scale, scale);
    return f32(beh::scale_velocity, velocity);
}
// Sets one random flag and writes the range field that belongs to the same bit. Flags from earlier
// calls are kept, so calls for several bits add up. The bit indexes a table of 24 entries and must
// be below 24. The range is cut to the field's width: for bit 20, a one-byte field, a range of 300
// is stored as 44.
ParticleBehaviourBuilder& ParticleBehaviourBuilder::random(unsigned bit, int32_t range) {
    uint32_t flags = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        // Reads the current flags back from the record, high byte first: bytes 00 10 00 01 give
        // 0x00100001.
        flags = flags << 8 | image_[beh::random_flags + i];
    }
    u32(beh::random_flags, flags | (1u << bit));
    struct Field {
        uint32_t offset, width;
    };
    // Range field and its width by random flag bit.
    static constexpr Field fields[24] = {{beh::spawn_distance_range, 4},
                                         {beh::position_angle_ranges, 2},
                                         {beh::position_angle_ranges + 2, 2},
                                         {0, 0},
                                         {beh::launch_speed_range, 4},
                                         {beh::velocity_angle_ranges, 2},
                                         {beh::velocity_angle_ranges + 2, 2},
                                         {0, 0},
                                         {beh::base_velocity_ranges, 4},
                                         {beh::base_velocity_ranges + 4, 4},
                                         {beh::base_velocity_ranges + 8, 4},
                                         {beh::angle_ranges, 2},
                                         {beh::angle_ranges + 2, 2},
                                         {beh::angle_ranges + 4, 2},
                                         {beh::spin_ranges, 2},
                                         {beh::spin_ranges + 2, 2},
                                         {beh::spin_ranges + 4, 2},
                                         {beh::scale_range, 4},
                                         {beh::scale_velocity_range, 4},
                                         {beh::acceleration_range, 4},
                                         {beh::colour_ranges, 1},
                                         {beh::colour_ranges + 1, 1},
                                         {beh::colour_ranges + 2, 1},
                                         {beh::colour_ranges + 3, 1}};
    // Bits 3 and 7 have width 0: for them the flag is set but no range is stored.
    const Field f = fields[bit];
    if (f.width == 4) {
        // Stored as an integer, unlike the base scale and scale velocity, which go in as float
        // bits.
        u32(f.offset, static_cast<uint32_t>(range));
    } else if (f.width == 2) {
        u16(f.offset, static_cast<uint16_t>(range));
    } else if (f.width == 1) {
        u8(f.offset, static_cast<uint8_t>(range));
    }
    return *this;
}
ParticleBehaviourBuilder& ParticleBehaviourBuilder::colour_cycle(uint32_t id_or_address) {
    return u32(beh::colour_cycle, id_or_address);
}

// Appends four sections: offsets and data for the tables, then the same pair for the behaviours.
// Records lie end to end in the order given, and the offsets are derived from their sizes.
void particle_sections(std::vector<std::pair<uint32_t, Bytes>>& sections, const std::vector<Bytes>& tables,
                       const std::vector<Bytes>& behaviours) {
    const auto add = [&sections](int32_t list_id, int32_t data_id, const std::vector<Bytes>& records) {
        std::vector<uint32_t> sizes;
        Bytes data;
        for (const Bytes& r : records) {
            sizes.push_back(static_cast<uint32_t>(r.size()));
            data.insert(data.end(), r.begin(), r.end());
        }
        sections.push_back({static_cast<uint32_t>(list_id), offset_table_bytes(sizes)});
        // Without records the data section still gets four zero bytes, so that it is not empty.
        sections.push_back({static_cast<uint32_t>(data_id), data.empty() ? Bytes(4, 0) : data});
    };
    add(pd::table_offsets_section, pd::tables_section, tables);
    add(pd::behaviour_offsets_section, pd::behaviours_section, behaviours);
}

// Two ids take 2 * (2 + 1) = 6 bytes, with the end mark 0xFFFF at offset 4; an empty list gives
// the end mark alone.
Bytes sprite_id_section(const std::vector<int16_t>& ids) {
    Bytes out(2 * (ids.size() + 1), 0);
    for (size_t i = 0; i < ids.size(); ++i) {
        put_u16(out, static_cast<uint32_t>(2 * i), static_cast<uint16_t>(ids[i]));
    }
    put_u16(out, static_cast<uint32_t>(2 * ids.size()), 0xFFFF);
    return out;
}

// Entries are assigned by index, so the plan from object_textures must already reach those
// indices. The synthetic cartridge numbers its own textures and sprites from the sizes of these
// lists.
TextureRomPlan particle_textures() {
    TextureRomPlan plan = object_textures();
    TexturePlan texture;
    texture.format_high = 1; // opaque: no blend flag
    texture.seed = plain_texture;
    plan.textures_2d[plain_texture] = build_texture(texture);
    // The one plan is reused, so each texture inherits the earlier settings: all three stay
    // opaque, and the frame count is set last so that it reaches the animated one alone.
    texture.width = 32;
    texture.height = 16;
    texture.seed = wide_texture;
    plan.textures_2d[wide_texture] = build_texture(texture);
    texture.width = 8;
    texture.height = 8;
    texture.frames = 4;
    texture.seed = animated_texture;
    plan.textures_2d[animated_texture] = build_texture(texture);
    SpritePlan sprite;
    // Nine starts delimit eight frames of one texture each: frame k runs from start k up to start
    // k + 1, and the final 8 closes frame 7.
    sprite.frame_starts = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    plan.sprites[eight_frame_sprite] = build_sprite(sprite);
    return plan;
}

// Runs the game's rand_range once per range. Each draw moves the state on, so the ranges must be
// listed in the order the code under test draws them.
std::vector<int32_t> replay_random(uint8_t* rdram, recomp_context* ctx, uint32_t seed,
                                   const std::vector<std::pair<int32_t, int32_t>>& ranges) {
    const uint32_t saved = recomp::read_u32(rdram, game::data::rng_seed);
    recomp::write_u32(rdram, game::data::rng_seed, seed);
    std::vector<int32_t> out;
    for (const auto& [min, max] : ranges) {
        out.push_back(recomp::call<int32_t>(rand_range, rdram, ctx, min, max));
    }
    // Puts the seed back, so that a replay does not change the test's later draws.
    recomp::write_u32(rdram, game::data::rng_seed, saved);
    return out;
}

ParticleTest::ParticleTest() = default;

ParticleTest::~ParticleTest() {
    // The pointers kept in saved_ must stay valid until the fixture is destroyed.
    for (const auto& [slot, value] : saved_) {
        *slot = value;
    }
}

void ParticleTest::start_particles(const std::vector<Bytes>& tables, const std::vector<Bytes>& behaviours,
                                   std::vector<int32_t> capacities, const std::vector<int16_t>& sprites) {
    std::vector<std::pair<uint32_t, Bytes>> sections;
    particle_sections(sections, tables, behaviours);
    start_particle_sections(sections, std::move(capacities), sprites);
}

void ParticleTest::start_particle_sections(const std::vector<std::pair<uint32_t, Bytes>>& sections,
                                           std::vector<int32_t> capacities, const std::vector<int16_t>& sprites) {
    ObjectRom rom;
    rom.textures = particle_textures();
    rom.raw_sections = sections;
    rom.raw_sections.push_back({pd::sprite_ids_section, sprite_id_section(sprites)});
    // A sine table whose quarter turn is exactly 1.0, so unturned vectors stay exact.
    for (uint32_t i = 0; i < game::data::trig_table_entries; ++i) {
        // The angle reaches a quarter turn at i = 1024, where 32768 * 1.0 is stored as 0x8000.
        const double v = 32768.0 * std::sin(static_cast<double>(i) * M_PI / 2048.0);
        recomp::write_u16(rdram(), game::data::sine_table + 2 * i, static_cast<uint16_t>(std::lround(v)));
    }
    // A test may install its own get_misc_asset action before starting; it is held here and put
    // back after start, so that it wins over what start sets up.
    const auto misc_asset = log_.actions.find("get_misc_asset");
    const auto kept = misc_asset == log_.actions.end() ? nullptr : misc_asset->second;
    start(rom);
    if (kept) {
        log_.actions["get_misc_asset"] = kept;
    }
    call(init_particle_assets);
    // Missing capacities become 8 and those past the fifth are dropped: {2, 4} turns into {2, 4,
    // 8, 8, 8}.
    capacities.resize(5, 8);
    call(init_particle_buffers, capacities[0], capacities[1], capacities[2], capacities[3], capacities[4]);
    recomp::write_s32(rdram(), pd::opacity_scale, 256);
    // Forgets the calls logged during start-up, so that a test sees just its own.
    log_.calls.clear();
}

// Each index has 0x400 bytes for the object and another 0x400 for its emitters, so index 2 lies at
// parent_area + 0x800. Both blocks are zeroed, so a second call with the same index starts afresh.
uint32_t ParticleTest::parent(uint32_t index, float x, float y, float z) {
    const uint32_t object = parent_area + 0x400 * index;
    RomData(rdram()).fill(object, 0x400, 0);
    RomData(rdram()).f32(object + 0x0C, x).f32(object + 0x10, y).f32(object + 0x14, z);
    RomData(rdram()).u32(object + game::records::object::emitters, emitter_area + 0x400 * index);
    RomData(rdram()).fill(emitter_area + 0x400 * index, 0x400, 0);
    return object;
}

// Finds the emitters through the pointer that parent() stored. They are 32 bytes apart, so i must
// stay below 32 to remain in the parent's 0x400 bytes.
uint32_t ParticleTest::emitter(uint32_t parent, uint32_t i, int32_t behaviour, int32_t table, int16_t x, int16_t y,
                               int16_t z) {
    const uint32_t e = u32(parent + game::records::object::emitters) + 32 * i;
    call(emitter_init_with_pos, e, behaviour, table, x, y, z);
    return e;
}

void ParticleTest::seed(uint32_t value) { recomp::write_u32(rdram(), game::data::rng_seed, value); }

} // namespace test_support
