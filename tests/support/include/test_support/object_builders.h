// Game objects for tests: ObjectHeader images as the ROM stores them (fixed fields,
// then the model, attachment, attach-point, emitter and light lists, the list fields
// holding offsets from the header), LevelObjectEntry spawn entries, RacerData
// records and racer spawn entries, and a fixture that stores headers, the object-type
// table, misc assets and object maps in the ROM beside real textures and sprites,
// brings the assets, the texture caches and the object pools up, puts recording fakes
// in every slot of the object core, and spawns initialised racers.
//
// The graphics core's model and light routines, the game flow's lookups, rumble and
// save requests, and the sound calls that the object core makes are wrapped at link
// time in every test linking this harness: while an ObjectTest runs they are recording
// fakes too (QMR_OBJECT_WRAPPED_CALLS), otherwise the real ones.
//
// Loader fakes succeed by default: object_model_init gives a model instance (word 0
// its ObjectModel, both zero-filled) from `instance_area`, light_add_from_object_header
// one light from `light_base` per call, get_settings `settings_`, get_misc_asset and
// get_filtered_cheats 0 (use_real_misc_assets() for the real lookup). The behaviour
// dispatch and the object event trace are wrapped too: by default a racer (behaviour
// 1) gets its 552-byte record at the data start and flags 31, every other behaviour no
// data and no records, and the initialiser only copies the header's behaviour byte;
// use_real_behaviours() runs the kind table instead. Replace a fake's action in
// `log_.actions` to change what it does.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "test_support/call_log.h"
#include "test_support/game_rom.h"
#include "test_support/level_header_builder.h"
#include "test_support/rdram_fixture.h"
#include "test_support/texture_assets.h"

// (name, arguments) of the routines of other modules the object core calls, wrapped
// at link time.
#define QMR_OBJECT_WRAPPED_CALLS(X)                                                                                    \
    X(get_object_property_size, 2)                                                                                     \
    X(obj_init_property_flags, 1)                                                                                      \
    X(run_object_init_func, 2)                                                                                         \
    X(run_object_loop_func, 2)                                                                                         \
    X(func_800245B4, 1)                                                                                                \
    X(object_model_init, 2)                                                                                            \
    X(free_3d_model, 1)                                                                                                \
    X(model_anim_offset, 1)                                                                                            \
    X(model_init_collision, 1)                                                                                         \
    X(light_add_from_object_header, 2)                                                                                 \
    X(light_remove, 1)                                                                                                 \
    X(light_update_all, 1)                                                                                             \
    X(light_count, 0)                                                                                                  \
    X(light_update_shading, 1)                                                                                         \
    X(get_settings, 0)                                                                                                 \
    X(get_misc_asset, 1)                                                                                               \
    X(sound_play, 2)                                                                                                   \
    X(sound_volume_set_relative, 3)                                                                                    \
    X(rumble_init, 1)                                                                                                  \
    X(rumble_set, 2)                                                                                                   \
    X(safe_mark_write_save_file, 1)                                                                                    \
    X(is_in_two_player_adventure, 0)                                                                                   \
    X(is_in_adventure_two, 0)                                                                                          \
    X(is_in_tracks_mode, 0)                                                                                            \
    X(get_character_id_from_slot, 1)                                                                                   \
    X(get_trophy_race_world_id, 0)                                                                                     \
    X(get_multiplayer_racer_count, 0)                                                                                  \
    X(get_player_selected_vehicle, 1)                                                                                  \
    X(get_save_file_index, 0)                                                                                          \
    X(checkpoint_update_all, 0)                                                                                        \
    X(spectate_update, 0)                                                                                              \
    X(audspat_point_stop, 1)                                                                                           \
    X(audspat_play_sound_at_position, 6)                                                                               \
    X(lensflare_remove, 1)                                                                                             \
    X(lensflare_override_remove, 1)                                                                                    \
    X(race_starting, 0)                                                                                                \
    X(race_check_finish, 1)                                                                                            \
    X(race_transition_adventure, 1)                                                                                    \
    X(timetrial_init_player_ghost, 1)                                                                                  \
    X(timetrial_valid_player_ghost, 0)                                                                                 \
    X(timetrial_init_staff_ghost, 1)                                                                                   \
    X(timetrial_free_staff_ghost, 0)                                                                                   \
    X(timetrial_ghost_full, 0)                                                                                         \
    X(timetrial_reset_player_ghost, 0)                                                                                 \
    X(timetrial_map_id, 0)                                                                                             \
    X(timetrial_swap_player_ghost, 1)                                                                                  \
    X(load_tt_ghost, 3)                                                                                                \
    X(timetrial_load_player_ghost, 5)                                                                                  \
    X(timetrial_write_player_ghost, 5)                                                                                 \
    X(timetrial_ghost_write, 2)                                                                                        \
    X(transition_begin, 1)                                                                                             \
    X(music_play, 1)                                                                                                   \
    X(sound_play_delayed, 3)                                                                                           \
    X(set_current_text, 1)                                                                                             \
    X(set_world_shading, 5)                                                                                            \
    X(set_shading_properties, 6)                                                                                       \
    X(obj_shade_fancy, 4)                                                                                              \
    X(obj_shade_fast, 3)                                                                                               \
    X(func_8001E45C, 1)                                                                                                \
    X(func_8001E6EC, 1)                                                                                                \
    X(func_8001E89C, 0)                                                                                                \
    X(func_8001E93C, 0)                                                                                                \
    X(func_800214C4, 0)                                                                                                \
    X(hud_audio_init, 0)                                                                                               \
    X(hud_visibility, 1)                                                                                               \
    X(update_player_racer, 2)                                                                                          \
    X(update_player_camera, 3)                                                                                         \
    X(play_random_character_voice, 4)                                                                                  \
    X(set_dav_status, 1)                                                                                               \
    X(racer_play_sound, 2)                                                                                             \
    X(sound_play_spatial, 5)                                                                                           \
    X(music_current_sequence, 0)                                                                                       \
    X(music_channel_off, 1)                                                                                            \
    X(music_channel_on, 1)                                                                                             \
    X(music_channel_fade_set, 2)                                                                                       \
    X(music_channel_fade, 1)                                                                                           \
    X(music_channel_active, 1)                                                                                         \
    X(music_channel_get_mask, 0)                                                                                       \
    X(music_dynamic_set, 1)                                                                                            \
    X(racer_sound_init, 2)                                                                                             \
    X(racer_sound_free, 1)                                                                                             \
    X(audspat_update_all, 3)                                                                                           \
    X(racer_sound_update, 4)                                                                                           \
    X(minimap_fade, 1)                                                                                                 \
    X(hud_time_trial_message, 1)                                                                                       \
    X(swap_lead_player, 0)                                                                                             \
    X(level_type, 0)                                                                                                   \
    X(level_transition_begin, 1)                                                                                       \
    X(race_is_adventure_2P, 0)                                                                                         \
    X(level_properties_get, 0)                                                                                         \
    X(level_id, 0)                                                                                                     \
    X(level_music_start, 1)                                                                                            \
    X(set_level_default_vehicle, 1)                                                                                    \
    X(level_properties_push, 4)                                                                                        \
    X(set_pause_lockout_timer, 1)                                                                                      \
    X(level_header, 0)                                                                                                 \
    X(postrace_start, 2)                                                                                               \
    X(slowly_change_fog, 7)

// The graphics core's drawing routines the object drawing calls, wrapped the same way
// but faked only while an ObjectTest asks for it (`faking_drawing_calls`), so that
// tests of other drawing code keep the real ones.
#define QMR_OBJECT_DRAWING_WRAPPED_CALLS(X)                                                                            \
    X(mtx_cam_push, 5)                                                                                                 \
    X(mtx_head_push, 4)                                                                                                \
    X(mtx_shear_push, 5)                                                                                               \
    X(mtx_pop, 1)                                                                                                      \
    X(material_set, 4)                                                                                                 \
    X(gfx_init_basic_xlu, 4)                                                                                           \
    X(rendermode_reset, 1)                                                                                             \
    X(directional_lighting_on, 0)                                                                                      \
    X(directional_lighting_off, 0)                                                                                     \
    X(render_sprite_billboard, 6)                                                                                      \
    X(render_particle, 5)                                                                                              \
    X(obj_animate_recomp, 1)

// The racers' routines (the car, the services the bosses call) and the routines of
// other modules they call, wrapped the same way but faked only while their names are in
// `ObjectTest::faked_racer_calls`, so that every other test keeps the real ones.
#define QMR_RACER_WRAPPED_CALLS(X)                                                                                     \
    X(func_8004F7F4, 4)                                                                                                \
    X(update_onscreen_AI_racer, 4)                                                                                     \
    X(func_80050A28, 4)                                                                                                \
    X(update_car_velocity_ground, 4)                                                                                   \
    X(update_car_velocity_offground, 4)                                                                                \
    X(racer_attack_handler_car, 3)                                                                                     \
    X(racer_spinout_car, 4)                                                                                            \
    X(func_80053750, 3)                                                                                                \
    X(func_80054FD0, 3)                                                                                                \
    X(onscreen_ai_racer_physics, 3)                                                                                    \
    X(set_position_goal_from_path, 5)                                                                                  \
    X(racer_approach_object, 3)                                                                                        \
    X(func_8005250C, 3)                                                                                                \
    X(func_80052988, 8)                                                                                                \
    X(handle_racer_items, 3)                                                                                           \
    X(handle_racer_head_turning, 3)                                                                                    \
    X(slowly_reset_head_angle, 1)                                                                                      \
    X(second_racer_camera_update, 4)                                                                                   \
    X(drop_bananas, 3)                                                                                                 \
    X(move_object, 4)                                                                                                  \
    X(collision_objectmodel, 7)                                                                                        \
    X(generate_collision_candidates, 4)                                                                                \
    X(resolve_collisions, 6)                                                                                           \
    X(get_collision_normal, 3)                                                                                         \
    X(set_collision_mode, 1)                                                                                           \
    X(update_vehicle_particles, 2)                                                                                     \
    X(set_anti_aliasing, 1)                                                                                            \
    X(func_800230D0, 2)                                                                                                \
    X(func_80023568, 0)                                                                                                \
    X(rumble_set_fade, 3)                                                                                              \
    X(sndp_stop, 1)                                                                                                    \
    X(audspat_calculate_echo, 4)                                                                                       \
    X(rand_range, 2)                                                                                                   \
    X(get_checkpoint_count, 0)                                                                                         \
    X(find_next_checkpoint_node, 2)                                                                                    \
    X(set_camera_shake, 1)                                                                                             \
    X(play_footstep_sounds, 5)                                                                                         \
    X(obj_spawn_particle, 2)                                                                                           \
    X(func_80021400, 1)                                                                                                \
    X(check_fadeout_transition, 0)                                                                                     \
    X(instShowBearBar, 0)                                                                                              \
    X(racerfx_get_boost, 1)                                                                                            \
    X(func_8000B750, 5)                                                                                                \
    X(get_race_countdown, 0)                                                                                           \
    X(spawn_object, 2)                                                                                                 \
    X(func_80046524, 4)                                                                                                \
    X(update_camera_hovercraft, 3)                                                                                     \
    X(rotate_racer_in_water, 7)                                                                                        \
    X(racer_attack_handler_hovercraft, 2)                                                                              \
    X(func_80049794, 4)                                                                                                \
    X(apply_plane_tilt_anim, 3)                                                                                        \
    X(racer_attack_handler_plane, 2)                                                                                   \
    X(update_camera_plane, 3)                                                                                          \
    X(func_8004CC20, 4)                                                                                                \
    X(update_camera_loop, 3)                                                                                           \
    X(update_carpet, 4)                                                                                                \
    X(get_wave_properties, 3)                                                                                          \
    X(apply_vehicle_rotation_offset, 5)                                                                                \
    X(handle_racer_top_speed, 2)                                                                                       \
    X(func_80061C0C, 1)

// The racer routines that every ObjectTest fakes unless it names them in
// `ObjectTest::real_racer_services`: the cameras, the computer racers, the door entry
// and the progress step back, which the racer update calls.
#define QMR_RACER_SERVICE_WRAPPED_CALLS(X)                                                                             \
    X(update_camera_car, 3)                                                                                            \
    X(update_camera_fixed, 3)                                                                                          \
    X(update_camera_finish_challenge, 3)                                                                               \
    X(update_camera_finish_race, 3)                                                                                    \
    X(update_AI_racer, 4)                                                                                              \
    X(func_8005B818, 4)                                                                                                \
    X(racer_enter_door, 2)                                                                                             \
    X(racer_update_progress, 1)                                                                                        \
    X(racer_set_dialogue_camera, 0)

namespace test_support {

class ObjectHeaderBuilder : public RecordFields<ObjectHeaderBuilder> {
public:
    // Scale 1.0, model kind 0, no lists.
    ObjectHeaderBuilder();

    ObjectHeaderBuilder& f32(uint32_t offset, float value);
    ObjectHeaderBuilder& behaviour(uint8_t behaviour);
    ObjectHeaderBuilder& scale(float scale);
    ObjectHeaderBuilder& object_size(int16_t size);
    ObjectHeaderBuilder& flags(uint16_t flags);
    // The model kind and one id per model slot.
    ObjectHeaderBuilder& models(uint8_t kind, std::vector<uint32_t> ids);
    // One header id per attachment.
    ObjectHeaderBuilder& attachments(std::vector<uint32_t> header_ids);
    // Two words per emitter.
    ObjectHeaderBuilder& emitters(std::vector<std::pair<uint32_t, uint32_t>> descriptors);
    // `count` zero-filled 24-byte light descriptors.
    ObjectHeaderBuilder& lights(uint8_t count);
    // These 24-byte light descriptors (header_light_entry of light_builders.h).
    ObjectHeaderBuilder& lights(std::vector<Bytes> descriptors);
    ObjectHeaderBuilder& shadow(int16_t kind, int16_t texture, float scale);
    ObjectHeaderBuilder& ripple(int16_t kind, int16_t texture, float scale, uint16_t speed);

    // The stored header: the fixed fields, then the lists in the order above.
    Bytes build() const;

private:
    std::vector<uint32_t> models_, attachments_;
    std::vector<std::pair<uint32_t, uint32_t>> emitters_;
    std::vector<Bytes> lights_;
};

// A spawn entry of `length` bytes (8 or more, up to 63) for a 9-bit object type, with
// the kind-specific bytes after the position.
Bytes level_object_entry(uint32_t type, int16_t x, int16_t y, int16_t z, uint8_t length = 8,
                         const Bytes& settings = {});

// A RacerData record (548 bytes, zero-filled), fields by their layout names.
class RacerDataBuilder : public RecordFields<RacerDataBuilder> {
public:
    RacerDataBuilder();
    RacerDataBuilder& f32(uint32_t offset, float value);
    void write(uint8_t* rdram, uint32_t address) const;
};

// The spawn entry of a racer: 16 bytes, the common header and position, then the z, x
// and y rotations and the player index (0-3 human, anything else computer driven).
struct RacerEntry {
    int16_t x = 0, y = 0, z = 0;
    int16_t z_rotation = 0, x_rotation = 0, y_rotation = 0;
    int16_t player = 0;
    Bytes build(uint32_t type) const;
};

// The 28-byte spawn entry of a checkpoint gate: the size (byte 8, in 64ths, at least 5), the
// order number (9), the yaw (10, 64 steps a turn), the three lane arrays (bytes 11-22),
// the alternative-route flag (23), the course arrow (25) and the hub challenge type (26).
struct GateEntry {
    uint8_t size = 0;
    uint8_t order = 0;
    uint8_t angle = 0;
    bool alternative = false;
    std::array<int8_t, 12> lanes{};
    uint8_t arrow = 0;
    int8_t challenge = 0;
    Bytes build(uint32_t type = 0, int16_t x = 0, int16_t y = 0, int16_t z = 0) const;
};

// The spawn entry of a racer set-up point (behaviour 11): its grid slot (byte 8), the
// entrance it serves (9), the yaw (10, 64 steps a turn) and a vehicle override (11, -1
// none).
struct SetupPointEntry {
    uint8_t slot = 0;
    uint8_t entrance = 0;
    uint8_t angle = 0;
    int8_t vehicle = -1;
    Bytes build(uint32_t type, int16_t x, int16_t y, int16_t z) const;
};

// The spawn entry of an AI path node (behaviour 16): its tag, its slot in the node
// table (255: none yet), the slots of up to four linked nodes (255: no link) and its
// elevation band.
struct AiNodeEntry {
    uint8_t tag = 0;
    uint8_t index = 255;
    std::array<uint8_t, 4> links = {255, 255, 255, 255};
    uint8_t elevation = 0;
    // An entry of object type 0 at the origin, or of this type at this place.
    Bytes build() const;
    Bytes build(uint32_t type, int16_t x, int16_t y, int16_t z) const;
};

// The level's racer-AI table: the two speeds and the four chances (the lowest computer
// racer's, the leader's, and the steps each gains when the watched human does it).
struct AiTableBuilder {
    struct Chance {
        int8_t lo = 0, hi = 0, lo_step = 0, hi_step = 0;
    };
    float speed_last = 0.0f, speed_first = 0.0f;
    Chance liftoff, upgrade, fire, boost;
    void write(uint8_t* rdram, uint32_t address) const;
    // The table as the ROM's AI table section stores it.
    Bytes build() const;
};

// The spawn entry of an animation node (behaviour 49), every AnimNodeEntry field by its
// name; the defaults make a node that spawns no actor and does nothing on arrival.
struct AnimNodeEntry {
    int16_t x = 0, y = 0, z = 0;
    uint8_t rot_z = 0, rot_x = 0, rot_y = 0;
    uint8_t scale = 64;
    int16_t actor_type = -1;
    int16_t start_delay = 0;
    int8_t sequence = 0, order = 0;
    int8_t anim = -1, emitters = -1;
    int8_t speed = 1;
    int8_t trigger_sequence = -1;
    uint8_t anim_frame = 0;
    int8_t anim_speed = 0;
    uint8_t anim_mode = 0, rotation_mode = 0;
    int8_t spin_y = 0, spin_x = 0, spin_z = 0;
    int8_t loop_to = -1;
    uint8_t sound = 0;
    int8_t music = 0;
    uint8_t start_buttons = 0;
    int8_t cutscene = 0, anchor = 0;
    int16_t wait = -1;
    int8_t hide = 0;
    uint8_t text = 255;
    int8_t event = -1, transition = -1, next_cutscene = -1;
    uint8_t transition_time = 0;
    int8_t face_sequence = -1, linear = 0, colour = 0, fade = 0, music_fade = 0;
    Bytes build(uint32_t type) const;
};

// The spawn entry of an override-position marker (behaviour 83): the sequence whose
// actor it shows and its cut-scene (20: every cut-scene).
struct OverrideMarkerEntry {
    int16_t x = 0, y = 0, z = 0;
    int8_t sequence = 0, cutscene = 0;
    Bytes build(uint32_t type) const;
};

// An ObjectInteraction record (40 bytes): radius, kind, push weight, nearest
// distance, flags and the kind-1 height window; the rest zero.
struct InteractionRecord {
    int8_t radius = 0;
    uint8_t kind = 0;
    uint8_t weight = 0;
    uint8_t distance = 255;
    uint16_t flags = 0;
    int8_t height_low = 0, height_high = 0;
    void write(uint8_t* rdram, uint32_t address) const;
};

// The collision mesh of an ObjectModel: planes (f32 a, b, c, d) and faces (a face
// plane and three edge planes; a point is over the face when it lies at most 4 units
// in front of every edge plane).
class CollisionMeshBuilder {
public:
    uint16_t plane(float a, float b, float c, float d);
    CollisionMeshBuilder& face(uint16_t plane, uint16_t edge0, uint16_t edge1, uint16_t edge2);
    // Writes the faces, then the planes, from `data` and points the model's collision
    // fields at them; the model's bounding radius becomes `radius`.
    void write(uint8_t* rdram, uint32_t model, uint32_t data, float radius) const;
    // The bytes write() fills.
    uint32_t bytes() const;

private:
    std::vector<std::array<float, 4>> planes_;
    std::vector<std::array<uint16_t, 4>> faces_;
};

// The racer object-type tables of the read-only data: object type first_type +
// 10 x vehicle + character for vehicles 0-4, first_type + 50 + (vehicle - 5) for the
// boss vehicles 5-13; the vehicle pairs of race type 8 and the demo race's characters.
struct RacerTypeTables {
    uint16_t first_type = 200;
    std::vector<std::array<int8_t, 2>> pairs = {{0, 0}};
    std::array<int8_t, 8> demo_characters = {0, 1, 2, 3, 4, 5, 6, 7};
    uint16_t type_of(int32_t vehicle, int32_t character) const;
    // Last type used by the tables.
    uint16_t last_type() const { return static_cast<uint16_t>(first_type + 58); }
    void write(uint8_t* rdram) const;
};

// The first argument of each call.
std::vector<uint32_t> first_arguments(const std::vector<game_test::Call>& calls);

// The textures and sprites the fixture stores unless a test gives its own:
// `object_texture_count` small 2D textures, the last of them one that load_texture
// refuses (its second frame lies past its end), and `object_sprite_count` one-frame
// sprites, sprite i drawing texture i.
constexpr int16_t object_texture_count = 48;
constexpr int16_t refused_texture = object_texture_count - 1;
constexpr int32_t object_sprite_count = 24;
TextureRomPlan object_textures();

// What the fixture stores in the ROM.
struct ObjectRom {
    TextureRomPlan textures = object_textures(); // sections 2 to 5 and 12 to 14
    std::vector<Bytes> headers;                  // sections 33 and 34
    std::vector<int16_t> types;                  // section 35: header id per object type
    std::vector<Bytes> maps;                     // sections 20 and 21, each stored compressed
    std::vector<Bytes> level_models;             // sections 26 and 27, each stored compressed
    std::vector<uint32_t> misc;                  // section 16: misc offsets in words, before the end marker
    Bytes misc_data = Bytes(4, 0);               // section 15
    // Sections stored as given instead of being built from the fields above.
    std::vector<std::pair<uint32_t, Bytes>> raw_sections;

    // Misc asset `id` holds `bytes`, appended to misc_data on a word boundary; ids not
    // given below it start at offset 0.
    ObjectRom& misc_asset(uint32_t id, const Bytes& bytes);
};

// The object, level-model, misc and texture sections of `rom`, added to a ROM.
void add_object_sections(GameRomBuilder& builder, const ObjectRom& rom);

// A level's object map: the length of its entry area, 12 unread bytes, then the entries.
Bytes object_map(const std::vector<Bytes>& entries);

class ObjectTest : public RdramTest {
public:
    // True while an ObjectTest runs: the wrapped graphics routines are fakes.
    static inline bool faking_wrapped_calls = false;
    // True while the drawing routines above are fakes too (reset by each ObjectTest).
    static inline bool faking_drawing_calls = false;
    // Wrapped routines that stay recorded fakes while the others run for real
    // (emptied by each ObjectTest).
    static inline std::set<std::string> always_faked;
    // The routines of QMR_RACER_WRAPPED_CALLS that are recorded fakes (emptied by each
    // ObjectTest).
    static inline std::set<std::string> faked_racer_calls;
    // True while an ObjectTest runs, whatever it does with the other fakes: the routines
    // of QMR_RACER_SERVICE_WRAPPED_CALLS are fakes but for those named in
    // `real_racer_services` (emptied by each ObjectTest).
    static inline bool faking_racer_services = false;
    static inline std::set<std::string> real_racer_services;

protected:
    static constexpr uint32_t light_base = 0x80720000;
    static constexpr uint32_t instance_area = 0x80680000; // 32 bytes per instance
    static constexpr uint32_t model_area = 0x806C0000;    // 128 bytes per ObjectModel
    static constexpr uint32_t entry_area = 0x80600000;

    ObjectTest();
    ~ObjectTest() override;

    // Makes the ROM, brings the assets and the texture caches up with immediate frees
    // and runs allocate_object_pools.
    void start(const ObjectRom& rom);
    // start() with these headers, object type i naming header i, and further raw
    // sections.
    void start_with(const std::vector<ObjectHeaderBuilder>& headers,
                    const std::vector<std::pair<uint32_t, Bytes>>& sections = {});
    // Copies a spawn entry into console memory and returns its address.
    uint32_t place(const Bytes& entry);
    // place() then spawn_object(entry, flags).
    uint32_t spawn(const Bytes& entry, uint32_t flags = 1);
    // spawn() of an 8-byte entry of the type at (10, 20, 30).
    uint32_t spawn_type(uint32_t type, uint32_t flags = 1);
    // Every behaviour gets `size` bytes of data at the data start.
    void give_behaviour_data(uint32_t size);

    // A hand-built object in its own 1 KiB block from `object_area`, appended to the
    // object list: the position, scale 1.0, the behaviour id, four model slots at
    // +0x80 (slot 0 the instance at +0x300, whose model is `model_area` + 128 x the
    // object's number), and the interaction record at +0x90 when given.
    static constexpr uint32_t object_area = 0x80740000;
    uint32_t add_object(float x, float y, float z, std::optional<InteractionRecord> interaction = {},
                        int16_t behaviour = 0);
    // add_object() of a racer (behaviour 1) with this RacerData at +0xC0, also appended
    // to the racer list.
    uint32_t add_racer(float x, float y, float z, const RacerDataBuilder& data,
                       std::optional<InteractionRecord> interaction = {});
    // add_object() of a checkpoint gate (behaviour 13) with its placed spawn entry,
    // scale and angles.
    uint32_t add_gate(float x, float y, float z, const GateEntry& entry, float scale = 1.0f, int16_t yaw = 0,
                      int16_t pitch = 0, int16_t roll = 0);
    // add_object() of an AI path node (behaviour 16) with its placed spawn entry and
    // zero-filled AiNodeData at +0xC0.
    uint32_t add_ai_node(float x, float y, float z, const AiNodeEntry& entry);
    // add_object() of an egg (behaviour 45) in the state (0 lying free, 3 in a nest)
    // and nest of its behaviour data at +0xC0.
    uint32_t add_egg(float x, float y, float z, int8_t state, int8_t nest_owner = 0);
    // add_object() of a marker (behaviour 92) whose spawn entry has this kind (byte 8)
    // and index (byte 9).
    uint32_t add_marker(float x, float y, float z, uint8_t kind, uint8_t index);
    // add_object() of a solid object (interaction kind 2) whose model carries this
    // collision mesh (at most 304 bytes) of bounding radius `radius`: its collision
    // record holds its present transform in both sets, as spawning leaves it, and the
    // interaction pass has listed it among the solid objects. Moving it and refreshing
    // its transform (obj_collision_transform) is a frame of a moving object.
    uint32_t add_solid(float x, float y, float z, const CollisionMeshBuilder& mesh, float radius);
    // add_object() of a weapon balloon (behaviour 17).
    uint32_t add_weapon_balloon(float x, float y, float z) { return add_object(x, y, z, {}, 17); }
    // A racer setup point for grid slot `slot` and an entrance: an object of `type`
    // spawned from a 12-byte entry (byte 8 the slot, 9 the entrance, 11 the vehicle
    // override, -1 none), then given behaviour 11, the setup words its initialiser
    // keeps, and the exact position and yaw.
    uint32_t add_setup_point(uint32_t type, float x, float y, float z, int16_t yaw, uint32_t slot, int32_t entrance,
                             int8_t vehicle = -1);
    // The racer fixture: with the TV type set to NTSC, a racer spawned from `entry` as
    // object `type` (whose header has behaviour 1), initialised by obj_init_racer, and
    // entered at the next place of the three racer lists and in the racer count.
    uint32_t spawn_racer(uint32_t type, const RacerEntry& entry);
    // The RacerData of a racer object.
    uint32_t racer_record(uint32_t object) const { return u32(object + game::records::object::behaviour_data); }
    // get_misc_asset runs the real lookup on the misc assets the ROM gave, in place of
    // the fake.
    void use_real_misc_assets();
    // The wrapped routine `name` (one of QMR_OBJECT_WRAPPED_CALLS) runs for real while
    // its calls are still recorded.
    void use_real(const std::string& name);
    // use_real() of the behaviour dispatch and the object event trace: objects get the
    // data, records and functions of their kinds.
    void use_real_behaviours();

    // The ObjectModel of an object made by add_object().
    uint32_t model_of(uint32_t object) const;
    // Loads sprite `sprite_id` of the fixture's ROM (as spawning does) into model slot
    // `slot` of an object made by add_object(); returns the Sprite.
    uint32_t give_sprite(uint32_t object, uint32_t slot, int32_t sprite_id);

    // The object list as it stands.
    std::vector<uint32_t> listed() const;
    uint32_t header_block(uint32_t id) const;
    uint32_t references(uint32_t id) const;
    // The cached TextureHeader or sprite of an asset id, 0 when none is cached.
    uint32_t cached_texture(int32_t id) const;
    uint32_t cached_sprite(int32_t id) const;
    // The users a cached texture or sprite counts.
    uint32_t texture_users(uint32_t texture) const;
    int32_t sprite_users(uint32_t sprite) const;

    game_test::CallLog log_;
    // What the get_settings fake returns (0: no Settings record).
    uint32_t settings_ = 0;

private:
    // The fakes' default actions; start() puts them back.
    void reset_actions();

    uint32_t next_entry_ = entry_area;
    uint32_t instances_ = 0;
    uint32_t lights_made_ = 0;
    uint32_t objects_made_ = 0;
};

} // namespace test_support
