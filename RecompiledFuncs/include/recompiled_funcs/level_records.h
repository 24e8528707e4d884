// Layouts of the level-model records, as the game image stores them and the game's
// code reads them: byte offsets (big-endian console memory) and record sizes, named
// once for the game code and the test fixtures. Also the track's globals and the
// read-only thresholds of the track collision.
#pragma once

#include <cstdint>

namespace game::records {

// LevelModel header. Offsets +0x00..+0x14 are stored relative to the model and made
// absolute by the loader.
namespace level_model {
constexpr uint32_t textures = 0x00;
constexpr uint32_t segments = 0x04;
constexpr uint32_t boxes = 0x08;
constexpr uint32_t extra_table = 0x0C;
constexpr uint32_t visibility = 0x10;
constexpr uint32_t bsp = 0x14;
constexpr uint32_t texture_count = 0x18;  // s16
constexpr uint32_t segment_count = 0x1A;  // s16
constexpr uint32_t animated_count = 0x1E; // s16
constexpr uint32_t minimap_sprite = 0x20; // u32 id, then the sprite's address
constexpr uint32_t minimap_colour = 0x38; // u32 0x00RRGGBB
constexpr uint32_t bounds = 0x3C;         // six s16: least x, greatest x, least y, greatest y, least z, greatest z
constexpr uint32_t stored_size = 0x48;    // s32; the generated data follows from here
constexpr uint32_t header_size = 0x4C;
} // namespace level_model

// LevelTextureEntry.
namespace level_texture {
constexpr uint32_t size = 8;
constexpr uint32_t texture = 0x00; // u32 id, then the TextureHeader address
constexpr uint32_t surface = 0x07; // s8 surface type of the texture's triangles
} // namespace level_texture

// LevelSegment.
namespace level_segment {
constexpr uint32_t size = 68;
constexpr uint32_t vertices = 0x00;
constexpr uint32_t triangles = 0x04;
constexpr uint32_t batches = 0x0C;
constexpr uint32_t grid_masks = 0x10; // generated: u16 per triangle
constexpr uint32_t facets = 0x14;
constexpr uint32_t planes = 0x18;         // generated: CollisionPlane array
constexpr uint32_t triangle_count = 0x1E; // s16
constexpr uint32_t batch_count = 0x20;    // s16
constexpr uint32_t visibility_row = 0x28; // s16 byte offset in the visibility table
constexpr uint32_t water_waves = 0x2B;    // u8
constexpr uint32_t cleared = 0x30;        // s16, set to 0 by the loader
constexpr uint32_t water_count = 0x32;    // s16 generated
constexpr uint32_t water_list = 0x34;     // u32 generated: s16 batch index per water batch
constexpr uint32_t water_height = 0x38;   // s16 generated
constexpr uint32_t flags = 0x3C;          // u32
constexpr uint32_t opaque_batches = 0x40; // u8
} // namespace level_segment

// Vertex: s16 x, y, z, then u8 red, green, blue, alpha.
namespace vertex {
constexpr uint32_t size = 10;
constexpr uint32_t x = 0, y = 2, z = 4;
constexpr uint32_t red = 6, green = 7, blue = 8, alpha = 9;
} // namespace vertex

// Triangle: u8 flags, three u8 vertex indices relative to the batch's first vertex,
// three s16 u, v pairs.
namespace triangle {
constexpr uint32_t size = 16;
constexpr uint32_t flags = 0;
constexpr uint32_t vertex_indices = 1;
constexpr uint8_t no_collision = 0x80;
constexpr uint8_t double_sided = 0x40;
} // namespace triangle

// TriangleBatch; a segment's array has batch count + 1 entries.
namespace triangle_batch {
constexpr uint32_t size = 12;
constexpr uint32_t texture = 0x00; // u8, 255 untextured
constexpr uint32_t first_vertex = 0x02;
constexpr uint32_t first_triangle = 0x04;
constexpr uint32_t animation_low = 0x06;
constexpr uint32_t animation_frame = 0x07;
constexpr uint32_t flags = 0x08;
constexpr uint8_t untextured = 255;
constexpr uint32_t max_vertices = 32;
constexpr uint32_t max_triangles = 16;

constexpr uint32_t flag_hidden = 0x00000100;
constexpr uint32_t flag_no_collision = 0x00000200;
constexpr uint32_t flag_water = 0x00002000;
constexpr uint32_t flag_marker_alpha = 0x08000000;
} // namespace triangle_batch

// CollisionFacet: u16 face plane, then one u16 per edge.
namespace collision_facet {
constexpr uint32_t size = 8;
constexpr uint32_t face = 0;
constexpr uint32_t edges = 2;
constexpr uint16_t negate = 0x8000;
constexpr uint16_t index_mask = 0x7FFF;
} // namespace collision_facet

// CollisionPlane: f32 nx, ny, nz, d.
namespace collision_plane {
constexpr uint32_t size = 16;
constexpr uint32_t nx = 0, ny = 4, nz = 8, d = 12;
} // namespace collision_plane

// SegmentBoundBox: s16 x1, y1, z1 (least corner), x2, y2, z2 (greatest corner).
namespace segment_box {
constexpr uint32_t size = 12;
constexpr uint32_t x1 = 0, y1 = 2, z1 = 4, x2 = 6, y2 = 8, z2 = 10;
} // namespace segment_box

// BspNode.
namespace bsp_node {
constexpr uint32_t size = 8;
constexpr uint32_t low = 0;  // s16 child node, -1 for a single segment
constexpr uint32_t high = 2; // s16
constexpr uint32_t axis = 4; // u8: 0 x, 1 y, other z
constexpr uint32_t split_segment = 5;
constexpr uint32_t split = 6; // s16 coordinate
} // namespace bsp_node

} // namespace game::records

namespace game::data {

// The level model and its loading.
constexpr uint32_t current_level_model = 0x800DCE88;
constexpr uint32_t level_model_block = 0x8011D88C;
constexpr uint32_t level_model_table = 0x8011D890;
constexpr uint32_t level_model_block_size = 535040;
constexpr uint32_t level_model_colour_tag = 0xFFFF00FF;
constexpr uint32_t level_texture_loading_tag = 0x00FF00FF;
constexpr uint32_t level_texture_default_tag = 0xFF00FFFF;
constexpr int32_t level_model_offsets_section = 26;
constexpr int32_t level_models_section = 27;
constexpr int32_t level_max_segments = 127;
constexpr uint32_t edge_planes_off = 0x8011B678; // s32: non-zero leaves out the edge planes

// The track collision.
constexpr uint32_t collision_candidates = 0x8011D8F0;         // u32 address of 500 u32 entries
constexpr uint32_t collision_candidate_surfaces = 0x8011D8F4; // u32 address of 500 s8
constexpr uint32_t collision_candidate_count = 0x8011D8F8;    // s32
constexpr int32_t collision_candidate_capacity = 500;
constexpr int32_t collision_segment_limit = 10;
constexpr uint32_t collision_normal = 0x8011B664; // three f32
constexpr uint32_t collision_normal_lock = 0x8011B670;
constexpr uint32_t collision_mode = 0x8011B674;
// f32 thresholds of the game's read-only data.
constexpr uint32_t collision_cross_new = 0x800E64F0;
constexpr uint32_t collision_cross_old = 0x800E64F4;
constexpr uint32_t collision_walkable = 0x800E64F8;
constexpr uint32_t collision_steep = 0x800E64FC;
constexpr uint32_t collision_push_out = 0x800E6500;

} // namespace game::data
