// The object services: the bridges' raise timers and switch positions, the cut-scene
// id, the door override, the object-list start, a racer's position and angles, and the
// misc assets found by id after the object pools load them.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/object_builders.h"

namespace {

using namespace test_support;
using namespace game::data;
namespace ob = game::records::object;
namespace tr = game::records::obj_transform;
namespace rd = game::records::racer_data;

// Calls the small queries of the object system and checks what they return or write through
// pointers. The fixture starts the core with one header; tests then add ramp switches or racers to
// the object list, which the position queries search. Results passed back through pointers land at
// out_at and are read from there. Bridge timers, the cut-scene id and the door override are state
// that lasts from call to call, so the order of calls within a test matters.
constexpr uint32_t out_at = 0x80700000;

class ObjectServicesTest : public ObjectTest {
protected:
    ObjectServicesTest() { start_with({ObjectHeaderBuilder()}); }

    // The related word holds the bridge number that the position query compares with.
    uint32_t ramp_switch(float x, float y, float z, int32_t bridge) {
        const uint32_t object = add_object(x, y, z, {}, ramp_switch_behaviour);
        recomp::write_s32(rdram(), object + ob::related, bridge);
        return object;
    }
    std::vector<float> bridge_position(int32_t bridge) {
        call(obj_bridge_pos, bridge, out_at, out_at + 4, out_at + 8);
        return {f32(out_at), f32(out_at + 4), f32(out_at + 8)};
    }
};

TEST_F(ObjectServicesTest, ABridgeRaisesOneStepPerQuery) {
    call(start_bridge_timer, 3);
    std::vector<int32_t> steps;
    // The query itself lowers the timer: it starts at 8, is lowered before it is returned, and
    // stays at 0 once there. Reading it twice in a frame would use up two steps.
    for (int i = 0; i < 9; ++i) {
        steps.push_back(call<int32_t>(is_bridge_raised, 3));
    }
    EXPECT_EQ(steps, (std::vector<int32_t>{7, 6, 5, 4, 3, 2, 1, 0, 0}));
    EXPECT_EQ(call<int32_t>(is_bridge_raised, 2), 0);

    // Numbers outside 0-7 neither start a timer nor read one, not even a neighbour's.
    call(start_bridge_timer, 5);
    // 8 and -1 are the first numbers outside the range. 0x105 has the low byte 5, so a number cut
    // to a byte would reach bridge 5, which is why that timer is running.
    for (const int32_t outside : {8, -1, 0x105}) {
        SCOPED_TRACE(outside);
        call(start_bridge_timer, outside);
        EXPECT_EQ(call<int32_t>(is_bridge_raised, outside), 0);
    }
    const uint32_t timers = u32(bridge_timers);
    for (uint32_t b = 0; b < bridge_count; ++b) {
        // Bridge 5 was started but not queried, so it still holds the full 8; bridge 3 has run
        // down to 0.
        EXPECT_EQ(u8(timers + b), b == 5 ? 8u : 0u) << "bridge " << b;
    }
}

TEST_F(ObjectServicesTest, TheBridgePositionIsThatOfItsLastRampSwitch) {
    ramp_switch(1.0f, 2.0f, 3.0f, 2);
    ramp_switch(4.0f, 5.0f, 6.0f, 2);
    ramp_switch(7.0f, 8.0f, 9.0f, 5);
    // These entries stand after the real switches of bridge 2. Since the last match wins, one
    // wrongly accepted would replace (4, 5, 6) in the result.
    add_object(10.0f, 11.0f, 12.0f, {}, 40); // another behaviour with the same word
    recomp::write_s32(rdram(), listed().back() + ob::related, 2);
    const uint32_t particle = ramp_switch(13.0f, 14.0f, 15.0f, 2);
    recomp::write_u16(rdram(), particle + ob::flags, ob::flag_particle);
    // The empty entry goes in at the end of the list before the count is raised to take it in; the
    // search has to pass over it.
    recomp::write_u32(rdram(), u32(object_list) + 4 * static_cast<uint32_t>(s32(object_count)), 0);
    recomp::write_s32(rdram(), object_count, s32(object_count) + 1); // an empty entry

    EXPECT_EQ(bridge_position(2), (std::vector<float>{4.0f, 5.0f, 6.0f}));
    EXPECT_EQ(bridge_position(5), (std::vector<float>{7.0f, 8.0f, 9.0f}));
    EXPECT_EQ(bridge_position(1), (std::vector<float>{-8000.0f, -8000.0f, -8000.0f}));
}

TEST_F(ObjectServicesTest, TheCutsceneIdKeepsItsLowHalfSignExtended) {
    // 0x8001 has its top bit set, so it reads as 32769 - 65536 = -32767, and 0xFFFF0007 loses its
    // high half and reads as 7.
    const std::pair<uint32_t, int32_t> cases[] = {{0x12345, 0x2345}, {0x8001, -32767}, {0xFFFF0007, 7}};
    for (const auto& [stored, read] : cases) {
        SCOPED_TRACE(stored);
        call(cutscene_id_set, stored);
        EXPECT_EQ(call<int32_t>(cutscene_id), read);
    }
}

TEST_F(ObjectServicesTest, ServiceGlobalsReadBackAndALevelResetClearsThem) {
    // Only the low byte of 0x1FF is kept, and 0xFF read as a signed byte is -1.
    call(obj_door_open, 0x1FF);
    EXPECT_EQ(call<int32_t>(obj_door_override), -1);
    recomp::write_s32(rdram(), first_object_index, 17);
    EXPECT_EQ(call<int32_t>(get_object_list_index), 17);

    call(cutscene_id_set, 9);
    call(start_bridge_timer, 7);
    call(clear_object_pointers);
    EXPECT_EQ(call<int32_t>(obj_door_override), 0);
    EXPECT_EQ(call<int32_t>(cutscene_id), 0);
    EXPECT_EQ(call<int32_t>(is_bridge_raised, 7), 0);
}

TEST_F(ObjectServicesTest, ARacerPositionIsTruncatedWithItsAnglesFromTheFirstMatch) {
    const auto racer = [this](float x, float y, float z, int16_t player, int16_t yaw) {
        const uint32_t object =
            add_racer(x, y, z, RacerDataBuilder().u16(rd::player_index, static_cast<uint16_t>(player)));
        recomp::write_s16(rdram(), object + tr::y_rotation, yaw);
        recomp::write_s16(rdram(), object + tr::x_rotation, static_cast<int16_t>(yaw + 1));
        recomp::write_s16(rdram(), object + tr::z_rotation, static_cast<int16_t>(yaw + 2));
        return object;
    };
    // A non-racer whose data would match is not a racer.
    add_object(50.0f, 50.0f, 50.0f, {}, 0);
    // Behaviour data that starts with the number 1, placed clear of the six outputs. The object
    // stands first in the list, so a search that did not check for racers would stop here.
    recomp::write_u32(rdram(), listed().back() + ob::behaviour_data, out_at + 0x100);
    recomp::write_s16(rdram(), out_at + 0x100, 1);
    racer(0.0f, 0.0f, 0.0f, 0, 100);
    racer(10.9f, -20.7f, 70000.5f, 1, -300);
    racer(1.0f, 1.0f, 1.0f, 1, 900);

    const auto query = [this](int16_t player) {
        // The filler shows which outputs were written: player 3 has no racer, so all six keep
        // 0x5555.
        for (uint32_t i = 0; i < 6; ++i) {
            recomp::write_s16(rdram(), out_at + 2 * i, 0x5555);
        }
        call(set_racer_position_and_angle, player, out_at, out_at + 2, out_at + 4, out_at + 6, out_at + 8, out_at + 10);
        std::vector<int32_t> out;
        for (uint32_t i = 0; i < 6; ++i) {
            out.push_back(s16(out_at + 2 * i));
        }
        return out;
    };
    // 70000 keeps its low 16 bits, as a halfword store of the truncated word does.
    EXPECT_EQ(query(1), (std::vector<int32_t>{10, -20, 70000 - 65536, -298, -299, -300}));
    EXPECT_EQ(query(3), (std::vector<int32_t>(6, 0x5555)));
}

TEST_F(ObjectServicesTest, MiscAssetsLoadedAtBootAreFoundById) {
    ObjectRom rom;
    rom.misc_asset(0, {1, 2, 3}).misc_asset(2, {9, 8, 7, 6, 5}).misc_asset(4, {0x42});
    start(rom);
    use_real_misc_assets();
    const uint32_t data = u32(misc_data);
    EXPECT_EQ(s32(misc_count), 5);
    // Each asset is padded to a word: the one at data + 4 has 3 bytes and takes 4, the next has 5
    // and takes 8, which puts asset 4 at data + 16. Ids with no asset and ids outside 0-4 give the
    // start of the data.
    const std::pair<int32_t, uint32_t> cases[] = {{0, data + 4}, {2, data + 8}, {4, data + 16},
                                                  {1, data},     {-1, data},    {5, data}};
    for (const auto& [id, address] : cases) {
        SCOPED_TRACE(id);
        EXPECT_EQ(call<uint32_t>(get_misc_asset, id), address);
    }
    EXPECT_EQ(u8(call<uint32_t>(get_misc_asset, 2) + 4), 5u);
    EXPECT_EQ(u8(call<uint32_t>(get_misc_asset, 4)), 0x42u);
}

} // namespace
