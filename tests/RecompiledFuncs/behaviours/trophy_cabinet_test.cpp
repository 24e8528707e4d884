// The trophy cabinet, the lighthouse and the rocket signpost: when the cabinet's race is
// open, its answer to a bump, the refusal's jingle and cooldown, the dialogue's results,
// the won trophy it shows, its shading, and what starts the rocket cut-scene.
#include <cstdint>
#include <vector>

#include "item_bench.h"

namespace trophy_cabinet_test {

namespace {

using namespace item_bench;
using game_test::Call;
namespace ia = game::records::object_interaction;
namespace st = game::records::settings;
namespace col = game::records::object_collision;
namespace tc = game::records::trophy_cabinet;
namespace tcd = game::records::trophy_cabinet_data;

// These numbers are the positions of the headers that the constructor hands to `ItemBench`:
// behaviours 74, 99 and 100.
constexpr uint32_t cabinet_type = 0, lighthouse_type = 1, signpost_type = 2;
constexpr uint32_t settings_at = 0x80701000, balloon_counts = 0x80701200;
constexpr uint32_t level_header_at = 0x80700000;
constexpr uint32_t resting_shade = 0x800E6594, open_shade = 0x800E6598;
constexpr uint32_t trophy_type = 128;

// Puts player one's racer, the settings, the level header and a trophy object in place, and
// answers the game calls the behaviours make. The actions capture `this`, so a test that changes
// `player`, `textbox`, `result` or `pressed` later changes the answers of the following frames.
class TrophyCabinetTest : public ItemBench {
protected:
    TrophyCabinetTest()
        : ItemBench({ObjectHeaderBuilder().behaviour(74), ObjectHeaderBuilder().behaviour(99).scale(3.0f),
                     ObjectHeaderBuilder().behaviour(100)}) {
        settings_ = settings_at;
        recomp::write_u32(rdram(), settings_at + st::balloons, balloon_counts);
        recomp::write_f32(rdram(), resting_shade, 0.25f);
        recomp::write_f32(rdram(), open_shade, 0.75f);
        player = racer(0, 0, 0);
        // Racer 0 is the one racer this answers with; another index gets null, and so does index 0
        // once a test clears `player`.
        log_.actions["get_racer_object"] = [this](uint8_t*, recomp_context* c) {
            recomp::set_result(c, recomp::arg<uint32_t>(c, 0) == 0 ? player : 0u);
        };
        log_.actions["level_header"] = [](uint8_t*, recomp_context* c) { recomp::set_result(c, level_header_at); };
        log_.actions["textbox_visible"] = [this](uint8_t*, recomp_context* c) { recomp::set_result(c, textbox); };
        log_.actions["npc_dialogue_loop"] = [this](uint8_t*, recomp_context* c) { recomp::set_result(c, result); };
        log_.actions["input_pressed"] = [this](uint8_t*, recomp_context* c) { recomp::set_result(c, pressed); };
        // Made ahead of time so that a spawn of type 128 returns an object whose address the tests
        // know.
        trophy = add_object(0, 0, 0);
        spawn_results[trophy_type] = trophy;
    }
    // World w with this many balloons and boss results.
    void in_world(uint8_t w, int16_t count, uint16_t bosses = 0) {
        recomp::write_u8(rdram(), settings_at + st::world, w);
        // The counts are 16-bit values indexed by world, so world 5 lies at offset 10.
        recomp::write_u16(rdram(), balloon_counts + 2 * w, static_cast<uint16_t>(count));
        recomp::write_u16(rdram(), settings_at + st::boss_results, bosses);
    }
    uint32_t cabinet() {
        const uint32_t made = spawn_kind(cabinet_type, {3}, 16, -70, 80, 90);
        // The trophy tests write this back to 0 after calling `cabinet`.
        recomp::write_s32(rdram(), made + tc::trophy_checked, 1); // no trophy unless a test asks
        return made;
    }
    // Writes the racer's address into the object's collision record, as if it had just been
    // pushed; 0 means that nobody pushed.
    void bump(uint32_t o, uint32_t by) { recomp::write_u32(rdram(), u32(o + ob::collision) + col::pushed_racer, by); }
    // The state is a 32-bit field of the object itself, while the cooldown is a 16-bit field of
    // its separate data block.
    int32_t state(uint32_t o) const { return s32(o + tc::state); }
    int32_t cooldown(uint32_t o) const { return s16(data_of(o) + tcd::cooldown); }
    float shading(uint32_t o, uint32_t field) const { return f32(u32(o + ob::shading) + field); }

    uint32_t player = 0, trophy = 0;
    int32_t textbox = 0;
    int32_t result = 0;
    uint32_t pressed = 0;
};

TEST_F(TrophyCabinetTest, TheRaceIsOpenFromEightBalloonsWithTheBossBeaten) {
    struct Case {
        const char* name;
        uint8_t world;
        int16_t count;
        uint16_t bosses;
        bool open;
    };
    // For world 2 the bit that counts is 8, which is the world number plus 6. Bit 2, the world
    // number alone, is not enough. World 5 opens with no boss bit set.
    const Case cases[] = {
        {"7 balloons", 2, 7, 1u << 8, false},
        {"8 balloons", 2, 8, 1u << 8, true},
        {"8 balloons, boss beaten once", 2, 8, 1u << 2, false},
        {"world 5 by balloons alone", 5, 8, 0, true},
        {"world 5 with 7", 5, 7, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.calls.clear();
        in_world(c.world, c.count, c.bosses);
        const uint32_t cab = cabinet();
        bump(cab, player);
        frames(cab, 1, 1);
        // The resting shade goes to field 0x2C in both outcomes, while field 0x28 takes the open
        // shade or stays 0.
        EXPECT_EQ(shading(cab, 0x2C), 0.25f);
        EXPECT_EQ(shading(cab, 0x28), c.open ? 0.75f : 0.0f);
        // The push is used up whether the race is open or refused, so one bump gets one answer.
        EXPECT_EQ(u32(u32(cab + ob::collision) + col::pushed_racer), 0u);
        if (c.open) {
            EXPECT_EQ(state(cab), tc::dialogue);
            EXPECT_EQ(log_.named("sound_play"), (std::vector<Call>{{"sound_play", {303, 0}}}));
            EXPECT_EQ(log_.named("hud_speedometre_reset").size(), 1u);
            EXPECT_TRUE(log_.named("music_jingle_play").empty());
        } else {
            EXPECT_EQ(state(cab), tc::idle);
            EXPECT_EQ(log_.named("set_current_text"), (std::vector<Call>{{"set_current_text", {4}}}));
            EXPECT_EQ(first_arguments(log_.named("music_jingle_play")), (std::vector<uint32_t>{17}));
            // Logged arguments are unsigned 32-bit words, so the negative fade is compared in that
            // form.
            EXPECT_EQ(first_arguments(log_.named("music_fade")), (std::vector<uint32_t>{static_cast<uint32_t>(-8)}));
            EXPECT_EQ(first_arguments(log_.named("music_jingle_voicelimit_set")), (std::vector<uint32_t>{16}));
            EXPECT_TRUE(log_.named("audspat_jingle_off").empty());
            // The refusal sets 180, and the same frame already counts one off.
            EXPECT_EQ(cooldown(cab), 179);
        }
    }
}

TEST_F(TrophyCabinetTest, ARefusedBumpIsNotAnsweredAgainWhileItsMessageShows) {
    in_world(2, 0);
    const uint32_t cab = cabinet();
    bump(cab, player);
    frames(cab, 1, 1);
    // The box opens only after the first refusal, because a bump with a box already open would get
    // no answer at all.
    textbox = 1;
    // 400 frames are more than twice the cooldown. If it ran down while the message shows, a
    // second jingle would be logged.
    for (int32_t i = 0; i < 400; ++i) { // the player keeps pushing while the message shows
        bump(cab, player);
        frames(cab, 1, 1);
    }
    EXPECT_EQ(log_.named("music_jingle_play").size(), 1u);
    EXPECT_EQ(cooldown(cab), 179); // held at 180 every frame
    // The jingle's own timer is not held by the text box. It runs out during the loop, and then
    // the music fades back in with 8 and the voice limit goes from 16 to 6.
    EXPECT_EQ(s32(data_of(cab) + tcd::jingle_timer), 0);
    EXPECT_EQ(first_arguments(log_.named("music_fade")),
              (std::vector<uint32_t>{static_cast<uint32_t>(-8), 8})); // the music came back
    EXPECT_EQ(first_arguments(log_.named("music_jingle_voicelimit_set")), (std::vector<uint32_t>{16, 6}));

    textbox = 0;
    // With the box closed the cooldown falls from 179 to 0 in as many frames, after which a bump
    // is refused afresh with a second jingle.
    frames(cab, 179, 1);
    EXPECT_EQ(cooldown(cab), 0);
    bump(cab, player);
    frames(cab, 1, 1);
    EXPECT_EQ(log_.named("music_jingle_play").size(), 2u);
}

TEST_F(TrophyCabinetTest, ABumpWithATextBoxOpenIsIgnored) {
    // The race is open here, so the text box alone keeps the bump from starting the dialogue. It
    // also holds the cooldown at 180, which reads 179 after the frame.
    in_world(2, 8, 1u << 8);
    textbox = 1;
    const uint32_t cab = cabinet();
    bump(cab, player);
    frames(cab, 1, 1);
    EXPECT_EQ(state(cab), tc::idle);
    EXPECT_TRUE(log_.named("sound_play").empty());
    EXPECT_EQ(cooldown(cab), 179);
}

TEST_F(TrophyCabinetTest, TheDialoguesResultDecidesWhatFollows) {
    struct Case {
        const char* name;
        int32_t result;
        int32_t state;
        std::vector<uint32_t> visibility;
    };
    // Result 0 keeps the dialogue going, 1 starts the trophy race teleport and 2 returns to idle.
    // Declining is the one outcome that shows the HUD again, hence the second visibility call with
    // 1.
    const Case cases[] = {
        {"still choosing", 0, tc::dialogue, {0}},
        {"the race", 1, tc::race_starting, {0}},
        {"declined", 2, tc::idle, {0, 1}},
    };
    in_world(2, 8, 1u << 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t cab = cabinet();
        // Puts the cabinet straight into the dialogue, with no bump needed.
        recomp::write_s32(rdram(), cab + tc::state, tc::dialogue);
        result = c.result;
        // Cleared after the spawn, so that just the calls of the one dialogue frame are counted.
        log_.calls.clear();
        frames(cab, 1, 1);
        EXPECT_EQ(state(cab), c.state);
        EXPECT_EQ(log_.named("minimap_opacity_set"), (std::vector<Call>{{"minimap_opacity_set", {3}}}));
        EXPECT_EQ(log_.named("npc_dialogue_loop"), (std::vector<Call>{{"npc_dialogue_loop", {4}}}));
        EXPECT_EQ(first_arguments(log_.named("hud_visibility")), c.visibility);
        // A non-zero result closes the dialogue, whichever choice it was.
        EXPECT_EQ(log_.named("dialogue_npc_finish").size(), c.result != 0 ? 1u : 0u);
        EXPECT_EQ(log_.named("begin_trophy_race_teleport").size(), c.result == 1 ? 1u : 0u);
        // The player's input is disabled in this frame for all three results, also in the one that
        // ends the dialogue.
        EXPECT_EQ(log_.named("disable_racer_input").size(), 1u);
    }
}

TEST_F(TrophyCabinetTest, TheWorldsWonTrophyStandsInTheCabinet) {
    struct Case {
        const char* name;
        uint8_t world;
        uint16_t trophies;
        bool shown;
    };
    // A world has two bits, at a shift of (world - 1) * 2, and either one shows the trophy: 0x0002
    // is the upper bit of world 1, 0x0010 the lower bit of world 3. 0x0003 holds just world 1's
    // bits, so world 3 shows nothing. World 0 would shift by -2 and must show nothing even with
    // all bits set.
    const Case cases[] = {
        {"world 1's trophy", 1, 0x0002, true},
        {"world 3's trophy", 3, 0x0010, true},
        {"another world's trophy", 3, 0x0003, false},
        {"the hub world: a shift of -2", 0, 0xFFFF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spawned.clear();
        in_world(c.world, 0);
        recomp::write_u16(rdram(), settings_at + st::trophies, c.trophies);
        const uint32_t cab = cabinet();
        // Undoes the mark that `cabinet` sets, so that the cabinet looks for its trophy.
        recomp::write_s32(rdram(), cab + tc::trophy_checked, 0);
        // A non-zero entry pointer is planted so that the check below can see the cabinet clear
        // it.
        recomp::write_u32(rdram(), trophy + ob::spawn_entry, 0x80600000);
        // The second frame would spawn another trophy if the cabinet did not remember that it had
        // looked.
        frames(cab, 2, 1);
        EXPECT_EQ(s32(cab + tc::trophy_checked), 1);
        ASSERT_EQ(spawned.size(), c.shown ? 1u : 0u);
        if (c.shown) {
            EXPECT_EQ(spawned[0].type, trophy_type);
            EXPECT_EQ((std::vector<int32_t>{spawned[0].x, spawned[0].y, spawned[0].z}),
                      (std::vector<int32_t>{-70, 80, 90}));
            EXPECT_EQ(u32(trophy + ob::spawn_entry), 0u);
            // The trophy's first halfword is its yaw: the cabinet's entry byte 3 times 1024.
            EXPECT_EQ(s16(trophy), 3 * 1024);
        }
    }
}

TEST_F(TrophyCabinetTest, MenuLevelsShowNoTrophyAndLookAgainLater) {
    in_world(1, 0);
    recomp::write_u16(rdram(), settings_at + st::trophies, 0x0001);
    const uint32_t cab = cabinet();
    recomp::write_s32(rdram(), cab + tc::trophy_checked, 0);
    // Level types 6 and 7 must leave the mark at 0. Setting it there would keep the trophy away in
    // the type 5 frame that follows.
    for (const int8_t kind : {int8_t{6}, int8_t{7}}) {
        recomp::write_s8(rdram(), level_header_at + game::records::level_header::race_type, kind);
        frames(cab, 1, 1);
        EXPECT_EQ(s32(cab + tc::trophy_checked), 0);
    }
    EXPECT_TRUE(spawned.empty());
    recomp::write_s8(rdram(), level_header_at + game::records::level_header::race_type, 5);
    frames(cab, 1, 1);
    EXPECT_EQ(spawned.size(), 1u);
}

TEST_F(TrophyCabinetTest, WithoutPlayerOnesRacerTheCabinetOnlyShades) {
    in_world(2, 8, 1u << 8);
    const uint32_t cab = cabinet();
    // Cleared after the spawn, so `get_racer_object` answers null from the next frame on.
    player = 0;
    bump(cab, 0x80123450);
    frames(cab, 1, 1);
    EXPECT_EQ(state(cab), tc::idle);
    // World 2 with eight balloons and its boss bit would give 0.75 here; without the racer the
    // value stays 0.
    EXPECT_EQ(shading(cab, 0x28), 0.0f);
    // The planted address is still there: the push is neither answered nor cleared.
    EXPECT_EQ(u32(u32(cab + ob::collision) + col::pushed_racer), 0x80123450u);
}

TEST_F(TrophyCabinetTest, SignpostsTakeTheirSizeYawAndInteraction) {
    const uint32_t lighthouse = spawn_kind(lighthouse_type, {0, 4, 2});
    // The entry's size byte 4 is raised to 10, then divided by 64 and multiplied by the header's
    // scale of 3, which gives 0.46875.
    EXPECT_EQ(f32(lighthouse + ob::scale), 10.0f / 64.0f * 3.0f);
    // The entry's third byte, 2, times 1024.
    EXPECT_EQ(s16(lighthouse), 2048);
    const uint32_t record = u32(lighthouse + ob::interaction);
    EXPECT_EQ((std::vector<uint32_t>{u16(record + ia::flags), u8(record + ia::kind), u8(record + ia::radius),
                                     u8(record + ia::weight)}),
              (std::vector<uint32_t>{1, 2, 20, 0}));
}

TEST_F(TrophyCabinetTest, TheRocketSignpostStartsTheCutSceneOnTheHornOrABump) {
    struct Case {
        const char* name;
        bool player_touches;
        uint8_t distance;
        uint32_t pressed;
        bool bumped;
        bool starts;
    };
    // Reach ends below 200: 199 works and 200 does not, even with a bump and the horn together.
    // Player one must be the racer touching, and 0x2000 is the horn button.
    const Case cases[] = {
        {"horn while touching", true, 199, 0x2000, false, true},
        {"bump", true, 10, 0, true, true},
        {"another button", true, 10, 0x4000, false, false},
        {"horn out of reach", true, 200, 0x2000, true, false},
        {"another racer touching", false, 10, 0x2000, true, false},
    };
    // Player index 1, so `get_racer_object(0)` does not return this racer.
    const uint32_t other = racer(0, 0, 0, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.calls.clear();
        const uint32_t sign = spawn_kind(signpost_type, {0, 64, 0});
        const uint32_t toucher = c.player_touches ? player : other;
        contact(sign, toucher, c.distance);
        bump(sign, c.bumped ? toucher : 0);
        pressed = c.pressed;
        frames(sign, 1, 1);
        EXPECT_EQ(log_.named("begin_lighthouse_rocket_cutscene").size(), c.starts ? 1u : 0u);
        // The distance is back at 255 after the frame in all the cases, so an old contact cannot
        // start the scene later.
        EXPECT_EQ(u8(u32(sign + ob::interaction) + ia::distance), 255u);
    }
}

} // namespace

} // namespace trophy_cabinet_test
