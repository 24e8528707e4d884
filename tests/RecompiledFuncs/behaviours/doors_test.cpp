// Doors and time-trial doors: the unlock bit and when it is read, the refusal a locked
// door gives, who opens a door, how it swings, slides and closes, the models the
// special door types pick, doors without a slot, and the time-trial door's requirement.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recompiled_funcs.h"
#include "recompiled_funcs/flow.h"
#include "test_support/behaviour_builders.h"

namespace doors_test {

namespace {

using namespace test_support;
using game_test::Call;
namespace ob = game::records::object;
namespace ia = game::records::object_interaction;
namespace rd = game::records::racer_data;
namespace st = game::records::settings;
namespace dd = game::records::door_data;
namespace col = game::records::object_collision;

// Positions in the list given to start_kinds, so their order there must stay the same: 0 is the
// kind with behaviour 14, 1 the kind with behaviour 111.
constexpr uint32_t door_type = 0, tt_type = 1;
// Balloon counts are halfwords indexed by world and progress words are indexed by level; the
// fixture stores both addresses in the settings.
constexpr uint32_t settings_at = 0x80701000, balloon_counts = 0x80701200, progress_words = 0x80701300;
// Two doubles that the sliding door reads: the distance it rises and the factor applied in PAL
// mode.
constexpr uint32_t slide_height = 0x800E6700, pal_factor = 0x800E66F8;
// Two model tables of eight bytes, lying one after the other; a flag of the time-trial door
// chooses between them.
constexpr uint32_t tt_models = 0x800DD004, tt_models_alt = 0x800DD00C;
// Not 0, so a progress word read without the level index is the wrong one: level 3 has its word at
// 0x8070130C.
constexpr int32_t level = 3;
// Keeps the sign it is given, whatever its name suggests: minus(-8) is 0xFFFFFFF8, the word seen
// in the call log.
constexpr uint32_t minus(int32_t v) { return static_cast<uint32_t>(v); }

// The settings of a door's spawn entry from byte 8.
struct DoorEntry {
    // Yaws are in steps of 1024, so the default 16 opens to 16384, a quarter turn.
    uint8_t closed_yaw = 0, open_yaw = 16, model = 0, range = 50;
    // Slot 2 puts the unlock bit at 0x10000 << 2 = 0x40000 in the level's progress word.
    int8_t slot = 2;
    // Bit 0 of the flags makes the door depend on someone being near; bit 1 makes it slide instead
    // of swing.
    uint8_t required = 5, flags = 1, text = 7, vehicle_mask = 0;
    // -1 means no key, which leaves the balloon count as the requirement.
    int8_t key = -1;
    uint8_t size = 64, world_count = 0, shown_level = 0, shown_number = 0;
    // The order is the layout of the entry. The slot is the fifth setting and so byte 8 + 4 = 12,
    // and the fourteen settings end at byte 22, the size passed when a door is spawned.
    Bytes build() const {
        return {closed_yaw, open_yaw,    model,       range,        static_cast<uint8_t>(slot),
                required,   flags,       text,        vehicle_mask, static_cast<uint8_t>(key),
                size,       world_count, shown_level, shown_number};
    }
};

// Gives the tests a level, a settings block and one racer, and lets the members answer the
// engine's questions. A test usually sets the progress and balloons, spawns a door, places the
// racer and runs a frame, then repeats the last two steps.
class DoorTest : public BehaviourTest {
protected:
    DoorTest() {
        start_kinds({ObjectHeaderBuilder().behaviour(14).scale(2.0f), ObjectHeaderBuilder().behaviour(111)});
        // Sliding depends on the PAL mode; the one test that wants it switches it on itself.
        set_pal(false);
        racer = add_touching_racer(0.0f, 0.0f, 0.0f, RacerDataBuilder());
        recomp::write_u32(rdram(), settings_at + st::balloons, balloon_counts);
        recomp::write_u32(rdram(), settings_at + st::progress, progress_words);
        recomp::write_u8(rdram(), settings_at + st::level, level);
        settings_ = settings_at;
        // Levels 0 to 7 exist, so 8 is the first number past the table in the sign door's test.
        recomp::write_s32(rdram(), game::data::flow::level_table_count, 8);
        recomp::write_f64(rdram(), slide_height, 30.0);
        log_.actions["func_8000CC20"] = [this](uint8_t*, recomp_context* c) { recomp::set_result(c, free_slot); };
        log_.actions["textbox_visible"] = [this](uint8_t*, recomp_context* c) { recomp::set_result(c, textbox); };
        log_.actions["music_jingle_playing"] = [this](uint8_t*, recomp_context* c) {
            recomp::set_result(c, jingle_playing);
        };
        // Stores a handle through the sixth argument, as the door later has to pass that same
        // handle to audspat_point_stop.
        log_.actions["audspat_play_sound_at_position"] = [](uint8_t* r, recomp_context* c) {
            recomp::write_u32(r, recomp::stack_arg<uint32_t>(r, c, 5), 0x80702000);
        };
    }
    uint32_t door(const DoorEntry& e = {}) { return spawn_kind(door_type, e.build(), 22); }
    uint32_t progress() const { return u32(progress_words + 4 * level); }
    void set_progress(uint32_t w) { recomp::write_u32(rdram(), progress_words + 4 * level, w); }
    // World 0 is the count used by doors that do not ask for the current world's own.
    void set_balloons(uint32_t world, int16_t count) {
        recomp::write_u16(rdram(), balloon_counts + 2 * world, static_cast<uint16_t>(count));
    }
    // The racer in range of the door this frame; `bumped`: it collided with it too.
    void near(uint32_t d, uint8_t distance, bool bumped = false) {
        // A frame clears the door's contact when it ends, so this has to be called again before
        // each frame in which the racer should be noticed.
        contact(d, racer, distance);
        // Colliding is separate from being in range: the distance decides about opening, the
        // pushed racer about the refusal.
        recomp::write_u32(rdram(), u32(d + ob::collision) + col::pushed_racer, bumped ? racer : 0);
    }
    // Changes the type byte of the entry after the spawn, so the door keeps its behaviour and the
    // type is seen by the frames that follow.
    void set_type(uint32_t d, uint8_t type) { recomp::write_u8(rdram(), u32(d + ob::spawn_entry), type); }
    // The yaw is the first halfword of the object.
    int32_t yaw(uint32_t d) const { return s16(d); }
    // 1 while opening, -1 while closing and 0 at rest.
    int8_t motion(uint32_t d) const { return static_cast<int8_t>(u8(data_of(d) + dd::motion)); }
    // An index of -1 makes it a computer racer.
    void player(int16_t index) {
        recomp::write_u16(rdram(), racer_record(racer) + rd::player_index, static_cast<uint16_t>(index));
    }

    uint32_t racer = 0;
    int32_t free_slot = 0;
    int32_t textbox = 0;
    int32_t jingle_playing = 0;
};

// The entry's values are limited and converted on the way into the object: yaws are multiplied by
// 1024, a small size is raised and an impossible model becomes 0. The second door shows how a slot
// is assigned.
TEST_F(DoorTest, InitialiseTakesTheEntrysSettings) {
    DoorEntry e;
    e.closed_yaw = 2;
    e.open_yaw = 0xC3; // low six bits: 3
    e.size = 4;        // at least 10
    e.model = 9;       // past the header's models
    e.key = 6;
    const uint32_t d = door(e);
    const uint32_t data = data_of(d);
    EXPECT_EQ(yaw(d), 2048);
    // The closed yaw is kept in the related word and the open yaw in the behaviour word, so the
    // object's own yaw is free to move between them.
    EXPECT_EQ(s32(d + ob::related), 2048);
    EXPECT_EQ(s32(d + ob::behaviour_word), 3 * 1024);
    // Size 4 is raised to 10, then 10 / 64 x the header's 2.0 gives 0.3125.
    EXPECT_FLOAT_EQ(f32(d + ob::scale), 10.0f / 64.0f * 2.0f);
    EXPECT_EQ(u8(d + ob::model_index), 0u);
    // The height at which the door was spawned, from which sliding is measured.
    EXPECT_EQ(f32(data + dd::closed_height), 20.0f);
    EXPECT_EQ((std::vector<uint32_t>{u8(data + dd::slot), u8(data + dd::flags), u8(data + dd::required),
                                     u8(data + dd::range), u8(data + dd::text), u8(data + dd::key)}),
              (std::vector<uint32_t>{2, 1, 5, 50, 7, 6}));
    const uint32_t record = u32(d + ob::interaction);
    EXPECT_EQ((std::vector<uint32_t>{u16(record + ia::flags), u8(record + ia::kind), u8(record + ia::radius),
                                     u8(record + ia::weight)}),
              (std::vector<uint32_t>{33, 2, 20, 0}));
    EXPECT_EQ(log_.named("func_8000CBF0"), (std::vector<Call>{{"func_8000CBF0", {d, 2}}}));

    // A slot of -1 asks func_8000CC20 for a free one. The answer goes into the door's data and
    // also back into its entry at byte 12.
    free_slot = 11;
    e.slot = -1;
    const uint32_t other = door(e);
    EXPECT_EQ(u8(u32(other + ob::spawn_entry) + 12), 11u);
    EXPECT_EQ(u8(data_of(other) + dd::slot), 11u);
}

// The requirement is checked after the door has moved, so a door whose bit is new stays shut for
// the rest of that frame.
TEST_F(DoorTest, AMetRequirementOpensTheDoorOneFrameLater) {
    // Equal to the required 5, which is enough.
    set_balloons(0, 5);
    const uint32_t d = door();
    near(d, 10);
    frames(d, 1, 1);
    EXPECT_EQ(progress(), 0x10000u << 2); // written at the end of the frame...
    EXPECT_EQ(yaw(d), 0);                 // ...read at the start of the next
    EXPECT_EQ(motion(d), 0);
    // The first frame cleared the contact; without this the door would find nobody near and stay
    // shut.
    near(d, 10);
    frames(d, 1, 1);
    EXPECT_EQ(yaw(d), 512); // (0 - 16384) >> 3, limited to 512
    EXPECT_EQ(motion(d), 1);
}

// No racer is placed here: the bit is updated whether or not someone is near. Balloon doors set
// and clear it with the count, while a key door sets it and leaves it set.
TEST_F(DoorTest, TheUnlockBitFollowsTheRequirement) {
    struct Case {
        const char* name;
        int8_t key;
        uint16_t keys;
        int16_t hub_count, world_count;
        uint8_t count_world;
        uint32_t before, after;
    };
    // The bit of the default slot 2.
    constexpr uint32_t bit = 0x10000u << 2;
    const Case cases[] = {
        {"balloons met", -1, 0, 5, 0, 0, 0, bit},
        {"balloons below locks again", -1, 0, 4, 9, 0, bit, 0},
        {"the world's count", -1, 0, 0, 5, 1, 0, bit},
        {"the world's count below", -1, 0, 9, 4, 1, bit, 0},
        {"key held", 3, 1u << 3, 0, 0, 0, 0, bit},
        {"a key door never locks again", 3, 0, 0, 0, 0, bit, bit},
        {"another key", 3, 1u << 4, 0, 0, 0, 0, 0},
        {"other doors' bits stay", -1, 0, 5, 0, 0, 0x30001, 0x30001 | bit},
    };
    // With world 2 current, the counts at index 0 and index 2 can be set against each other. In
    // the second row 4 are below the required 5 although world 2 has 9, so the door looks at index
    // 0.
    recomp::write_u8(rdram(), settings_at + st::world, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DoorEntry e;
        e.key = c.key;
        e.world_count = c.count_world;
        recomp::write_u16(rdram(), settings_at + st::keys, c.keys);
        set_balloons(0, c.hub_count);
        set_balloons(2, c.world_count);
        set_progress(c.before);
        const uint32_t d = door(e);
        frames(d, 1, 1);
        EXPECT_EQ(progress(), c.after);
    }
}

// The refusal needs a collision, a human, a text and no open text box. The text timer is a
// separate matter: it also starts for a door without a text and, when a box is open, even for a
// computer racer.
TEST_F(DoorTest, ALockedDoorRefusesOnlyAHumanThatBumpsIntoIt) {
    struct Case {
        const char* name;
        int16_t player;
        bool bumped;
        uint8_t text;
        int32_t textbox;
        bool refused;
        int32_t text_timer;
    };
    // Where the timer starts it is set to 300 and loses 1 in the same frame, hence 299.
    const Case cases[] = {
        {"a human bumping", 0, true, 7, 0, true, 300 - 1},
        {"a human only in range", 0, false, 7, 0, false, 0},
        {"a computer racer bumping", -1, true, 7, 0, false, 0},
        {"a door without a text", 0, true, 0xFF, 0, false, 300 - 1},
        {"a text box already open", 0, true, 7, 1, false, 300 - 1},
        {"a computer racer with a text box open", -1, true, 7, 1, false, 300 - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.calls.clear();
        player(c.player);
        textbox = c.textbox;
        DoorEntry e;
        e.text = c.text;
        // Twelve is out of reach with no balloons, and it is the number expected in the text box.
        e.required = 12;
        const uint32_t d = door(e);
        near(d, 10, c.bumped);
        frames(d, 1, 1);
        EXPECT_EQ(log_.named("set_current_text").size(), c.refused ? 1u : 0u);
        EXPECT_EQ(log_.named("music_jingle_play").size(), c.refused ? 1u : 0u);
        EXPECT_EQ(s16(data_of(d) + dd::text_timer), c.text_timer);
        if (c.refused) {
            EXPECT_EQ(log_.named("set_current_text")[0].args[0], 7u);
            EXPECT_EQ(log_.named("set_textbox_display_value"),
                      (std::vector<Call>{{"set_textbox_display_value", {12}}}));
            // A negative value fades the music out for the jingle; the matching 8 brings it back
            // later.
            EXPECT_EQ(log_.named("music_fade"), (std::vector<Call>{{"music_fade", {minus(-8)}}}));
            EXPECT_EQ(log_.named("music_jingle_voicelimit_set"),
                      (std::vector<Call>{{"music_jingle_voicelimit_set", {16}}}));
            EXPECT_EQ(log_.named("audspat_jingle_off").size(), 1u);
            EXPECT_EQ(log_.named("music_jingle_play")[0].args[0], 17u);
            EXPECT_EQ(s32(data_of(d) + dd::jingle_timer), 139); // 140, and its first tick
        }
    }
}

// Two timers are at work. The jingle timer decides when the music returns, and the text timer when
// a bump may be answered again.
TEST_F(DoorTest, TheRefusalWaitsForItsTimersAndThenBringsTheMusicBack) {
    // The number of the refusal's own jingle, so the door sees it as still playing.
    jingle_playing = 17;
    const uint32_t d = door();
    near(d, 10, true);
    frames(d, 1, 1);
    for (int32_t i = 0; i < 20; ++i) { // the racer keeps pushing while the jingle plays
        near(d, 10, true);
        frames(d, 1, 2);
    }
    // 21 bumps give one jingle, because the later ones come while the text timer is running.
    EXPECT_EQ(log_.named("music_jingle_play").size(), 1u);
    // Held at 140 while the jingle plays; the countdown begins once it has ended.
    EXPECT_EQ(s32(data_of(d) + dd::jingle_timer), 140);
    // Pushing sets the text timer back to 300 each time and the frame takes 2 off. Without that it
    // would be down at 299 - 40 = 259.
    EXPECT_EQ(s16(data_of(d) + dd::text_timer), 298);

    jingle_playing = 0;
    log_.calls.clear();
    frames(d, 69, 2); // 140 - 69 x 2 = 2: not above the rate
    EXPECT_EQ(s32(data_of(d) + dd::jingle_timer), 2);
    EXPECT_TRUE(log_.named("music_fade").empty());
    // 2 is not above the rate of 2, so this frame ends the timer and restores the fade, the voice
    // limit and the positioned sounds.
    frames(d, 1, 2);
    EXPECT_EQ(s32(data_of(d) + dd::jingle_timer), 0);
    EXPECT_EQ(log_.named("music_fade"), (std::vector<Call>{{"music_fade", {8}}}));
    EXPECT_EQ(log_.named("music_jingle_voicelimit_set"), (std::vector<Call>{{"music_jingle_voicelimit_set", {6}}}));
    EXPECT_EQ(log_.named("audspat_jingle_on").size(), 1u);

    // The 70 frames above left 298 - 140 = 158, and 200 more ticks bring it down to 0, where it
    // stays.
    frames(d, 100, 2); // the text timer runs out: the next bump is answered again
    EXPECT_EQ(s16(data_of(d) + dd::text_timer), 0);
    near(d, 10, true);
    frames(d, 1, 1);
    EXPECT_EQ(log_.named("music_jingle_play").size(), 1u);
}

// The mask shuts the door for a vehicle although its bit is unlocked. Bits 0, 1 and 2 stand for
// vehicles 0, 1 and 2, and bit 0 also covers the carpet, vehicle 4.
TEST_F(DoorTest, TheVehicleMaskKeepsADoorShutForItsVehicles) {
    struct Case {
        const char* name;
        uint8_t mask;
        int8_t vehicle;
        bool opens;
    };
    const Case cases[] = {
        {"plane bit, a plane", 0x4, 2, false},      {"plane bit, a car", 0x4, 0, true},
        {"car bit, a car", 0x1, 0, false},          {"car bit, a carpet", 0x1, 4, false},
        {"hover bit, a hovercraft", 0x2, 1, false}, {"hover bit, a plane", 0x2, 2, true},
    };
    set_progress(0x10000u << 2);
    // Needed as well as the bit: with too few balloons the first door would clear the shared bit
    // at the end of its frame, and the rows after it would find a locked door.
    set_balloons(0, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recomp::write_s8(rdram(), racer_record(racer) + rd::vehicle, c.vehicle);
        DoorEntry e;
        e.vehicle_mask = c.mask;
        const uint32_t d = door(e);
        near(d, 10);
        frames(d, 1, 1);
        EXPECT_EQ(motion(d), c.opens ? 1 : 0);
    }
}

// With the override set, types 135 and 215 open without a racer; type 0 ignores it.
TEST_F(DoorTest, DoorsOfTheOverrideTypesOpenWithNobodyNear) {
    set_progress(0x10000u << 2);
    set_balloons(0, 5);
    for (const uint8_t type : {uint8_t{135}, uint8_t{215}, uint8_t{0}}) {
        SCOPED_TRACE(type);
        const uint32_t d = door();
        set_type(d, type);
        recomp::write_s8(rdram(), game::data::door_override, 1);
        // No object and the distance 255, the values a door is left with after a frame.
        contact(d, 0, 255);
        frames(d, 1, 1);
        EXPECT_EQ(motion(d), type == 0 ? 0 : 1); // type 0 turns to close and, closed, stands
        recomp::write_s8(rdram(), game::data::door_override, 0);
    }
}

// A step is an eighth of the way left, so the door slows as it nears its yaw. The sound starts
// with the movement and is stopped through its handle at the end.
TEST_F(DoorTest, ASwingingDoorTurnsAnEighthAFrameWithItsSoundAndClosesWhenAllAreGone) {
    set_progress(0x10000u << 2);
    set_balloons(0, 5);
    DoorEntry e;
    e.open_yaw = 2; // 2048: steps 256, 224, ...
    const uint32_t d = door(e);
    std::vector<int32_t> yaws;
    for (int32_t i = 0; i < 3; ++i) {
        near(d, 10);
        frames(d, 1, 1);
        yaws.push_back(yaw(d));
    }
    // From 0: (0 - 2048) >> 3 = -256 gives 256, then -1792 >> 3 = -224 gives 480, then -1568 >> 3
    // = -196 gives 676.
    EXPECT_EQ(yaws, (std::vector<int32_t>{256, 480, 676}));
    const auto sounds = log_.named("audspat_play_sound_at_position");
    // Three frames of movement share one sound; a second start would lose the first handle.
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].args[0], 546u);
    EXPECT_EQ(sounds[0].args[4], 1u);
    EXPECT_EQ(sounds[0].args[5], data_of(d) + dd::sound);
    // The limit of 80 keeps a door that fails to arrive from looping forever; the yaw check below
    // then reports it.
    for (int32_t i = 0; i < 80 && motion(d) != 0; ++i) {
        near(d, 10);
        frames(d, 1, 1);
    }
    EXPECT_EQ(yaw(d), 2048); // the arithmetic eighth of -1..-8 is -1: it reaches the yaw
    EXPECT_EQ(log_.named("audspat_point_stop"), (std::vector<Call>{{"audspat_point_stop", {0x80702000}}}));
    // The handle is cleared after the stop, so the sound is not stopped twice and the next
    // movement can start one.
    EXPECT_EQ(u32(data_of(d) + dd::sound), 0u);

    near(d, 60); // range + 10: still near enough
    frames(d, 1, 1);
    EXPECT_EQ(motion(d), 0);
    near(d, 61);
    frames(d, 1, 1);
    EXPECT_EQ(motion(d), -1);
    // The way back begins with the same eighth, (2048 - 0) >> 3 = 256.
    EXPECT_EQ(yaw(d), 2048 - 256);
}

// Without flag bit 0 the door needs nobody near to open, and a racer being away is no reason to
// close.
TEST_F(DoorTest, ADoorOpenedWithoutTheNearFlagNeverCloses) {
    set_progress(0x10000u << 2);
    set_balloons(0, 5);
    DoorEntry e;
    e.flags = 0;
    const uint32_t d = door(e);
    contact(d, 0, 255);
    // At 512 a frame at most, 16384 takes at least 32 frames and more with the slowing at the end;
    // 200 leave ample time in which a closing door would have shown itself.
    frames(d, 200, 1);
    EXPECT_EQ(yaw(d), 16 * 1024);
    EXPECT_EQ(motion(d), 0);
}

// A sliding door changes its height and not its yaw, by a fixed step of 2 x rate, multiplied by
// the factor in PAL mode.
TEST_F(DoorTest, ASlidingDoorRisesToItsTopHeightAtTwiceTheFrames) {
    set_progress(0x10000u << 2);
    set_balloons(0, 5);
    set_pal(true);
    recomp::write_f64(rdram(), pal_factor, 1.25);
    DoorEntry e;
    // Bit 1 for sliding and bit 0 so that it comes down again when nobody is near.
    e.flags = 3;
    const uint32_t d = door(e);
    near(d, 10);
    frames(d, 1, 2);
    EXPECT_EQ(f32(d + ob::y_position), 25.0f); // 20 + 2 x 2 x 1.25
    // At 5 a frame the way from 25 to 50 takes five more frames; the other five check that it
    // stays there.
    for (int32_t i = 0; i < 10; ++i) {
        near(d, 10);
        frames(d, 1, 2);
    }
    EXPECT_EQ(f32(d + ob::y_position), 50.0f); // stops at the first step past 20 + 30
    EXPECT_EQ(motion(d), 0);
    EXPECT_EQ(log_.named("audspat_point_stop").size(), 1u);
    contact(d, 0, 255);
    // Six frames of 5 lead from 50 back to 20, and the rest must not take it below the closed
    // height.
    frames(d, 10, 2);
    EXPECT_EQ(f32(d + ob::y_position), 20.0f);
}

// The model follows the results of the current world: its boss bit, a second bit for beating the
// boss again, and the world's balloon count.
TEST_F(DoorTest, TheCabinetDoorShowsTheWorldsState) {
    struct Case {
        const char* name;
        uint8_t world;
        uint16_t bosses;
        int16_t count;
        uint32_t model;
    };
    // The first win is bit world, the second bit world + 6: 1 << 8 for world 2 and 1 << 11 for
    // world 5. After one win, 8 balloons still give model 1 and 9 give 0. World 5 shows model 1
    // without a win.
    const Case cases[] = {
        {"nothing yet", 2, 0, 8, 0},
        {"boss beaten, 8 balloons", 2, 1u << 2, 8, 1},
        {"boss beaten, 9 balloons", 2, 1u << 2, 9, 0},
        {"boss beaten twice", 2, 1u << 8, 3, 2},
        {"world 5", 5, 0, 0, 1},
        {"world 5 boss beaten twice", 5, 1u << 11, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recomp::write_u8(rdram(), settings_at + st::world, c.world);
        recomp::write_u16(rdram(), settings_at + st::boss_results, c.bosses);
        set_balloons(c.world, c.count);
        const uint32_t d = door();
        // The type is changed before the frame because the model is chosen there, not at the
        // spawn.
        set_type(d, 215);
        frames(d, 1, 1);
        EXPECT_EQ(u8(d + ob::model_index), c.model);
    }
}

// Type 25 shows the state of another level, and when it shows a number it also takes that number
// as its requirement. Where model 0 is shown, the entry's 5 stays in force.
TEST_F(DoorTest, TheSignDoorShowsItsLevelsProgress) {
    struct Case {
        const char* name;
        uint8_t level;
        uint32_t progress;
        uint8_t world;
        uint16_t bosses;
        uint8_t number;
        uint32_t model, required;
    };
    // 0x2 in the level's word means reached and 0x6 finished. A reached level needs the world's
    // boss beaten, except in world 5. The model is then 2 for a number of one digit (4), 3 for two
    // digits (12), and 1 once finished.
    const Case cases[] = {
        {"level not reached", 5, 0x0, 1, 1u << 1, 4, 0, 5},      {"reached, boss beaten", 5, 0x2, 1, 1u << 1, 4, 2, 4},
        {"reached, two digits", 5, 0x2, 1, 1u << 1, 12, 3, 12},  {"reached, boss not beaten", 5, 0x2, 1, 0, 4, 0, 5},
        {"reached in world 5", 5, 0x2, 5, 0, 4, 2, 4},           {"finished", 5, 0x6, 1, 1u << 1, 4, 1, 4},
        {"a level past the table", 8, 0x6, 1, 1u << 1, 4, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recomp::write_u8(rdram(), settings_at + st::world, c.world);
        recomp::write_u16(rdram(), settings_at + st::boss_results, c.bosses);
        set_progress(0x10000u << 2);
        set_balloons(0, 5);
        recomp::write_u32(rdram(), progress_words + 4 * 5, c.progress);
        // The word past the table is filled as if finished, so a missing range check would show
        // model 1 instead of 0.
        recomp::write_u32(rdram(), progress_words + 4 * 8, c.progress); // one past the 8 levels
        DoorEntry e;
        e.flags = 2;
        e.shown_level = c.level;
        e.shown_number = c.number;
        const uint32_t d = door(e);
        set_type(d, 25);
        frames(d, 1, 1);
        EXPECT_EQ(u8(d + ob::model_index), c.model);
        EXPECT_EQ(u8(data_of(d) + dd::required), c.required);
    }
}

// The door bits fill the upper half of the progress word, 0x10000 << 0 to 0x10000 << 15, so slots
// outside 0 to 15 have no bit. Such a door skips opening and refusing but still clears its
// contact.
TEST_F(DoorTest, ADoorWithoutASlotOnlyEndsItsFrame) {
    struct Case {
        const char* name;
        int8_t slot;
        int32_t table_gives;
    };
    // Balloons and keys are plentiful, so that the slot is the one thing keeping these doors shut.
    set_balloons(0, 99);
    recomp::write_u16(rdram(), settings_at + st::keys, 0xFFFF);
    for (const Case& c : {Case{"slot byte 16", 16, 0}, Case{"slot byte 100", 100, 0}, Case{"the table full", -1, -1},
                          Case{"slot byte -2", -2, 0}}) {
        SCOPED_TRACE(c.name);
        log_.calls.clear();
        free_slot = c.table_gives;
        set_progress(0);
        DoorEntry e;
        e.slot = c.slot;
        const uint32_t d = door(e);
        // Bumped as well, which for a locked door with a slot would bring the refusal.
        near(d, 10, true);
        frames(d, 1, 1);
        EXPECT_EQ(progress(), 0u);
        EXPECT_EQ(motion(d), 0);
        EXPECT_TRUE(log_.named("set_current_text").empty());
        // The contact is reset to nobody, 255 and 0, and the pushed racer cleared, or they would
        // carry over into the next frame.
        EXPECT_EQ(u8(u32(d + ob::interaction) + ia::distance), 255u);
        EXPECT_EQ(u32(u32(d + ob::interaction) + ia::nearest), 0u);
        EXPECT_EQ(u32(u32(d + ob::collision) + col::pushed_racer), 0u);
    }
}

// The lock belongs to the slot, not to the door. A key door without its key neither sets nor
// clears the bit, so it opens on what the balloon door wrote.
TEST_F(DoorTest, TwoDoorsOfOneSlotShareItsBit) {
    set_balloons(0, 5);
    const uint32_t balloon_door = door();
    DoorEntry e;
    e.key = 1; // not held
    const uint32_t key_door = door(e);
    // The balloon door must run first, as the key door reads the bit at the start of its own
    // frame.
    frames(balloon_door, 1, 1);
    near(key_door, 10);
    frames(key_door, 1, 1);
    EXPECT_EQ(motion(key_door), 1); // the balloon door's bit unlocks it
    EXPECT_EQ(progress(), 0x10000u << 2);
}

// The time-trial door.
class TimeTrialDoorTest : public DoorTest {
protected:
    // The settings begin at byte 8 here too: closed yaw 0, open yaw 8 (8192), range 50, text 9,
    // size 64. The seven bytes end at 15 and the entry is 16 long.
    uint32_t tt_door(uint8_t flags = 0) { return spawn_kind(tt_type, {0, 8, 50, 9, 64, 0, flags}, 16); }
    // Sets both halves of the requirement; the balloons are the count at index 0.
    void progress_to(uint8_t counter, int16_t count) {
        recomp::write_u8(rdram(), settings_at + st::counter_a, counter);
        set_balloons(0, count);
    }
};

// There is no unlock bit in between: the requirement is tested in the frame itself, so the door
// moves in its first frame. The counter and the balloons must both be met, as 99 balloons with
// counter 3 show.
TEST_F(TimeTrialDoorTest, ItOpensForTheCounterAt4And47Balloons) {
    struct Case {
        const char* name;
        uint8_t counter;
        int16_t count;
        bool opens;
    };
    for (const Case& c : {Case{"46 balloons", 4, 46, false}, Case{"47 balloons", 4, 47, true},
                          Case{"counter 3", 3, 99, false}, Case{"counter 7", 7, 47, true}}) {
        SCOPED_TRACE(c.name);
        log_.calls.clear();
        progress_to(c.counter, c.count);
        const uint32_t d = tt_door();
        // Bumped, so that a door which stays shut gives its refusal and both outcomes leave a
        // trace.
        near(d, 10, true);
        frames(d, 1, 1);
        EXPECT_EQ(yaw(d), c.opens ? 512 : 0); // to 8192: an eighth, limited to 512
        EXPECT_EQ(log_.named("set_current_text").size(), c.opens ? 0u : 1u);
        for (int32_t i = 0; i < 50; ++i) {
            contact(d, 0, 255);
            frames(d, 1, 1);
        }
        // Closing counts down from 512 by an eighth, and once 7 are left, 7 >> 3 is 0 and it
        // stops. Opening approaches from below, where the shift of a negative difference still
        // gives -1.
        EXPECT_EQ(yaw(d), c.opens ? 7 : 0); // back when the racer has gone: from above it stops short
    }
}

// This refusal shares the text, the jingle and the return of the music with the other doors, but
// does not touch the positioned sounds or the number in the text box.
TEST_F(TimeTrialDoorTest, ItsRefusalLeavesThePositionedSoundsAndTheNumberAlone) {
    progress_to(3, 0);
    const uint32_t d = tt_door();
    near(d, 10, true);
    frames(d, 1, 1);
    EXPECT_EQ(log_.named("set_current_text"), (std::vector<Call>{{"set_current_text", {9}}}));
    EXPECT_EQ(log_.named("music_jingle_play").size(), 1u);
    EXPECT_TRUE(log_.named("audspat_jingle_off").empty());
    EXPECT_TRUE(log_.named("set_textbox_display_value").empty());
    // The first frame left the jingle timer at 139, so 140 ticks are enough to run it out.
    frames(d, 140, 1);
    // The last fade is looked at, since the refusal itself already logged a fade out.
    EXPECT_EQ(log_.named("music_fade").back().args[0], 8u);
    EXPECT_TRUE(log_.named("audspat_jingle_on").empty());
}

// The counter is the index into the table, and bit 0 of the flags selects the second table.
TEST_F(TimeTrialDoorTest, ItsModelShowsTheCounterFromItsTable) {
    // Different values in all sixteen places tell both the table and the index: counter 2 must
    // give 10 + 2 = 12 or 20 + 2 = 22.
    for (uint32_t i = 0; i < 8; ++i) {
        recomp::write_u8(rdram(), tt_models + i, static_cast<uint8_t>(10 + i));
        recomp::write_u8(rdram(), tt_models_alt + i, static_cast<uint8_t>(20 + i));
    }
    // Counter 2 does not open the door; its model follows the counter all the same.
    progress_to(2, 0);
    const uint32_t plain = tt_door(0), alternative = tt_door(1);
    frames(plain, 1, 1);
    frames(alternative, 1, 1);
    EXPECT_EQ(u8(plain + ob::model_index), 12u);
    EXPECT_EQ(u8(alternative + ob::model_index), 22u);
}

} // namespace

} // namespace doors_test
