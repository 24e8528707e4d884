/*
 * Builds the menu text and asset-code data in their ROM form, writes image defaults and pad states
 * straight into game memory, and runs the menu loop a frame at a time. MenuRunner sets four buffer
 * cursors once and hands their addresses to menu_loop on each frame, without resetting them in
 * between. menu_input_entry and cursor read the results back.
 */
#include "test_support/menu_builders.h"

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

namespace test_support {

namespace {

// Appends the high byte first at the end, unlike the level builder's function of the same name,
// which writes at an offset.
void put_u32(Bytes& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

} // namespace

// Offsets count from the start of the block, so the first string lies just past the offset table.
// For "AB", a missing text and "C" the offsets are 12, 0xFFFFFFFF and 15, and the 17 bytes are
// padded to 20.
Bytes menu_text_block(const MenuTexts& texts) {
    Bytes offsets;
    Bytes strings;
    const auto head = static_cast<uint32_t>(4 * texts.size());
    for (const auto& text : texts) {
        if (!text) {
            put_u32(offsets, 0xFFFFFFFF);
            continue;
        }
        put_u32(offsets, head + static_cast<uint32_t>(strings.size()));
        strings.insert(strings.end(), text->begin(), text->end());
        strings.push_back(0);
    }
    offsets.insert(offsets.end(), strings.begin(), strings.end());
    while (offsets.size() % 4 != 0) {
        offsets.push_back(0);
    }
    return offsets;
}

void add_menu_text(GameRomBuilder& rom, const std::array<MenuTexts, 4>& languages) {
    size_t count = 0;
    for (const MenuTexts& l : languages) {
        // All languages share one count, so the longest list sets it and the shorter ones are
        // filled up with missing texts.
        count = l.size() > count ? l.size() : count;
    }
    Bytes table;
    put_u32(table, static_cast<uint32_t>(count));
    Bytes blocks;
    // Blocks are stored in this order, not in the order of the array: the second block holds
    // languages[2].
    for (const int language : {0, 2, 1, 3}) {
        MenuTexts texts = languages[static_cast<size_t>(language)];
        texts.resize(count);
        put_u32(table, static_cast<uint32_t>(blocks.size()));
        const Bytes block = menu_text_block(texts);
        blocks.insert(blocks.end(), block.begin(), block.end());
    }
    // A closing offset, so that the last block's size can be found like the others', as the
    // difference of two offsets.
    put_u32(table, static_cast<uint32_t>(blocks.size()));
    rom.section(game::data::menus::menu_text_table_section, table);
    rom.section(game::data::menus::menu_text_section, blocks);
}

Bytes menu_asset_codes(const std::vector<uint16_t>& codes) {
    Bytes out;
    for (const uint16_t c : codes) {
        out.push_back(static_cast<uint8_t>(c >> 8));
        out.push_back(static_cast<uint8_t>(c));
    }
    // 0xFFFF ends the list, so it cannot be used as a code. Two codes take 4 bytes, the end mark
    // makes 6 and the padding 8.
    out.push_back(0xFF);
    out.push_back(0xFF);
    while (out.size() % 4 != 0) {
        out.push_back(0);
    }
    return out;
}

void write_menu_image_default(uint8_t* rdram, uint32_t n, const MenuImagePlan& plan) {
    namespace im = game::records::menu_image;
    const uint32_t at = game::data::menus::menu_image_defaults + im::size * n;
    recomp::write_s16(rdram, at + im::rot_y, plan.rot_y);
    recomp::write_s16(rdram, at + im::rot_x, plan.rot_x);
    recomp::write_s16(rdram, at + im::rot_z, plan.rot_z);
    recomp::write_s16(rdram, at + im::asset, plan.asset);
    recomp::write_f32(rdram, at + im::scale, plan.scale);
    recomp::write_f32(rdram, at + im::x, plan.x);
    recomp::write_f32(rdram, at + im::y, plan.y);
    recomp::write_f32(rdram, at + im::z, plan.z);
    recomp::write_s16(rdram, at + im::frame, plan.frame);
    recomp::write_s8(rdram, at + im::anim_frame, plan.anim_frame);
}

void set_pads(uint8_t* rdram, const std::array<PadState, 4>& pads) {
    for (uint32_t p = 0; p < 4; ++p) {
        // Player p is tied to pad p, so the order of the array is the order of the players.
        recomp::write_u8(rdram, game::data::player_ports + p, static_cast<uint8_t>(p));
        const uint32_t record = game::data::pad_current + game::data::pad_record_size * p;
        recomp::write_u16(rdram, record, pads[p].buttons);
        recomp::write_s8(rdram, record + 2, pads[p].x);
        recomp::write_s8(rdram, record + 3, pads[p].y);
    }
}

MenuInputEntry menu_input_entry(const uint8_t* rdram, uint32_t e) {
    namespace m = game::data::menus;
    return {recomp::read_u32(rdram, m::menu_input_pressed + 4 * e),
            recomp::read_u32(rdram, m::menu_input_held_prev + 4 * e),
            recomp::read_s16(rdram, m::menu_input_stick_x + 2 * e),
            recomp::read_s16(rdram, m::menu_input_stick_y + 2 * e)};
}

MenuRunner::MenuRunner(uint8_t* rdram, recomp_context* ctx, uint32_t cursors)
    : rdram_(rdram), ctx_(ctx), cursors_(cursors) {
    // The order must match the one in which frame passes the cursors: display list, matrices,
    // vertices, triangles.
    const uint32_t starts[] = {default_dlist, default_matrices, default_vertices, default_triangles};
    for (uint32_t k = 0; k < 4; ++k) {
        recomp::write_u32(rdram_, cursor_address(k), starts[k]);
    }
}

int32_t MenuRunner::frame(const std::array<PadState, 4>& pads, int32_t delta) {
    // The pads are set first, since the loop may read them as soon as it runs.
    set_pads(rdram_, pads);
    return recomp::call<int32_t>(menu_loop, rdram_, ctx_, cursor_address(0), cursor_address(1), cursor_address(2),
                                 cursor_address(3), delta);
}

uint32_t MenuRunner::cursor(uint32_t k) const { return recomp::read_u32(rdram_, cursor_address(k)); }

} // namespace test_support
