// The arena widgets beside each racer's portrait: the treasure stack, the eggs and
// the battle banana count, for one racer or for the four racers of an arena game laid
// out by the number of viewports. Every element they move is put back before they
// return, so one set of template positions serves all four racers.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

#include "hud_internal.h"

using namespace game::hud;
using recomp::arg;
using recomp::call;
using recomp::params;
using recomp::read_f64;
using recomp::read_s16;
using recomp::read_s8;
using recomp::read_u32;
using recomp::write_u32;
using recomp::write_u8;

namespace rd = game::records::racer_data;

namespace {

// These are indices into the shared HUD element table, so a change to one of these elements is
// seen by every function that draws it.
constexpr uint32_t portrait = 50, treasure_icon = 32, egg = 51;
constexpr uint32_t grey = 0x80808080;
constexpr int32_t portrait_assets = 56;
constexpr int32_t arena_racers = 4;

// Rounds toward zero, so a position saved through it and later put back is a whole number.
int32_t trunc(float v) { return do_trunc_w_s(v); }

void pal_stretch(uint8_t* rdram, uint8_t on) { write_u8(rdram, hud_pal_stretch, on); }

// The read is signed because callers compare the result with -1.
int32_t player_of(const uint8_t* rdram, uint32_t data) { return read_s16(rdram, data + rd::player_index); }

// Whether the racer's portrait is drawn beside its score.
bool shows_portrait(const uint8_t* rdram, uint32_t data) {
    // With three viewports only a racer with player index -1 passes, and with four nobody does.
    const uint32_t count = viewport_count(rdram);
    return count == 1 || count == 2 || (count == 3 && player_of(rdram, data) == -1);
}

void set_portrait(uint8_t* rdram, uint32_t data) {
    // The asset stays on the shared element after the draw, so it must be set again for each
    // racer. Character 3, for example, gives asset 59.
    set_h(rdram, portrait, he::asset, portrait_assets + read_s8(rdram, data + rd::character_id));
}

void stretched_portrait(uint8_t* rdram, recomp_context* ctx) {
    pal_stretch(rdram, 1);
    draw(rdram, ctx, portrait);
    pal_stretch(rdram, 0);
}

// The racers of an arena game and the reference player for the split layouts.
struct Arena {
    RacerList racers;
    // Player index that drawn_for matches when there are three or more viewports; -1 when the
    // reference has no racer data.
    int32_t reference_player;
};
Arena arena_of(uint8_t* rdram, recomp_context* ctx, uint32_t object) {
    Arena a{racer_list(rdram, ctx, get_racer_objects), 0};
    const uint32_t reference = object != 0 ? object : (a.racers.count > 0 ? a.racers.object(rdram, 0) : 0);
    const uint32_t data = racer_data_of(rdram, reference);
    a.reference_player = data != 0 ? player_of(rdram, data) : -1;
    return a;
}

bool drawn_for(const uint8_t* rdram, const Arena& a, uint32_t data) {
    // One or two viewports show every racer that has data; with more, only the reference player's
    // racer is drawn. The null test comes first so that player_of never reads through address 0.
    return data != 0 && (viewport_count(rdram) < 3 || player_of(rdram, data) == a.reference_player);
}

} // namespace

// (racer data)
RECOMP_FUNC void hud_treasure(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_treasure", game::vram::hud_treasure);
    const uint32_t data = arg<uint32_t>(ctx, 0);
    // Saved before the loop, which lowers y by 3 for each of the ten icons, 30 in all.
    const int32_t y0 = trunc(get_f(rdram, treasure_icon, he::y));
    if (shows_portrait(rdram, data)) {
        set_portrait(rdram, data);
        stretched_portrait(rdram, ctx);
    }
    const int32_t laps = read_s8(rdram, data + rd::lap);
    for (int32_t i = 0; i < 10; ++i) {
        // Icons below the lap value keep the colour set on entry and the rest turn grey: with a
        // value of 4, icons 0-3 keep it and 4-9 are grey. A value of 10 or more greys none.
        if (i >= laps) {
            write_u32(rdram, hud_texture_colour, grey);
        }
        pal_stretch(rdram, 1);
        draw(rdram, ctx, treasure_icon);
        pal_stretch(rdram, 0);
        add_f(rdram, treasure_icon, he::y, -3.0f);
    }
    set_f(rdram, treasure_icon, he::y, CVT_S_W(y0));
    // The grey would otherwise carry over to whatever is drawn next with this colour.
    write_u32(rdram, hud_texture_colour, hud_white_batched);
    pal_stretch(rdram, 0);
}

// (racer data, rate)
RECOMP_FUNC void hud_eggs_portrait(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_eggs_portrait", game::vram::hud_eggs_portrait);
    const uint32_t data = arg<uint32_t>(ctx, 0);
    const int32_t x0 = trunc(get_f(rdram, egg, he::x));
    set_portrait(rdram, data);
    pal_stretch(rdram, 1);
    if (shows_portrait(rdram, data)) {
        draw(rdram, ctx, portrait);
    }
    const int32_t s = get_b(rdram, egg, he::state);
    // Alpha falls from 255 at state 0 to 1 at 127, then climbs from 0 at -128 to 254 at -1, so a
    // state byte that wraps fades out and in without a jump. The cap below only changes state 0,
    // from 255 to 254.
    int32_t alpha = s >= 0 ? 255 - 2 * s : 2 * s + 256;
    if (alpha > 254) {
        alpha = 254;
    }
    int32_t icons = 0;
    // Both loops share this counter and the advancing x, so the row never exceeds three icons and
    // the second group continues where the first stopped.
    const auto icon = [&] {
        draw(rdram, ctx, egg);
        add_f(rdram, egg, he::x, 12.0f);
        ++icons;
    };
    const int32_t completed = read_s8(rdram, data + rd::lap);
    while (icons < completed && icons < 3) {
        icon();
    }
    // Only the eggs counted by arena_value fade. With a lap value of 1 and an arena_value of 3,
    // one egg is drawn in the entry colour and two with this alpha; the third finds no room. The
    // colour is left set, and hud_draw_eggs resets it after each racer.
    write_u32(rdram, hud_texture_colour, 0xFFFFFF00u | static_cast<uint32_t>(alpha));
    for (int32_t nest = read_s8(rdram, data + rd::arena_value); nest > 0 && icons < 3; --nest) {
        icon();
    }
    set_f(rdram, egg, he::x, CVT_S_W(x0));
    pal_stretch(rdram, 0);
}

// (racer object or 0 for the first racer, rate)
RECOMP_FUNC void hud_draw_eggs(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_draw_eggs", game::vram::hud_draw_eggs);
    const auto [object, rate] = params<uint32_t, int32_t>(rdram, ctx);
    const Arena a = arena_of(rdram, ctx, object);
    const uint32_t count = viewport_count(rdram);
    if (count == 2) {
        int32_t finished = 0;
        for (int32_t i = 0; i < a.racers.count; ++i) {
            const uint32_t data = racer_data_of(rdram, a.racers.object(rdram, i));
            if (data != 0 && player_of(rdram, data) != -1 && read_s8(rdram, data + rd::finished) != 0) {
                ++finished;
            }
        }
        // Both early returns come before sprite_anim_mode is switched on, so neither leaves it
        // set.
        if (finished == 2) {
            return;
        }
    }
    if (a.racers.count != arena_racers) {
        return;
    }
    sprite_anim_mode(rdram, ctx, 1);
    const int32_t x0 = trunc(get_f(rdram, portrait, he::x)), y0 = trunc(get_f(rdram, portrait, he::y));
    // The egg's offset from the portrait is kept so that its x can be rebuilt for each racer from
    // the portrait's new place.
    const int32_t dx = trunc(get_f(rdram, egg, he::x) - CVT_S_W(x0));
    const int32_t dy = trunc(get_f(rdram, egg, he::y) - CVT_S_W(y0));
    for (int32_t i = 0; i < arena_racers; ++i) {
        const uint32_t data = racer_data_of(rdram, a.racers.object(rdram, i));
        if (drawn_for(rdram, a, data)) {
            call(hud_eggs_portrait, rdram, ctx, data, rate);
        }
        write_u32(rdram, hud_texture_colour, hud_white_batched);
        // One viewport lays the racers in a row 68 apart, at x0, +68, +136 and +204. Two viewports
        // stack them in a column. With three or more nothing moves, as drawn_for picks by player.
        if (count == 1) {
            add_f(rdram, portrait, he::x, 68.0f);
        } else if (count == 2) {
            set_f(rdram, portrait, he::x, CVT_S_W(x0));
            for (const uint32_t n : {portrait, egg}) {
                // On PAL the stored step replaces the 55; it is added in double precision and then
                // narrowed to float.
                if (is_pal(rdram)) {
                    set_f(rdram, n, he::y,
                          static_cast<float>(static_cast<double>(get_f(rdram, n, he::y)) +
                                             read_f64(rdram, hud_pal_eggs_row)));
                } else {
                    add_f(rdram, n, he::y, 55.0f);
                }
            }
        }
        set_f(rdram, egg, he::x, get_f(rdram, portrait, he::x) + CVT_S_W(dx));
    }
    // Restored from the saved values rather than by undoing steps, so rounding in the PAL steps
    // cannot build up from frame to frame.
    set_f(rdram, portrait, he::x, CVT_S_W(x0));
    set_f(rdram, portrait, he::y, CVT_S_W(y0));
    set_f(rdram, egg, he::x, CVT_S_W(x0 + dx));
    set_f(rdram, egg, he::y, CVT_S_W(y0 + dy));
    sprite_anim_mode(rdram, ctx, 0);
}

// (racer object or 0 for the first racer, rate)
RECOMP_FUNC void hud_battle_portraits(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_battle_portraits", game::vram::hud_battle_portraits);
    const auto [object, rate] = params<uint32_t, int32_t>(rdram, ctx);
    const Arena a = arena_of(rdram, ctx, object);
    sprite_anim_mode(rdram, ctx, 1);
    if (a.racers.count == arena_racers) {
        const auto move = [&](int32_t dx, int32_t dy) {
            for (const uint32_t n : {50u, 52u, 53u, 54u, 55u}) {
                add_f(rdram, n, he::x, CVT_S_W(dx));
            }
            for (const uint32_t n : {50u, 53u, 54u, 55u}) {
                add_f(rdram, n, he::y, CVT_S_W(dy));
            }
            // Element 52 takes the vertical step with its sign flipped, so it must stay out of the
            // list above.
            add_f(rdram, 52, he::y, -CVT_S_W(dy));
        };
        const int32_t x0 = trunc(get_f(rdram, portrait, he::x)), y0 = trunc(get_f(rdram, portrait, he::y));
        // tx is an absolute x, while ty is an offset from y0.
        int32_t tx = x0, ty = 0;
        const uint32_t count = viewport_count(rdram);
        for (int32_t i = 0; i < arena_racers; ++i) {
            // The step is measured from the portrait's current position, and the other four
            // elements follow by the same amount.
            move(trunc(CVT_S_W(tx) - get_f(rdram, portrait, he::x)),
                 trunc(CVT_S_W(y0 + ty) - get_f(rdram, portrait, he::y)));
            const uint32_t data = racer_data_of(rdram, a.racers.object(rdram, i));
            if (drawn_for(rdram, a, data)) {
                call(hud_lives_render, rdram, ctx, data, rate);
            }
            if (count == 1) {
                tx += 68;
            } else if (count == 2) {
                ty += 55;
                if (is_pal(rdram)) {
                    // Here the PAL value is added on top of the 55, unlike in hud_draw_eggs, and
                    // the sum is cut to a whole number at each racer.
                    ty = do_trunc_w_d(CVT_D_W(ty) + read_f64(rdram, hud_pal_battle_row));
                }
            }
        }
        move(trunc(CVT_S_W(x0) - get_f(rdram, portrait, he::x)), trunc(CVT_S_W(y0) - get_f(rdram, portrait, he::y)));
    }
    sprite_anim_mode(rdram, ctx, 0);
}

// (racer data, rate)
RECOMP_FUNC void hud_lives_render(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_lives_render", game::vram::hud_lives_render);
    const uint32_t data = arg<uint32_t>(ctx, 0);
    set_portrait(rdram, data);
    if (shows_portrait(rdram, data)) {
        stretched_portrait(rdram, ctx);
        // The display list's render state is set up again after the portrait, before the digits
        // are drawn.
        call(rdp_init, rdram, ctx, hud_dlist);
        call(rendermode_reset, rdram, ctx, hud_dlist);
    }
    const bool two = viewport_count(rdram) == 2;
    const int32_t k = read_s8(rdram, data + rd::banana_count);
    if (k < 10) {
        set_h(rdram, 54, he::frame, k);
        // A lone digit is shifted by 6 in the two-viewport layout, and the shift is undone after
        // the draw under the same condition. The two must match: hud_battle_portraits moves
        // element 54 only by relative steps, so a leftover shift would add up.
        if (two) {
            add_f(rdram, 54, he::x, 6.0f);
        }
    } else {
        // Element 54 holds the tens and 55 the units: 27 gives frames 2 and 7.
        set_h(rdram, 54, he::frame, k / 10);
        set_h(rdram, 55, he::frame, k % 10);
        draw(rdram, ctx, 55);
    }
    draw(rdram, ctx, 54);
    if (two && k < 10) {
        add_f(rdram, 54, he::x, -6.0f);
    }
    // The two-viewport layout shows only the portrait and the number. The opaque and stretch
    // settings apply to element 52 alone and are switched off again after it.
    if (!two) {
        draw(rdram, ctx, 53);
        opaque(rdram, ctx, 1);
        pal_stretch(rdram, 1);
        draw(rdram, ctx, 52);
        pal_stretch(rdram, 0);
        opaque(rdram, ctx, 0);
    }
}
