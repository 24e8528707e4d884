// Particles for tests: ParticleTable and ParticleBehaviour images (fields by their
// layout names, random ranges with their flag bits), the ROM sections 40-43 and 47
// that hold them, a replay of the game's random generator, and a fixture over the
// object-core fixture that loads the tables, builds a level's pools on real synthetic
// textures and sprites and puts recording fakes in the particles' slots of later
// modules.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "test_support/object_builders.h"

namespace test_support {

class ParticleTableBuilder : public RecordFields<ParticleTableBuilder> {
public:
    // Kind 1, life 30, opaque to opaque, size factor 1.0, colour white.
    ParticleTableBuilder();
    ParticleTableBuilder& kind(uint8_t kind);
    ParticleTableBuilder& movement(uint8_t movement);
    ParticleTableBuilder& flags(uint16_t flags);
    ParticleTableBuilder& image(int16_t id);
    ParticleTableBuilder& frame_speed(int16_t speed);
    ParticleTableBuilder& life(int16_t life, uint16_t spread = 0);
    ParticleTableBuilder& opacity(uint8_t start, uint8_t end, int16_t fade_delay = 0);
    ParticleTableBuilder& size_factor(float factor);
    ParticleTableBuilder& colour(uint32_t rgba);
    Bytes build() const { return image_; }
};

class ParticleBehaviourBuilder : public RecordFields<ParticleBehaviourBuilder> {
public:
    // No flags, scale 1.0, interval 1, burst 1, no colour cycle (-1).
    ParticleBehaviourBuilder();
    ParticleBehaviourBuilder& f32(uint32_t offset, float value);
    ParticleBehaviourBuilder& s16(uint32_t offset, int16_t value);
    ParticleBehaviourBuilder& flags(uint32_t flags);
    ParticleBehaviourBuilder& interval(int16_t ticks, int16_t burst = 1);
    ParticleBehaviourBuilder& scale(float scale, float velocity = 0.0f);
    // Sets random flag `bit` and its range field (s16, s32 or byte, as the layout has it).
    ParticleBehaviourBuilder& random(unsigned bit, int32_t range);
    ParticleBehaviourBuilder& colour_cycle(uint32_t id_or_address);
    Bytes build() const { return image_; }
};

// Sections 40-43 (the offset lists, n + 1 offsets then -1, and the records) added to
// a list of raw sections.
void particle_sections(std::vector<std::pair<uint32_t, Bytes>>& sections, const std::vector<Bytes>& tables,
                       const std::vector<Bytes>& behaviours);
// Section 47: sprite ids ended by -1.
Bytes sprite_id_section(const std::vector<int16_t>& ids);

// The textures and sprites of the particle tests: the object fixture's, with the
// opaque textures `plain_texture` 8 x 8, `wide_texture` 32 x 16 and `animated_texture`
// 8 x 8 of four frames, and sprite `eight_frame_sprite` of eight frames (textures 0
// to 7, one each). Sprite `missing_sprite` lies past the table, so it never loads.
constexpr int16_t plain_texture = 1;
constexpr int16_t wide_texture = 2;
constexpr int16_t animated_texture = 3;
constexpr int16_t eight_frame_sprite = 2;
constexpr int16_t missing_sprite = object_sprite_count;
TextureRomPlan particle_textures();

// The values rand_range gives from `seed` for each (min, max) in turn; the generator's
// state is left as it was.
std::vector<int32_t> replay_random(uint8_t* rdram, recomp_context* ctx, uint32_t seed,
                                   const std::vector<std::pair<int32_t, int32_t>>& ranges);

class ParticleTest : public ObjectTest {
protected:
    static constexpr uint32_t parent_area = 0x80640000; // objects built by the test
    static constexpr uint32_t emitter_area = 0x80650000;
    static constexpr uint32_t cycle_area = 0x80660000;

    ParticleTest();
    ~ParticleTest() override;

    // Brings the object core up with the particle sections and particle_textures() in
    // the ROM and a sine table whose quarter turn is exactly 1.0, loads the
    // tables (init_particle_assets) and builds pools of the given capacities. A
    // get_misc_asset action set before the call is kept.
    void start_particles(const std::vector<Bytes>& tables, const std::vector<Bytes>& behaviours,
                         std::vector<int32_t> capacities = {8, 8, 8, 8, 8}, const std::vector<int16_t>& sprites = {});
    // The same from sections 40-43 as given (particle_sections' output, damaged or not).
    void start_particle_sections(const std::vector<std::pair<uint32_t, Bytes>>& sections,
                                 std::vector<int32_t> capacities = {8, 8, 8, 8, 8},
                                 const std::vector<int16_t>& sprites = {});
    // A zero-filled parent object at `parent_area` + 0x400 x index, at (x, y, z),
    // whose emitter array is at `emitter_area` + 0x400 x index.
    uint32_t parent(uint32_t index, float x = 0.0f, float y = 0.0f, float z = 0.0f);
    // Emitter i of a parent, set up with emitter_init_with_pos.
    uint32_t emitter(uint32_t parent, uint32_t i, int32_t behaviour, int32_t table, int16_t x = 0, int16_t y = 0,
                     int16_t z = 0);
    void seed(uint32_t value);

private:
    std::vector<std::pair<recomp_func_ptr*, recomp_func_ptr>> saved_;
};

} // namespace test_support
