// Light entries for the game tests: the light fields of a light object's
// LevelObjectEntry and the 24-byte light entries of an ObjectHeader, as the game data
// stores them, and LightColourTable images. Field offsets come from the game's
// record-layout header.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "test_support/game_rom.h"

namespace test_support {

struct LevelLightPlan {
    std::array<int16_t, 3> position{};
    uint8_t kind = 1, falloff = 0, type = 0, mask = 2;
    std::array<uint8_t, 4> colour{255, 255, 255, 255}; // red, green, blue, intensity
    int16_t radius = 100, half_height = 0, half_depth = 0;
    int16_t yaw = 0, pitch = 0, yaw_change = 0, pitch_change = 0;
    uint8_t table = 0xFF; // colour table number in the level header, 7 or more none
};
Bytes level_light_entry(const LevelLightPlan& plan);

struct HeaderLightPlan {
    uint8_t yaw = 0, pitch = 0; // 1/256 turn
    std::array<uint8_t, 4> colour{255, 255, 255, 255};
    uint16_t misc_table = 0xFFFF;
    uint8_t kind = 1, enabled = 1, type = 0, falloff = 0, mask = 2;
    std::array<int16_t, 3> offset{};
    uint16_t radius = 100, half_height = 0, half_depth = 0;
};
Bytes header_light_entry(const HeaderLightPlan& plan);

// A colour table: (red, green, blue, intensity, duration) per entry.
struct ColourKey {
    uint8_t red, green, blue, intensity;
    uint32_t duration;
};
Bytes light_colour_table(const std::vector<ColourKey>& keys);

} // namespace test_support
