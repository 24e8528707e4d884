// The game's controller module over the controller calls and a scripted host input
// table: start-up, pressed and released edges, the no-controller flag, save requests
// carried out between reads, player-to-port maps and the stick clamp.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/rdram_fixture.h"
#include "zaduzudavov/controller.h"
#include "zaduzudavov/events.h"
#include "zaduzudavov/message_queues.h"
#include "zaduzudavov/setup.h"
#include "zaduzudavov/threads.h"

namespace controller_test {

namespace {

using namespace game::data;

constexpr uint16_t button_a = 0x8000;
constexpr uint16_t button_b = 0x4000;
constexpr uint32_t settings_address = 0x80250000;
// Where the menus keep the save-file addresses and the EEPROM settings word.
constexpr uint32_t save_files = game::data::menus::menu_save_files;
constexpr uint32_t eeprom_settings = game::data::menus::eeprom_settings;

// Scripted state of the four controller ports, read by the get_input callback when the module
// polls. Port 0 is plugged in by default and the stick's y axis is reported as 0 throughout. A
// test changes it before the frame that should see the change.
struct Host {
    bool present[4] = {true, false, false, false};
    uint16_t buttons[4] = {};
    float x[4] = {};
} host;

std::vector<std::string> calls;

// Prints the first n call arguments as upper-case hex without a prefix, separated by commas:
// 0x80250000 and 3 become "80250000,3". The 16-byte buffer has room for the comma, eight digits
// and the terminator.
std::string args(recomp_context* ctx, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, i ? ",%X" : "%X", recomp::arg<uint32_t>(ctx, static_cast<unsigned>(i)));
        out += text;
    }
    return out;
}

template <int N> void record(const char* name, recomp_context* ctx) {
    calls.push_back(std::string(name) + "(" + args(ctx, N) + ")");
}

// The save-memory and rumble routines input_update calls are wrapped at link time
// in this binary: they only record their calls.
#define PROBE(name, n)                                                                                                 \
    extern "C" void __wrap_##name(uint8_t*, recomp_context* ctx) { record<n>(#name, ctx); }
PROBE(read_eeprom_data, 2)
PROBE(write_eeprom_data, 2)
PROBE(read_save_file, 2)
PROBE(write_save_data, 2)
PROBE(erase_save_file, 2)
PROBE(read_eeprom_settings, 1)
PROBE(write_eeprom_settings, 1)
PROBE(rumble_update, 1)
#undef PROBE

class ControllerTest : public test_support::RdramTest {
protected:
    // The module's events, queues and controller state outlive a single test, so they are cleared
    // here along with the recorded calls. Without this a message or button left by one test could
    // show up as an edge or a finished read in the next.
    ControllerTest() {
        zaduzudavov::set_main_thread();
        zaduzudavov::reset_events();
        zaduzudavov::reset_controllers();
        zaduzudavov::dequeue_external_messages(rdram());
        host = Host{};
        calls.clear();
        zaduzudavov::input::callbacks_t table;
        table.get_input = [](int port, uint16_t* buttons, float* x, float* y) {
            *buttons = host.buttons[port], *x = host.x[port], *y = 0;
            return host.present[port];
        };
        table.get_connected_device_info = [](int port) {
            return zaduzudavov::input::connected_device_info_t{host.present[port] ? 1 : 0, 0};
        };
        zaduzudavov::set_callbacks({}, {}, {}, table, {}, {}, {}, {});
        recomp::write_u32(rdram(), game::data::flow::settings_ptr, settings_address);
        // The three save-file slots get separate buffers 0x100 bytes apart, 0x80260000, 0x80260100
        // and 0x80260200, so the recorded address shows which slot a read was sent to.
        for (uint32_t n = 0; n < 3; ++n) {
            recomp::write_u32(rdram(), save_files + 4 * n, 0x80260000 + 0x100 * n);
        }
    }
    ~ControllerTest() override {
        zaduzudavov::set_callbacks({}, {}, {}, {}, {}, {}, {}, {});
    }

    // One frame: the host state, then input_update; returns the pending request.
    uint32_t frame(uint16_t port0_buttons, uint32_t request = 0, int32_t frames = 1) {
        // Sets just port 0's buttons; what a test put into the other ports stays for this frame.
        // The returned word is 0 once the request has been carried out, and the request itself
        // when no finished read was waiting.
        host.buttons[0] = port0_buttons;
        return call<uint32_t>(input_update, request, frames);
    }
    // Takes the serial-interface message, as if the next read had not finished yet.
    void swallow_read() { zaduzudavov::osRecvMesg(rdram(), si_queue, 0, 0); }

    uint16_t held(int player) { return call<uint16_t>(input_held, player); }
    uint16_t pressed(int player) { return call<uint16_t>(input_pressed, player); }
    uint16_t released(int player) { return call<uint16_t>(input_released, player); }
};

TEST_F(ControllerTest, InitNeedsAControllerInPortZero) {
    EXPECT_EQ(call<int32_t>(input_init), 0);
    EXPECT_EQ(recomp::read_s32(rdram(), no_controller), 0);
    EXPECT_EQ(call<uint32_t>(si_mesg), si_queue);
    EXPECT_EQ(zaduzudavov::event_registration(zaduzudavov::os_event_si).mq, si_queue);
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(call<int32_t>(input_player_id, p), p);
    }

    host.present[0] = false;
    host.present[1] = true;
    EXPECT_EQ(call<int32_t>(input_init), -1);
    EXPECT_EQ(recomp::read_s32(rdram(), no_controller), 1);
    // Every button reads 0 while the sticks keep their values.
    host.x[1] = 0.5f;
    host.buttons[1] = button_a;
    frame(button_a);
    EXPECT_EQ(call<uint16_t>(input_held, 1), 0);
    EXPECT_EQ(call<uint16_t>(input_pressed, 1), 0);
    // Pads lie 6 bytes apart with the stick's x in byte 2, so this is port 1. Half deflection is
    // stored as 63 even though the no-controller flag blanks the buttons.
    EXPECT_EQ(recomp::read_s8(rdram(), pad_current + 6 + 2), 63);
}

TEST_F(ControllerTest, PressedHeldAndReleasedEdges) {
    ASSERT_EQ(call<int32_t>(input_init), 0);
    struct Step {
        uint16_t buttons, held, pressed, released;
    };
    // Pressed holds the bits that are down now and were up at the previous read, released the
    // reverse. Going from A to A|B presses B alone; going from A|B to B releases A and presses
    // nothing.
    const Step steps[] = {
        {button_a, button_a, button_a, 0},
        {button_a, button_a, 0, 0},
        {button_a | button_b, button_a | button_b, button_b, 0},
        {button_b, button_b, 0, button_a},
        {0, 0, 0, button_b},
    };
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(n++);
        frame(s.buttons);
        EXPECT_EQ(held(0), s.held);
        EXPECT_EQ(pressed(0), s.pressed);
        EXPECT_EQ(released(0), s.released);
    }
    // Without a new read the pads stay as they were, and so do their edges.
    frame(button_a);
    swallow_read();
    frame(0);
    EXPECT_EQ(held(0), button_a) << "the pad is not read again";
    EXPECT_EQ(pressed(0), button_a);
    EXPECT_EQ(released(0), 0);
}

TEST_F(ControllerTest, SaveRequestsRunBetweenReadsInOrder) {
    ASSERT_EQ(call<int32_t>(input_init), 0);
    struct Case {
        uint32_t request;
        std::vector<std::string> expected;
    };
    // The request word is a set of bits. In 0x107, bits 0 and 1 form the EEPROM mask 3, bit 2 asks
    // for a file read whose number is taken from bits 8-9, here 1, and bit 8 also asks for the
    // settings word. Writes and erases take their file number from bits 10-11, so 2u << 10 means
    // file 2.
    const Case cases[] = {
        {0x107, {"read_eeprom_data(80250000,3)", "read_save_file(1,80250000)", "read_eeprom_settings(801269E8)"}},
        {0x8, {"read_save_file(0,80260000)", "read_save_file(1,80260100)", "read_save_file(2,80260200)"}},
        {0x20 | 0x40 | (2u << 10), {"write_eeprom_data(80250000,2)", "write_save_data(2,80250000)"}},
        {0x80 | 0x200 | (1u << 10), {"erase_save_file(1,80250000)", "write_eeprom_settings(801269E8)"}},
        // The read's file number shares bits 8-9 with the settings-word requests.
        {0x3FF | (2u << 10),
         {"read_eeprom_data(80250000,3)", "read_save_file(0,80260000)", "read_save_file(1,80260100)",
          "read_save_file(2,80260200)", "read_save_file(3,80250000)", "write_eeprom_data(80250000,3)",
          "write_save_data(2,80250000)", "erase_save_file(2,80250000)", "read_eeprom_settings(801269E8)",
          "write_eeprom_settings(801269E8)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        calls.clear();
        EXPECT_EQ(frame(0, c.request, 3), 0u);
        std::vector<std::string> expected = c.expected;
        // The rumble update follows the save work and gets the frame count passed to input_update,
        // here 3. Comparing the whole list checks the order as well as the arguments.
        expected.push_back("rumble_update(3)");
        EXPECT_EQ(calls, expected);
    }
    // With a progress copy missing the read-all request reads only what has somewhere
    // to go.
    recomp::write_u32(rdram(), save_files + 4, 0);
    // With the second slot's address zero, files 0 and 2 are still read, so a missing buffer skips
    // its own file and does not end the loop.
    calls.clear();
    frame(0, 0x8);
    EXPECT_EQ(calls, (std::vector<std::string>{"read_save_file(0,80260000)", "read_save_file(2,80260200)",
                                               "rumble_update(1)"}));
    // While no new controller data has arrived nothing runs and the request stays.
    calls.clear();
    swallow_read();
    EXPECT_EQ(frame(0, 0x107), 0x107u);
    EXPECT_TRUE(calls.empty());
}

TEST_F(ControllerTest, PlayersAndPorts) {
    ASSERT_EQ(call<int32_t>(input_init), 0);
    const uint8_t joined[4] = {0, 1, 0, 1};
    const uint32_t joined_address = 0x80250300;
    for (uint32_t i = 0; i < 4; ++i) {
        recomp::write_u8(rdram(), joined_address + i, joined[i]);
    }
    call(charselect_assign_players, joined_address);
    // Players are numbered over the joined ports first, in port order, then over the others. With
    // ports 1 and 3 joined, players 0 and 1 get ports 1 and 3, and players 2 and 3 get the
    // leftover ports 0 and 2.
    const int expected[4] = {1, 3, 0, 2};
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(call<int32_t>(input_player_id, p), expected[p]) << p;
    }
    call(input_swap_id);
    EXPECT_EQ(call<int32_t>(input_player_id, 0), 3);
    EXPECT_EQ(call<int32_t>(input_player_id, 1), 1);
    call(input_assign_players);
    host.present[2] = true;
    host.buttons[2] = button_b;
    host.x[2] = 1.0f;
    frame(0);
    call(charselect_assign_players, joined_address); // player 2 is port 0, player 0 port 1
    // The map holds one byte per player. Overwriting player 0's entry with port 2 after the frame
    // shows that the getters look the port up at the time of the call, so no new read is needed to
    // see that port's buttons and stick.
    recomp::write_u8(rdram(), player_ports + 0, 2);
    EXPECT_EQ(held(0), button_b);
    EXPECT_EQ(pressed(0), button_b);
    EXPECT_EQ(call<int8_t>(input_clamp_stick_x, 0), 70);
}

TEST_F(ControllerTest, StickClamp) {
    // The first 8 units are a dead zone taken off the magnitude, and the rest is capped at 70: 9
    // gives 1, 78 gives 70 and 127 still gives 70. The value -128 is included because its
    // magnitude does not fit in a signed byte, yet it must give -70.
    const std::pair<int8_t, int8_t> cases[] = {{0, 0},    {7, 0},  {8, 0},  {9, 1},   {78, 70},   {79, 70},
                                               {127, 70}, {-7, 0}, {-8, 0}, {-9, -1}, {-79, -70}, {-128, -70}};
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(static_cast<int>(in));
        EXPECT_EQ(call<int8_t>(input_clamp_stick_mag, in), out);
    }
    // Player 1 is mapped to port 3, whose pad starts at 3 * 6 = 18. Bytes 2 and 3 of the pad are x
    // and y, so the two calls must follow the map and pick different bytes.
    recomp::write_u8(rdram(), player_ports + 1, 3);
    recomp::write_s8(rdram(), pad_current + 18 + 2, -9);
    recomp::write_s8(rdram(), pad_current + 18 + 3, 100);
    EXPECT_EQ(call<int8_t>(input_clamp_stick_x, 1), -1);
    EXPECT_EQ(call<int8_t>(input_clamp_stick_y, 1), 70);
}

} // namespace

} // namespace controller_test
