/*
 * Answers controller, rumble and pak-detection calls from the host's input callbacks, which may be
 * null. A shared served-port count bounds the port loops: it is zero until osContInit raises it,
 * and osContSetCh can change it. The start calls post a completion message, after which the get
 * calls collect the data. Rumble state lives in a handle record in console memory, and osMotorInit
 * must succeed on it before the motor calls accept it.
 */
#include "zaduzudavov/controller.h"

#include <atomic>

#include "console_memory.h"
#include "zaduzudavov/events.h"
#include "zaduzudavov/setup.h"

namespace zaduzudavov {

namespace {

// Stays between 0 and max_controller_ports, because the writers store zero, the maximum or a
// capped count; the port loops rely on that when they index pads and shift bits.
std::atomic<int32_t> served_ports{0};

const input::callbacks_t& input_table() { return host_callbacks().input; }

// Words are kept in host order, so on a little-endian host the byte at console offset 0 sits at
// offset 3, and the XOR finds it.
void store_u8(uint8_t* rdram, uint32_t address, uint8_t value) { *detail::at(rdram, address ^ 3) = value; }

void fill_status(uint8_t* rdram, PTR status, uint8_t* bit_pattern) {
    const auto& table = input_table();
    for (int32_t port = 0; port < served_ports; ++port) {
        const PTR record = status + static_cast<uint32_t>(port) * cont_status_record::size;
        input::connected_device_info_t info{};
        if (table.get_connected_device_info != nullptr) {
            info = table.get_connected_device_info(port);
        }
        // An empty port gets only its error byte; the type and status fields keep what they held.
        if (table.get_connected_device_info == nullptr || info.connected_device != 1) {
            store_u8(rdram, record + cont_status_record::error, cont_no_response);
            continue;
        }
        detail::store_u16(rdram, record + cont_status_record::type, cont_type_normal);
        store_u8(rdram, record + cont_status_record::status, info.connected_pak != 0 ? 1 : 0);
        store_u8(rdram, record + cont_status_record::error, 0);
        // Null on a plain query, which wants the records but no pattern. The bits are only ORed
        // in, so the caller must start from zero.
        if (bit_pattern != nullptr) {
            *bit_pattern |= static_cast<uint8_t>(1u << port);
        }
    }
}

// Truncates toward zero into a signed byte; the input layer keeps axes in -1..1.
int8_t stick_byte(float axis) {
    const float scaled = axis * 127.0f;
    // Written as a negated comparison so that NaN lands here too, as converting it to an integer
    // is undefined. NaN becomes 0 and an axis of -2.0 (-254) becomes -128; 0.5 passes through as
    // 63.
    if (!(scaled > -128.0f)) {
        return scaled != scaled ? 0 : -128;
    }
    if (scaled > 127.0f) {
        return 127;
    }
    return static_cast<int8_t>(scaled);
}

int32_t motor_set(uint8_t* rdram, PTR handle, bool on) {
    // The flag is set only by a successful osMotorInit, so the port word below is not used from a
    // handle that failed to initialise.
    if ((detail::load_u32(rdram, handle + motor_handle_record::status) & motor_initialised) == 0) {
        return pfs_err_invalid;
    }
    if (const auto& table = input_table(); table.set_rumble != nullptr) {
        table.set_rumble(static_cast<int32_t>(detail::load_u32(rdram, handle + motor_handle_record::port)), on);
    }
    return 0;
}

} // namespace

int32_t max_controllers() { return served_ports; }

int32_t osContInit(uint8_t* rdram, PTR, uint8_t* bit_pattern, PTR status) {
    // Must come before fill_status, whose loop runs to this count and would otherwise skip every
    // port on the first call.
    served_ports = max_controller_ports;
    *bit_pattern = 0;
    fill_status(rdram, status, bit_pattern);
    return 0;
}

void osContGetQuery(uint8_t* rdram, PTR status) { fill_status(rdram, status, nullptr); }

int32_t osContStartQuery(uint8_t*, PTR) {
    send_si_message();
    return 0;
}

int32_t osContStartReadData(uint8_t*, PTR) {
    park_if_exiting();
    if (const auto& table = input_table(); table.poll_input != nullptr) {
        table.poll_input();
    }
    // Sent after the poll, so a thread woken by the message reads input that is already fresh.
    send_si_message();
    return 0;
}

void osContGetReadData(ContPads& pads) {
    const auto& table = input_table();
    for (int32_t port = 0; port < served_ports; ++port) {
        ContPad& pad = pads[static_cast<size_t>(port)];
        uint16_t buttons = 0;
        float x = 0.0f;
        float y = 0.0f;
        if (table.get_input != nullptr && table.get_input(port, &buttons, &x, &y)) {
            pad = {buttons, stick_byte(x), stick_byte(y), 0};
        } else {
            // Only the error is set; the other fields keep what the caller put there.
            pad.error = cont_no_response;
        }
    }
}

int32_t osContReset(uint8_t*, PTR, PTR) { return 0; }

int32_t osContSetCh(uint8_t*, uint8_t channels) {
    served_ports = channels < max_controller_ports ? channels : max_controller_ports;
    return 0;
}

uint8_t pak_plug_pattern() {
    const auto& table = input_table();
    uint8_t pattern = 0;
    if (table.get_connected_device_info == nullptr) {
        return pattern;
    }
    for (int32_t port = 0; port < served_ports; ++port) {
        const input::connected_device_info_t info = table.get_connected_device_info(port);
        // Counts any kind of pak, while osMotorInit accepts only kind 1, so a port shown here can
        // still fail to initialise.
        if (info.connected_device == 1 && info.connected_pak != 0) {
            pattern = static_cast<uint8_t>(pattern | 1u << port);
        }
    }
    return pattern;
}

int32_t osMotorInit(uint8_t* rdram, PTR mq, PTR handle, int32_t port) {
    // The record is written with a zero status before any check, so a failed init also disarms a
    // handle that worked earlier.
    detail::store_u32(rdram, handle + motor_handle_record::queue, mq);
    store_u8(rdram, handle + motor_handle_record::bank, 0xFF);
    detail::store_u32(rdram, handle + motor_handle_record::port, static_cast<uint32_t>(port));
    detail::store_u32(rdram, handle + motor_handle_record::status, 0);
    const auto& table = input_table();
    if (table.get_connected_device_info == nullptr) {
        return pfs_err_contrfail;
    }
    const input::connected_device_info_t info = table.get_connected_device_info(port);
    if (info.connected_device != 1) {
        return pfs_err_contrfail;
    }
    if (info.connected_pak == 0) {
        return pfs_err_nopack;
    }
    // Checked last, so each failure has its own code: no controller, no pak, then a pak of another
    // kind.
    if (info.connected_pak != 1) {
        return pfs_err_device;
    }
    detail::store_u32(rdram, handle + motor_handle_record::status, motor_initialised);
    return 0;
}

int32_t osMotorStart(uint8_t* rdram, PTR handle) { return motor_set(rdram, handle, true); }
int32_t osMotorStop(uint8_t* rdram, PTR handle) { return motor_set(rdram, handle, false); }
int32_t __osMotorAccess(uint8_t* rdram, PTR handle, int32_t flag) { return motor_set(rdram, handle, flag != 0); }

void measure_input_latency() {}

// Returns to the state before osContInit, in which queries and reads touch no ports.
void reset_controllers() { served_ports = 0; }

} // namespace zaduzudavov
