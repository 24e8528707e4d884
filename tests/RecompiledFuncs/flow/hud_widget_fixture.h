// The HUD widgets over a built one-player set: the element renderer recorded by element
// (index in the set, asset, frame, position and the primitive colour then set), the
// level header's lap count and race type, and a racer record.
#pragma once

#include <cstdint>
#include <vector>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/hud_builders.h"

namespace hud_widgets {

using namespace game::data::hud;
using test_support::HudElementValues;

struct Draw {
    int32_t element; // index in the set in use, -1 for an element elsewhere
    int16_t asset, frame;
    float x, y;
    uint32_t colour; // the last primitive colour set before the draw
    bool operator==(const Draw&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Draw& d) {
    return out << "{" << d.element << " asset " << d.asset << " frame " << d.frame << " at " << d.x << ", " << d.y
               << " colour 0x" << std::hex << d.colour << std::dec << "}";
}

class WidgetTest : public test_support::HudTest {
protected:
    static constexpr uint32_t level_header = 0x806F3000;
    static constexpr uint32_t racer = 0x806F4000;

    void SetUp() override {
        std::vector<uint16_t> entries;
        for (uint16_t i = 0; i < 64; ++i) {
            entries.push_back(test_support::hud_sprite_asset(i));
        }
        init_hud(entries);
        recomp::write_u32(rdram(), hud_current_elements, set_address(0));
        recomp::write_u32(rdram(), hud_level_header, level_header);
        faking_element_render = true;
        log_.actions["hud_element_render"] = [this](uint8_t* rdram, recomp_context* ctx) {
            const uint32_t e = recomp::arg<uint32_t>(ctx, 3);
            const uint32_t set = recomp::read_u32(rdram, hud_current_elements);
            const HudElementValues v = test_support::read_hud_element(rdram, e);
            const bool inside = e >= set && e < set + hud_set_size;
            draws_.push_back(
                {inside ? static_cast<int32_t>((e - set) / 32) : -1, v.asset, v.frame, v.x, v.y, last_colour()});
        };
        forget();
    }
    void set_laps(int8_t laps, int8_t race_type = 0) {
        recomp::write_s8(rdram(), level_header + game::records::level_header::laps, laps);
        recomp::write_s8(rdram(), level_header + game::records::level_header::race_type, race_type);
    }
    void set_layout(int32_t layout, uint8_t viewports) {
        recomp::write_s32(rdram(), hud_layout, layout);
        recomp::write_u8(rdram(), hud_viewport_count, viewports);
    }
    uint32_t el(uint32_t n) const { return test_support::hud_element_address(set_address(0), n); }
    HudElementValues get(uint32_t n) const { return test_support::read_hud_element(rdram(), el(n)); }
    void put(uint32_t n, const HudElementValues& v) { test_support::write_hud_element(rdram(), el(n), v); }
    // The primitive colour the display list holds last, white when none was set.
    uint32_t last_colour() const {
        uint32_t colour = 0xFFFFFFFF;
        for (uint32_t a = display_list; a < recomp::read_u32(rdram(), hud_dlist); a += 8) {
            if (recomp::read_u32(rdram(), a) == 0xFA000000) {
                colour = recomp::read_u32(rdram(), a + 4);
            }
        }
        return colour;
    }
    std::vector<int32_t> drawn() const {
        std::vector<int32_t> out;
        for (const Draw& d : draws_) {
            out.push_back(d.element);
        }
        return out;
    }
    std::vector<uint32_t> sounds() const {
        std::vector<uint32_t> out;
        for (const auto& c : log_.named("sound_play")) {
            out.push_back(c.args[0]);
        }
        return out;
    }
    void clear() {
        forget();
        draws_.clear();
        recomp::write_u32(rdram(), hud_dlist, display_list);
    }
    void answer(const char* name, int32_t value) { log_.returns(name, static_cast<uint32_t>(value)); }

    std::vector<Draw> draws_;
};

} // namespace hud_widgets
