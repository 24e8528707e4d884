// The trophy cabinet (behaviour 74), the lighthouse (99) and the rocket signpost (100):
// solid hub fixtures the player bumps into. The cabinet shows the world's won trophy,
// lights up while the world's trophy race is open and, bumped, opens the trophy-race
// dialogue or refuses with a message and a jingle; the signpost starts the rocket
// cut-scene when bumped or horned at.
#include <cstdint>

#include "behaviour_internal.h"
#include "progress_fixtures.h"
#include "recomp/mips.h"

using recomp::arg;
using recomp::read_f32;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_s8;
using recomp::read_u16;
using recomp::read_u32;
using recomp::read_u8;
using recomp::write_f32;
using recomp::write_s16;
using recomp::write_s32;
using recomp::write_u16;
using recomp::write_u32;
using recomp::write_u8;

namespace {

using namespace game::behaviours;
using namespace game::behaviours::fixtures;
using game::objects::word;
namespace tc = game::records::trophy_cabinet;
namespace tcd = game::records::trophy_cabinet_data;
namespace st = game::records::settings;
namespace entry = game::records::level_object_entry;
namespace lh = game::records::level_header;

// This and the next constant are addresses in game memory, not values: the loop reads the shade
// through them each time it needs one.
constexpr uint32_t resting_shade = 0x800E6594;     // f32
constexpr uint32_t open_shade = 0x800E6598;        // f32
constexpr uint32_t shade_a = 0x28, shade_b = 0x2C; // f32 of the shading record

constexpr uint32_t cabinet_yaw_byte = 0x08;
constexpr uint32_t sign_size_byte = 0x09, sign_yaw_byte = 0x0A;
// One unit is 1/64 of the 16-bit range, so the product is narrowed and wraps: byte 16 gives 16384,
// byte 32 gives -32768, and byte 64 comes back to 0.
constexpr int32_t yaw_unit = 1024;
constexpr int8_t menu_background_level = 6, menu_scene_level = 7;
constexpr uint32_t trophy_type = 128;
// Also the size of the stack frame the entry is built in: a type byte, a length byte and three
// 16-bit coordinates make eight bytes.
constexpr uint8_t trophy_entry_length = 8;
constexpr uint32_t spawn_listed = 1;
constexpr uint32_t player_one = 0;
constexpr int16_t open_balloons = 8;
// The boss bit of world 5 is taken as set: its race opens by balloons alone.
constexpr uint32_t always_beaten = 0x800;
constexpr uint32_t open_sound = 303;
constexpr uint32_t refusal_text = 4;
constexpr int16_t bump_cooldown = 180;
constexpr uint32_t trophy_menu = 4;
constexpr uint32_t minimap_faded = 3;
constexpr int32_t start_race = 1;
constexpr uint8_t signpost_reach = 200;
constexpr uint32_t horn_button = 0x2000;

// An object without a shading record is left alone, so callers need not check for one.
void shade(uint8_t* rdram, uint32_t object, uint32_t field, float value) {
    if (const uint32_t record = word(rdram, object + obj::shading); record != 0) {
        write_f32(rdram, record + field, value);
    }
}

// The world's trophy (its two bits of the trophy word, from bit 2w - 2) stands in the
// cabinet. The hub world 0 has none: its shift of -2 counts 30 on the console.
void show_won_trophy(uint8_t* rdram, recomp_context* ctx, uint32_t cabinet, uint32_t settings, int32_t world) {
    // World 1 shifts by 0 and reads bits 0-1, world 3 shifts by 4 and reads bits 4-5. For the hub,
    // a 16-bit word shifted by 30 leaves 0, so the function returns without a trophy.
    const int32_t trophy =
        mips::srl32(read_u16(rdram, settings + st::trophies), static_cast<uint32_t>(2 * world - 2)) & 3;
    if (trophy == 0) {
        return;
    }
    const uint32_t own = word(rdram, cabinet + obj::spawn_entry);
    uint32_t made = 0;
    {
        // The spawn entry is built on the game's own stack because spawn_object takes an address
        // in game memory. The frame must stay open until that call returns, which is why the call
        // sits inside this block.
        const recomp::StackFrame frame(ctx, trophy_entry_length);
        const uint32_t at = frame.address(0);
        write_u8(rdram, at + entry::type_low, static_cast<uint8_t>(trophy_type));
        write_u8(rdram, at + entry::type_length, trophy_entry_length);
        // The trophy takes the position in the cabinet's own entry; a cabinet without an entry
        // puts it at the origin.
        for (const uint32_t axis : {entry::x, entry::y, entry::z}) {
            recomp::write_s16(rdram, at + axis, own == 0 ? int16_t{0} : read_s16(rdram, own + axis));
        }
        made = recomp::call<uint32_t>(spawn_object, rdram, ctx, at, spawn_listed);
    }
    if (made != 0) {
        // The entry was a temporary on the stack, so the trophy must not keep a link to it once
        // the frame is closed.
        write_u32(rdram, made + obj::spawn_entry, 0);
        // Turns the trophy the same way as the cabinet.
        write_s16(rdram, made + obj::trans, read_s16(rdram, cabinet + obj::trans));
    }
}

// Both conditions must hold: eight balloons in this world and the world's boss bit. The settings
// hold a pointer to an array of 16-bit counts, hence the second read and the factor of 2.
bool race_open(const uint8_t* rdram, uint32_t settings, int32_t world) {
    const int16_t count = read_s16(rdram, read_u32(rdram, settings + st::balloons) + 2 * static_cast<uint32_t>(world));
    const uint32_t bosses = read_u16(rdram, settings + st::boss_results) | always_beaten;
    // World 1 tests bit 7 and world 4 bit 10. World 5 tests bit 11, which is 0x800 and was set
    // above.
    return count >= open_balloons &&
           (bosses & static_cast<uint32_t>(mips::sll32(1, static_cast<uint32_t>(world + 6)))) != 0;
}

// Runs once a frame while the cabinet is in its dialogue state. A result of 0 means the dialogue
// goes on; any other result ends it, and the cabinet then goes back to idle or on to
// race_starting.
void run_dialogue(uint8_t* rdram, recomp_context* ctx, uint32_t cabinet) {
    recomp::call(minimap_opacity_set, rdram, ctx, minimap_faded);
    recomp::call(hud_visibility, rdram, ctx, 0);
    const int32_t result = recomp::call<int32_t>(npc_dialogue_loop, rdram, ctx, trophy_menu);
    if (result != 0) {
        write_s32(rdram, cabinet + tc::state, tc::idle);
        recomp::call(dialogue_npc_finish, rdram, ctx, trophy_menu);
        if (result == start_race) {
            recomp::call(begin_trophy_race_teleport, rdram, ctx);
            // This replaces the idle state written above. It is neither idle nor dialogue, so from
            // here the loop takes no new bump and runs no dialogue, and the HUD stays hidden.
            write_s32(rdram, cabinet + tc::state, tc::race_starting);
        } else {
            recomp::call(hud_visibility, rdram, ctx, 1);
        }
    }
    // Repeated on every call, including the one in which the dialogue ends.
    recomp::call(disable_racer_input, rdram, ctx);
}

} // namespace

// (cabinet, entry)
RECOMP_FUNC void obj_init_trophycab(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_trophycab", game::vram::obj_init_trophycab);
    const uint32_t cabinet = arg<uint32_t>(ctx, 0);
    const uint32_t record = word(rdram, cabinet + obj::interaction);
    write_u16(rdram, record + ia::flags, 1);
    write_u8(rdram, record + ia::kind, 2);
    write_s16(rdram, cabinet + obj::trans,
              static_cast<int16_t>(read_u8(rdram, arg<uint32_t>(ctx, 1) + cabinet_yaw_byte) * yaw_unit));
}

// (cabinet, update rate)
RECOMP_FUNC void obj_loop_trophycab(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_trophycab", game::vram::obj_loop_trophycab);
    const uint32_t cabinet = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    const uint32_t data = word(rdram, cabinet + obj::behaviour_data);
    const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
    const int32_t world = read_s8(rdram, settings + st::world);

    // The trophy is placed once per cabinet. The mark is set before the spawn, so a failed spawn
    // is not tried again; in the two excluded level types it stays clear and the test repeats each
    // frame.
    if (read_s32(rdram, cabinet + tc::trophy_checked) == 0) {
        const int8_t level = read_s8(rdram, recomp::call<uint32_t>(level_header, rdram, ctx) + lh::race_type);
        if (level != menu_background_level && level != menu_scene_level) {
            write_s32(rdram, cabinet + tc::trophy_checked, 1);
            show_won_trophy(rdram, ctx, cabinet, settings, world);
        }
    }
    // The unlit shading is restored every frame, before the early return below. The open shade is
    // added only at the end, so a cabinet with no player one racer stays dark.
    shade(rdram, cabinet, shade_b, read_f32(rdram, resting_shade));
    shade(rdram, cabinet, shade_a, 0.0f);
    if (recomp::call<uint32_t>(get_racer_object, rdram, ctx, player_one) == 0) {
        return;
    }

    const bool open = race_open(rdram, settings, world);
    // A bump counts only when the cabinet is idle, no text box is up and the cooldown is exactly
    // 0. Any bumping object will do; it is not compared with player one's racer.
    if (read_s32(rdram, cabinet + tc::state) == tc::idle && recomp::call<int32_t>(textbox_visible, rdram, ctx) == 0 &&
        bumped_by(rdram, cabinet) != 0 && read_s16(rdram, data + tcd::cooldown) == 0) {
        if (open) {
            write_s32(rdram, cabinet + tc::state, tc::dialogue);
            recomp::call(sound_play, rdram, ctx, open_sound, no_handle);
            recomp::call(hud_speedometre_reset, rdram, ctx);
        } else {
            recomp::call(set_current_text, rdram, ctx, refusal_text);
            write_s16(rdram, data + tcd::cooldown, bump_cooldown);
            start_refusal(rdram, ctx, data + tcd::jingle_timer, false);
        }
    }
    // Runs whether or not there was a bump, since the jingle's timer has to advance over the
    // following frames.
    run_refusal(rdram, ctx, data + tcd::jingle_timer, rate, false);

    // The cooldown is held at its full length while the bump or a text box lasts, so the 180 ticks
    // count from the end of both. This also covers the open case, which sets no cooldown of its
    // own.
    if (bumped_by(rdram, cabinet) != 0 || recomp::call<int32_t>(textbox_visible, rdram, ctx) != 0) {
        write_s16(rdram, data + tcd::cooldown, bump_cooldown);
    }
    const int16_t cooldown = read_s16(rdram, data + tcd::cooldown);
    // At rate 2 a fresh 180 becomes 178 in the same frame. A step past zero leaves a negative
    // value, which does not pass the test for 0 above and is cleared in the next frame.
    write_s16(rdram, data + tcd::cooldown, static_cast<int16_t>(cooldown <= 0 ? 0 : cooldown - rate));

    // Tested after the bump handling, so the dialogue starts in the very frame of the bump.
    if (read_s32(rdram, cabinet + tc::state) == tc::dialogue) {
        run_dialogue(rdram, ctx, cabinet);
    }
    // Must follow both bumped_by checks above; clearing earlier would lose the bump, clearing
    // never would repeat it.
    clear_bump(rdram, cabinet);
    if (open) {
        shade(rdram, cabinet, shade_a, read_f32(rdram, open_shade));
    }
}

// (lighthouse or signpost, entry)
RECOMP_FUNC void obj_init_lighthouse_rocketsignpost(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_lighthouse_rocketsignpost",
                                       game::vram::obj_init_lighthouse_rocketsignpost);
    const uint32_t sign = arg<uint32_t>(ctx, 0);
    const uint32_t spawn_entry = arg<uint32_t>(ctx, 1);
    scale_by_size(rdram, sign, read_u8(rdram, spawn_entry + sign_size_byte));
    write_s16(rdram, sign + obj::trans, static_cast<int16_t>(read_u8(rdram, spawn_entry + sign_yaw_byte) * yaw_unit));
    limit_model(rdram, sign);
    set_unpushed_interaction(rdram, sign, 1, 2, 20);
}

// (signpost, update rate): player one's racer touching it starts the rocket cut-scene
// with the horn or by bumping into it.
RECOMP_FUNC void obj_loop_rocketsignpost(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_rocketsignpost", game::vram::obj_loop_rocketsignpost);
    const uint32_t sign = arg<uint32_t>(ctx, 0);
    const uint32_t racer = recomp::call<uint32_t>(get_racer_object, rdram, ctx, player_one);
    const Contact c = contact_of(rdram, sign);
    // The null check matters: without it a missing racer would equal an empty toucher.
    if (racer != 0 && c.distance < signpost_reach && c.toucher == racer) {
        // The horn works anywhere within reach, while the other way needs an actual bump by this
        // same racer.
        if ((recomp::call<uint32_t>(input_pressed, rdram, ctx, 0) & horn_button) != 0 ||
            bumped_by(rdram, sign) == racer) {
            recomp::call(begin_lighthouse_rocket_cutscene, rdram, ctx);
        }
    }
    // 255 lies beyond the reach of 200, so an old distance cannot start the cut-scene in a later
    // frame; contact has to be recorded anew.
    write_u8(rdram, word(rdram, sign + obj::interaction) + ia::distance, 255);
}
