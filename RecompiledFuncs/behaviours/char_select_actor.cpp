// The characters standing in the character-select scene: each runs its node playback,
// shows in turn the colour of every player who chose it (16 ticks each), sparkles for
// a player whose choice is settled, stands idle while nobody has it and dances to the
// music's beat when its node asks.
#include <array>
#include <cstdint>

#include "../objects/object_internal.h"
#include "recomp/mips.h"

using recomp::arg;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_s8;
using recomp::read_u8;
using recomp::write_s16;
using recomp::write_s8;
using recomp::write_u32;
using recomp::write_u8;

namespace {

using namespace game::objects;
namespace st = game::records::anim_actor_state;
namespace om = game::records::object_model;
namespace tb = game::records::triangle_batch;
namespace ma = game::records::model_animation;

// The selectable characters' numbers, by the two unlocks (roostel, tt).
struct CharacterTable {
    uint32_t address;
    uint32_t entries;
};
constexpr CharacterTable character_tables[2][2] = {{{0x800DCFC0, 8}, {0x800DCFD4, 9}},
                                                   {{0x800DCFC8, 9}, {0x800DCFE0, 10}}};
constexpr uint32_t char_select_tick = 0x800DCFEC; // u8 per table index
constexpr uint32_t char_select_step = 0x800DCFF8; // u8 per table index
constexpr int32_t players = 4;
constexpr uint8_t colour_ticks = 16;
constexpr uint32_t player_colours = 4; // batches using textures 0-3 take the player's colour
constexpr int8_t chosen_animation = 0, idle_animation = 1;
constexpr uint8_t settled = 1;
constexpr uint8_t dances = 1;
constexpr int32_t sparkle_rate = 2;
constexpr float frame_unit = 16.0f;

int32_t table_index(uint8_t* rdram, recomp_context* ctx, int32_t character) {
    const bool roostel = recomp::call<int32_t>(is_roostel_unlocked, rdram, ctx) != 0;
    const bool tt = recomp::call<int32_t>(is_tt_unlocked, rdram, ctx) != 0;
    const CharacterTable& table = character_tables[roostel ? 1 : 0][tt ? 1 : 0];
    for (uint32_t i = 0; i < table.entries; ++i) {
        if (read_u8(rdram, table.address + i) == character) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// The chosen players' colours and sparkles; the animation 0 when someone chose it.
void show_choosers(uint8_t* rdram, recomp_context* ctx, uint32_t actor, uint32_t model, int32_t index, int32_t rate) {
    write_s8(rdram, actor + obj::animation_index, idle_animation);
    std::array<int32_t, players> choosers{};
    uint32_t count = 0;
    for (int32_t p = 0; p < players; ++p) {
        if (recomp::call<int32_t>(get_player_character, rdram, ctx, p) == index) {
            choosers[count++] = p;
        }
    }
    const uint32_t tick_at = char_select_tick + static_cast<uint32_t>(index);
    const uint32_t step_at = char_select_step + static_cast<uint32_t>(index);
    uint8_t tick = static_cast<uint8_t>(read_u8(rdram, tick_at) + rate);
    if (tick >= colour_ticks) {
        tick &= colour_ticks - 1;
        write_u8(rdram, step_at, static_cast<uint8_t>(read_u8(rdram, step_at) + 1));
    }
    write_u8(rdram, tick_at, tick);
    if (read_u8(rdram, step_at) >= count) {
        write_u8(rdram, step_at, 0);
    }
    if (count == 0) {
        return;
    }
    const uint32_t status = recomp::call<uint32_t>(charselect_status, rdram, ctx);
    for (uint32_t k = 0; k < count; ++k) {
        if (read_u8(rdram, status + static_cast<uint32_t>(choosers[k])) == settled) {
            write_u32(rdram, actor + obj::particle_flags, 1);
            recomp::call(obj_spawn_particle, rdram, ctx, actor, sparkle_rate);
        }
    }
    const auto colour = static_cast<uint8_t>(choosers[read_u8(rdram, step_at)]);
    const uint32_t batches = word(rdram, model + om::batches);
    const int32_t batch_count = read_s16(rdram, model + om::batch_count);
    for (int32_t b = 0; b < batch_count; ++b) {
        const uint32_t batch = batches + tb::size * static_cast<uint32_t>(b);
        if (read_u8(rdram, batch + tb::texture) < player_colours) {
            write_u8(rdram, batch + tb::texture, colour);
        }
    }
    write_s8(rdram, actor + obj::animation_index, chosen_animation);
}

// The frame of a beat dance over N frame units: forward in the first half of the
// beat, back in the second.
int16_t dance_frame(float fraction, float n) {
    return static_cast<int16_t>(fraction <= 0.5f ? do_trunc_w_s(2.0f * fraction * n)
                                                 : do_trunc_w_s(n - 2.0f * (fraction - 0.5f) * n));
}

} // namespace

// (actor, rate)
RECOMP_FUNC void obj_loop_char_select(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_char_select", game::vram::obj_loop_char_select);
    const uint32_t actor = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    recomp::call(func_8001F460, rdram, ctx, actor, rate, 0u);
    write_u32(rdram, actor + obj::particle_flags, 0);
    const uint32_t data = word(rdram, actor + obj::behaviour_data);
    const uint32_t instance =
        model_slot(rdram, actor, static_cast<uint32_t>(static_cast<uint8_t>(read_s8(rdram, actor + obj::model_index))));
    if (data == 0 || instance == 0) {
        return;
    }
    const uint32_t model = word(rdram, instance);
    if (const int32_t index = table_index(rdram, ctx, read_s16(rdram, data + st::sequence)); index >= 0) {
        show_choosers(rdram, ctx, actor, model, index, rate);
    }
    const int8_t animation = read_s8(rdram, actor + obj::animation_index);
    if (animation < 0 || animation >= read_s16(rdram, model + om::animation_count)) {
        return;
    }
    const uint32_t record = word(rdram, model + om::animations) + ma::size * static_cast<uint32_t>(animation);
    const auto n = static_cast<float>((read_s32(rdram, record + ma::keyframes) - 1) * 16);
    if (read_u8(rdram, data + st::anim_mode) == dances) {
        const float fraction = recomp::call<float>(game::external::music_animation_fraction, rdram, ctx);
        write_s16(rdram, actor + obj::animation_frame, dance_frame(fraction, n));
    }
}
