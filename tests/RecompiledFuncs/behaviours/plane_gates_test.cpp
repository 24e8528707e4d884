// Plane gates spawned through the real kind table: the shared set-up and crossing test,
// the level exit's balloon locks and whom it takes, the vehicle-change gate's targets
// and loop start, and the bonus gate's counter and height window.
#include <cstdint>
#include <vector>

#include "gate_bench.h"

namespace {

using namespace gate_bench;

// Spawns gates from level entry bytes, puts racers around them, runs a frame and reads the outcome
// back from the racer records in emulated memory. The helpers build the settings for a gate at the
// origin; a test then adds racers, calls frame on the gate and checks the vehicle, door, counter
// or logged calls. The gate and its racers have to exist before the frame that should see them.
// Loops that add racers clear them at the end of a round, so that a case is judged on its own
// racer.
class PlaneGatesTest : public GateBench {
protected:
    // Gates at the origin facing +z: a racer at negative z is behind the plane.
    uint32_t exit_gate(int8_t kind, uint8_t size = 50) {
        // The settings begin at entry offset 8, so the size at 0x10 goes to index 8 and the kind
        // at 0x18 to index 16, the last of the 17 bytes. With the 8 bytes before them they make up
        // the entry length of 25.
        Bytes settings(17, 0);
        settings[0x10 - 8] = size;
        settings[0x18 - 8] = static_cast<uint8_t>(kind);
        return spawn_kind(exit_type, settings, 25, 0, 0, 0);
    }
    uint32_t change_gate(uint8_t target, uint8_t size = 50, uint8_t angle = 0) {
        // The entry order is size, angle, target, which is not the order of the parameters. The
        // angle counts in steps of 1024, so 16 gives a yaw of 16384, a quarter turn.
        return spawn_kind(change_type, {size, angle, target}, 12, 0, 0, 0);
    }
    uint32_t bonus_gate(uint8_t size = 50) { return spawn_kind(bonus_type, {size, 0, 7}, 12, 0, 0, 0); }
    // An exit stores its own object address in the racer's door state, so the result names the
    // gate that took the racer, or is 0 when none did.
    uint32_t door_of(uint32_t racer_object) const { return u32(racer_record(racer_object) + rd::door_state); }
};

TEST_F(PlaneGatesTest, EveryGateScalesBySizeAtLeastFiveAndKeepsTheRawSizeAsRadius) {
    struct Case {
        uint32_t type;
        uint8_t length, size_at, angle_at, extra_at;
    };
    // The offsets count from the start of the entry, and the exit keeps its three fields elsewhere
    // than the other kinds. The loop takes 8 off each to index the settings.
    const Case kinds[] = {{exit_type, 25, 0x10, 0x11, 0x18},
                          {change_type, 12, 8, 9, 10},
                          {bonus_type, 12, 8, 9, 10},
                          {trigger_type, 14, 8, 10, 13}};
    for (const Case& k : kinds) {
        // Sizes 0 and 4 lie below the floor of 5 and both scale to 5/128, while 6 is just above
        // it. 200 does not fit a signed byte, so it shows that the size is read and stored
        // unsigned.
        for (const uint8_t size : {uint8_t{0}, uint8_t{4}, uint8_t{6}, uint8_t{200}}) {
            SCOPED_TRACE(testing::Message() << "type " << k.type << " size " << int{size});
            Bytes settings(k.length - 8u, 0);
            settings[k.size_at - 8u] = size;
            settings[k.angle_at - 8u] = 40; // yaw 40960
            settings[k.extra_at - 8u] = 3;
            if (k.type == trigger_type) {
                settings[1] = 2; // a slot
            }
            const uint32_t g = spawn_kind(k.type, settings, k.length, 100, 5, -50);
            const float scale = static_cast<float>(size < 5 ? 5 : size) / 128.0f;
            EXPECT_EQ(f32(g + ob::scale), scale);
            // 40 x 1024 is 40960, which is past 32767, so the 16-bit yaw reads back as -24576.
            EXPECT_EQ(s16(g + ob::trans), static_cast<int16_t>(40960));
            const uint32_t d = data_of(g);
            // The normal is worked out with the game's own sine and cosine on the sign-extended
            // yaw, so the floats can be compared for equality without a tolerance.
            const float nx = call<float>(sins_f, static_cast<int32_t>(static_cast<int16_t>(40960)));
            const float nz = call<float>(coss_f, static_cast<int32_t>(static_cast<int16_t>(40960)));
            EXPECT_EQ(f32(d + gd::normal_x), nx);
            EXPECT_EQ(f32(d + gd::normal_y), 0.0f);
            EXPECT_EQ(f32(d + gd::normal_z), nz);
            // The distance makes normal · position + distance zero at the gate itself, here (100,
            // 5, -50). The height drops out because the normal has no y part.
            EXPECT_EQ(f32(d + gd::plane_distance), -(nx * 100.0f + nz * -50.0f));
            // The floor of 5 applies to the scale alone: a gate of size 0 is still drawn at 5/128
            // but has radius 0, here and in the interaction record.
            EXPECT_EQ(u32(d + gd::radius), size);
            EXPECT_EQ(u8(d + gd::extra), 3u);
            const uint32_t record = u32(g + ob::interaction);
            EXPECT_EQ(u16(record + ia::flags), 2u);
            EXPECT_EQ(u8(record + ia::kind), 0u);
            EXPECT_EQ(u8(record + ia::radius), size);
            EXPECT_EQ(u8(record + ia::weight), 0u);
        }
    }
}

// Each case changes one condition of the crossing: the side of the plane, the distance from the
// gate's centre, or the contact distance handed to frame. All the comparisons are strict. Beside
// the gate, (48, -15) is 50.3 units away, since 2304 + 225 = 2529 exceeds 2500, although neither
// offset alone reaches 50. Size 0 fails because no distance is below 0.
TEST_F(PlaneGatesTest, ARacerCrossesOnlyBehindThePlaneInsideTheRadiusWithTheContactInReach) {
    struct Case {
        const char* name;
        uint8_t size, distance;
        float x, z;
        bool crosses;
    };
    const Case cases[] = {
        {"behind, inside", 50, 0, 0.0f, -10.0f, true},
        {"in front", 50, 0, 0.0f, 10.0f, false},
        {"on the plane", 50, 0, 30.0f, 0.0f, false},
        {"behind, just inside the radius", 50, 0, 0.0f, -49.99f, true},
        {"behind, at the radius", 50, 0, 0.0f, -50.0f, false},
        {"behind, beside the gate past the radius", 50, 0, 48.0f, -15.0f, false},
        {"contact not in reach", 50, 50, 0.0f, -10.0f, false},
        {"contact just in reach", 50, 49, 0.0f, -10.0f, true},
        {"size 0 is inert", 0, 0, 0.0f, -0.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t g = change_gate(2, c.size);
        const uint32_t r = racer(c.x, 0.0f, c.z);
        frame(g, c.distance);
        // Target 2 makes a crossing visible as vehicle 2; a racer that did not cross keeps vehicle
        // 0.
        EXPECT_EQ(racer_s8(r, rd::vehicle), c.crosses ? 2 : 0);
        clear_racers();
    }
}

// Kind 0 is shut at exactly 8 balloons and open at 7 and 9, kind 1 opens from 8 on, and kind 2
// opens even with none. A racer that is let out gets the gate in its door state and a timer of
// -120; a shut exit leaves both at 0.
TEST_F(PlaneGatesTest, ExitsOpenByTheWorldsBalloonsAndSendTheRacerOut) {
    struct Case {
        int8_t kind;
        int16_t balloons;
        bool open;
    };
    const Case cases[] = {{0, 7, true}, {0, 8, false}, {0, 9, true}, {1, 7, false},
                          {1, 8, true}, {1, 30, true}, {2, 0, true}, {-1, 8, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int{c.kind} << " balloons " << c.balloons);
        set_balloons(current_world, c.balloons);
        // If this count of 8 were used, kind 0 with 7 balloons would stay shut and kind 1 with 7
        // would open, so both cases would fail. It is written after the case's own count, so the
        // current world must not be world 0.
        set_balloons(0, 8); // another world's count is not read
        const uint32_t e = exit_gate(c.kind);
        const uint32_t r = racer(0.0f, 0.0f, -10.0f);
        frame(e);
        EXPECT_EQ(door_of(r), c.open ? e : 0u);
        EXPECT_EQ(racer_s8(r, rd::door_timer), c.open ? -120 : 0);
        clear_racers();
    }
}

// Kind 2 is open without balloons, so the lock plays no part here. All three racers stand at the
// same crossing point in one frame, which shows that the two skipped ones do not keep the third
// from being taken.
TEST_F(PlaneGatesTest, ExitsSkipComputerRacersAndRacersAlreadyLeaving) {
    set_balloons(current_world, 0);
    const uint32_t e = exit_gate(2);
    const uint32_t driven = racer(0.0f, 0.0f, -10.0f, computer);
    const uint32_t leaving = racer(0.0f, 0.0f, -10.0f, 1);
    // A door state that is already set marks the racer as leaving. The made-up address and the
    // timer of -7 would both be overwritten if the exit took it again.
    recomp::write_u32(rdram(), racer_record(leaving) + rd::door_state, 0x80123450);
    set_racer_s8(leaving, rd::door_timer, -7);
    const uint32_t fresh = racer(0.0f, 0.0f, -10.0f, 2);
    frame(e);
    EXPECT_EQ(door_of(driven), 0u);
    EXPECT_EQ(door_of(leaving), 0x80123450u);
    EXPECT_EQ(racer_s8(leaving, rd::door_timer), -7);
    EXPECT_EQ(door_of(fresh), e);
}

// The switch depends on the racer's current vehicle differing from the raw target, not from the
// vehicle it would end up with. With target 0, vehicle 2 becomes the own vehicle 1, but vehicle 0
// equals the target and stays, even though the own vehicle is 1.
TEST_F(PlaneGatesTest, VehicleGatesSwitchEveryCrossingRacerNotAlreadyInTheTarget) {
    struct Case {
        const char* name;
        uint8_t target;
        int8_t vehicle, own;
        int8_t after;
    };
    const Case cases[] = {
        {"to the plane", 2, 0, 0, 2},
        {"already in it", 2, 2, 1, 2},
        {"target 0 gives the own vehicle back", 0, 2, 1, 1},
        {"target 0 leaves vehicle 0 alone", 0, 0, 1, 0},
        {"the last vehicle", 13, 1, 1, 13},
        {"a target past the vehicles changes nothing", 14, 1, 1, 1},
        {"target 20 changes nothing", 20, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t g = change_gate(c.target, 50, 16); // yaw 16384, normal +x
        // Unlike the exits, these gates treat human and computer racers alike, so each case runs
        // for both.
        for (const int16_t player : {human, computer}) {
            const uint32_t r = racer(-10.0f, 0.0f, 0.0f, player, c.vehicle, c.own);
            // 5 and 77 are markers: a gate that acts clears the stunt and sets the yaw target to
            // its own yaw of 16384, and one that does not act must leave both as they were.
            set_racer_s8(r, rd::stunt, 5);
            recomp::write_s16(rdram(), racer_record(r) + rd::yaw_target, 77);
            frame(g);
            const bool acted = c.vehicle != static_cast<int8_t>(c.target) && c.target <= 13;
            EXPECT_EQ(racer_s8(r, rd::vehicle), c.after);
            EXPECT_EQ(racer_s8(r, rd::stunt), acted ? 0 : 5);
            EXPECT_EQ(s16(racer_record(r) + rd::yaw_target), acted ? 16384 : 77);
            clear_racers();
        }
    }
}

// The racer stays where it is between the frames. The gate remembers no earlier crossing, so a
// racer found behind the plane in another vehicle is changed back again.
TEST_F(PlaneGatesTest, TargetZeroGivesTheOwnVehicleBackOnEveryCrossing) {
    const uint32_t g = change_gate(0);
    const uint32_t r = racer(0.0f, 0.0f, -10.0f, human, 3, 1);
    frame(g);
    EXPECT_EQ(racer_s8(r, rd::vehicle), 1);
    set_racer_s8(r, rd::vehicle, 2);
    frame(g);
    EXPECT_EQ(racer_s8(r, rd::vehicle), 1);
}

TEST_F(PlaneGatesTest, TheLoopGateRumblesOnlyWhileRacingAndStartsFromTheNearestNode) {
    constexpr uint32_t node_table = 0x807E2000, node = 0x807E3000;
    recomp::write_u32(rdram(), game::data::ai_path_nodes, node_table);
    // The table holds 4-byte pointers, so the node goes in entry 3, the index that the first two
    // cases return as nearest.
    recomp::write_u32(rdram(), node_table + 4 * 3, node);
    struct Case {
        int8_t finished;
        int32_t nearest;
        uint32_t node_target;
        size_t rumbles;
    };
    // A finished racer still changes vehicle and gets its node but no rumble. A nearest index of
    // 255 means no node, so the target becomes 0 instead of an entry read from the table.
    for (const Case& c : {Case{0, 3, node, 1}, Case{1, 3, node, 0}, Case{0, 255, 0, 1}}) {
        SCOPED_TRACE(testing::Message() << "finished " << int{c.finished} << " nearest " << c.nearest);
        log_.calls.clear();
        std::vector<float> asked; // the position and the mode
        // The stub holds this round's locals by reference, so it is set again in each round before
        // the frame runs. The first two floats arrive in float registers, while the third and the
        // mode come through the integer argument registers.
        log_.actions["ainode_find_nearest"] = [&](uint8_t*, recomp_context* ctx) {
            asked = {recomp::farg<float>(ctx, 0), recomp::farg<float>(ctx, 1), recomp::arg<float>(ctx, 2),
                     static_cast<float>(recomp::arg<int32_t>(ctx, 3))};
            recomp::set_result(ctx, c.nearest);
        };
        const uint32_t g = change_gate(4);
        const uint32_t r = racer(5.0f, 6.0f, -10.0f, 1, 0);
        set_racer_s8(r, rd::finished, c.finished);
        // The node target, challenge marker and loop timer start with nonzero values so that a
        // reset to 0 can be told from a field that was never written.
        recomp::write_u32(rdram(), racer_record(r) + rd::node_target, 0x11111111);
        recomp::write_u32(rdram(), racer_record(r) + rd::challenge_marker, 0x22222222);
        recomp::write_s16(rdram(), racer_record(r) + rd::loop_timer, 33);
        frame(g);
        EXPECT_EQ(racer_s8(r, rd::vehicle), 4);
        EXPECT_EQ(log_.named("rumble_set"), std::vector<Call>(c.rumbles, Call{"rumble_set", {1, 8}}));
        EXPECT_EQ(asked, (std::vector<float>{5.0f, 6.0f, -10.0f, 0.0f}));
        EXPECT_EQ(u32(racer_record(r) + rd::node_target), c.node_target);
        EXPECT_EQ(u32(racer_record(r) + rd::challenge_marker), 0u);
        EXPECT_EQ(s16(racer_record(r) + rd::loop_timer), 0);
        clear_racers();
    }
}

// The counter is set to 10, not raised by 10, and only from below 10. For size 50 the height
// window is 25 either way and strict: 24.9 passes and 25 does not.
TEST_F(PlaneGatesTest, TheBonusGateFillsTheCounterOnceWithinHalfTheRadiusOfItsHeight) {
    struct Case {
        const char* name;
        int8_t bananas;
        float y;
        bool filled;
    };
    const Case cases[] = {
        {"9 becomes 10", 9, 0.0f, true},      {"0 becomes 10", 0, 0.0f, true},
        {"10 gets nothing", 10, 0.0f, false}, {"12 gets nothing", 12, 0.0f, false},
        {"just below half", 3, 24.9f, true},  {"at half above", 3, 25.0f, false},
        {"at half below", 3, -25.0f, false},  {"just above half below", 3, -24.9f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sounds are compared as complete lists, so calls left from the case before would
        // break the match.
        log_.calls.clear();
        const uint32_t g = bonus_gate(50);
        const uint32_t r = racer(0.0f, c.y, -10.0f, computer, 0, 0, 4);
        set_racer_s8(r, rd::banana_count, c.bananas);
        frame(g);
        EXPECT_EQ(racer_s8(r, rd::banana_count), c.filled ? 10 : c.bananas);
        if (c.filled) {
            // The positions are compared as raw float bits, because logged arguments are plain
            // 32-bit words. They are the racer's position, not the gate's, which lies at the
            // origin.
            EXPECT_EQ(log_.named("audspat_play_sound_at_position"),
                      (std::vector<Call>{
                          {"audspat_play_sound_at_position", {34, bits(0.0f), bits(c.y), bits(-10.0f), 4, 0}}}));
            EXPECT_EQ(log_.named("sound_play_spatial"),
                      (std::vector<Call>{{"sound_play_spatial", {127, bits(0.0f), bits(c.y), bits(-10.0f), 0}}}));
        } else {
            EXPECT_TRUE(log_.named("audspat_play_sound_at_position").empty());
            EXPECT_TRUE(log_.named("sound_play_spatial").empty());
        }
        clear_racers();
    }
}

} // namespace
