// The console's controller, rumble-pak and controller-pak calls, answered from the
// host's input table (zaduzudavov::input::callbacks_t, given through set_callbacks).
// Each of the four ports asks the host whether a controller is connected and what is
// plugged into it, reads its buttons and stick, and drives its rumble motor.
// Controller paks are not emulated: every pak call reports that none is present.
//
// Thread contract: these calls run on console threads (the baton holder); the input
// slots they call are the host's and take their own locks. A controller read posts
// the serial-interface message through the external-message queue.
#pragma once

#include <array>
#include <cstdint>

#include "zaduzudavov/threads.h"

namespace zaduzudavov {

constexpr int32_t max_controller_ports = 4;

// Controller status record, 4 bytes per port in console memory.
namespace cont_status_record {
constexpr uint32_t type = 0x00;   // u16: 5 standard controller, 0 another device
constexpr uint32_t status = 0x02; // byte: 1 a pak is plugged in
constexpr uint32_t error = 0x03;  // byte: 0 present, 8 no response
constexpr uint32_t size = 4;
} // namespace cont_status_record

// Controller pad record, 6 bytes per port in console memory.
namespace cont_pad_record {
constexpr uint32_t buttons = 0x00; // u16
constexpr uint32_t stick_x = 0x02; // s8
constexpr uint32_t stick_y = 0x03; // s8
constexpr uint32_t error = 0x04;   // byte
constexpr uint32_t size = 6;
} // namespace cont_pad_record

// The SDK's pak record as the rumble calls use it.
namespace motor_handle_record {
constexpr uint32_t status = 0x00; // u32, bit 0x08: motor initialised
constexpr uint32_t queue = 0x04;
constexpr uint32_t port = 0x08;
constexpr uint32_t bank = 0x65; // byte
} // namespace motor_handle_record

constexpr uint16_t cont_type_normal = 5;
constexpr uint8_t cont_no_response = 8;
constexpr uint32_t motor_initialised = 0x08;

// Results of the pak and rumble calls.
constexpr int32_t pfs_err_nopack = 1;
constexpr int32_t pfs_err_contrfail = 4;
constexpr int32_t pfs_err_invalid = 5;
constexpr int32_t pfs_err_device = 11;

// One pad as osContGetReadData reports it on the host.
struct ContPad {
    uint16_t buttons = 0;
    int8_t stick_x = 0;
    int8_t stick_y = 0;
    uint8_t error = 0;
};
using ContPads = std::array<ContPad, max_controller_ports>;

// Ports served: 0 until osContInit, then 4, lowered by osContSetCh.
int32_t max_controllers();

// Fills the status records of the served ports; *bit_pattern gets bit n for a
// controller in port n. Returns 0.
int32_t osContInit(uint8_t* rdram, PTR mq, uint8_t* bit_pattern, PTR status);
void osContGetQuery(uint8_t* rdram, PTR status);
// Post the serial-interface message (to the queue registered for the event, not mq).
int32_t osContStartQuery(uint8_t* rdram, PTR mq);
int32_t osContStartReadData(uint8_t* rdram, PTR mq);
// The served ports' pads; a port without controller data gets error 8.
void osContGetReadData(ContPads& pads);
int32_t osContReset(uint8_t* rdram, PTR mq, PTR status);
int32_t osContSetCh(uint8_t* rdram, uint8_t channels);

// Bit n for each served port whose device is a controller with a pak plugged in
// (the pak's file system is still reported absent: only the motor answers).
uint8_t pak_plug_pattern();

int32_t osMotorInit(uint8_t* rdram, PTR mq, PTR handle, int32_t port);
int32_t osMotorStart(uint8_t* rdram, PTR handle);
int32_t osMotorStop(uint8_t* rdram, PTR handle);
int32_t __osMotorAccess(uint8_t* rdram, PTR handle, int32_t flag);

// Input latency is not measured on this platform.
void measure_input_latency();

// Puts max_controllers back to 0 (test fixtures).
void reset_controllers();

} // namespace zaduzudavov
