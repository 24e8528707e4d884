// The controller, rumble-pak and controller-pak calls over a scripted host input
// table: status records and the presence bit pattern, pad reads with stick scaling,
// served ports, rumble motor results, the plug pattern and the pak calls that report
// no pak.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "recomp/rdram.h"
#include "test_support/rdram_fixture.h"
#include "zaduzudavov/controller.h"
#include "zaduzudavov/controller_shims.h"
#include "zaduzudavov/events.h"
#include "zaduzudavov/message_queues.h"
#include "zaduzudavov/setup.h"
#include "zaduzudavov/threads.h"

namespace {

// What the fake host reports for one port. A device of 0 means no controller and 1 means one is
// present; pak 0 is none, 1 is the kind the motor calls accept, and 2 stands for some other kind.
struct Port {
    int device = 0;
    int pak = 0;
    bool answers = false;
    uint16_t buttons = 0;
    float x = 0, y = 0;
};
// Shared by the callbacks and the test bodies: tests script the ports and read back the poll count
// and the motor switches in the order they were made. It is global because the callbacks capture
// nothing.
struct Host {
    Port ports[4];
    int polls = 0;
    std::vector<std::pair<int, bool>> rumble;
} host;

zaduzudavov::input::callbacks_t input_table() {
    zaduzudavov::input::callbacks_t t;
    t.poll_input = [] { ++host.polls; };
    t.get_input = [](int port, uint16_t* buttons, float* x, float* y) {
        const Port& p = host.ports[port];
        *buttons = p.buttons, *x = p.x, *y = p.y;
        // The buttons and sticks are filled in even when this is false, so only the return value
        // tells the caller that the port has no data.
        return p.answers;
    };
    t.set_rumble = [](int port, bool on) { host.rumble.emplace_back(port, on); };
    t.get_connected_device_info = [](int port) {
        return zaduzudavov::input::connected_device_info_t{host.ports[port].device, host.ports[port].pak};
    };
    return t;
}

// Replaces the whole callback set, with the input table as its only filled slot. An empty table
// therefore takes the host's input away, which the tests use for the cases without a device slot.
void install(const zaduzudavov::input::callbacks_t& table) {
    zaduzudavov::set_callbacks({}, {}, {}, table, {}, {}, {}, {});
}

constexpr uint32_t queue = 0x80200000;
constexpr uint32_t queue_buffer = 0x80200020;
constexpr uint32_t pattern = 0x80200043; // an odd address: the byte swizzle matters
constexpr uint32_t status = 0x80200100;
constexpr uint32_t pads = 0x80200200;
constexpr uint32_t handle = 0x80200300;

// Gives each test a fresh host script, reset controller and event state and an empty four-entry
// message queue. The accessors decode the records in console memory: a status record is 4 bytes,
// with a 16-bit type, then the status and error bytes, and a pad record is 6 bytes, so port 3's
// pad starts at pads + 18.
class ControllerShimTest : public test_support::RdramTest {
protected:
    ControllerShimTest() {
        zaduzudavov::set_main_thread();
        zaduzudavov::reset_events();
        zaduzudavov::reset_controllers();
        host = Host{};
        install(input_table());
        zaduzudavov::osCreateMesgQueue(rdram(), queue, queue_buffer, 4);
    }
    ~ControllerShimTest() override { install({}); }

    uint16_t type(int port) const { return recomp::read_u16(rdram(), status + 4 * port); }
    uint8_t stat(int port) const { return recomp::read_u8(rdram(), status + 4 * port + 2); }
    uint8_t error(int port) const { return recomp::read_u8(rdram(), status + 4 * port + 3); }
    uint32_t pad(int port) const { return pads + 6 * static_cast<uint32_t>(port); }
};

TEST_F(ControllerShimTest, InitReportsTheControllersPresent) {
    host.ports[0].device = 1;
    for (int port = 1; port < 4; ++port) {
        recomp::write_u16(rdram(), status + 4 * port, 0x1234); // left alone for absent ports
    }
    EXPECT_EQ(call<int32_t>(osContInit_recomp, queue, pattern, status), 0);
    EXPECT_EQ(recomp::read_u8(rdram(), pattern), 0x01);
    EXPECT_EQ(type(0), 5);
    EXPECT_EQ(stat(0), 0);
    EXPECT_EQ(error(0), 0);
    for (int port = 1; port < 4; ++port) {
        SCOPED_TRACE(port);
        // An absent port gets only its error byte written; the type seeded above must survive, so
        // the type is meaningful only where the error is 0.
        EXPECT_EQ(error(port), 8);
        EXPECT_EQ(type(port), 0x1234);
    }
    // A pak plugged into port 2's controller; the query refreshes the records.
    host.ports[2] = {1, 1};
    call(osContGetQuery_recomp, status);
    EXPECT_EQ(stat(2), 1);
    EXPECT_EQ(error(2), 0);
}

TEST_F(ControllerShimTest, ReadDataScalesSticksAndSkipsPortsWithoutData) {
    host.ports[0] = {1, 0, true, 0x8000, 1.0f, -0.5f};
    host.ports[1] = {1, 0, true, 0x0010, 0.25f, -1.0f};
    // Connected but not answering: the read must skip this port and leave the 0xBEEF seeded in its
    // pad record, although the controller itself is present.
    host.ports[3] = {1, 0, false};
    recomp::write_u16(rdram(), pad(3), 0xBEEF);
    call(osContInit_recomp, queue, pattern, status);
    // The completion message follows this registration and not the queue address passed to
    // osContStartReadData, which is deliberately a different one. Without the registration the
    // receive below would find nothing.
    zaduzudavov::osSetEventMesg(rdram(), zaduzudavov::os_event_si, queue, 77);
    EXPECT_EQ(call<int32_t>(osContStartReadData_recomp, 0x80300000), 0);
    EXPECT_EQ(host.polls, 1);
    EXPECT_EQ(zaduzudavov::osRecvMesg(rdram(), queue, 0, 0), 0) << "message on the serial-interface queue";

    call(osContGetReadData_recomp, pads);
    EXPECT_EQ(recomp::read_u16(rdram(), pad(0)), 0x8000);
    EXPECT_EQ(recomp::read_s8(rdram(), pad(0) + 2), 127);
    // Sticks scale by 127 and drop the fraction toward zero: -0.5 gives -63.5 and is stored as
    // -63, and 0.25 gives 31.75 and is stored as 31.
    EXPECT_EQ(recomp::read_s8(rdram(), pad(0) + 3), -63);
    EXPECT_EQ(recomp::read_s8(rdram(), pad(1) + 2), 31);
    EXPECT_EQ(recomp::read_s8(rdram(), pad(1) + 3), -127);
    EXPECT_EQ(recomp::read_u8(rdram(), pad(1) + 4), 0);
    EXPECT_EQ(recomp::read_u16(rdram(), pad(3)), 0xBEEF);

    // Two served ports: ports 2 and 3 are not touched.
    EXPECT_EQ(call<int32_t>(osContSetCh_recomp, 2), 0);
    // Port 3 would now deliver data, so its unchanged record can only come from the limit of two
    // served ports.
    host.ports[3].answers = true;
    call(osContGetReadData_recomp, pads);
    EXPECT_EQ(recomp::read_u16(rdram(), pad(3)), 0xBEEF);
    EXPECT_EQ(zaduzudavov::max_controllers(), 2);
    // A count above four is accepted but held to the four ports that exist.
    EXPECT_EQ(call<int32_t>(osContSetCh_recomp, 9), 0);
    EXPECT_EQ(zaduzudavov::max_controllers(), 4);
    EXPECT_EQ(call<int32_t>(osContReset_recomp, queue, status), 0);
}

TEST_F(ControllerShimTest, RumbleMotor) {
    host.ports[0] = {1, 1};
    EXPECT_EQ(call<int32_t>(osMotorStart_recomp, handle), 5) << "before osMotorInit";
    EXPECT_TRUE(host.rumble.empty());

    call(osContInit_recomp, queue, pattern, status);
    EXPECT_EQ(stat(0), 1);
    EXPECT_EQ(call<int32_t>(osMotorInit_recomp, queue, handle, 0), 0);
    EXPECT_EQ(recomp::read_u32(rdram(), handle + 4), queue);
    EXPECT_EQ(recomp::read_u8(rdram(), handle + 0x65), 0xFF);
    EXPECT_EQ(call<int32_t>(osMotorStart_recomp, handle), 0);
    EXPECT_EQ(call<int32_t>(osMotorStop_recomp, handle), 0);
    // A nonzero flag switches the motor on, which accounts for the third entry, {0, true}, in the
    // log below.
    EXPECT_EQ(call<int32_t>(__osMotorAccess_recomp, handle, 3), 0);
    EXPECT_EQ(host.rumble, (std::vector<std::pair<int, bool>>{{0, true}, {0, false}, {0, true}}));

    struct Case {
        const char* name;
        int device, pak;
        int32_t result;
    };
    // A missing controller is reported ahead of the pak, so the first case gives 4 even though its
    // port claims a pak of the right kind.
    for (const Case& c : {Case{"no controller", 0, 1, 4}, Case{"no pak", 1, 0, 1}, Case{"another pak", 1, 2, 11}}) {
        SCOPED_TRACE(c.name);
        host.ports[1] = {c.device, c.pak};
        EXPECT_EQ(call<int32_t>(osMotorInit_recomp, queue, handle, 1), c.result);
        // The same handle was armed for port 0 earlier, so a failed init must also disarm it;
        // otherwise this start would still run the old motor.
        EXPECT_EQ(call<int32_t>(osMotorStart_recomp, handle), 5);
    }
    install({});
    EXPECT_EQ(call<int32_t>(osMotorInit_recomp, queue, handle, 0), 4) << "no device slot";
}

// The plug pattern names the served ports whose controller reports a pak of any
// kind, so the game arms a rumble pak's motor; the file calls still find no pak.
TEST_F(ControllerShimTest, ControllerPakFilesAreAbsentButPluggedPaksShow) {
    // Seeded with ones so that the 0 read back proves the call wrote the pattern even with no port
    // served.
    recomp::write_u8(rdram(), pattern, 0xFF);
    EXPECT_EQ(call<int32_t>(osPfsIsPlug_recomp, queue, pattern), 0);
    EXPECT_EQ(recomp::read_u8(rdram(), pattern), 0) << "no port served before osContInit";
    host.ports[0] = {1, 1};
    host.ports[1] = {1, 0};
    host.ports[2] = {0, 1};
    host.ports[3] = {1, 2};
    // The presence pattern goes to a separate address, so the byte checked below comes from
    // osPfsIsPlug alone.
    call(osContInit_recomp, queue, status + 0x40, status);
    EXPECT_EQ(call<int32_t>(osPfsIsPlug_recomp, queue, pattern), 0);
    // Bits 0 and 3, or 1 + 8. Port 1 has no pak, and port 2 claims a pak but has no controller, so
    // neither counts; port 3 counts although its pak is not the rumble kind.
    EXPECT_EQ(recomp::read_u8(rdram(), pattern), 0x09);
    EXPECT_EQ(call<int32_t>(osContSetCh_recomp, 1), 0);
    call(osPfsIsPlug_recomp, queue, pattern);
    EXPECT_EQ(recomp::read_u8(rdram(), pattern), 0x01);
    install({});
    call(osPfsIsPlug_recomp, queue, pattern);
    EXPECT_EQ(recomp::read_u8(rdram(), pattern), 0) << "no device slot";
    // Nonzero seeds show that both counts are cleared even though the call reports failure.
    recomp::write_u32(rdram(), 0x80200400, 7);
    recomp::write_u32(rdram(), 0x80200404, 7);
    EXPECT_EQ(call<int32_t>(osPfsNumFiles_recomp, handle, 0x80200400, 0x80200404), 1);
    EXPECT_EQ(recomp::read_u32(rdram(), 0x80200400), 0u);
    EXPECT_EQ(recomp::read_u32(rdram(), 0x80200404), 0u);
    for (auto* routine : {osPfsInit_recomp, osPfsFindFile_recomp, __osContRamRead_recomp}) {
        EXPECT_EQ(call<int32_t>(routine, queue, handle, 0), 1);
    }
}

// Serial-interface calls whose records would run past the end of console memory
// write nothing and, where they have a result, report -1.
TEST_F(ControllerShimTest, RecordsReachingPastConsoleMemoryAreRefused) {
    // The last 16 bytes of console memory. Four status records fill exactly 16 bytes, so starting
    // 4 bytes later overruns by one record; four pad records need 24 bytes and overrun from here.
    constexpr uint32_t near_end = 0x80000000u + recomp::rdram_accessible_size - 16;
    host.ports[0] = {1, 1, true, 0x8000, 1.0f, 1.0f};
    // A valid init first, with a controller, a pak and data on port 0, so the ports are served and
    // the refusals below are down to the addresses.
    ASSERT_EQ(call<int32_t>(osContInit_recomp, queue, pattern, status), 0);
    const struct {
        const char* name;
        std::function<void()> call_it;
    } cases[] = {
        {"init status records", [&] { EXPECT_EQ(call<int32_t>(osContInit_recomp, queue, pattern, near_end + 4), -1); }},
        {"query status records", [&] { call(osContGetQuery_recomp, near_end + 4); }},
        {"pad records", [&] { call(osContGetReadData_recomp, near_end); }},
        {"rumble handle", [&] { EXPECT_EQ(call<int32_t>(osMotorInit_recomp, queue, near_end, 0), -1); }},
        {"rumble start", [&] { EXPECT_EQ(call<int32_t>(osMotorStart_recomp, near_end + 8), -1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        c.call_it();
        const std::string warning = testing::internal::GetCapturedStderr();
        EXPECT_NE(warning.find("leaves console memory"), std::string::npos) << warning;
        // Records that would still have fitted must stay unwritten too: a refused call may not
        // leave a partial result.
        for (uint32_t at = near_end; at < near_end + 16; at += 4) {
            EXPECT_EQ(recomp::read_u32(rdram(), at), 0u);
        }
    }
    EXPECT_TRUE(host.rumble.empty());
}

} // namespace
