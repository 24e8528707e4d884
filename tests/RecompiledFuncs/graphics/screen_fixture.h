// RDRAM for the background, screen-rectangle and transition tests: the view fixture's
// 320 x 240 screen and cameras, the game's memory pool, texture headers with a load
// list of their own, and the words of the commands those painters build.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/display_list.h"
#include "test_support/game_rom.h"
#include "view_fixture.h"

namespace screen_test {

using test_support::Command;

class ScreenTest : public view_test::ViewTest {
protected:
    static constexpr uint32_t textures = 0x804A0000; // 0x100 bytes per test texture
    static constexpr uint32_t load_lists = 0x804A8000;

    ScreenTest() { install_rom(test_support::GameRomBuilder{}); }

    void install_rom(const test_support::GameRomBuilder& rom) {
        rom.install();
        test_support::bring_up_assets(rdram(), ctx());
        // Frees take effect at once rather than frames later, so a test sees them.
        recomp::write_s32(rdram(), game::data::mempool_free_delay, 0);
    }

    // TextureHeader k of w x h pixels whose load list has `count` commands.
    uint32_t texture(uint32_t k, uint8_t w, uint8_t h, uint16_t count = 3) {
        namespace th = game::records::texture_header;
        const uint32_t at = textures + 0x100 * k;
        recomp::write_u8(rdram(), at + th::width, w);
        recomp::write_u8(rdram(), at + th::height, h);
        recomp::write_u16(rdram(), at + th::list_count, count);
        recomp::write_u32(rdram(), at + th::list, load_list(k));
        return at;
    }
    static uint32_t load_list(uint32_t k) { return load_lists + 0x100 * k; }
    // The display-list DMA of texture k's load list.
    static Command load(uint32_t k, uint32_t count = 3) {
        return {0x07000000 | count << 16 | count * 8, load_list(k) + 0x80000000u};
    }

    // Blocks allocated in the game's main pool (its slot chain from slot 0: 20-byte
    // slots, s16 flags at +8, 0 free, and the next slot at +12, -1 at the end).
    int32_t pool_used() const {
        const uint32_t slots = recomp::read_u32(rdram(), game::data::memory_pools + 8);
        int32_t allocated = 0;
        for (int32_t k = 0; k != -1; k = recomp::read_s16(rdram(), slots + 20 * static_cast<uint32_t>(k) + 12)) {
            allocated += recomp::read_s16(rdram(), slots + 20 * static_cast<uint32_t>(k) + 8) != 0 ? 1 : 0;
        }
        return allocated;
    }

    // The commands a painter appends, on a capture of their own.
    template <typename... Args> std::vector<Command> list_of(recomp_func_ptr func, Args... args) {
        test_support::DisplayListCapture other(rdram(), 0x804C0010, 0x804C0000);
        call(func, other.cursor(), args...);
        return other.commands();
    }
};

// Commands, with corners in the units each takes.
inline Command fill_rect(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2) {
    return {0xF6000000 | (x2 & 0x3FF) << 14 | (y2 & 0x3FF) << 2, (x1 & 0x3FF) << 14 | (y1 & 0x3FF) << 2};
}
inline Command tex_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const auto u = [](int32_t v) { return static_cast<uint32_t>(v) & 0xFFF; };
    return {0xE4000000 | u(x2) << 12 | u(y2), u(x1) << 12 | u(y1)};
}
inline Command texel_start(uint32_t s, uint32_t t) { return {0xB3000000, s << 16 | (t & 0xFFFF)}; }
inline Command texel_steps(int32_t ds, int32_t dt) {
    return {0xB2000000, static_cast<uint32_t>(ds) << 16 | (static_cast<uint32_t>(dt) & 0xFFFF)};
}
inline Command call_list(uint32_t list) { return {0x06000000, list}; }
inline Command prim_colour(uint32_t rgba) { return {0xFA000000, rgba}; }
constexpr Command pipe_sync{0xE7000000, 0};
constexpr Command one_texel_per_pixel{0xB2000000, 0x04000400};

inline std::vector<Command> concat(std::vector<Command> a, const std::vector<Command>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace screen_test
