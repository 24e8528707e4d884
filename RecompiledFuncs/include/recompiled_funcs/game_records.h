// Layouts of the game's records in console memory: field offsets (bytes from the
// record's start) and sizes, named once for the game code and the test fixtures.
// Each record has its own namespace; later subsystems add theirs here.
#pragma once

#include <cstdint>

namespace game::records {

// ScTask: a task for the scheduler (graphics or audio). The words +0x10 to +0x4F are
// the console's OSTask that the scheduler hands to the console OS.
namespace sc_task {
constexpr uint32_t next = 0x00;        // next task in the scheduler's list
constexpr uint32_t state = 0x04;       // state bits below, owned by the scheduler
constexpr uint32_t flags = 0x08;       // flag bits below
constexpr uint32_t framebuffer = 0x0C; // framebuffer the task draws into
constexpr uint32_t os_task = 0x10;     // the OSTask
constexpr uint32_t type = 0x10;        // 1 graphics, 2 audio
constexpr uint32_t os_flags = 0x14;
constexpr uint32_t ucode_boot = 0x18;
constexpr uint32_t ucode_boot_size = 0x1C;
constexpr uint32_t ucode = 0x20;
constexpr uint32_t ucode_size = 0x24;
constexpr uint32_t ucode_data = 0x28;
constexpr uint32_t ucode_data_size = 0x2C;
constexpr uint32_t dram_stack = 0x30;
constexpr uint32_t dram_stack_size = 0x34;
constexpr uint32_t output_buff = 0x38;     // FIFO output buffer
constexpr uint32_t output_buff_end = 0x3C; // its end (the scheduler reads a 64-bit size there)
constexpr uint32_t data_ptr = 0x40;        // display list or command list
constexpr uint32_t data_size = 0x44;
constexpr uint32_t yield_data_ptr = 0x48;
constexpr uint32_t yield_data_size = 0x4C;
constexpr uint32_t reply_queue = 0x50; // OSMesgQueue of the owner
constexpr uint32_t reply_message = 0x54;
constexpr uint32_t reply_as_given = 0x68; // send +0x54 even when 0; no reply when abandoned
constexpr uint32_t size = 112;

constexpr uint32_t type_graphics = 1;
constexpr uint32_t type_audio = 2;

// flags
constexpr uint32_t needs_rdp = 0x01;
constexpr uint32_t needs_rsp = 0x02;
constexpr uint32_t dram_dlist = 0x04; // RSP and RDP exchange commands through a FIFO
constexpr uint32_t parallel_task = 0x10;
constexpr uint32_t last_task = 0x20; // the last task of a frame
constexpr uint32_t type_mask = 0x07;

// state
constexpr uint32_t state_needs_rdp = 0x01;
constexpr uint32_t state_needs_rsp = 0x02;
constexpr uint32_t state_yield = 0x10;
constexpr uint32_t state_yielded = 0x20;
} // namespace sc_task

// ScMessage: a message record whose address the scheduler sends to its clients.
namespace sc_message {
constexpr uint32_t type = 0x00; // u16: 1 retrace, 4 pre-NMI
constexpr uint32_t size = 32;
constexpr uint16_t type_retrace = 1;
constexpr uint16_t type_pre_nmi = 4;
} // namespace sc_message

// ScClient: a client of the scheduler, owned by the client.
namespace sc_client {
constexpr uint32_t kind = 0x00; // byte: 1 every second retrace, 2 every retrace, other never
constexpr uint32_t next = 0x04;
constexpr uint32_t queue = 0x08;
constexpr uint32_t size = 12;
constexpr uint8_t kind_audio = 1;
constexpr uint8_t kind_video = 2;
} // namespace sc_client

// ScScheduler: the scheduler with its queues and thread.
namespace sc_scheduler {
constexpr uint32_t retrace_message = 0x000; // ScMessage
constexpr uint32_t pre_nmi_message = 0x020; // ScMessage
constexpr uint32_t interrupt_queue = 0x040; // OSMesgQueue, 8 messages
constexpr uint32_t interrupt_buffer = 0x058;
constexpr uint32_t command_queue = 0x078; // OSMesgQueue, 8 messages
constexpr uint32_t command_buffer = 0x090;
constexpr uint32_t queue_capacity = 8;
constexpr uint32_t thread = 0x0B0; // OSThread_t, 432 bytes
constexpr uint32_t clients = 0x260;
constexpr uint32_t audio_head = 0x264;
constexpr uint32_t gfx_head = 0x268;
constexpr uint32_t audio_tail = 0x26C;
constexpr uint32_t gfx_tail = 0x270;
constexpr uint32_t rsp_task = 0x274;       // running on the RSP, 0 when free
constexpr uint32_t rdp_task = 0x278;       // running on the RDP, 0 when free
constexpr uint32_t held_reply = 0x27C;     // last task of a frame whose reply waits
constexpr uint32_t frame_retraces = 0x280; // retraces since the last frame reply
constexpr uint32_t audio_pending = 0x284;
constexpr uint32_t size = 0x288;
} // namespace sc_scheduler

// The console's 80-byte video-interface mode record: the fields the game patches.
namespace vi_mode {
constexpr uint32_t width = 0x08;
constexpr uint32_t x_scale = 0x20; // 0x400 = 1.0
constexpr uint32_t field0_origin = 0x28;
constexpr uint32_t field0_v_start = 0x30; // start line << 16 | end line
constexpr uint32_t field1_origin = 0x3C;
constexpr uint32_t field1_v_start = 0x44;
constexpr uint32_t size = 80;
} // namespace vi_mode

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

// LevelHeader: the level's header as section 23 stores it (0xC4 bytes read per level
// at start-up). Colour-cycle and pulsating-light ids, and the background texture id
// when the background mode is 0xFF, are replaced in place by addresses at load.
namespace level_header {
constexpr uint32_t world = 0x00;           // s8, -1 keeps the current world
constexpr uint32_t frame_ceilings = 0x04;  // byte per player count 1-4
constexpr uint32_t ai_tables = 0x20;       // byte[10]
constexpr uint32_t level_model = 0x34;     // s16
constexpr uint32_t object_map = 0x36;      // s16
constexpr uint32_t sky_dome = 0x38;        // s16
constexpr uint32_t fog_near = 0x3A;        // s16
constexpr uint32_t fog_far = 0x3C;         // s16
constexpr uint32_t fog_red = 0x3E;         // s16, then green and blue
constexpr uint32_t background_kind = 0x49; // s8
constexpr uint32_t laps = 0x4B;
constexpr uint32_t race_type = 0x4C; // s8
constexpr uint32_t vehicle = 0x4D;
constexpr uint32_t allowed_vehicles = 0x4E;
constexpr uint32_t music = 0x52;
constexpr uint32_t music_channels = 0x54;    // u16
constexpr uint32_t colour_cycles = 0x74;     // seven u32, -1 for none
constexpr uint32_t weather = 0x90;           // s16
constexpr uint32_t field_of_view = 0x9C;     // s8 degrees
constexpr uint32_t background_colour = 0x9D; // red, green, blue
constexpr uint32_t background_texture = 0xA4;
constexpr uint32_t pulsating_light = 0xAC; // u32, -1 for none
constexpr uint32_t void_colour = 0xB4;     // red, green, blue
constexpr uint32_t void_flag = 0xB7;
constexpr uint32_t object_map_2 = 0xBA; // s16
constexpr uint32_t anti_aliasing = 0xBD;
constexpr uint32_t size = 0xC4;
} // namespace level_header

// Settings: a head of 0x118 bytes, then its arrays in the same block.
namespace settings {
constexpr uint32_t balloons = 0x00;     // u16* per world
constexpr uint32_t progress = 0x04;     // u32* per level
constexpr uint32_t keys = 0x08;         // u16
constexpr uint32_t boss_results = 0x0C; // u16
constexpr uint32_t trophies = 0x0E;     // u16
constexpr uint32_t events = 0x10;       // u32
constexpr uint32_t challenges = 0x14;   // u16
constexpr uint32_t counter_a = 0x16;
constexpr uint32_t counter_b = 0x17;
constexpr uint32_t time_records = 0x18; // twelve u16* per level
constexpr uint32_t world = 0x48;
constexpr uint32_t level = 0x49;
constexpr uint32_t players = 0x4A;
constexpr uint32_t new_game = 0x4B;
constexpr uint32_t race_return = 0x4C;
constexpr uint32_t file_name = 0x50;
constexpr uint32_t racers = 0x54; // eight SettingsRacer
constexpr uint32_t head_size = 0x118;
} // namespace settings

// SettingsRacer, one per racer slot.
namespace settings_racer {
constexpr uint32_t points = 0x00; // s32
constexpr uint32_t character = 0x05;
constexpr uint32_t start_position = 0x06;
constexpr uint32_t size = 24;
} // namespace settings_racer

// TextureHeader: one animation frame's header, its pixels from +0x20; the next frame
// starts frame-size bytes on.
namespace texture_header {
constexpr uint32_t width = 0x00;
constexpr uint32_t height = 0x01;
constexpr uint32_t format = 0x02;   // low nibble the pixel format; high nibble read by the list builder
constexpr uint32_t x_offset = 0x03; // s8, inside a sprite frame
constexpr uint32_t y_offset = 0x04; // s8
constexpr uint32_t ref_count = 0x05;
constexpr uint32_t flags = 0x06;      // s16 render flags
constexpr uint32_t palette = 0x08;    // s16: offset in section 14, then in the palette store
constexpr uint32_t list_count = 0x0A; // s16 commands of the load list
constexpr uint32_t list = 0x0C;       // u32 console address of the load list
constexpr uint32_t frames = 0x12;     // u16 frame count x 256
constexpr uint32_t speed = 0x14;      // u16 frame advance per tick, 1/256 frame
constexpr uint32_t frame_size = 0x16; // s16
constexpr uint32_t compressed = 0x1D;
constexpr uint32_t pixels = 0x20;
constexpr uint32_t size = 0x20;

constexpr uint8_t format_rgba32 = 0, format_rgba16 = 1, format_i8 = 2, format_i4 = 3, format_ia16 = 4, format_ia8 = 5,
                  format_ia4 = 6, format_ci4 = 7, format_ci8 = 8;
constexpr uint32_t flag_blend = 0x4;
constexpr uint32_t flag_palette = 0x20;
constexpr uint32_t flag_clamp_s = 0x40;
constexpr uint32_t flag_clamp_t = 0x80;
constexpr uint32_t flag_no_line_step = 0x400;
} // namespace texture_header

// TextureCacheEntry and SpriteCacheEntry: s32 id (-1 free), u32 record (-1 freed).
namespace cache_entry {
constexpr uint32_t id = 0x00;
constexpr uint32_t record = 0x04;
constexpr uint32_t size = 8;
} // namespace cache_entry

// A sprite asset as section 12 stores it.
namespace sprite_asset {
constexpr uint32_t first_texture = 0x00; // s16 2D texture id B
constexpr uint32_t frame_count = 0x02;   // s16 N
constexpr uint32_t centre_x = 0x04;      // s16
constexpr uint32_t centre_y = 0x06;      // s16
constexpr uint32_t frame_starts = 0x0C;  // N + 1 bytes: each frame's first texture, then T
} // namespace sprite_asset

// Sprite: the record at the start of its block.
namespace sprite {
constexpr uint32_t frame_count = 0x00;   // s16
constexpr uint32_t texture_count = 0x02; // s16
constexpr uint32_t ref_count = 0x04;     // s16
constexpr uint32_t flags = 0x06;         // s16
constexpr uint32_t textures = 0x08;      // u32 address of T TextureHeader addresses
constexpr uint32_t frame_lists = 0x0C;   // u32 per frame
} // namespace sprite

// ColourCycle: 0x14 bytes, then per key R, G, B, A and an s32 duration.
namespace colour_cycle {
constexpr uint32_t key_count = 0x00;
constexpr uint32_t current = 0x04;
constexpr uint32_t time = 0x08;
constexpr uint32_t total = 0x0C;
constexpr uint32_t colour = 0x10;
constexpr uint32_t keys = 0x14;
constexpr uint32_t key_size = 8;
constexpr uint32_t key_duration = 4;
} // namespace colour_cycle

// PulsatingLight: 0x0C bytes, then per key a u16 value and a u16 duration.
namespace pulsating_light {
constexpr uint32_t key_count = 0x00; // u16
constexpr uint32_t current = 0x02;   // u16
constexpr uint32_t time = 0x04;      // u16
constexpr uint32_t total = 0x06;     // u16
constexpr uint32_t value = 0x08;     // s32
constexpr uint32_t keys = 0x0C;
constexpr uint32_t key_size = 4;
constexpr uint32_t key_duration = 2;
} // namespace pulsating_light

} // namespace game::records
