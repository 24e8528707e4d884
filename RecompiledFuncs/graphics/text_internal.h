// What the fonts, dialogue boxes, game text, menu text and text-box pages share: the
// box and font records by number, with a font number checked against the table before
// any Font is read, the commands both the text and the boxes append, and the checked
// load of a text section.
#pragma once

#include <cstdint>
#include <optional>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

namespace game::text {

inline uint32_t box_record(const uint8_t* rdram, int32_t box) {
    return recomp::read_u32(rdram, game::data::dialogue_boxes) +
           game::records::dialogue_box::size * static_cast<uint32_t>(box);
}

// The Font of a number below the font count; none for 0xFF or any other number past
// the table.
inline std::optional<uint32_t> font_record(const uint8_t* rdram, int32_t number) {
    if (number < 0 || number >= recomp::read_s32(rdram, game::data::font_count)) {
        return std::nullopt;
    }
    return recomp::read_u32(rdram, game::data::fonts) + game::records::font::size * static_cast<uint32_t>(number);
}

// Commands the text and box drawing append.
constexpr uint32_t g_dl = 0x06000000;
constexpr uint32_t g_setenvcolor = 0xFB000000;
constexpr uint32_t g_fillrect = 0xF6000000;
constexpr uint32_t g_rdppipesync = 0xE7000000;

inline void pipe_sync(uint8_t* rdram, uint32_t dl) { game::gfx::append(rdram, dl, g_rdppipesync, 0); }

// Loads `size` bytes of a text section; true when the asset area moved them all. A load
// it refuses (outside the ROM) moves none, so the text it was for shows nothing rather
// than the bytes left from before.
inline bool load_text_bytes(uint8_t* rdram, recomp_context* ctx, int32_t section, uint32_t destination, uint32_t offset,
                            uint32_t size) {
    return recomp::call<uint32_t>(asset_load, rdram, ctx, section, destination, offset, size) == size;
}

inline bool pal(const uint8_t* rdram) {
    return recomp::read_s32(rdram, game::data::tv_type) == game::data::tv_type_pal;
}

} // namespace game::text
