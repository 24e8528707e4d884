// The level's weather: console addresses of the weather globals (the moving settings,
// the depth limits and batch sizes, the cursors and camera of the view being drawn),
// the snow pool and its draw buffers, the rain's layers, ring vertices, splashes,
// sound and lightning, and the lens flare's owner, switches and rows; and the layouts
// of their records (WeatherValue, WeatherType and SnowState, SnowTemplate, SnowFlake,
// RainLayer, RainSplash, FlareElement).
//
// Threads: game thread only (level load and free, the objects' update, the scene
// renderer). The display lists written here are read by the graphics task once the
// frame is complete; the doubled snow buffers and the rain's ring of quads keep the
// previous frame's data intact while the next is built.
#pragma once

#include <cstdint>

namespace game::data::weather {

constexpr uint32_t flake_count = 0x80128170;      // s32
constexpr uint32_t visible_flakes = 0x80128174;   // s32
constexpr uint32_t intensity = 0x80128178;        // WeatherValue, 0 .. 65535
constexpr uint32_t velocity_x = 0x80128184;       // WeatherValue, 16.16 per tick
constexpr uint32_t velocity_y = 0x80128190;       // WeatherValue
constexpr uint32_t velocity_z = 0x8012819C;       // WeatherValue
constexpr uint32_t opacity = 0x801281A8;          // WeatherValue, 0 .. 65535
constexpr uint32_t transition_ticks = 0x801281B4; // s32
constexpr uint32_t near_limit = 0x801281B8;       // s16
constexpr uint32_t far_limit = 0x801281BA;        // s16
constexpr uint32_t draw_far = 0x801281BC;         // s32
constexpr uint32_t batch_vertices = 0x801281C0;   // s32
constexpr uint32_t batch_triangles = 0x801281C4;  // s32
constexpr uint32_t snow_buffer_index = 0x801281C8;
constexpr uint32_t gfx = 0x801281CC; // the caller's cursors, copied in for the frame
constexpr uint32_t mtx = 0x801281D0;
constexpr uint32_t vtx = 0x801281D4;
constexpr uint32_t tri = 0x801281D8;
constexpr uint32_t camera = 0x801281DC;
constexpr uint32_t camera_matrix = 0x801281E0;
constexpr uint32_t types = 0x800E2DE0; // 2 WeatherTypes of the game's data
constexpr uint32_t snow_flakes = 0x800E2E64;
constexpr uint32_t snow_state = 0x800E2E68; // SnowState
constexpr uint32_t snow_vertex_cursor = 0x800E2E94;
constexpr uint32_t snow_vertex_count = 0x800E2E98;
constexpr uint32_t snow_triangles = 0x800E2E9C;
constexpr uint32_t snow_vertex_buffers = 0x800E2EA4; // 2 u32
constexpr uint32_t asset_table = 0x800E2EAC;         // s32 ids ended by -1
constexpr uint32_t asset_count = 0x800E2EB0;
constexpr int32_t asset_section = 19;
constexpr uint32_t asset_snow_texture = 0, asset_rain_texture = 1, asset_splash_sprite = 3;
constexpr uint32_t colour_tag = 0xFFAA55FF;
constexpr int16_t default_near = -1, default_far = -512;
// The vertex and triangle cursor variables the scene renderer hands to the weather.
constexpr uint32_t scene_vtx = 0x8011B628;
constexpr uint32_t scene_tri = 0x8011B62C;

// Rain.
constexpr uint32_t rain_corners = 0x800E301C;  // 4 x (f32 x, f32 y)
constexpr uint32_t rain_vertices = 0x800E303C; // 16 Vertex
constexpr uint32_t rain_splashes = 0x800E30DC; // 8 RainSplash
constexpr uint32_t rain_layers = 0x800E31BC;   // 2 RainLayer
constexpr uint32_t rain_active = 0x800E31EC;
constexpr uint32_t rain_intensity = 0x800E31F0; // WeatherValue, 1 .. 65536
constexpr uint32_t rain_opacity = 0x800E31FC;   // WeatherValue
constexpr uint32_t rain_transition_ticks = 0x800E3208;
constexpr uint32_t lightning_countdown = 0x800E320C;
constexpr uint32_t lightning_delay = 0x800E3210;
constexpr uint32_t splash_countdown = 0x800E3214;
constexpr uint32_t rain_splash_sprite = 0x800E321C;
constexpr uint32_t rain_vertex_slot = 0x800E3220;
constexpr uint32_t rain_sound_point = 0x800E3224; // AudioPointHandle
constexpr uint32_t lightning_transition = 0x800E3228;
constexpr uint32_t rain_splash_count = 8;
constexpr uint32_t rain_layer_count = 2;
constexpr uint16_t rain_sound = 574, thunder_sound = 575, thunder_echo_sound = 39;

// The lens flare.
constexpr uint32_t lensflare_tint_setup = 0x800E2EB8; // display list
constexpr uint32_t lensflare_glow_elements = 0x800E2F10;
constexpr uint32_t lensflare_rows[3] = {0x800E2F30, 0x800E2F70, 0x800E2FC0}; // kinds 1, 2, 3
constexpr uint32_t lensflare_owner = 0x800E3010;
constexpr uint32_t lensflare_disabled = 0x800E3014;
constexpr uint32_t lensflare_switch_count = 0x800E3018;
constexpr uint32_t lensflare_switches = 0x80128200; // 16 objects
constexpr uint32_t lensflare_row1 = 0x801281E4;
constexpr uint32_t lensflare_row2 = 0x801281E8;
constexpr uint32_t lensflare_glow = 0x801281EC;
constexpr uint32_t lensflare_sun_dir = 0x801281F0; // 3 f32
constexpr int32_t lensflare_switch_capacity = 16;

} // namespace game::data::weather

namespace game::records {

// WeatherValue (12 bytes): a setting moving toward a target.
namespace weather_value {
constexpr uint32_t current = 0x00, step = 0x04, target = 0x08; // s32
constexpr uint32_t size = 12;
} // namespace weather_value

// SnowState (44 bytes), and WeatherType, which has the kind at +0x08 in place of the
// texture and no template array.
namespace snow_state {
constexpr uint32_t templates = 0x00;
constexpr uint32_t template_count = 0x04;
constexpr uint32_t texture = 0x08;
constexpr uint32_t kind = 0x08;       // WeatherType: 0 snow, 1 rain
constexpr uint32_t box_offset = 0x0C; // 3 s32, 16.16
constexpr uint32_t box_mask = 0x18;   // 3 s32, 16.16, each 2^n - 1
constexpr uint32_t half_width = 0x24; // s16
constexpr uint32_t half_height = 0x26;
constexpr uint32_t size = 44;
constexpr int32_t kind_snow = 0, kind_rain = 1;
} // namespace snow_state

// SnowTemplate (12 bytes): s32 dx, dy, dz, 16.16 drift per two ticks.
namespace snow_template {
constexpr uint32_t size = 12;
} // namespace snow_template

// SnowFlake (16 bytes): s32 x, y, z in 16.16, then the template index at +0x0F.
namespace snow_flake {
constexpr uint32_t position = 0x00;
constexpr uint32_t template_index = 0x0F;
constexpr uint32_t size = 16;
} // namespace snow_flake

// RainLayer (24 bytes).
namespace rain_layer {
constexpr uint32_t scroll_u = 0x00, scroll_v = 0x02; // s16, 1/32 texel
constexpr uint32_t span_u = 0x04, span_v = 0x06;     // s16, 8.8 of 32 x the texture size
constexpr uint32_t speed_u = 0x08, speed_v = 0x0A;   // s16 per tick
constexpr uint32_t texture = 0x0C;
constexpr uint32_t prim_rgb = 0x10, env_rgb = 0x13;
constexpr uint32_t alpha_scale = 0x16;
constexpr uint32_t size = 24;
} // namespace rain_layer

// RainSplash (28 bytes), laid out like an Object head for the billboard drawing.
namespace rain_splash {
constexpr uint32_t active = 0x06; // s16
constexpr uint32_t x = 0x0C, y = 0x10, z = 0x14;
constexpr uint32_t age = 0x18;   // s16
constexpr uint32_t alpha = 0x1A; // s16, low byte used
constexpr uint32_t size = 28;
} // namespace rain_splash

// FlareElement (16 bytes); a list ends at a sprite slot of 0 or below.
namespace flare_element {
constexpr uint32_t sprite_slot = 0x00; // s32
constexpr uint32_t red = 0x04, green = 0x05, blue = 0x06, alpha = 0x07;
constexpr uint32_t scale = 0x08;  // f32
constexpr uint32_t offset = 0x0C; // f32
constexpr uint32_t size = 16;
} // namespace flare_element

} // namespace game::records
