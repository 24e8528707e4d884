// Level-name signs (behaviour 117): invisible markers of the hub worlds. While player
// one's racer is within a sign's radius the name of its level fades in, in a small box
// at the bottom of the screen (dialogue box 4), and fades out when the racer leaves. In
// tracks mode the signs remove themselves.
#include <cstdint>

#include "hub_characters.h"

using recomp::arg;
using recomp::read_f32;
using recomp::read_s16;
using recomp::write_f32;
using recomp::write_s16;

namespace {

namespace obj = game::records::object;

constexpr uint32_t radius_squared = obj::related;         // f32
constexpr uint32_t level_number = obj::behaviour_word;    // s16
constexpr uint32_t fade = obj::behaviour_word + 2;        // s16, 0-256
constexpr uint32_t level_byte = 0x08, radius_byte = 0x09; // entry bytes; the radius in units of 8

constexpr int32_t name_box = 4;
constexpr int32_t full_fade = 256;
constexpr int32_t screen_centre = 160;
constexpr int32_t box_margin = 24;
constexpr int32_t top_ntsc = 202, bottom_ntsc = 222, top_pal = 224, bottom_pal = 248;

void show_name(uint8_t* rdram, recomp_context* ctx, uint32_t name, int32_t f) {
    const int32_t width = recomp::call<int32_t>(get_text_width, rdram, ctx, name, 0, 0);
    const int32_t half = (width + box_margin) >> 1;
    const int32_t left = screen_centre - half, right = screen_centre + half;
    const bool pal = recomp::read_s32(rdram, game::data::tv_type) == game::data::tv_type_pal;
    const int32_t top = pal ? top_pal : top_ntsc, bottom = pal ? bottom_pal : bottom_ntsc;
    recomp::call(dialogue_clear, rdram, ctx, name_box);
    recomp::call(set_current_dialogue_box_coords, rdram, ctx, name_box, left, top, right, bottom);
    recomp::call(set_current_dialogue_background_colour, rdram, ctx, name_box, 128, 64, 128, (f * 160) >> 8);
    recomp::call(set_current_text_background_colour, rdram, ctx, name_box, 0, 0, 0, 0);
    recomp::call(set_dialogue_font, rdram, ctx, name_box, 0);
    // The box's text opacity stays full: the fade is in the colour's alpha.
    recomp::call(set_current_text_colour, rdram, ctx, name_box, 255, 255, 255, (f * 255) >> 8, 255);
    recomp::call(render_dialogue_text, rdram, ctx, name_box, (right - left) >> 1, ((bottom - top) >> 1) + 2, name, 1,
                 12);
    recomp::call(open_dialogue_box, rdram, ctx, name_box);
}

} // namespace

// (sign, entry)
RECOMP_FUNC void obj_init_levelname(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_levelname", game::vram::obj_init_levelname);
    const uint32_t sign = arg<uint32_t>(ctx, 0);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    const auto radius = static_cast<float>(8 * recomp::read_u8(rdram, entry + radius_byte));
    write_f32(rdram, sign + radius_squared, radius * radius);
    write_s16(rdram, sign + fade, 0);
    write_s16(rdram, sign + level_number, static_cast<int16_t>(recomp::read_u8(rdram, entry + level_byte)));
    if (recomp::call<int32_t>(is_in_tracks_mode, rdram, ctx) != 0) {
        recomp::call(free_object, rdram, ctx, sign);
    }
    recomp::call(clear_dialogue_box_open_flag, rdram, ctx, name_box);
}

// (sign, update rate)
RECOMP_FUNC void obj_loop_levelname(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_levelname", game::vram::obj_loop_levelname);
    const uint32_t sign = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    const uint32_t racer = recomp::call<uint32_t>(get_racer_object_by_port, rdram, ctx, 0);
    if (racer == 0) {
        return;
    }
    const auto s = game::objects::position_of(rdram, sign);
    const auto r = game::objects::position_of(rdram, racer);
    const float dx = s.x - r.x, dz = s.z - r.z;
    int32_t f = read_s16(rdram, sign + fade);
    if (dx * dx + dz * dz < read_f32(rdram, sign + radius_squared)) {
        f = f + 16 * rate > full_fade ? full_fade : f + 16 * rate;
    } else {
        f = f - 16 * rate < 0 ? 0 : f - 16 * rate;
    }
    write_s16(rdram, sign + fade, static_cast<int16_t>(f));
    if (f <= 0) {
        return;
    }
    // A level without a name leaves the box alone.
    if (const uint32_t name =
            recomp::call<uint32_t>(level_name, rdram, ctx, int32_t{read_s16(rdram, sign + level_number)});
        name != 0) {
        show_name(rdram, ctx, name, f);
    }
}
