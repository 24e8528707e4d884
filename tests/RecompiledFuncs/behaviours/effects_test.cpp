// The effect spawner: the entry it spawns from, the effect at rest and scaled, and its
// sound, with or without an effect.
#include <bit>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recompiled_funcs.h"
#include "test_support/behaviour_builders.h"

namespace effects_test {

namespace {

using namespace test_support;
namespace ob = game::records::object;
namespace entry = game::records::level_object_entry;

// Calls obj_spawn_effect and checks what it leaves behind: the ten entry bytes handed to
// run_object_init_func, the fields of the listed object and the recorded sound calls. The fixture
// installs its actions before the first spawn, so a spawn that reaches the initialiser refreshes
// seen_ and then runs the real one. Object fields are read back from console memory, while floats
// in the call log are compared as raw 32-bit patterns.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

class EffectsTest : public BehaviourTest {
protected:
    EffectsTest() {
        start_kinds({ObjectHeaderBuilder().scale(2.0f), ObjectHeaderBuilder().models(0, {0})});
        log_.actions["object_model_init"] = [](uint8_t*, recomp_context*) {}; // type 1 cannot be loaded
        // The entry as the effect's spawn saw it.
        const auto real = log_.actions["run_object_init_func"];
        // The earlier action is held by copy in real, because looking it up in the map from inside
        // the lambda would call the lambda itself. The bytes are copied before real runs, since
        // the entry lies in stack space that later calls may overwrite.
        log_.actions["run_object_init_func"] = [this, real](uint8_t* r, recomp_context* c) {
            const uint32_t at = recomp::arg<uint32_t>(c, 1);
            seen_ = {};
            for (uint32_t i = 0; i < 10; ++i) {
                seen_.push_back(recomp::read_u8(r, at + i));
            }
            real(r, c);
        };
    }
    // obj_spawn_effect(x, y, z, type, sound, scale, byte); the effect or 0.
    uint32_t effect(float x, float y, float z, uint32_t type, uint32_t sound, float scale, uint32_t byte) {
        // A spawn shows only as growth of the object list, so a failed one gives 0 and not the
        // previous effect.
        const size_t before = listed().size();
        call(obj_spawn_effect, x, y, z, type, sound, scale, byte);
        return listed().size() > before ? listed().back() : 0;
    }
    std::vector<uint8_t> seen_;
};

TEST_F(EffectsTest, TheEntryTruncatesTowardZeroAndRisesBy36) {
    struct Case {
        float y;
        int16_t entry_y;
    };
    // Truncation comes before the rise: -10.9 becomes -10 and then 26, and -0.5 becomes 0 and then
    // 36. Adding 36 first would give 25 and 35.
    for (const Case& c : {Case{10.9f, 46}, Case{-10.9f, 26}, Case{-0.5f, 36}}) {
        SCOPED_TRACE(testing::Message() << "y " << c.y);
        // With the 256 bytes below the stack pointer filled, an entry byte that is not written
        // reads 0xAB, so the zero expected in byte 9 has to be stored.
        for (uint32_t at = static_cast<uint32_t>(ctx()->r29) - 256; at < static_cast<uint32_t>(ctx()->r29); ++at) {
            recomp::write_u8(rdram(), at, 0xAB); // leftovers where the entry goes
        }
        const uint32_t made = effect(-7.8f, c.y, 99.99f, 0x100, 0, 1.0f, 0x1C5);
        ASSERT_NE(made, 0u);
        ASSERT_EQ(seen_.size(), 10u);
        EXPECT_EQ(seen_[entry::type_low], 0u); // only the low 8 bits of the type
        EXPECT_EQ(seen_[entry::type_length], 10u);
        EXPECT_EQ(static_cast<int16_t>(seen_[entry::x] << 8 | seen_[entry::x + 1]), -7);
        EXPECT_EQ(static_cast<int16_t>(seen_[entry::y] << 8 | seen_[entry::y + 1]), c.entry_y);
        EXPECT_EQ(static_cast<int16_t>(seen_[entry::z] << 8 | seen_[entry::z + 1]), 99);
        EXPECT_EQ(seen_[8], 0xC5u);
        EXPECT_EQ(seen_[9], 0u);
        EXPECT_EQ(f32(made + ob::y_position), static_cast<float>(c.entry_y));
    }
}

TEST_F(EffectsTest, TheEffectRestsScaledFromItsHeader) {
    // The header scale is 2.0, so 7.0 is 2.0 x 3.5 x 1.0 and 1.75 is 2.0 x 3.5 x 0.25.
    for (const auto& [factor, scale] : {std::pair{1.0f, 7.0f}, std::pair{0.25f, 1.75f}}) {
        SCOPED_TRACE(testing::Message() << "factor " << factor);
        const uint32_t made = effect(1.0f, 2.0f, 3.0f, 0, 0, factor, 0);
        ASSERT_NE(made, 0u);
        EXPECT_EQ(f32(made + ob::scale), scale);
        EXPECT_EQ(u32(made + ob::spawn_entry), 0u);
        for (const uint32_t v : {ob::x_velocity, ob::y_velocity, ob::z_velocity}) {
            EXPECT_EQ(u32(made + v), 0u);
        }
    }
}

TEST_F(EffectsTest, TheSoundPlaysAtThePointWhateverTheSpawnGave) {
    struct Case {
        const char* name;
        uint32_t type, sound;
        bool spawned;
    };
    const Case cases[] = {
        {"effect and sound", 0, 0x10011, true},
        {"no effect, still a sound", 1, 17, false},
        {"silent", 0, 0x10000, true},               // only the low 16 bits count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.calls.clear();
        EXPECT_EQ(effect(4.5f, -10.9f, 6.0f, c.type, c.sound, 1.0f, 0) != 0, c.spawned);
        const auto sounds = log_.named("audspat_play_sound_at_position");
        // 0x10011 keeps 0x0011, which is sound 17, while 0x10000 keeps 0 and must make no call.
        if (static_cast<uint16_t>(c.sound) == 0) {
            EXPECT_TRUE(sounds.empty());
            continue;
        }
        ASSERT_EQ(sounds.size(), 1u);
        EXPECT_EQ(sounds[0].args,
                  (std::vector<uint32_t>{17, bits(4.5f), bits(-10.9f), bits(6.0f), 4, 0})); // y without the rise
    }
}

} // namespace

} // namespace effects_test
