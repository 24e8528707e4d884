// The racer set-up: which racers a race gets, their grid slots, vehicles and
// characters, the ghosts of a time trial and the race-wide flags; and the hub's change
// of the player's vehicle.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/level_header_builder.h"
#include "test_support/object_builders.h"

namespace {

using namespace test_support;
using namespace game::data;
namespace ob = game::records::object;
namespace rd = game::records::racer_data;
namespace lh = game::records::level_header;

constexpr uint32_t header_address = 0x80650000;
constexpr uint32_t settings_address = 0x80660000;

// The game's set-up runs here against a built ROM, level header, settings block and racer tables,
// while the log answers for routines such as level_header and get_player_selected_vehicle. The
// constructor leaves a race of type 0 with one human. A test changes the header, settings or
// answers first and calls setup() after that, because the set-up reads them while it runs.
class RacerSetupTest : public ObjectTest {
protected:
    RacerSetupTest() {
        ObjectRom rom;
        rom.headers = {ObjectHeaderBuilder().build(), ObjectHeaderBuilder().behaviour(1).models(0, {0}).build()};
        rom.types.assign(0x120, 0);
        // The types in the tables' range map to header 1, which carries behaviour 1 and a model;
        // the other types keep the plain header 0.
        for (uint32_t t = tables.first_type; t <= tables.last_type(); ++t) {
            rom.types[t] = 1;
        }
        start(rom);
        tables.write(rdram());
        level(0);
        SettingsBuilder settings(4, 2);
        settings.current(1, 0);
        // Entry i gets character i + 1 and start position i, so that mixing up an entry and a
        // character shows: entry 0 drives character 1.
        for (uint8_t i = 0; i < 8; ++i) {
            settings.racer(i, static_cast<uint8_t>(i + 1), i);
        }
        use(settings);
        log_.actions["level_header"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, header_address); };
        answer("get_player_selected_vehicle", 0);
    }
    void level(int8_t race_type, uint8_t vehicle = 0, uint8_t pair = 0) {
        LevelHeaderBuilder()
            .race_type(race_type)
            .vehicle(vehicle)
            .u8(lh::pair_vehicles, pair)
            .write(rdram(), header_address);
    }
    void use(const SettingsBuilder& settings) {
        settings.write(rdram(), settings_address);
        settings_ = settings_address;
    }
    void answer(const std::string& name, int32_t value) { log_.returns(name, static_cast<uint32_t>(value)); }
    void setup(int32_t vehicle = 0, int32_t entrance = 0, int32_t players_minus_one = 0) {
        call(track_setup_racers, vehicle, entrance, players_minus_one);
    }
    int32_t count() const { return s32(racer_count); }
    // The argument is the address of a pointer to the list, hence two reads: the first fetches the
    // list, the second its entry. Entry 3 is the word 12 bytes into the list.
    uint32_t racer(uint32_t array, uint32_t i) const { return u32(u32(array) + 4 * i); }
    uint32_t data(uint32_t object) const { return u32(object + ob::behaviour_data); }
    int32_t data_s8(uint32_t object, uint32_t field) const { return recomp::read_s8(rdram(), data(object) + field); }
    // The racer entries are 24 bytes each from offset 0x54, with the start position in the signed
    // byte 6. Entry 1 is read at 0x54 + 24 + 6 = 0x72.
    int32_t start_position(uint32_t entry) const {
        return recomp::read_s8(rdram(), settings_address + 0x54 + 24 * entry + 6);
    }

    RacerTypeTables tables;
};

TEST_F(RacerSetupTest, RaceTypesSixAndSevenGetNoRacers) {
    for (const int8_t type : {6, 7}) {
        SCOPED_TRACE("race type " + std::to_string(type));
        level(type);
        // Leftovers of an earlier race: a set-up that merely returned early would leave the 1 and
        // the 9 in place.
        recomp::write_s8(rdram(), mixed_vehicles, 1);
        recomp::write_s32(rdram(), race_countdown, 9);
        log_.calls.clear();
        setup();
        EXPECT_EQ(count(), 0);
        EXPECT_EQ(s32(race_countdown), 0);
        EXPECT_EQ(u8(mixed_vehicles), 0u);
        EXPECT_TRUE(listed().empty());
        EXPECT_EQ(log_.calls.size(), 2u); // set_dav_status(0), level_header()
    }
}

// Entries 0 and 1 both claim position 1. The lower entry keeps it and entry 1 moves to slot 0, the
// one position nobody claimed; entries 2 to 7 stay where they are.
TEST_F(RacerSetupTest, ADuplicateStartPositionGoesToTheLowestFreeSlot) {
    SettingsBuilder settings(4, 2);
    settings.current(1, 0).racer(0, 1, 1).racer(1, 2, 1);
    for (uint8_t i = 2; i < 8; ++i) {
        settings.racer(i, i, i);
    }
    use(settings);
    setup();
    ASSERT_EQ(count(), 8);
    EXPECT_EQ(start_position(0), 1);
    EXPECT_EQ(start_position(1), 0);
    for (uint32_t slot = 0; slot < 8; ++slot) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        const uint32_t expected_entry = slot == 0 ? 1 : slot == 1 ? 0 : slot;
        EXPECT_EQ(racer(racers_by_slot, slot), racer(racers_by_port, expected_entry));
        EXPECT_EQ(racer(racers_by_position, slot), racer(racers_by_slot, slot));
        EXPECT_EQ(data_s8(racer(racers_by_slot, slot), rd::racer_slot), static_cast<int32_t>(expected_entry));
    }
    // One human racer in entry 0; the AI racers take their vehicle from player 0's choice.
    EXPECT_EQ(log_.named("get_player_selected_vehicle").size(), 7u);
    EXPECT_EQ(s32(race_countdown), 80);
    EXPECT_EQ(u8(setup_complete), 1u);
    // Ten updates for each of the eight racers, 8 * 10 = 80. The lone racer of the time trial
    // below gets ten.
    EXPECT_EQ(log_.named("update_player_racer").size(), 80u);
}

TEST_F(RacerSetupTest, ATimeTrialRacesOneHumanBesideItsGhosts) {
    for (const bool valid : {false, true}) {
        SCOPED_TRACE(valid ? "valid ghost" : "no ghost");
        // The second pass needs an empty object list, or the racer and markers of the first would
        // be counted in the list size checked at the end.
        for (const uint32_t object : listed()) {
            call(free_object, object);
        }
        call(gParticlePtrList_flush);
        recomp::write_u8(rdram(), time_trial_enabled, 1);
        const uint32_t cameras = call<uint32_t>(cam_get_cameras);
        // The set-up holds the zoom at 1 while it updates the racer and then puts the old value
        // back. The 3 makes that restoring visible, and the update stub records the temporary
        // value, which is gone once setup() returns.
        recomp::write_u8(rdram(), cameras + game::records::camera::zoom, 3);
        answer("timetrial_valid_player_ghost", valid ? 1 : 0);
        answer("timetrial_init_player_ghost", 5);
        recomp::write_u32(rdram(), player_ghost, 0);
        std::vector<uint32_t> zooms;
        log_.actions["update_player_racer"] = [&](uint8_t* rdram, recomp_context*) {
            zooms.push_back(recomp::read_u8(rdram, cameras + game::records::camera::zoom));
        };
        setup();
        // The ghost is listed as an object but not counted as a racer: with it the list holds one
        // racer, one ghost and three markers, yet the count stays 1.
        EXPECT_EQ(count(), 1);
        EXPECT_EQ(u8(in_time_trial), 1u);
        EXPECT_EQ(s32(contpak_status), 5);
        EXPECT_EQ(zooms, std::vector<uint32_t>(10, 1));
        EXPECT_EQ(u8(cameras + game::records::camera::zoom), 3u);
        const uint32_t ghost = u32(player_ghost);
        EXPECT_EQ(ghost != 0, valid);
        EXPECT_EQ(listed().size(), valid ? 5u : 4u); // with the three type-50 markers
        if (valid) {
            EXPECT_EQ(s16(ghost + ob::behaviour_id), 58);
            EXPECT_EQ(u8(data(ghost) + rd::opacity), 0x60u);
        }
    }
}

TEST_F(RacerSetupTest, AGhostThatCannotSpawnIsLeftOut) {
    recomp::write_u8(rdram(), time_trial_enabled, 1);
    // From the ghost on, no model loads.
    log_.actions["timetrial_valid_player_ghost"] = [this](uint8_t*, recomp_context* ctx) {
        // Switching the answer here, not before setup(), lets the racer spawned earlier have its
        // model. The result 1 still reports a valid ghost, so its spawn is attempted and fails.
        answer("object_model_init", 0);
        recomp::set_result(ctx, 1);
    };
    setup();
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(u32(player_ghost), 0u);
    EXPECT_EQ(listed().size(), 4u);
}

TEST_F(RacerSetupTest, FourHumansRaceWithoutComputerRacers) {
    // The last argument is the number of players less one, so 3 means four humans. One human is
    // joined by seven computer racers in the tests above; four are joined by none.
    setup(0, 0, 3);
    ASSERT_EQ(count(), 4);
    EXPECT_EQ(first_arguments(log_.named("get_player_selected_vehicle")), (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(s32(race_countdown), 80);
}

TEST_F(RacerSetupTest, RaceTypeEightPairsTwoVehicles) {
    // The header's pair byte 1 picks the second pair, so slot 0 gets vehicle 1 and slot 1 vehicle
    // 2. A wrong index would show, since the first pair gives both vehicle 0.
    tables.pairs = {{0, 0}, {1, 2}};
    tables.write(rdram());
    level(8, 0, 1);
    setup();
    ASSERT_EQ(count(), 2);
    EXPECT_EQ(data_s8(racer(racers_by_slot, 0), rd::vehicle), 1);
    EXPECT_EQ(data_s8(racer(racers_by_slot, 1), rd::vehicle), 2);
    EXPECT_EQ(s16(racer(racers_by_slot, 1) + ob::object_type), tables.type_of(2, 2));
    EXPECT_EQ(recomp::read_s8(rdram(), special_setup_kind), 1);
    EXPECT_EQ(u8(mixed_vehicles), 0u);
    EXPECT_EQ(u8(racer_flies), 1u); // vehicle 2 flies
}

TEST_F(RacerSetupTest, TheAttractDemoRacesSixOnTheLevelsVehicle) {
    recomp::write_s32(rdram(), game::data::flow::game_mode, game::data::flow::mode_menu_id);
    // The header's vehicle 1 wins over the 0 that setup() passes, and the characters come from the
    // demo table, not from the settings entries.
    level(0, 1);
    setup();
    ASSERT_EQ(count(), 6);
    for (uint32_t slot = 0; slot < 6; ++slot) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        const uint32_t r = racer(racers_by_slot, slot);
        EXPECT_EQ(s16(r + ob::object_type), tables.type_of(1, tables.demo_characters[slot]));
        EXPECT_EQ(data_s8(r, rd::character_id), tables.demo_characters[slot]);
    }
    EXPECT_EQ(log_.named("racer_sound_init").size(), 6u);
    EXPECT_EQ(u8(demo_race), 1u);
    EXPECT_EQ(recomp::read_s8(rdram(), special_setup_kind), 0);
    EXPECT_EQ(s32(race_countdown), 0);
    EXPECT_EQ(log_.named("level_music_start").size(), 1u);
    EXPECT_EQ(log_.named("rumble_init").size(), 1u);
}

TEST_F(RacerSetupTest, SetupPointsPlaceTheGridAndMayOverrideTheVehicle) {
    add_setup_point(0, 10.7f, 20.2f, -30.9f, 0x1234, 0, 0, 20); // vehicle 20 is outside the tables
    add_setup_point(0, 99.0f, 0.0f, 0.0f, 0, 1, 1, 3);          // another entrance
    setup(1);
    EXPECT_EQ(recomp::read_s8(rdram(), lead_vehicle), 1);
    const uint32_t first = racer(racers_by_slot, 0);
    // The fraction is dropped toward zero: 10.7 becomes 10 and -30.9 becomes -30, where rounding
    // down would give -31.
    EXPECT_EQ(f32(first + ob::x_position), 10.0f);
    EXPECT_EQ(f32(first + ob::z_position), -30.0f);
    EXPECT_EQ(s16(first), 0x1234);
    EXPECT_EQ(data_s8(first, rd::vehicle), 1);

    // Number 9 lies beyond the eight grid slots, but the point belongs to entrance 0, and that is
    // enough for its vehicle 3 to replace the argument 1 as the lead.
    add_setup_point(0, 0.0f, 0.0f, 0.0f, 0, 9, 0, 3);
    setup(1);
    EXPECT_EQ(recomp::read_s8(rdram(), lead_vehicle), 3);
    EXPECT_EQ(s16(lead_vehicle_s16), 3);
}

// A racer whose model the loaders refused ends the game with the box of damaged game
// data, on the grid and at the hub's change of vehicle alike.
TEST_F(RacerSetupTest, ARacerThatCannotSpawnEndsTheGameAsDamagedData) {
    setup();
    call(despawn_player_racer, racer(racers_by_slot, 0), 3);
    answer("object_model_init", 0);
    // EXPECT_EXIT runs its statement in a child process. The game ends there, and the vehicle
    // change requested above is still pending here for the second check.
    EXPECT_EXIT(
        setup(), testing::ExitedWithCode(1),
        "The racer of object type 201 could not be spawned. The game data is damaged."); // vehicle 0, character 1
    const auto change = [this] {
        // The spawn comes on the fourth call, so fewer would return without reaching the refused
        // model.
        for (int i = 0; i < 4; ++i) {
            call(transform_player_vehicle);
        }
    };
    EXPECT_EXIT(change(), testing::ExitedWithCode(1),
                "The racer of object type " + std::to_string(tables.type_of(3, 1)) +
                    " could not be spawned. The game data is damaged.");
}

TEST_F(RacerSetupTest, TheVehicleChangeSpawnsOnTheFourthFrame) {
    setup();
    const uint32_t player = racer(racers_by_slot, 0);
    recomp::write_f32(rdram(), player + ob::x_position, 12.75f);
    recomp::write_f32(rdram(), player + ob::y_position, -7.5f);
    recomp::write_s16(rdram(), player, 0x4321);
    call(despawn_player_racer, player, 2);
    EXPECT_EQ(count(), 0);
    call(transform_player_vehicle);
    call(transform_player_vehicle);
    // Two calls have already been counted for vehicle 2. Without the restart the next three would
    // pass the fourth frame and spawn a racer; with it four fresh calls are needed, and vehicle 3
    // replaces the earlier request.
    call(despawn_player_racer, player, 3); // restarts the count
    for (int i = 0; i < 3; ++i) {
        call(transform_player_vehicle);
    }
    EXPECT_EQ(count(), 0);
    call(transform_player_vehicle);
    ASSERT_EQ(count(), 1);
    const uint32_t changed = racer(racers_by_slot, 0);
    EXPECT_NE(changed, player);
    EXPECT_EQ(racer(racers_by_port, 0), changed);
    EXPECT_EQ(s16(changed + ob::object_type), tables.type_of(3, 1));
    EXPECT_EQ(data_s8(changed, rd::vehicle_real), 3);
    EXPECT_EQ(u32(data(changed) + rd::engine_sound), 0u);
    EXPECT_EQ(f32(changed + ob::x_position), 12.0f);
    EXPECT_EQ(f32(changed + ob::y_position), -7.0f);
    EXPECT_EQ(s16(changed), 0x4321);
    EXPECT_EQ(first_arguments(log_.named("set_level_default_vehicle")), std::vector<uint32_t>{3});
    call(transform_player_vehicle); // idle again
    EXPECT_EQ(count(), 1);
}

} // namespace
