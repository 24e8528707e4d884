// The behaviour bench: an ObjectTest whose objects get the data, records and
// functions of their kinds (the real kind table), spawned from entries through
// spawn_object, with the contacts of a frame written into their interaction records,
// frames run through the dispatch at a chosen rate, the TV type and the number of
// players chosen, racers that touch objects, and the behaviours' calls into the
// cut-scene playback, the racer effects, the menus, the object services, the water
// query and wave motion, the ground heights, the HUD's delayed sounds, the course route,
// the level teleport, the unlock scene, the hub characters' sound, fog, water, racer and
// dialogue-box routines and the world services the level's environment objects hand
// their settings to recorded (QMR_BEHAVIOUR_WRAPPED_CALLS, wrapped at link time and
// faked while a BehaviourTest runs; the NPC dialogue slots are recorded fakes too). The
// node playback's fake leaves the actor where it is and answers
// `playback_status`; the music beat is `beat`.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "test_support/object_builders.h"

#define QMR_BEHAVIOUR_WRAPPED_CALLS(X)                                                                                 \
    X(func_8001F460, 3)                                                                                                \
    X(func_8001F3B8, 0)                                                                                                \
    X(func_8001F3C8, 1)                                                                                                \
    X(func_8001F3EC, 1)                                                                                                \
    X(func_8001F23C, 2)                                                                                                \
    X(func_8001EE74, 0)                                                                                                \
    X(func_80021600, 1)                                                                                                \
    X(func_800210CC, 1)                                                                                                \
    X(obj_init_animobject, 2)                                                                                          \
    X(obj_door_open, 1)                                                                                                \
    X(write_to_object_render_stack, 7)                                                                                 \
    X(path_enable, 0)                                                                                                  \
    X(get_racer_object, 1)                                                                                             \
    X(is_roostel_unlocked, 0)                                                                                          \
    X(is_tt_unlocked, 0)                                                                                               \
    X(get_player_character, 1)                                                                                         \
    X(charselect_status, 0)                                                                                            \
    X(free_object, 1)                                                                                                  \
    X(cutscene_id, 0)                                                                                                  \
    X(audspat_point_set_position, 4)                                                                                   \
    X(input_pressed, 1)                                                                                                \
    X(play_char_horn_sound, 2)                                                                                         \
    X(should_dav_teleport, 0)                                                                                          \
    X(music_channel_reset_all, 0)                                                                                      \
    X(music_voicelimit_set, 1)                                                                                         \
    X(audspat_jingle_off, 0)                                                                                           \
    X(audspat_jingle_on, 0)                                                                                            \
    X(get_fog_settings, 6)                                                                                             \
    X(get_level_segment_waves, 4)                                                                                      \
    X(despawn_player_racer, 2)                                                                                         \
    X(get_level_segment_index_from_position, 3)                                                                        \
    X(music_channel_pan_set, 2)                                                                                        \
    X(audspat_calculate_spatial_pan, 3)                                                                                \
    X(get_racer_objects, 1)                                                                                            \
    X(is_time_trial_enabled, 0)                                                                                        \
    X(func_8000CC20, 1)                                                                                                \
    X(func_8000CBF0, 2)                                                                                                \
    X(get_racer_object_by_port, 1)                                                                                     \
    X(level_name, 1)                                                                                                   \
    X(get_text_width, 3)                                                                                               \
    X(dialogue_clear, 1)                                                                                               \
    X(set_current_dialogue_box_coords, 5)                                                                              \
    X(set_current_dialogue_background_colour, 5)                                                                       \
    X(set_current_text_background_colour, 5)                                                                           \
    X(set_dialogue_font, 2)                                                                                            \
    X(set_current_text_colour, 6)                                                                                      \
    X(render_dialogue_text, 6)                                                                                         \
    X(open_dialogue_box, 1)                                                                                            \
    X(clear_dialogue_box_open_flag, 1)                                                                                 \
    X(func_8002B9BC, 4)                                                                                                \
    X(hud_sound_play_delayed, 3)                                                                                       \
    X(checkpoint_is_passed, 7)                                                                                         \
    X(homing_rocket_get_next_direction, 9)                                                                             \
    X(timetrial_ghost_read, 1)                                                                                         \
    X(emitter_change_settings, 6)                                                                                      \
    X(weather_set, 6)                                                                                                  \
    X(light_add_from_level_object_entry, 2)                                                                            \
    X(lensflare_init, 1)                                                                                               \
    X(lensflare_override_add, 1)                                                                                       \
    X(wavegen_add, 2)                                                                                                  \
    X(textbox_visible, 0)                                                                                              \
    X(music_fade, 1)                                                                                                   \
    X(music_jingle_voicelimit_set, 1)                                                                                  \
    X(music_jingle_play, 1)                                                                                            \
    X(music_jingle_playing, 0)                                                                                         \
    X(set_textbox_display_value, 1)                                                                                    \
    X(hud_speedometre_reset, 0)                                                                                        \
    X(minimap_opacity_set, 1)                                                                                          \
    X(begin_trophy_race_teleport, 0)                                                                                   \
    X(begin_lighthouse_rocket_cutscene, 0)                                                                             \
    X(begin_level_teleport, 1)                                                                                         \
    X(obj_wave_init, 3)                                                                                                \
    X(obj_wave_height, 2)                                                                                              \
    X(collision_get_y, 4)                                                                                              \
    X(set_roostel_unlock_transition, 0)

namespace test_support {

class BehaviourTest : public ObjectTest {
public:
    // True while a BehaviourTest fakes the calls above.
    static inline bool faking_behaviour_calls = false;

protected:
    BehaviourTest();
    ~BehaviourTest() override;

    // start_with() these headers (object type i naming header i), then the real
    // behaviour dispatch.
    void start_kinds(const std::vector<ObjectHeaderBuilder>& headers);
    // Spawns an object of `type` at (x, y, z) from an entry of `length` bytes with these
    // kind settings from byte 8.
    uint32_t spawn_kind(uint32_t type, const Bytes& settings = {}, uint8_t length = 16, int16_t x = 10, int16_t y = 20,
                        int16_t z = 30);
    // The frame's contact of an object with an interaction record: the nearest object,
    // the distance byte (255 none in range) and the flags.
    void contact(uint32_t object, uint32_t toucher, uint8_t distance, uint16_t flags = 0);
    // `count` frames of the object's per-frame function at `rate` ticks.
    void frames(uint32_t object, int32_t count, int32_t rate);
    // The console's TV type: PAL (0) or NTSC (1).
    void set_pal(bool pal);
    // The behaviour data of an object.
    uint32_t data_of(uint32_t object) const { return u32(object + game::records::object::behaviour_data); }
    // A racer as the behaviours meet it: add_racer() of this RacerData with an
    // interaction record, a header of its own whose behaviour is 1, and a place in the
    // racer list by port as well.
    uint32_t add_touching_racer(float x, float y, float z, const RacerDataBuilder& data);
    // The number of active players the menus report.
    void set_players(int32_t players);
    // A level model of one segment of `triangles` triangles whose bounds and segment box
    // reach 30000 every way, so that move_object moves objects and keeps them in segment 0.
    void open_level(int16_t triangles = 0);

    // What the node playback's fake answers.
    int32_t playback_status = 0;
    // The music beat's phase that music_animation_fraction answers.
    float beat = 0.0f;

private:
    static void answer_beat(uint8_t* rdram, recomp_context* ctx);
    recomp_func_ptr saved_beat_ = nullptr;
};

} // namespace test_support
