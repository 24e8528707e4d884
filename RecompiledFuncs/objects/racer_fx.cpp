// Racer boost effects: one effect object per racer slot follows its racer, and while
// the flame is settled a textured cone of nine vertices and eight triangles is
// rebuilt for it every frame in a double-buffered vertex and triangle pool. Two
// further effect objects (the shield and the magnet) are spawned beside them, and
// bosses borrow slots from 9 downwards for flames of their own.
//
// A cone is built only when its nine vertices and eight triangles still fit the
// frame's buffers; the flame object is still linked and moved.
#include <cstdint>

#include "object_internal.h"
#include "recomp/mips.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::data;
using namespace game::objects;
namespace racer = game::records::racer_data;
namespace vtx = game::records::vertex;
namespace tri = game::records::triangle;
namespace tfm = game::records::obj_transform;

// The 128-byte effect description of a slot (misc asset 20).
namespace fx = game::records::boost_style;

// The phase byte in a slot's record selects the branch in animate. Growing with a scale of 0
// doubles as the idle state: racerfx_update then builds and links nothing. Only settling gets a
// cone.
constexpr uint8_t phase_growing = 0, phase_shrinking = 1, phase_settling = 2;
// Counted down once a boost ends, and the flame holds its size meanwhile. With updates of 3 ticks
// it runs 20, 17, 14, 11, 8, 5, 2, -1, so seven updates pass before the decay starts.
constexpr int8_t linger_ticks = 20;
constexpr uint32_t cone_vertices = 9, cone_triangles = 8;
// magnet_type needs nine bits, so spawn_effect splits it over two bytes of the entry.
constexpr uint32_t effect_type = 0x7E, shield_type = 0x8D, magnet_type = 0x11B;
constexpr uint32_t spawn_entry_length = 10;
constexpr uint32_t followed_racer = obj::related;      // the racer the effect follows, 0 unlinked
// The second cone of a frame, in slot 3, packs to 8 | 9 << 14 | 3 << 28 = 0x30024008.
// First-triangle and first-vertex numbers must stay below 16384 to keep out of the neighbouring
// fields.
constexpr uint32_t cone_indices = obj::behaviour_word; // first triangle | first vertex << 14 | slot << 28
constexpr int32_t first_borrower_slot = 9;
constexpr uint8_t white = 0xFF;
constexpr uint32_t magnet_record_size = 4;
// Glow rises by 4 per tick and falls by 1, so it fills in 8 ticks and fades in 32.
constexpr uint8_t magnet_glow_max = 32;

// Looks the asset up again on every call and gives 0 when it is absent, so callers test the result
// before using it. The slot is not range-checked here.
uint32_t record_of(uint8_t* rdram, recomp_context* ctx, int32_t slot) {
    const uint32_t asset = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, boost_asset);
    return asset == 0 ? 0 : asset + fx::size * static_cast<uint32_t>(slot);
}

// Callers must have the slot in range already. The result is 0 for a slot whose effect object did
// not spawn.
uint32_t slot_object(const uint8_t* rdram, int32_t slot) {
    return word(rdram, boost_objects + 4 * static_cast<uint32_t>(slot));
}

int32_t random_byte(uint8_t* rdram, recomp_context* ctx) {
    return recomp::call<int32_t>(rand_range, rdram, ctx, 0, 255);
}

// Writes a spawn entry of `type` (length 10) at `entry`, position 0 and setting byte
// 8 `setting`, and spawns it.
uint32_t spawn_effect(uint8_t* rdram, recomp_context* ctx, uint32_t entry, uint32_t type, uint8_t setting,
                      uint32_t flags) {
    // racerfx_alloc reuses one stack entry for its spawns, so the bytes left by the previous one
    // have to be cleared; the zeros also supply the position.
    for (uint32_t i = 0; i < spawn_entry_length; ++i) {
        recomp::write_u8(rdram, entry + i, 0);
    }
    recomp::write_u8(rdram, entry + entry_fields::type_low, static_cast<uint8_t>(type));
    // The length shares its byte with the ninth type bit. Type 0x11B is stored as low byte 0x1B,
    // with type_high_bit set beside the length of 10; 0x7E leaves that bit clear.
    recomp::write_u8(
        rdram, entry + entry_fields::type_length,
        static_cast<uint8_t>(spawn_entry_length | ((type & 0x100) != 0 ? entry_fields::type_high_bit : 0)));
    recomp::write_u8(rdram, entry + entry_fields::settings, setting);
    return recomp::call<uint32_t>(spawn_object, rdram, ctx, entry, flags);
}

// The sum wraps at 256, so 250 plus 10 becomes 4. The counters kept this way run on without a
// reset.
void add_byte(uint8_t* rdram, uint32_t address, int32_t amount) {
    recomp::write_u8(rdram, address, static_cast<uint8_t>(recomp::read_u8(rdram, address) + amount));
}

// The next flame size and phase of a slot's record.
void animate(uint8_t* rdram, uint32_t record, bool boosting, int32_t ticks, float dt) {
    // Phase and size are worked on as local copies and stored at the end. The early return for a
    // lingering flame therefore leaves both exactly as they were.
    uint8_t phase = recomp::read_u8(rdram, record + fx::phase);
    float size = recomp::read_f32(rdram, record + fx::scale);
    if (!boosting) {
        // The countdown may end below zero, which the signed byte allows; the decay starts on the
        // first call that finds it at 0 or less.
        const int8_t linger = recomp::read_s8(rdram, record + fx::linger);
        if (linger > 0) {
            recomp::write_s8(rdram, record + fx::linger, static_cast<int8_t>(linger - ticks));
            return;
        }
        if (phase == phase_settling) {
            size -= dt * recomp::read_f32(rdram, boost_settle_decay);
            // A settled flame that decays past zero wraps to just under 1 and changes phase: 0.05
            // less 0.15 gives -0.1, stored as 0.9. The next test sees the new phase, so the idle
            // decay already applies in this same call.
            if (size < 0.0f) {
                size = 1.0f + size;
                phase = phase_growing;
            }
        }
        // Shrinking is folded into growing here, so a boost that starts again before the flame is
        // gone grows it from its current size. Clamping at 0 reaches the idle state that
        // racerfx_update tests for.
        if (phase == phase_growing || phase == phase_shrinking) {
            size -= dt * recomp::read_f32(rdram, boost_idle_decay);
            if (size < 0.0f) {
                size = 0.0f;
            }
            phase = phase_growing;
        }
    } else {
        // Refreshed on each boosting call, so the full hold time starts from the last one.
        recomp::write_s8(rdram, record + fx::linger, linger_ticks);
        if (phase == phase_growing) {
            size += dt * 0.25f;
            // An overshoot is folded back rather than clamped. With a peak of 2 and a reflection
            // value of 4, for example, 2.25 would become 1.75. Both values are read from game
            // memory and have to be changed together.
            if (size > recomp::read_f32(rdram, boost_peak)) {
                size = recomp::read_f32(rdram, boost_reflection) - size;
                phase = phase_shrinking;
            }
        } else if (phase == phase_shrinking) {
            size -= dt * 0.25f;
            // Falling below 1 restarts the size near zero for the settling phase: 0.9 becomes 0.1.
            // The cone, built only in that phase, therefore starts small and grows.
            if (size < 1.0f) {
                size = 1.0f - size;
                phase = phase_settling;
            }
        } else if (phase == phase_settling && size < 1.0f) {
            size += dt * 0.125f;
            if (size > 1.0f) {
                size = 1.0f;
            }
        }
    }
    recomp::write_u8(rdram, record + fx::phase, phase);
    recomp::write_f32(rdram, record + fx::scale, size);
}

// Gives the offset of the shape block inside a slot's record for a vehicle kind. Offset 0 is a
// valid block, so UINT32_MAX marks a kind without a shape.
uint32_t shape_of(int32_t kind) {
    switch (kind) {
    case 0:
        return 0;
    case 1:
        return fx::shape_size;
    case 2:
    case 13:
        return 2 * fx::shape_size;
    default:
        return UINT32_MAX;
    }
}

} // namespace

// (vertex capacity, triangle capacity): the geometry pool and the effect objects.
RECOMP_FUNC void racerfx_alloc(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("racerfx_alloc", game::vram::racerfx_alloc);
    const int32_t vertex_capacity = arg<int32_t>(ctx, 0);
    const int32_t triangle_capacity = arg<int32_t>(ctx, 1);
    // One block holds both triangle arrays followed by both vertex arrays. The size counts two
    // 16-byte triangles and two 10-byte vertices per unit of capacity: 100 vertices and 80
    // triangles need 4560 bytes, with triangles at 0 and 1280 and vertices at 2560 and 3560.
    const uint32_t block = recomp::call<uint32_t>(
        mempool_alloc_safe, rdram, ctx, 20 * vertex_capacity + 32 * triangle_capacity, object_buffer_colour_tag);
    const uint32_t triangles_size = tri::size * static_cast<uint32_t>(triangle_capacity);
    const uint32_t vertices_size = vtx::size * static_cast<uint32_t>(vertex_capacity);
    // This first pointer is also the address of the whole block, and racerfx_free releases the
    // pool through it. The triangle arrays must therefore stay at the front.
    recomp::write_u32(rdram, boost_triangles, block);
    recomp::write_u32(rdram, boost_triangles + 4, block + triangles_size);
    recomp::write_u32(rdram, boost_vertices, block + 2 * triangles_size);
    recomp::write_u32(rdram, boost_vertices + 4, block + 2 * triangles_size + vertices_size);
    recomp::write_s32(rdram, boost_vertex_capacity, vertex_capacity);
    recomp::write_s32(rdram, boost_triangle_capacity, triangle_capacity);
    recomp::write_s32(rdram, boost_vertices_used, 0);
    recomp::write_s32(rdram, boost_triangles_used, 0);
    // racerfx_update flips this before building, so the first cones go into buffer 1.
    recomp::write_s32(rdram, boost_buffer, 0);

    const recomp::StackFrame frame(ctx, 16);
    const uint32_t entry = frame.address();
    for (int32_t slot = 0; slot < boost_slots; ++slot) {
        const uint32_t effect = spawn_effect(rdram, ctx, entry, effect_type, static_cast<uint8_t>(slot), 1);
        // Stored even when the spawn gave 0; later users of the slot test for that.
        recomp::write_u32(rdram, boost_objects + 4 * static_cast<uint32_t>(slot), effect);
        if (effect != 0) {
            recomp::write_u32(rdram, effect + followed_racer, 0);
            recomp::write_u32(rdram, effect + cone_indices, 0);
            if (const uint32_t record = record_of(rdram, ctx, slot); record != 0) {
                recomp::write_u8(rdram, record + fx::phase, phase_growing);
                recomp::write_f32(rdram, record + fx::scale, 0.0f);
                // The loaded sprite and texture pointers are kept in the asset record itself, next
                // to the ids they came from, and racerfx_free collects them from there.
                recomp::write_u32(rdram, record + fx::sprite,
                                  recomp::call<uint32_t>(tex_load_sprite, rdram, ctx,
                                                         int32_t{recomp::read_s16(rdram, record + fx::sprite_id)}, 0));
                recomp::write_u32(rdram, record + fx::texture,
                                  recomp::call<uint32_t>(load_texture, rdram, ctx,
                                                         int32_t{recomp::read_s16(rdram, record + fx::texture_id)}));
                recomp::write_u8(rdram, record + fx::angle, static_cast<uint8_t>(random_byte(rdram, ctx)));
                recomp::write_s8(rdram, record + fx::linger, 0);
            }
            recomp::write_u8(rdram, boost_shield_counters + static_cast<uint32_t>(slot),
                             static_cast<uint8_t>(random_byte(rdram, ctx)));
        }
        // Marks the slot as one whose link racerfx_update may clear. func_8000B750 sets it to 0
        // for a claimed slot.
        recomp::write_u8(rdram, boost_managed + static_cast<uint32_t>(slot), 1);
    }
    recomp::write_s32(rdram, boost_borrower_slot, first_borrower_slot);
    recomp::write_u32(rdram, shield_effect, spawn_effect(rdram, ctx, entry, shield_type, 0, 0));
    // In a magnet record, bytes 1 and 2 are free-running counters with random starts, and byte 3
    // is the glow, which starts dark.
    for (int32_t slot = 0; slot < boost_slots; ++slot) {
        const uint32_t magnet = boost_magnets + magnet_record_size * static_cast<uint32_t>(slot);
        recomp::write_u8(rdram, magnet, 0);
        recomp::write_u8(rdram, magnet + 1, static_cast<uint8_t>(random_byte(rdram, ctx)));
        recomp::write_u8(rdram, magnet + 2, static_cast<uint8_t>(random_byte(rdram, ctx)));
        recomp::write_u8(rdram, magnet + 3, 0);
    }
    recomp::write_u32(rdram, magnet_effect, spawn_effect(rdram, ctx, entry, magnet_type, 0, 0));
}

// (): releases the pool, the loaded sprites and textures and the two extra objects;
// the slot objects go with the level's objects.
RECOMP_FUNC void racerfx_free(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("racerfx_free", game::vram::racerfx_free);
    // The other three pool pointers lie inside this block and must not be freed themselves.
    if (const uint32_t block = word(rdram, boost_triangles); block != 0) {
        recomp::call(mempool_free, rdram, ctx, block);
    }
    for (uint32_t i = 0; i < 2; ++i) {
        recomp::write_u32(rdram, boost_triangles + 4 * i, 0);
        recomp::write_u32(rdram, boost_vertices + 4 * i, 0);
    }
    for (int32_t slot = 0; slot < boost_slots; ++slot) {
        const uint32_t record = record_of(rdram, ctx, slot);
        // record_of fails only when the shared asset is absent, which holds for the remaining
        // slots too, so the loop can stop.
        if (record == 0) {
            break;
        }
        // The pointer is zeroed after the release, so another call finds nothing to release twice.
        if (const uint32_t sprite = word(rdram, record + fx::sprite); sprite != 0) {
            recomp::call(sprite_free, rdram, ctx, sprite);
            recomp::write_u32(rdram, record + fx::sprite, 0);
        }
        if (const uint32_t texture = word(rdram, record + fx::texture); texture != 0) {
            recomp::call(tex_free, rdram, ctx, texture);
            recomp::write_u32(rdram, record + fx::texture, 0);
        }
    }
    for (const uint32_t holder : {shield_effect, magnet_effect}) {
        if (const uint32_t effect = word(rdram, holder); effect != 0) {
            recomp::call(free_object, rdram, ctx, effect);
            recomp::write_u32(rdram, holder, 0);
        }
    }
    recomp::call(gParticlePtrList_flush, rdram, ctx);
}

// (ticks): animates every racer's flame and builds the cones of this frame.
RECOMP_FUNC void racerfx_update(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("racerfx_update", game::vram::racerfx_update);
    const int32_t ticks = arg<int32_t>(ctx, 0);
    // Flipping first leaves the geometry of the previous frame untouched while this frame's is
    // written. The resets below discard earlier cones and borrowings, so flames requested for this
    // frame must come after this call.
    recomp::write_s32(rdram, boost_buffer, recomp::read_s32(rdram, boost_buffer) ^ 1);
    recomp::write_s32(rdram, boost_vertices_used, 0);
    recomp::write_s32(rdram, boost_triangles_used, 0);
    recomp::write_s32(rdram, boost_borrower_slot, first_borrower_slot);
    for (int32_t slot = 0; slot < boost_slots; ++slot) {
        const uint32_t managed = boost_managed + static_cast<uint32_t>(slot);
        const uint32_t effect = slot_object(rdram, slot);
        // Links last one frame: a racer's flame is linked again below only while it is active. A
        // claimed slot, marked 0, keeps its link through this one pass, then becomes managed
        // again, so the claim has to be repeated each frame.
        if (recomp::read_u8(rdram, managed) != 0 && effect != 0) {
            recomp::write_u32(rdram, effect + followed_racer, 0);
        }
        recomp::write_u8(rdram, managed, 1);
    }
    float dt = static_cast<float>(ticks);
    // Only the flame size uses the scaled dt; the byte counters and the linger countdown advance
    // by plain ticks.
    if (recomp::read_s32(rdram, game::data::tv_type) == game::data::tv_type_pal) {
        dt *= recomp::read_f32(rdram, boost_pal_scale);
    }
    const uint32_t racers = word(rdram, racers_by_slot);
    const int32_t count = recomp::read_s32(rdram, racer_count);
    // A null racer table ends the loop at once, and the count is capped at max_racers.
    for (int32_t i = 0; racers != 0 && i < count && i < max_racers; ++i) {
        const uint32_t object = word(rdram, racers + 4 * static_cast<uint32_t>(i));
        const uint32_t data = object == 0 ? 0 : word(rdram, object + obj::behaviour_data);
        // A missing object or missing racer data turns into slot -1, so the range test below
        // covers these cases together with a bad slot number. The per-slot arrays are indexed only
        // after it.
        const int32_t c = data == 0 ? -1 : recomp::read_s8(rdram, data + racer::racer_slot);
        if (c < 0 || c >= boost_slots) {
            continue;
        }
        const uint32_t record = record_of(rdram, ctx, c);
        if (recomp::read_s16(rdram, data + racer::shield_timer) != 0) {
            add_byte(rdram, boost_shield_counters + static_cast<uint32_t>(c), ticks);
        }
        if (record != 0) {
            // Advances even without a boost. Only the low four bits are used later, so a full turn
            // takes 16 ticks, and the wrap at 256 falls on a whole turn without a jump.
            add_byte(rdram, record + fx::angle, ticks);
            animate(rdram, record, recomp::read_s8(rdram, data + racer::boost_timer) != 0, ticks, dt);
            // Tested after animate, so the flame is built with this frame's size and phase. A
            // growing flame of size 0 is skipped and its effect object stays unlinked.
            if (recomp::read_u8(rdram, record + fx::phase) != phase_growing ||
                recomp::read_f32(rdram, record + fx::scale) > 0.0f) {
                // The final 0 claims nothing, so the next update drops the link by itself once the
                // flame has died.
                recomp::call(func_8000B750, rdram, ctx, object, c,
                             int32_t{recomp::read_s8(rdram, data + racer::vehicle_real)},
                             int32_t{recomp::read_s8(rdram, data + racer::boost_type)}, 0);
            }
        }
        const uint32_t magnet = boost_magnets + magnet_record_size * static_cast<uint32_t>(c);
        add_byte(rdram, magnet + 1, ticks);
        add_byte(rdram, magnet + 2, ticks);
        int32_t glow = recomp::read_u8(rdram, magnet + 3);
        // The result is clamped before it is stored as a byte: a glow of 20 with 4 ticks would
        // reach 36 and becomes 32.
        if (recomp::read_s8(rdram, data + racer::magnet_timer) != 0) {
            glow = glow + 4 * ticks > magnet_glow_max ? magnet_glow_max : glow + 4 * ticks;
        } else {
            glow = glow - ticks < 0 ? 0 : glow - ticks;
        }
        recomp::write_u8(rdram, magnet + 3, static_cast<uint8_t>(glow));
    }
    // The magnet object is shared, so it is animated once per update and not once per racer.
    if (const uint32_t magnet_object = word(rdram, magnet_effect); magnet_object != 0) {
        recomp::call(obj_tex_animate, rdram, ctx, magnet_object, ticks);
    }
}

// (racer object, slot or -1 for the next borrower slot, vehicle kind, texture record,
// claim): builds and places one flame.
RECOMP_FUNC void func_8000B750(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8000B750", game::vram::func_8000B750);
    const uint32_t racer_object = arg<uint32_t>(ctx, 0);
    int32_t slot = arg<int32_t>(ctx, 1);
    const int32_t kind = arg<int32_t>(ctx, 2);
    const int32_t texture_index = arg<int32_t>(ctx, 3);
    // The fifth argument comes from the caller's stack, as the first four take the argument
    // registers.
    const int32_t claim = recomp::stack_arg<int32_t>(rdram, ctx, 4);
    // Successive borrowers in a frame get 9, 8, 7 and so on. The counter stops at 0, so further
    // calls keep getting slot 0.
    if (slot == -1) {
        slot = recomp::read_s32(rdram, boost_borrower_slot);
        if (slot > 0) {
            recomp::write_s32(rdram, boost_borrower_slot, slot - 1);
        }
    }
    // Has to come before slot_object and record_of, which index by the slot unchecked.
    if (slot < 0 || slot >= boost_slots) {
        return;
    }
    const uint32_t effect = slot_object(rdram, slot);
    const uint32_t record = record_of(rdram, ctx, slot);
    if (effect == 0) {
        return;
    }
    const uint32_t shape = shape_of(kind);
    // A kind without a shape, or a missing record, skips the linking and the move as well as the
    // cone; only the claim at the end still takes effect.
    if (shape != UINT32_MAX && record != 0) {
        const uint32_t at = record + shape;
        recomp::write_u8(rdram, boost_kinds + static_cast<uint32_t>(slot), static_cast<uint8_t>(kind));
        recomp::write_u8(rdram, boost_textures + static_cast<uint32_t>(slot), static_cast<uint8_t>(texture_index));
        const int32_t used_vertices = recomp::read_s32(rdram, boost_vertices_used);
        const int32_t used_triangles = recomp::read_s32(rdram, boost_triangles_used);
        // Vertices and triangles are counted separately, so both must fit. With room for 90
        // vertices, the tenth cone starts at 81 and still fits exactly; an eleventh does not.
        const bool fits =
            used_vertices + static_cast<int32_t>(cone_vertices) <= recomp::read_s32(rdram, boost_vertex_capacity) &&
            used_triangles + static_cast<int32_t>(cone_triangles) <= recomp::read_s32(rdram, boost_triangle_capacity);
        // The frame holds the cone's transform and, behind it, the offset vector. It is taken even
        // when no cone is built, because the move needs the vector.
        const recomp::StackFrame frame(ctx, tfm::size + 16);
        if (recomp::read_u8(rdram, record + fx::phase) == phase_settling && fits) {
            // The shift puts the low four bits of the counter at the top of a 16-bit angle: both
            // 0x05 and 0x15 give 0x5000, with 0x10000 as a full turn.
            const uint32_t angle = (uint32_t{recomp::read_u8(rdram, record + fx::angle)} << 12) & 0xFFFF;
            const float c = recomp::call<float>(coss_f, rdram, ctx, angle);
            const float size = recomp::read_f32(rdram, record + fx::scale);
            // The cosine makes the flame pulse. With a base of 10, a swing of 2 and a size of 0.5,
            // the radius moves between 4 and 6; the length follows the same angle.
            float radius =
                (c * recomp::read_f32(rdram, at + fx::ring_swing) + recomp::read_f32(rdram, at + fx::ring_base)) * size;
            float length =
                (c * recomp::read_f32(rdram, at + fx::length_swing) + recomp::read_f32(rdram, at + fx::length_base)) *
                size;
            // The low two bits of the texture index also choose the size: 0 leaves it unchanged, 1
            // takes the first factor, 2 and 3 the second. Index 5 thus uses the texture of record
            // 5 and the first factor.
            const int32_t low_bits = texture_index & 3;
            if (low_bits != 0) {
                const float factor = recomp::read_f32(rdram, low_bits == 1 ? boost_size_low_1 : boost_size_low_2);
                radius *= factor;
                length *= factor;
            }
            const uint32_t transform = frame.address();
            // The cone is written with its tip at -length on z; the half turn brings the tip round
            // to the other side of the shape offset.
            recomp::write_s16(rdram, transform + tfm::y_rotation, yaw_half_turn);
            recomp::write_s16(rdram, transform + tfm::x_rotation, 0);
            recomp::write_s16(rdram, transform + tfm::z_rotation, 0);
            recomp::write_u16(rdram, transform + tfm::flags, 0);
            recomp::write_f32(rdram, transform + tfm::scale, 1.0f);
            write_vec3(rdram, transform + tfm::x_position, read_vec3(rdram, at + fx::shape_offset));
            // A texture record outside the ten draws untextured.
            const uint32_t texture_record =
                texture_index >= 0 && texture_index < boost_slots ? record_of(rdram, ctx, texture_index) : 0;
            const uint32_t texture = texture_record == 0 ? 0 : word(rdram, texture_record + fx::texture);
            const uint32_t buffer = recomp::read_u32(rdram, boost_buffer) & 1;
            const uint32_t vertices =
                word(rdram, boost_vertices + 4 * buffer) + vtx::size * static_cast<uint32_t>(used_vertices);
            const uint32_t triangles =
                word(rdram, boost_triangles + 4 * buffer) + tri::size * static_cast<uint32_t>(used_triangles);
            recomp::call(func_8000B38C, rdram, ctx, vertices, triangles, transform, radius, length, angle, texture);
            // Uses the counts from before this cone, so the word points at its first triangle and
            // vertex; the counters move on only afterwards.
            recomp::write_u32(rdram, effect + cone_indices,
                              (static_cast<uint32_t>(used_triangles) & 0x3FFF) |
                                  (static_cast<uint32_t>(used_vertices) << 14) | (static_cast<uint32_t>(slot) << 28));
            recomp::write_s32(rdram, boost_vertices_used, used_vertices + static_cast<int32_t>(cone_vertices));
            recomp::write_s32(rdram, boost_triangles_used, used_triangles + static_cast<int32_t>(cone_triangles));
        }
        // Done in every phase that gets here, cone or not, because racerfx_update clears the link
        // at the start of the next frame.
        recomp::write_u32(rdram, effect + followed_racer, racer_object);
        // With the position zeroed, the target given to move_object below is measured from the
        // origin rather than from the place of the last frame.
        write_vec3(rdram, effect + obj::x_position, {});
        const uint32_t offset = frame.address(tfm::size);
        write_vec3(rdram, offset, read_vec3(rdram, at + fx::shape_offset));
        // The racer object itself is passed as the transform, so the flame's offset turns with the
        // racer before its position is added.
        recomp::call(vec3f_rotate, rdram, ctx, racer_object, offset);
        const Vec3 to = position_of(rdram, racer_object) + read_vec3(rdram, offset);
        recomp::call(ignore_bounds_check, rdram, ctx);
        recomp::call(move_object, rdram, ctx, effect, to.x, to.y, to.z);
    }
    // Outside the shape test on purpose of order: a claim holds the slot's existing link through
    // the next update even if nothing was built.
    if (claim != 0) {
        recomp::write_u8(rdram, boost_managed + static_cast<uint32_t>(slot), 0);
    }
}

// (vertices, triangles, transform, radius, length, angle, texture): writes one cone,
// the tip at the flame's end and a ring of eight vertices round its base.
RECOMP_FUNC void func_8000B38C(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8000B38C", game::vram::func_8000B38C);
    const auto [vertices, triangles, transform, radius, length, angle, texture] =
        recomp::params<uint32_t, uint32_t, uint32_t, float, float, int32_t, uint32_t>(rdram, ctx);
    const Vec3 origin = read_vec3(rdram, transform + tfm::x_position);
    const recomp::StackFrame frame(ctx, 16);
    const uint32_t v = frame.address();
    // Takes the vector at v, which must already be rotated, and adds the origin. Coordinates are
    // cut toward zero, so 12.9 becomes 12 and -12.9 becomes -12. The scratch vector is reused, so
    // each vertex is stored before the next is written.
    const auto store = [&](uint32_t index) {
        const Vec3 p = read_vec3(rdram, v) + origin;
        const uint32_t at = vertices + vtx::size * index;
        recomp::write_s16(rdram, at + vtx::x, static_cast<int16_t>(do_trunc_w_s(p.x)));
        recomp::write_s16(rdram, at + vtx::y, static_cast<int16_t>(do_trunc_w_s(p.y)));
        recomp::write_s16(rdram, at + vtx::z, static_cast<int16_t>(do_trunc_w_s(p.z)));
        for (const uint32_t colour : {vtx::red, vtx::green, vtx::blue, vtx::alpha}) {
            recomp::write_u8(rdram, at + colour, white);
        }
    };
    write_vec3(rdram, v, {0.0f, 0.0f, -length});
    recomp::call(vec3f_rotate_py, rdram, ctx, transform, v);
    store(0);
    // boost_ring holds eight pairs of floats, 8 bytes a pair, which the radius scales. The ring
    // takes vertices 1 to 8, after the tip at 0.
    for (uint32_t k = 0; k < 8; ++k) {
        const float x = recomp::read_f32(rdram, boost_ring + 8 * k);
        const float y = recomp::read_f32(rdram, boost_ring + 8 * k + 4);
        write_vec3(rdram, v, {x * radius, y * radius, 0.0f});
        recomp::call(vec3f_rotate, rdram, ctx, transform, v);
        store(k + 1);
    }
    // Texture coordinates in 1/32 texel.
    const int32_t w = texture == 0 ? 0 : (int32_t{recomp::read_u8(rdram, texture)} - 1) * 16;
    // The result is half the last texel index, the middle of the texture: a size byte of 32 gives
    // 31 * 16 = 496, or 15.5 texels. Without a texture the coordinates collapse to 0.
    const int32_t h = texture == 0 ? 0 : (int32_t{recomp::read_u8(rdram, texture + 1)} - 1) * 16;
    int16_t ring_u[8], ring_v[8];
    for (uint32_t k = 0; k < 8; ++k) {
        // Neighbouring ring points lie an eighth of a turn apart. Adding the flame's angle makes
        // the texture turn round the cone from frame to frame while the vertices stay put.
        const uint32_t a = static_cast<uint32_t>(angle + static_cast<int32_t>(k * 0x2000)) & 0xFFFF;
        const int32_t c = recomp::call<int32_t>(coss_s16, rdram, ctx, a);
        const int32_t s = recomp::call<int32_t>(static_0_80070A70, rdram, ctx, a);
        // The product is a fraction of 65536: with h at 496, a cosine value of 0x8000 adds 248 and
        // gives 744. The arithmetic shift keeps the sign, so negative values move the point to the
        // other side of the middle.
        ring_u[k] = static_cast<int16_t>(h + mips::sra32(mips::mul32(h, c), 16));
        ring_v[k] = static_cast<int16_t>(w + mips::sra32(mips::mul32(w, s), 16));
    }
    for (uint32_t k = 0; k < 8; ++k) {
        const uint32_t at = triangles + tri::size * k;
        // The mask closes the ring: for k = 7 the next point is 0, and the triangle uses vertices
        // 0, 8 and 1. These indices count from the cone's own first vertex, not from the start of
        // the pool.
        const uint32_t next = (k + 1) & 7;
        recomp::write_u8(rdram, at + tri::flags, 0);
        recomp::write_u8(rdram, at + tri::vertex_indices, 0);
        recomp::write_u8(rdram, at + tri::vertex_indices + 1, static_cast<uint8_t>(k + 1));
        recomp::write_u8(rdram, at + tri::vertex_indices + 2, static_cast<uint8_t>(next + 1));
        // The tip takes the middle of the texture in each triangle, and the two ring corners
        // follow as coordinate pairs in the same order as the vertex indices.
        recomp::write_s16(rdram, at + 4, static_cast<int16_t>(w));
        recomp::write_s16(rdram, at + 6, static_cast<int16_t>(h));
        recomp::write_s16(rdram, at + 8, ring_u[k]);
        recomp::write_s16(rdram, at + 10, ring_v[k]);
        recomp::write_s16(rdram, at + 12, ring_u[next]);
        recomp::write_s16(rdram, at + 14, ring_v[next]);
    }
}

// (slot, or -1 for the next borrower slot) -> its effect object, 0 outside 0-9.
RECOMP_FUNC void racerfx_get_boost(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("racerfx_get_boost", game::vram::racerfx_get_boost);
    int32_t slot = arg<int32_t>(ctx, 0);
    // Only reads the counter, without taking the slot. To get the object that a borrowing
    // func_8000B750 call will use, ask before making that call, since it moves the counter on.
    if (slot == -1) {
        slot = recomp::read_s32(rdram, boost_borrower_slot);
    }
    // The range test comes first because slot_object does none. A slot in range still gives 0 when
    // its effect object failed to spawn.
    set_result(ctx, slot >= 0 && slot < boost_slots ? slot_object(rdram, slot) : uint32_t{0});
}
