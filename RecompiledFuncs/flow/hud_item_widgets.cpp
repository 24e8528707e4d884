// The HUD widgets of the vehicle and what it carries, and the course signs: the
// speedometre and its needle, the held weapon with its quantity, the banana counter,
// the silver-coin column, the course arrows and the wrong-way warning.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

#include "hud_internal.h"

using namespace game::hud;
using recomp::arg;
using recomp::call;
using recomp::read_f32;
using recomp::read_f64;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_s8;
using recomp::read_u32;
using recomp::read_u8;
using recomp::write_f32;
using recomp::write_s32;
using recomp::write_s8;
using recomp::write_u32;
using recomp::write_u8;

namespace rd = game::records::racer_data;
namespace ob = game::records::object;
namespace lh = game::records::level_header;

namespace {

// White with 0xA0 (160 of 255) in the alpha byte, so the signs drawn with it stay translucent.
// Code that sets it puts prim_colour back to white afterwards, so that later widgets are not
// tinted.
constexpr uint32_t sign_colour = 0xFFFFFFA0;
constexpr uint32_t grey = 0x80808080;
// 25744 in decimal, close to the 30000 that hud_speedometre aims for at speed 0 before its limit
// applies.
constexpr int16_t needle_at_rest = 0x6490;
// Distance per unit of update rate: at rate 2 a wrong-way sign moves 26 units in one call.
constexpr int32_t sign_step = 13;

// Switched on just before a draw and off after it; a call left without its partner would carry the
// adjustment into the next widget.
void pal_adjust(uint8_t* rdram, recomp_context* ctx, int32_t on) {
    call(enable_pal_viewport_height_adjust, rdram, ctx, on);
}
// Needs hud_level_header to be non-zero. hud_render_player stores it on every pass and returns
// early when there is no header, so widgets reached through it can read it directly.
int32_t race_type(const uint8_t* rdram) { return read_s8(rdram, read_u32(rdram, hud_level_header) + lh::race_type); }

// The fade of the minimap applied to an alpha of 255 (bit 1 of the fade flags).
int32_t faded_alpha(const uint8_t* rdram) {
    // While bit 1 is clear the fade does not affect the dial at all.
    if ((read_u8(rdram, hud_minimap_fade_flags) & 2) == 0) {
        return 255;
    }
    // Alpha falls linearly as the fade nears its maximum: a fade of 10 out of 40 gives 255 - 2550
    // / 40 = 191.25, cut to 191. The result has to stay within 0 to 255, because hud_speedometre
    // adds it to the low byte of a colour and a larger value would carry into blue.
    const float faded = CVT_S_W(read_s8(rdram, hud_minimap_fade)) * 255.0f;
    return do_trunc_w_s(255.0f - faded / CVT_S_W(read_u8(rdram, hud_minimap_fade_max)));
}

// The course-arrow element for arrow kind k (1 and up).
void set_up_arrow(uint8_t* rdram, int32_t k) {
    // Kinds 4 to 6 reuse the assets of kinds 1 to 3 with a half turn (0x8000) about y. Only kind 7
    // sets rotation_x, which is why hud_course_arrows clears that field after drawing.
    const struct {
        int16_t asset;
        int32_t rotation_y, rotation_x; // -1: unchanged
    } kinds[] = {{33, 0, -1},      {32, 0, -1},          {31, 0, -1}, {33, 0x8000, -1}, {32, 0x8000, -1},
                 {31, 0x8000, -1}, {30, 0x8000, 0x8000}, {30, 0, -1}, {29, 0, -1}};
    // Kind k uses row k - 1, and 9 or anything higher shares the last row, asset 29. Kind 0 would
    // index row -1, so the caller has to rule it out first.
    const auto& row = kinds[k - 1 < 8 ? k - 1 : 8];
    set_h(rdram, 33, he::asset, row.asset);
    set_h(rdram, 33, he::rotation_y, row.rotation_y);
    if (row.rotation_x >= 0) {
        set_h(rdram, 33, he::rotation_x, row.rotation_x);
    }
}

// Draws element 33 at its x and mirrored at -x.
void draw_arrow_pair(uint8_t* rdram, recomp_context* ctx) {
    draw(rdram, ctx, 33);
    // The position is negated for the second copy and negated again after it, so element 33 ends
    // where it began and the next frame starts from the same side.
    set_f(rdram, 33, he::x, -get_f(rdram, 33, he::x));
    draw(rdram, ctx, 33);
    set_f(rdram, 33, he::x, -get_f(rdram, 33, he::x));
}

} // namespace

// (racer Object, update rate)
RECOMP_FUNC void hud_speedometre(uint8_t* rdram, recomp_context* ctx) {
    // Turns the racer's speed into a needle angle that gets smaller as speed rises, eases element
    // 38 towards it, then draws the dial if the setting for this layout allows it. Needle and top
    // speed are updated even when the dial is switched off.
    const recomp::GameFunction tracked("hud_speedometre", game::vram::hud_speedometre);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    if (read_u8(rdram, hud_viewport_count) != 1 || call<int32_t>(check_if_showing_cutscene_camera, rdram, ctx) != 0) {
        return;
    }
    const uint32_t data = read_u32(rdram, object + ob::behaviour_data);
    if (read_s8(rdram, data + rd::finished) != 0) {
        return;
    }
    const float vx = read_f32(rdram, object + ob::x_velocity), vy = read_f32(rdram, object + ob::y_velocity);
    const float vz = read_f32(rdram, object + ob::z_velocity);
    // Vertical velocity counts only for vehicle value 2; for the others, falling or climbing does
    // not move the needle.
    const float squared = read_s8(rdram, data + rd::vehicle) == 2 ? vx * vx + vy * vy + vz * vz : vx * vx + vz * vz;
    const float speed = call<float>(sqrtf_recomp, rdram, ctx, squared);
    if (speed > read_f32(rdram, hud_top_speed)) {
        write_f32(rdram, hud_top_speed, speed);
    }
    // The reading runs from 0 to 100, so a speed of 25 already reaches the end of the dial. A
    // drift adds 7 before the cap, so it cannot push the needle past the end.
    float v = speed * 4.0f;
    if (read_s8(rdram, data + rd::drift_direction) != 0) {
        v += 7.0f;
    }
    if (v > 100.0f) {
        v = 100.0f;
    }
    // A positive forward_speed overrides everything computed above and sends the needle towards
    // its slow end.
    if (read_f32(rdram, data + rd::forward_speed) > 0.0f) {
        v = 0.0f;
    }
    // Speed 10 gives v = 40 and a target of 60 * 300 = 18000, while v = 100 gives 0. The limit
    // read from memory caps the slow end.
    float target = (100.0f - v) * 300.0f;
    if (const float limit = read_f32(rdram, hud_speedometre_limit); target > limit) {
        target = limit;
    }
    // A pause freezes the needle where it is, but the dial below is still drawn.
    if (!paused(rdram, ctx)) {
        float a = CVT_S_W(get_h(rdram, 38, he::rotation_z));
        // The needle rises quickly and drops slowly. From 16000, a target of 12000 (faster) covers
        // half the gap and gives 14000; a target of 18000 (slower) covers an eighth and gives
        // 16250.
        a += target >= a ? (target - a) * 0.125f : (target - a) * 0.5f;
        set_h(rdram, 38, he::rotation_z, do_trunc_w_s(a));
    }
    // One setting byte per viewport layout, flipped by C-right in the HUD buttons; 0 means the
    // dial is shown.
    if (read_s8(rdram, hud_setting_table + static_cast<uint32_t>(layout(rdram))) == 0) {
        const int32_t alpha = faded_alpha(rdram);
        draw(rdram, ctx, 45);
        call(rendermode_reset, rdram, ctx, hud_dlist);
        opaque(rdram, ctx, 1);
        // The colour bytes are fixed at white and the computed alpha fills the empty low byte.
        prim_colour(rdram, 0xFFFFFF00u + static_cast<uint32_t>(alpha));
        draw(rdram, ctx, 38);
        opaque(rdram, ctx, 0);
        for (uint32_t n = 39; n <= 44; ++n) {
            draw(rdram, ctx, n);
        }
    }
}

// Sets the angle directly, without easing, so the next hud_speedometre call starts moving from the
// rest position.
RECOMP_FUNC void hud_speedometre_reset(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("hud_speedometre_reset", game::vram::hud_speedometre_reset);
    set_h(rdram, 38, he::rotation_z, needle_at_rest);
}

// (racer Object, update rate)
RECOMP_FUNC void hud_weapon(uint8_t* rdram, recomp_context* ctx) {
    // Element 2 carries the animation: timer runs 0 to 16 as the icon grows and back to 0 as it
    // shrinks, counter runs to 120 for the pulse after that, and last_value holds the level last
    // seen. Element 49 is the quantity digit.
    const recomp::GameFunction tracked("hud_weapon", game::vram::hud_weapon);
    const uint32_t data = read_u32(rdram, arg<uint32_t>(ctx, 0) + ob::behaviour_data);
    const int32_t rate = arg<int32_t>(ctx, 1);
    if (read_s8(rdram, data + rd::finished) != 0) {
        return;
    }
    // Comes after the early return so that each path that turns the adjustment on also reaches the
    // line that turns it off.
    pal_adjust(rdram, ctx, 1);
    const int32_t level = read_s8(rdram, data + rd::weapon_level);
    const int32_t quantity = read_s8(rdram, data + rd::weapon_count);
    // Three consecutive frames per weapon kind, one per level: kind 2 at level 1 gives frame 7.
    const int32_t icon = read_s8(rdram, data + rd::weapon_kind) * 3 + level;
    const bool split = layout(rdram) >= 1 && layout(rdram) <= 3;
    if (level != get_b(rdram, 2, he::last_value)) {
        // A new level restarts the pulse from 0. Level 0, or more than one viewport, starts at 120
        // instead, which is the finished state, so no pulse plays.
        set_b(rdram, 2, he::counter, level == 0 || read_u8(rdram, hud_viewport_count) != 1 ? 120 : 0);
        set_b(rdram, 2, he::last_value, level);
    }
    const auto growth = [&](uint32_t constant) {
        const int32_t timer = get_b(rdram, 2, he::timer);
        // Sixteen steps of 4096 make 65536, one full turn, so the icon is upright again when the
        // timer reaches 16. Scale starts from 0.25 and grows with the same timer.
        set_h(rdram, 2, he::rotation_z, timer * 4096);
        set_f(rdram, 2, he::scale, static_cast<float>(static_cast<double>(timer) * read_f64(rdram, constant) + 0.25));
    };
    // With nothing held, the last icon spins and shrinks until the timer reaches 0, after which
    // nothing is drawn. Size is taken before the timer is lowered, so the first shrinking frame
    // still shows the old timer's size.
    if (quantity < 1) {
        if (get_b(rdram, 2, he::timer) >= 1) {
            growth(hud_weapon_shrink);
            const int32_t timer = get_b(rdram, 2, he::timer) - rate;
            set_b(rdram, 2, he::timer, timer < 0 ? 0 : timer);
            set_h(rdram, 2, he::frame, icon);
            if (split) {
                set_f(rdram, 2, he::scale, get_f(rdram, 2, he::scale) * 0.5f);
            }
            draw(rdram, ctx, 2);
        }
    } else {
        // A non-zero hud_weapon_word skips the growth and shows the icon upright at full size at
        // once.
        if (get_b(rdram, 2, he::timer) < 16 && read_s16(rdram, data + rd::hud_weapon_word) == 0) {
            growth(hud_weapon_growth);
        } else {
            set_h(rdram, 2, he::rotation_z, 0);
            set_f(rdram, 2, he::scale, 1.0f);
        }
        set_h(rdram, 2, he::frame, icon);
        set_b(rdram, 2, he::timer, get_b(rdram, 2, he::timer) + rate);
        // The timer is held at 16, and the pulse counter advances only on calls where the timer
        // would have passed 16, so the pulse cannot begin during growth.
        if (get_b(rdram, 2, he::timer) > 16) {
            set_b(rdram, 2, he::timer, 16);
            set_b(rdram, 2, he::counter, get_b(rdram, 2, he::counter) + rate);
            if (get_b(rdram, 2, he::counter) < 121 && layout(rdram) == 0) {
                const double angle =
                    static_cast<double>(get_b(rdram, 2, he::counter)) * read_f64(rdram, hud_weapon_pulse_angle) * 4.0;
                const float sine =
                    call<float>(sins_f, rdram, ctx, static_cast<int32_t>(static_cast<int16_t>(do_trunc_w_d(angle))));
                set_f(rdram, 2, he::scale,
                      static_cast<float>(static_cast<double>(get_f(rdram, 2, he::scale)) +
                                         read_f64(rdram, hud_weapon_pulse) * static_cast<double>(sine)));
            }
            // Held at 120 so that the next addition passes 120 again and the pulse stays off,
            // while the stored byte never climbs past its signed range.
            if (get_b(rdram, 2, he::counter) >= 121) {
                set_b(rdram, 2, he::counter, 120);
            }
        }
        if (split) {
            set_f(rdram, 2, he::scale, get_f(rdram, 2, he::scale) * 0.75f);
        }
        if (get_f(rdram, 2, he::scale) != 1.0f) {
            opaque(rdram, ctx, 1);
        }
        draw(rdram, ctx, 2);
        opaque(rdram, ctx, 0);
        // Three or more shows a steady digit, two flashes and one shows none.
        bool digit = quantity >= 3;
        if (quantity > 3) {
            // Leaves the low five bits at 0, giving the flash a known start. At rate 2 the first
            // step with two left makes those bits 30, so the digit begins hidden and appears once
            // they fall to 19; it is then visible for 20 of every 32 units.
            set_b(rdram, 49, he::state, -128);
        } else if (quantity == 2) {
            set_b(rdram, 49, he::state, get_b(rdram, 49, he::state) - rate);
            digit = (get_b(rdram, 49, he::state) & 0x1F) <= 19;
        }
        if (digit) {
            prim_colour(rdram, sign_colour);
            set_h(rdram, 49, he::frame, quantity - 1);
            draw(rdram, ctx, 49);
        }
    }
    prim_colour(rdram, white);
    pal_adjust(rdram, ctx, 0);
}

// (RacerData, update rate)
RECOMP_FUNC void hud_bananas(uint8_t* rdram, recomp_context* ctx) {
    // Element 7 is the spinning banana, 27 the still one and 28 a short animation after the spin.
    // In element 7, timer remembers the last count noticed, state the turns left and frame the
    // angle.
    const recomp::GameFunction tracked("hud_bananas", game::vram::hud_bananas);
    const uint32_t data = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    const int32_t player = read_s16(rdram, data + rd::player_index);
    // Player index -1 skips the visibility checks, so its counter is drawn in every layout.
    if (player != -1) {
        const int32_t type = race_type(rdram);
        const bool split = layout(rdram) >= 1 && layout(rdram) <= 3;
        // In layouts 1 to 3 the counter needs player option 2, which C-down cycles to, except in
        // race types 0x40 and 0x41.
        if (split && player_option(rdram, player) != 2 && type != 0x40 && type != 0x41) {
            return;
        }
        if (read_s8(rdram, data + rd::finished) != 0) {
            return;
        }
        const int32_t lap = read_s8(rdram, data + rd::lap);
        // After the first lap, a split-screen counter stays hidden until the current lap's time
        // reaches 180, unless the type has bit 0x40.
        if (split && lap >= 1 && read_s32(rdram, data + rd::lap_times + 4 * static_cast<uint32_t>(lap)) < 180 &&
            (type & 0x40) == 0) {
            return;
        }
    }
    draw(rdram, ctx, 18);
    const int32_t count = read_s8(rdram, data + rd::banana_count);
    // A change starts two turns. A change during a spin is not lost: the remembered count still
    // differs when state returns to 0, so another spin starts then.
    if (get_b(rdram, 7, he::state) == 0 && count != get_b(rdram, 7, he::timer)) {
        set_b(rdram, 7, he::state, 2);
        set_b(rdram, 7, he::timer, count);
    }
    int32_t angle = 0;
    if (get_b(rdram, 7, he::state) != 0) {
        set_f(rdram, 28, he::scale, 2.0f);
        const int32_t previous = get_h(rdram, 7, he::frame) & 0xFF;
        // The angle is one byte, so a smaller result than before means a full turn has passed: at
        // rate 2, 240 + 26 = 266 wraps to 10 and uses up one turn.
        angle = (previous + mips::mul32(13, rate)) & 0xFF;
        if (angle < previous) {
            set_b(rdram, 7, he::state, get_b(rdram, 7, he::state) - 1);
            if (get_b(rdram, 7, he::state) == 0) {
                set_b(rdram, 28, he::timer, 1);
                set_b(rdram, 28, he::state, 6);
                set_h(rdram, 28, he::frame, 1);
                // Forces the still branch below, so the follow-up animation starts in the same
                // call that ends the spin.
                angle = 0;
            }
        }
    }
    if (angle == 0) {
        opaque(rdram, ctx, 1);
        pal_adjust(rdram, ctx, 1);
        draw(rdram, ctx, 27);
        opaque(rdram, ctx, 0);
        pal_adjust(rdram, ctx, 0);
        set_h(rdram, 7, he::frame, 0);
        if (get_b(rdram, 28, he::timer) != 0) {
            // Each frame of element 28 lasts until state drops below 0, four calls at rate 2 (6,
            // 4, 2, 0, -2). After frame 6 it returns to frame 0 and one repeat is used up.
            set_b(rdram, 28, he::state, get_b(rdram, 28, he::state) - rate);
            if (get_b(rdram, 28, he::state) < 0) {
                set_b(rdram, 28, he::state, 6);
                if (get_h(rdram, 28, he::frame) >= 6) {
                    set_h(rdram, 28, he::frame, 0);
                    set_b(rdram, 28, he::timer, get_b(rdram, 28, he::timer) - 1);
                } else {
                    set_h(rdram, 28, he::frame, get_h(rdram, 28, he::frame) + 1);
                }
            }
            pal_adjust(rdram, ctx, 1);
            draw(rdram, ctx, 28);
            pal_adjust(rdram, ctx, 0);
        }
    } else {
        // The 128 is an offset for drawing only. It is removed again after the draw, because the
        // next call reads this field back as the plain angle.
        set_h(rdram, 7, he::frame, angle + 128);
        call(cam_set_sprite_anim_mode, rdram, ctx, 0);
        opaque(rdram, ctx, 1);
        pal_adjust(rdram, ctx, 1);
        draw(rdram, ctx, 7);
        set_h(rdram, 7, he::frame, get_h(rdram, 7, he::frame) - 128);
        call(cam_set_sprite_anim_mode, rdram, ctx, 1);
    }
    // A single digit uses element 8 alone. With two digits element 8 becomes the tens and element
    // 9 the ones: 23 gives frames 2 and 3.
    if (count >= -9 && count <= 9) {
        set_h(rdram, 8, he::frame, count);
    } else {
        set_h(rdram, 8, he::frame, count / 10);
        set_h(rdram, 9, he::frame, count % 10);
        draw(rdram, ctx, 9);
    }
    draw(rdram, ctx, 8);
    prim_colour(rdram, white);
}

// (RacerData, update rate)
RECOMP_FUNC void hud_silver_coins(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_silver_coins", game::vram::hud_silver_coins);
    const uint32_t data = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    // The position is cut to a whole number and kept, since the loop moves element 46 for every
    // coin and the column has to start from the same place next frame.
    const float y = CVT_S_W(do_trunc_w_s(get_f(rdram, 46, he::y)));
    set_f(rdram, 46, he::y, y);
    const int32_t collected = read_s8(rdram, data + rd::silver_coins);
    for (int32_t i = 0; i < 8; ++i) {
        // Once the index reaches the number collected, this and all later coins are grey: with 5
        // collected, coins 0 to 4 keep the normal colour and 5 to 7 turn grey.
        if (i >= collected) {
            write_u32(rdram, hud_texture_colour, grey);
        }
        draw(rdram, ctx, 46);
        set_f(rdram, 46, he::y, get_f(rdram, 46, he::y) - CVT_S_W(get_b(rdram, 46, he::counter)));
    }
    if (collected >= 8) {
        if (get_b(rdram, 46, he::timer) < 30) {
            set_b(rdram, 46, he::timer, get_b(rdram, 46, he::timer) + rate);
        }
        // The sound waits until the timer reaches 30 with all eight coins held. State is set
        // before the voice is checked, so it gets one chance: if the voice is busy at that moment,
        // the sound is dropped.
        if (get_b(rdram, 46, he::state) == 0 && get_b(rdram, 46, he::timer) >= 30) {
            set_b(rdram, 46, he::state, 1);
            if (read_u32(rdram, hud_voice_handle) == 0) {
                play(rdram, ctx, 0x147, hud_voice_handle);
            }
        }
    }
    set_f(rdram, 46, he::y, y);
    write_u32(rdram, hud_texture_colour, hud_white_batched);
}

// (RacerData, update rate)
RECOMP_FUNC void hud_course_arrows(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_course_arrows", game::vram::hud_course_arrows);
    const uint32_t data = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    // With the arrows switched off nothing below runs, so both countdowns stand still as well.
    if (read_u8(rdram, hud_course_arrows_enabled) == 0) {
        return;
    }
    const bool mirrored = (call<uint32_t>(get_filtered_cheats, rdram, ctx) & mirror_cheat) != 0;
    const int32_t time = read_s8(rdram, data + rd::course_arrow_timer);
    if (time < 1) {
        write_s8(rdram, data + rd::course_arrow_timer, 0);
    } else {
        write_s8(rdram, data + rd::course_arrow_timer, static_cast<int8_t>(time - rate));
        const int32_t k = read_u8(rdram, data + rd::course_arrow);
        if (k != 0) {
            set_up_arrow(rdram, k);
            if (mirrored && k < 30) {
                // Mirrors the arrow for the mirror cheat: 0 becomes 0x8000, and 0x8000 becomes 0
                // in the 16 bits stored.
                set_h(rdram, 33, he::rotation_y, 0x8000 - get_h(rdram, 33, he::rotation_y));
            }
            // The on-screen notice uses the same element 33, so a course arrow waits until the
            // notice countdown is over. Its own timer keeps running meanwhile.
            if (layout(rdram) == 0 && read_s8(rdram, data + rd::finished) == 0 &&
                read_u8(rdram, hud_course_arrows_timer) == 0) {
                prim_colour(rdram, sign_colour);
                draw_arrow_pair(rdram, ctx);
                set_h(rdram, 33, he::rotation_x, 0);
                prim_colour(rdram, white);
            }
        }
    }
    if (const int32_t notice = read_u8(rdram, hud_course_arrows_timer); notice != 0) {
        // Bit 0x20 makes the notice flash. Starting from the 120 set by C-down, it shows for 120
        // to 96, hides for 95 to 64, shows for 63 to 32 and hides to the end.
        if ((notice & 0x20) != 0) {
            prim_colour(rdram, sign_colour);
            set_h(rdram, 33, he::rotation_y, mirrored ? 0x8000 : 0);
            set_h(rdram, 33, he::rotation_x, 0);
            set_h(rdram, 33, he::asset, 29);
            draw_arrow_pair(rdram, ctx);
            prim_colour(rdram, white);
        }
        // Clamped at 0 because the timer is an unsigned byte; 1 - 2 would otherwise store 255 and
        // start a long new notice.
        const int32_t left = notice - rate;
        write_u8(rdram, hud_course_arrows_timer, static_cast<uint8_t>(left < 0 ? 0 : left));
    }
}

// (RacerData, update rate)
RECOMP_FUNC void hud_wrong_way(uint8_t* rdram, recomp_context* ctx) {
    // Elements 35 and 36 are the two halves of the sign. In element 35, state 1 means on screen
    // and timer gives the direction, 1 for in and -1 for out; counter in each element holds its
    // target x.
    const recomp::GameFunction tracked("hud_wrong_way", game::vram::hud_wrong_way);
    const uint32_t data = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    const int32_t w = read_u8(rdram, data + rd::wrong_way);
    const int32_t l = layout(rdram);
    if (l == 1) {
        opaque(rdram, ctx, 1);
    }
    const bool is_paused = paused(rdram, ctx);
    // In layout 0 the voice waits until the left half has arrived at its target; other layouts do
    // not wait. The voice timer also runs down only while this condition holds.
    if (w >= 121 && !is_paused && (l != 0 || get_f(rdram, 35, he::x) == CVT_S_W(get_b(rdram, 35, he::counter)))) {
        const bool second = read_u8(rdram, hud_wrong_way_second_voice) != 0;
        if (!((!second && read_s32(rdram, hud_wrong_way_voice_timer) != 0) || read_u32(rdram, hud_voice_handle) != 0)) {
            // A draw below 8 plays 0x67 and sets the flag, which lets 0x66 follow without waiting
            // for the timer, as soon as the voice handle is free. Playing 0x66 clears the flag and
            // sets a new wait of at least 120.
            if (!second && call<int32_t>(rand_range, rdram, ctx, 1, 10) < 8) {
                write_u8(rdram, hud_wrong_way_second_voice, 1);
                play(rdram, ctx, 0x67, hud_voice_handle);
            } else {
                write_u8(rdram, hud_wrong_way_second_voice, 0);
                play(rdram, ctx, 0x66, hud_voice_handle);
                write_s32(rdram, hud_wrong_way_voice_timer, call<int32_t>(rand_range, rdram, ctx, 1, 480) + 120);
            }
        }
        const int32_t left = read_s32(rdram, hud_wrong_way_voice_timer) - rate;
        write_s32(rdram, hud_wrong_way_voice_timer, left < 0 ? 0 : left);
    }
    const float s = CVT_S_W(mips::mul32(sign_step, rate));
    if (get_b(rdram, 35, he::state) == 0) {
        if (w >= 121) {
            set_b(rdram, 35, he::state, 1);
            set_b(rdram, 35, he::timer, 1);
            set_b(rdram, 35, he::last_value, 0);
            const int32_t player = read_s16(rdram, data + rd::player_index);
            // Targets are stored in signed bytes, so they have to stay within -128 to 127. In
            // layouts 2 and 3, players 0 and 2 get the left-hand pair and the others the
            // right-hand pair.
            int32_t left_target = -31, right_target = 52;
            if (l == 1) {
                left_target = -21;
                right_target = 42;
            } else if (l == 2 || l == 3) {
                const bool left = player == 0 || player == 2;
                left_target = left ? -100 : 59;
                right_target = left ? -55 : 104;
            }
            set_b(rdram, 35, he::counter, left_target);
            set_b(rdram, 36, he::counter, right_target);
            // In layout 0 the halves start at 252 and -148 and close in on 52 and -31.
            set_f(rdram, 36, he::x, CVT_S_W(right_target + 200));
            set_f(rdram, 35, he::x, CVT_S_W(right_target - 200));
            play(rdram, ctx, 0x16, 0);
        }
    } else if (get_b(rdram, 35, he::state) == 1) {
        if (get_b(rdram, 35, he::timer) == -1) {
            set_f(rdram, 35, he::x, get_f(rdram, 35, he::x) - s);
            set_f(rdram, 36, he::x, get_f(rdram, 36, he::x) + s);
            // State returns to 0 only when the left half is beyond -200, so the sign cannot be
            // triggered again while it is still leaving.
            if (get_f(rdram, 35, he::x) < -200.0f) {
                set_b(rdram, 35, he::state, 0);
            }
        } else if (get_b(rdram, 35, he::timer) == 1) {
            const float left_target = CVT_S_W(get_b(rdram, 35, he::counter));
            const float right_target = CVT_S_W(get_b(rdram, 36, he::counter));
            const float left = get_f(rdram, 35, he::x) + s, right = get_f(rdram, 36, he::x) - s;
            // Each half stops exactly on its target. The voice check above compares x with the
            // target for equality and relies on this.
            set_f(rdram, 35, he::x, left < left_target ? left : left_target);
            set_f(rdram, 36, he::x, right > right_target ? right : right_target);
            // The sign enters at 121 but leaves only below 91, so a value hovering around one
            // threshold does not make it slide in and out repeatedly.
            if (w < 91) {
                set_b(rdram, 35, he::timer, -1);
                play(rdram, ctx, 0x16, 0);
            }
        }
    }
    if (get_b(rdram, 35, he::state) == 1 && !is_paused) {
        prim_colour(rdram, sign_colour);
        draw(rdram, ctx, 35);
        draw(rdram, ctx, 36);
        prim_colour(rdram, white);
    }
    opaque(rdram, ctx, 0);
}
