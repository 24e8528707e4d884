// A scripted stand-in for the console SDK's controller-pak and motor calls that the
// game flow makes through its slots (game::external::os_pfs_is_plug, os_pfs_init,
// os_motor_init, os_motor_start, os_motor_stop), installed for the fake's life: the
// plug pattern, and for each call a queue of results taken one per call, then its
// default. Every call is recorded with its port (for the motor switches, the port
// whose pak record they name). One fake at a time; the pak files of a controller pak
// are for a later extension.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "recomp.h"

namespace test_support {

class PakFake {
public:
    enum class Call : uint8_t { IsPlug, PfsInit, MotorInit, MotorStart, MotorStop };
    static constexpr size_t call_kinds = 5;
    struct Record {
        Call call;
        int32_t port;
        bool operator==(const Record&) const = default;
    };

    // Defaults: no port plugged; the file system answers 1 (no pak); the motor init
    // 4 (no controller); the switches 0.
    PakFake();
    ~PakFake();
    PakFake(const PakFake&) = delete;
    PakFake& operator=(const PakFake&) = delete;

    uint8_t plug_pattern = 0;
    // The results of the next calls of a kind, in order.
    void script(Call call, std::vector<int32_t> results);
    void set_default(Call call, int32_t result);

    // Calls of a kind, on one port or (port -1) any.
    size_t count(Call call, int32_t port = -1) const;
    std::vector<Record> calls;

    // Internal: the answer to one call.
    int32_t answer(Call call, int32_t port);

private:
    std::array<std::deque<int32_t>, call_kinds> scripted_;
    std::array<int32_t, call_kinds> defaults_{};
    std::array<recomp_func_ptr, call_kinds> saved_{};
};

} // namespace test_support
