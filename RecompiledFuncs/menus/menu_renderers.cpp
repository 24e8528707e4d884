// Renderers many menus share: time stamps and numbers in digit sprites, the
// table-driven element screens that slide in, rest and slide out, the timed sequence
// that animates one (post-race screens, trophy rankings, credits), the merge of the
// save files' progress for the track menus and the blinking missing-controller line.
#include <cstdint>

#include "menu_internal.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::stack_arg;
using namespace game::data::menus;

namespace {

namespace image = game::records::menu_image;
namespace el = game::records::menu_screen_element;
namespace settings = game::records::settings;

constexpr int32_t text_centred = 12;

// Colour arguments are the low byte of their word.
int32_t colour_byte(uint32_t word) { return static_cast<int32_t>(word & 0xFF); }

// The tint is shared state that the sprite renderer reads for each image. The renderers here set
// it, draw, and put it back to 255, 255, 255, so the next user starts from white.
void set_tint(uint8_t* rdram, int32_t r, int32_t g, int32_t b) {
    recomp::write_u8(rdram, menu_tint_r, static_cast<uint8_t>(r));
    recomp::write_u8(rdram, menu_tint_g, static_cast<uint8_t>(g));
    recomp::write_u8(rdram, menu_tint_b, static_cast<uint8_t>(b));
}

// Places menu image n at (x, y) with sprite frame f and draws it.
void draw_digit(uint8_t* rdram, recomp_context* ctx, uint32_t n, int32_t x, int32_t y, int32_t f) {
    // Without a record nothing is placed, and the render call below then draws nothing for the
    // same reason.
    if (const uint32_t e = game::menus::menu_image_record(rdram, static_cast<int32_t>(n)); e != 0) {
        recomp::write_f32(rdram, e + image::x, static_cast<float>(x));
        recomp::write_f32(rdram, e + image::y, static_cast<float>(y));
        // The sprite's frame number is the digit itself, so f has to be 0 to 9 for a digit image.
        recomp::write_s16(rdram, e + image::frame, static_cast<int16_t>(f));
    }
    recomp::call(menu_element_render, rdram, ctx, static_cast<int32_t>(n));
}

struct Split {
    int32_t minutes, seconds, hundredths;
};

// The game function returns its three values through addresses, so they need 12 bytes of the
// game's stack. The result is read out before the frame is released at the end of the method.
Split split_frames(uint8_t* rdram, recomp_context* ctx, int32_t frames) {
    const recomp::StackFrame locals(ctx, 12);
    recomp::call(get_timestamp_from_frames, rdram, ctx, frames, locals.address(0), locals.address(4),
                 locals.address(8));
    return {recomp::read_s32(rdram, locals.address(0)), recomp::read_s32(rdram, locals.address(4)),
            recomp::read_s32(rdram, locals.address(8))};
}

// The product is cut towards zero, not rounded: from 0 to -3 at 0.5 gives -1. Progress 0 gives the
// start and 1 the end.
int32_t lerp(int32_t from, int32_t to, float progress) {
    return from + do_trunc_w_s(progress * static_cast<float>(to - from));
}

bool skip_pressed(uint32_t buttons) { return (buttons & buttons_a_or_start) != 0; }

} // namespace

// (frames, x, y, red; green, blue, small on the stack): mm:ss:hh centred on (x, y) of
// the orthographic menu space.
RECOMP_FUNC void menu_timestamp_render(uint8_t* rdram, recomp_context* ctx) {
    // Draws eight sprites, six digits and two separators. Opacity is not an argument: it comes
    // from menu_text_alpha, which the caller sets beforehand and which is left unchanged here.
    const recomp::GameFunction tracked("menu_timestamp_render", game::vram::menu_timestamp_render);
    const int32_t frames = arg<int32_t>(ctx, 0);
    const int32_t x = arg<int32_t>(ctx, 1);
    const int32_t y = arg<int32_t>(ctx, 2);
    set_tint(rdram, colour_byte(arg<uint32_t>(ctx, 3)), colour_byte(stack_arg<uint32_t>(rdram, ctx, 4)),
             colour_byte(stack_arg<uint32_t>(rdram, ctx, 5)));
    const bool small = stack_arg<int32_t>(rdram, ctx, 6) != 0;
    // Images 0 and 1 are the large digit and separator, 2 and 3 the small ones.
    const uint32_t digit = small ? 2 : 0;
    const uint32_t separator = digit + 1;
    // y grows upwards in this space, so the separators sit slightly below the digits' line.
    const int32_t separator_y = small ? y - 1 : y - 2;
    // The x offset of each sprite from the centre, in drawing order. Places 2 and 5 are the
    // separators.
    static constexpr int32_t large[8] = {-39, -27, -16, -6, 6, 17, 27, 39};
    static constexpr int32_t little[8] = {-28, -19, -10, -5, 4, 13, 18, 27};
    const int32_t* at = small ? little : large;
    const Split t = split_frames(rdram, ctx, frames);
    // Both drawing modes are changed for the digits and set back below, so each exit path added in
    // between would have to restore them too.
    recomp::call(cam_set_sprite_anim_mode, rdram, ctx, 1);
    recomp::call(sprite_opaque, rdram, ctx, 0);
    // 1 minute, 23 seconds and 45 hundredths give 0, 1, 2, 3, 4, 5. The minutes must stay below
    // 100, or the first frame number would go past 9.
    const int32_t digits[6] = {t.minutes / 10, t.minutes % 10,    t.seconds / 10,
                               t.seconds % 10, t.hundredths / 10, t.hundredths % 10};
    draw_digit(rdram, ctx, digit, x + at[0], y, digits[0]);
    draw_digit(rdram, ctx, digit, x + at[1], y, digits[1]);
    draw_digit(rdram, ctx, separator, x + at[2], separator_y, 0);
    draw_digit(rdram, ctx, digit, x + at[3], y, digits[2]);
    draw_digit(rdram, ctx, digit, x + at[4], y, digits[3]);
    draw_digit(rdram, ctx, separator, x + at[5], separator_y, 0);
    draw_digit(rdram, ctx, digit, x + at[6], y, digits[4]);
    draw_digit(rdram, ctx, digit, x + at[7], y, digits[5]);
    recomp::call(cam_set_sprite_anim_mode, rdram, ctx, 0);
    recomp::call(sprite_opaque, rdram, ctx, 1);
    set_tint(rdram, 255, 255, 255);
}

// (value, x, y, red; green, blue, opacity, unused, flags on the stack). Flags: bit 0
// centred, bit 2 right-aligned (wins), bit 3 seven higher, bit 4 seven lower.
RECOMP_FUNC void menu_number_render(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_number_render", game::vram::menu_number_render);
    // Taken as unsigned, so the largest value is 4294967295 and the ten places below are enough.
    const auto value = arg<uint32_t>(ctx, 0);
    int32_t x = arg<int32_t>(ctx, 1);
    int32_t y = arg<int32_t>(ctx, 2);
    const int32_t r = colour_byte(arg<uint32_t>(ctx, 3));
    const int32_t g = colour_byte(stack_arg<uint32_t>(rdram, ctx, 4));
    const int32_t b = colour_byte(stack_arg<uint32_t>(rdram, ctx, 5));
    const int32_t opacity = colour_byte(stack_arg<uint32_t>(rdram, ctx, 6));
    const uint32_t flags = stack_arg<uint32_t>(rdram, ctx, 8);
    int32_t digits[10];
    int32_t count = 0;
    uint32_t rest = value;
    for (uint32_t divisor = 1000000000; divisor >= 10; divisor /= 10) {
        const uint32_t d = rest / divisor;
        rest %= divisor;
        // Leading zeros are dropped, but zeros after the first digit stay: 1050 gives 1, 0, 5 here
        // and its last 0 below.
        if (d != 0 || count != 0) {
            digits[count++] = static_cast<int32_t>(d);
        }
    }
    // The units digit is added without a test, so the value 0 still shows one digit.
    digits[count++] = static_cast<int32_t>(rest);
    if ((flags & 4) != 0) {
        // The last digit ends up 6 left of x whatever the length. Three digits start at x - 30 and
        // stand at x - 30, x - 18 and x - 6.
        x = x + 6 - 12 * count;
    } else if ((flags & 1) != 0) {
        // Three digits shift by 33 >> 1 = 16 and stand at x - 16, x - 4 and x + 8.
        x = x - ((11 * count) >> 1);
    } else {
        x = x + 6;
    }
    // Bit 3 wins when both shifts are set. y grows upwards, so adding moves the number higher.
    if ((flags & 8) != 0) {
        y += 7;
    } else if ((flags & 0x10) != 0) {
        y -= 7;
    }
    set_tint(rdram, r, g, b);
    // Digits take their opacity from this shared word, which is set back to 255 at the end.
    recomp::write_s32(rdram, menu_text_alpha, opacity);
    recomp::call(sprite_opaque, rdram, ctx, 0);
    recomp::call(cam_set_sprite_anim_mode, rdram, ctx, 1);
    for (int32_t i = 0; i < count; ++i) {
        draw_digit(rdram, ctx, 0, x + 12 * i, y, digits[i]);
    }
    recomp::call(sprite_opaque, rdram, ctx, 1);
    recomp::call(cam_set_sprite_anim_mode, rdram, ctx, 0);
    set_tint(rdram, 255, 255, 255);
    recomp::write_s32(rdram, menu_text_alpha, 255);
}

// (mode, list, f32 progress bits): mode 0 entering, 1 resting, 4 nothing, any other
// leaving.
RECOMP_FUNC void draw_menu_elements(uint8_t* rdram, recomp_context* ctx) {
    // Walks the element list once, works out each element's position for the mode, and hands it to
    // the drawer its kind selects. Position, colour and parameters are worked out alike for all
    // kinds, and each kind uses the ones it needs.
    const recomp::GameFunction tracked("draw_menu_elements", game::vram::draw_menu_elements);
    const int32_t mode = arg<int32_t>(ctx, 0);
    const uint32_t list = arg<uint32_t>(ctx, 1);
    const float progress = arg<float>(ctx, 2);
    // 4 is the finished stage of postrace_render, which passes its stage number on as the mode.
    if (mode == 4) {
        return;
    }
    recomp::call(mtx_ortho, rdram, ctx, menu_dlist, menu_matrix);
    // Set by postrace_offsets. Text and texture rectangles add the 2D offset, and the other kinds
    // use the 3D one.
    const int32_t off2d = recomp::read_s32(rdram, postrace_y_offset_2d);
    const int32_t off3d = recomp::read_s32(rdram, postrace_y_offset_3d);
    bool rectangles_drawn = false;
    // Texture rectangles need a render mode reset before certain other kinds are drawn. Doing it
    // on demand gives a run of rectangles one reset instead of one each.
    const auto reset_after_rectangles = [&] {
        if (rectangles_drawn) {
            recomp::call(rendermode_reset, rdram, ctx, menu_dlist);
            rectangles_drawn = false;
        }
    };
    // The step to the next element is in the loop header, so the continue for a skipped element
    // still moves on.
    for (uint32_t e = list;; e += el::size) {
        // What this word means depends on the kind: a text, a texture, the address of a value, or
        // an image number. A zero ends the list, so kind 5 cannot name image 0.
        const uint32_t data = recomp::read_u32(rdram, e + el::data);
        if (data == 0) {
            break;
        }
        if (data == menu_element_skip) {
            continue;
        }
        const auto s16 = [&](uint32_t field) { return int32_t{recomp::read_s16(rdram, e + field)}; };
        const auto u8 = [&](uint32_t field) { return int32_t{recomp::read_u8(rdram, e + field)}; };
        int32_t x = s16(el::rest_x);
        int32_t y = s16(el::rest_y);
        // Entering runs from the enter position to the rest position and leaving from rest to the
        // leave position. With enter_x -200, rest_x 100 and progress 0.5, x is -200 + 150 = -50.
        // Resting ignores the progress.
        if (mode == 0) {
            x = lerp(s16(el::enter_x), x, progress);
            y = lerp(s16(el::enter_y), y, progress);
        } else if (mode != 1) {
            x = lerp(x, s16(el::leave_x), progress);
            y = lerp(y, s16(el::leave_y), progress);
        }
        const int32_t r = u8(el::red), g = u8(el::green), b = u8(el::blue), a = u8(el::alpha);
        const int32_t opacity = u8(el::opacity);
        const int32_t param1 = u8(el::param1), param2 = u8(el::param2);
        const int32_t kind = u8(el::kind);
        const uint32_t colour = static_cast<uint32_t>(r) << 24 | static_cast<uint32_t>(g) << 16 |
                                static_cast<uint32_t>(b) << 8 | static_cast<uint32_t>(opacity);
        // Turns screen positions, counted from the top left of 320 by 240, into positions from the
        // centre with y upwards: (160, 120) becomes (0, 0) and (0, 0) becomes (-160, 120). The 3D
        // offset is added before the flip, so a positive one moves the element down.
        const int32_t x3d = x - 160;
        const int32_t y3d = 120 - (y + off3d);
        // Text, kind 0, is not in this list, so a reset still owed after rectangles waits past it.
        if (kind == 1 || kind == 2 || (kind >= 5 && kind <= 7)) {
            reset_after_rectangles();
        }
        switch (kind) {
        case 0:
            // Here the four side words are the text's background colour, not sizes or angles.
            recomp::call(set_text_background_colour, rdram, ctx, s16(el::p0), s16(el::p1), s16(el::p2), s16(el::p3));
            recomp::call(set_text_colour, rdram, ctx, r, g, b, a, opacity);
            recomp::call(set_text_font, rdram, ctx, param1);
            recomp::call(draw_text, rdram, ctx, menu_dlist, x, y + off2d, data, param2);
            break;
        case 1:
            // The time stamp renderer has no opacity argument, so it goes through the shared word.
            recomp::write_s32(rdram, menu_text_alpha, opacity);
            // data is the address of a half-word frame count, read on each draw, so the screen
            // follows changes to the value.
            recomp::call(menu_timestamp_render, rdram, ctx, int32_t{recomp::read_u16(rdram, data)}, x3d, y3d, r, g, b,
                         param1);
            break;
        case 2:
            // param1 fills the argument that menu_number_render does not use, so param2 lands in
            // the flags. Dropping param1 would shift the flags out of place.
            recomp::call(menu_number_render, rdram, ctx, recomp::read_s32(rdram, data), x3d, y3d, r, g, b, opacity,
                         param1, param2);
            break;
        case 3:
            recomp::call(texrect_draw, rdram, ctx, menu_dlist, data, x, y + off2d, r, g, b, opacity);
            rectangles_drawn = true;
            break;
        case 4:
            // The scales are fixed point with 256 as 1.0, so 384 draws at one and a half times the
            // size.
            recomp::call(texrect_draw_scaled, rdram, ctx, menu_dlist, data, static_cast<float>(x),
                         static_cast<float>(y + off2d), static_cast<float>(s16(el::p0)) / 256.0f,
                         static_cast<float>(s16(el::p1)) / 256.0f, colour, param2);
            rectangles_drawn = true;
            break;
        case 5: {
            recomp::call(cam_set_sprite_anim_mode, rdram, ctx, 1);
            recomp::call(sprite_opaque, rdram, ctx, 0);
            // The shared image record is overwritten and not put back, so a later user of the same
            // image finds this position, rotation and scale in it. The scale uses 256 as 1.0, as
            // above.
            if (const uint32_t target = game::menus::menu_image_record(rdram, static_cast<int32_t>(data));
                target != 0) {
                recomp::write_f32(rdram, target + image::x, static_cast<float>(x3d));
                recomp::write_f32(rdram, target + image::y, static_cast<float>(y3d));
                recomp::write_s16(rdram, target + image::frame, static_cast<int16_t>(param1));
                recomp::write_s16(rdram, target + image::rot_z, static_cast<int16_t>(s16(el::p0)));
                recomp::write_s16(rdram, target + image::rot_x, static_cast<int16_t>(s16(el::p1)));
                recomp::write_s16(rdram, target + image::rot_y, static_cast<int16_t>(s16(el::p2)));
                recomp::write_f32(rdram, target + image::scale, static_cast<float>(s16(el::p3)) / 256.0f);
            }
            set_tint(rdram, r, g, b);
            recomp::write_s32(rdram, menu_text_alpha, opacity);
            recomp::call(menu_element_render, rdram, ctx, data);
            recomp::call(cam_set_sprite_anim_mode, rdram, ctx, 0);
            recomp::call(sprite_opaque, rdram, ctx, 1);
            break;
        }
        case 6:
            // The four side words take red, green, blue and opacity in their places.
            recomp::call(func_80080E90, rdram, ctx, menu_dlist, x, y + off3d, s16(el::p0), s16(el::p1), s16(el::p2),
                         s16(el::p3), r, g, b, opacity);
            break;
        case 7:
            // Kinds 6 and 7 take the 3D offset but keep the screen's y, without the flip used for
            // sprites. The colour here is one packed word.
            recomp::call(func_80080580, rdram, ctx, menu_dlist, x, y + off3d, s16(el::p0), s16(el::p1), s16(el::p2),
                         s16(el::p3), colour, data);
            break;
        default:
            break;
        }
    }
    // A list can end on a rectangle, so a reset still owed is done here.
    reset_after_rectangles();
    // Kinds 1 and 5 leave the opacity as they set it, and kind 5 its tint too, so both go back to
    // their defaults once for the whole list.
    set_tint(rdram, 255, 255, 255);
    recomp::write_s32(rdram, menu_text_alpha, 255);
}

// (list, f32 bits of the entering, holding and leaving seconds; y offsets for the 2D
// and 3D kinds on the stack).
RECOMP_FUNC void postrace_offsets(uint8_t* rdram, recomp_context* ctx) {
    // Starts a sequence from stage 0 and stores its lengths for postrace_render, which must be
    // called each frame afterwards. The list is kept by address, so it has to stay in place while
    // the sequence runs.
    const recomp::GameFunction tracked("postrace_offsets", game::vram::postrace_offsets);
    recomp::write_u32(rdram, postrace_element_list, arg<uint32_t>(ctx, 0));
    recomp::write_s32(rdram, postrace_stage, 0);
    recomp::write_s32(rdram, postrace_stage_timer, 0);
    // Seconds become frames at 60 to the second, cut towards zero: 0.5 gives 30. A negative
    // holding time is kept, since postrace_render gives it a meaning of its own.
    const int32_t enter = do_trunc_w_s(arg<float>(ctx, 1) * 60.0f);
    recomp::write_s32(rdram, postrace_enter_frames, enter);
    recomp::write_s32(rdram, postrace_hold_frames, do_trunc_w_s(arg<float>(ctx, 2) * 60.0f));
    recomp::write_s32(rdram, postrace_exit_frames, do_trunc_w_s(arg<float>(ctx, 3) * 60.0f));
    recomp::write_s32(rdram, postrace_y_offset_2d, stack_arg<int32_t>(rdram, ctx, 4));
    recomp::write_s32(rdram, postrace_y_offset_3d, stack_arg<int32_t>(rdram, ctx, 5));
    // No sound when there is no entering movement to go with it.
    if (enter >= 1) {
        recomp::call(sound_play, rdram, ctx, sound_menu_whoosh, 0);
    }
}

// (frame delta) -> 1 once the sequence is finished, else 0 after drawing it. A or START
// skips to the next stage.
RECOMP_FUNC void postrace_render(uint8_t* rdram, recomp_context* ctx) {
    // Moves the sequence through stages 0 entering, 1 resting, 2 leaving and 4 finished, then
    // draws the elements for the stage it settled on. The stage and its timer live in game memory
    // between calls.
    const recomp::GameFunction tracked("postrace_render", game::vram::postrace_render);
    const int32_t delta = arg<int32_t>(ctx, 0);
    int32_t stage = recomp::read_s32(rdram, postrace_stage);
    // A finished sequence goes on returning 1 until postrace_offsets starts a new one.
    if (stage == 4) {
        recomp::set_result(ctx, 1);
        return;
    }
    uint32_t buttons = 0;
    // Presses are ignored while the input delay runs, but the timer still moves on.
    if (recomp::read_s32(rdram, menu_input_delay) == 0) {
        const int32_t players = recomp::read_s32(rdram, menu_player_count);
        for (int32_t p = 0; p < players; ++p) {
            buttons |= recomp::call<uint32_t>(input_pressed, rdram, ctx, p);
        }
    }
    int32_t timer = recomp::read_s32(rdram, postrace_stage_timer) + delta;
    const int32_t enter = recomp::read_s32(rdram, postrace_enter_frames);
    const int32_t hold = recomp::read_s32(rdram, postrace_hold_frames);
    const int32_t exit = recomp::read_s32(rdram, postrace_exit_frames);
    // A negative progress means no stage has claimed this frame yet. The loop lets one call pass
    // through several stages: with enter 30, hold 60 and a timer of 28 + 4 = 32, stage 1 starts at
    // 2 and progress is 2 / 60.
    float progress = -1.0f;
    const auto fraction = [](int32_t t, int32_t length) { return static_cast<float>(t) / static_cast<float>(length); };
    while (progress < 0.0f && stage != 4) {
        if (stage == 0) {
            if (skip_pressed(buttons)) {
                timer = 0;
                stage = 1;
                // The press is used up, so one press skips one stage and not all of them at once.
                buttons = 0;
            } else if (timer < enter) {
                // The comparison above also protects the division: with a length of 0, a timer of
                // 0 or more goes on to the next stage.
                progress = fraction(timer, enter);
            } else {
                // The frames left over are carried into the next stage, so a long frame does not
                // stretch the sequence.
                timer -= enter;
                stage = 1;
            }
        } else if (stage == 1) {
            // A negative hold skips the rest and begins the leaving part way in: a hold of -30
            // starts it 30 frames along.
            if (hold < 0) {
                timer = -hold;
                stage = 2;
            } else if (skip_pressed(buttons)) {
                timer = 0;
                stage = 2;
                buttons = 0;
                // The sound goes with the leaving movement, so it is left out when there is none.
                // The timed path below tests the remaining time against the same length.
                if (exit > 0) {
                    recomp::call(sound_play, rdram, ctx, sound_menu_whoosh, 0);
                }
            } else if (timer < hold) {
                progress = fraction(timer, hold);
            } else {
                timer -= hold;
                stage = 2;
                if (timer < exit) {
                    recomp::call(sound_play, rdram, ctx, sound_menu_whoosh, 0);
                }
            }
        } else {
            // A press here ends the sequence at once, and so does an exit length of 0.
            if (skip_pressed(buttons) || timer >= exit) {
                stage = 4;
            } else {
                progress = fraction(timer, exit);
            }
        }
    }
    // Stored before the finish test, so that the next call sees stage 4 and returns early.
    recomp::write_s32(rdram, postrace_stage, stage);
    recomp::write_s32(rdram, postrace_stage_timer, timer);
    if (stage == 4) {
        recomp::set_result(ctx, 1);
        return;
    }
    // The stage number is the drawing mode, so the two numberings have to stay in step.
    recomp::call(draw_menu_elements, rdram, ctx, stage, recomp::read_u32(rdram, postrace_element_list), progress);
    recomp::set_result(ctx, 0);
}

// The live settings take the OR of the three save files' progress (the fourth,
// progress-only record is left out).
RECOMP_FUNC void trackmenu_set_records(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("trackmenu_set_records", game::vram::trackmenu_set_records);
    const uint32_t s = recomp::call<uint32_t>(get_settings, rdram, ctx);
    int32_t levels = 0;
    {
        // level_count returns both its counts through addresses, so both need room although just
        // the first is read.
        const recomp::StackFrame locals(ctx, 8);
        recomp::call(level_count, rdram, ctx, locals.address(0), locals.address(4));
        levels = recomp::read_s32(rdram, locals.address(0));
    }
    constexpr uint32_t merged_files = 3;
    uint32_t files[merged_files];
    for (uint32_t f = 0; f < merged_files; ++f) {
        files[f] = recomp::read_u32(rdram, menu_save_files + 4 * f);
    }
    // The live progress array is written in place through this pointer, one word for each level.
    const uint32_t progress = recomp::read_u32(rdram, s + settings::progress);
    for (int32_t i = 0; i < levels; ++i) {
        uint32_t word = 0;
        for (const uint32_t file : files) {
            // Two reads: the record's progress field points to that file's own array, set up by
            // init_save_data, and the level's word is taken from there.
            word |= recomp::read_u32(rdram,
                                     recomp::read_u32(rdram, file + settings::progress) + 4 * static_cast<uint32_t>(i));
        }
        // The merged word replaces what the live settings held, which is not part of the OR. File
        // words 1, 4 and 0 give 5.
        recomp::write_u32(rdram, progress + 4 * static_cast<uint32_t>(i), word);
    }
    // These fields are half-words. The events below are a full word and so need their own pass.
    for (const uint32_t field : {settings::trophies, settings::keys, settings::boss_results}) {
        uint16_t merged = 0;
        for (const uint32_t file : files) {
            merged |= recomp::read_u16(rdram, file + field);
        }
        recomp::write_u16(rdram, s + field, merged);
    }
    uint32_t events = 0;
    for (const uint32_t file : files) {
        events |= recomp::read_u32(rdram, file + settings::events);
    }
    recomp::write_u32(rdram, s + settings::events, events);
}

// (cursor address, frame delta): text 151 shown for 16 frames, hidden for 16.
RECOMP_FUNC void menu_missing_controller(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_missing_controller", game::vram::menu_missing_controller);
    // The caller's own display list cursor, which need not be menu_dlist.
    const uint32_t dl = arg<uint32_t>(ctx, 0);
    const int32_t timer = recomp::read_s32(rdram, missing_controller_timer) + arg<int32_t>(ctx, 1);
    recomp::write_s32(rdram, missing_controller_timer, timer);
    // Bit 4 of the running timer is the switch: 0 to 15 hidden, 16 to 31 shown, 32 to 47 hidden
    // again. The timer is stored before this return, or the line would never come on.
    if ((timer & 16) == 0) {
        return;
    }
    // Loads the menu texts for the current language before menu_text looks the line up below, so
    // the line does not depend on which texts were loaded earlier.
    recomp::call(load_menu_text, rdram, ctx, recomp::call<int32_t>(get_language, rdram, ctx));
    recomp::call(set_text_font, rdram, ctx, 0);
    recomp::call(set_text_colour, rdram, ctx, 255, 255, 255, 0, 255);
    recomp::call(set_text_background_colour, rdram, ctx, 0, 0, 0, 0);
    // The line sits lower on a PAL console, whose picture has more lines. menu_text gives 0 when
    // the loaded table is too short to hold the text.
    recomp::call(draw_text, rdram, ctx, dl, -0x8000, game::menus::pal_console(rdram) ? 234 : 208,
                 game::menus::menu_text(rdram, missing_controller_text), text_centred);
}
