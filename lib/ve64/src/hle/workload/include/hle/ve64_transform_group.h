// A transform group: the id and interpolation settings the game gives a run of model or
// projection matrices through the extended matrix-group commands. Frame matching pairs
// transforms across frames by these ids and interpolates them as the settings say.
// Plain value, copied as a unit into the draw data.
#pragma once

#include <cstdint>

namespace VE64 {

struct TransformGroup {
    // Each setting: 0 off, 1 on, 2 decided automatically.
    struct Settings {
        uint8_t decompose = 1;
        uint8_t pos = 2;
        uint8_t rot = 2;
        uint8_t sca = 2;
        uint8_t skew = 2;
        uint8_t persp = 2;
        uint8_t vert = 0;
        uint8_t tc = 0;
        uint8_t tile = 2;
        uint8_t lookAt = 2;
        uint8_t order = 1; // 1: equal ids pair by call matching, not by order of appearance
        uint8_t aspect = 0;
        uint8_t edit = 0; // 1: later commands may edit the group by matrix address

        bool operator==(const Settings&) const = default;
    };

    // 0 never interpolates; NoGroup is matched automatically.
    static constexpr uint32_t NoGroup = 0xFFFFFFFFu;

    uint32_t id = NoGroup;
    Settings settings;

    bool operator==(const TransformGroup&) const = default;
};

} // namespace VE64
