// A controller-pak test over the fake SDK: level tables and a Settings record, the
// main pool, the test character table, an empty serial queue, an NTSC console in
// English (this game's code "NQME") and the file names of the game image.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/flow_fixture.h"
#include "test_support/pak_fake.h"

namespace flow_test {

class PakTest : public FlowTest {
protected:
    static constexpr uint32_t queue_at = 0x80250000;
    static constexpr uint32_t scratch_at = 0x80260000;
    // The names the game image gives its files.
    static constexpr std::string_view save_name = "QUILLMOOR", time_name = "QM TIMES", ghost_name = "QM GHOSTS";
    static constexpr std::string_view ghost_extension = "G";

    // Without `pool` every working block is refused.
    explicit PakTest(bool pool = true) {
        tables({{0, 5, 0x10}, {0, 0, 0x10}, {0, 0, 0x30}}, {0});
        if (pool) {
            call(mempool_init_main);
        }
        test_support::PakFake::install_charset(rdram());
        test_support::PakFake::place_queue(rdram(), queue_at);
        recomp::write_s32(rdram(), game::data::tv_type, 1);
        for (const uint32_t at : {0x800E7C00u, 0x800E7C10u, 0x800E7BC0u, 0x800E7BD0u}) {
            text(at, save_name);
        }
        for (const uint32_t at : {0x800E7C20u, 0x800E7C30u, 0x800E7BE0u, 0x800E7BF0u}) {
            text(at, time_name);
        }
        for (const uint32_t at :
             {0x800E7CCCu, 0x800E7CF8u, 0x800E7D0Cu, 0x800E7D20u, 0x800E7D34u, 0x800E7D48u, 0x800E7D5Cu}) {
            text(at, ghost_name);
        }
        for (const uint32_t at :
             {0x800E7CDCu, 0x800E7D08u, 0x800E7D1Cu, 0x800E7D30u, 0x800E7D44u, 0x800E7D58u, 0x800E7D6Cu}) {
            text(at, ghost_extension);
        }
    }

    // A 0-terminated string at `at`.
    void text(uint32_t at, std::string_view s) {
        for (size_t i = 0; i < s.size(); ++i) {
            recomp::write_u8(rdram(), at + static_cast<uint32_t>(i), static_cast<uint8_t>(s[i]));
        }
        recomp::write_u8(rdram(), at + static_cast<uint32_t>(s.size()), 0);
    }
    std::string read_text(uint32_t at) const {
        std::string s;
        for (uint8_t c = recomp::read_u8(rdram(), at); c != 0; c = recomp::read_u8(rdram(), at + uint32_t(s.size()))) {
            s.push_back(static_cast<char>(c));
        }
        return s;
    }
    void bytes_at(uint32_t at, const std::vector<uint8_t>& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            recomp::write_u8(rdram(), at + static_cast<uint32_t>(i), bytes[i]);
        }
    }
    // Port `port` holds a controller pak with `free` bytes free.
    test_support::PakFake::Pak& pak(int32_t port, int32_t free = 0x7000) {
        auto& p = fake_.paks[static_cast<size_t>(port)];
        p.present = true;
        p.free_bytes = free;
        return p;
    }
    static int32_t with_port(int32_t status, int32_t port) {
        return static_cast<int32_t>(static_cast<uint32_t>(status) | static_cast<uint32_t>(port) << 30);
    }

    test_support::PakFake fake_;
};

} // namespace flow_test
