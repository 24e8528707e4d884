// The 3D part of a frame: once per frame the level's animated colours, textures,
// waves, per-frame ground effects and fog fades advance and the opening render state
// is written; then each viewport gets its fog, camera, background, level with
// objects, weather, lens flare and HUD. A three-player game may show a spectator view
// in the free fourth quarter.
//
// While the game is paused the animations receive 0 ticks; the ripples, the HUD, the
// level drawing and the spectator camera still receive the frame's update rate.
// render_scene owns the four scene write pointers for the whole call. Game thread only.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"
#include "track_internal.h"

using recomp::arg;

namespace {

using namespace game::data;
using namespace game::track;
namespace obj = game::records::object;
namespace lh = game::records::level_header;
namespace th = game::records::texture_header;
namespace cam = game::records::camera;
namespace racer = game::records::racer_data;
using game::gfx::append;

// Marks an empty record word in the level header; the test is against all ones, not zero.
constexpr uint32_t no_record = 0xFFFFFFFF;
constexpr uint32_t colour_cycle_count = 7;
constexpr int8_t race_type_no_geometry = 7, race_type_anti_aliased = 6;
constexpr int8_t animated_background = -1;
constexpr int32_t cheat_mirror = 0x4;
constexpr uint32_t geometry_culling = 0x1000;
constexpr int16_t camera_mode_free = 7;
constexpr uint32_t header_drawn_mark = 0x03;

uint32_t word(const uint8_t* rdram, uint32_t address) { return recomp::read_u32(rdram, address); }

// The RDP must finish earlier primitives before its state changes, hence a sync ahead of each such
// change.
void pipe_sync(uint8_t* rdram) { append(rdram, scene_display_list, 0xE7000000, 0); }
// render_scene clears this geometry mode bit once, and each mirrored view sets it again before
// drawing, so a view does not depend on the mode the previous one left.
void mirror_culling(uint8_t* rdram, bool mirrored) {
    if (mirrored) {
        append(rdram, scene_display_list, 0xB7000000, geometry_culling);
    }
}

// The matrices of a split-screen view: the perspective, the gradient background, the
// camera's view matrices and the world origin.
void split_view_background(uint8_t* rdram, recomp_context* ctx) {
    recomp::call(mtx_perspective, rdram, ctx, scene_display_list, scene_matrices);
    // The gradient is drawn before the camera's view matrices are loaded; the world origin comes
    // last, ready for the level.
    recomp::call(trackbg_render_gradient, rdram, ctx);
    recomp::call(func_80067D3C, rdram, ctx, scene_display_list, scene_matrices);
    recomp::call(mtx_world_origin, rdram, ctx, scene_display_list, scene_matrices);
}

// Expects the view's camera to be active already. The override has to run before the render, and
// both get the same camera.
void lens_flare(uint8_t* rdram, recomp_context* ctx) {
    const uint32_t camera = recomp::call<uint32_t>(cam_get_active_camera, rdram, ctx);
    recomp::call(lensflare_override, rdram, ctx, camera);
    recomp::call(lensflare_render, rdram, ctx, scene_display_list, scene_matrices, scene_vertices, camera);
}

// The camera's forward direction, then the environment-map direction from it.
void forward_and_envmap(uint8_t* rdram, recomp_context* ctx) {
    // Reads scene_camera, so callers must store that word first, as both do. The division turns
    // the 65536-scaled integers back into a unit vector: -65536 becomes -1.0.
    recomp::call(compute_scene_camera_transform_matrix, rdram, ctx);
    const auto component = [&](uint32_t k) {
        return static_cast<float>(recomp::read_s32(rdram, camera_forward + 4 * k)) / 65536.0f;
    };
    recomp::call(update_envmap_position, rdram, ctx, component(0), component(1), component(2));
}

} // namespace

// (): the forward direction of the scene camera, scaled by 65536.
RECOMP_FUNC void compute_scene_camera_transform_matrix(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("compute_scene_camera_transform_matrix",
                                       game::vram::compute_scene_camera_transform_matrix);
    namespace ot = game::records::obj_transform;
    const uint32_t camera = word(rdram, scene_camera);
    // One stack block holds the 64-byte matrix, the transform record and the output point, of
    // which three floats are used.
    const recomp::StackFrame frame(ctx, 64 + ot::size + 16);
    const uint32_t matrix = frame.address(), transform = frame.address(64), out = frame.address(64 + ot::size);
    recomp::write_s16(rdram, transform + ot::y_rotation, recomp::read_s16(rdram, camera + cam::yaw));
    recomp::write_s16(rdram, transform + ot::x_rotation, recomp::read_s16(rdram, camera + cam::pitch));
    recomp::write_s16(rdram, transform + ot::z_rotation, recomp::read_s16(rdram, camera + cam::roll));
    recomp::write_u16(rdram, transform + ot::flags, 0);
    // Unit scale and zero position leave a pure rotation, so the transformed point is a direction.
    recomp::write_f32(rdram, transform + ot::scale, 1.0f);
    recomp::write_f32(rdram, transform + ot::x_position, 0.0f);
    recomp::write_f32(rdram, transform + ot::y_position, 0.0f);
    recomp::write_f32(rdram, transform + ot::z_position, 0.0f);
    recomp::call(mtxf_from_transform, rdram, ctx, matrix, transform);
    // Forward is negative z: with all angles zero the result is (0, 0, -65536). The long vector
    // keeps 16 bits of fraction when the floats are truncated to integers.
    recomp::call(mtxf_transform_point, rdram, ctx, matrix, 0.0f, 0.0f, -65536.0f, out, out + 4, out + 8);
    for (uint32_t k = 0; k < 3; ++k) {
        recomp::write_s32(rdram, camera_forward + 4 * k, do_trunc_w_s(recomp::read_f32(rdram, out + 4 * k)));
    }
}

// (): takes the active camera, its forward direction and the environment map.
RECOMP_FUNC void update_perspective_and_envmap(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("update_perspective_and_envmap", game::vram::update_perspective_and_envmap);
    recomp::write_u32(rdram, scene_camera, recomp::call<uint32_t>(cam_get_active_camera, rdram, ctx));
    forward_and_envmap(rdram, ctx);
}

// (update rate): prepares the active viewport and draws its level.
RECOMP_FUNC void initialise_player_viewport_vars(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("initialise_player_viewport_vars", game::vram::initialise_player_viewport_vars);
    const int32_t rate = arg<int32_t>(ctx, 0);
    const uint32_t camera = recomp::call<uint32_t>(cam_get_active_camera, rdram, ctx);
    recomp::write_u32(rdram, scene_camera, camera);
    const int32_t vp = recomp::call<int32_t>(get_current_viewport, rdram, ctx);
    forward_and_envmap(rdram, ctx);

    const uint32_t model = current_model(rdram);
    const int32_t segment = recomp::read_s16(rdram, camera + cam::segment);
    // Row -1 stands for a camera outside every segment. The range test also keeps segment_at from
    // being called with an index the model does not have.
    int32_t row = -1;
    if (segment >= 0 && segment < segment_count(rdram, model)) {
        row = recomp::read_s16(rdram, segment_at(rdram, model, segment) + seg::visibility_row);
    }
    recomp::write_s32(rdram, visibility_row, row);
    const float cx = recomp::read_f32(rdram, camera + cam::x);
    const float cy = recomp::read_f32(rdram, camera + cam::y);
    const float cz = recomp::read_f32(rdram, camera + cam::z);
    // Stored before the level is drawn, together with the visibility row, so that the drawing
    // works from this view's camera and not the previous one's.
    recomp::write_f32(rdram, scene_camera_position, cx);
    recomp::write_f32(rdram, scene_camera_position + 4, cy);
    recomp::write_f32(rdram, scene_camera_position + 8, cz);

    if (recomp::read_s32(rdram, wave_segment_count) != 0) {
        recomp::call(waves_visibility_reset, rdram, ctx);
        const recomp::StackFrame frame(ctx, 8);
        const uint32_t racers = recomp::call<uint32_t>(get_racer_objects, rdram, ctx, frame.address());
        const int32_t count = recomp::read_s32(rdram, frame.address());
        // Wave visibility is centred on the camera by default. It moves to a racer only if the
        // camera is not in free mode, racers exist and no cutscene camera is showing.
        float x = cx, y = cy, z = cz;
        if (recomp::read_s16(rdram, camera + cam::mode) != camera_mode_free && count > 0 &&
            recomp::call<int32_t>(check_if_showing_cutscene_camera, rdram, ctx) == 0) {
            // The last racer is the fallback, which is why the loop stops one short. With four
            // racers it tests 0 to 2 and otherwise keeps number 3.
            uint32_t centre = word(rdram, racers + 4 * static_cast<uint32_t>(count - 1));
            for (int32_t i = 0; i < count - 1; ++i) {
                const uint32_t r = word(rdram, racers + 4 * static_cast<uint32_t>(i));
                if (recomp::read_s16(rdram, word(rdram, r + obj::behaviour_data) + racer::player_index) == vp) {
                    centre = r;
                    break;
                }
            }
            x = recomp::read_f32(rdram, centre + obj::x_position);
            y = recomp::read_f32(rdram, centre + obj::y_position);
            z = recomp::read_f32(rdram, centre + obj::z_position);
        }
        recomp::call(waves_visibility, rdram, ctx, do_trunc_w_s(x), do_trunc_w_s(y), do_trunc_w_s(z), vp, rate);
    }
    recomp::write_u8(rdram, word(rdram, current_level_header) + header_drawn_mark, 1);
    // Must come last: the camera, forward direction, visibility row and wave visibility set above
    // belong to this view.
    recomp::call(render_level_geometry_and_objects, rdram, ctx);
}

// (display-list, matrix, vertex and triangle pointer addresses, update rate)
RECOMP_FUNC void render_scene(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("render_scene", game::vram::render_scene);
    // These are addresses of the caller's pointers, not the pointers themselves. Their values move
    // into the scene words here and return at the end; in between, the caller's copies are out of
    // date.
    const uint32_t heads[4] = {arg<uint32_t>(ctx, 0), arg<uint32_t>(ctx, 1), arg<uint32_t>(ctx, 2),
                               arg<uint32_t>(ctx, 3)};
    // The first four arguments arrive in registers, the fifth on the stack.
    const int32_t rate = recomp::stack_arg<int32_t>(rdram, ctx, 4);
    const uint32_t scene_heads[4] = {scene_display_list, scene_matrices, scene_vertices, scene_triangles};
    for (uint32_t k = 0; k < 4; ++k) {
        recomp::write_u32(rdram, scene_heads[k], word(rdram, heads[k]));
    }
    // These words start afresh each frame, before any viewport is drawn.
    recomp::write_s32(rdram, sky_dome_visible, 1);
    recomp::write_s32(rdram, scene_frame_word, 0);
    recomp::write_s32(rdram, ground_draw_suppressed, 0);
    recomp::write_s32(rdram, block_near, 0);
    const int32_t count = recomp::call<int32_t>(cam_set_layout, rdram, ctx, recomp::read_s32(rdram, scene_viewports));
    // Paused animations are still called, but with 0 ticks, so they hold their state instead of
    // being skipped.
    const int32_t ticks = recomp::call<int32_t>(is_game_paused, rdram, ctx) != 0 ? 0 : rate;
    if (recomp::read_s32(rdram, wave_segment_count) != 0) {
        recomp::call(waves_update, rdram, ctx, ticks);
    }
    recomp::call(shadow_update, rdram, ctx, 2, 2, rate);

    const uint32_t header = word(rdram, current_level_header);
    for (uint32_t k = 0; k < colour_cycle_count; ++k) {
        const uint32_t cycle = word(rdram, header + lh::colour_cycles + 4 * k);
        if (cycle != no_record) {
            recomp::call(update_colour_cycle, rdram, ctx, cycle, ticks);
        }
    }
    const uint32_t light = word(rdram, header + lh::pulsating_light);
    if (light != no_record) {
        recomp::call(update_pulsating_light_data, rdram, ctx, light, ticks);
    }
    recomp::write_u8(rdram, level_geometry_switch, 1);
    const int8_t race_type = recomp::read_s8(rdram, header + lh::race_type);
    // A level of this type turns its geometry off and anti-aliasing on. The anti-aliasing word is
    // only ever set to 1 in this function, not cleared.
    if (race_type == race_type_no_geometry) {
        recomp::write_u8(rdram, level_geometry_switch, 0);
        recomp::write_s32(rdram, scene_anti_aliasing, 1);
    }
    if (race_type == race_type_anti_aliased || recomp::read_u8(rdram, header + lh::anti_aliasing) != 0) {
        recomp::write_s32(rdram, scene_anti_aliasing, 1);
    }
    const int8_t background = recomp::read_s8(rdram, header + lh::background_kind);
    if (background == animated_background) {
        const uint32_t tex = word(rdram, header + lh::background_texture);
        const auto scroll = [&](uint32_t offset, uint32_t speed, uint32_t size) {
            // The position wraps at 512 units a texel, and the mask needs a power of two. For size
            // 32 the extent is 16384: position 16380 at speed 3 for 2 ticks gives 16386, which
            // wraps to 2. Negative speeds wrap the same way.
            const int32_t extent = mips::mul32(recomp::read_u8(rdram, tex + size), 512);
            const int32_t moved = mips::add32(recomp::read_s16(rdram, header + offset),
                                              mips::mul32(ticks, recomp::read_s8(rdram, header + speed)));
            recomp::write_s16(rdram, header + offset, static_cast<int16_t>(moved & (extent - 1)));
        };
        // The position lives in the level header itself, as 16-bit values beside signed 8-bit
        // speeds, and so carries over from frame to frame.
        scroll(0xA8, 0xA2, th::width);
        scroll(0xAA, 0xA3, th::height);
        recomp::call(tex_animate_texture, rdram, ctx, tex, scroll_animation + 4, scroll_animation, ticks);
    }
    const bool mirrored = (recomp::call<int32_t>(get_filtered_cheats, rdram, ctx) & cheat_mirror) != 0;
    recomp::call(rendermode_reset, rdram, ctx, scene_display_list);
    append(rdram, scene_display_list, 0xBC000002, 0);
    // Starts every frame with the bit clear; mirror_culling sets it for each view when the mirror
    // cheat is on.
    append(rdram, scene_display_list, 0xB6000000, geometry_culling);
    // Blend colour with alpha 100, opaque white primitive colour, and white environment colour
    // with zero alpha.
    append(rdram, scene_display_list, 0xF9000000, 0x00000064);
    append(rdram, scene_display_list, 0xFA000000, 0xFFFFFFFF);
    append(rdram, scene_display_list, 0xFB000000, 0xFFFFFF00);
    // Both fog steps must come before the first apply_fog, which uses the fog state for each view.
    recomp::call(rain_fog, rdram, ctx);
    recomp::call(update_fog, rdram, ctx, count, ticks);
    recomp::call(scroll_particle_textures, rdram, ctx, ticks);
    const uint32_t model = current_model(rdram);
    // The model may be absent, so its word is tested before the count is read through it.
    if (model != 0 && recomp::read_s16(rdram, model + lm::animated_count) >= 1) {
        recomp::call(track_tex_anim, rdram, ctx, ticks);
    }

    // With one viewport and player two in control the single view is viewport 1's.
    int32_t vp = 0, end = count;
    if (count == 1 && recomp::call<int32_t>(is_player_two_in_control, rdram, ctx) != 0) {
        vp = 1;
        end = 2;
    }
    // The loop index lives in game memory, where called functions can read it. The loop takes it
    // back from there after each view, so a callee that changed it would change which view comes
    // next.
    recomp::write_s32(rdram, scene_viewport_index, vp);
    for (; vp < end; vp = recomp::read_s32(rdram, scene_viewport_index)) {
        mirror_culling(rdram, mirrored);
        recomp::call(apply_fog, rdram, ctx, vp);
        pipe_sync(rdram);
        // Must precede viewport_main and the viewport set-up, which work on whichever camera is
        // active.
        recomp::call(set_active_camera, rdram, ctx, vp);
        recomp::call(viewport_main, rdram, ctx, scene_display_list, scene_matrices);
        recomp::call(func_8002A31C, rdram, ctx);
        // A single view gets the animated background or the sky dome; split views make do with the
        // gradient.
        if (count == 1) {
            recomp::call(mtx_world_origin, rdram, ctx, scene_display_list, scene_matrices);
            if (background == animated_background) {
                recomp::call(trackbg_render_flashy, rdram, ctx);
            } else {
                recomp::call(skydome_render, rdram, ctx);
            }
        } else {
            split_view_background(rdram, ctx);
        }
        pipe_sync(rdram);
        recomp::call(initialise_player_viewport_vars, rdram, ctx, rate);
        recomp::call(weather_clip_planes, rdram, ctx, -1, -512);
        // Weather is limited to one viewport and gets ticks, so it stands still during a pause.
        if (count == 1 && recomp::read_s16(rdram, header + lh::weather) > 0) {
            recomp::call(weather_update, rdram, ctx, scene_display_list, scene_matrices, scene_vertices,
                         scene_triangles, ticks);
        }
        lens_flare(rdram, ctx);
        const uint32_t racer_object = recomp::call<uint32_t>(get_racer_object_by_port, rdram, ctx, vp);
        // The HUD is drawn last in a view, so it lies over the level, weather and lens flare.
        recomp::call(hud_render_player, rdram, ctx, scene_display_list, scene_matrices, scene_vertices,
                     racer_object, rate);
        // Increments the word in memory, not the local vp, because the loop header reads its next
        // index from that word.
        recomp::write_s32(rdram, scene_viewport_index, recomp::read_s32(rdram, scene_viewport_index) + 1);
    }

    const int32_t type = recomp::call<int32_t>(level_type, rdram, ctx);
    if (count == 3 && type != 0x40 && type != 0x41 && type != 0x42) {
        // With a nonzero setting nothing is drawn in the fourth quarter, but its camera is still
        // updated and so stays current for when the view returns.
        if (recomp::call<int32_t>(hud_setting, rdram, ctx) != 0) {
            recomp::call(set_active_camera, rdram, ctx, 3);
            recomp::call(ttcam_update, rdram, ctx, rate);
        } else {
            // Follows the same steps as a split view in the loop, with camera 3, but leaves out
            // the racer's HUD and adds a text label.
            mirror_culling(rdram, mirrored);
            recomp::call(apply_fog, rdram, ctx, 3);
            pipe_sync(rdram);
            recomp::call(set_active_camera, rdram, ctx, 3);
            recomp::call(disable_cutscene_camera, rdram, ctx);
            // The spectator camera moves before viewport_main, so that this frame's matrices use
            // its new place.
            recomp::call(ttcam_update, rdram, ctx, rate);
            recomp::call(viewport_main, rdram, ctx, scene_display_list, scene_matrices);
            recomp::call(func_8002A31C, rdram, ctx);
            split_view_background(rdram, ctx);
            pipe_sync(rdram);
            recomp::call(initialise_player_viewport_vars, rdram, ctx, rate);
            recomp::call(weather_clip_planes, rdram, ctx, -1, -512);
            lens_flare(rdram, ctx);
            recomp::call(set_text_font, rdram, ctx, 0);
            // The label has its own position on PAL, 166 by 138 instead of 170 by 125.
            const bool pal = recomp::read_s32(rdram, tv_type) == 0;
            recomp::call(draw_text, rdram, ctx, scene_display_list, pal ? 166 : 170, pal ? 138 : 125, spectator_text,
                         0);
        }
    }
    recomp::call(viewport_reset, rdram, ctx, scene_display_list);
    pipe_sync(rdram);
    append(rdram, scene_display_list, 0xBC000002, 0);
    // Switches between 0 and 1 on successive frames.
    recomp::write_s32(rdram, ground_frame_half, 1 - recomp::read_s32(rdram, ground_frame_half));
    // Hands the advanced pointers back after the last command is written; without this the caller
    // would write over the frame's data.
    for (uint32_t k = 0; k < 4; ++k) {
        recomp::write_u32(rdram, heads[k], word(rdram, scene_heads[k]));
    }
}
