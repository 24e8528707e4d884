#include "test_support/synthetic_cartridge.h"

#include <gtest/gtest.h>

#include "hle/ve64_vi.h"
#include "recompiled_funcs.h"
#include "zaduzudavov/events.h"

namespace {

// Where the boot copies the code section (and with it the initialised data) from.
constexpr uint32_t code_rom = 0x1000;
constexpr uint32_t code_ram = 0x80000400;

uint32_t word_at(const std::vector<uint8_t>& image, uint32_t address) {
    const size_t at = code_rom + (address - code_ram);
    return uint32_t{image.at(at)} << 24 | uint32_t{image.at(at + 1)} << 16 | uint32_t{image.at(at + 2)} << 8 |
           image.at(at + 3);
}

// The registers a mode record gives the screen, as the console OS sets them from it.
VE64::VI registers_of(const std::vector<uint8_t>& image, uint32_t record) {
    namespace vm = zaduzudavov::vi_mode_record;
    VE64::VI vi;
    vi.status = word_at(image, record + vm::control);
    vi.width = word_at(image, record + vm::width);
    vi.h_start = word_at(image, record + vm::hstart);
    vi.x_scale = word_at(image, record + vm::xscale);
    vi.origin = 0x100000 + word_at(image, record + vm::field0);
    vi.y_scale = word_at(image, record + vm::field0 + 4);
    vi.v_start = word_at(image, record + vm::field0 + 8);
    return vi;
}

// The picture reaches the window only when the mode the game applies shows its
// framebuffer: the scheduler's start-up entry of the console's mode table, and the
// game's own records that its low-resolution framebuffer mode copies.
TEST(SyntheticCartridge, EveryVideoModeTheGameAppliesShowsItsLowResolutionFramebuffer) {
    namespace d = game::data;
    constexpr uint32_t size = game::records::vi_mode::size;
    const std::vector<uint8_t> image = test_support::build_synthetic_cartridge().image;
    const struct {
        const char* name;
        uint32_t record;
    } modes[] = {
        {"NTSC table entry", d::vi_mode_table},
        {"PAL table entry", d::vi_mode_table + 14 * size},
        {"MPAL table entry", d::vi_mode_table + 28 * size},
        {"NTSC game mode", d::vi_game_modes},
        {"PAL game mode", d::vi_game_modes + size},
        {"MPAL game mode", d::vi_game_modes + 2 * size},
    };
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.name);
        const VE64::VI vi = registers_of(image, mode.record);
        EXPECT_TRUE(vi.visible());
        EXPECT_EQ(vi.fbSiz(), 2u); // 16-bit
        EXPECT_EQ(vi.fbAddress(), 0x100000u);
        EXPECT_EQ(vi.fbSize().x, 320u);
        EXPECT_EQ(vi.fbSize().y, 240u);
    }
}

} // namespace
