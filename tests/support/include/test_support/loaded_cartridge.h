// The synthetic cartridge as the game finds it after its start: the code section copied
// in as the runtime's start copies it (the initialised data), the asset sections read
// through the asset table, over the game-test harness's fakes.
#pragma once

#include <cstdint>
#include <vector>

#include "recomp/rom.h"
#include "recompiled_funcs.h"
#include "test_support/call_log.h"
#include "test_support/game_rom.h"
#include "test_support/synthetic_cartridge.h"

namespace test_support {

class LoadedCartridgeTest : public game_test::FakeCallsTest {
protected:
    LoadedCartridgeTest() {
        constexpr uint32_t cartridge_code = 0x10001000; // where the start copies the code from
        constexpr uint32_t entry_point_field = 8;       // of the cartridge header
        const std::vector<uint8_t> image = build_synthetic_cartridge().image;
        const uint32_t entry = (uint32_t{image[entry_point_field]} << 24) |
                               (uint32_t{image[entry_point_field + 1]} << 16) |
                               (uint32_t{image[entry_point_field + 2]} << 8) | image[entry_point_field + 3];
        recomp::set_rom_contents(std::vector<uint8_t>(image));
        // The code section up to the uninitialised data, which stays clear.
        recomp::do_rom_read(rdram(), entry, cartridge_code, game::data::game_bss_start - entry);
        bring_up_assets(rdram(), ctx());
    }
};

} // namespace test_support
