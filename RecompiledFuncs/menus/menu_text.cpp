// The menus' texts: one language's block of the ROM's menu text loaded into the text
// buffer, its offsets made addresses, and the addresses of chosen texts stored in the
// text slots of the menus' tables.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

#include "../graphics/text_internal.h"
#include "menu_internal.h"

using recomp::arg;
using namespace game::data::menus;

namespace {

struct TextSlot {
    uint32_t slot;
    int32_t text;
};

// Slots filled in this order (a missing text is stored as 0).
constexpr TextSlot slots_before_subtitles[] = {
    {0x80126F90, 0},  {0x80126F94, 1},  {0x80126F98, 2},  {0x800DFFD8, 3},  {0x800DFFE8, 4},  {0x800DFFF8, 5},
    {0x800E0008, 6},  {0x800E0018, 6},  {0x80126FA0, 7},  {0x800E0320, 14}, {0x800E0324, 15}, {0x800E0328, 16},
    {0x800E032C, 5},  {0x800E11A0, 29}, {0x800E11C0, 30}, {0x800E1380, 31}, {0x800E13A0, 31}, {0x800E13E0, 32},
    {0x800E1400, 32}, {0x800E1420, 9},  {0x800E1480, 10}, {0x800DFF90, 34},
};
constexpr uint32_t subtitles_slot = 0x800DFF94;
constexpr int32_t subtitles_on_text = 182;
constexpr int32_t subtitles_off_text = 183;
constexpr TextSlot slots_after_subtitles[] = {
    {0x800DFF98, 6},   {0x800DFF9C, 165}, {0x800DFFA0, 17},  {0x800DFFA4, 5},   {0x800E0930, 72},  {0x800E0934, 73},
    {0x800E0938, 74},  {0x800E0064, 90},  {0x800E0068, 91},  {0x800E0070, 85},  {0x800E007C, 90},  {0x800E0080, 93},
    {0x800E0088, 94},  {0x800E008C, 85},  {0x800E0094, 90},  {0x800E0098, 95},  {0x800E00A0, 96},  {0x800E00A4, 85},
    {0x800E00AC, 90},  {0x800E00B0, 97},  {0x800E00B8, 98},  {0x800E00C0, 90},  {0x800E00C4, 99},  {0x800E00C8, 100},
    {0x800E00D0, 85},  {0x800E00DC, 90},  {0x800E00E0, 102}, {0x800E00E4, 103}, {0x800E00EC, 98},  {0x800E00F4, 90},
    {0x800E00F8, 184}, {0x800E0100, 23},  {0x800E0104, 85},  {0x800E010C, 153}, {0x800E0110, 154}, {0x800E0114, 155},
    {0x800E011C, 98},  {0x800E0124, 156}, {0x800E0128, 157}, {0x800E012C, 158}, {0x800E0134, 98},  {0x800E013C, 104},
    {0x800E0140, 105}, {0x800E0144, 106}, {0x800E0148, 107}, {0x800E014C, 108}, {0x800E0150, 109}, {0x800E0158, 98},
    {0x800DFD24, 137}, {0x800DFD28, 36},  {0x800E072C, 76},  {0x800E074C, 76},  {0x800E078C, 142}, {0x800E07CC, 144},
    {0x800E080C, 76},  {0x800E082C, 76},  {0x800E086C, 142}, {0x800E08AC, 143}, {0x800E08EC, 144},
};

// Four lists of six words: a head text each, then 177, 178 and 179; the fourth list
// takes 185 in its first empty place, so a missing text shortens it.
constexpr uint32_t text_lists[] = {0x800E0F30, 0x800E0F44, 0x800E0F58, 0x800E0F6C};
constexpr int32_t list_heads[] = {69, 68, 67, 184};
constexpr int32_t list_body[] = {177, 178, 179};
constexpr uint32_t list_words = 6;
constexpr int32_t list_fill_text = 185;

constexpr TextSlot slots_after_lists[] = {
    {0x800E0F84, 159}, {0x800E0F88, 160}, {0x800E0F8C, 161}, {0x800E0F94, 162},
    {0x800E0F98, 186}, {0x800E0F9C, 187}, {0x800E056C, 152}, {0x800E058C, 152},
};
constexpr uint32_t numbered_slots = 0x800E05AC; // 32 bytes apart
constexpr int32_t numbered_first_text = 166;
constexpr int32_t numbered_count = 11;

// Table word of each language's block start: languages 1 and 2 are stored the other way
// round; any other language reads as 0.
uint32_t block_word(int32_t language) {
    switch (language) {
    case 1:
        return 3;
    case 2:
        return 2;
    case 3:
        return 4;
    default:
        return 1;
    }
}

} // namespace

// (language). A block that cannot be the ROM's (larger than the buffer, of negative
// size, too short for its N offsets, or one the asset area refuses to load) is refused:
// buffer and slots stay as they were.
RECOMP_FUNC void load_menu_text(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("load_menu_text", game::vram::load_menu_text);
    const int32_t language = arg<int32_t>(ctx, 0);
    if (recomp::read_u32(rdram, menu_text_table) == 0) {
        recomp::write_u32(rdram, menu_text_table,
                          recomp::call<uint32_t>(asset_table_load, rdram, ctx, menu_text_table_section));
    }
    const uint32_t table = recomp::read_u32(rdram, menu_text_table);
    const uint32_t buffer = recomp::read_u32(rdram, menu_text_buffer);
    if (table == 0 || buffer == 0) {
        return;
    }
    const uint32_t k = block_word(language);
    const int32_t start = recomp::read_s32(rdram, table + 4 * k);
    const int32_t size = static_cast<int32_t>(static_cast<uint32_t>(recomp::read_s32(rdram, table + 4 * k + 4)) -
                                              static_cast<uint32_t>(start));
    const int32_t texts = recomp::read_s32(rdram, table);
    if (size < 0 || size > static_cast<int32_t>(menu_text_buffer_size) ||
        (texts > 0 && static_cast<int64_t>(texts) * 4 > size)) {
        return;
    }
    if (!game::text::load_text_bytes(rdram, ctx, menu_text_section, buffer, static_cast<uint32_t>(start),
                                     static_cast<uint32_t>(size))) {
        return;
    }
    for (int32_t i = 0; i < recomp::read_s32(rdram, table); ++i) {
        const uint32_t entry = buffer + 4 * static_cast<uint32_t>(i);
        const int32_t offset = recomp::read_s32(rdram, entry);
        // -1 is a missing text; an offset outside the block gives no text either.
        recomp::write_u32(rdram, entry, offset < 0 || offset >= size ? 0 : buffer + static_cast<uint32_t>(offset));
    }
    // Only the block's own texts have addresses; an index past N reads as missing.
    const auto text = [&](int32_t index) { return game::menus::menu_text(rdram, index); };
    const auto store = [&](const auto& slots) {
        for (const TextSlot& s : slots) {
            recomp::write_u32(rdram, s.slot, text(s.text));
        }
    };
    store(slots_before_subtitles);
    const bool subtitles = (recomp::read_u32(rdram, eeprom_settings_low) & eeprom_subtitles) != 0;
    recomp::write_u32(rdram, subtitles_slot, text(subtitles ? subtitles_on_text : subtitles_off_text));
    store(slots_after_subtitles);
    for (uint32_t l = 0; l < 4; ++l) {
        recomp::write_u32(rdram, text_lists[l], text(list_heads[l]));
    }
    const uint32_t fourth = text_lists[3];
    recomp::write_u32(rdram, fourth + 16, 0);
    recomp::write_u32(rdram, fourth + 20, 0);
    for (const uint32_t list : text_lists) {
        for (uint32_t e = 0; e < 3; ++e) {
            recomp::write_u32(rdram, list + 4 * (e + 1), text(list_body[e]));
        }
    }
    for (uint32_t e = 0; e < list_words; ++e) {
        if (recomp::read_u32(rdram, fourth + 4 * e) == 0) {
            recomp::write_u32(rdram, fourth + 4 * e, text(list_fill_text));
            break;
        }
    }
    store(slots_after_lists);
    for (int32_t j = 0; j < numbered_count; ++j) {
        recomp::write_u32(rdram, numbered_slots + 32 * static_cast<uint32_t>(j), text(numbered_first_text + j));
    }
}
