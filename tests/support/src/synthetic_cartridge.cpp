#include "test_support/synthetic_cartridge.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

#include <xxhash.h>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "synthetic_lettering.h"
#include "test_support/audio_data.h"
#include "test_support/audio_scene.h"
#include "test_support/audio_task.h"
#include "test_support/deflate_support.h"
#include "test_support/game_rom.h"
#include "test_support/game_tables.h"
#include "test_support/level_header_builder.h"
#include "test_support/level_model_builder.h"
#include "test_support/mips_words.h"
#include "test_support/menu_builders.h"
#include "test_support/model_assets.h"
#include "test_support/object_builders.h"
#include "test_support/particle_builders.h"
#include "test_support/rdram_fixture.h"
#include "test_support/rom_data.h"
#include "test_support/text_assets.h"
#include "test_support/texture_assets.h"
#include "zaduzudavov/events.h"

namespace test_support {

namespace {

namespace d = game::data;
namespace f = game::data::flow;
namespace rec = game::records;
namespace lh = game::records::level_header;

// Where the game's code section sits in the cartridge and in console memory; its
// initialised data lies inside it, the uninitialised data follows it.
constexpr uint32_t code_rom = 0x1000;
constexpr uint32_t code_ram = 0x80000400;

constexpr int32_t boot_menu_level = 39;

// Records that the game keeps at addresses of its own data and reaches through a data
// word (the sound player, for one). The cartridge places them in a stretch of the code
// section where the game names no function or data, which no game code writes.
constexpr uint32_t cartridge_records = 0x800A4000;
constexpr uint32_t sound_player_record = cartridge_records;  // 0x58 bytes
constexpr uint32_t empty_group = cartridge_records + 0x100;  // an s16 list holding only its end
constexpr uint32_t empty_images = cartridge_records + 0x110; // an image list holding only its end
constexpr size_t cartridge_granule = 0x100000;
constexpr uint32_t end_display_list = 0xB8000000;
// The other modes of screen-space drawing as a raw RDP command (a two-command list the
// game calls runs RDP commands alone): one cycle, no perspective, point sampling, no
// palette, filtered texels; the render mode goes in its second word.
constexpr uint32_t screen_other_modes = 0xEF000000u | 0xC00u;

Bytes words(const std::vector<uint32_t>& values) {
    Bytes out;
    for (const uint32_t v : values) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<uint8_t>(v >> shift));
        }
    }
    return out;
}

// The race level's minimap: a square sprite of this side, tinted magenta (a colour
// nothing else in the race shows, so a picture tells the map apart).
constexpr int32_t minimap_size = 32;
constexpr uint32_t minimap_tint = 0x00FF00FF;
uint16_t minimap_sprite_id();

// A level on level model `model` with object map `map`, no sky dome.
LevelHeaderBuilder level(int8_t world, int8_t type, int16_t model, int16_t map) {
    LevelHeaderBuilder header;
    header.u8(lh::world, static_cast<uint8_t>(world))
        .u8(lh::race_type, static_cast<uint8_t>(type))
        .u8(lh::allowed_vehicles, 1)
        .u8(lh::vehicle, 0)
        .u32(lh::pulsating_light, 0xFFFFFFFF)
        .track(model, -1, map, -1)
        .fog(900, 1000, 80, 120, 200)
        .u8(lh::background_colour, 80)
        .u8(lh::background_colour + 1, 120)
        .u8(lh::background_colour + 2, 200);
    return header;
}

// Level models: 0 the menus' scene, a square of ground; 1 the race level, a closed
// track: a flat square of ground in two textures in a chequer, walled in at its edge,
// with a walled block in its middle, so that a car goes round the block between the
// walls and cannot leave the level. It is two segments, the west and the east half, so
// that the chain of splits along x finds every point's segment.
LevelModelPlan menu_scene() {
    LevelModelPlan plan;
    plan.textures = {{0, 0}};
    LevelSegmentPlan ground;
    ground.batches = {floor_batch(-800, -800, 1600, 0, 0)};
    plan.segments = {ground};
    return plan;
}
constexpr int16_t track_edge = 1200, block_edge = 400, wall_height = 60;
// A wall from (ax, az) to (bx, bz), standing on the ground; it faces (bz - az, ax - bx),
// to the right of its run seen from above with +z down.
LevelBatch wall_batch(int16_t ax, int16_t az, int16_t bx, int16_t bz, uint8_t texture) {
    LevelBatch b;
    // The walls are shaded darker than the ground, so that their faces stand out.
    const auto corner = [](int16_t x, int16_t y, int16_t z) { return LevelVertex{x, y, z, 150, 130, 110, 255}; };
    b.vertices = {corner(ax, 0, az), corner(bx, 0, bz), corner(bx, wall_height, bz), corner(ax, wall_height, az)};
    b.triangles = {{{0, 2, 1}}, {{0, 3, 2}}};
    b.texture = texture;
    return b;
}
LevelModelPlan race_track() {
    LevelModelPlan plan;
    plan.textures = {{1, 0}, {2, 0}};
    constexpr int16_t e = track_edge, k = block_edge;
    LevelSegmentPlan west, east;
    // The chequer: the north-west and south-east quarters in texture 0.
    west.batches = {floor_batch(-e, -e, e, 0, 0), floor_batch(-e, 0, e, 0, 1)};
    east.batches = {floor_batch(0, -e, e, 0, 1), floor_batch(0, 0, e, 0, 0)};
    // The edge's walls face inwards, the block's outwards; each half holds its share.
    west.batches.insert(west.batches.end(), {wall_batch(0, -e, -e, -e, 1), wall_batch(-e, -e, -e, e, 1),
                                             wall_batch(-e, e, 0, e, 1), wall_batch(-k, -k, 0, -k, 1),
                                             wall_batch(0, k, -k, k, 1), wall_batch(-k, k, -k, -k, 1)});
    east.batches.insert(east.batches.end(), {wall_batch(e, -e, 0, -e, 1), wall_batch(0, e, e, e, 1),
                                             wall_batch(e, e, e, -e, 1), wall_batch(0, -k, k, -k, 1),
                                             wall_batch(k, k, 0, k, 1), wall_batch(k, -k, k, k, 1)});
    plan.segments = {west, east};
    plan.minimap_sprite = minimap_sprite_id();
    plan.minimap_colour = minimap_tint;
    return plan;
}
// The minimap's geometry in the race level's model: no rotation, and marker positions
// scaled so that the level's width spans the map sprite's.
Bytes race_track_model() {
    namespace lm = game::records::level_model;
    Bytes model = build_level_model(race_track());
    const float scale = static_cast<float>(minimap_size) / 60.0f;
    uint32_t bits = 0;
    std::memcpy(&bits, &scale, sizeof bits);
    put_u32(model, lm::minimap_scale_x, bits);
    put_u32(model, lm::minimap_scale_z, bits);
    return model;
}

// One small red wedge, untextured: every object's 3D model, stored twice: model 0 for
// the objects of the menus and the race, model 1 for the racers alone, so that a
// damaged model 0 leaves the race its racers, as a game's racers have models of their
// own. Its batch is unlit, so it shows its vertex colour: a lit batch has its colours
// worked out from normals and the object's shading, which this cartridge does not give
// its objects.
constexpr uint32_t racer_model = 1;

ModelRomPlan object_models() {
    ModelPlan wedge;
    wedge.vertices = {{-20, 0, -30}, {20, 0, -30}, {0, 0, 30}, {0, 15, -30}};
    wedge.triangles = {{0, 1, 2}, {0, 3, 1}, {1, 3, 2}, {2, 3, 0}};
    wedge.vertex_colour = {210, 40, 40};
    ModelBatch batch;
    batch.normal_group = rec::triangle_batch::not_lit;
    wedge.batches = {batch};
    ModelRomPlan plan;
    plan.models = {build_model(wedge), build_model(wedge)};
    plan.first_animation = {0, 0}; // no animations: the next model's first is the same
    return plan;
}

// Racer object types start here (the racer type tables of the initialised data).
const RacerTypeTables racer_types{};

// The race level's markers: object types below the racers' whose headers give them
// the set-up point, checkpoint and AI node behaviours.
constexpr uint32_t setup_point_type = 16, checkpoint_type = 17, ai_node_type = 18;
// The time trial's stopwatch and its hand: HUD objects, each of a type and header of its
// own, so that the HUD's spawns and releases of them count against no other objects.
constexpr uint32_t stopwatch_type = 24, stopwatch_hand_type = 25;

// The course: eight gates on a circle of radius 750 round the block, 45 degrees apart,
// gate 0 (the start and finish line) west of the block, the course running from it
// north (towards -z), east, south and back. Gate k stands at angle 45k from the -x
// axis, its plane across the course (its normal, (0, 0, 1) turned by its yaw, along the
// course). The grid's eight places lie on the start straight behind gate 0, two
// abreast, facing along the course; a car leaving the grid has the whole straight
// ahead of it before the north wall.
constexpr int32_t course_gates = 8;
constexpr double course_radius = 750.0;
std::pair<int16_t, int16_t> course_point(int32_t gate) {
    const double angle = M_PI / 4.0 * gate;
    return {static_cast<int16_t>(std::lround(-course_radius * std::cos(angle))),
            static_cast<int16_t>(std::lround(-course_radius * std::sin(angle)))};
}
Bytes race_track_objects() {
    std::vector<Bytes> entries;
    const auto [start_x, start_z] = course_point(0);
    for (uint8_t slot = 0; slot < 8; ++slot) {
        const auto x = static_cast<int16_t>(start_x + (slot % 2 == 0 ? -40 : 40));
        const auto z = static_cast<int16_t>(start_z + 100 + 60 * (slot / 2));
        entries.push_back(SetupPointEntry{slot, 0, 0, -1}.build(setup_point_type, x, 0, z));
    }
    for (int32_t gate = 0; gate < course_gates; ++gate) {
        const auto [x, z] = course_point(gate);
        GateEntry entry;
        entry.size = 64; // scale 1: the lane offsets below are in units of two
        entry.order = static_cast<uint8_t>(gate);
        // Yaw in 64ths of a turn: (0, 0, 1) turned by -45k degrees runs along the course.
        entry.angle = static_cast<uint8_t>((64 - 8 * gate) % 64);
        // The four AI lanes, 60 and 20 units to either side of the line, at ground level.
        entry.lanes = {-30, -10, 10, 30, 0, 0, 0, 0, 0, 0, 0, 0};
        entries.push_back(entry.build(checkpoint_type, x, 0, z));
    }
    // The AI path: a node on the course between each pair of gates, each linked to the
    // next and the previous one, all on the ground (band 0).
    for (int32_t node = 0; node < course_gates; ++node) {
        const double angle = M_PI / 4.0 * (node + 0.5);
        AiNodeEntry entry;
        entry.links = {static_cast<uint8_t>((node + 1) % course_gates),
                       static_cast<uint8_t>((node + course_gates - 1) % course_gates), 255, 255};
        entry.index = static_cast<uint8_t>(node);
        entries.push_back(entry.build(ai_node_type, static_cast<int16_t>(std::lround(-course_radius * std::cos(angle))),
                                      0, static_cast<int16_t>(std::lround(-course_radius * std::sin(angle)))));
    }
    return object_map(entries);
}

// The title's logo: a 64 x 32 RGBA 5551 banner, gold with a dark frame and a red band
// across it, as the title draws it over its scene. It is the last 2D texture, and menu
// asset 0 (the only one), which the boot and title screens load as their logo.
constexpr uint8_t logo_width = 64, logo_height = 32;
uint16_t rgba5551(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint16_t>((r >> 3) << 11 | (g >> 3) << 6 | (b >> 3) << 1 | 1);
}
// An RGBA 5551 texture of the plan's size and flags, each texel `texel(x, y)`.
template <typename Texel> Bytes painted_rgba16(TexturePlan plan, Texel texel) {
    namespace th = game::records::texture_header;
    plan.format = th::format_rgba16;
    Bytes texture = build_texture(plan);
    for (int32_t y = 0; y < plan.height; ++y) {
        for (int32_t x = 0; x < plan.width; ++x) {
            const uint16_t value = texel(x, y);
            const size_t at = th::pixels + 2 * static_cast<size_t>(y * plan.width + x);
            texture[at] = static_cast<uint8_t>(value >> 8);
            texture[at + 1] = static_cast<uint8_t>(value);
        }
    }
    return texture;
}
Bytes title_logo() {
    TexturePlan plan;
    plan.width = logo_width;
    plan.height = logo_height;
    plan.format_high = 1; // opaque: no blend flag
    return painted_rgba16(plan, [](int32_t x, int32_t y) -> uint16_t {
        const bool frame = x < 3 || y < 3 || x >= logo_width - 3 || y >= logo_height - 3;
        const bool band = std::abs((x - 2 * y) % 48) < 6;
        return frame ? rgba5551(40, 24, 8) : band ? rgba5551(200, 40, 40) : rgba5551(233, 205, 53);
    });
}
uint16_t title_logo_id() { return static_cast<uint16_t>(particle_textures().textures_2d.size()); }

// The lettering's 2D textures, after the logo: the fonts' four sheets, then one texture
// per digit (the frames of the digit sprite), then the file select's badge. The two
// sprites follow the particles' sprites. Menu assets 1 and 2 are the two sprites.
constexpr uint32_t digit_frames = 10;
uint16_t font_sheet_id() { return static_cast<uint16_t>(title_logo_id() + 1); }
uint16_t first_digit_id() { return static_cast<uint16_t>(font_sheet_id() + lettering::sheet_count); }
uint16_t badge_texture_id() { return static_cast<uint16_t>(first_digit_id() + digit_frames); }
uint16_t digit_sprite_id() { return static_cast<uint16_t>(particle_textures().sprites.size()); }
uint16_t badge_sprite_id() { return static_cast<uint16_t>(digit_sprite_id() + 1); }
constexpr int16_t digit_asset = 1, badge_asset = 2;
// The minimap's texture follows the badge's, its sprite the badge's sprite; then the
// HUD's textures (one per frame of its sprite) and sprite.
uint16_t minimap_texture_id() { return static_cast<uint16_t>(badge_texture_id() + 1); }
uint16_t minimap_sprite_id() { return static_cast<uint16_t>(badge_sprite_id() + 1); }
constexpr uint32_t hud_frames = 10;
uint16_t hud_texture_id() { return static_cast<uint16_t>(minimap_texture_id() + 1); }
uint16_t hud_sprite_id() { return static_cast<uint16_t>(minimap_sprite_id() + 1); }

// The render flag every texture of a sprite the race draws carries: a sprite's
// render-mode entry is picked by its flags less this bit, and without it the game
// would call data below the sprites' table as their render modes.
constexpr uint16_t sprite_texture = 0x10;

// A texture of a sprite the race draws, size x size texels.
TexturePlan sprite_plan(int32_t size) {
    TexturePlan plan;
    plan.width = static_cast<uint8_t>(size);
    plan.height = static_cast<uint8_t>(size);
    plan.flags = sprite_texture;
    return plan;
}

// A frame of the race HUD's sprite: a 16 x 16 RGBA 5551 cyan plate with a dark frame
// (cyan, like the map's magenta, shows nowhere else in the race).
Bytes hud_plate_texture() {
    return painted_rgba16(sprite_plan(16), [](int32_t x, int32_t y) -> uint16_t {
        const bool frame = x < 2 || y < 2 || x >= 14 || y >= 14;
        return frame ? rgba5551(0, 60, 60) : rgba5551(0, 230, 230);
    });
}

// The race level's map: an opaque white square (the tint gives it its colour) with the
// block in its middle left out.
Bytes minimap_texture() {
    const int32_t block = minimap_size * block_edge / (2 * track_edge);
    return painted_rgba16(sprite_plan(minimap_size), [&](int32_t x, int32_t y) -> uint16_t {
        const bool inside = std::abs(2 * x + 1 - minimap_size) < 2 * block && std::abs(2 * y + 1 - minimap_size) < 2 * block;
        return inside ? 0 : rgba5551(255, 255, 255);
    });
}

// A 16 x 16 RGBA 5551 disc, green with a light rim.
Bytes badge_texture() {
    return painted_rgba16(sprite_plan(16), [](int32_t x, int32_t y) -> uint16_t {
        const int r2 = (2 * x - 15) * (2 * x - 15) + (2 * y - 15) * (2 * y - 15);
        return r2 > 225 ? 0 : r2 > 144 ? rgba5551(220, 255, 220) : rgba5551(40, 170, 70);
    });
}

void add_lettering(TextureRomPlan& textures) {
    for (uint32_t k = 0; k < lettering::sheet_count; ++k) {
        textures.textures_2d.push_back(lettering::font_sheet(k));
    }
    for (uint32_t d = 0; d < digit_frames; ++d) {
        textures.textures_2d.push_back(lettering::character_texture(static_cast<char>('0' + d)));
    }
    textures.textures_2d.push_back(badge_texture());
    SpritePlan digits;
    digits.first_texture = static_cast<int16_t>(first_digit_id());
    digits.frame_starts.clear();
    for (uint8_t d = 0; d <= digit_frames; ++d) {
        digits.frame_starts.push_back(d);
    }
    textures.sprites.push_back(build_sprite(digits));
    SpritePlan badge;
    badge.first_texture = static_cast<int16_t>(badge_texture_id());
    textures.sprites.push_back(build_sprite(badge));
    textures.textures_2d.push_back(minimap_texture());
    // The map sprite's centre is its width and height, which the game takes as the
    // map's size: the map is placed left of and above its anchor by them.
    SpritePlan map;
    map.first_texture = static_cast<int16_t>(minimap_texture_id());
    map.centre_x = minimap_size;
    map.centre_y = minimap_size;
    textures.sprites.push_back(build_sprite(map));
    SpritePlan hud;
    hud.first_texture = static_cast<int16_t>(hud_texture_id());
    hud.frame_starts.clear();
    for (uint8_t k = 0; k <= hud_frames; ++k) {
        hud.frame_starts.push_back(k);
        if (k < hud_frames) {
            textures.textures_2d.push_back(hud_plate_texture());
        }
    }
    textures.sprites.push_back(build_sprite(hud));
}

// Fonts 0 to 2 (the menus' small, medium and big font) all draw the lettering.
Bytes font_table() {
    FontPlan font;
    font.line_height = 10;
    font.space_advance = 6;
    font.texture_ids.clear();
    for (uint32_t k = 0; k < lettering::sheet_count; ++k) {
        font.texture_ids.push_back(static_cast<int16_t>(font_sheet_id() + k));
    }
    font.glyphs = lettering::font_glyphs();
    return build_font_table({font, font, font});
}

// The menus' texts, the same in every language: a few named, every other one its
// number, so that every text a menu draws shows.
constexpr int32_t menu_text_count = 189;
void menu_texts(GameRomBuilder& rom) {
    const std::map<int32_t, std::string> named = {
        {72, "FILE 1"},   {73, "FILE 2"},       {74, "FILE 3"}, {75, "EMPTY"}, {77, "COPY FROM?"},
        {78, "COPY TO?"}, {79, "ERASE WHICH?"}, {80, "COPY"},   {81, "ERASE"}, {188, "FILES"}};
    MenuTexts texts;
    for (int32_t n = 0; n < menu_text_count; ++n) {
        const auto it = named.find(n);
        texts.push_back(it != named.end() ? it->second : "TEXT " + std::to_string(n));
    }
    add_menu_text(rom, {texts, texts, texts, texts});
}

// The car's handling data: the misc assets its object header names (its acceleration
// curve and its four wheels' contact points), the sideways-push divisor of every
// character, and the acceleration-curve factor of the game image. The curve falls from
// 0.3 at rest to nothing at a speed of 12, so a car under full throttle settles at a
// top speed instead of gaining without end.
constexpr uint8_t car_curve_asset = 40, car_contact_asset = 41, side_push_asset = 8;
constexpr uint32_t header_curve_asset = 0x5C, header_contact_asset = 0x5D; // bytes of the racer's ObjectHeader
constexpr uint32_t acceleration_curve_factor = 0x800E6C08, gravity_factor = 0x800E6B28;                // f64
constexpr uint32_t ai_speed_first = 0x800E6840, ai_speed_last = 0x800E6858, ai_far_speed = 0x800E6F50; // f64 a, b, c
constexpr uint32_t ai_bananas_divisor = 0x800E6888, ai_far_turn_divisor = 0x800E6F70;                  // f64
constexpr uint32_t ai_target_first = 0x800E6878;                                                       // f64 p, q
constexpr uint32_t ai_far_first_step = 0x800E6F78, ai_far_above_level = 0x800E6F90;                   // f32
constexpr uint32_t ai_far_step_growth = 0x800E6F80, ai_far_boost = 0x800E6F68, ai_far_step_limit = 0x800E6F88; // f64
constexpr uint32_t step_back_threshold = 0x800E6EB0;                                                   // f64
constexpr uint32_t arrow_scale_divisor = 0x800E6F40, place_scale_divisor = 0x800E6B84;                 // f32

Bytes floats(const std::vector<float>& values) {
    std::vector<uint32_t> bits;
    for (const float v : values) {
        uint32_t b = 0;
        std::memcpy(&b, &v, sizeof b);
        bits.push_back(b);
    }
    return words(bits);
}

void car_handling_assets(std::map<int32_t, Bytes>& m) {
    std::vector<float> curve;
    for (int i = 0; i < 14; ++i) {
        curve.push_back(i >= 12 ? 0.0f : 0.3f * static_cast<float>(12 - i) / 12.0f);
    }
    m[car_curve_asset] = floats(curve);
    // Four wheels (x, y, z, radius) around the car's centre: the front pair first, left
    // then right, then the rear pair. The collision turns the car until its front pair is
    // ahead (towards -z) of its rear pair and tilts it until the left wheel of each pair
    // is at -x, so wheels the other way round spin the car on the spot.
    m[car_contact_asset] = floats({-12, 0, -16, 6, 12, 0, -16, 6, -12, 0, 16, 6, 12, 0, 16, 6});
    m[side_push_asset] = floats(std::vector<float>(10, 16.0f));
    // Per character: the height racers are placed at, their gravity, turn rate and
    // handling factor.
    m[0] = floats(std::vector<float>(10, 0.0f));
    for (const int32_t per_character : {9, 10, 11}) {
        m[per_character] = floats(std::vector<float>(10, 1.0f));
    }
}

// How racers are drawn: each character's level-of-detail distance factor (1.0) and,
// per vehicle kind, the thresholds of its model slots for every viewport layout, for
// the viewport's own racer and for the others (all 255: the first slot at any
// distance).
constexpr uint32_t vehicle_kinds = 3, viewport_layouts = 4;
void racer_drawing_assets(std::map<int32_t, Bytes>& m) {
    m[d::lod_scale_asset] = floats(std::vector<float>(10, 1.0f));
    for (uint32_t kind = 0; kind < vehicle_kinds; ++kind) {
        m[static_cast<int32_t>(d::lod_threshold_asset + kind)] = Bytes(10 * viewport_layouts, 0xFF);
    }
}
// Its constants in the game's data: the fade's least brightness and its step, the
// distance key past which a racer is enlarged no more and the key that would double
// its size, and the shading brightness below which a racer's face is drawn dark. Without
// the enlargement's, every racer's scale would be 0 / 0.
void racer_drawing_constants(uint8_t* rdram) {
    RomData(rdram)
        .f32(d::fade_brightness_min, 0.3f)
        .f32(d::fade_brightness_step, 0.01f)
        .f32(d::enlarge_key_max, 1000.0f)
        .f32(d::enlarge_divisor, 4000.0f)
        .f32(d::face_dark_threshold, 0.5f);
}

// The 3D textures: 16 x 16 RGBA 5551 tiles of one colour, opaque (the high format
// nibble 1: without it the game gives an RGBA texture the blend flag, and a level batch
// among its segment's opaque batches with a blended texture is drawn in neither pass).
// 0 the menus' ground, red; 1 and 2 the race level's chequer, green and grey.
Bytes opaque_tile(uint32_t r, uint32_t g, uint32_t b) {
    namespace th = game::records::texture_header;
    TexturePlan plan;
    plan.width = 16;
    plan.height = 16;
    plan.format = th::format_rgba16;
    plan.format_high = 1;
    Bytes texture = build_texture(plan);
    const uint16_t texel = rgba5551(r, g, b);
    for (size_t at = th::pixels; at < th::pixels + 2 * 16 * 16; at += 2) {
        texture[at] = static_cast<uint8_t>(texel >> 8);
        texture[at + 1] = static_cast<uint8_t>(texel);
    }
    return texture;
}
std::vector<Bytes> textures_3d() {
    std::vector<Bytes> textures = level_textures().textures_3d;
    textures[0] = opaque_tile(210, 40, 40);
    textures[1] = opaque_tile(60, 150, 60);
    textures[2] = opaque_tile(150, 150, 130);
    return textures;
}

// Object headers, types and maps, the level models and the textures they use: every
// object type draws the wedge, the racer types are racers (behaviour 1), and the three
// marker types are set-up points (11), checkpoints (13) and AI nodes (16), which draw
// nothing.
// A marker's header: a sprite object without sprites, which the level's drawing passes
// over (a 3D object without models would be drawn from a model it does not have).
Bytes marker(uint8_t behaviour) {
    constexpr uint8_t sprites = 2;
    return ObjectHeaderBuilder().behaviour(behaviour).models(sprites, {}).build();
}

ObjectRom object_rom() {
    ObjectRom rom;
    // The particles' 2D textures and sprites, the levels' 3D textures.
    rom.textures = particle_textures();
    rom.textures.textures_3d = textures_3d();
    rom.textures.textures_2d.push_back(title_logo());
    add_lettering(rom.textures);
    rom.headers = {ObjectHeaderBuilder().build(), ObjectHeaderBuilder().models(0, {0}).build(),
                   ObjectHeaderBuilder()
                       .behaviour(1)
                       .models(0, {racer_model})
                       .u8(header_curve_asset, car_curve_asset)
                       .u8(header_contact_asset, car_contact_asset)
                       .build(),
                   marker(11), marker(13), marker(16)};
    // Headers 6 and 7, the stopwatch's and the hand's, draw the wedge too.
    rom.headers.insert(rom.headers.end(), 2, ObjectHeaderBuilder().models(0, {0}).build());
    rom.types.assign(0x200, 1);
    for (uint32_t type = racer_types.first_type; type <= racer_types.last_type(); ++type) {
        rom.types[type] = 2;
    }
    rom.types[setup_point_type] = 3;
    rom.types[checkpoint_type] = 4;
    rom.types[ai_node_type] = 5;
    rom.types[stopwatch_type] = 6;
    rom.types[stopwatch_hand_type] = 7;
    rom.maps = {object_map({}), race_track_objects()};
    rom.level_models = {build_level_model(menu_scene()), race_track_model()};
    return rom;
}

// A 16-bit sine of `periods` periods of `period` samples, big-endian.
Bytes sine_samples(int32_t period, int32_t periods, int16_t amplitude) {
    Bytes out;
    for (int32_t i = 0; i < period * periods; ++i) {
        const auto v = static_cast<int16_t>(std::lround(amplitude * std::sin(2.0 * M_PI * i / period)));
        out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

// The sound-effect bank's sounds (see sound_effect_bank).
constexpr uint16_t engine_sound = 1, knock_sound = 2, call_sound = 3;

// The engine sounds, one entry per vehicle and character (the characters from 11 on
// share the eleventh's row): voice 0 plays the engines' hum, its pitch rising
// from 0.8 at rest to 1.6 at full speed and its volume from 120 to 240; no second voice
// and no extra sound. Pitches are in hundredths (the pitch scales are 100).
Bytes engine_sound_entries() {
    namespace en = game::records::engine_sound_entry;
    constexpr uint32_t rows = 3 * en::characters_per_vehicle + en::last_character + 1;
    Bytes entries(rows * en::size, 0);
    const auto put16 = [&entries](size_t at, uint16_t v) {
        entries[at] = static_cast<uint8_t>(v >> 8);
        entries[at + 1] = static_cast<uint8_t>(v);
    };
    for (uint32_t row = 0; row < rows; ++row) {
        const size_t e = en::size * static_cast<size_t>(row);
        put16(e + en::sound_id, engine_sound);
        for (uint32_t i = 0; i < en::points; ++i) {
            entries[e + en::pitch_speed + i] = static_cast<uint8_t>(25 * i);
            entries[e + en::volume_speed + i] = static_cast<uint8_t>(25 * i);
            put16(e + en::pitch_point + 2 * i, static_cast<uint16_t>(80 + 20 * i));
            entries[e + en::volume_point + i] = static_cast<uint8_t>(120 + 30 * i);
        }
        entries[e + en::base_pitch] = 100;
    }
    return entries;
}

// The sound effects as a game's bank holds them, all on one sine: bank sound 1, the
// engines' hum, loops until it is stopped; 2, a short knock, and 3, a longer call (the
// racers' voices), are one-shot effects whose envelopes decay and release, so that they
// end by themselves. The key maps carry none of the
// sound player's chains, waits, retriggers or glides.
Bytes sound_effect_bank(int32_t period, int32_t periods) {
    using namespace audio;
    BankFileBuilder b(1);
    const uint32_t loop = b.raw_loop(0, period * periods, 0xFFFFFFFF);
    const uint32_t wave = b.wave_table(0, 2 * period * periods, rec::wave_table::type_raw16, loop, 0);
    const uint32_t looped = b.envelope(1000, -1, 50000, 127, 127);
    const uint32_t knock = b.envelope(1000, 120000, 80000, 127, 90);
    const uint32_t call = b.envelope(5000, 400000, 150000, 127, 110);
    const uint32_t plain = b.key_map(0, 0, 0, 0, 60, 0);
    std::vector<uint32_t> sounds(3);
    sounds[engine_sound - 1] = b.sound(looped, plain, wave);
    sounds[knock_sound - 1] = b.sound(knock, plain, wave);
    sounds[call_sound - 1] = b.sound(call, plain, wave);
    b.bank(0, 0, {b.instrument(sounds)});
    return b.bytes();
}

// The sound table has an entry for every sound id the game plays (the highest is below
// 600): the racers' voice clips (ids 354 to 545: a clip set's first id, plus the
// character, plus twelve for each further clip) call, every other id knocks. Each is
// heard up to 2,000 units from a view when it is played at a position.
constexpr uint16_t sound_ids = 600;
constexpr uint16_t first_voice = 354, last_voice = 545;
Bytes sound_effect_table() {
    using namespace audio;
    Bytes table = sound_table_entry(0, 0, 100, 0);
    for (uint16_t id = 1; id < sound_ids; ++id) {
        const bool voice = id >= first_voice && id <= last_voice;
        append(table, sound_table_entry(voice ? call_sound : knock_sound, 100, 100, voice ? 10 : 9, 2000));
    }
    return table;
}

// The music bank's instrument plays the looped sine on every key; for every music id
// the game plays (the menus', the races', the endings') a sequence that holds notes on
// two channels.
audio::AudioSections audio_sections() {
    using namespace audio;
    constexpr int32_t period = 50, periods = 20;
    constexpr int music_ids = 64;
    BankFileBuilder b(1);
    const uint32_t loop = b.raw_loop(0, period * periods, 0xFFFFFFFF);
    const uint32_t wave = b.wave_table(0, 2 * period * periods, rec::wave_table::type_raw16, loop, 0);
    const uint32_t env = b.envelope(1000, -1, 1000, 127, 127);
    std::vector<uint32_t> sounds;
    for (int i = 0; i < 4; ++i) {
        sounds.push_back(b.sound(env, b.key_map(0, 127, 0, 127, 60, 0), wave, 64, 127));
    }
    b.bank(0, 0, {b.instrument(sounds)});
    AudioSections a;
    a.music_bank = b.bytes();
    a.sound_bank = sound_effect_bank(period, periods);
    a.music_samples = a.sound_samples = sine_samples(period, periods, 12000);
    std::vector<Bytes> sequences;
    for (int i = 0; i < music_ids; ++i) {
        TrackBuilder t;
        t.note(0, 0, 60, 100, 960).note(0, 1, 67, 90, 960);
        sequences.push_back(compressed_sequence({t.end(960)}, 96));
    }
    a.sequence_file = sequence_file(sequences);
    for (int i = 0; i < music_ids; ++i) {
        append(a.music_table, music_table_entry(100, 120, 0));
    }
    a.sound_table = sound_effect_table();
    a.reverb = reverb_parameter_block(2000, {{0, 800, 9830, -9830, 0x2000, 0, 0, 0}});
    a.engine_sounds = engine_sound_entries();
    return a;
}

// Misc assets by id, laid end to end in section 15 with their offsets (in words) in
// section 16; ids without an entry are empty.
constexpr int32_t misc_assets = 70;
void misc_sections(GameRomBuilder& rom, const std::map<int32_t, Bytes>& assets) {
    Bytes data;
    std::vector<uint32_t> offsets;
    for (int32_t id = 0; id < misc_assets; ++id) {
        offsets.push_back(static_cast<uint32_t>(data.size() / 4));
        if (const auto it = assets.find(id); it != assets.end()) {
            data.insert(data.end(), it->second.begin(), it->second.end());
            data.resize((data.size() + 3) & ~size_t{3}, 0);
        }
    }
    offsets.push_back(static_cast<uint32_t>(data.size() / 4));
    offsets.push_back(GameRomBuilder::table_end);
    rom.section(d::misc_offsets_section, words(offsets)).section(d::misc_data_section, std::move(data));
}

// The levels: 0 a hub, 1 the race track, 2 to 38 unused race levels, 39 the menus'
// scene.
constexpr int8_t track_level = 1;
constexpr int32_t staff_ghost_asset = 28;

// The racers' boost styles (one record per boost slot, drawn with sprite 0 and 2D
// texture 0) and their shield placements (ten per vehicle kind, at scale 1). The game
// keeps pointers to what it loads for each boost slot in these records, so an empty
// asset would have it write them over the assets that follow.
void racer_effect_assets(std::map<int32_t, Bytes>& m) {
    namespace bs = rec::boost_style;
    namespace sr = rec::shield_record;
    Bytes boost(bs::size * d::boost_slots, 0);
    Bytes shields(sr::size * sr::per_vehicle * 3, 0);
    for (size_t at = sr::scale; at < shields.size(); at += sr::size) {
        shields[at] = 0x3F; // 1.0f, big-endian
        shields[at + 1] = 0x80;
    }
    m[d::boost_asset] = boost;
    m[d::shield_asset] = shields;
}

// The record times a fresh save starts from (misc asset 23): for every level and each of
// the three vehicles the course time and its holder's name, then the best lap and its
// holder's, u16 each. The game copies a whole entry of every level, and keeps a record
// only when the stored time is 0 (none) or slower than the new one, so the times here
// are slow ones that a finished time trial on the track beats: three minutes for the
// course, one for a lap (60 Hz frames). The holders' names are packed name 0.
constexpr uint16_t default_course_time = 3 * 60 * 60;
constexpr uint16_t default_best_lap = 60 * 60;
Bytes default_time_records() {
    namespace dr = rec::default_time_record;
    constexpr uint32_t levels = boot_menu_level + 1;
    Bytes table(dr::level_size * levels, 0);
    const auto put = [&](size_t at, uint16_t value) {
        table[at] = static_cast<uint8_t>(value >> 8);
        table[at + 1] = static_cast<uint8_t>(value);
    };
    for (uint32_t level = 0; level < levels; ++level) {
        for (uint32_t vehicle = 0; vehicle < 3; ++vehicle) {
            const size_t at = dr::level_size * level + dr::vehicle_size * vehicle;
            put(at + dr::d0, default_course_time);
            put(at + dr::d2, default_best_lap);
        }
    }
    return table;
}

std::map<int32_t, Bytes> misc_assets_of_the_front_end() {
    std::map<int32_t, Bytes> m;
    m[f::default_time_records_asset] = default_time_records();
    // The track select's grid: world 0's first track, every other cell empty.
    Bytes grid(30, 0xFF);
    grid[0] = static_cast<uint8_t>(track_level);
    m[26] = grid;
    // Each world's hub: level 0.
    m[f::world_hub_asset] = Bytes(8, 0);
    // The title's scene list: the menus' scene, timed, then the end.
    m[66] = Bytes{boot_menu_level, 0xFE, 0, 0xFF, 0, 0};
    // The HUD's colour cycle: white to yellow and back, half a second each.
    Bytes cycle = words({2, 0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 30, 0xFFFF00FF, 30});
    m[d::hud::hud_colour_cycle_asset] = cycle;
    // The levels with a staff ghost to beat in time trials, ended by 0xFF: the track.
    m[staff_ghost_asset] = Bytes{static_cast<uint8_t>(track_level), 0xFF};
    racer_effect_assets(m);
    racer_drawing_assets(m);
    car_handling_assets(m);
    return m;
}

// The race plays no music, so that what the audio output receives during it is the
// cars' engines. The race is two laps long (with none, every racer counts as finished
// on the first frame and drives no more).
constexpr uint8_t race_music = 0;
constexpr uint8_t race_laps = 2;
LevelHeaderBuilder race_level() {
    return level(0, 0, 1, 1).u8(lh::music, race_music).u16(lh::music_channels, 0xFFFF).u8(lh::laps, race_laps);
}

// The computer racers' table, the one every level and mode uses: their speeds (the
// leader's a little above the last one's) and the chances of their decisions, from the
// last computer racer's to the leader's, with the steps they gain as they learn from
// the player.
Bytes ai_table() {
    AiTableBuilder table;
    table.speed_last = 1.0f;
    table.speed_first = 2.0f;
    table.liftoff = {10, 30, 5, 5};
    table.upgrade = {20, 60, 5, 5};
    table.fire = {20, 50, 5, 5};
    table.boost = {10, 40, 5, 5};
    return table.build();
}

// The race HUD's assets: every element draws the HUD's plate sprite (ten frames, for
// the elements that show a number), but the map's markers, which draw the badge
// (computer racers' dots, asset 14, and the player's arrow, 27), and the time trial's
// stopwatch (20) and hand (34), objects that draw the wedge.
constexpr uint16_t hud_asset_entries = 48;
constexpr uint16_t stopwatch_asset = 20, stopwatch_hand_asset = 34;
Bytes hud_assets() {
    namespace hud = game::data::hud;
    std::vector<uint16_t> entries(hud_asset_entries, static_cast<uint16_t>(hud::hud_kind_sprite | hud_sprite_id()));
    entries[14] = entries[27] = static_cast<uint16_t>(hud::hud_kind_sprite | badge_sprite_id());
    entries[stopwatch_asset] = static_cast<uint16_t>(hud::hud_kind_object | stopwatch_type);
    entries[stopwatch_hand_asset] = static_cast<uint16_t>(hud::hud_kind_object | stopwatch_hand_type);
    entries.push_back(0xFFFF); // the end mark
    Bytes table;
    for (const uint16_t e : entries) {
        table.push_back(static_cast<uint8_t>(e >> 8));
        table.push_back(static_cast<uint8_t>(e));
    }
    return table;
}

void asset_area(GameRomBuilder& rom) {
    std::vector<LevelHeaderBuilder> levels = {level(0, 5, 0, 0), race_level()};
    while (levels.size() < boot_menu_level) {
        levels.push_back(level(1, 1, 1, 1));
    }
    levels.push_back(level(0, 7, 0, 0));
    level_table_sections(rom, levels, {{"hub", "Hub", "HUB", "Nabe"}});
    const Bytes ai = ai_table();
    rom.section(f::ai_tables_section, ai)
        .section(f::ai_offsets_section, words({0, static_cast<uint32_t>(ai.size()), 0xFFFFFFFF}))
        .section(d::hud::hud_asset_section, hud_assets())
        .section(d::weather::asset_section, words({0xFFFFFFFF}))
        .section(d::particles::sprite_ids_section, sprite_id_section({}));
    add_object_sections(rom, object_rom());
    add_model_sections(rom, object_models());
    rom.section(d::font_section, font_table());
    add_text_sections(rom, {});
    menu_texts(rom);
    std::vector<std::pair<uint32_t, Bytes>> particles;
    particle_sections(particles, {ParticleTableBuilder().build()}, {ParticleBehaviourBuilder().build()});
    for (auto& [id, bytes] : particles) {
        rom.section(id, std::move(bytes));
    }
    misc_sections(rom, misc_assets_of_the_front_end());
    // Menu asset 0 is the logo, a 2D texture (kind code 0xC000); 1 and 2 are the digit
    // and badge sprites (0x8000).
    rom.section(game::data::menus::menu_asset_section,
                menu_asset_codes({uint16_t(0xC000 | title_logo_id()), uint16_t(0x8000 | digit_sprite_id()),
                                  uint16_t(0x8000 | badge_sprite_id())}));
    const audio::AudioSections audio = audio_sections();
    rom.section(rec::audio_table::table_section, audio.table()).section(rec::audio_table::data_section, audio.data());
}

// The track select's tables of image lists, backdrops and easing: the arrows show the
// lists the menu fills with its arrow textures, every other image list is empty, no
// world has a backdrop or a backdrop band, and the grid eases a quarter of the way to
// its target each frame.
void track_select_tables(uint8_t* rdram) {
    namespace m = game::data::menus;
    RomData data(rdram);
    for (uint32_t k = 0; k < 4; ++k) {
        data.u32(m::trackmenu_arrow_lists + 4 * k, m::arrow_images + 16 * k);
        data.u32(m::trackmenu_badges + 4 * k, empty_images);
    }
    for (uint32_t k = 0; k < 3 * 3; ++k) {
        data.u32(m::trackmenu_vehicle_images + 4 * k, empty_images);
    }
    for (uint32_t k = 0; k < 2 * 3; ++k) {
        data.u32(m::trackmenu_tt_images + 4 * k, empty_images);
    }
    for (uint32_t w = 0; w < 5; ++w) {
        data.u16(m::world_backdrop_table + 6 * w, 0xFFFF).u16(m::world_backdrop_table + 6 * w + 2, 0xFFFF);
    }
    constexpr uint8_t band_end = 42;
    data.u8(m::trackmenu_band_table, band_end);
    data.f64(m::trackmenu_ease_first, 0.25).f64(m::trackmenu_ease_rest, 0.25).f64(m::trackmenu_pal_frame_factor, 1.0);
}

// Screen rectangles, as the menus draw their logos and images: the game's set-up lists
// for texrect_draw and texrect_draw_scaled (one cycle, no perspective, point sampling,
// the texel times the primitive colour) and its two render-mode tables (blended with
// the framebuffer by the texel's alpha, opaque where the colour's alpha is 255; each
// entry two raw RDP commands, called as a sub-list). The logo list of the boot and
// title screens holds menu asset 0, centred on its position.
void screen_rectangles(uint8_t* rdram) {
    namespace m = game::data::menus;
    constexpr uint32_t pipe_sync = 0xE7000000, end = 0xB8000000;
    constexpr uint32_t cycle = 0xBA001402, perspective = 0xBA001301, filter = 0xBA000C02, lut = 0xBA000E02;
    constexpr uint32_t render_mode = 0xB900031D;
    constexpr uint32_t blended = 0x00504240, opaque = 0x0F0A4000;
    // (a - b) x c + d in both cycles: colour a TEXEL0, b 0, c PRIMITIVE, d 0; alpha the same.
    constexpr uint32_t combine0 = 0xFC000000u | 1u << 20 | 3u << 15 | 1u << 12 | 3u << 9 | 1u << 5 | 3u;
    constexpr uint32_t combine1 =
        15u << 28 | 15u << 24 | 1u << 21 | 3u << 18 | 7u << 15 | 7u << 12 | 7u << 9 | 7u << 6 | 7u << 3 | 7u;
    RomData(rdram)
        .words(d::texrect_list, {pipe_sync, 0, cycle, 0, perspective, 0, filter, 0, lut, 0, combine0, combine1,
                                 render_mode, blended, end, 0})
        .words(d::texrect_scaled_list,
               {pipe_sync, 0, cycle, 0, perspective, 0, filter, 0, lut, 0, combine0, combine1, end, 0});
    for (uint32_t entry = 0; entry < 4; ++entry) {
        RomData(rdram)
            .words(d::rm_texrect_opaque + 16 * entry, {screen_other_modes, opaque, pipe_sync, 0})
            .words(d::rm_texrect_translucent + 16 * entry, {screen_other_modes, blended, pipe_sync, 0});
    }
    RomData(rdram).u16(m::boot_assets, 0).u16(m::boot_assets + 2, 0xFFFF);
    RomData(rdram).u16(m::boot_logo_images + 4, -logo_width / 2).u16(m::boot_logo_images + 6, -logo_height / 2);
}

// The file select's three file boxes side by side with what a box shows (the name at
// its top, the adventure emblem, the empty-file label, the progress digits and the
// icon beside them), the assets and images it loads (the digit and badge sprites as
// menu images 0, 10, 11 and 12) and its short confirmation texts.
void file_select_data(uint8_t* rdram) {
    namespace rm = game::data::race_menus;
    RomData data(rdram);
    for (uint32_t file = 0; file < 3; ++file) {
        const uint32_t box = rm::fileselect_boxes + 16 * file;
        data.u16(box, static_cast<uint16_t>(20 + 100 * file)).u16(box + 2, 50).u16(box + 4, 80).u16(box + 6, 100);
        data.u16(box + 8, 4).u16(box + 10, 4);
    }
    // (x, y) pairs: name, emblem, empty label, digits' centre, icon.
    const uint16_t layout[] = {40, 12, 40, 38, 40, 56, 48, 72, 22, 72};
    for (uint32_t k = 0; k < 10; ++k) {
        data.u16(rm::fileselect_layout + 2 * k, layout[k]);
    }
    data.u16(rm::fileselect_asset_group, static_cast<uint16_t>(digit_asset))
        .u16(rm::fileselect_asset_group + 2, static_cast<uint16_t>(badge_asset))
        .u16(rm::fileselect_asset_group + 4, 0xFFFF);
    const uint16_t images[] = {0, 10, 11, 12, 0xFFFF};
    for (uint32_t k = 0; k < 5; ++k) {
        data.u16(rm::fileselect_image_group + 2 * k, images[k]);
    }
    write_menu_image_default(rdram, 0, {.asset = digit_asset});
    for (const uint32_t n : {10u, 11u, 12u}) {
        write_menu_image_default(rdram, n, {.asset = badge_asset});
    }
    for (const uint32_t text : {rm::fileselect_copy_confirm_text, rm::fileselect_erase_confirm_text}) {
        data.u8(text, 'O').u8(text + 1, 'K').u8(text + 2, '?').u8(text + 3, 0);
    }
}

// Text drawing: the set-up list of every string (one cycle, no perspective, point
// sampling; the colour is the texel's times the text colour, the alpha the texel's
// times the opacity) and the two-command lists of the render modes of the glyphs
// (blended by the texel's alpha) and of the text background (opaque).
void text_drawing(uint8_t* rdram) {
    constexpr uint32_t pipe_sync = 0xE7000000, end = 0xB8000000;
    constexpr uint32_t cycle = 0xBA001402, perspective = 0xBA001301, filter = 0xBA000C02, lut = 0xBA000E02;
    constexpr uint32_t blended = 0x00504240, opaque = 0x0F0A4000;
    // (a - b) x c + d in both cycles: colour a TEXEL0, b 0, c ENVIRONMENT, d 0; alpha
    // a TEXEL0, b 0, c PRIMITIVE, d 0.
    constexpr uint32_t texel = 1, env = 5, prim = 3, zero_b = 15, zero = 7;
    constexpr uint32_t combine0 = 0xFC000000u | texel << 20 | env << 15 | texel << 12 | prim << 9 | texel << 5 | env;
    constexpr uint32_t combine1 = zero_b << 28 | zero_b << 24 | texel << 21 | prim << 18 | zero << 15 | zero << 12 |
                                  zero << 9 | zero << 6 | zero << 3 | zero;
    RomData(rdram)
        .words(d::text_setup_list,
               {pipe_sync, 0, cycle, 0, perspective, 0, filter, 0, lut, 0, combine0, combine1, end, 0})
        .words(d::rm_glyphs, {screen_other_modes, blended, pipe_sync, 0})
        .words(d::rm_text_fill, {screen_other_modes, opaque, pipe_sync, 0});
}

// The menus' panels: the set-up list called before buttons and frames (empty) and the
// three two-command mode lists called as sub-lists, raw RDP commands: buttons in their
// vertex colour, textured buttons in the texel times it (both blended by its alpha),
// and frames of fill rectangles in the primitive colour.
void menu_panels(uint8_t* rdram) {
    namespace m = game::data::menus;
    constexpr uint32_t texel = 1, prim = 3, shade = 4, zero = 7;
    // (a - b) x c + d in both cycles, a and b 15 for zero, c 31 for zero.
    const auto combine = [](uint32_t a, uint32_t c, uint32_t d, uint32_t alpha_a, uint32_t alpha_c,
                            uint32_t alpha_d) {
        return std::array<uint32_t, 2>{
            0xFC000000u | a << 20 | c << 15 | alpha_a << 12 | alpha_c << 9 | a << 5 | c,
            15u << 28 | 15u << 24 | alpha_a << 21 | alpha_c << 18 | d << 15 | zero << 12 | alpha_d << 9 | d << 6 |
                zero << 3 | alpha_d};
    };
    constexpr uint32_t blended = 0x00504240;
    const auto untextured = combine(15, 31, shade, zero, zero, shade);
    const auto textured = combine(texel, shade, zero, texel, shade, zero);
    const auto fill = combine(15, 31, prim, zero, zero, prim);
    RomData(rdram)
        .words(m::button_setup_list, {end_display_list, 0})
        .words(m::button_modes_untextured, {untextured[0], untextured[1], screen_other_modes, blended})
        .words(m::button_modes_textured, {textured[0], textured[1], screen_other_modes, blended})
        .words(m::button_modes_fill, {fill[0], fill[1], screen_other_modes, blended});
}

// The render-mode lists of materials: every entry of each table one combine and one
// other-mode command (both raw RDP commands, which the game calls as two-command
// sub-lists). Textured materials show the texel times the vertex colour, untextured
// ones the vertex colour; the alpha is the texel's (or 1) times the primitive alpha, in
// which the game fades objects. An entry's index bits say whether it tests depth and
// whether it blends; each table numbers them its own way. One cycle, so the fog is not
// blended in.
struct RenderModeBits {
    uint32_t depth, blend; // index bits; 0 for always
};
void render_mode_tables(uint8_t* rdram) {
    // The combiner, (a - b) x c + d in both cycles. Colour inputs: a and b 15 for
    // zero, c 31 for zero, d 7 for zero; alpha inputs 7 for zero, 6 for one.
    // Sprites take their colour from the primitive colour, which tints them (the
    // minimap's colour, a rain splash's blue); surfaces from their vertices' shade.
    constexpr uint32_t texel = 1, prim = 3, shade = 4, zero = 7, one = 6;
    enum Kind { untextured, textured_surface, textured_sprite };
    const auto combine = [](Kind kind) {
        const bool textured = kind != untextured;
        const uint32_t a = textured ? texel : 15, c = kind == textured_sprite ? prim : textured ? shade : 31,
                       d = textured ? zero : shade;
        const uint32_t alpha = textured ? texel : one;
        return std::array<uint32_t, 2>{0xFC000000u | a << 20 | c << 15 | alpha << 12 | prim << 9 | a << 5 | c,
                                       15u << 28 | 15u << 24 | alpha << 21 | prim << 18 | d << 15 | zero << 12 |
                                           zero << 9 | d << 6 | zero << 3 | zero};
    };
    // Perspective-correct bilinear texturing in one cycle; the render modes: an opaque
    // surface (compared and written to depth when tested) or a blended one (compared
    // only).
    constexpr uint32_t other_high = 0xEF000000u | 0x80000u | 0x2000u | 0xC00u;
    constexpr uint32_t opaque_depth = 0x0F0A2230u, opaque = 0x0F0A4000u;
    constexpr uint32_t blended_depth = 0x00504A50u, blended = 0x00504240u;
    const auto table = [&](uint32_t address, uint32_t entries, Kind kind, RenderModeBits bits) {
        for (uint32_t i = 0; i < entries; ++i) {
            const bool depth = bits.depth == 0 || (i & bits.depth) != 0;
            const bool blend = bits.blend != 0 && (i & bits.blend) != 0;
            const uint32_t low = blend ? (depth ? blended_depth : blended) : (depth ? opaque_depth : opaque);
            const auto words = combine(kind);
            RomData(rdram).words(address + 16 * i, {words[0], words[1], other_high, low});
        }
    };
    table(d::rm_textured_no_fog, 8, textured_surface, {0x2, 0});
    table(d::rm_sprite_0x200, 2, textured_sprite, {0, 0x1});
    table(d::rm_sprite, 8, textured_sprite, {0x2, 0x4});
    table(d::rm_textured_fog, 64, textured_surface, {0x2, 0x4});
    table(d::rm_textured_0x10, 16, textured_surface, {0x2, 0x4});
    table(d::rm_textured_0x800, 16, textured_surface, {0, 0x2});
    table(d::rm_untextured_no_fog, 4, untextured, {0x2, 0});
    table(d::rm_untextured_fog, 16, untextured, {0x2, 0x4});
    table(d::rm_lit_0x800, 8, textured_surface, {0, 0x2});
    table(d::rm_lit, 16, textured_surface, {0x2, 0x4});
}

// The three planes the level's segments are kept inside, each given by three points in
// the camera's space (it looks along -z): the left and the right side of a view 2 units
// wide for every unit ahead (wider than any field of view the game sets, so nothing
// seen is dropped), and a plane a little behind the camera facing forward. The points
// of each plane turn its normal inwards.
void view_clip_points(uint8_t* rdram) {
    constexpr float side = 2.0f, behind = 16.0f;
    const float points[3][9] = {
        {0, 0, 0, -side, 0, -1, 0, 1, 0}, {0, 0, 0, side, 0, -1, 0, -1, 0}, {0, 0, behind, 0, 1, behind, 1, 0, behind}};
    for (uint32_t k = 0; k < 3; ++k) {
        for (uint32_t i = 0; i < 9; ++i) {
            recomp::write_f32(rdram, d::clip_plane_points + 36 * k + 4 * i, points[k][i]);
        }
    }
}

// The 2D pass's projection. Its viewport spans W / 2 pixels either side of the screen's
// centre on both axes, so a w of 160 makes one unit one pixel of the 320-wide screen, y
// up: the HUD and menu elements are placed in pixels from the centre. A sprite's frame
// quad is loaded relative to its anchor vertex's clip position and keeps that w, so its
// corners are in pixels too; with a w of 0 nothing drawn in the 2D pass would show.
// Element [1][1] is the height the screen transitions change and set back to 1.
void orthographic_projection(uint8_t* rdram) {
    constexpr float half_width = 160.0f;
    const float rows[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, half_width}};
    for (uint32_t r = 0; r < 4; ++r) {
        for (uint32_t c = 0; c < 4; ++c) {
            RomData(rdram).f32(d::ortho_matrix + 16 * r + 4 * c, rows[r][c]);
        }
    }
}

// The video modes in the game's data: the console's mode table (the scheduler starts
// on its entry for the TV type) and the game's own records that framebuffer modes 1 to
// 3 copy. Every entry is one progressive 320 x 240 16-bit mode, so whatever record the
// game applies describes a shown picture of its low-resolution framebuffer.
void video_modes(uint8_t* rdram) {
    namespace vm = zaduzudavov::vi_mode_record;
    const auto mode = [rdram](uint32_t record) {
        RomData(rdram)
            .u8(record + vm::type, 2)
            .words(record + vm::control, {0x311E, 320, 0x03E52239, 0x20D, 0xC15, 0x0C150C15, 0x006C02EC, 0x200, 0})
            .words(record + vm::field0, {0x280, 0x400, 0x002501FF, 0x000E0204, 2})
            .words(record + vm::field0 + 20, {0x280, 0x400, 0x002501FF, 0x000E0204, 2});
    };
    namespace vi = game::records::vi_mode;
    constexpr uint32_t tv_groups[] = {0, 14, 28}; // NTSC, PAL, MPAL entries of the mode table
    for (uint32_t tv = 0; tv < 3; ++tv) {
        mode(d::vi_mode_table + vi::size * tv_groups[tv]);
        mode(d::vi_game_modes + vi::size * tv);
        mode(d::vi_game_modes_hires + vi::size * tv);
    }
}

// The music's switch and the constants that turn beats per minute into microseconds
// per beat for the music and the jingle player, as the game's data holds them: without
// them the game never starts a sequence, or starts it with no time per beat.
void music_data(uint8_t* rdram) {
    constexpr float microseconds_per_minute = 60'000'000.0f;
    recomp::write_u8(rdram, d::music_enabled, 1);
    recomp::write_f32(rdram, d::music_tempo_scale, microseconds_per_minute);
    recomp::write_f32(rdram, d::jingle_tempo_scale, microseconds_per_minute);
}

// The engine sounds' switch and the constants of the engine models and their mixing:
// pitches in hundredths, and the distances within which a player hears their own car
// from outside it and the computer racers' cars (their squares the ranges over which
// the sound fades out), the loudness of a computer racer as its volume.
void engine_sound_data(uint8_t* rdram) {
    namespace es = game::data::engine_sound;
    RomData(rdram)
        .u8(es::enabled, 1)
        .f32(es::pitch_scale, 100.0f)
        .f32(es::car_pitch_scale, 100.0f)
        .f32(es::player_hear_distance, 1500.0f)
        .f32(es::player_range_sq, 1500.0f * 1500.0f)
        .f32(es::slot_hear_distance, 1500.0f)
        .f32(es::slot_range_sq, 1500.0f * 1500.0f)
        .f64(es::slot_loudness_scale, 1.0);
}

// The race HUD's data: the element templates, the option byte of every screen layout
// (byte 4 keeps the two-player choice), set to 1 so that the race shows its minimap,
// and each character's marker colour on the map (entry 8 also the staff ghost's).
void hud_data(uint8_t* rdram) {
    namespace hud = game::data::hud;
    namespace he = game::records::hud_element;
    // The element templates: every element draws the HUD's first asset (the plate) at
    // scale 1, the 59 of them in rows of 15 across the top of the screen, so that each
    // one the race shows appears in its own place; but the time trial's stopwatch
    // (element 26) and hand (34), which draw the objects the time trial spawns for them.
    constexpr uint32_t elements = 59;
    constexpr uint32_t stopwatch_element = 26, stopwatch_hand_element = 34;
    for (uint32_t n = 0; n < elements; ++n) {
        const uint32_t e = hud::hud_element_templates + he::size * n;
        const uint16_t asset = n == stopwatch_element        ? stopwatch_asset
                               : n == stopwatch_hand_element ? stopwatch_hand_asset
                                                             : 0;
        RomData(rdram)
            .u16(e + he::asset, asset)
            .f32(e + he::scale, 1.0f)
            .f32(e + he::x, static_cast<float>(-140 + 20 * static_cast<int32_t>(n % 15)))
            .f32(e + he::y, static_cast<float>(90 - 20 * static_cast<int32_t>(n / 15)));
    }
    for (uint32_t layout = 0; layout < 5; ++layout) {
        RomData(rdram).u8(hud::hud_setting_table + layout, 1);
    }
    constexpr uint8_t colours[10][3] = {{255, 255, 0}, {0, 255, 255}, {255, 128, 0}, {0, 128, 255}, {255, 0, 0},
                                        {0, 255, 0},   {128, 0, 255}, {255, 255, 255}, {64, 64, 64}, {0, 0, 255}};
    for (uint32_t c = 0; c < 10; ++c) {
        for (uint32_t k = 0; k < 3; ++k) {
            RomData(rdram).u8(hud::hud_racer_colours + 3 * c + k, colours[c][k]);
        }
    }
}

// The screen transitions the menus and the race start run: a menu fades out to black in
// 20 frames and stays black for 10 more (its next menu has then faded in over it), a
// menu fades in from black in 20 frames, and a race level fades in in 30. Left empty:
// the boot screen's fade-out (it waits for its fade-out to end before the logos come, so
// the run would only be slower), the logos' and the title's scene fades, and the level
// changes' and the adventure finish's fades, which this cartridge's run never reaches.
void transitions(uint8_t* rdram) {
    namespace m = game::data::menus;
    constexpr uint8_t fade = 0, opening = 0x80;
    const auto descriptor = [rdram](uint32_t at, uint8_t kind, uint16_t frames, uint16_t hold) {
        RomData(rdram).u8(at, kind).u8(at + 1, 0).u8(at + 2, 0).u8(at + 3, 0).u16(at + 4, frames).u16(at + 6, hold);
    };
    descriptor(m::menu_transition_out, fade, 20, 10);
    descriptor(m::menu_transition_in, fade | opening, 20, 0);
    descriptor(d::opening_transition, fade | opening, 30, 0);
    descriptor(d::first_opening_transition, fade | opening, 30, 0);
}

// The initialised data: written into a scratch console memory at the game's
// addresses, then copied into the code section of the image.
void initialised_data(uint8_t* rdram) {
    RomData(rdram)
        .words(d::fb_resolutions + 8, {320, 240})
        .words(d::sc_default_reply, {0, 0x55})
        .f32(d::sc_count_rate, 46875000.0f)
        .words(f::dl_command_counts, {600, 800, 1000, 1200})
        .words(f::vtx_counts, {300, 400, 500, 600})
        .words(f::mtx_counts, {50, 60, 70, 80})
        .words(f::tri_counts, {200, 300, 400, 500});
    // The game's fixed display lists, each an empty list the frame calls into (the
    // debug text's render state among them: the debug text calls it every frame).
    for (const uint32_t list : {d::gfx_rsp_setup_list, d::gfx_rdp_setup_list, d::xlu_list, d::xlu_list_late,
                                d::bg_texture_list, d::bg_chequer_list, d::texrect_list, d::texrect_scaled_list,
                                d::transition_fill_list, d::transition_shape_list, d::debug_text_render_state}) {
        RomData(rdram).words(list, {end_display_list, 0});
    }
    // The menus' asset and image groups: lists of menu asset numbers ended by -1. This
    // cartridge's menus load no assets; the character select reaches its lists through
    // two words.
    {
        namespace m = game::data::menus;
        namespace rm = game::data::race_menus;
        RomData(rdram).u16(empty_group, 0xFFFF).words(m::charselect_asset_group, {empty_group, empty_group});
        // The prompt once every player has picked.
        RomData(rdram).bytes(m::charselect_ready_text, {'O', 'K', '?', 0});
        for (const uint32_t group :
             {m::boot_assets, m::audio_options_assets, m::save_menu_assets, m::save_menu_image_group,
              m::trackmenu_grid_group, m::trackmenu_setup_group, m::trackmenu_setup_images_group,
              rm::postrace_asset_group, rm::postrace_image_group, m::adventuretrack_group, m::rankings_asset_group,
              m::rankings_image_group, m::cinematic_asset_group, m::credits_asset_group, m::credits_image_group,
              m::tt_status_assets, m::ghost_asset_group, m::ghost_image_group}) {
            RomData(rdram).u16(group, 0xFFFF);
        }
    }
    track_select_tables(rdram);
    // The characters' gravity (their table's value times this factor): a car placed
    // above the track falls onto it and drives from there.
    RomData(rdram).f64(acceleration_curve_factor, 1.0).f64(gravity_factor, 1.0);
    // The computer racers' speeds from their AI table, sqrt((a x v + b) / c) for the
    // first and the last racer (a 1, b 0, c 1), their target value the square of that
    // (p 1, q 0, r 1), and the speed along the course of a racer moved without its full
    // update, sqrt(30 v + 20): 7 to 9 units a tick for the table's values.
    for (const uint32_t first : {ai_speed_first, ai_speed_last}) {
        RomData(rdram).f64(first, 1.0).f64(first + 8, 0.0).f64(first + 16, 1.0);
    }
    RomData(rdram).f64(ai_far_speed, 30.0).f64(ai_far_speed + 8, 20.0).f64(ai_far_speed + 16, 1.0);
    RomData(rdram).f64(ai_target_first, 1.0).f64(ai_target_first + 8, 0.0);
    // The course following of a racer moved without its full update: the first step
    // along the spline and its growth while the point stands, the boost's speed factor
    // and the height above the level it may reach.
    RomData(rdram)
        .f32(ai_far_first_step, 0.01f)
        .f64(ai_far_step_growth, 0.01)
        .f64(ai_far_boost, 1.2)
        .f64(ai_far_step_limit, 20.0)
        .f32(ai_far_above_level, 100.0f);
    // The course progress: a computer racer off its segment by more than half a segment
    // either way is reported so, and a racer half a segment behind its last gate goes
    // back a gate.
    RomData(rdram)
        .f64(game::data::ai_fraction_low, -0.5)
        .f64(game::data::ai_fraction_high, 1.5)
        .f64(step_back_threshold, -0.5);
    // Divisors of the race's arithmetic: the computer racers' banana count and the far
    // movement's slow-down in turns, the course arrow's and the placings' scales.
    RomData(rdram)
        .f64(ai_bananas_divisor, 1.0)
        .f64(ai_far_turn_divisor, 1.0)
        .f32(arrow_scale_divisor, 1.0f)
        .f32(place_scale_divisor, 1.0f);
    // The margins around the level model's bounds inside which objects may move: with
    // none, a car standing on the flat race level is already above its greatest height
    // and every move of it is refused.
    RomData(rdram)
        .f64(game::data::bounds_margin_xz, 500.0)
        .f64(game::data::bounds_margin_up, 1000.0)
        .f64(game::data::bounds_margin_down, 500.0);
    // The random generator's first state: from 0 it would give 0 for ever, and every
    // draw its range's least value (a computer racer's voice drawn again until it differs
    // from the last one would be drawn for ever).
    RomData(rdram).u32(d::rng_seed, 0x2545F491);
    video_modes(rdram);
    screen_rectangles(rdram);
    file_select_data(rdram);
    text_drawing(rdram);
    menu_panels(rdram);
    view_clip_points(rdram);
    orthographic_projection(rdram);
    render_mode_tables(rdram);
    racer_drawing_constants(rdram);
    write_collision_thresholds(rdram, {});
    racer_types.write(rdram);
    game_test::write_trig_tables(rdram);
    game_test::write_sdk_float_constants(rdram);
    deflate_support::install_tables(rdram);
    audio::write_audio_game_data(rdram);
    audio::MicrocodeImage image;
    image.game_like_constants();
    recomp::copy_to_rdram(rdram, d::audio_ucode_data, image.bytes.data(), image.bytes.size());
    recomp::write_u32(rdram, d::sound_player, sound_player_record);
    recomp::write_s32(rdram, d::sound_global_volume, 256);
    recomp::write_f32(rdram, d::music_fade_factor, 1.0f);
    recomp::write_s32(rdram, d::music_volume_setting, 256);
    recomp::write_s32(rdram, d::music_level, 256);
    music_data(rdram);
    engine_sound_data(rdram);
    hud_data(rdram);
    transitions(rdram);
}

} // namespace

namespace {

// Placeholder microcode: recognisable words filling each segment, different for each
// of the game's microcode variants.
void place_microcode(uint8_t* rdram, uint32_t text, uint32_t text_size, uint32_t data, uint32_t data_size,
                     uint32_t seed) {
    for (uint32_t i = 0; i < text_size; i += 4) {
        recomp::write_u32(rdram, text + i, 0x514D5400u ^ (seed << 16) ^ i); // "QMT"
    }
    for (uint32_t i = 0; i < data_size; i += 4) {
        recomp::write_u32(rdram, data + i, 0x514D4400u ^ (seed << 16) ^ i); // "QMD"
    }
}

// The game's code is written by hand, so the cartridge holds none, except where a mod
// may hook a function: the hook recompiles the function from the cartridge's MIPS
// code. rsp_init (list) appends the game's RSP set-up list to the display list whose
// cursor is at `list`, exactly as the hand-written function does.
void place_game_code(uint8_t* rdram) {
    using namespace mips;
    const uint32_t setup = game::data::gfx_rsp_setup_list;
    const uint32_t rsp_init_code[] = {
        lw(t0, 0, a0),                 // the list's cursor
        lui(t1, 0x0600),               // gsSPDisplayList
        addiu(t2, t0, 8),
        sw(t2, 0, a0),
        sw(t1, 0, t0),
        lui(t3, hi(setup)),
        addiu(t3, t3, lo(setup)),
        jr(ra),
        sw(t3, 4, t0),
    };
    uint32_t at = game::vram::rsp_init;
    for (const uint32_t word : rsp_init_code) {
        recomp::write_u32(rdram, at, word);
        at += 4;
    }
}

uint64_t host_digest(const uint8_t* rdram, uint32_t address, uint32_t size) {
    return XXH3_64bits(rdram + (address & 0x1FFFFFFF), size);
}

} // namespace

std::vector<uint8_t> synthetic_race_level_header() { return race_level().image(); }

std::vector<std::vector<uint8_t>> synthetic_track_textures() {
    std::vector<std::vector<uint8_t>> out;
    const std::vector<Bytes> textures = textures_3d();
    for (const LevelTexturePlan& texture : race_track().textures) {
        out.push_back(textures.at(texture.id));
    }
    return out;
}

uint32_t synthetic_code_rom_offset(uint32_t address) {
    if (address < code_ram || address >= d::game_bss_start) {
        throw std::out_of_range("not an address of the game's code section");
    }
    return code_rom + (address - code_ram);
}

SyntheticCartridge build_synthetic_cartridge() {
    GameRomBuilder assets;
    asset_area(assets);
    RomBuilder rom = assets.build();
    rom.clock_rate(0x0000000F).entry_point(code_ram).internal_name("Quillmoor").game_code("NQMR").version(0);

    Rdram memory;
    initialised_data(memory.get());
    place_game_code(memory.get());
    SyntheticCartridge cartridge;
    constexpr uint32_t text_size = 0x11F0;
    place_microcode(memory.get(), d::gfx_xbus_ucode, text_size, d::gfx_xbus_ucode_data, d::gfx_ucode_data_size, 1);
    place_microcode(memory.get(), d::gfx_fifo_ucode, text_size, d::gfx_fifo_ucode_data, d::gfx_ucode_data_size, 2);
    for (const auto& [label, text, data] :
         {std::tuple{"F3DQMR.xbus (synthetic)", d::gfx_xbus_ucode, d::gfx_xbus_ucode_data},
          std::tuple{"F3DQMR.fifo (synthetic)", d::gfx_fifo_ucode, d::gfx_fifo_ucode_data}}) {
        cartridge.microcode.push_back({label, text_size, host_digest(memory.get(), text, text_size),
                                       d::gfx_ucode_data_size,
                                       host_digest(memory.get(), data, d::gfx_ucode_data_size)});
    }
    std::vector<uint8_t> code(d::game_bss_start - code_ram);
    for (uint32_t i = 0; i < code.size(); ++i) {
        code[i] = recomp::read_u8(memory.get(), code_ram + i);
    }
    rom.bytes(code_rom, code.data(), code.size());
    // Cartridges come in whole megabytes; the boot copies 1 MiB of code from 0x1000.
    cartridge.image = rom.big_endian();
    const size_t least = std::max(cartridge.image.size(), size_t{code_rom} + cartridge_granule);
    cartridge.image.resize((least + cartridge_granule - 1) / cartridge_granule * cartridge_granule, 0);
    return cartridge;
}

} // namespace test_support
