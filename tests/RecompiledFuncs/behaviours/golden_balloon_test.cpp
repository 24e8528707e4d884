// Golden balloons: who collects them and what it counts, the burst after, the balloons
// already collected, the withheld challenge reward, and a balloon without a slot.
#include <cstdint>
#include <vector>

#include "hub_fixture.h"

namespace golden_balloon_test {

namespace {

using namespace hub_test;

// Spawns balloons beside the hub fixture's racer, sets up a contact, steps frames and reads the
// result from the balloon counts, the level's progress word, the object's fields and the logged
// calls. Two general object words carry a balloon's own state: one is nonzero while a challenge
// reward is withheld, the other counts down the particle ticks after collection. Slot handling and
// withholding are settled at spawn, so the tests write the inputs for those before calling
// `balloon`.
constexpr uint32_t withheld = ob::related, particle_ticks = ob::behaviour_word;

class GoldenBalloonTest : public HubTest {
protected:
    GoldenBalloonTest() {
        // This answer matters for balloons numbered -1, which ask for a slot; it is read at call
        // time, so tests set `free_slot` before they spawn.
        log_.actions["func_8000CC20"] = [this](uint8_t*, recomp_context* c) { recomp::set_result(c, free_slot); };
    }
    // A balloon of this number, size and challenge.
    uint32_t balloon(int8_t number, int8_t challenge = 0) {
        return spawn_at(balloon_type, {static_cast<uint8_t>(number), 20, static_cast<uint8_t>(challenge)});
    }
    // The fixture sets the current level to 3, and each level has a four-byte word.
    uint32_t progress() const { return u32(progress_words + 4 * 3); }
    // Entry 0 is both the hub world's count and the total over the worlds.
    uint32_t count(uint32_t world) const { return u16(balloon_counts + 2 * world); }
    // Changes the racer shared by the whole fixture, so the index stays until it is written again.
    void player(int16_t index) {
        recomp::write_u16(rdram(), racer_data + rd::player_index, static_cast<uint16_t>(index));
    }
    bool hidden(uint32_t o) const { return (u16(o + ob::flags) & ob::flag_hidden) != 0; }

    int32_t free_slot = 5;
};

TEST_F(GoldenBalloonTest, OnlyPlayerOneCollectsAndTheWorldCountsIt) {
    struct Case {
        const char* name;
        int16_t player;
        uint8_t world;
        uint8_t distance;
        std::vector<uint32_t> counts; // total, world 1, world 2
    };
    // 44 and 45 mark the edge of the reach. In the hub world the total and the world's count are
    // the same entry, and it must rise by 1, not 2.
    const Case cases[] = {
        {"player one in world 2", 0, 2, 44, {1, 0, 1}},   {"player one in the hub world", 0, 0, 10, {1, 0, 0}},
        {"player one out of reach", 0, 2, 45, {0, 0, 0}}, {"player two", 1, 2, 10, {0, 0, 0}},
        {"a computer racer", -1, 2, 10, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.calls.clear();
        for (uint32_t w = 0; w < 3; ++w) {
            recomp::write_u16(rdram(), balloon_counts + 2 * w, 0);
        }
        recomp::write_u32(rdram(), progress_words + 4 * 3, 0);
        recomp::write_u8(rdram(), settings_at + st::world, c.world);
        player(c.player);
        const uint32_t b = balloon(2);
        contact(b, racer, c.distance, ia::flag_touched);
        frames(b, 1, 1);
        EXPECT_EQ((std::vector<uint32_t>{count(0), count(1), count(2)}), c.counts);
        const bool collected = c.counts[0] != 0;
        // Balloon n owns bit 16 + n of the progress word: for number 2 that is 0x10000 << 2 =
        // 0x40000.
        EXPECT_EQ(progress(), collected ? 0x40000u : 0u);
        EXPECT_EQ(hidden(b), collected);
        EXPECT_EQ(log_.named("sound_play_spatial").size(), collected ? 1u : 0u);
        EXPECT_EQ(s32(b + particle_ticks), collected ? 16 : 0);
    }
}

TEST_F(GoldenBalloonTest, AfterCollectionParticlesCome16TicksThenItIsRemoved) {
    const uint32_t b = balloon(0);
    contact(b, racer, 10, ia::flag_touched);
    frames(b, 1, 1);
    // Moves the contact out of reach with no racer in it, so the frames below show only what
    // follows the collection.
    contact(b, 0, 255);
    log_.calls.clear();
    // At rate 1 the 16 ticks give one particle per frame; the balloon is freed in the 17th frame.
    frames(b, 16, 1);
    EXPECT_EQ(log_.named("obj_spawn_particle").size(), 16u);
    EXPECT_TRUE(log_.named("free_object").empty());
    frames(b, 1, 1);
    EXPECT_EQ(log_.named("free_object"), (std::vector<Call>{{"free_object", {b}}}));
    EXPECT_EQ(count(0), 1u); // counted once
}

TEST_F(GoldenBalloonTest, ABalloonCollectedBeforeIsRemovedInItsFirstFrame) {
    // Sets 0x800000, the bit that balloon 7 would set when collected, before it spawns.
    recomp::write_u32(rdram(), progress_words + 4 * 3, 0x10000u << 7);
    const uint32_t b = balloon(7);
    frames(b, 1, 1);
    EXPECT_EQ(log_.named("free_object"), (std::vector<Call>{{"free_object", {b}}}));
}

TEST_F(GoldenBalloonTest, AChallengeRewardStaysHiddenUntilPlacedThenFadesInBeforeItMoves) {
    const uint32_t b = balloon(1, 2); // challenge 2: bit 4 of the challenge flags, not set
    EXPECT_EQ(s32(b + withheld), 1);
    contact(b, racer, 10, ia::flag_touched);
    frames(b, 3, 1);
    EXPECT_TRUE(hidden(b));
    EXPECT_EQ(count(0), 0u);
    EXPECT_TRUE(log_.named("ainode_find_nearest").empty());

    // The guide's reward clears the word and the opacity.
    contact(b, 0, 255);
    recomp::write_s32(rdram(), b + withheld, 0);
    recomp::write_u8(rdram(), b + ob::opacity, 0);
    // At rate 2 this frame also starts the fade, so the loop's index i is the fade's frame i + 2.
    frames(b, 1, 2); // onto the path
    std::vector<uint32_t> speeds;
    for (int32_t i = 0; i < 64; ++i) {
        frames(b, 1, 2);
        // The fourth argument of the path call is the speed, kept as a raw word and therefore
        // compared through `bits`.
        speeds.push_back(log_.named("func_8001C6C4").back().args[3]);
    }
    EXPECT_FALSE(hidden(b));
    EXPECT_EQ(speeds[61], bits(0.0f)); // 4 a frame: 252 after 63 frames
    // The 64th frame would bring the opacity to 256; it is held at 255, and from that frame on the
    // balloon moves at full speed.
    EXPECT_EQ(speeds[62], bits(1.0f));
    EXPECT_EQ(u8(b + ob::opacity), 255u);

    recomp::write_u16(rdram(), settings_at + st::challenges, 1u << 4);
    EXPECT_EQ(s32(balloon(3, 2) + withheld), 0); // a won challenge's balloon shows at once
}

TEST_F(GoldenBalloonTest, ABalloonWithoutASlotRemovesItselfAndNeverCounts) {
    struct Case {
        const char* name;
        int8_t number;
        int32_t slot; // what the table gives for -1
    };
    for (const Case& c : {Case{"the table is full", -1, -1}, Case{"a number past the table", 16, 0}}) {
        SCOPED_TRACE(c.name);
        log_.calls.clear();
        free_slot = c.slot;
        const uint32_t b = balloon(c.number);
        // The free is already logged at spawn, before any frame has run.
        EXPECT_EQ(log_.named("free_object"), (std::vector<Call>{{"free_object", {b}}}));
        // The logged free leaves the object usable here, so a touch can still be tried to show
        // that it adds nothing.
        contact(b, racer, 10, ia::flag_touched);
        frames(b, 1, 1);
        EXPECT_EQ(count(0), 0u);
        EXPECT_EQ(progress(), 0u);
    }
}

TEST_F(GoldenBalloonTest, AFreeSlotIsWrittenBackIntoTheEntry) {
    free_slot = 9;
    const uint32_t b = balloon(-1);
    // Byte 8 of the spawn entry held the number -1 and now holds the slot that was given.
    EXPECT_EQ(static_cast<int8_t>(u8(u32(b + ob::spawn_entry) + 8)), 9);
    EXPECT_EQ(log_.named("func_8000CC20"), (std::vector<Call>{{"func_8000CC20", {b}}}));
    // A balloon with its own number registers that number and does not ask for a free slot.
    const uint32_t other = balloon(4);
    EXPECT_EQ(log_.named("func_8000CBF0"), (std::vector<Call>{{"func_8000CBF0", {other, 4}}}));
    EXPECT_EQ(f32(other + ob::scale), 20.0f / 64.0f);
}

} // namespace

} // namespace golden_balloon_test
