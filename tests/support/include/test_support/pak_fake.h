// A scripted stand-in for the console SDK's controller-pak, motor and controller-read
// calls that the game flow makes through its slots (game::external::os_pfs_*,
// os_motor_*, os_cont_start_read_data, os_recv_mesg), installed for the fake's life.
//
// Each call takes the next scripted result of its kind, which is the answer and
// changes nothing. Without one, a port that holds a controller pak (paks[port].present)
// answers from its files and free space as the SDK would; any other port answers with
// the kind's default. Every call is recorded with its port (for the calls on a pak
// record, the port whose record they name) and, for allocations, reads and writes, the
// byte count. The message receive takes one message off the queue's valid count. One
// fake at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "recomp.h"

namespace test_support {

class PakFake {
public:
    enum class Call : uint8_t {
        IsPlug,
        PfsInit,
        MotorInit,
        MotorStart,
        MotorStop,
        FreeBlocks,
        NumFiles,
        FindFile,
        FileState,
        AllocateFile,
        ReadWriteFile,
        DeleteFile,
        Checker,
        ContStartRead,
        RecvMesg,
    };
    static constexpr size_t call_kinds = 15;
    struct Record {
        Call call;
        int32_t port;
        int32_t bytes = 0;    // allocations, reads and writes
        bool writing = false; // a write of a file
        bool operator==(const Record&) const = default;
    };

    static constexpr uint16_t company = 0x374B;       // "7K"
    static constexpr uint32_t ntsc_game = 0x4E514D45; // "NQME"
    struct File {
        uint16_t company_code = company;
        uint32_t game_code = ntsc_game;
        std::array<uint8_t, 16> name{}; // pak character codes
        std::array<uint8_t, 4> extension{};
        std::vector<uint8_t> bytes;
    };
    struct Pak {
        bool present = false;
        std::array<std::optional<File>, 16> files;
        int32_t free_bytes = 0;
    };

    // Defaults: no port plugged; the file system answers 1 (no pak); the motor init
    // 4 (no controller); the switches, the checker, the read start and the receive 0.
    PakFake();
    ~PakFake();
    PakFake(const PakFake&) = delete;
    PakFake& operator=(const PakFake&) = delete;

    uint8_t plug_pattern = 0;
    std::array<Pak, 4> paks;
    // The results of the next calls of a kind, in order.
    void script(Call call, std::vector<int32_t> results);
    void set_default(Call call, int32_t result);
    // Forgets the recorded calls and the results not taken yet.
    void clear();

    // Calls of a kind, on one port or (port -1) any.
    size_t count(Call call, int32_t port = -1) const;
    std::vector<Record> calls;

    // The test character table: code 0 none, 15 space, 16-25 digits, 26-51 A-Z, the
    // rest punctuation; written to the game's table by install_charset.
    static const std::array<uint8_t, 66>& charset();
    static void install_charset(uint8_t* rdram);
    // Text in pak codes through that table, padded with 0 to N codes.
    template <size_t N> static std::array<uint8_t, N> codes(std::string_view text) {
        std::array<uint8_t, N> out{};
        for (size_t i = 0; i < text.size() && i < N; ++i) {
            out[i] = code_of(text[i]);
        }
        return out;
    }
    static uint8_t code_of(char c);
    // A file of this game named `name`.`extension` in entry `entry` of the port's pak.
    File& add_file(int32_t port, size_t entry, std::string_view name, std::string_view extension,
                   std::vector<uint8_t> bytes);
    // Points the game's serial queue at `at`, with `pending` messages in it.
    static void place_queue(uint8_t* rdram, uint32_t at, int32_t pending = 0);

    // Internal: the answer to one call; `model` answers for a present pak.
    template <typename Model> int32_t answer(Call call, int32_t port, int32_t bytes, Model model) {
        calls.push_back({call, port, bytes});
        if (const std::optional<int32_t> r = scripted(call)) {
            return *r;
        }
        if (port >= 0 && port < 4 && paks[static_cast<size_t>(port)].present) {
            return model(paks[static_cast<size_t>(port)]);
        }
        return defaults_[static_cast<size_t>(call)];
    }
    int32_t answer(Call call, int32_t port);

private:
    std::optional<int32_t> scripted(Call call);
    std::array<std::deque<int32_t>, call_kinds> scripted_;
    std::array<int32_t, call_kinds> defaults_{};
    std::array<recomp_func_ptr, call_kinds> saved_{};
};

} // namespace test_support
