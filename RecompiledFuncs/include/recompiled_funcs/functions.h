// Every game function of the library, one row each: name and console address. The
// list drives the declarations, the named addresses (game::vram::<name>) and the
// function table the section table is generated from.
//
// Address 0 marks a function whose console address has not been located yet; the
// table keeps it so that it can be filled in, and lookups by address skip it.
#pragma once

#include <cstdint>

#include "recomp.h"

// clang-format off
#define QMR_GAME_FUNCTIONS(X)                                   \
    /* Angles, trigonometry, roots and random numbers */        \
    X(coss_s16,                            0x80070A6C)          \
    X(static_0_80070A70,                   0x80070A70)          \
    X(coss_2,                              0x80070ACC)          \
    X(static_0_80070AD0,                   0x80070AD0)          \
    X(sins_f,                              0x80070A04)          \
    X(coss_f,                              0x80070A38)          \
    X(atan2s,                              0x800708AC)          \
    X(arctan2_f,                           0x80070990)          \
    X(fix32_sqrt,                          0x00000000)          \
    X(bad_int_sqrt,                        0x00000000)          \
    X(set_rng_seed,                        0x00000000)          \
    X(save_rng_seed,                       0x00000000)          \
    X(load_rng_seed,                       0x00000000)          \
    X(get_rng_seed,                        0x00000000)          \
    X(rand_range,                          0x8006FB8C)          \
    /* Matrices and vectors */                                  \
    X(mtxf_from_transform,                 0x8006FE70)          \
    X(mtxf_from_inverse_transform,         0x800700B4)          \
    X(func_80070058,                       0x80070058)          \
    X(mtxf_billboard,                      0x00000000)          \
    X(mtxf_from_translation,               0x00000000)          \
    X(mtxf_from_scale,                     0x00000000)          \
    X(mtxf_scale_y,                        0x00000000)          \
    X(mtxf_translate_y,                    0x00000000)          \
    X(mtxf_mul,                            0x00000000)          \
    X(mtxf_transform_point,                0x8006F88C)          \
    X(mtxf_transform_dir,                  0x00000000)          \
    X(mtxs_transform_point,                0x00000000)          \
    X(mtxs_transform_dir,                  0x00000000)          \
    X(mtxf_to_mtx,                         0x00000000)          \
    X(mtxf_to_mtxs,                        0x00000000)          \
    X(mtx_to_mtxs,                         0x00000000)          \
    X(mtx_to_mtxs_2,                       0x00000000)          \
    X(vec3f_rotate,                        0x00000000)          \
    X(vec3f_rotate_ypr,                    0x00000000)          \
    X(vec3f_rotate_py,                     0x00000000)          \
    X(vec3s_rotate_rpy,                    0x00000000)          \
    X(vec3s_reflect,                       0x00000000)          \
    /* Geometry and block routines */                           \
    X(tri2d_xz_contains_point,             0x00000000)          \
    X(area_triangle_2d,                    0x00000000)          \
    X(calc_dyn_lighting_for_level_segment, 0x00000000)          \
    X(dmacopy_doubleword,                  0x80070D44)          \
    X(set_breakpoint,                      0x00000000)          \
    /* Memory pools */                                          \
    X(mempool_init_main,                   0x80070D70)          \
    X(mempool_init,                        0x00000000)          \
    X(mempool_new_sub,                     0x00000000)          \
    X(mempool_alloc_safe,                  0x80070EDC)          \
    X(mempool_alloc,                       0x00000000)          \
    X(mempool_alloc_pool,                  0x00000000)          \
    X(mempool_alloc_fixed,                 0x80071138)          \
    X(mempool_slot_find,                   0x00000000)          \
    X(mempool_slot_assign,                 0x00000000)          \
    X(mempool_free,                        0x80071380)          \
    X(mempool_free_addr,                   0x00000000)          \
    X(mempool_free_queue,                  0x00000000)          \
    X(mempool_free_timer,                  0x800712F0)          \
    X(mempool_free_queue_clear,            0x800713D8)          \
    X(mempool_get_pool,                    0x00000000)          \
    X(mempool_slot_clear,                  0x00000000)          \
    X(mempool_clear,                       0x00000000)          \
    X(mempool_locked_set,                  0x00000000)          \
    X(mempool_locked_unset,                0x00000000)          \
    X(get_memory_pool_address,             0x00000000)          \
    X(align16,                             0x00000000)          \
    X(align8,                              0x00000000)          \
    X(align4,                              0x00000000)          \
    X(get_memory_colour_tag_count,         0x00000000)          \
    X(mempool_print_tags_usb,              0x00000000)          \
    X(mempool_print_slots,                 0x00000000)          \
    X(mempool_print_data,                  0x00000000)          \
    X(find_active_pool_slot_colours,       0x00000000)          \
    X(mempool_print_tags_screen,           0x00000000)          \
    /* SDK graphics utilities and single-precision trigonometry */ \
    X(guPerspectiveF,                      0x800CCE80)          \
    X(guPerspective,                       0x800CD0B0)          \
    X(guMtxF2L,                            0x800D4DA0)          \
    X(guMtxIdentF,                         0x800D4EA0)          \
    X(guMtxIdent,                          0x800D4F28)          \
    X(guMtxL2F,                            0x800D4F58)          \
    X(__cosf_recomp,                       0x800D5010)          \
    X(__sinf_recomp,                       0x800D5180)          \
    /* SDK C library and formatted output */                    \
    X(sqrtf_recomp,                        0x800CA030)          \
    X(_bcopy,                              0x800CA300)          \
    X(_bcmp,                               0x800CE5B0)          \
    X(memcpy_recomp,                       0x800CE6D0)          \
    X(strlen_recomp,                       0x800CE6FC)          \
    X(strchr_recomp,                       0x800CE724)          \
    X(_bzero,                              0x800D0A40)          \
    X(__osGetActiveQueue,                  0x800D29D0)          \
    X(_Printf,                             0x800D4470)          \
    X(__osSetHWIntrRoutine,                0x800D4D50)          \
    X(_Litob,                              0x800D6C60)          \
    X(_Genld,                              0x800D6F00)          \
    X(_Ldtob,                              0x800D7470)          \
    X(lldiv_recomp,                        0x800D79D0)          \
    X(ldiv_recomp,                         0x800D7AD0)          \
    X(static_0_800D3E00,                   0x800D3E00)          \
    /* The game's string and formatting routines */             \
    X(strcpy_recomp,                       0x800B4C70)          \
    X(strcat_recomp,                       0x800B4CA4)          \
    X(strcasecmp_recomp,                   0x800B4CF4)          \
    X(strncasecmp_recomp,                  0x800B4DA8)          \
    X(memset_recomp,                       0x800B4E6C)          \
    X(_itoa,                               0x800B4EA0)          \
    X(sprintfSetSpacingCodes,              0x800B4F68)          \
    X(sprintf_recomp,                      0x800B4F74)          \
    X(vsprintf_recomp,                     0x800B4FA0)          \
    /* On-screen debug text */                                  \
    X(debug_text_init,                     0x800B63E8)          \
    X(render_printf,                       0x800B643C)          \
    X(debug_text_print,                    0x800B64D8)          \
    X(debug_text_reset,                    0x800B6740)          \
    X(set_render_printf_colour,            0x800B676C)          \
    X(set_render_printf_background_colour, 0x800B6814)          \
    X(set_render_printf_position,          0x800B68BC)          \
    X(debug_text_width,                    0x800B6954)          \
    X(debug_text_parse,                    0x800B6A9C)          \
    X(debug_text_background,               0x800B6EBC)          \
    X(debug_text_character,                0x800B6F5C)          \
    X(debug_text_bounds,                   0x800B73B0)          \
    X(debug_text_origin,                   0x800B7440)          \
    X(debug_text_newline,                  0x800B7464)          \
    X(func_800B6F30,                       0x800B7490)          \
    X(__assert_recomp,                     0x800B74A0)          \
    /* Controller-pak file-system internals */                  \
    X(osPfsReFormat,                       0x800D04F0)          \
    X(__osPfsReleasePages,                 0x800D10B0)          \
    X(__osBlockSum,                        0x800D12E8)          \
    X(__osPfsDeclearPage,                  0x800D1A24)          \
    X(static_0_800D1C88,                   0x800D1C88)          \
    X(__osSumcalc,                         0x800D5850)          \
    X(__osIdCheckSum,                      0x800D58AC)          \
    /* ROM asset tables and DMA */                          \
    X(pi_init,                             0x00000000)      \
    X(dmacopy_v1,                          0x00000000)      \
    X(dmacopy,                             0x00000000)      \
    X(asset_table_load,                    0x00000000)      \
    X(asset_table_load_zipped,             0x00000000)      \
    X(asset_table_load_addr,               0x00000000)      \
    X(asset_load,                          0x00000000)      \
    X(asset_rom_offset,                    0x00000000)      \
    X(asset_table_size,                    0x00000000)      \
    /* Compressed assets */                                 \
    X(gzip_init,                           0x00000000)      \
    X(gzip_size_uncompressed,              0x00000000)      \
    X(gzip_inflate,                        0x00000000)      \
    X(byteswap32,                          0x00000000)      \
    X(gzip_inflate_block,                  0x00000000)      \
    X(gzip_inflate_stored,                 0x00000000)      \
    X(gzip_inflate_fixed,                  0x00000000)      \
    X(gzip_inflate_dynamic,                0x00000000)      \
    X(gzip_inflate_codes,                  0x00000000)      \
    X(gzip_huft_build,                     0x00000000)      \
    /* Background loading */                                \
    X(bgload_init,                         0x00000000)      \
    X(bgload_kill,                         0x00000000)      \
    X(bgload_start,                        0x00000000)      \
    X(bgload_tick,                         0x00000000)      \
    X(bgload_active,                       0x00000000)      \
    X(bgload_timer,                        0x00000000)      \
    X(thread30_bgload,                     0x800C7A00)      \
    /* Controller reading */                                \
    X(si_mesg,                             0x00000000)      \
    X(input_init,                          0x00000000)      \
    X(input_update,                        0x00000000)      \
    X(input_assign_players,                0x00000000)      \
    X(charselect_assign_players,           0x00000000)      \
    X(input_player_id,                     0x00000000)      \
    X(input_swap_id,                       0x00000000)      \
    X(input_held,                          0x00000000)      \
    X(input_pressed,                       0x00000000)      \
    X(input_released,                      0x00000000)      \
    X(input_clamp_stick_x,                 0x00000000)      \
    X(input_clamp_stick_y,                 0x00000000)      \
    X(input_clamp_stick_mag,               0x00000000)      \
    /* Level model, segment queries and track collision */      \
    X(generate_track,                      0x00000000)          \
    X(get_current_level_model,             0x8002C804)          \
    X(track_init_collision,                0x00000000)          \
    X(func_8002C954,                       0x00000000)          \
    X(func_8002C71C,                       0x00000000)          \
    X(trackMakeAbsolute,                   0x00000000)          \
    X(get_level_segment_index_from_position, 0x80029F58)        \
    X(check_if_inside_segment,             0x00000000)          \
    X(get_inside_segment_count_xz,         0x00000000)          \
    X(get_inside_segment_count_xyz,        0x00000000)          \
    X(block_get,                           0x00000000)          \
    X(block_boundbox,                      0x00000000)          \
    X(generate_collision_candidates,       0x80031170)          \
    X(compute_grid_overlap_mask,           0x00000000)          \
    X(resolve_collisions,                  0x80031640)          \
    X(set_collision_mode,                  0x8002AD08)          \
    X(get_collision_normal,                0x8002AD14)          \
    X(get_collision_candidate_data,        0x00000000)          \
    X(collision_get_y,                     0x8002BAF0)          \
    /* Water waves: set-up, generators, update, queries, drawing, floating objects */ \
    X(waves_init_header,                   0x00000000)          \
    X(waves_alloc,                         0x00000000)          \
    X(waves_free,                          0x00000000)          \
    X(waves_init,                          0x00000000)          \
    X(func_800BBDDC,                       0x800BBDDC)          \
    X(func_800BBE08,                       0x800BBE08)          \
    X(func_800BBF78,                       0x800BBF78)          \
    X(func_800BC6C8,                       0x800BC6C8)          \
    X(func_800BCC70,                       0x800BCC70)          \
    X(wavegen_add,                         0x800BFA44)          \
    X(wavegen_register,                    0x00000000)          \
    X(wavegen_destroy,                     0x800BF904)          \
    X(func_800BF9F8,                       0x800BF9F8)          \
    X(wavegen_scale,                       0x00000000)          \
    X(func_800BFE98,                       0x800BFE98)          \
    X(waves_get_y,                         0x00000000)          \
    X(obj_loop_wavepower,                  0x800C04FC)          \
    X(waves_update,                        0x00000000)          \
    X(waves_visibility_reset,              0x00000000)          \
    X(waves_visibility,                    0x00000000)          \
    X(func_800BA288,                       0x800BA288)          \
    X(waves_block_hq,                      0x00000000)          \
    X(get_level_segment_waves,             0x8002B134)          \
    X(get_wave_properties,                 0x8002AD48)          \
    X(func_8002B9BC,                       0x8002B9FC)          \
    X(func_800BB2F4,                       0x800BB2F4)          \
    X(func_800BDC80,                       0x800BDC80)          \
    X(waves_render,                        0x00000000)          \
    X(func_800B97A8,                       0x800B97A8)          \
    X(func_800B92F4,                       0x800B92F4)          \
    X(wave_load_material,                  0x00000000)          \
    X(obj_wave_init,                       0x800BEB74)          \
    X(obj_wave_height,                     0x800BF3D4)          \
    /* Particles: assets, pools, emitters, creation, motion, drawing, emission */ \
    X(init_particle_assets,                 0x800AEA90)       \
    X(free_particle_assets,                 0x800AE9F0)       \
    X(init_particle_buffers,                0x800AEC88)       \
    X(init_triangle_particle_model,         0x800AF374)       \
    X(init_rectangle_particle_model,        0x800AF418)       \
    X(init_line_particle_model,             0x800AF4E8)       \
    X(init_point_particle_model,            0x800AF584)       \
    X(set_triangle_texture_coords,          0x800AF604)       \
    X(set_rectangle_texture_coords,         0x800AF650)       \
    X(reset_particles,                      0x800AE7D0)       \
    X(reset_particles_with_assets,          0x800AE800)       \
    X(free_particle_buffers,                0x800AE8D4)       \
    X(free_particle_vertices_triangles,     0x800AE998)       \
    X(particle_free_dummy,                  0x800AE838)       \
    X(emitter_init,                         0x800AF740)       \
    X(emitter_init_with_pos,                0x800AF7FC)       \
    X(emitter_change_settings,              0x800AF694)       \
    X(obj_enable_emitter,                   0x800AFA8C)       \
    X(obj_disable_emitter,                  0x800AFC44)       \
    X(get_particle_asset_table,             0x800B49E8)       \
    X(get_next_particle_table,              0x800B4A34)       \
    X(get_previous_particle_table,          0x800B4A8C)       \
    X(get_particle_behaviour,               0x800B4AD8)       \
    X(get_next_particle_behaviour,          0x800B4B24)       \
    X(get_previous_particle_behaviour,      0x800B4B7C)       \
    X(particle_allocate,                    0x800B2218)       \
    X(particle_deallocate,                  0x800B25A0)       \
    X(delete_point_particle_from_sequence,  0x800B2B9C)       \
    X(create_general_particle,              0x800B1690)       \
    X(create_line_particle,                 0x800B110C)       \
    X(create_point_particle,                0x800B0BF8)       \
    X(setup_particle_position,              0x800B0920)       \
    X(setup_particle_velocity,              0x800B0570)       \
    X(particle_update,                      0x800B285C)       \
    X(update_line_particle,                 0x800B2C40)       \
    X(update_particle_texture_frame,        0x800B351C)       \
    X(move_particle_basic,                  0x800B3A10)       \
    X(move_particle_with_acceleration,      0x800B38B8)       \
    X(move_particle_attached_to_parent,     0x800B37A0)       \
    X(move_particle_basic_parent,           0x800B36A0)       \
    X(move_particle_forward,                0x800B3AC4)       \
    X(render_particle,                      0x800B3CA0)       \
    X(regenerate_point_particles_mesh,      0x800B43C4)       \
    X(render_active_particles,              0x800B3BD8)       \
    X(scroll_particle_textures,             0x800AF964)       \
    X(obj_spawn_particle,                   0x800B019C)       \
    X(update_vehicle_particles,             0x800AFC74)       \
    X(obj_trigger_emitter,                  0x800B03BC)       \
    X(emitter_cleanup,                      0x800B27C0)       \
    X(increase_emitter_opacity,             0x800B4BC8)       \
    X(decrease_emitter_opacity,             0x800B4C1C)       \
    /* Object pools, the object list and its slot table */  \
    X(allocate_object_pools,               0x00000000)       \
    X(clear_object_pointers,               0x00000000)       \
    X(get_object,                          0x00000000)       \
    X(objGetObjList,                       0x00000000)       \
    X(obj_count,                           0x00000000)       \
    X(particle_count,                      0x00000000)       \
    X(get_racer_objects,                   0x8001BAA8)       \
    X(add_particle_to_entity_list,         0x00000000)       \
    X(obj_table_ids,                       0x00000000)       \
    X(obj_id_valid,                        0x00000000)       \
    X(func_8000CBC0,                       0x00000000)       \
    X(func_8000CBF0,                       0x00000000)       \
    X(func_8000CC20,                       0x00000000)       \
    X(decrypt_magic_codes,                 0x00000000)       \
    X(get_misc_asset,                      0x8001E2D0)       \
    /* Object services: bridges, the cut-scene id, the door override */ \
    X(is_bridge_raised,                    0x8001E320)       \
    X(start_bridge_timer,                  0x8001E378)       \
    X(obj_bridge_pos,                      0x8001E3A0)       \
    X(cutscene_id,                         0x8001E474)       \
    X(cutscene_id_set,                     0x8001E484)       \
    X(get_object_list_index,               0x00000000)       \
    X(obj_door_override,                   0x800235F4)       \
    X(obj_door_open,                       0x80023604)       \
    X(set_racer_position_and_angle,        0x00000000)       \
    /* Spline interpolation */                               \
    X(catmull_rom_interpolation,           0x80022574)       \
    X(catmull_rom_derivative,              0x00000000)       \
    X(cubic_spline_interpolation,          0x80022670)       \
    X(lerp,                                0x00000000)       \
    X(lerp_and_get_derivative,             0x00000000)       \
    X(func_800228DC,                       0x800228DC)       \
    /* The racer record's set-up */                          \
    X(obj_init_racer,                      0x8004DAF0)       \
    /* Race progress: checkpoints, racer lists, spectating, start placement */ \
    X(checkpoint_update_all,               0x00000000)       \
    X(checkpoint_is_passed,                0x80018618)       \
    X(find_next_checkpoint_node,           0x00000000)       \
    X(get_checkpoint_node,                 0x00000000)       \
    X(get_checkpoint_count,                0x00000000)       \
    X(homing_rocket_get_next_direction,    0x00000000)       \
    X(race_calc_distance_to_start_line,    0x00000000)       \
    X(debug_render_checkpoints,            0x00000000)       \
    X(debug_render_checkpoint_node,        0x00000000)       \
    X(get_racer_objects_by_port,           0x00000000)       \
    X(get_racer_objects_by_position,       0x00000000)       \
    X(get_racer_object,                    0x00000000)       \
    X(get_racer_object_by_port,            0x00000000)       \
    X(racer_calc_distance_to_opponent,     0x00000000)       \
    X(racer_find_nearest_opponent_relative, 0x00000000)      \
    X(spectate_update,                     0x00000000)       \
    X(spectate_object,                     0x00000000)       \
    X(spectate_nearest,                    0x00000000)       \
    X(func_800230D0,                       0x800230D0)       \
    /* Object headers and the collision record */           \
    X(load_object_header,                  0x00000000)       \
    X(try_free_object_header,              0x00000000)       \
    X(func_80016BC4,                       0x00000000)       \
    X(obj_collision_transform,             0x00000000)       \
    /* Spawning objects */                                  \
    X(spawn_object,                        0x8000EA54)       \
    X(obj_spawn_attachment,                0x00000000)       \
    X(init_object_shading,                 0x00000000)       \
    X(init_object_shadow,                  0x00000000)       \
    X(init_object_water_effect,            0x00000000)       \
    X(init_object_interaction_data,        0x00000000)       \
    X(obj_init_collision,                  0x00000000)       \
    X(obj_init_emitter,                    0x00000000)       \
    X(obj_init_attachpoint,                0x00000000)       \
    X(light_setup_light_sources,           0x00000000)       \
    X(objFreeAssets,                       0x00000000)       \
    /* Freeing objects and the level object maps */         \
    X(free_object,                         0x00000000)       \
    X(gParticlePtrList_flush,              0x00000000)       \
    X(obj_destroy,                         0x800101AC)       \
    X(free_all_objects,                    0x00000000)       \
    X(track_spawn_objects,                 0x00000000)       \
    /* Moving objects, proximity queries and interactions */ \
    X(ignore_bounds_check,                 0x80011560)       \
    X(move_object,                         0x80011570)       \
    X(obj_butterfly_node,                  0x80016C9C)       \
    X(obj_dist_racer,                      0x80016E1C)       \
    X(process_object_interactions,         0x00000000)       \
    X(func_800159C8,                       0x00000000)       \
    X(func_80016500,                       0x00000000)       \
    X(func_80016748,                       0x00000000)       \
    /* Object-model collision and its contact records */    \
    X(collision_objectmodel,               0x00000000)       \
    X(func_80017A18,                       0x00000000)       \
    X(func_8001790C,                       0x00000000)       \
    X(func_80017978,                       0x00000000)       \
    X(func_800179D0,                       0x00000000)       \
    /* Texture animation and the racer tumble */            \
    X(obj_tex_animate,                     0x00000000)       \
    X(obj_door_number,                     0x00000000)       \
    X(object_do_player_tumble,             0x00000000)       \
    X(object_undo_player_tumble,           0x00000000)       \
    /* Race and player flags, the level-object entry buffers */\
    X(is_time_trial_enabled,               0x00000000)       \
    X(set_time_trial_enabled,              0x00000000)       \
    X(is_in_time_trial,                    0x00000000)       \
    X(racetype_demo,                       0x00000000)       \
    X(func_8000E138,                       0x8000E138)       \
    X(find_non_car_racers,                 0x00000000)       \
    X(check_if_silver_coin_race,           0x00000000)       \
    X(is_player_two_in_control,            0x00000000)       \
    X(is_race_started_by_player_two,       0x00000000)       \
    X(toggle_lead_player_index,            0x00000000)       \
    X(reset_lead_player_index,             0x00000000)       \
    X(instShowBearBar,                     0x00000000)       \
    X(get_contpak_error,                   0x00000000)       \
    X(func_8000E4E8,                       0x8000E4E8)       \
    X(func_8000E558,                       0x8000E558)       \
    X(func_8000E5EC,                       0x8000E5EC)       \
    X(func_8000E79C,                       0x8000E79C)       \
    X(func_8000E898,                       0x8000E898)       \
    /* Scene switches */                                     \
    X(set_scene_viewport_num,              0x00000000)       \
    X(set_anti_aliasing,                   0x00000000)       \
    /* Racer boost effects */                                \
    X(racerfx_alloc,                       0x00000000)       \
    X(racerfx_free,                        0x00000000)       \
    X(racerfx_update,                      0x00000000)       \
    X(func_8000B750,                       0x8000B750)       \
    X(func_8000B38C,                       0x8000B38C)       \
    X(racerfx_get_boost,                   0x00000000)       \
    /* Racers on the grid and the player's vehicle change */ \
    X(track_setup_racers,                  0x8000CC7C)       \
    X(despawn_player_racer,                0x00000000)       \
    X(transform_player_vehicle,            0x00000000)       \
    /* The per-frame object update */                        \
    X(obj_update,                          0x80010994)       \
    X(obj_tick_anims,                      0x00000000)       \
    X(func_80014090,                       0x80014090)       \
    X(play_footstep_sounds,                0x00000000)       \
    X(path_update_check,                   0x00000000)       \
    X(path_enable,                         0x00000000)       \
    X(get_race_countdown,                  0x00000000)       \
    X(get_race_start_timer,                0x00000000)       \
    X(func_800113BC,                       0x800113BC)       \
    X(normalise_time,                      0x8000C8B4)       \
    X(do_nothing_func_80011364,            0x80011364)       \
    /* Task scheduler */                                    \
    X(osCreateScheduler,                   0x800797A0)      \
    X(osScAddClient,                       0x800798D0)      \
    X(osScRemoveClient,                    0x00000000)      \
    X(osScGetCmdQ,                         0x00000000)      \
    X(osScGetInterruptQ,                   0x00000000)      \
    X(scGetAudioTaskTimers,                0x00000000)      \
    X(__scMain,                            0x00000000)      \
    X(func_80079760,                       0x00000000)      \
    X(__scHandleRetrace,                   0x00000000)      \
    X(__scHandleRSP,                       0x00000000)      \
    X(__scHandleRDP,                       0x00000000)      \
    X(__scTaskComplete,                    0x00000000)      \
    X(__scAppendList,                      0x00000000)      \
    X(__scExec,                            0x00000000)      \
    X(__scYield,                           0x00000000)      \
    X(__scTaskReady,                       0x00000000)      \
    X(__scSchedule,                        0x00000000)      \
    X(dummy_80079808,                      0x00000000)      \
    X(dummy_80079810,                      0x00000000)      \
    /* Video modes, framebuffers and frame pacing */        \
    X(video_init,                          0x8007A760)      \
    X(video_delta_reset,                   0x8007ADC4)      \
    X(func_8007AB24,                       0x8007AF74)      \
    X(fb_mode_set,                         0x00000000)      \
    X(fb_mode,                             0x00000000)      \
    X(fb_size,                             0x00000000)      \
    X(fb_mode_size,                        0x00000000)      \
    X(fb_alloc,                            0x00000000)      \
    X(fb_swap,                             0x00000000)      \
    X(fb_init_vi,                          0x00000000)      \
    X(fb_memcpy,                           0x00000000)      \
    X(fb_update,                           0x8007ADDC)      \
    X(vi_refresh_rate,                     0x00000000)      \
    /* Graphics tasks and the display-list set-up writers */\
    X(gfxtask_init,                        0x80078550)      \
    X(gfxtask_run_xbus,                    0x800778A0)      \
    X(gfxtask_run_xbus2,                   0x00000000)      \
    X(gfxtask_run_fifo,                    0x00000000)      \
    X(gfxtask_run_fifo2,                   0x00000000)      \
    X(gfxtask_wait,                        0x80077EA4)      \
    X(gfxtask_run_rdp,                     0x00000000)      \
    X(rsp_segment,                         0x8007A720)      \
    X(rsp_init,                            0x8007852C)      \
    X(rdp_init,                            0x800784A4)      \
    /* Texture cache, palettes and load lists */                \
    X(tex_init_textures,                   0x8007B0C0)          \
    X(load_texture,                        0x8007B2C4)          \
    X(tex_free,                            0x8007B70C)          \
    X(set_texture_colour_tag,              0x8007B7C4)          \
    X(get_cached_texture_by_slot,          0x8007B7D0)          \
    X(tex_cache_asset_id,                  0x8007CCB0)          \
    X(tex_get_table_2D,                    0x8007B294)          \
    X(tex_get_table_3D,                    0x8007B2A4)          \
    X(set_animated_texture_header,         0x8007B8BC)          \
    X(tex_asset_size,                      0x8007C9CC)          \
    X(tex_palette_id,                      0x8007F3B4)          \
    X(material_init,                       0x8007D544)          \
    /* Materials and render modes */                            \
    X(material_set,                        0x8007B938)          \
    X(material_set_no_tex_offset,          0x8007B918)          \
    X(material_set_blinking_lights,        0x8007BEAC)          \
    X(material_load_simple,                0x8007C384)          \
    X(sprite_opaque,                       0x8007C36C)          \
    X(rendermode_reset,                    0x8007B820)          \
    X(directional_lighting_on,             0x8007B88C)          \
    X(directional_lighting_off,            0x8007B8A4)          \
    X(tex_disable_modes,                   0x8007B25C)          \
    X(tex_enable_modes,                    0x8007B278)          \
    X(gfx_init_basic_xlu,                  0x8007F9E4)          \
    /* Texture animation, colour cycles and pulsating lights */ \
    X(tex_animate_texture,                 0x8007F3D0)          \
    X(func_8007F1E8,                       0x8007F638)          \
    X(update_colour_cycle,                 0x8007F69C)          \
    X(init_pulsating_light_data,           0x8007F864)          \
    X(update_pulsating_light_data,         0x8007F8B0)          \
    /* Sprite cache and sprite frames */                        \
    X(tex_load_sprite,                     0x8007C57C)          \
    X(sprite_init_frame,                   0x8007D210)          \
    X(sprite_free,                         0x8007D100)          \
    X(sprite_cache_index,                  0x8007C97C)          \
    X(sprite_cache_asset_id,               0x8007CCF0)          \
    X(sprite_table_size,                   0x8007B2B4)          \
    X(load_sprite_info,                    0x8007CD30)          \
    X(func_8007CA68,                       0x8007CEB8)          \
    X(func_8007C660,                       0x8007CAB0)          \
    /* 3D models, normals, collision and vertex animation */   \
    X(allocate_object_model_pools,         0x8005F9F0)         \
    X(object_model_init,                   0x00000000)         \
    X(model_instance_init,                 0x00000000)         \
    X(free_3d_model,                       0x00000000)         \
    X(free_model_data,                     0x00000000)         \
    X(model_anim_offset,                   0x00000000)         \
    X(model_init_normals,                  0x00000000)         \
    X(model_init_collision,                0x00000000)         \
    X(func_80060910,                       0x00000000)         \
    X(func_80060AC8,                       0x00000000)         \
    X(func_80060C58,                       0x00000000)         \
    X(model_anim_init,                     0x00000000)         \
    X(obj_animate_recomp,                  0x00000000)         \
    X(func_80061C0C,                       0x80061E4C)         \
    /* Dynamic lights and object shading */                    \
    X(lights_init,                         0x00000000)         \
    X(lights_free,                         0x00000000)         \
    X(light_add_from_level_object_entry,   0x00000000)         \
    X(light_add_from_object_header,        0x00000000)         \
    X(light_remove,                        0x00000000)         \
    X(light_count,                         0x00000000)         \
    X(light_update_all,                    0x00000000)         \
    X(light_update,                        0x00000000)         \
    X(light_enable,                        0x00000000)         \
    X(light_disable,                       0x00000000)         \
    X(light_toggle,                        0x00000000)         \
    X(light_setup_colour_change,           0x00000000)         \
    X(light_setup_intensity_change,        0x00000000)         \
    X(light_update_shading,                0x00000000)         \
    X(light_direction_calc,                0x00000000)         \
    X(light_distance_calc,                 0x00000000)         \
    X(light_update_ambience,               0x00000000)         \
    /* Cameras */                                               \
    X(cam_init,                             0x00000000)         \
    X(camera_reset,                         0x00000000)         \
    X(cam_set_zoom,                         0x00000000)         \
    X(cam_get_fov,                          0x00000000)         \
    X(cam_set_fov,                          0x00000000)         \
    X(cam_reset_fov,                        0x00000000)         \
    X(cam_set_layout,                       0x00000000)         \
    X(cam_get_viewport_layout,              0x00000000)         \
    X(set_active_camera,                    0x00000000)         \
    X(get_current_viewport,                 0x00000000)         \
    X(cam_get_active_camera,                0x00000000)         \
    X(cam_get_active_camera_no_cutscenes,   0x00000000)         \
    X(cam_get_cameras,                      0x00000000)         \
    X(write_to_object_render_stack,         0x00000000)         \
    X(check_if_showing_cutscene_camera,     0x00000000)         \
    X(disable_cutscene_camera,              0x00000000)         \
    X(cam_move,                             0x00000000)         \
    X(cam_move_dir,                         0x00000000)         \
    X(cam_rotate,                           0x00000000)         \
    X(get_distance_to_active_camera,        0x00000000)         \
    X(cam_shake_off,                        0x00000000)         \
    X(cam_shake_on,                         0x00000000)         \
    X(set_camera_shake,                     0x00000000)         \
    X(set_camera_shake_by_distance,         0x00000000)         \
    X(func_80067D3C,                        0x80067D3C)         \
    X(get_camera_matrix,                    0x00000000)         \
    X(get_projection_matrix_f32,            0x00000000)         \
    X(get_projection_matrix_s16,            0x00000000)         \
    /* Viewports */                                             \
    X(viewport_main,                        0x00000000)         \
    X(viewport_scissor,                     0x00000000)         \
    X(viewport_rsp_set,                     0x00000000)         \
    X(viewport_reset,                       0x00000000)         \
    X(copy_viewports_to_stack,              0x00000000)         \
    X(camEnableUserView,                    0x00000000)         \
    X(camDisableUserView,                   0x00000000)         \
    X(viewport_menu_set,                    0x00000000)         \
    X(set_viewport_properties,              0x00000000)         \
    X(check_viewport_background_flag,       0x00000000)         \
    X(copy_viewport_background_size_to_coords, 0x00000000)      \
    X(copy_viewport_frame_size_to_coords,   0x00000000)         \
    X(copy_framebuffer_size_to_coords,      0x00000000)         \
    X(camera_init_tracks_menu,              0x00000000)         \
    /* Projection and the model matrix stack */                 \
    X(mtx_ortho,                            0x00000000)         \
    X(set_ortho_matrix_height,              0x00000000)         \
    X(mtx_perspective,                      0x00000000)         \
    X(mtx_world_origin,                     0x00000000)         \
    X(mtx_cam_push,                         0x00000000)         \
    X(mtx_pop,                              0x00000000)         \
    X(mtx_shear_push,                       0x00000000)         \
    X(mtx_head_push,                        0x00000000)         \
    X(get_modelmatrix_vector,               0x00000000)         \
    X(get_distance_to_camera,               0x00000000)         \
    X(mtx_get_modelmtx_s16,                 0x00000000)         \
    /* Billboards and screen-space sprites */                   \
    X(render_sprite_billboard,              0x00000000)         \
    X(render_ortho_triangle_image,          0x00000000)         \
    X(cam_set_sprite_anim_mode,             0x00000000)         \
    X(enable_pal_viewport_height_adjust,    0x00000000)         \
    /* Fonts and text drawing */                            \
    X(load_fonts,                          0x800C4160)      \
    X(load_font,                           0x800C46D0)      \
    X(unload_font,                         0x800C478C)      \
    X(set_kerning,                         0x800C46C4)      \
    X(set_text_font,                       0x800C484C)      \
    X(set_text_colour,                     0x800C48E4)      \
    X(set_text_background_colour,          0x800C492C)      \
    X(get_loaded_font,                     0x800C4878)      \
    X(draw_text,                           0x800C49A0)      \
    X(draw_text_plain_unused,              0x800C4964)      \
    X(draw_dialogue_text_unused,           0x800C4A20)      \
    X(draw_dialogue_text_pos_unused,       0x800C4A70)      \
    X(render_text_string,                  0x800C4B04)      \
    X(get_text_width,                      0x800C5300)      \
    /* Dialogue boxes */                                    \
    X(set_current_dialogue_box_coords,     0x00000000)      \
    X(set_current_dialogue_background_colour,0x00000000)    \
    X(set_current_text_colour,             0x00000000)      \
    X(set_current_text_background_colour,  0x00000000)      \
    X(set_current_text_offset,             0x00000000)      \
    X(reset_current_text_offset,           0x00000000)      \
    X(set_dialogue_font,                   0x00000000)      \
    X(open_dialogue_box,                   0x00000000)      \
    X(dialogue_close,                      0x00000000)      \
    X(enable_dialogue_box_vertices,        0x00000000)      \
    X(clear_dialogue_box_open_flag,        0x00000000)      \
    X(set_dialogue_box_unused_flag,        0x00000000)      \
    X(dialogue_box_clear_unused_flag,      0x00000000)      \
    X(dialogue_clear,                      0x00000000)      \
    X(render_dialogue_text,                0x00000000)      \
    X(render_global_dialogue_text,         0x00000000)      \
    X(move_dialogue_box_to_front,          0x00000000)      \
    X(align_text_in_box,                   0x00000000)      \
    X(render_dialogue_boxes,               0x00000000)      \
    X(render_dialogue_box,                 0x00000000)      \
    X(parse_string_with_number,            0x00000000)      \
    X(s32_to_string,                       0x00000000)      \
    X(render_fill_rectangle,               0x00000000)      \
    /* Game text, subtitles and the text box */             \
    X(load_game_text_table,                0x00000000)      \
    X(free_game_text_table,                0x00000000)      \
    X(init_dialogue_text,                  0x00000000)      \
    X(free_message_box,                    0x00000000)      \
    X(set_current_text,                    0x00000000)      \
    X(set_delayed_text,                    0x00000000)      \
    X(reset_delayed_text,                  0x00000000)      \
    X(set_textbox_display_value,           0x00000000)      \
    X(set_subtitles,                       0x00000000)      \
    X(textbox_visible,                     0x00000000)      \
    X(process_onscreen_textbox,            0x00000000)      \
    X(find_next_subtitle,                  0x00000000)      \
    X(process_subtitles,                   0x00000000)      \
    X(render_subtitles,                    0x00000000)      \
    X(dialogue_challenge_loop,             0x00000000)      \
    X(func_800C38B4,                       0x00000000)      \
    /* Audio library: heap, lists and copy */                   \
    X(alHeapInit,                          0x800C7AC0)          \
    X(alHeapDBAlloc,                       0x800C7D50)          \
    X(alLink,                              0x800C8CF0)          \
    X(alUnlink,                            0x800C8CC0)          \
    X(alCopy,                              0x800D3D80)          \
    /* Audio library: event queues */                           \
    X(alEvtqNew,                           0x800C98BC)          \
    X(alEvtqPostEvent,                     0x800C970C)          \
    X(alEvtqNextEvent,                     0x800C9830)          \
    X(alEvtqFlush,                         0x800C969C)          \
    X(alEvtqFlushType,                     0x800C95F0)          \
    X(__CSPRepostEvent,                    0x80063BC4)          \
    /* Audio library: bank and sequence files */                \
    X(alBnkfNew,                           0x800C7C04)          \
    X(static_0_800C7B10,                   0x800C7B10)          \
    X(alSeqFileNew,                        0x800C7D08)          \
    /* Audio library: compressed sequence reader */             \
    X(alCSeqNew,                           0x800C855C)          \
    X(alCSeqNextEvent,                     0x800C8264)          \
    X(__alCSeqNextDelta,                   0x800C894C)          \
    X(static_0_800C8140,                   0x800C8140)          \
    X(static_0_800C8204,                   0x800C8204)          \
    X(alCSeqGetTicks,                      0x800C87DC)          \
    X(alCSeqGetLoc,                        0x800C8000)          \
    X(alCSeqSetLoc,                        0x800C80A0)          \
    X(alCSeqNewMarker,                     0x800C8670)          \
    X(alCSeqSecToTicks,                    0x800C87E4)          \
    X(alCSeqTicksToSec,                    0x800C88E0)          \
    /* Audio library: the filter heads and the update pool and voice lists */\
    X(alFilterNew,                         0x800CA610)      \
    X(__allocParam,                        0x800658A8)      \
    X(__freeParam,                         0x800658DC)      \
    X(_freePVoice,                         0x8006595C)      \
    X(_collectPVoices,                     0x800658FC)      \
    /* Audio library: synthesizer and voices */             \
    X(alInit,                              0x800C8D4C)      \
    X(alClose,                             0x800C8D14)      \
    X(alSynDelete,                         0x800D31C0)      \
    X(alSynNew,                            0x80065370)      \
    X(alSynAllocFX,                        0x80065AA0)      \
    X(alAudioFrame,                        0x800656D4)      \
    X(alSynAddPlayer,                      0x800C9930)      \
    X(alSynAllocVoice,                     0x800C9A68)      \
    X(alSynFreeVoice,                      0x800C9E90)      \
    X(alSynStartVoice,                     0x800C9C50)      \
    X(alSynStartVoiceParams,               0x80065E78)      \
    X(alSynStopVoice,                      0x800C9E10)      \
    X(alSynSetVol,                         0x800C9BB0)      \
    X(alSynSetPan,                         0x80065D60)      \
    X(alSynSetPitch,                       0x800C9CE0)      \
    X(alSynSetFXMix,                       0x800C9D70)      \
    X(alSynSetPriority,                    0x800CA040)      \
    X(func_80065A80,                       0x80065CC0)      \
    X(modify_panning,                      0x80065E2C)      \
    X(set_stereo_pan_mode,                 0x80065E10)      \
    X(get_stereo_pan_mode,                 0x80065E1C)      \
    X(alCents2Ratio,                       0x800C9F40)      \
    X(_allocatePVoice,                     0x800C9980)      \
    X(_timeToSamples,                      0x80065A04)      \
    X(_timeToSamplesNoRound,               0x80065994)      \
    X(__nextSampleTime,                    0x80065A2C)      \
    /* Audio library: sample loader */                      \
    X(alLoadNew,                           0x80065138)      \
    X(alLoadParam,                         0x800CBAA0)      \
    X(alAdpcmPull,                         0x800CC14C)      \
    X(alRaw16Pull,                         0x800CBC74)      \
    X(static_0_800CC020,                   0x800CC020)      \
    /* Audio library: resampler, buses and save filter */   \
    X(alResampleNew,                       0x800651DC)      \
    X(alResampleParam,                     0x800CC5F0)      \
    X(alResamplePull,                      0x800CC6DC)      \
    X(alAuxBusNew,                         0x80065264)      \
    X(alAuxBusParam,                       0x80065C14)      \
    X(alAuxBusPull,                        0x80065B40)      \
    X(alMainBusNew,                        0x800652C4)      \
    X(alMainBusParam,                      0x800CC8F0)      \
    X(alMainBusPull,                       0x800CC920)      \
    X(alSaveNew,                           0x80065324)      \
    X(alSaveParam,                         0x800CCA40)      \
    X(alSavePull,                          0x800CCA74)      \
    /* Audio library: envelope mixer */                     \
    X(alEnvmixerNew,                       0x80065094)      \
    X(alEnvmixerParam,                     0x800CAFDC)      \
    X(alEnvmixerPull,                      0x800CA630)      \
    X(static_0_800CB1BC,                   0x800CB1BC)      \
    X(static_0_800CB834,                   0x800CB834)      \
    X(static_0_800CB9F8,                   0x800CB9F8)      \
    X(_frexpf,                             0x800CB664)      \
    X(_ldexpf,                             0x800CB7E8)      \
    /* Audio library: reverb effect */                      \
    X(alFxNew,                             0x80064C48)      \
    X(alFxParam,                           0x800641D4)      \
    X(alFxParamHdl,                        0x800641EC)      \
    X(alFxPull,                            0x80063E70)      \
    X(alFxReverbSet,                       0x80064B6C)      \
    X(_alFxEnabled,                        0x80064B7C)      \
    X(init_lpfilter,                       0x80064B90)      \
    X(_loadBuffer,                         0x800646E0)      \
    X(_saveBuffer,                         0x80064878)      \
    X(_filterBuffer,                       0x80064A10)      \
    X(_loadOutputBuffer,                   0x80064464)      \
    X(_doModFunc,                          0x80064AC4)      \
    /* Compact sequence players: channel and voice state */ \
    X(__mapVoice,                          0x8000A71C)      \
    X(__unmapVoice,                        0x8000A7C4)      \
    X(__lookupVoice,                       0x8000A84C)      \
    X(__lookupSoundQuick,                  0x8000A8D0)      \
    X(__vsVol,                             0x8000A9F8)      \
    X(__vsDelta,                           0x8000AA88)      \
    X(__vsPan,                             0x8000AAAC)      \
    X(__seqpReleaseVoice,                  0x8000AB00)      \
    X(__voiceNeedsNoteKill,                0x8000AC34)      \
    X(__seqpStopOsc,                       0x8000AEFC)      \
    X(__initChanState,                     0x8000AE90)      \
    X(__resetPerfChanState,                0x8000ADF4)      \
    X(__setInstChanState,                  0x8000AD98)      \
    X(__initFromBank,                      0x8000ACE0)      \
    X(set_voice_limit,                     0x8000B010)      \
    X(alSeqpNew,                           0x8000A710)      \
    /* Compact sequence players: MIDI messages and the engine */\
    X(__CSPHandleMIDIMsg,                  0x80062D40)      \
    X(alCSPNew,                            0x800624D0)      \
    X(__CSPVoiceHandler,                   0x80062648)      \
    X(__CSPHandleNextSeqEvent,             0x80062C7C)      \
    X(__CSPPostNextSeqEvent,               0x80062C0C)      \
    X(__CSPHandleMetaMsg,                  0x80063A2C)      \
    X(__setUsptFromTempo,                  0x80063C74)      \
    /* Compact sequence players: the game's interface */    \
    X(alCSPSetSeq,                         0x800C8AC0)      \
    X(alCSPSetBank,                        0x800C7FC0)      \
    X(alCSPPlay,                           0x800C8B00)      \
    X(alCSPStop,                           0x800C8B30)      \
    X(alCSPGetState,                       0x800C7FB0)      \
    X(alCSPSetVol,                         0x800C7DB0)      \
    X(alCSPSetTempo,                       0x800C7F40)      \
    X(alCSPGetTempo,                       0x800C7DF0)      \
    X(alCSPSetChlVol,                      0x800C7EA0)      \
    X(alCSPSetChlPan,                      0x800C7E40)      \
    X(alCSPGetChlVol,                      0x800C7F00)      \
    X(alSeqpGetChlFXMix,                   0x800C7F20)      \
    X(alSeqChOff,                          0x80063D30)      \
    X(alSeqChOn,                           0x80063D84)      \
    X(alCSPSetFadeIn,                      0x80063DE0)      \
    X(alCSPGetFadeIn,                      0x80063E40)      \
    X(func_80063A90,                       0x80063CD0)      \
    /* Audio manager, its DMA cache and the audio thread */ \
    X(amCreateAudioMgr,                    0x80002660)      \
    X(audioStartThread,                    0x80002A50)      \
    X(audioStopThread,                     0x80002A74)      \
    X(__amMain,                            0x80002A98)      \
    X(__amHandleFrameMsg,                  0x80002C00)      \
    X(__amHandleDoneMsg,                   0x80002DF8)      \
    X(__amDMA,                             0x80002E38)      \
    X(__amDmaNew,                          0x80003008)      \
    X(__clearAudioDMA,                     0x80003040)      \
    /* Sound player */                                      \
    X(sndp_init_player,                    0x800031C0)      \
    X(sndp_voice_handler,                  0x800033C8)      \
    X(sndp_handle_event,                   0x80003470)      \
    X(sndp_play_with_priority,             0x80004668)      \
    X(sndp_play,                           0x80004638)      \
    X(sndp_set_param,                      0x800049F8)      \
    X(sndp_stop,                           0x8000488C)      \
    X(sndp_stop_with_flags,                0x800048D8)      \
    X(sndp_stop_all,                       0x80004998)      \
    X(sndp_stop_all_retrigger,             0x800049B8)      \
    X(sndp_stop_all_looped,                0x800049D8)      \
    X(sndp_allocate,                       0x80004384)      \
    X(sndp_deallocate,                     0x80004520)      \
    X(sndp_end,                            0x8000410C)      \
    X(sndp_remove_events,                  0x800041FC)      \
    X(sndp_apply_pitch_slide,              0x8000418C)      \
    X(sndp_get_state_counts,               0x800042CC)      \
    X(sndp_set_priority,                   0x80004604)      \
    X(sndp_get_state,                      0x8000461C)      \
    X(sndp_set_active_sound_limit,         0x8000318C)      \
    X(sndp_set_global_volume,              0x80003160)      \
    X(sndp_get_global_volume,              0x8000317C)      \
    X(sndp_set_group_volume,               0x80004A60)      \
    X(sndp_get_group_volume,               0x80004A3C)      \
    /* Boot and threads */                                      \
    X(recomp_entrypoint,                   0x80000400)          \
    X(mainproc,                            0x80065F80)          \
    X(thread1_main,                        0x80065FD8)          \
    X(thread3_verify_stack,                0x80066070)          \
    /* Game flow: level tables */                               \
    X(level_global_init,                   0x8006A8F0)          \
    X(level_count,                         0x8006B464)          \
    X(level_header_count,                  0x8006C000)          \
    X(leveltable_world,                    0x8006B3D0)          \
    X(leveltable_type,                     0x8006B38C)          \
    X(leveltable_vehicle_default,          0x8006B2EC)          \
    X(leveltable_vehicle_usable,           0x8006B338)          \
    X(func_8006ABB4,                       0x8006ADF4)          \
    X(leveltable_non_challenge_count,      0x8006B258)          \
    X(leveltable_world_level_count,        0x8006B294)          \
    X(search_level_properties_forwards,    0x8006AE40)          \
    X(search_level_properties_backwards,   0x8006B06C)          \
    X(level_world_id,                      0x8006B414)          \
    X(level_name,                          0x8006C01C)          \
    /* Game flow: the Settings record */                        \
    X(calc_and_alloc_heap_for_settings,    0x8006E5FC)          \
    X(get_settings,                        0x8006ECD0)          \
    X(init_racer_headers,                  0x8006E7FC)          \
    X(clear_lap_records,                   0x8006E9B0)          \
    X(clear_game_progress,                 0x8006EBD4)          \
    X(reset_save_data,                     0x8006EC98)          \
    /* Game flow: the saved forms */                            \
    X(func_80072C54,                       0x80072EAC)          \
    X(func_80072E28,                       0x80073080)          \
    X(populate_settings_from_save_data,    0x800732C4)          \
    X(func_800732E8,                       0x80073540)          \
    X(func_80073588,                       0x800737E0)          \
    X(func_800738A4,                       0x80073AFC)          \
    /* Fault watcher and lock-up screen */                      \
    X(thread0_create,                      0x00000000)          \
    X(thread0_Main,                        0x800B7524)          \
    X(enable_interupts_on_main,            0x00000000)          \
    X(stop_all_threads_except_main,        0x00000000)          \
    X(write_epc_data_to_cpak,              0x00000000)          \
    X(dump_memory_to_cpak,                 0x00000000)          \
    X(update_object_stack_trace,           0x00000000)          \
    X(get_lockup_status,                   0x800B7BFC)          \
    X(mode_lockup,                         0x800B7CF4)          \
    X(render_epc_lock_up_display,          0x800B7D30)          \
    X(stack_pointer,                       0x00000000)          \
    /* Interrupt control */                                     \
    X(interrupts_disable,                  0x00000000)          \
    X(interrupts_enable,                   0x00000000)          \
    X(set_gIntDisFlag,                     0x8006F7A4)          \
    X(get_gIntDisFlag,                     0x00000000)
// clang-format on

#define QMR_DECLARE_GAME_FUNCTION(name, address) RECOMP_FUNC void name(uint8_t* rdram, recomp_context* ctx);
// Each row expands to one prototype at global scope, so `X(mainproc, 0x80065F80)` becomes
// `RECOMP_FUNC void mainproc(uint8_t* rdram, recomp_context* ctx);`. The address argument is
// dropped here, so a row whose address is still 0 is declared like the others and can be called by
// name from host code. The macro body supplies the semicolon, which is why this line has none. The
// shared signature is a rule for the list: a function with other parameters or a return value
// can't be a row, since its definition would not match the prototype generated here.
QMR_GAME_FUNCTIONS(QMR_DECLARE_GAME_FUNCTION)
#undef QMR_DECLARE_GAME_FUNCTION

namespace game::vram {
// Turns a row into a constant that carries the function's own name, so `mainproc` is the host
// function and `game::vram::mainproc` is the number 0x80065F80. The nested namespace is what lets
// the two share a name; at global scope the constant would clash with the prototype. Code inside
// `game::vram` finds the constant first and needs `::mainproc` to reach the function. A
// namespace-scope `constexpr` variable has internal linkage, so several source files can include
// this header without duplicate definitions at link time.
#define QMR_GAME_FUNCTION_ADDRESS(name, address) constexpr uint32_t name = address;
// Rows with address 0 get a constant too: `game::vram::fix32_sqrt` is 0, so test for 0 before
// using a constant as a console address, and don't treat equal values as the same function. Take
// the address from the constant, not from digits in a name, since the two can differ:
// `func_8007AB24` is 0x8007AF74. A name listed twice fails to compile here as a redefinition,
// though the repeated prototype above would be accepted. Two names with the same non-zero address
// compile without complaint, so check for that when filling in a row.
QMR_GAME_FUNCTIONS(QMR_GAME_FUNCTION_ADDRESS)
#undef QMR_GAME_FUNCTION_ADDRESS
} // namespace game::vram
