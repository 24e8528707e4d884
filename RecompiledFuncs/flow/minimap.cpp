// The minimap: its set-up when the track is built, its drawing at the end of the
// general HUD pass (the tinted map image and a marker for every racer, the time-trial
// ghosts and the hub guide), the placing of a world position on the map, and the fade
// requests of other game code.
//
// The level's bounds are level data: with an empty x or z range the map is drawn and
// no marker is placed, rather than dividing by zero. A map sprite that failed to load
// (address 0) draws no image.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

#include "hud_internal.h"

using namespace game::hud;
using recomp::arg;
using recomp::call;
using recomp::params;
using recomp::read_f32;
using recomp::read_f64;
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

namespace lm = game::records::level_model;
namespace ob = game::records::object;
namespace rd = game::records::racer_data;
namespace ot = game::records::obj_transform;

namespace {

// One HUD element serves for all the markers: it is positioned, coloured and drawn, then reused,
// so whatever one marker sets stays until another overwrites it.
constexpr uint32_t marker = 15;
constexpr int16_t dot_asset = 14, arrow_asset = 27;
constexpr int32_t image_opacity_limit = 160;
constexpr int32_t hub_with_guide = 5;
constexpr int32_t guide_vehicle = 10;
constexpr uint32_t magenta = 0xFF00FF00;
constexpr uint32_t ghost_grey = 0x3C3C3C00;
constexpr uint32_t transform_frame = 0x18; // s16 after the ObjTransform

// The level's world bounds b0, b1 (x) and c0, c1 (z).
struct Bounds {
    int32_t b0, b1, c0, c1;
    bool usable() const { return b1 != b0 && c1 != c0; }
};
Bounds bounds_of(const uint8_t* rdram, uint32_t level) {
    return {read_s16(rdram, level + lm::bounds), read_s16(rdram, level + lm::bounds + 2),
            read_s16(rdram, level + lm::bounds + 8), read_s16(rdram, level + lm::bounds + 10)};
}

bool mirrored(uint8_t* rdram, recomp_context* ctx) {
    return (call<uint32_t>(get_filtered_cheats, rdram, ctx) & mirror_cheat) != 0;
}

// Packs three colour bytes and an alpha into one word: bytes 0x10, 0x20, 0x30 with alpha 0x80 give
// 0x10203080. The mask keeps a larger alpha out of the blue byte.
uint32_t colour_of(const uint8_t* rdram, uint32_t entry, uint32_t alpha) {
    return static_cast<uint32_t>(read_u8(rdram, entry)) << 24 | static_cast<uint32_t>(read_u8(rdram, entry + 1)) << 16 |
           static_cast<uint32_t>(read_u8(rdram, entry + 2)) << 8 | (alpha & 0xFF);
}

// A ghost's alpha: its opacity times the map opacity over 128.
uint32_t ghost_alpha(const uint8_t* rdram, uint32_t ghost, int32_t m) {
    // 0.0078125 is 1/128, so a ghost at 96 with the map at 255 gives 191.25, cut to 191. Ghost
    // opacities up to 128 keep the result within a byte; the mask takes the low eight bits and
    // does not clamp.
    const float product = CVT_S_W(read_u8(rdram, ghost + ob::opacity)) * CVT_S_W(m);
    return static_cast<uint32_t>(do_trunc_w_d(static_cast<double>(product) * 0.0078125)) & 0xFF;
}

struct MapAngle {
    float sine, cosine, aspect;
};

// The result comes back through the shared marker element, whose x and y minimap_marker_pos
// writes. It writes nothing without a level model or a usable range; draw_minimap rules out both
// before calling here.
void place_marker(uint8_t* rdram, recomp_context* ctx, uint32_t object, const MapAngle& a) {
    call(minimap_marker_pos, rdram, ctx, read_f32(rdram, object + ob::x_position),
         read_f32(rdram, object + ob::z_position), a.sine, a.cosine, a.aspect);
}

// A dot for a ghost or the guide.
void dot(uint8_t* rdram, recomp_context* ctx, uint32_t object, const MapAngle& a, uint32_t colour) {
    set_h(rdram, marker, he::asset, dot_asset);
    place_marker(rdram, ctx, object, a);
    // Rotation and scale are set again because a racer drawn earlier may have left an arrow's
    // heading or a battle scale in the element.
    set_h(rdram, marker, he::rotation_z, 0);
    set_f(rdram, marker, he::scale, 1.0f);
    prim_colour(rdram, colour);
    draw(rdram, ctx, marker);
}

void ghosts(uint8_t* rdram, recomp_context* ctx, const MapAngle& a, int32_t m) {
    // The player's ghost needs a time trial and a ghost reported as valid; the staff ghost is
    // drawn whenever its object address is not 0.
    if (call<int32_t>(is_in_time_trial, rdram, ctx) != 0 &&
        call<int32_t>(timetrial_valid_player_ghost, rdram, ctx) != 0) {
        if (const uint32_t g = call<uint32_t>(timetrial_player_ghost, rdram, ctx); g != 0) {
            dot(rdram, ctx, g, a, ghost_grey | ghost_alpha(rdram, g, m));
        }
    }
    if (const uint32_t g = call<uint32_t>(timetrial_ghost_staff, rdram, ctx); g != 0) {
        dot(rdram, ctx, g, a, colour_of(rdram, hud_staff_ghost_colour, ghost_alpha(rdram, g, m)));
    }
}

// Bands 2 and 3 share the high scale. A band outside 0 to 3 returns `kept`, the scale the element
// already has, so the marker takes the size last set there.
float battle_marker_scale(const uint8_t* rdram, int32_t band, float kept) {
    switch (band) {
    case 0:
        return read_f32(rdram, hud_battle_marker_low);
    case 1:
        return 1.0f;
    case 2:
    case 3:
        return read_f32(rdram, hud_battle_marker_high);
    default:
        return kept;
    }
}

void racer_markers(uint8_t* rdram, recomp_context* ctx, const RacerList& racers, const MapAngle& a, int32_t theta,
                   int32_t m) {
    const int32_t type = hud_race_type(rdram);
    const bool pal = is_pal(rdram);
    // Counts down so that the first racers in the list are drawn last and lie on top where markers
    // overlap.
    for (int32_t i = racers.count - 1; i >= 0; --i) {
        const uint32_t object = racers.object(rdram, i);
        const uint32_t data = racer_data_of(rdram, object);
        if (data == 0) {
            continue;
        }
        place_marker(rdram, ctx, object, a);
        if (read_s16(rdram, data + rd::player_index) == -1) {
            set_h(rdram, marker, he::rotation_z, 0);
            set_h(rdram, marker, he::asset, dot_asset);
        } else {
            // Arrows sit one unit off the dot position. place_marker has just rewritten y, so the
            // shift does not add up from racer to racer.
            set_f(rdram, marker, he::y, get_f(rdram, marker, he::y) - 1.0f);
            set_h(rdram, marker, he::asset, arrow_asset);
            // Subtracting theta turns the heading along with the map. The cast wraps the
            // difference to a signed 16-bit angle: 0x1000 - 0x2000 becomes -0x1000.
            int32_t heading = static_cast<int16_t>(read_s16(rdram, object + ot::y_rotation) - theta);
            if (mirrored(rdram, ctx)) {
                // Mirroring reverses the sense of turning: 0x4000 becomes 0xBFFF, a quarter turn
                // the other way to within one unit.
                heading = 0xFFFF - heading;
            }
            set_h(rdram, marker, he::rotation_z, heading);
            opaque(rdram, ctx, 1);
        }
        uint32_t colour = 0;
        if (call<int32_t>(is_dav_challenge, rdram, ctx) != 0 &&
            read_s8(rdram, data + rd::vehicle) == guide_vehicle) {
            colour = magenta | (static_cast<uint32_t>(m) & 0xFF);
        } else {
            // Character colours are three bytes apart, so id 4 reads at offset 12. The id is not
            // range-checked here and has to lie within the table.
            const int32_t character = read_s8(rdram, data + rd::character_id);
            colour =
                colour_of(rdram, hud_racer_colours + 3 * static_cast<uint32_t>(character), static_cast<uint32_t>(m));
        }
        prim_colour(rdram, colour);
        // With the arena bit set, a finished racer's marker is left out; in other race types it
        // stays on the map.
        if ((type & arena_race_bit) == 0 || read_s8(rdram, data + rd::finished) == 0) {
            if (pal) {
                set_f(rdram, marker, he::x, get_f(rdram, marker, he::x) - 4.0f);
            }
            float scale = 1.0f;
            if (type == race_type_battle) {
                scale = battle_marker_scale(rdram, read_s8(rdram, data + rd::elevation_band),
                                            get_f(rdram, marker, he::scale));
            }
            set_f(rdram, marker, he::scale, scale);
            draw(rdram, ctx, marker);
        }
        opaque(rdram, ctx, 0);
    }
}

// The map's anchor for the screen layout.
void anchor(uint8_t* rdram, recomp_context* ctx) {
    const int32_t w = read_s32(rdram, hud_minimap_width), h = read_s32(rdram, hud_minimap_height);
    int32_t x = 135, y = -98;
    switch (layout(rdram)) {
    case 1:
        y = -(h / 2);
        break;
    case 2: {
        const auto level_type_is = [&](int32_t t) {
            return call<int32_t>(level_type, rdram, ctx) == t;
        };
        // For a map 64 wide and 80 high, these three types give x 24 and y -40, and the others x
        // 104 and y -100.
        if (level_type_is(race_type_eggs) || level_type_is(race_type_battle) || level_type_is(race_type_treasure)) {
            x = w / 2 - 8;
            y = -(h / 2);
        } else {
            x = w / 2 + 72;
            y = -60 - h / 2;
        }
        break;
    }
    case 3:
        x = w / 2 - 8;
        y = -(h / 2);
        break;
    default:
        break;
    }
    if (is_pal(rdram)) {
        y = do_trunc_w_d(CVT_D_W(y) * read_f64(rdram, hud_pal_minimap_y));
    }
    // Must be stored before the image and the markers are placed, as both read the map position
    // from these words.
    write_s32(rdram, hud_minimap_x, x);
    write_s32(rdram, hud_minimap_y, y);
}

} // namespace

namespace game::hud {

// Drawing goes through the shared HUD cursors, and the caller's three words are updated only on
// the way out. Without a level model it returns false and leaves those words untouched.
bool draw_minimap(uint8_t* rdram, recomp_context* ctx, uint32_t dl, uint32_t mtx, uint32_t vtx, const RacerList& racers,
                  int32_t opacity) {
    call(rendermode_reset, rdram, ctx, hud_dlist);
    call(mtx_ortho, rdram, ctx, hud_dlist, hud_matrix);
    const uint32_t level = call<uint32_t>(get_current_level_model, rdram, ctx);
    if (level == 0) {
        return false;
    }
    const uint32_t camera = call<uint32_t>(cam_get_active_camera, rdram, ctx);
    sprite_anim_mode(rdram, ctx, 1);
    const uint32_t sprite = read_u32(rdram, level + lm::minimap_sprite);
    anchor(rdram, ctx);
    opaque(rdram, ctx, 0);

    const int32_t w = read_s32(rdram, hud_minimap_width);
    {
        // render_ortho_triangle_image takes its transform by game address, so one is built in a
        // temporary stack frame, which has to outlive that call.
        const recomp::StackFrame frame(ctx, 0x20);
        const uint32_t t = frame.address();
        float x = CVT_S_W(mips::add32(mips::add32(read_s32(rdram, hud_minimap_x), read_s32(rdram, hud_slide_x)),
                                      read_s32(rdram, hud_bounce_x)));
        if (is_pal(rdram)) {
            x -= 4.0f;
        }
        write_s16(rdram, t + ot::z_rotation,
                  static_cast<int16_t>(-read_s16(rdram, camera + game::records::camera::roll)));
        write_s16(rdram, t + ot::x_rotation, 0);
        if (mirrored(rdram, ctx)) {
            // 0x8000 is half a turn about y, which swaps the image's left and right; x is moved by
            // the map's width to go with it.
            write_s16(rdram, t + ot::y_rotation, static_cast<int16_t>(0x8000));
            x -= CVT_S_W(w);
        } else {
            write_s16(rdram, t + ot::y_rotation, 0);
        }
        write_u16(rdram, t + ot::flags, 0);
        write_f32(rdram, t + ot::scale, 1.0f);
        write_f32(rdram, t + ot::x_position, x);
        write_f32(rdram, t + ot::y_position, CVT_S_W(read_s32(rdram, hud_minimap_y)));
        write_f32(rdram, t + ot::z_position, 0.0f);
        write_s16(rdram, t + transform_frame, 0);

        const int32_t m = opacity;
        // The cap applies to the image alone: at opacity 255 the map is drawn at 160 and the racer
        // markers at 255, while at 100 both use 100.
        const uint32_t image = static_cast<uint32_t>(opacity < image_opacity_limit ? opacity : image_opacity_limit);
        if (viewport_count(rdram) == 3) {
            prim_colour(rdram, 0xFFFFFF00u | image);
        } else {
            prim_colour(rdram, colour_of(rdram, hud_minimap_colour, image));
        }
        if (sprite != 0) {
            call(render_ortho_triangle_image, rdram, ctx, hud_dlist, hud_matrix, hud_vertices, t, sprite, 0u);
        }

        const Bounds b = bounds_of(rdram, level);
        if (b.usable()) {
            MapAngle a{};
            // An x range of 2000 over a z range of 1000 gives 2. minimap_marker_pos multiplies by
            // this and divides by the x range, which leaves the z range as the divisor for both
            // axes, so the map keeps its proportions before the level's own scales.
            a.aspect = CVT_S_W(b.b1 - b.b0) / CVT_S_W(b.c1 - b.c0);
            const int32_t r = read_u16(rdram, level + lm::minimap_rotation);
            // Turns degrees into a 16-bit angle: 90 gives 16383, and 270 gives 49151, which the
            // cast makes -16385.
            const int32_t theta = static_cast<int16_t>(mips::mul32(r, 65535) / 360);
            a.cosine = call<float>(coss_f, rdram, ctx, theta);
            a.sine = call<float>(sins_f, rdram, ctx, theta);
            ghosts(rdram, ctx, a, m);
            if (hud_race_type(rdram) == hub_with_guide) {
                if (const uint32_t guide = call<uint32_t>(find_dav_object, rdram, ctx); guide != 0) {
                    dot(rdram, ctx, guide, a, magenta | (static_cast<uint32_t>(m) & 0xFF));
                }
            }
            racer_markers(rdram, ctx, racers, a, theta, m);
        }
    }
    game::gfx::append(rdram, hud_dlist, 0xE7000000u, 0);
    sprite_anim_mode(rdram, ctx, 0);
    opaque(rdram, ctx, 1);
    write_u32(rdram, dl, read_u32(rdram, hud_dlist));
    write_u32(rdram, mtx, read_u32(rdram, hud_matrix));
    write_u32(rdram, vtx, read_u32(rdram, hud_vertices));
    return true;
}

} // namespace game::hud

// (level model)
RECOMP_FUNC void minimap_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("minimap_init", game::vram::minimap_init);
    const uint32_t level = arg<uint32_t>(ctx, 0);
    // Until the last line of this function the field holds a sprite id; after it, the loaded
    // sprite's address, which draw_minimap reads. The function must therefore run once per loaded
    // model, since a second run would take the address for an id.
    const int32_t id = read_s32(rdram, level + lm::minimap_sprite);
    {
        const recomp::StackFrame frame(ctx, 12);
        call(load_sprite_info, rdram, ctx, id, hud_minimap_width, hud_minimap_height, frame.address(), frame.address(4),
             frame.address(8));
    }
    const uint32_t colour = read_u32(rdram, level + lm::minimap_colour);
    // A colour of 0x00112233 is stored as bytes 0x11, 0x22, 0x33, the order colour_of reads; the
    // top byte is dropped.
    write_u8(rdram, hud_minimap_colour, static_cast<uint8_t>(colour >> 16));
    write_u8(rdram, hud_minimap_colour + 1, static_cast<uint8_t>(colour >> 8));
    write_u8(rdram, hud_minimap_colour + 2, static_cast<uint8_t>(colour));
    write_u32(rdram, level + lm::minimap_sprite, call<uint32_t>(tex_load_sprite, rdram, ctx, id, 1));
}

// (f32 world x, f32 world z, sine and cosine of the map rotation, aspect on the stack)
RECOMP_FUNC void minimap_marker_pos(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("minimap_marker_pos", game::vram::minimap_marker_pos);
    const auto [x, z, sine, cosine, aspect] = params<float, float, float, float, float>(rdram, ctx);
    const uint32_t level = call<uint32_t>(get_current_level_model, rdram, ctx);
    if (level == 0) {
        return;
    }
    const Bounds b = bounds_of(rdram, level);
    if (!b.usable()) {
        return; // no map range to place on
    }
    const float sx = read_f32(rdram, level + lm::minimap_scale_x), sz = read_f32(rdram, level + lm::minimap_scale_z);
    // With aspect 2, both scales 1 and a point midway in both ranges, u is 60 and v is -30. At
    // rotation 0 that makes p 60 and q 30.
    const float u = (((aspect * 60.0f) * sx) * (x - CVT_S_W(b.b0))) / CVT_S_W(b.b1 - b.b0);
    const float v = ((sz * -60.0f) * (z - CVT_S_W(b.c0))) / CVT_S_W(b.c1 - b.c0);
    const float p = u * cosine + v * sine;
    const float q = u * sine - v * cosine;
    const float w = CVT_S_W(read_s32(rdram, hud_minimap_width)), h = CVT_S_W(read_s32(rdram, hud_minimap_height));
    const int32_t mx = read_s32(rdram, hud_minimap_x), my = read_s32(rdram, hud_minimap_y);
    float ex = 0.0f, ey = 0.0f;
    // Mirroring negates p, the sideways part, and uses its own offset pair; the vertical formula
    // stays the same.
    if (!mirrored(rdram, ctx)) {
        ex = ((p + CVT_S_W(mx)) + CVT_S_W(read_s16(rdram, level + lm::minimap_offset))) - w;
        ey = (CVT_S_W(mips::add32(my, read_s16(rdram, level + lm::minimap_offset + 2))) - q) + h;
    } else {
        ex = ((CVT_S_W(mx) - p) + CVT_S_W(read_s16(rdram, level + lm::minimap_offset_mirrored))) - w;
        ey = (CVT_S_W(mips::add32(my, read_s16(rdram, level + lm::minimap_offset_mirrored + 2))) - q) + h;
    }
    set_f(rdram, marker, he::x, ex);
    set_f(rdram, marker, he::y, ey);
}

// (fade flags): the HUD moves away until the next per-player pass.
RECOMP_FUNC void minimap_fade(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("minimap_fade", game::vram::minimap_fade);
    // Records a request and leaves the fade amount alone, unlike minimap_opacity_set, which writes
    // the amount and makes no request.
    write_u8(rdram, hud_minimap_fade_request, 1);
    write_u8(rdram, hud_minimap_fade_flags, static_cast<uint8_t>(arg<uint32_t>(ctx, 0)));
}

// (fade flags): the HUD at once fully faded.
RECOMP_FUNC void minimap_opacity_set(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("minimap_opacity_set", game::vram::minimap_opacity_set);
    write_u8(rdram, hud_minimap_fade, read_u8(rdram, hud_minimap_fade_max));
    write_u8(rdram, hud_minimap_fade_flags, static_cast<uint8_t>(arg<uint32_t>(ctx, 0)));
}
