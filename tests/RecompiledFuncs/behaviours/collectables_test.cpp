// Silver coins, world keys, the treasure vacuum and the flying coin: which coins and
// keys stay in a race, who takes them and what it counts, the vacuum's draining and the
// coins it launches, and what a landing coin credits.
#include <cstdint>
#include <vector>

#include "item_bench.h"

namespace collectables_test {

namespace {

using namespace item_bench;
using game_test::Call;
namespace ia = game::records::object_interaction;
namespace st = game::records::settings;

// Indices into the header list in the constructor, so the two must keep the same order.
constexpr uint32_t coin_type = 0, coin2_type = 1, key_type = 2, vacuum_type = 3, flycoin_type = 4;
constexpr uint32_t settings_at = 0x80701000;
constexpr uint32_t suck_radius_squared = 0x800E6710, coin_pal_factor = 0x800E6718;
// For a silver coin these hold a bit for each player who took it and the sparkle ticks left. The
// other kinds use the same fields differently: a key keeps its number, a vacuum its racer slot and
// a flying coin its remaining ticks in the first.
constexpr uint32_t taken = ob::related, sparkle = ob::behaviour_word;

// The fixture answers the game-mode questions from plain members, so a test sets the mode first
// and then spawns, because coins and keys decide at spawn whether to stay. Coins launched by a
// vacuum are caught on their way through spawn_object and kept in two lists: the entry as it was
// asked for, and the object made from it.
class CollectablesTest : public ItemBench {
protected:
    CollectablesTest()
        : ItemBench({ObjectHeaderBuilder().behaviour(88), ObjectHeaderBuilder().behaviour(110),
                     ObjectHeaderBuilder().behaviour(64), ObjectHeaderBuilder().behaviour(66),
                     ObjectHeaderBuilder().behaviour(76)}) {
        settings_ = settings_at;
        // The radius is stored squared, so the vacuum reaches 100 units.
        recomp::write_f32(rdram(), suck_radius_squared, 100.0f * 100.0f);
        log_.actions["is_in_tracks_mode"] = [this](uint8_t*, recomp_context* c) { recomp::set_result(c, tracks); };
        log_.actions["is_in_adventure_two"] = [this](uint8_t*, recomp_context* c) {
            recomp::set_result(c, adventure_two);
        };
        log_.actions["race_is_adventure_2P"] = [this](uint8_t*, recomp_context* c) {
            recomp::set_result(c, two_player);
        };
        log_.actions["get_racer_object"] = [this](uint8_t*, recomp_context* c) {
            // Only slot 2 has a racer, so a vacuum that asked for the wrong slot would find
            // nothing.
            recomp::set_result(c, recomp::arg<uint32_t>(c, 0) == 2 ? vacuum_racer : 0u);
        };
        // The vacuum's coins (type 97) are made as the bench's flying coins.
        auto spawning = log_.actions["spawn_object"];
        // The bench knows only the five kinds above, so type 97 is rewritten in the entry before
        // the saved action runs. The entry is recorded before that change, and the new object is
        // read from the result register, which is valid only after the saved action has returned.
        log_.actions["spawn_object"] = [this, spawning](uint8_t* r, recomp_context* c) {
            const uint32_t at = recomp::arg<uint32_t>(c, 0);
            if (recomp::read_u8(r, at) == 97) {
                launched.push_back({97, recomp::read_s16(r, at + 2), recomp::read_s16(r, at + 4),
                                    recomp::read_s16(r, at + 6), recomp::read_u8(r, at + 1)});
                recomp::write_u8(r, at, flycoin_type);
            }
            spawning(r, c);
            if (recomp::read_u8(r, at) == flycoin_type) {
                coins.push_back(static_cast<uint32_t>(c->r2));
            }
        };
    }
    void challenge(bool on) { recomp::write_u8(rdram(), game::data::silver_coin_race, on ? 1 : 0); }
    uint32_t coin(uint32_t type = coin_type) {
        // The challenge has to be on before the spawn, or the coin removes itself at once.
        challenge(true);
        const uint32_t made = spawn_kind(type);
        // No object at distance 255 means that nothing is near until a test says otherwise.
        contact(made, 0, 255);
        return made;
    }
    uint32_t key(uint8_t byte) { return spawn_kind(key_type, {byte}); }
    // One bit for each key, at the position of its number.
    uint32_t keys() const { return u16(settings_at + st::keys); }
    std::vector<uint32_t> jingles() const { return first_arguments(log_.named("music_jingle_play")); }

    int32_t tracks = 0, adventure_two = 0, two_player = 0;
    uint32_t vacuum_racer = 0;
    std::vector<Spawned> launched;
    std::vector<uint32_t> coins;
};

TEST_F(CollectablesTest, ASilverCoinStaysOnlyInItsAdventuresChallenge) {
    struct Case {
        const char* name;
        uint32_t type;
        bool challenge;
        int32_t tracks, adventure_two;
        bool stays;
    };
    const Case cases[] = {
        {"first adventure's coin in its challenge", coin_type, true, 0, 0, true},
        {"first adventure's coin in the second", coin_type, true, 0, 1, false},
        {"second adventure's coin in its challenge", coin2_type, true, 0, 1, true},
        {"second adventure's coin in the first", coin2_type, true, 0, 0, false},
        {"outside a challenge", coin_type, false, 0, 0, false},
        {"tracks mode", coin_type, true, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.calls.clear();
        challenge(c.challenge);
        tracks = c.tracks;
        adventure_two = c.adventure_two;
        const uint32_t made = spawn_kind(c.type);
        // A coin that does not belong is marked as taken by both players (1 + 2 = 3) and gets both
        // players' flags (0x200 + 0x400), besides being freed.
        EXPECT_EQ(s32(made + taken), c.stays ? 0 : 3);
        EXPECT_EQ(frees_of(made), c.stays ? 0u : 1u);
        EXPECT_EQ(u16(made + ob::flags) & 0x600u, c.stays ? 0u : 0x600u);
        EXPECT_EQ(s32(made + sparkle), c.type == coin2_type ? 16 : 0);
        const uint32_t record = u32(made + ob::interaction);
        EXPECT_EQ((std::vector<uint32_t>{u16(record + ia::flags), u8(record + ia::kind), u8(record + ia::radius)}),
                  (std::vector<uint32_t>{2, 0, 30}));
    }
}

TEST_F(CollectablesTest, EachHumanTakesEachCoinOnceWithARisingJingle) {
    struct Case {
        const char* name;
        int32_t two_player;
        int16_t player;
        uint8_t distance;
        uint8_t done; // RacerData +0x1D8
        int32_t before, after;
    };
    const Case cases[] = {
        {"player one", 0, 0, 79, 0, 0, 1},
        {"out of reach", 0, 0, 80, 0, 0, 0},
        {"a computer racer", 0, -1, 10, 0, 0, 0},
        {"a racer with ten coins delivered", 0, 0, 10, 1, 0, 0},
        {"player two after player one, one player", 0, 1, 10, 0, 1, 1},
        {"player two after player one, two-player adventure", 1, 1, 10, 0, 1, 3},
        {"player one again, two-player adventure", 1, 0, 10, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.calls.clear();
        two_player = c.two_player;
        // A player index of -1 makes a computer racer, which takes no coins.
        const uint32_t r = racer(0, 0, 0, c.player);
        set_racer_byte(r, rd::finished, c.done);
        set_racer_byte(r, rd::silver_coins, 2);
        const uint32_t made = coin();
        // Each player has one bit, so in a two-player adventure player two turns 1 into 3. With
        // one player, any bit already set means the coin is gone.
        recomp::write_s32(rdram(), made + taken, c.before);
        contact(made, r, c.distance);
        frames(made, 1, 2);
        const bool took = c.after != c.before;
        EXPECT_EQ(s32(made + taken), c.after);
        EXPECT_EQ(jingles(), took ? std::vector<uint32_t>{45} : std::vector<uint32_t>{});
        EXPECT_EQ(racer_byte(r, rd::silver_coins), took ? 3u : 2u);
        // Player p's flag is 0x200 shifted by p. The mask keeps the shift valid for a player of
        // -1, where no flag is expected.
        EXPECT_EQ(u16(made + ob::flags) & (0x200u << (c.player & 3)), took ? 0x200u << c.player : 0u);
        EXPECT_EQ(s32(made + sparkle), took ? 14 : 0); // 16, less this frame's ticks
        // Whether the coin turns is decided by its state before the frame, so it still turns in
        // the frame that takes it. Two ticks advance it by 16.
        const bool live = c.two_player != 0 ? c.before != 3 : c.before == 0;
        EXPECT_EQ(s16(made + ob::animation_frame), live ? 16 : 0);
    }
}

TEST_F(CollectablesTest, ATakenCoinSparklesFor16Ticks) {
    const uint32_t r = racer(0, 0, 0);
    const uint32_t made = coin();
    contact(made, r, 10);
    frames(made, 1, 1);
    contact(made, 0, 255);
    // The frame that took the coin made the first particle and left 15 ticks. Twenty more frames
    // outlast them, so a total of 16 shows that the sparkle ends.
    frames(made, 20, 1);
    EXPECT_EQ(log_.named("obj_spawn_particle").size(), 16u);
    EXPECT_EQ(u32(made + ob::particle_flags), 1u);
    EXPECT_EQ(frees_of(made), 0u); // a coin stays for the whole race
}

TEST_F(CollectablesTest, AWorldKeyIsTakenOncePerSave) {
    const uint32_t held = key(0x35); // key 5
    // The upper bits of the byte are dropped, 0x35 becoming 5, and the result is written back into
    // the spawn entry as well.
    EXPECT_EQ(u8(u32(held + ob::spawn_entry) + 8), 5u);
    EXPECT_EQ(s32(held + taken), 5);
    EXPECT_EQ(frees_of(held), 0u);

    const uint32_t computer = racer(0, 0, 0, -1);
    contact(held, computer, 10);
    frames(held, 1, 2);
    EXPECT_EQ(keys(), 0u);
    // The turn is 256 a tick and goes on although the computer racer near it cannot take the key.
    EXPECT_EQ(s16(held), 512); // it spins

    const uint32_t r = racer(0, 0, 0);
    contact(held, r, 50);
    frames(held, 1, 1);
    EXPECT_EQ(keys(), 0u);
    contact(held, r, 49);
    frames(held, 1, 1);
    EXPECT_EQ(keys(), 1u << 5);
    EXPECT_EQ(jingles(), (std::vector<uint32_t>{54}));
    EXPECT_EQ(frees_of(held), 1u);

    EXPECT_EQ(frees_of(key(5)), 1u); // already held: gone at spawn
    tracks = 1;
    // Key 6 is not held, so it is the tracks mode alone that removes it.
    EXPECT_EQ(frees_of(key(6)), 1u);
}

TEST_F(CollectablesTest, TheVacuumDrainsEveryBananaEvenAfterTheRacerDrivesOff) {
    vacuum_racer = racer(30.0f, 25.0f, 40.0f);
    set_racer_byte(vacuum_racer, rd::banana_count, 3);
    const uint32_t vacuum = spawn_kind(vacuum_type, {3}); // racer 3: slot 2
    EXPECT_EQ(s32(vacuum + ob::related), 2);
    EXPECT_EQ(s16(vacuum + ob::animation_frame), 120);
    frames(vacuum, 1, 1);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].x, 30);
    EXPECT_EQ(launched[0].y, 35);
    // The coin starts from the racer, 10 above its y of 25.
    EXPECT_EQ(launched[0].z, 40);
    EXPECT_EQ(launched[0].byte8, 8u); // the entry's length
    ASSERT_EQ(coins.size(), 1u);
    const uint32_t first = coins[0];
    EXPECT_EQ(u32(first + ob::spawn_entry), 0u);
    EXPECT_EQ(
        (std::vector<float>{f32(first + ob::x_velocity), f32(first + ob::y_velocity), f32(first + ob::z_velocity)}),
        (std::vector<float>{(10.0f - 30.0f) / 40.0f, 10.0f, (30.0f - 40.0f) / 40.0f}));
    // The coin carries the racer's record itself, so it can be credited on landing wherever the
    // racer has gone.
    EXPECT_EQ(u32(first + ob::behaviour_word), racer_record(vacuum_racer));
    EXPECT_EQ(s32(first + ob::related), 40);

    // Being near matters only for starting. Once the draining has begun, the other two bananas
    // still come out with the racer far away.
    set_vec3(vacuum_racer + ob::x_position, 5000.0f, 0.0f, 0.0f); // gone far away
    frames(vacuum, 23, 1);
    EXPECT_EQ(racer_byte(vacuum_racer, rd::banana_count), 0u);
    EXPECT_EQ(coins.size(), 3u);
    frames(vacuum, 30, 1);
    EXPECT_EQ(coins.size(), 3u);
    EXPECT_EQ(s32(vacuum + ob::behaviour_word), 0);
}

TEST_F(CollectablesTest, TheVacuumWaitsForItsRacerNearWithBananas) {
    struct Case {
        const char* name;
        bool exists;
        float x;
        uint8_t bananas;
    };
    // The second racer differs from the vacuum in x alone, by exactly 100, so the limit itself is
    // already out of reach.
    for (const Case& c : {Case{"no racer", false, 10.0f, 3}, Case{"too far", true, 10.0f + 100.0f, 3},
                          Case{"no bananas", true, 10.0f, 0}}) {
        SCOPED_TRACE(c.name);
        const uint32_t r = racer(c.x, 20.0f, 30.0f);
        vacuum_racer = c.exists ? r : 0;
        set_racer_byte(r, rd::banana_count, c.bananas);
        const uint32_t vacuum = spawn_kind(vacuum_type, {3});
        frames(vacuum, 10, 1);
        EXPECT_TRUE(launched.empty());
        EXPECT_EQ(racer_byte(r, rd::banana_count), c.bananas);
    }
}

// In this race the count of landed coins is kept in the lap field. A computer racer's coin is
// counted in the same way but makes no sound.
TEST_F(CollectablesTest, ALandingCoinCountsForItsRacerAndTheTenthMarksIt) {
    struct Case {
        const char* name;
        int16_t player;
        uint8_t before;
        uint32_t done;
        size_t sounds;
    };
    // Each case has a new racer, so the eleventh coin sets the mark by itself: the test is for ten
    // or more, not for exactly ten.
    for (const Case& c : {Case{"the ninth", 0, 8, 0, 1}, Case{"the tenth", 0, 9, 1, 1},
                          Case{"the eleventh", 0, 10, 1, 1}, Case{"a computer racer's", -1, 0, 0, 0}}) {
        SCOPED_TRACE(c.name);
        log_.calls.clear();
        const uint32_t r = racer(0, 0, 0, c.player);
        set_racer_byte(r, rd::lap, c.before);
        const uint32_t flying = spawn_kind(flycoin_type);
        recomp::write_u32(rdram(), flying + ob::behaviour_word, racer_record(r));
        recomp::write_s32(rdram(), flying + ob::related, 40);
        // Nineteen frames of two ticks use 38 of the 40, so the coin is still flying. The
        // twentieth frame lands it.
        frames(flying, 19, 2);
        EXPECT_EQ(frees_of(flying), 0u);
        EXPECT_EQ(s16(flying + ob::animation_frame), 19 * 16);
        frames(flying, 1, 2);
        EXPECT_EQ(frees_of(flying), 1u);
        EXPECT_EQ(racer_byte(r, rd::lap), c.before + 1u);
        EXPECT_EQ(racer_byte(r, rd::finished), c.done);
        EXPECT_EQ(log_.named("sound_play").size(), c.sounds);
        if (c.sounds != 0) {
            EXPECT_EQ(log_.named("sound_play")[0].args, (std::vector<uint32_t>{34, 0}));
        }
    }
}

TEST_F(CollectablesTest, AFlyingCoinFallsAlongItsArc) {
    set_pal(true);
    // The factor turns the 2 ticks into 3 frames of movement.
    recomp::write_f64(rdram(), coin_pal_factor, 1.5);
    const uint32_t r = racer(0, 0, 0);
    const uint32_t flying = spawn_kind(flycoin_type);
    recomp::write_u32(rdram(), flying + ob::behaviour_word, racer_record(r));
    recomp::write_s32(rdram(), flying + ob::related, 40);
    set_vec3(flying + ob::x_velocity, 2.0f, 10.0f, -1.0f);
    frames(flying, 1, 2); // 3 frames: the velocity falls by 1.5 first
    EXPECT_EQ(f32(flying + ob::y_velocity), 8.5f);
    // The move is velocity times 3, using the y speed already reduced: 8.5 x 3 = 25.5. From the
    // start at (10, 20, 30) this ends at (16, 45.5, 27).
    EXPECT_EQ(log_.named("move_object"),
              (std::vector<Call>{{"move_object", {flying, bits(6.0f), bits(25.5f), bits(-3.0f)}}}));
    EXPECT_EQ(
        (std::vector<float>{f32(flying + ob::x_position), f32(flying + ob::y_position), f32(flying + ob::z_position)}),
        (std::vector<float>{16.0f, 45.5f, 27.0f}));
}

TEST_F(CollectablesTest, AFlyingCoinWithoutARacerOnlyLeaves) {
    // The racer word is left at zero here. The coin must check it before crediting anyone, then
    // free itself when its one tick has run out.
    const uint32_t flying = spawn_kind(flycoin_type); // not launched by a vacuum
    recomp::write_s32(rdram(), flying + ob::related, 1);
    frames(flying, 1, 1);
    EXPECT_EQ(frees_of(flying), 1u);
    EXPECT_TRUE(log_.named("sound_play").empty());
}

} // namespace

} // namespace collectables_test
