// Extra drawing around racers: the shield and the magnet glow, each the model of one
// shared effect object placed on the racer, pulsing and turning by the racer's effect
// counters; and the bubble of a trapped object, a sprite pulled towards the camera.
#include <cstdint>

#include "object_draw_internal.h"

using recomp::arg;

namespace {

using namespace game::data;
using namespace game::objects;
namespace draw = game::objects::draw;
namespace racer = game::records::racer_data;
namespace inst = game::records::model_instance;
namespace tfm = game::records::obj_transform;
namespace shield = game::records::shield_record;
namespace magnet = game::records::magnet_record;

// The record is found by slot: slot 3 reads its counters from boost_magnets + 12. Byte 0 isn't
// read here.
constexpr uint32_t magnet_record_size = 4; // per slot: byte 1 pulse, byte 2 turn, byte 3 glow
constexpr uint32_t pull_distance = 0x1A;   // s16 of the bubble's transform
// Tied to the factor 4 that turns the timer into an alpha in render_racer_shield: 64 is the first
// tick whose product no longer fits in a byte. Change one and the other has to follow.
constexpr int16_t shield_timer_opaque = 64;
constexpr int32_t shield_models = 3;
constexpr int32_t magnet_xlu_variant = 2;

// The caller's cursors become the working ones for one effect, and go back after it.
class WorkingCursors {
public:
    // The arguments are addresses of the caller's three cursors, not the cursors themselves. Their
    // values are copied into the working globals because the draw helpers take the addresses of
    // those globals and advance them there.
    WorkingCursors(uint8_t* rdram, uint32_t dl, uint32_t mtx, uint32_t verts)
        : rdram_(rdram), callers_{dl, mtx, verts} {
        for (uint32_t k = 0; k < 3; ++k) {
            recomp::write_u32(rdram_, working_[k], word(rdram_, callers_[k]));
        }
    }
    // Runs on leaving the scope that holds the object, so the caller continues after whatever was
    // drawn. Without it the caller would go on from its old positions and write over the effect's
    // commands, matrices and vertices.
    ~WorkingCursors() {
        for (uint32_t k = 0; k < 3; ++k) {
            recomp::write_u32(rdram_, callers_[k], word(rdram_, working_[k]));
        }
    }
    // A copy would run the destructor a second time and could put back stale cursors.
    WorkingCursors(const WorkingCursors&) = delete;
    WorkingCursors& operator=(const WorkingCursors&) = delete;

private:
    // The order has to match callers_ (display list, matrix, vertices), since both loops pair the
    // two arrays by index.
    static constexpr uint32_t working_[3] = {draw::gfx, draw::mtx, draw::vtx};
    uint8_t* rdram_;
    uint32_t callers_[3];
};

// Vehicle kinds 0-2 have their own placements; any other uses kind 0's.
uint32_t placement_row(const uint8_t* rdram, uint32_t data) {
    // Read as signed, so a negative kind falls to row 0 just as a kind of 3 or more does.
    const int8_t vehicle = recomp::read_s8(rdram, data + racer::vehicle);
    return vehicle >= 0 && vehicle <= 2 ? static_cast<uint32_t>(vehicle) : 0;
}

// The casts wrap, which lets callers pass products of a running counter. A yaw of 16 * 2048 =
// 32768 is stored as -32768, and 32 * 2048 = 65536 as 0, so the shield's yaw repeats every 32
// counts.
void set_angles(uint8_t* rdram, uint32_t object, int32_t yaw, int32_t pitch) {
    recomp::write_s16(rdram, object + tfm::y_rotation, static_cast<int16_t>(yaw));
    recomp::write_s16(rdram, object + tfm::x_rotation, static_cast<int16_t>(pitch));
    recomp::write_s16(rdram, object + tfm::z_rotation, 0);
}

// Uses model `index` of the effect object; returns its ObjectModel.
uint32_t use_model(uint8_t* rdram, uint32_t object, uint32_t index) {
    // The instance keeps two or more vertex buffer addresses in a row and its toggle says which
    // one is current: toggle 1 reads the word 4 bytes after vertex_buffer_0. The choice is stored
    // in the object, so this has to come before the mesh is drawn.
    const uint32_t instance = model_slot(rdram, object, index);
    const int32_t buffer = recomp::read_s8(rdram, instance + inst::buffer_toggle);
    recomp::write_u32(rdram, object + obj::vertex_buffer,
                      word(rdram, instance + inst::vertex_buffer_0 + 4 * static_cast<uint32_t>(buffer)));
    return word(rdram, instance + inst::model);
}

// Position, angles, scale and vertex buffer are taken from the effect object, so they must be
// written before this call; only the shear comes as an argument. Matrix slot 0 is selected again
// afterwards so that later drawing doesn't use the effect's matrix.
void draw_effect_mesh(uint8_t* rdram, recomp_context* ctx, uint32_t effect, uint32_t racer_object, uint32_t m,
                      float shear) {
    recomp::call(mtx_shear_push, rdram, ctx, draw::gfx, draw::mtx, effect, racer_object, shear);
    recomp::call(render_mesh, rdram, ctx, m, effect, 0, uint32_t{4}, 0);
    draw::select_matrix_slot(rdram, draw::gfx, 0);
}

} // namespace

// (display-list cursor, matrix cursor, vertex cursor, racer object): the racer's shield
// while its timer runs, fading out over its last 64 ticks.
RECOMP_FUNC void render_racer_shield(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("render_racer_shield", game::vram::render_racer_shield);
    const uint32_t racer_object = arg<uint32_t>(ctx, 3);
    const uint32_t data = word(rdram, racer_object + obj::behaviour_data);
    const int16_t timer = recomp::read_s16(rdram, data + racer::shield_timer);
    const uint32_t effect = word(rdram, shield_effect);
    // Leaving here, before WorkingCursors exists, keeps both the caller's and the working cursors
    // untouched.
    if (timer <= 0 || effect == 0) {
        return;
    }
    // Has to live until the end of the function, because each draw call below advances the working
    // cursors and the destructor hands them back.
    const WorkingCursors cursors(rdram, arg<uint32_t>(ctx, 0), arg<uint32_t>(ctx, 1), arg<uint32_t>(ctx, 2));
    const uint32_t slot = recomp::read_u8(rdram, data + racer::racer_slot);
    // The asset is a table with one row per vehicle kind and one column per racer slot; slots
    // above 10 share column 0. Kind 1 in slot 4 uses record per_vehicle + 4.
    const uint32_t column = slot > 10 ? 0 : slot;
    const uint32_t record = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, shield_asset) +
                            shield::size * (placement_row(rdram, data) * shield::per_vehicle + column);
    // One byte counter drives all the motion at different rates: s * 512 for the bob, s * 1024 for
    // the pulse and s * 2048 for the yaw.
    const int32_t s = recomp::read_u8(rdram, boost_shield_counters + slot);
    const float bob = CVT_S_W(recomp::read_s16(rdram, record + shield::bob));
    const float y =
        CVT_S_W(recomp::read_s16(rdram, record + shield::y)) + recomp::call<float>(sins_f, rdram, ctx, s * 512) * bob;
    write_vec3(rdram, effect + obj::x_position,
               {CVT_S_W(recomp::read_s16(rdram, record + shield::x)), y,
                CVT_S_W(recomp::read_s16(rdram, record + shield::z))});
    // The pulse swings around shield_pulse_base by shield_pulse_amplitude. It multiplies scale and
    // shear alike, so their ratio stays that of the record.
    const float k = recomp::call<float>(coss_f, rdram, ctx, s * 1024) * draw::rom_f32(rdram, shield_pulse_amplitude) +
                    draw::rom_f32(rdram, shield_pulse_base);
    float scale = k * recomp::read_f32(rdram, record + shield::scale);
    float shear = k * recomp::read_f32(rdram, record + shield::shear);
    set_angles(rdram, effect, s * 2048, 0x800);
    const int8_t level = recomp::read_s8(rdram, data + racer::shield_level);
    // Levels 1, 2 and 3 pick models 0, 1 and 2. Level 0 or below uses model 0 and anything above 3
    // uses model 2, so the index stays within the three models.
    const int32_t index = level <= 0 ? 0 : (level <= shield_models ? level - 1 : shield_models - 1);
    // The first model keeps its size, the second grows by one step of shield_growth and the third
    // by two. The product is formed in double precision and rounded to single only when stored
    // back.
    const double growth = 1.0 + CVT_D_W(index) * draw::rom_f64(rdram, shield_growth);
    scale = CVT_S_D(CVT_D_S(scale) * growth);
    shear = CVT_S_D(CVT_D_S(shear) * growth);
    recomp::write_f32(rdram, effect + obj::scale, scale);
    const uint32_t m = use_model(rdram, effect, static_cast<uint32_t>(index));
    draw::env_colour(rdram, draw::gfx, draw::white_clear);
    // In the fade the alpha is four times the timer: 63 gives 252, 32 gives 128 and 1 gives 4. At
    // 64 the product 256 would be masked to 0 and the shield would vanish, which is why full white
    // is a separate case.
    draw::prim_colour(rdram, draw::gfx,
                      timer >= shield_timer_opaque ? draw::white
                                                   : (draw::white_clear | (static_cast<uint32_t>(timer * 4) & 0xFC)));
    draw_effect_mesh(rdram, ctx, effect, racer_object, m, shear);
    // The primitive colour outlasts this mesh, so a faded one is set back to opaque white; the
    // unfaded case already left it white.
    if (timer < shield_timer_opaque) {
        draw::prim_colour(rdram, draw::gfx, draw::white);
    }
}

// (display-list cursor, matrix cursor, vertex cursor, racer object): the racer's magnet
// glow while it shows, its alpha cycling through 128-248.
RECOMP_FUNC void render_racer_magnet(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("render_racer_magnet", game::vram::render_racer_magnet);
    const uint32_t racer_object = arg<uint32_t>(ctx, 3);
    const uint32_t data = word(rdram, racer_object + obj::behaviour_data);
    const uint32_t counters =
        boost_magnets + magnet_record_size * static_cast<uint32_t>(recomp::read_u8(rdram, data + racer::racer_slot));
    const uint32_t effect = word(rdram, magnet_effect);
    // Byte 3 of the slot's counters switches the glow on. The test comes before the cursors are
    // taken over, so a racer without a glow changes nothing.
    if (recomp::read_u8(rdram, counters + 3) == 0 || effect == 0) {
        return;
    }
    const WorkingCursors cursors(rdram, arg<uint32_t>(ctx, 0), arg<uint32_t>(ctx, 1), arg<uint32_t>(ctx, 2));
    const uint32_t record =
        recomp::call<uint32_t>(get_misc_asset, rdram, ctx, magnet_asset) + magnet::size * placement_row(rdram, data);
    // Unlike the shield, the glow has no bob and only one record per vehicle kind, so the slot
    // plays no part in its placement.
    write_vec3(rdram, effect + obj::x_position, read_vec3(rdram, record + magnet::x));
    const uint32_t pulse = recomp::read_u8(rdram, counters + 1);
    const float k = recomp::call<float>(coss_f, rdram, ctx, static_cast<int32_t>(pulse * 1024)) *
                        draw::rom_f32(rdram, magnet_pulse_amplitude) +
                    draw::rom_f32(rdram, magnet_pulse_base);
    recomp::write_f32(rdram, effect + obj::scale, k * recomp::read_f32(rdram, record + magnet::scale));
    const float shear = k * recomp::read_f32(rdram, record + magnet::shear);
    // The turn counter steps by 4096, so the stored yaw repeats every 16 counts: 8 gives 32768,
    // stored as -32768, and 16 gives 0.
    set_angles(rdram, effect, recomp::read_u8(rdram, counters + 2) * 4096, 0);
    const uint32_t m = use_model(rdram, effect, 0);
    // Used as an index into the colour words without a clamp, so the level must lie inside that
    // table.
    const uint32_t colour_index = recomp::read_u8(rdram, data + racer::magnet_level);
    // The low four bits of the pulse set the alpha: pulse 21 gives 21 & 15 = 5, then 5 * 8 = 40,
    // and 0x80 | 40 = 168. The product is at most 120, so it never touches the 0x80 bit.
    recomp::call(gfx_init_basic_xlu, rdram, ctx, draw::gfx, magnet_xlu_variant,
                 draw::white_clear | (0x80 | ((pulse & 15) * 8)), word(rdram, magnet_colours + 4 * colour_index));
    // A global switch read outside this function, so it is raised for this one mesh and cleared
    // straight after; left at 1 it would carry over to later meshes.
    recomp::write_s32(rdram, mesh_texture_only, 1);
    draw_effect_mesh(rdram, ctx, effect, racer_object, m, shear);
    recomp::write_s32(rdram, mesh_texture_only, 0);
    // Colour and render mode are both put back, since the translucent setup above would otherwise
    // apply to whatever is drawn next.
    draw::prim_colour(rdram, draw::gfx, draw::white);
    recomp::call(rendermode_reset, rdram, ctx, draw::gfx);
}

// (anchor object, Sprite, ObjTransform, flags): the sprite at the transform's position
// in the anchor's space, pulled the transform's distance towards the camera.
RECOMP_FUNC void render_bubble_trap(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("render_bubble_trap", game::vram::render_bubble_trap);
    const uint32_t anchor = arg<uint32_t>(ctx, 0);
    const uint32_t sprite = arg<uint32_t>(ctx, 1);
    const uint32_t transform = arg<uint32_t>(ctx, 2);
    const uint32_t flags = arg<uint32_t>(ctx, 3);
    const uint32_t at = transform + tfm::x_position;
    // The transform's position is rotated in place and later overwritten with the final point. The
    // caller therefore has to supply the anchor-space offset anew before each call; a second call
    // on the same transform would start from the world position.
    recomp::call(vec3f_rotate, rdram, ctx, anchor, at);
    Vec3 p = read_vec3(rdram, at) + position_of(rdram, anchor);
    const uint32_t camera = recomp::call<uint32_t>(cam_get_active_camera, rdram, ctx);
    Vec3 d = position_of(rdram, camera) - p;
    const float length = length_of(rdram, ctx, d);
    // With the camera exactly at the point there is no direction to pull in and the division would
    // be by zero, so the point stays where it is.
    if (length > 0.0f) {
        // d / length is a unit vector, so the sprite moves by pull_distance units: with the camera
        // 200 away along z and a distance of 50, z changes by 50.
        p = p + d * (CVT_S_W(recomp::read_s16(rdram, transform + pull_distance)) / length);
    }
    write_vec3(rdram, at, p);
    // Draws straight through the global cursors; no caller's cursors are passed in, so there are
    // none to swap.
    recomp::call(render_sprite_billboard, rdram, ctx, draw::gfx, draw::mtx, draw::vtx, transform, sprite, flags);
}
