// The in-race HUD's state: loading and freeing its assets, building the per-player
// element sets for the race type and screen layout, and the accessors the rest of the
// game reads.
//
// The asset table, the element templates and the layout tables are the game's data.
// The asset table is counted no further than its section's size, every access by asset
// index stays inside the table that was loaded (the preloads skip entries past its
// end), and layout entries that name no element of a set (or
// tables without their end mark) stop at one set's worth of entries.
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
using recomp::read_u16;
using recomp::read_u32;
using recomp::read_u8;
using recomp::set_result;
using recomp::write_f32;
using recomp::write_s16;
using recomp::write_s32;
using recomp::write_s8;
using recomp::write_u16;
using recomp::write_u32;
using recomp::write_u8;

namespace hsc = game::records::hud_sound_channel;

namespace {

// Layout tables and the asset table both end with this value. In a layout table, other negative
// numbers are only skipped.
constexpr int16_t table_end = -1;
// The sprites loaded with the HUD and never aged out.
constexpr int32_t preloaded_sprites[] = {1, 23, 8, 17};
constexpr uint32_t bytes_per_asset = 5; // the asset word and the idle byte
// Bytes 0 to 29 of each element come from its template; the copy in build_set touches nothing past
// them.
constexpr uint32_t template_bytes = 0x1E;

// With either of these types hud_init_element puts the HUD in place at once instead of starting it
// off to the side.
constexpr int32_t race_type_1 = 1, race_type_hub = 5;
constexpr int32_t arena_bit = arena_race_bit;

// Its counter is set to 5 for each set, then lowered to 3 by the two-player layout.
constexpr uint32_t coin_element = 46;

float f(uint8_t* rdram, uint32_t element, uint32_t field) { return read_f32(rdram, element + field); }
void add(uint8_t* rdram, uint32_t element, uint32_t field, float d) {
    write_f32(rdram, element + field, f(rdram, element, field) + d);
}

// Moves the x of these elements of a set by d.
template <size_t N> void shift_x(uint8_t* rdram, uint32_t set, const uint32_t (&elements)[N], float d) {
    for (const uint32_t n : elements) {
        add(rdram, element_of(set, n), he::x, d);
    }
}

// Tells which elements keep their size in split screen: 0 to 3, 37, 47, 48 and 50 to 55. It is
// asked only for assets that have no case of their own in adjust_for_split_screen, so a kept
// element showing asset 54 is still scaled.
bool scale_kept(uint32_t n) { return n <= 3 || n == 37 || n == 47 || n == 48 || (n >= 50 && n <= 55); }

// Calls place(element address, entry address) for each entry of a layout table that
// names an element of the set, up to the end mark or one set's worth of entries.
template <typename Place>
void for_each_place(const uint8_t* rdram, uint32_t table, uint32_t entry_size, uint32_t set, Place place) {
    // The limit bounds the reads when a table has no end mark.
    for (uint32_t i = 0; i < hud_layout_table_limit; ++i) {
        const uint32_t entry = table + entry_size * i;
        const int16_t n = read_s16(rdram, entry);
        if (n == table_end) {
            break;
        }
        // A number outside the set is passed over and the walk goes on, so one odd entry does not
        // drop those after it. Without the test, place would write outside the set.
        if (n >= 0 && n < static_cast<int16_t>(hud_set_elements)) {
            place(element_of(set, static_cast<uint32_t>(n)), entry);
        }
    }
}

// Positions of the two-player layout for set k (0 top, 1 bottom).
void place_two_player(uint8_t* rdram, uint32_t set, uint32_t k) {
    // An entry is three 16-bit words: element, x, y. The bottom view lies 108 away from the top
    // one, but the two kinds of element move in opposite directions: with y = 20 a texture element
    // gets 20 and 128, another element 80 and -28.
    for_each_place(rdram, hud_layout_two_player, 6, set, [&](uint32_t e, uint32_t entry) {
        const int32_t x = read_s16(rdram, entry + 2), y = read_s16(rdram, entry + 4);
        write_f32(rdram, e + he::x, CVT_S_W(x));
        if (texture_element(rdram, e)) {
            write_f32(rdram, e + he::y, CVT_S_W(k == 0 ? y : y + 108));
        } else {
            write_f32(rdram, e + he::y, CVT_S_W(k == 0 ? y + 60 : y - 48));
        }
    });
    // Written after the table, so these positions replace the ones it gave for the same elements.
    // They do not depend on k: both sets get the same y, without the step of 108.
    const struct {
        uint32_t n;
        float x, y;
    } fixed[] = {
        {50, read_f32(rdram, hud_two_player_x_50), 17.0f},
        {32, 247.0f, 45.0f},
        {51, read_f32(rdram, hud_two_player_x_51), 49.0f},
        {52, 103.0f, 49.0f},
        {53, 264.0f, 50.0f},
        {54, read_f32(rdram, hud_two_player_x_54), 51.0f},
        {55, 274.0f, 51.0f},
    };
    for (const auto& p : fixed) {
        write_f32(rdram, element_of(set, p.n) + he::x, p.x);
        write_f32(rdram, element_of(set, p.n) + he::y, p.y);
    }
    // Replaces the 5 that build_set wrote just before calling this, so that write has to stay
    // ahead of the call.
    write_s8(rdram, element_of(set, coin_element) + he::counter, 3);
}

// Positions of the three- and four-player layouts for set k (left 0 and 2, top 0 and 1).
void place_four_player(uint8_t* rdram, uint32_t set, uint32_t k) {
    // Set 0 is top left, 1 top right, 2 bottom left and 3 bottom right.
    const bool left = k == 0 || k == 2, top = k == 0 || k == 1;
    for_each_place(rdram, hud_layout_four_player, 8, set, [&](uint32_t e, uint32_t entry) {
        // The entry has one y for both columns but two x values, and the right one is relative to
        // its own half. With x_left = x_right = 30, a texture element gets 30 and 190, another
        // element -50 and 110; both pairs are 160 apart.
        const int32_t x_left = read_s16(rdram, entry + 2), y = read_s16(rdram, entry + 4);
        const int32_t x_right = read_s16(rdram, entry + 6);
        if (texture_element(rdram, e)) {
            write_f32(rdram, e + he::x, CVT_S_W(left ? x_left : x_right + 160));
            write_f32(rdram, e + he::y, CVT_S_W(top ? y : y + 108));
        } else {
            write_f32(rdram, e + he::x, CVT_S_W(left ? x_left - 80 : x_right + 80));
            write_f32(rdram, e + he::y, CVT_S_W(top ? y + 60 : y - 48));
        }
    });
}

// The smaller look of the split-screen layouts.
void adjust_for_split_screen(uint8_t* rdram, uint32_t set) {
    const double wide_scale = read_f64(rdram, hud_multiplayer_scale);
    for (uint32_t n = 0; n < hud_set_elements; ++n) {
        const uint32_t e = element_of(set, n);
        const int16_t asset = read_s16(rdram, e + he::asset);
        // The asset is read once per element, so a swapped number is not matched again. The four
        // swapped assets keep their scale; the replacement alone changes their look.
        switch (asset) {
        case 9:
            write_s16(rdram, e + he::asset, 10);
            break;
        case 4:
            write_s16(rdram, e + he::asset, 15);
            break;
        case 11:
            write_s16(rdram, e + he::asset, 12);
            break;
        case 18:
            write_s16(rdram, e + he::asset, 28);
            break;
        case 54:
            // The product is formed in double and rounded to float once, at the end. Multiplying
            // in float could give a slightly different scale.
            write_f32(rdram, e + he::scale,
                      static_cast<float>(static_cast<double>(f(rdram, e, he::scale)) * wide_scale));
            break;
        default:
            if (!scale_kept(n)) {
                write_f32(rdram, e + he::scale, f(rdram, e, he::scale) * 0.75f);
            }
            break;
        }
    }
}

// The one set element k: templates, layout positions and the race-type adjustments.
void build_set(uint8_t* rdram, recomp_context* ctx, uint32_t set, uint32_t k, int32_t layout, int32_t race_type) {
    // The adjustments below add to, multiply or replace what the templates supply, so the copy
    // must come first. Copying again on each call also keeps shifts and scales from piling up when
    // the sets are rebuilt.
    for (uint32_t n = 0; n < hud_set_elements; ++n) {
        for (uint32_t b = 0; b < template_bytes; ++b) {
            write_u8(rdram, element_of(set, n) + b, read_u8(rdram, element_of(hud_element_templates, n) + b));
        }
    }
    write_s8(rdram, element_of(set, coin_element) + he::counter, 5);
    // Layout 0 keeps the template positions. Layouts 2 and 3 share one table, and the set number
    // alone picks the quarter of the screen.
    if (layout == 1) {
        place_two_player(rdram, set, k);
    } else if (layout == 2 || layout == 3) {
        place_four_player(rdram, set, k);
    }
    if (layout == 0) {
        write_s8(rdram, element_of(set, 2) + he::last_value, 1);
        write_s8(rdram, element_of(set, 27) + he::last_value, 1);
    } else {
        // Runs after placement, but changes only assets and scales, so the positions stay as
        // placed.
        adjust_for_split_screen(rdram, set);
        if (layout == 1) {
            write_s8(rdram, element_of(set, 2) + he::last_value, 1);
            write_s8(rdram, element_of(set, 27) + he::last_value, 1);
        } else {
            // These follow adjust_for_split_screen because they override it: each listed element
            // goes back to full scale and gets its own asset, whatever the swap or the 0.75 factor
            // left there.
            const struct {
                uint32_t n;
                int16_t asset;
            } banners[] = {{30, 38}, {31, 43}, {29, 41}, {12, 37}, {13, 39}, {35, 45}, {36, 44}, {14, 42}};
            for (const auto& b : banners) {
                write_f32(rdram, element_of(set, b.n) + he::scale, 1.0f);
                write_s16(rdram, element_of(set, b.n) + he::asset, b.asset);
            }
        }
    }
    // The shifts of these two groups add up when several conditions hold. A time trial that is
    // also a dav challenge moves the second group by -58 + 28 = -30.
    constexpr uint32_t bananas[] = {7, 8, 9, 28, 27, 18};
    constexpr uint32_t laps[] = {3, 4, 5, 6, 16};
    if (call<int32_t>(is_in_time_trial, rdram, ctx) != 0) {
        shift_x(rdram, set, bananas, -25.0f);
        shift_x(rdram, set, laps, -58.0f);
    }
    const uint32_t count = read_u8(rdram, hud_viewport_count);
    if (race_type == race_type_boss) {
        shift_x(rdram, set, bananas, -120.0f);
        shift_x(rdram, set, laps, 28.0f);
    } else if (race_type == race_type_treasure) {
        // Done before the PAL scaling below, so this offset is scaled together with the rest of y.
        if (is_pal(rdram)) {
            add(rdram, element_of(set, 32), he::y, -4.0f);
        }
        // With more than two views the left column moves 15 right and the right column 10 left. A
        // single view moves 10 left, and two views stay where they are.
        int32_t d = 0;
        if (count > 2) {
            d = k == 0 || k == 2 ? 15 : -10;
        } else if (count == 1) {
            d = -10;
        }
        shift_x(rdram, set, bananas, CVT_S_W(d));
    }
    if (call<int32_t>(is_dav_challenge, rdram, ctx) != 0) {
        shift_x(rdram, set, laps, 28.0f);
    }
    // Comes after all the layout and race-type moves, so the scale applies to the final y,
    // including the 108 between views. The x shifts are not scaled.
    if (is_pal(rdram)) {
        const double y_scale = read_f64(rdram, hud_pal_y_scale);
        for (uint32_t n = 0; n < hud_set_elements; ++n) {
            const uint32_t e = element_of(set, n);
            write_f32(rdram, e + he::y, static_cast<float>(static_cast<double>(f(rdram, e, he::y)) * y_scale));
            add(rdram, e, he::x, -4.0f);
            // Subtracted after the scaling, so it is a full 10 units: y becomes y * y_scale - 10.
            if (texture_element(rdram, e)) {
                add(rdram, e, he::y, -10.0f);
            }
        }
        // For texture elements in this range the 10 cancels the one just subtracted, leaving y *
        // y_scale; the others end 10 higher in value.
        for (uint32_t n = 39; n <= 45; ++n) {
            add(rdram, element_of(set, n), he::y, 10.0f);
        }
    }
    // Set last so that it holds in each layout. Any earlier and split screen would turn asset 18
    // into 28 and asset 9 into 10.
    write_f32(rdram, element_of(set, 20) + he::scale, 1.0f);
    write_s16(rdram, element_of(set, 20) + he::asset, 18);
    write_s16(rdram, element_of(set, 21) + he::asset, 9);
    write_s16(rdram, element_of(set, 22) + he::asset, 9);
}

} // namespace

// Loads the assets and allocates the sets, then has hud_init_element fill them, then resets voices
// and sound channels. hud_free gives back the three blocks allocated here.
RECOMP_FUNC void hud_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_init", game::vram::hud_init);
    // The stored layout picks the positions in build_set and the entry that hud_setting returns.
    // The view count is what cam_set_layout returns for it, and it is also used by
    // hud_audio_update to choose the sound limit.
    const int32_t layout = call<int32_t>(cam_get_viewport_layout, rdram, ctx);
    write_s32(rdram, hud_layout, layout);
    write_u8(rdram, hud_viewport_count, static_cast<uint8_t>(call<int32_t>(cam_set_layout, rdram, ctx, layout)));
    write_u32(rdram, hud_settings, call<uint32_t>(get_settings, rdram, ctx));
    write_u8(rdram, hud_silver_coin_race, static_cast<uint8_t>(call<int32_t>(check_if_silver_coin_race, rdram, ctx)));

    const uint32_t table = call<uint32_t>(asset_table_load, rdram, ctx, hud_asset_section);
    write_u32(rdram, hud_asset_table, table);
    // A table without its end mark is counted only as far as the section holds entries.
    const uint32_t capacity = table == 0 ? 0 : call<uint32_t>(asset_table_size, rdram, ctx, hud_asset_section) / 2;
    int32_t count = 0;
    // Entries are 16 bits wide, hence the section size divided by 2: 256 bytes allow at most 128
    // entries. A table that failed to load has capacity 0 and is not read.
    while (static_cast<uint32_t>(count) < capacity &&
           read_s16(rdram, table + 2 * static_cast<uint32_t>(count)) != table_end) {
        ++count;
    }
    write_s32(rdram, hud_asset_count, count);

    // One block holds both arrays, words first so that they stay aligned. For 60 assets it is 300
    // bytes, with the idle bytes starting at offset 240. Freeing the words therefore frees the
    // idle bytes too.
    const uint32_t words = call<uint32_t>(mempool_alloc_safe, rdram, ctx, count * bytes_per_asset, hud_pool_colour);
    const uint32_t idle = words + 4 * static_cast<uint32_t>(count);
    write_u32(rdram, hud_assets, words);
    write_u32(rdram, hud_asset_idle_frames, idle);
    // A zero word means not loaded, and hud_free relies on that to skip entries, so the fresh
    // block has to be cleared before use.
    for (uint32_t i = 0; i < static_cast<uint32_t>(count); ++i) {
        write_u32(rdram, words + 4 * i, 0);
        write_u8(rdram, idle + i, 0);
    }
    for (const int32_t asset : preloaded_sprites) {
        if (asset < count) {
            const uint32_t sprite =
                call<uint32_t>(tex_load_sprite, rdram, ctx, asset_entry(rdram, asset) & hud_id_mask, 1);
            write_u32(rdram, words + 4 * static_cast<uint32_t>(asset), sprite);
        }
    }

    // All sets share one block, and the address of set 0 is also the one to free. Its size covers
    // built_sets sets, while every one of the hud_sets slots gets an address, so a slot from
    // built_sets on must not be used as a set.
    const uint32_t sets =
        call<uint32_t>(mempool_alloc_safe, rdram, ctx, built_sets(rdram) * hud_set_size, hud_pool_colour);
    for (uint32_t k = 0; k < hud_sets; ++k) {
        write_u32(rdram, hud_element_sets + 4 * k, sets + hud_set_size * k);
    }
    // Needs the layout, view count and set addresses stored above.
    call(hud_init_element, rdram, ctx);

    write_u8(rdram, hud_stopwatch_voice_range, 0);
    write_s32(rdram, hud_wrong_way_voice_timer, 0);
    write_u16(rdram, hud_stopwatch_last_voice, 0);
    write_u8(rdram, hud_stopwatch_texture2, 4);
    write_u8(rdram, hud_stopwatch_texture, 4);
    write_u8(rdram, hud_stopwatch_anim, 4);
    write_u8(rdram, hud_stopwatch_anim_bounce, 1);
    write_u8(rdram, hud_stopwatch_anim_step, 1);
    // Must be cleared here: channel 0 gets volume 0 below, and with this flag still set the next
    // hud_audio_update would change the active-sound limit.
    write_u8(rdram, hud_restore_sound_limit, 0);
    write_u16(rdram, hud_delayed_sound_id, 0);
    // Zero means no voice is pending. hud_sound_play_delayed turns requests away while this is
    // anything else.
    write_s32(rdram, hud_delayed_sound_timer, 0);
    write_u32(rdram, hud_engine_rev_handle, 0);
    write_u32(rdram, hud_balloon_sound_handle, 0);
    write_u8(rdram, hud_minimap_fade_flags, 0);

    const uint32_t cycle = call<uint32_t>(get_misc_asset, rdram, ctx, hud_colour_cycle_asset);
    write_u32(rdram, hud_colour_cycle, cycle);
    call(func_8007F1E8, rdram, ctx, cycle);
    call(sndp_set_group_volume, rdram, ctx, 0, 0x7FFF);
    call(sndp_set_group_volume, rdram, ctx, 2, 0x7FFF);
    for (uint32_t c = 0; c < 2; ++c) {
        const uint32_t channel = hud_sound_channels + hsc::size * c;
        // Volume 0 marks the channel as off. If its handle is still nonzero, the next
        // hud_audio_update stops it and clears the word.
        write_u8(rdram, channel + hsc::volume, 0);
        write_s8(rdram, channel + hsc::fade_step, 0);
        write_s8(rdram, channel + hsc::owner, -1);
        if (const uint32_t handle = read_u32(rdram, channel + hsc::handle); handle != 0) {
            call(sndp_stop, rdram, ctx, handle);
        }
    }
}

// Resets the per-race state and rebuilds the sets from the templates without loading or
// allocating, so it can run again for as long as the blocks from hud_init exist.
RECOMP_FUNC void hud_init_element(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_init_element", game::vram::hud_init_element);
    const int32_t race_type = call<int32_t>(level_type, rdram, ctx);
    const int32_t layout = read_s32(rdram, hud_layout);
    if (race_type == race_type_1 || race_type == race_type_hub) {
        write_s32(rdram, hud_slide_x, 0);
        write_u8(rdram, hud_in_place, 1);
    } else {
        // The other race types start displaced: by 320 for one or two players, by 200 for the
        // layouts with narrower views.
        write_s32(rdram, hud_slide_x, layout < 2 ? 320 : 200);
        write_f32(rdram, hud_bounce_amplitude, 2.0f);
        write_u8(rdram, hud_in_place, 0);
    }
    const bool pal = is_pal(rdram);
    write_u16(rdram, hud_bounce_angle, 0);
    write_s8(rdram, hud_race_start_stage, 0);
    write_u8(rdram, hud_slide_done, 0);
    write_u8(rdram, hud_time_blink_hidden, 0);
    write_u8(rdram, hud_wrong_way_second_voice, 0);
    write_s8(rdram, hud_minimap_fade, 0);
    write_u8(rdram, hud_minimap_fade_max, pal ? 61 : 51);
    write_u8(rdram, hud_minimap_fade_request, 0);
    write_u8(rdram, hud_hidden, 0);
    write_u8(rdram, hud_pal_stretch, 0);
    write_u8(rdram, hud_multiplayer_finish, 0);
    write_s32(rdram, hud_stopwatch_reaction_timer, -100);
    write_s32(rdram, hud_ghost_comment_timer, call<int32_t>(rand_range, rdram, ctx, 120, 360));
    write_u8(rdram, hud_player_two_started,
             static_cast<uint8_t>(call<int32_t>(is_race_started_by_player_two, rdram, ctx)));
    write_s32(rdram, hud_pak_message_x, pal ? 51 : 55);
    write_s32(rdram, hud_pak_message_y, pal ? 209 : 179);
    write_u8(rdram, hud_staff_ghost, call<uint32_t>(timetrial_ghost_staff, rdram, ctx) != 0 ? 1 : 0);

    for (uint32_t k = 0; k < built_sets(rdram); ++k) {
        const uint32_t set = read_u32(rdram, hud_element_sets + 4 * k);
        // After the loop this names the last set built, not set 0.
        write_u32(rdram, hud_current_elements, set);
        build_set(rdram, ctx, set, k, layout, race_type);
    }
    // Entry 1 is what hud_setting returns for layout 1, and entry 4 is its saved copy. If entry 1
    // is 2, an arena race stores 2 in entry 4 and uses 0; a different type of race straight after
    // copies the 2 back.
    if ((race_type & arena_bit) == 0) {
        write_s8(rdram, hud_setting_table + 1, read_s8(rdram, hud_setting_table + 4));
    } else {
        write_s8(rdram, hud_setting_table + 4, read_s8(rdram, hud_setting_table + 1));
        write_s8(rdram, hud_setting_table + 1, 0);
    }
}

// Each asset still loaded is released before the table and the words that describe it are freed.
RECOMP_FUNC void hud_free(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_free", game::vram::hud_free);
    const uint32_t words = read_u32(rdram, hud_assets);
    for (int32_t i = 0; i < asset_count(rdram); ++i) {
        const uint32_t word = words + 4 * static_cast<uint32_t>(i);
        const uint32_t loaded = read_u32(rdram, word);
        if (loaded == 0) {
            continue;
        }
        release_asset(rdram, ctx, i, loaded);
        write_u32(rdram, word, 0);
    }
    // Slot 0 holds the start of the shared block, so this one call frees all the sets.
    call(mempool_free, rdram, ctx, read_u32(rdram, hud_element_sets));
    call(mempool_free, rdram, ctx, read_u32(rdram, hud_asset_table));
    // Zeroed only after the loop has released the assets, so that no index counts as valid once
    // the table is gone.
    write_s32(rdram, hud_asset_count, 0);
    call(mempool_free, rdram, ctx, words);
    call(gParticlePtrList_flush, rdram, ctx);
}

// Returns the in-place flag: 0 after hud_init_element has displaced the HUD, 1 when it needed no
// slide.
RECOMP_FUNC void race_starting(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("race_starting", game::vram::race_starting);
    set_result(ctx, static_cast<uint32_t>(read_u8(rdram, hud_in_place)));
}

// Returns the signed entry for the current layout. In an arena race layout 1 therefore gives 0.
RECOMP_FUNC void hud_setting(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_setting", game::vram::hud_setting);
    set_result(ctx, static_cast<int32_t>(
                        read_s8(rdram, hud_setting_table + static_cast<uint32_t>(read_s32(rdram, hud_layout)))));
}

// Puts back only the stage; the slide and in-place state stay as they are.
RECOMP_FUNC void hud_reset_race_start(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("hud_reset_race_start", game::vram::hud_reset_race_start);
    write_s8(rdram, hud_race_start_stage, 0);
}

// Takes 1 to show and 0 to hide, and stores the opposite. Other values count as hidden: 2 gives
// -1, stored as 255.
RECOMP_FUNC void hud_visibility(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_visibility", game::vram::hud_visibility);
    write_u8(rdram, hud_hidden, static_cast<uint8_t>(1 - arg<int32_t>(ctx, 0)));
}
