// The race-progress fixture: the object pools up, the route's read-only constants in
// the game image, and a straight course of gates along +z, all facing +z.
#pragma once

#include <cstdint>
#include <string>

#include "test_support/game_tables.h"
#include "test_support/object_builders.h"
#include "test_support/rom_data.h"

namespace test_support {

class RaceProgressTest : public ObjectTest {
protected:
    static constexpr double fraction_low = -0.5, fraction_high = 1.5, look_ahead = 10.0;
    static constexpr char duplicate_format[] = "order%d";

    RaceProgressTest() {
        start_with({ObjectHeaderBuilder()});
        // The route is real code under test: its rebuild runs, not the recorded fake.
        faking_wrapped_calls = false;
        game_test::write_trig_tables(rdram());
        recomp::write_f64(rdram(), game::data::ai_fraction_low, fraction_low);
        recomp::write_f64(rdram(), game::data::ai_fraction_high, fraction_high);
        recomp::write_f64(rdram(), game::data::homing_look_ahead, look_ahead);
        const std::string format = duplicate_format;
        RomData(rdram()).bytes(game::data::duplicate_order_format, Bytes(format.begin(), format.end() + 1));
    }

    // Gates 0 .. count - 1 at z = 100 x order, rebuilt into the route.
    void straight_course(int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            add_gate(0.0f, 0.0f, 100.0f * static_cast<float>(i), {.order = static_cast<uint8_t>(i)});
        }
        call(checkpoint_update_all);
    }
    uint32_t node(int32_t index) const {
        return u32(game::data::checkpoint_nodes) + game::records::checkpoint_node::size * static_cast<uint32_t>(index);
    }
};

} // namespace test_support
