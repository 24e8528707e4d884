// The animators: texture frame positions in a loop, back and forth and in single
// passes started by the random generator; colour cycles and pulsating lights through
// their keys, and the records whose keys would make them loop for ever or divide by 0.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/rdram_fixture.h"

namespace texture_animation_test {

namespace {

using namespace game::data;
namespace th = game::records::texture_header;
namespace cc = game::records::colour_cycle;
namespace pl = game::records::pulsating_light;

constexpr uint32_t tex = 0x80500000;
constexpr uint32_t flags_word = 0x80500100;
constexpr uint32_t pos_word = 0x80500104;
constexpr uint32_t record = 0x80500200;

constexpr uint32_t single_pass = 0x800000;
constexpr uint32_t running = 0x2000000;
constexpr uint32_t backwards = 0x4000000;

struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgba& c) {
    return out << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ", " << int{c.a};
}

struct ColourKey {
    Rgba colour;
    int32_t duration;
};

class AnimatorTest : public test_support::RdramTest {
protected:
    struct State {
        uint32_t flags;
        int32_t pos;
    };
    // Advances a texture of `frames` frames at 1 frame (256) per tick.
    State animate(uint32_t frames, uint32_t flags, int32_t pos, int32_t ticks, uint16_t speed = 1) {
        recomp::write_u16(rdram(), tex + th::frames, static_cast<uint16_t>(frames << 8));
        recomp::write_u16(rdram(), tex + th::speed, speed);
        memory_.write_u32(flags_word, flags);
        memory_.write_u32(pos_word, static_cast<uint32_t>(pos));
        call(tex_animate_texture, tex, flags_word, pos_word, ticks);
        return {memory_.read_u32(flags_word), static_cast<int32_t>(memory_.read_u32(pos_word))};
    }

    void write_cycle(const std::vector<ColourKey>& keys) {
        recomp::write_s32(rdram(), record + cc::key_count, static_cast<int32_t>(keys.size()));
        for (uint32_t k = 0; k < keys.size(); ++k) {
            const uint32_t at = record + cc::keys + cc::key_size * k;
            const Rgba& c = keys[k].colour;
            const uint8_t bytes[] = {c.r, c.g, c.b, c.a};
            for (uint32_t i = 0; i < 4; ++i) {
                recomp::write_u8(rdram(), at + i, bytes[i]);
            }
            recomp::write_s32(rdram(), at + cc::key_duration, keys[k].duration);
        }
        call(func_8007F1E8, record);
    }
    Rgba colour() const {
        const uint32_t at = record + cc::colour;
        return {recomp::read_u8(rdram(), at), recomp::read_u8(rdram(), at + 1), recomp::read_u8(rdram(), at + 2),
                recomp::read_u8(rdram(), at + 3)};
    }
    Rgba cycle(int32_t ticks) {
        call(update_colour_cycle, record, ticks);
        return colour();
    }

    void write_light(const std::vector<std::pair<uint16_t, uint16_t>>& keys) {
        recomp::write_u16(rdram(), record + pl::key_count, static_cast<uint16_t>(keys.size()));
        for (uint32_t k = 0; k < keys.size(); ++k) {
            recomp::write_u16(rdram(), record + pl::keys + pl::key_size * k, keys[k].first);
            recomp::write_u16(rdram(), record + pl::keys + pl::key_size * k + pl::key_duration, keys[k].second);
        }
        call(init_pulsating_light_data, record);
    }
    int32_t pulse(int32_t ticks) {
        call(update_pulsating_light_data, record, ticks);
        return recomp::read_s32(rdram(), record + pl::value);
    }

    // The next rand_range(0, 1000) of the game's generator, left unchanged.
    int32_t next_draw() {
        const uint32_t seed = memory_.read_u32(rng_seed);
        const int32_t r = call<int32_t>(rand_range, 0, 1000);
        memory_.write_u32(rng_seed, seed);
        return r;
    }
    // Moves the generator until its next draw starts a pass (or does not).
    void seed_for_start(bool start) {
        for (uint32_t seed = 1;; ++seed) {
            memory_.write_u32(rng_seed, seed);
            if ((next_draw() >= 986) == start) {
                return;
            }
        }
    }
};

TEST_F(AnimatorTest, LoopsAndBackAndForthPlayFoldAtTheirEnds) {
    const struct {
        const char* name;
        uint32_t flags;
        int32_t pos, ticks;
        uint16_t speed;
        uint32_t out_flags;
        int32_t out_pos;
    } cases[] = {
        {"loop past the end", 0, 500, 1, 30, 0, 18},
        {"loop several ends", 0, 10, 3, 256, 0, 266},
        {"loop backwards past 0", backwards, 10, 1, 30, backwards, 492},
        {"back and forth at the end", running, 500, 1, 30, running | backwards, 493},
        {"back and forth at 0", running | backwards, 10, 1, 30, running, 20},
        {"back and forth folds twice", running, 500, 1, 600, running, 77},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const State s = animate(2, c.flags, c.pos, c.ticks, c.speed);
        EXPECT_EQ(s.pos, c.out_pos);
        EXPECT_EQ(s.flags, c.out_flags);
    }
    // A texture without frames is left alone.
    const State s = animate(0, 0, 7, 5, 30);
    EXPECT_EQ(s.pos, 7);
}

TEST_F(AnimatorTest, ASinglePassStartsOnAHighDrawAndStopsBackAtZero) {
    seed_for_start(false);
    EXPECT_EQ(animate(2, single_pass, 0, 1, 100).flags, single_pass);
    seed_for_start(true);
    State s = animate(2, single_pass | backwards, 0, 1, 100);
    EXPECT_EQ(s.flags, single_pass | running);
    EXPECT_EQ(s.pos, 0); // the pass moves from the next call on
    s = animate(2, s.flags, s.pos, 5, 100);
    EXPECT_EQ(s.pos, 500);
    s = animate(2, s.flags, s.pos, 1, 100);
    EXPECT_EQ(s.pos, 423); // 600 folds back at 512
    EXPECT_EQ(s.flags, single_pass | running | backwards);
    s = animate(2, s.flags, s.pos, 5, 100);
    EXPECT_EQ(s.pos, 0);
    EXPECT_EQ(s.flags, single_pass);
    // A step past twice the end stops at once.
    s = animate(2, single_pass | running, 500, 1, 1000);
    EXPECT_EQ(s.pos, 0);
    EXPECT_EQ(s.flags, single_pass);
}

TEST_F(AnimatorTest, AColourCycleBlendsTowardTheNextKey) {
    write_cycle({{{0, 0, 0, 255}, 10}, {{200, 100, 50, 255}, 10}});
    EXPECT_EQ(recomp::read_s32(rdram(), record + cc::total), 20);
    EXPECT_EQ(colour(), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(cycle(5), (Rgba{100, 50, 25, 255}));
    EXPECT_EQ(cycle(10), (Rgba{100, 50, 25, 255})); // halfway back from key 1
    EXPECT_EQ(cycle(5), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(cycle(40), (Rgba{0, 0, 0, 255}));
}

TEST_F(AnimatorTest, CyclesThatCannotMoveStayAsTheyAre) {
    const struct {
        const char* name;
        std::vector<ColourKey> keys;
    } cases[] = {
        {"one key", {{{9, 9, 9, 9}, 10}}},
        {"total 0", {{{9, 9, 9, 9}, 0}, {{1, 1, 1, 1}, 0}}},
        {"negative total", {{{9, 9, 9, 9}, -5}, {{1, 1, 1, 1}, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_cycle(c.keys);
        EXPECT_EQ(cycle(3), (Rgba{9, 9, 9, 9}));
        EXPECT_EQ(recomp::read_s32(rdram(), record + cc::current), 0);
    }
    // A total left over from other keys: none has a duration, nothing changes.
    write_cycle({{{9, 9, 9, 9}, 0}, {{1, 1, 1, 1}, 0}});
    recomp::write_s32(rdram(), record + cc::total, 50);
    EXPECT_EQ(cycle(7), (Rgba{9, 9, 9, 9}));
}

TEST_F(AnimatorTest, KeysWithoutADurationAreSteppedOver) {
    write_cycle({{{0, 0, 0, 0}, 10}, {{50, 50, 50, 50}, 0}, {{100, 100, 100, 100}, -4}, {{200, 0, 0, 0}, 10}});
    EXPECT_EQ(recomp::read_s32(rdram(), record + cc::total), 16);
    // 12 ticks: key 0 done, keys 1 and 2 stepped over, 2 into key 3 toward key 0.
    EXPECT_EQ(cycle(12), (Rgba{200 - 40, 0, 0, 0}));
    EXPECT_EQ(recomp::read_s32(rdram(), record + cc::current), 3);
    EXPECT_EQ(recomp::read_s32(rdram(), record + cc::time), 2);
}

TEST_F(AnimatorTest, APulsatingLightAddsTheNextKeyAsARate) {
    write_light({{100, 10}, {20, 10}});
    EXPECT_EQ(recomp::read_s32(rdram(), record + pl::value), 100);
    EXPECT_EQ(recomp::read_u16(rdram(), record + pl::total), 20);
    EXPECT_EQ(pulse(5), 110);
    EXPECT_EQ(pulse(10), 20 + 5 * 100 / 10);
    EXPECT_EQ(pulse(25), 100); // 40 ticks in all: key 0 starts again
    // A lone key, or keys without durations under a stale total, stay put.
    write_light({{7, 10}});
    EXPECT_EQ(pulse(3), 7);
    write_light({{7, 0}, {9, 0}});
    recomp::write_u16(rdram(), record + pl::total, 30);
    EXPECT_EQ(pulse(3), 7);
}

} // namespace

} // namespace texture_animation_test
