// The hub characters' dialogue menus on real dialogue boxes: menu texts "M<n>" (the
// menu text buffer's entries 0-199), game texts "G<n>" for the text box, a Settings
// record, and box 1's lines read back in order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../graphics/text_fixture.h"

namespace npc_dialogue {

using namespace game::data::menus;
namespace db = text_test::db;
namespace ln = text_test::ln;

constexpr uint32_t white = 0xCFCFCF5A, blue = 0x00007F5A;
constexpr uint32_t menu_texts = 0x80474000, menu_strings = 0x80475000, settings = 0x80476F00;
constexpr int32_t menu_text_count = 200, game_text_count = 22;

inline test_support::TextTablePlan guide_speech() {
    test_support::TextTablePlan plan;
    for (int32_t n = 0; n < game_text_count; ++n) {
        plan.languages[0].push_back({test_support::TextBoxText().line("G" + std::to_string(n)).bytes()});
    }
    return plan;
}

class NpcDialogueTest : public text_test::TextTest {
protected:
    NpcDialogueTest() : TextTest(text_test::standard_fonts(), guide_speech()) {
        game_test::faking_dialogue_calls = false;
        call(load_game_text_table);
        recomp::write_u32(rdram(), menu_text_buffer, menu_texts);
        for (int32_t n = 0; n < menu_text_count; ++n) {
            const uint32_t at = menu_strings + 8 * static_cast<uint32_t>(n);
            recomp::write_u32(rdram(), menu_texts + 4 * static_cast<uint32_t>(n), text("M" + std::to_string(n), at));
        }
        recomp::write_u32(rdram(), game::data::flow::settings_ptr, settings);
    }
    bool open(int32_t n) const { return (recomp::read_u16(rdram(), box(n) + db::flags) & db::flag_open) != 0; }

    // Options "A", "B", "C" with values 10, 11, 12, 12 apart from y 20.
    void draw_options(int32_t count = 3) {
        set_s8(dialogue_option_count, 0);
        set_s8(dialogue_option_y, 20);
        for (int32_t i = 0; i < count; ++i) {
            call(render_dialogue_option, text(std::string(1, static_cast<char>('A' + i)), strings + 16 * i), 12,
                 10 + i);
        }
    }
    struct Line {
        std::string text;
        int16_t y;
        uint32_t colour;
        uint8_t opacity;
        bool operator==(const Line&) const = default;
    };
    // Box 1's lines from the top (the box keeps the newest first).
    std::vector<Line> lines() const {
        std::vector<Line> out;
        for (uint32_t l = recomp::read_u32(rdram(), box(1) + db::lines); l != 0;
             l = recomp::read_u32(rdram(), l + ln::next)) {
            out.push_back({read_string(recomp::read_u32(rdram(), l + ln::text)), s16(l + ln::y),
                           recomp::read_u32(rdram(), l + ln::text_colour), u8(l + ln::opacity)});
        }
        std::stable_sort(out.begin(), out.end(), [](const Line& l, const Line& r) { return l.y < r.y; });
        return out;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const Line& l : lines()) {
            out.push_back(l.text);
        }
        return out;
    }
    int8_t page() const { return s8(dialogue_page); }
};

} // namespace npc_dialogue
