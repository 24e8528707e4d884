// The rumble driver on a scripted controller pak, the start-up probe, and the whole
// path from an effect to the host's rumble through the controller read.
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/flow_fixture.h"
#include "test_support/pak_fake.h"
#include "zaduzudavov/controller.h"
#include "zaduzudavov/events.h"
#include "zaduzudavov/message_queues.h"
#include "zaduzudavov/setup.h"
#include "zaduzudavov/threads.h"

namespace {

using Call = test_support::PakFake::Call;
namespace f = game::data::flow;
namespace rs = game::records::rumble_state;

// Indexes into the effects table that the fixture fills. They stand for a level above HIGH, none
// at all, one between LOW and HIGH, and a high one that lasts longer than the driver allows.
constexpr int32_t strong = 1, zero = 2, middle = 3, long_strong = 4;

// Runs the driver against scripted pak and motor calls. Tests set an effect, step the driver with
// update(), and then check the state words in emulated memory and the fake's call log.
class RumbleTest : public flow_test::FlowTest {
protected:
    RumbleTest() {
        tables({{0, 5, 0x10}}, {0});
        // K = 1, LOW = 10, HIGH = 1000: strength 40 drives at 1600, 10 at 100.
        recomp::write_f64(rdram(), f::rumble_scale, 1.0);
        recomp::write_f64(rdram(), f::rumble_low, 10.0);
        recomp::write_f64(rdram(), f::rumble_high, 1000.0);
        // The level is the strength squared times K. At 1600 the motor stays on, as that is above
        // HIGH; at 100 it pulses.
        effect(strong, 40, 100);
        effect(zero, 0, 50);
        effect(middle, 10, 1000);
        effect(long_strong, 40, 700);
        recomp::write_s32(rdram(), f::rumble_enabled, 1);
        // Each player gets the port of the same number, so the tests can use one number for both.
        for (uint8_t player = 0; player < 4; ++player) {
            recomp::write_u8(rdram(), game::data::player_ports + player, player);
        }
        call(init_controller_paks);
    }
    void effect(int32_t number, int16_t strength, int16_t duration) {
        // An entry is four bytes, the strength and then the duration, so effect 3 lies 12 bytes
        // into the table.
        const uint32_t at = misc(f::rumble_effects_asset) + 4 * static_cast<uint32_t>(number);
        recomp::write_s16(rdram(), at, strength);
        recomp::write_s16(rdram(), at + 2, duration);
    }
    // Port 0 holds a working rumble pak, idle.
    void working_pak() {
        fake_.plug_pattern = 1;
        fake_.set_default(Call::MotorInit, 0);
        // Sets the masks directly instead of probing. The active mask and stop frames must be
        // cleared, because start-up leaves them at 15 and 1 and the first update would go to the
        // stop pass.
        recomp::write_u8(rdram(), f::rumble_pak_mask, 1);
        recomp::write_u8(rdram(), f::rumble_active_mask, 0);
        recomp::write_s32(rdram(), f::rumble_stop_frames, 0);
        // Drops the calls made during start-up, so the tests count only their own.
        fake_.calls.clear();
    }
    // Each port has a state of 10 bytes made of 16-bit fields; field is the byte offset within it.
    int16_t state(uint32_t port, uint32_t field) const {
        return recomp::read_s16(rdram(), f::rumble_states + 10 * port + field);
    }
    void update(int32_t rate = 1) { call(rumble_update, rate); }
    bool motor_on() const { return (u8(f::rumble_motor_mask) & 1) != 0; }

    test_support::PakFake fake_;
};

TEST_F(RumbleTest, StartUpArmsThePortsThePatternNames) {
    EXPECT_EQ(u8(f::rumble_pak_mask), 0) << "nothing plugged";
    EXPECT_EQ(u8(f::cpak_mask), 0);
    EXPECT_EQ(u8(f::rumble_active_mask), 15);
    EXPECT_EQ(u8(f::rumble_motor_mask), 15);
    EXPECT_EQ(recomp::read_s32(rdram(), f::rumble_stop_frames), 1);
    EXPECT_EQ(state(3, rs::effect), -1);
    EXPECT_EQ(fake_.count(Call::PfsInit), 0u);

    struct Case {
        const char* name;
        std::vector<int32_t> pfs;
        int32_t motor;
        uint8_t rumble, cpak;
    };
    // Pattern 0x4 plugs port 2 only, which is also the bit expected in the masks. Result 10 leads
    // on to the motor, which must start up well for the port to count. Result 2 is followed by a
    // second try, and 0 on that one means a controller pak.
    const Case cases[] = {
        {"rumble pak", {10}, 0, 0x4, 0},
        {"rumble pak whose motor fails", {10}, 4, 0, 0},
        {"new controller pak", {2, 0}, 0, 0, 0x4},
        {"no pak", {1}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_.plug_pattern = 0x4;
        fake_.script(Call::PfsInit, c.pfs);
        fake_.set_default(Call::MotorInit, c.motor);
        fake_.calls.clear();
        call(init_controller_paks);
        EXPECT_EQ(u8(f::rumble_pak_mask), c.rumble);
        EXPECT_EQ(u8(f::cpak_mask), c.cpak);
        // One call for each scripted result: a second try follows only the result 2.
        EXPECT_EQ(fake_.count(Call::PfsInit, 2), c.pfs.size());
        EXPECT_EQ(fake_.count(Call::PfsInit), c.pfs.size()) << "only plugged ports";
    }
}

TEST_F(RumbleTest, OutOfRangeAndZeroStrengthEffects) {
    working_pak();
    // Effect 19 lies outside the table, and players -1 and 4 outside 0 to 3. None of these calls
    // may touch the state of port 0.
    for (const auto& [player, number] : {std::pair{0, 19}, std::pair{-1, strong}, std::pair{4, strong}}) {
        SCOPED_TRACE(player * 100 + number);
        call(rumble_set, player, number);
        EXPECT_EQ(u8(f::rumble_active_mask), 0);
        EXPECT_EQ(state(0, rs::effect), -1);
    }
    // A strength of zero records the effect number but starts nothing. That is why the second call
    // counts as a repeat and sets the time to 50, still without making the port active.
    call(rumble_set, 0, zero);
    EXPECT_EQ(state(0, rs::effect), zero);
    EXPECT_EQ(state(0, rs::remaining), -1) << "nothing started";
    EXPECT_EQ(u8(f::rumble_active_mask), 0);
    call(rumble_set, 0, zero);
    EXPECT_EQ(state(0, rs::remaining), 50) << "a repeat sets the time only";
    EXPECT_EQ(u8(f::rumble_active_mask), 0);

    // A repeat of a running effect keeps its level and pulse phase.
    call(rumble_set, 0, middle);
    update();
    const int16_t accumulator = state(0, rs::accumulator);
    // The accumulator starts at the level, 100, and an update adds the level plus 4: 100 + 104 =
    // 204.
    EXPECT_EQ(accumulator, 204);
    call(rumble_set, 0, middle);
    EXPECT_EQ(state(0, rs::remaining), 1000);
    EXPECT_EQ(state(0, rs::accumulator), accumulator);
    EXPECT_EQ(state(0, rs::level), 100);
    EXPECT_EQ(call<int32_t>(rumble_exists, 0), 1);
    EXPECT_EQ(call<int32_t>(rumble_exists, 1), 0);
    EXPECT_EQ(call<int32_t>(rumble_exists, 7), 0);

    // A faded effect: the factor is held to 0-1.
    call(rumble_set_fade, 0, strong, std::bit_cast<uint32_t>(0.5f));
    // The factor applies to the strength before it is squared: 40 * 0.5 = 20, and 20 * 20 = 400,
    // not half of 1600.
    EXPECT_EQ(state(0, rs::level), 400);
    call(rumble_stop, 0);
    call(rumble_set_fade, 0, middle, std::bit_cast<uint32_t>(3.0f));
    // A factor of 3 is held to 1, so the level is 10 * 10 = 100 and not 900.
    EXPECT_EQ(state(0, rs::level), 100);
}

TEST_F(RumbleTest, ALongShakeIsCutAndRests) {
    working_pak();
    call(rumble_set, 0, long_strong);
    // The effect lasts 700, but the driver lets a shake run for 600 updates only. Update 601 cuts
    // it with time left and sets elapsed to -300, the rest that must pass before the motor may run
    // again.
    for (int n = 1; n <= 600; ++n) {
        update();
        ASSERT_TRUE(motor_on()) << n;
    }
    EXPECT_EQ(fake_.count(Call::MotorStart), 1u) << "switched once";
    update();
    EXPECT_EQ(state(0, rs::elapsed), -300);
    EXPECT_EQ(state(0, rs::effect), -1);
    EXPECT_EQ(u8(f::rumble_active_mask) & 1, 0);
    EXPECT_EQ(fake_.count(Call::MotorStop), 1u);

    // The next effect counts its rest down before it drives the motor; a repeat in
    // the meantime starts the rest again.
    call(rumble_set, 0, middle);
    // One update uses up part of the rest, so the -300 checked after the repeat shows a restart
    // and not an untouched value.
    update();
    call(rumble_set, 0, middle);
    EXPECT_EQ(state(0, rs::elapsed), -300);
    fake_.calls.clear();
    int first_drive = 0;
    // A changed accumulator shows that the driver got past the rest. From -300, counting up by
    // one, this happens at update 300. The bound ends the loop if it never does, and first_drive
    // then stays 0 and fails the check.
    for (int n = 1; n <= 310 && first_drive == 0; ++n) {
        const int16_t accumulator = state(0, rs::accumulator);
        update();
        first_drive = state(0, rs::accumulator) != accumulator ? n : 0;
    }
    EXPECT_EQ(first_drive, 300);
}

TEST_F(RumbleTest, AMiddleLevelPulses) {
    working_pak();
    call(rumble_set, 0, middle); // level 100, accumulator 100
    std::vector<bool> on;
    for (int n = 0; n < 10; ++n) {
        update();
        on.push_back(motor_on());
    }
    // 100 -> 204 -> 308 -> 52 (on) -> 156 -> 260 -> 4 (on) -> 108 -> 212 -> 316 -> 60 (on)
    EXPECT_EQ(on, (std::vector<bool>{false, false, true, false, false, true, false, false, false, true}));
    // The motor starts at updates 3, 6 and 10 and stops at 4 and 7. The run ends while it is on,
    // so there is one stop fewer.
    EXPECT_EQ(fake_.count(Call::MotorStart), 3u);
    EXPECT_EQ(fake_.count(Call::MotorStop), 2u);

    // Disabled, the driver stands still.
    call(rumble_enable, 0);
    const int16_t remaining = state(0, rs::remaining);
    fake_.calls.clear();
    update(3);
    EXPECT_EQ(state(0, rs::remaining), remaining);
    EXPECT_TRUE(fake_.calls.empty());
}

TEST_F(RumbleTest, AFailedSwitchDropsThePakUntilTheReprobe) {
    working_pak();
    // Only the first start fails. The driver then takes the port out of the pak mask at once, and
    // no effect is reported for it.
    fake_.script(Call::MotorStart, {1});
    call(rumble_set, 0, strong);
    update();
    EXPECT_EQ(u8(f::rumble_pak_mask), 0);
    EXPECT_EQ(call<int32_t>(rumble_exists, 0), 0);
    fake_.calls.clear();
    // The probe timer runs while the effect is active: above 120 ticks the pak is found.
    for (int n = 0; n < 121 && u8(f::rumble_pak_mask) == 0; ++n) {
        update();
    }
    // The pak comes back because port 0 is still plugged and MotorInit succeeds. It must be found
    // with a single probe, not one in each update.
    EXPECT_EQ(u8(f::rumble_pak_mask), 1);
    EXPECT_EQ(fake_.count(Call::MotorInit, 0), 1u);
}

TEST_F(RumbleTest, DisarmingStopsEveryMotorForThreeFrames) {
    working_pak();
    call(rumble_set, 0, strong);
    update();
    ASSERT_TRUE(motor_on());
    fake_.calls.clear();
    call(rumble_init, 0);
    // Disarming sets three stop frames, and each update uses one to stop the motor of the plugged
    // port.
    for (int n = 0; n < 3; ++n) {
        update();
    }
    EXPECT_EQ(recomp::read_s32(rdram(), f::rumble_stop_frames), 0);
    EXPECT_EQ(fake_.count(Call::MotorStop, 0), 3u);
    EXPECT_EQ(fake_.count(Call::MotorStop), 3u) << "only plugged ports";
    EXPECT_EQ(state(0, rs::effect), -1);
    call(rumble_set, 0, strong);
    EXPECT_EQ(state(0, rs::remaining), -1) << "disarmed: nothing starts";
    call(rumble_init, 1);
    // 121 is already above the 120 ticks the probe waits for, so arming makes the next update
    // probe instead of waiting. The end-to-end test below depends on this.
    EXPECT_EQ(recomp::read_s32(rdram(), f::rumble_probe_timer), 121);
    EXPECT_EQ(u8(f::rumble_active_mask), 15);
}

// From an effect to the host's rumble on the real shims, through the controller
// read, with a host that reports a controller with a rumble pak on port 0.
struct HostRumble {
    // Port and state of each switch, in the order the host received them. The object is global
    // because the callbacks below are lambdas that capture nothing.
    std::vector<std::pair<int, bool>> switches;
} host;

// Uses the real shims in place of the fake. Only the host is replaced, so an effect passes through
// the driver, the motor calls and the controller code before it is recorded.
class RumbleEndToEnd : public flow_test::FlowTest {
protected:
    RumbleEndToEnd() {
        // Threads, events, controllers and queued messages are state of the process, so they are
        // reset here to keep one test from seeing what another left.
        zaduzudavov::set_main_thread();
        zaduzudavov::reset_events();
        zaduzudavov::reset_controllers();
        zaduzudavov::dequeue_external_messages(rdram());
        host = HostRumble{};
        zaduzudavov::input::callbacks_t table;
        table.get_input = [](int port, uint16_t* buttons, float* x, float* y) {
            *buttons = 0, *x = 0, *y = 0;
            return port == 0;
        };
        table.get_connected_device_info = [](int port) {
            return zaduzudavov::input::connected_device_info_t{port == 0 ? 1 : 0, port == 0 ? 1 : 0};
        };
        table.set_rumble = [](int port, bool on) { host.switches.emplace_back(port, on); };
        zaduzudavov::set_callbacks({}, {}, {}, table, {}, {}, {}, {});
        tables({{0, 5, 0x10}}, {0});
        recomp::write_f64(rdram(), f::rumble_scale, 1.0);
        recomp::write_f64(rdram(), f::rumble_low, 10.0);
        recomp::write_f64(rdram(), f::rumble_high, 1000.0);
        const uint32_t effect = misc(f::rumble_effects_asset);
        // Effect 0 is the only one filled in. Its level is 40 * 40 = 1600, above HIGH, so the
        // motor stays on until it is stopped and does not pulse.
        recomp::write_s16(rdram(), effect, 40);
        recomp::write_s16(rdram(), effect + 2, 1000);
    }
    // Removes the test's callbacks again, so later tests do not report to this host.
    ~RumbleEndToEnd() override { zaduzudavov::set_callbacks({}, {}, {}, {}, {}, {}, {}, {}); }
    void frame() { call(input_update, 0, 1); }
    // Only the latest switch counts; before the first one the motor is taken as off.
    bool rumbling() const { return !host.switches.empty() && host.switches.back().second; }
};

TEST_F(RumbleEndToEnd, AnEffectReachesTheHostAfterTheReprobe) {
    // The controllers must be initialised before the start-up probe asks the ports for paks.
    ASSERT_EQ(call<int32_t>(input_init), 0);
    call(init_controller_paks);
    EXPECT_EQ(recomp::read_u8(rdram(), f::rumble_pak_mask), 0) << "the file system says no pak";
    call(rumble_enable, 1);
    frame(); // the start-up stop pass
    EXPECT_FALSE(rumbling());
    // Arming sets the probe timer past its limit, so the next frame looks for the pak again, this
    // time by way of the motor and not the file system.
    call(rumble_init, 1);
    call(rumble_set, 0, 0);
    frame();
    EXPECT_TRUE(rumbling()) << "the re-probe armed port 0 and the motor started ";
    call(rumble_kill);
    int frames = 0;
    // The stop reaches the host through later frames, so the loop runs until it shows. The limit
    // of 10 keeps a motor that never stops from hanging the test.
    while (rumbling() && frames < 10) {
        frame();
        ++frames;
    }
    EXPECT_LE(frames, 3);
    EXPECT_FALSE(rumbling());
}

} // namespace
